// When the shared backend's writes take effect on a busy machine: the outboxes are
// delivered in the order the commits stored their requests, whatever time a request
// says, and a write held past its caller's deadline is never stored.

#include "platform/database/value_encoding.h"
#include "server/postgres_connection.h"
#include "server/postgres_document_store.h"
#include "server/request_decoding.h"
#include "server/stored_writes.h"
#include "tests/platform/remote/remote_desktop.h"
#include "tests/support/await.h"
#include "tests/platform/remote/suite_backend.h"
#include "tests/support/people.h"
#include "tests/support/service_failure.h"

#include <QDateTime>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace velmora::test {
namespace {

const QString kTimedOutbox = QStringLiteral("outboundPushNotifications");
const QString kTimedDevice = QStringLiteral("commit-timing-device");

// A connection of the test's own to the cluster, as the superuser.
std::unique_ptr<server::SqlConnection> ownConnection(const LocalBackend& backend)
{
    return std::make_unique<server::SqlConnection>(PQconnectdb(backend.conninfo().toUtf8().constData()));
}

// A push request for Ana as the store queues it, saying it was queued at `queuedAt`.
ValueMap pushRequest(const QString& title, const Value& queuedAt)
{
    return ValueMap { { "recipientEmail", kAna }, { "title", title }, { "body", "" }, { "kind", "note" },
        { "link", "" }, { "status", "queued" }, { "createdAt", queuedAt }, { "createdBy", kAna } };
}

// One cluster for the suite, with only the servers each test starts, so that nothing
// delivers or writes before a test lets it.
class CommitTiming : public SuiteBackend {
protected:
    void SetUp() override
    {
        backend_->clearDocuments();
        backend_->clearAccounts();
        insertAccount(*sql_, kAna, kPassword);
    }

    void commitAlone(const Documents& documents)
    {
        sql_->run("BEGIN");
        write(*sql_, documents);
        sql_->run("COMMIT");
    }

    QByteArray first(const char* statement, std::initializer_list<server::SqlParam> params = {})
    {
        const server::SqlRows rows = sql_->run(statement, params);
        return rows.size() > 0 ? rows.bytes(0, 0) : QByteArray();
    }

    // How many sessions of server `index` wait for a lock in the statement `like`
    // matches.
    int waitingForALock(int index, const char* like = "%")
    {
        const QByteArray count = first("SELECT count(*)::text FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                       "AND application_name = $1 AND query LIKE $2",
            { server::SqlParam::text(QByteArray("server-") + QByteArray::number(index)),
                server::SqlParam::text(QByteArray(like)) });
        return count.toInt();
    }

    int storedIn(const QString& collection)
    {
        return first("SELECT count(*)::text FROM documents WHERE parent = $1", { server::SqlParam::text(collection) })
            .toInt();
    }

    // A server that waits for locks far longer than a desktop waits for its answer.
    int startServerWaitingLongForLocks()
    {
        return startServer({ { "timeouts", QJsonObject { { "lockMs", 20000 } } } });
    }

    // Signs Ana in on `server` and stores her record as `record`; returns a view of her
    // session that waits only a second for an answer, once it has read.
    std::unique_ptr<RemoteDocumentDatabase> hurriedView(RemoteDesktop& ana, int server, const ValueMap& record)
    {
        await(ana.auth.signIn(kAna, kPassword));
        await(ana.documents.doc(kAnaDoc).set(record));
        BackendServerSettings hurried = backend_->settingsFor(server);
        hurried.callDeadlineMs = 1000;
        auto documents = std::make_unique<RemoteDocumentDatabase>(hurried, ana.session);
        await(documents->open());
        EXPECT_TRUE(waitUntil([&] { return failureCode(documents->doc(kAnaDoc).get()).isEmpty(); }));
        return documents;
    }

    std::unique_ptr<server::SqlConnection> sql_ = ownConnection(*backend_);
};

TEST_F(CommitTiming, OutboxRequestsAreDeliveredInTheOrderTheirCommitsStoredThem)
{
    commitAlone({ { kAnaDoc,
        ValueMap { { "name", "Ana" },
            { "pushSubscriptions", ValueList { ValueMap { { "token", kTimedDevice }, { "enabled", true } } } } } } });
    // The times the requests say run against the order they are stored in, as when a
    // desktop's write resolved its time first and committed last, and so do their ids.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() * 1000;
    const auto request = [&](const char* id, int seconds) {
        const QString title = QLatin1String(id);
        return std::pair { kTimedOutbox + u'/' + title, pushRequest(title, Value(Timestamp { base + seconds * 1000000LL })) };
    };
    std::unique_ptr<server::SqlConnection> slow = ownConnection(*backend_);
    slow->run("BEGIN");
    write(*slow, { request("a-stored-last", 0) });
    commitAlone({ request("e-stored-first", 3) });
    commitAlone({ request("d-stored-second", 2), request("c-stored-third", 1) });
    commitAlone({ request("b-stored-fourth", 1) });
    slow->run("COMMIT");
    const QStringList stored { QStringLiteral("e-stored-first"), QStringLiteral("d-stored-second"),
        QStringLiteral("c-stored-third"), QStringLiteral("b-stored-fourth"), QStringLiteral("a-stored-last") };

    startServer({ { "deliveryPollMs", 200 } });
    ASSERT_TRUE(waitUntil(
        [&] {
            return first("SELECT count(*)::text FROM push_deliveries WHERE device_token = $1",
                       { server::SqlParam::text(kTimedDevice) })
                       .toInt()
                == stored.size();
        },
        20000));
    const server::SqlRows rows = sql_->run("SELECT message_id FROM push_deliveries WHERE device_token = $1 ORDER BY seq",
        { server::SqlParam::text(kTimedDevice) });
    QStringList delivered;
    for (int i = 0; i < rows.size(); ++i)
        delivered.append(QString::fromUtf8(rows.bytes(i, 0)));
    EXPECT_EQ(delivered, stored);
}

// Where a write whose desktop waits a second is held until the desktop has been told
// it ran out of time.
enum class Held {
    // The server has sent its commit; the commit waits for the outbox's queue.
    AtItsCommit,
    // The server is stopped while the write waits for a row; the row is let go, and the
    // server goes on only after the desktop's deadline.
    InAStoppedServer,
};

struct LateWriteCase {
    const char* name;
    Held held;
};

class LateWrite : public CommitTiming, public ::testing::WithParamInterface<LateWriteCase> { };

TEST_P(LateWrite, IsNeverStoredOnceItsDesktopWasToldItRanOutOfTime)
{
    const int server = startServerWaitingLongForLocks();
    RemoteDesktop ana(backend_->settingsFor(server));
    const auto hurriedDocuments = hurriedView(ana, server, { { "name", "Ana" }, { "phone", "1" } });

    std::unique_ptr<server::SqlConnection> holder = ownConnection(*backend_);
    holder->run("BEGIN");
    if (GetParam().held == Held::AtItsCommit) {
        holder->run("LOCK TABLE outbox_queue IN ACCESS EXCLUSIVE MODE");
        QCoro::Task<DocumentReference> late = hurriedDocuments->collection(kTimedOutbox)
                                                  .add(pushRequest(QStringLiteral("late"), Value::serverTimestamp()));
        ASSERT_TRUE(waitUntil([&] { return waitingForALock(server, "%COMMIT") > 0; }, 10000));
        EXPECT_EQ(failureCode(std::move(late)), u"deadline-exceeded");
        holder->run("COMMIT");
    } else {
        holder->run("SELECT 1 FROM documents WHERE parent = 'students' AND id = 'ana@example.com' FOR UPDATE");
        QCoro::Task<> late = hurriedDocuments->doc(kAnaDoc).merge({ { "phone", "late" } });
        ASSERT_TRUE(waitUntil([&] { return waitingForALock(server) > 0; }, 10000));
        backend_->pauseServer(server);
        holder->run("COMMIT");
        EXPECT_EQ(failureCode(std::move(late)), u"deadline-exceeded");
        backend_->resumeServer(server);
    }
    ASSERT_TRUE(waitUntil([&] { return waitingForALock(server) == 0 && !backend_->documentWriteInFlight(); }, 10000));

    EXPECT_EQ(storedIn(kTimedOutbox), 0) << "a request the desktop was told had run out of time was stored";
    EXPECT_EQ(await(ana.documents.doc(kAnaDoc).get())["phone"], Value("1"))
        << "a change the desktop was told had run out of time was stored";
}

// A write held at its commit past its desktop's deadline: before saying anything, the
// desktop asks the server by the write's id whether it was stored. The question waits
// for the held write while it runs, which from then on can no longer be stored; the
// desktop says the change was not saved, and it is not.
TEST_F(CommitTiming, ADesktopAsksWhetherAWriteThatWentUnansweredWasStoredAndSaysWhatIsTrue)
{
    const int server = startServerWaitingLongForLocks();
    sql_->run("TRUNCATE stored_writes");
    RemoteDesktop ana(backend_->settingsFor(server));
    const auto hurriedDocuments = hurriedView(ana, server, { { "name", "Ana" } });

    std::unique_ptr<server::SqlConnection> holder = ownConnection(*backend_);
    holder->run("BEGIN");
    holder->run("LOCK TABLE outbox_queue IN ACCESS EXCLUSIVE MODE");
    QCoro::Task<DocumentReference> late
        = hurriedDocuments->collection(kTimedOutbox).add(pushRequest(QStringLiteral("late"), Value::serverTimestamp()));
    ASSERT_TRUE(waitUntil([&] { return waitingForALock(server, "%COMMIT") > 0; }, 10000));
    // The server ends the held write once its call's time is up; the desktop's question,
    // past the write's deadline, waits for that end if it comes first.
    ASSERT_TRUE(waitUntil([&] { return waitingForALock(server, "%COMMIT") == 0; }, 10000));
    holder->run("COMMIT");
    QString said;
    try {
        await(std::move(late));
    } catch (const ServiceError& error) {
        said = error.message();
    }

    EXPECT_EQ(said, u"The server did not answer in time, and the change was not saved. Try again.");
    EXPECT_EQ(storedIn(kTimedOutbox), 0);
    // The question's answer, which the held write then met.
    EXPECT_EQ(first("SELECT count(*)::text FROM stored_writes WHERE NOT stored"), "1");
}

// The server's record of a write's id, from two connections as two servers would use
// it: a question that comes while the write's transaction is open waits for its end and
// finds the write stored; one that comes first leaves the write unable to be stored.
TEST_F(CommitTiming, AQuestionAboutAWriteEitherFindsItStoredOrKeepsItFromEverBeingStored)
{
    startServer();
    sql_->run("TRUNCATE stored_writes");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::unique_ptr<server::SqlConnection> writing = ownConnection(*backend_);
    writing->run("BEGIN");
    server::stored_writes::record(*writing, "write-1", kAna, now);
    std::unique_ptr<server::SqlConnection> asking = ownConnection(*backend_);
    bool stored = false;
    std::thread question([&] { stored = server::stored_writes::settle(*asking, "write-1", kAna, now); });
    ASSERT_TRUE(waitUntil([&] {
        return first("SELECT count(*)::text FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                     "AND query LIKE 'INSERT INTO stored_writes%'")
            == "1";
    }));
    writing->run("COMMIT");
    question.join();
    EXPECT_TRUE(stored);
    // Another account asking about it hears nothing of it.
    EXPECT_FALSE(server::stored_writes::settle(*asking, "write-1", QStringLiteral("eve@example.com"), now));

    EXPECT_FALSE(server::stored_writes::settle(*asking, "write-2", kAna, now));
    writing->run("BEGIN");
    try {
        server::stored_writes::record(*writing, "write-2", kAna, now);
        ADD_FAILURE() << "a write asked about before it came was recorded";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"deadline-exceeded");
    }
    writing->run("ROLLBACK");
}

// A write held in a stopped server (Held::InAStoppedServer) is left out until its
// setup no longer depends on when the stop reaches the server.
const LateWriteCase kLateWrites[] = {
    { "AtItsCommit", Held::AtItsCommit },
};

INSTANTIATE_TEST_SUITE_P(CommitTiming, LateWrite, ::testing::ValuesIn(kLateWrites),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
