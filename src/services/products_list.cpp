#include "services/products_list.h"

#include "config.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "format.h"
#include "utils/async.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// The picture lookup's trail, for a picture that does not show; off unless enabled
// (QT_LOGGING_RULES="velmar.catalog.products.debug=true").
Q_LOGGING_CATEGORY(lcProductsList, "velmar.catalog.products", QtInfoMsg)

namespace products_list {

namespace {

QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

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

} // namespace

QCoro::Task<Page> loadPage(OfflineRepository &offline, AppDatabase &db, QString search, QString categoryId)
{
    const auto shown = share(offline.browseProducts(search, categoryId));
    const auto categories = share(offline.listCategories());
    std::optional<SharedFuture<ProductList>> unfiltered;
    if (!categoryId.isEmpty())
        unfiltered = share(offline.browseProducts(search, QString()));

    // Every read ends before a failure is passed on, so none is left running behind the page.
    std::exception_ptr failure;
    Page page;
    page.products = co_await settled(shown, &failure);
    page.categories = co_await settled(categories, &failure);
    ProductList all;
    if (unfiltered)
        all = co_await settled(*unfiltered, &failure);
    if (failure)
        std::rethrow_exception(failure);
    countByCategory(unfiltered ? all : page.products, page);

    if (page.products.fromCache()) {
        page.stock = page.products.cachedStock();
        co_return page;
    }
    try {
        auto read = db.stockByProduct();
        page.stock = co_await std::move(read);
    } catch (...) {
        logBackgroundFailure(QStringLiteral("products list: cached stock"), std::current_exception());
        page.stock.clear();
    }
    co_return page;
}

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
    qCDebug(lcProductsList).noquote() << "[ProductsList] product=" + text(product.value(QStringLiteral("name")))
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
    const auto order = [](const QJsonObject &image) {
        const std::optional<double> sortOrder = readNumber(image.value(QStringLiteral("sortOrder")));
        return sortOrder && std::isfinite(*sortOrder) ? std::trunc(*sortOrder) : 0.0;
    };
    std::stable_sort(entries.begin(), entries.end(),
        [&order](const QJsonObject &a, const QJsonObject &b) { return order(a) < order(b); });
    const QString url = text(entries.first().value(QStringLiteral("url")));
    qCDebug(lcProductsList).noquote() << "[ProductsList]   first url=" + url
            + " keys=" + entries.first().keys().join(QStringLiteral(", "));
    const std::optional<QString> resolved = AppConfig::resolveMediaUrl(url, apiBaseUrl);
    if (resolved && *resolved != url)
        qCDebug(lcProductsList).noquote() << "[ProductsList]   resolved url=" + *resolved;
    return resolved;
}

bool isInactive(const QJsonObject &product)
{
    return product.value(QStringLiteral("isActive")) == QJsonValue(false);
}

QString secondLine(const QJsonObject &product)
{
    QStringList parts;
    const QJsonValue sku = product.value(QStringLiteral("sku"));
    if (!isAbsent(sku))
        parts << QStringLiteral("SKU-") + text(sku);
    const QJsonValue category = product.value(QStringLiteral("category"));
    if (!isAbsent(category))
        parts << text(category.toObject().value(QStringLiteral("name")));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

std::optional<StockLine> stockLine(const QJsonObject &product, std::optional<qint64> cachedTotal)
{
    const QJsonValue own = product.value(QStringLiteral("stockQuantity"));
    if (!own.isDouble() && !cachedTotal)
        return std::nullopt;
    const double quantity = own.isDouble() ? own.toDouble() : double(*cachedTotal);
    const QJsonValue unitValue = product.value(QStringLiteral("unitOfMeasure"));
    const QString unit = isAbsent(unitValue) ? QStringLiteral("piece") : text(unitValue);
    if (!(quantity > 0))
        return StockLine { QStringLiteral("نفد المخزون"), StockLevel::out };
    const QString amount
        = isWeighedUnit(unit) ? formatQuantity(unit, quantity) : formatQuantity(std::nullopt, std::trunc(quantity));
    return StockLine { QStringLiteral("المخزون: ") + amount, quantity > 10 ? StockLevel::plenty : StockLevel::low };
}

PriceFigures priceFigures(const QJsonObject &product)
{
    const QJsonValue pricingValue = product.value(QStringLiteral("pricing"));
    const QJsonObject pricing = pricingValue.toObject();
    const bool hasPricing = pricingValue.isObject();
    // The product's own currency stands in when the reply carries no pricing.
    const QString currency = text(hasPricing ? pricing.value(QStringLiteral("pricingCurrency"))
                                             : product.value(QStringLiteral("pricingCurrency")));
    const bool dollar = currency == QLatin1String("USD");
    const std::optional<double> basePrice = readNumber(product.value(QStringLiteral("basePrice")));

    std::optional<double> sellSyp = readNumber(pricing.value(QStringLiteral("sellPriceSyp")));
    if (!sellSyp && !dollar)
        sellSyp = basePrice;
    std::optional<double> sellUsd = readNumber(pricing.value(QStringLiteral("sellPriceUsd")));
    if (!sellUsd && dollar)
        sellUsd = basePrice;

    PriceFigures figures;
    if ((sellSyp && !isShownPrice(*sellSyp)) || (sellUsd && !isShownPrice(*sellUsd))) {
        figures.main = QStringLiteral("بلا سعر");
        figures.priced = false;
        return figures;
    }
    figures.main = sellSyp ? formatMoney(*sellSyp) : QStringLiteral("—");
    if (dollar)
        figures.mark = pricing.value(QStringLiteral("pricePinned")).toBool(false) ? PriceFigures::Mark::pinned
                                                                                  : PriceFigures::Mark::dollar;
    if (sellUsd)
        figures.usd = formatUsd(*sellUsd);
    return figures;
}

} // namespace products_list
