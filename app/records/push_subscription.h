#pragma once

#include "platform/core/value.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One push-messaging registration of one of the student's devices (an element of
// the student document's `pushSubscriptions` array).
struct PushSubscriptionRecord {
    QString token;
    QString platform = QStringLiteral("unknown"); // this system registers "macos"
    QDateTime createdAt;                          // first registered
    QDateTime updatedAt;                          // last confirmed
    bool enabled = true;

    // Absent dates read as the time of reading.
    static PushSubscriptionRecord fromMap(const ValueMap& map);
    ValueMap toMap() const;

    // The same token registered again on this device: same token and creation time,
    // platform "macos", enabled, confirmed at `at`.
    PushSubscriptionRecord refreshed(const QDateTime& at) const;
};

} // namespace velmora
