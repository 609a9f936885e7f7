/*
 * Serves push messaging with no messaging service behind it: the three requests first pass the
 * call gate, the token comes from the token file and is made and stored on first use, and messages
 * arrive only through the test hooks, which emit the signals or run the background handler.
 */
#include "platform/push/embedded_push_messaging.h"

namespace velmora {

EmbeddedPushMessaging::EmbeddedPushMessaging(QString dataDir, QObject* parent)
    : PushMessaging(parent)
    , tokenFile_(std::move(dataDir))
{
}

QCoro::Task<PushPermission> EmbeddedPushMessaging::requestPermission()
{
    co_await gate_.pass(QStringLiteral("requestPermission"));
    co_return permission_;
}

QCoro::Task<std::optional<QString>> EmbeddedPushMessaging::token()
{
    co_await gate_.pass(QStringLiteral("token"));
    const QString stored = tokenFile_.read();
    // A stored token is reused, so the token stays the same across runs until deleteToken removes
    // the file.
    if (!stored.isEmpty())
        co_return stored;
    const QString token = DeviceTokenFile::newToken();
    tokenFile_.store(token);
    co_return token;
}

QCoro::Task<> EmbeddedPushMessaging::deleteToken()
{
    co_await gate_.pass(QStringLiteral("deleteToken"));
    tokenFile_.remove();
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
    // Stored before the signal, so a failed store throws and no listener hears of the token.
    tokenFile_.store(newToken);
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
