#pragma once

#include "platform/core/export.h"
#include "platform/core/service_error.h"
#include "platform/core/value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The signed-in account as the service reports it.
struct AuthUser {
    QString uid;
    QString email; // trimmed and lower-cased
    QString displayName; // empty when the account has none
    bool emailVerified = false;

    bool operator==(const AuthUser&) const = default;
};

// An identity token of the current session. The claims follow the hosted service's
// layout: "email", "email_verified", "user_id", "auth_time", "iat", "exp" and the
// map "firebase" with "sign_in_provider" ("password") and, for a session that proved a
// second factor, "sign_in_second_factor" ("totp") and "second_factor_identifier" (the
// factor's uid).
struct IdToken {
    QString token; // opaque
    Timestamp issuedAt;
    Timestamp expiresAt;
    ValueMap claims;
};

// A token of a session of `user` that signed in at authMillis, with its claims; a
// non-empty secondFactorUid is the factor the session proved.
VELMORA_PLATFORM_EXPORT IdToken makeIdToken(QString token, const AuthUser& user, qint64 authMillis,
    const QString& secondFactorUid, qint64 issuedMillis, qint64 expiresMillis);

// An enrolled second factor; also the hint a multi-factor challenge carries.
struct EnrolledFactor {
    QString uid;
    QString displayName; // empty when none was given
    QString factorId; // "totp"
    Timestamp enrollmentTime;

    bool operator==(const EnrolledFactor&) const = default;
};

inline constexpr const char* kTotpFactorId = "totp";

// A freshly generated authenticator secret, valid for one enrolment of the user it was
// made for. The key is shown once in the set-up dialog and is never stored by the
// application. Opening the link in an authenticator app goes through the URL launcher.
struct VELMORA_PLATFORM_EXPORT TotpSecret {
    QString secretKey; // base32, no padding
    QString accountName; // the user's e-mail
    QString issuer; // from the settings

    // otpauth://totp/<issuer>:<account>?secret=<key>&issuer=<issuer>
    QString provisioningLink() const;
    QString provisioningLink(const QString& account, const QString& issuerName) const;
};

// The pending sign-in of an account with a second factor.
class VELMORA_PLATFORM_EXPORT MultiFactorResolver {
public:
    virtual ~MultiFactorResolver() = default;
    // The account's enrolled factors, in enrolment order.
    virtual const std::vector<EnrolledFactor>& hints() const = 0;
    // Completes the sign-in with a code of the factor hintUid; the session then carries
    // the second-factor claim. A wrong, reused or expired code fails with
    // "invalid-verification-code" and the challenge stays open; a challenge older than
    // a few minutes fails with "session-expired".
    virtual QCoro::Task<> resolve(QString hintUid, QString code) = 0;
};

// The failure of a password sign-in for an account with an enrolled second factor
// (code "multi-factor-auth-required"). Nobody is signed in until the resolver completes.
class VELMORA_PLATFORM_EXPORT MultiFactorRequiredError : public ServiceError {
public:
    explicit MultiFactorRequiredError(std::shared_ptr<MultiFactorResolver> resolver);
    const std::shared_ptr<MultiFactorResolver>& resolver() const { return resolver_; }

private:
    std::shared_ptr<MultiFactorResolver> resolver_;
};

// User accounts: sign-in, registration, password reset and the second factor.
//
// Every call completes on the event loop, never inside the call. Failures are
// ServiceError with one of these codes: "invalid-credential" (wrong password and
// unknown account alike), "email-already-in-use", "invalid-email", "weak-password",
// "operation-not-allowed", "network-request-failed", "too-many-requests",
// "user-disabled", "invalid-verification-code", "multi-factor-auth-required",
// "no-current-user" (a call that needs a signed-in user without one),
// "user-token-expired" (the session was revoked by a password change or the account
// removed), "session-expired" (a stale challenge or set-up),
// "multi-factor-info-not-found" (a factor uid the account does not have),
// "unavailable" (the accounts store is not open or cannot be read).
class VELMORA_PLATFORM_EXPORT Authentication {
public:
    virtual ~Authentication() = default;

    // The signed-in user, kept across runs until sign-out; nothing when signed out.
    virtual std::optional<AuthUser> currentUser() const = 0;

    virtual QCoro::Task<> signIn(QString email, QString password) = 0;
    // Makes the account (no display name, not verified) and signs it in, keeping
    // `registration` with it until keepRegistrationDetails drops it. Addresses in the
    // staff e-mail domain are refused with "operation-not-allowed".
    virtual QCoro::Task<> createAccount(QString email, QString password, ValueMap registration = {}) = 0;
    // The details the signed-in account keeps from its registration, so that a
    // registration whose later steps failed can be finished at a later sign-in; empty
    // when none are kept. Texts, booleans and whole numbers are kept; nothing else is.
    virtual QCoro::Task<ValueMap> registrationDetails() = 0;
    // Replaces the signed-in account's kept details; an empty map drops them.
    virtual QCoro::Task<> keepRegistrationDetails(ValueMap details) = 0;
    // Sends the reset e-mail; completes normally for an address without an account so
    // that the answer does not tell which addresses exist.
    virtual QCoro::Task<> sendPasswordReset(QString email) = 0;
    // Reads the current user's profile again (a verification or name set meanwhile).
    virtual QCoro::Task<> reload() = 0;
    virtual QCoro::Task<> signOut() = 0;
    // The cached token unless forceRefresh or it is about to expire.
    virtual QCoro::Task<IdToken> idToken(bool forceRefresh) = 0;

    // Second factor (TOTP) of the signed-in user. Enrolment does not change the
    // current session's claims.
    virtual QCoro::Task<TotpSecret> generateTotpSecret() = 0;
    virtual QCoro::Task<> enrollTotp(TotpSecret secret, QString code, QString displayName) = 0;
    virtual QCoro::Task<std::vector<EnrolledFactor>> enrolledFactors() = 0;
    virtual QCoro::Task<> unenroll(QString factorUid) = 0;
    // An administrative call for a staff session past its second-factor gate:
    // disables the account of `email` so that it can no longer sign in, and ends its
    // sessions. Completes normally for an address without an account. Fails with
    // "permission-denied" for any other caller.
    virtual QCoro::Task<> disableAccount(QString email) = 0;

    // Called on the UI thread when the service ends the signed-in session itself: the
    // account was disabled or removed, its password changed, or the server refused the
    // session. `why` has the code ("user-disabled" or "user-token-expired") and a
    // sentence for the user. A sign-out does not call it. The call that found the
    // session ended fails as well, after the handler has run.
    void onSessionEnded(std::function<void(const ServiceError& why)> handler) { sessionEnded_ = std::move(handler); }

protected:
    void sessionEndedHere(const ServiceError& why) const
    {
        if (sessionEnded_)
            sessionEnded_(why);
    }

private:
    std::function<void(const ServiceError&)> sessionEnded_;
};

} // namespace velmora
