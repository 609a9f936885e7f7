#pragma once

#include "platform/core/service_error.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/sync_stream.h>

#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>

namespace velmora::server {

// What a call reads of one request message: its bytes, and its fields (each value of a
// repeated field counting as one).
struct RequestLimit {
    qint64 bytes;
    int fields;
};

namespace unparsed {

[[noreturn]] inline void refuse(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

// Reads one varint at `at`; false when the bytes end inside it or it runs past ten bytes.
inline bool skipVarint(const std::uint8_t*& at, const std::uint8_t* end, std::uint64_t* value = nullptr)
{
    std::uint64_t read = 0;
    for (int shift = 0; at < end && shift < 64; shift += 7) {
        const std::uint8_t byte = *at++;
        read |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            if (value)
                *value = read;
            return true;
        }
    }
    return false;
}

// The fields at the message's top level, counted up to one past `atMost`; -1 when the
// bytes are not a message. No request of the .proto holds a group, so none is taken.
inline int topLevelFields(const std::uint8_t* at, const std::uint8_t* end, int atMost)
{
    int fields = 0;
    while (at < end && fields <= atMost) {
        std::uint64_t tag = 0;
        if (!skipVarint(at, end, &tag))
            return -1;
        ++fields;
        std::uint64_t length = 0;
        switch (tag & 7) {
        case 0:
            if (!skipVarint(at, end))
                return -1;
            continue;
        case 1:
            length = 8;
            break;
        case 2:
            if (!skipVarint(at, end, &length))
                return -1;
            break;
        case 5:
            length = 4;
            break;
        default:
            return -1;
        }
        if (length > std::uint64_t(end - at))
            return -1;
        at += length;
    }
    return fields;
}

} // namespace unparsed

// Parses a request as received once its bytes and its fields are within the call's
// limit, and throws ServiceError "invalid-argument" otherwise or when the bytes are not
// a message. The fields are counted on the bytes first: a parser keeps every field the
// .proto does not know, at several times its size, so a request padded with millions
// of them costs the server far more than it cost the sender.
inline void parseWithin(const grpc::ByteBuffer& received, const RequestLimit& limit, google::protobuf::Message& request)
{
    if (qint64(received.Length()) > limit.bytes)
        unparsed::refuse(QStringLiteral("The request is larger than %1 bytes.").arg(limit.bytes));
    grpc::Slice whole;
    if (!received.DumpToSingleSlice(&whole).ok())
        unparsed::refuse(QStringLiteral("The request could not be read."));
    const int fields = unparsed::topLevelFields(whole.begin(), whole.end(), limit.fields);
    if (fields > limit.fields)
        unparsed::refuse(QStringLiteral("The request holds more than %1 fields.").arg(limit.fields));
    if (fields < 0 || !request.ParseFromArray(whole.begin(), int(whole.size())))
        unparsed::refuse(QStringLiteral("The request could not be read."));
}

// The service `Grpc` (the class protoc makes for one service of the .proto) served from
// each request message's bytes as they came in, rather than parsed first as protoc's own
// service class does: parsing millions of tiny values costs the server far more than
// sending them cost the caller, so the service decides from the call's session and the
// request's size whether a request is worth parsing. What travels on the wire is the
// same; a call of the .proto that the service does not answer is UNIMPLEMENTED.
template <typename Grpc> class ServiceWithUnparsedCalls : public grpc::Service {
protected:
    // The call `method` of the service is answered by `handler`, a member of `Self`
    // (the service), with the request as received.
    template <typename Self, typename Response>
    void answerUnparsed(
        const char* method, grpc::Status (Self::*handler)(grpc::ServerContext*, const grpc::ByteBuffer*, Response*))
    {
        AddMethod(
            new grpc::internal::RpcServiceMethod(nameOf(method, false, false), grpc::internal::RpcMethod::NORMAL_RPC,
                new grpc::internal::RpcMethodHandler<Self, grpc::ByteBuffer, Response>(
                    [handler](Self* self, grpc::ServerContext* context, const grpc::ByteBuffer* request,
                        Response* response) { return (self->*handler)(context, request, response); },
                    static_cast<Self*>(this))));
    }

    // The same for a call whose answer is a stream of messages.
    template <typename Self, typename Response>
    void answerUnparsed(const char* method,
        grpc::Status (Self::*handler)(grpc::ServerContext*, const grpc::ByteBuffer*, grpc::ServerWriter<Response>*))
    {
        AddMethod(new grpc::internal::RpcServiceMethod(nameOf(method, false, true),
            grpc::internal::RpcMethod::SERVER_STREAMING,
            new grpc::internal::ServerStreamingHandler<Self, grpc::ByteBuffer, Response>(
                [handler](Self* self, grpc::ServerContext* context, const grpc::ByteBuffer* request,
                    grpc::ServerWriter<Response>* writer) { return (self->*handler)(context, request, writer); },
                static_cast<Self*>(this))));
    }

    // The same for a call whose request is a stream of messages, each read as received.
    template <typename Self, typename Response>
    void answerUnparsed(const char* method,
        grpc::Status (Self::*handler)(grpc::ServerContext*, grpc::ServerReader<grpc::ByteBuffer>*, Response*))
    {
        AddMethod(new grpc::internal::RpcServiceMethod(nameOf(method, true, false),
            grpc::internal::RpcMethod::CLIENT_STREAMING,
            new grpc::internal::ClientStreamingHandler<Self, grpc::ByteBuffer, Response>(
                [handler](Self* self, grpc::ServerContext* context, grpc::ServerReader<grpc::ByteBuffer>* reader,
                    Response* response) { return (self->*handler)(context, reader, response); },
                static_cast<Self*>(this))));
    }

    // The same for a call whose answer is a stream: `handler` writes its parts.
    template <typename Self, typename Response>
    void answerUnparsedInParts(const char* method,
        grpc::Status (Self::*handler)(grpc::ServerContext*, const grpc::ByteBuffer*, grpc::ServerWriter<Response>*))
    {
        const google::protobuf::ServiceDescriptor* service
            = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(Grpc::service_full_name());
        const google::protobuf::MethodDescriptor* found = service ? service->FindMethodByName(method) : nullptr;
        if (!found || found->client_streaming() || !found->server_streaming())
            throw std::logic_error(std::string("no streamed call ") + method + " in " + Grpc::service_full_name());
        names_.push_back("/" + std::string(Grpc::service_full_name()) + "/" + method);
        AddMethod(
            new grpc::internal::RpcServiceMethod(names_.back().c_str(), grpc::internal::RpcMethod::SERVER_STREAMING,
                new grpc::internal::ServerStreamingHandler<Self, grpc::ByteBuffer, Response>(
                    [handler](Self* self, grpc::ServerContext* context, const grpc::ByteBuffer* request,
                        grpc::ServerWriter<Response>* writer) { return (self->*handler)(context, request, writer); },
                    static_cast<Self*>(this))));
    }

private:
    // The full name of a call of the service that streams as said, kept while the server runs.
    const char* nameOf(const char* method, bool clientStreaming, bool serverStreaming)
    {
        const google::protobuf::ServiceDescriptor* service
            = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(Grpc::service_full_name());
        const google::protobuf::MethodDescriptor* found = service ? service->FindMethodByName(method) : nullptr;
        if (!found || found->client_streaming() != clientStreaming || found->server_streaming() != serverStreaming)
            throw std::logic_error(std::string("no call ") + method + " of that kind in " + Grpc::service_full_name());
        names_.push_back("/" + std::string(Grpc::service_full_name()) + "/" + method);
        return names_.back().c_str();
    }

    std::list<std::string> names_;
};

} // namespace velmora::server
