#pragma once

#include "platform/database/document_database.h"
#include "server/postgres_document_store.h"

#include "protocol/velmora_backend.pb.h"
#include "protocol/wire_values.h"

#include <functional>
#include <vector>

namespace velmora::server {

// Longest document id and query field name, in UTF-8 bytes: far above the desktop's
// own, and small enough that a key of PostgreSQL's indexes always fits an entry.
inline constexpr qsizetype kMaxIdBytes = 512;
inline constexpr qsizetype kMaxFieldNameBytes = 256;

// Turns what a desktop sent into the document database's own terms. Every text and
// value is checked on the way: anything malformed throws ServiceError
// "invalid-argument" (never anything else, never a crash), so it can be fed any
// bytes that parse as the message. `admit` sees each write's kind and path (a query's
// collection) before any value is decoded, and throws to refuse the call.
using AdmitWrite = std::function<void(WriteOperation::Kind kind, const QStringList& path)>;
using AdmitQuery = std::function<void(const QStringList& collection)>;
std::vector<WriteOperation> decodeWrites(
    const backend::v1::CommitRequest& request, const wire::DecodeLimits& limits = {}, const AdmitWrite& admit = {});
QueryParts decodeQuery(
    const backend::v1::QueryRequest& request, const wire::DecodeLimits& limits = {}, const AdmitQuery& admit = {});
QStringList decodeDocumentPath(const google::protobuf::RepeatedPtrField<std::string>& segments);
QStringList decodeCollectionPath(const google::protobuf::RepeatedPtrField<std::string>& segments);
// The value nodes a request carries, counted without decoding any.
qint64 valueNodes(const backend::v1::CommitRequest& request);
qint64 valueNodes(const backend::v1::QueryRequest& request);
// A reference to the document at a checked path, for the server's own writes.
DocumentReference documentAt(const QStringList& segments);

} // namespace velmora::server
