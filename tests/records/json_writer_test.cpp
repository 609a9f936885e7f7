/*
 * Tests the record JSON writer and reader against each other and against a stored expected file.
 * exportFixture builds one nested value that mixes integers with doubles and holds a null, empty
 * lists and maps, and texts with quotes, control characters and non-ASCII characters. That same
 * value is compared byte for byte with the fixture and then read back from both the indented and
 * the compact output. Further cases pin the text for scalars and edge texts and for ordered
 * nlohmann JSON, and show how the reader handles key order, duplicate keys, large integers, bad
 * input and nesting depth.
 */
#include "app/records/json_reader.h"
#include "app/records/json_writer.h"

#include "tests/support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace velmora::records {
namespace {

QByteArray fixture(const QString& name)
{
    QFile file(test::sourcePath(QStringLiteral("tests/records/fixtures/") + name));
    // A fixture that cannot be opened is reported, but the function still returns; the unopened
    // file gives empty bytes, so the caller's comparison fails as well.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

Value exportFixture()
{
    // Integers and doubles sit side by side ("seats" 40 against "fee" 1500.0) because the writer
    // keeps the two apart, as the 5 against 5.0 case below shows.
    ValueMap course {
        { "name", "MSc Data Science" },
        { "fee", 1500.0 },
        { "seats", 40 },
        { "ratio", 0.125 },
        { "tags", Value::list({ "Data", "AI" }) },
        { "documentsRequired", ValueList {} },
        { "notes", ValueMap {} },
    };
    ValueMap root {
        { "university",
            QString::fromUtf8("Universit\xC3\xA9 de Montr\xC3\xA9"
                              "al \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC") },
        { "quote", QString::fromUtf8("He said \"hi\" \\ then\n\ttab \x01 / \xF0\x9F\x8E\x93") },
        { "published", true },
        { "closedAt", nullptr },
        { "negative", -42 },
        { "tiny", 1e-7 },
        { "courses", Value::list({ Value(course) }) },
        { "matrix", Value::list({ Value::list({ 1, 2 }), Value(ValueList {}), Value::list({ Value(ValueMap {}) }) }) },
    };
    return Value(root);
}

TEST(JsonWriter, MatchesFixtureByteForByte)
{
    EXPECT_EQ(writeJson(exportFixture()), fixture(QStringLiteral("json_writer.expected.json")));
}

TEST(JsonWriter, RoundTripsThroughTheReader)
{
    const Value value = exportFixture();
    // Both the indented and the compact output must read back to a value equal to the one written.
    EXPECT_EQ(readJson(writeJson(value)), value);
    EXPECT_EQ(readJson(writeCompactJson(value)), value);
}

TEST(JsonWriter, ScalarsAndEdgeTexts)
{
    EXPECT_EQ(writeJson(Value()), QByteArray("null"));
    EXPECT_EQ(writeJson(Value(5)), QByteArray("5"));
    // A double with no fractional part keeps ".0", which is how the reader can tell it from an
    // integer (see "a": 1.0 read as a double below).
    EXPECT_EQ(writeJson(Value(5.0)), QByteArray("5.0"));
    // NaN has no JSON form and is written as null.
    EXPECT_EQ(writeJson(Value(std::numeric_limits<double>::quiet_NaN())), QByteArray("null"));
    EXPECT_EQ(writeJson(Value(ValueList {})), QByteArray("[]"));
    EXPECT_EQ(writeCompactJson(Value::map({ { "a", Value::list({ 1, "x" }) } })), QByteArray(R"({"a":[1,"x"]})"));
    // An unpaired surrogate cannot be written as UTF-8, so it is escaped.
    EXPECT_EQ(writeJson(Value(QString(QChar(0xD800)))), QByteArray(R"("\ud800")"));
    // Only characters below 0x20 need escaping in JSON, so 0x7f is written as it is.
    EXPECT_EQ(writeJson(Value(QStringLiteral("\x7f"))), QByteArray("\"\x7f\""));
    EXPECT_THROW(writeJson(Value::serverTimestamp()), std::invalid_argument);
}

TEST(JsonWriter, WritesOrderedJsonToo)
{
    // Keys keep their parsed order z, a, m rather than being sorted, and each nesting level is
    // indented by two more spaces.
    const auto json = nlohmann::ordered_json::parse(R"({"z": 1, "a": [1.5, {}], "m": "\u00e9"})");
    EXPECT_EQ(
        writeJson(json), QByteArray("{\n  \"z\": 1,\n  \"a\": [\n    1.5,\n    {}\n  ],\n  \"m\": \"\xC3\xA9\"\n}"));
}

TEST(JsonReader, KeepsOrderAndIntegers)
{
    const Value value = readJson(QByteArray("\xEF\xBB\xBF{\"b\": 1, \"a\": 1.0, \"c\": 18446744073709551615, "
                                            "\"b\": 2, \"d\": -9223372036854775808}"));
    ASSERT_TRUE(value.isMap());
    // "b" appears twice: the key keeps its first position while its value becomes the later 2, so
    // the order is b, a, c, d.
    EXPECT_EQ(value.toMap().keys(), QStringList({ "b", "a", "c", "d" }));
    EXPECT_EQ(value["b"], Value(2));
    EXPECT_EQ(value["a"], Value(1.0));
    // 18446744073709551615 is above the largest qint64, so it is read as a double, while the
    // qint64 minimum on "d" stays an integer.
    EXPECT_EQ(value["c"], Value(18446744073709551615.0));
    EXPECT_EQ(value["d"], Value(std::numeric_limits<qint64>::min()));
}

TEST(JsonReader, RefusesBrokenFiles)
{
    EXPECT_THROW(readJson(QByteArray("[1, 2")), JsonReadError);
    EXPECT_THROW(readJson(QByteArray("")), JsonReadError);
    EXPECT_THROW(readJson(QByteArray("[\"\xC3\x28\"]")), JsonReadError);
    EXPECT_THROW(readJson(QByteArray(R"(["\ud800"])")), JsonReadError);
    // An exponent this large cannot be held in a double, and the read fails instead of giving a
    // number.
    EXPECT_THROW(readJson(QByteArray("[7e2727]")), JsonReadError);
    // Nesting of exactly kMaxJsonDepth levels is accepted and one level more is refused, so the
    // limit is inclusive.
    EXPECT_THROW(readJson(QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']')), JsonReadError);
    EXPECT_NO_THROW(readJson(QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']')));
    // Brackets inside texts do not count towards the depth.
    EXPECT_NO_THROW(readJson("[\"" + QByteArray(1000, '[') + "\"]"));
}

} // namespace
} // namespace velmora::records
