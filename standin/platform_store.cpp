/*
 * Turns a product of the shared catalogue, kept without a company, into a company's own product
 * and variants, and works out whether a shared product can be listed and which company types it
 * serves. Prices pass through one conversion to SYP, which the listing check and the adoption both
 * use. An adoption record ties the shared product to the company's copy and maps shared variant
 * ids to the company's own, so adopting again adds only the variants still lacking. That record is
 * written after the product and its variants, because it holds their ids.
 */
#include "platform_store.h"

#include "catalog.h"
#include "rates.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>

#include <cmath>

namespace standin {

namespace {
QString product()
{
    return QStringLiteral("products");
}

// The company's colour or size of that name, made when the company has none yet.
QString attributeId(Store &store, const QString &companyId, const QString &collection, const QString &name)
{
    // The comparison is exact, so names differing only in case become two attributes.
    for (const QJsonObject &attribute : store.all(collection, companyId)) {
        if (text(attribute, QStringLiteral("name")) == name)
            return text(attribute, QStringLiteral("id"));
    }
    QJsonObject attribute { { QStringLiteral("name"), name } };
    // A new size goes to the end of the list: with three sizes stored it gets 4. Colours are given
    // no order.
    if (collection == QLatin1String("sizes"))
        attribute.insert(QStringLiteral("sortOrder"), qint64(store.all(collection, companyId).size()) + 1);
    return text(store.insert(collection, companyId, attribute), QStringLiteral("id"));
}

// The colour or size is an object inside the variant. When it is missing, or its name is not a
// string, the result is empty, which callers read as "has none".
QString nameOf(const QJsonObject &variant, const char *key)
{
    const QJsonValue name = variant.value(QString::fromLatin1(key)).toObject().value(QStringLiteral("name"));
    return name.isString() ? name.toString().trimmed() : QString();
}

// An empty string is stored as null, and so is a value that is not a string.
QJsonValue textOrNull(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() && !v.toString().isEmpty() ? v : QJsonValue(QJsonValue::Null);
}
} // namespace

// Looks the rate up under an empty company id, so a shop's own rate is not asked for. A missing,
// zero, negative or non-finite sell rate gives no value, which lets callers multiply without
// checking again.
std::optional<double> platformRate(Store &store)
{
    const auto entry = currentRate(store, QString()).entry;
    if (!entry)
        return std::nullopt;
    const auto rate = readNumber(entry->value(QStringLiteral("sellRate")));
    if (!rate || !std::isfinite(*rate) || *rate <= 0)
        return std::nullopt;
    return rate;
}

// A price in USD is multiplied by the rate and rounded to a whole number: 1.25 at a rate of 13001
// is 16251.25, giving 16251. A price in any other currency, or with none named, is returned as it
// stands, unrounded and without needing a rate.
std::optional<double> wholesaleSyp(const QJsonValue &price, const QString &currency, std::optional<double> rate)
{
    const auto amount = readNumber(price);
    if (!amount || *amount <= 0)
        return std::nullopt;
    if (currency == QLatin1String("USD")) {
        if (!rate)
            return std::nullopt;
        return std::round(*amount * *rate);
    }
    return *amount;
}

// Gives the first reason that keeps a product out of the listing, or no value when it can be
// listed.
std::optional<QString> storeListingReason(const QJsonObject &product, std::optional<double> rate)
{
    const QString purpose = text(product, QStringLiteral("purpose"));
    if (purpose != QLatin1String("wholesale") && purpose != QLatin1String("both"))
        return QStringLiteral("template");
    // Only an explicit false counts; a product without the field is treated as active.
    if (product.value(QStringLiteral("isActive")) == QJsonValue(false))
        return QStringLiteral("inactive");
    const QString currency = text(product, QStringLiteral("wholesaleCurrency"));
    const auto price = readNumber(product.value(QStringLiteral("wholesalePrice")));
    if (!price || *price <= 0)
        return QStringLiteral("unpriced");
    // The price is already known to be positive here, so the conversion can fail only for a USD
    // price with no rate.
    if (!wholesaleSyp(product.value(QStringLiteral("wholesalePrice")), currency, rate))
        return QStringLiteral("no_rate");
    return std::nullopt;
}

// Walks from the category up to its root, and each level with a list of company types must include
// this one. An empty list restricts nothing, so a leaf without a list under a parent that names
// one type serves that type alone. No category at all serves everyone.
bool sharedCategoryServes(Store &store, const QString &categoryId, const QString &companyType)
{
    // The tree is kept free of loops, but a walk that stops at a category seen before costs nothing.
    QStringList seen;
    QString id = categoryId;
    while (!id.isEmpty() && !seen.contains(id)) {
        seen.append(id);
        const auto category = store.find(platform::categories(), QString(), id);
        // An id that leads to no category ends the walk as if the root had been reached.
        if (!category)
            return true;
        const QJsonArray kinds = category->value(QStringLiteral("targetCompanyTypes")).toArray();
        if (!kinds.isEmpty() && !kinds.contains(QJsonValue(companyType)))
            return false;
        id = text(*category, QStringLiteral("parentId"));
    }
    return true;
}

bool sharedProductServes(Store &store, const QJsonObject &product, const QString &companyType)
{
    return sharedCategoryServes(store, text(product, QStringLiteral("categoryId")), companyType);
}

// Colour comes before size, as in "Red / XL", and one alone stands without the separator. The SKU
// is used only when both are missing, and a fixed word for "default" when there is no SKU either.
QString sharedVariantLabel(const QJsonObject &variant)
{
    QStringList parts;
    for (const char *key : { "color", "size" }) {
        const QString name = nameOf(variant, key);
        if (!name.isEmpty())
            parts.append(name);
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" / "));
    const QString sku = text(variant, QStringLiteral("sku"));
    return sku.isEmpty() ? QStringLiteral("افتراضي") : sku;
}

// A record counts only while the company still has the product it points to. Otherwise the shared
// product is reported as not adopted, and adopting it makes a fresh copy.
std::optional<QJsonObject> adoptionOf(Store &store, const QString &companyId, const QString &sharedProductId)
{
    auto record = store.findByRef(platform::adoptions(), companyId, sharedProductId);
    if (!record)
        return std::nullopt;
    if (!store.find(product(), companyId, text(*record, QStringLiteral("productId"))))
        return std::nullopt;
    return record;
}

// Can be called again for the same shared product: the existing copy is kept, and the prices in
// the options matter only when the product is first created.
Adoption adoptSharedProduct(Context &ctx, const QJsonObject &shared, const AdoptOptions &options)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    const QString sharedId = text(shared, QStringLiteral("id"));
    const std::optional<double> rate = platformRate(store);

    Adoption out;
    QJsonObject variantMap;
    std::optional<QJsonObject> record = adoptionOf(store, company, sharedId);
    QJsonObject own;
    if (record) {
        out.productId = text(*record, QStringLiteral("productId"));
        variantMap = record->value(QStringLiteral("variants")).toObject();
        // Dereferenced without a check because adoptionOf has just found this same product.
        own = *store.find(product(), company, out.productId);
    } else {
        const std::optional<double> wholesale = wholesaleSyp(
            shared.value(QStringLiteral("wholesalePrice")), text(shared, QStringLiteral("wholesaleCurrency")), rate);
        const std::optional<double> base
            = options.basePrice ? options.basePrice : readNumber(shared.value(QStringLiteral("suggestedPrice")));
        // The caller's cost comes first, then the suggested cost, then the wholesale price in SYP.
        // With neither of the first two, a wholesale price of 2 USD at a rate of 13000 gives
        // 26000; with no rate the cost is stored as null.
        const std::optional<double> cost = options.costPrice
            ? options.costPrice
            : (readNumber(shared.value(QStringLiteral("suggestedCostPrice")))
                    ? readNumber(shared.value(QStringLiteral("suggestedCostPrice")))
                    : wholesale);
        QJsonArray images;
        for (const QJsonValue &image : shared.value(QStringLiteral("images")).toArray()) {
            QJsonObject copy = image.toObject();
            // Replaces the shared image's id, so the copy's images do not carry the ids of the
            // originals.
            copy.insert(QStringLiteral("id"), newId());
            images.append(copy);
        }
        // The category is left null because the shared product's category id belongs to the shared
        // tree, not to the company. A missing base price becomes 0, while a missing cost stays
        // null.
        own = store.insert(product(), company,
            QJsonObject { { QStringLiteral("name"), shared.value(QStringLiteral("name")) },
                { QStringLiteral("sku"), textOrNull(shared, QStringLiteral("sku")) },
                { QStringLiteral("barcode"), textOrNull(shared, QStringLiteral("barcode")) },
                { QStringLiteral("description"), textOrNull(shared, QStringLiteral("description")) },
                { QStringLiteral("categoryId"), QJsonValue::Null },
                { QStringLiteral("basePrice"), base ? numberValue(*base) : QJsonValue(0) },
                { QStringLiteral("costPrice"), cost ? numberValue(*cost) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("pricingCurrency"), QStringLiteral("SYP") }, { QStringLiteral("pricePinned"), false },
                { QStringLiteral("pinnedSellPriceSyp"), QJsonValue::Null },
                { QStringLiteral("pinnedCostPriceSyp"), QJsonValue::Null },
                { QStringLiteral("unitOfMeasure"),
                    text(shared, QStringLiteral("unitOfMeasure")).isEmpty()
                        ? QStringLiteral("piece")
                        : text(shared, QStringLiteral("unitOfMeasure")) },
                { QStringLiteral("defaultQuantity"), shared.value(QStringLiteral("defaultQuantity")) },
                { QStringLiteral("images"), images },
                { QStringLiteral("productionDate"), shared.value(QStringLiteral("productionDate")) },
                { QStringLiteral("expiryDate"), shared.value(QStringLiteral("expiryDate")) },
                { QStringLiteral("trackingMode"), QStringLiteral("none") },
                { QStringLiteral("warrantyMonths"), QJsonValue::Null }, { QStringLiteral("isActive"), true },
                { QStringLiteral("platformProductId"), sharedId } });
        out.productId = text(own, QStringLiteral("id"));
        out.created = true;
    }

    // The shared variants asked for; a product without variants is one sellable unit.
    QList<QJsonObject> wanted;
    const QJsonArray sharedVariants = shared.value(QStringLiteral("variants")).toArray();
    if (sharedVariants.isEmpty()) {
        // This unit's id is empty; it serves as its key in the variant map and makes
        // platformVariantId null below. The variant choice in the options is not applied to it.
        wanted.append(QJsonObject { { QStringLiteral("id"), QString() },
            { QStringLiteral("sku"), shared.value(QStringLiteral("sku")) },
            { QStringLiteral("barcode"), shared.value(QStringLiteral("barcode")) } });
    } else {
        for (const QJsonValue &v : sharedVariants) {
            const QJsonObject variant = v.toObject();
            // An empty choice means every variant; a chosen id the product does not have is passed
            // over.
            if (options.variantIds.isEmpty() || options.variantIds.contains(text(variant, QStringLiteral("id"))))
                wanted.append(variant);
        }
    }
    for (const QJsonObject &variant : wanted) {
        const QString sharedVariantId = text(variant, QStringLiteral("id"));
        const QString known = variantMap.value(sharedVariantId).toString();
        // A mapped variant that the company no longer has is created again, and its new id
        // replaces the old one in the map.
        if (!known.isEmpty() && store.find(QStringLiteral("variants"), company, known)) {
            out.variants[sharedVariantId] = known;
            continue;
        }
        QJsonObject copy { { QStringLiteral("productId"), out.productId },
            { QStringLiteral("sku"), textOrNull(variant, QStringLiteral("sku")) },
            { QStringLiteral("barcode"), textOrNull(variant, QStringLiteral("barcode")) },
            { QStringLiteral("priceOverride"), QJsonValue::Null }, { QStringLiteral("isActive"), true },
            { QStringLiteral("platformVariantId"),
                sharedVariantId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sharedVariantId) } };
        // Shared variants carry colour and size by name, while the company's variants refer to its
        // own ids. Two red variants share one colour, since the second finds what the first
        // created.
        const QString colour = nameOf(variant, "color");
        const QString size = nameOf(variant, "size");
        copy.insert(QStringLiteral("colorId"),
            colour.isEmpty() ? QJsonValue(QJsonValue::Null)
                             : QJsonValue(attributeId(store, company, QStringLiteral("colors"), colour)));
        copy.insert(QStringLiteral("sizeId"),
            size.isEmpty() ? QJsonValue(QJsonValue::Null)
                           : QJsonValue(attributeId(store, company, QStringLiteral("sizes"), size)));
        // Needs colorId and sizeId in place, and must come before the insert for its changes to be
        // stored.
        embedAttributes(store, company, copy);
        const QString id = text(store.insert(QStringLiteral("variants"), company, copy), QStringLiteral("id"));
        // The map gathers the variants of earlier adoptions too, while the result lists only those
        // asked for in this call.
        variantMap.insert(sharedVariantId, id);
        out.variants[sharedVariantId] = id;
    }

    QJsonObject map { { QStringLiteral("platformProductId"), sharedId }, { QStringLiteral("productId"), out.productId },
        { QStringLiteral("variants"), variantMap } };
    // A record whose product the shop has since deleted is reused for the new copy: records are
    // never removed, so the reference stays unique.
    if (auto existing = store.findByRef(platform::adoptions(), company, sharedId)) {
        // Keeping the id makes the save replace the old record instead of adding a second one.
        map.insert(QStringLiteral("id"), existing->value(QStringLiteral("id")));
        store.save(platform::adoptions(), map);
    } else {
        // The shared id is stored as the record's reference, which is what findByRef searches by.
        store.insert(platform::adoptions(), company, map, sharedId);
    }
    // Saved again so its updatedAt is later than any pull that came before this adoption.
    store.save(product(), own);
    return out;
}

} // namespace standin
