#pragma once

#include "platform/core/value.h"

#include <QString>

namespace velmora {

// The student's switches for e-mail, push and the five kinds of alerts (the student
// document's `notificationPreferences` map).
struct NotificationPreferenceProfile {
    bool emailEnabled = true;
    bool pushEnabled = false;
    bool consultationAlerts = true; // kind "Consultation"
    bool documentAlerts = true;     // kind "Documents"
    bool offerAlerts = true;        // kind "Application"
    bool supportReplyAlerts = true; // kind "Support"
    bool broadcastAlerts = true;    // kind "Broadcast"

    // Absent or null keys give the defaults; an empty map is the default profile.
    static NotificationPreferenceProfile fromMap(const ValueMap& map);
    ValueMap toMap() const;

    // Whether a notification of this kind (exact, case-sensitive) may reach the
    // student: the matching alert switch, or true for any other kind. The e-mail and
    // push switches play no part.
    bool allowsKind(const QString& kind) const;
};

} // namespace velmora
