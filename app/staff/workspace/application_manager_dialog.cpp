/*
 * Supplies the fixed value lists of the application manager and builds its dialog: one card per
 * working copy of a case, with status boxes, a deadline button, a note and checklist status boxes.
 * Each control writes straight into its case in applications_ through a lambda that captures the
 * case's index, so that index is the only link between a card and its copy. The deadline picker
 * and the save run as detached coroutines that recheck the dialog or the store after each await.
 * Saving compares each copy with baselines_, sends only those that differ, and closes the dialog
 * once every send succeeded.
 */
#include "app/staff/workspace/application_manager_dialog.h"

#include "app/records/date_format.h"
#include "app/records/student_record.h"
#include "app/shell/kit/date_picker_dialog.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/dialog_sizing.h"
#include "app/store/velmora_store.h"
#include "platform/core/clock.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

// Each list is built once, on the first call, and returned by reference; its order is the order
// the combo box shows.
const QStringList& caseStageChoices()
{
    static const QStringList values { "Planning", "Documents pending", "Ready to submit", "Submitted", "Offer received",
        "Deposit paid", "CAS issued", "Visa in progress", "Ready to travel", "Enrolled" };
    return values;
}

const QStringList& offerStatusChoices()
{
    static const QStringList values { "Not started", "Awaiting submission", "Submitted", "Offer received",
        "Offer accepted" };
    return values;
}

const QStringList& depositStatusChoices()
{
    static const QStringList values { "Not started", "Awaiting payment", "Paid" };
    return values;
}

const QStringList& casStatusChoices()
{
    static const QStringList values { "Not started", "Requested", "Issued" };
    return values;
}

const QStringList& visaStatusChoices()
{
    static const QStringList values { "Not started", "Planning", "Submitted", "Approved" };
    return values;
}

const QStringList& checklistStatusChoices()
{
    static const QStringList values { "Pending", "Requested", "Received", "Needs update", "Accepted" };
    return values;
}

namespace {

constexpr double kManagerMaxWidth = 760;

} // namespace

StudentApplicationManagerDialog::StudentApplicationManagerDialog(
    VelmoraStore& store, QString studentEmail, QWidget* context)
    : DialogCard(QStringLiteral("Manage application cases"))
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    // Copies of values: the store's records stay untouched until "Save".
    , applications_(store.applicationCasesForStudent(studentEmail_))
    , baselines_(applications_)
{
    setObjectName(QStringLiteral("applicationManagerDialog"));
    setContentWidth(int(responsiveDialogWidth(context, kManagerMaxWidth)) - 48);

    // With no cases there are no cards and controls_ stays empty, so only the empty text and the
    // two actions show; Save then runs no iteration of its loop and finishes with Saved.
    if (applications_.isEmpty()) {
        empty_ = theme::label(QStringLiteral("No application cases exist yet. Ask the student to proceed with a "
                                             "selected course first."),
            theme::TextRole::BodyMedium, this);
        empty_->setObjectName(QStringLiteral("noCases"));
        empty_->setFixedWidth(int(responsiveDialogFullWidth(context, kManagerMaxWidth, 48)));
        body()->addWidget(empty_);
    } else {
        auto* cards = new QWidget;
        auto* column = new QVBoxLayout(cards);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        // controls_ must be sized before makeCard runs, since each card fills controls_[i] through
        // a reference.
        controls_.resize(applications_.size());
        for (int i = 0; i < int(applications_.size()); ++i)
            column->addWidget(makeCard(i));
        cards->setObjectName(QStringLiteral("caseCards"));
        cards->setFixedWidth(int(responsiveDialogFullWidth(context, kManagerMaxWidth, 48)));
        body()->addWidget(cards);
    }

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    save_ = addAction(QStringLiteral("Save"), Saved, true);
    save_->setObjectName(QStringLiteral("saveButton"));
    // Drops every connection from Save's click to this dialog, so a click no longer ends it
    // directly; the lambda below runs save(), which calls finish(Saved) only after every changed
    // case was stored.
    QObject::disconnect(save_, &QPushButton::clicked, this, nullptr);
    connect(save_, &QPushButton::clicked, this, [this] {
        store_.detach(save(), QStringLiteral("StudentApplicationManagerDialog"),
            QStringLiteral("Saving application cases failed"));
    });
}

QDate StudentApplicationManagerDialog::pickerStart(const QDateTime& deadline)
{
    // An invalid deadline means none is set, and the picker then opens on today in the shown time;
    // either day is clamped, so a deadline of 2035-06-01 opens the picker on 2032-01-01.
    const QDate day = deadline.isValid() ? shownTime(deadline).date() : shownTime(Clock::current().now()).date();
    return std::clamp(day, kFirstDeadline, kLastDeadline);
}

bool StudentApplicationManagerDialog::sameCase(const StudentApplicationCase& a, const StudentApplicationCase& b)
{
    // Field by field rather than an equality operator: lastUpdated is left out, and so are
    // universityName and courseName, which the dialog never edits.
    if (a.id != b.id || a.stage != b.stage || a.offerStatus != b.offerStatus || a.depositStatus != b.depositStatus
        || a.casStatus != b.casStatus || a.visaStatus != b.visaStatus || a.deadline != b.deadline
        || a.statusNote != b.statusNote || a.documentChecklist.size() != b.documentChecklist.size())
        return false;
    // Items are compared by position, so the same items in another order count as a change.
    for (qsizetype i = 0; i < a.documentChecklist.size(); ++i) {
        const ApplicationChecklistItem& x = a.documentChecklist[i];
        const ApplicationChecklistItem& y = b.documentChecklist[i];
        if (x.label != y.label || x.status != y.status || x.note != y.note)
            return false;
    }
    return true;
}

QComboBox* StudentApplicationManagerDialog::choice(const QStringList& values, const QString& stored, int width)
{
    auto* box = new QComboBox;
    box->addItems(values);
    // A stored value outside the list stays unselected and is kept as it was.
    box->setCurrentIndex(int(values.indexOf(stored)));
    box->setFixedWidth(width);
    return box;
}

QWidget* StudentApplicationManagerDialog::makeCard(int index)
{
    // `working` is read only while the card is built; the lambdas below capture the index and read
    // applications_ at the time of the edit, so each writes into the current copy.
    const StudentApplicationCase& working = applications_[index];
    CaseControls& controls = controls_[index];
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("caseCard"));
    card->setStyleSheet(
        QStringLiteral("#caseCard { background: #FEFCF8; border: 1px solid #EBE4D5; border-radius: 18px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    QLabel* heading = theme::label(
        working.universityName + QStringLiteral(" · ") + working.courseName, theme::TextRole::TitleSmall);
    theme::styleLabel(heading, theme::TextRole::TitleSmall, {}, QFont::Bold);
    column->addWidget(heading);

    const int fieldWidth = int(responsiveDialogFieldWidth(this, kManagerMaxWidth, 220, 190));
    auto* fields = new QWidget;
    auto* flow = new FlowLayout(12, 12, fields);
    flow->setContentsMargins(0, 0, 0, 0);
    using Field = QString StudentApplicationCase::*;
    const auto addChoice = [&](const QString& label, const QStringList& values, Field field) {
        QComboBox* box = choice(values, working.*field, fieldWidth);
        flow->addWidget(theme::labelledField(label, box));
        // activated fires only on a user's choice, so the initial setCurrentIndex in choice()
        // writes nothing back and an unmatched stored value survives until the user picks one.
        connect(box, &QComboBox::activated, this,
            [this, index, box, field] { applications_[index].*field = box->currentText(); });
        return box;
    };
    controls.stage = addChoice(QStringLiteral("Case stage"), caseStageChoices(), &StudentApplicationCase::stage);
    controls.offer
        = addChoice(QStringLiteral("Offer status"), offerStatusChoices(), &StudentApplicationCase::offerStatus);
    controls.deposit
        = addChoice(QStringLiteral("Deposit status"), depositStatusChoices(), &StudentApplicationCase::depositStatus);
    controls.cas = addChoice(QStringLiteral("CAS status"), casStatusChoices(), &StudentApplicationCase::casStatus);
    controls.visa = addChoice(QStringLiteral("Visa status"), visaStatusChoices(), &StudentApplicationCase::visaStatus);
    controls.deadline = theme::outlinedButton(QString());
    controls.deadline->setObjectName(QStringLiteral("deadlineButton"));
    controls.deadline->setIcon(makeIcon(Icon::Calendar, theme::color(theme::kSeed)));
    controls.deadline->setMinimumWidth(fieldWidth);
    flow->addWidget(controls.deadline);
    // The picker runs detached so the click handler returns at once; pickDeadline itself checks
    // afterwards that the dialog still exists.
    connect(controls.deadline, &QPushButton::clicked, this,
        [this, index] { store_.detach(pickDeadline(index), QStringLiteral("StudentApplicationManagerDialog")); });
    column->addWidget(fields);
    // Needs controls.deadline set just above, since showDeadline reads it through
    // controls_[index].
    showDeadline(index);

    controls.note = new QPlainTextEdit(working.statusNote);
    controls.note->setObjectName(QStringLiteral("statusNote"));
    controls.note->setTabChangesFocus(true);
    showLines(controls.note, 2);
    column->addWidget(theme::labelledField(QStringLiteral("Student-facing note"), controls.note));
    QPlainTextEdit* note = controls.note;
    // Connected after the text is set, so only edits reach the working copy; every keystroke
    // replaces the whole note.
    connect(note, &QPlainTextEdit::textChanged, this,
        [this, index, note] { applications_[index].statusNote = note->toPlainText(); });

    if (!working.documentChecklist.isEmpty()) {
        QLabel* checklist = theme::label(QStringLiteral("Checklist"), theme::TextRole::TitleSmall);
        column->addWidget(checklist);
    }
    const int itemWidth = int(responsiveDialogFieldWidth(this, kManagerMaxWidth, 180, 160));
    for (int item = 0; item < int(working.documentChecklist.size()); ++item) {
        const ApplicationChecklistItem& entry = working.documentChecklist[item];
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(theme::label(entry.label, theme::TextRole::BodyMedium), 1);
        QComboBox* status = choice(checklistStatusChoices(), entry.status, itemWidth);
        status->setObjectName(QStringLiteral("itemStatus"));
        // The same item repeats on every case of the dialog.
        status->setAccessibleName(QStringLiteral("Status: ") + entry.label + QStringLiteral(", ")
            + working.universityName + QStringLiteral(" · ") + working.courseName);
        row->addWidget(theme::labelledField(QStringLiteral("Status"), status));
        column->addLayout(row);
        controls.checklist.append(status);
        // Captures the item's position; the list is only ever replaced as a whole, so the position
        // keeps pointing at the same item.
        connect(status, &QComboBox::activated, this, [this, index, item, status] {
            // A new list, so the copy taken at opening keeps its own items.
            QList<ApplicationChecklistItem> items = applications_[index].documentChecklist;
            // The check keeps an out-of-range position from writing anywhere if the working list
            // is shorter than when the card was built.
            if (item < int(items.size())) {
                items[item].status = status->currentText();
                applications_[index].documentChecklist = items;
            }
        });
    }
    return card;
}

void StudentApplicationManagerDialog::showDeadline(int index)
{
    const QDateTime& deadline = applications_[index].deadline;
    // A case with no deadline shows just "Deadline " on the button.
    controls_[index].deadline->setText(
        QStringLiteral("Deadline ") + (deadline.isValid() ? formatCalendarDate(deadline) : QString()));
}

QCoro::Task<> StudentApplicationManagerDialog::pickDeadline(int index)
{
    // The picker is awaited, and the dialog may be closed and deleted meanwhile; this pointer
    // tells whether it still exists after the await.
    QPointer<StudentApplicationManagerDialog> self(this);
    const QDate start = pickerStart(applications_[index].deadline);
    const std::optional<QDate> picked = co_await pickDate(this, start, kFirstDeadline, kLastDeadline);
    // An empty result leaves the deadline unchanged.
    if (!self || !picked)
        co_return;
    // The picked day is taken at local midnight and stored in UTC; in a zone one hour ahead of
    // UTC, 10 March becomes 9 March 23:00 UTC.
    applications_[index].deadline = QDateTime(*picked, QTime(0, 0)).toUTC();
    showDeadline(index);
}

QCoro::Task<> StudentApplicationManagerDialog::save()
{
    ActionGuard guard(this, { save_ });
    for (int i = 0; i < int(applications_.size()); ++i) {
        // A copy taken before the await, so edits made while the store works still differ from the
        // new baseline and are sent by the next Save.
        const StudentApplicationCase sent = applications_[i];
        if (sameCase(sent, baselines_[i]))
            continue;
        // The student is looked up again for every case, because an earlier await may have let the
        // store change.
        const StudentRecord* student = store_.findStudent(studentEmail_);
        const bool stillThere = student
            && std::any_of(student->applicationCases.begin(), student->applicationCases.end(),
                [&](const StudentApplicationCase& c) { return c.id == sent.id; });
        if (!stillThere)
            continue;
        StudentApplicationCase stamped = sent;
        // Only the sent copy gets the timestamp; the working copy and the baseline go without it,
        // which sameCase ignores anyway.
        stamped.lastUpdated = Clock::current().now();
        // A failure returns before finish, so the dialog stays open; cases already stored keep
        // their new baselines.
        if (!co_await guard.run(store_.updateApplicationCaseAndSync(studentEmail_, stamped)))
            co_return;
        baselines_[i] = sent;
    }
    // Also reached when nothing changed, so Save on an untouched dialog closes it with Saved.
    finish(Saved);
}

QCoro::Task<bool> openApplicationManagerDialog(QWidget* from, VelmoraStore& store, QString studentEmail)
{
    auto* dialog = new StudentApplicationManagerDialog(store, std::move(studentEmail), from);
    // Only the Saved answer counts as true; Cancel or any other close gives false.
    co_return co_await openDialog(from, dialog) == StudentApplicationManagerDialog::Saved;
}

} // namespace velmora
