#pragma once

#include "platform/push/push_messaging.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class PushAcknowledgements;

// The server's stream of push messages for one session, read on a thread of its own.
// A stream that fails (or whose server stops answering the channel's keepalive pings)
// is opened again after a pause that doubles up to a limit, on a fresh connection to
// the server's address, and the pause starts again from the first once a stream has
// carried a message. The stream stops for good when the server says the session ended
// or names no device.
//
// The server keeps each message until it is acknowledged and sends it again on the
// next stream until then: so a message can arrive twice, under the same id.
class RemotePushStream {
public:
    // `handled` acknowledges the message to the server; call it once the message has
    // been handed on (again, for one that arrives again). Empty for a message without
    // an id, which the server counts delivered as it is sent.
    using Deliver = std::function<void(PushMessage message, QString id, std::function<void()> handled)>;

    // `deliver` runs on the stream's thread.
    RemotePushStream(std::shared_ptr<grpc::Channel> channel, std::string sessionToken, Deliver deliver,
        std::chrono::milliseconds firstRetry, std::chrono::milliseconds longestRetry);
    // Ends the stream and waits for its thread.
    ~RemotePushStream();
    RemotePushStream(const RemotePushStream&) = delete;
    RemotePushStream& operator=(const RemotePushStream&) = delete;

    const std::string& sessionToken() const { return sessionToken_; }
    // False once the server ended the stream for good.
    bool isRunning() const;
    // How often the stream failed and was opened again.
    int failures() const;

private:
    void run();

    std::shared_ptr<grpc::Channel> channel_;
    std::string sessionToken_;
    Deliver deliver_;
    std::chrono::milliseconds firstRetry_;
    std::chrono::milliseconds longestRetry_;
    std::shared_ptr<PushAcknowledgements> acknowledgements_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    grpc::ClientContext* current_ = nullptr;
    bool stopping_ = false;
    bool running_ = true;
    int failures_ = 0;
    std::thread thread_;
};

} // namespace velmora
