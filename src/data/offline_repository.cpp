/*
 * Turns server replies and database rows into the same JSON maps, pages and counts, so callers can
 * treat both alike. A read holds on to the exception of its request, rethrows it unless it is a
 * network error, and otherwise goes on to the database. Cached products travel as one shared Cache
 * plus a list of row positions, from which ProductList shapes a map per call. The order list
 * passes through mergeWithPendingOrders whichever side answered. The coroutines use `this`, so the
 * repository, its client and its database must outlive every task still running.
 */
#include "data/offline_repository.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/database_products_page.h"
#include "data/database_search.h"
#include "data/outbox.h"
#include "format.h"

#include <QCoroFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>

namespace {

// An absent value becomes an explicit JSON null, so the key stays in the map instead of going
// missing.
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue isoOrNull(const std::optional<QDateTime> &value)
{
    // An invalid QDateTime would print as empty text, so it is treated like an absent one and
    // becomes null.
    if (!value || !value->isValid())
        return QJsonValue(QJsonValue::Null);
    return value->toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> readTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Milliseconds are tried first, then plain ISO text. What neither format can read gives no
    // time, which mergeWithPendingOrders sorts to the end.
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// A missing or unreadable figure counts as 0, so one bad member cannot spoil the sum in
// estimatePendingOrderTotal.
double number(const QJsonValue &value)
{
    return readNumber(value).value_or(0.0);
}

QJsonObject categoryMap(const CachedCategory &category)
{
    return QJsonObject { { QStringLiteral("id"), category.id }, { QStringLiteral("name"), category.name },
        { QStringLiteral("imageUrl"), orNull(category.imageUrl) } };
}

// Never fails: broken text, or JSON whose top level is not an object, gives an empty object.
// Callers then work from the row's columns or their own defaults.
QJsonObject decodeObject(const QString &payload)
{
    return QJsonDocument::fromJson(payload.toUtf8()).object();
}

// The status as text, so it can be compared with the text filter of listOrders: 2 becomes "2" and
// true becomes "true". A missing or null status, or one that is an array or object, counts as
// "confirmed".
QString statusOf(const QJsonObject &payload)
{
    const QJsonValue status = payload.value(QStringLiteral("status"));
    if (status.isUndefined() || status.isNull())
        return QStringLiteral("confirmed");
    if (status.isString())
        return status.toString();
    if (status.isDouble())
        return QString::number(status.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (status.isBool())
        return status.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("confirmed");
}

// The rows of `products` of the category (when one is given) whose folded name, sku or barcode
// contains the trimmed, folded search (every row for an empty search), in the cache's order: the rule
// of readCachedProductsPage.
QList<qsizetype> matchingRows(const QList<CachedProduct> &products, const QString &search, const QString &categoryId)
{
    // Folded once here, as it is the same for every row. Search text of blanks only trims to
    // nothing and so matches like an empty search.
    const QString query = foldForSearch(search.trimmed());
    const auto contains
        = [&query](const std::optional<QString> &text) { return text && foldForSearch(*text).contains(query); };
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < products.size(); ++i) {
        const CachedProduct &product = products[i];
        // A product without a category compares unequal to any given id, so it drops out as soon
        // as a category is asked for.
        if (!categoryId.isEmpty() && product.categoryId != categoryId)
            continue;
        if (!query.isEmpty() && !foldForSearch(product.name).contains(query) && !contains(product.sku)
            && !contains(product.barcode))
            continue;
        // Positions are kept instead of copies of the products; they stay valid only while the
        // products list keeps its order and length.
        rows.append(i);
    }
    return rows;
}

// Makes the read `make` starts as one the cache answers when the server cannot be reached.
template<typename Make> auto withLocalAnswer(ApiClient &api, Make make)
{
    // The guard lives just for the call of `make`, which has to start the request itself. It is
    // gone by the time the caller awaits the returned task.
    const ApiClient::LocalAnswer local(api);
    return make();
}

} // namespace

// Filled completely before a ProductList takes it, and held as const from then on, since copies of
// a list share it and their row positions point into `products`.
struct ProductList::Cache {
    QList<CachedProduct> products;
    QHash<QString, CachedCategory> categories;
    QHash<QString, qint64> stock;
    // None when no rate is stored or the stored one is not usable; pricingForProduct is then
    // called without a rate.
    std::optional<RatePair> rate;
};

ProductList::ProductList(QList<QJsonObject> maps) : m_maps(std::move(maps))
{ }

ProductList::ProductList(std::shared_ptr<const Cache> cache, QList<qsizetype> rows)
    : m_cache(std::move(cache)), m_rows(std::move(rows))
{ }

// Builds a new map on each call and keeps nothing, so a caller that needs one several times should
// hold on to it. `index` must lie within 0 to size() - 1.
QJsonObject ProductList::at(qsizetype index) const
{
    if (!m_cache)
        return m_maps.at(index);
    // Two steps: `index` picks an entry of m_rows, and that entry picks the product. With rows {4,
    // 9}, at(1) shapes products[9].
    const CachedProduct &product = m_cache->products.at(m_rows.at(index));
    UnitPricing pricing = pricingForProduct(product, m_cache->rate);
    // A price the pull could not read has no figure in either currency (the helpers would round it to 0).
    if (!isReadablePrice(product.basePrice)) {
        pricing.sellPriceSyp.reset();
        pricing.sellPriceUsd.reset();
    }
    QJsonArray images;
    if (product.imageUrl && !product.imageUrl->isEmpty())
        images.append(QJsonObject { { QStringLiteral("url"), *product.imageUrl }, { QStringLiteral("sortOrder"), 0 } });
    // A product whose category is not among the cached ones keeps its "categoryId" but gets a null
    // "category", so readers must allow for that pair.
    QJsonValue category(QJsonValue::Null);
    if (product.categoryId) {
        const auto found = m_cache->categories.constFind(*product.categoryId);
        if (found != m_cache->categories.constEnd())
            category = categoryMap(*found);
    }
    // The keys follow the server's map, with null where the cache has no value. Stock is the
    // exception: a product without a cached total shows 0.
    return QJsonObject {
        { QStringLiteral("id"), product.id },
        { QStringLiteral("name"), product.name },
        { QStringLiteral("sku"), orNull(product.sku) },
        { QStringLiteral("barcode"), orNull(product.barcode) },
        { QStringLiteral("categoryId"), orNull(product.categoryId) },
        { QStringLiteral("category"), category },
        { QStringLiteral("isActive"), product.isActive },
        { QStringLiteral("images"), images },
        { QStringLiteral("stockQuantity"), double(m_cache->stock.value(product.id, 0)) },
        { QStringLiteral("unitOfMeasure"), product.unitOfMeasure },
        { QStringLiteral("basePrice"),
            isReadablePrice(product.basePrice) ? QJsonValue(product.basePrice) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("pricing"),
            QJsonObject { { QStringLiteral("pricingCurrency"), pricing.pricingCurrency },
                { QStringLiteral("pricePinned"), pricing.pricePinned },
                { QStringLiteral("sellPriceSyp"), orNull(pricing.sellPriceSyp) },
                { QStringLiteral("costPriceSyp"), orNull(pricing.costPriceSyp) },
                { QStringLiteral("sellPriceUsd"), orNull(pricing.sellPriceUsd) },
                { QStringLiteral("costPriceUsd"), orNull(pricing.costPriceUsd) } } },
        { QStringLiteral("updatedAt"), isoOrNull(product.updatedAt) },
    };
}

QString ProductList::categoryIdAt(qsizetype index) const
{
    if (m_cache)
        return m_cache->products.at(m_rows.at(index)).categoryId.value_or(QString());
    const QJsonValue id = m_maps.at(index).value(QStringLiteral("categoryId"));
    // A numeric id is written in 'f' form so that it never takes an exponent: 1000000 stays
    // "1000000", where the 'g' form could give "1e+06" and match no key.
    if (id.isDouble())
        return QString::number(id.toDouble(), 'f', QLocale::FloatingPointShortest);
    return id.toString();
}

QString ProductList::idAt(qsizetype index) const
{
    if (m_cache)
        return m_cache->products.at(m_rows.at(index)).id;
    const QJsonValue id = m_maps.at(index).value(QStringLiteral("id"));
    if (id.isDouble())
        return QString::number(id.toDouble(), 'f', QLocale::FloatingPointShortest);
    return id.toString();
}

QList<QJsonObject> ProductList::toList() const
{
    // The server's maps are handed back as they are. For a cached list every row gets shaped here,
    // the cost that at() otherwise spreads out.
    if (!m_cache)
        return m_maps;
    QList<QJsonObject> maps;
    maps.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        maps.append(at(i));
    return maps;
}

QHash<QString, qint64> ProductList::cachedStock() const
{
    return m_cache ? m_cache->stock : QHash<QString, qint64>();
}

OfflineRepository::OfflineRepository(ApiClient &api, AppDatabase &db) : m_api(api), m_db(db)
{ }

void OfflineRepository::setCompanyProbe(std::function<std::optional<QString>()> probe)
{
    // Kept as a function and called for each merge, so a change of company takes effect at the
    // next order list.
    m_companyProbe = std::move(probe);
}

// Every read below asks the server and keeps its failure; a coroutine cannot wait inside a catch
// block, so the cache is read after it.

QCoro::Task<QList<QJsonObject>> OfflineRepository::listCategories()
{
    std::exception_ptr failure;
    try {
        auto request = withLocalAnswer(m_api, [this] { return m_api.listCategories(); });
        co_return co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The try block either returned or stored an exception, so `failure` is set here. Rethrowing
    // the stored pointer keeps the exception's own type for the caller.
    if (!isNetworkError(failure))
        std::rethrow_exception(failure);
    auto read = m_db.categories();
    const QList<CachedCategory> categories = co_await std::move(read);
    QList<QJsonObject> maps;
    maps.reserve(categories.size());
    for (const CachedCategory &category : categories)
        maps.append(categoryMap(category));
    co_return maps;
}

QCoro::Task<QList<QJsonObject>> OfflineRepository::listProducts(QString search, QString categoryId)
{
    // Shares the whole read with browseProducts, then shapes every product at once; for a large
    // cache the lazy list is the cheaper one to use.
    auto read = browseProducts(std::move(search), std::move(categoryId));
    const ProductList products = co_await std::move(read);
    co_return products.toList();
}

QCoro::Task<ProductList> OfflineRepository::browseProducts(QString search, QString categoryId)
{
    std::exception_ptr failure;
    try {
        // The request gets the arguments without moving from them, because the cache read below
        // needs the same search and category if the server fails.
        auto request = withLocalAnswer(m_api, [&] { return m_api.listProducts(search, categoryId); });
        co_return ProductList(co_await std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isNetworkError(failure))
        std::rethrow_exception(failure);
    auto cached = cachedProducts(search, categoryId);
    co_return co_await std::move(cached);
}

QCoro::Task<ProductsPage> OfflineRepository::browseProductsPage(
    QString search, QString categoryId, int limit, qint64 offset, std::optional<ProductsSource> from)
{
    std::exception_ptr failure;
    // An empty `from` also passes this test, so a first page asks the server. Only a list already
    // settled on the cache goes straight to the database.
    if (from != ProductsSource::cache) {
        try {
            // A list whose pages come from the server has no other answer for its next one.
            auto request = from
                ? m_api.listProductsPage(search, categoryId, limit, offset)
                : withLocalAnswer(m_api, [&] { return m_api.listProductsPage(search, categoryId, limit, offset); });
            ListPage page = co_await std::move(request);
            // The count has to be taken before page.items is moved into the list below.
            const qint64 count = page.items.size();
            ProductsPage out;
            // A full page is last only if the total says so. With limit 50, offset 100, 50 items
            // and a total of 150, 100 + 50 reaches 150 and no empty page has to be fetched to find
            // out. Without a total, those 50 items leave `last` false.
            out.last = page.whole || count < limit || (page.total && offset + count >= *page.total);
            out.products = ProductList(std::move(page.items));
            co_return out;
        } catch (...) {
            failure = std::current_exception();
        }
        // A list settled on the server must not go on with cached rows, so here even a network
        // error reaches the caller.
        if (from == ProductsSource::server || !isNetworkError(failure))
            std::rethrow_exception(failure);
    }
    auto cached = cachedProductsPage(search, categoryId, limit, offset);
    co_return co_await std::move(cached);
}

QCoro::Task<ProductCounts> OfflineRepository::productCounts(QString search, std::optional<ProductsSource> from)
{
    std::exception_ptr failure;
    if (from != ProductsSource::cache) {
        try {
            auto request = withLocalAnswer(m_api, [&] { return m_api.productCounts(search); });
            const QJsonObject reply = co_await std::move(request);
            const auto count = [](const QJsonValue &value) { return qint64(readNumber(value).value_or(0)); };
            ProductCounts counts;
            counts.withoutCategory = count(reply.value(QStringLiteral("withoutCategory")));
            // The sum runs along in case the total is missing: 3 without a category plus 5 and 2
            // in two categories gives 10. A count that cannot be read adds 0.
            qint64 sum = counts.withoutCategory;
            const QJsonObject byCategory = reply.value(QStringLiteral("byCategory")).toObject();
            for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
                counts.byCategory.insert(it.key(), count(it.value()));
                sum += counts.byCategory.value(it.key());
            }
            // A reply without its total still says how many there are.
            const std::optional<double> total = readNumber(reply.value(QStringLiteral("total")));
            counts.total = total ? qint64(*total) : sum;
            co_return counts;
        } catch (...) {
            failure = std::current_exception();
        }
        if (from == ProductsSource::server || !isNetworkError(failure))
            std::rethrow_exception(failure);
    }
    auto cached = cachedProductCounts(search);
    co_return co_await std::move(cached);
}

QCoro::Task<QJsonObject> OfflineRepository::getOrder(QString id)
{
    std::exception_ptr failure;
    try {
        auto request = withLocalAnswer(m_api, [&] { return m_api.getOrder(id); });
        co_return co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isNetworkError(failure))
        std::rethrow_exception(failure);
    auto read = m_db.cachedOrderById(id);
    const std::optional<CachedOrder> row = co_await std::move(read);
    if (!row)
        throw ApiException(QStringLiteral("الطلب غير متوفر محلياً الآن"), 404);
    co_return mapCachedOrderPayload(*row);
}

QCoro::Task<QList<QJsonObject>> OfflineRepository::listOrders(std::optional<QString> status)
{
    std::exception_ptr failure;
    QList<QJsonObject> orders;
    try {
        auto request = withLocalAnswer(m_api, [&] { return m_api.listOrders(status.value_or(QString())); });
        // Assigned only when the request succeeds, so after a failure `orders` is still empty and
        // the cached rows below cannot mix with server ones.
        orders = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isNetworkError(failure))
            std::rethrow_exception(failure);
        auto read = m_db.cachedOrdersList(status);
        const QList<CachedOrder> rows = co_await std::move(read);
        for (const CachedOrder &row : rows)
            orders.append(mapCachedOrderPayload(row));
    }
    // Done for the server's reply as well: a sale can still be waiting in the outbox while the
    // server is answering.
    auto merged = mergeWithPendingOrders(std::move(orders), status);
    co_return co_await std::move(merged);
}

QCoro::Task<ProductList> OfflineRepository::cachedProducts(QString search, QString categoryId)
{
    // Queued together: the worker reads them back to back.
    auto readProducts = m_db.activeProducts();
    auto readCategories = m_db.categories();
    auto readStock = m_db.stockByProduct();
    auto readRate = loadStoredRate(m_db);
    // Held by a shared pointer because three parties use it: this coroutine, the search on the
    // worker thread and the finished list.
    auto cache = std::make_shared<ProductList::Cache>();
    cache->products = co_await std::move(readProducts);
    const QList<CachedCategory> categories = co_await std::move(readCategories);
    for (const CachedCategory &category : categories)
        cache->categories.insert(category.id, category);
    cache->stock = co_await std::move(readStock);
    cache->rate = co_await std::move(readRate);
    // A stored rate of 0 (or worse) would turn every dollar price into 0 lira: it counts as no rate.
    if (cache->rate && !isUsableRate(cache->rate->sell))
        cache->rate.reset();
    // Searching a large cache takes longer than a frame: a worker does it.
    QFuture<QList<qsizetype>> matching
        = QtConcurrent::run([cache, search = std::move(search), categoryId = std::move(categoryId)] {
              return matchingRows(cache->products, search, categoryId);
          });
    auto matched = qCoro(matching).waitForFinished();
    // Waiting this way leaves the calling thread free for its event loop; the result is taken only
    // after the search has finished.
    co_await std::move(matched);
    co_return ProductList(std::move(cache), matching.takeResult());
}

QCoro::Task<ProductsPage> OfflineRepository::cachedProductsPage(
    QString search, QString categoryId, int limit, qint64 offset)
{
    // Queued together: the page on the reading connection, the rest on the worker.
    auto readPage = readCachedProductsPage(m_db, search, categoryId, limit, offset);
    auto readCategories = m_db.categories();
    auto readRate = loadStoredRate(m_db);
    CachedProductsPage page = co_await std::move(readPage);
    auto cache = std::make_shared<ProductList::Cache>();
    const QList<CachedCategory> categories = co_await std::move(readCategories);
    for (const CachedCategory &category : categories)
        cache->categories.insert(category.id, category);
    cache->rate = co_await std::move(readRate);
    // The same test as in cachedProducts, so that a page prices a product just as the full list
    // does.
    if (cache->rate && !isUsableRate(cache->rate->sell))
        cache->rate.reset();
    cache->products = std::move(page.products);
    cache->stock = std::move(page.stock);
    QList<qsizetype> rows(cache->products.size());
    // The page holds only matching products already, so its rows are simply 0, 1, 2 and so on.
    // They are counted before `cache` is moved away.
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    ProductsPage out;
    // The caller passes this back as `from` for the next page, which keeps the whole list on the
    // cache.
    out.source = ProductsSource::cache;
    out.last = !page.more;
    out.products = ProductList(std::move(cache), std::move(rows));
    co_return out;
}

QCoro::Task<ProductCounts> OfflineRepository::cachedProductCounts(QString search)
{
    auto read = countCachedProducts(m_db, std::move(search));
    CachedProductCounts cached = co_await std::move(read);
    ProductCounts counts;
    counts.total = cached.total;
    counts.withoutCategory = cached.withoutCategory;
    counts.byCategory = std::move(cached.byCategory);
    co_return counts;
}

QCoro::Task<QList<QJsonObject>> OfflineRepository::mergeWithPendingOrders(
    QList<QJsonObject> orders, std::optional<QString> status)
{
    // The references of the orders already in the list. An outbox row carrying one of them is a
    // sale listed already and would otherwise show twice. Numbers are turned into text, as the
    // outbox keeps its references as text.
    QSet<QString> listed;
    for (const QJsonObject &order : orders) {
        const QJsonValue ref = order.value(QStringLiteral("clientRef"));
        if (ref.isString())
            listed.insert(ref.toString());
        else if (ref.isDouble())
            listed.insert(QString::number(ref.toDouble(), 'g', QLocale::FloatingPointShortest));
    }
    // Asked once, before the read suspends, so all rows are judged by the same company even if the
    // session changes meanwhile. An unset probe must not be called: an empty std::function throws.
    const std::optional<QString> company = m_companyProbe ? m_companyProbe() : std::nullopt;

    auto read = m_db.allOutbox();
    const QList<OutboxOrder> rows = co_await std::move(read);
    const bool filtered = status && !status->isEmpty();
    for (const OutboxOrder &row : rows) {
        // Rows that failed are let through along with the pending ones, so such a sale stays
        // visible; "localOutboxStatus" tells them apart.
        if (row.kind != kOutboxKindOrder || row.status == kOutboxSynced || listed.contains(row.clientRef))
            continue;
        if (company && !outboxBelongsTo(row, *company))
            continue;
        const QJsonObject payload = decodeObject(row.payload);
        const QString orderStatus = statusOf(payload);
        if (filtered && *status != orderStatus)
            continue;
        const QJsonValue payments = payload.value(QStringLiteral("payments"));
        const bool anyPayment = payments.isArray() && !payments.toArray().isEmpty();
        const QJsonValue payloadCustomer = payload.value(QStringLiteral("customerName"));
        // The row's own name wins over the payload's. An undefined value is turned into null,
        // because a QJsonObject does not store undefined ones and the key would be lost.
        const QJsonValue customer = row.customerName ? QJsonValue(*row.customerName)
            : payloadCustomer.isUndefined()          ? QJsonValue(QJsonValue::Null)
                                                     : payloadCustomer;
        const QString createdAt = row.createdAt.toString(Qt::ISODateWithMs);
        const QJsonValue items = payload.value(QStringLiteral("items"));
        // Takes the shape of a server order so that both kinds can share one list. The "local-"
        // prefix marks an id that comes from the client reference, and "pendingSync" marks the
        // entry as unsent.
        orders.append(QJsonObject {
            { QStringLiteral("id"), QStringLiteral("local-") + row.clientRef },
            { QStringLiteral("clientRef"), row.clientRef },
            { QStringLiteral("orderNumber"), QStringLiteral("معلّق") },
            { QStringLiteral("status"), orderStatus },
            { QStringLiteral("paymentStatus"), anyPayment ? QStringLiteral("partial") : QStringLiteral("unpaid") },
            { QStringLiteral("customerName"), customer },
            { QStringLiteral("grandTotal"), estimatePendingOrderTotal(payload) },
            { QStringLiteral("paidTotal"), 0 },
            { QStringLiteral("createdAt"), createdAt },
            { QStringLiteral("updatedAt"), createdAt },
            { QStringLiteral("pendingSync"), true },
            { QStringLiteral("localOutboxStatus"), row.status },
            { QStringLiteral("items"), items.isArray() ? items : QJsonArray() },
            { QStringLiteral("payments"), payments.isArray() ? payments : QJsonArray() },
        });
    }

    // Newest first; entries without a readable time last.
    QList<std::pair<std::optional<QDateTime>, QJsonObject>> keyed;
    keyed.reserve(orders.size());
    // Each time is parsed once here instead of in every comparison. It is read before the order is
    // moved, since a braced list is evaluated from left to right.
    for (QJsonObject &order : orders)
        keyed.append({ readTime(order.value(QStringLiteral("createdAt"))), std::move(order) });
    // Times compare as instants, so 12:00+03:00 counts as older than 10:00Z. Two entries without a
    // time are equal, which keeps the ordering consistent, and the stable sort leaves equal
    // entries as they came: listed orders before outbox ones.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    QList<QJsonObject> sorted;
    sorted.reserve(keyed.size());
    for (auto &entry : keyed)
        sorted.append(std::move(entry.second));
    co_return sorted;
}

QJsonObject OfflineRepository::mapCachedOrderPayload(const CachedOrder &row)
{
    // A payload that cannot be decoded gives an empty object, and the order is then built from the
    // columns alone.
    QJsonObject order = decodeObject(row.payload);
    // Only a missing or null member is replaced. A 0 or an empty text in the payload is a real
    // value and stays, even where the column differs.
    const auto fill = [&order](const QString &key, const QJsonValue &value) {
        const QJsonValue present = order.value(key);
        if (present.isUndefined() || present.isNull())
            order.insert(key, value);
    };
    fill(QStringLiteral("id"), row.id);
    fill(QStringLiteral("orderNumber"), row.orderNumber);
    fill(QStringLiteral("status"), row.status);
    fill(QStringLiteral("paymentStatus"), row.paymentStatus);
    fill(QStringLiteral("customerName"), orNull(row.customerName));
    fill(QStringLiteral("grandTotal"), row.grandTotal);
    fill(QStringLiteral("paidTotal"), row.paidTotal);
    fill(QStringLiteral("createdAt"), isoOrNull(row.createdAt));
    fill(QStringLiteral("updatedAt"), isoOrNull(row.updatedAt));
    // Readers can rely on finding these two lists, if only as empty arrays.
    fill(QStringLiteral("items"), QJsonArray());
    fill(QStringLiteral("payments"), QJsonArray());
    return order;
}

double OfflineRepository::estimatePendingOrderTotal(const QJsonObject &payload)
{
    double sum = 0;
    for (const QJsonValue &item : payload.value(QStringLiteral("items")).toArray()) {
        // Entries that are not objects are passed over; a payload without an items array adds
        // nothing.
        if (!item.isObject())
            continue;
        const QJsonObject line = item.toObject();
        sum += number(line.value(QStringLiteral("quantity"))) * number(line.value(QStringLiteral("unitPrice")));
    }
    // Two items at 50 and one at 20 make 120; a discount of 20 and a tax of 5 bring the total to
    // 105.
    const double total = sum - number(payload.value(QStringLiteral("discountTotal")))
        + number(payload.value(QStringLiteral("taxTotal")));
    return total > 0 ? total : sum;
}
