#pragma once

#include "platform/auth/accounts_store.h"
#include "platform/auth/embedded_authentication.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/totp.h"
#include "platform/core/clock.h"
#include "platform/core/settings.h"

#include "tests/support/await.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// Packaged settings with the cheapest password hash, so a test signs in quickly.
inline Settings cheapSettings()
{
    Settings s = Settings::load(sourcePath(QStringLiteral("config/velmora.json")));
    s.passwordHash = PasswordHashSettings { 1, 8 * 1024 };
    return s;
}

// The code an authenticator app would show for a base32 key at the given time.
inline QString authenticatorCode(const QString& secretKey, qint64 atMillis)
{
    return totp::codeForStep(*totp::base32Decode(secretKey), totp::stepAt(atMillis));
}

// An address on the staff domain of the packaged settings: only the operator tool
// makes accounts for it.
inline const QString kStaffAddress = QStringLiteral("rowan@velmora.co.uk");

// An account as the operator tool makes one, made at `createdAtMillis`.
inline accounts::AccountRecord operatorAccount(const QString& email, const QString& password,
    const Settings& settings, bool verified, qint64 createdAtMillis)
{
    accounts::AccountRecord a;
    a.uid = QStringLiteral("uid-") + email;
    a.email = email;
    a.passwordHash = accounts::hashPassword(password, settings.passwordHash);
    a.displayName = QStringLiteral("Staff Member");
    a.emailVerified = verified;
    a.createdAt = Timestamp::fromMillis(createdAtMillis);
    return a;
}

// The resolver of a sign-in that needs the second factor; fails the test otherwise.
inline std::shared_ptr<MultiFactorResolver> challengeOf(Authentication& auth, const QString& email, const QString& password)
{
    try {
        await(auth.signIn(email, password));
    } catch (const MultiFactorRequiredError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("multi-factor-auth-required"));
        return e.resolver();
    }
    ADD_FAILURE() << "sign-in did not ask for the second factor";
    return nullptr;
}

// A fresh data folder, a fixed clock and an opened authentication service on them.
class AuthTest : public ::testing::Test {
protected:
    AuthTest()
        : clock(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL, Qt::UTC))
        , scoped(clock)
    {
        settings = cheapSettings();
        reopen();
    }

    // A new service on the same folder, as after a restart of the program.
    void reopen()
    {
        auth.reset();
        auth = std::make_unique<EmbeddedAuthentication>(settings, data.path());
        await(auth->open());
    }

    // An account made the way the operator tool makes one.
    accounts::AccountRecord addAccount(const QString& email, const QString& password, bool verified = true)
    {
        accounts::AccountsStore store(data.path());
        const accounts::AccountRecord a = operatorAccount(email, password, settings, verified, clock.nowMillis());
        store.insertAccount(a);
        return a;
    }

    // Signs in and enrols an authenticator; returns its secret key. Signed in afterwards.
    QString enrolFactor(const QString& email, const QString& password)
    {
        await(auth->signIn(email, password));
        const TotpSecret secret = await(auth->generateTotpSecret());
        await(auth->enrollTotp(
            secret, authenticatorCode(secret.secretKey, clock.nowMillis()), QStringLiteral("Velmora Authenticator")));
        return secret.secretKey;
    }

    std::shared_ptr<MultiFactorResolver> challengeFor(const QString& email, const QString& password)
    {
        return challengeOf(*auth, email, password);
    }

    void advanceSeconds(qint64 seconds) { clock.advanceMillis(seconds * 1000); }

    TempDataDir data;
    FixedClock clock;
    ScopedClock scoped;
    Settings settings;
    std::unique_ptr<EmbeddedAuthentication> auth;
};

} // namespace velmora::test
