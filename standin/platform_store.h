#pragma once

// The platform's shared catalog as the wholesale store sells it, and the one routine that copies a
// shared product into a company's catalog (a receipt of a store order, an adoption from the shared
// catalog).
//
// Documents without a company: platform_products (each carrying its "variants" and, for a product
// without variants, its own "stockQty" and "reservedQty"), platform_categories, platform_settings
// ("store": the delivery fee and the payment page switch) and platform_pay_sessions (one per
// payment page handed out). Per company: platform_cart_items, platform_store_orders,
// platform_credit_accounts (id: the company's id) and platform_adoptions (ref: the shared
// product's id).

#include "api.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace standin {

class Store;

namespace platform {
inline QString products()
{
    return QStringLiteral("platform_products");
}
inline QString categories()
{
    return QStringLiteral("platform_categories");
}
inline QString settings()
{
    return QStringLiteral("platform_settings");
}
inline QString paySessions()
{
    return QStringLiteral("platform_pay_sessions");
}
inline QString cartItems()
{
    return QStringLiteral("platform_cart_items");
}
inline QString orders()
{
    return QStringLiteral("platform_store_orders");
}
inline QString credit()
{
    return QStringLiteral("platform_credit_accounts");
}
inline QString adoptions()
{
    return QStringLiteral("platform_adoptions");
}
} // namespace platform

// The platform's own dollar rate (lira per dollar, its selling side); none unless finite and above 0.
std::optional<double> platformRate(Store &store);

// Why the store does not offer a shared product: "template", "inactive", "unpriced", or "no_rate"
// (priced in dollars while no rate is known); none when it is offered.
std::optional<QString> storeListingReason(const QJsonObject &product, std::optional<double> rate);

// A wholesale price in lira: a dollar price at the rate, rounded to the lira. None when it cannot
// be known.
std::optional<double> wholesaleSyp(const QJsonValue &price, const QString &currency, std::optional<double> rate);

// Whether a shop of this kind ("grocery", "pharmacy", ...) is shown the shared product in its shared
// catalog: its category, and every category above it, names no shop kinds or names this one. A
// product without a category is shown to every shop.
bool sharedCategoryServes(Store &store, const QString &categoryId, const QString &companyType);
bool sharedProductServes(Store &store, const QJsonObject &product, const QString &companyType);

// "colour / size", else the SKU, else "افتراضي".
QString sharedVariantLabel(const QJsonObject &variant);

// What the shop sets when it adopts a product; anything left out comes from the shared product.
struct AdoptOptions {
    std::optional<double> basePrice;
    std::optional<double> costPrice;
    // The shared variants to copy (all of them when empty); a product without variants has one
    // sellable unit, named by the empty id.
    QStringList variantIds;
};

struct Adoption {
    QString productId;
    // Shared variant id ("" for a product without variants) → the company's variant id.
    std::map<QString, QString> variants;
    bool created = false; // the company's product was made now
};

// Copies the shared product into the caller's company: the product (made once, kept in the
// company's adoption map and saved again on every later adoption so the next delta pull brings
// it) and each asked variant not yet copied.
Adoption adoptSharedProduct(Context &ctx, const QJsonObject &shared, const AdoptOptions &options = {});
// The company's adoption record of a shared product, when it still names a live product.
std::optional<QJsonObject> adoptionOf(Store &store, const QString &companyId, const QString &sharedProductId);

void registerPlatformStoreRoutes(Api &api); // routes_store.cpp
void registerPlatformStoreControlRoutes(Api &controlApi); // routes_store.cpp
// The payment page outside /api ("/store-pay/{token}"): no token, no company.
void registerPlatformStorePayPages(Api &pages); // routes_store.cpp

// A picture of one colour with a lighter disc, `side` pixels square (a multiple of 4), written as a BMP file under the
// media folder; its media path.
QString storePicture(Store &store, const QString &name, quint32 colour, int side = 120);

// The shared catalog the store sells, the credit accounts and a store order in every status.
void seedPlatformStore(Store &store); // seed_store.cpp

} // namespace standin
