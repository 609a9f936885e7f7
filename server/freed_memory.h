#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::server {

// Hands the memory calls have freed back to the system, every `interval`, whenever the
// allocator keeps more of it than a few megabytes.
//
// Limiting the allocator's arenas (see main.cpp) keeps the number of its heaps down,
// but not what each keeps: an arena other than the first grows by heaps of 64 MB, and
// gives back only the free memory at the very end of its last one. After a burst of
// calls held open together (streams, large answers) the freed memory lies between
// blocks still in use, and the process would stay at its peak for as long as it runs.
// Trimming returns every free page of every arena; it takes each arena's lock for a
// moment, so it runs on a thread of its own, and only when there is something to return.
class FreedMemory {
public:
    explicit FreedMemory(std::chrono::milliseconds interval);
    // Stops the thread and waits for it.
    ~FreedMemory();
    FreedMemory(const FreedMemory&) = delete;
    FreedMemory& operator=(const FreedMemory&) = delete;

    // Returns what the allocator keeps freed now, when it is more than a few megabytes.
    static void returnToSystem();

private:
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace velmora::server
