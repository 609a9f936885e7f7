#pragma once

#include "platform/core/app_start.h"

#include <QString>

namespace velmora::host {

struct AppLoadResult {
    bool started = false;
    QString error;   // the loader's own message when the library could not be used
};

// Loads the App library at run time and calls its entry routine. A missing library,
// a missing entry routine or a refused start comes back as an error, never a crash.
AppLoadResult loadAndStartApp(const QString& libraryPath, const AppStartContext& context);

} // namespace velmora::host
