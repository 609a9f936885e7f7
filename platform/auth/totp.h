#pragma once

#include "platform/core/export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Time-based one-time codes (RFC 6238 over RFC 4226): HMAC-SHA-1, 30-second steps.
namespace velmora::totp {

inline constexpr int kDigits = 6;
inline constexpr qint64 kStepSeconds = 30;
// Steps either side of the current one that still count, for clock drift.
inline constexpr qint64 kAllowedDrift = 1;
inline constexpr int kSecretBytes = 20;

VELMORA_PLATFORM_EXPORT QString base32Encode(const QByteArray& bytes);
// Upper or lower case, blanks and "=" padding ignored; nothing for any other character.
VELMORA_PLATFORM_EXPORT std::optional<QByteArray> base32Decode(const QString& text);

VELMORA_PLATFORM_EXPORT qint64 stepAt(qint64 unixMillis);
// The code of one step, zero-padded to `digits`.
VELMORA_PLATFORM_EXPORT QString codeForStep(const QByteArray& key, qint64 step, int digits = kDigits);

// The step whose code `code` is, among the current step and its neighbours, provided it
// is later than lastUsedStep (so a code is accepted once and an older one never after
// a newer); nothing otherwise.
VELMORA_PLATFORM_EXPORT std::optional<qint64> matchingStep(
    const QByteArray& key, const QString& code, qint64 nowMillis, qint64 lastUsedStep);

} // namespace velmora::totp
