// Applying the catalog pull's reply. A delta is a few thousand rows at most and is applied on the
// catalog's tables in one transaction with the pull's rates, prescription list and server time. A full
// pull is the whole catalog, hundreds of thousands of rows: it is written into a new catalog file on
// the builder's thread, which holds no connection the sales or the scans use, and the file then takes
// the current one's place (database_files.h): the catalog changes all at once or not at all. Like a
// delta, a full pull goes over the cache: the new file starts as a copy of the cached rows, in their
// order, and the reply's rows update theirs in place or come after them; only the reply's deletion
// markers remove rows.

#include "data/database.h"

#include "data/database_files.h"
#include "data/database_schema.h"
#include "data/sync_pull_reader.h"

#include <QScopeGuard>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <string>

namespace {

const QList<DbTable> kPulledTables = {
    DbTable::CachedProducts,
    DbTable::CachedVariants,
    DbTable::CachedCategories,
    DbTable::CachedWarehouses,
    DbTable::CachedStock,
    DbTable::CachedOrders,
    DbTable::CachedSerials,
    DbTable::SyncMeta,
};

// How long the reading of a reply goes on between two looks at a stop of the program.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

} // namespace

QCoro::Task<PullCounts> AppDatabase::applyPullFile(QString path, bool fullPull)
{
    return write(
        [path, fullPull](SQLite::Database &db) { return applyPullReply(db, PullInput::fromFile(path), fullPull); },
        kPulledTables);
}

QCoro::Task<PulledCatalog> AppDatabase::stagePull(QString path)
{
    const quint64 writesBefore = m_catalogWrites;
    const int generation = m_files->reserve();
    const QString building = m_files->buildingPathOf(generation);
    auto build = offload([path, building, files = m_files, stopping = m_stopping] {
        PulledCatalog pulled;
        // The catalog in force as the building begins. A write to it that this copy misses ends after
        // catalogWritesBefore was taken, and the pull is then dropped rather than switched in.
        const int cached = files->acquireCurrent();
        const auto releaseCached = qScopeGuard([&] { files->release(cached); });
        buildCatalogFile(building, [&](SQLite::Database &db) {
            if (cached > 0)
                copyCachedRows(db, files->pathOf(cached));
            if (*stopping)
                throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
            SQLite::Transaction transaction(db);
            PullReader reader(db, PullInput::fromFile(path), true, true);
            while (!reader.readSome(std::chrono::steady_clock::now() + kStopCheck)) {
                if (*stopping)
                    throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة"));
            }
            reader.applyDeletions();
            reader.meta().write(db);
            pulled.counts = reader.counts();
            pulled.meta = reader.meta();
            transaction.commit();
        });
        return pulled;
    });
    PulledCatalog pulled = co_await std::move(build);
    pulled.generation = generation;
    pulled.catalogWritesBefore = writesBefore;
    co_return pulled;
}

QCoro::Task<> AppDatabase::switchToPulledCatalog(PulledCatalog pulled)
{
    auto swap = run(
        [files = m_files, generation = pulled.generation](SQLite::Database &db) {
            const QString building = files->buildingPathOf(generation);
            // Never back to an older catalog: a clear made after this file was begun has its own.
            if (files->current() >= generation) {
                removeFiles({ building });
                throw StateError(QStringLiteral("تغيّر الكتالوج المحلي أثناء المزامنة"));
            }
            {
                SQLite::Statement attach(db, "ATTACH DATABASE ? AS incoming");
                attach.bind(1, building.toStdString());
                attach.exec();
            }
            try {
                SQLite::Transaction transaction(db);
                db.exec("INSERT OR IGNORE INTO incoming.sync_meta (key, value) SELECT key, value FROM main.sync_meta;");
                transaction.commit();
            } catch (...) {
                db.exec("DETACH DATABASE incoming;");
                throw;
            }
            db.exec("DETACH DATABASE incoming;");
            installCatalogFile(building, files->pathOf(generation));
            files->publish(generation);
        },
        kPulledTables);
    co_await std::move(swap);
    followCatalogOnReader();
}

QCoro::Task<> AppDatabase::dropPulledCatalog(PulledCatalog pulled)
{
    return offload([building = m_files->buildingPathOf(pulled.generation)] {
        removeFiles({ building, building + QStringLiteral("-journal"), building + QStringLiteral("-wal"),
            building + QStringLiteral("-shm") });
    });
}
