/*
 * Tests sign-in on the AuthTest fixture. It covers a table of inputs and the failure code each
 * must give, and equal messages for a wrong password and an unknown address. It also covers
 * per-address throttling, which survives a restart and holds for attempts started together. Other
 * tests cover sessions kept across reopen until sign-out, even when the accounts file is locked,
 * operator changes picked up on reload or forced token refresh, and token caching. Codes are read
 * through failureCode, where an empty string means the call completed.
 */
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/people.h"

#include <sqlite3.h>

namespace velmora::test {
namespace {

// One table row. disabled marks the fixture's account as disabled before the attempt.
struct SignInCase {
    const char* name;
    const char* email;
    const char* password;
    bool disabled;
    const char* expectedCode; // "" for a completed sign-in
};

// Each row signs in against the single account the test adds. The padded, mixed-case row must
// still match. A disabled account with the right password gives "user-disabled" but with a wrong
// one "invalid-credential", so a wrong password never reveals the disabled state.
const SignInCase kSignInCases[] = {
    { "RightPassword", "rowan@velmora.co.uk", "correct horse 42", false, "" },
    { "AddressIsTrimmedAndLowerCased", "  Rowan@Velmora.CO.UK ", "correct horse 42", false, "" },
    { "WrongPassword", "rowan@velmora.co.uk", "correct horse 43", false, "invalid-credential" },
    { "UnknownAddress", "nobody@velmora.co.uk", "correct horse 42", false, "invalid-credential" },
    { "EmptyPassword", "rowan@velmora.co.uk", "", false, "invalid-credential" },
    { "MalformedAddress", "rowan.velmora.co.uk", "correct horse 42", false, "invalid-email" },
    { "DisabledAccount", "rowan@velmora.co.uk", "correct horse 42", true, "user-disabled" },
    { "DisabledAccountWrongPassword", "rowan@velmora.co.uk", "nope nope", true, "invalid-credential" },
};

class SignInTable : public AuthTest, public ::testing::WithParamInterface<SignInCase> { };

TEST_P(SignInTable, AnswersWithTheExpectedCode)
{
    const SignInCase& c = GetParam();
    const auto account = addAccount(kStaffAddress, kPassword);
    if (c.disabled)
        accounts::AccountsStore(data.path()).setDisabled(account.uid, true);

    const QString code = failureCode(auth->signIn(QString::fromUtf8(c.email), QString::fromUtf8(c.password)));
    EXPECT_EQ(code, QString::fromUtf8(c.expectedCode));
    // On success the user's email is the stored address, not the typed one, so the trimmed and
    // lower-cased row still reads as kStaffAddress.
    if (code.isEmpty()) {
        ASSERT_TRUE(auth->currentUser().has_value());
        EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
        EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Staff Member"));
    } else {
        EXPECT_FALSE(auth->currentUser().has_value());
    }
}

// Each case's test name comes from its name field, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Auth, SignInTable, ::testing::ValuesIn(kSignInCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthTest, WrongPasswordAndUnknownAddressReadTheSame)
{
    addAccount(kStaffAddress, kPassword);
    QString wrongMessage, unknownMessage;
    try {
        await(auth->signIn(kStaffAddress, QStringLiteral("wrong password")));
    } catch (const ServiceError& e) {
        wrongMessage = e.message();
    }
    try {
        await(auth->signIn(QStringLiteral("ghost@velmora.co.uk"), QStringLiteral("wrong password")));
    } catch (const ServiceError& e) {
        unknownMessage = e.message();
    }
    EXPECT_FALSE(wrongMessage.isEmpty());
    // The messages must be non-empty and identical, so the text does not show whether an address
    // has an account.
    EXPECT_EQ(wrongMessage, unknownMessage);
}

TEST_F(AuthTest, RepeatedFailuresForOneAddressAreThrottledUntilTheWindowPasses)
{
    addAccount(kStaffAddress, kPassword);
    // Each guess is different, yet all count against the same address.
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i)
        EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, QStringLiteral("guess %1").arg(i))),
            QStringLiteral("invalid-credential"));
    // Even the right password is refused while the address is throttled.
    EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, kPassword)), QStringLiteral("too-many-requests"));
    EXPECT_FALSE(auth->currentUser().has_value());
    // Other addresses are not affected, and unknown addresses are throttled alike.
    addAccount(QStringLiteral("ana@velmora.co.uk"), kPassword);
    EXPECT_EQ(failureCode(auth->signIn(QStringLiteral("ana@velmora.co.uk"), kPassword)), QString());
    // Failures for an address with no account are counted as well. The results are ignored because
    // only the next attempt matters.
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i)
        failureCode(auth->signIn(QStringLiteral("ghost@velmora.co.uk"), QStringLiteral("x")));
    EXPECT_EQ(failureCode(auth->signIn(QStringLiteral("ghost@velmora.co.uk"), QStringLiteral("x"))),
        QStringLiteral("too-many-requests"));
    // The count survives a restart of the program.
    reopen();
    EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, kPassword)), QStringLiteral("too-many-requests"));

    // Moving the fixture clock a second past the window lets the right password through again.
    clock.advanceMillis(EmbeddedAuthentication::kFailureWindowMillis + 1000);
    EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, kPassword)), QString());
}

// Turns a task's outcome into a code: "ok" on completion, the ServiceError code otherwise. An
// empty string therefore still means running.
QCoro::Task<> recordFailureCode(QCoro::Task<> task, QString* code)
{
    try {
        co_await std::move(task);
        *code = QStringLiteral("ok");
    } catch (const ServiceError& e) {
        *code = e.code();
    }
}

// Twenty sign-ins are started before any can finish, so attempts in flight together must not all
// slip past the limit. With a limit of, say, 5, the counts would be 5 "invalid-credential" and 15
// "too-many-requests".
TEST_F(AuthTest, SignInsStartedTogetherCheckAtMostTheLimitOfPasswords)
{
    addAccount(kStaffAddress, kPassword);
    constexpr int kAttempts = 20;
    std::vector<QString> codes(kAttempts);
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < kAttempts; ++i)
        running.push_back(
            recordFailureCode(auth->signIn(kStaffAddress, QStringLiteral("guess %1").arg(i)), &codes[size_t(i)]));
    // Pumps events in 20 ms slices for up to ten seconds, until every code is filled in.
    QDeadlineTimer deadline(10000);
    while (
        std::any_of(codes.begin(), codes.end(), [](const QString& c) { return c.isEmpty(); }) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), QStringLiteral("invalid-credential")),
        EmbeddedAuthentication::kMaxFailures);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), QStringLiteral("too-many-requests")),
        kAttempts - EmbeddedAuthentication::kMaxFailures);
}

TEST_F(AuthTest, SignedInUserSurvivesARestartUntilSignOut)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    // The stored session brings the user back on reopen. After signOut, the next reopen restores
    // nobody.
    reopen();
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
    await(auth->signOut());
    EXPECT_FALSE(auth->currentUser().has_value());
    reopen();
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(AuthTest, SignOutThatCannotReachTheAccountsFileStillEndsTheSession)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    // Another program holds the accounts file's write lock past the busy timeout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(data.file(QStringLiteral("accounts.sqlite")).toUtf8().constData(), &other), SQLITE_OK);
    // The write lock stays held until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // signOut reports "unavailable", yet the in-memory session ends anyway, and idToken then has
    // no user.
    EXPECT_EQ(failureCode(auth->signOut()), QStringLiteral("unavailable"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(failureCode(auth->idToken(false)), QStringLiteral("no-current-user"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The next start restores nobody, and clears the stored session for good.
    reopen();
    EXPECT_FALSE(auth->currentUser().has_value());
    // The first reopen already removed the stored session, so the second one restores nobody too.
    EXPECT_FALSE(accounts::AccountsStore(data.path()).session().has_value());
    reopen();
    EXPECT_FALSE(auth->currentUser().has_value());

    // A later sign-in is restored as usual, in the same millisecond too.
    await(auth->signIn(kStaffAddress, kPassword));
    reopen();
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST_F(AuthTest, OperatorChangesReachTheSessionOnReloadAndTokenRefresh)
{
    // Passing false leaves the address unverified, as the first check shows.
    const auto account = addAccount(kStaffAddress, kPassword, false);
    await(auth->signIn(kStaffAddress, kPassword));
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    {
        accounts::AccountsStore store(data.path());
        store.setEmailVerified(account.uid, true);
        store.setDisplayName(account.uid, QStringLiteral("Rowan Hale"));
    }
    EXPECT_FALSE(auth->currentUser()->emailVerified); // not until reloaded
    // reload re-reads the account, bringing in the verified flag and the new display name.
    await(auth->reload());
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Rowan Hale"));

    // A password reset by the operator revokes the session.
    accounts::AccountsStore(data.path())
        .setPasswordHash(account.uid, accounts::hashPassword(QStringLiteral("new one 1"), settings.passwordHash));
    // A forced refresh sees the changed hash and ends the session.
    EXPECT_EQ(failureCode(auth->idToken(true)), QStringLiteral("user-token-expired"));
    EXPECT_FALSE(auth->currentUser().has_value());

    await(auth->signIn(kStaffAddress, QStringLiteral("new one 1")));
    accounts::AccountsStore(data.path()).setDisabled(account.uid, true);
    // Reload of a disabled account fails with "user-disabled" and signs the user out.
    EXPECT_EQ(failureCode(auth->reload()), QStringLiteral("user-disabled"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(AuthTest, TokenCarriesTheAccountClaimsAndIsCachedUntilForced)
{
    addAccount(kStaffAddress, kPassword);
    EXPECT_EQ(failureCode(auth->idToken(false)), QStringLiteral("no-current-user"));
    await(auth->signIn(kStaffAddress, kPassword));
    const IdToken first = await(auth->idToken(false));
    EXPECT_EQ(first.claims.value(QStringLiteral("email")), Value(kStaffAddress));
    EXPECT_EQ(first.claims.value(QStringLiteral("email_verified")), Value(true));
    EXPECT_EQ(first.claims.value(QStringLiteral("firebase"))[QStringLiteral("sign_in_provider")], Value("password"));
    EXPECT_TRUE(first.claims.value(QStringLiteral("firebase"))[QStringLiteral("sign_in_second_factor")].isNull());
    // Without forcing, the cached token string comes back. Forcing mints a different one.
    EXPECT_EQ(await(auth->idToken(false)).token, first.token);
    EXPECT_NE(await(auth->idToken(true)).token, first.token);
}

} // namespace
} // namespace velmora::test
