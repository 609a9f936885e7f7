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

MultiFactorRequiredError::MultiFactorRequiredError(std::shared_ptr<MultiFactorResolver> resolver)
    : ServiceError(QStringLiteral("multi-factor-auth-required"),
        QStringLiteral("This account needs its second factor to finish signing in."))
    , resolver_(std::move(resolver))
{
}

} // namespace velmora
