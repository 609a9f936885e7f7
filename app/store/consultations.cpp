// Booking, cancelling and rescheduling consultations, each with its side records.

#include "app/store/velmora_store.h"
#include "app/store/concurrent_writes.h"

#include "app/records/record_ids.h"
#include "app/records/user_role.h"

#include "platform/database/document_database.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

const char* const kSlotGone = "That consultation time is no longer available. Please choose another slot.";
const QString kCancelled = QStringLiteral("Cancelled");
const QString kScheduled = QStringLiteral("Scheduled");
const char* const kConsultationGone = "This consultation no longer exists.";

} // namespace

// Matches the address exactly as given, with no trimming or lowering, so "A@x" and "a@x" are
// different students. The result keeps the order of the in-memory list, which puts the newest
// bookings first because addConsultation prepends.
QList<ConsultationRecord> VelmoraStore::consultationsForStudent(const QString& email) const
{
    QList<ConsultationRecord> found;
    for (const ConsultationRecord& consultation : consultations)
        if (consultation.studentEmail == email)
            found.append(consultation);
    return found;
}

// Changes only the in-memory list. The new record is prepended, so it is consultations.first()
// straight after this call, and addConsultationAndSync depends on that. The status is always
// Scheduled, and the id is not checked against ids already held.
void VelmoraStore::addConsultation(const QString& id, const QString& notes, const QString& studentEmail,
    const QString& studentName, const QString& timeSlot, const QString& topic)
{
    ConsultationRecord record;
    record.id = id;
    record.studentEmail = studentEmail;
    record.studentName = studentName;
    record.topic = topic;
    record.timeSlot = timeSlot;
    record.notes = notes;
    // Cancelling and rescheduling compare against this exact text, so a record stored with any
    // other spelling of the status is treated as not scheduled.
    record.status = kScheduled;
    consultations.prepend(record);
    notify();
}

// Without the cloud nothing is read, and the slot test runs against the set-up already held in
// memory.
QCoro::Task<> VelmoraStore::refreshAvailabilityForBooking()
{
    // A slot closed on another machine since the page drew it must fail the slot test.
    if (cloudEnabled)
        co_await loadConsultationAvailabilityFromCloud();
}

void VelmoraStore::requireConsultationAccess(const QString& storedEmail, const QString& studentEmail) const
{
    // The booking's own student decides; the address given must be that student's too,
    // or the side records would land on somebody else.
    requireStudentAccess(storedEmail);
    // The second check covers a caller who passes an address different from the booking's stored
    // student.
    requireStudentAccess(studentEmail);
}

// A cancel or a move made from what this desktop showed: written only while the stored
// consultation still holds the status shown and its student is still stored. When
// another desktop changed the status meanwhile, the stored consultation is shown
// instead and the change is refused.
QCoro::Task<> VelmoraStore::writeConsultationChange(
    QString consultationId, QString studentEmail, QString shownStatus, ValueMap keys)
{
    // Captured before the first await. Every resume checks scope.current(), so a session that
    // changed meanwhile stops the work and writes nothing more.
    const SessionScope scope = sessionScope();
    // When this is empty, the change is committed without the guard that the student's document
    // still exists.
    const QString heldTo = studentHeldToStored(studentEmail);
    const DocumentReference document = database().collection(QStringLiteral("consultations")).doc(consultationId);
    // A student may read consultations only by asking for their own.
    const Query booked = database().collection(QStringLiteral("consultations")).where(QStringLiteral("studentEmail"), studentEmail);
    // retryWhenChanged may run this more than once. Each run therefore reads afresh and builds its
    // own batch. The lambda captures by reference, which holds only because it is awaited within
    // this frame.
    const auto attempt = [&]() -> QCoro::Task<> {
        const QuerySnapshot found = co_await booked.get();
        if (!scope.current())
            co_return;
        DocumentSnapshot stored;
        // When no candidate has the id, stored keeps its default-constructed value, and the exists
        // test below reads that as gone.
        for (const DocumentSnapshot& candidate : found)
            if (candidate.id == consultationId)
                stored = candidate;
        if (!stored.exists) {
            // Tells a consultation that is gone because its student was removed (StudentGoneError)
            // apart from one that is gone on its own.
            if (!heldTo.isEmpty()) {
                const DocumentSnapshot student = co_await database().collection(QStringLiteral("students")).doc(heldTo).get();
                if (!student.exists)
                    throw StudentGoneError();
            }
            throw std::runtime_error(kConsultationGone);
        }
        const ConsultationRecord current = ConsultationRecord::fromMap(consultationId, stored.data);
        // On a status mismatch, the local copy is replaced by the stored one so the page shows the
        // real state. The message lowers that status: if "Scheduled" was shown and another desktop
        // stored "Cancelled", the text ends "is now cancelled."
        if (current.status != shownStatus) {
            for (ConsultationRecord& held : consultations)
                if (held.id == consultationId)
                    held = current;
            notify();
            const QString refusal = QStringLiteral("This consultation was changed meanwhile and is now %1. Please "
                                                   "review it and try again.")
                                        .arg(current.status.toLower());
            throw std::runtime_error(refusal.toStdString());
        }
        WriteBatch batch = database().batch();
        // If the document changes between the read and the commit, this precondition fails the
        // commit, and retryWhenChanged can run attempt again with a fresh read.
        batch.merge(document, keys, Precondition::unchangedSince(stored));
        if (heldTo.isEmpty()) {
            co_await batch.commit();
            co_return;
        }
        // Adds to the same batch a requirement that the student's document still exists, so the
        // consultation change and the student check succeed or fail together.
        requireStudentStored(database(), batch, heldTo);
        co_await commitAboutStudent(database(), std::move(batch), heldTo);
    };
    co_await retryWhenChanged(attempt);
}

QCoro::Task<> VelmoraStore::addConsultationAndSync(
    QString notes, QString studentEmail, QString studentName, QString timeSlot, QString topic)
{
    // Checked before any await, so a student without access never triggers the refresh.
    requireStudentAccess(studentEmail);
    const SessionScope scope = sessionScope();
    co_await refreshAvailabilityForBooking();
    if (!scope.current())
        co_return;
    // The trimmed form is the one tested, stored, shown and sent in every message below.
    const QString slot = timeSlot.trimmed();
    // Tested against display labels, so the slot must match exactly the text
    // BookableConsultationSlot::make produced for the freshly read calendars.
    if (!availableConsultationSlots().contains(slot))
        throw std::runtime_error(kSlotGone);

    // Used both for the first id and, through createUnderClockId, to make further ids. Every id
    // has the form "consultation-" followed by uniqueTimeMillis.
    const auto newId = [] { return QStringLiteral("consultation-%1").arg(records::uniqueTimeMillis()); };
    const QString id = newId();
    // Added locally before the cloud write, so the booking shows on the page at once.
    addConsultation(id, notes, studentEmail, studentName, slot, topic);
    if (cloudEnabled) {
        // Copied into bookingUnderId by value, so later changes to the list do not alter what is
        // written.
        const ConsultationRecord booked = consultations.first();
        const auto bookingUnderId = [booked](const QString& storedId) {
            ConsultationRecord stored = booked;
            stored.id = storedId;
            return stored.toBookingMap();
        };
        // Returns the id the booking was actually stored under, which can differ from id.
        const QString storedId = co_await createUnderClockId(
            database().collection(QStringLiteral("consultations")), id, newId, bookingUnderId,
            studentHeldToStored(studentEmail));
        if (!scope.current())
            co_return;
        // Renames the local record from id to storedId, so a later cancel or move addresses the
        // stored document.
        takeStoredId(consultations, id, storedId);
    }

    // Saved with the student by the notification below, or with the next save when the
    // student turned consultation alerts off.
    addStudentLiveUpdate(topic + QStringLiteral(" is booked for ") + slot
            + QStringLiteral(". Our team will review your note before the session."),
        studentEmail, QStringLiteral("Consultation booked"));
    co_await addStudentNotificationAndSync(topic + QStringLiteral(" has been booked for ") + slot
            + QStringLiteral(". Check your profile any time for the latest booking status."),
        QStringLiteral("Consultation"), studentEmail, QStringLiteral("Consultation booked"));
    if (!scope.current())
        co_return;

    const QString signedIn = sessionEmail();
    // With no session address, the student's own address and name fill the staff side of the log.
    const QString staffEmail = signedIn.isEmpty() ? studentEmail : signedIn;
    const QString staffName = signedIn.isEmpty() ? studentName : visibleStaffName(signedIn, emailLocalPart(signedIn));
    co_await addCommunicationLogAndSync(QStringLiteral("Consultation"), QStringLiteral("Inbound"), staffEmail,
        staffName, studentEmail, studentName,
        QStringLiteral("Consultation booked for ") + topic + QStringLiteral(" at ") + slot + u'.',
        QStringLiteral("Review the consultation note before the session."));
    if (!scope.current())
        co_return;
    // The audit names the student as the actor, even when staff made the booking.
    const AuditActor actor { studentEmail, studentName };
    co_await appendAuditTrailAndSync(QStringLiteral("Booked consultation"),
        studentName + QStringLiteral(" booked ") + topic + QStringLiteral(" for ") + slot + u'.', topic,
        QStringLiteral("Consultation"), actor);
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Consultation"), topic, QStringLiteral("consultation_booked"), AnalyticsOptions::forStudent(studentEmail));
    if (!scope.current())
        co_return;
    // The page tells the student that a confirmation e-mail follows.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    // Name and address come from the student record, not from the parameters, so the e-mail goes
    // to the address that record holds.
    const QString recipientName = student->name;
    const QString recipient = student->email;
    records::OrderedMap<QString, QString> context;
    context.insert(QStringLiteral("topic"), topic);
    context.insert(QStringLiteral("timeSlot"), slot);
    co_await queueBrandedEmailAndSync(
        std::move(context), recipientName, QStringLiteral("consultation_booked"), recipient);
}

QCoro::Task<> VelmoraStore::cancelConsultationAndSync(QString consultationId, QString studentEmail)
{
    const SessionScope scope = sessionScope();
    // Searches only the in-memory list. An unknown id returns quietly, with no error and no write.
    const auto found = std::find_if(consultations.begin(), consultations.end(),
        [&](const ConsultationRecord& c) { return c.id == consultationId; });
    if (found == consultations.end())
        co_return;
    requireConsultationAccess(found->studentEmail, studentEmail);
    // Cancelling an already cancelled consultation writes nothing and sends no messages.
    if (found->status == kCancelled)
        co_return;

    ConsultationRecord cancelled = *found;
    // Captured before the local change. writeConsultationChange refuses if the stored status no
    // longer equals this one.
    const QString shownStatus = cancelled.status;
    const QString bookedFor = cancelled.studentEmail;
    cancelled.status = kCancelled;
    *found = cancelled;
    notify();
    // Copied now because the iterator into the list cannot be relied on after the awaits below.
    const QString topic = cancelled.topic;
    const QString slot = cancelled.timeSlot;

    if (cloudEnabled) {
        // Only status and updatedAt are merged. updatedAt takes the database server's time, not
        // this desktop's clock.
        ValueMap keys;
        keys.insert(QStringLiteral("status"), kCancelled);
        keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        // The booking's stored student is passed, not the address given, so the query that finds
        // the document asks for that student's consultations.
        co_await writeConsultationChange(consultationId, bookedFor, shownStatus, std::move(keys));
        if (!scope.current())
            co_return;
    }

    co_await addStudentLiveUpdateAndSync(
        topic + QStringLiteral(" at ") + slot + QStringLiteral(" has been cancelled from your portal."), studentEmail,
        QStringLiteral("Consultation cancelled"));
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(topic + QStringLiteral(" at ") + slot
            + QStringLiteral(" has been cancelled. You can book another slot whenever you are ready."),
        QStringLiteral("Consultation"), studentEmail, QStringLiteral("Consultation cancelled"));
    if (!scope.current())
        co_return;

    // From here the student record for the given address supplies the name in the log and the
    // audit.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString signedIn = sessionEmail();
    const QString staffEmail = signedIn.isEmpty() ? studentEmail : signedIn;
    const QString staffName = signedIn.isEmpty() ? student->name : visibleStaffName(signedIn, emailLocalPart(signedIn));
    co_await addCommunicationLogAndSync(QStringLiteral("Consultation"), QStringLiteral("Inbound"), staffEmail,
        staffName, studentEmail, student->name,
        QStringLiteral("Consultation cancelled: ") + topic + QStringLiteral(" at ") + slot + u'.');
    if (!scope.current())
        co_return;
    const AuditActor actor { studentEmail, student->name };
    co_await appendAuditTrailAndSync(QStringLiteral("Cancelled consultation"),
        student->name + QStringLiteral(" cancelled ") + topic + QStringLiteral(" at ") + slot + u'.', topic,
        QStringLiteral("Consultation"), actor);
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(
        QStringLiteral("Consultation"), topic, QStringLiteral("consultation_cancelled"), AnalyticsOptions::forStudent(studentEmail));
}

QCoro::Task<> VelmoraStore::rescheduleConsultationAndSync(
    QString consultationId, QString newTimeSlot, QString studentEmail)
{
    const SessionScope scope = sessionScope();
    // Searches afresh on every call, because an iterator taken before an await may no longer point
    // at this record.
    const auto byId = [&] {
        return std::find_if(consultations.begin(), consultations.end(),
            [&](const ConsultationRecord& c) { return c.id == consultationId; });
    };
    if (byId() == consultations.end())
        co_return;
    requireConsultationAccess(byId()->studentEmail, studentEmail);
    const QString slot = newTimeSlot.trimmed();
    // Only a Scheduled consultation can move, and an empty slot returns quietly; neither case
    // raises an error.
    if (byId()->status != kScheduled || slot.isEmpty())
        co_return;

    co_await refreshAvailabilityForBooking();
    if (!scope.current())
        co_return;
    if (!availableConsultationSlots().contains(slot))
        throw std::runtime_error(kSlotGone);
    // Looked up again: other work may have changed the list while the set-up was read.
    const auto found = byId();
    // Returns without a write if the consultation is gone, no longer Scheduled, or already at that
    // slot, so moving to the current time does nothing.
    if (found == consultations.end() || found->status != kScheduled || found->timeSlot == slot)
        co_return;

    ConsultationRecord moved = *found;
    const QString shownStatus = moved.status;
    const QString bookedFor = moved.studentEmail;
    // The old slot is kept for the messages and the e-mail, since the record now holds the new
    // one.
    const QString oldSlot = moved.timeSlot;
    const QString topic = moved.topic;
    moved.timeSlot = slot;
    *found = moved;
    notify();

    if (cloudEnabled) {
        ValueMap keys;
        keys.insert(QStringLiteral("timeSlot"), slot);
        keys.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
        co_await writeConsultationChange(consultationId, bookedFor, shownStatus, std::move(keys));
        if (!scope.current())
            co_return;
    }

    // Name and address come from the student record, and both the log and the e-mail below use
    // them.
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(studentEmail));
    const QString studentName = student->name;
    const QString studentAddress = student->email;
    co_await addStudentLiveUpdateAndSync(
        topic + QStringLiteral(" has been moved from ") + oldSlot + QStringLiteral(" to ") + slot + u'.', studentEmail,
        QStringLiteral("Consultation updated"));
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(topic + QStringLiteral(" now takes place at ") + slot
            + QStringLiteral(". You can still change the date and time from your portal if needed."),
        QStringLiteral("Consultation"), studentEmail, QStringLiteral("Consultation rescheduled"));
    if (!scope.current())
        co_return;

    const QString signedIn = sessionEmail();
    const QString staffEmail = signedIn.isEmpty() ? studentEmail : signedIn;
    const QString staffName = signedIn.isEmpty() ? studentName : visibleStaffName(signedIn, emailLocalPart(signedIn));
    co_await addCommunicationLogAndSync(QStringLiteral("Consultation"), QStringLiteral("Inbound"), staffEmail,
        staffName, studentEmail, studentName,
        QStringLiteral("Consultation rescheduled: ") + topic + QStringLiteral(" moved from ") + oldSlot
            + QStringLiteral(" to ") + slot + u'.',
        QStringLiteral("Review the updated consultation time and keep the student note in view before the session."));
    if (!scope.current())
        co_return;
    const AuditActor actor { studentEmail, studentName };
    co_await appendAuditTrailAndSync(QStringLiteral("Rescheduled consultation"),
        studentName + QStringLiteral(" moved ") + topic + QStringLiteral(" from ") + oldSlot + QStringLiteral(" to ")
            + slot + u'.',
        topic, QStringLiteral("Consultation"), actor);
    if (!scope.current())
        co_return;
    co_await trackAnalyticsEventAndSync(QStringLiteral("Consultation"), topic,
        QStringLiteral("consultation_rescheduled"), AnalyticsOptions::forStudent(studentEmail));
    if (!scope.current())
        co_return;
    // Template context for "consultation_rescheduled": topic, oldTimeSlot and newTimeSlot.
    records::OrderedMap<QString, QString> context;
    context.insert(QStringLiteral("topic"), topic);
    context.insert(QStringLiteral("oldTimeSlot"), oldSlot);
    context.insert(QStringLiteral("newTimeSlot"), slot);
    co_await queueBrandedEmailAndSync(
        std::move(context), studentName, QStringLiteral("consultation_rescheduled"), studentAddress);
}

} // namespace velmora
