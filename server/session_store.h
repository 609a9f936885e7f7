#pragma once

#include "server/caller.h"
#include "server/postgres_connection.h"
#include "server/server_settings.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace grpc {
class ServerContext;
}

namespace velmora::server {

// A signed-in session as the sessions table keeps it.
struct StoredSession {
    QByteArray tokenDigest;
    QString accountUid;
    QString email;
    QString secondFactorUid; // empty unless the sign-in proved a factor
    qint64 authMillis = 0;
    qint64 lastUsedMillis = 0;
};

// The sessions of the signed-in desktops. A session is a random token the desktop
// sends with every call; only its SHA-256 digest is stored, beside the account's
// token generation at sign-in. A session ends when it is signed out, and with every
// other session of its account when the password changes or the account is disabled
// (the generation no longer matches, or the account is refused), and when it outlives
// its lifetime.
class SessionStore final : public CallerResolver {
public:
    // The staff domain and the main administrator's address come from the deployment
    // settings, as on the desktop.
    SessionStore(ConnectionPool& pool, QString staffEmailDomain, QString mainAdminEmail, SessionLifetime lifetime = {});

    std::optional<Caller> resolve(std::string_view sessionToken) const override;
    bool accountDisabled(std::string_view sessionToken) const override;

    // The live session of a token: its account exists, is not disabled and has the
    // token generation the session started with, and the session is within its lifetime.
    static std::optional<StoredSession> find(
        SqlConnection& sql, std::string_view sessionToken, const SessionLifetime& lifetime);
    // Whether a session read from the table is still within its lifetime: one that is not
    // is ended here; one that is counts as used now (written only now and then, so that
    // a call costs no write).
    static bool lasts(SqlConnection& sql, const StoredSession& session, const SessionLifetime& lifetime);
    // Starts a session of the account and returns its token.
    static std::string start(SqlConnection& sql, const QString& accountUid, qint64 tokenGeneration,
        const QString& secondFactorUid, qint64 nowMillis);
    static void end(SqlConnection& sql, const QByteArray& tokenDigest);
    // Ends every session of the account but `keptDigest` (none when empty).
    static void endAll(SqlConnection& sql, const QString& accountUid, const QByteArray& keptDigest = {});
    static QByteArray digestOf(std::string_view token);

    Caller callerOf(const QString& email, const QString& secondFactorUid) const;

private:
    ConnectionPool* pool_;
    QString staffEmailDomain_;
    QString mainAdminEmail_;
    SessionLifetime lifetime_;
};

// The session token a call carries in its metadata; empty when it carries none.
std::string sessionTokenOf(const grpc::ServerContext& context);

// The caller the call's session token names: signed out without a token. Throws
// ServiceError "unauthenticated" when the token names no live session.
Caller callerOfCall(const grpc::ServerContext& context, const CallerResolver& callers);

} // namespace velmora::server
