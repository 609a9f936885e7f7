#pragma once

#include "platform/core/export.h"
#include "platform/core/settings.h"

#include <QByteArray>
#include <QString>

namespace velmora::accounts {

// argon2id through libsodium; the stored form carries its own salt and cost, so a
// change of the cost setting applies to new hashes and old ones still verify.
// Both are slow on purpose: the service runs them off the UI thread.
VELMORA_PLATFORM_EXPORT QByteArray hashPassword(const QString& password, const PasswordHashSettings& cost);
VELMORA_PLATFORM_EXPORT bool verifyPassword(const QByteArray& storedHash, const QString& password);

// Random bytes from libsodium's generator.
VELMORA_PLATFORM_EXPORT QByteArray randomBytes(int count);

} // namespace velmora::accounts
