#pragma once

#include "platform/core/settings.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace velmora::test {

// Runs the operator tool's command on the embedded accounts of the data folder
// `dataDir`, as the operator does beside a running desktop (`input` is what the
// operator types, a password); throws with what the tool said when it fails.
void operatorCommandOnFolder(const QString& dataDir, const QStringList& arguments, const QString& input = {});

// A private PostgreSQL cluster in a temporary folder and velmora-server processes
// on it, on the loopback address with a certificate made for the run, with the
// packaged deployment settings. PostgreSQL
// runs as an unprivileged user when the tests run as root. Everything stops when
// this object goes.
class LocalBackend {
public:
    // The staff account the operator makes before the first server starts.
    static constexpr const char* kOperatorEmail = "operator@velmora.co.uk";
    static constexpr const char* kOperatorPassword = "operator password";
    // The staff domain and the main administrator of the packaged settings the
    // servers run with.
    static constexpr const char* kStaffDomain = "velmora.co.uk";
    static constexpr const char* kMainAdminEmail = "admin@velmora.co.uk";

    LocalBackend();
    // The deployment settings the servers decide by (the staff domain, the main
    // administrator): a desktop of the backend uses the same.
    static Settings deploymentSettings();
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // How PostgreSQL stops: a clean shut-down, or at once as in a crash, after which
    // it recovers what was committed from its log when it starts again.
    enum class Stop { Clean, Crash };

    void startPostgres();
    void stopPostgres(Stop how = Stop::Clean);
    // Starts one more server process and returns its index. `settings` replace the
    // test settings' keys of the same name ("limits" and "timeouts" whole). Its
    // connections name it to PostgreSQL as application "server-INDEX".
    int startServer(const QJsonObject& settings = {});
    // The same, returning as soon as the process runs rather than once it listens: for a
    // start-up that waits on something.
    int startServerWithoutWaiting(const QJsonObject& settings = {});
    void killServer(int index);
    // Stops a server as a hung process stops (SIGSTOP): it keeps its connections and
    // its port, and answers nothing until it goes on (SIGCONT).
    void pauseServer(int index);
    void resumeServer(int index);
    // Whether the server passes the health check a load balancer runs (velmora-server
    // --health against it).
    bool healthCheckPasses(int index) const;
    // The memory the server process holds (its resident set).
    qint64 serverMemoryBytes(int index) const;
    // The peak of the server's resident set since it started or since the last reset:
    // what a request made the server hold at its most is the peak after the call less
    // the level before it.
    void resetServerPeakMemory(int index) const;
    qint64 serverPeakMemoryBytes(int index) const;
    // The processor time the server has spent, every thread of it and the password-hashing
    // processes it runs or ran, in milliseconds.
    double serverCpuMs(int index) const;
    // The threads the server process runs now, gRPC's included.
    int serverThreads(int index) const;
    // Stops a server as its service manager does (SIGTERM) and waits up to `withinMs`
    // for it to end: its exit status, or -1 when it has not ended by then.
    int terminateServer(int index, int withinMs);
    // Starts a killed server again on the address it had, as a restarted service comes
    // back where its desktops expect it.
    void restartServer(int index);
    // What a desktop needs to reach server `index`.
    BackendServerSettings settingsFor(int index = 0) const;
    // Where the servers write the e-mails they send (password resets, the outboxes).
    QString spoolDir() const;
    // The libpq connection string of the cluster, as its superuser: for the tests' own
    // look and clean-up.
    QString conninfo() const;
    // The connection string the servers and the operator tool use: a role that owns
    // the database and nothing more.
    QString serverConninfo() const;
    // True while a client of the cluster other than the asker is inside a
    // transaction that has written documents and not yet ended; with
    // `waitingForLock`, only while its write of a document waits for a lock.
    bool documentWriteInFlight(bool waitingForLock = false) const;
    // True while a client of the cluster is inside a transaction that writes the chunks
    // of a stored file; with `waitingForLock`, only while that write waits for a lock.
    bool fileWriteInFlight(bool waitingForLock = false) const;
    // Removes every document, leaving the schema and the indexed fields: a test
    // starts from an empty database as it would from a fresh data folder.
    void clearDocuments() const;
    // Removes every stored file.
    void clearFiles() const;
    // The number of stored files.
    int storedFileCount() const;
    // Removes every account but the operator's, and every session, factor, throttle
    // count, reset token, registered device and message waiting for a device.
    void clearAccounts() const;
    // Makes an account the way the operator does, with the operator tool.
    void addAccount(const QString& email, const QString& displayName, const QString& password, bool verified = true);
    // How many times the accounts were cleared: a session made before is gone.
    int accountsCleared() const { return accountsCleared_; }
    // Makes a staff account with the operator tool, or sets the password of the one
    // that exists.
    void makeStaffAccount(const QString& email, const QString& password) const;
    // Runs the operator tool's command on the cluster's database (`input` is what the
    // operator types, a password); throws with what the tool said when it fails.
    void operatorCommand(const QStringList& arguments, const QString& input = {}) const;

private:
    void runAsOwner(const QStringList& command);
    void runStatement(const char* statement) const;
    // Starts a server process listening on `listen` ("127.0.0.1:0" for a free port)
    // and returns the address it listens on, or nothing without `untilListening`.
    QString launchServer(std::unique_ptr<QProcess>& process, int index, const QString& listen,
        const QJsonObject& overrides, bool untilListening = true);
    // Whether another client's activity matches the condition on pg_stat_activity.
    bool anyActivity(const char* condition) const;
    // Runs the operator tool on the cluster's database; false when it failed.
    bool runAccountsTool(const QStringList& arguments, const QString& password, QByteArray* said = nullptr) const;

    QTemporaryDir root_;
    QString owner_;
    struct Server {
        std::unique_ptr<QProcess> process;
        QString address;
        QJsonObject overrides;
    };
    std::vector<Server> servers_;
    bool postgresRunning_ = false;
    mutable int accountsCleared_ = 0;
};

// The one backend of this test process with one server, started the first time it
// is asked for and stopped when the tests end.
LocalBackend& sharedBackend();

} // namespace velmora::test
