#include "platform/push/embedded_push_messaging.h"
#include "tests/support/await.h"
#include "tests/support/service_failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using test::await;

QString tokenOf(EmbeddedPushMessaging& push)
{
    const std::optional<QString> token = await(push.token());
    return token.value_or(QString());
}

TEST(PushMessaging, TokenIsStablePerInstallationUntilDeleted)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    const QString first = tokenOf(push);
    EXPECT_GE(first.size(), 40);
    EXPECT_EQ(tokenOf(push), first);
    EXPECT_EQ(tokenOf(*std::make_unique<EmbeddedPushMessaging>(data.path())), first) << "survives a restart";

    await(push.deleteToken());
    const QString renewed = tokenOf(push);
    EXPECT_FALSE(renewed.isEmpty());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(tokenOf(push), renewed);

    test::TempDataDir otherInstallation;
    EmbeddedPushMessaging other(otherInstallation.path());
    EXPECT_NE(tokenOf(other), renewed);
}

TEST(PushMessaging, DeletingWhenThereIsNoTokenSucceeds)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    await(push.deleteToken());
    EXPECT_FALSE(tokenOf(push).isEmpty());
}

TEST(PushMessaging, PermissionAnswerIsWhatTheTestSets)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    EXPECT_EQ(await(push.requestPermission()), PushPermission::Authorised);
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
    EXPECT_EQ(tokenOf(push), u"replaced-token") << "the refreshed token is the installation's token";
}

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

TEST(PushMessaging, CallsCompleteOnTheEventLoopAndCanFail)
{
    test::TempDataDir data;
    EmbeddedPushMessaging push(data.path());
    auto token = push.token();
    EXPECT_FALSE(token.isReady());
    await(std::move(token));

    push.gate().failNext(QStringLiteral("unavailable"), QStringLiteral("no token service"), QStringLiteral("token"));
    EXPECT_EQ(test::failureCode(push.requestPermission()), QString());
    EXPECT_EQ(test::failureCode(push.token()), u"unavailable");
    EXPECT_EQ(test::failureCode(push.token()), QString());
}

} // namespace
} // namespace velmora
