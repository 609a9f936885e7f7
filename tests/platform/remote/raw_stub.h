#pragma once

#include "platform/core/settings.h"

#include <QFile>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <memory>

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
    EXPECT_TRUE(authority.open(QIODevice::ReadOnly));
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

} // namespace velmora::test
