/*
 * Builds the dialog for enrolling an authenticator app and runs its whole life. The constructor
 * lays out the account, secret key and set-up link as selectable text, the copy and open buttons,
 * and the code field. It wires the buttons to coroutine tasks that are detached on the store.
 * Sizes follow the window: showEvent installs a filter on the window, and each resize reruns
 * applySizes. When the dialog finishes, the typed code goes into a shared string the caller holds,
 * and the secret texts, code field and stored secret are wiped. The destructor wipes them again.
 * showTotpEnrollmentDialog opens the dialog and awaits its answer, clears the clipboard if it
 * still holds the key or link, and returns the code only for Verify.
 */
#include "app/shell/security/authenticator_enrolment_dialog.h"

#include "app/shell/machinery/scroll_content.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/selectable_text.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/form_errors.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/security/staff_security_style.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_registry.h"
#include "platform/os/clipboard.h"
#include "platform/os/url_launcher.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace velmora {

namespace {

// The widest the dialog asks for; the responsive helpers in applySizes work out the card and block
// widths from it and the sizing widget's window.
constexpr double kEnrolmentMaxWidth = 720;
// The inset given to responsiveDialogFullWidth when applySizes works out the width shared by the
// inner blocks and texts.
constexpr double kBlockInset = 32;
constexpr int kBlockSpacing = 12;

const QString kOpenLabel = QStringLiteral("Open authenticator app");

// A line that reads "name: value", named for the screen reader by its name.
QTextEdit* enrolmentText(const QString& name, const QString& value)
{
    auto* text = new SelectableText(name + QStringLiteral(": ") + value,
        theme::font(theme::TextRole::BodyMedium, QFont::Medium), theme::color(theme::kInk));
    text->setAccessibleName(name);
    return text;
}

QPushButton* outlinedIconButton(const QString& text, const QIcon& icon)
{
    QPushButton* button = theme::outlinedButton(text);
    button->setIcon(icon);
    button->setIconSize(kButtonIconSize);
    return button;
}

} // namespace

StaffTotpEnrollmentDialog::StaffTotpEnrollmentDialog(
    TotpSecret secret, QString setupLink, QString accountEmail, const QWidget* sizing, QString problem)
    : DialogCard(QStringLiteral("Set up staff MFA"))
    , secret_(std::move(secret))
    , setupLink_(std::move(setupLink))
    , codeField_(new QLineEdit)
    , problem_(new QLabel(problem))
    , openButton_(outlinedIconButton(kOpenLabel, buttonIcon(Icon::OpenInNew, theme::color(theme::kSeed))))
{
    setObjectName(QStringLiteral("totpEnrollmentDialog"));
    // A click on the scrim leaves the dialog open, so the secret stays on screen until Cancel,
    // Escape or Verify ends it.
    setScrimDismisses(false);

    content_ = new ScrollContent;
    content_->setObjectName(QStringLiteral("enrollmentContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockSpacing);

    auto* banner
        = new StatusBanner(QStringLiteral("Add Velmora to your authenticator app using the setup link or "
                                          "secret key below, then enter the current code to finish enrollment."),
            theme::color(kSandTint));
    column->addWidget(banner);

    // An empty email shows "Current staff session" instead of a blank value after "Staff account:
    // ".
    const QString account = accountEmail.isEmpty() ? QStringLiteral("Current staff session") : accountEmail;
    QTextEdit* accountText = enrolmentText(QStringLiteral("Staff account"), account);
    accountText->setObjectName(QStringLiteral("accountText"));
    column->addWidget(accountText);
    QTextEdit* keyText = enrolmentText(QStringLiteral("Secret key"), secret_.secretKey);
    keyText->setObjectName(QStringLiteral("secretKeyText"));
    column->addWidget(keyText);
    QTextEdit* linkText = enrolmentText(QStringLiteral("Setup link"), setupLink_);
    linkText->setObjectName(QStringLiteral("setupLinkText"));
    column->addWidget(linkText);
    // All three texts are resized in applySizes, but only the key and link go into secretTexts_,
    // so forgetSecret blanks those two and leaves the account line.
    texts_ = { accountText, keyText, linkText };
    secretTexts_ = { keyText, linkText };

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(10, 10, buttons);
    const QColor ink = theme::color(theme::kSeed);
    QPushButton* copyKey = outlinedIconButton(QStringLiteral("Copy secret"), buttonIcon(SecurityIcon::Copy, ink));
    copyKey->setObjectName(QStringLiteral("copySecretButton"));
    QPushButton* copyLink = outlinedIconButton(QStringLiteral("Copy setup link"), buttonIcon(Icon::Link, ink));
    copyLink->setObjectName(QStringLiteral("copySetupLinkButton"));
    openButton_->setObjectName(QStringLiteral("openAuthenticatorButton"));
    flow->addWidget(copyKey);
    flow->addWidget(copyLink);
    flow->addWidget(openButton_);
    column->addWidget(buttons);

    auto* fieldLabel = new QLabel(QStringLiteral("Current authenticator code"));
    fieldLabel->setProperty("role", QStringLiteral("fieldLabel"));
    codeField_->setObjectName(QStringLiteral("authenticatorCodeField"));
    codeField_->setPlaceholderText(QStringLiteral("6-digit code"));
    // This is only a hint to input methods; any text can still be typed, and no validator is set
    // on the field.
    codeField_->setInputMethodHints(Qt::ImhDigitsOnly);
    fieldLabel->setBuddy(codeField_);
    // In a low window the card's body scrolls as a whole; the code field takes the focus
    // when the dialog opens, and the card keeps the focused field in view.
    codeBlock_ = new QWidget;
    codeBlock_->setObjectName(QStringLiteral("codeBlock"));
    auto* field = new QVBoxLayout(codeBlock_);
    field->setContentsMargins(0, 0, 0, 0);
    field->setSpacing(6);
    field->addWidget(fieldLabel);
    field->addWidget(codeField_);
    problem_->setObjectName(QStringLiteral("codeProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 12px;"));
    // The label is built with the text either way and only shown when there is something to say.
    problem_->setVisible(!problem.isEmpty());
    bringIntoViewWhenShown(problem_);
    field->addWidget(problem_);
    // These widgets only get a maximum width in applySizes; the texts are kept apart because they
    // also need a fixed height worked out from that width.
    blocks_ = { banner, buttons, fieldLabel, codeField_, problem_ };

    body()->addWidget(content_);
    // The code block goes into the body after content_, not inside it.
    body()->addWidget(codeBlock_);

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    addAction(QStringLiteral("Verify and enable"), Verify, true)->setObjectName(QStringLiteral("verifyButton"));
    // Before the dialog is in a window it is sized against the caller's widget; showEvent later
    // redoes this against the dialog itself.
    applySizes(sizing);
    setInitialFocus(codeField_);

    // The answer is read when it is given: the dialog is deleted soon after it closes.
    connect(this, &DialogCard::finished, this, [this](int answer) {
        // Only Verify stores the code; Cancel leaves the shared string empty. The read must come
        // before forgetSecret, which clears the field.
        if (answer == Verify)
            *confirmedCode_ = codeField_->text();
        forgetSecret();
    });
    connect(copyKey, &QPushButton::clicked, this,
        [this] { startTask(copy(QStringLiteral("Secret key"), secret_.secretKey)); });
    connect(
        copyLink, &QPushButton::clicked, this, [this] { startTask(copy(QStringLiteral("Setup link"), setupLink_)); });
    connect(openButton_, &QPushButton::clicked, this, [this] { startTask(openOtpApp()); });
}

StaffTotpEnrollmentDialog::~StaffTotpEnrollmentDialog()
{
    // This also covers a dialog destroyed without finishing. A second call after finished does
    // little: secretTexts_ is already empty and the other values are already cleared.
    forgetSecret();
}

void StaffTotpEnrollmentDialog::applySizes(const QWidget* sizing)
{
    const int contentWidth = int(responsiveDialogWidth(sizing, kEnrolmentMaxWidth));
    const int blockWidth = int(responsiveDialogFullWidth(sizing, kEnrolmentMaxWidth, kBlockInset));
    setContentWidth(contentWidth);
    // Blocks keep to their width and narrow further only when the window leaves the
    // card less room than it asked for.
    for (QWidget* block : blocks_)
        block->setMaximumWidth(blockWidth);
    for (QTextEdit* text : texts_) {
        text->setMaximumWidth(blockWidth);
        // Each text gets the height its wrapped content needs at blockWidth, so the height must be
        // redone whenever blockWidth changes, as it is on every window resize.
        text->setFixedHeight(text->heightForWidth(blockWidth));
    }
}

void StaffTotpEnrollmentDialog::showEvent(QShowEvent* event)
{
    DialogCard::showEvent(event);
    // The filter is installed only when the window differs from the one already watched, so
    // showing the dialog again does not install it twice. watchedWindow_ is a QPointer and turns
    // null if that window is deleted.
    if (QWidget* frame = window(); frame && frame != watchedWindow_) {
        frame->installEventFilter(this);
        watchedWindow_ = frame;
        // Now that the dialog sits in the window, it is sized against itself rather than the
        // constructor's sizing widget.
        applySizes(this);
    }
}

bool StaffTotpEnrollmentDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog follows the window as it is resized, like every responsive dialog.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        applySizes(this);
    // The resize is passed on, not consumed, so the window still handles it.
    return DialogCard::eventFilter(watched, event);
}

void StaffTotpEnrollmentDialog::forgetSecret()
{
    for (QTextEdit* text : secretTexts_)
        text->clear();
    // Emptying the list makes later calls skip the texts entirely.
    secretTexts_.clear();
    codeField_->clear();
    secret_ = {};
    setupLink_.clear();
}

void StaffTotpEnrollmentDialog::startTask(QCoro::Task<> task)
{
    // Both tasks catch every failure themselves: nothing that could carry the key or the
    // link reaches the error capture.
    VelmoraScope::find(this)->store().detach(std::move(task), QStringLiteral("Staff MFA set-up"));
}

QCoro::Task<> StaffTotpEnrollmentDialog::openOtpApp()
{
    // opening_ ignores further clicks while a launch is pending. An empty link, such as one that
    // forgetSecret has already cleared, opens nothing.
    if (opening_ || setupLink_.isEmpty())
        co_return;
    // The dialog may be deleted while the launch is awaited; self lets the later isScreenGone
    // check see that before any member is touched.
    QPointer<StaffTotpEnrollmentDialog> self(this);
    UrlLauncher* launcher = VelmoraScope::servicesOf(this).find<UrlLauncher>();
    opening_ = true;
    openButton_->setEnabled(false);
    openButton_->setText(QStringLiteral("Opening..."));
    bool opened = false;
    try {
        // With no UrlLauncher service, opened stays false and the fallback notice is shown.
        if (launcher)
            opened = co_await launcher->launch(parseLaunchAddress(setupLink_), LaunchPurpose::AuthenticatorSetup);
    } catch (...) {
        opened = false;
    }
    // If the dialog is gone, the task returns without resetting opening_ or the button, since
    // neither exists any more.
    if (isScreenGone(self))
        co_return;
    if (!opened)
        showNotice(this,
            QStringLiteral("Could not open an authenticator app automatically. Copy the setup link or "
                           "secret key instead."));
    opening_ = false;
    openButton_->setEnabled(true);
    openButton_->setText(kOpenLabel);
}

QCoro::Task<> StaffTotpEnrollmentDialog::copy(QString name, QString text)
{
    QPointer<StaffTotpEnrollmentDialog> self(this);
    Clipboard* clipboard = VelmoraScope::servicesOf(this).find<Clipboard>();
    // Without a Clipboard service, nothing is copied and no notice is shown.
    if (!clipboard)
        co_return;
    try {
        co_await clipboard->setText(std::move(text));
    } catch (...) {
        // A failed write ends the task quietly, with no notice.
        co_return;
    }
    if (!isScreenGone(self))
        showNotice(this, name + QStringLiteral(" copied."));
}

namespace {

// Best effort: a clipboard that cannot be read or written is left as it is.
QCoro::Task<> clearCopiedSecret(Clipboard* clipboard, QString secretKey, QString setupLink)
{
    if (!clipboard)
        co_return;
    try {
        const QString held = co_await clipboard->text();
        // The clipboard text is compared after trimming, so a copy with surrounding whitespace
        // still counts; any other content is left as it is.
        if (!held.isEmpty() && (held.trimmed() == secretKey || held.trimmed() == setupLink))
            co_await clipboard->setText(QString());
    } catch (...) {
    }
}

} // namespace

QCoro::Task<std::optional<QString>> showTotpEnrollmentDialog(
    QWidget* from, TotpSecret secret, QString setupLink, QString accountEmail, QString problem)
{
    Clipboard* clipboard = VelmoraScope::servicesOf(from).find<Clipboard>();
    // The key is copied here because the secret is then moved into the dialog, which wipes its own
    // copies when it finishes; this function keeps its own copies of the key and link for the
    // clipboard check.
    const QString secretKey = secret.secretKey;
    auto* dialog = new StaffTotpEnrollmentDialog(
        std::move(secret), setupLink, std::move(accountEmail), from, std::move(problem));
    // The handle is taken before opening because the dialog may be deleted once it closes; the
    // shared string outlives it.
    const std::shared_ptr<const QString> code = dialog->confirmedCodeHandle();
    const int answer = co_await openDialog(from, dialog);
    // The clipboard check runs after every close, Cancel as well as Verify.
    co_await clearCopiedSecret(clipboard, secretKey, setupLink);
    // Any answer but Verify, such as Cancel, yields nullopt; Verify yields the stored text, which
    // may be empty.
    if (answer != StaffTotpEnrollmentDialog::Verify)
        co_return std::nullopt;
    co_return *code;
}

} // namespace velmora
