#pragma once

#include "app/staff/workspace/staff_tabs.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace velmora {

// A row of choices with an icon above each label, one of them highlighted: the bottom
// bar of the staff workspace, and (compact) the segments of its "More" tab. Pressing a
// choice only reports it; the owner decides what is highlighted.
class StaffChoiceBar : public QWidget {
    Q_OBJECT

public:
    enum class Style { navigation, segments };

    explicit StaffChoiceBar(Style style, QWidget* parent = nullptr);

    // Rebuilds the buttons only when the entries differ from those shown.
    void setEntries(const QList<StaffTabEntry>& entries);
    void setHighlighted(int index);
    int highlighted() const { return highlighted_; }
    int count() const { return int(buttons_.size()); }
    QToolButton* button(int index) const { return buttons_.value(index); }
    QStringList labels() const;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    Style style_;
    QHBoxLayout* row_;
    QList<StaffTabEntry> entries_;
    QList<QToolButton*> buttons_;
    int highlighted_ = -1;
};

} // namespace velmora
