// Feeds arbitrary bytes to velmora-server's request checks and decoding, as a desktop
// (or anyone reaching the port) could send them. Every request of every service is
// first counted on its bytes against its call's limit and parsed only within it: a
// request the count lets through must hold no more fields than the limit once parsed,
// and one it refuses must be one the parser refuses too (or one of a shape no request
// has). Bytes that parse as a commit or a query request must decode or end in an
// "invalid-argument" ServiceError; anything else escaping, or a crash, is a finding.
#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "server/request_decoding.h"
#include "server/unparsed_calls.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <grpcpp/impl/grpc_library.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using velmora::ServiceError;

namespace {

namespace protobuf = google::protobuf;

// gRPC's byte buffers need the library set up, as a server sets it up.
grpc::internal::GrpcLibraryInitializer grpcLibrary;

template <typename Decode> void expectDecodedOrInvalid(Decode decode)
{
    try {
        decode();
    } catch (const ServiceError& error) {
        if (error.code() != QStringLiteral("invalid-argument"))
            __builtin_trap();
    }
}

// The request of every call of every service of the .proto.
std::vector<const protobuf::Descriptor*> requestTypes()
{
    std::vector<const protobuf::Descriptor*> out;
    const protobuf::FileDescriptor* file = velmora::backend::v1::CommitRequest::descriptor()->file();
    for (int s = 0; s < file->service_count(); ++s)
        for (int m = 0; m < file->service(s)->method_count(); ++m)
            out.push_back(file->service(s)->method(m)->input_type());
    return out;
}

// The fields a parsed message holds, as the count on its bytes sees them; a field the
// bytes repeat is kept once, so this is never more than that count.
qint64 fieldsOf(const protobuf::Message& message)
{
    const protobuf::Reflection& reflection = *message.GetReflection();
    qint64 fields = reflection.GetUnknownFields(message).field_count();
    std::vector<const protobuf::FieldDescriptor*> set;
    reflection.ListFields(message, &set);
    for (const protobuf::FieldDescriptor* field : set) {
        const bool nested = field->type() == protobuf::FieldDescriptor::TYPE_MESSAGE;
        if (!field->is_repeated()) {
            fields += 1 + (nested ? fieldsOf(reflection.GetMessage(message, field)) : 0);
            continue;
        }
        const int size = reflection.FieldSize(message, field);
        fields += size;
        for (int i = 0; nested && i < size; ++i)
            fields += fieldsOf(reflection.GetRepeatedMessage(message, field, i));
    }
    return fields;
}

// Whether the message, or one nested in it, kept a group the .proto does not know: no
// request has one, and the count refuses them.
bool holdsGroup(const protobuf::Message& message)
{
    const protobuf::UnknownFieldSet& unknown = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i)
        if (unknown.field(i).type() == protobuf::UnknownField::TYPE_GROUP)
            return true;
    std::vector<const protobuf::FieldDescriptor*> set;
    message.GetReflection()->ListFields(message, &set);
    for (const protobuf::FieldDescriptor* field : set) {
        if (field->type() != protobuf::FieldDescriptor::TYPE_MESSAGE)
            continue;
        const protobuf::Reflection& reflection = *message.GetReflection();
        if (!field->is_repeated() ? holdsGroup(reflection.GetMessage(message, field)) : false)
            return true;
        for (int i = 0; field->is_repeated() && i < reflection.FieldSize(message, field); ++i)
            if (holdsGroup(reflection.GetRepeatedMessage(message, field, i)))
                return true;
    }
    return false;
}

// The bytes in up to three slices, as a request arrives in several.
grpc::ByteBuffer received(const uint8_t* data, size_t size, size_t cut)
{
    const size_t first = std::min(cut, size);
    const size_t second = std::min(first + cut, size);
    std::vector<grpc::Slice> slices;
    slices.emplace_back(data, first);
    slices.emplace_back(data + first, second - first);
    slices.emplace_back(data + second, size - second);
    return grpc::ByteBuffer(slices.data(), slices.size());
}

// Whether the server's check lets the request through; refusals are invalid-argument.
bool accepted(const grpc::ByteBuffer& bytes, const velmora::server::RequestLimit& limit, protobuf::Message& request)
{
    try {
        velmora::server::parseWithin(bytes, limit, request);
        return true;
    } catch (const ServiceError& error) {
        if (error.code() != QStringLiteral("invalid-argument"))
            __builtin_trap();
        return false;
    }
}

// The first byte chooses the call, the second its limit of fields, the third where the
// request's slices are cut; the rest is the request.
void expectCountedAsParsed(const uint8_t* data, size_t size)
{
    static const std::vector<const protobuf::Descriptor*> types = requestTypes();
    if (size < 3)
        return;
    const protobuf::Message* prototype
        = protobuf::MessageFactory::generated_factory()->GetPrototype(types[data[0] % types.size()]);
    const velmora::server::RequestLimit few { std::numeric_limits<qint64>::max(), qint64(data[1]) };
    const velmora::server::RequestLimit any { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() };
    const grpc::ByteBuffer bytes = received(data + 3, size - 3, data[2]);

    const std::unique_ptr<protobuf::Message> within(prototype->New());
    if (accepted(bytes, few, *within) && fieldsOf(*within) > few.fields)
        __builtin_trap();
    const std::unique_ptr<protobuf::Message> counted(prototype->New());
    const bool countedAndParsed = accepted(bytes, any, *counted);
    const std::unique_ptr<protobuf::Message> parsed(prototype->New());
    const bool parses = parsed->ParseFromArray(data + 3, int(size - 3));
    if (countedAndParsed ? !parses || counted->SerializeAsString() != parsed->SerializeAsString()
                         : parses && !holdsGroup(*parsed))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    expectCountedAsParsed(data, size);
    velmora::backend::v1::CommitRequest commit;
    if (commit.ParseFromArray(data, int(size))) {
        // Decoded, then checked as the server checks a batch before it writes.
        expectDecodedOrInvalid([&] {
            for (const velmora::WriteOperation& write : velmora::server::decodeWrites(commit)) {
                velmora::documents::checkDocumentSegments(write.document.segments());
                velmora::documents::checkWriteData(write.data, write.kind == velmora::WriteOperation::Kind::Merge);
                velmora::documents::checkWriteData(write.precondition.read, false);
            }
        });
    }
    velmora::backend::v1::QueryRequest query;
    if (query.ParseFromArray(data, int(size))) {
        // Decoded, then checked as the server checks a query before it reads.
        expectDecodedOrInvalid([&] {
            const velmora::documents::QueryParts parts = velmora::server::decodeQuery(query);
            velmora::documents::checkQuery(parts);
            velmora::documents::startPosition(parts);
        });
    }
    return 0;
}
