#include "server/outbox_claims.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "server/request_decoding.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace velmora::server {

namespace {

// Requests looked at per read of the queue.
constexpr qint64 kPerRead = 100;

// When a request was queued; one that does not say counts as the oldest.
Timestamp queuedAt(const StoredDocument& request)
{
    try {
        const ValueMap data = documents::decodeDocument(request.data.constData(), request.data.size());
        const Value* created = data.find(QStringLiteral("createdAt"));
        if (created && created->isTimestamp())
            return created->toTimestamp();
    } catch (const ServiceError&) {
        // Judged again, and refused, when it is claimed.
    }
    return Timestamp { Timestamp::kEarliestMicros };
}

// The queue is read in the order of its ids, which are random; handled in that order, two
// messages queued for one student one after the other could reach the student's desktop
// the other way round.
void inQueueOrder(std::vector<StoredDocument>& requests)
{
    std::vector<std::pair<Timestamp, StoredDocument>> keyed;
    keyed.reserve(requests.size());
    for (StoredDocument& request : requests)
        keyed.emplace_back(queuedAt(request), std::move(request));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        requests[i] = std::move(keyed[i].second);
}

} // namespace

ValueMap outcome(const QString& status)
{
    ValueMap fields;
    fields.insert(QStringLiteral("status"), status);
    fields.insert(status + QStringLiteral("At"), Value::serverTimestamp());
    return fields;
}

int handleQueued(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
    const OutboxHandler& handle, const OutboxClaims& claims)
{
    QueryParts queued;
    queued.collection = QStringList { collection };
    queued.filters.push_back(QueryFilter { QStringLiteral("status"), Value(QStringLiteral("queued")) });
    queued.limit = kPerRead;
    // The queue is read a page at a time: its order holds across pages only when each
    // page is the oldest of what is left. A request that does not say when it was
    // queued is found by the read in id order after that.
    std::vector<QueryParts> reads { queued };
    if (claims.inQueueOrder) {
        reads.front().orders.push_back(QueryOrder { QStringLiteral("createdAt"), false });
        reads.push_back(queued);
    }
    const QByteArray parent = collection.toUtf8();
    const QString claimedBy = QStringLiteral("claimedBy");
    const auto merge = [&](const QString& id, ValueMap fields) {
        WriteOperation mark;
        mark.kind = WriteOperation::Kind::Merge;
        mark.document = documentAt(QStringList { collection, id });
        mark.data = std::move(fields);
        store.writeInTransaction(sql, { mark }, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
    };
    int handled = 0;
    for (size_t r = 0; r < reads.size(); ++r) {
        // The read in id order is for requests that do not say when they were queued:
        // the others are handled by the read in queue order, on whichever server, so
        // that a server finding the oldest page held elsewhere does not take the newer
        // ones out of turn.
        const bool undatedOnly = r > 0;
        for (;;) {
            std::vector<StoredDocument> candidates = store.query(sql, reads[r]);
            const qint64 readSize = qint64(candidates.size());
            if (undatedOnly)
                std::erase_if(candidates, [](const StoredDocument& request) {
                    return queuedAt(request).micros != Timestamp::kEarliestMicros;
                });
            inQueueOrder(candidates);
            int handledNow = 0;
            for (const StoredDocument& candidate : candidates) {
                sql.run("BEGIN");
                // Without an order to keep, another server holding the request delivers it
                // and this one moves on.
                const SqlRows rows = sql.run(claims.inQueueOrder
                        ? "SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE"
                        : "SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE SKIP LOCKED",
                    { SqlParam::text(parent), SqlParam::text(candidate.id) });
                std::optional<ValueMap> request;
                if (rows.size() == 1) {
                    try {
                        request = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0));
                    } catch (const ServiceError&) {
                        // A damaged request cannot be read, so it cannot be delivered.
                    }
                }
                const Value* status = request ? request->find(QStringLiteral("status")) : nullptr;
                const Value* claim = request ? request->find(claimedBy) : nullptr;
                const bool claimedElsewhere
                    = claim && (!claim->isText() || claims.claimKey.isEmpty() || claim->toText() != claims.claimKey);
                if (!status || !status->isText() || status->toText() != u"queued" || claimedElsewhere) {
                    sql.run("ROLLBACK");
                    continue;
                }
                const QString id = QString::fromUtf8(candidate.id);
                if (!claims.claimKey.isEmpty()) {
                    if (!claim) {
                        ValueMap claiming;
                        claiming.insert(claimedBy, claims.claimKey);
                        claiming.insert(QStringLiteral("claimedAt"), Value::serverTimestamp());
                        merge(id, std::move(claiming));
                    }
                    sql.run("COMMIT");
                    ValueMap fields = handle(sql, id, *request);
                    sql.run("BEGIN");
                    merge(id, std::move(fields));
                } else {
                    merge(id, handle(sql, id, *request));
                }
                sql.run("COMMIT");
                ++handledNow;
            }
            handled += handledNow;
            // The rest are held by other servers, or there is nothing more.
            if (handledNow == 0 || readSize < kPerRead)
                break;
        }
    }
    return handled;
}

} // namespace velmora::server
