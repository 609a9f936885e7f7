/*
 * Converts a device's push registration to and from its stored map. fromMap reads absent dates as
 * the time of reading and an absent enabled flag as true, and refreshed derives the re-registered
 * copy.
 */
#include "app/records/push_subscription.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

PushSubscriptionRecord PushSubscriptionRecord::fromMap(const ValueMap& map)
{
    PushSubscriptionRecord s;
    s.token = readText(map, QStringLiteral("token"));
    s.platform = readText(map, QStringLiteral("platform"), QStringLiteral("unknown"));
    s.createdAt = readDate(map, QStringLiteral("createdAt"));
    s.updatedAt = readDate(map, QStringLiteral("updatedAt"));
    s.enabled = readBool(map, QStringLiteral("enabled"), true);
    return s;
}

ValueMap PushSubscriptionRecord::toMap() const
{
    return {
        {QStringLiteral("token"), token},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
        {QStringLiteral("enabled"), enabled},
    };
}

PushSubscriptionRecord PushSubscriptionRecord::refreshed(const QDateTime& at) const
{
    // Copying *this keeps token and createdAt; only platform, enabled and updatedAt change.
    PushSubscriptionRecord s = *this;
    s.platform = QStringLiteral("macos");
    s.enabled = true;
    s.updatedAt = at;
    return s;
}

} // namespace velmora
