#include "server/call_in_progress.h"

#include "platform/core/service_error.h"
#include "server/caller.h"

#include <grpcpp/server_context.h>

#include <algorithm>
#include <functional>

namespace velmora::server {

namespace {

thread_local const CallInProgress* currentCall = nullptr;

// gRPC gives the deadline on the wall clock, which may be set meanwhile; a call
// without one has its deadline far in the future here, and the server's own budget
// for the call decides it.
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

// Until its caller is known, a call counts against its address: one that carries no
// session as a signed-out caller, and one that carries a session apart from those, so
// that a visitor's calls never keep the sessions of the same address from being looked
// up.
std::string addressOf(const grpc::ServerContext& context, bool withSession)
{
    const std::string peer = context.peer();
    return "address " + peer.substr(0, peer.rfind(':')) + (withSession ? " with a session" : "");
}

// The session a call carries; empty for none.
std::string_view sessionOf(const grpc::ServerContext& context)
{
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(grpc::string_ref(kSessionTokenKey.data(), kSessionTokenKey.size()));
    return found == metadata.end() ? std::string_view() : std::string_view(found->second.data(), found->second.size());
}

bool carriesSession(const grpc::ServerContext& context)
{
    return !sessionOf(context).empty();
}

// Who waits in turn among the calls of the call's client: until the caller is known,
// the calls of one address carrying a session each wait as their session, so that the
// students behind one office's address take turns while their sessions are looked up.
std::string callerOf(const grpc::ServerContext& context, const std::string& client)
{
    const std::string_view session = sessionOf(context);
    if (session.empty())
        return client;
    return client + " " + std::to_string(std::hash<std::string_view> {}(session));
}

} // namespace

std::string accountClient(std::string_view email)
{
    return "account " + std::string(email);
}

// Past its deadline, a call is ended by the server: its caller is not waiting with that
// deadline, so its change may commit up to it.
CallInProgress::CallInProgress(const grpc::ServerContext& context, CallBudget budget)
    : context_(context)
    , deadline_(std::min(steadyDeadline(context), std::chrono::steady_clock::now() + budget.time))
    , lastMomentToCommit_(std::min(lastMomentBefore(steadyDeadline(context)), deadline_))
    , rowBudget_(budget.rows)
    , client_(addressOf(context, carriesSession(context)))
    , caller_(callerOf(context, client_))
    , signedOut_(!carriesSession(context))
    , outer_(currentCall)
{
    currentCall = this;
}

CallInProgress::CallInProgress(const grpc::ServerContext& context, std::chrono::steady_clock::time_point notAfter)
    : context_(context)
    , deadline_(std::min(steadyDeadline(context), notAfter))
    , lastMomentToCommit_(std::min(lastMomentBefore(steadyDeadline(context)), notAfter))
    , client_(addressOf(context, carriesSession(context)))
    , caller_(callerOf(context, client_))
    , signedOut_(!carriesSession(context))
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

void CallInProgress::examined(qint64 rows)
{
    const CallInProgress* call = currentCall;
    if (!call)
        return;
    call->rowsExamined_ += rows;
    if (call->rowsExamined_ > call->rowBudget_)
        throw ServiceError(QStringLiteral("resource-exhausted"),
            QStringLiteral("This request asks the server to look through more records than one request may. "
                           "Ask for fewer at once, or narrow the search."));
    if (call->over())
        throw ServiceError(QStringLiteral("deadline-exceeded"),
            QStringLiteral("The call ended before the server finished it; nothing was changed."));
}

void CallInProgress::countAgainstAccount(std::string_view email)
{
    if (const CallInProgress* call = currentCall) {
        call->client_ = accountClient(email);
        call->caller_ = call->client_;
        call->signedOut_ = false;
    }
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
