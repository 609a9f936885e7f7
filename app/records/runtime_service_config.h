#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// The live runtime switches the main administrator controls without a release,
// stored as the document publicConfig/runtimeServices. A default-constructed record
// holds the defaults: push delivery off, the deployment's web-push key, no second
// factor required, no update time.
struct RuntimeServiceConfig {
    bool pushDeliveryEnabled = false;
    // Public key of the web-push key pair (87 URL-safe base64 characters).
    QString pushWebVapidKey = builtInWebPushKey();
    bool staffMfaRequired = false;
    // When the configuration was last changed in this application.
    std::optional<QDateTime> updatedAt;

    // The web-push public key of the deployment settings.
    static QString builtInWebPushKey();

    // An empty map (a missing document) reads as the defaults. A blank stored key
    // reads as the built-in key.
    static RuntimeServiceConfig fromMap(const ValueMap& map);
    // All four keys; updatedAt as a timestamp, or null without an update time.
    ValueMap toMap() const;
};

} // namespace velmora
