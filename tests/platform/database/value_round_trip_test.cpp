#include "platform/database/value_encoding.h"
#include "tests/platform/database/database_fixture.h"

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

using ValueRoundTrip = DatabaseTest;

TEST_F(ValueRoundTrip, EveryTypeSurvivesTheDatabaseAndAReopen)
{
    const ValueMap data = everyType();
    await(db.doc("records/a").set(data));
    DocumentSnapshot read = await(db.doc("records/a").get());
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.data, data);
    EXPECT_EQ(read.data.keys(), data.keys());

    EmbeddedDocumentDatabase reopened(dir.path());
    await(reopened.open());
    read = await(reopened.doc("records/a").get());
    EXPECT_EQ(read.data, data);
    EXPECT_EQ(read["micros"].toTimestamp().micros, 1700000000123456);
    EXPECT_EQ(read["int"].toInt(), qint64(9007199254740993));
}

} // namespace
} // namespace velmora::test
