/*
 * Converts a success-wall testimonial between its stored document and the record. fromMap starts
 * from a default record and passes studentLabel, featured and isPublished their own member values
 * as fallbacks, so each fallback equals the declared default. Every other text is read without a
 * fallback. toMap writes all fields except the id, which lives only as the document id passed to
 * fromMap.
 */
#include "app/records/testimonial_entry.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

TestimonialEntry TestimonialEntry::fromMap(const QString& id, const ValueMap& map)
{
    TestimonialEntry t;
    t.id = id;
    // t.studentLabel still holds "Velmora Student" here, so that text is the fallback.
    t.studentLabel = readText(map, QStringLiteral("studentLabel"), t.studentLabel);
    t.outcomeTitle = readText(map, QStringLiteral("outcomeTitle"));
    t.story = readText(map, QStringLiteral("story"));
    t.universityName = readText(map, QStringLiteral("universityName"));
    t.courseName = readText(map, QStringLiteral("courseName"));
    t.country = readText(map, QStringLiteral("country"));
    t.intake = readText(map, QStringLiteral("intake"));
    t.createdAt = readDate(map, QStringLiteral("createdAt"));
    t.featured = readBool(map, QStringLiteral("featured"), t.featured);
    // Unlike featured, this flag's fallback is true, taken from the member's declared default.
    t.isPublished = readBool(map, QStringLiteral("isPublished"), t.isPublished);
    return t;
}

ValueMap TestimonialEntry::toMap() const
{
    return {
        {QStringLiteral("studentLabel"), studentLabel},
        {QStringLiteral("outcomeTitle"), outcomeTitle},
        {QStringLiteral("story"), story},
        {QStringLiteral("universityName"), universityName},
        {QStringLiteral("courseName"), courseName},
        {QStringLiteral("country"), country},
        {QStringLiteral("intake"), intake},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("featured"), featured},
        {QStringLiteral("isPublished"), isPublished},
    };
}

} // namespace velmora
