// The outboxes an outside backend delivers from: push messages to a student's devices
// and branded e-mails. The application only ever writes requests with status "queued".

#include "app/store/velmora_store.h"

#include "app/records/deployment_settings.h"

#include "platform/database/document_database.h"

#include <algorithm>

namespace velmora {

const QStringList& VelmoraStore::brandedEmailTemplates()
{
    static const QStringList kinds = {
        QStringLiteral("welcome"),
        QStringLiteral("application_submitted"),
        QStringLiteral("missing_documents"),
        QStringLiteral("offer_received"),
        QStringLiteral("visa_next_steps"),
        QStringLiteral("arrival_checklist"),
        QStringLiteral("consultation_booked"),
        QStringLiteral("consultation_rescheduled"),
    };
    return kinds;
}

QCoro::Task<> VelmoraStore::queuePushNotificationAndSync(QString body, QString kind, QString studentEmail,
                                                         QString title)
{
    if (!cloudEnabled || !pushDeliveryReady())
        co_return;
    requireStudentAccess(studentEmail);
    const StudentRecord& student = studentByEmail(studentEmail);
    if (!student.notificationPreferences.pushEnabled)
        co_return;
    // Which device it reaches is the delivering backend's business; one enabled
    // subscription is enough for a request to be worth writing.
    const bool anyDevice = std::any_of(student.pushSubscriptions.begin(), student.pushSubscriptions.end(),
                                       [](const PushSubscriptionRecord& s) { return s.enabled; });
    if (!anyDevice)
        co_return;

    const QString recipient = studentEmail.trimmed().toLower();
    const QString signedIn = sessionEmail();
    ValueMap request;
    request.insert(QStringLiteral("recipientEmail"), recipient);
    request.insert(QStringLiteral("title"), title);
    request.insert(QStringLiteral("body"), body);
    request.insert(QStringLiteral("kind"), kind);
    request.insert(QStringLiteral("link"), DeploymentSettings::current().productSiteLink);
    request.insert(QStringLiteral("status"), QStringLiteral("queued"));
    request.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    request.insert(QStringLiteral("createdBy"), signedIn.isEmpty() ? recipient : signedIn);
    co_await database().collection(QStringLiteral("outboundPushNotifications")).add(std::move(request));
}

QCoro::Task<> VelmoraStore::queueBrandedEmailAndSync(records::OrderedMap<QString, QString> context,
                                                     QString recipientName, QString templateKind, QString toEmail)
{
    if (!cloudEnabled)
        co_return;
    // The e-mails go to students: a student session writes only to its own address.
    requireStudentAccess(toEmail);
    co_await queueBrandedEmail(
        std::move(context), std::move(recipientName), std::move(templateKind), std::move(toEmail));
}

QCoro::Task<> VelmoraStore::queueBrandedEmail(
    records::OrderedMap<QString, QString> context, QString recipientName, QString templateKind, QString toEmail)
{
    if (!cloudEnabled)
        co_return;
    // The delivering backend knows these templates only; anything else would sit in
    // the outbox for ever.
    if (!brandedEmailTemplates().contains(templateKind, Qt::CaseSensitive))
        co_return;

    ValueMap contextMap;
    for (const auto& [key, value] : context)
        contextMap.insert(key, value);
    const QString recipient = toEmail.trimmed().toLower();
    const QString signedIn = sessionEmail();
    ValueMap request;
    request.insert(QStringLiteral("toEmail"), recipient);
    request.insert(QStringLiteral("recipientName"), recipientName);
    request.insert(QStringLiteral("templateKind"), templateKind);
    request.insert(QStringLiteral("context"), std::move(contextMap));
    request.insert(QStringLiteral("createdBy"), signedIn.isEmpty() ? recipient : signedIn);
    request.insert(QStringLiteral("status"), QStringLiteral("queued"));
    request.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    co_await database().collection(QStringLiteral("outboundEmails")).add(std::move(request));
}

} // namespace velmora
