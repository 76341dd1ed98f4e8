// Stock: levels per variant and warehouse, movements, counts, reorder settings, batches with
// their expiry dates, and the warehouses themselves.

#include "catalog.h"
#include "collections.h"
#include "fields.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <optional>

namespace standin {

namespace {
QString levels()
{
    return QStringLiteral("stock_levels");
}
QString batches()
{
    return QStringLiteral("batches");
}

// The text is built on the first call and lives until the program ends, so handing out a reference
// to it is sound. Within this function the local name hides the text() helper.
const QString &warehouseMissing()
{
    static const QString text = QStringLiteral("المستودع غير موجود");
    return text;
}

const QString &variantMissing()
{
    static const QString text = QStringLiteral("الصنف غير موجود");
    return text;
}

// What every stock write names: the refusal says which of the two the shop no longer has, as the
// outbox shows it beside a row that cannot be sent.
std::vector<BodyLink> stockLinks()
{
    // Uses the same two messages as stockTarget, so the wording stays the same whichever of the
    // two checks refuses the request.
    return { { QStringLiteral("warehouseId"), QStringLiteral("warehouses"), false, warehouseMissing() },
        { QStringLiteral("variantId"), QStringLiteral("variants"), false, variantMissing() } };
}

// The warehouse and variant a stock write names, both the company's.
std::pair<QJsonObject, QJsonObject> stockTarget(Context &ctx, const QJsonObject &body)
{
    // The warehouse is resolved first, so a body in which both ids are wrong is refused over the
    // warehouse.
    QJsonObject warehouse = requiredRef(ctx, body, QStringLiteral("warehouseId"), QStringLiteral("warehouses"),
        QStringLiteral("المستودع"), warehouseMissing());
    QJsonObject variant = requiredRef(
        ctx, body, QStringLiteral("variantId"), QStringLiteral("variants"), QStringLiteral("الصنف"), variantMissing());
    // Both halves have the same type, and the callers unpack them by position. Swapping them would
    // still compile and would send variant ids where warehouse ids belong.
    return { warehouse, variant };
}

// A list of stock records, each with its variant and warehouse: a page, or the whole list streamed.
Reply presentedList(
    Context &ctx, const CollectionSpec &spec, QJsonObject (*present)(Store &, const QString &, const QJsonObject &))
{
    // Each document is replaced in place by its presented form. The lambda captures just the
    // function pointer and works with the Context it is given, so it holds no reference to this
    // call's own arguments.
    return listReply(ctx, spec, [present](Context &c, std::vector<QJsonObject> &docs) {
        for (QJsonObject &doc : docs)
            doc = present(c.store(), c.companyId(), doc);
    });
}

// Both times are in milliseconds, and the division drops the fraction toward zero: 36 hours ahead
// gives 1, 36 hours past gives -1, and anything less than a day either way gives 0. Text that is
// not a time also gives 0, so callers must rule out a missing date themselves.
qint64 daysUntil(qint64 now, const QString &expiry)
{
    auto t = parseIsoTime(expiry);
    return t ? (*t - now) / (24LL * 60 * 60 * 1000) : 0;
}
} // namespace

// Warehouses are a plain collection with hooks; the rest are handlers of their own. Changes of
// quantity go through moveStock, which yields the movement along with the new level. The two
// reorder routes save the level directly, since they change its settings and not its quantity.
void registerInventoryRoutes(Api &api)
{
    // ----- warehouses -----
    CollectionSpec warehouses;
    warehouses.path = QStringLiteral("/me/inventory/warehouses");
    warehouses.collection = QStringLiteral("warehouses");
    warehouses.read = Access::signedIn();
    warehouses.filters
        = { { QStringLiteral("branchId") }, { QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool } };
    warehouses.search = { QStringLiteral("name"), QStringLiteral("address") };
    warehouses.required = { QStringLiteral("name") };
    warehouses.references = { { QStringLiteral("branchId"), QStringLiteral("branches") } };
    warehouses.defaults = { { QStringLiteral("isDefault"), false }, { QStringLiteral("isActive"), true },
        { QStringLiteral("branchId"), QJsonValue::Null } };
    // Checks the document about to be stored and writes the trimmed name back into it, so the
    // stored name is the one that was measured.
    warehouses.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        const QString name = doc.value(QStringLiteral("name")).toString().trimmed();
        if (name.size() < 2)
            throw HttpError(422, QStringLiteral("اسم المستودع مطلوب (حرفان على الأقل)"));
        doc.insert(QStringLiteral("name"), name);
        // The marks must be real booleans. The afterWrite hook reads isDefault with toBool(),
        // which takes the text "true" for false, so a string let through here would quietly fail
        // to move the default.
        for (const char *key : { "isDefault", "isActive" }) {
            const QJsonValue v = doc.value(QString::fromLatin1(key));
            if (!v.isBool())
                throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + QString::fromLatin1(key));
        }
        const QJsonValue lat = doc.value(QStringLiteral("latitude"));
        const QJsonValue lng = doc.value(QStringLiteral("longitude"));
        // A location is either complete or left out. Past this test both values are present or
        // both absent, which is why looking at the latitude alone is enough below.
        if (isAbsent(lat) != isAbsent(lng))
            throw HttpError(422, QStringLiteral("الموقع يحتاج خط العرض وخط الطول معاً"));
        if (!isAbsent(lat)) {
            auto a = strictNumber(lat);
            auto b = strictNumber(lng);
            if (!a || !b || std::fabs(*a) > 90 || std::fabs(*b) > 180)
                throw HttpError(422, QStringLiteral("الموقع غير صالح"));
        }
    };
    // One default warehouse: choosing another takes the mark from the old one.
    warehouses.afterWrite = [](Context &ctx, const QJsonObject &doc, const QJsonObject *) {
        // Acts when the written warehouse carries the mark and does nothing otherwise, so taking
        // the mark off one warehouse does not choose another.
        if (!doc.value(QStringLiteral("isDefault")).toBool())
            return;
        // If A is the default and B is saved as default, A is rewritten with false. The id test
        // skips B, which would otherwise lose the mark it was just given. Warehouses without the
        // mark are not saved again.
        for (QJsonObject other : ctx.store().all(QStringLiteral("warehouses"), ctx.companyId())) {
            if (text(other, QStringLiteral("id")) != text(doc, QStringLiteral("id"))
                && other.value(QStringLiteral("isDefault")).toBool()) {
                other.insert(QStringLiteral("isDefault"), false);
                ctx.store().save(QStringLiteral("warehouses"), other);
            }
        }
    };
    warehouses.beforeRemove = [](Context &ctx, const QJsonObject &doc) {
        const QString id = text(doc, QStringLiteral("id"));
        // The warehouse about to go is still in the count, so a count of 1 means none would be
        // left. Inactive warehouses count as well.
        if (ctx.store().all(QStringLiteral("warehouses"), ctx.companyId()).size() <= 1)
            throw HttpError(409, QStringLiteral("لا يمكن حذف المستودع الوحيد للمتجر"));
        // The absolute value makes a negative balance block the removal just as a positive one
        // does. The small tolerance ignores what floating-point sums leave behind: 0.1 + 0.2 - 0.3
        // gives about 5.6e-17, not 0.
        SQLite::Statement stocked(ctx.store().db(),
            "SELECT EXISTS (SELECT 1 FROM level_facts WHERE company_id = ? AND warehouse_id = ? "
            "AND abs(quantity) > 0.0001)");
        stocked.bind(1, ctx.companyId().toStdString());
        stocked.bind(2, id.toStdString());
        // An EXISTS query yields exactly one row, holding 0 or 1, so a single step is enough and
        // column 0 can be read straight away.
        stocked.executeStep();
        if (stocked.getColumn(0).getInt() != 0)
            throw HttpError(409, QStringLiteral("لا يمكن حذف مستودع فيه مخزون؛ انقل رصيده أولاً"));
    };
    addCollection(api, warehouses);

    // ----- levels -----
    api.get(QStringLiteral("/me/inventory/stock/levels"), Access::signedIn(), [](Context &ctx) {
        // A missing or empty parameter means false. Any other text than true or false is refused,
        // so that a mistyped value does not return the full list as if it had been filtered.
        const QString lowOnly = ctx.query(QStringLiteral("lowOnly")).value_or(QString());
        if (!lowOnly.isEmpty() && lowOnly != QLatin1String("true") && lowOnly != QLatin1String("false"))
            throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل lowOnly"));
        LevelQuery query;
        query.warehouseId = ctx.query(QStringLiteral("warehouseId")).value_or(QString());
        query.variantId = ctx.query(QStringLiteral("variantId")).value_or(QString());
        query.lowOnly = lowOnly == QLatin1String("true");
        query.offset = queryCount(ctx, QStringLiteral("offset"), 0);
        // The fallback of -1 marks a missing limit. It leaves query.limit unset, and that is what
        // picks the streamed reply below over the page.
        if (const int limit = queryCount(ctx, QStringLiteral("limit"), -1); limit >= 0)
            query.limit = limit;
        if (!query.limit) {
            // The whole list, about a million rows in a large catalog, goes as it is read.
            LevelRows rows = levelRows(ctx.store(), ctx.companyId(), query);
            // The cache of warehouses has to outlive this handler, because rows are still being
            // written while the reply goes out. The lambda owns a share of it, and copies of the
            // lambda keep using the same map.
            auto warehouses = std::make_shared<std::map<QString, QByteArray>>();
            return streamedRows(ctx, std::move(rows.bodies), rows.total,
                [warehouses](Context &c, SQLite::Statement &row, QByteArray &out) {
                    writeLevel(c.store(), c.companyId(), row, *warehouses, out);
                });
        }
        const LevelPage page = listLevels(ctx.store(), ctx.companyId(), query);
        // Each row is written as it is made: a page of many rows would otherwise be held twice over
        // (as objects, then as text).
        QByteArray out = "[";
        // Shared by the rows of this page, so presentLevel can reuse a warehouse it has already
        // met. A plain local is enough here, since the page is finished before the handler
        // returns.
        std::map<QString, QJsonValue> warehouses;
        for (const QJsonObject &level : page.levels) {
            // The opening bracket is the one character present before the first row, so a longer
            // text means a row came before and a comma is due. Two rows give [a,b], and a page
            // without rows gives [].
            if (out.size() > 1)
                out += ',';
            out += QJsonDocument(presentLevel(ctx.store(), ctx.companyId(), level, &warehouses))
                       .toJson(QJsonDocument::Compact);
        }
        out += ']';
        Reply reply = Reply::raw(out);
        // The body holds just one page, so the total travels in a header and the body remains a
        // plain array.
        reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(page.total)));
        return reply;
    });

    // ----- movements -----
    api.get(QStringLiteral("/me/inventory/stock/movements"), Access::staff(), [](Context &ctx) {
        // This spec is not registered as a collection. It serves as the description of filters and
        // order that listReply reads, which is why it has no path, access or hooks.
        CollectionSpec spec;
        spec.collection = QStringLiteral("stock_movements");
        spec.filters = { { QStringLiteral("warehouseId") }, { QStringLiteral("variantId") }, { QStringLiteral("type") },
            { QStringLiteral("orderId") } };
        spec.sortField = QStringLiteral("createdAt");
        spec.sortDescending = true;
        return presentedList(ctx, spec, presentMovement);
    });

    // Goods received or returned to a shelf, sent live or by the outbox with its Idempotency-Key.
    api.post(QStringLiteral("/me/inventory/stock/movements"), Access::staff(), stockLinks(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const auto [warehouse, variant] = stockTarget(ctx, body);
        const QString type = codeField(body, QStringLiteral("type"),
            { QStringLiteral("receipt"), QStringLiteral("return"), QStringLiteral("adjustment") },
            QStringLiteral("نوع الحركة"));
        // The very low bound lets negative amounts through to the next check, which knows the
        // type. An adjustment of -3 is accepted there, while a receipt or return of -3 is refused.
        const double change = requiredNumber(body, QStringLiteral("quantityChange"), QStringLiteral("الكمية"), -1e15);
        if (type != QLatin1String("adjustment") && change < 0)
            throw HttpError(422, QStringLiteral("كمية الاستلام أو الإرجاع لا تكون سالبة"));
        const QString note
            = optionalText(body, QStringLiteral("note"), QStringLiteral("الملاحظة")).value_or(QString()).trimmed();
        // The ids are taken from the records that were found, not from the body. The movement that
        // comes back is what the reply presents.
        const QJsonObject movement = moveStock(ctx,
            StockChange {
                text(variant, QStringLiteral("id")), text(warehouse, QStringLiteral("id")), change, type, note, {} });
        return Reply::json(presentMovement(ctx.store(), ctx.companyId(), movement), 201);
    });

    // A count: the level becomes the counted quantity; the difference is an adjustment movement.
    api.post(QStringLiteral("/me/inventory/stock/adjust"), Access::staff(), stockLinks(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const auto [warehouse, variant] = stockTarget(ctx, body);
        // Zero is a proper count: it says the shelf is empty.
        const double counted = requiredNumber(body, QStringLiteral("quantity"), QStringLiteral("الكمية النهائية"), 0);
        const QString note
            = optionalText(body, QStringLiteral("note"), QStringLiteral("الملاحظة")).value_or(QString()).trimmed();
        const QString variantId = text(variant, QStringLiteral("id"));
        const QString warehouseId = text(warehouse, QStringLiteral("id"));
        // Has to be read before the stock moves, since the movement is the distance from this
        // figure to the count. A level of 12 counted as 9 gives -3. A level without a quantity
        // reads as 0, so a count of 5 gives +5.
        const double before = stockLevel(ctx.store(), ctx.companyId(), variantId, warehouseId)
                                  .value(QStringLiteral("quantity"))
                                  .toDouble();
        // A count that agrees with the level is passed on as well, with a change of 0. When the
        // user wrote no note, a fixed word for a stock count takes its place.
        const QJsonObject movement = moveStock(ctx,
            StockChange { variantId, warehouseId, counted - before, QStringLiteral("adjustment"),
                note.isEmpty() ? QStringLiteral("جرد") : note, {} });
        // The level is fetched again because the earlier read was taken before the movement and
        // the reply must show the counted quantity.
        QJsonObject out = presentLevel(
            ctx.store(), ctx.companyId(), stockLevel(ctx.store(), ctx.companyId(), variantId, warehouseId));
        // The movement is attached as moveStock returned it, without the details presentMovement
        // adds on the movements route.
        out.insert(QStringLiteral("movement"), movement);
        return Reply::json(out, 201);
    });

    api.post(QStringLiteral("/me/inventory/stock/reorder-point"), Access::management(), stockLinks(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const auto [warehouse, variant] = stockTarget(ctx, body);
        const double point = requiredNumber(body, QStringLiteral("reorderPoint"), QStringLiteral("حدّ إعادة الطلب"), 0);
        // The stored level is the starting point, so its quantity and other reorder settings
        // survive the save.
        QJsonObject level = stockLevel(
            ctx.store(), ctx.companyId(), text(variant, QStringLiteral("id")), text(warehouse, QStringLiteral("id")));
        level.insert(QStringLiteral("reorderPoint"), numberValue(point));
        level = ctx.store().save(levels(), level);
        // A higher point can make a level low although no stock has moved, so the reorder check is
        // run from here too. It comes after the save and gets the saved level, which already has
        // the new point.
        autoReorder(ctx, level);
        return Reply::json(presentLevel(ctx.store(), ctx.companyId(), level));
    });

    // The level's override of the product's automatic reordering; a null switch or quantity
    // returns that part to the product's own setting.
    api.post(QStringLiteral("/me/inventory/stock/reorder-rule"), Access::management(), stockLinks(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const auto [warehouse, variant] = stockTarget(ctx, body);
        QJsonObject level = stockLevel(
            ctx.store(), ctx.companyId(), text(variant, QStringLiteral("id")), text(warehouse, QStringLiteral("id")));
        // A missing point and a null one both leave the stored point alone. The two settings below
        // differ: they test for the key first, because for them null has a meaning of its own.
        if (auto point = optionalNumber(body, QStringLiteral("reorderPoint"), QStringLiteral("حدّ الطلب"))) {
            if (*point < 0)
                throw HttpError(422, QStringLiteral("حدّ الطلب لا يكون سالباً"));
            level.insert(QStringLiteral("reorderPoint"), numberValue(*point));
        }
        // There are three cases: no key keeps the stored override, null stores null, and true or
        // false becomes the level's own choice.
        if (body.contains(QStringLiteral("autoReorderEnabled"))) {
            auto enabled = optionalBool(body, QStringLiteral("autoReorderEnabled"), QStringLiteral("التفعيل"));
            level.insert(
                QStringLiteral("autoReorderEnabled"), enabled ? QJsonValue(*enabled) : QJsonValue(QJsonValue::Null));
        }
        if (body.contains(QStringLiteral("reorderQuantity"))) {
            auto quantity = optionalNumber(body, QStringLiteral("reorderQuantity"), QStringLiteral("كمية الطلب"));
            // Zero is refused and does not serve as a way to clear the quantity; null does that.
            if (quantity && *quantity <= 0)
                throw HttpError(422, QStringLiteral("كمية الطلب يجب أن تكون أكبر من صفر"));
            level.insert(
                QStringLiteral("reorderQuantity"), quantity ? numberValue(*quantity) : QJsonValue(QJsonValue::Null));
        }
        // One save follows the last check, so a bad quantity also drops a point or switch sent
        // with it. The reorder check then sees the three settings together.
        level = ctx.store().save(levels(), level);
        autoReorder(ctx, level);
        return Reply::json(presentLevel(ctx.store(), ctx.companyId(), level));
    });

    // ----- batches -----
    api.get(QStringLiteral("/me/inventory/batches"), Access::staff(), [](Context &ctx) {
        CollectionSpec spec;
        spec.collection = batches();
        spec.filters = { { QStringLiteral("warehouseId") }, { QStringLiteral("variantId") } };
        spec.search = { QStringLiteral("batchNumber") };
        // Ascending order by expiry date puts the batches that run out soonest at the top.
        spec.sortField = QStringLiteral("expiryDate");
        return presentedList(ctx, spec, presentBatch);
    });

    // Batches with stock left that expire within the given days, the expired ones first.
    api.get(QStringLiteral("/me/inventory/batches/expiring"), Access::staff(), [](Context &ctx) {
        // An absent or empty parameter keeps the 30 days.
        int days = 30;
        if (auto asked = ctx.query(QStringLiteral("days")); asked && !asked->isEmpty()) {
            bool ok = false;
            days = asked->toInt(&ok);
            // The ok flag is false for text that is not a number and for one too large for an int.
            // Zero is allowed and asks for what has expired or will within a day.
            if (!ok || days < 0 || days > 3650)
                throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل days"));
        }
        // Read once, so that each batch is measured against the same moment. The filter takes it
        // by value and does not depend on this handler's locals.
        const qint64 now = ctx.store().now();
        CollectionSpec spec;
        spec.collection = batches();
        spec.filters = { { QStringLiteral("warehouseId") } };
        spec.sortField = QStringLiteral("expiryDate");
        spec.keep = [now, days](Context &, const QJsonObject &batch) {
            const QString expiry = text(batch, QStringLiteral("expiryDate"));
            // An expired batch has a negative number of days and so stays in: 10 days past gives
            // -10, which is within 30. The test for an empty date must come before daysUntil,
            // which returns 0 for it and would let an undated batch into the list.
            return batch.value(QStringLiteral("quantity")).toDouble() > 0 && !expiry.isEmpty()
                && daysUntil(now, expiry) <= days;
        };
        return presentedList(ctx, spec, presentBatch);
    });

    // Receiving a batch may also name a supplier, so that link is added to a copy of the two that
    // stock writes share.
    std::vector<BodyLink> receiptLinks = stockLinks();
    receiptLinks.push_back({ QStringLiteral("supplierId"), QStringLiteral("suppliers") });
    api.post(QStringLiteral("/me/inventory/batches/receive"), Access::staff(), receiptLinks, [](Context &ctx) {
        Store &store = ctx.store();
        const QString company = ctx.companyId();
        const QJsonObject body = ctx.body();
        const auto [warehouse, variant] = stockTarget(ctx, body);
        const auto product
            = store.find(QStringLiteral("products"), company, text(variant, QStringLiteral("productId")));
        // A missing product gets the same refusal as one not tracked by batches. The test for a
        // missing one comes first because the second reads through the pointer.
        if (!product || text(*product, QStringLiteral("trackingMode")) != QLatin1String("batch"))
            throw HttpError(422, QStringLiteral("هذا المنتج لا يُتتبَّع بالدفعات"));
        const QString number = requiredText(body, QStringLiteral("batchNumber"), QStringLiteral("رقم الدفعة"));
        const auto expiry = optionalDay(body, QStringLiteral("expiryDate"), QStringLiteral("تاريخ الانتهاء"));
        // The helper treats the day as optional, so the requirement is made here. The comparison
        // with the production date further down relies on it.
        if (!expiry)
            throw HttpError(422, QStringLiteral("تاريخ الانتهاء مطلوب"));
        const auto production = optionalDay(body, QStringLiteral("productionDate"), QStringLiteral("تاريخ الإنتاج"));
        // The days are compared as times. An equal day is refused too, so a batch cannot expire on
        // the day it was made.
        if (production && *parseIsoTime(*production) >= *parseIsoTime(*expiry))
            throw HttpError(422, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
        const double quantity = requiredNumber(body, QStringLiteral("quantity"), QStringLiteral("الكمية"), 0, true);
        const auto cost = optionalNumber(body, QStringLiteral("costPrice"), QStringLiteral("التكلفة"));
        if (cost && *cost < 0)
            throw HttpError(422, QStringLiteral("التكلفة لا تكون سالبة"));

        const std::optional<QString> supplierId = linkedId(body, QStringLiteral("supplierId"));

        const QString variantId = text(variant, QStringLiteral("id"));
        const QString warehouseId = text(warehouse, QStringLiteral("id"));
        // The same lot received again adds to it; a lot number names one expiry date.
        std::optional<QJsonObject> batch;
        // A lot is known by variant, warehouse and number together. The same number in another
        // warehouse is a separate batch with its own quantity, and its expiry date is not
        // compared.
        for (const QJsonObject &b : store.all(batches(), company)) {
            if (text(b, QStringLiteral("variantId")) == variantId
                && text(b, QStringLiteral("warehouseId")) == warehouseId
                && text(b, QStringLiteral("batchNumber")) == number)
                batch = b;
        }
        if (batch) {
            // Plain text comparison works because the stored date was written by this same route,
            // in the form optionalDay gives. The refusal comes before any save, so neither the lot
            // nor the stock has changed.
            if (text(*batch, QStringLiteral("expiryDate")) != *expiry)
                throw HttpError(409, QStringLiteral("رقم الدفعة «%1» مسجّل بتاريخ انتهاء آخر").arg(number));
            // A lot holding 10 that receives 5 more becomes 15. The supplier is replaced when the
            // request names one. The production date and cost stay as the first receipt recorded
            // them.
            batch->insert(QStringLiteral("quantity"),
                numberValue(batch->value(QStringLiteral("quantity")).toDouble() + quantity));
            if (supplierId)
                batch->insert(QStringLiteral("supplierId"), *supplierId);
            batch = store.save(batches(), *batch);
        } else {
            // Details that were not sent are stored as null, so a new batch has the same keys
            // whatever the request left out.
            batch = store.insert(batches(), company,
                QJsonObject { { QStringLiteral("variantId"), variantId },
                    { QStringLiteral("warehouseId"), warehouseId }, { QStringLiteral("batchNumber"), number },
                    { QStringLiteral("expiryDate"), *expiry },
                    { QStringLiteral("productionDate"),
                        production ? QJsonValue(*production) : QJsonValue(QJsonValue::Null) },
                    { QStringLiteral("quantity"), numberValue(quantity) },
                    { QStringLiteral("costPrice"), cost ? numberValue(*cost) : QJsonValue(QJsonValue::Null) },
                    { QStringLiteral("supplierId"),
                        supplierId ? QJsonValue(*supplierId) : QJsonValue(QJsonValue::Null) } });
        }
        // Comes after the batch is stored because the movement refers to it by id, and a new batch
        // has its id only once inserted. The lot's quantity and the warehouse's level are separate
        // figures, so the same amount must reach both. On a repeated lot this is the amount just
        // received, not the lot's new sum.
        moveStock(ctx,
            StockChange { variantId, warehouseId, quantity, QStringLiteral("receipt"), QStringLiteral("دفعة ") + number,
                QJsonObject { { QStringLiteral("batchId"), batch->value(QStringLiteral("id")) } } });
        return Reply::json(presentBatch(store, company, *batch), 201);
    });
}

} // namespace standin
