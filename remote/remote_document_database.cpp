#include "remote/remote_document_database.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "remote/remote_calls.h"

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velmora {

namespace {

// A snapshot of the document answered at `path`, or when none is given, at its id in
// `collectionPath`.
DocumentSnapshot snapshotOf(const backend::v1::Snapshot& in, const QString& collectionPath, QString path = {})
{
    DocumentSnapshot s;
    s.id = wire::decodeText(in.id());
    s.path = path.isNull() ? collectionPath + u'/' + s.id : std::move(path);
    s.exists = in.exists();
    if (s.exists)
        s.data = documents::decodeDocument(in.data().data(), qsizetype(in.data().size()));
    return s;
}

void appendSnapshots(QuerySnapshot& result, const backend::v1::QueryResponse& in, const QString& collectionPath)
{
    if (result.docs.empty())
        result.docs.reserve(size_t(in.documents_size()));
    for (const backend::v1::Snapshot& document : in.documents())
        result.docs.push_back(snapshotOf(document, collectionPath));
}

// The answer to one entry of a many-reads call.
ReadOutcome outcomeOf(const backend::v1::ReadResult& result, const ReadRequest& read, const std::exception_ptr& refused)
{
    ReadOutcome outcome;
    try {
        if (refused)
            std::rethrow_exception(refused);
        if (result.has_error())
            throw ServiceError(
                QString::fromStdString(result.error().code()), QString::fromStdString(result.error().message()));
        if (read.isDocument()) {
            outcome.document = snapshotOf(result.document(), {}, read.document().path());
        } else {
            appendSnapshots(outcome.documents, result.documents(), read.query().collectionPath());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// A result that goes on from the one before it: more documents of the same query, or
// the failure that fails its read after all.
void goOn(ReadOutcome& outcome, const backend::v1::ReadResult& more, const ReadRequest& read)
{
    if (outcome.error)
        return;
    try {
        if (more.has_error())
            throw ServiceError(
                QString::fromStdString(more.error().code()), QString::fromStdString(more.error().message()));
        if (read.isDocument() || !more.has_documents())
            throw ServiceError(QStringLiteral("internal"),
                QStringLiteral("The server answered a read in pieces that do not fit together."));
        appendSnapshots(outcome.documents, more.documents(), read.query().collectionPath());
    } catch (...) {
        outcome.documents = {};
        outcome.error = std::current_exception();
    }
}

// Reads the parts of a streamed answer and hands each to `take`, in order, on a thread
// of its own as it arrives: gRPC's thread goes back to the connection at once, so the
// next parts arrive while one is decoded. At most kPartsAhead parts wait to be taken;
// past that the reading waits too. A part `take` refuses (throws) cancels the call, which
// then fails with that refusal. Deletes itself once the call is over and every part
// that came has been taken.
template <typename Part> class PartsReader final : public grpc::ClientReadReactor<Part> {
public:
    static constexpr size_t kPartsAhead = 2;

    PartsReader(grpc::ClientContext& context, std::function<void(const Part&)> take, RemoteDone done)
        : context_(context)
        , take_(std::move(take))
        , done_(std::move(done))
    {
    }

    void start()
    {
        this->StartRead(&part_);
        this->StartCall();
    }

    void OnReadDone(bool ok) override
    {
        if (!ok)
            return;
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [this] { return waiting_.size() < kPartsAhead; });
            waiting_.push_back(std::move(part_));
        }
        arrived_.notify_one();
        if (!taking_.joinable())
            taking_ = std::thread([this] { takeParts(); });
        part_.Clear();
        this->StartRead(&part_);
    }

    void OnDone(const grpc::Status& status) override
    {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        arrived_.notify_one();
        if (taking_.joinable())
            taking_.join();
        done_(refused_ ? *refused_ : status);
        delete this;
    }

private:
    void takeParts()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            arrived_.wait(lock, [this] { return !waiting_.empty() || over_; });
            if (waiting_.empty())
                return;
            Part next = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            taken_.notify_one();
            // After a refusal the call is cancelled; what still comes is not taken.
            if (!refused_) {
                try {
                    take_(next);
                } catch (const ServiceError& error) {
                    refused_ = statusOfRefusal(error);
                    context_.TryCancel();
                }
            }
            lock.lock();
        }
    }

    grpc::ClientContext& context_;
    std::function<void(const Part&)> take_;
    RemoteDone done_;
    Part part_;
    std::optional<grpc::Status> refused_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable taken_;
    std::deque<Part> waiting_;
    bool over_ = false;
    std::thread taking_;
};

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
    // The server is of an earlier build, which answers reads only whole.
    bool wholeAnswersOnly = false;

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

// Whether the server did not know the call: one of an earlier build, before reads came
// in parts.
bool unknownToTheServer(const RemoteCall& call)
{
    return call.status.error_code() == grpc::UNIMPLEMENTED;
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
    std::shared_ptr<RemoteCall> refusal;
    try {
        checkQuery(query);
        wire::encodeQuery(query, request);
    } catch (const ServiceError& error) {
        refusal = refusedCall(error, false);
    }
    if (refusal) {
        // Fails in its turn, as a call the server refused.
        RemoteCallAwaiter refused = answerOf(*calls_, refusal);
        co_await refused;
    }
    const QString collectionPath = query.collectionPath();
    QuerySnapshot result;
    if (!calls_->wholeAnswersOnly) {
        auto call = std::make_shared<RemoteCall>();
        call->start = [this, &request, &result, collectionPath](RemoteCall& c, Done done) {
            auto* reader = new PartsReader<backend::v1::QueryResponse>(
                c.context,
                [&result, collectionPath](
                    const backend::v1::QueryResponse& part) { appendSnapshots(result, part, collectionPath); },
                std::move(done));
            calls_->stub()->RunQueryInParts(&c.context, &request, reader);
            reader->start();
        };
        RemoteCallAwaiter answered = answerOf(*calls_, call);
        try {
            co_await answered;
            co_return result;
        } catch (const ServiceError&) {
            if (!unknownToTheServer(*call))
                throw;
        }
        calls_->wholeAnswersOnly = true;
    }
    backend::v1::QueryResponse response;
    auto call = std::make_shared<RemoteCall>();
    call->start = [this, &request, &response](RemoteCall& c, Done done) {
        calls_->stub()->RunQuery(&c.context, &request, &response, std::move(done));
    };
    RemoteCallAwaiter answered = answerOf(*calls_, call);
    co_await answered;
    QuerySnapshot whole;
    appendSnapshots(whole, response, collectionPath);
    co_return whole;
}

QCoro::Task<std::vector<ReadOutcome>> RemoteDocumentDatabase::readMany(std::vector<ReadRequest> reads)
{
    requireOpen(calls_);
    backend::v1::ReadManyRequest request;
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
    std::vector<ReadOutcome> outcomes;
    outcomes.reserve(reads.size());
    const auto anotherNumber = [] {
        return ServiceError(QStringLiteral("internal"), QStringLiteral("The server answered another number of reads."));
    };
    // A query's documents may go on over several results, the next part's included:
    // they are joined into the one outcome of its read, which a failure that follows
    // replaces.
    request.set_results_may_go_on(true);
    bool goesOn = false;
    const auto take = [&](const backend::v1::ReadManyResponse& part) {
        for (const backend::v1::ReadResult& result : part.results()) {
            if (std::exchange(goesOn, result.goes_on())) {
                goOn(outcomes.back(), result, reads[outcomes.size() - 1]);
                continue;
            }
            const size_t i = outcomes.size();
            if (i == reads.size())
                throw anotherNumber();
            outcomes.push_back(outcomeOf(result, reads[i], refused[i]));
        }
    };
    bool answered = false;
    if (!calls_->wholeAnswersOnly) {
        auto call = std::make_shared<RemoteCall>();
        call->start = [&](RemoteCall& c, Done done) {
            auto* reader = new PartsReader<backend::v1::ReadManyResponse>(c.context, take, std::move(done));
            calls_->stub()->ReadManyInParts(&c.context, &request, reader);
            reader->start();
        };
        RemoteCallAwaiter inParts = answerOf(*calls_, call);
        try {
            co_await inParts;
            answered = true;
        } catch (const ServiceError&) {
            if (!unknownToTheServer(*call))
                throw;
        }
        if (!answered)
            calls_->wholeAnswersOnly = true;
    }
    if (!answered) {
        backend::v1::ReadManyResponse response;
        auto call = std::make_shared<RemoteCall>();
        call->start = [this, &request, &response](RemoteCall& c, Done done) {
            calls_->stub()->ReadMany(&c.context, &request, &response, std::move(done));
        };
        RemoteCallAwaiter whole = answerOf(*calls_, call);
        co_await whole;
        take(response);
    }
    // An answer may not end in the middle of a query's documents.
    if (goesOn)
        throw ServiceError(QStringLiteral("internal"),
            QStringLiteral("The server answered a read in pieces that do not fit together."));
    if (outcomes.size() != reads.size())
        throw anotherNumber();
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
