/*
 * Tests of SessionStore against the shared Postgres test backend. Sessions are started directly in
 * SQL through the static SessionStore calls, then resolved by token into a Caller or into no
 * value. Accounts are cleared before each test and inserted by hand, and each sign-in reads the
 * account's current token generation. Bumping that generation or disabling the account must
 * therefore end sessions. Further tests cover the staff second-factor rule read from a stored
 * document, idle time and total lifetime, and that only a digest of each token reaches the
 * sessions table.
 */
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "server/session_store.h"
#include "tests/support/local_backend.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using server::Caller;
using server::SessionStore;
using server::SqlConnection;
using server::SqlParam;

// The sessions table of the shared test backend, with the packaged settings' staff
// domain and main administrator.
class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedBackend().clearAccounts();
    }

    void addAccount(const QString& uid, const QString& email)
    {
        pool.withConnection([&](SqlConnection& sql) {
            sql.run("INSERT INTO accounts (uid, email, password_hash, created_millis) VALUES ($1, $2, 'x', 0)",
                { SqlParam::text(uid), SqlParam::text(email) });
        });
    }

    std::string signIn(const QString& uid, const QString& secondFactorUid = {})
    {
        std::string token;
        pool.withConnection([&](SqlConnection& sql) {
            // The session is started with the account's current token generation; once the
            // generation is bumped, as at the password-change step below, earlier sessions stop
            // resolving.
            const qint64 generation
                = sql.run("SELECT token_generation::text FROM accounts WHERE uid = $1", { SqlParam::text(uid) })
                      .bytes(0, 0)
                      .toLongLong();
            token = SessionStore::start(sql, uid, generation, secondFactorUid, QDateTime::currentMSecsSinceEpoch());
        });
        return token;
    }

    void runSql(const char* statement, const QString& uid)
    {
        pool.withConnection([&](SqlConnection& sql) { sql.run(statement, { SqlParam::text(uid) }); });
    }

    server::ConnectionPool pool { sharedBackend().conninfo(), 2 };
    SessionStore sessions { pool, QStringLiteral("Velmora.co.uk "), QStringLiteral("Admin@velmora.co.uk") };
};

TEST_F(SessionStoreTest, ACallerIsWhoTheSessionSignedInAs)
{
    addAccount("s", "sam@example.com");
    addAccount("r", "rowan@velmora.co.uk");
    addAccount("a", "admin@velmora.co.uk");
    struct Case {
        const char* uid;
        const char* factor;
        Caller expected;
    };
    // As the cases show, the first flag of Caller is set when the session has a second factor. The
    // second is set only for the main administrator signed in with one. An email outside the staff
    // domain gives Kind::Student.
    const Case cases[] = {
        { "s", "", { Caller::Kind::Student, "sam@example.com", false, false } },
        { "r", "", { Caller::Kind::Staff, "rowan@velmora.co.uk", false, false } },
        { "r", "f1", { Caller::Kind::Staff, "rowan@velmora.co.uk", true, false } },
        { "a", "f2", { Caller::Kind::Staff, "admin@velmora.co.uk", true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string token = signIn(c.uid, c.factor);
        EXPECT_EQ(sessions.resolve(token), c.expected);
    }
    // An unknown token yields no value at all, which sets a rejected session apart from a
    // signed-out call.
    EXPECT_EQ(sessions.resolve(""), Caller {}) << "a call without a token is signed out";
    EXPECT_EQ(sessions.resolve("not-a-session"), std::nullopt);
}

TEST_F(SessionStoreTest, AStaffCallerCarriesWhetherTheStoredRuntimeSettingsRequireASecondFactor)
{
    sharedBackend().clearDocuments();
    addAccount("s", "sam@example.com");
    addAccount("r", "rowan@velmora.co.uk");
    const std::string student = signIn("s");
    const std::string staff = signIn("r");
    // Writes the runtimeServices document under publicConfig and commits it, so the next resolve
    // sees it.
    const auto storeSettings = [this](const ValueMap& settings) {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Set;
        write.document = server::documentAt({ QStringLiteral("publicConfig"), QStringLiteral("runtimeServices") });
        write.data = settings;
        pool.withConnection([&](SqlConnection& sql) {
            sql.run("BEGIN");
            server::PostgresDocumentStore().writeInTransaction(sql, { write }, Timestamp::fromMillis(0));
            sql.run("COMMIT");
        });
    };
    // Each call resolves afresh, so a change to the stored document shows on the next call with
    // the same session.
    const auto required = [this](const std::string& token) { return sessions.resolve(token)->secondFactorRequired; };

    EXPECT_FALSE(required(staff)) << "no stored settings ask for nothing";
    storeSettings({ { "staffMfaRequired", true }, { "pushDeliveryEnabled", true } });
    EXPECT_TRUE(required(staff));
    EXPECT_FALSE(required(student)) << "a student is never held to a staff rule";
    storeSettings({ { "staffMfaRequired", false } });
    EXPECT_FALSE(required(staff)) << "the same session is past the gate once the settings ask for no factor";
    storeSettings({ { "staffMfaRequired", "yes" } });
    EXPECT_FALSE(required(staff)) << "only a stored true requires a factor";
}

TEST_F(SessionStoreTest, SessionsEndBySignOutPasswordChangeAndDisable)
{
    addAccount("s", "sam@example.com");
    addAccount("t", "tess@example.com");
    const std::string first = signIn("s");
    const std::string second = signIn("s");
    const std::string other = signIn("t");

    // end takes the token's digest rather than the token, since the digest is what identifies the
    // session row.
    pool.withConnection([&](SqlConnection& sql) { SessionStore::end(sql, SessionStore::digestOf(first)); });
    EXPECT_EQ(sessions.resolve(first), std::nullopt);
    EXPECT_TRUE(sessions.resolve(second)) << "signing out ends only that desktop's session";

    runSql("UPDATE accounts SET token_generation = token_generation + 1 WHERE uid = $1", "s");
    EXPECT_EQ(sessions.resolve(second), std::nullopt) << "a password change ends every session";
    const std::string after = signIn("s");
    EXPECT_TRUE(sessions.resolve(after));

    runSql("UPDATE accounts SET disabled = true WHERE uid = $1", "s");
    EXPECT_EQ(sessions.resolve(after), std::nullopt);
    EXPECT_TRUE(sessions.resolve(other)) << "another account's session goes on";
}

TEST_F(SessionStoreTest, ASessionEndsOnceUnusedForItsIdleTimeOrPastItsLifetime)
{
    constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
    // An idle limit of 14 days and a total lifetime of 30 days, in milliseconds.
    const server::SessionLifetime lifetime { 14 * kDay, 30 * kDay };
    const SessionStore bounded(pool, QStringLiteral("velmora.co.uk"), QStringLiteral("admin@velmora.co.uk"), lifetime);
    addAccount("s", "sam@example.com");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Case {
        const char* name;
        qint64 signedInAgo;
        qint64 usedAgo;
        bool lasts;
    };
    // Reaching a bound ends the session: unused for exactly 14 days, or signed in exactly 30 days
    // ago. Unused for 13 days within 29 days lasts. SignedInIn1970 sets auth_millis to now - now,
    // which is 0.
    const Case cases[] = {
        { "UsedJustNow", 0, 0, true },
        { "UsedWithinItsIdleTime", 29 * kDay, 13 * kDay, true },
        { "UnusedForItsIdleTime", 15 * kDay, 14 * kDay, false },
        { "PastItsLifetimeThoughUsed", 30 * kDay, 0, false },
        { "SignedInIn1970", now, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = signIn("s");
        pool.withConnection([&](SqlConnection& sql) {
            // The times are written straight into the row after signing in, which backdates the
            // session without waiting.
            sql.run("UPDATE sessions SET auth_millis = $2, last_used_millis = $3 WHERE token_digest = $1",
                { SqlParam::blob(SessionStore::digestOf(token)), SqlParam::text(QByteArray::number(now - c.signedInAgo)),
                    SqlParam::text(QByteArray::number(now - c.usedAgo)) });
        });
        // Either resolve or find may remove an ended row; the count taken after both checks that
        // it is gone.
        EXPECT_EQ(bounded.resolve(token).has_value(), c.lasts);
        pool.withConnection([&](SqlConnection& sql) {
            EXPECT_EQ(SessionStore::find(sql, token, lifetime).has_value(), c.lasts);
            const qint64 kept = sql.run("SELECT count(*)::text FROM sessions WHERE token_digest = $1",
                                      { SqlParam::blob(SessionStore::digestOf(token)) })
                                    .bytes(0, 0)
                                    .toLongLong();
            EXPECT_EQ(kept, c.lasts ? 1 : 0) << "an ended session is removed";
        });
    }
}

TEST_F(SessionStoreTest, OnlyTheTokensDigestIsStored)
{
    addAccount("s", "sam@example.com");
    const std::string token = signIn("s");
    pool.withConnection([&](SqlConnection& sql) {
        const auto rows = sql.run("SELECT token_digest FROM sessions");
        ASSERT_EQ(rows.size(), 1);
        // The stored value equals digestOf(token), and the raw token must not appear in it even as
        // a substring.
        EXPECT_EQ(rows.bytes(0, 0), SessionStore::digestOf(token));
        EXPECT_FALSE(rows.bytes(0, 0).contains(QByteArray::fromStdString(token)));
    });
}

} // namespace
} // namespace velmora::test
