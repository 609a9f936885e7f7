#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/people.h"

namespace velmora::test {
namespace {

const QString kStudentAddress = QStringLiteral("ana@example.com");
// The main administrator of the packaged settings.
const QString kMainAdminAddress = QStringLiteral("admin@velmora.co.uk");

class AccountDisabling : public AuthTest {
protected:
    AccountDisabling()
    {
        addAccount(kStudentAddress, kPassword);
        addAccount(kStaffAddress, kPassword);
        addAccount(kMainAdminAddress, kPassword);
    }

    bool studentDisabled()
    {
        return accounts::AccountsStore(data.path()).accountByEmail(kStudentAddress)->disabled;
    }

};

TEST_F(AccountDisabling, TheMainAdministratorDisablesTheAccountAndEndsItsSession)
{
    await(auth->signIn(kStudentAddress, kPassword));
    // The main administrator at another desk of the same accounts.
    EmbeddedAuthentication desk(settings, data.path());
    await(desk.open());
    await(desk.signIn(kMainAdminAddress, kPassword));

    await(desk.disableAccount(QStringLiteral(" Ana@Example.com ")));

    EXPECT_TRUE(studentDisabled());
    EXPECT_EQ(failureCode(auth->reload()), QStringLiteral("user-disabled"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(failureCode(auth->signIn(kStudentAddress, kPassword)), QStringLiteral("user-disabled"));
    // An address without an account is already where the call wants it.
    await(desk.disableAccount(QStringLiteral("nobody@example.com")));
}

TEST_F(AccountDisabling, IsRefusedToAnyoneButTheMainAdministratorPastTheGate)
{
    // Nobody signed in: the service's code for a call that needs a signed-in user.
    EXPECT_EQ(failureCode(auth->disableAccount(kStudentAddress)), QStringLiteral("no-current-user"));
    // A student, even for their own account.
    await(auth->signIn(kStudentAddress, kPassword));
    EXPECT_EQ(failureCode(auth->disableAccount(kStudentAddress)), QStringLiteral("permission-denied"));
    await(auth->signOut());
    // Staff who are not the main administrator.
    await(auth->signIn(kStaffAddress, kPassword));
    EXPECT_EQ(failureCode(auth->disableAccount(kStudentAddress)), QStringLiteral("permission-denied"));
    EXPECT_EQ(failureCode(auth->disableAccount(kMainAdminAddress)), QStringLiteral("permission-denied"));
    await(auth->signOut());
    // The main administrator whose session has not proved the factor they have enrolled.
    const QString key = enrolFactor(kMainAdminAddress, kPassword);
    EXPECT_EQ(failureCode(auth->disableAccount(kStudentAddress)), QStringLiteral("permission-denied"));
    EXPECT_FALSE(studentDisabled());

    // The same staff member once the sign-in proved it.
    await(auth->signOut());
    advanceSeconds(30);
    const auto resolver = challengeFor(kMainAdminAddress, kPassword);
    ASSERT_TRUE(resolver);
    await(resolver->resolve(resolver->hints()[0].uid, authenticatorCode(key, clock.nowMillis())));
    await(auth->disableAccount(kStudentAddress));
    EXPECT_TRUE(studentDisabled());
}

} // namespace
} // namespace velmora::test
