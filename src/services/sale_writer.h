#pragma once

// The write-ahead sale: an order is written to the local outbox first and posted at once only when
// the device is online. An order the server has not accepted stays pending and the sync sends it
// later under the same client reference, by which the server knows an order it already created.
// The sale form and the quick sale both go this way.

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

class AppState;

namespace sale_writer {

// The three outcomes a cashier is told.
inline QString postedMessage()
{
    return QStringLiteral("تمّ البيع وأُنشئ الطلب");
}
inline QString postFailedMessage()
{
    return QStringLiteral("حُفظ الطلب محلياً — تعذّر إرساله الآن، سيُحاوَل لاحقاً");
}
inline QString offlineMessage()
{
    return QStringLiteral("حُفظ الطلب — سيتزامن مع الخادم");
}

// Writes the order's outbox row: its "clientRef" and "warehouseId", the signed-in user, the open
// work shift and company, `customerName` as the row's customer. A second write under the client
// reference of a pending row (the same page saving again) replaces that row's payload. A failed
// write throws: the sale is then not saved and must not be reported as saved.
QCoro::Task<> store(AppState &state, QJsonObject order, std::optional<QString> customerName);

struct PostResult {
    // One of the three messages above.
    QString message;
    // The order as the server created it, whenever the post returned (even when the row could not be
    // marked afterwards).
    std::optional<QJsonObject> created;
};

// Posts a stored order when the state says online and marks its row synced; any failure of either
// leaves the row pending for the sync. Never throws.
QCoro::Task<PostResult> postIfOnline(AppState &state, QJsonObject order);

} // namespace sale_writer
