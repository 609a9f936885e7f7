#pragma once
// The body of the operations tab's "Recovery" segment: admin recovery and continuity
// (the snapshot and the checklist), the scheduled backups and the recovery checklist.
#include "app/shell/machinery/velmora_scope.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmora {

class ActionItem;
class OpsCard;
class OpsRow;
struct PlatformBackupRecord;
class VelmoraStore;

class OperationsRecoverySegment : public QWidget, public StoreView {
    Q_OBJECT
public:
    static constexpr int kBackupRows = 8;

    explicit OperationsRecoverySegment(VelmoraStore& store, QWidget* parent = nullptr);

    // Fills the body from the store; the first call draws it. The scheduled backups and
    // the checklist, below the first screenful, follow on the turns after the first
    // card is painted, one card a turn, while the segment is on show.
    void refresh() override;
    // A card below the first screenful is still to be drawn on a later turn.
    bool laterCardsPending() const;

    // Shown only to the main administrator.
    QPushButton* runtimeServicesButton() const { return runtime_; }
    QPushButton* snapshotButton() const { return snapshot_; }
    QPushButton* checklistButton() const { return checklist_; }
    QStringList accessBullets() const { return accessTexts_; }
    QStringList readinessBullets() const { return readinessTexts_; }
    // Empty until the backups card is drawn.
    QList<OpsRow*> backupRows() const;
    // The "Download" button of a backup row; null for anyone but the main administrator.
    static QPushButton* downloadButton(OpsRow* row);
    // Null until the backups card is drawn.
    QLabel* backupsEmptyText() const { return backupsEmpty_; }
    // Empty until the checklist card is drawn.
    QList<ActionItem*> checklistNotes() const { return checklistNotes_; }

    // Each text is made when its button is pressed, so the snapshot's generatedAt is the
    // moment of the press.
    QCoro::Task<> downloadSnapshot();
    QCoro::Task<> copyChecklist();
    QCoro::Task<> downloadBackup(QString filePath, QPushButton* button);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum LaterCard { backupsCard, checklistCard, kLaterCards };

    void drawNextCard();
    void refreshBackups(const QList<PlatformBackupRecord>& backups, bool mainAdmin);

    VelmoraStore& store_;
    QVBoxLayout* column_ = nullptr;
    // Draws the next card below the first screenful on the next turn. A timer, not a
    // queued call: a call queued while queued calls are delivered runs in the same turn.
    QTimer* later_ = nullptr;
    bool refreshed_ = false;
    bool painted_ = false;
    int laterDrawn_ = 0;
    QPushButton* runtime_ = nullptr;
    QPushButton* snapshot_ = nullptr;
    QPushButton* checklist_ = nullptr;
    OpsCard* access_ = nullptr;
    OpsCard* readiness_ = nullptr;
    QWidget* backups_ = nullptr;
    QLabel* backupsEmpty_ = nullptr;
    QList<ActionItem*> checklistNotes_;
    QStringList accessTexts_;
    QStringList readinessTexts_;
    QList<QStringList> backupSignature_;
};

} // namespace velmora
