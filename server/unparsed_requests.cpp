#include "server/unparsed_requests.h"

#include <google/protobuf/io/coded_stream.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <cstdint>

namespace velmora::server {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;

// As deep as the message parser itself goes.
constexpr int kMaxDepth = 100;

// Counts the fields of one message of `type` up to its end or its limit; false when the
// bytes are not one. Stops as soon as the count passes `atMost`.
bool countFields(CodedInputStream& in, const Descriptor& type, int depth, qint64& counted, qint64 atMost)
{
    for (;;) {
        const std::uint32_t tag = in.ReadTag();
        if (tag == 0)
            return in.ConsumedEntireMessage();
        if (++counted > atMost)
            return true;
        switch (tag & 7) {
        case 0: {
            std::uint64_t skipped = 0;
            if (!in.ReadVarint64(&skipped))
                return false;
            break;
        }
        case 1: {
            std::uint64_t skipped = 0;
            if (!in.ReadLittleEndian64(&skipped))
                return false;
            break;
        }
        case 5: {
            std::uint32_t skipped = 0;
            if (!in.ReadLittleEndian32(&skipped))
                return false;
            break;
        }
        case 2: {
            int length = 0;
            if (!in.ReadVarintSizeAsInt(&length))
                return false;
            // A message the .proto names is parsed into objects of its own: its fields
            // count too. No request of the .proto has a packed field, and every other
            // length-delimited field (bytes, or one the .proto does not know) is kept as
            // one text.
            const FieldDescriptor* field = type.FindFieldByNumber(int(tag >> 3));
            if (!field || field->type() != FieldDescriptor::TYPE_MESSAGE) {
                if (!in.Skip(length))
                    return false;
                break;
            }
            if (depth >= kMaxDepth)
                return false;
            const CodedInputStream::Limit outer = in.PushLimit(length);
            if (!countFields(in, *field->message_type(), depth + 1, counted, atMost))
                return false;
            if (counted > atMost)
                return true;
            // The bytes ending inside the nested message end it too, short.
            if (in.BytesUntilLimit() != 0)
                return false;
            in.PopLimit(outer);
            break;
        }
        default:
            // No request of the .proto holds a group.
            return false;
        }
    }
}

} // namespace

qint64 requestFields(const grpc::ByteBuffer& received, const Descriptor& type, qint64 atMost)
{
    if (received.Length() == 0)
        return 0;
    grpc::ByteBuffer bytes(received);
    grpc::ProtoBufferReader reader(&bytes);
    if (!reader.status().ok())
        return -1;
    CodedInputStream in(&reader);
    qint64 counted = 0;
    if (!countFields(in, type, 0, counted, atMost))
        return -1;
    return counted;
}

bool parseReceived(const grpc::ByteBuffer& received, google::protobuf::Message& request)
{
    request.Clear();
    if (received.Length() == 0)
        return true;
    grpc::ByteBuffer bytes(received);
    grpc::ProtoBufferReader reader(&bytes);
    return reader.status().ok() && request.ParseFromZeroCopyStream(&reader);
}

} // namespace velmora::server
