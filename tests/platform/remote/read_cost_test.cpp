// What a read costs a server process at its most, on a server of its own for each
// case: the peak of its resident memory above its level before the call, and its
// processor time. Signed out, as the signed-out screens send them: a limited query of
// public posts, one in an order no index gives, the board's load in parts and the first
// query through an index. A caller without a session asks only what those screens ask,
// one read a call, so the rest are a student's: queries that find nothing among large
// posts, the catalogue read whole and in parts, one call naming it again and again,
// reads in parts their caller never takes, and a many-reads call of an earlier desktop.

#include "protocol/velmora_backend.grpc.pb.h"
#include "server/caller.h"
#include "tests/platform/remote/byte_sizes.h"
#include "tests/platform/remote/costly_reads.h"
#include "tests/platform/remote/suite_backend.h"

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;

struct Cost {
    qint64 peakBytes = 0;
    double cpuMs = 0;
};

// One cluster for the suite and a server of its own for each test, so that what one
// test left in a server's memory is no part of the next one's figures.
class ReadCost : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        server_ = startServer();
        stub_ = rawDocumentsStub(backend_->settingsFor(server_));
        student_ = test::studentToken(pool_, 0);
    }

    // A call of the student's session, with a deadline far off.
    grpc::ClientContext& asStudent(grpc::ClientContext& context, int seconds)
    {
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
        context.AddMetadata(std::string(server::kSessionTokenKey), student_);
        return context;
    }

    void seedPosts(int count) { put(largePosts(count), 8); }
    void seedCatalogue(int count, qsizetype bytes) { put(largeCatalogue(count, bytes), 8); }

    template <typename Call> Cost costOf(const char* row, Call call)
    {
        backend_->resetServerPeakMemory(server_);
        const qint64 before = backend_->serverMemoryBytes(server_);
        const double cpuBefore = backend_->serverCpuMs(server_);
        call();
        const Cost cost { backend_->serverPeakMemoryBytes(server_) - before, backend_->serverCpuMs(server_) - cpuBefore };
        double load[1] = { 0 };
        getloadavg(load, 1);
        std::printf("%s: peak %+.1f MiB, %.0f ms of server CPU (load average %.1f)\n", row,
            double(cost.peakBytes) / double(kMiB), cost.cpuMs, load[0]);
        return cost;
    }

    // Signed out, or in the student's session.
    grpc::Status runQuery(const v1::QueryRequest& request, v1::QueryResponse& response, bool student = false)
    {
        grpc::ClientContext context;
        if (student)
            return stub_->RunQuery(&asStudent(context, 60), request, &response);
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        return stub_->RunQuery(&context, request, &response);
    }

    int server_ = -1;
    std::unique_ptr<v1::Documents::Stub> stub_;
    std::string student_;
};

// Limit 1 over 60 matching posts of 900 KiB reads one post, and a larger limit reads
// that many: the cost follows the limit, not how many posts match.
TEST_F(ReadCost, ALimitedFilteredQueryReadsOnlyUpToItsLimit)
{
    seedPosts(60);
    v1::QueryResponse warm;
    const grpc::Status warmed = runQuery(visiblePosts(1), warm);
    ASSERT_TRUE(warmed.ok()) << warmed.error_details() << ": " << warmed.error_message();

    // Each is run a few times: the server's processor time comes in ticks of 10 ms, about
    // what one limited read now costs.
    constexpr int kRuns = 5;
    v1::QueryResponse newest;
    const Cost one = costOf("limit 1 of 60 visible posts, 5 times", [&] {
        for (int run = 0; run < kRuns; ++run) {
            const grpc::Status status = runQuery(visiblePosts(1), newest);
            EXPECT_TRUE(status.ok()) << status.error_message();
        }
    });
    ASSERT_EQ(newest.documents_size(), 1);
    EXPECT_EQ(newest.documents(0).id(), "p059");
    EXPECT_LT(one.peakBytes, 24 * kMiB);

    v1::QueryResponse ten;
    const Cost more = costOf("limit 10 of 60 visible posts, 5 times", [&] {
        for (int run = 0; run < kRuns; ++run) {
            const grpc::Status status = runQuery(visiblePosts(10), ten);
            EXPECT_TRUE(status.ok()) << status.error_message();
        }
    });
    ASSERT_EQ(ten.documents_size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ten.documents(i).id(), QStringLiteral("p%1").arg(59 - i, 3, 10, QChar(u'0')).toStdString());
    // Ten posts are about 9 MiB read, answered and sent, far from the 54 MiB matching.
    EXPECT_LT(more.peakBytes, 64 * kMiB);
    // The processor time follows the limit too: one post costs a fraction of ten. Compared
    // with each other rather than with a fixed figure, which a busy machine would move.
    EXPECT_LT(one.cpuMs * 3, more.cpuMs);
}

// Limit 1 in an order no index gives (the posts' texts, 900 KiB each) over 60 posts:
// refused to a visitor, whose screens never sort so, with a sentence and at no cost;
// for a signed-in student the candidates come one at a time and only the first in the
// order is kept, with the fields the query names, never every post.
TEST_F(ReadCost, AQueryInAnOrderNoIndexGivesIsRefusedSignedOutAndHoldsAboutItsLimit)
{
    seedPosts(60);
    int last = 0;
    for (int i = 1; i < 60; ++i)
        if (noise(900 * 1024, quint32(i)) > noise(900 * 1024, quint32(last)))
            last = i;
    v1::QueryRequest byText = visiblePosts(1);
    byText.mutable_orders(0)->set_field("text");
    v1::QueryResponse refused;
    const Cost visitor = costOf("limit 1 of 60 posts in an order no index gives, signed out", [&] {
        const grpc::Status status = runQuery(byText, refused);
        EXPECT_EQ(status.error_code(), grpc::INVALID_ARGUMENT) << status.error_message();
        EXPECT_EQ(status.error_message(), "This list cannot be sorted that way without signing in.");
    });
    EXPECT_LT(visitor.peakBytes, 8 * kMiB);

    const std::string token = studentToken(pool_, 0);
    v1::QueryResponse first;
    const Cost cost = costOf("the same signed in", [&] {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
        const grpc::Status status = stub_->RunQuery(&context, byText, &first);
        EXPECT_TRUE(status.ok()) << status.error_message();
    });
    ASSERT_EQ(first.documents_size(), 1);
    EXPECT_EQ(first.documents(0).id(), QStringLiteral("p%1").arg(last, 3, 10, QChar(u'0')).toStdString());
    // A candidate at a time and the first one's text as its order key: some 26 MiB with
    // the sanitizers' share of what was freed. Held whole and decoded, the candidates
    // raised the peak by some 226 MiB.
    EXPECT_LT(cost.peakBytes, 64 * kMiB);
}

// Eight queries at once that find nothing among 60 posts of 900 KiB (a filter on the
// text beside the visible posts' one): each candidate is checked as it comes, so each
// call holds about one post, not all 54 MiB of them decoded.
TEST_F(ReadCost, QueriesThatFindNothingAmongLargePostsHoldAboutAPostEach)
{
    seedPosts(60);
    v1::QueryRequest nothing = collectionQuery("communityPosts");
    const std::vector<std::pair<const char*, Value>> filters { { "isHidden", Value(false) },
        { "text", Value(QStringLiteral("no such text")) } };
    for (const auto& [field, value] : filters) {
        v1::Filter* filter = nothing.add_filters();
        filter->set_field(field);
        wire::encodeValue(value, *filter->mutable_equals());
    }
    const Cost cost = costOf("8 queries finding nothing among 60 posts of 900 KiB", [&] {
        std::vector<std::thread> calls;
        for (int i = 0; i < 8; ++i)
            calls.emplace_back([&] {
                v1::QueryResponse none;
                const grpc::Status status = runQuery(nothing, none, true);
                EXPECT_TRUE(status.ok()) << status.error_message();
                EXPECT_EQ(none.documents_size(), 0);
            });
        for (std::thread& call : calls)
            call.join();
    });
    // About 44 MiB for the eight, where each holding its candidates decoded made it more
    // than a GiB.
    EXPECT_LT(cost.peakBytes, 96 * kMiB);
}

// The board as a signed-out desktop loads it, in parts (limit 400), over 60 posts of
// 900 KiB, taken as it comes: each post is checked on the two fields the query names
// and goes without its author's address, its text neither decoded nor encoded again.
// Its processor time is compared with the same bytes read in id order, which decodes
// nothing.
TEST_F(ReadCost, TheBoardInPartsCostsAboutWhatSendingItsPostsDoes)
{
    seedPosts(60);
    const auto readInParts = [&](const v1::QueryRequest& request, std::vector<std::string>& ids, bool student) {
        grpc::ClientContext context;
        if (student)
            asStudent(context, 60);
        else
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        const auto reader = stub_->RunQueryInParts(&context, request);
        v1::QueryResponse part;
        while (reader->Read(&part))
            for (const v1::Snapshot& document : part.documents()) {
                EXPECT_EQ(document.data().find("ann@example.com"), std::string::npos) << document.id();
                ids.push_back(document.id());
            }
        const grpc::Status status = reader->Finish();
        EXPECT_TRUE(status.ok()) << status.error_message();
    };
    std::vector<std::string> board;
    const Cost cost = costOf("the board of 60 posts of 900 KiB in parts", [&] { readInParts(visiblePosts(400), board, false); });
    ASSERT_EQ(board.size(), 60u);
    EXPECT_EQ(board.front(), "p059");
    EXPECT_EQ(board.back(), "p000");
    EXPECT_LT(cost.peakBytes, 48 * kMiB);

    // The same posts' bytes as a catalogue, sent as stored (a student's read: no screen
    // reads the whole catalogue signed out).
    backend_->clearDocuments();
    seedCatalogue(60, 900 * 1024);
    std::vector<std::string> catalogue;
    const Cost sent = costOf("60 universities of 900 KiB in parts", [&] {
        readInParts(collectionQuery("universities"), catalogue, true);
    });
    ASSERT_EQ(catalogue.size(), 60u);
    // About 1.2 times as much; decoding each post twice and encoding it again made it
    // 2.6 times.
    EXPECT_LT(cost.cpuMs, 1.5 * sent.cpuMs + 100);
}

// A database whose posts were stored before their fields were indexed, as after an
// upgrade: the server indexes them as it starts, so the first query that reads through
// those indexes costs what the next one does, and no caller waits while they are made.
TEST_F(ReadCost, TheFirstQueryThroughAnIndexDoesNotMakeIt)
{
    seedPosts(60);
    pool_.withConnection([](server::SqlConnection& sql) {
        sql.run("DELETE FROM field_index WHERE parent = 'communityPosts'");
        sql.run("DELETE FROM indexed_fields WHERE parent = 'communityPosts'");
    });
    server_ = startServer();
    stub_ = rawDocumentsStub(backend_->settingsFor(server_));
    // The server's own start (its password hashers among it) is done before the first
    // query is measured: a call of another collection, then a moment without work.
    v1::QueryResponse newest;
    ASSERT_TRUE(runQuery(publishedCatalogue(), newest).ok());
    for (int i = 0; i < 50; ++i) {
        const double before = backend_->serverCpuMs(server_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (backend_->serverCpuMs(server_) - before < 10)
            break;
    }
    const Cost first = costOf("the first query through the posts' indexes", [&] {
        const grpc::Status status = runQuery(visiblePosts(1), newest);
        EXPECT_TRUE(status.ok()) << status.error_message();
    });
    ASSERT_EQ(newest.documents_size(), 1);
    EXPECT_EQ(newest.documents(0).id(), "p059");
    const Cost next = costOf("the same query again", [&] {
        const grpc::Status status = runQuery(visiblePosts(1), newest);
        EXPECT_TRUE(status.ok()) << status.error_message();
    });
    // Making the two indexes in the call decoded every post twice.
    EXPECT_LT(first.cpuMs, 3 * next.cpuMs + 100);
}

// A call naming the whole catalogue twenty times reads it once, and its answer is
// capped while it is built: past the cap it is refused with a sentence.
TEST_F(ReadCost, ACallNamingTheCatalogueManyTimesIsCappedWhileItsAnswerIsBuilt)
{
    seedCatalogue(40, 200 * 1024);
    const v1::ReadManyRequest request = catalogueNamed(20);
    grpc::Status status;
    const Cost cost = costOf("20 times the 8 MiB catalogue in one call", [&] {
        grpc::ClientContext context;
        v1::ReadManyResponse response;
        status = stub_->ReadMany(&asStudent(context, 60), request, &response);
    });
    EXPECT_EQ(status.error_code(), grpc::RESOURCE_EXHAUSTED) << status.error_message();
    EXPECT_EQ(status.error_details(), "resource-exhausted");
    EXPECT_NE(status.error_message().find("larger than 20 MB"), std::string::npos) << status.error_message();
    // Refused once what goes out whole reaches its cap (some 14 MiB held at the peak);
    // built as a message it was some 104 MiB.
    EXPECT_LT(cost.peakBytes, 64 * kMiB);
}

// A whole answer just within the cap on what goes out whole, the 19.5 MiB catalogue
// asked for as an earlier desktop asks: the server holds it once, as the bytes it sends,
// beside what the TLS layer holds of them while they go out; not once as a message and
// once more as its bytes.
TEST_F(ReadCost, AWholeAnswerWithinTheCapIsHeldOnceAsItIsSent)
{
    seedCatalogue(100, 200 * 1024);
    v1::QueryResponse all;
    const Cost cost = costOf("the 19.5 MiB catalogue as one whole answer", [&] {
        const grpc::Status status = runQuery(collectionQuery("universities"), all, true);
        EXPECT_TRUE(status.ok()) << status.error_message();
    });
    ASSERT_EQ(all.documents_size(), 100);
    EXPECT_EQ(all.documents(99).id(), "u099");
    // Built as a message and then serialised, the answer raised the peak by 73-74 MiB;
    // held once as its bytes, by 51-52 MiB: the answer, what TLS holds while sending it,
    // and what the sanitizers keep aside once freed. It stays within the 64 MiB that one
    // request may make the server hold, with room for a busy machine.
    EXPECT_LT(cost.peakBytes, 64 * kMiB);
}

// Reads in parts whose caller takes nothing: each holds a few parts on the server, not
// its whole answer, until its caller goes.
TEST_F(ReadCost, ReadsInPartsNobodyTakesHoldAFewPartsEach)
{
    seedCatalogue(80, 200 * 1024);
    std::vector<std::unique_ptr<UnreadCatalogue>> unread;
    const Cost cost = costOf("8 unread reads in parts of the 16 MiB catalogue", [&] {
        for (int i = 0; i < 8; ++i)
            unread.push_back(std::make_unique<UnreadCatalogue>(*stub_, student_));
        // Whatever the server has read by now, it may not hold more than a few parts of each.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    });
    // Each stream holds a few parts of 256 KiB and what gRPC buffers for it; the whole
    // answers would be 8 x 16 MiB.
    EXPECT_LT(cost.peakBytes, 96 * kMiB);

    // Taken, each answer is whole and in order. They are taken side by side: past the
    // server's share of connections for reads like these, a read waits for its turn
    // until another ends, whichever that is.
    std::vector<std::thread> taking;
    for (const auto& read : unread)
        taking.emplace_back([&read] {
            v1::QueryResponse part;
            int documents = 0;
            std::string last;
            while (read->reader->Read(&part)) {
                for (const v1::Snapshot& document : part.documents()) {
                    EXPECT_LT(last, document.id());
                    last = document.id();
                    ++documents;
                }
            }
            const grpc::Status status = read->reader->Finish();
            EXPECT_TRUE(status.ok()) << status.error_message();
            EXPECT_EQ(documents, 80);
        });
    for (std::thread& thread : taking)
        thread.join();
}

// A many-reads call whose query finds about 100 MiB, between two gets, taken by a caller
// as it comes: the query's documents go on over as many parts as they fill, and the
// server holds about a part at a time, not the query's answer, which whole would pass
// the cap on what an answer holds.
TEST_F(ReadCost, AQueryOfAHundredMegabytesInPartsHoldsAboutAPartAtATime)
{
    constexpr int kUniversities = 1000;
    seedCatalogue(kUniversities, 100 * 1024);
    v1::ReadManyRequest request;
    wire::encodePath({ QStringLiteral("universities"), QStringLiteral("u007") },
        *request.add_reads()->mutable_get()->mutable_document());
    *request.add_reads()->mutable_query() = collectionQuery("universities");
    wire::encodePath({ QStringLiteral("universities"), QStringLiteral("none") },
        *request.add_reads()->mutable_get()->mutable_document());
    request.set_results_may_go_on(true);

    std::vector<v1::ReadResult> results;
    int parts = 0;
    std::vector<std::string> ids;
    grpc::Status status;
    const Cost cost = costOf("a query of 100 MiB in a many-reads call in parts", [&] {
        grpc::ClientContext context;
        const auto reader = stub_->ReadManyInParts(&asStudent(context, 120), request);
        v1::ReadManyResponse part;
        while (reader->Read(&part)) {
            ++parts;
            for (const v1::ReadResult& result : part.results()) {
                // Only what is checked below is kept.
                for (const v1::Snapshot& document : result.documents().documents())
                    ids.push_back(document.id());
                v1::ReadResult shape = result;
                if (shape.has_documents())
                    shape.mutable_documents()->clear_documents();
                results.push_back(std::move(shape));
            }
        }
        status = reader->Finish();
    });
    ASSERT_TRUE(status.ok()) << status.error_details() << ": " << status.error_message();
    // The first get, then the query's results, each but its last going on, then the last get.
    ASSERT_GE(results.size(), 4u);
    EXPECT_TRUE(results.front().has_document());
    EXPECT_TRUE(results.front().document().exists());
    EXPECT_TRUE(results.back().has_document());
    EXPECT_FALSE(results.back().document().exists());
    for (size_t r = 1; r + 1 < results.size(); ++r) {
        EXPECT_TRUE(results[r].has_documents()) << r;
        EXPECT_EQ(results[r].goes_on(), r + 2 < results.size()) << r;
    }
    ASSERT_EQ(int(ids.size()), kUniversities);
    for (int i = 0; i < kUniversities; ++i)
        EXPECT_EQ(ids[size_t(i)], QStringLiteral("u%1").arg(i, 3, 10, QChar(u'0')).toStdString());
    EXPECT_GT(parts, 300);
    // A part of 256 KiB, a document beside it, what gRPC buffers for the stream and what
    // the sanitizers keep of what was freed: about 35 MiB here, and as much for a quarter
    // of the documents. Held whole, the answer was refused at the cap, at about 100 MiB.
    EXPECT_LT(cost.peakBytes, 64 * kMiB);
}

// A many-reads call in parts of a hundred gets of large documents, about 88 MiB, taken
// by a caller as it comes: the gets come from the database one row at a time, each sent
// on before many more are read, so the server holds a few documents, not all the gets,
// which together would pass the cap on what an answer holds. A get asked again keeps its document.
TEST_F(ReadCost, ManyGetsOfLargeDocumentsInPartsAreReadAFewAtATime)
{
    constexpr int kUniversities = 100;
    seedCatalogue(kUniversities, 900 * 1024);
    v1::ReadManyRequest request;
    const auto addGet = [&request](const QString& id) {
        wire::encodePath({ QStringLiteral("universities"), id }, *request.add_reads()->mutable_get()->mutable_document());
    };
    for (int i = 0; i < kUniversities; ++i)
        addGet(QStringLiteral("u%1").arg(i, 3, 10, QChar(u'0')));
    addGet(QStringLiteral("none"));
    addGet(QStringLiteral("u003"));
    request.set_results_may_go_on(true);

    std::vector<std::string> found;
    grpc::Status status;
    const Cost cost = costOf("100 gets of 900 KiB documents in a many-reads call in parts", [&] {
        grpc::ClientContext context;
        const auto reader = stub_->ReadManyInParts(&asStudent(context, 120), request);
        v1::ReadManyResponse part;
        while (reader->Read(&part)) {
            for (const v1::ReadResult& result : part.results())
                found.push_back(result.document().exists() ? result.document().id() : std::string("(none)"));
        }
        status = reader->Finish();
    });
    ASSERT_TRUE(status.ok()) << status.error_details() << ": " << status.error_message();
    ASSERT_EQ(int(found.size()), kUniversities + 2);
    for (int i = 0; i < kUniversities; ++i)
        EXPECT_EQ(found[size_t(i)], QStringLiteral("u%1").arg(i, 3, 10, QChar(u'0')).toStdString());
    EXPECT_EQ(found[kUniversities], "(none)");
    EXPECT_EQ(found[kUniversities + 1], "u003");
    // Read together, the gets were refused at the cap, at 64 MiB held.
    EXPECT_LT(cost.peakBytes, 64 * kMiB);
}

// A student's many-reads call in parts from a desktop of an earlier build, which takes each
// query's result whole in one part: a result within what goes out whole comes as it
// did, and one past it (36 MiB of catalogue) ends the call with a sentence rather than
// making a part of all of it.
TEST_F(ReadCost, AnEarlierDesktopsPartHoldsNoMoreThanAWholeAnswer)
{
    seedCatalogue(40, 900 * 1024);
    const auto readWhole = [&](std::optional<int> limit, size_t& documents, size_t& largestPart) {
        v1::ReadManyRequest request;
        v1::QueryRequest* query = request.add_reads()->mutable_query();
        *query = collectionQuery("universities");
        if (limit) {
            query->set_has_limit(true);
            query->set_limit(*limit);
        }
        grpc::ClientContext context;
        const auto reader = stub_->ReadManyInParts(&asStudent(context, 60), request);
        v1::ReadManyResponse part;
        while (reader->Read(&part)) {
            largestPart = std::max(largestPart, part.ByteSizeLong());
            for (const v1::ReadResult& result : part.results()) {
                EXPECT_FALSE(result.goes_on());
                documents += size_t(result.documents().documents_size());
            }
        }
        return reader->Finish();
    };
    size_t documents = 0;
    size_t largestPart = 0;
    const grpc::Status within = readWhole(10, documents, largestPart);
    ASSERT_TRUE(within.ok()) << within.error_message();
    EXPECT_EQ(documents, 10u);

    grpc::Status past;
    documents = 0;
    largestPart = 0;
    const Cost cost = costOf("an earlier desktop's 36 MiB query result in a many-reads call in parts",
        [&] { past = readWhole(std::nullopt, documents, largestPart); });
    EXPECT_EQ(past.error_code(), grpc::RESOURCE_EXHAUSTED) << past.error_message();
    EXPECT_NE(past.error_message().find("Update the app"), std::string::npos) << past.error_message();
    EXPECT_LE(largestPart, size_t(21 * kMiB));
    // The result held whole until its part went was 36 MiB, and the part as much again.
    EXPECT_LT(cost.peakBytes, 48 * kMiB);
}

} // namespace
} // namespace velmora::test
