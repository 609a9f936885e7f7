// The sign-in page: form checks, busy state, the staff authenticator path, password
// reset and a page closed while it signs in.

#include "tests/shell/road/road_fixture.h"
#include "tests/shell/shell_harness.h"

#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/student/workspace/student_shell.h"
#include "app/staff/workspace/staff_dashboard.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One table row gives the page's role, the typed e-mail and password, and the message expected
// under each field. An empty string means no message under that field.
struct ValidationCase {
    const char* name;
    UserRole role;
    const char* email;
    const char* password;
    const char* emailError;
    const char* passwordError;
};

// These rows pin the rules: the e-mail is trimmed and its domain compared without regard to case,
// and the staff domain must match whole, not as a suffix. A staff address on the student page is
// sent back to the staff page. The password's 6-character minimum counts spaces, so "  ab  "
// passes.
const ValidationCase kValidation[] = {
    { "empty_email", UserRole::student, "", "secret1", "Enter your email address.", "" },
    { "spaces_only_email", UserRole::student, "   ", "secret1", "Enter your email address.", "" },
    { "no_at_sign", UserRole::student, "amara.example.com", "secret1", "Enter a valid email address.", "" },
    { "student_any_domain", UserRole::student, "amara@elsewhere.org", "secret1", "", "" },
    { "staff_other_domain", UserRole::staff, "lena@elsewhere.org", "secret1", "Staff must use an @velmora.test email.",
        "" },
    { "staff_domain_in_capitals_with_spaces", UserRole::staff, "  Lena@VELMORA.test ", "secret1", "", "" },
    { "staff_lookalike_domain", UserRole::staff, "lena@notvelmora.test", "secret1",
        "Staff must use an @velmora.test email.", "" },
    // Staff sign in on their own page, where the second factor is asked for.
    { "staff_address_on_student_page", UserRole::student, " Lena@Velmora.test", "secret1",
        "This is a Velmora staff address. Go back and choose Enter Staff Workspace to sign in with it.", "" },
    { "five_characters", UserRole::student, "amara@example.com", "abcde", "",
        "Password should be at least 6 characters." },
    { "six_with_spaces", UserRole::student, "amara@example.com", "  ab  ", "", "" },
    { "both_wrong", UserRole::staff, "", "", "Enter your email address.", "Password should be at least 6 characters." },
};

class SignInValidation : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(SignInValidation, MessagesUnderTheFieldsAndTheStoreOnlyForAValidForm)
{
    const ValidationCase& c = GetParam();
    // The harness hosts the page on its own, with no embedded services behind it.
    ShellHarness shell(new LoginPage(c.role));
    auto* page = qobject_cast<LoginPage*>(shell.navigator().top());
    typeInto(page->emailField()->edit(), QString::fromUtf8(c.email));
    typeInto(page->passwordField()->edit(), QString::fromUtf8(c.password));
    EXPECT_TRUE(page->emailField()->error().isEmpty()) << "nothing is checked while typing";

    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    // Waits for the page to leave its busy state, then settles so that any notice has been shown.
    runUntil([&] { return !page->busy(); });
    settle();
    EXPECT_EQ(page->emailField()->error(), QString::fromUtf8(c.emailError));
    EXPECT_EQ(page->passwordField()->error(), QString::fromUtf8(c.passwordError));
    // A row counts as valid exactly when it expects no message under either field.
    const bool valid = QString::fromUtf8(c.emailError).isEmpty() && QString::fromUtf8(c.passwordError).isEmpty();
    // Without backend the store refuses every sign-in with its own message: a notice
    // shows exactly when the store was asked.
    EXPECT_EQ(!shell.notice().isEmpty(), valid) << shell.notice().toStdString();
}

// The row's name becomes the test's name, so a failure reads, for example,
// Rows/SignInValidation.MessagesUnderTheFieldsAndTheStoreOnlyForAValidForm/staff_lookalike_domain.
INSTANTIATE_TEST_SUITE_P(Rows, SignInValidation, ::testing::ValuesIn(kValidation),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignIn, PageTextsFollowTheRole)
{
    ShellHarness student(new LoginPage(UserRole::student));
    auto* studentPage = qobject_cast<LoginPage*>(student.navigator().top());
    EXPECT_EQ(studentPage->submitButton()->text(), "Enter Student Workspace");
    ASSERT_NE(studentPage->forgotPasswordButton(), nullptr);
    ASSERT_NE(studentPage->createAccountButton(), nullptr);

    // The staff page has no reset or create-account buttons at all. They are null, not just
    // hidden.
    ShellHarness staff(new LoginPage(UserRole::staff));
    auto* staffPage = qobject_cast<LoginPage*>(staff.navigator().top());
    EXPECT_EQ(staffPage->submitButton()->text(), "Enter Staff Workspace");
    EXPECT_EQ(staffPage->forgotPasswordButton(), nullptr);
    EXPECT_EQ(staffPage->createAccountButton(), nullptr);
}

TEST(SignIn, PasswordToggleShowsAndHidesTheText)
{
    ShellHarness shell(new LoginPage(UserRole::student));
    auto* page = qobject_cast<LoginPage*>(shell.navigator().top());
    AuthFormField* password = page->passwordField();
    EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(password->visibilityToggle(), Qt::LeftButton);
    EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(password->visibilityToggle(), Qt::LeftButton);
    EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Password);
}

// Registration is pushed above the sign-in page. Its sign-in button returns to the same page
// object, which still holds the typed e-mail.
TEST(SignIn, CreateAccountOpensRegistrationAboveAndComesBackWithTheTypedValues)
{
    ShellHarness shell(new LoginPage(UserRole::student));
    auto* page = qobject_cast<LoginPage*>(shell.navigator().top());
    typeInto(page->emailField()->edit(), "amara@example.com");
    QTest::mouseClick(page->createAccountButton(), Qt::LeftButton);
    auto* registration = qobject_cast<StudentRegisterPage*>(shell.navigator().top());
    ASSERT_NE(registration, nullptr);
    QTest::mouseClick(registration->signInButton(), Qt::LeftButton);
    EXPECT_EQ(shell.navigator().top(), page);
    EXPECT_EQ(page->emailField()->text(), "amara@example.com");
}

TEST(SignIn, ResetNeedsAnAddressFirst)
{
    // An empty field asks for the address; a mistyped one for a valid address.
    for (const auto& [typed, notice] : { std::pair { "", "Enter your email first, then use reset password." },
             std::pair { "no-at-sign", "Enter a valid email address, then use reset password." } }) {
        // A fresh harness for each pair keeps the first pair's notice from leaking into the
        // second.
        ShellHarness shell(new LoginPage(UserRole::student));
        auto* page = qobject_cast<LoginPage*>(shell.navigator().top());
        typeInto(page->emailField()->edit(), QString::fromUtf8(typed));
        QTest::mouseClick(page->forgotPasswordButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(shell.notice(), notice) << typed;
    }
}

TEST(SignIn, AFieldMessageGoesWhenTheFieldIsEdited)
{
    ShellHarness shell(new LoginPage(UserRole::student));
    auto* page = qobject_cast<LoginPage*>(shell.navigator().top());
    // Submitting an empty form sets messages under both fields. Typing into one field then clears
    // only that field's message.
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    EXPECT_EQ(page->emailField()->error(), "Enter your email address.");
    EXPECT_FALSE(page->passwordField()->error().isEmpty());
    QTest::keyClicks(page->emailField()->edit(), "a");
    EXPECT_EQ(page->emailField()->error(), "");
    // The other field keeps its message until it is edited itself.
    EXPECT_FALSE(page->passwordField()->error().isEmpty());
}

// ---- Against the embedded services -------------------------------------------------

class SignInRoad : public ::testing::Test {
protected:
    // SetUp waits for the role chooser. A failure here stops the test before its body runs.
    void SetUp() override
    {
        window.start();
        ASSERT_NE(window.awaitChooser(), nullptr);
    }

    // Clicks the enter button on the card for `role`. It returns null when the top page is not a
    // sign-in page afterwards.
    LoginPage* openSignIn(UserRole role)
    {
        auto* chooser = qobject_cast<RoleGatewayPage*>(window.router()->currentChild());
        QTest::mouseClick(
            role == UserRole::staff ? chooser->staffCard()->enterButton() : chooser->studentCard()->enterButton(),
            Qt::LeftButton);
        return qobject_cast<LoginPage*>(window.top());
    }

    void fill(LoginPage* page, const QString& email, const QString& password)
    {
        typeInto(page->emailField()->edit(), email);
        typeInto(page->passwordField()->edit(), password);
    }

    RoadWindow window;
};

TEST_F(SignInRoad, BusyDisablesEveryControlThatStartsAnotherSignInOrLeaves)
{
    window.addAccount("amara@example.com");
    LoginPage* page = openSignIn(UserRole::student);
    fill(page, "  Amara@Example.COM ", QString::fromUtf8(kRoadPassword));
    // Holding the gate keeps the authentication call waiting, so the busy state can be inspected
    // while it lasts.
    window.auth->gate().hold();
    QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return window.auth->gate().waitingCalls() > 0; }));

    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->submitButton()->isEnabled());
    EXPECT_EQ(page->submitButton()->text(), "Signing in...");
    EXPECT_FALSE(page->forgotPasswordButton()->isEnabled());
    EXPECT_FALSE(page->createAccountButton()->isEnabled());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("backToApp"))->isEnabled());
    // A second Return during the held call must not start another sign-in. The count of waiting
    // calls stays at 1.
    QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(window.auth->gate().waitingCalls(), 1) << "no second sign-in while one runs";

    // The QPointer turns null if the page is deleted when the stack is replaced, so the check
    // below can handle both deletion and hiding.
    QPointer<LoginPage> closed(page);
    window.auth->gate().release();
    ASSERT_TRUE(runUntil([&] { return window.navigator().depth() == 1 && window.router(); }));
    EXPECT_TRUE(closed.isNull() || closed->isHidden()) << "the stack was replaced";
    EXPECT_EQ(window.store().currentRole, UserRole::student);
    EXPECT_EQ(window.store().currentUserEmail, "amara@example.com") << "trimmed and lower-cased";
    // The router first shows its launch screen. settleLaunch waits until the shell replaces it.
    EXPECT_EQ(window.router()->currentKey(), "launch-experience");
    window.settleLaunch();
    auto* shell = qobject_cast<StudentShell*>(window.router()->currentChild());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->email(), "amara@example.com");
    EXPECT_FALSE(window.navigator().canPop()) << "Back cannot return to the sign-in page or the chooser";
}

TEST_F(SignInRoad, WrongPasswordShowsTheServiceWordingAndKeepsThePage)
{
    window.addAccount("amara@example.com");
    LoginPage* page = openSignIn(UserRole::student);
    fill(page, "amara@example.com", "not the password");
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !window.notice().isEmpty(); }));
    EXPECT_EQ(window.notice(), "The email or password is incorrect.");
    EXPECT_EQ(window.top(), page);
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->submitButton()->isEnabled());
    EXPECT_EQ(page->passwordField()->text(), "not the password");
    // Not the link below it, which Qt hands the focus to while the button is disabled.
    EXPECT_EQ(page->window()->focusWidget(), page->submitButton());
}

TEST_F(SignInRoad, PageClosedDuringSignInNeitherNavigatesNorShowsANotice)
{
    window.addAccount("amara@example.com");
    LoginPage* page = openSignIn(UserRole::student);
    QWidget* chooserRouter = window.navigator().page(0);
    fill(page, "amara@example.com", QString::fromUtf8(kRoadPassword));
    window.auth->gate().hold();
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.auth->gate().waitingCalls() > 0; }));
    // Pops the page while its call is held, then releases the call, so the result arrives for a
    // page that is gone.
    window.navigator().pop();
    window.auth->gate().release();
    // The session still starts, because the store finishes the sign-in without the page.
    ASSERT_TRUE(runUntil([&] { return window.store().currentRole.has_value(); }));
    settle();
    EXPECT_EQ(window.notice(), "");
    EXPECT_EQ(window.top(), chooserRouter) << "no navigation from a closed page";
    // The router follows the session on its own.
    ASSERT_TRUE(
        runUntil([&] { return qobject_cast<StudentShell*>(window.router()->currentChild()) != nullptr; }));
    // The sign-in itself ends with its analytics event; it finishes before the window goes.
    ASSERT_TRUE(runUntil(
        [&] {
            // Scans every recorded analytics event for the student sign-in type. The sign-in
            // counts as complete only once that event exists.
            for (const auto& event : window.store().analyticsEvents)
                if (event.type == "student_sign_in")
                    return true;
            return false;
        }));
}

TEST_F(SignInRoad, StaffSecondFactorPromptsForTheCodeThenEntersTheWorkspace)
{
    window.addAccount("lena@velmora.test");
    // Enrolling returns the authenticator key. authenticatorCode later derives the current code
    // from it.
    const QString key = window.enrolAuthenticator("lena@velmora.test");
    LoginPage* page = openSignIn(UserRole::staff);
    fill(page, "lena@velmora.test", QString::fromUtf8(kRoadPassword));
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    DialogCard* dialog = window.frame().topDialog();
    // Clicking the dimmed background must not dismiss the code prompt. The page stays busy while
    // the prompt is open.
    EXPECT_FALSE(dialog->scrimDismisses());
    EXPECT_TRUE(page->busy());

    auto* code = dialog->findChild<QLineEdit*>();
    ASSERT_NE(code, nullptr);
    // The code is typed with a space before and after it, so the prompt has to trim its input.
    QTest::keyClicks(code, " " + window.authenticatorCode(key) + " ");
    QPushButton* verify = nullptr;
    // Finds the Verify button by its text. If several match, the last one is kept.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Verify")
            verify = button;
    ASSERT_NE(verify, nullptr);
    QTest::mouseClick(verify, Qt::LeftButton);

    ASSERT_TRUE(runUntil([&] { return window.router() && window.navigator().depth() == 1; }));
    EXPECT_EQ(window.store().currentRole, UserRole::staff);
    EXPECT_TRUE(window.store().mfaSatisfied);
    window.settleLaunch();
    EXPECT_NE(qobject_cast<StaffDashboard*>(window.router()->currentChild()), nullptr);
    EXPECT_EQ(window.notice(), "");
}

TEST_F(SignInRoad, CancelledSecondFactorReturnsToTheIdlePageWithoutANotice)
{
    window.addAccount("lena@velmora.test");
    window.enrolAuthenticator("lena@velmora.test");
    LoginPage* page = openSignIn(UserRole::staff);
    fill(page, "lena@velmora.test", QString::fromUtf8(kRoadPassword));
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    // Clicks every button in the prompt whose text is Cancel.
    for (QPushButton* button : window.frame().topDialog()->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !page->busy(); }));
    EXPECT_EQ(window.notice(), "");
    EXPECT_EQ(window.top(), page);
    EXPECT_TRUE(page->submitButton()->isEnabled());
    EXPECT_FALSE(window.store().currentRole.has_value());
}

TEST_F(SignInRoad, PasswordResetSendsForATypedAddress)
{
    window.addAccount("amara@example.com");
    LoginPage* page = openSignIn(UserRole::student);
    // The address typed with spaces and capitals is trimmed and lower-cased in the notice that
    // confirms the reset was sent.
    typeInto(page->emailField()->edit(), " Amara@Example.com ");
    QTest::mouseClick(page->forgotPasswordButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !window.notice().isEmpty(); }));
    EXPECT_EQ(window.notice(), "Password reset email sent to amara@example.com.");
    EXPECT_TRUE(page->submitButton()->isEnabled()) << "a reset does not set busy";
}

} // namespace
} // namespace velmora::test
