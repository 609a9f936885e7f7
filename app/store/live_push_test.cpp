/*
 * Sends a notification as a live push test and then works out whether a push request was queued,
 * only a portal notification arrived, or the student's preferences refused the kind. It notes the
 * id of the newest captured error before the call. It then scans the captures added since for one
 * from the notification step about this student. If none is found, it checks the push queue's own
 * conditions against the student as they stand after the call.
 */
#include "app/store/live_push_test.h"

#include "app/store/velmora_store.h"

#include <algorithm>

namespace velmora {

namespace {

const QString kNotificationSource = QStringLiteral("addStudentNotificationAndSync");

// Repeats the gates of queuePushNotificationAndSync: backend on, push delivery ready, push enabled
// for the student, and at least one enabled subscription.
bool pushWouldBeQueued(const VelmoraStore& store, const StudentRecord& student)
{
    if (!store.cloudEnabled || !store.pushDeliveryReady() || !student.notificationPreferences.pushEnabled)
        return false;
    return std::any_of(student.pushSubscriptions.begin(), student.pushSubscriptions.end(),
        [](const PushSubscriptionRecord& s) { return s.enabled; });
}

} // namespace

QCoro::Task<LivePushTestOutcome> sendLivePushTestAndSync(
    VelmoraStore& store, QString detail, QString kind, QString studentEmail, QString title)
{
    // An unknown student is not refused here; the notification call decides what happens.
    const StudentRecord* before = store.findStudent(studentEmail);
    if (before && !before->notificationPreferences.allowsKind(kind))
        co_return LivePushTestOutcome::RefusedByPreferences;
    // The queue's failure is captured, not thrown: a new capture from the notification
    // step during this call is what tells it apart from a written request.
    const QString newestError = store.appErrors.isEmpty() ? QString() : store.appErrors.first().id;
    co_await store.addStudentNotificationAndSync(detail, kind, studentEmail, title);
    // The list is newest first, so only entries before the noted id are new. The scan stops at the
    // noted id.
    for (const AppErrorRecord& error : store.appErrors) {
        if (error.id == newestError)
            break;
        if (error.source == kNotificationSource && error.context.value(QStringLiteral("studentEmail")) == studentEmail)
            co_return LivePushTestOutcome::PortalOnly;
    }
    const StudentRecord* student = store.findStudent(studentEmail);
    co_return student&& pushWouldBeQueued(store, *student) ? LivePushTestOutcome::Queued
                                                           : LivePushTestOutcome::PortalOnly;
}

} // namespace velmora
