#pragma once

#include "platform/core/settings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace velmora::test {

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
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    void startPostgres();
    void stopPostgres();
    // Starts one more server process and returns its index.
    int startServer();
    void killServer(int index);
    // What a desktop needs to reach server `index`.
    BackendServerSettings settingsFor(int index = 0) const;
    // Where the servers write the e-mails they send (password resets).
    QString spoolDir() const;
    // The libpq connection string of the cluster.
    QString conninfo() const;
    // True while a client of the cluster other than the asker is inside a
    // transaction that has written documents and not yet ended.
    bool documentWriteInFlight() const;
    // Removes every document, leaving the schema and the indexed fields: a test
    // starts from an empty database as it would from a fresh data folder.
    void clearDocuments() const;
    // Removes every account but the operator's, and every session, factor, throttle
    // count and reset token.
    void clearAccounts() const;
    // How many times the accounts were cleared: a session made before is gone.
    int accountsCleared() const { return accountsCleared_; }
    // Makes a staff account with the operator tool, or sets the password of the one
    // that exists.
    void makeStaffAccount(const QString& email, const QString& password) const;

private:
    void runAsOwner(const QStringList& command);
    void runStatement(const char* statement) const;
    // Runs the operator tool on the cluster's database; false when it failed.
    bool runAccountsTool(const QStringList& arguments, const QString& password, QByteArray* said = nullptr) const;

    QTemporaryDir root_;
    QString owner_;
    struct Server {
        std::unique_ptr<QProcess> process;
        QString address;
    };
    std::vector<Server> servers_;
    bool postgresRunning_ = false;
    mutable int accountsCleared_ = 0;
};

// The one backend of this test process with one server, started the first time it
// is asked for and stopped when the tests end.
LocalBackend& sharedBackend();

} // namespace velmora::test
