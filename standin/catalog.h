#pragma once

// What the catalog's records look like to the screens beyond what is stored: a variant's colour
// and size carried inside it, a product's prices in both currencies at the company's rate, its
// stock, and the compact form of a variant that stock, batch and purchase lists embed.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace standin {

class Store;

// A colour or size as a variant carries it: its own fields without the bookkeeping ones, the
// colour code also under "hex", the name the variant section reads.
QJsonObject embeddedAttribute(const QJsonObject &attribute);
// The colour and size names joined with " / ", else the variant's SKU (none when it has neither).
QJsonValue variantLabel(const QJsonObject &variant);
// Re-embeds the variant's colour and size from the company's current documents and sets its label.
void embedAttributes(Store &store, const QString &companyId, QJsonObject &variant);

// The dollar rate and rounding step the company prices with.
struct PriceContext {
    std::optional<double> sellRate;
    std::optional<double> buyRate;
    double step = 1;
};
PriceContext priceContext(Store &store, const QString &companyId);

// A lira amount rounded to the company's step (two decimals when the step is below 1).
double roundSyp(double step, double amount);

// The prices of a product, or of one of its variants (its price override replaces the base price),
// in both currencies; a price that cannot be known (a dollar price without a rate) is none.
struct Pricing {
    QString currency;
    bool pinned = false;
    std::optional<double> sellSyp, costSyp, sellUsd, costUsd;
    QJsonObject toJson() const;
};
Pricing priceOf(const PriceContext &rates, const QJsonObject &product, const QJsonObject *variant = nullptr);

// The fields a price is made of, already read as numbers (a number sent as text counts), for callers
// that price many variants from columns rather than from whole documents.
struct PriceFields {
    std::optional<double> base, cost, override, pinnedSell, pinnedCost;
    bool usd = false;
    bool pinned = false;
};
Pricing priceOf(const PriceContext &rates, const PriceFields &fields);

// Stock of a variant over every warehouse.
double variantStock(Store &store, const QString &companyId, const QString &variantId);

// {id, sku, barcode, label, color, size, productId, product: {id, name, unitOfMeasure,
// trackingMode}} of a variant, for the lists that name one; none when it is gone.
std::optional<QJsonObject> variantSummary(Store &store, const QString &companyId, const QString &variantId);
// {id, name} of a document, or null when it is gone.
QJsonValue nameRef(Store &store, const QString &collection, const QString &companyId, const QString &id);

// The next internal EAN-13 code ("200" + a company counter + the check digit) that no product or
// variant of the company carries yet.
QString nextInternalBarcode(Store &store, const QString &companyId);
QString ean13CheckDigit(const QString &twelveDigits);

// A product's live variants in creation order.
std::vector<QJsonObject> variantsOf(Store &store, const QString &companyId, const QString &productId);

// What presenting some products needs, read once per request for those products only: a page of a
// large catalog reads its own variants, their stock and categories, never the whole catalog's.
struct CatalogView {
    PriceContext rates;
    std::map<QString, double> stockByVariant;
    std::map<QString, std::vector<QJsonObject>> variantsByProduct;
    std::map<QString, QJsonObject> categories;
};
CatalogView catalogView(Store &store, const QString &companyId, const std::vector<QJsonObject> &products);

// A product as the screens read it: its category, its variants with their stock, its total stock
// ("stockQuantity") and its prices in both currencies ("pricing").
QJsonObject presentProduct(const CatalogView &view, const QJsonObject &product);

} // namespace standin
