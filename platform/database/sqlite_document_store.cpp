#include "platform/database/sqlite_document_store.h"

#include "platform/core/private_files.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "platform/database/value_encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace velmora::documents {

namespace {

// "VDOC": tells our files apart from other SQLite databases.
constexpr int kApplicationId = 0x56444f43;
// 2: numbers that round to the same double order by their exact value, which
// changed the order keys of the field index; a version 1 file drops its index, and
// each field is indexed again by the next query that needs it.
// 3: an integer and a double of the same value share one order key, so that their
// order is decided by document id; an older file drops its index in the same way,
// which also drops a field once registered under a name no write can hold.
// 4: documents are rows of their own behind an index of their addresses. Kept inside
// the address tree, a document of more than about a kilobyte spilled onto overflow
// pages that every look-up passing it had to read and copy whole, so that finding one
// sub-collection cost as much as reading several students.
constexpr int kSchemaVersion = 4;

// A file of version 3 or older keeps its documents in the address tree; they move
// over in one transaction with the version.
const char* const kDocumentsAsRows = R"sql(
CREATE TABLE documents_as_rows (
  parent TEXT NOT NULL,
  id TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (parent, id)
);
INSERT INTO documents_as_rows (parent, id, data) SELECT parent, id, data FROM documents ORDER BY parent, id;
DROP TABLE documents;
ALTER TABLE documents_as_rows RENAME TO documents;
)sql";

const char* const kSchema = R"sql(
CREATE TABLE documents (
  parent TEXT NOT NULL,
  id TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (parent, id)
);
CREATE TABLE field_index (
  parent TEXT NOT NULL,
  field TEXT NOT NULL,
  value BLOB NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY (parent, field, value, id)
) WITHOUT ROWID;
CREATE TABLE indexed_fields (
  parent TEXT NOT NULL,
  field TEXT NOT NULL,
  PRIMARY KEY (parent, field)
) WITHOUT ROWID;
)sql";

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

QByteArray parentOf(const QStringList& documentSegments)
{
    return documentSegments.mid(0, documentSegments.size() - 1).join(u'/').toUtf8();
}

DocumentSnapshot snapshot(const QString& collectionPath, QString id, ValueMap data)
{
    DocumentSnapshot s;
    // One allocation per document of a read; chained operator+ would make two.
    s.path.reserve(collectionPath.size() + 1 + id.size());
    s.path.append(collectionPath).append(u'/').append(id);
    s.id = std::move(id);
    s.exists = true;
    s.data = std::move(data);
    return s;
}

} // namespace

// A cached prepared statement, reset and unbound when it goes out of scope.
class SqliteDocumentStore::Statement {
public:
    Statement(SqliteDocumentStore& store, const char* sql)
        : store_(store)
        , s_(store.prepared(sql))
    {
    }
    ~Statement()
    {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int index, const QByteArray& utf8)
    {
        check(sqlite3_bind_text(s_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& text(int index, const QString& value) { return text(index, value.toUtf8()); }
    Statement& blob(int index, const QByteArray& bytes)
    {
        check(sqlite3_bind_blob(s_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& integer(int index, qint64 value)
    {
        check(sqlite3_bind_int64(s_, index, value));
        return *this;
    }

    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        store_.fail(rc, QStringLiteral("The document database could not be read or written"));
    }
    void run()
    {
        while (step()) { }
    }

    QString columnText(int column) const
    {
        return QString::fromUtf8(
            static_cast<const char*>(sqlite3_column_blob(s_, column)), sqlite3_column_bytes(s_, column));
    }
    QByteArray columnBytes(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s_, column)), sqlite3_column_bytes(s_, column));
    }
    qint64 columnInt(int column) const { return sqlite3_column_int64(s_, column); }
    ValueMap columnDocument(int column) const
    {
        const void* bytes = sqlite3_column_blob(s_, column);
        const int size = sqlite3_column_bytes(s_, column);
        return decodeDocument(static_cast<const char*>(bytes), size);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            store_.fail(rc, QStringLiteral("A query value could not be bound"));
    }

    SqliteDocumentStore& store_;
    sqlite3_stmt* s_;
};

struct SqliteDocumentStore::Candidate {
    QByteArray idKey;
    ValueMap data;
};

SqliteDocumentStore::~SqliteDocumentStore()
{
    close();
}

void SqliteDocumentStore::close()
{
    for (sqlite3_stmt* s : std::as_const(statements_))
        sqlite3_finalize(s);
    statements_.clear();
    indexed_.clear();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqliteDocumentStore::fail(int rc, const QString& what) const
{
    const int primary = rc & 0xff;
    const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    QString code = QStringLiteral("internal");
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        code = QStringLiteral("data-loss");
    else if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY
        || primary == SQLITE_CANTOPEN || primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_PERM
        || primary == SQLITE_NOMEM || primary == SQLITE_NOLFS)
        code = QStringLiteral("unavailable");
    throw ServiceError(code, QStringLiteral("%1 (%2): %3").arg(what, filePath_, detail));
}

sqlite3_stmt* SqliteDocumentStore::prepared(const char* sql)
{
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(std::strlen(sql)));
    if (sqlite3_stmt* s = statements_.value(key))
        return s;
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("The document database could not prepare a statement"));
    statements_.insert(QByteArray(sql), s);
    return s;
}

void SqliteDocumentStore::exec(const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("The document database could not be read or written"));
}

void SqliteDocumentStore::open(const QString& filePath)
{
    if (db_)
        return;
    filePath_ = filePath;
    const QFileInfo file(filePath);
    if (!makePrivateFolder(file.absolutePath()))
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The data folder %1 cannot be created.").arg(file.absolutePath()));
    const bool existed = file.exists();
    if (existed && !file.isFile())
        throw ServiceError(
            QStringLiteral("unavailable"), QStringLiteral("The document database %1 is not a file.").arg(filePath));

    // An existing file is opened without the create flag: whatever happens below, it
    // is never replaced by an empty database.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (existed ? 0 : SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The document database %1 cannot be opened: %2").arg(filePath, detail));
    }
    try {
        // SQLite gives the logs it creates later the permissions of the file.
        makeDatabaseFilesPrivate(filePath);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000);
        if (sqlite3_db_readonly(db_, "main") == 1)
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("The document database %1 cannot be written.").arg(filePath));

        qint64 applicationId = 0;
        qint64 schemaVersion = 0;
        qint64 tables = 0;
        try {
            Statement id(*this, "PRAGMA application_id");
            if (id.step())
                applicationId = id.columnInt(0);
            Statement version(*this, "PRAGMA user_version");
            if (version.step())
                schemaVersion = version.columnInt(0);
            Statement count(*this, "SELECT count(*) FROM sqlite_master");
            if (count.step())
                tables = count.columnInt(0);
        } catch (const ServiceError& error) {
            if (error.code() != u"data-loss")
                throw;
            throw ServiceError(error.code(),
                QStringLiteral("The document database %1 is damaged or is not a database "
                               "file; it was left as it is. (%2)")
                    .arg(filePath, error.message()));
        }
        const bool fresh = applicationId == 0 && tables == 0;
        if (!fresh && applicationId != kApplicationId)
            throw ServiceError(QStringLiteral("data-loss"),
                QStringLiteral("%1 is not a document database of this program; it was left as it is.").arg(filePath));
        if (schemaVersion > kSchemaVersion)
            throw ServiceError(QStringLiteral("failed-precondition"),
                QStringLiteral("The document database %1 was written by a newer version of the program.")
                    .arg(filePath));
        {
            Statement s(*this, "PRAGMA journal_mode=WAL");
            if (!s.step() || s.columnText(0).compare(u"wal", Qt::CaseInsensitive) != 0)
                throw ServiceError(QStringLiteral("unavailable"),
                    QStringLiteral("The document database %1 cannot use a write-ahead log.").arg(filePath));
        }
        // In WAL mode NORMAL keeps every committed transaction through a crash of the
        // process; only a power loss may drop the last ones, never corrupt the file.
        exec("PRAGMA synchronous=NORMAL");
        // A page cache of 8 MiB (against SQLite's 2 MiB) keeps the address index and
        // the pages a staff load passes more than once, while the whole
        // student collection, read once per load, comes from the system's file cache
        // instead of being held twice in this process.
        exec("PRAGMA cache_size=-8192");
        if (!fresh && schemaVersion < kSchemaVersion) {
            exec("BEGIN IMMEDIATE");
            try {
                if (schemaVersion < 3) {
                    exec("DELETE FROM field_index");
                    exec("DELETE FROM indexed_fields");
                }
                if (schemaVersion < 4)
                    exec(kDocumentsAsRows);
                exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
                exec("COMMIT");
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
        if (fresh) {
            exec("BEGIN IMMEDIATE");
            try {
                exec(kSchema);
                exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kApplicationId)).constData());
                exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
                exec("COMMIT");
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    } catch (...) {
        close();
        throw;
    }
}

std::optional<ValueMap> SqliteDocumentStore::readData(const QByteArray& parent, const QByteArray& id)
{
    Statement s(*this, "SELECT data FROM documents WHERE parent = ?1 AND id = ?2");
    s.text(1, parent).text(2, id);
    if (!s.step())
        return std::nullopt;
    return s.columnDocument(0);
}

DocumentSnapshot SqliteDocumentStore::get(const QStringList& segments)
{
    checkDocumentSegments(segments);
    DocumentSnapshot result;
    result.id = segments.last();
    result.path = segments.join(u'/');
    if (auto data = readData(parentOf(segments), result.id.toUtf8())) {
        result.exists = true;
        result.data = std::move(*data);
    }
    return result;
}

QStringList SqliteDocumentStore::storedIndexedFields(const QString& parent)
{
    QStringList fields;
    Statement s(*this, "SELECT field FROM indexed_fields WHERE parent = ?1");
    s.text(1, parent);
    while (s.step())
        fields.append(s.columnText(0));
    return fields;
}

const QStringList& SqliteDocumentStore::indexedFields(const QString& parent)
{
    auto it = indexed_.find(parent);
    if (it != indexed_.end())
        return *it;
    return *indexed_.insert(parent, storedIndexedFields(parent));
}

bool SqliteDocumentStore::ensureIndexed(const QString& parent, const QString& field)
{
    if (indexedFields(parent).contains(field))
        return true;
    // Indexing writes, which cannot happen inside a read transaction: a read there
    // goes without the index rather than end the transaction that keeps its state.
    if (reading_)
        return false;
    try {
        buildIndex(parent, field);
    } catch (const ServiceError&) {
        // The documents can still be read when the index cannot be written (a full
        // disk, another writer holding the file): the query reads its collection's
        // range instead, and a damaged document fails that read as it failed this.
        return false;
    }
    indexed_[parent].append(field);
    return true;
}

void SqliteDocumentStore::buildIndex(const QString& parent, const QString& field)
{
    const QByteArray parentKey = parent.toUtf8();
    const QByteArray fieldKey = field.toUtf8();
    exec("BEGIN IMMEDIATE");
    try {
        Statement(*this, "INSERT OR IGNORE INTO indexed_fields (parent, field) VALUES (?1, ?2)")
            .text(1, parentKey)
            .text(2, fieldKey)
            .run();
        // Another connection may have indexed the field since this one last looked;
        // its rows are there and kept up to date by every write.
        if (sqlite3_changes(db_) > 0) {
            Statement rows(*this, "SELECT id, data FROM documents WHERE parent = ?1");
            rows.text(1, parentKey);
            while (rows.step()) {
                const ValueMap data = rows.columnDocument(1);
                if (const Value* value = data.find(field)) {
                    Statement(*this, "INSERT INTO field_index (parent, field, value, id) VALUES (?1, ?2, ?3, ?4)")
                        .text(1, parentKey)
                        .text(2, fieldKey)
                        .blob(3, orderKey(*value))
                        .text(4, rows.columnBytes(0))
                        .run();
                }
            }
        }
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDocumentStore::commit(const std::vector<WriteOperation>& writes, Timestamp commitTime, qsizetype failAt,
    const std::optional<ServiceError>& fault)
{
    if (writes.size() > size_t(WriteBatch::kMaxOperations))
        invalid(QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(writes.size())
                    .arg(WriteBatch::kMaxOperations));
    for (const WriteOperation& write : writes) {
        checkDocumentSegments(write.document.segments());
        checkWriteData(write.data, write.kind == WriteOperation::Kind::Merge);
    }
    if (writes.empty() && !fault)
        return;
    exec("BEGIN IMMEDIATE");
    try {
        QHash<QString, QStringList> fieldsThisCommit;
        for (qsizetype i = 0; i < qsizetype(writes.size()); ++i) {
            if (i == failAt && fault)
                throw *fault;
            apply(writes[size_t(i)], commitTime, fieldsThisCommit);
        }
        if (fault && failAt >= qsizetype(writes.size()))
            throw *fault;
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // Cached index lists may name fields whose registration was rolled back.
        indexed_.clear();
        throw;
    }
}

void SqliteDocumentStore::apply(
    const WriteOperation& write, Timestamp commitTime, QHash<QString, QStringList>& fieldsThisCommit)
{
    const QStringList& segments = write.document.segments();
    const QString parent = segments.mid(0, segments.size() - 1).join(u'/');
    const QByteArray parentKey = parent.toUtf8();
    const QByteArray id = segments.last().toUtf8();
    // Read inside the write transaction (once per collection), never from the cache:
    // another connection may have indexed a field of this collection since, and
    // skipping it would leave the index out of step with the documents for good.
    auto known = fieldsThisCommit.find(parent);
    if (known == fieldsThisCommit.end()) {
        known = fieldsThisCommit.insert(parent, storedIndexedFields(parent));
        indexed_.insert(parent, *known);
    }
    const QStringList fields = *known;

    if (needsStoredState(write)) {
        Statement s(*this, "SELECT data FROM documents WHERE parent = ?1 AND id = ?2");
        s.text(1, parentKey).text(2, id);
        std::optional<QByteArray> stored;
        if (s.step())
            stored = s.columnBytes(0);
        checkStoredState(write, stored);
    }

    std::optional<ValueMap> old;
    // A document whose stored bytes cannot be read can still be replaced or deleted;
    // its index rows are then found by id. A merge needs what it merges into.
    bool oldDamaged = false;
    if (write.kind == WriteOperation::Kind::Merge || !fields.isEmpty()) {
        try {
            old = readData(parentKey, id);
        } catch (const ServiceError& error) {
            if (error.code() != u"data-loss" || write.kind == WriteOperation::Kind::Merge)
                throw;
            oldDamaged = true;
        }
    }
    if (oldDamaged)
        Statement(*this, "DELETE FROM field_index WHERE parent = ?1 AND id = ?2").text(1, parentKey).text(2, id).run();

    std::optional<ValueMap> written;
    switch (write.kind) {
    case WriteOperation::Kind::Set:
    case WriteOperation::Kind::Create:
        if (containsServerTimestamp(write.data))
            written = resolvedForSet(write.data, commitTime);
        break;
    case WriteOperation::Kind::Merge:
        // The old map is still needed below when the collection has indexed fields.
        written
            = fields.isEmpty() ? merged(std::move(old), write.data, commitTime) : merged(old, write.data, commitTime);
        break;
    case WriteOperation::Kind::Delete:
        break;
    }
    // A plain set stores the caller's map as it is; no copy is made for it.
    const ValueMap* newData
        = write.kind == WriteOperation::Kind::Delete ? nullptr : (written ? &*written : &write.data);

    if (newData) {
        Statement(*this, "INSERT OR REPLACE INTO documents (parent, id, data) VALUES (?1, ?2, ?3)")
            .text(1, parentKey)
            .text(2, id)
            .blob(3, encodeDocument(*newData))
            .run();
    } else {
        Statement(*this, "DELETE FROM documents WHERE parent = ?1 AND id = ?2").text(1, parentKey).text(2, id).run();
    }

    for (const QString& field : fields) {
        const Value* before = old ? old->find(field) : nullptr;
        const Value* after = newData ? newData->find(field) : nullptr;
        const QByteArray beforeKey = before ? orderKey(*before) : QByteArray();
        const QByteArray afterKey = after ? orderKey(*after) : QByteArray();
        if (before && after && beforeKey == afterKey)
            continue;
        const QByteArray fieldKey = field.toUtf8();
        if (before)
            Statement(*this, "DELETE FROM field_index WHERE parent = ?1 AND field = ?2 AND value = ?3 AND id = ?4")
                .text(1, parentKey)
                .text(2, fieldKey)
                .blob(3, beforeKey)
                .text(4, id)
                .run();
        if (after)
            Statement(*this, "INSERT OR REPLACE INTO field_index (parent, field, value, id) VALUES (?1, ?2, ?3, ?4)")
                .text(1, parentKey)
                .text(2, fieldKey)
                .blob(3, afterKey)
                .text(4, id)
                .run();
    }
}

std::vector<SqliteDocumentStore::Candidate> SqliteDocumentStore::candidates(
    const QueryParts& query, const QString& parentPath, const QByteArray& parent)
{
    std::vector<Candidate> rows;
    auto collect = [&rows](Statement& s) {
        while (s.step()) {
            Candidate c;
            c.idKey = s.columnBytes(0);
            c.data = s.columnDocument(1);
            rows.push_back(std::move(c));
        }
    };
    for (const QueryFilter& filter : query.filters) {
        if (!filterUsesIndex(filter))
            continue;
        if (!ensureIndexed(parentPath, filter.field))
            break;
        Statement s(*this,
            "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
            "ON d.parent = f.parent AND d.id = f.id "
            "WHERE f.parent = ?1 AND f.field = ?2 AND f.value = ?3");
        s.text(1, parent).text(2, filter.field).blob(3, orderKey(filter.value));
        collect(s);
        return rows;
    }
    // Nothing narrows the read: the collection's own range gives every candidate in
    // one pass, where going through an order's index would look up each document.
    Statement s(*this, "SELECT id, data FROM documents WHERE parent = ?1");
    s.text(1, parent);
    collect(s);
    return rows;
}

QuerySnapshot SqliteDocumentStore::inFieldOrder(
    const QString& collectionPath, const QByteArray& parent, const QueryOrder& order)
{
    // The rows gather in room kept from read to read, and the answer is made at its size
    // once: grown a row at a time, a sub-collection of ten documents would ask the
    // allocator for a block large enough to make it tidy its whole heap first.
    std::vector<DocumentSnapshot>& rows = rowsRead_;
    rows.clear();
    {
        Statement s(*this, "SELECT id, data FROM documents WHERE parent = ?1 ORDER BY id");
        s.text(1, parent);
        while (s.step()) {
            ValueMap data = s.columnDocument(1);
            // Only documents that have the ordered field are in the answer.
            if (data.find(order.field))
                rows.push_back(snapshot(collectionPath, s.columnText(0), std::move(data)));
        }
    }
    QuerySnapshot result;
    std::vector<DocumentSnapshot>& docs = result.docs;
    docs.reserve(rows.size());
    std::move(rows.begin(), rows.end(), std::back_inserter(docs));
    rows.clear();
    // Room for a few hundred rows is kept; a larger read gives its room back.
    if (rows.capacity() > 256)
        rows = {};
    // Ties go by id in the direction of the order: a descending order starts from the
    // rows reversed, and a stable sort keeps tied rows where they are.
    if (order.descending)
        std::reverse(docs.begin(), docs.end());
    std::vector<const Value*> values;
    values.reserve(docs.size());
    for (const DocumentSnapshot& doc : docs)
        values.push_back(doc.data.find(order.field));
    const auto before = [&values, descending = order.descending](size_t a, size_t b) {
        const int c = compareInOrder(*values[a], *values[b]);
        return descending ? c > 0 : c < 0;
    };
    // Sub-collections are mostly written in the order they are read back.
    bool ordered = true;
    for (size_t i = 1; i < docs.size() && ordered; ++i)
        ordered = !before(i, i - 1);
    if (ordered)
        return result;
    std::vector<size_t> places(docs.size());
    for (size_t i = 0; i < places.size(); ++i)
        places[i] = i;
    std::stable_sort(places.begin(), places.end(), before);
    std::vector<DocumentSnapshot> sorted;
    sorted.reserve(docs.size());
    for (const size_t i : places)
        sorted.push_back(std::move(docs[i]));
    docs = std::move(sorted);
    return result;
}

void SqliteDocumentStore::inReadTransaction(
    const std::vector<const Query*>& queries, const std::function<void()>& reads)
{
    // Indexing a field writes, which cannot happen inside the read transaction; a
    // query that is refused here is refused again, with its own error, by its read,
    // and one whose index cannot be written reads without it, as its single call does.
    for (const Query* query : queries) {
        // Most reads of a many-reads call go through no index: they cost no parts here.
        if (query->filters().empty() && !(query->orders().size() == 1 && query->limitCount()))
            continue;
        try {
            const QueryParts parts = QueryParts::of(*query);
            checkQuery(parts);
            if (const QString* field = indexedFieldOf(parts))
                ensureIndexed(parts.collectionPath(), *field);
        } catch (const ServiceError&) {
        }
    }
    exec("BEGIN");
    reading_ = true;
    try {
        reads();
    } catch (...) {
        reading_ = false;
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    reading_ = false;
    // A failed read may already have ended the transaction.
    if (!sqlite3_get_autocommit(db_))
        exec("COMMIT");
}

QuerySnapshot SqliteDocumentStore::query(const Query& whole)
{
    const QueryParts query = QueryParts::of(whole);
    checkQuery(query);

    const QString collectionPath = query.collectionPath();
    const QByteArray parent = collectionPath.toUtf8();
    const auto& orders = query.orders;
    const qint64 limit = query.limit ? *query.limit : -1;
    const std::optional<QueryPosition> cursor = startPosition(query);

    QuerySnapshot result;
    // Reads in id order, and limited reads in one field's order, go straight through
    // an index in result order and stop at the limit.
    if (query.filters.empty()
        && (orders.empty() || (orders.size() == 1 && limit >= 0 && ensureIndexed(collectionPath, orders[0].field)))) {
        auto emitRows = [&](Statement& s) {
            while (s.step())
                result.docs.push_back(snapshot(collectionPath, s.columnText(0), s.columnDocument(1)));
        };
        if (orders.empty()) {
            Statement s(*this, "SELECT id, data FROM documents WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT ?3");
            s.text(1, parent).text(2, cursor ? cursor->idKey : QByteArray("")).integer(3, limit);
            emitRows(s);
            return result;
        }
        const QueryOrder& order = orders.front();
        const QByteArray sql = orderedIndexRead(order.descending, cursor.has_value(), '?');
        Statement s(*this, sql.constData());
        s.text(1, parent).text(2, order.field).integer(3, limit);
        if (cursor)
            s.blob(4, cursor->keys.front()).text(5, cursor->idKey);
        emitRows(s);
        return result;
    }

    if (query.filters.empty() && orders.size() == 1 && limit < 0 && !cursor)
        return inFieldOrder(collectionPath, parent, orders.front());

    std::vector<Candidate> rows = candidates(query, collectionPath, parent);
    std::vector<QueryCandidate> candidateRows;
    candidateRows.reserve(rows.size());
    for (const Candidate& row : rows)
        candidateRows.push_back({ row.idKey, &row.data });
    const std::vector<size_t> selected = selectInQueryOrder(query, cursor, candidateRows);
    result.docs.reserve(selected.size());
    for (const size_t i : selected)
        result.docs.push_back(snapshot(collectionPath, QString::fromUtf8(rows[i].idKey), std::move(rows[i].data)));
    return result;
}

} // namespace velmora::documents
