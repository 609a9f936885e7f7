#pragma once

#include "platform/core/export.h"

namespace velmora {

// Device push registration and incoming push messages.
class VELMORA_PLATFORM_EXPORT PushMessaging {
public:
    virtual ~PushMessaging() = default;
};

} // namespace velmora
