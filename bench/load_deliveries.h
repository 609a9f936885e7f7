#pragma once

// How long the push notifications and e-mails the desktops queued waited before the
// servers delivered them: from the commit that queued each to the one that marked it.

#include <QString>

namespace velmora::load {

struct Deliveries {
    int queued = 0;
    int delivered = 0;
    int failed = 0;
    // Still queued when the wait after the run ended.
    int waiting = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    // Delivered later than the aim of 10 s, or not at all.
    int late = 0;
};

// Waits up to `graceMs` for the desktops' requests (those not made by `hostile`) to
// leave their queues, then times them.
Deliveries timeDeliveries(const QString& conninfo, const QString& hostile, int graceMs);

void printDeliveries(const Deliveries& deliveries);

} // namespace velmora::load
