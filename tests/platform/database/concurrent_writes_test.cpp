/*
 * Checks the document database's write rules on both the embedded and the remote implementation.
 * Each test gets a fresh, empty store through the shared fixture, and failureCode turns a failing
 * task into its error code. The tests cover increment sentinels in merges, create's refusal of an
 * existing document, and batch preconditions checked against the read and against the batch's own
 * earlier writes. The last test has two clients race on the same document.
 */
#include "tests/platform/database/database_fixture.h"

#include <limits>
#include <optional>
#include <tuple>

namespace velmora::test {
namespace {

using ConcurrentWrites = OnBothDatabasesTest;
// Instantiates the ConcurrentWrites tests once as Embedded/ConcurrentWrites and once as
// Remote/ConcurrentWrites.
VELMORA_ON_BOTH_DATABASES(ConcurrentWrites);

// The base document mixes an integer, a double, text and a nested map, so each increment case can
// hit a different stored type.
const ValueMap kCounter { { "name", "intake" }, { "seats", 5 }, { "fee", 1.5 }, { "note", "open" },
    { "limits", Value::map({ { "daily", 2 } }) } };

struct IncrementCase {
    const char* name;
    ValueMap change;
    ValueMap expected;
};

// Worked sums: seats 5 + 3 = 8 stays an integer, but 5 + 0.5 = 5.5 and fee 1.5 + (-1) = 0.5 are
// doubles. The text "open" and an absent "waiting" become the amount itself. Nested daily 2 + 1 =
// 3 and absent weekly becomes 4. Adding the qint64 maximum to 5 is expected to stay at that
// maximum instead of wrapping.
const std::vector<IncrementCase> kIncrementCases = {
    { "IntegerPlusIntegerStaysAnInteger", { { "seats", Value::increment(qint64(3)) } },
        { { "name", "intake" }, { "seats", 8 }, { "fee", 1.5 }, { "note", "open" },
            { "limits", Value::map({ { "daily", 2 } }) } } },
    { "AnyDoubleMakesADouble", { { "seats", Value::increment(0.5) }, { "fee", Value::increment(qint64(-1)) } },
        { { "name", "intake" }, { "seats", 5.5 }, { "fee", 0.5 }, { "note", "open" },
            { "limits", Value::map({ { "daily", 2 } }) } } },
    { "AnAbsentOrNonNumberFieldBecomesTheAmount",
        { { "note", Value::increment(qint64(1)) }, { "waiting", Value::increment(2.0) } },
        { { "name", "intake" }, { "seats", 5 }, { "fee", 1.5 }, { "note", 1 },
            { "limits", Value::map({ { "daily", 2 } }) }, { "waiting", 2.0 } } },
    { "NestedMapsIncrementKeyByKey",
        { { "limits",
            Value::map({ { "daily", Value::increment(qint64(1)) }, { "weekly", Value::increment(qint64(4)) } }) } },
        { { "name", "intake" }, { "seats", 5 }, { "fee", 1.5 }, { "note", "open" },
            { "limits", Value::map({ { "daily", 3 }, { "weekly", 4 } }) } } },
    { "IntegerSumsHoldAtTheLimits", { { "seats", Value::increment(std::numeric_limits<qint64>::max()) } },
        { { "name", "intake" }, { "seats", std::numeric_limits<qint64>::max() }, { "fee", 1.5 }, { "note", "open" },
            { "limits", Value::map({ { "daily", 2 } }) } } },
};

using IncrementTable = OnBothDatabases<std::tuple<DatabaseKind, IncrementCase>>;

// The whole stored map is compared, so the merge must also leave every untouched field as it was.
TEST_P(IncrementTable, AddsToTheStoredNumberInAMerge)
{
    await(db.doc("events/2027").set(kCounter));
    await(db.doc("events/2027").merge(testCase().change));
    EXPECT_EQ(await(db.doc("events/2027").get()).data, testCase().expected);
}

VELMORA_TABLE_ON_BOTH_DATABASES(IncrementTable, kIncrementCases);

// Increments are refused in a set, inside a list in a merge, and in a create.
TEST_P(ConcurrentWrites, IncrementsOutsideAMergeAreRefused)
{
    EXPECT_EQ(failureCode(db.doc("events/a").set({ { "seats", Value::increment(qint64(1)) } })), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc("events/a").merge({ { "seats", Value::list({ Value::increment(qint64(1)) }) } })),
        "invalid-argument");
    EXPECT_EQ(
        failureCode(db.doc("events/a").create({ { "seats", Value::increment(qint64(1)) } })), "invalid-argument");
    // None of the three refused writes may have stored anything.
    EXPECT_FALSE(await(db.doc("events/a").get()).exists);
}

TEST_P(ConcurrentWrites, CreateWritesOnlyWhatIsNotStored)
{
    await(db.doc("events/a").create({ { "seats", 1 }, { "at", Value::serverTimestamp() } }));
    const DocumentSnapshot created = await(db.doc("events/a").get());
    EXPECT_EQ(created["seats"], Value(1));
    EXPECT_TRUE(created["at"].isTimestamp());

    // A second create on an existing document is refused and changes nothing.
    EXPECT_EQ(failureCode(db.doc("events/a").create({ { "seats", 2 } })), "already-exists");
    // A create in a batch fails the whole batch.
    WriteBatch batch = db.batch();
    batch.set(db.doc("events/b"), { { "seats", 3 } });
    batch.create(db.doc("events/a"), { { "seats", 4 } });
    // The plain set of events/b is in the same batch as the failing create, so it must not be
    // applied either.
    EXPECT_EQ(failureCode(batch.commit()), "already-exists");
    EXPECT_EQ(await(db.doc("events/a").get())["seats"], Value(1));
    EXPECT_FALSE(await(db.doc("events/b").get()).exists);

    // A deleted document can be created again.
    await(db.doc("events/a").remove());
    await(db.doc("events/a").create({ { "seats", 5 } }));
    // The new document holds only the created fields; nothing from the deleted version, such as
    // "at", comes back.
    EXPECT_EQ(await(db.doc("events/a").get()).data, (ValueMap { { "seats", 5 } }));
}

struct PreconditionCase {
    const char* name;
    // Stored before the read, then what happens between the read and the batch.
    std::optional<ValueMap> before;
    // Empty means nothing happens in between; an empty map stands for deleting the document.
    std::optional<ValueMap> between;
    // Builds the precondition from the read.
    Precondition (*precondition)(const DocumentSnapshot& read);
    // This tells whether the batch is expected to commit.
    bool holds;
};

const ValueMap kRead { { "stage", "applied" }, { "score", 3 } };
// This map differs from kRead only in "stage", so a change is detected even when the score being
// incremented is the same.
const ValueMap kChanged { { "stage", "offer" }, { "score", 3 } };

// Rewriting with identical data still counts as unchanged. A delete, a change, or creating a
// document that was read as missing breaks unchangedSince.
const std::vector<PreconditionCase> kPreconditionCases = {
    { "ExistsOnAStoredDocument", kRead, std::nullopt, [](const DocumentSnapshot&) { return Precondition::exists(); },
        true },
    { "ExistsOnAMissingDocument", std::nullopt, std::nullopt,
        [](const DocumentSnapshot&) { return Precondition::exists(); }, false },
    { "AbsentOnAMissingDocument", std::nullopt, std::nullopt,
        [](const DocumentSnapshot&) { return Precondition::absent(); }, true },
    { "AbsentOnAStoredDocument", kRead, std::nullopt, [](const DocumentSnapshot&) { return Precondition::absent(); },
        false },
    { "UnchangedWhenNothingHappened", kRead, std::nullopt, Precondition::unchangedSince, true },
    { "UnchangedWhenRewrittenWithTheSameData", kRead, kRead, Precondition::unchangedSince, true },
    { "UnchangedAfterAChange", kRead, kChanged, Precondition::unchangedSince, false },
    { "UnchangedAfterADelete", kRead, ValueMap {}, Precondition::unchangedSince, false },
    { "UnchangedWhenTheMissingDocumentStaysMissing", std::nullopt, std::nullopt, Precondition::unchangedSince, true },
    { "UnchangedWhenTheMissingDocumentWasCreated", std::nullopt, kRead, Precondition::unchangedSince, false },
};

using PreconditionTable = OnBothDatabases<std::tuple<DatabaseKind, PreconditionCase>>;

TEST_P(PreconditionTable, CommitsTheBatchOnlyWhenItHolds)
{
    const PreconditionCase& c = testCase();
    const DocumentReference watched = db.doc("students/ada");
    if (c.before)
        await(watched.set(*c.before));
    const DocumentSnapshot read = await(watched.get());
    // The empty-map check must come first, because an empty map would otherwise be written as an
    // empty document instead of a delete.
    if (c.between && c.between->isEmpty())
        await(watched.remove());
    else if (c.between)
        await(watched.set(*c.between));
    // This snapshot is the state the batch commits against, and it is used to check what the batch
    // did or left alone.
    const DocumentSnapshot beforeBatch = await(watched.get());

    WriteBatch batch = db.batch();
    batch.set(db.doc("students/ada/communicationLog/1"), { { "text", "called" } });
    batch.merge(watched, { { "score", Value::increment(qint64(1)) } }, c.precondition(read));
    if (c.holds) {
        await(batch.commit());
        EXPECT_TRUE(await(db.doc("students/ada/communicationLog/1").get()).exists);
        // If the document exists, score 3 + 1 = 4. If it is missing, the increment creates it with
        // score 1, as an absent field becomes the amount.
        EXPECT_EQ(await(watched.get())["score"], beforeBatch.exists ? Value(4) : Value(1));
    } else {
        // On failure neither write in the batch may land: the log entry stays absent and the
        // watched data matches the state before the batch.
        EXPECT_EQ(failureCode(batch.commit()), "failed-precondition");
        EXPECT_FALSE(await(db.doc("students/ada/communicationLog/1").get()).exists);
        EXPECT_EQ(await(watched.get()).data, beforeBatch.data);
    }
}

VELMORA_TABLE_ON_BOTH_DATABASES(PreconditionTable, kPreconditionCases);

TEST_P(ConcurrentWrites, AnUnchangedSinceReadHoldingAWriteSentinelIsRefusedAsAnArgument)
{
    await(db.doc("students/ada").set({ { "seats", 5 } }));
    // Each of the three sentinels is tried at the top level and inside a nested map of the read
    // data. Every batch must be refused as a bad argument rather than as a failed precondition.
    for (const Value& sentinel : { Value::serverTimestamp(), Value::deleteField(), Value::increment(qint64(1)) }) {
        for (const ValueMap& read : { ValueMap { { "seats", sentinel } },
                 ValueMap { { "limits", Value::map({ { "daily", sentinel } }) } } }) {
            WriteBatch batch = db.batch();
            batch.set(db.doc("students/ada/communicationLog/1"), { { "text", "called" } });
            batch.set(db.doc("students/ada"), { { "seats", 4 } }, SetMode::Replace,
                Precondition { Precondition::Kind::Unchanged, read });
            EXPECT_EQ(failureCode(batch.commit()), "invalid-argument");
        }
    }
    // The refused batches leave the log entry unwritten and the stored seats at 5.
    EXPECT_FALSE(await(db.doc("students/ada/communicationLog/1").get()).exists);
    EXPECT_EQ(await(db.doc("students/ada").get())["seats"], Value(5));
}

TEST_P(ConcurrentWrites, APreconditionSeesTheEarlierWritesOfItsBatch)
{
    WriteBatch batch = db.batch();
    batch.create(db.doc("events/a"), { { "seats", 1 } });
    // The exists check sees the create earlier in the same batch, so it holds and seats becomes 1
    // + 1 = 2.
    batch.merge(db.doc("events/a"), { { "seats", Value::increment(qint64(1)) } }, Precondition::exists());
    await(batch.commit());
    EXPECT_EQ(await(db.doc("events/a").get())["seats"], Value(2));
}

// Two clients of one store (two connections to one file, each with its own worker
// thread, or two channels to the server) read the same document and then write it
// back at the same moment: exactly one of them commits.
TEST_P(ConcurrentWrites, OfTwoRacingWritersExactlyOneWins)
{
    // This is a second client of the same store, so the two sides do not share one connection or
    // channel.
    const std::unique_ptr<DocumentDatabase> otherDatabase = another();
    DocumentDatabase& other = *otherDatabase;
    // Each round uses fresh paths, so one round's winner cannot affect the next round.
    for (int round = 0; round < 20; ++round) {
        const QString path = QStringLiteral("events/%1").arg(round);
        await(db.doc(path).set({ { "seats", 5 } }));
        const DocumentSnapshot mine = await(db.doc(path).get());
        const DocumentSnapshot theirs = await(other.doc(path).get());

        WriteBatch first = db.batch();
        first.set(db.doc(path), { { "seats", 4 }, { "by", "first" } }, SetMode::Replace,
            Precondition::unchangedSince(mine));
        WriteBatch second = other.batch();
        second.set(other.doc(path), { { "seats", 4 }, { "by", "second" } }, SetMode::Replace,
            Precondition::unchangedSince(theirs));
        // Both commits are obtained before either is awaited, so the two writes overlap.
        QCoro::Task<> a = first.commit();
        QCoro::Task<> b = second.commit();
        const std::string codeA = failureCode(std::move(a));
        const std::string codeB = failureCode(std::move(b));
        // Exactly one of the two codes is empty: one writer committed.
        EXPECT_EQ(int(codeA.empty()) + int(codeB.empty()), 1) << codeA << " / " << codeB;
        EXPECT_EQ(codeA.empty() ? codeB : codeA, "failed-precondition");
        // The stored "by" field must name whichever writer succeeded.
        EXPECT_EQ(await(db.doc(path).get())["by"], Value(codeA.empty() ? "first" : "second"));

        const QString created = QStringLiteral("jobs/%1").arg(round);
        // Two creates of the same new path race the same way, and the loser must get
        // already-exists.
        QCoro::Task<> c = db.doc(created).create({ { "by", "first" } });
        QCoro::Task<> d = other.doc(created).create({ { "by", "second" } });
        const std::string codeC = failureCode(std::move(c));
        const std::string codeD = failureCode(std::move(d));
        EXPECT_EQ(int(codeC.empty()) + int(codeD.empty()), 1) << codeC << " / " << codeD;
        EXPECT_EQ(codeC.empty() ? codeD : codeC, "already-exists");
    }
}

} // namespace
} // namespace velmora::test
