#pragma once

#include "platform/core/call_gate.h"
#include "platform/core/settings.h"
#include "platform/push/device_token_file.h"
#include "platform/push/push_messaging.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace velmora {

class RemotePushCalls;
class RemotePushStream;
class RemoteSession;

// Push messaging through the shared backend. The device token is made here, kept in
// the data folder (owner-only) as the embedded service keeps it, and registered with
// the server for the signed-in session whenever token() is asked; from then on a
// stream from the server carries the messages queued for the session's user to this
// device, those queued while it was away first, and foregroundMessage emits each on
// the event loop. A stream that fails is opened again after a pause that grows with
// each failure; one whose session ended (or that names no device) stops until the
// next token(). After deleteToken() the next token() makes a new token and emits
// tokenRefreshed with it. A message the server sends again (its acknowledgement was
// lost, or its server died) is emitted once in a run and acknowledged again.
class RemotePushMessaging final : public PushMessaging {
    Q_OBJECT

public:
    // The pauses before a failed stream is opened again: the first, and the longest.
    static constexpr std::chrono::milliseconds kFirstRetry { 250 };
    static constexpr std::chrono::milliseconds kLongestRetry { 30000 };

    RemotePushMessaging(BackendServerSettings settings, QString dataDir, std::shared_ptr<RemoteSession> session,
        QObject* parent = nullptr);
    ~RemotePushMessaging() override;

    // Reads the certificate authority and sets up the channel; nothing is sent yet.
    // Fails with "unavailable" when the certificate authority cannot be read.
    QCoro::Task<> open();

    QCoro::Task<PushPermission> requestPermission() override;
    QCoro::Task<std::optional<QString>> token() override;
    QCoro::Task<> deleteToken() override;
    void setBackgroundMessageHandler(BackgroundHandler handler) override;

    // Whether a stream from the server is open or being opened again.
    bool isListening() const;
    // How often the current stream failed and was opened again.
    int streamFailures() const;

    // Operations: "requestPermission", "token", "deleteToken".
    CallGate& gate() { return gate_; }

private:
    void listen(const std::string& sessionToken);
    // False for an id already handled in this run; remembers it otherwise.
    bool firstArrival(const QString& id);

    BackendServerSettings settings_;
    DeviceTokenFile tokenFile_;
    std::shared_ptr<RemoteSession> session_;
    std::unique_ptr<RemotePushCalls> calls_;
    std::unique_ptr<RemotePushStream> stream_;
    BackgroundHandler backgroundHandler_;
    CallGate gate_;
    // The token was deleted in this run: the next one made replaces it.
    bool deleted_ = false;
    // The ids of messages emitted in this run, the latest kRememberedIds of them, and
    // the order they came in.
    static constexpr int kRememberedIds = 10000;
    QSet<QString> handledIds_;
    std::deque<QString> handledOrder_;
};

} // namespace velmora
