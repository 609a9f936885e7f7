#pragma once

#include "platform/core/settings.h"

#include <QFile>

#include <grpcpp/grpcpp.h>

#include <memory>
#include <stdexcept>

namespace velmora::test {

// A channel to the server of the settings, as a modified desktop could open one: TLS,
// no limit on what it sends, and `arguments` beside. It takes in unasked only a fixed
// window of what the server sends, not one grown from the bandwidth its transport
// measures (which on a busy machine reaches tens of megabytes): a call it leaves unread
// stays unread.
inline std::shared_ptr<grpc::Channel> rawChannel(
    const BackendServerSettings& settings, grpc::ChannelArguments arguments = {})
{
    QFile authority(settings.certificateAuthorityFile);
    if (!authority.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + settings.certificateAuthorityFile.toStdString());
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = authority.readAll().toStdString();
    arguments.SetMaxSendMessageSize(-1);
    arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    return grpc::CreateCustomChannel(settings.address.toStdString(), grpc::SslCredentials(tls), arguments);
}

// A raw client of one of the server's services on a raw channel.
template <typename Service> std::unique_ptr<typename Service::Stub> rawStub(const BackendServerSettings& settings)
{
    return Service::NewStub(rawChannel(settings));
}

// The same on a connection of its own rather than one shared with the process's other
// clients of the same server, as a separate machine would be.
template <typename Service>
std::unique_ptr<typename Service::Stub> ownConnectionStub(const BackendServerSettings& settings)
{
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return Service::NewStub(rawChannel(settings, arguments));
}

} // namespace velmora::test
