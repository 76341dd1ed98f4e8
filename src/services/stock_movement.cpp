/*
 * Takes a movement from the sheet's draft to the message shown after saving. checkSheet validates
 * the draft and copies it into a Movement, from which requestBody and productPatch build the JSON.
 * record then takes one of two paths: an adjustment is posted directly, while a receipt or a
 * return goes through the write-ahead writer and may be followed by a product patch. The write
 * comes first, since a failed one ends the call before the product is touched. Errors caught on
 * the way become the text of an Outcome, whose reload flag tells the page whether stored data may
 * have changed.
 */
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

// Text made of blanks counts as missing, just like an absent value.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

} // namespace

QuantityReading readQuantity(const QString &text)
{
    // Tested before parsing so that an empty field gets its own message instead of the one for a
    // bad number.
    if (text.trimmed().isEmpty())
        return { std::nullopt, QStringLiteral("أدخل الكمية") };
    const std::optional<qint64> value = readTypedWhole(text);
    // Zero passes, because a count may find nothing left; "-1" and text that is no whole number
    // are refused alike.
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
    // The comparison is strict, so an expiry on the production day itself is refused. With either
    // date absent there is nothing to compare and the sheet passes.
    if (receipt && draft.productionDate && draft.expiryDate && *draft.expiryDate <= *draft.productionDate)
        return { std::nullopt, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج") };

    Movement movement;
    movement.type = draft.type;
    movement.warehouseId = *draft.warehouseId;
    movement.variantId = draft.variantId->trimmed();
    movement.quantity = *quantity.value;
    movement.note = draft.noteText.trimmed();
    // For the other types the product fields stay unset, which leaves productPatch empty and makes
    // record skip the product update.
    if (receipt) {
        if (hasText(draft.productId))
            movement.productId = draft.productId;
        if (hasText(draft.supplierId))
            movement.supplierId = draft.supplierId;
        // A date left as the cache prefilled it is not sent (see Draft).
        if (draft.productionDate && draft.productionDate != draft.prefilledProductionDate)
            movement.productionDate = draft.productionDate;
        // A cleared date fails the first test, so it adds no key to the patch, just as an
        // untouched one does.
        if (draft.expiryDate && draft.expiryDate != draft.prefilledExpiryDate)
            movement.expiryDate = draft.expiryDate;
    }
    return { movement, {} };
}

QJsonObject requestBody(const Movement &movement)
{
    QJsonObject body;
    body.insert(QStringLiteral("warehouseId"), movement.warehouseId);
    body.insert(QStringLiteral("variantId"), movement.variantId);
    if (movement.isAdjustment()) {
        // An adjustment sends the counted total under "quantity", the other types an amount to
        // apply under "quantityChange". JSON numbers are doubles here, exact for whole values up
        // to 2^53.
        body.insert(QStringLiteral("quantity"), double(movement.quantity));
    } else {
        // Anything that is neither an adjustment nor kReturn goes out as a receipt.
        body.insert(QStringLiteral("type"), movement.type == kReturn ? QString(kReturn) : QString(kReceipt));
        body.insert(QStringLiteral("quantityChange"), double(movement.quantity));
    }
    if (!movement.note.isEmpty())
        body.insert(QStringLiteral("note"), movement.note);
    return body;
}

QJsonObject productPatch(const Movement &movement)
{
    QJsonObject patch;
    // Skips empty text, so a missing supplier leaves no key and record can rely on patch.isEmpty()
    // to know there is nothing to send.
    const auto put = [&patch](const QString &key, const QString &text) {
        if (!text.isEmpty())
            patch.insert(key, text);
    };
    put(QStringLiteral("supplierId"), movement.supplierId.value_or(QString()));
    if (movement.productionDate)
        put(QStringLiteral("productionDate"), isoDay(*movement.productionDate));
    if (movement.expiryDate)
        put(QStringLiteral("expiryDate"), isoDay(*movement.expiryDate));
    return patch;
}

namespace {

// The body is taken by value so that the coroutine's frame owns it across the suspension; `api` is
// a reference and must outlive the task.
QCoro::Task<Outcome> recordAdjustment(ApiClient &api, bool online, QJsonObject body)
{
    // Refused before any request is made: nothing has changed, so the list need not reload.
    if (!online)
        co_return Outcome { failurePrefix() + QStringLiteral("التسوية تحتاج اتصالاً بالخادم"), false };
    try {
        auto posting = api.adjustStock(body);
        co_await std::move(posting);
    } catch (...) {
        // An adjustment whose answer was lost is, or may have been, made: the levels are read again,
        // and the bar says which without calling it a failure.
        co_return Outcome { failureText(std::current_exception(), FailureWords { failurePrefix() }),
            reloadAfter(std::current_exception()) };
    }
    co_return Outcome { adjustedMessage(), true };
}

} // namespace

QCoro::Task<Outcome> record(ApiClient &api, WriteAheadWriter &writer, WriterSession session, Movement movement)
{
    const QJsonObject body = requestBody(movement);
    if (movement.isAdjustment()) {
        auto adjusting = recordAdjustment(api, session.online, body);
        co_return co_await std::move(adjusting);
    }

    const QString productId = movement.productId.value_or(QString());
    const QJsonObject patch = productPatch(movement);

    WriteAheadEntry entry { QString(kOutboxKindStockMovement), {}, body, movement.warehouseId, std::nullopt };
    // Captures nothing, so it does not depend on this coroutine's frame. The client reference,
    // body and timeout arrive as arguments when the writer calls it.
    WriteAheadWriter::Send send
        = [](ApiClient &client, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
              return sendOutboxRow(client, OutboxSender::live, QString(kOutboxKindStockMovement), std::move(body),
                  std::move(clientRef), timeout);
          };
    // Read before the session is moved into the writer, because the patch step below still needs
    // it.
    const bool online = session.online;
    WriteAheadResult written;
    try {
        auto writing = writer.write(std::move(session), std::move(entry), std::move(send));
        written = co_await std::move(writing);
    } catch (const std::exception &e) {
        // The database's own words ("database is locked", "disk is full") under an Arabic sentence.
        co_return Outcome { failurePrefix() + storeFailureText(QStringLiteral("الحركة"), e), false };
    }

    // The server's refusal is said after the sentence (a variant deleted meanwhile, a quantity it will not
    // take): the row still waits, but the user learns it will not go through as it is.
    QString message
        = writtenAheadText(written, { syncedMessage(), offlineMessage(), retryMessage(), answerLostMessage(), true });

    // Needs both a product to address and at least one field to change. Offline the patch is not
    // queued, and the suffix tells the user so: a receipt with a supplier chosen keeps its outbox
    // row but loses the supplier.
    if (!productId.isEmpty() && !patch.isEmpty()) {
        if (!online) {
            message += patchOfflineSuffix();
        } else {
            try {
                auto patching = api.updateProduct(productId, patch);
                co_await std::move(patching);
            } catch (...) {
                // A patch whose answer was lost may have been made, or was: said as such, never as a failure.
                const std::exception_ptr failure = std::current_exception();
                // The error's own text goes to the debug log, while the user reads the wording
                // failureText picks for a patch.
                qCDebug(lcStockMovement).noquote() << "product patch failed:" << errorText(failure);
                message += QStringLiteral(" — ") + failureText(failure, patchWords());
            }
        }
    }
    // Reloads whatever became of the patch, since the movement itself has been written by now.
    co_return Outcome { message, true };
}

} // namespace stock_movement
