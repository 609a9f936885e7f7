#include "app/store/stored_fields.h"

#include "app/store/document_changes.h"

#include <QByteArrayView>
#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <optional>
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

// The keys of the hash, drawn once per run: prints live only in this run's memory.
const std::array<size_t, 2>& printSeeds()
{
    static const std::array<size_t, 2> seeds { size_t(QRandomGenerator::system()->generate64()),
        size_t(QRandomGenerator::system()->generate64()) };
    return seeds;
}

} // namespace

// `scratch` is where the bytes are laid out; one buffer serves a whole document.
StoredFields::Print StoredFields::Print::of(const Value& value, std::string& scratch)
{
    scratch.clear();
    appendValue(scratch, value);
    Print print;
    if (scratch.size() <= print.bytes.size()) {
        std::memcpy(print.bytes.data(), scratch.data(), scratch.size());
        print.size = static_cast<unsigned char>(scratch.size());
        return print;
    }
    const auto& [first, second] = printSeeds();
    const size_t hashes[2]
        = { qHashBits(scratch.data(), scratch.size(), first), qHashBits(scratch.data(), scratch.size(), second) };
    static_assert(sizeof(hashes) == kHashBytes);
    std::memcpy(print.bytes.data(), hashes, kHashBytes);
    print.size = kHashed;
    return print;
}

QString StoredFields::Print::toHex() const
{
    const qsizetype n = size == kHashed ? qsizetype(kHashBytes) : qsizetype(size);
    const QByteArray hex = QByteArrayView(bytes.data(), n).toByteArray().toHex();
    return (size == kHashed ? QLatin1String("h") : QLatin1String("v")) + QString::fromLatin1(hex);
}

struct StoredFields::Pending {
    std::function<ValueMap()> document;
    std::optional<std::vector<Field>> made;
};

StoredFields::StoredFields(const ValueMap& document)
    : fields_(fieldsOf(document))
{
}

StoredFields StoredFields::whenAsked(std::function<ValueMap()> document)
{
    StoredFields later;
    later.pending_ = std::make_shared<Pending>(Pending { std::move(document), std::nullopt });
    return later;
}

std::vector<StoredFields::Field> StoredFields::fieldsOf(const ValueMap& document)
{
    std::string scratch;
    std::vector<Field> fields;
    fields.reserve(size_t(document.size()));
    for (const auto& [key, value] : document)
        fields.push_back(fieldOf(key, value, scratch));
    return fields;
}

const std::vector<StoredFields::Field>& StoredFields::fields() const
{
    if (pending_) {
        if (!pending_->made) {
            pending_->made = fieldsOf(pending_->document());
            // What the document was made from is no longer needed.
            pending_->document = nullptr;
        }
        fields_ = *pending_->made;
        pending_.reset();
    }
    return fields_;
}

StoredFields::Field StoredFields::fieldOf(const QString& key, const Value& value, std::string& scratch)
{
    Field field { key, Print::of(value, scratch), value.isMap(), {} };
    if (field.isMap) {
        field.entries.reserve(size_t(value.toMap().size()));
        for (const auto& [entry, entryValue] : value.toMap())
            field.entries.emplace_back(entry, Print::of(entryValue, scratch));
    } else if (value.isList()) {
        // A list's entries by their identity, so that a save tells which it changed.
        field.entries.reserve(value.toList().size());
        for (const Value& element : value.toList())
            field.entries.emplace_back(listEntryIdentity(element), Print::of(element, scratch));
    }
    return field;
}

const StoredFields::Field* StoredFields::find(const QString& key) const
{
    const std::vector<Field>& fields = this->fields();
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
    return found == fields.end() ? nullptr : &*found;
}

bool StoredFields::holdsSame(const QString& key, const Value& value) const
{
    const Field* field = find(key);
    std::string scratch;
    return field && field->print == Print::of(value, scratch);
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
    static const std::vector<std::pair<QString, Print>> none;
    const auto& stored = field ? field->entries : none;
    const auto storedEntry = [&](const QString& entry) {
        return std::find_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == entry; });
    };
    for (const auto& [entry, value] : local) {
        const auto found = storedEntry(entry);
        if (found == stored.end() || found->second != Print::of(value, scratch))
            changed.insert(entry, value);
    }
    for (const auto& [entry, print] : stored)
        if (!local.contains(entry))
            changed.insert(entry, Value::deleteField());
    return changed;
}

void StoredFields::set(const QString& key, const Value& value)
{
    // Pending fields are made first, so that the one set here is not made over.
    fields();
    std::string scratch;
    Field field = fieldOf(key, value, scratch);
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
    if (found == fields_.end())
        fields_.push_back(std::move(field));
    else
        *found = std::move(field);
}

void StoredFields::doubt(const QString& key, const QStringList& entries, const Value& local)
{
    fields();
    auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == key; });
    if (found == fields_.end()) {
        fields_.push_back(Field { key, Print {}, local.isMap(), {} });
        found = std::prev(fields_.end());
    }
    // No value prints empty: the field never compares as unchanged.
    found->print = Print {};
    const auto heldLocally = [&local](const QString& identity) {
        if (local.isMap())
            return local.toMap().contains(identity);
        if (local.isList())
            return std::any_of(local.toList().begin(), local.toList().end(),
                [&](const Value& element) { return listEntryIdentity(element) == identity; });
        return false;
    };
    for (const QString& identity : entries) {
        auto& stored = found->entries;
        stored.erase(std::remove_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == identity; }),
            stored.end());
        if (!heldLocally(identity))
            stored.emplace_back(identity, Print {});
    }
}

QString listEntryIdentity(const Value& element)
{
    if (element.isText())
        return element.toText();
    if (element.isMap()) {
        const Value& id = element[QStringLiteral("id")];
        if (id.isText() && !id.toText().isEmpty())
            return id.toText();
    }
    // Marked so that it never reads as an id or a text of the same list.
    std::string scratch;
    return QChar(u'\u0001') + StoredFields::Print::of(element, scratch).toHex();
}

DocumentChanges DocumentChanges::between(const StoredFields& read, const ValueMap& local)
{
    DocumentChanges changes;
    for (const auto& [key, value] : local) {
        if (read.holdsSame(key, value))
            continue;
        Field field { key, Shape::Whole, {}, {}, {}, {} };
        if (value.isMap()) {
            field.shape = Shape::Map;
            field.entries = read.changedEntries(key, value.toMap());
        } else if (value.isList()) {
            field.shape = Shape::List;
            ValueMap byIdentity;
            for (const Value& element : value.toList()) {
                QString identity = listEntryIdentity(element);
                byIdentity.insert(identity, element);
                field.order.append(std::move(identity));
            }
            field.entries = read.changedEntries(key, byIdentity);
            // Against no entries, every entry read stored shows as removed.
            const ValueMap wasRead = read.changedEntries(key, ValueMap());
            for (const auto& [identity, change] : field.entries)
                if (!change.isDeleteField() && wasRead.contains(identity))
                    field.changedOnly.append(identity);
        } else {
            field.whole = value;
        }
        changes.fields_.push_back(std::move(field));
    }
    return changes;
}

namespace {

// `list` with the changed entries of `changes` in place of the stored ones of the same
// identity, the removed ones gone and the added ones next to their neighbours in
// `order`, the record's list. An entry of `changedOnly` (one the record read and
// changed) goes only in place of a stored one.
ValueList changedList(ValueList list, const ValueMap& changes, const QStringList& order, const QStringList& changedOnly)
{
    ValueList out;
    QStringList identities;
    QStringList placed;
    out.reserve(list.size() + size_t(changes.size()));
    for (Value& element : list) {
        QString identity = listEntryIdentity(element);
        const Value* change = changes.find(identity);
        if (change && change->isDeleteField())
            continue;
        if (change) {
            out.push_back(*change);
            placed.append(identity);
        } else {
            out.push_back(std::move(element));
        }
        identities.append(std::move(identity));
    }
    for (const auto& [identity, change] : changes) {
        // An entry changed here that is no longer stored was deleted elsewhere: the
        // deletion stands.
        if (change.isDeleteField() || placed.contains(identity) || changedOnly.contains(identity))
            continue;
        const qsizetype at = order.indexOf(identity);
        const qsizetype after = at > 0 ? identities.indexOf(order.at(at - 1)) : -1;
        const qsizetype before = at >= 0 && at + 1 < order.size() ? identities.indexOf(order.at(at + 1)) : -1;
        // An entry that leads the record's list goes first, above whatever other desktops
        // stored meanwhile: in a list kept newest first (notifications, the timeline) it
        // is the newest stored, and the cap drops older ones before it.
        qsizetype position = qsizetype(out.size());
        if (at == 0)
            position = 0;
        else if (after >= 0)
            position = after + 1;
        else if (before >= 0)
            position = before;
        out.insert(out.begin() + position, change);
        identities.insert(position, identity);
    }
    return out;
}

} // namespace

ValueMap DocumentChanges::appliedTo(ValueMap stored) const
{
    for (const Field& field : fields_) {
        const Value& current = stored.value(field.key);
        switch (field.shape) {
        case Shape::Whole:
            stored.insert(field.key, field.whole);
            break;
        case Shape::Map: {
            ValueMap map = current.isMap() ? current.toMap() : ValueMap();
            for (const auto& [entry, change] : field.entries) {
                if (change.isDeleteField())
                    map.remove(entry);
                else
                    map.insert(entry, change);
            }
            stored.insert(field.key, Value(std::move(map)));
            break;
        }
        case Shape::List:
            stored.insert(field.key,
                Value(changedList(current.isList() ? current.toList() : ValueList(), field.entries, field.order,
                    field.changedOnly)));
            break;
        }
    }
    return stored;
}

} // namespace velmora
