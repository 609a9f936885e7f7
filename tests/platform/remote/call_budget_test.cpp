// What one call may use of a server, whoever makes it: its time from arrival, whatever
// deadline its caller gave or none, and the rows it may examine and decode; a
// signed-out caller gets less of each.

#include "protocol/wire_values.h"
#include "server/caller.h"
#include "server/signed_out_reads.h"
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
            return documents->ReadMany(&context, oneGetOf(QStringLiteral("publicConfig/runtimeServices")), &response);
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
        *warm.add_reads()->mutable_query() = publishedCatalogue();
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
            status = documents->RunQuery(&context, publishedCatalogue(), &response);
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

// The sentences a caller without a session is refused with.
const char* const kNotSignedIn
    = "Without signing in, only what the app shows before sign-in can be read. Sign in to see more.";
const char* const kOneAtATime = "Without signing in, the app reads one list or document at a time.";
const char* const kNotThatOrder = "This list cannot be sorted that way without signing in.";

v1::QueryRequest queryOf(const char* collection, const std::vector<std::pair<const char*, Value>>& filters = {},
    const char* newestFirstBy = nullptr, int limit = 0)
{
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
}

// What each signed-out screen reads (the desktop's start, and the catalogue and the
// board as a session without the staff view reads them), and each read beside them
// that none makes: a caller without a session may make only the first, one a call, and
// is refused the rest with a sentence; a student may make all of them.
TEST_F(CallBudgets, ASignedOutCallerReadsOnlyWhatTheSignedOutScreensRead)
{
    const int server = startServer();
    put(largeCatalogue(3, 1024));
    put(visiblePostsOf(3, 100));
    const auto documents = rawDocumentsStub(backend_->settingsFor(server));
    const std::string student = studentToken(1);

    enum class Way { Get, Query, QueryInParts, ManyReads, ManyReadsInParts };
    struct Row {
        const char* name;
        Way way;
        QString get;
        v1::QueryRequest query;
        const char* refusal = nullptr; // signed out; none: answered
        int reads = 1; // of a many-reads call: the query so many times
    };
    v1::QueryRequest afterAPost = queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 400);
    afterAPost.mutable_start_after()->set_id("b001");
    wire::encodeValue(Value::map({ { "createdAt", Timestamp::fromMillis(1700000060000) } }),
        *afterAPost.mutable_start_after()->mutable_data());
    const Row rows[] = {
        { "the runtime settings", Way::Get, QStringLiteral("publicConfig/runtimeServices"), {} },
        { "the advisers' routing", Way::Get, QStringLiteral("settings/supportRouting"), {} },
        { "the testimonials", Way::Query, {}, queryOf("testimonials", {}, "createdAt") },
        { "the events", Way::Query, {}, queryOf("events") },
        { "the published universities", Way::Query, {}, queryOf("universities", { { "isPublished", true } }) },
        { "a university's courses", Way::Query, {}, queryOf("universities/u001/courses") },
        { "the published accommodations", Way::Query, {}, queryOf("accommodations", { { "isPublished", true } }) },
        { "the published jobs", Way::Query, {}, queryOf("jobs", { { "isPublished", true } }) },
        { "the community board", Way::Query, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 400) },
        { "the board's newest 20", Way::Query, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 20) },
        { "the testimonials in parts", Way::QueryInParts, {}, queryOf("testimonials", {}, "createdAt") },
        { "the published universities, the one read of a many-reads call", Way::ManyReads, {},
            queryOf("universities", { { "isPublished", true } }) },
        { "the board, the one read of a many-reads call in parts", Way::ManyReadsInParts, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 400) },

        { "another setting", Way::Get, QStringLiteral("publicConfig/consultationAvailability"), {}, kNotSignedIn },
        { "one university", Way::Get, QStringLiteral("universities/u001"), {}, kNotSignedIn },
        { "the broadcasts", Way::Query, {}, queryOf("broadcasts", {}, "createdAt", 60), kNotSignedIn },
        { "the broadcasts in parts", Way::QueryInParts, {}, queryOf("broadcasts", {}, "createdAt", 60), kNotSignedIn },
        { "every university", Way::Query, {}, queryOf("universities"), kNotSignedIn },
        { "the unpublished universities", Way::Query, {}, queryOf("universities", { { "isPublished", false } }),
            kNotSignedIn },
        { "posts by a text", Way::Query, {},
            queryOf("communityPosts", { { "isHidden", false }, { "text", QStringLiteral("no such text") } },
                "createdAt", 400),
            kNotSignedIn },
        { "the board, 5000 posts", Way::Query, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 5000), kNotSignedIn },
        { "the board without a limit", Way::Query, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt"), kNotSignedIn },
        { "the board after a post", Way::Query, {}, afterAPost, kNotSignedIn },
        { "the universities by name", Way::Query, {}, queryOf("universities", { { "isPublished", true } }, "name"),
            kNotThatOrder },
        { "the testimonials by name", Way::QueryInParts, {}, queryOf("testimonials", {}, "name"), kNotThatOrder },
        { "one university in a many-reads call", Way::ManyReads, QStringLiteral("universities/u001"), {},
            kNotSignedIn },
        { "the broadcasts in a many-reads call in parts", Way::ManyReadsInParts, {},
            queryOf("broadcasts", {}, "createdAt", 60), kNotSignedIn },
        { "the published universities twice in one call", Way::ManyReads, {},
            queryOf("universities", { { "isPublished", true } }), kOneAtATime, 2 },
        { "the board twice in one call in parts", Way::ManyReadsInParts, {},
            queryOf("communityPosts", { { "isHidden", false } }, "createdAt", 400), kOneAtATime, 2 },
    };
    for (const Row& row : rows) {
        for (const std::string& token : { std::string(), student }) {
            SCOPED_TRACE(std::string(row.name) + (token.empty() ? ", signed out" : ", a student"));
            grpc::ClientContext context;
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
            if (!token.empty())
                context.AddMetadata(std::string(server::kSessionTokenKey), token);
            v1::ReadManyRequest many;
            for (int i = 0; i < row.reads; ++i) {
                v1::Read* read = many.add_reads();
                if (row.get.isEmpty())
                    *read->mutable_query() = row.query;
                else
                    wire::encodePath(row.get.split(u'/'), *read->mutable_get()->mutable_document());
            }
            grpc::Status status;
            bool anyResultRefused = false;
            switch (row.way) {
            case Way::Get: {
                v1::GetRequest request;
                wire::encodePath(row.get.split(u'/'), *request.mutable_document());
                v1::GetResponse response;
                status = documents->Get(&context, request, &response);
                break;
            }
            case Way::Query: {
                v1::QueryResponse response;
                status = documents->RunQuery(&context, row.query, &response);
                break;
            }
            case Way::QueryInParts: {
                const auto reader = documents->RunQueryInParts(&context, row.query);
                v1::QueryResponse part;
                while (reader->Read(&part)) { }
                status = reader->Finish();
                break;
            }
            case Way::ManyReads: {
                v1::ReadManyResponse response;
                status = documents->ReadMany(&context, many, &response);
                for (const v1::ReadResult& result : response.results())
                    anyResultRefused = anyResultRefused || result.has_error();
                break;
            }
            case Way::ManyReadsInParts: {
                const auto reader = documents->ReadManyInParts(&context, many);
                v1::ReadManyResponse part;
                while (reader->Read(&part))
                    for (const v1::ReadResult& result : part.results())
                        anyResultRefused = anyResultRefused || result.has_error();
                status = reader->Finish();
                break;
            }
            }
            if (!token.empty() || !row.refusal) {
                EXPECT_TRUE(status.ok()) << status.error_message();
                EXPECT_FALSE(anyResultRefused);
                continue;
            }
            EXPECT_EQ(
                status.error_code(), row.refusal == kNotSignedIn ? grpc::PERMISSION_DENIED : grpc::INVALID_ARGUMENT);
            EXPECT_EQ(status.error_message(), row.refusal);
        }
    }
}

// Every query a caller without a session may make is answered by a server just
// started, on a database whose documents were stored before any of its fields were
// indexed: its order is one the server serves from an index its start made, so the
// read path never refuses what the list allows.
TEST_F(CallBudgets, EverySignedOutQueryIsServedFromAnIndexMadeAtTheStart)
{
    pool_.withConnection([](server::SqlConnection& sql) {
        sql.run("DELETE FROM field_index");
        sql.run("DELETE FROM indexed_fields");
    });
    // Two documents that each listed query finds, newest last.
    DocumentRows stored;
    for (const server::SignedOutQuery& allowed : server::signedOutQueries()) {
        const QString collection = QString::fromLatin1(allowed.collection.data(), qsizetype(allowed.collection.size()))
                                       .replace(u'*', QStringLiteral("u001"));
        for (int i = 0; i < 2; ++i) {
            ValueMap data { { "name", QStringLiteral("Entry %1").arg(i) } };
            if (!allowed.filterField.empty())
                data.insert(QString::fromLatin1(allowed.filterField.data(), qsizetype(allowed.filterField.size())),
                    allowed.filterValue);
            if (!allowed.newestFirstBy.empty())
                data.insert(QString::fromLatin1(allowed.newestFirstBy.data(), qsizetype(allowed.newestFirstBy.size())),
                    Timestamp::fromMillis(1700000000000 + i * 60000));
            stored.push_back({ collection + QStringLiteral("/e%1").arg(i), data });
        }
    }
    put(stored);
    const int server = startServer();
    const auto documents = rawDocumentsStub(backend_->settingsFor(server));

    ASSERT_FALSE(server::signedOutQueries().empty());
    for (const server::SignedOutQuery& allowed : server::signedOutQueries()) {
        const std::string collection
            = QString::fromLatin1(allowed.collection.data(), qsizetype(allowed.collection.size()))
                  .replace(u'*', QStringLiteral("u001"))
                  .toStdString();
        SCOPED_TRACE(collection);
        std::vector<std::pair<const char*, Value>> filters;
        const std::string filterField(allowed.filterField);
        const std::string order(allowed.newestFirstBy);
        if (!filterField.empty())
            filters.emplace_back(filterField.c_str(), Value(allowed.filterValue));
        const v1::QueryRequest query
            = queryOf(collection.c_str(), filters, order.empty() ? nullptr : order.c_str(), int(allowed.mostDocuments));
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        v1::QueryResponse response;
        const grpc::Status status = documents->RunQuery(&context, query, &response);
        ASSERT_TRUE(status.ok()) << status.error_message();
        ASSERT_EQ(response.documents_size(), 2);
        if (!order.empty()) {
            EXPECT_EQ(response.documents(0).id(), "e1");
        }
    }
}

// The many-reads call a hostile client once sent without a session, 4,000 queries
// of posts by texts none holds, each of which the database narrows to the visible
// posts and the server then decodes: refused on its count of fields before it is
// parsed, where it was thousands of queries run.
TEST_F(CallBudgets, ASignedOutCallOfThousandsOfReadsIsRefusedAtOnce)
{
    const int server = startServer();
    put(visiblePostsOf(20, 100 * 1024), 10);
    const auto documents = rawDocumentsStub(backend_->settingsFor(server));
    const v1::ReadManyRequest request = postsByAbsentTexts(4000);
    for (const bool inParts : { false, true }) {
        SCOPED_TRACE(inParts ? "in parts" : "whole");
        const double cpuBefore = backend_->serverCpuMs(server);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        grpc::Status status;
        int results = 0;
        if (inParts) {
            const auto reader = documents->ReadManyInParts(&context, request);
            v1::ReadManyResponse part;
            while (reader->Read(&part))
                results += part.results_size();
            status = reader->Finish();
        } else {
            v1::ReadManyResponse response;
            status = documents->ReadMany(&context, request, &response);
            results = response.results_size();
        }
        const double cpuMs = backend_->serverCpuMs(server) - cpuBefore;
        std::printf("4,000 signed-out queries %s: %.0f ms of server CPU\n", inParts ? "in parts" : "whole", cpuMs);
        EXPECT_EQ(status.error_code(), grpc::INVALID_ARGUMENT) << status.error_message();
        EXPECT_EQ(status.error_message(), "The request holds more than 4096 fields.");
        EXPECT_EQ(results, 0);
        // Counting its fields, with the sanitizers: milliseconds. Run, the queries took
        // seconds of it.
        EXPECT_LT(cpuMs, 1000);
    }
}

} // namespace
} // namespace velmora::test
