#pragma once

// The sales report without its widgets: the period as the server is asked for it, its label, the
// key of one report, the picker's filter over names, and the bars of a series of totals.

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class ApiClient;

namespace sales_report {

// The report's choices, as the screen keeps them.
struct Choice {
    QString mode = QStringLiteral("product"); // "product" or "category"
    std::optional<QString> entityId;
    std::optional<QString> entityName;
    QString period = QStringLiteral("week"); // "day", "week", "month" or "custom"
    std::optional<QDate> customFrom;
    std::optional<QDate> customTo;
};

// The first and the last calendar day the period covers, seen on `today`.
std::pair<QDate, QDate> days(const Choice &choice, QDate today);
// The period as two local instants, the end not included: the local start of its first day and of
// the day after its last. Built from calendar days, so a change of the clocks never moves a boundary.
std::pair<QDateTime, QDateTime> range(const Choice &choice, QDate today);
// "9/5/2024 — 15/5/2024".
QString rangeLabel(const Choice &choice, QDate today);
// The day, the month and the year without leading zeros: "9/5/2024".
QString formatDay(const QDate &day);
// Any change of these texts loads the report again.
QString reportKey(const Choice &choice);

// The report of the chosen product or category over the range; a reply that is not an object fails.
QCoro::Task<QJsonObject> loadReport(ApiClient *api, Choice choice, QDate today);

// Indexes of the names that hold `query` (trimmed) exactly, letter case included; every index when
// the query is empty.
QList<int> matching(const QStringList &names, const QString &query);

// Each total divided by `top`, clamped to [floor, 1].
QList<double> barFractions(const QList<double> &totals, double top, double floor);
// The label under a daily bar: "15/5" of an ISO-8601 date or time, the empty text when it does not parse.
QString dayMonthLabel(const QString &isoText);

} // namespace sales_report
