#pragma once

#include "platform/core/export.h"
#include "platform/os/url_launcher.h"

#include <functional>

namespace velmora {

// Whether the desktop has an application registered for a URL scheme.
using SchemeHandlerCheck = std::function<bool(const QString& scheme)>;

// Asks the desktop's MIME database for the scheme's default application on desktops
// that have one (xdg); elsewhere the system itself reports a failed open, so true.
VELMORA_PLATFORM_EXPORT bool desktopHasSchemeHandler(const QString& scheme);

// Opens allowed addresses with the desktop's default applications.
//
// An authenticator set-up link is handed to the system only when an application is
// registered for its scheme: without one Qt falls back to a web browser and prints
// the whole link, secret included, in its warning.
class VELMORA_PLATFORM_EXPORT DesktopUrlLauncher final : public UrlLauncher {
public:
    explicit DesktopUrlLauncher(LaunchPolicy policy, SchemeHandlerCheck hasHandler = desktopHasSchemeHandler);
    QCoro::Task<bool> launch(QUrl url, LaunchPurpose purpose = LaunchPurpose::Link) override;

private:
    LaunchPolicy policy_;
    SchemeHandlerCheck hasHandler_;
};

} // namespace velmora
