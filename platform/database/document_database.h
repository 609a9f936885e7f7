#pragma once

#include "platform/core/export.h"
#include "platform/core/value.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace velmora {

class DocumentDatabase;
class CollectionReference;

// One document as read. A missing document has exists == false and empty data.
struct VELMORA_PLATFORM_EXPORT DocumentSnapshot {
    QString id;
    QString path;
    bool exists = false;
    ValueMap data;

    // The field's value, or null when the field is absent.
    const Value& operator[](const QString& field) const { return data.value(field); }
};

// The documents a collection read or a query returned, in result order.
struct VELMORA_PLATFORM_EXPORT QuerySnapshot {
    std::vector<DocumentSnapshot> docs;

    bool isEmpty() const { return docs.empty(); }
    qsizetype size() const { return qsizetype(docs.size()); }
    std::vector<DocumentSnapshot>::const_iterator begin() const { return docs.begin(); }
    std::vector<DocumentSnapshot>::const_iterator end() const { return docs.end(); }
};

enum class SetMode {
    Replace, // the document becomes exactly the given map
    Merge, // deep merge: nested maps key by key, everything else replaced whole
};

// A document address: segments alternate collection id / document id. References
// are plain values and may name documents that do not exist; malformed segments are
// reported when the reference is used (code "invalid-argument").
class VELMORA_PLATFORM_EXPORT DocumentReference {
public:
    DocumentReference() = default;

    QString id() const { return segments_.isEmpty() ? QString() : segments_.last(); }
    // "students/{id}/communicationLog/{id}"
    QString path() const { return segments_.join(u'/'); }
    const QStringList& segments() const { return segments_; }
    DocumentDatabase* database() const { return db_; }

    CollectionReference parent() const;
    CollectionReference collection(const QString& collectionId) const;

    QCoro::Task<DocumentSnapshot> get() const;
    QCoro::Task<> set(ValueMap data, SetMode mode = SetMode::Replace) const;
    QCoro::Task<> merge(ValueMap data) const { return set(std::move(data), SetMode::Merge); }
    // Writes the document only when none is stored under this path; fails with
    // "already-exists" otherwise and writes nothing.
    QCoro::Task<> create(ValueMap data) const;
    // Removes the document only; its sub-collections stay.
    QCoro::Task<> remove() const;

    bool operator==(const DocumentReference& other) const { return segments_ == other.segments_; }

private:
    friend class DocumentDatabase;
    friend class CollectionReference;
    DocumentReference(DocumentDatabase* db, QStringList segments)
        : db_(db)
        , segments_(std::move(segments))
    {
    }

    DocumentDatabase* db_ = nullptr;
    QStringList segments_;
};

struct QueryFilter {
    QString field;
    Value value;
};

struct QueryOrder {
    QString field;
    bool descending = false;
};

// A read of one collection. Each builder call returns a refined copy.
//
// Semantics: an equality filter matches only a value of the same type and value
// (the text "true" is not true, the integer 1 is not the double 1.0) and never a
// missing field. orderBy returns only documents that have every ordered field.
// Ties, and queries without order, go by document id (in the direction of the last
// orderBy). limit applies after ordering; startAfter continues after the given
// snapshot's position in that order. Fields name top-level keys of the document.
class VELMORA_PLATFORM_EXPORT Query {
public:
    Query() = default;

    Query where(const QString& field, Value equals) const;
    Query orderBy(const QString& field, bool descending = false) const;
    // Must be positive.
    Query limit(int count) const;
    // The snapshot must come from a read of the same collection and, when the query
    // is ordered, hold every ordered field.
    Query startAfter(DocumentSnapshot snapshot) const;

    QCoro::Task<QuerySnapshot> get() const;

    DocumentDatabase* database() const { return db_; }
    // The collection's segments ("students", "{id}", "communicationLog").
    const QStringList& collectionSegments() const { return collection_; }
    QString collectionPath() const { return collection_.join(u'/'); }
    const std::vector<QueryFilter>& filters() const { return filters_; }
    const std::vector<QueryOrder>& orders() const { return orders_; }
    const std::optional<int>& limitCount() const { return limit_; }
    const std::optional<DocumentSnapshot>& startAfterDocument() const { return startAfter_; }

protected:
    Query(DocumentDatabase* db, QStringList collection)
        : db_(db)
        , collection_(std::move(collection))
    {
    }

    DocumentDatabase* db_ = nullptr;
    QStringList collection_;

private:
    std::vector<QueryFilter> filters_;
    std::vector<QueryOrder> orders_;
    std::optional<int> limit_;
    std::optional<DocumentSnapshot> startAfter_;
};

// A collection; as a query it reads every document of the collection.
class VELMORA_PLATFORM_EXPORT CollectionReference : public Query {
public:
    CollectionReference() = default;

    QString id() const { return collection_.isEmpty() ? QString() : collection_.last(); }
    QString path() const { return collectionPath(); }
    // The document holding this collection; none for a top-level collection.
    std::optional<DocumentReference> parent() const;

    DocumentReference doc(const QString& documentId) const;
    // A reference with a fresh generated id (nothing is written).
    DocumentReference doc() const;
    // Writes a new document with a generated id and returns its reference.
    QCoro::Task<DocumentReference> add(ValueMap data) const;

private:
    friend class DocumentDatabase;
    friend class DocumentReference;
    CollectionReference(DocumentDatabase* db, QStringList segments)
        : Query(db, std::move(segments))
    {
    }
};

// What must hold of a document, just before a write of a batch is applied, for the
// batch to commit; otherwise the batch fails with "failed-precondition" and writes
// nothing. Writes earlier in the same batch count.
struct VELMORA_PLATFORM_EXPORT Precondition {
    enum class Kind { None, Exists, Absent, Unchanged };
    Kind kind = Kind::None;
    // Unchanged: the data the read found; the stored document must be equal to it.
    ValueMap read;

    static Precondition exists() { return { Kind::Exists, {} }; }
    static Precondition absent() { return { Kind::Absent, {} }; }
    // Unchanged since the read: the same data, or still absent when the read found
    // no document.
    static Precondition unchangedSince(const DocumentSnapshot& snapshot)
    {
        return snapshot.exists ? Precondition { Kind::Unchanged, snapshot.data } : absent();
    }
    bool operator==(const Precondition&) const = default;
};

struct WriteOperation {
    // Create is a set that fails with "already-exists" when the document is stored.
    enum class Kind { Set, Merge, Delete, Create };
    Kind kind = Kind::Set;
    DocumentReference document;
    ValueMap data;
    Precondition precondition = {};
};

// Writes committed together: all of them or none.
class VELMORA_PLATFORM_EXPORT WriteBatch {
public:
    static constexpr int kMaxOperations = 500;

    WriteBatch& set(const DocumentReference& document, ValueMap data, SetMode mode = SetMode::Replace,
        Precondition precondition = {});
    WriteBatch& merge(const DocumentReference& document, ValueMap data, Precondition precondition = {})
    {
        return set(document, std::move(data), SetMode::Merge, std::move(precondition));
    }
    WriteBatch& remove(const DocumentReference& document, Precondition precondition = {});
    // A set of a document that must not be stored yet ("already-exists" otherwise).
    WriteBatch& create(const DocumentReference& document, ValueMap data);

    int size() const { return int(operations_.size()); }
    const std::vector<WriteOperation>& operations() const { return operations_; }
    // More than kMaxOperations fails with "invalid-argument" and writes nothing.
    QCoro::Task<> commit() const;

private:
    friend class DocumentDatabase;
    explicit WriteBatch(DocumentDatabase* db)
        : db_(db)
    {
    }

    DocumentDatabase* db_ = nullptr;
    std::vector<WriteOperation> operations_;
};

// One entry of a many-reads call: a document get or a collection read.
class VELMORA_PLATFORM_EXPORT ReadRequest {
public:
    ReadRequest(DocumentReference document)
        : document_(std::move(document))
    {
    }
    ReadRequest(Query query)
        : query_(std::move(query))
    {
    }

    bool isDocument() const { return document_.has_value(); }
    // Only for a document get.
    const DocumentReference& document() const { return *document_; }
    // Only for a collection read.
    const Query& query() const { return query_; }
    // The document read or the collection queried.
    QString path() const { return document_ ? document_->path() : query_.collectionPath(); }

private:
    std::optional<DocumentReference> document_;
    Query query_;
};

// The outcome of one entry of a many-reads call: what the single call would have
// returned, or the error it would have failed with.
struct VELMORA_PLATFORM_EXPORT ReadOutcome {
    DocumentSnapshot document; // a get's answer
    QuerySnapshot documents; // a collection read's answer
    std::exception_ptr error;

    bool failed() const { return bool(error); }
    // The answer; throws the entry's error when it failed.
    const DocumentSnapshot& snapshot() const;
    const QuerySnapshot& query() const;
};

// The document database: collections of documents holding stored values.
//
// Every call returns a task that completes on the UI thread's event loop, never
// inside the call itself. Failures are ServiceError with a stable code:
//   "invalid-argument"   malformed path or id, sentinel in the wrong place, batch too large
//   "failed-precondition" the database is not open; a write's precondition does not hold
//   "already-exists"     a create found the document stored
//   "unavailable"        the database cannot be reached or written (also injected faults)
//   "data-loss"          the database file or a stored document is damaged
class VELMORA_PLATFORM_EXPORT DocumentDatabase {
public:
    virtual ~DocumentDatabase() = default;

    CollectionReference collection(const QString& collectionId);
    // A collection or document by its slash-separated path.
    CollectionReference collectionAt(const QString& path);
    DocumentReference doc(const QString& path);
    WriteBatch batch();

    // The operations the references forward to. Implementations take everything by
    // value and complete on the UI thread's event loop.
    virtual QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document) = 0;
    virtual QCoro::Task<QuerySnapshot> runQuery(Query query) = 0;
    // Answers many reads at once, the outcomes in the order of the reads. Each entry
    // has the ordering, limits and errors of its single call and reports its own
    // outcome: one entry failing (a bad path, an injected fault, a damaged document)
    // leaves the others answered. The call as a whole fails only as every call does
    // when the database is not open or is gone. This implementation makes the single
    // calls one after another; a database can answer them in one trip.
    virtual QCoro::Task<std::vector<ReadOutcome>> readMany(std::vector<ReadRequest> reads);
    // Applies the writes in order in one atomic commit.
    virtual QCoro::Task<> commit(std::vector<WriteOperation> writes) = 0;
    // A fresh document id: 20 characters of [A-Za-z0-9].
    virtual QString newDocumentId();

    // Lets go of answers (snapshots, outcomes, documents) the caller is done with. A
    // database that builds its answers on a thread of its own frees them there: memory
    // freed by the thread that allocated it keeps the two threads from queueing for
    // the allocator, which a load of thousands of documents otherwise does.
    template <typename Answers> void release(Answers&& answers)
    {
        releaseHeld(std::make_shared<std::decay_t<Answers>>(std::forward<Answers>(answers)));
    }

    // Hands back to the system the memory of the answers released before it, once they
    // are gone: after a load of thousands of documents the allocator would otherwise
    // keep all of it. Never fails; by default there is nothing to hand back.
    virtual QCoro::Task<> returnReleasedMemory();

protected:
    // Drops the last reference to the answers; by default at once.
    virtual void releaseHeld(std::shared_ptr<void> answers);
};

// Checks one collection or document id: refuses empty ids, "." and "..", ids that
// are not valid UTF-16 (a lone surrogate), and ids holding "/", NUL or other control
// characters. Throws ServiceError "invalid-argument".
VELMORA_PLATFORM_EXPORT void checkDocumentPathSegment(const QString& segment);

} // namespace velmora
