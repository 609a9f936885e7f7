#include "platform/storage/embedded_file_storage.h"

#include "platform/core/private_files.h"
#include "platform/core/service_error.h"
#include "platform/storage/object_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace velmora {
namespace {

ServiceError notFound(const ObjectPath& path)
{
    return ServiceError(
        QStringLiteral("object-not-found"), QStringLiteral("No object is stored at \"%1\".").arg(path.text()));
}

} // namespace

EmbeddedFileStorage::EmbeddedFileStorage(QString rootFolder)
    : root_(QDir::cleanPath(QDir(rootFolder).absolutePath()))
{
}

QCoro::Task<> EmbeddedFileStorage::open()
{
    co_await gate_.pass(QStringLiteral("open"));
    if (!makePrivateFolder(root_))
        throw ServiceError(QStringLiteral("storage-io"),
            QStringLiteral("The file storage folder %1 could not be created.").arg(root_));
    open_ = true;
}

ObjectPath EmbeddedFileStorage::checkedPath(const QString& path) const
{
    if (!open_)
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("File storage is not open."));
    return ObjectPath::parse(path);
}

QString EmbeddedFileStorage::filePath(const ObjectPath& path) const
{
    return root_ + u'/' + path.relativeFilePath();
}

QCoro::Task<> EmbeddedFileStorage::upload(QString path, QByteArray bytes, std::optional<QString> contentType)
{
    Q_UNUSED(contentType);
    co_await gate_.pass(QStringLiteral("upload"));
    const ObjectPath object = checkedPath(path);
    const QString target = filePath(object);
    // Written beside the old object and renamed over it, so a failed write leaves the
    // previous version whole.
    QSaveFile file(target);
    const bool written = makePrivateFolder(root_ + u'/' + object.relativeFolder()) && file.open(QIODevice::WriteOnly)
        && makePrivate(file) && file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        throw ServiceError(
            QStringLiteral("storage-io"), QStringLiteral("The object \"%1\" could not be stored.").arg(object.text()));
}

QCoro::Task<QString> EmbeddedFileStorage::downloadUrl(QString path)
{
    co_await gate_.pass(QStringLiteral("downloadUrl"));
    const ObjectPath object = checkedPath(path);
    const QString file = filePath(object);
    if (!QFileInfo(file).isFile())
        throw notFound(object);
    co_return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

QCoro::Task<> EmbeddedFileStorage::remove(QString path)
{
    co_await gate_.pass(QStringLiteral("remove"));
    const ObjectPath object = checkedPath(path);
    const QString file = filePath(object);
    if (!QFileInfo(file).isFile())
        throw notFound(object);
    if (!QFile::remove(file))
        throw ServiceError(
            QStringLiteral("storage-io"), QStringLiteral("The object \"%1\" could not be deleted.").arg(object.text()));
    const QString folder = root_ + u'/' + object.relativeFolder();
    QDir().rmdir(folder);
    QDir().rmdir(QFileInfo(folder).path());
}

} // namespace velmora
