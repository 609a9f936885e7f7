#include "app/student/workspace/consultation_booking.h"

#include "app/store/velmora_store.h"
#include "app/student/workspace/setup_tasks.h"

#include <stdexcept>

namespace velmora {

namespace {

const QString kSlotGone = QStringLiteral("That consultation time is no longer available. Please choose another slot.");

QList<BookableConsultationSlot> slotsOf(const ConsultationAvailabilityConfig& config)
{
    QList<BookableConsultationSlot> bookable;
    for (const StaffConsultationAvailability& calendar : config.staffCalendars)
        for (const ConsultationSlotDefinition& slot : calendar.weeklySlots)
            if (slot.isAvailable && !slot.label.trimmed().isEmpty())
                bookable.append(BookableConsultationSlot::make(slot.label, calendar.staffName));
    if (config.staffCalendars.isEmpty())
        for (const ConsultationSlotDefinition& slot : config.weeklySlots)
            if (slot.isAvailable && !slot.label.trimmed().isEmpty())
                bookable.append(BookableConsultationSlot::make(slot.label));
    return bookable;
}

} // namespace

ConsultationBooking storeConsultationBooking(VelmoraStore& store)
{
    // The store lives for the whole run, so the functions may keep a reference to it.
    ConsultationBooking booking;
    booking.consultationsFor = [&store](const QString& email) { return studentConsultations(store, email); };
    booking.bookableSlots = [&store] { return slotsOf(store.consultationAvailability); };
    booking.availableSlots = [&store] { return store.consultationAvailability.availableSlots(); };
    booking.slotByDisplayLabel = [&store](const QString& label) -> std::optional<BookableConsultationSlot> {
        const QString wanted = label.trimmed();
        if (wanted.isEmpty())
            return std::nullopt;
        for (const BookableConsultationSlot& slot : slotsOf(store.consultationAvailability))
            if (slot.displayLabel == wanted)
                return slot;
        return std::nullopt;
    };
    booking.guidanceNote = [&store] { return store.consultationAvailability.guidanceNote; };
    booking.book = [](QString, QString, QString, QString, QString) -> QCoro::Task<> {
        throw std::runtime_error(kSlotGone.toStdString());
        co_return;
    };
    booking.reschedule = [](QString, QString, QString) -> QCoro::Task<> {
        throw std::runtime_error(kSlotGone.toStdString());
        co_return;
    };
    booking.cancel = [](QString, QString) -> QCoro::Task<> { co_return; };
    return booking;
}

} // namespace velmora
