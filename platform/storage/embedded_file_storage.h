#pragma once

#include "platform/core/call_gate.h"
#include "platform/core/export.h"
#include "platform/storage/file_storage.h"

#include <QString>

namespace velmora {

class ObjectPath;

// File storage in a folder of this machine (<data folder>/storage). Objects are kept
// as raw bytes; a content type is accepted and not kept, since nothing reads it back.
class VELMORA_PLATFORM_EXPORT EmbeddedFileStorage final : public FileStorage {
public:
    explicit EmbeddedFileStorage(QString rootFolder);

    // Creates the storage folder; until then every call fails with "unavailable".
    // Called when the backend is initialised.
    QCoro::Task<> open();
    bool isOpen() const { return open_; }
    const QString& rootFolder() const { return root_; }

    QCoro::Task<> upload(QString path, QByteArray bytes, std::optional<QString> contentType = std::nullopt) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<> remove(QString path) override;
    QCoro::Task<QStringList> removeAll(QString folderPath) override;

    // Operations: "upload", "downloadUrl", "remove", "removeAll".
    CallGate& gate() { return gate_; }

private:
    ObjectPath checkedPath(const QString& path) const;
    QString filePath(const ObjectPath& path) const;
    bool removeObjectFiles(const QString& folder, const QString& file) const;

    QString root_;
    bool open_ = false;
    CallGate gate_;
};

} // namespace velmora
