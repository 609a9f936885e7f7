// What one request a modified desktop sends makes a real velmora-server hold at its
// peak, beside the time it takes: a request a parser would turn into millions of
// objects (empty values, empty ids, fields the .proto does not know, at any depth) is
// refused from its bytes, so the server holds little more than the bytes themselves.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "tests/platform/remote/oversized_requests.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/support/local_backend.h"
#include "tests/support/raw_grpc_call.h"

#include <QElapsedTimer>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace velmora::test::request_memory {
namespace {

namespace v1 = backend::v1;

// What one request may make the server hold above what it held before, at its peak.
constexpr qint64 kMostHeldBytes = 64LL * 1024 * 1024;

const char* const kStudent = "memory@example.com";

// A raw client of the shared backend's server, with a student's session made by
// registering.
class ServerMemory : public ::testing::TestWithParam<OversizedRequest> {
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
    const OversizedRequest& sent = GetParam();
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

INSTANTIATE_TEST_SUITE_P(RequestCost, ServerMemory, ::testing::ValuesIn(oversizedRequests(kStudent)),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test::request_memory
