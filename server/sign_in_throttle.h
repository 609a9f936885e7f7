#pragma once

#include "server/postgres_connection.h"

#include <QString>

#include <vector>

// Failed sign-in attempts and password-reset requests, counted in the database so
// that the limits hold across every server process. Each reservation is its own
// transaction under a lock per counted subject, so attempts started together on any
// server cannot all pass a limit.
namespace velmora::server::sign_in_throttle {

// What attempts are counted apart: a right password never clears second-factor
// failures. Registrations count whether they succeed or not: each costs a password hash.
enum class Kind { Password, SecondFactor, Registration };

// One count an attempt must fit: its subject (an address or a client address) and
// the failures allowed within the window.
struct Limit {
    QString subject;
    int count;
};

// An attempt counted for every subject of its limits, refused, or asked to wait for
// attempts still being checked.
struct Reservation {
    // The counted attempts; none when the attempt is refused or waits.
    std::vector<qint64> ids;
    // When refused: the time until one more attempt is allowed, and the place among
    // the limits of the one that keeps it waiting longest.
    qint64 waitMillis = 0;
    size_t refusedBy = 0;
    // The attempt would pass a limit only because of attempts whose check has not
    // ended: it is neither counted nor refused, and asks again once they have settled.
    bool awaitsChecks = false;

    bool counted() const { return !ids.empty(); }
    bool refused() const { return ids.empty() && !awaitsChecks; }
};

// Counts the attempt for every subject before it is checked: as pending (its check
// then settles it, see settleFailed and release), or for registrations as failed at
// once. Failures refuse, and so do pending attempts older than `pendingLifetimeMillis`
// (their check was lost with its server); when a subject has used up its limit within
// the window with those, counts nothing and says which limit. When it would pass a
// limit only with pending attempts, counts nothing and says it awaits their checks.
Reservation reserve(SqlConnection& sql, Kind kind, const std::vector<Limit>& limits, qint64 nowMillis,
    qint64 windowMillis, qint64 pendingLifetimeMillis);
// The check found the attempt wrong: it counts as failed.
void settleFailed(SqlConnection& sql, const std::vector<qint64>& ids);
// The attempt did not fail after all: it stops counting.
void release(SqlConnection& sql, const std::vector<qint64>& ids);
// A success clears the subject's failures of that kind.
void clear(SqlConnection& sql, Kind kind, const QString& subject);

struct ResetLimit {
    int count;
    qint64 windowMillis;
};
// Records a reset request for the address when every limit allows one and answers 0;
// otherwise records nothing and answers the milliseconds until one is allowed.
qint64 reserveResetRequest(SqlConnection& sql, const QString& email, qint64 nowMillis,
    const std::vector<ResetLimit>& limits);

} // namespace velmora::server::sign_in_throttle
