#pragma once

#include "platform/core/export.h"

namespace velmora {

// Opens an address in an outside application.
class VELMORA_PLATFORM_EXPORT UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
};

} // namespace velmora
