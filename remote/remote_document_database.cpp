#include "remote/remote_document_database.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "remote/remote_calls.h"

#include <google/protobuf/arena.h>
#include <grpcpp/grpcpp.h>

namespace velmora {

namespace {

DocumentSnapshot snapshotOf(const backend::v1::Snapshot& in, const QString& collectionPath)
{
    DocumentSnapshot s;
    s.id = wire::decodeText(in.id());
    s.path = collectionPath + u'/' + s.id;
    s.exists = in.exists();
    if (s.exists)
        s.data = documents::decodeDocument(in.data().data(), qsizetype(in.data().size()));
    return s;
}

QuerySnapshot querySnapshotOf(const backend::v1::QueryResponse& in, const QString& collectionPath)
{
    QuerySnapshot result;
    result.docs.reserve(size_t(in.documents_size()));
    for (const backend::v1::Snapshot& document : in.documents())
        result.docs.push_back(snapshotOf(document, collectionPath));
    return result;
}

// An answer of many documents is parsed into an arena of a few large blocks: its
// snapshots and their ids then cost no allocation each, and go in one release.
google::protobuf::ArenaOptions answerArena()
{
    google::protobuf::ArenaOptions options;
    options.start_block_size = 64 * 1024;
    options.max_block_size = 1024 * 1024;
    return options;
}

// Checked here as the embedded database checks them: a path, key or text that is
// not valid text would reach the server as other, valid, text.
void checkQuery(const Query& query)
{
    documents::checkQuery(documents::QueryParts::of(query));
}

} // namespace

// The document calls of one database, in the order they are made.
class RemoteDocumentCalls {
public:
    RemoteDocumentCalls(std::shared_ptr<grpc::Channel> channel, int deadlineMs, std::shared_ptr<RemoteSession> session)
        : queue(channel, deadlineMs, std::move(session))
        , stub_(backend::v1::Documents::NewStub(channel))
    {
    }

    backend::v1::Documents::Stub::async_interface* stub() { return stub_->async(); }

    RemoteCallQueue queue;

private:
    std::unique_ptr<backend::v1::Documents::Stub> stub_;
};

namespace {

using Done = RemoteDone;

RemoteCallAwaiter answerOf(RemoteDocumentCalls& calls, std::shared_ptr<RemoteCall> call)
{
    return RemoteCallAwaiter(
        calls.queue, std::move(call), QStringLiteral("The document database closed during the call."));
}

void requireOpen(const std::unique_ptr<RemoteDocumentCalls>& calls)
{
    if (!calls)
        throw ServiceError(QStringLiteral("failed-precondition"),
            QStringLiteral("The document database is not open; the backend is not initialised."));
}

} // namespace

RemoteDocumentDatabase::RemoteDocumentDatabase(BackendServerSettings settings, std::shared_ptr<RemoteSession> session)
    : settings_(std::move(settings))
    , session_(std::move(session))
{
}

RemoteDocumentDatabase::~RemoteDocumentDatabase() = default;

bool RemoteDocumentDatabase::isOpen() const
{
    return calls_ != nullptr;
}

QCoro::Task<> RemoteDocumentDatabase::open()
{
    if (calls_)
        co_return;
    calls_ = std::make_unique<RemoteDocumentCalls>(channelTo(settings_), settings_.callDeadlineMs, session_);
}

QCoro::Task<DocumentSnapshot> RemoteDocumentDatabase::getDocument(DocumentReference document)
{
    requireOpen(calls_);
    backend::v1::GetRequest request;
    backend::v1::GetResponse response;
    std::shared_ptr<RemoteCall> call;
    try {
        documents::checkDocumentSegments(document.segments());
        wire::encodePath(document.segments(), *request.mutable_document());
        call = std::make_shared<RemoteCall>();
        call->start = [this, &request, &response](RemoteCall& c, Done done) {
            calls_->stub()->Get(&c.context, &request, &response, std::move(done));
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, false);
    }
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
    DocumentSnapshot result = snapshotOf(response.document(), document.parent().path());
    result.path = document.path();
    co_return result;
}

QCoro::Task<QuerySnapshot> RemoteDocumentDatabase::runQuery(Query query)
{
    requireOpen(calls_);
    backend::v1::QueryRequest request;
    google::protobuf::Arena arena(answerArena());
    auto* response = google::protobuf::Arena::CreateMessage<backend::v1::QueryResponse>(&arena);
    std::shared_ptr<RemoteCall> call;
    try {
        checkQuery(query);
        wire::encodeQuery(query, request);
        call = std::make_shared<RemoteCall>();
        call->start = [this, &request, response](RemoteCall& c, Done done) {
            calls_->stub()->RunQuery(&c.context, &request, response, std::move(done));
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, false);
    }
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
    QuerySnapshot result = querySnapshotOf(*response, query.collectionPath());
    co_return result;
}

QCoro::Task<std::vector<ReadOutcome>> RemoteDocumentDatabase::readMany(std::vector<ReadRequest> reads)
{
    requireOpen(calls_);
    backend::v1::ReadManyRequest request;
    google::protobuf::Arena arena(answerArena());
    auto* response = google::protobuf::Arena::CreateMessage<backend::v1::ReadManyResponse>(&arena);
    // Entries refused here fail alone, as the server fails its bad entries.
    std::vector<std::exception_ptr> refused(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        backend::v1::Read* read = request.add_reads();
        try {
            if (reads[i].isDocument()) {
                documents::checkDocumentSegments(reads[i].document().segments());
                wire::encodePath(reads[i].document().segments(), *read->mutable_get()->mutable_document());
            } else {
                checkQuery(reads[i].query());
                wire::encodeQuery(reads[i].query(), *read->mutable_query());
            }
        } catch (const ServiceError&) {
            refused[i] = std::current_exception();
            read->Clear();
        }
    }
    auto call = std::make_shared<RemoteCall>();
    call->start = [this, &request, response](RemoteCall& c, Done done) {
        calls_->stub()->ReadMany(&c.context, &request, response, std::move(done));
    };
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
    if (response->results_size() != int(reads.size()))
        throw ServiceError(QStringLiteral("internal"), QStringLiteral("The server answered another number of reads."));
    std::vector<ReadOutcome> outcomes(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        const backend::v1::ReadResult& result = response->results(int(i));
        try {
            if (refused[i])
                std::rethrow_exception(refused[i]);
            if (result.has_error())
                throw ServiceError(
                    QString::fromStdString(result.error().code()), QString::fromStdString(result.error().message()));
            if (reads[i].isDocument()) {
                outcomes[i].document = snapshotOf(result.document(), reads[i].document().parent().path());
                outcomes[i].document.path = reads[i].document().path();
            } else {
                outcomes[i].documents = querySnapshotOf(result.documents(), reads[i].query().collectionPath());
            }
        } catch (...) {
            outcomes[i].error = std::current_exception();
        }
    }
    co_return outcomes;
}

QCoro::Task<> RemoteDocumentDatabase::commit(std::vector<WriteOperation> writes)
{
    requireOpen(calls_);
    backend::v1::CommitRequest request;
    backend::v1::CommitResponse response;
    std::shared_ptr<RemoteCall> call;
    try {
        if (writes.size() > size_t(WriteBatch::kMaxOperations))
            throw ServiceError(QStringLiteral("invalid-argument"),
                QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(writes.size())
                    .arg(WriteBatch::kMaxOperations));
        for (const WriteOperation& write : writes) {
            documents::checkDocumentSegments(write.document.segments());
            // Keys that are not valid text would reach the server as other text.
            documents::checkWriteData(write.data, write.kind == WriteOperation::Kind::Merge);
            wire::encodeWrite(write, *request.add_writes());
        }
        call = std::make_shared<RemoteCall>();
        call->start = [this, &request, &response](RemoteCall& c, Done done) {
            calls_->stub()->Commit(&c.context, &request, &response, std::move(done));
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, true);
    }
    call->write = true;
    call->saves = true;
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
}

} // namespace velmora
