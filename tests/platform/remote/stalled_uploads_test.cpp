// Uploads a modified desktop opens by the thousand on one connection and never
// finishes: the server holds a thread for each call it has been sent until it answers
// it, so one connection carries only so many calls at once and the rest wait in the
// client, while the server takes the few uploads each account may have open.

#include "protocol/wire_values.h"
#include "tests/platform/remote/held_calls.h"
#include "tests/support/thread_peak.h"

#include <cstdio>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;

constexpr int kStalledUploads = 1200;
// Calls one connection carries at once, and uploads one account may have open: below
// the server's defaults, so that what the server may hold is far below what it held
// when it took every call, and above the uploads twenty accounts may hold.
constexpr int kCallsPerConnection = 30;
constexpr int kUploadsPerAccount = 1;
// What gRPC adds beside the calls' own threads under a burst of calls: the threads
// waiting for the next call, and those of its timers and executor.
constexpr int kGrpcOwnThreads = 10;

struct StalledUploadsCase {
    const char* name;
    int accounts;
};

const StalledUploadsCase kStalledUploadsCases[] = {
    { "FromOneStudent", 1 },
    { "FromTwentyAccounts", 20 },
};

grpc::Status getUniversity(v1::Documents::Stub& stub, const std::string& token)
{
    grpc::ClientContext context;
    context.AddMetadata(std::string(server::kSessionTokenKey), token);
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    v1::GetRequest request;
    wire::encodePath({ QStringLiteral("universities"), QStringLiteral("u1") }, *request.mutable_document());
    v1::GetResponse response;
    return stub.Get(&context, request, &response);
}

class StalledUploads : public HeldCallsBackend, public ::testing::WithParamInterface<StalledUploadsCase> { };

// Every call the server runs at once arrived on the uploads' one connection but the
// other caller's Get, so its threads beyond those it ran before stay under that
// connection's calls, one Get, and gRPC's own: a server that took every call it was
// sent held a thread for most of the 1,200. The uploads each account may have open are
// held; every other one is refused.
TEST_P(StalledUploads, HoldAThreadOnlyForEachUploadTheyMayHaveOpen)
{
    const StalledUploadsCase& row = GetParam();
    const int server = startServer(QJsonObject { { "limits",
        QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 8 },
            { "callsPerConnection", kCallsPerConnection }, { "uploadsPerClient", kUploadsPerAccount } } } });
    const BackendServerSettings address = backend_->settingsFor(server);
    const auto files = ownConnectionStub<v1::Files>(address);
    const auto reader = ownConnectionStub<v1::Documents>(address);
    std::vector<std::string> tokens;
    for (int a = 0; a < row.accounts; ++a)
        tokens.push_back(studentToken(a));
    // Another student, who uploads nothing.
    const std::string readerToken = studentToken(row.accounts);
    // Warm: the first calls make the server's pools and gRPC's threads for each side.
    ASSERT_TRUE(HeldUpload(*files, tokens[0], documentOf(0, 9999), 2, 2).finish().ok());
    ASSERT_TRUE(getUniversity(*reader, readerToken).ok());

    const int before = backend_->serverThreads(server);
    ThreadPeak peak(*backend_, server);
    std::vector<OneByteUploads::Upload> sent;
    for (int i = 0; i < kStalledUploads; ++i)
        sent.push_back({ tokens[size_t(i % row.accounts)], documentOf(i % row.accounts, i) });
    OneByteUploads uploads(*files, sent);
    const grpc::Status during = getUniversity(*reader, readerToken);
    const int held = row.accounts * kUploadsPerAccount;
    ASSERT_TRUE(uploads.answeredAllBut(held, std::chrono::minutes(3)));
    const grpc::Status after = getUniversity(*reader, readerToken);
    const int extra = peak.stop() - before;
    // Twice what the server may hold, for the threads of calls that have ended and not
    // yet gone, and a busy machine's slow looks.
    const int bound = 2 * (kCallsPerConnection + 1 + kGrpcOwnThreads);
    std::printf("%d stalled uploads from %d account(s): %d threads before, %+d at the peak (bound %d)\n",
        kStalledUploads, row.accounts, before, extra, bound);

    EXPECT_TRUE(during.ok()) << during.error_message();
    EXPECT_TRUE(after.ok()) << after.error_message();
    EXPECT_LT(extra, bound);
    const std::map<grpc::StatusCode, int> answers = uploads.answers();
    EXPECT_EQ(answers, (std::map<grpc::StatusCode, int> { { grpc::UNAVAILABLE, kStalledUploads - held } }));
}

INSTANTIATE_TEST_SUITE_P(RequestCost, StalledUploads, ::testing::ValuesIn(kStalledUploadsCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
