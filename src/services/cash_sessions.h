#pragma once

// The cash drawer's page without its widgets: one load of the open session and the history, the
// texts of a variance, and what the outbox still holds of sales and payments before a close.

#include "data/database_rows.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

namespace cash_sessions {

// Everything the page shows, from one load.
struct CashData {
    std::optional<QJsonObject> current; // the open session; none when the reply is not an object
    QList<QJsonObject> sessions; // every session of the history, in the server's order
};

// The open session and the history, both requests sent at once. Any failure fails the whole load.
QCoro::Task<CashData> loadCashData(ApiClient *api);

// The sessions whose "status" is "closed", in their order; open ones and any other status are left out.
QList<QJsonObject> closedSessions(const QList<QJsonObject> &sessions);

// A session's or a close reply's "variance": a number or numeric text; absent or unreadable is 0.
double varianceOf(const QJsonValue &variance);

enum class VarianceKind { surplus, match, shortage };
VarianceKind varianceKind(double variance);

// The closed session card's text: "فائض " and the amount, "مطابق", or "عجز " and the amount without
// its sign.
QString varianceLabel(const QJsonValue &variance);
// The bar after a close: "أُغلقت الوردية — لا فرق." or with the surplus or the shortage.
QString closeMessage(const QJsonValue &variance);

// Sales and payments that have not reached the server and would be pushed under `companyId`: rows of
// kind "order" or "payment" that are not synced (pending, waiting for a retry, or given up on).
int unsentSalesAndPayments(const QList<OutboxOrder> &rows, const std::optional<QString> &companyId);
// The question asked before a close while `count` of them are unsent.
QString unsentQuestion(int count);

} // namespace cash_sessions
