#pragma once

#include <chrono>

namespace grpc {
class ServerContext;
}

namespace velmora::server {

// The call the current thread works for, while it does. Database work done for it
// waits for a connection no longer than the call's deadline, and sends nothing more
// once the deadline has passed or the caller has gone, so a call nobody waits for no
// longer holds a connection. What it changes commits only up to its last moment to
// commit, which falls safely before the desktop's deadline: a desktop told
// "deadline-exceeded" finds its change never stored.
class CallInProgress {
public:
    explicit CallInProgress(const grpc::ServerContext& context);
    // One step of a call that runs for as long as its caller keeps it (a push stream):
    // the step is over at `notAfter` too.
    CallInProgress(const grpc::ServerContext& context, std::chrono::steady_clock::time_point notAfter);
    ~CallInProgress();
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

    // The call of this thread; none outside a call (the delivery thread, the start).
    static const CallInProgress* current();

    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    bool over() const;
    // The last moment at which a change made for the call may still commit.
    std::chrono::steady_clock::time_point lastMomentToCommit() const { return lastMomentToCommit_; }
    bool pastLastMomentToCommit() const;

private:
    const grpc::ServerContext& context_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point lastMomentToCommit_;
    const CallInProgress* outer_;
};

// Work a call leaves behind that must be done whether or not its caller still waits
// (letting go of what the call reserved) runs in one of these: it waits for a
// connection as work outside a call does, and is not cut off at the call's deadline.
class OutsideCall {
public:
    OutsideCall();
    ~OutsideCall();
    OutsideCall(const OutsideCall&) = delete;
    OutsideCall& operator=(const OutsideCall&) = delete;

private:
    const CallInProgress* outer_;
};

} // namespace velmora::server
