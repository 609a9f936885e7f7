/*
 * Opens addresses in outside applications and supplies two outlined buttons built on that.
 * openExternalLink looks up the URL launcher through the widget's scope, awaits it, and shows a
 * failure notice only when the originating widget still exists after the wait.
 * ExternalResourceButton starts that coroutine detached into its scope on each click, while
 * UnavailableActionButton only shows its stored message.
 */
#include "app/shell/kit/link_buttons.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "platform/core/service_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

QString failedOpenNotice(const QUrl& url, LaunchPurpose purpose)
{
    // A downloaded file is on this computer already, whatever opens it: the person can
    // still find it where it was saved.
    if (purpose == LaunchPurpose::DownloadAddress && url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
        return QStringLiteral("The file was saved as %1, but no program on this computer could open it.")
            .arg(QDir::toNativeSeparators(url.toLocalFile()));
    // Every other failure, including a download whose file is not there, gets the general text.
    return kLinkFailedNotice;
}

QCoro::Task<bool> openExternalLink(QWidget* from, QString address, LaunchPurpose purpose)
{
    // The launch suspends this coroutine, and the widget may be destroyed meanwhile; the guard
    // lets the notice check for that.
    QPointer<QWidget> screen(from);
    UrlLauncher& launcher = VelmoraScope::servicesOf(from).get<UrlLauncher>();
    const QUrl url = parseLaunchAddress(address);
    const bool opened = co_await launcher.launch(url, purpose);
    if (!opened && !isScreenGone(screen.data()))
        showNotice(screen.data(), failedOpenNotice(url, purpose));
    co_return opened;
}

static void styleOutlined(QPushButton* button, Icon icon)
{
    // Both buttons share this look: the outlined kind, a pointing cursor and an 18 px icon in the
    // kit's seed colour.
    button->setProperty("kind", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(makeIcon(icon, theme::color(theme::kSeed)));
    button->setIconSize(QSize(18, 18));
}

ExternalResourceButton::ExternalResourceButton(
    const QString& label, const QString& url, Icon icon, QWidget* parent, LaunchPurpose purpose)
    : QPushButton(label, parent)
    , url_(url)
    , purpose_(purpose)
{
    styleOutlined(this, icon);
    connect(this, &QPushButton::clicked, this, [this] {
        // The coroutine takes its arguments by value, so its frame owns copies of the address and
        // purpose instead of reading the button's members after it resumes.
        auto open = [](QWidget* from, QString address, LaunchPurpose purpose) -> QCoro::Task<> {
            co_await openExternalLink(from, std::move(address), purpose);
        };
        // The click handler returns at once; the task is handed to the scope under this label,
        // with url_ and purpose_ as they are at the moment of the click.
        VelmoraScope::of(this).detach(open(this, url_, purpose_), QStringLiteral("ExternalResourceButton"));
    });
}

UnavailableActionButton::UnavailableActionButton(
    const QString& label, const QString& message, Icon icon, QWidget* parent)
    : QPushButton(label, parent)
    , message_(message)
{
    styleOutlined(this, icon);
    // Each press reads message_ at that moment, so setMessage takes effect on the next press.
    connect(this, &QPushButton::clicked, this, [this] { showNotice(this, message_); });
}

} // namespace velmora
