/*
 * Holds the shared, non-virtual parts of the authentication interface. It builds a TOTP secret's
 * otpauth link, lays out an identity token's claims from a user and session times, and makes the
 * multi-factor error that carries the pending sign-in's resolver.
 */
#include "platform/auth/authentication.h"

#include <QUrl>

namespace velmora {

QString TotpSecret::provisioningLink() const
{
    return provisioningLink(accountName, issuer);
}

QString TotpSecret::provisioningLink(const QString& account, const QString& issuerName) const
{
    // The label keeps "@" readable, as authenticator apps show it; everything else that
    // is not plain text is percent-encoded.
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "@")); };
    return QStringLiteral("otpauth://totp/%1:%2?secret=%3&issuer=%1")
        .arg(encode(issuerName), encode(account), secretKey);
}

IdToken makeIdToken(QString token, const AuthUser& user, qint64 authMillis, const QString& secondFactorUid,
    qint64 issuedMillis, qint64 expiresMillis)
{
    ValueMap provider { { QStringLiteral("sign_in_provider"), QStringLiteral("password") } };
    // The second-factor keys are added only when a factor uid is given, so a password-only
    // session's map holds just "sign_in_provider".
    if (!secondFactorUid.isEmpty()) {
        provider.insert(QStringLiteral("sign_in_second_factor"), QString::fromLatin1(kTotpFactorId));
        provider.insert(QStringLiteral("second_factor_identifier"), secondFactorUid);
    }
    IdToken out;
    out.token = std::move(token);
    out.issuedAt = Timestamp::fromMillis(issuedMillis);
    out.expiresAt = Timestamp::fromMillis(expiresMillis);
    // The time claims are whole seconds from integer division, so 90,999 ms becomes 90. issuedAt
    // and expiresAt keep the full milliseconds.
    out.claims = ValueMap {
        { QStringLiteral("email"), user.email },
        { QStringLiteral("email_verified"), user.emailVerified },
        { QStringLiteral("user_id"), user.uid },
        { QStringLiteral("auth_time"), authMillis / 1000 },
        { QStringLiteral("iat"), issuedMillis / 1000 },
        { QStringLiteral("exp"), expiresMillis / 1000 },
        { QStringLiteral("firebase"), Value(std::move(provider)) },
    };
    return out;
}

MultiFactorRequiredError::MultiFactorRequiredError(std::shared_ptr<MultiFactorResolver> resolver)
    : ServiceError(QStringLiteral("multi-factor-auth-required"),
        QStringLiteral("This account needs its second factor to finish signing in."))
    , resolver_(std::move(resolver))
{
}

} // namespace velmora
