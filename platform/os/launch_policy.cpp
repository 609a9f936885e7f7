/*
 * Decides which addresses a launcher may open for a given purpose, and parses address text
 * strictly. Web addresses with a host pass for every purpose; mailto, otpauth and file URLs pass
 * only for the purposes that allow them, and file URLs only when they name an existing file inside
 * the storage folder.
 */
#include "platform/core/service_error.h"
#include "platform/os/url_launcher.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {
namespace {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Only an existing stored object: the canonical path (links resolved) must lie below
// the storage folder's canonical path.
bool isStoredFile(const QUrl& url, const QString& storageRoot)
{
    if (storageRoot.isEmpty() || !url.isLocalFile() || !url.host().isEmpty())
        return false;
    const QString root = QFileInfo(storageRoot).canonicalFilePath();
    const QFileInfo file(url.toLocalFile());
    const QString path = file.canonicalFilePath();
    // Canonical paths are empty for missing files, and the added slash keeps a sibling such as
    // /data/store2 from passing for root /data/store.
    return !root.isEmpty() && file.isFile() && path.startsWith(root + u'/');
}

} // namespace

bool mayLaunch(const QUrl& url, LaunchPurpose purpose, const LaunchPolicy& policy)
{
    if (!url.isValid() || url.isRelative())
        return false;
    if (isWebAddress(url))
        return true;
    const QString scheme = url.scheme();
    switch (purpose) {
    case LaunchPurpose::Link:
        return scheme == u"mailto" && !url.path().isEmpty();
    case LaunchPurpose::StoredDataLink:
        return false;
    case LaunchPurpose::AuthenticatorSetup:
        return (scheme == u"mailto" && !url.path().isEmpty()) || scheme == u"otpauth";
    case LaunchPurpose::DownloadAddress:
        return scheme == u"file" && isStoredFile(url, policy.storageRoot);
    }
    return false;
}

QUrl parseLaunchAddress(const QString& address)
{
    // Empty text gives an empty, invalid QUrl without an error, which mayLaunch then refuses.
    if (address.isEmpty())
        return QUrl();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw ServiceError(
            QStringLiteral("invalid-url"), QStringLiteral("\"%1\" is not a valid address.").arg(address));
    return url;
}

} // namespace velmora
