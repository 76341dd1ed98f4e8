#pragma once

// A stock movement as the inventory page records it. A receipt or a return goes to the outbox first
// (a "mov-" row under the writer's company) and is sent at once when the device is online, so goods
// counted in without a network are never lost; an adjustment (a count that sets the final quantity)
// is posted directly and needs the network. After a receipt, what the user set in the sheet (a
// supplier, a changed date) is patched onto the product.

#include "data/write_ahead.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <optional>

class ApiClient;

namespace stock_movement {

inline constexpr QLatin1String kReceipt("receipt");
inline constexpr QLatin1String kReturn("return");
inline constexpr QLatin1String kAdjust("adjust");

// What the movement sheet holds when its save button is pressed.
struct Draft {
    // kReceipt, kReturn or kAdjust.
    QString type = QString(kReceipt);
    std::optional<QString> warehouseId;
    std::optional<QString> variantId;
    std::optional<QString> productId;
    QString quantityText = QStringLiteral("1");
    QString noteText;
    // Receipts only.
    std::optional<QString> supplierId;
    std::optional<QDate> productionDate;
    std::optional<QDate> expiryDate;
    // The dates the chosen variant's cached product came with. A date left at its prefilled value is
    // not sent: the cache may be older than the server, and sending it back would overwrite a newer
    // date someone saved meanwhile.
    std::optional<QDate> prefilledProductionDate;
    std::optional<QDate> prefilledExpiryDate;
};

// What pressing save gives: the result the sheet closes with, or the message it shows in red while it
// stays open.
struct SheetCheck {
    std::optional<QJsonObject> result;
    QString error;
};

// The sheet's result: "_kind" ("adjust" or "movement"), "warehouseId", "variantId", then "quantity"
// (adjust) or "type" and "quantityChange", "note" when given, and for a receipt "_productId",
// "_supplierId", "_productionDate" and "_expiryDate" when there is something to patch. Keys that
// begin with "_" are instructions for record() and never reach the server.
SheetCheck checkSheet(const Draft &draft);

// The quantity typed in the sheet: a whole number of 0 or more, or the message that refuses it.
struct QuantityReading {
    std::optional<qint64> value;
    QString error;
};
QuantityReading readQuantity(const QString &text);

struct Outcome {
    // What the page shows in its message bar.
    QString message;
    // Something was stored or changed: the stock list reloads.
    bool reload = false;
};

// Records a sheet's result under `session`. An adjustment is posted directly ("فشل: " and the error
// when it fails; nothing is stored). A receipt or a return is written ahead and sent when online;
// then a receipt's product patch is sent (online) or dropped (offline), each reflected in the
// message. A failed outbox write sends nothing and reports "فشل: ". Never throws.
QCoro::Task<Outcome> record(ApiClient &api, WriteAheadWriter &writer, WriterSession session, QJsonObject result);

// The messages.
inline QString adjustedMessage()
{
    return QStringLiteral("سُجّل التعديل");
}
inline QString syncedMessage()
{
    return QStringLiteral("سُجّلت الحركة");
}
inline QString retryMessage()
{
    return QStringLiteral("حُفظت محلياً — سيُحاوَل لاحقاً");
}
inline QString offlineMessage()
{
    return QStringLiteral("حُفظت الحركة — ستتزامن مع الخادم");
}
inline QString patchFailedSuffix()
{
    return QStringLiteral(" — تعذّر تحديث بيانات المنتج");
}
inline QString patchOfflineSuffix()
{
    return QStringLiteral(" — بيانات المنتج تحتاج اتصالاً");
}
inline QString failurePrefix()
{
    return QStringLiteral("فشل: ");
}

} // namespace stock_movement
