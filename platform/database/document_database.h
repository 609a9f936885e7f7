#pragma once

#include "platform/core/export.h"

namespace velmora {

// The document database: collections of documents holding stored values.
class VELMORA_PLATFORM_EXPORT DocumentDatabase {
public:
    virtual ~DocumentDatabase() = default;
};

} // namespace velmora
