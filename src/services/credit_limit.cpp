/*
 * Weighs the debt a sale would leave against the customer's credit limit. The asynchronous step
 * filters out sales it does not cover, fetches the balance, and hands the figures to a plain
 * function that picks the verdict.
 */
#include "services/credit_limit.h"

#include "format.h"
#include "utils/app_error.h"

#include <QJsonValue>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCreditLimit, "velmar.credit_limit")

namespace credit_limit {

Decision judge(double outstanding, double limit, const sale_order::SaleCheck &sale, sale_order::PaymentChoice payment,
    bool management)
{
    Decision decision;
    decision.projected = sale_order::projectedDebt(outstanding, sale, payment);
    decision.limit = limit;
    // Landing exactly on the limit passes: a projected debt of 500 against 500 is allowed.
    if (decision.projected <= limit)
        decision.verdict = Verdict::allowed;
    else
        decision.verdict = management ? Verdict::askManagement : Verdict::refused;
    return decision;
}

// Parameters are taken by value because the coroutine still reads them after suspending, when a
// caller's objects may be gone.
QCoro::Task<Decision> check(
    sale_order::SaleDraft form, sale_order::SaleCheck sale, bool online, bool management, FetchBalance fetch)
{
    // These early exits return a default Decision: allowed, with both figures 0 rather than
    // computed.
    if (form.mode != sale_order::CustomerMode::existing || !form.customer || !online)
        co_return Decision {};
    const QJsonValue id = form.customer->value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        co_return Decision {};
    QJsonObject balance;
    try {
        auto request = fetch(id.toString());
        balance = co_await std::move(request);
    } catch (const std::exception &e) {
        qCDebug(lcCreditLimit).noquote() << "credit check skipped:" << errorText(e);
        co_return Decision {};
    }
    const double outstanding = readNumber(balance.value(QStringLiteral("outstanding"))).value_or(0);
    // A limit that cannot be read counts as 0, so any projected debt above 0 exceeds it.
    const double limit = readNumber(form.customer->value(QStringLiteral("creditLimit"))).value_or(0);
    co_return judge(outstanding, limit, sale, form.payment, management);
}

} // namespace credit_limit
