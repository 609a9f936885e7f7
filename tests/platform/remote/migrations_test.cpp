#include "platform/core/service_error.h"
#include "server/migrations.h"
#include "server/postgres_connection.h"
#include "tests/support/local_backend.h"

#include <gtest/gtest.h>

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
        pool.reset();
        admin.withConnection([](server::SqlConnection& sql) { sql.run("DROP DATABASE migration_steps"); });
    }

    server::ConnectionPool admin { sharedBackend().conninfo(), 1 };
    std::unique_ptr<server::ConnectionPool> pool = std::make_unique<server::ConnectionPool>(
        QString(sharedBackend().conninfo())
            .replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=migration_steps")),
        1);
};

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
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, withoutIt);
        EXPECT_EQ(appliedIn(sql).back(), after.version);
        server::applyMigrations(sql, withIt);
        std::vector<int> expected;
        for (const server::Migration& step : withIt)
            expected.push_back(step.version);
        EXPECT_EQ(appliedIn(sql), expected);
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

} // namespace
} // namespace velmora::test
