/*
 * Converts an event record to and from its stored key map, filling values the map does not supply
 * from the struct's defaults or the clock's current time.
 */
#include "app/records/event_webinar_record.h"

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

namespace velmora {

using namespace records;

EventWebinarRecord EventWebinarRecord::fromMap(const QString& id, const ValueMap& map)
{
    // Read once, so startsAt and createdAt share this one fallback instant when both are missing.
    const QDateTime now = Clock::current().now();
    EventWebinarRecord e;
    e.id = id;
    e.title = readText(map, QStringLiteral("title"));
    e.summary = readText(map, QStringLiteral("summary"));
    // Passing the member's own initial value as the fallback keeps the struct default ("Webinar",
    // 100, "Velmora", true) when the map gives none.
    e.category = readText(map, QStringLiteral("category"), e.category);
    e.startsAt = readDate(map, QStringLiteral("startsAt"), now);
    e.location = readText(map, QStringLiteral("location"));
    e.capacity = readInt(map, QStringLiteral("capacity"), e.capacity);
    e.createdAt = readDate(map, QStringLiteral("createdAt"), now);
    e.hostLabel = readText(map, QStringLiteral("hostLabel"), e.hostLabel);
    e.isPublished = readBool(map, QStringLiteral("isPublished"), e.isPublished);
    e.meetingUrl = readText(map, QStringLiteral("meetingUrl"));
    e.notes = readText(map, QStringLiteral("notes"));
    return e;
}

// The id is left out because fromMap receives it as a separate argument; the dates go in as date
// values.
ValueMap EventWebinarRecord::toMap() const
{
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("category"), category},
        {QStringLiteral("startsAt"), startsAt},
        {QStringLiteral("location"), location},
        {QStringLiteral("capacity"), capacity},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("hostLabel"), hostLabel},
        {QStringLiteral("isPublished"), isPublished},
        {QStringLiteral("meetingUrl"), meetingUrl},
        {QStringLiteral("notes"), notes},
    };
}

} // namespace velmora
