#pragma once

#include "platform/core/value.h"

#include <QString>

namespace velmora {

// A booked consultation (collection consultations). The document also holds the
// server-set createdAt (the loaders order by it) and, after a cancellation or a new
// time, updatedAt; the record keeps neither. Cancelling or rescheduling is a copy
// with status or timeSlot set.
struct ConsultationRecord {
    QString id; // "consultation-" and the time in milliseconds
    QString studentEmail;
    QString studentName;
    QString topic;
    QString timeSlot; // the display label of the booked slot
    QString notes;
    QString status = QStringLiteral("Scheduled"); // "Cancelled" after cancellation

    static ConsultationRecord fromMap(const QString& id, const ValueMap& map);
    // The document written at booking: the six fields and a server-set createdAt.
    ValueMap toBookingMap() const;
};

} // namespace velmora
