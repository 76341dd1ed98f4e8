#include "data/offline_repository.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/outbox.h"
#include "format.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace {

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
    if (!value || !value->isValid())
        return QJsonValue(QJsonValue::Null);
    return value->toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> readTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

double number(const QJsonValue &value)
{
    return readNumber(value).value_or(0.0);
}

QJsonObject categoryMap(const CachedCategory &category)
{
    return QJsonObject { { QStringLiteral("id"), category.id }, { QStringLiteral("name"), category.name },
        { QStringLiteral("imageUrl"), orNull(category.imageUrl) } };
}

QJsonObject decodeObject(const QString &payload)
{
    return QJsonDocument::fromJson(payload.toUtf8()).object();
}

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

} // namespace

OfflineRepository::OfflineRepository(ApiClient &api, AppDatabase &db) : m_api(api), m_db(db)
{ }

void OfflineRepository::setCompanyProbe(std::function<std::optional<QString>()> probe)
{
    m_companyProbe = std::move(probe);
}

// Every read below asks the server and keeps its failure; a coroutine cannot wait inside a catch
// block, so the cache is read after it.

QCoro::Task<QList<QJsonObject>> OfflineRepository::listCategories()
{
    std::exception_ptr failure;
    try {
        auto request = m_api.listCategories();
        co_return co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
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
    std::exception_ptr failure;
    try {
        auto request = m_api.listProducts(search, categoryId);
        co_return co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isNetworkError(failure))
        std::rethrow_exception(failure);
    auto cached = cachedProducts(search, categoryId);
    co_return co_await std::move(cached);
}

QCoro::Task<QJsonObject> OfflineRepository::getOrder(QString id)
{
    std::exception_ptr failure;
    try {
        auto request = m_api.getOrder(id);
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
        auto request = m_api.listOrders(status.value_or(QString()));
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
    auto merged = mergeWithPendingOrders(std::move(orders), status);
    co_return co_await std::move(merged);
}

QCoro::Task<QList<QJsonObject>> OfflineRepository::cachedProducts(QString search, QString categoryId)
{
    auto readProducts = m_db.activeProducts();
    const QList<CachedProduct> products = co_await std::move(readProducts);
    auto readCategories = m_db.categories();
    const QList<CachedCategory> categories = co_await std::move(readCategories);
    auto readStock = m_db.stockByProduct();
    const QHash<QString, qint64> stock = co_await std::move(readStock);
    auto readRate = loadStoredRate(m_db);
    const std::optional<RatePair> rate = co_await std::move(readRate);

    QHash<QString, CachedCategory> categoryById;
    for (const CachedCategory &category : categories)
        categoryById.insert(category.id, category);
    const QString query = search.trimmed().toLower();
    const auto contains
        = [&query](const std::optional<QString> &text) { return text && text->toLower().contains(query); };

    QList<QJsonObject> maps;
    for (const CachedProduct &product : products) {
        if (!categoryId.isEmpty() && product.categoryId != categoryId)
            continue;
        if (!query.isEmpty() && !product.name.toLower().contains(query) && !contains(product.sku)
            && !contains(product.barcode))
            continue;
        UnitPricing pricing = pricingForProduct(product, rate);
        // A price the pull could not read has no figure in either currency (the helpers would round it to 0).
        if (!isReadablePrice(product.basePrice)) {
            pricing.sellPriceSyp.reset();
            pricing.sellPriceUsd.reset();
        }
        QJsonArray images;
        if (product.imageUrl && !product.imageUrl->isEmpty())
            images.append(
                QJsonObject { { QStringLiteral("url"), *product.imageUrl }, { QStringLiteral("sortOrder"), 0 } });
        QJsonValue category(QJsonValue::Null);
        if (product.categoryId && categoryById.contains(*product.categoryId))
            category = categoryMap(categoryById.value(*product.categoryId));
        maps.append(QJsonObject {
            { QStringLiteral("id"), product.id },
            { QStringLiteral("name"), product.name },
            { QStringLiteral("sku"), orNull(product.sku) },
            { QStringLiteral("barcode"), orNull(product.barcode) },
            { QStringLiteral("categoryId"), orNull(product.categoryId) },
            { QStringLiteral("category"), category },
            { QStringLiteral("isActive"), product.isActive },
            { QStringLiteral("images"), images },
            { QStringLiteral("stockQuantity"), double(stock.value(product.id, 0)) },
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
        });
    }
    co_return maps;
}

QCoro::Task<QList<QJsonObject>> OfflineRepository::mergeWithPendingOrders(
    QList<QJsonObject> orders, std::optional<QString> status)
{
    QSet<QString> listed;
    for (const QJsonObject &order : orders) {
        const QJsonValue ref = order.value(QStringLiteral("clientRef"));
        if (ref.isString())
            listed.insert(ref.toString());
        else if (ref.isDouble())
            listed.insert(QString::number(ref.toDouble(), 'g', QLocale::FloatingPointShortest));
    }
    const std::optional<QString> company = m_companyProbe ? m_companyProbe() : std::nullopt;

    auto read = m_db.allOutbox();
    const QList<OutboxOrder> rows = co_await std::move(read);
    const bool filtered = status && !status->isEmpty();
    for (const OutboxOrder &row : rows) {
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
        const QJsonValue customer = row.customerName ? QJsonValue(*row.customerName)
            : payloadCustomer.isUndefined()          ? QJsonValue(QJsonValue::Null)
                                                     : payloadCustomer;
        const QString createdAt = row.createdAt.toString(Qt::ISODateWithMs);
        const QJsonValue items = payload.value(QStringLiteral("items"));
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
    for (QJsonObject &order : orders)
        keyed.append({ readTime(order.value(QStringLiteral("createdAt"))), std::move(order) });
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
    QJsonObject order = decodeObject(row.payload);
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
    fill(QStringLiteral("items"), QJsonArray());
    fill(QStringLiteral("payments"), QJsonArray());
    return order;
}

double OfflineRepository::estimatePendingOrderTotal(const QJsonObject &payload)
{
    double sum = 0;
    for (const QJsonValue &item : payload.value(QStringLiteral("items")).toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject line = item.toObject();
        sum += number(line.value(QStringLiteral("quantity"))) * number(line.value(QStringLiteral("unitPrice")));
    }
    const double total = sum - number(payload.value(QStringLiteral("discountTotal")))
        + number(payload.value(QStringLiteral("taxTotal")));
    return total > 0 ? total : sum;
}
