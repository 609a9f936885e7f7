/*
 * Builds and runs the dialog that logs or edits an incident record. The constructor fills the
 * fields from the given incident or from defaults, loads the staff directory into the assignee
 * box, and selects the stored assignee. assignedEmail_ holds the address to save and changes only
 * when staff activate an entry. save checks the required fields, assigns a new id once per dialog,
 * builds the record with incidentToSave, and upserts it under an ActionGuard before finishing. The
 * free functions find the store through the VelmoraScope above the opener; one awaits the answer
 * and the other detaches it.
 */
#include "app/staff/operations/incident_editor_dialog.h"

#include "app/records/deployment_settings.h"
#include "app/records/record_ids.h"
#include "app/records/user_role.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/editor_fields.h"
#include "app/staff/operations/record_editor_icons.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"
#include "platform/core/settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace velmora {

namespace {

// Passed to every dialog_sizing call below as this editor's width.
constexpr double kIncidentEditorWidth = 620;

// A stored type or status missing from these lists is added by choiceBox as an extra entry rather
// than replaced.
const QStringList& incidentTypes()
{
    static const QStringList values { QStringLiteral("Content"), QStringLiteral("Privacy"), QStringLiteral("Copyright"),
        QStringLiteral("Trademark"), QStringLiteral("Safety"), QStringLiteral("Security"), QStringLiteral("Other") };
    return values;
}

const QStringList& incidentStatuses()
{
    static const QStringList values { QStringLiteral("Open"), QStringLiteral("In review"), QStringLiteral("Actioned"),
        QStringLiteral("Closed") };
    return values;
}

} // namespace

IncidentEditorDialog::IncidentEditorDialog(
    VelmoraStore& store, std::optional<IncidentRecord> incident, const QWidget* sizing)
    : DialogCard(incident ? QStringLiteral("Manage incident") : QStringLiteral("Log incident"))
    , store_(store)
    , incident_(std::move(incident))
    , title_(new QLineEdit(incident_ ? incident_->title : QString()))
    , targetArea_(new QLineEdit(incident_ ? incident_->targetArea : QString()))
    , detail_(new QTextEdit)
    , type_(editor_fields::choiceBox(incidentTypes(), incident_ ? incident_->type : QStringLiteral("Content")))
    , status_(editor_fields::choiceBox(incidentStatuses(), incident_ ? incident_->status : QStringLiteral("Open")))
    , assignee_(new QComboBox)
{
    setObjectName(QStringLiteral("incidentEditor"));
    const QSizeF window = dialog_sizing::windowSize(sizing);
    setContentWidth(int(dialog_sizing::width(window, kIncidentEditorWidth)));
    const int full = int(dialog_sizing::fullWidth(window, kIncidentEditorWidth, 60));
    // The type, status and assignee drop-downs share this one width.
    const int choice = int(dialog_sizing::fieldWidth(window, kIncidentEditorWidth, 180, 170, 3));

    title_->setObjectName(QStringLiteral("incidentTitle"));
    targetArea_->setObjectName(QStringLiteral("incidentTargetArea"));
    detail_->setObjectName(QStringLiteral("incidentDetail"));
    type_->setObjectName(QStringLiteral("incidentType"));
    status_->setObjectName(QStringLiteral("incidentStatus"));
    assignee_->setObjectName(QStringLiteral("incidentAssignee"));
    detail_->setPlainText(incident_ ? incident_->detail : QString());
    title_->addAction(
        recordEditorIcon(RecordEditorIcon::Report, theme::color(theme::kMutedInk)), QLineEdit::LeadingPosition);

    const Settings& settings = DeploymentSettings::current();
    // A new incident is assigned to the main administrator from the deployment settings. An
    // existing one keeps its stored address even when the directory lacks it.
    assignedEmail_ = incident_ ? incident_->assignedToEmail : settings.mainAdminEmail;
    editor_fields::fillAdvisors(assignee_, store_);
    // The label used for an unlisted address is the stored name, or the administrator's display
    // name for a new incident.
    editor_fields::selectAdvisor(
        assignee_, assignedEmail_, incident_ ? incident_->assignedToName : settings.mainAdminDisplayName);

    auto* content = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(editor_fields::textField(title_, QStringLiteral("Incident title"), full));
    flow->addWidget(editor_fields::choiceField(type_, QStringLiteral("Type"), choice));
    flow->addWidget(editor_fields::choiceField(status_, QStringLiteral("Status"), choice));
    flow->addWidget(editor_fields::choiceField(assignee_, QStringLiteral("Assigned to"), choice));
    flow->addWidget(editor_fields::textField(targetArea_, QStringLiteral("Target area"), full,
        QStringLiteral("Community, student record, course page, document, etc.")));
    flow->addWidget(editor_fields::multiLineField(detail_, QStringLiteral("Details"), 5, full,
        QStringLiteral("Describe what happened, what was reported, and what the team needs to review.")));
    body()->addWidget(content);

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(title_);

    // The assignee changes only when staff pick one; until then the stored address,
    // whatever the directory holds, is what is saved.
    connect(assignee_, &QComboBox::activated, this,
        [this](int index) { assignedEmail_ = assignee_->itemData(index).toString(); });
    connect(
        save_, &QPushButton::clicked, this, [this] { store_.detach(save(), QStringLiteral("IncidentEditorDialog")); });
}

IncidentRecord IncidentEditorDialog::incidentToSave() const
{
    // A single now serves both a new incident's createdAt and its lastUpdated, so the two are
    // equal on a new record.
    const QDateTime now = Clock::current().now();
    IncidentRecord record;
    record.id = incident_ ? incident_->id : newId_;
    record.title = title_->text().trimmed();
    record.type = editor_fields::selectedValue(type_);
    record.status = editor_fields::selectedValue(status_);
    record.targetArea = targetArea_->text().trimmed();
    record.detail = detail_->toPlainText().trimmed();
    // An existing incident keeps its original reporter; only a new one takes the signed-in user.
    if (incident_) {
        record.reportedBy = incident_->reportedBy;
    } else {
        // Nobody signed in only happens without a backend; the administrator stands in.
        QString reporter = store_.currentUserEmail.value_or(QString());
        if (reporter.isEmpty())
            reporter = DeploymentSettings::current().mainAdminEmail;
        // reportedBy stores a display name, not an address: visibleStaffName gets emailLocalPart
        // of the address as its fallback.
        record.reportedBy = store_.visibleStaffName(reporter, emailLocalPart(reporter));
    }
    record.assignedToEmail = assignedEmail_;
    // The assignee's name is looked up again on every save, so a stored name gives way to the
    // directory's current one.
    record.assignedToName = store_.visibleStaffName(assignedEmail_, emailLocalPart(assignedEmail_));
    record.createdAt = incident_ ? incident_->createdAt : now;
    // lastUpdated changes on every save, even when no field was edited.
    record.lastUpdated = now;
    return record;
}

QCoro::Task<> IncidentEditorDialog::save()
{
    // All three required fields are checked trimmed. A blank one returns silently and the dialog
    // stays open.
    if (title_->text().trimmed().isEmpty() || targetArea_->text().trimmed().isEmpty()
        || detail_->toPlainText().trimmed().isEmpty())
        co_return;
    // One id per dialog: a retry after a failed save replaces, never duplicates.
    if (!incident_ && newId_.isEmpty())
        newId_ = QStringLiteral("incident-") + QString::number(records::uniqueTimeMillis());
    IncidentRecord record = incidentToSave();
    ActionGuard guard(this, { save_ });
    // When the upsert does not land, the dialog stays open and keeps newId_, so a retry replaces
    // the same record.
    if (!co_await guard.run(store_.upsertIncidentAndSync(std::move(record))))
        co_return;
    // Finishing with Saved closes the card and is the only answer showIncidentEditor turns into
    // true.
    finish(Saved);
}

QCoro::Task<bool> showIncidentEditor(QWidget* from, std::optional<IncidentRecord> incident)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the incident editor needs the store above the widget that opens it");
    auto* dialog = new IncidentEditorDialog(scope->store(), std::move(incident), from);
    const int answer = co_await openDialog(from, dialog);
    // Cancel, or any answer other than Saved, gives false.
    co_return answer == IncidentEditorDialog::Saved;
}

void openIncidentEditor(QWidget* from, std::optional<IncidentRecord> incident)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the incident editor needs the store above the widget that opens it");
    // ignoringAnswer discards the bool so the task can be detached on the store.
    scope->store().detach(
        ignoringAnswer(showIncidentEditor(from, std::move(incident))), QStringLiteral("IncidentEditorDialog"));
}

} // namespace velmora
