#pragma once

#include "app/records/user_role.h"
#include "app/shell/machinery/focus_keeper.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;

namespace velmora {

class AuthFormField;
class AuthShell;
class MultiFactorResolver;
class VelmoraStore;

// The sign-in page of one workspace. It checks the address and the password, signs in
// through the store, asks a staff account that has an authenticator for its code, sends
// students their password-reset e-mail and leads them to registration. A completed
// sign-in replaces the whole navigation stack with a fresh session router, which then
// shows the signed-in workspace.
//
// While a sign-in runs, the submit button, "Forgot password?", "Create an account" and
// the way back are disabled, so nothing can start a second sign-in or leave the page
// under it. A page closed meanwhile shows nothing and navigates nowhere.
class LoginPage : public QWidget {
    Q_OBJECT

public:
    explicit LoginPage(UserRole role, QWidget* parent = nullptr);

    UserRole role() const { return role_; }
    bool busy() const { return busy_; }

    AuthFormField* emailField() const { return email_; }
    AuthFormField* passwordField() const { return password_; }
    QPushButton* submitButton() const { return submit_; }
    // Student page only; null on the staff page.
    QPushButton* forgotPasswordButton() const { return forgot_; }
    QPushButton* createAccountButton() const { return createAccount_; }

    // The submit button's action; the field checks run first.
    QCoro::Task<> submit();
    // "Forgot password?".
    QCoro::Task<> resetPassword();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool validate();
    void setBusy(bool busy);
    void startSubmit();
    // Completes the pending staff sign-in with the authenticator code; true when the
    // staff session was started, false when there is no usable factor or no code.
    QCoro::Task<bool> resolveStaffTotpChallenge(VelmoraStore& store, QString email,
                                                std::shared_ptr<MultiFactorResolver> resolver);

    UserRole role_;
    bool shown_ = false;
    bool busy_ = false;
    FocusKeeper focus_;
    AuthFormField* email_;
    AuthFormField* password_;
    QPushButton* submit_;
    QPushButton* forgot_ = nullptr;
    QPushButton* createAccount_ = nullptr;
    AuthShell* frame_ = nullptr;
};

} // namespace velmora
