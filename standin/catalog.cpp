/*
 * Works out prices in lira and dollars, labels variants, generates barcodes and builds the product
 * documents sent to clients. For a list of products, catalogView first gathers rates, variants,
 * stock and categories, and presentProduct then assembles each product from that view without
 * touching the store. Prices pass through one calculation, priceOf, which needs only a
 * PriceContext and the product's fields. A price that cannot be computed stays empty and becomes
 * null in JSON, so it is not mistaken for zero.
 */
#include "catalog.h"

#include "rates.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

#include <cmath>

namespace standin {

namespace {
// Halves go away from zero: 2.346 becomes 234.6, then 235, then 2.35. Infinity and NaN turn into
// 0, as JSON has no way to write them.
double round2(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    return std::round(amount * 100) / 100;
}

QJsonValue optionalValue(const std::optional<double> &v)
{
    return v ? numberValue(*v) : QJsonValue(QJsonValue::Null);
}

// Zero and negative numbers count as absent. priceOf divides by the rates, so this filter is what
// keeps a zero rate from reaching the division.
std::optional<double> positive(const QJsonValue &v)
{
    auto n = readNumber(v);
    return n && *n > 0 ? n : std::nullopt;
}
} // namespace

QJsonObject embeddedAttribute(const QJsonObject &attribute)
{
    QJsonObject out = attribute;
    for (const char *key : { "companyId", "createdAt", "updatedAt", "deletedAt" })
        out.remove(QString::fromLatin1(key));
    // The colour code goes out under both names, "hexCode" and "hex"; attributes without it, such
    // as sizes, gain nothing.
    if (out.value(QStringLiteral("hexCode")).isString())
        out.insert(QStringLiteral("hex"), out.value(QStringLiteral("hexCode")));
    return out;
}

// Reads the embedded "color" and "size" objects, not their ids, so embedAttributes has to fill
// those in first. Red and L give "Red / L", a size alone gives "L", and with neither the SKU
// serves as the label, or null if there is none.
QJsonValue variantLabel(const QJsonObject &variant)
{
    QStringList parts;
    for (const char *key : { "color", "size" }) {
        const QJsonValue name = variant.value(QString::fromLatin1(key)).toObject().value(QStringLiteral("name"));
        if (name.isString() && !name.toString().isEmpty())
            parts.append(name.toString());
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" / "));
    const QJsonValue sku = variant.value(QStringLiteral("sku"));
    return sku.isString() ? sku : QJsonValue(QJsonValue::Null);
}

// Changes the variant in place and does not save it; storing the result is up to the caller.
void embedAttributes(Store &store, const QString &companyId, QJsonObject &variant)
{
    const std::pair<const char *, const char *> attributes[] = { { "colorId", "colors" }, { "sizeId", "sizes" } };
    for (const auto &[idKey, collection] : attributes) {
        const QString key = QString::fromLatin1(idKey);
        // Cuts the two letters "Id" off the key, so any key added to the table above has to end in
        // them.
        const QString embedded = key.left(key.size() - 2); // "color", "size"
        const QString id = text(variant, key);
        auto attribute = id.isEmpty() ? std::nullopt : store.find(QString::fromLatin1(collection), companyId, id);
        // An id that leads to no attribute of this company is treated like an empty one: both the
        // id and the embedded object become null, so no dangling reference remains.
        if (!attribute) {
            variant.insert(key, QJsonValue::Null);
            variant.insert(embedded, QJsonValue::Null);
        } else {
            variant.insert(embedded, embeddedAttribute(*attribute));
        }
    }
    // Must come last, since the label is built from the objects embedded by the loop.
    variant.insert(QStringLiteral("label"), variantLabel(variant));
}

// Collects what priceOf needs for a company, so that many products can be priced from a single
// read. A missing rate leaves its field empty instead of failing.
PriceContext priceContext(Store &store, const QString &companyId)
{
    PriceContext out;
    if (auto rate = currentRate(store, companyId).entry) {
        out.sellRate = positive(rate->value(QStringLiteral("sellRate")));
        out.buyRate = positive(rate->value(QStringLiteral("buyRate")));
    }
    // The company's document is looked up under its own id, hence the same id for owner and
    // document. A rounding unit that is not a number falls back to 1.
    if (auto company = store.find(QStringLiteral("companies"), companyId, companyId))
        out.step = readNumber(company->value(QStringLiteral("sypRoundingUnit"))).value_or(1);
    return out;
}

// Rounds to the nearest multiple of the step: with step 500, 12,740 gives 12,500 and 12,750 gives
// 13,000. A step below 1, zero included, means rounding to two decimals, which also avoids
// dividing by zero.
double roundSyp(double step, double amount)
{
    if (!std::isfinite(amount))
        return 0;
    if (step < 1)
        return round2(amount);
    return std::round(amount / step) * step;
}

QJsonObject Pricing::toJson() const
{
    return QJsonObject { { QStringLiteral("pricingCurrency"), currency }, { QStringLiteral("pricePinned"), pinned },
        { QStringLiteral("sellPriceSyp"), optionalValue(sellSyp) },
        { QStringLiteral("costPriceSyp"), optionalValue(costSyp) },
        { QStringLiteral("sellPriceUsd"), optionalValue(sellUsd) },
        { QStringLiteral("costPriceUsd"), optionalValue(costUsd) } };
}

// Reads the fields from the documents and leaves the arithmetic to the other overload. With no
// variant the override stays empty and the product's own base price applies.
Pricing priceOf(const PriceContext &rates, const QJsonObject &product, const QJsonObject *variant)
{
    PriceFields fields;
    fields.base = readNumber(product.value(QStringLiteral("basePrice")));
    if (variant)
        fields.override = readNumber(variant->value(QStringLiteral("priceOverride")));
    fields.cost = readNumber(product.value(QStringLiteral("costPrice")));
    fields.usd = text(product, QStringLiteral("pricingCurrency")) == QLatin1String("USD");
    fields.pinned = product.value(QStringLiteral("pricePinned")).toBool();
    fields.pinnedSell = readNumber(product.value(QStringLiteral("pinnedSellPriceSyp")));
    fields.pinnedCost = readNumber(product.value(QStringLiteral("pinnedCostPriceSyp")));
    return priceOf(rates, fields);
}

// Takes the price in the product's own currency as given and converts it to the other one. For a
// dollar product at 10 with a sell rate of 13,000 and step 500, the lira price is 130,000.
Pricing priceOf(const PriceContext &rates, const PriceFields &fields)
{
    Pricing p;
    const double base = fields.base.value_or(0);
    const double unit = fields.override.value_or(base);
    const std::optional<double> cost = fields.cost;
    p.currency = fields.usd ? QStringLiteral("USD") : QStringLiteral("SYP");
    if (fields.usd) {
        p.pinned = fields.pinned;
        p.sellUsd = round2(unit);
        if (cost)
            p.costUsd = round2(*cost);
        std::optional<double> sellRate = rates.sellRate;
        std::optional<double> buyRate = rates.buyRate;
        // A pinned product keeps the lira price it was pinned at, whatever the rate does since.
        if (p.pinned) {
            // Pinning works by replacing the rate, so variants with their own price scale along. A
            // base of 10 pinned at 120,000 gives a rate of 12,000, and a variant overridden to 12
            // then sells at 144,000. With a base of 0 no rate can be derived and the current one
            // stays.
            if (fields.pinnedSell && base > 0)
                sellRate = *fields.pinnedSell / base;
            if (fields.pinnedCost && cost && *cost > 0)
                buyRate = *fields.pinnedCost / *cost;
        }
        if (sellRate)
            p.sellSyp = roundSyp(rates.step, *sellRate * *p.sellUsd);
        if (p.costUsd && buyRate)
            p.costSyp = roundSyp(rates.step, *p.costUsd * *buyRate);
    } else {
        // A lira price that was entered directly is rounded to two decimals only; the company's
        // step applies just to amounts converted from dollars.
        p.sellSyp = round2(unit);
        if (cost)
            p.costSyp = round2(*cost);
        if (rates.sellRate)
            p.sellUsd = round2(*p.sellSyp / *rates.sellRate);
        if (p.costSyp && rates.buyRate)
            p.costUsd = round2(*p.costSyp / *rates.buyRate);
    }
    return p;
}

// TOTAL returns 0 where SUM would return NULL, so a variant with no stock rows needs no special
// case. The statement is cached and shared, so it is reset once the value has been read.
double variantStock(Store &store, const QString &companyId, const QString &variantId)
{
    SQLite::Statement &st
        = store.cached("SELECT TOTAL(quantity) FROM level_facts WHERE company_id = ? AND variant_id = ?");
    st.bind(1, companyId.toStdString());
    st.bind(2, variantId.toStdString());
    st.executeStep();
    const double total = st.getColumn(0).getDouble();
    st.reset();
    return total;
}

std::optional<QJsonObject> variantSummary(Store &store, const QString &companyId, const QString &variantId)
{
    auto variant = store.find(QStringLiteral("variants"), companyId, variantId);
    if (!variant)
        return std::nullopt;
    QJsonObject out;
    // Inserting an undefined value into a QJsonObject removes the key, so a field the variant
    // lacks is absent from the summary, not null.
    for (const char *key : { "id", "sku", "barcode", "label", "color", "size", "productId", "priceOverride" })
        out.insert(QString::fromLatin1(key), variant->value(QString::fromLatin1(key)));
    if (auto product = store.find(QStringLiteral("products"), companyId, text(*variant, QStringLiteral("productId")))) {
        QJsonObject p;
        for (const char *key : { "id", "name", "sku", "unitOfMeasure", "trackingMode", "categoryId" })
            p.insert(QString::fromLatin1(key), product->value(QString::fromLatin1(key)));
        out.insert(QStringLiteral("product"), p);
    } else {
        out.insert(QStringLiteral("product"), QJsonValue::Null);
    }
    return out;
}

// Gives a small id-and-name object for embedding in replies, or null both when the id is empty and
// when the company has no such document.
QJsonValue nameRef(Store &store, const QString &collection, const QString &companyId, const QString &id)
{
    auto doc = id.isEmpty() ? std::nullopt : store.find(collection, companyId, id);
    if (!doc)
        return QJsonValue::Null;
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), doc->value(QStringLiteral("name")) } };
}

// Digits are weighted 1 and 3 in turn from the left. For "200000000001" the sum is 2 + 3 = 5, so
// the check digit is 5. The outer remainder turns 10 into 0 when the sum is already a multiple of
// ten.
QString ean13CheckDigit(const QString &twelveDigits)
{
    int sum = 0;
    for (qsizetype i = 0; i < twelveDigits.size(); ++i)
        sum += twelveDigits.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return QString::number((10 - sum % 10) % 10);
}

// Draws counter values until one gives a code that neither a product nor a variant of the company
// uses, since barcodes entered by hand may already occupy some.
QString nextInternalBarcode(Store &store, const QString &companyId)
{
    SQLite::Statement used(store.db(),
        "SELECT EXISTS (SELECT 1 FROM product_facts WHERE company_id = ?1 AND barcode = ?2) "
        "OR EXISTS (SELECT 1 FROM variant_facts WHERE company_id = ?1 AND barcode = ?2)");
    for (;;) {
        const qint64 n = store.nextCounter(QStringLiteral("barcode:") + companyId);
        // The prefix and nine padded digits make the twelve that ean13CheckDigit expects; this
        // holds while the counter stays below 1,000,000,000.
        const QString body = QStringLiteral("200") + QStringLiteral("%1").arg(n, 9, 10, QLatin1Char('0'));
        const QString code = body + ean13CheckDigit(body);
        // SQLite refuses new bindings on a statement that has been stepped, so each round starts
        // with a reset.
        used.reset();
        used.bind(1, companyId.toStdString());
        used.bind(2, code.toStdString());
        used.executeStep();
        if (used.getColumn(0).getInt() == 0)
            return code;
    }
}

std::vector<QJsonObject> variantsOf(Store &store, const QString &companyId, const QString &productId)
{
    // The order is by creation time, with the row number deciding ties, so the variants come out
    // in the same order each time.
    SQLite::Statement &st
        = store.cached("SELECT d.body FROM variant_facts f JOIN docs d ON d.collection = 'variants' AND d.id = f.id "
                       "WHERE f.company_id = ? AND f.product_id = ? ORDER BY f.created_at, f.row");
    st.bind(1, companyId.toStdString());
    st.bind(2, productId.toStdString());
    std::vector<QJsonObject> out;
    while (st.executeStep())
        out.push_back(QJsonDocument::fromJson(QByteArray(st.getColumn(0).getText())).object());
    return out;
}

CatalogView catalogView(Store &store, const QString &companyId, const std::vector<QJsonObject> &products)
{
    CatalogView view;
    view.rates = priceContext(store, companyId);
    for (const QJsonObject &product : products) {
        const QString id = text(product, QStringLiteral("id"));
        // A product listed twice is loaded once. The entry made just below marks the id as seen,
        // even if the product turns out to have no variants.
        if (view.variantsByProduct.contains(id))
            continue;
        std::vector<QJsonObject> &variants = view.variantsByProduct[id];
        variants = variantsOf(store, companyId, id);
        for (const QJsonObject &variant : variants) {
            const QString variantId = text(variant, QStringLiteral("id"));
            view.stockByVariant[variantId] = variantStock(store, companyId, variantId);
        }
        const QString categoryId = text(product, QStringLiteral("categoryId"));
        if (!categoryId.isEmpty() && !view.categories.contains(categoryId)) {
            if (auto category = store.find(QStringLiteral("categories"), companyId, categoryId))
                view.categories[categoryId] = *category;
        }
    }
    return view;
}

// Expects a view built by catalogView with this product in its list. Otherwise the product comes
// out with no variants and zero stock, without an error.
QJsonObject presentProduct(const CatalogView &view, const QJsonObject &product)
{
    QJsonObject out = product;
    out.remove(QStringLiteral("deletedAt"));
    const QString id = text(product, QStringLiteral("id"));

    const auto category = view.categories.find(text(product, QStringLiteral("categoryId")));
    out.insert(QStringLiteral("category"),
        category == view.categories.end()
            ? QJsonValue(QJsonValue::Null)
            : QJsonObject { { QStringLiteral("id"), category->second.value(QStringLiteral("id")) },
                { QStringLiteral("name"), category->second.value(QStringLiteral("name")) },
                { QStringLiteral("imageUrl"), category->second.value(QStringLiteral("imageUrl")) } });
    QJsonArray variants;
    double total = 0;
    if (auto it = view.variantsByProduct.find(id); it != view.variantsByProduct.end()) {
        // Each variant is copied on purpose, so the fields added and removed here do not alter the
        // view.
        for (QJsonObject variant : it->second) {
            const auto stock = view.stockByVariant.find(text(variant, QStringLiteral("id")));
            const double quantity = stock == view.stockByVariant.end() ? 0 : stock->second;
            total += quantity;
            variant.remove(QStringLiteral("deletedAt"));
            variant.insert(QStringLiteral("stockQuantity"), numberValue(quantity));
            variant.insert(QStringLiteral("pricing"), priceOf(view.rates, product, &variant).toJson());
            variants.append(variant);
        }
    }
    out.insert(QStringLiteral("variants"), variants);
    out.insert(QStringLiteral("stockQuantity"), numberValue(total));
    // The product's own price, without any variant's override; the variants carry theirs in the
    // array above.
    out.insert(QStringLiteral("pricing"), priceOf(view.rates, product).toJson());
    return out;
}

} // namespace standin
