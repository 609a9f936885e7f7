/*
 * Checks how CSV and JSON course files become a CourseImport. Accepted rows go into courses, and
 * each refused row adds a message naming its row. A file with the wrong layout, or one that cannot
 * be read, throws CourseFileError with a Kind and a message instead of returning. The CSV tests
 * fix header aliases, quoting, row numbering and duplicate columns. The JSON tests fix alternative
 * keys, the conversion of numbers and lists to text, and the accepted top-level shapes. A
 * parameterised suite covers rows limited only by the five required fields, including two rows
 * that end up as one course.
 */
#include "app/records/course_import.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Collects names in stored order, so a single comparison checks both which rows were kept and
// their order.
QStringList names(const CourseImport& import)
{
    QStringList out;
    for (const Course& course : import.courses)
        out.append(course.name);
    return out;
}

// Display-style headers still map to fields: Course Name to name, Tuition Fee to fee, Description
// to summary, Documents to documentsRequired and Link to sourceUrl. A byte order mark before the
// header does not spoil the first column.
TEST(CourseImportCsv, HeaderAliasesAndQuotedValues)
{
    // Unquoted values are trimmed. A quoted field keeps its comma, and a doubled quote inside
    // quotes becomes one quote. Tags split on the comma, and documents split on both | and ; to
    // give three entries.
    const QByteArray csv = "\xEF\xBB\xBF"
                           R"(Course Name,Level,Duration,Tuition Fee,Description,tags,Documents,Link
MSc Data Science, Postgraduate ,1 year, "GBP 24,000", "Say ""hello"".","Technology, AI",Passport|CV;Transcript,https://x.example/ds
)";
    const CourseImport import = importCoursesFromCsv(csv);
    // ASSERT rather than EXPECT, so front() is never reached on an empty list.
    ASSERT_EQ(import.courses.size(), 1u);
    EXPECT_TRUE(import.messages.isEmpty());
    const Course& course = import.courses.front();
    EXPECT_EQ(course.name, QStringLiteral("MSc Data Science"));
    EXPECT_EQ(course.level, QStringLiteral("Postgraduate"));
    EXPECT_EQ(course.fee, QStringLiteral("GBP 24,000"));
    EXPECT_EQ(course.summary, QStringLiteral(R"(Say "hello".)"));
    EXPECT_EQ(course.tags, QStringList({ "Technology", "AI" }));
    EXPECT_EQ(course.documentsRequired, QStringList({ "Passport", "CV", "Transcript" }));
    EXPECT_EQ(course.sourceUrl, QStringLiteral("https://x.example/ds"));
    // No column maps to intake, so the field stays an empty QString.
    EXPECT_EQ(course.intake, QString());
}

// Row numbers count only non-blank lines, with the header as row 1. That gives A=2, B=3, C=4 and
// D=5, so B's empty fee and C's missing summary are reported as rows 3 and 4. Counting raw lines
// would have given rows 4 and 6.
TEST(CourseImportCsv, RowNumbersCountNonBlankLines)
{
    const QByteArray csv = "course_name,level,duration,fee,summary\r\n"
                           "\r\n"
                           "A,UG,3 years,GBP 1,Fine\r\n"
                           "B,UG,3 years,,No fee\r\n"
                           "   \r\n"
                           "C,UG,3 years,GBP 3\r\n" // shorter: summary missing
                           "D,UG,3 years,GBP 4,Fine,extra,more\r\n"; // longer: extras ignored
    const CourseImport import = importCoursesFromCsv(csv);
    EXPECT_EQ(names(import), QStringList({ "A", "D" }));
    EXPECT_EQ(
        import.messages, QStringList({ "Row 3 is missing required fields.", "Row 4 is missing required fields." }));
}

TEST(CourseImportCsv, LaterDuplicateColumnWins)
{
    const QByteArray csv
        = "name,level,duration,fee,summary,fee\nA,UG,1 year,GBP 1,Fine,GBP 2\nB,UG,1 year,GBP 3,Fine\n";
    const CourseImport import = importCoursesFromCsv(csv);
    ASSERT_EQ(import.courses.size(), 1u);
    // The header names fee twice, and the value under the second fee column is the one stored, so
    // A gets GBP 2 rather than GBP 1.
    EXPECT_EQ(import.courses[0].fee, QStringLiteral("GBP 2"));
    // The later column is empty in the short row, and its empty value is the one kept.
    EXPECT_EQ(import.messages, QStringList({ "Row 3 is missing required fields." }));
}

// Whole-file problems throw instead of adding messages. kindOf turns a throw into a (kind,
// message) pair, so each input needs one comparison.
TEST(CourseImportCsv, WholeFileFailures)
{
    auto kindOf = [](const QByteArray& bytes) {
        try {
            importCoursesFromCsv(bytes);
        } catch (const CourseFileError& error) {
            return std::make_pair(error.kind(), error.message());
        }
        // A call that does not throw gives this sentinel pair. It matches neither the layout pair
        // nor the Unreadable kind checked below, so the test fails.
        return std::make_pair(CourseFileError::Kind::Layout, QStringLiteral("no error"));
    };
    const auto layout = std::make_pair(
        CourseFileError::Kind::Layout, QStringLiteral("The CSV needs a header row and at least one course row."));
    // A header followed only by blank or whitespace lines has no course row, and that is the same
    // layout error as empty input.
    EXPECT_EQ(kindOf("course_name,level\n\n  \n"), layout);
    EXPECT_EQ(kindOf(""), layout);
    // The bytes on the second line are expected to stop the read as Unreadable, not to become a
    // refused row.
    EXPECT_EQ(kindOf("name\n\xFF\xFE\n").first, CourseFileError::Kind::Unreadable);
}

// In object form only the courses array is read, and other members such as university are ignored.
// Entries are numbered from 1, so the bare 42 is row 2 and the entry without a level is row 3.
TEST(CourseImportJson, ListOrObjectWithCourses)
{
    // In the first entry, the empty name gives way to title and the number 32000 becomes text. The
    // summary list is joined with " | ". The empty documents_required list wins over the documents
    // text, and the tags text splits on ;.
    const QByteArray json = R"({"university": "x", "courses": [
        {"title": "MSc AI", "name": "", "level": "PG", "duration": "1 year", "fee": 32000,
         "summary": ["One.", "Two."], "documents_required": [], "documents": "Passport", "tags": "AI; ML"},
        42,
        {"name": "No level", "duration": "1 year", "fee": "GBP 1", "summary": "x"},
        {"course_name": "BSc CS", "level": "UG", "duration": "3 years", "fee": 1.5e4, "summary": "s",
         "ielts": 6.5, "courseUrl": "https://a", "url": "https://b"}
    ]})";
    const CourseImport import = importCoursesFromJson(json);
    ASSERT_EQ(names(import), QStringList({ "MSc AI", "BSc CS" }));
    EXPECT_EQ(import.messages, QStringList({ "Row 2 is not a valid object.", "Row 3 is missing required fields." }));
    const Course& ai = import.courses[0];
    EXPECT_EQ(ai.fee, QStringLiteral("32000"));
    EXPECT_EQ(ai.summary, QStringLiteral("One. | Two."));
    EXPECT_EQ(ai.documentsRequired, QStringList());
    EXPECT_EQ(ai.tags, QStringList({ "AI", "ML" }));
    const Course& cs = import.courses[1];
    // 1.5e4 is a floating value and comes out as 15000.0, while the integer 32000 has no decimal
    // part.
    EXPECT_EQ(cs.fee, QStringLiteral("15000.0"));
    EXPECT_EQ(cs.englishRequirements, QStringLiteral("6.5"));
    // ielts feeds englishRequirements, and courseUrl is taken ahead of url for sourceUrl.
    EXPECT_EQ(cs.sourceUrl, QStringLiteral("https://a"));

    EXPECT_EQ(
        importCoursesFromJson(R"([{"name":"A","level":"B","duration":"C","fee":"1","summary":"E"}])").courses.size(),
        1u);
    // An empty courses array is a valid file with no courses and no messages. This differs from
    // CSV, where a file without a course row throws a layout error.
    const CourseImport empty = importCoursesFromJson(R"({"courses": []})");
    EXPECT_TRUE(empty.courses.empty());
    EXPECT_TRUE(empty.messages.isEmpty());
}

TEST(CourseImportJson, WholeFileFailures)
{
    const QString layout = QStringLiteral("JSON must be a course array or an object with a courses array.");
    // A single object without courses, a courses value that is not an array, and scalars at top
    // level all give the same Layout message.
    for (const char* text : { R"({"name": "one course"})", R"({"courses": {"a": 1}})", "42", "null", R"("x")" }) {
        try {
            importCoursesFromJson(text);
            ADD_FAILURE() << text;
        } catch (const CourseFileError& error) {
            EXPECT_EQ(error.kind(), CourseFileError::Kind::Layout) << text;
            EXPECT_EQ(error.message(), layout);
        }
    }
    // Malformed JSON, a string of bytes the reader rejects, and empty input are expected to throw
    // Unreadable, not Layout.
    for (const QByteArray& bytes : { QByteArray("[{]"), QByteArray("[\"\xC0\xAF\"]"), QByteArray() }) {
        try {
            importCoursesFromJson(bytes);
            ADD_FAILURE() << bytes.toStdString();
        } catch (const CourseFileError& error) {
            EXPECT_EQ(error.kind(), CourseFileError::Kind::Unreadable);
        }
    }
}

// Rows refused by no rule but the five required fields: each gives one stored course.
struct AcceptedRowCase {
    const char* name;
    const char* json;
    const char* courseName;
    const char* fee;
    const char* campus;
    const char* intake;
};

// A fee needs no digit and a name needs no letter. In the last case the names differ only in case
// yet give one course, which takes the later spelling MSC AI.
const AcceptedRowCase kAcceptedRows[] = {
    { "FeeWithoutADigit",
        R"([{"name": "MA Design", "level": "PG", "duration": "1 year", "fee": "Varies by pathway", "summary": "S"}])",
        "MA Design", "Varies by pathway", "", "" },
    { "NameOfPunctuationOnly",
        R"([{"name": "!!!", "level": "PG", "duration": "1 year", "fee": "GBP 1", "summary": "S"}])", "!!!", "GBP 1",
        "", "" },
    // Merged by course id: the later row's values win, a field it does not carry keeps
    // the earlier row's.
    { "LaterRowForTheSameCourse",
        R"([{"name": "MSc AI", "level": "PG", "duration": "1 year", "fee": "GBP 1", "summary": "First",
             "campus": "North", "intake": "September"},
            {"name": "MSC AI", "level": "PG", "duration": "2 years", "fee": "GBP 2", "summary": "Second",
             "intake": "January"}])",
        "MSC AI", "GBP 2", "North", "January" },
};

class AcceptedRow : public ::testing::TestWithParam<AcceptedRowCase> { };

TEST_P(AcceptedRow, GivesOneCourse)
{
    const AcceptedRowCase& c = GetParam();
    const CourseImport import = importCoursesFromJson(c.json);
    // On failure the joined messages are printed, so a refused row shows its reason.
    EXPECT_TRUE(import.messages.isEmpty()) << import.messages.join(u'\n').toStdString();
    ASSERT_EQ(import.courses.size(), 1u);
    ASSERT_EQ(import.carriedFields.size(), 1u);
    const Course& course = import.courses.front();
    EXPECT_EQ(course.name, QString::fromUtf8(c.courseName));
    EXPECT_EQ(course.fee, QString::fromUtf8(c.fee));
    EXPECT_EQ(course.campus, QString::fromUtf8(c.campus));
    EXPECT_EQ(course.intake, QString::fromUtf8(c.intake));
    // With one stored course, carriedFields has one entry. It contains campus exactly when a
    // campus value is expected; in the merge case campus comes only from the first row.
    EXPECT_EQ(import.carriedFields.front().contains(QStringLiteral("campus")), *c.campus != '\0');
}

// The naming lambda labels each instance with its name field, so a failure points at the exact
// case.
INSTANTIATE_TEST_SUITE_P(CourseImport, AcceptedRow, ::testing::ValuesIn(kAcceptedRows),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
} // namespace velmora
