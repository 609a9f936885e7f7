// What a write accepts, a read accepts; damaged stored documents can still be replaced;
// two connections on one file keep the field index in step.
#include "platform/database/value_encoding.h"
#include "tests/platform/database/database_fixture.h"

#include <algorithm>
#include <limits>

namespace velmora::test {
namespace {

// A map nested so that its innermost value sits at `depth`.
Value nestedTo(int depth)
{
    // Depth counts the innermost value as level one, so the loop wraps depth - 1 times. For
    // example, nestedTo(3) gives {n: {n: 1}}, and a depth of 1 or less returns the bare 1.
    Value value = 1;
    for (int level = 1; level < depth; ++level)
        value = Value::map({ { "n", value } });
    return value;
}

// A high surrogate with no low surrogate after it, so the string is not valid UTF-16. It follows
// an ordinary character, so the bad unit ends otherwise valid text.
const QString kLoneSurrogate = QStringLiteral("a") + QChar(0xd800);

// One row of the refusal table: a name that labels the row, the document path to write to, and the
// fields the write must refuse.
struct RefusedWrite {
    const char* name;
    QString path;
    ValueMap data;
};

// Each row either sits one step past a limit a write must keep, or breaks UTF-16 in a different
// place: document id, collection id, top-level key, nested key, or text at top level, in a list or
// in a map. The list row adds one level on top of kMaxValueDepth, so its innermost value lands at
// kMaxValueDepth + 1, the same depth as the first row. The timestamp rows sit one microsecond
// outside kEarliestMicros..kLatestMicros, or at the qint64 ends.
const std::vector<RefusedWrite> kRefusedWrites = {
    { "NestedDeeperThanTheDecoderReads", "leads/a", { { "deep", nestedTo(documents::kMaxValueDepth + 1) } } },
    { "ListNestedTooDeep", "leads/a", { { "deep", Value::list({ nestedTo(documents::kMaxValueDepth) }) } } },
    { "LoneSurrogateInTheId", "leads/" + kLoneSurrogate, { { "a", 1 } } },
    { "LoneSurrogateInACollectionId", "leads" + kLoneSurrogate + "/a", { { "a", 1 } } },
    { "LoneSurrogateInATopLevelKey", "leads/a", { { kLoneSurrogate, 1 } } },
    { "LoneSurrogateInANestedKey", "leads/a", { { "map", Value::map({ { kLoneSurrogate, 1 } }) } } },
    { "TimestampBeforeYearOne", "leads/a", { { "at", Timestamp { Timestamp::kEarliestMicros - 1 } } } },
    { "TimestampAfterYear9999", "leads/a", { { "at", Timestamp { Timestamp::kLatestMicros + 1 } } } },
    { "LowestTimestamp", "leads/a", { { "at", Timestamp { std::numeric_limits<qint64>::min() } } } },
    { "HighestTimestampInAList", "leads/a",
        { { "at", Value::list({ Timestamp { std::numeric_limits<qint64>::max() } }) } } },
    { "LoneSurrogateInText", "leads/a", { { "text", QStringLiteral("See you ") + QChar(0xd83d) } } },
    { "LoneSurrogateInTextInAList", "leads/a", { { "lines", Value::list({ "hello", kLoneSurrogate }) } } },
    { "LoneSurrogateInNestedText", "leads/a", { { "map", Value::map({ { "text", kLoneSurrogate } }) } } },
};

using RefusedWrites = OnBothDatabases<std::tuple<DatabaseKind, RefusedWrite>>;

// Both set and merge must fail with invalid-argument. The collection staying empty afterwards
// shows that neither left a partial document behind.
TEST_P(RefusedWrites, AreRefusedAndWriteNothing)
{
    const RefusedWrite& c = testCase();
    EXPECT_EQ(failureCode(db.doc(c.path).set(c.data)), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc(c.path).merge(c.data)), "invalid-argument");
    EXPECT_TRUE(await(db.collection("leads").get()).docs.empty());
}

VELMORA_TABLE_ON_BOTH_DATABASES(RefusedWrites, kRefusedWrites);

using WriteLimits = DatabaseTest;
using WriteLimitsContract = OnBothDatabasesTest;
VELMORA_ON_BOTH_DATABASES(WriteLimitsContract);

// Each value sits exactly on a limit that the refused table crosses by one: depth kMaxValueDepth,
// the earliest and latest storable timestamps, and a key and document id made of what the test
// calls a whole surrogate pair. So the valid form of each refused row must round-trip unchanged.
TEST_P(WriteLimitsContract, TheLimitsThemselvesAreWrittenAndReadBack)
{
    const ValueMap data { { "deep", nestedTo(documents::kMaxValueDepth) },
        { "first", Timestamp { Timestamp::kEarliestMicros } }, { "last", Timestamp { Timestamp::kLatestMicros } },
        { QString::fromUtf8("\xf0\x9f\x8e\x93"), "a whole surrogate pair" } };
    await(db.doc(QString::fromUtf8("leads/\xf0\x9f\x8e\x93")).set(data));
    EXPECT_EQ(await(db.doc(QString::fromUtf8("leads/\xf0\x9f\x8e\x93")).get()).data, data);
    EXPECT_EQ(Timestamp { Timestamp::kEarliestMicros }.millis(), Timestamp::kEarliestMicros / 1000);
    // millis() floors rather than truncates: -1 microsecond is -1 millisecond, where C++ integer
    // division would give 0.
    EXPECT_EQ(Timestamp { -1 }.millis(), -1);
    // Floored, without overflowing at the extreme.
    EXPECT_EQ(Timestamp { std::numeric_limits<qint64>::min() }.millis(), std::numeric_limits<qint64>::min() / 1000 - 1);
}

TEST_P(WriteLimitsContract, InstantsBeyondMicrosecondsSinceTheEpochAreRefusedWithoutOverflow)
{
    // Each instant is too far out to fit in qint64 microseconds. The dates lie far past year 9999
    // or before year one, and fromMillis of the qint64 extremes would need a multiply by 1000 that
    // overflows.
    const std::vector<Value> instants { QDateTime(QDate(300000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-300000, 1, 1), QTime(0, 0), Qt::UTC),
        Timestamp::fromMillis(std::numeric_limits<qint64>::max()),
        Timestamp::fromMillis(std::numeric_limits<qint64>::min()) };
    for (const Value& at : instants) {
        // The conversion must report each value as not storable, and the write must refuse it,
        // instead of wrapping round to some other number.
        EXPECT_FALSE(at.toTimestamp().isStorable());
        EXPECT_EQ(failureCode(db.doc("leads/a").set({ { "at", at } })), "invalid-argument");
    }
    EXPECT_FALSE(await(db.doc("leads/a").get()).exists);
    // Inside the range, fromMillis is a plain scale by 1000 with the sign kept.
    EXPECT_EQ(Timestamp::fromMillis(-1).micros, -1000);
}

TEST_P(WriteLimitsContract, QueriesOnFieldsOrTextThatAreNotValidTextAreRefusedAndIndexNothing)
{
    // Document a is written before any refused query runs, so the check at the end can show that
    // its "?" entry survived them.
    await(db.doc("leads/a").set({ { "?", 1 }, { "text", "See you ?" } }));
    const QString lone(QChar(0xd800));
    const CollectionReference records = db.collection("leads");
    // The five queries put a lone surrogate in a field name (for where, orderBy and orderBy with
    // limit) and in compared text, both alone and inside a list.
    for (const Query& query : { records.where(lone, 1), records.orderBy(lone), records.orderBy(lone).limit(1),
             records.where("text", QStringLiteral("See you ") + QChar(0xd83d)),
             records.where("text", Value::list({ kLoneSurrogate })) }) {
        // A direct get fails with invalid-argument. Through readMany the batch itself resolves,
        // and the same refusal surfaces only when the outcome's query() is called, as a thrown
        // ServiceError.
        EXPECT_EQ(failureCode(query.get()), "invalid-argument");
        const std::vector<ReadOutcome> many = await(db.readMany({ ReadRequest(query) }));
        EXPECT_THROW(many.front().query(), ServiceError);
    }
    // The field the refused names would have been stored as keeps a whole index.
    await(db.doc("leads/b").set({ { "?", 1 } }));
    // Document b is written after the refused queries. Finding both a and b shows that the "?"
    // field's index is whole and still kept up to date.
    EXPECT_EQ(idsOf(await(records.where("?", 1).get())), (QStringList { "a", "b" }));
    // The same query through the connection another() returns must give the same ids, so the
    // result does not rest on this connection alone.
    const std::unique_ptr<DocumentDatabase> reopened = another();
    EXPECT_EQ(idsOf(await(reopened->collection("leads").where("?", 1).get())), (QStringList { "a", "b" }));
}

TEST_F(WriteLimits, ADamagedDocumentInAnIndexedCollectionCanBeReplacedAndDeleted)
{
    await(db.doc("leads/a").set({ { "stage", "applied" } }));
    await(db.doc("leads/b").set({ { "stage", "applied" } }));
    const Query applied = db.collection("leads").where("stage", "applied");
    // The ASSERT fixes the index contents before any damage, so later changes to the stage results
    // can be traced to the replace and the delete.
    ASSERT_EQ(idsOf(await(applied.get())), (QStringList { "a", "b" }));

    // Overwrites the stored bytes of leads/a, below the database API, with three bytes that reads
    // then report as data-loss.
    damageStoredDocument(db.filePath(), "leads", "a", QByteArray("\x01\x08\x05", 3));
    EXPECT_EQ(failureCode(db.doc("leads/a").get()), "data-loss");
    // A merge needs what it merges into.
    EXPECT_EQ(failureCode(db.doc("leads/a").merge({ { "stage", "offer" } })), "data-loss");

    // A full set does not need the old contents, so it succeeds and also moves a's index entry.
    // The applied query then drops a, and the offer query finds it.
    await(db.doc("leads/a").set({ { "stage", "offer" } }));
    EXPECT_EQ(await(db.doc("leads/a").get()).data, (ValueMap { { "stage", "offer" } }));
    EXPECT_EQ(idsOf(await(applied.get())), (QStringList { "b" }));
    EXPECT_EQ(idsOf(await(db.collection("leads").where("stage", "offer").get())), (QStringList { "a" }));

    // Damaged again with a single byte, the document can still be removed, and its offer entry
    // leaves the index with it.
    damageStoredDocument(db.filePath(), "leads", "a", QByteArray("\x07", 1));
    await(db.doc("leads/a").remove());
    EXPECT_FALSE(await(db.doc("leads/a").get()).exists);
    EXPECT_TRUE(await(db.collection("leads").where("stage", "offer").get()).docs.empty());
    EXPECT_EQ(idsOf(await(db.collection("leads").get())), (QStringList { "b" }));
}

// A student document of `entries` notifications, a few kilobytes and more past one
// page of the file for the larger counts.
ValueMap studentWith(int entries, int rank)
{
    // Built the same way on every call, so a test can rebuild the expected contents from entries
    // and rank alone. An entries value of 0 gives an empty notifications list.
    ValueList notifications;
    for (int n = 0; n < entries; ++n)
        notifications.emplace_back(ValueMap { { "id", QStringLiteral("notification-%1").arg(n) },
            { "detail", QStringLiteral("Your case moved on a step, number %1.").arg(n) }, { "at", Timestamp { n } } });
    return { { "rank", rank }, { "stage", "applied" }, { "notifications", Value(std::move(notifications)) } };
}

TEST_F(WriteLimits, DocumentsOfSeveralPagesReadWholeInEveryKindOfRead)
{
    // Sizes from well within a page to several pages, in an order where a smaller large
    // document follows a larger one.
    const std::vector<std::pair<QString, int>> sizes { { "a", 2 }, { "b", 400 }, { "c", 40 }, { "d", 120 }, { "e", 0 },
        { "f", 60 } };
    // All six documents go in one batch commit. Rank is size() - i, so a gets 6 and f gets 1,
    // which makes rank order the reverse of id order.
    WriteBatch batch = db.batch();
    for (size_t i = 0; i < sizes.size(); ++i)
        batch.set(db.doc("students/" + sizes[i].first), studentWith(sizes[i].second, int(sizes.size() - i)));
    await(batch.commit());
    // Checks the ids in order, then rebuilds each document from its entry count and its position
    // in sizes, which gives the same rank the writer used. For example, e at index 4 gets rank 6 -
    // 4 = 2.
    const auto expectWhole = [&](const QuerySnapshot& read, const QStringList& ids) {
        ASSERT_EQ(idsOf(read), ids);
        for (const DocumentSnapshot& doc : read) {
            const auto size
                = std::find_if(sizes.begin(), sizes.end(), [&](const auto& s) { return s.first == doc.id; });
            EXPECT_EQ(doc.data, studentWith(size->second, int(sizes.size() - size_t(size - sizes.begin()))))
                << doc.id.toStdString();
        }
    };
    const QStringList byId { "a", "b", "c", "d", "e", "f" };
    const QStringList byRank { "f", "e", "d", "c", "b", "a" };
    expectWhole(await(db.collection("students").get()), byId);
    // limit(3) in id order gives a, b and c, which includes b, the largest document.
    expectWhole(await(db.collection("students").limit(3).get()), { "a", "b", "c" });
    expectWhole(await(db.collection("students").orderBy("rank").get()), byRank);
    expectWhole(await(db.collection("students").where("stage", "applied").get()), byId);
    expectWhole(await(db.collection("students").where("stage", "applied").orderBy("rank").get()), byRank);
    // With true, orderBy("rank") must come back in falling rank, which here is id order a..f. The
    // where read also comes in id order, so both outcomes expect byId.
    const std::vector<ReadOutcome> many = await(db.readMany(
        { db.collection("students").orderBy("rank", true), db.collection("students").where("stage", "applied") }));
    expectWhole(many[0].query(), byId);
    expectWhole(many[1].query(), byId);
}

TEST_F(WriteLimits, ADamagedDocumentOfSeveralPagesReadsAsDataLossAndCanBeReplaced)
{
    await(db.doc("students/a").set(studentWith(200, 1)));
    await(db.doc("students/b").set(studentWith(2, 2)));
    // 6000 bytes of one value replace a's stored form, so the damage is large as well as
    // unreadable.
    damageStoredDocument(db.filePath(), "students", "a", QByteArray(6000, '\x07'));
    EXPECT_EQ(failureCode(db.doc("students/a").get()), "data-loss");
    // Every read that would return a fails as a whole with data-loss, whether by id, by a plain
    // scan or through rank order, instead of returning b alone.
    EXPECT_EQ(failureCode(db.collection("students").get()), "data-loss");
    EXPECT_EQ(failureCode(db.collection("students").orderBy("rank").get()), "data-loss");

    // The larger replacement is written without reading the damaged value. A plain read then
    // returns a first in id order, with the new contents.
    await(db.doc("students/a").set(studentWith(300, 1)));
    EXPECT_EQ(await(db.collection("students").get()).docs.front().data, studentWith(300, 1));
}

TEST_F(WriteLimits, TwoConnectionsKeepTheIndexInStep)
{
    // A second connection on the same folder as the fixture's db.
    EmbeddedDocumentDatabase other(dir.path());
    await(other.open());
    // The other connection learns that "leads" has no indexed field yet...
    await(other.doc("leads/a").set({ { "stage", "applied" } }));
    // ...this one indexes "stage"...
    const Query applied = db.collection("leads").where("stage", "applied");
    ASSERT_EQ(idsOf(await(applied.get())), (QStringList { "a" }));
    // ...and the other's next writes keep that index up to date.
    await(other.doc("leads/b").set({ { "stage", "applied" } }));
    await(other.doc("leads/a").set({ { "stage", "offer" } }));
    // db sees a leave applied although only other changed it, so other's write updated the index
    // that db created.
    EXPECT_EQ(idsOf(await(applied.get())), (QStringList { "b" }));
    EXPECT_EQ(idsOf(await(other.collection("leads").where("stage", "applied").get())), (QStringList { "b" }));

    // Both connections indexing the same new field meet no conflict.
    await(other.doc("leads/c").set({ { "stage", "applied" }, { "score", 2 } }));
    // db orders by score only after other has already written c with a score, and both connections
    // then find c by it.
    ASSERT_EQ(idsOf(await(db.collection("leads").orderBy("score").get())), (QStringList { "c" }));
    EXPECT_EQ(idsOf(await(other.collection("leads").orderBy("score").get())), (QStringList { "c" }));
}

TEST_P(WriteLimitsContract, NumbersPastTwoToTheFiftyThreeOrderByTheirExactValue)
{
    // Doubles above 2^53 are spaced 2 apart, so p53 + 3 and p53 + 5 have no double of their own.
    // Comparing through double would therefore tie int3 with double4, and max with the two 2^63
    // doubles.
    const qint64 p53 = qint64(1) << 53;
    // p53 + 3 rounds to the double p53 + 4, and INT64_MAX to 2^63; equal values of
    // either type tie by id.
    await(db.doc("incidents/int3").set({ { "v", p53 + 3 } }));
    await(db.doc("incidents/double4").set({ { "v", double(p53 + 4) } }));
    await(db.doc("incidents/int5").set({ { "v", p53 + 5 } }));
    await(db.doc("incidents/int4").set({ { "v", p53 + 4 } }));
    await(db.doc("incidents/negInt3").set({ { "v", -(p53 + 3) } }));
    await(db.doc("incidents/negDouble4").set({ { "v", -double(p53 + 4) } }));
    await(db.doc("incidents/max").set({ { "v", std::numeric_limits<qint64>::max() } }));
    await(db.doc("incidents/two63").set({ { "v", 9223372036854775808.0 } }));
    await(db.doc("incidents/aTwo63").set({ { "v", 9223372036854775808.0 } }));
    await(db.doc("incidents/three").set({ { "v", 3 } }));
    await(db.doc("incidents/threeDouble").set({ { "v", 3.0 } }));
    await(db.doc("incidents/threeAndAHalf").set({ { "v", 3.5 } }));
    // Exact comparison puts int3 (p53 + 3) below double4 (p53 + 4), where id order alone would put
    // double4 first. It also puts max (2^63 - 1) below aTwo63 and two63, though "aTwo63" sorts
    // before "max" by id. True ties fall back to id: three before threeDouble, double4 before
    // int4, aTwo63 before two63.
    EXPECT_EQ(idsOf(await(db.collection("incidents").orderBy("v").get())),
        (QStringList { "negDouble4", "negInt3", "three", "threeDouble", "threeAndAHalf", "int3", "double4", "int4",
            "int5", "max", "aTwo63", "two63" }));
    // Equality still tells the types apart.
    EXPECT_EQ(idsOf(await(db.collection("incidents").where("v", p53 + 4).get())), (QStringList { "int4" }));
    // Equal in value, int4 and double4 are still not equal for where, and the same holds for 3 and
    // 3.0.
    EXPECT_EQ(idsOf(await(db.collection("incidents").where("v", double(p53 + 4)).get())), (QStringList { "double4" }));
    EXPECT_EQ(idsOf(await(db.collection("incidents").where("v", 3.0).get())), (QStringList { "threeDouble" }));
}

} // namespace
} // namespace velmora::test
