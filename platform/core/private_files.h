#pragma once

#include "platform/core/export.h"

#include <QString>

class QFileDevice;

namespace velmora {

// What the program writes in the data folder (accounts, documents, stored files, the
// outbox with its reset tokens, the push token) is for the user running it alone.

// Creates a folder and the folders above it that are missing, each readable by the
// owner only; an existing folder keeps its permissions. False when it cannot be made.
VELMORA_PLATFORM_EXPORT bool makePrivateFolder(const QString& path);

// Makes an open file (a QSaveFile before its commit, too) owner read/write only.
VELMORA_PLATFORM_EXPORT bool makePrivate(QFileDevice& file);

} // namespace velmora
