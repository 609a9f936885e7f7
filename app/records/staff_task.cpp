/*
 * Reads and writes staff task documents, converting between a value map and StaffTaskEntry.
 * Missing dates are filled from the application clock at read time. toMap writes back every field
 * except the id, which is the document id.
 */
#include "app/records/staff_task.h"

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

namespace velmora {

using namespace records;

StaffTaskEntry StaffTaskEntry::fromMap(const QString& id, const ValueMap& map)
{
    // Taken once so the three date fallbacks agree. With no dates stored, createdAt and
    // lastUpdated equal now and the deadline falls exactly 172,800 seconds later; a read at 09:00
    // on the 3rd gives a deadline of 09:00 on the 5th.
    const QDateTime now = Clock::current().now();
    StaffTaskEntry t;
    // The id comes from the caller, not from the map.
    t.id = id;
    t.title = readText(map, QStringLiteral("title"));
    t.detail = readText(map, QStringLiteral("detail"));
    t.assignedToEmail = readText(map, QStringLiteral("assignedToEmail"));
    t.assignedToName = readText(map, QStringLiteral("assignedToName"));
    t.deadline = readDate(map, QStringLiteral("deadline"), now.addSecs(48 * 3600));
    t.status = readText(map, QStringLiteral("status"), t.status);
    t.priority = readText(map, QStringLiteral("priority"), t.priority);
    t.createdByEmail = readText(map, QStringLiteral("createdByEmail"));
    t.createdByName = readText(map, QStringLiteral("createdByName"));
    t.createdAt = readDate(map, QStringLiteral("createdAt"), now);
    t.lastUpdated = readDate(map, QStringLiteral("lastUpdated"), now);
    t.studentEmail = readText(map, QStringLiteral("studentEmail"));
    t.studentName = readText(map, QStringLiteral("studentName"));
    t.leadId = readText(map, QStringLiteral("leadId"));
    t.automated = readBool(map, QStringLiteral("automated"));
    return t;
}

ValueMap StaffTaskEntry::toMap() const
{
    // A fallback deadline or creation time filled in by fromMap is written here like a stored one.
    // Saving a task that was read without those keys therefore stores the values computed at read
    // time.
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("assignedToEmail"), assignedToEmail},
        {QStringLiteral("assignedToName"), assignedToName},
        {QStringLiteral("deadline"), deadline},
        {QStringLiteral("status"), status},
        {QStringLiteral("priority"), priority},
        {QStringLiteral("createdByEmail"), createdByEmail},
        {QStringLiteral("createdByName"), createdByName},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("lastUpdated"), lastUpdated},
        {QStringLiteral("studentEmail"), studentEmail},
        {QStringLiteral("studentName"), studentName},
        {QStringLiteral("leadId"), leadId},
        {QStringLiteral("automated"), automated},
    };
}

} // namespace velmora
