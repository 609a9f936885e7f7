// Opening a student's support case for a request made elsewhere in the store (an
// accommodation request): the case goes first in the list, the student gets the
// caller's live update and a "Support" notification, then the case is stored.

#include "app/store/velmora_store.h"

#include "app/records/record_ids.h"
#include "app/records/text_format.h"

#include "platform/core/clock.h"
#include "platform/database/document_database.h"

namespace velmora {

QCoro::Task<> VelmoraStore::openSupportCaseForStudent(QString category, QString liveUpdateDetail,
    QString liveUpdateTitle, QString notificationDetail, QString notificationTitle, QString studentEmail,
    QString summary)
{
    const SessionScope scope = sessionScope();
    const QDateTime now = Clock::current().now();
    SupportCase supportCase;
    supportCase.id = slugify(studentEmail) + QStringLiteral("-%1").arg(records::uniqueTimeMillis());
    supportCase.studentEmail = studentEmail;
    supportCase.studentName = studentByEmail(studentEmail).name;
    supportCase.category = category;
    supportCase.summary = summary;
    supportCase.status = QStringLiteral("Open");
    supportCase.createdAt = now;
    supportCase.updatedAt = now;
    supportCases.prepend(supportCase);
    notify();

    co_await addStudentLiveUpdateAndSync(liveUpdateDetail, studentEmail, liveUpdateTitle);
    if (!scope.current())
        co_return;
    co_await addStudentNotificationAndSync(
        notificationDetail, QStringLiteral("Support"), studentEmail, notificationTitle);
    if (!scope.current() || !cloudEnabled)
        co_return;
    co_await database().collection(QStringLiteral("supportCases")).doc(supportCase.id).set(supportCase.toMap());
}

} // namespace velmora
