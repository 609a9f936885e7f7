#include "server/answer_bytes.h"

#include "platform/core/service_error.h"
#include "protocol/velmora_backend.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <stdexcept>

namespace velmora::server {

namespace {

namespace v1 = backend::v1;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedOutputStream;

// Small pieces are gathered into chunks of about this size: one slice each, instead of
// one per tag or id.
constexpr size_t kChunkBytes = 64 * 1024;

constexpr quint32 kLengthDelimited = WireFormatLite::WIRETYPE_LENGTH_DELIMITED;

size_t varintSize(size_t value)
{
    return CodedOutputStream::VarintSize64(quint64(value));
}

// The bytes a length-delimited field of `length` bytes takes, its tag and length with it
// (every field of the answers has a number below 16: a tag of one byte).
size_t delimitedSize(size_t length)
{
    return 1 + varintSize(length) + length;
}

// A bytes or string field as proto3 writes it: not at all when empty.
size_t optionalFieldSize(size_t length)
{
    return length == 0 ? 0 : delimitedSize(length);
}

size_t snapshotSize(const QByteArray& id, const QByteArray* data)
{
    return optionalFieldSize(size_t(id.size())) + (data ? 2 : 0) + (data ? optionalFieldSize(size_t(data->size())) : 0);
}

// The buffer of `bytes` as a slice, shared with it rather than copied: the slice keeps a
// reference to it until gRPC has sent it.
grpc::Slice sharedSlice(const QByteArray& bytes)
{
    auto* kept = new QByteArray(bytes);
    // A document made here rather than read (one with a field withheld) may sit in a
    // buffer grown larger than it while it was written.
    if (kept->capacity() > kept->size() + kept->size() / 4)
        kept->squeeze();
    // Read through constData: data() would copy a buffer that is shared.
    return grpc::Slice(
        const_cast<char*>(kept->constData()), size_t(kept->size()),
        [](void* held) { delete static_cast<QByteArray*>(held); }, kept);
}

// Bytes that `keeps` holds, as a slice that holds them as long as gRPC needs them.
grpc::Slice keptSlice(const QByteArray& bytes, const std::shared_ptr<const void>& keeps)
{
    auto* kept = new std::shared_ptr<const void>(keeps);
    return grpc::Slice(
        const_cast<char*>(bytes.constData()), size_t(bytes.size()),
        [](void* held) { delete static_cast<std::shared_ptr<const void>*>(held); }, kept);
}

grpc::Slice ownedSlice(std::string&& bytes)
{
    auto* kept = new std::string(std::move(bytes));
    return grpc::Slice(
        kept->data(), kept->size(), [](void* held) { delete static_cast<std::string*>(held); }, kept);
}

} // namespace

WholeAnswer::WholeAnswer(qint64 limitBytes)
    : limit_(limitBytes)
{
}

void WholeAnswer::add(qint64 bytes)
{
    checkRoom(bytes);
    bytes_ += bytes;
    if (queryHeader_)
        queryBytes_ += bytes;
}

void WholeAnswer::checkRoom(qint64 more) const
{
    if (bytes_ + more > limit_)
        throw ServiceError(QStringLiteral("resource-exhausted"),
            QStringLiteral("The answer would be larger than %1 MB, more than the server sends in one piece. Update the "
                           "app, which reads large answers in parts, or ask for fewer documents at once.")
                .arg(limit_ / (1024 * 1024)));
}

void WholeAnswer::append(const char* data, size_t size)
{
    if (!chunk_.empty() && chunk_.size() + size > kChunkBytes)
        flush();
    if (chunk_.capacity() < kChunkBytes)
        chunk_.reserve(kChunkBytes);
    chunk_.append(data, size);
}

void WholeAnswer::appendTag(quint32 field, quint32 wireType)
{
    std::uint8_t tag[5];
    const std::uint8_t* end = CodedOutputStream::WriteVarint32ToArray(
        WireFormatLite::MakeTag(int(field), WireFormatLite::WireType(wireType)), tag);
    append(reinterpret_cast<const char*>(tag), size_t(end - tag));
}

void WholeAnswer::appendLength(size_t length)
{
    std::uint8_t varint[10];
    const std::uint8_t* end = CodedOutputStream::WriteVarint64ToArray(quint64(length), varint);
    append(reinterpret_cast<const char*>(varint), size_t(end - varint));
}

void WholeAnswer::appendBytesField(quint32 field, const QByteArray& bytes, const std::shared_ptr<const void>& keeps)
{
    if (bytes.isEmpty())
        return;
    appendTag(field, kLengthDelimited);
    appendLength(size_t(bytes.size()));
    if (bytes.size() < kOwnSliceFrom) {
        append(bytes.constData(), size_t(bytes.size()));
        return;
    }
    flush();
    slices_.push_back(keeps ? keptSlice(bytes, keeps) : sharedSlice(bytes));
}

// A Snapshot's fields, after its tag and length: `data` null for a document not stored.
void WholeAnswer::snapshot(const QByteArray& id, const QByteArray* data, const std::shared_ptr<const void>& keeps)
{
    appendBytesField(v1::Snapshot::kIdFieldNumber, id);
    if (data) {
        appendTag(v1::Snapshot::kExistsFieldNumber, WireFormatLite::WIRETYPE_VARINT);
        append("\x01", 1);
        appendBytesField(v1::Snapshot::kDataFieldNumber, *data, keeps);
    }
}

void WholeAnswer::document(const QByteArray& id, const QByteArray& data, std::shared_ptr<const void> keeps)
{
    const size_t size = snapshotSize(id, &data);
    // Counted, and refused past the cap, before anything of it is written.
    add(qint64(delimitedSize(size)));
    appendTag(v1::QueryResponse::kDocumentsFieldNumber, kLengthDelimited);
    appendLength(size);
    snapshot(id, &data, keeps);
}

void WholeAnswer::getResult(
    const QByteArray& id, const std::optional<QByteArray>& data, std::shared_ptr<const void> keeps)
{
    const QByteArray* stored = data ? &*data : nullptr;
    const size_t size = snapshotSize(id, stored);
    add(qint64(delimitedSize(delimitedSize(size))));
    appendTag(v1::ReadManyResponse::kResultsFieldNumber, kLengthDelimited);
    appendLength(delimitedSize(size));
    appendTag(v1::ReadResult::kDocumentFieldNumber, kLengthDelimited);
    appendLength(size);
    snapshot(id, stored, keeps);
}

void WholeAnswer::errorResult(const QString& code, const QString& message)
{
    const QByteArray codeBytes = code.toUtf8();
    const QByteArray messageBytes = message.toUtf8();
    const size_t size = optionalFieldSize(size_t(codeBytes.size())) + optionalFieldSize(size_t(messageBytes.size()));
    add(qint64(delimitedSize(delimitedSize(size))));
    appendTag(v1::ReadManyResponse::kResultsFieldNumber, kLengthDelimited);
    appendLength(delimitedSize(size));
    appendTag(v1::ReadResult::kErrorFieldNumber, kLengthDelimited);
    appendLength(size);
    appendBytesField(v1::Error::kCodeFieldNumber, codeBytes);
    appendBytesField(v1::Error::kMessageFieldNumber, messageBytes);
}

void WholeAnswer::beginQueryResult()
{
    if (queryHeader_)
        throw std::logic_error("a query result is already open");
    // The header's lengths are known once the documents are: its slot waits for them.
    flush();
    queryHeader_ = slices_.size();
    slices_.emplace_back();
    queryBytes_ = 0;
}

void WholeAnswer::endQueryResult()
{
    if (!queryHeader_)
        throw std::logic_error("no query result is open");
    const size_t slot = *queryHeader_;
    const size_t size = size_t(queryBytes_);
    queryHeader_.reset();
    queryBytes_ = 0;

    std::uint8_t header[22];
    std::uint8_t* end = header;
    end = CodedOutputStream::WriteVarint32ToArray(
        WireFormatLite::MakeTag(v1::ReadManyResponse::kResultsFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED),
        end);
    end = CodedOutputStream::WriteVarint64ToArray(quint64(delimitedSize(size)), end);
    end = CodedOutputStream::WriteVarint32ToArray(
        WireFormatLite::MakeTag(v1::ReadResult::kDocumentsFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), end);
    end = CodedOutputStream::WriteVarint64ToArray(quint64(size), end);
    add(qint64(end - header));
    slices_[slot] = grpc::Slice(header, size_t(end - header));
}

WholeAnswer::Mark WholeAnswer::mark()
{
    flush();
    return { slices_.size(), bytes_ };
}

WholeAnswer::Span WholeAnswer::since(const Mark& from)
{
    flush();
    return { from.slice, slices_.size(), bytes_ - from.bytes };
}

void WholeAnswer::repeat(const Span& span)
{
    add(span.bytes);
    flush();
    slices_.reserve(slices_.size() + (span.end - span.first));
    for (size_t i = span.first; i < span.end; ++i)
        slices_.push_back(slices_[i]);
}

void WholeAnswer::dropSince(const Mark& from)
{
    chunk_.clear();
    slices_.erase(slices_.begin() + qsizetype(from.slice), slices_.end());
    if (queryHeader_ && *queryHeader_ >= from.slice) {
        queryHeader_.reset();
        queryBytes_ = 0;
    } else if (queryHeader_) {
        queryBytes_ -= bytes_ - from.bytes;
    }
    bytes_ = from.bytes;
}

void WholeAnswer::flush()
{
    if (chunk_.empty())
        return;
    // A chunk mostly filled goes as it is; a short one (before a large document or a
    // repeat) is copied into a slice of its size, and its buffer is filled again.
    if (chunk_.size() >= kChunkBytes / 2) {
        slices_.push_back(ownedSlice(std::move(chunk_)));
        chunk_ = std::string();
        return;
    }
    slices_.emplace_back(chunk_.data(), chunk_.size());
    chunk_.clear();
}

grpc::ByteBuffer WholeAnswer::take()
{
    if (queryHeader_)
        throw std::logic_error("a query result is still open");
    flush();
    grpc::ByteBuffer out(slices_.data(), slices_.size());
    clear();
    return out;
}

void WholeAnswer::clear()
{
    slices_.clear();
    chunk_.clear();
    bytes_ = 0;
    queryHeader_.reset();
    queryBytes_ = 0;
}

} // namespace velmora::server
