/*
 * Validates write data, query fields and filter values before they reach storage, and computes the
 * document a set or merge leaves at commit time. The checks walk values recursively, carrying the
 * dotted field path for messages, the nesting depth, whether the walk is inside a list, and
 * whether the write is a merge. resolvedForSet and merged turn write sentinels into stored values:
 * server timestamps become the commit time, increments add to the current number, and delete-field
 * removes keys. checkStoredState compares a create or precondition with the encoded bytes
 * currently stored for the document.
 */
#include "platform/database/document_writes.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"

#include <limits>

namespace velmora::documents {

namespace {

// Every validation refusal here carries the code "invalid-argument"; [[noreturn]] lets callers
// branch on it without a following return.
[[noreturn]] void refuse(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

// field is the dotted path of the key, used only in the message.
void checkKey(const QString& key, const QString& field)
{
    // A lone surrogate has no UTF-8 form: stored, it would turn into "?" and could
    // collide with another key of the same map.
    if (!QStringView(key).isValidUtf16())
        refuse(QStringLiteral("The key \"%1\" is not valid text.").arg(field));
}

// Text is stored as UTF-8, where a lone surrogate would silently become "?".
void checkText(const Value& value, const QString& field)
{
    if (!QStringView(value.toText()).isValidUtf16())
        refuse(QStringLiteral("The text in field \"%1\" is not valid text.").arg(field));
}

// Depth starts at 1 for top-level fields, so each level of map or list adds one; the check runs
// before the type switch, so even a scalar too deep is refused.
void checkValue(const Value& value, const QString& field, bool merge, bool inList, int depth)
{
    if (depth > kMaxValueDepth)
        refuse(QStringLiteral("The field \"%1\" nests deeper than %2 levels.").arg(field).arg(kMaxValueDepth));
    switch (value.type()) {
    case Value::Type::Text:
        checkText(value, field);
        return;
    case Value::Type::Timestamp:
        if (!value.toTimestamp().isStorable())
            refuse(QStringLiteral("The time in field \"%1\" is outside the years 1 to 9999.").arg(field));
        return;
    case Value::Type::ServerTimestamp:
        if (inList)
            refuse(QStringLiteral("A server timestamp cannot be stored inside a list (field \"%1\").").arg(field));
        return;
    case Value::Type::DeleteField:
        if (inList)
            refuse(QStringLiteral("Delete-field cannot be stored inside a list (field \"%1\").").arg(field));
        // The list check comes first, so a delete-field inside a list in a merge reports the list
        // message.
        if (!merge)
            refuse(QStringLiteral("Delete-field is only allowed in a merge (field \"%1\").").arg(field));
        return;
    case Value::Type::Increment:
        if (inList)
            refuse(QStringLiteral("An increment cannot be stored inside a list (field \"%1\").").arg(field));
        if (!merge)
            refuse(QStringLiteral("An increment is only allowed in a merge (field \"%1\").").arg(field));
        return;
    case Value::Type::List:
        for (const Value& item : value.toList())
            checkValue(item, field, merge, true, depth + 1);
        return;
    case Value::Type::Map:
        for (const auto& [key, item] : value.toMap()) {
            const QString path = field + u'.' + key;
            checkKey(key, path);
            // Entries of a map keep the parent's inList, so a sentinel in a map that sits inside a
            // list is still refused.
            checkValue(item, path, merge, inList, depth + 1);
        }
        return;
    // Every other type passes unchecked.
    default:
        return;
    }
}

// A precondition's read is a document as it was stored: a write sentinel in it has no
// stored form to compare with, wherever it sits.
void checkNoSentinel(const Value& value, const QString& field)
{
    // Unlike checkValue, all three sentinels are refused at any position, in lists as well as
    // maps.
    if (value.isServerTimestamp() || value.isDeleteField() || value.isIncrement())
        refuse(QStringLiteral("The read a precondition compares with holds a write sentinel (field \"%1\").")
                .arg(field));
    if (value.isList()) {
        for (const Value& item : value.toList())
            checkNoSentinel(item, field);
    } else if (value.isMap()) {
        for (const auto& [key, item] : value.toMap())
            checkNoSentinel(item, field + u'.' + key);
    }
}

// The number an increment leaves in place of the current value.
Value incremented(const Value* current, const Value& amount)
{
    // A missing or non-numeric current value is replaced by the amount, e.g. current text "x"
    // incremented by 5 becomes 5.
    if (!current || !current->isNumber())
        return amount;
    if (current->isInt() && amount.isInt()) {
        qint64 sum = 0;
        // On overflow the sum clamps: the maximum plus 1 stays at the maximum, and a negative
        // amount past the minimum stays at the minimum.
        if (!__builtin_add_overflow(current->toInt(), amount.toInt(), &sum))
            return Value(sum);
        return Value(amount.toInt() > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min());
    }
    // A double on either side gives a double sum, e.g. the integer 2 plus 0.5 yields 2.5.
    return Value(current->toDouble() + amount.toDouble());
}

// A value written where nothing is merged into: timestamps resolved, delete-field
// entries dropped (they delete a key that is not there), increments become their amount.
Value resolved(const Value& value, Timestamp commitTime)
{
    if (value.isServerTimestamp())
        return Value(commitTime);
    if (value.isIncrement())
        return value.incrementAmount();
    // Lists are returned as they are: checkValue keeps sentinels out of lists, so there is nothing
    // inside them to resolve.
    if (!value.isMap())
        return value;
    ValueMap out;
    for (const auto& [key, item] : value.toMap())
        if (!item.isDeleteField())
            out.insert(key, resolved(item, commitTime));
    return Value(std::move(out));
}

void mergeInto(ValueMap& target, const ValueMap& changes, Timestamp commitTime)
{
    for (const auto& [key, change] : changes) {
        // Removing an absent key does nothing.
        if (change.isDeleteField()) {
            target.remove(key);
            continue;
        }
        Value* current = target.find(key);
        if (change.isIncrement())
            target.insert(key, incremented(current, change.incrementAmount()));
        else if (change.isMap() && current && current->isMap())
            mergeInto(current->toMap(), change.toMap(), commitTime);
        else
            target.insert(key, resolved(change, commitTime));
    }
}

} // namespace

void checkWriteData(const ValueMap& data, bool merge)
{
    for (const auto& [key, item] : data) {
        checkKey(key, key);
        // Top-level fields start at depth 1 and outside any list.
        checkValue(item, key, merge, false, 1);
    }
}

void checkQueryField(const QString& field)
{
    checkKey(field, field);
}

void checkFilterValue(const Value& value, const QString& field)
{
    // Filter values get only the text and key checks: no depth limit and no sentinel rules.
    if (value.isText()) {
        checkText(value, field);
    } else if (value.isList()) {
        for (const Value& item : value.toList())
            checkFilterValue(item, field);
    } else if (value.isMap()) {
        for (const auto& [key, item] : value.toMap()) {
            const QString path = field + u'.' + key;
            checkKey(key, path);
            checkFilterValue(item, path);
        }
    }
}

bool containsServerTimestamp(const ValueMap& data)
{
    for (const auto& [key, item] : data) {
        // Only nested maps are searched, not lists; checked data holds no server timestamp in a
        // list.
        if (item.isServerTimestamp() || (item.isMap() && containsServerTimestamp(item.toMap())))
            return true;
    }
    return false;
}

ValueMap resolvedForSet(const ValueMap& data, Timestamp commitTime)
{
    // Wrapping the map in a Value lets the top level be resolved the same way as nested maps.
    return resolved(Value(data), commitTime).toMap();
}

ValueMap merged(std::optional<ValueMap> existing, const ValueMap& changes, Timestamp commitTime)
{
    // An absent document merges onto an empty map: deletes do nothing and increments leave their
    // amount.
    ValueMap result = existing ? std::move(*existing) : ValueMap();
    mergeInto(result, changes, commitTime);
    return result;
}

bool needsStoredState(const WriteOperation& write)
{
    return write.kind == WriteOperation::Kind::Create || write.precondition.kind != Precondition::Kind::None;
}

void checkStoredState(const WriteOperation& write, const std::optional<QByteArray>& stored)
{
    const QString path = write.document.path();
    // The create check comes first, so a stored document fails with "already-exists" even when the
    // precondition would also fail.
    if (write.kind == WriteOperation::Kind::Create && stored)
        throw ServiceError(QStringLiteral("already-exists"), QStringLiteral("The document %1 already exists.").arg(path));
    bool holds = true;
    switch (write.precondition.kind) {
    case Precondition::Kind::None:
        break;
    case Precondition::Kind::Exists:
        holds = stored.has_value();
        break;
    case Precondition::Kind::Absent:
        holds = !stored;
        break;
    case Precondition::Kind::Unchanged:
        // A sentinel in the read throws "invalid-argument" before any comparison is made.
        for (const auto& [key, item] : write.precondition.read)
            checkNoSentinel(item, key);
        // The stored form is canonical: equal documents encode to equal bytes.
        holds = stored && *stored == encodeDocument(write.precondition.read);
        break;
    }
    if (!holds)
        throw ServiceError(QStringLiteral("failed-precondition"),
            QStringLiteral("The precondition on the document %1 does not hold; nothing of the batch was written.")
                .arg(path));
}

} // namespace velmora::documents
