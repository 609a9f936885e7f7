/*
 * Tests registration, password reset and sign-in throttling on the service the AuthTest fixture
 * opens. Most tests act through `auth` and then open an AccountsStore on the same data folder to
 * check what was stored. Reset e-mails are read back as JSON files from the outbox folder. A reset
 * token is looked up in the store by its SHA-256 digest, never by the plain token. Time-based
 * limits are driven by the fixture's clock, which the tests move forward with advanceSeconds and
 * advanceMillis.
 */
#include "tests/platform/auth/auth_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <nlohmann/json.hpp>

namespace velmora::test {
namespace {

TEST_F(AuthTest, RegistrationSignsTheNewStudentIn)
{
    // Surrounding spaces and capitals are dropped before storing, so the address below is the
    // stored form.
    await(auth->createAccount(QStringLiteral("  Mina.K@Example.org "), QStringLiteral("secret1")));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, QStringLiteral("mina.k@example.org"));
    EXPECT_TRUE(auth->currentUser()->displayName.isEmpty());
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    await(auth->signOut());
    // Signing in again with the stored address shows the account and its password outlived the
    // sign-out.
    await(auth->signIn(QStringLiteral("mina.k@example.org"), QStringLiteral("secret1")));
}

// One refused registration: `name` becomes the test name suffix, and `expectedCode` is the
// ServiceError code it must raise.
struct RegistrationCase {
    const char* name;
    const char* email;
    const char* password;
    const char* expectedCode;
};

const RegistrationCase kRefusedRegistrations[] = {
    { "StaffDomain", "new.advisor@velmora.co.uk", "long enough password", "operation-not-allowed" },
    { "StaffDomainAnyCase", " New.Advisor@VELMORA.co.uk", "long enough password", "operation-not-allowed" },
    { "Duplicate", "taken@example.org", "another password", "email-already-in-use" },
    { "DuplicateAnyCase", "TAKEN@example.org ", "another password", "email-already-in-use" },
    { "ShortPassword", "fresh@example.org", "12345", "weak-password" },
    { "MalformedAddress", "fresh@example", "long enough password", "invalid-email" },
    { "TwoAts", "a@b@example.org", "long enough password", "invalid-email" },
    // The address is also the student document's id, which cannot hold a "/".
    { "Slash", "a/b@example.org", "long enough password", "invalid-email" },
};

class RefusedRegistration : public AuthTest, public ::testing::WithParamInterface<RegistrationCase> { };

TEST_P(RefusedRegistration, ChangesNothing)
{
    const RegistrationCase& c = GetParam();
    addAccount(QStringLiteral("taken@example.org"), QStringLiteral("first password"));
    QString message;
    // If createAccount succeeds, `message` stays empty and the check below fails; this is how an
    // accepted registration is caught.
    try {
        await(auth->createAccount(QString::fromUtf8(c.email), QString::fromUtf8(c.password)));
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QString::fromUtf8(c.expectedCode));
        message = e.message();
    }
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(auth->currentUser().has_value());
    // Exactly one account, the pre-existing one, shows that a refusal stored nothing, even for a
    // duplicate address.
    EXPECT_EQ(accounts::AccountsStore(data.path()).accounts().size(), 1u);
    // The first owner's password still works.
    await(auth->signIn(QStringLiteral("taken@example.org"), QStringLiteral("first password")));
}

// The lambda turns each case's `name` into the test's parameter suffix, so each case is reported
// under its own name.
INSTANTIATE_TEST_SUITE_P(Auth, RefusedRegistration, ::testing::ValuesIn(kRefusedRegistrations),
    [](const auto& info) { return std::string(info.param.name); });

// FAIL() records a fatal failure and leaves the test if the staff address is accepted.
TEST_F(AuthTest, StaffDomainRefusalSaysWhereStaffAccountsComeFrom)
{
    try {
        await(auth->createAccount(QStringLiteral("x@velmora.co.uk"), QStringLiteral("long enough")));
        FAIL() << "registered in the staff domain";
    } catch (const ServiceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("administrator"))) << e.message().toStdString();
    }
}

TEST_F(AuthTest, WithoutAStaffDomainSettingNoAddressIsRefusedAsStaff)
{
    // The cleared setting only reaches the service through reopen(), which builds a new one from
    // `settings`.
    settings.staffEmailDomain.clear();
    reopen();
    await(auth->createAccount(QStringLiteral("x@velmora.co.uk"), QStringLiteral("long enough")));
    EXPECT_TRUE(auth->currentUser().has_value());
}

// Parses every file in the folder, in file-name order, as one JSON request each.
QList<nlohmann::json> outboxRequests(const QString& folder)
{
    QList<nlohmann::json> out;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        out.append(nlohmann::json::parse(file.readAll().toStdString()));
    }
    return out;
}

TEST_F(AuthTest, PasswordResetWritesOneRequestWithAOneTimeToken)
{
    addAccount(QStringLiteral("mina@example.org"), QStringLiteral("first password"));
    await(auth->sendPasswordReset(QStringLiteral(" Mina@Example.org")));
    // An address without an account is answered the same, and nothing is sent.
    await(auth->sendPasswordReset(QStringLiteral("nobody@example.org")));
    EXPECT_EQ(failureCode(auth->sendPasswordReset(QStringLiteral("not an address"))), QStringLiteral("invalid-email"));

    // Exactly one file: the unknown address and the malformed one wrote nothing.
    const auto requests = outboxRequests(auth->outboxDir());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["kind"], "passwordReset");
    EXPECT_EQ(requests[0]["email"], "mina@example.org");
    const std::string token = requests[0]["token"];
    EXPECT_GE(token.size(), 40u);
    // Outbox file names must not reveal the address.
    for (const QString& name : QDir(auth->outboxDir()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QStringLiteral("mina"))) << name.toStdString();

    // Taking the token consumes it: the first take returns the account added above, and the second
    // take of the same digest finds nothing.
    accounts::AccountsStore store(data.path());
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256);
    const auto taken = store.takeResetToken(digest, clock.nowMillis());
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->accountUid, QStringLiteral("uid-mina@example.org"));
    EXPECT_FALSE(store.takeResetToken(digest, clock.nowMillis()).has_value());
}

// The clock does not move here, so nowMillis() is the send time and one millisecond past the
// lifetime is already too late.
TEST_F(AuthTest, AResetTokenExpires)
{
    addAccount(QStringLiteral("mina@example.org"), QStringLiteral("first password"));
    await(auth->sendPasswordReset(QStringLiteral("mina@example.org")));
    const std::string token = outboxRequests(auth->outboxDir()).at(0)["token"];
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256);
    accounts::AccountsStore store(data.path());
    EXPECT_FALSE(
        store.takeResetToken(digest, clock.nowMillis() + EmbeddedAuthentication::kResetLifetimeMillis + 1).has_value());
}

// Returns the ServiceError's message, or an empty string if the task succeeded; any other
// exception is not caught.
QString failureMessage(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const ServiceError& e) {
        return e.message();
    }
    return QString();
}

// Worked numbers for five requests an hour, one a minute. Requests go out at 0, 61, 122, 183 and
// 244 seconds. At 305 s the oldest leaves the hour at 3600 s, so 3295 s remain, shown as 55
// minutes. The refused request at 0 s is not counted, or the one at 61 s would fail.
TEST_F(AuthTest, ResetRequestsPastTheLimitAreRefusedWithTheWaitAndOneAppliedVoidsTheOthers)
{
    const QString mina = QStringLiteral("mina@example.org");
    addAccount(mina, QStringLiteral("first password"));
    await(auth->sendPasswordReset(mina));
    // One a minute: a second request at once waits the whole minute.
    EXPECT_EQ(failureMessage(auth->sendPasswordReset(mina)),
        QStringLiteral("Too many password reset requests for this address. Try again in 1 minute."));
    // Another address has its own count, and an address without an account is counted
    // alike, so the answer tells nothing about who has an account.
    await(auth->sendPasswordReset(QStringLiteral("nobody@example.org")));
    EXPECT_EQ(failureCode(auth->sendPasswordReset(QStringLiteral("nobody@example.org"))),
        QStringLiteral("too-many-requests"));

    for (int i = 1; i < EmbeddedAuthentication::kMaxResetRequestsPerHour; ++i) {
        advanceSeconds(61);
        await(auth->sendPasswordReset(mina));
    }
    advanceSeconds(61);
    // Five within the hour: the sixth waits until the first leaves the hour.
    EXPECT_EQ(failureMessage(auth->sendPasswordReset(mina)),
        QStringLiteral("Too many password reset requests for this address. Try again in 55 minutes."));
    // The same limit still applies to a freshly opened service on this data folder.
    reopen();
    EXPECT_EQ(failureCode(auth->sendPasswordReset(mina)), QStringLiteral("too-many-requests"))
        << "the count survives a restart";

    const auto requests = outboxRequests(auth->outboxDir());
    // Only accepted requests wrote files; refused ones and the unknown address did not.
    ASSERT_EQ(requests.size(), EmbeddedAuthentication::kMaxResetRequestsPerHour);
    accounts::AccountsStore store(data.path());
    const auto digestOf = [](const nlohmann::json& request) {
        return QCryptographicHash::hash(
            QByteArray::fromStdString(request["token"].get<std::string>()), QCryptographicHash::Sha256);
    };
    // Taking one token voids every other token for the account. The loop also tries requests[2]
    // again, which now fails because it was already taken.
    ASSERT_TRUE(store.takeResetToken(digestOf(requests[2]), clock.nowMillis()).has_value());
    for (const nlohmann::json& other : requests)
        EXPECT_FALSE(store.takeResetToken(digestOf(other), clock.nowMillis()).has_value())
            << "a link sent earlier or later no longer resets the password";

    // One more hour moves all five earlier requests out of the window, so a new one is accepted.
    advanceSeconds(60 * 60);
    await(auth->sendPasswordReset(mina));
}

// After kMaxFailures wrong passwords, even the right password is refused with the wait in the
// message.
TEST_F(AuthTest, ThrottledSignInSaysHowLongToWait)
{
    const QString mina = QStringLiteral("mina@example.org");
    addAccount(mina, QStringLiteral("first password"));
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i) {
        failureCode(auth->signIn(mina, QStringLiteral("wrong")));
        advanceSeconds(60);
    }
    EXPECT_EQ(failureMessage(auth->signIn(mina, QStringLiteral("first password"))),
        QStringLiteral("Too many failed sign-in attempts for this address. Try again in 10 minutes."));
}

// The list-valued "kept" entry is dropped while the scalar ones stay, in the order given,
// including the false opt-in.
TEST_F(AuthTest, RegistrationDetailsStayWithTheAccountUntilDropped)
{
    const ValueMap details { { QStringLiteral("name"), QStringLiteral("Mina Kaur") },
        { QStringLiteral("acceptedPolicies"), true }, { QStringLiteral("marketingOptIn"), false },
        { QStringLiteral("attempt"), 2 }, { QStringLiteral("kept"), Value::list({ QStringLiteral("not kept") }) } };
    await(auth->createAccount(QStringLiteral("mina@example.org"), QStringLiteral("secret12"), details));
    reopen();
    const ValueMap kept = await(auth->registrationDetails());
    EXPECT_EQ(kept.keys(), (QStringList { "name", "acceptedPolicies", "marketingOptIn", "attempt" }));
    EXPECT_EQ(kept.value(QStringLiteral("name")), Value(QStringLiteral("Mina Kaur")));
    EXPECT_EQ(kept.value(QStringLiteral("acceptedPolicies")), Value(true));
    EXPECT_EQ(kept.value(QStringLiteral("attempt")), Value(2));

    // Keeping an empty map drops the details; reading them needs a signed-in user.
    await(auth->keepRegistrationDetails({}));
    EXPECT_TRUE(await(auth->registrationDetails()).isEmpty());
    await(auth->signOut());
    EXPECT_EQ(failureCode(auth->registrationDetails()), QStringLiteral("no-current-user"));
}

} // namespace
} // namespace velmora::test
