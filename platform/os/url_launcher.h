#pragma once

#include "platform/core/export.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace velmora {

// Why an address is being opened; decides which addresses may open.
enum class LaunchPurpose {
    Link, // an address the application composed: http, https, mailto
    StoredDataLink, // an address read from stored data: http and https only
    AuthenticatorSetup, // the authenticator set-up: also its otpauth link
    DownloadAddress, // a stored file's download address: http, https, and file
                     // URLs inside the file storage's folder
};

// What the launcher may open besides the fixed schemes.
struct LaunchPolicy {
    // Where the file storage's download addresses point: the embedded storage folder,
    // or the shared backend's download folder. Empty allows no file URL.
    QString storageRoot;
};

// The decision every launcher makes before opening anything.
VELMORA_PLATFORM_EXPORT bool mayLaunch(const QUrl& url, LaunchPurpose purpose, const LaunchPolicy& policy);

// Reads an address the way the launcher does; fails with "invalid-url" when the text
// is not a well-formed absolute address.
VELMORA_PLATFORM_EXPORT QUrl parseLaunchAddress(const QString& address);

// Opens an address in an outside application (a web address in the default browser).
class VELMORA_PLATFORM_EXPORT UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // True when the address was handed to an outside application. False when it is
    // refused for this purpose or the system could not open it; the caller tells the
    // user ("Could not open the link right now."). Never throws for those.
    virtual QCoro::Task<bool> launch(QUrl url, LaunchPurpose purpose = LaunchPurpose::Link) = 0;
};

} // namespace velmora
