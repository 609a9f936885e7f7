#pragma once

#include "app/shell/machinery/velmora_scope.h"

#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class ActionItem;
class AdaptiveWrapGrid;
class HeroSummary;
class MetricCard;
class WorkflowRow;
struct BroadcastMessage;

// Who a broadcast went to: its stage, country and intake filters that, trimmed, are
// neither empty nor "All", joined with " • "; "All students" when none is.
QString broadcastAudienceLabel(const BroadcastMessage& broadcast);

// The action queue's wrap: two items to a row, 16 px apart, once the width reaches
// 620 px; one full-width item per row below that. Rows are 4 px apart.
class ActionQueueLayout : public QLayout {
public:
    static constexpr int kTwoColumnsFrom = 620;
    static constexpr int kSpacing = 16;
    static constexpr int kRunSpacing = 4;

    explicit ActionQueueLayout(QWidget* parent = nullptr);
    ~ActionQueueLayout() override;

    static int columnsFor(int width) { return width >= kTwoColumnsFrom ? 2 : 1; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
};

// The first tab of the staff workspace: live counts over everything the session has
// loaded, the pipeline, the newest broadcasts, the action queue and the catalogue
// source. The main administrator also gets the catalogue's bulk tools, each of which
// says what it will overwrite and asks before it writes.
class StaffOverviewTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    static constexpr int kBroadcastsShown = 8;

    StaffOverviewTab(VelmoraStore& store, bool isMainAdmin, QWidget* parent = nullptr);

    void refresh() override;

    // The stages of the pipeline, in order; a student counts under the one its stage
    // equals exactly.
    static const QStringList& pipelineStages();

    HeroSummary* hero() const { return hero_; }
    QList<MetricCard*> metricCards() const;
    const QList<WorkflowRow*>& snapshotRows() const { return snapshotRows_; }
    const QList<WorkflowRow*>& pipelineRows() const { return pipelineRows_; }
    // The broadcast entries on show, newest first.
    QList<QWidget*> broadcastEntries() const;
    QLabel* noBroadcastsText() const { return noBroadcasts_; }
    const QList<ActionItem*>& actionItems() const { return actionItems_; }
    QWidget* actionQueue() const { return actionQueue_; }
    QLabel* catalogueSourceLine() const { return source_; }
    QLabel* adminOnlyText() const { return adminOnly_; }
    QPushButton* syncButton() const { return sync_; }
    QPushButton* ukListButton() const { return ukList_; }
    QPushButton* coursePackButton() const { return coursePack_; }
    QPushButton* coursePackHelpButton() const { return coursePackHelp_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPanels();
    QWidget* buildCatalogueCard();
    void refreshBroadcasts();
    void refreshCatalogueTools();
    QCoro::Task<> syncCatalogue();
    QCoro::Task<> importUkList();
    QCoro::Task<> importCoursePack();

    VelmoraStore& store_;
    const bool isMainAdmin_;
    HeroSummary* hero_;
    AdaptiveWrapGrid* metrics_;
    QList<WorkflowRow*> snapshotRows_;
    QList<WorkflowRow*> pipelineRows_;
    QVBoxLayout* broadcastColumn_ = nullptr;
    QLabel* noBroadcasts_ = nullptr;
    QList<QWidget*> broadcastEntries_;
    QString broadcastKey_;
    QList<ActionItem*> actionItems_;
    QWidget* actionQueue_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* adminOnly_ = nullptr;
    QPushButton* sync_ = nullptr;
    QPushButton* ukList_ = nullptr;
    QPushButton* coursePack_ = nullptr;
    QPushButton* coursePackHelp_ = nullptr;
    // A bulk tool is between its press and its end (asking, picking or writing).
    int toolsRunning_ = 0;
};

} // namespace velmora
