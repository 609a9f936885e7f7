/*
 * Builds the screen that stands in for the staff workspace while the session shows no second
 * factor. It holds a hero summary of the account and role, next-step bullets, an enforcement
 * section with a recheck button, the MFA management card at full width, and a sign-out section.
 * Each of the three buttons detaches a task on the store, and each task runs under an ActionGuard
 * built over a list of buttons. Both recheck paths call refreshCurrentStaffSecurityState. Only the
 * body button then shows a notice of the outcome; the app-bar icon reloads without one.
 */
#include "app/shell/security/staff_mfa_gate.h"

#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/session_router.h"
#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/staff_security_style.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kGatePadding = 24;
constexpr int kSectionSpacing = 20;

// A widget holding one button at its natural width, at the left.
QWidget* leftAligned(QPushButton* button)
{
    // The stretch after the button keeps it at its natural width at the left, instead of
    // stretching across the section.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    row->addStretch(1);
    return holder;
}

} // namespace

StaffMfaRequiredScaffold::StaffMfaRequiredScaffold(QString email, bool isMainAdmin, QWidget* parent)
    : ScreenPage(QStringLiteral("Velmora Staff Hub"), parent)
    , email_(std::move(email))
    , isMainAdmin_(isMainAdmin)
    , appBarRecheck_(theme::textButton(QString()))
    , recheck_(theme::filledButton(QStringLiteral("Recheck staff security")))
    , signOut_(theme::textButton(QStringLiteral("Sign out of staff workspace")))
    , card_(new StaffMfaManagementCard(true))
{
    setObjectName(QStringLiteral("staffMfaGate"));
    const QColor ink = theme::color(theme::kSeed);

    appBarRecheck_->setObjectName(QStringLiteral("appBarRecheckButton"));
    appBarRecheck_->setIcon(makeSecurityIcon(SecurityIcon::Refresh, theme::color(theme::kInk)));
    appBarRecheck_->setIconSize(QSize(22, 22));
    nameIconButton(appBarRecheck_, QStringLiteral("Recheck staff security"));
    addAppBarAction(appBarRecheck_);

    QVBoxLayout* column = scrollColumn();
    column->setSpacing(kSectionSpacing);
    // The padding goes on the scroll area's inner widget layout, when it has one; the spacing
    // between sections is set on the column above.
    if (QLayout* outer = scrollArea()->widget()->layout())
        outer->setContentsMargins(kGatePadding, kGatePadding, kGatePadding, kGatePadding);

    column->addWidget(new HeroSummary(QStringLiteral("Staff verification required"),
        QStringLiteral("Velmora now requires a verified second factor before staff can open the internal workspace."),
        { { QStringLiteral("Account"), email_ }, { QStringLiteral("Security"), QStringLiteral("MFA required") },
            { QStringLiteral("Access"), isMainAdmin_ ? QStringLiteral("Admin") : QStringLiteral("Staff") } }));

    column->addWidget(sectionCard(QStringLiteral("What to do next"),
        detailBullets({
            QStringLiteral("Sign in again using your staff account after completing the second-factor prompt."),
            QStringLiteral("If your account has not been enrolled in MFA yet, use the setup card below to add an "
                           "authenticator app now."),
            QStringLiteral("Use Recheck staff security after a successful MFA sign-in to unlock the workspace."),
        })));

    recheck_->setObjectName(QStringLiteral("recheckButton"));
    recheck_->setIcon(buttonIcon(Icon::VerifiedUser, Qt::white));
    recheck_->setIconSize(kButtonIconSize);
    auto* enforcement = new ActionItem(QStringLiteral("MFA enforcement is active"),
        QStringLiteral("The staff workspace stays blocked until the Velmora sign-in service reports a valid "
                       "second factor on the current sign-in session."),
        theme::color(kPaleCoralTint));
    enforcement->setObjectName(QStringLiteral("enforcementItem"));
    column->addWidget(
        sectionCard(QStringLiteral("Current enforcement status"), { enforcement, leftAligned(recheck_) }));

    column->addWidget(card_);

    signOut_->setObjectName(QStringLiteral("gateSignOutButton"));
    signOut_->setIcon(buttonIcon(SecurityIcon::Logout, ink));
    signOut_->setIconSize(kButtonIconSize);
    column->addWidget(sectionCard(QStringLiteral("Workspace access"), { leftAligned(signOut_) }));

    // The icon and the body button start different tasks under the same store label.
    connect(appBarRecheck_, &QPushButton::clicked, this, [this] {
        VelmoraScope::find(this)->store().detach(recheckQuietly(), QStringLiteral("Staff security recheck"));
    });
    connect(recheck_, &QPushButton::clicked, this,
        [this] { VelmoraScope::find(this)->store().detach(recheck(), QStringLiteral("Staff security recheck")); });
    connect(signOut_, &QPushButton::clicked, this,
        [this] { VelmoraScope::find(this)->store().detach(signOut(), QStringLiteral("Staff workspace sign-out")); });
}

QCoro::Task<> StaffMfaRequiredScaffold::recheckQuietly()
{
    // This guard covers only the app-bar button; the result is not shown to the user.
    ActionGuard guard(this, { appBarRecheck_ });
    co_await guard.run(VelmoraScope::of(this).refreshCurrentStaffSecurityState());
}

QCoro::Task<> StaffMfaRequiredScaffold::recheck()
{
    ActionGuard guard(this, { recheck_ });
    VelmoraStore& store = VelmoraScope::of(this);
    // When guard.run reports false, the task ends without a notice.
    if (!co_await guard.run(store.refreshCurrentStaffSecurityState()))
        co_return;
    // The staff shell swaps in the workspace on the next turn; the notice outlives the swap.
    showNotice(this,
        store.mfaSatisfied ? QStringLiteral("Staff security check passed. You can continue into the workspace.")
                           : QStringLiteral("The current sign-in session still does not show a second factor."));
}

QCoro::Task<> StaffMfaRequiredScaffold::signOut()
{
    // Sign-out puts all three buttons under its guard, not just its own, while signOutToLaunch
    // runs.
    ActionGuard guard(this, { signOut_, recheck_, appBarRecheck_ });
    co_await signOutToLaunch(this);
}

} // namespace velmora
