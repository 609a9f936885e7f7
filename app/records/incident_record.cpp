/*
 * Maps an incident record to and from its stored key map. fromMap fills type and status from the
 * struct defaults and both dates from the clock when the map lacks them. toMap writes the same ten
 * keys back.
 */
#include "app/records/incident_record.h"

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

namespace velmora {

using namespace records;

IncidentRecord IncidentRecord::fromMap(const QString& id, const ValueMap& map)
{
    // Both createdAt and lastUpdated fall back to this single reading, so a record lacking both
    // gets equal times.
    const QDateTime now = Clock::current().now();
    IncidentRecord r;
    r.id = id;
    r.title = readText(map, QStringLiteral("title"));
    // The member's current value is passed as the fallback, so an absent type stays "Other" and an
    // absent status stays "Open".
    r.type = readText(map, QStringLiteral("type"), r.type);
    r.status = readText(map, QStringLiteral("status"), r.status);
    r.targetArea = readText(map, QStringLiteral("targetArea"));
    r.detail = readText(map, QStringLiteral("detail"));
    r.reportedBy = readText(map, QStringLiteral("reportedBy"));
    r.assignedToEmail = readText(map, QStringLiteral("assignedToEmail"));
    r.assignedToName = readText(map, QStringLiteral("assignedToName"));
    r.createdAt = readDate(map, QStringLiteral("createdAt"), now);
    r.lastUpdated = readDate(map, QStringLiteral("lastUpdated"), now);
    return r;
}

// The id is not stored among the keys; fromMap takes it separately.
ValueMap IncidentRecord::toMap() const
{
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("type"), type},
        {QStringLiteral("status"), status},
        {QStringLiteral("targetArea"), targetArea},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("reportedBy"), reportedBy},
        {QStringLiteral("assignedToEmail"), assignedToEmail},
        {QStringLiteral("assignedToName"), assignedToName},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("lastUpdated"), lastUpdated},
    };
}

} // namespace velmora
