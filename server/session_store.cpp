/*
 * Turns the session token a call carries into the caller it acts for, and starts and ends sessions
 * in the sessions table. A token is never stored: every lookup hashes it with SHA-256 and matches
 * the digest, joined to the account so that a changed token generation or a disabled account
 * refuses it. find and resolve both pass a found row through lasts, which deletes an expired
 * session or now and then refreshes its last use. callerOfCall reads the token from a gRPC call's
 * metadata, asks the resolver, and asks accountDisabled only to choose the error for a refused
 * token.
 */
#include "server/session_store.h"

#include "server/call_in_progress.h"
#include "server/second_factor_setting.h"

#include "platform/auth/email_address.h"
#include "platform/auth/password_hash.h"
#include "platform/core/clock.h"
#include "platform/core/service_error.h"
#include "remote/remote_session.h"

#include <QCryptographicHash>

#include <algorithm>

#include <grpcpp/server_context.h>

namespace velmora::server {

// The desktop sends the token under the key the server reads it from.
static_assert(kSessionTokenKey == velmora::kSessionTokenKey);

namespace {

// Binds a 64-bit number as its decimal text, as every query here binds numbers.
SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

} // namespace

// The staff domain and the main administrator's address are trimmed and lowercased once, so
// callerOf compares against them as they stand.
SessionStore::SessionStore(
    ConnectionPool& pool, QString staffEmailDomain, QString mainAdminEmail, SessionLifetime lifetime)
    : pool_(&pool)
    , staffEmailDomain_(staffEmailDomain.trimmed().toLower())
    , mainAdminEmail_(mainAdminEmail.trimmed().toLower())
    , lifetime_(lifetime)
{
}

bool SessionStore::lasts(SqlConnection& sql, const StoredSession& session, const SessionLifetime& lifetime)
{
    const qint64 now = Clock::current().nowMillis();
    // Either limit ends the session. With an absolute lifetime of eight hours, one signed in eight
    // hours ago ends even if it was used a second ago. Its row is deleted, so a later lookup finds
    // nothing.
    if (now - session.authMillis >= lifetime.absoluteMillis || now - session.lastUsedMillis >= lifetime.idleMillis) {
        end(sql, session.tokenDigest);
        return false;
    }
    // A hundredth of the idle lifetime is as precise as its end needs to be.
    if (now - session.lastUsedMillis >= std::max<qint64>(1000, lifetime.idleMillis / 100))
        sql.run("UPDATE sessions SET last_used_millis = $2 WHERE token_digest = $1",
            { SqlParam::blob(session.tokenDigest), number(now) });
    // The refresh above is throttled. With an idle lifetime of 1,800,000 ms, the stamp moves only
    // after 18,000 ms since the last one. Below 100,000 ms, the 1,000 ms floor applies.
    return true;
}

QByteArray SessionStore::digestOf(std::string_view token)
{
    // Hashes the token's bytes as given into the 32-byte SHA-256 digest that token_digest holds
    // and that every lookup and deletion matches.
    return QCryptographicHash::hash(QByteArrayView(token.data(), qsizetype(token.size())), QCryptographicHash::Sha256);
}

std::optional<StoredSession> SessionStore::find(
    SqlConnection& sql, std::string_view sessionToken, const SessionLifetime& lifetime)
{
    const QByteArray digest = digestOf(sessionToken);
    // The join refuses the token once the account's token generation has moved past the one stored
    // at sign-in, or once the account is disabled; no row means no live session.
    const SqlRows rows = sql.run(
        "SELECT s.account_uid, a.email, s.second_factor_uid, s.auth_millis::text, s.last_used_millis::text "
        "FROM sessions s JOIN accounts a ON a.uid = s.account_uid "
        "WHERE s.token_digest = $1 AND s.token_generation = a.token_generation AND NOT a.disabled",
        { SqlParam::blob(digest) });
    if (rows.size() == 0)
        return std::nullopt;
    StoredSession session { digest, QString::fromUtf8(rows.bytes(0, 0)), QString::fromUtf8(rows.bytes(0, 1)),
        QString::fromUtf8(rows.bytes(0, 2)), rows.bytes(0, 3).toLongLong(), rows.bytes(0, 4).toLongLong() };
    if (!lasts(sql, session, lifetime))
        return std::nullopt;
    // Reached only once the session has passed its lifetime check.
    CallInProgress::countAgainstAccount(session.email.toStdString());
    return session;
}

std::string SessionStore::start(SqlConnection& sql, const QString& accountUid, qint64 tokenGeneration,
    const QString& secondFactorUid, qint64 nowMillis)
{
    // 32 random bytes in unpadded URL-safe Base64 make a 43-character token; only its digest goes
    // into the table.
    const std::string token = accounts::randomBytes(32)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                  .toStdString();
    // The same $5 fills both times, so a new session starts with both lifetimes whole.
    sql.run("INSERT INTO sessions (token_digest, account_uid, token_generation, second_factor_uid, auth_millis, "
            "last_used_millis) VALUES ($1, $2, $3, $4, $5, $5)",
        { SqlParam::blob(digestOf(token)), SqlParam::text(accountUid),
            SqlParam::text(QByteArray::number(tokenGeneration)), SqlParam::text(secondFactorUid),
            SqlParam::text(QByteArray::number(nowMillis)) });
    return token;
}

void SessionStore::end(SqlConnection& sql, const QByteArray& tokenDigest)
{
    sql.run("DELETE FROM sessions WHERE token_digest = $1", { SqlParam::blob(tokenDigest) });
}

void SessionStore::endAll(SqlConnection& sql, const QString& accountUid, const QByteArray& keptDigest)
{
    // Deletes by account and spares only the row whose digest equals keptDigest.
    sql.run("DELETE FROM sessions WHERE account_uid = $1 AND token_digest <> $2",
        { SqlParam::text(accountUid), SqlParam::blob(keptDigest) });
}

Caller SessionStore::callerOf(const QString& email, const QString& secondFactorUid) const
{
    Caller caller;
    caller.email = email.toStdString();
    caller.secondFactorProved = !secondFactorUid.isEmpty();
    const bool staff = accounts::isStaffEmail(email, staffEmailDomain_);
    caller.kind = staff ? Caller::Kind::Staff : Caller::Kind::Student;
    // As the desktop decides it: the one address of the settings, never when it is empty.
    caller.mainAdministrator = staff && !mainAdminEmail_.isEmpty() && email == mainAdminEmail_;
    return caller;
}

std::optional<Caller> SessionStore::resolve(std::string_view sessionToken) const
{
    // An empty token yields an empty, signed-out Caller rather than nullopt, which is kept for a
    // token naming no live session.
    if (sessionToken.empty())
        return Caller {};
    // The runtime settings come in the same statement: whether staff must prove a
    // second factor is asked on nearly every staff call.
    std::optional<Caller> caller;
    pool_->withConnection([&](SqlConnection& sql) {
        const QByteArray digest = digestOf(sessionToken);
        // The subquery adds the runtime settings document's data, NULL when that document is
        // absent.
        const SqlRows rows = sql.run(
            "SELECT a.email, s.second_factor_uid, "
            "(SELECT d.data FROM documents d WHERE d.parent = $2 AND d.id = $3), s.auth_millis::text, "
            "s.last_used_millis::text FROM sessions s "
            "JOIN accounts a ON a.uid = s.account_uid "
            "WHERE s.token_digest = $1 AND s.token_generation = a.token_generation AND NOT a.disabled",
            { SqlParam::blob(digest), SqlParam::text(QByteArray(kRuntimeSettingsParent)),
                SqlParam::text(QByteArray(kRuntimeSettingsId)) });
        if (rows.size() == 0)
            return;
        // Only the digest and the two times are filled, which is all lasts reads.
        StoredSession session;
        session.tokenDigest = digest;
        session.authMillis = rows.bytes(0, 3).toLongLong();
        session.lastUsedMillis = rows.bytes(0, 4).toLongLong();
        if (!lasts(sql, session, lifetime_))
            return;
        caller = callerOf(QString::fromUtf8(rows.bytes(0, 0)), QString::fromUtf8(rows.bytes(0, 1)));
        CallInProgress::countAgainstAccount(caller->email);
        // Only staff get secondFactorRequired; an absent settings document arrives as nullopt.
        if (caller->kind == Caller::Kind::Staff)
            caller->secondFactorRequired
                = staffSecondFactorRequired(rows.isNull(0, 2) ? std::nullopt : std::optional(rows.bytes(0, 2)));
    });
    return caller;
}

bool SessionStore::accountDisabled(std::string_view sessionToken) const
{
    bool disabled = false;
    pool_->withConnection([&](SqlConnection& sql) {
        const SqlRows rows = sql.run("SELECT a.disabled::text FROM sessions s JOIN accounts a ON a.uid = s.account_uid "
                                     "WHERE s.token_digest = $1",
            { SqlParam::blob(digestOf(sessionToken)) });
        // Unlike resolve, this skips the generation check, so a disabled account's session is
        // still found. PostgreSQL writes the boolean as the text "true" or "false", and no row
        // answers false.
        disabled = rows.size() > 0 && rows.bytes(0, 0) == "true";
    });
    return disabled;
}

std::string sessionTokenOf(const grpc::ServerContext& context)
{
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find(grpc::string_ref(kSessionTokenKey.data(), kSessionTokenKey.size()));
    if (found == metadata.end())
        return {};
    return std::string(found->second.data(), found->second.size());
}

Caller callerOfCall(const grpc::ServerContext& context, const CallerResolver& callers)
{
    const std::string token = sessionTokenOf(context);
    if (token.empty())
        return {};
    const std::optional<Caller> caller = callers.resolve(token);
    // accountDisabled runs only after resolve refuses, so a live session costs one query, and a
    // disabled account is told apart from an ended session.
    if (!caller && callers.accountDisabled(token))
        throw ServiceError(QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled."));
    if (!caller)
        throw ServiceError(QStringLiteral("unauthenticated"), QStringLiteral("The session has ended."));
    return *caller;
}

} // namespace velmora::server
