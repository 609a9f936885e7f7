#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

namespace velmora {

bool makePrivateFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString above = QFileInfo(absolute).path();
    if (above != absolute && !makePrivateFolder(above))
        return false;
    return (QDir().mkdir(absolute) || QFileInfo(absolute).isDir())
        && QFile::setPermissions(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool makePrivate(QFileDevice& file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace velmora
