/*
 * Turns the desktop's commit and query requests into WriteOperation lists and QueryParts, and
 * throws ServiceError "invalid-argument" on malformed input. Path segments have their raw byte
 * length capped first, are then decoded and checked, and are joined with "/" into references built
 * through one shared database object that refuses to read or write. decodeWrites makes two passes
 * over the batch: the first reads every kind and path and shows each to the admit callback, and
 * the second decodes data and preconditions. A refused write therefore stops the call before any
 * value is decoded. valueNodes counts value nodes straight from the raw messages, so a request can
 * be weighed without decoding it.
 */
#include "server/request_decoding.h"

#include "platform/core/service_error.h"
#include "protocol/wire_values.h"

namespace velmora::server {

namespace {

// Rejections raised in this file go through here, so a caller sees the single code
// "invalid-argument" for each of them.
[[noreturn]] void invalid(const QString& message)
{
    throw ServiceError(QStringLiteral("invalid-argument"), message);
}

// Document references are made through a database object; the server's never
// answers a call itself, it only names documents.
class NamingOnlyDatabase final : public DocumentDatabase {
public:
    // Reads, queries and commits all throw "internal" through refuse(). This object is used only
    // to build references with doc().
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
    // A function-local static is built once, on first use, and that initialisation is thread-safe.
    // Every reference made in this file shares this one object.
    static NamingOnlyDatabase database;
    return database;
}

// Ids are capped before they are decoded.
void checkIdLength(const std::string& id)
{
    // The check runs on the raw bytes before any decoding, so an oversized id costs no decoding
    // work. A 512-byte id passes and a 513-byte one is refused.
    if (qsizetype(id.size()) > kMaxIdBytes)
        invalid(QStringLiteral("An id longer than %1 bytes was sent.").arg(kMaxIdBytes));
}

void checkIdLengths(const google::protobuf::RepeatedPtrField<std::string>& segments)
{
    for (const std::string& segment : segments)
        checkIdLength(segment);
}

QString decodeId(const std::string& bytes)
{
    checkIdLength(bytes);
    return wire::decodeText(bytes);
}

QString decodeFieldName(const std::string& bytes)
{
    // Same byte cap as for ids, at 256 bytes, checked before the text is decoded.
    if (qsizetype(bytes.size()) > kMaxFieldNameBytes)
        invalid(QStringLiteral("A query names a field longer than %1 bytes.").arg(kMaxFieldNameBytes));
    return wire::decodeText(bytes);
}

} // namespace

QStringList decodeDocumentPath(const google::protobuf::RepeatedPtrField<std::string>& segments)
{
    // Lengths are checked on the raw bytes before decodePath does any work on them.
    checkIdLengths(segments);
    QStringList path = wire::decodePath(segments);
    // Checked one by one before they are joined: a "/" inside a segment would
    // otherwise address another document.
    for (const QString& segment : path)
        checkDocumentPathSegment(segment);
    // A document path alternates collection and id, so its length must be even and at least 2.
    // "users/alice" passes, while "users" (1), "users/alice/notes" (3) and an empty path (0) are
    // refused.
    if (path.size() < 2 || path.size() % 2 != 0)
        invalid(QStringLiteral("\"%1\" is not a document path.").arg(path.join(u'/')));
    return path;
}

DocumentReference documentAt(const QStringList& segments)
{
    // Server-built paths skip the wire decoding but still pass the document segment checks before
    // a reference is made.
    documents::checkDocumentSegments(segments);
    return namingDatabase().doc(segments.join(u'/'));
}

QStringList decodeCollectionPath(const google::protobuf::RepeatedPtrField<std::string>& segments)
{
    checkIdLengths(segments);
    QStringList path = wire::decodePath(segments);
    documents::checkCollectionSegments(path);
    return path;
}

qint64 valueNodes(const backend::v1::CommitRequest& request)
{
    qint64 nodes = 0;
    for (const backend::v1::Write& write : request.writes())
        nodes += write.data().nodes_size() + write.precondition().read().nodes_size();
    return nodes;
}

qint64 valueNodes(const backend::v1::QueryRequest& request)
{
    // Only start_after's data and each filter's equals value are counted. Ids and field names are
    // capped separately by byte length.
    qint64 nodes = request.start_after().data().nodes_size();
    for (const backend::v1::Filter& filter : request.filters())
        nodes += filter.equals().nodes_size();
    return nodes;
}

std::vector<WriteOperation> decodeWrites(
    const backend::v1::CommitRequest& request, const wire::DecodeLimits& limits, const AdmitWrite& admit)
{
    // The batch size is checked before the vector below is sized from writes_size.
    if (request.writes_size() > WriteBatch::kMaxOperations)
        invalid(QStringLiteral("A write batch holds %1 writes; at most %2 are allowed.")
                    .arg(request.writes_size())
                    .arg(WriteBatch::kMaxOperations));
    // One default WriteOperation per incoming write. Both passes fill the same element by index.
    std::vector<WriteOperation> writes(size_t(request.writes_size()));
    // Every path is read and admitted before the first value.
    for (int i = 0; i < request.writes_size(); ++i) {
        const backend::v1::Write& in = request.writes(i);
        WriteOperation& write = writes[size_t(i)];
        // Protobuf enums can carry values outside the named ones, so any other number reaches the
        // default case and is refused.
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
        const QStringList path = decodeDocumentPath(in.document());
        // admit throws to refuse. Because this loop admits every path before the second loop runs,
        // refusing write 3 means no value of any write has been decoded yet.
        if (admit)
            admit(write.kind, path);
        write.document = namingDatabase().doc(path.join(u'/'));
    }
    for (int i = 0; i < request.writes_size(); ++i) {
        const backend::v1::Write& in = request.writes(i);
        WriteOperation& write = writes[size_t(i)];
        // A delete must arrive with empty data. Every other kind has its map decoded under the
        // caller's limits.
        if (write.kind != WriteOperation::Kind::Delete)
            write.data = wire::decodeMap(in.data(), limits);
        else if (in.data().nodes_size() > 0)
            invalid(QStringLiteral("A delete carries no data."));
        switch (in.precondition().kind()) {
        // NONE leaves the precondition as the WriteOperation's default.
        case backend::v1::Precondition::NONE:
            break;
        case backend::v1::Precondition::EXISTS:
            write.precondition = Precondition::exists();
            break;
        case backend::v1::Precondition::ABSENT:
            write.precondition = Precondition::absent();
            break;
        case backend::v1::Precondition::UNCHANGED:
            // Unchanged is filled field by field: its kind, then the expected document decoded
            // from the precondition's read map.
            write.precondition.kind = Precondition::Kind::Unchanged;
            write.precondition.read = wire::decodeMap(in.precondition().read(), limits);
            break;
        default:
            invalid(QStringLiteral("A precondition of an unknown kind was sent."));
        }
    }
    return writes;
}

QueryParts decodeQuery(const backend::v1::QueryRequest& request, const wire::DecodeLimits& limits, const AdmitQuery& admit)
{
    QueryParts query;
    query.collection = decodeCollectionPath(request.collection());
    // The collection is admitted before any filter value or start_after document is decoded.
    if (admit)
        admit(query.collection);
    for (const backend::v1::Filter& filter : request.filters())
        query.filters.push_back({ decodeFieldName(filter.field()), wire::decodeValue(filter.equals(), limits) });
    for (const backend::v1::Order& order : request.orders())
        query.orders.push_back({ decodeFieldName(order.field()), order.descending() });
    // Without has_limit, query.limit keeps its default.
    if (request.has_limit())
        query.limit = request.limit();
    if (request.has_start_after())
        query.startAfter.emplace(decodeId(request.start_after().id()), wire::decodeMap(request.start_after().data(), limits));
    return query;
}

} // namespace velmora::server
