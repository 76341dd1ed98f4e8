/*
 * Pairs the column list of each table with the function that turns a selected row into a struct.
 * Reading goes by position: the first column named fills the first field passed to readColumns,
 * and so on. A list and its mapper therefore change together, in the same order. Codes that repeat
 * from row to row pass through CommonText, which hands out one of the shared strings below.
 */
#include "data/database_sql.h"

#include <initializer_list>

namespace dbsql {

namespace {
// QString shares its data on assignment, so a row given one of these allocates no characters of
// its own.
const QString kSyp = QStringLiteral("SYP");
const QString kUsd = QStringLiteral("USD");
const QString kPiece = QStringLiteral("piece");
const QString kKg = QStringLiteral("kg");
const QString kNone = QStringLiteral("none");
const QString kSerial = QStringLiteral("serial");
const QString kInStock = QStringLiteral("in_stock");

// A code that nearly every row repeats: read into one of the common strings instead of one allocation
// per row.
struct CommonText {
    // Holds a reference and a list of pointers, so it is meant to live only within the readColumns
    // call it is written in.
    QString &out;
    std::initializer_list<const QString *> common;
};

// The readColumns template finds this overload through the namespace of CommonText, so the two
// must stay in the same one.
void readColumn(const SQLite::Column &column, CommonText field)
{
    const char *bytes = column.getText();
    for (const QString *candidate : field.common) {
        // The byte count can be compared with the QString size because the candidates are ASCII.
        // The two bytes of "kg" rule out kPiece by length alone, then match kKg.
        if (candidate->size() == column.getBytes() && QLatin1String(bytes, column.getBytes()) == *candidate) {
            field.out = *candidate;
            return;
        }
    }
    // A code outside the list is kept as it is, in a string of its own; a NULL column has no bytes
    // and ends up here as an empty string.
    field.out = text(column);
}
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

// The statement must be standing on a row. SQLite converts values on reading, so a column in the
// wrong place usually gives a wrong value instead of an error.
CachedProduct readProduct(const SQLite::Statement &s)
{
    CachedProduct row;
    // Counting from 0, pricing_currency is column 7 and must be the eighth field here.
    readColumns(s, row.id, row.name, row.sku, row.barcode, row.categoryId, row.basePrice, row.costPrice,
        CommonText { row.pricingCurrency, { &kSyp, &kUsd } }, row.pricePinned, row.pinnedSellPriceSyp,
        row.pinnedCostPriceSyp, CommonText { row.unitOfMeasure, { &kPiece, &kKg } }, row.defaultQuantity, row.imageUrl,
        row.productionDate, row.expiryDate, CommonText { row.trackingMode, { &kNone, &kSerial } }, row.warrantyMonths,
        row.isActive, row.updatedAt);
    return row;
}

CachedVariant readVariant(const SQLite::Statement &s)
{
    CachedVariant row;
    readColumns(s, row.id, row.productId, row.label, row.sku, row.barcode, row.priceOverride, row.updatedAt);
    return row;
}

CachedCategory readCategory(const SQLite::Statement &s)
{
    CachedCategory row;
    readColumns(s, row.id, row.name, row.imageUrl);
    return row;
}

CachedWarehouse readWarehouse(const SQLite::Statement &s)
{
    CachedWarehouse row;
    readColumns(s, row.id, row.name, row.isDefault);
    return row;
}

CachedStockData readStock(const SQLite::Statement &s)
{
    CachedStockData row;
    readColumns(s, row.variantId, row.warehouseId, row.quantity);
    return row;
}

CachedOrder readOrder(const SQLite::Statement &s)
{
    CachedOrder row;
    readColumns(s, row.id, row.orderNumber, row.status, row.paymentStatus, row.customerName, row.grandTotal,
        row.paidTotal, row.createdAt, row.updatedAt, row.payload);
    return row;
}

CachedSerial readSerial(const SQLite::Statement &s)
{
    CachedSerial row;
    // Only in_stock is shared; a serial in another status gets its own string.
    readColumns(s, row.id, row.variantId, row.warehouseId, row.serialNumber, CommonText { row.status, { &kInStock } },
        row.warrantyEndAt, row.updatedAt);
    return row;
}

OutboxOrder readOutbox(const SQLite::Statement &s)
{
    OutboxOrder row;
    // Follows kOutboxColumns, where payload and status come before the error and retry fields.
    readColumns(s, row.clientRef, row.kind, row.warehouseId, row.customerName, row.payload, row.status, row.lastError,
        row.serverOrderNumber, row.createdAt, row.attempts, row.nextRetryAt, row.lastAttemptAt, row.actorUserId,
        row.workShiftId);
    return row;
}

} // namespace dbsql
