#include "server/postgres_document_store.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/value_encoding.h"
#include "server/batch_writes.h"
#include "server/call_in_progress.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmora::server {

namespace {

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

QByteArray parentOf(const QStringList& segments)
{
    return segments.mid(0, segments.size() - 1).join(u'/').toUtf8();
}

// Appends `item` to a text array literal: quoted, so any text stands for itself (ids
// hold no NUL).
void appendArrayItem(QByteArray& array, const QByteArray& item, bool first)
{
    if (!first)
        array += ',';
    array += '"';
    for (const char c : item) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// Rows sent in one statement by the reads and writes that handle many at once: few
// round trips, and far below PostgreSQL's limit of parameters per statement.
constexpr size_t kRowsPerStatement = 500;
// What is decoded between two statements while a field's index is made: at most so
// many documents and so many bytes of them, and at least one document. A busy machine
// decodes a page well within the database's limit on a transaction left idle.
constexpr int kDocumentsPerIndexPage = 32;
constexpr qint64 kBytesPerIndexPage = 2 * 1024 * 1024;

// The fields read through an index (a query's first filter, or its one order under a
// limit) by the application's queries and the server's outbox delivery, and the one
// order of each query a caller without a session may make (signed_out_reads.cpp),
// which is served only in an order an index gives; by top-level collection, each made
// by the server's start. A query on any other field reads its
// collection's range: no caller makes the server build and keep an index by asking,
// nor waits while one is made.
struct QueriedField {
    QLatin1StringView collection;
    QLatin1StringView field;
};
const QueriedField kQueriedFields[] = {
    { QLatin1StringView("accommodations"), QLatin1StringView("isPublished") },
    { QLatin1StringView("accommodations"), QLatin1StringView("sourceProvider") },
    { QLatin1StringView("appAnalytics"), QLatin1StringView("occurredAt") },
    { QLatin1StringView("appErrors"), QLatin1StringView("occurredAt") },
    { QLatin1StringView("auditTrail"), QLatin1StringView("createdAt") },
    { QLatin1StringView("broadcasts"), QLatin1StringView("createdAt") },
    { QLatin1StringView("communityPosts"), QLatin1StringView("authorEmail") },
    { QLatin1StringView("communityPosts"), QLatin1StringView("createdAt") },
    { QLatin1StringView("communityPosts"), QLatin1StringView("isHidden") },
    { QLatin1StringView("consultations"), QLatin1StringView("studentEmail") },
    { QLatin1StringView("eventBookings"), QLatin1StringView("eventId") },
    { QLatin1StringView("jobs"), QLatin1StringView("isPublished") },
    { QLatin1StringView("leads"), QLatin1StringView("email") },
    { QLatin1StringView("outboundEmails"), QLatin1StringView("status") },
    { QLatin1StringView("outboundPushNotifications"), QLatin1StringView("status") },
    { QLatin1StringView("referrals"), QLatin1StringView("friendEmail") },
    { QLatin1StringView("referrals"), QLatin1StringView("referrerEmail") },
    { QLatin1StringView("staffTasks"), QLatin1StringView("studentEmail") },
    { QLatin1StringView("supportCases"), QLatin1StringView("studentEmail") },
    { QLatin1StringView("systemBackups"), QLatin1StringView("generatedAt") },
    { QLatin1StringView("testimonials"), QLatin1StringView("createdAt") },
    { QLatin1StringView("universities"), QLatin1StringView("isPublished") },
};

bool isQueriedField(const QString& parent, const QString& field)
{
    return std::any_of(std::begin(kQueriedFields), std::end(kQueriedFields),
        [&](const QueriedField& queried) { return queried.collection == parent && queried.field == field; });
}

// An index entry holds the first bytes of an order key, as migration 6 made the
// index, so that any value fits PostgreSQL's limit on an entry; the full key beside
// it decides. A key that shares its first bytes with another orders by the rest, so
// the order is the full keys' order.
const char* const kIndexedLookup = "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                                   "ON d.parent = f.parent AND d.id = f.id "
                                   "WHERE f.parent = $1 AND f.field = $2 "
                                   "AND substring(f.value FROM 1 FOR 1024) = substring($3::bytea FROM 1 FOR 1024) "
                                   "AND f.value = $3";

// A limited read in one field's order: parameters 1 the parent collection, 2 the
// field, 3 the limit, and with a start position 4 its order key and 5 its id.
QByteArray orderedIndexRead(bool descending, bool fromPosition)
{
    QByteArray sql = "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                     "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = $2";
    if (fromPosition)
        sql += descending ? " AND substring(f.value FROM 1 FOR 1024) <= substring($4::bytea FROM 1 FOR 1024)"
                            " AND (f.value, f.id) < ($4, $5)"
                          : " AND substring(f.value FROM 1 FOR 1024) >= substring($4::bytea FROM 1 FOR 1024)"
                            " AND (f.value, f.id) > ($4, $5)";
    sql += descending ? " ORDER BY substring(f.value FROM 1 FOR 1024) DESC, f.value DESC, f.id DESC"
                      : " ORDER BY substring(f.value FROM 1 FOR 1024), f.value, f.id";
    return sql + " LIMIT $3";
}

// A limited read with filters, in its one field's order or in id order, narrowed in
// PostgreSQL by each filter whose field is indexed: the rows come in result order and
// the read stops at the limit, so its cost follows the limit, not how many documents
// match. An order key matches an integer and a double of the same value alike; the
// caller checks each row as it comes and reads on from the last row when one fails.
// Parameters 1 the parent collection, 2 the limit; with an order 3 its field; then the
// start position (with an order its key, then its id), then each filter's field and
// key. Every row holds the id, the document and, with an order, the order key.
struct FilteredRead {
    QByteArray statement;
    std::vector<SqlParam> params;
};

FilteredRead filteredRead(const QByteArray& parent, const std::optional<QueryOrder>& order,
    const std::optional<std::pair<QByteArray, QByteArray>>& after, const std::vector<const QueryFilter*>& narrowing,
    std::optional<qint64> limit)
{
    FilteredRead out;
    auto param = [&out](SqlParam value) {
        out.params.push_back(std::move(value));
        return "$" + QByteArray::number(out.params.size());
    };
    param(SqlParam::text(parent));
    // No limit reads on to the end (LIMIT NULL).
    const QByteArray limitParam
        = param(limit ? SqlParam::text(QByteArray::number(*limit)) : SqlParam::none());
    QByteArray& sql = out.statement;
    if (order) {
        sql = "SELECT d.id, d.data, f.value FROM field_index AS f JOIN documents AS d "
              "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = $1 AND f.field = "
            + param(SqlParam::text(order->field));
        if (after) {
            const QByteArray key = param(SqlParam::blob(after->first));
            const QByteArray id = param(SqlParam::text(after->second));
            sql += order->descending ? " AND substring(f.value FROM 1 FOR 1024) <= substring(" + key
                    + "::bytea FROM 1 FOR 1024) AND (f.value, f.id) < (" + key + ", " + id + ")"
                                     : " AND substring(f.value FROM 1 FOR 1024) >= substring(" + key
                    + "::bytea FROM 1 FOR 1024) AND (f.value, f.id) > (" + key + ", " + id + ")";
        }
    } else {
        sql = "SELECT d.id, d.data FROM documents AS d WHERE d.parent = $1";
        if (after)
            sql += " AND d.id > " + param(SqlParam::text(after->second));
    }
    for (const QueryFilter* filter : narrowing) {
        const QByteArray field = param(SqlParam::text(filter->field));
        const QByteArray key = param(SqlParam::blob(documents::orderKey(filter->value)));
        sql += " AND EXISTS (SELECT 1 FROM field_index AS g WHERE g.parent = $1 AND g.field = " + field
            + " AND g.id = d.id AND g.value = " + key + ")";
    }
    if (!order)
        sql += " ORDER BY d.id";
    else
        sql += order->descending ? " ORDER BY substring(f.value FROM 1 FOR 1024) DESC, f.value DESC, f.id DESC"
                                 : " ORDER BY substring(f.value FROM 1 FOR 1024), f.value, f.id";
    sql += " LIMIT " + limitParam;
    return out;
}

// Rows a limited read asks for again after a row failed its filters: enough that a
// filter PostgreSQL cannot check costs few round trips.
constexpr qint64 kRowsReadOnAfterAMiss = 16;

// What the places of a read in an order no index gives hold beside those the limit
// keeps before the others are dropped: one large order key (a long text) at a time.
constexpr qint64 kPlaceBytesHeldAtOnce = 1024 * 1024;

// How a query's candidates are checked, one row (id in column 0, document in column 1)
// at a time, reading only the fields the query names: a filter on a value with one
// stored form is matched on the stored bytes, so a candidate it turns away costs no
// decoding (a filter on a long text, which no post holds, decodes no post's text); the
// rest, and the ordered fields, are decoded.
class CandidateCheck {
public:
    explicit CandidateCheck(const QueryParts& query)
        : rest_ { query.collection, {}, query.orders, query.limit, std::nullopt }
    {
        for (const QueryFilter& filter : query.filters) {
            const Value::Type type = filter.value.type();
            if (type == Value::Type::Null || type == Value::Type::Bool || type == Value::Type::Int
                || type == Value::Type::Text || type == Value::Type::Timestamp)
                exact_.push_back({ placeOf(filter.field), documents::encodeValue(filter.value) });
            else
                rest_.filters.push_back(filter);
        }
        for (const QueryFilter& filter : rest_.filters)
            decoded_.push_back(placeOf(filter.field));
        for (const QueryOrder& order : rest_.orders)
            decoded_.push_back(placeOf(order.field));
    }

    std::optional<documents::QueryPosition> placeOfRow(const SqlRows& row) const
    {
        // Every candidate counts against its call's budget; only the fields the query
        // names are decoded, and the rest of a large document is stepped over.
        CallInProgress::examined(1);
        const std::vector<QByteArrayView> values = documents::fieldValues(row.data(0, 1), row.length(0, 1), fields_);
        for (const auto& [field, stored] : exact_)
            if (values[field] != QByteArrayView(stored))
                return std::nullopt;
        ValueMap data;
        for (const size_t field : decoded_)
            if (!values[field].isNull() && !data.contains(fields_[qsizetype(field)]))
                data.appendDistinct(fields_[qsizetype(field)], documents::decodeValue(values[field]));
        return documents::placeInQuery(rest_, { row.bytes(0, 0), &data });
    }

private:
    size_t placeOf(const QString& field)
    {
        qsizetype at = fields_.indexOf(field);
        if (at < 0) {
            at = fields_.size();
            fields_.append(field);
        }
        return size_t(at);
    }

    QStringList fields_;
    // The filters matched on their stored form, by the place of their field.
    std::vector<std::pair<size_t, QByteArray>> exact_;
    // The query without them, which judges what is decoded of the rest.
    QueryParts rest_;
    std::vector<size_t> decoded_;
};

// The connection whose read snapshot this thread's reads run in, while they do: a
// query read twice there finds the same documents both times.
thread_local const SqlConnection* readingSnapshotOn = nullptr;

} // namespace

void PostgresDocumentStore::checkQuery(const QueryParts& query, qint64 maxClauses)
{
    if (qint64(query.filters.size() + query.orders.size()) > maxClauses)
        invalid(QStringLiteral("A query holds more than %1 filters and orders.").arg(maxClauses));
    documents::checkQuery(query);
}

std::optional<QByteArray> PostgresDocumentStore::get(SqlConnection& sql, const QStringList& segments)
{
    documents::checkDocumentSegments(segments);
    SqlRows rows = sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
        { SqlParam::text(parentOf(segments)), SqlParam::text(segments.last()) });
    if (rows.size() == 0)
        return std::nullopt;
    CallInProgress::examined(1);
    return rows.bytes(0, 0);
}

namespace {

// The statement that reads the documents at `count` checked paths from `first` on, by
// their place in the list (from 1). The paths go as two arrays, which PostgreSQL plans
// as cheaply for hundreds of documents as for one.
const char* const kGetManyStatement
    = "SELECT v.n, d.data FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS v (parent, id, n) "
      "JOIN documents AS d ON d.parent = v.parent COLLATE \"C\" AND d.id = v.id COLLATE \"C\"";

std::vector<SqlParam> getManyParams(const std::vector<QStringList>& paths, size_t first, size_t count)
{
    std::vector<QByteArray> parents;
    std::vector<QByteArray> ids;
    parents.reserve(count);
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QStringList& segments = paths[first + i];
        documents::checkDocumentSegments(segments);
        // Gets of one call mostly share their collection.
        QByteArray parent = parentOf(segments);
        parents.push_back(!parents.empty() && parents.back() == parent ? parents.back() : std::move(parent));
        ids.push_back(segments.last().toUtf8());
    }
    return { SqlParam::textArray(parents), SqlParam::textArray(ids) };
}

// The place of a row in its statement's list, as the ordinality comes back in binary
// form: eight bytes, big-endian, from 1.
size_t placeOf(const SqlRows& rows, int row)
{
    const auto* n = reinterpret_cast<const unsigned char*>(rows.data(row, 0));
    size_t index = 0;
    for (int b = 0; b < 8; ++b)
        index = index << 8 | n[b];
    return index - 1;
}

// The document of a row of its own, its stored form in `dataColumn`, left in the row's
// result when it is large: the result is taken over to keep its bytes.
StoredDocument documentOf(SqlRows& row, const QByteArray& id, int dataColumn)
{
    CallInProgress::examined(1);
    const int length = row.length(0, dataColumn);
    if (length < StoredDocument::kLeftInResultFrom)
        return { id, row.bytes(0, dataColumn), nullptr };
    const char* data = row.data(0, dataColumn);
    return { id, QByteArray::fromRawData(data, length), std::make_shared<const SqlRows>(std::move(row)) };
}

StoredDocument documentOf(SqlRows& row)
{
    return documentOf(row, row.bytes(0, 0), 1);
}

} // namespace

void PostgresDocumentStore::getEach(SqlConnection& sql, const std::vector<QStringList>& paths,
    const std::function<void(size_t, StoredDocument&&)>& found)
{
    for (size_t first = 0; first < paths.size(); first += kRowsPerStatement) {
        const size_t count = std::min(kRowsPerStatement, paths.size() - first);
        sql.runEachRow(kGetManyStatement, getManyParams(paths, first, count), [&](SqlRows& row) {
            const size_t place = first + placeOf(row, 0);
            found(place, documentOf(row, paths[place].last().toUtf8(), 1));
        });
    }
}

void PostgresDocumentStore::getEachInOrder(SqlConnection& sql, const std::vector<QStringList>& paths,
    const std::function<void(size_t, const QByteArray*)>& found)
{
    // A row for every path, in the order of its place: each path's document is looked up
    // as its row is made, so the rows come while the later ones are still being read. The
    // key names one document at most; the limit keeps the lookup a plain index scan, where
    // a large collection's statistics would otherwise make it a bitmap scan several times
    // as slow.
    static const char* const statement
        = "SELECT v.n, (SELECT d.data FROM documents AS d WHERE d.parent = v.parent COLLATE \"C\" "
          "AND d.id = v.id COLLATE \"C\" LIMIT 1) FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS v (parent, "
          "id, n) ORDER BY v.n";
    size_t next = 0;
    sql.runEachRow(statement, getManyParams(paths, 0, paths.size()), [&](SqlRows& row) {
        CallInProgress::examined(1);
        if (placeOf(row, 0) != next)
            throw ServiceError(QStringLiteral("internal"), QStringLiteral("The documents were read out of order."));
        if (row.isNull(0, 1)) {
            found(next++, nullptr);
            return;
        }
        const QByteArray document = QByteArray::fromRawData(row.data(0, 1), row.length(0, 1));
        found(next++, &document);
    });
    if (next != paths.size())
        throw ServiceError(QStringLiteral("internal"), QStringLiteral("Some documents were not read."));
}

bool PostgresDocumentStore::knownIndexed(const QString& parent, const QString& field)
{
    const std::lock_guard lock(mutex_);
    return indexed_.value(parent).contains(field);
}

void PostgresDocumentStore::ensureIndexed(SqlConnection& sql, const QString& parent, const QString& field)
{
    if (!isQueriedField(parent, field) || knownIndexed(parent, field))
        return;
    const QByteArray parentKey = parent.toUtf8();
    sql.run("BEGIN");
    // Waits for the writes in flight on this collection; later ones see the field.
    sql.run("SELECT pg_advisory_xact_lock(hashtext($1))", { SqlParam::text(parentKey) });
    SqlRows inserted = sql.run("INSERT INTO indexed_fields (parent, field) VALUES ($1, $2) ON CONFLICT DO NOTHING",
        { SqlParam::text(parentKey), SqlParam::text(field) });
    if (inserted.changed() > 0) {
        // The documents are read a page at a time, so that neither the server's memory nor
        // the time between two statements of this transaction grows with the collection:
        // a transaction left idle past the database's limit is ended by it.
        QByteArray lastId;
        std::vector<SqlParam> params { SqlParam::text(parentKey), SqlParam::text(field) };
        QByteArray statement;
        auto flush = [&] {
            if (params.size() == 2)
                return;
            sql.run(
                ("INSERT INTO field_index (parent, field, value, id) VALUES " + statement + " ON CONFLICT DO NOTHING")
                    .constData(),
                params);
            params.resize(2);
            statement.clear();
        };
        // The sizes are read from the rows' headers; only the page's documents are fetched.
        const QByteArray page = "SELECT id, data FROM (SELECT id, data, sum(octet_length(data)) OVER (ORDER BY id) "
                                "- octet_length(data) AS before FROM documents WHERE parent = $1 AND id > $2 "
                                "ORDER BY id LIMIT "
            + QByteArray::number(kDocumentsPerIndexPage) + ") page WHERE before = 0 OR before + octet_length(data) <= "
            + QByteArray::number(kBytesPerIndexPage) + " ORDER BY id";
        for (;;) {
            const SqlRows rows = sql.run(page.constData(), { SqlParam::text(parentKey), SqlParam::text(lastId) });
            if (rows.size() == 0)
                break;
            lastId = rows.bytes(rows.size() - 1, 0);
            // The index rows go in a few statements, not one per document.
            for (int i = 0; i < rows.size(); ++i) {
                ValueMap data;
                try {
                    data = documents::decodeFields(rows.data(i, 1), rows.length(i, 1), { field });
                } catch (const ServiceError&) {
                    // A damaged document has no fields to index; a later write replaces it.
                    continue;
                }
                const Value* value = data.find(field);
                if (!value)
                    continue;
                const size_t p = params.size();
                statement += QByteArray(p > 2 ? "," : "") + "($1, $2, $" + QByteArray::number(p + 1) + ", $"
                    + QByteArray::number(p + 2) + ")";
                params.push_back(SqlParam::blob(documents::orderKey(*value)));
                params.push_back(SqlParam::text(rows.bytes(i, 0)));
                if ((params.size() - 2) / 2 >= kRowsPerStatement)
                    flush();
            }
            flush();
        }
    }
    sql.run("COMMIT");
    const std::lock_guard lock(mutex_);
    indexed_[parent].append(field);
}

void PostgresDocumentStore::indexQueriedFields(SqlConnection& sql)
{
    for (const QueriedField& queried : kQueriedFields)
        ensureIndexed(sql, queried.collection, queried.field);
}

void PostgresDocumentStore::inReadSnapshot(SqlConnection& sql, const std::vector<const QueryParts*>& queries,
    qint64 pacedMs, const std::function<void()>& reads)
{
    static const char* const begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    if (pacedMs > 0) {
        // For this transaction only: a read-only snapshot holds no lock a writer waits for.
        // Half as long again as the pace: the call's own time limit, which tells its
        // caller the read ended unread, always comes first, and the database's is only a
        // backstop for a server that failed to end it. Sent with the BEGIN, in one round
        // trip; the number is the server's own.
        const QByteArray limit = QByteArray::number(pacedMs + pacedMs / 2);
        QByteArray statements = QByteArray(begin) + "; SET LOCAL statement_timeout = " + limit
            + "; SET LOCAL idle_in_transaction_session_timeout = " + limit;
        // Reads of gets alone run statements whose plan is the same for any list of
        // paths: planned once per connection rather than for every call.
        if (queries.empty())
            statements += "; SET LOCAL plan_cache_mode = force_generic_plan";
        sql.runScript(statements.constData());
    } else {
        sql.run(begin);
    }
    struct Reading {
        explicit Reading(const SqlConnection& sql)
            : outer(std::exchange(readingSnapshotOn, &sql))
        {
        }
        ~Reading() { readingSnapshotOn = outer; }
        const SqlConnection* outer;
    };
    {
        const Reading reading(sql);
        reads();
    }
    sql.run("COMMIT");
}

std::vector<StoredDocument> PostgresDocumentStore::runQuery(SqlConnection& sql, const QueryParts& query)
{
    std::vector<StoredDocument> result;
    readQuery(sql, query, [&result](StoredDocument&& document) { result.push_back(std::move(document)); });
    return result;
}

void PostgresDocumentStore::runQuery(SqlConnection& sql, const QueryParts& query, const DocumentSink& found)
{
    readQuery(sql, query, found);
}

bool PostgresDocumentStore::readsInItsOrder(const QueryParts& query)
{
    return query.orders.empty()
        || (query.orders.size() == 1 && knownIndexed(query.collectionPath(), query.orders.front().field));
}

void PostgresDocumentStore::readQuery(SqlConnection& sql, const QueryParts& query, const DocumentSink& found)
{
    const QString collectionPath = query.collectionPath();
    const QByteArray parent = collectionPath.toUtf8();
    const auto& orders = query.orders;
    const SqlParam limit = query.limit ? SqlParam::text(QByteArray::number(*query.limit)) : SqlParam::none();
    const std::optional<documents::QueryPosition> cursor = documents::startPosition(query);

    const auto read = [&](const char* statement, const std::vector<SqlParam>& params) {
        sql.runEachRow(statement, params, [&found](SqlRows& row) { found(documentOf(row)); });
    };
    // Reads in id order, and reads in one indexed field's order, go straight through an
    // index in result order and stop at the limit.
    if (query.filters.empty() && readsInItsOrder(query)) {
        if (orders.empty()) {
            read("SELECT id, data FROM documents WHERE parent = $1 AND id > $2 ORDER BY id LIMIT $3",
                { SqlParam::text(parent), SqlParam::text(cursor ? cursor->idKey : QByteArray("")), limit });
            return;
        }
        const QueryOrder& order = orders.front();
        const QByteArray statement = orderedIndexRead(order.descending, cursor.has_value());
        std::vector<SqlParam> params { SqlParam::text(parent), SqlParam::text(order.field), limit };
        if (cursor) {
            params.push_back(SqlParam::blob(cursor->keys.front()));
            params.push_back(SqlParam::text(cursor->idKey));
        }
        read(statement.constData(), params);
        return;
    }
    // With filters, the same order, each row checked as it comes.
    if (readsInItsOrder(query)) {
        readFilteredInOrder(sql, query, found);
        return;
    }

    // An order no index gives: the candidates are those of the first filter's index, or
    // when nothing narrows the read, the collection's own range.
    const char* candidateRead = "SELECT id, data FROM documents WHERE parent = $1";
    std::vector<SqlParam> params { SqlParam::text(parent) };
    for (const QueryFilter& filter : query.filters) {
        if (!documents::filterUsesIndex(filter))
            continue;
        if (!knownIndexed(collectionPath, filter.field))
            break;
        candidateRead = kIndexedLookup;
        params.push_back(SqlParam::text(filter.field));
        params.push_back(SqlParam::blob(documents::orderKey(filter.value)));
        break;
    }
    if (readingSnapshotOn == &sql) {
        readPlacedInOrder(sql, query, candidateRead, params, found);
        return;
    }
    // Its two reads find the same documents only in one snapshot.
    inReadSnapshot(sql, {}, 0, [&] { readPlacedInOrder(sql, query, candidateRead, params, found); });
}

void PostgresDocumentStore::readPlacedInOrder(SqlConnection& sql, const QueryParts& query, const char* candidates,
    const std::vector<SqlParam>& params, const DocumentSink& found)
{
    const std::optional<documents::QueryPosition> start = documents::startPosition(query);
    const CandidateCheck check(query);
    // The places that may still be answered: under a limit, whenever they come to twice
    // the limit, or to more bytes of order keys than the limit's first need, only those
    // are kept, so what is held follows the limit, however many candidates there are.
    std::vector<documents::QueryPosition> places;
    qint64 placeBytes = 0;
    const auto bytesOf = [](const documents::QueryPosition& place) {
        qint64 bytes = place.idKey.size();
        for (const QByteArray& key : place.keys)
            bytes += key.size();
        return bytes;
    };
    const auto keepFirst = [&] {
        std::vector<documents::QueryPosition> kept;
        placeBytes = 0;
        for (const size_t i : documents::orderedInQuery(query, start, places)) {
            placeBytes += bytesOf(places[i]);
            kept.push_back(std::move(places[i]));
        }
        places = std::move(kept);
    };
    qint64 keptBytes = 0;
    sql.runEachRow(candidates, params, [&](const SqlRows& row) {
        std::optional<documents::QueryPosition> place = check.placeOfRow(row);
        if (!place)
            return;
        placeBytes += bytesOf(*place);
        places.push_back(std::move(*place));
        if (!query.limit || qint64(places.size()) <= *query.limit)
            return;
        if (qint64(places.size()) >= 2 * *query.limit + 16 || placeBytes >= 2 * keptBytes + kPlaceBytesHeldAtOnce) {
            keepFirst();
            keptBytes = placeBytes;
        }
    });
    const std::vector<size_t> answer = documents::orderedInQuery(query, start, places);
    const SqlParam parent = SqlParam::text(query.collectionPath().toUtf8());
    for (size_t first = 0; first < answer.size(); first += kRowsPerStatement) {
        const size_t count = std::min(kRowsPerStatement, answer.size() - first);
        QByteArray ids = "{";
        for (size_t i = 0; i < count; ++i)
            appendArrayItem(ids, places[answer[first + i]].idKey, i == 0);
        // Every id was read in this snapshot, so each finds its document.
        sql.runEachRow("SELECT d.id, d.data FROM unnest($2::text[]) WITH ORDINALITY AS v (id, n) "
                       "JOIN documents AS d ON d.parent = $1 AND d.id = v.id COLLATE \"C\" ORDER BY v.n",
            { parent, SqlParam::text(ids + '}') }, [&found](SqlRows& row) { found(documentOf(row)); });
    }
}

void PostgresDocumentStore::readFilteredInOrder(SqlConnection& sql, const QueryParts& query, const DocumentSink& found)
{
    const QString collectionPath = query.collectionPath();
    const std::optional<QueryOrder> order
        = query.orders.empty() ? std::nullopt : std::optional<QueryOrder>(query.orders.front());
    std::vector<const QueryFilter*> narrowing;
    for (const QueryFilter& filter : query.filters)
        if (documents::filterUsesIndex(filter) && knownIndexed(collectionPath, filter.field))
            narrowing.push_back(&filter);
    const CandidateCheck check(query);
    // The position read on from: the order key and the id of the last row read.
    std::optional<std::pair<QByteArray, QByteArray>> after;
    if (const std::optional<documents::QueryPosition> start = documents::startPosition(query))
        after.emplace(order ? start->keys.front() : QByteArray(), start->idKey);

    // Without a limit, one statement reads every candidate, each checked and handed on as it comes.
    const std::optional<qint64> limit = query.limit;
    qint64 kept = 0;
    std::optional<qint64> asked = limit;
    for (;;) {
        const FilteredRead read = filteredRead(collectionPath.toUtf8(), order, after, narrowing, asked);
        qint64 rows = 0;
        sql.runEachRow(read.statement.constData(), read.params, [&](SqlRows& row) {
            ++rows;
            after.emplace(order ? row.bytes(0, 2) : QByteArray(), row.bytes(0, 0));
            if (limit && kept >= *limit)
                return;
            if (!check.placeOfRow(row))
                return;
            ++kept;
            found(documentOf(row));
        });
        if (!limit || kept >= *limit || rows < *asked)
            return;
        asked = std::max(*limit - kept, kRowsReadOnAfterAMiss);
    }
}

void PostgresDocumentStore::commit(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
    const WriteJudge& judge, const std::function<void()>& first)
{
    if (writes.size() > size_t(WriteBatch::kMaxOperations))
        invalid(QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(writes.size())
                    .arg(WriteBatch::kMaxOperations));
    for (const WriteOperation& write : writes) {
        documents::checkDocumentSegments(write.document.segments());
        documents::checkWriteData(write.data, write.kind == WriteOperation::Kind::Merge);
        if (write.precondition.kind == Precondition::Kind::Unchanged)
            documents::checkWriteData(write.precondition.read, false);
    }
    if (writes.empty())
        return;

    sql.run("BEGIN");
    if (first)
        first();
    writeInTransaction(sql, writes, commitTime, &judge);
    sql.run("COMMIT");
}

void PostgresDocumentStore::writeInTransaction(
    SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime, const WriteJudge* judge)
{
    writeBatch(sql, writes, commitTime, judge, maxDocumentBytes_);
}

} // namespace velmora::server
