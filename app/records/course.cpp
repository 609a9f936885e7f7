/*
 * Reads and writes a catalogue course document and derives the course's id from its name. fromMap
 * accepts the source link under several key names, while toMap always writes it as sourceUrl, so
 * reading and then writing a course moves the link to that key. slug() gives the id, and
 * hasStorableId compares the slug's UTF-8 length with the catalogue cap.
 */
#include "app/records/course.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

namespace {
// Course documents written by older imports and packs name the link differently.
const char* const kSourceUrlKeys[] = {"sourceUrl", "source_url", "courseUrl", "course_url", "url"};

QString readSourceUrl(const ValueMap& map)
{
    // Keys are tried in array order and the first one present wins, so a document with both
    // sourceUrl and url uses sourceUrl.
    for (const char* key : kSourceUrlKeys)
        if (auto text = readOptionalText(map, QString::fromLatin1(key)))
            return *text;
    return {};
}

// Only ASCII lower-case letters and digits count; an accented letter such as "é" stays a separator
// even after toLower.
bool isSlugCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}
} // namespace

Course Course::fromMap(const ValueMap& map)
{
    Course c;
    c.name = readText(map, QStringLiteral("name"));
    c.level = readText(map, QStringLiteral("level"));
    c.duration = readText(map, QStringLiteral("duration"));
    c.fee = readText(map, QStringLiteral("fee"));
    c.summary = readText(map, QStringLiteral("summary"));
    c.tags = readTextList(map, QStringLiteral("tags"));
    c.sourceUrl = readSourceUrl(map);
    c.intake = readText(map, QStringLiteral("intake"));
    c.campus = readText(map, QStringLiteral("campus"));
    c.academicRequirements = readText(map, QStringLiteral("academicRequirements"));
    c.englishRequirements = readText(map, QStringLiteral("englishRequirements"));
    c.documentsRequired = readTextList(map, QStringLiteral("documentsRequired"));
    return c;
}

ValueMap Course::toMap() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("level"), level},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("fee"), fee},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("tags"), textListValue(tags)},
        {QStringLiteral("sourceUrl"), sourceUrl},
        {QStringLiteral("intake"), intake},
        {QStringLiteral("campus"), campus},
        {QStringLiteral("academicRequirements"), academicRequirements},
        {QStringLiteral("englishRequirements"), englishRequirements},
        {QStringLiteral("documentsRequired"), textListValue(documentsRequired)},
    };
}

QString Course::slug() const
{
    const QString lower = name.toLower();
    QString out;
    out.reserve(lower.size());
    bool inSeparator = false;
    // For "MSc Data Science (UK)" the lower-cased name gives "msc-data-science-uk-": each space
    // becomes "-", the run " (" becomes one "-", and the closing bracket leaves a trailing "-".
    for (QChar c : lower) {
        if (isSlugCharacter(c)) {
            out.append(c);
            inSeparator = false;
        } else if (!inSeparator) {
            out.append(u'-');
            inSeparator = true;
        }
    }
    return out;
}

bool Course::hasStorableId() const
{
    // The slug holds only ASCII, so its byte count equals its length; a name of 600 letters fails
    // because its slug is 600 bytes.
    return slug().toUtf8().size() <= kMaxCourseIdBytes;
}

} // namespace velmora
