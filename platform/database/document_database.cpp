/*
 * Builds the database's reference, query and batch objects. Each is a value holding the database
 * pointer and the path split into segments. Reads are handed to getDocument or runQuery; every
 * write is turned into a list of WriteOperation entries and handed to commit, so a single set and
 * a batch take the same route. The file also checks path segments, runs several reads in sequence
 * while keeping each one's error, and makes random document ids.
 */
#include "platform/database/document_database.h"

#include "platform/core/service_error.h"

#include <QRandomGenerator>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace velmora {

namespace {

// "a/b" becomes [a, b], "a//b" becomes [a, "", b], and an empty path becomes one empty segment.
QStringList splitPath(const QString& path)
{
    // Empty segments are kept so that "a//b" is refused rather than read as "a/b".
    return path.split(u'/');
}

// The reference is returned only after the write completes; if the write throws, the exception
// reaches the caller instead.
QCoro::Task<DocumentReference> afterWrite(QCoro::Task<> write, DocumentReference written)
{
    co_await std::move(write);
    co_return written;
}

} // namespace

// Rejects, in this order: an empty segment, invalid UTF-16, "." or "..", and then per character a
// "/" or a C0, DEL or C1 control character.
void checkDocumentPathSegment(const QString& segment)
{
    if (segment.isEmpty())
        throw ServiceError(QStringLiteral("invalid-argument"), QStringLiteral("A document or collection id is empty."));
    // A lone surrogate has no UTF-8 form: two such ids would address one stored row.
    if (!QStringView(segment).isValidUtf16())
        throw ServiceError(
            QStringLiteral("invalid-argument"), QStringLiteral("A document or collection id is not valid text."));
    if (segment == u"." || segment == u"..")
        throw ServiceError(QStringLiteral("invalid-argument"),
            QStringLiteral("\"%1\" is not a valid document or collection id.").arg(segment));
    for (QChar c : segment) {
        if (c == u'/')
            throw ServiceError(
                QStringLiteral("invalid-argument"), QStringLiteral("The id \"%1\" holds a \"/\".").arg(segment));
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            throw ServiceError(QStringLiteral("invalid-argument"),
                QStringLiteral("A document or collection id holds a control character."));
    }
}

CollectionReference DocumentReference::parent() const
{
    // Drops the last segment: [students, a] gives the collection [students].
    return CollectionReference(db_, segments_.mid(0, segments_.size() - 1));
}

CollectionReference DocumentReference::collection(const QString& collectionId) const
{
    return CollectionReference(db_, segments_ + QStringList { collectionId });
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const
{
    return db_->getDocument(*this);
}

QCoro::Task<> DocumentReference::set(ValueMap data, SetMode mode) const
{
    std::vector<WriteOperation> writes;
    // A single write goes through the same commit as a batch, with the mode choosing between a set
    // and a merge.
    writes.push_back(
        { mode == SetMode::Merge ? WriteOperation::Kind::Merge : WriteOperation::Kind::Set, *this, std::move(data) });
    return db_->commit(std::move(writes));
}

QCoro::Task<> DocumentReference::create(ValueMap data) const
{
    std::vector<WriteOperation> writes;
    writes.push_back({ WriteOperation::Kind::Create, *this, std::move(data) });
    return db_->commit(std::move(writes));
}

QCoro::Task<> DocumentReference::remove() const
{
    std::vector<WriteOperation> writes;
    writes.push_back({ WriteOperation::Kind::Delete, *this, {} });
    return db_->commit(std::move(writes));
}

Query Query::where(const QString& field, Value equals) const
{
    // Each builder copies the query and leaves the original unchanged. Filters and orders
    // accumulate in call order, while limit and startAfter replace any earlier value.
    Query refined = *this;
    refined.filters_.push_back({ field, std::move(equals) });
    return refined;
}

Query Query::orderBy(const QString& field, bool descending) const
{
    Query refined = *this;
    refined.orders_.push_back({ field, descending });
    return refined;
}

Query Query::limit(int count) const
{
    Query refined = *this;
    refined.limit_ = count;
    return refined;
}

Query Query::startAfter(DocumentSnapshot snapshot) const
{
    Query refined = *this;
    refined.startAfter_ = std::move(snapshot);
    return refined;
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    return db_->runQuery(*this);
}

std::optional<DocumentReference> CollectionReference::parent() const
{
    // A top-level collection has no parent document. [students, a, log] gives the document
    // [students, a].
    if (collection_.size() < 2)
        return std::nullopt;
    return DocumentReference(db_, collection_.mid(0, collection_.size() - 1));
}

DocumentReference CollectionReference::doc(const QString& documentId) const
{
    return DocumentReference(db_, collection_ + QStringList { documentId });
}

DocumentReference CollectionReference::doc() const
{
    return doc(db_->newDocumentId());
}

QCoro::Task<DocumentReference> CollectionReference::add(ValueMap data) const
{
    // The id is fixed before writing, so the returned reference names the document that was
    // written.
    DocumentReference created = doc();
    return afterWrite(created.set(std::move(data)), created);
}

WriteBatch& WriteBatch::set(
    const DocumentReference& document, ValueMap data, SetMode mode, Precondition precondition)
{
    // Operations are kept in call order and committed in that order. Create takes no precondition.
    operations_.push_back({ mode == SetMode::Merge ? WriteOperation::Kind::Merge : WriteOperation::Kind::Set, document,
        std::move(data), std::move(precondition) });
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& document, Precondition precondition)
{
    operations_.push_back({ WriteOperation::Kind::Delete, document, {}, std::move(precondition) });
    return *this;
}

WriteBatch& WriteBatch::create(const DocumentReference& document, ValueMap data)
{
    operations_.push_back({ WriteOperation::Kind::Create, document, std::move(data) });
    return *this;
}

QCoro::Task<> WriteBatch::commit() const
{
    // Leaves operations_ untouched, since commit is const.
    return db_->commit(operations_);
}

CollectionReference DocumentDatabase::collection(const QString& collectionId)
{
    return CollectionReference(this, QStringList { collectionId });
}

CollectionReference DocumentDatabase::collectionAt(const QString& path)
{
    return CollectionReference(this, splitPath(path));
}

DocumentReference DocumentDatabase::doc(const QString& path)
{
    return DocumentReference(this, splitPath(path));
}

WriteBatch DocumentDatabase::batch()
{
    return WriteBatch(this);
}

const DocumentSnapshot& ReadOutcome::snapshot() const
{
    if (error)
        std::rethrow_exception(error);
    return document;
}

const QuerySnapshot& ReadOutcome::query() const
{
    if (error)
        std::rethrow_exception(error);
    return documents;
}

// Runs the reads one at a time in request order. Each error is caught and stored at that read's
// index, so one failing read does not stop the rest; snapshot() or query() rethrows it later.
QCoro::Task<std::vector<ReadOutcome>> DocumentDatabase::readMany(std::vector<ReadRequest> reads)
{
    std::vector<ReadOutcome> outcomes(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        try {
            if (reads[i].isDocument())
                outcomes[i].document = co_await getDocument(reads[i].document());
            else
                outcomes[i].documents = co_await runQuery(reads[i].query());
        } catch (...) {
            outcomes[i].error = std::current_exception();
        }
    }
    co_return outcomes;
}

QCoro::Task<> DocumentDatabase::returnReleasedMemory()
{
    // A zero-length timer makes the caller resume on a later event-loop turn.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

void DocumentDatabase::releaseHeld(std::shared_ptr<void> answers)
{
    // Drops only this owner; the shared object is destroyed here only if no other shared_ptr holds
    // it.
    answers.reset();
}

QString DocumentDatabase::newDocumentId()
{
    // Sixty-two characters; sizeof - 1 leaves out the terminating nul, so bounded returns 0 to 61.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Twenty random characters. Nothing here checks whether the id is already in use.
    QString id(20, Qt::Uninitialized);
    for (QChar& c : id)
        c = QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof(kAlphabet) - 1))]);
    return id;
}

} // namespace velmora
