#include "server/health_probe.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <future>

namespace velmora::server {

bool answersHealthy(const std::shared_ptr<grpc::Channel>& channel, std::chrono::milliseconds timeout)
{
    // The health messages are small enough to spell out: a request naming no service
    // (the whole server) is empty, and the answer SERVING is field 1 holding 1.
    grpc::GenericStub stub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + timeout);
    grpc::Slice nothing;
    const grpc::ByteBuffer request(&nothing, 1);
    grpc::ByteBuffer response;
    std::promise<grpc::Status> done;
    stub.UnaryCall(&context, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request, &response,
        [&done](grpc::Status status) { done.set_value(std::move(status)); });
    if (!done.get_future().get().ok())
        return false;
    std::vector<grpc::Slice> slices;
    if (!response.Dump(&slices).ok())
        return false;
    std::string bytes;
    for (const grpc::Slice& slice : slices)
        bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    return bytes == std::string("\x08\x01", 2);
}

} // namespace velmora::server
