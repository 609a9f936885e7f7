/*
 * Test helpers that read a file's text and start a gRPC service over TLS on a free port of the
 * running test process. They then move the desktop settings' address to that port, so a client
 * built from those settings reaches the in-process service.
 */
#pragma once

#include "platform/core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmora::test {

inline std::string fileText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// Starts `service` with the shared backend's certificate on a port of this process and
// points `desktop` at it; null when it cannot listen.
inline std::unique_ptr<grpc::Server> serveOnAPortOfThisProcess(grpc::Service& service, BackendServerSettings& desktop)
{
    // The server key and certificate are read from the directory that holds the desktop's
    // certificate authority file.
    const QDir certificates = QFileInfo(desktop.certificateAuthorityFile).dir();
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back({ fileText(certificates.filePath(QStringLiteral("server.key"))),
        fileText(certificates.filePath(QStringLiteral("server.crt"))) });
    const QString host = desktop.address.left(desktop.address.lastIndexOf(u':'));
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 asks the system for a free port; gRPC writes the chosen one into port once
    // BuildAndStart succeeds, and leaves it 0 when binding fails.
    builder.AddListeningPort((host + QStringLiteral(":0")).toStdString(), grpc::SslServerCredentials(tls), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (port == 0)
        return nullptr;
    desktop.address = host + u':' + QString::number(port);
    return server;
}

} // namespace velmora::test
