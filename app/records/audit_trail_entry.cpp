/*
 * Converts an audit trail line between its stored map and AuditTrailEntry. The document id comes
 * from the caller, and every other field is written back under the same key it is read from.
 */
#include "app/records/audit_trail_entry.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

// Text fields pass no fallback of their own, and createdAt goes through readDate.
AuditTrailEntry AuditTrailEntry::fromMap(const QString& id, const ValueMap& map)
{
    AuditTrailEntry e;
    e.id = id;
    e.actorEmail = readText(map, QStringLiteral("actorEmail"));
    e.actorLabel = readText(map, QStringLiteral("actorLabel"));
    e.action = readText(map, QStringLiteral("action"));
    e.targetType = readText(map, QStringLiteral("targetType"));
    e.targetLabel = readText(map, QStringLiteral("targetLabel"));
    e.detail = readText(map, QStringLiteral("detail"));
    e.createdAt = readDate(map, QStringLiteral("createdAt"));
    return e;
}

// actorEmail is written exactly as held, so any trimming or lower-casing has to happen before the
// entry is built.
ValueMap AuditTrailEntry::toMap() const
{
    return {
        {QStringLiteral("actorEmail"), actorEmail},
        {QStringLiteral("actorLabel"), actorLabel},
        {QStringLiteral("action"), action},
        {QStringLiteral("targetType"), targetType},
        {QStringLiteral("targetLabel"), targetLabel},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("createdAt"), createdAt},
    };
}

} // namespace velmora
