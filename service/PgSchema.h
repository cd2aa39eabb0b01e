// The backend service's schema on PostgreSQL: an ordered list of migrations, the version table that
// records how far a database has come, and the one-time seeds. Owns no rules; the service runs it
// once per open, under an advisory lock, so that processes starting together migrate once.
#pragma once

#include <string>

namespace bh {

class SqlDatabase;

// Brings the database to the newest schema this build knows. False with `error` (one line) when it
// cannot, or when the database's schema is newer than this build knows (it is then left untouched).
bool MigratePostgres(SqlDatabase& db, std::string& error);
// How many migrations this build knows: the schema version it leaves behind.
int PostgresSchemaVersion();

}  // namespace bh
