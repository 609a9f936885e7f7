#pragma once

#include "tests/support/await.h"

#include <QDeadlineTimer>

namespace velmora::test {

// Lets events run until the condition holds (for work a store operation started
// without waiting for it); false when it still does not hold after timeoutMs.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        processEventsFor(10);
    }
    return true;
}

} // namespace velmora::test
