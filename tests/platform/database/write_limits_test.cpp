// What a write accepts, a read accepts; damaged stored documents can still be replaced;
// two connections on one file keep the field index in step.
#include "platform/database/value_encoding.h"
#include "tests/platform/database/database_fixture.h"

#include <sqlite3.h>

#include <limits>

namespace velmora::test {
namespace {

// A map nested so that its innermost value sits at `depth`.
Value nestedTo(int depth)
{
    Value value = 1;
    for (int level = 1; level < depth; ++level)
        value = Value::map({ { "n", value } });
    return value;
}

const QString kLoneSurrogate = QStringLiteral("a") + QChar(0xd800);

struct RefusedWrite {
    const char* name;
    QString path;
    ValueMap data;
};

const std::vector<RefusedWrite> kRefusedWrites = {
    { "NestedDeeperThanTheDecoderReads", "records/a", { { "deep", nestedTo(documents::kMaxValueDepth + 1) } } },
    { "ListNestedTooDeep", "records/a", { { "deep", Value::list({ nestedTo(documents::kMaxValueDepth) }) } } },
    { "LoneSurrogateInTheId", "records/" + kLoneSurrogate, { { "a", 1 } } },
    { "LoneSurrogateInACollectionId", "records" + kLoneSurrogate + "/a", { { "a", 1 } } },
    { "LoneSurrogateInATopLevelKey", "records/a", { { kLoneSurrogate, 1 } } },
    { "LoneSurrogateInANestedKey", "records/a", { { "map", Value::map({ { kLoneSurrogate, 1 } }) } } },
    { "TimestampBeforeYearOne", "records/a", { { "at", Timestamp { Timestamp::kEarliestMicros - 1 } } } },
    { "TimestampAfterYear9999", "records/a", { { "at", Timestamp { Timestamp::kLatestMicros + 1 } } } },
    { "LowestTimestamp", "records/a", { { "at", Timestamp { std::numeric_limits<qint64>::min() } } } },
    { "HighestTimestampInAList", "records/a",
        { { "at", Value::list({ Timestamp { std::numeric_limits<qint64>::max() } }) } } },
};

class RefusedWrites : public DatabaseTest, public ::testing::WithParamInterface<RefusedWrite> { };

TEST_P(RefusedWrites, AreRefusedAndWriteNothing)
{
    const RefusedWrite& c = GetParam();
    EXPECT_EQ(failureCode(db.doc(c.path).set(c.data)), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc(c.path).merge(c.data)), "invalid-argument");
    EXPECT_TRUE(await(db.collection("records").get()).docs.empty());
}

INSTANTIATE_TEST_SUITE_P(WriteLimits, RefusedWrites, ::testing::ValuesIn(kRefusedWrites),
    [](const auto& info) { return std::string(info.param.name); });

using WriteLimits = DatabaseTest;

TEST_F(WriteLimits, TheLimitsThemselvesAreWrittenAndReadBack)
{
    const ValueMap data { { "deep", nestedTo(documents::kMaxValueDepth) },
        { "first", Timestamp { Timestamp::kEarliestMicros } }, { "last", Timestamp { Timestamp::kLatestMicros } },
        { QString::fromUtf8("\xf0\x9f\x8e\x93"), "a whole surrogate pair" } };
    await(db.doc(QString::fromUtf8("records/\xf0\x9f\x8e\x93")).set(data));
    EXPECT_EQ(await(db.doc(QString::fromUtf8("records/\xf0\x9f\x8e\x93")).get()).data, data);
    EXPECT_EQ(Timestamp { Timestamp::kEarliestMicros }.millis(), Timestamp::kEarliestMicros / 1000);
    EXPECT_EQ(Timestamp { -1 }.millis(), -1);
    // Floored, without overflowing at the extreme.
    EXPECT_EQ(Timestamp { std::numeric_limits<qint64>::min() }.millis(), std::numeric_limits<qint64>::min() / 1000 - 1);
}

// Puts bytes straight into the stored row, as damage on disk would.
void damageStoredDocument(const QString& file, const char* parent, const char* id, const QByteArray& bytes)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "UPDATE documents SET data = ?3 WHERE parent = ?1 AND id = ?2", -1, &s, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(s, 1, parent, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 3, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(raw), 1);
    sqlite3_finalize(s);
    sqlite3_close(raw);
}

TEST_F(WriteLimits, ADamagedDocumentInAnIndexedCollectionCanBeReplacedAndDeleted)
{
    await(db.doc("records/a").set({ { "stage", "applied" } }));
    await(db.doc("records/b").set({ { "stage", "applied" } }));
    const Query applied = db.collection("records").where("stage", "applied");
    ASSERT_EQ(idsOf(await(applied.get())), (QStringList { "a", "b" }));

    damageStoredDocument(db.filePath(), "records", "a", QByteArray("\x01\x08\x05", 3));
    EXPECT_EQ(failureCode(db.doc("records/a").get()), "data-loss");
    // A merge needs what it merges into.
    EXPECT_EQ(failureCode(db.doc("records/a").merge({ { "stage", "offer" } })), "data-loss");

    await(db.doc("records/a").set({ { "stage", "offer" } }));
    EXPECT_EQ(await(db.doc("records/a").get()).data, (ValueMap { { "stage", "offer" } }));
    EXPECT_EQ(idsOf(await(applied.get())), (QStringList { "b" }));
    EXPECT_EQ(idsOf(await(db.collection("records").where("stage", "offer").get())), (QStringList { "a" }));

    damageStoredDocument(db.filePath(), "records", "a", QByteArray("\x07", 1));
    await(db.doc("records/a").remove());
    EXPECT_FALSE(await(db.doc("records/a").get()).exists);
    EXPECT_TRUE(await(db.collection("records").where("stage", "offer").get()).docs.empty());
    EXPECT_EQ(idsOf(await(db.collection("records").get())), (QStringList { "b" }));
}

TEST_F(WriteLimits, TwoConnectionsKeepTheIndexInStep)
{
    EmbeddedDocumentDatabase other(dir.path());
    await(other.open());
    // The other connection learns that "records" has no indexed field yet...
    await(other.doc("records/a").set({ { "stage", "applied" } }));
    // ...this one indexes "stage"...
    const Query applied = db.collection("records").where("stage", "applied");
    ASSERT_EQ(idsOf(await(applied.get())), (QStringList { "a" }));
    // ...and the other's next writes keep that index up to date.
    await(other.doc("records/b").set({ { "stage", "applied" } }));
    await(other.doc("records/a").set({ { "stage", "offer" } }));
    EXPECT_EQ(idsOf(await(applied.get())), (QStringList { "b" }));
    EXPECT_EQ(idsOf(await(other.collection("records").where("stage", "applied").get())), (QStringList { "b" }));

    // Both connections indexing the same new field meet no conflict.
    await(other.doc("records/c").set({ { "stage", "applied" }, { "score", 2 } }));
    ASSERT_EQ(idsOf(await(db.collection("records").orderBy("score").get())), (QStringList { "c" }));
    EXPECT_EQ(idsOf(await(other.collection("records").orderBy("score").get())), (QStringList { "c" }));
}

TEST_F(WriteLimits, NumbersPastTwoToTheFiftyThreeOrderByTheirExactValue)
{
    const qint64 p53 = qint64(1) << 53;
    // p53 + 3 rounds to the double p53 + 4, and INT64_MAX to 2^63.
    await(db.doc("n/int3").set({ { "v", p53 + 3 } }));
    await(db.doc("n/double4").set({ { "v", double(p53 + 4) } }));
    await(db.doc("n/int5").set({ { "v", p53 + 5 } }));
    await(db.doc("n/int4").set({ { "v", p53 + 4 } }));
    await(db.doc("n/negInt3").set({ { "v", -(p53 + 3) } }));
    await(db.doc("n/negDouble4").set({ { "v", -double(p53 + 4) } }));
    await(db.doc("n/max").set({ { "v", std::numeric_limits<qint64>::max() } }));
    await(db.doc("n/two63").set({ { "v", 9223372036854775808.0 } }));
    await(db.doc("n/three").set({ { "v", 3 } }));
    await(db.doc("n/threeDouble").set({ { "v", 3.0 } }));
    await(db.doc("n/threeAndAHalf").set({ { "v", 3.5 } }));
    EXPECT_EQ(idsOf(await(db.collection("n").orderBy("v").get())),
        (QStringList { "negDouble4", "negInt3", "three", "threeDouble", "threeAndAHalf", "int3", "int4", "double4",
            "int5", "max", "two63" }));
    // Equality still tells the types apart.
    EXPECT_EQ(idsOf(await(db.collection("n").where("v", p53 + 4).get())), (QStringList { "int4" }));
    EXPECT_EQ(idsOf(await(db.collection("n").where("v", double(p53 + 4)).get())), (QStringList { "double4" }));
    EXPECT_EQ(idsOf(await(db.collection("n").where("v", 3.0).get())), (QStringList { "threeDouble" }));
}

} // namespace
} // namespace velmora::test
