#include "services/cash_sessions.h"

#include "data/api_client.h"
#include "data/outbox.h"
#include "format.h"
#include "utils/await_all_replies.h"

#include <tuple>

namespace cash_sessions {

QCoro::Task<CashData> loadCashData(ApiClient *api)
{
    // Both requests are on their way before the first is awaited.
    auto currentRequest = api->currentCashSession();
    auto listRequest = api->listCashSessions();
    auto replies = awaitAllReplies(std::move(currentRequest), std::move(listRequest));
    CashData data;
    std::tie(data.current, data.sessions) = co_await std::move(replies);
    co_return data;
}

QList<QJsonObject> closedSessions(const QList<QJsonObject> &sessions)
{
    QList<QJsonObject> closed;
    for (const QJsonObject &session : sessions) {
        if (session.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("closed")))
            closed.append(session);
    }
    return closed;
}

double varianceOf(const QJsonValue &variance)
{
    return readNumber(variance).value_or(0);
}

VarianceKind varianceKind(double variance)
{
    if (variance > 0)
        return VarianceKind::surplus;
    if (variance < 0)
        return VarianceKind::shortage;
    return VarianceKind::match;
}

QString varianceLabel(const QJsonValue &variance)
{
    const double v = varianceOf(variance);
    switch (varianceKind(v)) {
    case VarianceKind::surplus:
        return QStringLiteral("فائض ") + formatSyp(v);
    case VarianceKind::shortage:
        return QStringLiteral("عجز ") + formatSyp(-v);
    case VarianceKind::match:
        break;
    }
    return QStringLiteral("مطابق");
}

QString closeMessage(const QJsonValue &variance)
{
    const bool match = varianceKind(varianceOf(variance)) == VarianceKind::match;
    return QStringLiteral("أُغلقت الوردية — ") + (match ? QStringLiteral("لا فرق.") : varianceLabel(variance));
}

int unsentSalesAndPayments(const QList<OutboxOrder> &rows, const std::optional<QString> &companyId)
{
    int count = 0;
    for (const OutboxOrder &row : rows) {
        if (row.status == kOutboxSynced)
            continue;
        if (row.kind != kOutboxKindOrder && row.kind != kOutboxKindPayment)
            continue;
        if (outboxBelongsTo(row, companyId))
            ++count;
    }
    return count;
}

QString unsentQuestion(int count)
{
    return QStringLiteral("لم تُرسَل ") + QString::number(count)
        + QStringLiteral(" من عمليات البيع والدفع إلى الخادم بعد، ولن تدخل في النقد المتوقَّع. إغلاق الوردية الآن؟");
}

} // namespace cash_sessions
