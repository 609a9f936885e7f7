/*
 * Converts the two kinds of per-student message entries, in-app notifications and live-update
 * timeline lines, between stored maps and records, and makes read copies of them. Each fromMap
 * fills a default-constructed record field by field and supplies an id when the stored one is
 * blank. toMap writes that id back with the other fields, so once the record is saved, a generated
 * id is stored too. markedRead changes a copy rather than the entry itself, so callers must put
 * the returned value back into their list.
 */
#include "app/records/student_notification.h"

#include "app/records/record_ids.h"
#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

StudentNotificationEntry StudentNotificationEntry::fromMap(const ValueMap& map)
{
    StudentNotificationEntry n;
    n.id = readText(map, QStringLiteral("id"));
    n.title = readText(map, QStringLiteral("title"));
    n.detail = readText(map, QStringLiteral("detail"));
    n.createdAt = readDate(map, QStringLiteral("createdAt"));
    // The fallback repeats the member's declared default, so the two texts must be changed
    // together.
    n.kind = readText(map, QStringLiteral("kind"), QStringLiteral("General"));
    n.isRead = readBool(map, QStringLiteral("isRead"));
    // The id is trimmed before the test, so an id of only spaces counts as missing and is replaced
    // before the entry is returned.
    if (n.id.trimmed().isEmpty())
        n.id = QStringLiteral("notification-") + QString::number(uniqueTimeMillis());
    return n;
}

ValueMap StudentNotificationEntry::toMap() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("isRead"), isRead},
    };
}

StudentNotificationEntry StudentNotificationEntry::markedRead() const
{
    StudentNotificationEntry copy = *this;
    copy.isRead = true;
    return copy;
}

StudentUpdateEntry StudentUpdateEntry::fromMap(const ValueMap& map)
{
    StudentUpdateEntry u;
    u.timestamp = readDate(map, QStringLiteral("timestamp"));
    u.title = readText(map, QStringLiteral("title"));
    u.id = readText(map, QStringLiteral("id"));
    // Title and timestamp are read above this line because the derived id is built from them;
    // moving this test earlier would derive the id from empty values.
    if (u.id.trimmed().isEmpty())
        u.id = uniqueReadId(liveUpdateId(u.timestamp, u.title));
    u.detail = readText(map, QStringLiteral("detail"));
    u.isRead = readBool(map, QStringLiteral("isRead"));
    return u;
}

ValueMap StudentUpdateEntry::toMap() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("isRead"), isRead},
    };
}

StudentUpdateEntry StudentUpdateEntry::markedRead() const
{
    StudentUpdateEntry copy = *this;
    copy.isRead = true;
    return copy;
}

} // namespace velmora
