#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One in-app notification of a student (an element of the student document's
// `notifications` array), possibly also sent as a push message.
struct StudentNotificationEntry {
    QString id; // "notification-" and the creation time in milliseconds
    QString title;
    QString detail;
    QDateTime createdAt;
    QString kind = QStringLiteral("General"); // "Application", "Documents", "Consultation", "Support", "Broadcast"
    bool isRead = false;

    // An entry stored without an id (or with a blank one) gets a new unique
    // "notification-" id, so deleting it by id never touches another entry.
    static StudentNotificationEntry fromMap(const ValueMap& map);
    // Every field, empty texts included.
    ValueMap toMap() const;

    // A copy marked read.
    StudentNotificationEntry markedRead() const;
};

// One line of a student's timeline of live updates (an element of the student
// document's `liveUpdates` array).
struct StudentUpdateEntry {
    QString id; // liveUpdateId(timestamp, title)
    QString title;
    QString detail;
    QDateTime timestamp;
    bool isRead = false;

    // An entry stored without an id (or with a blank one) gets the live-update id of
    // its timestamp and title, made unique in this run when another entry already got it.
    static StudentUpdateEntry fromMap(const ValueMap& map);
    // Every field, empty texts included.
    ValueMap toMap() const;

    // A copy marked read.
    StudentUpdateEntry markedRead() const;
};

} // namespace velmora
