#pragma once

// The write-ahead road of every write that must not be lost: a sale, a payment, a stock movement and a
// delivery status change. The row is stored in the outbox first, under the company of the session
// that made it, and sent at once only when the device is online; otherwise, or when the live send
// fails, the push sends it later under the same client reference, by which the server knows a write
// it already took (orders by "clientRef", the other kinds by their Idempotency-Key).

#include "data/api_client.h"
#include "utils/app_error.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class Clock;
class SyncService;

// The session a write is made under, taken once when the page saves: a sign-out or another sign-in
// while the write runs changes nothing of it.
struct WriterSession {
    std::optional<QString> companyId;
    std::optional<QString> userId;
    std::optional<QString> workShiftId;
    bool online = false;
};

// One row to write.
struct WriteAheadEntry {
    // One of the kOutboxKind… values.
    QString kind;
    // Empty: a fresh reference for the kind ("pay-", "mov-" or "dlv-" before a UUID).
    QString clientRef;
    // The body as the push sends it.
    QJsonObject payload;
    // Orders: the warehouse and the customer's name the outbox screen shows.
    QString warehouseId;
    std::optional<QString> customerName;
};

enum class WriteAheadOutcome {
    // The server took the write at once and the row is marked sent.
    synced,
    // Nothing was sent: the device is offline, or an older write the row must follow still waits.
    queuedOffline,
    // The live send failed, or the row could not be marked afterwards; the push sends it again.
    queuedRetry,
};

// What became of a written row, as its page says it: the one decision every writer's sentence follows.
enum class WrittenAheadFate {
    // The server holds it: it answered the live send (the row may still wait to be marked), or a 2xx
    // came whose body was cut.
    sent,
    // Nothing was sent: the device is offline, or an older row must go first.
    waiting,
    // The live send never reached the server (no connection was made) or the server refused it: the
    // push sends it later.
    notSent,
    // The live send went out and no definite answer came (no reply, a timeout, a 5xx): the server may
    // hold it, and the push settles which under the same reference.
    answerLost,
};

struct WriteAheadResult {
    WriteAheadOutcome outcome = WriteAheadOutcome::queuedOffline;
    QString clientRef;
    // The server's answer whenever the live send succeeded (also when marking the row failed after).
    std::optional<QJsonObject> reply;
    // The live send's failure: its text, and the HTTP status when the server answered.
    QString error;
    std::optional<int> status;
    // What the live send's failure says of the server's side (AppError::outcome).
    WriteOutcome sendOutcome = WriteOutcome::none;

    // The server answered and refused the write (a 4xx other than 401, 408 and 429): the row stays
    // pending, and a page may add the server's words to its message.
    bool refusedByServer() const;
    WrittenAheadFate fate() const;
};

// The sentences of one kind of written row, one per fate.
struct WrittenAheadWords {
    QString sent;
    QString waiting;
    QString notSent;
    QString answerLost;
    // A refusal by the server is followed by " — " and its words.
    bool withRefusal = false;
};

// What a writer says of a written row: its kind's sentence for the row's fate, never words of a row
// that was not sent for one whose answer was lost.
QString writtenAheadText(const WriteAheadResult &result, const WrittenAheadWords &words);

class WriteAheadWriter
{
public:
    // The live request of a stored row: the row's client reference (its Idempotency-Key), its body, and
    // the inactivity limit the request must use. The row is safe in the outbox already, so the page
    // waits a short while only (ApiClient::Timeout::WrittenAhead); after that the push sends it.
    using Send = std::function<QCoro::Task<QJsonObject>(
        ApiClient &api, QString clientRef, QJsonObject body, ApiClient::Timeout timeout)>;
    // Whether the row must wait behind an older one before it may go live (a delivery's earlier change).
    using HoldBack = std::function<QCoro::Task<bool>(AppDatabase &db, QString clientRef)>;

    WriteAheadWriter(ApiClient &api, AppDatabase &db, SyncService &sync, const Clock &clock);
    WriteAheadWriter(const WriteAheadWriter &) = delete;
    WriteAheadWriter &operator=(const WriteAheadWriter &) = delete;

    // Stores the row with its company, user, work shift and time, and answers its client reference.
    // Storing again under the reference of a pending row replaces that row's payload. A failed write
    // throws; nothing is then saved or sent.
    QCoro::Task<QString> store(WriterSession session, WriteAheadEntry entry);

    // Stores the row, then sends it when the session is online and `holdBack` (when given) lets it
    // go. Only a failed store throws. Every kind but an order is guarded from the push from before
    // it is stored until its live send has ended, so it is never sent twice at once.
    QCoro::Task<WriteAheadResult> write(
        WriterSession session, WriteAheadEntry entry, Send send, HoldBack holdBack = {});

    // Run when a live send could not reach the server (no reply, a refused connection, a timeout):
    // the row now waits for a push.
    void setUnreachedHook(std::function<void()> hook) { m_onUnreached = std::move(hook); }

private:
    ApiClient &m_api;
    AppDatabase &m_db;
    // A write resumed after the writer has gone (its state destroyed while it waited) ends there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    SyncService &m_sync;
    const Clock &m_clock;
    std::function<void()> m_onUnreached;
};
