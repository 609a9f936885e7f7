#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace velmora {

class VelmoraStore;

// What a live push test achieved: the push request written, nothing at all because the
// student's preferences refuse the kind, or the notification in the student's portal
// without a push request (push off for the student, no enabled device, no backend or
// push delivery off, or a failed queue write).
enum class LivePushTestOutcome { Queued, RefusedByPreferences, PortalOnly };

// Adds the notification the way addStudentNotificationAndSync does and answers what
// reached the student, from the push queue's own conditions and its captured failure.
// Failures of the notification itself reach the caller.
QCoro::Task<LivePushTestOutcome> sendLivePushTestAndSync(
    VelmoraStore& store, QString detail, QString kind, QString studentEmail, QString title);

} // namespace velmora
