/*
 * Converts a usage event between its stored map and AnalyticsEventRecord. fromMap takes the id
 * from the caller and falls back to the struct's own defaults for type, category and roleLabel.
 * toMap writes a missing duration as an explicit null.
 */
#include "app/records/analytics_event_record.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

AnalyticsEventRecord AnalyticsEventRecord::fromMap(const QString& id, const ValueMap& map)
{
    AnalyticsEventRecord r;
    r.id = id;
    // Passing r.type as the fallback keeps the member default "unknown". The same holds for
    // category and roleLabel below, while label and actorEmail get no fallback.
    r.type = readText(map, QStringLiteral("type"), r.type);
    r.category = readText(map, QStringLiteral("category"), r.category);
    r.label = readText(map, QStringLiteral("label"));
    r.actorEmail = readText(map, QStringLiteral("actorEmail"));
    r.roleLabel = readText(map, QStringLiteral("roleLabel"), r.roleLabel);
    r.occurredAt = readDate(map, QStringLiteral("occurredAt"));
    r.durationMs = readOptionalWholeNumber(map, QStringLiteral("durationMs"));
    r.context = readTextMap(map, QStringLiteral("context"));
    return r;
}

ValueMap AnalyticsEventRecord::toMap() const
{
    // Starts as null and is replaced only when a duration is present, so the durationMs key is
    // written either way.
    Value duration(nullptr);
    if (durationMs)
        duration = Value(*durationMs);
    return {
        {QStringLiteral("type"), type},
        {QStringLiteral("category"), category},
        {QStringLiteral("label"), label},
        {QStringLiteral("actorEmail"), actorEmail},
        {QStringLiteral("roleLabel"), roleLabel},
        {QStringLiteral("occurredAt"), occurredAt},
        {QStringLiteral("durationMs"), duration},
        {QStringLiteral("context"), textMapValue(context)},
    };
}

} // namespace velmora
