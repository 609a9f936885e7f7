#pragma once

#include "server/postgres_document_store.h"

namespace velmora::server {

// The writes of one batch inside a transaction the caller opened, in a few statements
// for the whole batch rather than a few for each write: the collections' index locks
// and indexed fields, then every document a write needs to find stored, locked in one
// statement in address order (so two batches lock what they share in the same order),
// then the writes, each judged and worked out in the batch's order against what the
// writes before it left, and stored together in one statement per kind of change.
//
// What it holds is bounded whatever the batch: stored documents are read ahead a few
// megabytes at a time, and the documents waiting to be stored are stored once they
// come to a few megabytes.
void writeBatch(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
    const PostgresDocumentStore::WriteJudge* judge, qint64 maxDocumentBytes);

} // namespace velmora::server
