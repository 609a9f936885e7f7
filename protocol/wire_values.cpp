/*
 * Converts Value trees, maps, paths, queries and writes to and from the protobuf wire messages. A
 * Value travels as a flat pre-order list of Nodes. A list or map node carries its item count and
 * is followed by its items, and each map item's node also carries its key. Decoder walks the list
 * with one cursor. It refuses deep nesting, counts larger than the nodes left, repeated keys, bad
 * UTF-8 and leftover nodes with "invalid-argument", and it polls limits.cancelled from time to
 * time. encodeQuery and encodeWrite build requests from encodeMap and encodePath.
 */
#include "protocol/wire_values.h"

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"

#include <QSet>
#include <QStringDecoder>

namespace velmora::wire {

namespace {

using backend::v1::Node;

[[noreturn]] void malformed(const QString& what)
{
    throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A malformed value was sent: %1.").arg(what));
}

void encodeInto(const Value& value, backend::v1::Value& out, const QString* key)
{
    // The node is added before any children, giving pre-order: {a: 1, b: [true]} becomes [map
    // 2][key a, int 1][key b, list 1][bool true].
    Node* node = out.add_nodes();
    // Only map items carry a key; the top value and list items have none.
    if (key)
        node->set_key(encodeText(*key));
    switch (value.type()) {
    case Value::Type::Null:
        node->set_null_value(true);
        return;
    case Value::Type::Bool:
        node->set_bool_value(value.toBool());
        return;
    case Value::Type::Int:
        node->set_integer_value(value.toInt());
        return;
    case Value::Type::Double:
        node->set_double_value(value.toDouble());
        return;
    case Value::Type::Text:
        node->set_text_value(encodeText(value.toText()));
        return;
    case Value::Type::Timestamp:
        node->set_timestamp_micros(value.toTimestamp().micros);
        return;
    case Value::Type::List:
        node->set_list_size(uint32_t(value.toList().size()));
        for (const Value& item : value.toList())
            encodeInto(item, out, nullptr);
        return;
    case Value::Type::Map:
        node->set_map_size(uint32_t(value.toMap().size()));
        // Keys go out in the map's iteration order, and the decoder appends them in node order.
        for (const auto& [itemKey, item] : value.toMap())
            encodeInto(item, out, &itemKey);
        return;
    case Value::Type::ServerTimestamp:
        node->set_server_timestamp(true);
        return;
    case Value::Type::DeleteField:
        node->set_delete_field(true);
        return;
    case Value::Type::Increment: {
        // An integer amount goes in the integer field; any other amount is sent as a double.
        const Value amount = value.incrementAmount();
        if (amount.isInt())
            node->set_increment_integer(amount.toInt());
        else
            node->set_increment_double(amount.toDouble());
        return;
    }
    }
}

// Nodes decoded between two looks at whether the caller has gone.
constexpr int kNodesBetweenChecks = 4096;
// Maps up to this size look for a repeated key among the keys so far; larger ones
// keep a hashed set, so that a map costs time linear in its keys.
constexpr uint32_t kKeysSearchedInPlace = 16;

class Decoder {
public:
    // Keeps references to the request's nodes and to limits, so the Decoder must not outlive
    // either.
    Decoder(const backend::v1::Value& in, const DecodeLimits& limits)
        : nodes_(in.nodes())
        , limits_(limits)
    {
    }

    Value value(int depth)
    {
        // Depth 0 is the top value; each list or map item adds one.
        if (depth > documents::kMaxValueDepth)
            malformed(QStringLiteral("it nests deeper than %1 levels").arg(documents::kMaxValueDepth));
        if (next_ >= nodes_.size())
            malformed(QStringLiteral("it ends early"));
        // True when next_ is 4095, 8191 and so on, so the poll runs once per 4096 nodes; an empty
        // cancelled callback is skipped.
        if (next_ % kNodesBetweenChecks == kNodesBetweenChecks - 1 && limits_.cancelled && limits_.cancelled())
            throw ServiceError(QStringLiteral("cancelled"), QStringLiteral("The call was cancelled."));
        const Node& node = nodes_[next_++];
        switch (node.kind_case()) {
        case Node::kNullValue:
            return Value();
        case Node::kBoolValue:
            return Value(node.bool_value());
        case Node::kIntegerValue:
            return Value(qint64(node.integer_value()));
        case Node::kDoubleValue:
            return Value(node.double_value());
        case Node::kTextValue:
            return Value(decodeText(node.text_value()));
        case Node::kTimestampMicros:
            return Value(Timestamp { node.timestamp_micros() });
        case Node::kListSize: {
            // Each item takes at least one node: a size past what is left is a lie.
            if (node.list_size() > uint32_t(nodes_.size() - next_))
                malformed(QStringLiteral("a list is shorter than its size"));
            ValueList items;
            // Safe to reserve, because the size was just bounded by the nodes remaining.
            items.reserve(node.list_size());
            for (uint32_t i = 0; i < node.list_size(); ++i)
                items.push_back(value(depth + 1));
            return Value(std::move(items));
        }
        case Node::kMapSize:
            return Value(mapBody(node.map_size(), depth));
        case Node::kServerTimestamp:
            return Value::serverTimestamp();
        case Node::kDeleteField:
            return Value::deleteField();
        case Node::kIncrementInteger:
            return Value::increment(qint64(node.increment_integer()));
        case Node::kIncrementDouble:
            return Value::increment(node.increment_double());
        case Node::KIND_NOT_SET:
            break;
        }
        // Reached for a node with no kind set and for any kind the switch does not list.
        malformed(QStringLiteral("a node holds no value"));
    }

    ValueMap mapBody(uint32_t size, int depth)
    {
        // Checked before reserve, so a forged size cannot force a large allocation: with 3 nodes
        // left, a size of 5 is refused.
        if (size > uint32_t(nodes_.size() - next_))
            malformed(QStringLiteral("a map is shorter than its size"));
        if (qint64(size) > limits_.maxMapKeys)
            malformed(QStringLiteral("a map holds more than %1 keys").arg(limits_.maxMapKeys));
        ValueMap map;
        map.reserve(size);
        // Maps of up to 16 keys search the map itself; larger ones use the set.
        const bool hashed = size > kKeysSearchedInPlace;
        QSet<QString> seen;
        if (hashed)
            seen.reserve(qsizetype(size));
        for (uint32_t i = 0; i < size; ++i) {
            // Needed here because the key is read from nodes_[next_] before value() makes its own
            // bounds check.
            if (next_ >= nodes_.size())
                malformed(QStringLiteral("it ends early"));
            QString key = decodeText(nodes_[next_].key());
            bool repeated = false;
            if (hashed) {
                const qsizetype before = seen.size();
                seen.insert(key);
                // insert leaves the size unchanged when the key is already in the set.
                repeated = seen.size() == before;
            } else {
                repeated = map.contains(key);
            }
            if (repeated)
                malformed(QStringLiteral("the key \"%1\" is repeated").arg(key));
            Value item = value(depth + 1);
            // appendDistinct comes after the repeat check has ruled out a duplicate.
            map.appendDistinct(std::move(key), std::move(item));
        }
        return map;
    }

    bool atEnd() const { return next_ == nodes_.size(); }

private:
    const google::protobuf::RepeatedPtrField<Node>& nodes_;
    const DecodeLimits& limits_;
    // An int, to match the size type of protobuf's repeated fields.
    int next_ = 0;
};

} // namespace

std::string encodeText(const QString& text)
{
    // In Qt 6 this is the UTF-8 form of the text.
    return text.toStdString();
}

QString decodeText(const std::string& bytes)
{
    // Stateless decodes each call on its own; hasError reports any invalid sequence, including one
    // cut off at the end.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError())
        malformed(QStringLiteral("a text is not UTF-8"));
    return text;
}

void encodeValue(const Value& value, backend::v1::Value& out)
{
    encodeInto(value, out, nullptr);
}

void encodeMap(const ValueMap& map, backend::v1::Value& out)
{
    Node* node = out.add_nodes();
    node->set_map_size(uint32_t(map.size()));
    for (const auto& [key, item] : map)
        encodeInto(item, out, &key);
}

Value decodeValue(const backend::v1::Value& in, const DecodeLimits& limits)
{
    Decoder decoder(in, limits);
    Value value = decoder.value(0);
    // One top value must use every node; anything after it is refused.
    if (!decoder.atEnd())
        malformed(QStringLiteral("nodes follow its end"));
    return value;
}

ValueMap decodeMap(const backend::v1::Value& in, const DecodeLimits& limits)
{
    // An empty document travels as no nodes at all, as protobuf leaves out an unset
    // message.
    if (in.nodes_size() == 0)
        return {};
    const Node& head = in.nodes(0);
    // Checked first, so a document that is a list or a scalar fails before any decoding.
    if (head.kind_case() != Node::kMapSize)
        malformed(QStringLiteral("a document is not a map"));
    Decoder decoder(in, limits);
    Value map = decoder.value(0);
    if (!decoder.atEnd())
        malformed(QStringLiteral("nodes follow its end"));
    return std::move(map.toMap());
}

void encodePath(const QStringList& segments, google::protobuf::RepeatedPtrField<std::string>& out)
{
    out.Reserve(int(segments.size()));
    for (const QString& segment : segments)
        *out.Add() = encodeText(segment);
}

QStringList decodePath(const google::protobuf::RepeatedPtrField<std::string>& in)
{
    QStringList segments;
    segments.reserve(in.size());
    for (const std::string& segment : in)
        segments.append(decodeText(segment));
    return segments;
}

void encodeQuery(const Query& query, backend::v1::QueryRequest& out)
{
    encodePath(query.collectionSegments(), *out.mutable_collection());
    for (const QueryFilter& filter : query.filters()) {
        backend::v1::Filter* f = out.add_filters();
        f->set_field(encodeText(filter.field));
        encodeValue(filter.value, *f->mutable_equals());
    }
    for (const QueryOrder& order : query.orders()) {
        backend::v1::Order* o = out.add_orders();
        o->set_field(encodeText(order.field));
        o->set_descending(order.descending);
    }
    // has_limit marks that a limit is set apart from its value, so a limit of 0 is sent as limit 0
    // with has_limit set.
    if (query.limitCount()) {
        out.set_has_limit(true);
        out.set_limit(*query.limitCount());
    }
    if (const auto& after = query.startAfterDocument()) {
        backend::v1::StartAfter* s = out.mutable_start_after();
        s->set_id(encodeText(after->id));
        // Only the ordered fields place the cursor.
        ValueMap ordered;
        // Fields the cursor document lacks are left out: with an order on "score" and data {score:
        // 7, name: "x"}, only {score: 7} is sent.
        for (const QueryOrder& order : query.orders())
            if (const Value* value = after->data.find(order.field))
                ordered.insert(order.field, *value);
        encodeMap(ordered, *s->mutable_data());
    }
}

void encodeWrite(const WriteOperation& write, backend::v1::Write& out)
{
    switch (write.kind) {
    case WriteOperation::Kind::Set:
        out.set_kind(backend::v1::Write::SET);
        break;
    case WriteOperation::Kind::Merge:
        out.set_kind(backend::v1::Write::MERGE);
        break;
    case WriteOperation::Kind::Delete:
        out.set_kind(backend::v1::Write::DELETE);
        break;
    case WriteOperation::Kind::Create:
        out.set_kind(backend::v1::Write::CREATE);
        break;
    }
    encodePath(write.document.segments(), *out.mutable_document());
    // A delete carries no data; every other kind sends its map, even an empty one.
    if (write.kind != WriteOperation::Kind::Delete)
        encodeMap(write.data, *out.mutable_data());
    switch (write.precondition.kind) {
    case Precondition::Kind::None:
        break;
    case Precondition::Kind::Exists:
        out.mutable_precondition()->set_kind(backend::v1::Precondition::EXISTS);
        break;
    case Precondition::Kind::Absent:
        out.mutable_precondition()->set_kind(backend::v1::Precondition::ABSENT);
        break;
    case Precondition::Kind::Unchanged:
        out.mutable_precondition()->set_kind(backend::v1::Precondition::UNCHANGED);
        // Only Unchanged sends data with its precondition, namely the document as it was read.
        encodeMap(write.precondition.read, *out.mutable_precondition()->mutable_read());
        break;
    }
}

} // namespace velmora::wire
