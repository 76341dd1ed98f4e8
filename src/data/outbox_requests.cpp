/*
 * Turns a stored outbox row into the one API call that fits its kind and returns that call's JSON.
 * The fields a branch needs are read from the payload first, so a row lacking one throws
 * StateError before its request starts. Errors surface where the returned task is awaited.
 */
#include "data/outbox_requests.h"

#include "data/api_exception.h"
#include "data/outbox.h"
#include "utils/app_error.h"

namespace {
QString requiredText(const QJsonObject &payload, const QString &key)
{
    // A missing key reads as undefined, so absent, null and numeric values all throw alike; an
    // empty text passes.
    const QJsonValue value = payload.value(key);
    if (!value.isString())
        throw StateError(QStringLiteral("بيانات العملية ناقصة: ") + key);
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
} // namespace

// The strings and the payload are taken by value because the coroutine may suspend; `api` is a
// reference and has to outlive the task.
QCoro::Task<QJsonObject> sendOutboxRow(ApiClient &api, OutboxSender sender, QString kind, QJsonObject payload,
    QString clientRef, ApiClient::Timeout timeout)
{
    // The outbox's push is of no page, and one piece of news: every page showing what it sends shows
    // it again once the push has ended.
    const auto ofNoPage = [&api, sender] {
        if (sender == OutboxSender::push)
            api.nextWriteOfTheRun();
    };
    if (kind == kOutboxKindStockMovement) {
        ofNoPage();
        auto send = api.recordMovement(payload, clientRef, timeout);
        co_return co_await std::move(send);
    }
    if (kind == kOutboxKindDeliveryStatus) {
        const QString deliveryId = requiredText(payload, QStringLiteral("deliveryId"));
        const QString status = requiredText(payload, QStringLiteral("status"));
        const std::optional<QString> reason = optionalText(payload, QStringLiteral("reason"));
        // Only the exact text "manager" picks the manager's call; a missing, non-text or different
        // actor takes the driver's.
        const QString actor = optionalText(payload, QStringLiteral("actor")).value_or(QStringLiteral("driver"));
        if (actor == QLatin1String("manager")) {
            ofNoPage();
            auto send = api.changeDeliveryStatus(deliveryId, status, reason, clientRef, timeout);
            co_return co_await std::move(send);
        }
        ofNoPage();
        auto send = api.driverChangeStatus(deliveryId, status, reason, clientRef, timeout);
        co_return co_await std::move(send);
    }
    if (kind == kOutboxKindPayment) {
        const QString orderId = requiredText(payload, QStringLiteral("orderId"));
        // The id was copied out above, so the call still has it; the payload changed here is the
        // coroutine's own copy.
        if (sender == OutboxSender::live)
            payload.remove(QStringLiteral("orderId"));
        ofNoPage();
        auto send = api.recordPayment(orderId, payload, clientRef, timeout);
        co_return co_await std::move(send);
    }
    throw StateError(QStringLiteral("نوع outbox غير مدعوم: ") + kind);
}

QString storeFailureText(const QString &what, const std::exception &error)
{
    return QStringLiteral("تعذّر حفظ ") + what + QStringLiteral(" على الجهاز (") + errorText(error)
        + QStringLiteral(")");
}
