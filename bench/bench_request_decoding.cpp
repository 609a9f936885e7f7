// What a documents request costs the server before it touches the database, in the
// server's own CPU time: a signed-out request of the largest size is refused before it
// is parsed, both handed to the service and sent over a connection (gRPC receiving it
// included, from a client in a child process), and a signed-in one of the largest size
// the limits allow parses and decodes in time linear in its size. Prints each case's
// median and worst time beside its aim.

#include "server/document_service.h"
#include "server/request_decoding.h"

#include <QString>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::server;
namespace v1 = backend::v1;

namespace {

constexpr int kRounds = 7;

// Every caller is signed out: a call without a context carries no session.
class NoSessions final : public CallerResolver {
public:
    std::optional<Caller> resolve(std::string_view) const override { return std::nullopt; }
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Times {
    double median;
    double worst;
};

Times timeRounds(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const double start = threadCpuMs();
        run();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}

// One write of nested maps, each at most `keysPerMap` keys, with `nodes` value nodes
// in all, whose texts pad the message to about `bytes`.
std::string commitOf(const ServerSettings& limits, qint64 nodes, qint64 bytes, const char* path)
{
    v1::CommitRequest request;
    v1::Write* write = request.add_writes();
    write->set_kind(v1::Write::MERGE);
    const QStringList segments = QString::fromLatin1(path).split(u'/');
    for (const QString& segment : segments)
        write->add_document(segment.toStdString());
    v1::Value* data = write->mutable_data();
    const qint64 keysPerMap = limits.maxMapKeys;
    const qint64 leaves = nodes - 1 - (nodes + keysPerMap) / (keysPerMap + 1);
    const qint64 maps = (leaves + keysPerMap - 1) / keysPerMap;
    const size_t textBytes = size_t(std::max<qint64>(1, bytes / std::max<qint64>(1, leaves) - 16));
    data->add_nodes()->set_map_size(uint32_t(maps));
    qint64 left = leaves;
    for (qint64 m = 0; m < maps; ++m) {
        const qint64 here = std::min(left, keysPerMap);
        left -= here;
        v1::Node* map = data->add_nodes();
        map->set_key("m" + std::to_string(m));
        map->set_map_size(uint32_t(here));
        for (qint64 k = 0; k < here; ++k) {
            v1::Node* leaf = data->add_nodes();
            leaf->set_key("k" + std::to_string(k));
            leaf->set_text_value(std::string(textBytes, char('a' + k % 26)));
        }
    }
    return request.SerializeAsString();
}

// One flat map of as many small values as 16 MB holds: the request of the issue's
// measurement, far past every cap.
std::string flatCommitOf(qint64 bytes, const char* path)
{
    v1::CommitRequest request;
    v1::Write* write = request.add_writes();
    write->set_kind(v1::Write::MERGE);
    for (const QString& segment : QString::fromLatin1(path).split(u'/'))
        write->add_document(segment.toStdString());
    v1::Value* data = write->mutable_data();
    const qint64 keys = bytes / 16;
    data->add_nodes()->set_map_size(uint32_t(keys));
    for (qint64 k = 0; k < keys; ++k) {
        v1::Node* leaf = data->add_nodes();
        leaf->set_key("k" + std::to_string(k));
        leaf->set_integer_value(k);
    }
    return request.SerializeAsString();
}

// Without an aim, a figure to compare with.
void report(const char* what, size_t bytes, const Times& times, double aimMs = 0)
{
    std::printf(
        "%-60s %5.1f MB  median %8.1f ms  worst %8.1f ms", what, double(bytes) / 1e6, times.median, times.worst);
    if (aimMs > 0)
        std::printf("  aim < %6.0f ms  %s", aimMs, times.worst < aimMs ? "met" : "MISSED");
    std::printf("\n");
}

double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void sendByte(int fd, char byte)
{
    if (write(fd, &byte, 1) != 1)
        throw std::runtime_error("the other process has gone");
}

char receiveByte(int fd)
{
    char byte = 0;
    if (read(fd, &byte, 1) != 1)
        throw std::runtime_error("the other process has gone");
    return byte;
}

constexpr int kCallsOverConnection = 5;

// The client of the measurement over a connection, in a process of its own made before
// this one used gRPC: reads the server's port, then sends each request
// kCallsOverConnection times once the server says go, and says whether every call was
// refused with `expected`.
int runClient(int fromServer, int toServer, const std::vector<std::string>& requests, grpc::StatusCode expected)
{
    int port = 0;
    if (read(fromServer, &port, sizeof port) != sizeof port)
        return 1;
    const auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
    grpc::GenericStub stub(channel);
    for (const std::string& bytes : requests) {
        grpc::Slice slice(bytes);
        const grpc::ByteBuffer request(&slice, 1);
        sendByte(toServer, 'r');
        receiveByte(fromServer);
        bool allRefused = true;
        for (int i = 0; i < kCallsOverConnection; ++i) {
            grpc::ClientContext context;
            grpc::CompletionQueue queue;
            const auto call = stub.PrepareUnaryCall(
                &context, std::string("/") + v1::Documents::service_full_name() + "/Commit", request, &queue);
            call->StartCall();
            grpc::ByteBuffer answer;
            grpc::Status status;
            call->Finish(&answer, &status, nullptr);
            void* tag = nullptr;
            bool ok = false;
            queue.Next(&tag, &ok);
            queue.Shutdown();
            while (queue.Next(&tag, &ok)) { }
            allRefused = allRefused && status.error_code() == expected;
        }
        sendByte(toServer, allRefused ? 'y' : 'n');
    }
    return 0;
}

} // namespace

int main()
{
    try {
        const ServerSettings settings;
        const qint64 fullSize = settings.maxMessageBytes - 4096;
        const auto requests = [&] {
            return std::pair { commitOf(settings, settings.maxRequestValues, fullSize, "students/ada@example.com"),
                flatCommitOf(fullSize, "students/ada@example.com") };
        };
        // The client process is made while this one holds little memory: pages shared
        // with it would be copied on this process's first write, at this process's cost.
        int toClient[2];
        int toServer[2];
        if (pipe(toClient) != 0 || pipe(toServer) != 0)
            throw std::runtime_error("no pipe");
        const pid_t client = fork();
        if (client < 0)
            throw std::runtime_error("no child process");
        if (client == 0) {
            const auto [withinCaps, flat] = requests();
            _exit(runClient(toClient[0], toServer[1], { withinCaps, flat }, grpc::INVALID_ARGUMENT));
        }
        const auto [withinCaps, flat] = requests();

        NoSessions callers;
        // Never connected: every call measured here ends before the database.
        ConnectionPool pool(QStringLiteral("host=/nonexistent"), 1);
        DocumentService service(settings, pool, callers);

        // The service receives the request's bytes as gRPC hands them over.
        const auto received = [](const std::string& bytes) {
            grpc::Slice slice(bytes);
            return grpc::ByteBuffer(&slice, 1);
        };
        const auto refusedSignedOut = [&](const std::string& bytes, grpc::StatusCode expected) {
            return timeRounds([&] {
                const grpc::ByteBuffer request = received(bytes);
                v1::CommitResponse response;
                const grpc::Status status = service.commit(nullptr, &request, &response);
                if (status.error_code() != expected)
                    throw std::runtime_error("a signed-out request was answered " + status.error_message());
            });
        };
        // What gRPC's own service class spends before any handler runs, whoever sent it.
        const auto parsing = [&](const std::string& bytes) {
            return timeRounds([&] {
                v1::CommitRequest request;
                if (!request.ParseFromString(bytes))
                    throw std::runtime_error("the request does not parse");
            });
        };
        report("signed-out commit, values within the caps", withinCaps.size(),
            refusedSignedOut(withinCaps, grpc::INVALID_ARGUMENT), 100);
        report("  parsing it, which the service no longer does", withinCaps.size(), parsing(withinCaps));
        report("signed-out commit, one flat map of 1M values", flat.size(),
            refusedSignedOut(flat, grpc::INVALID_ARGUMENT), 100);
        report("  parsing it, which the service no longer does", flat.size(), parsing(flat));

        // A signed-in caller's request is decoded whole before it is judged by what
        // it writes; the document's size is judged after.
        const wire::DecodeLimits limits { settings.maxMapKeys, [] { return false; } };
        const Times decoded = timeRounds([&] {
            v1::CommitRequest request;
            if (!request.ParseFromString(withinCaps))
                throw std::runtime_error("the request does not parse");
            if (valueNodes(request) > settings.maxRequestValues)
                throw std::runtime_error("the request is past the value cap");
            const std::vector<WriteOperation> writes = decodeWrites(request, limits);
            if (writes.size() != 1 || writes.front().data.isEmpty())
                throw std::runtime_error("the request did not decode");
        });
        report("signed-in commit of the largest allowed size, decoded", withinCaps.size(), decoded, 1000);

        // The same signed-out requests over a connection to the service, as velmora-server
        // receives them (without TLS): this process's time per call.
        grpc::ServerBuilder builder;
        int port = 0;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.SetMaxReceiveMessageSize(int(settings.maxMessageBytes * 2));
        builder.RegisterService(&service);
        const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
        if (write(toClient[1], &port, sizeof port) != sizeof port)
            throw std::runtime_error("the client has gone");
        for (const auto& [what, bytes] :
            { std::pair { "signed-out commit over a connection, values within the caps", &withinCaps },
                std::pair { "signed-out commit over a connection, one flat map", &flat } }) {
            receiveByte(toServer[0]);
            const double start = processCpuMs();
            sendByte(toClient[1], 'g');
            const bool refused = receiveByte(toServer[0]) == 'y';
            const double perCall = (processCpuMs() - start) / kCallsOverConnection;
            if (!refused)
                throw std::runtime_error("a signed-out request over a connection was not refused");
            report(what, bytes->size(), { perCall, perCall }, 100);
        }
        int status = 0;
        waitpid(client, &status, 0);
        server->Shutdown();
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_request_decoding: %s\n", error.what());
        return 1;
    }
    return 0;
}
