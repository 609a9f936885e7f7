#pragma once

#include "platform/core/export.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velmora {

// The system clipboard's text.
class VELMORA_PLATFORM_EXPORT Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual QCoro::Task<> setText(QString text) = 0;
    // What the clipboard holds now (empty when it holds no text); lets a caller clear
    // only what it put there itself.
    virtual QCoro::Task<QString> text() = 0;
};

} // namespace velmora
