#pragma once

#include "platform/core/export.h"
#include "platform/database/database_faults.h"
#include "platform/database/document_database.h"

#include <QString>

#include <functional>

#include <memory>

namespace velmora {

class DocumentStoreWorker;

// The document database kept in one SQLite file of the data folder.
//
// All SQLite work happens on one worker thread owned by this object, over one
// connection; each answer is posted back to the application's event loop (calls are
// made from the UI thread). Each
// write call, and each batch, is one transaction. A completed write survives a
// crash of the process.
//
// Tests reach the fault switches through faults(): make the next reads or writes on
// a path fail, or hold a call until the test releases it.
class VELMORA_PLATFORM_EXPORT EmbeddedDocumentDatabase final : public DocumentDatabase {
public:
    static constexpr const char* kFileName = "documents.sqlite";

    // Nothing is opened until open().
    explicit EmbeddedDocumentDatabase(QString dataDir);
    ~EmbeddedDocumentDatabase() override;
    EmbeddedDocumentDatabase(const EmbeddedDocumentDatabase&) = delete;
    EmbeddedDocumentDatabase& operator=(const EmbeddedDocumentDatabase&) = delete;

    QString filePath() const { return filePath_; }

    // Opens the database file, creating it when absent. Fails with "unavailable" when
    // the folder or the file cannot be opened for writing, and with "data-loss" when
    // the file is damaged or is not a document database; an existing file is never
    // deleted or recreated. Opening an open database does nothing.
    QCoro::Task<> open();
    bool isOpen() const { return open_; }

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> runQuery(Query query) override;
    // All the reads in one trip to the worker thread. A hold on any entry's path holds
    // the whole call; failures are taken entry by entry in order, as single calls
    // made in that order would take them.
    QCoro::Task<std::vector<ReadOutcome>> readMany(std::vector<ReadRequest> reads) override;
    QCoro::Task<> commit(std::vector<WriteOperation> writes) override;
    // On the worker thread, after the answers released before it are freed there.
    QCoro::Task<> returnReleasedMemory() override;

    DatabaseFaults& faults() { return faults_; }

    // Run on the UI thread as each call starts; a ServiceError it throws fails the call
    // (on the event loop, as every failure) before anything is read or written. The
    // accounts service confirms the signed-in session through it.
    void setCallCheck(std::function<void()> check) { callCheck_ = std::move(check); }

protected:
    // Freed on the worker thread, after the calls already posted.
    void releaseHeld(std::shared_ptr<void> answers) override;

private:
    // A single read's fault switches, once some are armed: waits out a hold on the
    // path, then takes a failure pending for it.
    QCoro::Task<std::optional<DatabaseFaults::Taken>> readFaults(QString path);

    QString dataDir_;
    QString filePath_;
    bool open_ = false;
    DatabaseFaults faults_;
    std::function<void()> callCheck_;
    // False once the database is destroyed: an answer that arrives after that fails its
    // call with "unavailable" instead of going on into the destroyed database.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<DocumentStoreWorker> worker_;
};

} // namespace velmora
