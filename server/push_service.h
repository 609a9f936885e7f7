#pragma once

#include "server/delivery_worker.h"
#include "server/open_streams.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"

#include "protocol/velmora_backend.grpc.pb.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

namespace velmora::server {

// Push messages for the desktops of signed-in users. A session registers the device
// token of its desktop; its stream carries the messages waiting for that device that
// are for the session's user, and nobody else's. A message stays queued until the
// desktop acknowledges it (or, for a desktop that does not acknowledge, until it is
// written to the stream); one stream at a time sends a device's messages, in order, and
// no transaction or connection is held while a stream writes.
class PushService final : public backend::v1::Push::Service {
public:
    // The longest device token a desktop may register, and the longest message id.
    static constexpr int kMaxDeviceTokenBytes = 512;
    // Messages one stream has sent and not yet seen acknowledged, at most.
    static constexpr int kUnacknowledgedWindow = 100;
    // How soon a stream with a full window looks for acknowledgements.
    static constexpr int kFullWindowLookMs = 100;
    // Ids one acknowledgement may name.
    static constexpr int kMaxAcknowledgedIds = 500;

    PushService(const ServerSettings& settings, ConnectionPool& pool, const DeliveryBell& bell, ServerStreams& streams);

    grpc::Status RegisterToken(grpc::ServerContext* context, const backend::v1::PushTokenRequest* request,
        backend::v1::PushEmpty* response) override;
    grpc::Status DeleteToken(
        grpc::ServerContext* context, const backend::v1::PushEmpty* request, backend::v1::PushEmpty* response) override;
    grpc::Status Listen(grpc::ServerContext* context, const backend::v1::ListenRequest* request,
        grpc::ServerWriter<backend::v1::ForegroundMessage>* writer) override;
    grpc::Status Acknowledge(grpc::ServerContext* context, const backend::v1::PushAck* request,
        backend::v1::PushEmpty* response) override;

private:
    class CountedStream;

    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const DeliveryBell& bell_;
    ServerStreams& streams_;
    // The streams this process has open, per session (its token's digest) and per account.
    std::mutex streamsMutex_;
    std::map<QByteArray, int> sessionStreams_;
    std::map<QString, int> accountStreams_;
};

} // namespace velmora::server
