/*
 * Counts sign-in attempts per kind and subject in sign_in_failures, and password-reset requests
 * per address in reset_requests. reserve runs one transaction: it locks every subject, prunes rows
 * older than the window, and checks each limit. It then either refuses, asks the caller to wait
 * for pending checks, or inserts one row per limit. The check's outcome later turns those rows
 * into failures with settleFailed or removes them with release, and a success removes settled
 * failures with clear.
 */
#include "server/sign_in_throttle.h"

#include <algorithm>
#include <optional>

namespace velmora::server::sign_in_throttle {

namespace {

SqlParam number(qint64 value)
{
    return SqlParam::text(QByteArray::number(value));
}

// The text stored in the kind column; a value outside the switch yields an empty name.
QByteArray kindName(Kind kind)
{
    switch (kind) {
    case Kind::Password:
        return QByteArrayLiteral("password");
    case Kind::SecondFactor:
        return QByteArrayLiteral("second-factor");
    case Kind::Registration:
        return QByteArrayLiteral("registration");
    }
    return {};
}

// Held to the end of the transaction; every server takes the same lock for a subject.
void lockSubject(SqlConnection& sql, const QByteArray& scope, const QString& subject)
{
    // Hashes "scope/subject" to a 64-bit advisory lock key; the xact lock lasts until COMMIT, so
    // it needs the BEGIN its callers issue.
    sql.run("SELECT pg_advisory_xact_lock(hashtextextended($1 || '/' || $2, 0))",
        { SqlParam::text(scope), SqlParam::text(subject) });
}

// The time of the attempt that keeps the subject at its limit; none while below it.
// Refusing attempts are failures, and pending attempts so old that their check can no
// longer settle them (it was lost with its server); otherwise every attempt counts.
std::optional<qint64> limitingAttempt(
    SqlConnection& sql, const QByteArray& kind, const Limit& limit, qint64 since, std::optional<qint64> pendingBefore)
{
    // Ordered newest first with OFFSET count−1, the row found is the count-th most recent counted
    // attempt. With count 5 and attempts at 10, 20, 30, 40 and 50 ms within the window, it returns
    // 10, so the limit is reached. Fewer than count attempts yield no row.
    const SqlRows rows = pendingBefore
        ? sql.run("SELECT at_millis::text FROM sign_in_failures WHERE kind = $1 AND subject = $2 AND at_millis >= $3 "
                  "AND (NOT pending OR at_millis < $5) ORDER BY at_millis DESC LIMIT 1 OFFSET $4",
            { SqlParam::text(kind), SqlParam::text(limit.subject), number(since), number(limit.count - 1),
                number(*pendingBefore) })
        : sql.run("SELECT at_millis::text FROM sign_in_failures WHERE kind = $1 AND subject = $2 AND at_millis >= $3 "
                  "ORDER BY at_millis DESC LIMIT 1 OFFSET $4",
            { SqlParam::text(kind), SqlParam::text(limit.subject), number(since), number(limit.count - 1) });
    if (rows.size() == 0)
        return std::nullopt;
    return rows.bytes(0, 0).toLongLong();
}

} // namespace

Reservation reserve(SqlConnection& sql, Kind kind, const std::vector<Limit>& limits, qint64 nowMillis,
    qint64 windowMillis, qint64 pendingLifetimeMillis)
{
    const QByteArray name = kindName(kind);
    const qint64 since = nowMillis - windowMillis;
    const qint64 pendingBefore = nowMillis - pendingLifetimeMillis;
    Reservation out;
    bool refused = false;
    sql.run("BEGIN");
    for (const Limit& limit : limits)
        lockSubject(sql, name, limit.subject);
    // Every subject is locked before any is read, so the counts below cannot change under this
    // transaction.
    for (size_t i = 0; i < limits.size(); ++i) {
        const Limit& limit = limits[i];
        sql.run("DELETE FROM sign_in_failures WHERE kind = $1 AND subject = $2 AND at_millis < $3",
            { SqlParam::text(name), SqlParam::text(limit.subject), number(since) });
        if (const auto at = limitingAttempt(sql, name, limit, since, pendingBefore)) {
            const qint64 wait = *at + windowMillis - nowMillis;
            // The longest wait wins. If limit 0 waits 3,000 ms and limit 1 waits 7,000 ms, then
            // waitMillis is 7,000 and refusedBy is 1.
            if (!refused || wait > out.waitMillis) {
                out.waitMillis = wait;
                out.refusedBy = i;
            }
            refused = true;
        }
    }
    // A second pass counts fresh pending attempts too; a limit reached only with them makes the
    // attempt wait rather than be refused.
    if (!refused) {
        for (const Limit& limit : limits)
            if (limitingAttempt(sql, name, limit, since, std::nullopt))
                out.awaitsChecks = true;
    }
    if (refused || out.awaitsChecks) {
        sql.run("COMMIT");
        return out;
    }
    // A registration is counted whether or not it succeeds: nothing settles it.
    const QByteArray pending = kind == Kind::Registration ? QByteArrayLiteral("false") : QByteArrayLiteral("true");
    // The ids follow the order of the limits, one row per subject.
    for (const Limit& limit : limits)
        out.ids.push_back(
            sql.run("INSERT INTO sign_in_failures (kind, subject, at_millis, pending) VALUES ($1, $2, $3, $4) "
                    "RETURNING id::text",
                   { SqlParam::text(name), SqlParam::text(limit.subject), number(nowMillis), SqlParam::text(pending) })
                .bytes(0, 0)
                .toLongLong());
    sql.run("COMMIT");
    return out;
}

void settleFailed(SqlConnection& sql, const std::vector<qint64>& ids)
{
    // Once no longer pending, the row counts in the first pass of reserve like any failure.
    for (const qint64 id : ids)
        sql.run("UPDATE sign_in_failures SET pending = false WHERE id = $1", { number(id) });
}

void release(SqlConnection& sql, const std::vector<qint64>& ids)
{
    for (const qint64 id : ids)
        sql.run("DELETE FROM sign_in_failures WHERE id = $1", { number(id) });
}

// Attempts still being checked are left to their check: a wrong one still counts.
void clear(SqlConnection& sql, Kind kind, const QString& subject)
{
    // Rows still pending survive, so a concurrent wrong attempt still counts once settled.
    sql.run("DELETE FROM sign_in_failures WHERE kind = $1 AND subject = $2 AND NOT pending",
        { SqlParam::text(kindName(kind)), SqlParam::text(subject) });
}

qint64 reserveResetRequest(
    SqlConnection& sql, const QString& email, qint64 nowMillis, const std::vector<ResetLimit>& limits)
{
    // Pruning by the longest window keeps every row a limit can still see. With no limits, every
    // earlier row goes, nothing waits, and the request is recorded.
    qint64 longest = 0;
    for (const ResetLimit& limit : limits)
        longest = std::max(longest, limit.windowMillis);
    sql.run("BEGIN");
    lockSubject(sql, QByteArrayLiteral("reset"), email);
    sql.run("DELETE FROM reset_requests WHERE email = $1 AND at_millis <= $2",
        { SqlParam::text(email), number(nowMillis - longest) });
    qint64 wait = 0;
    for (const ResetLimit& limit : limits) {
        const SqlRows rows = sql.run("SELECT at_millis::text FROM reset_requests WHERE email = $1 AND at_millis > $2 "
                                     "ORDER BY at_millis DESC LIMIT 1 OFFSET $3",
            { SqlParam::text(email), number(nowMillis - limit.windowMillis), number(limit.count - 1) });
        // With count 3 and a 3,600,000 ms window, requests at now−1,000, now−2,000 and now−5,000
        // give now−5,000, a wait of 3,595,000 ms. The largest wait over all limits is answered.
        if (rows.size() > 0)
            wait = std::max(wait, rows.bytes(0, 0).toLongLong() + limit.windowMillis - nowMillis);
    }
    if (wait == 0)
        sql.run("INSERT INTO reset_requests (email, at_millis) VALUES ($1, $2)",
            { SqlParam::text(email), number(nowMillis) });
    sql.run("COMMIT");
    return wait;
}

} // namespace velmora::server::sign_in_throttle
