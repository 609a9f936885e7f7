#pragma once

// Wall time beside the CPU time of the calling (UI) thread. On a loaded machine the wall
// time of a step also holds the time other processes had the core; the thread's CPU time
// is what the step itself cost.

#include <ctime>

namespace velmora::bench {

struct Span {
    double wallMs = 1e9;
    double cpuMs = 1e9;
};

class UiThreadTimer {
public:
    UiThreadTimer() : wall_(now(CLOCK_MONOTONIC)), cpu_(now(CLOCK_THREAD_CPUTIME_ID)) {}

    Span elapsed() const
    {
        return { (now(CLOCK_MONOTONIC) - wall_) / 1e6, (now(CLOCK_THREAD_CPUTIME_ID) - cpu_) / 1e6 };
    }

private:
    static double now(clockid_t clock)
    {
        timespec t {};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }

    double wall_;
    double cpu_;
};

// The shorter of two spans by each clock on its own: the best round's wall time and the
// best round's CPU time.
inline Span best(Span a, Span b)
{
    return { a.wallMs < b.wallMs ? a.wallMs : b.wallMs, a.cpuMs < b.cpuMs ? a.cpuMs : b.cpuMs };
}

inline Span longest(Span a, Span b)
{
    return { a.wallMs > b.wallMs ? a.wallMs : b.wallMs, a.cpuMs > b.cpuMs ? a.cpuMs : b.cpuMs };
}

} // namespace velmora::bench
