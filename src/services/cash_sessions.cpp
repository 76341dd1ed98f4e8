#include "services/cash_sessions.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/outbox.h"
#include "format.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"
#include "utils/work_owner.h"

#include <tuple>

namespace cash_sessions {

namespace {

bool refusedAsSignedOut(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.statusCode == 401;
    } catch (...) {
        return false;
    }
}

} // namespace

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

UnsentRows unsentSalesAndPayments(
    const QList<OutboxOrder> &rows, const QSet<QString> &lostAnswers, const std::optional<QString> &companyId)
{
    UnsentRows unsent;
    for (const OutboxOrder &row : rows) {
        if (row.status == kOutboxSynced)
            continue;
        if (row.kind != kOutboxKindOrder && row.kind != kOutboxKindPayment)
            continue;
        if (!outboxBelongsTo(row, companyId))
            continue;
        if (lostAnswers.contains(row.clientRef))
            ++unsent.answerLost;
        else
            ++unsent.notSent;
    }
    return unsent;
}

QCoro::Task<UnsentRows> readUnsentSalesAndPayments(AppDatabase *db, std::optional<QString> companyId)
{
    auto reading = db->allOutbox();
    const QList<OutboxOrder> rows = co_await std::move(reading);
    auto readingLost = db->outboxLostAnswers();
    const QSet<QString> lost = co_await std::move(readingLost);
    co_return unsentSalesAndPayments(rows, lost, companyId);
}

QString unsentQuestion(const UnsentRows &unsent)
{
    QString question;
    if (unsent.notSent > 0) {
        question = QStringLiteral("لم تُرسَل ") + QString::number(unsent.notSent)
            + QStringLiteral(" من عمليات البيع والدفع إلى الخادم بعد، ولن تدخل في النقد المتوقَّع. ");
    }
    const QString lost = QString::number(unsent.answerLost);
    if (unsent.answerLost > 0 && unsent.notSent > 0) {
        question
            += QStringLiteral("وأُرسلت ") + lost + QStringLiteral(" أخرى ولم يصل ردّ الخادم عليها، فربما دخلت فيه. ");
    } else if (unsent.answerLost > 0) {
        question += QStringLiteral("أُرسلت ") + lost
            + QStringLiteral(" من عمليات البيع والدفع ولم يصل ردّ الخادم عليها، فربما دخلت في النقد المتوقَّع. ");
    }
    return question + QStringLiteral("إغلاق الوردية الآن؟");
}

IntentTexts closeTexts()
{
    return { QStringLiteral("يُنهى إغلاق الصندوق قبل تسجيل الخروج…"), QStringLiteral("لم يُغلق الصندوق") };
}

QString CloseOutcome::said() const
{
    if (declined)
        return {};
    if (dropped)
        return closeTexts().dropped;
    // The server's refusal reads as a sentence of its own; a close the server may hold is named, since
    // it may be said on the window's bar long after its page has gone (a sign-out waiting for it).
    if (write.failure)
        return failureText(write.failure, FailureWords(QString(), QStringLiteral("إغلاق الصندوق")));
    return closeMessage(variance);
}

QCoro::Task<CloseOutcome> closeSession(ApiClient *api, AppDatabase *db, std::shared_ptr<ConfirmedIntent> intent,
    QString id, double counted, CloseSteps steps)
{
    // However it ends, the close is no longer under way once this returns.
    const std::unique_ptr<ConfirmedIntent, void (*)(ConfirmedIntent *)> ending(
        intent.get(), [](ConfirmedIntent *under) { under->end(); });
    CloseOutcome outcome;
    outcome.write.id = id;
    try {
        auto pushing = intent->unlessDropped(steps.push());
        if (!co_await std::move(pushing)) {
            outcome.dropped = true;
            co_return outcome;
        }
    } catch (...) {
        // What the push could not send is counted below and named before the close.
        logBackgroundFailure(QStringLiteral("cash close: push"), std::current_exception());
    }
    try {
        auto reading = readUnsentSalesAndPayments(db, intent->companyId());
        const UnsentRows unsent = co_await std::move(reading);
        if (unsent.total() > 0) {
            auto asking = intent->unlessDropped(steps.closeAnyway(unsent));
            const std::optional<bool> closeAnyway = co_await std::move(asking);
            if (!closeAnyway) {
                outcome.dropped = true;
                co_return outcome;
            }
            if (!*closeAnyway) {
                outcome.declined = true;
                co_return outcome;
            }
        }
        if (intent->dropped()) {
            outcome.dropped = true;
            co_return outcome;
        }
        // Under the session that confirmed the close, whatever the client holds by now; and of no page,
        // whichever page is left standing by now: every page showing the session hears of it.
        auto closing = [&] {
            const ApiClient::AsSession confirmedBy(*api, intent->session());
            const work_owner::OfNoPage none;
            return api->closeCashSession(id, counted);
        }();
        const QJsonObject reply = co_await std::move(closing);
        outcome.write.saved = true;
        outcome.variance = reply.value(QStringLiteral("variance"));
    } catch (const SessionLetGo &) {
        // Let go while its key was being read: it never left.
        outcome.dropped = true;
    } catch (...) {
        outcome.write.failure = std::current_exception();
        outcome.write.saved = serverHolds(outcome.write.failure);
    }
    // Let go while its request was on its way, and refused because its session had ended by the time
    // the server read it: the drawer was not closed, and that is what is said, never the server's word
    // on a session the next user does not hold.
    if (intent->dropped() && refusedAsSignedOut(outcome.write.failure)) {
        outcome.write = IntentOutcome();
        outcome.write.id = id;
        outcome.dropped = true;
    }
    co_return outcome;
}

} // namespace cash_sessions
