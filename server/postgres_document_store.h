#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"
#include "server/postgres_connection.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::server {

// A read of one collection as the desktop sent it.
struct QuerySpec {
    QStringList collection;
    std::vector<QueryFilter> filters;
    std::vector<QueryOrder> orders;
    std::optional<qint64> limit;
    // The document to start after: its id and its ordered fields.
    std::optional<std::pair<QString, ValueMap>> startAfter;
};

// One document as read: its id and its stored form, as the wire carries it.
struct StoredDocument {
    QByteArray id;
    QByteArray data;
};

// The document database's contract on PostgreSQL, in the layout of the embedded
// database: `documents` holds each document's stored form under (parent collection
// path, id), and `field_index` the order key of each indexed top-level field, so a
// query reads only what it can return. A field is indexed the first time a query
// needs it; writers hold a shared lock on the collection's index while they write,
// and indexing a field takes it exclusively, so no write slips past a new index.
//
// Every method is one transaction on the connection given; all throw ServiceError
// or SqlFailure (which the pool retries or reports).
class PostgresDocumentStore {
public:
    std::optional<QByteArray> get(SqlConnection& sql, const QStringList& segments);
    std::vector<StoredDocument> query(SqlConnection& sql, const QuerySpec& query);
    // Indexes what the queries need, then runs the reads in one read-only snapshot;
    // the reads are to catch their own errors.
    void inReadSnapshot(
        SqlConnection& sql, const std::vector<const QuerySpec*>& queries, const std::function<void()>& reads);
    void commit(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime);

    // Checks a query before anything is read. Throws "invalid-argument".
    static void checkQuery(const QuerySpec& query, qint64 maxClauses);

private:
    std::vector<StoredDocument> runQuery(SqlConnection& sql, const QuerySpec& query);
    void ensureIndexed(SqlConnection& sql, const QString& parent, const QString& field);
    bool knownIndexed(const QString& parent, const QString& field);

    std::mutex mutex_;
    // Fields known to be indexed; a field is never unindexed, so this can only miss.
    QHash<QString, QStringList> indexed_;
};

} // namespace velmora::server
