#pragma once

// Creating a sales order with its effects: stock leaves the warehouse (batches first to expire go
// first, serial units are marked sold), the customer's debt grows by what is left unpaid, and a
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

// Products of a company that may only be sold against a prescription.
QJsonArray prescriptionProductIds(Store &store, const QString &companyId);

} // namespace standin
