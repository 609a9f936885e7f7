// The student's own choices and settings kept in the student record: accommodation
// listings picked for advisor review and sent as a request, event bookings, the
// arrival checklist, the marketing opt-in, the profile form, the budget planner and
// the notification preferences.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/amount_format.h"
#include "app/records/date_format.h"
#include "app/records/record_ids.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// Messages thrown as std::runtime_error, so the caller shows them as given.
const QString kEventNotFound = QStringLiteral("Event not found.");
const QString kEventFull = QStringLiteral("This event is already full. Please check back later.");
// Collection holding one document per student and event, keyed by eventBookingId.
const QString kEventBookings = QStringLiteral("eventBookings");
// One document per event whose count every stored booking moves on.
const QString kEventPlaces = QStringLiteral("eventPlaces");

// A partner listing kept with the student's choice has no city.
QString listingLabel(const AccommodationListing& listing)
{
    // A blank or whitespace-only city leaves only the title; with a city, for example "Studio" and
    // "Leeds", the label is "Studio · Leeds".
    if (listing.city.trimmed().isEmpty())
        return listing.title;
    return listing.title + QStringLiteral(" · ") + listing.city;
}

// The part of a partner listing a student's choice keeps when no catalogue holds it.
AccommodationListing keptPartnerListing(const AccommodationListing& listing)
{
    // Only the id, title, price, address and link are copied; the city and every other field keep
    // their defaults, so listingLabel shows the title alone.
    AccommodationListing kept;
    kept.id = listing.id;
    kept.title = listing.title;
    kept.price = listing.price;
    kept.address = listing.address;
    kept.listingUrl = listing.listingUrl;
    return kept;
}

QString enabledText(bool enabled)
{
    return enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

// One booking per student and event. The stored record names the student only by a
// hash of the address, so that the bookings can be counted by anyone.
QString eventBookingId(const QString& eventId, const QString& email)
{
    // The event id, a hyphen and records::addressKey of the e-mail; used as the document id, so
    // the same student and event always map to one document.
    return eventId + QStringLiteral("-") + records::addressKey(email);
}

QString runningBookingKey(const QString& eventId, const QString& email)
{
    // Trimmed, lower-cased e-mail, a newline, then the event id. Presses by the same student with
    // differently cased addresses therefore share one key.
    return email.trimmed().toLower() + QStringLiteral("\n") + eventId;
}

} // namespace

// ---- Accommodation ----------------------------------------------------------------------

bool VelmoraStore::isAccommodationSelected(const QString& listingId, const QString& email) const
{
    // An unknown student counts as not selected.
    const StudentRecord* student = findStudent(email);
    return student && student->selectedAccommodationIds.contains(listingId);
}

bool VelmoraStore::isAccommodationRequestLocked(const QString& listingId, const QString& email) const
{
    const StudentRecord* student = findStudent(email);
    return student && student->accommodationRequestListingIds.contains(listingId);
}

QList<AccommodationListing> VelmoraStore::selectedAccommodationListings(const QString& email) const
{
    QList<AccommodationListing> listings;
    const StudentRecord* student = findStudent(email);
    if (!student)
        return listings;
    // Keeps the order of selectedAccommodationIds. A catalogue listing wins over a kept partner
    // copy, and an id found in neither is left out.
    for (const QString& id : student->selectedAccommodationIds) {
        if (std::optional<AccommodationListing> listing = accommodationById(id))
            listings.append(*listing);
        else if (const AccommodationListing* kept = student->selectedPartnerListings.find(id))
            listings.append(*kept);
    }
    return listings;
}

records::OrderedMap<QString, QString> VelmoraStore::selectedAccommodationLabelsById(const QString& email) const
{
    records::OrderedMap<QString, QString> labels;
    for (const AccommodationListing& listing : selectedAccommodationListings(email))
        labels.insert(listing.id, listingLabel(listing));
    return labels;
}

QCoro::Task<> VelmoraStore::toggleAccommodationSelectionAndSync(AccommodationListing listing, QString email)
{
    // Access is checked before anything is read or changed.
    requireStudentAccess(email);
    // After each await, a scope that is no longer current ends the coroutine, so the later steps
    // are not run for a session that has ended.
    const SessionScope scope = sessionScope();
    // Held through a shared pointer so that the record stays alive across the awaits.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    // A listing sent for review stays selected: nothing changes, nothing is saved.
    if (student->accommodationRequestListingIds.contains(listing.id))
        co_return;

    // Selected means this press removes the listing; otherwise it adds it.
    const bool removing = student->selectedAccommodationIds.contains(listing.id);
    if (removing) {
        student->selectedAccommodationIds.remove(listing.id);
        student->selectedPartnerListings.remove(listing.id);
        // The status falls back to "Not started" only when nothing is left selected and nothing
        // has been sent for review.
        if (student->selectedAccommodationIds.isEmpty() && student->accommodationRequestListingIds.isEmpty())
            student->accommodationStatus = QStringLiteral("Not started");
    } else {
        student->selectedAccommodationIds.insert(listing.id);
        // A copy is kept only for a listing the catalogue does not know, so
        // selectedAccommodationListings can still show it.
        if (!accommodationById(listing.id))
            student->selectedPartnerListings.insert(listing.id, keptPartnerListing(listing));
        // Only "Not started" moves to "Options selected"; any later status is kept.
        if (student->accommodationStatus == QStringLiteral("Not started"))
            student->accommodationStatus = QStringLiteral("Options selected");
    }
    // notify runs before the save, so views show the change while the write is still pending.
    notify();

    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    const QString label = listingLabel(listing);
    const AuditActor actor { email, student->name };
    const QString action
        = removing ? QStringLiteral("Removed accommodation choice") : QStringLiteral("Selected accommodation choice");
    const QString detail = removing ? QStringLiteral("Student removed this accommodation from the shortlist.")
                                    : QStringLiteral("Student selected this accommodation for advisor review.");
    co_await appendAuditTrailAndSync(action, detail, label, QStringLiteral("Accommodation"), actor);
    if (!scope.current())
        co_return;
    AnalyticsOptions options = AnalyticsOptions::forStudent(email);
    options.context.insert(QStringLiteral("listingId"), listing.id);
    const QString type
        = removing ? QStringLiteral("accommodation_unselected") : QStringLiteral("accommodation_selected");
    co_await trackAnalyticsEventAndSync(QStringLiteral("Accommodation"), label, type, std::move(options));
}

QCoro::Task<> VelmoraStore::submitAccommodationRequestsAndSync(records::OrderedSet<QString> listingIds, QString email)
{
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));

    // What an earlier press could not finish is written before anything new.
    const std::shared_ptr<UnfinishedRequest> unfinished = unfinishedRequest(kAccommodationRequest, student->email);
    if (unfinished) {
        co_await runAccommodationRequest(email, student, unfinished);
        if (!scope.current())
            co_return;
    }

    const records::OrderedMap<QString, QString> labels = selectedAccommodationLabelsById(email);
    auto request = std::make_shared<UnfinishedRequest>();
    QStringList newLabels;
    // Keeps the order of listingIds and skips ids that are not currently selected or are already
    // sent. For example, {a, b, c} with b sent and c unselected gives a request for a alone.
    for (const QString& id : listingIds) {
        const QString* label = labels.find(id);
        if (!label || student->accommodationRequestListingIds.contains(id))
            continue;
        request->ids.append(id);
        newLabels.append(*label);
    }
    // Nothing new to send. The record is saved once, unless the rerun above already saved it.
    if (request->ids.isEmpty()) {
        if (!unfinished)
            co_await saveStudent(student);
        co_return;
    }
    request->choices = newLabels.join(QStringLiteral(", "));
    // Registered before it runs, so a failure partway through leaves it to be finished by the next
    // press.
    unfinishedRequests_[requestKey(kAccommodationRequest, student->email)] = request;
    co_await runAccommodationRequest(email, student, request);
}

QCoro::Task<> VelmoraStore::runAccommodationRequest(
    QString email, std::shared_ptr<StudentRecord> student, std::shared_ptr<UnfinishedRequest> request)
{
    const SessionScope scope = sessionScope();
    // A step is pending until its name is in request->done.
    const auto pending = [&](const QString& step) { return !request->done.contains(step); };
    // Also for a record reloaded since the press that locked these listings.
    for (const QString& id : request->ids) {
        student->selectedAccommodationIds.insert(id);
        student->accommodationRequestListingIds.insert(id);
    }
    student->accommodationStatus = QStringLiteral("Staff review requested");
    notify();
    co_await saveStudent(student);
    if (!scope.current())
        co_return;

    const QString labelsText = request->choices;
    const QStringList& ids = request->ids;
    // The case is made once, stored before anyone is told about it, and stored again
    // by the next press when its write failed.
    if (!request->supportCase) {
        QString staffSummary = QStringLiteral("Student asked Velmora to proceed with selected accommodation options: ")
            + labelsText + QStringLiteral(". Listing IDs: ") + ids.join(QStringLiteral(", ")) + QStringLiteral(".");
        // A partner listing outside the catalogue is found again by its link.
        QStringList partnerLinks;
        // Links come only from kept partner copies whose ids the catalogue does not know and whose
        // trimmed link is non-empty.
        for (const QString& id : ids)
            if (const AccommodationListing* kept = student->selectedPartnerListings.find(id);
                kept && !accommodationById(id) && !kept->listingUrl.trimmed().isEmpty())
                partnerLinks.append(kept->listingUrl.trimmed());
        if (!partnerLinks.isEmpty())
            staffSummary += QStringLiteral(" Partner links: ") + partnerLinks.join(QStringLiteral(", ")) + QStringLiteral(".");
        request->supportCase = openSupportCase(
            QStringLiteral("Accommodation"), email, staffSummary, std::nullopt, std::nullopt, false);
    }
    // Without the cloud the case is marked done without being stored.
    if (pending(QStringLiteral("case"))) {
        if (cloudEnabled) {
            request->supportCase = co_await storeNewSupportCase(*request->supportCase);
            if (!scope.current())
                co_return;
        }
        request->done.insert(QStringLiteral("case"));
    }
    // The messages are in the student record once added; a failed save of it is
    // repeated by the next press, so they are marked done before it.
    if (pending(QStringLiteral("update"))) {
        request->done.insert(QStringLiteral("update"));
        co_await addStudentLiveUpdateAndSync(
            QStringLiteral("You asked Velmora to help proceed with: ") + labelsText + QStringLiteral("."), email,
            QStringLiteral("Accommodation choices sent"));
        if (!scope.current())
            co_return;
    }
    if (pending(QStringLiteral("notification"))) {
        request->done.insert(QStringLiteral("notification"));
        co_await addStudentNotificationAndSync(
            QStringLiteral("Velmora received your selected accommodation options and can now help compare, confirm, "
                           "and book."),
            QStringLiteral("Support"), email, QStringLiteral("Accommodation choices received"));
        if (!scope.current())
            co_return;
    }

    // With one id the labels text is used as the target; otherwise a count is used, such as "3
    // accommodation choices" for three ids.
    const bool single = ids.size() == 1;
    if (pending(QStringLiteral("audit"))) {
        const AuditActor actor { email, student->name };
        const QString target = single ? labelsText : QStringLiteral("%1 accommodation choices").arg(ids.size());
        co_await appendAuditTrailAndSync(QStringLiteral("Submitted accommodation choices"),
            QStringLiteral("Student asked Velmora to proceed with selected accommodation options."), target,
            QStringLiteral("Accommodation"), actor);
        if (!scope.current())
            co_return;
        // Marked done only after the audit write succeeds, unlike the two messages above.
        request->done.insert(QStringLiteral("audit"));
    }
    const QString analyticsLabel = single ? labelsText : QStringLiteral("%1 choices").arg(ids.size());
    // Analytics is not tracked as a step, so every run that reaches this point records it.
    co_await trackAnalyticsEventAndSync(QStringLiteral("Accommodation"), analyticsLabel,
        QStringLiteral("accommodation_request_submitted"), AnalyticsOptions::forStudent(email));
    if (!scope.current())
        co_return;
    // Runs only after every step has finished in this session.
    finishRequest(kAccommodationRequest, student->email, request);
}

// ---- Events -----------------------------------------------------------------------------

QList<EventWebinarRecord> VelmoraStore::publishedEvents() const
{
    QList<EventWebinarRecord> published;
    for (const EventWebinarRecord& event : events)
        if (event.isPublished)
            published.append(event);
    // stable_sort keeps events that share a start time in their stored order.
    std::stable_sort(
        published.begin(), published.end(), [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    return published;
}

QList<EventWebinarRecord> VelmoraStore::bookedEventsForStudent(const QString& email) const
{
    QList<EventWebinarRecord> booked;
    const StudentRecord* student = findStudent(email);
    if (!student)
        return booked;
    // Only published events count, listed in start-time order.
    for (const EventWebinarRecord& event : publishedEvents())
        if (student->bookedEventIds.contains(event.id))
            booked.append(event);
    return booked;
}

bool VelmoraStore::isBookedIntoEvent(const QString& eventId, const QString& email) const
{
    const StudentRecord* student = findStudent(email);
    return student && student->bookedEventIds.contains(eventId);
}

int VelmoraStore::bookedStudentCountForEvent(const QString& eventId) const
{
    // The loaded records and the stored counts are combined with max. For example, 2 loaded
    // bookings and 5 stored gives 5, and an event with no stored entry gives the loaded count.
    const int loaded = int(std::count_if(students.begin(), students.end(),
        [&](const auto& student) { return student->bookedEventIds.contains(eventId); }));
    const auto stored = storedEventBookingCounts_.find(eventId);
    return stored == storedEventBookingCounts_.end() ? loaded : std::max(loaded, stored->second);
}

QCoro::Task<> VelmoraStore::loadEventBookingCountsFromCloud()
{
    // Bookings are read by signed-in sessions only; a visitor sees the events without
    // their places taken.
    if (!cloudEnabled || sessionEmail().isEmpty())
        co_return;
    try {
        // Reads the whole bookings collection and counts documents per eventId; documents whose
        // eventId is not text are skipped.
        const QuerySnapshot result = co_await database().collection(kEventBookings).get();
        std::map<QString, int> counts;
        for (const DocumentSnapshot& doc : result) {
            const Value& eventId = doc[QStringLiteral("eventId")];
            if (eventId.isText())
                ++counts[eventId.toText()];
        }
        // The map is replaced only after a full successful read.
        storedEventBookingCounts_ = std::move(counts);
    } catch (...) {
        // The counts as known stay; the next booking counts its event afresh.
    }
}

QCoro::Task<> VelmoraStore::toggleEventBookingAndSync(QString eventId, QString email)
{
    requireStudentAccess(email);
    // Only the loaded events are searched; an unknown id throws before any state changes.
    const auto found = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == eventId; });
    if (found == events.end())
        throw std::runtime_error(kEventNotFound.toStdString());
    const EventWebinarRecord event = *found;

    // A second press while this booking runs changes nothing.
    const QString running = runningBookingKey(eventId, email);
    // The same student and event already running returns at once.
    if (eventBookingsRunning_.contains(running))
        co_return;
    eventBookingsRunning_.insert(running);
    // The destructor clears the running key however the coroutine ends, including by a throw. The
    // QPointer keeps it from touching a store that no longer exists.
    struct RunningBooking {
        QPointer<VelmoraStore> store;
        QString key;
        ~RunningBooking()
        {
            if (store)
                store->eventBookingsRunning_.remove(key);
        }
    } const runningGuard { this, running };

    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    const bool booking = !student->bookedEventIds.contains(eventId);
    // Without the cloud the reference is default, and every use of it below is under cloudEnabled.
    const DocumentReference bookingRecord = cloudEnabled
        ? database().collection(kEventBookings).doc(eventBookingId(eventId, student->email))
        : DocumentReference();
    // A released place moves the ledger back with it, in the same batch.
    const auto releasePlace = [&]() -> QCoro::Task<> {
        ValueMap moved;
        moved.insert(QStringLiteral("bookingsMade"), Value::increment(qint64(-1)));
        WriteBatch batch = database().batch();
        batch.remove(bookingRecord);
        batch.merge(database().collection(kEventPlaces).doc(eventId), std::move(moved));
        co_await batch.commit();
    };

    if (booking) {
        // Places taken by others: the loaded records, and with the backend the stored
        // bookings, which a student session sees only this way.
        const int takenHere = int(std::count_if(students.begin(), students.end(),
            [&](const auto& other) { return other != student && other->bookedEventIds.contains(eventId); }));
        // The local-only capacity check: with capacity 20 and 20 others booked, the event is full.
        if (!cloudEnabled && takenHere >= event.capacity)
            throw std::runtime_error(kEventFull.toStdString());
        if (cloudEnabled) {
            // Every booking of the event moves its place ledger on, and a booking commits
            // only while the ledger is as it was before the places were counted: of two
            // desktops counting the same last place, the second counts again and finds
            // the event full.
            const DocumentReference ledger = database().collection(kEventPlaces).doc(eventId);
            bool sessionEnded = false;
            int storedOthers = 0;
            const QString heldTo = studentHeldToStored(student->email);
            const auto bookPlace = [&]() -> QCoro::Task<> {
                // The ledger is read before the bookings are queried, so the precondition below
                // covers the count that follows.
                const DocumentSnapshot ledgerRead = co_await ledger.get();
                const QuerySnapshot stored
                    = co_await database().collection(kEventBookings).where(QStringLiteral("eventId"), eventId).get();
                // The session ended during the reads; the flag makes the caller return with
                // nothing written.
                if (!scope.current()) {
                    sessionEnded = true;
                    co_return;
                }
                // This student's own booking document is left out of the stored count.
                storedOthers = int(std::count_if(stored.begin(), stored.end(),
                    [&](const DocumentSnapshot& doc) { return doc.id != bookingRecord.id(); }));
                storedEventBookingCounts_[eventId] = storedOthers;
                // Full when either the loaded count or the stored count reaches capacity.
                if (std::max(takenHere, storedOthers) >= event.capacity)
                    throw std::runtime_error(kEventFull.toStdString());
                ValueMap record;
                record.insert(QStringLiteral("eventId"), eventId);
                record.insert(QStringLiteral("bookedAt"), Clock::current().now());
                ValueMap moved;
                moved.insert(QStringLiteral("bookingsMade"), Value::increment(qint64(1)));
                WriteBatch batch = database().batch();
                batch.set(bookingRecord, std::move(record));
                // The commit fails if the ledger changed since ledgerRead. retryWhenChanged then
                // runs bookPlace again, which recounts against the new state.
                batch.merge(ledger, std::move(moved), Precondition::unchangedSince(ledgerRead));
                // When the student is held to a stored record, the batch also requires that record
                // to exist.
                if (!heldTo.isEmpty())
                    requireStudentStored(database(), batch, heldTo);
                co_await commitAboutStudent(database(), std::move(batch), heldTo);
            };
            std::exception_ptr refused;
            try {
                co_await retryWhenChanged(bookPlace);
            } catch (const ServiceError& error) {
                // Only a permission-denied refusal is examined; every other error propagates
                // unchanged.
                if (error.code() != QLatin1String("permission-denied"))
                    throw;
                refused = std::current_exception();
            }
            if (refused) {
                // The server books a place only while the stored event has one: a page
                // that showed the event as it was learns why in the words of the event.
                const DocumentSnapshot stored = co_await database().collection(QStringLiteral("events")).doc(eventId).get();
                if (!stored.exists)
                    throw std::runtime_error(kEventNotFound.toStdString());
                // Stored capacity of 10 with 10 stored bookings by others reports the event as
                // full.
                if (EventWebinarRecord::fromMap(eventId, stored.data).capacity <= storedOthers)
                    throw std::runtime_error(kEventFull.toStdString());
                // Neither message applies, so the original refusal is rethrown.
                std::rethrow_exception(refused);
            }
            // Nothing was written for this session.
            if (sessionEnded)
                co_return;
            if (!scope.current()) {
                // The student was never marked booked in this session: the place goes back.
                co_await releasePlace();
                co_return;
            }
            // The cached count now includes this student's booking.
            storedEventBookingCounts_[eventId] = storedOthers + 1;
        }
        // The student is marked booked only after the place is secured, or at once without the
        // cloud.
        student->bookedEventIds.insert(eventId);
    } else {
        // A cancellation is applied locally first; the stored place is released only after the
        // save below.
        student->bookedEventIds.remove(eventId);
    }
    notify();

    if (cloudEnabled) {
        co_await saveStudent(student);
        if (!scope.current())
            co_return;
        if (!booking) {
            // Only once the student no longer holds the place: stored places never fall
            // below the stored bookings.
            co_await releasePlace();
            if (!scope.current())
                co_return;
            // A missing entry is created as 0, and the count never goes below 0.
            int& count = storedEventBookingCounts_[eventId];
            count = std::max(0, count - 1);
        }
    }

    if (booking)
        co_await addStudentNotificationAndSync(QStringLiteral("You are now booked for ") + event.title
                + QStringLiteral(" on ") + formatCalendarDate(event.startsAt) + QStringLiteral("."),
            QStringLiteral("Broadcast"), email, QStringLiteral("Event booked"));
    else
        co_await addStudentNotificationAndSync(
            QStringLiteral("Your place for ") + event.title + QStringLiteral(" has been released."),
            QStringLiteral("Broadcast"), email, QStringLiteral("Event booking removed"));
    if (!scope.current())
        co_return;
    const AuditActor actor { email, student->name };
    const QString action = booking ? QStringLiteral("Booked event") : QStringLiteral("Cancelled event booking");
    // Used in the audit detail, for example "<name> reserved a place for <category in lower
    // case>."
    const QString verb = booking ? QStringLiteral("reserved") : QStringLiteral("released");
    co_await appendAuditTrailAndSync(action,
        student->name + QStringLiteral(" ") + verb + QStringLiteral(" a place for ") + event.category.toLower()
            + QStringLiteral("."),
        event.title, QStringLiteral("Event"), actor);
    if (!scope.current())
        co_return;
    const QString type = booking ? QStringLiteral("event_booked") : QStringLiteral("event_booking_cancelled");
    co_await trackAnalyticsEventAndSync(QStringLiteral("Events"), event.title, type, AnalyticsOptions::forStudent(email));
}

// ---- Profile and settings ---------------------------------------------------------------

QCoro::Task<> VelmoraStore::toggleArrivalChecklistTaskAndSync(QString email, QString item)
{
    requireStudentAccess(email);
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    // A missing item counts as not done, so its first toggle sets it to true.
    const bool* done = student->arrivalChecklist.find(item);
    student->arrivalChecklist.insert(item, !(done && *done));
    notify();
    // Saved whether or not the cloud is enabled; no audit or analytics follow.
    co_await saveStudent(student);
}

QCoro::Task<> VelmoraStore::updateStudentMarketingPreferenceAndSync(QString email, bool optIn)
{
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    // Without the cloud the change stays in memory, with only notify and no save or audit.
    student->marketingOptIn = optIn;
    notify();
    if (!cloudEnabled)
        co_return;
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    const AuditActor actor { student->email, student->name };
    const QString action
        = optIn ? QStringLiteral("Enabled marketing preference") : QStringLiteral("Disabled marketing preference");
    co_await appendAuditTrailAndSync(action,
        QStringLiteral("Marketing preference is now ") + enabledText(optIn) + QStringLiteral("."), student->name,
        QStringLiteral("Student preference"), actor);
}

// Applies the profile in memory and notifies; nothing is saved here.
void VelmoraStore::updateStudentProfile(const QString& email, const StudentProfileUpdate& profile)
{
    requireStudentAccess(email);
    StudentRecord& student = studentByEmail(email);
    student.name = profile.name;
    student.phone = profile.phone;
    student.countryOfOrigin = profile.countryOfOrigin;
    student.currentCity = profile.currentCity;
    student.studyInterest = profile.studyInterest;
    student.budgetRange = profile.budgetRange;
    student.intake = profile.intake;
    notify();
}

QCoro::Task<> VelmoraStore::updateStudentProfileAndSync(QString email, StudentProfileUpdate profile)
{
    // The access check happens inside updateStudentProfile, before any field changes.
    updateStudentProfile(email, profile);
    if (!cloudEnabled)
        co_return;
    const SessionScope scope = sessionScope();
    // The shared record is taken after the in-memory update, so the save carries the new fields.
    co_await saveStudent(sharedStudent(studentByEmail(email)));
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(QStringLiteral("Profile"), QStringLiteral("Student profile saved"),
        QStringLiteral("profile_updated"), AnalyticsOptions::forStudent(email));
}

QCoro::Task<> VelmoraStore::updateStudentBudgetPlannerAndSync(QString email, BudgetPlannerProfile planner)
{
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    student->budgetPlanner = planner;
    notify();
    if (!cloudEnabled)
        co_return;
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    co_await addStudentLiveUpdateAndSync(
        QStringLiteral("Your study budget plan now tracks tuition, living, deposit, visa, and scholarship targets."),
        email, QStringLiteral("Budget planner updated"));
    if (!scope.current())
        co_return;
    // The scholarship target is not part of the total. For example, 9000 + 7000 + 500 + 300 gives
    // 16800.
    const double total = planner.tuitionFee + planner.livingCost + planner.depositAmount + planner.visaCost;
    const AuditActor actor { email, student->name };
    co_await appendAuditTrailAndSync(QStringLiteral("Updated budget planner"),
        QStringLiteral("Planner total ") + formatMoneyAmount(total) + QStringLiteral(" with scholarship target ")
            + formatMoneyAmount(planner.scholarshipTarget) + QStringLiteral("."),
        student->name, QStringLiteral("Student planner"), actor);
}

QCoro::Task<> VelmoraStore::updateStudentNotificationPreferencesAndSync(
    QString email, NotificationPreferenceProfile preferences)
{
    requireStudentAccess(email);
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(email));
    // The whole preference profile is replaced, not merged field by field.
    student->notificationPreferences = preferences;
    notify();
    if (!cloudEnabled)
        co_return;
    co_await saveStudent(student);
    if (!scope.current())
        co_return;
    const AuditActor actor { student->email, student->name };
    co_await appendAuditTrailAndSync(QStringLiteral("Updated notification preferences"),
        QStringLiteral("Alert routing was updated. Push ") + enabledText(preferences.pushEnabled)
            + QStringLiteral(", email ") + enabledText(preferences.emailEnabled) + QStringLiteral("."),
        student->name, QStringLiteral("Student preference"), actor);
}

} // namespace velmora
