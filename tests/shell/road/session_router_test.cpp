// The session router: launch hold, start-up screen, destination keys, cross-fade,
// sign-out and the staff second-factor gate.

#include "tests/shell/road/road_fixture.h"
#include "tests/shell/shell_harness.h"

#include "app/shell/kit/cross_fade_switcher.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/road/launch_experience.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/signed_in_placeholder.h"
#include "app/shell/road/startup_page.h"
#include "app/staff/workspace/staff_dashboard.h"
#include "app/student/workspace/student_chat_page.h"
#include "app/student/workspace/student_profile_page.h"
#include "app/student/workspace/student_shell.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Null when the navigator's top is not a SessionRouter, as while sign-out is replacing the stack;
// the wait after sign-out relies on that null.
SessionRouter* routerOf(ShellHarness& shell)
{
    return qobject_cast<SessionRouter*>(shell.navigator().top());
}

// Ends the 1900 ms launch hold at once. The timer is found by its object name and stopped so it
// cannot fire a second time later. Its timeout signal is then emitted by name, and processEvents
// lets the router act on it before the caller looks. A failed ASSERT here returns from this helper
// only, not from the test.
void endHold(SessionRouter* router)
{
    auto* hold = router->findChild<QTimer*>(QStringLiteral("launchHold"));
    ASSERT_NE(hold, nullptr);
    hold->stop();
    QMetaObject::invokeMethod(hold, "timeout");
    QApplication::processEvents();
}

// Resolves a session straight in the store, with no sign-in through authentication. An empty email
// becomes nullopt, so (nullopt, "") gives the resolved guest session keyed
// destination-true-null-guest. notify and then processEvents let the router rebuild before the
// call returns.
void signInLocally(VelmoraStore& store, std::optional<UserRole> role, const QString& email)
{
    store.sessionReady = true;
    store.currentRole = role;
    store.currentUserEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    store.notify();
    QApplication::processEvents();
}

TEST(SessionRouter, LaunchHoldLastsItsFullTimeEvenWhenTheSessionIsAlreadyResolved)
{
    // Measured from before the router exists, so set-up time never counts against the hold.
    QElapsedTimer elapsed;
    elapsed.start();
    ShellHarness shell(new SessionRouter);
    signInLocally(shell.store, std::nullopt, QString());
    SessionRouter* router = routerOf(shell);
    ASSERT_NE(router, nullptr);

    EXPECT_EQ(router->currentKey(), "launch-experience");
    EXPECT_NE(qobject_cast<LaunchExperience*>(router->currentChild()), nullptr);
    EXPECT_EQ(router->findChild<QTimer*>(QStringLiteral("launchHold"))->interval(), 1900);

    ASSERT_TRUE(runUntil([&] { return router->launchDone(); }));
    // Compared with 1850 rather than 1900, which leaves 50 ms under the timer's interval.
    EXPECT_GE(elapsed.elapsed(), 1850) << "the launch animation plays its full hold";
    // The key reads destination, the session-ready flag, the role and the email, with null and
    // guest when there are none; a resolved guest lands on the role gateway.
    EXPECT_EQ(router->currentKey(), "destination-true-null-guest");
    EXPECT_NE(qobject_cast<RoleGatewayPage*>(router->currentChild()), nullptr);
    // Right after the switch the launch screen is still the outgoing child; the wait below ends
    // only when the fade has let it go.
    EXPECT_NE(router->switcher()->outgoing(), nullptr) << "the animation cross-fades out";
    ASSERT_TRUE(runUntil([&] { return !router->switcher()->outgoing(); }));
}

TEST(SessionRouter, StartupScreenShowsUntilTheSessionResolvesThenCrossFades)
{
    ShellHarness shell(new SessionRouter);
    SessionRouter* router = routerOf(shell);
    // No signInLocally here, so sessionReady is still false when the hold ends and the key carries
    // false.
    endHold(router);
    EXPECT_EQ(router->currentKey(), "destination-false-null-guest");
    auto* startup = qobject_cast<StartupPage*>(router->currentChild());
    ASSERT_NE(startup, nullptr);
    EXPECT_TRUE(startup->findChild<ProgressRing*>());
    // Text is gathered from both QLabel and Paragraph children, so the checks pass whichever kind
    // shows each sentence.
    QString texts;
    for (QLabel* label : startup->findChildren<QLabel*>())
        texts += label->text() + '\n';
    for (Paragraph* paragraph : startup->findChildren<Paragraph*>())
        texts += paragraph->text() + '\n';
    EXPECT_TRUE(texts.contains("Preparing your workspace"));
    EXPECT_TRUE(texts.contains("Loading your Velmora experience securely."));

    processEventsFor(300);
    EXPECT_EQ(router->currentChild(), startup) << "nothing changes while the session is unresolved";

    // The QPointer turns null once the startup page is destroyed, which is how the wait below
    // knows the fade has finished.
    QPointer<QWidget> leaving = startup;
    signInLocally(shell.store, UserRole::student, "amara@example.com");
    EXPECT_EQ(router->currentKey(), "destination-true-UserRole.student-amara@example.com");
    EXPECT_EQ(router->switcher()->outgoing(), leaving.data()) << "both are shown during the fade";
    ASSERT_TRUE(runUntil([&] { return leaving.isNull(); }));
    EXPECT_EQ(CrossFadeSwitcher::kFadeMillis, 420);
}

TEST(SessionRouter, SameKeyKeepsTheWorkspaceAndAnyChangeReplacesIt)
{
    ShellHarness shell(new SessionRouter);
    signInLocally(shell.store, UserRole::student, "amara@example.com");
    SessionRouter* router = routerOf(shell);
    endHold(router);
    QPointer<StudentShell> student = qobject_cast<StudentShell*>(router->currentChild());
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->email(), "amara@example.com");

    // This changes the store without touching the session flag, role or email, so the key is
    // unchanged.
    shell.store.pushStatusMessage = QStringLiteral("unrelated change");
    shell.store.notify();
    settle();
    EXPECT_EQ(router->currentChild(), student.data()) << "same session flag, role and e-mail";

    // A new email alone changes the key, and the router builds a new StudentShell instead of
    // reusing the old one.
    signInLocally(shell.store, UserRole::student, "other@example.com");
    auto* other = qobject_cast<StudentShell*>(router->currentChild());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, student.data());
    EXPECT_EQ(other->email(), "other@example.com");

    signInLocally(shell.store, UserRole::staff, "lena@velmora.test");
    auto* staff = qobject_cast<StaffDashboard*>(router->currentChild());
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->email(), "lena@velmora.test");
    EXPECT_EQ(router->currentKey(), "destination-true-UserRole.staff-lena@velmora.test");
}

TEST(SessionRouter, WorkspaceDrawsWithoutInsertingAStudent)
{
    ShellHarness shell(new SessionRouter);
    signInLocally(shell.store, UserRole::student, "unknown@example.com");
    // Counted before the hold ends, so the comparison spans drawing the student workspace for an
    // email with no student record.
    const auto before = shell.store.students.size();
    endHold(routerOf(shell));
    settle();
    EXPECT_EQ(shell.store.students.size(), before);
    EXPECT_EQ(shell.store.findStudent("unknown@example.com"), nullptr);
}

TEST(SessionRouter, SignOutReplacesTheStackAndPlaysTheLaunchAgain)
{
    ShellHarness shell(new SessionRouter);
    signInLocally(shell.store, UserRole::student, "amara@example.com");
    QPointer<SessionRouter> first = routerOf(shell);
    endHold(first);
    auto* student = qobject_cast<StudentShell*>(first->currentChild());
    ASSERT_NE(student, nullptr);
    // Opening the profile pushes a page above the router, so sign-out must clear that page too;
    // the depth of 1 afterwards checks it did.
    QTest::mouseClick(student->profileButton(), Qt::LeftButton);
    auto* profile = qobject_cast<StudentProfilePage*>(shell.navigator().top());
    ASSERT_NE(profile, nullptr);
    QTest::mouseClick(profile->signOutButton(), Qt::LeftButton);

    // first is a QPointer, so the comparison still holds if the old router has been destroyed;
    // routerOf is null while the stack is being replaced.
    ASSERT_TRUE(runUntil([&] { return routerOf(shell) && routerOf(shell) != first.data(); }));
    SessionRouter* fresh = routerOf(shell);
    EXPECT_EQ(shell.navigator().depth(), 1);
    EXPECT_EQ(fresh->currentKey(), "launch-experience");
    EXPECT_FALSE(shell.store.currentRole.has_value());
    endHold(fresh);
    EXPECT_NE(qobject_cast<RoleGatewayPage*>(fresh->currentChild()), nullptr);
}

TEST(SessionRouter, RouterClosedDuringTheHoldIgnoresIt)
{
    ShellHarness shell(new SessionRouter);
    QPointer<SessionRouter> first = routerOf(shell);
    // The router leaves the navigator while its hold still runs; the timeout emitted afterwards
    // must neither finish its launch nor move it off the launch key.
    shell.navigator().replaceAll(new ScreenPage(QStringLiteral("Elsewhere")));
    endHold(first);
    EXPECT_FALSE(first->launchDone());
    EXPECT_EQ(first->currentKey(), "launch-experience");
}

TEST(StaffDashboard, SecondFactorGateHoldsTheWorkspaceUntilTheFactorIsProven)
{
    QString gateEmail;
    bool gateAdmin = false;
    // The factory records, through references to these locals, the email and flag the dashboard
    // passes it. It returns a QLabel named testGate so the test can recognise its gate.
    StaffDashboard::setSecondFactorGate([&](const QString& email, bool isMainAdmin) {
        gateEmail = email;
        gateAdmin = isMainAdmin;
        auto* gate = new QLabel(QStringLiteral("gate"));
        gate->setObjectName(QStringLiteral("testGate"));
        return gate;
    });
    ShellHarness shell(new SessionRouter);
    // The deployment's main administrator is set to the address signed in below, which is why the
    // factory should receive true for isMainAdmin.
    Settings settings = shellSettings();
    settings.mainAdminEmail = QStringLiteral("admin@velmora.test");
    ScopedDeploymentSettings admin(settings);
    shell.store.runtimeServiceConfig.staffMfaRequired = true;
    signInLocally(shell.store, UserRole::staff, "admin@velmora.test");
    SessionRouter* router = routerOf(shell);
    endHold(router);
    settle();

    auto* staffShell = router->currentChild()->findChild<StaffShell*>();
    ASSERT_NE(staffShell, nullptr);
    EXPECT_TRUE(staffShell->showsGate());
    EXPECT_EQ(staffShell->gate()->objectName(), "testGate");
    EXPECT_EQ(gateEmail, "admin@velmora.test");
    EXPECT_TRUE(gateAdmin);

    // Proving the factor hides the gate on the same StaffShell, with no new shell built.
    shell.store.mfaSatisfied = true;
    shell.store.notify();
    settle();
    EXPECT_FALSE(staffShell->showsGate()) << "the workspace returns once the factor is proven";

    shell.store.mfaSatisfied = false;
    shell.store.runtimeServiceConfig.staffMfaRequired = false;
    shell.store.notify();
    settle();
    EXPECT_FALSE(staffShell->showsGate()) << "no gate when the settings do not require it";
    // Clears the factory so no later test calls a lambda whose captured locals are gone.
    StaffDashboard::setSecondFactorGate({});
}

} // namespace
} // namespace velmora::test
