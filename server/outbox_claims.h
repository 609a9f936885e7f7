#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"

#include <QString>

#include <functional>

namespace velmora::server {

// Delivers what one request of an outbox asks for, inside the transaction that holds
// the request locked, and answers the fields to merge into it (its new status and
// when it got it). Throwing leaves the request queued for a later pass.
using OutboxHandler = std::function<ValueMap(SqlConnection& sql, const QString& id, const ValueMap& request)>;

// Hands every request of `collection` whose status is "queued" to `handle`, each in a
// transaction of its own that holds the request's row locked: a request another server
// holds is skipped, and one found no longer queued once locked is left alone, so each
// request is handled by one server once. Answers how many were handled.
int handleQueued(
    SqlConnection& sql, PostgresDocumentStore& store, const QString& collection, const OutboxHandler& handle);

// The fields of a request handled with `status` ("delivered", "refused"), with the
// time it was handled under `<status>At`.
ValueMap outcome(const QString& status);

} // namespace velmora::server
