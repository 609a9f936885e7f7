#include "platform/core/private_files.h"

#include "platform/core/service_error.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A folder the user may write but does not own (a shared folder made by another
// account), or a filesystem without Unix permissions, still holds the data: the
// program keeps working and says once per folder why its files there are not private.
void warnNotPrivate(const QString& folder, const QString& reason)
{
    static std::mutex mutex;
    static QSet<QString> warned;
    {
        std::lock_guard lock(mutex);
        if (warned.contains(folder))
            return;
        warned.insert(folder);
    }
    qWarning("velmora: %s cannot be made readable by its owner only (%s); other users of this machine may be able "
             "to read what Velmora keeps there.",
        qUtf8Printable(QDir::toNativeSeparators(folder)), qUtf8Printable(reason));
}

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
    if (!createMissing(absolute))
        return false;
    if (::chmod(QFile::encodeName(absolute).constData(), S_IRWXU) != 0) {
        const int cause = errno;
        // Only its owner may change a folder's permissions; one shared with write access
        // still serves, the files made in it are owner-only all the same.
        if (!QFileInfo(absolute).isWritable())
            return false;
        warnNotPrivate(absolute,
            QFileInfo(absolute).ownerId() != ::geteuid() ? QStringLiteral("it belongs to another user")
                                                         : QString::fromLocal8Bit(std::strerror(cause)));
    }
    return true;
}

bool makePrivate(QFileDevice& file)
{
    if (!file.isOpen())
        return false;
    if (!file.setPermissions(kPrivateFile))
        warnNotPrivate(QFileInfo(file.fileName()).absolutePath(), file.errorString());
    return true;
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
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            continue;
        // A database another user made is theirs to read and change at will, whatever
        // its permissions say now: what this user keeps in it would not be private.
        if (info.st_uid != ::geteuid())
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("%1 belongs to another user of this machine, who could read what Velmora keeps in it; "
                               "move it out of the data folder or use a data folder of your own.")
                    .arg(QDir::toNativeSeparators(file)));
        if (!QFile::setPermissions(file, kPrivateFile))
            warnNotPrivate(QFileInfo(file).absolutePath(), QStringLiteral("its files' permissions cannot be changed"));
    }
}

} // namespace velmora
