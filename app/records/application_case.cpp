/*
 * Converts a student's application cases, their document checklist items and staff course
 * recommendations between stored maps and structs. Unlike the id-keyed records, a case carries its
 * id inside its map, since cases are elements of an array in the student document. A case's
 * checklist is read element by element through ApplicationChecklistItem::fromMap and written back
 * the same way. completedDocuments counts the finished checklist items.
 */
#include "app/records/application_case.h"

#include "app/records/record_reading.h"
#include "platform/core/clock.h"

namespace velmora {

using namespace records;

namespace {
// Thirty days in seconds: 30 × 24 × 60 × 60 = 2,592,000.
constexpr qint64 kDefaultDeadlineSeconds = 30 * 24 * 60 * 60;
}

// A missing status reads as "Pending", matching the member default.
ApplicationChecklistItem ApplicationChecklistItem::fromMap(const ValueMap& map)
{
    ApplicationChecklistItem item;
    item.label = readText(map, QStringLiteral("label"));
    item.status = readText(map, QStringLiteral("status"), QStringLiteral("Pending"));
    item.note = readText(map, QStringLiteral("note"));
    return item;
}

ValueMap ApplicationChecklistItem::toMap() const
{
    return {
        {QStringLiteral("label"), label},
        {QStringLiteral("status"), status},
        {QStringLiteral("note"), note},
    };
}

// Every status field falls back to its member default. The checklist keeps stored order and drops
// non-map elements rather than failing.
StudentApplicationCase StudentApplicationCase::fromMap(const ValueMap& map)
{
    const QString notStarted = QStringLiteral("Not started");
    StudentApplicationCase c;
    c.id = readText(map, QStringLiteral("id"));
    c.universityId = readText(map, QStringLiteral("universityId"));
    c.universityName = readText(map, QStringLiteral("universityName"));
    c.courseSlug = readText(map, QStringLiteral("courseSlug"));
    c.courseName = readText(map, QStringLiteral("courseName"));
    c.stage = readText(map, QStringLiteral("stage"), QStringLiteral("Planning"));
    c.offerStatus = readText(map, QStringLiteral("offerStatus"), notStarted);
    c.depositStatus = readText(map, QStringLiteral("depositStatus"), notStarted);
    c.casStatus = readText(map, QStringLiteral("casStatus"), notStarted);
    c.visaStatus = readText(map, QStringLiteral("visaStatus"), notStarted);
    const auto deadline = readOptionalDate(map, QStringLiteral("deadline"));
    // The fallback comes from Clock::current(). For example, a case without a deadline read at
    // noon on the 1st gets noon 30 days later, and toMap then stores that computed deadline as if
    // it had been set.
    c.deadline = deadline ? *deadline : Clock::current().now().addSecs(kDefaultDeadlineSeconds);
    c.lastUpdated = readDate(map, QStringLiteral("lastUpdated"));
    // A malformed checklist element is skipped here and is gone once the case is written back.
    for (const Value& item : readList(map, QStringLiteral("documentChecklist")))
        if (item.isMap())
            c.documentChecklist.append(ApplicationChecklistItem::fromMap(item.toMap()));
    c.statusNote = readText(map, QStringLiteral("statusNote"));
    return c;
}

ValueMap StudentApplicationCase::toMap() const
{
    // The checklist is written as a list of item maps in member order, the shape fromMap reads.
    ValueList checklist;
    for (const ApplicationChecklistItem& item : documentChecklist)
        checklist.push_back(item.toMap());
    // The id is written into the map because a case lives inside the student document's array, not
    // as a document of its own.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("universityId"), universityId},
        {QStringLiteral("universityName"), universityName},
        {QStringLiteral("courseSlug"), courseSlug},
        {QStringLiteral("courseName"), courseName},
        {QStringLiteral("stage"), stage},
        {QStringLiteral("offerStatus"), offerStatus},
        {QStringLiteral("depositStatus"), depositStatus},
        {QStringLiteral("casStatus"), casStatus},
        {QStringLiteral("visaStatus"), visaStatus},
        {QStringLiteral("deadline"), deadline},
        {QStringLiteral("lastUpdated"), lastUpdated},
        {QStringLiteral("documentChecklist"), std::move(checklist)},
        {QStringLiteral("statusNote"), statusNote},
    };
}

// Matching is exact and case-sensitive: "received" or "Needs update" do not count. A checklist of
// Received, Pending and Accepted gives 2.
int StudentApplicationCase::completedDocuments() const
{
    int done = 0;
    for (const ApplicationChecklistItem& item : documentChecklist)
        if (item.status == QLatin1String("Received") || item.status == QLatin1String("Accepted"))
            ++done;
    return done;
}

// recommendedByName falls back to "Velmora staff", like the member default. The other texts have
// no fallback.
StaffCourseRecommendation StaffCourseRecommendation::fromMap(const ValueMap& map)
{
    StaffCourseRecommendation r;
    r.universityId = readText(map, QStringLiteral("universityId"));
    r.universityName = readText(map, QStringLiteral("universityName"));
    r.courseSlug = readText(map, QStringLiteral("courseSlug"));
    r.courseName = readText(map, QStringLiteral("courseName"));
    r.recommendedByEmail = readText(map, QStringLiteral("recommendedByEmail"));
    r.recommendedByName = readText(map, QStringLiteral("recommendedByName"), QStringLiteral("Velmora staff"));
    r.note = readText(map, QStringLiteral("note"));
    r.createdAt = readDate(map, QStringLiteral("createdAt"));
    return r;
}

ValueMap StaffCourseRecommendation::toMap() const
{
    return {
        {QStringLiteral("universityId"), universityId},
        {QStringLiteral("universityName"), universityName},
        {QStringLiteral("courseSlug"), courseSlug},
        {QStringLiteral("courseName"), courseName},
        {QStringLiteral("recommendedByEmail"), recommendedByEmail},
        {QStringLiteral("recommendedByName"), recommendedByName},
        {QStringLiteral("note"), note},
        {QStringLiteral("createdAt"), createdAt},
    };
}

} // namespace velmora
