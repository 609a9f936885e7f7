/*
 * Checks how the store handles a student's accommodation choices, event bookings and personal
 * settings. Each test awaits the store's ...AndSync coroutines and then compares the in-memory
 * records with the documents in the test database. The fixture signs a student in first. Fault
 * hooks on the database make chosen reads or writes fail, or pause them, so the tests can check
 * partial failures, retries and overlapping presses. Some tests replace the store with a fresh
 * instance on the same database, so only what was stored carries over between steps.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"

#include <functional>

namespace velmora::test {
namespace {

// Target labels the store is expected to give listings acc1 and acc2; the submission test joins
// them in the order they were requested.
const QString kAcc1Label = QStringLiteral("Manchester Scholars Hall · Manchester");
const QString kAcc2Label = QStringLiteral("Oxford Court Student Living · Manchester");

// Looks the id up in a throwaway store built with false and returns a copy of the listing. The id
// must exist there, because the result is dereferenced without a check.
AccommodationListing listing(const char* id)
{
    return *VelmoraStore(false).accommodationById(QString::fromUtf8(id));
}

// Builds an event with only the fields these tests read. Capacity is the limit the full-event
// checks run into, and a capacity of 0 leaves no place at all.
EventWebinarRecord visaNight(const QString& id, qint64 capacity)
{
    EventWebinarRecord record;
    record.id = id;
    record.title = QStringLiteral("Visa night");
    record.category = QStringLiteral("Visa briefing");
    record.startsAt = QDateTime(QDate(2026, 4, 9), QTime(18, 0), QTimeZone::utc());
    record.capacity = capacity;
    return record;
}

class AccommodationChoicesTest : public StoreTest {
protected:
    // Signs in under the student role as kAna and makes sure the student record exists. The
    // returned reference points into the current store, so it is no longer valid once a test
    // replaces store.
    StudentRecord& anaSignedIn()
    {
        signIn(UserRole::student, kAna);
        return store->ensureStudent(kAna, { QStringLiteral("Ana"), {}, {}, {} });
    }

    // Counts in-memory audit entries whose action matches exactly; entries stored in the database
    // are not read.
    int actions(const QString& action) const
    {
        return int(std::count_if(store->auditTrail.begin(), store->auditTrail.end(),
            [&](const AuditTrailEntry& e) { return e.action == action; }));
    }

    // Reads the whole stored bookings collection, so the count covers every event and every
    // session that shares the database.
    int bookingRecords() { return int(await(db->collection(QStringLiteral("eventBookings")).get()).size()); }
};

TEST_F(AccommodationChoicesTest, SelectionMovesTheStatusOnlyFromItsResting)
{
    // The first selection moves the status from its resting value to "Options selected" and leaves
    // one audit entry and one analytics event, both newest first.
    StudentRecord& ana = anaSignedIn();
    await(store->toggleAccommodationSelectionAndSync(listing("acc1"), kAna));
    EXPECT_EQ(ana.accommodationStatus, QStringLiteral("Options selected"));
    EXPECT_EQ(store->selectedAccommodationLabelsById(kAna).find(QStringLiteral("acc1")) != nullptr, true);
    EXPECT_EQ(store->auditTrail.first().targetLabel, kAcc1Label);
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("accommodation_selected"));

    // A status set by other work must survive a further selection; only the resting status is
    // moved.
    ana.accommodationStatus = QStringLiteral("In progress");
    await(store->toggleAccommodationSelectionAndSync(listing("acc2"), kAna));
    EXPECT_EQ(ana.accommodationStatus, QStringLiteral("In progress"));

    // Once both listings are unselected, the status returns to "Not started" and that value is
    // also written to the stored student document.
    await(store->toggleAccommodationSelectionAndSync(listing("acc2"), kAna));
    await(store->toggleAccommodationSelectionAndSync(listing("acc1"), kAna));
    EXPECT_EQ(ana.accommodationStatus, QStringLiteral("Not started"));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("accommodation_unselected"));
    EXPECT_EQ(readDocument(QStringLiteral("students/ana@example.com")).value(QStringLiteral("accommodationStatus")),
        Value(QStringLiteral("Not started")));
}

TEST_F(AccommodationChoicesTest, RequestedListingCannotBeToggledAndKeepsTheStatus)
{
    // acc1 is both selected and already requested, so toggling it must be refused.
    StudentRecord& ana = anaSignedIn();
    ana.selectedAccommodationIds = { QStringLiteral("acc1"), QStringLiteral("acc2") };
    ana.accommodationRequestListingIds = { QStringLiteral("acc1") };
    ana.accommodationStatus = QStringLiteral("Staff review requested");

    // The spy records any changed signal, so a count of 0 proves the refused toggle gave no local
    // update at all.
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    await(store->toggleAccommodationSelectionAndSync(listing("acc1"), kAna));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(documentExists(QStringLiteral("students/ana@example.com"))); // not even saved

    // The last selection goes while another listing is requested: the status stays.
    await(store->toggleAccommodationSelectionAndSync(listing("acc2"), kAna));
    EXPECT_EQ(ana.accommodationStatus, QStringLiteral("Staff review requested"));
}

TEST_F(AccommodationChoicesTest, SubmissionOpensOneSupportCaseForTheNewListings)
{
    StudentRecord& ana = anaSignedIn();
    // "gone" is selected here, yet the assertions below show it is still dropped from the request.
    ana.selectedAccommodationIds = { QStringLiteral("acc1"), QStringLiteral("acc2"), QStringLiteral("gone") };

    // Of the four ids, acc3 is not selected and "gone" is dropped, so only acc2 and acc1 are kept,
    // in the order they were passed rather than in selection order.
    await(store->submitAccommodationRequestsAndSync(
        { QStringLiteral("acc2"), QStringLiteral("gone"), QStringLiteral("acc3"), QStringLiteral("acc1") }, kAna));

    EXPECT_EQ(ana.accommodationRequestListingIds.values(), (std::vector<QString> { "acc2", "acc1" }));
    EXPECT_EQ(ana.accommodationStatus, QStringLiteral("Staff review requested"));
    ASSERT_EQ(store->supportCases.size(), 1);
    const SupportCase& opened = store->supportCases.first();
    EXPECT_EQ(opened.category, QStringLiteral("Accommodation"));
    // The summary lists the labels and then the ids, both in the kept order, so a reordering in
    // the store changes this text.
    EXPECT_EQ(opened.summary,
        QStringLiteral("Student asked Velmora to proceed with selected accommodation options: ") + kAcc2Label
            + QStringLiteral(", ") + kAcc1Label + QStringLiteral(". Listing IDs: acc2, acc1."));
    EXPECT_TRUE(documentExists(QStringLiteral("supportCases/") + opened.id));
    EXPECT_EQ(ana.liveUpdates.first().title, QStringLiteral("Accommodation choices sent"));
    EXPECT_EQ(ana.notifications.first().title, QStringLiteral("Accommodation choices received"));
    // Both the audit target label and the analytics label count only the listings actually kept:
    // 2, not the 4 that were passed.
    EXPECT_EQ(store->auditTrail.first().targetLabel, QStringLiteral("2 accommodation choices"));
    EXPECT_EQ(store->analyticsEvents.first().label, QStringLiteral("2 choices"));

    // Nothing new: only the save.
    const qsizetype audits = store->auditTrail.size();
    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    // acc1 is already requested and acc3 is not selected, so this call finds nothing to add.
    await(store->submitAccommodationRequestsAndSync({ QStringLiteral("acc1"), QStringLiteral("acc3") }, kAna));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(store->supportCases.size(), 1);
    EXPECT_EQ(store->auditTrail.size(), audits);
}

TEST_F(AccommodationChoicesTest, ARequestThatFailedHalfWayIsFinishedByTheNextPress)
{
    // What the stored records say of Ana's request.
    const auto outcome = [&] {
        QStringList facts;
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("supportCases")).get()))
            facts.append(doc.data.value(QStringLiteral("summary")).toText());
        for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("auditTrail")).get()))
            facts.append(doc.data.value(QStringLiteral("action")).toText());
        const ValueMap ana = readDocument(QStringLiteral("students/ana@example.com"));
        facts.append(ana.value(QStringLiteral("accommodationStatus")).toText());
        for (const Value& id : ana.value(QStringLiteral("accommodationRequestListingIds")).toList())
            facts.append(id.toText());
        for (const char* list : { "liveUpdates", "notifications" })
            for (const Value& entry : ana.value(QString::fromUtf8(list)).toList())
                facts.append(entry.toMap().value(QStringLiteral("title")).toText());
        return facts;
    };

    QStringList unfailed;
    // The empty entry comes first and runs with no fault, so unfailed is filled before any failing
    // run is compared with it.
    for (const char* failing : { "", "students/ana@example.com", "supportCases", "auditTrail" }) {
        SCOPED_TRACE(failing);
        // Stored cases, audits and the student document are wiped before each run, so earlier runs
        // leave nothing behind.
        for (const char* path : { "supportCases", "auditTrail" })
            for (const DocumentSnapshot& doc : await(db->collection(QString::fromUtf8(path)).get()))
                await(db->doc(doc.path).remove());
        await(db->doc(QStringLiteral("students/ana@example.com")).remove());
        // A fresh store drops all in-memory state, so any finishing done by the second press must
        // be based on what the first press managed to store.
        store = std::make_unique<VelmoraStore>(true, &services);
        anaSignedIn().selectedAccommodationIds = { QStringLiteral("acc1") };
        // For a non-empty entry, the write to that path fails once. The retry after clear() must
        // then produce exactly the stored facts of the clean run, with no second case and no
        // doubled audit.
        if (*failing) {
            db->faults().failWrites(QString::fromUtf8(failing));
            EXPECT_THROW(
                await(store->submitAccommodationRequestsAndSync({ QStringLiteral("acc1") }, kAna)), ServiceError);
            db->faults().clear();
        }
        await(store->submitAccommodationRequestsAndSync({ QStringLiteral("acc1") }, kAna));
        if (!*failing)
            unfailed = outcome();
        else
            EXPECT_EQ(outcome(), unfailed);
    }
    // The clean run holds exactly one summary naming acc1, so any run that opened a duplicate case
    // would not compare equal to it.
    EXPECT_EQ(unfailed.filter(QStringLiteral("Listing IDs: acc1.")).size(), 1);
}

TEST_F(AccommodationChoicesTest, StudentOperationsRefuseOtherAddressesAndSignedOutCallers)
{
    // One caller: an optional role (nullopt means signed out), the address used when signed in,
    // and whether the student operations must succeed.
    struct Row {
        const char* name;
        std::optional<UserRole> role;
        QString email;
        bool allowed;
    };
    const Row rows[] = {
        { "own student", UserRole::student, kAna, true },
        { "other student", UserRole::student, kBen, false },
        { "signed out", std::nullopt, QString(), false },
        { "staff", UserRole::staff, kRowan, true },
        { "main administrator", UserRole::staff, QStringLiteral("admin@velmora.test"), true },
    };
    using Operation = std::function<QCoro::Task<>()>;
    // Every operation acts on kAna's record, so only the owner and staff callers may run them.
    const std::pair<const char*, Operation> operations[] = {
        { "accommodation", [&] { return store->toggleAccommodationSelectionAndSync(listing("acc1"), kAna); } },
        { "request", [&] { return store->submitAccommodationRequestsAndSync({ QStringLiteral("acc1") }, kAna); } },
        { "booking", [&] { return store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna); } },
        { "arrival",
            [&] { return store->toggleArrivalChecklistTaskAndSync(kAna, QStringLiteral("Open a bank account")); } },
        { "marketing", [&] { return store->updateStudentMarketingPreferenceAndSync(kAna, true); } },
        { "profile", [&] { return store->updateStudentProfileAndSync(kAna, { .name = QStringLiteral("Changed") }); } },
        { "planner", [&] { return store->updateStudentBudgetPlannerAndSync(kAna, BudgetPlannerProfile()); } },
        { "preferences",
            [&] { return store->updateStudentNotificationPreferencesAndSync(kAna, NotificationPreferenceProfile()); } },
    };
    for (const Row& row : rows)
        for (const auto& [operationName, operation] : operations) {
            SCOPED_TRACE(std::string(row.name) + " / " + operationName);
            // Each caller and operation pair starts from a new store with one bookable event, so a
            // booking made in one pair cannot affect the next.
            store = std::make_unique<VelmoraStore>(true, &services);
            store->events = { visaNight(QStringLiteral("event-1"), 10) };
            store->currentRole = row.role;
            // The address is set only when a role is set, which leaves the signed-out row with no
            // current user at all.
            if (row.role)
                store->currentUserEmail = row.email;
            QSignalSpy changed(store.get(), &VelmoraStore::changed);
            bool refused = false;
            try {
                await(operation());
            } catch (const std::runtime_error& e) {
                refused = true;
                EXPECT_STREQ(e.what(), "Sign in to your own student account to continue.");
            }
            EXPECT_EQ(refused, !row.allowed);
            // A refused call must neither signal a change nor create the student record in memory.
            if (refused) {
                EXPECT_EQ(changed.size(), 0);
                EXPECT_TRUE(store->students.isEmpty());
            }
            // Stored student and booking documents are removed so the next pair starts from an
            // empty database.
            await(db->doc(QStringLiteral("students/ana@example.com")).remove());
            for (const DocumentSnapshot& doc : await(db->collection(QStringLiteral("eventBookings")).get()))
                await(db->doc(doc.path).remove());
        }
}

TEST_F(AccommodationChoicesTest, BookingAndReleaseTellTheStudent)
{
    StudentRecord& ana = anaSignedIn();
    // Capacity 5 leaves room, so the booking succeeds and the count goes from 0 to 1.
    store->events = { visaNight(QStringLiteral("event-1"), 5) };
    await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));
    EXPECT_TRUE(store->isBookedIntoEvent(QStringLiteral("event-1"), kAna));
    EXPECT_EQ(ana.notifications.first().detail, QStringLiteral("You are now booked for Visa night on 9 Apr 2026."));
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Ana reserved a place for visa briefing."));
    EXPECT_EQ(bookingRecords(), 1);
    const ValueMap record = await(db->collection(QStringLiteral("eventBookings")).get()).docs.front().data;
    // The stored booking holds only the event id and the booking time, so it can be counted by
    // event without identifying the student.
    EXPECT_EQ(record.keys(), (QStringList { "eventId", "bookedAt" })); // nothing that names the student
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 1);

    // A second toggle on the same event releases the place: the booking document is removed and
    // the count drops back to 0.
    await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));
    EXPECT_FALSE(store->isBookedIntoEvent(QStringLiteral("event-1"), kAna));
    EXPECT_EQ(ana.notifications.first().title, QStringLiteral("Event booking removed"));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("event_booking_cancelled"));
    EXPECT_EQ(bookingRecords(), 0);
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 0);
}

TEST_F(AccommodationChoicesTest, UnknownEventFailsAlsoForARelease)
{
    StudentRecord& ana = anaSignedIn();
    // The student already holds this id, but the event list has no such event.
    ana.bookedEventIds = { QStringLiteral("removed-event") };
    try {
        await(store->toggleEventBookingAndSync(QStringLiteral("removed-event"), kAna));
        ADD_FAILURE() << "released a place of an unknown event";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Event not found.");
    }
    // A failed release leaves the held id in place, so nothing changes locally on error.
    EXPECT_TRUE(ana.bookedEventIds.contains(QStringLiteral("removed-event")));
}

TEST_F(AccommodationChoicesTest, CapacityHoldsAcrossSessions)
{
    // event-1 allows one place and event-0 allows none; both are stored so that
    // loadEventsFromCloud picks them up.
    writeDocument(QStringLiteral("events/event-1"), visaNight(QStringLiteral("event-1"), 1).toMap());
    writeDocument(QStringLiteral("events/event-0"), visaNight(QStringLiteral("event-0"), 0).toMap());
    StudentRecord& ana = anaSignedIn();
    await(store->loadEventsFromCloud());

    // Ben takes the last place from another session on the same database.
    VelmoraStore other(true, &services);
    other.currentRole = UserRole::student;
    other.currentUserEmail = kBen;
    // Events are copied rather than loaded, so this session knows event-1 without a read.
    other.events = store->events;
    await(other.toggleEventBookingAndSync(QStringLiteral("event-1"), kBen));

    QSignalSpy changed(store.get(), &VelmoraStore::changed);
    // event-1 is refused because kBen's stored booking already fills its single place, even though
    // this store never saw that booking being made; event-0 is refused because its capacity is 0.
    for (const char* id : { "event-1", "event-0" }) {
        SCOPED_TRACE(id);
        try {
            await(store->toggleEventBookingAndSync(QString::fromUtf8(id), kAna));
            ADD_FAILURE() << "booked a full event";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "This event is already full. Please check back later.");
        }
    }
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(ana.bookedEventIds.isEmpty());
    EXPECT_EQ(bookingRecords(), 1);
    // The student's own session sees the place taken.
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 1);
    // After a full reload the signed-in session still counts kBen's place from the stored
    // bookings.
    store->events.clear();
    await(store->loadEventsFromCloud());
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 1);
}

TEST_F(AccommodationChoicesTest, AVisitorLoadsEventsWithoutReadingBookings)
{
    writeDocument(QStringLiteral("events/event-1"), visaNight(QStringLiteral("event-1"), 5).toMap());
    // One booking exists in the database, yet the visitor must not see it.
    writeDocument(QStringLiteral("eventBookings/event-1-x"), { { "eventId", "event-1" } });
    // Bookings are for signed-in sessions: a read of them would fail here.
    db->faults().failReads(QStringLiteral("eventBookings"));

    await(store->loadEventsFromCloud());

    // The fault is still armed, which shows the load never tried to read bookings.
    EXPECT_TRUE(db->faults().armed());
    db->faults().clear();
    ASSERT_EQ(store->events.size(), 1);
    // Without reading bookings the count stays 0 for a visitor, whatever is stored.
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 0);
}

TEST_F(AccommodationChoicesTest, ADoublePressBooksOnce)
{
    StudentRecord& ana = anaSignedIn();
    store->events = { visaNight(QStringLiteral("event-1"), 5) };
    // Holds the first press's read of the bookings collection, so the second press runs while the
    // first is paused mid-way.
    const auto countRead = db->faults().hold(DatabaseAccess::Read, QStringLiteral("eventBookings"));
    bool firstDone = false;
    // The first press runs detached; the flag records when it finishes so the test can wait for
    // it.
    store->detach(
        [](VelmoraStore* s, bool* done) -> QCoro::Task<> {
            co_await s->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna);
            *done = true;
        }(store.get(), &firstDone),
        QStringLiteral("test"));
    // Runs the event loop until the first press blocks on the held read.
    settle();
    ASSERT_TRUE(countRead->reached());
    await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna)); // the second press
    countRead->release();
    // Waits at most 5000 ms for the first press, so a press that never finishes fails the ASSERT
    // instead of hanging the run.
    const QDeadlineTimer deadline(5000);
    while (!firstDone && !deadline.hasExpired())
        settle();
    ASSERT_TRUE(firstDone);
    // Whatever the order, the outcome must be a single booking: one stored record and one
    // notification.
    EXPECT_TRUE(ana.bookedEventIds.contains(QStringLiteral("event-1")));
    EXPECT_EQ(bookingRecords(), 1);
    EXPECT_EQ(ana.notifications.size(), 1);
}

TEST_F(AccommodationChoicesTest, FailedReleaseSaveKeepsTheStoredBooking)
{
    StudentRecord& ana = anaSignedIn();
    store->events = { visaNight(QStringLiteral("event-1"), 5) };
    await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));
    // Only the student document's write fails. The booking document is left writable.
    db->faults().failWrites(QStringLiteral("students/ana@example.com"));
    EXPECT_THROW(await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna)), ServiceError);
    // The event is gone from the local list even though the release threw.
    EXPECT_FALSE(ana.bookedEventIds.contains(QStringLiteral("event-1")));
    EXPECT_EQ(bookingRecords(), 1); // stored places never fall below stored bookings
}

TEST_F(AccommodationChoicesTest, WithoutBackendSettingsChangeOnlyTheRecord)
{
    // The offline store has no backend, so only the in-memory record changes.
    store = makeOfflineStore();
    // ensureStudent is called without a profile, so the phone starts empty.
    StudentRecord& ana = store->ensureStudent(kAna);
    store->events = { visaNight(QStringLiteral("event-1"), 1) };
    await(store->updateStudentMarketingPreferenceAndSync(kAna, true));
    await(store->updateStudentProfileAndSync(
        kAna, { .name = QStringLiteral("Ana B"), .intake = QStringLiteral("2027") }));
    BudgetPlannerProfile planner;
    planner.tuitionFee = 1000;
    await(store->updateStudentBudgetPlannerAndSync(kAna, planner));
    NotificationPreferenceProfile preferences;
    preferences.pushEnabled = true;
    await(store->updateStudentNotificationPreferencesAndSync(kAna, preferences));
    await(store->toggleArrivalChecklistTaskAndSync(kAna, QStringLiteral("Something of my own")));
    await(store->toggleEventBookingAndSync(QStringLiteral("event-1"), kAna));

    EXPECT_TRUE(ana.marketingOptIn);
    EXPECT_EQ(ana.name, QStringLiteral("Ana B"));
    // The phone is still empty after the update.
    EXPECT_EQ(ana.phone, QString());
    EXPECT_EQ(ana.intake, QStringLiteral("2027"));
    EXPECT_EQ(ana.budgetPlanner.tuitionFee, 1000);
    EXPECT_TRUE(ana.notificationPreferences.pushEnabled);
    // A task name of the student's own is accepted by the toggle and is marked as done.
    EXPECT_EQ(*ana.arrivalChecklist.find(QStringLiteral("Something of my own")), true);
    // No live updates are produced by any of these settings calls while offline.
    EXPECT_TRUE(ana.liveUpdates.isEmpty());
    // Only the booking leaves audit entries without backend.
    EXPECT_EQ(store->auditTrail.size(), 1);
    EXPECT_EQ(store->auditTrail.first().action, QStringLiteral("Booked event"));
    EXPECT_EQ(store->bookedStudentCountForEvent(QStringLiteral("event-1")), 1);
}

TEST_F(AccommodationChoicesTest, BackendSettingsAreAudited)
{
    // Signed in with the backend, so each settings call below leaves an audit entry, and the
    // newest one is checked.
    anaSignedIn();
    await(store->updateStudentMarketingPreferenceAndSync(kAna, false));
    EXPECT_EQ(store->auditTrail.first().detail, QStringLiteral("Marketing preference is now disabled."));
    BudgetPlannerProfile planner;
    planner.tuitionFee = 15000;
    planner.livingCost = 9000.4;
    planner.depositAmount = 500;
    planner.visaCost = 490;
    planner.scholarshipTarget = 2500;
    await(store->updateStudentBudgetPlannerAndSync(kAna, planner));
    // The total adds tuition, living cost, deposit and visa: 15000 + 9000.4 + 500 + 490 = 24990.4.
    // It is shown rounded as GBP 24,990 with a thousands separator, and the scholarship target is
    // not subtracted.
    EXPECT_EQ(store->auditTrail.first().detail,
        QStringLiteral("Planner total GBP 24,990 with scholarship target GBP 2,500."));
    NotificationPreferenceProfile preferences;
    preferences.pushEnabled = true;
    preferences.emailEnabled = false;
    await(store->updateStudentNotificationPreferencesAndSync(kAna, preferences));
    EXPECT_EQ(
        store->auditTrail.first().detail, QStringLiteral("Alert routing was updated. Push enabled, email disabled."));
    // A profile change leaves a profile_updated analytics event.
    await(store->updateStudentProfileAndSync(kAna, { .name = QStringLiteral("Ana") }));
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("profile_updated"));
}

} // namespace
} // namespace velmora::test
