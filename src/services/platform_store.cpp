/*
 * Turns the JSON of orders, credit, cart lines and warehouses into labels, permissions and default
 * choices, and builds the body a checkout sends. The functions depend only on their arguments,
 * apart from one constant list of order steps that the step position is looked up in. A text field
 * holding another JSON type is read as missing, so malformed data leads to an empty text or no
 * choice.
 */
#include "services/platform_store.h"

#include "config.h"
#include "format.h"

#include <QJsonArray>
#include <QUrl>

namespace platform_store {

QString paymentMethodLabel(const QString &code)
{
    if (code == QLatin1String("cash_on_delivery"))
        return QStringLiteral("نقداً عند التسليم");
    if (code == QLatin1String("gateway"))
        return QStringLiteral("بوابة إلكترونية");
    if (code == QLatin1String("on_account"))
        return QStringLiteral("على الحساب (آجل)");
    return code;
}

QString paymentStatusLabel(const QString &code)
{
    if (code == QLatin1String("unpaid"))
        return QStringLiteral("غير مدفوع");
    if (code == QLatin1String("partial"))
        return QStringLiteral("دفع جزئي");
    if (code == QLatin1String("paid"))
        return QStringLiteral("مدفوع بالكامل");
    return code;
}

// The list is built on the first call and then shared by reference. Its order is what gives
// stepPosition its numbers: "preparing" is 1, and "canceled", which is not listed, is -1.
const QStringList &orderSteps()
{
    static const QStringList steps { QStringLiteral("confirmed"), QStringLiteral("preparing"),
        QStringLiteral("out_for_delivery"), QStringLiteral("delivered"), QStringLiteral("received") };
    return steps;
}

int stepPosition(const QString &status)
{
    return int(orderSteps().indexOf(status));
}

OrderActions orderActions(const QJsonObject &order)
{
    OrderActions out;
    const QString status = order.value(QStringLiteral("status")).toString();
    const QString method = order.value(QStringLiteral("paymentMethod")).toString();
    // A total of 100 with 40 paid leaves 60; an overpaid order goes negative, which the test for
    // mayPay below turns down.
    out.remaining = readNumber(order.value(QStringLiteral("grandTotal"))).value_or(0)
        - readNumber(order.value(QStringLiteral("paidTotal"))).value_or(0);
    out.mayCancel = status == QLatin1String("confirmed");
    out.mayConfirmReceipt = status == QLatin1String("delivered");
    out.mayPay
        = method != QLatin1String("cash_on_delivery") && out.remaining > 0 && status != QLatin1String("canceled");
    return out;
}

Credit readCredit(const QJsonObject &reply)
{
    Credit out;
    out.available = readNumber(reply.value(QStringLiteral("available")));
    const QJsonValue account = reply.value(QStringLiteral("account"));
    // The comparison with a JSON true demands a real boolean: a 1 or the text "true" leaves the
    // account inactive.
    out.accountActive = account.isObject() && account.toObject().value(QStringLiteral("isActive")) == QJsonValue(true);
    return out;
}

bool onAccountAffordable(const Credit &credit, double subtotal)
{
    if (!credit.accountActive)
        return false;
    // Unknown credit counts as 0, so any subtotal above zero is then refused.
    return credit.available.value_or(0) >= subtotal;
}

QJsonObject checkoutBody(const CheckoutFields &fields)
{
    QJsonObject body { { QStringLiteral("paymentMethod"), fields.paymentMethod } };
    // The table points into the caller's fields, so it must not outlive them; it is used up within
    // this call.
    const std::pair<const char *, const QString *> optional[] = { { "deliveryAddress", &fields.deliveryAddress },
        { "contactName", &fields.contactName }, { "contactPhone", &fields.contactPhone }, { "note", &fields.note } };
    for (const auto &[key, value] : optional) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            body.insert(QString::fromLatin1(key), trimmed);
    }
    return body;
}

bool isPaymentPageAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && AppConfig::isLoopbackHost(url.host());
}

QString paymentPageRefusedText()
{
    return QStringLiteral("تعذّر فتح صفحة الدفع");
}

QString cartVariantText(const QJsonValue &variant)
{
    if (!variant.isObject())
        return {};
    QStringList parts;
    // The colour comes first: names "Red" and "L" give "Red / L", and a missing size gives "Red"
    // with no separator.
    for (const char *key : { "color", "size" }) {
        const QJsonValue name
            = variant.toObject().value(QString::fromLatin1(key)).toObject().value(QStringLiteral("name"));
        if (name.isString() && !name.toString().isEmpty())
            parts.append(name.toString());
    }
    return parts.join(QStringLiteral(" / "));
}

std::optional<QString> firstImageUrl(const QJsonValue &images)
{
    for (const QJsonValue &image : images.toArray()) {
        if (!image.isObject())
            continue;
        const QJsonValue url = image.toObject().value(QStringLiteral("url"));
        if (url.isString() && !url.toString().isEmpty())
            return url.toString();
        // The first object decides alone: when its address is missing or empty, later pictures are
        // not tried. Only entries that are not objects are skipped.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> preselectedWarehouse(const QList<QJsonObject> &warehouses)
{
    for (const QJsonObject &warehouse : warehouses) {
        // The first default warehouse ends the search even when its id is not text; the answer is
        // then none, not the first warehouse of the list.
        if (warehouse.value(QStringLiteral("isDefault")) == QJsonValue(true)) {
            const QJsonValue id = warehouse.value(QStringLiteral("id"));
            return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
        }
    }
    if (warehouses.isEmpty())
        return std::nullopt;
    const QJsonValue id = warehouses.first().value(QStringLiteral("id"));
    return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
}

} // namespace platform_store
