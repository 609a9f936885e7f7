/*
 * Reads a staff directory document into a StaffAdvisor, choosing a display name from several
 * stored keys. Everywhere else it falls back to the member defaults.
 */
#include "app/records/staff_advisor.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

namespace {
QString advisorName(const QString& id, const ValueMap& map)
{
    if (auto name = readOptionalText(map, QStringLiteral("name")))
        return *name;
    if (auto displayName = readOptionalText(map, QStringLiteral("displayName")))
        return *displayName;
    // For an id such as "name@domain" this gives "name"; an id with no "@" comes back whole.
    return id.section(u'@', 0, 0);
}
} // namespace

StaffAdvisor StaffAdvisor::fromMap(const QString& id, const ValueMap& map)
{
    StaffAdvisor a;
    a.email = readText(map, QStringLiteral("email"), id);
    a.name = advisorName(id, map);
    // Passing the member's own value as the fallback keeps the declared defaults when a key is
    // absent, as the next two lines also do.
    a.specialty = readText(map, QStringLiteral("specialty"), a.specialty);
    a.isAvailable = readBool(map, QStringLiteral("isAvailable"), a.isAvailable);
    a.isOnline = readBool(map, QStringLiteral("isOnline"), a.isOnline);
    a.lastSeenAt = readOptionalDate(map, QStringLiteral("lastSeenAt"));
    a.lastAssignedAt = readOptionalDate(map, QStringLiteral("lastAssignedAt"));
    return a;
}

} // namespace velmora
