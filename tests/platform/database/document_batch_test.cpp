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
    await(db.doc("staffTasks/kept").set({{"state", "before"}}));
    WriteBatch batch = db.batch();
    batch.set(db.doc("staffTasks/one"), {{"state", "new"}});
    batch.merge(db.doc("staffTasks/kept"), {{"state", "after"}});
    batch.set(db.doc("staffTasks/one/notes"), {{"odd", "path"}});
    EXPECT_EQ(failureCode(batch.commit()), "invalid-argument");

    EXPECT_FALSE(await(db.doc("staffTasks/one").get()).exists);
    EXPECT_EQ(await(db.doc("staffTasks/kept").get())["state"], Value("before"));
}

TEST_P(BatchContract, HoldAtMostFiveHundredWrites)
{
    WriteBatch batch = db.batch();
    for (int i = 0; i < WriteBatch::kMaxOperations; ++i)
        batch.set(db.doc(QStringLiteral("universities/c%1").arg(i)), {{"i", i}});
    await(batch.commit());
    batch.set(db.doc("universities/extra"), {{"i", -1}});
    EXPECT_EQ(failureCode(batch.commit()), "invalid-argument");
    EXPECT_FALSE(await(db.doc("universities/extra").get()).exists);
    EXPECT_EQ(await(db.collection("universities").get()).size(), WriteBatch::kMaxOperations);
}


TEST_F(WriteBatches, AFailureInsideTheCommitRollsBackTheWritesBeforeIt)
{
    await(db.doc("staffTasks/kept").set({{"state", "before"}, {"due", 5}}));
    ASSERT_EQ(await(db.collection("staffTasks").orderBy("due").get()).size(), 1); // indexes "due"

    WriteBatch batch = db.batch();
    batch.set(db.doc("staffTasks/one"), {{"due", 1}});
    batch.merge(db.doc("staffTasks/kept"), {{"state", "after"}, {"due", Value::deleteField()}});
    batch.remove(db.doc("staffTasks/kept"));
    batch.set(db.doc("staffTasks/broken"), {{"due", 2}});
    db.faults().failWrites("staffTasks/broken");
    EXPECT_EQ(failureCode(batch.commit()), "unavailable");

    const QuerySnapshot byDue = await(db.collection("staffTasks").orderBy("due").get());
    ASSERT_EQ(byDue.size(), 1);
    EXPECT_EQ(byDue.docs[0].data, (ValueMap{{"state", "before"}, {"due", 5}}));

    await(batch.commit()); // the fault was used up: the same batch now goes through whole
    EXPECT_EQ(await(db.collection("staffTasks").orderBy("due").get()).size(), 2);
    EXPECT_FALSE(await(db.doc("staffTasks/kept").get()).exists);
}

// The child side of the crash test: writes batches until its parent kills it. Each
// batch writes kCrashBatchSize documents tagged with its number and moves a counter.
constexpr int kCrashBatchSize = 200;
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
    if (const DocumentSnapshot counter = await(db.doc("crash/counter").get()); counter.exists)
        batchNumber = counter["batches"].toInt();
    for (;;) {
        WriteBatch batch = db.batch();
        for (int i = 0; i < kCrashBatchSize; ++i)
            batch.set(db.doc(QStringLiteral("crash/b%1-%2").arg(batchNumber).arg(i)),
                      {{"batch", batchNumber}, {"payload", payload}});
        batch.merge(db.doc("crash/counter"), {{"batches", batchNumber + 1}});
        await(batch.commit());
        ++batchNumber;
        std::printf("committed %lld\n", static_cast<long long>(batchNumber));
        std::fflush(stdout);
    }
}

TEST(DocumentBatchCrash, AKilledProcessLeavesEachBatchWholeOrAbsent)
{
    TempDataDir dir;
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kCrashChildVariable, dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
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
        processEventsFor(int(QRandomGenerator::global()->bounded(20, 200)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
    }

    EmbeddedDocumentDatabase db(dir.path());
    await(db.open());
    const QuerySnapshot all = await(db.collection("crash").get());
    std::map<qint64, int> perBatch;
    qint64 counter = -1;
    for (const DocumentSnapshot& doc : all) {
        if (doc.id == u"counter")
            counter = doc["batches"].toInt();
        else
            ++perBatch[doc["batch"].toInt()];
    }
    ASSERT_GE(counter, 3);
    EXPECT_EQ(qint64(perBatch.size()), counter);
    for (const auto& [batch, count] : perBatch) {
        EXPECT_LT(batch, counter);
        EXPECT_EQ(count, kCrashBatchSize) << "batch " << batch << " was written in part";
    }
}

} // namespace
} // namespace velmora::test
