#pragma once

// The cash drawer's page without its widgets: one load of the open session and the history, the
// texts of a variance, what the outbox still holds of sales and payments before a close, and the close
// itself.

#include "data/database_rows.h"
#include "services/confirmed_intents.h"
#include "services/intent_outcome.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AppDatabase;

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

// Sales and payments of the outbox that the server has not confirmed, as they bear on the expected cash.
struct UnsentRows {
    // Never sent, refused, or never reached the server: not in the expected cash.
    int notSent = 0;
    // Sent, but the server's answer was lost: the server may hold them and count them in the expected
    // cash already.
    int answerLost = 0;

    int total() const { return notSent + answerLost; }
    bool operator==(const UnsentRows &) const = default;
};

// The sales and payments that would be pushed under `companyId` and are not synced (pending, waiting
// for a retry, or given up on): rows of kind "order" or "payment". `lostAnswers` holds the client
// references of the rows whose answer was lost (AppDatabase::outboxLostAnswers).
UnsentRows unsentSalesAndPayments(
    const QList<OutboxOrder> &rows, const QSet<QString> &lostAnswers, const std::optional<QString> &companyId);
// The same, read from the outbox now.
QCoro::Task<UnsentRows> readUnsentSalesAndPayments(AppDatabase *db, std::optional<QString> companyId);
// The question asked before a close while some are unsent, each kind with what it means for the
// expected cash.
QString unsentQuestion(const UnsentRows &unsent);

// What a sign-out says of a close it waits for, and of one it let go before it was sent.
IntentTexts closeTexts();

// What a close needs of the program around it.
struct CloseSteps {
    // Pushes the outbox; the close waits for it.
    std::function<QCoro::Task<>()> push;
    // Asks whether to close all the same while `unsent` sales and payments are still unsent after the
    // push: true closes.
    std::function<QCoro::Task<bool>(UnsentRows unsent)> closeAnyway;
};

// How a close the cashier confirmed ended.
struct CloseOutcome {
    // Asked about unsent sales and payments, the cashier kept the session open: nothing was sent.
    bool declined = false;
    // A sign-out let the close go before it was sent: the drawer was not closed.
    bool dropped = false;
    // The close itself: saved once the server closed the session (or holds the close without its
    // answer read); the step that failed otherwise.
    IntentOutcome write;
    // The variance the server's answer gave.
    QJsonValue variance;

    // What the window's bar says of it: closeMessage(), how it failed (failureText), or that the drawer
    // was not closed when a sign-out let it go; nothing when declined.
    QString said() const;
};

// Closes the session `id` with the `counted` cash, as one intent that goes on to its end whatever
// becomes of the page that asked, under the session that confirmed it (`intent`, ended here): the
// outbox is pushed first, so the server counts every sale this device made; if sales or payments of the
// intent's company are still unsent after it, `steps.closeAnyway` is asked, naming their counts; then the
// session is closed with the confirming session's credentials. Dropped at a sign-out before the close
// went out, it stops at its next step and sends nothing more.
QCoro::Task<CloseOutcome> closeSession(ApiClient *api, AppDatabase *db, std::shared_ptr<ConfirmedIntent> intent,
    QString id, double counted, CloseSteps steps);

} // namespace cash_sessions
