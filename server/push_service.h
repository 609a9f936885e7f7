#pragma once

#include "server/delivery_worker.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// Push messages for the desktops of signed-in users. A session registers the device
// token of its desktop; its stream carries the messages waiting for that device that
// are for the session's user, and nobody else's, each once across every server.
class PushService final : public backend::v1::Push::Service {
public:
    // The longest device token a desktop may register.
    static constexpr int kMaxDeviceTokenBytes = 512;

    PushService(const ServerSettings& settings, ConnectionPool& pool, const DeliveryBell& bell);

    grpc::Status RegisterToken(grpc::ServerContext* context, const backend::v1::PushTokenRequest* request,
        backend::v1::PushEmpty* response) override;
    grpc::Status DeleteToken(
        grpc::ServerContext* context, const backend::v1::PushEmpty* request, backend::v1::PushEmpty* response) override;
    grpc::Status Listen(grpc::ServerContext* context, const backend::v1::PushEmpty* request,
        grpc::ServerWriter<backend::v1::ForegroundMessage>* writer) override;

private:
    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const DeliveryBell& bell_;
};

} // namespace velmora::server
