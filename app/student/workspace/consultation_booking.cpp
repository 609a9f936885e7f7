/*
 * Builds a ConsultationBooking whose every function forwards to the matching query or operation of
 * the given store, which is captured by reference. The consultation page takes this set on its
 * first refresh when none was handed in. The three operations return the store's own sync tasks
 * unchanged.
 */
#include "app/student/workspace/consultation_booking.h"

#include "app/store/velmora_store.h"

namespace velmora {

ConsultationBooking storeConsultationBooking(VelmoraStore& store)
{
    // The store lives for the whole run, so the functions may keep a reference to it.
    ConsultationBooking booking;
    booking.consultationsFor = [&store](const QString& email) { return store.consultationsForStudent(email); };
    booking.bookableSlots = [&store] { return store.bookableConsultationSlots(); };
    booking.availableSlots = [&store] { return store.availableConsultationSlots(); };
    booking.slotByDisplayLabel
        = [&store](const QString& label) { return store.bookableConsultationSlotByDisplayLabel(label); };
    // Read on each call, so a changed availability note shows on the page's next refresh.
    booking.guidanceNote = [&store] { return store.consultationAvailability.guidanceNote; };
    booking.book = [&store](QString notes, QString studentEmail, QString studentName, QString timeSlot, QString topic) {
        return store.addConsultationAndSync(notes, studentEmail, studentName, timeSlot, topic);
    };
    booking.reschedule = [&store](QString consultationId, QString timeSlot, QString studentEmail) {
        return store.rescheduleConsultationAndSync(consultationId, timeSlot, studentEmail);
    };
    booking.cancel = [&store](QString consultationId, QString studentEmail) {
        return store.cancelConsultationAndSync(consultationId, studentEmail);
    };
    return booking;
}

} // namespace velmora
