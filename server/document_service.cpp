#include "server/document_service.h"

#include "platform/core/service_error.h"
#include "server/request_decoding.h"

#include <QDateTime>

namespace velmora::server {

namespace {

// Runs one call: a request over the size limit, a malformed one and a failure of
// the database each end as the status the desktop maps back to its stable code.
template <typename Request, typename Work>
grpc::Status answer(const ServerSettings& settings, const Request& request, Work work)
{
    try {
        if (qint64(request.ByteSizeLong()) > settings.maxMessageBytes)
            return statusFor(QStringLiteral("invalid-argument"),
                QStringLiteral("The request is larger than %1 bytes.").arg(settings.maxMessageBytes));
        work();
        return grpc::Status::OK;
    } catch (const ServiceError& error) {
        return statusFor(error.code(), error.message());
    } catch (const std::exception& error) {
        return statusFor(QStringLiteral("internal"), QString::fromUtf8(error.what()));
    } catch (...) {
        return statusFor(QStringLiteral("internal"), QStringLiteral("The call failed."));
    }
}

void fillSnapshot(backend::v1::Snapshot& out, const QByteArray& id, const std::optional<QByteArray>& data)
{
    out.set_id(id.constData(), size_t(id.size()));
    out.set_exists(data.has_value());
    if (data)
        out.set_data(data->constData(), size_t(data->size()));
}

void fillDocuments(backend::v1::QueryResponse& out, const std::vector<StoredDocument>& documents)
{
    out.mutable_documents()->Reserve(int(documents.size()));
    for (const StoredDocument& document : documents)
        fillSnapshot(*out.add_documents(), document.id, document.data);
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
    };
    return grpc::Status(codes.value(code, grpc::INTERNAL), message.toStdString());
}

DocumentService::DocumentService(const ServerSettings& settings, ConnectionPool& pool)
    : settings_(settings)
    , pool_(pool)
{
}

grpc::Status DocumentService::Get(
    grpc::ServerContext*, const backend::v1::GetRequest* request, backend::v1::GetResponse* response)
{
    return answer(settings_, *request, [&] {
        const QStringList path = decodeDocumentPath(request->document());
        std::optional<QByteArray> data;
        pool_.withConnection([&](SqlConnection& sql) { data = store_.get(sql, path); });
        fillSnapshot(*response->mutable_document(), path.last().toUtf8(), data);
    });
}

grpc::Status DocumentService::RunQuery(
    grpc::ServerContext*, const backend::v1::QueryRequest* request, backend::v1::QueryResponse* response)
{
    return answer(settings_, *request, [&] {
        const QueryParts query = decodeQuery(*request);
        PostgresDocumentStore::checkQuery(query, settings_.maxQueryClauses);
        std::vector<StoredDocument> documents;
        pool_.withConnection([&](SqlConnection& sql) { documents = store_.query(sql, query); });
        fillDocuments(*response, documents);
    });
}

grpc::Status DocumentService::ReadMany(
    grpc::ServerContext*, const backend::v1::ReadManyRequest* request, backend::v1::ReadManyResponse* response)
{
    return answer(settings_, *request, [&] {
        if (request->reads_size() > settings_.maxReads)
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
        std::vector<Entry> entries(size_t(request->reads_size()));
        std::vector<const QueryParts*> queries;
        std::vector<QStringList> paths;
        std::vector<Entry*> gets;
        for (int i = 0; i < request->reads_size(); ++i) {
            const backend::v1::Read& read = request->reads(i);
            Entry& entry = entries[size_t(i)];
            try {
                if (read.has_get()) {
                    entry.path = decodeDocumentPath(read.get().document());
                    paths.push_back(*entry.path);
                    gets.push_back(&entry);
                } else if (read.has_query()) {
                    entry.query = decodeQuery(read.query());
                    PostgresDocumentStore::checkQuery(*entry.query, settings_.maxQueryClauses);
                    queries.push_back(&*entry.query);
                } else {
                    throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A read names nothing."));
                }
            } catch (const ServiceError& error) {
                entry.error = error;
            }
        }
        pool_.withConnection([&](SqlConnection& sql) {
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
                fillSnapshot(*result->mutable_document(), entry.path->last().toUtf8(), entry.document);
            } else {
                fillDocuments(*result->mutable_documents(), entry.documents);
            }
        }
    });
}

grpc::Status DocumentService::Commit(
    grpc::ServerContext*, const backend::v1::CommitRequest* request, backend::v1::CommitResponse*)
{
    return answer(settings_, *request, [&] {
        const std::vector<WriteOperation> writes = decodeWrites(*request);
        pool_.withConnection([&](SqlConnection& sql) {
            // Resolved anew on a retry: the commit time is when the transaction that
            // commits ran.
            const Timestamp commitTime = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
            store_.commit(sql, writes, commitTime);
        });
    });
}

} // namespace velmora::server
