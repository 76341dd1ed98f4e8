#pragma once

// Rows of the local database, one plain struct per table. A nullable column is a std::optional;
// date-times are whole seconds in the file and come back as local date-times. The defaults below are
// the columns' own defaults, so a row built in code without them matches a row inserted without them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

// A price the pull could not read: kept as minus infinity (the price column may not be NULL, and a
// NULL override means "the product's price"), which no price check lets through, so such an item is
// shown without a price and cannot be sold, never at 0.
inline constexpr double kNoPrice = -std::numeric_limits<double>::infinity();
inline bool isReadablePrice(double price)
{
    return std::isfinite(price);
}

// The tables, for the change signal of watched queries.
enum class DbTable {
    CachedProducts,
    CachedVariants,
    CachedCategories,
    CachedWarehouses,
    CachedStock,
    CachedOrders,
    CachedSerials,
    OutboxOrders,
    SyncMeta,
};

struct CachedProduct {
    QString id;
    QString name;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    std::optional<QString> categoryId;
    // kNoPrice when the pull could not read it.
    double basePrice = 0.0;
    std::optional<double> costPrice;
    QString pricingCurrency = QStringLiteral("SYP");
    bool pricePinned = false;
    std::optional<double> pinnedSellPriceSyp;
    std::optional<double> pinnedCostPriceSyp;
    QString unitOfMeasure = QStringLiteral("piece");
    std::optional<double> defaultQuantity;
    std::optional<QString> imageUrl;
    std::optional<QDateTime> productionDate;
    std::optional<QDateTime> expiryDate;
    QString trackingMode = QStringLiteral("none");
    std::optional<qint64> warrantyMonths;
    bool isActive = true;
    std::optional<QDateTime> updatedAt;

    bool operator==(const CachedProduct &) const = default;
};

struct CachedVariant {
    QString id;
    QString productId;
    std::optional<QString> label;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    // None: the product's price. kNoPrice when the pull could not read it.
    std::optional<double> priceOverride;
    std::optional<QDateTime> updatedAt;

    bool operator==(const CachedVariant &) const = default;
};

struct CachedCategory {
    QString id;
    QString name;
    std::optional<QString> imageUrl;

    bool operator==(const CachedCategory &) const = default;
};

struct CachedWarehouse {
    QString id;
    QString name;
    bool isDefault = false;

    bool operator==(const CachedWarehouse &) const = default;
};

struct CachedStockData {
    QString variantId;
    QString warehouseId;
    qint64 quantity = 0;

    bool operator==(const CachedStockData &) const = default;
};

struct CachedOrder {
    QString id;
    QString orderNumber;
    QString status;
    QString paymentStatus;
    std::optional<QString> customerName;
    double grandTotal = 0.0;
    double paidTotal = 0.0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    // The server's whole order record as JSON text.
    QString payload;

    bool operator==(const CachedOrder &) const = default;
};

struct CachedSerial {
    QString id;
    QString variantId;
    QString warehouseId;
    QString serialNumber;
    QString status = QStringLiteral("in_stock");
    std::optional<QDateTime> warrantyEndAt;
    std::optional<QDateTime> updatedAt;

    bool operator==(const CachedSerial &) const = default;
};

// One queued write (a sale, a payment, a stock movement or a delivery status change).
struct OutboxOrder {
    QString clientRef;
    QString kind = QStringLiteral("order");
    // Empty for payments and delivery status changes.
    QString warehouseId;
    std::optional<QString> customerName;
    // The request body as JSON text, with the writer's company under "_companyId".
    QString payload;
    QString status = QStringLiteral("pending");
    std::optional<QString> lastError;
    std::optional<QString> serverOrderNumber;
    QDateTime createdAt;
    qint64 attempts = 0;
    std::optional<QDateTime> nextRetryAt;
    std::optional<QDateTime> lastAttemptAt;
    std::optional<QString> actorUserId;
    std::optional<QString> workShiftId;

    bool operator==(const OutboxOrder &) const = default;
};

struct SyncMetaData {
    QString key;
    QString value;

    bool operator==(const SyncMetaData &) const = default;
};

// A new outbox row as its writer gives it. Everything else takes the column defaults: status
// "pending", 0 attempts, due at once.
struct OutboxOrdersCompanion {
    QString clientRef;
    QString warehouseId;
    // A JSON object as text.
    QString payload;
    QDateTime createdAt;
    std::optional<QString> kind;
    std::optional<QString> customerName;
    std::optional<QString> actorUserId;
    std::optional<QString> workShiftId;
    // The signed-in company; stored in the payload under "_companyId" so the row is only ever pushed
    // under that company.
    std::optional<QString> companyId;
};

// One pulled catalog change set. Every row replaces the cached row of the same key whole; the
// deletions run after the writes, so a row both written and deleted ends deleted.
struct CatalogDelta {
    QList<CachedCategory> categories;
    QList<CachedOrder> orders;
    QList<CachedProduct> products;
    QList<CachedSerial> serials;
    QList<CachedStockData> stockLevels;
    QList<CachedVariant> variants;
    QList<CachedWarehouse> warehouses;
    QStringList deletedProductIds;
    QStringList deletedSerialIds;
    QStringList deletedVariantIds;
};
