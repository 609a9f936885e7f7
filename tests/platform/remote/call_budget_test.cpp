// What one call may use of a server, whoever makes it: its time from arrival, whatever
// deadline its caller gave or none, and the rows it may examine and decode; a
// signed-out caller gets less of each.

#include "protocol/wire_values.h"
#include "server/caller.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/platform/remote/suite_backend.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

v1::ReadManyRequest oneGetOf(const QString& path)
{
    v1::ReadManyRequest request;
    wire::encodePath(path.split(u'/'), *request.add_reads()->mutable_get()->mutable_document());
    return request;
}

v1::CommitRequest ownRecordSet(const QString& email)
{
    v1::CommitRequest request;
    v1::Write* write = request.add_writes();
    write->set_kind(v1::Write::SET);
    wire::encodePath({ QStringLiteral("students"), email }, *write->mutable_document());
    wire::encodeMap({ { "email", email } }, *write->mutable_data());
    return request;
}

class CallBudgets : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        backend_->clearAccounts();
    }

    std::string studentToken(int n) { return test::studentToken(pool_, n); }

    // The first column of the first row of a statement of the test's own, as text.
    QByteArray sql(const char* statement)
    {
        QByteArray first;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows = sql.run(statement);
            if (rows.size() > 0 && !rows.isNull(0, 0))
                first = rows.bytes(0, 0);
        });
        return first;
    }

    // How many of the server's connections wait for a lock now.
    int waitingForALock(int server)
    {
        const QByteArray statement = "SELECT count(*)::text FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                     "AND application_name = 'server-"
            + QByteArray::number(server) + "'";
        return sql(statement.constData()).toInt();
    }
};

// A call whose caller gave no deadline, held by a lock the test keeps on every document
// while the server's own lock and statement timeouts are ten minutes: the server ends it
// at its budget's time (shorter signed out) with "deadline-exceeded", and the database
// stops what its transaction ran. Before, such a call had a year.
TEST_F(CallBudgets, ACallWithoutADeadlineEndsAtTheServersTimeForItsCaller)
{
    constexpr int kSignedInMs = 3000;
    constexpr int kSignedOutMs = 1000;
    const int server = startServer(QJsonObject {
        { "timeouts",
            QJsonObject { { "lockMs", 600000 }, { "statementMs", 600000 }, { "callMs", kSignedInMs },
                { "signedOutCallMs", kSignedOutMs } } },
    });
    const auto documents = rawStub<v1::Documents>(backend_->settingsFor(server));
    const std::string student = studentToken(1);

    struct Row {
        const char* name;
        std::string token;
        bool commit;
        int budgetMs;
    };
    const Row rows[] = {
        { "a signed-out many-reads call", {}, false, kSignedOutMs },
        { "a student's many-reads call", student, false, kSignedInMs },
        { "a student's commit", student, true, kSignedInMs },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server::SqlConnection holder(PQconnectdb(backend_->conninfo().toUtf8().constData()));
        holder.run("BEGIN");
        holder.run("LOCK TABLE documents IN ACCESS EXCLUSIVE MODE");
        const auto asked = std::chrono::steady_clock::now();
        std::future<grpc::Status> answered = std::async(std::launch::async, [&] {
            grpc::ClientContext context;
            if (!row.token.empty())
                context.AddMetadata(std::string(server::kSessionTokenKey), row.token);
            if (row.commit) {
                v1::CommitResponse response;
                return documents->Commit(&context, ownRecordSet(studentEmail(1)), &response);
            }
            v1::ReadManyResponse response;
            return documents->ReadMany(&context, oneGetOf(QStringLiteral("universities/u1")), &response);
        });
        // Far past the budget, the lock is let go, so that a server without one answers too.
        const bool inTime = answered.wait_for(milliseconds(row.budgetMs + 5000)) == std::future_status::ready;
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
        const int stillWaiting = waitingForALock(server);
        holder.run("ROLLBACK");
        const grpc::Status status = answered.get();
        std::printf("%s: answered after %lld ms\n", row.name, static_cast<long long>(took.count()));
        EXPECT_TRUE(inTime);
        EXPECT_EQ(status.error_code(), grpc::DEADLINE_EXCEEDED) << status.error_message();
        EXPECT_GE(took.count(), row.budgetMs - 100);
        EXPECT_EQ(stillWaiting, 0);
    }
}

// `count` visible community posts of `bytes` of text each, as students may make them.
DocumentRows visiblePostsOf(int count, qsizetype bytes)
{
    DocumentRows posts;
    for (int i = 0; i < count; ++i)
        posts.push_back({ QStringLiteral("communityPosts/b%1").arg(i, 3, 10, QChar(u'0')),
            { { "authorEmail", "ann@example.com" }, { "text", noise(bytes, quint32(500 + i)) }, { "isHidden", false },
                { "createdAt", Timestamp::fromMillis(1700000000000 + i * 60000) } } });
    return posts;
}

// One many-reads call of `count` queries of posts by a text none holds: the database
// narrows each to the visible posts, and the server decodes every one of them.
v1::ReadManyRequest postsByAbsentTexts(int count)
{
    v1::ReadManyRequest request;
    for (int i = 0; i < count; ++i) {
        v1::QueryRequest* query = request.add_reads()->mutable_query();
        wire::encodePath({ QStringLiteral("communityPosts") }, *query->mutable_collection());
        v1::Filter* hidden = query->add_filters();
        hidden->set_field("isHidden");
        wire::encodeValue(Value(false), *hidden->mutable_equals());
        v1::Filter* text = query->add_filters();
        text->set_field("text");
        wire::encodeValue(Value(QStringLiteral("no such text %1").arg(i)), *text->mutable_equals());
    }
    return request;
}

v1::QueryRequest publishedUniversities()
{
    v1::QueryRequest query = collectionQuery("universities");
    v1::Filter* published = query.add_filters();
    published->set_field("isPublished");
    wire::encodeValue(Value(true), *published->mutable_equals());
    return query;
}

// The rows a call examines are counted against its budget, smaller signed out: past it
// the call is refused with a sentence, having cost the server about its budget; within
// it, the same read is answered. Before, nothing but the caller's deadline bounded a
// call: the many-reads row decoded 400 x 20 posts (800 MB). A query reads only the
// fields it names, so a row costs the same whatever its size, and the budgets here are
// set below the rows the refused reads examine: 200 candidates and 200 answers for the
// catalogue, 400 x 20 candidates for the posts.
TEST_F(CallBudgets, ACallPastItsRowBudgetIsRefusedWithASentence)
{
    const int server = startServer(QJsonObject {
        { "limits",
            QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 8 }, { "rowsPerCall", 5000 },
                { "signedOutRowsPerCall", 150 } } },
    });
    put(largeCatalogue(200, 40 * 1024), 50);
    put(visiblePostsOf(20, 100 * 1024), 10);
    const auto documents = rawDocumentsStub(backend_->settingsFor(server));
    const std::string student = studentToken(1);
    const auto withCaller = [](grpc::ClientContext& context, const std::string& token) {
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
        if (!token.empty())
            context.AddMetadata(std::string(server::kSessionTokenKey), token);
    };
    // The indexes of the fields are made once, before anything is measured.
    {
        grpc::ClientContext context;
        withCaller(context, student);
        v1::ReadManyResponse response;
        v1::ReadManyRequest warm = postsByAbsentTexts(1);
        *warm.add_reads()->mutable_query() = publishedUniversities();
        ASSERT_TRUE(documents->ReadMany(&context, warm, &response).ok());
    }

    struct Row {
        const char* name;
        std::string token;
        int queries; // 0: the published catalogue in one query
        bool refused;
    };
    const Row rows[] = {
        { "signed out, the catalogue of 200 universities of 40 KiB", {}, 0, true },
        { "a student, the same catalogue", student, 0, false },
        { "a student, 400 queries over 20 posts of 100 KiB", student, 400, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double cpuBefore = backend_->serverCpuMs(server);
        grpc::ClientContext context;
        withCaller(context, row.token);
        grpc::Status status;
        int found = 0;
        if (row.queries == 0) {
            v1::QueryResponse response;
            status = documents->RunQuery(&context, publishedUniversities(), &response);
            found = response.documents_size();
        } else {
            v1::ReadManyResponse response;
            status = documents->ReadMany(&context, postsByAbsentTexts(row.queries), &response);
            found = response.results_size();
        }
        const double cpuMs = backend_->serverCpuMs(server) - cpuBefore;
        std::printf("%s: %.0f ms of server CPU\n", row.name, cpuMs);
        if (!row.refused) {
            EXPECT_TRUE(status.ok()) << status.error_message();
            EXPECT_EQ(found, 200);
            continue;
        }
        EXPECT_EQ(status.error_code(), grpc::RESOURCE_EXHAUSTED) << status.error_message();
        EXPECT_EQ(status.error_details(), "resource-exhausted");
        EXPECT_EQ(status.error_message(),
            "This request asks the server to look through more records than one request may. Ask for fewer at once, "
            "or narrow the search.");
        // About the budget's rows looked through, not 8,000 posts.
        EXPECT_LT(cpuMs, 4000);
    }
}

// What a visitor's screens read, and each read beside them that no screen makes: a
// caller without a session may make only the first, one at a time; a student may make
// any of them.
TEST_F(CallBudgets, ASignedOutCallerReadsOnlyWhatTheSignedOutScreensRead)
{
    const int server = startServer();
    put(largeCatalogue(3, 1024));
    const auto documents = rawDocumentsStub(backend_->settingsFor(server));
    const std::string student = studentToken(1);

    const auto query = [](const char* collection, std::vector<std::pair<const char*, Value>> filters,
                           const char* newestFirstBy = nullptr, int limit = 0) {
        v1::QueryRequest out;
        wire::encodePath(QString::fromLatin1(collection).split(u'/'), *out.mutable_collection());
        for (const auto& [field, value] : filters) {
            v1::Filter* filter = out.add_filters();
            filter->set_field(field);
            wire::encodeValue(value, *filter->mutable_equals());
        }
        if (newestFirstBy) {
            out.add_orders()->set_field(newestFirstBy);
            out.mutable_orders(0)->set_descending(true);
        }
        if (limit > 0) {
            out.set_has_limit(true);
            out.set_limit(limit);
        }
        return out;
    };
    struct Row {
        const char* name;
        std::optional<QString> get;
        std::optional<v1::QueryRequest> query;
        int reads = 1; // more than one: a many-reads call of the query that many times
        grpc::StatusCode signedOut;
    };
    const Row rows[] = {
        { "the runtime settings", QStringLiteral("publicConfig/runtimeServices"), {}, 1, grpc::OK },
        { "the advisers' routing", QStringLiteral("settings/supportRouting"), {}, 1, grpc::OK },
        { "the published universities", {}, query("universities", { { "isPublished", true } }), 1, grpc::OK },
        { "a university's courses", {}, query("universities/u001/courses", {}), 1, grpc::OK },
        { "the published jobs", {}, query("jobs", { { "isPublished", true } }), 1, grpc::OK },
        { "the testimonials", {}, query("testimonials", {}, "createdAt"), 1, grpc::OK },
        { "the community board", {}, query("communityPosts", { { "isHidden", false } }, "createdAt", 400), 1,
            grpc::OK },
        { "the published universities in a many-reads call", {}, query("universities", { { "isPublished", true } }),
            1, grpc::OK },
        { "one university", QStringLiteral("universities/u001"), {}, 1, grpc::OK },
        { "every university", {}, query("universities", {}), 1, grpc::OK },
        { "the unpublished universities", {}, query("universities", { { "isPublished", false } }), 1,
            grpc::PERMISSION_DENIED },
        { "the universities by name", {}, query("universities", { { "isPublished", true } }, "name"), 1,
            grpc::PERMISSION_DENIED },
        { "posts by a text", {},
            query("communityPosts", { { "isHidden", false }, { "text", QStringLiteral("no such text") } }), 1,
            grpc::PERMISSION_DENIED },
        { "the community board, 5000 posts", {},
            query("communityPosts", { { "isHidden", false } }, "createdAt", 5000), 1, grpc::PERMISSION_DENIED },
        { "the published universities twice in one call", {},
            query("universities", { { "isPublished", true } }), 2, grpc::INVALID_ARGUMENT },
    };
    for (const Row& row : rows) {
        for (const std::string& token : { std::string(), student }) {
            SCOPED_TRACE(std::string(row.name) + (token.empty() ? ", signed out" : ", a student"));
            grpc::ClientContext context;
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
            if (!token.empty())
                context.AddMetadata(std::string(server::kSessionTokenKey), token);
            grpc::Status status;
            const bool many = row.reads > 1 || std::string_view(row.name).find("many-reads") != std::string_view::npos;
            if (row.get) {
                v1::GetRequest request;
                wire::encodePath(row.get->split(u'/'), *request.mutable_document());
                v1::GetResponse response;
                status = documents->Get(&context, request, &response);
            } else if (many) {
                v1::ReadManyRequest request;
                for (int i = 0; i < row.reads; ++i)
                    *request.add_reads()->mutable_query() = *row.query;
                v1::ReadManyResponse response;
                status = documents->ReadMany(&context, request, &response);
            } else {
                v1::QueryResponse response;
                status = documents->RunQuery(&context, *row.query, &response);
            }
            EXPECT_EQ(status.error_code(), token.empty() ? row.signedOut : grpc::OK) << status.error_message();
        }
    }
}

} // namespace
} // namespace velmora::test
