#pragma once

#include "app/shell/road/role_gateway_parts.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

// The workspace chooser a visitor who is not signed in sees: the service's hero, the
// student and staff workspace cards and the legal footer. Each card opens the sign-in
// page of its workspace on top of the chooser. It reads nothing from the store.
//
// The layout follows the window's width: wider than 800 pixels the cards sit side by
// side and the feature pills share one row; otherwise the cards are stacked and the
// pills keep their natural width in a row that scrolls sideways.
class RoleGatewayPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideAbove = 800;
    static constexpr int kMaxContentWidth = 1440;

    explicit RoleGatewayPage(QWidget* parent = nullptr);

    bool isWide() const { return wide_; }
    WorkspaceColumn* studentCard() const { return studentCard_; }
    WorkspaceColumn* staffCard() const { return staffCard_; }
    WorkspaceDivider* divider() const { return divider_; }
    QList<FeatureTab*> featureTabs() const;
    QScrollArea* featureScroller() const { return featureScroller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout(bool force = false);
    void layOutFeatures();
    void layOutCards();

    bool wide_ = false;
    bool laidOut_ = false;
    QScrollArea* scroll_;
    QWidget* hero_;
    QWidget* featureRow_;
    QScrollArea* featureScroller_ = nullptr;
    QWidget* cardsHost_;
    QWidget* footer_ = nullptr;
    QPointer<WorkspaceColumn> studentCard_;
    QPointer<WorkspaceColumn> staffCard_;
    QPointer<WorkspaceDivider> divider_;
};

} // namespace velmora
