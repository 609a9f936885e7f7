/*
 * Builds the student registration form inside an auth shell and runs registration as a coroutine
 * handed to the store. The constructor assembles an intro panel, three sections with six text
 * fields, a terms card and a marketing checkbox. The create button and Return in any field both
 * lead to startRegistration, which detaches registerStudent on the store. termsAccepted_ and busy_
 * are the shared state: updateAction derives the button's enabled state, its label and the hint
 * from them, and setBusy wraps each run with focus keeping. On success the whole navigation stack
 * is replaced by a new session router; on failure a notice shows and the form stays filled.
 */
#include "app/shell/road/student_register_page.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/info_chip.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_links.h"
#include "app/shell/machinery/form_errors.h"
#include "app/shell/machinery/navigator.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/auth_messages.h"
#include "app/shell/road/auth_shell.h"
#include "app/shell/road/session_router.h"
#include "app/shell/road/sign_in_rules.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_error.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace velmora {

namespace {

// This is the idle label; updateAction swaps it for kCreating while busy_ is set.
const QString kCreate = QStringLiteral("Create Student Account");
const QString kCreating = QStringLiteral("Creating account...");
// The two hint texts are chosen by termsAccepted_ alone, whether or not a run is busy.
const QString kHintReady = QStringLiteral("Your account will be created as soon as you submit.");
const QString kHintTerms = QStringLiteral("Accept the terms above to enable account creation.");
// registerStudent shows this once the field checks pass but the terms are not accepted. It can be
// reached through Return in a field, which starts registration even while the button is disabled.
const QString kAcceptFirst
    = QStringLiteral("Please review and accept the privacy, terms, and disclaimer notes before creating an account.");

// This is the hero card at the top of the form: white text over a painted diagonal gradient with
// rounded corners.
class IntroPanel : public QWidget {
public:
    explicit IntroPanel(QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(22, 22, 22, 22);
        column->setSpacing(10);
        auto* pill = new QLabel(QStringLiteral("Student onboarding"), this);
        pill->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 30); color: white; border-radius: 12px;"
                                           " padding: 5px 12px; font-size: 12px; font-weight: 700;"));
        column->addWidget(pill, 0, Qt::AlignLeft);
        auto* headline = theme::label(
            QStringLiteral("Start your Velmora workspace the right way."), theme::TextRole::TitleLarge, this);
        theme::styleLabel(headline, theme::TextRole::TitleLarge, Qt::white, QFont::ExtraBold);
        column->addWidget(headline);
        auto* line = theme::label(QStringLiteral("Add the details Velmora will use for case support, consultation "
                                                 "planning, application updates, and document reminders."),
            theme::TextRole::BodyMedium, this);
        theme::styleLabel(line, theme::TextRole::BodyMedium, QColor(255, 255, 255, 215));
        column->addWidget(line);
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(8, 8, chips);
        flow->addWidget(new InfoChip(Icon::VerifiedUser, QStringLiteral("Secure sign-in"), chips));
        flow->addWidget(new InfoChip(Icon::Folder, QStringLiteral("Documents ready"), chips));
        flow->addWidget(new InfoChip(Icon::Chat, QStringLiteral("Advisor support"), chips));
        column->addWidget(chips);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs along the diagonal, from the deep hero colour at the top-left to the
        // light one at the bottom-right.
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, theme::color(theme::kHeroDeep));
        gradient.setColorAt(1, theme::color(theme::kHeroLight));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // With no pen the rounded rectangle is fill only; its 22 px corner radius matches the 22
        // px content margins.
        p.drawRoundedRect(rect(), 22, 22);
    }
};

// One titled block of the form: an icon tile, a letter-spaced eyebrow over the title,
// the subtitle, then its fields.
class FormSection : public QWidget {
public:
    FormSection(const QString& eyebrow, const QString& title, const QString& subtitle, Icon icon, QWidget* parent)
        : QWidget(parent)
        , icon_(icon)
    {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(18, 18, 18, 18);
        column_->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        // The tile is painted, not laid out: the spacer stands in for it, and a layout puts
        // no spacing beside a spacer, so the gap to the titles is part of it.
        head->addSpacing(44 + head->spacing());
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* eyebrowLabel = new QLabel(eyebrow, this);
        QFont eyebrowFont = theme::font(theme::TextRole::LabelSmall, QFont::Bold);
        eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        eyebrowLabel->setFont(eyebrowFont);
        eyebrowLabel->setStyleSheet(QStringLiteral("color: #0C4A4E;"));
        titles->addWidget(eyebrowLabel);
        titles->addWidget(theme::label(title, theme::TextRole::TitleMedium, this));
        head->addLayout(titles, 1);
        column_->addLayout(head);
        column_->addWidget(theme::paragraph(subtitle, theme::TextRole::BodySmall, 1.5, this));
    }

    void add(QWidget* widget) { column_->addWidget(widget); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::color(theme::kBorder), 1));
        p.setBrush(QColor(0xFF, 0xFD, 0xF9));
        // The rectangle is inset by half a pixel so the 1 px border is centred on whole pixels and
        // is not clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::kNavigationIndicator));
        // The icon tile is painted at 18,18, which are the layout margins, and its 44 px size
        // matches the spacer reserved in the header row.
        p.drawRoundedRect(QRectF(18, 18, 44, 44), 13, 13);
        // The 24 px icon drawn at 28,28 is centred in the tile: 18 + (44 − 24) / 2 = 28.
        p.drawPixmap(28, 28, iconPixmap(icon_, 24, theme::color(theme::kSeed), devicePixelRatioF()));
    }

private:
    // The icon is read only by paintEvent.
    Icon icon_;
    // Widgets passed to add are appended here, below the header row and the subtitle.
    QVBoxLayout* column_;
};

// The marketing choice: a press anywhere on the row toggles its checkbox.
class CheckRow : public QWidget {
public:
    CheckRow(QCheckBox* box, const QString& title, const QString& subtitle, QWidget* parent)
        : QWidget(parent)
        , box_(box)
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        // The page creates the box without a parent; the row adopts it here.
        box->setParent(this);
        // The box's words stand beside it in labels of their own.
        box->setAccessibleName(title);
        row->addWidget(box, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(theme::label(title, theme::TextRole::BodyMedium, this));
        texts->addWidget(theme::label(subtitle, theme::TextRole::BodySmall, this));
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left-button release that ends inside the row toggles, so a press dragged out of
        // the row before release changes nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            box_->toggle();
    }

private:
    QCheckBox* box_;
};

} // namespace

StudentRegisterPage::StudentRegisterPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("studentRegisterPage"));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new IntroPanel(form));

    auto* account = new FormSection(QStringLiteral("ESSENTIAL DETAILS"), QStringLiteral("Account details"),
        QStringLiteral("Use the contact details you want Velmora to use when managing your case and consultation "
                       "reminders."),
        Icon::Person, form);
    name_ = new AuthFormField(QStringLiteral("Full name"), Icon::Person, false, account);
    email_ = new AuthFormField(QStringLiteral("Email address"), Icon::Mail, false, account);
    // These hints only shape the input method; the address is still checked in validate.
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    phone_ = new AuthFormField(QStringLiteral("Phone number"), Icon::Chat, false, account);
    phone_->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    password_ = new AuthFormField(QStringLiteral("Password"), Icon::Lock, true, account);
    // Fields are added in display order: name, e-mail, phone, then password.
    for (AuthFormField* field : { name_, email_, phone_, password_ })
        account->add(field);
    column->addWidget(account);

    auto* profile = new FormSection(QStringLiteral("STUDY PLANNING"), QStringLiteral("Student profile"),
        QStringLiteral("These details help Velmora prepare the right university guidance and intake support from the "
                       "beginning."),
        Icon::School, form);
    country_ = new AuthFormField(QStringLiteral("Current country"), Icon::Flag, false, profile);
    // The country and intake start prefilled. validate does not check them, and they reach the
    // store trimmed.
    country_->setText(QStringLiteral("Sri Lanka"));
    intake_ = new AuthFormField(QStringLiteral("Preferred intake"), Icon::Calendar, false, profile);
    intake_->setText(QStringLiteral("Next available intake"));
    profile->add(country_);
    profile->add(intake_);
    column->addWidget(profile);

    auto* permissions = new FormSection(QStringLiteral("CONSENT & COMMUNICATION"), QStringLiteral("Permissions"),
        QStringLiteral("Review the platform terms and choose whether you want optional updates beyond essential "
                       "service messages."),
        Icon::VerifiedUser, form);
    // The card reports an optional answer, and no answer counts as not accepted. setTermsAccepted
    // also writes the value back into the card.
    terms_ = new TermsAcceptanceCard(
        false, [this](std::optional<bool> value) { setTermsAccepted(value.value_or(false)); }, permissions);
    permissions->add(terms_);
    // The checkbox is created without a parent; CheckRow takes ownership of it.
    marketing_ = new QCheckBox;
    marketing_->setObjectName(QStringLiteral("marketingOptIn"));
    permissions->add(new CheckRow(marketing_,
        QStringLiteral("I would like to receive optional Velmora updates, new-service announcements, and relevant "
                       "promotional guidance by email."),
        QStringLiteral("This is optional and separate from service emails about your account, consultations, "
                       "reminders, and application progress."),
        permissions));
    column->addWidget(permissions);

    create_ = theme::filledButton(kCreate, form);
    create_->setObjectName(QStringLiteral("createAccountButton"));
    create_->setIcon(makeIcon(Icon::AssignmentInd, Qt::white));
    column->addWidget(create_);
    // The hint starts with the terms text, and updateAction at the end of the constructor sets the
    // final texts.
    hint_ = theme::label(kHintTerms, theme::TextRole::BodySmall, form);
    hint_->setObjectName(QStringLiteral("createHint"));
    hint_->setAlignment(Qt::AlignCenter);
    column->addWidget(hint_);
    signIn_ = theme::textButton(QStringLiteral("Already have an account? Sign in"), form);
    signIn_->setObjectName(QStringLiteral("backToSignInButton"));
    signIn_->setIcon(makeIcon(Icon::ArrowBack, theme::color(theme::kSeed)));
    column->addWidget(signIn_, 0, Qt::AlignHCenter);
    column->addWidget(new CookieNoticeCard(true, form));

    connect(create_, &QPushButton::clicked, this, &StudentRegisterPage::startRegistration);
    // Return in any field submits the form, as the button does.
    for (AuthFormField* field : { name_, email_, phone_, password_, country_, intake_ })
        connect(field->edit(), &QLineEdit::returnPressed, this, &StudentRegisterPage::startRegistration);
    // Back to sign-in pops this page; when no navigator is found, the click does nothing.
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::find(this))
            navigator->pop();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthShell(QStringLiteral("Create student account"), form));
    // With the terms not yet accepted, this call leaves the button disabled and sets its label and
    // the hint.
    updateAction();
}

void StudentRegisterPage::showEvent(QShowEvent* event)
{
    // After the base handler, shown_ limits the focus move to the first show only, so returning
    // from another page leaves the focus where it was.
    QWidget::showEvent(event);
    // A fresh registration page is ready for typing: the focus starts in the name field.
    if (!std::exchange(shown_, true))
        name_->edit()->setFocus(Qt::OtherFocusReason);
}

void StudentRegisterPage::startRegistration()
{
    // A second trigger during a run is dropped here, and registerStudent checks busy_ again when
    // it starts.
    if (busy_)
        return;
    // The coroutine is handed to the store's detach with a label naming its source; with no scope
    // found, nothing starts.
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->store().detach(registerStudent(), QStringLiteral("Student registration page"));
}

void StudentRegisterPage::setTermsAccepted(bool accepted)
{
    // All terms changes pass through here, so the state, the card and the button stay in step.
    termsAccepted_ = accepted;
    terms_->setAccepted(accepted);
    updateAction();
}

void StudentRegisterPage::setBusy(bool busy)
{
    busy_ = busy;
    // A pressed button being disabled would hand the focus to the next link of the page.
    if (busy)
        focus_.keep(this, { create_ });
    // Focus is restored only after updateAction has re-enabled the button.
    updateAction();
    if (!busy)
        focus_.restore();
}

void StudentRegisterPage::updateAction()
{
    // For example, accepted and idle enables the button with kCreate; accepted but busy disables
    // it with "Creating account...".
    create_->setEnabled(termsAccepted_ && !busy_);
    create_->setText(busy_ ? kCreating : kCreate);
    hint_->setText(termsAccepted_ ? kHintReady : kHintTerms);
}

bool StudentRegisterPage::validate()
{
    // Every check runs and sets or clears its field's message before any early return, so all the
    // current messages show at once.
    name_->setError(fullNameProblem(name_->text()));
    QString emailProblem = registrationEmailProblem(email_->text());
    // The staff-domain check runs only when the address is otherwise valid, so the field shows one
    // message at a time.
    if (emailProblem.isEmpty())
        emailProblem = staffRegistrationProblem(email_->text());
    email_->setError(emailProblem);
    password_->setError(passwordProblem(password_->text()));
    // This order decides which field takes the focus: name, then e-mail, then password. Phone,
    // country and intake are never checked.
    for (AuthFormField* field : { name_, email_, password_ }) {
        if (!field->error().isEmpty()) {
            // The first message may sit above the button, out of view.
            focusFirstError(field->edit(), field);
            return false;
        }
    }
    return true;
}

QCoro::Task<> StudentRegisterPage::registerStudent()
{
    // The field checks run before the terms test, so field messages appear even while the terms
    // are unaccepted.
    if (busy_ || !validate())
        co_return;
    if (!termsAccepted_) {
        showNotice(this, kAcceptFirst);
        co_return;
    }
    // The address is trimmed and lower-cased; below, the password is passed exactly as typed,
    // while the other fields are trimmed.
    const QString email = email_->text().trimmed().toLower();
    // startRegistration reaches this only after finding a scope.
    VelmoraStore& store = VelmoraScope::find(this)->store();
    // The QPointer tells the code after the await whether the page was deleted meanwhile.
    QPointer<StudentRegisterPage> self(this);
    setBusy(true);

    // The failure is kept and handled after the page check, so nothing below touches a deleted
    // page.
    std::exception_ptr failure;
    try {
        co_await store.registerStudent(name_->text().trimmed(), email, phone_->text().trimmed(),
            country_->text().trimmed(), intake_->text().trimmed(), password_->text(), marketing_->isChecked());
    } catch (...) {
        failure = std::current_exception();
    }
    // If the page is gone, there is no notice and busy_ is left as it is.
    if (isScreenGone(self))
        co_return;
    if (!failure) {
        // Every page below goes too, so Back cannot return to registration, sign-in or the chooser.
        Navigator::of(this).replaceAll(new SessionRouter);
        co_return;
    }
    // The form keeps its input; setBusy(false) re-enables the button and returns the focus to it.
    showNotice(this, readableFailure(failure));
    setBusy(false);
}

} // namespace velmora
