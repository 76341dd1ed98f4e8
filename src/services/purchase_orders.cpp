/*
 * Turns the JSON of a purchase order into the texts, colours and actions a page shows. The
 * functions keep no state: a status from statusOf is the key for statusLabel, pillOf and
 * actionsFor, and a code from actionsFor picks the text in question. Missing fields give a default
 * or a placeholder instead of an error.
 */
#include "services/purchase_orders.h"

#include "format.h"
#include "services/customer_view.h"

#include <QJsonArray>

#include <cmath>

namespace purchase_orders {

using customer_view::textOf;

// Also the label table of statusLabel, so a status added here gets its label there as well; pillOf
// and actionsFor need their own cases.
QList<FilterOption> filterOptions()
{
    return { { QString(), QStringLiteral("الكل") }, { QStringLiteral("pending"), QStringLiteral("مُعَلَّق") },
        { QStringLiteral("sent"), QStringLiteral("مُرسَل") }, { QStringLiteral("received"), QStringLiteral("مُستَلَم") },
        { QStringLiteral("cancelled"), QStringLiteral("مُلغى") } };
}

QString statusOf(const QJsonObject &order)
{
    const QString status = textOf(order.value(QStringLiteral("status")));
    return status.isEmpty() ? QStringLiteral("pending") : status;
}

// The option with the empty value stands for "all" and is skipped, so an empty status comes back
// empty instead of taking that label.
QString statusLabel(const QString &status)
{
    for (const FilterOption &option : filterOptions()) {
        if (!option.value.isEmpty() && option.value == status)
            return option.label;
    }
    return status;
}

Pill pillOf(const QString &status)
{
    if (status == QLatin1String("pending"))
        return Pill::amber;
    if (status == QLatin1String("sent"))
        return Pill::navy;
    if (status == QLatin1String("received"))
        return Pill::green;
    return Pill::grey;
}

// A pending order can be received without being confirmed first. Received, cancelled and unknown
// statuses offer nothing.
QList<Action> actionsFor(const QString &status)
{
    const Action confirm { QStringLiteral("confirm"), QStringLiteral("تأكيد وإرسال"), Action::Look::filled };
    const Action receive { QStringLiteral("receive"), QStringLiteral("تم الاستلام"), Action::Look::filledGreen };
    const Action cancel { QStringLiteral("cancel"), QStringLiteral("إلغاء"), Action::Look::outlined };
    if (status == QLatin1String("pending"))
        return { confirm, receive, cancel };
    if (status == QLatin1String("sent"))
        return { receive, cancel };
    return {};
}

// Any code other than "confirm" and "receive" gets the cancel question, so a new action needs its
// own branch above the last line.
QString question(const QString &action)
{
    if (action == QLatin1String("confirm"))
        return QStringLiteral("تأكيد الأمر وإرساله للمورّد؟");
    if (action == QLatin1String("receive"))
        return QStringLiteral("تسجيل استلام البضاعة وإضافتها للمخزون؟");
    return QStringLiteral("إلغاء أمر الشراء؟");
}

// toString gives an empty text for a value that is not a string, so such a source reads as manual.
QString sourceLabel(const QJsonObject &order)
{
    return order.value(QStringLiteral("source")).toString() == QLatin1String("auto") ? QStringLiteral("تِلقائي")
                                                                                     : QStringLiteral("يَدَوي");
}

QString shortId(const QJsonObject &order)
{
    return textOf(order.value(QStringLiteral("id"))).left(8);
}

QString nameIn(const QJsonObject &order, const QString &key)
{
    const QString name = textOf(order.value(key).toObject().value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("—") : name;
}

QString itemName(const QJsonObject &item)
{
    // toObject gives an empty object for a missing or wrongly typed link, so a break anywhere in
    // the chain ends at the placeholder below instead of failing.
    const QJsonValue name = item.value(QStringLiteral("variant"))
                                .toObject()
                                .value(QStringLiteral("product"))
                                .toObject()
                                .value(QStringLiteral("name"));
    const QString text = textOf(name);
    return text.isEmpty() ? QStringLiteral("منتج") : text;
}

QString quantityText(const QJsonValue &quantity)
{
    if (quantity.isNull() || quantity.isUndefined())
        return QStringLiteral("0");
    const std::optional<double> value = readNumber(quantity);
    if (!value)
        return textOf(quantity);
    const double rounded = std::round(*value); // halves away from zero
    // Large values are printed straight from the double, because converting one beyond the range
    // of qint64, such as 1e20, is undefined. Below the limit the integer form is exact.
    if (std::fabs(rounded) >= 1e15)
        return QString::number(rounded, 'f', 0);
    return QString::number(rounded == 0 ? 0 : qint64(rounded));
}

QList<QJsonObject> itemsOf(const QJsonObject &order)
{
    QList<QJsonObject> items;
    for (const QJsonValue &item : order.value(QStringLiteral("items")).toArray()) {
        if (item.isObject())
            items.append(item.toObject());
    }
    return items;
}

// Ids are compared in their textOf form, the same form shortId cuts. The first match wins and is
// returned as a copy.
std::optional<QJsonObject> orderIn(const QList<QJsonObject> &orders, const QString &id)
{
    for (const QJsonObject &order : orders) {
        if (textOf(order.value(QStringLiteral("id"))) == id)
            return order;
    }
    return std::nullopt;
}

} // namespace purchase_orders
