/*
 * Converts a captured application error between its stored map and AppErrorRecord. The id comes
 * from the caller and is not stored. title, source, severity and roleLabel fall back to the struct
 * defaults, and the other texts are read with no fallback.
 */
#include "app/records/app_error_record.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

AppErrorRecord AppErrorRecord::fromMap(const QString& id, const ValueMap& map)
{
    AppErrorRecord r;
    r.id = id;
    // Each defaulted read passes the member's own initial value, so a stored error without title
    // reads as "App error" and one without severity as "Error".
    r.title = readText(map, QStringLiteral("title"), r.title);
    r.source = readText(map, QStringLiteral("source"), r.source);
    r.severity = readText(map, QStringLiteral("severity"), r.severity);
    r.detail = readText(map, QStringLiteral("detail"));
    r.stackTrace = readText(map, QStringLiteral("stackTrace"));
    r.actorEmail = readText(map, QStringLiteral("actorEmail"));
    r.roleLabel = readText(map, QStringLiteral("roleLabel"), r.roleLabel);
    r.occurredAt = readDate(map, QStringLiteral("occurredAt"));
    r.context = readTextMap(map, QStringLiteral("context"));
    return r;
}

ValueMap AppErrorRecord::toMap() const
{
    // Writes every field but id, including an empty stackTrace for an error that had none.
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("source"), source},
        {QStringLiteral("severity"), severity},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("stackTrace"), stackTrace},
        {QStringLiteral("actorEmail"), actorEmail},
        {QStringLiteral("roleLabel"), roleLabel},
        {QStringLiteral("occurredAt"), occurredAt},
        {QStringLiteral("context"), textMapValue(context)},
    };
}

} // namespace velmora
