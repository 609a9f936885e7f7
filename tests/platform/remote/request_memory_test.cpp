// What one request a modified desktop sends makes a real velmora-server hold at its
// peak, beside the time it takes: a request a parser would turn into millions of
// objects (empty values, empty ids, fields the .proto does not know, at any depth) is
// refused from its bytes, so the server holds little more than the bytes themselves.

#include "platform/auth/registration_details.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/local_backend.h"
#include "tests/support/raw_grpc_call.h"

#include <QElapsedTimer>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace velmora::test::request_memory {
namespace {

namespace v1 = backend::v1;

// Just under the largest request anyone may send to the test backend's server (4 MiB).
constexpr qint64 kNearLimitBytes = 4 * 1024 * 1024 - 1024;
// What one request may make the server hold above what it held before, at its peak.
constexpr qint64 kMostHeldBytes = 64LL * 1024 * 1024;

const char* const kStudent = "memory@example.com";

std::string varint(std::uint64_t value)
{
    std::string out;
    do {
        out.push_back(char((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value);
    return out;
}

// `message` followed by the two bytes of `field` (its tag and a value of one byte, or an
// empty length) until it is nearly `size` long.
std::string paddedTo(std::string message, const char field[2], qint64 size)
{
    message.reserve(size_t(size));
    while (qint64(message.size()) + 2 <= size)
        message.append(field, 2);
    return message;
}

// Field 15, a varint of one byte: no request of the .proto has such a field.
const char kUnknownField[2] = { '\x78', '\x01' };
// Field 1, empty: an empty id of an acknowledgement, an empty node of a value.
const char kEmptyFirstField[2] = { '\x0a', '\x00' };

// A commit of one merge into the student's own record, whose data's bytes are `data`.
std::string commitOfData(const std::string& data)
{
    v1::Write write;
    write.set_kind(v1::Write::MERGE);
    write.add_document("students");
    write.add_document(kStudent);
    const std::string writeBytes = write.SerializeAsString() + '\x1a' + varint(data.size()) + data;
    return '\x0a' + varint(writeBytes.size()) + writeBytes;
}

std::string documentsCall(const char* method)
{
    return std::string("/") + v1::Documents::service_full_name() + "/" + method;
}

std::string accountsCall(const char* method)
{
    return std::string("/") + v1::Accounts::service_full_name() + "/" + method;
}

// A registration whose name is `length` characters long.
std::string registrationNamed(qsizetype length)
{
    v1::CreateAccountRequest registration;
    registration.set_email("long-name@example.com");
    registration.set_password("a long enough password");
    registration.set_registration_details(
        accounts::encodeRegistrationDetails({ { "name", QString(length, u'a') } }).toStdString());
    return registration.SerializeAsString();
}

std::string pushCall(const char* method)
{
    return std::string("/") + v1::Push::service_full_name() + "/" + method;
}

struct MemoryCase {
    const char* name;
    // The call carries the student's session.
    bool signedIn;
    std::string method;
    // Made when its row runs, so that no row carries another's megabytes.
    std::function<std::string()> request;
    grpc::StatusCode expected;
};

std::vector<MemoryCase> memoryCases()
{
    return {
        // Push calls are counted before they are parsed, and one without a session is
        // refused before a byte of it is read.
        { "SignedOutAcknowledgesMillionsOfEmptyIds", false, pushCall("Acknowledge"),
            [] { return paddedTo({}, kEmptyFirstField, kNearLimitBytes); }, grpc::PERMISSION_DENIED },
        { "StudentListensPaddedWithUnknownFields", true, pushCall("Listen"),
            [] { return paddedTo("\x08\x01", kUnknownField, kNearLimitBytes); }, grpc::INVALID_ARGUMENT },
        // Within the bytes an acknowledgement of every id it may name takes.
        { "StudentAcknowledgesPaddedWithUnknownFields", true, pushCall("Acknowledge"),
            [] { return paddedTo("\x0a\x01x", kUnknownField, 200 * 1000); }, grpc::INVALID_ARGUMENT },
        // A commit's values and what it nests are counted on its bytes too.
        { "StudentCommitsMillionsOfEmptyValues", true, documentsCall("Commit"),
            [] { return commitOfData(paddedTo({}, kEmptyFirstField, kNearLimitBytes - 64)); },
            grpc::INVALID_ARGUMENT },
        { "StudentCommitsAValuePaddedWithUnknownFields", true, documentsCall("Commit"),
            [] { return commitOfData(paddedTo({}, kUnknownField, kNearLimitBytes - 64)); }, grpc::INVALID_ARGUMENT },
        // Each registration detail is as long as the desktop's form field takes at most.
        { "SignedOutRegistersANameOf700KB", false, accountsCall("CreateAccount"),
            [] { return registrationNamed(700 * 1000); }, grpc::INVALID_ARGUMENT },
    };
}

// A raw client of the shared backend's server, with a student's session made by
// registering.
class ServerMemory : public ::testing::TestWithParam<MemoryCase> {
protected:
    static void SetUpTestSuite()
    {
        channel_ = new std::shared_ptr<grpc::Channel>(rawChannel(sharedBackend().settingsFor(0)));
        const auto accounts = v1::Accounts::NewStub(*channel_);
        grpc::ClientContext context;
        v1::CreateAccountRequest registration;
        registration.set_email(kStudent);
        registration.set_password("a long enough password");
        v1::AccountSession session;
        const grpc::Status made = accounts->CreateAccount(&context, registration, &session);
        ASSERT_TRUE(made.ok()) << made.error_message();
        token_ = new std::string(session.token());
    }
    static void TearDownTestSuite()
    {
        sharedBackend().clearAccounts();
        delete token_;
        token_ = nullptr;
        delete channel_;
        channel_ = nullptr;
    }

    static std::shared_ptr<grpc::Channel>* channel_;
    static std::string* token_;
};

std::shared_ptr<grpc::Channel>* ServerMemory::channel_ = nullptr;
std::string* ServerMemory::token_ = nullptr;

// The peak is measured from the server's resident set just before the call; the time
// and the server's processor time are printed beside it for the record.
TEST_P(ServerMemory, HoldsLittleMoreThanTheRequest)
{
    const MemoryCase& sent = GetParam();
    const std::vector<grpc::ByteBuffer> messages { rawMessage(sent.request()) };
    grpc::GenericStub stub(*channel_);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    if (sent.signedIn)
        context.AddMetadata(std::string(server::kSessionTokenKey), *token_);

    LocalBackend& backend = sharedBackend();
    backend.resetServerPeakMemory(0);
    const qint64 before = backend.serverMemoryBytes(0);
    const double cpuBefore = backend.serverCpuMs(0);
    QElapsedTimer took;
    took.start();
    const grpc::Status status = rawGrpcCall(stub, context, sent.method, messages);
    const qint64 elapsedMs = took.elapsed();
    const qint64 held = backend.serverPeakMemoryBytes(0) - before;
    const double cpuMs = backend.serverCpuMs(0) - cpuBefore;
    std::printf("%s: %lld MiB held at the peak, %.0f ms of server CPU, %lld ms\n", sent.name,
        static_cast<long long>(held >> 20), cpuMs, static_cast<long long>(elapsedMs));

    EXPECT_EQ(status.error_code(), sent.expected) << status.error_message();
    EXPECT_LT(held, kMostHeldBytes);
}

INSTANTIATE_TEST_SUITE_P(RequestCost, ServerMemory, ::testing::ValuesIn(memoryCases()),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test::request_memory
