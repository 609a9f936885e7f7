#pragma once

#include <QString>

#include <stdexcept>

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

// The remote services' library, needed when the settings name a server, could not be
// used.
class PluginLoadError : public std::runtime_error {
public:
    explicit PluginLoadError(const QString& message);
};

// Registers the platform plug-ins in their fixed order: document database, file
// picker, authentication, backend core, push messaging, cloud file storage, URL
// launcher, embedded web view. Throws PluginLoadError when the settings name a server
// and the remote services' library beside the program cannot be used.
void registerGeneratedPlugins(ServiceRegistry& registry, const PluginEnvironment& environment);

} // namespace velmora::host
