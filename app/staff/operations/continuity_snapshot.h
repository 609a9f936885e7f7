#pragma once
// The fixed aids that keep the service running: the internal playbooks, the recovery
// checklist, and the admin continuity snapshot of the live operating state.
#include "app/staff/operations/operations_kit.h"
#include "platform/core/value.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class VelmoraStore;

struct OperationsPlaybook {
    QString title;
    QString summary;
    OpsIcon icon;
    QStringList steps; // three, in order
};

struct RecoveryChecklistItem {
    QString title;
    QString detail;
    bool highlight = false;
};

const QList<OperationsPlaybook>& operationsPlaybooks();
const QList<RecoveryChecklistItem>& recoveryChecklistItems();

// The date the legal pages were last refreshed, as every aid names it.
inline const QString kPolicyLastUpdated = QStringLiteral("29 Mar 2026");

// The snapshot of what the store holds now (the current clock for generatedAt); reads
// only.
ValueMap buildAdminContinuitySnapshotMap(const VelmoraStore& store);
// The same as JSON text, written as every export is.
QString buildAdminContinuitySnapshot(const VelmoraStore& store);
// The checklist as plain text: a heading, the update line, a blank line and one line
// per item, without a final line break.
QString buildAdminRecoveryChecklistText();
// "velmora-continuity-snapshot-", the file date of `date`, ".json".
QString continuitySnapshotFileName(const QDate& date);

} // namespace velmora
