#include "server/migrations.h"

#include "platform/core/service_error.h"

#include <array>

namespace velmora::server {

namespace {

struct Migration {
    int version;
    const char* sql;
};

// Ids, parents and field names compare byte by byte ("C"), as the embedded
// database and the order keys do.
constexpr std::array kMigrations {
    Migration { 1, R"sql(
CREATE TABLE documents (
  parent text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY (parent, id)
);
CREATE TABLE indexed_fields (
  parent text COLLATE "C" NOT NULL,
  field text COLLATE "C" NOT NULL,
  PRIMARY KEY (parent, field)
);
CREATE TABLE field_index (
  parent text COLLATE "C" NOT NULL,
  field text COLLATE "C" NOT NULL,
  value bytea NOT NULL,
  id text COLLATE "C" NOT NULL,
  PRIMARY KEY (parent, field, value, id)
);
)sql" },
};

// Any fixed number: the lock only keeps starting servers from migrating at once.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7365102)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7365102)";

} // namespace

int latestSchemaVersion()
{
    return kMigrations.back().version;
}

void applyMigrations(SqlConnection& sql)
{
    sql.run(kMigrationLock);
    try {
        sql.run("CREATE TABLE IF NOT EXISTS schema_migrations ("
                "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
        SqlRows current = sql.run("SELECT coalesce(max(version), 0)::text FROM schema_migrations");
        const int version = current.bytes(0, 0).toInt();
        if (version > latestSchemaVersion())
            throw ServiceError(QStringLiteral("failed-precondition"),
                QStringLiteral("The database has schema version %1; this server knows only up to %2.")
                    .arg(version)
                    .arg(latestSchemaVersion()));
        for (const Migration& migration : kMigrations) {
            if (migration.version <= version)
                continue;
            sql.run("BEGIN");
            sql.runScript(migration.sql);
            sql.run("INSERT INTO schema_migrations (version) VALUES ($1)",
                { SqlParam::text(QByteArray::number(migration.version)) });
            sql.run("COMMIT");
        }
    } catch (...) {
        try {
            sql.run("ROLLBACK");
            sql.run(kMigrationUnlock);
        } catch (const SqlFailure&) {
        }
        throw;
    }
    sql.run(kMigrationUnlock);
}

} // namespace velmora::server
