/*
 * Builds the session fixture: the embedded authentication and push services over the test's data
 * folder, plus helpers for staff sessions. The helpers write accounts directly into the accounts
 * file, sign in at the service, enrol a TOTP authenticator and complete a second-factor sign-in.
 * Every authenticator code is computed from the fixture clock, so moving the clock moves tests
 * onto a fresh code. Accounts are hashed with the same settings the service is built with, which
 * is what lets the service verify kPassword.
 */
#include "tests/store/session_fixture.h"

#include "platform/auth/accounts_store.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/totp.h"

namespace velmora::test {

SessionTest::SessionTest()
{
    authSettings = storeTestSettings();
    authSettings.passwordHash = PasswordHashSettings{1, 8 * 1024};
    authSettings.authenticatorIssuer = QStringLiteral("Velmora");
    auto authentication = std::make_unique<EmbeddedAuthentication>(authSettings, dataDir.path());
    auth = authentication.get();
    // The service is opened before it is handed to the registry, so the store only ever sees an
    // opened service.
    await(auth->open());
    services.add<Authentication>(QStringLiteral("authentication"), std::move(authentication));
    auto messaging = std::make_unique<EmbeddedPushMessaging>(dataDir.path());
    push = messaging.get();
    services.add<PushMessaging>(QStringLiteral("push"), std::move(messaging));
}

void SessionTest::addAccount(const QString& email, const QString& displayName, bool verified)
{
    accounts::AccountsStore accountsFile(dataDir.path());
    accounts::AccountRecord account;
    // The uid is derived from the address, for example "uid-" followed by the email. A second
    // insert for the same address therefore reuses the same uid.
    account.uid = QStringLiteral("uid-") + email;
    account.email = email;
    account.passwordHash = accounts::hashPassword(kPassword, authSettings.passwordHash);
    account.displayName = displayName;
    account.emailVerified = verified;
    account.createdAt = Timestamp::fromMillis(clock.nowMillis());
    accountsFile.insertAccount(account);
}

void SessionTest::signInAtService(const QString& email)
{
    await(auth->signIn(email, kPassword));
}

QString SessionTest::authenticatorCode(const QString& secretKey) const
{
    // The key must decode as base32, because the optional result is dereferenced without a check.
    return totp::codeForStep(*totp::base32Decode(secretKey), totp::stepAt(clock.nowMillis()));
}

QString SessionTest::enrolAuthenticator(const QString& email)
{
    signInAtService(email);
    const TotpSecret secret = await(auth->generateTotpSecret());
    await(auth->enrollTotp(secret, authenticatorCode(secret.secretKey), QStringLiteral("Velmora Authenticator")));
    await(auth->signOut());
    // The enrolment spent this step's code.
    clock.advanceMillis(30'000);
    // The secret key is returned so that signInWithSecondFactor can compute later codes from it.
    return secret.secretKey;
}

void SessionTest::signInWithSecondFactor(const QString& email, const QString& secretKey)
{
    // The password sign-in is expected to throw the challenge. It is resolved with the first
    // enrolled hint and a code for the current clock. A sign-in that returns normally is reported
    // as a failure.
    try {
        signInAtService(email);
    } catch (const MultiFactorRequiredError& challenge) {
        const auto resolver = challenge.resolver();
        await(resolver->resolve(resolver->hints().front().uid, authenticatorCode(secretKey)));
        return;
    }
    ADD_FAILURE() << "the sign-in did not ask for the second factor";
}

} // namespace velmora::test
