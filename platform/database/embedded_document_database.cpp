#include "platform/database/embedded_document_database.h"

#include "platform/core/clock.h"
#include "platform/core/service_error.h"
#include "platform/core/work_in_flight.h"
#include "platform/database/sqlite_document_store.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora {

// The thread that owns the SQLite connection. Jobs run one at a time in the order
// they were posted, so calls complete in the order they were made. The queue is a
// plain locked list rather than a Qt event loop: a call then costs one wake-up of
// this thread instead of an event-dispatcher round.
class DocumentStoreWorker {
public:
    DocumentStoreWorker()
        : thread_([this] { run(); })
    {
    }

    ~DocumentStoreWorker()
    {
        // Jobs already posted still run before the thread stops; then the connection
        // closes with the store.
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void post(std::function<void(documents::SqliteDocumentStore&)> job)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            queued_.store(true, std::memory_order_release);
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "document-db");
        std::deque<std::function<void(documents::SqliteDocumentStore&)>> batch;
        for (;;) {
            // A caller usually sends its next read as soon as the answer reaches it;
            // waiting for it briefly awake saves a sleep and a wake-up per call.
            if (spin_) {
                const auto until = std::chrono::steady_clock::now() + kSpin;
                while (!queued_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
                    __builtin_ia32_pause();
            }
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                batch.swap(jobs_);
                queued_.store(false, std::memory_order_relaxed);
            }
            for (auto& job : batch)
                job(store_);
            batch.clear();
        }
    }

    documents::SqliteDocumentStore store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(documents::SqliteDocumentStore&)>> jobs_;
    bool stopping_ = false;
    std::atomic<bool> queued_ { false };
    // On a single core, waiting awake would only hold up the caller.
    const bool spin_ = std::thread::hardware_concurrency() > 1;
    static constexpr std::chrono::microseconds kSpin { 50 };
    // Last: the thread starts once everything it uses exists.
    std::thread thread_;
};

namespace {

template <typename T> struct CallState {
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaiting runs the job on the worker thread and resumes the caller from the
// application's event loop; it resumes even when the database was destroyed
// meanwhile, and then fails instead of returning into it.
template <typename T> class WorkerCall {
public:
    WorkerCall(
        DocumentStoreWorker& worker, std::shared_ptr<bool> alive, std::function<T(documents::SqliteDocumentStore&)> job)
        : worker_(worker)
        , alive_(std::move(alive))
        , job_(std::move(job))
        , state_(std::make_shared<CallState<T>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller)
    {
        auto inFlight = std::make_shared<WorkInFlight>();
        worker_.post([state = state_, job = std::move(job_), caller, inFlight](documents::SqliteDocumentStore& store) {
            try {
                state->value.emplace(job(store));
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [caller, inFlight]() mutable {
                    inFlight.reset();
                    caller.resume();
                },
                Qt::QueuedConnection);
        });
    }

    T await_resume()
    {
        if (!*alive_)
            throw ServiceError(
                QStringLiteral("unavailable"), QStringLiteral("The document database closed during the call."));
        if (state_->error)
            std::rethrow_exception(state_->error);
        return std::move(*state_->value);
    }

private:
    DocumentStoreWorker& worker_;
    std::shared_ptr<bool> alive_;
    std::function<T(documents::SqliteDocumentStore&)> job_;
    std::shared_ptr<CallState<T>> state_;
};

void requireOpen(const documents::SqliteDocumentStore& store)
{
    if (!store.isOpen())
        throw ServiceError(QStringLiteral("failed-precondition"),
            QStringLiteral("The document database is not open; the backend is not initialised."));
}

// The refusal of a call by the call check, if any.
std::optional<ServiceError> refusalOf(const std::function<void()>& check)
{
    if (!check)
        return std::nullopt;
    try {
        check();
    } catch (const ServiceError& refused) {
        return refused;
    }
    return std::nullopt;
}

} // namespace

EmbeddedDocumentDatabase::EmbeddedDocumentDatabase(QString dataDir)
    : dataDir_(std::move(dataDir))
    , filePath_(dataDir_ + u'/' + QLatin1String(kFileName))
    , worker_(std::make_unique<DocumentStoreWorker>())
{
}

EmbeddedDocumentDatabase::~EmbeddedDocumentDatabase()
{
    *alive_ = false;
    worker_.reset();
}

// The calls build their WorkerCall as a named local before awaiting it: GCC 12 can
// destroy temporaries of a co_await expression twice.

QCoro::Task<> EmbeddedDocumentDatabase::open()
{
    WorkerCall<bool> call(*worker_, alive_, [path = filePath_](documents::SqliteDocumentStore& store) {
        store.open(path);
        return true;
    });
    co_await call;
    open_ = true;
}

QCoro::Task<std::optional<DatabaseFaults::Taken>> EmbeddedDocumentDatabase::readFaults(QString path)
{
    const QStringList paths { path };
    if (auto hold = faults_.takeHold(DatabaseAccess::Read, paths)) {
        DatabaseHoldAwaiter held { hold };
        co_await held;
    }
    co_return faults_.takeFailure(DatabaseAccess::Read, paths);
}

QCoro::Task<DocumentSnapshot> EmbeddedDocumentDatabase::getDocument(DocumentReference document)
{
    std::optional<DatabaseFaults::Taken> failure;
    if (faults_.armed())
        failure = co_await readFaults(document.path());
    const std::optional<ServiceError> refused = refusalOf(callCheck_);
    WorkerCall<DocumentSnapshot> call(
        *worker_, alive_, [segments = document.segments(), failure, refused](documents::SqliteDocumentStore& store) {
            requireOpen(store);
            if (refused)
                throw *refused;
            if (failure)
                throw failure->error;
            return store.get(segments);
        });
    DocumentSnapshot result = co_await call;
    co_return result;
}

QCoro::Task<QuerySnapshot> EmbeddedDocumentDatabase::runQuery(Query query)
{
    std::optional<DatabaseFaults::Taken> failure;
    if (faults_.armed())
        failure = co_await readFaults(query.collectionPath());
    const std::optional<ServiceError> refused = refusalOf(callCheck_);
    WorkerCall<QuerySnapshot> call(*worker_, alive_, [query, failure, refused](documents::SqliteDocumentStore& store) {
        requireOpen(store);
        if (refused)
            throw *refused;
        if (failure)
            throw failure->error;
        return store.query(query);
    });
    QuerySnapshot result = co_await call;
    co_return result;
}

QCoro::Task<std::vector<ReadOutcome>> EmbeddedDocumentDatabase::readMany(std::vector<ReadRequest> reads)
{
    std::vector<std::optional<ServiceError>> failures(reads.size());
    if (faults_.armed()) {
        std::vector<std::shared_ptr<DatabaseHold>> holds;
        for (const ReadRequest& read : reads) {
            if (auto hold = faults_.takeHold(DatabaseAccess::Read, QStringList { read.path() }))
                holds.push_back(std::move(hold));
        }
        for (const std::shared_ptr<DatabaseHold>& hold : holds) {
            DatabaseHoldAwaiter held { hold };
            co_await held;
        }
        for (size_t i = 0; i < reads.size(); ++i) {
            if (auto failure = faults_.takeFailure(DatabaseAccess::Read, QStringList { reads[i].path() }))
                failures[i] = failure->error;
        }
    }
    const std::optional<ServiceError> refused = refusalOf(callCheck_);
    auto shared = std::make_shared<const std::vector<ReadRequest>>(std::move(reads));
    WorkerCall<std::vector<ReadOutcome>> call(
        *worker_, alive_, [shared, failures = std::move(failures), refused](documents::SqliteDocumentStore& store) {
            requireOpen(store);
            if (refused)
                throw *refused;
            std::vector<const Query*> queries;
            for (size_t i = 0; i < shared->size(); ++i)
                if (!(*shared)[i].isDocument() && !failures[i])
                    queries.push_back(&(*shared)[i].query());
            std::vector<ReadOutcome> outcomes(shared->size());
            store.inReadTransaction(queries, [&] {
                for (size_t i = 0; i < shared->size(); ++i) {
                    const ReadRequest& read = (*shared)[i];
                    try {
                        if (failures[i])
                            throw *failures[i];
                        if (read.isDocument())
                            outcomes[i].document = store.get(read.document().segments());
                        else
                            outcomes[i].documents = store.query(read.query());
                    } catch (...) {
                        outcomes[i].error = std::current_exception();
                    }
                }
            });
            return outcomes;
        });
    std::vector<ReadOutcome> result = co_await call;
    co_return result;
}

QCoro::Task<> EmbeddedDocumentDatabase::returnReleasedMemory()
{
    WorkerCall<bool> call(*worker_, alive_, [](documents::SqliteDocumentStore&) {
#if defined(__GLIBC__)
        // The freed documents lie between records that stay, so the allocator's heaps
        // cannot shrink from their ends; this returns their whole free pages.
        malloc_trim(0);
#endif
        return true;
    });
    try {
        co_await call;
    } catch (const ServiceError&) {
        // Closed meanwhile: the memory went with the database.
    }
}

void EmbeddedDocumentDatabase::releaseHeld(std::shared_ptr<void> answers)
{
    worker_->post([answers = std::move(answers)](documents::SqliteDocumentStore&) mutable { answers.reset(); });
}

QCoro::Task<> EmbeddedDocumentDatabase::commit(std::vector<WriteOperation> writes)
{
    std::optional<DatabaseFaults::Taken> failure;
    // The paths are joined only for armed fault switches: a batch has up to 500.
    if (faults_.armed()) {
        QStringList paths;
        paths.reserve(qsizetype(writes.size()));
        for (const WriteOperation& write : writes)
            paths.append(write.document.path());
        if (auto hold = faults_.takeHold(DatabaseAccess::Write, paths)) {
            DatabaseHoldAwaiter held { hold };
            co_await held;
        }
        failure = faults_.takeFailure(DatabaseAccess::Write, paths);
    }
    // Checked after a held write is let go: the session is confirmed as the write goes in.
    const std::optional<ServiceError> refused = refusalOf(callCheck_);
    const Timestamp commitTime = Timestamp::fromDateTime(Clock::current().now());
    auto shared = std::make_shared<const std::vector<WriteOperation>>(std::move(writes));
    WorkerCall<bool> call(
        *worker_, alive_, [shared, failure, commitTime, refused](documents::SqliteDocumentStore& store) {
            requireOpen(store);
            if (refused)
                throw *refused;
            std::optional<ServiceError> fault;
            if (failure)
                fault = failure->error;
            store.commit(*shared, commitTime, failure ? failure->index : -1, fault);
            return true;
        });
    co_await call;
}

} // namespace velmora
