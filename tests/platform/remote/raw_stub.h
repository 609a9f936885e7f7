#pragma once

#include "platform/core/settings.h"

#include <QFile>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A raw client of one of the server's services, as a modified desktop could make:
// TLS to the server of the settings, and no limit on what it sends. It takes in unasked
// only a fixed window of what the server sends, not one grown from the bandwidth its
// transport measures (which on a busy machine reaches tens of megabytes): a call it
// leaves unread stays unread.
template <typename Service> std::unique_ptr<typename Service::Stub> rawStub(const BackendServerSettings& settings)
{
    QFile authority(settings.certificateAuthorityFile);
    EXPECT_TRUE(authority.open(QIODevice::ReadOnly));
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = authority.readAll().toStdString();
    grpc::ChannelArguments arguments;
    arguments.SetMaxSendMessageSize(-1);
    arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    return Service::NewStub(
        grpc::CreateCustomChannel(settings.address.toStdString(), grpc::SslCredentials(tls), arguments));
}

} // namespace velmora::test
