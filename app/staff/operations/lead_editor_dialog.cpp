/*
 * Builds and runs the dialog that adds or edits a lead record, and provides readsAsOneAddress, the
 * check on its e-mail field. The constructor fills the fields from the given lead or from
 * defaults, loads the staff directory into the owner box, and shows the follow-up date on a button
 * that runs pickFollowUp. ownerEmail_ holds the owner to save and changes only when staff activate
 * an entry. save checks the name and e-mail, assigns a new id once per dialog, builds the record
 * with leadToSave, and upserts it under an ActionGuard before finishing. The free functions find
 * the store through the VelmoraScope above the opener.
 */
#include "app/staff/operations/lead_editor_dialog.h"

#include "app/records/date_format.h"
#include "app/records/deployment_settings.h"
#include "app/records/record_ids.h"
#include "app/records/user_role.h"
#include "app/shell/kit/date_picker_dialog.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/editor_fields.h"
#include "app/store/velmora_store.h"

#include "platform/core/clock.h"
#include "platform/core/settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace velmora {

namespace {

// Passed to every dialog_sizing call below as this editor's width.
constexpr double kLeadEditorWidth = 640;

const QString kAddressNotice = QStringLiteral("Enter the lead's email as one address, like name@example.com.");

// A stored source or status missing from these lists is added by choiceBox as an extra entry.
const QStringList& leadSources()
{
    static const QStringList values { QStringLiteral("Website"), QStringLiteral("Instagram"),
        QStringLiteral("WhatsApp"), QStringLiteral("Walk-in"), QStringLiteral("Event") };
    return values;
}

const QStringList& leadStatuses()
{
    static const QStringList values { QStringLiteral("New"), QStringLiteral("Qualified"),
        QStringLiteral("Consultation booked"), QStringLiteral("Application planning"), QStringLiteral("Converted"),
        QStringLiteral("Lost") };
    return values;
}

} // namespace

bool readsAsOneAddress(const QString& email)
{
    // Any whitespace, including a tab or newline, rejects the text, so two addresses separated by
    // a space fail.
    for (const QChar c : email)
        if (c.isSpace())
            return false;
    if (email.count(QLatin1Char('@')) != 1)
        return false;
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    const QString domain = email.mid(at + 1);
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    return at > 0 && dot > 0 && !domain.endsWith(QLatin1Char('.'));
}

LeadEditorDialog::LeadEditorDialog(VelmoraStore& store, std::optional<LeadRecord> lead, const QWidget* sizing)
    : DialogCard(lead ? QStringLiteral("Manage lead") : QStringLiteral("Add lead"))
    , store_(store)
    , lead_(std::move(lead))
    , name_(new QLineEdit(lead_ ? lead_->name : QString()))
    , email_(new QLineEdit(lead_ ? lead_->email : QString()))
    , phone_(new QLineEdit(lead_ ? lead_->phone : QString()))
    , interest_(new QLineEdit(lead_ ? lead_->studyInterest : QString()))
    , notes_(new QTextEdit)
    , source_(editor_fields::choiceBox(leadSources(), lead_ ? lead_->source : QStringLiteral("Website")))
    , status_(editor_fields::choiceBox(leadStatuses(), lead_ ? lead_->status : QStringLiteral("New")))
    , owner_(new QComboBox)
    , followUpButton_(theme::outlinedButton(QString()))
{
    setObjectName(QStringLiteral("leadEditor"));
    const QSizeF window = dialog_sizing::windowSize(sizing);
    setContentWidth(int(dialog_sizing::width(window, kLeadEditorWidth)));
    const int field = int(dialog_sizing::fieldWidth(window, kLeadEditorWidth, 300, 220));
    const int full = int(dialog_sizing::fullWidth(window, kLeadEditorWidth, 28));

    name_->setObjectName(QStringLiteral("leadName"));
    email_->setObjectName(QStringLiteral("leadEmail"));
    phone_->setObjectName(QStringLiteral("leadPhone"));
    interest_->setObjectName(QStringLiteral("leadInterest"));
    notes_->setObjectName(QStringLiteral("leadNotes"));
    source_->setObjectName(QStringLiteral("leadSource"));
    status_->setObjectName(QStringLiteral("leadStatus"));
    owner_->setObjectName(QStringLiteral("leadOwner"));
    followUpButton_->setObjectName(QStringLiteral("leadFollowUp"));
    notes_->setPlainText(lead_ ? lead_->notes : QString());
    // A new lead's follow-up defaults to 48 hours after the dialog opens.
    followUp_ = shownTime(lead_ ? lead_->followUpDate : Clock::current().now().addSecs(48 * 3600));

    const Settings& settings = DeploymentSettings::current();
    // A new lead is owned by the main administrator. An existing one keeps its stored owner's
    // address even when the directory lacks it.
    ownerEmail_ = lead_ ? lead_->counselorOwnerEmail : settings.mainAdminEmail;
    editor_fields::fillAdvisors(owner_, store_);
    editor_fields::selectAdvisor(
        owner_, ownerEmail_, lead_ ? lead_->counselorOwnerName : settings.mainAdminDisplayName);

    auto* content = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(editor_fields::textField(name_, QStringLiteral("Lead name"), field));
    flow->addWidget(editor_fields::textField(email_, QStringLiteral("Email"), field));
    flow->addWidget(editor_fields::textField(phone_, QStringLiteral("Phone"), field));
    flow->addWidget(editor_fields::choiceField(source_, QStringLiteral("Source"), field));
    flow->addWidget(editor_fields::choiceField(status_, QStringLiteral("Status"), field));
    flow->addWidget(editor_fields::choiceField(owner_, QStringLiteral("Counselor owner"), field));
    flow->addWidget(editor_fields::textField(interest_, QStringLiteral("Study interest"), field));
    followUpButton_->setIcon(makeIcon(Icon::Calendar, theme::color(theme::kSeed)));
    // At least a field's width, wider when the date needs it.
    followUpButton_->setMinimumWidth(field);
    flow->addWidget(followUpButton_);
    flow->addWidget(editor_fields::multiLineField(notes_, QStringLiteral("Notes"), 4, full,
        QStringLiteral("Add source context, urgency, budget notes, or the next call summary.")));
    body()->addWidget(content);
    // Must run after followUp_ is set, because it writes the button text from it.
    showFollowUp();

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(name_);

    // The owner changes only when staff pick one; until then the stored address,
    // whatever the directory holds, is what is saved.
    connect(
        owner_, &QComboBox::activated, this, [this](int index) { ownerEmail_ = owner_->itemData(index).toString(); });
    // The picker and save coroutines are detached on the store instead of being awaited in the
    // slot.
    connect(followUpButton_, &QPushButton::clicked, this,
        [this] { store_.detach(pickFollowUp(), QStringLiteral("LeadEditorDialog")); });
    connect(save_, &QPushButton::clicked, this, [this] { store_.detach(save(), QStringLiteral("LeadEditorDialog")); });
}

void LeadEditorDialog::showFollowUp()
{
    // Only the calendar date is shown; the time part of followUp_ does not appear on the button.
    followUpButton_->setText(QStringLiteral("Follow-up ") + formatCalendarDate(followUp_));
}

QCoro::Task<> LeadEditorDialog::pickFollowUp()
{
    QPointer<LeadEditorDialog> self(this);
    // A date outside the range opens at the nearest day offered and stays as it is
    // unless a day is picked.
    const std::optional<QDate> picked = co_await pickDate(this, shownTime(followUp_).date(), QDate(2025, 1, 1), QDate(2030, 1, 1));
    // Cancelling the picker, or deleting the dialog while it is open, leaves followUp_ unchanged.
    if (!self || !picked)
        co_return;
    // The picked day is stored as local midnight converted to UTC. For example, on a UTC+2 clock
    // the 5th is stored as 22:00 UTC on the 4th.
    followUp_ = QDateTime(*picked, QTime(0, 0)).toUTC();
    showFollowUp();
}

LeadRecord LeadEditorDialog::leadToSave() const
{
    const QDateTime now = Clock::current().now();
    LeadRecord record;
    record.id = lead_ ? lead_->id : newId_;
    record.name = name_->text().trimmed();
    record.email = email_->text().trimmed().toLower();
    record.phone = phone_->text().trimmed();
    record.source = editor_fields::selectedValue(source_);
    record.status = editor_fields::selectedValue(status_);
    record.followUpDate = followUp_;
    record.counselorOwnerEmail = ownerEmail_;
    const std::optional<StaffAdvisor> owner = store_.staffAdvisorByEmail(ownerEmail_);
    // The owner name comes from the directory entry for ownerEmail_. An address the directory
    // lacks saves emailLocalPart of it as the name.
    record.counselorOwnerName = owner ? owner->name : emailLocalPart(ownerEmail_);
    record.studyInterest = interest_->text().trimmed();
    record.notes = notes_->toPlainText().trimmed();
    // A single now serves both a new lead's createdAt and its lastUpdated.
    record.createdAt = lead_ ? lead_->createdAt : now;
    record.lastUpdated = now;
    return record;
}

QCoro::Task<> LeadEditorDialog::save()
{
    // The address is trimmed before both checks, so surrounding spaces don't fail
    // readsAsOneAddress.
    const QString email = email_->text().trimmed();
    // A blank name or e-mail returns silently, with no notice; only a malformed address shows one.
    if (name_->text().trimmed().isEmpty() || email.isEmpty())
        co_return;
    // Staff reach the lead by this address, and a student's record deletion finds the
    // lead by it.
    if (!readsAsOneAddress(email)) {
        showNotice(this, kAddressNotice);
        co_return;
    }
    // One id per dialog: a retry after a failed save replaces, never duplicates.
    if (!lead_ && newId_.isEmpty())
        newId_ = QStringLiteral("lead-") + QString::number(records::uniqueTimeMillis());
    LeadRecord record = leadToSave();
    ActionGuard guard(this, { save_ });
    // When the upsert does not land, the dialog stays open and keeps newId_, so a retry replaces
    // the same lead.
    if (!co_await guard.run(store_.upsertLeadAndSync(std::move(record))))
        co_return;
    // Finishing with Saved closes the card and is the only answer showLeadEditor turns into true.
    finish(Saved);
}

QCoro::Task<bool> showLeadEditor(QWidget* from, std::optional<LeadRecord> lead)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the lead editor needs the store above the widget that opens it");
    auto* dialog = new LeadEditorDialog(scope->store(), std::move(lead), from);
    const int answer = co_await openDialog(from, dialog);
    // Cancel, or any answer other than Saved, gives false.
    co_return answer == LeadEditorDialog::Saved;
}

void openLeadEditor(QWidget* from, std::optional<LeadRecord> lead)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    if (!scope)
        throw std::logic_error("the lead editor needs the store above the widget that opens it");
    // ignoringAnswer discards the bool so the task can be detached on the store.
    scope->store().detach(ignoringAnswer(showLeadEditor(from, std::move(lead))), QStringLiteral("LeadEditorDialog"));
}

} // namespace velmora
