#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include <QByteArray>

#include <optional>

namespace velmora::documents {

// Checks what a later read must accept, and where the write sentinels sit: nesting
// within kMaxValueDepth, map keys and text valid UTF-16, timestamps within years 1 to 9999;
// neither sentinel inside a list, and delete-field only in a merge. Throws
// ServiceError "invalid-argument".
void checkWriteData(const ValueMap& data, bool merge);

// Checks a field a query names, and the value it filters on, as a write checks keys
// and text: a lone surrogate has no stored form, and would match what a write once
// turned it into. Throws ServiceError "invalid-argument".
void checkQueryField(const QString& field);
void checkFilterValue(const Value& value, const QString& field);

// True when a server timestamp sits anywhere in the data.
bool containsServerTimestamp(const ValueMap& data);

// The document a set writes: the data with server timestamps resolved.
ValueMap resolvedForSet(const ValueMap& data, Timestamp commitTime);

// The document a merge leaves: nested maps merged key by key, every other value
// replaced whole, delete-field removing its key, untouched keys kept in place.
ValueMap merged(std::optional<ValueMap> existing, const ValueMap& changes, Timestamp commitTime);

// True when a write must see what is stored before it is applied: a create, or a
// write with a precondition.
bool needsStoredState(const WriteOperation& write);

// Checks a create and a write's precondition against the stored form of its document
// (none when absent). Throws ServiceError "already-exists" for a create of a stored
// document, "invalid-argument" for an unchanged-since read holding a write sentinel
// and "failed-precondition" for a precondition that does not hold.
void checkStoredState(const WriteOperation& write, const std::optional<QByteArray>& stored);

} // namespace velmora::documents
