/*
 * Checks document and collection paths and queries, then works out which documents a query returns
 * and in what order, as plain functions throwing ServiceError "invalid-argument" on bad input.
 * QueryParts::of copies a Query into parts, and checkQuery validates them before anything reads.
 * indexedFieldOf picks the field whose index a read can go through, and orderedIndexRead builds
 * the SQL for a limited read in one field's order. startPosition turns the start-after document
 * into order keys, and selectInQueryOrder filters candidates with placeInQuery, then sorts, skips
 * and limits them with orderedInQuery.
 */
#include "platform/database/query_rules.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/value_encoding.h"

#include <algorithm>

namespace velmora::documents {

namespace {

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

} // namespace

QueryParts QueryParts::of(const Query& query)
{
    QueryParts parts;
    parts.collection = query.collectionSegments();
    parts.filters = query.filters();
    parts.orders = query.orders();
    if (query.limitCount())
        parts.limit = *query.limitCount();
    if (const auto& after = query.startAfterDocument())
        parts.startAfter.emplace(after->id, after->data);
    return parts;
}

void checkDocumentSegments(const QStringList& segments)
{
    // A document path alternates collection and id, so it needs an even count of at least two:
    // "a/b" passes, while "a" and "a/b/c" fail.
    if (segments.size() < 2 || segments.size() % 2 != 0)
        invalid(QStringLiteral("\"%1\" is not a document path.").arg(segments.join(u'/')));
    for (const QString& segment : segments)
        checkDocumentPathSegment(segment);
}

void checkCollectionSegments(const QStringList& segments)
{
    // A collection path has an odd count: "a" and "a/b/c" pass, while "a/b" fails.
    if (segments.isEmpty() || segments.size() % 2 != 1)
        invalid(QStringLiteral("\"%1\" is not a collection path.").arg(segments.join(u'/')));
    for (const QString& segment : segments)
        checkDocumentPathSegment(segment);
}

void checkQuery(const QueryParts& query)
{
    checkCollectionSegments(query.collection);
    if (query.limit && *query.limit <= 0)
        invalid(QStringLiteral("A query limit must be positive."));
    for (const QueryFilter& filter : query.filters) {
        if (filter.field.isEmpty())
            invalid(QStringLiteral("A query filter names no field."));
        checkQueryField(filter.field);
        if (filter.value.isServerTimestamp() || filter.value.isDeleteField() || filter.value.isIncrement())
            invalid(QStringLiteral("A query cannot filter on a write sentinel."));
        checkFilterValue(filter.value, filter.field);
    }
    for (const QueryOrder& order : query.orders) {
        if (order.field.isEmpty())
            invalid(QStringLiteral("A query order names no field."));
        checkQueryField(order.field);
    }
}

const QString* indexedFieldOf(const QueryParts& query)
{
    for (const QueryFilter& filter : query.filters)
        if (filterUsesIndex(filter))
            return &filter.field;
    // One order alone is indexed only with a limit, since only then can the read stop before the
    // end of the collection.
    if (query.orders.size() == 1 && query.limit)
        return &query.orders.front().field;
    return nullptr;
}

QByteArray orderedIndexRead(bool descending, bool fromPosition, char mark)
{
    // With mark '?', param(3) gives "?3"; parameters are bound by number, so the limit can come
    // last in the text but stay parameter 3.
    auto param = [mark](int n) { return QByteArray(1, mark) + QByteArray::number(n); };
    QByteArray sql = "SELECT d.id, d.data FROM field_index AS f JOIN documents AS d "
                     "ON d.parent = f.parent AND d.id = f.id WHERE f.parent = "
        + param(1) + " AND f.field = " + param(2);
    if (fromPosition)
        sql += QByteArray(" AND (f.value, f.id) ") + (descending ? "<" : ">") + " (" + param(4) + ", " + param(5) + ")";
    sql += descending ? " ORDER BY f.value DESC, f.id DESC" : " ORDER BY f.value, f.id";
    return sql + " LIMIT " + param(3);
}

std::optional<QueryPosition> startPosition(const QueryParts& query)
{
    if (!query.startAfter)
        return std::nullopt;
    QueryPosition position;
    position.idKey = query.startAfter->first.toUtf8();
    for (const QueryOrder& order : query.orders) {
        // Keys are pushed in the order of query.orders, so keys[i] matches orders[i] in the
        // comparisons below.
        const Value* value = query.startAfter->second.find(order.field);
        if (!value)
            invalid(QStringLiteral("The document to start after has no \"%1\" field.").arg(order.field));
        position.keys.push_back(orderKey(*value));
    }
    return position;
}

std::optional<QueryPosition> placeInQuery(const QueryParts& query, const QueryCandidate& candidate)
{
    const ValueMap& data = *candidate.data;
    for (const QueryFilter& filter : query.filters) {
        const Value* value = data.find(filter.field);
        if (!filterUsesIndex(filter)) {
            // List and map values have no index entry, so they are matched by full equality
            // instead of order key; the type check below stops a filter on integer 1 from matching
            // double 1.0.
            if (!value || *value != filter.value)
                return std::nullopt;
        } else if (!value || value->type() != filter.value.type() || orderKey(*value) != orderKey(filter.value)) {
            // An integer and a double of the same value share an order key.
            return std::nullopt;
        }
    }
    QueryPosition place { candidate.idKey, {} };
    place.keys.reserve(query.orders.size());
    for (const QueryOrder& order : query.orders) {
        const Value* value = data.find(order.field);
        // A document lacking any ordered field is left out of the result.
        if (!value)
            return std::nullopt;
        place.keys.push_back(orderKey(*value));
    }
    return place;
}

std::vector<size_t> orderedInQuery(
    const QueryParts& query, const std::optional<QueryPosition>& start, const std::vector<QueryPosition>& places)
{
    const auto& orders = query.orders;
    // Ties between equal keys go by id in the direction of the last order, or ascending when there
    // is no order.
    const bool idDescending = !orders.empty() && orders.back().descending;
    auto compare = [&orders, idDescending](const QueryPosition& a, const QueryPosition& b) {
        for (size_t i = 0; i < orders.size(); ++i) {
            // The first ordered field that differs decides, negated when descending: for one
            // descending order with keys 30 and 20, c is positive, so the document with 30 comes
            // first.
            if (const int c = compareKeys(a.keys[i], b.keys[i]))
                return orders[i].descending ? -c : c;
        }
        const int c = compareKeys(a.idKey, b.idKey);
        return idDescending ? -c : c;
    };
    std::vector<size_t> sorted(places.size());
    for (size_t i = 0; i < places.size(); ++i)
        sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(),
        [&compare, &places](size_t a, size_t b) { return compare(places[a], places[b]) < 0; });

    std::vector<size_t> result;
    result.reserve(sorted.size());
    for (const size_t i : sorted) {
        // The start position is skipped before the limit is counted: with limit 2 and a start
        // after the second document, the third and fourth are returned.
        if (start && compare(places[i], *start) <= 0)
            continue;
        // Once the limit is reached, the remaining sorted places are not looked at.
        if (query.limit && qint64(result.size()) >= *query.limit)
            break;
        result.push_back(i);
    }
    return result;
}

std::vector<size_t> selectInQueryOrder(
    const QueryParts& query, const std::optional<QueryPosition>& start, const std::vector<QueryCandidate>& candidates)
{
    std::vector<size_t> kept;
    std::vector<QueryPosition> places;
    kept.reserve(candidates.size());
    places.reserve(candidates.size());
    for (size_t r = 0; r < candidates.size(); ++r) {
        if (std::optional<QueryPosition> place = placeInQuery(query, candidates[r])) {
            kept.push_back(r);
            places.push_back(std::move(*place));
        }
    }
    std::vector<size_t> result = orderedInQuery(query, start, places);
    // orderedInQuery indexes into places, which holds only kept candidates; with candidates 0, 1
    // and 2 where 1 failed, kept is [0, 2], so a result of [1, 0] becomes [2, 0].
    for (size_t& i : result)
        i = kept[i];
    return result;
}

} // namespace velmora::documents
