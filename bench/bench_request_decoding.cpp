// What a documents request costs the server before it touches the database, in the
// server's own CPU time (parsing the message included): a signed-out request of the
// largest size is refused before its values are decoded, and a signed-in one of the
// largest size the limits allow decodes in time linear in its size. Prints each
// case's median and worst time beside its aim.

#include "server/document_service.h"
#include "server/request_decoding.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <vector>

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

void report(const char* what, size_t bytes, const Times& times, double aimMs)
{
    std::printf("%-58s %5.1f MB  median %8.1f ms  worst %8.1f ms  aim < %6.0f ms  %s\n", what, double(bytes) / 1e6,
        times.median, times.worst, aimMs, times.worst < aimMs ? "met" : "MISSED");
}

} // namespace

int main()
{
    try {
        const ServerSettings settings;
        NoSessions callers;
        // Never connected: every call measured here ends before the database.
        ConnectionPool pool(QStringLiteral("host=/nonexistent"), 1);
        DocumentService service(settings, pool, callers);
        const qint64 fullSize = settings.maxMessageBytes - 4096;

        const auto refusedSignedOut = [&](const std::string& bytes, grpc::StatusCode expected) {
            return timeRounds([&] {
                v1::CommitRequest request;
                if (!request.ParseFromString(bytes))
                    throw std::runtime_error("the request does not parse");
                v1::CommitResponse response;
                const grpc::Status status = service.Commit(nullptr, &request, &response);
                if (status.error_code() != expected)
                    throw std::runtime_error("a signed-out request was answered " + status.error_message());
            });
        };
        // gRPC parses every message before the service sees it, whoever sent it.
        const auto parsing = [&](const std::string& bytes) {
            return timeRounds([&] {
                v1::CommitRequest request;
                if (!request.ParseFromString(bytes))
                    throw std::runtime_error("the request does not parse");
            });
        };
        const std::string withinCaps = commitOf(settings, settings.maxRequestValues, fullSize, "students/ada@example.com");
        report("signed-out commit, values within the caps", withinCaps.size(),
            refusedSignedOut(withinCaps, grpc::PERMISSION_DENIED), 100);
        report("  of which parsing the message", withinCaps.size(), parsing(withinCaps), 100);
        const std::string flat = flatCommitOf(fullSize, "students/ada@example.com");
        report("signed-out commit, one flat map of 1M values", flat.size(),
            refusedSignedOut(flat, grpc::INVALID_ARGUMENT), 100);
        report("  of which parsing the message", flat.size(), parsing(flat), 100);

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
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_request_decoding: %s\n", error.what());
        return 1;
    }
    return 0;
}
