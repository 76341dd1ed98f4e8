#pragma once

// Whether a credit sale may go to an existing customer: their debt after the sale against their
// credit limit. Staff are refused above the limit; management are asked and may let it pass.

#include "services/sale_order.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace credit_limit {

enum class Verdict {
    allowed, // under the limit, or nothing to check against
    askManagement, // above the limit: management may let it pass
    refused, // above the limit, for staff
};

struct Decision {
    Verdict verdict = Verdict::allowed;
    double projected = 0; // the debt after the sale
    double limit = 0;
};

// Reads the customer's balance from the server ("outstanding").
using FetchBalance = std::function<QCoro::Task<QJsonObject>(QString customerId)>;

// The verdict from the figures alone.
Decision judge(double outstanding, double limit, const sale_order::SaleCheck &sale, sale_order::PaymentChoice payment,
    bool management);

// The check a save runs before writing: only for an existing customer while online. A balance that
// cannot be read lets the sale pass (the server holds the rule too), as does a customer without an id.
QCoro::Task<Decision> check(
    sale_order::SaleDraft form, sale_order::SaleCheck sale, bool online, bool management, FetchBalance fetch);

} // namespace credit_limit
