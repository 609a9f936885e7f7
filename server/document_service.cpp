#include "server/document_service.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "server/field_rules.h"
#include "server/field_types.h"
#include "server/call_in_progress.h"
#include "server/event_places.h"
#include "server/request_decoding.h"
#include "server/session_store.h"

#include "platform/database/value_encoding.h"

#include <QDateTime>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora::server {

namespace v1 = backend::v1;

namespace {

ServiceError refused()
{
    return ServiceError(QStringLiteral("permission-denied"), QStringLiteral("The caller may not do this."));
}

// A caller who has gone gets nothing more done for it.
void stopIfCancelled(grpc::ServerContext* context)
{
    if (context && context->IsCancelled())
        throw ServiceError(QStringLiteral("cancelled"), QStringLiteral("The call was cancelled."));
}

void checkValueNodes(qint64 nodes, const ServerSettings& settings)
{
    if (nodes > settings.maxRequestValues)
        throw ServiceError(QStringLiteral("invalid-argument"),
            QStringLiteral("The request holds more than %1 values.").arg(settings.maxRequestValues));
}

wire::DecodeLimits decodeLimits(const ServerSettings& settings, grpc::ServerContext* context)
{
    return { settings.maxMapKeys, [context] { return context && context->IsCancelled(); } };
}

bool secondFactorGate(const Caller& caller)
{
    return dependsOnSecondFactor(caller) && caller.secondFactorRequired;
}

// What a write does to the document it is judged against (`stored`, null when absent):
// a set over a stored document replaces it, and is an update of it; a create, and a
// set that needs nothing stored, make a document where there is none.
Operation operationOf(const WriteOperation& write, const ValueMap* stored)
{
    switch (write.kind) {
    case WriteOperation::Kind::Create:
        return Operation::Create;
    case WriteOperation::Kind::Set:
        if (write.precondition.kind == Precondition::Kind::Absent)
            return Operation::Create;
        return stored || write.precondition.kind == Precondition::Kind::Unchanged ? Operation::Update
                                                                                  : Operation::Create;
    case WriteOperation::Kind::Merge:
        return Operation::Update;
    case WriteOperation::Kind::Delete:
        return Operation::Delete;
    }
    return Operation::Update;
}

// Whether the rules can allow a write of this kind at the path for some stored
// document: a set is a create or an update, as what is stored decides.
bool writeMayBeAllowed(const Caller& caller, WriteOperation::Kind kind, const QStringList& path, bool gate)
{
    switch (kind) {
    case WriteOperation::Kind::Set:
        return pathMayBeAllowed(caller, Operation::Create, path, gate)
            || pathMayBeAllowed(caller, Operation::Update, path, gate);
    case WriteOperation::Kind::Create:
        return pathMayBeAllowed(caller, Operation::Create, path, gate);
    case WriteOperation::Kind::Merge:
        return pathMayBeAllowed(caller, Operation::Update, path, gate);
    case WriteOperation::Kind::Delete:
        return pathMayBeAllowed(caller, Operation::Delete, path, gate);
    }
    return false;
}

// The document stored at a path inside the writing transaction; none when it is
// absent or does not read.
std::optional<ValueMap> storedDocument(PostgresDocumentStore& store, SqlConnection& sql, const QStringList& path)
{
    const std::optional<QByteArray> data = store.get(sql, path);
    if (!data)
        return std::nullopt;
    try {
        return documents::decodeDocument(data->constData(), data->size());
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

// The document a set or a merge leaves, which the field rules judge.
ValueMap leftBy(const WriteOperation& write, const ValueMap* stored, Timestamp commitTime)
{
    if (write.kind == WriteOperation::Kind::Merge)
        return documents::merged(stored ? std::optional<ValueMap>(*stored) : std::nullopt, write.data, commitTime);
    return documents::resolvedForSet(write.data, commitTime);
}

void fillSnapshot(backend::v1::Snapshot& out, const QByteArray& id, const std::optional<QByteArray>& data)
{
    out.set_id(id.constData(), size_t(id.size()));
    out.set_exists(data.has_value());
    if (data)
        out.set_data(data->constData(), size_t(data->size()));
}

// A stored document as this caller reads it at the path.
QByteArray readBy(const Caller& caller, const QStringList& path, const QByteArray& data)
{
    if (!holdsAuthorOnlyField(path))
        return data;
    ValueMap document;
    try {
        document = documents::decodeDocument(data.constData(), data.size());
    } catch (const ServiceError&) {
        // Damaged bytes read as data-loss on the desktop; none of them is sent.
        return QByteArray();
    }
    withholdAuthorOnlyField(caller, document, secondFactorGate(caller));
    return documents::encodeDocument(document);
}

// A query's documents as the caller reads them, each handed to `take` with its id.
template <typename Take> auto documentsReadBy(const Caller& caller, const QStringList& collection, Take take)
{
    return [&caller, path = collection + QStringList { QString() }, take](StoredDocument&& document) mutable {
        path.last() = QString::fromUtf8(document.id);
        const QByteArray data = readBy(caller, path, document.data);
        take(document.id, data);
    };
}

void fillDocuments(backend::v1::QueryResponse& out, const Caller& caller, const QStringList& collection,
    const std::vector<StoredDocument>& documents)
{
    out.mutable_documents()->Reserve(int(documents.size()));
    auto fill = documentsReadBy(caller, collection,
        [&out](const QByteArray& id, const QByteArray& data) { fillSnapshot(*out.add_documents(), id, data); });
    for (const StoredDocument& document : documents)
        fill(StoredDocument(document));
}

// A streamed answer's parts hold about this many bytes each: the desktop decodes one
// while the next are read and sent, and each costs little beside its documents.
constexpr size_t kPartBytes = 256 * 1024;

// The parts of one streamed answer, sent as they fill from a thread of their own: the
// database is read at its own pace whatever the caller's line, so no statement or
// transaction stays open while a slow caller takes its parts. Parts not yet taken wait
// here, never more than the whole answer, which a unary call holds too. A caller who
// has gone stops the work.
template <typename Part> class Parts {
public:
    explicit Parts(grpc::ServerWriter<Part>* writer)
        : writer_(writer)
    {
    }
    // Work that failed sends nothing more.
    ~Parts()
    {
        {
            const std::lock_guard lock(mutex_);
            waiting_.clear();
        }
        stop();
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    // The work starts again on a fresh connection: what the unfilled part holds goes,
    // and an answer of which parts have gone cannot be started again.
    void restart()
    {
        if (sending_.joinable())
            throw ServiceError(QStringLiteral("unavailable"),
                QStringLiteral("The database cannot be reached right now. Try again in a moment."));
        part_.Clear();
        bytes_ = 0;
    }
    Part& part() { return part_; }
    // The part gained about `bytes`.
    void added(size_t bytes)
    {
        bytes_ += std::max<size_t>(bytes, 1);
        if (bytes_ >= kPartBytes)
            send();
    }
    // Sends what is left and waits until every part has gone.
    void finish()
    {
        if (bytes_ > 0)
            send();
        stop();
        if (gone_)
            throw cancelled();
    }

private:
    static ServiceError cancelled()
    {
        return ServiceError(QStringLiteral("cancelled"), QStringLiteral("The call was cancelled."));
    }

    void send()
    {
        {
            const std::lock_guard lock(mutex_);
            if (gone_)
                throw cancelled();
            waiting_.push_back(std::move(part_));
        }
        ready_.notify_one();
        part_ = Part();
        bytes_ = 0;
        if (!sending_.joinable())
            sending_ = std::thread([this] { sendWaiting(); });
    }

    void sendWaiting()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !waiting_.empty() || finished_; });
            if (waiting_.empty())
                return;
            const Part next = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            const bool sent = writer_->Write(next);
            lock.lock();
            if (!sent) {
                gone_ = true;
                waiting_.clear();
                return;
            }
        }
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_one();
        if (sending_.joinable())
            sending_.join();
    }

    grpc::ServerWriter<Part>* writer_;
    Part part_;
    size_t bytes_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Part> waiting_;
    bool finished_ = false;
    bool gone_ = false;
    std::thread sending_;
};

// One entry of a many-reads call: a document's path or a query, or what is wrong with
// it, and once read, what it found.
struct ReadEntry {
    std::optional<QStringList> path;
    std::optional<QueryParts> query;
    std::optional<ServiceError> error;
    std::optional<QByteArray> document;
    std::vector<StoredDocument> documents;
};

// The answer to one entry; returns about how many bytes it holds.
size_t fillResult(backend::v1::ReadResult& result, const Caller& caller, const ReadEntry& entry)
{
    if (entry.error) {
        result.mutable_error()->set_code(entry.error->code().toStdString());
        result.mutable_error()->set_message(entry.error->message().toStdString());
        return size_t(entry.error->message().size());
    }
    if (entry.path) {
        fillSnapshot(*result.mutable_document(), entry.path->last().toUtf8(),
            entry.document ? std::optional(readBy(caller, *entry.path, *entry.document)) : std::nullopt);
        return size_t(result.document().data().size() + result.document().id().size());
    }
    fillDocuments(*result.mutable_documents(), caller, entry.query->collection, entry.documents);
    size_t bytes = 0;
    for (const StoredDocument& document : entry.documents)
        bytes += size_t(document.id.size() + document.data.size());
    return bytes;
}

// The checks of a many-reads call made before the database is reached; a refused
// path refuses the whole call.
std::vector<ReadEntry> plannedReads(const ServerSettings& settings, grpc::ServerContext* context, const Caller& caller,
    const backend::v1::ReadManyRequest& request)
{
    if (request.reads_size() > settings.maxReads)
        throw ServiceError(QStringLiteral("invalid-argument"),
            QStringLiteral("A many-reads call holds more than %1 reads.").arg(settings.maxReads));
    // Each entry is decoded and checked on its own: a bad one fails alone.
    const bool gate = secondFactorGate(caller);
    qint64 nodes = 0;
    for (const backend::v1::Read& read : request.reads())
        nodes += valueNodes(read.query());
    checkValueNodes(nodes, settings);
    std::vector<ReadEntry> entries(size_t(request.reads_size()));
    // Every path is read and judged before any query's values are decoded.
    for (int i = 0; i < request.reads_size(); ++i) {
        const backend::v1::Read& read = request.reads(i);
        ReadEntry& entry = entries[size_t(i)];
        QStringList collection;
        try {
            if (read.has_get())
                entry.path = decodeDocumentPath(read.get().document());
            else if (read.has_query())
                collection = decodeCollectionPath(read.query().collection());
            else
                throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A read names nothing."));
        } catch (const ServiceError& error) {
            entry.error = error;
            continue;
        }
        if (read.has_query() && !pathMayBeAllowed(caller, Operation::Query, collection, gate))
            throw refused();
    }
    const wire::DecodeLimits limits = decodeLimits(settings, context);
    for (int i = 0; i < request.reads_size(); ++i) {
        ReadEntry& entry = entries[size_t(i)];
        if (entry.error || !request.reads(i).has_query())
            continue;
        try {
            entry.query = decodeQuery(request.reads(i).query(), limits);
            PostgresDocumentStore::checkQuery(*entry.query, settings.maxQueryClauses);
        } catch (const ServiceError& error) {
            if (error.code() == u"cancelled")
                throw;
            entry.query.reset();
            entry.error = error;
        }
    }
    stopIfCancelled(context);
    return entries;
}

// One refused read refuses the call: nothing is read for a caller who asks for what is
// not theirs.
void checkReadsAllowed(const Caller& caller, const std::vector<ReadEntry>& entries)
{
    const bool gate = secondFactorGate(caller);
    for (const ReadEntry& entry : entries) {
        const bool permitted = entry.error
            || (entry.path ? accessAllowed(caller, AccessRequest { Operation::Read, *entry.path }, gate)
                           : accessAllowed(caller,
                               AccessRequest {
                                   Operation::Query, entry.query->collection, nullptr, nullptr, &entry.query->filters },
                               gate));
        if (!permitted)
            throw refused();
    }
}

std::vector<const QueryParts*> queriesOf(const std::vector<ReadEntry>& entries)
{
    std::vector<const QueryParts*> queries;
    for (const ReadEntry& entry : entries)
        if (entry.query && !entry.error)
            queries.push_back(&*entry.query);
    return queries;
}

// Gets of a streamed many-reads call read together, in one statement.
constexpr size_t kGetsPerStatement = 500;

} // namespace

grpc::Status statusFor(const QString& code, const QString& message)
{
    static const QHash<QString, grpc::StatusCode> codes {
        { QStringLiteral("invalid-argument"), grpc::INVALID_ARGUMENT },
        { QStringLiteral("failed-precondition"), grpc::FAILED_PRECONDITION },
        { QStringLiteral("already-exists"), grpc::ALREADY_EXISTS },
        { QStringLiteral("not-found"), grpc::NOT_FOUND },
        { QStringLiteral("unavailable"), grpc::UNAVAILABLE },
        { QStringLiteral("data-loss"), grpc::DATA_LOSS },
        { QStringLiteral("deadline-exceeded"), grpc::DEADLINE_EXCEEDED },
        { QStringLiteral("aborted"), grpc::ABORTED },
        { QStringLiteral("permission-denied"), grpc::PERMISSION_DENIED },
        { QStringLiteral("unauthenticated"), grpc::UNAUTHENTICATED },
        { QStringLiteral("cancelled"), grpc::CANCELLED },
        { QStringLiteral("resource-exhausted"), grpc::RESOURCE_EXHAUSTED },
    };
    const grpc::StatusCode status = codes.value(code, grpc::INTERNAL);
    // Without its stable code the desktop reads RESOURCE_EXHAUSTED as gRPC's own refusal
    // of a message too large.
    if (status == grpc::RESOURCE_EXHAUSTED)
        return grpc::Status(status, message.toStdString(), code.toStdString());
    return grpc::Status(status, message.toStdString());
}

DocumentService::DocumentService(
    const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers, ServerStreams& streams)
    : settings_(settings)
    , pool_(pool)
    , callers_(callers)
    , readsInParts_(streams, settings.readsInPartsPerClient,
          QStringLiteral("Too many large reads are open at once. Try again when one has finished."))
{
    answerUnparsed("Get", &DocumentService::get);
    answerUnparsed("RunQuery", &DocumentService::runQuery);
    answerUnparsed("ReadMany", &DocumentService::readMany);
    answerUnparsed("Commit", &DocumentService::commit);
    answerUnparsedInParts("RunQueryInParts", &DocumentService::runQueryInParts);
    answerUnparsedInParts("ReadManyInParts", &DocumentService::readManyInParts);
}

// Runs one call from its request as received: a request over the size limit, one too
// large for its caller, a malformed one, a refused one and a failure of the database
// each end as the status the desktop maps back to its stable code. The caller is
// known before the request is parsed: without a session it reads the catalogue and
// public posts in small requests, and anything larger it sends is refused unparsed.
// Every request's fields are counted on its bytes before it is parsed, so one of
// millions of empty values, or padded with fields the .proto does not know, is refused
// before the server holds an object for each.
template <typename Request, typename Work>
grpc::Status DocumentService::answer(grpc::ServerContext* context, const grpc::ByteBuffer& received, Work work) const
{
    try {
        const qint64 size = qint64(received.Length());
        if (size > settings_.maxMessageBytes)
            return statusFor(QStringLiteral("invalid-argument"),
                QStringLiteral("The request is larger than %1 bytes.").arg(settings_.maxMessageBytes));
        std::optional<CallInProgress> call;
        if (context)
            call.emplace(*context);
        const Caller caller = context ? callerOfCall(*context, callers_) : Caller {};
        const bool signedOut = caller.kind == Caller::Kind::SignedOut;
        if (signedOut && size > settings_.maxSignedOutMessageBytes)
            return statusFor(QStringLiteral("invalid-argument"),
                QStringLiteral("A request without a session is larger than %1 bytes.")
                    .arg(settings_.maxSignedOutMessageBytes));
        Request request;
        parseWithin(received,
            { settings_.maxMessageBytes, signedOut ? settings_.maxSignedOutRequestFields : settings_.maxRequestFields },
            request);
        work(caller, request);
        return grpc::Status::OK;
    } catch (const ServiceError& error) {
        return statusFor(error.code(), error.message());
    } catch (const std::exception& error) {
        // What failed inside is for the operator's log, not for the caller.
        std::fprintf(stderr, "velmora-server: documents: %s\n", error.what());
        return statusFor(QStringLiteral("internal"), QStringLiteral("The call failed."));
    } catch (...) {
        return statusFor(QStringLiteral("internal"), QStringLiteral("The call failed."));
    }
}

grpc::Status DocumentService::get(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::GetResponse* response)
{
    return answer<v1::GetRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QStringList path = decodeDocumentPath(request.document());
        std::optional<QByteArray> data;
        pool_.withConnection([&](SqlConnection& sql) {
            if (!accessAllowed(caller, AccessRequest { Operation::Read, path }, secondFactorGate(caller)))
                throw refused();
            data = store_.get(sql, path);
        });
        if (data)
            data = readBy(caller, path, *data);
        fillSnapshot(*response->mutable_document(), path.last().toUtf8(), data);
    });
}

QueryParts DocumentService::checkedQuery(
    grpc::ServerContext* context, const Caller& caller, const backend::v1::QueryRequest& request) const
{
    checkValueNodes(valueNodes(request), settings_);
    const QueryParts query = decodeQuery(request, decodeLimits(settings_, context), [&](const QStringList& collection) {
        if (!pathMayBeAllowed(caller, Operation::Query, collection, secondFactorGate(caller)))
            throw refused();
    });
    PostgresDocumentStore::checkQuery(query, settings_.maxQueryClauses);
    stopIfCancelled(context);
    return query;
}

void DocumentService::checkQueryAllowed(const Caller& caller, const QueryParts& query)
{
    if (!accessAllowed(caller, AccessRequest { Operation::Query, query.collection, nullptr, nullptr, &query.filters },
            secondFactorGate(caller)))
        throw refused();
}

grpc::Status DocumentService::runQuery(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::QueryResponse* response)
{
    return answer<v1::QueryRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QueryParts query = checkedQuery(context, caller, request);
        std::vector<StoredDocument> documents;
        pool_.withConnection([&](SqlConnection& sql) {
            checkQueryAllowed(caller, query);
            documents = store_.query(sql, query);
        });
        fillDocuments(*response, caller, query.collection, documents);
    });
}

OpenStreams::Slot DocumentService::readInPartsSlot(grpc::ServerContext& context, const Caller& caller)
{
    const CallInProgress* call = CallInProgress::current();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.readInPartsTimeoutMs);
    return OpenStreams::Slot(readsInParts_, OpenStreams::clientOf(caller, context), context,
        call ? std::min(call->deadline(), limit) : limit);
}

grpc::Status DocumentService::runQueryInParts(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ServerWriter<v1::QueryResponse>* writer)
{
    return answer<v1::QueryRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QueryParts query = checkedQuery(context, caller, request);
        const OpenStreams::Slot slot = readInPartsSlot(*context, caller);
        Parts<v1::QueryResponse> parts(writer);
        pool_.withConnection([&](SqlConnection& sql) {
            parts.restart();
            checkQueryAllowed(caller, query);
            store_.prepareQuery(sql, query);
            store_.runQuery(sql, query,
                documentsReadBy(caller, query.collection, [&](const QByteArray& id, const QByteArray& data) {
                    fillSnapshot(*parts.part().add_documents(), id, data);
                    parts.added(size_t(id.size() + data.size()));
                }));
        });
        parts.finish();
    });
}

grpc::Status DocumentService::readMany(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::ReadManyResponse* response)
{
    return answer<v1::ReadManyRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        std::vector<ReadEntry> entries = plannedReads(settings_, context, caller, request);
        std::vector<QStringList> paths;
        std::vector<ReadEntry*> gets;
        for (ReadEntry& entry : entries) {
            if (entry.path) {
                paths.push_back(*entry.path);
                gets.push_back(&entry);
            }
        }
        pool_.withConnection([&](SqlConnection& sql) {
            checkReadsAllowed(caller, entries);
            store_.inReadSnapshot(sql, queriesOf(entries), [&] {
                // The gets go together, in a statement per few hundred documents.
                const std::vector<std::optional<QByteArray>> found = store_.getMany(sql, paths);
                for (size_t i = 0; i < gets.size(); ++i)
                    gets[i]->document = found[i];
                for (ReadEntry& entry : entries) {
                    if (!entry.query || entry.error)
                        continue;
                    try {
                        entry.documents = store_.runQuery(sql, *entry.query);
                    } catch (const ServiceError& error) {
                        entry.error = error;
                    }
                }
            });
        });
        response->mutable_results()->Reserve(int(entries.size()));
        for (const ReadEntry& entry : entries)
            fillResult(*response->add_results(), caller, entry);
    });
}

grpc::Status DocumentService::readManyInParts(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ServerWriter<v1::ReadManyResponse>* writer)
{
    return answer<v1::ReadManyRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        std::vector<ReadEntry> entries = plannedReads(settings_, context, caller, request);
        const OpenStreams::Slot slot = readInPartsSlot(*context, caller);
        Parts<v1::ReadManyResponse> parts(writer);
        pool_.withConnection([&](SqlConnection& sql) {
            parts.restart();
            checkReadsAllowed(caller, entries);
            store_.inReadSnapshot(sql, queriesOf(entries), [&] {
                // The entries are read in their order, the gets between two queries
                // together, and each is sent once read.
                for (size_t first = 0; first < entries.size();) {
                    size_t end = first;
                    std::vector<QStringList> paths;
                    while (end < entries.size() && !(entries[end].query && !entries[end].error)
                        && paths.size() < kGetsPerStatement) {
                        if (entries[end].path)
                            paths.push_back(*entries[end].path);
                        ++end;
                    }
                    if (end == first) {
                        ReadEntry& entry = entries[first];
                        try {
                            entry.documents = store_.runQuery(sql, *entry.query);
                        } catch (const ServiceError& error) {
                            entry.error = error;
                        }
                        ++end;
                    } else {
                        const std::vector<std::optional<QByteArray>> found = store_.getMany(sql, paths);
                        size_t next = 0;
                        for (size_t i = first; i < end; ++i)
                            if (entries[i].path)
                                entries[i].document = found[next++];
                    }
                    for (; first < end; ++first) {
                        ReadEntry& entry = entries[first];
                        parts.added(fillResult(*parts.part().add_results(), caller, entry));
                        entry.document.reset();
                        entry.documents = {};
                    }
                }
            });
        });
        parts.finish();
    });
}

grpc::Status DocumentService::commit(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::CommitResponse*)
{
    return answer<v1::CommitRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const bool gate = secondFactorGate(caller);
        checkValueNodes(valueNodes(request), settings_);
        const std::vector<WriteOperation> writes = decodeWrites(
            request, decodeLimits(settings_, context), [&](WriteOperation::Kind kind, const QStringList& path) {
                if (!writeMayBeAllowed(caller, kind, path, gate))
                    throw refused();
            });
        stopIfCancelled(context);
        pool_.withConnection([&](SqlConnection& sql) {
            // Each write is judged inside the transaction, from the document as stored
            // there: one refused write refuses the batch, and nothing of it is written.
            if (!batchAllowed(caller, writes))
                throw refused();
            // Resolved anew on a retry: the commit time is when the transaction that
            // commits ran.
            const Timestamp commitTime = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
            const PostgresDocumentStore::WriteJudge judge {
                [&](const WriteOperation& write) {
                    // Whether a set creates or updates is what is stored.
                    const QStringList& path = write.document.segments();
                    return write.kind == WriteOperation::Kind::Set
                        || needsStoredDocument(caller, operationOf(write, nullptr), path)
                        || (write.kind != WriteOperation::Kind::Delete && fieldRulesBind(caller, path, gate))
                        || judgedByStoredPlaces(caller, path);
                },
                [&](const WriteOperation& write, const ValueMap* storedNow) {
                    // A create never touches what is stored: it is judged as made over
                    // nothing, and an id already taken answers already-exists, which a
                    // desktop making ids from its clock needs to choose another.
                    const ValueMap* stored = write.kind == WriteOperation::Kind::Create ? nullptr : storedNow;
                    const Operation operation = operationOf(write, stored);
                    const AccessRequest access { operation, write.document.segments(),
                        operation == Operation::Delete ? nullptr : &write.data, stored };
                    if (!accessAllowed(caller, access, gate))
                        throw refused();
                    // Whoever writes, a value the desktop's reader would refuse is never
                    // stored: one such document leaves its whole list unread.
                    checkFieldTypes(access.path, write);
                    // A write made against an earlier read (of the document, or of its
                    // absence) is judged by what it changes in that read: when another
                    // desktop wrote meanwhile, the caller, who may write here, hears
                    // failed-precondition and tries again, rather than a refusal for what
                    // the other desktop changed.
                    const Precondition::Kind against = write.precondition.kind;
                    const ValueMap* base = against == Precondition::Kind::Unchanged ? &write.precondition.read
                        : against == Precondition::Kind::Absent                    ? nullptr
                                                                                   : stored;
                    if (operation != Operation::Delete && fieldRulesBind(caller, access.path, gate)
                        && !fieldChangesAllowed(caller, access.path, base, leftBy(write, base, commitTime), gate))
                        throw refused();
                    const auto storedAt = [&](const QStringList& path) { return storedDocument(store_, sql, path); };
                    if (!placeWriteAllowed(caller, write, storedNow, storedAt))
                        throw refused();
                },
            };
            store_.commit(sql, writes, commitTime, judge);
        });
    });
}

} // namespace velmora::server
