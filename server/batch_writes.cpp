#include "server/batch_writes.h"

#include "platform/core/service_error.h"
#include "platform/database/document_writes.h"
#include "platform/database/value_encoding.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace velmora::server {

namespace {

// What a batch holds at once beside its request: stored documents read ahead of the
// writes that need them, and written documents waiting to be stored.
constexpr qint64 kStoredBytesReadAhead = 4 * 1024 * 1024;
constexpr qint64 kWrittenBytesHeld = 4 * 1024 * 1024;

// A document's address: its parent collection's path and its id, as stored.
using Address = std::pair<QByteArray, QByteArray>;

Address addressOf(const QStringList& segments)
{
    return { segments.mid(0, segments.size() - 1).join(u'/').toUtf8(), segments.last().toUtf8() };
}

// A number PostgreSQL sent as text.
qint64 numberAt(const SqlRows& rows, int row, int column)
{
    return QByteArray(rows.data(row, column), rows.length(row, column)).toLongLong();
}

// The order key of each indexed field a document holds.
using IndexKeys = std::map<QString, QByteArray>;

IndexKeys indexKeysOf(const ValueMap* document, const QStringList& fields)
{
    IndexKeys keys;
    if (!document)
        return keys;
    for (const QString& field : fields)
        if (const Value* value = document->find(field))
            keys.emplace(field, documents::orderKey(*value));
    return keys;
}

// A document the batch has written and not yet stored, as the batch's later writes see it.
struct Written {
    // Its stored form; none when the batch deleted it.
    std::optional<QByteArray> data;
    // Found absent when first written: it is inserted, never upserted, so that a writer
    // that stored it meanwhile is noticed.
    bool insertOnly = false;
    // The first write that made it, which answers for it when another writer took its address.
    size_t firstWrite = 0;
    // Its index entries as stored and as written; a damaged stored document has all of
    // its entries removed.
    bool storedDamaged = false;
    IndexKeys storedKeys;
    IndexKeys writtenKeys;
};

// One stored document the batch locked: its size, and its bytes once read ahead.
struct Locked {
    qint64 bytes = 0;
    std::optional<QByteArray> data;
};

class BatchWriter {
public:
    BatchWriter(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
        const PostgresDocumentStore::WriteJudge* judge, qint64 maxDocumentBytes)
        : sql_(sql)
        , writes_(writes)
        , commitTime_(commitTime)
        , judge_(judge)
        , maxDocumentBytes_(maxDocumentBytes)
    {
    }

    void run();

private:
    void lockCollections();
    void lockStoredDocuments();
    // The stored form of the document at the address of write `place` as this
    // transaction holds it locked, read ahead with the next writes' documents.
    std::optional<QByteArray> storedForWrite(const Address& address, size_t place);
    void readAhead(size_t place);
    // Lets go of a locked document once the batch has written it.
    void forgetLocked(const Address& address);
    // What the batch has made of a document so far, or what is stored.
    std::optional<ValueMap> documentAt(const QStringList& path);
    void write(size_t place, std::exception_ptr& unmet);
    void store();
    [[noreturn]] void addressTaken(size_t place);

    SqlConnection& sql_;
    const std::vector<WriteOperation>& writes_;
    const Timestamp commitTime_;
    const PostgresDocumentStore::WriteJudge* judge_;
    const qint64 maxDocumentBytes_;

    std::vector<Address> addresses_;
    std::vector<bool> needsStored_;
    std::vector<bool> judgedByStored_;
    std::map<QByteArray, QStringList> fieldsOf_;
    // The stored documents locked at the start; those not found were absent then.
    std::map<Address, Locked> locked_;
    qint64 readAheadBytes_ = 0;
    std::map<Address, Written> written_;
    qint64 writtenBytes_ = 0;
    // Documents written and stored since the batch began: read again when written again.
    std::set<Address> stored_;
};

void BatchWriter::run()
{
    addresses_.reserve(writes_.size());
    for (const WriteOperation& write : writes_)
        addresses_.push_back(addressOf(write.document.segments()));
    lockCollections();
    needsStored_.reserve(writes_.size());
    judgedByStored_.reserve(writes_.size());
    for (size_t i = 0; i < writes_.size(); ++i) {
        const WriteOperation& write = writes_[i];
        judgedByStored_.push_back(judge_ && judge_->needsStored(write));
        needsStored_.push_back(judgedByStored_.back() || documents::needsStoredState(write)
            || write.kind == WriteOperation::Kind::Merge || !fieldsOf_[addresses_[i].first].isEmpty());
    }
    lockStoredDocuments();
    // A judged batch answers a failed precondition once every write has been judged;
    // the write it names is left out meanwhile.
    std::exception_ptr unmet;
    for (size_t i = 0; i < writes_.size(); ++i)
        write(i, unmet);
    if (unmet)
        std::rethrow_exception(unmet);
    store();
}

void BatchWriter::lockCollections()
{
    std::set<QByteArray> parents;
    for (const Address& address : addresses_)
        parents.insert(address.first);
    const SqlParam list = SqlParam::textArray({ parents.begin(), parents.end() });
    // The index locks first, in one order, then in a statement of its own (which sees
    // what committed while it waited) the fields indexed under them.
    sql_.run("SELECT pg_advisory_xact_lock_shared(hashtext(p)) FROM unnest($1::text[]) AS p", { list });
    const SqlRows rows = sql_.run(
        "SELECT parent, field FROM indexed_fields WHERE parent = ANY($1::text[]) ORDER BY parent, field", { list });
    for (const QByteArray& parent : parents)
        fieldsOf_[parent];
    for (int i = 0; i < rows.size(); ++i)
        fieldsOf_[rows.bytes(i, 0)].append(QString::fromUtf8(rows.bytes(i, 1)));
}

void BatchWriter::lockStoredDocuments()
{
    std::vector<const Address*> wanted;
    std::set<Address> named;
    for (size_t i = 0; i < writes_.size(); ++i)
        if (needsStored_[i] && named.insert(addresses_[i]).second)
            wanted.push_back(&addresses_[i]);
    if (wanted.empty())
        return;
    std::vector<QByteArray> parents;
    std::vector<QByteArray> ids;
    for (const Address* address : wanted) {
        parents.push_back(address->first);
        ids.push_back(address->second);
    }
    // Locked in address order; the documents come back with their sizes, and the bytes
    // of those first needed, up to what is read ahead at once.
    const SqlRows rows = sql_.run(
        "WITH locked AS MATERIALIZED (SELECT v.n, d.data FROM unnest($1::text[], $2::text[]) WITH ORDINALITY "
        "AS v (parent, id, n) JOIN documents AS d ON d.parent = v.parent COLLATE \"C\" AND d.id = v.id COLLATE \"C\" "
        "ORDER BY d.parent, d.id FOR UPDATE OF d) "
        "SELECT n::text, octet_length(data)::text, CASE WHEN sum(octet_length(data)) OVER (ORDER BY n) <= $3::bigint "
        "THEN data END FROM locked",
        { SqlParam::textArray(parents), SqlParam::textArray(ids),
            SqlParam::text(QByteArray::number(kStoredBytesReadAhead)) });
    for (int r = 0; r < rows.size(); ++r) {
        Locked& found = locked_[*wanted[size_t(numberAt(rows, r, 0) - 1)]];
        found.bytes = numberAt(rows, r, 1);
        if (!rows.isNull(r, 2)) {
            found.data = rows.bytes(r, 2);
            readAheadBytes_ += found.bytes;
        }
    }
}

std::optional<QByteArray> BatchWriter::storedForWrite(const Address& address, size_t place)
{
    if (stored_.count(address)) {
        const SqlRows rows = sql_.run("SELECT data FROM documents WHERE parent = $1 AND id = $2 FOR UPDATE",
            { SqlParam::text(address.first), SqlParam::text(address.second) });
        return rows.size() > 0 ? std::optional(rows.bytes(0, 0)) : std::nullopt;
    }
    const auto found = locked_.find(address);
    if (found == locked_.end())
        return std::nullopt;
    if (!found->second.data)
        readAhead(place);
    // Kept until a write of the batch changes it: a write whose precondition failed
    // leaves it as it was for the next.
    return found->second.data;
}

void BatchWriter::forgetLocked(const Address& address)
{
    const auto found = locked_.find(address);
    if (found == locked_.end())
        return;
    if (found->second.data)
        readAheadBytes_ -= found->second.bytes;
    locked_.erase(found);
}

void BatchWriter::readAhead(size_t place)
{
    // The documents of this write and the next ones still unread, up to what is read
    // ahead at once (at least this one).
    std::vector<Locked*> next;
    std::vector<QByteArray> parents;
    std::vector<QByteArray> ids;
    qint64 bytes = readAheadBytes_;
    for (size_t i = place; i < writes_.size(); ++i) {
        const auto found = locked_.find(addresses_[i]);
        if (found == locked_.end() || found->second.data || !needsStored_[i])
            continue;
        if (!next.empty() && bytes + found->second.bytes > kStoredBytesReadAhead)
            break;
        if (std::find(next.begin(), next.end(), &found->second) != next.end())
            continue;
        bytes += found->second.bytes;
        next.push_back(&found->second);
        parents.push_back(addresses_[i].first);
        ids.push_back(addresses_[i].second);
    }
    const SqlRows rows
        = sql_.run("SELECT v.n::text, d.data FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS v (parent, id, n) "
                   "JOIN documents AS d ON d.parent = v.parent COLLATE \"C\" AND d.id = v.id COLLATE \"C\"",
            { SqlParam::textArray(parents), SqlParam::textArray(ids) });
    // Each is locked by this transaction, so each is found as it was locked.
    for (int r = 0; r < rows.size(); ++r) {
        Locked& read = *next[size_t(numberAt(rows, r, 0) - 1)];
        read.data = rows.bytes(r, 1);
        readAheadBytes_ += read.bytes;
    }
}

std::optional<ValueMap> BatchWriter::documentAt(const QStringList& path)
{
    documents::checkDocumentSegments(path);
    const Address address = addressOf(path);
    std::optional<QByteArray> data;
    if (const auto written = written_.find(address); written != written_.end()) {
        data = written->second.data;
    } else {
        const SqlRows rows = sql_.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
            { SqlParam::text(address.first), SqlParam::text(address.second) });
        if (rows.size() > 0)
            data = rows.bytes(0, 0);
    }
    if (!data)
        return std::nullopt;
    try {
        return documents::decodeDocument(data->constData(), data->size());
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

void BatchWriter::write(size_t place, std::exception_ptr& unmet)
{
    const WriteOperation& write = writes_[place];
    const Address& address = addresses_[place];
    const QStringList& fields = fieldsOf_[address.first];
    const auto earlier = written_.find(address);
    const bool needsStored = needsStored_[place];

    std::optional<QByteArray> stored;
    if (needsStored)
        stored = earlier != written_.end() ? earlier->second.data : storedForWrite(address, place);
    std::optional<ValueMap> old;
    bool oldDamaged = false;
    if (stored) {
        try {
            old = documents::decodeDocument(stored->constData(), stored->size());
        } catch (const ServiceError& error) {
            if (error.code() != u"data-loss" || write.kind == WriteOperation::Kind::Merge)
                throw;
            oldDamaged = true;
        }
    }
    if (judge_) {
        const ValueMap unreadable;
        judge_->judge(write,
            judgedByStored_[place] ? (old ? &*old
                    : stored              ? &unreadable
                                          : nullptr)
                                   : nullptr,
            [this](const QStringList& path) { return documentAt(path); });
    }
    try {
        documents::checkStoredState(write, stored);
    } catch (const ServiceError&) {
        if (!judge_)
            throw;
        if (!unmet)
            unmet = std::current_exception();
        return;
    }

    std::optional<ValueMap> result;
    switch (write.kind) {
    case WriteOperation::Kind::Set:
    case WriteOperation::Kind::Create:
        result = documents::containsServerTimestamp(write.data) ? documents::resolvedForSet(write.data, commitTime_)
                                                                : write.data;
        break;
    case WriteOperation::Kind::Merge:
        result = documents::merged(old, write.data, commitTime_);
        break;
    case WriteOperation::Kind::Delete:
        break;
    }
    std::optional<QByteArray> encoded;
    if (result) {
        encoded = documents::encodeDocument(*result);
        if (encoded->size() > maxDocumentBytes_)
            throw ServiceError(QStringLiteral("invalid-argument"),
                QStringLiteral("The document %1 would be larger than %2 bytes.")
                    .arg(write.document.path())
                    .arg(maxDocumentBytes_));
    }

    Written* entry = nullptr;
    if (earlier != written_.end()) {
        entry = &earlier->second;
        writtenBytes_ -= entry->data ? entry->data->size() : 0;
    } else {
        forgetLocked(address);
        entry = &written_[address];
        entry->insertOnly = !stored && needsStored;
        entry->firstWrite = place;
        entry->storedDamaged = oldDamaged;
        entry->storedKeys = indexKeysOf(old ? &*old : nullptr, fields);
    }
    entry->data = std::move(encoded);
    entry->writtenKeys = indexKeysOf(result ? &*result : nullptr, fields);
    writtenBytes_ += entry->data ? entry->data->size() : 0;
    if (writtenBytes_ > kWrittenBytesHeld)
        store();
}

void BatchWriter::store()
{
    if (written_.empty())
        return;
    struct Rows {
        std::vector<QByteArray> parents, fields, values, ids;
        std::vector<size_t> places;
        void add(const Address& address, const QByteArray& value, const QString& field = {})
        {
            parents.push_back(address.first);
            ids.push_back(address.second);
            values.push_back(value);
            fields.push_back(field.toUtf8());
        }
    };
    Rows damaged, unindexed, deleted, inserted, upserted, indexed;
    // In the order the batch first wrote them: the order an outbox takes its requests in.
    std::vector<std::pair<const Address*, const Written*>> inOrder;
    inOrder.reserve(written_.size());
    for (const auto& [address, entry] : written_)
        inOrder.emplace_back(&address, &entry);
    std::sort(inOrder.begin(), inOrder.end(),
        [](const auto& a, const auto& b) { return a.second->firstWrite < b.second->firstWrite; });
    for (const auto& [addressOfEntry, entryInOrder] : inOrder) {
        const Address& address = *addressOfEntry;
        const Written& entry = *entryInOrder;
        if (entry.storedDamaged)
            damaged.add(address, {});
        for (const auto& [field, key] : entry.storedKeys) {
            const auto after = entry.writtenKeys.find(field);
            if (after == entry.writtenKeys.end() || after->second != key)
                unindexed.add(address, key, field);
        }
        for (const auto& [field, key] : entry.writtenKeys) {
            const auto before = entry.storedKeys.find(field);
            if (entry.storedDamaged || before == entry.storedKeys.end() || before->second != key)
                indexed.add(address, key, field);
        }
        if (!entry.data) {
            deleted.add(address, {});
        } else if (entry.insertOnly) {
            inserted.add(address, *entry.data);
            inserted.places.push_back(entry.firstWrite);
        } else {
            upserted.add(address, *entry.data);
        }
    }
    const auto text = [](const std::vector<QByteArray>& items) { return SqlParam::textArray(items); };
    if (!damaged.ids.empty())
        sql_.run("DELETE FROM field_index AS f USING unnest($1::text[], $2::text[]) AS v (parent, id) "
                 "WHERE f.parent = v.parent COLLATE \"C\" AND f.id = v.id COLLATE \"C\"",
            { text(damaged.parents), text(damaged.ids) });
    if (!unindexed.ids.empty())
        sql_.run("DELETE FROM field_index AS f USING unnest($1::text[], $2::text[], $3::bytea[], $4::text[]) "
                 "AS v (parent, field, value, id) WHERE f.parent = v.parent COLLATE \"C\" "
                 "AND f.field = v.field COLLATE \"C\" AND f.id = v.id COLLATE \"C\" AND f.value = v.value",
            { text(unindexed.parents), text(unindexed.fields), SqlParam::blobArray(unindexed.values),
                text(unindexed.ids) });
    if (!deleted.ids.empty())
        sql_.run("DELETE FROM documents AS d USING unnest($1::text[], $2::text[]) AS v (parent, id) "
                 "WHERE d.parent = v.parent COLLATE \"C\" AND d.id = v.id COLLATE \"C\"",
            { text(deleted.parents), text(deleted.ids) });
    if (!inserted.ids.empty()) {
        // A document found absent that another writer stored since is not inserted:
        // either the write loses (it needed the document absent) or the whole
        // transaction is tried again on what that writer left.
        const SqlRows rows = sql_.run(
            "INSERT INTO documents (parent, id, data) SELECT parent, id, data FROM unnest($1::text[], $2::text[], "
            "$3::bytea[]) WITH ORDINALITY AS v (parent, id, data, n) ORDER BY n ON CONFLICT DO NOTHING RETURNING "
            "parent, id",
            { text(inserted.parents), text(inserted.ids), SqlParam::blobArray(inserted.values) });
        if (rows.size() < int(inserted.ids.size())) {
            std::set<Address> made;
            for (int r = 0; r < rows.size(); ++r)
                made.emplace(rows.bytes(r, 0), rows.bytes(r, 1));
            size_t first = writes_.size();
            for (size_t i = 0; i < inserted.ids.size(); ++i)
                if (!made.count({ inserted.parents[i], inserted.ids[i] }))
                    first = std::min(first, inserted.places[i]);
            addressTaken(first);
        }
    }
    if (!upserted.ids.empty())
        sql_.run("INSERT INTO documents (parent, id, data) SELECT parent, id, data FROM unnest($1::text[], $2::text[], "
                 "$3::bytea[]) WITH ORDINALITY AS v (parent, id, data, n) ORDER BY n "
                 "ON CONFLICT (parent, id) DO UPDATE SET data = EXCLUDED.data",
            { text(upserted.parents), text(upserted.ids), SqlParam::blobArray(upserted.values) });
    if (!indexed.ids.empty())
        sql_.run("INSERT INTO field_index (parent, field, value, id) "
                 "SELECT * FROM unnest($1::text[], $2::text[], $3::bytea[], $4::text[]) ON CONFLICT DO NOTHING",
            { text(indexed.parents), text(indexed.fields), SqlParam::blobArray(indexed.values), text(indexed.ids) });
    for (const auto& [address, entry] : written_)
        stored_.insert(address);
    written_.clear();
    writtenBytes_ = 0;
}

void BatchWriter::addressTaken(size_t place)
{
    const WriteOperation& write = writes_[place];
    const bool mustBeAbsent = write.kind == WriteOperation::Kind::Create
        || write.precondition.kind == Precondition::Kind::Absent
        || write.precondition.kind == Precondition::Kind::Unchanged;
    if (!mustBeAbsent)
        throw SqlFailure { QStringLiteral("40001"), QStringLiteral("A document was stored by another writer."), false };
    sql_.run("ROLLBACK");
    throw ServiceError(write.kind == WriteOperation::Kind::Create ? QStringLiteral("already-exists")
                                                                  : QStringLiteral("failed-precondition"),
        QStringLiteral("The document %1 was written by another writer at the same time; nothing of the "
                       "batch was written.")
            .arg(write.document.path()));
}

} // namespace

void writeBatch(SqlConnection& sql, const std::vector<WriteOperation>& writes, Timestamp commitTime,
    const PostgresDocumentStore::WriteJudge* judge, qint64 maxDocumentBytes)
{
    BatchWriter(sql, writes, commitTime, judge, maxDocumentBytes).run();
}

} // namespace velmora::server
