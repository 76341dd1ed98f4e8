#pragma once

// Writing pulled catalog rows. For jobs on the database worker: the caller owns the transaction, so a
// whole pull (the rows, the rates, the prescription list and the server time) can commit as one.

#include "data/database_rows.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// The meta store inside a job, so a pull can write its rates, prescription list and server time in
// the same transaction as its rows.
std::optional<QString> readMeta(SQLite::Database &db, const QString &key);
void writeMeta(SQLite::Database &db, const QString &key, const QString &value);

class RowBinder;

class CatalogWriter
{
public:
    explicit CatalogWriter(SQLite::Database &db);
    ~CatalogWriter();
    CatalogWriter(const CatalogWriter &) = delete;
    CatalogWriter &operator=(const CatalogWriter &) = delete;

    // Each inserts the row or, when its key is already cached, replaces every column of it.
    // `folded`: the name as foldForSearch folds it, when the caller has it already.
    void upsert(const CachedProduct &row, const QString *folded = nullptr);
    void upsert(const CachedVariant &row);
    void upsert(const CachedCategory &row);
    void upsert(const CachedWarehouse &row);
    void upsert(const CachedStockData &row);
    void upsert(const CachedOrder &row);
    void upsert(const CachedSerial &row);

    // A deleted product takes its variants and their stock with it; a deleted variant its stock and
    // its serial numbers.
    void deleteProducts(const QStringList &ids);
    void deleteVariants(const QStringList &ids);
    void deleteSerials(const QStringList &ids);

    // The whole delta: the writes table by table (products, variants, categories, warehouses, stock,
    // orders, serials), then the deletions of serials, products and variants.
    void apply(const CatalogDelta &delta);

private:
    SQLite::Statement &statement(int slot, const std::string &sql);

    SQLite::Database &m_db;
    bool m_hasSearchColumn;
    std::unique_ptr<SQLite::Statement> m_statements[7];
    std::unique_ptr<RowBinder> m_binder;
};
