/*
 * Stores each object as a file at the location ObjectPath gives below root_, with a ".path" record
 * beside it that holds the original path text. open must succeed first, because checkedPath
 * refuses with "unavailable" until open_ is set. Every public call first passes gate_ under its
 * operation name. upload writes the object and then the record, and remove deletes both and prunes
 * empty folders. removeAll reads every record to find the objects under a folder path.
 */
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

// Beside each object, the path it was stored under: object folders are named by a hash
// of the path, so this is how the objects under a folder path are found again. Object
// file names never start with "." (storedFileName encodes it), so the two never meet.
const QString kPathRecord = QStringLiteral(".path");

bool under(const QString& path, const QString& folderPath)
{
    // For "students/a", "students/a/x.pdf" matches because index 10 holds '/', "students/ab/x.pdf"
    // fails on 'b', and "students/a" itself fails the size test.
    return path.size() > folderPath.size() && path.startsWith(folderPath) && path.at(folderPath.size()) == u'/';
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
    // Set only after the folder exists, so a failed open keeps every call refused.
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
    // The steps short-circuit: the folder exists before opening, a short write fails, and without
    // commit QSaveFile discards its temporary file.
    const bool written = makePrivateFolder(root_ + u'/' + object.relativeFolder()) && file.open(QIODevice::WriteOnly)
        && makePrivate(file) && file.write(bytes) == bytes.size() && file.commit();
    // Written only after the object is committed, so a failed object write never leaves a record
    // for removeAll to find.
    QSaveFile pathRecord(root_ + u'/' + object.relativeFolder() + u'/' + kPathRecord);
    const bool recorded = written && pathRecord.open(QIODevice::WriteOnly) && makePrivate(pathRecord)
        && pathRecord.write(object.text().toUtf8()) >= 0 && pathRecord.commit();
    if (!written || !recorded)
        throw ServiceError(
            QStringLiteral("storage-io"), QStringLiteral("The object \"%1\" could not be stored.").arg(object.text()));
}

QCoro::Task<QString> EmbeddedFileStorage::downloadUrl(QString path)
{
    co_await gate_.pass(QStringLiteral("downloadUrl"));
    const ObjectPath object = checkedPath(path);
    const QString file = filePath(object);
    // isFile rather than exists, so a folder at that location counts as not found.
    if (!QFileInfo(file).isFile())
        throw notFound(object);
    // FullyEncoded escapes the "%" that storedFileName puts into names, giving "%25".
    co_return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

QCoro::Task<> EmbeddedFileStorage::remove(QString path)
{
    co_await gate_.pass(QStringLiteral("remove"));
    const ObjectPath object = checkedPath(path);
    const QString file = filePath(object);
    if (!QFileInfo(file).isFile())
        throw notFound(object);
    if (!removeObjectFiles(root_ + u'/' + object.relativeFolder(), file))
        throw ServiceError(
            QStringLiteral("storage-io"), QStringLiteral("The object \"%1\" could not be deleted.").arg(object.text()));
}

bool EmbeddedFileStorage::removeObjectFiles(const QString& folder, const QString& file) const
{
    // The object goes first; if that fails, the record and folders stay and the caller reports the
    // failure.
    if (!QFile::remove(file))
        return false;
    QFile::remove(folder + u'/' + kPathRecord);
    // rmdir removes only empty folders, so the two-hex bucket stays while another object still
    // shares it.
    QDir().rmdir(folder);
    QDir().rmdir(QFileInfo(folder).path());
    return true;
}

QCoro::Task<QStringList> EmbeddedFileStorage::removeAll(QString folderPath)
{
    co_await gate_.pass(QStringLiteral("removeAll"));
    // The folder path passes the same segment checks as object paths.
    const QString folderText = checkedPath(folderPath).text();
    QStringList notRemoved;
    const QDir root(root_);
    // Scans every stored object, so the cost grows with the whole store, not with the folder.
    for (const QString& bucket : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir bucketDir(root.filePath(bucket));
        for (const QString& objectFolder : bucketDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = bucketDir.filePath(objectFolder);
            QFile record(folder + u'/' + kPathRecord);
            // A folder without a readable record cannot be matched to a path, so it is left alone.
            if (!record.open(QIODevice::ReadOnly))
                continue;
            const QString path = QString::fromUtf8(record.readAll());
            record.close();
            // under is strict, so an object stored exactly at the folder path is kept.
            if (!under(path, folderText))
                continue;
            const QStringList files = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
            QString objectFile;
            // If more than one file is present, the last listed one is taken as the object.
            for (const QString& name : files)
                if (name != kPathRecord)
                    objectFile = folder + u'/' + name;
            if (objectFile.isEmpty()) {
                // The record of an object already gone.
                QFile::remove(folder + u'/' + kPathRecord);
                QDir().rmdir(folder);
                continue;
            }
            if (!removeObjectFiles(folder, objectFile))
                notRemoved.append(path);
        }
    }
    co_return notRemoved;
}

} // namespace velmora
