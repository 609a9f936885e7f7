#include "host/data_folder_lock.h"

#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host {

namespace {

// An exclusive hold on an open descriptor; false with errno set otherwise.
bool holdExclusively(int descriptor)
{
    return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// The lock file inside the locked folder, opened never through a link, so no file is
// made elsewhere. A link found in its place (left by hand, or by someone with access to
// the folder) is removed and the file made anew: the folder's own lock already keeps
// every other program out, so the name is this program's to take.
int openLockFile(int folderDescriptor)
{
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::openat(folderDescriptor, DataFolderLock::kFileName, flags, S_IRUSR | S_IWUSR);
    if (descriptor < 0 && errno == ELOOP && ::unlinkat(folderDescriptor, DataFolderLock::kFileName, 0) == 0)
        descriptor = ::openat(folderDescriptor, DataFolderLock::kFileName, flags | O_EXCL, S_IRUSR | S_IWUSR);
    return descriptor;
}

} // namespace

DataFolderLock::DataFolderLock(const QString& dataDir)
    : dataDir_(QDir(dataDir).absolutePath())
{
}

DataFolderLock::~DataFolderLock()
{
    for (const int descriptor : { fileDescriptor_, folderDescriptor_ })
        if (descriptor >= 0)
            ::close(descriptor);
}

bool DataFolderLock::acquire(QString* error)
{
    const QString folder = QDir::toNativeSeparators(dataDir_);
    if (!makePrivateFolder(dataDir_)) {
        *error = QFileInfo(dataDir_).isDir() ? QStringLiteral("the data folder %1 cannot be written").arg(folder)
                                             : QStringLiteral("the data folder %1 cannot be created").arg(folder);
        return false;
    }
    // The kernel holds the lock for the open folder and lets it go when the program
    // ends, however it ends: a crash leaves nothing to judge stale, and nothing inside
    // the folder can be deleted or replaced to let a second program in.
    const int folderDescriptor = ::open(QFile::encodeName(dataDir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool held = holdExclusively(folderDescriptor);
    int fileDescriptor = -1;
    if (held) {
        // Programs of earlier builds lock velmora.lock alone: holding it too keeps them out.
        // Opened inside the locked folder and never through a link, so no file is made
        // elsewhere.
        fileDescriptor = openLockFile(folderDescriptor);
        held = holdExclusively(fileDescriptor);
        if (held)
            ::fchmod(fileDescriptor, S_IRUSR | S_IWUSR);
    }
    if (held) {
        folderDescriptor_ = folderDescriptor;
        fileDescriptor_ = fileDescriptor;
        return true;
    }
    const int cause = errno;
    const bool heldElsewhere = cause == EWOULDBLOCK;
    for (const int descriptor : { fileDescriptor, folderDescriptor })
        if (descriptor >= 0)
            ::close(descriptor);
    if (heldElsewhere)
        *error = QStringLiteral("Velmora is already open with this folder (%1).").arg(folder);
    else
        *error = QStringLiteral("the data folder %1 cannot be locked (%2)")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(cause)));
    return false;
}

} // namespace velmora::host
