/*
 * Checks object paths and turns them into file locations. parse runs its checks in order (empty,
 * broken text, UTF-8 length, control characters, then segments) before constructing, so every
 * ObjectPath holds a path that passed. relativeFolder hashes the whole text, and relativeFilePath
 * appends the file name that storedFileName makes from the last segment.
 */
#include "platform/storage/object_path.h"

#include "platform/core/service_error.h"

#include <QCryptographicHash>

namespace velmora {
namespace {

constexpr qsizetype kMaxPathBytes = 1024;
constexpr qsizetype kMaxFileNameLength = 120;
constexpr qsizetype kMaxExtensionLength = 16;

[[noreturn]] void refuse(const QString& why)
{
    throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("Invalid storage path: %1.").arg(why));
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // C0 controls, DEL and the C1 range; each UTF-16 unit is tested on its own.
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
}

} // namespace

ObjectPath::ObjectPath(QString text, QStringList segments)
    : text_(std::move(text))
    , segments_(std::move(segments))
{
}

ObjectPath ObjectPath::parse(const QString& path)
{
    if (path.isEmpty())
        refuse(QStringLiteral("the path is empty"));
    if (!path.isValidUtf16())
        refuse(QStringLiteral("the path is not valid text"));
    // Measured in UTF-8, so 400 characters of three bytes each (1200 bytes) are refused.
    if (path.toUtf8().size() > kMaxPathBytes)
        refuse(QStringLiteral("the path is longer than %1 bytes").arg(kMaxPathBytes));
    for (QChar c : path)
        if (isControl(c))
            refuse(QStringLiteral("the path holds a control character"));
    // split keeps empty parts, so "a//b", "/a" and "a/" each yield an empty segment and are
    // refused.
    const QStringList segments = path.split(u'/');
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            refuse(QStringLiteral("the path has an empty segment"));
        if (segment == u"." || segment == u"..")
            refuse(QStringLiteral("the path has a \"%1\" segment").arg(segment));
    }
    return ObjectPath(path, segments);
}

QString ObjectPath::relativeFolder() const
{
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(text_.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The first two hex characters name a bucket folder; the full hash names the object folder
    // inside it.
    return hash.left(2) + u'/' + hash;
}

QString ObjectPath::relativeFilePath() const
{
    // segments_ is never empty, because parse refuses an empty path and split always yields at
    // least one part.
    return relativeFolder() + u'/' + storedFileName(segments_.last());
}

QString storedFileName(const QString& segment)
{
    QString name;
    const QByteArray utf8 = segment.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || (c == '.' && i > 0);
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    // The limit applies to the encoded length, after percent-encoding has grown the name.
    if (name.size() <= kMaxFileNameLength)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension keeps its dot: a long "....report.pdf" becomes "object.pdf", and an extension
    // over 16 characters is dropped.
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return extension.size() <= kMaxExtensionLength ? QStringLiteral("object") + extension : QStringLiteral("object");
}

} // namespace velmora
