// The second-factor gate in front of the staff workspace: when it shows, how the
// workspace comes back, its recheck controls and its way out.

#include "tests/shell/security/second_factor_shell.h"

#include "app/shell/kit/hero_summary.h"
#include "app/shell/road/session_router.h"
#include "app/shell/security/authenticator_card.h"
#include "app/shell/security/staff_mfa_gate.h"
#include "app/staff/workspace/staff_dashboard.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Pushes a new dashboard for email, lets it settle and returns the StaffShell inside it, or null
// when there is none.
StaffShell* openStaffDashboard(SecondFactorShell& shell, const QString& email)
{
    auto* dashboard = new StaffDashboard(email);
    shell.navigator().push(dashboard);
    settle();
    return dashboard->findChild<StaffShell*>();
}

// The shell's gate as the second-factor page, or null when there is no gate or it is another
// widget.
StaffMfaRequiredScaffold* gateOf(StaffShell* staffShell)
{
    return qobject_cast<StaffMfaRequiredScaffold*>(staffShell->gate());
}

// Lets the card's first reload (started when the gate is first shown) end, so that the
// test's own calls are the only ones in flight.
void settleGate(SecondFactorShell& shell, StaffMfaRequiredScaffold* gate)
{
    // A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(shell.waitFor([gate] { return !gate->managementCard()->isLoading(); }));
    settle();
}

// One row of the table: a name for the test, the session's role, whether the setting requires the
// factor, whether the session proved it, and whether the gate is expected.
struct GateCase {
    const char* name;
    UserRole role;
    bool required;
    bool proved;
    bool gated;
};

class StaffGateShows : public ::testing::TestWithParam<GateCase> { };

TEST_P(StaffGateShows, OnlyForStaffWithARequiredFactorNotYetProved)
{
    // The session is first signed in as staff, then role, requirement and proof are overridden
    // before the dashboard opens, so the shell makes its choice on the first show.
    const GateCase& c = GetParam();
    SecondFactorShell shell;
    shell.signInStaff();
    shell.store->currentRole = c.role;
    shell.store->runtimeServiceConfig.staffMfaRequired = c.required;
    shell.store->mfaSatisfied = c.proved;
    StaffShell* staffShell = openStaffDashboard(shell, kStaffEmail);
    ASSERT_NE(staffShell, nullptr);
    EXPECT_EQ(staffShell->showsGate(), c.gated);
    // When gated, the gate must be the second-factor page and no part of the workspace may be
    // visible.
    if (c.gated) {
        ASSERT_NE(gateOf(staffShell), nullptr) << "the gate is the second-factor page";
        EXPECT_FALSE(staffShell->workspace()->isVisible()) << "only the gate is shown, none of the workspace";
    }
}

// Only the first row gates; each other row changes exactly one of role, requirement or proof from
// it.
const GateCase kGateCases[] = {
    { "StaffRequiredNotProved", UserRole::staff, true, false, true },
    { "SettingOffWithoutFactor", UserRole::staff, false, false, false },
    { "FactorProved", UserRole::staff, true, true, false },
    { "StudentSession", UserRole::student, true, false, false },
};
// Each instance is named after its row's name, for example
// Sessions/StaffGateShows.FactorProved/...
INSTANTIATE_TEST_SUITE_P(Sessions, StaffGateShows, ::testing::ValuesIn(kGateCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaffGate, AccessStatisticNamesTheMainAdministrator)
{
    // Runs once with the main administrator's email from the settings and once with the staff
    // email; the third statistic reads Admin for the first and Staff for the second. Each pass
    // builds its own shell.
    for (const auto& [email, access] :
        { std::pair { kAdminEmail, QStringLiteral("Admin") }, std::pair { kStaffEmail, QStringLiteral("Staff") } }) {
        SecondFactorShell shell;
        shell.signInStaff(email);
        StaffMfaRequiredScaffold* gate = gateOf(openStaffDashboard(shell, email));
        ASSERT_NE(gate, nullptr);
        EXPECT_EQ(gate->title(), "Velmora Staff Hub");
        auto* hero = gate->findChild<HeroSummary*>();
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->title(), "Staff verification required");
        // The three statistics are the email, the requirement and the access.
        ASSERT_EQ(hero->stats().size(), 3);
        EXPECT_EQ(hero->stats()[0].value, email);
        EXPECT_EQ(hero->stats()[1].value, "MFA required");
        EXPECT_EQ(hero->stats()[2].label, "Access");
        EXPECT_EQ(hero->stats()[2].value, access) << email.toStdString();
        EXPECT_NE(gate->managementCard(), nullptr);
    }
}

TEST(StaffGate, WorkspaceReturnsOnTheNotificationAfterTheFactorIsProvedAndTheGateComesBack)
{
    SecondFactorShell shell;
    shell.signInStaff();
    StaffShell* staffShell = openStaffDashboard(shell, kStaffEmail);
    // A QPointer to the first gate lets the test check later that the gate coming back is this
    // same widget; it would turn null if the widget were deleted.
    QPointer<QWidget> gate = staffShell->gate();
    ASSERT_TRUE(staffShell->showsGate());
    settleGate(shell, gateOf(staffShell));

    // Setting the flag alone changes nothing; notify makes the shell read the store again.
    shell.store->mfaSatisfied = true;
    EXPECT_TRUE(staffShell->showsGate()) << "nothing changes before the store notifies";
    shell.store->notify();
    EXPECT_TRUE(shell.waitFor([&] { return !staffShell->showsGate(); }));
    EXPECT_TRUE(staffShell->workspace()->isVisible());

    shell.store->mfaSatisfied = false;
    shell.store->notify();
    EXPECT_TRUE(shell.waitFor([&] { return staffShell->showsGate(); }))
        << "the flag falling back to false closes the workspace again";
    EXPECT_EQ(staffShell->gate(), gate.data());

    shell.store->mfaSatisfied = false;
    // With the requirement off, a flag still false no longer holds the workspace back.
    shell.store->runtimeServiceConfig.staffMfaRequired = false;
    shell.store->notify();
    EXPECT_TRUE(shell.waitFor([&] { return !staffShell->showsGate(); }))
        << "switching the setting off opens the workspace";
}

TEST(StaffGate, RecheckButtonReportsWhatTheFreshTokenShows)
{
    SecondFactorShell shell;
    shell.signInStaff();
    StaffShell* staffShell = openStaffDashboard(shell, kStaffEmail);
    StaffMfaRequiredScaffold* gate = gateOf(staffShell);
    settleGate(shell, gate);

    // The test double has no second-factor claims yet, so this recheck reports failure; the button
    // stays disabled until the answer arrives and the gate remains.
    QTest::mouseClick(gate->recheckButton(), Qt::LeftButton);
    EXPECT_FALSE(gate->recheckButton()->isEnabled()) << "one recheck at a time";
    ASSERT_TRUE(shell.waitFor([&] { return !shell.notice().isEmpty(); }));
    EXPECT_EQ(shell.notice(), "The current sign-in session still does not show a second factor.");
    EXPECT_TRUE(gate->recheckButton()->isEnabled());
    settle();
    EXPECT_TRUE(staffShell->showsGate());

    // Dismissing the first notice lets the wait below see the new one; the claims now carry a
    // second-factor sign-in.
    shell.app->notices().dismiss();
    shell.auth->claims = SecondFactorShell::secondFactorClaims();
    QTest::mouseClick(gate->recheckButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return !shell.notice().isEmpty(); }));
    EXPECT_EQ(shell.notice(), "Staff security check passed. You can continue into the workspace.");
    settle();
    EXPECT_FALSE(staffShell->showsGate()) << "the workspace replaces the gate";
    EXPECT_EQ(shell.notice(), "Staff security check passed. You can continue into the workspace.")
        << "the notice outlives the swap";
}

TEST(StaffGate, TitleBarRecheckChangesOnlyWhatTheFlagChangesAndShowsNoNotice)
{
    SecondFactorShell shell;
    shell.signInStaff();
    StaffShell* staffShell = openStaffDashboard(shell, kStaffEmail);
    StaffMfaRequiredScaffold* gate = gateOf(staffShell);
    settleGate(shell, gate);
    // The title-bar recheck runs the same check with no notice; its button turning enabled again
    // marks the end of each check.
    EXPECT_EQ(gate->appBarRecheckButton()->toolTip(), "Recheck staff security");

    QTest::mouseClick(gate->appBarRecheckButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return gate->appBarRecheckButton()->isEnabled(); }));
    settle();
    EXPECT_TRUE(staffShell->showsGate());
    EXPECT_EQ(shell.notice(), "");

    shell.auth->claims = SecondFactorShell::secondFactorClaims();
    QTest::mouseClick(gate->appBarRecheckButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return !staffShell->showsGate(); }));
    EXPECT_EQ(shell.notice(), "");
}

TEST(StaffGate, SignOutEndsTheSessionEvenWhenThePresenceWriteFails)
{
    SecondFactorShell shell;
    shell.signInStaff();
    StaffShell* staffShell = openStaffDashboard(shell, kStaffEmail);
    StaffMfaRequiredScaffold* gate = gateOf(staffShell);
    settleGate(shell, gate);

    // Writes to staff/<email> fail in the embedded database; the sign-out must still finish.
    shell.db->faults().failWrites(QStringLiteral("staff/") + kStaffEmail);
    QTest::mouseClick(gate->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.waitFor([&] { return qobject_cast<SessionRouter*>(shell.navigator().top()) != nullptr; }));
    // A depth of 1 with a SessionRouter on top means the whole stack was replaced.
    EXPECT_EQ(shell.navigator().depth(), 1) << "the whole stack is replaced by a fresh router";
    EXPECT_FALSE(shell.store->currentRole.has_value());
    EXPECT_FALSE(shell.store->currentUserEmail.has_value());
    EXPECT_FALSE(shell.store->mfaSatisfied);
    // The test double counts its sign-outs, and exactly one is expected.
    EXPECT_EQ(shell.auth->signOuts, 1);
    // The failed presence write was captured (and stored while the session still
    // stood) before the session's lists were cleared.
    const QuerySnapshot errors = await(shell.db->collection(QStringLiteral("appErrors")).get());
    // Exactly one error document, with the presence-update title, is stored.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.docs[0]["title"], Value(QStringLiteral("Staff presence update failed")));
}

} // namespace
} // namespace velmora::test
