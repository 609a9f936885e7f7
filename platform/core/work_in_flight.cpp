/*
 * Keeps a process-wide tally of live WorkInFlight objects: each constructor adds one and each
 * destructor takes one off, using relaxed atomics since the count orders no other data.
 */
#include "platform/core/work_in_flight.h"

#include <atomic>

namespace velmora {
namespace {

std::atomic<int> calls { 0 };

} // namespace

WorkInFlight::WorkInFlight()
{
    calls.fetch_add(1, std::memory_order_relaxed);
}

WorkInFlight::~WorkInFlight()
{
    calls.fetch_sub(1, std::memory_order_relaxed);
}

int WorkInFlight::count()
{
    return calls.load(std::memory_order_relaxed);
}

} // namespace velmora
