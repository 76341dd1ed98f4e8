#pragma once

// The schema of the local database file and its upgrades from every older version.

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

constexpr int kSchemaVersion = 15;

// The normalised copy of cached_products.name that name searches compare with. It is not part of the
// versioned schema: it is added to a file that lacks it without changing the file's version, and
// rows whose copy is NULL are folded on the fly.
inline constexpr char kSearchColumn[] = "name_search";

// Opens (creating when missing) the file at `path`, registers the program's SQL functions, and
// brings the schema to kSchemaVersion in one transaction with the version bump; a failed upgrade
// leaves the file as it was and throws. A file of a newer version is opened as it is.
std::unique_ptr<SQLite::Database> openAppDatabase(const QString &path);

// A second, read-only connection to a file the first has opened.
std::unique_ptr<SQLite::Database> openAppDatabaseForReading(const QString &path);

// The catalog tables a full pull replaces whole: it builds copies of them named with a suffix,
// then renames them into place.
const std::vector<std::string> &pullTableNames();
// Creates the copies: the same columns and constraints. Their other indexes: the statements that make
// them, under the other of their two names.
void createPullTables(SQLite::Database &db, const std::string &suffix);
std::vector<std::string> pullIndexStatements(SQLite::Database &db, const std::string &suffix);
void dropPullTables(SQLite::Database &db, const std::string &suffix);

// Creation and upgrade on an open connection, for the opener and for tests.
void migrateSchema(SQLite::Database &db);

// The version recorded in the file (0 for a new file).
int readSchemaVersion(SQLite::Database &db);

// True when cached_products has the normalised name column.
bool hasSearchColumn(SQLite::Database &db);
