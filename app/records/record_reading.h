#pragma once

#include "platform/core/value.h"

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
// A stored timestamp in local time, or nothing when absent or null.
std::optional<QDateTime> readOptionalDate(const ValueMap& map, const QString& key);
// A list whose every element is text; an element of another type fails the read.
QStringList readTextList(const ValueMap& map, const QString& key);
// A nested map; absent or null gives an empty map.
ValueMap readMap(const ValueMap& map, const QString& key);
// A list of any values; absent or null gives an empty list.
ValueList readList(const ValueMap& map, const QString& key);

// The elements of a list that must each be a map (embedded records).
std::vector<ValueMap> readMapList(const ValueMap& map, const QString& key);

} // namespace velmora::records
