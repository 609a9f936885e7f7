#pragma once

#include "platform/core/export.h"

#include <QString>
#include <QStringList>

namespace velmora {

// A checked storage object path. Construction fails with ServiceError
// "invalid-argument" for an empty path, an empty, "." or ".." segment, a NUL or
// control character, broken text, or a path longer than 1024 bytes.
class VELMORA_PLATFORM_EXPORT ObjectPath {
public:
    static ObjectPath parse(const QString& path);

    const QString& text() const { return text_; }
    const QStringList& segments() const { return segments_; }

    // Where the object lives below the storage folder: "<2 hex>/<64 hex>/<name>". The
    // folder is the SHA-256 of the whole path, so no segment ever becomes a folder
    // name and keys differing only in letter case stay apart on case-insensitive
    // disks; the file keeps a readable, percent-encoded form of the last segment so
    // that the application that opens it recognises the file type.
    QString relativeFilePath() const;
    QString relativeFolder() const;

private:
    ObjectPath(QString text, QStringList segments);

    QString text_;
    QStringList segments_;
};

// The last segment as a safe file name: letters, digits, "-", "_" and "." kept, every
// other byte percent-encoded, a leading "." encoded, long names shortened to
// "object" plus their extension.
VELMORA_PLATFORM_EXPORT QString storedFileName(const QString& segment);

} // namespace velmora
