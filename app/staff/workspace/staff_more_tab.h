#pragma once

#include "app/staff/workspace/staff_tabs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velmora {

class StaffChoiceBar;

// The narrow layout's "More" tab: a segmented choice of "Consults", "Ops", "Team" (main
// administrator only) and "Catalogue" over the chosen segment's content. Only the
// shown segment exists. Choosing "Catalogue" asks for the catalogue at once.
class StaffMoreTab : public QWidget {
    Q_OBJECT

public:
    StaffMoreTab(StaffTabContext context, std::function<void()> requestCatalogue, QWidget* parent = nullptr);

    void chooseSegment(int value);
    int segmentIndex() const { return segmentIndex_; }
    int shownSegment() const;
    StaffChoiceBar* segments() const { return segments_; }
    QWidget* content() const { return content_; }

private:
    void showSegment();

    StaffTabContext context_;
    std::function<void()> requestCatalogue_;
    QList<StaffTabEntry> entries_;
    int segmentIndex_ = 0;
    StaffChoiceBar* segments_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    std::optional<StaffTab> contentTab_;
};

} // namespace velmora
