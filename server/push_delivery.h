#pragma once

#include "platform/core/value.h"
#include "server/postgres_connection.h"

#include <QString>
#include <QStringList>

#include <chrono>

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
    qint64 seq = 0;
    QString messageId;
    QString title;
    QString kind;
    QString link;
    QString body;
};

// The first `limit` messages waiting for `deviceToken` that are for `recipientEmail`,
// oldest first. Nothing is locked: a message stays until forgotten.
std::vector<WaitingPush> waitingPushes(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, int limit);
// The device has those messages: they go.
void forgetPushes(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, const QStringList& messageIds);

// Takes or renews the lease by which stream `holder` alone sends the messages of
// `deviceToken` for `recipientEmail`, for `lease` by the database's clock; false while
// another stream holds a lease that has not lapsed.
bool holdStreamLease(SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail,
    const QString& holder, std::chrono::milliseconds lease);
// Gives up the lease if `holder` has it, so the device's next stream need not wait.
void releaseStreamLease(
    SqlConnection& sql, const QString& deviceToken, const QString& recipientEmail, const QString& holder);

} // namespace velmora::server
