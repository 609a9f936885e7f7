#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One entry of the backup log (collection systemBackups). An outside backup job
// writes these documents; the program only reads them, so there is no writer.
struct PlatformBackupRecord {
    QString filePath; // storage path of the backup file; its last "/" segment is the file name
    QString status = QStringLiteral("Unknown");
    QDateTime generatedAt;
    qint64 sizeBytes = 0;

    // The document's optional summary map must be a map but is not kept.
    static PlatformBackupRecord fromMap(const ValueMap& map);
};

} // namespace velmora
