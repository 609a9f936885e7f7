#pragma once

#include "platform/core/settings.h"

namespace velmora {

// The deployment settings as the records see them. Records cannot reach the host's
// settings object, so the entry routine installs a copy here once at start-up; tests
// install their own with ScopedDeploymentSettings. Until something is installed every
// value is empty, which makes the staff and administrator tests answer false.
class DeploymentSettings {
public:
    static const Settings& current();
    static void set(const Settings& settings);
};

// Installs settings for the lifetime of this object and restores the previous ones (tests).
class ScopedDeploymentSettings {
public:
    explicit ScopedDeploymentSettings(const Settings& settings);
    ~ScopedDeploymentSettings();
    ScopedDeploymentSettings(const ScopedDeploymentSettings&) = delete;
    ScopedDeploymentSettings& operator=(const ScopedDeploymentSettings&) = delete;

private:
    Settings previous_;
};

} // namespace velmora
