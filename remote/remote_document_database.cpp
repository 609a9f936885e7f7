#include "remote/remote_document_database.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/query_rules.h"
#include "platform/database/value_encoding.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "remote/parts_reader.h"
#include "remote/remote_calls.h"

#include <QUuid>

#include <grpcpp/grpcpp.h>

#include <optional>
#include <utility>

namespace velmora {

namespace {

// The data of a part's documents, decoded ahead of their turn (on another thread
// than the one that takes them), in the order they come in the part. Data that does not
// decode fails the document's read when it is taken, as it would have had it been
// decoded then.
class DecodedSnapshots {
public:
    void decode(const backend::v1::Snapshot& in)
    {
        if (!in.exists())
            return;
        Decoded decoded { &in, {}, {} };
        try {
            decoded.data = documents::decodeDocument(in.data().data(), qsizetype(in.data().size()));
        } catch (...) {
            decoded.failure = std::current_exception();
        }
        decoded_.push_back(std::move(decoded));
    }
    void decode(const backend::v1::ReadManyResponse& part)
    {
        decoded_.reserve(size_t(part.results_size()));
        for (const backend::v1::ReadResult& result : part.results()) {
            if (result.has_document())
                decode(result.document());
            for (const backend::v1::Snapshot& document : result.documents().documents())
                decode(document);
        }
    }
    void decode(const backend::v1::QueryResponse& part)
    {
        decoded_.reserve(size_t(part.documents_size()));
        for (const backend::v1::Snapshot& document : part.documents())
            decode(document);
    }

    // The data of `in`, decoded now when it was not decoded ahead. Documents are taken
    // in the order they were decoded, some passed over.
    ValueMap take(const backend::v1::Snapshot& in)
    {
        while (next_ < decoded_.size() && decoded_[next_].snapshot != &in)
            ++next_;
        if (next_ == decoded_.size())
            return documents::decodeDocument(in.data().data(), qsizetype(in.data().size()));
        Decoded& decoded = decoded_[next_++];
        if (decoded.failure)
            std::rethrow_exception(decoded.failure);
        return std::move(decoded.data);
    }

private:
    struct Decoded {
        const backend::v1::Snapshot* snapshot;
        ValueMap data;
        std::exception_ptr failure;
    };
    std::vector<Decoded> decoded_;
    size_t next_ = 0;
};

template <typename Part> DecodedSnapshots decodedIn(const Part& part)
{
    DecodedSnapshots decoded;
    decoded.decode(part);
    return decoded;
}

// A snapshot of the document answered at `path`, or when none is given, at its id in
// `collectionPath`.
DocumentSnapshot snapshotOf(
    const backend::v1::Snapshot& in, const QString& collectionPath, DecodedSnapshots& decoded, QString path = {})
{
    DocumentSnapshot s;
    s.id = wire::decodeText(in.id());
    s.path = path.isNull() ? collectionPath + u'/' + s.id : std::move(path);
    s.exists = in.exists();
    if (s.exists)
        s.data = decoded.take(in);
    return s;
}

void appendSnapshots(QuerySnapshot& result, const backend::v1::QueryResponse& in, const QString& collectionPath,
    DecodedSnapshots& decoded)
{
    if (result.docs.empty())
        result.docs.reserve(size_t(in.documents_size()));
    for (const backend::v1::Snapshot& document : in.documents())
        result.docs.push_back(snapshotOf(document, collectionPath, decoded));
}

// The answer to one entry of a many-reads call.
ReadOutcome outcomeOf(const backend::v1::ReadResult& result, const ReadRequest& read, const std::exception_ptr& refused,
    DecodedSnapshots& decoded)
{
    ReadOutcome outcome;
    try {
        if (refused)
            std::rethrow_exception(refused);
        if (result.has_error())
            throw ServiceError(
                QString::fromStdString(result.error().code()), QString::fromStdString(result.error().message()));
        if (read.isDocument()) {
            outcome.document = snapshotOf(result.document(), {}, decoded, read.document().path());
        } else {
            appendSnapshots(outcome.documents, result.documents(), read.query().collectionPath(), decoded);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// A result that goes on from the one before it: more documents of the same query, or
// the failure that fails its read after all.
void goOn(ReadOutcome& outcome, const backend::v1::ReadResult& more, const ReadRequest& read, DecodedSnapshots& decoded)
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
        appendSnapshots(outcome.documents, more.documents(), read.query().collectionPath(), decoded);
    } catch (...) {
        outcome.documents = {};
        outcome.error = std::current_exception();
    }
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

// Whether a commit sent to the server went without its answer: its deadline passed, or
// its connection was lost, so the server may or may not have stored it.
bool answerLost(const RemoteCall& call)
{
    if (!call.start || call.unreachable)
        return false;
    switch (call.status.error_code()) {
    case grpc::DEADLINE_EXCEEDED:
    case grpc::UNAVAILABLE:
    case grpc::CANCELLED:
        return true;
    default:
        return false;
    }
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
    DecodedSnapshots decoded;
    DocumentSnapshot result = snapshotOf(response.document(), document.parent().path(), decoded);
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
            auto* reader = new PartsReader<backend::v1::QueryResponse, DecodedSnapshots>(
                c.context, decodedIn<backend::v1::QueryResponse>,
                [&result, collectionPath](const backend::v1::QueryResponse& part, DecodedSnapshots& decoded) {
                    appendSnapshots(result, part, collectionPath, decoded);
                },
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
    DecodedSnapshots decoded;
    appendSnapshots(whole, response, collectionPath, decoded);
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
    const auto take = [&](const backend::v1::ReadManyResponse& part, DecodedSnapshots& decoded) {
        for (const backend::v1::ReadResult& result : part.results()) {
            if (std::exchange(goesOn, result.goes_on())) {
                goOn(outcomes.back(), result, reads[outcomes.size() - 1], decoded);
                continue;
            }
            const size_t i = outcomes.size();
            if (i == reads.size())
                throw anotherNumber();
            outcomes.push_back(outcomeOf(result, reads[i], refused[i], decoded));
        }
    };
    bool answered = false;
    if (!calls_->wholeAnswersOnly) {
        auto call = std::make_shared<RemoteCall>();
        call->start = [&](RemoteCall& c, Done done) {
            auto* reader = new PartsReader<backend::v1::ReadManyResponse, DecodedSnapshots>(
                c.context, decodedIn<backend::v1::ReadManyResponse>, take, std::move(done));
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
        DecodedSnapshots decoded;
        take(response, decoded);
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
    // When the answer does not come, the server is asked by this id whether the write
    // was stored, and the user told what is true.
    const std::string writeId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    request.set_write_id(writeId);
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
    std::exception_ptr failure;
    try {
        co_await answered;
        co_return;
    } catch (const ServiceError&) {
        if (!answerLost(*call))
            throw;
        failure = std::current_exception();
    }

    backend::v1::WriteStoredRequest asked;
    asked.set_write_id(writeId);
    backend::v1::WriteStoredResponse stored;
    auto question = std::make_shared<RemoteCall>();
    question->start = [this, &asked, &stored](RemoteCall& c, Done done) {
        calls_->stub()->WasStored(&c.context, &asked, &stored, std::move(done));
    };
    RemoteCallAwaiter told = answerOf(*calls_, question);
    bool known = true;
    try {
        co_await told;
    } catch (const ServiceError&) {
        known = false;
    }
    if (known && stored.stored())
        co_return;
    const bool late = call->status.error_code() == grpc::DEADLINE_EXCEEDED;
    if (known && late)
        throw ServiceError(QStringLiteral("deadline-exceeded"),
            QStringLiteral("The server did not answer in time, and the change was not saved. Try again."));
    if (known)
        throw ServiceError(QStringLiteral("unavailable"),
            QStringLiteral("The connection to the server was lost, and the change was not saved. Try again."));
    if (!late)
        std::rethrow_exception(failure);
    // Neither the answer nor the server's word on it came: the change may be stored.
    throw ServiceError(QStringLiteral("deadline-exceeded"),
        QStringLiteral("The server did not answer in time. The change may still have been saved: check before "
                       "making it again."));
}

} // namespace velmora
