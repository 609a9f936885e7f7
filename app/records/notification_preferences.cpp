/*
 * Reads and writes the student's notification switches and decides whether a kind of notification
 * may be shown. fromMap passes each switch's default explicitly, matching the member initialisers,
 * so an absent or null key gives the same value as a new profile. A key holding a non-bool throws
 * RecordReadError.
 */
#include "app/records/notification_preferences.h"

#include "app/records/record_reading.h"

namespace velmora {

using namespace records;

NotificationPreferenceProfile NotificationPreferenceProfile::fromMap(const ValueMap& map)
{
    NotificationPreferenceProfile p;
    p.emailEnabled = readBool(map, QStringLiteral("emailEnabled"), true);
    p.pushEnabled = readBool(map, QStringLiteral("pushEnabled"), false);
    p.consultationAlerts = readBool(map, QStringLiteral("consultationAlerts"), true);
    p.documentAlerts = readBool(map, QStringLiteral("documentAlerts"), true);
    p.offerAlerts = readBool(map, QStringLiteral("offerAlerts"), true);
    p.supportReplyAlerts = readBool(map, QStringLiteral("supportReplyAlerts"), true);
    p.broadcastAlerts = readBool(map, QStringLiteral("broadcastAlerts"), true);
    return p;
}

ValueMap NotificationPreferenceProfile::toMap() const
{
    return {
        {QStringLiteral("emailEnabled"), emailEnabled},
        {QStringLiteral("pushEnabled"), pushEnabled},
        {QStringLiteral("consultationAlerts"), consultationAlerts},
        {QStringLiteral("documentAlerts"), documentAlerts},
        {QStringLiteral("offerAlerts"), offerAlerts},
        {QStringLiteral("supportReplyAlerts"), supportReplyAlerts},
        {QStringLiteral("broadcastAlerts"), broadcastAlerts},
    };
}

// Compared against exact strings in turn; kind "Application" is governed by offerAlerts. An
// unrecognised or empty kind falls through to true, so it is never filtered out.
bool NotificationPreferenceProfile::allowsKind(const QString& kind) const
{
    if (kind == QLatin1String("Consultation"))
        return consultationAlerts;
    if (kind == QLatin1String("Documents"))
        return documentAlerts;
    if (kind == QLatin1String("Application"))
        return offerAlerts;
    if (kind == QLatin1String("Support"))
        return supportReplyAlerts;
    if (kind == QLatin1String("Broadcast"))
        return broadcastAlerts;
    return true;
}

} // namespace velmora
