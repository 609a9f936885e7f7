#pragma once

#include "platform/core/export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

// Stored files addressed by object paths such as "students/ana@example.com/documents/cv.pdf".
// A path is an opaque key of "/"-separated segments; a segment that is empty, "." or
// "..", or that holds a NUL or control character, fails the call with
// "invalid-argument". There is no listing.
//
// Failure codes: "invalid-argument" (bad path), "object-not-found", "unavailable"
// (storage not opened: the backend is not initialised), "storage-io" (the object
// could not be written or removed).
class VELMORA_PLATFORM_EXPORT FileStorage {
public:
    virtual ~FileStorage() = default;

    // Stores the bytes, replacing an object already at that path.
    virtual QCoro::Task<> upload(QString path, QByteArray bytes, std::optional<QString> contentType = std::nullopt) = 0;

    // An absolute address the object can be opened at (a file:// URL in the embedded
    // service). Fails with "object-not-found" when nothing is stored there.
    virtual QCoro::Task<QString> downloadUrl(QString path) = 0;

    // Fails with "object-not-found" when nothing is stored there; callers that do not
    // care ignore that failure themselves.
    virtual QCoro::Task<> remove(QString path) = 0;

    // Removes every object whose path lies under the folder path (whole segments:
    // "students/a" covers "students/a/x.pdf", not "students/ab/x.pdf"). Returns the
    // paths of the objects that could not be removed; nothing stored there is no error.
    // A service that cannot enumerate its objects fails with "unimplemented".
    virtual QCoro::Task<QStringList> removeAll(QString folderPath);
};

} // namespace velmora
