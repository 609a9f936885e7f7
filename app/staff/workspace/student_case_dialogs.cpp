/*
 * Holds the choice lists and three staff dialogs that edit a student's case: the case status
 * update, the contact log entry and the internal note. Each dialog builds its fields in the
 * constructor and swaps the default handler of its Save action for a save() coroutine. The
 * ActionGuard in save() keeps Save disabled while the store call runs. finish(Saved) closes the
 * dialog only after every store step has reported success. The open...Dialog functions create a
 * dialog, wait for its answer, and return whether it was Saved.
 */
#include "app/staff/workspace/student_case_dialogs.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/store/velmora_store.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// The lists are static and built on first use. Each call returns the same list, so the combos and
// any caller see the same order.
const QStringList& applicationStageChoices()
{
    static const QStringList values {
        QStringLiteral("Discovery"),
        QStringLiteral("Counselling"),
        QStringLiteral("Application planning"),
        QStringLiteral("Applications in progress"),
        QStringLiteral("Offer received"),
        QStringLiteral("CAS and visa"),
        QStringLiteral("Ready to travel"),
    };
    return values;
}

// Shared by the visa, accommodation and job support combos of the case dialog.
const QStringList& caseStatusChoices()
{
    static const QStringList values {
        QStringLiteral("Not started"),
        QStringLiteral("In progress"),
        QStringLiteral("Awaiting student"),
        QStringLiteral("Completed"),
    };
    return values;
}

const QStringList& contactChannelChoices()
{
    static const QStringList values {
        QStringLiteral("Phone call"),
        QStringLiteral("WhatsApp"),
        QStringLiteral("Email"),
        QStringLiteral("Consultation"),
        QStringLiteral("Portal chat"),
        QStringLiteral("Internal note"),
    };
    return values;
}

const QStringList& contactDirectionChoices()
{
    static const QStringList values {
        QStringLiteral("Outbound"),
        QStringLiteral("Inbound"),
        QStringLiteral("Internal"),
    };
    return values;
}

namespace {

// Returns an empty string when nobody is signed in. Callers treat empty as the signal to use a
// fallback identity.
QString signedInEmail(const VelmoraStore& store)
{
    return store.currentUserEmail.value_or(QString()).trimmed();
}

// The Save button answers nothing by itself: the dialog closes only once its save has
// completed.
QPushButton* addSaveAction(DialogCard* card)
{
    QPushButton* button = card->addAction(QStringLiteral("Save"), 1, true);
    QObject::disconnect(button, &QPushButton::clicked, card, nullptr);
    return button;
}

QPlainTextEdit* multiLineField(const QString& hint, int lines, int width, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    // Tab moves the focus to the next field instead of inserting a tab character. The height comes
    // from the requested line count.
    field->setTabChangesFocus(true);
    showLines(field, lines);
    field->setFixedWidth(width);
    return field;
}

} // namespace

// ---- Case -------------------------------------------------------------------------

StudentCaseDialog::StudentCaseDialog(
    VelmoraStore& store, const StudentRecord& record, bool isMainAdmin, QWidget* context)
    : DialogCard(QStringLiteral("Update ") + record.name)
    , store_(store)
    , record_(record)
{
    const double maxWidth = 620;
    setContentWidth(int(responsiveDialogWidth(context, maxWidth)));

    // An address in the directory shows its name; an address outside it shows itself so
    // that a save without a new entry cannot be mistaken for an unassignment.
    const QString stored = record.assignedCounselor.trimmed();
    if (stored.contains(QLatin1Char('@')))
        initialCounselorText_ = store.visibleStaffName(stored, stored);
    else
        initialCounselorText_ = store.visibleStaffName(QString());

    // The field starts with the display text, not the stored value. counselorToStore() compares
    // against this same text to tell whether it was edited.
    counselor_ = new QLineEdit(initialCounselorText_, this);
    counselor_->setFixedWidth(290);
    counselor_->setEnabled(isMainAdmin);
    body()->addWidget(theme::labelledField(QStringLiteral("Assigned counselor"), counselor_, this));
    if (!isMainAdmin) {
        adminOnlyNote_ = theme::label(
            QStringLiteral("Only the main admin account can assign or reassign a counselor for a student."),
            theme::TextRole::BodySmall, this);
        adminOnlyNote_->setWordWrap(true);
        adminOnlyNote_->setFixedWidth(int(responsiveDialogFullWidth(context, maxWidth, 40)));
        body()->addWidget(adminOnlyNote_);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Each combo is placed in its own labelled field inside choice(). The grid places that field
    // through parentWidget().
    stage_ = choice(QStringLiteral("Application stage"), applicationStageChoices(), record.applicationStage, context);
    visa_ = choice(QStringLiteral("Visa status"), caseStatusChoices(), record.visaStatus, context);
    accommodation_
        = choice(QStringLiteral("Accommodation status"), caseStatusChoices(), record.accommodationStatus, context);
    jobSupport_ = choice(QStringLiteral("Job support status"), caseStatusChoices(), record.jobSupportStatus, context);
    grid->addWidget(stage_->parentWidget(), 0, 0);
    grid->addWidget(visa_->parentWidget(), 0, 1);
    grid->addWidget(accommodation_->parentWidget(), 1, 0);
    grid->addWidget(jobSupport_->parentWidget(), 1, 1);
    body()->addLayout(grid);

    addAction(QStringLiteral("Cancel"), Cancel);
    save_ = addSaveAction(this);
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(save(), QStringLiteral("StudentCaseDialog"), QStringLiteral("Case update failed")); });
    // Staff who are not the main admin cannot edit the counselor field, so their focus starts on
    // the stage combo.
    setInitialFocus(isMainAdmin ? static_cast<QWidget*>(counselor_) : stage_);
}

QComboBox* StudentCaseDialog::choice(
    const QString& label, const QStringList& values, const QString& stored, QWidget* context)
{
    auto* box = new QComboBox(this);
    // A stored value outside the list (the student's own steps write "Options selected")
    // is offered first and shown as it is, and written back as it was unless changed.
    QStringList items = values;
    if (!stored.isEmpty() && !items.contains(stored))
        items.prepend(stored);
    box->addItems(items);
    // An empty stored value is not added to the list, so indexOf returns -1 and the combo shows no
    // selection. chosen() then writes the empty value back.
    box->setCurrentIndex(int(items.indexOf(stored)));
    box->setFixedWidth(int(responsiveDialogFieldWidth(context, 620, 280, 220)));
    theme::labelledField(label, box, this);
    return box;
}

QString StudentCaseDialog::chosen(const QComboBox* box, const QString& stored) const
{
    // With no selection, the stored value is kept. For example, a combo opened with an empty
    // stored value saves empty unless the user picks an item.
    return box->currentIndex() < 0 ? stored : box->currentText();
}

QString StudentCaseDialog::counselorToStore() const
{
    // Unedited text returns the raw stored value. A record whose counselor shows as a directory
    // name therefore keeps its address, and a value without '@' is written back unchanged.
    if (counselor_->text() == initialCounselorText_)
        return record_.assignedCounselor;
    // Any edit, including clearing the field, goes through the store's normalization before it is
    // saved.
    return store_.normalizeCounselorAssignment(counselor_->text());
}

QCoro::Task<> StudentCaseDialog::save()
{
    ActionGuard guard(this, { save_ });
    VelmoraStore::StudentCaseUpdate update;
    update.accommodationStatus = chosen(accommodation_, record_.accommodationStatus);
    update.applicationStage = chosen(stage_, record_.applicationStage);
    update.assignedCounselor = counselorToStore();
    update.jobSupportStatus = chosen(jobSupport_, record_.jobSupportStatus);
    update.visaStatus = chosen(visa_, record_.visaStatus);
    // On failure, the dialog stays open with every field as edited, and Save becomes usable again
    // once the guard ends.
    if (!co_await guard.run(store_.updateStudentCaseAndSync(record_.email, update)))
        co_return;
    finish(Saved);
}

// ---- Contact log ------------------------------------------------------------------

CommunicationLogDialog::CommunicationLogDialog(
    VelmoraStore& store, QString studentEmail, QString studentName, QWidget* context)
    : DialogCard(QStringLiteral("Log communication"))
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    , studentName_(std::move(studentName))
{
    const double maxWidth = 560;
    setContentWidth(int(responsiveDialogWidth(context, maxWidth)));
    const int fieldWidth = int(responsiveDialogFieldWidth(context, maxWidth, 270, 200));
    const int fullWidth = int(responsiveDialogFullWidth(context, maxWidth, 8));

    channel_ = new QComboBox(this);
    channel_->addItems(contactChannelChoices());
    channel_->setFixedWidth(fieldWidth);
    direction_ = new QComboBox(this);
    direction_->addItems(contactDirectionChoices());
    direction_->setFixedWidth(fieldWidth);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(theme::labelledField(QStringLiteral("Channel"), channel_, this));
    row->addWidget(theme::labelledField(QStringLiteral("Direction"), direction_, this));
    row->addStretch(1);
    body()->addLayout(row);

    summary_ = multiLineField(
        QStringLiteral(
            "Example: Called the student and confirmed missing English evidence and backup university plan."),
        4, fullWidth, this);
    body()->addWidget(theme::labelledField(QStringLiteral("What happened?"), summary_, this));
    nextStep_ = new QLineEdit(this);
    nextStep_->setPlaceholderText(QStringLiteral("Example: Student to upload IELTS result before Friday."));
    nextStep_->setFixedWidth(fullWidth);
    body()->addWidget(theme::labelledField(QStringLiteral("Next step"), nextStep_, this));

    addAction(QStringLiteral("Cancel"), Cancel);
    save_ = addSaveAction(this);
    connect(save_, &QPushButton::clicked, this, [this] {
        store_.detach(save(), QStringLiteral("CommunicationLogDialog"), QStringLiteral("Logging the contact failed"));
    });
    setInitialFocus(summary_);
}

QCoro::Task<> CommunicationLogDialog::save()
{
    const QString summary = summary_->toPlainText().trimmed();
    // An empty or whitespace-only summary does nothing and shows no notice. The next-step field
    // alone is never enough.
    if (summary.isEmpty())
        co_return;
    ActionGuard guard(this, { save_ });
    const QString signedIn = signedInEmail(store_);
    // Without a signed-in user, the entry is attributed to the deployment's main admin address.
    const QString actorEmail = signedIn.isEmpty() ? DeploymentSettings::current().mainAdminEmail : signedIn;
    const QString actorName = store_.visibleStaffName(signedIn, actorEmail.section(QLatin1Char('@'), 0, 0));
    const QString channel = channel_->currentText();
    const QString direction = direction_->currentText();
    const QString nextStep = nextStep_->text().trimmed();
    if (!co_await guard.run(store_.addCommunicationLogAndSync(
            channel, direction, actorEmail, actorName, studentEmail_, studentName_, summary, nextStep)))
        co_return;
    const QString detail = channel + QStringLiteral(" note added: ") + summary;
    AuditActor actor;
    actor.email = actorEmail;
    actor.label = actorName;
    // The audit entry is written only after the log entry succeeded. The dialog closes only when
    // both steps succeed.
    if (!co_await guard.run(store_.appendAuditTrailAndSync(
            QStringLiteral("Logged communication"), detail, studentName_, QStringLiteral("Communication"), actor)))
        co_return;
    finish(Saved);
}

// ---- Staff note -------------------------------------------------------------------

StaffNoteDialog::StaffNoteDialog(VelmoraStore& store, QString studentEmail, QWidget* context)
    : DialogCard(QStringLiteral("Add internal staff note"))
    , store_(store)
    , studentEmail_(std::move(studentEmail))
{
    const double maxWidth = 520;
    setContentWidth(int(responsiveDialogWidth(context, maxWidth)));
    note_ = multiLineField(QStringLiteral("Add internal guidance for the team, follow-up reminders, or case "
                                          "concerns. Students cannot see this note."),
        5, int(responsiveDialogFullWidth(context, maxWidth, 8)), this);
    body()->addWidget(theme::labelledField(QStringLiteral("Internal note"), note_, this));

    addAction(QStringLiteral("Cancel"), Cancel);
    save_ = addSaveAction(this);
    connect(save_, &QPushButton::clicked, this,
        [this] { store_.detach(save(), QStringLiteral("StaffNoteDialog"), QStringLiteral("Saving the note failed")); });
    setInitialFocus(note_);
}

QCoro::Task<> StaffNoteDialog::save()
{
    // An empty note does nothing, exactly like an empty contact summary.
    const QString note = note_->toPlainText().trimmed();
    if (note.isEmpty())
        co_return;
    ActionGuard guard(this, { save_ });
    const QString signedIn = signedInEmail(store_);
    const Settings& settings = DeploymentSettings::current();
    // The author address comes from the signed-in user. Failing that, it comes from the fallback
    // advisor when that is not blank, and otherwise from the main admin.
    const QString fallback
        = settings.fallbackAdvisorEmail.trimmed().isEmpty() ? settings.mainAdminEmail : settings.fallbackAdvisorEmail;
    const QString authorEmail = signedIn.isEmpty() ? fallback : signedIn;
    // The name falls back to "Velmora Staff", not to the address that authorEmail chose. A note
    // saved with nobody signed in pairs a fallback address with that generic name.
    const QString authorName = store_.visibleStaffName(signedIn, QStringLiteral("Velmora Staff"));
    if (!co_await guard.run(store_.addStaffNoteAndSync(authorEmail, authorName, note, studentEmail_)))
        co_return;
    finish(Saved);
}

// ---- Openers ----------------------------------------------------------------------

QCoro::Task<bool> openStudentCaseDialog(QWidget* from, VelmoraStore& store, QString studentEmail, bool isMainAdmin)
{
    const StudentRecord* record = store.findStudent(studentEmail);
    // An unknown address returns false without opening any dialog.
    if (!record)
        co_return false;
    auto* dialog = new StudentCaseDialog(store, *record, isMainAdmin, from);
    co_return co_await openDialog(from, dialog) == StudentCaseDialog::Saved;
}

QCoro::Task<bool> openCommunicationLogDialog(
    QWidget* from, VelmoraStore& store, QString studentEmail, QString studentName)
{
    auto* dialog = new CommunicationLogDialog(store, std::move(studentEmail), std::move(studentName), from);
    co_return co_await openDialog(from, dialog) == CommunicationLogDialog::Saved;
}

QCoro::Task<bool> openStaffNoteDialog(QWidget* from, VelmoraStore& store, QString studentEmail)
{
    auto* dialog = new StaffNoteDialog(store, std::move(studentEmail), from);
    co_return co_await openDialog(from, dialog) == StaffNoteDialog::Saved;
}

} // namespace velmora
