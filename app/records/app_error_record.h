#pragma once

#include "platform/core/value.h"

#include "app/records/ordered.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One captured application error (collection appErrors).
struct AppErrorRecord {
    QString id; // "app-error-" and the time in microseconds
    QString title = QStringLiteral("App error");
    QString source = QStringLiteral("unknown"); // the operation or hook that captured it
    QString severity = QStringLiteral("Error"); // "Warning" is shown differently
    QString detail;                             // the store keeps at most 1200 characters
    QString stackTrace;                         // at most 2200 characters, or empty
    QString actorEmail;
    QString roleLabel = QStringLiteral("unknown"); // "student", "staff" or "guest" when written
    QDateTime occurredAt;
    records::OrderedMap<QString, QString> context;

    static AppErrorRecord fromMap(const QString& id, const ValueMap& map);
    ValueMap toMap() const;
};

} // namespace velmora
