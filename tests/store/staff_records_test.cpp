/*
 * Tests the store's record writes (staff tasks, leads, events, staff notes and advisor directory
 * edits) plus a few read helpers, each against the fixture's document database. Writes check the
 * session's role and address before touching memory or the backend, so most tests sign in first.
 * The helpers below build minimal records with fixed UTC timestamps, which keeps audit text and
 * event order predictable. Fault injection on a path exposes the order of steps inside a save: the
 * audit entry is written before the record, and a rename stores the new document before deleting
 * the old one.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

const QString kSky = QStringLiteral("sky@velmora.test");

// A fixed ten o'clock UTC time on the given day keeps deadlines and event order independent of the
// machine's time zone.
QDateTime morningOf(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(10, 0), QTimeZone::utc());
}

// Builds a high-priority task assigned to the shared staff address. assigneeName stays empty
// unless given, which changes how the audit line names the assignee.
StaffTaskEntry task(const QString& id, const QString& assigneeName = {})
{
    StaffTaskEntry entry;
    entry.id = id;
    entry.title = QStringLiteral("Call back");
    entry.assignedToEmail = kRowan;
    entry.assignedToName = assigneeName;
    entry.deadline = morningOf(3, 7);
    entry.priority = QStringLiteral("High");
    return entry;
}

// The id doubles as the title, so order checks can read ids alone.
EventWebinarRecord openDay(const QString& id, const QDateTime& startsAt)
{
    EventWebinarRecord record;
    record.id = id;
    record.title = id;
    record.category = QStringLiteral("Open day");
    record.startsAt = startsAt;
    record.location = QStringLiteral("Online");
    return record;
}

class StaffRecordsTest : public StoreTest {
protected:
    // Emails in directory order, used to compare the in-memory directory after a failed or refused
    // edit.
    QStringList directoryEmails() const
    {
        QStringList emails;
        for (const StaffAdvisor& entry : store->staffAdvisors)
            emails.append(entry.email);
        return emails;
    }
};

// Upserting an existing id replaces the record where it sits, while new records go to the front.
// Each save also puts an audit entry at the front, so index 2 holds the first save.
TEST_F(StaffRecordsTest, TaskUpsertReplacesInPlaceAndAuditsEachSave)
{
    signIn(UserRole::staff, kRowan);
    await(store->upsertStaffTaskAndSync(task(QStringLiteral("task-1"))));
    await(store->upsertStaffTaskAndSync(task(QStringLiteral("task-2"), QStringLiteral("Rowan"))));
    StaffTaskEntry changed = task(QStringLiteral("task-1"));
    changed.title = QStringLiteral("Call back today");
    await(store->upsertStaffTaskAndSync(changed));

    ASSERT_EQ(store->staffTasks.size(), 2);
    EXPECT_EQ(store->staffTasks[0].id, QStringLiteral("task-2"));
    EXPECT_EQ(store->staffTasks[1].title, QStringLiteral("Call back today")); // position kept
    ASSERT_EQ(store->auditTrail.size(), 3);
    EXPECT_EQ(store->auditTrail[2].action, QStringLiteral("Created staff task"));
    // With no assignee name the detail names the email instead, and the priority appears in lower
    // case.
    EXPECT_EQ(store->auditTrail[2].detail, kRowan + QStringLiteral(" is responsible by 7 Mar 2026 (high priority)."));
    EXPECT_EQ(store->auditTrail[1].detail, QStringLiteral("Rowan is responsible by 7 Mar 2026 (high priority)."));
    EXPECT_EQ(store->auditTrail[0].action, QStringLiteral("Updated staff task"));
    EXPECT_EQ(readDocument(QStringLiteral("staffTasks/task-1")).value(QStringLiteral("title")),
        Value(QStringLiteral("Call back today")));
}

// Failing the audit collection leaves the task only in memory with no stored document, which shows
// the record write comes after the audit write.
TEST_F(StaffRecordsTest, FailedAuditLeavesTheRecordUnsaved)
{
    signIn(UserRole::staff, kRowan);
    db->faults().failWrites(QStringLiteral("auditTrail"));
    EXPECT_THROW(await(store->upsertStaffTaskAndSync(task(QStringLiteral("task-1")))), ServiceError);
    EXPECT_EQ(store->staffTasks.size(), 1); // the local change stays
    EXPECT_FALSE(documentExists(QStringLiteral("staffTasks/task-1")));
}

// The lead's audit text lower-cases its status. Events stay sorted by start time whatever order
// they are saved in, and the newest audit line describes the last event saved.
TEST_F(StaffRecordsTest, LeadAndEventDetailsAndEventOrder)
{
    signIn(UserRole::staff, kRowan);
    LeadRecord lead;
    lead.id = QStringLiteral("lead-1");
    lead.name = QStringLiteral("Mia");
    lead.source = QStringLiteral("Instagram");
    lead.status = QStringLiteral("Contacted");
    await(store->upsertLeadAndSync(lead));
    EXPECT_EQ(
        store->auditTrail.first().detail, QStringLiteral("Instagram lead is now contacted and owned by the team."));

    await(store->upsertEventAndSync(openDay(QStringLiteral("later"), morningOf(5, 1))));
    await(store->upsertEventAndSync(openDay(QStringLiteral("middle"), morningOf(4, 1))));
    await(store->upsertEventAndSync(openDay(QStringLiteral("earliest"), morningOf(3, 20))));
    QStringList order;
    for (const EventWebinarRecord& e : store->events)
        order.append(e.id);
    EXPECT_EQ(order, (QStringList { "earliest", "middle", "later" }));
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Open day scheduled for 20 Mar 2026 at Online."));
    EXPECT_TRUE(documentExists(QStringLiteral("events/earliest")));
}

// One session row, recording which of the writes below that session may make.
struct WriteAccessRow {
    const char* name;
    std::optional<UserRole> role;
    const char* email;
    bool recordWrites; // task, note
    bool advisorSave; // main administrator only
    bool ownProfile; // the caller's own directory entry
};

// Each row builds a fresh store so one session's state never leaks into the next. A refused write
// must throw std::runtime_error and leave the in-memory collections unchanged, which the counts
// after each call check.
TEST_F(StaffRecordsTest, WritesCheckTheSessionBeforeChangingAnything)
{
    const WriteAccessRow rows[] = {
        { "signed out", std::nullopt, "", false, false, false },
        { "student", UserRole::student, "ana@example.com", false, false, false },
        { "staff", UserRole::staff, "rowan@velmora.test", true, false, true },
        { "main administrator", UserRole::staff, "admin@velmora.test", true, true, true },
    };
    for (const WriteAccessRow& row : rows) {
        SCOPED_TRACE(row.name);
        store = std::make_unique<VelmoraStore>(true, &services);
        store->currentRole = row.role;
        if (row.role)
            store->currentUserEmail = QString::fromUtf8(row.email);
        // Turns a refused call into false; any other exception type propagates and fails the test.
        const auto allowed = [](const std::function<void()>& run) {
            try {
                run();
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        };
        EXPECT_EQ(
            allowed([&] { await(store->upsertStaffTaskAndSync(task(QStringLiteral("task-x")))); }), row.recordWrites);
        EXPECT_EQ(store->staffTasks.size(), row.recordWrites ? 1 : 0);
        EXPECT_EQ(allowed([&] {
            await(store->addStaffNoteAndSync(kRowan, QStringLiteral("Rowan"), QStringLiteral("n"), kAna));
        }),
            row.recordWrites);
        EXPECT_EQ(store->staffNotesByStudent.count(kAna), row.recordWrites ? 1u : 0u);
        EXPECT_EQ(allowed([&] {
            await(store->upsertAdvisorAdminAndSync(
                QStringLiteral("new@velmora.test"), true, QStringLiteral("New"), std::nullopt, QString()));
        }),
            row.advisorSave);
        EXPECT_EQ(store->staffAdvisorByEmail(QStringLiteral("new@velmora.test")).has_value(), row.advisorSave);
        EXPECT_EQ(allowed([&] {
            await(
                store->updateStaffProfileAndSync(QString::fromUtf8(row.email), true, QStringLiteral("Me"), QString()));
        }),
            row.ownProfile);
        // Nobody changes another member's entry through the profile save.
        EXPECT_FALSE(
            allowed([&] { await(store->updateStaffProfileAndSync(kSky, false, QStringLiteral("Sky"), QString())); }));
        EXPECT_FALSE(store->staffAdvisorByEmail(kSky).has_value());
        // Only the store is rebuilt per row, so the advisor document is removed here to reset the
        // backend for the next row.
        await(db->doc(QStringLiteral("staff/new@velmora.test")).remove());
    }
}

// The save trims and lower-cases the address and, when the given name is blank, uses the
// lower-cased part before the at sign as the name. It defaults the specialty and writes ten keys
// in a fixed order.
TEST_F(StaffRecordsTest, OwnProfileSaveKeepsPresenceAndStoresTheTenKeys)
{
    signIn(UserRole::staff, kRowan);
    await(store->updateStaffProfileAndSync(
        QStringLiteral(" Rowan@Velmora.test "), false, QStringLiteral("  "), QString()));
    const ValueMap stored = readDocument(QStringLiteral("staff/rowan@velmora.test"));
    EXPECT_EQ(stored.keys(),
        (QStringList { "email", "displayName", "name", "specialty", "isAvailable", "isOnline", "lastSeenAt",
            "lastAssignedAt", "role", "updatedAt" }));
    EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("rowan")));
    EXPECT_EQ(stored.value(QStringLiteral("specialty")), Value(QStringLiteral("Admissions")));
    // Online stays true because this is the signed-in user's own entry, whatever flag was passed.
    EXPECT_EQ(stored.value(QStringLiteral("isOnline")), Value(true)); // the signed-in user's own entry
    EXPECT_TRUE(stored.value(QStringLiteral("lastSeenAt")).isTimestamp());
    // lastAssignedAt is stored as an explicit null rather than left out.
    EXPECT_TRUE(stored.value(QStringLiteral("lastAssignedAt")).isNull());
    // The directory is reloaded from the backend after the write, so it holds exactly the stored
    // entry.
    EXPECT_EQ(directoryEmails(), QStringList { kRowan }); // reloaded from the backend
}

// An advisor save refuses an address that is already taken, whether the clash is in the loaded
// directory, only in the backend, or the target of a rename. Each refusal throws before memory or
// the stored document changes.
TEST_F(StaffRecordsTest, DuplicateAdvisorIsRefusedInsteadOfOverwritten)
{
    signIn(UserRole::staff, kAdmin);
    store->staffAdvisors = { advisor(kRowan, QStringLiteral("Rowan")) };
    writeDocument(QStringLiteral("staff/sky@velmora.test"), { { QStringLiteral("name"), QStringLiteral("Sky") } });

    struct Row {
        const char* name;
        QString email;
        std::optional<QString> previous;
    };
    const Row rows[] = {
        { "new advisor already in the directory", QStringLiteral("ROWAN@velmora.test"), std::nullopt },
        { "new advisor stored but not loaded", kSky, std::nullopt },
        { "rename onto another advisor", kSky, kRowan },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(
            await(store->upsertAdvisorAdminAndSync(row.email, true, QStringLiteral("Taken"), row.previous, QString())),
            std::runtime_error);
        EXPECT_EQ(directoryEmails(), QStringList { kRowan });
        EXPECT_EQ(store->staffAdvisors.first().name, QStringLiteral("Rowan"));
        EXPECT_EQ(readDocument(QStringLiteral("staff/sky@velmora.test")).value(QStringLiteral("name")),
            Value(QStringLiteral("Sky")));
    }
    // Editing an advisor under the same address is no duplicate.
    await(store->upsertAdvisorAdminAndSync(kRowan, false, QStringLiteral("Rowan B"), kRowan, QStringLiteral("Visa")));
    EXPECT_EQ(readDocument(QStringLiteral("staff/rowan@velmora.test")).value(QStringLiteral("name")),
        Value(QStringLiteral("Rowan B")));
}

// A rename writes the new document first, then deletes the old one. Failing writes on the old path
// leaves the new document stored and the directory switched over, and the ServiceError still
// reaches the caller.
TEST_F(StaffRecordsTest, RenameStoresTheNewAdvisorBeforeDeletingTheOld)
{
    signIn(UserRole::staff, kAdmin);
    writeDocument(QStringLiteral("staff/rowan@velmora.test"), { { QStringLiteral("name"), QStringLiteral("Rowan") } });
    await(store->loadStaffAdvisorsFromCloud());

    db->faults().failWrites(QStringLiteral("staff/rowan@velmora.test"));
    EXPECT_THROW(await(store->upsertAdvisorAdminAndSync(
                     QStringLiteral("rowan.b@velmora.test"), true, QStringLiteral("Rowan"), kRowan, QString())),
        ServiceError);
    EXPECT_TRUE(documentExists(QStringLiteral("staff/rowan.b@velmora.test")));
    EXPECT_EQ(directoryEmails(), QStringList { QStringLiteral("rowan.b@velmora.test") });

    // A rename that succeeds removes the previous address's document.
    await(store->upsertAdvisorAdminAndSync(QStringLiteral("rowan.c@velmora.test"), true, QStringLiteral("Rowan"),
        QStringLiteral("rowan.b@velmora.test"), QString()));
    EXPECT_FALSE(documentExists(QStringLiteral("staff/rowan.b@velmora.test")));
    const ValueMap renamed = readDocument(QStringLiteral("staff/rowan.c@velmora.test"));
    // The renamed entry stores lastSeenAt as null.
    EXPECT_TRUE(renamed.value(QStringLiteral("lastSeenAt")).isNull());
}

// The note is stored under the student's document and logged in full in the communication log. The
// student's live update only says the case was reviewed and never repeats the note text. The
// student address is matched ignoring case and blanks.
TEST_F(StaffRecordsTest, StaffNoteTellsTheStudentOnlyThatTheCaseWasReviewed)
{
    signIn(UserRole::staff, kRowan);
    store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
    await(store->addStaffNoteAndSync(
        kRowan, QStringLiteral("Rowan"), QStringLiteral("Worried about funding"), QStringLiteral(" Ana@Example.com ")));

    const QList<StaffNoteEntry> notes = store->staffNotesForStudent(QStringLiteral("ANA@example.com "));
    ASSERT_EQ(notes.size(), 1);
    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Case reviewed by staff"));
    EXPECT_FALSE(ana.liveUpdates.first().detail.contains(QStringLiteral("funding")));
    EXPECT_EQ(store->communicationLogForStudent(kAna).first().summary, QStringLiteral("Worried about funding"));
    EXPECT_EQ(store->auditTrail.first().targetLabel, QStringLiteral("Ana"));
    EXPECT_TRUE(documentExists(QStringLiteral("students/ana@example.com/staffNotes/") + notes.first().id));

    // The returned list can be cleared by the caller without touching the store's notes.
    QList<StaffNoteEntry> copy = store->staffNotesForStudent(kAna);
    copy.clear();
    EXPECT_EQ(store->staffNotesForStudent(kAna).size(), 1);
}

// Only published stories are returned, featured ones first regardless of creation time. The
// unpublished featured draft is left out, so the count is two.
TEST_F(StaffRecordsTest, PublishedTestimonialsPutFeaturedFirst)
{
    const auto story = [](const char* id, bool featured, bool published, const QDateTime& created) {
        TestimonialEntry entry;
        entry.id = QString::fromUtf8(id);
        entry.featured = featured;
        entry.isPublished = published;
        entry.createdAt = created;
        return entry;
    };
    store->testimonials = { story("today", false, true, morningOf(3, 2)), story("draft", true, false, morningOf(3, 1)),
        story("last-year", true, true, QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc())) };
    QStringList ids;
    for (const TestimonialEntry& entry : store->publishedTestimonials())
        ids.append(entry.id);
    EXPECT_EQ(ids, (QStringList { "last-year", "today" }));
    EXPECT_EQ(store->publishedTestimonialCount(), 2);
}

// Tasks match the advisor address ignoring case and blanks, and come back sorted by earliest
// deadline. The padded upper-case entry keeps the earlier default deadline, so it comes before the
// later one.
TEST_F(StaffRecordsTest, TasksForAdvisorMatchesTheAddressLoosely)
{
    StaffTaskEntry late = task(QStringLiteral("late"));
    late.deadline = morningOf(4, 1);
    StaffTaskEntry soon = task(QStringLiteral("soon"));
    soon.assignedToEmail = QStringLiteral(" ROWAN@velmora.test");
    StaffTaskEntry other = task(QStringLiteral("other"));
    other.assignedToEmail = kSky;
    store->staffTasks = { late, other, soon };
    const QList<StaffTaskEntry> mine = store->tasksForAdvisor(QStringLiteral("Rowan@Velmora.test "));
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine[0].id, QStringLiteral("soon"));
    EXPECT_EQ(mine[1].id, QStringLiteral("late"));
}

} // namespace
} // namespace velmora::test
