// A whole answer written as its bytes is, byte for byte, what protobuf's own
// serialisation of the same message makes, whatever it holds; a large document goes as
// its own buffer, a repeated read as the same bytes, and the answer stops at its cap.

#include "platform/core/service_error.h"
#include "platform/core/value.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.pb.h"
#include "server/answer_bytes.h"
#include "tests/platform/remote/byte_buffer_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::test::whole_answer {
namespace {

namespace v1 = backend::v1;
using server::WholeAnswer;

constexpr qint64 kNoCap = 1LL << 40;

// Where each slice of the answer lies, to tell shared buffers from copies.
std::vector<const void*> sliceStarts(const grpc::ByteBuffer& buffer)
{
    std::vector<grpc::Slice> slices;
    EXPECT_TRUE(buffer.Dump(&slices).ok());
    std::vector<const void*> out;
    for (const grpc::Slice& slice : slices)
        out.push_back(slice.begin());
    return out;
}

// `size` bytes of a fixed pattern, every byte value among them.
QByteArray pattern(qsizetype size, char seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(seed + i * 7);
    return out;
}

// A stored document holding values nested in lists and maps, as the desktop stores them.
QByteArray nestedDocument()
{
    const ValueMap inner { { "course", QStringLiteral("Law") }, { "year", qint64(2) },
        { "scores", Value::list({ 1.5, qint64(3), Value::map({ { "deep", Value::list({ true, Value() }) } }) }) } };
    return documents::encodeDocument(ValueMap { { "name", QStringLiteral("Zoë") },
        { "choices", Value::list({ Value(inner), Value(inner) }) }, { "at", Timestamp::fromMillis(1700000000000) } });
}

struct Doc {
    QByteArray id;
    // None: not stored (a get only).
    std::optional<QByteArray> data;
};

// One result of a many-reads answer.
struct Result {
    enum class Kind { Get, Query, Error, FailedQuery, Again } kind;
    std::vector<Doc> documents = {};
    QString code = {};
    QString message = {};
    // Again: the place of the earlier result it repeats.
    size_t again = 0;
};

Result get(QByteArray id, std::optional<QByteArray> data)
{
    return { Result::Kind::Get, { { std::move(id), std::move(data) } } };
}
Result query(std::vector<Doc> documents)
{
    return { Result::Kind::Query, std::move(documents) };
}
Result error(const char* code, const char* message)
{
    return { Result::Kind::Error, {}, QString::fromUtf8(code), QString::fromUtf8(message) };
}
// A query whose documents were written before it failed: it answers as its error.
Result failedQuery(std::vector<Doc> written, const char* code, const char* message)
{
    return { Result::Kind::FailedQuery, std::move(written), QString::fromUtf8(code), QString::fromUtf8(message) };
}
Result again(size_t place)
{
    return { Result::Kind::Again, {}, {}, {}, place };
}

std::vector<Doc> manySmall(int count, qsizetype size)
{
    std::vector<Doc> out;
    for (int i = 0; i < count; ++i)
        out.push_back({ "d" + QByteArray::number(i), pattern(size, char(i)) });
    return out;
}

void fill(v1::Snapshot& out, const Doc& doc)
{
    out.set_id(doc.id.toStdString());
    out.set_exists(doc.data.has_value());
    if (doc.data)
        out.set_data(doc.data->toStdString());
}

v1::ReadManyResponse asMessage(const std::vector<Result>& results)
{
    v1::ReadManyResponse out;
    for (const Result& result : results) {
        v1::ReadResult* made = out.add_results();
        switch (result.kind) {
        case Result::Kind::Get:
            fill(*made->mutable_document(), result.documents.front());
            break;
        case Result::Kind::Query:
            made->mutable_documents();
            for (const Doc& doc : result.documents)
                fill(*made->mutable_documents()->add_documents(), doc);
            break;
        case Result::Kind::Error:
        case Result::Kind::FailedQuery:
            made->mutable_error()->set_code(result.code.toStdString());
            made->mutable_error()->set_message(result.message.toStdString());
            break;
        case Result::Kind::Again:
            *made = out.results(int(result.again));
            break;
        }
    }
    return out;
}

grpc::ByteBuffer asBytes(const std::vector<Result>& results)
{
    std::set<size_t> repeated;
    for (const Result& result : results)
        if (result.kind == Result::Kind::Again)
            repeated.insert(result.again);
    WholeAnswer whole(kNoCap);
    std::vector<WholeAnswer::Span> spans(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& result = results[i];
        // Marked where the service marks: before a read asked again, and before a query,
        // which may fail part way.
        const bool marked
            = repeated.contains(i) || result.kind == Result::Kind::Query || result.kind == Result::Kind::FailedQuery;
        const WholeAnswer::Mark start = marked ? whole.mark() : WholeAnswer::Mark {};
        switch (result.kind) {
        case Result::Kind::Get:
            whole.getResult(result.documents.front().id, result.documents.front().data);
            break;
        case Result::Kind::Query:
            whole.beginQueryResult();
            for (const Doc& doc : result.documents)
                whole.document(doc.id, *doc.data);
            whole.endQueryResult();
            break;
        case Result::Kind::Error:
            whole.errorResult(result.code, result.message);
            break;
        case Result::Kind::FailedQuery:
            whole.beginQueryResult();
            for (const Doc& doc : result.documents)
                whole.document(doc.id, *doc.data);
            whole.dropSince(start);
            whole.errorResult(result.code, result.message);
            break;
        case Result::Kind::Again:
            whole.repeat(spans[result.again]);
            break;
        }
        if (repeated.contains(i))
            spans[i] = whole.since(start);
    }
    return whole.take();
}

struct ManyReadsCase {
    const char* name;
    std::vector<Result> results;
};

std::vector<ManyReadsCase> manyReadsCases()
{
    const QByteArray large = pattern(900 * 1024, 3);
    return {
        { "NothingAsked", {} },
        { "MissingAndStoredDocuments",
            { get("absent", std::nullopt), get("a", "x"), get("emptyData", QByteArray()), get("b", pattern(300)) } },
        { "QueriesFindingNothing", { query({}), get("a", "x"), query({}) } },
        { "Errors",
            { error("invalid-argument", "A read names nothing."), error("not-found", ""),
                error("internal", "Zoë's read failed.") } },
        { "LargeDocuments",
            { get("large", large), get("atTheSliceSize", pattern(WholeAnswer::kOwnSliceFrom)),
                get("justBelow", pattern(WholeAnswer::kOwnSliceFrom - 1)),
                query({ { "q1", large }, { "q2", pattern(100) }, { "q3", pattern(70 * 1024) } }) } },
        { "NestedValues",
            { get("n", nestedDocument()), query({ { "n1", nestedDocument() }, { "n2", nestedDocument() } }) } },
        // A query result of thousands of small documents fills several chunks, and its
        // lengths take several bytes.
        { "AQueryOfThousandsOfSmallDocuments", { query(manySmall(3000, 150)), get("after", "y") } },
        { "RepeatedReads",
            { get("large", large), query({ { "q1", pattern(20) }, { "q2", large } }), again(0),
                error("invalid-argument", "A read names nothing."), again(1), get("a", "x"), again(3), again(0),
                again(5) } },
        { "AQueryThatFailedPartWay",
            { get("a", "x"), failedQuery({ { "q1", large }, { "q2", pattern(10) } }, "data-loss", "Unreadable."),
                again(1), get("b", "y") } },
    };
}

class ManyReadsAnswer : public ::testing::TestWithParam<ManyReadsCase> { };

TEST_P(ManyReadsAnswer, IsWhatProtobufSerialises)
{
    const std::vector<Result>& results = GetParam().results;
    const std::string expected = asMessage(results).SerializeAsString();
    const std::string written = bytesOf(asBytes(results));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    v1::ReadManyResponse parsed;
    EXPECT_TRUE(parsed.ParseFromString(written));
    EXPECT_EQ(parsed.results_size(), int(results.size()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ManyReadsAnswer, ::testing::ValuesIn(manyReadsCases()),
    [](const auto& info) { return std::string(info.param.name); });

struct QueryCase {
    const char* name;
    std::vector<Doc> documents;
};

std::vector<QueryCase> queryCases()
{
    std::vector<Doc> sizes;
    // Lengths at the edges of one, two and three bytes of varint.
    for (const qsizetype size : { 0, 1, 127, 128, 16383, 16384, 70 * 1024, 2 * 1024 * 1024 + 5 })
        sizes.push_back({ "s" + QByteArray::number(size), pattern(size) });
    return {
        { "NothingFound", {} },
        { "DocumentsOfEverySize", sizes },
        { "NestedValues", { { "n1", nestedDocument() }, { QByteArray(300, 'i'), nestedDocument() } } },
        { "ThousandsOfSmallDocuments", manySmall(5000, 40) },
    };
}

class QueryAnswer : public ::testing::TestWithParam<QueryCase> { };

TEST_P(QueryAnswer, IsWhatProtobufSerialises)
{
    v1::QueryResponse message;
    WholeAnswer whole(kNoCap);
    for (const Doc& doc : GetParam().documents) {
        fill(*message.add_documents(), doc);
        whole.document(doc.id, *doc.data);
    }
    const std::string written = bytesOf(whole.take());
    ASSERT_EQ(written.size(), message.ByteSizeLong());
    EXPECT_TRUE(written == message.SerializeAsString());
}

INSTANTIATE_TEST_SUITE_P(Shapes, QueryAnswer, ::testing::ValuesIn(queryCases()),
    [](const auto& info) { return std::string(info.param.name); });

// A large document's buffer is sent as it is, and once more where its read is asked
// again; one left where it was read is kept there until it has gone; small ones are
// gathered into a few chunks.
TEST(WholeAnswerSlices, ALargeDocumentIsSentFromItsOwnBufferEachTimeItIsAsked)
{
    const QByteArray large = pattern(900 * 1024);
    // As a result PostgreSQL sent holds a document: bytes the answer does not own.
    auto result = std::make_shared<const QByteArray>(pattern(300 * 1024, 5));
    const QByteArray inResult = QByteArray::fromRawData(result->constData(), result->size());
    {
        WholeAnswer whole(kNoCap);
        const WholeAnswer::Mark start = whole.mark();
        whole.getResult("large", large);
        const WholeAnswer::Span first = whole.since(start);
        for (int i = 0; i < 500; ++i)
            whole.getResult("small" + QByteArray::number(i), pattern(200));
        whole.repeat(first);
        whole.getResult("inResult", inResult, result);
        const grpc::ByteBuffer sent = whole.take();

        const std::vector<const void*> starts = sliceStarts(sent);
        EXPECT_EQ(std::count(starts.begin(), starts.end(), static_cast<const void*>(large.constData())), 2);
        EXPECT_EQ(std::count(starts.begin(), starts.end(), static_cast<const void*>(result->constData())), 1);
        // 100 KB of small results, in chunks rather than a slice per piece.
        EXPECT_LT(starts.size(), 10u);
        EXPECT_GT(result.use_count(), 1);
    }
    EXPECT_EQ(result.use_count(), 1);
    EXPECT_TRUE(large.isDetached());
}

// What the answer comes to on the wire, repeats included, is refused past its cap with
// the sentence a user reads; what is read for it and not yet written counts too.
TEST(WholeAnswerCap, IsHeldOnTheWireBytesWithRepeatsCounted)
{
    const QByteArray document = pattern(400 * 1024);
    const auto refused = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), "resource-exhausted");
            EXPECT_TRUE(error.message().startsWith(u"The answer would be larger than 1 MB"))
                << error.message().toStdString();
            return true;
        }
        return false;
    };
    constexpr qint64 kCap = 1024 * 1024;
    {
        WholeAnswer whole(kCap);
        EXPECT_FALSE(refused([&] {
            whole.document("a", document);
            whole.document("b", document);
        }));
        EXPECT_TRUE(refused([&] { whole.document("c", document); }));
    }
    {
        WholeAnswer whole(kCap);
        const WholeAnswer::Mark start = whole.mark();
        whole.getResult("a", document);
        const WholeAnswer::Span once = whole.since(start);
        EXPECT_FALSE(refused([&] { whole.repeat(once); }));
        EXPECT_TRUE(refused([&] { whole.repeat(once); }));
        EXPECT_EQ(whole.bytes(), 2 * once.bytes);
    }
    {
        WholeAnswer whole(kCap);
        whole.document("a", document);
        EXPECT_FALSE(refused([&] { whole.checkRoom(500 * 1024); }));
        EXPECT_TRUE(refused([&] { whole.checkRoom(700 * 1024); }));
    }
}

} // namespace
} // namespace velmora::test::whole_answer
