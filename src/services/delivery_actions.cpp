/*
 * Writes a delivery's status change as one outbox row and reports how far it got. updateStatus
 * builds the row's payload and hands it to the write-ahead writer with two callbacks: one makes
 * the live request, the other holds the change back while an older one of the same delivery waits.
 * The fate the writer returns becomes a DeliveryUpdateResult, which messageFor turns into the
 * sentence for the screen.
 */
#include "services/delivery_actions.h"

#include "data/api_client.h"
#include "data/outbox.h"
#include "data/outbox_requests.h"
#include "data/sync_service.h"

#include <QJsonObject>

QCoro::Task<DeliveryUpdateResult> DeliveryActions::updateStatus(WriteAheadWriter &writer, WriterSession session,
    QString actor, QString deliveryId, QString status, std::optional<QString> reason)
{
    QJsonObject payload { { QStringLiteral("deliveryId"), deliveryId }, { QStringLiteral("status"), status },
        { QStringLiteral("actor"), actor } };
    if (reason && !reason->isEmpty())
        payload.insert(QStringLiteral("reason"), *reason);
    WriteAheadEntry entry { QString(kOutboxKindDeliveryStatus), {}, payload, QString(), std::nullopt };

    // Captures nothing: the body, the clientRef and the timeout arrive from the writer as
    // arguments.
    WriteAheadWriter::Send send = [](ApiClient &api, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
        return sendOutboxRow(api, OutboxSender::live, QString(kOutboxKindDeliveryStatus), std::move(body),
            std::move(clientRef), timeout);
    };
    // Copied out now because the session is moved into the writer below, while the hold-back check
    // still needs the company.
    const std::optional<QString> companyId = session.companyId;
    // A change goes live only when it is the oldest of its delivery still waiting.
    WriteAheadWriter::HoldBack behindOlder
        = [deliveryId, companyId](AppDatabase &db, QString clientRef) -> QCoro::Task<bool> {
        auto read = SyncService::waitingChangesOf(db, companyId, deliveryId);
        const QStringList queue = co_await std::move(read);
        // An empty queue holds nothing back, and neither does finding this change at its front.
        // With [a, b] waiting, a may go and b is held.
        co_return !queue.isEmpty() && queue.first() != clientRef;
    };

    auto writing = writer.write(std::move(session), std::move(entry), std::move(send), std::move(behindOlder));
    const WriteAheadResult result = co_await std::move(writing);
    switch (result.fate()) {
    case WrittenAheadFate::sent:
        co_return DeliveryUpdateResult::synced;
    case WrittenAheadFate::waiting:
        co_return DeliveryUpdateResult::queuedOffline;
    case WrittenAheadFate::answerLost:
        co_return DeliveryUpdateResult::answerLost;
    case WrittenAheadFate::notSent:
        // notSent leaves the switch for the shared return below, so a fate outside the four cases
        // would also read as queuedRetry.
        break;
    }
    co_return DeliveryUpdateResult::queuedRetry;
}

QString DeliveryActions::messageFor(DeliveryUpdateResult result, const QString &statusLabel)
{
    const WrittenAheadWords words { QStringLiteral("تمّ التحديث: ") + statusLabel,
        QStringLiteral("حُفظ التحديث — سيتزامن لاحقاً"), QStringLiteral("حُفظ التحديث محلياً — سيُحاوَل لاحقاً"),
        QStringLiteral("حُفظ التحديث محلياً — لم يصل ردّ الخادم، فربما سجّله، وسيُتحقَّق عند المزامنة") };
    switch (result) {
    case DeliveryUpdateResult::synced:
        return words.sent;
    case DeliveryUpdateResult::queuedOffline:
        return words.waiting;
    case DeliveryUpdateResult::queuedRetry:
        return words.notSent;
    case DeliveryUpdateResult::answerLost:
        return words.answerLost;
    }
    return {};
}
