// A pooled connection goes back to the pool only outside any transaction: work that
// leaves one open or failed (its rollback cut short) costs its connection, never the
// next work's answer.

#include "server/postgres_connection.h"
#include "tests/support/local_backend.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

TEST(PooledConnections, WorkLeftInsideATransactionLeavesTheNextWorkOutsideIt)
{
    struct Row {
        const char* left;
        std::function<void(server::SqlConnection&)> leave;
    };
    const Row rows[] = {
        { "a failed transaction",
            [](server::SqlConnection& sql) {
                sql.run("BEGIN");
                try {
                    sql.run("SELECT 1 / 0");
                } catch (const server::SqlFailure&) {
                }
            } },
        { "an open transaction that has written",
            [](server::SqlConnection& sql) {
                sql.run("BEGIN");
                sql.run("CREATE TEMPORARY TABLE left_open (n int)");
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.left);
        // One connection: the next work gets the same one unless it was closed.
        server::ConnectionPool pool { sharedBackend().conninfo(), 1 };
        pool.withConnection(row.leave);
        bool inTransaction = true;
        EXPECT_NO_THROW(pool.withConnection([&](server::SqlConnection& sql) {
            inTransaction = !sql.run("SELECT txid_current_if_assigned()").isNull(0, 0);
        }));
        EXPECT_FALSE(inTransaction);
    }
}

} // namespace
} // namespace velmora::test
