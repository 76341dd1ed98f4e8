#include "data/database.h"

#include "data/database_catalog.h"
#include "data/database_files.h"
#include "data/database_schema.h"
#include "data/database_search.h"
#include "data/database_sql.h"
#include "data/database_watch.h"
#include "data/outbox.h"
#include "utils/clock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QStandardPaths>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace dbsql;

namespace {
// Set before the first connection opens SQLite. Its count of the memory it holds takes one lock for the
// whole process at every allocation, so the connections' threads (a full pull's writer, the reader, the
// outbox's writer) wait on one another for a figure the program never reads.
const int kSqliteMemoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
} // namespace

// A thread that owns one connection. Jobs run in the order they were queued; a job in pieces goes back
// to the end of the queue after each piece. The files are opened before the first job, once: when that
// fails, every job fails with the same error. The reading connection opens only once the writing one
// has opened the files (brought the main file's schema up to date, put the catalog file in place).
// Both follow the catalog file: when another one has become current, a connection moves to it
// before its next job, and after the job that made it current. The builder has no connection: it
// writes new catalog files and removes old ones, away from the connections' threads.
class DatabaseWorker
{
public:
    enum class Role { Writer, Reader, Builder };

    DatabaseWorker(QString filePath, Role role, std::shared_ptr<CatalogFiles> files,
        std::shared_future<std::exception_ptr> writerOpened = {})
        : m_filePath(std::move(filePath))
        , m_role(role)
        , m_files(std::move(files))
        , m_writerOpened(std::move(writerOpened))
        , m_thread([this] { loop(); })
    { }

    ~DatabaseWorker() { stop(); }

    // Set by the writer once it has tried to open the files.
    std::shared_future<std::exception_ptr> opened() const { return m_openedFuture; }

    bool post(std::unique_ptr<detail::DbJob> job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            m_queue.push_back(std::move(job));
            m_posted = true;
        }
        m_wake.notify_one();
        return true;
    }

    bool everPosted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

    // Lets the queued jobs finish (a job in pieces is abandoned), then ends the thread.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void open()
    {
        if (m_role == Role::Builder)
            return;
        if (m_role == Role::Writer) {
            try {
                std::unique_ptr<SQLite::Database> main = openAppDatabase(m_filePath);
                prepareCatalog(*main, m_filePath, *m_files);
                main.reset();
                connect();
            } catch (...) {
                m_openError = std::current_exception();
            }
            m_opened.set_value(m_openError);
            m_openedSet = true;
            return;
        }
        m_openError = m_writerOpened.get();
        if (m_openError)
            return;
        try {
            connect();
        } catch (...) {
            m_openError = std::current_exception();
        }
    }

    void connect()
    {
        const int generation = m_files->acquireCurrent();
        try {
            const QString catalog = m_files->pathOf(generation);
            m_db = m_role == Role::Writer ? openWritingConnection(catalog, m_filePath) : openReadingConnection(catalog);
        } catch (...) {
            m_files->release(generation);
            throw;
        }
        m_generation = generation;
    }

    void disconnect()
    {
        if (!m_db)
            return;
        m_db.reset();
        m_files->release(m_generation);
    }

    // Moves to the current catalog file when another one has taken the place of this connection's.
    void followCatalog()
    {
        if (!m_db || m_files->current() == m_generation)
            return;
        disconnect();
        try {
            connect();
        } catch (...) {
            m_openError = std::current_exception();
        }
    }

    void loop()
    {
        bool opened = false;
        for (;;) {
            std::unique_ptr<detail::DbJob> job;
            bool stopping = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                stopping = m_stopping;
            }
            if (!opened) {
                opened = true;
                open();
            }
            followCatalog();
            if (stopping && m_db) {
                // Queued jobs still finish at a stop; a long one in pieces gives way.
                if (!job->run(m_db.get(), m_openError))
                    job->abandon();
                continue;
            }
            const bool finished = job->run(m_db.get(), m_openError);
            followCatalog();
            if (!finished) {
                std::lock_guard lock(m_mutex);
                m_queue.push_back(std::move(job));
            }
        }
        disconnect();
        if (m_role == Role::Writer && !m_openedSet)
            m_opened.set_value(std::make_exception_ptr(StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"))));
    }

    QString m_filePath;
    Role m_role;
    std::shared_ptr<CatalogFiles> m_files;
    std::shared_future<std::exception_ptr> m_writerOpened;
    std::promise<std::exception_ptr> m_opened;
    std::shared_future<std::exception_ptr> m_openedFuture = m_opened.get_future().share();
    bool m_openedSet = false;
    // Touched on the worker's thread only.
    std::unique_ptr<SQLite::Database> m_db;
    int m_generation = 0;
    std::exception_ptr m_openError;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<detail::DbJob>> m_queue;
    bool m_stopping = false;
    bool m_posted = false;
    std::thread m_thread;
};

namespace {
// Opens the files on the writer, or moves the reader to the current catalog file, without doing
// anything else.
class OpenOnlyJob final : public detail::DbJob
{
public:
    bool run(SQLite::Database *, const std::exception_ptr &) override { return true; }
};

class RemoveFilesJob final : public detail::DbJob
{
public:
    explicit RemoveFilesJob(QStringList paths) : m_paths(std::move(paths)) { }
    bool run(SQLite::Database *, const std::exception_ptr &) override
    {
        removeFiles(m_paths);
        return true;
    }

private:
    QStringList m_paths;
};
} // namespace

void detail::closeLeftTransaction(SQLite::Database &db, std::exception_ptr &error)
{
    if (sqlite3_get_autocommit(db.getHandle()))
        return;
    try {
        db.exec("ROLLBACK");
    } catch (...) { }
    if (!error)
        error = std::make_exception_ptr(StateError(QStringLiteral("عملية قاعدة البيانات تركت معاملة مفتوحة")));
}

AppDatabase::AppDatabase(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_clock(&Clock::system())
    , m_files(std::make_shared<CatalogFiles>(m_filePath))
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
    , m_builder(std::make_unique<DatabaseWorker>(m_filePath, DatabaseWorker::Role::Builder, m_files))
    , m_worker(std::make_unique<DatabaseWorker>(m_filePath, DatabaseWorker::Role::Writer, m_files))
    , m_reader(std::make_unique<DatabaseWorker>(m_filePath, DatabaseWorker::Role::Reader, m_files, m_worker->opened()))
{
    // A replaced catalog file goes on the builder's thread: removing a file of a few hundred megabytes
    // takes the system a while, and no sale or scan should wait for it. After a stop, it goes at once.
    m_files->setRemover([builder = m_builder.get()](QStringList paths) {
        if (!builder->post(std::make_unique<RemoveFilesJob>(paths)))
            removeFiles(paths);
    });
}

AppDatabase::~AppDatabase()
{
    shutdown();
    m_files->setRemover({});
}

QString AppDatabase::defaultFilePath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("employee_app.sqlite"));
}

void AppDatabase::setClock(const Clock &clock)
{
    m_clock = &clock;
}

void AppDatabase::shutdown()
{
    *m_stopping = true;
    m_worker->stop();
    m_reader->stop();
    m_builder->stop();
}

bool AppDatabase::enqueue(std::unique_ptr<detail::DbJob> job)
{
    return m_worker->post(std::move(job));
}

bool AppDatabase::enqueueRead(std::unique_ptr<detail::DbJob> job)
{
    // The reader opens the file only after the writer has: make sure the writer gets to it.
    if (!m_worker->everPosted() && !m_worker->post(std::make_unique<OpenOnlyJob>()))
        return false;
    return m_reader->post(std::move(job));
}

bool AppDatabase::enqueueBuild(std::unique_ptr<detail::DbJob> job)
{
    return m_builder->post(std::move(job));
}

void AppDatabase::removeFileLater(QString path)
{
    if (!m_builder->post(std::make_unique<RemoveFilesJob>(QStringList { path })))
        removeFiles({ path });
}

void AppDatabase::followCatalogOnReader()
{
    if (m_worker->everPosted())
        m_reader->post(std::make_unique<OpenOnlyJob>());
}

namespace {
const QList<DbTable> kCatalogTables = {
    DbTable::CachedProducts,
    DbTable::CachedVariants,
    DbTable::CachedCategories,
    DbTable::CachedWarehouses,
    DbTable::CachedStock,
    DbTable::CachedOrders,
    DbTable::CachedSerials,
};
} // namespace

void AppDatabase::completeLater(std::shared_ptr<detail::DbJobStateBase> state, QList<DbTable> changes)
{
    // Posted to this object: when it is gone, nothing resumes a caller that would then use it.
    QMetaObject::invokeMethod(
        this,
        [this, state = std::move(state), changes = std::move(changes)] {
            state->done = true;
            if (!state->error) {
                if (std::any_of(
                        changes.cbegin(), changes.cend(), [](DbTable table) { return kCatalogTables.contains(table); }))
                    ++m_catalogWrites;
                for (DbTable table : changes)
                    emit tableChanged(table);
            }
            if (state->waiter) {
                const work_owner::Scope as(state->owner.data());
                std::exchange(state->waiter, nullptr).resume();
            }
        },
        Qt::QueuedConnection);
}

void AppDatabase::runInTransaction(SQLite::Database &db, const std::function<void()> &body)
{
    SQLite::Transaction transaction(db);
    body();
    transaction.commit();
}

// ---- catalog reads -------------------------------------------------------------------------------

namespace {
template<typename Row, typename Mapper> QList<Row> readAll(SQLite::Statement &statement, Mapper map)
{
    QList<Row> rows;
    while (statement.executeStep())
        rows.append(map(statement));
    return rows;
}

std::string select(const char *columns, const char *rest)
{
    return std::string("SELECT ") + columns + " " + rest;
}
} // namespace

QCoro::Task<QList<CachedProduct>> AppDatabase::activeProducts()
{
    return run([](SQLite::Database &db) {
        SQLite::Statement query(db, select(kProductColumns, "FROM cached_products WHERE is_active = 1 ORDER BY rowid"));
        return readAll<CachedProduct>(query, readProduct);
    });
}

QList<CachedProduct> readActiveDatedProducts(SQLite::Database &db, const DatedProductFilter &keep)
{
    SQLite::Statement query(db,
        select(kProductColumns, "FROM cached_products WHERE is_active = 1 AND expiry_date IS NOT NULL ORDER BY rowid"));
    if (!keep)
        return readAll<CachedProduct>(query, readProduct);
    // One pass: a row is turned into a product (its texts copied, its times made local) only once
    // `keep` has taken it by its stored times.
    const int productionColumn = query.getColumnIndex("production_date");
    const int expiryColumn = query.getColumnIndex("expiry_date");
    QList<CachedProduct> rows;
    while (query.executeStep()) {
        const SQLite::Column production = query.getColumn(productionColumn);
        if (keep(production.isNull() ? std::nullopt : std::optional<qint64>(production.getInt64()),
                query.getColumn(expiryColumn).getInt64()))
            rows.append(readProduct(query));
    }
    return rows;
}

QCoro::Task<QList<CachedProduct>> AppDatabase::activeDatedProducts()
{
    return run([](SQLite::Database &db) { return readActiveDatedProducts(db); });
}

QCoro::Task<std::optional<CachedProduct>> AppDatabase::activeProduct(QString id)
{
    return run([id](SQLite::Database &db) -> std::optional<CachedProduct> {
        SQLite::Statement query(db, select(kProductColumns, "FROM cached_products WHERE id = ? AND is_active = 1"));
        bindText(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return readProduct(query);
    });
}

QCoro::Task<QSet<QString>> AppDatabase::searchProductIds(QString query)
{
    return run([query](SQLite::Database &db) {
        const QString folded = foldForSearch(query.trimmed());
        QSet<QString> ids;
        const bool withCopy = hasSearchColumn(db);
        if (withCopy && !folded.isEmpty()) {
            // Answered from the covering index over the normalised copy, without reading the rows.
            SQLite::Statement search(db,
                "SELECT id FROM cached_products WHERE name_search IS NOT NULL AND "
                "is_active = 1 AND instr(name_search, ?) > 0");
            bindText(search, 1, folded);
            while (search.executeStep())
                ids.insert(text(search.getColumn(0)));
        }
        // Rows without the copy (written by a program that did not keep it) are folded here.
        SQLite::Statement rest(db,
            withCopy ? (folded.isEmpty() ? "SELECT id, name FROM cached_products WHERE is_active = 1"
                                         : "SELECT id, name FROM cached_products WHERE "
                                           "name_search IS NULL AND is_active = 1")
                     : "SELECT id, name FROM cached_products WHERE is_active = 1");
        while (rest.executeStep()) {
            if (folded.isEmpty() || foldForSearch(text(rest.getColumn(1))).contains(folded))
                ids.insert(text(rest.getColumn(0)));
        }
        return ids;
    });
}

QCoro::Task<QList<CachedVariant>> AppDatabase::variantsOf(QString productId)
{
    return run([productId](SQLite::Database &db) {
        SQLite::Statement query(
            db, select(kVariantColumns, "FROM cached_variants WHERE product_id = ? ORDER BY rowid"));
        bindText(query, 1, productId);
        return readAll<CachedVariant>(query, readVariant);
    });
}

QCoro::Task<QHash<QString, QList<CachedVariant>>> AppDatabase::variantsByProduct()
{
    // On the read-only connection: the point of sale reads it while the products are read on the other.
    return read([](SQLite::Database &db) {
        SQLite::Statement query(db, select(kVariantColumns, "FROM cached_variants ORDER BY rowid"));
        QHash<QString, QList<CachedVariant>> grouped;
        while (query.executeStep()) {
            CachedVariant variant = readVariant(query);
            grouped[variant.productId].append(std::move(variant));
        }
        return grouped;
    });
}

QCoro::Task<QList<CachedVariant>> AppDatabase::variantsByCode(QString code)
{
    return read([code](SQLite::Database &db) {
        SQLite::Statement query(db, select(kVariantColumns, "FROM cached_variants WHERE sku = ?1 OR barcode = ?1"));
        bindText(query, 1, code);
        return readAll<CachedVariant>(query, readVariant);
    });
}

QCoro::Task<std::optional<CachedProduct>> AppDatabase::productByCode(QString code)
{
    return read([code](SQLite::Database &db) -> std::optional<CachedProduct> {
        SQLite::Statement query(
            db, select(kProductColumns, "FROM cached_products WHERE sku = ?1 OR barcode = ?1 LIMIT 1"));
        bindText(query, 1, code);
        if (!query.executeStep())
            return std::nullopt;
        return readProduct(query);
    });
}

QCoro::Task<QHash<QString, qint64>> AppDatabase::stockByProduct()
{
    return read([](SQLite::Database &db) {
        SQLite::Statement query(db,
            "SELECT v.product_id AS product_id, CAST(COALESCE(SUM(s.quantity), 0) AS INTEGER) "
            "AS total FROM cached_stock s JOIN cached_variants v ON v.id = s.variant_id "
            "GROUP BY v.product_id");
        QHash<QString, qint64> totals;
        while (query.executeStep())
            totals.insert(text(query.getColumn(0)), query.getColumn(1).getInt64());
        return totals;
    });
}

QCoro::Task<QList<CachedCategory>> AppDatabase::categories()
{
    return run([](SQLite::Database &db) {
        SQLite::Statement query(db, select(kCategoryColumns, "FROM cached_categories ORDER BY name ASC"));
        return readAll<CachedCategory>(query, readCategory);
    });
}

QCoro::Task<QList<CachedWarehouse>> AppDatabase::warehouses()
{
    return run([](SQLite::Database &db) {
        SQLite::Statement query(db, select(kWarehouseColumns, "FROM cached_warehouses ORDER BY rowid"));
        return readAll<CachedWarehouse>(query, readWarehouse);
    });
}

QCoro::Task<QList<CachedSerial>> AppDatabase::availableSerials(QString variantId, QString warehouseId)
{
    return run([variantId, warehouseId](SQLite::Database &db) {
        SQLite::Statement query(db,
            select(kSerialColumns,
                "FROM cached_serials WHERE variant_id = ? AND "
                "warehouse_id = ? AND status = 'in_stock' ORDER BY rowid"));
        bindText(query, 1, variantId);
        bindText(query, 2, warehouseId);
        return readAll<CachedSerial>(query, readSerial);
    });
}

QCoro::Task<std::optional<CachedOrder>> AppDatabase::cachedOrderById(QString id)
{
    return run([id](SQLite::Database &db) -> std::optional<CachedOrder> {
        SQLite::Statement query(db, select(kOrderColumns, "FROM cached_orders WHERE id = ?"));
        bindText(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return readOrder(query);
    });
}

QCoro::Task<QList<CachedOrder>> AppDatabase::cachedOrdersList(std::optional<QString> status)
{
    return run([status](SQLite::Database &db) {
        const bool filtered = status && !status->isEmpty();
        SQLite::Statement query(db,
            select(kOrderColumns,
                filtered ? "FROM cached_orders WHERE status = ? "
                           "ORDER BY created_at DESC, rowid DESC"
                         : "FROM cached_orders "
                           "ORDER BY created_at DESC, rowid DESC"));
        if (filtered)
            bindText(query, 1, *status);
        return readAll<CachedOrder>(query, readOrder);
    });
}

QCoro::Task<QSet<QString>> AppDatabase::prescriptionRequiredProductIds()
{
    return run([](SQLite::Database &db) {
        QSet<QString> ids;
        const std::optional<QString> stored = readMeta(db, QStringLiteral("prescription_product_ids"));
        if (!stored || stored->isEmpty())
            return ids;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return ids;
        for (const QJsonValue &value : document.array()) {
            if (!value.isString())
                return QSet<QString>();
            ids.insert(value.toString());
        }
        return ids;
    });
}

// ---- meta store, delta, clear ---------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AppDatabase::getMeta(QString key)
{
    return run([key](SQLite::Database &db) { return readMeta(db, key); });
}

QCoro::Task<> AppDatabase::setMeta(QString key, QString value)
{
    return write([key, value](SQLite::Database &db) { writeMeta(db, key, value); }, { DbTable::SyncMeta });
}

QCoro::Task<> AppDatabase::applyCatalogDelta(CatalogDelta delta)
{
    return write(
        [delta = std::move(delta)](SQLite::Database &db) {
            CatalogWriter writer(db);
            writer.apply(delta);
        },
        kCatalogTables);
}

QCoro::Task<> AppDatabase::clearCatalog()
{
    QList<DbTable> changes = kCatalogTables;
    changes.append(DbTable::SyncMeta);
    // An empty catalog file takes the current one's place: serial numbers and the meta store go with
    // the rest, as they belong to the company being left. Deleting the rows of a large catalog would
    // hold the connection from the next sale for as long as writing them did.
    auto clearing = run(
        [files = m_files](SQLite::Database &) {
            const int generation = files->reserve();
            const QString building = files->buildingPathOf(generation);
            buildCatalogFile(building, {});
            installCatalogFile(building, files->pathOf(generation));
            files->publish(generation);
        },
        changes);
    co_await std::move(clearing);
    followCatalogOnReader();
}

// ---- outbox ---------------------------------------------------------------------------------------

namespace {
// The row's fate is known again: it reached the server, was refused by it, or is gone.
void forgetLostAnswer(SQLite::Database &db, const QString &clientRef)
{
    SQLite::Statement remove(db, "DELETE FROM outbox_lost_answers WHERE client_ref = ?");
    bindText(remove, 1, clientRef);
    remove.exec();
}
} // namespace

QCoro::Task<OutboxSave> AppDatabase::enqueueOrder(OutboxOrdersCompanion row)
{
    QStringList missing;
    if (row.clientRef.isEmpty())
        missing << QStringLiteral("clientRef");
    if (row.payload.isEmpty())
        missing << QStringLiteral("payload");
    if (!row.createdAt.isValid())
        missing << QStringLiteral("createdAt");
    if (!missing.isEmpty()) {
        throw StateError(QStringLiteral("لم تُحفظ العملية: قيم مطلوبة ناقصة (") + missing.join(QStringLiteral(", "))
            + QLatin1Char(')'));
    }
    if (row.companyId)
        row.payload = stampOutboxCompany(row.payload, *row.companyId);

    return write(
        [row = std::move(row)](SQLite::Database &db) {
            SQLite::Statement existing(db, "SELECT status FROM outbox_orders WHERE client_ref = ?");
            bindText(existing, 1, row.clientRef);
            if (existing.executeStep()) {
                if (text(existing.getColumn(0)) != kOutboxPending)
                    return OutboxSave::Duplicate;
                SQLite::Statement update(db,
                    "UPDATE outbox_orders SET payload = ?, warehouse_id = ?, "
                    "customer_name = ?, actor_user_id = ?, work_shift_id = ? "
                    "WHERE client_ref = ? AND status = 'pending'");
                bindAll(update, row.payload, row.warehouseId, row.customerName, row.actorUserId, row.workShiftId,
                    row.clientRef);
                update.exec();
                return OutboxSave::Updated;
            }
            SQLite::Statement insert(db,
                "INSERT INTO outbox_orders (client_ref, kind, warehouse_id, customer_name, "
                "payload, created_at, actor_user_id, work_shift_id) "
                "VALUES (?, COALESCE(?, 'order'), ?, ?, ?, ?, ?, ?)");
            bindAll(insert, row.clientRef, row.kind, row.warehouseId, row.customerName, row.payload, row.createdAt,
                row.actorUserId, row.workShiftId);
            insert.exec();
            return OutboxSave::Inserted;
        },
        { DbTable::OutboxOrders });
}

QCoro::Task<> AppDatabase::markOutbox(
    QString clientRef, QString status, std::optional<QString> error, std::optional<QString> orderNumber)
{
    const qint64 now = toSeconds(m_clock->now());
    if (status == kOutboxSynced) {
        return write(
            [clientRef, orderNumber](SQLite::Database &db) {
                SQLite::Statement update(db,
                    "UPDATE outbox_orders SET status = 'synced', last_error = NULL, "
                    "server_order_number = ?, next_retry_at = NULL "
                    "WHERE client_ref = ? AND status <> 'synced'");
                bindAll(update, orderNumber, clientRef);
                update.exec();
                forgetLostAnswer(db, clientRef);
            },
            { DbTable::OutboxOrders });
    }
    if (status == kOutboxFailed) {
        // One statement: a live post that marks the row synced between a read and a write of the
        // attempts could otherwise be undone. Every right-hand side sees the row before the update.
        return write(
            [clientRef, error, now](SQLite::Database &db) {
                SQLite::Statement update(db,
                    "UPDATE outbox_orders SET attempts = attempts + 1, last_error = ?1, last_attempt_at = ?2, "
                    "status = CASE WHEN attempts + 1 >= ?3 THEN 'failed' ELSE 'pending' END, "
                    "next_retry_at = CASE WHEN attempts + 1 >= ?3 THEN NULL "
                    "ELSE ?2 + 60 * (1 << max(1, min(5, attempts + 1))) END "
                    "WHERE client_ref = ?4 AND status <> 'synced'");
                bindAll(update, error, now, kOutboxMaxAttempts, clientRef);
                update.exec();
                // The server answered for the row itself: had an earlier send of it gone through, the
                // server would have said so under its reference.
                forgetLostAnswer(db, clientRef);
            },
            { DbTable::OutboxOrders });
    }
    return run([](SQLite::Database &) {});
}

QCoro::Task<> AppDatabase::noteOutboxAnswerLost(QString clientRef)
{
    return run(
        [clientRef](SQLite::Database &db) {
            SQLite::Statement insert(db,
                "INSERT OR IGNORE INTO outbox_lost_answers (client_ref) "
                "SELECT client_ref FROM outbox_orders WHERE client_ref = ? AND status <> 'synced'");
            bindText(insert, 1, clientRef);
            insert.exec();
        },
        { DbTable::OutboxOrders });
}

QCoro::Task<QSet<QString>> AppDatabase::outboxLostAnswers()
{
    return run([](SQLite::Database &db) {
        SQLite::Statement query(db,
            "SELECT l.client_ref FROM outbox_lost_answers l JOIN outbox_orders o ON o.client_ref = l.client_ref "
            "WHERE o.status <> 'synced'");
        QSet<QString> refs;
        while (query.executeStep())
            refs.insert(text(query.getColumn(0)));
        return refs;
    });
}

QCoro::Task<> AppDatabase::deferOutbox(QString clientRef, QString error, bool serverAnswered)
{
    const qint64 now = toSeconds(m_clock->now());
    if (!serverAnswered) {
        return run(
            [clientRef, error, now](SQLite::Database &db) {
                SQLite::Statement update(db,
                    "UPDATE outbox_orders SET last_error = ?1, last_attempt_at = ?2, next_retry_at = NULL "
                    "WHERE client_ref = ?3 AND status = 'pending'");
                bindAll(update, error, now, clientRef);
                update.exec();
            },
            { DbTable::OutboxOrders });
    }
    const qint64 first = std::chrono::seconds(outboxRetryDelay(1)).count();
    const qint64 longest = std::chrono::seconds(kOutboxLongestWait).count();
    // The last wait is read from the row itself (its retry time less its last try), so the schema
    // needs no count of server failures. One statement, like markOutbox.
    return run(
        [clientRef, error, now, first, longest](SQLite::Database &db) {
            SQLite::Statement update(db,
                "UPDATE outbox_orders SET last_error = ?1, last_attempt_at = ?2, "
                "next_retry_at = ?2 + CASE WHEN next_retry_at > last_attempt_at "
                "THEN min(?4, max(?3, 2 * (next_retry_at - last_attempt_at))) ELSE ?3 END "
                "WHERE client_ref = ?5 AND status = 'pending'");
            bindAll(update, error, now, first, longest, clientRef);
            update.exec();
        },
        { DbTable::OutboxOrders });
}

QCoro::Task<int> AppDatabase::requeueUnreachedOutbox()
{
    // Only the last error is known of a row: when it is a network failure's, the row may also have
    // been refused before; then it is refused again and fails again, a few requests later.
    return run(
        [](SQLite::Database &db) {
            SQLite::Statement update(db,
                "UPDATE outbox_orders SET status = 'pending', attempts = 0, next_retry_at = NULL "
                "WHERE status = 'failed' AND last_error IN (?, ?)");
            bindText(update, 1, NetworkException::unreachableText());
            bindText(update, 2, NetworkException::timedOutText());
            return update.exec();
        },
        { DbTable::OutboxOrders });
}

namespace {
QList<OutboxOrder> dueOutboxRows(SQLite::Database &db, qint64 now)
{
    // Only the last error is kept of a row: when it is a network failure's, the row's wait (if any)
    // was given by an older build, which spaced out unreached rows as well.
    SQLite::Statement query(db,
        select(kOutboxColumns,
            "FROM outbox_orders WHERE status = 'pending' AND "
            "(next_retry_at IS NULL OR next_retry_at <= ? OR last_error IN (?, ?)) ORDER BY rowid"));
    query.bind(1, static_cast<int64_t>(now));
    bindText(query, 2, NetworkException::unreachableText());
    bindText(query, 3, NetworkException::timedOutText());
    return readAll<OutboxOrder>(query, readOutbox);
}
} // namespace

QCoro::Task<QList<OutboxOrder>> AppDatabase::pendingOutbox()
{
    const qint64 now = toSeconds(m_clock->now());
    return run([now](SQLite::Database &db) { return dueOutboxRows(db, now); });
}

QCoro::Task<QList<OutboxOrder>> AppDatabase::pendingOutbox(std::optional<QString> companyId)
{
    const qint64 now = toSeconds(m_clock->now());
    return run([now, companyId](SQLite::Database &db) {
        QList<OutboxOrder> rows = dueOutboxRows(db, now);
        rows.removeIf([&](const OutboxOrder &row) { return !outboxBelongsTo(row, companyId); });
        return rows;
    });
}

QCoro::Task<QList<OutboxOrder>> AppDatabase::allOutbox()
{
    return run([](SQLite::Database &db) {
        SQLite::Statement query(db, select(kOutboxColumns, "FROM outbox_orders ORDER BY created_at DESC, rowid DESC"));
        return readAll<OutboxOrder>(query, readOutbox);
    });
}

QCoro::Task<> AppDatabase::retryOutbox(QString clientRef)
{
    return run(
        [clientRef](SQLite::Database &db) {
            SQLite::Statement update(db,
                "UPDATE outbox_orders SET status = 'pending', last_error = NULL, "
                "attempts = 0, next_retry_at = NULL "
                "WHERE client_ref = ? AND status <> 'synced'");
            bindText(update, 1, clientRef);
            update.exec();
        },
        { DbTable::OutboxOrders });
}

QCoro::Task<> AppDatabase::deleteOutbox(QString clientRef)
{
    return write(
        [clientRef](SQLite::Database &db) {
            SQLite::Statement remove(db, "DELETE FROM outbox_orders WHERE client_ref = ?");
            bindText(remove, 1, clientRef);
            remove.exec();
            forgetLostAnswer(db, clientRef);
        },
        { DbTable::OutboxOrders });
}

QCoro::Task<qint64> AppDatabase::pendingOutboxCount()
{
    return run([](SQLite::Database &db) -> qint64 {
        return db.execAndGet("SELECT COUNT(client_ref) FROM outbox_orders WHERE status = 'pending'").getInt64();
    });
}

WatchedCount *AppDatabase::watchPendingCount(QObject *parent)
{
    return new WatchedCount(
        *this, DbTable::OutboxOrders, [this] { return pendingOutboxCount(); }, parent);
}

QCoro::Task<qint64> AppDatabase::pendingLostAnswerCount()
{
    return run([](SQLite::Database &db) -> qint64 {
        return db
            .execAndGet("SELECT COUNT(o.client_ref) FROM outbox_orders o JOIN outbox_lost_answers l "
                        "ON l.client_ref = o.client_ref WHERE o.status = 'pending'")
            .getInt64();
    });
}

WatchedCount *AppDatabase::watchPendingLostAnswerCount(QObject *parent)
{
    return new WatchedCount(
        *this, DbTable::OutboxOrders, [this] { return pendingLostAnswerCount(); }, parent);
}
