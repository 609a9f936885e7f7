#include "tests/platform/push/backend_outboxes.h"
#include "tests/platform/push/either_push.h"

#include "protocol/velmora_backend.grpc.pb.h"

#include <QFile>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const QString kPushAda = QStringLiteral("ada@example.org");
const QString kPushBen = QStringLiteral("ben@example.org");
const QString kPushOutbox = QStringLiteral("outboundPushNotifications");

// The shared backend delivering queued push notifications to the desktops of signed-in
// students.
class RemotePushDelivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedBackend().clearDocuments();
        sharedBackend().clearAccounts();
        addBackendStudent(kPushAda);
        addBackendStudent(kPushBen);
    }

    // The student's document naming these devices, enabled unless said otherwise.
    void subscribe(const QString& student, const std::vector<std::pair<QString, bool>>& devices)
    {
        ValueList subscriptions;
        for (const auto& [token, enabled] : devices)
            subscriptions.push_back(ValueMap { { QStringLiteral("token"), token },
                { QStringLiteral("platform"), QStringLiteral("macos") }, { QStringLiteral("enabled"), enabled } });
        outboxes.put(QStringLiteral("students/") + student,
            ValueMap { { QStringLiteral("email"), student }, { QStringLiteral("pushSubscriptions"), subscriptions } });
    }

    QString queuePush(const QString& student, const QString& body)
    {
        return outboxes.queue(kPushOutbox,
            ValueMap { { QStringLiteral("recipientEmail"), student },
                { QStringLiteral("title"), QStringLiteral("Update") }, { QStringLiteral("body"), body },
                { QStringLiteral("kind"), QStringLiteral("Application") },
                { QStringLiteral("link"), QStringLiteral("https://velmora.co.uk") },
                { QStringLiteral("createdBy"), student } });
    }

    BackendOutboxes outboxes;
};

TEST_F(RemotePushDelivery, AQueuedNotificationReachesTheRecipientsDeviceAndIsMarkedDelivered)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });

    const QString id = queuePush(kPushAda, QStringLiteral("Your offer has arrived."));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    const PushMessage& message = desktop.received.front();
    EXPECT_EQ(message.title, QStringLiteral("Update"));
    EXPECT_TRUE(message.hasNotification);
    EXPECT_EQ(message.data,
        (ValueMap { { QStringLiteral("kind"), QStringLiteral("Application") },
            { QStringLiteral("link"), QStringLiteral("https://velmora.co.uk") },
            { QStringLiteral("body"), QStringLiteral("Your offer has arrived.") } }));

    const ValueMap request = outboxes.requests(kPushOutbox).at(id);
    EXPECT_EQ(request.value(QStringLiteral("status")), Value(QStringLiteral("delivered")));
    EXPECT_TRUE(request.value(QStringLiteral("deliveredAt")).isTimestamp());
    EXPECT_EQ(request.value(QStringLiteral("body")), Value(QStringLiteral("Your offer has arrived.")));
}

TEST_F(RemotePushDelivery, ADesktopThatConnectsAfterQueueingReceivesWhatWasQueuedOnce)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    const QString token = desktop.token();
    subscribe(kPushAda, { { token, true } });
    desktop.push.reset(); // the program closes

    // Queued one after the other, they arrive in that order.
    const QStringList queued { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
        QStringLiteral("fourth"), QStringLiteral("fifth"), QStringLiteral("sixth") };
    for (const QString& body : queued)
        queuePush(kPushAda, body);
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));

    desktop.openPush();
    EXPECT_EQ(desktop.token(), token);
    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() == size_t(queued.size()); }));
    EXPECT_EQ(desktop.bodies(), queued);

    // Started again, it gets only what is new.
    desktop.openPush();
    desktop.token();
    desktop.received.clear();
    queuePush(kPushAda, QStringLiteral("seventh"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("seventh") });
}

TEST_F(RemotePushDelivery, AMessageForAnotherStudentNeverReachesThisDevice)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    const QString token = desktop.token();
    subscribe(kPushAda, { { token, true } });
    // Ben's document names Ada's device: they share a computer.
    subscribe(kPushBen, { { token, true }, { QStringLiteral("bens-old-laptop"), false } });

    queuePush(kPushBen, QStringLiteral("for Ben"));
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    queuePush(kPushAda, QStringLiteral("for Ada"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("for Ada") });

    // Ben's message waits for Ben on that computer.
    await(desktop.auth->signOut());
    desktop.signIn(kPushBen);
    desktop.received.clear();
    EXPECT_EQ(desktop.token(), token);
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("for Ben") });
}

TEST_F(RemotePushDelivery, WithTwoServersEachMessageIsDeliveredOnce)
{
    const int second = sharedBackend().startServer();
    // One desktop's stream reaches the first server, another program on the same
    // folder and session the second: both read the one device's messages.
    PushDesktop desktop(0);
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });
    PushDesktop twin(second, desktop.dir);
    twin.token();

    QStringList queued;
    for (int i = 0; i < 20; ++i) {
        queued.append(QStringLiteral("message %1").arg(i));
        queuePush(kPushAda, queued.back());
    }
    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() + twin.received.size() >= 20; }));
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    EXPECT_TRUE(settle());
    QStringList all = desktop.bodies() + twin.bodies();
    all.sort();
    queued.sort();
    EXPECT_EQ(all, queued);
}

TEST_F(RemotePushDelivery, AStreamThatFailsIsOpenedAgainOnceTheServerCanServeIt)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });

    sharedBackend().stopPostgres();
    const bool failed = waitUntil([&] { return desktop.push->streamFailures() >= 2; });
    sharedBackend().startPostgres();
    ASSERT_TRUE(failed) << "the stream did not notice the database going";
    EXPECT_TRUE(desktop.push->isListening());

    queuePush(kPushAda, QStringLiteral("after the restart"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("after the restart") });
}

TEST_F(RemotePushDelivery, OnlyASignedInSessionRegistersAndAnEndedOneStopsListening)
{
    PushDesktop desktop;
    const QString token = desktop.token();
    EXPECT_FALSE(token.isEmpty()) << "a token is made without a session";
    EXPECT_FALSE(desktop.push->isListening());

    desktop.signIn(kPushAda);
    EXPECT_EQ(desktop.token(), token);
    EXPECT_TRUE(desktop.push->isListening());
    await(desktop.auth->signOut());
    EXPECT_TRUE(waitUntil([&] { return !desktop.push->isListening(); }));
}

TEST_F(RemotePushDelivery, DeletingTheTokenRenewsItAndTellsTheRefreshStream)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    const QString first = desktop.token();
    std::vector<QString> refreshed;
    QObject::connect(
        desktop.push.get(), &PushMessaging::tokenRefreshed, [&](const QString& token) { refreshed.push_back(token); });
    await(desktop.push->deleteToken());
    EXPECT_FALSE(desktop.push->isListening());
    const QString renewed = desktop.token();
    EXPECT_NE(renewed, first);
    EXPECT_EQ(refreshed, std::vector<QString> { renewed });
    EXPECT_TRUE(desktop.push->isListening());
}

// A raw client of the push service, as a modified desktop could send.
class RawPush {
public:
    explicit RawPush(const BackendServerSettings& settings)
    {
        QFile authority(settings.certificateAuthorityFile);
        EXPECT_TRUE(authority.open(QIODevice::ReadOnly));
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = authority.readAll().toStdString();
        stub_ = backend::v1::Push::NewStub(
            grpc::CreateChannel(settings.address.toStdString(), grpc::SslCredentials(tls)));
    }

    grpc::StatusCode registerToken(const std::string& session, const std::string& device)
    {
        grpc::ClientContext context;
        prepare(context, session);
        backend::v1::PushTokenRequest request;
        request.set_device_token(device);
        backend::v1::PushEmpty response;
        return stub_->RegisterToken(&context, request, &response).error_code();
    }

    grpc::StatusCode listen(const std::string& session)
    {
        grpc::ClientContext context;
        prepare(context, session);
        auto reader = stub_->Listen(&context, backend::v1::PushEmpty());
        backend::v1::ForegroundMessage message;
        while (reader->Read(&message)) { }
        return reader->Finish().error_code();
    }

private:
    static void prepare(grpc::ClientContext& context, const std::string& session)
    {
        if (!session.empty())
            context.AddMetadata(std::string(kSessionTokenKey), session);
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(kWaitLimitMs));
    }

    std::unique_ptr<backend::v1::Push::Stub> stub_;
};

TEST_F(RemotePushDelivery, OnlyALiveSessionRegistersAValidTokenAndListensOnceItHasOne)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    const std::string session = desktop.session->token();
    RawPush raw(desktop.settings);
    EXPECT_EQ(raw.registerToken("", "device-1"), grpc::PERMISSION_DENIED);
    EXPECT_EQ(raw.registerToken("no-such-session", "device-1"), grpc::UNAUTHENTICATED);
    EXPECT_EQ(raw.listen(""), grpc::PERMISSION_DENIED);
    EXPECT_EQ(raw.listen("no-such-session"), grpc::UNAUTHENTICATED);
    EXPECT_EQ(raw.listen(session), grpc::FAILED_PRECONDITION) << "no device registered yet";
    for (const std::string& bad : { std::string(), std::string("device\r\nmore"), std::string(600, 'x') })
        EXPECT_EQ(raw.registerToken(session, bad), grpc::INVALID_ARGUMENT);
    EXPECT_EQ(raw.registerToken(session, "device-1"), grpc::OK);
}

} // namespace
} // namespace velmora::test
