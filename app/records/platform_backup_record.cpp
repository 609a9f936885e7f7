/*
 * Builds a backup log entry from its stored map; an absent generatedAt reads as the time of
 * reading and an absent sizeBytes as 0.
 */
#include "app/records/platform_backup_record.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

PlatformBackupRecord PlatformBackupRecord::fromMap(const ValueMap& map)
{
    PlatformBackupRecord r;
    r.filePath = readText(map, QStringLiteral("filePath"));
    r.status = readText(map, QStringLiteral("status"), r.status);
    r.generatedAt = readDate(map, QStringLiteral("generatedAt"));
    r.sizeBytes = readWholeNumber(map, QStringLiteral("sizeBytes"));
    // Called only for its check: a summary that is present but not a map throws RecordReadError.
    readTextMap(map, QStringLiteral("summary"));
    return r;
}

} // namespace velmora
