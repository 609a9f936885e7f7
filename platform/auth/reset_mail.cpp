/*
 * Writes a password-reset request as an indented JSON file into an owner-only folder. For an
 * address without an account it goes through the same write and flush to disk and then discards
 * the temporary file, so both paths cost about the same and fail with the same error.
 */
#include "platform/auth/reset_mail.h"

#include "platform/auth/password_hash.h"
#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace velmora::accounts {

namespace {

// What writePrivateFile does up to its commit, the file reaching the disk, but never
// named: nothing in the folder ever holds it.
bool writeAndDrop(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (!makePrivateFolder(folder))
        return false;
    QSaveFile file(QDir(folder).filePath(name));
    // fsync forces the bytes to disk, as a real commit would, so the dropped write takes a
    // comparable time.
    const bool written = file.open(QIODevice::WriteOnly) && makePrivate(file) && file.write(bytes) == bytes.size()
        && file.flush() && ::fsync(file.handle()) == 0;
    // Cancelling leaves no file under the name, and the temporary copy is removed.
    file.cancelWriting();
    return written;
}

} // namespace

void writePasswordResetMail(const QString& folder, const QString& email, const QString& token, qint64 nowMillis,
    qint64 expiresAtMillis, bool send)
{
    nlohmann::ordered_json request;
    request["kind"] = "passwordReset";
    request["email"] = email.toStdString();
    request["token"] = token.toStdString();
    // Both times are written in UTC ISO form.
    request["createdAt"] = QDateTime::fromMSecsSinceEpoch(nowMillis, Qt::UTC).toString(Qt::ISODate).toStdString();
    request["expiresAt"]
        = QDateTime::fromMSecsSinceEpoch(expiresAtMillis, Qt::UTC).toString(Qt::ISODate).toStdString();
    const QString name
        = QStringLiteral("password-reset-%1-%2.json").arg(nowMillis).arg(QString::fromLatin1(randomBytes(4).toHex()));
    const QByteArray bytes = QByteArray::fromStdString(request.dump(2) + "\n");
    if (!(send ? writePrivateFile(folder, name, bytes) : writeAndDrop(folder, name, bytes)))
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The password-reset e-mail could not be written."));
}

} // namespace velmora::accounts
