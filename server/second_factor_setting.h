#pragma once

#include <QByteArray>

#include <optional>

namespace velmora::server {

// Where the runtime settings document is stored: its parent and its id.
inline constexpr const char* kRuntimeSettingsParent = "publicConfig";
inline constexpr const char* kRuntimeSettingsId = "runtimeServices";

// Whether staff must prove a second factor, as the stored runtime settings document
// says (its `staffMfaRequired`); false when it is absent or says otherwise.
bool staffSecondFactorRequired(const std::optional<QByteArray>& storedRuntimeSettings);

} // namespace velmora::server
