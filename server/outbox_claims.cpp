#include "server/outbox_claims.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "server/request_decoding.h"

#include <QDateTime>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::server {

namespace {

// Requests looked at per read of the queue.
constexpr qint64 kPerRead = 100;

// When a request says it was queued; one that does not say counts as the oldest.
Timestamp queuedAt(const ValueMap& request)
{
    const Value* created = request.find(QStringLiteral("createdAt"));
    return created && created->isTimestamp() ? created->toTimestamp() : Timestamp { Timestamp::kEarliestMicros };
}

} // namespace

const QStringList& outboxCollections()
{
    static const QStringList outboxes { QStringLiteral("outboundPushNotifications"), QStringLiteral("outboundEmails"),
        QStringLiteral("verificationEmailRequests") };
    return outboxes;
}

void queueStoredRequests(SqlConnection& sql)
{
    for (const QString& collection : outboxCollections()) {
        const QByteArray parent = collection.toUtf8();
        const SqlRows rows = sql.run("SELECT id, data FROM documents WHERE parent = $1 ORDER BY id",
            { SqlParam::text(parent) });
        std::vector<std::pair<Timestamp, QByteArray>> waiting;
        for (int i = 0; i < rows.size(); ++i) {
            ValueMap request;
            try {
                request = documents::decodeDocument(rows.data(i, 1), rows.length(i, 1));
            } catch (const ServiceError&) {
                // A damaged request cannot be read, so it cannot be delivered.
                continue;
            }
            if (request.value(QStringLiteral("status")) == Value(QStringLiteral("queued")))
                waiting.emplace_back(queuedAt(request), rows.bytes(i, 0));
        }
        // In the order the delivery took them until now: by when they say they were
        // queued, then by id.
        std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, id] : waiting)
            sql.run("INSERT INTO outbox_queue (parent, id, seq) VALUES ($1, $2, nextval('outbox_queue_seq'))",
                { SqlParam::text(parent), SqlParam::text(id) });
    }
}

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
    const QByteArray parent = collection.toUtf8();
    const QString claimedBy = QStringLiteral("claimedBy");
    const auto merge = [&](const QString& id, ValueMap fields) {
        WriteOperation mark;
        mark.kind = WriteOperation::Kind::Merge;
        mark.document = documentAt(QStringList { collection, id });
        mark.data = std::move(fields);
        store.writeInTransaction(sql, { mark }, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
    };
    const auto leaveQueue = [&](const QByteArray& id) {
        sql.run("DELETE FROM outbox_queue WHERE parent = $1 AND id = $2", { SqlParam::text(parent), SqlParam::text(id) });
    };
    int handled = 0;
    for (;;) {
        // The queue holds each request from the commit that stored it until it is
        // handled, in the order of those commits; read a page at a time, the oldest
        // first.
        const SqlRows page = sql.run("SELECT id FROM outbox_queue WHERE parent = $1 ORDER BY seq LIMIT $2",
            { SqlParam::text(parent), SqlParam::text(QByteArray::number(kPerRead)) });
        int movedOn = 0;
        for (int i = 0; i < page.size(); ++i) {
            const QByteArray idKey = page.bytes(i, 0);
            sql.run("BEGIN");
            // Without an order to keep, another server holding the request delivers it
            // and this one moves on.
            const SqlRows rows = sql.run(claims.inQueueOrder
                    ? "SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE"
                    : "SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE SKIP LOCKED",
                { SqlParam::text(parent), SqlParam::text(idKey) });
            if (rows.size() != 1) {
                sql.run("ROLLBACK");
                continue;
            }
            std::optional<ValueMap> request;
            try {
                request = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0));
            } catch (const ServiceError&) {
                // A damaged request cannot be read, so it cannot be delivered.
            }
            const Value* status = request ? request->find(QStringLiteral("status")) : nullptr;
            if (!status || !status->isText() || status->toText() != u"queued") {
                // Handled by another server meanwhile, or never to be handled.
                leaveQueue(idKey);
                sql.run("COMMIT");
                ++movedOn;
                continue;
            }
            const Value* claim = request->find(claimedBy);
            if (claim && (!claim->isText() || claims.claimKey.isEmpty() || claim->toText() != claims.claimKey)) {
                sql.run("ROLLBACK");
                continue;
            }
            const QString id = QString::fromUtf8(idKey);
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
            leaveQueue(idKey);
            sql.run("COMMIT");
            ++handled;
            ++movedOn;
        }
        // The rest are held by other servers, or there is nothing more.
        if (movedOn == 0 || page.size() < kPerRead)
            break;
    }
    return handled;
}

} // namespace velmora::server
