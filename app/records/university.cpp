/*
 * Reads a university document leniently into a University. It normalises the country group,
 * derives a UK destination when none is stored, and accepts a publish flag stored as a bool, a
 * number or text. Every text field goes through lenientText, so a null value becomes empty and any
 * other value becomes trimmed text. toMap writes back the normalised and derived values rather
 * than the raw ones, so after a save a later read finds them stored. withCourses attaches a course
 * list to a copy, because courses are not part of the stored map.
 */
#include "app/records/university.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

namespace {
QString lenientText(const ValueMap& map, const QString& key)
{
    const Value& v = map.value(key);
    // Null is checked first and gives empty text; any other value goes through valueText and is
    // then trimmed.
    return v.isNull() ? QString() : valueText(v).trimmed();
}

QString normalisedCountryGroup(const QString& stored)
{
    // An empty group counts as the United Kingdom. Matching ignores case: "UK" or "great britain"
    // become "United Kingdom", while a group such as "Germany" comes back exactly as stored.
    const QString group = stored.isEmpty() ? QStringLiteral("United Kingdom") : stored;
    const QString key = group.toLower();
    if (key == u"united kingdom" || key == u"uk" || key == u"great britain" || key == u"britain")
        return QStringLiteral("United Kingdom");
    if (key == u"ireland" || key == u"republic of ireland")
        return QStringLiteral("Ireland");
    if (key == u"canada")
        return QStringLiteral("Canada");
    if (key == u"australia")
        return QStringLiteral("Australia");
    return group;
}

// Older documents carry no destination; for the United Kingdom it follows from the
// country text.
QString derivedDestination(const QString& stored, const QString& countryGroup, const QString& country)
{
    if (!stored.isEmpty())
        return stored;
    // Only UK universities get a derived destination; the rest keep it empty.
    if (countryGroup != u"United Kingdom")
        return {};
    const QString lower = country.toLower();
    // The tests run on the lower-cased country, and any country that matches none of them, an
    // empty one included, gives "England". For example, "Cardiff, Wales" gives "Wales".
    if (lower.contains(u"scotland"))
        return QStringLiteral("Scotland");
    if (lower.contains(u"wales"))
        return QStringLiteral("Wales");
    if (lower.contains(u"northern ireland"))
        return QStringLiteral("Northern Ireland");
    return QStringLiteral("England");
}

bool publishedFlag(const Value& v)
{
    // A bool is used as is, any nonzero number means published, and text is published unless it
    // reads "false", "no", "0" or "draft" after trimming and lower-casing. For example, " Draft "
    // gives false and "yes" gives true. A value of any other kind reaches the final true.
    if (v.isBool())
        return v.toBool();
    if (v.isNumber())
        return v.toDouble() != 0;
    if (v.isText()) {
        const QString text = v.toText().trimmed().toLower();
        return !(text == u"false" || text == u"no" || text == u"0" || text == u"draft");
    }
    return true;
}
} // namespace

University University::fromMap(const QString& id, const ValueMap& map)
{
    University u;
    u.id = id;
    u.countryGroup = normalisedCountryGroup(lenientText(map, QStringLiteral("countryGroup")));
    u.name = lenientText(map, QStringLiteral("name"));
    u.city = lenientText(map, QStringLiteral("city"));
    u.country = lenientText(map, QStringLiteral("country"));
    // countryGroup and country are read before this line because the destination is derived from
    // both.
    u.destination = derivedDestination(lenientText(map, QStringLiteral("destination")), u.countryGroup, u.country);
    u.description = lenientText(map, QStringLiteral("description"));
    u.accommodation = lenientText(map, QStringLiteral("accommodation"));
    u.jobs = lenientText(map, QStringLiteral("jobs"));
    u.visaSupport = lenientText(map, QStringLiteral("visaSupport"));
    u.imageUrl = lenientText(map, QStringLiteral("imageUrl"));
    u.isPublished = publishedFlag(map.value(QStringLiteral("isPublished")));
    return u;
}

ValueMap University::toMap() const
{
    return {
        {QStringLiteral("countryGroup"), countryGroup},
        {QStringLiteral("name"), name},
        {QStringLiteral("city"), city},
        {QStringLiteral("country"), country},
        {QStringLiteral("destination"), destination},
        {QStringLiteral("description"), description},
        {QStringLiteral("accommodation"), accommodation},
        {QStringLiteral("jobs"), jobs},
        {QStringLiteral("visaSupport"), visaSupport},
        {QStringLiteral("imageUrl"), imageUrl},
        {QStringLiteral("isPublished"), isPublished},
    };
}

// toMap never writes courses, so this copy is the way a course list is attached to a university
// after it is read.
University University::withCourses(QList<Course> newCourses) const
{
    University copy = *this;
    copy.courses = std::move(newCourses);
    return copy;
}

} // namespace velmora
