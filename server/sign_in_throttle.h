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

// An attempt counted as failed for every subject of its limits, or refused.
struct Reservation {
    // The counted failures; none when the attempt is refused.
    std::vector<qint64> ids;
    // When refused: the time until one more attempt is allowed, and the place among
    // the limits of the one that keeps it waiting longest.
    qint64 waitMillis = 0;
    size_t refusedBy = 0;

    bool refused() const { return ids.empty(); }
};

// Counts the attempt as failed for every subject before it is checked; when a subject
// has used up its limit within the window, counts nothing and says which limit.
Reservation reserve(
    SqlConnection& sql, Kind kind, const std::vector<Limit>& limits, qint64 nowMillis, qint64 windowMillis);
// The attempt did not fail after all: its failures stop counting.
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
