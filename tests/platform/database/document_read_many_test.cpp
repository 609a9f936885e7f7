/*
 * Checks that readMany answers a list of reads with one outcome per read, in the given order, and
 * that each outcome matches what the single get of that read answers, errors included. Each
 * fixture seeds the chats from writeChats before a test runs. single turns one get into the same
 * ReadOutcome form, and expectSameAnswer compares the two field by field. The tests cover a
 * damaged collection that cannot be indexed, a write lock held by another connection, injected
 * faults and holds, release of objects on the database thread, and a database that was never
 * opened.
 */
#include "tests/platform/database/database_fixture.h"
#include "tests/support/held_write_lock.h"

#include <functional>
#include <memory>
#include <thread>

namespace velmora::test {
namespace {

// Chats of one student, and of a student whose own document was never written.
void writeChats(DocumentDatabase& db)
{
    // One batch commits every seeded document together, so no test sees a partial set.
    WriteBatch batch = db.batch();
    batch.set(db.doc("students/a"), { { "name", "A" } });
    batch.set(db.doc("students/a/chats/c1"), { { "text", "one" }, { "createdAt", kT2 } });
    batch.set(db.doc("students/a/chats/c2"), { { "text", "two" }, { "createdAt", kT1 } });
    batch.set(db.doc("students/a/chats/c3"), { { "text", "three" }, { "createdAt", kT3 } });
    batch.set(db.doc("students/a/chats/undated"), { { "text", "undated" } });
    // The ghost chat is written without its parent students/ghost, so the MissingParent case still
    // finds this one document under a parent that does not exist.
    batch.set(db.doc("students/ghost/chats/g1"), { { "text", "ghost" }, { "createdAt", kT1 } });
    await(batch.commit());
}

// What the single call answers, in the form of a many-reads outcome.
ReadOutcome single(const ReadRequest& read)
{
    // Only the member that fits the read is set; the other keeps its default, which the other
    // call's outcome also has.
    ReadOutcome outcome;
    try {
        if (read.isDocument())
            outcome.document = await(read.document().get());
        else
            outcome.documents = await(read.query().get());
    } catch (...) {
        // The failure is kept instead of thrown, so a failing entry compares like any other;
        // codeOf rethrows it to read its code.
        outcome.error = std::current_exception();
    }
    return outcome;
}

class ReadManyTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        writeChats(db);
    }
};

class ReadManyContract : public OnBothDatabasesTest {
protected:
    void SetUp() override { writeChats(db); }
};
VELMORA_ON_BOTH_DATABASES(ReadManyContract);

// Gives an empty string when there is no error; an error that is not a ServiceError escapes this
// function.
std::string codeOf(const ReadOutcome& outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const ServiceError& error) {
        return error.code().toStdString();
    }
    return {};
}

void expectSameAnswer(const ReadOutcome& many, const ReadOutcome& one, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(codeOf(many), codeOf(one));
    EXPECT_EQ(many.document.id, one.document.id);
    EXPECT_EQ(many.document.path, one.document.path);
    EXPECT_EQ(many.document.exists, one.document.exists);
    EXPECT_EQ(many.document.data, one.document.data);
    // Asserted first so the loop below never indexes past the end of one.documents.
    ASSERT_EQ(many.documents.size(), one.documents.size());
    for (size_t i = 0; i < many.documents.docs.size(); ++i) {
        EXPECT_EQ(many.documents.docs[i].id, one.documents.docs[i].id);
        EXPECT_EQ(many.documents.docs[i].path, one.documents.docs[i].path);
        EXPECT_EQ(many.documents.docs[i].data, one.documents.docs[i].data);
    }
}

struct ReadCase {
    const char* name;
    std::function<ReadRequest(DocumentDatabase&)> read;
    int expectedCount; // documents a collection read returns; -1 for a get
};

// Entries are referred to by position below: 3 is OrderAndLimit, 5 ExistingDocument, 6
// MissingDocument and the last MalformedPath. The four chats give 4, three of which have a
// createdAt, so ordering gives 3.
const std::vector<ReadCase> kReadCases = {
    { "CollectionWithDocuments", [](DocumentDatabase& d) { return ReadRequest(d.collectionAt("students/a/chats")); },
        4 },
    { "EmptyCollection",
        [](DocumentDatabase& d) { return ReadRequest(d.collectionAt("students/a/communicationLog")); }, 0 },
    { "MissingParent", [](DocumentDatabase& d) { return ReadRequest(d.collectionAt("students/ghost/chats")); }, 1 },
    { "OrderAndLimit",
        [](DocumentDatabase& d) {
            // With true the order is newest first, so the limit of 2 keeps c3 and then c1.
            return ReadRequest(d.collectionAt("students/a/chats").orderBy("createdAt", true).limit(2));
        },
        2 },
    { "OrderDropsUndated",
        [](DocumentDatabase& d) { return ReadRequest(d.collectionAt("students/a/chats").orderBy("createdAt")); }, 3 },
    { "ExistingDocument", [](DocumentDatabase& d) { return ReadRequest(d.doc("students/a")); }, -1 },
    { "MissingDocument", [](DocumentDatabase& d) { return ReadRequest(d.doc("students/nobody")); }, -1 },
    { "MalformedPath", [](DocumentDatabase& d) { return ReadRequest(d.collectionAt("students//chats")); }, 0 },
};

TEST_P(ReadManyContract, EachEntryAnswersAsItsSingleCallInOrder)
{
    std::vector<ReadRequest> reads;
    for (const ReadCase& c : kReadCases)
        reads.push_back(c.read(db));
    // Every read goes in one call; the single calls are made only afterwards, against the same
    // stored data.
    const std::vector<ReadOutcome> many = await(db.readMany(reads));
    ASSERT_EQ(many.size(), kReadCases.size());
    for (size_t i = 0; i < kReadCases.size(); ++i) {
        expectSameAnswer(many[i], single(reads[i]), kReadCases[i].name);
        if (kReadCases[i].expectedCount >= 0) {
            EXPECT_EQ(many[i].documents.size(), kReadCases[i].expectedCount) << kReadCases[i].name;
        }
    }
    EXPECT_EQ(codeOf(many.back()), "invalid-argument");
    // Asking a failed outcome for its query result throws its error.
    EXPECT_THROW(many.back().query(), ServiceError);
    EXPECT_EQ(many[3].query().docs.front().id, "c3"); // newest first
    EXPECT_TRUE(many[5].snapshot().exists);
    EXPECT_FALSE(many[6].snapshot().exists);
}

TEST_F(ReadManyTest, AnEntryWhoseIndexCannotBeBuiltAnswersAsItsSingleCall)
{
    // A damaged document in a collection no query has indexed yet: building an index
    // reads every document of it.
    damageStoredDocument(db.filePath(), "students/a/chats", "c2", QByteArray("\x07", 1));
    // Entries 0 and 2 need an index on the damaged collection and fail with data-loss, while the
    // plain document read and the index on the ghost's collection still answer.
    const std::vector<ReadRequest> reads { db.collectionAt("students/a/chats").where("text", "one"),
        db.doc("students/a"), db.collectionAt("students/a/chats").orderBy("createdAt").limit(1),
        db.collectionAt("students/ghost/chats").where("text", "ghost") };
    const std::vector<ReadOutcome> many = await(db.readMany(reads));
    for (size_t i = 0; i < reads.size(); ++i)
        expectSameAnswer(many[i], single(reads[i]), "entry " + std::to_string(i));
    EXPECT_EQ(codeOf(many[0]), "data-loss");
    EXPECT_EQ(codeOf(many[2]), "data-loss");
    EXPECT_TRUE(many[1].snapshot().exists);
    EXPECT_EQ(idsOf(many[3].query()), (QStringList { "g1" }));
}

TEST_F(ReadManyTest, AQueryIsAnsweredWhileItsIndexCannotBeWritten)
{
    // Another writer keeps the file until the test lets go: indexing "text" gives up
    // after the busy timeout, and the documents are read without the index.
    HeldWriteLock writer(db.filePath());
    ASSERT_TRUE(writer.held());
    const std::vector<ReadOutcome> many
        = await(db.readMany({ db.collectionAt("students/a/chats").where("text", "two"), db.doc("students/a") }));
    // Let go only after the call is answered, so the whole call runs while the other writer holds
    // the file.
    writer.letGo();
    // Failing to write the index is not an error of the read.
    EXPECT_EQ(codeOf(many[0]), "");
    EXPECT_EQ(idsOf(many[0].query()), (QStringList { "c2" }));
    EXPECT_TRUE(many[1].snapshot().exists);
}

TEST_P(ReadManyContract, NoReadsIsAnEmptyAnswer)
{
    // No reads gives an empty answer rather than an error.
    EXPECT_TRUE(await(db.readMany({})).empty());
    // A call whose only read finds nothing still answers that read.
    const std::vector<ReadOutcome> nothing = await(db.readMany({ db.collectionAt("students/a/communicationLog") }));
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_EQ(codeOf(nothing[0]), "");
    EXPECT_TRUE(nothing[0].query().docs.empty());
}

TEST_F(ReadManyTest, AFaultFailsOnlyTheEntriesItCoversTakenInOrder)
{
    // One failure on a parent path: the first entry below it takes it, as the first
    // of the single calls would.
    db.faults().failNext(
        DatabaseAccess::Read, "students/a", 1, ServiceError(QStringLiteral("permission-denied"), QStringLiteral("no")));
    // Two failures on the ghost's chats go to entries 0 and 3; entry 4 reads normally and finds
    // g1.
    db.faults().failReads("students/ghost/chats", 2);
    const std::vector<ReadRequest> reads { db.collectionAt("students/ghost/chats"), db.collectionAt("students/a/chats"),
        db.doc("students/a"), db.collectionAt("students/ghost/chats"), db.collectionAt("students/ghost/chats") };
    const std::vector<ReadOutcome> many = await(db.readMany(reads));
    EXPECT_EQ(codeOf(many[0]), "unavailable");
    // The chats read is the first entry below students/a and takes the single permission-denied
    // failure, so the document read after it succeeds.
    EXPECT_EQ(codeOf(many[1]), "permission-denied");
    EXPECT_EQ(codeOf(many[2]), "");
    EXPECT_EQ(many[2].document.data.value("name"), Value("A"));
    EXPECT_EQ(codeOf(many[3]), "unavailable");
    EXPECT_EQ(codeOf(many[4]), "");
    EXPECT_EQ(many[4].documents.size(), 1);
    // The faults are used up.
    EXPECT_EQ(await(db.readMany(reads))[1].documents.size(), 4);
}

TEST_F(ReadManyTest, AHoldOnAnyEntryHoldsTheWholeCall)
{
    auto hold = db.faults().hold(DatabaseAccess::Read, "students/ghost");
    auto read = db.readMany({ db.doc("students/a"), db.collectionAt("students/ghost/chats") });
    // The call is not awaited yet, so the hold is reached while the call is in flight.
    settle();
    EXPECT_TRUE(hold->reached());
    hold->release();
    // Both entries are answered only after the release.
    const std::vector<ReadOutcome> many = await(std::move(read));
    EXPECT_TRUE(many[0].document.exists);
    EXPECT_EQ(many[1].documents.size(), 1);
}

// Notes the thread it is destroyed on.
struct Released {
    // Shared, so the test can still read the thread id after the object is gone.
    std::shared_ptr<std::thread::id> destroyedOn;
    ~Released()
    {
        // A moved-from object has a null pointer, so only the last owner records a thread.
        if (destroyedOn)
            *destroyedOn = std::this_thread::get_id();
    }
    Released(std::shared_ptr<std::thread::id> on)
        : destroyedOn(std::move(on))
    {
    }
    Released(Released&& other) noexcept = default;
};

TEST_F(ReadManyTest, AnswersLetGoAreFreedOnTheDatabaseThread)
{
    auto destroyedOn = std::make_shared<std::thread::id>();
    // Handed to the database, which destroys it on its own thread.
    db.release(Released(destroyedOn));
    // The worker runs jobs in order: once a later read is answered, the release ran.
    await(db.readMany({ db.doc("students/a") }));
    // A non-default id shows the destructor ran; it must not have run on the test's thread.
    EXPECT_NE(*destroyedOn, std::thread::id());
    EXPECT_NE(*destroyedOn, std::this_thread::get_id());
}

TEST(ReadManyUnopened, TheWholeCallFailsWhenTheDatabaseIsNotOpen)
{
    TempDataDir dir;
    // Constructed but never opened.
    EmbeddedDocumentDatabase closed(dir.path());
    try {
        await(closed.readMany({ closed.doc("students/a") }));
        FAIL() << "an unopened database answered";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("failed-precondition"));
    }
}

} // namespace
} // namespace velmora::test
