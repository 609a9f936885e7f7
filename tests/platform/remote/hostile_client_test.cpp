// A modified desktop: a raw client of the documents or the files service holding a
// student's token, no token at all, or a staff token held at the second-factor gate,
// asks for what the access rules refuse. Each call fails with PERMISSION_DENIED and
// leaves the database as it was.

#include "platform/auth/password_hash.h"
#include "platform/core/clock.h"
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

#include <QDateTime>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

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
        , service_(settings_, pool_, callers_)
    {
        grpc::ServerBuilder builder;
        int port = 0;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&service_);
        server_ = builder.BuildAndStart();
        stub_ = Grpc::NewStub(
            grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    }
    ~InProcess() { server_->Shutdown(); }

    typename Grpc::Stub& stub() { return *stub_; }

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
    Service service_;
    std::unique_ptr<grpc::Server> server_;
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

Call readMany(std::vector<QString> gets, std::vector<v1::QueryRequest> queries)
{
    return [gets, queries](v1::Documents::Stub& stub, grpc::ClientContext& context) {
        v1::ReadManyRequest request;
        for (const QString& path : gets)
            setPath(request.add_reads()->mutable_get()->mutable_document(), path);
        for (const v1::QueryRequest& one : queries)
            *request.add_reads()->mutable_query() = one;
        v1::ReadManyResponse response;
        return stub.ReadMany(&context, request, &response);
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
    EXPECT_TRUE(callAs("", run("universities")).ok());
    EXPECT_TRUE(callAs("admin-token",
        commit({ write(W::MERGE, "publicConfig/runtimeServices", { { "staffMfaRequired", false } }) }))
                    .ok());
    // Whether a session is held at the gate once the settings change is the sessions'
    // business (their own tests); these hand out fixed callers.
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
        InProcessAccounts()
            : deployment(cheapDeployment())
            , sessions(pool, deployment.staffEmailDomain, deployment.mainAdminEmail)
            , service(settings, deployment, pool, sessions)
        {
            grpc::ServerBuilder builder;
            int port = 0;
            builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
            builder.RegisterService(&service);
            server = builder.BuildAndStart();
            stub = v1::Accounts::NewStub(
                grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
        }
        ~InProcessAccounts() { server->Shutdown(); }

        static Settings cheapDeployment()
        {
            Settings deployment = LocalBackend::deploymentSettings();
            deployment.passwordHash = kCheapHash;
            return deployment;
        }

        server::ServerSettings settings;
        server::ConnectionPool pool { sharedBackend().conninfo(), 2 };
        Settings deployment;
        server::SessionStore sessions;
        server::AccountsService service;
        std::unique_ptr<grpc::Server> server;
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

} // namespace
} // namespace velmora::test
