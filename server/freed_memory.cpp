#include "server/freed_memory.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own (its header is not always installed).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace velmora::server {

namespace {

// Below this much freed memory a trim is not worth the arenas' locks.
constexpr size_t kWorthReturning = 8 * 1024 * 1024;

} // namespace

FreedMemory::FreedMemory(std::chrono::milliseconds interval)
    : interval_(interval)
{
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopping_.wait_for(lock, interval_, [this] { return stopped_; })) {
            lock.unlock();
            returnToSystem();
            lock.lock();
        }
    });
}

FreedMemory::~FreedMemory()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    thread_.join();
}

void FreedMemory::returnToSystem()
{
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build allocates with an allocator of its own, which keeps what it frees
    // unless told otherwise.
    __sanitizer_purge_allocator();
#else
    if (mallinfo2().fordblks >= kWorthReturning)
        malloc_trim(0);
#endif
}

} // namespace velmora::server
