/*
 * Checks how set, merge, add and remove change stored documents on both database kinds. A table of
 * merge cases starts each case by setting kStored and then merges that case's change into it. Each
 * case compares the values read back with the expected map and also compares the key order.
 * Further tests check that set replaces a document whole, that server timestamps resolve to the
 * commit time, that sentinels in the wrong place are refused, and that generated ids are distinct.
 */
#include "platform/core/clock.h"
#include "tests/platform/database/database_fixture.h"

#include <QTimeZone>

namespace velmora::test {
namespace {

using DocumentWrites = OnBothDatabasesTest;
VELMORA_ON_BOTH_DATABASES(DocumentWrites);

// The nested documents map lets merges reach two levels deep; courses is a list, so it can be
// shown to be replaced whole.
const ValueMap kStored{
    {"name", "Ada"},
    {"stage", "applied"},
    {"courses", Value::list({"maths", "physics"})},
    {"documents", Value::map({{"passport", Value::map({{"file", "p.pdf"}, {"checked", true}})},
                              {"transcript", Value::map({{"file", "t.pdf"}})}})},
    {"score", 3},
};

struct MergeCase {
    const char* name;
    ValueMap change;
    ValueMap expected;
};

// Expected maps list keys in their stored order: replaced keys keep their place and new keys come
// after the old ones, as intake does after score. Deleting the absent missing key changes nothing,
// and a null stays as a stored value instead of removing the key.
const std::vector<MergeCase> kMergeCases = {
    {"NestedMapsMergeKeyByKey",
     {{"documents", Value::map({{"passport", Value::map({{"checked", false}, {"note", "expired"}})}})}},
     {{"name", "Ada"},
      {"stage", "applied"},
      {"courses", Value::list({"maths", "physics"})},
      {"documents", Value::map({{"passport", Value::map({{"file", "p.pdf"}, {"checked", false}, {"note", "expired"}})},
                                {"transcript", Value::map({{"file", "t.pdf"}})}})},
      {"score", 3}}},
    {"ListsAreReplacedWhole",
     {{"courses", Value::list({"history"})}},
     {{"name", "Ada"},
      {"stage", "applied"},
      {"courses", Value::list({"history"})},
      {"documents", kStored.value("documents")},
      {"score", 3}}},
    {"NullsAreStored",
     {{"stage", nullptr}},
     {{"name", "Ada"},
      {"stage", nullptr},
      {"courses", kStored.value("courses")},
      {"documents", kStored.value("documents")},
      {"score", 3}}},
    {"DeleteFieldRemovesTopLevelAndNestedKeys",
     {{"stage", Value::deleteField()},
      {"documents", Value::map({{"transcript", Value::deleteField()}})},
      {"missing", Value::deleteField()}},
     {{"name", "Ada"},
      {"courses", kStored.value("courses")},
      {"documents", Value::map({{"passport", Value::map({{"file", "p.pdf"}, {"checked", true}})}})},
      {"score", 3}}},
    {"ScalarsReplacedAndNewKeysAppended",
     {{"score", 3.5}, {"intake", "2027"}, {"name", "Ada L."}},
     {{"name", "Ada L."},
      {"stage", "applied"},
      {"courses", kStored.value("courses")},
      {"documents", kStored.value("documents")},
      {"score", 3.5},
      {"intake", "2027"}}},
    {"MapReplacesScalarAndDropsItsDeleteFields",
     {{"stage", Value::map({{"current", "offer"}, {"old", Value::deleteField()}})}},
     {{"name", "Ada"},
      {"stage", Value::map({{"current", "offer"}})},
      {"courses", kStored.value("courses")},
      {"documents", kStored.value("documents")},
      {"score", 3}}},
};

using MergeTable = OnBothDatabases<std::tuple<DatabaseKind, MergeCase>>;

TEST_P(MergeTable, MergesIntoTheStoredDocument)
{
    await(db.doc("students/ada@example.org").set(kStored));
    await(db.doc("students/ada@example.org").merge(testCase().change));
    const DocumentSnapshot read = await(db.doc("students/ada@example.org").get());
    EXPECT_EQ(read.data, testCase().expected);
    // Key order is checked on its own, beyond equal values.
    EXPECT_EQ(read.data.keys(), testCase().expected.keys());
}

VELMORA_TABLE_ON_BOTH_DATABASES(MergeTable, kMergeCases);

TEST_P(DocumentWrites, SetReplacesTheWholeDocumentAndMergeCreatesAMissingOne)
{
    await(db.doc("students/a").set(kStored));
    // The second set drops every field of kStored.
    await(db.doc("students/a").set({{"only", 1}}));
    EXPECT_EQ(await(db.doc("students/a").get()).data, (ValueMap{{"only", 1}}));

    // Merging into a missing document creates it, and a delete of a key it never had leaves no
    // trace.
    await(db.doc("students/b").merge({{"created", true}, {"gone", Value::deleteField()}}));
    EXPECT_EQ(await(db.doc("students/b").get()).data, (ValueMap{{"created", true}}));
}

TEST_P(DocumentWrites, ServerTimestampResolvesToTheCommitTime)
{
    // A fixed clock makes the local commit time known; the remote database uses the server's clock
    // instead.
    FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), QTimeZone::utc()));
    ScopedClock scoped(clock);
    await(db.doc("appAnalytics/one").set({{"createdAt", Value::serverTimestamp()},
                                        {"meta", Value::map({{"at", Value::serverTimestamp()}})}}));
    // Advancing 1000 ms must give the merge's timestamp a lead of 1,000,000 microseconds.
    clock.advanceMillis(1000);
    await(db.doc("appAnalytics/one").merge({{"updatedAt", Value::serverTimestamp()}}));

    const DocumentSnapshot read = await(db.doc("appAnalytics/one").get());
    ASSERT_TRUE(read["createdAt"].isTimestamp());
    // Both sentinels in one write resolve to the same time, at any depth.
    EXPECT_EQ(read["meta"]["at"], read["createdAt"]);
    ASSERT_TRUE(read["updatedAt"].isTimestamp());
    if (kind() == DatabaseKind::Remote) {
        // The server's clock decides the commit time, not this process's.
        EXPECT_GE(read["updatedAt"].toTimestamp().micros, read["createdAt"].toTimestamp().micros);
        return;
    }
    EXPECT_EQ(read["createdAt"].toTimestamp().toDateTime(),
              QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), QTimeZone::utc()));
    EXPECT_EQ(read["updatedAt"].toTimestamp().micros - read["createdAt"].toTimestamp().micros, 1000000);
}

TEST_P(DocumentWrites, SentinelsInTheWrongPlaceAreRefusedAndNothingIsWritten)
{
    // A delete sentinel in set, and a server timestamp inside a list, are both refused.
    EXPECT_EQ(failureCode(db.doc("leads/b").set({{"x", Value::deleteField()}})), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc("leads/b").merge({{"x", Value::list({Value::serverTimestamp()})}})), "invalid-argument");
    // The refused writes left no document behind.
    EXPECT_FALSE(await(db.doc("leads/b").get()).exists);
}

TEST_P(DocumentWrites, AddGeneratesDistinctIdsAndDeleteLeavesOthers)
{
    const DocumentReference first = await(db.collection("outboundEmails").add({{"to", "a@example.org"}}));
    const DocumentReference second = await(db.collection("outboundEmails").add({{"to", "b@example.org"}}));
    // Generated ids have 20 characters.
    EXPECT_EQ(first.id().size(), 20);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(await(first.get())["to"], Value("a@example.org"));

    await(first.remove());
    // Removing a document that was never written does not fail.
    await(db.doc("outboundEmails/never-written").remove());
    const QuerySnapshot left = await(db.collection("outboundEmails").get());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.docs[0].id, second.id());
    EXPECT_EQ(left.docs[0].path, "outboundEmails/" + second.id());
}

} // namespace
} // namespace velmora::test
