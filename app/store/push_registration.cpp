// This computer's push registration for the signed-in student: the device token, the
// student's subscription list and the switch on the profile page.

#include "app/store/velmora_store.h"

#include "app/records/deployment_settings.h"
#include "app/store/debug_log.h"
#include "app/store/push_background.h"

#include "platform/backend/backend_core.h"
#include "platform/core/clock.h"
#include "platform/core/service_registry.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

namespace {

// Platform tag written on each subscription this device adds, and sent as analytics context when
// push is enabled or disabled here.
const QString kDevicePlatform = QStringLiteral("macos");

// The student's subscriptions after this device confirmed `token`: a known token is
// refreshed where it stands, a new one goes first; blank entries go; the most recently
// confirmed come first. Other devices' subscriptions stay.
void confirmSubscription(QList<PushSubscriptionRecord>& subscriptions, const QString& token, const QDateTime& now)
{
    // Only the stored side is trimmed here; callers pass an already-trimmed token, so a stored "
    // abc " matches "abc". Only the first match is refreshed, and any later duplicates stay in the
    // list.
    auto known = std::find_if(subscriptions.begin(), subscriptions.end(),
                              [&](const PushSubscriptionRecord& s) { return s.token.trimmed() == token; });
    if (known != subscriptions.end()) {
        *known = known->refreshed(now);
    } else {
        // The new entry starts enabled, with both timestamps set to the same `now`.
        PushSubscriptionRecord added;
        added.token = token;
        added.platform = kDevicePlatform;
        added.createdAt = now;
        added.updatedAt = now;
        added.enabled = true;
        subscriptions.prepend(added);
    }
    // Runs after the insert, so the new entry is never removed, because its token is non-empty.
    subscriptions.removeIf([](const PushSubscriptionRecord& s) { return s.token.trimmed().isEmpty(); });
    // The sort is stable, so entries with equal updatedAt keep their order. Example: entries
    // updated at 10:00 and 09:00; confirming the 09:00 one at 11:00 moves it to the front.
    std::stable_sort(subscriptions.begin(), subscriptions.end(),
                     [](const PushSubscriptionRecord& a, const PushSubscriptionRecord& b) {
                         return a.updatedAt > b.updatedAt;
                     });
}

} // namespace

QCoro::Task<> firebaseMessagingBackgroundHandler(ServiceRegistry* services, PushMessage message)
{
    Q_UNUSED(message);
    try {
        // A null registry skips initialisation, and the task still completes normally.
        if (services)
            co_await services->get<BackendCore>().initialize(DeploymentSettings::current().backend);
    } catch (...) {
        // Nothing in the application depends on a message received in the background.
    }
}

PushMessaging& VelmoraStore::pushMessaging() const
{
    // Every push path goes through this accessor, so a store built without services throws here,
    // not at the call site.
    if (!services_)
        throw std::logic_error("the store has no platform services");
    return services_->get<PushMessaging>();
}

bool VelmoraStore::pushDeliveryReady() const
{
    // Only the runtime configuration flag counts; permission and token state are checked later by
    // the callers.
    return runtimeServiceConfig.pushDeliveryEnabled;
}

bool VelmoraStore::studentSessionOnThisDevice() const
{
    // Callers dereference currentUserEmail once this holds, so it must keep the null and empty
    // checks.
    return cloudEnabled && currentRole == UserRole::student && currentUserEmail && !currentUserEmail->isEmpty();
}

void VelmoraStore::ensurePushMessagingBound()
{
    if (!cloudEnabled)
        return;
    PushMessaging& push = pushMessaging();
    ServiceRegistry* services = services_;
    // The background handler is set again on each call. It holds the raw registry pointer, not the
    // store.
    push.setBackgroundMessageHandler(
        [services](PushMessage message) { return firebaseMessagingBackgroundHandler(services, std::move(message)); });

    // The stored connection handles make the two signal connections happen once per store, however
    // often binding is requested.
    if (!foregroundMessageSubscription) {
        foregroundMessageSubscription =
            connect(&push, &PushMessaging::foregroundMessage, this, [this](const PushMessage& message) {
                AnalyticsOptions options;
                options.context.insert(QStringLiteral("hasNotification"),
                                       message.hasNotification ? QStringLiteral("true") : QStringLiteral("false"));
                // A missing or non-text "kind" is sent as an empty string.
                const Value& kind = message.data.value(QStringLiteral("kind"));
                options.context.insert(QStringLiteral("kind"), kind.isText() ? kind.toText() : QString());
                detach(trackAnalyticsEventAndSync(QStringLiteral("Push"),
                                                  message.title.value_or(QStringLiteral("Foreground push")),
                                                  QStringLiteral("push_received_foreground"), std::move(options)),
                       QStringLiteral("foregroundMessage"));
            });
    }
    if (!tokenRefreshSubscription) {
        // The refreshed token is cached and announced for any role. It is synced only for a
        // signed-in student whose push preference is on. It is cached untrimmed;
        // syncStudentPushToken trims it before use.
        tokenRefreshSubscription = connect(&push, &PushMessaging::tokenRefreshed, this, [this](const QString& token) {
            currentPushToken = token;
            notify();
            if (!currentUserEmail || currentRole != UserRole::student)
                return;
            StudentRecord& student = studentByEmail(*currentUserEmail);
            if (student.notificationPreferences.pushEnabled)
                detach(syncStudentPushToken(sharedStudent(student), token), QStringLiteral("tokenRefreshed"));
        });
    }
}

QCoro::Task<> VelmoraStore::syncStudentPushToken(std::shared_ptr<StudentRecord> student, QString token)
{
    const QString trimmed = token.trimmed();
    // A blank token changes nothing and saves nothing.
    if (trimmed.isEmpty())
        co_return;
    // The scope is captured before the save, so a session that ends during the save still gets the
    // saved list but no notify().
    const SessionScope scope = sessionScope();
    confirmSubscription(student->pushSubscriptions, trimmed, Clock::current().now());
    co_await saveAccessibleStudent(student);
    if (scope.current())
        notify();
}

QCoro::Task<> VelmoraStore::refreshCurrentPushRegistration()
{
    if (!studentSessionOnThisDevice())
        co_return;
    // With delivery not configured, the cached token is cleared so the profile page does not show
    // a stale registration.
    if (!pushDeliveryReady()) {
        currentPushToken.reset();
        notify();
        co_return;
    }
    const SessionScope scope = sessionScope();
    // The address is copied before any await, so the sync below targets the student who started
    // the refresh.
    const QString address = *currentUserEmail;
    std::exception_ptr failure;
    try {
        ensurePushMessagingBound();
        const std::optional<QString> token = co_await pushMessaging().token();
        // If the session changed while the token was fetched, nothing is recorded or announced.
        if (!scope.current())
            co_return;
        const QString trimmed = token.value_or(QString()).trimmed();
        // An empty or whitespace token is cached as "no token", not as an empty string.
        currentPushToken = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        if (!trimmed.isEmpty()) {
            StudentRecord& student = studentByEmail(address);
            if (student.notificationPreferences.pushEnabled)
                co_await syncStudentPushToken(sharedStudent(student), trimmed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.current())
        co_return;
    if (failure) {
        debugLog(QStringLiteral("Push registration refresh failed: ") + errorText(failure));
        currentPushToken.reset();
    }
    notify();
}

QCoro::Task<> VelmoraStore::enablePushOnCurrentDevice()
{
    if (!studentSessionOnThisDevice())
        throw std::runtime_error("Push alerts are only available to signed-in students right now.");
    if (!pushDeliveryReady())
        throw std::runtime_error(
            "Push delivery is not fully configured yet. Add the Velmora push settings first, then try again.");
    // The address is taken now: once the session ends, nothing below may reach it.
    const SessionScope scope = sessionScope();
    const QString address = *currentUserEmail;
    ensurePushMessagingBound();
    const PushPermission permission = co_await pushMessaging().requestPermission();
    // After each await, a changed session ends the task silently: no error, no status message, no
    // notify().
    if (!scope.current())
        co_return;
    // Only Authorised and Provisional permissions continue; any other answer is an error.
    if (permission != PushPermission::Authorised && permission != PushPermission::Provisional)
        throw std::runtime_error("Push permission was not granted on this device.");
    const QString token = (co_await pushMessaging().token()).value_or(QString()).trimmed();
    if (!scope.current())
        co_return;
    if (token.isEmpty())
        throw std::runtime_error("A push token could not be created on this device yet.");

    currentPushToken = token;
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(address));
    // The preference is set on the shared record before syncStudentPushToken, so the single save
    // there stores it together with the new subscription.
    student->notificationPreferences.pushEnabled = true;
    co_await syncStudentPushToken(student, token);
    if (!scope.current())
        co_return;
    pushStatusMessage = QStringLiteral("Push alerts are now active on this device.");
    AnalyticsOptions options;
    options.context.insert(QStringLiteral("platform"), kDevicePlatform);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Push"), QStringLiteral("Device push enabled"),
                                        QStringLiteral("push_enabled"), std::move(options));
    if (!scope.current())
        co_return;
    notify();
}

QCoro::Task<> VelmoraStore::disablePushOnCurrentDevice()
{
    // With no student session this returns quietly, with no error.
    if (!studentSessionOnThisDevice())
        co_return;
    const SessionScope scope = sessionScope();
    const std::shared_ptr<StudentRecord> student = sharedStudent(studentByEmail(*currentUserEmail));
    QString token = currentPushToken.value_or(QString());
    // The cached token is used when present; otherwise the service is asked, so a device whose
    // cache was cleared can still remove its own subscription.
    if (!currentPushToken) {
        token = (co_await pushMessaging().token()).value_or(QString());
        if (!scope.current())
            co_return;
    }
    token = token.trimmed();

    if (!token.isEmpty()) {
        // Every entry with this token is removed, unlike confirmSubscription, which refreshes only
        // the first match.
        student->pushSubscriptions.removeIf([&](const PushSubscriptionRecord& s) { return s.token.trimmed() == token; });
        currentPushToken.reset();
        try {
            co_await pushMessaging().deleteToken();
        } catch (...) {
            // The subscription is gone from the student's list, so nothing is sent to
            // this device even when the service keeps the old token.
        }
        if (!scope.current())
            co_return;
    }
    // The preference is turned off and saved even when no token was found, so no subscription was
    // removed.
    student->notificationPreferences.pushEnabled = false;
    co_await saveAccessibleStudent(student);
    if (!scope.current())
        co_return;
    pushStatusMessage = QStringLiteral("Push alerts were disabled on this device.");
    AnalyticsOptions options;
    options.context.insert(QStringLiteral("platform"), kDevicePlatform);
    co_await trackAnalyticsEventAndSync(QStringLiteral("Push"), QStringLiteral("Device push disabled"),
                                        QStringLiteral("push_disabled"), std::move(options));
    if (!scope.current())
        co_return;
    notify();
}

} // namespace velmora
