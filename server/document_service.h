#pragma once

#include "server/access_rules.h"
#include "server/caller.h"
#include "server/open_streams.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/server_settings.h"
#include "server/unparsed_calls.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// The documents service: each call names its caller from the session token in its
// metadata, checks its request and every document it reads or writes against the
// access rules, then runs as one PostgreSQL transaction on a pooled connection. Its
// requests are parsed only once the caller is known and may send one of their size.
class DocumentService final : public ServiceWithUnparsedCalls<backend::v1::Documents> {
public:
    DocumentService(
        const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers, ServerStreams& streams);

    // Makes the indexes the application's queries read through, before the first call.
    void indexQueriedFields();

    grpc::Status get(grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::GetResponse* response);
    // Whole answers, asked for by desktops that do not read in parts: each is written
    // as the bytes of its QueryResponse or ReadManyResponse, held once as gRPC sends
    // them, and capped at maxWholeAnswerBytes.
    grpc::Status runQuery(grpc::ServerContext* context, const grpc::ByteBuffer* request, grpc::ByteBuffer* response);
    grpc::Status readMany(grpc::ServerContext* context, const grpc::ByteBuffer* request, grpc::ByteBuffer* response);
    grpc::Status commit(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::CommitResponse* response);
    // Whether the caller's write of an id was stored; from then on it never is if not.
    grpc::Status wasStored(
        grpc::ServerContext* context, const grpc::ByteBuffer* request, backend::v1::WriteStoredResponse* response);
    // The answers of runQuery and readMany in parts, each sent as the database reads it.
    grpc::Status runQueryInParts(grpc::ServerContext* context, const grpc::ByteBuffer* request,
        grpc::ServerWriter<backend::v1::QueryResponse>* writer);
    grpc::Status readManyInParts(grpc::ServerContext* context, const grpc::ByteBuffer* request,
        grpc::ServerWriter<backend::v1::ReadManyResponse>* writer);

private:
    // The request's query, decoded and checked before the database is reached; throws
    // its refusal.
    QueryParts checkedQuery(
        grpc::ServerContext* context, const Caller& caller, const backend::v1::QueryRequest& request) const;
    // Judged on a connection, before anything is read.
    static void checkQueryAllowed(const Caller& caller, const QueryParts& query);
    // Refuses a signed-out caller a query in an order no index gives.
    void checkOrderOffered(const Caller& caller, const QueryParts& query);
    // `inParts`: the call is a read answered in parts, which may take as long as its
    // caller takes to read, up to the server's limit on such reads.
    template <typename Request, typename Work>
    grpc::Status answer(
        grpc::ServerContext* context, const grpc::ByteBuffer& received, Work work, bool inParts = false) const;

    // What one whole answer may come to: within what any answer may hold.
    qint64 wholeAnswerLimit() const;

    // Holds a call's share of the reads being sent in parts, which ends it at its limit.
    OpenStreams::Slot readInPartsSlot(grpc::ServerContext& context, const Caller& caller);

    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const CallerResolver& callers_;
    PostgresDocumentStore store_;
    OpenStreams readsInParts_;
};

// The gRPC status for a failure of the document database's stable code.
grpc::Status statusFor(const QString& code, const QString& message);

} // namespace velmora::server
