#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// A task for a staff member (collection staffTasks), entered by staff or made
// automatically for an application case.
struct StaffTaskEntry {
    // "task-" and the time in milliseconds, or for the automatic document task "task-",
    // the application case id, "-", the student's address key (records::addressKey)
    // and "-documents" (tasks stored earlier lack the address key).
    QString id;
    QString title;
    QString detail;
    QString assignedToEmail;
    QString assignedToName;
    QDateTime deadline;
    QString status = QStringLiteral("Open"); // "In progress", "Waiting"; open unless "Completed"
    QString priority = QStringLiteral("Medium"); // "High", "Medium" or "Low"
    QString createdByEmail;
    QString createdByName;
    QDateTime createdAt;
    QDateTime lastUpdated;
    QString studentEmail; // the student the task is about, or empty
    QString studentName;
    QString leadId; // the lead the task is about, or empty
    bool automated = false;

    // An absent deadline reads as 48 hours after the time of reading.
    static StaffTaskEntry fromMap(const QString& id, const ValueMap& map);
    // The 15 stored keys.
    ValueMap toMap() const;
};

} // namespace velmora
