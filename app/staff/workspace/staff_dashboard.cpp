/*
 * Hosts the staff workspace. StaffDashboard only wraps a StaffShell and, on the next event-loop
 * turn, subscribes it to the enclosing store scope and refreshes it. On each refresh the shell's
 * stacked layout shows either a second-factor gate or the workspace, and the workspace is built
 * once, the first time the gate does not hold. layOut then matches the bottom bar to the current
 * tab set and replaces the shown tab widget only when its kind changes. Two process-wide hooks,
 * the gate factory and the catalogue request, are static settings read whenever a shell needs
 * them.
 */
#include "app/staff/workspace/staff_dashboard.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/records/user_role.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/road/session_router.h"
#include "app/shell/security/staff_mfa_gate.h"
#include "app/staff/workspace/portal_header.h"
#include "app/staff/workspace/staff_more_tab.h"
#include "app/staff/workspace/staff_navigation_bar.h"
#include "app/staff/workspace/staff_top_bar.h"
#include "app/store/velmora_store.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// A function-local static, so the installed factory lasts for the whole process and is shared by
// every shell. An empty function means refresh builds the StaffMfaRequiredScaffold instead.
StaffSecondFactorGate& installedGate()
{
    static StaffSecondFactorGate gate;
    return gate;
}

// The catalogue hook follows the same pattern; when it is empty, requestCatalogue falls back to
// the store's own load.
std::function<void(VelmoraStore&)>& installedCatalogueRequest()
{
    static std::function<void(VelmoraStore&)> request;
    return request;
}

} // namespace

StaffDashboard::StaffDashboard(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
{
    setObjectName(QStringLiteral("staffDashboard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shell = new StaffShell(email_, this);
    layout->addWidget(shell);
    // The shell reads the store once it is in the window, like any page.
    QMetaObject::invokeMethod(
        shell,
        [shell] {
            // If no scope is found on that turn, the shell stays unsubscribed and is not refreshed
            // here.
            if (VelmoraScope* scope = VelmoraScope::find(shell)) {
                scope->subscribe(shell);
                shell->refresh();
            }
        },
        Qt::QueuedConnection);
}

// Replaces the process-wide factory. A shell that already made its gate keeps that gate, since
// gate_ is created only once.
void StaffDashboard::setSecondFactorGate(StaffSecondFactorGate gate)
{
    installedGate() = std::move(gate);
}

void StaffDashboard::setCatalogueRequest(std::function<void(VelmoraStore&)> request)
{
    installedCatalogueRequest() = std::move(request);
}

// Only the empty workspace frame is stacked here. Its contents wait for buildWorkspace, so nothing
// of the workspace exists while the gate holds.
StaffShell::StaffShell(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , stack_(new QStackedLayout(this))
    , workspace_(new QWidget(this))
{
    setObjectName(QStringLiteral("staffShell"));
    workspace_->setObjectName(QStringLiteral("staffWorkspace"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(workspace_);
}

bool StaffShell::showsGate() const
{
    // gate_ stays null until the gate is first needed, so a shell that never held reports false.
    return gate_ && stack_->currentWidget() == gate_;
}

void StaffShell::refresh()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    const VelmoraStore& store = scope->store();
    // The gate holds only when all three conditions are true: the role is staff, the runtime
    // config requires a second factor, and the session has not satisfied it.
    const bool held
        = store.currentRole == UserRole::staff && store.runtimeServiceConfig.staffMfaRequired && !store.mfaSatisfied;
    if (held) {
        // The gate is created once and kept in the stack; once the factor is satisfied, the stack
        // simply switches back to the workspace.
        if (!gate_) {
            const StaffSecondFactorGate& factory = installedGate();
            gate_ = factory ? factory(email_, isMainAdminEmail(email_))
                            : new StaffMfaRequiredScaffold(email_, isMainAdminEmail(email_));
            stack_->addWidget(gate_);
        }
        stack_->setCurrentWidget(gate_);
        return;
    }
    stack_->setCurrentWidget(workspace_);
    // buildWorkspace returns at once after its first call, so every refresh past the gate can call
    // it.
    buildWorkspace();
    topBar_->setBellCount(staffBellCount(store, email_));
    layOut();
}

void StaffShell::buildWorkspace()
{
    if (built_)
        return;
    built_ = true;
    auto* layout = new QVBoxLayout(workspace_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    topBar_ = new StaffTopBar(email_, workspace_);
    layout->addWidget(topBar_);

    scroll_ = new QScrollArea(workspace_);
    scroll_->setObjectName(QStringLiteral("staffWorkspaceScroll"));
    scroll_->setAccessibleName(QStringLiteral("Staff workspace"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new ScrollContent;
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(20, 20, 20, 28);
    column_->setSpacing(20);
    column_->addWidget(new PortalHeader(QStringLiteral("Staff workspace"),
        QStringLiteral("Monitor students, support cases, consultations, and updates in one place.")));
    scroll_->setWidget(body);
    layout->addWidget(scroll_, 1);

    navigation_ = new StaffChoiceBar(StaffChoiceBar::Style::navigation, workspace_);
    layout->addWidget(navigation_);

    // chosen carries an index into the current tab set straight into selectTab.
    connect(navigation_, &StaffChoiceBar::chosen, this, &StaffShell::selectTab);
    connect(topBar_, &StaffTopBar::bellPressed, this,
        [this] { Navigator::of(this).push(StaffWorkspaceMakers::makeUpdatesPage(email_)); });
    connect(topBar_, &StaffTopBar::settingsChosen, this,
        [this] { Navigator::of(this).push(StaffWorkspaceMakers::makeProfilePage(email_)); });
    // Sign-out always ends the session, whatever the presence write does, and lands on
    // a fresh router.
    connect(topBar_, &StaffTopBar::signOutChosen, this, [this] {
        if (VelmoraScope* scope = VelmoraScope::find(this))
            scope->store().detach(signOutToLaunch(this), QStringLiteral("Staff workspace sign-out"));
    });

    // std::exchange sets the flag and returns its old value, so this block runs only on the first
    // build. The rule runs a turn later, behind a QPointer and an isScreenGone check, so a shell
    // destroyed or closed in the meantime is skipped.
    if (!std::exchange(firstRuleQueued_, true)) {
        QPointer<StaffShell> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !isScreenGone(self))
                self->runCatalogueRule();
        });
    }
}

bool StaffShell::wide() const
{
    // Measures the window's width, not the shell's own.
    return dialog_sizing::windowSize(this).width() >= kStaffWideFromWidth;
}

QList<StaffTabEntry> StaffShell::tabs() const
{
    return staffTabsFor(wide(), isMainAdminEmail(email_));
}

int StaffShell::shownIndex() const
{
    // An index past the current set shows tab 0 without changing tabIndex_, so widening the window
    // again brings the old choice back. For example, index 6 with a five-tab set shows tab 0.
    return tabIndex_ < int(tabs().size()) ? tabIndex_ : 0;
}

StaffTabContext StaffShell::context()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    return { scope ? &scope->store() : nullptr, isMainAdminEmail(email_), email_ };
}

void StaffShell::layOut()
{
    // There is nothing to arrange before the workspace exists or while the gate is showing.
    if (!built_ || showsGate())
        return;
    const QList<StaffTabEntry> current = tabs();
    const int shown = shownIndex();
    navigation_->setEntries(current);
    navigation_->setHighlighted(shown);
    const StaffTab kind = current[shown].tab;
    // Keeps the existing tab widget, and with it its view state, when the kind is unchanged, even
    // if the tab's index moved between tab sets.
    if (tab_ && tabKind_ == kind)
        return;
    if (tab_) {
        markClosed(tab_);
        delete tab_.data();
    }
    const StaffTabContext tabContext = context();
    // Without a store no tab is made. tab_ is now null, so the next layOut that finds a store
    // builds the tab.
    if (!tabContext.store)
        return;
    if (kind == StaffTab::more) {
        QPointer<StaffShell> self(this);
        // The more tab gets a callback to the shell's catalogue request. The callback is guarded
        // by a QPointer, so it does nothing once the shell is gone.
        tab_ = new StaffMoreTab(tabContext, [self] {
            if (self)
                self->requestCatalogue();
        });
    } else {
        tab_ = StaffWorkspaceMakers::makeTab(kind, tabContext);
    }
    tabKind_ = kind;
    // Appended after the header, which is the only other widget in the column.
    column_->addWidget(tab_);
}

void StaffShell::selectTab(int index)
{
    // Compared against the shown index before the change, so choosing the tab already shown keeps
    // the scroll position.
    const bool otherTab = index != shownIndex();
    tabIndex_ = index;
    layOut();
    // A newly chosen tab opens at its top, not at the depth the last one was read to.
    if (otherTab)
        scroll_->verticalScrollBar()->setValue(0);
    // The catalogue is asked for on the turn after the choice, if the shell is still
    // there by then.
    QPointer<StaffShell> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !isScreenGone(self))
            self->runCatalogueRule();
    });
}

void StaffShell::runCatalogueRule()
{
    if (!built_ || showsGate())
        return;
    const bool isAdmin = isMainAdminEmail(email_);
    // The catalogue is asked for at one fixed position only: index 6 for the main administrator
    // and 5 for others on wide layouts, and index 3 on narrow ones. The test reads tabIndex_, not
    // the shown index.
    const bool asks = wide() ? tabIndex_ == (isAdmin ? 6 : 5) : tabIndex_ == 3;
    if (asks)
        requestCatalogue();
}

void StaffShell::requestCatalogue()
{
    VelmoraScope* scope = VelmoraScope::find(this);
    if (!scope)
        return;
    VelmoraStore& store = scope->store();
    // An installed hook replaces the store's load entirely.
    if (const auto& request = installedCatalogueRequest())
        request(store);
    else
        store.detach(store.ensureCatalogLoaded(), QStringLiteral("StaffShell catalogue"));
}

void StaffShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize changes the layout, never asks for the catalogue.
    layOut();
}

void StaffShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Lays out again on show, because the tab set depends on the window width, which may have
    // changed in the meantime.
    layOut();
}

} // namespace velmora
