/*
 * Builds the task editor card and the coroutine that opens it. The constructor fills the fields
 * from the given task or from defaults, takes the assignee choices from the store's advisor
 * directory, and wires the deadline button and "Save" to coroutines that the store detaches.
 * pickDeadline replaces deadline_ through a date picker. save checks the title, fixes one id for a
 * new task, writes taskToSave() through upsertStaffTaskAndSync under an ActionGuard, and finishes
 * with Saved only when that returns true. showStaffTaskEditor finds the store through the opening
 * widget's scope and reports whether the dialog ended with Saved.
 */
#include "app/staff/operations/staff_task_editor_dialog.h"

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

// The base width that every dialog_sizing call in the constructor measures against the window of
// `sizing`.
constexpr double kTaskEditorWidth = 620;

// Status choices in menu order; a new task preselects "Open".
const QStringList& taskStatuses()
{
    static const QStringList values { QStringLiteral("Open"), QStringLiteral("In progress"), QStringLiteral("Waiting"),
        QStringLiteral("Completed") };
    return values;
}

// Priority choices in menu order; a new task preselects "Medium".
const QStringList& taskPriorities()
{
    static const QStringList values { QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Low") };
    return values;
}

} // namespace

StaffTaskEditorDialog::StaffTaskEditorDialog(VelmoraStore& store, QString createdBy, std::optional<StaffTaskEntry> task,
    QString studentEmail, QString studentName, const QWidget* sizing)
    : DialogCard(task ? QStringLiteral("Manage task") : QStringLiteral("Add task"))
    , store_(store)
    , createdBy_(std::move(createdBy))
    , task_(std::move(task))
    , studentEmail_(std::move(studentEmail))
    , studentName_(std::move(studentName))
    , title_(new QLineEdit)
    , detail_(new QTextEdit)
    , assignee_(new QComboBox)
    , status_(editor_fields::choiceBox(taskStatuses(), task_ ? task_->status : QStringLiteral("Open")))
    , priority_(editor_fields::choiceBox(taskPriorities(), task_ ? task_->priority : QStringLiteral("Medium")))
    , deadlineButton_(theme::outlinedButton(QString()))
{
    setObjectName(QStringLiteral("staffTaskEditor"));
    // All widths below come from the sizing widget's window together with the 620 base, not from
    // the dialog's own geometry.
    const QSizeF window = dialog_sizing::windowSize(sizing);
    const int width = int(dialog_sizing::width(window, kTaskEditorWidth));
    setContentWidth(width);
    const int full = int(dialog_sizing::fullWidth(window, kTaskEditorWidth, 8));
    const int assigneeWidth = int(dialog_sizing::fieldWidth(window, kTaskEditorWidth, 300, 180));
    const int choiceWidth = int(dialog_sizing::fieldWidth(window, kTaskEditorWidth, 140, 120, 4));
    const int dueWidth = int(dialog_sizing::fieldWidth(window, kTaskEditorWidth, 200, 170, 3));

    const QDateTime now = Clock::current().now();
    title_->setObjectName(QStringLiteral("taskTitle"));
    detail_->setObjectName(QStringLiteral("taskDetail"));
    assignee_->setObjectName(QStringLiteral("taskAssignee"));
    status_->setObjectName(QStringLiteral("taskStatus"));
    priority_->setObjectName(QStringLiteral("taskPriority"));
    deadlineButton_->setObjectName(QStringLiteral("taskDeadline"));
    title_->setText(task_ ? task_->title : QString());
    detail_->setPlainText(task_ ? task_->detail : QString());
    // A new task is due 72 hours (259200 seconds) after the dialog opens; an existing task keeps
    // its stored deadline.
    deadline_ = task_ ? task_->deadline : now.addSecs(72 * 3600);

    const Settings& settings = DeploymentSettings::current();
    // An existing task keeps its stored assignee e-mail even when the directory no longer lists
    // it; a new task goes to the main administrator.
    const QString assignedTo = task_ ? task_->assignedToEmail : settings.mainAdminEmail;
    if (store_.staffAdvisors.isEmpty()) {
        // With no directory loaded the main administrator is the one assignee.
        assignee_->addItem(settings.mainAdminDisplayName, settings.mainAdminEmail);
    } else {
        for (const StaffAdvisor& advisor : store_.staffAdvisors)
            assignee_->addItem(advisor.name, advisor.email);
    }
    // The label for the preselected assignee is the stored name when the task has a non-blank one,
    // the main administrator's display name for a new task when that is set, and otherwise the
    // e-mail itself.
    QString assignedLabel = assignedTo;
    if (task_ && !task_->assignedToName.trimmed().isEmpty())
        assignedLabel = task_->assignedToName;
    else if (!task_ && !settings.mainAdminDisplayName.isEmpty())
        assignedLabel = settings.mainAdminDisplayName;
    editor_fields::selectValue(assignee_, assignedTo, assignedLabel);

    auto* content = new QWidget(this);
    auto* flow = new FlowLayout(12, 12, content);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(editor_fields::textField(title_, QStringLiteral("Task title"), full));
    flow->addWidget(editor_fields::multiLineField(detail_, QStringLiteral("Task detail"), 4, full));
    flow->addWidget(editor_fields::choiceField(assignee_, QStringLiteral("Assigned to"), assigneeWidth));
    flow->addWidget(editor_fields::choiceField(status_, QStringLiteral("Status"), choiceWidth));
    flow->addWidget(editor_fields::choiceField(priority_, QStringLiteral("Priority"), choiceWidth));
    deadlineButton_->setIcon(makeIcon(Icon::Calendar, theme::color(theme::kSeed)));
    // At least the laid-out width, wider when the date needs it.
    deadlineButton_->setMinimumWidth(dueWidth);
    flow->addWidget(deadlineButton_);
    body()->addWidget(content);
    // Puts "Due …" on the button before the dialog is first shown.
    showDeadline();

    addAction(QStringLiteral("Cancel"), Cancel)->setObjectName(QStringLiteral("cancelButton"));
    save_ = editor_fields::saveButton(this, Saved);
    setInitialFocus(title_);

    // Both handlers hand their coroutine to store_.detach, so the click handler returns at once
    // while the picker or the save carries on.
    connect(deadlineButton_, &QPushButton::clicked, this,
        [this] { store_.detach(pickDeadline(), QStringLiteral("StaffTaskEditorDialog")); });
    connect(
        save_, &QPushButton::clicked, this, [this] { store_.detach(save(), QStringLiteral("StaffTaskEditorDialog")); });
}

void StaffTaskEditorDialog::showDeadline()
{
    deadlineButton_->setText(QStringLiteral("Due ") + formatCalendarDate(deadline_));
}

QCoro::Task<> StaffTaskEditorDialog::pickDeadline()
{
    // The guard lets the coroutine see that the dialog was destroyed while the picker was open; it
    // then touches no member.
    QPointer<StaffTaskEditorDialog> self(this);
    const QDate initial = shownTime(deadline_).date();
    // The picker opens on the deadline's date as shownTime presents it and is held to the fixed
    // bounds given here; no pick leaves deadline_ unchanged.
    const std::optional<QDate> picked = co_await pickDate(this, initial, QDate(2025, 1, 1), QDate(2030, 1, 1));
    if (!self || !picked)
        co_return;
    // The chosen day becomes local midnight and is stored as the matching UTC instant, so any
    // earlier time of day is dropped.
    deadline_ = QDateTime(*picked, QTime(0, 0)).toUTC();
    showDeadline();
}

StaffTaskEntry StaffTaskEditorDialog::taskToSave() const
{
    const QDateTime now = Clock::current().now();
    StaffTaskEntry entry;
    // For a new task newId_ stays empty until save() assigns it, so calling this before the first
    // save gives an empty id.
    entry.id = task_ ? task_->id : newId_;
    entry.title = title_->text().trimmed();
    entry.detail = detail_->toPlainText().trimmed();
    entry.assignedToEmail = editor_fields::selectedValue(assignee_);
    // The assignee's name is always re-derived: the directory entry's name for the chosen e-mail,
    // else the e-mail's local part.
    const std::optional<StaffAdvisor> advisor = store_.staffAdvisorByEmail(entry.assignedToEmail);
    entry.assignedToName = advisor ? advisor->name : emailLocalPart(entry.assignedToEmail);
    entry.deadline = deadline_;
    entry.status = editor_fields::selectedValue(status_);
    entry.priority = editor_fields::selectedValue(priority_);
    // For an existing task the creator, creation time, student, lead and automated flag carry over
    // unchanged; a new task takes them from the constructor, with no lead and automated false.
    entry.createdByEmail = task_ ? task_->createdByEmail : createdBy_;
    entry.createdByName = task_ ? task_->createdByName : store_.visibleStaffName(createdBy_, emailLocalPart(createdBy_));
    entry.createdAt = task_ ? task_->createdAt : now;
    // lastUpdated is set to now on every call, also when nothing else changed.
    entry.lastUpdated = now;
    entry.studentEmail = task_ ? task_->studentEmail : studentEmail_;
    entry.studentName = task_ ? task_->studentName : studentName_;
    entry.leadId = task_ ? task_->leadId : QString();
    entry.automated = task_ ? task_->automated : false;
    return entry;
}

QCoro::Task<> StaffTaskEditorDialog::save()
{
    // A blank or whitespace-only title returns silently and leaves the dialog open.
    if (title_->text().trimmed().isEmpty())
        co_return;
    // One id per dialog: a retry after a failed save replaces, never duplicates.
    if (!task_ && newId_.isEmpty())
        newId_ = QStringLiteral("task-") + QString::number(records::uniqueTimeMillis());
    StaffTaskEntry entry = taskToSave();
    // The guard holds save_ while the upsert runs; a false result returns and keeps the dialog
    // open, and a retry reuses newId_.
    ActionGuard guard(this, { save_ });
    if (!co_await guard.run(store_.upsertStaffTaskAndSync(std::move(entry))))
        co_return;
    // The dialog closes with Saved only after the store reports success.
    finish(Saved);
}

QCoro::Task<bool> showStaffTaskEditor(
    QWidget* from, QString createdBy, std::optional<StaffTaskEntry> task, QString studentEmail, QString studentName)
{
    VelmoraScope* scope = VelmoraScope::find(from);
    // Opening the editor from a widget without a VelmoraScope above it throws std::logic_error
    // instead of returning false.
    if (!scope)
        throw std::logic_error("the task editor needs the store above the widget that opens it");
    auto* dialog = new StaffTaskEditorDialog(
        scope->store(), std::move(createdBy), std::move(task), std::move(studentEmail), std::move(studentName), from);
    // Cancel, or any other answer than Saved, yields false.
    const int answer = co_await openDialog(from, dialog);
    co_return answer == StaffTaskEditorDialog::Saved;
}

} // namespace velmora
