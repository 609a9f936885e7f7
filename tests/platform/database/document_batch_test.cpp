/*
 * Checks the write-batch contract of the document database: a batch stores all its writes or none,
 * is capped at WriteBatch::kMaxOperations, applies each write on top of the ones before it, and
 * keeps this under large merges and two writers at once. BatchContract tests run once per database
 * kind through VELMORA_ON_BOTH_DATABASES, while WriteBatches uses the single-database fixture
 * whose faults() switch can fail a write inside a commit. The crash pair works as parent and
 * child: the parent reruns this test binary filtered to the child test, kills it mid-write three
 * times, then checks what reached the data directory.
 */
#include "tests/platform/database/database_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <cstdio>
#include <map>

namespace velmora::test {
namespace {

using WriteBatches = DatabaseTest;
using BatchContract = OnBothDatabasesTest;
VELMORA_ON_BOTH_DATABASES(BatchContract);

TEST_P(BatchContract, ABadWriteLeavesNothingWritten)
{
    // kept exists before the batch so the merge below has something to change; its state must
    // still read before afterwards.
    await(db.doc("staffTasks/kept").set({{"state", "before"}}));
    WriteBatch batch = db.batch();
    batch.set(db.doc("staffTasks/one"), {{"state", "new"}});
    batch.merge(db.doc("staffTasks/kept"), {{"state", "after"}});
    // The path has three segments and so ends on a collection rather than a document; the whole
    // commit is refused with invalid-argument, and the two valid writes listed before it are not
    // stored either.
    batch.set(db.doc("staffTasks/one/notes"), {{"odd", "path"}});
    EXPECT_EQ(failureCode(batch.commit()), "invalid-argument");

    EXPECT_FALSE(await(db.doc("staffTasks/one").get()).exists);
    EXPECT_EQ(await(db.doc("staffTasks/kept").get())["state"], Value("before"));
}

TEST_P(BatchContract, HoldAtMostFiveHundredWrites)
{
    WriteBatch batch = db.batch();
    // Exactly kMaxOperations writes, which commit.
    for (int i = 0; i < WriteBatch::kMaxOperations; ++i)
        batch.set(db.doc(QStringLiteral("universities/c%1").arg(i)), {{"i", i}});
    await(batch.commit());
    // The batch still holds its earlier writes after the commit, so this one makes kMaxOperations
    // + 1 and the second commit is refused; the count below shows the first commit stayed and
    // nothing of the second landed.
    batch.set(db.doc("universities/extra"), {{"i", -1}});
    EXPECT_EQ(failureCode(batch.commit()), "invalid-argument");
    EXPECT_FALSE(await(db.doc("universities/extra").get()).exists);
    EXPECT_EQ(await(db.collection("universities").get()).size(), WriteBatch::kMaxOperations);
}

// Each write of a batch works on what the writes before it left, and a queried field's
// index follows what the batch leaves as a whole.
TEST_P(BatchContract, LaterWritesWorkOnWhatTheEarlierOnesLeft)
{
    // Ids of the staffTasks whose studentEmail equals the given address, in the order the query
    // returns them.
    const auto tasksOf = [this](const char* email) {
        QStringList ids;
        for (const DocumentSnapshot& task : await(db.collection("staffTasks").where("studentEmail", email).get()).docs)
            ids.append(task.id);
        return ids;
    };
    await(db.doc("staffTasks/moved").set({ { "studentEmail", "a@x.org" }, { "step", 1 } }));
    await(db.doc("staffTasks/renewed").set({ { "studentEmail", "b@x.org" }, { "step", 1 } }));
    ASSERT_EQ(tasksOf("a@x.org"), QStringList { "moved" }); // indexes the field

    WriteBatch batch = db.batch();
    batch.set(db.doc("staffTasks/made"), { { "studentEmail", "a@x.org" } });
    batch.merge(db.doc("staffTasks/made"), { { "studentEmail", "b@x.org" }, { "step", 1 } });
    batch.set(db.doc("staffTasks/gone"), { { "studentEmail", "a@x.org" } });
    batch.remove(db.doc("staffTasks/gone"));
    batch.merge(db.doc("staffTasks/moved"), { { "studentEmail", "c@x.org" } });
    batch.merge(db.doc("staffTasks/moved"), { { "studentEmail", "a@x.org" }, { "step", Value::increment(qint64(1)) } });
    batch.remove(db.doc("staffTasks/renewed"));
    batch.set(
        db.doc("staffTasks/renewed"), { { "studentEmail", "b@x.org" } }, SetMode::Replace, Precondition::absent());
    batch.merge(db.doc("staffTasks/renewed"), { { "step", 2 } }, Precondition::exists());
    await(batch.commit());

    EXPECT_EQ(await(db.doc("staffTasks/made").get()).data, (ValueMap { { "studentEmail", "b@x.org" }, { "step", 1 } }));
    EXPECT_FALSE(await(db.doc("staffTasks/gone").get()).exists);
    EXPECT_EQ(
        await(db.doc("staffTasks/moved").get()).data, (ValueMap { { "studentEmail", "a@x.org" }, { "step", 2 } }));
    EXPECT_EQ(
        await(db.doc("staffTasks/renewed").get()).data, (ValueMap { { "studentEmail", "b@x.org" }, { "step", 2 } }));
    EXPECT_EQ(tasksOf("a@x.org"), QStringList { "moved" });
    EXPECT_EQ(tasksOf("b@x.org"), (QStringList { "made", "renewed" }));
    EXPECT_EQ(tasksOf("c@x.org"), QStringList {});
}

// A batch of merges over more stored bytes than a database reads or writes at once:
// every merge lands on the document as stored, including a document merged twice.
TEST_P(BatchContract, MergesOverManyLargeDocumentsEachLand)
{
    constexpr int kDocuments = 120;
    const QString filler(48 * 1024, u'f');
    // Six fill batches of 20 documents, each with 48 * 1024 filler characters, store 120 × 49,152
    // = 5,898,240 characters before the merge batch runs.
    for (int first = 0; first < kDocuments; first += 20) {
        WriteBatch fill = db.batch();
        for (int i = first; i < first + 20; ++i)
            fill.set(db.doc(QStringLiteral("universities/u%1").arg(i)), { { "filler", filler }, { "i", i } });
        await(fill.commit());
    }
    WriteBatch batch = db.batch();
    // Runs from u119 down to u0, so each document gets its +1 before the two +10 merges added
    // below.
    for (int i = kDocuments - 1; i >= 0; --i)
        batch.merge(db.doc(QStringLiteral("universities/u%1").arg(i)), { { "seen", Value::increment(qint64(1)) } });
    // One written before the batch holds too much to keep its writes waiting, one after.
    batch.merge(db.doc("universities/u119"), { { "seen", Value::increment(qint64(10)) } });
    batch.merge(db.doc("universities/u7"), { { "seen", Value::increment(qint64(10)) } });
    await(batch.commit());

    const QuerySnapshot all = await(db.collection("universities").get());
    ASSERT_EQ(all.size(), kDocuments);
    for (const DocumentSnapshot& document : all.docs) {
        // Every merge adds to the stored value, so u7 and u119 show 1 + 10 = 11 and the rest show
        // 1; the filler check shows a merge keeps the fields it does not name.
        EXPECT_EQ(document["seen"], Value(qint64(document.id == u"u7" || document.id == u"u119" ? 11 : 1)))
            << document.id.toStdString();
        EXPECT_EQ(document["filler"], Value(filler)) << document.id.toStdString();
    }
}

// Two writers whose batches share documents, listed in opposite orders, both commit,
// and what is stored is one batch whole.
TEST_P(BatchContract, BatchesSharingDocumentsInOppositeOrdersBothCommitWhole)
{
    // A second handle; the checks below read through db what other wrote, so both reach one store.
    const std::unique_ptr<DocumentDatabase> otherDatabase = another();
    DocumentDatabase& other = *otherDatabase;
    constexpr int kShared = 60;
    for (int round = 0; round < 5; ++round) {
        WriteBatch forward = db.batch();
        WriteBatch backward = other.batch();
        for (int i = 0; i < kShared; ++i) {
            forward.set(db.doc(QStringLiteral("jobs/j%1").arg(i)), { { "by", "forward" }, { "round", round } });
            // backward lists the same 60 ids from j59 down to j0, the reverse of forward's order.
            backward.set(other.doc(QStringLiteral("jobs/j%1").arg(kShared - 1 - i)),
                { { "by", "backward" }, { "round", round } });
        }
        // Both commit tasks exist before either result is taken, and both must succeed with an
        // empty failure code.
        QCoro::Task<> a = forward.commit();
        QCoro::Task<> b = backward.commit();
        EXPECT_EQ(failureCode(std::move(a)), "");
        EXPECT_EQ(failureCode(std::move(b)), "");
        const QuerySnapshot jobs = await(db.collection("jobs").get());
        ASSERT_EQ(jobs.size(), kShared);
        for (const DocumentSnapshot& job : jobs.docs) {
            // Every job must match the first one's writer: a mix of forward and backward would
            // mean neither batch was stored whole. round is the same in both batches, so that
            // check only shows this round's writes landed.
            EXPECT_EQ(job["by"], jobs.docs.front()["by"]) << job.id.toStdString();
            EXPECT_EQ(job["round"], Value(round));
        }
    }
}


TEST_F(WriteBatches, AFailureInsideTheCommitRollsBackTheWritesBeforeIt)
{
    await(db.doc("staffTasks/kept").set({{"state", "before"}, {"due", 5}}));
    // The query on due makes the due index exist before the batch, so a rollback must undo index
    // entries too.
    ASSERT_EQ(await(db.collection("staffTasks").orderBy("due").get()).size(), 1); // indexes "due"

    WriteBatch batch = db.batch();
    batch.set(db.doc("staffTasks/one"), {{"due", 1}});
    // Merge, then remove: on success kept ends up deleted, and on the way its due field is
    // dropped.
    batch.merge(db.doc("staffTasks/kept"), {{"state", "after"}, {"due", Value::deleteField()}});
    batch.remove(db.doc("staffTasks/kept"));
    batch.set(db.doc("staffTasks/broken"), {{"due", 2}});
    // The write to broken is the last of four, so the three before it have been applied inside the
    // commit when it fails.
    db.faults().failWrites("staffTasks/broken");
    EXPECT_EQ(failureCode(batch.commit()), "unavailable");

    // Only kept, with its first data: one's due 1 is absent and kept's due was not deleted, so the
    // index was rolled back with the documents.
    const QuerySnapshot byDue = await(db.collection("staffTasks").orderBy("due").get());
    ASSERT_EQ(byDue.size(), 1);
    EXPECT_EQ(byDue.docs[0].data, (ValueMap{{"state", "before"}, {"due", 5}}));

    await(batch.commit()); // the fault was used up: the same batch now goes through whole
    // one with due 1 and broken with due 2; kept was removed.
    EXPECT_EQ(await(db.collection("staffTasks").orderBy("due").get()).size(), 2);
    EXPECT_FALSE(await(db.doc("staffTasks/kept").get()).exists);
}

// The child side of the crash test: writes batches until its parent kills it. Each
// batch writes kCrashBatchSize documents tagged with its number and moves a counter.
constexpr int kCrashBatchSize = 200;
// Carries the data directory to the child; when it is unset or empty the child test skips, so a
// normal test run does not loop.
constexpr const char* kCrashChildVariable = "VELMORA_DOCUMENT_DB_CRASH_CHILD";

TEST(DocumentBatchCrashChild, WritesBatchesUntilKilled)
{
    const QString dataDir = qEnvironmentVariable(kCrashChildVariable);
    if (dataDir.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash test";
    EmbeddedDocumentDatabase db(dataDir);
    await(db.open());
    const QString payload(400, u'p');
    qint64 batchNumber = 0;
    // Resumes numbering from the stored counter, the number of batches already stored, so a later
    // round on the same directory writes new batch numbers.
    if (const DocumentSnapshot counter = await(db.doc("crash/counter").get()); counter.exists)
        batchNumber = counter["batches"].toInt();
    for (;;) {
        WriteBatch batch = db.batch();
        for (int i = 0; i < kCrashBatchSize; ++i)
            batch.set(db.doc(QStringLiteral("crash/b%1-%2").arg(batchNumber).arg(i)),
                      {{"batch", batchNumber}, {"payload", payload}});
        // The counter moves in the same batch as its kCrashBatchSize documents, so it can only
        // count batches stored whole.
        batch.merge(db.doc("crash/counter"), {{"batches", batchNumber + 1}});
        await(batch.commit());
        ++batchNumber;
        // Printed after the commit returns and flushed at once, so the parent learns through the
        // pipe that a commit happened.
        std::printf("committed %lld\n", static_cast<long long>(batchNumber));
        std::fflush(stdout);
    }
}

TEST(DocumentBatchCrash, AKilledProcessLeavesEachBatchWholeOrAbsent)
{
    TempDataDir dir;
    // Three rounds on one directory; each child resumes from the counter the last one left.
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kCrashChildVariable, dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // Reruns this test binary, restricted to the child test and with the data directory in the
        // variable the child reads.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DocumentBatchCrashChild.WritesBatchesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Kill it while it is writing: after its first commit, at a random moment. The
        // test framework's banner comes first, so wait for the child's own line.
        QByteArray output;
        while (!output.contains("committed")) {
            ASSERT_TRUE(child.waitForReadyRead(60000)) << child.readAllStandardError().toStdString();
            output += child.readAllStandardOutput();
        }
        // bounded(20, 200) gives 20 to 199, its upper end being exclusive, so each kill comes at a
        // different point after the first commit.
        processEventsFor(int(QRandomGenerator::global()->bounded(20, 200)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
    }

    EmbeddedDocumentDatabase db(dir.path());
    await(db.open());
    const QuerySnapshot all = await(db.collection("crash").get());
    // Document count per batch number; the counter document is kept apart from it.
    std::map<qint64, int> perBatch;
    qint64 counter = -1;
    for (const DocumentSnapshot& doc : all) {
        if (doc.id == u"counter")
            counter = doc["batches"].toInt();
        else
            ++perBatch[doc["batch"].toInt()];
    }
    // Each round waited for at least one commit, so three rounds give a counter of at least 3.
    ASSERT_GE(counter, 3);
    // With numbering resumed from the counter, the stored batches must be exactly 0 to counter -
    // 1, each with all kCrashBatchSize documents; a batch cut short by a kill shows as a number at
    // or above counter or as a smaller count.
    EXPECT_EQ(qint64(perBatch.size()), counter);
    for (const auto& [batch, count] : perBatch) {
        EXPECT_LT(batch, counter);
        EXPECT_EQ(count, kCrashBatchSize) << "batch " << batch << " was written in part";
    }
}

} // namespace
} // namespace velmora::test
