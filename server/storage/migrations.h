#pragma once

#include <QString>

namespace tavro::server {

class Database;

// Brings the schema to the newest version, one numbered step at a time, each in its own
// transaction; PRAGMA user_version remembers how far a database has come.
bool migrateSchema(Database &db, QString *error);
int schemaVersion(Database &db);

} // namespace tavro::server
