// Two desktops writing one database at once: each race is played out in a chosen
// order by stopping one desktop's call until the other's steps are done.

#include "tests/store/two_desktops.h"
#include "tests/support/people.h"

#include "app/records/record_ids.h"
#include "app/records/text_format.h"
#include "app/store/concurrent_writes.h"

#include "platform/core/service_error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include <functional>
#include <string>

namespace velmora::test {
namespace {

using Access = GatedDatabase::Access;

// What the task failed with, or "" when it succeeded.
template <typename T>
std::string raceFailure(QCoro::Task<T> task)
{
    // Awaits the task and turns any std::exception into its what() text, so a caller can compare a
    // race's outcome with an exact message. Success gives the empty string, which is why a check
    // against "" only asserts that some failure happened. An exception not derived from
    // std::exception is not caught and fails the test that awaited it.
    try {
        await(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Every TEST_P below runs once per DatabaseKind listed in the two instantiations, so each race is
// checked against both the embedded and the remote database through the same desktops a and b.
class TwoDesktops : public TwoDesktopsBase, public ::testing::TestWithParam<DatabaseKind> {
protected:
    // GetParam() is already available in the fixture constructor, so the base can build its
    // database of the chosen kind before any test body runs.
    TwoDesktops()
        : TwoDesktopsBase(GetParam())
    {
    }

    // The database as the main administrator reads and writes it.
    DocumentDatabase& stored() { return *administrator; }
    // Both helpers read through the administrator's connection and await the result, so checks see
    // what was really stored rather than what either desktop holds in memory.
    DocumentSnapshot storedDocument(const QString& path) { return await(stored().doc(path).get()); }
    QuerySnapshot storedCollection(const QString& path) { return await(stored().collection(path).get()); }

    // The student stored by desktop a and loaded by desktop b, both signed in as them.
    void studentOnBoth(const QString& email)
    {
        a.signIn(UserRole::student, email);
        b.signIn(UserRole::student, email);
        // Order matters: both sessions exist first, then a stores the student and only afterwards
        // b loads her, so b's copy matches the stored document before any race starts.
        await(a.store->saveStudentToCloud(a.store->ensureStudent(email, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
        await(b.store->loadStudentFromCloud(email));
    }
};

// The two suites differ only in the parameter; their test names carry the Embedded or Remote
// prefix.
INSTANTIATE_TEST_SUITE_P(Embedded, TwoDesktops, ::testing::Values(DatabaseKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, TwoDesktops, ::testing::Values(DatabaseKind::Remote));

// Every event built here has the same id, so a desktop's in-memory event and the stored one
// describe the same event; only the capacity differs from case to case.
EventWebinarRecord raceEvent(qint64 capacity)
{
    EventWebinarRecord event;
    event.id = QStringLiteral("event-1");
    event.title = QStringLiteral("Visa night");
    event.category = QStringLiteral("Visa briefing");
    event.startsAt = QDateTime(QDate(2026, 4, 9), QTime(18, 0), QTimeZone::utc());
    event.capacity = capacity;
    return event;
}

// With capacity 1, two students each try to book the single place, and only the booking that
// reaches the database first may stand.
TEST_P(TwoDesktops, TheLastPlaceOfAnEventIsBookedOnce)
{
    // Both desktops and the database hold the same one-place event, so each desktop's own count
    // starts from the same free place.
    for (Desktop* desktop : { &a, &b })
        desktop->store->events = { raceEvent(1) };
    storeEvents({ raceEvent(1) });
    a.signIn(UserRole::student, kAna);
    b.signIn(UserRole::student, kBen);
    a.store->ensureStudent(kAna);
    b.store->ensureStudent(kBen);

    // Ana's desktop has counted the last place free when Ben's books it.
    const auto anaWrites = a.db->stopNext(Access::Write, QStringLiteral("eventBookings"));
    QCoro::Task<> anaBooks = a.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna);
    ASSERT_TRUE(waitUntil([&] { return anaWrites->reached(); }));
    await(b.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kBen));
    // Releasing the gate lets Ana's write go ahead on a count that is now stale; the checks
    // require it to be refused, with one stored booking in all and each desktop agreeing on who
    // holds a place.
    anaWrites->open();

    EXPECT_EQ(raceFailure(std::move(anaBooks)), "This event is already full. Please check back later.");
    EXPECT_EQ(storedCollection(QStringLiteral("eventBookings")).size(), 1);
    EXPECT_FALSE(a.store->isBookedIntoEvent(QStringLiteral("event-1"), kAna));
    EXPECT_TRUE(b.store->isBookedIntoEvent(QStringLiteral("event-1"), kBen));
}

// Only desktop a takes part: the session is ended while the booking write is stopped at the gate.
TEST_P(TwoDesktops, ABookingWhoseSessionEndedHoldsNoPlace)
{
    a.store->events = { raceEvent(5) };
    storeEvents({ raceEvent(5) });
    a.signIn(UserRole::student, kAna);
    a.store->ensureStudent(kAna);

    const auto placeWritten = a.db->stopNext(Access::Write, QStringLiteral("eventBookings"));
    QCoro::Task<> anaBooks = a.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna);
    ASSERT_TRUE(waitUntil([&] { return placeWritten->reached(); }));
    // Sign-out completes while the booking is held, so the write that follows belongs to a session
    // that no longer exists.
    await(a.store->signOut());
    placeWritten->open();
    // This await must not throw, yet the check below requires the bookings collection to stay
    // empty, so the late booking has to be dropped or undone rather than reported as an error.
    await(std::move(anaBooks));

    EXPECT_TRUE(storedCollection(QStringLiteral("eventBookings")).isEmpty());
}

TEST_P(TwoDesktops, DeletingAStudentRemovesBookingsMadeOnAnotherDesktop)
{
    // The administrator's desktop holds Ana as she was before her own desktop booked.
    a.signIn(UserRole::staff, kOfficeAdmin);
    // The administrator's copy of Ana is built in memory rather than loaded, so it knows nothing
    // of the booking b makes next; the delete has to find that booking from stored data to leave
    // the collection empty.
    a.store->students.append(std::make_shared<StudentRecord>(
        QStringLiteral("Ana Diaz"), kAna, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));
    b.store->events = { raceEvent(5) };
    storeEvents({ raceEvent(5) });
    b.signIn(UserRole::student, kAna);
    await(b.store->saveStudentToCloud(b.store->ensureStudent(kAna)));
    await(b.store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));
    ASSERT_EQ(storedCollection(QStringLiteral("eventBookings")).size(), 1);

    // The checks require the delete to remove both Ana's own document and the booking made on the
    // other desktop.
    await(a.store->deleteStudentRecordAndSync(kAna));

    EXPECT_TRUE(storedCollection(QStringLiteral("eventBookings")).isEmpty());
    EXPECT_FALSE(storedDocument(kAnaDoc).exists);
}

// Amy's calendar drops the last default slot, so its slot count tells her calendar apart from
// Rowan's full default set in the check at 157.
TEST_P(TwoDesktops, TwoCalendarSavesAtOnceKeepBothCalendars)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::staff, kOfficeRowan);
    QList<ConsultationSlotDefinition> amySlots = defaultConsultationSlots();
    amySlots.removeLast();

    // Amy's desktop has read the calendars when Rowan's saves his.
    const auto amyWrites = a.db->stopNext(Access::Write, QStringLiteral("publicConfig/consultationAvailability"));
    QCoro::Task<> amySaves = a.store->updateConsultationAvailabilityForStaffAndSync(
        QStringLiteral("Bring your offer letter."), amySlots, kOfficeAmy, QStringLiteral("Amy"));
    ASSERT_TRUE(waitUntil([&] { return amyWrites->reached(); }));
    await(b.store->updateConsultationAvailabilityForStaffAndSync(
        QString(), defaultConsultationSlots(), kOfficeRowan, QStringLiteral("Rowan")));
    amyWrites->open();
    // Amy's save must end successfully, which means it takes Rowan's calendar into account rather
    // than writing over it.
    await(std::move(amySaves));

    const ConsultationAvailabilityConfig saved
        = ConsultationAvailabilityConfig::fromMap(storedDocument(QStringLiteral("publicConfig/consultationAvailability")).data);
    QStringList advisors;
    for (const StaffConsultationAvailability& calendar : saved.staffCalendars)
        advisors.append(calendar.staffEmail);
    // The expected order is Amy's calendar first, then Rowan's. The stored note is Amy's because
    // her save completes last, and Rowan passed an empty note.
    EXPECT_EQ(advisors, (QStringList { kOfficeAmy, kOfficeRowan }));
    EXPECT_EQ(saved.staffCalendars.first().weeklySlots.size(), amySlots.size());
    EXPECT_EQ(saved.guidanceNote, QStringLiteral("Bring your offer letter."));
    // Amy's desktop shows what it stored, Rowan's calendar included.
    EXPECT_EQ(a.store->consultationAvailability.staffCalendars.size(), 2);
}

// The post starts with reportCount 2 and both desktops report from copies that hold 2. Writing
// each copy's count plus one would store 3; the expected 4 requires each report to add to the
// stored value.
TEST_P(TwoDesktops, ReportsOfAPostAddUp)
{
    CommunityPost post;
    post.id = QStringLiteral("origin-ghana-1");
    post.groupId = QStringLiteral("origin-ghana");
    post.authorEmail = kAmara;
    post.text = QStringLiteral("Anyone flying from Accra in September?");
    post.reportCount = 2;
    await(stored().doc(QStringLiteral("communityPosts/origin-ghana-1")).set(post.toMap()));
    a.signIn(UserRole::student, kAna);
    b.signIn(UserRole::student, kBen);
    for (Desktop* desktop : { &a, &b }) {
        desktop->store->communityPosts = { post };
        await(desktop->store->reportCommunityPostAndSync(post.id));
    }
    EXPECT_EQ(storedDocument(QStringLiteral("communityPosts/origin-ghana-1"))[QStringLiteral("reportCount")], Value(4));
}

// A record whose id is made from the clock, and how that id is formed from the time.
struct ClockIdCase {
    const char* name;
    QString collection;
    std::function<QString(qint64 millis)> idAt;
    std::function<QCoro::Task<>(VelmoraStore&)> create;
    // The id the desktop holds the new record under.
    std::function<QString(const VelmoraStore&)> heldId;
};

// The group id matches the prefix of the community post id form used in the first case below.
const CommunityGroup kRaceGroup { QStringLiteral("origin-ghana"), QStringLiteral("Students from Ghana"), {},
    QStringLiteral("origin") };

// The three cases share one test loop; each needs only an id form and a create call, and heldId
// reads the first entry of the list that create filled.
std::vector<ClockIdCase> clockIdCases()
{
    return {
        { "CommunityPost", QStringLiteral("communityPosts"),
            [](qint64 ms) { return QStringLiteral("origin-ghana-%1").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.createCommunityPostAndSync(kRaceGroup, kAna, QStringLiteral("Hello from Kumasi"));
            },
            [](const VelmoraStore& store) { return store.communityPosts.first().id; } },
        { "SupportCase", QStringLiteral("supportCases"),
            [](qint64 ms) { return slugify(kAna) + QStringLiteral("-%1").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.createSupportCaseAndSync(QStringLiteral("General"), QStringLiteral("Case opened."),
                    QStringLiteral("Case opened"), QStringLiteral("We have your question."), QStringLiteral("Case"),
                    kAna, QStringLiteral("A question about fees"), std::nullopt, std::nullopt, true);
            },
            [](const VelmoraStore& store) { return store.supportCases.first().id; } },
        { "AuditEntry", QStringLiteral("auditTrail"),
            [](qint64 ms) { return QStringLiteral("audit-%1-checked-fees").arg(ms); },
            [](VelmoraStore& store) -> QCoro::Task<> {
                co_await store.appendAuditTrailAndSync(QStringLiteral("Checked fees"), QStringLiteral("Fees checked."),
                    QStringLiteral("Ana"), QStringLiteral("Student"));
            },
            [](const VelmoraStore& store) { return store.auditTrail.first().id; } },
    };
}

// The same signed-in student is used for all three cases. Her communityOptIn is stored as true
// before the loop, so the post case runs under a student whose stored record has opted in.
TEST_P(TwoDesktops, AClockIdTakenElsewhereIsMadeAgainInTheSameForm)
{
    a.signIn(UserRole::student, kAna);
    StudentRecord& ana = a.store->ensureStudent(kAna);
    ana.communityOptIn = true;
    await(a.store->saveStudentToCloud(ana));
    const ValueMap elsewhere { { QStringLiteral("madeBy"), QStringLiteral("another desktop") } };
    for (const ClockIdCase& c : clockIdCases()) {
        SCOPED_TRACE(c.name);
        // The next id this desktop makes is already stored by another desktop.
        const qint64 next = records::uniqueTimeMillis() + 1;
        await(stored().collection(c.collection).doc(c.idAt(next)).set(elsewhere));
        await(c.create(*a.store));
        EXPECT_EQ(storedDocument(c.collection + u'/' + c.idAt(next)).data, elsewhere);
        EXPECT_TRUE(storedDocument(c.collection + u'/' + c.idAt(next + 1)).exists);
        EXPECT_EQ(c.heldId(*a.store), c.idAt(next + 1));
    }
}

// Ids for five consecutive milliseconds are all taken, and the test expects the create to give up,
// so every try the desktop makes falls inside those five.
TEST_P(TwoDesktops, AClockIdTakenOnEveryTryFailsTheOperation)
{
    a.signIn(UserRole::student, kAna);
    StudentRecord& ana = a.store->ensureStudent(kAna);
    ana.communityOptIn = true;
    await(a.store->saveStudentToCloud(ana));
    const qint64 next = records::uniqueTimeMillis() + 1;
    for (qint64 ms = next; ms < next + 5; ++ms)
        await(stored().doc(QStringLiteral("communityPosts/origin-ghana-%1").arg(ms)).set({ { "madeBy", "elsewhere" } }));
    // Only a ServiceError is caught here; the operation must fail with the already-exists code,
    // and any other exception escapes and fails the test.
    try {
        await(a.store->createCommunityPostAndSync(kRaceGroup, kAna, QStringLiteral("Hello from Kumasi")));
        ADD_FAILURE() << "stored a post over another desktop's";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("already-exists"));
    }
    EXPECT_EQ(storedCollection(QStringLiteral("communityPosts")).size(), 5);
}

// Ana saves her own record, while a staff desktop holds her as built in memory and deletes her in
// the middle of Ana's next save.
TEST_P(TwoDesktops, ASaveInFlightNeverBringsADeletedStudentBack)
{
    a.signIn(UserRole::student, kAna);
    await(a.store->saveStudentToCloud(a.store->ensureStudent(kAna)));
    b.signIn(UserRole::staff, kOfficeAdmin);
    b.store->students.append(std::make_shared<StudentRecord>(
        QStringLiteral("Ana Diaz"), kAna, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));

    // The gate stops the write of Ana's own document, so the delete completes between her read and
    // her write.
    const auto anaSaves = a.db->stopNext(Access::Write, kAnaDoc);
    QCoro::Task<> optIn = a.store->updateStudentMarketingPreferenceAndSync(kAna, true);
    ASSERT_TRUE(waitUntil([&] { return anaSaves->reached(); }));
    await(b.store->deleteStudentRecordAndSync(kAna));
    anaSaves->open();

    // Any failure text passes; what matters is that the save failed and the document is still
    // absent afterwards.
    EXPECT_NE(raceFailure(std::move(optIn)), "");
    EXPECT_FALSE(storedDocument(kAnaDoc).exists);
}

// One change made on each desktop to the same student, the second from a copy that
// does not hold the first.
struct StaleCopyCase {
    const char* name;
    QString student;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& email)> first;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& email)> second;
    std::function<void(const ValueMap& stored)> check;
};

// Returns the key of the default arrival checklist entry at that position; the index must be below
// the number of default entries.
QString checklistItem(int index)
{
    const auto items = StudentRecord::defaultArrivalChecklistStatus();
    return std::next(items.begin(), index)->first;
}

// Each case uses a different student, so the stored document one case leaves behind cannot affect
// the next case's check.
std::vector<StaleCopyCase> staleCopyCases()
{
    return {
        { "ProfileThenMarketing", kAna,
            [](VelmoraStore& store, const QString& email) {
                // The designated initializers set only name and intake; the check at 304 expects
                // both stored next to the marketing choice made on the other desktop.
                return store.updateStudentProfileAndSync(
                    email, { .name = QStringLiteral("Ana Diaz Ruiz"), .intake = QStringLiteral("September 2027") });
            },
            [](VelmoraStore& store, const QString& email) {
                return store.updateStudentMarketingPreferenceAndSync(email, true);
            },
            [](const ValueMap& stored) {
                EXPECT_EQ(stored.value(QStringLiteral("name")), Value(QStringLiteral("Ana Diaz Ruiz")));
                EXPECT_EQ(stored.value(QStringLiteral("intake")), Value(QStringLiteral("September 2027")));
                EXPECT_EQ(stored.value(QStringLiteral("marketingOptIn")), Value(true));
            } },
        { "TwoChecklistItems", kBen,
            [](VelmoraStore& store, const QString& email) {
                // The two toggles touch different keys of the same arrivalChecklist map, so a save
                // that rewrote the whole map from b's copy would lose the first key.
                return store.toggleArrivalChecklistTaskAndSync(email, checklistItem(0));
            },
            [](VelmoraStore& store, const QString& email) {
                return store.toggleArrivalChecklistTaskAndSync(email, checklistItem(1));
            },
            [](const ValueMap& stored) {
                const Value& checklist = stored.value(QStringLiteral("arrivalChecklist"));
                ASSERT_TRUE(checklist.isMap());
                EXPECT_EQ(checklist[checklistItem(0)], Value(true));
                EXPECT_EQ(checklist[checklistItem(1)], Value(true));
            } },
        { "CommunityThenNotificationPreferences", kAmara,
            [](VelmoraStore& store, const QString& email) {
                // Sets the community nickname on a, while b then changes only the email setting in
                // notificationPreferences; the check expects both fields stored.
                return store.updateCommunityPreferenceAndSync(false, QStringLiteral("AnaD"), email);
            },
            [](VelmoraStore& store, const QString& email) {
                NotificationPreferenceProfile preferences;
                preferences.emailEnabled = false;
                return store.updateStudentNotificationPreferencesAndSync(email, preferences);
            },
            [](const ValueMap& stored) {
                EXPECT_EQ(stored.value(QStringLiteral("communityNickname")), Value(QStringLiteral("AnaD")));
                const Value& preferences = stored.value(QStringLiteral("notificationPreferences"));
                ASSERT_TRUE(preferences.isMap());
                EXPECT_EQ(preferences[QStringLiteral("emailEnabled")], Value(false));
            } },
    };
}

TEST_P(TwoDesktops, ASaveFromAStaleCopyKeepsTheOtherDesktopsChange)
{
    // Each case signs both desktops in as its own student, runs the first change on a and the
    // second on b's older copy, and then checks the stored document.
    for (const StaleCopyCase& c : staleCopyCases()) {
        SCOPED_TRACE(c.name);
        studentOnBoth(c.student);
        await(c.first(*a.store, c.student));
        await(c.second(*b.store, c.student));
        c.check(storedDocument(QStringLiteral("students/") + c.student).data);
    }
}

const char* const kStudentGoneText = "This student record no longer exists.";

// Ana as stored, and as a staff desktop holds her.
void holdAna(VelmoraStore& store)
{
    store.students.append(std::make_shared<StudentRecord>(
        QStringLiteral("Ana Diaz"), kAna, QString(), QStringLiteral("Not set"), QStringLiteral("Upcoming intake")));
}

// Builds a scheduled booking with the fixed id consultation-1 for Ana in the given slot.
ConsultationRecord anasConsultation(const QString& slot)
{
    ConsultationRecord booked;
    booked.id = QStringLiteral("consultation-1");
    booked.studentEmail = kAna;
    booked.studentName = QStringLiteral("Ana Diaz");
    booked.topic = QStringLiteral("Visa guidance");
    booked.timeSlot = slot;
    booked.status = QStringLiteral("Scheduled");
    return booked;
}

// What the student's desktop does to a consultation an advisor cancelled meanwhile.
struct ConsultationRaceCase {
    // change receives the store and a second offered slot; only the reschedule case uses the slot.
    const char* name;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& otherSlot)> change;
};

TEST_P(TwoDesktops, AChangeOfAConsultationCancelledElsewhereIsRefusedAndShowsTheStoredOne)
{
    const std::vector<ConsultationRaceCase> cases {
        { "Reschedule",
            [](VelmoraStore& store, const QString& otherSlot) {
                return store.rescheduleConsultationAndSync(QStringLiteral("consultation-1"), otherSlot, kAna);
            } },
        { "Cancel",
            [](VelmoraStore& store, const QString&) {
                return store.cancelConsultationAndSync(QStringLiteral("consultation-1"), kAna);
            } },
    };
    // Desktop a is the advisor who cancels; desktop b is Ana, whose copy still shows the booking
    // as scheduled.
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::student, kAna);
    await(b.store->saveStudentToCloud(b.store->ensureStudent(kAna, { QStringLiteral("Ana Diaz"), {}, {}, {} })));
    // Two offered slots are needed: the first holds the booking and the second is where the
    // reschedule case tries to move it.
    const QStringList offered = b.store->availableConsultationSlots();
    ASSERT_GE(offered.size(), 2);
    for (const ConsultationRaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsultationRecord booked = anasConsultation(offered[0]);
        // Each case starts again from a scheduled booking in both the database and both desktops,
        // because the case before it left the booking cancelled.
        await(stored().doc(QStringLiteral("consultations/consultation-1")).set(booked.toBookingMap()));
        a.store->consultations = { booked };
        b.store->consultations = { booked };

        // The advisor's cancel completes in full before Ana's desktop acts on its stale copy.
        await(a.store->cancelConsultationAndSync(booked.id, kAna));
        EXPECT_EQ(raceFailure(c.change(*b.store, offered[1])),
            "This consultation was changed meanwhile and is now cancelled. Please review it and try again.");

        // The stored booking must still be cancelled in its original slot, so the refused change
        // wrote nothing; b's list must then hold that stored state instead of its stale copy.
        const ConsultationRecord kept = ConsultationRecord::fromMap(
            booked.id, storedDocument(QStringLiteral("consultations/consultation-1")).data);
        EXPECT_EQ(kept.status, QStringLiteral("Cancelled"));
        EXPECT_EQ(kept.timeSlot, offered[0]);
        ASSERT_EQ(b.store->consultations.size(), 1);
        EXPECT_EQ(b.store->consultations.first().status, QStringLiteral("Cancelled"));
        EXPECT_EQ(b.store->consultations.first().timeSlot, offered[0]);
    }
}

// A write made on a staff desktop that still shows Ana after the main administrator
// deleted her elsewhere, and the stored collection it must leave empty.
struct DeletedStudentCase {
    // arrange is optional and may be nullptr; when set it stores and holds the record the write
    // will act on. collection is the path whose stored contents must stay empty.
    const char* name;
    std::function<void(VelmoraStore& staff, DocumentDatabase& stored)> arrange;
    std::function<QCoro::Task<>(VelmoraStore& staff)> write;
    QString collection;
};

// Six cases; three store a record first (support case, consultation) or none, and the write then
// targets Ana after she is gone. Paths under students/ name subcollections of Ana's document.
std::vector<DeletedStudentCase> deletedStudentCases()
{
    return {
        { "SupportCaseStatus",
            [](VelmoraStore& staff, DocumentDatabase& stored) {
                SupportCase supportCase;
                supportCase.id = QStringLiteral("ana-case-1");
                supportCase.studentEmail = kAna;
                supportCase.studentName = QStringLiteral("Ana Diaz");
                supportCase.category = QStringLiteral("Visa");
                supportCase.status = QStringLiteral("Open");
                await(stored.doc(QStringLiteral("supportCases/ana-case-1")).set(supportCase.toMap()));
                staff.supportCases = { supportCase };
            },
            [](VelmoraStore& staff) { return staff.updateSupportCaseStatus(QStringLiteral("ana-case-1"), QStringLiteral("Resolved")); },
            QStringLiteral("supportCases") },
        { "TaskAboutTheStudent", nullptr,
            [](VelmoraStore& staff) {
                StaffTaskEntry task;
                // The task id is built from uniqueTimeMillis() so it follows the same millisecond
                // form as other staff tasks.
                task.id = QStringLiteral("task-%1").arg(records::uniqueTimeMillis());
                task.title = QStringLiteral("Check Ana's visa letter");
                task.assignedToEmail = kOfficeAmy;
                task.studentEmail = kAna;
                task.studentName = QStringLiteral("Ana Diaz");
                return staff.upsertStaffTaskAndSync(task);
            },
            QStringLiteral("staffTasks") },
        { "StaffChatMessage", nullptr,
            [](VelmoraStore& staff) {
                return staff.addDirectMessageAndSync(std::nullopt, std::nullopt, std::nullopt, true, kOfficeAmy,
                    QStringLiteral("Amy"), kAna, QStringLiteral("Your letter is ready."));
            },
            QStringLiteral("students/ana@example.com/directMessages") },
        { "CommunicationLog", nullptr,
            [](VelmoraStore& staff) {
                return staff.addCommunicationLogAndSync(QStringLiteral("Phone"), QStringLiteral("Outbound"), kOfficeAmy,
                    QStringLiteral("Amy"), kAna, QStringLiteral("Ana Diaz"), QStringLiteral("Called about the visa."));
            },
            QStringLiteral("students/ana@example.com/communicationLog") },
        { "ConsultationCancel",
            [](VelmoraStore& staff, DocumentDatabase& stored) {
                const ConsultationRecord booked = anasConsultation(QStringLiteral("Monday, 10:00 AM"));
                await(stored.doc(QStringLiteral("consultations/consultation-1")).set(booked.toBookingMap()));
                staff.consultations = { booked };
            },
            [](VelmoraStore& staff) { return staff.cancelConsultationAndSync(QStringLiteral("consultation-1"), kAna); },
            QStringLiteral("consultations") },
        { "StaffDocumentShare", nullptr,
            [](VelmoraStore& staff) {
                // An upload case: besides the empty staffDocuments collection, the test also
                // requires no file to be left in desktop b's storage.
                return staff.uploadStaffDocumentAndSync(QByteArrayLiteral("%PDF-1.4 Ana's offer"),
                    QStringLiteral("offer.pdf"), kAna, QStringLiteral("Offer letter"), kOfficeAmy);
            },
            QStringLiteral("students/ana@example.com/staffDocuments") },
    };
}

// The files a desktop's storage holds, by their place in its folder.
QStringList filesIn(const TempDataDir& folder)
{
    // Walks the folder and all its subfolders, hidden files included, and returns each file's path
    // relative to the folder, so an empty list means nothing at all was written there.
    QStringList files;
    QDirIterator found(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (found.hasNext())
        files.append(QDir(folder.path()).relativeFilePath(found.next()));
    return files;
}

TEST_P(TwoDesktops, AWriteAboutAStudentDeletedElsewhereStoresNothing)
{
    a.signIn(UserRole::staff, kOfficeAdmin);
    b.signIn(UserRole::staff, kOfficeAmy);
    for (const DeletedStudentCase& c : deletedStudentCases()) {
        SCOPED_TRACE(c.name);
        // Ana's document is stored again each round, because the delete in the previous round
        // removed it.
        await(stored().doc(kAnaDoc).set({ { QStringLiteral("name"), QStringLiteral("Ana Diaz") } }));
        holdAna(*a.store);
        // b loads Ana from the stored document, so its copy is current until a deletes her at 502.
        await(b.store->loadStudentFromCloud(kAna));
        if (c.arrange)
            c.arrange(*b.store, stored());

        await(a.store->deleteStudentRecordAndSync(kAna));
        ASSERT_FALSE(storedDocument(kAnaDoc).exists);

        // Each write must fail with the exact gone text and leave its collection empty, Ana's
        // document absent and b's storage folder without files.
        EXPECT_EQ(raceFailure(c.write(*b.store)), kStudentGoneText);
        EXPECT_TRUE(await(stored().collectionAt(c.collection).get()).isEmpty());
        EXPECT_FALSE(storedDocument(kAnaDoc).exists);
        EXPECT_EQ(filesIn(b.files), QStringList());
    }
}

// The reported post belongs to Ana, so deleting her also removes her post while Ben's desktop
// still lists it.
TEST_P(TwoDesktops, AReportOfAPostDeletedWithItsAuthorStoresNothing)
{
    CommunityPost post;
    post.id = QStringLiteral("origin-ghana-1");
    post.groupId = QStringLiteral("origin-ghana");
    post.authorEmail = kAna;
    post.text = QStringLiteral("Anyone flying from Accra in September?");
    await(stored().doc(kAnaDoc).set({ { QStringLiteral("name"), QStringLiteral("Ana Diaz") } }));
    await(stored().doc(QStringLiteral("communityPosts/origin-ghana-1")).set(post.toMap()));
    a.signIn(UserRole::staff, kOfficeAdmin);
    holdAna(*a.store);
    b.signIn(UserRole::student, kBen);
    b.store->communityPosts = { post };

    await(a.store->deleteStudentRecordAndSync(kAna));
    // The report must be refused with this text; afterwards the stored collection is empty and
    // Ben's desktop has dropped the post from its own list.
    EXPECT_EQ(raceFailure(b.store->reportCommunityPostAndSync(post.id)), "This post is no longer available.");

    EXPECT_TRUE(storedCollection(QStringLiteral("communityPosts")).isEmpty());
    EXPECT_TRUE(b.store->communityPosts.isEmpty());
}

// A staff record an editor makes under "prefix" and the milliseconds, and the stored
// field that tells one desktop's record from the other's.
struct EditorRecordCase {
    // field names the stored property whose value, Rowan's or Amy's, shows which desktop made a
    // record; heldIds lists the ids the desktop holds for that record type.
    const char* name;
    QString collection;
    QString prefix;
    QString field;
    std::function<QCoro::Task<>(VelmoraStore&, const QString& id, const QString& label)> create;
    std::function<QStringList(const VelmoraStore&)> heldIds;
};

// Collects the id of each record in order; Record only needs an id member.
template <typename Record>
QStringList idsOf(const QList<Record>& records)
{
    QStringList ids;
    for (const Record& record : records)
        ids.append(record.id);
    return ids;
}

// Five record types, each stored in its own collection, so the checks of one case never see
// another case's records.
std::vector<EditorRecordCase> editorRecordCases()
{
    return {
        { "Task", QStringLiteral("staffTasks"), QStringLiteral("task-"), QStringLiteral("title"),
            [](VelmoraStore& store, const QString& id, const QString& label) {
                StaffTaskEntry task;
                task.id = id;
                task.title = label;
                task.assignedToEmail = kOfficeAmy;
                return store.upsertStaffTaskAndSync(task);
            },
            [](const VelmoraStore& store) { return idsOf(store.staffTasks); } },
        { "Lead", QStringLiteral("leads"), QStringLiteral("lead-"), QStringLiteral("name"),
            [](VelmoraStore& store, const QString& id, const QString& label) {
                LeadRecord lead;
                lead.id = id;
                lead.name = label;
                return store.upsertLeadAndSync(lead);
            },
            [](const VelmoraStore& store) { return idsOf(store.leads); } },
        { "Incident", QStringLiteral("incidents"), QStringLiteral("incident-"), QStringLiteral("title"),
            [](VelmoraStore& store, const QString& id, const QString& label) {
                IncidentRecord incident;
                incident.id = id;
                incident.title = label;
                return store.upsertIncidentAndSync(incident);
            },
            [](const VelmoraStore& store) { return idsOf(store.incidents); } },
        { "Event", QStringLiteral("events"), QStringLiteral("event-"), QStringLiteral("title"),
            [](VelmoraStore& store, const QString& id, const QString& label) {
                EventWebinarRecord event = raceEvent(10);
                event.id = id;
                event.title = label;
                return store.upsertEventAndSync(event);
            },
            [](const VelmoraStore& store) { return idsOf(store.events); } },
        { "Testimonial", QStringLiteral("testimonials"), QStringLiteral("testimonial-"), QStringLiteral("outcomeTitle"),
            [](VelmoraStore& store, const QString& id, const QString& label) {
                TestimonialEntry story;
                story.id = id;
                story.outcomeTitle = label;
                return store.upsertTestimonialAndSync(story);
            },
            [](const VelmoraStore& store) { return idsOf(store.testimonials); } },
    };
}

TEST_P(TwoDesktops, TwoRecordsMadeInTheSameMillisecondAreBothStored)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::staff, kOfficeRowan);
    for (const EditorRecordCase& c : editorRecordCases()) {
        SCOPED_TRACE(c.name);
        // Both editors read the same clock: the ids they make are the same.
        const QString id = c.prefix + QString::number(clock.now().toMSecsSinceEpoch());
        // Rowan's record is stored first and keeps the id; Amy's create then meets an id already
        // taken.
        await(c.create(*b.store, id, QStringLiteral("Rowan's")));
        await(c.create(*a.store, id, QStringLiteral("Amy's")));

        const QuerySnapshot records = storedCollection(c.collection);
        QStringList labels;
        // Labels are sorted before the compare because the order of the query result is not what
        // the test checks.
        for (const DocumentSnapshot& record : records)
            labels.append(record[c.field].toText());
        labels.sort();
        EXPECT_EQ(labels, (QStringList { QStringLiteral("Amy's"), QStringLiteral("Rowan's") }));
        // The record under the shared id must still be Rowan's, so Amy's create did not overwrite
        // it.
        EXPECT_EQ(storedDocument(c.collection + u'/' + id)[c.field], Value(QStringLiteral("Rowan's")));
        // Amy's desktop holds its record under the id it was stored under, of the same form.
        const QStringList held = c.heldIds(*a.store);
        // Amy's desktop must hold exactly one record of this type, under a new id with the same
        // prefix, and that id must hold Amy's label in the database.
        ASSERT_EQ(held.size(), 1);
        EXPECT_NE(held.first(), id);
        EXPECT_TRUE(held.first().startsWith(c.prefix));
        EXPECT_EQ(storedDocument(c.collection + u'/' + held.first())[c.field], Value(QStringLiteral("Amy's")));
    }
}

TEST_P(TwoDesktops, ACalendarSaveThatLosesEveryTryShowsTheStoredCalendars)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::staff, kOfficeRowan);
    QList<ConsultationSlotDefinition> amySlots = defaultConsultationSlots();
    amySlots.removeLast();

    // Rowan's desktop saves between each read and write of Amy's.
    auto amyWrites = a.db->stopNext(Access::Write, QStringLiteral("publicConfig/consultationAvailability"));
    QCoro::Task<> amySaves = a.store->updateConsultationAvailabilityForStaffAndSync(
        QStringLiteral("Bring your offer letter."), amySlots, kOfficeAmy, QStringLiteral("Amy"));
    // Each round Rowan saves between Amy's read and her write. std::exchange installs a fresh gate
    // before the old one opens, so Amy's next try stops again; the gate left after the last round
    // is never reached.
    for (int round = 1; round <= kConcurrentWriteAttempts; ++round) {
        ASSERT_TRUE(waitUntil([&] { return amyWrites->reached(); }));
        await(b.store->updateConsultationAvailabilityForStaffAndSync(
            QStringLiteral("Rowan's note %1").arg(round), defaultConsultationSlots(), kOfficeRowan, QStringLiteral("Rowan")));
        const auto lost = std::exchange(amyWrites,
            a.db->stopNext(Access::Write, QStringLiteral("publicConfig/consultationAvailability")));
        lost->open();
    }
    // Once every try is lost, Amy's save fails with this message instead of writing over the newer
    // calendars.
    EXPECT_EQ(raceFailure(std::move(amySaves)),
        "Another advisor changed the calendars at the same time. Please review and save again.");

    const ConsultationAvailabilityConfig saved = ConsultationAvailabilityConfig::fromMap(
        storedDocument(QStringLiteral("publicConfig/consultationAvailability")).data);
    // The last round's note is expected to be number 5, so the test assumes
    // kConcurrentWriteAttempts is 5. Amy's desktop must then show the stored configuration, with
    // only Rowan's calendar in it.
    EXPECT_EQ(saved.guidanceNote, QStringLiteral("Rowan's note 5"));
    EXPECT_EQ(a.store->consultationAvailability.guidanceNote, QStringLiteral("Rowan's note 5"));
    ASSERT_EQ(a.store->consultationAvailability.staffCalendars.size(), 1);
    EXPECT_EQ(a.store->consultationAvailability.staffCalendars.first().staffEmail, kOfficeRowan);
}

TEST_P(TwoDesktops, AStudentSaveThatLosesEveryTrySaysSoInThePersonsWords)
{
    studentOnBoth(kAna);

    // Ana's other desktop changes her record between each read and write of this one.
    auto shortlistWrites = a.db->stopNext(Access::Write, kAnaDoc);
    // Same scheme as the calendar test, on Ana's own document: her other desktop flips the
    // marketing choice each round, true in odd rounds and false in even ones, so every round
    // really changes the record.
    QCoro::Task<> shortlists = a.store->toggleShortlistAndSync(kAna, QStringLiteral("uom"));
    for (int round = 1; round <= kConcurrentWriteAttempts; ++round) {
        ASSERT_TRUE(waitUntil([&] { return shortlistWrites->reached(); }));
        await(b.store->updateStudentMarketingPreferenceAndSync(kAna, round % 2 == 1));
        const auto lost = std::exchange(shortlistWrites, a.db->stopNext(Access::Write, kAnaDoc));
        lost->open();
    }
    // The failure must reach the person as this exact sentence once every try is lost.
    EXPECT_EQ(raceFailure(std::move(shortlists)),
        "Someone else changed this record at the same moment, so your change was not saved. Please try again.");
}

TEST_P(TwoDesktops, AnAttachmentNeverTakesTheNameOfOneSentElsewhereInTheSameMillisecond)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    await(stored().doc(kAnaDoc).set({ { QStringLiteral("name"), QStringLiteral("Ana Diaz") } }));
    await(a.store->loadStudentFromCloud(kAna));
    // Another desktop sent "offer.pdf" in the millisecond this desktop sends its own.
    const QString elsewhere
        = QString::number(records::uniqueTimeMillis() + 1) + QStringLiteral("-offer.pdf");
    FileStorage& files = a.services.get<FileStorage>();
    const QString folder = QStringLiteral("students/ana@example.com/direct_messages/");
    // The other desktop's file is uploaded straight into Ana's direct message folder through the
    // desktop's own FileStorage.
    await(files.upload(folder + elsewhere, QByteArrayLiteral("%PDF-1.4 Ana's offer")));

    await(a.store->addDirectMessageAndSync(QByteArrayLiteral("%PDF-1.4 Amy's checklist"), QStringLiteral("offer.pdf"),
        QStringLiteral("offer.pdf"), true, kOfficeAmy, QStringLiteral("Amy"), kAna, QString()));

    // The attachment must be stored under a different name with the same -offer.pdf ending, and
    // the other desktop's file must still hold its original bytes.
    const QString sent = a.store->findStudent(kAna)->directMessages.last().attachmentFileName;
    EXPECT_NE(sent, elsewhere);
    EXPECT_TRUE(sent.endsWith(QStringLiteral("-offer.pdf")));
    const std::optional<QString> url = await(a.store->directMessageAttachmentDownloadUrl(elsewhere, kAna));
    ASSERT_TRUE(url);
    // The download URL is read as a local file path, and that file must be readable and unchanged.
    QFile file(QUrl(*url).toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("%PDF-1.4 Ana's offer"));
}

TEST_P(TwoDesktops, AStaffAccountStaysOnlineWhileAnyOfItsSessionsIs)
{
    a.signIn(UserRole::staff, kOfficeAmy);
    b.signIn(UserRole::staff, kOfficeAmy);
    // Both desktops hold a session of the same staff account and each marks it online.
    await(a.store->markStaffPresence(kOfficeAmy, true));
    await(b.store->markStaffPresence(kOfficeAmy, true));
    const QString amyDoc = QStringLiteral("staff/") + kOfficeAmy;

    // Signing out on one desktop leaves Amy online, and new cases still reach her.
    await(a.store->markStaffPresence(kOfficeAmy, false));
    EXPECT_EQ(storedDocument(amyDoc)[QStringLiteral("isOnline")], Value(true));
    await(a.store->loadStaffAdvisorsFromCloud());
    ASSERT_TRUE(a.store->staffAdvisorByEmail(kOfficeAmy));
    EXPECT_TRUE(a.store->staffAdvisorByEmail(kOfficeAmy)->isOnline);
    // After one session goes offline, a reload must still show Amy online, and a new Visa case
    // must be assigned to her.
    EXPECT_EQ(a.store->assignAdvisorForCategory(QStringLiteral("Visa")).email, kOfficeAmy);

    // Only when her last session goes offline is the stored isOnline false.
    await(b.store->markStaffPresence(kOfficeAmy, false));
    EXPECT_EQ(storedDocument(amyDoc)[QStringLiteral("isOnline")], Value(false));
}

} // namespace
} // namespace velmora::test
