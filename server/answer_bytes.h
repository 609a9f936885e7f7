#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::server {

// A whole answer of the documents service (a QueryResponse or a ReadManyResponse)
// written as the bytes gRPC sends: the protobuf wire format of the message, byte for
// byte what protobuf's own serialisation of it makes, in slices that gRPC takes as they
// are. Built as a message instead, the answer would be held once as the message and
// once more as the bytes gRPC serialises it into.
//
// Tags, lengths, ids and small documents are copied into chunks; a large document goes
// as a slice of the buffer it was read into (the result PostgreSQL sent it in, or a
// QByteArray's, shared), and a read answered again goes as the same slices again. What
// the answer comes to on the wire, each repeat counted, is capped: the TLS layer holds a
// copy of what it sends, repeats included, and past the cap the call is refused with
// "resource-exhausted".
class WholeAnswer {
public:
    explicit WholeAnswer(qint64 limitBytes);

    // A document of a query's answer: a Snapshot of RunQuery's answer, or of the query
    // result open between beginQueryResult and endQueryResult. `keeps`, when given, is
    // what holds the bytes of `data` (which then need not own them): a large document
    // keeps it until gRPC has sent them.
    void document(const QByteArray& id, const QByteArray& data, std::shared_ptr<const void> keeps = {});

    // The results of a many-reads call, each one ReadResult in the caller's order.
    // A get: the document, or none stored.
    void getResult(const QByteArray& id, const std::optional<QByteArray>& data, std::shared_ptr<const void> keeps = {});
    void errorResult(const QString& code, const QString& message);
    // A query: its documents go between the two.
    void beginQueryResult();
    void endQueryResult();

    // A point of the answer, to return to or to send again from.
    struct Mark {
        size_t slice = 0;
        qint64 bytes = 0;
    };
    // What was written from a mark on, sent again at another place of the answer.
    struct Span {
        size_t first = 0;
        size_t end = 0;
        qint64 bytes = 0;
    };
    Mark mark();
    Span since(const Mark& from);
    void repeat(const Span& span);
    // Drops what was written since the mark (a query that failed part way answers
    // as an error instead).
    void dropSince(const Mark& from);

    // Throws the refusal unless `more` bytes fit beside what the answer holds: what is
    // read for it before it is written counts too.
    void checkRoom(qint64 more) const;
    qint64 bytes() const { return bytes_; }

    // The answer as gRPC sends it; the builder is empty after.
    grpc::ByteBuffer take();
    // Everything written goes: the work starts again.
    void clear();

    // A document from this size on goes as a slice of its own buffer.
    static constexpr qsizetype kOwnSliceFrom = 16 * 1024;

private:
    void add(qint64 bytes);
    void append(const char* data, size_t size);
    void appendTag(quint32 field, quint32 wireType);
    void appendLength(size_t length);
    void appendBytesField(quint32 field, const QByteArray& bytes, const std::shared_ptr<const void>& keeps = {});
    void snapshot(const QByteArray& id, const QByteArray* data, const std::shared_ptr<const void>& keeps);
    void flush();

    const qint64 limit_;
    qint64 bytes_ = 0;
    std::vector<grpc::Slice> slices_;
    // The chunk being filled with small pieces.
    std::string chunk_;
    // The open query result: the slot of its header, and its size so far.
    std::optional<size_t> queryHeader_;
    qint64 queryBytes_ = 0;
};

} // namespace velmora::server
