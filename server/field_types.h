#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include <QStringList>

#include <span>
#include <string_view>

namespace velmora::server {

// What a stored value must be for the desktop's reader of its record to take it: the
// typed getters give the default for an absent or null value and refuse any other
// type, and one refused document leaves a whole list unread.
enum class FieldType {
    Text,
    Bool,
    // An integer; a double, even a whole one, is refused.
    Integer,
    // An integer, or a finite double within the integer range (cut towards zero).
    WholeNumber,
    Number,
    Timestamp,
    Map,
    List,
    // A list whose every entry is text.
    TextList,
};

struct TypedField {
    // The document kind, as the access rules name it.
    std::string_view kind;
    // A top-level field; "map.field" for a field of a nested map, "list[].field" for
    // that field in each map entry of a list, "map{}.field" in each map value of a map.
    std::string_view field;
    FieldType type;
    // For a text, the most characters (UTF-16 units, as the desktop counts them) it
    // may hold; 0: as many as the document's size allows.
    int maxLength = 0;
};

// Every typed field of every document kind the desktop reads through a record.
std::span<const TypedField> typedFields();

// Whether a stored value has the type (null always has).
bool hasType(const Value& value, FieldType type);

// Whether the document at the path is one of the kinds typedFields names.
bool hasTypedFields(const QStringList& path);

// Refuses a set or merge whose written values do not have their fields' types, or are
// texts longer than their fields' caps: throws ServiceError "invalid-argument" with a
// sentence naming the field. A merge is judged
// by the fields it writes, whatever the rest of the stored document holds.
void checkFieldTypes(const QStringList& path, const WriteOperation& write);

} // namespace velmora::server
