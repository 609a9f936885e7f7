#pragma once

#include "server/postgres_connection.h"

#include <QString>

// The community posts each student makes, counted in the database so that the daily
// cap holds across every server process.
namespace velmora::server::post_allowance {

// Counts one new post by `author` inside the transaction that stores it, so a post that
// is not stored is not counted. Throws ServiceError "resource-exhausted" with a sentence
// for the student when `perDay` posts were made in the 24 hours before `nowMillis`.
void countNewPost(SqlConnection& sql, const QString& author, qint64 perDay, qint64 nowMillis);

} // namespace velmora::server::post_allowance
