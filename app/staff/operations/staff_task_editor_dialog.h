#pragma once

#include "app/records/staff_task.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velmora {

class VelmoraStore;

// The editor of a staff task: "Add task" for a new one, "Manage task" for a given one.
// Its fields start from the task or from the defaults (assigned to the main
// administrator, "Open", "Medium", due 72 hours after opening) and are never refreshed
// by later store changes. "Save" with a blank title does nothing; otherwise it saves
// the whole task through the store, stays disabled while that runs, and closes once it
// has landed. The directory's assignees stand for their e-mails; an empty directory
// offers the main administrator alone.
class StaffTaskEditorDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    StaffTaskEditorDialog(VelmoraStore& store, QString createdBy, std::optional<StaffTaskEntry> task,
        QString studentEmail, QString studentName, const QWidget* sizing);

    QLineEdit* titleField() const { return title_; }
    QTextEdit* detailField() const { return detail_; }
    QComboBox* assigneeBox() const { return assignee_; }
    QComboBox* statusBox() const { return status_; }
    QComboBox* priorityBox() const { return priority_; }
    QPushButton* deadlineButton() const { return deadlineButton_; }
    QPushButton* saveButton() const { return save_; }
    const QDateTime& deadline() const { return deadline_; }

    // The task "Save" would write now.
    StaffTaskEntry taskToSave() const;

private:
    QCoro::Task<> pickDeadline();
    QCoro::Task<> save();
    void showDeadline();

    VelmoraStore& store_;
    QString createdBy_;
    std::optional<StaffTaskEntry> task_;
    QString studentEmail_;
    QString studentName_;
    QDateTime deadline_;
    QLineEdit* title_;
    QTextEdit* detail_;
    QComboBox* assignee_;
    QComboBox* status_;
    QComboBox* priority_;
    QPushButton* deadlineButton_;
    QPushButton* save_;
    QString newId_;
};

// Opens the task editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showStaffTaskEditor(
    QWidget* from, QString createdBy, std::optional<StaffTaskEntry> task, QString studentEmail, QString studentName);

} // namespace velmora
