/*
 * Packs an order into an outbox entry, gives it to the write-ahead writer together with the call
 * that can post it, and turns the written result into the cashier's message and the server's
 * reply.
 */
#include "services/sale_writer.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/outbox.h"
#include "data/outbox_requests.h"

namespace sale_writer {

QCoro::Task<SaleResult> sell(WriteAheadWriter &writer, WriterSession session, QJsonObject order)
{
    const QJsonValue customer = order.value(QStringLiteral("customerName"));
    // A customer name that is missing or not text becomes no customer at all, not an empty name.
    WriteAheadEntry entry { QString(kOutboxKindOrder), order.value(QStringLiteral("clientRef")).toString(), order,
        order.value(QStringLiteral("warehouseId")).toString(),
        customer.isString() ? std::optional<QString>(customer.toString()) : std::nullopt };
    WriteAheadWriter::Send post = [](ApiClient &api, QString, QJsonObject body, ApiClient::Timeout timeout) {
        return api.createOrder(body, timeout);
    };
    WriteAheadResult written;
    try {
        auto writing = writer.write(session, std::move(entry), std::move(post));
        written = co_await std::move(writing);
    } catch (const AppError &) {
        // Standing first, this lets an AppError leave unchanged, and the reworded StateError below
        // covers the other standard exceptions.
        throw;
    } catch (const std::exception &e) {
        // The database's own words ("database is locked", "disk is full") under an Arabic sentence.
        throw StateError(storeFailureText(QStringLiteral("الطلب"), e));
    }
    const WrittenAheadWords words { postedMessage(), offlineMessage(), postFailedMessage(), answerLostMessage() };
    co_return SaleResult { writtenAheadText(written, words), written.reply };
}

} // namespace sale_writer
