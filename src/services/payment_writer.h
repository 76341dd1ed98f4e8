#pragma once

// A payment on an order, written ahead: the outbox row (kind "payment", a "pay-" reference, the
// order's id in its payload) is stored before anything is sent, then posted at once when the device
// is online, without "orderId" and with the row's reference as its Idempotency-Key. A payment the
// server has not taken stays pending and the push sends it later under the same key, so it is
// neither lost nor recorded twice.

#include "data/write_ahead.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace payment_writer {

inline QString recordedMessage()
{
    return QStringLiteral("سُجّلت الدفعة");
}
// Nothing was sent, the live send never reached the server, or the server refused it.
inline QString savedForLaterMessage()
{
    return QStringLiteral("حُفظت الدفعة — ستتزامن مع الخادم");
}
// The live send went out and its answer was lost: the server may hold the payment.
inline QString answerLostMessage()
{
    return QStringLiteral("حُفظت الدفعة محلياً — لم يصل ردّ الخادم، فربما سجّلها، وسيُتحقَّق عند المزامنة");
}

// What the payment sheet gives back, or why it stays open.
struct SheetInput {
    std::optional<QJsonObject> payment; // "method", "amount" and, when not blank, "reference"
    QString error;
};
// Reads the sheet's fields: the amount must parse whole (Arabic-Indic digits and "٫" taken) and be
// above 0; the reference is trimmed and left out when blank.
SheetInput readSheet(const QString &method, const QString &amountText, const QString &referenceText);

struct PaymentResult {
    WriteAheadOutcome outcome = WriteAheadOutcome::queuedOffline;
    QString clientRef;
    // recordedMessage(), answerLostMessage(), or savedForLaterMessage() followed, when the server
    // refused the payment, by " — " and the server's words.
    QString message;
};

// Writes `payment` (the sheet's result) for the order under `session` and sends it live when the
// session is online and `sendLive` (when given) still says yes once the row is stored. A failed
// outbox write throws a StateError with the database's own words; nothing is sent then.
QCoro::Task<PaymentResult> record(WriteAheadWriter &writer, WriterSession session, QString orderId, QJsonObject payment,
    std::function<bool()> sendLive = {});

// The message for a written payment.
QString messageFor(const WriteAheadResult &result);

} // namespace payment_writer
