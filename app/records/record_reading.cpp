/*
 * Provides typed getters over stored maps, all built on present. present returns null for an
 * absent or null key, throws RecordReadError when the type check fails, and otherwise hands back
 * the value for conversion. Each reader turns a null result into its fallback. The whole-number
 * readers accept integers and in-range doubles, cutting doubles towards zero. readTextMap and
 * valueText turn arbitrary values into text forms.
 */
#include "app/records/record_reading.h"

#include "app/records/date_format.h"
#include "app/records/number_text.h"
#include "platform/core/clock.h"

#include <cmath>

namespace velmora::records {

// The message names the key, the name of the type found and the expected description passed by the
// reader, such as "text" or "list of maps".
RecordReadError::RecordReadError(const QString& key, const char* expected, const Value& found)
    : std::runtime_error(QStringLiteral("stored key \"%1\" holds %2, expected %3")
                             .arg(key, QString::fromLatin1(found.typeName()), QString::fromLatin1(expected))
                             .toStdString()),
      key_(key)
{
}

namespace {
// Null for absent or null keys, otherwise the value, which must pass the check.
template <typename Check>
const Value* present(const ValueMap& map, const QString& key, const char* expected, Check check)
{
    const Value* value = map.find(key);
    if (!value || value->isNull())
        return nullptr;
    // A wrong type is an error rather than a fallback, so a corrupt key is reported instead of
    // being replaced by a default.
    if (!check(*value))
        throw RecordReadError(key, expected, *value);
    return value;
}
} // namespace

QString readText(const ValueMap& map, const QString& key, const QString& fallback)
{
    const Value* v = present(map, key, "text", [](const Value& x) { return x.isText(); });
    return v ? v->toText() : fallback;
}

bool readBool(const ValueMap& map, const QString& key, bool fallback)
{
    const Value* v = present(map, key, "bool", [](const Value& x) { return x.isBool(); });
    return v ? v->toBool() : fallback;
}

qint64 readInt(const ValueMap& map, const QString& key, qint64 fallback)
{
    const Value* v = present(map, key, "integer", [](const Value& x) { return x.isInt(); });
    return v ? v->toInt() : fallback;
}

double readNumber(const ValueMap& map, const QString& key, double fallback)
{
    const Value* v = present(map, key, "number", [](const Value& x) { return x.isNumber(); });
    return v ? v->toDouble() : fallback;
}

QDateTime readDate(const ValueMap& map, const QString& key)
{
    if (auto date = readOptionalDate(map, key))
        return *date;
    // Each call reads the clock, so two absent dates read by separate calls can differ; the
    // fallback overload lets a caller share one instant.
    return Clock::current().now();
}

QDateTime readDate(const ValueMap& map, const QString& key, const QDateTime& fallback)
{
    if (auto date = readOptionalDate(map, key))
        return *date;
    return fallback;
}

std::optional<QDateTime> readOptionalDate(const ValueMap& map, const QString& key)
{
    const Value* v = present(map, key, "timestamp", [](const Value& x) { return x.isTimestamp(); });
    if (!v)
        return std::nullopt;
    return v->toTimestamp().toDateTime();
}

QStringList readTextList(const ValueMap& map, const QString& key)
{
    // The check walks every element first, so a single non-text element throws before anything is
    // copied.
    const Value* v = present(map, key, "list of texts", [](const Value& x) {
        if (!x.isList())
            return false;
        for (const Value& item : x.toList())
            if (!item.isText())
                return false;
        return true;
    });
    QStringList out;
    if (v)
        for (const Value& item : v->toList())
            out.append(item.toText());
    return out;
}

ValueMap readMap(const ValueMap& map, const QString& key)
{
    const Value* v = present(map, key, "map", [](const Value& x) { return x.isMap(); });
    return v ? v->toMap() : ValueMap();
}

const ValueList& readList(const ValueMap& map, const QString& key)
{
    // Static so that the reference returned for an absent or null key stays valid after the call.
    static const ValueList kNone;
    const Value* v = present(map, key, "list", [](const Value& x) { return x.isList(); });
    return v ? v->toList() : kNone;
}

std::vector<ValueMap> readMapList(const ValueMap& map, const QString& key)
{
    const Value* v = present(map, key, "list of maps", [](const Value& x) {
        if (!x.isList())
            return false;
        for (const Value& item : x.toList())
            if (!item.isMap())
                return false;
        return true;
    });
    std::vector<ValueMap> out;
    if (v)
        for (const Value& item : v->toList())
            out.push_back(item.toMap());
    return out;
}

std::optional<QString> readOptionalText(const ValueMap& map, const QString& key)
{
    const Value* v = present(map, key, "text", [](const Value& x) { return x.isText(); });
    if (!v)
        return std::nullopt;
    return v->toText();
}

namespace {
bool isWholeNumberSource(const Value& x)
{
    if (x.isInt())
        return true;
    if (!x.isDouble())
        return false;
    // Cutting a NaN or a double beyond the 64-bit range to an integer is undefined.
    const double d = std::trunc(x.toDouble());
    return std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

qint64 cutToWhole(const Value& v)
{
    return v.isInt() ? v.toInt() : qint64(std::trunc(v.toDouble()));
}
} // namespace

qint64 readWholeNumber(const ValueMap& map, const QString& key, qint64 fallback)
{
    // A double that fails the range check is reported with "number" as the expected type, the same
    // as a non-number.
    const Value* v = present(map, key, "number", isWholeNumberSource);
    return v ? cutToWhole(*v) : fallback;
}

std::optional<qint64> readOptionalWholeNumber(const ValueMap& map, const QString& key)
{
    const Value* v = present(map, key, "number", isWholeNumberSource);
    if (!v)
        return std::nullopt;
    return cutToWhole(*v);
}

OrderedMap<QString, QString> readTextMap(const ValueMap& map, const QString& key)
{
    OrderedMap<QString, QString> out;
    // Each value becomes its valueText form: 3 gives "3", 1.5 gives "1.5" and true gives "true".
    for (const auto& [entryKey, entryValue] : readMap(map, key))
        out.insert(entryKey, valueText(entryValue));
    return out;
}

ValueMap textMapValue(const OrderedMap<QString, QString>& texts)
{
    ValueMap out;
    for (const auto& [key, text] : texts)
        out.insert(key, text);
    return out;
}

Value textListValue(const QStringList& texts)
{
    ValueList out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out.emplace_back(text);
    return Value(std::move(out));
}

QString valueText(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null: return QStringLiteral("null");
    case Value::Type::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Int:
    case Value::Type::Double: return numberText(value);
    case Value::Type::Text: return value.toText();
    case Value::Type::Timestamp:
        // Uses the same millisecond format as the JSON writer, but without its extra microsecond
        // digits.
        return shownTime(value.toTimestamp().toDateTime()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case Value::Type::List: {
        QStringList parts;
        for (const Value& item : value.toList())
            parts.append(valueText(item));
        // Elements use their own text forms without quotes: a list of 1 and "a" gives "[1, a]".
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Value::Type::Map: {
        QStringList parts;
        for (const auto& [key, item] : value.toMap())
            parts.append(key + QStringLiteral(": ") + valueText(item));
        // Members follow stored order: a map of x to true gives "{x: true}".
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case Value::Type::ServerTimestamp:
    case Value::Type::DeleteField:
    case Value::Type::Increment: break;
    }
    // Write sentinels never come back from a read.
    return value.debugString();
}

} // namespace velmora::records
