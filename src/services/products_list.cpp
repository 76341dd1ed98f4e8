/*
 * Loads a product list page by page through the offline repository and works out what a tile shows
 * from a product's JSON. The first page joins three overlapping reads (products, categories,
 * counts) and then adds cached stock. It leaves a `next` holding the search, category, source and
 * cursor, from which the following page is read. Later pages go through `take`, which drops
 * products shown before and moves the cursor on, so a caller has to pass the `next` it got back
 * into the following call. The tile helpers at the end keep no state and work only from their
 * arguments.
 */
#include "services/products_list.h"

#include "config.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/database_products_page.h"
#include "data/offline_repository.h"
#include "format.h"
#include "utils/async.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

// The picture lookup's trail, for a picture that does not show; off unless enabled
// (QT_LOGGING_RULES="velmar.catalog.products.debug=true").
Q_LOGGING_CATEGORY(lcProductsList, "velmar.catalog.products", QtInfoMsg)

namespace products_list {

namespace {

using json_text::textOf;

// QJsonObject::value gives undefined for a missing key, so a missing field and an explicit null
// count alike. An empty text is not absent.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

const char *kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return "list";
    case QJsonValue::Object:
        return "map";
    case QJsonValue::String:
        return "text";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Null:
        return "null";
    default:
        return "absent";
    }
}

// Awaits a shared read and turns its exception into a default-constructed T, keeping the first
// exception in `firstFailure`. Several awaits may share one slot. A failed read and an empty one
// look alike in the result, so the caller has to check the slot before using the value, and the
// slot has to outlive the await.
template<typename T> QCoro::Task<T> settled(SharedFuture<T> future, std::exception_ptr *firstFailure)
{
    try {
        co_return co_await future;
    } catch (...) {
        if (!*firstFailure)
            *firstFailure = std::current_exception();
    }
    co_return {};
}

// A server that has no count of products answers that read as a path it does not know.
bool isUnknownRoute(const std::exception_ptr &error)
{
    // Rethrowing gives access to the type behind the pointer. `error` must not be null, since
    // rethrow_exception requires an exception to throw.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.statusCode == 404 || e.statusCode == 405 || e.statusCode == 501;
    } catch (...) {
        return false;
    }
}

// Brings a 64-bit count into the range of int: a negative one becomes 0, and 3000000000 becomes
// 2147483647 instead of wrapping to a negative number.
int clampedCount(qint64 count)
{
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

// Replaces the counts of `page` with ready-made ones; countByCategory fills the same three fields
// when there is only a list to count.
void takeCounts(const ProductCounts &counts, Page &page)
{
    page.matching = clampedCount(counts.total);
    page.withoutCategory = clampedCount(counts.withoutCategory);
    page.counts.clear();
    for (auto it = counts.byCategory.cbegin(); it != counts.byCategory.cend(); ++it)
        page.counts.insert(it.key(), clampedCount(it.value()));
}

// The cached stock of the page's products: the one a cached page was read with, else read for them.
QCoro::Task<QHash<QString, qint64>> pageStock(AppDatabase &db, ProductList products)
{
    if (products.fromCache())
        co_return products.cachedStock();
    QStringList ids;
    ids.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i)
        ids.append(products.idAt(i));
    try {
        auto read = readStockOfProducts(db, ids);
        co_return co_await std::move(read);
    } catch (...) {
        // A failed stock read ends here: it is logged and gives an empty map, so the page still
        // loads with its products.
        logBackgroundFailure(QStringLiteral("products list: cached stock"), std::current_exception());
    }
    co_return {};
}

// Moves `next` past `page`: the places of its products not shown before.
QList<qsizetype> take(NextPage &next, const ProductsPage &page)
{
    const ProductList &products = page.products;
    const QList<qsizetype> fresh = next.cursor.take(
        products.size(), [&products](qsizetype row) { return products.idAt(row); }, std::nullopt, page.last);
    // Read after take(), which is the call that tells the cursor about this page and whether it
    // was the last.
    next.more = next.cursor.hasMore();
    return fresh;
}

// Reads `limit` products of the list from `offset`, from `source` when given, with the categories and
// the counts of the search, then the cached stock of the products read.
QCoro::Task<Page> readPage(OfflineRepository &offline, AppDatabase &db, QString search, QString categoryId,
    int pageSize, qint64 offset, int limit, std::optional<ProductsSource> source)
{
    // The three reads are set up before the first await, so they overlap instead of following one
    // another. The counts are asked of the server by name even though the page may come from the
    // cache; they are replaced below in that case.
    const auto shown = share(offline.browseProductsPage(search, categoryId, limit, offset, source));
    const auto categories = share(offline.listCategories());
    const auto serverCounts = share(offline.productCounts(search, ProductsSource::server));

    // Every read ends before a failure is passed on, so none is left running behind the page.
    std::exception_ptr failure;
    // Kept apart from `failure` because a failed count need not fail the load: the branches below
    // first look at what kind of failure it was.
    std::exception_ptr countsFailure;
    Page page;
    ProductsPage first = co_await settled(shown, &failure);
    page.categories = co_await settled(categories, &failure);
    const ProductCounts counts = co_await settled(serverCounts, &countsFailure);
    if (failure)
        std::rethrow_exception(failure);

    // The counts describe what the list is read from: the cache's when the page came from it.
    if (first.source == ProductsSource::cache || isNetworkError(countsFailure)) {
        // A count that failed for want of a network lands here too, so a page read from the server
        // can carry cached counts.
        auto read = offline.productCounts(search, ProductsSource::cache);
        takeCounts(co_await std::move(read), page);
    } else if (!countsFailure) {
        takeCounts(counts, page);
    } else if (isUnknownRoute(countsFailure)) {
        // A server that does not count: its whole list is counted, as it sends it whole.
        if (categoryId.isEmpty() && first.last && offset == 0) {
            // With no category, offset 0 and `last` set, the page in hand is the whole search
            // result and needs no second read. If one of the three did not hold, this would count
            // only a part of the list.
            countByCategory(first.products, page);
        } else {
            // No category is passed, because the counts cover all of them; with `categoryId` the
            // other categories would be missing from the map.
            auto read = offline.browseProducts(search, QString());
            countByCategory(co_await std::move(read), page);
        }
    } else {
        // Other count failures, such as a server error, fail the whole load, although the products
        // and categories were read.
        std::rethrow_exception(countsFailure);
    }

    page.next.search = search;
    page.next.categoryId = categoryId;
    page.next.source = first.source;
    page.next.cursor = PageCursor(pageSize);
    page.next.more = !first.last;
    // At offset 0 the rows are recorded in the cursor, and `more` becomes the cursor's word. For
    // another offset the cursor stays new and `more` stays what the source said.
    if (offset == 0)
        take(page.next, first);
    // The list is copied into pageStock before it is moved into the page. In the other order the
    // stock would be asked for a moved-from list.
    auto stock = pageStock(db, first.products);
    page.stock = co_await std::move(stock);
    page.products = std::move(first.products);
    co_return page;
}

} // namespace

// Hands back readPage's task directly. The empty source leaves it to the repository where the page
// comes from; the answer is kept in `next.source` for the pages that follow.
QCoro::Task<Page> loadPage(
    OfflineRepository &offline, AppDatabase &db, QString search, QString categoryId, int pageSize)
{
    return readPage(offline, db, std::move(search), std::move(categoryId), pageSize, 0, pageSize, std::nullopt);
}

// A read of kind `again` goes through readPage and brings categories and counts. The other path
// reads rows and stock only and leaves `categories`, `counts`, `matching` and `withoutCategory` at
// their defaults, so the caller must not put those over the figures on screen.
QCoro::Task<Page> loadRows(OfflineRepository &offline, AppDatabase &db, NextPage list, PageCursor::Read read)
{
    const int pageSize = list.cursor.pageSize();
    if (read.kind == PageCursor::Read::Kind::again) {
        auto again
            = readPage(offline, db, list.search, list.categoryId, pageSize, read.offset, read.limit, list.source);
        co_return co_await std::move(again);
    }
    auto rows = offline.browseProductsPage(list.search, list.categoryId, read.limit, read.offset, list.source);
    ProductsPage got = co_await std::move(rows);
    Page page;
    page.next.search = list.search;
    page.next.categoryId = list.categoryId;
    page.next.source = got.source;
    // A new cursor that has not taken these rows: of `next`, only the source and `more` tell
    // anything about this read.
    page.next.cursor = PageCursor(pageSize);
    page.next.more = !got.last;
    auto stock = pageStock(db, got.products);
    page.stock = co_await std::move(stock);
    page.products = std::move(got.products);
    co_return page;
}

QCoro::Task<MoreProducts> loadMore(OfflineRepository &offline, AppDatabase &db, NextPage next)
{
    auto read = offline.browseProductsPage(
        next.search, next.categoryId, next.cursor.pageSize(), next.cursor.offset(), next.source);
    ProductsPage got = co_await std::move(read);
    MoreProducts more;
    more.next = std::move(next);
    const QList<qsizetype> fresh = take(more.next, got);
    // A page holding nothing but repeats returns no products, yet `next` has moved on. Empty
    // `products` therefore does not mean the end of the list; `next.more` tells that.
    if (fresh.isEmpty())
        co_return more;
    auto stock = pageStock(db, got.products);
    more.stock = co_await std::move(stock);
    // With 50 rows read and 2 of them shown before, `fresh` holds 48 places and the list is
    // rebuilt from those rows. With all 50 new, the list is moved over whole.
    if (fresh.size() == got.products.size()) {
        more.products = std::move(got.products);
    } else {
        QList<QJsonObject> shown;
        shown.reserve(fresh.size());
        for (const qsizetype row : fresh)
            shown.append(got.products.at(row));
        more.products = ProductList(std::move(shown));
    }
    co_return more;
}

// A product goes either to its category or to `withoutCategory`, so `matching` is the sum of the
// two. Three products with category ids "a", "a" and "" give counts of 2 for "a", 1 without
// category and 3 matching. The old figures are cleared first, so a page can be counted again.
void countByCategory(const ProductList &products, Page &page)
{
    page.counts.clear();
    page.withoutCategory = 0;
    page.matching = int(products.size());
    for (qsizetype i = 0; i < products.size(); ++i) {
        const QString id = products.categoryIdAt(i);
        if (id.isEmpty())
            ++page.withoutCategory;
        else
            ++page.counts[id];
    }
}

std::optional<QString> firstImageUrl(const QJsonObject &product, const QString &apiBaseUrl)
{
    const QJsonValue images = product.value(QStringLiteral("images"));
    // qCDebug evaluates its operands only while the category is enabled, so this text is not built
    // in normal use.
    qCDebug(lcProductsList).noquote() << "[ProductsList] product=" + textOf(product.value(QStringLiteral("name")))
            + " images-type=" + QLatin1String(kindName(images))
            + " images-len=" + (images.isArray() ? QString::number(images.toArray().size()) : QStringLiteral("n/a"));
    if (!images.isArray() || images.toArray().isEmpty())
        return std::nullopt;
    QList<QJsonObject> entries;
    for (const QJsonValue &entry : images.toArray()) {
        if (entry.isObject())
            entries.append(entry.toObject());
    }
    if (entries.isEmpty())
        return std::nullopt;
    // The fraction is cut off, so 1.2 and 1.9 both rank as 1. A missing, unreadable or non-finite
    // value ranks as 0; a NaN let through would break the strict ordering that the sort requires.
    const auto order = [](const QJsonObject &image) {
        const std::optional<double> sortOrder = readNumber(image.value(QStringLiteral("sortOrder")));
        return sortOrder && std::isfinite(*sortOrder) ? std::trunc(*sortOrder) : 0.0;
    };
    // The sort is stable, so pictures of equal rank keep the order the product lists them in.
    std::stable_sort(entries.begin(), entries.end(),
        [&order](const QJsonObject &a, const QJsonObject &b) { return order(a) < order(b); });
    const QString url = textOf(entries.first().value(QStringLiteral("url")));
    qCDebug(lcProductsList).noquote() << "[ProductsList]   first url=" + url
            + " keys=" + entries.first().keys().join(QStringLiteral(", "));
    const std::optional<QString> resolved = AppConfig::resolveMediaUrl(url, apiBaseUrl);
    if (resolved && *resolved != url)
        qCDebug(lcProductsList).noquote() << "[ProductsList]   resolved url=" + *resolved;
    return resolved;
}

// QJsonValue compares type as well as value, so a missing field, null, 0 and the text "false" all
// leave the product active.
bool isInactive(const QJsonObject &product)
{
    return product.value(QStringLiteral("isActive")) == QJsonValue(false);
}

QString secondLine(const QJsonObject &product)
{
    QStringList parts;
    const QJsonValue sku = product.value(QStringLiteral("sku"));
    if (!isAbsent(sku))
        parts << QStringLiteral("SKU-") + textOf(sku);
    const QJsonValue category = product.value(QStringLiteral("category"));
    if (!isAbsent(category))
        parts << textOf(category.toObject().value(QStringLiteral("name")));
    // QString() equals any empty text, so a category without a name leaves no dangling separator.
    // The sku part holds at least its prefix and is not removed here.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

std::optional<StockLine> stockLine(const QJsonObject &product, std::optional<qint64> cachedTotal)
{
    const QJsonValue own = product.value(QStringLiteral("stockQuantity"));
    // Only a JSON number counts as the product's own quantity; one sent as text is passed over for
    // the cached total.
    if (!own.isDouble() && !cachedTotal)
        return std::nullopt;
    const double quantity = own.isDouble() ? own.toDouble() : double(*cachedTotal);
    const QJsonValue unitValue = product.value(QStringLiteral("unitOfMeasure"));
    const QString unit = isAbsent(unitValue) ? QStringLiteral("piece") : textOf(unitValue);
    // Negative stock counts as out, and so would a NaN, which is why the test is written as a
    // negation.
    if (!(quantity > 0))
        return StockLine { QStringLiteral("نفد المخزون"), StockLevel::out };
    // For a unit that is not weighed the fraction is cut off for display only. A quantity of 10.5
    // is formatted as 10, but its level is `plenty`, because the level compares the uncut quantity
    // with 10; exactly 10 is `low`.
    const QString amount
        = isWeighedUnit(unit) ? formatQuantity(unit, quantity) : formatQuantity(std::nullopt, std::trunc(quantity));
    return StockLine { QStringLiteral("المخزون: ") + amount, quantity > 10 ? StockLevel::plenty : StockLevel::low };
}

PriceFigures priceFigures(const QJsonObject &product)
{
    const QJsonValue pricingValue = product.value(QStringLiteral("pricing"));
    // Without a pricing object this is empty, so the lookups below find nothing and the base price
    // can step in.
    const QJsonObject pricing = pricingValue.toObject();
    const bool hasPricing = pricingValue.isObject();
    // The product's own currency stands in when the reply carries no pricing.
    const QString currency = textOf(hasPricing ? pricing.value(QStringLiteral("pricingCurrency"))
                                               : product.value(QStringLiteral("pricingCurrency")));
    const bool dollar = currency == QLatin1String("USD");
    const std::optional<double> basePrice = readNumber(product.value(QStringLiteral("basePrice")));

    // The base price fills only the figure of the product's own currency. A dollar product with
    // base price 5 and no sell prices gets 5 as its dollar figure and no lira figure, so 5 is not
    // taken for lira.
    std::optional<double> sellSyp = readNumber(pricing.value(QStringLiteral("sellPriceSyp")));
    if (!sellSyp && !dollar)
        sellSyp = basePrice;
    std::optional<double> sellUsd = readNumber(pricing.value(QStringLiteral("sellPriceUsd")));
    if (!sellUsd && dollar)
        sellUsd = basePrice;

    PriceFigures figures;
    // One figure that cannot be shown is enough to drop both. Returning here, before the mark and
    // the dollar line are set, leaves them at their empty defaults.
    if ((sellSyp && !isShownPrice(*sellSyp)) || (sellUsd && !isShownPrice(*sellUsd))) {
        figures.main = QStringLiteral("بلا سعر");
        figures.priced = false;
        return figures;
    }
    figures.main = sellSyp ? formatMoney(*sellSyp) : QStringLiteral("—");
    // Both marks belong to dollar-priced products; "pricePinned" on any other product sets none.
    // The dollar line below does not depend on the mark and also appears for a lira product that
    // has a dollar sell price.
    if (dollar)
        figures.mark = pricing.value(QStringLiteral("pricePinned")).toBool(false) ? PriceFigures::Mark::pinned
                                                                                  : PriceFigures::Mark::dollar;
    if (sellUsd)
        figures.usd = formatUsd(*sellUsd);
    return figures;
}

} // namespace products_list
