// Each client's share of a server's database connections: the clients waiting for one
// served in turn, a visitor's calls from one address held to their share while another
// caller's are answered, and a read in parts that its caller leaves unread holding no
// connection at all.

#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "server/fair_turns.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/held_calls.h"

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

// The round of waiting clients, one row per shape: the calls that join, in order (one
// letter a client), the clients already holding their whole share, and the clients
// served one after another as connections free up.
TEST(FairTurnsOfWaitingClients, EachWaitingClientIsServedOnceATurn)
{
    struct Row {
        const char* shape;
        std::string joins;
        std::set<std::string> atTheirShare;
        std::string served;
    };
    const Row rows[] = {
        { "a client with a hundred waiting calls and one with one", std::string(100, 'v') + "s", {}, "vsvvv" },
        { "three clients joining in between", "aabcca", {}, "abcaca" },
        { "a client holding its share is passed over", "vvvs", { "v" }, "s" },
        { "the clients served go behind those still waiting", "abcabc", {}, "abcabc" },
    };
    for (const Row& row : rows) {
        server::FairTurns turns;
        for (const char client : row.joins)
            turns.join(std::string(1, client));
        const auto mayTake = [&](const std::string& client) { return !row.atTheirShare.contains(client); };
        std::string served;
        while (served.size() < row.served.size()) {
            std::string next;
            for (const char client : std::string("abcsv"))
                if (turns.isTurnOf(std::string(1, client), mayTake))
                    next = std::string(1, client);
            if (next.empty())
                break;
            served += next;
            turns.leave(next, true);
        }
        EXPECT_EQ(served, row.served) << row.shape;
    }
}

// A call that gives up waiting keeps its client's place for the client's other calls,
// and a client whose last call gives up leaves the round.
TEST(FairTurnsOfWaitingClients, ACallThatGivesUpLeavesItsClientsPlace)
{
    server::FairTurns turns;
    const auto any = [](const std::string&) { return true; };
    turns.join("v");
    turns.join("v");
    turns.join("s");
    turns.leave("v", false);
    EXPECT_TRUE(turns.isTurnOf("v", any));
    turns.leave("v", false);
    EXPECT_TRUE(turns.isTurnOf("s", any));
}

// The sessions of one address, counted against it until they are looked up, take turns
// within its turn: a second student's call behind the same address waits for one call
// of the first, not for all of them.
TEST(FairTurnsOfWaitingClients, TheCallersBehindOneClientTakeTurnsWithinItsTurn)
{
    server::FairTurns turns;
    const std::pair<std::string, std::string> joins[] = { { "office", "ana" }, { "office", "ana" },
        { "office", "ana" }, { "office", "ben" }, { "visitor", "visitor" }, { "visitor", "visitor" } };
    for (const auto& [client, caller] : joins)
        turns.join(client, caller);
    const auto any = [](const std::string&) { return true; };
    std::vector<std::string> served;
    for (size_t i = 0; i < std::size(joins); ++i)
        for (const auto& [client, caller] : { std::pair<std::string, std::string> { "office", "ana" },
                 { "office", "ben" }, { "visitor", "visitor" } })
            if (turns.isTurnOf(client, caller, any)) {
                served.push_back(caller);
                turns.leave(client, caller, true);
                break;
            }
    EXPECT_EQ(served, (std::vector<std::string> { "ana", "visitor", "ben", "visitor", "ana", "ana" }));
}

constexpr int kUniversities = 200;

// A backend of its own, with a catalogue of published universities that anyone may read.
class ConnectionShares : public HeldCallsBackend {
protected:
    int startWithCatalogue(QJsonObject limits = {})
    {
        limits.insert(QStringLiteral("maxMessageBytes"), 4194304);
        limits.insert(QStringLiteral("connections"), 8);
        const int server = startServer(QJsonObject { { "limits", limits } });
        put(largeCatalogue(kUniversities, 2 * 1024), 50);
        return server;
    }

    static std::string universityId(int i) { return QStringLiteral("u%1").arg(i, 3, 10, QChar(u'0')).toStdString(); }

    // The connections of server `server` in a transaction that has lasted more than a second.
    int longTransactions(int server)
    {
        const QByteArray statement = "SELECT count(*)::text FROM pg_stat_activity "
                                     "WHERE xact_start < now() - interval '1 second' AND application_name = 'server-"
            + QByteArray::number(server) + "'";
        return sql(statement.constData()).toInt();
    }
};

// A client whose receive window takes in unasked only a few kilobytes of what the server
// sends.
std::unique_ptr<v1::Documents::Stub> smallWindowStub(const BackendServerSettings& address)
{
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 8 * 1024);
    return v1::Documents::NewStub(rawChannel(address, arguments));
}

// The published catalogue, as the desktop asks for it signed in or not.
v1::QueryRequest catalogueQuery()
{
    v1::QueryRequest query;
    wire::encodePath({ QStringLiteral("universities") }, *query.mutable_collection());
    v1::Filter* published = query.add_filters();
    published->set_field("isPublished");
    wire::encodeValue(Value(true), *published->mutable_equals());
    return query;
}

// A read in parts its caller takes the first part of and then leaves unread until told
// to take the rest.
class UnreadInParts {
public:
    UnreadInParts(v1::Documents::Stub& stub, const std::string& token, const v1::ReadManyRequest* many)
    {
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
        if (!token.empty())
            context_.AddMetadata(std::string(server::kSessionTokenKey), token);
        if (many)
            manyReader_ = stub.ReadManyInParts(&context_, *many);
        else
            queryReader_ = stub.RunQueryInParts(&context_, catalogueQuery());
    }

    // Whether a first part came.
    bool firstPart()
    {
        if (queryReader_) {
            v1::QueryResponse part;
            return queryReader_->Read(&part) && count(part);
        }
        v1::ReadManyResponse part;
        return manyReader_->Read(&part) && count(part);
    }
    // Takes the rest: how the read ended, with the documents it gave in `documents`.
    grpc::Status rest(int& documents)
    {
        if (queryReader_) {
            v1::QueryResponse part;
            while (queryReader_->Read(&part))
                count(part);
        } else {
            v1::ReadManyResponse part;
            while (manyReader_->Read(&part))
                count(part);
        }
        documents = documents_;
        return queryReader_ ? queryReader_->Finish() : manyReader_->Finish();
    }
    void cancel() { context_.TryCancel(); }

private:
    bool count(const v1::QueryResponse& part)
    {
        documents_ += part.documents_size();
        return true;
    }
    bool count(const v1::ReadManyResponse& part)
    {
        for (const v1::ReadResult& result : part.results())
            documents_ += result.has_document() ? int(result.document().exists()) : result.documents().documents_size();
        return true;
    }

    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReader<v1::QueryResponse>> queryReader_;
    std::unique_ptr<grpc::ClientReader<v1::ReadManyResponse>> manyReader_;
    int documents_ = 0;
};

// A student's read of the whole catalogue in parts, then her Get of one university: how
// long both took, each answered whole.
milliseconds studentsReads(v1::Documents::Stub& stub, const std::string& token)
{
    const auto start = std::chrono::steady_clock::now();
    UnreadInParts query(stub, token, nullptr);
    int documents = 0;
    const grpc::Status read = query.rest(documents);
    EXPECT_TRUE(read.ok()) << read.error_message();
    EXPECT_EQ(documents, kUniversities);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    context.AddMetadata(std::string(server::kSessionTokenKey), token);
    v1::GetRequest request;
    wire::encodePath({ QStringLiteral("universities"), QStringLiteral("u001") }, *request.mutable_document());
    v1::GetResponse response;
    const grpc::Status got = stub.Get(&context, request, &response);
    EXPECT_TRUE(got.ok()) << got.error_message();
    EXPECT_TRUE(response.document().exists());
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// Reads in parts a visitor opens from one address on a small receive window and leaves
// unread (or another student, for the shape no signed-out screen sends), one row per shape: a student's query in parts and Get beside them are answered
// about as quickly as with nothing else on the server (they once waited for a
// connection until refused), and each visitor's read, taken at last, is whole.
TEST_F(ConnectionShares, UnreadSignedOutReadsInPartsLeaveAStudentsReadsAnswered)
{
    v1::ReadManyRequest manyGets;
    for (int i = 0; i < 4000; ++i)
        wire::encodePath({ QStringLiteral("universities"), QString::fromStdString(universityId(i % kUniversities)) },
            *manyGets.add_reads()->mutable_get()->mutable_document());
    manyGets.set_results_may_go_on(true);
    struct Row {
        const char* shape;
        int reads;
        const v1::ReadManyRequest* many;
        int documents;
        // Whether another student sends them; else a visitor, who may send only the
        // reads the signed-out screens send.
        bool signedIn = false;
    };
    const Row rows[] = {
        { "six many-reads calls of 4,000 gets from another student", 6, &manyGets, 4000, true },
        { "six queries of the whole catalogue", 6, nullptr, kUniversities },
        { "the most reads in parts one client may open, queries of the catalogue", 32, nullptr, kUniversities },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const int server = startWithCatalogue();
        const BackendServerSettings address = backend_->settingsFor(server);
        const std::string token = studentToken(1);
        const auto student = ownConnectionStub<v1::Documents>(address);
        // On a server with nothing else to do, once warmed up.
        studentsReads(*student, token);
        milliseconds alone = milliseconds::max();
        for (int i = 0; i < 3; ++i)
            alone = std::min(alone, studentsReads(*student, token));

        const auto visitor = smallWindowStub(address);
        const std::string hostileToken = row.signedIn ? studentToken(2) : std::string();
        std::vector<std::unique_ptr<UnreadInParts>> unread;
        for (int r = 0; r < row.reads; ++r)
            unread.push_back(std::make_unique<UnreadInParts>(*visitor, hostileToken, row.many));
        for (const auto& read : unread)
            ASSERT_TRUE(read->firstPart());
        const milliseconds beside = studentsReads(*student, token);
        std::printf("%s: a student's query in parts and Get took %lld ms alone, %lld ms beside them\n", row.shape,
            static_cast<long long>(alone.count()), static_cast<long long>(beside.count()));
        // What a busy two-core machine may add; a read waiting for a connection held by
        // an unread one would wait until refused.
        EXPECT_LT(beside.count(), 4 * alone.count() + 2000);

        for (const auto& read : unread) {
            int documents = 0;
            const grpc::Status status = read->rest(documents);
            EXPECT_TRUE(status.ok()) << status.error_message();
            EXPECT_EQ(documents, row.documents);
        }
        backend_->killServer(server);
    }
}

// A hundred calls from one client wait for the two connections of a server that has
// two: a student's Get, asked while they wait, is answered in its turn, after a call or
// two of theirs, not after all of them. The busy client is a visitor, or another
// student behind the same address, whose calls count against the address until their
// session is looked up.
TEST_F(ConnectionShares, AStudentsCallIsServedInItsTurnBesideAHundredWaitingCallsOfAnotherClient)
{
    struct Row {
        const char* busy;
        bool signedIn;
    };
    for (const Row row : { Row { "a visitor", false }, Row { "another student behind the same address", true } }) {
        SCOPED_TRACE(row.busy);
        backend_->clearDocuments();
        const int server = startServer(QJsonObject { { "limits",
            QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 2 }, { "connectionsPerSignedOutClient", 2 },
                { "connectionsPerClient", 2 } } } });
        put(largePosts(8), 4);
        put(largeCatalogue(2, 1024));
        const BackendServerSettings address = backend_->settingsFor(server);
        const std::string token = studentToken(1);
        const std::string busyToken = row.signedIn ? studentToken(2) : std::string();
        const auto busy = ownConnectionStub<v1::Documents>(address);
        const auto student = ownConnectionStub<v1::Documents>(address);

        constexpr int kCalls = 100;
        std::atomic<int> answered = 0;
        std::atomic<int> refused = 0;
        std::vector<std::thread> calls;
        for (int i = 0; i < kCalls; ++i)
            calls.emplace_back([&] {
                grpc::ClientContext context;
                context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
                if (!busyToken.empty())
                    context.AddMetadata(std::string(server::kSessionTokenKey), busyToken);
                v1::QueryResponse response;
                const grpc::Status status = busy->RunQuery(&context, visiblePosts(4), &response);
                ++(status.ok() ? answered : refused);
            });
        // Both connections taken, and calls waiting behind them.
        ASSERT_TRUE(eventually([&] {
            const QByteArray statement = "SELECT count(*)::text FROM pg_stat_activity WHERE state = 'active' "
                                         "AND application_name = 'server-"
                + QByteArray::number(server) + "'";
            return sql(statement.constData()).toInt() >= 2 || answered + refused > 0;
        }));
        const int before = answered + refused;

        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
        v1::GetRequest request;
        wire::encodePath({ QStringLiteral("universities"), QStringLiteral("u001") }, *request.mutable_document());
        v1::GetResponse response;
        const grpc::Status got = student->Get(&context, request, &response);
        const int after = answered + refused;
        for (std::thread& call : calls)
            call.join();
        std::printf("%s: its calls ended: %d before the student's Get was asked, %d before it was answered, "
                    "%d of %d refused in all\n",
            row.busy, before, after, refused.load(), kCalls);
        EXPECT_TRUE(got.ok()) << got.error_message();
        EXPECT_TRUE(response.document().exists());
        // Asked with most of the busy client's calls still waiting, and answered well
        // before their end: served one call a turn, it waits for a few of them.
        ASSERT_LT(before, kCalls / 2);
        EXPECT_LT(after - before, kCalls / 4);
        backend_->killServer(server);
    }
}

// Reads in parts three students leave unread hold no database connection while they
// wait, neither in a transaction nor taken from the pool; each, taken at last, is whole.
TEST_F(ConnectionShares, AReadInPartsLeftUnreadHoldsNoConnection)
{
    const int server = startWithCatalogue();
    const BackendServerSettings address = backend_->settingsFor(server);
    v1::ReadManyRequest many;
    for (int i = 0; i < kUniversities; ++i)
        wire::encodePath({ QStringLiteral("universities"), QString::fromStdString(universityId(i)) },
            *many.add_reads()->mutable_get()->mutable_document());
    *many.add_reads()->mutable_query() = catalogueQuery();
    many.set_results_may_go_on(true);
    std::vector<std::unique_ptr<v1::Documents::Stub>> students;
    std::vector<std::unique_ptr<UnreadInParts>> unread;
    for (int s = 0; s < 3; ++s) {
        students.push_back(smallWindowStub(address));
        for (int r = 0; r < 4; ++r)
            unread.push_back(std::make_unique<UnreadInParts>(*students.back(), studentToken(s), r % 2 ? &many : nullptr));
    }
    for (const auto& read : unread)
        ASSERT_TRUE(read->firstPart());
    // Given the time to hold one, none has.
    EXPECT_FALSE(eventually([&] { return longTransactions(server) > 0; }, 2000));
    const QByteArray busy = "SELECT count(*)::text FROM pg_stat_activity WHERE state <> 'idle' "
                            "AND application_name = 'server-"
        + QByteArray::number(server) + "'";
    EXPECT_EQ(sql(busy.constData()).toInt(), 0);

    for (size_t r = 0; r < unread.size(); ++r) {
        int documents = 0;
        const grpc::Status status = unread[r]->rest(documents);
        EXPECT_TRUE(status.ok()) << r << ": " << status.error_message();
        EXPECT_EQ(documents, r % 2 ? 2 * kUniversities : kUniversities) << r;
    }
}

} // namespace
} // namespace velmora::test
