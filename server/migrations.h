#pragma once

#include "server/postgres_connection.h"

namespace velmora::server {

// Brings the database's schema to the version this server knows, one numbered step
// at a time, each in its own transaction and recorded in schema_migrations. Servers
// starting together take turns through an advisory lock. Throws ServiceError
// "failed-precondition" when the database was migrated by a newer server.
void applyMigrations(SqlConnection& sql);

// The schema version this server brings a database to.
int latestSchemaVersion();

} // namespace velmora::server
