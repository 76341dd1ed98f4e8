/*
 * Makes database files from SQL scripts, reads their schema back and builds sample rows for the
 * tests. Each reader opens a read-only connection of its own and closes it on return, so it
 * depends on no AppDatabase and changes nothing. Such a connection does not create a file, so the
 * file must exist before a reader is called; one made by AppDatabase does so only after a first
 * query.
 */
#pragma once

// Shared by the database test programs: fixture files, a raw look at a file's schema, and sample rows.

#include "data/database.h"
#include "support/test_support.h"

#include <QFile>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace dbtest {

using testing_support::await;

// VELMAR_FIXTURES_DIR has to be defined by the build as a string literal, since it is joined with
// the slash at compile time.
inline QString fixturePath(const QString &name)
{
    return QStringLiteral(VELMAR_FIXTURES_DIR "/") + name;
}

// Builds a file by running one of the SQL scripts of tests/fixtures on it.
inline void loadFixture(const QString &file, const QString &script)
{
    QFile source(fixturePath(script));
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + script.toStdString());
    // Creates the file if needed but does not empty one that exists; the script would then run on
    // top of its contents.
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(source.readAll().toStdString());
}

struct ColumnInfo {
    std::string name;
    std::string type;
    bool notNull;
    // The default as SQL text, so a text default keeps its quotes; empty when the column has none.
    std::string defaultValue;
    // Counted from 1 within the primary key, 0 for a column outside it.
    int keyPosition;
    // Compares the members in the order they are declared, so sorting goes by name first, and
    // equality covers every member.
    auto operator<=>(const ColumnInfo &) const = default;
};

// Each table's columns, sorted by name (an upgraded file orders them differently from a new one).
inline std::map<std::string, std::vector<ColumnInfo>> columnsOf(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    std::map<std::string, std::vector<ColumnInfo>> result;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        SQLite::Statement info(db,
            "SELECT name, type, \"notnull\", COALESCE(dflt_value, ''), pk FROM "
            "pragma_table_info(?)");
        info.bind(1, table);
        std::vector<ColumnInfo> columns;
        while (info.executeStep()) {
            columns.push_back({ info.getColumn(0).getString(), info.getColumn(1).getString(),
                info.getColumn(2).getInt() != 0, info.getColumn(3).getString(), info.getColumn(4).getInt() });
        }
        std::sort(columns.begin(), columns.end());
        result[table] = columns;
    }
    return result;
}

inline std::vector<std::string> columnOrder(const QString &file, const std::string &table)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    // Without a sort the rows come in the order of the table's columns. An unknown table gives an
    // empty list, not an error.
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    std::vector<std::string> names;
    while (info.executeStep())
        names.push_back(info.getColumn(0).getString());
    return names;
}

// Everything the file records about its schema: the statements, the version and SQLite's schema
// cookie (which every schema change moves).
inline std::tuple<std::string, int, int> schemaFingerprint(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    std::string sql;
    // Sorted, so the text does not depend on the order of creation. SQLite's automatic indexes
    // have no statement, and without COALESCE a null would swallow their whole line.
    SQLite::Statement master(db,
        "SELECT type || ':' || name || ':' || COALESCE(sql, '') FROM sqlite_master "
        "ORDER BY type, name");
    while (master.executeStep())
        sql += master.getColumn(0).getString() + "\n";
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    // Tells apart what the text cannot: a table dropped and created again with the same statement
    // has the same text but another cookie.
    const int cookie = db.execAndGet("PRAGMA schema_version").getInt();
    return { sql, version, cookie };
}

inline int fileVersion(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    // SQLite gives 0 for a file whose version was never set.
    return db.execAndGet("PRAGMA user_version").getInt();
}

inline CachedProduct product(const QString &id, const QString &name)
{
    // Only the id and the name are set; the other fields keep the defaults of CachedProduct.
    CachedProduct row;
    row.id = id;
    row.name = name;
    return row;
}

inline CachedVariant variant(const QString &id, const QString &productId)
{
    CachedVariant row;
    row.id = id;
    row.productId = productId;
    return row;
}

inline OutboxOrdersCompanion outboxRow(
    const QString &clientRef, const QDateTime &createdAt, const QString &payload = QStringLiteral("{\"items\":[]}"))
{
    // Fills just the four outbox columns that may not be null and have no default: client_ref,
    // warehouse_id, payload and created_at.
    OutboxOrdersCompanion row;
    row.clientRef = clientRef;
    row.warehouseId = QStringLiteral("w1");
    row.payload = payload;
    row.createdAt = createdAt;
    return row;
}

} // namespace dbtest
