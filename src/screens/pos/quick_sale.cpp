/*
 * Turns a cart into one cash order: each line is matched to its variant and product and priced in
 * lira, then the order is stored through sale_writer and posted if possible. The refusals all come
 * before the store, so a refused sale has stored no order; once stored, it is reported as a
 * success whatever the posting gives. The lists and the cart are taken by value because they must
 * outlive the waits, while the state is a reference and is checked through a QPointer before each
 * later use.
 */
#include "screens/pos/quick_sale.h"

#include "data/database.h"
#include "data/outbox.h"
#include "services/sale_writer.h"
#include "state/app_state.h"

#include <QJsonArray>
#include <QPointer>

namespace {

QuickSaleResult refusal(const QString &message)
{
    return QuickSaleResult { false, message, std::nullopt };
}

} // namespace

QCoro::Task<QuickSaleResult> completeQuickSale(QList<CachedProduct> products, std::optional<RatePair> rate,
    AppState &state, PosCart cart, QHash<QString, CachedVariant> variantsById)
{
    if (cart.isEmpty())
        co_return refusal(QStringLiteral("أضف بنداً واحداً على الأقل"));

    QPointer<AppState> self(&state);
    auto readWarehouses = state.db().warehouses();
    const QList<CachedWarehouse> warehouses = co_await std::move(readWarehouses);
    // The state may have been destroyed during the wait; the refusal then carries no text.
    if (!self)
        co_return refusal(QString());
    if (warehouses.isEmpty())
        co_return refusal(QStringLiteral("لا يوجد مستودع — أضف مستودعاً أولاً"));
    // The first warehouse is kept when none is marked as default; with several marked, the first
    // of those wins.
    QString warehouseId = warehouses.first().id;
    for (const CachedWarehouse &warehouse : warehouses) {
        if (warehouse.isDefault) {
            warehouseId = warehouse.id;
            break;
        }
    }

    auto readPrescriptions = state.db().prescriptionRequiredProductIds();
    const QSet<QString> prescriptionIds = co_await std::move(readPrescriptions);
    if (!self)
        co_return refusal(QString());

    QJsonArray items;
    double total = 0;
    for (const PosCart::Line &line : cart.lines()) {
        // Written this way round so that NaN is skipped along with zero and negative quantities.
        if (!(line.quantity > 0))
            continue;
        const auto variant = variantsById.constFind(line.variantId);
        if (variant == variantsById.constEnd())
            co_return refusal(QStringLiteral("تعذّر إيجاد أحد البنود في الكاش"));
        const auto product = std::find_if(
            products.cbegin(), products.cend(), [&](const CachedProduct &p) { return p.id == variant->productId; });
        if (product == products.cend())
            co_return refusal(QStringLiteral("تعذّر إيجاد أحد المنتجات في الكاش"));
        if (product->trackingMode == QLatin1String("serial"))
            co_return refusal(QStringLiteral("لا يمكن البيع السريع لمنتجات التسلسل — أكمل من بيع جديد"));
        if (prescriptionIds.contains(product->id))
            co_return refusal(QStringLiteral("السلة تحوي دواء بوصفة — أكمل من بيع جديد"));
        // A dollar price without a usable rate has no lira price: refused, never sold at 0 or at the
        // dollar figure read as lira.
        const std::optional<double> unitPrice = posSellPriceSyp(*product, rate, variant->priceOverride);
        if (!unitPrice)
            co_return refusal(unsellableMessage(*product, variant->priceOverride));
        items.append(QJsonObject { { QStringLiteral("variantId"), line.variantId },
            { QStringLiteral("quantity"), line.quantity }, { QStringLiteral("unitPrice"), *unitPrice } });
        // Lines of 2 at 1500 and 0.5 at 4000 give 3000 + 2000 = 5000, which becomes the amount of
        // the single cash payment.
        total += *unitPrice * line.quantity;
    }
    if (items.isEmpty())
        co_return refusal(QStringLiteral("أضف بنداً واحداً على الأقل"));

    // The reference is made once and the same order object is stored and then posted, so both
    // carry the same clientRef.
    QJsonObject order { { QStringLiteral("clientRef"), newClientRef(QString(kOutboxKindOrder)) },
        { QStringLiteral("warehouseId"), warehouseId }, { QStringLiteral("items"), items },
        { QStringLiteral("payments"),
            QJsonArray { QJsonObject {
                { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), total } } } } };
    if (const std::optional<QString> &shift = state.workShiftId())
        order.insert(QStringLiteral("workShiftId"), *shift);

    auto store = sale_writer::store(state, order, std::nullopt);
    co_await std::move(store);
    // The order is already stored here, so a vanished state still means a sale; only the posting
    // is left out.
    if (!self)
        co_return QuickSaleResult { true, sale_writer::offlineMessage(), std::nullopt };
    auto post = sale_writer::postIfOnline(state, order);
    sale_writer::PostResult posted = co_await std::move(post);
    co_return QuickSaleResult { true, posted.message, posted.created };
}
