/*
 * Tests the authenticator-code second factor: secret generation with its provisioning link,
 * enrolment, the sign-in challenge given by a MultiFactorResolver, and the claim the resulting ID
 * token carries. Each code is accepted once, so tests move the clock 30 seconds, one code step, to
 * get a code that has not yet been used. Wrong codes are counted per address across challenges and
 * throttle it for a failure window. Each challenge expires with age, with a password change, or
 * once completed. enrolFactor and challengeFor come from the fixture and leave the account with
 * one enrolled factor or an open challenge.
 */
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/people.h"

namespace velmora::test {
namespace {

// Reads the second-factor entry under the claims' nested map; it is null when the session did not
// prove a factor.
Value secondFactorClaim(const IdToken& token)
{
    return token.claims.value(QStringLiteral("firebase"))[QStringLiteral("sign_in_second_factor")];
}

TEST_F(AuthTest, SecretComesWithAProvisioningLinkForTheAccount)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    const TotpSecret secret = await(auth->generateTotpSecret());
    // The key is base32 text that decodes to exactly kSecretBytes bytes.
    EXPECT_EQ(totp::base32Decode(secret.secretKey)->size(), totp::kSecretBytes);
    // By default the label uses the signed-in address and issuer Velmora. The next check shows
    // spaces in a given address and issuer are encoded as %20, while the @ is kept.
    EXPECT_EQ(secret.provisioningLink(),
        QStringLiteral("otpauth://totp/Velmora:rowan@velmora.co.uk?secret=%1&issuer=Velmora").arg(secret.secretKey));
    EXPECT_EQ(secret.provisioningLink(QStringLiteral("a b@x.org"), QStringLiteral("Velmora Staff")),
        QStringLiteral("otpauth://totp/Velmora%20Staff:a%20b@x.org?secret=%1&issuer=Velmora%20Staff")
            .arg(secret.secretKey));
    EXPECT_NE(await(auth->generateTotpSecret()).secretKey, secret.secretKey);
}

TEST_F(AuthTest, EnrolmentListsTheFactorButDoesNotAddTheClaimToThisSession)
{
    addAccount(kStaffAddress, kPassword);
    await(auth->signIn(kStaffAddress, kPassword));
    const TotpSecret secret = await(auth->generateTotpSecret());
    // A wrong code is refused, and nothing is enrolled.
    EXPECT_EQ(failureCode(auth->enrollTotp(secret, QStringLiteral("000000"), QStringLiteral("Velmora Authenticator"))),
        QStringLiteral("invalid-verification-code"));
    EXPECT_TRUE(await(auth->enrolledFactors()).empty());

    // Spaces around the code are accepted. The enrolment time is the clock's current time.
    await(auth->enrollTotp(secret, QStringLiteral(" %1 ").arg(authenticatorCode(secret.secretKey, clock.nowMillis())),
        QStringLiteral("Velmora Authenticator")));
    const auto factors = await(auth->enrolledFactors());
    ASSERT_EQ(factors.size(), 1u);
    EXPECT_EQ(factors[0].displayName, QStringLiteral("Velmora Authenticator"));
    EXPECT_EQ(factors[0].factorId, QStringLiteral("totp"));
    EXPECT_EQ(factors[0].enrollmentTime, Timestamp::fromMillis(clock.nowMillis()));
    EXPECT_FALSE(factors[0].uid.isEmpty());
    // Even a forced token refresh lacks the claim: enrolling does not count as having proved the
    // factor in this session.
    EXPECT_TRUE(secondFactorClaim(await(auth->idToken(true))).isNull());

    // A secret is good for one enrolment only.
    EXPECT_EQ(failureCode(auth->enrollTotp(
                  secret, authenticatorCode(secret.secretKey, clock.nowMillis() + 30000), QStringLiteral("Again"))),
        QStringLiteral("session-expired"));
}

TEST_F(AuthTest, SignInWithAFactorNeedsItsCode)
{
    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    // enrolFactor used this step's code, and each code is accepted once.
    advanceSeconds(30); // the enrolment code is spent; the next step's code is fresh

    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    EXPECT_FALSE(auth->currentUser().has_value());
    ASSERT_EQ(resolver->hints().size(), 1u);
    const EnrolledFactor hint = resolver->hints()[0];
    EXPECT_EQ(hint.factorId, QStringLiteral("totp"));
    EXPECT_EQ(hint.displayName, QStringLiteral("Velmora Authenticator"));

    const QString current = authenticatorCode(key, clock.nowMillis());
    // The wrong code is picked so it can never equal the current one.
    const QString wrong = current == u"123456" ? QStringLiteral("654321") : QStringLiteral("123456");
    // A wrong code leaves the user signed out but keeps the challenge open; the right code is
    // accepted next.
    EXPECT_EQ(failureCode(resolver->resolve(hint.uid, wrong)), QStringLiteral("invalid-verification-code"));
    EXPECT_FALSE(auth->currentUser().has_value());

    await(resolver->resolve(hint.uid, current));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, kStaffAddress);
    const IdToken token = await(auth->idToken(true));
    // The claim names the factor kind, and its identifier is the hint's uid.
    EXPECT_EQ(secondFactorClaim(token), Value("totp"));
    EXPECT_EQ(
        token.claims.value(QStringLiteral("firebase"))[QStringLiteral("second_factor_identifier")], Value(hint.uid));

    // The claim lasts for the session, also across a restart, and ends with it.
    reopen();
    // After reopen() the restored session still carries the claim.
    EXPECT_EQ(secondFactorClaim(await(auth->idToken(true))), Value("totp"));
    await(auth->signOut());

    // The same code cannot finish a second sign-in, even within its step.
    const auto again = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(again);
    // The code already used to finish the first challenge is refused even inside its own step.
    EXPECT_EQ(failureCode(again->resolve(hint.uid, current)), QStringLiteral("invalid-verification-code"));
    // Nor can the code used at enrolment, one step back.
    EXPECT_EQ(failureCode(again->resolve(hint.uid, authenticatorCode(key, clock.nowMillis() - 30000))),
        QStringLiteral("invalid-verification-code"));
    // A code from the next, unused step finishes the same challenge despite the two refusals
    // above.
    advanceSeconds(30);
    await(again->resolve(hint.uid, authenticatorCode(key, clock.nowMillis())));
    // A completed challenge cannot be used twice.
    EXPECT_EQ(failureCode(again->resolve(hint.uid, authenticatorCode(key, clock.nowMillis() + 30000))),
        QStringLiteral("session-expired"));
}

// kMaxFailures wrong codes throttle the address: even the right code then fails with
// too-many-requests.
TEST_F(AuthTest, WrongCodesCountTowardsThrottlingAndOldChallengesExpire)
{
    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    advanceSeconds(30);
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    const QString uid = resolver->hints()[0].uid;
    const QString current = authenticatorCode(key, clock.nowMillis());
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures; ++i)
        EXPECT_EQ(failureCode(resolver->resolve(
                      uid, current == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000"))),
            QStringLiteral("invalid-verification-code"));
    EXPECT_EQ(failureCode(resolver->resolve(uid, current)), QStringLiteral("too-many-requests"));

    // Past the failure window a password sign-in opens a new challenge. Waiting out the challenge
    // lifetime then makes even a valid current code fail with session-expired.
    clock.advanceMillis(EmbeddedAuthentication::kFailureWindowMillis + 1000);
    const auto fresh = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(fresh);
    clock.advanceMillis(EmbeddedAuthentication::kChallengeLifetimeMillis + 1000);
    EXPECT_EQ(
        failureCode(fresh->resolve(uid, authenticatorCode(key, clock.nowMillis()))), QStringLiteral("session-expired"));
}

// The wrong-code count belongs to the address, not the challenge. kMaxFailures - 1 failures on the
// first challenge plus one on the second reach the limit, and a third challenge is throttled as
// well.
TEST_F(AuthTest, APasswordSignInDoesNotResetTheCountOfWrongCodes)
{
    addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    advanceSeconds(30);
    const QString current = authenticatorCode(key, clock.nowMillis());
    const QString wrong = current == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");

    const auto first = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(first);
    const QString uid = first->hints()[0].uid;
    for (int i = 0; i < EmbeddedAuthentication::kMaxFailures - 1; ++i)
        EXPECT_EQ(failureCode(first->resolve(uid, wrong)), QStringLiteral("invalid-verification-code"));
    // The password is right again, and a new challenge opens...
    const auto second = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(second);
    // ...but the fifth wrong code still reaches the limit.
    EXPECT_EQ(failureCode(second->resolve(uid, wrong)), QStringLiteral("invalid-verification-code"));
    EXPECT_EQ(failureCode(second->resolve(uid, current)), QStringLiteral("too-many-requests"));
    const auto third = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(third);
    EXPECT_EQ(failureCode(third->resolve(uid, current)), QStringLiteral("too-many-requests"));
    EXPECT_FALSE(auth->currentUser().has_value());

    // A right code after the window clears the count.
    clock.advanceMillis(EmbeddedAuthentication::kFailureWindowMillis + 1000);
    const auto fourth = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(failureCode(fourth->resolve(uid, wrong)), QStringLiteral("invalid-verification-code"));
    await(fourth->resolve(uid, authenticatorCode(key, clock.nowMillis())));
    EXPECT_EQ(accounts::AccountsStore(data.path())
                  .failuresSince(accounts::AccountsStore::AttemptKind::SecondFactor, kStaffAddress, 0),
        0);
}

// A password change set directly in the store ends a challenge opened before it.
TEST_F(AuthTest, AChallengeOpenedBeforeAPasswordChangeFailsAfterIt)
{
    const auto account = addAccount(kStaffAddress, kPassword);
    const QString key = enrolFactor(kStaffAddress, kPassword);
    await(auth->signOut());
    advanceSeconds(30);
    const auto resolver = challengeFor(kStaffAddress, kPassword);
    ASSERT_TRUE(resolver);
    // The operator's set-password (an applied reset takes the same road).
    accounts::AccountsStore(data.path())
        .setPasswordHash(account.uid, accounts::hashPassword(QStringLiteral("new one 12"), settings.passwordHash));
    // The refused code is accepted by the fresh challenge below, so this refusal did not use it
    // up.
    EXPECT_EQ(failureCode(resolver->resolve(resolver->hints()[0].uid, authenticatorCode(key, clock.nowMillis()))),
        QStringLiteral("session-expired"));
    EXPECT_FALSE(auth->currentUser().has_value());

    const auto fresh = challengeFor(kStaffAddress, QStringLiteral("new one 12"));
    ASSERT_TRUE(fresh);
    await(fresh->resolve(fresh->hints()[0].uid, authenticatorCode(key, clock.nowMillis())));
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST_F(AuthTest, RemovingTheFactorEndsTheChallenge)
{
    addAccount(kStaffAddress, kPassword);
    enrolFactor(kStaffAddress, kPassword);
    const auto factors = await(auth->enrolledFactors());
    // An unknown factor id is refused with its own code. Once the real factor is removed, a
    // password sign-in completes without any challenge.
    EXPECT_EQ(
        failureCode(auth->unenroll(QStringLiteral("no-such-factor"))), QStringLiteral("multi-factor-info-not-found"));
    await(auth->unenroll(factors[0].uid));
    EXPECT_TRUE(await(auth->enrolledFactors()).empty());
    await(auth->signOut());
    await(auth->signIn(kStaffAddress, kPassword)); // no challenge any more
    EXPECT_TRUE(auth->currentUser().has_value());
}

// The fixture starts signed out, so every one of these calls fails with no-current-user.
TEST_F(AuthTest, SecondFactorCallsNeedASignedInUser)
{
    EXPECT_EQ(failureCode(auth->generateTotpSecret()), QStringLiteral("no-current-user"));
    EXPECT_EQ(failureCode(auth->enrolledFactors()), QStringLiteral("no-current-user"));
    EXPECT_EQ(failureCode(auth->unenroll(QStringLiteral("x"))), QStringLiteral("no-current-user"));
    EXPECT_EQ(failureCode(auth->reload()), QStringLiteral("no-current-user"));
}

} // namespace
} // namespace velmora::test
