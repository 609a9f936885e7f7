#include "app/shell/road/session_router.h"

#include "app/records/user_role.h"
#include "app/shell/kit/cross_fade_switcher.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/road/launch_experience.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/startup_page.h"
#include "app/shell/road/velmora_app.h"
#include "app/store/velmora_store.h"

#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

SessionWorkspaces& workspaces()
{
    static SessionWorkspaces made;
    return made;
}

} // namespace

void SessionRouter::setWorkspaces(SessionWorkspaces made)
{
    workspaces() = std::move(made);
}

SessionRouter::SessionRouter(QWidget* parent)
    : QWidget(parent)
    , switcher_(new CrossFadeSwitcher(this))
{
    setObjectName(QStringLiteral("sessionRouter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(switcher_);
    switcher_->show(kLaunchKey, new LaunchExperience);

    // The hold belongs to this router: deleting the router stops it, and a router that
    // was closed meanwhile ignores it.
    launchHold_ = new QTimer(this);
    launchHold_->setObjectName(QStringLiteral("launchHold"));
    launchHold_->setSingleShot(true);
    launchHold_->setInterval(kLaunchHoldMillis);
    connect(launchHold_, &QTimer::timeout, this, &SessionRouter::endLaunch);
    launchHold_->start();
}

QString SessionRouter::currentKey() const
{
    return switcher_->currentKey();
}

QWidget* SessionRouter::currentChild() const
{
    return switcher_->current();
}

QString SessionRouter::destinationKey(const VelmoraStore& store)
{
    const QString email = store.currentUserEmail.value_or(QString());
    return QStringLiteral("destination-%1-%2-%3")
        .arg(store.sessionReady ? QStringLiteral("true") : QStringLiteral("false"),
            store.currentRole ? userRoleText(*store.currentRole) : QStringLiteral("null"),
            email.isEmpty() ? QStringLiteral("guest") : email);
}

void SessionRouter::endLaunch()
{
    if (isScreenGone(this))
        return;
    launchDone_ = true;
    refresh();
}

void SessionRouter::refresh()
{
    if (!launchDone_ || !VelmoraScope::find(this))
        return;
    const VelmoraStore& store = VelmoraScope::of(this);
    const QString key = destinationKey(store);
    if (key == switcher_->currentKey())
        return;
    QWidget* destination = makeDestination(store);
    switcher_->show(key, destination);
    // A workspace reads the store from its first refresh on.
    if (auto* view = dynamic_cast<StoreView*>(destination)) {
        VelmoraScope::find(this)->subscribe(destination);
        view->refresh();
    }
    // A session the service ended on its own comes back here, to sign in again, with
    // the sentence that says why. The pages and dialogs it had open over the workspace
    // close with their unsaved values: what shows next is read from what is stored.
    VelmoraStore& writable = VelmoraScope::find(this)->store();
    if (!store.currentRole && writable.sessionEndedNotice) {
        const QString sentence = *std::exchange(writable.sessionEndedNotice, std::nullopt);
        // On the next turn: the store is still telling its views of the change.
        QMetaObject::invokeMethod(
            this,
            [this, sentence] {
                if (isScreenGone(this))
                    return;
                if (VelmoraApp* frame = VelmoraApp::find(this))
                    frame->dismissDialogs();
                if (Navigator* navigator = Navigator::find(this))
                    while (navigator->top() != this && navigator->pop()) { }
                showNotice(this, sentence);
            },
            Qt::QueuedConnection);
    }
}

QWidget* SessionRouter::makeDestination(const VelmoraStore& store) const
{
    if (!store.sessionReady)
        return new StartupPage;
    const QString email = store.currentUserEmail.value_or(QString());
    if (!store.currentRole)
        return new RoleGatewayPage;
    if (*store.currentRole == UserRole::student)
        return workspaces().student(email);
    return workspaces().staff(email);
}

QCoro::Task<> signOutToLaunch(QWidget* from)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        co_return;
    QPointer<Navigator> navigator = Navigator::find(from);
    co_await scope->store().signOut();
    if (navigator && !isScreenGone(navigator))
        navigator->replaceAll(new SessionRouter);
}

} // namespace velmora
