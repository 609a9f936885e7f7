#pragma once

#include "platform/core/export.h"

#include <QDateTime>
#include <QString>

#include <compare>
#include <concepts>
#include <initializer_list>
#include <iosfwd>
#include <utility>
#include <variant>
#include <vector>

class QDebug;

namespace velmora {

class Value;

// A point in time with microsecond precision, kept as microseconds since the epoch (UTC).
struct VELMORA_PLATFORM_EXPORT Timestamp {
    // The times a stored document may hold: years 1 to 9999, UTC.
    static constexpr qint64 kEarliestMicros = -62'135'596'800LL * 1'000'000; // 0001-01-01T00:00:00Z
    static constexpr qint64 kLatestMicros = 253'402'300'800LL * 1'000'000 - 1; // 9999-12-31T23:59:59.999999Z

    qint64 micros = 0;

    bool isStorable() const { return micros >= kEarliestMicros && micros <= kLatestMicros; }

    // An instant past what microseconds since the epoch can hold becomes the nearest
    // end of that range, which is no storable time, so a write refuses it.
    static Timestamp fromDateTime(const QDateTime& time);
    static Timestamp fromMillis(qint64 millis);
    // The instant in UTC: records keep instants zone-free, and the date formatting
    // helpers turn them into local dates and times where they are shown.
    QDateTime toDateTime() const;
    qint64 millis() const;

    auto operator<=>(const Timestamp&) const = default;
};

// A map whose keys keep the order in which they were first inserted, as stored
// documents do. Lookups are linear: stored maps are small.
class VELMORA_PLATFORM_EXPORT ValueMap {
public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool contains(const QString& key) const;
    // Null when the key is absent.
    const Value* find(const QString& key) const;
    Value* find(const QString& key);
    // The value for key, or a null value when the key is absent.
    const Value& value(const QString& key) const;
    // Inserts at the end when absent, otherwise replaces in place (the key keeps its position).
    void insert(const QString& key, Value value);
    Value& operator[](const QString& key);
    bool remove(const QString& key);

    QStringList keys() const;
    // Defined below Value: clang needs the complete element type here.
    qsizetype size() const;
    bool isEmpty() const;
    void clear();
    void reserve(qsizetype count);
    // Appends without looking for the key first, for a reader that knows its keys
    // are distinct (a map decoded from the stored form).
    void appendDistinct(QString key, Value value);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }

    // Same keys in the same order with equal values.
    bool operator==(const ValueMap& other) const;

private:
    std::vector<Entry> entries_;
};

using ValueList = std::vector<Value>;

// One stored value: null, bool, 64-bit integer, double, text, timestamp, list or
// insertion-ordered map, plus the two write sentinels a write may carry.
class VELMORA_PLATFORM_EXPORT Value {
public:
    enum class Type { Null, Bool, Int, Double, Text, Timestamp, List, Map, ServerTimestamp, DeleteField, Increment };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T i) : data_(qint64(i)) {}
    Value(double d) : data_(d) {}
    Value(const char* text) : data_(QString::fromUtf8(text)) {}
    Value(const QString& text) : data_(text) {}
    Value(QString&& text) : data_(std::move(text)) {}
    Value(Timestamp time) : data_(time) {}
    Value(const QDateTime& time) : data_(Timestamp::fromDateTime(time)) {}
    Value(ValueList list) : data_(std::move(list)) {}
    Value(ValueMap map) : data_(std::move(map)) {}

    static Value list(std::initializer_list<Value> items) { return Value(ValueList(items)); }
    static Value map(std::initializer_list<ValueMap::Entry> entries) { return Value(ValueMap(entries)); }
    // Write sentinels: resolved by the database when the write commits.
    static Value serverTimestamp();
    static Value deleteField();
    // Adds the amount to the stored number in a merge; a field that is absent or not a
    // number becomes the amount. Integer plus integer stays an integer (held at the
    // 64-bit limits); any double makes the sum a double.
    static Value increment(qint64 amount);
    static Value increment(double amount);

    Type type() const { return Type(data_.index()); }
    static const char* typeName(Type type);
    const char* typeName() const { return typeName(type()); }

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isText() const { return type() == Type::Text; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isServerTimestamp() const { return type() == Type::ServerTimestamp; }
    bool isDeleteField() const { return type() == Type::DeleteField; }
    bool isIncrement() const { return type() == Type::Increment; }
    // An increment's amount, an integer or a double; throws std::logic_error for any
    // other value.
    Value incrementAmount() const;

    // Typed access. Each throws std::logic_error when the value is of another type,
    // except toDouble, which also reads an integer.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    const QString& toText() const;
    Timestamp toTimestamp() const;
    const ValueList& toList() const;
    ValueList& toList();
    const ValueMap& toMap() const;
    ValueMap& toMap();

    // Member access on a map value; a null value for absent keys or non-maps.
    const Value& operator[](const QString& key) const;

    // Equal type and value: the integer 1 and the double 1.0 differ.
    bool operator==(const Value& other) const;

    // A compact readable form for logs and test failures.
    QString debugString() const;

private:
    struct ServerTimestampTag {
        bool operator==(const ServerTimestampTag&) const = default;
    };
    struct DeleteFieldTag {
        bool operator==(const DeleteFieldTag&) const = default;
    };
    struct IncrementTag {
        std::variant<qint64, double> amount;
        bool operator==(const IncrementTag&) const = default;
    };
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, ValueList, ValueMap, ServerTimestampTag,
                 DeleteFieldTag, IncrementTag>
        data_;
};

inline qsizetype ValueMap::size() const
{
    return qsizetype(entries_.size());
}
inline bool ValueMap::isEmpty() const
{
    return entries_.empty();
}
inline void ValueMap::clear()
{
    entries_.clear();
}

inline void ValueMap::reserve(qsizetype count)
{
    entries_.reserve(size_t(count));
}
inline void ValueMap::appendDistinct(QString key, Value value)
{
    entries_.emplace_back(std::move(key), std::move(value));
}

VELMORA_PLATFORM_EXPORT QDebug operator<<(QDebug debug, const Value& value);
VELMORA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& out, const Value& value);
VELMORA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& out, const ValueMap& map);

} // namespace velmora
