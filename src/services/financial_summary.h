#pragma once

// The financial dashboard without its widgets: the current month as the server is asked for it, one
// load of the summary and the month's profit and loss, and the reading of their figures.

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ApiClient;

namespace financial_summary {

// The month of `now` in local time, from local midnight of its first day to local midnight of the
// first day of the next month (the end not included), both in UTC as "2024-04-30T21:00:00.000Z".
struct Period {
    QString start;
    QString end;
    bool operator==(const Period &) const = default;
};
Period monthOf(const QDateTime &now);

// Everything the page shows, from one load.
struct FinData {
    QJsonObject summary;
    QJsonObject profitLoss;
};

// The summary and the profit and loss of the month of `now`, both requests sent at once. Any
// failure, or a reply that is not an object, fails the whole load.
QCoro::Task<FinData> loadFinData(ApiClient *api, QDateTime now);

// A figure of either reply: a number or numeric text; anything else counts as 0.
double figureOf(const QJsonValue &value);
// Only the JSON boolean true is an open session.
bool hasOpenSession(const QJsonObject &summary);
// A profit-and-loss amount as shown: formatSyp of the figure, after "− " (U+2212) on a deduction.
QString pnlAmountText(const QJsonValue &value, bool deduction);

} // namespace financial_summary
