// Loading student documents with their sub-collections: the student's own record in
// a student session, every student in a staff session.

#include "app/store/velmora_store.h"

#include "platform/database/document_database.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <deque>
#include <map>

namespace velmora {

namespace {

// Students whose sub-collections are read at the same time in a staff load: the reads
// of the next window are in flight while one is applied, so the database's worker is
// never idle waiting for the next request.
constexpr int kStudentWindow = 16;
// Applying students whose reads have all arrived would otherwise run on without a
// break; the load gives the event loop a turn after this long.
constexpr qint64 kSliceNs = 2'000'000;

template <typename Record>
QList<Record> readEach(const QuerySnapshot& snapshot)
{
    QList<Record> out;
    out.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot)
        out.append(Record::fromMap(doc.data));
    return out;
}

template <typename Record>
QList<Record> readEachWithId(const QuerySnapshot& snapshot)
{
    QList<Record> out;
    out.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot)
        out.append(Record::fromMap(doc.id, doc.data));
    return out;
}

// The reads of one student document's sub-collections, started together.
struct SubcollectionReads {
    QCoro::Task<QuerySnapshot> chats;
    QCoro::Task<QuerySnapshot> directMessages;
    QCoro::Task<QuerySnapshot> sharedDocuments;
    QCoro::Task<QuerySnapshot> staffNotes; // staff sessions only
    QCoro::Task<QuerySnapshot> communicationLog;
};

SubcollectionReads startSubcollectionReads(const DocumentReference& student, bool withStaffNotes)
{
    SubcollectionReads reads;
    reads.chats = student.collection(QStringLiteral("chats")).orderBy(QStringLiteral("createdAt")).get();
    reads.directMessages =
        student.collection(QStringLiteral("directMessages")).orderBy(QStringLiteral("createdAt")).get();
    reads.sharedDocuments =
        student.collection(QStringLiteral("staffDocuments")).orderBy(QStringLiteral("uploadedAt"), true).get();
    if (withStaffNotes)
        reads.staffNotes =
            student.collection(QStringLiteral("staffNotes")).orderBy(QStringLiteral("createdAt"), true).get();
    reads.communicationLog =
        student.collection(QStringLiteral("communicationLog")).orderBy(QStringLiteral("occurredAt"), true).get();
    return reads;
}

// One student as read, not yet applied to the store.
struct LoadedStudent {
    ValueMap document;
    QList<ChatMessage> chatMessages;
    QList<DirectMessage> directMessages;
    QList<SharedDocument> sharedDocuments;
    QList<StaffNoteEntry> staffNotes;
    std::optional<QList<CommunicationLogEntry>> communicationLog;
};

// Waits for the reads; a failure of any but the contact log reaches the caller.
QCoro::Task<LoadedStudent> finishReads(SubcollectionReads reads, ValueMap document, bool withStaffNotes,
                                       bool contactLogRequired)
{
    LoadedStudent loaded;
    loaded.document = std::move(document);
    loaded.chatMessages = readEach<ChatMessage>(co_await std::move(reads.chats));
    loaded.directMessages = readEach<DirectMessage>(co_await std::move(reads.directMessages));
    loaded.sharedDocuments = readEachWithId<SharedDocument>(co_await std::move(reads.sharedDocuments));
    if (withStaffNotes)
        loaded.staffNotes = readEachWithId<StaffNoteEntry>(co_await std::move(reads.staffNotes));
    if (contactLogRequired) {
        loaded.communicationLog = readEachWithId<CommunicationLogEntry>(co_await std::move(reads.communicationLog));
    } else {
        try {
            loaded.communicationLog =
                readEachWithId<CommunicationLogEntry>(co_await std::move(reads.communicationLog));
        } catch (...) {
            // The student's own contact log is a nicety; the record loads without it.
        }
    }
    co_return loaded;
}

// What a staff load replaced, released bit by bit.
struct PreviousStudents {
    QList<std::shared_ptr<StudentRecord>> records;
    std::map<QString, QList<StaffNoteEntry>> notes;
    std::map<QString, QList<CommunicationLogEntry>> logs;

    bool isEmpty() const { return records.isEmpty() && notes.empty() && logs.empty(); }
    void release(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!records.isEmpty())
                records.removeLast();
            if (!notes.empty())
                notes.erase(notes.begin());
            if (!logs.empty())
                logs.erase(logs.begin());
        }
    }
};

} // namespace

QCoro::Task<> VelmoraStore::loadStudentFromCloud(QString email)
{
    if (!cloudEnabled)
        co_return;
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    const DocumentReference ref = database().collection(QStringLiteral("students")).doc(email);
    const DocumentSnapshot snapshot = co_await ref.get();
    if (!scope.current())
        co_return;
    if (!snapshot.exists) {
        // A first sign-in: the local record becomes the stored document.
        StudentRecord& record = studentByEmail(email);
        const auto shared = sharedStudent(record);
        StoredStudentState& state = storedState(shared);
        state.known = true;
        state.document = {};
        co_await saveStudentToCloud(record);
        co_return;
    }

    const LoadedStudent loaded =
        co_await finishReads(startSubcollectionReads(ref, false), snapshot.data, false, false);
    if (!scope.current())
        co_return;

    // Everything read: laid over a copy, so a bad key leaves the record as it was.
    const auto record = sharedStudent(ensureStudent(email));
    StudentRecord fresh = *record;
    applyStudentData(fresh, loaded.document);
    fresh.chatMessages = loaded.chatMessages;
    fresh.directMessages = loaded.directMessages;
    fresh.sharedDocuments = loaded.sharedDocuments;
    *record = std::move(fresh);
    markStudentStored(record);
    if (loaded.communicationLog)
        communicationLogByStudent[email] = *loaded.communicationLog;
    notify();
}

QCoro::Task<> VelmoraStore::loadStudentsFromCloud()
{
    if (!cloudEnabled || !staffDataAllowed())
        co_return;
    const SessionScope scope = sessionScope();
    // The previous students leave the lists at once but are let go a few at a time
    // between reads: dropping thousands of records in one go would hold the UI thread
    // for tens of milliseconds.
    PreviousStudents previous;
    previous.records.swap(students);
    rebuildStudentIndex();
    previous.notes.swap(staffNotesByStudent);
    previous.logs.swap(communicationLogByStudent);
    storedStudents_.clear();

    try {
        QuerySnapshot all = co_await database().collection(QStringLiteral("students")).get();
        if (!scope.current())
            co_return;

        // Reads of the next window are started before the current one is applied.
        std::deque<QCoro::Task<LoadedStudent>> inFlight;
        std::deque<QString> ids;
        qsizetype next = 0;
        const auto startUpTo = [&](qsizetype end) {
            for (; next < end && next < all.size(); ++next) {
                DocumentSnapshot& doc = all.docs[size_t(next)];
                inFlight.push_back(finishReads(startSubcollectionReads(database().collection(
                                                   QStringLiteral("students")).doc(doc.id), true),
                                               std::move(doc.data), true, true));
                ids.push_back(doc.id);
            }
        };
        startUpTo(kStudentWindow);
        qsizetype applied = 0;
        QElapsedTimer slice;
        slice.start();
        while (!inFlight.empty()) {
            if (slice.nsecsElapsed() > kSliceNs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!scope.current())
                    co_return;
                slice.restart();
            }
            if (applied % kStudentWindow == 0)
                startUpTo(applied + 2 * kStudentWindow);
            QCoro::Task<LoadedStudent> task = std::move(inFlight.front());
            inFlight.pop_front();
            const QString id = ids.front();
            ids.pop_front();
            const LoadedStudent loaded = co_await std::move(task);
            if (!scope.current())
                co_return;

            const QString email = id.trimmed().toLower();
            std::shared_ptr<StudentRecord> record;
            StudentRecord* const existing = findStudent(email);
            if (existing)
                record = sharedStudent(*existing);
            else
                record = std::make_shared<StudentRecord>(QStringLiteral("New Student"), email, QString(),
                                                         QStringLiteral("Not set"),
                                                         QStringLiteral("Upcoming intake"));
            StudentRecord fresh = *record;
            applyStudentData(fresh, loaded.document);
            fresh.chatMessages = loaded.chatMessages;
            fresh.directMessages = loaded.directMessages;
            fresh.sharedDocuments = loaded.sharedDocuments;
            *record = std::move(fresh);
            if (!existing)
                prependStudent(record);
            markStudentStored(record);
            staffNotesByStudent[id] = loaded.staffNotes;
            communicationLogByStudent[id] = loaded.communicationLog.value_or(QList<CommunicationLogEntry>());
            ++applied;
            previous.release(2);
        }
    } catch (...) {
        // The students read so far stay; the rest are missing until the next load.
    }
    if (!scope.current())
        co_return;
    notify();
    while (!previous.isEmpty()) {
        previous.release(kStudentWindow);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

} // namespace velmora
