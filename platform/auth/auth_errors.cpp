/*
 * Builds the ServiceError values that the authentication services throw, each pairing a fixed
 * machine code with a sentence for the user. Some codes are shared: challengeExpired and
 * setUpExpired both use "session-expired", and the three rate-limit errors all use
 * "too-many-requests", so only their text tells them apart. The rate-limit errors take a wait in
 * milliseconds and word it in minutes through waitText.
 */
#include "platform/auth/auth_errors.h"

#include "platform/auth/email_address.h"

#include <algorithm>

namespace velmora::auth_errors {

namespace {

// "3 minutes": whole minutes, rounded up, never less than one.
QString waitText(qint64 millis)
{
    // Adding 59,999 before dividing rounds up, so 60,001 ms gives 2 minutes and 60,000 ms gives 1.
    // A zero or negative wait divides to 0 or less, and std::max raises that to 1.
    const qint64 minutes = std::max<qint64>(1, (millis + 59'999) / 60'000);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

} // namespace

ServiceError invalidCredential()
{
    return ServiceError(QStringLiteral("invalid-credential"), QStringLiteral("The email or password is incorrect."));
}

ServiceError invalidEmail()
{
    return ServiceError(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
}

ServiceError invalidCode()
{
    return ServiceError(QStringLiteral("invalid-verification-code"),
        QStringLiteral("The authenticator code is not valid. Enter the current code and try again."));
}

ServiceError noCurrentUser()
{
    return ServiceError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
}

ServiceError userDisabled()
{
    return ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled."));
}

ServiceError sessionRevoked()
{
    return ServiceError(
        QStringLiteral("user-token-expired"), QStringLiteral("This sign-in is no longer valid. Sign in again."));
}

ServiceError staffRegistrationRefused()
{
    return ServiceError(QStringLiteral("operation-not-allowed"),
        QStringLiteral("Staff accounts cannot be registered here; an administrator creates them."));
}

ServiceError weakPassword()
{
    // The length is read from accounts::kMinimumPasswordLength, so the sentence always names the
    // same limit that the length check uses.
    return ServiceError(QStringLiteral("weak-password"),
        QStringLiteral("The password must be at least %1 characters long.").arg(accounts::kMinimumPasswordLength));
}

ServiceError emailAlreadyInUse()
{
    return ServiceError(
        QStringLiteral("email-already-in-use"), QStringLiteral("This email address already has an account."));
}

ServiceError challengeExpired()
{
    return ServiceError(
        QStringLiteral("session-expired"), QStringLiteral("The sign-in has expired. Sign in again with your password."));
}

// It has the same code as challengeExpired, so a caller that checks only the code cannot tell a
// stale set-up from a stale sign-in.
ServiceError setUpExpired()
{
    return ServiceError(
        QStringLiteral("session-expired"), QStringLiteral("The authenticator set-up has expired. Start it again."));
}

ServiceError factorNotEnrolled()
{
    return ServiceError(QStringLiteral("multi-factor-info-not-found"),
        QStringLiteral("That second factor is not enrolled on this account."));
}

ServiceError notAnAdministrator()
{
    return ServiceError(QStringLiteral("permission-denied"),
        QStringLiteral("Only the main administrator, signed in past the second-factor check, can do this."));
}

ServiceError tooManySignInAttempts(qint64 waitMillis, AttemptLimit limit)
{
    // Address is the fallback for any value other than Network or Account.
    const QString whose = limit == AttemptLimit::Network ? QStringLiteral("from this network")
        : limit == AttemptLimit::Account                 ? QStringLiteral("for this account")
                                                         : QStringLiteral("for this address");
    // For example, waitMillis 90,000 with AttemptLimit::Account reads "Too many failed sign-in
    // attempts for this account. Try again in 2 minutes."
    return ServiceError(QStringLiteral("too-many-requests"),
        QStringLiteral("Too many failed sign-in attempts %1. Try again in %2.").arg(whose, waitText(waitMillis)));
}

ServiceError tooManyRegistrations(qint64 waitMillis)
{
    return ServiceError(QStringLiteral("too-many-requests"),
        QStringLiteral("Too many accounts were made from this network. Try again in %1.").arg(waitText(waitMillis)));
}

ServiceError tooManyResetRequests(qint64 waitMillis)
{
    return ServiceError(QStringLiteral("too-many-requests"),
        QStringLiteral("Too many password reset requests for this address. Try again in %1.")
            .arg(waitText(waitMillis)));
}

} // namespace velmora::auth_errors
