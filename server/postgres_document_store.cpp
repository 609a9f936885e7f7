#include "server/postgres_document_store.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/value_encoding.h"

#include <algorithm>

namespace velmora::server {

namespace {

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

void checkDocumentSegments(const QStringList& segments)
{
    if (segments.size() < 2 || segments.size() % 2 != 0)
        invalid(QStringLiteral("\"%1\" is not a document path.").arg(segments.join(u'/')));
    for (const QString& segment : segments)
        checkDocumentPathSegment(segment);
}

void checkCollectionSegments(const QStringList& segments)
{
    if (segments.isEmpty() || segments.size() % 2 != 1)
        invalid(QStringLiteral("\"%1\" is not a collection path.").arg(segments.join(u'/')));
    for (const QString& segment : segments)
        checkDocumentPathSegment(segment);
}

QByteArray parentOf(const QStringList& segments)
{
    return segments.mid(0, segments.size() - 1).join(u'/').toUtf8();
}

// A failed insert of a document whose key is taken: another writer created it
// since this transaction looked.
bool isUniqueViolation(const SqlFailure& failure)
{
    return failure.sqlState == u"23505";
}

struct Candidate {
    QByteArray id;
    QByteArray data;
    ValueMap decoded;
    std::vector<QByteArray> keys;
};

const char* const kInsertIndexRow
    = "INSERT INTO field_index (parent, field, value, id) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING";

} // namespace

void PostgresDocumentStore::checkQuery(const QuerySpec& query, qint64 maxClauses)
{
    checkCollectionSegments(query.collection);
    if (query.limit && *query.limit <= 0)
        invalid(QStringLiteral("A query limit must be positive."));
    if (qint64(query.filters.size() + query.orders.size()) > maxClauses)
        invalid(QStringLiteral("A query holds more than %1 filters and orders.").arg(maxClauses));
    for (const QueryFilter& filter : query.filters) {
        if (filter.field.isEmpty())
            invalid(QStringLiteral("A query filter names no field."));
        if (filter.value.isServerTimestamp() || filter.value.isDeleteField() || filter.value.isIncrement())
            invalid(QStringLiteral("A query cannot filter on a write sentinel."));
    }
    for (const QueryOrder& order : query.orders)
        if (order.field.isEmpty())
            invalid(QStringLiteral("A query order names no field."));
}

std::optional<QByteArray> PostgresDocumentStore::get(SqlConnection& sql, const QStringList& segments)
{
    checkDocumentSegments(segments);
    SqlRows rows = sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
        { SqlParam::text(parentOf(segments)), SqlParam::text(segments.last()) });
    if (rows.size() == 0)
        return std::nullopt;
    return rows.bytes(0, 0);
}

bool PostgresDocumentStore::knownIndexed(const QString& parent, const QString& field)
{
    const std::lock_guard lock(mutex_);
    return indexed_.value(parent).contains(field);
}

void PostgresDocumentStore::ensureIndexed(SqlConnection& sql, const QString& parent, const QString& field)
{
    if (knownIndexed(parent, field))
        return;
    const QByteArray parentKey = parent.toUtf8();
    sql.run("BEGIN");
    // Waits for the writes in flight on this collection; later ones see the field.
    sql.run("SELECT pg_advisory_xact_lock(hashtext($1))", { SqlParam::text(parentKey) });
    SqlRows inserted = sql.run("INSERT INTO indexed_fields (parent, field) VALUES ($1, $2) ON CONFLICT DO NOTHING",
        { SqlParam::text(parentKey), SqlParam::text(field) });
    if (inserted.changed() > 0) {
        SqlRows rows = sql.run("SELECT id, data FROM documents WHERE parent = $1", { SqlParam::text(parentKey) });
        for (int i = 0; i < rows.size(); ++i) {
            ValueMap data;
            try {
                data = documents::decodeDocument(rows.data(i, 1), rows.length(i, 1));
            } catch (const ServiceError&) {
                // A damaged document has no fields to index; a later write replaces it.
                continue;
            }
            if (const Value* value = data.find(field))
                sql.run(kInsertIndexRow,
                    { SqlParam::text(parentKey), SqlParam::text(field), SqlParam::blob(documents::orderKey(*value)),
                        SqlParam::text(rows.bytes(i, 0)) });
        }
    }
    sql.run("COMMIT");
    const std::lock_guard lock(mutex_);
    indexed_[parent].append(field);
}

std::vector<StoredDocument> PostgresDocumentStore::query(SqlConnection& sql, const QuerySpec& query)
{
    // The index a query reads through is made before its read, in a write of its own.
    for (const QueryFilter& filter : query.filters) {
        if (!filter.value.isList() && !filter.value.isMap()) {
            ensureIndexed(sql, query.collection.join(u'/'), filter.field);
            break;
        }
    }
    if (query.filters.empty() && query.orders.size() == 1 && query.limit)
        ensureIndexed(sql, query.collection.join(u'/'), query.orders.front().field);
    return runQuery(sql, query);
}

void PostgresDocumentStore::inReadSnapshot(
    SqlConnection& sql, const std::vector<const QuerySpec*>& queries, const std::function<void()>& reads)
{
    for (const QuerySpec* query : queries) {
        for (const QueryFilter& filter : query->filters) {
            if (!filter.value.isList() && !filter.value.isMap()) {
                ensureIndexed(sql, query->collection.join(u'/'), filter.field);
                break;
            }
        }
        if (query->filters.empty() && query->orders.size() == 1 && query->limit)
            ensureIndexed(sql, query->collection.join(u'/'), query->orders.front().field);
    }
    sql.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    reads();
    sql.run("COMMIT");
}

std::vector<StoredDocument> PostgresDocumentStore::runQuery(SqlConnection& sql, const QuerySpec& query)
{
    const QByteArray parent = query.collection.join(u'/').toUtf8();
    const auto& orders = query.orders;
    const SqlParam limit = query.limit ? SqlParam::text(QByteArray::number(*query.limit)) : SqlParam::none();

    std::optional<Candidate> cursor;
    if (query.startAfter) {
        Candidate c;
        c.id = query.startAfter->first.toUtf8();
        for (const QueryOrder& order : orders) {
            const Value* value = query.startAfter->second.find(order.field);
            if (!value)
                invalid(QStringLiteral("The document to start after has no \"%1\" field.").arg(order.field));
            c.keys.push_back(documents::orderKey(*value));
        }
        cursor = std::move(c);
    }

    std::vector<StoredDocument> result;
    auto emitRows = [&result](const SqlRows& rows) {
        result.reserve(size_t(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            result.push_back({ rows.bytes(i, 0), rows.bytes(i, 1) });
    };
    if (query.filters.empty() && (orders.empty() || (orders.size() == 1 && query.limit))) {
        if (orders.empty()) {
            emitRows(sql.run("SELECT id, data FROM documents WHERE parent = $1 AND id > $2 ORDER BY id LIMIT $3",
                { SqlParam::text(parent), SqlParam::text(cursor ? cursor->id : QByteArray("")), limit }));
            return result;
        }
        const QueryOrder& order = orders.front();
        const char* sql_ = nullptr;
        if (!order.descending)
            sql_ = cursor ? "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                            "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = $2 "
                            "AND (f.value, f.id) > ($4, $5) ORDER BY f.value, f.id LIMIT $3"
                          : "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                            "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = $2 "
                            "ORDER BY f.value, f.id LIMIT $3";
        else
            sql_ = cursor ? "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                            "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = $2 "
                            "AND (f.value, f.id) < ($4, $5) ORDER BY f.value DESC, f.id DESC LIMIT $3"
                          : "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                            "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = $2 "
                            "ORDER BY f.value DESC, f.id DESC LIMIT $3";
        std::vector<SqlParam> params { SqlParam::text(parent), SqlParam::text(order.field), limit };
        if (cursor) {
            params.push_back(SqlParam::blob(cursor->keys.front()));
            params.push_back(SqlParam::text(cursor->id));
        }
        emitRows(sql.run(sql_, params));
        return result;
    }

    std::vector<QByteArray> wanted;
    for (const QueryFilter& filter : query.filters)
        wanted.push_back(documents::orderKey(filter.value));
    std::optional<SqlRows> rows;
    for (const QueryFilter& filter : query.filters) {
        if (filter.value.isList() || filter.value.isMap())
            continue;
        rows.emplace(sql.run("SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                             "ON d.parent = f.parent AND d.id = f.id "
                             "WHERE f.parent = $1 AND f.field = $2 AND f.value = $3",
            { SqlParam::text(parent), SqlParam::text(filter.field),
                SqlParam::blob(documents::orderKey(filter.value)) }));
        break;
    }
    if (!rows)
        rows.emplace(sql.run("SELECT id, data FROM documents WHERE parent = $1", { SqlParam::text(parent) }));

    std::vector<Candidate> kept;
    kept.reserve(size_t(rows->size()));
    for (int r = 0; r < rows->size(); ++r) {
        Candidate row;
        row.id = rows->bytes(r, 0);
        row.data = rows->bytes(r, 1);
        row.decoded = documents::decodeDocument(row.data.constData(), row.data.size());
        bool matches = true;
        for (size_t i = 0; matches && i < query.filters.size(); ++i) {
            const QueryFilter& filter = query.filters[i];
            const Value* value = row.decoded.find(filter.field);
            if (filter.value.isList() || filter.value.isMap())
                matches = value && *value == filter.value;
            else
                matches = value && !value->isList() && !value->isMap() && documents::orderKey(*value) == wanted[i];
        }
        for (size_t i = 0; matches && i < orders.size(); ++i) {
            const Value* value = row.decoded.find(orders[i].field);
            if (!value)
                matches = false;
            else
                row.keys.push_back(documents::orderKey(*value));
        }
        if (matches)
            kept.push_back(std::move(row));
    }

    const bool idDescending = !orders.empty() && orders.back().descending;
    auto compare = [&orders, idDescending](const Candidate& a, const Candidate& b) {
        for (size_t i = 0; i < orders.size(); ++i) {
            if (const int c = documents::compareKeys(a.keys[i], b.keys[i]))
                return orders[i].descending ? -c : c;
        }
        const int c = documents::compareKeys(a.id, b.id);
        return idDescending ? -c : c;
    };
    std::sort(
        kept.begin(), kept.end(), [&compare](const Candidate& a, const Candidate& b) { return compare(a, b) < 0; });
    for (Candidate& row : kept) {
        if (cursor && compare(row, *cursor) <= 0)
            continue;
        if (query.limit && qint64(result.size()) >= *query.limit)
            break;
        result.push_back({ std::move(row.id), std::move(row.data) });
    }
    return result;
}

void PostgresDocumentStore::commit(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime)
{
    if (writes.size() > size_t(WriteBatch::kMaxOperations))
        invalid(QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(writes.size())
                    .arg(WriteBatch::kMaxOperations));
    for (const WriteOperation& write : writes) {
        checkDocumentSegments(write.document.segments());
        documents::checkWriteData(write.data, write.kind == WriteOperation::Kind::Merge);
        if (write.precondition.kind == Precondition::Kind::Unchanged)
            documents::checkWriteData(write.precondition.read, false);
    }
    if (writes.empty())
        return;

    sql.run("BEGIN");
    QHash<QString, QStringList> fieldsOf;
    for (const WriteOperation& write : writes) {
        const QStringList& segments = write.document.segments();
        const QString parent = segments.mid(0, segments.size() - 1).join(u'/');
        const QByteArray parentKey = parent.toUtf8();
        const QByteArray id = segments.last().toUtf8();
        auto known = fieldsOf.find(parent);
        if (known == fieldsOf.end()) {
            sql.run("SELECT pg_advisory_xact_lock_shared(hashtext($1))", { SqlParam::text(parentKey) });
            SqlRows rows = sql.run("SELECT field FROM indexed_fields WHERE parent = $1", { SqlParam::text(parentKey) });
            QStringList fields;
            for (int i = 0; i < rows.size(); ++i)
                fields.append(QString::fromUtf8(rows.bytes(i, 0)));
            known = fieldsOf.insert(parent, fields);
        }
        const QStringList fields = *known;

        std::optional<QByteArray> stored;
        const bool needsStored
            = documents::needsStoredState(write) || write.kind == WriteOperation::Kind::Merge || !fields.isEmpty();
        if (needsStored) {
            SqlRows rows = sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE",
                { SqlParam::text(parentKey), SqlParam::text(id) });
            if (rows.size() > 0)
                stored = rows.bytes(0, 0);
        }
        documents::checkStoredState(write, stored);

        std::optional<ValueMap> old;
        bool oldDamaged = false;
        if (stored) {
            try {
                old = documents::decodeDocument(stored->constData(), stored->size());
            } catch (const ServiceError& error) {
                if (error.code() != u"data-loss" || write.kind == WriteOperation::Kind::Merge)
                    throw;
                oldDamaged = true;
            }
        }
        if (oldDamaged)
            sql.run("DELETE FROM field_index WHERE parent = $1 AND id = $2",
                { SqlParam::text(parentKey), SqlParam::text(id) });

        std::optional<ValueMap> written;
        switch (write.kind) {
        case WriteOperation::Kind::Set:
        case WriteOperation::Kind::Create:
            written = documents::containsServerTimestamp(write.data) ? documents::resolvedForSet(write.data, commitTime)
                                                                     : write.data;
            break;
        case WriteOperation::Kind::Merge:
            written = documents::merged(old, write.data, commitTime);
            break;
        case WriteOperation::Kind::Delete:
            break;
        }

        if (written) {
            // A document this write found absent is inserted, never upserted: when
            // another writer stored it meanwhile, the insert fails and either the write
            // loses (it needed the document absent) or the whole transaction is tried
            // again on what that writer left.
            const bool insertOnly = !stored && needsStored;
            const bool mustBeAbsent = write.kind == WriteOperation::Kind::Create
                || write.precondition.kind == Precondition::Kind::Absent
                || write.precondition.kind == Precondition::Kind::Unchanged;
            try {
                sql.run(insertOnly ? "INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3)"
                                   : "INSERT INTO documents (parent, id, data) VALUES ($1, $2, $3) "
                                     "ON CONFLICT (parent, id) DO UPDATE SET data = EXCLUDED.data",
                    { SqlParam::text(parentKey), SqlParam::text(id),
                        SqlParam::blob(documents::encodeDocument(*written)) });
            } catch (const SqlFailure& failure) {
                if (!isUniqueViolation(failure))
                    throw;
                if (!mustBeAbsent)
                    throw SqlFailure { QStringLiteral("40001"), failure.message, false };
                sql.run("ROLLBACK");
                throw ServiceError(write.kind == WriteOperation::Kind::Create ? QStringLiteral("already-exists")
                                                                              : QStringLiteral("failed-precondition"),
                    QStringLiteral("The document %1 was written by another writer at the same time; nothing of the "
                                   "batch was written.")
                        .arg(write.document.path()));
            }
        } else {
            sql.run("DELETE FROM documents WHERE parent = $1 AND id = $2",
                { SqlParam::text(parentKey), SqlParam::text(id) });
        }

        for (const QString& field : fields) {
            const Value* before = old ? old->find(field) : nullptr;
            const Value* after = written ? written->find(field) : nullptr;
            const QByteArray beforeKey = before ? documents::orderKey(*before) : QByteArray();
            const QByteArray afterKey = after ? documents::orderKey(*after) : QByteArray();
            if (before && after && beforeKey == afterKey)
                continue;
            if (before)
                sql.run("DELETE FROM field_index WHERE parent = $1 AND field = $2 AND value = $3 AND id = $4",
                    { SqlParam::text(parentKey), SqlParam::text(field), SqlParam::blob(beforeKey),
                        SqlParam::text(id) });
            if (after)
                sql.run(kInsertIndexRow,
                    { SqlParam::text(parentKey), SqlParam::text(field), SqlParam::blob(afterKey), SqlParam::text(id) });
        }
    }
    sql.run("COMMIT");
}

} // namespace velmora::server
