// Signing out from the staff workspace's menu ends the session whatever the presence
// write does.

#include "tests/shell/security/second_factor_shell.h"

#include "app/shell/road/session_router.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/staff/workspace/staff_top_bar.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Opens the workspace with the second factor already met, then makes the presence write fail, so
// sign-out has to finish without that write succeeding.
TEST(StaffMenu, SignOutLandsOnAFreshRouterEvenWhenThePresenceWriteFails)
{
    SecondFactorShell shell;
    shell.signInStaff();
    shell.store->mfaSatisfied = true;
    auto* dashboard = new StaffDashboard(kStaffEmail);
    shell.navigator().push(dashboard);
    settle();
    StaffShell* staffShell = dashboard->findChild<StaffShell*>();
    ASSERT_NE(staffShell, nullptr);
    ASSERT_FALSE(staffShell->showsGate());

    // Only writes under this member's staff document fail; sign-out must still go ahead.
    shell.db->faults().failWrites(QStringLiteral("staff/") + kStaffEmail);
    QTest::mouseClick(staffShell->topBar()->settingsButton(), Qt::LeftButton);
    QMenu* menu = staffShell->topBar()->settingsMenu();
    ASSERT_TRUE(shell.waitFor([menu] { return menu->isVisible(); }));
    QAction* signOut = menu->findChild<QAction*>(QStringLiteral("signOut"));
    ASSERT_NE(signOut, nullptr);
    EXPECT_EQ(signOut->text(), "Sign out of staff workspace");
    // A QAction is not a widget, so the click lands on the menu at the centre of the action's
    // rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(signOut).center());

    ASSERT_TRUE(shell.waitFor([&] { return qobject_cast<SessionRouter*>(shell.navigator().top()) != nullptr; }));
    // A depth of one means the router replaced the whole stack rather than being pushed on top of
    // it.
    EXPECT_EQ(shell.navigator().depth(), 1) << "the whole stack is replaced by a fresh router";
    EXPECT_FALSE(shell.store->currentRole.has_value());
    // Exactly one sign-out reached auth, so the failed write caused no retry or second call.
    EXPECT_EQ(shell.auth->signOuts, 1);
}

} // namespace
} // namespace velmora::test
