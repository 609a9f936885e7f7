// A desktop of this build against a server of the build before reads came in parts,
// as during an upgrade that reaches the desktops first: it reads whole answers there.

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "server/document_service.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "tests/platform/remote/server_in_this_process.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;

class NoSessions final : public server::CallerResolver {
public:
    std::optional<server::Caller> resolve(std::string_view) const override { return std::nullopt; }
};

// The documents service as a server of the earlier build offers it: whole answers
// only, the calls in parts unknown.
class EarlierDocuments final : public v1::Documents::Service {
public:
    explicit EarlierDocuments(server::DocumentService& today)
        : today_(today)
    {
    }

    grpc::Status Get(grpc::ServerContext* context, const v1::GetRequest* request, v1::GetResponse* answer) override
    {
        return pass(context, *request, answer, &server::DocumentService::get);
    }
    grpc::Status RunQuery(
        grpc::ServerContext* context, const v1::QueryRequest* request, v1::QueryResponse* answer) override
    {
        return pass(context, *request, answer, &server::DocumentService::runQuery);
    }
    grpc::Status ReadMany(
        grpc::ServerContext* context, const v1::ReadManyRequest* request, v1::ReadManyResponse* answer) override
    {
        return pass(context, *request, answer, &server::DocumentService::readMany);
    }

private:
    template <typename Request, typename Answer, typename Sent>
    grpc::Status pass(grpc::ServerContext* context, const Request& request, Answer* answer,
        grpc::Status (server::DocumentService::*call)(grpc::ServerContext*, const grpc::ByteBuffer*, Sent*))
    {
        grpc::ByteBuffer bytes;
        bool own = false;
        grpc::SerializationTraits<Request>::Serialize(request, &bytes, &own);
        if constexpr (std::is_same_v<Sent, Answer>) {
            return (today_.*call)(context, &bytes, answer);
        } else {
            // A whole answer comes as the bytes it is sent as.
            grpc::ByteBuffer sent;
            const grpc::Status status = (today_.*call)(context, &bytes, &sent);
            if (!status.ok())
                return status;
            return grpc::SerializationTraits<Answer>::Deserialize(&sent, answer);
        }
    }

    server::DocumentService& today_;
};

TEST(EarlierServer, ADesktopReadsWholeAnswersFromAServerThatSendsNoParts)
{
    LocalBackend& backend = sharedBackend();
    backend.clearDocuments();
    server::ConnectionPool pool(backend.conninfo(), 2);
    std::vector<WriteOperation> writes;
    for (const char* name : { "Aston", "Bath", "Cardiff" }) {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Set;
        write.document = server::documentAt({ QStringLiteral("universities"), QString::fromLatin1(name).toLower() });
        write.data = ValueMap { { "name", QString::fromLatin1(name) },
            { "isPublished", std::string_view(name) == "Aston" } };
        writes.push_back(std::move(write));
    }
    server::PostgresDocumentStore store;
    pool.withConnection([&](server::SqlConnection& sql) {
        sql.run("BEGIN");
        store.writeInTransaction(sql, writes, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
        sql.run("COMMIT");
    });

    // The desktop reads signed out, here two reads in one call.
    server::ServerSettings settings;
    settings.maxSignedOutReads = 2;
    const NoSessions sessions;
    server::ServerStreams streams(settings.maxOpenStreams);
    server::DocumentService today(settings, pool, sessions, streams);
    EarlierDocuments earlier(today);
    BackendServerSettings desktop = backend.settingsFor(0);
    const std::unique_ptr<grpc::Server> server = serveOnAPortOfThisProcess(earlier, desktop);
    ASSERT_NE(server, nullptr);

    TempDataDir dir;
    RemoteDocumentDatabase db(desktop, std::make_shared<RemoteSession>(dir.path()));
    await(db.open());
    // The first read finds the server does not answer in parts; the second asks it
    // for whole answers at once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QuerySnapshot all = await(db.collection(QStringLiteral("universities")).get());
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all.docs[1].path, "universities/bath");
        EXPECT_EQ(all.docs[1].data.value(QStringLiteral("name")).toText(), "Bath");
        const std::vector<ReadOutcome> many
            = await(db.readMany({ ReadRequest(db.doc(QStringLiteral("universities/cardiff"))),
                ReadRequest(db.collection(QStringLiteral("universities")).where(QStringLiteral("isPublished"), true)) }));
        ASSERT_EQ(many.size(), 2u);
        EXPECT_EQ(many[0].snapshot().data.value(QStringLiteral("name")).toText(), "Cardiff");
        ASSERT_EQ(many[1].query().size(), 1);
        EXPECT_EQ(many[1].query().docs[0].path, "universities/aston");
    }
    server->Shutdown();
}

// A server whose answer ends in the middle of a query's documents.
class CutShortDocuments final : public v1::Documents::Service {
public:
    grpc::Status ReadMany(grpc::ServerContext*, const v1::ReadManyRequest*, v1::ReadManyResponse* answer) override
    {
        v1::ReadResult* first = answer->add_results();
        v1::Snapshot* document = first->mutable_documents()->add_documents();
        document->set_id("aston");
        document->set_exists(true);
        first->set_goes_on(true);
        return grpc::Status::OK;
    }
};

TEST(EarlierServer, AnAnswerThatEndsInTheMiddleOfAQueryFailsItsRead)
{
    CutShortDocuments cutShort;
    BackendServerSettings desktop = sharedBackend().settingsFor(0);
    const std::unique_ptr<grpc::Server> server = serveOnAPortOfThisProcess(cutShort, desktop);
    ASSERT_NE(server, nullptr);
    TempDataDir dir;
    RemoteDocumentDatabase db(desktop, std::make_shared<RemoteSession>(dir.path()));
    await(db.open());
    try {
        await(db.readMany({ ReadRequest(db.collection(QStringLiteral("universities"))) }));
        ADD_FAILURE() << "a query's documents cut short were taken as its answer";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"internal") << error.message().toStdString();
    }
    server->Shutdown();
}

// A server that answers a many-reads call in parts, one result a part: its first
// answer holds results past the reads asked, and many parts more after them; the
// answers after it are right.
class OverflowingDocuments final : public v1::Documents::Service {
public:
    static constexpr int kPartsPastTheReads = 50;

    grpc::Status ReadManyInParts(grpc::ServerContext*, const v1::ReadManyRequest* request,
        grpc::ServerWriter<v1::ReadManyResponse>* writer) override
    {
        const int results = request->reads_size() + (calls_++ == 0 ? kPartsPastTheReads : 0);
        for (int i = 0; i < results; ++i) {
            v1::ReadManyResponse part;
            v1::Snapshot* document = part.add_results()->mutable_document();
            document->set_id("r" + std::to_string(i));
            document->set_exists(false);
            if (!writer->Write(part))
                break;
        }
        return grpc::Status::OK;
    }

private:
    std::atomic<int> calls_ { 0 };
};

// The desktop takes the parts of an answer while the next ones arrive; an answer it
// refuses part-way fails its call alone, whatever still arrives after the refusal.
TEST(EarlierServer, AnAnswerInPartsWithMoreResultsThanReadsFailsItsCallAlone)
{
    OverflowingDocuments overflowing;
    BackendServerSettings desktop = sharedBackend().settingsFor(0);
    const std::unique_ptr<grpc::Server> server = serveOnAPortOfThisProcess(overflowing, desktop);
    ASSERT_NE(server, nullptr);
    TempDataDir dir;
    RemoteDocumentDatabase db(desktop, std::make_shared<RemoteSession>(dir.path()));
    await(db.open());
    std::vector<ReadRequest> reads;
    for (int i = 0; i < 3; ++i)
        reads.emplace_back(db.doc(QStringLiteral("universities/u%1").arg(i)));
    try {
        await(db.readMany(reads));
        ADD_FAILURE() << "an answer with more results than reads was taken";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"internal") << error.message().toStdString();
    }
    const std::vector<ReadOutcome> next = await(db.readMany(reads));
    ASSERT_EQ(next.size(), reads.size());
    for (const ReadOutcome& outcome : next)
        EXPECT_FALSE(outcome.snapshot().exists);
    server->Shutdown();
}

} // namespace
} // namespace velmora::test
