/*
 * Tests how the store decides, records and uses the staff second-factor flag, and how TOTP
 * enrolment and removal behave. The scripted fixture registers a hand-written authentication
 * service before signing in as staff, so a test can set token claims, the service user and an
 * enrolment failure directly. The session fixture uses the embedded service with a real account
 * and real authenticator codes. In the claims cases, refreshCurrentStaffSecurityState requests one
 * token, sets mfaSatisfied, emits changed once and writes the staff document. The enrolment tests
 * check that the secret key never reaches error messages, captured errors, analytics context or
 * debug lines.
 */
#include "tests/store/session_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"
#include "tests/support/scripted_authentication.h"

#include <stdexcept>

namespace velmora::test {
namespace {

// The store on the scripted authentication service, for tokens the embedded service
// would never issue.
class ScriptedSecondFactorTest : public StoreTest {
protected:
    // Registration must come before signIn so that the store finds the scripted service in the
    // registry when the session is set up.
    ScriptedSecondFactorTest()
    {
        auto scripted = std::make_unique<ScriptedAuthentication>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The registry owns the service for the fixture's lifetime.
        auth = scripted.get();
        services.add<Authentication>(QStringLiteral("authentication"), std::move(scripted));
        auth->user = AuthUser{QStringLiteral("uid-rowan"), kRowan, QStringLiteral("Rowan"), true};
        // The store's session and the service user share one staff address, so a refresh finds
        // both a staff session and a user to check.
        signIn(UserRole::staff, kRowan);
    }

    ScriptedAuthentication* auth = nullptr;
};

// One row of the claims table: the name becomes the test suffix, the claims go into the next
// token, and expected is the flag the refresh must reach.
struct ClaimsCase {
    const char* name;
    ValueMap claims;
    bool expected;
};

class SecondFactorClaims : public ScriptedSecondFactorTest, public ::testing::WithParamInterface<ClaimsCase> {};

TEST_P(SecondFactorClaims, DecideTheFlagAndAreRecordedInTheStaffDocument)
{
    // The flag starts at the opposite of the expected value. A refresh that left the flag
    // untouched would therefore fail the first check.
    auth->claims = GetParam().claims;
    store->mfaSatisfied = !GetParam().expected;
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->refreshCurrentStaffSecurityState());
    EXPECT_EQ(store->mfaSatisfied, GetParam().expected);
    // A refresh emits changed exactly once and asks for exactly one token, whatever the claims
    // decide.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(auth->tokenRequests, 1);
    const ValueMap doc = readDocument(kRowanDoc);
    // The staff document must hold only these three keys, so the refresh adds no other field to
    // it.
    EXPECT_EQ(doc.keys(), (QStringList{"emailVerified", "mfaSatisfied", "securityCheckedAt"}));
    EXPECT_EQ(doc.value("emailVerified"), Value(true));
    EXPECT_EQ(doc.value("mfaSatisfied"), Value(GetParam().expected));
    EXPECT_TRUE(doc.value("securityCheckedAt").isTimestamp());
}

// The flag is true only when sign_in_second_factor or second_factor_identifier sits inside the
// firebase map with a non-null value. For example, NullSecondFactor has the key but a null value
// and gives false. KeyOutsideFirebase has a value but at the top level and gives false.
const ClaimsCase kClaims[] = {
    {"SignInSecondFactor", {{"firebase", Value::map({{"sign_in_provider", "password"}, {"sign_in_second_factor", "totp"}})}},
     true},
    {"SecondFactorIdentifierOnly", {{"firebase", Value::map({{"second_factor_identifier", "factor-1"}})}}, true},
    {"NeitherKey", {{"firebase", Value::map({{"sign_in_provider", "password"}})}}, false},
    {"NullSecondFactor", {{"firebase", Value::map({{"sign_in_second_factor", nullptr}})}}, false},
    {"FirebaseNotAMap", {{"firebase", "sign_in_second_factor"}}, false},
    {"KeyOutsideFirebase", {{"sign_in_second_factor", "totp"}}, false},
    {"NoClaims", {}, false},
};

// Naming each instance after its row makes a failure read as SecondFactorClaims/NullSecondFactor
// rather than as an index.
INSTANTIATE_TEST_SUITE_P(Store, SecondFactorClaims, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.name); });

// Even with valid claims, a refused write to the staff collection leaves the flag false. changed
// still fires once and no app error is recorded, so the write failure is absorbed rather than
// reported.
TEST_F(ScriptedSecondFactorTest, RefusedStaffDocumentWriteLeavesTheFlagFalse)
{
    auth->claims = {{"firebase", Value::map({{"sign_in_second_factor", "totp"}})}};
    // Starting from true shows that the failed write clears the flag and does not just leave it
    // where it was.
    store->mfaSatisfied = true;
    db->faults().failWrites(QStringLiteral("staff"));
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->refreshCurrentStaffSecurityState());
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store->appErrors.isEmpty());
}

TEST_F(ScriptedSecondFactorTest, FailedTokenRequestLeavesTheFlagFalse)
{
    auth->claims = {{"firebase", Value::map({{"sign_in_second_factor", "totp"}})}};
    // Only the next idToken call throws, with this code. The flag must stay false and the staff
    // document must never be created.
    auth->gate.failNext(QStringLiteral("user-token-expired"), QStringLiteral("expired"), QStringLiteral("idToken"));
    await(store->refreshCurrentStaffSecurityState());
    EXPECT_FALSE(store->mfaSatisfied);
    EXPECT_FALSE(documentExists(kRowanDoc));
}

// Three situations skip the check: a student session, a store with no role and no address, and a
// staff session whose service has no user. Each must clear the flag, emit changed once and request
// no token. tokenRequests adds up across all three, so 0 proves that none of them asked.
TEST_F(ScriptedSecondFactorTest, OnlyAStaffSessionWithAUserIsChecked)
{
    auth->claims = {{"firebase", Value::map({{"sign_in_second_factor", "totp"}})}};
    // The flag is reset to true before each situation, so each one must clear it on its own.
    const auto expectUnchecked = [&](const char* what) {
        SCOPED_TRACE(what);
        store->mfaSatisfied = true;
        QSignalSpy changed(store.get(), &VelmoraStore::changed);
        await(store->refreshCurrentStaffSecurityState());
        EXPECT_FALSE(store->mfaSatisfied);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(auth->tokenRequests, 0);
        EXPECT_FALSE(documentExists(kRowanDoc));
    };
    signIn(UserRole::student, QStringLiteral("ana@example.com"));
    expectUnchecked("student session");
    // Clearing the role and the address stands in for a signed-out store.
    store->currentRole.reset();
    store->currentUserEmail.reset();
    expectUnchecked("signed out");
    signIn(UserRole::staff, kRowan);
    // The store still holds a staff session, but the service reports no current user.
    auth->user.reset();
    expectUnchecked("no user at the service");

    // The store from makeOfflineStore is given the staff role and address directly, and it must
    // still end with the flag false.
    const auto offline = makeOfflineStore();
    offline->currentRole = UserRole::staff;
    offline->currentUserEmail = kRowan;
    offline->mfaSatisfied = true;
    await(offline->refreshCurrentStaffSecurityState());
    EXPECT_FALSE(offline->mfaSatisfied);
}

TEST_F(ScriptedSecondFactorTest, ARefusedCodeIsPassedOnWithoutTheSecret)
{
    const TotpSecret secret = await(store->startCurrentStaffTotpEnrollment());
    // The scripted error carries the secret key and the provisioning link in its message. The
    // store must pass on the code while dropping this message.
    auth->enrolFailure = ServiceError(QStringLiteral("invalid-verification-code"),
                                      QStringLiteral("Code rejected for secret ") + secret.secretKey + " ("
                                          + secret.provisioningLink() + ")");
    // The exception is kept as an exception_ptr so that the same object can be inspected here and
    // later handed to captureAppError.
    std::exception_ptr failure;
    try {
        await(store->completeCurrentStaffTotpEnrollment(QStringLiteral("123456"), secret));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid-verification-code"));
        EXPECT_FALSE(e.message().contains(secret.secretKey));
        // what() must not hold the provisioning link, which is checked by its otpauth text.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("otpauth")));
    }
    // The usual path of an uncaught failure: the captured record holds no secret either.
    await(store->captureAppError(failure, QStringLiteral("test"), QStringLiteral("Enrolment")));
    ASSERT_EQ(store->appErrors.size(), 1);
    EXPECT_FALSE(store->appErrors.first().detail.contains(secret.secretKey));
    // A refused code writes no staff document and records no analytics event.
    EXPECT_FALSE(documentExists(kRowanDoc));
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
}

// Embedded services with a real, verified staff account, signed in both at the service and in the
// store.
class SecondFactorTest : public SessionTest {
protected:
    SecondFactorTest()
    {
        addAccount(kRowan, QStringLiteral("Rowan Hale"));
        signInAtService(kRowan);
        signIn(UserRole::staff, kRowan);
    }
};

TEST_F(SecondFactorTest, EnrolAndRemoveChangeTheFactorListAndTheStaffDocument)
{
    EXPECT_TRUE(await(store->loadCurrentStaffMfaFactors()).empty());

    const TotpSecret secret = await(store->startCurrentStaffTotpEnrollment());
    EXPECT_EQ(secret.accountName, kRowan);
    // The code is padded with spaces, and enrolment still succeeds, so surrounding whitespace
    // around a correct code is accepted.
    await(store->completeCurrentStaffTotpEnrollment(QStringLiteral("  %1 ").arg(authenticatorCode(secret.secretKey)),
                                                    secret));
    const auto factors = await(store->loadCurrentStaffMfaFactors());
    ASSERT_EQ(factors.size(), 1u);
    EXPECT_EQ(factors[0].displayName, QStringLiteral("Velmora Authenticator"));
    ValueMap doc = readDocument(kRowanDoc);
    EXPECT_EQ(doc.value("mfaEnrolled"), Value(true));
    EXPECT_EQ(doc.value("mfaEnrollmentCount"), Value(1));
    EXPECT_TRUE(doc.value("mfaUpdatedAt").isTimestamp());
    // Enrolling does not prove the factor for the sign-in already made.
    EXPECT_EQ(doc.value("mfaSatisfied"), Value(false));
    EXPECT_FALSE(store->mfaSatisfied);
    ASSERT_FALSE(store->analyticsEvents.isEmpty());
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("staff_mfa_enrolled"));
    EXPECT_EQ(store->analyticsEvents.first().label, QStringLiteral("Staff enrolled TOTP MFA"));
    // Every analytics context value and every debug line is scanned, because any of them could
    // carry the key.
    for (const AnalyticsEventRecord& event : store->analyticsEvents)
        for (const auto& [key, value] : event.context)
            EXPECT_FALSE(value.contains(secret.secretKey));
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(secret.secretKey));

    // Removal goes by the factor uid from the list. Afterwards the document count returns to 0 and
    // the newest analytics event, first in the list, is the unenrolment.
    await(store->unenrollCurrentStaffMfaFactor(factors[0].uid));
    EXPECT_TRUE(await(store->loadCurrentStaffMfaFactors()).empty());
    doc = readDocument(kRowanDoc);
    EXPECT_EQ(doc.value("mfaEnrolled"), Value(false));
    EXPECT_EQ(doc.value("mfaEnrollmentCount"), Value(0));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("staff_mfa_unenrolled"));
}

TEST_F(SecondFactorTest, AWrongCodeEnrolsNothingAndWritesNothing)
{
    const TotpSecret secret = await(store->startCurrentStaffTotpEnrollment());
    try {
        // The embedded service rejects this code, so the store rethrows the service's
        // invalid-verification-code error.
        await(store->completeCurrentStaffTotpEnrollment(QStringLiteral("000000"), secret));
        ADD_FAILURE() << "a wrong code was accepted";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalid-verification-code"));
    }
    EXPECT_TRUE(await(store->loadCurrentStaffMfaFactors()).empty());
    // No staff document is written, because nothing was enrolled.
    EXPECT_FALSE(documentExists(kRowanDoc));
}

TEST_F(SecondFactorTest, AnUnverifiedAddressCannotStartAnEnrolment)
{
    // After the service sign-out, an unverified account is signed in at the service while the
    // store keeps its staff session. Starting an enrolment must then refuse with a fixed message.
    await(auth->signOut());
    addAccount(QStringLiteral("new@velmora.test"), {}, false);
    signInAtService(QStringLiteral("new@velmora.test"));
    try {
        await(store->startCurrentStaffTotpEnrollment());
        ADD_FAILURE() << "an unverified account started an enrolment";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("email-not-verified"));
        EXPECT_EQ(e.message(),
                  QStringLiteral("Verify the staff email address before enrolling multi-factor authentication."));
    }
}

TEST_F(SecondFactorTest, RefusalsWithoutBackendOrUser)
{
    // A task is awaited and must throw a runtime_error whose text matches exactly.
    const auto expectMessage = [](QCoro::Task<> task, const char* message) {
        try {
            await(std::move(task));
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    const auto offline = makeOfflineStore();
    // Loading factors never throws in either case. It returns an empty list.
    EXPECT_TRUE(await(offline->loadCurrentStaffMfaFactors()).empty());
    const char* unavailable = "The Velmora sign-in service is not available right now.";
    // startCurrentStaffTotpEnrollment yields a TotpSecret, so it is wrapped in a coroutine lambda
    // to fit the Task<> parameter.
    expectMessage([](VelmoraStore* s) -> QCoro::Task<> { co_await s->startCurrentStaffTotpEnrollment(); }(offline.get()),
                  unavailable);
    expectMessage(offline->completeCurrentStaffTotpEnrollment(QStringLiteral("123456"), TotpSecret{}), unavailable);
    expectMessage(offline->unenrollCurrentStaffMfaFactor(QStringLiteral("f")), unavailable);

    // From here the store keeps its staff session but the service has no user, which gives the
    // second refusal text.
    await(auth->signOut());
    EXPECT_TRUE(await(store->loadCurrentStaffMfaFactors()).empty());
    const char* noUser = "No signed-in staff account is available.";
    expectMessage([](VelmoraStore* s) -> QCoro::Task<> { co_await s->startCurrentStaffTotpEnrollment(); }(store.get()),
                  noUser);
    expectMessage(store->completeCurrentStaffTotpEnrollment(QStringLiteral("123456"), TotpSecret{}), noUser);
    expectMessage(store->unenrollCurrentStaffMfaFactor(QStringLiteral("f")), noUser);
}

} // namespace
} // namespace velmora::test
