#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One line of the audit trail (collection auditTrail): who did what to which record.
struct AuditTrailEntry {
    QString id;
    QString actorEmail; // trimmed, lower-cased
    QString actorLabel;
    QString action;     // a short heading such as "Booked consultation"
    QString targetType; // such as "Consultation"
    QString targetLabel;
    QString detail;
    QDateTime createdAt;

    static AuditTrailEntry fromMap(const QString& id, const ValueMap& map);
    ValueMap toMap() const;
};

} // namespace velmora
