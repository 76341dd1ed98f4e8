/*
 * Creates orders and moves them to cancelled or fulfilled, keeping stock, batches, serial units,
 * customer debt and payments in step. createOrder first checks the whole body and only then
 * writes: line by line it takes goods out, then it books the debt and stores the order and its
 * payments. cancelOrder reads what the sale recorded in the order's items and puts it back.
 * Payments exist twice, inside the order and as documents of their own; paymentDocument and
 * syncOrderPayment convert between the two forms. An order's status must go through these
 * functions, because cancelling has effects beyond the status.
 */
#include "orders.h"

#include "catalog.h"
#include "fields.h"
#include "ledger.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <QSet>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>

namespace standin {

namespace {
constexpr double kEpsilon = 0.005; // half a cent: sums of decimal prices are not exact in binary

const QSet<QString> &completedMethods()
{
    // Money in hand at the sale; a transfer or cash on delivery waits for its confirmation.
    static const QSet<QString> methods { QStringLiteral("cash"), QStringLiteral("wallet"), QStringLiteral("card") };
    return methods;
}

// A method that is here but not in completedMethods is accepted and its payment stays pending:
// bank_transfer and cash_on_delivery. A new method has to be added here, and to completedMethods
// only if the money is in hand at the sale.
const QSet<QString> &knownMethods()
{
    static const QSet<QString> methods { QStringLiteral("cash"), QStringLiteral("wallet"), QStringLiteral("card"),
        QStringLiteral("bank_transfer"), QStringLiteral("cash_on_delivery") };
    return methods;
}

QString money(double v)
{
    return QString::number(v, 'f', 2);
}

// Either source is enough: the product's own flag, or that of the drug_info document stored under
// the product's id. Only a JSON true counts, as toBool gives false for anything else.
bool requiresPrescription(Store &store, const QString &companyId, const QJsonObject &product)
{
    if (product.value(QStringLiteral("requiresPrescription")).toBool())
        return true;
    auto info = store.find(QStringLiteral("drug_info"), companyId, product.value(QStringLiteral("id")).toString());
    return info && info->value(QStringLiteral("requiresPrescription")).toBool();
}

// One item of the order after its checks. The effects part works from these and not from the body,
// so whatever it needs must be checked and filled in before the line is kept.
struct Line {
    QJsonObject variant;
    QJsonObject product;
    double quantity = 0;
    double unitPrice = 0;
    // Filled only for products tracked by serial; items of other products that bring serials are
    // refused.
    QStringList serials;
};

std::optional<double> optionalAmount(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return std::nullopt;
    auto n = strictNumber(v);
    // A negative amount is refused here, so a discount cannot raise the total nor a tax lower it.
    if (!n || *n < 0)
        throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
    return n;
}

QString optionalId(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return {};
    // An empty text is an error here, while absent or null gives an empty id. requireLinks lets an
    // empty text through, so this is where it is caught.
    if (!v.isString() || v.toString().isEmpty())
        throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
    return v.toString();
}
} // namespace

// Makes the separate payment document out of an entry of the order's list by adding what links it
// to the order and customer. syncOrderPayment takes those same keys off again on the way back.
QJsonObject paymentDocument(const QJsonObject &order, QJsonObject payment)
{
    payment.insert(QStringLiteral("orderId"), order.value(QStringLiteral("id")));
    payment.insert(QStringLiteral("orderNumber"), order.value(QStringLiteral("orderNumber")));
    payment.insert(QStringLiteral("storeCustomerId"), order.value(QStringLiteral("storeCustomerId")));
    return payment;
}

QString statusOfOrder(const QJsonObject &order)
{
    const QString status = text(order, QStringLiteral("status"));
    // An order without a status counts as confirmed, so it can still be cancelled or fulfilled.
    return status.isEmpty() ? QStringLiteral("confirmed") : status;
}

// Carries a changed payment document back into the order's own list. It changes only the object in
// memory; the caller has to save the order afterwards.
void syncOrderPayment(QJsonObject &order, const QJsonObject &payment)
{
    QJsonArray list = order.value(QStringLiteral("payments")).toArray();
    QJsonObject copy = payment;
    for (const char *key : { "orderId", "orderNumber", "storeCustomerId", "companyId", "updatedAt", "deletedAt" })
        copy.remove(QString::fromLatin1(key));
    bool replaced = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Entries are matched by payment id. One that is not in the list yet is appended below, so
        // the same call serves for a new payment and for a changed one.
        if (list[i][QStringLiteral("id")] == payment.value(QStringLiteral("id"))) {
            list[i] = copy;
            replaced = true;
        }
    }
    if (!replaced)
        list.append(copy);
    order.insert(QStringLiteral("payments"), list);
}

// Undoes a sale from what its items recorded: stock, batches and serial units first, then the open
// debt and pending payments, and the order itself last. The status check comes first, so that a
// second cancellation cannot return the goods twice.
QJsonObject cancelOrder(Context &ctx, QJsonObject order)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();
    const QString status = statusOfOrder(order);
    if (status == QLatin1String("canceled"))
        throw HttpError(409, QStringLiteral("الطلب ملغى مسبقاً"));
    if (status == QLatin1String("fulfilled"))
        throw HttpError(409, QStringLiteral("لا يمكن إلغاء طلب مُنجز"));
    const QString number = text(order, QStringLiteral("orderNumber"));
    const QString warehouseId = text(order, QStringLiteral("warehouseId"));
    for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        const QString variantId = text(item, QStringLiteral("variantId"));
        // Stock can only go back to a variant and a warehouse that are still found. If one is
        // gone, this move is skipped and the rest of the cancellation goes on.
        if (store.find(QStringLiteral("variants"), company, variantId)
            && store.find(QStringLiteral("warehouses"), company, warehouseId))
            moveStock(ctx,
                StockChange { variantId, warehouseId, item.value(QStringLiteral("quantity")).toDouble(),
                    QStringLiteral("return"), QStringLiteral("إلغاء الطلب ") + number,
                    QJsonObject { { QStringLiteral("orderId"), order.value(QStringLiteral("id")) } } });
        // Each batch gets back the amount the sale took from it. If the sale took 10 from one
        // batch and 2 from another, they regain 10 and 2, whatever has happened to them since.
        for (const QJsonValue &taken : item.value(QStringLiteral("batches")).toArray()) {
            if (auto batch
                = store.find(QStringLiteral("batches"), company, taken[QStringLiteral("batchId")].toString())) {
                batch->insert(QStringLiteral("quantity"),
                    numberValue(batch->value(QStringLiteral("quantity")).toDouble()
                        + taken[QStringLiteral("quantity")].toDouble()));
                store.save(QStringLiteral("batches"), *batch);
            }
        }
        for (const QJsonValue &sn : item.value(QStringLiteral("serialNumbers")).toArray()) {
            auto unit = store.findByRef(QStringLiteral("serials"), company, sn.toString());
            // A unit is released only while it still carries this order's id, so one that has
            // since gone to another order keeps its state.
            if (!unit || text(*unit, QStringLiteral("orderId")) != text(order, QStringLiteral("id")))
                continue;
            unit->insert(QStringLiteral("status"), QStringLiteral("in_stock"));
            unit->insert(QStringLiteral("orderId"), QJsonValue::Null);
            unit->insert(QStringLiteral("soldAt"), QJsonValue::Null);
            store.save(QStringLiteral("serials"), *unit);
        }
    }
    // Only the unpaid part leaves the customer's debt. A sale of 100 with 30 paid added 100 and
    // took off 30, so -70 brings its effect on the balance to zero.
    const double open = std::max(0.0,
        order.value(QStringLiteral("grandTotal")).toDouble() - order.value(QStringLiteral("paidTotal")).toDouble());
    if (open > kEpsilon) {
        if (auto customer
            = store.find(QStringLiteral("customers"), company, text(order, QStringLiteral("storeCustomerId"))))
            addCustomerEntry(ctx, *customer, QStringLiteral("adjustment"), -open,
                QStringLiteral("إلغاء الطلب ") + number,
                QJsonObject { { QStringLiteral("orderId"), order.value(QStringLiteral("id")) } });
    }
    // A promised transfer of a cancelled sale will not come.
    for (QJsonObject payment : store.all(QStringLiteral("payments"), company)) {
        // Completed payments stay as they are; only pending ones are cancelled.
        if (text(payment, QStringLiteral("orderId")) != text(order, QStringLiteral("id"))
            || text(payment, QStringLiteral("status")) != QLatin1String("pending"))
            continue;
        payment.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        // This has to come before the order is saved below, or the order's own list would go on
        // showing the payment as pending.
        syncOrderPayment(order, store.save(QStringLiteral("payments"), payment));
    }
    order.insert(QStringLiteral("status"), QStringLiteral("canceled"));
    order.insert(QStringLiteral("canceledAt"), isoTime(store.now()));
    order.insert(QStringLiteral("canceledById"), ctx.userId());
    return store.save(QStringLiteral("orders"), order);
}

// Only the status, time and user change: stock and debt were already booked when the order was
// created.
QJsonObject fulfilOrder(Context &ctx, QJsonObject order)
{
    const QString status = statusOfOrder(order);
    if (status == QLatin1String("canceled"))
        throw HttpError(409, QStringLiteral("لا يمكن إتمام طلب ملغى"));
    if (status == QLatin1String("fulfilled"))
        throw HttpError(409, QStringLiteral("الطلب مُنجز مسبقاً"));
    order.insert(QStringLiteral("status"), QStringLiteral("fulfilled"));
    order.insert(QStringLiteral("fulfilledAt"), isoTime(ctx.store().now()));
    order.insert(QStringLiteral("fulfilledById"), ctx.userId());
    return ctx.store().save(QStringLiteral("orders"), order);
}

std::optional<QJsonObject> deliveryOfOrder(Store &store, const QString &companyId, const QString &orderId)
{
    std::optional<QJsonObject> newest;
    for (const QJsonObject &delivery : store.all(QStringLiteral("deliveries"), companyId)) {
        // The last match in the store's order wins. An empty order id matches nothing, so
        // deliveries that have no order are not picked up by it.
        if (!orderId.isEmpty() && text(delivery, QStringLiteral("orderId")) == orderId)
            newest = delivery;
    }
    if (!newest)
        return std::nullopt;
    QJsonObject shown;
    // Only these fields are handed out. One the delivery lacks stays out of the result, since
    // inserting an undefined value into a QJsonObject adds no key.
    for (const char *key :
        { "id", "status", "deliveryAddress", "recipientName", "recipientPhone", "deliveryLat", "deliveryLng" })
        shown.insert(QLatin1String(key), newest->value(QLatin1String(key)));
    return shown;
}

// Collects the products flagged in product_facts and those flagged by their drug_info document.
// UNION drops repeats, so a product flagged in both places appears once, and the join keeps only
// live products of the company, oldest first.
QJsonArray prescriptionProductIds(Store &store, const QString &companyId)
{
    // Asked by every pull, at its end and under the server's lock: the products' own flags come from
    // the catalog's facts, whose index holds only the flagged ones, rather than from every product of
    // a catalog that may hold hundreds of thousands. Only a JSON true counts, as for a decoded document.
    SQLite::Statement query(store.db(),
        "SELECT d.id FROM (SELECT id FROM product_facts INDEXED BY product_facts_prescribed "
        "WHERE company_id = IFNULL(?1, '') AND prescription UNION SELECT id FROM docs WHERE collection = 'drug_info' "
        "AND company_id IS ?1 AND deleted_at IS NULL AND json_type(body, '$.requiresPrescription') = 'true') c "
        "JOIN docs d ON d.collection = 'products' AND d.id = c.id "
        "WHERE d.company_id IS ?1 AND d.deleted_at IS NULL ORDER BY d.created_at, d.rowid");
    // Without a company the parameter is bound as NULL. The `IS ?1` comparisons then match rows
    // whose company is NULL, which `=` would not do, and IFNULL turns it into the empty text for
    // product_facts.
    if (companyId.isEmpty())
        query.bind(1);
    else
        query.bind(1, companyId.toStdString());
    QJsonArray out;
    while (query.executeStep())
        out.append(QString::fromStdString(query.getColumn(0).getString()));
    return out;
}

// Everything above the effects part only reads, so an order refused there leaves no trace in the
// store. A new check belongs above that mark, and a new write below it.
OrderOutcome createOrder(Context &ctx, const QJsonObject &body)
{
    Store &store = ctx.store();
    const QString company = ctx.companyId();

    const QJsonValue refValue = body.value(QStringLiteral("clientRef"));
    // Leaving the reference out is allowed, but an empty one is refused, as it could not identify
    // an order sent again.
    if (!isAbsent(refValue) && (!refValue.isString() || refValue.toString().isEmpty()))
        throw HttpError(422, QStringLiteral("مرجع العميل غير صالح"));
    const QString clientRef = refValue.toString();
    if (!clientRef.isEmpty()) {
        // The rest of the body is not examined, so the same reference with other items still gets
        // the first order. The false tells the caller that nothing was created.
        if (auto existing = store.findByRef(QStringLiteral("orders"), company, clientRef))
            return { *existing, false };
    }

    // ----- what the order names must be the company's -----
    // Checked here rather than by the route, after the reference: an order sent again is answered
    // with the one it made even if what it named has gone since. Each refusal names what is missing,
    // as the outbox shows it beside the row.
    static const std::vector<BodyLink> links {
        { QStringLiteral("warehouseId"), QStringLiteral("warehouses"), false, QStringLiteral("المستودع غير موجود") },
        { QStringLiteral("items[].variantId"), QStringLiteral("variants"), false, QStringLiteral("الصنف غير موجود") },
        { QStringLiteral("storeCustomerId"), QStringLiteral("customers"), false, QStringLiteral("العميل غير موجود") },
        { QStringLiteral("workShiftId"), QStringLiteral("work_shifts"), false, QStringLiteral("الوردية غير موجودة") },
        { QStringLiteral("actorUserId"), QStringLiteral("users"), false, QStringLiteral("المستخدم غير موجود") },
    };
    // This passes over ids that are absent or empty; the optionalId calls below deal with those.
    requireLinks(store, company, body, links);
    const QString warehouseId = optionalId(body, QStringLiteral("warehouseId"));
    if (warehouseId.isEmpty())
        throw HttpError(422, QStringLiteral("المستودع مطلوب"));

    const QJsonValue itemsValue = body.value(QStringLiteral("items"));
    if (!itemsValue.isArray() || itemsValue.toArray().isEmpty())
        throw HttpError(422, QStringLiteral("أضف بنداً واحداً على الأقل"));

    std::vector<Line> lines;
    QSet<QString> serialsSeen;
    for (const QJsonValue &itemValue : itemsValue.toArray()) {
        if (!itemValue.isObject())
            throw HttpError(422, QStringLiteral("بند غير صالح"));
        const QJsonObject item = itemValue.toObject();
        const QString variantId = optionalId(item, QStringLiteral("variantId"));
        if (variantId.isEmpty())
            throw HttpError(422, QStringLiteral("بند بلا صنف"));
        Line line;
        // The links have already proved that the variant exists; it is fetched here for its data.
        // Its product is not covered by the links and so has its own check below.
        const QJsonObject variant = store.require(QStringLiteral("variants"), company, variantId);
        auto product = store.find(QStringLiteral("products"), company, text(variant, QStringLiteral("productId")));
        if (!product)
            throw HttpError(404, QStringLiteral("المنتج غير موجود"));
        line.variant = variant;
        line.product = *product;
        const QString name = text(*product, QStringLiteral("name"));
        // Only an explicit false blocks the sale; a product without the field counts as active.
        if (product->value(QStringLiteral("isActive")) == QJsonValue(false))
            throw HttpError(422, QStringLiteral("المنتج غير مفعّل: «%1»").arg(name));
        auto quantity = strictNumber(item.value(QStringLiteral("quantity")));
        if (!quantity || *quantity <= 0)
            throw HttpError(422, QStringLiteral("كمية غير صالحة لِـ «%1»").arg(name));
        auto price = strictNumber(item.value(QStringLiteral("unitPrice")));
        // A price of 0 is accepted, for goods given away, whereas a quantity of 0 is not.
        if (!price || *price < 0)
            throw HttpError(422, QStringLiteral("سعر غير صالح لِـ «%1»").arg(name));
        line.quantity = *quantity;
        line.unitPrice = *price;

        const QJsonValue serialsValue = item.value(QStringLiteral("serialNumbers"));
        if (!isAbsent(serialsValue)) {
            if (!serialsValue.isArray())
                throw HttpError(422, QStringLiteral("أرقام تسلسلية غير صالحة"));
            for (const QJsonValue &s : serialsValue.toArray()) {
                if (!s.isString() || s.toString().isEmpty())
                    throw HttpError(422, QStringLiteral("أرقام تسلسلية غير صالحة"));
                line.serials.append(s.toString());
            }
        }
        if (text(*product, QStringLiteral("trackingMode")) == QLatin1String("serial")) {
            // The quantity is a double, so it is rounded to a whole number before it is compared
            // with the count: a quantity of 2 needs two serials. An item that sends no list has
            // none and is refused here.
            if (line.serials.size() != qsizetype(std::llround(line.quantity)))
                throw HttpError(422, QStringLiteral("اختر أرقام IMEI لِـ «%1»").arg(name));
            for (const QString &sn : line.serials) {
                auto unit = store.findByRef(QStringLiteral("serials"), company, sn);
                // The set lives outside the item loop, so a serial repeated in another item is
                // caught as well. The store could not show it, because units are marked sold only
                // in the effects part.
                if (serialsSeen.contains(sn))
                    throw HttpError(422, QStringLiteral("الرقم التسلسلي مكرّر في الطلب: %1").arg(sn));
                // One unit can be sold once, whatever the till believed when it sold it offline.
                if (unit && isAbsent(unit->value(QStringLiteral("deletedAt")))
                    && text(*unit, QStringLiteral("status")) == QLatin1String("sold"))
                    throw HttpError(409, QStringLiteral("الرقم التسلسلي مُباع مسبقاً: %1").arg(sn));
                // The sold case has to be tested before this one, which would also catch it but
                // answer 422 and not 409. What is left here is a unit that is unknown, deleted, of
                // another variant, in another warehouse or not in stock.
                if (!unit || !isAbsent(unit->value(QStringLiteral("deletedAt")))
                    || text(*unit, QStringLiteral("variantId")) != variantId
                    || text(*unit, QStringLiteral("warehouseId")) != warehouseId
                    || text(*unit, QStringLiteral("status")) != QLatin1String("in_stock"))
                    throw HttpError(422, QStringLiteral("الرقم التسلسلي غير متوفر: %1").arg(sn));
                serialsSeen.insert(sn);
            }
        } else if (!line.serials.isEmpty()) {
            // With this refusal, a list of serials that is not empty is enough for the effects
            // part to know that the product is tracked by serial.
            throw HttpError(422, QStringLiteral("«%1» لا يُتتبَّع بأرقام تسلسلية").arg(name));
        }
        lines.push_back(std::move(line));
    }

    // ----- customer, shift and acting user -----
    QJsonObject customer;
    const QString customerId = optionalId(body, QStringLiteral("storeCustomerId"));
    // Without a customer the document stays empty, and customer.isEmpty() below stands for a sale
    // to nobody in particular: no credit check and no ledger entries.
    if (!customerId.isEmpty())
        customer = store.require(QStringLiteral("customers"), company, customerId);
    const QString shiftId = optionalId(body, QStringLiteral("workShiftId"));
    QString actorId = optionalId(body, QStringLiteral("actorUserId"));
    // The acting user may be someone other than the caller, as named by the body. The order keeps
    // both, the caller as createdById.
    if (actorId.isEmpty())
        actorId = ctx.userId();

    // ----- money -----
    double subtotal = 0;
    for (const Line &line : lines)
        subtotal += line.quantity * line.unitPrice;
    const double discount = optionalAmount(body, QStringLiteral("discountTotal")).value_or(0);
    const double tax = optionalAmount(body, QStringLiteral("taxTotal")).value_or(0);
    // Two pieces at 10 and one at 5 make a subtotal of 25; a discount of 3 and a tax of 2 give 24.
    const double grand = subtotal - discount + tax;
    // The margin lets rounding noise such as -0.003 pass, while -0.01 is refused.
    if (grand < -kEpsilon)
        throw HttpError(422, QStringLiteral("الخصم أكبر من إجمالي الطلب"));

    const qint64 now = store.now();
    // Looked up once for the whole order and null when no session is open. Completed payments of
    // every method carry it, pending ones do not.
    const QJsonValue drawer = openCashSessionId(store, company);
    QJsonArray payments;
    double paid = 0;
    double promised = 0;
    const QJsonValue paymentsValue = body.value(QStringLiteral("payments"));
    if (!isAbsent(paymentsValue)) {
        if (!paymentsValue.isArray())
            throw HttpError(422, QStringLiteral("دفعات غير صالحة"));
        for (const QJsonValue &pv : paymentsValue.toArray()) {
            // An element that is no object becomes an empty one here and is then refused for its
            // method.
            const QJsonObject p = pv.toObject();
            const QString method = text(p, QStringLiteral("method"));
            if (!knownMethods().contains(method))
                throw HttpError(422, QStringLiteral("طريقة دفع غير معروفة: %1").arg(method));
            auto amount = strictNumber(p.value(QStringLiteral("amount")));
            if (!amount || *amount <= 0)
                throw HttpError(422, QStringLiteral("مبلغ دفعة غير صالح"));
            // From here on the two sums are treated differently: `paid` lowers the debt at once,
            // `promised` only counts against paying too much.
            const bool completed = completedMethods().contains(method);
            (completed ? paid : promised) += *amount;
            // The payment's id is made here so that the entry in the order and the separate
            // document carry the same one; syncOrderPayment finds the entry by it.
            payments.append(QJsonObject { { QStringLiteral("id"), newId() }, { QStringLiteral("method"), method },
                { QStringLiteral("amount"), numberValue(*amount) },
                { QStringLiteral("status"), completed ? QStringLiteral("completed") : QStringLiteral("pending") },
                { QStringLiteral("reference"), p.value(QStringLiteral("reference")) },
                { QStringLiteral("createdAt"), isoTime(now) },
                { QStringLiteral("completedAt"), completed ? QJsonValue(isoTime(now)) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("cashSessionId"), completed ? drawer : QJsonValue(QJsonValue::Null) } });
        }
    }
    // For a total of 24, cash 20 with a transfer of 4 passes and cash 20 with a transfer of 5 does
    // not. The amounts must therefore be what the sale keeps, without the change handed back.
    if (paid + promised > grand + kEpsilon)
        throw HttpError(422, QStringLiteral("مجموع الدفعات أكبر من إجمالي الطلب"));

    // Promised money still counts as debt. With a total of 24, 20 in cash and 4 by transfer, the
    // debt is 4.
    const double debt = std::max(0.0, grand - paid);
    bool overridden = false;
    if (!customer.isEmpty() && debt > kEpsilon) {
        const double outstanding = readNumber(customer.value(QStringLiteral("outstanding"))).value_or(0);
        const double limit = readNumber(customer.value(QStringLiteral("creditLimit"))).value_or(0);
        const double projected = outstanding + debt;
        // With 80 outstanding and a new debt of 4, the projected 84 passes a limit of 84 and fails
        // one of 82. A missing limit reads as 0, so such a customer can buy on credit only by an
        // override.
        if (projected > limit + kEpsilon) {
            // Only a manager may let a customer's debt pass the limit, as the sale form asks.
            if (body.value(QStringLiteral("overrideCreditLimit")).toBool() && ctx.isManagement())
                overridden = true;
            else
                throw HttpError(422,
                    QStringLiteral("تجاوز حدّ الدين: دين العميل سيُصبح %1 والحدّ %2").arg(money(projected), money(limit)));
        }
    }

    bool needsPrescription = false;
    for (const Line &line : lines)
        needsPrescription = needsPrescription || requiresPrescription(store, company, line.product);
    const QJsonValue prescriptionValue = body.value(QStringLiteral("prescription"));
    if (!isAbsent(prescriptionValue) && !prescriptionValue.isObject())
        throw HttpError(422, QStringLiteral("بيانات الوصفة غير صالحة"));
    const QJsonObject prescription = prescriptionValue.toObject();
    // Either the doctor's name or the prescription number is enough; blanks count as missing.
    if (needsPrescription && text(prescription, QStringLiteral("doctorName")).trimmed().isEmpty()
        && text(prescription, QStringLiteral("prescriptionNumber")).trimmed().isEmpty())
        throw HttpError(422, QStringLiteral("الطلب يحوي دواءً يُصرَف بوصفة — أرفق بيانات الوصفة"));

    // ----- effects -----
    const QJsonObject companyDoc = store.require(QStringLiteral("companies"), company, company);
    const QString prefix = companyDoc.value(QStringLiteral("orderPrefix")).toString(QStringLiteral("ORD"));
    // The number is drawn after the checks, so a refused order uses none up. Counter 7 with the
    // default prefix gives "ORD-00007"; five digits is the least width, and longer numbers are not
    // cut.
    const QString orderNumber = QStringLiteral("%1-%2").arg(prefix).arg(
        store.nextCounter(QStringLiteral("orders:") + company), 5, 10, QLatin1Char('0'));
    // The order is stored last, but serial units, stock moves and ledger entries need its id
    // before that, so it is made here.
    const QString orderId = newId();

    // Read once, so all lines of the order are costed from the same rates.
    const PriceContext rates = priceContext(store, company);
    QJsonArray items;
    for (const Line &line : lines) {
        const QString variantId = text(line.variant, QStringLiteral("id"));
        // The names, label and unit are copied into the item, so the order shows them as they were
        // at the sale even if the product is renamed later.
        QJsonObject item { { QStringLiteral("id"), newId() }, { QStringLiteral("variantId"), variantId },
            { QStringLiteral("productId"), line.product.value(QStringLiteral("id")) },
            { QStringLiteral("productName"), line.product.value(QStringLiteral("name")) },
            { QStringLiteral("variantLabel"), line.variant.value(QStringLiteral("label")) },
            { QStringLiteral("unitOfMeasure"), line.product.value(QStringLiteral("unitOfMeasure")) },
            { QStringLiteral("quantity"), numberValue(line.quantity) },
            { QStringLiteral("unitPrice"), numberValue(line.unitPrice) },
            { QStringLiteral("lineTotal"), numberValue(line.quantity * line.unitPrice) } };
        // The cost at the time of the sale, so a later change of cost or rate leaves the
        // profit of past sales as it was.
        const std::optional<double> unitCost = priceOf(rates, line.product, &line.variant).costSyp;
        // A cost that cannot be worked out is kept as null, which differs from a cost of 0.
        item.insert(QStringLiteral("unitCost"), unitCost ? numberValue(*unitCost) : QJsonValue(QJsonValue::Null));

        if (text(line.product, QStringLiteral("trackingMode")) == QLatin1String("batch")) {
            std::vector<QJsonObject> batches;
            for (const QJsonObject &b : store.all(QStringLiteral("batches"), company)) {
                if (text(b, QStringLiteral("variantId")) == variantId
                    && text(b, QStringLiteral("warehouseId")) == warehouseId
                    && b.value(QStringLiteral("quantity")).toDouble() > 0)
                    batches.push_back(b);
            }
            // The batch that expires first is used first. The dates are compared as text, which
            // works for ISO dates because "2026-03-05" sorts before "2026-10-01"; batches with
            // equal dates keep the store's order.
            std::stable_sort(batches.begin(), batches.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return text(a, QStringLiteral("expiryDate")) < text(b, QStringLiteral("expiryDate"));
            });
            double left = line.quantity;
            QJsonArray taken;
            for (QJsonObject &b : batches) {
                if (left <= kEpsilon)
                    break;
                // To sell 12 from batches of 10 and 5, the first gives 10 and is left with 0, the
                // second gives 2 and is left with 3. `taken` records these amounts, and
                // cancelOrder gives them back from there.
                const double take = std::min(left, b.value(QStringLiteral("quantity")).toDouble());
                b.insert(
                    QStringLiteral("quantity"), numberValue(b.value(QStringLiteral("quantity")).toDouble() - take));
                store.save(QStringLiteral("batches"), b);
                taken.append(QJsonObject { { QStringLiteral("batchId"), b.value(QStringLiteral("id")) },
                    { QStringLiteral("batchNumber"), b.value(QStringLiteral("batchNumber")) },
                    { QStringLiteral("expiryDate"), b.value(QStringLiteral("expiryDate")) },
                    { QStringLiteral("quantity"), numberValue(take) } });
                left -= take;
            }
            item.insert(QStringLiteral("batches"), taken);
        }
        if (!line.serials.isEmpty()) {
            for (const QString &sn : line.serials) {
                // The lookup is used without a test because the item checks above have already
                // found each of these serials in stock.
                QJsonObject unit = *store.findByRef(QStringLiteral("serials"), company, sn);
                unit.insert(QStringLiteral("status"), QStringLiteral("sold"));
                unit.insert(QStringLiteral("orderId"), orderId);
                unit.insert(QStringLiteral("soldAt"), isoTime(now));
                store.save(QStringLiteral("serials"), unit);
            }
            // cancelOrder reads this list to release the units, so it has to hold all the serials
            // marked above.
            item.insert(QStringLiteral("serialNumbers"), QJsonArray::fromStringList(line.serials));
        }

        // The quantity is negative because goods leave; cancelOrder makes the opposite move with
        // the type "return". Batch quantities are kept apart from this and were lowered above.
        moveStock(ctx,
            StockChange { variantId, warehouseId, -line.quantity, QStringLiteral("sale"), orderNumber,
                QJsonObject { { QStringLiteral("orderId"), orderId }, { QStringLiteral("userId"), actorId } } });
        items.append(item);
    }

    if (!customer.isEmpty() && grand > kEpsilon) {
        // The invoice, then what was paid at the till: the statement shows both.
        const QJsonObject link { { QStringLiteral("orderId"), orderId } };
        // This call updates `customer` in place, so the payment below starts from the new balance.
        // With 80 outstanding, a total of 24 and 20 paid, the entries show 104 and then 84.
        addCustomerEntry(ctx, customer, QStringLiteral("sale_invoice"), grand, orderNumber, link);
        // `paid` may pass the total by the rounding margin; the min keeps that sliver from
        // becoming a credit to the customer.
        if (paid > kEpsilon)
            addCustomerEntry(ctx, customer, QStringLiteral("payment"), -std::min(paid, grand), orderNumber, link);
    }

    // The payment status looks at completed money only. For a total of 24, 20 in cash is "partial"
    // and a transfer of 24 alone is "unpaid"; a total of 0 is "paid" without any payment.
    QJsonObject order { { QStringLiteral("id"), orderId }, { QStringLiteral("orderNumber"), orderNumber },
        { QStringLiteral("clientRef"), clientRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(clientRef) },
        { QStringLiteral("status"), QStringLiteral("confirmed") },
        { QStringLiteral("paymentStatus"),
            paid + kEpsilon >= grand ? QStringLiteral("paid")
                : paid > kEpsilon    ? QStringLiteral("partial")
                                     : QStringLiteral("unpaid") },
        { QStringLiteral("warehouseId"), warehouseId }, { QStringLiteral("items"), items },
        { QStringLiteral("subtotal"), numberValue(subtotal) },
        { QStringLiteral("discountTotal"), numberValue(discount) }, { QStringLiteral("taxTotal"), numberValue(tax) },
        { QStringLiteral("grandTotal"), numberValue(grand) }, { QStringLiteral("paidTotal"), numberValue(paid) },
        { QStringLiteral("payments"), payments },
        { QStringLiteral("workShiftId"), shiftId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(shiftId) },
        { QStringLiteral("actorUserId"), actorId }, { QStringLiteral("createdById"), ctx.userId() },
        { QStringLiteral("overrideCreditLimit"), overridden } };
    if (overridden)
        order.insert(QStringLiteral("notes"), QStringLiteral("تجاوز حدّ الدين يدوياً"));
    // For a known customer the name and phone come from the customer's document and those in the
    // body are passed over. Otherwise the body's are kept when they are not blank.
    if (!customer.isEmpty()) {
        order.insert(QStringLiteral("storeCustomerId"), customerId);
        order.insert(QStringLiteral("customerName"), customer.value(QStringLiteral("name")));
        order.insert(QStringLiteral("customerPhone"), customer.value(QStringLiteral("phone")));
    } else {
        for (const QString &key : { QStringLiteral("customerName"), QStringLiteral("customerPhone") }) {
            const QString value = text(body, key).trimmed();
            if (!value.isEmpty())
                order.insert(key, value);
        }
    }
    // A prescription that was sent along is kept even when no product asks for one. The order and
    // customer ids are set after the body's own fields, so they replace whatever it had under
    // those keys.
    if (needsPrescription || !prescription.isEmpty()) {
        QJsonObject record = prescription;
        record.insert(QStringLiteral("orderId"), orderId);
        if (!customerId.isEmpty())
            record.insert(QStringLiteral("storeCustomerId"), customerId);
        // Stored before the order, because the order has to carry the id this gives.
        record = store.insert(QStringLiteral("prescriptions"), company, record);
        order.insert(QStringLiteral("prescriptionId"), record.value(QStringLiteral("id")));
    }
    // The client's reference is stored with the order, which is what lets findByRef at the top
    // recognise it when it is sent again. The payments follow, as paymentDocument copies the
    // order's id, number and customer from the stored document.
    order = store.insert(QStringLiteral("orders"), company, order, clientRef);
    for (const QJsonValue &payment : payments)
        store.insert(QStringLiteral("payments"), company, paymentDocument(order, payment.toObject()));
    return { order, true };
}

} // namespace standin
