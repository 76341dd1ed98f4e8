/*
 * Stored payloads are JSON text that also carries the writer's company under a private key.
 * stampOutboxCompany puts the key in, outboxBelongsTo reads it to decide whether a row may go out,
 * and outboxSendBody takes it off again. Writing and sending throw on a payload that is no object,
 * while reading the company just finds none.
 */
#include "data/outbox.h"

#include "data/api_exception.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace {
std::optional<QJsonObject> decodeObject(const QString &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

StateError notAnObject()
{
    return StateError(QStringLiteral("بيانات العملية ليست كائن JSON صالحاً"));
}
} // namespace

std::chrono::minutes outboxRetryDelay(int failures)
{
    // The clamp also keeps the shift in range: 0 or a negative count waits 2 minutes like the
    // first failure, 3 waits 8.
    return std::chrono::minutes(1 << std::clamp(failures, 1, 5));
}

QString newClientRef(const QString &kind)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (kind == kOutboxKindPayment)
        return QStringLiteral("pay-") + uuid;
    if (kind == kOutboxKindStockMovement)
        return QStringLiteral("mov-") + uuid;
    if (kind == kOutboxKindDeliveryStatus)
        return QStringLiteral("dlv-") + uuid;
    return uuid;
}

QString stampOutboxCompany(const QString &payload, const QString &companyId)
{
    std::optional<QJsonObject> object = decodeObject(payload);
    if (!object)
        throw notAnObject();
    object->insert(kOutboxCompanyKey, companyId);
    return QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact));
}

std::optional<QString> outboxCompanyId(const QString &payload)
{
    const std::optional<QJsonObject> object = decodeObject(payload);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(kOutboxCompanyKey);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool outboxBelongsTo(const OutboxOrder &row, const std::optional<QString> &companyId)
{
    const std::optional<QString> owner = outboxCompanyId(row.payload);
    // An empty `companyId` never equals a recorded owner, so such a session gets only rows without
    // one. A payload that cannot be decoded has no owner either and belongs to every session.
    return !owner || owner == companyId;
}

QJsonObject outboxSendBody(const QString &payload)
{
    std::optional<QJsonObject> object = decodeObject(payload);
    if (!object)
        throw notAnObject();
    object->remove(kOutboxCompanyKey);
    return *object;
}
