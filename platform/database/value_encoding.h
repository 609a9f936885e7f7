#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QByteArray>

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
