/*
 * Declares the Clipboard backed by the desktop clipboard; both operations are coroutines.
 */
#pragma once

#include "platform/core/export.h"
#include "platform/os/clipboard.h"

namespace velmora {

// The desktop clipboard.
class VELMORA_PLATFORM_EXPORT SystemClipboard final : public Clipboard {
public:
    QCoro::Task<> setText(QString text) override;
    QCoro::Task<QString> text() override;
};

} // namespace velmora
