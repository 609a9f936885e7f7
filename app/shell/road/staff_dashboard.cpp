/*
 * Builds the staff workspace entry: a dashboard that wraps a shell, which stacks the signed-in
 * summary and, when required, a second-factor gate. The gate factory is kept in a function-local
 * static and used by every shell that makes a gate afterwards. The shell subscribes to the store
 * on a later event-loop turn. Each refresh then chooses between gate and workspace from the role,
 * the runtime second-factor setting and the session's proof.
 */
#include "app/shell/road/staff_dashboard.h"

#include "app/records/user_role.h"
#include "app/shell/road/signed_in_placeholder.h"
#include "app/shell/security/staff_mfa_gate.h"
#include "app/store/velmora_store.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace velmora {

namespace {

StaffSecondFactorGate& installedGate()
{
    static StaffSecondFactorGate gate;
    return gate;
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
            // Queued so that the lookup runs after the dashboard has been put under a parent. If
            // no scope is found, the shell is never subscribed and keeps showing the workspace it
            // starts with.
            if (VelmoraScope* scope = VelmoraScope::find(shell)) {
                scope->subscribe(shell);
                shell->refresh();
            }
        },
        Qt::QueuedConnection);
}

void StaffDashboard::setSecondFactorGate(StaffSecondFactorGate gate)
{
    installedGate() = std::move(gate);
}

StaffShell::StaffShell(QString email, QWidget* parent)
    : QWidget(parent)
    , email_(std::move(email))
    , stack_(new QStackedLayout(this))
    , workspace_(new SignedInSummary(QStringLiteral("Staff workspace"), email_, this))
{
    setObjectName(QStringLiteral("staffShell"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(workspace_);
}

QWidget* StaffShell::workspace() const
{
    return workspace_;
}

bool StaffShell::showsGate() const
{
    // False until a gate has been made.
    return gate_ && stack_->currentWidget() == gate_;
}

void StaffShell::refresh()
{
    const VelmoraStore& store = VelmoraScope::of(this);
    // Held only when all three conditions hold; any other combination shows the workspace.
    const bool held
        = store.currentRole == UserRole::staff && store.runtimeServiceConfig.staffMfaRequired && !store.mfaSatisfied;
    if (!held) {
        stack_->setCurrentWidget(workspace_);
        return;
    }
    // The gate is made once, on the first held refresh, and kept. Later refreshes only switch to
    // it, so its state lasts for as long as the shell does.
    if (!gate_) {
        const StaffSecondFactorGate& factory = installedGate();
        // An empty installed factory falls back to the scaffold page; the main-administrator flag
        // is computed from the shell's own address.
        gate_ = factory ? factory(email_, isMainAdminEmail(email_))
                        : new StaffMfaRequiredScaffold(email_, isMainAdminEmail(email_));
        stack_->addWidget(gate_);
    }
    stack_->setCurrentWidget(gate_);
}

} // namespace velmora
