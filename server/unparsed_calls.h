#pragma once

#include <google/protobuf/descriptor.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/impl/service_type.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/method_handler.h>
#include <grpcpp/support/sync_stream.h>

#include <list>
#include <stdexcept>
#include <string>

namespace velmora::server {

// The service `Grpc` (the class protoc makes for one service of the .proto) served from
// each unary request's bytes as they came in, rather than parsed first as protoc's own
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
        const google::protobuf::ServiceDescriptor* service
            = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(Grpc::service_full_name());
        const google::protobuf::MethodDescriptor* found = service ? service->FindMethodByName(method) : nullptr;
        if (!found || found->client_streaming() || found->server_streaming())
            throw std::logic_error(std::string("no unary call ") + method + " in " + Grpc::service_full_name());
        // The server keeps the name's address while it runs.
        names_.push_back("/" + std::string(Grpc::service_full_name()) + "/" + method);
        AddMethod(new grpc::internal::RpcServiceMethod(names_.back().c_str(), grpc::internal::RpcMethod::NORMAL_RPC,
            new grpc::internal::RpcMethodHandler<Self, grpc::ByteBuffer, Response>(
                [handler](Self* self, grpc::ServerContext* context, const grpc::ByteBuffer* request,
                    Response* response) { return (self->*handler)(context, request, response); },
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
    std::list<std::string> names_;
};

} // namespace velmora::server
