#pragma once

// Keeps the local cache in step with the server: the catalog pull (everything changed since the last
// pull, applied in one transaction with the exchange rate, the prescription list and the server's
// clock), the company's expiry alert settings, and the push of the outbox (orders in one batch
// answered per client reference; payments, stock movements and delivery status changes one request
// each). Made once by the application state; one sync runs at a time (the state's syncing flag).

#include "data/database_rows.h"
#include "data/sync_pull_reader.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AppDatabase;

// The outcome of one push.
struct PushReport {
    // Rows the server holds after this push: orders it created or already had ("duplicate"), and other
    // rows whose request succeeded, a reply the server gave before to the same key included.
    int pushed = 0;
    // Rows whose attempt failed in this push: refused, unreadable, or never sent.
    int failed = 0;
    // Rows whose attempt may have reached the server without its answer coming back (no reply after
    // it went out, a 5xx, a reply cut or unreadable): the server may hold them, and they go again
    // under the same reference. Neither pushed nor failed.
    int unsure = 0;
    // The network failure the push stopped at (its text): the server is out of reach, and the rows
    // not yet tried wait for the next run.
    std::optional<QString> stoppedBy;

    bool operator==(const PushReport &) const = default;
};

// The signed-in session as the sync sees it: rows are pushed only under the company that wrote them,
// and work started under one session is dropped when another has taken its place (a sign-out, a
// sign-in to another company) before it could be applied.
struct SyncSession {
    std::optional<QString> companyId;
    // Changes whenever a session ends or begins.
    quint64 epoch = 0;
};

// Where a full pull has got to: downloading (the bytes so far, and the whole when the reply gives its
// length), then writing what came into the catalog.
struct PullProgress {
    qint64 received = 0;
    std::optional<qint64> total;
    bool applying = false;

    bool operator==(const PullProgress &) const = default;
};

class SyncService
{
public:
    SyncService(ApiClient &api, AppDatabase &db, const Clock &clock = Clock::system());
    ~SyncService();
    SyncService(const SyncService &) = delete;
    SyncService &operator=(const SyncService &) = delete;

    // Where the current session is read from; without one, every due row is pushed and nothing is
    // ever discarded. A session without a company pushes only the rows that recorded none.
    void setSessionProbe(std::function<SyncSession()> probe);
    // Hears how a full pull is going (a delta is small and is not followed): each piece of its reply
    // as it arrives, then once when the download has ended and the rows are being written.
    void setPullProgress(std::function<void(const PullProgress &)> report);

    // Told after each pull that was applied, with the rows it wrote or deleted (everything after a full
    // pull), before the pull's caller goes on: a holder of the catalog in memory follows a delta by those
    // rows instead of reading the whole catalog again.
    void setCatalogFollower(std::function<void(const PullTouched &)> follower);

    // Pulls and applies one delta. Throws the request's error, a reply's shape error or the
    // database's; a failed pull leaves the cache as it was. A pull whose session changed while it ran
    // is dropped without an error.
    QCoro::Task<> pullCatalog();
    // Copies the company's expiry alert settings into the meta store, at most once an hour unless
    // forced. Throws the request's error; nothing is stored then.
    QCoro::Task<> refreshExpiryConfig(bool force = false);
    // Copies the expiry alert settings of `company` (the company's record as the server just gave it)
    // into the meta store, as a fetch does, without asking for the record again.
    QCoro::Task<> keepExpiryConfig(QJsonObject company);
    // Sends the due rows and records each outcome on the row. Only the server's refusal of a row uses
    // up one of its attempts; any other failure leaves it pending on the back-off. The push stops at
    // its first network failure, so a server out of reach holds it for one timeout at most. Throws
    // only when the due rows cannot be read or an outcome cannot be recorded.
    QCoro::Task<PushReport> pushOutbox();

    // A row a writer is sending live right now. While a guard for its client reference lives, the
    // push leaves the row alone, so a payment, a movement or a delivery change is never sent by both
    // at the same time. Writers take the guard before they store the row.
    class LiveSend
    {
    public:
        LiveSend() = default;
        LiveSend(LiveSend &&other) noexcept;
        LiveSend &operator=(LiveSend &&other) noexcept;
        LiveSend(const LiveSend &) = delete;
        LiveSend &operator=(const LiveSend &) = delete;
        ~LiveSend();
        // Ends the guard early.
        void release();

    private:
        friend class SyncService;
        std::shared_ptr<QHash<QString, int>> m_registry;
        QString m_clientRef;
    };
    LiveSend beginLiveSend(const QString &clientRef);
    bool isLiveSending(const QString &clientRef) const;

    // The client references of the delivery status changes not yet synced, per delivery, oldest
    // first: a change may be sent only when every older one of its delivery has gone. Rows of other
    // companies than `companyId` (when given) are left out.
    static QCoro::Task<QHash<QString, QStringList>> waitingDeliveryChanges(
        AppDatabase &db, std::optional<QString> companyId);
    // The same for one delivery, read without decoding the other deliveries' rows (a change made on
    // the page asks this on every tap, with any number of other changes waiting).
    static QCoro::Task<QStringList> waitingChangesOf(
        AppDatabase &db, std::optional<QString> companyId, QString deliveryId);

private:
    // Sends one row that is not an order, with its client reference as the Idempotency-Key.
    QCoro::Task<> dispatch(QString kind, QJsonObject payload, QString clientRef);
    QCoro::Task<PushReport> pushOrders(QList<OutboxOrder> rows, SyncSession session);
    // Records a failed send on its row: an attempt used up when the server refused it (or the row
    // cannot be sent at all), a wait on the back-off otherwise.
    QCoro::Task<> recordFailure(QString clientRef, std::exception_ptr failure);
    SyncSession currentSession() const;
    bool sessionChanged(const SyncSession &before) const;

    ApiClient &m_api;
    AppDatabase &m_db;
    const Clock &m_clock;
    std::function<SyncSession()> m_sessionProbe;
    std::function<void(const PullTouched &)> m_catalogFollower;
    std::function<void(const PullProgress &)> m_pullProgress;
    std::shared_ptr<QHash<QString, int>> m_liveSends;
    // Expires with the service: a run that resumes after that touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
