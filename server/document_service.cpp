#include "server/document_service.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "server/field_rules.h"
#include "server/call_in_progress.h"
#include "server/request_decoding.h"
#include "server/session_store.h"

#include "platform/database/value_encoding.h"

#include <QDateTime>

#include <cstdio>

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

Operation operationOf(WriteOperation::Kind kind)
{
    switch (kind) {
    case WriteOperation::Kind::Set:
    case WriteOperation::Kind::Create:
        return Operation::Create;
    case WriteOperation::Kind::Merge:
        return Operation::Update;
    case WriteOperation::Kind::Delete:
        return Operation::Delete;
    }
    return Operation::Create;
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

void fillDocuments(backend::v1::QueryResponse& out, const Caller& caller, const QStringList& collection,
    const std::vector<StoredDocument>& documents)
{
    out.mutable_documents()->Reserve(int(documents.size()));
    QStringList path = collection;
    path.append(QString());
    for (const StoredDocument& document : documents) {
        path.last() = QString::fromUtf8(document.id);
        fillSnapshot(*out.add_documents(), document.id, readBy(caller, path, document.data));
    }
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
        { QStringLiteral("cancelled"), grpc::CANCELLED },
    };
    return grpc::Status(codes.value(code, grpc::INTERNAL), message.toStdString());
}

DocumentService::DocumentService(const ServerSettings& settings, ConnectionPool& pool, const CallerResolver& callers)
    : settings_(settings)
    , pool_(pool)
    , callers_(callers)
{
    answerUnparsed("Get", &DocumentService::get);
    answerUnparsed("RunQuery", &DocumentService::runQuery);
    answerUnparsed("ReadMany", &DocumentService::readMany);
    answerUnparsed("Commit", &DocumentService::commit);
}

// Runs one call from its request as received: a request over the size limit, one too
// large for its caller, a malformed one, a refused one and a failure of the database
// each end as the status the desktop maps back to its stable code. The caller is
// known before the request is parsed: without a session it reads the catalogue and
// public posts in small requests, and anything larger it sends is refused unparsed.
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
        if (caller.kind == Caller::Kind::SignedOut && size > settings_.maxSignedOutMessageBytes)
            return statusFor(QStringLiteral("invalid-argument"),
                QStringLiteral("A request without a session is larger than %1 bytes.")
                    .arg(settings_.maxSignedOutMessageBytes));
        Request request;
        grpc::ByteBuffer bytes(received);
        if (const grpc::Status parsed = grpc::SerializationTraits<Request>::Deserialize(&bytes, &request); !parsed.ok())
            return parsed;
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

grpc::Status DocumentService::runQuery(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::QueryResponse* response)
{
    return answer<v1::QueryRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        const bool gate = secondFactorGate(caller);
        checkValueNodes(valueNodes(request), settings_);
        const QueryParts query
            = decodeQuery(request, decodeLimits(settings_, context), [&](const QStringList& collection) {
                  if (!pathMayBeAllowed(caller, Operation::Query, collection, gate))
                      throw refused();
              });
        PostgresDocumentStore::checkQuery(query, settings_.maxQueryClauses);
        stopIfCancelled(context);
        std::vector<StoredDocument> documents;
        pool_.withConnection([&](SqlConnection& sql) {
            if (!accessAllowed(caller,
                    AccessRequest { Operation::Query, query.collection, nullptr, nullptr, &query.filters }, gate))
                throw refused();
            documents = store_.query(sql, query);
        });
        fillDocuments(*response, caller, query.collection, documents);
    });
}

grpc::Status DocumentService::readMany(
    grpc::ServerContext* context, const grpc::ByteBuffer* received, backend::v1::ReadManyResponse* response)
{
    return answer<v1::ReadManyRequest>(context, *received, [&](const Caller& caller, const auto& request) {
        if (request.reads_size() > settings_.maxReads)
            throw ServiceError(QStringLiteral("invalid-argument"),
                QStringLiteral("A many-reads call holds more than %1 reads.").arg(settings_.maxReads));
        // Each entry is decoded and checked on its own: a bad one fails alone.
        struct Entry {
            std::optional<QStringList> path;
            std::optional<QueryParts> query;
            std::optional<ServiceError> error;
            std::optional<QByteArray> document;
            std::vector<StoredDocument> documents;
        };
        const bool gate = secondFactorGate(caller);
        qint64 nodes = 0;
        for (const backend::v1::Read& read : request.reads())
            nodes += valueNodes(read.query());
        checkValueNodes(nodes, settings_);
        std::vector<Entry> entries(size_t(request.reads_size()));
        std::vector<const QueryParts*> queries;
        std::vector<QStringList> paths;
        std::vector<Entry*> gets;
        // Every path is read and judged before any query's values are decoded.
        for (int i = 0; i < request.reads_size(); ++i) {
            const backend::v1::Read& read = request.reads(i);
            Entry& entry = entries[size_t(i)];
            QStringList collection;
            try {
                if (read.has_get()) {
                    entry.path = decodeDocumentPath(read.get().document());
                    paths.push_back(*entry.path);
                    gets.push_back(&entry);
                } else if (read.has_query()) {
                    collection = decodeCollectionPath(read.query().collection());
                } else {
                    throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A read names nothing."));
                }
            } catch (const ServiceError& error) {
                entry.error = error;
                continue;
            }
            if (read.has_query() && !pathMayBeAllowed(caller, Operation::Query, collection, gate))
                throw refused();
        }
        const wire::DecodeLimits limits = decodeLimits(settings_, context);
        for (int i = 0; i < request.reads_size(); ++i) {
            Entry& entry = entries[size_t(i)];
            if (entry.error || !request.reads(i).has_query())
                continue;
            try {
                entry.query = decodeQuery(request.reads(i).query(), limits);
                PostgresDocumentStore::checkQuery(*entry.query, settings_.maxQueryClauses);
                queries.push_back(&*entry.query);
            } catch (const ServiceError& error) {
                if (error.code() == u"cancelled")
                    throw;
                entry.query.reset();
                entry.error = error;
            }
        }
        stopIfCancelled(context);
        pool_.withConnection([&](SqlConnection& sql) {
            // One refused read refuses the call: nothing is read for a caller who asks
            // for what is not theirs.
            for (const Entry& entry : entries) {
                const bool permitted = entry.error
                    || (entry.path ? accessAllowed(caller, AccessRequest { Operation::Read, *entry.path }, gate)
                                   : accessAllowed(caller,
                                       AccessRequest { Operation::Query, entry.query->collection, nullptr, nullptr,
                                           &entry.query->filters },
                                       gate));
                if (!permitted)
                    throw refused();
            }
            store_.inReadSnapshot(sql, queries, [&] {
                // The gets go together, in a statement per few hundred documents.
                const std::vector<std::optional<QByteArray>> found = store_.getMany(sql, paths);
                for (size_t i = 0; i < gets.size(); ++i)
                    gets[i]->document = found[i];
                for (Entry& entry : entries) {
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
        for (const Entry& entry : entries) {
            backend::v1::ReadResult* result = response->add_results();
            if (entry.error) {
                result->mutable_error()->set_code(entry.error->code().toStdString());
                result->mutable_error()->set_message(entry.error->message().toStdString());
            } else if (entry.path) {
                fillSnapshot(*result->mutable_document(), entry.path->last().toUtf8(),
                    entry.document ? std::optional(readBy(caller, *entry.path, *entry.document)) : std::nullopt);
            } else {
                fillDocuments(*result->mutable_documents(), caller, entry.query->collection, entry.documents);
            }
        }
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
                if (!pathMayBeAllowed(caller, operationOf(kind), path, gate))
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
                    const QStringList& path = write.document.segments();
                    return needsStoredDocument(caller, operationOf(write.kind), path)
                        || (write.kind != WriteOperation::Kind::Delete && fieldRulesBind(caller, path, gate));
                },
                [&](const WriteOperation& write, const ValueMap* storedNow) {
                    // A create never touches what is stored: it is judged as made over
                    // nothing, and an id already taken answers already-exists, which a
                    // desktop making ids from its clock needs to choose another.
                    const ValueMap* stored = write.kind == WriteOperation::Kind::Create ? nullptr : storedNow;
                    const Operation operation = operationOf(write.kind);
                    const AccessRequest access { operation, write.document.segments(),
                        operation == Operation::Delete ? nullptr : &write.data, stored };
                    if (!accessAllowed(caller, access, gate))
                        throw refused();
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
                },
            };
            store_.commit(sql, writes, commitTime, judge);
        });
    });
}

} // namespace velmora::server
