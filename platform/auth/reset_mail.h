#pragma once

#include "platform/core/export.h"

#include <QString>

namespace velmora::accounts {

// Writes a password-reset request with its one-time token into `folder` (made
// owner-only), one file per request for the mail system to send. The file name
// carries neither the address nor the token. Fails with "unavailable".
//
// With `send` false (an address without an account) the same file is written to the
// disk and dropped before it is named, so that the answer takes as long, and fails
// alike, whether the address has an account or not.
VELMORA_PLATFORM_EXPORT void writePasswordResetMail(const QString& folder, const QString& email,
    const QString& token, qint64 nowMillis, qint64 expiresAtMillis, bool send = true);

} // namespace velmora::accounts
