#include "server/document_service.h"
#include "server/stored_writes.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "server/answer_budget.h"
#include "server/answer_bytes.h"
#include "server/answer_parts.h"
#include "server/call_in_progress.h"
#include "server/event_places.h"
#include "server/field_rules.h"
#include "server/field_types.h"
#include "server/post_allowance.h"
#include "server/query_going_on.h"
#include "server/request_decoding.h"
#include "server/session_store.h"
#include "server/signed_out_reads.h"

#include "platform/database/value_encoding.h"

#include <QDateTime>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <unordered_map>
#include <utility>

namespace velmora::server {

namespace v1 = backend::v1;

namespace {

// A write's id as the desktop gave it: letters, digits and dashes, as many as an id
// needs.
QByteArray checkedWriteId(const std::string& id)
{
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (id.size() > size_t(stored_writes::kMaxIdBytes) || !plain)
        throw ServiceError(QStringLiteral("invalid-argument"),
            QStringLiteral("A write's id holds at most %1 letters, digits and dashes.").arg(stored_writes::kMaxIdBytes));
    return QByteArray::fromStdString(id);
}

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

// A student's write that may make a new community post, which the daily cap counts.
bool mayMakeAPost(const Caller& caller, const WriteOperation& write)
{
    const QStringList& path = write.document.segments();
    return caller.kind == Caller::Kind::Student && write.kind != WriteOperation::Kind::Delete && path.size() == 2
        && path.front() == u"communityPosts";
}

// What a write does to the document it is judged against (`stored`, null when absent):
// a set or a merge over a stored document changes it, and is an update of it; a
// create, and a set or a merge where nothing is stored, make a document, and are
// judged as creates with every field the rule binds. A write that needs a stored
// document (made against a read that found one, or asking that one exists) stores
// nothing where there is none, and is judged as the update it asks to be.
Operation operationOf(const WriteOperation& write, const ValueMap* stored)
{
    switch (write.kind) {
    case WriteOperation::Kind::Create:
        return Operation::Create;
    case WriteOperation::Kind::Set:
    case WriteOperation::Kind::Merge:
        switch (write.precondition.kind) {
        case Precondition::Kind::Absent:
            return Operation::Create;
        case Precondition::Kind::Exists:
        case Precondition::Kind::Unchanged:
            return Operation::Update;
        case Precondition::Kind::None:
            break;
        }
        return stored ? Operation::Update : Operation::Create;
    case WriteOperation::Kind::Delete:
        return Operation::Delete;
    }
    return Operation::Update;
}

// Whether the rules can allow a write of this kind at the path for some stored
// document: a set or a merge is a create or an update, as what is stored decides.
bool writeMayBeAllowed(const Caller& caller, WriteOperation::Kind kind, const QStringList& path, bool gate)
{
    switch (kind) {
    case WriteOperation::Kind::Set:
    case WriteOperation::Kind::Merge:
        return pathMayBeAllowed(caller, Operation::Create, path, gate)
            || pathMayBeAllowed(caller, Operation::Update, path, gate);
    case WriteOperation::Kind::Create:
        return pathMayBeAllowed(caller, Operation::Create, path, gate);
    case WriteOperation::Kind::Delete:
        return pathMayBeAllowed(caller, Operation::Delete, path, gate);
    }
    return false;
}

// The document a set or a merge leaves, which the field rules judge.
ValueMap leftBy(const WriteOperation& write, const ValueMap* stored, Timestamp commitTime)
{
    if (write.kind == WriteOperation::Kind::Merge)
        return documents::merged(stored ? std::optional<ValueMap>(*stored) : std::nullopt, write.data, commitTime);
    return documents::resolvedForSet(write.data, commitTime);
}

// A stored document as this caller reads it at the path. Only the withheld field is
// decoded, and the rest of the document goes as stored: withholding it from a large
// post costs a copy of its bytes, not a decode and an encode of all of them.
QByteArray readBy(const Caller& caller, const QStringList& path, const QByteArray& data)
{
    if (!holdsAuthorOnlyField(path))
        return data;
    const QString field = authorOnlyField();
    try {
        ValueMap held = documents::decodeFields(data.constData(), data.size(), { field });
        if (held.isEmpty())
            return data;
        withholdAuthorOnlyField(caller, held, secondFactorGate(caller));
        return held.isEmpty() ? documents::withoutField(data, field) : data;
    } catch (const ServiceError&) {
        // Damaged bytes read as data-loss on the desktop; none of them is sent.
        return QByteArray();
    }
}

// The same for a document as read: one the caller reads as stored keeps its bytes where
// they were read.
void keepAsReadBy(const Caller& caller, const QStringList& path, StoredDocument& document)
{
    QByteArray read = readBy(caller, path, document.data);
    if (read.constData() == document.data.constData())
        return;
    document.data = std::move(read);
    document.result.reset();
}

// A query's documents as the caller reads them, each handed to `take`.
template <typename Take> auto documentsReadBy(const Caller& caller, const QStringList& collection, Take take)
{
    return [&caller, path = collection + QStringList { QString() }, take](StoredDocument&& document) mutable {
        path.last() = QString::fromUtf8(document.id);
        keepAsReadBy(caller, path, document);
        take(std::as_const(document));
    };
}

// One entry of a many-reads call: a document's path or a query, or what is wrong with
// it, and once read, what it found.
struct ReadEntry {
    std::optional<QStringList> path;
    std::optional<QueryParts> query;
    std::optional<ServiceError> error;
    std::optional<QByteArray> document;
    // A get's document as read for a whole answer, which may keep the result it lies in.
    std::optional<StoredDocument> stored;
    // The read of the request it stands for, first and last: identical reads of one call
    // are one entry, read once and answered at each place the caller asked.
    int first = 0;
    size_t lastAsked = 0;
    // Once read, while a later place still repeats it: its answer, and about how many
    // bytes that holds.
    bool read = false;
    std::optional<backend::v1::ReadResult> kept;
    size_t keptBytes = 0;
};

// The distinct reads of a many-reads call, and for each read asked, in the caller's
// order, the entry that answers it.
struct PlannedReads {
    std::vector<ReadEntry> entries;
    std::vector<size_t> asked;
};

// The answer to a get or a refused entry (a query's documents go to the parts as they
// are read); returns about how many bytes it holds.
// Gives each query of a many-reads call that `check` refuses its refusal, which fails
// only its own read.
template <typename Check>
void refuseQueries(std::vector<ReadEntry>& entries, const Check& check)
{
    for (ReadEntry& entry : entries)
        if (entry.query && !entry.error) {
            try {
                check(*entry.query);
            } catch (const ServiceError& error) {
                entry.error = error;
            }
        }
}

size_t fillResult(backend::v1::ReadResult& result, const Caller& caller, const ReadEntry& entry)
{
    if (entry.error) {
        result.mutable_error()->set_code(entry.error->code().toStdString());
        result.mutable_error()->set_message(entry.error->message().toStdString());
        return size_t(entry.error->message().size());
    }
    fillSnapshot(*result.mutable_document(), entry.path->last().toUtf8(),
        entry.document ? std::optional(readBy(caller, *entry.path, *entry.document)) : std::nullopt);
    return size_t(result.document().data().size() + result.document().id().size());
}

// About how many bytes a get holds as read, before its answer is made.
size_t entryBytes(const ReadEntry& entry)
{
    return entry.document ? size_t(entry.document->size()) : 0;
}

// What tells a read of a many-reads call from the others: its fields that the .proto
// knows. A get is told by its path's segments, each with its length, so the thousands
// of gets of one call are told apart without copying them.
std::string readKey(const backend::v1::Read& read)
{
    const auto hasUnknownFields
        = [](const google::protobuf::Message& m) { return !m.GetReflection()->GetUnknownFields(m).empty(); };
    if (!read.has_get() || hasUnknownFields(read) || hasUnknownFields(read.get())) {
        backend::v1::Read known = read;
        known.DiscardUnknownFields();
        if (known.has_get())
            return readKey(known);
        return 'r' + known.SerializeAsString();
    }
    std::string key = "g";
    for (const std::string& segment : read.get().document()) {
        key += std::to_string(segment.size());
        key += ':';
        key += segment;
    }
    return key;
}

// The checks of a many-reads call made before the database is reached; a refused
// path refuses the whole call.
PlannedReads plannedReads(const ServerSettings& settings, grpc::ServerContext* context, const Caller& caller,
    const backend::v1::ReadManyRequest& request)
{
    const bool signedOut = caller.kind == Caller::Kind::SignedOut;
    if (signedOut)
        checkSignedOutReadCount(request.reads_size(), settings.maxSignedOutReads);
    if (request.reads_size() > settings.maxReads)
        throw ServiceError(QStringLiteral("invalid-argument"),
            QStringLiteral("A many-reads call holds more than %1 reads.").arg(settings.maxReads));
    // Each entry is decoded and checked on its own: a bad one fails alone.
    const bool gate = secondFactorGate(caller);
    qint64 nodes = 0;
    for (const backend::v1::Read& read : request.reads())
        nodes += valueNodes(read.query());
    checkValueNodes(nodes, settings);
    // Reads are the same when their fields are: what the .proto does not know is no part
    // of a read.
    PlannedReads planned;
    planned.asked.reserve(size_t(request.reads_size()));
    planned.entries.reserve(size_t(request.reads_size()));
    std::unordered_map<std::string, size_t> entryOf;
    for (int i = 0; i < request.reads_size(); ++i) {
        const auto [found, added] = entryOf.try_emplace(readKey(request.reads(i)), planned.entries.size());
        if (added) {
            planned.entries.emplace_back();
            planned.entries.back().first = i;
        }
        planned.entries[found->second].lastAsked = size_t(i);
        planned.asked.push_back(found->second);
    }
    std::vector<ReadEntry>& entries = planned.entries;
    // Every path is read and judged before any query's values are decoded.
    for (ReadEntry& entry : entries) {
        const backend::v1::Read& read = request.reads(entry.first);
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
        if (signedOut && entry.path)
            checkSignedOutGet(*entry.path);
        if (signedOut && read.has_query())
            checkSignedOutCollection(collection);
        if (read.has_query() && !pathMayBeAllowed(caller, Operation::Query, collection, gate))
            throw refused();
    }
    const wire::DecodeLimits limits = decodeLimits(settings, context);
    for (ReadEntry& entry : entries) {
        if (entry.error || !request.reads(entry.first).has_query())
            continue;
        try {
            entry.query = decodeQuery(request.reads(entry.first).query(), limits);
            PostgresDocumentStore::checkQuery(*entry.query, settings.maxQueryClauses);
        } catch (const ServiceError& error) {
            if (error.code() == u"cancelled")
                throw;
            entry.query.reset();
            entry.error = error;
        }
        if (signedOut && entry.query)
            checkSignedOutQuery(*entry.query);
    }
    stopIfCancelled(context);
    return planned;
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

// Gets of a many-reads call read together, in one statement: for a whole answer, which
// holds them until they are in it, a few hundred; for an answer in parts, whose
// statement hands each on as it is read, from a few up to twice what filled the last
// part, and never past the next query.
constexpr size_t kGetsPerStatement = 500;
constexpr size_t kGetsStreamedPerStatement = 10000;
constexpr size_t kFewestGetsAtOnce = 16;

// The gets asked from a place on that are read together: each unread get up to the
// next query still to be read, at most a statement's worth.
struct GatheredGets {
    std::vector<ReadEntry*> entries;
    std::vector<QStringList> paths;
    // The place first asked of each get.
    std::vector<size_t> places;
    // The place after the last one gathered: up to there, every entry asked has been read
    // or is among these.
    size_t end = 0;
};

// Gathers the gets asked from place `from` on, each marked read as it is taken.
GatheredGets gatherGets(PlannedReads& planned, size_t from, size_t most)
{
    GatheredGets gets;
    size_t place = from;
    for (; place < planned.asked.size() && gets.paths.size() < most; ++place) {
        ReadEntry& entry = planned.entries[planned.asked[place]];
        if (entry.read)
            continue;
        if (entry.query && !entry.error)
            break;
        if (entry.path) {
            entry.read = true;
            gets.entries.push_back(&entry);
            gets.paths.push_back(*entry.path);
            gets.places.push_back(place);
        }
    }
    gets.end = place;
    return gets;
}

// Reads the gets asked from place `from` on together for a whole answer: each document
// is counted against the answer's room as PostgreSQL hands it over, so gets of many
// large documents are refused before they are all held.
void readGets(PostgresDocumentStore& store, SqlConnection& sql, WholeAnswer& whole, PlannedReads& planned, size_t from)
{
    const GatheredGets gets = gatherGets(planned, from, kGetsPerStatement);
    qint64 held = 0;
    store.getEach(sql, gets.paths, [&](size_t place, StoredDocument&& document) {
        held += document.data.size();
        whole.checkRoom(held);
        gets.entries[place]->stored = std::move(document);
    });
}

// A many-reads call's answer, written whole in the order asked, each entry read when
// its first place comes: a query's documents go into the answer as the database hands
// them over, and an entry asked again is the same bytes again. A query the database
// refuses answers as its entry's error; an answer past its cap refuses the call.
void writeWhole(
    WholeAnswer& whole, PostgresDocumentStore& store, SqlConnection& sql, const Caller& caller, PlannedReads& planned)
{
    std::vector<std::optional<WholeAnswer::Span>> sent(planned.entries.size());
    for (size_t i = 0; i < planned.asked.size(); ++i) {
        const size_t e = planned.asked[i];
        ReadEntry& entry = planned.entries[e];
        if (sent[e]) {
            whole.repeat(*sent[e]);
            continue;
        }
        const bool askedAgain = entry.lastAsked > i;
        const std::optional<WholeAnswer::Mark> start
            = askedAgain || entry.query ? std::optional(whole.mark()) : std::nullopt;
        if (entry.error) {
            whole.errorResult(entry.error->code(), entry.error->message());
        } else if (entry.path) {
            if (!entry.read)
                readGets(store, sql, whole, planned, i);
            if (entry.stored) {
                keepAsReadBy(caller, *entry.path, *entry.stored);
                whole.getResult(entry.stored->id, entry.stored->data, entry.stored->result);
            } else {
                whole.getResult(entry.path->last().toUtf8(), std::nullopt);
            }
            entry.stored.reset();
        } else {
            entry.read = true;
            try {
                whole.beginQueryResult();
                store.runQuery(sql, *entry.query,
                    documentsReadBy(caller, entry.query->collection, [&whole](const StoredDocument& document) {
                        whole.document(document.id, document.data, document.result);
                    }));
                whole.endQueryResult();
            } catch (const ServiceError& error) {
                // The call's own limits end the call, not only this entry.
                if (error.code() == u"resource-exhausted" || error.code() == u"deadline-exceeded")
                    throw;
                whole.dropSince(*start);
                whole.errorResult(error.code(), error.message());
            }
        }
        if (askedAgain)
            sent[e] = whole.since(*start);
    }
}

// A query's answer kept for a later place that asks it again, sent there as it was
// read, from its document `from` on (where the last part stopped in it): when it goes on
// past a full part, it stops there, `from` its next document.
void sendKeptDocuments(ResultsInParts& results, const backend::v1::ReadResult& kept, size_t& from)
{
    const auto& documents = kept.documents().documents();
    results.open();
    for (; from < size_t(documents.size());) {
        const backend::v1::Snapshot& document = documents[int(from)];
        results.document(QByteArray::fromStdString(document.id()), QByteArray::fromStdString(document.data()));
        if (++from < size_t(documents.size()) && results.fullMidResult()) {
            results.goOnInNextPart();
            throw PartFilled {};
        }
    }
    results.close();
    from = 0;
}

// Reads the query of the entry first asked at `place` into the parts as its rows come,
// from where `going` stopped, and keeps its answer, counted in `held`, when a later
// place asks it again. When the caller joins results that go on, the read stops with
// PartFilled once the part is full, its result going on in the next part. A query the
// database refuses answers as its entry's error; a caller who has gone, or an answer
// kept past the server's limit, ends the call.
void sendQuery(PostgresDocumentStore& store, SqlConnection& sql, const Caller& caller, ReadEntry& entry, size_t place,
    ResultsInParts& results, AnswerBudget& held, QueryGoingOn& going, bool goingOn)
{
    const bool keep = entry.lastAsked > place;
    if (keep && !goingOn) {
        entry.kept.emplace();
        entry.kept->mutable_documents();
        entry.keptBytes = 0;
    }
    results.open();
    if (going.complete()) {
        results.close();
        return;
    }
    // Set while a document goes to the parts, whose failures are the call's own.
    bool sending = false;
    try {
        store.runQuery(sql, going.rest(),
            going.into(documentsReadBy(caller, entry.query->collection, [&](const StoredDocument& document) {
                const QByteArray& id = document.id;
                const QByteArray& data = document.data;
                sending = true;
                results.document(id, data);
                if (keep) {
                    const size_t bytes = size_t(id.size() + data.size());
                    held.add(bytes);
                    entry.keptBytes += bytes;
                    fillSnapshot(*entry.kept->mutable_documents()->add_documents(), id, data);
                }
                sending = false;
                if (results.fullMidResult()) {
                    results.goOnInNextPart();
                    throw PartFilled {};
                }
            })));
    } catch (const ServiceError& error) {
        if (sending || error.code() == u"resource-exhausted" || error.code() == u"cancelled"
            || error.code() == u"deadline-exceeded")
            throw;
        results.fail(error);
        if (keep) {
            held.release(entry.keptBytes);
            entry.kept->Clear();
            entry.kept->mutable_error()->set_code(error.code().toStdString());
            entry.kept->mutable_error()->set_message(error.message().toStdString());
            entry.keptBytes = size_t(error.message().size());
            held.add(entry.keptBytes);
        }
    }
    results.close();
}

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
        { QStringLiteral("user-disabled"), grpc::UNAUTHENTICATED },
        { QStringLiteral("cancelled"), grpc::CANCELLED },
        { QStringLiteral("resource-exhausted"), grpc::RESOURCE_EXHAUSTED },
    };
    const grpc::StatusCode status = codes.value(code, grpc::INTERNAL);
    // Without its stable code the desktop reads RESOURCE_EXHAUSTED as gRPC's own refusal
    // of a message too large.
    // A session that ended with its account disabled ends on the desktop as any other
    // does; the code tells it why.
    if (status == grpc::RESOURCE_EXHAUSTED || code == QLatin1String("user-disabled"))
        return grpc::Status(status, message.toStdString(), code.toStdString());
    return grpc::Status(status, message.toStdString());
}

DocumentService::DocumentService(
    const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers, ServerStreams& streams)
    : settings_(settings)
    , pool_(pool)
    , callers_(callers)
    , store_(settings.maxDocumentBytes)
    , readsInParts_(streams, settings.readsInPartsPerClient,
          QStringLiteral("Too many large reads are open at once. Try again when one has finished."), callers,
          std::chrono::milliseconds(settings.deliveryPollMs))
{
    answerUnparsed("Get", &DocumentService::get);
    answerUnparsed("RunQuery", &DocumentService::runQuery);
    answerUnparsed("ReadMany", &DocumentService::readMany);
    answerUnparsed("Commit", &DocumentService::commit);
    answerUnparsed("WasStored", &DocumentService::wasStored);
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
grpc::Status DocumentService::answer(
    grpc::ServerContext* context, const grpc::ByteBuffer& received, Work work, bool inParts) const
{
    try {
        const qint64 size = qint64(received.Length());
        if (size > settings_.maxMessageBytes)
            return statusFor(QStringLiteral("invalid-argument"),
                QStringLiteral("The request is larger than %1 bytes.").arg(settings_.maxMessageBytes));
        // A call without a session token is signed out; one whose token names no session
        // is refused below.
        std::optional<CallInProgress> call;
        if (context) {
            const bool tokenless = sessionTokenOf(*context).empty();
            call.emplace(*context,
                inParts ? settings_.streamBudget(tokenless, settings_.readInPartsTimeoutMs)
                        : settings_.callBudget(tokenless));
        }
        const Caller caller = context ? callerOfCall(*context, callers_) : Caller {};
        const bool signedOut = caller.kind == Caller::Kind::SignedOut;
        if (call)
            call->setClient(OpenStreams::clientOf(caller, *context), signedOut);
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

void DocumentService::indexQueriedFields()
{
    pool_.withConnection([this](SqlConnection& sql) { store_.indexQueriedFields(sql); });
}

grpc::Status DocumentService::get(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::GetResponse* response)
{
    return answer<v1::GetRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QStringList path = decodeDocumentPath(request.document());
        if (caller.kind == Caller::Kind::SignedOut)
            checkSignedOutGet(path);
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
    const bool signedOut = caller.kind == Caller::Kind::SignedOut;
    const QueryParts query = decodeQuery(request, decodeLimits(settings_, context), [&](const QStringList& collection) {
        if (signedOut)
            checkSignedOutCollection(collection);
        if (!pathMayBeAllowed(caller, Operation::Query, collection, secondFactorGate(caller)))
            throw refused();
    });
    PostgresDocumentStore::checkQuery(query, settings_.maxQueryClauses);
    if (signedOut)
        checkSignedOutQuery(query);
    stopIfCancelled(context);
    return query;
}

void DocumentService::checkOrderOffered(const Caller& caller, const QueryParts& query)
{
    // The signed-out screens sort only in orders an index gives; any other order reads
    // every candidate of its collection, which a visitor does not get to ask.
    if (caller.kind == Caller::Kind::SignedOut && !store_.readsInItsOrder(query))
        throw signedOutOrderRefused();
}

void DocumentService::checkQueryAllowed(const Caller& caller, const QueryParts& query)
{
    if (!accessAllowed(caller, AccessRequest { Operation::Query, query.collection, nullptr, nullptr, &query.filters },
            secondFactorGate(caller)))
        throw refused();
}

grpc::Status DocumentService::runQuery(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ByteBuffer* response)
{
    return answer<v1::QueryRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QueryParts query = checkedQuery(context, caller, request);
        checkOrderOffered(caller, query);
        WholeAnswer whole(wholeAnswerLimit());
        pool_.withConnection([&](SqlConnection& sql) {
            whole.clear();
            checkQueryAllowed(caller, query);
            store_.runQuery(sql, query, documentsReadBy(caller, query.collection, [&](const StoredDocument& document) {
                whole.document(document.id, document.data, document.result);
            }));
        });
        *response = whole.take();
    });
}

qint64 DocumentService::wholeAnswerLimit() const
{
    return std::min(settings_.maxWholeAnswerBytes, settings_.maxAnswerBytes);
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
        checkOrderOffered(caller, query);
        const OpenStreams::Slot slot = readInPartsSlot(*context, caller);
        Parts<v1::QueryResponse> parts(writer);
        QueryGoingOn going(query);
        // Each part is read on a connection given back before the part is sent.
        for (bool filled = true; filled && !going.complete();) {
            bool tried = false;
            pool_.withConnectionHeldLong([&](SqlConnection& sql) {
                if (std::exchange(tried, true)) {
                    parts.restart();
                    going = QueryGoingOn(query);
                }
                filled = false;
                checkQueryAllowed(caller, query);
                store_.inReadSnapshot(sql, { &going.rest() }, settings_.readInPartsTimeoutMs, [&] {
                    try {
                        store_.runQuery(sql, going.rest(),
                            going.into(documentsReadBy(caller, query.collection, [&](const StoredDocument& document) {
                                fillSnapshot(*parts.part().add_documents(), document.id, document.data);
                                parts.added(size_t(document.id.size() + document.data.size()));
                                if (parts.full())
                                    throw PartFilled {};
                            })));
                    } catch (const PartFilled&) {
                        going.stoppedAfterLast();
                        filled = true;
                    }
                });
            });
            if (filled)
                parts.sendFull();
        }
        parts.finish();
    }, true);
}

grpc::Status DocumentService::readMany(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ByteBuffer* response)
{
    return answer<v1::ReadManyRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        PlannedReads planned = plannedReads(settings_, context, caller, request);
        refuseQueries(planned.entries, [&](const QueryParts& query) { checkOrderOffered(caller, query); });
        WholeAnswer whole(wholeAnswerLimit());
        pool_.withConnection([&](SqlConnection& sql) {
            whole.clear();
            for (ReadEntry& entry : planned.entries) {
                entry.read = false;
                entry.stored.reset();
            }
            checkReadsAllowed(caller, planned.entries);
            store_.inReadSnapshot(
                sql, queriesOf(planned.entries), 0, [&] { writeWhole(whole, store_, sql, caller, planned); });
        });
        *response = whole.take();
    });
}

grpc::Status DocumentService::readManyInParts(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, grpc::ServerWriter<v1::ReadManyResponse>* writer)
{
    return answer<v1::ReadManyRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        PlannedReads planned = plannedReads(settings_, context, caller, request);
        refuseQueries(planned.entries, [&](const QueryParts& query) { checkOrderOffered(caller, query); });
        std::vector<ReadEntry>& entries = planned.entries;
        const std::vector<size_t>& asked = planned.asked;
        const OpenStreams::Slot slot = readInPartsSlot(*context, caller);
        Parts<v1::ReadManyResponse> parts(writer);
        // What is held apart from the parts: the gets read together until they are in a
        // part, the answer of one asked again until its last place, and for a caller who
        // takes results only whole, the query result being filled.
        AnswerBudget held(settings_.maxAnswerBytes);
        ResultsInParts results(parts, held, request.results_may_go_on(), wholeAnswerLimit());
        // Where the answer goes on when a part has filled: the first place not yet
        // answered, the query it stopped in, and the kept document it stopped before.
        size_t first = 0;
        std::optional<QueryGoingOn> going;
        size_t keptFrom = 0;
        // The gets read in one statement: a part may hold a few large documents or
        // thousands of small ones, and those gathered past a full part are read again.
        size_t getsAtOnce = kFewestGetsAtOnce;
        // The answer at one place asked, once its entry has been read.
        const auto answerAt = [&](size_t place) {
            ReadEntry& entry = entries[asked[place]];
            if (entry.kept) {
                if (entry.kept->has_documents())
                    sendKeptDocuments(results, *entry.kept, keptFrom);
                else
                    results.add(*entry.kept, entry.keptBytes);
            } else {
                // Filled where it is sent, once.
                backend::v1::ReadResult& result = results.next();
                const size_t bytes = fillResult(result, caller, entry);
                held.release(entryBytes(entry));
                entry.document.reset();
                if (entry.lastAsked > place) {
                    held.add(bytes);
                    entry.kept = result;
                    entry.keptBytes = bytes;
                }
                results.added(bytes);
            }
            if (entry.kept && entry.lastAsked == place) {
                held.release(entry.keptBytes);
                entry.kept.reset();
            }
        };
        const auto stopIfFull = [&] {
            if (parts.full())
                throw PartFilled {};
        };
        // The entries are read in the order asked, each once: a query's documents go to
        // the parts as the database reads them, and the gets between two queries are read
        // together. Each part is read on a connection given back before the part is sent,
        // in a transaction of its own: the entries answered in one part were read in one
        // snapshot, those of different parts each as its part found them (a query going
        // on over parts, as QueryGoingOn says).
        for (bool filled = true; filled;) {
            bool tried = false;
            pool_.withConnectionHeldLong([&](SqlConnection& sql) {
                if (std::exchange(tried, true)) {
                    parts.restart();
                    held.clear();
                    for (ReadEntry& entry : entries) {
                        entry.read = false;
                        entry.document.reset();
                        entry.kept.reset();
                    }
                    first = 0;
                    going.reset();
                    keptFrom = 0;
                    getsAtOnce = kFewestGetsAtOnce;
                }
                filled = false;
                checkReadsAllowed(caller, entries);
                store_.inReadSnapshot(sql, queriesOf(entries), settings_.readInPartsTimeoutMs, [&] {
                    try {
                        while (first < asked.size()) {
                            ReadEntry& next = entries[asked[first]];
                            if (going || (!next.read && next.query && !next.error)) {
                                const bool goingOn = going.has_value();
                                if (!goingOn) {
                                    next.read = true;
                                    going.emplace(*next.query);
                                }
                                try {
                                    sendQuery(store_, sql, caller, next, first, results, held, *going, goingOn);
                                } catch (const PartFilled&) {
                                    going->stoppedAfterLast();
                                    throw;
                                }
                                going.reset();
                                ++first;
                                stopIfFull();
                                continue;
                            }
                            // The gets up to the next query are read in one statement, each
                            // answered as it comes, together with the places before it.
                            const GatheredGets gets = gatherGets(planned, first, getsAtOnce);
                            size_t answered = 0;
                            try {
                                if (!gets.paths.empty())
                                    store_.getEachInOrder(sql, gets.paths, [&](size_t i, const QByteArray* document) {
                                        // The bytes stay in the row they were read in: the
                                        // entry's first place, answered below, is the last
                                        // use of them.
                                        ReadEntry& entry = *gets.entries[i];
                                        entry.document = document ? std::optional(*document) : std::nullopt;
                                        held.add(entryBytes(entry));
                                        answered = i;
                                        while (first <= gets.places[i]) {
                                            answerAt(first);
                                            ++first;
                                            stopIfFull();
                                        }
                                        answered = i + 1;
                                    });
                                while (first < gets.end) {
                                    answerAt(first);
                                    ++first;
                                    stopIfFull();
                                }
                            } catch (const PartFilled&) {
                                // The gets gathered past the stop are read with the next
                                // part: their rows go with this one.
                                for (size_t i = 0; i < gets.entries.size(); ++i) {
                                    ReadEntry& entry = *gets.entries[i];
                                    if (gets.places[i] < first)
                                        continue;
                                    held.release(entryBytes(entry));
                                    entry.document.reset();
                                    entry.read = false;
                                }
                                // About twice what filled this part is gathered for the next.
                                getsAtOnce = std::clamp(2 * answered, kFewestGetsAtOnce, kGetsStreamedPerStatement);
                                throw;
                            }
                            getsAtOnce = std::min(2 * getsAtOnce, kGetsStreamedPerStatement);
                            stopIfFull();
                        }
                    } catch (const PartFilled&) {
                        filled = true;
                    }
                });
            });
            if (filled)
                parts.sendFull();
        }
        parts.finish();
    }, true);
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
        const QByteArray writeId = checkedWriteId(request.write_id());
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
                    // Whether a set or a merge creates or updates is what is stored,
                    // as the writing transaction finds it locked.
                    const QStringList& path = write.document.segments();
                    return write.kind == WriteOperation::Kind::Set || write.kind == WriteOperation::Kind::Merge
                        || needsStoredDocument(caller, operationOf(write, nullptr), path)
                        || (write.kind != WriteOperation::Kind::Delete && fieldRulesBind(caller, path, gate))
                        || judgedByStoredPlaces(caller, path) || mayMakeAPost(caller, write);
                },
                [&](const WriteOperation& write, const ValueMap* storedNow,
                    const PostgresDocumentStore::StoredAt& storedAt) {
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
                        : against == Precondition::Kind::Absent                     ? nullptr
                                                                                    : stored;
                    if (operation != Operation::Delete && fieldRulesBind(caller, access.path, gate)
                        && !fieldChangesAllowed(caller, access.path, base, leftBy(write, base, commitTime), gate))
                        throw refused();
                    if (!placeWriteAllowed(caller, write, storedNow, storedAt))
                        throw refused();
                    if (!storedNow && mayMakeAPost(caller, write))
                        post_allowance::countNewPost(sql, QString::fromStdString(caller.email),
                            settings_.postsPerStudentPerDay, commitTime.millis());
                },
            };
            const auto recordId = [&] {
                stored_writes::record(sql, writeId, QString::fromStdString(caller.email), commitTime.millis());
            };
            store_.commit(sql, writes, commitTime, judge, writeId.isEmpty() ? std::function<void()>() : recordId);
        });
    });
}

grpc::Status DocumentService::wasStored(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::WriteStoredResponse* response)
{
    return answer<v1::WriteStoredRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const QByteArray writeId = checkedWriteId(request.write_id());
        if (writeId.isEmpty())
            throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("The write to look for has no id."));
        pool_.withConnection([&](SqlConnection& sql) {
            response->set_stored(stored_writes::settle(sql, writeId, QString::fromStdString(caller.email),
                QDateTime::currentMSecsSinceEpoch()));
        });
    });
}

} // namespace velmora::server
