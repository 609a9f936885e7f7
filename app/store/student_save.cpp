// Saving a student record as one merged students/{email} document.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

namespace {

bool sameElement(const Value& a, const Value& b)
{
    // Embedded records are the same entry when they carry the same id.
    if (a.isMap() && b.isMap()) {
        const Value& idA = a[QStringLiteral("id")];
        if (idA.isText() && !idA.toText().isEmpty())
            return idA == b[QStringLiteral("id")];
    }
    return a == b;
}

bool containsElement(const ValueList& list, const Value& element)
{
    return std::any_of(list.begin(), list.end(), [&](const Value& v) { return sameElement(v, element); });
}

// The stored value with the changes the record made since `base` laid over it: what
// the record changed wins, what it left alone keeps the stored value. Lists gain the
// record's new elements first and lose the ones it removed.
Value mergeChanges(const Value& base, const Value& local, const Value& stored)
{
    if (local == base)
        return stored.isNull() ? local : stored;
    if (local.isMap() && (stored.isMap() || stored.isNull())) {
        ValueMap out = stored.isMap() ? stored.toMap() : ValueMap();
        const ValueMap emptyMap;
        const ValueMap& baseMap = base.isMap() ? base.toMap() : emptyMap;
        for (const auto& [key, value] : local.toMap())
            out.insert(key, mergeChanges(baseMap.value(key), value, out.value(key)));
        for (const auto& [key, value] : baseMap)
            if (!local.toMap().contains(key))
                out.remove(key);
        return Value(std::move(out));
    }
    if (local.isList() && (stored.isList() || stored.isNull())) {
        const ValueList empty;
        const ValueList& baseList = base.isList() ? base.toList() : empty;
        const ValueList& localList = local.toList();
        ValueList out;
        for (const Value& v : localList)
            if (!containsElement(baseList, v))
                out.push_back(v);
        if (stored.isList())
            for (const Value& v : stored.toList()) {
                const bool removed = containsElement(baseList, v) && !containsElement(localList, v);
                if (!removed && !containsElement(out, v))
                    out.push_back(v);
            }
        return Value(std::move(out));
    }
    return local;
}

} // namespace

std::shared_ptr<StudentRecord> VelmoraStore::sharedStudent(const StudentRecord& record) const
{
    if (findStudent(record.email) == &record)
        if (std::shared_ptr<StudentRecord> indexed = studentIndex_.value(record.email.trimmed().toLower()).lock();
            indexed.get() == &record)
            return indexed;
    for (const auto& student : students)
        if (student.get() == &record)
            return student;
    // A record the store does not hold (a copy): saved as it is.
    return std::make_shared<StudentRecord>(record);
}

VelmoraStore::StoredStudentState& VelmoraStore::storedState(const std::shared_ptr<StudentRecord>& record)
{
    StoredStudentState& state = storedStudents_[record->email];
    // State left by an earlier record of the same address (deleted, or dropped by a
    // reload) says nothing about this one.
    if (state.record.lock() != record) {
        state = StoredStudentState();
        state.record = record;
    }
    return state;
}

void VelmoraStore::StoredStudentState::know(const ValueMap& document, bool documentExists)
{
    know(StoredFields(document), documentExists);
}

void VelmoraStore::StoredStudentState::know(StoredFields fields, bool documentExists)
{
    known = true;
    placeholder.clear();
    stored = std::move(fields);
    exists = documentExists;
}

void VelmoraStore::markStudentStored(const std::shared_ptr<StudentRecord>& record, const ValueMap& storedDocument)
{
    storedState(record).know(storedDocument, true);
}

QCoro::Task<> VelmoraStore::saveStudentToCloud(const StudentRecord& record)
{
    // A plain function: the coroutine below keeps the record alive by its shared handle.
    return saveAccessibleStudent(sharedStudent(record));
}

QCoro::Task<> VelmoraStore::saveAccessibleStudent(std::shared_ptr<StudentRecord> record)
{
    requireStudentAccess(record->email);
    co_await saveStudent(std::move(record));
}

// Only what the record changed since the stored document was last read or written is
// written, so that a copy this desktop holds never puts back older values of fields
// another desktop changed meanwhile. Keyed maps change entry by entry.
QCoro::Task<> VelmoraStore::saveStudent(std::shared_ptr<StudentRecord> record)
{
    if (!cloudEnabled)
        co_return;
    if (!storedState(record).known)
        co_await adoptStoredStudent(record);

    const ValueMap document = studentDocument(*record);
    const StoredStudentState& before = storedState(record);
    const QStringList& keyed = keyedMapNames();
    ValueMap changes;
    for (const auto& [key, value] : document) {
        if (before.stored.holdsSame(key, value))
            continue;
        if (!keyed.contains(key) || !before.stored.holdsMap(key) || !value.isMap()) {
            changes.insert(key, value);
            continue;
        }
        changes.insert(key, Value(before.stored.changedEntries(key, value.toMap())));
    }
    // A student stored before is saved only while it is still stored: a save on its
    // way while another desktop deletes the student never brings the record back.
    const Precondition stillStored = before.exists ? Precondition::exists() : Precondition();
    // What is written is what the next save compares against; taken before the await,
    // as a change made meanwhile is not part of this write.
    StoredFields written = before.stored;
    for (const auto& [key, value] : changes)
        written.set(key, document.value(key));

    WriteBatch batch = database().batch();
    batch.merge(database().collection(QStringLiteral("students")).doc(record->email), std::move(changes), stillStored);
    co_await batch.commit();
    storedState(record).know(std::move(written), true);
}

// Before a placeholder's first save: a stored student of that address is read, and
// the placeholder's own changes are laid over it, so that nothing stored is lost.
QCoro::Task<> VelmoraStore::adoptStoredStudent(std::shared_ptr<StudentRecord> record)
{
    const DocumentSnapshot snapshot =
        co_await database().collection(QStringLiteral("students")).doc(record->email).get();
    StoredStudentState& state = storedState(record);
    if (!snapshot.exists) {
        state.know(StoredFields(), false);
        co_return;
    }
    // The stored student as the reading rules give it, from a fresh placeholder.
    StudentRecord stored(QStringLiteral("New Student"), record->email, QString(), QStringLiteral("Not set"),
                         QStringLiteral("Upcoming intake"));
    applyStudentData(stored, snapshot.data);
    const ValueMap storedDocument = studentDocument(stored);

    const ValueMap local = studentDocument(*record);
    ValueMap merged;
    for (const auto& [key, value] : local)
        merged.insert(key, mergeChanges(state.placeholder.value(key), value, storedDocument.value(key)));
    StudentRecord result = *record;
    applyStudentData(result, merged);
    *record = std::move(result);

    storedState(record).know(snapshot.data, true);
}

} // namespace velmora
