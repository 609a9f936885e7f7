#pragma once

#include "platform/core/export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

// Which files the picker offers; no extensions offers every file.
struct FileFilter {
    QString label; // "Documents"
    QStringList extensions; // without the dot: {"pdf", "png"}
};

struct PickedFile {
    QString name; // the file's base name, as the user sees it
    QByteArray bytes;
};

// Lets the user pick one file and hands back its name and bytes.
class VELMORA_PLATFORM_EXPORT FilePicker {
public:
    virtual ~FilePicker() = default;

    // None when the user cancels. Fails with "file-unreadable" when the chosen file
    // cannot be read, and with "file-too-large" when it is larger than the settings
    // allow (it is then not read at all).
    virtual QCoro::Task<std::optional<PickedFile>> pickOne(FileFilter filter = {}) = 0;
};

} // namespace velmora
