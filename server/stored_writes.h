#pragma once

#include "server/postgres_connection.h"

#include <QString>

// The writes desktops send with an id of their own, recorded in the transaction that
// stores them. A desktop whose answer did not come (its deadline passed first, or the
// connection was lost) asks by that id whether its write was stored, and tells its user
// what is true instead of guessing.
namespace velmora::server::stored_writes {

// The longest id a desktop may give a write.
inline constexpr int kMaxIdBytes = 64;

// Records the write of `caller` with `writeId` inside the transaction that stores it.
// Throws ServiceError "deadline-exceeded" when the desktop has already asked about it:
// it was told the write was not stored, so it never is.
void record(SqlConnection& sql, const QByteArray& writeId, const QString& caller, qint64 nowMillis);

// Whether `caller`'s write with `writeId` was stored. Once this has answered false, the
// write can no longer be stored: a commit of it still under way is waited for, and one
// that comes later is refused. Runs outside any transaction.
bool settle(SqlConnection& sql, const QByteArray& writeId, const QString& caller, qint64 nowMillis);

} // namespace velmora::server::stored_writes
