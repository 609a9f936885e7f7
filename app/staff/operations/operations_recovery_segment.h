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

namespace velmora {

class ActionItem;
class OpsCard;
class OpsRow;
class VelmoraStore;

class OperationsRecoverySegment : public QWidget, public StoreView {
    Q_OBJECT
public:
    static constexpr int kBackupRows = 8;

    explicit OperationsRecoverySegment(VelmoraStore& store, QWidget* parent = nullptr);

    // Fills the body from the store; the first call draws it.
    void refresh() override;

    // Shown only to the main administrator.
    QPushButton* runtimeServicesButton() const { return runtime_; }
    QPushButton* snapshotButton() const { return snapshot_; }
    QPushButton* checklistButton() const { return checklist_; }
    QStringList accessBullets() const { return accessTexts_; }
    QStringList readinessBullets() const { return readinessTexts_; }
    QList<OpsRow*> backupRows() const;
    // The "Download" button of a backup row; null for anyone but the main administrator.
    static QPushButton* downloadButton(OpsRow* row);
    QLabel* backupsEmptyText() const { return backupsEmpty_; }
    QList<ActionItem*> checklistNotes() const { return checklistNotes_; }

    // Each text is made when its button is pressed, so the snapshot's generatedAt is the
    // moment of the press.
    QCoro::Task<> downloadSnapshot();
    QCoro::Task<> copyChecklist();
    QCoro::Task<> downloadBackup(QString filePath, QPushButton* button);

private:
    VelmoraStore& store_;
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
