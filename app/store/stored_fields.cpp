#include "app/store/stored_fields.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora {

namespace {

template <typename T> void appendRaw(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void appendText(std::string& out, const QString& text)
{
    appendRaw(out, qint64(text.size()));
    out.append(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * sizeof(char16_t));
}

// One byte string per value, different for values that differ: each value is its type
// and then its content, texts, lists and maps led by their length.
void appendValue(std::string& out, const Value& value)
{
    out.push_back(char(value.type()));
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::ServerTimestamp:
    case Value::Type::DeleteField:
        break;
    case Value::Type::Bool:
        out.push_back(char(value.toBool()));
        break;
    case Value::Type::Int:
        appendRaw(out, value.toInt());
        break;
    case Value::Type::Double:
        appendRaw(out, value.toDouble());
        break;
    case Value::Type::Text:
        appendText(out, value.toText());
        break;
    case Value::Type::Timestamp:
        appendRaw(out, value.toTimestamp().micros);
        break;
    case Value::Type::List:
        appendRaw(out, qint64(value.toList().size()));
        for (const Value& element : value.toList())
            appendValue(out, element);
        break;
    case Value::Type::Map:
        appendRaw(out, qint64(value.toMap().size()));
        for (const auto& [key, entry] : value.toMap()) {
            appendText(out, key);
            appendValue(out, entry);
        }
        break;
    case Value::Type::Increment:
        appendValue(out, value.incrementAmount());
        break;
    }
}

// Longer byte strings are kept as their digest, led by a byte no value's bytes start
// with, so that a kept value and a digest never compare equal.
// `scratch` is where the bytes are laid out; one buffer serves a whole document.
constexpr size_t kKeptBytes = 24;
constexpr char kDigestMark = char(0xff);

QByteArray printOf(const Value& value, std::string& scratch)
{
    scratch.clear();
    appendValue(scratch, value);
    const QByteArrayView bytes(scratch.data(), qsizetype(scratch.size()));
    if (scratch.size() <= kKeptBytes)
        return bytes.toByteArray();
    return kDigestMark + QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_160);
}

} // namespace

StoredFields::StoredFields(const ValueMap& document)
{
    std::string scratch;
    fields_.reserve(size_t(document.size()));
    for (const auto& [key, value] : document)
        fields_.push_back(fieldOf(key, value, scratch));
}

StoredFields::Field StoredFields::fieldOf(const QString& key, const Value& value, std::string& scratch)
{
    Field field { key, printOf(value, scratch), value.isMap(), {} };
    if (field.isMap) {
        field.entries.reserve(size_t(value.toMap().size()));
        for (const auto& [entry, entryValue] : value.toMap())
            field.entries.emplace_back(entry, printOf(entryValue, scratch));
    }
    return field;
}

const StoredFields::Field* StoredFields::find(const QString& key) const
{
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
    return found == fields_.end() ? nullptr : &*found;
}

bool StoredFields::holdsSame(const QString& key, const Value& value) const
{
    const Field* field = find(key);
    std::string scratch;
    return field && field->print == printOf(value, scratch);
}

bool StoredFields::holdsMap(const QString& key) const
{
    const Field* field = find(key);
    return field && field->isMap;
}

ValueMap StoredFields::changedEntries(const QString& key, const ValueMap& local) const
{
    ValueMap changed;
    std::string scratch;
    const Field* field = find(key);
    static const std::vector<std::pair<QString, QByteArray>> none;
    const auto& stored = field ? field->entries : none;
    const auto storedEntry = [&](const QString& entry) {
        return std::find_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == entry; });
    };
    for (const auto& [entry, value] : local) {
        const auto found = storedEntry(entry);
        if (found == stored.end() || found->second != printOf(value, scratch))
            changed.insert(entry, value);
    }
    for (const auto& [entry, print] : stored)
        if (!local.contains(entry))
            changed.insert(entry, Value::deleteField());
    return changed;
}

void StoredFields::set(const QString& key, const Value& value)
{
    std::string scratch;
    Field field = fieldOf(key, value, scratch);
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
    if (found == fields_.end())
        fields_.push_back(std::move(field));
    else
        *found = std::move(field);
}

} // namespace velmora
