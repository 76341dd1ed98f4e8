#pragma once

// The write-ahead sale: an order is written to the local outbox first and posted at once only when
// the device is online. An order the server has not accepted stays pending and the sync sends it
// later under the same client reference, by which the server knows an order it already created.
// The sale form and the quick sale both go this way.

#include "data/write_ahead.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace sale_writer {

// What a cashier is told of a sale.
// The server holds the order.
inline QString postedMessage()
{
    return QStringLiteral("تمّ البيع وأُنشئ الطلب");
}
// The live send never reached the server, or the server refused it.
inline QString postFailedMessage()
{
    return QStringLiteral("حُفظ الطلب محلياً — تعذّر إرساله الآن، سيُحاوَل لاحقاً");
}
// The live send went out and its answer was lost: the server may hold the order.
inline QString answerLostMessage()
{
    return QStringLiteral("حُفظ الطلب محلياً — لم يصل ردّ الخادم، فربما سجّله، وسيُتحقَّق عند المزامنة");
}
// Nothing was sent.
inline QString offlineMessage()
{
    return QStringLiteral("حُفظ الطلب — سيتزامن مع الخادم");
}

struct SaleResult {
    // One of the messages above.
    QString message;
    // The order as the server created it, whenever the post returned (even when the row could not be
    // marked afterwards).
    std::optional<QJsonObject> created;
};

// Writes `order` (with its "clientRef" and "warehouseId") ahead under `session`, the order's
// "customerName" as the row's customer, then posts it when the session is online. A second sale
// under the client reference of a pending row (the same page saving again) replaces that row's
// payload. A failed outbox write throws a StateError naming the database's own words: the sale is
// then not saved and must not be reported as saved. Nothing else throws.
QCoro::Task<SaleResult> sell(WriteAheadWriter &writer, WriterSession session, QJsonObject order);

} // namespace sale_writer
