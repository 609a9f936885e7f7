#include "server/request_decoding.h"

#include "platform/core/service_error.h"
#include "protocol/wire_values.h"

namespace velmora::server {

namespace {

[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

// Document references are made through a database object; the server's never
// answers a call itself, it only names documents.
class NamingOnlyDatabase final : public DocumentDatabase {
public:
    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference) override { refuse(); }
    QCoro::Task<QuerySnapshot> runQuery(Query) override { refuse(); }
    QCoro::Task<> commit(std::vector<WriteOperation>) override { refuse(); }

private:
    [[noreturn]] static void refuse()
    {
        throw ServiceError(QStringLiteral("internal"), QStringLiteral("The naming database holds no documents."));
    }
};

NamingOnlyDatabase& namingDatabase()
{
    static NamingOnlyDatabase database;
    return database;
}

} // namespace

QStringList decodeDocumentPath(const google::protobuf::RepeatedPtrField<std::string>& segments)
{
    QStringList path = wire::decodePath(segments);
    // Checked one by one before they are joined: a "/" inside a segment would
    // otherwise address another document.
    for (const QString& segment : path)
        checkDocumentPathSegment(segment);
    if (path.size() < 2 || path.size() % 2 != 0)
        invalid(QStringLiteral("\"%1\" is not a document path.").arg(path.join(u'/')));
    return path;
}

DocumentReference documentAt(const QStringList& segments)
{
    documents::checkDocumentSegments(segments);
    return namingDatabase().doc(segments.join(u'/'));
}

std::vector<WriteOperation> decodeWrites(const backend::v1::CommitRequest& request)
{
    if (request.writes_size() > WriteBatch::kMaxOperations)
        invalid(QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(request.writes_size())
                    .arg(WriteBatch::kMaxOperations));
    std::vector<WriteOperation> writes;
    writes.reserve(size_t(request.writes_size()));
    for (const backend::v1::Write& in : request.writes()) {
        WriteOperation write;
        switch (in.kind()) {
        case backend::v1::Write::SET:
            write.kind = WriteOperation::Kind::Set;
            break;
        case backend::v1::Write::MERGE:
            write.kind = WriteOperation::Kind::Merge;
            break;
        case backend::v1::Write::DELETE:
            write.kind = WriteOperation::Kind::Delete;
            break;
        case backend::v1::Write::CREATE:
            write.kind = WriteOperation::Kind::Create;
            break;
        default:
            invalid(QStringLiteral("A write of an unknown kind was sent."));
        }
        write.document = namingDatabase().doc(decodeDocumentPath(in.document()).join(u'/'));
        if (write.kind != WriteOperation::Kind::Delete)
            write.data = wire::decodeMap(in.data());
        else if (in.data().nodes_size() > 0)
            invalid(QStringLiteral("A delete carries no data."));
        switch (in.precondition().kind()) {
        case backend::v1::Precondition::NONE:
            break;
        case backend::v1::Precondition::EXISTS:
            write.precondition = Precondition::exists();
            break;
        case backend::v1::Precondition::ABSENT:
            write.precondition = Precondition::absent();
            break;
        case backend::v1::Precondition::UNCHANGED:
            write.precondition.kind = Precondition::Kind::Unchanged;
            write.precondition.read = wire::decodeMap(in.precondition().read());
            break;
        default:
            invalid(QStringLiteral("A precondition of an unknown kind was sent."));
        }
        writes.push_back(std::move(write));
    }
    return writes;
}

QueryParts decodeQuery(const backend::v1::QueryRequest& request)
{
    QueryParts query;
    query.collection = wire::decodePath(request.collection());
    for (const backend::v1::Filter& filter : request.filters())
        query.filters.push_back({ wire::decodeText(filter.field()), wire::decodeValue(filter.equals()) });
    for (const backend::v1::Order& order : request.orders())
        query.orders.push_back({ wire::decodeText(order.field()), order.descending() });
    if (request.has_limit())
        query.limit = request.limit();
    if (request.has_start_after())
        query.startAfter.emplace(
            wire::decodeText(request.start_after().id()), wire::decodeMap(request.start_after().data()));
    return query;
}

} // namespace velmora::server
