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

// The table of the keys of live writes whose outcome is not known (UnsureWrites). Like the indexes, not
// part of the versioned schema: created in a file that lacks it without changing the file's version.
inline constexpr char kUnsureWritesTable[] = "unsure_writes";

// The outbox rows a send of which may have reached the server without its answer coming back, told
// apart from the rows never sent. Not part of the versioned schema either.
inline constexpr char kOutboxLostAnswersTable[] = "outbox_lost_answers";

// Opens (creating when missing) the main file at `path`, registers the program's SQL functions, and
// brings the schema to kSchemaVersion in one transaction with the version bump; a failed upgrade
// leaves the file as it was and throws. A file of a newer version is opened as it is.
std::unique_ptr<SQLite::Database> openAppDatabase(const QString &path);

// The catalog's own file holds the seven catalog tables and the meta store, as a file of this
// version has them (with the normalised name column). Creates the tables in `schema` of the
// connection; their secondary indexes apart, so a file filled in bulk gets them after its rows.
void createCatalogTables(SQLite::Database &db, const std::string &schema = "main");
void createCatalogIndexes(SQLite::Database &db, const std::string &schema = "main");
void dropCatalogIndexes(SQLite::Database &db);
// The tables of the catalog file, in creation order, and each one's columns.
const std::vector<std::string> &catalogFileTables();
std::vector<std::string> catalogColumns(const std::string &table);

// Creation and upgrade on an open connection, for the opener and for tests.
void migrateSchema(SQLite::Database &db);

// The version recorded in the file (0 for a new file).
int readSchemaVersion(SQLite::Database &db);

// True when cached_products has the normalised name column.
bool hasSearchColumn(SQLite::Database &db);
