#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"

#include <QString>
#include <QStringList>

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

// The collections whose requests the servers deliver.
const QStringList& outboxCollections();

// Puts the requests of the outboxes that still wait ("queued") in the queue, in the
// order the delivery took them before the queue kept the order of commits: by when
// they say they were queued (one that does not say first), then by id. A step of the
// schema's migration, once.
void queueStoredRequests(SqlConnection& sql);

// Hands each request waiting in the queue of `collection` to `handle`, in the order of
// the commits that stored them, each in a transaction of its own that holds the
// request's row locked: one found no longer queued once locked leaves the queue, one
// claimed under another key is left alone, so each request is handled by one server.
// Answers how many were handled.
int handleQueued(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
    const OutboxHandler& handle, const OutboxClaims& claims = {});

// The fields of a request handled with `status` ("delivered", "refused"), with the
// time it was handled under `<status>At`.
ValueMap outcome(const QString& status);

} // namespace velmora::server
