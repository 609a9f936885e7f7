#pragma once

#include "platform/core/value.h"
#include "platform/database/document_database.h"

#include "protocol/velmora_backend.pb.h"

#include <QStringList>

#include <functional>
#include <limits>
#include <string>

namespace velmora::wire {

// Values as they travel: a flat list of nodes in pre-order (see the .proto file).
void encodeValue(const Value& value, backend::v1::Value& out);
void encodeMap(const ValueMap& map, backend::v1::Value& out);
// What a receiver holds one value to while it decodes it: a server decodes what
// anyone may send.
struct DecodeLimits {
    qint64 maxMapKeys = std::numeric_limits<qint64>::max();
    // Asked every few thousand nodes; true ends the decoding with ServiceError
    // "cancelled" (the caller has gone).
    std::function<bool()> cancelled;
};

// Throw ServiceError "invalid-argument" for anything malformed: a node without a
// kind, sizes that do not match the nodes that follow, nesting past the stored
// form's limit, text that is not UTF-8, a key repeated within one map, a map whose
// value is not a map, a map with more keys than the limits allow. Time is linear in
// the number of nodes.
Value decodeValue(const backend::v1::Value& in, const DecodeLimits& limits = {});
ValueMap decodeMap(const backend::v1::Value& in, const DecodeLimits& limits = {});

// Texts that name things: UTF-8 on the wire, strictly checked when read.
std::string encodeText(const QString& text);
QString decodeText(const std::string& bytes);
void encodePath(const QStringList& segments, google::protobuf::RepeatedPtrField<std::string>& out);
QStringList decodePath(const google::protobuf::RepeatedPtrField<std::string>& in);

void encodeQuery(const Query& query, backend::v1::QueryRequest& out);
void encodeWrite(const WriteOperation& write, backend::v1::Write& out);

} // namespace velmora::wire
