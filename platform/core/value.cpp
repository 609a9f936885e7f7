#include "platform/core/value.h"

#include <QDebug>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace velmora {

Timestamp Timestamp::fromDateTime(const QDateTime& time)
{
    // QDateTime keeps milliseconds only; the sub-millisecond part is lost here by design.
    return fromMillis(time.toMSecsSinceEpoch());
}

// Scales to microseconds, clamping on overflow instead of wrapping: any millis beyond about
// ±9.22e15 becomes the qint64 minimum or maximum, which lies outside the storable range.
Timestamp Timestamp::fromMillis(qint64 millis)
{
    qint64 micros = 0;
    if (__builtin_mul_overflow(millis, qint64(1000), &micros))
        micros = millis < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return { micros };
}

QDateTime Timestamp::toDateTime() const
{
    // The milliseconds come from millis(), so a negative sub-millisecond part rounds down rather
    // than toward zero.
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC);
}

// Example: micros -1500 gives -1500/1000 = -1, and the remainder -500 is negative, so the result
// is -2. Plain division would give -1.
qint64 Timestamp::millis() const
{
    // Floor, so that times before the epoch round the same way as after it.
    return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

// Goes through insert, so a repeated key keeps its first position and takes the later value: {a:1,
// b:2, a:3} becomes {a:3, b:2}.
ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    entries_.reserve(entries.size());
    for (const auto& [key, value] : entries)
        insert(key, value);
}

bool ValueMap::contains(const QString& key) const
{
    return find(key) != nullptr;
}

const Value* ValueMap::find(const QString& key) const
{
    for (const auto& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

Value* ValueMap::find(const QString& key)
{
    for (auto& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

// The null is a function-local static, so the returned reference stays valid for the whole
// program.
const Value& ValueMap::value(const QString& key) const
{
    static const Value null;
    const Value* found = find(key);
    return found ? *found : null;
}

void ValueMap::insert(const QString& key, Value value)
{
    if (Value* existing = find(key))
        *existing = std::move(value);
    else
        entries_.emplace_back(key, std::move(value));
}

// An absent key is appended as null. The returned reference, like any pointer from find, is
// invalidated when a later append reallocates the vector.
Value& ValueMap::operator[](const QString& key)
{
    if (Value* existing = find(key))
        return *existing;
    entries_.emplace_back(key, Value());
    return entries_.back().second;
}

bool ValueMap::remove(const QString& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

QStringList ValueMap::keys() const
{
    QStringList result;
    result.reserve(qsizetype(entries_.size()));
    for (const auto& entry : entries_)
        result.append(entry.first);
    return result;
}

// Compares entries pairwise, so {a, b} and {b, a} differ.
bool ValueMap::operator==(const ValueMap& other) const
{
    return entries_ == other.entries_;
}

Value Value::serverTimestamp()
{
    Value v;
    v.data_ = ServerTimestampTag{};
    return v;
}

Value Value::deleteField()
{
    Value v;
    v.data_ = DeleteFieldTag{};
    return v;
}

Value Value::increment(qint64 amount)
{
    Value v;
    v.data_ = IncrementTag { amount };
    return v;
}

Value Value::increment(double amount)
{
    Value v;
    v.data_ = IncrementTag { amount };
    return v;
}

Value Value::incrementAmount() const
{
    const auto* tag = std::get_if<IncrementTag>(&data_);
    if (!tag)
        throw std::logic_error(std::string("value is ") + typeName() + ", not increment");
    // The Value holds whichever kind the amount was made with: an integer amount stays Int and a
    // double amount stays Double.
    if (const auto* integer = std::get_if<qint64>(&tag->amount))
        return Value(*integer);
    return Value(std::get<double>(tag->amount));
}

const char* Value::typeName(Type type)
{
    switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Int: return "integer";
    case Type::Double: return "double";
    case Type::Text: return "text";
    case Type::Timestamp: return "timestamp";
    case Type::List: return "list";
    case Type::Map: return "map";
    case Type::ServerTimestamp: return "server timestamp";
    case Type::DeleteField: return "delete field";
    case Type::Increment: return "increment";
    }
    // Reached only when type holds a value outside the enumerators, because the switch names every
    // one.
    return "unknown";
}

namespace {
// Being noreturn lets each typed accessor below end on this call without a return statement.
[[noreturn]] void wrongType(const Value& value, const char* wanted)
{
    throw std::logic_error(std::string("value is ") + value.typeName() + ", not " + wanted);
}
} // namespace

bool Value::toBool() const
{
    if (auto* b = std::get_if<bool>(&data_))
        return *b;
    wrongType(*this, "bool");
}

qint64 Value::toInt() const
{
    if (auto* i = std::get_if<qint64>(&data_))
        return *i;
    wrongType(*this, "integer");
}

double Value::toDouble() const
{
    if (auto* d = std::get_if<double>(&data_))
        return *d;
    // Integers above 2^53 lose precision here, for example 2^53 + 1 reads as 2^53.
    if (auto* i = std::get_if<qint64>(&data_))
        return double(*i);
    wrongType(*this, "number");
}

const QString& Value::toText() const
{
    if (auto* s = std::get_if<QString>(&data_))
        return *s;
    wrongType(*this, "text");
}

Timestamp Value::toTimestamp() const
{
    if (auto* t = std::get_if<Timestamp>(&data_))
        return *t;
    wrongType(*this, "timestamp");
}

const ValueList& Value::toList() const
{
    if (auto* l = std::get_if<ValueList>(&data_))
        return *l;
    wrongType(*this, "list");
}

ValueList& Value::toList()
{
    if (auto* l = std::get_if<ValueList>(&data_))
        return *l;
    wrongType(*this, "list");
}

const ValueMap& Value::toMap() const
{
    if (auto* m = std::get_if<ValueMap>(&data_))
        return *m;
    wrongType(*this, "map");
}

ValueMap& Value::toMap()
{
    if (auto* m = std::get_if<ValueMap>(&data_))
        return *m;
    wrongType(*this, "map");
}

// Never throws, so lookups can be chained: v["a"]["b"] is null when v or v["a"] is not a map.
const Value& Value::operator[](const QString& key) const
{
    static const Value null;
    if (auto* m = std::get_if<ValueMap>(&data_))
        return m->value(key);
    return null;
}

bool Value::operator==(const Value& other) const
{
    // Compares the variant's alternative first, then the contents. Every sentinel tag of one kind
    // compares equal, and a double NaN never equals itself.
    return data_ == other.data_;
}

namespace {
// Escapes only the quote and the backslash; newlines and other characters pass unchanged, so a"b
// prints as "a\"b".
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}
} // namespace

QString Value::debugString() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::Bool: return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int: return QString::number(toInt());
    case Type::Double: {
        const double d = std::get<double>(data_);
        // Seventeen significant digits let the text round-trip to the same double. The 'g' form
        // drops the point, so 1.0 would print as "1" and look like the integer; ".0" is added
        // back. Inf and NaN, and forms such as "1e+20", are left as they are.
        QString text = QString::number(d, 'g', 17);
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    case Type::Text: return quoted(toText());
    case Type::Timestamp: {
        const Timestamp t = toTimestamp();
        // Prints the floored millisecond instant, then the remaining microseconds brought into
        // 0–999. Example: micros -1 gives @1969-12-31T23:59:59.999Z+999us.
        return QStringLiteral("@%1").arg(QDateTime::fromMSecsSinceEpoch(t.millis(), QTimeZone::utc())
                                             .toString(Qt::ISODateWithMs))
            + QStringLiteral("+%1us").arg(((t.micros % 1000) + 1000) % 1000);
    }
    case Type::List: {
        QStringList parts;
        for (const Value& item : toList())
            parts.append(item.debugString());
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Type::Map: {
        QStringList parts;
        // Entries print in insertion order, with keys quoted like text.
        for (const auto& [key, item] : toMap())
            parts.append(quoted(key) + QStringLiteral(": ") + item.debugString());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case Type::ServerTimestamp: return QStringLiteral("<server timestamp>");
    case Type::DeleteField: return QStringLiteral("<delete field>");
    case Type::Increment: return QStringLiteral("<increment %1>").arg(incrementAmount().debugString());
    }
    return {};
}

QDebug operator<<(QDebug debug, const Value& value)
{
    // The saver restores the stream's quoting after noquote, so later output on that QDebug is
    // quoted as before.
    QDebugStateSaver saver(debug);
    debug.noquote() << value.debugString();
    return debug;
}

std::ostream& operator<<(std::ostream& out, const Value& value)
{
    return out << value.debugString().toStdString();
}

std::ostream& operator<<(std::ostream& out, const ValueMap& map)
{
    return out << Value(map);
}

} // namespace velmora
