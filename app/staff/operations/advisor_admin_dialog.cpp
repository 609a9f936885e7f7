/*
 * Builds the add-or-manage form for one staff advisor and writes it through the store. The
 * constructor fills the fields from the given advisor or from defaults, locks the e-mail when an
 * advisor is given, and wires Save to run save() detached on the store. save checks the address
 * against the deployment's staff domain, then runs the upsert under an ActionGuard and closes with
 * Saved only when it succeeds. showAdvisorAdminDialog finds the store above the opener and reports
 * whether that happened.
 */
#include "app/staff/operations/advisor_admin_dialog.h"

#include "app/records/date_format.h"
#include "app/records/deployment_settings.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/editor_fields.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include "platform/core/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace velmora {

namespace {

// Base width passed with the sizing widget to responsiveDialogWidth.
constexpr double kAdvisorDialogWidth = 540;

// Built once on first use; a new advisor's box starts on Admissions.
const QStringList& specialties()
{
    static const QStringList values { QStringLiteral("Admissions"), QStringLiteral("Visa"),
        QStringLiteral("Accommodation"), QStringLiteral("Jobs"), QStringLiteral("Documents") };
    return values;
}

} // namespace

AdvisorAdminDialog::AdvisorAdminDialog(VelmoraStore& store, std::optional<StaffAdvisor> advisor, const QWidget* sizing)
    : DialogCard(advisor ? QStringLiteral("Manage Advisor") : QStringLiteral("Add Advisor"))
    , store_(store)
    , advisor_(std::move(advisor))
    , name_(new QLineEdit(advisor_ ? advisor_->name : QString()))
    , email_(new QLineEdit(advisor_ ? advisor_->email : QString()))
    , specialty_(editor_fields::choiceBox(specialties(), advisor_ ? advisor_->specialty : QStringLiteral("Admissions")))
    , available_(new QCheckBox(QStringLiteral("Available for assignment")))
{
    setObjectName(QStringLiteral("advisorAdminDialog"));
    const int width = int(responsiveDialogWidth(sizing, kAdvisorDialogWidth));
    setContentWidth(width);
    name_->setObjectName(QStringLiteral("advisorName"));
    email_->setObjectName(QStringLiteral("advisorEmail"));
    specialty_->setObjectName(QStringLiteral("advisorSpecialty"));
    available_->setObjectName(QStringLiteral("advisorAvailable"));
    name_->addAction(makeIcon(Icon::Person, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    email_->addAction(makeIcon(Icon::Mail, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);
    // The placeholder shows the same domain that save() checks against.
    email_->setPlaceholderText(QStringLiteral("name@") + DeploymentSettings::current().staffEmailDomain);
    // An advisor's address is its directory key: it is set once, when adding.
    email_->setReadOnly(bool(advisor_));
    // Read-only and disabled when managing, so the address can neither be edited nor focused.
    email_->setEnabled(!advisor_);
    // A new advisor starts available.
    available_->setChecked(advisor_ ? advisor_->isAvailable : true);

    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    column->addWidget(theme::labelledField(QStringLiteral("Advisor name"), name_));
    column->addWidget(theme::labelledField(QStringLiteral("Staff email"), email_));
    column->addWidget(theme::labelledField(QStringLiteral("Specialty"), specialty_));
    column->addWidget(available_);
    QLabel* hint = theme::label(
        QStringLiteral("Keep this on only when the advisor should receive new cases."), theme::TextRole::BodySmall);
    column->addWidget(hint);
    // The presence line exists only when managing; presenceLine() is null when adding.
    if (advisor_) {
        presence_ = theme::label(QStringLiteral("Presence: ")
                + (advisor_->isOnline ? QStringLiteral("Online") : QStringLiteral("Offline"))
                + QStringLiteral(" · Last active ") + formatLastSeen(advisor_->lastSeenAt),
            theme::TextRole::BodySmall);
        presence_->setObjectName(QStringLiteral("advisorPresence"));
        column->addWidget(presence_);
    }
    body()->addLayout(column);

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(name_);
    // detach runs the save coroutine without the click handler awaiting it.
    connect(
        save_, &QPushButton::clicked, this, [this] { store_.detach(save(), QStringLiteral("AdvisorAdminDialog")); });
}

QCoro::Task<> AdvisorAdminDialog::save()
{
    const QString domain = DeploymentSettings::current().staffEmailDomain;
    const QString email = email_->text().trimmed().toLower();
    // An empty domain setting refuses every address; the notice is shown and the dialog stays
    // open.
    if (domain.isEmpty() || !email.endsWith(QLatin1Char('@') + domain.toLower())) {
        showNotice(this, QStringLiteral("Advisor email must use the @") + domain + QStringLiteral(" domain."));
        co_return;
    }
    const bool adding = !advisor_;
    // Empty when adding; when managing it carries the stored address to the store along with the
    // new values.
    std::optional<QString> previous;
    if (advisor_)
        previous = advisor_->email;
    const QString name = name_->text();
    const QString specialty = editor_fields::selectedValue(specialty_);
    // Keeps save_ disabled while the upsert runs, so a second click cannot start another write.
    ActionGuard guard(this, { save_ });
    // A failed run returns without finishing, leaving the form open with its values.
    if (!co_await guard.run(
            store_.upsertAdvisorAdminAndSync(email, available_->isChecked(), name, previous, specialty)))
        co_return;
    // adding was decided before the await, so the notice matches the path taken.
    finish(Saved);
    showNotice(this, adding ? QStringLiteral("Advisor added to the team.") : QStringLiteral("Advisor record updated."));
}

QCoro::Task<bool> showAdvisorAdminDialog(QWidget* from, std::optional<StaffAdvisor> advisor)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    // Throws rather than returning false, since without a scope there is no store to write to.
    if (!scope)
        throw std::logic_error("the advisor editor needs the store above the widget that opens it");
    auto* dialog = new AdvisorAdminDialog(scope->store(), std::move(advisor), from);
    // Resumes when the dialog closes; any answer other than Saved yields false.
    const int answer = co_await openDialog(from, dialog);
    co_return answer == AdvisorAdminDialog::Saved;
}

} // namespace velmora
