#pragma once

// The wholesale store's rules as the shop's pages apply them, without widgets: the payment method
// and payment status labels, what the shop may do with an order, the on-account credit, the checkout
// body, the payment page address that may be opened, and the readings of a cart line.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform_store {

// The store's own payment methods ("نقداً عند التسليم", "بوابة إلكترونية", "على الحساب (آجل)"); any
// other code unchanged, a missing one empty. Not the till's labels.
QString paymentMethodLabel(const QString &code);
// "غير مدفوع", "دفع جزئي", "مدفوع بالكامل"; any other code unchanged.
QString paymentStatusLabel(const QString &code);

// The order's road in order; a status off it has position -1.
const QStringList &orderSteps();
int stepPosition(const QString &status);

// What the shop may do with an order it placed.
struct OrderActions {
    double remaining = 0; // grandTotal - paidTotal, null as 0
    bool mayCancel = false; // only while confirmed
    bool mayPay = false; // not cash on delivery, something remains, not cancelled
    bool mayConfirmReceipt = false; // only once delivered
    bool any() const { return mayCancel || mayPay || mayConfirmReceipt; }
};
OrderActions orderActions(const QJsonObject &order);

// The credit reply as the checkout reads it: the account counts as active only for the boolean true.
struct Credit {
    std::optional<double> available;
    bool accountActive = false;
};
Credit readCredit(const QJsonObject &reply);
// The cart subtotal fits the available credit (equality passes). The delivery fee the server adds
// is not known here, so the server may still refuse.
bool onAccountAffordable(const Credit &credit, double subtotal);

struct CheckoutFields {
    QString paymentMethod = QStringLiteral("cash_on_delivery");
    QString deliveryAddress;
    QString contactName;
    QString contactPhone;
    QString note;
};
// {"paymentMethod", then each field that is not blank, trimmed}.
QJsonObject checkoutBody(const CheckoutFields &fields);

// A payment page may be opened only from an absolute https address, or http on a loopback host.
bool isPaymentPageAddress(const QString &address);
QString paymentPageRefusedText(); // "تعذّر فتح صفحة الدفع"

// A cart line's variant text: its colour and size names that are not empty, joined by " / ".
QString cartVariantText(const QJsonValue &variant);
// The first JSON object's "url" of an "images" list, as text; none when there is none.
std::optional<QString> firstImageUrl(const QJsonValue &images);

// The warehouse a receipt goes to unless the user picks another: the first default one, else the
// first one, else none.
std::optional<QString> preselectedWarehouse(const QList<QJsonObject> &warehouses);

} // namespace platform_store
