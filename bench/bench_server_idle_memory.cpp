// What a velmora-server keeps of the memory its calls used once they are over: one
// server on a private PostgreSQL takes many-reads calls of 5,000 documents (whole and
// in parts), whole-collection queries and the oversized requests a modified desktop may
// send, from several client threads at once, and its resident memory is printed after
// 0, 100, 500 and 1,000 of them and then while it sits idle. A server that keeps
// what each call used grows with the calls; one that only keeps its pools levels off.
//
//   bench_server_idle_memory [CALLS]    (1,000 by default; the counts printed scale with it)

#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/oversized_requests.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/local_backend.h"
#include "tests/support/raw_grpc_call.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace velmora;

namespace {

namespace v1 = backend::v1;

constexpr int kDocuments = 5000;
constexpr int kClients = 4;

test::DocumentRows universities()
{
    test::DocumentRows out;
    for (int i = 0; i < kDocuments; ++i)
        out.push_back({ QStringLiteral("universities/u%1").arg(i, 4, 10, QChar(u'0')),
            { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
                { "description", test::noise(900, quint32(i)) } } });
    return out;
}

v1::ReadManyRequest everyUniversity()
{
    v1::ReadManyRequest request;
    for (int i = 0; i < kDocuments; ++i) {
        const QStringList path { QStringLiteral("universities"), QStringLiteral("u%1").arg(i, 4, 10, QChar(u'0')) };
        wire::encodePath(path, *request.add_reads()->mutable_get()->mutable_document());
    }
    return request;
}

grpc::ClientContext& withDeadline(grpc::ClientContext& context, const std::string& token)
{
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    context.AddMetadata(std::string(server::kSessionTokenKey), token);
    return context;
}

// One round of a client: each kind of call once; false when one came back otherwise
// than expected.
bool round(const BackendServerSettings& address, v1::Documents::Stub& stub, const v1::ReadManyRequest& reads,
    const std::vector<test::OversizedRequest>& oversized, int n, const std::string& token)
{
    bool ok = true;
    {
        grpc::ClientContext context;
        v1::ReadManyResponse response;
        ok = stub.ReadMany(&withDeadline(context, token), reads, &response).ok()
            && response.results_size() == kDocuments && ok;
    }
    {
        grpc::ClientContext context;
        const auto reader = stub.ReadManyInParts(&withDeadline(context, token), reads);
        v1::ReadManyResponse part;
        int results = 0;
        while (reader->Read(&part))
            results += part.results_size();
        ok = reader->Finish().ok() && results == kDocuments && ok;
    }
    {
        grpc::ClientContext context;
        v1::QueryResponse response;
        ok = stub.RunQuery(&withDeadline(context, token), test::collectionQuery("universities"), &response).ok()
            && response.documents_size() == kDocuments && ok;
    }
    const test::OversizedRequest& sent = oversized[size_t(n) % oversized.size()];
    grpc::GenericStub generic(test::rawChannel(address));
    grpc::ClientContext context;
    withDeadline(context, sent.signedIn ? token : std::string());
    const std::vector<grpc::ByteBuffer> messages { test::rawMessage(sent.request()) };
    return test::rawGrpcCall(generic, context, sent.method, messages).error_code() == sent.expected && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int scale = std::max(4, argc > 1 ? std::atoi(argv[1]) : 1000);
    try {
        test::LocalBackend backend;
        backend.killServer(backend.startServer());
        server::ConnectionPool pool(backend.conninfo(), 1);
        server::PostgresDocumentStore store;
        test::putDocuments(pool, store, universities(), 500);
        const std::string token = test::studentToken(pool, 0);
        const std::vector<test::OversizedRequest> oversized = test::oversizedRequests(test::studentEmail(0).toStdString());
        const v1::ReadManyRequest reads = everyUniversity();

        const int server = backend.startServer();
        const BackendServerSettings address = backend.settingsFor(server);
        const auto mib = [&] { return double(backend.serverMemoryBytes(server)) / double(1024 * 1024); };
        std::printf("%-34s %10s %8s\n", "", "RSS MiB", "seconds");
        QElapsedTimer clock;
        clock.start();
        const auto print = [&](const std::string& when) {
            std::printf("%-34s %10.1f %8.1f\n", when.c_str(), mib(), double(clock.elapsed()) / 1000);
            std::fflush(stdout);
        };
        print("started, 0 calls");

        // Each round is four calls; the clients take rounds until the next count is reached.
        std::atomic<int> next { 0 };
        std::atomic<int> failed { 0 };
        for (const int calls : { 100, 500, 1000 }) {
            const int target = calls / 4 * scale / 1000;
            std::vector<std::thread> clients;
            for (int c = 0; c < kClients; ++c)
                clients.emplace_back([&] {
                    const auto stub = test::rawDocumentsStub(address);
                    for (int n = next++; n < target; n = next++)
                        if (!round(address, *stub, reads, oversized, n, token))
                            ++failed;
                });
            for (std::thread& client : clients)
                client.join();
            next = target;
            print("after " + std::to_string(target * 4) + " calls");
        }
        for (const int seconds : { 5, 25 }) {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            print("then idle " + std::to_string(seconds) + " s");
        }
        std::printf("calls answered otherwise than expected: %d\n", failed.load());
        return failed == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_server_idle_memory: %s\n", error.what());
        return 1;
    }
}
