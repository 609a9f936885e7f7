#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"

#include <QString>

#include <vector>

namespace velmora::server {

// The channels servers LISTEN on: a request written to an outbox, and messages
// waiting for a device's stream.
inline constexpr const char* kOutboxChannel = "velmora_outbox";
inline constexpr const char* kPushChannel = "velmora_push";

// Hands a queued push notification to every device its recipient's enabled push
// subscriptions name: one waiting message per device, which that device's stream
// takes when it is (or next is) connected. Answers the request's new fields.
ValueMap fanOutPushNotification(SqlConnection& sql, const QString& id, const ValueMap& request);

// One message waiting for a device.
struct WaitingPush {
    QString messageId;
    QString title;
    QString kind;
    QString link;
    QString body;
};

// Inside an open transaction: the messages waiting for `deviceToken` that are for
// `recipientEmail`, oldest first, locked; rows another stream holds are skipped.
std::vector<WaitingPush> takeWaitingPushes(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail);
// Inside the same transaction: those messages are sent and go.
void forgetPushes(SqlConnection& sql, const QString& deviceToken, const std::vector<WaitingPush>& sent);

} // namespace velmora::server
