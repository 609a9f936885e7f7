/*
 * Provides the process-wide clock: a static system clock, used unless the installed pointer is
 * set. ScopedClock saves that pointer and restores it on destruction.
 */
#include "platform/core/clock.h"

namespace velmora {

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

namespace {
const Clock* installed = nullptr;
}

const Clock& Clock::current()
{
    return installed ? *installed : system();
}

// Passing null makes current() return the system clock again.
void Clock::setCurrent(const Clock* clock)
{
    installed = clock;
}

ScopedClock::ScopedClock(const Clock& clock) : previous_(installed)
{
    installed = &clock;
}

ScopedClock::~ScopedClock()
{
    installed = previous_;
}

} // namespace velmora
