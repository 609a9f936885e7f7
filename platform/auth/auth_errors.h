#pragma once

#include "platform/core/export.h"
#include "platform/core/service_error.h"

// The failures both authentication services give, worded once.
namespace velmora::auth_errors {

VELMORA_PLATFORM_EXPORT ServiceError invalidCredential();
VELMORA_PLATFORM_EXPORT ServiceError invalidEmail();
VELMORA_PLATFORM_EXPORT ServiceError invalidCode();
VELMORA_PLATFORM_EXPORT ServiceError noCurrentUser();
VELMORA_PLATFORM_EXPORT ServiceError userDisabled();
VELMORA_PLATFORM_EXPORT ServiceError sessionRevoked();
VELMORA_PLATFORM_EXPORT ServiceError staffRegistrationRefused();
VELMORA_PLATFORM_EXPORT ServiceError weakPassword();
VELMORA_PLATFORM_EXPORT ServiceError emailAlreadyInUse();
VELMORA_PLATFORM_EXPORT ServiceError challengeExpired();
VELMORA_PLATFORM_EXPORT ServiceError setUpExpired();
VELMORA_PLATFORM_EXPORT ServiceError factorNotEnrolled();
// An administrative call from anyone but the main administrator past the second factor.
VELMORA_PLATFORM_EXPORT ServiceError notAnAdministrator();
// Whose failed attempts have reached their limit: an address's wrong passwords, an
// account's wrong second-factor codes, or every failed attempt from one network.
enum class AttemptLimit { Address, Account, Network };
// With the time to wait, in whole minutes rounded up; the sentence names the limit.
VELMORA_PLATFORM_EXPORT ServiceError tooManySignInAttempts(qint64 waitMillis, AttemptLimit limit);
VELMORA_PLATFORM_EXPORT ServiceError tooManyResetRequests(qint64 waitMillis);
VELMORA_PLATFORM_EXPORT ServiceError tooManyRegistrations(qint64 waitMillis);

} // namespace velmora::auth_errors
