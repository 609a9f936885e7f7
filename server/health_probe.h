#pragma once

#include <chrono>
#include <memory>

namespace grpc {
class Channel;
}

namespace velmora::server {

// Asks a server's gRPC health service (grpc.health.v1) whether it serves, waiting no
// longer than `timeout`: true only for the answer "SERVING". A server process that is
// stopped or hung still accepts connections but answers nothing, which a check that
// only connects cannot tell.
bool answersHealthy(const std::shared_ptr<grpc::Channel>& channel, std::chrono::milliseconds timeout);

} // namespace velmora::server
