#pragma once

#include "app/shell/machinery/screen_page.h"
#include "app/shell/machinery/velmora_scope.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

class HeroSummary;

// The specialties a staff member can pick, in menu order.
const QStringList& staffSpecialtyChoices();

// "Staff Settings": the signed-in member's own directory entry (name, specialty,
// availability for automatic assignment) and the workspace's sign-out.
class StaffProfilePage : public ScreenPage, public StoreView {
    Q_OBJECT

public:
    explicit StaffProfilePage(QString staffEmail, QWidget* parent = nullptr);

    // Fills the fields from the directory, leaving alone those edited since the last
    // fill or save, so that a notification never replaces what is being typed.
    void refresh() override;

    HeroSummary* hero() const { return hero_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QComboBox* specialtyBox() const { return specialtyBox_; }
    QCheckBox* availableSwitch() const { return available_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* signOutButton() const { return signOut_; }
    // The specialty that a save stores: the directory's, or the one picked.
    const QString& specialty() const { return specialty_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> save();
    QCoro::Task<> signOut();
    void showSpecialty();
    void showHero();

    QString staffEmail_;
    QString specialty_;
    bool nameEdited_ = false;
    bool specialtyEdited_ = false;
    bool availabilityEdited_ = false;
    bool filling_ = false;
    HeroSummary* hero_;
    QLineEdit* name_;
    QLineEdit* email_;
    QComboBox* specialtyBox_;
    QCheckBox* available_;
    QPushButton* save_;
    QPushButton* signOut_;
};

} // namespace velmora
