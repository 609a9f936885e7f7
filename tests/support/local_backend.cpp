/*
 * Runs a throwaway backend for tests: a PostgreSQL cluster and a self-signed TLS certificate in a
 * temporary folder, and any number of velmora-server processes that use them. The constructor has
 * to do its steps in order: make the folders, run initdb, make the certificate, start PostgreSQL,
 * create the server role, and make the operator's staff account. Each server gets its own JSON
 * settings file, named by its index in servers_. That index is how tests later restart, pause,
 * kill, measure or health-check that server. Database helpers open a fresh libpq connection for
 * each statement, as the superuser over the Unix socket.
 */
#include "tests/support/local_backend.h"
#include "tests/support/await.h"
#include "tests/support/process_cpu.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <pwd.h>
#include <sys/prctl.h>

#include <csignal>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

namespace {

// The folder that initdb and pg_ctl are started from.
const QString kPostgresBin = QStringLiteral("/usr/lib/postgresql/15/bin");

// Output is merged so that a failure message carries both stdout and stderr. It throws when the
// program is still running after kWaitLimitMs, ends abnormally, or exits with a non-zero code.
void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitLimitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 failed: %3")
                                     .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()))
                                     .toStdString());
}

} // namespace

// The same settings path is handed to the accounts tool and written into every server's settings.
Settings LocalBackend::deploymentSettings()
{
    return Settings::load(QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS));
}

LocalBackend::LocalBackend()
{
    if (!root_.isValid())
        throw std::runtime_error("no temporary folder for the backend");
    // The cluster's owner must reach its folders.
    QFile::setPermissions(root_.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    QDir(root_.path()).mkpath(QStringLiteral("cluster"));
    QDir(root_.path()).mkpath(QStringLiteral("socket"));
    // PostgreSQL refuses to run as root. Under root, the two folders are handed to "nobody" and
    // runAsOwner wraps each command in runuser. For any other user, owner_ stays empty and
    // commands run directly.
    if (geteuid() == 0) {
        owner_ = QStringLiteral("nobody");
        const passwd* user = getpwnam("nobody");
        if (!user)
            throw std::runtime_error("no unprivileged user to run PostgreSQL as");
        for (const char* folder : { "cluster", "socket" })
            if (chown(QFile::encodeName(root_.filePath(QString::fromLatin1(folder))).constData(), user->pw_uid,
                    user->pw_gid)
                != 0)
                throw std::runtime_error("cannot hand the cluster folder to its user");
    }
    // Trust authentication lets any local connection as "velmora" in without a password. --no-sync
    // skips flushing the new cluster to disk.
    runAsOwner(
        { kPostgresBin + QStringLiteral("/initdb"), QStringLiteral("-D"), root_.filePath(QStringLiteral("cluster")),
            QStringLiteral("-U"), QStringLiteral("velmora"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync") });
    run(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), root_.filePath(QStringLiteral("server.key")), QStringLiteral("-out"),
            root_.filePath(QStringLiteral("server.crt")), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost") });
    startPostgres();
    // The servers and the accounts tool connect as this role (see serverConninfo). In PostgreSQL
    // 15, owning the database is what lets it create objects in the public schema.
    runStatement("CREATE ROLE velmora_server LOGIN");
    runStatement("ALTER DATABASE postgres OWNER TO velmora_server");
    // Made the operator's way: a server refuses to start without a staff account.
    makeStaffAccount(QString::fromLatin1(kOperatorEmail), QString::fromLatin1(kOperatorPassword));
}

// The tool connects as velmora_server. The password goes in on stdin with a newline, and stdin is
// then closed so the tool sees the end of its input. The result is true only for a normal exit
// with code 0. The tool's output is stored in said even on failure, so callers can quote it.
bool LocalBackend::runAccountsTool(const QStringList& arguments, const QString& password, QByteArray* said) const
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(VELMORA_ACCOUNTS_PROGRAM),
        QStringList { QStringLiteral("--database"), serverConninfo(), QStringLiteral("--settings"),
            QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS) }
            + arguments);
    tool.write(password.toUtf8() + '\n');
    tool.closeWriteChannel();
    const bool done
        = tool.waitForFinished(kWaitLimitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (said)
        *said = tool.readAll();
    return done;
}

void LocalBackend::operatorCommand(const QStringList& arguments, const QString& input) const
{
    QByteArray said;
    if (!runAccountsTool(arguments, input, &said))
        throw std::runtime_error("velmora-accounts " + arguments.join(u' ').toStdString() + " failed: " + said.toStdString());
}

// Like operatorCommand, except the tool is pointed at a data folder with --data-dir instead of at
// a database, so no LocalBackend is needed. Output is read only when the run fails.
void operatorCommandOnFolder(const QString& dataDir, const QStringList& arguments, const QString& input)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(VELMORA_ACCOUNTS_PROGRAM),
        QStringList { QStringLiteral("--data-dir"), dataDir, QStringLiteral("--settings"),
            QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS) }
            + arguments);
    tool.write(input.toUtf8() + '\n');
    tool.closeWriteChannel();
    const bool done
        = tool.waitForFinished(kWaitLimitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!done)
        throw std::runtime_error(
            "velmora-accounts " + arguments.join(u' ').toStdString() + " failed: " + tool.readAll().toStdString());
}

// First tries to create a verified account, named after the part of the address before '@'
// ("ops@host" gives "ops"). If that fails for any reason, it sets the password on the existing
// account instead. It throws only when both fail, quoting the second attempt's output.
void LocalBackend::makeStaffAccount(const QString& email, const QString& password) const
{
    QByteArray said;
    if (runAccountsTool({ QStringLiteral("create"), email, QStringLiteral("--name"), email.section(u'@', 0, 0),
                            QStringLiteral("--verified") },
            password, &said))
        return;
    if (!runAccountsTool({ QStringLiteral("set-password"), email }, password, &said))
        throw std::runtime_error(
            "velmora-accounts could not make the account " + email.toStdString() + ": " + said.toStdString());
}

// Unlike makeStaffAccount there is no fallback: an account that cannot be created, including one
// that already exists, throws.
void LocalBackend::addAccount(const QString& email, const QString& displayName, const QString& password, bool verified)
{
    QStringList arguments { QStringLiteral("create"), email, QStringLiteral("--name"), displayName };
    if (verified)
        arguments.append(QStringLiteral("--verified"));
    QByteArray said;
    if (!runAccountsTool(arguments, password, &said))
        throw std::runtime_error(
            "velmora-accounts could not make the account " + email.toStdString() + ": " + said.toStdString());
}

// Servers are stopped before PostgreSQL, since they hold connections to it. Each running server
// gets SIGTERM, then SIGKILL if it is still up after kWaitLimitMs, and the last wait reaps it.
LocalBackend::~LocalBackend()
{
    for (Server& server : servers_) {
        if (server.process && server.process->state() != QProcess::NotRunning) {
            server.process->terminate();
            if (!server.process->waitForFinished(kWaitLimitMs))
                server.process->kill();
            server.process->waitForFinished(kWaitLimitMs);
        }
    }
    // A destructor must not throw, so a failed stop is only logged.
    try {
        stopPostgres();
    } catch (const std::exception& error) {
        qWarning("%s", error.what());
    }
}

void LocalBackend::runAsOwner(const QStringList& command)
{
    if (owner_.isEmpty())
        run(command.first(), command.mid(1));
    else
        run(QStringLiteral("runuser"), QStringList { QStringLiteral("-u"), owner_, QStringLiteral("--") } + command);
}

// Calling this again while the cluster runs does nothing. The empty listen_addresses turns TCP
// off, so clients reach the cluster only through the socket in its own folder. Port 5432 then only
// names that socket file, so backends in separate folders do not clash. -w makes pg_ctl wait until
// the cluster accepts connections.
void LocalBackend::startPostgres()
{
    if (postgresRunning_)
        return;
    const QString options = QStringLiteral("-c listen_addresses= -k %1 -p 5432 -c fsync=off -c max_connections=100")
                                .arg(root_.filePath(QStringLiteral("socket")));
    runAsOwner({ kPostgresBin + QStringLiteral("/pg_ctl"), QStringLiteral("start"), QStringLiteral("-w"),
        QStringLiteral("-D"), root_.filePath(QStringLiteral("cluster")), QStringLiteral("-l"),
        root_.filePath(QStringLiteral("socket/postgres.log")), QStringLiteral("-o"), options });
    postgresRunning_ = true;
}

// The flag is cleared before pg_ctl runs, so a stop that throws is not tried again by the
// destructor. Crash uses "immediate" mode, which ends at once without a shutdown checkpoint. Every
// other value uses "fast", which rolls back open transactions and disconnects clients.
void LocalBackend::stopPostgres(Stop how)
{
    if (!postgresRunning_)
        return;
    postgresRunning_ = false;
    runAsOwner({ kPostgresBin + QStringLiteral("/pg_ctl"), QStringLiteral("stop"), QStringLiteral("-w"),
        QStringLiteral("-m"), how == Stop::Crash ? QStringLiteral("immediate") : QStringLiteral("fast"),
        QStringLiteral("-D"), root_.filePath(QStringLiteral("cluster")) });
}

// Written into each server's settings as "spool".
QString LocalBackend::spoolDir() const
{
    return root_.filePath(QStringLiteral("spool"));
}

// The superuser connection, used by the test's own statements. A host that is a folder path makes
// libpq use the Unix socket in that folder.
QString LocalBackend::conninfo() const
{
    return QStringLiteral("host=%1 port=5432 user=velmora dbname=postgres")
        .arg(root_.filePath(QStringLiteral("socket")));
}

// The role the servers and the accounts tool use. Each server adds its own application_name, such
// as "server-0".
QString LocalBackend::serverConninfo() const
{
    return QStringLiteral("host=%1 port=5432 user=velmora_server dbname=postgres")
        .arg(root_.filePath(QStringLiteral("socket")));
}

void LocalBackend::runStatement(const char* statement) const
{
    // A TRUNCATE locks its tables in its own order, and a server reading two of them
    // at once (its outbox delivery does, at any time) may hold them in the other:
    // PostgreSQL ends one side of such a deadlock, and the TRUNCATE is tried again.
    constexpr int kTries = 5;
    // Each try uses a new connection and retries at once. 40P01 is PostgreSQL's deadlock_detected
    // state. A failed connection or any other error has no deadlock state, so it throws on the
    // first try, with libpq's message read before PQfinish frees it. Five deadlocks in a row throw
    // too.
    for (int attempt = 1;; ++attempt) {
        PGconn* connection = PQconnectdb(conninfo().toUtf8().constData());
        PGresult* result = PQexec(connection, statement);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const bool deadlock = state && std::string(state) == "40P01";
        const std::string message = PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
        if (done)
            return;
        if (!deadlock || attempt == kTries)
            throw std::runtime_error(std::string("cannot run ") + statement + ": " + message);
    }
}

void LocalBackend::clearDocuments() const
{
    // All four tables are emptied in one statement, which is the TRUNCATE the deadlock retry in
    // runStatement is there for.
    runStatement("TRUNCATE documents, field_index, outbox_queue, community_posts_made");
}

void LocalBackend::clearFiles() const
{
    runStatement("TRUNCATE stored_objects, stored_object_chunks, upload_chunks");
}

// Answers -1, not 0, when the query fails, so callers can tell an error from an empty table.
int LocalBackend::storedFileCount() const
{
    PGconn* connection = PQconnectdb(conninfo().toUtf8().constData());
    PGresult* result = PQexec(connection, "SELECT count(*) FROM stored_objects");
    const int count = PQresultStatus(result) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(result, 0, 0)).toInt() : -1;
    PQclear(result);
    PQfinish(connection);
    return count;
}

void LocalBackend::clearAccounts() const
{
    // Counted before the statements run, so the count also includes clears that throw.
    ++accountsCleared_;
    runStatement("TRUNCATE account_factors, sessions, push_tokens, push_deliveries, push_stream_leases, "
                 "sign_in_challenges, pending_factor_secrets, sign_in_failures, reset_requests, reset_tokens");
    // Every account except the operator's is removed. The staff account made in the constructor
    // survives, so servers can keep running between tests.
    runStatement((std::string("DELETE FROM accounts WHERE email <> '") + kOperatorEmail + "'").c_str());
}

// Counts the other sessions in pg_stat_activity whose row matches condition, which is appended
// after AND. A failed query reads as "no activity".
bool LocalBackend::anyActivity(const char* condition) const
{
    PGconn* connection = PQconnectdb(conninfo().toUtf8().constData());
    const QByteArray statement
        = QByteArray("SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND ") + condition;
    PGresult* result = PQexec(connection, statement.constData());
    const bool any = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
        && QByteArray(PQgetvalue(result, 0, 0)) != "0";
    PQclear(result);
    PQfinish(connection);
    return any;
}

// Matches a session with an open transaction whose current statement begins with INSERT INTO
// documents. With waitingForLock, it matches only such a session that is blocked on a lock.
bool LocalBackend::documentWriteInFlight(bool waitingForLock) const
{
    return anyActivity(waitingForLock
            ? "xact_start IS NOT NULL AND wait_event_type = 'Lock' AND query LIKE 'INSERT INTO documents%'"
            : "xact_start IS NOT NULL AND query LIKE 'INSERT INTO documents%'");
}

// With waitingForLock, only a chunk delete blocked on a lock counts. Without it, either a chunk
// delete or a chunk insert in an open transaction counts.
bool LocalBackend::fileWriteInFlight(bool waitingForLock) const
{
    return anyActivity(waitingForLock
            ? "xact_start IS NOT NULL AND wait_event_type = 'Lock' AND query LIKE 'DELETE FROM stored_object_chunks%'"
            : "xact_start IS NOT NULL AND (query LIKE 'DELETE FROM stored_object_chunks%' "
              "OR query LIKE 'INSERT INTO stored_object_chunks%')");
}

// Port 0 lets the system pick a free port. The address read back from the server's output is kept,
// so restartServer listens on the same one.
int LocalBackend::startServer(const QJsonObject& settings)
{
    const int index = int(servers_.size());
    Server server;
    server.overrides = settings;
    server.address = launchServer(server.process, index, QStringLiteral("127.0.0.1:0"), settings);
    servers_.push_back(std::move(server));
    return index;
}

// Returns once the process has started. The server's address is not read, so it stays empty.
int LocalBackend::startServerWithoutWaiting(const QJsonObject& settings)
{
    const int index = int(servers_.size());
    Server server;
    server.overrides = settings;
    launchServer(server.process, index, QStringLiteral("127.0.0.1:0"), settings, false);
    servers_.push_back(std::move(server));
    return index;
}

// The server must have ended first. It comes back with the same overrides, and its settings file
// is rewritten.
void LocalBackend::restartServer(int index)
{
    Server& server = servers_.at(size_t(index));
    if (server.process->state() != QProcess::NotRunning)
        throw std::runtime_error("the server to start again is still running");
    launchServer(server.process, index, server.address, server.overrides);
}

QString LocalBackend::launchServer(std::unique_ptr<QProcess>& process, int index, const QString& listen,
    const QJsonObject& overrides, bool untilListening)
{
    const QString settingsPath = root_.filePath(QStringLiteral("server-%1.json").arg(index));
    QFile settings(settingsPath);
    if (!settings.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the server settings");
    // Defaults every server gets. Each override replaces a whole top-level key. For example,
    // overrides of {"limits": {"connections": 2}} also drop the default maxMessageBytes.
    QJsonObject json { { "listen", listen }, { "tlsCertificate", root_.filePath(QStringLiteral("server.crt")) },
        { "tlsKey", root_.filePath(QStringLiteral("server.key")) },
        { "postgres", serverConninfo() + QStringLiteral(" application_name=server-%1").arg(index) },
        { "deployment", QStringLiteral(VELMORA_DEPLOYMENT_SETTINGS) }, { "spool", spoolDir() },
        { "deliveryPollMs", 1000 },
        { "limits", QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 8 } } } };
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        json.insert(it.key(), it.value());
    settings.write(QJsonDocument(json).toJson());
    settings.close();

    // Any earlier QProcess for this index is destroyed and replaced. stderr goes straight to the
    // test's stderr, while stdout stays readable here for the listening line.
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test process that dies leaves no server behind holding its output open.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // A sanitizer build keeps freed memory aside for a while to catch late uses; kept
    // small, the server's resident memory says what it still holds.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        (sanitizerOptions.isEmpty() ? QString() : sanitizerOptions + u':') + QStringLiteral("quarantine_size_mb=16"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(VELMORA_SERVER_PROGRAM), { QStringLiteral("--settings"), settingsPath });
    if (!untilListening) {
        if (!process->waitForStarted(kWaitLimitMs))
            throw std::runtime_error("velmora-server did not start");
        return {};
    }
    // Output accumulates because the line can arrive in pieces. The loop gives up when no output
    // comes for kWaitLimitMs or the stream ends, then throws with what was gathered.
    static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    QByteArray output;
    while (process->waitForReadyRead(kWaitLimitMs)) {
        output += process->readAll();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1);
    }
    throw std::runtime_error("velmora-server did not start: " + output.toStdString());
}

// SIGKILL gives the server no chance to shut down; the wait reaps the process.
void LocalBackend::killServer(int index)
{
    QProcess& process = *servers_.at(size_t(index)).process;
    process.kill();
    process.waitForFinished(kWaitLimitMs);
}

void LocalBackend::pauseServer(int index)
{
    // A process that has ended has no id: 0 would name the whole process group.
    if (const qint64 pid = servers_.at(size_t(index)).process->processId(); pid > 0)
        ::kill(pid_t(pid), SIGSTOP);
}

void LocalBackend::resumeServer(int index)
{
    if (const qint64 pid = servers_.at(size_t(index)).process->processId(); pid > 0)
        ::kill(pid_t(pid), SIGCONT);
}

// Runs the server program in --health mode against the recorded address, trusting the test
// certificate. Passes only on exit code 0 within kWaitLimitMs.
bool LocalBackend::healthCheckPasses(int index) const
{
    QProcess check;
    check.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    check.start(QStringLiteral(VELMORA_SERVER_PROGRAM),
        { QStringLiteral("--health"), servers_.at(size_t(index)).address, QStringLiteral("--certificate-authority"),
            root_.filePath(QStringLiteral("server.crt")) });
    return check.waitForFinished(kWaitLimitMs) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

namespace {

// The number of a line of /proc/PID/status ("VmRSS", "Threads"), with its unit if it
// has one, or -1.
qint64 statusNumber(qint64 pid, const char* key, QLatin1String unit)
{
    // For "VmRSS:    12345 kB" with key "VmRSS" and unit " kB" this gives 12345; "Threads" passes
    // an empty unit. The result is -1 when the process is gone or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+)%2").arg(QLatin1String(key), unit));
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// A size line of /proc/PID/status ("VmRSS", "VmHWM") in bytes, or -1.
qint64 statusBytes(qint64 pid, const char* key)
{
    // 12345 kB becomes 12641280 bytes; -1 stays -1.
    const qint64 kB = statusNumber(pid, key, QLatin1String(" kB"));
    return kB < 0 ? -1 : kB * 1024;
}

} // namespace

qint64 LocalBackend::serverMemoryBytes(int index) const
{
    return statusBytes(servers_.at(size_t(index)).process->processId(), "VmRSS");
}

void LocalBackend::resetServerPeakMemory(int index) const
{
    // Writing 5 to clear_refs sets the peak of the resident set back to what it holds now.
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(servers_.at(size_t(index)).process->processId()));
    // If the file cannot be opened nothing happens, and a later serverPeakMemoryBytes still
    // includes older peaks.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 LocalBackend::serverPeakMemoryBytes(int index) const
{
    return statusBytes(servers_.at(size_t(index)).process->processId(), "VmHWM");
}

int LocalBackend::serverThreads(int index) const
{
    return int(statusNumber(servers_.at(size_t(index)).process->processId(), "Threads", QLatin1String()));
}

double LocalBackend::serverCpuMs(int index) const
{
    // The password hashers are processes the server starts; their time is the server's.
    return processTreeCpuMs(servers_.at(size_t(index)).process->processId());
}

// Sends SIGTERM and gives the server withinMs to exit. A server still running at the deadline is
// left running, and -1 is returned, the same as for a crash.
int LocalBackend::terminateServer(int index, int withinMs)
{
    QProcess& process = *servers_.at(size_t(index)).process;
    process.terminate();
    if (!process.waitForFinished(withinMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Client settings for one server: its recorded address, the test certificate as authority, and
// kWaitLimitMs as each call's deadline.
BackendServerSettings LocalBackend::settingsFor(int index) const
{
    BackendServerSettings settings;
    settings.address = servers_.at(size_t(index)).address;
    settings.certificateAuthorityFile = root_.filePath(QStringLiteral("server.crt"));
    settings.callDeadlineMs = kWaitLimitMs;
    return settings;
}

} // namespace velmora::test
