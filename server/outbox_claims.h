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
// later pass; a failure of the request's own counts as one of its tries.
using OutboxHandler = std::function<ValueMap(SqlConnection& sql, const QString& id, const ValueMap& request)>;

// How the requests of an outbox are handed out among the servers.
struct OutboxClaims {
    // Each request is handled only once every request queued before it that this
    // server has seen is handled, by whichever server: a server waits for the one
    // another server holds instead of passing it. What the handler writes for one
    // recipient is then written in the order the requests were queued. A request whose
    // try failed on its own is passed, so it holds none behind it.
    bool inQueueOrder = false;
    // Empty: the handler runs inside the transaction that holds the request locked,
    // and what it does is undone with it. Otherwise the request is first marked as
    // claimed under this key and committed, and the handler runs after that, outside
    // a transaction (writing a file, which no rollback undoes): no other server
    // handles it any more, and a server with the same key (one restarted after a
    // kill) handles it again.
    QString claimKey;
    // With a claim key: runs while the request is locked and not yet claimed, before
    // its claim commits, to leave what the handler finishes (a file not yet handed
    // on): the handler then knows from it whether an earlier try got that far.
    // Throwing leaves the request unclaimed.
    std::function<void(const QString& id, const ValueMap& request)> prepare;
};

// What the fields a delivery adds to a request (its status, its times, its claim and a
// reason) take at most in the stored form: the delivery marks a request with this much
// room over the document cap, so that marking one never fails on its size.
inline constexpr qint64 kOutboxMarksBytes = 4096;

// The collections whose requests the servers deliver.
const QStringList& outboxCollections();

// Puts the requests of the outboxes that still wait ("queued") in the queue, in the
// order the delivery took them before the queue kept the order of commits: by when
// they say they were queued (one that does not say first), then by id. A step of the
// schema's migration, once.
void queueStoredRequests(SqlConnection& sql);

// Hands each request waiting in the queue of `collection` to `handle`, in the order of
// the commits that stored them, each in transactions of its own that hold the
// request's row locked: one found no longer queued once locked leaves the queue, one
// claimed under another key is left alone, so each request is handled by one server.
// A request whose try fails on its own (what it holds or writes is refused, not the
// database lost, busy or in conflict) stays queued, and the requests behind it pass
// it; after `tries`
// such tries it is marked "failed" with the reason under `failedReason`, and leaves
// the queue. A failure that is not the request's own ends the pass: it is thrown,
// and what is left stays queued. Answers how many were handled.
int handleQueued(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
    const OutboxHandler& handle, const OutboxClaims& claims, int tries);

// The fields of a request handled with `status` ("delivered", "refused", "failed"), with the
// time it was handled under `<status>At`.
ValueMap outcome(const QString& status);

} // namespace velmora::server
