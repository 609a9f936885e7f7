#include "platform/push/embedded_push_messaging.h"

#include "platform/core/private_files.h"

#include "platform/core/service_error.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>

namespace velmora {
namespace {

QString newToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

EmbeddedPushMessaging::EmbeddedPushMessaging(QString dataDir, QObject* parent)
    : PushMessaging(parent)
    , dataDir_(std::move(dataDir))
{
}

QString EmbeddedPushMessaging::tokenFile() const
{
    return dataDir_ + QStringLiteral("/push/device-token");
}

void EmbeddedPushMessaging::storeToken(const QString& token)
{
    QSaveFile file(tokenFile());
    const QByteArray bytes = token.toUtf8();
    const bool stored = makePrivateFolder(dataDir_ + QStringLiteral("/push")) && file.open(QIODevice::WriteOnly)
        && makePrivate(file) && file.write(bytes) == bytes.size() && file.commit();
    if (!stored)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The device push token could not be stored."));
}

QCoro::Task<PushPermission> EmbeddedPushMessaging::requestPermission()
{
    co_await gate_.pass(QStringLiteral("requestPermission"));
    co_return permission_;
}

QCoro::Task<std::optional<QString>> EmbeddedPushMessaging::token()
{
    co_await gate_.pass(QStringLiteral("token"));
    QFile file(tokenFile());
    if (file.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(file.readAll()).trimmed();
        if (!stored.isEmpty())
            co_return stored;
    }
    const QString token = newToken();
    storeToken(token);
    co_return token;
}

QCoro::Task<> EmbeddedPushMessaging::deleteToken()
{
    co_await gate_.pass(QStringLiteral("deleteToken"));
    QFile file(tokenFile());
    if (file.exists() && !file.remove())
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The device push token could not be deleted."));
}

void EmbeddedPushMessaging::setBackgroundMessageHandler(BackgroundHandler handler)
{
    backgroundHandler_ = std::move(handler);
}

void EmbeddedPushMessaging::emitForegroundMessage(const PushMessage& message)
{
    emit foregroundMessage(message);
}

void EmbeddedPushMessaging::emitTokenRefresh(const QString& newToken)
{
    storeToken(newToken);
    emit tokenRefreshed(newToken);
}

QCoro::Task<> EmbeddedPushMessaging::emitBackgroundMessage(PushMessage message)
{
    if (!backgroundHandler_)
        co_return;
    // A copy: the handler may be replaced while it runs.
    BackgroundHandler handler = backgroundHandler_;
    co_await handler(std::move(message));
}

} // namespace velmora
