#pragma once

// What the batches page and its receive sheet show and send, without widgets: the days a batch has
// left and its colour, its quantity, the names of its variant, the products a batch can be received
// for, and the receipt's body read from the sheet's fields.

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace batch_receipt {

// Whole days from `now` to local midnight of the expiry day, counted toward zero: the day before the
// expiry day and the day itself give 0, the day after it -1. 0 when the date is absent or unreadable.
int daysLeft(const QJsonValue &expiryDate, const QDateTime &now);

// A row's colour by the days left: expired below 0, soon from 0 to 30, fresh above 30.
enum class Tone { expired, soon, fresh };
Tone toneOf(int days);
// "منتهية" below 0, otherwise how many days ("يومان", "9 أيام").
QString daysText(int days);

// The batch's "quantity" (a number or text); absent or unreadable counts as 0.
double quantityOf(const QJsonObject &batch);
bool hasQuantity(const QJsonObject &batch);
// The quantity without decimals when whole, else its shortest text ("12", "2.5").
QString quantityText(const QJsonObject &batch);

// A row's variant: the colour's and the size's names that are present and not empty, joined with
// " / "; "افتراضي" when there are none.
QString rowVariantLabel(const QJsonObject &variant);
// A variant of the sheet's list: the names that are present (an empty one too), joined with " / ";
// "افتراضي" when that gives an empty text.
QString sheetVariantLabel(const QJsonObject &variant);
// The batch's product name, "منتج" when absent.
QString productName(const QJsonObject &batch);

// The products a batch can be received for ("trackingMode" "batch"), in the server's order.
QList<QJsonObject> batchTracked(const QList<QJsonObject> &products);
// The variants of the product whose id is `productId` among `products`; none chosen or none listed:
// an empty list.
QList<QJsonObject> variantsOf(const QList<QJsonObject> &products, const std::optional<QString> &productId);

// The receive sheet's fields as typed and chosen.
struct Draft {
    std::optional<QString> warehouseId;
    std::optional<QString> variantId;
    QString batchNumber;
    std::optional<QDate> expiryDate;
    std::optional<QDate> productionDate;
    QString quantityText;
    QString costText;
};
// The receipt's body, or the sheet's message when something is missing or does not read.
struct Checked {
    std::optional<QJsonObject> body;
    QString error;
};
Checked receiveBody(const Draft &draft);

} // namespace batch_receipt
