#pragma once

#include <QString>

class QWidget;

namespace velmora {

class ServiceRegistry;
struct Settings;

// What the host hands the App library's entry routine: the registered platform
// services, the view App draws into, and the deployment settings.
struct AppStartContext {
    ServiceRegistry* registry = nullptr;
    QWidget* view = nullptr;
    const Settings* settings = nullptr;
    QString dataDir;
};

// The App library's entry routine, looked up by this name. Returns 0 once the
// application is started; anything else is a start-up failure.
using AppEntryFunction = int (*)(const AppStartContext* context);
inline constexpr const char* kAppEntrySymbol = "velmoraAppStart";

} // namespace velmora
