#pragma once

#include "app/records/incident_record.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace velmora {

class VelmoraStore;

// The editor of an incident or takedown report: "Log incident" for a new one, "Manage
// incident" for a given one. Its fields start from the incident or from the defaults
// ("Content", "Open", assigned to the main administrator) and are never refreshed by
// later store changes. A type, status or assignee the lists do not offer is shown as an
// extra entry and saved unchanged unless staff pick another. "Save" with a blank
// title, target area or details does nothing; otherwise it saves the whole incident,
// stays disabled while that runs, and closes once it has landed.
class IncidentEditorDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    IncidentEditorDialog(VelmoraStore& store, std::optional<IncidentRecord> incident, const QWidget* sizing);

    QLineEdit* titleField() const { return title_; }
    QLineEdit* targetAreaField() const { return targetArea_; }
    QTextEdit* detailField() const { return detail_; }
    QComboBox* typeBox() const { return type_; }
    QComboBox* statusBox() const { return status_; }
    QComboBox* assigneeBox() const { return assignee_; }
    QPushButton* saveButton() const { return save_; }

    // The incident "Save" would write now (a new one without its id yet).
    IncidentRecord incidentToSave() const;

private:
    QCoro::Task<> save();

    VelmoraStore& store_;
    std::optional<IncidentRecord> incident_;
    QString assignedEmail_;
    QLineEdit* title_;
    QLineEdit* targetArea_;
    QTextEdit* detail_;
    QComboBox* type_;
    QComboBox* status_;
    QComboBox* assignee_;
    QPushButton* save_;
    QString newId_;
};

// Opens the incident editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showIncidentEditor(QWidget* from, std::optional<IncidentRecord> incident);

// Opens the editor the same way without waiting for it: a row's "Manage" or a section's
// add button.
void openIncidentEditor(QWidget* from, std::optional<IncidentRecord> incident);

} // namespace velmora
