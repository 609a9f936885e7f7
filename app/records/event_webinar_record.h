#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// An event or webinar that students can book (collection events). It keeps no
// last-update time.
struct EventWebinarRecord {
    QString id; // "event-" and the time in milliseconds
    QString title;
    QString summary;
    // "Open day", "Visa briefing", "Pre-departure", "Scholarship webinar", "Student life".
    QString category = QStringLiteral("Webinar");
    QDateTime startsAt;
    QString location; // a place, or "Online"
    qint64 capacity = 100;
    QDateTime createdAt;
    QString hostLabel = QStringLiteral("Velmora");
    bool isPublished = true;
    QString meetingUrl; // meeting or registration link, or empty
    QString notes;      // internal notes

    // capacity must be stored as a whole number: 50.0 fails the read.
    static EventWebinarRecord fromMap(const QString& id, const ValueMap& map);
    // The 11 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora
