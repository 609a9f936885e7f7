// What a request costs the server before it touches the database, in the server's own
// CPU time: a signed-out documents request of the largest size is refused before it is
// parsed, both handed to the service and sent over a connection (gRPC receiving it
// included, from a client in a child process), and a signed-in one of the largest size
// the limits allow parses and decodes in time linear in its size. The accounts and files
// calls are sent the same largest signed-out requests, padded with fields the .proto
// does not know or with one known field grown huge. Prints each case's median and worst
// time beside its aim.

#include "server/accounts_service.h"
#include "server/document_service.h"
#include "server/file_service.h"
#include "server/request_decoding.h"
#include "tests/support/raw_grpc_call.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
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
        "%-78s %5.1f MB  median %8.1f ms  worst %8.1f ms", what, double(bytes) / 1e6, times.median, times.worst);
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

// One signed-out request sent over the connection: its call, its messages and the code
// it is answered with.
struct SentRequest {
    std::string what;
    std::string method;
    std::vector<std::string> messages;
    grpc::StatusCode expected = grpc::INVALID_ARGUMENT;
};

std::string methodOf(const char* service, const char* call)
{
    return std::string("/") + service + "/" + call;
}

// A message's bytes followed by fields the .proto does not know (field 15, a varint of
// one byte), up to `bytes`: the cheapest bytes for a client to send and among the
// costliest for a parser, which keeps each one.
std::string padded(const google::protobuf::Message& message, qint64 bytes)
{
    std::string out = message.SerializeAsString();
    while (qint64(out.size()) + 2 <= bytes)
        out.append("\x78\x01", 2);
    return out;
}

// Flat JSON of one-digit values under distinct keys, about `bytes` long.
std::string manyKeysJson(qint64 bytes)
{
    std::string out = "{";
    for (qint64 k = 0; qint64(out.size()) < bytes - 16; ++k)
        out += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":1";
    return out + "}";
}

// The accounts and files requests of the largest size, each as a caller without a
// session may send it.
std::vector<SentRequest> accountsAndFilesRequests(qint64 bytes, qint64 detailsBytes)
{
    const char* accounts = v1::Accounts::service_full_name();
    const char* files = v1::Files::service_full_name();
    const std::string huge(size_t(bytes - 64), 'a');
    v1::SignInRequest signIn;
    signIn.set_email("ada@example.com");
    signIn.set_password("a long enough password");
    v1::SignInRequest hugeEmail;
    hugeEmail.set_email(huge + "@example.com");
    hugeEmail.set_password("a long enough password");
    v1::SignInRequest hugePassword;
    hugePassword.set_email("ada@example.com");
    hugePassword.set_password(huge);
    v1::CreateAccountRequest create;
    create.set_email("ada@example.com");
    create.set_password("a long enough password");
    v1::CreateAccountRequest manyDetails = create;
    manyDetails.set_registration_details(manyKeysJson(detailsBytes));
    v1::PasswordResetRequest reset;
    reset.set_email(huge + "@example.com");
    v1::ObjectRequest object;
    object.add_path("catalog");
    object.add_path("universities");
    object.add_path("crest.png");
    v1::ObjectRequest manySegments;
    for (qint64 i = 0; i < bytes / 3; ++i)
        manySegments.add_path("a");
    v1::ObjectRequest hugeSegment;
    hugeSegment.add_path("catalog");
    hugeSegment.add_path(huge);
    v1::UploadChunk chunk;
    chunk.add_path("students");
    chunk.add_path("ada@example.com");
    chunk.add_path("documents");
    chunk.add_path("x.pdf");
    chunk.set_size(1);
    chunk.set_data("x");
    v1::UploadChunk hugeType = chunk;
    hugeType.set_content_type(huge);
    return {
        { "accounts SignIn, unknown fields", methodOf(accounts, "SignIn"), { padded(signIn, bytes) } },
        { "accounts SignIn, a huge e-mail", methodOf(accounts, "SignIn"), { hugeEmail.SerializeAsString() } },
        { "accounts SignIn, a huge password", methodOf(accounts, "SignIn"), { hugePassword.SerializeAsString() } },
        { "accounts CreateAccount, unknown fields", methodOf(accounts, "CreateAccount"), { padded(create, bytes) } },
        // Within the limit: read, then on to the database, which this process has none of.
        { "accounts CreateAccount, details of many keys", methodOf(accounts, "CreateAccount"),
            { manyDetails.SerializeAsString() }, grpc::UNAVAILABLE },
        { "accounts SendPasswordReset, a huge e-mail", methodOf(accounts, "SendPasswordReset"),
            { reset.SerializeAsString() } },
        { "accounts Reload, unknown fields", methodOf(accounts, "Reload"), { padded(v1::AccountsEmpty(), bytes) } },
        { "files Download, unknown fields", methodOf(files, "Download"), { padded(object, bytes) } },
        { "files Download, a path of many segments", methodOf(files, "Download"),
            { manySegments.SerializeAsString() } },
        { "files Delete, a huge segment", methodOf(files, "Delete"), { hugeSegment.SerializeAsString() } },
        { "files DeleteFolder, unknown fields", methodOf(files, "DeleteFolder"), { padded(object, bytes) } },
        { "files Upload, unknown fields", methodOf(files, "Upload"), { padded(chunk, bytes) } },
        { "files Upload, a huge content type", methodOf(files, "Upload"), { hugeType.SerializeAsString() } },
    };
}

// The client of the measurement over a connection, in a process of its own made before
// this one used gRPC: reads the server's port, then sends each request
// kCallsOverConnection times once the server says go, and tells the server the code
// the last call ended with.
int runClient(int fromServer, int toServer, const std::vector<SentRequest>& requests)
{
    int port = 0;
    if (read(fromServer, &port, sizeof port) != sizeof port)
        return 1;
    grpc::ChannelArguments arguments;
    arguments.SetMaxSendMessageSize(-1);
    const auto channel
        = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), arguments);
    grpc::GenericStub stub(channel);
    for (const SentRequest& request : requests) {
        std::vector<grpc::ByteBuffer> messages;
        for (const std::string& message : request.messages)
            messages.push_back(test::rawMessage(message));
        sendByte(toServer, 'r');
        receiveByte(fromServer);
        grpc::StatusCode code = grpc::OK;
        for (int i = 0; i < kCallsOverConnection; ++i) {
            grpc::ClientContext context;
            code = test::rawGrpcCall(stub, context, request.method, messages).error_code();
        }
        sendByte(toServer, char(code));
    }
    return 0;
}

// What protoc's own service class would parse each accounts or files request into.
const google::protobuf::Message& messageOf(const std::string& method)
{
    static const v1::SignInRequest signIn;
    static const v1::CreateAccountRequest create;
    static const v1::PasswordResetRequest reset;
    static const v1::AccountsEmpty empty;
    static const v1::ObjectRequest object;
    static const v1::UploadChunk chunk;
    const std::string call = method.substr(method.rfind('/') + 1);
    if (call == "SignIn")
        return signIn;
    if (call == "CreateAccount")
        return create;
    if (call == "SendPasswordReset")
        return reset;
    if (call == "Reload")
        return empty;
    if (call == "Upload")
        return chunk;
    return object;
}

// Hands a unary request to its service as gRPC would; none for the streaming calls,
// which need a connection.
std::optional<grpc::Status> handOver(
    AccountsService& accounts, FileService& files, const std::string& method, const grpc::ByteBuffer& request)
{
    grpc::ServerContext context;
    const std::string call = method.substr(method.rfind('/') + 1);
    if (call == "SignIn") {
        v1::SignInResponse response;
        return accounts.SignIn(&context, &request, &response);
    }
    if (call == "CreateAccount") {
        v1::AccountSession response;
        return accounts.CreateAccount(&context, &request, &response);
    }
    if (call == "SendPasswordReset") {
        v1::AccountsEmpty response;
        return accounts.SendPasswordReset(&context, &request, &response);
    }
    if (call == "Reload") {
        v1::AccountUserResponse response;
        return accounts.Reload(&context, &request, &response);
    }
    v1::FilesEmpty response;
    if (call == "Delete")
        return files.Delete(&context, &request, &response);
    if (call == "DeleteFolder")
        return files.DeleteFolder(&context, &request, &response);
    return std::nullopt;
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
        // Registration details of about the largest size a registration may carry.
        const qint64 detailsSize = 960 * 1024;
        const auto sentRequests = [&](const std::string& withinCaps, const std::string& flat) {
            const std::string commit = methodOf(v1::Documents::service_full_name(), "Commit");
            std::vector<SentRequest> sent { { "documents Commit, values within the caps", commit, { withinCaps } },
                { "documents Commit, one flat map", commit, { flat } } };
            for (SentRequest& request : accountsAndFilesRequests(fullSize, detailsSize))
                sent.push_back(std::move(request));
            return sent;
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
            _exit(runClient(toClient[0], toServer[1], sentRequests(withinCaps, flat)));
        }
        const auto [withinCaps, flat] = requests();
        const std::vector<SentRequest> sent = sentRequests(withinCaps, flat);

        NoSessions callers;
        // Never connected: every call measured here ends before the database.
        ConnectionPool pool(QStringLiteral("host=/nonexistent"), 1);
        ServerStreams streams(settings.maxOpenStreams);
        DocumentService service(settings, pool, callers, streams);
        Settings deployment;
        deployment.passwordHash = { 1, 8 * 1024 };
        SessionStore sessions(pool, deployment.staffEmailDomain, deployment.mainAdminEmail);
        AccountsService accounts(settings, deployment, pool, sessions);
        FileService files(settings, pool, callers, streams);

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

        // Each accounts and files request handed to its service, beside what protoc's own
        // service class spent parsing it before any handler ran.
        for (const SentRequest& request : sent) {
            if (request.method.find("/Commit") != std::string::npos)
                continue;
            std::optional<grpc::Status> answered;
            const Times handed = timeRounds(
                [&] { answered = handOver(accounts, files, request.method, received(request.messages.front())); });
            if (answered && answered->error_code() != request.expected)
                throw std::runtime_error("in-process, " + request.what + " was answered " + answered->error_message());
            if (answered) {
                const std::string what
                    = "in-process: " + request.what + " (code " + std::to_string(answered->error_code()) + ")";
                report(what.c_str(), request.messages.front().size(), handed, 100);
            }
            const Times parsed = timeRounds([&] {
                const std::unique_ptr<google::protobuf::Message> message(messageOf(request.method).New());
                if (!message->ParseFromString(request.messages.front()))
                    throw std::runtime_error("the request does not parse");
            });
            const std::string parsing = answered ? std::string("  parsing it, which the service no longer does")
                                                 : "parsing, which the service no longer does: " + request.what;
            report(parsing.c_str(), request.messages.front().size(), parsed);
        }

        // The same signed-out requests over a connection to the service, as velmora-server
        // receives them (without TLS): this process's time per call.
        grpc::ServerBuilder builder;
        int port = 0;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.SetMaxReceiveMessageSize(int(settings.maxMessageBytes * 2));
        builder.RegisterService(&service);
        builder.RegisterService(&accounts);
        builder.RegisterService(&files);
        const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
        if (write(toClient[1], &port, sizeof port) != sizeof port)
            throw std::runtime_error("the client has gone");
        for (const SentRequest& request : sent) {
            receiveByte(toServer[0]);
            const double start = processCpuMs();
            sendByte(toClient[1], 'g');
            const auto code = grpc::StatusCode(receiveByte(toServer[0]));
            if (code != request.expected)
                throw std::runtime_error("over a connection, " + request.what + " was answered with another code");
            const double perCall = (processCpuMs() - start) / kCallsOverConnection;
            const std::string what = "over a connection: " + request.what + " (code " + std::to_string(code) + ")";
            report(what.c_str(), request.messages.front().size(), { perCall, perCall }, 100);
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
