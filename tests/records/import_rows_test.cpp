/*
 * Checks the helpers that course imports are built on. parseCsvRows splits text into trimmed
 * fields, one row per non-blank line. importKeyName folds header and member names to one spelling.
 * importValue and importListValue try several accepted keys in turn, comparing them after
 * normalisation. readJson keeps members in file order, and that order decides between members that
 * normalise alike. Text lookups pass over empty values, while an empty list stops a list lookup.
 */
#include "app/records/import_rows.h"
#include "app/records/json_reader.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using records::readJson;

// Builds an expected row from UTF-8 literals, so comparisons read like the CSV they come from.
QStringList row(std::initializer_list<const char*> fields)
{
    QStringList out;
    for (const char* field : fields)
        out.append(QString::fromUtf8(field));
    return out;
}

TEST(CsvRows, QuotingAndTrimming)
{
    // Trimming happens after unquoting, so spaces just inside the quotes are dropped as well. An
    // empty field between commas stays as an empty string.
    const auto rows = parseCsvRows(QStringLiteral(R"(MSc Data Science, "GBP 24,000" , " Say ""hello"" ",,"a,b")"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], row({ "MSc Data Science", "GBP 24,000", R"(Say "hello")", "", "a,b" }));

    // Quotes toggle anywhere in a field; a doubled quote outside quotes is an empty pair.
    EXPECT_EQ(parseCsvRows(QStringLiteral(R"(ab"c,d"e,x""y)"))[0], row({ "abc,de", "xy" }));
    // An unclosed quote swallows the rest of its line only.
    const auto unclosed = parseCsvRows(QStringLiteral("a,\"b,c\nd,e"));
    // The line break ends the unclosed field, so the next line is parsed as its own row.
    ASSERT_EQ(unclosed.size(), 2);
    EXPECT_EQ(unclosed[0], row({ "a", "b,c" }));
    EXPECT_EQ(unclosed[1], row({ "d", "e" }));
}

TEST(CsvRows, LineEndingsBlankLinesAndByteOrderMark)
{
    // A lone \r ends a line just as \n and \r\n do, so the whitespace-only line and A,B are
    // separated. Blank and whitespace-only lines give no row.
    const QString text = QString::fromUtf8("\xEF\xBB\xBF"
                                           "Course Name,Level\r\n\r\n  \t \rA,B\n\nC,D\r\n,\n");
    const auto rows = parseCsvRows(text);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], row({ "Course Name", "Level" }));
    EXPECT_EQ(rows[1], row({ "A", "B" }));
    EXPECT_EQ(rows[2], row({ "C", "D" }));
    // A line of separators only is not blank: it is a row of empty fields.
    EXPECT_EQ(rows[3], row({ "", "" }));
    // Empty input, or input with only blank lines, gives an empty list rather than an empty row.
    EXPECT_TRUE(parseCsvRows(QString()).isEmpty());
    EXPECT_TRUE(parseCsvRows(QStringLiteral("\n\r\n \n")).isEmpty());
}

TEST(ImportKeys, Normalisation)
{
    // Case, spaces, hyphens and dots fold into lowercase with single underscores between words,
    // and outer spaces are dropped.
    for (const char* key :
        { "Course Name", "course-name", "COURSE_NAME", " course   name ", "course__name", "Course.Name" })
        EXPECT_EQ(importKeyName(QString::fromUtf8(key)), QStringLiteral("course_name")) << key;
    // CourseURL and courseUrl fold alike but differ from course_url, so no underscore is inserted
    // at a change of case.
    EXPECT_EQ(importKeyName(QStringLiteral("CourseURL")), importKeyName(QStringLiteral("courseUrl")));
    EXPECT_NE(importKeyName(QStringLiteral("courseUrl")), importKeyName(QStringLiteral("course_url")));
    // A byte order mark, as found on a first header cell, is removed from the key.
    EXPECT_EQ(importKeyName(QString::fromUtf8("\xEF\xBB\xBF"
                                              "name")),
        QStringLiteral("name"));
}

TEST(ImportValues, TextFieldsPassOverEmptyValues)
{
    // The capitalised Level folds to the same key as level, which gives the empty level list a
    // fallback.
    const ValueMap json = readJson(R"({
        "name": "", "title": "  MSc AI  ", "fee": 32000, "ratio": 1.0, "online": false,
        "summary": ["First.", " ", "Second."], "level": [], "duration": null, "Level": "Postgraduate"
    })")
                              .toMap();
    // name is empty, so title is used after trimming. Numbers and booleans become text, with the
    // integer 32000 written without decimals and 1.0 kept as 1.0.
    EXPECT_EQ(importValue(json, { "course_name", "name", "course", "title" }), QStringLiteral("MSc AI"));
    EXPECT_EQ(importValue(json, { "fee", "tuition_fee" }), QStringLiteral("32000"));
    EXPECT_EQ(importValue(json, { "ratio" }), QStringLiteral("1.0"));
    EXPECT_EQ(importValue(json, { "online" }), QStringLiteral("false"));
    // A blank list item is dropped before the rest are joined with " | ".
    EXPECT_EQ(importValue(json, { "summary" }), QStringLiteral("First. | Second."));
    // An empty list for a text field is passed over like an empty text.
    EXPECT_EQ(importValue(json, { "level" }), QStringLiteral("Postgraduate"));
    // A null value, like a missing key, gives empty text.
    EXPECT_EQ(importValue(json, { "duration", "missing" }), QString());
}

TEST(ImportValues, ListFieldsStopAtTheFirstList)
{
    const ValueMap json = readJson(R"({
        "documents_required": [], "documents": "Passport|CV",
        "tags": [" Data ", 7, "", null], "required_documents": "x"
    })")
                              .toMap();
    const QStringList documentKeys { "documents_required", "required_documents", "documents" };
    // An empty list ends the search for a list field ...
    EXPECT_EQ(importListValue(json, documentKeys), QStringList());
    // ... while the text search passes over it.
    EXPECT_EQ(importValue(json, documentKeys), QStringLiteral("x"));
    // List items are trimmed and turned into text. The empty string and null are dropped, and 7
    // becomes "7".
    EXPECT_EQ(importListValue(json, { "tags" }), QStringList({ "Data", "7" }));
    EXPECT_EQ(importListValue(json, { "missing" }), QStringList());

    const ValueMap csv { { "Tags", " " }, { "tags", "Technology; AI | Software" } };
    // The whitespace-only value under Tags is passed over, and the next value splits on both ; and
    // |.
    EXPECT_EQ(importListValue(csv, { "tags" }), QStringList({ "Technology", "AI", "Software" }));
    // A text of separators only ends the search with nothing.
    EXPECT_EQ(importListValue(ValueMap { { "tags", ",;|" }, { "TAGS", "a" } }, { "tags" }), QStringList());
}

// A row holds an accepted key when some member's normalised name is in the list and its value is
// not null. An empty text or an empty list still counts.
TEST(ImportValues, HoldsAcceptedKey)
{
    // Rows of different keys in turn, so that no answer leans on the row asked about before.
    const QStringList urlKeys { "sourceUrl", "course_url", "url", "link", "website" };
    struct Case {
        const char* name;
        const char* row;
        bool held;
    };
    const Case cases[] = {
        { "spelled another way", R"({"Course URL": "https://a.test"})", true },
        { "empty value counts", R"({"name": "A", "LINK": ""})", true },
        { "empty list counts", R"({"website": []})", true },
        { "null is passed over", R"({"url": null})", false },
        { "null then a later key", R"({"url": null, " WebSite ": "x"})", true },
        { "near miss", R"({"source": "x", "urls": "y", "course url link": "z"})", false },
        { "no keys", R"({})", false },
        { "only another field", R"({"Course URL": null, "campus": "Leeds"})", false },
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            EXPECT_EQ(holdsAcceptedKey(readJson(c.row).toMap(), urlKeys), c.held) << c.name;
    // An empty key list matches nothing, even in a row that has a url.
    EXPECT_FALSE(holdsAcceptedKey(ValueMap { { "url", "x" } }, {}));
}

TEST(ImportValues, SplitDelimited)
{
    // Values split on |, ; and comma, each piece is trimmed, and empty pieces are dropped.
    EXPECT_EQ(splitDelimitedValues(QStringLiteral(" Passport | Transcripts;;CV , ")),
        QStringList({ "Passport", "Transcripts", "CV" }));
    EXPECT_EQ(splitDelimitedValues(QString()), QStringList());
}

TEST(ImportValues, TextOfNestedValues)
{
    // Nested objects and arrays come back as compact JSON text instead of being flattened.
    const ValueMap json = readJson(R"({"fee": {"amount": 5}, "tags": [[1, "a"]]})").toMap();
    EXPECT_EQ(importValue(json, { "fee" }), QStringLiteral(R"({"amount":5})"));
    EXPECT_EQ(importListValue(json, { "tags" }), QStringList({ R"([1,"a"])" }));
}

TEST(ImportValues, JsonMemberOrderDecidesBetweenEqualKeys)
{
    // Two members that normalise to the same key: the first one in the file wins.
    const ValueMap first = readJson(R"({"Course Name": "B", "course_name": "A"})").toMap();
    // The map keeps members in file order, and that order is what makes the first-in-file rule
    // work.
    EXPECT_EQ(first.keys(), QStringList({ "Course Name", "course_name" }));
    EXPECT_EQ(importValue(first, { "course_name" }), QStringLiteral("B"));
    const ValueMap second = readJson(R"({"course_name": "A", "Course Name": "B"})").toMap();
    EXPECT_EQ(importValue(second, { "course_name" }), QStringLiteral("A"));
}

} // namespace
} // namespace velmora
