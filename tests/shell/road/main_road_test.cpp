// The whole road against the embedded services: register, sign out, sign in again;
// a staff account made by the operator's route signs in to the staff workspace.

#include "tests/shell/road/road_journey.h"

#include "app/shell/legal/legal_links.h"
#include "app/shell/road/auth_form_field.h"
#include "app/shell/road/login_page.h"
#include "app/shell/road/role_gateway_page.h"
#include "app/shell/road/student_register_page.h"
#include "app/student/workspace/student_shell.h"
#include "app/staff/workspace/staff_dashboard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using MainRoad = RoadJourney;

TEST_F(MainRoad, StaffAccountFromTheOperatorSignsInToTheStaffWorkspace)
{
    window.addAccount("lena@velmora.test");
    LoginPage* login = openSignIn(UserRole::staff);
    ASSERT_NE(login, nullptr);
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
    settle();
    EXPECT_EQ(login->emailField()->error(), "Staff must use an @velmora.test email.");
    EXPECT_FALSE(window.store().currentRole.has_value());
}

} // namespace
} // namespace velmora::test
