#include "services/sale_writer.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/outbox.h"
#include "state/app_state.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSale, "velmar.sale")

namespace sale_writer {

QCoro::Task<> store(AppState &state, QJsonObject order, std::optional<QString> customerName)
{
    OutboxOrdersCompanion row;
    row.clientRef = order.value(QStringLiteral("clientRef")).toString();
    row.warehouseId = order.value(QStringLiteral("warehouseId")).toString();
    row.payload = QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact));
    row.createdAt = state.clock().now();
    row.customerName = std::move(customerName);
    row.actorUserId = state.userId();
    row.workShiftId = state.workShiftId();
    row.companyId = state.companyId();
    auto save = state.db().enqueueOrder(std::move(row));
    // Inserted, updated (the same page saving again) or already sent or failed: the order is kept
    // either way, and the server knows its client reference.
    co_await std::move(save);
}

QCoro::Task<PostResult> postIfOnline(AppState &state, QJsonObject order)
{
    if (!state.isOnline())
        co_return PostResult { offlineMessage(), std::nullopt };
    QPointer<AppState> self(&state);
    const QString clientRef = order.value(QStringLiteral("clientRef")).toString();
    PostResult result { postFailedMessage(), std::nullopt };
    try {
        auto post = state.api().createOrder(order);
        QJsonObject created = co_await std::move(post);
        result.created = std::move(created);
        if (!self)
            co_return result;
        auto mark = state.db().markOutbox(clientRef, QString(kOutboxSynced));
        co_await std::move(mark);
        result.message = postedMessage();
    } catch (const std::exception &e) {
        qCDebug(lcSale).noquote() << "sale" << clientRef << "left for the sync:" << errorText(e);
    }
    co_return result;
}

} // namespace sale_writer
