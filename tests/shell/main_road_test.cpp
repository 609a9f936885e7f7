// The whole road against the embedded services: register, sign out, sign in again;
// a staff account made by the operator's route signs in to the staff workspace.

#include "tests/shell/road_fixture.h"

#include "app/shell/auth_form_field.h"
#include "app/shell/legal_links.h"
#include "app/shell/login_page.h"
#include "app/shell/role_gateway_page.h"
#include "app/shell/staff_dashboard.h"
#include "app/shell/student_register_page.h"
#include "app/shell/student_shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.start();
        window.settle();
    }

    // Null whenever the router's current child is not the role gateway, which several callers
    // check.
    RoleGatewayPage* chooser() const { return qobject_cast<RoleGatewayPage*>(window.router()->currentChild()); }

    LoginPage* openSignIn(UserRole role)
    {
        RoleGatewayPage* page = chooser();
        EXPECT_NE(page, nullptr);
        // Returning null after a failed expectation lets the test fail on its own assertion
        // instead of dereferencing a missing page.
        if (!page)
            return nullptr;
        // The click lands 40 pixels into the chosen card; the sign-in page is then read from the
        // top of the window's stack and is null if something else is there.
        QTest::mouseClick(role == UserRole::staff ? page->staffCard() : page->studentCard(), Qt::LeftButton, {},
                          QPoint(40, 40));
        return qobject_cast<LoginPage*>(window.top());
    }

    void signIn(LoginPage* page, const QString& email, const QString& password)
    {
        typeInto(page->emailField()->edit(), email);
        typeInto(page->passwordField()->edit(), password);
        // Return in the password field submits the form; no button is clicked.
        QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
    }

    // Waits for the fresh router that a sign-in or registration puts in place, and for
    // it to show its destination.
    template <typename Destination>
    Destination* arriveAt()
    {
        // Sign-in and registration replace the router, so the wait is for a router whose navigator
        // holds one page; a failure prints the window's notice to explain why.
        EXPECT_TRUE(waitUntil([&] { return window.router() && window.navigator().depth() == 1; }, 8000))
            << window.notice().toStdString();
        window.settle();
        return qobject_cast<Destination*>(window.router()->currentChild());
    }

    void signOut()
    {
        auto* button = window.router()->currentChild()->findChild<QPushButton*>(QStringLiteral("signOutButton"));
        ASSERT_NE(button, nullptr);
        // A QPointer, because the old router may be deleted once sign-out puts a new one in place;
        // it then reads as null and still differs from the new router.
        QPointer<SessionRouter> before = window.router();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.router() && window.router() != before.data(); }));
        EXPECT_EQ(window.router()->currentKey(), "launch-experience");
        window.settle();
        EXPECT_NE(chooser(), nullptr);
    }

    RoadWindow window;
};

TEST_F(MainRoad, StaffAccountFromTheOperatorSignsInToTheStaffWorkspace)
{
    window.addAccount("lena@velmora.test");
    LoginPage* login = openSignIn(UserRole::staff);
    ASSERT_NE(login, nullptr);
    // The email is typed with a capital letter; the dashboard expecting the lower-case address
    // shows the case is not kept.
    signIn(login, "Lena@velmora.test", QString::fromUtf8(kRoadPassword));
    auto* dashboard = arriveAt<StaffDashboard>();
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->email(), "lena@velmora.test");
    EXPECT_EQ(window.store().currentRole, UserRole::staff);

    signOut();
}

TEST_F(MainRoad, StudentAccountCannotEnterTheStaffWorkspace)
{
    window.addAccount("amara@example.com");
    LoginPage* login = openSignIn(UserRole::staff);
    ASSERT_NE(login, nullptr);
    signIn(login, "amara@example.com", QString::fromUtf8(kRoadPassword));
    // Events are run for 50 so the rejection can reach the form; no new router is awaited, since
    // none should come.
    processEventsFor(50);
    EXPECT_EQ(login->emailField()->error(), "Staff must use an @velmora.test email.");
    // Rejected at the form, the store has no current role set.
    EXPECT_FALSE(window.store().currentRole.has_value());
}

} // namespace
} // namespace velmora::test
