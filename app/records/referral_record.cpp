/*
 * Converts a stored referral document's value map into a ReferralRecord by reading each known key
 * with the shared record-reading helpers.
 */
#include "app/records/referral_record.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

ReferralRecord ReferralRecord::fromMap(const ValueMap& map)
{
    ReferralRecord r;
    r.referrerEmail = readText(map, QStringLiteral("referrerEmail"));
    r.friendName = readText(map, QStringLiteral("friendName"));
    r.friendEmail = readText(map, QStringLiteral("friendEmail"));
    r.friendPhone = readText(map, QStringLiteral("friendPhone"));
    r.studyInterest = readText(map, QStringLiteral("studyInterest"));
    // Passing the member's own initial value as the fallback keeps "New" when the map has no
    // status.
    r.status = readText(map, QStringLiteral("status"), r.status);
    r.createdAt = readDate(map, QStringLiteral("createdAt"));
    r.notes = readText(map, QStringLiteral("notes"));
    r.convertedLeadId = readText(map, QStringLiteral("convertedLeadId"));
    // Both results are dropped, so nothing from these two keys reaches the record.
    readText(map, QStringLiteral("referrerName"));
    readOptionalDate(map, QStringLiteral("lastUpdated"));
    return r;
}

} // namespace velmora
