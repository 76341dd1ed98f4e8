/*
 * Records a delivery status change in the outbox, then tries to send it at once when online. The
 * row is saved first, so a failed request does not lose the change. The result tells the caller
 * whether the server took it or it still waits, and messageFor turns that into text for the user.
 */
#include "data/delivery_actions.h"

#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "state/app_state.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The strings are taken by value because the coroutine can outlive the caller's own; state is a
// bare pointer and must stay alive until the end.
QCoro::Task<DeliveryUpdateResult> sendChange(
    AppState *state, QString actor, QString deliveryId, QString status, std::optional<QString> reason)
{
    const QString clientRef = newClientRef(QString(kOutboxKindDeliveryStatus));
    QJsonObject payload { { QStringLiteral("deliveryId"), deliveryId }, { QStringLiteral("status"), status },
        { QStringLiteral("actor"), actor } };
    if (reason && !reason->isEmpty())
        payload.insert(QStringLiteral("reason"), *reason);

    // Taken before the row exists, so a push running meanwhile never sends it as well.
    SyncService::LiveSend live = state->sync().beginLiveSend(clientRef);
    OutboxOrdersCompanion row;
    row.clientRef = clientRef;
    row.kind = QString(kOutboxKindDeliveryStatus);
    row.warehouseId = QStringLiteral("");
    row.createdAt = state->clock().now();
    row.payload = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    row.companyId = state->companyId();
    auto save = state->db().enqueueOrder(row);
    // Outside the try block: if saving fails, the exception goes to the caller and nothing is
    // sent.
    co_await std::move(save);

    if (!state->isOnline())
        co_return DeliveryUpdateResult::queuedOffline;

    bool behindOlder = false;
    bool sent = false;
    try {
        auto read = SyncService::waitingDeliveryChanges(state->db(), state->companyId());
        const QHash<QString, QStringList> waiting = co_await std::move(read);
        const QStringList queue = waiting.value(deliveryId);
        // Changes of one delivery go out oldest first. With a queue of A, B and this change being
        // B, A is first and B is not sent now; an empty queue does not hold it back.
        behindOlder = !queue.isEmpty() && queue.first() != clientRef;
        if (!behindOlder) {
            ApiClient &api = state->api();
            if (actor == QLatin1String("manager")) {
                auto request = api.changeDeliveryStatus(deliveryId, status, reason, clientRef);
                co_await std::move(request);
            } else {
                auto request = api.driverChangeStatus(deliveryId, status, reason, clientRef);
                co_await std::move(request);
            }
            auto mark = state->db().markOutbox(clientRef, QString(kOutboxSynced));
            co_await std::move(mark);
            sent = true;
        }
    } catch (...) {
        // A failure of the queue read, the request or the marking is swallowed here and reported
        // as queuedRetry.
        sent = false;
    }
    // Reported like the offline case although the app is online, since no request was made.
    if (behindOlder)
        co_return DeliveryUpdateResult::queuedOffline;
    co_return sent ? DeliveryUpdateResult::synced : DeliveryUpdateResult::queuedRetry;
}

} // namespace

QCoro::Task<DeliveryUpdateResult> DeliveryActions::updateStatus(
    AppState &state, QString actor, QString deliveryId, QString status, std::optional<QString> reason)
{
    return sendChange(&state, std::move(actor), std::move(deliveryId), std::move(status), std::move(reason));
}

QString DeliveryActions::messageFor(DeliveryUpdateResult result, const QString &statusLabel)
{
    switch (result) {
    case DeliveryUpdateResult::synced:
        return QStringLiteral("تمّ التحديث: ") + statusLabel;
    case DeliveryUpdateResult::queuedOffline:
        return QStringLiteral("حُفظ التحديث — سيتزامن لاحقاً");
    case DeliveryUpdateResult::queuedRetry:
        return QStringLiteral("حُفظ التحديث محلياً — سيُحاوَل لاحقاً");
    }
    return {};
}
