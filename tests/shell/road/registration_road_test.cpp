// Registration on the whole road against the embedded services: a new student lands in
// the workspace, signs out and signs in again.

#include "tests/shell/road/road_journey.h"

#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/student/workspace/student_shell.h"
#include "app/staff/workspace/staff_dashboard.h"

#include "platform/database/embedded_document_database.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using RegistrationRoad = RoadJourney;

// Goes through the whole route: chooser, sign-in page, registration form, workspace, sign-out and
// sign-in again.
TEST_F(RegistrationRoad, RegisterSignOutAndSignInAgain)
{
    LoginPage* login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(registration, nullptr);
    typeInto(registration->nameField()->edit(), "Nadia Fernando");
    typeInto(registration->emailField()->edit(), "nadia@example.com");
    typeInto(registration->phoneField()->edit(), "+94 77 123 4567");
    typeInto(registration->passwordField()->edit(), "first steps 1");
    // The terms box has to be checked before the create button will register the student.
    QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);

    auto* shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->email(), "nadia@example.com");

    signOut();
    // Signing out clears the current role.
    EXPECT_FALSE(window.store().currentRole.has_value());

    login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    signIn(login, "nadia@example.com", "first steps 1");
    shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(window.store().currentUserEmail, "nadia@example.com");
    // An empty notice means the second sign-in raised no message.
    EXPECT_EQ(window.notice(), "");
}

TEST(RegistrationRoadPage, RegistersWithTrimmedValuesAndLeavesNoWayBack)
{
    RoadWindow window;
    window.start();
    RoleGatewayPage* chooser = window.awaitChooser();
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->studentCard()->enterButton(), Qt::LeftButton);
    auto* login = qobject_cast<LoginPage*>(window.top());
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    auto* page = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(page, nullptr);

    // Leading and trailing spaces and mixed case test the trimming; phone and intake are left
    // empty.
    typeInto(page->nameField()->edit(), "  Amara Perera ");
    typeInto(page->emailField()->edit(), " Amara@Example.COM ");
    typeInto(page->phoneField()->edit(), "");
    typeInto(page->passwordField()->edit(), " pass word ");
    typeInto(page->countryField()->edit(), " Sri Lanka  ");
    typeInto(page->intakeField()->edit(), "");
    QTest::mouseClick(page->termsCard()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    // Right after the click the button shows its busy text and is disabled, while registration is
    // still running.
    EXPECT_EQ(page->createButton()->text(), "Creating account...");
    EXPECT_FALSE(page->createButton()->isEnabled());

    // A navigator depth of 1 means the workspace router is the only page left on the stack.
    ASSERT_TRUE(runUntil([&] { return window.router() && window.navigator().depth() == 1; }))
        << window.notice().toStdString();
    EXPECT_FALSE(window.navigator().canPop()) << "no way back to registration, sign-in or the chooser";
    EXPECT_EQ(window.store().currentRole, UserRole::student);
    EXPECT_EQ(window.store().currentUserEmail, "amara@example.com");
    const StudentRecord* student = window.store().findStudent("amara@example.com");
    ASSERT_NE(student, nullptr);
    // "  Amara Perera " is stored trimmed.
    EXPECT_EQ(student->name, "Amara Perera");
    EXPECT_EQ(student->countryOfOrigin, "Sri Lanka");
    // The marketing choice was never clicked, so it stays false.
    EXPECT_FALSE(student->marketingOptIn);
    EXPECT_TRUE(student->acceptedPolicies);

    // The password went to the service exactly as typed, spaces included.
    await(window.auth->signOut());
    EXPECT_NO_THROW(await(window.auth->signIn("amara@example.com", " pass word ")));
}

TEST_F(RegistrationRoad, ADocumentsDatabaseFailureAfterTheAccountIsMadeIsFinishedByPressingAgain)
{
    LoginPage* login = openSignIn(UserRole::student);
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(registration, nullptr);
    typeInto(registration->nameField()->edit(), "Nadia Fernando");
    typeInto(registration->emailField()->edit(), "nadia@example.com");
    typeInto(registration->phoneField()->edit(), "+94 77 123 4567");
    typeInto(registration->passwordField()->edit(), "first steps 1");
    typeInto(registration->countryField()->edit(), "Sri Lanka");
    typeInto(registration->intakeField()->edit(), "January 2027");
    QTest::mouseClick(registration->termsCard()->checkBox(), Qt::LeftButton);

    // This fixture runs on the embedded database, so the cast reaches faults(), which the
    // DocumentDatabase interface does not offer.
    auto& documents = static_cast<EmbeddedDocumentDatabase&>(*window.services.find<DocumentDatabase>());
    // Arms write failures on the documents database only, so the account service still creates the
    // account while the student's records cannot be written.
    documents.faults().failWrites(QString(), 50);
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    // The page stays in place, so the wait is on busy() turning false and not on a page change.
    ASSERT_TRUE(runUntil([&] { return !registration->busy(); }));
    const QString notice = window.notice();
    EXPECT_TRUE(notice.startsWith("Your account was created, but Velmora could not finish setting it up"))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(window.dataDir.path())) << "no file path reaches the student";
    // The form keeps its values and its checked terms box, so a second press can finish with the
    // same input.
    EXPECT_EQ(window.top(), registration) << "the form stays with what was typed";
    EXPECT_EQ(registration->nameField()->text(), "Nadia Fernando");
    EXPECT_TRUE(registration->termsAccepted());

    // With the faults cleared, the same press completes the setup, even though the account from
    // the first press already exists.
    documents.faults().clear();
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    auto* shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr) << window.notice().toStdString();
    const StudentRecord* nadia = window.store().findStudent("nadia@example.com");
    ASSERT_NE(nadia, nullptr);
    EXPECT_EQ(nadia->name, "Nadia Fernando");
    EXPECT_EQ(nadia->intake, "January 2027");
    EXPECT_TRUE(nadia->acceptedPolicies);
}

// Reaches the workspace with the keyboard alone, starting from the chooser.
TEST_F(RegistrationRoad, ByKeysAloneFromTheChooserIntoTheWorkspace)
{
    RoleGatewayPage* page = chooser();
    ASSERT_NE(page, nullptr);
    // Tab from the top of the chooser to the student's enter button, then Space.
    page->setFocus();
    // Tabbing is capped at 20 presses, so a broken focus order fails the ASSERT instead of looping
    // forever.
    for (int i = 0; i < 20 && QApplication::focusWidget() != page->studentCard()->enterButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->studentCard()->enterButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* login = qobject_cast<LoginPage*>(window.top());
    ASSERT_NE(login, nullptr);

    login->emailField()->edit()->setFocus();
    for (int i = 0; i < 20 && QApplication::focusWidget() != login->createAccountButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), login->createAccountButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* registration = qobject_cast<StudentRegisterPage*>(window.top());
    ASSERT_NE(registration, nullptr);

    // The fields in their order, Tab between them.
    registration->nameField()->edit()->setFocus();
    const QList<std::pair<AuthFormField*, const char*>> typed { { registration->nameField(), "Kasun Silva" },
        { registration->emailField(), "kasun@example.com" }, { registration->phoneField(), "+94 71 000 0000" },
        { registration->passwordField(), "by keys only" } };
    for (const auto& [field, text] : typed) {
        // At most six Tabs between fields; each field must be reachable in that many presses from
        // the one before.
        for (int i = 0; i < 6 && QApplication::focusWidget() != field->edit(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), field->edit());
        QTest::keyClicks(field->edit(), QString::fromUtf8(text));
    }
    QCheckBox* terms = registration->termsCard()->checkBox();
    // A larger cap, because the checkbox may lie past fields that are not filled in.
    for (int i = 0; i < 30 && QApplication::focusWidget() != terms; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), terms);
    QTest::keyClick(terms, Qt::Key_Space);
    EXPECT_TRUE(registration->termsAccepted());

    // Return in a field submits the form.
    for (int i = 0; i < 10 && QApplication::focusWidget() != registration->intakeField()->edit(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), registration->intakeField()->edit());
    // Return in the intake field submits the form with the intake left empty.
    QTest::keyClick(registration->intakeField()->edit(), Qt::Key_Return);
    auto* shell = arriveAt<StudentShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->email(), "kasun@example.com");
}

} // namespace
} // namespace velmora::test
