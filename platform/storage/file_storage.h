#pragma once

#include "platform/core/export.h"

namespace velmora {

// Stored files addressed by checked object paths.
class VELMORA_PLATFORM_EXPORT FileStorage {
public:
    virtual ~FileStorage() = default;
};

} // namespace velmora
