// The documents service's whole answers, as a desktop that does not read in parts gets
// them, are byte for byte what protobuf serialises of the same answer built as a
// message, as the calls in parts still build it: over stored documents small, large and
// nested, missing ones, reads asked again, refused entries and fields withheld.

#include "platform/core/value.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "server/document_service.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/byte_buffer_bytes.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/support/local_backend.h"

#include <QDateTime>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::test::whole_answer_service {
namespace {

namespace v1 = backend::v1;

class Tokens final : public server::CallerResolver {
public:
    std::optional<server::Caller> resolve(std::string_view token) const override
    {
        if (token == "ada-token")
            return server::Caller { server::Caller::Kind::Student, "ada@example.com" };
        return std::nullopt;
    }
};

// A university that differs by `i` only in its names, holding the same course twice; the course
// nests a map in a list inside a list, including a true and an empty Value, so the answers carry
// values nested several levels deep.
ValueMap nested(int i)
{
    const ValueMap course { { "name", QStringLiteral("Law %1").arg(i) }, { "fee", 9250.5 },
        { "intakes",
            Value::list({ qint64(1), qint64(9), Value::map({ { "late", Value::list({ true, Value() }) } }) }) } };
    return { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
        { "courses", Value::list({ Value(course), Value(course) }) } };
}

// The documents every row reads, written once behind the rules.
void seed()
{
    // The shared backend is cleared first so that the queries below find only the documents
    // written here.
    LocalBackend& backend = sharedBackend();
    backend.clearDocuments();
    DocumentRows documents;
    for (int i = 0; i < 4; ++i)
        documents.push_back({ QStringLiteral("universities/u%1").arg(i), nested(i) });
    // Past the size from which the server sends a document from its own buffer.
    documents.push_back({ QStringLiteral("universities/v-large"),
        { { "name", QStringLiteral("Large") }, { "description", noise(300 * 1024, 1) } } });
    // This one and v-large are both past that size, at 900 KiB and 300 KiB, so the answers mix
    // documents sent from their own buffer with the small ones.
    documents.push_back({ QStringLiteral("universities/w-larger"),
        { { "name", QStringLiteral("Larger") }, { "description", noise(900 * 1024, 2) } } });
    // Read once, so each post's createdAt lies a fixed number of minutes before it: p1 one minute,
    // p2 two, p3 three; the minute also seeds its text.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto post = [&](const char* author, qsizetype size, int minute) {
        return ValueMap { { "authorEmail", QString::fromLatin1(author) }, { "text", noise(size, quint32(minute)) },
            { "isHidden", false }, { "createdAt", Timestamp::fromMillis(now - minute * 60000) } };
    };
    documents.push_back({ QStringLiteral("communityPosts/p1"), post("bob@example.com", 200, 1) });
    // Only p2 is by ada, the caller behind "ada-token"; p1 and p3 are by another author, which is
    // what the PostsWithOtherAuthorsWithheld row reads as ada.
    documents.push_back({ QStringLiteral("communityPosts/p2"), post("ada@example.com", 200 * 1024, 2) });
    documents.push_back({ QStringLiteral("communityPosts/p3"), post("bob@example.com", 200 * 1024, 3) });
    server::ConnectionPool pool(backend.conninfo(), 1);
    server::PostgresDocumentStore store;
    putDocuments(pool, store, documents);
}

// The collection is split on '/', so "universities/u0/courses" is encoded as three segments, a
// collection beneath a document.
v1::QueryRequest query(const QString& collection)
{
    v1::QueryRequest out;
    wire::encodePath(collection.split(u'/'), *out.mutable_collection());
    return out;
}

// The posts a student may read: those not hidden.
v1::QueryRequest visiblePosts()
{
    v1::QueryRequest out = query(QStringLiteral("communityPosts"));
    v1::Filter* filter = out.add_filters();
    filter->set_field("isHidden");
    wire::encodeValue(Value(false), *filter->mutable_equals());
    return out;
}

void addGet(v1::ReadManyRequest& request, const QString& path)
{
    // Each call appends one read holding only a get of `path`.
    wire::encodePath(path.split(u'/'), *request.add_reads()->mutable_get()->mutable_document());
}

void addQuery(v1::ReadManyRequest& request, const v1::QueryRequest& query)
{
    *request.add_reads()->mutable_query() = query;
}

// A row sets exactly one of `query` and `reads`; the test runs RunQuery when `query` is set and
// ReadMany otherwise, and each builder is called once per call so that both calls send the same
// request.
struct AnswerCase {
    const char* name;
    // Empty: signed out, which asks what the signed-out screens ask, one read a call.
    std::string token;
    std::function<v1::QueryRequest()> query;
    std::function<v1::ReadManyRequest()> reads;
    // True where the answer serialises to no bytes at all, such as an empty query result or no
    // reads.
    bool answersNothing = false;
};

std::vector<AnswerCase> answerCases()
{
    // No courses are written under u0, so this query finds nothing and its answer is empty.
    return {
        { "AQueryFindingNothing", "", [] { return query(QStringLiteral("universities/u0/courses")); }, nullptr, true },
        { "TheCatalogueOfNestedAndLargeDocuments", "ada-token", [] { return query(QStringLiteral("universities")); },
            nullptr },
        { "ThePublishedCatalogueSignedOut", "",
            [] {
                v1::QueryRequest out = query(QStringLiteral("universities"));
                v1::Filter* filter = out.add_filters();
                filter->set_field("isPublished");
                wire::encodeValue(Value(true), *filter->mutable_equals());
                return out;
            },
            nullptr },
        { "PostsWithOtherAuthorsWithheld", "ada-token", visiblePosts, nullptr },
        { "NothingAsked", "", nullptr, [] { return v1::ReadManyRequest(); }, true },
        { "GetsMissingStoredAndAskedAgain", "ada-token", nullptr,
            [] {
                // Seven gets: u1, the missing one and w-larger are each asked twice, and v-large
                // once.
                v1::ReadManyRequest request;
                for (const char* path : { "universities/u1", "universities/none", "universities/w-larger",
                         "universities/u1", "universities/v-large", "universities/w-larger", "universities/none" })
                    addGet(request, QString::fromLatin1(path));
                return request;
            } },
        { "QueriesGetsAndRefusedEntriesAskedAgain", "ada-token", nullptr,
            [] {
                v1::ReadManyRequest request;
                addQuery(request, query(QStringLiteral("universities")));
                addGet(request, QStringLiteral("universities/v-large"));
                // A read with neither a get nor a query: one of the refused entries, at place 2
                // and again at place 6.
                request.add_reads();
                addQuery(request, visiblePosts());
                addQuery(request, query(QStringLiteral("universities/u2/courses")));
                addQuery(request, query(QStringLiteral("universities")));
                request.add_reads();
                addGet(request, QStringLiteral("universities/v-large"));
                addQuery(request, visiblePosts());
                return request;
            } },
    };
}

// The documents service in this process on the shared backend's database.
class WholeAnswerBytes : public ::testing::TestWithParam<AnswerCase> {
protected:
    // Documents are seeded before the service starts; port 0 lets the system choose one, written
    // into `port` by BuildAndStart, so the channel can only be made after it.
    static void SetUpTestSuite()
    {
        seed();
        held_ = new Held();
        grpc::ServerBuilder builder;
        int port = 0;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&held_->service);
        held_->server = builder.BuildAndStart();
        grpc::ChannelArguments arguments;
        // -1 lifts the client's limit on received message size, so an answer is never refused on
        // the receiving side.
        arguments.SetMaxReceiveMessageSize(-1);
        held_->channel = grpc::CreateCustomChannel(
            "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), arguments);
    }
    // The server is shut down before Held is deleted, so no call is still running on the service
    // or pool it destroys.
    static void TearDownTestSuite()
    {
        held_->server->Shutdown();
        delete held_;
        held_ = nullptr;
    }

    // An empty token sends no session metadata, so the call is made signed out.
    static grpc::ClientContext& prepared(grpc::ClientContext& context, const std::string& token)
    {
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        if (!token.empty())
            context.AddMetadata(std::string(server::kSessionTokenKey), token);
        return context;
    }

    // The whole answer's bytes as they came.
    static std::string whole(const std::string& token, const char* method, const google::protobuf::Message& request)
    {
        // The generic stub sends the request's serialised bytes and returns the answer as an
        // unparsed ByteBuffer, so the test sees exactly the bytes the server wrote rather than a
        // message parsed from them.
        grpc::GenericStub stub(held_->channel);
        grpc::ClientContext context;
        grpc::CompletionQueue queue;
        const std::string bytes = request.SerializeAsString();
        grpc::Slice slice(bytes);
        const auto call = stub.PrepareUnaryCall(&prepared(context, token),
            std::string("/") + v1::Documents::service_full_name() + "/" + method, grpc::ByteBuffer(&slice, 1), &queue);
        call->StartCall();
        grpc::ByteBuffer answer;
        grpc::Status status;
        call->Finish(&answer, &status, nullptr);
        void* tag = nullptr;
        bool ok = false;
        // Waits for the one tag that Finish queued, after which `answer` and `status` are filled
        // in.
        queue.Next(&tag, &ok);
        queue.Shutdown();
        // The queue is drained until Next returns false, as gRPC requires before a completion
        // queue is destroyed.
        while (queue.Next(&tag, &ok)) { }
        EXPECT_TRUE(status.ok()) << status.error_message();
        return bytesOf(answer);
    }

    // The same answer built as a message, its parts together.
    template <typename Answer, typename Request, typename Start>
    static std::string inParts(const std::string& token, const Request& request, Start start)
    {
        const auto stub = v1::Documents::NewStub(held_->channel);
        grpc::ClientContext context;
        // `start` is a member pointer to the streaming method; MergeFrom appends each part's
        // repeated fields in order, so the parts join into one message, which protobuf then
        // serialises.
        const auto reader = ((*stub).*start)(&prepared(context, token), request);
        Answer all;
        Answer part;
        while (reader->Read(&part))
            all.MergeFrom(part);
        const grpc::Status status = reader->Finish();
        EXPECT_TRUE(status.ok()) << status.error_message();
        return all.SerializeAsString();
    }

    // Members are initialised in declaration order, so settings, pool, tokens and streams all
    // exist before the service that is given them.
    struct Held {
        server::ServerSettings settings;
        server::ConnectionPool pool { sharedBackend().conninfo(), 2 };
        Tokens tokens;
        server::ServerStreams streams { settings.maxOpenStreams };
        server::DocumentService service { settings, pool, tokens, streams };
        std::unique_ptr<grpc::Server> server;
        std::shared_ptr<grpc::Channel> channel;
    };
    static inline Held* held_ = nullptr;
};

TEST_P(WholeAnswerBytes, AreWhatTheMessageSerialisesTo)
{
    const AnswerCase& row = GetParam();
    std::string sent;
    std::string expected;
    // Each request is built again for the second call, from the same builder.
    if (row.query) {
        sent = whole(row.token, "RunQuery", row.query());
        expected = inParts<v1::QueryResponse>(row.token, row.query(), &v1::Documents::Stub::RunQueryInParts);
    } else {
        sent = whole(row.token, "ReadMany", row.reads());
        expected = inParts<v1::ReadManyResponse>(row.token, row.reads(), &v1::Documents::Stub::ReadManyInParts);
    }
    // Checks the row's flag against the message form, so a row marked as empty fails if its answer
    // holds anything.
    EXPECT_EQ(expected.empty(), row.answersNothing);
    // Sizes are compared first so that a mismatch reports two lengths; equality then goes through
    // EXPECT_TRUE so the large strings are never printed.
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_TRUE(sent == expected);
}

// Each instance is named after its row's name.
INSTANTIATE_TEST_SUITE_P(Calls, WholeAnswerBytes, ::testing::ValuesIn(answerCases()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test::whole_answer_service
