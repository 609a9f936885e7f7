#pragma once

#include "platform/core/value.h"

#include "app/records/ordered.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// One recorded usage event (collection appAnalytics).
struct AnalyticsEventRecord {
    QString id;                                 // "analytics-" and the time in microseconds
    QString type = QStringLiteral("unknown");   // machine name, such as "consultation_booked"
    QString category = QStringLiteral("General"); // such as "Consultation" or "Performance"
    QString label;                              // the store keeps at most 200 characters
    QString actorEmail;
    QString roleLabel = QStringLiteral("unknown");
    QDateTime occurredAt;
    std::optional<qint64> durationMs;
    records::OrderedMap<QString, QString> context;

    static AnalyticsEventRecord fromMap(const QString& id, const ValueMap& map);
    // durationMs is always written, as null when there is none.
    ValueMap toMap() const;
};

} // namespace velmora
