#pragma once

// What the orders list and the order page show of a sales order, without widgets: its totals and
// what remains, the Arabic labels of its statuses, the customer's initials, its delivery and the
// maps link of it, the action bar chosen by the status, and the list's sort by creation time.

#include "config.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace order_view {

// A server amount (a number or text holding one); absent or unreadable counts as 0.
double amountOf(const QJsonValue &value);

struct Totals {
    double grand = 0;
    double paid = 0;
    // What is still owed: never negative, 0 when it cannot be worked out.
    double remaining = 0;
    bool somethingRemains() const { return remaining > 0; }
};
Totals totalsOf(const QJsonObject &order);

// "status" (absent: "confirmed") and "paymentStatus" (absent: "unpaid").
QString statusOf(const QJsonObject &order);
QString paymentStatusOf(const QJsonObject &order);
// "مدفوع بالكامل" for a paid order whatever its status; else the status's own label.
QString statusLabel(const QString &status, const QString &paymentStatus);
// The status code whose tone the label takes: "paid" for a paid order, else the status.
QString statusToneKey(const QString &status, const QString &paymentStatus);
QString paymentStatusLabel(const QString &code);

// "؟" for a blank name; else the first user-perceived character of the first word, followed by
// that of the second word when there is one. Runs of spaces count as one gap.
QString initials(const QString &name);

// The payment sheet's first amount: the remaining amount rounded to a whole number, a half up.
QString proposedAmountText(double remaining);

// The bottom bar of the order page.
enum class BarAction { recordPayment, fulfil, cancel };
enum class BarStyle { cta, primary, outline, dangerIcon };
struct BarButton {
    QString label; // empty for the icon button
    QString icon; // Material icon name
    BarStyle style = BarStyle::primary;
    std::optional<BarAction> action; // none: a button that only states the order's end
    bool enabled = false;
    bool operator==(const BarButton &) const = default;
};
// The buttons, in reading order. Fulfil and cancel need the network; recording a payment does not;
// nothing is enabled while the page is busy.
QList<BarButton> actionBar(const QString &status, bool somethingRemains, bool online, bool busy);

struct Delivery {
    QString address; // trimmed; may be empty
    QString recipientName; // trimmed; may be empty
    QString recipientPhone; // trimmed; may be empty
    QString recipientLine; // name and phone joined by " · ", each when given
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool hasCoordinates() const { return latitude && longitude; }
};
// The order's "delivery" when it is an object.
std::optional<Delivery> deliveryOf(const QJsonObject &order);
// The maps search page of a point: <origin>/maps/search/?api=1&query=<lat>,<lng>.
QUrl mapsSearchUrl(double latitude, double longitude, const QString &origin = AppConfig::mapsOrigin());

// The creation time of each order ("createdAt" read once as ISO-8601, in milliseconds since the
// epoch), none when absent or unreadable.
QList<std::optional<qint64>> creationTimes(const QList<QJsonObject> &orders);
// Positions of the orders sorted by time, newest or oldest first; orders without a time come last
// either way.
QList<int> sortedPositions(const QList<std::optional<qint64>> &times, bool newestFirst);
// A sorted copy of the list; the list given is left as it was.
QList<QJsonObject> sorted(const QList<QJsonObject> &orders, bool newestFirst);

} // namespace order_view
