/*
 * Tests opening the embedded document database file, an SQLite file, and the rules its calls keep
 * once open. A damaged file or another program's database fails with data-loss and is left as it
 * was, a folder that cannot be made gives unavailable, and calls before open() fail. The
 * earlier-layout tests rewrite a real database file with raw SQLite through runOnFile and read it
 * back with askFile to show that the first open migrates it. The rest cover where calls resume,
 * refused paths and ids, text that looks like SQL, and the faults() switches that fail or hold
 * calls under a path.
 */
#include "platform/backend/backend_core.h"
#include "tests/platform/database/database_fixture.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace velmora::test {
namespace {

// Opens db and returns the code of the ServiceError it fails with, or an empty string when the
// open succeeds; the error's message goes to message when one is given.
std::string openFailure(EmbeddedDocumentDatabase& db, QString* message = nullptr)
{
    try {
        await(db.open());
    } catch (const ServiceError& error) {
        if (message)
            *message = error.message();
        return error.code().toStdString();
    }
    return {};
}

TEST(DocumentDatabaseOpen, ADamagedFileIsReportedAndLeftAsItIs)
{
    TempDataDir dir;
    // Begins with the text SQLite files start with, followed by 4096 filler bytes.
    const QByteArray garbage = QByteArray("SQLite format 3").append(4096, '\x5a');
    {
        QFile file(dir.file(EmbeddedDocumentDatabase::kFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    EmbeddedDocumentDatabase db(dir.path());
    QString message;
    EXPECT_EQ(openFailure(db, &message), "data-loss");
    // The message names the file's path.
    EXPECT_TRUE(message.contains(db.filePath())) << message.toStdString();
    EXPECT_FALSE(db.isOpen());

    QFile file(dir.file(EmbeddedDocumentDatabase::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is left byte for byte as written, and no write-ahead log file was made beside it.
    EXPECT_EQ(file.readAll(), garbage);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("documents.sqlite-wal"))));
}

TEST(DocumentDatabaseOpen, AnotherProgramsDatabaseIsNotTakenOver)
{
    TempDataDir dir;
    // Makes a valid SQLite file under the database's file name that holds only a table of its own.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.file(EmbeddedDocumentDatabase::kFileName)).constData(), &other),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(other);

    EmbeddedDocumentDatabase db(dir.path());
    // A valid file written by another program is refused with data-loss instead of being used.
    EXPECT_EQ(openFailure(db), "data-loss");
}

TEST(DocumentDatabaseOpen, AFolderThatCannotBeMadeIsUnavailable)
{
    TempDataDir dir;
    // A plain file named blocker stands where a folder is needed, so blocker/data cannot be
    // created.
    QFile blocker(dir.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EmbeddedDocumentDatabase db(dir.file("blocker/data"));
    QString message;
    EXPECT_EQ(openFailure(db, &message), "unavailable");
    EXPECT_FALSE(message.isEmpty());
}

TEST(DocumentDatabaseOpen, CallsBeforeOpeningFailAndReopeningKeepsTheData)
{
    TempDataDir dir;
    {
        EmbeddedDocumentDatabase db(dir.path());
        // Before open() a read fails with failed-precondition instead of answering.
        try {
            await(db.doc("a/b").get());
            ADD_FAILURE() << "a closed database answered";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), "failed-precondition");
        }
        await(db.open());
        // A second open() on an open database is accepted.
        await(db.open());
        await(db.doc("a/b").set({{"kept", true}}));
    }
    // A new instance on the same folder, made after the first went out of scope, still reads the
    // document.
    EmbeddedDocumentDatabase again(dir.path());
    await(again.open());
    EXPECT_EQ(await(again.doc("a/b").get())["kept"], Value(true));
}

TEST(DocumentDatabaseOpen, BackendInitialisationFailsOnADamagedFile)
{
    TempDataDir dir;
    {
        QFile file(dir.file(EmbeddedDocumentDatabase::kFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A file of repeated filler bytes in place of the database file.
        file.write(QByteArray(8192, '\x01'));
    }
    EmbeddedDocumentDatabase db(dir.path());
    // The backend gets db.open() as a step of its initialisation, so the failed open makes
    // initialize() throw and the backend stays uninitialised.
    EmbeddedBackendCore backend({[&db] { return db.open(); }});
    EXPECT_THROW(await(backend.initialize(BackendOptions{"project", "app", "key", "bucket", "sender"})), ServiceError);
    EXPECT_FALSE(backend.isInitialized());
}

// Runs SQL on the database file as another program would.
void runOnFile(const QString& file, const char* sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &raw), SQLITE_OK);
    char* error = nullptr;
    // Prints SQLite's error text when the statement fails; sqlite3_free accepts the null pointer
    // left on success.
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);
}

// One text answer of a query on the database file.
std::string askFile(const QString& file, const char* sql)
{
    sqlite3* raw = nullptr;
    sqlite3_stmt* s = nullptr;
    std::string answer;
    // answer stays empty when the open, the prepare or the first step fails, or when there is no
    // row; sqlite3_finalize accepts a null statement.
    if (sqlite3_open(QFile::encodeName(file).constData(), &raw) == SQLITE_OK
        && sqlite3_prepare_v2(raw, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return answer;
}

// Files of earlier versions kept their documents inside the table's address tree; the
// first open moves them to the current layout and keeps every document and every
// ordered read. Version 2 also had order keys that no longer hold.
class EarlierFileLayout : public ::testing::TestWithParam<int> { };

TEST_P(EarlierFileLayout, KeepsItsDocumentsAndOrderedReadsOnceOpened)
{
    TempDataDir dir;
    const QString file = dir.file(EmbeddedDocumentDatabase::kFileName);
    // Large enough to spill onto overflow pages.
    const QString longText(6000, u'x');
    {
        EmbeddedDocumentDatabase db(dir.path());
        await(db.open());
        // 40 students s00 to s39 with rank 40 - i, so s00 has rank 40 and s39 rank 1, each with
        // one log document below it: 80 documents in all.
        for (int i = 0; i < 40; ++i) {
            // Zero-padded to two digits so text order of ids follows numeric order: s07 before
            // s10.
            const QString id = QStringLiteral("s%1").arg(i, 2, 10, QChar(u'0'));
            await(db.doc(QStringLiteral("students/") + id).set({{"rank", qint64(40 - i)}, {"about", longText}}));
            await(db.doc(QStringLiteral("students/%1/log/e").arg(id)).set({{"at", qint64(i)}}));
        }
        // Builds the field index of "rank" as an earlier version would have.
        EXPECT_EQ(await(db.collection("students").orderBy("rank").limit(2).get()).size(), 2);
    }
    // In one transaction, rebuilds documents as a WITHOUT ROWID table keyed on (parent, id),
    // copying only parent, id and data, and stamps the file with the test parameter as
    // user_version.
    runOnFile(file,
        QByteArray("BEGIN;"
                   "CREATE TABLE earlier (parent TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL, "
                   "PRIMARY KEY (parent, id)) WITHOUT ROWID;"
                   "INSERT INTO earlier SELECT parent, id, data FROM documents;"
                   "DROP TABLE documents; ALTER TABLE earlier RENAME TO documents;"
                   "PRAGMA user_version="
            + QByteArray::number(GetParam()) + "; COMMIT;")
            .constData());

    EmbeddedDocumentDatabase db(dir.path());
    await(db.open());
    // After the open the file is at version 4, the table is no longer WITHOUT ROWID, and all 80
    // documents remain.
    EXPECT_EQ(askFile(file, "PRAGMA user_version"), "4");
    EXPECT_EQ(askFile(file, "SELECT sql FROM sqlite_master WHERE name = 'documents'").find("WITHOUT ROWID"),
        std::string::npos);
    EXPECT_EQ(askFile(file, "SELECT count(*) FROM documents"), "80");

    EXPECT_EQ(await(db.doc("students/s07").get())["about"], Value(longText));
    // Ascending rank begins with the lowest ranks: s39 (1), s38 (2), s37 (3).
    EXPECT_EQ(idsOf(await(db.collection("students").orderBy("rank").limit(3).get())),
        QStringList({"s39", "s38", "s37"}));
    const QuerySnapshot all = await(db.collection("students").get());
    ASSERT_EQ(all.size(), 40);
    EXPECT_EQ(all.docs.front().id, "s00");
    EXPECT_EQ(all.docs.back().id, "s39");
    // all.docs[9] is s09, so the next page starts at s10.
    EXPECT_EQ(idsOf(await(db.collection("students").limit(2).startAfter(all.docs[9]).get())),
        QStringList({"s10", "s11"}));
    EXPECT_EQ(await(db.doc("students/s12").collection("log").orderBy("at").get()).docs.at(0)["at"], Value(qint64(12)));

    // Written and replaced in the new layout like any other.
    await(db.doc("students/s07").set({{"rank", qint64(0)}}));
    await(db.doc("students/s40").set({{"rank", qint64(-1)}}));
    // s40 with rank -1 and s07 with rank 0 now lead the ascending order.
    EXPECT_EQ(idsOf(await(db.collection("students").orderBy("rank").limit(2).get())), QStringList({"s40", "s07"}));
    EXPECT_EQ(await(db.collection("students").get()).size(), 41);
}

// Runs the migration from version 2 and from version 3, named Version2 and Version3.
INSTANTIATE_TEST_SUITE_P(DocumentDatabaseOpen, EarlierFileLayout, ::testing::Values(2, 3),
    [](const auto& info) { return "Version" + std::to_string(info.param); });

using DocumentDatabaseCalls = DatabaseTest;

// Awaits a read, then records that it finished and on which thread the coroutine went on.
QCoro::Task<> markAfterGet(DocumentReference document, bool* done, QThread** resumedOn)
{
    co_await document.get();
    *resumedOn = QThread::currentThread();
    *done = true;
}

TEST_F(DocumentDatabaseCalls, CompleteOnTheCallersEventLoopNeverInsideTheCall)
{
    bool done = false;
    QThread* resumedOn = nullptr;
    auto task = markAfterGet(db.doc("a/b"), &done, &resumedOn);
    // Still false right after the call: the read did not finish inside it.
    EXPECT_FALSE(done);
    await(std::move(task));
    EXPECT_TRUE(done);
    // The coroutine went on on the test's own thread, where the caller's event loop runs.
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

// One refused path: a test name and its segments, two or four of them.
struct BadPath {
    const char* name;
    QStringList segments; // collection, id, ...
};

const std::vector<BadPath> kBadPaths = {
    {"EmptyId", {"students", ""}},
    {"SlashInId", {"students", "a/b"}},
    {"Dot", {"students", "."}},
    {"DotDot", {"students", ".."}},
    {"Nul", {"students", QString(QChar(0)) + "x"}},
    {"Tab", {"students", "a\tb"}},
    {"Newline", {"students", "a\nb"}},
    {"Delete", {"students", QString(QChar(0x7f))}},
    {"BadCollectionId", {"../students", "a"}},
    {"SubCollectionDotDot", {"students", "a", "..", "b"}},
};

class BadIds : public DatabaseTest, public ::testing::WithParamInterface<BadPath> {};

TEST_P(BadIds, AreRefusedForReadsAndWrites)
{
    const QStringList& s = GetParam().segments;
    // Two segments name a document in a top-level collection; four add a subcollection and a
    // document in it.
    DocumentReference doc = db.collection(s[0]).doc(s[1]);
    if (s.size() == 4)
        doc = doc.collection(s[2]).doc(s[3]);
    EXPECT_EQ(failureCode(doc.get()), "invalid-argument");
    EXPECT_EQ(failureCode(doc.set({{"x", 1}})), "invalid-argument");
    EXPECT_EQ(failureCode(doc.remove()), "invalid-argument");
    EXPECT_EQ(failureCode(doc.collection("c").get()), "invalid-argument");
    // A batch whose valid first write comes before a write to the bad path is refused whole, so
    // ok/fine is never stored.
    EXPECT_EQ(failureCode(db.batch().set(db.doc("ok/fine"), {}).set(doc, {}).commit()), "invalid-argument");
    EXPECT_FALSE(await(db.doc("ok/fine").get()).exists);
}

INSTANTIATE_TEST_SUITE_P(DocumentDatabase, BadIds, ::testing::ValuesIn(kBadPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentDatabaseCalls, MalformedPathsAreRefused)
{
    // students has one segment, students//x has an empty one, students/a names a document where a
    // collection is wanted, and students/a/log has three segments, so none names the right kind of
    // thing.
    EXPECT_EQ(failureCode(db.doc("students").get()), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc("students//x").get()), "invalid-argument");
    EXPECT_EQ(failureCode(db.collectionAt("students/a").get()), "invalid-argument");
    EXPECT_EQ(failureCode(db.doc("students/a/log").set({})), "invalid-argument");
}

TEST_F(DocumentDatabaseCalls, TextThatLooksLikeSqlStaysText)
{
    // Used as document id, field name and field value, so it passes through reads, filters and
    // ordering.
    const QString sql = QStringLiteral("x'); DROP TABLE documents; --");
    await(db.doc(QStringLiteral("notes/") + sql).set({{sql, sql}, {"kind", "note"}}));
    await(db.doc("notes/plain").set({{"kind", "note"}}));

    const DocumentSnapshot read = await(db.collection("notes").doc(sql).get());
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read[sql], Value(sql));
    const QuerySnapshot found = await(db.collection("notes").where(sql, sql).get());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.docs[0].id, sql);
    EXPECT_EQ(await(db.collection("notes").orderBy(sql).get()).size(), 1);
    // Both notes remain, so the stored documents were not touched.
    EXPECT_EQ(await(db.collection("notes").get()).size(), 2);
}

using DatabaseFaultSwitches = DatabaseTest;

TEST_F(DatabaseFaultSwitches, FailTheNextCallsOnAPathAndBelowIt)
{
    await(db.doc("students/a").set({{"n", 1}}));
    // Fails the next two reads on students or any path below it with unavailable.
    db.faults().failReads("students", 2);
    // A read outside students neither fails nor uses up one of the two failures.
    EXPECT_EQ(failureCode(db.doc("other/a").get()), "");
    EXPECT_EQ(failureCode(db.doc("students/a").get()), "unavailable");
    EXPECT_EQ(failureCode(db.collection("students").get()), "unavailable");
    // Both failures were spent, so this read goes through.
    EXPECT_EQ(failureCode(db.doc("students/a").get()), "");

    // Fails the next write to students/a with the given error instead of unavailable.
    db.faults().failNext(DatabaseAccess::Write, "students/a", 1,
                         ServiceError(QStringLiteral("permission-denied"), QStringLiteral("no")));
    // A sibling is not below students/a, so this write passes and the failure stays armed.
    EXPECT_EQ(failureCode(db.doc("students/b").set({{"n", 2}})), "");
    EXPECT_EQ(failureCode(db.doc("students/a").set({{"n", 3}})), "permission-denied");
    // The refused write left n at 1.
    EXPECT_EQ(await(db.doc("students/a").get())["n"], Value(1));
}

TEST_F(DatabaseFaultSwitches, HoldACallUntilReleased)
{
    // Holds the next write under students until release(); the handle reports whether a call has
    // reached it.
    auto hold = db.faults().hold(DatabaseAccess::Write, "students");
    auto write = db.doc("students/a").set({{"n", 1}});
    // After settle() the write has reached the hold but is not yet stored.
    settle();
    EXPECT_TRUE(hold->reached());
    EXPECT_FALSE(await(db.doc("students/a").get()).exists);

    hold->release();
    await(std::move(write));
    EXPECT_TRUE(await(db.doc("students/a").get()).exists);

    auto readHold = db.faults().hold(DatabaseAccess::Read, "");
    auto read = db.collection("students").get();
    settle();
    EXPECT_TRUE(readHold->reached());
    // clear() drops the read hold, so the held read finishes and sees the one stored student.
    db.faults().clear();
    EXPECT_EQ(await(std::move(read)).size(), 1);
}

} // namespace
} // namespace velmora::test
