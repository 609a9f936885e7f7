#include "platform/auth/reset_mail.h"

#include "platform/auth/password_hash.h"
#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace velmora::accounts {

void writePasswordResetMail(
    const QString& folder, const QString& email, const QString& token, qint64 nowMillis, qint64 expiresAtMillis)
{
    nlohmann::ordered_json request;
    request["kind"] = "passwordReset";
    request["email"] = email.toStdString();
    request["token"] = token.toStdString();
    request["createdAt"] = QDateTime::fromMSecsSinceEpoch(nowMillis, Qt::UTC).toString(Qt::ISODate).toStdString();
    request["expiresAt"]
        = QDateTime::fromMSecsSinceEpoch(expiresAtMillis, Qt::UTC).toString(Qt::ISODate).toStdString();
    const QString name
        = QStringLiteral("password-reset-%1-%2.json").arg(nowMillis).arg(QString::fromLatin1(randomBytes(4).toHex()));
    if (!writePrivateFile(folder, name, QByteArray::fromStdString(request.dump(2) + "\n")))
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The password-reset e-mail could not be written."));
}

} // namespace velmora::accounts
