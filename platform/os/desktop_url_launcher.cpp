#include "platform/os/desktop_url_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

bool desktopHasSchemeHandler(const QString& scheme)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    static const QRegularExpression schemeName(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!schemeName.match(scheme).hasMatch())
        return false;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return false;
    QProcess process;
    process.start(
        query, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && !process.readAllStandardOutput().trimmed().isEmpty();
#else
    Q_UNUSED(scheme);
    return true;
#endif
}

DesktopUrlLauncher::DesktopUrlLauncher(LaunchPolicy policy, SchemeHandlerCheck hasHandler)
    : policy_(std::move(policy))
    , hasHandler_(std::move(hasHandler))
{
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url, LaunchPurpose purpose)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!mayLaunch(url, purpose, policy_))
        co_return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"otpauth" && (!hasHandler_ || !hasHandler_(scheme)))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

} // namespace velmora
