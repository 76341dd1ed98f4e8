#pragma once

// A stock movement as the inventory page records it. A receipt or a return goes to the outbox first
// (a "mov-" row under the writer's company) and is sent at once when the device is online, so goods
// counted in without a network are never lost; an adjustment (a count that sets the final quantity)
// is posted directly and needs the network. After a receipt, what the user set in the sheet (a
// supplier, a changed date) is patched onto the product.

#include "data/write_ahead.h"
#include "utils/app_error.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QLatin1String>
#include <QMetaType>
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

// A movement the sheet has checked, as record() takes it.
struct Movement {
    // kReceipt, kReturn or kAdjust, as the sheet chose it.
    QString type;
    QString warehouseId;
    QString variantId; // trimmed
    qint64 quantity = 0;
    QString note; // trimmed; empty when none was typed
    // What a receipt patches onto the product: set only when there is something to patch, and for a
    // receipt alone.
    std::optional<QString> productId;
    std::optional<QString> supplierId;
    std::optional<QDate> productionDate;
    std::optional<QDate> expiryDate;

    bool isAdjustment() const { return type == kAdjust; }
};

// What pressing save gives: the movement the sheet closes with, or the message it shows in red while
// it stays open.
struct SheetCheck {
    std::optional<Movement> result;
    QString error;
};

SheetCheck checkSheet(const Draft &draft);

// What the server is sent: "warehouseId", "variantId", then "quantity" (an adjustment) or "type" and
// "quantityChange", and "note" when one was typed.
QJsonObject requestBody(const Movement &movement);
// The product's patch after a receipt: "supplierId", "productionDate" and "expiryDate" where given;
// empty when there is nothing to patch.
QJsonObject productPatch(const Movement &movement);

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

// Records a checked movement under `session`. An adjustment is posted directly ("فشل: " and the error
// when it is refused; an answer lost is said as failureText says it, and the list reloads; nothing is
// stored). A receipt or a return is written ahead and sent when online;
// then a receipt's product patch is sent (online) or dropped (offline), each reflected in the
// message. A failed outbox write sends nothing and reports "فشل: ". Never throws.
QCoro::Task<Outcome> record(ApiClient &api, WriteAheadWriter &writer, WriterSession session, Movement movement);

// The messages.
inline QString adjustedMessage()
{
    return QStringLiteral("سُجّل التعديل");
}
inline QString syncedMessage()
{
    return QStringLiteral("سُجّلت الحركة");
}
// The live send never reached the server, or the server refused it.
inline QString retryMessage()
{
    return QStringLiteral("حُفظت محلياً — سيُحاوَل لاحقاً");
}
// The live send went out and its answer was lost: the server may hold the movement.
inline QString answerLostMessage()
{
    return QStringLiteral("حُفظت الحركة محلياً — لم يصل ردّ الخادم، فربما سجّلها، وسيُتحقَّق عند المزامنة");
}
inline QString offlineMessage()
{
    return QStringLiteral("حُفظت الحركة — ستتزامن مع الخادم");
}
// How the product's patch is said when it does not go through (failureText): refused or never sent,
// "تعذّر تحديث بيانات المنتج" alone; a patch the server may hold, under its name; one it holds, as done.
inline FailureWords patchWords()
{
    return FailureWords(QStringLiteral("تعذّر تحديث بيانات المنتج"), QStringLiteral("تحديث بيانات المنتج"), true);
}
inline QString patchFailedSuffix()
{
    return QStringLiteral(" — ") + patchWords().refused;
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

Q_DECLARE_METATYPE(stock_movement::Movement)
