/*
 * Checks the push messaging contract on both the embedded service and the remote one, then tries
 * the embedded service's test hooks. The parameterised fixture builds the service under test on a
 * temporary data folder. For the remote kind it first resets the shared backend's accounts, adds a
 * student and signs a desktop in on that same folder, and only then opens the service there. Each
 * remote service is awaited open before use. The plain tests drive the embedded service's
 * permission answer, its foreground and refresh signals, and its background handler directly.
 */
#include "tests/platform/push/either_push.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

namespace velmora {
namespace {

using test::await;

// A missing token comes back as an empty string, so checks on it fail as plain mismatches.
QString tokenOf(PushMessaging& push)
{
    const std::optional<QString> token = await(push.token());
    return token.value_or(QString());
}

// The contract of push messaging on both implementations: the embedded service over a
// data folder, and the shared backend's with a signed-in student, whose every token()
// registers the device with the server.
class PushContract : public ::testing::TestWithParam<test::AuthKind> {
protected:
    // On the remote side the order is needed: the desktop is signed in on data.path() before push
    // is opened on that same folder, so the opened service works beside a signed-in session.
    PushContract()
    {
        if (remote()) {
            test::sharedBackend().clearAccounts();
            test::addBackendStudent(kStudent);
            desktop = std::make_unique<test::PushDesktop>(0, data.path());
            desktop->signIn(kStudent);
        }
        push = open(data.path());
    }

    // Static, so the constructor can choose the implementation before push exists.
    static bool remote() { return GetParam() == test::AuthKind::Remote; }

    // The service of an installation: the program started on a data folder.
    std::unique_ptr<PushMessaging> open(const QString& dataDir)
    {
        // The embedded service is used as built; the remote one is awaited open before it is
        // handed back.
        if (!remote())
            return std::make_unique<EmbeddedPushMessaging>(dataDir);
        auto service = std::make_unique<RemotePushMessaging>(
            test::sharedBackend().settingsFor(0), dataDir, std::make_shared<RemoteSession>(dataDir));
        await(service->open());
        return service;
    }

    // The static_cast holds only because open() built the type that matches the test parameter.
    CallGate& gateOf(PushMessaging& service)
    {
        if (remote())
            return static_cast<RemotePushMessaging&>(service).gate();
        return static_cast<EmbeddedPushMessaging&>(service).gate();
    }

    static inline const QString kStudent = QStringLiteral("ada@example.org");
    test::TempDataDir data;
    std::unique_ptr<test::PushDesktop> desktop;
    std::unique_ptr<PushMessaging> push;
};

// A token holds across calls and restarts on one folder, is replaced only by deleteToken, and
// differs between folders.
TEST_P(PushContract, TokenIsStablePerInstallationUntilDeleted)
{
    const QString first = tokenOf(*push);
    EXPECT_GE(first.size(), 40);
    EXPECT_EQ(tokenOf(*push), first);
    // A second service opened on the same folder stands for the program started again.
    EXPECT_EQ(tokenOf(*open(data.path())), first) << "survives a restart";

    await(push->deleteToken());
    const QString renewed = tokenOf(*push);
    EXPECT_FALSE(renewed.isEmpty());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(tokenOf(*push), renewed);

    test::TempDataDir otherInstallation;
    EXPECT_NE(tokenOf(*open(otherInstallation.path())), renewed);
    // The token is stored under push/device-token in the data folder, and its mode must give group
    // and others no read or write.
    const QFile::Permissions kept = QFile::permissions(data.path() + QStringLiteral("/push/device-token"));
    EXPECT_EQ(kept & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

// Deleting before any token exists must not fail, and a token can still be made afterwards.
TEST_P(PushContract, DeletingWhenThereIsNoTokenSucceeds)
{
    await(push->deleteToken());
    EXPECT_FALSE(tokenOf(*push).isEmpty());
}

TEST_P(PushContract, PermissionIsAuthorisedUnlessTheDeviceSaysOtherwise)
{
    EXPECT_EQ(await(push->requestPermission()), PushPermission::Authorised);
}

// token() must not finish inside the call: its task is not ready until the event loop runs.
TEST_P(PushContract, CallsCompleteOnTheEventLoopAndCanFail)
{
    auto token = push->token();
    EXPECT_FALSE(token.isReady());
    await(std::move(token));

    // The failure is armed for the call named "token" only, and only once: the permission request
    // passes, the next token call fails with "unavailable", and the one after succeeds again.
    gateOf(*push).failNext(QStringLiteral("unavailable"), QStringLiteral("no token service"), QStringLiteral("token"));
    EXPECT_EQ(test::failureCode(push->requestPermission()), QString());
    EXPECT_EQ(test::failureCode(push->token()), u"unavailable");
    EXPECT_EQ(test::failureCode(push->token()), QString());
}

// Each TEST_P runs once under each of these two instantiations.
INSTANTIATE_TEST_SUITE_P(Embedded, PushContract, ::testing::Values(test::AuthKind::Embedded));
INSTANTIATE_TEST_SUITE_P(Remote, PushContract, ::testing::Values(test::AuthKind::Remote));

// setPermissionAnswer replaces the default Authorised answer; each round checks that the next
// request returns the value just set.
TEST(PushMessaging, PermissionAnswerIsWhatTheTestSets)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    for (PushPermission answer :
        { PushPermission::Provisional, PushPermission::Denied, PushPermission::NotDetermined }) {
        push.setPermissionAnswer(answer);
        EXPECT_EQ(await(push.requestPermission()), answer);
    }
}

TEST(PushMessaging, StreamsCarryForegroundMessagesAndTokenRefreshes)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    PushMessaging& service = push;
    std::vector<PushMessage> messages;
    std::vector<QString> tokens;
    QObject::connect(
        &service, &PushMessaging::foregroundMessage, [&](const PushMessage& message) { messages.push_back(message); });
    QObject::connect(&service, &PushMessaging::tokenRefreshed, [&](const QString& token) { tokens.push_back(token); });

    // The second message has no title, no notification and empty data, which checks that the
    // optional fields pass through unset.
    push.emitForegroundMessage({ QStringLiteral("Offer ready"), true, ValueMap { { "kind", "offer" } } });
    push.emitForegroundMessage({ std::nullopt, false, {} });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Offer ready"));
    EXPECT_TRUE(messages[0].hasNotification);
    EXPECT_EQ(messages[0].data.value(QStringLiteral("kind")), Value("offer"));
    EXPECT_FALSE(messages[1].title.has_value());
    EXPECT_FALSE(messages[1].hasNotification);

    push.emitTokenRefresh(QStringLiteral("replaced-token"));
    EXPECT_EQ(tokens, std::vector<QString> { QStringLiteral("replaced-token") });
    // After a refresh, token() returns the refreshed value instead of the stored one.
    EXPECT_EQ(tokenOf(push), u"replaced-token") << "the refreshed token is the installation's token";
}

// With no handler registered, emitting a background message still completes. A later registration
// replaces the earlier one, so only the "new:" handler runs.
TEST(PushMessaging, BackgroundMessagesRunTheLatestRegisteredHandler)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    await(push.emitBackgroundMessage({}));

    std::vector<QString> ran;
    push.setBackgroundMessageHandler([&ran](PushMessage message) -> QCoro::Task<> {
        ran.push_back(QStringLiteral("old:") + message.title.value_or(QString()));
        co_return;
    });
    push.setBackgroundMessageHandler([&ran](PushMessage message) -> QCoro::Task<> {
        ran.push_back(QStringLiteral("new:") + message.title.value_or(QString()));
        co_return;
    });
    EXPECT_TRUE(push.hasBackgroundHandler());
    await(push.emitBackgroundMessage({ QStringLiteral("Reminder"), true, {} }));
    EXPECT_EQ(ran, std::vector<QString> { QStringLiteral("new:Reminder") });
}

} // namespace
} // namespace velmora
