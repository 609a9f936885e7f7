#pragma once

#include "platform/storage/embedded_file_storage.h"
#include "remote/remote_authentication.h"
#include "remote/remote_file_storage.h"
#include "remote/remote_session.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_backend.h"
#include "tests/support/server_sessions.h"
#include "tests/support/people.h"
#include "tests/support/temp_dir.h"

#include <QDateTime>

#include <memory>
#include <string>

namespace velmora::test {

// The two implementations of the file storage, for tests of their contract.
enum class StorageKind { Embedded, Remote };

// The main administrator of the packaged settings, who may do to files all the
// store does; made in the shared backend's accounts when it is not there.
inline const QString kStorageAdmin = QStringLiteral("admin@velmora.co.uk");

// A session with the shared backend of the account of `email` (made when it is not
// there, with the password every other suite gives that account), kept in `dataDir`.
inline std::shared_ptr<RemoteSession> signedInSession(const QString& email, const QString& dataDir, int server = 0)
{
    const QString password = staffOnServer(email) ? QString::fromLatin1(LocalBackend::kOperatorPassword) : kPassword;
    server::ConnectionPool pool(sharedBackend().conninfo(), 1);
    pool.withConnection([&](server::SqlConnection& sql) {
        if (!server::account_rows::byEmail(sql, email))
            server::account_rows::insert(
                sql, operatorAccount(email, password, cheapSettings(), true, QDateTime::currentMSecsSinceEpoch()));
    });
    auto session = std::make_shared<RemoteSession>(dataDir);
    RemoteAuthentication accounts(sharedBackend().settingsFor(server), session);
    await(accounts.open());
    await(accounts.signIn(email, password));
    return session;
}

// File storages of one kind over one store: the embedded one in a data folder, or
// clients of the shared test backend signed in as the main administrator, over an
// emptied files table (emptied when the maker is made).
class StorageMaker {
public:
    explicit StorageMaker(StorageKind kind)
        : kind_(kind)
    {
        if (kind_ == StorageKind::Remote) {
            sharedBackend().clearFiles();
            // Staff must not be held at the second-factor gate by settings an earlier
            // test stored.
            sharedBackend().clearDocuments();
        }
    }

    // A storage not opened yet, on the data folder `dataDir` (this maker's by default).
    std::unique_ptr<FileStorage> make(QString dataDir = {}, int server = 0)
    {
        if (dataDir.isEmpty())
            dataDir = dir_.path();
        if (kind_ == StorageKind::Embedded)
            return std::make_unique<EmbeddedFileStorage>(dataDir + QStringLiteral("/storage"));
        if (!session_)
            session_ = signedInSession(kStorageAdmin, dir_.path(), server);
        return std::make_unique<RemoteFileStorage>(sharedBackend().settingsFor(server), session_, dataDir);
    }

    static QCoro::Task<> open(FileStorage& storage)
    {
        if (auto* embedded = dynamic_cast<EmbeddedFileStorage*>(&storage))
            return embedded->open();
        return dynamic_cast<RemoteFileStorage&>(storage).open();
    }

    // The folder the storage's download addresses point into.
    static QString addressFolder(FileStorage& storage)
    {
        if (auto* embedded = dynamic_cast<EmbeddedFileStorage*>(&storage))
            return embedded->rootFolder();
        return dynamic_cast<RemoteFileStorage&>(storage).cacheFolder();
    }

    const QString& dataDir() const { return dir_.path(); }

private:
    StorageKind kind_;
    TempDataDir dir_;
    std::shared_ptr<RemoteSession> session_;
};

inline std::string storageKindName(StorageKind kind)
{
    return kind == StorageKind::Embedded ? "Embedded" : "Remote";
}

} // namespace velmora::test
