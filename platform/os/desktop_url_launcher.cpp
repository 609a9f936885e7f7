/*
 * Opens addresses on the desktop once the launch policy allows them, either through
 * QDesktopServices or by starting an opener program and watching it. launch checks the policy and
 * refuses otpauth links unless a scheme handler is registered. It then takes one of the two paths,
 * depending on whether an opener program is set. openWith runs that program as an unowned QProcess
 * and suspends on OpenerWait, which resumes it when the process ends, fails to start, or outlives
 * the opener's takenAfter limit. Only on Unix other than macOS do the two free functions ask
 * xdg-mime and look for xdg-open.
 */
#include "platform/os/desktop_url_launcher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace velmora {

namespace {

// Resumes the awaiting coroutine, on a later turn of the event loop, once the opener has
// ended or could not be started, or once it has run for `limit`.
class OpenerWait {
public:
    OpenerWait(QProcess* process, std::chrono::milliseconds limit)
        : process_(process)
        , limit_(limit)
    {
    }

    // When the program has already ended or failed to start, the coroutine goes on without
    // suspending.
    bool await_ready() const noexcept { return process_->state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiter) const
    {
        // A child of the process, so all three connections end with it. Deleting it on the first
        // wake cuts off the remaining signals.
        auto* context = new QObject(process_);
        // Shared by every copy of wake, so only the first event resumes the coroutine. A timer
        // that fires after finished, for example, does nothing.
        auto woken = std::make_shared<bool>(false);
        const auto wake = [context, woken, waiter] {
            if (std::exchange(*woken, true))
                return;
            context->deleteLater();
            // The resume is queued on the application object, not on the context about to be
            // deleted, so the coroutine never continues inside QProcess's or the timer's signal.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(process_, &QProcess::finished, context, wake);
        // Only a failure to start wakes from here. Other errors, such as a crash, are followed by
        // finished, which wakes.
        QObject::connect(process_, &QProcess::errorOccurred, context, [wake](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                wake();
        });
        QTimer::singleShot(limit_, context, wake);
    }

    void await_resume() const noexcept { }

private:
    QProcess* process_;
    std::chrono::milliseconds limit_;
};

} // namespace

bool desktopHasSchemeHandler(const QString& scheme)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The scheme becomes part of a MIME type argument, so only lowercase scheme syntax passes:
    // "otpauth" matches, while "OTPAUTH" or "a b" returns false.
    static const QRegularExpression schemeName(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!schemeName.match(scheme).hasMatch())
        return false;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return false;
    QProcess process;
    process.start(
        query, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    // A query that hangs past 3 s is killed and counts as no handler, so the caller's thread is
    // held for about 4 s at most.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // A handler counts as present only when xdg-mime exits with 0 and prints something other than
    // whitespace.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && !process.readAllStandardOutput().trimmed().isEmpty();
#else
    Q_UNUSED(scheme);
    return true;
#endif
}

QString desktopOpenerProgram()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#else
    return {};
#endif
}

DesktopUrlLauncher::DesktopUrlLauncher(LaunchPolicy policy, SchemeHandlerCheck hasHandler, DesktopOpener opener)
    : policy_(std::move(policy))
    , hasHandler_(std::move(hasHandler))
    , opener_(std::move(opener))
{
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url, LaunchPurpose purpose)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!mayLaunch(url, purpose, policy_))
        co_return false;
    const QString scheme = url.scheme().toLower();
    // A launcher built with an empty check refuses every otpauth link.
    if (scheme == u"otpauth" && (!hasHandler_ || !hasHandler_(scheme)))
        co_return false;
    // Without an opener program, the system's open call reports its outcome directly.
    if (opener_.program.isEmpty())
        co_return QDesktopServices::openUrl(url);
    co_return co_await openWith(opener_, std::move(url));
}

QCoro::Task<bool> DesktopUrlLauncher::openWith(DesktopOpener opener, QUrl url)
{
    // Unowned: an opener still running when its wait ends is the application's now, and
    // it deletes itself when it ends; deleting it earlier would stop that application.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(opener.program);
    // A local file is passed as a path and any other address fully encoded, always as a single
    // argument.
    process->setArguments({ url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded) });
    process->start();
    const OpenerWait ended(process, opener.takenAfter);
    co_await ended;
    // Still running after takenAfter, the address counts as taken, and the process now deletes
    // itself when it ends.
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    // The program has ended, so the address is opened only if it started and exited normally with
    // code 0. An exit code of 3, for example, gives false.
    const bool opened = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
        && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

} // namespace velmora
