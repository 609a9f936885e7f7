#pragma once

#include "app/records/lead_record.h"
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

// The lead's address as staff reach it: one "@" with something before it, a dot
// inside the part after it, and no blanks.
bool readsAsOneAddress(const QString& email);

// The editor of a sales lead: "Add lead" for a new one, "Manage lead" for a given one.
// Its fields start from the lead or from the defaults ("Website", "New", owned by the
// main administrator, follow-up 48 hours after opening) and are never refreshed by
// later store changes. A source, status or owner the lists do not offer is shown as an
// extra entry and saved unchanged unless staff pick another. "Save" with a blank name
// or e-mail does nothing; an address that does not read as one address gives a notice
// and saves nothing; otherwise it saves the whole lead (its address trimmed and
// lower-cased), stays disabled while that runs, and closes once it has landed.
class LeadEditorDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    LeadEditorDialog(VelmoraStore& store, std::optional<LeadRecord> lead, const QWidget* sizing);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* phoneField() const { return phone_; }
    QLineEdit* interestField() const { return interest_; }
    QTextEdit* notesField() const { return notes_; }
    QComboBox* sourceBox() const { return source_; }
    QComboBox* statusBox() const { return status_; }
    QComboBox* ownerBox() const { return owner_; }
    QPushButton* followUpButton() const { return followUpButton_; }
    QPushButton* saveButton() const { return save_; }
    const QDateTime& followUpDate() const { return followUp_; }

    // The lead "Save" would write now (a new one without its id yet).
    LeadRecord leadToSave() const;

private:
    QCoro::Task<> pickFollowUp();
    QCoro::Task<> save();
    void showFollowUp();

    VelmoraStore& store_;
    std::optional<LeadRecord> lead_;
    QString ownerEmail_;
    QDateTime followUp_;
    QLineEdit* name_;
    QLineEdit* email_;
    QLineEdit* phone_;
    QLineEdit* interest_;
    QTextEdit* notes_;
    QComboBox* source_;
    QComboBox* status_;
    QComboBox* owner_;
    QPushButton* followUpButton_;
    QPushButton* save_;
    QString newId_;
};

// Opens the lead editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showLeadEditor(QWidget* from, std::optional<LeadRecord> lead);

// Opens the editor the same way without waiting for it: a row's "Manage" or a section's
// add button.
void openLeadEditor(QWidget* from, std::optional<LeadRecord> lead);

} // namespace velmora
