/*
 * Shows the signed-in staff member's second-factor state and lets them enrol an authenticator app,
 * reload the state or remove an enrolled factor. Each action is a coroutine passed to start, which
 * hands it to the store with a label. The shared fields loading_ (a reload runs), busy_ (an
 * enrolment or removal runs), error_ and factors_ feed one render pass. render sets texts,
 * visibility and enabled states from them, and rebuilds the factor rows only when factors_ differs
 * from shownFactors_. The first show subscribes the card to the scope and queues the initial
 * reload.
 */
#include "app/shell/security/authenticator_card.h"

#include "app/records/date_format.h"
#include "app/shell/kit/action_item.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/road/auth_messages.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"
#include "app/shell/security/staff_security_style.h"
#include "app/store/velmora_store.h"

#include "platform/core/service_error.h"
#include "platform/core/service_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// This is the idle label of the enrol button; kWorkingLabel replaces it while busy_ is set.
const QString kEnrolLabel = QStringLiteral("Set up authenticator");
const QString kWorkingLabel = QStringLiteral("Working...");
// This issuer is written into the provisioning link shown by the enrolment dialog.
const QString kIssuer = QStringLiteral("Velmora");
// This problem is shown in the dialog when a blank or all-space code is submitted.
const QString kCodeNeeded = QStringLiteral("Enter the 6-digit code your authenticator app shows for Velmora.");

// The round badge in front of each enrolled factor.
class FactorBadge : public QWidget {
public:
    explicit FactorBadge(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // The badge is a 40 px circle, and its 20 px icon drawn at 10,10 sits in the centre.
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::kNavigationIndicator));
        p.drawEllipse(QRectF(rect()));
        p.drawPixmap(10, 10, iconPixmap(Icon::VerifiedUser, 20, theme::color(theme::kSeed), devicePixelRatioF()));
    }
};

// The text column takes a stretch of 1, which pushes the remove button to the row's right edge.
QWidget* factorRow(const EnrolledFactor& factor, const QString& subtitleText, QPushButton* remove)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("factorRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(new FactorBadge(row), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* title = theme::label(StaffMfaManagementCard::factorTitle(factor), theme::TextRole::TitleSmall);
    title->setObjectName(QStringLiteral("factorTitle"));
    QLabel* subtitle = theme::label(subtitleText, theme::TextRole::BodySmall);
    subtitle->setObjectName(QStringLiteral("factorSubtitle"));
    text->addWidget(title);
    text->addWidget(subtitle);
    layout->addLayout(text, 1);
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// This sets the icon and the shared icon size and returns the same button, so it can be chained
// inside member initialisers.
QPushButton* iconButton(QPushButton* button, const QIcon& icon)
{
    button->setIcon(icon);
    button->setIconSize(kButtonIconSize);
    return button;
}

} // namespace

QString StaffMfaManagementCard::factorTitle(const EnrolledFactor& factor)
{
    // A factor's own display name wins; otherwise the factor id picks one of the two generic
    // titles.
    if (!factor.displayName.isEmpty())
        return factor.displayName;
    return factor.factorId == QLatin1String(kTotpFactorId) ? QStringLiteral("Authenticator app")
                                                           : QStringLiteral("Second factor");
}

QString StaffMfaManagementCard::factorSubtitle(const EnrolledFactor& factor)
{
    // The enrolment time is read as milliseconds and shown as a calendar date after the
    // upper-cased id, so an id "abc" reads "ABC · enrolled " followed by the date.
    const QDateTime enrolled = Timestamp::fromMillis(factor.enrollmentTime.millis()).toDateTime();
    return factor.factorId.toUpper() + QStringLiteral(" · enrolled ") + formatCalendarDate(enrolled);
}

// The child widgets are created without parents in the initialiser list; they are reparented when
// the layouts below take them.
StaffMfaManagementCard::StaffMfaManagementCard(bool fullWidth, QWidget* parent)
    : QWidget(parent)
    , fullWidth_(fullWidth)
    , body_(new QWidget)
    , status_(new ActionItem(QString(), QString(), theme::color(kNeutralTint)))
    , enrolButton_(iconButton(theme::filledButton(kEnrolLabel), buttonIcon(SecurityIcon::Shield, Qt::white)))
    , reloadButton_(iconButton(theme::outlinedButton(QStringLiteral("Refresh security state")),
          buttonIcon(SecurityIcon::Refresh, theme::color(theme::kSeed))))
    , progress_(new QProgressBar)
    , errorBanner_(new StatusBanner(QString(), theme::color(kPaleCoralTint)))
    , emptyLine_(theme::label(QStringLiteral("No second-factor methods are enrolled on this staff account yet."),
          theme::TextRole::BodyMedium))
    , factorList_(new QWidget)
    , factorRows_(new QVBoxLayout(factorList_))
{
    setObjectName(QStringLiteral("staffMfaCard"));
    status_->setObjectName(QStringLiteral("mfaStatus"));
    enrolButton_->setObjectName(QStringLiteral("enrolAuthenticatorButton"));
    reloadButton_->setObjectName(QStringLiteral("refreshSecurityStateButton"));
    progress_->setObjectName(QStringLiteral("mfaProgress"));
    errorBanner_->setObjectName(QStringLiteral("mfaErrorBanner"));
    emptyLine_->setObjectName(QStringLiteral("noFactorsLine"));
    factorList_->setObjectName(QStringLiteral("factorList"));

    // A range of 0 to 0 makes the bar show busy motion with no value.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setStyleSheet(QStringLiteral("QProgressBar { background: #E6F0EE; border: none; border-radius: 2px; }"
                                            "QProgressBar::chunk { background: #0C4A4E; border-radius: 2px; }"));
    factorRows_->setContentsMargins(0, 0, 0, 0);
    factorRows_->setSpacing(8);

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(12, 12, buttons);
    flow->addWidget(enrolButton_);
    flow->addWidget(reloadButton_);

    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(status_);
    column->addSpacing(14);
    column->addWidget(buttons);
    column->addSpacing(16);
    column->addWidget(progress_);
    column->addWidget(errorBanner_);
    column->addWidget(emptyLine_);
    column->addWidget(factorList_);

    section_ = new SectionCard(QStringLiteral("Staff MFA"), body_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    // A narrow card caps its width at the narrow body width plus the section's left and right
    // padding.
    if (!fullWidth_) {
        const QMargins padding = section_->contentsMargins();
        setMaximumWidth(kNarrowBodyWidth + padding.left() + padding.right());
    }

    connect(enrolButton_, &QPushButton::clicked, this,
        [this] { start(startTotpEnrollment(), QStringLiteral("Staff MFA enrolment")); });
    connect(reloadButton_, &QPushButton::clicked, this,
        [this] { start(refreshFactors(), QStringLiteral("Staff MFA reload")); });
    // render copes with no scope: the session then reads as not verified.
    render();
}

void StaffMfaManagementCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show subscribes and reloads; later shows run just the base handler.
    if (std::exchange(reloadStarted_, true))
        return;
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    render();
    // The first reload runs once the card has been drawn with its progress bar.
    QPointer<StaffMfaManagementCard> self(this);
    // The call is queued so the reload starts after this event returns. The lambda checks again
    // that the card still exists and sits under a scope.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!isScreenGone(self) && VelmoraScope::find(self))
                self->start(self->refreshFactors(), QStringLiteral("Staff MFA reload"));
        },
        Qt::QueuedConnection);
}

void StaffMfaManagementCard::refresh()
{
    // This redraws from the card's current fields and loads nothing.
    render();
}

void StaffMfaManagementCard::start(QCoro::Task<> task, const QString& source)
{
    VelmoraScope::find(this)->store().detach(std::move(task), source);
}

void StaffMfaManagementCard::render()
{
    const VelmoraScope* scope = VelmoraScope::find(this);
    // Verification comes from the store's flag; with no scope the card reads as unverified.
    const bool verified = scope && scope->store().mfaSatisfied;
    // A verified session wins over the list; otherwise an empty list means not enrolled, and a
    // non-empty one means enrolled but unverified. During the first load factors_ is empty, so the
    // not-enrolled text shows until the load ends.
    if (verified)
        status_->setContent(QStringLiteral("Current staff session is MFA verified"),
            QStringLiteral("This sign-in session already includes a valid second factor."));
    else if (factors_.empty())
        status_->setContent(QStringLiteral("Staff MFA is not enrolled yet"),
            QStringLiteral("Set up an authenticator app now so the staff workspace can enforce MFA "
                           "safely."));
    else
        status_->setContent(QStringLiteral("Staff MFA is enrolled but this session is not verified"),
            QStringLiteral("You already have an enrolled factor. Sign out and sign back in with the "
                           "authenticator code to satisfy enforced MFA."));

    enrolButton_->setEnabled(!busy_);
    enrolButton_->setText(busy_ ? kWorkingLabel : kEnrolLabel);
    // A reload already running is not started a second time.
    reloadButton_->setEnabled(!busy_ && !loading_);

    // While loading only the bar shows. Afterwards exactly one of the error banner, the empty line
    // and the factor list is visible.
    progress_->setVisible(loading_);
    errorBanner_->setVisible(!loading_ && error_.has_value());
    // The banner text is set only when it differs from the shown message.
    if (error_ && errorBanner_->message() != *error_)
        errorBanner_->setMessage(*error_);
    emptyLine_->setVisible(!loading_ && !error_ && factors_.empty());
    factorList_->setVisible(!loading_ && !error_ && !factors_.empty());
    // Rows are rebuilt only when the list changes, so frequent renders do not recreate the
    // buttons.
    if (factors_ != shownFactors_)
        rebuildFactorRows();
    // The remove buttons are disabled while an enrolment or removal runs.
    for (QPushButton* remove : removeButtons_)
        remove->setEnabled(!busy_);
}

void StaffMfaManagementCard::rebuildFactorRows()
{
    // Taking index 0 until it returns null empties the layout, and each row widget is deleted with
    // its item.
    while (QLayoutItem* item = factorRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    removeButtons_.clear();
    for (const EnrolledFactor& factor : factors_) {
        // Two factors of the same name and day would read alike: the end of each one's
        // id tells them apart.
        const bool alike = std::count_if(factors_.begin(), factors_.end(), [&factor](const EnrolledFactor& other) {
            return factorTitle(other) == factorTitle(factor) && factorSubtitle(other) == factorSubtitle(factor);
        }) > 1;
        const QString subtitle
            = factorSubtitle(factor) + (alike ? QStringLiteral(" · ID ends ") + factor.uid.right(4) : QString());
        QPushButton* remove = theme::outlinedButton(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("removeFactorButton"));
        connect(remove, &QPushButton::clicked, this,
            [this, factor] { start(removeFactor(factor), QStringLiteral("Staff MFA removal")); });
        removeButtons_.append(remove);
        factorRows_->addWidget(factorRow(factor, subtitle, remove));
    }
    // This records what is on screen for the comparison in render.
    shownFactors_ = factors_;
}

QCoro::Task<> StaffMfaManagementCard::refreshFactors()
{
    QPointer<StaffMfaManagementCard> self(this);
    VelmoraStore& store = VelmoraScope::of(this);
    // The loading state and a cleared error are drawn before the first await.
    loading_ = true;
    error_.reset();
    render();
    std::vector<EnrolledFactor> loaded;
    std::exception_ptr failure;
    try {
        // The factors load first, then the security state. A failure in either step keeps the old
        // list.
        loaded = co_await store.loadCurrentStaffMfaFactors();
        co_await store.refreshCurrentStaffSecurityState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (isScreenGone(self))
        co_return;
    // On failure factors_ stays unchanged, and render shows the error banner in place of the list.
    if (failure)
        error_ = readableUnexpectedError(failure);
    else
        factors_ = std::move(loaded);
    loading_ = false;
    render();
}

QCoro::Task<> StaffMfaManagementCard::startTotpEnrollment()
{
    if (busy_)
        co_return;
    QPointer<StaffMfaManagementCard> self(this);
    VelmoraStore& store = VelmoraScope::of(this);
    // The account e-mail is filled only when cloud mode is on, an Authentication service is found
    // and it has a current user; otherwise it is empty.
    const Authentication* auth = store.cloudEnabled ? VelmoraScope::servicesOf(this).find<Authentication>() : nullptr;
    const std::optional<AuthUser> user = auth ? auth->currentUser() : std::nullopt;
    const QString accountEmail = user ? user->email : QString();
    // busy_ is set before the first await, so a second click returns at the top.
    busy_ = true;
    render();

    bool enrolled = false;
    std::exception_ptr failure;
    try {
        TotpSecret secret = co_await store.startCurrentStaffTotpEnrollment();
        const QString setupLink = secret.provisioningLink(accountEmail, kIssuer);
        // The user may already have added the secret to an authenticator app: a blank or
        // wrong code asks again with the same secret, valid for its whole set-up window.
        QString problem;
        while (!enrolled) {
            // The dialog is awaited on every pass, so the card may be gone before the next one.
            if (isScreenGone(self))
                co_return;
            const std::optional<QString> code
                = co_await showTotpEnrollmentDialog(this, secret, setupLink, accountEmail, problem);
            if (!code)
                break; // cancelled: the secret goes with this frame and nothing is enrolled
            const QString trimmed = code->trimmed();
            if (trimmed.isEmpty()) {
                problem = kCodeNeeded;
                continue;
            }
            std::optional<QString> refusedCode;
            try {
                // A copy of the secret goes to the store, which keeps this one for another try.
                co_await store.completeCurrentStaffTotpEnrollment(trimmed, TotpSecret(secret));
            } catch (const ServiceError& e) {
                // Only a refused code loops back to the dialog with its message; any other error
                // leaves the loop through the outer catch.
                if (e.code() != u"invalid-verification-code")
                    throw;
                refusedCode = readableAuthError(e);
            }
            // A refused code shows the store's readable message in the next dialog.
            if (refusedCode) {
                problem = *refusedCode;
                continue;
            }
            if (isScreenGone(self))
                co_return;
            // The list is reloaded before success is reported, so the new factor is listed when
            // the notice appears.
            co_await refreshFactors();
            enrolled = true;
        }
        // The secret is cleared once the loop ends, whether by enrolment or by cancel.
        secret = {};
    } catch (...) {
        failure = std::current_exception();
    }
    if (isScreenGone(self))
        co_return;
    // A cancel neither enrols nor fails, so no notice shows.
    if (failure)
        showNotice(this, readableFailure(failure));
    else if (enrolled)
        showNotice(this,
            QStringLiteral("Authenticator MFA is enrolled. Sign out and sign back in to satisfy staff MFA "
                           "enforcement on the next session."));
    // busy_ is cleared only after the notice, on every path where the card still exists.
    busy_ = false;
    render();
}

QCoro::Task<> StaffMfaManagementCard::removeFactor(EnrolledFactor factor)
{
    // The call is ignored while another enrolment or removal runs.
    if (busy_)
        co_return;
    QPointer<StaffMfaManagementCard> self(this);
    VelmoraStore& store = VelmoraScope::of(this);
    busy_ = true;
    render();

    // The notice name falls back to a generic label, while the dialog text uses factorTitle.
    const QString name = factor.displayName.isEmpty() ? QStringLiteral("Authenticator factor") : factor.displayName;
    // busy_ stays set while the dialog is open, so the other buttons stay disabled.
    const bool confirmed = co_await confirmDialog(this, QStringLiteral("Remove second factor?"),
        factorTitle(factor)
            + QStringLiteral(" will no longer be accepted when this staff account signs in. You can "
                             "set up an authenticator again afterwards."),
        QStringLiteral("Remove"));
    if (isScreenGone(self))
        co_return;
    bool removed = false;
    std::exception_ptr failure;
    if (confirmed) {
        try {
            // The factor is removed by its uid, and the list is then reloaded so its row goes.
            co_await store.unenrollCurrentStaffMfaFactor(factor.uid);
            if (isScreenGone(self))
                co_return;
            co_await refreshFactors();
            removed = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (isScreenGone(self))
        co_return;
    // A declined dialog leaves removed false and failure empty, so there is no notice and only
    // busy_ is reset.
    if (failure)
        showNotice(this, readableFailure(failure));
    else if (removed)
        showNotice(this, name + QStringLiteral(" has been removed."));
    busy_ = false;
    render();
}

} // namespace velmora
