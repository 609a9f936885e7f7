// What the costliest requests a modified desktop may send cost a velmora-server: each
// row runs on a fresh server of its own (on one private PostgreSQL) and prints how many
// calls it made, the peak of the server's resident memory above its level before,
// the processor time the server spent, the most threads it ran beyond those it ran
// before, and what came back, beside the machine's load. The aim is that no request
// makes a server hold more than 64 MiB more than before or spend more than a second of
// processor time; a row outside it is printed as such, and the last line says whether
// every row met it. The requests are the ones the server's tests send.

#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/held_upload.h"
#include "tests/platform/remote/oversized_requests.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/local_backend.h"
#include "tests/support/raw_grpc_call.h"
#include "tests/support/thread_peak.h"

#include <QCoreApplication>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

using namespace velmora;

namespace {

namespace v1 = backend::v1;

constexpr qint64 kAimBytes = 64 * test::kMiB;
constexpr double kAimCpuMs = 1000;

std::string codeName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::OK:
        return "OK";
    case grpc::CANCELLED:
        return "CANCELLED";
    case grpc::INVALID_ARGUMENT:
        return "INVALID_ARGUMENT";
    case grpc::DEADLINE_EXCEEDED:
        return "DEADLINE_EXCEEDED";
    case grpc::PERMISSION_DENIED:
        return "PERMISSION_DENIED";
    case grpc::RESOURCE_EXHAUSTED:
        return "RESOURCE_EXHAUSTED";
    case grpc::UNAVAILABLE:
        return "UNAVAILABLE";
    case grpc::UNAUTHENTICATED:
        return "UNAUTHENTICATED";
    default:
        return "code " + std::to_string(int(code));
    }
}

grpc::ClientContext& withDeadline(grpc::ClientContext& context, const std::string& token = {})
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    if (!token.empty())
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
    return context;
}

// Each row on a server started for it, so that what one row left in a server's memory
// is no part of the next one's figures.
class RequestCost {
public:
    RequestCost()
    {
        // The first server makes the schema the rows' documents and accounts go into.
        backend_.killServer(backend_.startServer());
        std::printf("%-52s %6s %9s %8s %8s %5s  %-28s %5s\n", "request", "calls", "peak MiB", "CPU ms", "threads",
            "aim", "answer", "load");
        std::fflush(stdout);
    }

    server::ConnectionPool& pool() { return pool_; }

    // Starts the row's server on the database as `seed` leaves it, warmed by a read and
    // by `warm` so that the pools and indexes every server makes once are no part of the
    // row; then measures `run`, which makes `calls` calls and says what came back.
    void row(const std::string& name, int calls, const std::function<void()>& seed,
        const std::function<void(const BackendServerSettings&)>& warm,
        const std::function<std::string(const BackendServerSettings&)>& run)
    {
        seed();
        const int server = backend_.startServer();
        const BackendServerSettings address = backend_.settingsFor(server);
        readOnce(address);
        warm(address);

        backend_.resetServerPeakMemory(server);
        const qint64 before = backend_.serverMemoryBytes(server);
        const double cpuBefore = backend_.serverCpuMs(server);
        const int threadsBefore = backend_.serverThreads(server);
        test::ThreadPeak threads(backend_, server);
        const std::string answer = run(address);
        const int extraThreads = threads.stop() - threadsBefore;
        const qint64 peak = backend_.serverPeakMemoryBytes(server) - before;
        const double cpuMs = backend_.serverCpuMs(server) - cpuBefore;
        backend_.killServer(server);

        // The aim is for each request: a row of several calls may spend a second on each.
        const bool within = peak <= kAimBytes && cpuMs <= kAimCpuMs * calls;
        allWithin_ = allWithin_ && within;
        double load[1] = { 0 };
        getloadavg(load, 1);
        std::printf("%-52s %6d %+9.1f %8.0f %+8d %5s  %-28s %5.1f\n", name.c_str(), calls,
            double(peak) / double(test::kMiB), cpuMs, extraThreads, within ? "yes" : "NO", answer.c_str(), load[0]);
        std::fflush(stdout);
    }

    bool allWithin() const { return allWithin_; }

    // The documents and files of the rows before go; `documents` are stored.
    void reseed(const test::DocumentRows& documents)
    {
        backend_.clearDocuments();
        backend_.clearFiles();
        test::putDocuments(pool_, store_, documents, 8);
    }

private:
    static void readOnce(const BackendServerSettings& address)
    {
        const auto stub = test::rawDocumentsStub(address);
        grpc::ClientContext context;
        v1::GetRequest request;
        wire::encodePath(
            { QStringLiteral("publicConfig"), QStringLiteral("runtimeServices") }, *request.mutable_document());
        v1::GetResponse response;
        stub->Get(&withDeadline(context), request, &response);
    }

    test::LocalBackend backend_;
    server::ConnectionPool pool_ { backend_.conninfo(), 1 };
    server::PostgresDocumentStore store_;
    bool allWithin_ = true;
};

void nothing() { }
void notWarmed(const BackendServerSettings&) { }

// One request of the oversized ones, signed in as `token`'s student when it asks.
std::string sendOversized(
    const test::OversizedRequest& sent, const BackendServerSettings& address, const std::string& token)
{
    grpc::GenericStub stub(test::rawChannel(address));
    grpc::ClientContext context;
    withDeadline(context, sent.signedIn ? token : std::string());
    const std::vector<grpc::ByteBuffer> messages { test::rawMessage(sent.request()) };
    return codeName(test::rawGrpcCall(stub, context, sent.method, messages).error_code());
}

// The newest `limit` of the visible posts, and the id of the first.
std::string newestPosts(const BackendServerSettings& address, int limit)
{
    const auto stub = test::rawDocumentsStub(address);
    grpc::ClientContext context;
    v1::QueryResponse response;
    const grpc::Status status = stub->RunQuery(&withDeadline(context), test::visiblePosts(limit), &response);
    if (!status.ok())
        return codeName(status.error_code());
    return std::to_string(response.documents_size()) + (response.documents_size() == 1 ? " post" : " posts")
        + ", newest " + (response.documents_size() ? response.documents(0).id() : std::string("none"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        RequestCost bench;
        const std::string student = test::studentEmail(0).toStdString();
        const std::string token = test::studentToken(bench.pool(), 0);

        for (const test::OversizedRequest& sent : test::oversizedRequests(student))
            bench.row(sent.name, 1, nothing, notWarmed,
                [&](const BackendServerSettings& address) { return sendOversized(sent, address, token); });

        // A limited query's cost follows its limit, not how many posts it matches.
        for (const int posts : { 50, 200 }) {
            // The first query of the fields makes their indexes, once for every server.
            const auto warm = [](const BackendServerSettings& address) { newestPosts(address, 1); };
            for (const int limit : { 1, 10 })
                bench.row(
                    "newest " + std::to_string(limit) + " of " + std::to_string(posts) + " posts of 900 KiB", 1,
                    [&] {
                        if (limit == 1)
                            bench.reseed(test::largePosts(posts));
                    },
                    warm, [&](const BackendServerSettings& address) { return newestPosts(address, limit); });
        }

        bench.row(
            "the 8 MiB catalogue named 20 times in one call", 1,
            [&] { bench.reseed(test::largeCatalogue(40, 200 * 1024)); }, notWarmed,
            [&](const BackendServerSettings& address) {
                const auto stub = test::rawDocumentsStub(address);
                grpc::ClientContext context;
                v1::ReadManyResponse response;
                return codeName(
                    stub->ReadMany(&withDeadline(context, token), test::catalogueNamed(20), &response).error_code());
            });

        // Measured while nobody reads them; read whole afterwards, to say what came back.
        std::vector<std::unique_ptr<test::UnreadCatalogue>> unread;
        std::unique_ptr<v1::Documents::Stub> reader;
        bench.row(
            "8 reads in parts of the 16 MiB catalogue, unread 3 s", 8,
            [&] { bench.reseed(test::largeCatalogue(80, 200 * 1024)); }, notWarmed,
            [&](const BackendServerSettings& address) {
                reader = test::rawDocumentsStub(address);
                for (int i = 0; i < 8; ++i)
                    unread.push_back(std::make_unique<test::UnreadCatalogue>(*reader, token));
                std::this_thread::sleep_for(std::chrono::seconds(3));
                int documents = 0;
                int ok = 0;
                for (const auto& read : unread) {
                    v1::QueryResponse part;
                    while (read->reader->Read(&part))
                        documents += part.documents_size();
                    ok += read->reader->Finish().ok();
                }
                unread.clear();
                return std::to_string(ok) + " OK, " + std::to_string(documents) + " documents";
            });

        // One student's uploads: the server takes the few one account may have open and
        // refuses the rest.
        const auto uploadsAnswer = [](const std::map<grpc::StatusCode, int>& answers, int open) {
            std::string out = std::to_string(open) + " held";
            for (const auto& [code, count] : answers)
                out += ", " + std::to_string(count) + " " + codeName(code);
            return out;
        };
        const auto warmUpload = [&](const BackendServerSettings& address) {
            const auto files = test::rawStub<v1::Files>(address);
            test::HeldUpload(*files, token, test::documentOf(0, 999), 2 * test::kMiB, 0).finish();
        };
        bench.row("16 uploads of 12 MiB stopped a byte short, held", 16, nothing, warmUpload,
            [&](const BackendServerSettings& address) {
                const auto files = test::rawStub<v1::Files>(address);
                std::vector<std::unique_ptr<test::HeldUpload>> uploads(16);
                std::vector<std::thread> senders;
                for (size_t i = 0; i < uploads.size(); ++i)
                    senders.emplace_back([&, i] {
                        uploads[i] = std::make_unique<test::HeldUpload>(
                            *files, token, test::documentOf(0, int(i)), 12 * test::kMiB, 12 * test::kMiB - 1);
                    });
                for (std::thread& sender : senders)
                    sender.join();
                std::map<grpc::StatusCode, int> answers;
                int open = 0;
                for (const auto& upload : uploads) {
                    if (upload->refused())
                        ++answers[upload->answer().error_code()];
                    else
                        ++open;
                }
                const std::string said = uploadsAnswer(answers, open);
                uploads.clear();
                return said;
            });
        bench.row("1,200 uploads of one byte on one connection, held", 1200, nothing, warmUpload,
            [&](const BackendServerSettings& address) {
                const auto files = test::ownConnectionStub<v1::Files>(address);
                std::vector<test::OneByteUploads::Upload> sent;
                for (int i = 0; i < 1200; ++i)
                    sent.push_back({ token, test::documentOf(0, i) });
                test::OneByteUploads uploads(*files, sent);
                if (!uploads.answeredAllBut(4, std::chrono::minutes(2)))
                    return std::string("not all answered in 2 minutes");
                std::map<grpc::StatusCode, int> answers = uploads.answers();
                int answered = 0;
                for (const auto& [code, count] : answers)
                    answered += count;
                return uploadsAnswer(answers, 1200 - answered);
            });

        std::printf("every request within the aim (at most +%lld MiB and %.0f ms of server CPU each): %s\n",
            static_cast<long long>(kAimBytes / test::kMiB), kAimCpuMs, bench.allWithin() ? "yes" : "NO");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_request_cost: %s\n", error.what());
        return 1;
    }
    return 0;
}
