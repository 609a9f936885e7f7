/*
 * Keeps one device token in a file under the data folder's push folder, drawn from system
 * randomness by newToken. A file that cannot be opened reads as no token; failures to store or
 * delete throw "unavailable".
 */
#include "platform/push/device_token_file.h"

#include "platform/core/private_files.h"
#include "platform/core/service_error.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>

namespace velmora {

namespace {

constexpr const char* kFolder = "/push";
constexpr const char* kFileName = "device-token";

} // namespace

DeviceTokenFile::DeviceTokenFile(QString dataDir)
    : dataDir_(std::move(dataDir))
{
}

QString DeviceTokenFile::newToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    // Eight 32-bit words are 32 bytes; base64url without padding gives 43 characters that need no
    // escaping in a URL.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DeviceTokenFile::read() const
{
    QFile file(dataDir_ + QLatin1String(kFolder) + u'/' + QLatin1String(kFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimmed, so a trailing newline is not part of the token; a file of only whitespace reads as
    // none.
    return QString::fromUtf8(file.readAll()).trimmed();
}

void DeviceTokenFile::store(const QString& token) const
{
    if (!writePrivateFile(dataDir_ + QLatin1String(kFolder), QLatin1String(kFileName), token.toUtf8()))
        throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The device push token could not be stored."));
}

void DeviceTokenFile::remove() const
{
    QFile file(dataDir_ + QLatin1String(kFolder) + u'/' + QLatin1String(kFileName));
    // A file already gone counts as removed; only a failed delete of an existing file throws.
    if (file.exists() && !file.remove())
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The device push token could not be deleted."));
}

} // namespace velmora
