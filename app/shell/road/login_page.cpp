/*
 * Builds the sign-in page for a student or a staff member from role-specific texts, and places the
 * form inside an AuthShell. Submitting starts a coroutine detached onto the store. It validates
 * the fields, marks the page busy and signs in. For staff it may go on through an
 * authenticator-code challenge before finishing the sign-in. On success the whole navigation stack
 * is replaced by a SessionRouter; on failure a notice shows the worded error and the page leaves
 * the busy state.
 */
#include "app/shell/road/login_page.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/auth_messages.h"
#include "app/shell/road/auth_shell.h"
#include "app/shell/road/session_router.h"
#include "app/shell/road/sign_in_rules.h"
#include "app/shell/road/student_register_page.h"
#include "app/shell/security/staff_totp_challenge_dialog.h"
#include "app/store/velmora_store.h"

#include "platform/auth/authentication.h"
#include "platform/core/service_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

struct RoleTexts {
    QString title;
    QString pill;
    QString heading;
    QString line;
    QString emailLabel;
    QString submit;
    QString note;
};

// Any role other than student gets the staff texts.
RoleTexts textsFor(UserRole role)
{
    if (role == UserRole::student)
        return { QStringLiteral("Student Login"), QStringLiteral("Secure student access"),
            QStringLiteral("Sign in details"),
            QStringLiteral("Use the same email you registered with to reopen your student workspace."),
            QStringLiteral("Email address"), QStringLiteral("Enter Student Workspace"),
            QStringLiteral("New students can create an account first, then return here whenever they need to "
                           "reopen their workspace.") };
    return { QStringLiteral("Staff Workspace Sign-in"), QStringLiteral("Secure staff access"),
        QStringLiteral("Internal access details"),
        QStringLiteral("Keep staff access limited to your approved company email and current password."),
        QStringLiteral("Company email"), QStringLiteral("Enter Staff Workspace"),
        QStringLiteral("Staff access stays limited to approved Velmora team accounts with company email "
                       "credentials.") };
}

const QString kSigningIn = QStringLiteral("Signing in...");
const QString kNoTotpFactor = QStringLiteral(
    "This staff account needs a second factor, but no supported authenticator factor is available yet.");

QLabel* pill(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("background: #E6F0EE; color: #0C4A4E; border-radius: 12px; padding: 5px 12px;"
                                        " font-size: 12px; font-weight: 700;"));
    return label;
}

} // namespace

LoginPage::LoginPage(UserRole role, QWidget* parent)
    : QWidget(parent)
    , role_(role)
{
    setObjectName(role == UserRole::student ? QStringLiteral("studentLoginPage") : QStringLiteral("staffLoginPage"));
    const RoleTexts texts = textsFor(role);

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(pill(texts.pill, form), 0, Qt::AlignLeft);
    column->addWidget(theme::label(texts.heading, theme::TextRole::TitleLarge, form));
    column->addWidget(theme::paragraph(texts.line, theme::TextRole::BodyMedium, 1.5, form));

    email_ = new AuthFormField(texts.emailLabel, Icon::Mail, false, form);
    // The hints ask an on-screen keyboard for email characters and no automatic capitals. The
    // address is lower-cased on submit in any case.
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(email_);
    password_ = new AuthFormField(QStringLiteral("Password"), Icon::Lock, true, form);
    column->addWidget(password_);

    submit_ = theme::filledButton(texts.submit, form);
    submit_->setObjectName(QStringLiteral("signInButton"));
    submit_->setIcon(makeIcon(role == UserRole::student ? Icon::ArrowForward : Icon::VerifiedUser, Qt::white));
    column->addWidget(submit_);
    // The button and Return in either field all go through startSubmit. Its busy check stops a
    // second sign-in from starting while one is running.
    connect(submit_, &QPushButton::clicked, this, &LoginPage::startSubmit);
    connect(password_->edit(), &QLineEdit::returnPressed, this, &LoginPage::startSubmit);
    connect(email_->edit(), &QLineEdit::returnPressed, this, &LoginPage::startSubmit);

    if (role == UserRole::student) {
        auto* links = new QWidget(form);
        auto* flow = new FlowLayout(8, 4, links);
        forgot_ = theme::textButton(QStringLiteral("Forgot password?"), links);
        forgot_->setObjectName(QStringLiteral("forgotPasswordButton"));
        createAccount_ = theme::textButton(QStringLiteral("New student? Create an account"), links);
        createAccount_->setObjectName(QStringLiteral("createAccountButton"));
        flow->addWidget(forgot_);
        flow->addWidget(createAccount_);
        column->addWidget(links);
        connect(forgot_, &QPushButton::clicked, this, [this] {
            // find returns null for a page that is not under a scope, and the click then does
            // nothing.
            if (VelmoraScope* scope = VelmoraScope::find(this))
                scope->store().detach(resetPassword(), QStringLiteral("Password reset"));
        });
        connect(
            createAccount_, &QPushButton::clicked, this, [this] { Navigator::of(this).push(new StudentRegisterPage); });
    }
    column->addWidget(theme::paragraph(texts.note, theme::TextRole::BodySmall, 1.5, form));
    column->addWidget(theme::paragraph(
        QStringLiteral("By continuing, you acknowledge the Velmora privacy, terms, and disclaimer pages."),
        theme::TextRole::BodySmall, 1.5, form));
    column->addWidget(new LegalFooterLinks(false, form));
    column->addWidget(new CookieNoticeCard(true, form));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new AuthShell(texts.title, form);
    layout->addWidget(frame_);
}

void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A fresh sign-in page is ready for typing: the focus starts in the e-mail field.
    if (!std::exchange(shown_, true))
        email_->edit()->setFocus(Qt::OtherFocusReason);
}

void LoginPage::startSubmit()
{
    if (busy_)
        return;
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->store().detach(submit(), QStringLiteral("Sign-in page"));
}

bool LoginPage::validate()
{
    // Both fields are checked every time, so all problems show at once instead of one per submit.
    email_->setError(signInEmailProblem(email_->text(), role_));
    password_->setError(passwordProblem(password_->text()));
    // The result is read back through error(), which is empty for a field whose message was
    // cleared.
    return email_->error().isEmpty() && password_->error().isEmpty();
}

void LoginPage::setBusy(bool busy)
{
    busy_ = busy;
    // A pressed button being disabled would hand the focus to the next link of the page.
    if (busy)
        focus_.keep(this, { submit_, forgot_, createAccount_, frame_->backButton() });
    submit_->setEnabled(!busy);
    // textsFor is asked again when the busy state ends, because the button shows the signing-in
    // text in between.
    submit_->setText(busy ? kSigningIn : textsFor(role_).submit);
    if (forgot_)
        forgot_->setEnabled(!busy);
    if (createAccount_)
        createAccount_->setEnabled(!busy);
    frame_->backButton()->setEnabled(!busy);
    // The busy state is published as a dynamic property under the name Navigator defines,
    // alongside the disabled back button.
    setProperty(Navigator::kHoldsBackProperty, busy);
    if (!busy)
        focus_.restore();
}

QCoro::Task<> LoginPage::submit()
{
    if (busy_ || !validate())
        co_return;
    // The email is trimmed and lower-cased before it is sent. The password goes as typed, spaces
    // included.
    const QString email = email_->text().trimmed().toLower();
    const QString password = password_->text();
    // startSubmit only starts this coroutine after it has found a scope above the page.
    VelmoraStore& store = VelmoraScope::find(this)->store();
    // The page may be deleted while the sign-in is awaited. The QPointer lets isScreenGone detect
    // that before any member is touched.
    QPointer<LoginPage> self(this);
    setBusy(true);

    bool signedIn = false;
    std::exception_ptr failure;
    try {
        if (role_ == UserRole::student) {
            co_await store.signInStudent(email, password);
            signedIn = true;
        } else {
            std::shared_ptr<MultiFactorResolver> resolver;
            try {
                co_await store.signInStaff(email, password);
                signedIn = true;
            } catch (const MultiFactorRequiredError& e) {
                resolver = e.resolver();
            }
            if (resolver)
                signedIn = co_await resolveStaffTotpChallenge(store, email, resolver);
        }
    } catch (...) {
        // Any failure, including one from the challenge, is held here. It is reported only after
        // the page is known to still exist.
        failure = std::current_exception();
    }

    if (isScreenGone(self))
        co_return;
    // signedIn stays false when the challenge was cancelled or found no authenticator factor. No
    // failure is set in that case, so the page simply leaves the busy state; a missing factor has
    // already shown its own notice.
    if (signedIn && !failure) {
        // Every page below goes too, so Back cannot return to the chooser or this page.
        Navigator::of(this).replaceAll(new SessionRouter);
        co_return;
    }
    if (failure)
        showNotice(this, readableFailure(failure));
    setBusy(false);
}

QCoro::Task<bool> LoginPage::resolveStaffTotpChallenge(
    VelmoraStore& store, QString email, std::shared_ptr<MultiFactorResolver> resolver)
{
    std::vector<EnrolledFactor> totpHints;
    // Only authenticator-app factors are offered; enrolled factors of any other kind are dropped.
    for (const EnrolledFactor& hint : resolver->hints()) {
        if (hint.factorId == QLatin1String(kTotpFactorId))
            totpHints.push_back(hint);
    }
    if (totpHints.empty()) {
        showNotice(this, kNoTotpFactor);
        co_return false;
    }
    // servicesOf throws std::logic_error when the page is not under a scope.
    ServiceRegistry& services = VelmoraScope::servicesOf(this);
    // When there are several authenticator factors, the first one is used.
    const EnrolledFactor hint = totpHints.front();
    const std::optional<QString> code = co_await askStaffTotpCode(this, hint);
    // A cancelled dialog or a blank code ends the attempt without any notice.
    if (!code || code->trimmed().isEmpty())
        co_return false;
    co_await resolver->resolve(hint.uid, code->trimmed());

    // The address typed on the form is the fallback. A non-empty email from the now-current user
    // takes its place.
    QString address = email;
    if (Authentication* auth = services.find<Authentication>()) {
        const std::optional<AuthUser> user = auth->currentUser();
        if (user && !user->email.isEmpty())
            address = user->email;
    }
    co_await store.finalizeStaffSignIn(address);
    co_return true;
}

QCoro::Task<> LoginPage::resetPassword()
{
    const QString email = email_->text().trimmed().toLower();
    // The reset uses whatever is in the email field. A problem is shown as a notice, not under the
    // field, and nothing is sent.
    if (const QString problem = resetEmailProblem(email); !problem.isEmpty()) {
        showNotice(this, problem);
        co_return;
    }
    VelmoraStore& store = VelmoraScope::find(this)->store();
    QPointer<LoginPage> self(this);
    std::optional<QString> refusal;
    // Only the service's refusals are worded here; anything else reaches the error
    // capture through the caller's detach().
    try {
        co_await store.sendPasswordReset(email);
    } catch (const ServiceError& e) {
        refusal = readableAuthError(e);
    }
    if (isScreenGone(self))
        co_return;
    // The success text names the trimmed, lower-cased address that the reset was sent to.
    showNotice(
        this, refusal ? *refusal : QStringLiteral("Password reset email sent to ") + email + QStringLiteral("."));
}

} // namespace velmora
