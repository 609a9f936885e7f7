#include "platform/database/value_encoding.h"
#include "tests/platform/database/database_fixture.h"

#include <limits>

namespace velmora::test {
namespace {

ValueMap everyType()
{
    return ValueMap{
        {"zeta", "first key stays first"},
        {"null", nullptr},
        {"yes", true},
        {"no", false},
        {"int", qint64(9007199254740993)}, // not representable as a double
        {"negative", -42},
        {"intOne", 1},
        {"doubleOne", 1.0},
        {"fraction", -0.125},
        {"text", QString::fromUtf8("na\xc3\xafve \xf0\x9f\x8e\x93 \"quoted\"")},
        {"empty", ""},
        {"micros", Timestamp{1700000000123456}},
        {"beforeEpoch", Timestamp{-1500001}},
        {"list", Value::list({1, 1.0, "1", nullptr, Value::list({}), Value::map({{"b", 2}, {"a", 1}})})},
        {"nested", Value::map({{"z", Value::map({{"y", Value::map({{"x", 3}, {"a", 2.5}})}, {"b", Timestamp{7}}})},
                               {"a", Value::map({})}})},
        {"alpha", "last key stays last"},
    };
}

TEST(ValueEncoding, KeepsEveryTypeAndKeyOrder)
{
    const ValueMap data = everyType();
    const QByteArray stored = documents::encodeDocument(data);
    const ValueMap back = documents::decodeDocument(stored.constData(), stored.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(back.keys(), data.keys());
    EXPECT_TRUE(back.value("intOne").isInt());
    EXPECT_TRUE(back.value("doubleOne").isDouble());
    EXPECT_EQ(back.value("nested")["z"]["y"].toMap().keys(), (QStringList{"x", "a"}));
}

// Sorting compares integers and timestamps by value without making their order keys:
// every pair must still come out as their keys order them, at the edges of the ranges
// and across types.
TEST(ValueEncoding, ValuesCompareInTheOrderOfTheirKeys)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    const qint64 least = std::numeric_limits<qint64>::min();
    const std::vector<Value> values = {nullptr, false, true, least, least + 1, qint64(-9007199254740993), -1, 0, 1,
        qint64(9007199254740992), qint64(9007199254740993), most - 1, most, -0.5, 0.0, 1.0, 9007199254740992.0, 1e300,
        Timestamp{least}, Timestamp{-1}, Timestamp{0}, Timestamp{1700000000123456}, Timestamp{most}, "", "a",
        Value::list({}), Value::map({})};
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const Value& a : values)
        for (const Value& b : values)
            EXPECT_EQ(sign(documents::compareInOrder(a, b)),
                sign(documents::compareKeys(documents::orderKey(a), documents::orderKey(b))))
                << a.debugString().toStdString() << " against " << b.debugString().toStdString();
}

TEST(ValueEncoding, RefusesDamagedBytes)
{
    const QByteArray stored = documents::encodeDocument(everyType());
    for (qsizetype cut : {qsizetype(0), qsizetype(1), stored.size() / 2, stored.size() - 1}) {
        try {
            documents::decodeDocument(stored.constData(), cut);
            ADD_FAILURE() << "a document cut at " << cut << " was read";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), "data-loss");
        }
    }
    QByteArray trailing = stored + "x";
    EXPECT_THROW(documents::decodeDocument(trailing.constData(), trailing.size()), ServiceError);
}


QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

struct DamagedInput {
    const char* name;
    QByteArray bytes;
};

const std::vector<DamagedInput> kDamagedInputs = {
    // An integer (tag 3) whose tenth varint byte carries more than the 64th bit.
    {"TenthVarintByteWithHighBits",
     bytes({1, 8, 1, 1, 'a', 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02})},
    {"VarintLongerThanTenBytes",
     bytes({1, 8, 1, 1, 'a', 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x81, 0x00})},
    {"RepeatedTopLevelKey", bytes({1, 8, 2, 1, 'a', 0, 1, 'a', 2})},
    {"RepeatedNestedKey", bytes({1, 8, 1, 1, 'm', 8, 2, 1, 'k', 1, 1, 'k', 2})},
    {"InvalidUtf8InAKey", bytes({1, 8, 1, 1, 0xff, 0})},
    {"InvalidUtf8InText", bytes({1, 8, 1, 1, 'a', 5, 2, 0xc3, 0x28})},
    {"OverlongUtf8InText", bytes({1, 8, 1, 1, 'a', 5, 2, 0xc0, 0xaf})},
    {"EncodedSurrogateInText", bytes({1, 8, 1, 1, 'a', 5, 3, 0xed, 0xa0, 0x80})},
    {"UnknownTag", bytes({1, 8, 1, 1, 'a', 9})},
    {"UnknownFormatVersion", bytes({2, 8, 0})},
    {"TruncatedDouble", bytes({1, 8, 1, 1, 'a', 4, 0, 0, 0})},
};

class DamagedInputs : public ::testing::TestWithParam<DamagedInput> {};

TEST_P(DamagedInputs, ReadAsDataLoss)
{
    const QByteArray& input = GetParam().bytes;
    try {
        const ValueMap read = documents::decodeDocument(input.constData(), input.size());
        ADD_FAILURE() << "read as " << read;
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "data-loss");
    }
}

INSTANTIATE_TEST_SUITE_P(ValueEncoding, DamagedInputs, ::testing::ValuesIn(kDamagedInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// What a reader of a few fields gets of each field, first, last or between, and of the
// document without it: the same values as a whole decode, the others' bytes as stored.
TEST(ValueEncoding, ReadsOrDropsOneFieldAndStepsOverTheRest)
{
    const ValueMap data = everyType();
    const QByteArray stored = documents::encodeDocument(data);
    for (const QString& key : data.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(documents::decodeFields(stored.constData(), stored.size(), { "absent", key }),
            ValueMap({ { key, data.value(key) } }));
        const std::vector<QByteArrayView> found
            = documents::fieldValues(stored.constData(), stored.size(), { key, "absent" });
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0], QByteArrayView(documents::encodeValue(data.value(key))));
        EXPECT_EQ(documents::decodeValue(found[0]), data.value(key));
        EXPECT_TRUE(found[1].isNull());

        ValueMap rest = data;
        rest.remove(key);
        const QByteArray without = documents::withoutField(stored, key);
        EXPECT_EQ(without, documents::encodeDocument(rest));
    }
    // A document without the field is its own bytes, not a copy of them.
    EXPECT_EQ(documents::withoutField(stored, "absent").constData(), stored.constData());
}

// Stepping over a field checks its lengths and nesting, not its text: a damaged text
// reads as damage where it is read, and the structure's damage wherever it lies.
TEST(ValueEncoding, ReadingSomeFieldsFindsDamageInWhatItReads)
{
    // "a" holds a text that is not UTF-8; "b" the integer 1.
    const QByteArray badText = bytes({ 1, 8, 2, 1, 'a', 5, 2, 0xc3, 0x28, 1, 'b', 3, 2 });
    EXPECT_EQ(documents::decodeFields(badText.constData(), badText.size(), { "b" }), ValueMap({ { "b", 1 } }));
    EXPECT_THROW(documents::decodeFields(badText.constData(), badText.size(), { "a" }), ServiceError);
    const QByteArray stored = documents::encodeDocument(everyType());
    for (const qsizetype cut : { qsizetype(1), stored.size() / 2, stored.size() - 1 }) {
        const QByteArray cutShort = stored.left(cut);
        EXPECT_THROW(documents::fieldValues(cutShort.constData(), cutShort.size(), { "zeta" }), ServiceError) << cut;
        EXPECT_THROW(documents::withoutField(cutShort, "zeta"), ServiceError) << cut;
    }
    EXPECT_THROW(documents::withoutField(bytes({ 1, 8, 2, 1, 'a', 0, 1, 'a', 2 }), "a"), ServiceError);
}

// The stored form of texts, byte for byte: files written before stay readable and
// read the same, whichever way a text is written out (plain ASCII or not).
TEST(ValueEncoding, WritesTextsInTheirStoredForm)
{
    const QByteArray longText(200, 'x');
    const struct {
        const char* name;
        ValueMap data;
        QByteArray stored;
    } cases[] = {
        {"ascii", {{"a", "hi"}}, bytes({1, 8, 1, 1, 'a', 5, 2, 'h', 'i'})},
        {"empty", {{"a", ""}}, bytes({1, 8, 1, 1, 'a', 5, 0})},
        {"non-ASCII last", {{"a", QString::fromUtf8("caf\xc3\xa9")}},
         bytes({1, 8, 1, 1, 'a', 5, 5, 'c', 'a', 'f', 0xc3, 0xa9})},
        {"non-ASCII key", {{QString::fromUtf8("\xc3\xbc"), "x"}}, bytes({1, 8, 1, 2, 0xc3, 0xbc, 5, 1, 'x'})},
        {"surrogate pair", {{"a", QString::fromUtf8("\xf0\x9f\x8e\x93")}},
         bytes({1, 8, 1, 1, 'a', 5, 4, 0xf0, 0x9f, 0x8e, 0x93})},
        // A length of two varint bytes, in a list inside a map.
        {"long, nested", {{"m", Value::map({{"l", Value::list({QString::fromLatin1(longText)})}})}},
         bytes({1, 8, 1, 1, 'm', 8, 1, 1, 'l', 7, 1, 5, 0xc8, 0x01}) + longText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(documents::encodeDocument(c.data).toHex(' ').toStdString(), c.stored.toHex(' ').toStdString())
            << c.name;
        EXPECT_EQ(documents::decodeDocument(c.stored.constData(), c.stored.size()), c.data) << c.name;
    }
}

TEST(ValueEncoding, ManyKeysOfOneMapAreReadAndARepeatAmongThemIsNot)
{
    ValueMap wide;
    for (int i = 0; i < 100; ++i)
        wide.insert(QStringLiteral("key %1").arg(i), i);
    QByteArray stored = documents::encodeDocument(wide);
    EXPECT_EQ(documents::decodeDocument(stored.constData(), stored.size()), wide);
    // "key 99" becomes a second "key 98".
    stored[stored.lastIndexOf("key 99") + 5] = '8';
    EXPECT_THROW(documents::decodeDocument(stored.constData(), stored.size()), ServiceError);
    // Wide maps inside a wide map may hold the keys of the map around them, and of each
    // other; a repeat inside one of them is still damage.
    ValueMap nested;
    for (int i = 0; i < 40; ++i)
        nested.insert(QStringLiteral("key %1").arg(i), i % 3 ? Value(i) : Value(wide));
    stored = documents::encodeDocument(nested);
    EXPECT_EQ(documents::decodeDocument(stored.constData(), stored.size()), nested);
    stored[stored.indexOf("key 99") + 5] = '8';
    EXPECT_THROW(documents::decodeDocument(stored.constData(), stored.size()), ServiceError);
    // The largest integers still read.
    const ValueMap extremes{{"min", std::numeric_limits<qint64>::min()}, {"max", std::numeric_limits<qint64>::max()}};
    stored = documents::encodeDocument(extremes);
    EXPECT_EQ(documents::decodeDocument(stored.constData(), stored.size()), extremes);
}

ValueMap decoded(const QByteArray& stored)
{
    return documents::decodeDocument(stored.constData(), stored.size());
}

// Documents of one collection read one after another share their repeated keys and
// short texts; what one of them holds is still its own.
TEST(ValueEncoding, ReadsSharingTextsStayTheirOwn)
{
    const ValueMap entry{{"id", "n-1"}, {"title", "Application update"}, {"kind", "Application"}};
    const QByteArray stored = documents::encodeDocument(
        {{"stage", "Counselling"}, {"notifications", Value::list({Value(entry), Value(entry)})},
         {"ids", Value::list({"leeds", "york"})}});
    // Whatever was read before, a run of documents like these settles into sharing.
    for (int settling = 0; settling < 64; ++settling)
        decoded(stored);
    ValueMap first = decoded(stored);
    const ValueMap second = decoded(stored);
    const ValueMap& secondEntry = second.value("notifications").toList().at(1).toMap();
    EXPECT_TRUE(first.value("stage").toText().isSharedWith(second.value("stage").toText()));
    EXPECT_TRUE(first.value("notifications").toList().at(0)["title"].toText().isSharedWith(
        secondEntry.value("title").toText()));

    // Edits of one document, in place and by replacement, leave the others and the
    // next read as stored.
    first.begin()->first.append(QStringLiteral(" (edited)"));
    first.insert("stage", "Visa");
    ValueMap& firstEntry = first.find("notifications")->toList().at(1).toMap();
    firstEntry.begin()->first[0] = u'X';
    firstEntry.insert("title", "Changed");
    first.find("ids")->toList().at(0) = Value("oxford");
    for (const ValueMap& read : {second, decoded(stored)}) {
        EXPECT_EQ(read, decoded(stored));
        EXPECT_EQ(read.keys(), (QStringList{"stage", "notifications", "ids"}));
        EXPECT_EQ(read.value("stage"), Value("Counselling"));
        EXPECT_EQ(read.value("notifications").toList().at(1), Value(entry));
        EXPECT_EQ(read.value("ids"), Value::list({"leeds", "york"}));
    }
}

// Documents that differ everywhere, read in turn: wider maps and longer lists than the
// reader keeps recent texts for, texts and keys past the shared length, non-ASCII
// beside ASCII of the same length, and nesting past the depths that share.
TEST(ValueEncoding, DifferentDocumentsInTurnReadAsWritten)
{
    const auto document = [](int n) {
        ValueMap wide;
        ValueList texts;
        for (int i = 0; i < 300; ++i) {
            wide.insert(QStringLiteral("k%1-%2").arg(i).arg(n % 2), QStringLiteral("v%1").arg(i * (n + 1)));
            texts.emplace_back(i % 7 == n % 7 ? QStringLiteral("same") : QStringLiteral("t%1-%2").arg(i).arg(n));
        }
        Value deep = QStringLiteral("bottom %1").arg(n);
        for (int depth = 0; depth < 10; ++depth)
            deep = Value::map({{QStringLiteral("level%1").arg(depth + n % 2), Value::list({deep, "x"})}});
        return ValueMap{
            {n % 2 ? QString::fromUtf8("caf\xc3\xa9") : QStringLiteral("cafe!"),
             n % 3 ? QString::fromUtf8("\xc3\xa9t\xc3\xa9") : QStringLiteral("abcde")},
            {"long", QString(60 + n, QChar(u'a' + n))},
            {QString(70, QChar(u'k')) + QString::number(n), n},
            {"wide", Value(wide)},
            {"texts", Value(std::move(texts))},
            {"deep", deep},
            {"empty", n % 2 ? QString() : QStringLiteral("-")},
        };
    };
    std::vector<QByteArray> stored;
    for (int n = 0; n < 6; ++n)
        stored.push_back(documents::encodeDocument(document(n)));
    for (int n : {0, 1, 2, 3, 4, 5, 3, 0, 5, 1, 1})
        EXPECT_EQ(decoded(stored[size_t(n)]), document(n)) << "document " << n;
}

// A text or key read before must not let damaged bytes at its place pass as it: the
// stored bytes of a non-ASCII text or key are its UTF-8, never its UTF-16 units.
TEST(ValueEncoding, DamageAtTheRecentTextsPlaceIsStillDamage)
{
    const struct {
        const char* name;
        ValueMap before;
        QByteArray damaged;
    } cases[] = {
        {"text", {{"a", QString::fromUtf8("\xc3\xa9")}}, bytes({1, 8, 1, 1, 'a', 5, 1, 0xe9})},
        {"key", {{QString::fromUtf8("\xc3\xa9"), 1}}, bytes({1, 8, 1, 1, 0xe9, 3, 2})},
        {"list text", {{"a", Value::list({QString::fromUtf8("\xc3\xa9")})}},
         bytes({1, 8, 1, 1, 'a', 7, 1, 5, 1, 0xe9})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(documents::encodeDocument(c.before)), c.before) << c.name;
        try {
            const ValueMap read = decoded(c.damaged);
            ADD_FAILURE() << c.name << " read as " << read;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), "data-loss") << c.name;
        }
    }
}

using ValueRoundTrip = OnBothDatabasesTest;
VELMORA_ON_BOTH_DATABASES(ValueRoundTrip);

TEST_P(ValueRoundTrip, EveryTypeSurvivesTheDatabaseAndAnotherClient)
{
    const ValueMap data = everyType();
    await(db.doc("leads/a").set(data));
    DocumentSnapshot read = await(db.doc("leads/a").get());
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.data, data);
    EXPECT_EQ(read.data.keys(), data.keys());

    // Another connection to the file, or another channel to the server.
    const std::unique_ptr<DocumentDatabase> reopened = another();
    read = await(reopened->doc("leads/a").get());
    EXPECT_EQ(read.data, data);
    EXPECT_EQ(read["micros"].toTimestamp().micros, 1700000000123456);
    EXPECT_EQ(read["int"].toInt(), qint64(9007199254740993));
}

} // namespace
} // namespace velmora::test
