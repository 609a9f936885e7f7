#pragma once

#include "platform/core/value.h"
// ordered.h leans on the Qt types that value.h brings in.
#include "app/records/ordered.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace velmora::records {

// A stored map holds a value of the wrong type for one of its keys.
class RecordReadError : public std::runtime_error {
public:
    RecordReadError(const QString& key, const char* expected, const Value& found);
    const QString& key() const { return key_; }

private:
    QString key_;
};

// Typed getters for stored maps. An absent or null key gives the default; any other
// type than the one asked for throws RecordReadError naming the key and the type.
QString readText(const ValueMap& map, const QString& key, const QString& fallback = {});
bool readBool(const ValueMap& map, const QString& key, bool fallback = false);
// An integer only: a double is a read error.
qint64 readInt(const ValueMap& map, const QString& key, qint64 fallback = 0);
// An integer or a double, as a double.
double readNumber(const ValueMap& map, const QString& key, double fallback = 0.0);
// A stored timestamp in local time; absent or null reads as the time of reading.
QDateTime readDate(const ValueMap& map, const QString& key);
// A stored timestamp in local time; absent or null gives the fallback (readers that
// default several dates take the time of reading once).
QDateTime readDate(const ValueMap& map, const QString& key, const QDateTime& fallback);
// A stored timestamp in local time, or nothing when absent or null.
std::optional<QDateTime> readOptionalDate(const ValueMap& map, const QString& key);
// A list whose every element is text; an element of another type fails the read.
QStringList readTextList(const ValueMap& map, const QString& key);
// A nested map; absent or null gives an empty map.
ValueMap readMap(const ValueMap& map, const QString& key);
// A list of any values, read in place in the map; absent or null gives an empty list.
const ValueList& readList(const ValueMap& map, const QString& key);

// The elements of a list that must each be a map (embedded records).
std::vector<ValueMap> readMapList(const ValueMap& map, const QString& key);

// Text when present and not null, nothing otherwise; any other type fails. For keys
// with a fallback chain, where an empty text still counts as given.
std::optional<QString> readOptionalText(const ValueMap& map, const QString& key);
// Any number, cut towards zero; a non-finite or out-of-range number fails too.
qint64 readWholeNumber(const ValueMap& map, const QString& key, qint64 fallback = 0);
std::optional<qint64> readOptionalWholeNumber(const ValueMap& map, const QString& key);
// A map whose values are kept as their text forms (valueText), in stored order;
// absent or null gives an empty map.
OrderedMap<QString, QString> readTextMap(const ValueMap& map, const QString& key);
// The written map of a text map, in its order.
ValueMap textMapValue(const OrderedMap<QString, QString>& texts);
// The written list of texts.
Value textListValue(const QStringList& texts);

// The text form of any stored value: text unchanged, numbers as numberText, flags as
// "true"/"false", null as "null", a timestamp as its local ISO date-time, lists as
// "[a, b]" and maps as "{key: value}" of their elements' text forms.
QString valueText(const Value& value);

} // namespace velmora::records
