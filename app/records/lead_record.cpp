/*
 * Converts a lead between its stored map and LeadRecord. fromMap reads each key with the typed
 * readers, so a key of the wrong type throws RecordReadError, and toMap writes the same 12 keys
 * back in a fixed order.
 */
#include "app/records/lead_record.h"

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

namespace velmora {

using namespace records;

LeadRecord LeadRecord::fromMap(const QString& id, const ValueMap& map)
{
    // The clock is read once, so absent createdAt and lastUpdated default to the same instant. The
    // follow-up default is exactly 48 * 3600 = 172800 seconds after that instant.
    const QDateTime now = Clock::current().now();
    LeadRecord l;
    l.id = id;
    l.name = readText(map, QStringLiteral("name"));
    l.email = readText(map, QStringLiteral("email"));
    l.phone = readText(map, QStringLiteral("phone"));
    // Passing the member's own initial value keeps "Website" and "New" as the results for absent
    // or null keys.
    l.source = readText(map, QStringLiteral("source"), l.source);
    l.status = readText(map, QStringLiteral("status"), l.status);
    l.followUpDate = readDate(map, QStringLiteral("followUpDate"), now.addSecs(48 * 3600));
    l.counselorOwnerEmail = readText(map, QStringLiteral("counselorOwnerEmail"));
    l.counselorOwnerName = readText(map, QStringLiteral("counselorOwnerName"));
    l.studyInterest = readText(map, QStringLiteral("studyInterest"));
    l.notes = readText(map, QStringLiteral("notes"));
    l.createdAt = readDate(map, QStringLiteral("createdAt"), now);
    l.lastUpdated = readDate(map, QStringLiteral("lastUpdated"), now);
    return l;
}

ValueMap LeadRecord::toMap() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("source"), source},
        {QStringLiteral("status"), status},
        {QStringLiteral("followUpDate"), followUpDate},
        {QStringLiteral("counselorOwnerEmail"), counselorOwnerEmail},
        {QStringLiteral("counselorOwnerName"), counselorOwnerName},
        {QStringLiteral("studyInterest"), studyInterest},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("lastUpdated"), lastUpdated},
    };
}

} // namespace velmora
