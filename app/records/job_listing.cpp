/*
 * Converts a part-time job listing to and from its stored key map. Unlike the event and incident
 * records it reads no clock, and only isPublished has a fallback that is not empty.
 */
#include "app/records/job_listing.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

JobListing JobListing::fromMap(const QString& id, const ValueMap& map)
{
    JobListing j;
    j.id = id;
    j.universityId = readText(map, QStringLiteral("universityId"));
    j.title = readText(map, QStringLiteral("title"));
    j.employer = readText(map, QStringLiteral("employer"));
    j.city = readText(map, QStringLiteral("city"));
    j.pay = readText(map, QStringLiteral("pay"));
    j.summary = readText(map, QStringLiteral("summary"));
    j.category = readText(map, QStringLiteral("category"));
    j.schedule = readText(map, QStringLiteral("schedule"));
    j.distance = readText(map, QStringLiteral("distance"));
    // highlights is read as a text list and written back through textListValue, so both directions
    // keep the list form.
    j.highlights = readTextList(map, QStringLiteral("highlights"));
    j.imageUrl = readText(map, QStringLiteral("imageUrl"));
    // The literal true matches the member default, so a listing without the key stays published.
    j.isPublished = readBool(map, QStringLiteral("isPublished"), true);
    return j;
}

// Writes every field except id, which fromMap receives as its own argument.
ValueMap JobListing::toMap() const
{
    return {
        {QStringLiteral("universityId"), universityId},
        {QStringLiteral("title"), title},
        {QStringLiteral("employer"), employer},
        {QStringLiteral("city"), city},
        {QStringLiteral("pay"), pay},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("category"), category},
        {QStringLiteral("schedule"), schedule},
        {QStringLiteral("distance"), distance},
        {QStringLiteral("highlights"), textListValue(highlights)},
        {QStringLiteral("imageUrl"), imageUrl},
        {QStringLiteral("isPublished"), isPublished},
    };
}

} // namespace velmora
