#pragma once

#include "platform/core/call_gate.h"
#include "platform/core/export.h"
#include "platform/push/device_token_file.h"
#include "platform/push/push_messaging.h"

#include <QString>

namespace velmora {

// Push messaging of the embedded service: the device token is made here and kept in
// <data folder>/push, and nothing delivers messages. Tests deliver them with the
// emit... hooks.
class VELMORA_PLATFORM_EXPORT EmbeddedPushMessaging final : public PushMessaging {
    Q_OBJECT

public:
    explicit EmbeddedPushMessaging(QString dataDir, QObject* parent = nullptr);

    QCoro::Task<PushPermission> requestPermission() override;
    QCoro::Task<std::optional<QString>> token() override;
    QCoro::Task<> deleteToken() override;
    void setBackgroundMessageHandler(BackgroundHandler handler) override;

    // What requestPermission answers; authorised unless a test says otherwise.
    void setPermissionAnswer(PushPermission answer) { permission_ = answer; }
    bool hasBackgroundHandler() const { return bool(backgroundHandler_); }

    // Test hooks: a message arriving in the foreground, a token the messaging service
    // replaced (it becomes this installation's token), a message arriving in the
    // background (runs the registered handler and completes when it has).
    void emitForegroundMessage(const PushMessage& message);
    void emitTokenRefresh(const QString& newToken);
    QCoro::Task<> emitBackgroundMessage(PushMessage message);

    // Operations: "requestPermission", "token", "deleteToken".
    CallGate& gate() { return gate_; }

private:
    DeviceTokenFile tokenFile_;
    PushPermission permission_ = PushPermission::Authorised;
    BackgroundHandler backgroundHandler_;
    CallGate gate_;
};

} // namespace velmora
