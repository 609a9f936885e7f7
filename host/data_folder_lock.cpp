#include "host/data_folder_lock.h"

#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host {

DataFolderLock::DataFolderLock(const QString& dataDir)
    : dataDir_(QDir(dataDir).absolutePath())
{
}

DataFolderLock::~DataFolderLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool DataFolderLock::acquire(QString* error)
{
    if (!makePrivateFolder(dataDir_)) {
        *error = QStringLiteral("the data folder %1 cannot be created").arg(QDir::toNativeSeparators(dataDir_));
        return false;
    }
    // The kernel holds the lock for the open file and lets it go when the program ends,
    // however it ends: a crash leaves nothing to judge stale, and the start waits on no
    // write reaching the disk.
    const QByteArray path = QFile::encodeName(QDir(dataDir_).filePath(QString::fromLatin1(kFileName)));
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        ::fchmod(descriptor, S_IRUSR | S_IWUSR);
        descriptor_ = descriptor;
        return true;
    }
    const bool heldElsewhere = descriptor >= 0 && errno == EWOULDBLOCK;
    if (descriptor >= 0)
        ::close(descriptor);
    if (heldElsewhere)
        *error
            = QStringLiteral("Velmora is already open with this folder (%1).").arg(QDir::toNativeSeparators(dataDir_));
    else
        *error = QStringLiteral("the data folder %1 cannot be locked").arg(QDir::toNativeSeparators(dataDir_));
    return false;
}

} // namespace velmora::host
