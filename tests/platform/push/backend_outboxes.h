#pragma once

#include "platform/core/value.h"
#include "platform/database/value_encoding.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "tests/support/local_backend.h"

#include <QDateTime>
#include <QUuid>

#include <map>
#include <memory>

namespace velmora::test {

// The shared backend's documents as a desktop's writes leave them, written and read
// straight in its database: the outbox requests the store queues and the student
// documents that name devices.
class BackendOutboxes {
public:
    BackendOutboxes()
        : pool_(sharedBackend().conninfo(), 1)
    {
    }

    void put(const QString& path, const ValueMap& data)
    {
        WriteOperation write;
        write.kind = WriteOperation::Kind::Set;
        write.document = server::documentAt(path.split(u'/'));
        write.data = data;
        pool_.withConnection([&](server::SqlConnection& sql) {
            // Written behind the rules, as the server writes its own records.
            sql.run("BEGIN");
            store_.writeInTransaction(sql, { write }, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()));
            sql.run("COMMIT");
        });
    }

    // Adds a queued request to an outbox and answers its id.
    QString queue(const QString& collection, ValueMap request)
    {
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        request.insert(QStringLiteral("status"), QStringLiteral("queued"));
        request.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
        put(collection + u'/' + id, request);
        return id;
    }

    // The requests of an outbox by id.
    std::map<QString, ValueMap> requests(const QString& collection)
    {
        std::map<QString, ValueMap> out;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows
                = sql.run("SELECT id, data FROM documents WHERE parent = $1", { server::SqlParam::text(collection) });
            for (int i = 0; i < rows.size(); ++i)
                out[QString::fromUtf8(rows.bytes(i, 0))]
                    = documents::decodeDocument(rows.data(i, 1), rows.length(i, 1));
        });
        return out;
    }

    // Whether every request of the outbox has left the queue.
    bool noneQueued(const QString& collection)
    {
        for (const auto& [id, request] : requests(collection))
            if (request.value(QStringLiteral("status")) == Value(QStringLiteral("queued")))
                return false;
        return true;
    }

private:
    server::ConnectionPool pool_;
    server::PostgresDocumentStore store_;
};

} // namespace velmora::test
