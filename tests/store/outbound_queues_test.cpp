/*
 * Tests the store's outbound queues: push requests written to outboundPushNotifications, branded
 * emails written to outboundEmails, and the outcome a live push test reports. OutboundTest signs
 * in as the student kAna with deployment settings that add a site link, and outbox reads back
 * every document of a collection from the test database. Two parameterized tables drive most of
 * the cases: one lists which combinations of delivery setting, student switch and devices queue a
 * push, and one lists which preference and write-failure cases yield each LivePushTestOutcome. The
 * remaining tests pin the stored keys and creators, the template filter, error propagation and the
 * store without a backend.
 */
#include "tests/store/store_fixture.h"
#include "tests/support/people.h"

#include "platform/database/document_database.h"
#include "app/store/live_push_test.h"

namespace velmora::test {
namespace {

// Expected verbatim in the "link" field of each queued push request.
const QString kSiteLink = QStringLiteral("https://portal.velmora.test");

// Copies the shared store-test settings and changes only productSiteLink.
Settings withSiteLink()
{
    Settings settings = storeTestSettings();
    settings.productSiteLink = kSiteLink;
    return settings;
}

// Ana's own session: the queues take requests for the signed-in student or from staff only.
class OutboundTest : public StoreTest {
protected:
    OutboundTest() { signIn(UserRole::student, kAna); }

    // Held as a member, so it lives exactly as long as each test's fixture.
    ScopedDeploymentSettings siteLink{withSiteLink()};

    // Returns every document in the collection unfiltered, so the counts checked include every
    // request written during the test.
    std::vector<DocumentSnapshot> outbox(const QString& collection)
    {
        return await(db->collection(collection).get()).docs;
    }

    // Turns on every condition a push needs in the PushConditions table: delivery on, the
    // student's switch on, and one device with a token. Returns the store's own record so callers
    // can undo one condition, such as the devices cleared in DeliveryOutcomes.
    StudentRecord& pushReadyStudent()
    {
        store->runtimeServiceConfig.pushDeliveryEnabled = true;
        StudentRecord& student = store->ensureStudent(kAna, {QStringLiteral("Ana"), {}, {}, {}});
        student.notificationPreferences.pushEnabled = true;
        PushSubscriptionRecord device;
        device.token = QStringLiteral("token-1");
        student.pushSubscriptions = {device};
        return student;
    }
};

// One row: name becomes the test suffix, devices are appended as token/enabled pairs, and queued
// says whether exactly one request must appear.
struct PushCase {
    const char* name;
    bool deliveryOn;
    bool studentSwitchOn;
    QList<std::pair<QString, bool>> devices; // token, enabled
    bool queued;
};

class PushConditions : public OutboundTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushConditions, QueueOnlyWhenEveryConditionHolds)
{
    const PushCase& c = GetParam();
    store->runtimeServiceConfig.pushDeliveryEnabled = c.deliveryOn;
    StudentRecord& student = store->ensureStudent(kAna);
    student.notificationPreferences.pushEnabled = c.studentSwitchOn;
    // Added to the subscriptions the record already has.
    for (const auto& [token, enabled] : c.devices) {
        PushSubscriptionRecord device;
        device.token = token;
        device.enabled = enabled;
        student.pushSubscriptions.append(device);
    }
    // Arguments are body, kind, recipient and title, as PushRequestKeysAndCreator confirms by
    // reading kind and title back.
    await(store->queuePushNotificationAndSync(QStringLiteral("Body"), QStringLiteral("Support"), kAna,
                                              QStringLiteral("Title")));
    // Exactly one request when queued, none otherwise; a duplicate request would fail the queued
    // rows.
    EXPECT_EQ(outbox(QStringLiteral("outboundPushNotifications")).size(), c.queued ? 1u : 0u);
}

// Only rows with delivery on, the switch on and at least one enabled device queue. The last row
// shows an enabled device with an empty token still counts, while the onlyDisabledDevices row
// shows disabled entries never do.
INSTANTIATE_TEST_SUITE_P(
    Store, PushConditions,
    ::testing::Values(PushCase{"allHold", true, true, {{"t1", true}}, true},
                      PushCase{"deliveryOff", false, true, {{"t1", true}}, false},
                      PushCase{"studentSwitchOff", true, false, {{"t1", true}}, false},
                      PushCase{"noDevices", true, true, {}, false},
                      PushCase{"onlyDisabledDevices", true, true, {{"t1", false}, {"t2", false}}, false},
                      PushCase{"oneEnabledAmongDisabled", true, true, {{"t1", false}, {"t2", true}}, true},
                      PushCase{"enabledWithEmptyToken", true, true, {{"", true}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutboundTest, PushRequestKeysAndCreator)
{
    pushReadyStudent();
    // The recipient is padded and in mixed case; the stored recipientEmail must equal kAna, so the
    // address is normalised before it is written.
    await(store->queuePushNotificationAndSync(QStringLiteral("Your case moved"), QStringLiteral("Application"),
                                              QStringLiteral("  Ana@Example.com "), QStringLiteral("Update")));
    // The second request comes from a staff session, to show createdBy follows the session and not
    // the recipient.
    signIn(UserRole::staff, QStringLiteral("advisor@velmora.test"));
    await(store->queuePushNotificationAndSync(QStringLiteral("Body"), QStringLiteral("Support"), kAna,
                                              QStringLiteral("Reply")));

    auto docs = outbox(QStringLiteral("outboundPushNotifications"));
    ASSERT_EQ(docs.size(), 2u);
    // Sorting by title descending puts "Update" before "Reply", so docs[0] is the request queued
    // in the student session.
    std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
        return a.data.value(QStringLiteral("title")).toText() > b.data.value(QStringLiteral("title")).toText();
    });
    const ValueMap& first = docs[0].data;
    // The whole key list is compared, so an added, missing or reordered key fails the test.
    EXPECT_EQ(first.keys(), (QStringList{"recipientEmail", "title", "body", "kind", "link", "status", "createdAt",
                                          "createdBy"}));
    EXPECT_EQ(first.value(QStringLiteral("recipientEmail")), Value(kAna));
    EXPECT_EQ(first.value(QStringLiteral("kind")), Value("Application"));
    EXPECT_EQ(first.value(QStringLiteral("link")), Value(kSiteLink));
    EXPECT_EQ(first.value(QStringLiteral("status")), Value("queued"));
    EXPECT_TRUE(first.value(QStringLiteral("createdAt")).isTimestamp());
    // Nobody signed in: the recipient made the request.
    EXPECT_EQ(first.value(QStringLiteral("createdBy")), Value(kAna));
    // The staff request records the staff address as its creator.
    EXPECT_EQ(docs[1].data.value(QStringLiteral("createdBy")), Value("advisor@velmora.test"));
}

TEST_F(OutboundTest, EveryKnownTemplateIsQueuedWithItsContext)
{
    // Each template is sent its own name as context, so the stored context can be checked against
    // templateKind on any document.
    for (const QString& kind : VelmoraStore::brandedEmailTemplates())
        await(store->queueBrandedEmailAndSync({{QStringLiteral("kind"), kind}}, QStringLiteral("Ana"), kind,
                                              QStringLiteral(" ANA@example.com")));
    const auto docs = outbox(QStringLiteral("outboundEmails"));
    // One document per known template: none are dropped or merged.
    ASSERT_EQ(docs.size(), size_t(VelmoraStore::brandedEmailTemplates().size()));
    const ValueMap& any = docs.front().data;
    EXPECT_EQ(any.keys(), (QStringList{"toEmail", "recipientName", "templateKind", "context", "createdBy", "status",
                                        "createdAt"}));
    EXPECT_EQ(any.value(QStringLiteral("toEmail")), Value(kAna));
    EXPECT_EQ(any.value(QStringLiteral("createdBy")), Value(kAna));
    EXPECT_EQ(any.value(QStringLiteral("context")),
              Value::map({{QStringLiteral("kind"), any.value(QStringLiteral("templateKind"))}}));
}

TEST_F(OutboundTest, UnknownTemplatesAreDroppedSilently)
{
    // Near misses that differ by case or a trailing space, an unknown kind and an empty kind; the
    // await would throw if dropping them raised an error.
    for (const char* kind : {"Welcome", "welcome ", "newsletter", ""})
        await(store->queueBrandedEmailAndSync({}, QStringLiteral("Ana"), QString::fromUtf8(kind), kAna));
    EXPECT_TRUE(outbox(QStringLiteral("outboundEmails")).empty());
}

TEST_F(OutboundTest, FailingOutboxWritesReachTheCaller)
{
    pushReadyStudent();
    // Both outbox collections refuse writes, so each queue call below meets a failing commit.
    db->faults().failWrites(QStringLiteral("outboundEmails"));
    db->faults().failWrites(QStringLiteral("outboundPushNotifications"));
    // Both queue calls must let the ServiceError out rather than swallow it, unlike the live push
    // test, which reports PortalOnly for the same fault.
    EXPECT_THROW(await(store->queueBrandedEmailAndSync({}, QStringLiteral("Ana"), QStringLiteral("welcome"), kAna)),
                 ServiceError);
    EXPECT_THROW(await(store->queuePushNotificationAndSync(QStringLiteral("b"), QStringLiteral("Support"), kAna,
                                                           QStringLiteral("t"))),
                 ServiceError);
}

// Inputs are the student's support-reply alert setting, whether a device stays registered and
// whether the push outbox write fails; outputs are the reported outcome and the number of
// in-portal notifications on the student record.
struct DeliveryCase {
    const char* name;
    bool supportAlerts;
    bool device;
    bool failQueue;
    LivePushTestOutcome outcome;
    std::size_t notifications;
};

class DeliveryOutcomes : public OutboundTest, public ::testing::WithParamInterface<DeliveryCase> {};

// What a live push test reports must follow what was written, never what was attempted.
TEST_P(DeliveryOutcomes, OutcomeFollowsWhatWasWritten)
{
    const DeliveryCase& c = GetParam();
    StudentRecord& student = pushReadyStudent();
    // With support-reply alerts off the test is refused outright: no portal notification and no
    // queued push.
    student.notificationPreferences.supportReplyAlerts = c.supportAlerts;
    // Without devices the portal notification is still added, but the outcome is PortalOnly.
    if (!c.device)
        student.pushSubscriptions.clear();
    if (c.failQueue)
        db->faults().failWrites(QStringLiteral("outboundPushNotifications"));
    const LivePushTestOutcome outcome = await(sendLivePushTestAndSync(
        *store, QStringLiteral("Body"), QStringLiteral("Support"), kAna, QStringLiteral("Title")));
    EXPECT_EQ(outcome, c.outcome);
    // The portal notification is kept whenever preferences allow, even when the push write fails.
    EXPECT_EQ(std::size_t(store->studentByEmail(kAna).notifications.size()), c.notifications);
    // The outbox is checked only where writes succeed: one request exactly when the outcome is
    // Queued.
    if (!c.failQueue) {
        EXPECT_EQ(outbox(QStringLiteral("outboundPushNotifications")).size(),
                  c.outcome == LivePushTestOutcome::Queued ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, DeliveryOutcomes,
    ::testing::Values(DeliveryCase{"queued", true, true, false, LivePushTestOutcome::Queued, 1},
                      DeliveryCase{"refusedByPreferences", false, true, false,
                                   LivePushTestOutcome::RefusedByPreferences, 0},
                      DeliveryCase{"noDevice", true, false, false, LivePushTestOutcome::PortalOnly, 1},
                      DeliveryCase{"queueWriteFailed", true, true, true, LivePushTestOutcome::PortalOnly, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutboundTest, WithoutBackendNothingIsQueuedAndNothingFails)
{
    // A store with no backend, given every push condition, so any refusal would come from the
    // missing backend.
    auto offline = makeOfflineStore();
    offline->runtimeServiceConfig.pushDeliveryEnabled = true;
    offline->ensureStudent(kAna).notificationPreferences.pushEnabled = true;
    // A default-constructed subscription stands in as the single device.
    offline->ensureStudent(kAna).pushSubscriptions = {PushSubscriptionRecord{}};
    await(offline->queuePushNotificationAndSync(QStringLiteral("b"), QStringLiteral("Support"), kAna,
                                                QStringLiteral("t")));
    await(offline->queueBrandedEmailAndSync({}, QStringLiteral("Ana"), QStringLiteral("welcome"), kAna));
    // With nothing written, the outcome must be PortalOnly, never Queued.
    EXPECT_EQ(await(sendLivePushTestAndSync(*offline, QStringLiteral("b"), QStringLiteral("Support"), kAna,
                                                               QStringLiteral("t"))),
              LivePushTestOutcome::PortalOnly);
}

} // namespace
} // namespace velmora::test
