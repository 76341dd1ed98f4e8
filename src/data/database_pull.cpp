// Applying the catalog pull's reply. A delta is a few thousand rows at most and is applied on the cache's
// tables in one transaction. A full pull of a large catalog is hundreds of thousands of rows: written
// in one transaction it would hold the one writing connection for seconds, and a sale saved meanwhile
// would wait for all of it. It is built instead in staging copies of the catalog tables, in
// transactions of a fraction of a second with the sales and scans queued meanwhile running between
// them, and the copies then take the tables' place in one short transaction with the pull's rates,
// prescription list and server time: the catalog changes all at once or not at all.

#include "data/database.h"

#include "data/database_catalog.h"
#include "data/database_schema.h"
#include "data/sync_pull_reader.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <limits>
#include <string>

namespace {

// The longest one piece of a staged pull holds the connection: a sale saved during a full pull waits
// at most about this long for its turn.
constexpr auto kPieceTime = std::chrono::milliseconds(50);
// Rows copied from a catalog table to its staging copy per statement.
constexpr int kCopyRows = 500;

const char *const kNext = "_next";
const char *const kOld = "_old";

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

struct StagedWork {
    enum class Phase { Prepare, Copy, Read, Delete, Done };
    Phase phase = Phase::Prepare;
    QString path;
    // The table being copied and the last rowid copied from it.
    size_t table = 0;
    qint64 copiedUpTo = 0;
    std::unique_ptr<PullReader> reader;
};

// Copies the cache's rows into the staging copies, in their order, until the deadline; true when all
// are copied.
bool copyCachedRows(SQLite::Database &db, StagedWork &work, std::chrono::steady_clock::time_point deadline)
{
    const std::vector<std::string> &tables = pullTableNames();
    while (work.table < tables.size()) {
        const std::string &table = tables[work.table];
        SQLite::Statement bound(
            db, "SELECT rowid FROM \"" + table + "\" WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?");
        bound.bind(1, static_cast<int64_t>(work.copiedUpTo));
        bound.bind(2, kCopyRows - 1);
        const bool more = bound.executeStep();
        const qint64 upTo = more ? bound.getColumn(0).getInt64() : std::numeric_limits<qint64>::max();
        SQLite::Statement copy(db,
            "INSERT INTO \"" + table + kNext + "\" SELECT * FROM \"" + table
                + "\" WHERE rowid > ? AND rowid <= ? ORDER BY rowid");
        copy.bind(1, static_cast<int64_t>(work.copiedUpTo));
        copy.bind(2, static_cast<int64_t>(upTo));
        copy.exec();
        if (more) {
            work.copiedUpTo = upTo;
        } else {
            ++work.table;
            work.copiedUpTo = 0;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return work.table >= tables.size();
}

bool tableExists(SQLite::Database &db, const std::string &name)
{
    SQLite::Statement exists(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    exists.bind(1, name);
    exists.executeStep();
    return exists.getColumn(0).getInt() > 0;
}

// One piece of a long job: its own transaction, at the lower sync level (the pieces of a pull that is
// lost with the power are simply done again), committed and then checkpointed so the write-ahead log
// stays short and the next sale's commit does not pay for copying the pull's pages into the file.
template<typename F> void inPiece(SQLite::Database &db, F &&body)
{
    const auto deadline = std::chrono::steady_clock::now() + kPieceTime;
    db.exec("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0;");
    try {
        SQLite::Transaction transaction(db);
        body(deadline);
        transaction.commit();
    } catch (...) {
        db.exec("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 1000;");
        throw;
    }
    db.exec("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 1000;");
    db.exec("PRAGMA wal_checkpoint(PASSIVE);");
}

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
    auto work = std::make_shared<StagedWork>();
    work->path = path;
    auto staging = runInPieces([work](SQLite::Database &db) -> std::optional<PulledCatalog> {
        std::optional<PulledCatalog> pulled;
        inPiece(db, [&](std::chrono::steady_clock::time_point deadline) {
            switch (work->phase) {
            case StagedWork::Phase::Prepare:
                dropPullTables(db, kNext);
                createPullTables(db, kNext);
                // The indexes grow with the rows, a piece at a time: made afterwards, each would be one
                // sorted pass over its whole table, holding the connection from a sale for as long.
                for (const std::string &index : pullIndexStatements(db, kNext))
                    db.exec(index);
                work->phase = StagedWork::Phase::Copy;
                break;
            case StagedWork::Phase::Copy:
                if (copyCachedRows(db, *work, deadline))
                    work->phase = StagedWork::Phase::Read;
                break;
            case StagedWork::Phase::Read:
                if (!work->reader)
                    work->reader = std::make_unique<PullReader>(db, PullInput::fromFile(work->path), true, kNext);
                if (work->reader->readSome(deadline))
                    work->phase = StagedWork::Phase::Delete;
                break;
            case StagedWork::Phase::Delete:
                work->reader->applyDeletions();
                pulled = PulledCatalog { work->reader->counts(), work->reader->meta() };
                work->phase = StagedWork::Phase::Done;
                break;
            case StagedWork::Phase::Done:
                break;
            }
        });
        // Its statements are the connection's: finished with on the worker.
        if (work->phase == StagedWork::Phase::Done)
            work->reader.reset();
        return pulled;
    });
    PulledCatalog pulled = co_await std::move(staging);
    pulled.catalogWritesBefore = writesBefore;
    co_return pulled;
}

QCoro::Task<> AppDatabase::switchToPulledCatalog(PulledCatalog pulled)
{
    auto swap = write(
        [pulled = std::move(pulled)](SQLite::Database &db) {
            for (const std::string &table : pullTableNames()) {
                db.exec("ALTER TABLE \"" + table + "\" RENAME TO \"" + table + kOld + "\";");
                db.exec("ALTER TABLE \"" + table + kNext + "\" RENAME TO \"" + table + "\";");
            }
            pulled.meta.write(db);
        },
        kPulledTables);
    co_await std::move(swap);
    auto cleanup = removeReplacedCatalog();
    co_await std::move(cleanup);
}

QCoro::Task<> AppDatabase::removeReplacedCatalog()
{
    // Dropping a table of a large catalog at once takes as long as writing it: its rows go a few hundred
    // at a time, then the empty table.
    auto table = std::make_shared<size_t>(0);
    auto removing = runInPieces([table](SQLite::Database &db) -> std::optional<bool> {
        const std::vector<std::string> &tables = pullTableNames();
        inPiece(db, [&](std::chrono::steady_clock::time_point deadline) {
            while (*table < tables.size()) {
                const std::string name = tables[*table] + kOld;
                if (!tableExists(db, name)) {
                    ++*table;
                    continue;
                }
                bool empty = false;
                {
                    SQLite::Statement remove(db,
                        "DELETE FROM \"" + name + "\" WHERE rowid IN (SELECT rowid FROM \"" + name
                            + "\" ORDER BY rowid LIMIT 500)");
                    while (!empty && std::chrono::steady_clock::now() < deadline) {
                        remove.reset();
                        empty = remove.exec() == 0;
                    }
                }
                if (!empty)
                    return;
                db.exec("DROP TABLE \"" + name + "\";");
                ++*table;
            }
        });
        if (*table < tables.size())
            return std::nullopt;
        return true;
    });
    co_await std::move(removing);
}

QCoro::Task<> AppDatabase::dropPulledCatalog()
{
    return run([](SQLite::Database &db) { dropPullTables(db, kNext); });
}
