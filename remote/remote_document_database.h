#pragma once

#include "platform/core/settings.h"
#include "platform/database/document_database.h"

#include <QString>

#include <memory>

namespace velmora {

class RemoteDocumentCalls;
class RemoteSession;

// The document database of the shared backend: every call goes to a velmora-server
// over gRPC with TLS. Calls are made on gRPC's threads and answered on the
// application's event loop in the order they were made; a write starts only once
// the calls before it are answered, and the calls after it wait for it, so each
// call sees the writes made before it, as with the embedded database. Each call
// has the deadline of the settings: a server that cannot be reached fails it with
// "unavailable", a call past its deadline with "deadline-exceeded" (a write that
// fails so was never stored: the server commits nothing past a last moment safely
// before the deadline).
class RemoteDocumentDatabase final : public DocumentDatabase {
public:
    // Every call carries the session's token, when there is one.
    explicit RemoteDocumentDatabase(BackendServerSettings settings, std::shared_ptr<RemoteSession> session = nullptr);
    ~RemoteDocumentDatabase() override;
    RemoteDocumentDatabase(const RemoteDocumentDatabase&) = delete;
    RemoteDocumentDatabase& operator=(const RemoteDocumentDatabase&) = delete;

    // Reads the certificate authority and sets up the channel; nothing is sent yet.
    // Fails with "unavailable" when the certificate authority cannot be read.
    QCoro::Task<> open();
    bool isOpen() const;

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> runQuery(Query query) override;
    // All the reads in one call, answered from one snapshot of the database.
    QCoro::Task<std::vector<ReadOutcome>> readMany(std::vector<ReadRequest> reads) override;
    QCoro::Task<> commit(std::vector<WriteOperation> writes) override;

private:
    BackendServerSettings settings_;
    std::shared_ptr<RemoteSession> session_;
    std::unique_ptr<RemoteDocumentCalls> calls_;
};

} // namespace velmora
