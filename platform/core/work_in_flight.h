#pragma once

#include "platform/core/export.h"

namespace velmora {

// Counts the service calls whose work is away from the event loop's thread (a
// database job, a password hash, an HTTP transfer) until their answers are back on it.
// A call holds one for as long as it waits on such work. Nothing in the program reads
// the count; a test waits for it to fall to zero, with the loop quiet, before it looks
// at what those calls changed, instead of guessing how long they take.
class VELMORA_PLATFORM_EXPORT WorkInFlight {
public:
    WorkInFlight();
    ~WorkInFlight();
    WorkInFlight(const WorkInFlight&) = delete;
    WorkInFlight& operator=(const WorkInFlight&) = delete;

    static int count();
};

} // namespace velmora
