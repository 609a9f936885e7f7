#pragma once

#include "server/access_rules.h"
#include "server/caller.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/server_settings.h"

#include "protocol/velmora_backend.grpc.pb.h"

namespace velmora::server {

// The documents service: each call names its caller from the session token in its
// metadata, checks its request and every document it reads or writes against the
// access rules, then runs as one PostgreSQL transaction on a pooled connection.
class DocumentService final : public backend::v1::Documents::Service {
public:
    DocumentService(const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers);

    grpc::Status Get(grpc::ServerContext* context, const backend::v1::GetRequest* request,
        backend::v1::GetResponse* response) override;
    grpc::Status RunQuery(grpc::ServerContext* context, const backend::v1::QueryRequest* request,
        backend::v1::QueryResponse* response) override;
    grpc::Status ReadMany(grpc::ServerContext* context, const backend::v1::ReadManyRequest* request,
        backend::v1::ReadManyResponse* response) override;
    grpc::Status Commit(grpc::ServerContext* context, const backend::v1::CommitRequest* request,
        backend::v1::CommitResponse* response) override;

private:
    const ServerSettings& settings_;
    ConnectionPool& pool_;
    const CallerResolver& callers_;
    PostgresDocumentStore store_;
};

// The gRPC status for a failure of the document database's stable code.
grpc::Status statusFor(const QString& code, const QString& message);

} // namespace velmora::server
