#include "platform/os/desktop_url_launcher.h"

#include <QDesktopServices>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

DesktopUrlLauncher::DesktopUrlLauncher(LaunchPolicy policy)
    : policy_(std::move(policy))
{
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url, LaunchPurpose purpose)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!mayLaunch(url, purpose, policy_))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

} // namespace velmora
