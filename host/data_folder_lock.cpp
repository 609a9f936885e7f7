#include "host/data_folder_lock.h"

#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>

namespace velmora::host {

DataFolderLock::DataFolderLock(const QString& dataDir)
    : dataDir_(QDir(dataDir).absolutePath())
    , lock_(QDir(dataDir_).filePath(QString::fromLatin1(kFileName)))
{
    // A lock left by a program that crashed is taken over; a running program's lock
    // never goes stale with age.
    lock_.setStaleLockTime(0);
}

bool DataFolderLock::acquire(QString* error)
{
    if (!makePrivateFolder(dataDir_)) {
        *error = QStringLiteral("the data folder %1 cannot be created").arg(QDir::toNativeSeparators(dataDir_));
        return false;
    }
    if (lock_.tryLock(0)) {
        QFile::setPermissions(lock_.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    if (lock_.error() == QLockFile::LockFailedError)
        *error
            = QStringLiteral("Velmora is already open with this folder (%1).").arg(QDir::toNativeSeparators(dataDir_));
    else
        *error = QStringLiteral("the data folder %1 cannot be locked").arg(QDir::toNativeSeparators(dataDir_));
    return false;
}

} // namespace velmora::host
