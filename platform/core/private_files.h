#pragma once

#include "platform/core/export.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace velmora {

// What the program writes in the data folder (accounts, documents, stored files, the
// outbox with its reset tokens, the push token) is for the user running it alone.

// Creates a folder and the folders above it that are missing, each readable by the
// owner only, or makes an existing folder owner-only (folders above it that existed
// keep their permissions). False when it cannot be made, or exists and cannot be
// written. One that can be written but not made owner-only (another user's folder, a
// filesystem without Unix permissions) serves, with one warning naming it.
VELMORA_PLATFORM_EXPORT bool makePrivateFolder(const QString& path);

// Makes an open file (a QSaveFile before its commit, too) owner read/write only. False
// when the file is not open; a filesystem that refuses gets one warning per folder.
VELMORA_PLATFORM_EXPORT bool makePrivate(QFileDevice& file);

// Writes `bytes` as the file `name` in `folder` (made owner-only when missing), owner
// read/write only, all at once: a temporary file beside it is renamed over the name,
// so a reader never sees a half-written file. False when any step fails.
VELMORA_PLATFORM_EXPORT bool writePrivateFile(const QString& folder, const QString& name, const QByteArray& bytes);

// Makes a SQLite file and the logs SQLite keeps beside it, those that exist, owner
// read/write only. Run on every open: a file left readable by a run that ended between
// SQLite creating it and the program restricting it is closed again. A file another
// user owns is refused (ServiceError "unavailable", naming it): its owner could read it
// whatever its permissions.
VELMORA_PLATFORM_EXPORT void makeDatabaseFilesPrivate(const QString& path);

} // namespace velmora
