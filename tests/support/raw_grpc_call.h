#pragma once

// A call of the server as a raw gRPC client makes it, a modified desktop included: the
// request messages' bytes as they are, whatever the .proto says of them, to any call of
// any of its services.

#include <google/protobuf/descriptor.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <string>
#include <vector>

namespace velmora::test {

// A message's bytes as gRPC sends them.
inline grpc::ByteBuffer rawMessage(const std::string& bytes)
{
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

// Sends the messages, closes the sending side, reads every answer and returns the
// call's status. `method` is the call's full name ("/velmora.backend.v1.Files/Upload").
// A call whose request and answer are single messages goes as one, the cheaper way.
inline grpc::Status rawGrpcCall(grpc::GenericStub& stub, grpc::ClientContext& context, const std::string& method,
    const std::vector<grpc::ByteBuffer>& messages)
{
    std::string dotted = method.substr(1);
    dotted.replace(dotted.rfind('/'), 1, ".");
    const google::protobuf::MethodDescriptor* described
        = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(dotted);
    const bool unary = described && !described->client_streaming() && !described->server_streaming();
    grpc::CompletionQueue queue;
    void* tag = nullptr;
    bool ok = false;
    grpc::Status status;
    if (unary && messages.size() == 1) {
        const auto call = stub.PrepareUnaryCall(&context, method, messages.front(), &queue);
        call->StartCall();
        grpc::ByteBuffer answer;
        call->Finish(&answer, &status, nullptr);
        queue.Next(&tag, &ok);
    } else {
        // One operation at a time: each is done when the queue hands it back.
        const auto done = [&] { return queue.Next(&tag, &ok) && ok; };
        const auto call = stub.PrepareCall(&context, method, &queue);
        call->StartCall(nullptr);
        if (done()) {
            for (const grpc::ByteBuffer& message : messages) {
                call->Write(message, nullptr);
                if (!done())
                    break;
            }
            call->WritesDone(nullptr);
            if (done()) {
                grpc::ByteBuffer answer;
                do
                    call->Read(&answer, nullptr);
                while (done());
            }
        }
        call->Finish(&status, nullptr);
        queue.Next(&tag, &ok);
    }
    queue.Shutdown();
    while (queue.Next(&tag, &ok)) { }
    return status;
}

} // namespace velmora::test
