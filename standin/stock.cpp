#include "stock.h"

#include "api.h"
#include "catalog.h"
#include "store.h"
#include "util.h"

namespace standin {

namespace {
QString levels()
{
    return QStringLiteral("stock_levels");
}

std::optional<double> positiveNumber(const QJsonValue &v)
{
    auto n = readNumber(v);
    return n && *n > 0 ? n : std::nullopt;
}

bool openOrderFor(Store &store, const QString &companyId, const QString &variantId, const QString &warehouseId)
{
    for (const QJsonObject &po : store.all(QStringLiteral("purchase_orders"), companyId)) {
        const QString status = text(po, QStringLiteral("status"));
        if ((status != QLatin1String("pending") && status != QLatin1String("sent"))
            || text(po, QStringLiteral("warehouseId")) != warehouseId)
            continue;
        for (const QJsonValue &item : po.value(QStringLiteral("items")).toArray()) {
            if (item[QStringLiteral("variantId")].toString() == variantId)
                return true;
        }
    }
    return false;
}
} // namespace

QJsonObject stockLevel(Store &store, const QString &companyId, const QString &variantId, const QString &warehouseId)
{
    const QString ref = stockLevelRef(variantId, warehouseId);
    if (auto level = store.findByRef(levels(), companyId, ref);
        level && isAbsent(level->value(QStringLiteral("deletedAt"))))
        return *level;
    return store.insert(levels(), companyId,
        QJsonObject { { QStringLiteral("variantId"), variantId }, { QStringLiteral("warehouseId"), warehouseId },
            { QStringLiteral("quantity"), 0 }, { QStringLiteral("reorderPoint"), QJsonValue::Null } },
        ref);
}

QJsonObject moveStock(Context &ctx, const StockChange &change)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    QJsonObject level = stockLevel(store, company, change.variantId, change.warehouseId);
    const double after = level.value(QStringLiteral("quantity")).toDouble() + change.delta;
    level.insert(QStringLiteral("quantity"), numberValue(after));
    level = store.save(levels(), level);

    const auto variant = store.find(QStringLiteral("variants"), company, change.variantId);
    QJsonObject movement { { QStringLiteral("variantId"), change.variantId },
        { QStringLiteral("productId"),
            variant ? variant->value(QStringLiteral("productId")) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("warehouseId"), change.warehouseId }, { QStringLiteral("type"), change.type },
        { QStringLiteral("quantityChange"), numberValue(change.delta) },
        { QStringLiteral("quantityAfter"), numberValue(after) },
        { QStringLiteral("note"), change.note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(change.note) },
        { QStringLiteral("userId"), ctx.userId() } };
    for (auto it = change.extra.begin(); it != change.extra.end(); ++it)
        movement.insert(it.key(), it.value());
    movement = store.insert(QStringLiteral("stock_movements"), company, movement);
    if (change.delta < 0)
        autoReorder(ctx, level);
    return movement;
}

std::optional<double> reorderPointOf(const QJsonObject &level, const QJsonObject *product)
{
    if (auto own = readNumber(level.value(QStringLiteral("reorderPoint"))))
        return own;
    if (product)
        return readNumber(product->value(QStringLiteral("reorderThreshold")));
    return std::nullopt;
}

void autoReorder(Context &ctx, const QJsonObject &level)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    const QJsonObject config = store.require(QStringLiteral("companies"), company, company)
                                   .value(QStringLiteral("procurementConfig"))
                                   .toObject();
    if (config.value(QStringLiteral("autoReorderEnabled")) != QJsonValue(true))
        return;
    const QString variantId = text(level, QStringLiteral("variantId"));
    const QString warehouseId = text(level, QStringLiteral("warehouseId"));
    const auto variant = store.find(QStringLiteral("variants"), company, variantId);
    if (!variant)
        return;
    const auto product = store.find(QStringLiteral("products"), company, text(*variant, QStringLiteral("productId")));
    if (!product)
        return;
    // The level's own rule (true or false) overrides the product's switch; null follows it.
    const QJsonValue own = level.value(QStringLiteral("autoReorderEnabled"));
    const bool enabled
        = own.isBool() ? own.toBool() : product->value(QStringLiteral("autoReorderEnabled")) == QJsonValue(true);
    if (!enabled)
        return;
    const auto supplier
        = store.find(QStringLiteral("suppliers"), company, text(*product, QStringLiteral("supplierId")));
    if (!supplier || supplier->value(QStringLiteral("isActive")) == QJsonValue(false))
        return;
    const double point = reorderPointOf(level, &*product)
                             .value_or(readNumber(config.value(QStringLiteral("defaultThreshold"))).value_or(0));
    if (level.value(QStringLiteral("quantity")).toDouble() > point)
        return;
    auto quantity = positiveNumber(level.value(QStringLiteral("reorderQuantity")));
    if (!quantity)
        quantity = positiveNumber(product->value(QStringLiteral("reorderQuantity")));
    if (!quantity)
        quantity = positiveNumber(config.value(QStringLiteral("defaultOrderQty")));
    if (!quantity || openOrderFor(store, company, variantId, warehouseId))
        return;
    const double unitCost = priceOf(priceContext(store, company), *product, &*variant).costSyp.value_or(0);
    const bool sendAtOnce = text(*product, QStringLiteral("autoReorderMode")) == QLatin1String("auto");
    insertPurchaseOrder(store, company, text(*supplier, QStringLiteral("id")), warehouseId,
        QJsonArray { QJsonObject { { QStringLiteral("variantId"), variantId },
            { QStringLiteral("quantity"), numberValue(*quantity) },
            { QStringLiteral("unitCost"), numberValue(unitCost) } } },
        QStringLiteral("auto"), sendAtOnce ? QStringLiteral("sent") : QStringLiteral("pending"));
}

QJsonObject insertPurchaseOrder(Store &store, const QString &companyId, const QString &supplierId,
    const QString &warehouseId, const QJsonArray &items, const QString &source, const QString &status,
    const QString &id)
{
    QJsonArray lines;
    double total = 0;
    for (const QJsonValue &v : items) {
        QJsonObject item = v.toObject();
        const auto variant = store.find(QStringLiteral("variants"), companyId, text(item, QStringLiteral("variantId")));
        item.insert(QStringLiteral("productId"),
            variant ? variant->value(QStringLiteral("productId")) : QJsonValue(QJsonValue::Null));
        total += item.value(QStringLiteral("quantity")).toDouble() * item.value(QStringLiteral("unitCost")).toDouble();
        lines.append(item);
    }
    const qint64 now = store.now();
    QJsonObject po { { QStringLiteral("id"), id },
        { QStringLiteral("number"),
            QStringLiteral("PO-%1").arg(
                store.nextCounter(QStringLiteral("purchase_orders:") + companyId), 5, 10, QLatin1Char('0')) },
        { QStringLiteral("supplierId"), supplierId }, { QStringLiteral("warehouseId"), warehouseId },
        { QStringLiteral("status"), status }, { QStringLiteral("source"), source }, { QStringLiteral("items"), lines },
        { QStringLiteral("totalCost"), numberValue(total) },
        { QStringLiteral("sentAt"),
            status == QLatin1String("sent") ? QJsonValue(isoTime(now)) : QJsonValue(QJsonValue::Null) } };
    return store.insert(QStringLiteral("purchase_orders"), companyId, po);
}

QJsonObject presentLevel(Store &store, const QString &companyId, const QJsonObject &level)
{
    QJsonObject out = level;
    out.remove(QStringLiteral("deletedAt"));
    const auto variant = variantSummary(store, companyId, text(level, QStringLiteral("variantId")));
    out.insert(QStringLiteral("variant"), variant ? QJsonValue(*variant) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("warehouse"),
        nameRef(store, QStringLiteral("warehouses"), companyId, text(level, QStringLiteral("warehouseId"))));
    return out;
}

QJsonObject presentMovement(Store &store, const QString &companyId, const QJsonObject &movement)
{
    QJsonObject out = presentLevel(store, companyId, movement);
    out.insert(QStringLiteral("user"),
        nameRef(store, QStringLiteral("users"), companyId, text(movement, QStringLiteral("userId"))));
    return out;
}

QJsonObject presentBatch(Store &store, const QString &companyId, const QJsonObject &batch)
{
    return presentLevel(store, companyId, batch);
}

} // namespace standin
