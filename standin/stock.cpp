#include "stock.h"

#include "api.h"
#include "catalog.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

#include <functional>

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

// The live levels of a company whose variant and product are live too (l and v), from the
// catalog's facts (store.cpp).
const char *const kLiveLevels
    = "FROM level_facts l JOIN variant_facts v ON v.company_id = l.company_id AND v.id = l.variant_id "
      "WHERE l.company_id = :company AND v.product_live";

// At or below the reorder point: the level's own, else its product's threshold. The first term
// reads the level alone, so the many levels above a point of their own are dropped before their
// variant is looked up.
const char *const kLowLevels = " AND (l.reorder_point IS NULL OR l.quantity <= l.reorder_point) "
                               "AND l.quantity <= COALESCE(l.reorder_point, v.reorder_threshold)";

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

namespace {
// The levels a query asks for, as a FROM and WHERE over the facts `l` (and `v`, their variants), with
// its parameters.
struct LevelSql {
    std::string where;
    std::function<void(SQLite::Statement &)> bind;
};

LevelSql levelSql(const QString &companyId, const LevelQuery &query)
{
    LevelSql sql;
    sql.where = kLiveLevels;
    // Left to itself the planner walks all of the company's levels to find a variant's few.
    if (!query.variantId.isEmpty())
        sql.where.replace(sql.where.find("level_facts l"), 13, "level_facts l INDEXED BY level_facts_by_variant");
    if (!query.warehouseId.isEmpty())
        sql.where += " AND l.warehouse_id = :warehouse";
    if (!query.variantId.isEmpty())
        sql.where += " AND l.variant_id = :variant";
    if (query.lowOnly)
        sql.where += kLowLevels;
    sql.bind = [companyId, query](SQLite::Statement &st) {
        st.bind(":company", companyId.toStdString());
        if (!query.warehouseId.isEmpty())
            st.bind(":warehouse", query.warehouseId.toStdString());
        if (!query.variantId.isEmpty())
            st.bind(":variant", query.variantId.toStdString());
    };
    return sql;
}

qint64 countLevels(Store &store, const LevelSql &sql, const QString &companyId, const LevelQuery &query)
{
    // Every level of the company's live products: the variants' rows count theirs, so a million levels
    // are counted from some hundred thousand rows.
    if (query.warehouseId.isEmpty() && query.variantId.isEmpty() && !query.lowOnly) {
        SQLite::Statement all(
            store.db(), "SELECT TOTAL(level_count) FROM variant_facts WHERE company_id = ? AND product_live");
        all.bind(1, companyId.toStdString());
        all.executeStep();
        return qint64(all.getColumn(0).getDouble());
    }
    SQLite::Statement count(store.db(), "SELECT COUNT(*) " + sql.where);
    sql.bind(count);
    count.executeStep();
    return count.getColumn(0).getInt64();
}
} // namespace

LevelPage listLevels(Store &store, const QString &companyId, const LevelQuery &query)
{
    const LevelSql sql = levelSql(companyId, query);
    LevelPage page;
    std::vector<std::string> ids;
    SQLite::Statement rows(
        store.db(), "SELECT l.id " + sql.where + " ORDER BY l.created_at, l.row LIMIT :limit OFFSET :offset");
    sql.bind(rows);
    rows.bind(":limit", query.limit ? *query.limit : -1);
    rows.bind(":offset", query.offset);
    while (rows.executeStep())
        ids.push_back(rows.getColumn(0).getString());
    page.total = query.limit || query.offset > 0 ? countLevels(store, sql, companyId, query) : qint64(ids.size());

    SQLite::Statement body(store.db(), "SELECT body FROM docs WHERE collection = 'stock_levels' AND id = ?");
    for (const std::string &id : ids) {
        body.reset();
        body.bind(1, id);
        if (body.executeStep())
            page.levels.push_back(QJsonDocument::fromJson(QByteArray(body.getColumn(0).getText())).object());
    }
    return page;
}

LevelRows levelRows(Store &store, const QString &companyId, const LevelQuery &query)
{
    const LevelSql sql = levelSql(companyId, query);
    LevelRows rows;
    rows.total = countLevels(store, sql, companyId, query);
    // The levels in their order, each document read beside its row.
    std::string from = sql.where;
    from.insert(from.find(" WHERE "), " CROSS JOIN docs d ON d.collection = 'stock_levels' AND d.id = l.id");
    rows.bodies = std::make_unique<SQLite::Statement>(store.db(),
        "SELECT d.body " + from + " ORDER BY l.created_at, l.row LIMIT -1 OFFSET " + std::to_string(query.offset));
    sql.bind(*rows.bodies);
    return rows;
}

qint64 countLowLevels(Store &store, const QString &companyId)
{
    SQLite::Statement st(store.db(), std::string("SELECT COUNT(*) ") + kLiveLevels + kLowLevels);
    st.bind(":company", companyId.toStdString());
    st.executeStep();
    return st.getColumn(0).getInt64();
}

StockValue stockValue(Store &store, const QString &companyId)
{
    const PriceContext rates = priceContext(store, companyId);
    // Each variant is priced once however many warehouses hold it, from the one row of the facts that
    // carries its stock and its product's prices: a large catalog is valued without a document.
    SQLite::Statement st(store.db(),
        "SELECT stock_items, stock_quantity, base_price, cost_price, price_override, pinned_sell, pinned_cost, usd, "
        "pinned FROM variant_facts WHERE company_id = ? AND stock_items > 0 AND product_live");
    st.bind(1, companyId.toStdString());
    const auto number = [&](int column) {
        return st.getColumn(column).isNull() ? std::nullopt : std::optional<double>(st.getColumn(column).getDouble());
    };
    StockValue value;
    while (st.executeStep()) {
        PriceFields fields;
        fields.base = number(2);
        fields.cost = number(3);
        fields.override = number(4);
        fields.pinnedSell = number(5);
        fields.pinnedCost = number(6);
        fields.usd = st.getColumn(7).getInt() != 0;
        fields.pinned = st.getColumn(8).getInt() != 0;
        const Pricing p = priceOf(rates, fields);
        const double q = st.getColumn(1).getDouble();
        value.items += st.getColumn(0).getInt();
        value.quantity += q;
        value.sell += q * p.sellSyp.value_or(0);
        value.cost += q * p.costSyp.value_or(0);
    }
    return value;
}

QJsonObject presentLevel(
    Store &store, const QString &companyId, const QJsonObject &level, std::map<QString, QJsonValue> *warehouses)
{
    QJsonObject out = level;
    out.remove(QStringLiteral("deletedAt"));
    const auto variant = variantSummary(store, companyId, text(level, QStringLiteral("variantId")));
    out.insert(QStringLiteral("variant"), variant ? QJsonValue(*variant) : QJsonValue(QJsonValue::Null));
    const QString warehouseId = text(level, QStringLiteral("warehouseId"));
    const auto named = [&] { return nameRef(store, QStringLiteral("warehouses"), companyId, warehouseId); };
    if (!warehouses) {
        out.insert(QStringLiteral("warehouse"), named());
    } else {
        auto known = warehouses->find(warehouseId);
        if (known == warehouses->end())
            known = warehouses->emplace(warehouseId, named()).first;
        out.insert(QStringLiteral("warehouse"), known->second);
    }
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
