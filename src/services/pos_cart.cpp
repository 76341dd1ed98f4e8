/*
 * Holds the cart as an ordered list of lines and works out what they cost from the catalog each
 * time, so no price is kept in the cart. posSellPriceSyp decides whether an item can be sold: the
 * cart summary, the picker text and an adding scan all ask it, and take the reason from
 * lacksUsableRate or unsellableMessage when it gives none. A scan is first resolved to one
 * variant, then checked, and only then changes the cart through PosCart::add. That goes through
 * PosCart::set, where the rule that quantities are finite and above zero is enforced.
 */
#include "services/pos_cart.h"

#include "data/database.h"
#include "data/database_search.h"
#include "format.h"

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

double PosCart::quantity(const QString &variantId) const
{
    const qsizetype index = indexOf(variantId);
    return index < 0 ? 0.0 : m_lines[index].quantity;
}

void PosCart::set(const QString &variantId, double quantity)
{
    const qsizetype index = indexOf(variantId);
    // Written as a negation so that NaN, which fails every comparison, is removed too; infinity
    // needs the second test.
    if (!(quantity > 0) || !std::isfinite(quantity)) {
        if (index >= 0)
            m_lines.removeAt(index);
        return;
    }
    if (index >= 0)
        m_lines[index].quantity = quantity;
    else
        m_lines.append({ variantId, quantity });
}

// Adding -2 to a line of 2 gives 0 and removes it; adding -1 to an absent variant gives -1, and
// set then appends nothing.
void PosCart::add(const QString &variantId, double delta)
{
    set(variantId, quantity(variantId) + delta);
}

// The first match is the only one, because set appends a line only after this search found none.
qsizetype PosCart::indexOf(const QString &variantId) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].variantId == variantId)
            return i;
    }
    return -1;
}

CachedProduct standByProduct(const QString &id)
{
    CachedProduct product;
    product.id = id;
    product.name = QStringLiteral("منتج");
    product.basePrice = 0;
    product.pricingCurrency = QStringLiteral("SYP");
    product.pricePinned = false;
    product.unitOfMeasure = QStringLiteral("piece");
    product.trackingMode = QStringLiteral("none");
    product.isActive = true;
    return product;
}

namespace {

// The stored rate when its selling rate is usable.
std::optional<RatePair> usableRate(std::optional<RatePair> rate)
{
    // Only the selling side is tested, and an unusable one drops the whole pair.
    if (rate && !isUsableRate(rate->sell))
        rate.reset();
    return rate;
}

// A pinned dollar product is sold at the rate its pinned lira price implies, not at the shop's.
bool hasOwnRate(const CachedProduct &product)
{
    // The base price must be above zero because dollarSellRate divides by it.
    return product.pricePinned && product.pinnedSellPriceSyp && product.basePrice > 0;
}

// The rate a dollar price is turned into lira at: the one implied by a pinned lira price, else the
// stored selling rate; none without a usable one.
std::optional<double> dollarSellRate(const CachedProduct &product, const std::optional<RatePair> &rate)
{
    std::optional<double> sellRate = rate ? std::optional<double>(rate->sell) : std::nullopt;
    // The implied rate replaces the stored one even when that is usable: 10 dollars pinned at
    // 150000 lira gives 15000. The check below runs after this choice, so it covers both; a pinned
    // price of 0 implies a rate of 0 and gives none.
    if (hasOwnRate(product))
        sellRate = *product.pinnedSellPriceSyp / product.basePrice;
    if (!sellRate || !isUsableRate(*sellRate))
        return std::nullopt;
    return sellRate;
}

} // namespace

std::optional<double> posSellPriceSyp(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    if (!hasReadablePrice(product, variantOverride))
        return std::nullopt;
    rate = usableRate(rate);
    if (product.pricingCurrency == QLatin1String("USD")) {
        // Without a usable rate the item has no lira price at all.
        const std::optional<double> sellRate = dollarSellRate(product, rate);
        if (!sellRate)
            return std::nullopt;
        // Looked at before the rounding, which reads an amount too large to be a number as 0.
        if (!isShownPrice(*sellRate * variantOverride.value_or(product.basePrice)))
            return std::nullopt;
        // The product tested above is only a guard. The price returned comes from this calculation
        // and is tested again in its final form.
        const UnitPricing pricing = pricingForProduct(product, rate, variantOverride);
        if (!pricing.sellPriceSyp || !isShownPrice(*pricing.sellPriceSyp))
            return std::nullopt;
        return pricing.sellPriceSyp;
    }
    // Every currency code other than "USD" ends here and is handled as a lira price, so a missing
    // rate is no reason to refuse it.
    const double price = effectiveSellSyp(product, rate, variantOverride);
    if (!isShownPrice(price))
        return std::nullopt;
    return price;
}

bool lacksUsableRate(const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    // A pinned product whose lira price implies no usable rate (0 for a price, or a dollar price too
    // large for any lira one), or a dollar price too large to show at any rate, is the product's own
    // price that cannot be used: the shop's rate is not what it lacks.
    return hasReadablePrice(product, variantOverride) && product.pricingCurrency == QLatin1String("USD")
        && isShownPrice(variantOverride.value_or(product.basePrice)) && !hasOwnRate(product) && !usableRate(rate);
}

QString noUsableRateMessage()
{
    return QStringLiteral("لا يوجد سعر صرف صالح للدولار: لا يمكن بيع المنتجات المسعّرة بالدولار");
}

QString noReadablePriceMessage()
{
    return QStringLiteral("سعر هذا المنتج غير معروف: لا يمكن بيعه قبل تصحيح سعره");
}

bool hasReadablePrice(const CachedProduct &product, std::optional<double> variantOverride)
{
    // A readable variant price does not make up for an unreadable product price: both must pass.
    return isReadablePrice(product.basePrice) && (!variantOverride || isReadablePrice(*variantOverride));
}

// Meant for an item that posSellPriceSyp has already refused; for a sellable one it would still
// return the unreadable price message.
QString unsellableMessage(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    return lacksUsableRate(product, rate, variantOverride) ? noUsableRateMessage() : noReadablePriceMessage();
}

QString pickerPriceText(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    if (const std::optional<double> price = posSellPriceSyp(product, rate, variantOverride))
        return formatSyp(*price);
    return lacksUsableRate(product, rate, variantOverride) ? QStringLiteral("بلا سعر صرف") : QStringLiteral("بلا سعر");
}

// Lines whose variant the catalog does not know are skipped, since nothing ties them to a product.
double productQuantity(const PosCart &cart, const PosCatalog &catalog, const QString &productId)
{
    double total = 0;
    for (const PosCart::Line &line : cart.lines()) {
        const std::optional<CachedVariant> variant = catalog.variant(line.variantId);
        if (variant && variant->productId == productId)
            total += line.quantity;
    }
    return total;
}

CartSummary summarizeCart(const PosCart &cart, const PosCatalog &catalog)
{
    CartSummary summary;
    // Read once, so that all lines of one summary are priced at the same rate.
    const std::optional<RatePair> rate = catalog.saleRate();
    QHash<QString, double> perProduct;
    QList<QString> order;
    for (const PosCart::Line &line : cart.lines()) {
        const std::optional<CachedVariant> variant = catalog.variant(line.variantId);
        if (!variant || !(line.quantity > 0))
            continue;
        const std::optional<CachedProduct> loaded = catalog.product(variant->productId);
        const CachedProduct product = loaded ? *loaded : standByProduct(variant->productId);
        const std::optional<double> price = posSellPriceSyp(product, rate, variant->priceOverride);
        if (!price) {
            // The reason must be set before the id is appended: the empty list is what marks the
            // first unpriced line.
            if (summary.unpricedVariantIds.isEmpty())
                summary.unsellableText = unsellableMessage(product, rate, variant->priceOverride);
            summary.unpricedVariantIds.append(variant->id);
        } else
            summary.totalSyp += line.quantity * *price;
        if (loaded) {
            if (!perProduct.contains(loaded->id))
                order.append(loaded->id);
            perProduct[loaded->id] += line.quantity;
        }
    }
    // Counting waits until quantities are summed per product, because variants share one count:
    // 1.5 kg and 0.25 kg of two variants of a weighed product count 1, while 2 and 3 pieces count
    // 5.
    for (const QString &productId : order) {
        const double quantity = perProduct.value(productId);
        if (!(quantity > 0))
            continue;
        // Dereferenced without a test because `order` holds only ids that the first pass found
        // loaded.
        const std::optional<CachedProduct> product = catalog.product(productId);
        if (isWeighedUnit(product->unitOfMeasure))
            summary.count += 1;
        else
            summary.count += int(std::trunc(quantity));
    }
    return summary;
}

QList<qsizetype> filterProducts(
    const PosCatalog &catalog, const std::optional<QString> &categoryId, const QString &search)
{
    // With a flag that is never set the search cannot be stopped, which is what the dereference
    // below relies on.
    const std::atomic<bool> never(false);
    return *filterProducts(catalog, categoryId, search, never);
}

std::optional<QList<qsizetype>> filterProducts(const PosCatalog &catalog, const std::optional<QString> &categoryId,
    const QString &search, const std::atomic<bool> &stop)
{
    // The folded text is tested, so a search that folds to nothing lists the whole category
    // instead of matching names.
    const bool byName = !NameIndex::foldQuery(search).isEmpty();
    if (!byName)
        return catalog.inCategory(categoryId);
    std::optional<QList<qsizetype>> found = catalog.names()->find(search, stop);
    if (!found || !categoryId)
        return found;
    // The category is turned into its integer key once, so each match costs an integer comparison.
    // Filtering the matches in turn keeps their order.
    const int key = catalog.table().categoryKeyOf(categoryId);
    QList<qsizetype> shown;
    for (const qsizetype i : std::as_const(*found)) {
        if (catalog.table().categoryKey(i) == key)
            shown.append(i);
    }
    return shown;
}

namespace {
// The product's default quantity when it is weighed and has a usable one.
std::optional<double> weighedStep(const CachedProduct &product)
{
    // A missing, zero, negative or infinite default quantity gives none, and the scan then falls
    // back to 1.
    if (isWeighedUnit(product.unitOfMeasure) && product.defaultQuantity && *product.defaultQuantity > 0
        && std::isfinite(*product.defaultQuantity))
        return product.defaultQuantity;
    return std::nullopt;
}

ScanResult refused(const QString &message)
{
    return ScanResult { false, message, std::nullopt };
}
} // namespace

// A variant match wins over the product code. Every refusal returns before the cart is touched, so
// a refused scan leaves it as it was.
ScanResult applyScannedCode(PosCart &cart, const PosCatalog &catalog, const QString &code, int step,
    const QList<CachedVariant> &byVariantCode, const std::optional<CachedProduct> &byProductCode)
{
    CachedVariant variant;
    CachedProduct product;
    double amount = 1;
    if (!byVariantCode.isEmpty()) {
        // When several variants carry the code, the first is taken. The amount stays 1 on this
        // path, even for weighed goods.
        variant = byVariantCode.first();
        const std::optional<CachedProduct> loaded = catalog.product(variant.productId);
        product = loaded ? *loaded : standByProduct(variant.productId);
    } else {
        if (!byProductCode)
            return refused(QStringLiteral("غير موجود: ") + code);
        const std::optional<CachedProduct> loaded = catalog.product(byProductCode->id);
        if (!loaded)
            return refused(QStringLiteral("المنتج غير متوفّر في الكاش"));
        const QList<CachedVariant> variants = catalog.variantsOf(loaded->id);
        // A product code names no variant, so it is accepted only when the product has exactly
        // one.
        if (variants.size() > 1)
            return refused(QStringLiteral("اختر المتغيّر من شبكة المنتج"));
        if (variants.isEmpty())
            return refused(QStringLiteral("لا يوجد متغيّر لهذا المنتج"));
        variant = variants.first();
        product = *loaded;
        // A weighed product with a default quantity of 0.25 moves by 0.25 per scan, in either
        // direction.
        amount = weighedStep(product).value_or(1.0);
    }
    if (step < 0 && !(cart.quantity(variant.id) > 0))
        return refused(QStringLiteral("العنصر غير موجود في السلة"));
    // Only adding needs a price, so an item that has lost its price or its rate can still be
    // scanned out of the cart.
    if (step > 0 && !posSellPriceSyp(product, catalog.saleRate(), variant.priceOverride))
        return refused(unsellableMessage(product, catalog.saleRate(), variant.priceOverride));
    cart.add(variant.id, step * amount);
    return ScanResult { true, (step > 0 ? QStringLiteral("أُضيف: ") : QStringLiteral("نُقص: ")) + product.name,
        product.name };
}

QString posPriceText(double syp)
{
    if (!std::isfinite(syp))
        return QStringLiteral("0");
    // A sum past what a 64-bit whole number holds (a cart of many large lines) is written from the
    // double itself: rounding it through one would wrap it round to a negative number.
    if (std::fabs(syp) >= 9.2e18)
        return QString::number(syp, 'f', 0);
    // Halves round away from zero: 1234.5 becomes "1235" and -1234.5 becomes "-1235".
    return QString::number(std::llround(syp));
}

QString weighedUnitLabel(const QString &unit)
{
    if (unit == QLatin1String("kg"))
        return QStringLiteral("كغ");
    if (unit == QLatin1String("g"))
        return QStringLiteral("غ");
    if (unit == QLatin1String("l"))
        return QStringLiteral("لتر");
    if (unit == QLatin1String("ml"))
        return QStringLiteral("مل");
    return unit;
}

// A weighed unit without an Arabic name in weighedUnitLabel appears after the slash as its own
// code.
QString posUnitLabel(const QString &unit)
{
    if (isWeighedUnit(unit))
        return QStringLiteral("ل.س / ") + weighedUnitLabel(unit);
    return QStringLiteral("ل.س");
}

QString posCartTotalText(double syp)
{
    QString digits = posPriceText(syp);
    // The sign is taken off before grouping, since it would count as a digit: "-123456" would come
    // out as "-,123,456".
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567", then "1,234,567". Three digits or fewer get none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return (negative ? QStringLiteral("-") : QString()) + digits + QStringLiteral(" ل.س");
}
