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
    const server::SqlRows rows = sql.run("SELECT version::text FROM schema_migrations ORDER BY version");
    for (int i = 0; i < rows.size(); ++i)
        versions.push_back(rows.bytes(i, 0).toInt());
    return versions;
}

TEST(Migrations, AStepNumberedBelowOneAppliedStillRunsOnceItIsKnown)
{
    ScratchDatabase scratch;
    const auto known = server::knownMigrations();
    // A step made beside this server's last one on another line of work.
    const server::Migration beside { known.back().version - 1, "CREATE TABLE made_beside (id integer)" };
    std::vector<server::Migration> withoutIt;
    std::vector<server::Migration> withIt;
    for (const server::Migration& step : known) {
        if (step.version == beside.version)
            continue;
        if (step.version == known.back().version)
            withIt.push_back(beside);
        withoutIt.push_back(step);
        withIt.push_back(step);
    }
    scratch.pool->withConnection([&](server::SqlConnection& sql) {
        server::applyMigrations(sql, withoutIt);
        EXPECT_EQ(appliedIn(sql).back(), known.back().version);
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
