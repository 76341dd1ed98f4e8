#include "stock.h"

#include "api.h"
#include "catalog.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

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

// A number field of a document as readNumber reads it: a JSON number, or a text holding one.
std::string numberAt(const char *doc, const char *path)
{
    const std::string at = std::string(doc) + ", '" + path + "'";
    return "(CASE json_type(" + at + ") WHEN 'integer' THEN json_extract(" + at + ") WHEN 'real' THEN json_extract("
        + at + ") WHEN 'text' THEN json_number(json_extract(" + at + ")) END)";
}

// A level's quantity as QJsonValue::toDouble reads it: anything but a number is 0.
std::string quantityOf(const char *doc)
{
    const std::string at = std::string(doc) + ", '$.quantity'";
    return "(CASE WHEN json_type(" + at + ") IN ('integer', 'real') THEN json_extract(" + at + ") ELSE 0 END)";
}

// The live levels of a company whose variant and product are live too (l, v and p).
const std::string &liveLevels()
{
    static const std::string sql
        = "FROM docs l "
          "JOIN docs v ON v.collection = 'variants' AND v.id = json_extract(l.body, '$.variantId') "
          "AND v.company_id = l.company_id AND v.deleted_at IS NULL "
          "JOIN docs p ON p.collection = 'products' AND p.id = json_extract(v.body, '$.productId') "
          "AND p.company_id = l.company_id AND p.deleted_at IS NULL "
          "WHERE l.collection = 'stock_levels' AND l.company_id = :company AND l.deleted_at IS NULL";
    return sql;
}

// At or below the reorder point. The first term reads the level alone, so the many levels with a
// point of their own that are above it are dropped before their variant and product are read.
const std::string &lowLevels()
{
    static const std::string sql = " AND (" + numberAt("l.body", "$.reorderPoint") + " IS NULL OR "
        + quantityOf("l.body") + " <= " + numberAt("l.body", "$.reorderPoint") + ") AND " + quantityOf("l.body")
        + " <= COALESCE(" + numberAt("l.body", "$.reorderPoint") + ", " + numberAt("p.body", "$.reorderThreshold")
        + ")";
    return sql;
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

LevelPage listLevels(Store &store, const QString &companyId, const LevelQuery &query)
{
    std::string sql = "SELECT l.rowid " + liveLevels();
    // Without statistics the planner would walk the creation index over every level to save a sort
    // of the few a variant has.
    if (!query.variantId.isEmpty())
        sql.replace(sql.find("FROM docs l"), 11, "FROM docs l INDEXED BY docs_levels_by_variant");
    if (!query.warehouseId.isEmpty())
        sql += " AND json_extract(l.body, '$.warehouseId') = :warehouse";
    if (!query.variantId.isEmpty())
        sql += " AND json_extract(l.body, '$.variantId') = :variant";
    if (query.lowOnly)
        sql += lowLevels();
    sql += " ORDER BY l.created_at, l.rowid";
    SQLite::Statement st(store.db(), sql);
    st.bind(":company", companyId.toStdString());
    if (!query.warehouseId.isEmpty())
        st.bind(":warehouse", query.warehouseId.toStdString());
    if (!query.variantId.isEmpty())
        st.bind(":variant", query.variantId.toStdString());
    // Only the rows' numbers are kept while counting; the page's documents are read afterwards.
    std::vector<qint64> rows;
    while (st.executeStep())
        rows.push_back(st.getColumn(0).getInt64());

    LevelPage page;
    page.total = qint64(rows.size());
    const qint64 end = query.limit ? std::min<qint64>(page.total, qint64(query.offset) + *query.limit) : page.total;
    SQLite::Statement body(store.db(), "SELECT body FROM docs WHERE rowid = ?");
    for (qint64 i = query.offset; i < end; ++i) {
        body.reset();
        body.bind(1, static_cast<int64_t>(rows[size_t(i)]));
        if (body.executeStep())
            page.levels.push_back(QJsonDocument::fromJson(QByteArray(body.getColumn(0).getText())).object());
    }
    return page;
}

StockValue stockValue(Store &store, const QString &companyId)
{
    const PriceContext rates = priceContext(store, companyId);
    // The shelves are summed per variant first, so each variant is priced once however many
    // warehouses hold it, and its prices are read as columns rather than decoded documents: a large
    // catalog is valued without building an object per level or per variant. A level of a deleted
    // variant or product is not on a shelf.
    SQLite::Statement st(store.db(),
        "WITH shelves AS (SELECT json_extract(body, '$.variantId') AS variant, COUNT(*) AS items, "
        "TOTAL(quantity) AS quantity FROM (SELECT body, "
            + quantityOf("body")
            + " AS quantity FROM docs WHERE collection = 'stock_levels' AND company_id = :company "
              "AND deleted_at IS NULL) WHERE quantity > 0 GROUP BY variant) "
              "SELECT s.items, s.quantity, "
            + numberAt("p.body", "$.basePrice") + ", " + numberAt("p.body", "$.costPrice") + ", "
            + numberAt("v.body", "$.priceOverride") + ", " + numberAt("p.body", "$.pinnedSellPriceSyp") + ", "
            + numberAt("p.body", "$.pinnedCostPriceSyp")
            + ", json_type(p.body, '$.pricingCurrency') = 'text' AND p.body ->> '$.pricingCurrency' = 'USD', "
              "json_type(p.body, '$.pricePinned') = 'true' "
              "FROM shelves s JOIN docs v ON v.collection = 'variants' AND v.id = s.variant "
              "AND v.company_id = :company AND v.deleted_at IS NULL "
              "JOIN docs p ON p.collection = 'products' AND p.id = json_extract(v.body, '$.productId') "
              "AND p.company_id = :company AND p.deleted_at IS NULL");
    st.bind(":company", companyId.toStdString());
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
