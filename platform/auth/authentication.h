#pragma once

#include "platform/core/export.h"

namespace velmora {

// User accounts: sign-in, sign-up, password reset and the second factor.
class VELMORA_PLATFORM_EXPORT Authentication {
public:
    virtual ~Authentication() = default;
};

} // namespace velmora
