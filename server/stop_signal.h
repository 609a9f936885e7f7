#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace velmora::server {

class DeliveryBell;

// SIGTERM and SIGINT, from the first moment of a server's start-up to its end. Made
// before any other thread, it blocks the two signals in every thread made after it and
// waits for them on a thread of its own. Once one comes, the process is gone when the
// grace has passed whatever it is doing; a start-up still under way sees `requested()`
// and ends where it is, and a server already serving has its push streams ended and its
// calls half the grace to end.
class StopSignal {
public:
    explicit StopSignal(std::chrono::milliseconds grace);
    ~StopSignal() { finish(); }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool requested() const { return requested_.load(); }
    // The server now serves: a stop shuts it down. False when a stop came first; the
    // caller then shuts it down itself.
    bool serving(grpc::Server& server, DeliveryBell& bell);
    // Shuts `server` down as a stop does, on the caller's thread.
    void shutDown(grpc::Server& server) const;
    // Ends the waiting thread when no signal came, or waits for the stop it began when
    // one did: before the server it was given goes.
    void finish();

private:
    void wait();

    const std::chrono::milliseconds grace_;
    sigset_t signals_;
    std::mutex mutex_;
    std::atomic<bool> requested_ { false };
    bool closing_ = false;
    grpc::Server* server_ = nullptr;
    DeliveryBell* bell_ = nullptr;
    std::thread waiting_;
};

} // namespace velmora::server
