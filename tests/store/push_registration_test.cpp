/*
 * Tests turning push alerts on and off for the current device, refreshing the registration and
 * binding the push streams, using the fake service `push` and the test clock from SessionTest.
 * PushTest signs in the student kAna, creates the record and turns delivery on; the student's own
 * switch starts off. Each test drives store methods such as enablePushOnCurrentDevice,
 * refreshCurrentPushRegistration and disablePushOnCurrentDevice, then checks the cached token, the
 * status message, the ordered subscriptions, the stored document and the analytics events. The
 * fake service's gate fails a chosen call once or on every call, so the tests reach error paths in
 * a fixed order.
 */
#include "tests/store/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/people.h"

#include "platform/backend/backend_core.h"

#include <stdexcept>

namespace velmora::test {
namespace {

// A signed-in student with push delivery on, unless a test changes that.
class PushTest : public SessionTest {
protected:
    PushTest()
    {
        signIn(UserRole::student, kAna);
        store->ensureStudent(kAna);
        store->runtimeServiceConfig.pushDeliveryEnabled = true;
    }

    // The fixture created the record, so the dereference holds unless a test removes it.
    StudentRecord& student() { return *store->findStudent(kAna); }
    // The token the fake service hands out now, or an empty string when it gives none.
    QString deviceToken() { return await(push->token()).value_or(QString()); }

    // Returns the message of whatever std::exception enabling throws, or an empty string when
    // enabling succeeds.
    QString enableFailure()
    {
        try {
            await(store->enablePushOnCurrentDevice());
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    // A subscription of another device whose created and updated times are both `at`, so tests can
    // make it older than this device's.
    static PushSubscriptionRecord otherDevice(const QString& token, const QDateTime& at)
    {
        PushSubscriptionRecord s;
        s.token = token;
        s.platform = QStringLiteral("web");
        s.createdAt = at;
        s.updatedAt = at;
        return s;
    }
};

TEST_F(PushTest, EnableRefusesInOrderWithTheMessagesShown)
{
    // Every refusal reason holds at once; each is lifted in turn to show which one is checked
    // next.
    push->setPermissionAnswer(PushPermission::Denied);
    store->runtimeServiceConfig.pushDeliveryEnabled = false;
    store->currentRole = UserRole::staff;
    // Every reason holds at once: the first in order is the one reported.
    EXPECT_EQ(enableFailure(), QStringLiteral("Push alerts are only available to signed-in students right now."));
    store->currentRole = UserRole::student;
    // With the role fixed, the disabled delivery setting is reported next.
    EXPECT_EQ(enableFailure(), QStringLiteral("Push delivery is not fully configured yet. Add the Velmora push "
                                              "settings first, then try again."));
    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    EXPECT_EQ(enableFailure(), QStringLiteral("Push permission was not granted on this device."));
    push->setPermissionAnswer(PushPermission::NotDetermined);
    // NotDetermined is refused with the same message as Denied.
    EXPECT_EQ(enableFailure(), QStringLiteral("Push permission was not granted on this device."));

    // Provisional permission is enough; a service without a token is the last refusal.
    push->setPermissionAnswer(PushPermission::Provisional);
    // Fails only the next "token" call, whose message reaches the caller unchanged.
    push->gate().failNext(QStringLiteral("unavailable"), QStringLiteral("no token service"), QStringLiteral("token"));
    EXPECT_EQ(enableFailure(), QStringLiteral("no token service"));

    // None of the refusals changed the record, the cached token, the status message or the
    // database document.
    EXPECT_FALSE(student().notificationPreferences.pushEnabled);
    EXPECT_TRUE(student().pushSubscriptions.isEmpty());
    EXPECT_FALSE(store->pushStatusMessage);
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_FALSE(documentExists(kAnaDoc));

    const auto offline = makeOfflineStore();
    offline->currentRole = UserRole::student;
    offline->currentUserEmail = kAna;
    offline->runtimeServiceConfig.pushDeliveryEnabled = true;
    // Without a backend, enabling throws even when role, address and delivery setting all allow
    // it.
    EXPECT_THROW(await(offline->enablePushOnCurrentDevice()), std::runtime_error);
}

TEST_F(PushTest, EnableRegistersThisDeviceOnceAndNewestFirst)
{
    const QDateTime earlier = clock.now().addDays(-3);
    // A blank-token entry and an older laptop entry already on file.
    student().pushSubscriptions = {otherDevice(QStringLiteral("  "), earlier),
                                   otherDevice(QStringLiteral("laptop-token"), earlier)};
    await(store->enablePushOnCurrentDevice());
    const QString token = deviceToken();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(store->currentPushToken, token);
    EXPECT_EQ(store->pushStatusMessage, QStringLiteral("Push alerts are now active on this device."));
    EXPECT_TRUE(student().notificationPreferences.pushEnabled);
    // The new device is added, the blank entry is dropped and the laptop entry is kept.
    ASSERT_EQ(student().pushSubscriptions.size(), 2); // the blank entry is gone
    EXPECT_EQ(student().pushSubscriptions[0].token, token);
    EXPECT_EQ(student().pushSubscriptions[0].platform, QStringLiteral("macos"));
    EXPECT_EQ(student().pushSubscriptions[1].token, QStringLiteral("laptop-token"));
    ASSERT_FALSE(store->analyticsEvents.isEmpty());
    // analyticsEvents holds the newest event first.
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("push_enabled"));
    EXPECT_EQ(store->analyticsEvents.first().context.value(QStringLiteral("platform")), QStringLiteral("macos"));

    // Enabling again keeps one subscription for the token, confirmed later, first.
    const QDateTime created = student().pushSubscriptions[0].createdAt;
    // One minute later, the laptop's updatedAt is set one second before now, so only a fresh
    // confirmation keeps this device ahead of it.
    clock.advanceMillis(60'000);
    student().pushSubscriptions[1].updatedAt = clock.now().addSecs(-1);
    await(store->enablePushOnCurrentDevice());
    // Re-enabling updates the existing entry instead of adding a second one for the same token:
    // createdAt stays, updatedAt becomes now.
    ASSERT_EQ(student().pushSubscriptions.size(), 2);
    EXPECT_EQ(student().pushSubscriptions[0].token, token);
    EXPECT_EQ(student().pushSubscriptions[0].createdAt, created);
    EXPECT_EQ(student().pushSubscriptions[0].updatedAt, clock.now());

    // The stored document carries the same order and the switch as on.
    const ValueList stored = readDocument(kAnaDoc).value("pushSubscriptions").toList();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["token"], Value(token));
    EXPECT_EQ(readDocument(kAnaDoc).value("notificationPreferences")["pushEnabled"], Value(true));
}

TEST_F(PushTest, TokenRefreshReplacesTheTokenAndRegistersTheNewOne)
{
    await(store->enablePushOnCurrentDevice());
    const QString first = deviceToken();
    clock.advanceMillis(1000);
    push->emitTokenRefresh(QStringLiteral("renewed-token"));
    // The refresh is handled asynchronously; waitUntil blocks until the second entry appears, and
    // settle lets the remaining work finish.
    ASSERT_TRUE(waitUntil([&] { return student().pushSubscriptions.size() == 2; }));
    settle();
    EXPECT_EQ(store->currentPushToken, QStringLiteral("renewed-token"));
    ASSERT_EQ(student().pushSubscriptions.size(), 2);
    EXPECT_EQ(student().pushSubscriptions[0].token, QStringLiteral("renewed-token"));
    // The new token goes first; the replaced one is kept behind it.
    EXPECT_EQ(student().pushSubscriptions[1].token, first);
    EXPECT_EQ(readDocument(kAnaDoc).value("pushSubscriptions").toList()[0]["token"], Value("renewed-token"));

    // With the switch off the token is only remembered.
    student().notificationPreferences.pushEnabled = false;
    push->emitTokenRefresh(QStringLiteral("third-token"));
    settle();
    EXPECT_EQ(store->currentPushToken, QStringLiteral("third-token"));
    // With the switch off a refreshed token is cached but not registered.
    EXPECT_EQ(student().pushSubscriptions.size(), 2);
}

TEST_F(PushTest, StreamsAreBoundOncePerRunAndForegroundMessagesAreCounted)
{
    // A refresh before enabling and one after, so the streams are requested from three calls in
    // all.
    await(store->refreshCurrentPushRegistration());
    await(store->enablePushOnCurrentDevice());
    await(store->refreshCurrentPushRegistration());
    EXPECT_TRUE(push->hasBackgroundHandler());

    PushMessage message;
    message.title = QStringLiteral("Consultation confirmed");
    message.hasNotification = true;
    message.data = {{"kind", "Consultation"}};
    push->emitForegroundMessage(message);
    // An empty message checks the fallbacks: a default label, "false" for hasNotification and an
    // empty kind.
    push->emitForegroundMessage(PushMessage{});
    settle();

    QList<AnalyticsEventRecord> received;
    // Prepending reverses the newest-first list, so received[0] is the first message sent.
    for (const AnalyticsEventRecord& event : store->analyticsEvents)
        if (event.type == QStringLiteral("push_received_foreground"))
            received.prepend(event);
    // Two events for two messages: binding from three calls did not attach the handler more than
    // once.
    ASSERT_EQ(received.size(), 2); // one per message, though bound from three calls
    EXPECT_EQ(received[0].category, QStringLiteral("Push"));
    EXPECT_EQ(received[0].label, QStringLiteral("Consultation confirmed"));
    EXPECT_EQ(received[0].context.value(QStringLiteral("hasNotification")), QStringLiteral("true"));
    EXPECT_EQ(received[0].context.value(QStringLiteral("kind")), QStringLiteral("Consultation"));
    EXPECT_EQ(received[1].label, QStringLiteral("Foreground push"));
    EXPECT_EQ(received[1].context.value(QStringLiteral("hasNotification")), QStringLiteral("false"));
    EXPECT_EQ(received[1].context.value(QStringLiteral("kind")), QString());
}

TEST_F(PushTest, RefreshFollowsTheSwitchAndTheRuntimeSettings)
{
    // Switch off: the token is read but nothing is registered.
    await(store->refreshCurrentPushRegistration());
    // The token is cached whether or not the switch is on.
    EXPECT_EQ(store->currentPushToken, deviceToken());
    EXPECT_TRUE(student().pushSubscriptions.isEmpty());

    student().notificationPreferences.pushEnabled = true;
    await(store->refreshCurrentPushRegistration());
    ASSERT_EQ(student().pushSubscriptions.size(), 1);
    EXPECT_EQ(student().pushSubscriptions[0].token, deviceToken());

    store->runtimeServiceConfig.pushDeliveryEnabled = false;
    await(store->refreshCurrentPushRegistration());
    // With delivery off the cached token is cleared.
    EXPECT_FALSE(store->currentPushToken);

    store->runtimeServiceConfig.pushDeliveryEnabled = true;
    // A failed token request also clears a cached token; it is logged once as a debug line, not
    // recorded as an app error.
    push->gate().failNext(QStringLiteral("unavailable"), QStringLiteral("messaging down"), QStringLiteral("token"));
    store->currentPushToken = QStringLiteral("stale");
    await(store->refreshCurrentPushRegistration());
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_EQ(debugLines, QStringList{QStringLiteral("Push registration refresh failed: [unavailable] messaging down")});
    EXPECT_TRUE(store->appErrors.isEmpty());
}

TEST_F(PushTest, DisableRemovesOnlyThisDevice)
{
    const QDateTime earlier = clock.now().addDays(-3);
    await(store->enablePushOnCurrentDevice());
    const QString token = deviceToken();
    // A second device is added after enabling, so disabling must tell the two apart.
    student().pushSubscriptions.append(otherDevice(QStringLiteral("laptop-token"), earlier));

    await(store->disablePushOnCurrentDevice());
    EXPECT_FALSE(store->currentPushToken);
    EXPECT_EQ(store->pushStatusMessage, QStringLiteral("Push alerts were disabled on this device."));
    EXPECT_FALSE(student().notificationPreferences.pushEnabled);
    ASSERT_EQ(student().pushSubscriptions.size(), 1);
    EXPECT_EQ(student().pushSubscriptions[0].token, QStringLiteral("laptop-token"));
    EXPECT_EQ(readDocument(kAnaDoc).value("notificationPreferences")["pushEnabled"], Value(false));
    EXPECT_EQ(readDocument(kAnaDoc).value("pushSubscriptions").toList().size(), 1u);
    EXPECT_EQ(store->analyticsEvents.first().type, QStringLiteral("push_disabled"));
    // The device token was deleted at the service: the next one is new.
    EXPECT_NE(deviceToken(), token);
}

TEST_F(PushTest, DisableIgnoresAFailedTokenDeletion)
{
    student().notificationPreferences.pushEnabled = true;
    // Every token deletion fails from here on; disabling must still finish.
    push->gate().failAlways(QStringLiteral("unavailable"), QStringLiteral("gone"), QStringLiteral("deleteToken"));
    store->currentPushToken = QStringLiteral("cached-token");
    await(store->disablePushOnCurrentDevice()); // a failing deletion is ignored
    EXPECT_FALSE(student().notificationPreferences.pushEnabled);
    EXPECT_EQ(store->pushStatusMessage, QStringLiteral("Push alerts were disabled on this device."));

    // A token request that fails when nothing is cached fails before anything changes.
    student().notificationPreferences.pushEnabled = true;
    store->pushStatusMessage.reset();
    // The cache is empty after the first disable, so a token is requested and its failure throws
    // before the switch or message change.
    push->gate().failNext(QStringLiteral("unavailable"), QStringLiteral("no token"), QStringLiteral("token"));
    EXPECT_THROW(await(store->disablePushOnCurrentDevice()), ServiceError);
    EXPECT_TRUE(student().notificationPreferences.pushEnabled);
    EXPECT_FALSE(store->pushStatusMessage);

    // Outside a student session nothing happens.
    store->currentRole = UserRole::staff;
    await(store->disablePushOnCurrentDevice());
    EXPECT_TRUE(student().notificationPreferences.pushEnabled);
}

TEST_F(PushTest, BackgroundMessageOnlyInitialisesTheBackend)
{
    int opened = 0;
    std::vector<EmbeddedBackendCore::Opener> openers;
    // Counts how often the backend is opened.
    openers.push_back([&opened]() -> QCoro::Task<> {
        ++opened;
        co_return;
    });
    services.add<BackendCore>(QStringLiteral("backend"), std::make_unique<EmbeddedBackendCore>(std::move(openers)));
    // Binds the push streams, including the background handler.
    await(store->refreshCurrentPushRegistration());
    QSignalSpy changed(store.get(), &VelmoraStore::changed);

    PushMessage message;
    message.title = QStringLiteral("Offer received");
    message.hasNotification = true;
    await(push->emitBackgroundMessage(message));
    // A background message opens the backend once but emits no change signal and records no
    // analytics.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(store->analyticsEvents.isEmpty());
}

} // namespace
} // namespace velmora::test
