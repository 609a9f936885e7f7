/*
 * Turns CSV or JSON course files into a CourseImport. Each reader builds rows as key-to-value maps
 * and hands them one by one to CourseImport::addRow. addRow calls parseImportedCourse to check the
 * required fields and the id length, calls carriedCourseFields to note which optional fields the
 * row actually had, and uses indexOfCourse to merge rows that share a slug. The courseImportKeys
 * lists set the key names each field accepts, and optionalFields links the seven optional fields
 * to their stored names. A problem with the whole file throws CourseFileError, while a problem
 * with one row only adds a line to messages.
 */
#include "app/records/course_import.h"

#include "app/records/json_reader.h"

#include <QStringDecoder>

namespace velmora {

namespace courseImportKeys {
// Each expansion defines a function that returns a function-local static list, built on the first
// call, so callers can keep the reference without copying.
#define VELMORA_IMPORT_KEYS(function, ...)                                                                             \
    const QStringList& function()                                                                                      \
    {                                                                                                                  \
        static const QStringList keys { __VA_ARGS__ };                                                                 \
        return keys;                                                                                                   \
    }
VELMORA_IMPORT_KEYS(name, "course_name", "name", "course", "title")
VELMORA_IMPORT_KEYS(level, "level")
VELMORA_IMPORT_KEYS(duration, "duration")
VELMORA_IMPORT_KEYS(fee, "fee", "tuition_fee")
VELMORA_IMPORT_KEYS(summary, "summary", "description")
VELMORA_IMPORT_KEYS(sourceUrl, "sourceUrl", "source_url", "course_url", "courseUrl", "url", "link", "website")
VELMORA_IMPORT_KEYS(intake, "intake")
VELMORA_IMPORT_KEYS(campus, "campus")
VELMORA_IMPORT_KEYS(academicRequirements, "academic_requirements", "academic_requirement", "requirements")
VELMORA_IMPORT_KEYS(englishRequirements, "english_requirements", "english_requirement", "ielts")
VELMORA_IMPORT_KEYS(documentsRequired, "documents_required", "required_documents", "documents")
VELMORA_IMPORT_KEYS(tags, "tags")
#undef VELMORA_IMPORT_KEYS
} // namespace courseImportKeys

namespace {

// Holds a pointer to the key function rather than a list, so the table reaches the
// courseImportKeys statics through their own functions.
struct OptionalField {
    QString storedKey;
    const QStringList& (*acceptedKeys)();
};

const std::vector<OptionalField>& optionalFields()
{
    namespace keys = courseImportKeys;
    // Kept in the order in which Course::toMap writes these keys; optionalCourseFields and every
    // carried list follow this order.
    static const std::vector<OptionalField> fields
        = { { QStringLiteral("tags"), keys::tags }, { QStringLiteral("sourceUrl"), keys::sourceUrl },
              { QStringLiteral("intake"), keys::intake }, { QStringLiteral("campus"), keys::campus },
              { QStringLiteral("academicRequirements"), keys::academicRequirements },
              { QStringLiteral("englishRequirements"), keys::englishRequirements },
              { QStringLiteral("documentsRequired"), keys::documentsRequired } };
    return fields;
}

} // namespace

const QStringList& optionalCourseFields()
{
    // Built once from optionalFields, so the two lists cannot disagree.
    static const QStringList names = [] {
        QStringList out;
        for (const OptionalField& field : optionalFields())
            out.append(field.storedKey);
        return out;
    }();
    return names;
}

QStringList carriedCourseFields(const ImportRow& row)
{
    QStringList carried;
    // The carried list follows optionalFields order, whatever the order of the file's columns.
    for (const OptionalField& field : optionalFields())
        if (holdsAcceptedKey(row, field.acceptedKeys()))
            carried.append(field.storedKey);
    return carried;
}

std::optional<Course> parseImportedCourse(const ImportRow& row, QStringList& messages, qint64 rowNumber)
{
    namespace keys = courseImportKeys;
    Course course;
    course.name = importValue(row, keys::name());
    course.level = importValue(row, keys::level());
    course.duration = importValue(row, keys::duration());
    course.fee = importValue(row, keys::fee());
    course.summary = importValue(row, keys::summary());
    // Checked on the values read, so a required column that is present but empty refuses the row
    // just as a missing one does.
    if (course.name.isEmpty() || course.level.isEmpty() || course.duration.isEmpty() || course.fee.isEmpty()
        || course.summary.isEmpty()) {
        messages.append(QStringLiteral("Row %1 is missing required fields.").arg(rowNumber));
        return std::nullopt;
    }
    // Runs only after the required fields pass, so a row that is missing fields and also has an
    // over-long name gets only the missing-fields message.
    if (!course.hasStorableId()) {
        messages.append(QStringLiteral("Row %1 has a course name too long to store.").arg(rowNumber));
        return std::nullopt;
    }
    course.sourceUrl = importValue(row, keys::sourceUrl());
    course.intake = importValue(row, keys::intake());
    course.campus = importValue(row, keys::campus());
    course.academicRequirements = importValue(row, keys::academicRequirements());
    course.englishRequirements = importValue(row, keys::englishRequirements());
    course.documentsRequired = importListValue(row, keys::documentsRequired());
    course.tags = importListValue(row, keys::tags());
    return course;
}

void CourseImport::addRow(const ImportRow& row, qint64 rowNumber)
{
    std::optional<Course> course = parseImportedCourse(row, messages, rowNumber);
    if (!course)
        return;
    QStringList carried = carriedCourseFields(row);
    const QString id = course->slug();
    const auto earlier = indexOfCourse.constFind(id);
    // On first sight of an id its position is recorded before push_back, so the index points to
    // the same slot in both courses and carriedFields.
    if (earlier == indexOfCourse.cend()) {
        indexOfCourse.insert(id, courses.size());
        courses.push_back(std::move(*course));
        carriedFields.push_back(std::move(carried));
        return;
    }
    // A later row for the same course wins as a second import of it would: what it
    // carries replaces the earlier row's values, what it does not carry keeps them.
    Course& kept = courses[*earlier];
    QStringList& keptCarried = carriedFields[*earlier];
    // Example: row 2 gives "MSc AI" with campus "London", and row 5 gives "MSc AI" with no campus
    // column but intake "Sep". The merged course keeps campus London, takes intake Sep and row 5's
    // required fields, and its carried list holds both campus and intake.
    ValueMap merged = kept.toMap();
    const ValueMap later = course->toMap();
    for (const auto& [key, value] : later)
        if (!optionalCourseFields().contains(key) || carried.contains(key))
            merged.insert(key, value);
    // The later row's name replaces the earlier one; it may differ in case or punctuation but
    // gives the same slug, so indexOfCourse stays correct.
    kept = Course::fromMap(merged);
    for (const QString& field : carried)
        if (!keptCarried.contains(field))
            keptCarried.append(field);
}

CourseFileError::CourseFileError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , kind_(kind)
{
}

CourseImport importCoursesFromCsv(const QByteArray& bytes)
{
    // Decodes the whole buffer in one call, so any invalid byte sequence sets hasError and the
    // file is refused rather than imported with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CourseFileError(CourseFileError::Kind::Unreadable, QStringLiteral("The file is not valid UTF-8 text."));
    const QList<QStringList> rows = parseCsvRows(text);
    // An empty file, or a header with no rows after it, is a layout error rather than an empty
    // import.
    if (rows.size() < 2)
        throw CourseFileError(
            CourseFileError::Kind::Layout, QStringLiteral("The CSV needs a header row and at least one course row."));

    const QStringList& header = rows.front();
    CourseImport result;
    result.courses.reserve(std::size_t(rows.size() - 1));
    result.indexOfCourse.reserve(rows.size() - 1);
    for (qsizetype index = 1; index < rows.size(); ++index) {
        const QStringList& values = rows[index];
        ImportRow row;
        // The loop runs over the header, not the values, which drops extra values and pads short
        // rows with empty text; a repeated header name is inserted twice and keeps the later
        // column's value.
        for (qsizetype column = 0; column < header.size(); ++column)
            row.insert(header[column], column < values.size() ? values[column] : QString());
        // The header is row 1, so the first data row at index 1 is reported as row 2.
        result.addRow(row, index + 1);
    }
    return result;
}

CourseImport importCoursesFromList(const ValueList& rows)
{
    CourseImport result;
    qint64 number = 0;
    for (const Value& element : rows) {
        ++number;
        // A non-object still uses up its number, so later rows are reported by their place in the
        // list.
        if (!element.isMap()) {
            result.messages.append(QStringLiteral("Row %1 is not a valid object.").arg(number));
            continue;
        }
        result.addRow(element.toMap(), number);
    }
    return result;
}

CourseImport importCoursesFromJson(const QByteArray& bytes)
{
    Value document;
    try {
        // Parse failures are rethrown as Unreadable, so callers need to catch only
        // CourseFileError.
        document = records::readJson(bytes);
    } catch (const records::JsonReadError& error) {
        throw CourseFileError(CourseFileError::Kind::Unreadable, QString::fromUtf8(error.what()));
    }
    // An object without a courses list fails the check below with the layout message.
    const Value& list = document.isMap() ? document.toMap().value(QStringLiteral("courses")) : document;
    if (!list.isList())
        throw CourseFileError(CourseFileError::Kind::Layout,
            QStringLiteral("JSON must be a course array or an object with a courses array."));
    return importCoursesFromList(list.toList());
}

} // namespace velmora
