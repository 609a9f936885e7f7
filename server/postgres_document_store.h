#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"
#include "platform/database/query_rules.h"
#include "server/postgres_connection.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::server {

using documents::QueryParts;

// One document as read: its id and its stored form, as the wire carries it. A large
// document read in a row of its own is not copied out of the result PostgreSQL sent it
// in: `data` refers to the result's bytes (QByteArray::fromRawData) and `result` keeps
// them, so whoever keeps the bytes past the document keeps `result` with them. Every
// other document's `data` holds its own copy.
struct StoredDocument {
    QByteArray id;
    QByteArray data;
    std::shared_ptr<const SqlRows> result;

    // From this size on, a document read in a row of its own stays in its result.
    static constexpr int kLeftInResultFrom = 16 * 1024;
};

// The document database's contract on PostgreSQL, in the layout of the embedded
// database: `documents` holds each document's stored form under (parent collection
// path, id), and `field_index` the order key of each indexed top-level field, so a
// query reads only what it can return. The fields the application queries are
// indexed when the server starts (others are read from their collection's range);
// writers hold a shared lock on the collection's index while they write, and
// indexing a field takes it exclusively, so no write slips past a new index.
//
// Every method is one transaction on the connection given; all throw ServiceError
// or SqlFailure (which the pool retries or reports).
class PostgresDocumentStore {
public:
    // A stored document, in its stored form, larger than `maxDocumentBytes` is refused
    // with "invalid-argument".
    explicit PostgresDocumentStore(qint64 maxDocumentBytes = 1024 * 1024)
        : maxDocumentBytes_(maxDocumentBytes)
    {
    }

    std::optional<QByteArray> get(SqlConnection& sql, const QStringList& segments);
    // The documents at checked paths, each handed to `found` with its path's place in `paths` as
    // PostgreSQL sends it, in no particular order; a path with nothing stored is not
    // named. Whoever takes them decides, one at a time, whether it holds too much.
    void getEach(SqlConnection& sql, const std::vector<QStringList>& paths,
        const std::function<void(size_t, StoredDocument&&)>& found);
    // The documents at checked paths in their order, each handed to `found` with its
    // path's place in `paths` (null where nothing is stored) as PostgreSQL sends it, in
    // one statement: the first is used while the database still reads the rest, and
    // what is held at once is one document, however many are read. The bytes are those
    // of the row as read, valid only while `found` runs.
    void getEachInOrder(SqlConnection& sql, const std::vector<QStringList>& paths,
        const std::function<void(size_t, const QByteArray*)>& found);
    // Makes the index of each field the application's queries read through that is not
    // made yet, a page of documents at a time: the server's start runs it before it
    // answers any call, so that no caller's read waits while a collection is indexed.
    void indexQueriedFields(SqlConnection& sql);
    // Runs the reads in one read-only snapshot;
    // the reads are to catch their own errors and call only runQuery, getMany and
    // getEach. A positive `pacedMs` lets the snapshot, and each statement in it, last
    // that long instead of the server's usual limits: reads that wait for their caller
    // to take what they read; such reads of gets alone (no queries) keep one plan per
    // connection for their statements, whatever the paths.
    void inReadSnapshot(SqlConnection& sql, const std::vector<const QueryParts*>& queries, qint64 pacedMs,
        const std::function<void()>& reads);
    // Runs a query with the indexes made so far: one whose field is not indexed reads
    // its collection's range.
    std::vector<StoredDocument> runQuery(SqlConnection& sql, const QueryParts& query);
    // Runs a query as runQuery does, handing each document to `found` in the answer's
    // order as PostgreSQL sends it: what is held at once is a document and the places
    // of the candidates that may be answered, never the candidates' documents.
    using DocumentSink = std::function<void(StoredDocument&&)>;
    void runQuery(SqlConnection& sql, const QueryParts& query, const DocumentSink& found);
    // Whether the query's order is one an index gives: id order, or one indexed field.
    // Any other order reads every candidate, one at a time.
    bool readsInItsOrder(const QueryParts& query);
    // Judges a write inside the commit's transaction, before it is made, from the
    // document as stored then (null when absent, an empty map when unreadable); throws
    // to refuse, which writes nothing of the batch. Every write of a batch is judged
    // before a failed precondition is answered, so a refused caller learns nothing of
    // what is stored. `storedAt` gives any other document as the batch has left it so
    // far (none when absent or unreadable).
    using StoredAt = std::function<std::optional<ValueMap>(const QStringList& path)>;
    struct WriteJudge {
        std::function<bool(const WriteOperation&)> needsStored;
        std::function<void(const WriteOperation&, const ValueMap* stored, const StoredAt& storedAt)> judge;
    };
    // `first` runs in the transaction before the writes (the write's id recorded).
    void commit(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
        const WriteJudge& judge, const std::function<void()>& first = {});
    // The writes of a commit inside a transaction the caller opened and ends, unchecked:
    // the server's own writes beside rows it holds locked.
    void writeInTransaction(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
        const WriteJudge* judge = nullptr);

    // Checks a query before anything is read, as the embedded database does, and
    // its number of clauses against the server's limit. Throws "invalid-argument".
    static void checkQuery(const QueryParts& query, qint64 maxClauses);

private:
    void readQuery(SqlConnection& sql, const QueryParts& query, const DocumentSink& found);
    // A query with filters read in its order, stopping at its limit; each row is
    // checked, reading only the fields the query names, and handed on as PostgreSQL
    // sends it.
    void readFilteredInOrder(SqlConnection& sql, const QueryParts& query, const DocumentSink& found);
    // A query answered in another order than its candidates come, read twice in one
    // snapshot so that what is held is each candidate's place rather than its document,
    // and under a limit only about the limit's worth of places: the candidates one row
    // at a time for their places, then the answer's documents in its order, a statement
    // per few hundred, each handed on as it comes.
    void readPlacedInOrder(SqlConnection& sql, const QueryParts& query, const char* candidates,
        const std::vector<SqlParam>& params, const DocumentSink& found);
    void ensureIndexed(SqlConnection& sql, const QString& parent, const QString& field);
    bool knownIndexed(const QString& parent, const QString& field);

    const qint64 maxDocumentBytes_;
    std::mutex mutex_;
    // Fields known to be indexed; a field is never unindexed, so this can only miss.
    QHash<QString, QStringList> indexed_;
};

} // namespace velmora::server
