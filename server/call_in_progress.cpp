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

// The deadline reaches this server as the time left when the desktop sent the call, so
// it falls here later than on the desktop by the request's way over, and the answer to
// a commit takes its own way back: a commit is made no later than a quarter of the
// call's time before the deadline, and never closer to it than the cap allows.
constexpr int kCommitMarginDivisor = 4;
constexpr std::chrono::steady_clock::duration kLargestCommitMargin = std::chrono::seconds(2);

std::chrono::steady_clock::time_point lastMomentBefore(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    return deadline - std::min(left / kCommitMarginDivisor, kLargestCommitMargin);
}

} // namespace

CallInProgress::CallInProgress(const grpc::ServerContext& context)
    : CallInProgress(context, std::chrono::steady_clock::time_point::max())
{
}

CallInProgress::CallInProgress(const grpc::ServerContext& context, std::chrono::steady_clock::time_point notAfter)
    : context_(context)
    , deadline_(std::min(steadyDeadline(context), notAfter))
    , lastMomentToCommit_(std::min(lastMomentBefore(steadyDeadline(context)), notAfter))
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

bool CallInProgress::pastLastMomentToCommit() const
{
    return std::chrono::steady_clock::now() >= lastMomentToCommit_ || context_.IsCancelled();
}

OutsideCall::OutsideCall()
    : outer_(currentCall)
{
    currentCall = nullptr;
}

OutsideCall::~OutsideCall()
{
    currentCall = outer_;
}

} // namespace velmora::server
