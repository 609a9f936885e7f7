#pragma once

#include "platform/core/service_error.h"
#include "platform/database/document_database.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::documents {

struct QueryParts;

// The documents in one SQLite file, used from one thread at a time (the embedded
// database's worker). Every method throws ServiceError.
//
// Layout: `documents` holds each document's stored form under (parent collection
// path, id), so a collection read is one range of the primary key and children
// under a missing parent are simply rows of another collection. `field_index` holds
// the order key of each indexed top-level field; a field of a collection is indexed
// the first time a query filters or orders on it and kept up to date by every write
// after that, so a query reads only the documents it can return.
class SqliteDocumentStore {
public:
    SqliteDocumentStore() = default;
    ~SqliteDocumentStore();
    SqliteDocumentStore(const SqliteDocumentStore&) = delete;
    SqliteDocumentStore& operator=(const SqliteDocumentStore&) = delete;

    void open(const QString& filePath);
    bool isOpen() const { return db_ != nullptr; }

    DocumentSnapshot get(const QStringList& segments);
    QuerySnapshot query(const Query& query);
    // Runs reads (gets and queries, of which queries lists the queries) in one read
    // transaction: they see one state of the file and take its locks once. Indexes
    // the queries need are written first. The reads are to catch their own errors.
    void inReadTransaction(const std::vector<const Query*>& queries, const std::function<void()>& reads);
    // Applies the writes in one transaction. When failAt is a valid index the write
    // at that index fails with fault, after the ones before it were applied, and the
    // transaction is rolled back.
    void commit(const std::vector<WriteOperation>& writes, Timestamp commitTime, qsizetype failAt,
        const std::optional<ServiceError>& fault);

private:
    class Statement;
    struct Candidate;

    sqlite3_stmt* prepared(const char* sql);
    void exec(const char* sql);
    [[noreturn]] void fail(int rc, const QString& what) const;
    void close();

    std::optional<ValueMap> readData(const QByteArray& parent, const QByteArray& id);
    void apply(const WriteOperation& write, Timestamp commitTime, QHash<QString, QStringList>& fieldsThisCommit);
    // The fields of a collection that are indexed, as stored / as last seen by this
    // connection (fields are never unindexed, so the cache can only miss some).
    QStringList storedIndexedFields(const QString& parent);
    const QStringList& indexedFields(const QString& parent);
    // True when the field is indexed, after indexing it when it was not and that can
    // be done now; false leaves the query to read its collection's range.
    bool ensureIndexed(const QString& parent, const QString& field);
    void buildIndex(const QString& parent, const QString& field);

    // A read of a whole collection in one field's order, with no filter or start.
    QuerySnapshot inFieldOrder(const QString& collectionPath, const QByteArray& parent, const QueryOrder& order);
    std::vector<Candidate> candidates(const QueryParts& query, const QString& parentPath, const QByteArray& parent);

    sqlite3* db_ = nullptr;
    QString filePath_;
    QHash<QByteArray, sqlite3_stmt*> statements_;
    QHash<QString, QStringList> indexed_;
    bool reading_ = false; // inside inReadTransaction's reads
    std::vector<DocumentSnapshot> rowsRead_; // inFieldOrder's rows before its answer
};

} // namespace velmora::documents
