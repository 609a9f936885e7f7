// A staff member behind the second-factor requirement, against the embedded services:
// enrols an authenticator from the gate with a code computed from the key the dialog
// shows, signs out, signs in again with a fresh code and reaches the workspace.

#include "tests/shell/road/road_fixture.h"

#include "app/shell/kit/action_item.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/authenticator_enrolment_dialog.h"
#include "app/shell/security/staff_mfa_gate.h"
#include "app/staff/workspace/staff_dashboard.h"

#include "platform/database/document_database.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The one account the road window is given in SetUp, and the email the staff sign-in types.
const QString kNoor = QStringLiteral("noor@velmora.test");

// Returns the first button under root whose text equals label exactly and that is visible, or null
// when none does; hidden buttons with the same label are passed over.
QPushButton* buttonLabelled(QWidget* root, const QString& label)
{
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == label && button->isVisible())
            return button;
    return nullptr;
}

// Each test starts from a launched road window with one account and with staff MFA required,
// written to the database and loaded into the store before any sign-in.
class StaffSecondFactorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.addAccount(kNoor);
        window.start();
        window.settleLaunch();
        // The runtime settings as the main administrator left them.
        await(window.services.get<DocumentDatabase>()
                  .collection(QStringLiteral("publicConfig"))
                  .doc(QStringLiteral("runtimeServices"))
                  .merge({ { QStringLiteral("staffMfaRequired"), true } }));
        await(window.store().loadRuntimeServiceConfigFromCloud());
        ASSERT_TRUE(window.store().runtimeServiceConfig.staffMfaRequired);
    }

    // Walks from the role chooser through the staff card to the login page and submits the email
    // and road password; it does not wait for the outcome, so callers wait on the store or the
    // router.
    void signInAsStaff()
    {
        RoleGatewayPage* chooser = window.awaitChooser();
        ASSERT_NE(chooser, nullptr);
        QTest::mouseClick(chooser->staffCard()->enterButton(), Qt::LeftButton);
        auto* page = qobject_cast<LoginPage*>(window.top());
        ASSERT_NE(page, nullptr);
        typeInto(page->emailField()->edit(), kNoor);
        typeInto(page->passwordField()->edit(), QString::fromUtf8(kRoadPassword));
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    }

    // Null when the router's current child is not a StaffDashboard or holds no StaffShell.
    StaffShell* staffShell()
    {
        window.settleLaunch();
        auto* dashboard = qobject_cast<StaffDashboard*>(window.router()->currentChild());
        return dashboard ? dashboard->findChild<StaffShell*>() : nullptr;
    }

    RoadWindow window;
};

TEST_F(StaffSecondFactorRoad, EnrolAtTheGateSignOutAndComeBackWithTheCodeToTheWorkspace)
{
    signInAsStaff();
    ASSERT_TRUE(runUntil([&] { return window.router() && window.store().currentRole == UserRole::staff; }));
    StaffShell* shell = staffShell();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(runUntil([&] { return shell->showsGate(); }));
    auto* gate = qobject_cast<StaffMfaRequiredScaffold*>(shell->gate());
    ASSERT_NE(gate, nullptr) << "the second-factor page holds the workspace back";
    StaffMfaManagementCard* card = gate->managementCard();
    ASSERT_TRUE(runUntil([&] { return !card->isLoading(); }));
    // A new account has no factor yet, so the card's list starts empty.
    EXPECT_TRUE(card->factors().empty());

    QTest::mouseClick(card->enrolButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    auto* dialog = qobject_cast<StaffTotpEnrollmentDialog*>(window.frame().topDialog());
    ASSERT_NE(dialog, nullptr);
    // The dialog shows the key after this prefix; the test strips it and computes the current code
    // from the key with the window's authenticatorCode, as an authenticator app would.
    const QString prefix = QStringLiteral("Secret key: ");
    const QString shown = dialog->findChild<QTextEdit*>(QStringLiteral("secretKeyText"))->toPlainText();
    ASSERT_TRUE(shown.startsWith(prefix));
    const QString key = shown.mid(prefix.size());
    QTest::keyClicks(dialog->codeField(), window.authenticatorCode(key));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("verifyButton")), Qt::LeftButton);
    // The card stops being busy when the enrolment call has ended.
    ASSERT_TRUE(runUntil([&] { return !card->isBusy(); }));
    EXPECT_EQ(window.notice(),
        "Authenticator MFA is enrolled. Sign out and sign back in to satisfy staff MFA "
        "enforcement on the next session.");
    ASSERT_EQ(card->factors().size(), 1u);
    EXPECT_EQ(card->factors().front().displayName, "Velmora Authenticator");
    // Enrolling does not prove the factor for the sign-in in progress, so the gate stays and the
    // card's status says so.
    EXPECT_TRUE(shell->showsGate()) << "this sign-in still has not proved the factor";
    EXPECT_EQ(card->statusItem()->title(), "Staff MFA is enrolled but this session is not verified");
    // The staff document counts one enrolment, and every text field of it is checked not to hold
    // the key.
    const ValueMap staffDoc
        = await(window.services.get<DocumentDatabase>().collection(QStringLiteral("staff")).doc(kNoor).get()).data;
    EXPECT_EQ(staffDoc.value(QStringLiteral("mfaEnrollmentCount")), Value(qint64(1)));
    for (const auto& [field, value] : staffDoc)
        EXPECT_FALSE(value.isText() && value.toText().contains(key))
            << "the key is stored nowhere: " << field.toStdString();

    // The enrolment spent this step's code.
    window.clock.advanceMillis(30'000);
    // After the clock moves on, the code typed at the second sign-in comes from a later step than
    // the one enrolment used.
    QTest::mouseClick(gate->signOutButton(), Qt::LeftButton);
    // Sign-out is over when the store has no role and a router is shown; settleLaunch lets the
    // chooser come back.
    ASSERT_TRUE(runUntil([&] { return !window.store().currentRole.has_value() && window.router(); }));
    window.settleLaunch();

    signInAsStaff();
    // The second sign-in puts a challenge dialog on top; its first line edit takes the fresh code
    // and its visible Verify button submits it.
    ASSERT_TRUE(runUntil([&] { return window.frame().topDialog() != nullptr; }));
    DialogCard* challenge = window.frame().topDialog();
    QTest::keyClicks(challenge->findChild<QLineEdit*>(), window.authenticatorCode(key));
    QPushButton* verify = buttonLabelled(challenge, QStringLiteral("Verify"));
    ASSERT_NE(verify, nullptr);
    QTest::mouseClick(verify, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.store().currentRole == UserRole::staff && window.store().mfaSatisfied; }));
    // The shell is looked up again instead of reusing the pointer found before sign-out.
    shell = staffShell();
    ASSERT_NE(shell, nullptr);
    settle();
    EXPECT_FALSE(shell->showsGate()) << "past the gate into the workspace";
    EXPECT_TRUE(shell->workspace()->isVisible());
}

} // namespace
} // namespace velmora::test
