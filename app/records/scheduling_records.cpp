/*
 * Builds bookable consultation slots, deriving the label a booking stores from the slot and
 * advisor names.
 */
#include "app/records/scheduling_records.h"

#include "app/records/text_format.h"

namespace velmora {

BookableConsultationSlot BookableConsultationSlot::make(const QString& slotLabel, const QString& staffName)
{
    const QString label = records::trimText(slotLabel);
    const QString advisor = records::trimText(staffName);
    // staffName itself is kept untrimmed.
    return { label, advisor.isEmpty() ? label : label + QStringLiteral(" · ") + advisor, staffName };
}

} // namespace velmora
