#pragma once

#include "platform/core/export.h"

namespace velmora {

// Lets the user pick one file and hands back its name and bytes.
class VELMORA_PLATFORM_EXPORT FilePicker {
public:
    virtual ~FilePicker() = default;
};

} // namespace velmora
