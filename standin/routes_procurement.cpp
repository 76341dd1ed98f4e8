// Purchasing: suppliers and the purchase orders the automatic reorder (or a manager) starts,
// which are confirmed to the supplier, received into stock or cancelled.

#include "catalog.h"
#include "collections.h"
#include "fields.h"
#include "ledger.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

namespace standin {

namespace {
// Registers the supplier collection and the routes that list purchase orders and move them on. An
// order goes from pending to sent to received, may be received straight from pending, and can be
// cancelled from either open state. The three actions share transition, which checks the state and
// stamps a copy; the handler then saves that copy and replies through presentOrder. Receiving also
// moves stock and books the supplier's invoice, and it does so before the order is saved as
// received.
QString orders()
{
    return QStringLiteral("purchase_orders");
}

// The two states from which an order can still be received or cancelled. A supplier with such an
// order cannot be deleted.
bool isOpen(const QJsonObject &po)
{
    const QString status = text(po, QStringLiteral("status"));
    return status == QLatin1String("pending") || status == QLatin1String("sent");
}

// A status outside the four known ones is returned as it is, so the refusal message still shows
// what the order holds.
QString statusLabel(const QString &status)
{
    if (status == QLatin1String("pending"))
        return QStringLiteral("مُعَلَّق");
    if (status == QLatin1String("sent"))
        return QStringLiteral("مُرسَل");
    if (status == QLatin1String("received"))
        return QStringLiteral("مُستَلَم");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("مُلغى");
    return status;
}

// Builds the reply from a copy, looking up supplier, warehouse and variants at the time of the
// request, so a renamed supplier appears under the current name. The result is for replies only
// and must not be saved, or these lookups would become part of the order.
QJsonObject presentOrder(Store &store, const QString &companyId, const QJsonObject &po)
{
    QJsonObject out = po;
    out.remove(QStringLiteral("deletedAt"));
    // Only four of the supplier's fields go out, so the balance does not travel with the order. If
    // the supplier is not found the key is still present, as null.
    if (auto supplier = store.find(QStringLiteral("suppliers"), companyId, text(po, QStringLiteral("supplierId"))))
        out.insert(QStringLiteral("supplier"),
            QJsonObject { { QStringLiteral("id"), supplier->value(QStringLiteral("id")) },
                { QStringLiteral("name"), supplier->value(QStringLiteral("name")) },
                { QStringLiteral("phone"), supplier->value(QStringLiteral("phone")) },
                { QStringLiteral("preferredChannel"), supplier->value(QStringLiteral("preferredChannel")) } });
    else
        out.insert(QStringLiteral("supplier"), QJsonValue::Null);
    out.insert(QStringLiteral("warehouse"),
        nameRef(store, QStringLiteral("warehouses"), companyId, text(po, QStringLiteral("warehouseId"))));
    QJsonArray items;
    for (const QJsonValue &v : po.value(QStringLiteral("items")).toArray()) {
        QJsonObject item = v.toObject();
        // A line whose variant is gone stays in the list with a null variant, so the order still
        // shows everything that was ordered.
        auto variant = variantSummary(store, companyId, text(item, QStringLiteral("variantId")));
        item.insert(QStringLiteral("variant"), variant ? QJsonValue(*variant) : QJsonValue(QJsonValue::Null));
        items.append(item);
    }
    out.insert(QStringLiteral("items"), items);
    return out;
}

// Moves an order from one of the given states to the next one, or says why it cannot.
QJsonObject transition(Context &ctx, const QStringList &from, const QString &to, const QString &timeKey)
{
    QJsonObject po = ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
    // An order without a status is treated as pending.
    const QString status
        = text(po, QStringLiteral("status")).isEmpty() ? QStringLiteral("pending") : text(po, QStringLiteral("status"));
    if (!from.contains(status))
        throw HttpError(409, QStringLiteral("لا يمكن ذلك لأمر شراء حالته «%1»").arg(statusLabel(status)));
    po.insert(QStringLiteral("status"), to);
    po.insert(timeKey, isoTime(ctx.store().now()));
    // The key for the user is derived from the time key by cutting its last two letters: "sentAt"
    // becomes "sent" and then "sentById". A new timeKey must therefore end in "At". Nothing is
    // saved here; the caller has to store the returned order.
    po.insert(timeKey.left(timeKey.size() - 2) + QStringLiteral("ById"), ctx.userId());
    return po;
}

} // namespace

void registerProcurementRoutes(Api &api)
{
    CollectionSpec suppliers;
    suppliers.path = QStringLiteral("/me/suppliers");
    suppliers.collection = QStringLiteral("suppliers");
    suppliers.read = Access::staff();
    suppliers.write = Access::management();
    suppliers.filters
        = { { QStringLiteral("preferredChannel") }, { QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool } };
    suppliers.search = { QStringLiteral("name"), QStringLiteral("phone") };
    suppliers.required = { QStringLiteral("name") };
    // The balance starts at 0 and is listed as read only, because beforeRemove relies on it to
    // tell whether the supplier is still owed money.
    suppliers.readOnly = { QStringLiteral("balance") };
    suppliers.defaults = { { QStringLiteral("balance"), 0 }, { QStringLiteral("isActive"), true },
        { QStringLiteral("preferredChannel"), QStringLiteral("whatsapp") } };
    suppliers.sortField = QStringLiteral("name");
    suppliers.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        // The length is measured after trimming, so " A " counts as one character and is refused.
        // The trimmed name is written back, which makes it the one that is stored and sorted by.
        const QString name = doc.value(QStringLiteral("name")).toString().trimmed();
        if (name.size() < 2)
            throw HttpError(422, QStringLiteral("اسم المورّد مطلوب (حرفان على الأقل)"));
        doc.insert(QStringLiteral("name"), name);
        validateContact(doc);
        const QString channel = text(doc, QStringLiteral("preferredChannel"));
        if (channel != QLatin1String("whatsapp") && channel != QLatin1String("sms"))
            throw HttpError(422, QStringLiteral("قناة الإشعار يجب أن تكون واتساب أو SMS"));
        // Only a real JSON boolean passes; the string "true" or the number 1 gives 422.
        if (!doc.value(QStringLiteral("isActive")).isBool())
            throw HttpError(422, QStringLiteral("قيمة غير صالحة: isActive"));
    };
    // Only a balance above zero blocks the deletion; zero, a negative or an unreadable balance
    // does not. Received and cancelled orders do not block it either, since nothing more can
    // happen to them.
    suppliers.beforeRemove = [](Context &ctx, const QJsonObject &doc) {
        if (readNumber(doc.value(QStringLiteral("balance"))).value_or(0) > 0)
            throw HttpError(409, QStringLiteral("لا يمكن حذف مورّد له مستحقات"));
        for (const QJsonObject &po : ctx.store().all(orders(), ctx.companyId())) {
            if (text(po, QStringLiteral("supplierId")) == text(doc, QStringLiteral("id")) && isOpen(po))
                throw HttpError(409, QStringLiteral("لا يمكن حذف مورّد له أوامر شراء قائمة"));
        }
    };
    addCollection(api, suppliers);

    api.get(QStringLiteral("/me/procurement/purchase-orders"), Access::management(), [](Context &ctx) {
        // This spec only steers listReply and is not given to addCollection, so it adds no routes
        // for creating or editing orders. The newest orders come first.
        CollectionSpec spec;
        spec.collection = orders();
        spec.filters = { { QStringLiteral("status") }, { QStringLiteral("supplierId") },
            { QStringLiteral("warehouseId") }, { QStringLiteral("source") } };
        spec.search = { QStringLiteral("number") };
        spec.sortField = QStringLiteral("createdAt");
        spec.sortDescending = true;
        // The callback replaces the documents in place with their reply form.
        return listReply(ctx, spec, [](Context &c, std::vector<QJsonObject> &docs) {
            for (QJsonObject &po : docs)
                po = presentOrder(c.store(), c.companyId(), po);
        });
    });

    // Ties the {id} of the path to the purchase order collection; the three actions below share
    // this map.
    const std::map<QString, QString> scope { { QStringLiteral("id"), orders() } };
    api.post(
        QStringLiteral("/me/procurement/purchase-orders/{id}/confirm"), Access::management(),
        [](Context &ctx) {
            // Only a pending order can be confirmed, so confirming twice gives 409 and the first
            // sentAt stays.
            const QJsonObject po
                = transition(ctx, { QStringLiteral("pending") }, QStringLiteral("sent"), QStringLiteral("sentAt"));
            return Reply::json(presentOrder(ctx.store(), ctx.companyId(), ctx.store().save(orders(), po)));
        },
        scope);

    // The goods arrive: each line enters the order's warehouse and the supplier is owed the total.
    api.post(
        QStringLiteral("/me/procurement/purchase-orders/{id}/receive"), Access::management(),
        [](Context &ctx) {
            // The state check comes before any stock is touched. Once an order is saved as
            // received, a second call gets 409 here, so its goods and its invoice are not booked
            // twice.
            QJsonObject po = transition(ctx, { QStringLiteral("pending"), QStringLiteral("sent") },
                QStringLiteral("received"), QStringLiteral("receivedAt"));
            const QString warehouseId = text(po, QStringLiteral("warehouseId"));
            // Checked before the first line is moved, so an order whose warehouse is gone is
            // refused as a whole instead of partly shelved.
            if (!ctx.store().find(QStringLiteral("warehouses"), ctx.companyId(), warehouseId))
                throw HttpError(409, QStringLiteral("مستودع أمر الشراء لم يعد موجوداً"));
            const QString number = text(po, QStringLiteral("number"));
            for (const QJsonValue &item : po.value(QStringLiteral("items")).toArray()) {
                const QString variantId = item[QStringLiteral("variantId")].toString();
                if (!ctx.store().find(QStringLiteral("variants"), ctx.companyId(), variantId))
                    continue; // a variant deleted since the order was made: nothing to shelve
                // Each line is its own stock movement, labelled with the order number and carrying
                // the order's id, so the receipt can be traced back to the order.
                moveStock(ctx,
                    StockChange { variantId, warehouseId, item[QStringLiteral("quantity")].toDouble(),
                        QStringLiteral("receipt"), QStringLiteral("أمر شراء ") + number,
                        QJsonObject { { QStringLiteral("purchaseOrderId"), po.value(QStringLiteral("id")) } } });
            }
            // A supplier that no longer exists does not stop the receipt: the goods are shelved
            // and the order is closed without a ledger entry. Otherwise the amount is the order's
            // stored totalCost, so a total of 250 gives one purchase_invoice of 250, and a total
            // of 0 gives none.
            if (auto supplier = ctx.store().find(
                    QStringLiteral("suppliers"), ctx.companyId(), text(po, QStringLiteral("supplierId")))) {
                const double total = po.value(QStringLiteral("totalCost")).toDouble();
                if (total > 0)
                    addSupplierEntry(ctx, *supplier, QStringLiteral("purchase_invoice"), total,
                        QStringLiteral("أمر شراء ") + number,
                        QJsonObject { { QStringLiteral("purchaseOrderId"), po.value(QStringLiteral("id")) } });
            }
            return Reply::json(presentOrder(ctx.store(), ctx.companyId(), ctx.store().save(orders(), po)));
        },
        scope);

    api.post(
        QStringLiteral("/me/procurement/purchase-orders/{id}/cancel"), Access::management(),
        [](Context &ctx) {
            // Cancelling changes the order alone, with no stock or ledger entry, because neither
            // open state has booked any. A received order is refused with 409, since its goods and
            // invoice are already recorded.
            const QJsonObject po = transition(ctx, { QStringLiteral("pending"), QStringLiteral("sent") },
                QStringLiteral("cancelled"), QStringLiteral("cancelledAt"));
            return Reply::json(presentOrder(ctx.store(), ctx.companyId(), ctx.store().save(orders(), po)));
        },
        scope);
}

} // namespace standin
