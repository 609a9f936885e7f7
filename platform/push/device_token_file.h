#pragma once

#include "platform/core/export.h"

#include <QString>

namespace velmora {

// This installation's device push token, kept in <data folder>/push/device-token for
// the user alone, so that it stays the same across runs until it is deleted.
class VELMORA_PLATFORM_EXPORT DeviceTokenFile {
public:
    explicit DeviceTokenFile(QString dataDir);

    // The kept token; empty when there is none.
    QString read() const;
    // Both fail with "unavailable".
    void store(const QString& token) const;
    void remove() const;

    // A new random token (256 bits, base64url).
    static QString newToken();

private:
    QString dataDir_;
};

} // namespace velmora
