#include "data/database_schema.h"

#include "data/database_search.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Column {
    const char *name;
    const char *definition; // everything after the quoted name
};

struct Table {
    const char *name;
    std::vector<Column> columns;
    const char *key; // the quoted key columns
};

// Every table as a new file has it, in creation order. A column added by an upgrade is added with
// exactly its definition here, so an upgraded file differs from a new one only in column order.
const std::vector<Table> &tables()
{
    // clang-format off
    static const std::vector<Table> all = {
        {"cached_products",
         {
             {"id", "TEXT NOT NULL"},
             {"name", "TEXT NOT NULL"},
             {"sku", "TEXT NULL"},
             {"barcode", "TEXT NULL"},
             {"category_id", "TEXT NULL"},
             {"base_price", "REAL NOT NULL DEFAULT 0.0"},
             {"cost_price", "REAL NULL"},
             {"pricing_currency", "TEXT NOT NULL DEFAULT 'SYP'"},
             {"price_pinned", "INTEGER NOT NULL DEFAULT 0 CHECK (\"price_pinned\" IN (0, 1))"},
             {"pinned_sell_price_syp", "REAL NULL"},
             {"pinned_cost_price_syp", "REAL NULL"},
             {"unit_of_measure", "TEXT NOT NULL DEFAULT 'piece'"},
             {"default_quantity", "REAL NULL"},
             {"image_url", "TEXT NULL"},
             {"production_date", "INTEGER NULL"},
             {"expiry_date", "INTEGER NULL"},
             {"tracking_mode", "TEXT NOT NULL DEFAULT 'none'"},
             {"warranty_months", "INTEGER NULL"},
             {"is_active", "INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1))"},
             {"updated_at", "INTEGER NULL"},
         },
         "\"id\""},
        {"cached_variants",
         {
             {"id", "TEXT NOT NULL"},
             {"product_id", "TEXT NOT NULL"},
             {"label", "TEXT NULL"},
             {"sku", "TEXT NULL"},
             {"barcode", "TEXT NULL"},
             {"price_override", "REAL NULL"},
             {"updated_at", "INTEGER NULL"},
         },
         "\"id\""},
        {"cached_categories",
         {
             {"id", "TEXT NOT NULL"},
             {"name", "TEXT NOT NULL"},
             {"image_url", "TEXT NULL"},
         },
         "\"id\""},
        {"cached_warehouses",
         {
             {"id", "TEXT NOT NULL"},
             {"name", "TEXT NOT NULL"},
             {"is_default", "INTEGER NOT NULL DEFAULT 0 CHECK (\"is_default\" IN (0, 1))"},
         },
         "\"id\""},
        {"cached_stock",
         {
             {"variant_id", "TEXT NOT NULL"},
             {"warehouse_id", "TEXT NOT NULL"},
             {"quantity", "INTEGER NOT NULL DEFAULT 0"},
         },
         "\"variant_id\", \"warehouse_id\""},
        {"cached_orders",
         {
             {"id", "TEXT NOT NULL"},
             {"order_number", "TEXT NOT NULL"},
             {"status", "TEXT NOT NULL"},
             {"payment_status", "TEXT NOT NULL"},
             {"customer_name", "TEXT NULL"},
             {"grand_total", "REAL NOT NULL DEFAULT 0.0"},
             {"paid_total", "REAL NOT NULL DEFAULT 0.0"},
             {"created_at", "INTEGER NULL"},
             {"updated_at", "INTEGER NULL"},
             {"payload", "TEXT NOT NULL"},
         },
         "\"id\""},
        {"cached_serials",
         {
             {"id", "TEXT NOT NULL"},
             {"variant_id", "TEXT NOT NULL"},
             {"warehouse_id", "TEXT NOT NULL"},
             {"serial_number", "TEXT NOT NULL"},
             {"status", "TEXT NOT NULL DEFAULT 'in_stock'"},
             {"warranty_end_at", "INTEGER NULL"},
             {"updated_at", "INTEGER NULL"},
         },
         "\"id\""},
        {"outbox_orders",
         {
             {"client_ref", "TEXT NOT NULL"},
             {"kind", "TEXT NOT NULL DEFAULT 'order'"},
             {"warehouse_id", "TEXT NOT NULL"},
             {"customer_name", "TEXT NULL"},
             {"payload", "TEXT NOT NULL"},
             {"status", "TEXT NOT NULL DEFAULT 'pending'"},
             {"last_error", "TEXT NULL"},
             {"server_order_number", "TEXT NULL"},
             {"created_at", "INTEGER NOT NULL"},
             {"attempts", "INTEGER NOT NULL DEFAULT 0"},
             {"next_retry_at", "INTEGER NULL"},
             {"last_attempt_at", "INTEGER NULL"},
             {"actor_user_id", "TEXT NULL"},
             {"work_shift_id", "TEXT NULL"},
         },
         "\"client_ref\""},
        {"sync_meta",
         {
             {"key", "TEXT NOT NULL"},
             {"value", "TEXT NOT NULL"},
         },
         "\"key\""},
    };
    // clang-format on
    return all;
}

const Table &table(const std::string &name)
{
    for (const Table &t : tables()) {
        if (name == t.name)
            return t;
    }
    throw std::logic_error("unknown table " + name);
}

std::string columnSql(const Column &column)
{
    return std::string("\"") + column.name + "\" " + column.definition;
}

void createTable(
    SQLite::Database &db, const std::string &name, const std::string &schema = "main", bool withSearchColumn = false)
{
    const Table &t = table(name);
    std::string sql = "CREATE TABLE IF NOT EXISTS \"" + schema + "\".\"" + name + "\" (";
    for (const Column &column : t.columns)
        sql += columnSql(column) + ", ";
    if (withSearchColumn)
        sql += std::string("\"") + kSearchColumn + "\" TEXT NULL, ";
    sql += std::string("PRIMARY KEY (") + t.key + "));";
    db.exec(sql);
}

void addColumns(SQLite::Database &db, const std::string &name, std::initializer_list<const char *> columns)
{
    const Table &t = table(name);
    for (const char *wanted : columns) {
        const Column *found = nullptr;
        for (const Column &column : t.columns) {
            if (std::string(column.name) == wanted)
                found = &column;
        }
        if (!found)
            throw std::logic_error(std::string("unknown column ") + wanted);
        db.exec("ALTER TABLE \"" + name + "\" ADD COLUMN " + columnSql(*found) + ";");
    }
}

// Each step runs when the old version is below its bound; all of them in one transaction.
void upgrade(SQLite::Database &db, int from)
{
    if (from < 2)
        addColumns(db, "outbox_orders", { "attempts", "next_retry_at", "last_attempt_at" });
    if (from < 3) {
        addColumns(db, "cached_products", { "updated_at" });
        addColumns(db, "cached_variants", { "updated_at" });
        createTable(db, "sync_meta");
        addColumns(db, "outbox_orders", { "kind" });
    }
    if (from < 4) {
        addColumns(db, "cached_products", { "category_id" });
        createTable(db, "cached_categories");
    }
    if (from < 5)
        addColumns(db, "cached_products", { "unit_of_measure" });
    if (from < 6)
        addColumns(db, "cached_products", { "default_quantity" });
    if (from < 7)
        addColumns(db, "cached_products", { "image_url" });
    if (from < 8)
        addColumns(db, "cached_products",
            { "cost_price", "pricing_currency", "price_pinned", "pinned_sell_price_syp", "pinned_cost_price_syp" });
    if (from < 9)
        addColumns(db, "cached_variants", { "barcode" });
    if (from < 10)
        addColumns(db, "cached_products", { "sku", "barcode" });
    if (from < 11)
        addColumns(db, "cached_products", { "production_date", "expiry_date" });
    // Below version 4 the categories table was just created with its picture column.
    if (from < 12 && from >= 4)
        addColumns(db, "cached_categories", { "image_url" });
    if (from < 13) {
        addColumns(db, "cached_products", { "tracking_mode", "warranty_months" });
        createTable(db, "cached_serials");
    }
    if (from < 14)
        createTable(db, "cached_orders");
    if (from < 15)
        addColumns(db, "outbox_orders", { "actor_user_id", "work_shift_id" });
}

void addSearchColumn(SQLite::Database &db)
{
    db.exec(std::string("ALTER TABLE \"cached_products\" ADD COLUMN \"") + kSearchColumn + "\" TEXT NULL;");
    db.exec(std::string("UPDATE \"cached_products\" SET \"") + kSearchColumn + "\" = velmar_fold(\"name\");");
}

// Indexes the point of sale's reads need at catalog size (barcode scans, name search, a product's
// variants, the outbox with its synced history); they change no stored data. The catalog file gets
// those of the catalog tables. A program that built its catalog in copies inside this file left some
// under a second name, so an index of the main file counts under either.
struct LocalIndex {
    const char *name;
    const char *table;
    const char *columns;
};

const std::vector<LocalIndex> &localIndexes()
{
    // clang-format off
    static const std::vector<LocalIndex> all = {
        {"idx_outbox_orders_status", "outbox_orders", "(\"status\")"},
        {"idx_cached_products_sku", "cached_products", "(\"sku\")"},
        {"idx_cached_products_barcode", "cached_products", "(\"barcode\")"},
        {"idx_cached_variants_sku", "cached_variants", "(\"sku\")"},
        {"idx_cached_variants_barcode", "cached_variants", "(\"barcode\")"},
        {"idx_cached_variants_product", "cached_variants", "(\"product_id\")"},
        {"idx_cached_products_search", "cached_products", "(\"name_search\", \"is_active\", \"id\")"},
    };
    // clang-format on
    return all;
}

// The indexes of the catalog file's tables.
std::vector<LocalIndex> catalogFileIndexes()
{
    std::vector<LocalIndex> indexes;
    for (const LocalIndex &index : localIndexes()) {
        const std::vector<std::string> &tables = catalogFileTables();
        if (std::find(tables.begin(), tables.end(), index.table) != tables.end())
            indexes.push_back(index);
    }
    return indexes;
}

std::string otherIndexName(const char *name)
{
    return std::string(name) + "_2";
}

bool hasObject(SQLite::Database &db, const char *type, const std::string &name)
{
    SQLite::Statement query(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?");
    query.bind(1, std::string(type));
    query.bind(2, name);
    query.executeStep();
    return query.getColumn(0).getInt() > 0;
}

bool hasLocalIndexes(SQLite::Database &db)
{
    for (const LocalIndex &index : localIndexes()) {
        if (!hasObject(db, "index", index.name) && !hasObject(db, "index", otherIndexName(index.name)))
            return false;
    }
    return true;
}

// The keys of live writes whose outcome is not known yet (UnsureWrites) and the outbox rows whose answer
// was lost, in tables of the program's own beside the documented ones: a file keeps its version 15
// schema, and a program that does not know the tables leaves them alone.
void addLocalTables(SQLite::Database &db)
{
    db.exec(std::string("CREATE TABLE IF NOT EXISTS \"") + kUnsureWritesTable
        + "\" (\"user_id\" TEXT NOT NULL, \"request\" TEXT NOT NULL, \"method\" TEXT NOT NULL, "
          "\"path\" TEXT NOT NULL, \"idempotency_key\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, "
          "PRIMARY KEY (\"user_id\", \"request\"));");
    db.exec(std::string("CREATE TABLE IF NOT EXISTS \"") + kOutboxLostAnswersTable
        + "\" (\"client_ref\" TEXT NOT NULL, PRIMARY KEY (\"client_ref\"));");
}

void addLocalIndexes(SQLite::Database &db)
{
    for (const LocalIndex &index : localIndexes()) {
        if (hasObject(db, "index", otherIndexName(index.name)))
            continue;
        db.exec(std::string("CREATE INDEX IF NOT EXISTS \"") + index.name + "\" ON \"" + index.table + "\" "
            + index.columns + ";");
    }
}

} // namespace

int readSchemaVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version;").getInt();
}

bool hasSearchColumn(SQLite::Database &db)
{
    SQLite::Statement query(db, "SELECT COUNT(*) FROM pragma_table_info('cached_products') WHERE name = ?;");
    query.bind(1, std::string(kSearchColumn));
    query.executeStep();
    return query.getColumn(0).getInt() > 0;
}

void migrateSchema(SQLite::Database &db)
{
    const int version = readSchemaVersion(db);
    // A newer program wrote this file: its schema is its own, and lowering the version would make
    // that program upgrade it again.
    if (version > kSchemaVersion)
        return;
    if (version == kSchemaVersion && hasSearchColumn(db) && hasLocalIndexes(db)
        && hasObject(db, "table", kUnsureWritesTable) && hasObject(db, "table", kOutboxLostAnswersTable))
        return;

    SQLite::Transaction transaction(db);
    if (version <= 0) {
        for (const Table &t : tables())
            createTable(db, t.name);
    } else if (version < kSchemaVersion) {
        upgrade(db, version);
    }
    if (!hasSearchColumn(db))
        addSearchColumn(db);
    addLocalIndexes(db);
    addLocalTables(db);
    if (version != kSchemaVersion)
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";");
    transaction.commit();
}

std::unique_ptr<SQLite::Database> openAppDatabase(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    registerSearchFunctions(*db);
    // Write-ahead logging: a sale's commit costs one sync to disk instead of two or more. The mode is
    // kept in the file; where it cannot be had, the file stays in its own mode and works as before.
    db->exec("PRAGMA journal_mode = WAL;");
    // An upgrade of a file that still holds a large catalog goes through hundreds of thousands of rows
    // and their indexes: with SQLite's 2 MB default it reads the same pages again and again.
    db->exec("PRAGMA cache_size = -32768;");
    migrateSchema(*db);
    return db;
}

const std::vector<std::string> &catalogFileTables()
{
    static const std::vector<std::string> all = { "cached_products", "cached_variants", "cached_categories",
        "cached_warehouses", "cached_stock", "cached_orders", "cached_serials", "sync_meta" };
    return all;
}

std::vector<std::string> catalogColumns(const std::string &name)
{
    std::vector<std::string> columns;
    for (const Column &column : table(name).columns)
        columns.emplace_back(column.name);
    if (name == "cached_products")
        columns.emplace_back(kSearchColumn);
    return columns;
}

void createCatalogTables(SQLite::Database &db, const std::string &schema)
{
    for (const std::string &name : catalogFileTables())
        createTable(db, name, schema, name == "cached_products");
}

void dropCatalogIndexes(SQLite::Database &db)
{
    for (const LocalIndex &index : catalogFileIndexes())
        db.exec(std::string("DROP INDEX IF EXISTS \"") + index.name + "\";");
}

void createCatalogIndexes(SQLite::Database &db, const std::string &schema)
{
    for (const LocalIndex &index : catalogFileIndexes())
        db.exec("CREATE INDEX IF NOT EXISTS \"" + schema + "\".\"" + index.name + "\" ON \"" + index.table + "\" "
            + index.columns + ";");
}
