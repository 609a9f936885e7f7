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

// One student's session, "ada-token".
class OneStudent final : public server::CallerResolver {
public:
    std::optional<server::Caller> resolve(std::string_view token) const override
    {
        if (token == "ada-token")
            return server::Caller { server::Caller::Kind::Student, "ada@example.com" };
        return std::nullopt;
    }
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
    const auto stored = [&](const QString& path, ValueMap data) {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Set;
        write.document = server::documentAt(path.split(u'/'));
        write.data = std::move(data);
        writes.push_back(std::move(write));
    };
    for (const char* name : { "Aston", "Bath", "Cardiff" })
        stored(QStringLiteral("universities/") + QString::fromLatin1(name).toLower(),
            { { "name", QString::fromLatin1(name) }, { "isPublished", std::string_view(name) != "Bath" } });
    stored(QStringLiteral("universities/aston/courses/law"), { { "name", QStringLiteral("Law") } });
    stored(QStringLiteral("publicConfig/runtimeServices"), { { "pushDeliveryEnabled", true } });
    stored(QStringLiteral("testimonials/t1"),
        { { "quote", QStringLiteral("Helpful") }, { "createdAt", Timestamp::fromMillis(1700000000000) } });
    stored(QStringLiteral("events/visa-night"), { { "title", QStringLiteral("Visa night") } });
    server::PostgresDocumentStore store;
    pool.withConnection([&](server::SqlConnection& sql) {
        sql.run("BEGIN");
        store.writeInTransaction(sql, writes, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
        sql.run("COMMIT");
    });

    const server::ServerSettings settings;
    const OneStudent sessions;
    server::ServerStreams streams(settings.maxOpenStreams);
    server::DocumentService today(settings, pool, sessions, streams);
    // The fields the signed-out screens sort by, indexed as a server's start indexes them.
    today.indexQueriedFields();
    EarlierDocuments earlier(today);
    BackendServerSettings desktop = backend.settingsFor(0);
    const std::unique_ptr<grpc::Server> server = serveOnAPortOfThisProcess(earlier, desktop);
    ASSERT_NE(server, nullptr);

    // A student's desktop, and one nobody has signed in on.
    TempDataDir dir;
    auto session = std::make_shared<RemoteSession>(dir.path());
    session->start("ada-token", AuthUser { QStringLiteral("ada"), QStringLiteral("ada@example.com"), QString(), true });
    RemoteDocumentDatabase db(desktop, session);
    await(db.open());
    TempDataDir visitorDir;
    RemoteDocumentDatabase visitor(desktop, std::make_shared<RemoteSession>(visitorDir.path()));
    await(visitor.open());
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
                ReadRequest(db.collection(QStringLiteral("universities"))
                                .where(QStringLiteral("name"), QStringLiteral("Aston"))) }));
        ASSERT_EQ(many.size(), 2u);
        EXPECT_EQ(many[0].snapshot().data.value(QStringLiteral("name")).toText(), "Cardiff");
        ASSERT_EQ(many[1].query().size(), 1);
        EXPECT_EQ(many[1].query().docs[0].path, "universities/aston");

        // What the signed-out screens read, each read as they send it.
        EXPECT_TRUE(await(visitor.doc(QStringLiteral("publicConfig/runtimeServices")).get()).exists);
        EXPECT_EQ(
            await(visitor.collection(QStringLiteral("testimonials")).orderBy(QStringLiteral("createdAt"), true).get())
                .size(),
            1);
        EXPECT_EQ(await(visitor.collection(QStringLiteral("events")).get()).size(), 1);
        const QuerySnapshot published = await(
            visitor.collection(QStringLiteral("universities")).where(QStringLiteral("isPublished"), true).get());
        ASSERT_EQ(published.size(), 2);
        EXPECT_EQ(published.docs[1].path, "universities/cardiff");
        EXPECT_EQ(await(visitor.collectionAt(QStringLiteral("universities/aston/courses")).get()).size(), 1);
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
