#pragma once

#include "app/records/consultation_record.h"
#include "app/records/scheduling_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velmora {

class VelmoraStore;

// What the consultation page reads and does, each a store query or operation; a test
// hands in its own to hold or refuse a booking.
struct ConsultationBooking {
    // The student's consultations, newest booking first.
    std::function<QList<ConsultationRecord>(const QString& email)> consultationsFor;
    // The slots a student can book now, in the store's order.
    std::function<QList<BookableConsultationSlot>()> bookableSlots;
    // Their display labels: what a reschedule must match.
    std::function<QStringList()> availableSlots;
    std::function<std::optional<BookableConsultationSlot>(const QString& displayLabel)> slotByDisplayLabel;
    std::function<QString()> guidanceNote;
    std::function<QCoro::Task<>(
        QString notes, QString studentEmail, QString studentName, QString timeSlot, QString topic)>
        book;
    std::function<QCoro::Task<>(QString consultationId, QString timeSlot, QString studentEmail)> reschedule;
    std::function<QCoro::Task<>(QString consultationId, QString studentEmail)> cancel;
};

// The store's own queries and operations.
ConsultationBooking storeConsultationBooking(VelmoraStore& store);

} // namespace velmora
