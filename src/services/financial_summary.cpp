#include "services/financial_summary.h"

#include "data/api_client.h"
#include "format.h"
#include "utils/await_all_replies.h"

#include <tuple>

namespace financial_summary {

namespace {

QString utcText(const QDate &day)
{
    // Midnight of the local day; Qt moves a midnight that a clock change skips to the first valid time.
    const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
    return midnight.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

Period monthOf(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    const QDate first(today.year(), today.month(), 1);
    return { utcText(first), utcText(first.addMonths(1)) };
}

QCoro::Task<FinData> loadFinData(ApiClient *api, QDateTime now)
{
    const Period period = monthOf(now);
    // Both requests are on their way before the first is awaited.
    auto summaryRequest = api->accountingSummary();
    auto profitRequest = api->accountingProfitLoss(period.start, period.end);
    auto replies = awaitAllReplies(std::move(summaryRequest), std::move(profitRequest));
    FinData data;
    std::tie(data.summary, data.profitLoss) = co_await std::move(replies);
    co_return data;
}

double figureOf(const QJsonValue &value)
{
    return readNumber(value).value_or(0);
}

bool hasOpenSession(const QJsonObject &summary)
{
    return summary.value(QStringLiteral("openSession")) == QJsonValue(true);
}

QString pnlAmountText(const QJsonValue &value, bool deduction)
{
    const QString amount = formatSyp(figureOf(value));
    return deduction ? QStringLiteral("\u2212 ") + amount : amount;
}

} // namespace financial_summary
