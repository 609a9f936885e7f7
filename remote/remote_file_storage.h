#pragma once

#include "platform/core/settings.h"
#include "platform/storage/file_storage.h"

#include <QHash>
#include <QString>

#include <memory>

namespace velmora {

class RemoteFileCalls;
class RemoteSession;

// The file storage of the shared backend: objects live on the server, reached over
// gRPC with the session's token, and their bytes travel in chunks. Calls are answered
// on the application's event loop in the order they were made, an upload or a delete
// alone, as with the document database.
//
// A download address is a file:// URL, as the embedded service gives: the object is
// fetched into an owner-only cache folder of the data folder, under a name made from
// the checked path (the embedded storage's layout), and each address asked for is
// fetched anew. The cache is emptied when the service opens and when a folder's
// objects are removed, so nothing of a deleted record stays on this desktop.
class RemoteFileStorage final : public FileStorage {
public:
    // The cache folder's name inside the data folder.
    static constexpr const char* kCacheFolderName = "downloads";

    RemoteFileStorage(BackendServerSettings settings, std::shared_ptr<RemoteSession> session, const QString& dataDir);
    ~RemoteFileStorage() override;
    RemoteFileStorage(const RemoteFileStorage&) = delete;
    RemoteFileStorage& operator=(const RemoteFileStorage&) = delete;

    // Makes the cache folder (emptied) and the channel; nothing is sent yet. Until then
    // every call fails with "unavailable"; a cache folder that cannot be made fails
    // the opening with "storage-io".
    QCoro::Task<> open();
    bool isOpen() const;
    // Where download addresses point: the folder the URL launcher may open files in.
    const QString& cacheFolder() const { return cache_; }

    QCoro::Task<> upload(QString path, QByteArray bytes, std::optional<QString> contentType = std::nullopt) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<> remove(QString path) override;
    QCoro::Task<QStringList> removeAll(QString folderPath) override;

private:
    // Deletes the object, or the folder's objects, in its turn; gives the checked path.
    QCoro::Task<QString> removeAt(QString path, bool folder);

    BackendServerSettings settings_;
    std::shared_ptr<RemoteSession> session_;
    QString cache_;
    // The cache file of each object fetched since the opening, by object path.
    QHash<QString, QString> cached_;
    std::unique_ptr<RemoteFileCalls> calls_;
};

} // namespace velmora
