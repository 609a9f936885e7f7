#include "server/outbox_claims.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "server/request_decoding.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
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

namespace {

// The longest reason a failed request is marked with, in characters: within the room
// its marks have.
constexpr qsizetype kMaxReasonLength = 400;

// Whether a failed statement failed for what this request holds or writes: a value
// the database refuses (22), a constraint (23), or a limit such as the size of an
// index entry (54). A lost or busy database, a conflict and a timeout would fail any
// request alike.
bool isOwnFailure(const SqlFailure& failure)
{
    return !failure.connectionLost
        && (failure.sqlState.startsWith(u"22") || failure.sqlState.startsWith(u"23")
            || failure.sqlState.startsWith(u"54"));
}

// The same for a refusal of the server's own: an unavailable database or spool folder,
// a deadline or a conflict are not the request's.
bool isOwnFailure(const ServiceError& error)
{
    return error.code() != u"unavailable" && error.code() != u"deadline-exceeded" && error.code() != u"aborted";
}

// The delivery of one outbox's queue on one connection.
class QueuedRequests {
public:
    QueuedRequests(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
        const OutboxHandler& handle, const OutboxClaims& claims, int tries)
        : sql_(sql)
        , store_(store)
        , collection_(collection)
        , parent_(collection.toUtf8())
        , handle_(handle)
        , claims_(claims)
        , tries_(tries)
    {
    }

    int handleAll()
    {
        int handled = 0;
        // The queue holds each request from the commit that stored it until it is
        // handled, in the order of those commits; read a page at a time, the oldest
        // first, each request once a pass.
        QByteArray after = "0";
        for (;;) {
            // Ordered by the column, qualified: a bare "seq" would name the text output
            // column, and "10" sorts before "9".
            const SqlRows page
                = sql_.run("SELECT id, seq::text FROM outbox_queue WHERE parent = $1 AND seq > $2::bigint "
                           "ORDER BY outbox_queue.seq LIMIT $3",
                    { SqlParam::text(parent_), SqlParam::text(after), SqlParam::text(QByteArray::number(kPerRead)) });
            for (int i = 0; i < page.size(); ++i) {
                after = page.bytes(i, 1);
                if (tryOne(page.bytes(i, 0)))
                    ++handled;
            }
            if (page.size() < kPerRead)
                break;
        }
        return handled;
    }

private:
    // One try of one request; a failure of its own is counted and noted, any other is
    // thrown.
    bool tryOne(const QByteArray& idKey)
    {
        try {
            return handleOne(idKey);
        } catch (const SqlFailure& failure) {
            if (!isOwnFailure(failure))
                throw;
            rollBack();
            std::fprintf(stderr, "velmora-server: delivery of %s/%s: %s (SQLSTATE %s)\n", parent_.constData(),
                idKey.constData(), qPrintable(failure.message), qPrintable(failure.sqlState));
            failedTry(idKey, QStringLiteral("The database refused to store what this request needs."));
        } catch (const ServiceError& error) {
            if (!isOwnFailure(error))
                throw;
            rollBack();
            std::fprintf(stderr, "velmora-server: delivery of %s/%s: %s\n", parent_.constData(), idKey.constData(),
                qPrintable(error.message()));
            failedTry(idKey, error.message());
        }
        return false;
    }

    // Answers whether the request was handled here.
    bool handleOne(const QByteArray& idKey)
    {
        sql_.run("BEGIN");
        // Without an order to keep, another server holding the request delivers it
        // and this one moves on.
        std::optional<ValueMap> request;
        if (!lockQueued(idKey, claims_.inQueueOrder ? "FOR UPDATE" : "FOR UPDATE SKIP LOCKED", request)) {
            sql_.run("COMMIT");
            return false;
        }
        const Value* claim = request->find(kClaimedBy);
        if (claim && (!claim->isText() || claims_.claimKey.isEmpty() || claim->toText() != claims_.claimKey)) {
            sql_.run("ROLLBACK");
            return false;
        }
        const QString id = QString::fromUtf8(idKey);
        if (!claims_.claimKey.isEmpty()) {
            if (!claim) {
                if (claims_.prepare)
                    claims_.prepare(id, *request);
                ValueMap claiming;
                claiming.insert(kClaimedBy, claims_.claimKey);
                claiming.insert(QStringLiteral("claimedAt"), Value::serverTimestamp());
                merge(id, std::move(claiming));
            }
            sql_.run("COMMIT");
            ValueMap fields = handle_(sql_, id, *request);
            sql_.run("BEGIN");
            merge(id, std::move(fields));
        } else {
            merge(id, handle_(sql_, id, *request));
        }
        leaveQueue(idKey);
        sql_.run("COMMIT");
        return true;
    }

    // Locks the request inside the open transaction. One that is locked by another
    // server (with SKIP LOCKED) or gone answers false; one that is no longer queued, or
    // cannot be read, leaves the queue and answers false.
    bool lockQueued(const QByteArray& idKey, const char* lock, std::optional<ValueMap>& request)
    {
        const QByteArray select = QByteArray("SELECT data FROM documents WHERE parent = $1 AND id = $2 ") + lock;
        const SqlRows rows = sql_.run(select.constData(), { SqlParam::text(parent_), SqlParam::text(idKey) });
        if (rows.size() != 1)
            return false;
        try {
            request = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0));
        } catch (const ServiceError&) {
            // A damaged request cannot be read, so it cannot be delivered.
        }
        const Value* status = request ? request->find(QStringLiteral("status")) : nullptr;
        if (!status || !status->isText() || status->toText() != u"queued") {
            // Handled by another server meanwhile, or never to be handled.
            leaveQueue(idKey);
            return false;
        }
        return true;
    }

    // Counts a failed try of the request; at the last, marks it failed with `reason`
    // and takes it out of the queue.
    void failedTry(const QByteArray& idKey, const QString& reason)
    {
        sql_.run("BEGIN");
        const SqlRows counted = sql_.run("UPDATE outbox_queue SET failed_tries = failed_tries + 1 "
                                         "WHERE parent = $1 AND id = $2 RETURNING failed_tries::text",
            { SqlParam::text(parent_), SqlParam::text(idKey) });
        std::optional<ValueMap> request;
        if (counted.size() != 1 || counted.bytes(0, 0).toInt() < tries_ || !lockQueued(idKey, "FOR UPDATE", request)) {
            sql_.run("COMMIT");
            return;
        }
        ValueMap fields = outcome(QStringLiteral("failed"));
        fields.insert(QStringLiteral("failedReason"), reason.left(kMaxReasonLength));
        try {
            merge(QString::fromUtf8(idKey), std::move(fields));
        } catch (const ServiceError& error) {
            if (!isOwnFailure(error))
                throw;
            // Not even its mark can be stored: it leaves the queue unmarked.
            rollBack();
            sql_.run("BEGIN");
        } catch (const SqlFailure& failure) {
            if (!isOwnFailure(failure))
                throw;
            rollBack();
            sql_.run("BEGIN");
        }
        leaveQueue(idKey);
        sql_.run("COMMIT");
    }

    void merge(const QString& id, ValueMap fields)
    {
        WriteOperation mark;
        mark.kind = WriteOperation::Kind::Merge;
        mark.document = documentAt(QStringList { collection_, id });
        mark.data = std::move(fields);
        store_.writeInTransaction(sql_, { mark }, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
    }

    void leaveQueue(const QByteArray& idKey)
    {
        sql_.run("DELETE FROM outbox_queue WHERE parent = $1 AND id = $2",
            { SqlParam::text(parent_), SqlParam::text(idKey) });
    }

    // Ends whatever transaction a failed try left open.
    void rollBack()
    {
        try {
            sql_.run("ROLLBACK");
        } catch (const SqlFailure& failure) {
            if (failure.connectionLost || sql_.isBroken())
                throw;
        }
    }

    inline static const QString kClaimedBy = QStringLiteral("claimedBy");

    SqlConnection& sql_;
    PostgresDocumentStore& store_;
    const QString& collection_;
    const QByteArray parent_;
    const OutboxHandler& handle_;
    const OutboxClaims& claims_;
    const int tries_;
};

} // namespace

int handleQueued(SqlConnection& sql, PostgresDocumentStore& store, const QString& collection,
    const OutboxHandler& handle, const OutboxClaims& claims, int tries)
{
    return QueuedRequests(sql, store, collection, handle, claims, tries).handleAll();
}

} // namespace velmora::server
