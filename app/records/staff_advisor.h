#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// A staff member as the directory and the support routing see them (collection
// staff, document id = e-mail). The staff operations write the document; this record
// only reads it. Presence changes and automatic assignments are copies with
// isOnline, lastSeenAt or lastAssignedAt set.
struct StaffAdvisor {
    QString email;
    QString name; // display name
    // The category of cases the advisor prefers: "Admissions", "Visa", "Accommodation",
    // "Jobs" or "Documents".
    QString specialty = QStringLiteral("Admissions");
    bool isAvailable = true; // takes new cases
    bool isOnline = false;
    std::optional<QDateTime> lastSeenAt;
    std::optional<QDateTime> lastAssignedAt; // last automatic routing of a case

    // email falls back to the document id; name to displayName and then to the part of
    // the id before its first "@". An empty stored name stays empty.
    static StaffAdvisor fromMap(const QString& id, const ValueMap& map);
};

} // namespace velmora
