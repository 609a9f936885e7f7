#pragma once

#include "server/delivery_worker.h"
#include "server/open_streams.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"
#include "server/unparsed_calls.h"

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
// no transaction or connection is held while a stream writes. A call without a session
// token is refused before its request is read, and every request is parsed only once
// it is within its call's limit, which a desktop never reaches.
class PushService final : public ServiceWithUnparsedCalls<backend::v1::Push> {
public:
    // The longest device token a desktop may register, and the longest message id.
    static constexpr int kMaxDeviceTokenBytes = 512;
    // Messages one stream has sent and not yet seen acknowledged, at most.
    static constexpr int kUnacknowledgedWindow = 100;
    // How soon a stream with a full window looks for acknowledgements.
    static constexpr int kFullWindowLookMs = 100;
    // Ids one acknowledgement may name.
    static constexpr int kMaxAcknowledgedIds = 500;

    // What each call reads of its request: a device token or nothing, and for an
    // acknowledgement its ids, with a few fields to spare so that one id too many is
    // told the cap.
    static constexpr RequestLimit kTokenRequestLimit { 4096, 16 };
    static constexpr RequestLimit kAcknowledgementLimit {
        kMaxAcknowledgedIds * (kMaxDeviceTokenBytes + 4) + 4096, kMaxAcknowledgedIds + 16
    };

    PushService(const ServerSettings& settings, ConnectionPool& pool, const DeliveryBell& bell, ServerStreams& streams);

    grpc::Status RegisterToken(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::PushEmpty* response);
    grpc::Status DeleteToken(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::PushEmpty* response);
    grpc::Status Listen(grpc::ServerContext* context, const grpc::ByteBuffer* request,
        grpc::ServerWriter<backend::v1::ForegroundMessage>* writer);
    grpc::Status Acknowledge(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::PushEmpty* response);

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
