// The server's connection pool tries work once more on a fresh connection when its
// connection was lost, but only while the lost connection cannot have committed any
// of it: work run twice would apply twice.

#include "platform/core/service_error.h"
#include "server/postgres_connection.h"
#include "tests/support/local_backend.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class ConnectionLoss : public ::testing::Test {
protected:
    ConnectionLoss() { pool.withConnection([](server::SqlConnection& sql) { sql.run("CREATE TABLE loss_probe (n int)"); }); }
    ~ConnectionLoss() override
    {
        pool.withConnection([](server::SqlConnection& sql) { sql.run("DROP TABLE loss_probe"); });
    }

    int storedRows()
    {
        int rows = 0;
        pool.withConnection(
            [&](server::SqlConnection& sql) { rows = sql.run("SELECT count(*)::text FROM loss_probe").bytes(0, 0).toInt(); });
        return rows;
    }

    // Ends the connection's server process from inside: the statement fails as a loss.
    static void loseConnection(server::SqlConnection& sql) { sql.run("SELECT pg_terminate_backend(pg_backend_pid())"); }

    server::ConnectionPool pool { sharedBackend().conninfo(), 2 };
};

TEST_F(ConnectionLoss, WorkLostInsideItsTransactionRunsAgainOnAFreshConnection)
{
    int runs = 0;
    pool.withConnection([&](server::SqlConnection& sql) {
        ++runs;
        sql.run("BEGIN");
        sql.run("INSERT INTO loss_probe VALUES (1)");
        if (runs == 1)
            loseConnection(sql);
        sql.run("COMMIT");
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(storedRows(), 1);
}

TEST_F(ConnectionLoss, WorkLostAfterAChangeMayHaveCommittedFailsAsUnavailableWithoutRunningAgain)
{
    int runs = 0;
    try {
        pool.withConnection([&](server::SqlConnection& sql) {
            ++runs;
            sql.run("INSERT INTO loss_probe VALUES (1)");
            loseConnection(sql);
        });
        ADD_FAILURE() << "the lost work succeeded";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), u"unavailable");
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(storedRows(), 1) << "the change was applied twice";
}

} // namespace
} // namespace velmora::test
