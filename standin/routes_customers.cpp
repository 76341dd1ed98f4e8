// The shop's customers. Their debt ("outstanding", shown to the list as "outstandingBalance")
// moves only with sales, payments, collections and cancellations, each an entry of the
// customer's account (ledger.h). Staff edit customers, but only an owner or a manager changes a
// credit limit.

#include "collections.h"
#include "fields.h"
#include "messaging.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
QString customers()
{
    return QStringLiteral("customers");
}

// The limit a new customer starts with, as the customer dialog offers it: the one limit staff may give.
constexpr double kDefaultCreditLimit = 50000;

// Reads the company's whole order list and filters it in memory, so the cost grows with the shop's
// orders and not with the customer's. The reversal turns the store's order around. An id that
// matches nothing gives an empty list, not an error.
std::vector<QJsonObject> ordersOf(Store &store, const QString &companyId, const QString &customerId)
{
    std::vector<QJsonObject> out = store.all(QStringLiteral("orders"), companyId);
    std::erase_if(out, [&](const QJsonObject &o) { return text(o, QStringLiteral("storeCustomerId")) != customerId; });
    std::reverse(out.begin(), out.end());
    return out;
}
} // namespace

// The usual list, create, edit and delete routes come from addCollection, steered by the hooks set
// on the spec. The three routes after it cover what a plain collection cannot: balance, orders and
// reminders.
void registerCustomerRoutes(Api &api)
{
    CollectionSpec spec;
    spec.path = QStringLiteral("/me/customers");
    spec.collection = customers();
    spec.read = Access::staff();
    spec.write = Access::staff();
    spec.filters = { { QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool } };
    spec.search = { QStringLiteral("name"), QStringLiteral("phone") };
    spec.required = { QStringLiteral("name") };
    // Both names are listed because present, below, adds the second one to what a client reads,
    // and a form may send the whole record back.
    spec.readOnly = { QStringLiteral("outstanding"), QStringLiteral("outstandingBalance") };
    spec.defaults = { { QStringLiteral("outstanding"), 0 }, { QStringLiteral("isActive"), true } };
    spec.sortField = QStringLiteral("name");
    // The hook gets the document about to be stored and may change it, as it does with the trimmed
    // name. The pointer to the previous version is null when the customer is new, and that is how
    // the limit rule tells a creation from an edit.
    spec.validate = [](Context &ctx, QJsonObject &doc, const QJsonObject *before) {
        // Staff keep the customer's other details; a limit they could raise would be no limit. A
        // form that sends the limit unchanged passes, and a new customer may start with the default.
        const QJsonValue asked = doc.value(QStringLiteral("creditLimit"));
        // The number test stands before the dereference and must stay there. A limit of 0 is
        // valid; a negative one is refused for managers too.
        if (!isAbsent(asked) && (!strictNumber(asked) || *strictNumber(asked) < 0))
            throw HttpError(422, QStringLiteral("حدّ الدين غير صالح"));
        // On an edit the two limits are compared as optional numbers, so going from a limit to
        // none also counts as a change. For a new customer the default is the yardstick: 50000 or
        // no limit passes for staff, while 60000 needs an owner or manager. On an edit the default
        // has no special standing: staff cannot move 80000 to 50000.
        const bool limitChanged = before ? readNumber(asked) != readNumber(before->value(QStringLiteral("creditLimit")))
                                         : !isAbsent(asked) && readNumber(asked) != kDefaultCreditLimit;
        if (limitChanged && !ctx.isManagement())
            throw HttpError(403, QStringLiteral("تعديل حدّ الدين من صلاحية المالك أو المدير فقط"));
        const QString name = doc.value(QStringLiteral("name")).toString().trimmed();
        if (name.size() < 2)
            throw HttpError(422, QStringLiteral("اسم العميل مطلوب (حرفان على الأقل)"));
        // Stores the same trimmed text whose length was checked, so spaces cannot make up the two
        // characters.
        doc.insert(QStringLiteral("name"), name);
        if (!doc.value(QStringLiteral("isActive")).isBool())
            throw HttpError(422, QStringLiteral("قيمة غير صالحة: isActive"));
        validateContact(doc);
        const QString phone = text(doc, QStringLiteral("phone"));
        // One phone belongs to one customer within the company. Customers without a phone never
        // clash, and the id comparison keeps a customer from clashing with its own stored record
        // on an edit. The phones are compared as exact text.
        for (const QJsonObject &other : ctx.store().all(customers(), ctx.companyId())) {
            if (!phone.isEmpty() && text(other, QStringLiteral("phone")) == phone
                && other.value(QStringLiteral("id")) != doc.value(QStringLiteral("id")))
                throw HttpError(
                    409, QStringLiteral("رقم الجوال مسجّل لعميل آخر: ") + text(other, QStringLiteral("name")));
        }
    };
    spec.present = [](Context &, const QJsonObject &doc) {
        QJsonObject out = doc;
        out.insert(QStringLiteral("outstandingBalance"), doc.value(QStringLiteral("outstanding")));
        return out;
    };
    spec.beforeRemove = [](Context &, const QJsonObject &doc) {
        // A debt above zero blocks the removal. A settled account, a negative balance or a missing
        // figure, which reads as 0, does not.
        if (readNumber(doc.value(QStringLiteral("outstanding"))).value_or(0) > 0)
            throw HttpError(409, QStringLiteral("لا يمكن حذف عميل عليه دين"));
    };
    addCollection(api, spec);

    // Says which collection the {id} in the path belongs to. The three routes below share it.
    const std::map<QString, QString> scope { { QStringLiteral("id"), customers() } };

    // What the sale form's credit check reads, and the customer page's figures.
    api.get(
        QStringLiteral("/me/customers/{id}/balance"), Access::staff(),
        [](Context &ctx) {
            const QJsonObject customer
                = ctx.store().require(customers(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            const double outstanding = readNumber(customer.value(QStringLiteral("outstanding"))).value_or(0);
            // Stays optional so that no limit and a limit of 0 remain different answers: the first
            // replies null for both creditLimit and available, the second replies 0 and the debt
            // as a negative.
            const std::optional<double> limit = readNumber(customer.value(QStringLiteral("creditLimit")));
            double totalSales = 0, totalPaid = 0;
            int orders = 0;
            // Canceled orders count in neither the sums nor the number. With orders of 100 (40
            // paid), 30 (30 paid) and a canceled 70, the reply has totalSales 130, totalPaid 70
            // and orderCount 2. The debt is not worked out from these sums; it comes from the
            // customer's record.
            for (const QJsonObject &order :
                ordersOf(ctx.store(), ctx.companyId(), text(customer, QStringLiteral("id")))) {
                if (text(order, QStringLiteral("status")) == QLatin1String("canceled"))
                    continue;
                ++orders;
                totalSales += order.value(QStringLiteral("grandTotal")).toDouble();
                totalPaid += order.value(QStringLiteral("paidTotal")).toDouble();
            }
            // The available amount is not cut off at zero: a limit of 50000 with a debt of 62000
            // gives -12000, which shows how far the customer is over.
            return Reply::json(QJsonObject { { QStringLiteral("customerId"), customer.value(QStringLiteral("id")) },
                { QStringLiteral("outstanding"), numberValue(outstanding) },
                { QStringLiteral("creditLimit"), limit ? numberValue(*limit) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("available"),
                    limit ? numberValue(*limit - outstanding) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("totalSales"), numberValue(totalSales) },
                { QStringLiteral("totalPaid"), numberValue(totalPaid) }, { QStringLiteral("orderCount"), orders } });
        },
        scope);

    api.get(
        QStringLiteral("/me/customers/{id}/orders"), Access::staff(),
        [](Context &ctx) {
            QJsonArray out;
            // Canceled orders stay in this list, so it can be longer than the orderCount of the
            // balance route. Each order is a copy, so the removed key is missing from the reply
            // alone.
            for (QJsonObject order : ordersOf(ctx.store(), ctx.companyId(), ctx.param(QStringLiteral("id")))) {
                order.remove(QStringLiteral("deletedAt"));
                out.append(order);
            }
            return Reply::json(out);
        },
        scope);

    // The server drives the outside sending services; this one answers per channel as they would.
    api.post(
        QStringLiteral("/me/campaigns/debt-reminder/{id}"), Access::management(),
        [](Context &ctx) {
            const QJsonObject customer
                = ctx.store().require(customers(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            // Both channels are used when the body names none. A list in the body replaces this
            // default, so it is cleared before the named channels are added.
            QStringList channels { QStringLiteral("whatsapp"), QStringLiteral("sms") };
            const QJsonValue asked = ctx.body().value(QStringLiteral("channels"));
            if (!isAbsent(asked)) {
                channels.clear();
                if (!asked.isArray() || asked.toArray().isEmpty())
                    throw HttpError(422, QStringLiteral("حدّد قناة إرسال واحدة على الأقل"));
                // The whole list is checked before anything is sent, so one unknown channel
                // refuses the request without a first message having gone out. Comparing JSON
                // values also refuses entries that are not strings.
                for (const QJsonValue &c : asked.toArray()) {
                    if (c != QJsonValue(QStringLiteral("whatsapp")) && c != QJsonValue(QStringLiteral("sms")))
                        throw HttpError(422, QStringLiteral("قناة إرسال غير معروفة"));
                    channels.append(c.toString());
                }
            }
            const double outstanding = readNumber(customer.value(QStringLiteral("outstanding"))).value_or(0);
            // A customer who owes nothing is refused before the phone is looked at or a message is
            // built.
            if (outstanding <= 0)
                throw HttpError(422, QStringLiteral("لا دين على هذا العميل"));
            const QString phone = messaging::usablePhone(customer);
            const QString message = messaging::reminderText(text(customer, QStringLiteral("name")), outstanding);
            QJsonObject out { { QStringLiteral("customerId"), customer.value(QStringLiteral("id")) },
                { QStringLiteral("outstanding"), numberValue(outstanding) }, { QStringLiteral("message"), message } };
            // The same text goes out on each channel, and each result is stored under the
            // channel's name, beside the customerId, outstanding and message keys of the reply.
            for (const QString &channel : channels)
                out.insert(channel, messaging::deliver(ctx, channel, phone, message, QStringLiteral("debt_reminder")));
            // The record is made after the sending and does not look at the results in the reply,
            // so it notes what was attempted. The amount is kept as it stood then, because the
            // customer's debt moves on.
            ctx.store().insert(QStringLiteral("reminders"), ctx.companyId(),
                QJsonObject { { QStringLiteral("customerId"), customer.value(QStringLiteral("id")) },
                    { QStringLiteral("channels"), QJsonArray::fromStringList(channels) },
                    { QStringLiteral("amount"), numberValue(outstanding) },
                    { QStringLiteral("userId"), ctx.userId() } });
            return Reply::json(out);
        },
        scope);
}

} // namespace standin
