#include "data/database_sql.h"

#include <initializer_list>

namespace dbsql {

namespace {
// Codes that nearly every row repeats share one string instead of one allocation per row.
QString commonText(const SQLite::Column &column, std::initializer_list<const QString *> common)
{
    const char *bytes = column.getText();
    for (const QString *candidate : common) {
        if (candidate->size() == column.getBytes() && QLatin1String(bytes, column.getBytes()) == *candidate)
            return *candidate;
    }
    return text(column);
}

const QString kSyp = QStringLiteral("SYP");
const QString kUsd = QStringLiteral("USD");
const QString kPiece = QStringLiteral("piece");
const QString kKg = QStringLiteral("kg");
const QString kNone = QStringLiteral("none");
const QString kSerial = QStringLiteral("serial");
const QString kInStock = QStringLiteral("in_stock");
} // namespace

const char *const kProductColumns
    = "id, name, sku, barcode, category_id, base_price, cost_price, pricing_currency, price_pinned, "
      "pinned_sell_price_syp, pinned_cost_price_syp, unit_of_measure, default_quantity, image_url, production_date, "
      "expiry_date, tracking_mode, warranty_months, is_active, updated_at";
const char *const kVariantColumns = "id, product_id, label, sku, barcode, price_override, updated_at";
const char *const kCategoryColumns = "id, name, image_url";
const char *const kWarehouseColumns = "id, name, is_default";
const char *const kStockColumns = "variant_id, warehouse_id, quantity";
const char *const kOrderColumns = "id, order_number, status, payment_status, customer_name, grand_total, paid_total, "
                                  "created_at, updated_at, payload";
const char *const kSerialColumns = "id, variant_id, warehouse_id, serial_number, status, warranty_end_at, updated_at";
const char *const kOutboxColumns
    = "client_ref, kind, warehouse_id, customer_name, payload, status, last_error, server_order_number, created_at, "
      "attempts, next_retry_at, last_attempt_at, actor_user_id, work_shift_id";

CachedProduct readProduct(const SQLite::Statement &s)
{
    CachedProduct row;
    row.id = text(s.getColumn(0));
    row.name = text(s.getColumn(1));
    row.sku = optText(s.getColumn(2));
    row.barcode = optText(s.getColumn(3));
    row.categoryId = optText(s.getColumn(4));
    row.basePrice = s.getColumn(5).getDouble();
    row.costPrice = optReal(s.getColumn(6));
    row.pricingCurrency = commonText(s.getColumn(7), { &kSyp, &kUsd });
    row.pricePinned = s.getColumn(8).getInt64() != 0;
    row.pinnedSellPriceSyp = optReal(s.getColumn(9));
    row.pinnedCostPriceSyp = optReal(s.getColumn(10));
    row.unitOfMeasure = commonText(s.getColumn(11), { &kPiece, &kKg });
    row.defaultQuantity = optReal(s.getColumn(12));
    row.imageUrl = optText(s.getColumn(13));
    row.productionDate = optTime(s.getColumn(14));
    row.expiryDate = optTime(s.getColumn(15));
    row.trackingMode = commonText(s.getColumn(16), { &kNone, &kSerial });
    row.warrantyMonths = optInt(s.getColumn(17));
    row.isActive = s.getColumn(18).getInt64() != 0;
    row.updatedAt = optTime(s.getColumn(19));
    return row;
}

CachedVariant readVariant(const SQLite::Statement &s)
{
    CachedVariant row;
    row.id = text(s.getColumn(0));
    row.productId = text(s.getColumn(1));
    row.label = optText(s.getColumn(2));
    row.sku = optText(s.getColumn(3));
    row.barcode = optText(s.getColumn(4));
    row.priceOverride = optReal(s.getColumn(5));
    row.updatedAt = optTime(s.getColumn(6));
    return row;
}

CachedCategory readCategory(const SQLite::Statement &s)
{
    return CachedCategory { text(s.getColumn(0)), text(s.getColumn(1)), optText(s.getColumn(2)) };
}

CachedWarehouse readWarehouse(const SQLite::Statement &s)
{
    return CachedWarehouse { text(s.getColumn(0)), text(s.getColumn(1)), s.getColumn(2).getInt64() != 0 };
}

CachedStockData readStock(const SQLite::Statement &s)
{
    return CachedStockData { text(s.getColumn(0)), text(s.getColumn(1)), s.getColumn(2).getInt64() };
}

CachedOrder readOrder(const SQLite::Statement &s)
{
    CachedOrder row;
    row.id = text(s.getColumn(0));
    row.orderNumber = text(s.getColumn(1));
    row.status = text(s.getColumn(2));
    row.paymentStatus = text(s.getColumn(3));
    row.customerName = optText(s.getColumn(4));
    row.grandTotal = s.getColumn(5).getDouble();
    row.paidTotal = s.getColumn(6).getDouble();
    row.createdAt = optTime(s.getColumn(7));
    row.updatedAt = optTime(s.getColumn(8));
    row.payload = text(s.getColumn(9));
    return row;
}

CachedSerial readSerial(const SQLite::Statement &s)
{
    CachedSerial row;
    row.id = text(s.getColumn(0));
    row.variantId = text(s.getColumn(1));
    row.warehouseId = text(s.getColumn(2));
    row.serialNumber = text(s.getColumn(3));
    row.status = commonText(s.getColumn(4), { &kInStock });
    row.warrantyEndAt = optTime(s.getColumn(5));
    row.updatedAt = optTime(s.getColumn(6));
    return row;
}

OutboxOrder readOutbox(const SQLite::Statement &s)
{
    OutboxOrder row;
    row.clientRef = text(s.getColumn(0));
    row.kind = text(s.getColumn(1));
    row.warehouseId = text(s.getColumn(2));
    row.customerName = optText(s.getColumn(3));
    row.payload = text(s.getColumn(4));
    row.status = text(s.getColumn(5));
    row.lastError = optText(s.getColumn(6));
    row.serverOrderNumber = optText(s.getColumn(7));
    row.createdAt = time(s.getColumn(8));
    row.attempts = s.getColumn(9).getInt64();
    row.nextRetryAt = optTime(s.getColumn(10));
    row.lastAttemptAt = optTime(s.getColumn(11));
    row.actorUserId = optText(s.getColumn(12));
    row.workShiftId = optText(s.getColumn(13));
    return row;
}

} // namespace dbsql
