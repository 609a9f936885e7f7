#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

namespace {

constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Made with its final permissions, so that no moment exists in which others may
// list it; folders that were already there are left alone.
bool createMissing(const QString& absolute)
{
    if (QFileInfo(absolute).isDir())
        return true;
    const QString above = QFileInfo(absolute).path();
    if (above != absolute && !createMissing(above))
        return false;
    return QDir().mkdir(absolute, kPrivateFolder) || QFileInfo(absolute).isDir();
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    return createMissing(absolute) && QFile::setPermissions(absolute, kPrivateFolder);
}

bool makePrivate(QFileDevice& file)
{
    return file.setPermissions(kPrivateFile);
}

bool writePrivateFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (!makePrivateFolder(folder))
        return false;
    QSaveFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && makePrivate(file) && file.write(bytes) == bytes.size() && file.commit();
}

void makeDatabaseFilesPrivate(const QString& path)
{
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, kPrivateFile);
    }
}

} // namespace velmora
