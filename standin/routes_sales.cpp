// Selling after the till: orders (created live with the same rules as the batch push), their
// payments, fulfilment, cancellation and customer, and the pharmacy's prescriptions.
//
// Money on an order: "paidTotal" counts completed payments only; a bank transfer or cash on
// delivery waits as a pending payment until it is confirmed. The customer owes what is not paid,
// so every completed payment lowers the customer's debt by the part of it the order still owed.

#include "collections.h"
#include "fields.h"
#include "ledger.h"
#include "orders.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
// Half a hundredth, the slack for comparing money held as doubles, where 0.1 + 0.2 is not exactly
// 0.3. Differences below it count as nothing owed or nothing paid.
constexpr double kEpsilon = 0.005;

QString orders()
{
    return QStringLiteral("orders");
}
QString payments()
{
    return QStringLiteral("payments");
}

// The codes the payment route accepts. The list is built once, on the first call, and handed out
// by reference.
const QStringList &orderPaymentMethods()
{
    static const QStringList methods { QStringLiteral("cash"), QStringLiteral("card"), QStringLiteral("wallet"),
        QStringLiteral("bank_transfer"), QStringLiteral("cash_on_delivery") };
    return methods;
}

// A method added to orderPaymentMethods but not here is recorded as pending, and changes neither
// the paid total nor the debt until it is confirmed.
bool completesAtOnce(const QString &method)
{
    // Money in hand; a transfer or cash on delivery waits for its confirmation.
    return method == QLatin1String("cash") || method == QLatin1String("card") || method == QLatin1String("wallet");
}

// The caller supplies the message, so each route can say which action the cancellation rules out.
void refuseCanceled(const QJsonObject &order, const QString &what)
{
    if (statusOfOrder(order) == QLatin1String("canceled"))
        throw HttpError(409, what);
}

// For a total of 100, a paid sum of 99.996 is "paid" (99.996 + 0.005 reaches 100), 40 is "partial"
// and 0 is "unpaid". The full-payment test comes first, so an order with a total of 0 is "paid"
// without any payment. A missing total reads as 0.
void setPaymentStatus(QJsonObject &order)
{
    const double grand = order.value(QStringLiteral("grandTotal")).toDouble();
    const double paid = order.value(QStringLiteral("paidTotal")).toDouble();
    order.insert(QStringLiteral("paymentStatus"),
        paid + kEpsilon >= grand ? QStringLiteral("paid")
            : paid > kEpsilon    ? QStringLiteral("partial")
                                 : QStringLiteral("unpaid"));
}

// A payment that has become money in hand: the order's paid total and the customer's debt follow.
void applyCompleted(Context &ctx, QJsonObject &order, QJsonObject &payment)
{
    // Changes the order and the payment in memory only; the caller has to save both. The
    // customer's ledger entry is made from here, so this must run just once per payment.
    const double amount = payment.value(QStringLiteral("amount")).toDouble();
    const double grand = order.value(QStringLiteral("grandTotal")).toDouble();
    const double paidBefore = order.value(QStringLiteral("paidTotal")).toDouble();
    // Measured before paidTotal grows, since afterwards the order would seem to owe less than this
    // payment settled. With a total of 100, 70 already paid and 50 coming in, paidTotal becomes
    // 120 but the debt falls by 30 only.
    const double stillOwed = std::max(0.0, grand - paidBefore);
    order.insert(QStringLiteral("paidTotal"), numberValue(paidBefore + amount));
    // Has to follow the new paidTotal, from which the status is worked out.
    setPaymentStatus(order);
    payment.insert(QStringLiteral("status"), QStringLiteral("completed"));
    payment.insert(QStringLiteral("completedAt"), isoTime(ctx.store().now()));
    // The session is looked up at completion, so a transfer confirmed later belongs to the session
    // of its confirmation, not of its recording.
    payment.insert(QStringLiteral("cashSessionId"), openCashSessionId(ctx.store(), ctx.companyId()));
    const QString customerId = text(order, QStringLiteral("storeCustomerId"));
    // A walk-in order has no ledger to update, and money beyond the order's total settles no debt
    // of this order.
    if (customerId.isEmpty() || stillOwed <= kEpsilon)
        return;
    // Debts are positive and payments negative in the ledger, hence the minus. When the customer's
    // record can't be found, the payment still completes, without a ledger entry.
    if (auto customer = ctx.store().find(QStringLiteral("customers"), ctx.companyId(), customerId))
        addCustomerEntry(ctx, *customer, QStringLiteral("payment"), -std::min(amount, stillOwed),
            text(order, QStringLiteral("orderNumber")),
            QJsonObject { { QStringLiteral("orderId"), order.value(QStringLiteral("id")) },
                { QStringLiteral("paymentMethod"), payment.value(QStringLiteral("method")) } });
}

// Works on a copy, so the deletion mark is kept out of the reply while the stored order keeps it.
QJsonObject presentOrder(const QJsonObject &order)
{
    QJsonObject out = order;
    out.remove(QStringLiteral("deletedAt"));
    return out;
}

// The embedded summary lets the client refresh its order without a second request. Pass the order
// as it stands after the payment was applied, or the totals shown will be the old ones.
QJsonObject presentPayment(const QJsonObject &payment, const QJsonObject &order)
{
    QJsonObject out = payment;
    out.remove(QStringLiteral("deletedAt"));
    out.insert(QStringLiteral("order"),
        QJsonObject { { QStringLiteral("id"), order.value(QStringLiteral("id")) },
            { QStringLiteral("orderNumber"), order.value(QStringLiteral("orderNumber")) },
            { QStringLiteral("grandTotal"), order.value(QStringLiteral("grandTotal")) },
            { QStringLiteral("paidTotal"), order.value(QStringLiteral("paidTotal")) },
            { QStringLiteral("paymentStatus"), order.value(QStringLiteral("paymentStatus")) } });
    return out;
}

// An id in the body takes precedence, and a name or phone sent beside it is not read. Otherwise
// the customer is matched by phone, and created when no match is found.
QJsonObject findOrCreateCustomer(Context &ctx, const QJsonObject &body)
{
    // Presence of the key decides, not its value, so even a null id goes to the reference check
    // rather than to creating a customer.
    if (body.contains(QStringLiteral("storeCustomerId")))
        return requiredRef(ctx, body, QStringLiteral("storeCustomerId"), QStringLiteral("customers"),
            QStringLiteral("العميل"), QStringLiteral("العميل غير موجود"));
    const QString name
        = optionalText(body, QStringLiteral("name"), QStringLiteral("الاسم")).value_or(QString()).trimmed();
    // Checked before the phone lookup, so a name of at least two characters is needed even when
    // the number turns out to be known. Spaces around it don't count: " A " is refused.
    if (name.size() < 2)
        throw HttpError(422, QStringLiteral("أدخل اسم العميل (حرفان على الأقل)"));
    // The debt starts at 0; the assigning route then adds the order's amounts as ledger entries.
    QJsonObject customer { { QStringLiteral("name"), name }, { QStringLiteral("outstanding"), 0 },
        { QStringLiteral("isActive"), true }, { QStringLiteral("creditLimit"), QJsonValue::Null } };
    const QString phone
        = optionalText(body, QStringLiteral("phone"), QStringLiteral("الهاتف")).value_or(QString()).trimmed();
    // Without a phone there is nothing to match by, so a new customer is created even if another
    // has the same name.
    if (!phone.isEmpty()) {
        customer.insert(QStringLiteral("phone"), phone);
        validateContact(customer);
        // A customer the shop already knows by this number is that customer, not a second one.
        for (const QJsonObject &known : ctx.store().all(QStringLiteral("customers"), ctx.companyId())) {
            // The match is on the exact text of the number. The known customer is returned as
            // stored, so the name typed this time doesn't overwrite the old one.
            if (text(known, QStringLiteral("phone")) == phone)
                return known;
        }
    }
    return ctx.store().insert(QStringLiteral("customers"), ctx.companyId(), customer);
}
} // namespace

void registerSalesRoutes(Api &api)
{
    CollectionSpec orderSpec;
    orderSpec.path = QStringLiteral("/me/sales/orders");
    orderSpec.collection = orders();
    orderSpec.read = Access::staffAndDrivers();
    // Orders are made and changed through the dedicated routes below, which keep stock, payments
    // and debts in step; generic writes would bypass them.
    orderSpec.create = orderSpec.patch = orderSpec.remove = false;
    orderSpec.filters = { { QStringLiteral("status") }, { QStringLiteral("paymentStatus") },
        { QStringLiteral("storeCustomerId") }, { QStringLiteral("warehouseId") }, { QStringLiteral("workShiftId") } };
    orderSpec.search
        = { QStringLiteral("orderNumber"), QStringLiteral("customerName"), QStringLiteral("customerPhone") };
    orderSpec.sortField = QStringLiteral("createdAt");
    orderSpec.sortDescending = true;
    // The single-order route is registered separately below because it adds the delivery.
    orderSpec.get = false;
    // A list's order names where its customer lives, so a delivery made for it can start from there.
    orderSpec.present = [](Context &ctx, const QJsonObject &order) {
        QJsonObject out = order;
        const QString customerId = text(order, QStringLiteral("storeCustomerId"));
        // One lookup for each order listed, giving the address as it is now, not as it was at the
        // sale. A walk-in order gets null.
        auto customer = customerId.isEmpty()
            ? std::nullopt
            : ctx.store().find(QStringLiteral("customers"), ctx.companyId(), customerId);
        out.insert(QStringLiteral("customerAddress"),
            customer ? customer->value(QStringLiteral("address")) : QJsonValue(QJsonValue::Null));
        return out;
    };
    addCollection(api, orderSpec);

    const std::map<QString, QString> scope { { QStringLiteral("id"), orders() } };
    // One order carries the delivery arranged for it, when there is one.
    api.get(
        QStringLiteral("/me/sales/orders/{id}"), orderSpec.read,
        [](Context &ctx) {
            QJsonObject order
                = presentOrder(ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id"))));
            // The "delivery" key is left out, not set to null, when no delivery exists.
            if (auto delivery = deliveryOfOrder(ctx.store(), ctx.companyId(), text(order, QStringLiteral("id"))))
                order.insert(QStringLiteral("delivery"), *delivery);
            return Reply::json(order);
        },
        scope);

    // The till's live post. The same client reference answers the order it already made (200)
    // instead of making a second one, whether that came live or through the batch push.
    api.post(QStringLiteral("/me/sales/orders"), Access::staff(), [](Context &ctx) {
        // The outcome says whether the order was made now or already existed. The body has the
        // same shape in both cases, so a client that retries after a lost reply can treat both as
        // success.
        const OrderOutcome outcome = createOrder(ctx, ctx.body());
        Reply reply = Reply::json(presentOrder(outcome.order), outcome.created ? 201 : 200);
        // Lets the client tell a repeat from a new sale by a header as well as by the status code.
        if (!outcome.created)
            reply.headers.append(std::pair<QByteArray, QByteArray>("X-Duplicate", "true"));
        return reply;
    });

    api.post(
        QStringLiteral("/me/sales/orders/{id}/cancel"), Access::management(),
        [](Context &ctx) {
            // Cancelling is for the management, while fulfilling below is open to staff. Both pass
            // the loaded order on and answer with the document they get back.
            return Reply::json(presentOrder(
                cancelOrder(ctx, ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id"))))));
        },
        scope);

    api.post(
        QStringLiteral("/me/sales/orders/{id}/fulfill"), Access::staff(),
        [](Context &ctx) {
            return Reply::json(presentOrder(
                fulfilOrder(ctx, ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id"))))));
        },
        scope);

    // A walk-in sale given to a customer afterwards: what it left unpaid becomes that customer's debt.
    api.post(
        QStringLiteral("/me/sales/orders/{id}/assign-customer"), Access::staff(),
        { { QStringLiteral("storeCustomerId"), QStringLiteral("customers") } },
        [](Context &ctx) {
            QJsonObject order = ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            // Both refusals come before findOrCreateCustomer, which may insert a customer; a
            // refused request therefore leaves no new customer behind.
            refuseCanceled(order, QStringLiteral("لا يمكن نسبة طلب ملغى لعميل"));
            if (!text(order, QStringLiteral("storeCustomerId")).isEmpty())
                throw HttpError(409, QStringLiteral("الطلب منسوب لعميل مسبقاً"));
            QJsonObject customer = findOrCreateCustomer(ctx, ctx.body());
            const QString number = text(order, QStringLiteral("orderNumber"));
            const double grand = order.value(QStringLiteral("grandTotal")).toDouble();
            // Capped at the total, so an overpaid sale leaves no credit: with a total of 80 and
            // 100 paid, the entries are +80 and -80, and the customer owes 0.
            const double paid = std::min(grand, order.value(QStringLiteral("paidTotal")).toDouble());
            const QJsonObject link { { QStringLiteral("orderId"), order.value(QStringLiteral("id")) } };
            // The ledger shows the sale and the payment as two entries instead of one net sum. A
            // total of 100 with 40 paid gives +100 and -40, so 60 is owed. An order with a total
            // of 0 adds no entries.
            if (grand > kEpsilon) {
                addCustomerEntry(ctx, customer, QStringLiteral("sale_invoice"), grand, number, link);
                if (paid > kEpsilon)
                    addCustomerEntry(ctx, customer, QStringLiteral("payment"), -paid, number, link);
            }
            // With the customer on the order, applyCompleted finds the ledger from here on. A
            // payment still pending was not counted above, and lowers the debt when it is
            // confirmed.
            order.insert(QStringLiteral("storeCustomerId"), customer.value(QStringLiteral("id")));
            order.insert(QStringLiteral("customerName"), customer.value(QStringLiteral("name")));
            // Qt drops a key when it is given an undefined value, so a customer without a "phone"
            // field leaves the order without "customerPhone".
            order.insert(QStringLiteral("customerPhone"), customer.value(QStringLiteral("phone")));
            // The loop works on copies, so each changed payment has to be saved back. Pending
            // payments are relinked as well as completed ones.
            for (QJsonObject payment : ctx.store().all(payments(), ctx.companyId())) {
                if (text(payment, QStringLiteral("orderId")) == text(order, QStringLiteral("id"))) {
                    payment.insert(QStringLiteral("storeCustomerId"), customer.value(QStringLiteral("id")));
                    ctx.store().save(payments(), payment);
                }
            }
            return Reply::json(presentOrder(ctx.store().save(orders(), order)));
        },
        scope);

    // Sent live and by the outbox, both with the row's Idempotency-Key, so one payment is
    // recorded once however often it arrives. The outbox's body also names the order.
    api.post(
        QStringLiteral("/me/sales/orders/{id}/payments"), Access::staff(), { { QStringLiteral("orderId"), orders() } },
        [](Context &ctx) {
            const QJsonObject body = ctx.body();
            QJsonObject order = ctx.store().require(orders(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            if (body.contains(QStringLiteral("orderId"))) {
                const QJsonObject named = requiredRef(ctx, body, QStringLiteral("orderId"), orders(),
                    QStringLiteral("الطلب"), QStringLiteral("الطلب غير موجود"));
                // Compares the id of the record that the body's reference led to with the order
                // from the path. A mismatch is refused, so the money can't land on the wrong
                // order.
                if (named.value(QStringLiteral("id")) != order.value(QStringLiteral("id")))
                    throw HttpError(422, QStringLiteral("الطلب في جسم الدفعة غير طلب المسار"));
            }
            refuseCanceled(order, QStringLiteral("لا تُسجَّل دفعة على طلب ملغى"));
            const QString method
                = codeField(body, QStringLiteral("method"), orderPaymentMethods(), QStringLiteral("طريقة الدفع"));
            const double amount = requiredNumber(body, QStringLiteral("amount"), QStringLiteral("المبلغ"), 0, true);
            const QString reference = optionalText(body, QStringLiteral("reference"), QStringLiteral("المرجع"))
                                          .value_or(QString())
                                          .trimmed();
            // Starts as pending with no completion time, whatever the method; applyCompleted
            // overwrites both for money in hand.
            QJsonObject payment { { QStringLiteral("id"), newId() }, { QStringLiteral("method"), method },
                { QStringLiteral("amount"), numberValue(amount) },
                { QStringLiteral("status"), QStringLiteral("pending") },
                { QStringLiteral("reference"),
                    reference.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reference) },
                { QStringLiteral("createdAt"), isoTime(ctx.store().now()) },
                { QStringLiteral("completedAt"), QJsonValue::Null }, { QStringLiteral("recordedById"), ctx.userId() } };
            // Runs before the insert so that the payment is stored with its final status,
            // completion time and cash session. For a bank transfer it is skipped, and the order's
            // paidTotal stays as it was.
            if (completesAtOnce(method))
                applyCompleted(ctx, order, payment);
            payment = ctx.store().insert(payments(), ctx.companyId(), paymentDocument(order, payment));
            // Needs the payment as stored, so it follows the insert, and it comes before the
            // order's save so that one save keeps both its changes and the new totals.
            syncOrderPayment(order, payment);
            order = ctx.store().save(orders(), order);
            return Reply::json(presentPayment(payment, order), 201);
        },
        scope);

    api.post(QStringLiteral("/me/sales/payments/{id}/confirm"), Access::staff(),
        [](Context &ctx) {
            QJsonObject payment = ctx.store().require(payments(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            // Together these two checks let only a pending payment through. Confirming twice would
            // add the amount to paidTotal again and lower the debt again.
            if (text(payment, QStringLiteral("status")) == QLatin1String("completed"))
                throw HttpError(409, QStringLiteral("الدفعة مؤكّدة مسبقاً"));
            if (text(payment, QStringLiteral("status")) != QLatin1String("pending"))
                throw HttpError(409, QStringLiteral("لا يمكن تأكيد هذه الدفعة"));
            QJsonObject order
                = ctx.store().require(orders(), ctx.companyId(), text(payment, QStringLiteral("orderId")));
            // The order may have been cancelled while the payment was waiting, so this is checked
            // again here and not only when the payment is recorded.
            refuseCanceled(order, QStringLiteral("لا تُؤكَّد دفعة طلب ملغى"));
            // The debt is worked out from what the order owes now. With a total of 100, a transfer
            // of 60 pending and 80 paid in cash meanwhile, the confirmation lowers the debt by 20,
            // while paidTotal becomes 140.
            applyCompleted(ctx, order, payment);
            // Kept apart from recordedById, since the person confirming need not be the one who
            // recorded the payment.
            payment.insert(QStringLiteral("confirmedById"), ctx.userId());
            payment = ctx.store().save(payments(), payment);
            syncOrderPayment(order, payment);
            order = ctx.store().save(orders(), order);
            return Reply::json(presentPayment(payment, order));
        },
        { { QStringLiteral("id"), payments() } });

    // ----- prescriptions -----
    CollectionSpec prescriptions;
    prescriptions.path = QStringLiteral("/me/sales/prescriptions");
    prescriptions.collection = QStringLiteral("prescriptions");
    prescriptions.read = Access::staff();
    prescriptions.write = Access::staff();
    // A prescription can be added but not edited afterwards.
    prescriptions.patch = false;
    prescriptions.filters = { { QStringLiteral("storeCustomerId") }, { QStringLiteral("orderId") } };
    prescriptions.search
        = { QStringLiteral("patientName"), QStringLiteral("doctorName"), QStringLiteral("prescriptionNumber") };
    prescriptions.references = { { QStringLiteral("storeCustomerId"), QStringLiteral("customers") },
        { QStringLiteral("orderId"), orders() } };
    // A prescription not tied to a sale holds an explicit null here, which beforeRemove reads as
    // empty and so allows its removal.
    prescriptions.defaults = { { QStringLiteral("orderId"), QJsonValue::Null } };
    prescriptions.sortField = QStringLiteral("createdAt");
    prescriptions.sortDescending = true;
    prescriptions.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        // Trims each text and turns a blank one into null, while a key that wasn't sent stays
        // absent. This must come before the check below, or a doctor's name made of spaces would
        // pass it.
        for (const char *key : { "patientName", "doctorName", "prescriptionNumber", "notes" }) {
            const QString k = QString::fromLatin1(key);
            const QString value = optionalText(doc, k, k).value_or(QString()).trimmed();
            if (doc.contains(k))
                doc.insert(k, value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value));
        }
        // Either one is enough: a doctor's name without a number, or a number without a name.
        if (text(doc, QStringLiteral("doctorName")).isEmpty()
            && text(doc, QStringLiteral("prescriptionNumber")).isEmpty())
            throw HttpError(422, QStringLiteral("أدخل اسم الطبيب أو رقم الوصفة على الأقل."));
        // The stored date is the value the check returns, not the text as sent. Without a date the
        // document is left as it is.
        if (auto day = optionalDay(doc, QStringLiteral("issueDate"), QStringLiteral("تاريخ الوصفة")))
            doc.insert(QStringLiteral("issueDate"), *day);
    };
    // The prescription a restricted medicine was sold against stays with its sale.
    prescriptions.beforeRemove = [](Context &, const QJsonObject &doc) {
        if (!text(doc, QStringLiteral("orderId")).isEmpty())
            throw HttpError(409, QStringLiteral("لا يمكن حذف وصفة صُرف بها طلب"));
    };
    addCollection(api, prescriptions);
}

} // namespace standin
