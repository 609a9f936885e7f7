#pragma once

#include "platform/core/export.h"

namespace velmora {

// The embedded web view. Registered with the other plug-ins; the application does not use it.
class VELMORA_PLATFORM_EXPORT WebView {
public:
    virtual ~WebView() = default;
};

} // namespace velmora
