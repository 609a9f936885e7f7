#pragma once

// Records the staff tests build in more than one file, so that files compiled together
// agree on them.

#include "app/records/staff_advisor.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora::test {

// The moment the tests that fix the clock treat as now.
inline const QDateTime kNow { QDate(2026, 3, 7), QTime(14, 30) };

inline StaffAdvisor advisor(const QString& name, const QString& email, const QString& specialty, bool available,
    bool online, std::optional<QDateTime> lastSeen)
{
    StaffAdvisor entry;
    entry.name = name;
    entry.email = email;
    entry.specialty = specialty;
    entry.isAvailable = available;
    entry.isOnline = online;
    entry.lastSeenAt = lastSeen;
    return entry;
}

} // namespace velmora::test
