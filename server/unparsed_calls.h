#pragma once

#include "platform/core/service_error.h"
#include "server/unparsed_requests.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/sync_stream.h>

#include <list>
#include <stdexcept>
#include <string>

namespace velmora::server {

// What a call reads of one request message: its bytes, and its fields at every depth
// (each value of a repeated field, and each field of a nested message, counting as one).
struct RequestLimit {
    qint64 bytes;
    qint64 fields;
};

// Parses a request as received once its bytes and its fields are within the call's
// limit, and throws ServiceError "invalid-argument" otherwise or when the bytes are not
// a message. The fields are counted on the bytes first: a parser makes an object of
// every field, those the .proto does not know included, at tens of times its size, so
// a request of millions of tiny ones costs the server far more than it cost the sender.
inline void parseWithin(const grpc::ByteBuffer& received, const RequestLimit& limit, google::protobuf::Message& request)
{
    const auto refuse = [](const QString& message) {
        throw ServiceError(QStringLiteral("invalid-argument"), message);
    };
    if (qint64(received.Length()) > limit.bytes)
        refuse(QStringLiteral("The request is larger than %1 bytes.").arg(limit.bytes));
    const qint64 fields = requestFields(received, *request.GetDescriptor(), limit.fields);
    if (fields > limit.fields)
        refuse(QStringLiteral("The request holds more than %1 fields.").arg(limit.fields));
    if (fields < 0 || !parseReceived(received, request))
        refuse(QStringLiteral("The request could not be read."));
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
