#pragma once

// Creating a sales order with its effects, and undoing them when it is cancelled: stock leaves the warehouse (batches
// first to expire go first, serial units are marked sold), the customer's debt grows by what is left unpaid, and a
// prescription is kept for restricted medicines. The batch push and the live order route share it.
//
// A sale is never refused for want of stock: the till may have sold offline from a count the
// server no longer agrees with, and the goods have left the shop all the same, so a level may go
// below zero. A serial unit already sold is refused (409): one unit cannot leave twice.

#include "api.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace standin {

class Store;

struct OrderOutcome {
    QJsonObject order;
    bool created = false; // false: an order with the same client reference exists already
};

// Actor: the signed-in caller. Refusals throw HttpError (422 for a rule, 404 for an id that is
// not the company's). Run it inside a savepoint when a refusal must not undo other work.
OrderOutcome createOrder(Context &ctx, const QJsonObject &body);

// A payment of an order as its own document (collection "payments"), which also names the order.
QJsonObject paymentDocument(const QJsonObject &order, QJsonObject payment);

// "status", "confirmed" when absent.
QString statusOfOrder(const QJsonObject &order);

// Replaces the order's copy of a payment with the payment document's current state.
void syncOrderPayment(QJsonObject &order, const QJsonObject &payment);

// Everything a sale took comes back: stock (to the batches it came from), serial units, and the
// debt it left on the customer; a promised payment is cancelled. A cancelled or fulfilled order is
// refused (409). Returns the order as saved.
QJsonObject cancelOrder(Context &ctx, QJsonObject order);
// Marks the order handed over; a cancelled or already fulfilled order is refused (409).
QJsonObject fulfilOrder(Context &ctx, QJsonObject order);

// The newest delivery arranged for the order, with its address, recipient and point.
std::optional<QJsonObject> deliveryOfOrder(Store &store, const QString &companyId, const QString &orderId);

// Products of a company that may only be sold against a prescription.
QJsonArray prescriptionProductIds(Store &store, const QString &companyId);

} // namespace standin
