/*
 * Builds a centred column with the workspace title, the signed-in address, a detail line that
 * stays hidden until it has text, and a sign-out button, over a painted window-background fill. A
 * sign-out click finds the scope among the widget's ancestors, disables the button and hands the
 * sign-out task to the store to run detached.
 */
#include "app/shell/road/signed_in_placeholder.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/session_router.h"
#include "app/store/velmora_store.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

SignedInSummary::SignedInSummary(const QString& workspaceTitle, const QString& email, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // This stretch and the one at the end centre the content vertically.
    layout->addStretch(1);
    auto* title = theme::label(workspaceTitle, theme::TextRole::HeadlineSmall, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    // An empty e-mail shows just "Signed in".
    auto* address
        = theme::label(email.isEmpty() ? QStringLiteral("Signed in") : QStringLiteral("Signed in as ") + email,
            theme::TextRole::BodyLarge, this);
    address->setObjectName(QStringLiteral("signedInAddress"));
    address->setAlignment(Qt::AlignCenter);
    layout->addWidget(address);
    detail_ = theme::label(QString(), theme::TextRole::BodyMedium, this);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->hide();
    layout->addWidget(detail_);
    layout->addSpacing(8);
    signOut_ = theme::outlinedButton(QStringLiteral("Sign out"), this);
    signOut_->setObjectName(QStringLiteral("signOutButton"));
    layout->addWidget(signOut_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(signOut_, &QPushButton::clicked, this, [this] {
        VelmoraScope* scope = VelmoraScope::find(this);
        if (!scope)
            return;
        // Disabled before the task starts so that a second click cannot begin another sign-out.
        // With no scope found, the click does nothing and the button stays enabled.
        signOut_->setEnabled(false);
        scope->store().detach(signOutToLaunch(this), QStringLiteral("Workspace sign-out"));
    });
}

void SignedInSummary::setDetail(const QString& detail)
{
    detail_->setText(detail);
    // An empty detail hides the label, so it takes no space in the column.
    detail_->setVisible(!detail.isEmpty());
}

void SignedInSummary::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A plain QWidget does not fill its own background by default, so the whole rect is painted
    // here.
    p.fillRect(rect(), theme::color(theme::kWindowBackground));
}

} // namespace velmora
