/*
 * Tests how a staff store loads students from the database, either one student's own record or the
 * whole students collection, and how a loaded record is saved back. Each test writes documents and
 * sub-collection entries through the fixture, sometimes makes chosen reads fail, awaits a load,
 * and then checks the store's student list, its per-student staff-note and contact-log maps, and
 * the change signal. The tests cover which sub-collection reads a load can survive losing, where a
 * failing staff load stops, and that a later save merges over whatever is stored at that moment.
 */
#include "tests/store/store_fixture.h"

#include <algorithm>

namespace velmora::test {
namespace {

// Builds a UTC timestamp at a fixed hour on day d of one fixed month, so a larger d always sorts
// later; entries made with day(2) are newer than those made with day(1).
Value day(int d)
{
    return Value(QDateTime(QDate(2026, 2, d), QTime(10, 0), QTimeZone::utc()));
}

// A staff session: it loads every student, and any one student's own record.
class StudentLoadingTest : public StoreTest {
protected:
    StudentLoadingTest() { signIn(UserRole::staff, QStringLiteral("advisor@velmora.test")); }

    // A stored student with two entries in every sub-collection.
    void storeStudent(const QString& email, const QString& name)
    {
        // Sub-collections live under the student's document path, which is keyed by email.
        const QString doc = QStringLiteral("students/") + email;
        writeDocument(doc, {{QStringLiteral("name"), name}, {QStringLiteral("email"), email}});
        // Entry 1 is dated day(1) and entry 2 day(2), so the number in each text shows which order
        // a load returned them in.
        for (int i : {1, 2}) {
            const QString n = QString::number(i);
            writeDocument(doc + QStringLiteral("/chats/c") + n,
                          {{QStringLiteral("text"), QStringLiteral("chat ") + n}, {QStringLiteral("createdAt"), day(i)}});
            writeDocument(doc + QStringLiteral("/directMessages/m") + n,
                          {{QStringLiteral("text"), QStringLiteral("message ") + n}, {QStringLiteral("createdAt"), day(i)}});
            writeDocument(doc + QStringLiteral("/staffDocuments/staff-doc-") + n,
                          {{QStringLiteral("title"), QStringLiteral("doc ") + n}, {QStringLiteral("uploadedAt"), day(i)}});
            writeDocument(doc + QStringLiteral("/staffNotes/note-") + n,
                          {{QStringLiteral("note"), QStringLiteral("note ") + n}, {QStringLiteral("createdAt"), day(i)}});
            writeDocument(doc + QStringLiteral("/communicationLog/comm-") + n,
                          {{QStringLiteral("summary"), QStringLiteral("call ") + n}, {QStringLiteral("occurredAt"), day(i)}});
        }
        // Without the ordering field a document is not part of an ordered read.
        writeDocument(doc + QStringLiteral("/chats/undated"), {{QStringLiteral("text"), QStringLiteral("undated")}});
    }
};

TEST_F(StudentLoadingTest, OwnLoadReadsTheDocumentAndItsSubcollectionsInOrder)
{
    storeStudent(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    // The spy is created after the documents are written, so it counts only the load's signals.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadStudentFromCloud(QStringLiteral("ana@example.com")));
    const StudentRecord* s = store->findStudent(QStringLiteral("ana@example.com"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, QStringLiteral("Ana"));
    // Two chats, not three: the undated chat has no ordering field and is left out.
    ASSERT_EQ(s->chatMessages.size(), 2);
    EXPECT_EQ(s->chatMessages.first().text, QStringLiteral("chat 1")); // oldest first
    ASSERT_EQ(s->directMessages.size(), 2);
    EXPECT_EQ(s->directMessages.first().text, QStringLiteral("message 1"));
    ASSERT_EQ(s->sharedDocuments.size(), 2);
    EXPECT_EQ(s->sharedDocuments.first().id, QStringLiteral("staff-doc-2")); // newest first
    // at() throws if the load made no log entry for this student, so this line also checks that
    // the entry exists.
    const auto& log = store->communicationLogByStudent.at(QStringLiteral("ana@example.com"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.first().summary, QStringLiteral("call 2"));
    // Staff notes belong to staff sessions.
    EXPECT_TRUE(store->staffNotesByStudent.empty());
    EXPECT_GE(changed.count(), 1);
}

// A failed contact-log read still applies the record, just without a log entry; a failed
// direct-message read makes the whole load throw.
TEST_F(StudentLoadingTest, OwnLoadCarriesOnWithoutTheContactLogButNotWithoutMessages)
{
    storeStudent(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    db->faults().failReads(QStringLiteral("students/ana@example.com/communicationLog"));
    await(store->loadStudentFromCloud(QStringLiteral("ana@example.com")));
    EXPECT_EQ(store->findStudent(QStringLiteral("ana@example.com"))->name, QStringLiteral("Ana"));
    EXPECT_EQ(store->communicationLogByStudent.count(QStringLiteral("ana@example.com")), 0u);

    // A second store signed in as the student shares the same database, and its record starts as
    // the default that ensureStudent creates.
    VelmoraStore other(true, &services);
    other.currentRole = UserRole::student;
    other.currentUserEmail = QStringLiteral("ana@example.com");
    StudentRecord& mine = other.ensureStudent(QStringLiteral("ana@example.com"));
    db->faults().failReads(QStringLiteral("students/ana@example.com/directMessages"));
    EXPECT_THROW(await(other.loadStudentFromCloud(QStringLiteral("ana@example.com"))), ServiceError);
    // "New Student" is the default name, so the stored name "Ana" was not copied in before the
    // failure.
    EXPECT_EQ(mine.name, QStringLiteral("New Student")); // nothing applied
}

// No document exists for this email, so the load writes a default record; the faults prove it
// never reads that student's sub-collections.
TEST_F(StudentLoadingTest, FirstSignInWritesTheLocalRecordWithoutReadingSubcollections)
{
    // A read of a sub-collection would hit these faults and fail the load.
    db->faults().failReads(QStringLiteral("students/new@example.com/chats"));
    db->faults().failReads(QStringLiteral("students/new@example.com/directMessages"));
    await(store->loadStudentFromCloud(QStringLiteral("new@example.com")));
    // The stored fields match the defaults that the local record starts with.
    const ValueMap stored = readDocument(QStringLiteral("students/new@example.com"));
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("New Student")));
    EXPECT_EQ(stored.value(QStringLiteral("countryOfOrigin")), Value(QStringLiteral("Not set")));
    EXPECT_EQ(stored.value(QStringLiteral("intake")), Value(QStringLiteral("Upcoming intake")));
    EXPECT_EQ(store->students.size(), 1);
    db->faults().clear();
}

// The record and staff-note entry left over for "stale" are dropped because the load replaces
// everything rather than merging.
TEST_F(StudentLoadingTest, StaffLoadReplacesEveryStudentInReverseOfTheOrderReceived)
{
    storeStudent(QStringLiteral("a@example.com"), QStringLiteral("A"));
    storeStudent(QStringLiteral("b@example.com"), QStringLiteral("B"));
    store->ensureStudent(QStringLiteral("stale@example.com"));
    store->staffNotesByStudent[QStringLiteral("stale@example.com")] = {};

    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadStudentsFromCloud());
    // The collection is read in id order (a, then b); each new record goes first.
    ASSERT_EQ(store->students.size(), 2);
    EXPECT_EQ(store->students.at(0)->name, QStringLiteral("B"));
    EXPECT_EQ(store->students.at(1)->name, QStringLiteral("A"));
    EXPECT_EQ(store->students.at(1)->chatMessages.size(), 2);
    // Two entries, one for each loaded student; the stale entry is gone.
    EXPECT_EQ(store->staffNotesByStudent.size(), 2u);
    const auto& notes = store->staffNotesByStudent.at(QStringLiteral("a@example.com"));
    ASSERT_EQ(notes.size(), 2);
    // Staff notes come back newest first, so "note 2" leads.
    EXPECT_EQ(notes.first().note, QStringLiteral("note 2"));
    EXPECT_EQ(store->communicationLogByStudent.at(QStringLiteral("b@example.com")).size(), 2);
    EXPECT_GE(changed.count(), 1);
}

// The load reads a, then b, and fails at b's staff notes: a is kept, b and c are never added, and
// the load swallows the error instead of throwing.
TEST_F(StudentLoadingTest, StaffLoadStopsAtAFailureKeepingTheStudentsBeforeIt)
{
    storeStudent(QStringLiteral("a@example.com"), QStringLiteral("A"));
    storeStudent(QStringLiteral("b@example.com"), QStringLiteral("B"));
    storeStudent(QStringLiteral("c@example.com"), QStringLiteral("C"));
    db->faults().failReads(QStringLiteral("students/b@example.com/staffNotes"));
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    EXPECT_NO_THROW(await(store->loadStudentsFromCloud()));
    ASSERT_EQ(store->students.size(), 1);
    EXPECT_EQ(store->students.first()->name, QStringLiteral("A"));
    EXPECT_EQ(store->findStudent(QStringLiteral("b@example.com")), nullptr);
    // Exactly one change signal is sent, even though the load ended early.
    EXPECT_EQ(changed.count(), 1);
}

// acceptedPolicies holds a text value here, which makes b's document unreadable, so b is skipped
// without a partial record.
TEST_F(StudentLoadingTest, StaffLoadOfABadDocumentAddsNoHalfReadStudent)
{
    storeStudent(QStringLiteral("a@example.com"), QStringLiteral("A"));
    writeDocument(QStringLiteral("students/b@example.com"),
                  {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("acceptedPolicies"), QStringLiteral("yes")}});
    await(store->loadStudentsFromCloud());
    ASSERT_EQ(store->students.size(), 1);
    EXPECT_EQ(store->students.first()->name, QStringLiteral("A"));
}

// Even an empty collection replaces the stored list, dropping the stale record, and sends one
// change signal.
TEST_F(StudentLoadingTest, StaffLoadOfAnEmptyCollectionLeavesNoStudents)
{
    store->ensureStudent(QStringLiteral("stale@example.com"));
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->loadStudentsFromCloud());
    EXPECT_TRUE(store->students.isEmpty());
    EXPECT_EQ(changed.count(), 1);
}

// A save writes its change over the document as it is stored now, keeping a field changed
// elsewhere in the meantime, and copies that field back into the local record.
TEST_F(StudentLoadingTest, LoadedStudentsSaveTheirChangeOverWhatIsStoredNow)
{
    const QString path = QStringLiteral("students/a@example.com");
    storeStudent(QStringLiteral("a@example.com"), QStringLiteral("A"));
    await(store->loadStudentsFromCloud());
    StudentRecord& a = store->studentByEmail(QStringLiteral("a@example.com"));
    // Another desktop changes the phone after this one loaded.
    ValueMap elsewhere = readDocument(path);
    elsewhere.insert(QStringLiteral("phone"), Value(QStringLiteral("+44 20 7946 0000")));
    writeDocument(path, elsewhere);
    a.visaStatus = QStringLiteral("In progress");
    await(store->saveStudentToCloud(a));
    const ValueMap stored = readDocument(path);
    EXPECT_EQ(stored.value(QStringLiteral("visaStatus")), Value(QStringLiteral("In progress")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("+44 20 7946 0000")));
    EXPECT_EQ(a.phone, QStringLiteral("+44 20 7946 0000"));
}

// More students than one many-reads chunk holds, each with its own number of entries
// (none to three) in every sub-collection.
class ManyStudentsLoadTest : public StudentLoadingTest {
protected:
    // The chunk size is not fixed here; 150 is meant to be more than one chunk.
    static constexpr int kStudents = 150;

    // The number is zero-padded to three digits so that id order matches number order: 7 becomes
    // s007, which sorts before s010. Without padding, s10 would sort before s7.
    static QString emailOf(int n) { return QStringLiteral("s%1@example.com").arg(n, 3, 10, QLatin1Char('0')); }
    // Gives 0 to 3 entries, so n=0, 4, 8 and so on have none; those students must still load with
    // empty lists.
    static int entriesOf(int n) { return n % 4; }

    void SetUp() override
    {
        for (int n = 0; n < kStudents; ++n) {
            const QString doc = QStringLiteral("students/") + emailOf(n);
            // One batch per student stores the document and all its entries together.
            WriteBatch batch = db->batch();
            batch.set(db->doc(doc), { { QStringLiteral("name"), QStringLiteral("Student %1").arg(n) } });
            for (int i = 1; i <= entriesOf(n); ++i) {
                const QString e = QString::number(i);
                // The tag "n/i", for example "7/3", ties each entry to its student, so any mixing
                // of entries between students shows up.
                const QString tag = QStringLiteral("%1/%2").arg(n).arg(i);
                batch.set(db->doc(doc + QStringLiteral("/chats/c") + e),
                    { { QStringLiteral("text"), tag }, { QStringLiteral("createdAt"), day(i) } });
                batch.set(db->doc(doc + QStringLiteral("/directMessages/m") + e),
                    { { QStringLiteral("text"), tag }, { QStringLiteral("createdAt"), day(i) } });
                batch.set(db->doc(doc + QStringLiteral("/staffDocuments/staff-doc-") + e),
                    { { QStringLiteral("title"), tag }, { QStringLiteral("uploadedAt"), day(i) } });
                batch.set(db->doc(doc + QStringLiteral("/staffNotes/note-") + e),
                    { { QStringLiteral("note"), tag }, { QStringLiteral("createdAt"), day(i) } });
                batch.set(db->doc(doc + QStringLiteral("/communicationLog/comm-") + e),
                    { { QStringLiteral("summary"), tag }, { QStringLiteral("occurredAt"), day(i) } });
            }
            await(batch.commit());
        }
    }

    // The entries of student n in the order a load gives them.
    static QStringList tags(int n, bool newestFirst)
    {
        QStringList out;
        // For n=6, entriesOf gives 2 and the list is ["6/1","6/2"]; newest first reverses it to
        // ["6/2","6/1"].
        for (int i = 1; i <= entriesOf(n); ++i)
            out.append(QStringLiteral("%1/%2").arg(n).arg(i));
        if (newestFirst)
            std::reverse(out.begin(), out.end());
        return out;
    }

    void expectStudentLoaded(int n)
    {
        // Adds the student's email to any failure message that follows.
        SCOPED_TRACE(emailOf(n).toStdString());
        const StudentRecord* s = store->findStudent(emailOf(n));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, QStringLiteral("Student %1").arg(n));
        QStringList chats, messages, documents, notes, log;
        for (const ChatMessage& m : s->chatMessages)
            chats.append(m.text);
        for (const DirectMessage& m : s->directMessages)
            messages.append(m.text);
        for (const SharedDocument& d : s->sharedDocuments)
            documents.append(d.title);
        // at() throws when a student has no map entry, so even a student with zero entries must
        // have an empty list here.
        for (const StaffNoteEntry& e : store->staffNotesByStudent.at(emailOf(n)))
            notes.append(e.note);
        for (const CommunicationLogEntry& e : store->communicationLogByStudent.at(emailOf(n)))
            log.append(e.summary);
        // Chats and direct messages are expected oldest first; documents, notes and the log newest
        // first.
        EXPECT_EQ(chats, tags(n, false));
        EXPECT_EQ(messages, tags(n, false));
        EXPECT_EQ(documents, tags(n, true));
        EXPECT_EQ(notes, tags(n, true));
        EXPECT_EQ(log, tags(n, true));
    }
};

TEST_F(ManyStudentsLoadTest, EveryStudentArrivesWithItsOwnEntriesAcrossChunks)
{
    await(store->loadStudentsFromCloud());
    ASSERT_EQ(store->students.size(), kStudents);
    for (int n = 0; n < kStudents; ++n) {
        // Records are put in front as they arrive: student 0 ends at index 149 and student 149 at
        // index 0.
        EXPECT_EQ(store->students.at(kStudents - 1 - n)->email, emailOf(n)); // each new record goes first
        expectStudentLoaded(n);
    }
}

TEST_F(ManyStudentsLoadTest, AFailedReadInALaterChunkKeepsEveryStudentBeforeIt)
{
    // Students 0 to 100 are read before 101 fails, which makes 101 kept; 102 is never reached.
    constexpr int kFailing = 101;
    db->faults().failReads(QStringLiteral("students/") + emailOf(kFailing) + QStringLiteral("/communicationLog"));
    EXPECT_NO_THROW(await(store->loadStudentsFromCloud()));
    ASSERT_EQ(store->students.size(), kFailing);
    for (int n = 0; n < kFailing; ++n)
        expectStudentLoaded(n);
    EXPECT_EQ(store->findStudent(emailOf(kFailing)), nullptr);
    EXPECT_EQ(store->findStudent(emailOf(kFailing + 1)), nullptr);
}

TEST_F(ManyStudentsLoadTest, ReloadsOverMoreOrFewerStudentsKeepOnlyTheNewOnesAndSaveOverThem)
{
    await(store->loadStudentsFromCloud());
    // A screen still holds a record of the first load while the reloads let it go.
    const std::shared_ptr<StudentRecord> held = store->students.first();
    const QString heldName = held->name;

    // Fewer students than before: the reload applies fewer than it replaces.
    constexpr int kKept = 70;
    // Deletes students 70 to 149, leaving s000 to s069.
    for (int n = kKept; n < kStudents; ++n)
        await(db->doc(QStringLiteral("students/") + emailOf(n)).remove());
    await(store->loadStudentsFromCloud());
    ASSERT_EQ(store->students.size(), kKept);
    EXPECT_EQ(store->findStudent(emailOf(kKept)), nullptr);
    // Both maps shrink along with the list, so no entries remain for deleted students.
    EXPECT_EQ(store->staffNotesByStudent.size(), size_t(kKept));
    EXPECT_EQ(store->communicationLogByStudent.size(), size_t(kKept));
    for (int n = 0; n < kKept; ++n)
        expectStudentLoaded(n);

    // More than before again, over what the reload before it replaced.
    await(db->doc(QStringLiteral("students/") + emailOf(kStudents)).set({ { QStringLiteral("name"), QStringLiteral("Late") } }));
    await(store->loadStudentsFromCloud());
    ASSERT_EQ(store->students.size(), kKept + 1);
    EXPECT_EQ(store->students.first()->name, QStringLiteral("Late"));
    // The held record keeps its own name after two reloads that replaced it, so a reload does not
    // change records that were handed out before it.
    EXPECT_EQ(held->name, heldName);

    // A save compares against what this load read, not what a replaced load knew.
    const QString path = QStringLiteral("students/") + emailOf(3);
    ValueMap elsewhere = readDocument(path);
    elsewhere.insert(QStringLiteral("phone"), Value(QStringLiteral("+44 20 7946 0001")));
    writeDocument(path, elsewhere);
    StudentRecord& student = store->studentByEmail(emailOf(3));
    student.visaStatus = QStringLiteral("Granted");
    await(store->saveStudentToCloud(student));
    const ValueMap stored = readDocument(path);
    EXPECT_EQ(stored.value(QStringLiteral("visaStatus")), Value(QStringLiteral("Granted")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), Value(QStringLiteral("+44 20 7946 0001")));
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("Student 3")));
}

} // namespace
} // namespace velmora::test
