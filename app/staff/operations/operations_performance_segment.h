#pragma once
// The body of the operations tab's "Performance" segment: advisor performance, the
// sales funnel, lead sources, student drop-off, runtime issues with catalogue health,
// service readiness and every student's automated reminders, all as the store derives
// them at each refresh.
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/operations_seams.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QTimer;

namespace velmora {

class ActionItem;
class OpsRow;
class VelmoraStore;

class OperationsPerformanceSegment : public QWidget, public StoreView {
    Q_OBJECT
public:
    static constexpr int kErrorRows = 8;
    static constexpr int kReminderRows = 30;

    // The runtime-details flag belongs to the tab's view state, so it outlives this body
    // when the segment is switched away and back.
    OperationsPerformanceSegment(
        VelmoraStore& store, std::shared_ptr<OperationsViewState> viewState, QWidget* parent = nullptr);

    // Fills the body from the store; the first call draws it.
    void refresh() override;

    QPushButton* detailsButton() const { return details_; }
    // Shown only to the main administrator.
    QPushButton* manageRuntimeButton() const { return manageRuntime_; }
    ActionItem* runtimeIssuesNote() const { return runtimeIssues_; }
    ActionItem* catalogueHealthNote() const { return catalogueHealth_; }
    QList<ActionItem*> readinessNotes() const { return readiness_; }
    QList<OpsRow*> errorRows() const;
    QList<OpsRow*> reminderRows() const;
    QList<OpsRow*> sourceRows() const;
    // The texts of the advisor cards, the funnel cards and the drop-off cards, one list
    // per card: title first.
    QList<QStringList> advisorCards() const { return advisorSignature_; }
    QList<QStringList> funnelCards() const { return funnelSignature_; }
    QList<QStringList> dropOffCards() const { return dropOffSignature_; }
    QLabel* errorsEmptyText() const { return errorsEmpty_; }
    QLabel* remindersEmptyText() const { return remindersEmpty_; }
    QLabel* sourcesEmptyText() const { return sourcesEmpty_; }
    // Sections below the first screenful are still to come on later turns; the
    // reminders, at the foot of the segment, come last.
    bool remindersPending() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What the segment draws, top to bottom: each section on its own, the reminders in
    // a few parts. The first draw makes the first kFirstSteps at once and each further
    // step on a turn of its own, so that the top of the segment is on screen without
    // waiting for the rest.
    enum Step { advisors, funnel, sourcesAndDropOff, runtimeAndReadiness, firstReminders };
    static constexpr int kFirstSteps = 1;
    static constexpr int kRemindersPerStep = 10;
    static constexpr int kSteps = firstReminders + (kReminderRows + kRemindersPerStep - 1) / kRemindersPerStep;

    void toggleDetails();
    void drawStep(int step);
    void drawNextStep();
    void refreshAdvisors();
    void refreshFunnel();
    void refreshSourcesAndDropOff();
    void refreshRuntime();
    void refreshReadiness();
    QList<QStringList> reminderTexts() const;
    void refreshReminders();
    // The rows of reminders [from, to) of those worked out for the parts still to come.
    void appendReminders(qsizetype from, qsizetype to);
    void showRemindersState();

    VelmoraStore& store_;
    std::shared_ptr<OperationsViewState> viewState_;
    QPushButton* details_ = nullptr;
    QPushButton* manageRuntime_ = nullptr;
    QWidget* advisors_ = nullptr;
    QWidget* funnel_ = nullptr;
    QWidget* sources_ = nullptr;
    QWidget* dropOff_ = nullptr;
    QWidget* errors_ = nullptr;
    QWidget* reminders_ = nullptr;
    QLabel* sourcesEmpty_ = nullptr;
    QLabel* errorsEmpty_ = nullptr;
    QLabel* remindersEmpty_ = nullptr;
    ActionItem* runtimeIssues_ = nullptr;
    ActionItem* catalogueHealth_ = nullptr;
    QList<ActionItem*> readiness_;
    std::optional<bool> shownDetails_;
    QList<QStringList> advisorSignature_;
    QList<QStringList> funnelSignature_;
    QList<QStringList> sourceSignature_;
    QList<QStringList> dropOffSignature_;
    QList<QStringList> errorSignature_;
    QList<QStringList> reminderSignature_;
    // The section cards, each hidden until its first step is drawn.
    QWidget* advisorsCard_ = nullptr;
    QWidget* funnelCard_ = nullptr;
    QWidget* sourcesCard_ = nullptr;
    QWidget* dropOffCard_ = nullptr;
    QWidget* runtimeCard_ = nullptr;
    QWidget* readinessCard_ = nullptr;
    QWidget* remindersCard_ = nullptr;
    // How many steps are drawn; the rest follow one a turn.
    int drawn_ = 0;
    // The reminders worked out when their first part was drawn, for the parts after it.
    QList<QStringList> pendingReminders_;
    // A timer, not a queued call: started while a turn's events are delivered, it runs
    // on the turn after.
    QTimer* later_ = nullptr;
};

} // namespace velmora
