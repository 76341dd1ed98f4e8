/*
 * Turns what was typed on the payment sheet into a JSON payment and hands it to the write-ahead
 * writer as an outbox row. readSheet() gives either a payment or the text of what is wrong;
 * record() adds the order's id, waits for the write and any live send, and has messageFor() put
 * the outcome into words. Nothing is kept here between calls: the state travels in the entry, the
 * session and the result.
 */
#include "services/payment_writer.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/outbox.h"
#include "data/outbox_requests.h"
#include "format.h"

namespace payment_writer {

SheetInput readSheet(const QString &method, const QString &amountText, const QString &referenceText)
{
    const QString typed = amountText.trimmed();
    // Blank is checked before parsing, so an empty field asks for an amount instead of being
    // called invalid.
    if (typed.isEmpty())
        return { std::nullopt, QStringLiteral("أدخل المبلغ") };
    const std::optional<double> amount = readTypedNumber(typed);
    if (!amount)
        return { std::nullopt, QStringLiteral("المبلغ غير صالح — اكتب أرقاماً فقط") };
    if (*amount <= 0)
        return { std::nullopt, QStringLiteral("المبلغ يجب أن يكون أكبر من صفر") };
    QJsonObject payment { { QStringLiteral("method"), method }, { QStringLiteral("amount"), *amount } };
    const QString reference = referenceText.trimmed();
    if (!reference.isEmpty())
        payment.insert(QStringLiteral("reference"), reference);
    return { payment, QString() };
}

QString messageFor(const WriteAheadResult &result)
{
    return writtenAheadText(
        result, { recordedMessage(), savedForLaterMessage(), savedForLaterMessage(), answerLostMessage(), true });
}

// A coroutine: the session, order id, payment and callback are taken by value and live in its
// frame, but `writer` is a reference and must outlive the task.
QCoro::Task<PaymentResult> record(WriteAheadWriter &writer, WriterSession session, QString orderId, QJsonObject payment,
    std::function<bool()> sendLive)
{
    QJsonObject payload = payment;
    payload.insert(QStringLiteral("orderId"), orderId);
    WriteAheadEntry entry { QString(kOutboxKindPayment), newClientRef(QString(kOutboxKindPayment)), payload, QString(),
        std::nullopt };
    WriteAheadWriter::Send send = [](ApiClient &api, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
        return sendOutboxRow(
            api, OutboxSender::live, QString(kOutboxKindPayment), std::move(body), std::move(clientRef), timeout);
    };
    WriteAheadWriter::HoldBack holdBack;
    // Without a callback holdBack stays empty, since calling an empty sendLive would throw. The
    // answer is turned round: sendLive() false gives true, hold the row back.
    if (sendLive) {
        holdBack = [sendLive](AppDatabase &, QString) -> QCoro::Task<bool> { co_return !sendLive(); };
    }
    WriteAheadResult written;
    try {
        auto writing = writer.write(std::move(session), std::move(entry), std::move(send), std::move(holdBack));
        written = co_await std::move(writing);
    } catch (const AppError &) {
        // An AppError keeps its own type and text; other standard exceptions become a StateError
        // below.
        throw;
    } catch (const std::exception &e) {
        // The database's own words ("attempt to write a readonly database") under an Arabic sentence.
        throw StateError(storeFailureText(QStringLiteral("الدفعة"), e));
    }
    co_return PaymentResult { written.outcome, written.clientRef, messageFor(written) };
}

} // namespace payment_writer
