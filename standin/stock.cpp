/*
 * Keeps a company's stock levels, the movements that change them and the purchase orders that
 * refill them, as JSON documents in the store, and lists, counts, values and presents the levels.
 * A change runs through moveStock: it finds or makes the level, saves the new quantity, records a
 * movement and, on a decrease, lets autoReorder decide whether insertPurchaseOrder is called.
 * Filtered reads start from levelSql, so a page, its count, the whole list and the explained plans
 * share one condition over the fact rows. Rows of the whole list come from levelRows and go to
 * writeLevel, which joins stored JSON text and turns to presentLevel when it cannot.
 */
#include "stock.h"

#include "api.h"
#include "catalog.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

#include <functional>
#include <string_view>

namespace standin {

namespace {
QString levels()
{
    return QStringLiteral("stock_levels");
}

// Zero, negative values and whatever readNumber gives nothing for all come back empty, so that
// autoReorder moves on to its next source of a quantity.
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
// variant is looked up; it is the condition of the index level_facts_low (store.cpp), written the
// same, so the list reads that index.
const char *const kLowLevels = " AND (l.reorder_point IS NULL OR l.quantity <= l.reorder_point) "
                               "AND l.quantity <= COALESCE(l.reorder_point, v.reorder_threshold)";

// Goes through the company's purchase orders for one that is pending or sent, is bound for this
// same warehouse and has a line for the variant. An order in another status or for another
// warehouse does not hold back a new one.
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

// Looking up a level can write: when none is found by the ref of variant and warehouse, one is
// inserted with quantity 0 and no reorder point. A found level with deletedAt set counts as none,
// so a new one is inserted under the same ref and the deleted one is not revived.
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

// Adds the signed delta to the level and returns the stored movement, which keeps both the change
// and its result: a level at 5 with a delta of -2 is saved at 3, and the movement holds -2 and 3.
QJsonObject moveStock(Context &ctx, const StockChange &change)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    QJsonObject level = stockLevel(store, company, change.variantId, change.warehouseId);
    const double after = level.value(QStringLiteral("quantity")).toDouble() + change.delta;
    level.insert(QStringLiteral("quantity"), numberValue(after));
    level = store.save(levels(), level);

    // The movement takes its productId from the variant as it is now; when the variant is not
    // found the movement is still recorded, with productId null.
    const auto variant = store.find(QStringLiteral("variants"), company, change.variantId);
    QJsonObject movement { { QStringLiteral("variantId"), change.variantId },
        { QStringLiteral("productId"),
            variant ? variant->value(QStringLiteral("productId")) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("warehouseId"), change.warehouseId }, { QStringLiteral("type"), change.type },
        { QStringLiteral("quantityChange"), numberValue(change.delta) },
        { QStringLiteral("quantityAfter"), numberValue(after) },
        { QStringLiteral("note"), change.note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(change.note) },
        { QStringLiteral("userId"), ctx.userId() } };
    // The extra members go in last, so one that has the key of a member set above replaces it.
    for (auto it = change.extra.begin(); it != change.extra.end(); ++it)
        movement.insert(it.key(), it.value());
    movement = store.insert(QStringLiteral("stock_movements"), company, movement);
    // Only a decrease leads to a reorder. The call comes after the save because autoReorder reads
    // the new quantity from the level it is handed.
    if (change.delta < 0)
        autoReorder(ctx, level);
    return movement;
}

// The level's own point wins, even when it is 0, then the product's threshold; the result is empty
// when neither gives a number. This is the order of the COALESCE in kLowLevels, and the two have
// to stay alike for the low list and the reordering to agree.
std::optional<double> reorderPointOf(const QJsonObject &level, const QJsonObject *product)
{
    if (auto own = readNumber(level.value(QStringLiteral("reorderPoint"))))
        return own;
    if (product)
        return readNumber(product->value(QStringLiteral("reorderThreshold")));
    return std::nullopt;
}

// Inserts at most one purchase order for the level. The conditions are checked one after another,
// and the first that fails ends the call without an order and without an error.
void autoReorder(Context &ctx, const QJsonObject &level)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    const QJsonObject config = store.require(QStringLiteral("companies"), company, company)
                                   .value(QStringLiteral("procurementConfig"))
                                   .toObject();
    // Compared with the JSON value true, so a missing member, null, the number 1 or the text
    // "true" all leave reordering off.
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
    // Only an explicit false rules the supplier out; one without an isActive member still gets the
    // order.
    if (!supplier || supplier->value(QStringLiteral("isActive")) == QJsonValue(false))
        return;
    // The company's defaultThreshold steps in when neither level nor product has a point, and 0
    // when that is missing too. A level exactly at its point is reordered: with a point of 10, a
    // quantity of 10 goes on and 11 stops.
    const double point = reorderPointOf(level, &*product)
                             .value_or(readNumber(config.value(QStringLiteral("defaultThreshold"))).value_or(0));
    if (level.value(QStringLiteral("quantity")).toDouble() > point)
        return;
    // The first positive quantity wins, from the level, then the product, then the company: a
    // level with 0, a product with null and a defaultOrderQty of 20 order 20. If none is positive,
    // nothing is ordered.
    auto quantity = positiveNumber(level.value(QStringLiteral("reorderQuantity")));
    if (!quantity)
        quantity = positiveNumber(product->value(QStringLiteral("reorderQuantity")));
    if (!quantity)
        quantity = positiveNumber(config.value(QStringLiteral("defaultOrderQty")));
    // Further decreases below the point would each add an order if one already open did not stop
    // them here. The orders are read only once every condition above has held.
    if (!quantity || openOrderFor(store, company, variantId, warehouseId))
        return;
    // A product without a cost is still ordered, at a unit cost of 0.
    const double unitCost = priceOf(priceContext(store, company), *product, &*variant).costSyp.value_or(0);
    // An order in mode "auto" is stored as sent and so gets its sentAt in insertPurchaseOrder; any
    // other mode leaves it pending. Both statuses count as open in openOrderFor.
    const bool sendAtOnce = text(*product, QStringLiteral("autoReorderMode")) == QLatin1String("auto");
    insertPurchaseOrder(store, company, text(*supplier, QStringLiteral("id")), warehouseId,
        QJsonArray { QJsonObject { { QStringLiteral("variantId"), variantId },
            { QStringLiteral("quantity"), numberValue(*quantity) },
            { QStringLiteral("unitCost"), numberValue(unitCost) } } },
        QStringLiteral("auto"), sendAtOnce ? QStringLiteral("sent") : QStringLiteral("pending"));
}

// Builds the order's lines from the items given, sets each line's productId from its variant (null
// when that is not found) and adds up the total: 10 at 2.5 and 4 at 5 make a totalCost of 45. A
// quantity or unitCost that is missing or not a number counts as 0 in the total.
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
    // The number comes from a counter kept per company and is padded to at least five digits: 42
    // becomes PO-00042, while 123456 stays PO-123456. sentAt is set only for an order inserted as
    // sent.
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
    // Begins at FROM, so countSql, pageSql and wholeSql put their own SELECT and ORDER BY around
    // it.
    std::string where;
    // Binds just the named parameters that `where` holds; :limit and :offset belong to pageSql and
    // are bound by its callers.
    std::function<void(SQLite::Statement &)> bind;
};

// Each filter that is set adds its condition to the text and its value in bind. The tests in both
// places must match, since SQLiteCpp throws when a name is bound that the statement does not have.
LevelSql levelSql(const QString &companyId, const LevelQuery &query)
{
    LevelSql sql;
    // The replacement below counts on this text holding "level_facts l", which is 13 characters
    // long. With INDEXED BY, SQLite refuses the statement when it cannot use the named index, so
    // that index must exist wherever a variant is asked for.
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
    // Company and query are captured by value, so the function can still be called after the
    // caller's own are gone.
    sql.bind = [companyId, query](SQLite::Statement &st) {
        st.bind(":company", companyId.toStdString());
        if (!query.warehouseId.isEmpty())
            st.bind(":warehouse", query.warehouseId.toStdString());
        if (!query.variantId.isEmpty())
            st.bind(":variant", query.variantId.toStdString());
    };
    return sql;
}

// Every level of the company's live products: the variants' rows count theirs, so a million levels are
// counted from some hundred thousand rows.
bool countsEveryLevel(const LevelQuery &query)
{
    // The limit and offset are left out of the test because they cut the page and do not change
    // the total.
    return query.warehouseId.isEmpty() && query.variantId.isEmpty() && !query.lowOnly;
}

std::string countSql(const LevelSql &sql)
{
    return "SELECT COUNT(*) " + sql.where;
}

// Levels with the same created_at are ordered by their row, so that pages cut by LIMIT and OFFSET
// follow one order.
std::string pageSql(const LevelSql &sql)
{
    return "SELECT l.id " + sql.where + " ORDER BY l.created_at, l.row LIMIT :limit OFFSET :offset";
}

// The total of a query, whatever its limit and offset. With no filter it is the sum of level_count
// over the live variants, so counts of 3, 0 and 2 give 5; otherwise the levels are counted under
// the same condition as the page.
qint64 countLevels(Store &store, const LevelSql &sql, const QString &companyId, const LevelQuery &query)
{
    if (countsEveryLevel(query)) {
        // TOTAL gives 0.0 where SUM would give null for a company without variants, and its result
        // is a floating point number, hence the cast.
        SQLite::Statement all(
            store.db(), "SELECT TOTAL(level_count) FROM variant_facts WHERE company_id = ? AND product_live");
        all.bind(1, companyId.toStdString());
        all.executeStep();
        return qint64(all.getColumn(0).getDouble());
    }
    SQLite::Statement count(store.db(), countSql(sql));
    sql.bind(count);
    count.executeStep();
    return count.getColumn(0).getInt64();
}

// The levels in their order, each document read beside its row with its variant's and its product's, as
// variantSummary finds them.
std::string wholeSql(const LevelSql &sql, int offset)
{
    // The joins go in before WHERE so that the filters stay behind them. SQLite does not reorder
    // tables across a CROSS JOIN, so the facts stay the outer loop and each document is looked up
    // by its level's id. The LEFT JOINs leave a null body for a variant or product that is deleted
    // or not found, where a plain join would drop the level. writeLevelText reads the three bodies
    // by position.
    std::string from = sql.where;
    from.insert(from.find(" WHERE "),
        " CROSS JOIN docs d ON d.collection = 'stock_levels' AND d.id = l.id"
        " LEFT JOIN docs vd ON vd.collection = 'variants' AND vd.id = l.variant_id AND vd.company_id = l.company_id"
        " AND vd.deleted_at IS NULL"
        " LEFT JOIN docs pd ON pd.collection = 'products' AND pd.id = v.product_id AND pd.company_id = l.company_id"
        " AND pd.deleted_at IS NULL");
    // SQLite takes an OFFSET only after a LIMIT, and a LIMIT of -1 means no limit. The query's own
    // limit plays no part here, its offset does.
    return "SELECT d.body, vd.body, pd.body " + from + " ORDER BY l.created_at, l.row LIMIT -1 OFFSET "
        + std::to_string(offset);
}

// The same text levelSql builds for lowOnly with no other filter, so this count agrees with the
// total of that list.
std::string lowCountSql()
{
    return std::string("SELECT COUNT(*) ") + kLiveLevels + kLowLevels;
}
} // namespace

// Reads the ids of the page first and then each document by its id, in the same order. The total
// covers all that match: 120 levels with a limit of 50 give 50 documents and a total of 120.
LevelPage listLevels(Store &store, const QString &companyId, const LevelQuery &query)
{
    const LevelSql sql = levelSql(companyId, query);
    LevelPage page;
    std::vector<std::string> ids;
    SQLite::Statement rows(store.db(), pageSql(sql));
    sql.bind(rows);
    rows.bind(":limit", query.limit ? *query.limit : -1);
    rows.bind(":offset", query.offset);
    while (rows.executeStep())
        ids.push_back(rows.getColumn(0).getString());
    // With neither a limit nor an offset the ids are the whole list, so their number is the total
    // and the second query is saved.
    page.total = query.limit || query.offset > 0 ? countLevels(store, sql, companyId, query) : qint64(ids.size());

    SQLite::Statement body(store.db(), "SELECT body FROM docs WHERE collection = 'stock_levels' AND id = ?");
    for (const std::string &id : ids) {
        // SQLite refuses a new binding on a statement that has been stepped and not reset, so the
        // reset has to come before the bind.
        body.reset();
        body.bind(1, id);
        if (body.executeStep())
            page.levels.push_back(QJsonDocument::fromJson(QByteArray(body.getColumn(0).getText())).object());
    }
    return page;
}

// Returns the statement bound but not yet stepped; the caller steps it and hands each row to
// writeLevel, so the documents are never all in memory at once. The total is counted beforehand
// and includes the levels the offset skips.
LevelRows levelRows(Store &store, const QString &companyId, const LevelQuery &query)
{
    const LevelSql sql = levelSql(companyId, query);
    LevelRows rows;
    rows.total = countLevels(store, sql, companyId, query);
    rows.bodies = std::make_unique<SQLite::Statement>(store.db(), wholeSql(sql, query.offset));
    sql.bind(*rows.bodies);
    return rows;
}

// Explains the SQL that the other functions run, taken from the same builders, so a change to a
// query shows in its plan.
LevelPlans levelPlans(Store &store, const QString &companyId, const LevelQuery &query)
{
    const LevelSql sql = levelSql(companyId, query);
    const auto plan = [&](const std::string &text, const std::function<void(SQLite::Statement &)> &bind) {
        SQLite::Statement explain(store.db(), "EXPLAIN QUERY PLAN " + text);
        bind(explain);
        QStringList steps;
        // Its columns: the step's id, its parent's, a column unused, and what it does.
        while (explain.executeStep())
            steps.append(QString::fromStdString(explain.getColumn(3).getString()));
        return steps;
    };
    LevelPlans plans;
    plans.page = plan(pageSql(sql), [&](SQLite::Statement &st) {
        sql.bind(st);
        st.bind(":limit", query.limit ? *query.limit : -1);
        st.bind(":offset", query.offset);
    });
    // Without filters countLevels does not use countSql, so plans.count stays empty.
    if (!countsEveryLevel(query))
        plans.count = plan(countSql(sql), sql.bind);
    plans.whole = plan(wholeSql(sql, query.offset), sql.bind);
    plans.lowCount = plan(lowCountSql(), [&](SQLite::Statement &st) { st.bind(":company", companyId.toStdString()); });
    return plans;
}

namespace {
// A member of a stored document: its key and its value as they stand in the text.
struct Member {
    // Both are views into SQLite's text of the row, good only until the statement is stepped or
    // reset. The key is without its quotes, the value of a text still has them.
    std::string_view key;
    std::string_view value;
};

// The members of a stored document, in its order, their values left as text. Fails on what is not one
// JSON object written as Qt writes it (compact, its keys in ascending order, each once) with keys of plain
// ASCII: only then is its text, and the byte order of its keys, what Qt would write for it again.
bool membersOf(std::string_view text, std::vector<Member> &members)
{
    members.clear();
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return false;
    if (text.size() == 2)
        return true;
    size_t at = 1;
    // Each turn takes one member: a quoted key, a colon, and a value up to the comma or brace at
    // depth 0. In {"a":[1,2],"b":3} the comma between 1 and 2 is at depth 1 and is passed over,
    // which gives a with [1,2] and b with 3.
    for (;;) {
        if (text[at] != '"')
            return false;
        const size_t keyStart = ++at;
        for (; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\' || static_cast<unsigned char>(text[at]) >= 0x80)
                return false;
        }
        const std::string_view key = text.substr(keyStart, at - keyStart);
        // Strictly ascending, so a repeated key fails as well. The merge in writeLevelText depends
        // on this order.
        if (++at >= text.size() || text[at] != ':' || (!members.empty() && !(members.back().key < key)))
            return false;
        const size_t valueStart = ++at;
        int depth = 0;
        bool quoted = false;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (quoted) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string. Brackets and commas inside a string are not looked at, or they would
                // upset the depth.
                if (c == '\\')
                    ++at;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if ((c == ',' || c == '}') && depth == 0) {
                break;
            } else if (c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                return false;
            }
        }
        // Fails on an empty value, as in {"a":}, and on one that reaches the end of the text
        // without a comma or brace after it. Callers rely on values not being empty when they look
        // at the first character.
        if (at >= text.size() || at == valueStart)
            return false;
        members.push_back({ key, text.substr(valueStart, at - valueStart) });
        // The brace that closes the object must be the last character; anything after it means the
        // text is not one object.
        if (text[at] == '}')
            return at == text.size() - 1;
        ++at;
    }
}

std::optional<std::string_view> memberValue(const std::vector<Member> &members, std::string_view key)
{
    for (const Member &m : members) {
        if (m.key == key)
            return m.value;
    }
    return std::nullopt;
}

// An object of the given keys of `members`, in the order given (the order Qt writes them in), leaving
// out those they lack, as a QJsonObject filled from a document does.
void writePicked(const std::vector<Member> &members, std::initializer_list<std::string_view> keys, QByteArray &out,
    const std::function<void(QByteArray &)> &product = {})
{
    out += '{';
    bool first = true;
    const auto member = [&](std::string_view key) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out.append(key.data(), qsizetype(key.size()));
        out += "\":";
    };
    for (std::string_view key : keys) {
        // With a callback, the product is written by it in its place among the keys, whatever the
        // document itself holds under that name.
        if (key == "product" && product) {
            member(key);
            product(out);
        } else if (auto value = memberValue(members, key)) {
            member(key);
            out.append(value->data(), qsizetype(value->size()));
        }
    }
    out += '}';
}

// A null column gives an empty view, which membersOf turns down. The view lasts only as long as
// the statement stays on this row.
std::string_view columnText(SQLite::Statement &row, int column)
{
    const SQLite::Column c = row.getColumn(column);
    return c.isNull() ? std::string_view() : std::string_view(c.getText(), size_t(c.getBytes()));
}

// presentLevel written as text from the stored texts of a row of levelRows (the level, its variant and its
// variant's product). Qt writes an object's keys in order, as the documents are stored, so this is the
// very text presentLevel's object encodes to. Fails on a document it cannot read so.
bool writeLevelText(Store &store, const QString &companyId, SQLite::Statement &row,
    std::map<QString, QByteArray> &warehouses, QByteArray &out)
{
    // Kept from call to call so that their memory is used again for the next row, one set per
    // thread. When a row has no variant or product, these still hold an earlier row's members, so
    // they may be read only behind hasVariant and hasProduct.
    thread_local std::vector<Member> level, variant, product;
    if (!membersOf(columnText(row, 0), level))
        return false;
    const bool hasVariant = !row.getColumn(1).isNull();
    if (hasVariant && !membersOf(columnText(row, 1), variant))
        return false;
    // A product is found by its variant's productId only when that is a text.
    const auto productId = hasVariant ? memberValue(variant, "productId") : std::nullopt;
    const bool hasProduct = productId && productId->front() == '"' && !row.getColumn(2).isNull();
    if (hasProduct && !membersOf(columnText(row, 2), product))
        return false;

    QString warehouseId;
    if (const auto id = memberValue(level, "warehouseId"); id && id->front() == '"') {
        // An id with an escape would have to be decoded before it could serve as a key, so such a
        // row is left to presentLevel.
        if (id->find('\\') != std::string_view::npos)
            return false;
        warehouseId = QString::fromUtf8(id->data() + 1, qsizetype(id->size()) - 2);
    }
    // Each warehouse is looked up once and kept as finished JSON text, "null" included, for the
    // rows that follow. The key is the warehouse id alone, so one map must serve one company only.
    auto warehouse = warehouses.find(warehouseId);
    if (warehouse == warehouses.end()) {
        const QJsonValue ref = nameRef(store, QStringLiteral("warehouses"), companyId, warehouseId);
        warehouse = warehouses
                        .emplace(warehouseId,
                            ref.isObject() ? QJsonDocument(ref.toObject()).toJson(QJsonDocument::Compact)
                                           : QByteArray("null"))
                        .first;
    }

    const auto writeVariant = [&](QByteArray &to) {
        if (!hasVariant) {
            to += "null";
            return;
        }
        writePicked(variant,
            { "barcode", "color", "id", "label", "priceOverride", "product", "productId", "size", "sku" }, to,
            [&](QByteArray &inner) {
                if (hasProduct)
                    writePicked(product, { "categoryId", "id", "name", "sku", "trackingMode", "unitOfMeasure" }, inner);
                else
                    inner += "null";
            });
    };
    // The level's own members less deletedAt, with the variant and the warehouse in their places.
    const std::pair<std::string_view, std::function<void(QByteArray &)>> added[]
        = { { "variant", writeVariant }, { "warehouse", [&](QByteArray &to) { to += warehouse->second; } } };
    // Merges two ascending lists: an added key is written before the first member that sorts after
    // it. With the members id, variantId and warehouseId, the variant lands between id and
    // variantId, and the warehouse just before warehouseId. A further entry in `added` must keep
    // the ascending order.
    size_t next = 0;
    bool first = true;
    const auto write = [&](std::string_view key, const std::function<void(QByteArray &)> &value) {
        out += first ? "{\"" : ",\"";
        first = false;
        out.append(key.data(), qsizetype(key.size()));
        out += "\":";
        value(out);
    };
    for (const Member &m : level) {
        // presentLevel removes deletedAt and overwrites a stored variant or warehouse, so those
        // members must not be copied here either.
        if (m.key == "deletedAt" || m.key == "variant" || m.key == "warehouse")
            continue;
        for (; next < std::size(added) && added[next].first < m.key; ++next)
            write(added[next].first, added[next].second);
        write(m.key, [&](QByteArray &to) { to.append(m.value.data(), qsizetype(m.value.size())); });
    }
    // Writes the added keys that sort after the level's last member, which is both of them for an
    // empty object.
    for (; next < std::size(added); ++next)
        write(added[next].first, added[next].second);
    out += '}';
    return true;
}
} // namespace

// Appends the row's level to `out` as compact JSON, from the stored texts when they can be read
// so, else by parsing the level and building it with presentLevel. Both ways must give the same
// text, so a change to presentLevel or to the members of variantSummary has to be made in
// writeLevelText too.
void writeLevel(Store &store, const QString &companyId, SQLite::Statement &row,
    std::map<QString, QByteArray> &warehouses, QByteArray &out)
{
    const qsizetype start = out.size();
    if (writeLevelText(store, companyId, row, warehouses, out))
        return;
    // Cuts back to where this row began, so that what the caller had written before stays and the
    // level stands there once.
    out.truncate(start);
    const QJsonObject level
        = QJsonDocument::fromJson(QByteArray(row.getColumn(0).getText(), row.getColumn(0).getBytes())).object();
    out += QJsonDocument(presentLevel(store, companyId, level)).toJson(QJsonDocument::Compact);
}

qint64 countLowLevels(Store &store, const QString &companyId)
{
    SQLite::Statement st(store.db(), lowCountSql());
    st.bind(":company", companyId.toStdString());
    st.executeStep();
    return st.getColumn(0).getInt64();
}

// Adds up quantity times unit price over the variants that have stock: 4 pieces that sell at 100
// and cost 60 add 400 to sell and 240 to cost. A variant without a price adds nothing to the value
// but still counts in items and quantity.
StockValue stockValue(Store &store, const QString &companyId)
{
    const PriceContext rates = priceContext(store, companyId);
    // Each variant is priced once however many warehouses hold it, from the one row of the facts that
    // carries its stock and its product's prices: a large catalog is valued without a document.
    SQLite::Statement st(store.db(),
        "SELECT stock_items, stock_quantity, base_price, cost_price, price_override, pinned_sell, pinned_cost, usd, "
        "pinned FROM variant_facts WHERE company_id = ? AND stock_items > 0 AND product_live");
    st.bind(1, companyId.toStdString());
    // Keeps a null column empty and does not turn it into 0, so that priceOf can tell a price that
    // is not set from a price of zero.
    const auto number = [&](int column) {
        return st.getColumn(column).isNull() ? std::nullopt : std::optional<double>(st.getColumn(column).getDouble());
    };
    StockValue value;
    while (st.executeStep()) {
        // The column numbers follow the SELECT list above: 0 and 1 are the stock, 2 to 8 the
        // prices. A column added or moved there shifts them.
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

// Works on a copy and reads only variantId and warehouseId, leaving the other members as they are,
// which is why movements and batches can pass through it as well. A variant that is not found is
// shown as null. A caller with many levels of one company can pass a map so that each warehouse is
// looked up once.
QJsonObject presentLevel(
    Store &store, const QString &companyId, const QJsonObject &level, std::map<QString, QJsonValue> *warehouses)
{
    QJsonObject out = level;
    out.remove(QStringLiteral("deletedAt"));
    const auto variant = variantSummary(store, companyId, text(level, QStringLiteral("variantId")));
    out.insert(QStringLiteral("variant"), variant ? QJsonValue(*variant) : QJsonValue(QJsonValue::Null));
    const QString warehouseId = text(level, QStringLiteral("warehouseId"));
    // A function and not a value, so that a warehouse already in the map costs no lookup.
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

// Presents the movement as a level, by its variantId and warehouseId, and then adds the user found
// by its userId.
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
