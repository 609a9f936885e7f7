#pragma once

#include "platform/core/export.h"

#include <QString>

namespace velmora::accounts {

// The form every address is stored and compared in: trimmed and lower-cased.
VELMORA_PLATFORM_EXPORT QString normalizedEmail(const QString& email);

// A plain "local@domain.tld" address without blanks, control characters or "/" (it
// is also the id of the student's document), in valid UTF-16.
VELMORA_PLATFORM_EXPORT bool isValidEmail(const QString& normalized);

// Whether the address belongs to the staff e-mail domain; an empty domain setting
// makes no address a staff address.
VELMORA_PLATFORM_EXPORT bool isStaffEmail(const QString& normalized, const QString& staffDomain);

// The shortest password an account may have.
inline constexpr int kMinimumPasswordLength = 6;

} // namespace velmora::accounts
