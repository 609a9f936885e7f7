#include "platform/database/embedded_document_database.h"

#include "platform/core/service_error.h"

namespace velmora {

class DocumentStoreWorker {};

EmbeddedDocumentDatabase::EmbeddedDocumentDatabase(QString dataDir)
    : dataDir_(std::move(dataDir)), filePath_(dataDir_ + u'/' + QLatin1String(kFileName))
{
}

EmbeddedDocumentDatabase::~EmbeddedDocumentDatabase() = default;

QCoro::Task<> EmbeddedDocumentDatabase::open()
{
    throw ServiceError(QStringLiteral("unavailable"), QStringLiteral("The document database is not built yet."));
    co_return;
}

QCoro::Task<DocumentSnapshot> EmbeddedDocumentDatabase::getDocument(DocumentReference)
{
    throw ServiceError(QStringLiteral("failed-precondition"), QStringLiteral("The document database is not open."));
    co_return {};
}

QCoro::Task<QuerySnapshot> EmbeddedDocumentDatabase::runQuery(Query)
{
    throw ServiceError(QStringLiteral("failed-precondition"), QStringLiteral("The document database is not open."));
    co_return {};
}

QCoro::Task<> EmbeddedDocumentDatabase::commit(std::vector<WriteOperation>)
{
    throw ServiceError(QStringLiteral("failed-precondition"), QStringLiteral("The document database is not open."));
    co_return;
}

} // namespace velmora
