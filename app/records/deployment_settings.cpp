#include "app/records/deployment_settings.h"

namespace velmora {

namespace {
Settings& installed()
{
    static Settings settings;
    return settings;
}
} // namespace

const Settings& DeploymentSettings::current()
{
    return installed();
}

void DeploymentSettings::set(const Settings& settings)
{
    installed() = settings;
}

ScopedDeploymentSettings::ScopedDeploymentSettings(const Settings& settings) : previous_(installed())
{
    installed() = settings;
}

ScopedDeploymentSettings::~ScopedDeploymentSettings()
{
    installed() = previous_;
}

} // namespace velmora
