#pragma once

#include "platform/database/document_database.h"
#include "server/postgres_document_store.h"

#include "protocol/velmora_backend.pb.h"

#include <vector>

namespace velmora::server {

// Turns what a desktop sent into the document database's own terms. Every text and
// value is checked on the way: anything malformed throws ServiceError
// "invalid-argument" (never anything else, never a crash), so it can be fed any
// bytes that parse as the message.
std::vector<WriteOperation> decodeWrites(const backend::v1::CommitRequest& request);
QueryParts decodeQuery(const backend::v1::QueryRequest& request);
QStringList decodeDocumentPath(const google::protobuf::RepeatedPtrField<std::string>& segments);
// A reference to the document at a checked path, for the server's own writes.
DocumentReference documentAt(const QStringList& segments);

} // namespace velmora::server
