#pragma once

#include "app/records/course.h"
#include "app/records/import_rows.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora {

// Accepted key names of each course field, in order of preference.
namespace courseImportKeys {
const QStringList& name();
const QStringList& level();
const QStringList& duration();
const QStringList& fee();
const QStringList& summary();
const QStringList& sourceUrl();
const QStringList& intake();
const QStringList& campus();
const QStringList& academicRequirements();
const QStringList& englishRequirements();
const QStringList& documentsRequired();
const QStringList& tags();
} // namespace courseImportKeys

// The optional course fields by their stored key names, in the order of the course map:
// an import writes only those its row carries.
const QStringList& optionalCourseFields();

// One imported row as a course. A row is refused, with a line appended to `messages`
// and no course given, when the name, level, duration, fee or summary is missing
// ("Row <rowNumber> is missing required fields."), or when its name makes a course id
// longer than the catalogue stores ("Row <rowNumber> has a course name too long to
// store."). Never fails on the row's content.
std::optional<Course> parseImportedCourse(const ImportRow& row, QStringList& messages, qint64 rowNumber);

// The optional fields (stored key names) the row carries: one of the field's accepted
// keys is there with a value other than null, an empty one included.
QStringList carriedCourseFields(const ImportRow& row);

// The courses of one import file, in row order, and a message for every row skipped.
struct CourseImport {
    std::vector<Course> courses;
    // Index for index with courses: what carriedCourseFields gave for its row. A stored
    // course keeps the fields its row does not carry.
    std::vector<QStringList> carriedFields;
    QStringList messages;
    // Course id to its place in courses.
    QHash<QString, qsizetype> indexOfCourse;

    // Adds the row's course, or its message. A row giving the course id of an earlier
    // row is merged into that course, so courses holds each course once.
    void addRow(const ImportRow& row, qint64 rowNumber);
};

// A course file that cannot be imported as a whole. A layout error ("The CSV needs a
// header row ...") is for the user; an unreadable file (not UTF-8, not JSON) is a
// failure of the import.
class CourseFileError : public std::runtime_error {
public:
    enum class Kind { Unreadable, Layout };
    CourseFileError(Kind kind, const QString& message);
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

// A CSV file with a header row: each later row is a course, numbered by its place
// among the non-blank lines (the header is row 1). Missing trailing values read as
// empty, extra values are ignored, and of two columns with the same name the later
// one's value counts.
CourseImport importCoursesFromCsv(const QByteArray& bytes);

// A JSON file holding a list of course objects or an object with a "courses" list;
// elements are numbered from 1 and an element that is not an object is skipped with
// "Row <n> is not a valid object.".
CourseImport importCoursesFromJson(const QByteArray& bytes);

// The courses of an already read list of rows (a course pack entry's "courses"),
// numbered from 1, with the same rules as a JSON file.
CourseImport importCoursesFromList(const ValueList& rows);

} // namespace velmora
