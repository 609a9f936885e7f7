#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// An operational incident such as a content, privacy or security report (collection
// incidents).
struct IncidentRecord {
    QString id; // "incident-" and the time in milliseconds
    QString title;
    // "Content", "Privacy", "Copyright", "Trademark", "Safety", "Security" or "Other".
    QString type = QStringLiteral("Other");
    QString status = QStringLiteral("Open"); // "In review", "Actioned" or "Closed"
    QString targetArea; // the part of the service concerned
    QString detail;
    QString reportedBy;
    QString assignedToEmail;
    QString assignedToName;
    QDateTime createdAt;
    QDateTime lastUpdated;

    static IncidentRecord fromMap(const QString& id, const ValueMap& map);
    // The 10 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora
