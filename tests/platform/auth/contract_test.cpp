/*
 * Runs the same cases against both authentication services through OnBothAuth and
 * VELMORA_ON_BOTH_AUTH, so each test checks that they answer with the same codes and keep the same
 * state for sign-in, sessions and tokens, registration, password reset, the second factor and
 * account disabling. Accounts are made with addAccount and changed behind a live session through
 * accountsOperator, then the session's next call shows the change. failureCode turns a call into
 * its failure code, empty when the call succeeds, which several tests compare against an empty
 * expected code.
 */
#include "platform/auth/registration_details.h"
#include "tests/platform/auth/either_auth.h"
#include "tests/support/people.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

namespace velmora::test {
namespace {

// One sign-in attempt against the single staff account: the address and password typed, whether
// the account is disabled first, and the code expected.
struct ContractSignInCase {
    const char* name;
    const char* email;
    const char* password;
    bool disabled;
    const char* expectedCode; // "" for a completed sign-in
};

// RightPassword shows the address is trimmed and case-folded before lookup;
// DisabledAccountWrongPassword shows a wrong password answers invalid-credential before the
// disabled state is told, so disabling is only revealed to someone holding the password.
const ContractSignInCase kContractSignInCases[] = {
    { "RightPassword", "  Rowan@Velmora.CO.UK ", "correct horse 42", false, "" },
    { "WrongPassword", "rowan@velmora.co.uk", "correct horse 43", false, "invalid-credential" },
    { "UnknownAddress", "nobody@velmora.co.uk", "correct horse 42", false, "invalid-credential" },
    { "MalformedAddress", "rowan.velmora.co.uk", "correct horse 42", false, "invalid-email" },
    { "DisabledAccount", "rowan@velmora.co.uk", "correct horse 42", true, "user-disabled" },
    { "DisabledAccountWrongPassword", "rowan@velmora.co.uk", "nope nope", true, "invalid-credential" },
};

class ContractSignIn : public OnBothAuth { };

TEST_P(ContractSignIn, AnswersWithTheSameCodesAsEachOther)
{
    const auto account = addAccount(kStaffAddress, kPassword);
    // All cases share one account; setDisabled runs for every case so each starts from its own
    // disabled flag, not the previous case's.
    for (const ContractSignInCase& c : kContractSignInCases) {
        SCOPED_TRACE(c.name);
        accountsOperator.setDisabled(account.uid, c.disabled);
        const QString code = failureCode(auth->signIn(QString::fromUtf8(c.email), QString::fromUtf8(c.password)));
        EXPECT_EQ(code, QString::fromUtf8(c.expectedCode));
        // A session exists exactly when no code came back.
        EXPECT_EQ(auth->currentUser().has_value(), code.isEmpty());
        if (code.isEmpty()) {
            EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
            EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Staff Member"));
            // Signing out keeps the next case from starting signed in.
            await(auth->signOut());
        }
    }
}

TEST_P(ContractSignIn, WrongPasswordAndUnknownAddressReadTheSame)
{
    addAccount(kStaffAddress, kPassword);
    // Code and message joined, or empty if the sign-in somehow succeeds, so the comparison covers
    // the wording too.
    const auto messageOf = [&](const QString& email) {
        try {
            await(auth->signIn(email, QStringLiteral("wrong password")));
        } catch (const ServiceError& e) {
            return e.code() + u'|' + e.message();
        }
        return QString();
    };
    // Equal strings mean the answer does not show whether the address has an account.
    EXPECT_EQ(messageOf(kStaffAddress), messageOf(QStringLiteral("nobody@velmora.co.uk")));
}

TEST_P(ContractSignIn, RepeatedFailuresForOneAddressAreThrottledAndOthersAreNot)
{
    addAccount(kStaffAddress, kPassword);
    addAccount(QStringLiteral("ana@velmora.co.uk"), kPassword);
    // kMaxFailures wrong passwords are each answered normally; only the attempt after them is
    // throttled.
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i)
        EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, QStringLiteral("wrong"))), QStringLiteral("invalid-credential"));
    try {
        // Throttling is checked before the password, so even the right one is refused.
        await(auth->signIn(kStaffAddress, kPassword));
        ADD_FAILURE() << "the right password passed the throttle";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("too-many-requests"));
        EXPECT_EQ(e.message(), QStringLiteral("Too many failed sign-in attempts for this address. Try again in 15 minutes."));
    }
    // The count is per address: another account still signs in.
    await(auth->signIn(QStringLiteral("ana@velmora.co.uk"), kPassword));
    // A restart does not forget the count.
    reopen();
    // The failures are kept on disk, so the new service still refuses.
    EXPECT_EQ(failureCode(auth->signIn(kStaffAddress, kPassword)), QStringLiteral("too-many-requests"));
}

TEST_P(ContractSignIn, SignedInUserSurvivesARestartUntilSignOut)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    // The session is restored from storage by the new service.
    reopen();
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
    await(auth->reload());
    await(auth->signOut());
    EXPECT_FALSE(auth->currentUser().has_value());
    // After sign-out a restart finds no session, and reload answers no-current-user.
    reopen();
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(failureCode(auth->reload()), QStringLiteral("no-current-user"));
}

TEST_P(ContractSignIn, OperatorChangesReachTheSessionAndEndIt)
{
    // Made unverified so the operator's change below is visible.
    const auto account = addAccount(kStaffAddress, kPassword, false);
    await(auth->signIn(kStaffAddress, kPassword));
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    // Name and verified flag change behind the session; reload brings both in.
    accountsOperator.setProfile(account.uid, QStringLiteral("Rowan Vale"), true);
    await(auth->reload());
    EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Rowan Vale"));
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    // A forced token is issued fresh and carries the new verified claim.
    const IdToken token = await(auth->idToken(true));
    EXPECT_EQ(token.claims.value(QStringLiteral("email_verified")), Value(true));

    // A password change ends the session: reload fails with user-token-expired and clears the
    // current user.
    accountsOperator.setPassword(account.uid, QStringLiteral("a new password"));
    EXPECT_EQ(failureCode(auth->reload()), QStringLiteral("user-token-expired"));
    EXPECT_FALSE(auth->currentUser().has_value());

    await(auth->signIn(kStaffAddress, QStringLiteral("a new password")));
    // Disabling ends even the new session at the next forced token.
    accountsOperator.setDisabled(account.uid, true);
    EXPECT_EQ(failureCode(auth->idToken(true)), QStringLiteral("user-disabled"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_P(ContractSignIn, TokenCarriesTheAccountClaimsAndIsCachedUntilForced)
{
    addAccount(kStaffAddress, kPassword);
    EXPECT_EQ(failureCode(auth->idToken(false)), QStringLiteral("no-current-user"));
    await(auth->signIn(kStaffAddress, kPassword));
    const IdToken first = await(auth->idToken(false));
    EXPECT_EQ(first.claims.value(QStringLiteral("email")), Value(kStaffAddress));
    // The uid operatorAccount gives, "uid-" plus the address.
    EXPECT_EQ(first.claims.value(QStringLiteral("user_id")), Value(QStringLiteral("uid-") + kStaffAddress));
    const ValueMap provider = first.claims.value(QStringLiteral("firebase")).toMap();
    EXPECT_EQ(provider.value(QStringLiteral("sign_in_provider")), Value(QStringLiteral("password")));
    // A password-only sign-in has no second-factor claim.
    EXPECT_FALSE(provider.contains(QStringLiteral("sign_in_second_factor")));
    EXPECT_GT(first.expiresAt, first.issuedAt);
    // An unforced call returns the cached token; a forced one issues a different one.
    EXPECT_EQ(await(auth->idToken(false)).token, first.token);
    EXPECT_NE(await(auth->idToken(true)).token, first.token);
}

class ContractRegistration : public OnBothAuth { };

TEST_P(ContractRegistration, RegistrationSignsTheNewStudentInAndKeepsItsDetails)
{
    // Four kinds of value, one of them the fractional 1.5.
    const ValueMap details { { QStringLiteral("name"), QStringLiteral("Mina") }, { QStringLiteral("age"), 19 },
        { QStringLiteral("consent"), true }, { QStringLiteral("score"), 1.5 } };
    // The padded, mixed-case address is kept trimmed and lower-cased, as the next check shows.
    await(auth->createAccount(QStringLiteral(" Mina@Example.org "), QStringLiteral("secret 123"), details));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, QStringLiteral("mina@example.org"));
    EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Mina")) << "known by the name she registered with";
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    const ValueMap kept = await(auth->registrationDetails());
    // score, the fractional number, is dropped; the other three are kept as given.
    EXPECT_EQ(kept,
        (ValueMap { { QStringLiteral("name"), QStringLiteral("Mina") }, { QStringLiteral("age"), 19 },
            { QStringLiteral("consent"), true } }))
        << "only texts, booleans and whole numbers are kept";
    // After a restart, keeping an empty map leaves no details, and the password still signs in.
    reopen();
    await(auth->keepRegistrationDetails({}));
    EXPECT_TRUE(await(auth->registrationDetails()).isEmpty());
    await(auth->signOut());
    await(auth->signIn(QStringLiteral("mina@example.org"), QStringLiteral("secret 123")));
}

TEST_P(ContractRegistration, RefusedRegistrationsChangeNothing)
{
    addAccount(QStringLiteral("taken@example.org"), QStringLiteral("first password"));
    const size_t accountsBefore = accountsOperator.accountCount();
    const struct {
        const char* email;
        const char* password;
        const char* code;
    } cases[] = {
        { "taken@example.org", "second password", "email-already-in-use" },
        { "Someone@Velmora.co.uk", "a fine password", "operation-not-allowed" },
        { "new@example.org", "short", "weak-password" },
        { "not an address", "a fine password", "invalid-email" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(failureCode(auth->createAccount(QString::fromUtf8(c.email), QString::fromUtf8(c.password))),
            QString::fromUtf8(c.code));
        EXPECT_FALSE(auth->currentUser().has_value());
    }
    // No refused case made an account.
    EXPECT_EQ(accountsOperator.accountCount(), accountsBefore);
}

// A detail is as long as the desktop's form field for it takes at most: a longer one,
// which only a modified desktop sends, is refused and keeps nothing.
TEST_P(ContractRegistration, ADetailLongerThanItsFormFieldIsRefused)
{
    const size_t accountsBefore = accountsOperator.accountCount();
    // longest is exactly kMaxRegistrationTextLength characters; overlong one more.
    const QString longest(accounts::kMaxRegistrationTextLength, u'a');
    const QString overlong = longest + u'a';
    const QString email = QStringLiteral("long@example.org");
    const QString password = QStringLiteral("a fine password");
    // Refused before any account is made, so the count stays and nobody is signed in.
    EXPECT_EQ(failureCode(auth->createAccount(email, password, { { QStringLiteral("name"), overlong } })),
        QStringLiteral("invalid-argument"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(accountsOperator.accountCount(), accountsBefore);
    // A detail at the limit is accepted and the student is signed in.
    await(auth->createAccount(email, password, { { QStringLiteral("name"), longest } }));
    // Keeping details later is held to the same limit; the kept name stays as it was.
    EXPECT_EQ(failureCode(auth->keepRegistrationDetails({ { QStringLiteral("phone"), overlong } })),
        QStringLiteral("invalid-argument"));
    EXPECT_EQ(await(auth->registrationDetails()), (ValueMap { { QStringLiteral("name"), longest } }));
}

// Parses every password-reset-*.json in name order; a file that cannot be opened is skipped, and
// nlohmann::json::parse throws on one that is not JSON.
QList<nlohmann::json> resetRequestsIn(const QString& folder)
{
    QList<nlohmann::json> out;
    // The server's spool holds the outboxes' e-mails beside the reset requests.
    const QStringList names
        = QDir(folder).entryList({ QStringLiteral("password-reset-*.json") }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.append(nlohmann::json::parse(file.readAll().toStdString()));
    }
    return out;
}

TEST_P(ContractRegistration, PasswordResetWritesTheTokenForTheMailSystemOnlyAndIsThrottled)
{
    addAccount(QStringLiteral("mina@example.org"), QStringLiteral("first password"));
    // Counted first because the spool may already hold requests from earlier tests.
    const qsizetype before = resetRequestsIn(outboxDir()).size();
    await(auth->sendPasswordReset(QStringLiteral("Mina@example.org")));
    await(auth->sendPasswordReset(QStringLiteral("nobody@example.org")));
    const QList<nlohmann::json> requests = resetRequestsIn(outboxDir());
    // Only one new request, for the known address.
    ASSERT_EQ(requests.size(), before + 1) << "an address without an account gets nothing, and is not told";
    EXPECT_EQ(requests.back()["email"], "mina@example.org");
    // The token is at least 32 characters.
    EXPECT_GE(requests.back()["token"].get<std::string>().size(), 32u);
    // The outbox is not readable by group or others.
    EXPECT_EQ(QFile::permissions(outboxDir()) & (QFile::ReadGroup | QFile::ReadOther), 0);
    // "Mina@" above and "mina@" here count as one address, so this second request is throttled.
    EXPECT_EQ(failureCode(auth->sendPasswordReset(QStringLiteral("mina@example.org"))),
        QStringLiteral("too-many-requests"));
}

// Whether an address has an account shows neither in the answer nor in the work done
// for it: a reset writes a mail to the disk for both, so a folder that cannot take it
// fails both alike.
TEST_P(ContractRegistration, APasswordResetWhoseMailCannotBeWrittenFailsAlikeForAnyAddress)
{
    addAccount(QStringLiteral("mina@example.org"), QStringLiteral("first password"));
    const QString outbox = outboxDir();
    const QString aside = outbox + QStringLiteral(".aside");
    // An existing outbox is moved aside so the blocker can take its place.
    ASSERT_TRUE(!QFileInfo::exists(outbox) || QDir().rename(outbox, aside));
    // A file where the folder should be, which no folder can be made at.
    QFile blocker(outbox);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The guard puts the outbox back whatever the test's result.
    const auto restore = qScopeGuard([&] {
        QFile::remove(outbox);
        if (QFileInfo::exists(aside))
            QDir().rename(aside, outbox);
    });
    const auto answerFor = [&](const QString& email) {
        try {
            await(auth->sendPasswordReset(email));
        } catch (const ServiceError& e) {
            return e.code() + u'|' + e.message();
        }
        return QString();
    };
    // "unavailable|" is 12 characters, so the code is checked without fixing the message.
    const std::string known = answerFor(QStringLiteral("mina@example.org")).toStdString();
    EXPECT_EQ(known.substr(0, 12), "unavailable|") << known;
    // The unknown address gets exactly the same code and message.
    EXPECT_EQ(answerFor(QStringLiteral("nobody@example.org")).toStdString(), known);
}

class ContractSecondFactor : public OnBothAuth { };

TEST_P(ContractSecondFactor, SignInWithAFactorNeedsItsCodeAndThenCarriesTheClaim)
{
    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    // The new factor is listed with the display name given at enrolment.
    const std::vector<EnrolledFactor> factors = await(auth->enrolledFactors());
    ASSERT_EQ(factors.size(), 1u);
    EXPECT_EQ(factors[0].factorId, QStringLiteral("totp"));
    EXPECT_EQ(factors[0].displayName, QStringLiteral("Velmora Authenticator"));
    const ValueMap enrolledClaims = await(auth->idToken(true)).claims;
    EXPECT_FALSE(enrolledClaims.value(QStringLiteral("firebase")).toMap().contains(QStringLiteral("sign_in_second_factor")))
        << "enrolment does not add the claim to the current session";
    await(auth->signOut());

    // Between the password and the code nobody is signed in.
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    EXPECT_FALSE(auth->currentUser().has_value());
    ASSERT_EQ(resolver->hints().size(), 1u);
    EXPECT_EQ(resolver->hints()[0], factors[0]);
    const QString hint = resolver->hints()[0].uid;
    // Any six digits other than codeAt(key, 1): "111111" when that code is "000000".
    const QString wrong = codeAt(key, 1) == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(failureCode(resolver->resolve(hint, wrong)), QStringLiteral("invalid-verification-code"));
    // A right code for a factor uid that does not exist answers multi-factor-info-not-found.
    EXPECT_EQ(failureCode(resolver->resolve(QStringLiteral("no-such-factor"), codeAt(key, 1))),
        QStringLiteral("multi-factor-info-not-found"));
    await(resolver->resolve(hint, codeAt(key, 1)));
    ASSERT_TRUE(auth->currentUser().has_value());
    // A forced token after the challenge carries the factor kind and its uid.
    const ValueMap provider = await(auth->idToken(true)).claims.value(QStringLiteral("firebase")).toMap();
    EXPECT_EQ(provider.value(QStringLiteral("sign_in_second_factor")), Value(QStringLiteral("totp")));
    EXPECT_EQ(provider.value(QStringLiteral("second_factor_identifier")), Value(hint));
    // The resolver is used up once it succeeds.
    EXPECT_EQ(failureCode(resolver->resolve(hint, codeAt(key, 1))), QStringLiteral("session-expired"))
        << "a challenge finishes one sign-in";

    // Unenrolling removes the factor; a second unenroll of it is not found.
    await(auth->unenroll(hint));
    EXPECT_TRUE(await(auth->enrolledFactors()).empty());
    EXPECT_EQ(failureCode(auth->unenroll(hint)), QStringLiteral("multi-factor-info-not-found"));
}

TEST_P(ContractSecondFactor, WrongCodesAreCountedApartFromPasswords)
{
    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    const QString wrong = codeAt(key, 1) == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // A fresh challenge each time; the right passwords must not clear the wrong-code count.
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i) {
        // Every password sign-in is right; it must not reset the count of wrong codes.
        const auto resolver = challengeFor(kStaffAddress, kPassword);
        ASSERT_TRUE(resolver);
        EXPECT_EQ(failureCode(resolver->resolve(resolver->hints()[0].uid, wrong)),
            QStringLiteral("invalid-verification-code"));
    }
    const auto last = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(last);
    // After kMaxFailures wrong codes even the right one is throttled.
    EXPECT_EQ(failureCode(last->resolve(last->hints()[0].uid, codeAt(key, 1))), QStringLiteral("too-many-requests"));
}

TEST_P(ContractSecondFactor, AChallengeOpenedBeforeAPasswordChangeFailsAfterIt)
{
    const auto account = addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    // A password change while the challenge is open ends it, and no session is made.
    accountsOperator.setPassword(account.uid, QStringLiteral("another password"));
    EXPECT_EQ(failureCode(resolver->resolve(resolver->hints()[0].uid, codeAt(key, 1))), QStringLiteral("session-expired"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_P(ContractSecondFactor, SecondFactorCallsNeedASignedInUser)
{
    EXPECT_EQ(failureCode(auth->generateTotpSecret()), QStringLiteral("no-current-user"));
    EXPECT_EQ(failureCode(auth->enrolledFactors()), QStringLiteral("no-current-user"));
    EXPECT_EQ(failureCode(auth->unenroll(QStringLiteral("x"))), QStringLiteral("no-current-user"));
}

TEST_P(ContractSecondFactor, ASecretIsForOneEnrolmentOfItsOwnUser)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    const TotpSecret secret = await(auth->generateTotpSecret());
    // The secret names the user and the issuer from settings, and its key is valid base32.
    EXPECT_EQ(secret.accountName, kStaffAddress);
    EXPECT_EQ(secret.issuer, settings.authenticatorIssuer);
    EXPECT_TRUE(totp::base32Decode(secret.secretKey).has_value());
    const QString wrong = codeAt(secret.secretKey) == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                                : QStringLiteral("000000");
    // A wrong code leaves the secret usable.
    EXPECT_EQ(failureCode(auth->enrollTotp(secret, wrong, QString())), QStringLiteral("invalid-verification-code"));
    TotpSecret madeUp = secret;
    madeUp.secretKey = QStringLiteral("JBFHX9CSUMMI2IFV");
    // A key this session was not given is refused even with its matching code.
    EXPECT_EQ(failureCode(auth->enrollTotp(madeUp, codeAt(madeUp.secretKey), QString())),
        QStringLiteral("session-expired"));
    // The issued secret enrols with its current code.
    await(auth->enrollTotp(secret, codeAt(secret.secretKey), QString()));
    // The same secret cannot enrol again; one factor stays.
    EXPECT_EQ(failureCode(auth->enrollTotp(secret, codeAt(secret.secretKey, 1), QString())),
        QStringLiteral("session-expired"));
    EXPECT_EQ(await(auth->enrolledFactors()).size(), 1u);
}

TEST_P(ContractSecondFactor, OnlyTheMainAdministratorPastTheSecondFactorDisablesAccounts)
{
    const QString student = QStringLiteral("sam@example.org");
    const QString other = QStringLiteral("kit@example.org");
    // The main administrator of the packaged settings, which both services decide by.
    const QString admin = QStringLiteral("admin@velmora.co.uk");
    addAccount(student, kPassword);
    addAccount(other, kPassword);
    addAccount(kStaffAddress, kPassword);
    addAccount(admin, kPassword);
    EXPECT_EQ(failureCode(auth->disableAccount(student)), QStringLiteral("no-current-user"));
    await(auth->signIn(student, kPassword));
    EXPECT_EQ(failureCode(auth->disableAccount(kStaffAddress)), QStringLiteral("permission-denied"));
    await(auth->signOut());
    await(auth->signIn(kStaffAddress, kPassword));
    EXPECT_EQ(failureCode(auth->disableAccount(other)), QStringLiteral("permission-denied"));
    EXPECT_EQ(failureCode(auth->disableAccount(admin)), QStringLiteral("permission-denied"));
    await(auth->signOut());
    // With no factor enrolled there is no gate to pass: whether one must be enrolled is
    // the application's setting, checked before it asks.
    await(auth->signIn(admin, kPassword));
    // Without an enrolled factor the administrator disables at once.
    await(auth->disableAccount(other));
    EXPECT_TRUE(accountsOperator.byEmail(other)->disabled);
    await(auth->signOut());
    const QString key = enrolFactor(admin, kPassword);
    // After enrolling, the session must prove the factor by signing in again.
    EXPECT_EQ(failureCode(auth->disableAccount(student)), QStringLiteral("permission-denied"))
        << "the session that enrolled the factor has not proved it";
    await(auth->signOut());
    const auto resolver = challengeFor(admin, kPassword);
    ASSERT_TRUE(resolver);
    await(resolver->resolve(resolver->hints()[0].uid, codeAt(key, 1)));

    // Padded, mixed-case address is found; an address without an account also succeeds.
    await(auth->disableAccount(QStringLiteral(" Sam@Example.org ")));
    await(auth->disableAccount(QStringLiteral("nobody@example.org")));
    EXPECT_TRUE(accountsOperator.byEmail(student)->disabled);
    // Only the student is disabled; staff and administrator are untouched.
    EXPECT_FALSE(accountsOperator.byEmail(kStaffAddress)->disabled);
    EXPECT_FALSE(accountsOperator.byEmail(admin)->disabled);
    // The administrator's own session still reloads.
    await(auth->reload());
    await(auth->signOut());
    EXPECT_EQ(failureCode(auth->signIn(student, kPassword)), QStringLiteral("user-disabled"));
}

// Each suite is registered once for each service.
VELMORA_ON_BOTH_AUTH(ContractSignIn);
VELMORA_ON_BOTH_AUTH(ContractRegistration);
VELMORA_ON_BOTH_AUTH(ContractSecondFactor);

} // namespace
} // namespace velmora::test
