#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::documents {

// The rules of the document database's paths and queries, shared by every store
// that answers them (the embedded file and the shared backend's server), so that a
// query returns the same documents in the same order wherever it runs.

// A read of one collection in plain parts: what a Query holds, or what the server
// decoded from a desktop's request.
struct VELMORA_PLATFORM_EXPORT QueryParts {
    QStringList collection;
    std::vector<QueryFilter> filters;
    std::vector<QueryOrder> orders;
    std::optional<qint64> limit;
    // The document to start after: its id and its data.
    std::optional<std::pair<QString, ValueMap>> startAfter;

    static QueryParts of(const Query& query);
    QString collectionPath() const { return collection.join(u'/'); }
};

// Throw ServiceError "invalid-argument" for a path of the wrong shape or a bad id.
VELMORA_PLATFORM_EXPORT void checkDocumentSegments(const QStringList& segments);
VELMORA_PLATFORM_EXPORT void checkCollectionSegments(const QStringList& segments);

// Checks a query before anything is read: its collection path, a positive limit,
// field names and filter values that a write could have stored, no write sentinel
// to filter on. Throws ServiceError "invalid-argument".
VELMORA_PLATFORM_EXPORT void checkQuery(const QueryParts& query);

// The field whose index a query reads through: its first filter on a plain value,
// or its one order when a limit lets the read stop early. Any other query reads
// every document of its collection anyway, and does so from the collection's range.
VELMORA_PLATFORM_EXPORT const QString* indexedFieldOf(const QueryParts& query);

// The value a filter looks up in a field's index, when it can be looked up there.
inline bool filterUsesIndex(const QueryFilter& filter)
{
    return !filter.value.isList() && !filter.value.isMap();
}

// The statement of a limited read in one field's order straight through that field's
// index, in result order, in the layout both stores share: parameters 1 the parent
// collection, 2 the field, 3 the limit, and with a start position 4 its order key
// and 5 its id. `mark` is the engine's parameter sign ('?' or '$').
VELMORA_PLATFORM_EXPORT QByteArray orderedIndexRead(bool descending, bool fromPosition, char mark);

// A document's place in a query's order: its id's bytes and the order keys of its
// ordered fields.
struct QueryPosition {
    QByteArray idKey;
    std::vector<QByteArray> keys;
};

// Where a query starts: after the position of its start-after document, none when
// it starts at the beginning. Throws "invalid-argument" when that document lacks an
// ordered field.
VELMORA_PLATFORM_EXPORT std::optional<QueryPosition> startPosition(const QueryParts& query);

// One document a query may return: its id's bytes and its data.
struct QueryCandidate {
    QByteArray idKey;
    const ValueMap* data = nullptr;
};

// Picks what the query returns from candidates that include at least every document
// it can return: those whose filtered fields hold the same type and value, that
// have every ordered field, in query order (ties by id, in the direction of the last
// order), after its start position, at most its limit. Returns indexes into
// candidates in result order.
VELMORA_PLATFORM_EXPORT std::vector<size_t> selectInQueryOrder(
    const QueryParts& query, const std::optional<QueryPosition>& start, const std::vector<QueryCandidate>& candidates);

// The same in two steps, for a reader that keeps only each candidate's place: the place
// of a candidate that matches the query's filters and has every ordered field (none
// otherwise), then the places the query returns, as indexes into `places`.
VELMORA_PLATFORM_EXPORT std::optional<QueryPosition> placeInQuery(
    const QueryParts& query, const QueryCandidate& candidate);
VELMORA_PLATFORM_EXPORT std::vector<size_t> orderedInQuery(
    const QueryParts& query, const std::optional<QueryPosition>& start, const std::vector<QueryPosition>& places);

} // namespace velmora::documents
