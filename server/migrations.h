#pragma once

#include "server/postgres_connection.h"

#include <functional>
#include <span>

namespace velmora::server {

// One numbered step of the schema.
struct Migration {
    int version;
    const char* sql;
    // Work the SQL cannot do (reading stored documents), in the same transaction after it.
    void (*then)(SqlConnection& sql) = nullptr;
};

// Brings the database's schema to the version this server knows: every numbered step
// not yet recorded in schema_migrations runs, in order of number, each in its own
// transaction. Servers starting together take turns through an advisory lock. Throws
// ServiceError "failed-precondition" when the database holds a step this server does
// not know (a newer server migrated it).
void applyMigrations(SqlConnection& sql);
// The same with the given steps, in order of number.
void applyMigrations(SqlConnection& sql, std::span<const Migration> migrations);
// A starting server's: the same, except that waiting for another server's migration
// ends once `stopRequested` answers true, and then nothing is applied and it answers
// false. A migration already under way runs to its end.
bool applyMigrationsUnlessStopped(SqlConnection& sql, const std::function<bool()>& stopRequested);

// The steps this server knows, in order of number.
std::span<const Migration> knownMigrations();

// The schema version this server brings a database to.
int latestSchemaVersion();

} // namespace velmora::server
