#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <vector>

namespace velmora::documents {

// The deepest nesting a stored document may have: its top-level values are at depth 1,
// the values inside a map or list one deeper than it. Writes refuse anything deeper,
// and the decoder reads anything deeper as damage, so what is written can be read.
inline constexpr int kMaxValueDepth = 64;

// The stored form of a document: a tagged binary encoding that keeps every value
// type (integer and double apart, timestamps to the microsecond) and map key order.
// Sentinels are never stored; they are resolved before a write is encoded.
VELMORA_PLATFORM_EXPORT QByteArray encodeDocument(const ValueMap& data);
// Throws ServiceError "data-loss" when the bytes are not a stored document: truncated
// or trailing bytes, an unknown tag, nesting deeper than kMaxValueDepth, a varint past
// 64 bits, text that is not UTF-8, a key repeated within one map.
VELMORA_PLATFORM_EXPORT ValueMap decodeDocument(const char* bytes, qsizetype size);
// The named top-level fields of a stored document, in the order stored (a name it
// lacks is absent). Every other value is stepped over by its lengths, neither copied
// nor checked as text, so reading a few small fields of a large document costs what
// those fields hold. Throws "data-loss" where the structure is not a stored
// document's or a named field is damaged.
VELMORA_PLATFORM_EXPORT ValueMap decodeFields(const char* bytes, qsizetype size, const QStringList& names);
// Where each named top-level field's value lies in a stored document, in the order of
// `names` (an empty view where the document lacks it), every value stepped over unread.
// Throws "data-loss" where the structure is not a stored document's.
VELMORA_PLATFORM_EXPORT std::vector<QByteArrayView> fieldValues(
    const char* bytes, qsizetype size, const QStringList& names);
// One value as fieldValues finds it. Throws "data-loss" when it is damaged.
VELMORA_PLATFORM_EXPORT Value decodeValue(QByteArrayView stored);
// The stored form of one value, as a document holds it. A null, a bool, an integer, a
// text and a timestamp each have one stored form: two such values are the same type
// and value exactly when their stored forms are the same bytes.
VELMORA_PLATFORM_EXPORT QByteArray encodeValue(const Value& value);
// A stored document without its top-level field `name`, in stored form; the same bytes
// (shared, not copied) when it has no such field. Nothing else is decoded. Throws
// "data-loss" where the structure is not a stored document's.
VELMORA_PLATFORM_EXPORT QByteArray withoutField(const QByteArray& document, const QString& name);

// A byte string whose order (memcmp, then length) is the query order of values:
// null < bool < number < timestamp < text < list < map. Equal keys mean equal type
// and value for everything but numbers, where an integer and a double of the same
// value share a key, and lists and maps, which are ranked by type only.
VELMORA_PLATFORM_EXPORT QByteArray orderKey(const Value& value);
// The order of two values in a query: what comparing their order keys gives, without
// making the keys where the two are integers or timestamps.
VELMORA_PLATFORM_EXPORT int compareInOrder(const Value& a, const Value& b);
// Byte-wise comparison of two order keys, as SQLite compares blobs.
VELMORA_PLATFORM_EXPORT int compareKeys(const QByteArray& a, const QByteArray& b);

} // namespace velmora::documents
