#include "server/call_in_progress.h"

#include <grpcpp/server_context.h>

#include <algorithm>

namespace velmora::server {

namespace {

thread_local const CallInProgress* currentCall = nullptr;

// gRPC gives the deadline on the wall clock, which may be set meanwhile; a call
// without one has its deadline far in the future.
std::chrono::steady_clock::time_point steadyDeadline(const grpc::ServerContext& context)
{
    const auto wallLeft = context.deadline() - std::chrono::system_clock::now();
    constexpr auto kNever = std::chrono::hours(24 * 365);
    const auto left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::min<std::chrono::system_clock::duration>(wallLeft, kNever));
    return std::chrono::steady_clock::now() + left;
}

} // namespace

CallInProgress::CallInProgress(const grpc::ServerContext& context)
    : CallInProgress(context, std::chrono::steady_clock::time_point::max())
{
}

CallInProgress::CallInProgress(const grpc::ServerContext& context, std::chrono::steady_clock::time_point notAfter)
    : context_(context)
    , deadline_(std::min(steadyDeadline(context), notAfter))
    , outer_(currentCall)
{
    currentCall = this;
}

CallInProgress::~CallInProgress()
{
    currentCall = outer_;
}

const CallInProgress* CallInProgress::current()
{
    return currentCall;
}

bool CallInProgress::over() const
{
    return std::chrono::steady_clock::now() >= deadline_ || context_.IsCancelled();
}

} // namespace velmora::server
