#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velmora {

enum class PushPermission { Authorised, Provisional, Denied, NotDetermined };

// One incoming push message.
struct PushMessage {
    std::optional<QString> title; // the notification's title, when it has one
    bool hasNotification = false; // whether the message carries a visible notification
    ValueMap data; // the message's data entries (text values)
};

// Device push registration and incoming push messages.
//
// The two streams are the signals foregroundMessage and tokenRefreshed: connect once
// per run and keep the connection (the service is registered for the whole run).
// Both are emitted on the event loop.
class VELMORA_PLATFORM_EXPORT PushMessaging : public QObject {
    Q_OBJECT

public:
    // Runs for a message that arrives while the application is not in the foreground.
    using BackgroundHandler = std::function<QCoro::Task<>(PushMessage)>;

    using QObject::QObject;
    ~PushMessaging() override = default;

    virtual QCoro::Task<PushPermission> requestPermission() = 0;

    // This installation's device token; the same on every call and across runs until
    // deleteToken(). None when the service cannot make one.
    virtual QCoro::Task<std::optional<QString>> token() = 0;

    // Forgets the device token; the next token() makes a new one.
    virtual QCoro::Task<> deleteToken() = 0;

    // Replaces the background handler (registering again is harmless).
    virtual void setBackgroundMessageHandler(BackgroundHandler handler) = 0;

signals:
    void foregroundMessage(const velmora::PushMessage& message);
    void tokenRefreshed(const QString& token);
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::PushMessage)
