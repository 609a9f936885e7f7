/*
 * Builds the second-factor code prompt of a staff sign-in and runs it as a modal card.
 * askStaffTotpCode creates the dialog, copies the field's text when the card finishes, awaits
 * openDialog, and turns the answer into the typed code or nothing.
 */
#include "app/shell/security/staff_totp_challenge_dialog.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/dialog_sizing.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace velmora {

QString StaffTotpChallengeDialog::promptFor(const EnrolledFactor& hint)
{
    // A factor without a display name falls back to a generic phrase; a hint named "Phone" gives
    // "Enter the current code from Phone to continue into the staff workspace."
    const QString app = hint.displayName.isEmpty() ? QStringLiteral("your authenticator app") : hint.displayName;
    return QStringLiteral("Enter the current code from ") + app
        + QStringLiteral(" to continue into the staff workspace.");
}

StaffTotpChallengeDialog::StaffTotpChallengeDialog(const EnrolledFactor& hint, int contentWidth, QWidget* parent)
    : DialogCard(QStringLiteral("Verify staff sign-in"), parent)
    , code_(new QLineEdit)
    , prompt_(promptFor(hint))
{
    setObjectName(QStringLiteral("staffTotpChallenge"));
    // A click on the scrim must not answer the prompt, so it ends only through its actions.
    setScrimDismisses(false);
    setContentWidth(contentWidth);
    auto* line = theme::label(prompt_, theme::TextRole::BodyMedium);
    line->setObjectName(QStringLiteral("challengePrompt"));
    body()->addWidget(line);
    code_->setObjectName(QStringLiteral("authenticatorCode"));
    code_->setPlaceholderText(QStringLiteral("6-digit code"));
    // This only asks input methods for digits; the field still takes any text, and that text is
    // returned as typed.
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    body()->addWidget(theme::labelledField(QStringLiteral("Authenticator code"), code_));
    setInitialFocus(code_);
    addAction(QStringLiteral("Cancel"), Cancel);
    addAction(QStringLiteral("Verify"), Verify, true);
}

QString StaffTotpChallengeDialog::prompt() const
{
    return prompt_;
}

QCoro::Task<std::optional<QString>> askStaffTotpCode(QWidget* from, EnrolledFactor hint)
{
    auto* dialog = new StaffTotpChallengeDialog(hint, int(responsiveDialogWidth(from, 420)));
    // Read when the dialog answers: the card itself is gone by the time this resumes.
    auto typed = std::make_shared<QString>();
    // The dialog is the connection's context, so the slot goes with it, while the shared string
    // outlives both the card and the lambda.
    QObject::connect(dialog, &DialogCard::finished, dialog, [dialog, typed] { *typed = dialog->codeField()->text(); });
    const int answer = co_await openDialog(from, dialog);
    // Every answer but Verify, Cancel included, yields nothing, even when a code was typed.
    if (answer != StaffTotpChallengeDialog::Verify)
        co_return std::nullopt;
    co_return *typed;
}

} // namespace velmora
