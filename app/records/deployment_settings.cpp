/*
 * Keeps one process-wide Settings value in a function-local static: current reads it, set replaces
 * it, and the scoped installer swaps it in.
 */
#include "app/records/deployment_settings.h"

namespace velmora {

namespace {
Settings& installedSettings()
{
    static Settings settings;
    return settings;
}
} // namespace

const Settings& DeploymentSettings::current()
{
    return installedSettings();
}

void DeploymentSettings::set(const Settings& settings)
{
    installedSettings() = settings;
}

// previous_ copies the installed settings before they are replaced, so nested scopes restore them
// in reverse order.
ScopedDeploymentSettings::ScopedDeploymentSettings(const Settings& settings) : previous_(installedSettings())
{
    installedSettings() = settings;
}

ScopedDeploymentSettings::~ScopedDeploymentSettings()
{
    installedSettings() = previous_;
}

} // namespace velmora
