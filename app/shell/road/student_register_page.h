#pragma once

#include "app/shell/machinery/focus_keeper.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora {

class AuthFormField;
class TermsAcceptanceCard;

// Creates a student account: account details, study profile, acceptance of the legal
// terms and the optional marketing choice go to the store's registration, and a
// registered student lands in a fresh session router in place of the whole navigation
// stack. The create button works only while the terms are accepted and no registration
// runs; Return in a field submits as well. A failed check moves to the first field
// with a message. A registration whose later steps failed keeps the form as typed, and
// pressing again finishes it. An address in the staff e-mail domain is refused under the field before the
// store is asked.
class StudentRegisterPage : public QWidget {
    Q_OBJECT

public:
    explicit StudentRegisterPage(QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    bool termsAccepted() const { return termsAccepted_; }

    AuthFormField* nameField() const { return name_; }
    AuthFormField* emailField() const { return email_; }
    AuthFormField* phoneField() const { return phone_; }
    AuthFormField* passwordField() const { return password_; }
    AuthFormField* countryField() const { return country_; }
    AuthFormField* intakeField() const { return intake_; }
    TermsAcceptanceCard* termsCard() const { return terms_; }
    QCheckBox* marketingCheckBox() const { return marketing_; }
    QPushButton* createButton() const { return create_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* signInButton() const { return signIn_; }

    // The create button's action; the field checks run first.
    QCoro::Task<> registerStudent();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRegistration();
    bool validate();
    void setTermsAccepted(bool accepted);
    void setBusy(bool busy);
    void updateAction();

    bool busy_ = false;
    FocusKeeper focus_;
    bool termsAccepted_ = false;
    bool shown_ = false;
    AuthFormField* name_;
    AuthFormField* email_;
    AuthFormField* phone_;
    AuthFormField* password_;
    AuthFormField* country_;
    AuthFormField* intake_;
    TermsAcceptanceCard* terms_;
    QCheckBox* marketing_;
    QPushButton* create_;
    QLabel* hint_;
    QPushButton* signIn_;
};

} // namespace velmora
