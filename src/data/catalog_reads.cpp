/*
 * Answers questions about the cached catalog with jobs queued on AppDatabase. The piecewise
 * readers walk a table by row id, while the product lookups first settle a list of product ids and
 * then pass it to productsPart, which gathers rows, variants and stock within the same job. The
 * jobs capture their arguments by value, since they may run after the caller's own are gone.
 * Several column numbers here depend on the length of kProductColumns and kVariantColumns, so a
 * change to those lists must be followed here.
 */
#include "data/catalog_reads.h"

#include "data/database.h"
#include "data/database_catalog.h"
#include "data/database_schema.h"
#include "data/database_search.h"
#include "data/database_sql.h"
#include "format.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

using namespace dbsql;

namespace {

// The stored search form of the name, or NULL where the file has no such column.
std::string foldedColumn(SQLite::Database &db)
{
    // The result is spliced into a SELECT as one expression. The literal NULL holds the column's
    // place, so the folded name has the same index with either kind of file.
    return hasSearchColumn(db) ? std::string(kSearchColumn) : std::string("NULL");
}

// Reads rows that select kProductColumns, then the row id, then the folded name.
void readProductRows(SQLite::Statement &query, ProductRows &out)
{
    // kProductColumns fills columns 0 to 19, so the two extra ones follow at 20 and 21. A column
    // added to that list moves both.
    constexpr int kRowid = 20;
    constexpr int kFolded = 21;
    while (query.executeStep()) {
        CachedProduct product = readProduct(query);
        out.rowids.append(query.getColumn(kRowid).getInt64());
        const SQLite::Column folded = query.getColumn(kFolded);
        // A NULL is appended as an empty text and not skipped: index i must mean the same product
        // in rowids, folded and products.
        out.folded.append(folded.isNull() ? QString() : text(folded));
        out.products.append(std::move(product));
    }
}

// A set of ids as one bound value: a JSON list read with json_each.
std::string idList(const QStringList &ids)
{
    // One bound JSON text, such as ["a","b"], serves a list of any length: the SQL stays the same
    // and SQLite's limit on the number of bound parameters does not matter.
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    return QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
}

ProductsPart productsPart(SQLite::Database &db, const QStringList &ids)
{
    ProductsPart part;
    if (ids.isEmpty())
        return part;
    const std::string list = idList(ids);
    // The rows follow the cache's order, not that of `ids`, and an id given twice still brings one
    // row.
    SQLite::Statement products(db,
        std::string("SELECT ") + kProductColumns + ", rowid, " + foldedColumn(db)
            + " FROM cached_products WHERE id IN (SELECT value FROM json_each(?)) AND is_active = 1 ORDER BY rowid");
    products.bind(1, list);
    readProductRows(products, part.rows);
    // This query and the stock query filter by product id alone. An inactive product among the ids
    // has no entry in part.rows but can have one in either hash.
    SQLite::Statement variants(db,
        std::string("SELECT ") + kVariantColumns
            + " FROM cached_variants WHERE product_id IN (SELECT value FROM json_each(?)) ORDER BY rowid");
    variants.bind(1, list);
    while (variants.executeStep()) {
        CachedVariant variant = readVariant(variants);
        // std::move only casts; the variant is moved inside append, after the hash has read its
        // productId as the key.
        part.variantsByProduct[variant.productId].append(std::move(variant));
    }
    // Stock rows of 3, 4 and -2 over a product's variants give 5. COALESCE makes 0 of a group
    // whose quantities are all NULL, while the inner join gives no group to a product without
    // stock rows.
    SQLite::Statement stock(db,
        "SELECT v.product_id, CAST(COALESCE(SUM(s.quantity), 0) AS INTEGER) FROM cached_variants v "
        "JOIN cached_stock s ON s.variant_id = v.id WHERE v.product_id IN (SELECT value FROM json_each(?)) "
        "GROUP BY v.product_id");
    stock.bind(1, list);
    while (stock.executeStep())
        part.stock.insert(text(stock.getColumn(0)), stock.getColumn(1).getInt64());
    return part;
}

} // namespace

QCoro::Task<ProductRows> readActiveProductsAfter(AppDatabase &db, qint64 afterRowid, int limit)
{
    // Paging by row id and not by OFFSET keeps a late piece as cheap as an early one, and rows
    // deleted between two pieces do not shift the next. The caller goes on from the last of
    // `rowids`. Inactive rows do not count towards the limit: after row 10 with a limit of 3, and
    // row 11 inactive, rows 12, 13 and 14 come back if they are active.
    return db.read([afterRowid, limit](SQLite::Database &raw) {
        SQLite::Statement query(raw,
            std::string("SELECT ") + kProductColumns + ", rowid, " + foldedColumn(raw)
                + " FROM cached_products WHERE rowid > ? AND is_active = 1 ORDER BY rowid LIMIT ?");
        query.bind(1, static_cast<int64_t>(afterRowid));
        query.bind(2, limit);
        ProductRows rows;
        readProductRows(query, rows);
        return rows;
    });
}

QCoro::Task<VariantRows> readVariantsAfter(AppDatabase &db, qint64 afterRowid, int limit)
{
    return db.read([afterRowid, limit](SQLite::Database &raw) {
        SQLite::Statement query(raw,
            std::string("SELECT ") + kVariantColumns
                + ", rowid FROM cached_variants WHERE rowid > ? ORDER BY rowid LIMIT ?");
        query.bind(1, static_cast<int64_t>(afterRowid));
        query.bind(2, limit);
        VariantRows rows;
        // An empty piece returns the position it was asked for; the default 0 would send the walk
        // back to the start.
        rows.lastRowid = afterRowid;
        while (query.executeStep()) {
            rows.variants.append(readVariant(query));
            // kVariantColumns fills columns 0 to 6, which puts the row id at 7; it moves when that
            // list grows.
            rows.lastRowid = query.getColumn(7).getInt64();
        }
        return rows;
    });
}

QCoro::Task<StockRows> readStockAfter(AppDatabase &db, qint64 afterRowid, int limit)
{
    return db.read([afterRowid, limit](SQLite::Database &raw) {
        SQLite::Statement query(
            raw, "SELECT variant_id, quantity, rowid FROM cached_stock WHERE rowid > ? ORDER BY rowid LIMIT ?");
        query.bind(1, static_cast<int64_t>(afterRowid));
        query.bind(2, limit);
        StockRows rows;
        rows.lastRowid = afterRowid;
        while (query.executeStep()) {
            // Nothing is summed here, unlike in productsPart: a variant with two stock rows comes
            // out twice.
            rows.quantities.append({ text(query.getColumn(0)), query.getColumn(1).getInt64() });
            rows.lastRowid = query.getColumn(2).getInt64();
        }
        return rows;
    });
}

QCoro::Task<ProductsPart> readProductsPart(AppDatabase &db, QStringList productIds)
{
    return db.read([productIds](SQLite::Database &raw) { return productsPart(raw, productIds); });
}

QCoro::Task<ProductsPart> readProductsOfVariants(AppDatabase &db, QStringList variantIds)
{
    return db.read([variantIds](SQLite::Database &raw) {
        QStringList ids;
        // With no variants `ids` stays empty, and productsPart then returns an empty part without
        // running any SQL.
        if (!variantIds.isEmpty()) {
            SQLite::Statement query(
                raw, "SELECT DISTINCT product_id FROM cached_variants WHERE id IN (SELECT value FROM json_each(?))");
            query.bind(1, idList(variantIds));
            while (query.executeStep())
                ids.append(text(query.getColumn(0)));
        }
        return productsPart(raw, ids);
    });
}

QCoro::Task<std::optional<RatePair>> readStoredRate(AppDatabase &db)
{
    return db.read([](SQLite::Database &raw) -> std::optional<RatePair> {
        // A key that is not stored and a text that readTypedNumber cannot read both end as
        // nullopt. The capture by reference holds because parse does not outlive this job.
        const auto parse = [&raw](const QString &key) -> std::optional<double> {
            const std::optional<QString> stored = readMeta(raw, key);
            return stored ? readTypedNumber(*stored) : std::nullopt;
        };
        const std::optional<double> sell = parse(QStringLiteral("usd_sell_rate"));
        const std::optional<double> buy = parse(QStringLiteral("usd_buy_rate"));
        // Both rates or none: a sell rate without its buy rate is dropped.
        if (!sell || !buy)
            return std::nullopt;
        // RatePair takes buy first. Both are doubles, so swapping them would compile without a
        // word.
        return RatePair(*buy, *sell);
    });
}

QCoro::Task<ProductsPart> readFirstProducts(AppDatabase &db, int limit)
{
    return db.read([limit](SQLite::Database &raw) {
        // The limit is applied to ids alone, so that variants and stock are read only for the
        // products that made the cut.
        SQLite::Statement query(raw, "SELECT id FROM cached_products WHERE is_active = 1 ORDER BY rowid LIMIT ?");
        query.bind(1, limit);
        QStringList ids;
        while (query.executeStep())
            ids.append(text(query.getColumn(0)));
        return productsPart(raw, ids);
    });
}

QCoro::Task<ProductsPart> readActiveProductsAt(AppDatabase &db, qint64 offset, int limit)
{
    return db.read([offset, limit](SQLite::Database &raw) {
        SQLite::Statement query(
            raw, "SELECT id FROM cached_products WHERE is_active = 1 ORDER BY rowid LIMIT ? OFFSET ?");
        // LIMIT comes before OFFSET in the SQL, the reverse of the parameters. Offset 40 with
        // limit 20 gives the 41st to the 60th active product; an offset past the end gives an
        // empty part.
        query.bind(1, limit);
        query.bind(2, static_cast<int64_t>(offset));
        QStringList ids;
        while (query.executeStep())
            ids.append(text(query.getColumn(0)));
        return productsPart(raw, ids);
    });
}

QCoro::Task<qint64> countActiveProducts(AppDatabase &db)
{
    return db.run([](SQLite::Database &raw) -> qint64 {
        return raw.execAndGet("SELECT COUNT(*) FROM cached_products WHERE is_active = 1").getInt64();
    });
}

QCoro::Task<QList<CachedVariant>> readVariantsById(AppDatabase &db, QStringList ids)
{
    return db.read([ids](SQLite::Database &raw) {
        QList<CachedVariant> variants;
        if (ids.isEmpty())
            return variants;
        SQLite::Statement query(raw,
            std::string("SELECT ") + kVariantColumns
                + " FROM cached_variants WHERE id IN (SELECT value FROM json_each(?)) ORDER BY rowid");
        query.bind(1, idList(ids));
        while (query.executeStep())
            variants.append(readVariant(query));
        return variants;
    });
}

QCoro::Task<CodeLookup> lookUpCode(AppDatabase &db, QString code, bool withProducts)
{
    return db.read([code, withProducts](SQLite::Database &raw) {
        CodeLookup found;
        // ?1 stands twice in the SQL but is one parameter, so a single bind covers sku and
        // barcode.
        SQLite::Statement variants(
            raw, std::string("SELECT ") + kVariantColumns + " FROM cached_variants WHERE sku = ?1 OR barcode = ?1");
        bindText(variants, 1, code);
        while (variants.executeStep())
            found.variants.append(readVariant(variants));
        QString productId;
        if (!found.variants.isEmpty()) {
            // A variant's code wins over a product's: the product table is asked only when no
            // variant matched. With several matches all stay in found.variants, and the first one
            // decides the product.
            productId = found.variants.first().productId;
        } else {
            SQLite::Statement product(raw,
                std::string("SELECT ") + kProductColumns
                    + " FROM cached_products WHERE sku = ?1 OR barcode = ?1 LIMIT 1");
            bindText(product, 1, code);
            if (product.executeStep()) {
                found.product = readProduct(product);
                productId = found.product->id;
            }
        }
        // productsPart leaves out inactive products, so found.product can be set while
        // found.part.rows is empty.
        if (withProducts && !productId.isEmpty())
            found.part = productsPart(raw, QStringList { productId });
        return found;
    });
}

QCoro::Task<FoundProducts> findActiveProducts(
    AppDatabase &db, QString foldedQuery, std::optional<QString> categoryId, int limit)
{
    return db.read([foldedQuery, categoryId, limit](SQLite::Database &raw) {
        // (row id, product id) of every match; only the first `limit` in row order are read whole.
        QList<std::pair<qint64, QString>> matches;
        const bool withColumn = hasSearchColumn(raw);
        if (foldedQuery.isEmpty()) {
            SQLite::Statement query(raw,
                categoryId ? "SELECT rowid, id FROM cached_products WHERE is_active = 1 AND category_id = ? "
                             "ORDER BY rowid LIMIT ?"
                           : "SELECT rowid, id FROM cached_products WHERE is_active = 1 ORDER BY rowid LIMIT ?");
            // The limit is the second parameter with a category and the first without one, hence
            // the running index.
            int at = 1;
            if (categoryId)
                bindText(query, at++, *categoryId);
            // One row more than asked for tells whether others match: with a limit of 50, a 51st
            // row sets `more` and is then left out.
            query.bind(at, limit + 1);
            while (query.executeStep())
                matches.append({ query.getColumn(0).getInt64(), text(query.getColumn(1)) });
        } else {
            // The text searches carry no LIMIT: their matches come from two queries, and which are
            // first in row order is known only once both are merged.
            if (withColumn) {
                // Without a category this reads the search index alone, not the rows.
                SQLite::Statement query(raw,
                    categoryId ? "SELECT rowid, id FROM cached_products WHERE name_search IS NOT NULL AND "
                                 "is_active = 1 AND instr(name_search, ?) > 0 AND category_id = ?"
                               : "SELECT rowid, id FROM cached_products WHERE name_search IS NOT NULL AND "
                                 "is_active = 1 AND instr(name_search, ?) > 0");
                // instr looks for the plain text, so % and _ in the query have no special meaning
                // as they would with LIKE.
                bindText(query, 1, foldedQuery);
                if (categoryId)
                    bindText(query, 2, *categoryId);
                while (query.executeStep())
                    matches.append({ query.getColumn(0).getInt64(), text(query.getColumn(1)) });
            }
            // Rows without the stored form (written by a program that did not keep it) are folded here.
            SQLite::Statement rest(raw,
                std::string("SELECT rowid, id, name, category_id FROM cached_products WHERE is_active = 1")
                    + (withColumn ? " AND name_search IS NULL" : ""));
            while (rest.executeStep()) {
                // Two optionals are compared: a row whose category is NULL does not equal a given
                // category and is passed over.
                if (categoryId && optText(rest.getColumn(3)) != categoryId)
                    continue;
                if (foldForSearch(text(rest.getColumn(2))).contains(foldedQuery))
                    matches.append({ rest.getColumn(0).getInt64(), text(rest.getColumn(1)) });
            }
            // Pairs sort by row id first, which puts the matches of both queries into one row
            // order before the cut. The branch for an empty text has that order from its SQL.
            std::sort(matches.begin(), matches.end());
        }
        FoundProducts found;
        found.more = matches.size() > limit;
        QStringList ids;
        for (qsizetype i = 0; i < std::min<qsizetype>(matches.size(), limit); ++i)
            ids.append(matches[i].second);
        found.part = productsPart(raw, ids);
        return found;
    });
}
