/*
 * Exercises the shared backend's push delivery from end to end. A request written to the outbox
 * with status queued is delivered by a server to the recipient's subscribed device, marked
 * delivered, and streamed to a signed-in desktop holding that device token. SetUp clears documents
 * and accounts and adds two students; each test then subscribes devices by writing the student
 * document straight into the database. Later tests skip the desktop client and use raw gRPC
 * clients: RawPush checks authorisation, and UnreadStreams opens streams that are never read. The
 * push_deliveries table shows the order in which the servers queued messages for a device.
 */
#include "tests/platform/push/backend_outboxes.h"
#include "tests/platform/push/either_push.h"

#include "protocol/velmora_backend.grpc.pb.h"
#include "remote/remote_calls.h"
#include "remote/remote_document_database.h"
#include "server/postgres_connection.h"

#include <QFile>

#include <grpcpp/grpcpp.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const QString kPushAda = QStringLiteral("ada@example.org");
const QString kPushBen = QStringLiteral("ben@example.org");
// The collection whose queued requests the servers deliver.
const QString kPushOutbox = QStringLiteral("outboundPushNotifications");

// The shared backend delivering queued push notifications to the desktops of signed-in
// students.
class RemotePushDelivery : public ::testing::Test {
protected:
    // Documents are cleared so that outbox requests and subscriptions left by an earlier test
    // cannot be delivered in this one. Accounts are cleared and both students are added again with
    // kPushPassword.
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
        // Each device becomes one entry holding a token, a platform and an enabled flag under
        // pushSubscriptions.
        ValueList subscriptions;
        for (const auto& [token, enabled] : devices)
            subscriptions.push_back(ValueMap { { QStringLiteral("token"), token },
                { QStringLiteral("platform"), QStringLiteral("macos") }, { QStringLiteral("enabled"), enabled } });
        outboxes.put(QStringLiteral("students/") + student,
            ValueMap { { QStringLiteral("email"), student }, { QStringLiteral("pushSubscriptions"), subscriptions } });
    }

    // queue() adds status queued and a server timestamp and returns a new id. The title is always
    // "Update", and kind, link and body are what the device receives as data.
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
    // The device token must exist before subscribing, because the subscription names it.
    subscribe(kPushAda, { { desktop.token(), true } });

    const QString id = queuePush(kPushAda, QStringLiteral("Your offer has arrived."));
    // Delivery is asynchronous, so the test waits for the foreground signal to add a message.
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    const PushMessage& message = desktop.received.front();
    EXPECT_EQ(message.title, QStringLiteral("Update"));
    EXPECT_TRUE(message.hasNotification);
    // Only kind, link and body reach the device's data; recipientEmail, title and createdBy do
    // not.
    EXPECT_EQ(message.data,
        (ValueMap { { QStringLiteral("kind"), QStringLiteral("Application") },
            { QStringLiteral("link"), QStringLiteral("https://velmora.co.uk") },
            { QStringLiteral("body"), QStringLiteral("Your offer has arrived.") } }));

    // at(id) throws if the request is gone. The server keeps the request, sets its status to
    // delivered, adds a deliveredAt timestamp and leaves its body as it was.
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
    // With push gone there is no stream, so the server has to hold what it delivers for this
    // device.
    desktop.push.reset(); // the program closes

    // Queued one after the other, they arrive in that order.
    const QStringList queued { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
        QStringLiteral("fourth"), QStringLiteral("fifth"), QStringLiteral("sixth") };
    for (const QString& body : queued)
        queuePush(kPushAda, body);
    // Once nothing is left queued, every request has been handed to the device before the device
    // reconnects.
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));

    desktop.openPush();
    // Reopening on the same folder keeps the token, so the held deliveries are still addressed to
    // this device.
    EXPECT_EQ(desktop.token(), token);
    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() == size_t(queued.size()); }));
    EXPECT_EQ(desktop.bodies(), queued);

    // Started again, it gets only what is new.
    desktop.openPush();
    // token() is called for its side effect of registering the device, which starts the stream.
    desktop.token();
    // Old messages are cleared so that only what arrives after this restart is counted; a repeat
    // of an earlier message would show up next to "seventh".
    desktop.received.clear();
    queuePush(kPushAda, QStringLiteral("seventh"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    // settle() gives any stray repeat time to arrive before the exact comparison.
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

    // The second student's message is processed completely first, so if it leaked into the first
    // student's session it would arrive before the first student's own message.
    queuePush(kPushBen, QStringLiteral("for Ben"));
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    queuePush(kPushAda, QStringLiteral("for Ada"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("for Ada") });

    // Ben's message waits for Ben on that computer.
    await(desktop.auth->signOut());
    // After the switch, the same device token is registered under the second student and the held
    // message is delivered.
    desktop.signIn(kPushBen);
    desktop.received.clear();
    EXPECT_EQ(desktop.token(), token);
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("for Ben") });
}

TEST_F(RemotePushDelivery, WithTwoServersEachMessageIsDeliveredOnce)
{
    // startServer returns the new server's index, which settingsFor and PushDesktop take.
    const int second = sharedBackend().startServer();
    // One desktop's stream reaches the first server, another program on the same
    // folder and session the second: both read the one device's messages.
    PushDesktop desktop(0);
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });
    // The twin shares the desktop's folder, so it has the same device token but streams from the
    // second server.
    PushDesktop twin(second, desktop.dir);
    // Calling token() registers the device, and that starts the twin's stream.
    twin.token();

    QStringList queued;
    for (int i = 0; i < 20; ++i) {
        queued.append(QStringLiteral("message %1").arg(i));
        queuePush(kPushAda, queued.back());
    }
    // Messages may be split between the two streams in any proportion, so only the total is waited
    // on.
    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() + twin.received.size() >= 20; }));
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    EXPECT_TRUE(settle());
    // Comparing the sorted union with what was queued shows that no message was lost and none was
    // doubled.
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

    // The database is started again before the assert, so a failed wait cannot leave it stopped
    // for later tests.
    sharedBackend().stopPostgres();
    // At least two failures shows that the stream was opened again and failed again while the
    // database was down.
    const bool failed = waitUntil([&] { return desktop.push->streamFailures() >= 2; });
    sharedBackend().startPostgres();
    ASSERT_TRUE(failed) << "the stream did not notice the database going";
    // Failures must not end listening; the desktop keeps trying.
    EXPECT_TRUE(desktop.push->isListening());

    queuePush(kPushAda, QStringLiteral("after the restart"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("after the restart") });
}

TEST_F(RemotePushDelivery, AStreamWhoseServerStopsAnsweringNoticesAndConnectsAgain)
{
    const int server = sharedBackend().startServer();
    PushDesktop desktop(server);
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });

    // Stopped, the server keeps its connection open and says nothing: only the pings
    // find it out, within their interval and timeout.
    sharedBackend().pauseServer(server);
    // The wait allows one keepalive interval plus its timeout, with 3000 ms of margin added, in
    // milliseconds.
    const bool noticed = waitUntil([&] { return desktop.push->streamFailures() >= 1; },
        int((kKeepaliveTime + kKeepaliveTimeout).count()) + 3000);
    sharedBackend().resumeServer(server);
    ASSERT_TRUE(noticed) << "the stream did not notice its server stopped";

    queuePush(kPushAda, QStringLiteral("after the pause"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    EXPECT_EQ(desktop.bodies(), QStringList { QStringLiteral("after the pause") });
    // The extra server is killed so it does not outlive the test.
    sharedBackend().killServer(server);
}

TEST_F(RemotePushDelivery, OnlyASignedInSessionRegistersAndAnEndedOneStopsListening)
{
    PushDesktop desktop;
    const QString token = desktop.token();
    // A token is made locally, but with no session the device is neither registered nor listening.
    EXPECT_FALSE(token.isEmpty()) << "a token is made without a session";
    EXPECT_FALSE(desktop.push->isListening());

    desktop.signIn(kPushAda);
    EXPECT_EQ(desktop.token(), token);
    EXPECT_TRUE(desktop.push->isListening());
    // Signing out should end the stream, which can happen after the call returns, so the test
    // waits for it.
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
    // Deleting stops listening at once. The next token() makes a new token, emits it once through
    // tokenRefreshed and listens again.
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
    // TLS trusts only the backend's certificate authority file, read as PEM.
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
        // Only the status code matters to these tests; the empty response is discarded.
        return stub_->RegisterToken(&context, request, &response).error_code();
    }

    grpc::StatusCode listen(const std::string& session)
    {
        grpc::ClientContext context;
        prepare(context, session);
        auto reader = stub_->Listen(&context, backend::v1::ListenRequest());
        backend::v1::ForegroundMessage message;
        // Messages are read and dropped until the stream ends, so the returned value is the
        // stream's final status.
        while (reader->Read(&message)) { }
        return reader->Finish().error_code();
    }

private:
    // An empty session sends no metadata at all, which the tests expect to get PERMISSION_DENIED.
    // An unknown session gets UNAUTHENTICATED. The deadline keeps an open stream from blocking the
    // test for more than kWaitLimitMs.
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
    // A valid session with no registered device is refused with FAILED_PRECONDITION.
    EXPECT_EQ(raw.listen(session), grpc::FAILED_PRECONDITION) << "no device registered yet";
    // An empty token, one containing CR LF, and one of 600 characters are each rejected as
    // INVALID_ARGUMENT before a plain token is accepted.
    for (const std::string& bad : { std::string(), std::string("device\r\nmore"), std::string(600, 'x') })
        EXPECT_EQ(raw.registerToken(session, bad), grpc::INVALID_ARGUMENT);
    EXPECT_EQ(raw.registerToken(session, "device-1"), grpc::OK);
}

// Push streams a modified desktop opens on one server and never reads.
class UnreadStreams {
public:
    explicit UnreadStreams(const BackendServerSettings& settings)
        : stub_(backend::v1::Push::NewStub(channelOf(settings)))
    {
    }
    // Cancelling on destruction lets the server release the streams before the next test counts
    // its own.
    ~UnreadStreams() { cancelAll(); }

    // Opens one more stream of `session`: true once the server has counted it (its
    // initial metadata came and the stream goes on), false with the status it ended
    // with in `refused`.
    bool open(const std::string& session, grpc::StatusCode* refused = nullptr)
    {
        // Each stream has its own completion queue, so its tags never mix with another stream's.
        auto stream = std::make_unique<Stream>();
        stream->context.AddMetadata(std::string(kSessionTokenKey), session);
        stream->context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(kWaitLimitMs));
        backend::v1::ListenRequest request;
        request.set_acknowledges(true);
        // Three tags are requested at once: started, initial metadata and finished. No Read is
        // ever issued, so sent messages pile up unread.
        stream->reader = stub_->AsyncListen(&stream->context, request, &stream->queue, &stream->started);
        stream->reader->ReadInitialMetadata(&stream->metadata);
        stream->reader->Finish(&stream->status, &stream->finished);
        // Started and metadata first; an end within a moment of them is a refusal.
        for (int arrived = 0; arrived < 2; ++arrived) {
            void* tag = next(*stream, std::chrono::milliseconds(kWaitLimitMs));
            // No event within kWaitLimitMs is reported as DEADLINE_EXCEEDED.
            if (!tag) {
                if (refused)
                    *refused = grpc::DEADLINE_EXCEEDED;
                return false;
            }
            if (tag == &stream->finished)
                return ended(*stream, refused);
        }
        // The server may refuse just after sending metadata, so the stream gets 500 ms more. If it
        // does not finish in that time, it counts as open and is kept.
        if (next(*stream, std::chrono::milliseconds(500)) == &stream->finished)
            return ended(*stream, refused);
        streams_.push_back(std::move(stream));
        return true;
    }

    void cancelAll()
    {
        for (const auto& stream : streams_) {
            // Each stream is cancelled and then drained until its finished tag, so the stream is
            // known to have ended before it is freed.
            stream->context.TryCancel();
            while (next(*stream, std::chrono::milliseconds(kWaitLimitMs)) != &stream->finished) { }
        }
        streams_.clear();
    }

    grpc::StatusCode registerToken(const std::string& session, const std::string& device)
    {
        grpc::ClientContext context;
        context.AddMetadata(std::string(kSessionTokenKey), session);
        backend::v1::PushTokenRequest request;
        request.set_device_token(device);
        backend::v1::PushEmpty response;
        // Unlike open(), this call has no deadline.
        return stub_->RegisterToken(&context, request, &response).error_code();
    }

private:
    struct Stream {
        grpc::ClientContext context;
        grpc::CompletionQueue queue;
        std::unique_ptr<grpc::ClientAsyncReader<backend::v1::ForegroundMessage>> reader;
        grpc::Status status;
        // Only the addresses of these three chars are used, as tags that tell the events apart.
        char started = 0, metadata = 0, finished = 0;
        ~Stream()
        {
            context.TryCancel();
            // A gRPC completion queue must be shut down and drained before it is destroyed; Next
            // returns false once the queue is empty.
            queue.Shutdown();
            void* tag = nullptr;
            bool ok = false;
            while (queue.Next(&tag, &ok)) { }
        }
    };

    // The tag that completes next within `wait`; null when none does.
    static void* next(Stream& stream, std::chrono::milliseconds wait)
    {
        void* tag = nullptr;
        bool ok = false;
        // A timeout and a shutdown both return null, so callers see only "nothing came".
        const auto status = stream.queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + wait);
        return status == grpc::CompletionQueue::GOT_EVENT ? tag : nullptr;
    }

    // This always returns false, so callers can return its result directly.
    static bool ended(const Stream& stream, grpc::StatusCode* refused)
    {
        if (refused)
            *refused = stream.status.error_code();
        return false;
    }

    static std::shared_ptr<grpc::Channel> channelOf(const BackendServerSettings& settings)
    {
        QFile authority(settings.certificateAuthorityFile);
        EXPECT_TRUE(authority.open(QIODevice::ReadOnly));
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = authority.readAll().toStdString();
        return grpc::CreateChannel(settings.address.toStdString(), grpc::SslCredentials(tls));
    }

    std::unique_ptr<backend::v1::Push::Stub> stub_;
    std::vector<std::unique_ptr<Stream>> streams_;
};

// The bodies of the messages waiting for any device, in the order the servers queued
// them for it.
QStringList waitingBodies()
{
    server::ConnectionPool pool(sharedBackend().conninfo(), 1);
    QStringList bodies;
    pool.withConnection([&](server::SqlConnection& sql) {
        // seq is the order in which servers queued deliveries for devices, so it is the order a
        // device should show them.
        const server::SqlRows rows = sql.run("SELECT body FROM push_deliveries ORDER BY seq");
        for (int i = 0; i < rows.size(); ++i)
            bodies.append(QString::fromUtf8(rows.bytes(i, 0)));
    });
    return bodies;
}

// The next message queued for a device takes `seq` as its place in the queue.
void numberQueueFrom(qint64 seq)
{
    server::ConnectionPool pool(sharedBackend().conninfo(), 1);
    pool.withConnection([&](server::SqlConnection& sql) {
        // With is_called false, the next value drawn is seq itself. For example, 700 gives the
        // next queued message number 700.
        sql.run("SELECT setval(pg_get_serial_sequence('push_deliveries', 'seq'), $1, false)",
            { server::SqlParam::text(QByteArray::number(seq)) });
    });
}

// Where two lists of message bodies part, for a failure's text.
std::string firstDifference(const QStringList& got, const QStringList& expected)
{
    // Returns empty when the lists match. Otherwise it describes the first index where they
    // differ, with up to 16 characters of each side or "nothing" past the end of a list. For
    // example, got [a, b] and expected [a, b, c] gives "at 2: nothing where c was queued".
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i)
        if (i >= got.size() || i >= expected.size() || got[i] != expected[i])
            return "at " + std::to_string(i) + ": " + (i < got.size() ? got[i].left(16).toStdString() : "nothing")
                + " where " + (i < expected.size() ? expected[i].left(16).toStdString() : "nothing") + " was queued";
    return {};
}

TEST_F(RemotePushDelivery, AServerKilledMidDeliveryLeavesEveryMessageShownOnce)
{
    const int server = sharedBackend().startServer();
    PushDesktop desktop(server);
    desktop.signIn(kPushAda);
    subscribe(kPushAda, { { desktop.token(), true } });
    // The program closes, so all 600 messages wait for the device.
    desktop.push.reset();

    // Queued while the program was closed, they go out in one burst when it opens. Their
    // places in the queue pass from three digits to four, as a long-lived queue's do.
    numberQueueFrom(700);
    QStringList queued;
    for (int i = 0; i < 600; ++i) {
        queued.append(QStringLiteral("message %1").arg(i));
        queuePush(kPushAda, queued.back());
    }
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    // Two servers fan out the requests, in an order of their own: the device's order is
    // the one they queued.
    queued = waitingBodies();
    ASSERT_EQ(queued.size(), 600);
    desktop.openPush();
    desktop.token();
    ASSERT_TRUE(waitUntil([&] { return !desktop.received.empty(); }));
    // The server is killed once delivery has begun, mid-burst, and restarted so that the desktop
    // can connect again.
    sharedBackend().killServer(server);
    sharedBackend().restartServer(server);

    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() >= size_t(queued.size()); }))
        << desktop.received.size() << " of " << queued.size() << " arrived";
    // Delivered rows leave push_deliveries once the desktop has handled them; any left over were
    // handled but not cleared.
    ASSERT_TRUE(waitUntil([&] { return waitingBodies().isEmpty(); })) << "what the desktop handled is still queued";
    EXPECT_TRUE(settle());
    // Each shown once, in the order they were queued for the device.
    EXPECT_EQ(firstDifference(desktop.bodies(), queued), "");
    sharedBackend().killServer(server);
}

TEST_F(RemotePushDelivery, StreamsThatNeverReadHoldUpNoOtherCallerAndLoseNothing)
{
    PushDesktop desktop;
    desktop.signIn(kPushAda);
    const QString device = desktop.token();
    subscribe(kPushAda, { { device, true } });
    // The desktop closes, so its messages wait; the second sign-in below opens no desktop stream.
    desktop.push.reset();
    // A second sign-in of the same student, naming the same device.
    PushDesktop other;
    other.signIn(kPushAda);
    const std::vector<std::string> sessions { desktop.session->token(), other.session->token() };

    // Messages large enough to fill what gRPC buffers for a stream that is not read.
    const QString filler(16 * 1024, u'x');
    QStringList queued;
    for (int i = 0; i < 300; ++i) {
        queued.append(QStringLiteral("message %1 ").arg(i) + filler);
        queuePush(kPushAda, queued.back());
    }
    ASSERT_TRUE(waitUntil([&] { return outboxes.noneQueued(kPushOutbox); }));
    queued = waitingBodies();
    ASSERT_EQ(queued.size(), 300);

    // Eight streams that never read, as many as the server has database connections.
    UnreadStreams unread(desktop.settings);
    // The device is registered under the second session as well, so streams of either session
    // carry its messages.
    ASSERT_EQ(unread.registerToken(sessions[1], device.toStdString()), grpc::OK);
    // i % 2 alternates between the two sessions, four streams each.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(unread.open(sessions[size_t(i % 2)])) << "stream " << i;

    // Another student's desktop, beside them, saves and reads within a short deadline.
    BackendServerSettings shortCalls = desktop.settings;
    // With a 3000 ms deadline, a server stalled by the unread streams would fail these calls
    // instead of letting them wait.
    shortCalls.callDeadlineMs = 3000;
    TempDataDir benDir;
    const std::shared_ptr<RemoteSession> benSession = std::make_shared<RemoteSession>(benDir.path());
    RemoteAuthentication benAuth(shortCalls, benSession);
    await(benAuth.open());
    RemoteDocumentDatabase ben(shortCalls, benSession);
    await(ben.open());
    await(benAuth.signIn(kPushBen, kPushPassword));
    const QString benDoc = QStringLiteral("students/") + kPushBen;
    // Eight writes followed by reads; each must come back with the value just written.
    for (int i = 0; i < 8; ++i) {
        const QString phone = QStringLiteral("0770090000%1").arg(i);
        await(ben.doc(benDoc).set({ { QStringLiteral("email"), kPushBen }, { QStringLiteral("phone"), phone } }));
        EXPECT_EQ(await(ben.doc(benDoc).get())[QStringLiteral("phone")], Value(phone));
    }

    // Nothing the unread streams were sent is lost: the desktop gets it all, once.
    unread.cancelAll();
    desktop.openPush();
    desktop.token();
    ASSERT_TRUE(waitUntil([&] { return desktop.received.size() >= size_t(queued.size()); }))
        << desktop.received.size() << " of " << queued.size() << " arrived";
    EXPECT_TRUE(settle());
    // An exact count, together with the order check, shows that each message arrived once.
    EXPECT_EQ(desktop.received.size(), size_t(queued.size()));
    EXPECT_EQ(firstDifference(desktop.bodies(), queued), "");
}

TEST_F(RemotePushDelivery, AStreamPastASessionsOrAnAccountsCapIsRefused)
{
    struct Row {
        const char* name;
        // Streams opened in each of these sign-ins, all counted, then one more in the last.
        std::vector<int> counted;
    };
    // With {4}, four streams of one sign-in are counted and a fifth is refused. With {3, 3, 3, 3,
    // 0}, twelve streams over four sign-ins are counted, a fifth sign-in opens none, and its first
    // stream is the account's thirteenth and is refused.
    const Row rows[] = {
        { "a fifth stream of one sign-in", { 4 } },
        { "a thirteenth stream of one account over four sign-ins", { 3, 3, 3, 3, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from fresh accounts, so sessions from the previous row do not count
        // towards its caps.
        sharedBackend().clearAccounts();
        addBackendStudent(kPushAda);
        std::vector<std::unique_ptr<PushDesktop>> signIns;
        UnreadStreams streams(sharedBackend().settingsFor(0));
        for (size_t i = 0; i < row.counted.size(); ++i) {
            signIns.push_back(std::make_unique<PushDesktop>());
            signIns.back()->signIn(kPushAda);
            const std::string session = signIns.back()->session->token();
            // Every sign-in registers its own device first, because a session with no registered
            // device cannot listen.
            ASSERT_EQ(streams.registerToken(session, "device-" + std::to_string(i)), grpc::OK);
            for (int n = 0; n < row.counted[i]; ++n)
                ASSERT_TRUE(streams.open(session)) << "stream " << n << " of sign-in " << i;
        }
        grpc::StatusCode refused = grpc::OK;
        // The extra stream always goes through the last sign-in.
        EXPECT_FALSE(streams.open(signIns.back()->session->token(), &refused));
        EXPECT_EQ(refused, grpc::RESOURCE_EXHAUSTED);
        // Once one closes, the session opens another.
        streams.cancelAll();
        // Each attempt uses a fresh client, and its destructor cancels the stream it opened. The
        // wait is retried until the server has released the cancelled streams.
        EXPECT_TRUE(waitUntil([&] {
            UnreadStreams again(sharedBackend().settingsFor(0));
            return again.open(signIns.back()->session->token());
        }));
    }
}

} // namespace
} // namespace velmora::test
