/*
 * Tests how the store books, reschedules and cancels consultations, lists staff calendars and
 * slots, and saves a staff member's calendar, all against the fixture's document database. The
 * fixture signs Ana in as a student, makes Amy the only advisor in the directory, and puts one
 * Monday booking in both the store and the database. A table-driven test runs each operation and
 * checks the error text. It then checks that the store list, the stored documents, Ana's live
 * updates, the audit trail and the queued e-mails either all change together or all stay as they
 * were. Later tests check the stored key layout, the e-mail shape, alert preferences, the order of
 * writes, how saved calendars merge with the staff directory, and who may save whose calendar.
 */
#include "tests/store/store_fixture.h"
#include "tests/store/store_test_data.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

#include <algorithm>
#include <functional>
#include <map>

namespace velmora::test {
namespace {

// A second advisor, beside Amy.
const QString kAdvisorBen = QStringLiteral("ben@velmora.test");
// Display labels join a slot label and the advisor's name with " · ", as the calendar test shows
// for "lee.k"; Monday 10:00 AM is the first of the built-in slots.
const QString kMonday = QStringLiteral("Monday, 10:00 AM · Amy");
const QString kTuesday = QStringLiteral("Tuesday, 2:00 PM · Amy");
// Compared character for character with the exception text, so any change to the store's wording
// must be made here too.
const char* const kSlotGone = "That consultation time is no longer available. Please choose another slot.";

// Amy's calendar with the built-in slots, Tuesday closed.
StaffConsultationAvailability amyWithoutTuesday()
{
    // A default-built calendar already holds the five built-in weekly slots, so only the owner and
    // one slot's availability are set.
    StaffConsultationAvailability calendar;
    calendar.staffEmail = kAmy;
    calendar.staffName = QStringLiteral("Amy");
    // Index 1 is the Tuesday 2:00 PM slot, so kTuesday stops being offered and Amy keeps four open
    // slots, as the calendar test counts.
    calendar.weeklySlots[1].isAvailable = false;
    return calendar;
}

// Reduces each record to id, slot and status and sorts the lines, so two lists compare equal
// whatever their order; other fields such as topic or notes are not compared.
QStringList fingerprint(const QList<ConsultationRecord>& list)
{
    QStringList lines;
    for (const ConsultationRecord& c : list)
        lines.append(c.id + u'|' + c.timeSlot + u'|' + c.status);
    lines.sort();
    return lines;
}

class ConsultationTest : public StoreTest {
public:
    using StoreTest::store;
    using StoreTest::writeDocument;

    // Each test starts with Ana signed in, Amy as the one advisor, and consultation-1 booked on
    // Monday in the store and in the database alike, so the store and storage agree before any
    // action.
    ConsultationTest()
    {
        signIn(UserRole::student, kAna);
        store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
        store->staffAdvisors = { advisor(kAmy, QStringLiteral("Amy")) };
        ConsultationRecord booked;
        booked.id = QStringLiteral("consultation-1");
        booked.studentEmail = kAna;
        booked.studentName = QStringLiteral("Ana");
        booked.topic = QStringLiteral("Visa guidance");
        booked.timeSlot = kMonday;
        store->consultations = { booked };
        // Stores the same booking as the store holds, so storedConsultations() and
        // fingerprint(store->consultations) start out equal.
        writeDocument(QStringLiteral("consultations/consultation-1"), booked.toBookingMap());
    }

    // Reads every consultation document back through fromMap, with the document id as the record
    // id, and fingerprints them so they compare with the store's list.
    QStringList storedConsultations()
    {
        QList<ConsultationRecord> stored;
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("consultations")).get()))
            stored.append(ConsultationRecord::fromMap(doc.id, doc.data));
        return fingerprint(stored);
    }

    // Counts every queued e-mail document; the fixture queues none, so a result of zero means the
    // action sent nothing.
    qsizetype queuedEmails() { return await(db->collection(QStringLiteral("outboundEmails")).get()).size(); }

    // Changes both the store's copy and the stored document, so the next operation sees a
    // cancelled booking whichever copy it reads.
    void cancelTheBooking()
    {
        store->consultations.first().status = QStringLiteral("Cancelled");
        writeDocument(QStringLiteral("consultations/consultation-1"), store->consultations.first().toBookingMap());
    }
};

enum class BookingAction { Book, Reschedule, Cancel };

// One table row: the action, an optional set-up step, the slot passed in, the expected exception
// text, and whether the action must leave its full set of side records.
struct ConsultationRow {
    const char* name;
    BookingAction operation;
    std::function<void(ConsultationTest&)> arrange;
    QString slot;
    // A null message means the action must return without throwing; any other value must match
    // what() exactly.
    const char* message; // null: completes
    // When false, the test demands that nothing anywhere changed, even if no error was thrown.
    bool changes;
};

// Joins the fixture with the parameter interface, so each row runs on a fresh fixture with one
// booking.
class ConsultationTable : public ConsultationTest, public ::testing::WithParamInterface<ConsultationRow> { };

TEST_P(ConsultationTable, MessageChangesSideRecordsAndWrites)
{
    const ConsultationRow& row = GetParam();
    // Runs before the snapshots are taken, so the set-up's own writes count as the starting state.
    if (row.arrange)
        row.arrange(*this);
    const QStringList before = fingerprint(store->consultations);
    const QStringList storedBefore = storedConsultations();
    // Held by reference, so the count read after the action shows any live update the action
    // added.
    const StudentRecord& ana = *store->findStudent(kAna);
    const qsizetype updates = ana.liveUpdates.size();

    // Any std::exception is caught and only its text is kept, so the rows compare messages, not
    // exception types.
    std::optional<std::string> failure;
    try {
        switch (row.operation) {
        case BookingAction::Book:
            await(store->addConsultationAndSync(
                QStringLiteral("Note"), kAna, QStringLiteral("Ana"), row.slot, QStringLiteral("Visa guidance")));
            break;
        case BookingAction::Reschedule:
            await(store->rescheduleConsultationAndSync(QStringLiteral("consultation-1"), row.slot, kAna));
            break;
        case BookingAction::Cancel:
            await(store->cancelConsultationAndSync(QStringLiteral("consultation-1"), kAna));
            break;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }

    EXPECT_EQ(failure, row.message ? std::optional<std::string>(row.message) : std::nullopt);
    // A refused or no-op action must leave the store list, the stored documents, the live updates,
    // the audit trail and the e-mail queue all untouched.
    if (!row.changes) {
        EXPECT_EQ(fingerprint(store->consultations), before);
        EXPECT_EQ(storedConsultations(), storedBefore);
        EXPECT_EQ(ana.liveUpdates.size(), updates);
        EXPECT_TRUE(store->auditTrail.isEmpty());
        EXPECT_EQ(queuedEmails(), 0);
        return;
    }
    // A completed action must change the store list and write the same list to storage, and it
    // must add exactly one live update, one audit entry credited to Ana and one communication-log
    // entry.
    EXPECT_NE(fingerprint(store->consultations), before);
    EXPECT_EQ(storedConsultations(), fingerprint(store->consultations));
    EXPECT_EQ(ana.liveUpdates.size(), updates + 1);
    ASSERT_EQ(store->auditTrail.size(), 1);
    EXPECT_EQ(store->auditTrail.first().actorEmail, kAna);
    EXPECT_EQ(store->communicationLogByStudent.at(kAna).size(), 1);
    // A booking and a new time are confirmed by e-mail; a cancellation is not.
    EXPECT_EQ(queuedEmails(), row.operation == BookingAction::Cancel ? 0 : 1);
}

// Closes Tuesday only in the stored config document and leaves the store's own copy alone, so a
// refusal shows the store reads availability again before it books or moves a booking.
const auto closedSinceDrawing = [](ConsultationTest& t) {
    ConsultationAvailabilityConfig stored;
    stored.staffCalendars = { amyWithoutTuesday() };
    t.writeDocument(QStringLiteral("publicConfig/consultationAvailability"), stored.toMap());
};
// Closes Tuesday only in the store's copy, without touching storage.
const auto withdrawn
    = [](ConsultationTest& t) { t.store->consultationAvailability.staffCalendars = { amyWithoutTuesday() }; };
const auto cancelled = [](ConsultationTest& t) { t.cancelTheBooking(); };

// The rows show that slot labels are trimmed before matching (leading or trailing spaces still
// book), that rescheduling to the same slot, to a blank slot or on a cancelled booking completes
// with no change, and that cancelling ignores closed slots but does nothing to a booking already
// cancelled. The last argument names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Consultations, ConsultationTable,
    ::testing::Values(
        ConsultationRow { "BookOffered", BookingAction::Book, nullptr, QStringLiteral(" ") + kTuesday, nullptr, true },
        // The same time may be booked again on purpose; slots are weekly times.
        ConsultationRow { "BookTheSameLabelAgain", BookingAction::Book, nullptr, kMonday, nullptr, true },
        ConsultationRow {
            "BookClosedSinceDrawing", BookingAction::Book, closedSinceDrawing, kTuesday, kSlotGone, false },
        ConsultationRow { "BookWithdrawn", BookingAction::Book, withdrawn, kTuesday, kSlotGone, false },
        ConsultationRow { "RescheduleOffered", BookingAction::Reschedule, nullptr, kTuesday + u' ', nullptr, true },
        ConsultationRow {
            "RescheduleClosedSinceDrawing", BookingAction::Reschedule, closedSinceDrawing, kTuesday, kSlotGone, false },
        ConsultationRow { "RescheduleWithdrawn", BookingAction::Reschedule, withdrawn, kTuesday, kSlotGone, false },
        ConsultationRow { "RescheduleUnchanged", BookingAction::Reschedule, nullptr, kMonday, nullptr, false },
        ConsultationRow { "RescheduleBlank", BookingAction::Reschedule, nullptr, QStringLiteral("  "), nullptr, false },
        ConsultationRow { "RescheduleCancelled", BookingAction::Reschedule, cancelled, kTuesday, nullptr, false },
        ConsultationRow { "CancelOffered", BookingAction::Cancel, nullptr, {}, nullptr, true },
        ConsultationRow { "CancelIgnoresClosedSlots", BookingAction::Cancel, closedSinceDrawing, {}, nullptr, true },
        ConsultationRow { "CancelCancelled", BookingAction::Cancel, cancelled, {}, nullptr, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsultationTest, BookingStoresTheSevenKeysAndTellsTheStudent)
{
    await(store->addConsultationAndSync(
        QStringLiteral("London please"), kAna, QStringLiteral("Ana"), kTuesday, QStringLiteral("Visa guidance")));
    const ConsultationRecord& booked = store->consultations.first();
    // The record's id becomes the document name and is not one of the stored keys checked below.
    EXPECT_TRUE(booked.id.startsWith(QStringLiteral("consultation-")));
    const ValueMap stored = readDocument(QStringLiteral("consultations/") + booked.id);
    // The keys are compared as an ordered list, so both the set of keys and their order in the map
    // must match.
    EXPECT_EQ(stored.keys(),
        (QStringList { "studentEmail", "studentName", "topic", "timeSlot", "notes", "status", "createdAt" }));
    EXPECT_EQ(stored.value(QStringLiteral("status")), Value(QStringLiteral("Scheduled")));

    const StudentRecord& ana = *store->findStudent(kAna);
    // The live update repeats the topic and the full display label, advisor name included.
    EXPECT_EQ(ana.liveUpdates.first().detail,
        QStringLiteral("Visa guidance is booked for ") + kTuesday
            + QStringLiteral(". Our team will review your note before the session."));
    EXPECT_EQ(ana.notifications.first().title, QStringLiteral("Consultation booked"));
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Ana booked Visa guidance for ") + kTuesday + u'.');
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("consultation_booked"));
}

// The first booking is added on Tuesday, and then the fixture's Monday booking, consultation-1, is
// moved to Tuesday, so two confirmations are queued.
TEST_F(ConsultationTest, BookingAndReschedulingQueueConfirmationsOfOneShape)
{
    await(store->addConsultationAndSync(
        QStringLiteral("London please"), kAna, QStringLiteral("Ana"), kTuesday, QStringLiteral("Visa guidance")));
    await(store->rescheduleConsultationAndSync(QStringLiteral("consultation-1"), kTuesday, kAna));

    // Keyed by template kind, so the size check of two confirms that both kinds are present.
    std::map<QString, ValueMap> byKind;
    for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("outboundEmails")).get()))
        byKind[doc.data.value(QStringLiteral("templateKind")).toText()] = doc.data;
    ASSERT_EQ(byKind.size(), 2u);
    const ValueMap& booked = byKind[QStringLiteral("consultation_booked")];
    const ValueMap& moved = byKind[QStringLiteral("consultation_rescheduled")];
    EXPECT_EQ(booked.keys(), moved.keys());
    // Recipient, author and status fields must agree between the two kinds; the context, holding
    // topic and slot, is checked for the booking only.
    for (const char* key : { "toEmail", "recipientName", "createdBy", "status" })
        EXPECT_EQ(booked.value(QString::fromLatin1(key)), moved.value(QString::fromLatin1(key))) << key;
    EXPECT_EQ(booked.value(QStringLiteral("context")),
        Value::map({ { QStringLiteral("topic"), Value(QStringLiteral("Visa guidance")) },
            { QStringLiteral("timeSlot"), Value(kTuesday) } }));
}

TEST_F(ConsultationTest, AlertsOffAddNoNotificationAndSaveNoStudent)
{
    // With consultation alerts off, the booking still adds a live update but no notification, and
    // Ana's student document is not written at all.
    store->findStudent(kAna)->notificationPreferences.consultationAlerts = false;
    await(store->addConsultationAndSync(QString(), kAna, QStringLiteral("Ana"), kTuesday, QStringLiteral("Visa")));

    const StudentRecord& ana = *store->findStudent(kAna);
    EXPECT_TRUE(ana.notifications.isEmpty());
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Consultation booked"));
    EXPECT_FALSE(documentExists(QStringLiteral("students/") + kAna));
    EXPECT_TRUE(documentExists(QStringLiteral("consultations/") + store->consultations.first().id));
}

TEST_F(ConsultationTest, BookingIsStoredBeforeItsSideRecords)
{
    // The audit write fails after the booking's own write; the booking document still exists, so
    // the consultation is stored before its side records and is not rolled back.
    db->faults().failWrites(QStringLiteral("auditTrail"));
    EXPECT_THROW(
        await(store->addConsultationAndSync(QString(), kAna, QStringLiteral("Ana"), kTuesday, QStringLiteral("Visa"))),
        ServiceError);
    EXPECT_TRUE(documentExists(QStringLiteral("consultations/") + store->consultations.first().id));
}

// ---- Calendars and slots ---------------------------------------------------------------

TEST_F(ConsultationTest, EveryoneOutsideStaffBooksTheConfiguredSlotsWithAnEmptyDirectory)
{
    // With no advisors in the directory, a student and a signed-out caller alike get the five
    // built-in slots with no staff name.
    store->staffAdvisors.clear();
    for (const std::optional<UserRole> role :
        { std::optional<UserRole>(UserRole::student), std::optional<UserRole>() }) {
        store->currentRole = role;
        const QList<BookableConsultationSlot> bookable = store->bookableConsultationSlots();
        ASSERT_EQ(bookable.size(), 5);
        EXPECT_EQ(bookable.first().displayLabel, QStringLiteral("Monday, 10:00 AM"));
        EXPECT_EQ(bookable.first().staffName, QString());
    }

    // A signed-in staff member outside the directory gets a calendar of their own, named after the
    // part of their address before the "@".
    signIn(UserRole::staff, QStringLiteral("lee.k@velmora.test"));
    const QList<StaffConsultationAvailability> calendars = store->consultationStaffCalendars();
    ASSERT_EQ(calendars.size(), 1);
    EXPECT_EQ(calendars.first().staffName, QStringLiteral("lee.k"));
    EXPECT_EQ(store->availableConsultationSlots().first(), QStringLiteral("Monday, 10:00 AM · lee.k"));
}

TEST_F(ConsultationTest, CalendarsFollowTheDirectoryAndTheSavedCalendars)
{
    // The directory lists Amy and Ben. The saved calendars hold Amy's with a padded, upper-case
    // address and an extra blank-labelled slot, Ben's with no slots, and one for cara, who is not
    // in the directory.
    store->staffAdvisors
        = { advisor(kAmy, QStringLiteral("Amy")), advisor(kAdvisorBen, QStringLiteral("Ben")) };
    StaffConsultationAvailability amy = amyWithoutTuesday();
    amy.staffEmail = QStringLiteral(" AMY@velmora.test ");
    // A slot with a blank label is never offered, so Amy still gives four labels.
    amy.weeklySlots.append({ QStringLiteral("x"), QStringLiteral("   "), true });
    StaffConsultationAvailability ben;
    ben.staffEmail = kAdvisorBen;
    ben.weeklySlots.clear();
    StaffConsultationAvailability outside;
    outside.staffEmail = QStringLiteral("cara@velmora.test");
    outside.staffName = QStringLiteral("  ");
    outside.weeklySlots = { { QStringLiteral("s"), QStringLiteral("Sunday, 9:00 AM"), true } };
    store->consultationAvailability.staffCalendars = { amy, ben, outside };

    const QList<StaffConsultationAvailability> calendars = store->consultationStaffCalendars();
    // Amy's saved address matches the directory once trimmed and compared without case, so her
    // directory name is used; cara's blank name falls back to her address's local part.
    ASSERT_EQ(calendars.size(), 3);
    EXPECT_EQ(calendars[0].staffName, QStringLiteral("Amy"));
    EXPECT_EQ(calendars[1].weeklySlots.size(), 5); // a saved empty list offers the defaults
    EXPECT_EQ(calendars[2].staffName, QStringLiteral("cara"));

    const QStringList labels = store->availableConsultationSlots();
    // Amy's four open slots, Ben's five defaults and cara's one Sunday slot.
    EXPECT_EQ(labels.size(), 4 + 5 + 1);
    EXPECT_FALSE(labels.contains(kTuesday));
    EXPECT_TRUE(labels.contains(QStringLiteral("Tuesday, 2:00 PM · Ben")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Sunday, 9:00 AM · cara")));

    // Lookup by display label trims the input; a blank label finds nothing.
    EXPECT_EQ(store->bookableConsultationSlotByDisplayLabel(QStringLiteral(" Sunday, 9:00 AM · cara "))->slotLabel,
        QStringLiteral("Sunday, 9:00 AM"));
    EXPECT_FALSE(store->bookableConsultationSlotByDisplayLabel(QStringLiteral("   ")));

    // A blank address gives a calendar with no owner, a trimmed name and the built-in slots; the
    // address lookup below ignores case and takes the name from the directory.
    const StaffConsultationAvailability blank
        = store->consultationCalendarForStaff(QStringLiteral("  "), QStringLiteral(" Lee "));
    EXPECT_EQ(blank.staffEmail, QString());
    EXPECT_EQ(blank.staffName, QStringLiteral("Lee"));
    EXPECT_EQ(blank.weeklySlots.size(), 5);
    EXPECT_EQ(
        store->consultationCalendarForStaff(QStringLiteral("BEN@velmora.test"), {}).staffName, QStringLiteral("Ben"));
}

TEST_F(ConsultationTest, StudentConsultationsCompareTheAddressExactly)
{
    // A copy whose address differs only in case must not count as Ana's, so the student filter
    // compares addresses exactly.
    ConsultationRecord capitals = store->consultations.first();
    capitals.id = QStringLiteral("consultation-2");
    capitals.studentEmail = QStringLiteral("Ana@example.com");
    store->consultations.append(capitals);
    EXPECT_EQ(store->consultationsForStudent(kAna).size(), 1);
}

// ---- Saving a calendar -----------------------------------------------------------------

QList<ConsultationSlotDefinition> oneSlot(const char* label)
{
    // One available slot with the given label, under the fixed id "only".
    return { { QStringLiteral("only"), QString::fromUtf8(label), true } };
}

// Both stores share the fixture's services and so one database. Ben's store is built before Amy
// saves and keeps the note as it was then. Both calendars must survive, Amy's note must stand, and
// the top-level slots keep their five defaults.
TEST_F(ConsultationTest, TwoAdvisorsSavingOnOneDatabaseKeepEachOthersWork)
{
    signIn(UserRole::staff, kAmy);
    VelmoraStore other(true, &services);
    other.currentRole = UserRole::staff;
    other.currentUserEmail = kAdvisorBen;
    const QString heldNote = other.consultationAvailability.guidanceNote;

    await(store->updateConsultationAvailabilityForStaffAndSync(
        QStringLiteral("Bring your transcript."), oneSlot("Monday, 9:00 AM"), kAmy, QStringLiteral("Amy")));
    // Ben's editor still shows the note as it was when it opened.
    await(other.updateConsultationAvailabilityForStaffAndSync(
        heldNote, oneSlot("Friday, 3:00 PM"), kAdvisorBen, QStringLiteral("Ben")));

    const ConsultationAvailabilityConfig stored = ConsultationAvailabilityConfig::fromMap(
        readDocument(QStringLiteral("publicConfig/consultationAvailability")));
    ASSERT_EQ(stored.staffCalendars.size(), 2);
    EXPECT_EQ(stored.staffCalendars[0].staffEmail, kAmy);
    EXPECT_EQ(stored.staffCalendars[0].weeklySlots.first().label, QStringLiteral("Monday, 9:00 AM"));
    EXPECT_EQ(stored.staffCalendars[1].staffEmail, kAdvisorBen);
    EXPECT_EQ(stored.guidanceNote, QStringLiteral("Bring your transcript."));
    EXPECT_EQ(stored.weeklySlots.size(), 5);
    // Ben's store ends up holding both calendars, so saving merges with what is stored rather than
    // writing only its own copy.
    EXPECT_EQ(other.consultationAvailability.staffCalendars.size(), 2);
}

// A staff member other than the main administrator, a student and a signed-out caller each fail
// with runtime_error, and nothing reaches the store or the database; only the admin address may
// save Ben's calendar.
TEST_F(ConsultationTest, OnlyTheMainAdministratorSavesAnotherStaffMembersCalendar)
{
    const auto saveBens = [&] {
        await(store->updateConsultationAvailabilityForStaffAndSync(
            QStringLiteral("Note"), oneSlot("Monday, 9:00 AM"), kAdvisorBen, QStringLiteral("Ben")));
    };
    signIn(UserRole::staff, kAmy);
    try {
        saveBens();
        ADD_FAILURE() << "saved another staff member's calendar";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Only the main administrator can change another staff member's calendar.");
    }
    signIn(UserRole::student, kAna);
    EXPECT_THROW(saveBens(), std::runtime_error);
    // Clearing role and address leaves the store signed out.
    store->currentRole.reset();
    store->currentUserEmail.reset();
    EXPECT_THROW(saveBens(), std::runtime_error);
    EXPECT_TRUE(store->consultationAvailability.staffCalendars.isEmpty());
    EXPECT_FALSE(documentExists(QStringLiteral("publicConfig/consultationAvailability")));

    signIn(UserRole::staff, QStringLiteral("admin@velmora.test"));
    saveBens();
    ASSERT_EQ(store->consultationAvailability.staffCalendars.size(), 1);
    EXPECT_EQ(store->consultationAvailability.staffCalendars.first().staffEmail, kAdvisorBen);
}

// A failed read of publicConfig throws ServiceError before anything is saved, and a blank staff
// address returns quietly; in both cases the calendars, the last-updated stamp and the stored
// document stay absent.
TEST_F(ConsultationTest, FailedReadOrBlankAddressChangesNothing)
{
    signIn(UserRole::staff, kAmy);
    db->faults().failReads(QStringLiteral("publicConfig"));
    EXPECT_THROW(await(store->updateConsultationAvailabilityForStaffAndSync(
                     QStringLiteral("New"), oneSlot("Mon"), kAmy, QStringLiteral("Amy"))),
        ServiceError);
    await(store->updateConsultationAvailabilityForStaffAndSync(
        QStringLiteral("New"), oneSlot("Mon"), QStringLiteral("  "), QStringLiteral("Amy")));
    EXPECT_TRUE(store->consultationAvailability.staffCalendars.isEmpty());
    EXPECT_FALSE(store->consultationAvailability.lastUpdated);
    EXPECT_FALSE(documentExists(QStringLiteral("publicConfig/consultationAvailability")));
}

} // namespace
} // namespace velmora::test
