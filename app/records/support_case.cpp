/*
 * Maps a support case to and from its stored document and produces the copy that staff make when
 * they change its status. fromMap reads category and status with the record's own defaults as
 * fallbacks, and reads the two dates into optionals so that "not stored" stays distinct from a set
 * time. toMap does the reverse and writes those dates only when they are present. withStatusChange
 * works on a copy, so anyone still holding the original keeps the old status.
 */
#include "app/records/support_case.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

SupportCase SupportCase::fromMap(const QString& id, const ValueMap& map)
{
    SupportCase c;
    c.id = id;
    c.studentEmail = readText(map, QStringLiteral("studentEmail"));
    c.studentName = readText(map, QStringLiteral("studentName"));
    // Passing c.category, which still holds its default here, ties the fallback to the declared
    // "Admissions"; status does the same below.
    c.category = readText(map, QStringLiteral("category"), c.category);
    c.summary = readText(map, QStringLiteral("summary"));
    c.assignedStaffName = readText(map, QStringLiteral("assignedStaffName"));
    c.assignedStaffEmail = readText(map, QStringLiteral("assignedStaffEmail"));
    c.status = readText(map, QStringLiteral("status"), c.status);
    c.createdAt = readDate(map, QStringLiteral("createdAt"));
    c.targetResponseAt = readOptionalDate(map, QStringLiteral("targetResponseAt"));
    // updatedAt is read into an optional, so lastActivity can fall back to createdAt when no
    // update date is read.
    c.updatedAt = readOptionalDate(map, QStringLiteral("updatedAt"));
    c.resolutionNote = readText(map, QStringLiteral("resolutionNote"));
    return c;
}

ValueMap SupportCase::toMap() const
{
    ValueMap map{
        {QStringLiteral("studentEmail"), studentEmail},
        {QStringLiteral("studentName"), studentName},
        {QStringLiteral("category"), category},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("assignedStaffName"), assignedStaffName},
        {QStringLiteral("assignedStaffEmail"), assignedStaffEmail},
        {QStringLiteral("status"), status},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("resolutionNote"), resolutionNote},
    };
    // An unset optional adds no key at all, so the stored document never gains a null date.
    if (targetResponseAt)
        map.insert(QStringLiteral("targetResponseAt"), *targetResponseAt);
    if (updatedAt)
        map.insert(QStringLiteral("updatedAt"), *updatedAt);
    return map;
}

SupportCase SupportCase::withStatusChange(const QString& newStatus, const QString& newResolutionNote,
                                          const QDateTime& changedAt) const
{
    SupportCase copy = *this;
    copy.status = newStatus;
    copy.resolutionNote = newResolutionNote;
    // Setting updatedAt moves lastActivity to changedAt; the assignment and every other field stay
    // as they were.
    copy.updatedAt = changedAt;
    return copy;
}

} // namespace velmora
