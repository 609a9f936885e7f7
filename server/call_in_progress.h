#pragma once

#include <chrono>

namespace grpc {
class ServerContext;
}

namespace velmora::server {

// The call the current thread works for, while it does. Database work done for it
// waits for a connection no longer than the call's deadline, and sends nothing more
// (so commits nothing) once the deadline has passed or the caller has gone: a desktop
// told "deadline-exceeded" finds its change either stored before the deadline or not
// at all, and a call nobody waits for no longer holds a connection.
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

private:
    const grpc::ServerContext& context_;
    std::chrono::steady_clock::time_point deadline_;
    const CallInProgress* outer_;
};

} // namespace velmora::server
