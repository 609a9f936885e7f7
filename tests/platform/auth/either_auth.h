#pragma once

#include "platform/auth/accounts_store.h"
#include "platform/auth/embedded_authentication.h"
#include "platform/auth/password_hash.h"
#include "platform/auth/totp.h"
#include "remote/remote_authentication.h"
#include "remote/remote_session.h"
#include "server/account_rows.h"
#include "server/postgres_connection.h"
#include "tests/platform/auth/auth_fixture.h"
#include "tests/support/local_backend.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmora::test {

// The two implementations of the authentication service, for tests of their contract.
enum class AuthKind { Embedded, Remote };

// What the operator does to accounts behind the service's back: with the tool on a data
// folder's accounts file, or in the shared backend's database.
class AccountsOperator {
public:
    AccountsOperator(AuthKind kind, QString dataDir)
        : kind_(kind)
        , dataDir_(std::move(dataDir))
    {
        if (kind_ == AuthKind::Remote)
            pool_ = std::make_unique<server::ConnectionPool>(sharedBackend().conninfo(), 1);
    }

    template <typename Embedded, typename Remote> auto apply(Embedded embedded, Remote remote)
    {
        if (kind_ == AuthKind::Embedded) {
            accounts::AccountsStore store(dataDir_);
            return embedded(store);
        }
        using Result = decltype(embedded(std::declval<accounts::AccountsStore&>()));
        if constexpr (std::is_void_v<Result>) {
            pool_->withConnection([&](server::SqlConnection& sql) { remote(sql); });
        } else {
            Result result {};
            pool_->withConnection([&](server::SqlConnection& sql) { result = remote(sql); });
            return result;
        }
    }

    void insert(const accounts::AccountRecord& account)
    {
        apply([&](accounts::AccountsStore& s) { s.insertAccount(account); },
            [&](server::SqlConnection& sql) { server::account_rows::insert(sql, account); });
    }
    void setDisabled(const QString& uid, bool disabled)
    {
        apply([&](accounts::AccountsStore& s) { s.setDisabled(uid, disabled); },
            [&](server::SqlConnection& sql) { server::account_rows::setDisabled(sql, uid, disabled); });
    }
    void setPassword(const QString& uid, const QString& password)
    {
        const QByteArray hash = accounts::hashPassword(password, cheapSettings().passwordHash);
        apply([&](accounts::AccountsStore& s) { s.setPasswordHash(uid, hash); },
            [&](server::SqlConnection& sql) { server::account_rows::setPasswordHash(sql, uid, hash); });
    }
    void setProfile(const QString& uid, const QString& displayName, bool verified)
    {
        apply(
            [&](accounts::AccountsStore& s) {
                s.setDisplayName(uid, displayName);
                s.setEmailVerified(uid, verified);
            },
            [&](server::SqlConnection& sql) {
                server::account_rows::setDisplayName(sql, uid, displayName);
                server::account_rows::setEmailVerified(sql, uid, verified);
            });
    }
    std::optional<accounts::AccountRecord> byEmail(const QString& email)
    {
        return apply([&](accounts::AccountsStore& s) { return s.accountByEmail(email); },
            [&](server::SqlConnection& sql) { return server::account_rows::byEmail(sql, email); });
    }
    size_t accountCount()
    {
        return apply([&](accounts::AccountsStore& s) { return s.accounts().size(); },
            [&](server::SqlConnection& sql) { return server::account_rows::all(sql).size(); });
    }

private:
    AuthKind kind_;
    QString dataDir_;
    std::unique_ptr<server::ConnectionPool> pool_;
};

// The authentication contract on both implementations, on the real clock (the server
// keeps its own). `auth` is an opened service over a fresh data folder and, for the
// remote one, an empty accounts database.
class OnBothAuth : public ::testing::TestWithParam<AuthKind> {
protected:
    OnBothAuth()
        : settings(cheapSettings())
        , accountsOperator(GetParam(), data.path())
    {
        if (GetParam() == AuthKind::Remote)
            sharedBackend().clearAccounts();
        auth = openService(data.path());
    }

    static bool remote() { return GetParam() == AuthKind::Remote; }

    // A service on a data folder: a restart of the program on the same folder, or
    // another desktop on its own.
    std::unique_ptr<Authentication> openService(const QString& dataDir, int server = 0)
    {
        if (remote()) {
            auto service = std::make_unique<RemoteAuthentication>(
                sharedBackend().settingsFor(server), std::make_shared<RemoteSession>(dataDir));
            await(service->open());
            return service;
        }
        auto service = std::make_unique<EmbeddedAuthentication>(settings, dataDir);
        await(service->open());
        return service;
    }

    void reopen()
    {
        auth.reset();
        auth = openService(data.path());
    }

    // Where reset e-mails go: the data folder's outbox, or the server's spool folder.
    QString outboxDir() const
    {
        return remote() ? sharedBackend().spoolDir() : QDir(data.path()).filePath(QStringLiteral("outbox"));
    }

    accounts::AccountRecord addAccount(const QString& email, const QString& password, bool verified = true)
    {
        const accounts::AccountRecord a
            = operatorAccount(email, password, settings, verified, QDateTime::currentMSecsSinceEpoch());
        accountsOperator.insert(a);
        return a;
    }

    // The authenticator's code `steps` steps from now.
    static QString codeAt(const QString& secretKey, int steps = 0)
    {
        return authenticatorCode(secretKey, QDateTime::currentMSecsSinceEpoch() + steps * totp::kStepSeconds * 1000);
    }

    // Signs in and enrols an authenticator with the current code; returns its key.
    // A sign-in after it proves the factor with the next step's code, which the
    // allowed clock drift accepts and which was not used yet.
    QString enrolFactor(const QString& email, const QString& password)
    {
        await(auth->signIn(email, password));
        const TotpSecret secret = await(auth->generateTotpSecret());
        await(auth->enrollTotp(secret, codeAt(secret.secretKey), QStringLiteral("Velmora Authenticator")));
        return secret.secretKey;
    }

    std::shared_ptr<MultiFactorResolver> challengeFor(const QString& email, const QString& password)
    {
        return challengeOf(*auth, email, password);
    }

    TempDataDir data;
    Settings settings;
    AccountsOperator accountsOperator;
    std::unique_ptr<Authentication> auth;
};

} // namespace velmora::test

// Runs a fixture's tests once per implementation, as Embedded/<Fixture> and Remote/<Fixture>.
#define VELMORA_ON_BOTH_AUTH(Fixture)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Embedded, Fixture, ::testing::Values(::velmora::test::AuthKind::Embedded));               \
    INSTANTIATE_TEST_SUITE_P(Remote, Fixture, ::testing::Values(::velmora::test::AuthKind::Remote))
