/*
 * Supplies the default removeAll, which fails every call with "unimplemented"; the unreachable
 * co_return makes the body a coroutine.
 */
#include "platform/storage/file_storage.h"

#include "platform/core/service_error.h"

namespace velmora {

QCoro::Task<QStringList> FileStorage::removeAll(QString folderPath)
{
    throw ServiceError(QStringLiteral("unimplemented"),
        QStringLiteral("This file storage cannot remove the objects under \"%1\".").arg(folderPath));
    co_return QStringList();
}

} // namespace velmora
