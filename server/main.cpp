// velmora-server: the shared backend's documents, accounts, files and push services over
// PostgreSQL, and the delivery of the queued push notifications and e-mails.
//
//   velmora-server --settings server.json
//   velmora-server --health HOST:PORT --certificate-authority FILE [--server-name NAME]
//
// Applies the schema migrations, refuses to start while the database has no staff
// account (and says how to make the first one), listens with TLS and prints one line
// "velmora-server listening on HOST:PORT" once calls are accepted. SIGTERM or
// SIGINT stops it within its grace (timeouts.stopMs), with exit status 0 when every
// call had ended by then and 1 when some had not. The process holds no state of its
// own: several can serve one database. With --health it asks the server at HOST:PORT
// instead whether it serves (its gRPC health service, within 2 s), and exits 0 only
// when it does: the check a load balancer runs. --server-name is the name on the
// certificate when HOST is an address. With --hash-passwords it is one of a server's
// password-hashing processes, which the server starts itself (server/password_hasher.h).
#include "server/account_rows.h"
#include "server/accounts_service.h"
#include "server/connections_per_address.h"
#include "server/delivery_worker.h"
#include "server/document_service.h"
#include "server/freed_memory.h"
#include "server/file_service.h"
#include "server/health_probe.h"
#include "server/listen_address.h"
#include "server/migrations.h"
#include "server/password_hasher.h"
#include "server/postgres_connection.h"
#include "server/push_service.h"
#include "server/server_settings.h"
#include "server/session_store.h"
#include "server/stop_signal.h"

#include "platform/core/service_error.h"

#include <QFile>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1 cannot be read (%2)").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Memory a call freed goes back to the system rather than staying with the thread that
// freed it. gRPC serves calls on threads it makes as they are needed, and the allocator
// would give each of them an arena of its own, which keeps the largest answer its thread
// ever built; over hours a server would hold that for every thread it ever ran. A few
// shared arenas, set before the process makes its first thread (the limit is read when
// a thread first needs an arena of its own), and large blocks (answers, requests,
// results) mapped apart and unmapped when freed, keep the arenas few; what the arenas
// keep freed between the blocks still in use is handed back by FreedMemory.
void returnFreedMemory()
{
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

int run(const QString& settingsPath)
{
    using namespace velmora::server;
    returnFreedMemory();
    ServerSettings settings = ServerSettings::load(settingsPath);
    // The same program as this one, even once an upgrade has replaced its file.
    settings.passwordHashProgram = QStringLiteral("/proc/self/exe");
    if (settings.deploymentSettingsFile.isEmpty() || settings.spoolDir.isEmpty())
        throw std::runtime_error(QStringLiteral("server settings file %1: keys \"deployment\" (the desktops' settings "
                                                "file) and \"spool\" (the folder for outgoing e-mail) must be text")
                                     .arg(settingsPath)
                                     .toStdString());
    const velmora::Settings deployment = velmora::Settings::load(settings.deploymentSettingsFile);

    // From here on a stop signal ends the process within its grace, a start-up that
    // waits for another server's migration too.
    StopSignal stop { std::chrono::milliseconds(settings.stopGraceMs) };

    const auto ms = [](qint64 value) { return int(std::min<qint64>(value, INT32_MAX)); };
    ConnectionPool pool(settings.postgres, settings.connections,
        SessionLimits { ms(settings.lockTimeoutMs), ms(settings.statementTimeoutMs),
            ms(settings.idleInTransactionTimeoutMs) },
        PoolShares { settings.connectionsPerClient, settings.connectionsPerSignedOutClient,
            settings.heldConnectionsPerClient, settings.heldConnectionsPerSignedOutClient });
    bool staffAccountExists = false;
    bool migrated = false;
    pool.withConnection([&](SqlConnection& sql) {
        migrated = applyMigrationsUnlessStopped(sql, [&stop] { return stop.requested(); });
        if (migrated)
            staffAccountExists = account_rows::anyInDomain(sql, deployment.staffEmailDomain);
    });
    if (!migrated)
        return 0;
    // Nobody can register a staff account through the application, so without one made
    // by the operator nobody could ever administer the agency.
    if (!staffAccountExists) {
        const QString database = settings.postgres.contains(QStringLiteral("password"))
            ? QStringLiteral("CONNECTION-STRING")
            : settings.postgres;
        const QString first
            = deployment.mainAdminEmail.isEmpty() ? QStringLiteral("NAME@") + deployment.staffEmailDomain : deployment.mainAdminEmail;
        std::fprintf(stderr,
            "velmora-server: the database has no staff account yet. Make the first one with\n"
            "  velmora-accounts --database '%s' --settings '%s' create %s --name \"DISPLAY NAME\" --verified\n"
            "and start the server again.\n",
            qPrintable(database), qPrintable(settings.deploymentSettingsFile), qPrintable(first));
        return 1;
    }

    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back(
        { readFile(settings.tlsKeyFile).toStdString(), readFile(settings.tlsCertificateFile).toStdString() });
    const SessionStore sessions(pool, deployment.staffEmailDomain, deployment.mainAdminEmail, settings.sessionLifetime);
    ServerStreams streams(settings.maxOpenStreams);
    DocumentService documents(settings, pool, sessions, streams);
    documents.indexQueriedFields();
    AccountsService accounts(settings, deployment, pool, sessions);
    FileService files(settings, pool, sessions, streams);
    DeliveryBell bell;
    PushService push(settings, pool, bell, streams);
    const FreedMemory freedMemory(std::chrono::milliseconds(settings.freedMemoryMs));
    const DeliveryWorker delivery(
        settings, MailSender { deployment.publicContactEmail, deployment.productSiteLink }, pool, bell);
    // A balancer asks this rather than opening a connection: a process that is stopped
    // or hung still accepts connections, but answers nothing.
    grpc::EnableDefaultHealthCheckService(true);
    requirePortFree(settings.listen);
    ConnectionsPerAddress connections(settings.connectionsPerAddress);
    grpc::ServerBuilder builder;
    connections.applyTo(builder);
    int port = 0;
    builder.AddListeningPort(settings.listen.toStdString(), grpc::SslServerCredentials(tls), &port);
    // gRPC itself refuses only what is far past the limit; the service refuses the
    // rest with INVALID_ARGUMENT.
    builder.SetMaxReceiveMessageSize(int(std::min<qint64>(settings.maxMessageBytes * 2, INT32_MAX)));
    builder.SetMaxSendMessageSize(-1);
    // Desktops ping every 5 s while a call is open (their push stream always is), to
    // notice a server that stopped answering; below this a ping counts against them.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 4000);
    // What a client may send ahead of the service's reading is a fixed window per call,
    // not one that grows with the bandwidth measured: a server that falls behind its
    // uploads holds no more of their bytes for it.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1024 * 1024);
    // A connection's calls past this wait in their client rather than each holding a
    // thread of this process.
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, settings.callsPerConnection);
    builder.RegisterService(&documents);
    builder.RegisterService(&accounts);
    builder.RegisterService(&files);
    builder.RegisterService(&push);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || port == 0)
        throw std::runtime_error("cannot listen on " + settings.listen.toStdString());

    const QString host = settings.listen.left(settings.listen.lastIndexOf(u':'));
    std::printf("velmora-server listening on %s:%d\n", qPrintable(host), port);
    std::fflush(stdout);

    if (!stop.serving(*server, bell)) {
        bell.stop();
        stop.shutDown(*server);
    }
    server->Wait();
    stop.finish();
    return 0;
}

int checkHealth(const QString& address, const QString& authorityPath, const QString& serverName)
{
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = readFile(authorityPath).toStdString();
    grpc::ChannelArguments arguments;
    if (!serverName.isEmpty())
        arguments.SetSslTargetNameOverride(serverName.toStdString());
    const auto channel
        = grpc::CreateCustomChannel(address.toStdString(), grpc::SslCredentials(tls), arguments);
    const bool serving = velmora::server::answersHealthy(channel, std::chrono::seconds(2));
    std::printf("%s %s\n", qPrintable(address), serving ? "serves" : "does not answer");
    return serving ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], velmora::server::PasswordHasher::kHashingArgument) == 0)
        return velmora::server::PasswordHasher::serve(STDIN_FILENO);
    QString settingsPath;
    QString healthAddress;
    QString authorityPath;
    QString serverName;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0)
            settingsPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--health") == 0)
            healthAddress = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--certificate-authority") == 0)
            authorityPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--server-name") == 0)
            serverName = QString::fromLocal8Bit(argv[++i]);
    }
    if (settingsPath.isEmpty() == (healthAddress.isEmpty() || authorityPath.isEmpty())) {
        std::fprintf(stderr,
            "usage: velmora-server --settings FILE\n"
            "       velmora-server --health HOST:PORT --certificate-authority FILE [--server-name NAME]\n");
        return 2;
    }
    try {
        if (settingsPath.isEmpty())
            return checkHealth(healthAddress, authorityPath, serverName);
        return run(settingsPath);
    } catch (const velmora::ServiceError& error) {
        std::fprintf(stderr, "velmora-server: %s\n", qPrintable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-server: %s\n", error.what());
    }
    return 1;
}
