#pragma once

#include "data/api_exception.h"
#include "data/database_rows.h"
#include "data/sync_pull_reader.h"
#include "utils/work_owner.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
}

class CatalogFiles;
class Clock;
class DatabaseWorker;
class WatchedCount;

namespace detail {
struct DbJobStateBase {
    // Written on the worker before the completion is posted; read on the UI thread after it.
    std::exception_ptr error;
    // Touched on the UI thread only.
    bool done = false;
    std::coroutine_handle<> waiter;
    // Whose work awaits the job: it goes on as theirs.
    QPointer<QObject> owner;
};
template<typename R> struct DbJobState : DbJobStateBase {
    std::optional<R> value;
};
template<> struct DbJobState<void> : DbJobStateBase { };

struct DbJobAwaiter {
    std::shared_ptr<DbJobStateBase> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept
    {
        state->waiter = handle;
        state->owner = work_owner::current();
    }
    void await_resume() const noexcept { }
};

// A job must commit or roll back what it began: a transaction never spans two jobs. One left open is
// rolled back and the job fails.
void closeLeftTransaction(SQLite::Database &db, std::exception_ptr &error);

// One queued piece of work; runs on the worker. `db` is null when the file could not be opened.
class DbJob
{
public:
    virtual ~DbJob() = default;
    // Runs the job, or its next piece: false when a piece ran and more are to come. The job then goes
    // to the back of the queue, behind whatever was queued meanwhile.
    virtual bool run(SQLite::Database *db, const std::exception_ptr &openError) = 0;
    // The worker stops before the job could end.
    virtual void abandon() { }
};
} // namespace detail

// A full pull's reply written into a catalog file of its own, ready to take the current one's place.
struct PulledCatalog {
    PullCounts counts;
    PullMeta meta;
    // The number of the new file.
    int generation = 0;
    // catalogWrites() when the building began.
    quint64 catalogWritesBefore = 0;
};

// What saving an outbox row did.
enum class OutboxSave {
    Inserted,
    // The pending row of that client reference (a second save from the same page) holds the new
    // payload.
    Updated,
    // A row of that client reference was already synced or failed; it is left as it is.
    Duplicate,
};

// The local SQLite cache and outbox. The outbox is kept in "employee_app.sqlite" in the user's
// documents folder, the catalog cache and the meta store in a catalog file beside it (see
// database_files.h), which a full pull replaces whole. The connection lives on a worker thread of its
// own and is opened at the first query; statements name the tables as they are named in the main file,
// the catalog's and the outbox's alike. Every query is a job that the calling (UI) thread awaits; a
// writing job is one transaction, and no transaction spans two jobs. A second connection on a thread of
// its own reads the catalog for the scanner's code lookups and the point of sale, so a scan never waits
// behind a write (the catalog file is kept in write-ahead-log mode for it). A third thread writes a
// full pull's new catalog file, so neither waits behind that. Change notifications come on the thread
// that made this object.
class AppDatabase : public QObject
{
    Q_OBJECT

public:
    explicit AppDatabase(QString filePath = defaultFilePath(), QObject *parent = nullptr);
    // Finishes the jobs already queued, then closes the file.
    ~AppDatabase() override;

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    // The time source of the outbox's retry times; the system clock unless a test sets its own.
    void setClock(const Clock &clock);
    const Clock &clock() const { return *m_clock; }

    // Runs `job(SQLite::Database &)` on the worker and yields its result. The job owns any
    // transaction it needs (it must commit before returning). When it succeeds, tableChanged is
    // emitted for each table in `changes`.
    template<typename F>
    auto run(F job, QList<DbTable> changes = {}) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>;
    // run() inside one transaction that commits when the job returns and rolls back when it throws.
    template<typename F>
    auto write(F job, QList<DbTable> changes) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>;
    // A long job in pieces: `piece(SQLite::Database &)` is called again and again, each time owning its
    // own transaction, until it gives a value; the jobs queued meanwhile run between two pieces.
    template<typename F>
    auto runInPieces(F piece, QList<DbTable> changes = {})
        -> QCoro::Task<typename std::invoke_result_t<F &, SQLite::Database &>::value_type>;
    // Runs `job(SQLite::Database &)` on the reading connection: it sees the catalog as committed (not
    // the outbox), and waits for no write.
    template<typename F> auto read(F job) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>;

    // Finishes the jobs already queued and stops the worker; later queries fail. Idempotent.
    void shutdown();

    // Removes a file on a thread that holds no connection, the file closed by its writer first:
    // removing one of hundreds of megabytes (a full pull's reply) keeps the system busy for tens of
    // milliseconds or more, which no thread that answers the user should pay.
    void removeFileLater(QString path);

    // Catalog reads.
    QCoro::Task<QList<CachedProduct>> activeProducts();
    // The active products that carry an expiry date: all the expiry alerts look at.
    QCoro::Task<QList<CachedProduct>> activeDatedProducts();
    // The active product of that id, or none.
    QCoro::Task<std::optional<CachedProduct>> activeProduct(QString id);
    // The ids of the active products whose name contains `query` once both are folded
    // (foldForSearch); every active product for a blank query. Screens filter the products they hold.
    QCoro::Task<QSet<QString>> searchProductIds(QString query);
    QCoro::Task<QList<CachedVariant>> variantsOf(QString productId);
    // Every cached variant grouped by product id, read in one query.
    QCoro::Task<QHash<QString, QList<CachedVariant>>> variantsByProduct();
    QCoro::Task<QList<CachedVariant>> variantsByCode(QString code);
    QCoro::Task<std::optional<CachedProduct>> productByCode(QString code);
    QCoro::Task<QHash<QString, qint64>> stockByProduct();
    QCoro::Task<QList<CachedCategory>> categories();
    QCoro::Task<QList<CachedWarehouse>> warehouses();
    QCoro::Task<QList<CachedSerial>> availableSerials(QString variantId, QString warehouseId);
    QCoro::Task<std::optional<CachedOrder>> cachedOrderById(QString id);
    QCoro::Task<QList<CachedOrder>> cachedOrdersList(std::optional<QString> status = std::nullopt);
    QCoro::Task<QSet<QString>> prescriptionRequiredProductIds();

    // The meta store: text keys with text values.
    QCoro::Task<std::optional<QString>> getMeta(QString key);
    QCoro::Task<> setMeta(QString key, QString value);

    // Applies one pulled delta in one transaction: all of it or nothing.
    QCoro::Task<> applyCatalogDelta(CatalogDelta delta);
    // Applies a pull reply held in a file on the cache's tables in one transaction: all of it or
    // nothing. For replies that are a few thousand rows, such as a delta.
    QCoro::Task<PullCounts> applyPullFile(QString path, bool fullPull);
    // A full pull without holding the database: on a thread of its own, while sales and scans go on
    // with the current catalog, a new catalog file gets a copy of the cached rows, then the reply in
    // the file (a complete catalog) over them as a delta would go (rows it leaves out stay, in their
    // order; its deletion markers remove rows), with its rates, prescription list, server time and
    // mapping mark. Nothing of it is seen until switchToPulledCatalog; a reply that is not JSON or has
    // the wrong shape throws and leaves nothing behind, and dropPulledCatalog removes a file that will
    // not be used.
    QCoro::Task<PulledCatalog> stagePull(QString path);
    // Puts the new file in place of the current one, with the meta values the pull did not set (the
    // expiry settings, and a rate or a list the reply left out) carried over: the whole catalog changes
    // at once.
    QCoro::Task<> switchToPulledCatalog(PulledCatalog pulled);
    QCoro::Task<> dropPulledCatalog(PulledCatalog pulled);
    // How many jobs that changed the catalog tables have finished: a staged pull whose count moved
    // while it was built would undo those writes (a clear among them), and is dropped instead.
    quint64 catalogWrites() const { return m_catalogWrites; }
    // Empties the catalog cache and the meta store (a sign-in to another company). The outbox stays.
    QCoro::Task<> clearCatalog();

    // The outbox.
    // Stores a write before it is sent. A failure throws: the write is then not saved. Saving again
    // under the client reference of a pending row replaces that row's payload.
    QCoro::Task<OutboxSave> enqueueOrder(OutboxOrdersCompanion row);
    // Records the outcome of one send: "synced", or "failed" for a send the server refused (with the
    // back-off of 2, 4, 8 and 16 minutes, failed for good at the fifth refusal). Any other status
    // changes nothing, and a row already synced is never changed. Either forgets a lost answer of the
    // row (noteOutboxAnswerLost).
    QCoro::Task<> markOutbox(QString clientRef, QString status, std::optional<QString> error = std::nullopt,
        std::optional<QString> orderNumber = std::nullopt);
    // Records a send that the server did not refuse but that did not go through either; the row keeps
    // its attempts and stays pending. One that never reached the server (no reply, a refused
    // connection, a timeout) is due again at once, so it goes at the first sync after the server is
    // back however long it was away: a push stops at its first such failure, so an outage costs one
    // request a run. One the server answered with a failure of its own (a 5xx, 401, 408 or 429) is
    // due again after twice its last wait (2 minutes the first time, never more than 16). A row that
    // is not pending is left as it is.
    QCoro::Task<> deferOutbox(QString clientRef, QString error, bool serverAnswered);
    // A send of the row may have reached the server, and its answer was lost (no reply after it went
    // out, a timeout, a 5xx, a reply cut or unreadable): the server may hold it. Kept until the server
    // answers for the row (markOutbox) or the row is deleted; nothing for a row already synced.
    QCoro::Task<> noteOutboxAnswerLost(QString clientRef);
    // The rows not synced whose last answer was lost, by client reference.
    QCoro::Task<QSet<QString>> outboxLostAnswers();
    // Rows given up on ("failed") while network failures still used up attempts, whose last try met
    // a network failure: pending again with 0 attempts, due at once. Answers how many.
    QCoro::Task<int> requeueUnreachedOutbox();
    // The pending rows due now, in the order they were written: those whose wait has passed, and those
    // whose last try did not reach the server whatever wait an older build gave them.
    QCoro::Task<QList<OutboxOrder>> pendingOutbox();
    // The due rows that may be pushed under `companyId`: those the company wrote and those written
    // before rows recorded their company; under no company, only the rows that recorded none.
    QCoro::Task<QList<OutboxOrder>> pendingOutbox(std::optional<QString> companyId);
    // Every row, newest first.
    QCoro::Task<QList<OutboxOrder>> allOutbox();
    // Makes a row that is not synced due again at once with 0 attempts.
    QCoro::Task<> retryOutbox(QString clientRef);
    QCoro::Task<> deleteOutbox(QString clientRef);
    // The number of "pending" rows, those waiting for their retry time included.
    QCoro::Task<qint64> pendingOutboxCount();
    // The same count, read now and again after every change of the outbox. Owned by `parent`.
    WatchedCount *watchPendingCount(QObject *parent);
    // The "pending" rows whose answer was lost (noteOutboxAnswerLost), and the same count watched.
    QCoro::Task<qint64> pendingLostAnswerCount();
    WatchedCount *watchPendingLostAnswerCount(QObject *parent);

signals:
    // A job that changed `table` has finished.
    void tableChanged(DbTable table);

private:
    bool enqueue(std::unique_ptr<detail::DbJob> job);
    bool enqueueRead(std::unique_ptr<detail::DbJob> job);
    bool enqueueBuild(std::unique_ptr<detail::DbJob> job);
    // Runs `job()` on the builder's thread, which holds no connection.
    template<typename F> auto offload(F job) -> QCoro::Task<std::invoke_result_t<F &>>;
    // The reading connection moves to a catalog file that has just been put in place.
    void followCatalogOnReader();
    // Called on the worker when a job ends: resumes its awaiter on this object's thread.
    void completeLater(std::shared_ptr<detail::DbJobStateBase> state, QList<DbTable> changes);
    static void runInTransaction(SQLite::Database &db, const std::function<void()> &body);

    QString m_filePath;
    const Clock *m_clock;
    std::shared_ptr<CatalogFiles> m_files;
    // Set at shutdown: a catalog file being built is given up.
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::unique_ptr<DatabaseWorker> m_builder;
    std::unique_ptr<DatabaseWorker> m_worker;
    std::unique_ptr<DatabaseWorker> m_reader;
    quint64 m_catalogWrites = 0;
};

// For jobs on the worker: activeDatedProducts() inside a job. With `keep`, each product's stored
// production and expiry times (seconds since the epoch) are shown to it first and only the rows it
// keeps are made into products (in the order `keep` saw them), so a caller that wants a few of a
// hundred thousand pays for those few.
using DatedProductFilter = std::function<bool(std::optional<qint64> productionSecs, qint64 expirySecs)>;
QList<CachedProduct> readActiveDatedProducts(SQLite::Database &db, const DatedProductFilter &keep = {});

namespace detail {
template<typename F, typename R> class DbJobImpl final : public DbJob
{
public:
    DbJobImpl(F job, std::shared_ptr<DbJobState<R>> state, std::function<void()> complete)
        : m_job(std::move(job)), m_state(std::move(state)), m_complete(std::move(complete))
    { }
    bool run(SQLite::Database *db, const std::exception_ptr &openError) override
    {
        if (!db) {
            m_state->error = openError;
        } else {
            try {
                if constexpr (std::is_void_v<R>)
                    m_job(*db);
                else
                    m_state->value.emplace(m_job(*db));
            } catch (...) {
                m_state->error = std::current_exception();
            }
            closeLeftTransaction(*db, m_state->error);
        }
        m_complete();
        return true;
    }

private:
    F m_job;
    std::shared_ptr<DbJobState<R>> m_state;
    std::function<void()> m_complete;
};

// A job for the builder's thread: it runs without a connection.
template<typename F, typename R> class PlainJobImpl final : public DbJob
{
public:
    PlainJobImpl(F job, std::shared_ptr<DbJobState<R>> state, std::function<void()> complete)
        : m_job(std::move(job)), m_state(std::move(state)), m_complete(std::move(complete))
    { }
    bool run(SQLite::Database *, const std::exception_ptr &) override
    {
        try {
            if constexpr (std::is_void_v<R>)
                m_job();
            else
                m_state->value.emplace(m_job());
        } catch (...) {
            m_state->error = std::current_exception();
        }
        m_complete();
        return true;
    }

private:
    F m_job;
    std::shared_ptr<DbJobState<R>> m_state;
    std::function<void()> m_complete;
};

template<typename F, typename R> class PiecewiseJobImpl final : public DbJob
{
public:
    PiecewiseJobImpl(F piece, std::shared_ptr<DbJobState<R>> state, std::function<void()> complete)
        : m_piece(std::move(piece)), m_state(std::move(state)), m_complete(std::move(complete))
    { }
    bool run(SQLite::Database *db, const std::exception_ptr &openError) override
    {
        if (!db) {
            m_state->error = openError;
            m_complete();
            return true;
        }
        bool finished = true;
        try {
            std::optional<R> result = m_piece(*db);
            if (result)
                m_state->value.emplace(std::move(*result));
            else
                finished = false;
        } catch (...) {
            m_state->error = std::current_exception();
        }
        closeLeftTransaction(*db, m_state->error);
        if (m_state->error)
            finished = true;
        if (finished)
            m_complete();
        return finished;
    }
    void abandon() override
    {
        m_state->error = std::make_exception_ptr(StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة")));
        m_complete();
    }

private:
    F m_piece;
    std::shared_ptr<DbJobState<R>> m_state;
    std::function<void()> m_complete;
};
} // namespace detail

template<typename F>
auto AppDatabase::run(F job, QList<DbTable> changes) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>
{
    using R = std::invoke_result_t<F &, SQLite::Database &>;
    auto state = std::make_shared<detail::DbJobState<R>>();
    auto complete = [this, state, changes = std::move(changes)] { completeLater(state, changes); };
    if (!enqueue(std::make_unique<detail::DbJobImpl<F, R>>(std::move(job), state, std::move(complete))))
        throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
    detail::DbJobAwaiter awaiter { state };
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->value);
}

template<typename F>
auto AppDatabase::runInPieces(F piece, QList<DbTable> changes)
    -> QCoro::Task<typename std::invoke_result_t<F &, SQLite::Database &>::value_type>
{
    using R = typename std::invoke_result_t<F &, SQLite::Database &>::value_type;
    auto state = std::make_shared<detail::DbJobState<R>>();
    auto complete = [this, state, changes = std::move(changes)] { completeLater(state, changes); };
    if (!enqueue(std::make_unique<detail::PiecewiseJobImpl<F, R>>(std::move(piece), state, std::move(complete))))
        throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
    detail::DbJobAwaiter awaiter { state };
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

template<typename F> auto AppDatabase::read(F job) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>
{
    using R = std::invoke_result_t<F &, SQLite::Database &>;
    auto state = std::make_shared<detail::DbJobState<R>>();
    auto complete = [this, state] { completeLater(state, {}); };
    if (!enqueueRead(std::make_unique<detail::DbJobImpl<F, R>>(std::move(job), state, std::move(complete))))
        throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
    detail::DbJobAwaiter awaiter { state };
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->value);
}

template<typename F> auto AppDatabase::offload(F job) -> QCoro::Task<std::invoke_result_t<F &>>
{
    using R = std::invoke_result_t<F &>;
    auto state = std::make_shared<detail::DbJobState<R>>();
    auto complete = [this, state] { completeLater(state, {}); };
    if (!enqueueBuild(std::make_unique<detail::PlainJobImpl<F, R>>(std::move(job), state, std::move(complete))))
        throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
    detail::DbJobAwaiter awaiter { state };
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->value);
}

template<typename F>
auto AppDatabase::write(F job, QList<DbTable> changes) -> QCoro::Task<std::invoke_result_t<F &, SQLite::Database &>>
{
    using R = std::invoke_result_t<F &, SQLite::Database &>;
    return run(
        [job = std::move(job)](SQLite::Database &db) mutable -> R {
            if constexpr (std::is_void_v<R>) {
                runInTransaction(db, [&] { job(db); });
            } else {
                std::optional<R> result;
                runInTransaction(db, [&] { result.emplace(job(db)); });
                return std::move(*result);
            }
        },
        std::move(changes));
}
