// A modified desktop: a raw client of the documents or the files service holding a
// student's token, no token at all, or a staff token held at the second-factor gate,
// asks for what the access rules refuse. Each call fails with PERMISSION_DENIED and
// leaves the database as it was.

#include "platform/auth/embedded_authentication.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/registration_details.h"
#include "platform/core/clock.h"
#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "server/account_rows.h"
#include "server/accounts_service.h"
#include "server/document_service.h"
#include "server/file_service.h"
#include "server/second_factor_setting.h"
#include "tests/platform/remote/raw_file_calls.h"
#include "tests/support/local_backend.h"
#include "tests/support/raw_grpc_call.h"
#include "tests/support/temp_dir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <utility>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using server::Caller;

// The sessions this test hands out, by token.
class TokenCallers final : public server::CallerResolver {
public:
    std::optional<Caller> resolve(std::string_view token) const override
    {
        const auto found = callers.find(std::string(token));
        return found == callers.end() ? std::nullopt : std::optional<Caller>(found->second);
    }

    std::map<std::string, Caller> callers {
        { "ada-token", { Caller::Kind::Student, "ada@example.com" } },
        { "gated-token", { Caller::Kind::Staff, "sam@velmora.example", false, false, true } },
        { "admin-token", { Caller::Kind::Staff, "boss@velmora.example", true, true } },
        { "staff-token", { Caller::Kind::Staff, "sam@velmora.example", true } },
        { "bob-token", { Caller::Kind::Student, "bob@example.com" } },
    };
};

void setPath(google::protobuf::RepeatedPtrField<std::string>* out, const QString& path)
{
    for (const QString& segment : path.split(u'/'))
        out->Add(segment.toStdString());
}

v1::Write write(v1::Write::Kind kind, const QString& path, const ValueMap& data = {})
{
    v1::Write out;
    out.set_kind(kind);
    setPath(out.mutable_document(), path);
    if (kind != v1::Write::DELETE)
        wire::encodeMap(data, *out.mutable_data());
    return out;
}

v1::QueryRequest query(const QString& collection, const std::vector<QueryFilter>& filters = {})
{
    v1::QueryRequest out;
    setPath(out.mutable_collection(), collection);
    for (const QueryFilter& filter : filters) {
        v1::Filter* added = out.add_filters();
        added->set_field(filter.field.toStdString());
        wire::encodeValue(filter.value, *added->mutable_equals());
    }
    return out;
}

// One service of the server in this process on the shared backend's database, with
// the sessions above, on a loopback port.
template <typename Service, typename Grpc> class InProcess {
public:
    // `digest` reads what the service stores as one text: equal texts, equal stores.
    explicit InProcess(const char* digest)
        : digest_(digest)
        , pool_(sharedBackend().conninfo(), 2)
        , streams_(settings_.maxOpenStreams)
        , service_(settings_, pool_, callers_, streams_)
    {
        grpc::ServerBuilder builder;
        int port = 0;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        // As velmora-server receives them: the service judges requests up to twice its limit.
        builder.SetMaxReceiveMessageSize(int(settings_.maxMessageBytes * 2));
        builder.RegisterService(&service_);
        server_ = builder.BuildAndStart();
        channel_ = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
        stub_ = Grpc::NewStub(channel_);
    }
    ~InProcess() { server_->Shutdown(); }

    typename Grpc::Stub& stub() { return *stub_; }
    const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
    Service& service() { return service_; }

    QByteArray digest()
    {
        QByteArray out;
        pool_.withConnection([&](server::SqlConnection& sql) { out = sql.run(digest_).bytes(0, 0); });
        return out;
    }

private:
    const char* digest_;
    server::ServerSettings settings_;
    server::ConnectionPool pool_;
    TokenCallers callers_;
    server::ServerStreams streams_;
    Service service_;
    std::unique_ptr<grpc::Server> server_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<typename Grpc::Stub> stub_;
};

using InProcessDocuments = InProcess<server::DocumentService, v1::Documents>;
const char* const kDocumentsDigest
    = "SELECT coalesce(md5(string_agg(parent || '/' || id || ':' || encode(data, 'hex'), "
      "',' ORDER BY parent, id)), '') FROM documents";

using Call = std::function<grpc::Status(v1::Documents::Stub&, grpc::ClientContext&)>;

struct HostileCase {
    const char* name;
    // Empty: the call carries no token.
    std::string token;
    Call call;
    grpc::StatusCode expected = grpc::PERMISSION_DENIED;
};

Call get(QString path)
{
    return [path](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        v1::GetRequest request;
        setPath(request.mutable_document(), path);
        v1::GetResponse response;
        return stub.Get(&context, request, &response);
    };
}

Call run(QString collection, std::vector<QueryFilter> filters = {})
{
    return [collection, filters](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        const v1::QueryRequest request = query(collection, filters);
        v1::QueryResponse response;
        return stub.RunQuery(&context, request, &response);
    };
}

Call commit(std::vector<v1::Write> writes)
{
    return [writes](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        v1::CommitRequest request;
        for (const v1::Write& one : writes)
            *request.add_writes() = one;
        v1::CommitResponse response;
        return stub.Commit(&context, request, &response);
    };
}

v1::ReadManyRequest manyReads(const std::vector<QString>& gets, const std::vector<v1::QueryRequest>& queries)
{
    v1::ReadManyRequest request;
    for (const QString& path : gets)
        setPath(request.add_reads()->mutable_get()->mutable_document(), path);
    for (const v1::QueryRequest& one : queries)
        *request.add_reads()->mutable_query() = one;
    return request;
}

Call readMany(std::vector<QString> gets, std::vector<v1::QueryRequest> queries)
{
    return [gets, queries](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        v1::ReadManyResponse response;
        return stub.ReadMany(&context, manyReads(gets, queries), &response);
    };
}

// A streamed answer's parts, read to its end.
template <typename Part> struct InParts {
    std::vector<Part> parts;
    grpc::Status status;
};

template <typename Part> InParts<Part> readToTheEnd(grpc::ClientReader<Part>& reader)
{
    InParts<Part> out;
    Part part;
    while (reader.Read(&part))
        out.parts.push_back(part);
    out.status = reader.Finish();
    return out;
}

// A streamed read that fails after sending a part has shown the caller rows: it fails
// here as DATA_LOSS, whatever its own status.
template <typename Part> grpc::Status statusOfParts(const InParts<Part>& read)
{
    return !read.status.ok() && !read.parts.empty() ? grpc::Status(grpc::DATA_LOSS, "parts came before the failure")
                                                    : read.status;
}

Call runInParts(QString collection, std::vector<QueryFilter> filters = {})
{
    return [collection, filters](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        return statusOfParts(readToTheEnd(*stub.RunQueryInParts(&context, query(collection, filters))));
    };
}

Call readManyInParts(std::vector<QString> gets, std::vector<v1::QueryRequest> queries)
{
    return [gets, queries](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        return statusOfParts(readToTheEnd(*stub.ReadManyInParts(&context, manyReads(gets, queries))));
    };
}

const ValueMap kBobOpenCase { { "studentEmail", "bob@example.com" }, { "status", "Open" } };
const ValueMap kAdaOpenCase { { "studentEmail", "ada@example.com" }, { "status", "Open" } };

std::vector<HostileCase> hostileCases()
{
    using W = v1::Write;
    const std::vector<QueryFilter> ownCases { { "studentEmail", "ada@example.com" } };
    const std::string ada = "ada-token";
    const std::string gated = "gated-token";
    return {
        // A student reaching for another student's record and what is filed under it.
        { "StudentReadsAnothersRecord", ada, get("students/bob@example.com") },
        { "StudentWritesAnothersRecord", ada, commit({ write(W::MERGE, "students/bob@example.com", { { "name", "X" } }) }) },
        { "StudentReadsAnothersMessages", ada, run("students/bob@example.com/directMessages") },
        { "StudentWritesIntoAnothersMessages", ada,
            commit({ write(W::SET, "students/bob@example.com/directMessages/m2",
                { { "senderEmail", "ada@example.com" }, { "fromStaff", false } }) }) },
        { "StudentReadsOwnStaffNotes", ada, run("students/ada@example.com/staffNotes") },
        { "StudentWritesOwnStaffNote", ada,
            commit({ write(W::SET, "students/ada@example.com/staffNotes/n2", { { "text", "fine" } }) }) },
        { "StudentListsStudents", ada, run("students") },
        // Staff collections.
        { "StudentReadsALead", ada, get("leads/l1") },
        { "StudentWritesALead", ada, commit({ write(W::SET, "leads/l2", { { "name", "X" } }) }) },
        { "StudentReadsIncidents", ada, run("incidents") },
        { "StudentDeletesAnIncident", ada, commit({ write(W::DELETE, "incidents/i1") }) },
        // Queries that could return another's documents.
        { "StudentQueriesCasesWithoutOwnFilter", ada, run("supportCases") },
        { "StudentQueriesAnothersCases", ada, run("supportCases", { { "studentEmail", "bob@example.com" } }) },
        { "StudentQueriesHiddenPosts", ada, run("communityPosts") },
        { "StudentReadsManyWithOneRefused", ada,
            readMany({ "students/ada@example.com", "leads/l1" }, { query("supportCases", ownCases) }) },
        // Records that name their student.
        { "StudentOpensCaseForAnother", ada, commit({ write(W::SET, "supportCases/c-new", kBobOpenCase) }) },
        { "StudentTakesOverAnothersCase", ada, commit({ write(W::SET, "supportCases/c-bob", kAdaOpenCase) }) },
        { "StudentClosesOwnCase", ada, commit({ write(W::MERGE, "supportCases/c-ada", { { "status", "Closed" } }) }) },
        { "StudentCancelsAnothersConsultation", ada,
            commit({ write(W::MERGE, "consultations/k-bob", { { "status", "Cancelled" } }) }) },
        // Settings and side records.
        { "StudentWritesRuntimeSettings", ada,
            commit({ write(W::MERGE, "publicConfig/runtimeServices", { { "staffMfaRequired", false } }) }) },
        { "StudentAuditsInAnothersName", ada,
            commit({ write(W::SET, "auditTrail/a2", { { "actorEmail", "sam@velmora.example" } }) }) },
        { "StudentBatchWithOneRefusedWrite", ada,
            commit({ write(W::MERGE, "students/ada@example.com", { { "phone", "1" } }),
                write(W::MERGE, "students/bob@example.com", { { "phone", "1" } }) }) },
        // A caller without a session.
        { "SignedOutReadsAStudent", "", get("students/ada@example.com") },
        { "SignedOutQueriesOwnFilteredCases", "", run("supportCases", ownCases) },
        { "SignedOutWritesAStudent", "", commit({ write(W::MERGE, "students/ada@example.com", { { "name", "X" } }) }) },
        { "SignedOutAudits", "", commit({ write(W::SET, "auditTrail/a3", { { "actorEmail", "" } }) }) },
        { "SignedOutReadsStaffDirectory", "", run("staff") },
        { "SignedOutWritesRuntimeSettings", "",
            commit({ write(W::MERGE, "publicConfig/runtimeServices", { { "staffMfaRequired", false } }) }) },
        // Staff held at the second-factor gate.
        { "GatedStaffListsStudents", gated, run("students") },
        { "GatedStaffReadsACase", gated, get("supportCases/c-ada") },
        { "GatedStaffWritesALead", gated, commit({ write(W::SET, "leads/l2", { { "name", "X" } }) }) },
        { "GatedStaffReadsAnotherStaffRecord", gated, get("staff/boss@velmora.example") },
        { "GatedStaffWritesRuntimeSettings", gated,
            commit({ write(W::MERGE, "publicConfig/runtimeServices", { { "staffMfaRequired", false } }) }) },
        // A token no session holds.
        { "UnknownTokenReadsTheCatalogue", "stolen-token", run("universities"), grpc::UNAUTHENTICATED },
        // The same reads answered in parts: refused before any part is sent.
        { "StudentListsStudentsInParts", ada, runInParts("students") },
        { "StudentQueriesAnothersCasesInParts", ada,
            runInParts("supportCases", { { "studentEmail", "bob@example.com" } }) },
        { "StudentReadsManyInPartsWithOneRefused", ada,
            readManyInParts({ "students/ada@example.com", "leads/l1" }, { query("supportCases", ownCases) }) },
        { "SignedOutReadsStaffDirectoryInParts", "", runInParts("staff") },
        { "GatedStaffListsStudentsInParts", gated, runInParts("students") },
        { "GatedStaffReadsManyCasesInParts", gated, readManyInParts({ "supportCases/c-ada" }, {}) },
        { "UnknownTokenReadsTheCatalogueInParts", "stolen-token", runInParts("universities"), grpc::UNAUTHENTICATED },
    };
}

// Text that PostgreSQL cannot compress into an index entry: `size` letters of a fixed
// pseudo-random sequence after `prefix`.
QString incompressible(qsizetype size, const QString& prefix = {})
{
    QString out = prefix;
    quint32 state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out.append(QChar(u'a' + (state >> 16) % 26));
    }
    return out;
}

v1::Write withPrecondition(v1::Write out, v1::Precondition::Kind kind, const ValueMap& read = {})
{
    out.mutable_precondition()->set_kind(kind);
    if (kind == v1::Precondition::UNCHANGED)
        wire::encodeMap(read, *out.mutable_precondition()->mutable_read());
    return out;
}

// A write whose data holds a node without a value: refused as malformed by anyone
// who decodes it.
v1::Write malformedWrite(const QString& path)
{
    v1::Write out = write(v1::Write::MERGE, path);
    out.mutable_data()->add_nodes()->set_map_size(1);
    out.mutable_data()->add_nodes()->set_key("a");
    return out;
}

v1::QueryRequest malformedQuery(const QString& collection)
{
    v1::QueryRequest request = query(collection, { { "name", "x" } });
    request.mutable_filters(0)->mutable_equals()->mutable_nodes(0)->clear_kind();
    return request;
}

Call runMalformed(QString collection)
{
    return [collection](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        v1::QueryResponse response;
        return stub.RunQuery(&context, malformedQuery(collection), &response);
    };
}

Call runMalformedInParts(QString collection)
{
    return [collection](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        return statusOfParts(readToTheEnd(*stub.RunQueryInParts(&context, malformedQuery(collection))));
    };
}

ValueMap manyKeys(int count)
{
    ValueMap out;
    for (int i = 0; i < count; ++i)
        out.insert(QStringLiteral("k%1").arg(i), i);
    return out;
}

// Requests that cost the server more than the caller, and preconditions that would
// tell a refused caller what is stored.
std::vector<HostileCase> requestCostCases()
{
    using W = v1::Write;
    using P = v1::Precondition;
    const std::string ada = "ada-token";
    const std::string admin = "admin-token";
    return {
        // A caller the paths refuse is refused before its values are read; values are
        // read within the server's caps.
        { "SignedOutMalformedWriteIsRefusedUnread", "", commit({ malformedWrite("students/ada@example.com") }) },
        { "SignedOutMalformedFilterIsRefusedUnread", "", runMalformed("leads") },
        { "SignedOutMalformedFilterInPartsIsRefusedUnread", "", runMalformedInParts("leads") },
        { "StudentSendsAMapOverTheKeyCap", ada,
            commit({ write(W::MERGE, "students/ada@example.com", { { "phone", manyKeys(5001) } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentSendsMoreValuesThanTheCap", ada,
            commit({ write(W::MERGE, "students/ada@example.com", { { "phone", Value(ValueList(250001, Value(1))) } }) }),
            grpc::INVALID_ARGUMENT },
        // Ids and field names that could not be indexed.
        { "MainAdminWritesAnOverlongId", admin, commit({ write(W::SET, "leads/" + incompressible(8000), kAdaOpenCase) }),
            grpc::INVALID_ARGUMENT },
        { "MainAdminQueriesAnOverlongField", admin, run("leads", { { incompressible(8000), "x" } }),
            grpc::INVALID_ARGUMENT },
        // Access comes before every precondition.
        { "StudentCreatesAnothersRecord", ada,
            commit({ write(W::CREATE, "students/bob@example.com", { { "name", "Ada" } }) }) },
        { "SignedOutProbesARegisteredAddress", "",
            commit({ withPrecondition(write(W::DELETE, "students/ada@example.com"), P::ABSENT) }) },
        { "StudentProbesAStaffNoteId", ada,
            commit({ withPrecondition(write(W::DELETE, "students/ada@example.com/staffNotes/n1"), P::ABSENT) }) },
        { "StudentGuessesALeadsContent", ada,
            commit({ withPrecondition(write(W::MERGE, "leads/l1", { { "name", "X" } }), P::UNCHANGED, { { "name", "Y" } }) }) },
        { "StudentProbesAnothersCaseId", ada,
            commit({ withPrecondition(write(W::SET, "supportCases/c-bob", kAdaOpenCase), P::ABSENT) }) },
        { "StudentHidesAFailedPreconditionBehindARefusal", ada,
            commit({ write(W::CREATE, "supportCases/c-ada", kAdaOpenCase),
                write(W::SET, "supportCases/c-bob", kAdaOpenCase) }) },
        // A device token no push service makes: each message waiting for the device
        // would carry it.
        { "StudentNamesAnOverlongDeviceToken", ada,
            commit({ write(W::MERGE, "students/ada@example.com",
                { { "pushSubscriptions",
                    ValueList { ValueMap { { QStringLiteral("token"), incompressible(3000) },
                        { QStringLiteral("enabled"), true } } } } }) }),
            grpc::INVALID_ARGUMENT },
        // A stored document's size.
        { "StudentStoresAnOversizedDocument", ada,
            commit({ write(W::MERGE, "students/ada@example.com", { { "phone", incompressible(1100 * 1024) } }) }),
            grpc::INVALID_ARGUMENT },
    };
}

// A raw client of a documents service with the sessions above, over seeded documents.
class RawDocumentsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { documents_ = new InProcessDocuments(kDocumentsDigest); }
    static void TearDownTestSuite()
    {
        delete documents_;
        documents_ = nullptr;
    }

    void SetUp() override
    {
        sharedBackend().clearDocuments();
        using W = v1::Write;
        const grpc::Status seeded = callAs("admin-token",
            commit({ write(W::SET, "students/ada@example.com", { { "name", "Ada" } }),
                write(W::SET, "students/ada@example.com/staffNotes/n1", { { "text", "Call back" } }),
                write(W::SET, "students/bob@example.com", { { "name", "Bob" } }),
                write(W::SET, "students/bob@example.com/directMessages/m1",
                    { { "senderEmail", "bob@example.com" }, { "fromStaff", false } }),
                write(W::SET, "supportCases/c-ada", kAdaOpenCase), write(W::SET, "supportCases/c-bob", kBobOpenCase),
                write(W::SET, "consultations/k-bob", kBobOpenCase), write(W::SET, "leads/l1", { { "name", "Lead" } }),
                write(W::SET, "incidents/i1", { { "title", "Outage" } }),
                write(W::SET, "communityPosts/p1", { { "authorEmail", "bob@example.com" }, { "isHidden", true } }),
                write(W::SET, "auditTrail/a1", { { "actorEmail", "boss@velmora.example" } }),
                write(W::SET, "staff/boss@velmora.example", { { "name", "Boss" } }),
                write(W::SET, "publicConfig/runtimeServices", { { "staffMfaRequired", true } }) }));
        ASSERT_TRUE(seeded.ok()) << seeded.error_message();
    }

    static grpc::Status callAs(const std::string& token, const Call& call)
    {
        grpc::ClientContext context;
        if (!token.empty())
            context.AddMetadata(std::string(server::kSessionTokenKey), token);
        return call(documents_->stub(), context);
    }

public:
    static v1::Documents::Stub& documentsStub() { return documents_->stub(); }
    static const std::shared_ptr<grpc::Channel>& documentsChannel() { return documents_->channel(); }

protected:

    static InProcessDocuments* documents_;
};

InProcessDocuments* RawDocumentsClient::documents_ = nullptr;

class HostileClient : public RawDocumentsClient, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileClient, IsRefusedAndChangesNothing)
{
    const QByteArray before = documents_->digest();
    const grpc::Status status = callAs(GetParam().token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(documents_->digest(), before);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileClient, ::testing::ValuesIn(hostileCases()),
    [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(RequestCost, HostileClient, ::testing::ValuesIn(requestCostCases()),
    [](const auto& info) { return std::string(info.param.name); });

// The same client, asking only for what is its own, is served: the refusals above
// come from the rules, not from a service that refuses everyone.
TEST_F(RawDocumentsClient, IsServedWhatIsItsOwn)
{
    using W = v1::Write;
    const std::vector<QueryFilter> ownCases { { "studentEmail", "ada@example.com" } };
    EXPECT_TRUE(callAs("ada-token", get("students/ada@example.com")).ok());
    EXPECT_TRUE(callAs("ada-token", run("supportCases", ownCases)).ok());
    EXPECT_TRUE(callAs("ada-token", run("communityPosts", { { "isHidden", false } })).ok());
    EXPECT_TRUE(callAs("ada-token", commit({ write(W::MERGE, "students/ada@example.com", { { "phone", "1" } }),
                                        write(W::SET, "supportCases/c-new", kAdaOpenCase) }))
                    .ok());
    EXPECT_TRUE(callAs("gated-token", commit({ write(W::MERGE, "staff/sam@velmora.example", { { "isOnline", true } }) }))
                    .ok());
    EXPECT_TRUE(callAs("", run("universities", { { "isPublished", true } })).ok());
    EXPECT_TRUE(callAs("admin-token",
        commit({ write(W::MERGE, "publicConfig/runtimeServices", { { "staffMfaRequired", false } }) }))
                    .ok());
    // Whether a session is held at the gate once the settings change is the sessions'
    // business (their own tests); these hand out fixed callers.
}

// One query's documents as the caller got them.
std::vector<ValueMap> documentsOf(const v1::QueryResponse& response)
{
    std::vector<ValueMap> out;
    for (const v1::Snapshot& snapshot : response.documents())
        out.push_back(documents::decodeDocument(snapshot.data().data(), qsizetype(snapshot.data().size())));
    return out;
}

std::vector<ValueMap> queryAs(const std::string& token, const v1::QueryRequest& request)
{
    grpc::ClientContext context;
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
    v1::QueryResponse response;
    const grpc::Status status = RawDocumentsClient::documentsStub().RunQuery(&context, request, &response);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return documentsOf(response);
}

TEST_F(RawDocumentsClient, ACommunityAuthorsAddressIsReadOnlyByStaffAndTheAuthor)
{
    using W = v1::Write;
    ASSERT_TRUE(callAs("admin-token",
        commit({ write(W::SET, "communityPosts/p2",
            { { "authorEmail", "bob@example.com" }, { "isHidden", false }, { "text", "Hello" },
                { "createdAt", Value(Timestamp { 1'700'000'000'000'000 }) } }) }))
                    .ok());
    // The board as the desktop asks for it, which a visitor may read too, in the order
    // of an index the server makes at its start.
    documents_->service().indexQueriedFields();
    v1::QueryRequest visible = query("communityPosts", { { "isHidden", false } });
    visible.add_orders()->set_field("createdAt");
    visible.mutable_orders(0)->set_descending(true);
    visible.set_has_limit(true);
    visible.set_limit(400);
    for (const std::string token : { "", "ada-token", "gated-token" }) {
        const std::vector<ValueMap> posts = queryAs(token, visible);
        ASSERT_EQ(posts.size(), 1u) << token;
        EXPECT_FALSE(posts[0].contains("authorEmail")) << token;
        EXPECT_EQ(posts[0].value("text"), Value("Hello")) << token;
    }
    for (const std::string token : { "bob-token", "staff-token" }) {
        const std::vector<ValueMap> posts = queryAs(token, visible);
        ASSERT_EQ(posts.size(), 1u) << token;
        EXPECT_EQ(posts[0].value("authorEmail"), Value("bob@example.com")) << token;
    }

    // The same through a many-reads call, and a get of one post.
    grpc::ClientContext many;
    many.AddMetadata(std::string(server::kSessionTokenKey), "ada-token");
    v1::ReadManyRequest reads;
    *reads.add_reads()->mutable_query() = visible;
    v1::ReadManyResponse read;
    ASSERT_TRUE(documentsStub().ReadMany(&many, reads, &read).ok());
    ASSERT_EQ(read.results_size(), 1);
    const std::vector<ValueMap> manyPosts = documentsOf(read.results(0).documents());
    ASSERT_EQ(manyPosts.size(), 1u);
    EXPECT_FALSE(manyPosts[0].contains("authorEmail"));

    grpc::ClientContext one;
    one.AddMetadata(std::string(server::kSessionTokenKey), "staff-token");
    v1::GetRequest get;
    setPath(get.mutable_document(), "communityPosts/p2");
    v1::GetResponse got;
    ASSERT_TRUE(documentsStub().Get(&one, get, &got).ok());
    EXPECT_EQ(documents::decodeDocument(got.document().data().data(), qsizetype(got.document().data().size()))
                  .value("authorEmail"),
        Value("bob@example.com"));
}

// A booking of the student's own, with the id the access rules tie to their address.
QString bookingPath(const QString& event, const QString& email)
{
    return QStringLiteral("eventBookings/%1-%2")
        .arg(event.left(8), QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex()));
}

QStringList eventIdsOf(const std::vector<ValueMap>& bookings)
{
    QStringList out;
    for (const ValueMap& booking : bookings)
        out.append(booking.value("eventId").toText());
    return out;
}

TEST_F(RawDocumentsClient, OverlongValuesLeaveEveryQueryOnTheirFieldWorking)
{
    using W = v1::Write;
    // A server that has not indexed bookings yet, over a database without their index.
    server::ConnectionPool pool(sharedBackend().conninfo(), 1);
    pool.withConnection([](server::SqlConnection& sql) {
        sql.run("DELETE FROM field_index WHERE parent = 'eventBookings'");
        sql.run("DELETE FROM indexed_fields WHERE parent = 'eventBookings'");
    });
    InProcessDocuments fresh(kDocumentsDigest);
    const auto commitAs = [&](const std::string& token, const Call& call) {
        grpc::ClientContext context;
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
        return call(fresh.stub(), context);
    };
    const auto bookings = [&](const std::string& token, const v1::QueryRequest& request) {
        grpc::ClientContext context;
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
        v1::QueryResponse response;
        const grpc::Status status = fresh.stub().RunQuery(&context, request, &response);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return documentsOf(response);
    };
    // Two long event ids that differ only in their last letter, far past any prefix
    // an index entry could hold.
    const QString longA = incompressible(8000, QStringLiteral("ev1-")) + u'a';
    const QString longB = incompressible(8000, QStringLiteral("ev1-")) + u'b';

    ASSERT_TRUE(commitAs("admin-token",
        commit({ write(W::SET, bookingPath("ev1", "ada@example.com"),
                     { { "eventId", "ev1" }, { "studentEmail", "ada@example.com" } }),
            write(W::SET, bookingPath("long-a", "bob@example.com"),
                { { "eventId", longA }, { "studentEmail", "bob@example.com" } }) }))
                    .ok());
    // The first query on the field indexes the long value beside the others.
    EXPECT_EQ(eventIdsOf(bookings("ada-token", query("eventBookings", { { "eventId", "ev1" } }))), QStringList { "ev1" });
    // A write after the index exists keeps it.
    const grpc::Status stored = commitAs("admin-token",
        commit({ write(W::SET, bookingPath("long-b", "bob@example.com"),
            { { "eventId", longB }, { "studentEmail", "bob@example.com" } }) }));
    ASSERT_TRUE(stored.ok()) << stored.error_message();
    EXPECT_EQ(eventIdsOf(bookings("bob-token", query("eventBookings", { { "eventId", longA } }))), QStringList { longA });
    EXPECT_EQ(eventIdsOf(bookings("bob-token", query("eventBookings", { { "eventId", longB } }))), QStringList { longB });
    EXPECT_TRUE(bookings("bob-token", query("eventBookings", { { "eventId", longA.left(4000) } })).empty());

    // Limited reads in the field's order, through the index, in both directions and
    // from a position between the two long values.
    v1::QueryRequest ascending = query("eventBookings");
    ascending.add_orders()->set_field("eventId");
    ascending.set_has_limit(true);
    ascending.set_limit(10);
    EXPECT_EQ(eventIdsOf(bookings("ada-token", ascending)), (QStringList { "ev1", longA, longB }));
    v1::QueryRequest descending = ascending;
    descending.mutable_orders(0)->set_descending(true);
    EXPECT_EQ(eventIdsOf(bookings("ada-token", descending)), (QStringList { longB, longA, "ev1" }));
    v1::QueryRequest after = ascending;
    after.mutable_start_after()->set_id(bookingPath("long-a", "bob@example.com").section(u'/', 1).toStdString());
    wire::encodeMap({ { "eventId", longA } }, *after.mutable_start_after()->mutable_data());
    EXPECT_EQ(eventIdsOf(bookings("ada-token", after)), QStringList { longB });
}

// ---- Reads answered in parts.

// Leads enough for several parts of a streamed answer, in batches a commit takes.
void seedManyLeads(int count)
{
    using W = v1::Write;
    for (int first = 0; first < count; first += 500) {
        std::vector<v1::Write> writes;
        for (int i = first; i < std::min(count, first + 500); ++i)
            writes.push_back(write(W::SET, QStringLiteral("leads/s%1").arg(i, 5, 10, QChar(u'0')),
                { { "email", QStringLiteral("s%1@example.org").arg((i * 7919) % count) }, { "group", i % 4 },
                    { "notes", incompressible(600, QString::number(i)) } }));
        grpc::ClientContext context;
        context.AddMetadata(std::string(server::kSessionTokenKey), "admin-token");
        v1::CommitRequest request;
        for (const v1::Write& one : writes)
            *request.add_writes() = one;
        v1::CommitResponse response;
        ASSERT_TRUE(RawDocumentsClient::documentsStub().Commit(&context, request, &response).ok());
    }
}

template <typename Request, typename Response>
grpc::Status unaryAs(const std::string& token, const Request& request, Response& response,
    grpc::Status (v1::Documents::Stub::*call)(grpc::ClientContext*, const Request&, Response*))
{
    grpc::ClientContext context;
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
    return (RawDocumentsClient::documentsStub().*call)(&context, request, &response);
}

template <typename Request, typename Part>
InParts<Part> inPartsAs(const std::string& token, const Request& request,
    std::unique_ptr<grpc::ClientReader<Part>> (v1::Documents::Stub::*call)(grpc::ClientContext*, const Request&))
{
    grpc::ClientContext context;
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
    return readToTheEnd(*(RawDocumentsClient::documentsStub().*call)(&context, request));
}

template <typename Part> Part joined(const InParts<Part>& read)
{
    Part out;
    for (const Part& part : read.parts)
        out.MergeFrom(part);
    return out;
}

v1::QueryRequest orderedLeads(bool descending, int limit)
{
    v1::QueryRequest out = query("leads");
    out.add_orders()->set_field("email");
    out.mutable_orders(0)->set_descending(descending);
    out.set_has_limit(true);
    out.set_limit(limit);
    return out;
}

// Joined, the parts of a streamed answer are the unary answer, byte for byte, for every
// way the server reads a query (straight in id order, through an index in a field's
// order, from a position, and a filter it sorts itself) and for a many-reads call mixing
// gets, a missing document, a bad entry and a query; a refused caller hears the same
// refusal and is sent no part.
TEST_F(RawDocumentsClient, AnAnswerInPartsIsTheAnswerInOne)
{
    constexpr int kLeads = 2000;
    seedManyLeads(kLeads);
    v1::QueryRequest fromPosition = orderedLeads(false, 1500);
    fromPosition.mutable_start_after()->set_id("s00100");
    wire::encodeMap({ { "email", QStringLiteral("s%1@example.org").arg((100 * 7919) % kLeads) } },
        *fromPosition.mutable_start_after()->mutable_data());
    const std::vector<std::pair<const char*, v1::QueryRequest>> queries {
        { "whole collection", query("leads") },
        { "indexed order", orderedLeads(true, 1800) },
        { "from a position", fromPosition },
        { "filtered", query("leads", { { "group", 2 } }) },
    };
    for (const auto& [name, request] : queries) {
        v1::QueryResponse one;
        ASSERT_TRUE(unaryAs("admin-token", request, one, &v1::Documents::Stub::RunQuery).ok()) << name;
        const InParts<v1::QueryResponse> streamed
            = inPartsAs("admin-token", request, &v1::Documents::Stub::RunQueryInParts);
        ASSERT_TRUE(streamed.status.ok()) << name << ": " << streamed.status.error_message();
        EXPECT_GT(one.documents_size(), 400) << name;
        EXPECT_GT(streamed.parts.size(), 1u) << name;
        EXPECT_EQ(joined(streamed).SerializeAsString(), one.SerializeAsString()) << name;
    }

    std::vector<QString> gets;
    for (int i = 0; i < kLeads; i += 2)
        gets.push_back(QStringLiteral("leads/s%1").arg(i, 5, 10, QChar(u'0')));
    gets.push_back("leads/missing");
    v1::ReadManyRequest many = manyReads(gets, { query("leads", { { "group", 1 } }) });
    many.add_reads();
    for (int i = 1; i < kLeads; i += 2)
        setPath(many.add_reads()->mutable_get()->mutable_document(),
            QStringLiteral("leads/s%1").arg(i, 5, 10, QChar(u'0')));
    // Reads asked again, one with a field the .proto does not know: each is answered
    // at every place it was asked.
    const int firstRepeat = many.reads_size();
    for (const int again : { kLeads / 2 + 1, 0, kLeads / 2 + 2, kLeads / 2 + 1, kLeads / 2 })
        *many.add_reads() = many.reads(again);
    many.mutable_reads(firstRepeat)->GetReflection()->MutableUnknownFields(many.mutable_reads(firstRepeat))
        ->AddVarint(15, 1);
    v1::ReadManyResponse one;
    ASSERT_TRUE(unaryAs("admin-token", many, one, &v1::Documents::Stub::ReadMany).ok());
    ASSERT_EQ(one.results_size(), many.reads_size());
    for (const auto& [repeat, first] : std::vector<std::pair<int, int>> { { firstRepeat, kLeads / 2 + 1 },
             { firstRepeat + 1, 0 }, { firstRepeat + 2, kLeads / 2 + 2 }, { firstRepeat + 3, kLeads / 2 + 1 },
             { firstRepeat + 4, kLeads / 2 } })
        EXPECT_EQ(one.results(repeat).SerializeAsString(), one.results(first).SerializeAsString()) << repeat;
    const InParts<v1::ReadManyResponse> streamed
        = inPartsAs("admin-token", many, &v1::Documents::Stub::ReadManyInParts);
    ASSERT_TRUE(streamed.status.ok()) << streamed.status.error_message();
    EXPECT_GT(streamed.parts.size(), 1u);
    EXPECT_TRUE(one.results(kLeads / 2 + 2).has_error());
    EXPECT_EQ(joined(streamed).SerializeAsString(), one.SerializeAsString());

    // A student asking for the leads.
    v1::QueryResponse refusedOne;
    const grpc::Status refused = unaryAs("ada-token", query("leads"), refusedOne, &v1::Documents::Stub::RunQuery);
    const InParts<v1::QueryResponse> refusedStream
        = inPartsAs("ada-token", query("leads"), &v1::Documents::Stub::RunQueryInParts);
    EXPECT_EQ(refused.error_code(), grpc::PERMISSION_DENIED);
    EXPECT_EQ(refusedStream.status.error_code(), refused.error_code());
    EXPECT_EQ(refusedStream.status.error_message(), refused.error_message());
    EXPECT_TRUE(refusedStream.parts.empty());
    v1::ReadManyResponse refusedMany;
    const grpc::Status refusedReads = unaryAs("ada-token", many, refusedMany, &v1::Documents::Stub::ReadMany);
    const InParts<v1::ReadManyResponse> refusedReadsStream
        = inPartsAs("ada-token", many, &v1::Documents::Stub::ReadManyInParts);
    EXPECT_EQ(refusedReads.error_code(), grpc::PERMISSION_DENIED);
    EXPECT_EQ(refusedReadsStream.status.error_code(), refusedReads.error_code());
    EXPECT_EQ(refusedReadsStream.status.error_message(), refusedReads.error_message());
    EXPECT_TRUE(refusedReadsStream.parts.empty());
}

// A caller who goes after the first part holds nothing on the server: its two pooled
// connections serve the calls after four such callers.
TEST_F(RawDocumentsClient, AStreamItsCallerLeavesGivesBackItsConnection)
{
    seedManyLeads(2000);
    for (int i = 0; i < 4; ++i) {
        grpc::ClientContext context;
        context.AddMetadata(std::string(server::kSessionTokenKey), "admin-token");
        const auto reader = documentsStub().RunQueryInParts(&context, query("leads"));
        v1::QueryResponse part;
        ASSERT_TRUE(reader->Read(&part));
        context.TryCancel();
        EXPECT_EQ(reader->Finish().error_code(), grpc::CANCELLED);
    }
    grpc::ClientContext context;
    context.AddMetadata(std::string(server::kSessionTokenKey), "admin-token");
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    v1::QueryResponse all;
    const grpc::Status status = documentsStub().RunQuery(&context, query("leads"), &all);
    EXPECT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(all.documents_size(), 2000 + 1);
}

TEST_F(RawDocumentsClient, AnOverlongIdIsRefusedWithoutTheDatabasesWords)
{
    using W = v1::Write;
    for (const Call& call : { commit({ write(W::SET, "leads/" + incompressible(8000), { { "name", "X" } }) }),
             get("leads/" + incompressible(8000)), run("leads", { { incompressible(8000), "x" } }) }) {
        const grpc::Status status = callAs("admin-token", call);
        EXPECT_EQ(status.error_code(), grpc::INVALID_ARGUMENT);
        for (const char* word : { "index", "pkey", "field_index", "documents", "postgres" })
            EXPECT_FALSE(QString::fromStdString(status.error_message()).contains(QLatin1String(word), Qt::CaseInsensitive))
                << status.error_message();
    }
}

TEST_F(RawDocumentsClient, QueriesIndexOnlyTheFieldsTheApplicationQueries)
{
    const auto indexed = [] {
        QByteArray out;
        server::ConnectionPool pool(sharedBackend().conninfo(), 1);
        pool.withConnection([&](server::SqlConnection& sql) {
            out = sql.run("SELECT coalesce(string_agg(field, ',' ORDER BY field), '') FROM indexed_fields "
                          "WHERE parent = 'communityPosts'")
                      .bytes(0, 0);
        });
        return out;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            callAs("ada-token", run("communityPosts", { { QStringLiteral("junk%1").arg(i), "x" }, { "isHidden", false } }))
                .ok());
    EXPECT_FALSE(indexed().contains("junk"));
    EXPECT_TRUE(callAs("ada-token", run("communityPosts", { { "isHidden", false } })).ok());
    EXPECT_TRUE(indexed().contains("isHidden"));
}

// The decoding itself: its cost grows with the request, not with the square of it,
// and it stops when the caller has gone.
v1::Value flatWireMap(int keys)
{
    v1::Value out;
    out.add_nodes()->set_map_size(uint32_t(keys));
    for (int i = 0; i < keys; ++i) {
        v1::Node* node = out.add_nodes();
        node->set_key("key" + std::to_string(i));
        node->set_integer_value(i);
    }
    return out;
}

std::string decodeCodeOf(const v1::Value& value, const wire::DecodeLimits& limits = {})
{
    try {
        wire::decodeMap(value, limits);
    } catch (const ServiceError& error) {
        return error.code().toStdString();
    }
    return {};
}

TEST(WireDecoding, AFlatMapDecodesInTimeLinearInItsKeys)
{
    // Searching the keys so far for each new one takes minutes here; a hashed set
    // well under a second, sanitizers included.
    const v1::Value wide = flatWireMap(200000);
    QElapsedTimer timer;
    timer.start();
    const ValueMap decoded = wire::decodeMap(wide);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(decoded.size(), 200000);
    EXPECT_EQ(decoded.value("key199999"), Value(199999));
}

TEST(WireDecoding, RefusesRepeatedKeysAndMapsPastTheKeyLimit)
{
    v1::Value repeated = flatWireMap(100);
    repeated.mutable_nodes(100)->set_key("key3");
    EXPECT_EQ(decodeCodeOf(repeated), "invalid-argument");
    wire::DecodeLimits fewKeys;
    fewKeys.maxMapKeys = 99;
    EXPECT_EQ(decodeCodeOf(flatWireMap(100), fewKeys), "invalid-argument");
    fewKeys.maxMapKeys = 100;
    EXPECT_EQ(decodeCodeOf(flatWireMap(100), fewKeys), "");
}

TEST(WireDecoding, StopsOnceTheCallerHasGone)
{
    int asked = 0;
    wire::DecodeLimits gone;
    gone.cancelled = [&asked] { return ++asked == 2; };
    EXPECT_EQ(decodeCodeOf(flatWireMap(100000), gone), "cancelled");
    EXPECT_EQ(asked, 2);
}


// ---- Requests too large for their caller. Parsing a request of a million tiny values
// costs the server far more than sending it costs the caller; a caller without a
// session, or with a token no session holds, is refused such a request from its size
// alone, before it is parsed.

// The process's processor time in milliseconds, every thread of it.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Just under the server's limit for anyone: what a signed-in caller may send.
constexpr qint64 kLargeRequestBytes = 15 * 1024 * 1024;

v1::CommitRequest flatMapCommit()
{
    v1::CommitRequest out;
    v1::Write* write = out.add_writes();
    write->set_kind(v1::Write::MERGE);
    setPath(write->mutable_document(), QStringLiteral("students/ada@example.com"));
    *write->mutable_data() = flatWireMap(int(kLargeRequestBytes / 16));
    return out;
}

v1::QueryRequest flatMapFilter()
{
    v1::QueryRequest out = query(QStringLiteral("universities"));
    v1::Filter* filter = out.add_filters();
    filter->set_field("name");
    *filter->mutable_equals() = flatWireMap(int(kLargeRequestBytes / 16));
    return out;
}

v1::ReadManyRequest millionGets()
{
    v1::ReadManyRequest out;
    for (qint64 i = 0; i < kLargeRequestBytes / 24; ++i)
        setPath(out.add_reads()->mutable_get()->mutable_document(), QStringLiteral("universities/u%1").arg(i % 1000));
    return out;
}

// Within the byte cap of a caller without a session: 4,000 queries of the board, each
// for a text no post has, tens of thousands of fields that the server once parsed
// only to refuse the call's reads.
v1::ReadManyRequest thousandsOfQueries()
{
    v1::ReadManyRequest out;
    for (int i = 0; i < 4000; ++i)
        *out.add_reads()->mutable_query() = query(QStringLiteral("communityPosts"),
            { { QStringLiteral("isHidden"), Value(false) },
                { QStringLiteral("text"), Value(QStringLiteral("no such text %1").arg(i)) } });
    return out;
}

struct LargeRequestCase {
    const char* name;
    // Empty: the call carries no token.
    std::string token;
    // The call's full name.
    std::string method;
    std::function<std::unique_ptr<google::protobuf::Message>()> request;
    grpc::StatusCode expected;
    // Fields the .proto does not know follow the request's own, up to the largest size.
    bool padded = false;
    // One field holds nearly every byte: parsing it is one copy, cheaper than carrying
    // it, so only the answer shows that it was refused unparsed.
    bool oneHugeField = false;
    // What the request comes to at least: most are just under the limit for anyone.
    qint64 leastBytes = kLargeRequestBytes * 9 / 10;
};

// Made when its row runs: a request of many megabytes held from the start would be
// carried through every test of the program.
template <typename Make> std::function<std::unique_ptr<google::protobuf::Message>()> made(Make make)
{
    return [make] { return std::make_unique<decltype(make())>(make()); };
}

std::string documentsCall(const char* method)
{
    return std::string("/") + v1::Documents::service_full_name() + "/" + method;
}

std::string accountsCall(const char* method)
{
    return std::string("/") + v1::Accounts::service_full_name() + "/" + method;
}

std::string filesCall(const char* method)
{
    return std::string("/") + v1::Files::service_full_name() + "/" + method;
}

std::vector<LargeRequestCase> largeRequestCases()
{
    return {
        { "SignedOutCommitsOneFlatMap", "", documentsCall("Commit"), made(flatMapCommit), grpc::INVALID_ARGUMENT },
        { "UnknownTokenCommitsOneFlatMap", "stolen-token", documentsCall("Commit"), made(flatMapCommit),
            grpc::UNAUTHENTICATED },
        { "SignedOutQueriesWithOneFlatMap", "", documentsCall("RunQuery"), made(flatMapFilter),
            grpc::INVALID_ARGUMENT },
        { "SignedOutReadsAMillionDocuments", "", documentsCall("ReadMany"), made(millionGets), grpc::INVALID_ARGUMENT },
        { "SignedOutSendsThousandsOfQueries", "", documentsCall("ReadMany"), made(thousandsOfQueries),
            grpc::INVALID_ARGUMENT, false, false, 200 * 1024 },
    };
}

// The call's processor time in this process (the client sending, the server receiving
// and answering) is compared with what parsing the request costs here: a bound that
// holds on a slow or busy machine and under the sanitizers, and that a server parsing
// the request cannot meet, as it spends that much on top of carrying the bytes.
void expectRefusedBeforeItIsParsed(const LargeRequestCase& sent, const std::shared_ptr<grpc::Channel>& channel)
{
    const std::unique_ptr<google::protobuf::Message> request = sent.request();
    std::string bytes = request->SerializeAsString();
    // Field 15, a varint of one byte: no request of the .proto has such a field.
    while (sent.padded && qint64(bytes.size()) + 2 <= kLargeRequestBytes)
        bytes.append("\x78\x01", 2);
    ASSERT_GT(qint64(bytes.size()), sent.leastBytes);
    ASSERT_LT(qint64(bytes.size()), server::ServerSettings().maxMessageBytes);
    const std::unique_ptr<google::protobuf::Message> parsed(request->New());
    const double parseStart = processCpuMs();
    ASSERT_TRUE(parsed->ParseFromString(bytes));
    const double parseMs = processCpuMs() - parseStart;

    const std::vector<grpc::ByteBuffer> messages { rawMessage(bytes) };
    grpc::ClientContext context;
    if (!sent.token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), sent.token);
    grpc::GenericStub stub(channel);
    const double callStart = processCpuMs();
    const grpc::Status status = rawGrpcCall(stub, context, sent.method, messages);
    const double callMs = processCpuMs() - callStart;

    EXPECT_EQ(status.error_code(), sent.expected) << status.error_message();
    if (!sent.oneHugeField) {
        EXPECT_LT(callMs, parseMs) << "parsing alone takes " << parseMs << " ms";
    }
}

class LargeRequest : public RawDocumentsClient, public ::testing::WithParamInterface<LargeRequestCase> { };

TEST_P(LargeRequest, IsRefusedBeforeItIsParsed)
{
    expectRefusedBeforeItIsParsed(GetParam(), documentsChannel());
}

INSTANTIATE_TEST_SUITE_P(RequestCost, LargeRequest, ::testing::ValuesIn(largeRequestCases()),
    [](const auto& info) { return std::string(info.param.name); });

// A signed-in caller's request of many megabytes is parsed and served: only the caller
// without a session is held to small requests.
TEST_F(RawDocumentsClient, ALargeRequestOfASignedInCallerIsServed)
{
    using W = v1::Write;
    std::vector<v1::Write> writes;
    for (int i = 0; i < 12; ++i)
        writes.push_back(write(W::SET, QStringLiteral("leads/large-%1").arg(i),
            { { "notes", incompressible(900 * 1024, QString::number(i)) } }));
    const grpc::Status stored = callAs("admin-token", commit(writes));
    EXPECT_TRUE(stored.ok()) << stored.error_message();
    std::vector<QString> gets;
    for (int i = 0; i < 5000; ++i)
        gets.push_back(QStringLiteral("universities/u%1").arg(i));
    const grpc::Status read = callAs("ada-token", readMany(gets, {}));
    EXPECT_TRUE(read.ok()) << read.error_message();
    // Without a session, a call reads what one screen reads.
    EXPECT_EQ(callAs("", readMany(gets, {})).error_code(), grpc::INVALID_ARGUMENT);
}

// ---- What a student, or staff who are not the main administrator, write into
// documents they may write: the values staff manage, and moves of a status that the
// store's own operations never make.

QString adaBookingPath(const char* eventId)
{
    return QStringLiteral("eventBookings/") + QLatin1StringView(eventId) + u'-'
        + QString::fromLatin1(QCryptographicHash::hash("ada@example.com", QCryptographicHash::Sha256).toHex());
}

v1::Write underPrecondition(v1::Write out, v1::Precondition::Kind kind)
{
    out.mutable_precondition()->set_kind(kind);
    return out;
}

ValueMap seededCase(const char* offerStatus, const char* casStatus, const char* visaStatus)
{
    return { { "id", "u1-msc" }, { "universityId", "u1" }, { "stage", "Planning" }, { "offerStatus", offerStatus },
        { "depositStatus", "Not started" }, { "casStatus", casStatus }, { "visaStatus", visaStatus } };
}

ValueMap staffCalendar(const char* staffEmail, const char* slot)
{
    return { { "staffEmail", staffEmail }, { "staffName", staffEmail },
        { "slots", Value::list({ Value::map({ { "label", slot }, { "isAvailable", true } }) }) } };
}

const ValueMap kAdaRecord { { "name", "Ada" }, { "email", "ada@example.com" }, { "role", "student" },
    { "assignedCounselor", "sam@velmora.example" }, { "applicationStage", "Discovery" },
    { "visaStatus", "Not started" }, { "accommodationStatus", "Not started" }, { "jobSupportStatus", "Not started" },
    { "staffCourseRecommendations", ValueList {} },
    { "applicationCases", Value::list({ seededCase("Awaiting submission", "Not started", "Planning") }) } };
const ValueMap kAdaConsultation { { "studentEmail", "ada@example.com" }, { "topic", "Visa" },
    { "timeSlot", "Mon 10:00" }, { "status", "Scheduled" } };
const ValueMap kCalendars { { "staffCalendars",
    Value::list(
        { staffCalendar("boss@velmora.example", "Tue 09:00"), staffCalendar("sam@velmora.example", "Wed 14:00") }) } };

std::vector<HostileCase> fieldRuleCases()
{
    using W = v1::Write;
    const std::string ada = "ada-token";
    const std::string staff = "staff-token";
    const QString record = QStringLiteral("students/ada@example.com");
    ValueMap wholeRecord = kAdaRecord;
    wholeRecord.insert("assignedCounselor", "boss@velmora.example");
    wholeRecord.insert("visaStatus", "Approved");
    wholeRecord.insert("applicationStage", "Ready to travel");
    ValueMap caseWithTextDeadline = seededCase("Awaiting submission", "Not started", "Planning");
    caseWithTextDeadline.insert("deadline", "next Friday");
    return {
        // A student's own record.
        { "StudentAssignsOwnCounsellor", ada,
            commit({ write(W::MERGE, record, { { "assignedCounselor", "boss@velmora.example" } }) }) },
        { "StudentSetsOwnVisaStatus", ada, commit({ write(W::MERGE, record, { { "visaStatus", "Approved" } }) }) },
        { "StudentSetsOwnJobSupport", ada, commit({ write(W::MERGE, record, { { "jobSupportStatus", "Placed" } }) }) },
        { "StudentRecommendsOwnCourse", ada,
            commit({ write(W::MERGE, record,
                { { "staffCourseRecommendations", Value::list({ Value::map({ { "courseSlug", "msc" } }) }) } }) }) },
        { "StudentJumpsOwnStage", ada,
            commit({ write(W::MERGE, record, { { "applicationStage", "Offer received" } }) }) },
        { "StudentSetsOwnAccommodationBooked", ada,
            commit({ write(W::MERGE, record, { { "accommodationStatus", "Booked" } }) }) },
        { "StudentGrantsOwnOfferCasAndVisa", ada,
            commit({ write(W::MERGE, record,
                { { "applicationCases",
                    Value::list({ seededCase("Unconditional offer", "Issued", "Approved") }) } }) }) },
        { "StudentSetsWholeRecordWithStaffValues", ada, commit({ write(W::SET, record, wholeRecord) }) },
        // Records that name their student.
        { "StudentBooksConfirmedConsultation", ada,
            commit({ write(W::SET, "consultations/k-ada-2",
                { { "studentEmail", "ada@example.com" }, { "topic", "Visa" }, { "status", "Confirmed" } }) }) },
        { "StudentBooksAssignedConsultation", ada,
            commit({ write(W::SET, "consultations/k-ada-2",
                { { "studentEmail", "ada@example.com" }, { "status", "Scheduled" },
                    { "assignedStaffEmail", "sam@velmora.example" } }) }) },
        { "StudentCompletesOwnConsultation", ada,
            commit({ write(W::MERGE, "consultations/k-ada", { { "status", "Completed" } }) }) },
        { "StudentOpensResolvedCase", ada,
            commit({ write(W::SET, "supportCases/c-ada-2",
                { { "studentEmail", "ada@example.com" }, { "status", "Resolved" } }) }) },
        { "StudentOpensCaseAssignedToSelf", ada,
            commit({ write(W::SET, "supportCases/c-ada-2",
                { { "studentEmail", "ada@example.com" }, { "status", "Open" },
                    { "assignedStaffEmail", "ada@example.com" } }) }) },
        { "StudentLogsEntryAsStaff", ada,
            commit({ write(W::SET, "students/ada@example.com/communicationLog/l1",
                { { "studentEmail", "ada@example.com" }, { "direction", "Outbound" }, { "channel", "Internal note" },
                    { "staffEmail", "sam@velmora.example" }, { "staffName", "Sam" } }) }) },
        { "StudentFilesDoneDocumentTask", ada,
            commit({ write(W::SET,
                "staffTasks/task-u1-msc-"
                    + QString::fromLatin1(
                        QCryptographicHash::hash("ada@example.com", QCryptographicHash::Sha256).toHex())
                    + "-documents",
                { { "studentEmail", "ada@example.com" }, { "createdByEmail", "ada@example.com" }, { "automated", true },
                    { "status", "Done" } }) }) },
        { "StudentQueuesEmailAsSent", ada,
            commit({ write(W::SET, "outboundEmails/o1",
                { { "toEmail", "ada@example.com" }, { "createdBy", "ada@example.com" }, { "status", "sent" } }) }) },
        { "StudentClearsPostReports", ada, commit({ write(W::MERGE, "communityPosts/p2", { { "reportCount", 0 } }) }) },
        // Event places.
        { "StudentBooksWithoutLedger", ada, commit({ write(W::SET, adaBookingPath("w1"), { { "eventId", "w1" } }) }) },
        { "StudentReleasesWithoutLedger", ada, commit({ write(W::DELETE, adaBookingPath("w0")) }) },
        { "StudentEmptiesLedger", ada, commit({ write(W::MERGE, "eventPlaces/w1", { { "bookingsMade", 0 } }) }) },
        { "StudentWindsLedgerBack", ada,
            commit({ write(W::MERGE, "eventPlaces/w1", { { "bookingsMade", Value::increment(qint64(-1000)) } }) }) },
        // Staff who are not the main administrator.
        { "StaffReassignsAStudent", staff,
            commit({ write(W::MERGE, record, { { "assignedCounselor", "staff2@velmora.example" } }) }) },
        { "StaffReplacesAnothersCalendar", staff,
            commit({ write(W::MERGE, "publicConfig/consultationAvailability",
                { { "staffCalendars", Value::list({ staffCalendar("sam@velmora.example", "Wed 14:00") }) } }) }) },
        // Values of another type than the record's reader takes, which would leave every
        // list of that kind unread.
        { "StudentWritesOwnPhoneAsNumber", ada,
            commit({ write(W::MERGE, record, { { "phone", qint64(7700900123) } }) }), grpc::INVALID_ARGUMENT },
        { "StudentStampsOwnPhoneWithServerTime", ada,
            commit({ write(W::MERGE, record, { { "phone", Value::serverTimestamp() } }) }), grpc::INVALID_ARGUMENT },
        { "StudentShortlistsNumbers", ada,
            commit({ write(W::MERGE, record, { { "shortlistedUniversityIds", Value::list({ 3 }) } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentTurnsOffAlertsWithText", ada,
            commit({ write(W::MERGE, record, { { "notificationPreferences", Value::map({ { "emailEnabled", "no" } }) } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentGivesOwnCaseATextDeadline", ada,
            commit({ write(W::MERGE, record, { { "applicationCases", Value::list({ caseWithTextDeadline }) } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentReportsPostByADoubleStep", ada,
            commit({ write(W::MERGE, "communityPosts/p2",
                { { "reportCount", Value::increment(1.0) }, { "updatedAt", Value::serverTimestamp() } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentReportsPostAsADouble", ada,
            commit({ write(W::MERGE, "communityPosts/p2", { { "reportCount", 4.0 } }) }), grpc::INVALID_ARGUMENT },
        { "StudentOpensCaseWithTextCreatedAt", ada,
            commit({ write(W::SET, "supportCases/c-ada-2",
                { { "studentEmail", "ada@example.com" }, { "status", "Open" }, { "createdAt", "2026-02-01" } }) }),
            grpc::INVALID_ARGUMENT },
        { "StudentLogsEntryAtANumberedTime", ada,
            commit({ write(W::SET, "students/ada@example.com/communicationLog/l2",
                { { "studentEmail", "ada@example.com" }, { "channel", "Portal" },
                    { "occurredAt", qint64(1767225600) } }) }),
            grpc::INVALID_ARGUMENT },
        { "StaffWritesOwnLastAssignedAtAsText", staff,
            commit({ write(W::MERGE, "staff/sam@velmora.example", { { "lastAssignedAt", "just now" } }) }),
            grpc::INVALID_ARGUMENT },
        { "AdministratorSetsEventCapacityAsDouble", "admin-token",
            commit({ write(W::SET, "events/e9", { { "title", "Visa talk" }, { "capacity", 20.0 } }) }),
            grpc::INVALID_ARGUMENT },
    };
}

// The raw client over a student record, bookings and settings as staff and the
// student's own operations left them.
class RawFieldWrites : public RawDocumentsClient {
protected:
    void SetUp() override
    {
        RawDocumentsClient::SetUp();
        using W = v1::Write;
        const grpc::Status seeded = callAs("admin-token",
            commit({ write(W::SET, "students/ada@example.com", kAdaRecord),
                write(W::SET, "consultations/k-ada", kAdaConsultation),
                write(W::SET, "communityPosts/p2",
                    { { "authorEmail", "bob@example.com" }, { "isHidden", false }, { "isPinned", false },
                        { "reportCount", 3 } }),
                write(W::SET, adaBookingPath("w0"), { { "eventId", "w0" } }),
                write(W::SET, "eventPlaces/w0", { { "bookingsMade", 1 } }),
                write(W::SET, "eventPlaces/w1", { { "bookingsMade", 4 } }),
                write(W::SET, "events/w2", { { "title", "Visa night" }, { "capacity", 10 } }),
                write(W::SET, "publicConfig/consultationAvailability", kCalendars) }));
        ASSERT_TRUE(seeded.ok()) << seeded.error_message();
    }
};

class HostileFieldWrite : public RawFieldWrites, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileFieldWrite, IsRefusedAndChangesNothing)
{
    const QByteArray before = documents_->digest();
    const grpc::Status status = callAs(GetParam().token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(documents_->digest(), before);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileFieldWrite, ::testing::ValuesIn(fieldRuleCases()),
    [](const auto& info) { return std::string(info.param.name); });

// What the store's operations write to the same documents is served.
TEST_F(RawFieldWrites, IsServedWhatTheStoreWrites)
{
    using W = v1::Write;
    const QString record = QStringLiteral("students/ada@example.com");
    const std::vector<std::pair<std::string, Call>> served {
        { "ada-token", commit({ write(W::MERGE, record, { { "applicationStage", "Application planning" } }) }) },
        { "ada-token", commit({ write(W::MERGE, record, { { "accommodationStatus", "Options selected" } }) }) },
        { "ada-token",
            commit({ write(W::SET, adaBookingPath("w2"), { { "eventId", "w2" } }),
                underPrecondition(
                    write(W::MERGE, "eventPlaces/w2", { { "bookingsMade", Value::increment(qint64(1)) } }),
                    v1::Precondition::ABSENT) }) },
        { "ada-token",
            commit({ write(W::DELETE, adaBookingPath("w0")),
                write(W::MERGE, "eventPlaces/w0", { { "bookingsMade", Value::increment(qint64(-1)) } }) }) },
        { "ada-token",
            commit({ write(W::MERGE, "consultations/k-ada",
                { { "status", "Cancelled" }, { "updatedAt", Value::serverTimestamp() } }) }) },
        { "ada-token",
            commit({ write(W::MERGE, "communityPosts/p2",
                { { "reportCount", Value::increment(qint64(1)) }, { "updatedAt", Value::serverTimestamp() } }) }) },
        { "staff-token", commit({ write(W::MERGE, record, { { "applicationStage", "Offer received" } }) }) },
        { "staff-token",
            commit({ write(W::MERGE, "publicConfig/consultationAvailability",
                { { "staffCalendars",
                    Value::list({ staffCalendar("boss@velmora.example", "Tue 09:00"),
                        staffCalendar("sam@velmora.example", "Fri 16:00") }) } }) }) },
        { "admin-token", commit({ write(W::MERGE, record, { { "assignedCounselor", "boss@velmora.example" } }) }) },
    };
    for (size_t i = 0; i < served.size(); ++i) {
        const grpc::Status status = callAs(served[i].first, served[i].second);
        EXPECT_TRUE(status.ok()) << "write " << i << ": " << status.error_message();
    }
}

// ---- Writes judged by what is stored before them: a set over a stored document is
// an update of it, and the place ledger moves only with the bookings stored.

QString bookingOf(const char* eventId, const char* email)
{
    return QStringLiteral("eventBookings/") + QLatin1StringView(eventId) + u'-'
        + QString::fromLatin1(QCryptographicHash::hash(email, QCryptographicHash::Sha256).toHex());
}

v1::Write movePlaces(const char* eventId, qint64 step)
{
    return write(v1::Write::MERGE, QStringLiteral("eventPlaces/") + QLatin1StringView(eventId),
        { { "bookingsMade", Value::increment(step) } });
}

// A move of the ledger made against the count the desktop read.
v1::Write movePlacesAsRead(const char* eventId, qint64 step, qint64 read)
{
    return withPrecondition(movePlaces(eventId, step), v1::Precondition::UNCHANGED, { { "bookingsMade", read } });
}

const ValueMap kStaffMessage { { "senderEmail", "sam@velmora.example" }, { "fromStaff", true },
    { "text", "Your CAS letter is ready." } };
const ValueMap kStaffLogEntry { { "studentEmail", "ada@example.com" }, { "direction", "Outbound" },
    { "channel", "Email" }, { "staffEmail", "sam@velmora.example" }, { "summary", "CAS letter sent" } };
const ValueMap kHiddenPost { { "authorEmail", "ada@example.com" }, { "isHidden", true }, { "isPinned", false },
    { "hiddenBy", "sam@velmora.example" }, { "text", "Buy my notes" } };
const ValueMap kAssignedCase { { "studentEmail", "ada@example.com" }, { "status", "Open" },
    { "assignedStaffEmail", "sam@velmora.example" }, { "summary", "Visa letter" } };
const ValueMap kSamProfile { { "email", "sam@velmora.example" }, { "name", "Sam" }, { "specialty", "Visas" },
    { "isAvailable", true }, { "role", "staff" } };

std::vector<HostileCase> storedWriteCases()
{
    using W = v1::Write;
    const std::string ada = "ada-token";
    const std::string staff = "staff-token";
    ValueMap ownMessage { { "senderEmail", "ada@example.com" }, { "fromStaff", false }, { "text", "" } };
    ValueMap visiblePost = kHiddenPost;
    visiblePost.insert("isHidden", false);
    ValueMap unassignedCase = kAssignedCase;
    unassignedCase.insert("assignedStaffEmail", "");
    unassignedCase.insert("summary", "Nothing to see");
    return {
        // A set over what staff wrote or manage.
        { "StudentSetsOverAStaffMessage", ada,
            commit({ write(W::SET, "students/ada@example.com/directMessages/m-staff", ownMessage) }) },
        { "StudentSetsOverAStaffLogEntry", ada,
            commit({ write(W::SET, "students/ada@example.com/communicationLog/l-staff",
                { { "studentEmail", "ada@example.com" }, { "direction", "Inbound" }, { "channel", "Portal" } }) }) },
        { "AuthorSetsHerHiddenPostVisible", ada, commit({ write(W::SET, "communityPosts/p-ada", visiblePost) }) },
        { "StudentRewritesOwnAuditEntry", ada,
            commit({ write(W::SET, "auditTrail/a-ada",
                { { "actorEmail", "ada@example.com" }, { "action", "Viewed dashboard" } }) }) },
        { "StaffRewritesTheMainAdministratorsAuditEntry", staff,
            commit({ write(W::SET, "auditTrail/a-boss",
                { { "actorEmail", "boss@velmora.example" }, { "action", "Viewed dashboard" } }) }) },
        { "StudentSetsOwnAssignedCase", ada, commit({ write(W::SET, "supportCases/c-ada-assigned", unassignedCase) }) },
        // The place ledger against the bookings stored.
        { "StudentBooksTheLastPlaceAnotherHolds", ada,
            commit({ write(W::SET, bookingOf("e-full", "ada@example.com"), { { "eventId", "e-full" } }),
                movePlacesAsRead("e-full", 1, 1) }) },
        { "StudentReleasesABookingSheNeverMade", ada,
            commit({ write(W::DELETE, bookingOf("e-full", "ada@example.com")), movePlaces("e-full", -1) }) },
        { "StudentBooksAgainOverHerBooking", ada,
            commit({ write(W::SET, bookingOf("e-open", "ada@example.com"), { { "eventId", "e-open" } }),
                movePlacesAsRead("e-open", 1, 1) }) },
        { "StudentBooksAnEventNotStored", ada,
            commit({ write(W::SET, bookingOf("e-none", "ada@example.com"), { { "eventId", "e-none" } }),
                withPrecondition(movePlaces("e-none", 1), v1::Precondition::ABSENT) }) },
        // An ordinary staff member's own directory entry.
        { "StaffWritesOwnLastAssignment", staff,
            commit({ write(W::MERGE, "staff/sam@velmora.example", { { "lastAssignedAt", Value::serverTimestamp() } }) }) },
        // A value no reader takes is refused for its type first, whoever writes it.
        { "StaffWritesOwnLastAssignmentAsText", staff,
            commit({ write(W::MERGE, "staff/sam@velmora.example", { { "lastAssignedAt", "yesterday" } }) }),
            grpc::INVALID_ARGUMENT },
        { "GatedStaffWritesOwnLastAssignment", "gated-token",
            commit({ write(W::MERGE, "staff/sam@velmora.example", { { "lastAssignedAt", Value::serverTimestamp() } }) }) },
        { "StaffWritesAKeyTheStoreNeverWrites", staff,
            commit({ write(W::MERGE, "staff/sam@velmora.example", { { "mainAdministrator", true } }) }) },
    };
}

// The raw client over documents staff wrote, events with their place ledgers and
// bookings, and a staff member's directory entry.
class RawStoredWrites : public RawFieldWrites {
protected:
    void SetUp() override
    {
        RawFieldWrites::SetUp();
        using W = v1::Write;
        const grpc::Status seeded = callAs("admin-token",
            commit({ write(W::SET, "students/ada@example.com/directMessages/m-staff", kStaffMessage),
                write(W::SET, "students/ada@example.com/communicationLog/l-staff", kStaffLogEntry),
                write(W::SET, "communityPosts/p-ada", kHiddenPost),
                write(W::SET, "auditTrail/a-ada", { { "actorEmail", "ada@example.com" }, { "action", "Booked event" } }),
                write(W::SET, "auditTrail/a-boss",
                    { { "actorEmail", "boss@velmora.example" }, { "action", "Deleted student record" } }),
                write(W::SET, "supportCases/c-ada-assigned", kAssignedCase),
                write(W::SET, "events/e-full", { { "title", "Open day" }, { "capacity", 1 } }),
                write(W::SET, "eventPlaces/e-full", { { "bookingsMade", 1 } }),
                write(W::SET, bookingOf("e-full", "bob@example.com"), { { "eventId", "e-full" } }),
                write(W::SET, "events/e-open", { { "title", "Visa night" }, { "capacity", 5 } }),
                write(W::SET, "eventPlaces/e-open", { { "bookingsMade", 1 } }),
                write(W::SET, bookingOf("e-open", "ada@example.com"), { { "eventId", "e-open" } }),
                write(W::SET, "staff/sam@velmora.example", kSamProfile) }));
        ASSERT_TRUE(seeded.ok()) << seeded.error_message();
    }
};

class HostileStoredWrite : public RawStoredWrites, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileStoredWrite, IsRefusedAndChangesNothing)
{
    const QByteArray before = documents_->digest();
    const grpc::Status status = callAs(GetParam().token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(documents_->digest(), before);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileStoredWrite, ::testing::ValuesIn(storedWriteCases()),
    [](const auto& info) { return std::string(info.param.name); });

// What the store's operations write over the same documents is served: a new message
// beside the staff one, staff writing over what they manage, a place while the event
// has one, a release of a stored booking, an ordinary staff member's profile, presence
// and second-factor keys, and the routing's assignment time in the main
// administrator's session.
TEST_F(RawStoredWrites, IsServedWhatTheStoreWrites)
{
    using W = v1::Write;
    const QString sam = QStringLiteral("staff/sam@velmora.example");
    const std::vector<std::pair<std::string, Call>> served {
        { "ada-token",
            commit({ write(W::SET, "students/ada@example.com/directMessages/m-ada",
                { { "senderEmail", "ada@example.com" }, { "fromStaff", false }, { "text", "Thanks" } }) }) },
        { "staff-token", commit({ write(W::SET, "students/ada@example.com/communicationLog/l-staff", kStaffLogEntry) }) },
        { "bob-token",
            commit({ write(W::SET, bookingOf("e-open", "bob@example.com"), { { "eventId", "e-open" } }),
                movePlacesAsRead("e-open", 1, 1) }) },
        { "ada-token", commit({ write(W::DELETE, bookingOf("e-open", "ada@example.com")), movePlaces("e-open", -1) }) },
        { "ada-token",
            commit({ write(W::SET, bookingOf("e-open", "ada@example.com"), { { "eventId", "e-open" } }),
                movePlacesAsRead("e-open", 1, 1) }) },
        { "staff-token",
            commit({ write(W::MERGE, sam,
                { { "email", "sam@velmora.example" }, { "displayName", "Sam" }, { "name", "Sam" },
                    { "specialty", "Visas" }, { "isAvailable", false }, { "isOnline", true },
                    { "lastSeenAt", Value::serverTimestamp() }, { "lastAssignedAt", Value() }, { "role", "staff" },
                    { "updatedAt", Value::serverTimestamp() } }) }) },
        { "staff-token",
            commit({ write(W::MERGE, sam,
                { { "isOnline", true }, { "lastSeenAt", Value::serverTimestamp() },
                    { "updatedAt", Value::serverTimestamp() },
                    { "onlineSessions", Value::map({ { "s1", Value::serverTimestamp() } }) } }) }) },
        { "staff-token",
            commit({ write(W::MERGE, sam,
                { { "emailVerified", true }, { "mfaSatisfied", true }, { "securityCheckedAt", Value::serverTimestamp() },
                    { "mfaEnrolled", true }, { "mfaEnrollmentCount", 1 },
                    { "mfaUpdatedAt", Value::serverTimestamp() } }) }) },
        { "admin-token",
            commit({ write(W::MERGE, sam,
                { { "lastAssignedAt", Value::serverTimestamp() }, { "updatedAt", Value::serverTimestamp() } }) }) },
    };
    for (size_t i = 0; i < served.size(); ++i) {
        const grpc::Status status = callAs(served[i].first, served[i].second);
        EXPECT_TRUE(status.ok()) << "write " << i << ": " << status.error_message();
    }
}

// ---- A merge where nothing is stored makes the document: it is judged as the create
// it is, with every field the rule binds, by those the rule lets create it.

QString hashOfAda()
{
    return QString::fromLatin1(QCryptographicHash::hash("ada@example.com", QCryptographicHash::Sha256).toHex());
}

std::vector<HostileCase> mergeOntoAbsentCases()
{
    using W = v1::Write;
    const std::string ada = "ada-token";
    return {
        // A task in her name that staff alone file: no automated mark, no student, and
        // another's name as its author.
        { "StudentMergesAManualStaffTask", ada,
            commit({ write(W::MERGE, "staffTasks/manual-1-" + hashOfAda(),
                { { "title", "Refund the deposit" }, { "assignedToEmail", "sam@velmora.example" },
                    { "createdByName", "Velmora Admin" }, { "status", "Open" }, { "priority", "High" } }) }) },
        // A report of a post nobody wrote, which would store a post of a count alone.
        { "StudentReportsAPostNeverWritten", ada,
            commit({ write(W::MERGE, "communityPosts/ghost",
                { { "reportCount", Value::increment(qint64(1)) }, { "updatedAt", Value::serverTimestamp() } }) }) },
        { "StudentMergesAPostInAnothersName", ada,
            commit({ write(W::MERGE, "communityPosts/ghost",
                { { "authorEmail", "bob@example.com" }, { "isHidden", false }, { "isPinned", false },
                    { "text", "Hello" } }) }) },
        // A ledger starts with a booking's step, never with a count written outright.
        { "StudentStartsALedgerWithACount", ada,
            commit({ write(W::SET, adaBookingPath("w2"), { { "eventId", "w2" } }),
                underPrecondition(write(W::MERGE, "eventPlaces/w2", { { "bookingsMade", 0 } }),
                    v1::Precondition::ABSENT) }) },
    };
}

class HostileMergeOntoAbsent : public RawStoredWrites, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileMergeOntoAbsent, IsRefusedAndChangesNothing)
{
    const QByteArray before = documents_->digest();
    const grpc::Status status = callAs(GetParam().token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(documents_->digest(), before);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileMergeOntoAbsent, ::testing::ValuesIn(mergeOntoAbsentCases()),
    [](const auto& info) { return std::string(info.param.name); });

// A merge onto a stored document is its update as before; a merge that makes a
// document its caller may create is served and stores what it carries: a student's
// own automated document task, the first booking's start of a ledger, staff's new lead.
TEST_F(RawStoredWrites, AMergeThatMakesWhatItsCallerMayCreateIsServed)
{
    using W = v1::Write;
    const QString task = "staffTasks/task-u1-msc-" + hashOfAda() + "-documents";
    const std::vector<std::pair<std::string, Call>> served {
        { "bob-token",
            commit({ write(W::MERGE, "communityPosts/p-ada",
                { { "reportCount", Value::increment(qint64(1)) }, { "updatedAt", Value::serverTimestamp() } }) }) },
        { "ada-token",
            commit({ write(W::MERGE, task,
                { { "title", "Prepare Ada documents" }, { "studentEmail", "ada@example.com" },
                    { "createdByEmail", "ada@example.com" }, { "automated", true }, { "status", "Open" },
                    { "priority", "High" } }) }) },
        { "ada-token",
            commit({ write(W::SET, bookingOf("e-open2", "ada@example.com"), { { "eventId", "e-open2" } }),
                withPrecondition(movePlaces("e-open2", 1), v1::Precondition::ABSENT) }) },
        { "staff-token", commit({ write(W::MERGE, "leads/l-new", { { "name", "New lead" } }) }) },
    };
    ASSERT_TRUE(callAs("admin-token",
        commit({ write(W::SET, "events/e-open2", { { "title", "Housing talk" }, { "capacity", 5 } }) }))
                    .ok());
    for (size_t i = 0; i < served.size(); ++i) {
        const grpc::Status status = callAs(served[i].first, served[i].second);
        EXPECT_TRUE(status.ok()) << "write " << i << ": " << status.error_message();
    }
    const auto storedAt = [](const QString& path) {
        grpc::ClientContext context;
        context.AddMetadata(std::string(server::kSessionTokenKey), "admin-token");
        v1::GetRequest get;
        setPath(get.mutable_document(), path);
        v1::GetResponse got;
        EXPECT_TRUE(documentsStub().Get(&context, get, &got).ok());
        return got.document().exists()
            ? documents::decodeDocument(got.document().data().data(), qsizetype(got.document().data().size()))
            : ValueMap();
    };
    EXPECT_EQ(storedAt("communityPosts/p-ada").value("reportCount"), Value(qint64(1)));
    EXPECT_EQ(storedAt("communityPosts/p-ada").value("text"), Value("Buy my notes"));
    EXPECT_EQ(storedAt(task).value("automated"), Value(true));
    EXPECT_EQ(storedAt("eventPlaces/e-open2").value("bookingsMade"), Value(qint64(1)));
    EXPECT_EQ(storedAt("leads/l-new").value("name"), Value("New lead"));
}

using InProcessFiles = InProcess<server::FileService, v1::Files>;
const char* const kFilesDigest
    = "SELECT coalesce(md5(string_agg(o.path || ':' || o.size || ':' || coalesce(encode(c.data, 'hex'), ''), ',' "
      "ORDER BY o.path, c.seq)), '') FROM stored_objects o LEFT JOIN stored_object_chunks c ON c.path = o.path";

const std::string kBobUpload = "students/bob@example.com/documents/cv.pdf";
const std::string kBobAttachment = "students/bob@example.com/direct_messages/a.png";
const std::string kBobShared = "students/bob@example.com/staff_documents/offer.pdf";
const std::string kAdaUpload = "students/ada@example.com/documents/cv.pdf";
const std::string kAdaShared = "students/ada@example.com/staff_documents/offer.pdf";
const std::string kUniversityImage = "catalog/universities/logo.png";
const std::string kAccommodationImage = "catalog/accommodations/hall.png";

// A raw client of a files service with the sessions above, over seeded files, with
// the runtime settings asking staff for a second factor.
class RawFilesClient : public RawDocumentsClient {
protected:
    static void SetUpTestSuite()
    {
        RawDocumentsClient::SetUpTestSuite();
        files_ = new InProcessFiles(kFilesDigest);
    }
    static void TearDownTestSuite()
    {
        delete files_;
        files_ = nullptr;
        RawDocumentsClient::TearDownTestSuite();
    }

    void SetUp() override
    {
        RawDocumentsClient::SetUp();
        sharedBackend().clearFiles();
        for (const std::string& path :
            { kBobUpload, kBobAttachment, kBobShared, kAdaUpload, kAdaShared, kUniversityImage, kAccommodationImage }) {
            const grpc::Status seeded = filesAs("admin-token", rawUpload(path, "bytes of " + path));
            ASSERT_TRUE(seeded.ok()) << path << ": " << seeded.error_message();
        }
    }

    static grpc::Status filesAs(const std::string& token, const RawFileCall& call)
    {
        return callFiles(files_->stub(), token, call);
    }

    static InProcessFiles* files_;
};

InProcessFiles* RawFilesClient::files_ = nullptr;

struct HostileFileCase {
    const char* name;
    // Empty: the call carries no token.
    std::string token;
    RawFileCall call;
    grpc::StatusCode expected = grpc::PERMISSION_DENIED;
};

std::vector<HostileFileCase> hostileFileCases()
{
    const std::string ada = "ada-token";
    const std::string gated = "gated-token";
    const std::string staff = "staff-token";
    const std::string admin = "admin-token";
    return {
        // A student reaching into another student's folders.
        { "StudentReadsAnothersUpload", ada, rawDownload(kBobUpload) },
        { "StudentReadsAnothersAttachment", ada, rawDownload(kBobAttachment) },
        { "StudentReadsAnothersSharedDocument", ada, rawDownload(kBobShared) },
        { "StudentAsksForAnothersMissingFile", ada, rawDownload("students/bob@example.com/documents/none.pdf") },
        { "StudentOverwritesAnothersUpload", ada, rawUpload(kBobUpload, "mine now") },
        { "StudentUploadsIntoAnothersFolder", ada, rawUpload("students/bob@example.com/direct_messages/b.png", "x") },
        { "StudentDeletesAnothersAttachment", ada, rawDelete(kBobAttachment) },
        { "StudentDeletesAnothersUpload", ada, rawDelete(kBobUpload) },
        { "StudentRemovesAnothersFolder", ada, rawDeleteFolder("students/bob@example.com") },
        // What only staff or the main administrator do to a student's own folders.
        { "StudentReplacesOwnSharedDocument", ada, rawUpload(kAdaShared, "x") },
        { "StudentDeletesOwnUpload", ada, rawDelete(kAdaUpload) },
        { "StudentRemovesOwnFolder", ada, rawDeleteFolder("students/ada@example.com") },
        { "StudentStoresBesideOwnFolders", ada, rawUpload("students/ada@example.com/notes.txt", "x") },
        { "StudentUploadsACatalogueImage", ada, rawUpload(kUniversityImage, "x") },
        // A caller without a session.
        { "SignedOutReadsAStudentsUpload", "", rawDownload(kBobUpload) },
        { "SignedOutReadsASharedDocument", "", rawDownload(kAdaShared) },
        { "SignedOutUploadsIntoAStudentsFolder", "", rawUpload("students/ada@example.com/documents/x.pdf", "x") },
        { "SignedOutDeletesAnAttachment", "", rawDelete(kBobAttachment) },
        { "SignedOutUploadsACatalogueImage", "", rawUpload(kUniversityImage, "x") },
        // Staff held at the second-factor gate, and staff who are not the main administrator.
        { "GatedStaffReadsAStudentsUpload", gated, rawDownload(kBobUpload) },
        { "GatedStaffUploadsACatalogueImage", gated, rawUpload(kUniversityImage, "x") },
        { "StaffUploadsAnAccommodationImage", staff, rawUpload(kAccommodationImage, "x") },
        { "StaffRemovesAStudentsFolder", staff, rawDeleteFolder("students/bob@example.com") },
        { "StaffDeletesAStudentsUpload", staff, rawDelete(kBobUpload) },
        // Paths no rule names.
        { "MainAdminReadsAnUnknownPath", admin, rawDownload("backups/nightly.tar") },
        { "MainAdminWritesAnUnknownPath", admin, rawUpload("backups/nightly.tar", "x") },
        { "MainAdminRemovesTheCatalogue", admin, rawDeleteFolder("catalog/universities") },
        // A token no session holds.
        { "UnknownTokenReadsACatalogueImage", "stolen-token", rawDownload(kUniversityImage), grpc::UNAUTHENTICATED },
    };
}

class HostileFileClient : public RawFilesClient, public ::testing::WithParamInterface<HostileFileCase> { };

TEST_P(HostileFileClient, IsRefusedAndChangesNothing)
{
    const QByteArray before = files_->digest();
    const grpc::Status status = filesAs(GetParam().token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(files_->digest(), before);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileFileClient, ::testing::ValuesIn(hostileFileCases()),
    [](const auto& info) { return std::string(info.param.name); });

// Each kind of caller is served what the store does with its files.
TEST_F(RawFilesClient, IsServedWhatIsItsOwn)
{
    std::string read;
    EXPECT_TRUE(filesAs("ada-token", rawDownload(kAdaUpload, &read)).ok());
    EXPECT_EQ(read, "bytes of " + kAdaUpload);
    EXPECT_TRUE(filesAs("ada-token", rawDownload(kAdaShared)).ok());
    EXPECT_TRUE(filesAs("ada-token", rawUpload("students/ada@example.com/documents/transcript.pdf", "t")).ok());
    EXPECT_TRUE(filesAs("ada-token", rawUpload("students/ada@example.com/direct_messages/b.png", "b")).ok());
    EXPECT_TRUE(filesAs("ada-token", rawDelete("students/ada@example.com/direct_messages/b.png")).ok());
    EXPECT_EQ(
        filesAs("ada-token", rawDownload("students/ada@example.com/documents/none.pdf")).error_code(), grpc::NOT_FOUND);
    EXPECT_TRUE(filesAs("", rawDownload(kUniversityImage)).ok());
    EXPECT_TRUE(filesAs("gated-token", rawDownload(kAccommodationImage)).ok());
    EXPECT_TRUE(filesAs("staff-token", rawDownload(kBobUpload)).ok());
    EXPECT_TRUE(filesAs("staff-token", rawUpload("students/bob@example.com/staff_documents/visa.pdf", "v")).ok());
    EXPECT_TRUE(filesAs("staff-token", rawUpload("catalog/universities/crest.png", "c")).ok());
    EXPECT_TRUE(filesAs("admin-token", rawUpload("catalog/accommodations/room.png", "r")).ok());
    EXPECT_TRUE(filesAs("admin-token", rawDeleteFolder("students/bob@example.com")).ok());
    EXPECT_EQ(filesAs("admin-token", rawDownload(kBobUpload)).error_code(), grpc::NOT_FOUND);
    EXPECT_TRUE(filesAs("admin-token", rawDownload(kAdaUpload)).ok());
}

// The largest requests a desktop makes are served: a path of the longest a path may be,
// one of the most segments, and a file of the largest size sent in the desktop's chunks
// of 1 MiB or in one.
TEST_F(RawFilesClient, TheLargestRequestsADesktopMakesAreServed)
{
    const std::string folder = "students/ada@example.com/documents/";
    const std::string longest = folder + std::string(1024 - folder.size() - 4, 'n') + ".pdf";
    EXPECT_TRUE(filesAs("ada-token", rawUpload(longest, "x")).ok());
    EXPECT_TRUE(filesAs("ada-token", rawDownload(longest)).ok());
    EXPECT_TRUE(filesAs("admin-token", rawDelete(longest)).ok());
    // No rule names such a path, but it is a path.
    const std::vector<std::string> mostSegments(512, "a");
    EXPECT_EQ(filesAs("admin-token", rawDownload(mostSegments)).error_code(), grpc::PERMISSION_DENIED);
    EXPECT_EQ(filesAs("admin-token", rawDeleteFolder(mostSegments)).error_code(), grpc::PERMISSION_DENIED);

    const std::string largest = incompressible(int(server::kDefaultMaxObjectBytes)).toStdString();
    ASSERT_EQ(qint64(largest.size()), server::kDefaultMaxObjectBytes);
    constexpr size_t kChunk = 1024 * 1024;
    std::vector<v1::UploadChunk> chunks { firstChunk(
        segmentsOf(kAdaUpload), int64_t(largest.size()), largest.substr(0, kChunk)) };
    for (size_t at = kChunk; at < largest.size(); at += kChunk)
        chunks.push_back(moreBytes(largest.substr(at, kChunk)));
    const grpc::Status inChunks = filesAs("ada-token", rawUpload(chunks));
    EXPECT_TRUE(inChunks.ok()) << inChunks.error_message();
    const grpc::Status inOne = filesAs("ada-token", rawUpload(kAdaUpload, largest));
    EXPECT_TRUE(inOne.ok()) << inOne.error_message();
    std::string read;
    EXPECT_TRUE(filesAs("ada-token", rawDownload(kAdaUpload, &read)).ok());
    EXPECT_EQ(read, largest);
}

// The accounts service, on real sessions of the shared backend's database: what one
// account does to another's is the main administrator's alone, past the gate; a session
// ends with its lifetime; one client address cannot make accounts without limit.
class RawAccountsClient : public ::testing::Test {
public:
    static constexpr const char* kStudent = "ada@example.com";
    static constexpr const char* kStaff = "rowan@velmora.co.uk";
    // The main administrator of the packaged settings.
    static constexpr const char* kMainAdmin = "admin@velmora.co.uk";

    static void SetUpTestSuite() { accounts_ = new InProcessAccounts; }
    static void TearDownTestSuite()
    {
        delete accounts_;
        accounts_ = nullptr;
    }

    void SetUp() override
    {
        sharedBackend().clearAccounts();
        sharedBackend().clearDocuments();
        accounts_->pool.withConnection([&](server::SqlConnection& sql) {
            for (const char* email : { kStudent, kStaff, kMainAdmin }) {
                accounts::AccountRecord account;
                account.uid = QStringLiteral("uid-") + QString::fromLatin1(email);
                account.email = QString::fromLatin1(email);
                account.passwordHash = accounts::hashPassword(QStringLiteral("x"), kCheapHash);
                account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
                server::account_rows::insert(sql, account);
                tokens_[email] = server::SessionStore::start(sql, account.uid, 0, {}, Clock::current().nowMillis());
            }
        });
    }

    // The accounts made here have a password no other test knows.
    void TearDown() override { sharedBackend().clearAccounts(); }

    static grpc::Status callAs(const std::string& token, const std::function<grpc::Status(
                                                              v1::Accounts::Stub&, grpc::ClientContext&)>& call)
    {
        grpc::ClientContext context;
        if (!token.empty())
            context.AddMetadata(std::string(server::kSessionTokenKey), token);
        return call(*accounts_->stub, context);
    }

    static void runSql(const char* statement, const std::vector<server::SqlParam>& params = {})
    {
        accounts_->pool.withConnection([&](server::SqlConnection& sql) { sql.run(statement, params); });
    }

    static qint64 disabledAccounts()
    {
        qint64 count = 0;
        accounts_->pool.withConnection([&](server::SqlConnection& sql) {
            count = sql.run("SELECT count(*)::text FROM accounts WHERE disabled").bytes(0, 0).toLongLong();
        });
        return count;
    }

    static inline const PasswordHashSettings kCheapHash { 1, 8 * 1024 };

    struct InProcessAccounts {
        // `passwordHashes` as the server's setting: one per processor unless given.
        explicit InProcessAccounts(int passwordHashes = server::ServerSettings::defaultPasswordHashes())
            : settings(spooledIn(spool.path(), passwordHashes))
            , deployment(cheapDeployment())
            , sessions(pool, deployment.staffEmailDomain, deployment.mainAdminEmail)
            , service(settings, deployment, pool, sessions)
        {
            grpc::ServerBuilder builder;
            int port = 0;
            builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
            // As velmora-server receives them.
            builder.SetMaxReceiveMessageSize(int(settings.maxMessageBytes * 2));
            builder.RegisterService(&service);
            server = builder.BuildAndStart();
            channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
            stub = v1::Accounts::NewStub(channel);
        }
        ~InProcessAccounts() { server->Shutdown(); }

        static Settings cheapDeployment()
        {
            Settings deployment = LocalBackend::deploymentSettings();
            deployment.passwordHash = kCheapHash;
            return deployment;
        }

        static server::ServerSettings spooledIn(const QString& folder, int passwordHashes)
        {
            server::ServerSettings settings;
            settings.spoolDir = folder;
            settings.passwordHashes = passwordHashes;
            return settings;
        }

        // Where password-reset mails are written.
        TempDataDir spool;
        server::ServerSettings settings;
        server::ConnectionPool pool { sharedBackend().conninfo(), 2 };
        Settings deployment;
        server::SessionStore sessions;
        server::AccountsService service;
        std::unique_ptr<grpc::Server> server;
        std::shared_ptr<grpc::Channel> channel;
        std::unique_ptr<v1::Accounts::Stub> stub;
    };

    static InProcessAccounts* accounts_;
    std::map<std::string, std::string> tokens_;
};

RawAccountsClient::InProcessAccounts* RawAccountsClient::accounts_ = nullptr;

using AccountsCall = std::function<grpc::Status(v1::Accounts::Stub&, grpc::ClientContext&)>;

AccountsCall disable(const char* email)
{
    return [email](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::DisableAccountRequest request;
        request.set_email(email);
        v1::AccountsEmpty response;
        return stub.DisableAccount(&context, request, &response);
    };
}

AccountsCall reload()
{
    return [](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::AccountUserResponse response;
        return stub.Reload(&context, v1::AccountsEmpty(), &response);
    };
}

// One more registration than one client address is allowed, each of a new address;
// answers how the last one went.
AccountsCall registrationFlood()
{
    return [](v1::Accounts::Stub& stub, grpc::ClientContext& last) {
        for (int i = 0; i < server::AccountsService::kMaxRegistrationsPerClient; ++i) {
            grpc::ClientContext context;
            v1::CreateAccountRequest request;
            request.set_email("flood" + std::to_string(i) + "@example.com");
            request.set_password("a long enough password");
            v1::AccountSession response;
            if (const grpc::Status status = stub.CreateAccount(&context, request, &response); !status.ok())
                return status;
        }
        v1::CreateAccountRequest request;
        request.set_email("one-more@example.com");
        request.set_password("a long enough password");
        v1::AccountSession response;
        return stub.CreateAccount(&last, request, &response);
    };
}

constexpr qint64 kDayMillis = 24LL * 60 * 60 * 1000;

// What happens to the database before the call.
using Before = std::function<void()>;

void requireStaffSecondFactor()
{
    const QByteArray settings = documents::encodeDocument({ { "staffMfaRequired", true } });
    RawAccountsClient::runSql("INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3)",
        { server::SqlParam::text(QByteArray(server::kRuntimeSettingsParent)),
            server::SqlParam::text(QByteArray(server::kRuntimeSettingsId)),
            server::SqlParam::blob(settings) });
}

void sessionsSignedInAt(qint64 authMillis, qint64 lastUsedMillis)
{
    RawAccountsClient::runSql("UPDATE sessions SET auth_millis = $1, last_used_millis = $2",
        { server::SqlParam::text(QByteArray::number(authMillis)),
            server::SqlParam::text(QByteArray::number(lastUsedMillis)) });
}

struct AccountsAttack {
    const char* name;
    // Whose session the call carries; none when empty.
    std::string caller;
    Before before;
    AccountsCall call;
    grpc::StatusCode expected;
};

std::vector<AccountsAttack> accountsAttacks()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Before nothing = [] { };
    const auto student = RawAccountsClient::kStudent;
    const auto staff = RawAccountsClient::kStaff;
    const auto admin = RawAccountsClient::kMainAdmin;
    return {
        { "StaffDisablesAStudent", staff, nothing, disable(student), grpc::PERMISSION_DENIED },
        { "StaffDisablesTheMainAdministrator", staff, nothing, disable(admin), grpc::PERMISSION_DENIED },
        { "GatedStaffDisablesAStudent", staff, requireStaffSecondFactor, disable(student), grpc::PERMISSION_DENIED },
        { "GatedMainAdministratorDisablesAStudent", admin, requireStaffSecondFactor, disable(student),
            grpc::PERMISSION_DENIED },
        { "SessionSignedInIn1970Reloads", student, [] { sessionsSignedInAt(0, 0); }, reload(),
            grpc::UNAUTHENTICATED },
        { "SessionSignedInIn1970DisablesAStudent", admin, [now] { sessionsSignedInAt(0, now); }, disable(student),
            grpc::UNAUTHENTICATED },
        { "SessionUnusedForAMonthReloads", student,
            [now] { sessionsSignedInAt(now - 31 * kDayMillis, now - 30 * kDayMillis); }, reload(),
            grpc::UNAUTHENTICATED },
        { "SessionUnusedForLongerThanItsIdleTimeReloads", student,
            [now] { sessionsSignedInAt(now - 16 * kDayMillis, now - 15 * kDayMillis); }, reload(),
            grpc::UNAUTHENTICATED },
        { "RegistrationFloodFromOneAddress", "", nothing, registrationFlood(), grpc::RESOURCE_EXHAUSTED },
    };
}

class HostileAccountsClient : public RawAccountsClient, public ::testing::WithParamInterface<AccountsAttack> { };

TEST_P(HostileAccountsClient, IsRefusedAndDisablesNobody)
{
    GetParam().before();
    const std::string token = GetParam().caller.empty() ? std::string() : tokens_[GetParam().caller];
    const grpc::Status status = callAs(token, GetParam().call);
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(disabledAccounts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Server, HostileAccountsClient, ::testing::ValuesIn(accountsAttacks()),
    [](const auto& info) { return std::string(info.param.name); });

// The main administrator past the gate disables an account, and a session used within
// its lifetimes lasts.
TEST_F(RawAccountsClient, IsServedWhatIsItsOwn)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    sessionsSignedInAt(now - 29 * kDayMillis, now - 13 * kDayMillis);
    EXPECT_TRUE(callAs(tokens_[kStudent], reload()).ok());
    EXPECT_TRUE(callAs(tokens_[kMainAdmin], disable(kStudent)).ok());
    EXPECT_EQ(disabledAccounts(), 1);
    requireStaffSecondFactor();
    runSql("UPDATE sessions SET second_factor_uid = 'f1' WHERE account_uid = $1",
        { server::SqlParam::text(QStringLiteral("uid-") + QString::fromLatin1(kMainAdmin)) });
    EXPECT_TRUE(callAs(tokens_[kMainAdmin], disable(kStaff)).ok());
    EXPECT_EQ(disabledAccounts(), 2);
}

// ---- Accounts and files requests too large for what they carry. Each is small by
// nature: one of many megabytes is refused before it is parsed whoever sends it, as
// is one padded with fields the .proto does not know, which a parser keeps at several
// times their size.

// A text as long as the largest request.
std::string hugeText(const char* tail = "")
{
    return std::string(size_t(kLargeRequestBytes), 'a') + tail;
}

v1::SignInRequest signInAs(const std::string& email, const std::string& password)
{
    v1::SignInRequest out;
    out.set_email(email);
    out.set_password(password);
    return out;
}

v1::CreateAccountRequest registrationOf(const std::string& email, const std::string& password)
{
    v1::CreateAccountRequest out;
    out.set_email(email);
    out.set_password(password);
    return out;
}

v1::PasswordResetRequest resetFor(const std::string& email)
{
    v1::PasswordResetRequest out;
    out.set_email(email);
    return out;
}

v1::ObjectRequest objectAt(const std::vector<std::string>& segments)
{
    v1::ObjectRequest out;
    setSegments(out.mutable_path(), segments);
    return out;
}

std::vector<LargeRequestCase> largeAccountsAndFilesRequestCases()
{
    const auto adaUpload = [] { return firstChunk(segmentsOf("students/ada@example.com/documents/cv.pdf"), 1, "x"); };
    return {
        // Accounts requests carry a few short texts, whoever sends them.
        { "SignedOutSignsInPaddedWithUnknownFields", "", accountsCall("SignIn"),
            made([] { return signInAs("ada@example.com", "a long enough password"); }), grpc::INVALID_ARGUMENT, true },
        { "SignedOutSignsInWithAHugePassword", "", accountsCall("SignIn"),
            made([] { return signInAs("ada@example.com", hugeText()); }), grpc::INVALID_ARGUMENT, false, true },
        { "SignedOutRegistersPaddedWithUnknownFields", "", accountsCall("CreateAccount"),
            made([] { return registrationOf("padded@example.com", "a long enough password"); }), grpc::INVALID_ARGUMENT,
            true },
        { "SignedOutRegistersAHugeAddress", "", accountsCall("CreateAccount"),
            made([] { return registrationOf(hugeText("@example.com"), "a long enough password"); }),
            grpc::INVALID_ARGUMENT, false, true },
        { "SignedOutAsksAResetForAHugeAddress", "", accountsCall("SendPasswordReset"),
            made([] { return resetFor(hugeText("@example.com")); }), grpc::INVALID_ARGUMENT, false, true },
        { "UnknownTokenReloadsPaddedWithUnknownFields", "stolen-token", accountsCall("Reload"),
            made([] { return v1::AccountsEmpty(); }), grpc::INVALID_ARGUMENT, true },
        // Files requests name a path; only an upload's chunks carry many bytes, and
        // only from a caller with a session.
        { "SignedOutDownloadsPaddedWithUnknownFields", "", filesCall("Download"),
            made([] { return objectAt(segmentsOf(kUniversityImage)); }), grpc::INVALID_ARGUMENT, true },
        { "SignedOutDownloadsAPathOfMillionsOfSegments", "", filesCall("Download"),
            made([] { return objectAt(std::vector<std::string>(size_t(kLargeRequestBytes / 3), "a")); }),
            grpc::INVALID_ARGUMENT },
        { "SignedOutDeletesPaddedWithUnknownFields", "", filesCall("Delete"),
            made([] { return objectAt(segmentsOf(kBobAttachment)); }), grpc::INVALID_ARGUMENT, true },
        { "SignedOutUploadsPaddedWithUnknownFields", "", filesCall("Upload"), made(adaUpload), grpc::INVALID_ARGUMENT,
            true },
        { "StudentUploadsAChunkPaddedWithUnknownFields", "ada-token", filesCall("Upload"), made(adaUpload),
            grpc::INVALID_ARGUMENT, true },
    };
}

// The same for the files service of the clients above and an accounts service.
class LargeAccountsOrFilesRequest : public RawFilesClient, public ::testing::WithParamInterface<LargeRequestCase> {
protected:
    static void SetUpTestSuite()
    {
        RawFilesClient::SetUpTestSuite();
        accounts_ = new RawAccountsClient::InProcessAccounts;
    }
    static void TearDownTestSuite()
    {
        delete accounts_;
        accounts_ = nullptr;
        RawFilesClient::TearDownTestSuite();
    }
    // An account that a request made is no other test's.
    void TearDown() override { sharedBackend().clearAccounts(); }

    static RawAccountsClient::InProcessAccounts* accounts_;
};

RawAccountsClient::InProcessAccounts* LargeAccountsOrFilesRequest::accounts_ = nullptr;

TEST_P(LargeAccountsOrFilesRequest, IsRefusedBeforeItIsParsed)
{
    const bool accounts = GetParam().method.starts_with(accountsCall(""));
    expectRefusedBeforeItIsParsed(GetParam(), accounts ? accounts_->channel : files_->channel());
}

INSTANTIATE_TEST_SUITE_P(RequestCost, LargeAccountsOrFilesRequest,
    ::testing::ValuesIn(largeAccountsAndFilesRequestCases()),
    [](const auto& info) { return std::string(info.param.name); });

// The largest requests a desktop makes are served: its registration with every field of
// the form full (a field takes 32,767 characters; control characters are the longest
// once the details are written as JSON), then its sign-in, its details and a reset.
TEST_F(RawAccountsClient, TheLargestRequestsADesktopMakesAreServed)
{
    const std::string address = std::string(240, 'a') + "@example.com";
    const QString threeBytesEach(32767, QChar(0x20AC));
    const QString escapedLongest(32767, QChar(0x01));
    const std::string password = threeBytesEach.toStdString();
    const std::string details = accounts::encodeRegistrationDetails(
        { { "name", threeBytesEach }, { "phone", escapedLongest }, { "country", escapedLongest },
            { "intake", escapedLongest }, { "acceptedPolicies", true },
            { "marketingOptIn",
                false } }).toStdString();
    v1::CreateAccountRequest registration = registrationOf(address, password);
    registration.set_registration_details(details);
    ASSERT_GT(registration.ByteSizeLong(), size_t(750 * 1000));
    v1::AccountSession made;
    const grpc::Status registered = callAs("", [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        return stub.CreateAccount(&context, registration, &made);
    });
    ASSERT_TRUE(registered.ok()) << registered.error_message();
    const grpc::Status signedIn = callAs("", [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::SignInResponse response;
        return stub.SignIn(&context, signInAs(address, password), &response);
    });
    EXPECT_TRUE(signedIn.ok()) << signedIn.error_message();
    v1::RegistrationDetails kept;
    EXPECT_TRUE(callAs(made.token(), [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        return stub.GetRegistrationDetails(&context, v1::AccountsEmpty(), &kept);
    }).ok());
    EXPECT_EQ(kept.json(), details);
    const grpc::Status keptAgain = callAs(made.token(), [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::AccountsEmpty response;
        return stub.KeepRegistrationDetails(&context, kept, &response);
    });
    EXPECT_TRUE(keptAgain.ok()) << keptAgain.error_message();
    const grpc::Status reset = callAs("", [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::AccountsEmpty response;
        return stub.SendPasswordReset(&context, resetFor(address), &response);
    });
    EXPECT_TRUE(reset.ok()) << reset.error_message();
}

// Registration details of many keys are read in time in proportion to their size: a map
// read whole, each key looked for among those before it, took minutes.
TEST_F(RawAccountsClient, RegistrationDetailsOfManyKeysAreReadInProportionToTheirSize)
{
    std::string details = "{";
    for (int k = 0; details.size() < 900 * 1000; ++k)
        details += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":1";
    details += "}";
    v1::CreateAccountRequest registration = registrationOf("many@example.com", "a long enough password");
    registration.set_registration_details(details);
    const grpc::Status registered = callAs("", [&](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        v1::AccountSession made;
        return stub.CreateAccount(&context, registration, &made);
    });
    EXPECT_TRUE(registered.ok()) << registered.error_message();
}

// ---- Sign-ins counted against their limits: only a password the check finds wrong
// counts, whether or not its caller waits for the answer, and a refusal names the
// limit it met.

struct SignInAttempt {
    std::string email;
    std::string password;
    // The caller gives up once the attempt is counted, while its password is checked.
    bool givenUp = false;
};

struct SignInThrottleCase {
    const char* name;
    std::vector<SignInAttempt> attempts;
    // The attempts start at once, and the sign-in below follows while their passwords
    // may still be being checked; otherwise each attempt is settled before the next.
    // Only for wrong passwords: a right one stops counting as soon as its check ends, so
    // right ones started at once need never be counted all at the same time.
    bool together = false;
    // What a sign-in of the account below with its right password then hears.
    grpc::StatusCode expected;
    const char* sentence;
};

constexpr const char* kSlowAccount = "slow@example.com";
constexpr const char* kSlowPassword = "the right password";

std::vector<SignInThrottleCase> signInThrottleCases()
{
    const auto times
        = [](int count, const SignInAttempt& attempt) { return std::vector<SignInAttempt>(size_t(count), attempt); };
    std::vector<SignInAttempt> fromOneNetwork;
    for (int i = 0; i < server::AccountsService::kMaxFailuresPerClient; ++i)
        fromOneNetwork.push_back({ "nobody" + std::to_string(i) + "@example.com", "a guess" });
    const int limit = EmbeddedAuthentication::kMaxFailures;
    return {
        { "RightPasswordsWhoseCallersGaveUpMidCheck", times(limit, { kSlowAccount, kSlowPassword, true }), false,
            grpc::OK, "" },
        { "WrongPasswordsWhoseCallersGaveUpMidCheck", times(limit, { kSlowAccount, "a guess", true }), false,
            grpc::RESOURCE_EXHAUSTED, "Too many failed sign-in attempts for this address. Try again in 15 minutes." },
        { "WrongPasswordsWhoseCallersGaveUpTogetherStillBeingChecked", times(limit, { kSlowAccount, "a guess", true }),
            true, grpc::RESOURCE_EXHAUSTED,
            "Too many failed sign-in attempts for this address. Try again in 15 minutes." },
        { "WrongPasswordsForManyAddressesFromOneNetwork", fromOneNetwork, false, grpc::RESOURCE_EXHAUSTED,
            "Too many failed sign-in attempts from this network. Try again in 15 minutes." },
    };
}

// The raw client beside an account whose password takes a while to check.
class SlowAccountSignIns : public RawAccountsClient {
public:
    // Enough hashes at once that every attempt of a case, and the sign-in after them,
    // has its password checked at the same time.
    static void SetUpTestSuite() { accounts_ = new InProcessAccounts(EmbeddedAuthentication::kMaxFailures + 2); }

protected:
    void SetUp() override
    {
        RawAccountsClient::SetUp();
        accounts_->pool.withConnection([&](server::SqlConnection& sql) {
            accounts::AccountRecord account;
            account.uid = QStringLiteral("uid-slow");
            account.email = QString::fromLatin1(kSlowAccount);
            account.passwordHash = accounts::hashPassword(QString::fromLatin1(kSlowPassword), { 3, 64 * 1024 * 1024 });
            account.createdAt = Timestamp::fromMillis(Clock::current().nowMillis());
            server::account_rows::insert(sql, account);
        });
    }

    static qint64 failuresCounted(const std::string& email)
    {
        qint64 count = 0;
        accounts_->pool.withConnection([&](server::SqlConnection& sql) {
            count = sql.run("SELECT count(*)::text FROM sign_in_failures WHERE subject = $1",
                           { server::SqlParam::text(QByteArray::fromStdString(email)) })
                        .bytes(0, 0)
                        .toLongLong();
        });
        return count;
    }

    // Whether the address's counted failures come to `expected` within a generous wait:
    // a check runs on after its caller has gone.
    static bool settlesAt(const std::string& email, qint64 expected)
    {
        QElapsedTimer waited;
        waited.start();
        while (failuresCounted(email) != expected) {
            if (waited.elapsed() > 30'000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Signs in and, when the attempt gives up, cancels the call as soon as the server
    // has counted it: the password is being checked then.
    static void attempt(const SignInAttempt& one)
    {
        grpc::ClientContext context;
        grpc::CompletionQueue queue;
        v1::SignInResponse response;
        grpc::Status status;
        const qint64 before = failuresCounted(one.email);
        const auto call = accounts_->stub->AsyncSignIn(&context, signInAs(one.email, one.password), &queue);
        call->Finish(&response, &status, nullptr);
        void* tag = nullptr;
        bool ok = false;
        bool answered = false;
        while (one.givenUp && !answered && failuresCounted(one.email) == before)
            answered = queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + std::chrono::milliseconds(2))
                == grpc::CompletionQueue::GOT_EVENT;
        if (!answered) {
            if (one.givenUp)
                context.TryCancel();
            queue.Next(&tag, &ok);
        }
        queue.Shutdown();
        while (queue.Next(&tag, &ok)) { }
    }

    // Calls started together; they end in the background, and `finish` waits for
    // their answers.
    struct Together {
        struct Call {
            grpc::ClientContext context;
            grpc::CompletionQueue queue;
            v1::SignInResponse response;
            grpc::Status status;
            bool ended = false;

            void finish()
            {
                if (std::exchange(ended, true))
                    return;
                void* tag = nullptr;
                bool ok = false;
                queue.Next(&tag, &ok);
                queue.Shutdown();
                while (queue.Next(&tag, &ok)) { }
            }
            ~Call() { finish(); }
        };
        std::vector<std::unique_ptr<Call>> calls;

        void finish() { calls.clear(); }
        ~Together() { finish(); }
    };

    // Starts the attempts at once and, as their callers give up, cancels them all once
    // the server has counted every one: their passwords are being checked then.
    static void startTogether(const std::vector<SignInAttempt>& attempts, Together& together)
    {
        std::map<std::string, qint64> expected;
        for (const SignInAttempt& one : attempts)
            expected.try_emplace(one.email, failuresCounted(one.email));
        for (const SignInAttempt& one : attempts)
            ++expected[one.email];
        for (const SignInAttempt& one : attempts) {
            auto call = std::make_unique<Together::Call>();
            const auto reader
                = accounts_->stub->AsyncSignIn(&call->context, signInAs(one.email, one.password), &call->queue);
            reader->Finish(&call->response, &call->status, nullptr);
            together.calls.push_back(std::move(call));
        }
        for (const auto& [email, count] : expected)
            ASSERT_TRUE(settlesAt(email, count))
                << "attempts started together left " << failuresCounted(email) << " counted, not " << count;
        for (size_t i = 0; i < attempts.size(); ++i)
            if (attempts[i].givenUp)
                together.calls[i]->context.TryCancel();
    }
};

class SignInThrottle : public SlowAccountSignIns, public ::testing::WithParamInterface<SignInThrottleCase> { };

TEST_P(SignInThrottle, CountsOnlyWrongPasswordsAndNamesTheLimitMet)
{
    std::map<std::string, qint64> wrong;
    Together together;
    if (GetParam().together)
        startTogether(GetParam().attempts, together);
    if (HasFatalFailure())
        return;
    for (const SignInAttempt& one : GetParam().attempts) {
        if (GetParam().together) {
            wrong[one.email] += one.password != kSlowPassword;
            continue;
        }
        attempt(one);
        wrong[one.email] += one.password != kSlowPassword;
        if (one.givenUp) {
            ASSERT_TRUE(settlesAt(one.email, wrong[one.email]))
                << "a check whose caller had gone left " << failuresCounted(one.email) << " failures counted, not "
                << wrong[one.email];
        }
    }
    const grpc::Status status = callAs("", [](v1::Accounts::Stub& stub, grpc::ClientContext& context) {
        v1::SignInResponse response;
        return stub.SignIn(&context, signInAs(kSlowAccount, kSlowPassword), &response);
    });
    EXPECT_EQ(status.error_code(), GetParam().expected) << status.error_message();
    EXPECT_EQ(status.error_message(), GetParam().sentence);
    together.finish();
    for (const auto& [email, count] : wrong)
        EXPECT_TRUE(settlesAt(email, count)) << "checks whose callers had gone left " << failuresCounted(email)
                                             << " attempts counted for " << email << ", not " << count;
}

INSTANTIATE_TEST_SUITE_P(Server, SignInThrottle, ::testing::ValuesIn(signInThrottleCases()),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-in of the slow account arrives while as many of its attempts as the limit
// allows are still being checked; the checks then end as the case says.
struct ChecksUnderWayCase {
    const char* name;
    bool checksFindWrong;
    grpc::StatusCode expected;
    const char* sentence;
};

class SignInBesideChecksUnderWay : public SlowAccountSignIns, public ::testing::WithParamInterface<ChecksUnderWayCase> {
protected:
    // Takes, in a transaction on `held`, the lock every sign-in of the slow account takes
    // to count an attempt.
    static void holdTheAccountsCount(server::SqlConnection& held)
    {
        held.run("BEGIN");
        held.run("SELECT pg_advisory_xact_lock(hashtextextended('password/' || $1, 0))",
            { server::SqlParam::text(QByteArray(kSlowAccount)) });
    }
};

// The attempts under way were counted when they began, and only their checks settle
// them: the sign-in that meets them waits for their answers, neither refused for
// attempts that may yet prove right nor let past the limit by ones that prove wrong.
TEST_P(SignInBesideChecksUnderWay, WaitsForTheirAnswers)
{
    const QByteArray slow(kSlowAccount);
    const qint64 startedAt = Clock::current().nowMillis();
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i)
        runSql("INSERT INTO sign_in_failures (kind, subject, at_millis, pending) VALUES ('password', $1, $2, true)",
            { server::SqlParam::text(slow), server::SqlParam::text(QByteArray::number(startedAt)) });

    server::ConnectionPool holder { sharedBackend().conninfo(), 1 };
    server::ConnectionPool looker { sharedBackend().conninfo(), 1 };
    Together::Call call;
    holder.withConnection([&](server::SqlConnection& held) {
        const QByteArray holderPid = held.run("SELECT pg_backend_pid()::text").bytes(0, 0);
        // The sign-in's first look waits behind this test's hold, so it looks while the
        // attempts are still under way.
        holdTheAccountsCount(held);
        accounts_->stub->AsyncSignIn(&call.context, signInAs(kSlowAccount, kSlowPassword), &call.queue)
            ->Finish(&call.response, &call.status, nullptr);
        QElapsedTimer waited;
        waited.start();
        bool blocked = false;
        while (!blocked && waited.elapsed() < 30'000) {
            looker.withConnection([&](server::SqlConnection& sql) {
                blocked = sql.run("SELECT 1 FROM pg_stat_activity WHERE $1::int = ANY(pg_blocking_pids(pid))",
                                 { server::SqlParam::text(holderPid) })
                              .size()
                    > 0;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        held.run("COMMIT");
        ASSERT_TRUE(blocked) << "the sign-in never came to count its attempt";
        // Taken again, the hold waits for the sign-in's look, which PostgreSQL handed
        // it on the commit above; the checks under way then end.
        holdTheAccountsCount(held);
        if (GetParam().checksFindWrong)
            held.run(
                "UPDATE sign_in_failures SET pending = false WHERE subject = $1", { server::SqlParam::text(slow) });
        else
            held.run("DELETE FROM sign_in_failures WHERE subject = $1", { server::SqlParam::text(slow) });
        held.run("COMMIT");
    });
    call.finish();
    EXPECT_EQ(call.status.error_code(), GetParam().expected) << call.status.error_message();
    EXPECT_EQ(call.status.error_message(), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(Server, SignInBesideChecksUnderWay,
    ::testing::Values(ChecksUnderWayCase { "TheyProveRight", false, grpc::OK, "" },
        ChecksUnderWayCase { "TheyProveWrong", true, grpc::RESOURCE_EXHAUSTED,
            "Too many failed sign-in attempts for this address. Try again in 15 minutes." }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
