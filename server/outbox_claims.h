#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"

#include <QString>

#include <functional>

namespace velmora::server {

// Delivers what one request of an outbox asks for and answers the fields to merge into
// it (its new status and when it got it). Throwing leaves the request queued for a
// later pass.
using OutboxHandler = std::function<ValueMap(SqlConnection& sql, const QString& id, const ValueMap& request)>;

// How the requests of an outbox are handed out among the servers.
struct OutboxClaims {
    // Each request is handled only once every request queued before it that this
    // server has seen is handled, by whichever server: a server waits for the one
    // another server holds instead of passing it. What the handler writes for one
    // recipient is then written in the order the requests were queued.
    bool inQueueOrder = false;
    // Empty: the handler runs inside the transaction that holds the request locked,
    // and what it does is undone with it. Otherwise the request is first marked as
    // claimed under this key and committed, and the handler runs after that, outside
    // a transaction (writing a file, which no rollback undoes): no other server
    // handles it any more, and a server with the same key (one restarted after a
    // kill) handles it again.
    QString claimKey;
};

// Hands every request of `collection` whose status is "queued" to `handle`, each in a
// transaction of its own that holds the request's row locked: one found no longer
// queued once locked, or claimed under another key, is left alone, so each request is
// handled by one server. Answers how many were handled.
int handleQueued(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
    const OutboxHandler& handle, const OutboxClaims& claims = {});

// The fields of a request handled with `status` ("delivered", "refused"), with the
// time it was handled under `<status>At`.
ValueMap outcome(const QString& status);

} // namespace velmora::server
