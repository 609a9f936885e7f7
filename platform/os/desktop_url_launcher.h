#pragma once

#include "platform/core/export.h"
#include "platform/os/url_launcher.h"

#include <chrono>
#include <functional>

namespace velmora {

// Whether the desktop has an application registered for a URL scheme.
using SchemeHandlerCheck = std::function<bool(const QString& scheme)>;

// Asks the desktop's MIME database for the scheme's default application on desktops
// that have one (xdg); elsewhere the system itself reports a failed open, so true.
VELMORA_PLATFORM_EXPORT bool desktopHasSchemeHandler(const QString& scheme);

// The desktop's own opener program (xdg-open) where there is one; empty elsewhere, where
// the system's open call reports its outcome itself.
VELMORA_PLATFORM_EXPORT QString desktopOpenerProgram();

// The program that hands an address to the desktop's application for it, and how long
// it may run before the address counts as taken: an opener that starts the application
// itself runs until that application is closed, while one that finds no application
// gives up at once.
struct DesktopOpener {
    QString program = desktopOpenerProgram();
    std::chrono::milliseconds takenAfter { 5000 };
};

// Opens allowed addresses with the desktop's default applications.
//
// An authenticator set-up link is handed to the system only when an application is
// registered for its scheme: without one Qt falls back to a web browser and prints
// the whole link, secret included, in its warning.
//
// With an opener program, an address counts as opened only when the program ends well
// or is still running once `takenAfter` has passed; it is awaited without blocking the
// event loop, and its output is discarded (it may repeat the address).
class VELMORA_PLATFORM_EXPORT DesktopUrlLauncher final : public UrlLauncher {
public:
    explicit DesktopUrlLauncher(LaunchPolicy policy, SchemeHandlerCheck hasHandler = desktopHasSchemeHandler,
        DesktopOpener opener = {});
    QCoro::Task<bool> launch(QUrl url, LaunchPurpose purpose = LaunchPurpose::Link) override;

private:
    // Static: the launcher may be gone by the time the opener ends.
    static QCoro::Task<bool> openWith(DesktopOpener opener, QUrl url);

    LaunchPolicy policy_;
    SchemeHandlerCheck hasHandler_;
    DesktopOpener opener_;
};

} // namespace velmora
