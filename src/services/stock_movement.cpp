#include "services/stock_movement.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/outbox.h"
#include "data/outbox_requests.h"
#include "format.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStockMovement, "velmar.stock.movement")

namespace stock_movement {

namespace {

const QString kKindKey = QStringLiteral("_kind");
const QString kProductKey = QStringLiteral("_productId");
const QString kSupplierKey = QStringLiteral("_supplierId");
const QString kProductionKey = QStringLiteral("_productionDate");
const QString kExpiryKey = QStringLiteral("_expiryDate");

bool hasText(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

QString takeText(QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.take(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QuantityReading readQuantity(const QString &text)
{
    if (text.trimmed().isEmpty())
        return { std::nullopt, QStringLiteral("أدخل الكمية") };
    const std::optional<qint64> value = readTypedWhole(text);
    if (!value || *value < 0)
        return { std::nullopt, QStringLiteral("الكمية يجب أن تكون عدداً صحيحاً: 0 أو أكثر") };
    return { *value, {} };
}

SheetCheck checkSheet(const Draft &draft)
{
    if (!hasText(draft.warehouseId))
        return { std::nullopt, QStringLiteral("اختر المستودع") };
    if (!hasText(draft.variantId))
        return { std::nullopt, QStringLiteral("اختر منتجاً") };
    const QuantityReading quantity = readQuantity(draft.quantityText);
    if (!quantity.value)
        return { std::nullopt, quantity.error };
    const bool receipt = draft.type == kReceipt;
    if (receipt && draft.productionDate && draft.expiryDate && *draft.expiryDate <= *draft.productionDate)
        return { std::nullopt, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج") };

    QJsonObject result;
    const bool adjust = draft.type == kAdjust;
    result.insert(kKindKey, adjust ? QStringLiteral("adjust") : QStringLiteral("movement"));
    result.insert(QStringLiteral("warehouseId"), *draft.warehouseId);
    result.insert(QStringLiteral("variantId"), draft.variantId->trimmed());
    if (adjust) {
        result.insert(QStringLiteral("quantity"), double(*quantity.value));
    } else {
        result.insert(QStringLiteral("type"), draft.type == kReturn ? QString(kReturn) : QString(kReceipt));
        result.insert(QStringLiteral("quantityChange"), double(*quantity.value));
    }
    if (const QString note = draft.noteText.trimmed(); !note.isEmpty())
        result.insert(QStringLiteral("note"), note);
    if (receipt) {
        if (hasText(draft.productId))
            result.insert(kProductKey, *draft.productId);
        if (hasText(draft.supplierId))
            result.insert(kSupplierKey, *draft.supplierId);
        if (draft.productionDate && draft.productionDate != draft.prefilledProductionDate)
            result.insert(kProductionKey, isoDay(*draft.productionDate));
        if (draft.expiryDate && draft.expiryDate != draft.prefilledExpiryDate)
            result.insert(kExpiryKey, isoDay(*draft.expiryDate));
    }
    return { result, {} };
}

namespace {

QCoro::Task<Outcome> recordAdjustment(ApiClient &api, bool online, QJsonObject body)
{
    if (!online)
        co_return Outcome { failurePrefix() + QStringLiteral("التسوية تحتاج اتصالاً بالخادم"), false };
    try {
        auto posting = api.adjustStock(body);
        co_await std::move(posting);
    } catch (const std::exception &e) {
        co_return Outcome { failurePrefix() + errorText(e), false };
    }
    co_return Outcome { adjustedMessage(), true };
}

} // namespace

QCoro::Task<Outcome> record(ApiClient &api, WriteAheadWriter &writer, WriterSession session, QJsonObject result)
{
    const QString kind = takeText(result, kKindKey);
    if (kind == QLatin1String("adjust")) {
        auto adjusting = recordAdjustment(api, session.online, result);
        co_return co_await std::move(adjusting);
    }

    const QString productId = takeText(result, kProductKey);
    QJsonObject patch;
    const std::pair<QString, QString> patchKeys[] = { { kSupplierKey, QStringLiteral("supplierId") },
        { kProductionKey, QStringLiteral("productionDate") }, { kExpiryKey, QStringLiteral("expiryDate") } };
    for (const auto &[from, to] : patchKeys) {
        const QJsonValue value = result.take(from);
        if (value.isString() && !value.toString().isEmpty())
            patch.insert(to, value);
    }
    // Whatever else begins with "_" is no business of the server's.
    for (const QString &key : result.keys()) {
        if (key.startsWith(QLatin1Char('_')))
            result.remove(key);
    }

    WriteAheadEntry entry { QString(kOutboxKindStockMovement), {}, result,
        result.value(QStringLiteral("warehouseId")).toString(), std::nullopt };
    WriteAheadWriter::Send send
        = [](ApiClient &client, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
              return sendOutboxRow(client, OutboxSender::live, QString(kOutboxKindStockMovement), std::move(body),
                  std::move(clientRef), timeout);
          };
    const bool online = session.online;
    WriteAheadResult written;
    try {
        auto writing = writer.write(std::move(session), std::move(entry), std::move(send));
        written = co_await std::move(writing);
    } catch (const std::exception &e) {
        // The database's own words ("database is locked", "disk is full") under an Arabic sentence.
        co_return Outcome { failurePrefix() + storeFailureText(QStringLiteral("الحركة"), e), false };
    }

    QString message;
    switch (written.outcome) {
    case WriteAheadOutcome::synced:
        message = syncedMessage();
        break;
    case WriteAheadOutcome::queuedOffline:
        message = offlineMessage();
        break;
    case WriteAheadOutcome::queuedRetry:
        message = retryMessage();
        // The server said why (a variant deleted meanwhile, a quantity it will not take): the row
        // still waits, but the user learns it will not go through as it is.
        if (written.refusedByServer() && !written.error.isEmpty())
            message += QStringLiteral(" — ") + written.error;
        break;
    }

    if (!productId.isEmpty() && !patch.isEmpty()) {
        if (!online) {
            message += patchOfflineSuffix();
        } else {
            try {
                auto patching = api.updateProduct(productId, patch);
                co_await std::move(patching);
            } catch (const std::exception &e) {
                qCDebug(lcStockMovement).noquote() << "product patch failed:" << errorText(e);
                message += patchFailedSuffix();
            }
        }
    }
    co_return Outcome { message, true };
}

} // namespace stock_movement
