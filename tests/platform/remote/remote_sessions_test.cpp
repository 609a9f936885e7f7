/*
 * Tests account sessions on the shared backend through RemoteDesktop objects, each a data folder
 * with authentication and documents services on one RemoteSession. Accounts are written straight
 * into PostgreSQL through a one-connection pool. Operator actions, such as a new password or a
 * disabled account, go the same way or through the velmora-accounts tool, and the desktops' next
 * calls must then fail with the right code and drop the session. Other tests record the token
 * header on a fake TLS Documents server and throttle parallel wrong sign-ins across two server
 * processes. The rest check the servers' database role and a server's refusal to start without
 * staff.
 */
#include "platform/auth/embedded_authentication.h"
#include "platform/auth/password_hash.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_authentication.h"
#include "remote/remote_document_database.h"
#include "remote/remote_session.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "tests/platform/auth/auth_fixture.h"
#include "tests/platform/remote/remote_desktop.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/people.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <grpcpp/grpcpp.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>

namespace velmora::test {
namespace {

class RemoteSessions : public ::testing::Test {
protected:
    // Accounts are cleared before each test, so addAccount never meets an existing address.
    void SetUp() override { backend.clearAccounts(); }

    void addAccount(const QString& email)
    {
        accounts::AccountRecord a;
        // The uid is built as "uid-" plus the address; later tests rebuild it the same way to
        // update the row. Every account gets kPassword.
        a.uid = QStringLiteral("uid-") + email;
        a.email = email;
        a.passwordHash = accounts::hashPassword(kPassword, PasswordHashSettings { 1, 8 * 1024 });
        a.createdAt = Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch());
        pool.withConnection([&](server::SqlConnection& sql) { server::account_rows::insert(sql, a); });
    }

    qint64 sessionRows()
    {
        qint64 count = 0;
        pool.withConnection(
            [&](server::SqlConnection& sql) { count = sql.run("SELECT count(*)::text FROM sessions").bytes(0, 0).toLongLong(); });
        return count;
    }

    LocalBackend& backend = sharedBackend();
    // With one connection, the withConnection calls run one at a time.
    server::ConnectionPool pool { backend.conninfo(), 1 };
};

TEST_F(RemoteSessions, SignOutOnOneDesktopEndsOnlyThatDesktopsSession)
{
    addAccount(kStaffAddress);
    RemoteDesktop office(backend.settingsFor()), laptop(backend.settingsFor());
    await(office.auth.signIn(kStaffAddress, kPassword));
    await(laptop.auth.signIn(kStaffAddress, kPassword));
    // Each sign-in adds its own sessions row, so one account on two desktops gives two rows.
    EXPECT_EQ(sessionRows(), 2);

    // The desktop keeps its token and user only, owner-only.
    QFile kept(office.data.file(QString::fromLatin1(RemoteSession::kFileName)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(kept.readAll().toStdString());
    // The loop fails on, and names, any key outside the five allowed.
    for (const auto& [key, value] : json.items())
        EXPECT_TRUE(key == "token" || key == "uid" || key == "email" || key == "displayName" || key == "emailVerified")
            << key;
    EXPECT_EQ(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    await(office.auth.signOut());
    EXPECT_FALSE(office.auth.currentUser().has_value());
    // Sign-out deletes the desktop's session file and only its own server row; the laptop's reload
    // still succeeds.
    EXPECT_FALSE(QFile::exists(kept.fileName()));
    EXPECT_EQ(sessionRows(), 1);
    await(laptop.auth.reload());
    EXPECT_TRUE(laptop.auth.currentUser().has_value());
    // Once signed out, the office desktop has no user left to reload.
    EXPECT_EQ(failureCode(office.auth.reload()), QStringLiteral("no-current-user"));
}

TEST_F(RemoteSessions, APasswordChangeEndsEverySessionAndADisabledAccountsNextCallFails)
{
    addAccount(kStaffAddress);
    addAccount(QStringLiteral("sam@example.org"));
    RemoteDesktop office(backend.settingsFor()), laptop(backend.settingsFor()), student(backend.settingsFor()),
        studentsPhone(backend.settingsFor());
    await(office.auth.signIn(kStaffAddress, kPassword));
    await(laptop.auth.signIn(kStaffAddress, kPassword));
    await(student.auth.signIn(QStringLiteral("sam@example.org"), kPassword));
    await(studentsPhone.auth.signIn(QStringLiteral("sam@example.org"), kPassword));
    const QString samsRecord = QStringLiteral("students/sam@example.org");
    await(studentsPhone.documents.doc(samsRecord).set({ { "email", "sam@example.org" } }));
    // The hash is changed in the database, as an operator would, with no call from any desktop.
    pool.withConnection([&](server::SqlConnection& sql) {
        server::account_rows::setPasswordHash(sql, QStringLiteral("uid-") + kStaffAddress,
            accounts::hashPassword(QStringLiteral("a new password"), PasswordHashSettings { 1, 8 * 1024 }));
    });
    // Both staff desktops learn on their next call, a reload or a forced idToken, and each drops
    // its user and session file. The student on another account still reloads.
    EXPECT_EQ(failureCode(office.auth.reload()), QStringLiteral("user-token-expired"));
    EXPECT_EQ(failureCode(laptop.auth.idToken(true)), QStringLiteral("user-token-expired"));
    EXPECT_FALSE(office.auth.currentUser().has_value());
    EXPECT_FALSE(laptop.auth.currentUser().has_value());
    EXPECT_FALSE(QFile::exists(laptop.data.file(QString::fromLatin1(RemoteSession::kFileName))));
    await(student.auth.reload());

    // Once the account is disabled, one desktop learns through authentication and the phone
    // through documents.
    pool.withConnection([&](server::SqlConnection& sql) {
        server::account_rows::setDisabled(sql, QStringLiteral("uid-sam@example.org"), true);
    });
    EXPECT_EQ(failureCode(student.auth.enrolledFactors()), QStringLiteral("user-disabled"));
    EXPECT_FALSE(student.auth.currentUser().has_value());
    // The documents service refuses the account's other session as well, which ends there,
    // saying why.
    EXPECT_EQ(failureCode(studentsPhone.documents.doc(samsRecord).get()), QStringLiteral("user-disabled"));
    EXPECT_FALSE(studentsPhone.auth.currentUser().has_value());
    // A restart does not bring an ended session back.
    RemoteDesktop restarted(backend.settingsFor());
    EXPECT_FALSE(restarted.auth.currentUser().has_value());
}

// A read made in the session waits behind a write; the server refuses the write as the
// session ended, and the read, which goes next, is refused the same way, not sent
// signed out and refused as not allowed.
TEST_F(RemoteSessions, ACallWaitingWhenTheServerEndsTheSessionIsRefusedAsEnded)
{
    addAccount(QStringLiteral("sam@example.org"));
    RemoteDesktop desktop(backend.settingsFor());
    await(desktop.auth.signIn(QStringLiteral("sam@example.org"), kPassword));
    const QString samsRecord = QStringLiteral("students/sam@example.org");
    await(desktop.documents.doc(samsRecord).set({ { "email", "sam@example.org" } }));
    pool.withConnection([&](server::SqlConnection& sql) {
        server::account_rows::setDisabled(sql, QStringLiteral("uid-sam@example.org"), true);
    });

    QCoro::Task<> write = desktop.documents.doc(samsRecord).merge({ { "phone", "+44 20 7946 0000" } });
    QCoro::Task<DocumentSnapshot> read = desktop.documents.doc(samsRecord).get();
    // Both say why the session ended: its account was disabled.
    EXPECT_EQ(failureCode(std::move(write)), QStringLiteral("user-disabled"));
    EXPECT_EQ(failureCode(std::move(read)), QStringLiteral("user-disabled"));
    // After both refusals the desktop has no current user.
    EXPECT_FALSE(desktop.auth.currentUser().has_value());
}

// A documents server that notes the session token each call carries.
class TokenRecordingDocuments final : public backend::v1::Documents::Service {
public:
    // Records the token metadata of each Get, or an empty string when a call carries none, and
    // answers OK with an empty response.
    grpc::Status Get(grpc::ServerContext* context, const backend::v1::GetRequest*, backend::v1::GetResponse*) override
    {
        const auto found = context->client_metadata().find(std::string(kSessionTokenKey));
        // Handlers can run on gRPC threads, so tokens is guarded, and the test takes the same
        // mutex before reading it.
        const std::lock_guard lock(mutex);
        tokens.push_back(found == context->client_metadata().end() ? std::string()
                                                                  : std::string(found->second.data(), found->second.size()));
        return grpc::Status::OK;
    }

    std::mutex mutex;
    std::vector<std::string> tokens;
};

TEST_F(RemoteSessions, TheDocumentDatabaseSendsTheSessionsTokenWithEveryCall)
{
    addAccount(kStaffAddress);
    const BackendServerSettings real = backend.settingsFor();
    const QString folder = QFileInfo(real.certificateAuthorityFile).absolutePath();
    const auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    grpc::SslServerCredentialsOptions tls;
    // The fake pairs the real server's key from the CA file's folder with the CA certificate, so a
    // desktop that trusts that CA accepts it.
    tls.pem_key_cert_pairs.push_back({ read(folder + QStringLiteral("/server.key")), read(real.certificateAuthorityFile) });
    TokenRecordingDocuments recorder;
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 asks for any free port, which is written into port on start. If it is still 0,
    // nothing listened.
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(tls), &port);
    builder.RegisterService(&recorder);
    const std::unique_ptr<grpc::Server> fake = builder.BuildAndStart();
    ASSERT_NE(port, 0);

    BackendServerSettings recording = real;
    recording.address = QStringLiteral("127.0.0.1:%1").arg(port);
    // Sign-in goes through the real backend, while documents shares that session but sends its
    // calls to the fake.
    RemoteDesktop desktop(real);
    RemoteDocumentDatabase documents(recording, desktop.session);
    await(documents.open());
    // There are three Gets: before sign-in, while signed in and after sign-out. They must carry an
    // empty token, one of at least 32 bytes, and an empty one again.
    await(documents.doc("students/a").get());
    await(desktop.auth.signIn(kStaffAddress, kPassword));
    await(documents.doc("students/a").get());
    await(desktop.auth.signOut());
    await(documents.doc("students/a").get());
    fake->Shutdown();
    const std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.tokens.size(), 3u);
    EXPECT_EQ(recorder.tokens[0], "");
    EXPECT_GE(recorder.tokens[1].size(), 32u);
    EXPECT_EQ(recorder.tokens[2], "");
}

TEST_F(RemoteSessions, ThrottlingHoldsAcrossServerProcessesAndConcurrentSignIns)
{
    addAccount(kStaffAddress);
    const int second = backend.startServer();
    std::vector<std::unique_ptr<RemoteDesktop>> desktops;
    // There are 2 × kMaxFailures attempts, even indexes on server 0 and odd ones on the second, so
    // each server takes half.
    std::vector<detail::Outcome<void>> outcomes(2 * EmbeddedAuthentication::kMaxFailures);
    for (size_t i = 0; i < outcomes.size(); ++i)
        desktops.push_back(std::make_unique<RemoteDesktop>(backend.settingsFor(i % 2 == 0 ? 0 : second)));
    // Every wrong password at once, half through each server: no more than the limit
    // are checked.
    std::vector<QCoro::Task<>> running;
    for (size_t i = 0; i < outcomes.size(); ++i)
        running.push_back(detail::capture(desktops[i]->auth.signIn(kStaffAddress, QStringLiteral("wrong")), &outcomes[i]));
    ASSERT_TRUE(waitUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.done; }); }));
    int checked = 0, refused = 0;
    for (const auto& outcome : outcomes) {
        try {
            // Each outcome holds a ServiceError. If kMaxFailures were 5, ten attempts would give 5
            // invalid-credential and 5 too-many-requests.
            std::rethrow_exception(outcome.error);
        } catch (const ServiceError& error) {
            checked += error.code() == u"invalid-credential";
            refused += error.code() == u"too-many-requests";
        }
    }
    EXPECT_EQ(checked, EmbeddedAuthentication::kMaxFailures);
    EXPECT_EQ(refused, EmbeddedAuthentication::kMaxFailures);
    // Afterwards even the right password is refused on both servers, so the limit is shared by
    // both processes.
    for (const int server : { 0, second }) {
        RemoteDesktop desktop(backend.settingsFor(server));
        EXPECT_EQ(failureCode(desktop.auth.signIn(kStaffAddress, kPassword)), QStringLiteral("too-many-requests"));
    }
}

// The operator tool on the server's database, as on a data folder.
QString runTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    // Output and errors are merged, so a nonzero exit prints everything the tool wrote.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(binaryPath(QStringLiteral("bin/velmora-accounts")),
        QStringList { QStringLiteral("--database"), sharedBackend().serverConninfo(), QStringLiteral("--settings"),
            sourcePath(QStringLiteral("config/velmora.json")) }
            + arguments);
    tool.write(input);
    // Input such as a password line goes to stdin, which is then closed so the tool sees its end.
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(kWaitLimitMs));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    return QString::fromUtf8(tool.readAll());
}

TEST_F(RemoteSessions, TheOperatorToolWorksOnTheServersDatabase)
{
    addAccount(QStringLiteral("sam@example.org"));
    RemoteDesktop student(backend.settingsFor());
    await(student.auth.signIn(QStringLiteral("sam@example.org"), kPassword));
    // Creates a staff account, with its password read from stdin.
    runTool({ QStringLiteral("create"), QStringLiteral("ivy@velmora.co.uk"), QStringLiteral("--name"),
                QStringLiteral("Ivy Hart") },
        "ivy's password\n");
    RemoteDesktop staff(backend.settingsFor());
    await(staff.auth.signIn(QStringLiteral("ivy@velmora.co.uk"), QStringLiteral("ivy's password")));
    EXPECT_EQ(staff.auth.currentUser()->displayName, QStringLiteral("Ivy Hart"));
    // The list must name the student and contain no argon2 hash text.
    const QString listed = runTool({ QStringLiteral("list") });
    EXPECT_TRUE(listed.contains(u"sam@example.org")) << listed.toStdString();
    EXPECT_FALSE(listed.contains(u"$argon2")) << "the list shows no secrets";

    // disable and set-password act on accounts that have live sessions, and each account's next
    // reload fails with its own code.
    runTool({ QStringLiteral("disable"), QStringLiteral("sam@example.org") });
    EXPECT_EQ(failureCode(student.auth.reload()), QStringLiteral("user-disabled"));
    runTool({ QStringLiteral("set-password"), QStringLiteral("ivy@velmora.co.uk") }, "another password\n");
    EXPECT_EQ(failureCode(staff.auth.reload()), QStringLiteral("user-token-expired"));
}

TEST_F(RemoteSessions, TheServersConnectAsARoleThatOwnsTheirTablesAndNothingMore)
{
    // Connects with the servers' connection string rather than the test's, in order to inspect
    // that role.
    server::ConnectionPool asServer(backend.serverConninfo(), 1);
    asServer.withConnection([](server::SqlConnection& sql) {
        const server::SqlRows role
            = sql.run("SELECT rolsuper::text, rolcreatedb::text, rolcreaterole::text, rolreplication::text, "
                      "rolbypassrls::text, (SELECT count(*) FROM pg_auth_members WHERE member = r.oid)::text "
                      "FROM pg_roles r WHERE rolname = current_user");
        ASSERT_EQ(role.size(), 1);
        // Columns 0 to 4 are the superuser, create-database, create-role, replication and
        // bypass-RLS flags, all of which must be false. Column 5 counts role memberships.
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(role.bytes(0, column), "false") << "privilege " << column;
        EXPECT_EQ(role.bytes(0, 5), "0") << "it is a member of no other role";
        EXPECT_EQ(sql.run("SELECT count(*)::text FROM pg_tables WHERE schemaname = 'public' AND tableowner <> current_user")
                      .bytes(0, 0),
            "0")
            << "the servers made every table they use";
    });
}

TEST_F(RemoteSessions, AServerRefusesToStartWithoutAStaffAccountAndSaysHowToMakeOne)
{
    pool.withConnection([](server::SqlConnection& sql) {
        // A new, empty database holds no accounts, so it has no staff account.
        sql.run("DROP DATABASE IF EXISTS no_staff");
        sql.run("CREATE DATABASE no_staff");
    });
    const QString folder = QFileInfo(backend.settingsFor().certificateAuthorityFile).absolutePath();
    TempDataDir dir;
    QFile settings(dir.file(QStringLiteral("server.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // This is the backend's connection string with its dbname switched to the new database.
    const QString conninfo = QString(backend.conninfo()).replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=no_staff"));
    // The settings reuse the shared backend's TLS files and the repository's deployment config,
    // and listen on port 0.
    settings.write(QStringLiteral(R"({"listen": "127.0.0.1:0", "tlsCertificate": "%1/server.crt",
"tlsKey": "%1/server.key", "postgres": "%2", "deployment": "%3", "spool": "%4"})")
                       .arg(folder, conninfo, sourcePath(QStringLiteral("config/velmora.json")), dir.file(QStringLiteral("spool")))
                       .toUtf8());
    settings.close();
    QProcess server;
    server.start(binaryPath(QStringLiteral("bin/velmora-server")), { QStringLiteral("--settings"), settings.fileName() });
    ASSERT_TRUE(server.waitForFinished(kWaitLimitMs));
    // The server must exit with 1, print on stderr the exact velmora-accounts command with this
    // connection string to create the admin, and write nothing to stdout.
    EXPECT_EQ(server.exitCode(), 1);
    const QString said = QString::fromUtf8(server.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("velmora-accounts --database '%1'").arg(conninfo))) << said.toStdString();
    EXPECT_TRUE(said.contains(u"create admin@velmora.co.uk --name")) << said.toStdString();
    EXPECT_TRUE(server.readAllStandardOutput().isEmpty()) << "it never listened";
}

} // namespace
} // namespace velmora::test
