#pragma once

// The products list's reads of the cache, a page at a time: the matching, the paging and the counting
// are done by SQL on the reading connection, so a list of a few hundred thousand cached products never
// comes into memory whole.

#include "data/database_rows.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class AppDatabase;

struct CachedProductsPage {
    QList<CachedProduct> products;
    // Each product's cached stock over every warehouse and variant; absent without a stock row.
    QHash<QString, qint64> stock;
    // More matching products follow this page.
    bool more = false;
};

// The active products of the category (every category when `categoryId` is empty) whose name, sku or
// barcode contains the trimmed search once both are folded (foldForSearch, as the till and the server
// fold them: "احمد" finds "أحمد"; every one for a blank search), in the cache's row order: `limit` of
// them from `offset`, with their stock.
QCoro::Task<CachedProductsPage> readCachedProductsPage(
    AppDatabase &db, QString search, QString categoryId, int limit, qint64 offset);

struct CachedProductCounts {
    qint64 total = 0;
    qint64 withoutCategory = 0;
    QHash<QString, qint64> byCategory;
};
// How many active products match the search as readCachedProductsPage matches it, in all and per
// category.
QCoro::Task<CachedProductCounts> countCachedProducts(AppDatabase &db, QString search);

// The cached stock of these products only, over every warehouse and variant; absent without a stock row.
QCoro::Task<QHash<QString, qint64>> readStockOfProducts(AppDatabase &db, QStringList productIds);
