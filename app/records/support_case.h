#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// A student's support request (collection supportCases), including privacy and
// data-rights requests and shared staff-chat requests.
struct SupportCase {
    QString id; // slug of the student's e-mail, "-" and the time in milliseconds
    QString studentEmail;
    QString studentName;
    QString category = QStringLiteral("Admissions"); // such as "Privacy & data rights" or "Staff chat"
    QString summary;
    QString assignedStaffName; // empty when unassigned
    QString assignedStaffEmail;
    QString status = QStringLiteral("Open"); // closed when "resolved", "completed" or "closed" in any case
    QDateTime createdAt;
    std::optional<QDateTime> targetResponseAt; // set for privacy and data-rights requests
    std::optional<QDateTime> updatedAt;        // last status change
    QString resolutionNote;

    static SupportCase fromMap(const QString& id, const ValueMap& map);
    // Nine keys, then targetResponseAt and updatedAt only when set: an unset date is
    // left out, never written as null.
    ValueMap toMap() const;

    // When the case last changed: its last status change, or its creation.
    QDateTime lastActivity() const { return updatedAt.value_or(createdAt); }

    // A copy after a status change by staff; every other field is kept.
    SupportCase withStatusChange(const QString& newStatus, const QString& newResolutionNote,
                                 const QDateTime& changedAt) const;
};

} // namespace velmora
