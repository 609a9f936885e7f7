#pragma once

#include "app/records/staff_advisor.h"
#include "app/shell/machinery/overlay_dialog.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class VelmoraStore;

// The main administrator's editor of one staff advisor: "Add Advisor" or "Manage
// Advisor". The e-mail (trimmed, lower-cased) must be in the staff domain; when
// managing it cannot be changed, and when adding it must not be in the directory yet
// (both refusals are notices, the dialog stays open). The save stays disabled while it
// runs; once it lands the dialog closes with "Advisor added to the team." or "Advisor
// record updated.".
class AdvisorAdminDialog : public DialogCard {
    Q_OBJECT

public:
    enum Answer { Cancel = 0, Saved = 1 };

    AdvisorAdminDialog(VelmoraStore& store, std::optional<StaffAdvisor> advisor, const QWidget* sizing);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QComboBox* specialtyBox() const { return specialty_; }
    QCheckBox* availableSwitch() const { return available_; }
    QLabel* presenceLine() const { return presence_; }
    QPushButton* saveButton() const { return save_; }

private:
    QCoro::Task<> save();

    VelmoraStore& store_;
    std::optional<StaffAdvisor> advisor_;
    QLineEdit* name_;
    QLineEdit* email_;
    QComboBox* specialty_;
    QCheckBox* available_;
    QLabel* presence_ = nullptr;
    QPushButton* save_;
};

// Opens the advisor editor over the window of `from`; true when a save landed.
QCoro::Task<bool> showAdvisorAdminDialog(QWidget* from, std::optional<StaffAdvisor> advisor);

} // namespace velmora
