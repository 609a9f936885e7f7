/*
 * Tests the typed getters that read one key from a ValueMap, along with the ordered set and map
 * and the number-to-text helper. Each getter case carries a good value, a wrong-typed value and a
 * lambda that turns the result into text, so one loop can check four things: an absent key and a
 * null both give the fallback, a good value reads, and a wrong type throws RecordReadError naming
 * the key and the expected type. A separate test fixes the clock to show that readDate turns an
 * absent or null date into the current time and keeps stored dates in UTC.
 */
#include "app/records/number_text.h"
#include "app/records/ordered.h"
#include "app/records/record_reading.h"
#include "platform/core/clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::records {
namespace {

// Each getter: absent and null give the fallback, the right type reads, a wrong type
// fails naming the key and the expected type.
struct GetterCase {
    const char* name;
    Value good;
    Value wrong;
    // The expected type only has to appear somewhere in the error message; it is not compared with
    // the whole message.
    const char* expectedType;
    std::function<QString(const ValueMap&)> read; // the value read, as text
    QString goodText;
    QString fallbackText;
};

std::vector<GetterCase> getterCases()
{
    // The milliseconds are set so that the good text also checks that no precision is lost when
    // the date is read.
    const QDateTime at(QDate(2025, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc());
    // Fallbacks differ from the good values ("fb" against "x", -1 against 7, 0.5 against 7), so a
    // fallback returned by mistake shows up. The double 7.0 is refused as an integer, and
    // readNumber turns the integer 7 into a double, which prints as "7.0".
    return {
        {"text", "x", 1, "text", [](const ValueMap& m) { return readText(m, "k", "fb"); }, "x", "fb"},
        {"bool", true, "true", "bool", [](const ValueMap& m) { return QString::number(readBool(m, "k", false)); }, "1",
         "0"},
        {"int", 7, 7.0, "integer", [](const ValueMap& m) { return QString::number(readInt(m, "k", -1)); }, "7", "-1"},
        {"number", 7, "7", "number", [](const ValueMap& m) { return numberText(readNumber(m, "k", 0.5)); }, "7.0",
         "0.5"},
        {"optional date", Value(at), "2025", "timestamp",
         [](const ValueMap& m) {
             const auto d = readOptionalDate(m, "k");
             // An absent date gives no value here, unlike readDate, which gives the current time.
             return d ? QString::number(d->toMSecsSinceEpoch()) : QStringLiteral("none");
         },
         QString::number(at.toMSecsSinceEpoch()), "none"},
        {"text list", Value::list({"a", "b"}), Value::list({"a", 1}), "list of texts",
         [](const ValueMap& m) { return readTextList(m, "k").join(u','); }, "a,b", ""},
        {"map", Value::map({{"a", 1}}), Value::list({}), "map",
         [](const ValueMap& m) { return readMap(m, "k").keys().join(u','); }, "a", ""},
        {"map list", Value::list({Value::map({{"a", 1}})}), Value::list({Value::map({}), "x"}), "list of maps",
         [](const ValueMap& m) { return QString::number(readMapList(m, "k").size()); }, "1", "0"},
    };
}

TEST(TypedGetters, AbsentNullGoodAndWrong)
{
    for (const GetterCase& c : getterCases()) {
        EXPECT_EQ(c.read({}), c.fallbackText) << c.name;
        // Null is handled exactly like an absent key.
        EXPECT_EQ(c.read({{"k", nullptr}}), c.fallbackText) << c.name;
        EXPECT_EQ(c.read({{"k", c.good}}), c.goodText) << c.name;
        try {
            // Getting past this call means the wrong value was accepted.
            c.read({{"k", c.wrong}});
            ADD_FAILURE() << c.name << " accepted " << c.wrong;
        } catch (const RecordReadError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("k")) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.expectedType), std::string::npos) << c.name << ": " << e.what();
            // The key also appears in the message, in double quotes.
            EXPECT_NE(std::string(e.what()).find("\"k\""), std::string::npos) << e.what();
        }
    }
}

TEST(TypedGetters, AbsentDateReadsAsTheTimeOfReading)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc());
    FixedClock clock(now);
    // ScopedClock installs the fixed clock for this scope, so the "now" used by readDate is
    // exactly this instant.
    ScopedClock scoped(clock);
    EXPECT_EQ(readDate({}, "k"), now);
    EXPECT_EQ(readDate({{"k", nullptr}}, "k"), now);
    // Stored dates come back as the same instant in UTC; only the formatting helpers
    // read them in local time.
    const QDateTime stored(QDate(2024, 5, 6), QTime(7, 8, 9, 10), QTimeZone::utc());
    const QDateTime read = readDate({{"k", Value(stored)}}, "k");
    EXPECT_EQ(read, stored);
    EXPECT_EQ(read.timeSpec(), Qt::UTC);
}

TEST(OrderedContainers, KeepFirstInsertionOrder)
{
    OrderedSet<QString> set{"b", "a"};
    // Inserting an element that is already there returns false and leaves it in its first place.
    EXPECT_FALSE(set.insert("b"));
    EXPECT_TRUE(set.insert("c"));
    EXPECT_EQ(set.values(), (std::vector<QString>{"b", "a", "c"}));
    EXPECT_TRUE(set.remove("a"));
    EXPECT_FALSE(set.remove("a"));
    EXPECT_EQ(set.size(), 2);

    OrderedMap<QString, bool> map{{"x", false}, {"y", false}};
    map.insert("x", true); // keeps its place
    map.insert("z", true);
    EXPECT_EQ(map.keys(), (std::vector<QString>{"x", "y", "z"}));
    EXPECT_TRUE(map.value("x"));
    // A missing key gives a default-constructed value, which is false for bool.
    EXPECT_FALSE(map.value("missing"));
    map.remove("y");
    EXPECT_EQ(map.keys(), (std::vector<QString>{"x", "z"}));
}

TEST(NumberText, IntegersAndDoublesDiffer)
{
    EXPECT_EQ(numberText(qint64(5)), QStringLiteral("5"));
    EXPECT_EQ(numberText(5.0), QStringLiteral("5.0"));
    EXPECT_EQ(numberText(Value(5)), QStringLiteral("5"));
    EXPECT_EQ(numberText(Value(5.0)), QStringLiteral("5.0"));
    EXPECT_EQ(numberText(0.1), QStringLiteral("0.1"));
    // A large double switches to exponent form instead of writing out every digit.
    EXPECT_EQ(numberText(1e21), QStringLiteral("1e+21"));
    // A value that is not a number gives an empty text rather than an error.
    EXPECT_EQ(numberText(Value("5")), QString());
}

} // namespace
} // namespace velmora::records
