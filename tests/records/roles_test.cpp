/*
 * Tests the user-role and support-assignment-mode name helpers and the email checks that depend on
 * deployment settings. staffSettings builds a Settings holding only the staff email domain and the
 * main admin email. ScopedDeploymentSettings puts it in force for one scope, and within that scope
 * isStaffEmail and isMainAdminEmail are checked against addresses with blanks and mixed case. The
 * last test shows that leaving the scope brings back the settings that were there before.
 */
#include "app/records/deployment_settings.h"
#include "app/records/user_role.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Only the two fields that the address checks read are set; the rest keep their defaults.
Settings staffSettings(const QString& domain, const QString& admin)
{
    Settings s;
    s.staffEmailDomain = domain;
    s.mainAdminEmail = admin;
    return s;
}

TEST(UserRole, NamesAndTextForms)
{
    EXPECT_EQ(userRoleName(UserRole::student), QStringLiteral("student"));
    EXPECT_EQ(userRoleName(UserRole::staff), QStringLiteral("staff"));
    EXPECT_EQ(userRoleText(UserRole::student), QStringLiteral("UserRole.student"));
    EXPECT_EQ(userRoleText(UserRole::staff), QStringLiteral("UserRole.staff"));
}

TEST(SupportAssignmentMode, StoredNamesReadBackLeniently)
{
    // Reading tolerates differences in case and blanks around the name only. A space or hyphen
    // inside the name is not removed, so those forms and an empty text fall back to workloadBased.
    const struct {
        const char* stored;
        SupportAssignmentMode expected;
    } cases[] = {
        {"roundRobin", SupportAssignmentMode::roundRobin},
        {"  ROUNDROBIN ", SupportAssignmentMode::roundRobin},
        {"roundrobin", SupportAssignmentMode::roundRobin},
        {"round robin", SupportAssignmentMode::workloadBased},
        {"round-robin", SupportAssignmentMode::workloadBased},
        {"workloadBased", SupportAssignmentMode::workloadBased},
        {"", SupportAssignmentMode::workloadBased},
    };
    for (const auto& c : cases)
        EXPECT_EQ(supportAssignmentModeFromName(QString::fromUtf8(c.stored)), c.expected) << c.stored;
    // A null QString reads the same as an empty one.
    EXPECT_EQ(supportAssignmentModeFromName(QString()), SupportAssignmentMode::workloadBased);

    // Every offered mode must give itself back after being turned into its name and read again.
    for (SupportAssignmentMode mode : supportAssignmentModes())
        EXPECT_EQ(supportAssignmentModeFromName(supportAssignmentModeName(mode)), mode);
}

TEST(SupportAssignmentMode, PositionsFollowTheOfferedOrder)
{
    ASSERT_EQ(supportAssignmentModes(),
              (QList<SupportAssignmentMode>{SupportAssignmentMode::roundRobin, SupportAssignmentMode::workloadBased}));
    EXPECT_EQ(supportAssignmentModePosition(SupportAssignmentMode::roundRobin), 0);
    EXPECT_EQ(supportAssignmentModePosition(SupportAssignmentMode::workloadBased), 1);
    EXPECT_EQ(supportAssignmentModeAt(0), SupportAssignmentMode::roundRobin);
    EXPECT_EQ(supportAssignmentModeAt(1), SupportAssignmentMode::workloadBased);
    // An index past the end gives workloadBased instead of failing.
    EXPECT_EQ(supportAssignmentModeAt(7), SupportAssignmentMode::workloadBased);
}

TEST(AddressTests, StaffAndMainAdministrator)
{
    ScopedDeploymentSettings settings(staffSettings(QStringLiteral("velmora.test"), QStringLiteral("chief@velmora.test")));
    // The address is trimmed and lower-cased before it is compared. Staff means the address ends
    // with "@" followed by the domain, so an empty local part still counts, but a sub-domain or
    // the bare domain does not. The main admin must match the whole configured address.
    const struct {
        const char* email;
        bool staff;
        bool admin;
    } cases[] = {
        {"advisor@velmora.test", true, false},
        {"  Advisor@VELMORA.Test  ", true, false},
        {"chief@velmora.test", true, true},
        {" CHIEF@Velmora.TEST ", true, true},
        {"someone@mail.velmora.test", false, false}, // a sub-domain: "@" must come right before the domain
        {"someone@notvelmora.test", false, false},
        {"velmora.test", false, false},
        {"@velmora.test", true, false},
        {"student@gmail.com", false, false},
        {"", false, false},
        {"   ", false, false},
    };
    for (const auto& c : cases) {
        const QString email = QString::fromUtf8(c.email);
        EXPECT_EQ(isStaffEmail(email), c.staff) << c.email;
        EXPECT_EQ(isMainAdminEmail(email), c.admin) << c.email;
    }
}

TEST(AddressTests, SettingsAreComparedInLowerCase)
{
    // The stored settings are trimmed and lower-cased too, so blanks and capitals in them do not
    // matter.
    ScopedDeploymentSettings settings(staffSettings(QStringLiteral(" Velmora.TEST "), QStringLiteral(" Chief@Velmora.test")));
    EXPECT_TRUE(isStaffEmail(QStringLiteral("advisor@velmora.test")));
    EXPECT_TRUE(isMainAdminEmail(QStringLiteral("chief@velmora.test")));
}

TEST(AddressTests, EmptySettingsAdmitNobody)
{
    ScopedDeploymentSettings settings(staffSettings(QString(), QString()));
    // With an empty domain and an empty admin address, not even "@" alone or an address ending in
    // "@" matches.
    for (const char* email : {"", "  ", "@", "admin@velmora.test", "someone@"}) {
        EXPECT_FALSE(isStaffEmail(QString::fromUtf8(email))) << email;
        EXPECT_FALSE(isMainAdminEmail(QString::fromUtf8(email))) << email;
    }
}

TEST(AddressTests, LocalPartIsWhatComesBeforeTheFirstAt)
{
    const struct {
        const char* email;
        const char* local;
    } cases[] = {
        {"ana.silva@velmora.test", "ana.silva"},
        {"no-at-sign", "no-at-sign"},
        {"@velmora.test", ""},
        {"a@b@c", "a"},
        {"", ""},
    };
    // The split happens at the first "@", so "a@b@c" gives "a"; a text with no "@" is its own
    // local part.
    for (const auto& c : cases)
        EXPECT_EQ(emailLocalPart(QString::fromUtf8(c.email)), QString::fromUtf8(c.local)) << c.email;
}

TEST(DeploymentSettings, ScopedSettingsAreRestored)
{
    // The domain in force beforehand is captured so the check holds whatever settings were already
    // in place.
    const QString before = DeploymentSettings::current().staffEmailDomain;
    {
        ScopedDeploymentSettings settings(staffSettings(QStringLiteral("inner.test"), QString()));
        EXPECT_EQ(DeploymentSettings::current().staffEmailDomain, QStringLiteral("inner.test"));
    }
    EXPECT_EQ(DeploymentSettings::current().staffEmailDomain, before);
}

} // namespace
} // namespace velmora
