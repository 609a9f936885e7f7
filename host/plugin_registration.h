#pragma once

#include <QString>

namespace velmora {
class ServiceRegistry;
struct Settings;
} // namespace velmora

namespace velmora::host {

// What the embedded services need to know of their surroundings.
struct PluginEnvironment {
    const Settings* settings = nullptr;
    QString dataDir;
};

// Registers the platform plug-ins in their fixed order: document database, file
// picker, authentication, backend core, push messaging, cloud file storage, URL
// launcher, embedded web view.
void registerGeneratedPlugins(ServiceRegistry& registry, const PluginEnvironment& environment);

} // namespace velmora::host
