/*
 * Tests applyMigrations on a database made for each test: the known steps are applied up to some
 * version, rows are stored in the shape of that time, then all steps are applied and the test
 * checks what the later steps made of those rows. ScratchDatabase creates and drops that database
 * through an admin pool on the shared cluster, while its own pool connects to it. Every test does
 * its work inside one withConnection call on that pool. The cases cover a step numbered below one
 * already applied, the order in which old outbox requests join outbox_queue, waiting pushes with
 * long device tokens, and sign-in failures stored before pending attempts existed.
 */
#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"
#include "server/migrations.h"
#include "server/postgres_connection.h"
#include "server/push_delivery.h"
#include "server/sign_in_throttle.h"
#include "tests/support/local_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::test {
namespace {

// A database of its own in the shared cluster, dropped after the test.
class ScratchDatabase {
public:
    ScratchDatabase()
    {
        admin.withConnection([](server::SqlConnection& sql) { sql.run("CREATE DATABASE migration_steps"); });
    }
    ~ScratchDatabase()
    {
        // The pool is destroyed first so any connection it holds to migration_steps is closed;
        // PostgreSQL will not drop a database that still has open connections.
        pool.reset();
        admin.withConnection([](server::SqlConnection& sql) { sql.run("DROP DATABASE migration_steps"); });
    }

    // One connection per pool is enough, as each test runs its statements on a single connection.
    server::ConnectionPool admin { sharedBackend().conninfo(), 1 };
    // The shared connection string with its database name swapped; this needs that string to
    // contain dbname=postgres, since otherwise replace changes nothing.
    std::unique_ptr<server::ConnectionPool> pool = std::make_unique<server::ConnectionPool>(
        QString(sharedBackend().conninfo())
            .replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=migration_steps")),
        1);
};

// Versions recorded in schema_migrations, lowest first; the text cast lets each value be read as
// bytes and parsed with toInt.
std::vector<int> appliedIn(server::SqlConnection& sql)
{
    std::vector<int> versions;
    const server::SqlRows rows = sql.run("SELECT version::text FROM schema_migrations ORDER BY schema_migrations.version");
    for (int i = 0; i < rows.size(); ++i)
        versions.push_back(rows.bytes(i, 0).toInt());
    return versions;
}

TEST(Migrations, AStepNumberedBelowOneAppliedStillRunsOnceItIsKnown)
{
    ScratchDatabase scratch;
    const auto known = server::knownMigrations();
    // last is the highest known version when knownMigrations lists steps in ascending order, which
    // the expected list below also takes for granted.
    const int last = known.back().version;
    // Two steps past this server's own: the later one applied first, then the one made
    // beside it on another line of work, numbered below it.
    const server::Migration beside { last + 1, "CREATE TABLE made_beside (id integer)" };
    const server::Migration after { last + 2, "CREATE TABLE made_after (id integer)" };
    std::vector<server::Migration> withoutIt(known.begin(), known.end());
    withoutIt.push_back(after);
    std::vector<server::Migration> withIt(known.begin(), known.end());
    withIt.push_back(beside);
    withIt.push_back(after);
    // First run records after (last + 2) but not beside (last + 1). Second run: beside, now known,
    // still runs although a higher version is applied, so the applied list becomes every version
    // in withIt.
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, withoutIt);
        EXPECT_EQ(appliedIn(sql).back(), after.version);
        server::applyMigrations(sql, withIt);
        std::vector<int> expected;
        for (const server::Migration& step : withIt)
            expected.push_back(step.version);
        EXPECT_EQ(appliedIn(sql), expected);
        // count(*) always returns one row, so this shows only that the table made by beside
        // exists; a missing table would make the query itself fail.
        EXPECT_EQ(sql.run("SELECT count(*) FROM made_beside").size(), 1);
        // Applied again, nothing runs twice.
        server::applyMigrations(sql, withIt);
        EXPECT_EQ(appliedIn(sql), expected);
        // A server that does not know that step refuses the database.
        try {
            server::applyMigrations(sql, withoutIt);
            ADD_FAILURE() << "a database with an unknown step was accepted";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("failed-precondition"));
        }
    });
}

TEST(Migrations, RequestsWaitingFromBeforeTheQueueJoinItInTheOrderTheyWereDeliveredIn)
{
    ScratchDatabase scratch;
    const auto known = server::knownMigrations();
    // Every step listed before the one numbered 10, giving the schema as it stood before that
    // step.
    const std::vector<server::Migration> before(known.begin(),
        std::find_if(known.begin(), known.end(), [](const server::Migration& step) { return step.version == 10; }));
    struct Waiting {
        const char* id;
        std::optional<int> queuedSecond;
        const char* status;
    };
    // Delivered until now by the time each says (none: first), then by id.
    const Waiting stored[] = {
        { "a-queued-last", 3, "queued" },
        { "b-queued-early", 1, "queued" },
        { "c-says-no-time", std::nullopt, "queued" },
        { "d-tied-with-b", 1, "queued" },
        { "e-delivered", 0, "delivered" },
    };
    // createdAt is base plus the given seconds times 1000000, so seconds 1 and 3 lie 2000000 units
    // apart.
    const qint64 base = 1700000000000000;
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, before);
        for (const Waiting& request : stored) {
            ValueMap data { { "toEmail", "ana@example.com" }, { "status", request.status } };
            if (request.queuedSecond)
                data.insert(QStringLiteral("createdAt"), Timestamp { base + *request.queuedSecond * 1000000LL });
            sql.run("INSERT INTO documents (parent, id, data) VALUES ('outboundEmails', $1, $2)",
                { server::SqlParam::text(QByteArray(request.id)),
                    server::SqlParam::blob(documents::encodeDocument(data)) });
        }
        // A row whose data does not decode; the upgrade must still go through, and the row does
        // not join the queue.
        sql.run("INSERT INTO documents (parent, id, data) VALUES ('outboundEmails', 'f-damaged', 'not a document')");
        server::applyMigrations(sql, known);

        const server::SqlRows rows
            = sql.run("SELECT id FROM outbox_queue WHERE parent = 'outboundEmails' ORDER BY seq");
        std::vector<QByteArray> queue;
        for (int i = 0; i < rows.size(); ++i)
            queue.push_back(rows.bytes(i, 0));
        EXPECT_EQ(queue,
            (std::vector<QByteArray> { "c-says-no-time", "b-queued-early", "d-tied-with-b", "a-queued-last" }));
    });
}

// Letters no compression shortens, as a device token of random bytes.
QString randomLetters(int length, quint32 seed)
{
    QString out;
    for (quint32 state = seed; out.size() < length;) {
        state = state * 1103515245u + 12345u;
        out.append(QChar(u'a' + (state >> 16) % 26));
    }
    return out;
}

TEST(Migrations, MessagesWaitingFromBeforeDigestKeysStayWithTheirDevices)
{
    ScratchDatabase scratch;
    const auto known = server::knownMigrations();
    const std::vector<server::Migration> before(known.begin(),
        std::find_if(known.begin(), known.end(), [](const server::Migration& step) { return step.version == 12; }));
    // As long as an index entry could hold before, and far longer.
    const QString stored = randomLetters(1500, 1);
    const QString longer = randomLetters(3000, 2);
    const QString ana = QStringLiteral("ana@example.com");
    // Message ids waiting for token and ana, at most 10 of them.
    const auto waitingFor = [&](server::SqlConnection& sql, const QString& token) {
        QStringList ids;
        for (const server::WaitingPush& push : server::waitingPushes(sql, token, ana, 10))
            ids.append(push.messageId);
        return ids;
    };
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, before);
        for (const char* id : { "m1", "m2" })
            sql.run("INSERT INTO push_deliveries (device_token, message_id, recipient_email, title, kind, link, body, "
                    "queued_millis) VALUES ($1, $2, $3, 'Offer', 'offer', '', '', 0)",
                { server::SqlParam::text(stored), server::SqlParam::text(QByteArray(id)), server::SqlParam::text(ana) });
        // The upgrade runs with m1 and m2 already stored under the long token.
        server::applyMigrations(sql, known);

        EXPECT_EQ(waitingFor(sql, stored), (QStringList { QStringLiteral("m1"), QStringLiteral("m2") }));
        // Forgetting m1 under that token leaves only m2, so rows from before the upgrade can still
        // be found and removed by their token.
        server::forgetPushes(sql, stored, ana, { QStringLiteral("m1") });
        EXPECT_EQ(waitingFor(sql, stored), QStringList { QStringLiteral("m2") });

        sql.run("INSERT INTO push_deliveries (device_token, message_id, recipient_email, title, kind, link, body, "
                "queued_millis) VALUES ($1, 'm3', $2, 'Offer', 'offer', '', '', 0)",
            { server::SqlParam::text(longer), server::SqlParam::text(ana) });
        EXPECT_EQ(waitingFor(sql, longer), QStringList { QStringLiteral("m3") });
        // Another 3000-letter token with different letters finds nothing: rows are matched only to
        // their own token.
        EXPECT_TRUE(waitingFor(sql, randomLetters(3000, 3)).isEmpty());
    });
}

// Failures counted before attempts could be pending stay failures: an address at its
// limit then is refused after the upgrade, not asked to wait for checks long over.
TEST(Migrations, SignInFailuresCountedBeforePendingAttemptsStillRefuse)
{
    namespace throttle = server::sign_in_throttle;
    ScratchDatabase scratch;
    const auto known = server::knownMigrations();
    const std::vector<server::Migration> before(known.begin(),
        std::find_if(known.begin(), known.end(), [](const server::Migration& step) { return step.version == 14; }));
    // Both in milliseconds; the window is 15 minutes, 900000.
    constexpr qint64 kNow = 1'000'000'000;
    constexpr qint64 kWindow = 15 * 60 * 1000;
    // One subject, allowed five failures within the window.
    const std::vector<throttle::Limit> limits { { QStringLiteral("ana@example.com"), 5 } };
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, before);
        // Five failures at kNow - 1000 up to kNow - 996, which meets the limit of five.
        for (int i = 0; i < 5; ++i)
            sql.run("INSERT INTO sign_in_failures (kind, subject, at_millis) VALUES ('password', 'ana@example.com', $1)",
                { server::SqlParam::text(QByteArray::number(kNow - 1000 + i)) });
        server::applyMigrations(sql, known);

        const throttle::Reservation attempt = throttle::reserve(sql, throttle::Kind::Password, limits, kNow, kWindow,
            // Far longer than the failures' age: only their being settled refuses.
            kWindow);
        EXPECT_TRUE(attempt.refused());
        EXPECT_FALSE(attempt.awaitsChecks);
        // The oldest failure, at kNow - 1000, leaves the window kWindow - 1000 from now, so that
        // is how long the address must wait.
        EXPECT_EQ(attempt.waitMillis, kWindow - 1000);
    });
}

} // namespace
} // namespace velmora::test
