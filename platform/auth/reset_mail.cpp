#include "platform/auth/reset_mail.h"

#include "platform/auth/password_hash.h"
#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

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
    if (!makePrivateFolder(folder))
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The outbox folder cannot be created."));
    QSaveFile file(QDir(folder).filePath(QStringLiteral("password-reset-%1-%2.json")
                                             .arg(nowMillis)
                                             .arg(QString::fromLatin1(randomBytes(4).toHex()))));
    const std::string text = request.dump(2) + "\n";
    if (!file.open(QIODevice::WriteOnly) || !makePrivate(file)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The password-reset e-mail could not be written."));
}

} // namespace velmora::accounts
