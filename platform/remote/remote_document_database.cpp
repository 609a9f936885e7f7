/*
 * Serves the document database from a remote backend over gRPC, and exports a C entry point that
 * hands it out with its open function. Each operation checks and encodes its request, wraps it in
 * a RemoteCall and awaits it through CallAwaiter, which submits it to the database's
 * RemoteCallQueue. The queue starts reads together and each write alone, in submission order, and
 * resumes callers in that order; gRPC's completion functions run on gRPC's threads and only post
 * the answer to the event loop. A request that fails its local checks is queued already failed and
 * fails in its turn.
 */
#include "platform/remote/remote_document_database.h"
#include "platform/remote/remote_services_entry.h"

#include "platform/core/service_error.h"
#include "platform/core/work_in_flight.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"

#include <QCoreApplication>
#include <QFile>

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace velmora {

namespace {

using Done = std::function<void(grpc::Status)>;

// One call: started on gRPC's threads, answered on the event loop.
struct RemoteCall {
    // True for commits: a write starts only when nothing else is in flight, and nothing starts
    // while it is.
    bool write = false;
    grpc::ClientContext context;
    grpc::Status status;
    // Starts the call; none for a call refused before it was sent, whose status is
    // set already.
    std::function<void(RemoteCall&, Done)> start;
    // Set on the loop when the answer arrives; the caller still waits until every earlier started
    // call has finished too.
    bool finished = false;
    std::coroutine_handle<> waiter;
};

// Keeps gRPC's message; RESOURCE_EXHAUSTED maps to invalid-argument, CANCELLED to unavailable, and
// unlisted codes to internal.
ServiceError errorFor(const grpc::Status& status)
{
    QString code;
    switch (status.error_code()) {
    case grpc::INVALID_ARGUMENT:
    case grpc::RESOURCE_EXHAUSTED:
        code = QStringLiteral("invalid-argument");
        break;
    case grpc::FAILED_PRECONDITION:
        code = QStringLiteral("failed-precondition");
        break;
    case grpc::ALREADY_EXISTS:
        code = QStringLiteral("already-exists");
        break;
    case grpc::NOT_FOUND:
        code = QStringLiteral("not-found");
        break;
    case grpc::UNAVAILABLE:
    case grpc::CANCELLED:
        code = QStringLiteral("unavailable");
        break;
    case grpc::DEADLINE_EXCEEDED:
        code = QStringLiteral("deadline-exceeded");
        break;
    case grpc::DATA_LOSS:
        code = QStringLiteral("data-loss");
        break;
    case grpc::ABORTED:
        code = QStringLiteral("aborted");
        break;
    case grpc::PERMISSION_DENIED:
        code = QStringLiteral("permission-denied");
        break;
    case grpc::UNAUTHENTICATED:
        code = QStringLiteral("unauthenticated");
        break;
    default:
        code = QStringLiteral("internal");
        break;
    }
    return ServiceError(code, QString::fromStdString(status.error_message()));
}

grpc::Status statusOf(const ServiceError& error)
{
    // Only codes the server could have sent reach here; they map back unchanged.
    const grpc::StatusCode code = error.code() == u"invalid-argument" ? grpc::INVALID_ARGUMENT : grpc::INTERNAL;
    return grpc::Status(code, error.message().toStdString());
}

// The path joins the collection path and the decoded id, e.g. "users" and "ada" give "users/ada";
// data is decoded only for an existing document.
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

// Checked here as the embedded database checks them: a path, key or text that is
// not valid text would reach the server as other, valid, text.
void checkQuery(const Query& query)
{
    documents::checkQuery(documents::QueryParts::of(query));
}

// gRPC shares one completion queue among the channels that make callback calls, and
// shuts it down when the last of them goes; a channel made again right after races
// with that shutdown inside gRPC. So a channel, once made, stays for the life of the
// process, one per server address and certificate authority, shared by the databases
// that reach that server.
std::shared_ptr<grpc::Channel> channelTo(const std::string& address, const std::string& authority)
{
    static std::mutex mutex;
    // Allocated and never freed, so the channels outlive even static destruction at process exit.
    static auto* const channels = new std::map<std::pair<std::string, std::string>, std::shared_ptr<grpc::Channel>>;
    const std::lock_guard lock(mutex);
    // A new address and authority pair inserts an empty pointer, filled below once; later callers
    // get the same channel.
    std::shared_ptr<grpc::Channel>& channel = (*channels)[{ address, authority }];
    if (!channel) {
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = authority;
        grpc::ChannelArguments arguments;
        // -1 removes gRPC's limit on the size of an answer the client accepts.
        arguments.SetMaxReceiveMessageSize(-1);
        channel = grpc::CreateCustomChannel(address, grpc::SslCredentials(tls), arguments);
    }
    return channel;
}

} // namespace

// The calls of one database, on the application's thread: started in order (a
// write alone), answered in order.
class RemoteCallQueue {
public:
    RemoteCallQueue(std::shared_ptr<grpc::Channel> channel, int deadlineMs)
        : stub_(backend::v1::Documents::NewStub(channel))
        , deadlineMs_(deadlineMs)
    {
    }

    // Marks the queue dead so posted answers are dropped, cancels unfinished started calls, blocks
    // until gRPC has released every completion function, then schedules every suspended caller,
    // whose await then fails with "unavailable".
    ~RemoteCallQueue()
    {
        *alive_ = false;
        for (const auto& call : started_)
            if (!call->finished)
                call->context.TryCancel();
        {
            std::unique_lock lock(mutex_);
            // Blocks the application's thread; gRPC's threads wake it as they release completion
            // functions.
            idle_.wait(lock, [this] { return outstanding_ == 0; });
        }
        // Every caller still waiting resumes, and its call fails.
        for (auto* calls : { &started_, &waiting_ })
            for (const auto& call : *calls)
                resumeLater(call->waiter);
    }

    backend::v1::Documents::Stub::async_interface* stub() { return stub_->async(); }
    // Shared with awaiters and posted answers, which read it after the queue may be gone.
    const std::shared_ptr<bool>& alive() const { return alive_; }

    void submit(std::shared_ptr<RemoteCall> call)
    {
        waiting_.push_back(std::move(call));
        pump();
    }

private:
    // Posted to the application object, so callers run from the event loop rather than inside the
    // destructor.
    static void resumeLater(std::coroutine_handle<> waiter)
    {
        if (waiter)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    void pump()
    {
        // Starts calls strictly from the front: for read, write, read the first read starts, the
        // write only after it answers, the last read only after the write.
        while (!waiting_.empty()) {
            const std::shared_ptr<RemoteCall> call = waiting_.front();
            // A write waits for every call in flight; a read waits only for a write in flight.
            if (call->write ? inFlight_ > 0 : writeInFlight_)
                return;
            waiting_.pop_front();
            ++inFlight_;
            writeInFlight_ = writeInFlight_ || call->write;
            started_.push_back(call);
            // gRPC is done with a call only once it lets go of the call's completion
            // function, some time after calling it: the call counts as outstanding
            // until then.
            auto outstanding = std::shared_ptr<void>(nullptr, [this](void*) {
                // Runs when the last copy of outstanding goes, on whichever thread drops it; this
                // counter is the only queue member changed off the loop.
                const std::lock_guard lock(mutex_);
                --outstanding_;
                idle_.notify_all();
            });
            {
                const std::lock_guard lock(mutex_);
                // Counted before start, so the destructor's wait cannot miss a call gRPC already
                // holds.
                ++outstanding_;
            }
            // Runs on a gRPC thread: stores the status and posts finished to the loop, where the
            // alive check drops it if the queue is gone.
            Done done = [this, alive = alive_, call, outstanding](grpc::Status status) {
                call->status = std::move(status);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, alive, call] {
                        if (*alive)
                            finished(call);
                    },
                    Qt::QueuedConnection);
            };
            // A refused call is answered through the same posted path, so it holds its place in
            // order and fails in its turn.
            if (!call->start) {
                done(call->status);
                continue;
            }
            // Counted from the start, so time spent waiting in the queue is not charged to the
            // call.
            call->context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs_));
            call->start(*call, std::move(done));
        }
    }

    // Runs on the loop for each answer: frees the call's slot, resumes callers from the front
    // while their calls are finished, then starts what may start now.
    void finished(const std::shared_ptr<RemoteCall>& call)
    {
        call->finished = true;
        --inFlight_;
        if (call->write)
            writeInFlight_ = false;
        // Copied first: a resumed caller may destroy the queue and with it alive_.
        const std::shared_ptr<bool> alive = alive_;
        // E.g. if the second of two reads answers first, its caller resumes only after the first's
        // answer arrives.
        while (!started_.empty() && started_.front()->finished) {
            const std::shared_ptr<RemoteCall> next = started_.front();
            started_.pop_front();
            if (next->waiter)
                next->waiter.resume();
            // The caller may have let go of the database.
            if (!*alive)
                return;
        }
        pump();
    }

    std::unique_ptr<backend::v1::Documents::Stub> stub_;
    int deadlineMs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::deque<std::shared_ptr<RemoteCall>> waiting_;
    std::deque<std::shared_ptr<RemoteCall>> started_;
    int inFlight_ = 0;
    bool writeInFlight_ = false;
    std::mutex mutex_;
    std::condition_variable idle_;
    // Completion functions gRPC still holds; guarded by mutex_, as gRPC's threads change it.
    int outstanding_ = 0;
};

namespace {

class CallAwaiter {
public:
    CallAwaiter(RemoteCallQueue& queue, std::shared_ptr<RemoteCall> call)
        : queue_(queue)
        , alive_(queue.alive())
        , call_(std::move(call))
    {
    }

    // Never ready: every call, refused ones too, takes its turn in the queue.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        inFlight_ = std::make_shared<WorkInFlight>();
        call_->waiter = caller;
        queue_.submit(call_);
    }
    // Throws the call's failure.
    void await_resume()
    {
        inFlight_.reset();
        // Checked first: a destroyed queue resumes callers whose calls never finished, so their
        // status says nothing.
        if (!*alive_)
            throw ServiceError(
                QStringLiteral("unavailable"), QStringLiteral("The document database closed during the call."));
        if (!call_->status.ok())
            throw errorFor(call_->status);
    }

private:
    // Used only in await_suspend; afterwards only alive_ tells whether the queue still exists.
    RemoteCallQueue& queue_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<RemoteCall> call_;
    // The call counts as work under way until its answer is back on the loop.
    std::shared_ptr<WorkInFlight> inFlight_;
};

// A call refused before it is sent still waits for its turn, and fails then.
std::shared_ptr<RemoteCall> refusedCall(const ServiceError& error, bool write)
{
    auto call = std::make_shared<RemoteCall>();
    call->write = write;
    // errorFor turns this back into invalid-argument or internal when the caller resumes.
    call->status = statusOf(error);
    return call;
}

void requireOpen(const std::unique_ptr<RemoteCallQueue>& calls)
{
    // Thrown before anything is queued, so an unopened database fails at once rather than in turn.
    if (!calls)
        throw ServiceError(QStringLiteral("failed-precondition"),
            QStringLiteral("The document database is not open; the backend is not initialised."));
}

} // namespace

RemoteDocumentDatabase::RemoteDocumentDatabase(BackendServerSettings settings)
    : settings_(std::move(settings))
{
}

RemoteDocumentDatabase::~RemoteDocumentDatabase() = default;

bool RemoteDocumentDatabase::isOpen() const
{
    return calls_ != nullptr;
}

QCoro::Task<> RemoteDocumentDatabase::open()
{
    // Opening again is a no-op; a failed open leaves the database closed, so it can be retried.
    if (calls_)
        co_return;
    QFile authority(settings_.certificateAuthorityFile);
    if (!authority.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The server's certificate authority %1 cannot be read: %2")
                .arg(settings_.certificateAuthorityFile, authority.errorString()));
    // The authority file's text, with the address, picks the shared channel.
    calls_ = std::make_unique<RemoteCallQueue>(
        channelTo(settings_.address.toStdString(), authority.readAll().toStdString()), settings_.callDeadlineMs);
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
        // Captures request and response by reference: they live in this coroutine's frame, which
        // stays suspended until the answer is back on the loop.
        call->start = [this, &request, &response](RemoteCall& c, Done done) {
            calls_->stub()->Get(&c.context, &request, &response, std::move(done));
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, false);
    }
    CallAwaiter answered(*calls_, call);
    co_await answered;
    DocumentSnapshot result = snapshotOf(response.document(), document.parent().path());
    result.path = document.path();
    co_return result;
}

QCoro::Task<QuerySnapshot> RemoteDocumentDatabase::runQuery(Query query)
{
    requireOpen(calls_);
    backend::v1::QueryRequest request;
    backend::v1::QueryResponse response;
    std::shared_ptr<RemoteCall> call;
    try {
        checkQuery(query);
        wire::encodeQuery(query, request);
        call = std::make_shared<RemoteCall>();
        call->start = [this, &request, &response](RemoteCall& c, Done done) {
            calls_->stub()->RunQuery(&c.context, &request, &response, std::move(done));
        };
    } catch (const ServiceError& error) {
        call = refusedCall(error, false);
    }
    CallAwaiter answered(*calls_, call);
    co_await answered;
    QuerySnapshot result = querySnapshotOf(response, query.collectionPath());
    co_return result;
}

QCoro::Task<std::vector<ReadOutcome>> RemoteDocumentDatabase::readMany(std::vector<ReadRequest> reads)
{
    requireOpen(calls_);
    backend::v1::ReadManyRequest request;
    backend::v1::ReadManyResponse response;
    // Entries refused here fail alone, as the server fails its bad entries.
    std::vector<std::exception_ptr> refused(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        // Every read gets an entry, refused or not, so result i of the answer belongs to read i.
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
            // Cleared rather than removed to keep positions aligned; its server result is ignored
            // below.
            read->Clear();
        }
    }
    // Sent even when every entry was refused.
    auto call = std::make_shared<RemoteCall>();
    call->start = [this, &request, &response](RemoteCall& c, Done done) {
        calls_->stub()->ReadMany(&c.context, &request, &response, std::move(done));
    };
    CallAwaiter answered(*calls_, call);
    co_await answered;
    // Without one result per entry, results could not be matched to reads.
    if (response.results_size() != int(reads.size()))
        throw ServiceError(QStringLiteral("internal"), QStringLiteral("The server answered another number of reads."));
    std::vector<ReadOutcome> outcomes(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        const backend::v1::ReadResult& result = response.results(int(i));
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
        // Too many writes refuse the whole commit before any write is checked.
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
    // Set for refused commits too, so every commit waits for calls in flight and holds back later
    // ones even when it only fails.
    call->write = true;
    CallAwaiter answered(*calls_, call);
    co_await answered;
}

} // namespace velmora

// Builds the database from the given settings and hands it, with an open function, to services.
extern "C" Q_DECL_EXPORT void velmoraRemoteServices(
    const velmora::BackendServerSettings* settings, velmora::RemoteServices* services)
{
    auto database = std::make_unique<velmora::RemoteDocumentDatabase>(*settings);
    // The raw pointer is taken before the move and stays valid while services->database owns the
    // object.
    services->open = [db = database.get()] { return db->open(); };
    services->database = std::move(database);
}
