#pragma once

#include "tests/support/local_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::test {

// The most threads a server process ran while this watched it, looked at every
// millisecond: a thread a call held for longer than that is counted.
class ThreadPeak {
public:
    ThreadPeak(const LocalBackend& backend, int server)
        : peak_(backend.serverThreads(server))
        , watcher_([this, &backend, server] {
            while (!stopped_) {
                const int now = backend.serverThreads(server);
                int seen = peak_;
                while (now > seen && !peak_.compare_exchange_weak(seen, now)) { }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~ThreadPeak() { stop(); }
    ThreadPeak(const ThreadPeak&) = delete;
    ThreadPeak& operator=(const ThreadPeak&) = delete;

    // The peak so far, and from now on.
    int stop()
    {
        if (!stopped_.exchange(true))
            watcher_.join();
        return peak_;
    }

private:
    std::atomic<int> peak_;
    std::atomic<bool> stopped_ { false };
    std::thread watcher_;
};

} // namespace velmora::test
