// Uploads a modified desktop stops short of their last byte, sends whole at once, or
// gives up: what each makes a real server process hold at its most, how long one is
// kept, and that what it staged goes with it.

#include "tests/platform/remote/held_calls.h"

#include <cstdio>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using std::chrono::milliseconds;

// A server as the tests start it, with `timeouts` and `limits` added to its settings.
QJsonObject uploadSettings(const QJsonObject& timeouts = {}, QJsonObject limits = {})
{
    limits.insert(QStringLiteral("maxMessageBytes"), 4194304);
    limits.insert(QStringLiteral("connections"), 8);
    return QJsonObject { { "timeouts", timeouts }, { "limits", limits } };
}

struct UploadCostCase {
    const char* name;
    // Students, each with this many uploads open at once.
    int students;
    int uploadsEach;
    qint64 size;
    // What each sends before it stops; all of it finishes the upload.
    qint64 sent;
    qint64 messageBytes;
};

// The aim for any request within the server's limits, signed out or as a student.
constexpr qint64 kMostHeldPerRow = 64 * kMiB;

const UploadCostCase kUploadCostCases[] = {
    { "SixteenUploadsStoppedOneByteShortOfTheLargestFile", 1, 16, 12 * kMiB, 12 * kMiB - 1, kMiB },
    // In messages that are not the stored chunks' size, which the server joins and cuts
    // as they come.
    { "FourUploadsOfTheLargestFileAtOnce", 1, 4, 12 * kMiB, 12 * kMiB, 700 * 1024 },
};

class UploadCost : public HeldCallsBackend, public ::testing::WithParamInterface<UploadCostCase> { };

// The server's peak above its level before, while the uploads are sent and held, and
// the processor time they cost it.
TEST_P(UploadCost, HoldsAtMostOneChunkPerUpload)
{
    const UploadCostCase& row = GetParam();
    const int server = startServer(uploadSettings());
    const auto stub = rawStub<v1::Files>(backend_->settingsFor(server));
    std::vector<std::string> tokens;
    for (int s = 0; s < row.students; ++s)
        tokens.push_back(studentToken(s));
    // Warm: the first upload makes the server's pools and buffers.
    ASSERT_TRUE(HeldUpload(*stub, tokens[0], documentOf(0, 99), 2 * kMiB, 0).finish().ok());

    const qint64 before = backend_->serverMemoryBytes(server);
    const double cpuBefore = backend_->serverCpuMs(server) / 1000.0;
    backend_->resetServerPeakMemory(server);
    std::vector<std::unique_ptr<HeldUpload>> uploads(size_t(row.students * row.uploadsEach));
    std::vector<grpc::Status> answers(uploads.size());
    std::vector<std::thread> senders;
    for (size_t i = 0; i < uploads.size(); ++i)
        senders.emplace_back([&, i] {
            const int student = int(i) / row.uploadsEach;
            uploads[i] = std::make_unique<HeldUpload>(
                *stub, tokens[size_t(student)], documentOf(student, int(i)), row.size, row.sent, row.messageBytes);
            if (row.sent == row.size)
                answers[i] = uploads[i]->finish();
        });
    for (std::thread& sender : senders)
        sender.join();
    const qint64 peak = backend_->serverPeakMemoryBytes(server) - before;
    const qint64 held = backend_->serverMemoryBytes(server) - before;
    const double cpu = backend_->serverCpuMs(server) / 1000.0 - cpuBefore;
    std::printf("%s: server peak +%lld MiB, held +%lld MiB after, %.2f s of its processor time\n", row.name,
        static_cast<long long>(peak / kMiB), static_cast<long long>(held / kMiB), cpu);
    EXPECT_LT(peak, kMostHeldPerRow);

    if (row.sent == row.size) {
        for (const grpc::Status& answer : answers)
            EXPECT_TRUE(answer.ok()) << answer.error_message();
        // Stored in whole chunks but the last, as a download sends them.
        EXPECT_EQ(sql("SELECT count(*)::text FROM stored_object_chunks WHERE path LIKE 'students/%/documents/d%' "
                      "AND octet_length(data) <> 1048576")
                      .toInt(),
            0);
        EXPECT_EQ(sql("SELECT sum(octet_length(data))::text FROM stored_object_chunks WHERE path = $1",
                      { server::SqlParam::text(QByteArray::fromStdString(documentOf(0, 3))) })
                      .toLongLong(),
            row.size);
    } else {
        int refused = 0;
        for (const auto& upload : uploads)
            refused += (upload->refused() ? upload->answer() : upload->abandon()).error_code() == grpc::UNAVAILABLE;
        EXPECT_EQ(refused, row.students * (row.uploadsEach - 4)) << "uploads past each student's four";
    }
}

INSTANTIATE_TEST_SUITE_P(RequestCost, UploadCost, ::testing::ValuesIn(kUploadCostCases),
    [](const auto& info) { return std::string(info.param.name); });

class UploadLimits : public HeldCallsBackend { };

// An upload that sends nothing, and one that stops after two chunks, are both ended at
// the upload time limit; the chunks staged go, nothing is stored, and the client's
// share of uploads is given back.
TEST_F(UploadLimits, AStalledUploadEndsAtItsTimeLimitAndGivesItsSlotBack)
{
    // Long enough for the stalled uploads to send their chunks on a busy machine.
    constexpr int kLimitMs = 10000;
    const int server = startServer(uploadSettings(
        QJsonObject { { "uploadMs", kLimitMs } }, QJsonObject { { "uploadsPerClient", 2 } }));
    const auto stub = rawStub<v1::Files>(backend_->settingsFor(server));
    const std::string ana = studentToken(0);
    const std::string ben = studentToken(1);
    const int stagedBefore = stagedChunks();

    const auto opened = std::chrono::steady_clock::now();
    HeldUpload silent(*stub, ben, documentOf(1, 0), 10, HeldUpload::kNothingSent);
    HeldUpload first(*stub, ana, documentOf(0, 0), 3 * kMiB, 2 * kMiB);
    HeldUpload second(*stub, ana, documentOf(0, 1), 3 * kMiB, 2 * kMiB);
    ASSERT_TRUE(eventually([&] { return stagedChunks() == stagedBefore + 4; }));
    HeldUpload third(*stub, ana, documentOf(0, 2), 5, 5);
    const grpc::Status refused = third.finish();
    EXPECT_EQ(refused.error_code(), grpc::UNAVAILABLE) << refused.error_message();

    for (HeldUpload* stalled : { &silent, &first, &second }) {
        const grpc::Status ended = stalled->answer();
        const auto after = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - opened);
        EXPECT_EQ(ended.error_code(), grpc::CANCELLED) << ended.error_message();
        EXPECT_GE(after.count(), kLimitMs);
        // The default limit is two minutes.
        EXPECT_LT(after.count(), 50000);
    }
    EXPECT_TRUE(eventually([&] { return stagedChunks() == stagedBefore; }));
    EXPECT_TRUE(HeldUpload(*stub, ana, documentOf(0, 3), 5, 5).finish().ok());
    EXPECT_EQ(backend_->storedFileCount(), 1);
}

// An upload its client gives up, or ends before its last byte, takes its staged chunks
// away at once and leaves the stored object as it was.
TEST_F(UploadLimits, AnUploadThatBreaksOffLeavesNoTrace)
{
    const int server = startServer(uploadSettings());
    const auto stub = rawStub<v1::Files>(backend_->settingsFor(server));
    const std::string ana = studentToken(0);
    ASSERT_TRUE(HeldUpload(*stub, ana, documentOf(0, 0), 5, 5).finish().ok());
    const int stagedBefore = stagedChunks();

    HeldUpload abandoned(*stub, ana, documentOf(0, 0), 5 * kMiB, 3 * kMiB);
    HeldUpload ended(*stub, ana, documentOf(0, 1), 5 * kMiB, 3 * kMiB);
    ASSERT_TRUE(eventually([&] { return stagedChunks() == stagedBefore + 6; }));
    EXPECT_EQ(abandoned.abandon().error_code(), grpc::CANCELLED);
    EXPECT_EQ(ended.endHere().error_code(), grpc::INVALID_ARGUMENT);
    EXPECT_TRUE(eventually([&] { return stagedChunks() == stagedBefore; }));
    EXPECT_EQ(sql("SELECT size::text FROM stored_objects WHERE path = $1",
                  { server::SqlParam::text(QByteArray::fromStdString(documentOf(0, 0))) }),
        "5");
    EXPECT_EQ(backend_->storedFileCount(), 1);
}

} // namespace
} // namespace velmora::test
