#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// What a reviewer will look for in one kind of application document.
struct DocumentKind {
    QString label;
    QStringList reviewFields; // always three
};

// The verdict on a file picked for upload. Every verdict carries the detected kind and
// its review fields, accepted or not.
struct DocumentUploadAssessment {
    bool accepted = false;
    QString summary; // one line for the user, beginning with the kind's label
    QString documentKind;
    QStringList reviewFields;
    QString message; // why it was refused; empty when accepted
};

// Files above this many bytes are refused (12 MB of 1024 x 1024 bytes; exactly this
// size is still accepted).
inline constexpr qint64 kMaxDocumentUploadBytes = 12LL * 1024 * 1024;

// The kind of application document a file name suggests: the first kind whose words
// occur anywhere in the trimmed, lower-cased name ("case" counts as "cas").
DocumentKind detectDocumentKind(const QString& fileName);

// The upload check: size, then blocked types, then the accepted types. Without bytes
// the size is not checked. Never fails.
DocumentUploadAssessment assessDocumentUpload(
    const QString& fileName, const std::optional<QByteArray>& bytes = std::nullopt);
// The same check when only the file's size is known.
DocumentUploadAssessment assessDocumentUploadOfSize(const QString& fileName, std::optional<qint64> byteCount);

// The extension as the check sees it: the part after the last "." of the trimmed,
// lower-cased name; empty without a dot or when the name ends in one.
QString documentExtension(const QString& fileName);

} // namespace velmora
