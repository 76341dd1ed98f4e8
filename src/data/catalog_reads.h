#pragma once

// The catalog cache read for holding it in memory, as the point of sale does: the whole of it in pieces
// of a few thousand rows, each one job on the read-only connection, so that a scan or a search queued
// meanwhile is answered between two pieces instead of after the whole catalog; and the rows of given
// products, for a search while the whole is read and for a delta that touched them.

#include "data/currency.h"
#include "data/database_rows.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class AppDatabase;

// Active products in the cache's row order.
struct ProductRows {
    QList<CachedProduct> products;
    // Each product's row id: where a product a delta brings back belongs.
    QList<qint64> rowids;
    // Each product's name as the cache keeps it for search (foldForSearch); an empty text where the file
    // keeps none.
    QStringList folded;
};

// The active products after row `afterRowid`, at most `limit` of them.
QCoro::Task<ProductRows> readActiveProductsAfter(AppDatabase &db, qint64 afterRowid, int limit);

struct VariantRows {
    QList<CachedVariant> variants;
    // The row of the last variant read; the next piece starts after it.
    qint64 lastRowid = 0;
};
// Every cached variant after row `afterRowid`, at most `limit` of them, in row order.
QCoro::Task<VariantRows> readVariantsAfter(AppDatabase &db, qint64 afterRowid, int limit);

struct StockRows {
    // (variant id, quantity), one per stock row.
    QList<std::pair<QString, qint64>> quantities;
    qint64 lastRowid = 0;
};
QCoro::Task<StockRows> readStockAfter(AppDatabase &db, qint64 afterRowid, int limit);

// What the cache holds for some products: the active ones among them, every variant of each of them
// (active or not), and each one's stock over all warehouses and variants (absent when it has no stock
// row), as a whole read of the catalog gives them.
struct ProductsPart {
    ProductRows rows;
    QHash<QString, QList<CachedVariant>> variantsByProduct;
    QHash<QString, qint64> stock;
};
QCoro::Task<ProductsPart> readProductsPart(AppDatabase &db, QStringList productIds);

// What readProductsPart gives for the products that own these variants: the rows a few cart lines need,
// in one read. A variant not cached, or whose product is not active, brings no product.
QCoro::Task<ProductsPart> readProductsOfVariants(AppDatabase &db, QStringList variantIds);

// The first `limit` active products in row order with what readProductsPart gives for them, in one
// short read: the catalog's first screen.
QCoro::Task<ProductsPart> readFirstProducts(AppDatabase &db, int limit);
// The active products at positions offset..offset+limit-1 in row order, with what readProductsPart
// gives for them: the tiles a page was scrolled to, read before the whole catalog is.
QCoro::Task<ProductsPart> readActiveProductsAt(AppDatabase &db, qint64 offset, int limit);
// How many active products the cache holds (a scan of an index: tens of milliseconds at a few hundred
// thousand products), on the writing connection: beside a first screen read on the reading one, never
// ahead of a scan queued there.
QCoro::Task<qint64> countActiveProducts(AppDatabase &db);

// The rate the last pull stored, as loadStoredRate reads it, on the reading connection: for a page that
// must price what it reads there before anything else has answered (a scan as the till opens), whatever
// the writing connection is busy with.
QCoro::Task<std::optional<RatePair>> readStoredRate(AppDatabase &db);

// The cached variants of these ids, in row order; ids not cached are left out.
QCoro::Task<QList<CachedVariant>> readVariantsById(AppDatabase &db, QStringList ids);

// What a scanned code finds, in one read: the variants whose sku or barcode it is and, when none is,
// the first product whose sku or barcode it is (inactive ones too); with `withProducts`, also what
// readProductsPart gives for the product found.
struct CodeLookup {
    QList<CachedVariant> variants;
    std::optional<CachedProduct> product;
    ProductsPart part;
};
QCoro::Task<CodeLookup> lookUpCode(AppDatabase &db, QString code, bool withProducts);

// The active products whose name, folded, contains `foldedQuery` (every one for an empty text) and, when
// given, that belong to the category: the first `limit` of them in row order with what readProductsPart
// gives, and whether more match.
struct FoundProducts {
    ProductsPart part;
    bool more = false;
};
QCoro::Task<FoundProducts> findActiveProducts(
    AppDatabase &db, QString foldedQuery, std::optional<QString> categoryId, int limit);
