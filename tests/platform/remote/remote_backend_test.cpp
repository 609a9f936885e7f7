/*
 * Tests the desktop's remote document database against the process's shared local backend:
 * Postgres and one or more servers on it. Each test starts with the documents cleared and reaches
 * a server through client(), a database signed in as the main administrator whose session lives in
 * a temporary directory. Refusals are read as the code of the ServiceError an awaited task throws,
 * so a test compares plain strings such as "unavailable". The malformed-request cases skip the
 * desktop's client and send hand-built commits on a raw stub, so the server must refuse bytes the
 * client would never produce.
 */
#include "platform/core/service_error.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "server/postgres_connection.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"
#include "tests/support/temp_dir.h"

#include <grpcpp/grpcpp.h>

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Awaits the task and gives the code of the ServiceError it throws, or an empty string when it
// completes; any other exception goes on to the test. A set made while Postgres is down, for
// example, gives "unavailable".
std::string codeOf(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& error) {
        return error.code().toStdString();
    }
    return {};
}

// The same for a read, whose snapshot is dropped; a second function because the task's type
// differs.
std::string readCodeOf(QCoro::Task<DocumentSnapshot> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& error) {
        return error.code().toStdString();
    }
    return {};
}

// The backend is shared by every test in the process, so SetUp clears only its documents; a server
// a test starts keeps running unless the test kills it.
class RemoteBackend : public ::testing::Test {
protected:
    void SetUp() override { backend.clearDocuments(); }

    // A client signed in as the main administrator, who may write every collection
    // the access rules name.
    std::unique_ptr<RemoteDocumentDatabase> client(int server = 0)
    {
        // server is an index as startServer returns it; 0 is the server the tests use unless they
        // start their own.
        return signedInDatabase(QString::fromLatin1(LocalBackend::kMainAdminEmail), sessionDir.path(), server);
    }

    LocalBackend& backend = sharedBackend();
    // Holds the session of client(); a second user signed in at once needs a directory of its own,
    // as the daily cap test's otherSession shows.
    TempDataDir sessionDir;
};

TEST_F(RemoteBackend, ValuesKeepTheirTypesOrderAndPrecisionThroughTheServer)
{
    auto db = client();
    // Cases that a lossy encoding would change: 1 and 1.0 must stay an integer and a float, a
    // null, a negative timestamp, non-ASCII text with a no-break space, empty list and map inside
    // a nesting, and keys given out of order.
    const ValueMap stored { { "z", 1 }, { "a", 1.0 }, { "m", nullptr }, { "t", Timestamp { -62'135'596'800'000'000 } },
        { "when", Timestamp { 1'700'000'000'123'456 } }, { "text", "é\u00a0日本" },
        { "nested", Value::map({ { "b", Value::list({ 1, 2.5, "x", Value::list({}) }) }, { "a", Value::map({}) } }) },
        { "flag", false } };
    await(db->doc("students/ada").set(stored));
    const DocumentSnapshot read = await(db->doc("students/ada").get());
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.path, "students/ada");
    EXPECT_EQ(read.data, stored);
    // The keys are compared apart from the maps so that a difference in their order is reported
    // even where the maps compare equal.
    EXPECT_EQ(read.data.keys(), stored.keys());
}

TEST_F(RemoteBackend, AWriteThroughOneServerIsReadThroughAnother)
{
    // Two servers on one database: a write through either is seen through the other, by a get and
    // then by a query on the merged field.
    const int second = backend.startServer();
    auto first = client(0);
    auto other = client(second);
    await(first->doc("students/ada").set({ { "stage", "applied" } }));
    EXPECT_EQ(await(other->doc("students/ada").get())["stage"], Value("applied"));
    await(other->doc("students/ada").merge({ { "stage", "offer" } }));
    EXPECT_EQ(await(first->collection("students").where("stage", "offer").get()).size(), 1);
}

TEST_F(RemoteBackend, ABatchInFlightWhenItsServerIsKilledIsWholeOrAbsent)
{
    const int doomed = backend.startServer();
    auto survivor = client(0);
    auto victim = client(doomed);
    WriteBatch batch = victim->batch();
    // Ids 0 to kMaxOperations - 1; the last is the one the holder below inserts uncommitted, so
    // the batch's own write of it waits on that row.
    for (int i = 0; i < WriteBatch::kMaxOperations; ++i)
        batch.set(
            victim->doc(QStringLiteral("eventBookings/%1").arg(i)), { { "n", i }, { "padding", QString(200, u'x') } });
    // The batch's transaction is held at its last document, with the others written, by
    // an uncommitted row of that document this test inserts first; the server dies there.
    server::SqlConnection holder(PQconnectdb(backend.conninfo().toUtf8().constData()));
    // A connection of the test's own, outside the servers, whose open transaction keeps the row
    // locked.
    holder.run("BEGIN");
    holder.run("INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3)",
        { server::SqlParam::text(QByteArray("eventBookings")), server::SqlParam::text(QByteArray::number(WriteBatch::kMaxOperations - 1)),
            server::SqlParam::blob(QByteArray(1, '\0')) });
    QCoro::Task<> commit = batch.commit();
    // The server is killed only once it reports a document write in flight, that is while its
    // transaction waits behind the held row with the other documents written.
    ASSERT_TRUE(waitUntil([&] { return backend.documentWriteInFlight(true); }));
    backend.killServer(doomed);
    // Rolled back only after the kill: before it, the batch would go on and commit whole, and the
    // case of a server dying mid-batch would not be tested.
    holder.run("ROLLBACK");
    const std::string code = codeOf(std::move(commit));
    const qsizetype written = await(survivor->collection("eventBookings").get()).size();
    // Either the database dropped the dead server's transaction or it committed before the kill; a
    // part of the batch means it was not atomic.
    EXPECT_TRUE(written == 0 || written == WriteBatch::kMaxOperations) << written << " written, call: " << code;
    if (!code.empty()) {
        // A commit that does fail must fail as unavailable, never with another code.
        EXPECT_EQ(code, "unavailable");
    }
}

TEST_F(RemoteBackend, CallsFailAsUnavailableWhilePostgresIsDownAndWorkAgainAfter)
{
    auto db = client();
    await(db->doc("students/ada").set({ { "stage", "applied" } }));
    backend.stopPostgres();
    EXPECT_EQ(readCodeOf(db->doc("students/ada").get()), "unavailable");
    EXPECT_EQ(codeOf(db->doc("students/bo").set({ { "stage", "applied" } })), "unavailable");
    backend.startPostgres();
    // Both the document written before the stop and a new write work once Postgres is back, so the
    // server reconnects without a restart.
    EXPECT_EQ(await(db->doc("students/ada").get())["stage"], Value("applied"));
    await(db->doc("students/bo").set({ { "stage", "offer" } }));
    EXPECT_EQ(await(db->doc("students/bo").get())["stage"], Value("offer"));
}

TEST_F(RemoteBackend, AServerThatCannotBeReachedGivesUnavailable)
{
    BackendServerSettings nowhere = backend.settingsFor(0);
    // A port of this machine that nothing listens on.
    nowhere.address = QStringLiteral("127.0.0.1:1");
    // The database is opened without an error expected; the unreachable server shows only at the
    // first read.
    RemoteDocumentDatabase db(nowhere);
    await(db.open());
    EXPECT_EQ(readCodeOf(db.doc("students/ada").get()), "unavailable");
}

TEST_F(RemoteBackend, AnswersComeInTheOrderTheCallsWereMade)
{
    auto db = client();
    std::vector<int> order;
    // Each call is made as a task at once and awaited later, so forty calls are in flight on one
    // database; order records when each one's answer came, writes as n and reads as -n.
    auto write = [&](int n) -> QCoro::Task<> {
        ValueMap data { { "n", n } };
        QCoro::Task<> written = db->doc("incidents/c").set(std::move(data));
        co_await std::move(written);
        order.push_back(n);
    };
    auto read = [&](int n) -> QCoro::Task<> {
        QCoro::Task<DocumentSnapshot> reading = db->doc("incidents/c").get();
        const DocumentSnapshot snapshot = co_await std::move(reading);
        // Each read sees the write made just before it.
        EXPECT_EQ(snapshot["n"], Value(n));
        order.push_back(-n);
    };
    std::vector<QCoro::Task<>> calls;
    for (int n = 1; n <= 20; ++n) {
        calls.push_back(write(n));
        calls.push_back(read(n));
    }
    for (QCoro::Task<>& call : calls)
        await(std::move(call));
    std::vector<int> expected;
    for (int n = 1; n <= 20; ++n) {
        expected.push_back(n);
        expected.push_back(-n);
    }
    EXPECT_EQ(order, expected);
}

// An answer of many parts reaches the desktop whole and in order, and a damaged
// document in a later part fails the whole query as a single answer would.
TEST_F(RemoteBackend, AnAnswerInManyPartsReachesTheDesktopWhole)
{
    auto db = client();
    // 3000 leads with 600 characters of notes each, written in six batches of 500, so that answers
    // fill many parts.
    constexpr int kLeads = 3000;
    // Padded to five digits, l00000 to l02999, so the collection's id order is the numeric order
    // the checks index by.
    const auto idOf = [](int i) { return QStringLiteral("l%1").arg(i, 5, 10, QChar(u'0')); };
    const auto leadOf = [](int i) {
        return ValueMap { { "n", i }, { "notes", QString(600, QChar(u'a' + i % 26)) } };
    };
    for (int first = 0; first < kLeads; first += 500) {
        WriteBatch batch = db->batch();
        for (int i = first; i < first + 500; ++i)
            batch.set(db->doc("leads/" + idOf(i)), leadOf(i));
        await(batch.commit());
    }
    const QuerySnapshot all = await(db->collection("leads").get());
    ASSERT_EQ(all.size(), kLeads);
    for (int i = 0; i < kLeads; ++i) {
        ASSERT_EQ(all.docs[size_t(i)].path, "leads/" + idOf(i));
        ASSERT_EQ(all.docs[size_t(i)].data, leadOf(i));
    }
    std::vector<ReadRequest> reads;
    // Every other lead from the last down: 1500 gets, so the r-th outcome is lead 2999 - 2r; then
    // a missing document and a query finding lead 7.
    for (int i = kLeads - 1; i >= 0; i -= 2)
        reads.emplace_back(db->doc("leads/" + idOf(i)));
    reads.emplace_back(db->doc("leads/missing"));
    reads.emplace_back(db->collection("leads").where("n", 7));
    const std::vector<ReadOutcome> many = await(db->readMany(reads));
    ASSERT_EQ(many.size(), reads.size());
    for (size_t r = 0; r + 2 < reads.size(); ++r)
        ASSERT_EQ(many[r].snapshot().data, leadOf(kLeads - 1 - 2 * int(r)));
    EXPECT_FALSE(many[reads.size() - 2].snapshot().exists);
    EXPECT_EQ(many.back().query().size(), 1);
    // A query's documents that go on over many parts come as its one outcome, at each
    // place it is asked.
    const std::vector<ReadOutcome> spread = await(db->readMany(
        { db->doc("leads/" + idOf(5)), db->collection("leads"), db->doc("leads/missing"), db->collection("leads") }));
    ASSERT_EQ(spread.size(), 4u);
    EXPECT_EQ(spread[0].snapshot().data, leadOf(5));
    EXPECT_FALSE(spread[2].snapshot().exists);
    for (const size_t r : { size_t(1), size_t(3) }) {
        ASSERT_EQ(spread[r].query().size(), kLeads) << r;
        for (int i = 0; i < kLeads; ++i) {
            ASSERT_EQ(spread[r].query().docs[size_t(i)].path, "leads/" + idOf(i)) << r;
            ASSERT_EQ(spread[r].query().docs[size_t(i)].data, leadOf(i)) << r;
        }
    }

    // One connection straight to Postgres overwrites lead l02990 (kLeads - 10) with bytes the
    // server cannot decode, so it sits late in the answer.
    server::ConnectionPool pool(backend.conninfo(), 1);
    pool.withConnection([&](server::SqlConnection& sql) {
        sql.run("UPDATE documents SET data = '\\x010805' WHERE parent = 'leads' AND id = $1",
            { server::SqlParam::text(idOf(kLeads - 10)) });
    });
    try {
        await(db->collection("leads").get());
        ADD_FAILURE() << "a query holding a damaged document was answered";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "data-loss");
    }
    // In a many-reads call the damaged document fails its own read only.
    const std::vector<ReadOutcome> damaged
        = await(db->readMany({ db->collection("leads"), db->doc("leads/" + idOf(kLeads - 1)) }));
    ASSERT_EQ(damaged.size(), 2u);
    try {
        // The throw comes when the outcome is opened; its neighbour, a get of another lead, is
        // answered normally.
        damaged[0].query();
        ADD_FAILURE() << "a read holding a damaged document was answered";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "data-loss");
    }
    EXPECT_EQ(damaged[1].snapshot().data, leadOf(kLeads - 1));
    // The call that failed left the database's calls in order.
    await(db->doc("leads/" + idOf(kLeads - 10)).set(leadOf(0)));
    EXPECT_EQ(await(db->collection("leads").get()).size(), kLeads);
}

// Ids are any text but "/", NUL and control characters: a many-reads call finds each
// one, whatever it holds.
TEST_F(RemoteBackend, AManyReadsCallFindsEveryIdWhateverItHolds)
{
    auto db = client();
    // All but the last are stored.
    const QStringList ids { "a\"b", "back\\slash", "{braces}", "com,ma", " spaced ", "NULL", "日本" };
    std::vector<ReadRequest> reads;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i + 1 < ids.size())
            await(db->doc("leads/" + ids[i]).set({ { "i", int(i) } }));
        reads.emplace_back(db->doc("leads/" + ids[i]));
    }
    const std::vector<ReadOutcome> many = await(db->readMany(reads));
    ASSERT_EQ(many.size(), reads.size());
    for (size_t r = 0; r + 1 < many.size(); ++r)
        EXPECT_EQ(many[r].snapshot().data, (ValueMap { { "i", int(r) } })) << ids[qsizetype(r)].toStdString();
    EXPECT_FALSE(many.back().snapshot().exists);
}

TEST_F(RemoteBackend, QueriesAndManyReadsPastTheServersLimitsAreRefusedAsInvalid)
{
    auto db = client();
    Query wide = db->collection("students");
    // i runs from 0 to 32: 33 filters on distinct fields.
    for (int i = 0; i <= 32; ++i)
        wide = wide.where(QStringLiteral("f%1").arg(i), i);
    try {
        await(wide.get());
        ADD_FAILURE() << "a query of 33 filters was answered";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }
    // 5001 gets in one call; the refusal must come as invalid-argument, and the get after shows
    // the server still answers.
    const std::vector<ReadRequest> many(5001, ReadRequest(db->doc("students/ada")));
    try {
        await(db->readMany(many));
        ADD_FAILURE() << "5,001 reads in one call were answered";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }
    // The server is still there.
    EXPECT_FALSE(await(db->doc("students/ada").get()).exists);
}

// A student's posts past the daily cap of the server's settings are refused with a
// sentence the desktop shows; another student still posts.
TEST_F(RemoteBackend, PostsPastAStudentsDailyCapAreRefusedWithASentence)
{
    // A server of the test's own, with a cap of 3 posts a student a day from its settings; it is
    // killed at the end.
    const int capped = backend.startServer(QJsonObject { { "limits", QJsonObject { { "postsPerStudentPerDay", 3 } } } });
    const auto post = [](RemoteDocumentDatabase& db, const QString& author, int n) {
        // Ids such as "pia-0" from the part of the address before "@"; create, not set, so each is
        // a new post counted against the cap.
        return db.doc(QStringLiteral("communityPosts/%1-%2").arg(author.section(u'@', 0, 0)).arg(n))
            .create({ { "authorEmail", author }, { "text", "Hello" }, { "isHidden", false }, { "isPinned", false },
                { "reportCount", 0 } });
    };
    auto pia = signedInDatabase(QStringLiteral("pia@example.com"), sessionDir.path(), capped);
    for (int n = 0; n < 3; ++n)
        await(post(*pia, QStringLiteral("pia@example.com"), n));
    try {
        await(post(*pia, QStringLiteral("pia@example.com"), 3));
        ADD_FAILURE() << "a fourth post in a day was stored";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), "resource-exhausted");
        // The message is compared whole, since the desktop shows it to the student.
        EXPECT_EQ(error.message(), "You have shared 3 posts today, the most for one day. Try again tomorrow.");
    }
    TempDataDir otherSession;
    // Another student, in a session directory of its own, still posts after pia reached her cap:
    // the cap is counted for each student.
    auto raj = signedInDatabase(QStringLiteral("raj@example.com"), otherSession.path(), capped);
    await(post(*raj, QStringLiteral("raj@example.com"), 0));
    // Three of pia's and one of raj's; the refused fourth was not stored.
    EXPECT_EQ(await(client(capped)->collection("communityPosts").get()).size(), 4);
    backend.killServer(capped);
}

// name becomes the test's name; fill builds the commit request the case sends.
struct MalformedCase {
    const char* name;
    void (*fill)(backend::v1::CommitRequest& request);
};

// Appends one write whose document path is the given segments, with its kind and data left as the
// message defaults them.
void oneWrite(backend::v1::CommitRequest& request, std::initializer_list<const char*> path)
{
    backend::v1::Write* write = request.add_writes();
    for (const char* segment : path)
        write->add_document(segment);
}

// A document's data goes as a flat list of nodes: a map node gives its size and the keyed nodes
// after it are its entries, nested maps in turn. Each case breaks one rule: a key with no value, a
// size of 4,000,000,000 with no entries, data that is not a map, invalid UTF-8, a key twice, 201
// nested maps, "/" in an id, a one-segment path, kind 99 and 5 MiB of text.
const std::vector<MalformedCase> kMalformedCases = {
    { "NodeWithoutAValue",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            r.mutable_writes(0)->mutable_data()->add_nodes()->set_map_size(1);
            r.mutable_writes(0)->mutable_data()->add_nodes()->set_key("a");
        } },
    { "MapShorterThanItsSize",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            r.mutable_writes(0)->mutable_data()->add_nodes()->set_map_size(4000000000u);
        } },
    { "DataThatIsNotAMap",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            r.mutable_writes(0)->mutable_data()->add_nodes()->set_integer_value(1);
        } },
    { "TextThatIsNotUtf8",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            r.mutable_writes(0)->mutable_data()->add_nodes()->set_map_size(1);
            auto* node = r.mutable_writes(0)->mutable_data()->add_nodes();
            node->set_key("a");
            node->set_text_value(std::string("\xff\xfe", 2));
        } },
    { "RepeatedKey",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            auto* data = r.mutable_writes(0)->mutable_data();
            data->add_nodes()->set_map_size(2);
            for (int i = 0; i < 2; ++i) {
                auto* node = data->add_nodes();
                node->set_key("a");
                node->set_bool_value(true);
            }
        } },
    { "NestingPastTheLimit",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            auto* data = r.mutable_writes(0)->mutable_data();
            data->add_nodes()->set_map_size(1);
            for (int i = 0; i < 200; ++i) {
                auto* node = data->add_nodes();
                node->set_key("a");
                node->set_map_size(1);
            }
            auto* last = data->add_nodes();
            last->set_key("a");
            last->set_null_value(true);
        } },
    { "SlashInsideAnId",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada/x" });
        } },
    { "OddPath", [](backend::v1::CommitRequest& r) { oneWrite(r, { "students" }); } },
    { "UnknownWriteKind",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            r.mutable_writes(0)->set_kind(static_cast<backend::v1::Write::Kind>(99));
        } },
    { "OverTheSizeLimit",
        [](backend::v1::CommitRequest& r) {
            oneWrite(r, { "students", "ada" });
            auto* data = r.mutable_writes(0)->mutable_data();
            data->add_nodes()->set_map_size(1);
            auto* node = data->add_nodes();
            node->set_key("a");
            node->set_text_value(std::string(5 * 1024 * 1024, 'x'));
        } },
};

// Runs one test for each entry of kMalformedCases, on the fixture's shared backend.
class MalformedRequests : public RemoteBackend, public ::testing::WithParamInterface<MalformedCase> { };

TEST_P(MalformedRequests, AreRefusedAsInvalidAndWriteNothing)
{
    // A raw stub, since the desktop's client would never send these requests.
    auto stub = rawStub<backend::v1::Documents>(backend.settingsFor(0));
    backend::v1::CommitRequest request;
    GetParam().fill(request);
    backend::v1::CommitResponse response;
    grpc::ClientContext context;
    // A caller the paths allow: a signed-out one is refused before its values are read.
    RemoteSession session(sessionDir.path());
    signInOnServer(session, QString::fromLatin1(LocalBackend::kMainAdminEmail));
    context.AddMetadata(std::string(kSessionTokenKey), session.token());
    const grpc::Status status = stub->Commit(&context, request, &response);
    // Each case must be refused as invalid-argument, not with another code.
    EXPECT_EQ(status.error_code(), grpc::INVALID_ARGUMENT) << status.error_message();
    // The server is still there and wrote nothing.
    auto db = client();
    // SetUp cleared the documents, so an empty collection means no case wrote anything before it
    // was refused.
    EXPECT_TRUE(await(db->collection("students").get()).isEmpty());
}

// Names each instance after the case's name, such as
// Cases/MalformedRequests.AreRefusedAsInvalidAndWriteNothing/OddPath.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedRequests, ::testing::ValuesIn(kMalformedCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
