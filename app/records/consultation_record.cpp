/*
 * Converts a booking document of the consultations collection to a ConsultationRecord and back.
 * The record's id is not stored inside the map: fromMap is given it separately, and the booking
 * map leaves it out.
 */
#include "app/records/consultation_record.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

ConsultationRecord ConsultationRecord::fromMap(const QString& id, const ValueMap& map)
{
    ConsultationRecord c;
    c.id = id;
    c.studentEmail = readText(map, QStringLiteral("studentEmail"));
    c.studentName = readText(map, QStringLiteral("studentName"));
    c.topic = readText(map, QStringLiteral("topic"));
    c.timeSlot = readText(map, QStringLiteral("timeSlot"));
    c.notes = readText(map, QStringLiteral("notes"));
    // Passing c.status as the fallback means a document without a status reads as "Scheduled".
    c.status = readText(map, QStringLiteral("status"), c.status);
    return c;
}

ValueMap ConsultationRecord::toBookingMap() const
{
    // The id is not written; it is the document's key and comes back through fromMap's own
    // parameter.
    return {
        {QStringLiteral("studentEmail"), studentEmail},
        {QStringLiteral("studentName"), studentName},
        {QStringLiteral("topic"), topic},
        {QStringLiteral("timeSlot"), timeSlot},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("status"), status},
        {QStringLiteral("createdAt"), Value::serverTimestamp()},
    };
}

} // namespace velmora
