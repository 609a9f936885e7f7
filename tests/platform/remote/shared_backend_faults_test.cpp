// The shared backend under faults, on real server processes and a PostgreSQL cluster of
// its own: a server stopped while it holds a lock, a caller that gave up, two servers
// fanning out one student's messages, downloads nobody reads, a server killed while it
// spools an e-mail, and the database gone.

#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "protocol/wire_values.h"
#include "server/mail_spool.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "server/session_store.h"
#include "tests/platform/remote/raw_file_calls.h"
#include "tests/platform/remote/raw_stub.h"
#include "tests/platform/remote/remote_desktop.h"
#include "tests/support/await.h"
#include "tests/platform/remote/suite_backend.h"
#include "tests/support/people.h"
#include "tests/support/service_failure.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace velmora::test {
namespace {

namespace v1 = backend::v1;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection of the test's own to the cluster: to hold a lock as another writer
// would, and to look at what the servers' sessions do.
class FaultsSql {
public:
    explicit FaultsSql(const LocalBackend& backend)
        : connection_(PQconnectdb(backend.conninfo().toUtf8().constData()))
    {
    }
    ~FaultsSql() { PQfinish(connection_); }
    FaultsSql(const FaultsSql&) = delete;
    FaultsSql& operator=(const FaultsSql&) = delete;

    // The first column of the first row, empty when there is none.
    QByteArray run(const QByteArray& statement)
    {
        PGresult* result = PQexec(connection_, statement.constData());
        const ExecStatusType status = PQresultStatus(result);
        const QByteArray first
            = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? QByteArray(PQgetvalue(result, 0, 0)) : QByteArray();
        PQclear(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(statement.toStdString() + ": " + PQerrorMessage(connection_));
        return first;
    }

    // Whether a session of server `index` waits for a lock.
    bool waitsForALock(int index)
    {
        return run("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND application_name = 'server-"
                   + QByteArray::number(index) + "'")
            != "0";
    }

private:
    PGconn* connection_;
};

// Acknowledgements of one desktop that keeps changing one document, one write after
// another, until stopped.
struct TimedWriter {
    std::vector<Clock::time_point> acknowledged;
    int failed = 0;
    bool stop = false;

    QCoro::Task<> run(RemoteDocumentDatabase& db, QString path)
    {
        for (int n = 0; !stop; ++n) {
            try {
                QCoro::Task<> merged = db.doc(path).merge({ { "n", n } });
                co_await std::move(merged);
                acknowledged.push_back(Clock::now());
            } catch (const ServiceError&) {
                ++failed;
            }
        }
    }

    int between(Clock::time_point from, Clock::time_point to) const
    {
        return int(std::count_if(
            acknowledged.begin(), acknowledged.end(), [&](Clock::time_point t) { return t >= from && t < to; }));
    }

    // The longest time from `from` to `to` without an acknowledgement.
    milliseconds longestPause(Clock::time_point from, Clock::time_point to) const
    {
        Clock::time_point last = from;
        Clock::duration longest {};
        for (const Clock::time_point t : acknowledged) {
            if (t < from || t >= to)
                continue;
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::chrono::duration_cast<milliseconds>(std::max(longest, to - last));
    }
};

// Lets the event loop run for the time given.
void runFor(milliseconds time)
{
    const Clock::time_point until = Clock::now() + time;
    waitUntil([&] { return Clock::now() >= until; });
}

QJsonObject timeouts(int lockMs, int idleInTransactionMs = 2000, int statementMs = 8000)
{
    return QJsonObject { { "timeouts",
        QJsonObject { { "lockMs", lockMs }, { "idleInTransactionMs", idleInTransactionMs },
            { "statementMs", statementMs } } } };
}

QJsonObject with(QJsonObject settings, const QJsonObject& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

// One cluster for the suite, with only the servers each test starts, so that no other
// server takes part in what a test arranges; each test's servers go with it.
class BackendFaults : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        backend_->clearAccounts();
        for (const QString& email : { kAna, kBen })
            pool_.withConnection([&](server::SqlConnection& sql) { insertAccount(sql, email, kPassword); });
    }

    // The status of a request of an outbox; empty while it does not exist.
    QString statusOf(const QString& collection, const QString& id)
    {
        QString status;
        pool_.withConnection([&](server::SqlConnection& sql) {
            const server::SqlRows rows = sql.run("SELECT data FROM documents WHERE parent = $1 AND id = $2",
                { server::SqlParam::text(collection), server::SqlParam::text(id) });
            if (rows.size() == 1)
                status = documents::decodeDocument(rows.data(0, 0), rows.length(0, 0))
                             .value(QStringLiteral("status"))
                             .toText();
        });
        return status;
    }
};

TEST_F(BackendFaults, AServerStoppedHoldingALockPausesTheOtherServersWritesForAboutOneLockTimeout)
{
    // The server to be stopped waits long enough for its lock to be stopped holding it;
    // the other gives a lock up after half a second, and PostgreSQL cuts a session off
    // after a second idle in a transaction.
    const int stopped = startServer(timeouts(20000, 1000));
    const int other = startServer(timeouts(500, 1000));
    RemoteDesktop anaThere(backend_->settingsFor(stopped));
    RemoteDesktop anaHere(backend_->settingsFor(other));
    RemoteDesktop benHere(backend_->settingsFor(other));
    await(anaThere.auth.signIn(kAna, kPassword));
    await(anaHere.auth.signIn(kAna, kPassword));
    await(benHere.auth.signIn(kBen, kPassword));
    await(anaHere.documents.doc(kAnaDoc).set({ { "name", "Ana" } }));
    const QString benDoc = QStringLiteral("students/") + kBen;
    await(benHere.documents.doc(benDoc).set({ { "name", "Ben" } }));

    // On the other server: one desktop writes the document the stopped server will
    // hold, one a document nobody holds.
    TimedWriter held;
    TimedWriter free;
    QCoro::Task<> heldWriting = held.run(anaHere.documents, kAnaDoc);
    QCoro::Task<> freeWriting = free.run(benHere.documents, benDoc);
    const Clock::time_point start = Clock::now();
    runFor(milliseconds(1500));
    const Clock::time_point beforeEnd = Clock::now();

    // The stopped server is stopped inside a write of Ana's document, holding its row:
    // another session holds the row until that write waits for it.
    FaultsSql holder(*backend_);
    FaultsSql watcher(*backend_);
    holder.run("BEGIN");
    holder.run("SELECT 1 FROM documents WHERE parent = 'students' AND id = 'ana@example.com' FOR UPDATE");
    QCoro::Task<> stoppedWrite = anaThere.documents.doc(kAnaDoc).merge({ { "phone", "2" } });
    ASSERT_TRUE(waitUntil([&] { return watcher.waitsForALock(stopped); }, 10000));
    backend_->pauseServer(stopped);
    holder.run("COMMIT");
    const Clock::time_point stopStart = Clock::now();
    runFor(milliseconds(4000));
    const Clock::time_point stopEnd = Clock::now();
    backend_->resumeServer(stopped);

    held.stop = true;
    free.stop = true;
    await(std::move(heldWriting));
    await(std::move(freeWriting));
    try {
        await(std::move(stoppedWrite));
    } catch (const ServiceError&) {
        // Cut off while stopped: whether it went through on a second connection is no
        // matter here.
    }

    const auto perSecond = [](int count, Clock::duration time) {
        return count / std::chrono::duration<double>(time).count();
    };
    std::printf("writes acknowledged per second by the other server: held document %.1f before, %.1f while the "
                "first was stopped; free document %.1f before, %.1f while stopped; longest pause on the held "
                "document %lld ms\n",
        perSecond(held.between(start, beforeEnd), beforeEnd - start),
        perSecond(held.between(stopStart, stopEnd), stopEnd - stopStart),
        perSecond(free.between(start, beforeEnd), beforeEnd - start),
        perSecond(free.between(stopStart, stopEnd), stopEnd - stopStart),
        static_cast<long long>(held.longestPause(stopStart, stopEnd).count()));
    // The session cut off after its second idle, the held document is written again
    // after at most one lock timeout more.
    EXPECT_LT(held.longestPause(stopStart, stopEnd), milliseconds(2500));
    EXPECT_GT(held.between(stopStart, stopEnd), 0);
    EXPECT_LT(free.longestPause(stopStart, stopEnd), milliseconds(2500));
}

TEST_F(BackendFaults, AWriteWhoseCallerGaveUpIsNeverStored)
{
    const int server = startServer(timeouts(20000));
    RemoteDesktop ana(backend_->settingsFor(server));
    await(ana.auth.signIn(kAna, kPassword));
    await(ana.documents.doc(kAnaDoc).set({ { "name", "Ana" }, { "phone", "1" } }));
    // The same session on a desktop that waits a second for an answer, its connection
    // made before.
    BackendServerSettings hurried = backend_->settingsFor(server);
    hurried.callDeadlineMs = 1000;
    RemoteDocumentDatabase hurriedDocuments(hurried, ana.session);
    await(hurriedDocuments.open());
    ASSERT_TRUE(waitUntil([&] { return failureCode(hurriedDocuments.doc(kAnaDoc).get()).isEmpty(); }));

    FaultsSql holder(*backend_);
    FaultsSql watcher(*backend_);
    holder.run("BEGIN");
    holder.run("SELECT 1 FROM documents WHERE parent = 'students' AND id = 'ana@example.com' FOR UPDATE");
    QCoro::Task<> late = hurriedDocuments.doc(kAnaDoc).merge({ { "phone", "late" } });
    ASSERT_TRUE(waitUntil([&] { return watcher.waitsForALock(server); }, 10000));
    EXPECT_EQ(failureCode(std::move(late)), u"deadline-exceeded");
    // The server cancels the write's statement once its call's time is up, which may be
    // just before or just after the desktop is told; either way the row is freed later
    // and the write must not be stored then.
    holder.run("COMMIT");
    ASSERT_TRUE(waitUntil([&] { return !watcher.waitsForALock(server); }, 10000));
    runFor(milliseconds(300));

    EXPECT_EQ(await(ana.documents.doc(kAnaDoc).get())["phone"], Value("1"))
        << "a write the desktop was told had run out of time was stored later";
}

// A student's row held by another change past the lock timeout, with the server up: the
// save says the record is busy, not that the server cannot be reached, and stores nothing.
TEST_F(BackendFaults, ASaveHeldUpByABusyRecordSaysTheRecordIsBusy)
{
    const int server = startServer(timeouts(300));
    RemoteDesktop ana(backend_->settingsFor(server));
    await(ana.auth.signIn(kAna, kPassword));
    await(ana.documents.doc(kAnaDoc).set({ { "name", "Ana" }, { "phone", "1" } }));

    FaultsSql holder(*backend_);
    holder.run("BEGIN");
    holder.run("SELECT 1 FROM documents WHERE parent = 'students' AND id = 'ana@example.com' FOR UPDATE");
    QString code;
    QString message;
    try {
        await(ana.documents.doc(kAnaDoc).merge({ { "phone", "busy" } }));
    } catch (const ServiceError& error) {
        code = error.code();
        message = error.message();
    }
    holder.run("COMMIT");

    EXPECT_EQ(code, u"aborted");
    EXPECT_TRUE(message.contains(QLatin1String("busy")) && message.contains(QLatin1String("Try again")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("cannot be reached"))) << message.toStdString();
    EXPECT_EQ(await(ana.documents.doc(kAnaDoc).get())["phone"], Value("1"));
}

// One accounts or push call whose caller waits half a second for it, and the state it
// would change had it run.
struct GivenUpCall {
    const char* name;
    std::function<grpc::Status(grpc::ClientContext&)> call;
    QByteArray state;
};

TEST_F(BackendFaults, AccountsAndPushCallsThatFindNoConnectionBeforeTheirDeadlineChangeNothing)
{
    // One connection, which a document write waiting for a held row keeps busy.
    const int server = startServer(
        with(timeouts(20000), { { "limits", QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 1 } } } }));
    put({ { kAnaDoc, ValueMap { { "name", "Ana" } } } });
    // Each call has a session of its own, so that none changes what another's row reads.
    std::map<std::string, std::string> sessions;
    pool_.withConnection([&](server::SqlConnection& sql) {
        for (const char* name : { "signOut", "details", "register", "acknowledge", "deleteToken" })
            sessions[name] = server::SessionStore::start(
                sql, QStringLiteral("uid-") + kAna, 0, {}, QDateTime::currentMSecsSinceEpoch());
        for (const char* name : { "acknowledge", "deleteToken" })
            sql.run("INSERT INTO push_tokens (session_digest, device_token, registered_millis) VALUES ($1, $2, 0)",
                { server::SqlParam::blob(server::SessionStore::digestOf(sessions[name])),
                    server::SqlParam::text(QByteArray("device-") + name) });
        sql.run("INSERT INTO push_deliveries (device_token, message_id, recipient_email, title, kind, link, body, "
                "queued_millis) VALUES ('device-acknowledge', 'm1', $1, 'Update', 'note', '', '', 0)",
            { server::SqlParam::text(kAna) });
    });
    const auto digestOf
        = [&](const char* name) { return "'\\x" + server::SessionStore::digestOf(sessions[name]).toHex() + "'"; };
    const auto sessionCount = [](const QString& email) {
        return "SELECT count(*) FROM sessions s JOIN accounts a ON a.uid = s.account_uid WHERE a.email = '"
            + email.toUtf8() + "'";
    };

    const BackendServerSettings settings = backend_->settingsFor(server);
    const auto accounts = rawStub<v1::Accounts>(settings);
    const auto push = rawStub<v1::Push>(settings);
    const auto as = [&](grpc::ClientContext& context, const char* name) {
        context.AddMetadata(std::string(server::kSessionTokenKey), sessions[name]);
    };
    const GivenUpCall calls[] = {
        { "SignIn",
            [&](grpc::ClientContext& context) {
                v1::SignInRequest request;
                request.set_email(kBen.toStdString());
                request.set_password(kPassword.toStdString());
                v1::SignInResponse response;
                return accounts->SignIn(&context, request, &response);
            },
            sessionCount(kBen) },
        { "CreateAccount",
            [&](grpc::ClientContext& context) {
                v1::CreateAccountRequest request;
                request.set_email("late@example.com");
                request.set_password("a long enough password");
                v1::AccountSession response;
                return accounts->CreateAccount(&context, request, &response);
            },
            "SELECT count(*) FROM accounts" },
        { "SendPasswordReset",
            [&](grpc::ClientContext& context) {
                v1::PasswordResetRequest request;
                request.set_email(kAna.toStdString());
                v1::AccountsEmpty response;
                return accounts->SendPasswordReset(&context, request, &response);
            },
            "SELECT count(*) FROM reset_requests" },
        { "KeepRegistrationDetails",
            [&](grpc::ClientContext& context) {
                as(context, "details");
                v1::RegistrationDetails request;
                request.set_json(R"({"phone":"late"})");
                v1::AccountsEmpty response;
                return accounts->KeepRegistrationDetails(&context, request, &response);
            },
            "SELECT coalesce(registration_details, '') FROM accounts WHERE email = '" + kAna.toUtf8() + "'" },
        { "SignOut",
            [&](grpc::ClientContext& context) {
                as(context, "signOut");
                v1::AccountsEmpty response;
                return accounts->SignOut(&context, v1::AccountsEmpty(), &response);
            },
            "SELECT count(*) FROM sessions WHERE token_digest = " + digestOf("signOut") },
        { "RegisterToken",
            [&](grpc::ClientContext& context) {
                as(context, "register");
                v1::PushTokenRequest request;
                request.set_device_token("device-late");
                v1::PushEmpty response;
                return push->RegisterToken(&context, request, &response);
            },
            "SELECT count(*) FROM push_tokens WHERE session_digest = " + digestOf("register") },
        { "Acknowledge",
            [&](grpc::ClientContext& context) {
                as(context, "acknowledge");
                v1::PushAck request;
                request.add_ids("m1");
                v1::PushEmpty response;
                return push->Acknowledge(&context, request, &response);
            },
            "SELECT count(*) FROM push_deliveries" },
        { "DeleteToken",
            [&](grpc::ClientContext& context) {
                as(context, "deleteToken");
                v1::PushEmpty response;
                return push->DeleteToken(&context, v1::PushEmpty(), &response);
            },
            "SELECT count(*) FROM push_tokens WHERE session_digest = " + digestOf("deleteToken") },
    };
    FaultsSql holder(*backend_);
    FaultsSql watcher(*backend_);
    std::map<std::string, QByteArray> before;
    for (const GivenUpCall& call : calls)
        before[call.name] = watcher.run(call.state);

    RemoteDesktop ana(settings);
    await(ana.auth.signIn(kAna, kPassword));
    holder.run("BEGIN");
    holder.run("SELECT 1 FROM documents WHERE parent = 'students' AND id = 'ana@example.com' FOR UPDATE");
    QCoro::Task<> busy = ana.documents.doc(kAnaDoc).merge({ { "phone", "2" } });
    ASSERT_TRUE(waitUntil([&] { return watcher.waitsForALock(server); }, 10000));

    for (const GivenUpCall& call : calls) {
        SCOPED_TRACE(call.name);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + milliseconds(500));
        const Clock::time_point start = Clock::now();
        const grpc::Status status = call.call(context);
        EXPECT_TRUE(status.error_code() == grpc::DEADLINE_EXCEEDED || status.error_code() == grpc::UNAVAILABLE)
            << status.error_code() << " " << status.error_message();
        EXPECT_LT(Clock::now() - start, milliseconds(2000));
    }
    // The connection free again, a call still waiting for it would run now.
    holder.run("COMMIT");
    try {
        await(std::move(busy));
    } catch (const ServiceError&) {
    }
    runFor(milliseconds(1500));
    for (const GivenUpCall& call : calls)
        EXPECT_EQ(watcher.run(call.state), before[call.name]) << call.name << " changed after its caller gave up";
}

TEST_F(BackendFaults, TheHealthCheckPassesOnlyWhileTheServerAnswers)
{
    // The probe gives the server 2 s; a server just started or resumed on a busy machine
    // may need a few probes before its first answer, so a passing check is polled for.
    const auto passesWithin30s = [this](int server) {
        QElapsedTimer waited;
        waited.start();
        while (!backend_->healthCheckPasses(server)) {
            if (waited.elapsed() > 30'000)
                return false;
        }
        return true;
    };
    const int server = startServer();
    EXPECT_TRUE(passesWithin30s(server));
    backend_->pauseServer(server);
    EXPECT_FALSE(backend_->healthCheckPasses(server)) << "a stopped server still accepts connections";
    backend_->resumeServer(server);
    EXPECT_TRUE(passesWithin30s(server));
}

TEST_F(BackendFaults, TwoServersFanOutOneStudentsMessagesInTheOrderTheyWereQueued)
{
    const QString device = QStringLiteral("faults-device");
    put({ { kAnaDoc,
        ValueMap { { "name", "Ana" },
            { "pushSubscriptions", ValueList { ValueMap { { "token", device }, { "enabled", true } } } } } } });
    const QJsonObject quick { { "deliveryPollMs", 200 } };
    startServer(quick);
    startServer(quick);
    startServer(quick);

    // Queued at once, as a busy office queues them; their ids are random, so the order
    // of the ids is not the order of the queue.
    constexpr int kMessages = 150;
    const qint64 queuedAt = QDateTime::currentMSecsSinceEpoch() * 1000;
    std::vector<QString> queued;
    Documents requests;
    for (int i = 0; i < kMessages; ++i) {
        queued.push_back(QUuid::createUuid().toString(QUuid::Id128));
        requests.emplace_back(QStringLiteral("outboundPushNotifications/") + queued.back(),
            ValueMap { { "recipientEmail", kAna }, { "title", QStringLiteral("Message %1").arg(i) }, { "body", "" },
                { "kind", "note" }, { "link", "" }, { "status", "queued" },
                { "createdAt", Timestamp { queuedAt + i } } });
    }
    put(requests);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(queued.begin(), queued.end(), [&](const QString& id) {
                return statusOf(QStringLiteral("outboundPushNotifications"), id) == u"delivered";
            });
        },
        20000));

    std::vector<QString> waiting;
    pool_.withConnection([&](server::SqlConnection& sql) {
        const server::SqlRows rows
            = sql.run("SELECT message_id FROM push_deliveries WHERE device_token = $1 ORDER BY seq",
                { server::SqlParam::text(device) });
        for (int i = 0; i < rows.size(); ++i)
            waiting.push_back(QString::fromUtf8(rows.bytes(i, 0)));
    });
    int swapped = 0;
    for (size_t i = 0; i < waiting.size() && i < queued.size(); ++i)
        swapped += waiting[i] != queued[i];
    EXPECT_EQ(waiting.size(), queued.size());
    EXPECT_EQ(swapped, 0) << "messages out of their queue's order";
}

TEST_F(BackendFaults, DownloadsNobodyReadsHoldLittleServerMemoryAndEndAtTheirTimeLimit)
{
    const int server = startServer(QJsonObject { { "timeouts", QJsonObject { { "downloadMs", 3000 } } },
        { "limits", QJsonObject { { "maxMessageBytes", 4194304 }, { "connections", 8 }, { "downloadsPerClient", 4 } } } });
    // A catalogue image anyone may read, signed out too.
    const std::string path = "catalog/universities/faults.png";
    constexpr qint64 kSize = 11 * 1024 * 1024;
    constexpr qint64 kChunk = 1024 * 1024;
    pool_.withConnection([&](server::SqlConnection& sql) {
        sql.run("BEGIN");
        sql.run("INSERT INTO stored_objects (path, content_type, size, updated_millis) VALUES ($1, 'image/png', $2, 0)",
            { server::SqlParam::text(QByteArray::fromStdString(path)),
                server::SqlParam::text(QByteArray::number(kSize)) });
        for (qint64 seq = 0; seq * kChunk < kSize; ++seq)
            sql.run("INSERT INTO stored_object_chunks (path, seq, data) VALUES ($1, $2, $3)",
                { server::SqlParam::text(QByteArray::fromStdString(path)),
                    server::SqlParam::text(QByteArray::number(seq)),
                    server::SqlParam::blob(QByteArray(int(std::min(kChunk, kSize - seq * kChunk)), char('a' + seq))) });
        sql.run("COMMIT");
    });
    const auto stub = rawStub<v1::Files>(backend_->settingsFor(server));
    v1::ObjectRequest request;
    setSegments(request.mutable_path(), segmentsOf(path));

    const qint64 before = backend_->serverMemoryBytes(server);
    struct Unread {
        grpc::ClientContext context;
        std::unique_ptr<grpc::ClientReader<v1::DownloadChunk>> reader;
    };
    std::vector<std::unique_ptr<Unread>> unread;
    for (int i = 0; i < 30; ++i) {
        unread.push_back(std::make_unique<Unread>());
        unread.back()->reader = stub->Download(&unread.back()->context, request);
    }
    const Clock::time_point opened = Clock::now();
    std::this_thread::sleep_for(milliseconds(1500));
    const qint64 held = backend_->serverMemoryBytes(server) - before;
    std::printf("30 unread downloads of 11 MiB: the server holds %lld MiB more\n", static_cast<long long>(held >> 20));
    EXPECT_LT(held, 200LL * 1024 * 1024);

    // Those it sends are ended at their time limit, still unread, and the client is
    // served again.
    // A stream past its limit ends at its next chunk, which on a busy machine may
    // come a little after the limit itself.
    std::this_thread::sleep_until(opened + milliseconds(4000));
    std::string bytes;
    grpc::Status servedAgain;
    do {
        bytes.clear();
        grpc::ClientContext again;
        servedAgain = rawDownload(segmentsOf(path), &bytes)(*stub, again);
        if (!servedAgain.ok())
            std::this_thread::sleep_for(milliseconds(250));
    } while (!servedAgain.ok() && Clock::now() < opened + milliseconds(15000));
    EXPECT_TRUE(servedAgain.ok()) << servedAgain.error_message();
    EXPECT_EQ(qint64(bytes.size()), kSize);

    int refused = 0;
    for (const auto& download : unread) {
        v1::DownloadChunk chunk;
        while (download->reader->Read(&chunk)) {
        }
        refused += download->reader->Finish().error_code() == grpc::UNAVAILABLE;
    }
    EXPECT_GE(refused, 30 - 4) << "downloads past the client's four";
}

// A read answered in parts that its caller leaves unread holds a thread on the server
// while a part waits to be sent: each client has only so many, each ended at its limit.
TEST_F(BackendFaults, ReadsInPartsNobodyReadsAreFewPerClientAndEndAtTheirTimeLimit)
{
    const int server = startServer(QJsonObject { { "timeouts", QJsonObject { { "readInPartsMs", 3000 } } },
        { "limits", QJsonObject { { "readsInPartsPerClient", 3 } } } });
    // About 24 MiB of catalogue, which anyone may read, more than a client takes in
    // unasked: its sending waits for the client.
    Documents universities;
    for (int i = 0; i < 3000; ++i)
        universities.push_back({ QStringLiteral("universities/u%1").arg(i),
            ValueMap { { QStringLiteral("name"), Value(QString::number(i).repeated(8000 / (1 + QString::number(i).size()))
                                                          + QString(u'x').repeated(i % 97)) },
                { QStringLiteral("isPublished"), true } } });
    put(universities, 500);
    const auto stub = rawStub<v1::Documents>(backend_->settingsFor(server));
    // The published catalogue, as a signed-out desktop reads it.
    v1::QueryRequest request;
    request.add_collection("universities");
    v1::Filter* published = request.add_filters();
    published->set_field("isPublished");
    wire::encodeValue(Value(true), *published->mutable_equals());

    struct Unread {
        grpc::ClientContext context;
        std::unique_ptr<grpc::ClientReader<v1::QueryResponse>> reader;
    };
    std::vector<std::unique_ptr<Unread>> unread;
    for (int i = 0; i < 8; ++i) {
        unread.push_back(std::make_unique<Unread>());
        unread.back()->reader = stub->RunQueryInParts(&unread.back()->context, request);
    }
    const Clock::time_point opened = Clock::now();

    // Past the limit the client is served again, and its unread reads have ended.
    std::this_thread::sleep_until(opened + milliseconds(4000));
    int parts = 0;
    grpc::Status servedAgain;
    do {
        grpc::ClientContext again;
        again.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        const auto reader = stub->RunQueryInParts(&again, request);
        v1::QueryResponse part;
        int documents = 0;
        while (reader->Read(&part))
            documents += part.documents_size();
        servedAgain = reader->Finish();
        parts = documents;
        if (!servedAgain.ok())
            std::this_thread::sleep_for(milliseconds(250));
    } while (!servedAgain.ok() && Clock::now() < opened + milliseconds(15000));
    EXPECT_TRUE(servedAgain.ok()) << servedAgain.error_message();
    EXPECT_EQ(parts, 3000);

    int refused = 0;
    int ended = 0;
    std::string answers;
    for (const auto& read : unread) {
        v1::QueryResponse part;
        int documents = 0;
        while (read->reader->Read(&part))
            documents += part.documents_size();
        const grpc::Status status = read->reader->Finish();
        refused += status.error_code() == grpc::UNAVAILABLE;
        ended += status.error_code() == grpc::CANCELLED && documents < 3000;
        answers += "\n  code " + std::to_string(status.error_code()) + " after " + std::to_string(documents)
            + " documents: " + status.error_message();
    }
    EXPECT_EQ(refused, 8 - 3) << "reads past the client's three" << answers;
    EXPECT_EQ(ended, 3) << "the client's three, ended at their limit while unread" << answers;
}

TEST_F(BackendFaults, AnEmailIsSpooledOnceWhenTheServerSpoolingItIsKilled)
{
    // Two machines, each with a spool folder of its own and a pick-up job.
    QTemporaryDir firstSpool;
    QTemporaryDir secondSpool;
    // Every change of an e-mail request waits while the test holds its lock, so that
    // the first server is killed in the middle of handling it.
    FaultsSql holder(*backend_);
    FaultsSql watcher(*backend_);
    holder.run("CREATE OR REPLACE FUNCTION faults_hold() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
               "PERFORM pg_advisory_xact_lock_shared(5150); RETURN NEW; END $$");
    holder.run("CREATE TRIGGER faults_hold BEFORE UPDATE ON documents FOR EACH ROW "
               "WHEN (OLD.parent = 'outboundEmails') EXECUTE FUNCTION faults_hold()");
    holder.run("SELECT pg_advisory_lock(5150)");
    const auto dropHold = qScopeGuard([&] {
        holder.run("SELECT pg_advisory_unlock_all()");
        holder.run("DROP TRIGGER IF EXISTS faults_hold ON documents");
    });

    const int first = startServer(with(timeouts(20000), { { "spool", firstSpool.path() }, { "deliveryPollMs", 200 } }));
    const QString id = QStringLiteral("faults-mail");
    put({ { QStringLiteral("outboundEmails/") + id,
        ValueMap { { "toEmail", kAna }, { "recipientName", "Ana" }, { "templateKind", "welcome" },
            { "context", ValueMap {} }, { "status", "queued" } } } });
    ASSERT_TRUE(waitUntil([&] { return watcher.waitsForALock(first); }, 10000));
    backend_->killServer(first);
    holder.run("SELECT pg_advisory_unlock_all()");

    startServer(with(timeouts(20000), { { "spool", secondSpool.path() }, { "deliveryPollMs", 200 } }));
    ASSERT_TRUE(waitUntil([&] { return statusOf(QStringLiteral("outboundEmails"), id) == u"delivered"; }, 20000));
    const QStringList mails { QStringLiteral("mail-*.eml") };
    const qsizetype spooled
        = QDir(firstSpool.path()).entryList(mails).size() + QDir(secondSpool.path()).entryList(mails).size();
    EXPECT_EQ(spooled, 1) << "each machine's pick-up job sends the file it finds";
}

TEST_F(BackendFaults, ALostDatabaseAnswersUnavailableWithAPlainSentence)
{
    const int server = startServer();
    RemoteDesktop visitor(backend_->settingsFor(server));
    const auto stub = rawStub<v1::Files>(backend_->settingsFor(server));
    backend_->stopPostgres();
    const auto guard = qScopeGuard([&] { backend_->startPostgres(); });

    struct Answer {
        const char* call;
        QString code;
        QString message;
    };
    std::vector<Answer> answers;
    const auto failure = [](auto task) {
        try {
            await(std::move(task));
        } catch (const ServiceError& error) {
            return std::make_pair(error.code(), error.message());
        }
        return std::make_pair(QString(), QString());
    };
    const auto [readCode, readMessage] = failure(visitor.documents.doc(QStringLiteral("publicConfig/runtimeServices")).get());
    answers.push_back({ "a read", readCode, readMessage });
    const auto [signInCode, signInMessage] = failure(visitor.auth.signIn(kAna, kPassword));
    answers.push_back({ "a sign-in", signInCode, signInMessage });
    grpc::ClientContext context;
    const grpc::Status download = rawDownload(segmentsOf("catalog/universities/logo.png"))(*stub, context);
    answers.push_back({ "a download",
        download.error_code() == grpc::UNAVAILABLE ? QStringLiteral("unavailable") : QString(),
        QString::fromStdString(download.error_message()) });

    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.code, u"unavailable") << answer.call;
        EXPECT_FALSE(answer.message.isEmpty()) << answer.call;
        for (const char* internal : { "/", "PGSQL", "socket", "connection to server" })
            EXPECT_FALSE(answer.message.contains(QLatin1String(internal)))
                << answer.call << " answered: " << answer.message.toStdString();
    }
}

// A disk filling up is stood in for by what PostgreSQL then says: its SQLSTATE and its
// text naming the file it could not extend.
TEST_F(BackendFaults, AFullDiskAnswersUnavailableWithAPlainSentence)
{
    const int server = startServer();
    RemoteDesktop ana(backend_->settingsFor(server));
    await(ana.auth.signIn(kAna, kPassword));
    await(ana.documents.doc(kAnaDoc).set({ { "name", "Ana" } }));
    FaultsSql admin(*backend_);
    admin.run("CREATE OR REPLACE FUNCTION faults_disk_full() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "RAISE EXCEPTION USING ERRCODE = 'disk_full', MESSAGE = 'could not extend file \"base/5/16517\": "
              "No space left on device'; END $$");
    admin.run("CREATE TRIGGER faults_disk_full BEFORE INSERT OR UPDATE ON documents FOR EACH ROW "
              "EXECUTE FUNCTION faults_disk_full()");
    const auto guard = qScopeGuard([&] { admin.run("DROP TRIGGER IF EXISTS faults_disk_full ON documents"); });

    try {
        await(ana.documents.doc(kAnaDoc).merge({ { "phone", "2" } }));
        ADD_FAILURE() << "stored on a full disk";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"unavailable") << "a full disk is a state to wait out, not a fault of the call";
        EXPECT_FALSE(error.message().contains(u"base/") || error.message().contains(u"extend"))
            << error.message().toStdString();
    }
}

} // namespace
} // namespace velmora::test
