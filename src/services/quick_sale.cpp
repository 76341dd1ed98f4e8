/*
 * Sells a cart for cash in one pass. It checks the cart, the warehouse and the lines in turn and
 * returns a refusal at the first that fails; only then does it build the order and hand it to the
 * writer. The database reads come before the write, so a refusal leaves nothing written.
 * Exceptions are not caught here and reach the caller.
 */
#include "services/quick_sale.h"

#include "data/database.h"
#include "data/outbox.h"
#include "services/sale_order.h"
#include "services/sale_writer.h"

namespace {

QuickSaleResult refusal(const QString &message)
{
    return QuickSaleResult { false, message, std::nullopt };
}

} // namespace

QCoro::Task<QuickSaleResult> completeQuickSale(AppDatabase &db, WriteAheadWriter &writer, WriterSession session,
    QList<CachedProduct> products, std::optional<RatePair> rate, PosCart cart,
    QHash<QString, CachedVariant> variantsById)
{
    if (cart.isEmpty())
        co_return refusal(QStringLiteral("أضف بنداً واحداً على الأقل"));

    auto readWarehouses = db.warehouses();
    const QList<CachedWarehouse> warehouses = co_await std::move(readWarehouses);
    const std::optional<QString> warehouseId = sale_order::defaultWarehouseId(warehouses);
    if (!warehouseId)
        co_return refusal(QStringLiteral("لا يوجد مستودع — أضف مستودعاً أولاً"));
    auto readPrescriptions = db.prescriptionRequiredProductIds();
    const QSet<QString> prescriptionIds = co_await std::move(readPrescriptions);

    const sale_order::QuickOrder lines
        = sale_order::quickSaleLines(cart, products, variantsById, rate, prescriptionIds);
    if (!lines.passed())
        co_return refusal(lines.refusal);

    sale_order::OrderInput input;
    input.clientRef = newClientRef(QString(kOutboxKindOrder));
    input.warehouseId = *warehouseId;
    // Copied while `session` is still whole; it is moved into the sell call below.
    input.workShiftId = session.workShiftId;
    input.lines = lines.lines;
    // Computed from `input.lines`, so the lines have to be set first.
    input.totals = sale_order::computeTotals(input.lines, 0, 0);
    input.payment = sale_order::PaymentChoice::cash;
    auto selling = sale_writer::sell(writer, std::move(session), sale_order::buildOrder(input));
    const sale_writer::SaleResult sold = co_await std::move(selling);
    // This line is reached only if the sale did not throw; `created` may still be empty.
    co_return QuickSaleResult { true, sold.message, sold.created };
}
