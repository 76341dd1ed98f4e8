#pragma once

// What the purchase orders page shows of an order and what it may do with it, without widgets: the
// status and its label, the actions each status offers with their questions, and the texts of the
// sheet's lines.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace purchase_orders {

// The filter chips in order: the value sent as "status" ("" for all) and the label.
struct FilterOption {
    QString value;
    QString label;
};
QList<FilterOption> filterOptions();

// "status", "pending" when absent or empty.
QString statusOf(const QJsonObject &order);
// The Arabic label of a status; any other status as its raw text.
QString statusLabel(const QString &status);
// The pill's colour: amber for pending, navy for sent, green for received, grey for the rest.
enum class Pill { amber, navy, green, grey };
Pill pillOf(const QString &status);

// An action the sheet offers: the code sent ("confirm", "receive", "cancel"), its label and look.
struct Action {
    enum class Look { filled, filledGreen, outlined };
    QString code;
    QString label;
    Look look;
};
QList<Action> actionsFor(const QString &status);
// The question asked before the action.
QString question(const QString &action);

// "تِلقائي" for "source" "auto", otherwise "يَدَوي".
QString sourceLabel(const QJsonObject &order);
// The first eight characters of "id" (the whole id when shorter).
QString shortId(const QJsonObject &order);
// The name inside an object field ("supplier", "warehouse"), "—" when absent.
QString nameIn(const QJsonObject &order, const QString &key);
// An item's product name, "منتج" when any link is missing.
QString itemName(const QJsonObject &item);
// An item's quantity to the nearest whole number, halves away from zero ("5.000" shows 5, 2.5
// shows 3); absent shows 0; a text that does not read is shown unchanged.
QString quantityText(const QJsonValue &quantity);
// The order's lines (objects of "items"; absent counts as none).
QList<QJsonObject> itemsOf(const QJsonObject &order);
// The order of id `id` among `orders`, none when it is not there.
std::optional<QJsonObject> orderIn(const QList<QJsonObject> &orders, const QString &id);

} // namespace purchase_orders
