/*
 * Each write becomes an outbox row before any request goes out, so a crash, a lost connection or a
 * failed send still leaves something for the push to send. write() stores through store(), may
 * send at once, and marks the row when the server answers; its failures are gathered in the result
 * rather than thrown, apart from a failed store. The page then reads that result through fate(),
 * and writtenAheadText() turns the fate into its sentence. The client reference ties the row, the
 * live request and the later marking together.
 */
#include "data/write_ahead.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWriteAhead, "velmar.outbox.write")

bool WriteAheadResult::refusedByServer() const
{
    // `status` is filled only from an ApiException, so a send that got no HTTP answer is not
    // counted as a refusal.
    return status && isRefusalStatus(*status);
}

WrittenAheadFate WriteAheadResult::fate() const
{
    switch (outcome) {
    case WriteAheadOutcome::synced:
        return WrittenAheadFate::sent;
    case WriteAheadOutcome::queuedOffline:
        return WrittenAheadFate::waiting;
    case WriteAheadOutcome::queuedRetry:
        break;
    }
    // A reply outranks `sendOutcome`. When the server answers but markOutbox then throws, the
    // result is queuedRetry with a failure recorded, yet the reply is there and the fate is
    // `sent`.
    if (reply)
        return WrittenAheadFate::sent;
    switch (sendOutcome) {
    case WriteOutcome::unread:
    case WriteOutcome::replayed:
        return WrittenAheadFate::sent;
    case WriteOutcome::unsure:
        return WrittenAheadFate::answerLost;
    case WriteOutcome::none:
        break;
    }
    return WrittenAheadFate::notSent;
}

QString writtenAheadText(const WriteAheadResult &result, const WrittenAheadWords &words)
{
    switch (result.fate()) {
    case WrittenAheadFate::sent:
        return words.sent;
    case WrittenAheadFate::waiting:
        return words.waiting;
    case WrittenAheadFate::answerLost:
        return words.answerLost;
    case WrittenAheadFate::notSent:
        break;
    }
    // The server's words are added only for a refusal; a connection failure also fills `error`,
    // but its text stays out of the sentence.
    if (words.withRefusal && result.refusedByServer() && !result.error.isEmpty())
        return words.notSent + QStringLiteral(" — ") + result.error;
    return words.notSent;
}

// The four services are kept as references, so they must outlive the writer.
WriteAheadWriter::WriteAheadWriter(ApiClient &api, AppDatabase &db, SyncService &sync, const Clock &clock)
    : m_api(api), m_db(db), m_sync(sync), m_clock(clock)
{ }

QCoro::Task<QString> WriteAheadWriter::store(WriterSession session, WriteAheadEntry entry)
{
    OutboxOrdersCompanion row;
    row.clientRef = entry.clientRef.isEmpty() ? newClientRef(entry.kind) : entry.clientRef;
    row.kind = entry.kind;
    row.warehouseId = entry.warehouseId;
    row.payload = QString::fromUtf8(QJsonDocument(entry.payload).toJson(QJsonDocument::Compact));
    row.createdAt = m_clock.now();
    row.customerName = entry.customerName;
    row.actorUserId = session.userId;
    row.workShiftId = session.workShiftId;
    row.companyId = session.companyId;
    // Copied before `row` is moved into the database call, because it is still needed for the
    // answer.
    const QString clientRef = row.clientRef;
    // Inserted, updated (the same page saving again) or already sent: the write is kept either way,
    // and the server knows its reference.
    auto save = m_db.enqueueOrder(std::move(row));
    co_await std::move(save);
    co_return clientRef;
}

QCoro::Task<WriteAheadResult> WriteAheadWriter::write(
    WriterSession session, WriteAheadEntry entry, Send send, HoldBack holdBack)
{
    // The reference is settled here rather than in store(), since the live guard, the hold-back
    // check and the request all need the same one. store() keeps a reference that is not empty.
    if (entry.clientRef.isEmpty())
        entry.clientRef = newClientRef(entry.kind);
    // This weak pointer lives in the coroutine, not in the writer, so it can still be checked
    // after the writer has been destroyed during a wait.
    const std::weak_ptr<bool> alive = m_alive;
    WriteAheadResult result;
    result.clientRef = entry.clientRef;
    // Taken before the row exists, so a push running meanwhile never sends it as well. The server
    // knows an order by its reference, so an order's push may overlap its post.
    SyncService::LiveSend live;
    if (entry.kind != kOutboxKindOrder)
        live = m_sync.beginLiveSend(entry.clientRef);
    // Copied first, because `entry` is moved into store() on the next line.
    const QJsonObject body = entry.payload;
    auto storing = store(session, std::move(entry));
    co_await std::move(storing);

    // The result still has its default outcome, queuedOffline, and the row is already stored. A
    // store that throws never gets this far and leaves write() with its exception.
    if (!session.online || alive.expired())
        co_return result;
    std::exception_ptr failure;
    try {
        if (holdBack) {
            auto waiting = holdBack(m_db, result.clientRef);
            if (co_await std::move(waiting) || alive.expired())
                co_return result;
        }
        auto sending = send(m_api, result.clientRef, body, ApiClient::Timeout::WrittenAhead);
        result.reply = co_await std::move(sending);
        // Set before marking, so a return here, or a marking that fails, never claims `synced`;
        // the reply already makes the fate `sent`.
        result.outcome = WriteAheadOutcome::queuedRetry;
        if (alive.expired())
            co_return result;
        auto mark = m_db.markOutbox(result.clientRef, QString(kOutboxSynced));
        co_await std::move(mark);
        result.outcome = WriteAheadOutcome::synced;
    } catch (const std::exception &e) {
        // Kept for use after the handler, because C++ allows no co_await inside a catch block and
        // noting the lost answer has to wait on the database.
        failure = std::current_exception();
        result.outcome = WriteAheadOutcome::queuedRetry;
        result.sendOutcome = writeOutcomeOf(failure);
        result.error = errorText(e);
        if (const auto *api = dynamic_cast<const ApiException *>(&e))
            result.status = api->statusCode;
        qCDebug(lcWriteAhead).noquote() << result.clientRef << "left for the push:" << result.error;
        if (dynamic_cast<const NetworkException *>(&e) && m_onUnreached && !alive.expired())
            m_onUnreached();
    }
    // A live send whose answer was lost may be on the server already: the row says so until the server
    // answers for it, so it is never taken for one that never went.
    if (failure && !result.reply && reloadAfter(failure) && !alive.expired()) {
        // A failure to note the lost answer is only logged, so the caller still gets the result of
        // the send.
        try {
            auto note = m_db.noteOutboxAnswerLost(result.clientRef);
            co_await std::move(note);
        } catch (const std::exception &e) {
            qCDebug(lcWriteAhead).noquote() << result.clientRef << "lost answer not noted:" << errorText(e);
        }
    }
    co_return result;
}
