/*
 * Builds the e-mail verification reminder: an icon, text and two buttons in a flow layout over a
 * painted rounded box. Each button starts a coroutine that the store runs detached. resend and
 * recheck each hold an ActionGuard over their own button, await one store request and then report
 * the outcome in a notice.
 */
#include "app/student/workspace/verification_card.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/store/velmora_store.h"
#include "app/student/workspace/workspace_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace velmora {

EmailVerificationCard::EmailVerificationCard(QWidget* parent)
    : QWidget(parent)
    , text_(theme::label(kText, theme::TextRole::BodyMedium))
    , resend_(theme::outlinedButton(QStringLiteral("Resend email")))
    , refresh_(theme::outlinedButton(QStringLiteral("Refresh")))
{
    setObjectName(QStringLiteral("emailVerificationCard"));
    resend_->setObjectName(QStringLiteral("resendVerificationButton"));
    refresh_->setObjectName(QStringLiteral("refreshVerificationButton"));
    text_->setObjectName(QStringLiteral("verificationText"));

    auto* icon = new QLabel;
    icon->setPixmap(
        workspaceIconPixmap(WorkspaceIcon::UnreadMail, 22, theme::color(theme::kSeed), devicePixelRatioF()));

    auto* flow = new FlowLayout(12, 12, this);
    flow->setContentsMargins(16, 12, 16, 12);
    flow->addWidget(icon);
    flow->addWidget(text_);
    flow->addWidget(resend_);
    flow->addWidget(refresh_);
    // Starts at the wide-window text width until the shell passes the real window width.
    setWindowWidth(1000, false);

    connect(resend_, &QPushButton::clicked, this,
        [this] { VelmoraScope::find(this)->store().detach(resend(), QStringLiteral("Verification email resend")); });
    connect(refresh_, &QPushButton::clicked, this,
        [this] { VelmoraScope::find(this)->store().detach(recheck(), QStringLiteral("Verification status refresh")); });
}

void EmailVerificationCard::setWindowWidth(int windowWidth, bool narrow)
{
    // Example: a narrow window 360 wide gives min(300, 272) = 272; a window under 88 wide clamps
    // to 0.
    text_->setFixedWidth(narrow ? std::max(0, std::min(300, windowWidth - 88)) : 420);
}

QCoro::Task<> EmailVerificationCard::resend()
{
    ActionGuard guard(this, { resend_ });
    VelmoraStore& store = VelmoraScope::of(this);
    // The exception is kept rather than handled at once, so the guard check below runs before any
    // notice is shown.
    std::exception_ptr failure;
    try {
        co_await store.resendCurrentUserVerificationEmail();
    } catch (...) {
        failure = std::current_exception();
    }
    // When the guard reports the screen gone, the coroutine ends without touching the widget.
    if (guard.screenGone())
        co_return;
    if (failure) {
        showNotice(
            this, QStringLiteral("Verification email could not be sent right now. ") + failureNoticeText(failure));
        co_return;
    }
    showNotice(this, QStringLiteral("Verification email sent again. Check your inbox and spam."));
}

QCoro::Task<> EmailVerificationCard::recheck()
{
    ActionGuard guard(this, { refresh_ });
    const std::optional<bool> verified
        = co_await guard.run(VelmoraScope::of(this).refreshCurrentUserVerificationStatus());
    // An empty result from guard.run ends here without a notice of its own.
    if (!verified)
        co_return;
    showNotice(this,
        *verified ? QStringLiteral("Your email is now verified.")
                  : QStringLiteral("Still waiting for email verification."));
}

void EmailVerificationCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(0xFFE7C790), 1));
    p.setBrush(theme::color(theme::kWarmTint));
    // The half-pixel inset keeps the 1-px border inside the contents rectangle.
    p.drawRoundedRect(QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace velmora
