// Saving a student record as one merged students/{email} document.

#include "app/store/velmora_store.h"

#include "app/records/deployment_settings.h"
#include "app/records/user_role.h"
#include "app/store/concurrent_writes.h"
#include "app/store/document_changes.h"
#include "app/store/unreadable_student.h"

#include "platform/database/document_database.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

// Said when a save finds the student it read no longer stored.
const char* const kStudentGone = "This student record no longer exists.";

// Said when the session a save was made in ended before the save was written.
const char* const kSessionEndedUnsaved = "Your session ended before this change was saved.";

// The fields of `merged` that differ from the stored document, as a merge writes them:
// lists and plain fields whole, maps entry by entry with a delete-field for each entry
// of `read` (the stored document as the reading rules give it) that `merged` dropped.
// Compared with the stored bytes, so that a field stored in another order or without
// the values the reading rules fill in is written out from what is stored now.
ValueMap changedFields(const ValueMap& stored, const ValueMap& read, const ValueMap& merged)
{
    ValueMap out;
    for (const auto& [key, value] : merged) {
        const Value* before = stored.find(key);
        if (before && *before == value)
            continue;
        if (!before || !value.isMap() || !before->isMap()) {
            out.insert(key, value);
            continue;
        }
        ValueMap entries;
        for (const auto& [entry, entryValue] : value.toMap())
            if (const Value* was = before->toMap().find(entry); !was || !(*was == entryValue))
                entries.insert(entry, entryValue);
        if (const Value& wasRead = read.value(key); wasRead.isMap())
            for (const auto& [entry, was] : wasRead.toMap())
                if (!value.toMap().contains(entry))
                    entries.insert(entry, Value::deleteField());
        if (!entries.isEmpty())
            out.insert(key, Value(std::move(entries)));
    }
    return out;
}

// How many notifications a student keeps, newest first.
constexpr qsizetype kNotificationsKept = 24;

// What the record's changes laid over another desktop's must still hold: a university
// with a chosen course stays shortlisted (the choice implies it, whichever desktop
// removed it), and notifications added here and elsewhere keep the newest allowed.
void keepStudentRules(ValueMap& merged, const DocumentChanges& changes, const ValueMap& storedNow)
{
    const QString shortlistKey = QStringLiteral("shortlistedUniversityIds");
    const QString choicesKey = QStringLiteral("selectedCourseByUniversity");
    const QString requestsKey = QStringLiteral("applicationRequestUniversityIds");
    // A requested university's course choice is settled: whatever a desktop that did not
    // know of the request changed, the stored choice stays.
    const Value& storedChoices = storedNow.value(choicesKey);
    const Value& storedRequests = storedNow.value(requestsKey);
    if (storedChoices.isMap() && storedRequests.isList()) {
        ValueMap choices = merged.value(choicesKey).isMap() ? merged.value(choicesKey).toMap() : ValueMap();
        bool kept = false;
        for (const Value& id : storedRequests.toList()) {
            const Value* stored = id.isText() ? storedChoices.toMap().find(id.toText()) : nullptr;
            if (stored && !(choices.value(id.toText()) == *stored)) {
                choices.insert(id.toText(), *stored);
                kept = true;
            }
        }
        if (kept)
            merged.insert(choicesKey, Value(std::move(choices)));
    }
    // A university with a chosen course, or one the student asked staff to apply to,
    // stays shortlisted, whichever desktop removed it.
    ValueList shortlist = merged.value(shortlistKey).isList() ? merged.value(shortlistKey).toList() : ValueList();
    bool added = false;
    const auto keepShortlisted = [&](const Value& id) {
        if (std::find(shortlist.begin(), shortlist.end(), id) == shortlist.end()) {
            shortlist.push_back(id);
            added = true;
        }
    };
    if (const Value& choices = merged.value(choicesKey); choices.isMap())
        for (const auto& [universityId, course] : choices.toMap())
            keepShortlisted(Value(universityId));
    if (const Value& requests = merged.value(requestsKey); requests.isList())
        for (const Value& id : requests.toList())
            keepShortlisted(id);
    if (added)
        merged.insert(shortlistKey, Value(std::move(shortlist)));
    // The accommodation status a selection sets follows the merged list: a desktop whose
    // own list emptied does not store "Not started" beside listings chosen elsewhere.
    const QString statusKey = QStringLiteral("accommodationStatus");
    if (changes.fieldNames().contains(QStringLiteral("selectedAccommodationIds"))) {
        const auto holdsAny = [&merged](const char* key) {
            const Value& list = merged.value(QString::fromLatin1(key));
            return list.isList() && !list.toList().empty();
        };
        const bool chosen = holdsAny("selectedAccommodationIds") || holdsAny("accommodationRequestListingIds");
        const Value& status = merged.value(statusKey);
        if (chosen && status == Value(QStringLiteral("Not started")))
            merged.insert(statusKey, Value(QStringLiteral("Options selected")));
        else if (!chosen && status == Value(QStringLiteral("Options selected")))
            merged.insert(statusKey, Value(QStringLiteral("Not started")));
    }
    const QString notificationsKey = QStringLiteral("notifications");
    if (changes.fieldNames().contains(notificationsKey))
        if (const Value& notifications = merged.value(notificationsKey);
            notifications.isList() && qsizetype(notifications.toList().size()) > kNotificationsKept) {
            ValueList kept = notifications.toList();
            kept.resize(size_t(kNotificationsKept));
            merged.insert(notificationsKey, Value(std::move(kept)));
        }
}

// Each requested case whose id the merged document lacks is stored as given, after the
// cases it holds. A requested case that is stored keeps what staff made of it: a desktop
// that did not show it makes it anew at the start, and that copy gives way to the stored
// one but for the university and course the request names.
void keepRequestedCases(ValueMap& merged, const ValueList& requestedCases, const ValueMap& storedNow)
{
    const QString casesKey = QStringLiteral("applicationCases");
    ValueList cases = merged.value(casesKey).isList() ? merged.value(casesKey).toList() : ValueList();
    const ValueList storedCases = storedNow.value(casesKey).isList() ? storedNow.value(casesKey).toList() : ValueList();
    const QStringList namedByRequest { QStringLiteral("id"), QStringLiteral("universityId"),
        QStringLiteral("universityName"), QStringLiteral("courseSlug"), QStringLiteral("courseName") };
    bool changed = false;
    for (const Value& requested : requestedCases) {
        const QString id = listEntryIdentity(requested);
        const auto sameId = [&id](const Value& c) { return listEntryIdentity(c) == id; };
        const auto entry = std::find_if(cases.begin(), cases.end(), sameId);
        if (entry == cases.end()) {
            cases.push_back(requested);
            changed = true;
            continue;
        }
        const auto stored = std::find_if(storedCases.begin(), storedCases.end(), sameId);
        if (stored == storedCases.end() || *stored == *entry || !stored->isMap() || !entry->isMap())
            continue;
        const ValueMap made = entry->toMap();
        ValueMap kept = stored->toMap();
        bool renamed = false;
        for (const QString& key : namedByRequest)
            if (const Value* named = made.find(key); named && !(kept.value(key) == *named)) {
                kept.insert(key, *named);
                renamed = true;
            }
        if (const Value* updated = made.find(QStringLiteral("lastUpdated")); renamed && updated)
            kept.insert(QStringLiteral("lastUpdated"), *updated);
        *entry = Value(std::move(kept));
        changed = true;
    }
    if (changed)
        merged.insert(casesKey, Value(std::move(cases)));
}

// A record of the address as nothing has changed it, over which the reading rules lay a
// stored document.
StudentRecord bareStudent(const QString& email)
{
    return StudentRecord(QStringLiteral("New Student"), email, QString(), QStringLiteral("Not set"),
        QStringLiteral("Upcoming intake"));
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

void VelmoraStore::markStudentStored(const std::shared_ptr<StudentRecord>& record)
{
    // A copy of the record as it is now (sharing its texts and lists with the record
    // until either changes) is what a first save compares against; its document and
    // prints are made only then.
    storedState(record).know(StoredFields::whenAsked([read = *record] { return studentDocument(read); }), true);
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

// What the record changed since the stored document was last read or written is laid,
// entry by entry, over the document as stored now, and written only while the document
// is still as read; when another desktop wrote in between, the save reads and lays its
// changes over again. So a copy this desktop holds never puts back older values of
// anything another desktop changed meanwhile, and of two changes to one entry the later
// write wins. Afterwards the record shows what is stored.
QCoro::Task<> VelmoraStore::saveStudent(std::shared_ptr<StudentRecord> record)
{
    // A plain function: the coroutine below owns the record's handle and the list.
    return saveStudent(std::move(record), std::function<ValueList(const ValueMap&)>());
}

QCoro::Task<> VelmoraStore::saveStudent(
    std::shared_ptr<StudentRecord> record, std::function<ValueList(const ValueMap&)> requestedCases)
{
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    // The store may go while a call is on its way; nothing of it is touched then.
    const QPointer<VelmoraStore> alive(this);
    if (findStudent(record->email) == record.get())
        savedThisSession_.insert(record->email.trimmed().toLower());
    // Saves of one student from this desktop run one after another, each comparing with
    // what the one before it stored: two quick clicks store the second.
    const WriteQueue::Turn turn = co_await studentSaves_.turn(record->email.trimmed().toLower());
    // A store that went while it waited: nothing is written, and nobody is left to tell.
    if (!turn.held())
        co_return;
    // A session that ended while it waited: nothing is written, and the change is not
    // reported as saved.
    if (!scope.current())
        throw std::runtime_error(kSessionEndedUnsaved);
    if (unreadableStudents_.contains(record->email.trimmed().toLower()))
        throw std::runtime_error(unreadableStudentSentence().toStdString());
    // The store's own record of the address holds what is known of it. A record the
    // store no longer holds (a reload replaced it meanwhile, or a copy) saves from what
    // was known when the save began and leaves the store's record alone.
    if (findStudent(record->email) == record.get())
        storedState(record);
    const auto owned = [this, &record]() -> StoredStudentState* {
        const auto found = storedStudents_.find(record->email);
        return found != storedStudents_.end() && found->second.record.lock() == record ? &found->second : nullptr;
    };
    const StoredStudentState start = owned() ? *owned() : StoredStudentState();
    const DocumentReference document = database().collection(QStringLiteral("students")).doc(record->email);
    // A stored document, or none, as the reading rules give it: the form saves compare
    // and merge in.
    const auto readForm = [&record](const ValueMap& data) {
        StudentRecord read = bareStudent(record->email);
        applyStudentData(read, data);
        return studentDocument(read);
    };

    const auto attempt = [&]() -> QCoro::Task<> {
        const StoredStudentState& known = owned() ? *owned() : start;
        const bool wasStored = known.known && known.exists;
        const ValueMap local = studentDocument(*record);
        StoredFields read = known.known ? known.stored : StoredFields(known.placeholder);
        const std::vector<std::pair<QString, QStringList>> doubts = known.doubts;
        for (const auto& [key, entries] : doubts)
            read.doubt(key, entries, local.value(key));
        const DocumentChanges changes = DocumentChanges::between(read, local);
        // A student not stored yet is stored even when the record changed nothing.
        if (wasStored && changes.isEmpty() && !requestedCases)
            co_return;

        const DocumentSnapshot snapshot = co_await document.get();
        if (!scope.current())
            throw std::runtime_error(kSessionEndedUnsaved);
        if (!snapshot.exists && wasStored)
            throw std::runtime_error(kStudentGone);
        std::optional<ValueMap> readable;
        try {
            readable = readForm(snapshot.data);
        } catch (const records::RecordReadError& error) {
            unreadableStudents_.insert(record->email.trimmed().toLower());
            throw UnreadableStudentError(error, unreadableStudentSentence());
        }
        const ValueMap storedNow = std::move(*readable);
        ValueMap merged = changes.appliedTo(storedNow);
        keepStudentRules(merged, changes, storedNow);
        if (requestedCases)
            keepRequestedCases(merged, requestedCases(merged), storedNow);
        WriteBatch batch = database().batch();
        if (!snapshot.exists) {
            batch.set(document, merged, SetMode::Replace, Precondition::absent());
        } else if (ValueMap changed = changedFields(snapshot.data, storedNow, merged); !changed.isEmpty()) {
            changed.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
            batch.merge(document, std::move(changed), Precondition::unchangedSince(snapshot));
        }
        std::exception_ptr failure;
        if (batch.size() > 0) {
            try {
                co_await batch.commit();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            // Whether a failed write was made is not always known (an answer lost on
            // the way): what it would have changed is no longer taken as stored, so the
            // next save writes the person's choice whatever was stored.
            if (StoredStudentState* const state = alive ? owned() : nullptr; state && !changedMeanwhile(failure))
                for (auto& doubt : changes.touched())
                    state->doubts.push_back(std::move(doubt));
            std::rethrow_exception(failure);
        }
        if (StoredStudentState* const state = alive ? owned() : nullptr)
            state->doubts.erase(state->doubts.begin(),
                state->doubts.begin() + qsizetype(std::min(doubts.size(), state->doubts.size())));
        if (!scope.current())
            co_return;

        // A read laid over the record meanwhile is left to the read; a change made here
        // meanwhile stays on the record for the save queued behind this one, which
        // compares with what this one stored.
        StoredStudentState* const state = owned();
        if (!state)
            co_return;
        const ValueMap now = studentDocument(*record);
        const ValueMap stored = readForm(merged);
        if (stored == local) {
            // What is stored is the record's own document: it prints as what was read,
            // but for the fields the record changed.
            StoredFields prints = read;
            for (const QString& key : changes.fieldNames())
                prints.set(key, local.value(key));
            state->know(std::move(prints), true);
            co_return;
        }
        state->know(StoredFields(stored), true);
        // Nothing from another desktop came in: the record keeps its own values, even
        // one the reading rules would put another way (a status its lists do not offer).
        if (stored == readForm(local))
            co_return;
        // What came in from elsewhere is shown, with this desktop's changes made meanwhile
        // laid over it; an entry an operation meanwhile asked to be written whatever is
        // stored (a request's course choice) is one of them.
        StoredFields before(local);
        for (const auto& [key, entries] : state->doubts)
            before.doubt(key, entries, now.value(key));
        const ValueMap shownDocument = now == local && state->doubts.empty()
            ? stored
            : DocumentChanges::between(before, now).appliedTo(stored);
        StudentRecord shown = *record;
        applyStudentData(shown, shownDocument);
        *record = std::move(shown);
        notify();
    };
    co_await retryWhenChanged(attempt);
}

QString VelmoraStore::unreadableStudentSentence() const
{
    if (currentRole != UserRole::student)
        return QStringLiteral("This student's stored record cannot be read, so nothing was saved over it. Ask the "
                              "main administrator to check the record.");
    const QString contact = DeploymentSettings::current().publicContactEmail;
    return QStringLiteral("Your student record cannot be read, so your changes cannot be saved. Please contact ")
        + (contact.isEmpty() ? QStringLiteral("your Velmora advisor") : QStringLiteral("Velmora at ") + contact)
        + QStringLiteral(" so the team can check it.");
}

void VelmoraStore::writeWhateverStored(
    const std::shared_ptr<StudentRecord>& record, const QString& key, QStringList entries)
{
    if (cloudEnabled && findStudent(record->email) == record.get())
        storedState(record).doubts.emplace_back(key, std::move(entries));
}

// Before a placeholder's first save: a stored student of that address is read, and
// the placeholder's own changes are laid over it, so that nothing stored is lost.
QCoro::Task<> VelmoraStore::adoptStoredStudent(std::shared_ptr<StudentRecord> record)
{
    const DocumentSnapshot snapshot =
        co_await database().collection(QStringLiteral("students")).doc(record->email).get();
    StoredStudentState& state = storedState(record);
    if (!snapshot.exists) {
        state.know(StoredFields(state.placeholder), false);
        co_return;
    }
    // The stored student as the reading rules give it, from a fresh placeholder.
    StudentRecord stored = bareStudent(record->email);
    applyStudentData(stored, snapshot.data);
    const ValueMap storedDocument = studentDocument(stored);

    const ValueMap merged
        = DocumentChanges::between(StoredFields(state.placeholder), studentDocument(*record)).appliedTo(storedDocument);
    StudentRecord result = *record;
    applyStudentData(result, merged);
    *record = std::move(result);

    storedState(record).know(storedDocument, true);
}

} // namespace velmora
