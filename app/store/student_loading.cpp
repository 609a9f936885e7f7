// Loading student documents with their sub-collections: the student's own record in
// a student session, every student in a staff session.

#include "app/store/velmora_store.h"
#include "app/store/unread_documents.h"
#include "app/store/unreadable_student.h"

#include "platform/database/document_database.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace velmora {

namespace {

// Students read in one page of a staff load; one many-reads call answers their
// sub-collections. Applying a page is broken into slices below.
constexpr qsizetype kStudentChunk = 64;
// Applying students whose reads have all arrived would otherwise run on without a
// break; the load gives the event loop a turn after this long.
constexpr qint64 kSliceNs = 2'000'000;

// Whose session a student is loaded for: a staff load also reads the staff notes, and
// needs the contact log where the student's own load can do without it.
enum class LoadFor { student, staff };

// The sub-collection reads of one student, in the order takeReads expects them.
std::vector<Query> subcollectionQueries(const DocumentReference& student, LoadFor loadFor)
{
    std::vector<Query> queries;
    queries.push_back(student.collection(QStringLiteral("chats")).orderBy(QStringLiteral("createdAt")));
    queries.push_back(student.collection(QStringLiteral("directMessages")).orderBy(QStringLiteral("createdAt")));
    queries.push_back(student.collection(QStringLiteral("staffDocuments")).orderBy(QStringLiteral("uploadedAt"), true));
    if (loadFor == LoadFor::staff)
        queries.push_back(student.collection(QStringLiteral("staffNotes")).orderBy(QStringLiteral("createdAt"), true));
    queries.push_back(
        student.collection(QStringLiteral("communicationLog")).orderBy(QStringLiteral("occurredAt"), true));
    return queries;
}

constexpr size_t readsPerStudent(LoadFor loadFor) { return loadFor == LoadFor::staff ? 5 : 4; }

// One student as read, not yet applied to the store.
struct LoadedStudent {
    ValueMap document;
    QList<ChatMessage> chatMessages;
    QList<DirectMessage> directMessages;
    QList<SharedDocument> sharedDocuments;
    QList<StaffNoteEntry> staffNotes;
    std::optional<QList<CommunicationLogEntry>> communicationLog;
};

// One student from its entries of a many-reads answer, starting at `first`. The first
// failed read is thrown; an entry that does not read is left out and counted in
// `unread`. In the student's own load the contact log is a nicety and the record loads
// without it.
LoadedStudent takeReads(const std::vector<ReadOutcome>& outcomes, size_t first, ValueMap document, LoadFor loadFor,
    UnreadDocuments& unread)
{
    LoadedStudent loaded;
    loaded.document = std::move(document);
    size_t next = first;
    loaded.chatMessages = readEachReadable<ChatMessage>(outcomes[next++].query(), readData<ChatMessage>, unread);
    loaded.directMessages
        = readEachReadable<DirectMessage>(outcomes[next++].query(), readData<DirectMessage>, unread);
    loaded.sharedDocuments
        = readEachReadable<SharedDocument>(outcomes[next++].query(), readWithId<SharedDocument>, unread);
    if (loadFor == LoadFor::staff)
        loaded.staffNotes
            = readEachReadable<StaffNoteEntry>(outcomes[next++].query(), readWithId<StaffNoteEntry>, unread);
    const ReadOutcome& log = outcomes[next];
    if (loadFor == LoadFor::staff || !log.failed())
        loaded.communicationLog
            = readEachReadable<CommunicationLogEntry>(log.query(), readWithId<CommunicationLogEntry>, unread);
    return loaded;
}

std::vector<ReadRequest> readsOf(std::vector<Query> queries)
{
    std::vector<ReadRequest> reads;
    reads.reserve(queries.size());
    for (Query& query : queries)
        reads.emplace_back(std::move(query));
    return reads;
}

// What a staff load replaced.
struct PreviousStudents {
    QList<std::shared_ptr<StudentRecord>> records;
    std::map<QString, QList<StaffNoteEntry>> notes;
    std::map<QString, QList<CommunicationLogEntry>> logs;
};

} // namespace

QCoro::Task<> VelmoraStore::loadStudentFromCloud(QString email)
{
    if (!cloudEnabled)
        co_return;
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    // Read after every save of the student this desktop has on its way, and before any
    // started meanwhile: the record shows what those saves stored.
    WriteQueue::Turn turn = co_await studentSaves_.turn(email.trimmed().toLower());
    if (!turn.held() || !scope.current())
        co_return;
    const DocumentReference ref = database().collection(QStringLiteral("students")).doc(email);
    const DocumentSnapshot snapshot = co_await ref.get();
    if (!scope.current())
        co_return;
    if (!snapshot.exists) {
        // The first save below takes its turn after this read.
        turn = WriteQueue::Turn();
        // A first sign-in: the local record becomes the stored document. Over a student
        // another desktop stores meanwhile it writes only what it changed from a bare
        // placeholder.
        StudentRecord& record = studentByEmail(email);
        const auto shared = sharedStudent(record);
        const StudentRecord bare(QStringLiteral("New Student"), shared->email, QString(), QStringLiteral("Not set"),
            QStringLiteral("Upcoming intake"));
        storedState(shared).know(studentDocument(bare), false);
        co_await saveStudentToCloud(record);
        co_return;
    }

    const std::vector<ReadOutcome> outcomes
        = co_await database().readMany(readsOf(subcollectionQueries(ref, LoadFor::student)));
    if (!scope.current())
        co_return;
    UnreadDocuments unread;
    const LoadedStudent loaded = takeReads(outcomes, 0, snapshot.data, LoadFor::student, unread);

    // Everything read: laid over a copy, so a bad key leaves the record as it was.
    const auto record = sharedStudent(ensureStudent(email));
    StudentRecord fresh = *record;
    try {
        applyStudentData(fresh, loaded.document);
    } catch (const records::RecordReadError& error) {
        // The stored document stays as it is until staff mend it; the bare record shown
        // meanwhile is never saved over it.
        unreadableStudents_.insert(email.trimmed().toLower());
        throw UnreadableStudentError(error, unreadableStudentSentence());
    }
    unreadableStudents_.remove(email.trimmed().toLower());
    fresh.chatMessages = loaded.chatMessages;
    fresh.directMessages = loaded.directMessages;
    fresh.sharedDocuments = loaded.sharedDocuments;
    *record = std::move(fresh);
    // What a save compares against is the record as the reading rules left it.
    markStudentStored(record);
    if (loaded.communicationLog)
        communicationLogByStudent[email] = *loaded.communicationLog;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadStudentFromCloud"));
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::loadStudentsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    // The previous students leave the lists at once and are let go by the database's
    // worker before it reads the new ones, so two copies of every student never live
    // together; off the UI thread, since dropping thousands of records in one go would
    // hold it for tens of milliseconds. A screen that still shows one keeps it by its
    // shared handle until its next refresh.
    {
        PreviousStudents previous;
        previous.records.swap(students);
        rebuildStudentIndex();
        previous.notes.swap(staffNotesByStudent);
        previous.logs.swap(communicationLogByStudent);
        database().release(std::move(previous));
        // What this desktop knew of them as stored goes the same way.
        database().release(std::exchange(storedStudents_, {}));
    }

    UnreadDocuments unread;
    try {
        // The students are read a page at a time, each page with its sub-collections, so
        // the documents of all of them are never held at once. As soon as a page is here
        // its reads and the page after it are asked for together, before the page read
        // earlier is applied: the database's worker reads both while the UI thread
        // applies, instead of waiting for the UI thread to ask for the next page.
        const CollectionReference studentsCollection = database().collection(QStringLiteral("students"));
        const auto pageAfter = [&](const QuerySnapshot* previous) {
            Query page = studentsCollection.limit(int(kStudentChunk));
            if (previous)
                page = page.startAfter(previous->docs.back());
            return page.get();
        };
        const auto readsOf = [&](const QuerySnapshot& page) {
            std::vector<ReadRequest> reads;
            reads.reserve(page.docs.size() * readsPerStudent(LoadFor::staff));
            for (const DocumentSnapshot& doc : page.docs)
                for (Query& query : subcollectionQueries(studentsCollection.doc(doc.id), LoadFor::staff))
                    reads.emplace_back(std::move(query));
            return database().readMany(std::move(reads));
        };
        QCoro::Task<QuerySnapshot> firstPage = pageAfter(nullptr);
        QuerySnapshot page = co_await std::move(firstPage);
        if (!scope.current())
            co_return;
        std::optional<QCoro::Task<std::vector<ReadOutcome>>> pageReads;
        std::optional<QCoro::Task<QuerySnapshot>> nextPage;
        const auto askAfter = [&](const QuerySnapshot& arrived) {
            if (arrived.docs.empty())
                return;
            pageReads = readsOf(arrived);
            if (arrived.size() == kStudentChunk)
                nextPage = pageAfter(&arrived);
        };
        askAfter(page);
        QElapsedTimer slice;
        slice.start();
        while (pageReads) {
            QCoro::Task<std::vector<ReadOutcome>> reads = std::move(*pageReads);
            pageReads.reset();
            std::vector<ReadOutcome> outcomes = co_await std::move(reads);
            if (!scope.current())
                co_return;
            QuerySnapshot next;
            if (nextPage) {
                QCoro::Task<QuerySnapshot> nextRead = std::move(*nextPage);
                nextPage.reset();
                next = co_await std::move(nextRead);
                if (!scope.current())
                    co_return;
                askAfter(next);
            }
            const qsizetype count = qsizetype(outcomes.size() / readsPerStudent(LoadFor::staff));
            std::vector<ValueMap> readDocuments;
            readDocuments.reserve(size_t(count));
            for (qsizetype k = 0; k < count; ++k) {
                if (slice.nsecsElapsed() > kSliceNs) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    if (!scope.current())
                        co_return;
                    slice.restart();
                }
                DocumentSnapshot& doc = page.docs[size_t(k)];
                const QString& id = doc.id;
                LoadedStudent loaded = takeReads(outcomes, size_t(k) * readsPerStudent(LoadFor::staff),
                    std::move(doc.data), LoadFor::staff, unread);

                const QString email = id.trimmed().toLower();
                std::shared_ptr<StudentRecord> record;
                StudentRecord* const existing = findStudent(email);
                if (existing)
                    record = sharedStudent(*existing);
                else
                    record = std::make_shared<StudentRecord>(QStringLiteral("New Student"), email, QString(),
                        QStringLiteral("Not set"), QStringLiteral("Upcoming intake"));
                StudentRecord fresh = *record;
                try {
                    applyStudentData(fresh, loaded.document);
                } catch (const std::exception&) {
                    // A student whose document does not read is left out, or as it was.
                    unread.note(doc, std::current_exception());
                    readDocuments.push_back(std::move(loaded.document));
                    continue;
                }
                fresh.chatMessages = std::move(loaded.chatMessages);
                fresh.directMessages = std::move(loaded.directMessages);
                fresh.sharedDocuments = std::move(loaded.sharedDocuments);
                *record = std::move(fresh);
                if (!existing)
                    prependStudent(record);
                markStudentStored(record);
                staffNotesByStudent[id] = std::move(loaded.staffNotes);
                communicationLogByStudent[id]
                    = std::move(loaded.communicationLog).value_or(QList<CommunicationLogEntry>());
                readDocuments.push_back(std::move(loaded.document));
            }
            // What was read is let go on the database's side.
            database().release(std::move(outcomes));
            database().release(std::move(readDocuments));
            page = std::move(next);
        }
    } catch (...) {
        // The students read so far stay; the rest are missing until the next load.
    }
    if (!scope.current())
        co_return;
    co_await reportUnreadDocuments(*this, std::move(unread), QStringLiteral("loadStudentsFromCloud"));
    if (!scope.current())
        co_return;
    notify();
    // The previous students and every document read are let go by now.
    QCoro::Task<> returned = database().returnReleasedMemory();
    co_await std::move(returned);
}

} // namespace velmora
