/*
 * Turns the report's choices into calendar days, and those days into the label on screen and the
 * two instants the server is asked for. Both go through days(), so the label and the request cover
 * the same period. The remaining functions serve the picker and the bars and keep no state.
 */
#include "services/sales_report.h"

#include "data/api_client.h"
#include "services/dashboard_data.h"

#include <algorithm>

namespace sales_report {

std::pair<QDate, QDate> days(const Choice &choice, QDate today)
{
    // Today counts as one of the days, so a week goes back 6 and a month 29: on 15 May a week runs
    // from 9 May to 15 May.
    if (choice.period == QLatin1String("week"))
        return { today.addDays(-6), today };
    if (choice.period == QLatin1String("month"))
        return { today.addDays(-29), today };
    if (choice.period == QLatin1String("custom"))
        return { choice.customFrom.value_or(today), choice.customTo.value_or(today) };
    // Reached for "day" and for a period text that none of the tests above knows.
    return { today, today };
}

std::pair<QDateTime, QDateTime> range(const Choice &choice, QDate today)
{
    const auto [first, last] = days(choice, today);
    // startOfDay also copes with a midnight that a change of the clocks skips.
    return { first.startOfDay(Qt::LocalTime), last.addDays(1).startOfDay(Qt::LocalTime) };
}

QString formatDay(const QDate &day)
{
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString rangeLabel(const Choice &choice, QDate today)
{
    const auto [first, last] = days(choice, today);
    return formatDay(first) + QStringLiteral(" — ") + formatDay(last);
}

QString reportKey(const Choice &choice)
{
    // An unset value still fills its place, so the five parts keep their positions: the default
    // choice gives "product|none|week|none|none".
    const auto dayText
        = [](const std::optional<QDate> &day) { return day ? day->toString(Qt::ISODate) : QStringLiteral("none"); };
    return QStringList { choice.mode, choice.entityId.value_or(QStringLiteral("none")), choice.period,
        dayText(choice.customFrom), dayText(choice.customTo) }
        .join(QLatin1Char('|'));
}

QCoro::Task<QJsonObject> loadReport(ApiClient *api, Choice choice, QDate today)
{
    const auto [start, end] = range(choice, today);
    const QString id = choice.entityId.value_or(QString());
    if (choice.mode == QLatin1String("category"))
        co_return co_await api->categorySalesReport(id, start, end);
    // A mode other than "category" is asked for as a product.
    co_return co_await api->productSalesReport(id, start, end);
}

QList<int> matching(const QStringList &names, const QString &query)
{
    const QString needle = query.trimmed();
    QList<int> found;
    found.reserve(names.size());
    for (int i = 0; i < names.size(); ++i) {
        if (needle.isEmpty() || names[i].contains(needle, Qt::CaseSensitive))
            found.append(i);
    }
    return found;
}

QList<double> barFractions(const QList<double> &totals, double top, double floor)
{
    QList<double> fractions;
    fractions.reserve(totals.size());
    // The test on `top` avoids dividing by zero when no total is positive. With top 200 and floor
    // 0.02, totals of 50, 0 and 300 give 0.25, 0.02 and 1. `floor` must not exceed 1, as
    // std::clamp requires.
    for (const double total : totals)
        fractions.append(std::clamp(top > 0 ? total / top : 0.0, floor, 1.0));
    return fractions;
}

QString dayMonthLabel(const QString &isoText)
{
    const auto day = dashboard_data::isoDayOf(isoText);
    if (!day)
        return QString();
    return QStringLiteral("%1/%2").arg(day->day()).arg(day->month());
}

} // namespace sales_report
