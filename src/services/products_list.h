#pragma once

// The products list without widgets: the load of its first page and of the next ones (through the
// offline repository, so it keeps working from the cache), the counts of the category chips, and what a tile shows of a
// product (its picture, second line, stock line and prices).

#include "data/offline_repository.h"
#include "services/page_cursor.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class AppDatabase;

namespace products_list {

// Tiles read at once: the first page shows them, and the next is read as the list nears its end.
inline constexpr int kPageSize = 50;

// Where the next page of a list is read from.
struct NextPage {
    QString search;
    QString categoryId;
    // Where the list's first page came from; the next ones come from there too.
    ProductsSource source = ProductsSource::server;
    // Where the list stands: the next page's offset and the products it has shown.
    PageCursor cursor { kPageSize };
    // Whether a page follows at all: the cursor's word when the last page came.
    bool more = false;
};

struct Page {
    // As the server (or the cache) listed them.
    QList<QJsonObject> categories;
    // Products per category id over every product that matches the search, whatever category is
    // selected; products without a category are counted in `withoutCategory`.
    QHash<QString, int> counts;
    int withoutCategory = 0;
    // Every product that matches the search: the number on the first chip.
    int matching = 0;
    // The first page of the products to show: the search within the selected category.
    ProductList products;
    // Cached stock over every warehouse, by product id, for the products of the page; empty when the
    // cache could not be read.
    QHash<QString, qint64> stock;
    NextPage next;
};

// A page after the first.
struct MoreProducts {
    ProductList products;
    QHash<QString, qint64> stock;
    NextPage next;
};

// Reads the first page of the list: the products of the search and category, the categories and the
// counts of the search (one small request), together; then the cached stock of the page's products.
// When the server cannot be reached, the page and the counts come from the cache. A server that
// does not count sends its whole list: its counts are taken from that, as are the counts of every
// category through a second read of the list when a category is selected. A failure of the product,
// category or count reads fails the load; one of the stock read does not.
QCoro::Task<Page> loadPage(
    OfflineRepository &offline, AppDatabase &db, QString search, QString categoryId, int pageSize = kPageSize);

// Reads `read` of the list `list` names (from where its first page came): `products` and `stock` are
// those of the rows read, and `next.more` whether its source says a page follows them. The pages on
// screen read again (`again`) come with the categories and counts, as loadPage reads the first page.
QCoro::Task<Page> loadRows(OfflineRepository &offline, AppDatabase &db, NextPage list, PageCursor::Read read);

// Reads the page that `next` names, from where the first page came.
QCoro::Task<MoreProducts> loadMore(OfflineRepository &offline, AppDatabase &db, NextPage next);

// Counts per category of `products` (the unfiltered list).
void countByCategory(const ProductList &products, Page &page);

// The address of the product's first picture (the lowest "sortOrder", a missing one counting as 0),
// resolved against the server's address as AppConfig::resolveMediaUrl does; none without a picture.
std::optional<QString> firstImageUrl(const QJsonObject &product, const QString &apiBaseUrl);

// Only "isActive": false exactly marks a product inactive.
bool isInactive(const QJsonObject &product);

// "SKU-" and the sku (when the product has one, empty included) and the category's name, joined by
// " · "; empty parts are dropped.
QString secondLine(const QJsonObject &product);

enum class StockLevel { out, low, plenty };
struct StockLine {
    QString text;
    StockLevel level;
};
// The stock line of a tile: the product's own "stockQuantity" when it is a number, else the cached
// total; none when neither is known.
std::optional<StockLine> stockLine(const QJsonObject &product, std::optional<qint64> cachedTotal);

// The prices of a tile. A dollar price is never shown as lira: without a lira price a dollar-priced
// product shows "—" as its main figure and its dollar price beneath. A price the till would not sell
// either (past what can be shown: isShownPrice) shows as the till shows it, "بلا سعر", alone.
struct PriceFigures {
    enum class Mark { none, pinned, dollar };
    // The lira figure, "—", or "بلا سعر" when unpriced.
    QString main;
    Mark mark = Mark::none;
    // The dollar price, when there is one.
    std::optional<QString> usd;
    // False for a price that cannot be shown: no sign, no mark and no dollar line go with it.
    bool priced = true;
};
PriceFigures priceFigures(const QJsonObject &product);

} // namespace products_list
