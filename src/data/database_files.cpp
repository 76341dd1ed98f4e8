#include "data/database_files.h"

#include "data/database_schema.h"
#include "data/database_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcCatalogFiles, "velmar.database")

namespace {

const char *const kCompleteSuffix = ".sqlite";
const char *const kBuildingSuffix = ".sqlite.building";
// How long a connection waits for a lock another of the program's connections holds on a file.
constexpr int kBusyWaitMs = 5000;

std::mutex g_syncObserverMutex;
DiskSyncObserver g_syncObserver;

// Flushes what the system still holds of a file (or, for a folder, of its entries) to the disk.
void syncToDisk(const QString &path, bool folder)
{
    {
        std::lock_guard lock(g_syncObserverMutex);
        if (g_syncObserver)
            g_syncObserver(path, folder);
    }
#ifdef Q_OS_WIN
    // A folder's entries are written through by the file system itself.
    if (folder)
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        _commit(file.handle());
#else
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#endif
}

std::string quoted(const std::string &name)
{
    return "\"" + name + "\"";
}

bool tableIn(SQLite::Database &db, const std::string &schema, const std::string &table)
{
    SQLite::Statement query(
        db, "SELECT COUNT(*) FROM " + quoted(schema) + ".sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    query.executeStep();
    return query.getColumn(0).getInt() > 0;
}

std::vector<std::string> columnsIn(SQLite::Database &db, const std::string &schema, const std::string &table)
{
    // The schema goes as the function's second argument: "held".pragma_table_info(...) would look the
    // table up in every attached file and answer with the first one's columns.
    SQLite::Statement query(db, "SELECT name FROM pragma_table_info(?, ?)");
    query.bind(1, table);
    query.bind(2, schema);
    std::vector<std::string> names;
    while (query.executeStep())
        names.push_back(query.getColumn(0).getString());
    return names;
}

// True when the main file's catalog tables or meta store hold anything.
bool holdsCatalog(SQLite::Database &main)
{
    for (const std::string &table : catalogFileTables()) {
        if (tableIn(main, "main", table)
            && main.execAndGet("SELECT EXISTS (SELECT 1 FROM main." + quoted(table) + ")").getInt() != 0)
            return true;
    }
    return false;
}

// Copies the catalog tables of the file at `path` into the connection's main database, each table in
// its stored order, in one transaction. Names kept without their normalised copy get one, unless
// `asStored` and the table has the columns of this program's: it is then copied as it is, page by page
// rather than row by row (names without their copy are folded as they are read). Columns the other
// file lacks take their defaults; those only it has are left out. The file is only read; another
// connection may be writing it meanwhile, and the copy is of it as it stood when the copy began. It is
// attached for writing all the same: attached read-only, a table with a check constraint would be
// copied row by row.
void copyCatalogTables(SQLite::Database &db, const QString &path, const std::vector<std::string> &tables, bool asStored)
{
    // The program's connections may hold the file a moment (the first to open it sets up its log).
    db.setBusyTimeout(kBusyWaitMs);
    {
        SQLite::Statement attach(db, "ATTACH DATABASE ? AS held");
        attach.bind(1, path.toStdString());
        attach.exec();
    }
    try {
        SQLite::Transaction transaction(db);
        for (const std::string &table : tables) {
            if (!tableIn(db, "held", table))
                continue;
            const std::vector<std::string> present = columnsIn(db, "held", table);
            if (asStored && present == catalogColumns(table)) {
                // Into an empty table of the same columns, this plain form copies the rows and the key
                // (rowids and all) page by page.
                db.exec("INSERT INTO main." + quoted(table) + " SELECT * FROM held." + quoted(table) + ";");
                continue;
            }
            const auto has = [&](const std::string &column) {
                return std::find(present.begin(), present.end(), column) != present.end();
            };
            std::string into;
            std::string from;
            for (const std::string &column : catalogColumns(table)) {
                std::string value;
                if (column == kSearchColumn)
                    value = has(column) ? "COALESCE(\"name_search\", velmar_fold(\"name\"))" : "velmar_fold(\"name\")";
                else if (has(column))
                    value = quoted(column);
                else
                    continue;
                into += (into.empty() ? "" : ", ") + quoted(column);
                from += (from.empty() ? "" : ", ") + value;
            }
            db.exec("INSERT INTO main." + quoted(table) + " (" + into + ") SELECT " + from + " FROM held."
                + quoted(table) + " ORDER BY rowid;");
        }
        transaction.commit();
    } catch (...) {
        db.exec("DETACH DATABASE held;");
        throw;
    }
    db.exec("DETACH DATABASE held;");
}

// A catalog file of this program's schema, copied whole into the connection's empty file, page by
// page (a fraction of the time its rows take, and the keys come along). Its secondary indexes are
// dropped, to be built again in one pass once the pull's rows are in, and its meta store is emptied,
// as by a copy of the rows. False, the connection untouched, for a file of another schema.
bool copyWholeCatalog(SQLite::Database &db, const QString &catalogPath)
{
    // Opened for writing, as the program's own connections open it, so that it may open the file's
    // write-ahead log whatever the state of its index file; and kept from writing.
    SQLite::Database held(catalogPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    held.setBusyTimeout(kBusyWaitMs);
    held.exec("PRAGMA query_only = 1;");
    if (readSchemaVersion(held) != kSchemaVersion)
        return false;
    for (const std::string &table : catalogFileTables()) {
        if (!tableIn(held, "main", table) || columnsIn(held, "main", table) != catalogColumns(table))
            return false;
    }
    // One step under one read transaction: the copy is of the file as it stood when it began.
    sqlite3_backup *backup = sqlite3_backup_init(db.getHandle(), "main", held.getHandle(), "main");
    if (!backup)
        throw SQLite::Exception(db.getHandle());
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), stepped != SQLITE_DONE ? stepped : finished);
    // The copied header names the held file's write-ahead log; this file is written without a journal
    // until it is complete.
    if (db.execAndGet("PRAGMA journal_mode = OFF;").getString() != "off")
        throw std::runtime_error("the new catalog file kept a journal");
    SQLite::Transaction transaction(db);
    dropCatalogIndexes(db);
    db.exec("DELETE FROM sync_meta;");
    transaction.commit();
    return true;
}

void emptyMainCatalog(SQLite::Database &main)
{
    SQLite::Transaction transaction(main);
    for (const std::string &table : catalogFileTables())
        main.exec("DELETE FROM main." + quoted(table) + ";");
    transaction.commit();
}

} // namespace

void copyCachedRows(SQLite::Database &db, const QString &catalogPath)
{
    if (copyWholeCatalog(db, catalogPath))
        return;
    std::vector<std::string> tables = catalogFileTables();
    tables.erase(std::remove(tables.begin(), tables.end(), std::string("sync_meta")), tables.end());
    copyCatalogTables(db, catalogPath, tables, true);
}

void setDiskSyncObserver(DiskSyncObserver observer)
{
    std::lock_guard lock(g_syncObserverMutex);
    g_syncObserver = std::move(observer);
}

// ---- the files -------------------------------------------------------------------------------------

CatalogFiles::CatalogFiles(const QString &mainPath)
{
    const QFileInfo main(mainPath);
    m_dir = main.absolutePath();
    m_prefix = main.completeBaseName() + QStringLiteral(".catalog.");
}

QString CatalogFiles::pathOf(int generation) const
{
    return QDir(m_dir).filePath(m_prefix + QString::number(generation) + QLatin1String(kCompleteSuffix));
}

QString CatalogFiles::buildingPathOf(int generation) const
{
    return QDir(m_dir).filePath(m_prefix + QString::number(generation) + QLatin1String(kBuildingSuffix));
}

QStringList CatalogFiles::filesOf(int generation) const
{
    const QString path = pathOf(generation);
    return { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal") };
}

int CatalogFiles::recover()
{
    removeLeftoverPullReplies();
    const QStringList names = QDir(m_dir).entryList({ m_prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden);
    // "<prefix><generation>.sqlite" is complete; its journal and log carry its name with a suffix.
    // Anything else of the prefix is a building file or belongs to one.
    int newest = 0;
    for (const QString &name : names) {
        const QString rest = name.mid(m_prefix.size());
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        bool ok = false;
        const int generation = rest.left(dot).toInt(&ok);
        if (ok && generation > 0 && rest.mid(dot) == QLatin1String(kCompleteSuffix))
            newest = std::max(newest, generation);
    }
    const QStringList kept = newest > 0 ? filesOf(newest) : QStringList();
    QStringList stale;
    for (const QString &name : names) {
        const QString path = QDir(m_dir).filePath(name);
        if (!kept.contains(path))
            stale.append(path);
    }
    removeFiles(stale);
    std::lock_guard lock(m_mutex);
    m_current = newest;
    m_reserved = std::max(m_reserved, newest);
    return newest;
}

void CatalogFiles::removeLeftoverPullReplies()
{
    // A pull's reply goes away when the pull ends; one still here was left by a run that was stopped
    // during its pull. Only the names the pull gives its replies (kPullReplyTemplate) are touched:
    // the folder is the user's documents folder.
    static const QRegularExpression reply(QStringLiteral("^pull-[A-Za-z0-9]{6}\\.json$"));
    QStringList stale;
    for (const QString &name : QDir(m_dir).entryList({ QStringLiteral("pull-*.json") }, QDir::Files | QDir::Hidden)) {
        if (reply.match(name).hasMatch())
            stale.append(QDir(m_dir).filePath(name));
    }
    removeFiles(stale);
}

int CatalogFiles::reserve()
{
    std::lock_guard lock(m_mutex);
    m_reserved = std::max(m_reserved, m_current.load()) + 1;
    return m_reserved;
}

void CatalogFiles::publish(int generation)
{
    int replaced = 0;
    {
        std::lock_guard lock(m_mutex);
        replaced = m_current.exchange(generation);
        if (replaced > 0 && m_users[replaced] > 0)
            replaced = 0;
    }
    if (replaced > 0)
        retire(replaced);
}

int CatalogFiles::acquireCurrent()
{
    std::lock_guard lock(m_mutex);
    const int generation = m_current.load();
    ++m_users[generation];
    return generation;
}

void CatalogFiles::release(int generation)
{
    {
        std::lock_guard lock(m_mutex);
        const int users = --m_users[generation];
        if (users > 0 || generation == m_current.load())
            return;
        m_users.erase(generation);
    }
    retire(generation);
}

void CatalogFiles::setRemover(std::function<void(QStringList)> remover)
{
    std::lock_guard lock(m_mutex);
    m_remover = std::move(remover);
}

void CatalogFiles::retire(int generation)
{
    std::function<void(QStringList)> remover;
    {
        std::lock_guard lock(m_mutex);
        remover = m_remover;
    }
    if (remover)
        remover(filesOf(generation));
    else
        removeFiles(filesOf(generation));
}

void removeFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcCatalogFiles) << "could not remove" << path;
    }
}

// ---- building and installing --------------------------------------------------------------------------

void buildCatalogFile(const QString &path, const std::function<void(SQLite::Database &)> &fill)
{
    removeFiles(
        { path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm") });
    try {
        {
            SQLite::Database db(
                path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
            registerSearchFunctions(db);
            // Nothing reads this file before it is complete and synced, and a crash leaves it to be
            // removed: a journal and syncs would only double the writing. A cache of a few megabytes
            // does: the file is written in order but for its keys, and a larger one costs more to grow
            // than it saves. The sorts that make the indexes may use a second core.
            db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -16384; "
                    "PRAGMA threads = 1;");
            createCatalogTables(db);
            if (fill)
                fill(db);
            // The indexes once the rows are in: one sorted pass each instead of a tree kept in order
            // through hundreds of thousands of inserts.
            {
                SQLite::Transaction transaction(db);
                createCatalogIndexes(db);
                db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";");
                transaction.commit();
            }
            db.exec("PRAGMA journal_mode = WAL;");
        }
        syncToDisk(path, false);
    } catch (...) {
        removeFiles(
            { path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"), path + QStringLiteral("-shm") });
        throw;
    }
}

void installCatalogFile(const QString &from, const QString &to)
{
    if (!QFile::rename(from, to))
        throw std::runtime_error("could not put the new catalog in place: " + to.toStdString());
    syncToDisk(QFileInfo(to).absolutePath(), true);
}

void prepareCatalog(SQLite::Database &main, const QString &mainPath, CatalogFiles &files)
{
    const int current = files.recover();
    const bool ours = readSchemaVersion(main) <= kSchemaVersion;
    const bool held = holdsCatalog(main);
    if (current > 0 && !(held && ours))
        return;
    const int generation = files.reserve();
    const QString building = files.buildingPathOf(generation);
    bool copied = false;
    if (held) {
        try {
            buildCatalogFile(building,
                [&mainPath](SQLite::Database &db) { copyCatalogTables(db, mainPath, catalogFileTables(), false); });
            copied = true;
        } catch (const std::exception &e) {
            // Kept where it is, and tried again at the next start; the next pull fills the new file.
            qCWarning(lcCatalogFiles) << "the catalog of the main file could not be moved:" << e.what();
            if (current > 0)
                return;
        }
    }
    if (!copied)
        buildCatalogFile(building, {});
    installCatalogFile(building, files.pathOf(generation));
    files.publish(generation);
    if (copied && ours) {
        emptyMainCatalog(main);
        // The emptied tables leave the old catalog's pages free inside the main file (tens of megabytes
        // at catalog size); rewritten, the file is the outbox's size again. It happens once, and a
        // failure keeps the file as it was, only larger.
        try {
            main.exec("VACUUM;");
        } catch (const std::exception &e) {
            qCWarning(lcCatalogFiles) << "the main file could not be compacted:" << e.what();
        }
    }
}

// ---- connections ---------------------------------------------------------------------------------
// Each connection is used by the one thread that opened it, so SQLite's lock around every call on it
// is left out.

std::unique_ptr<SQLite::Database> openWritingConnection(const QString &catalogPath, const QString &mainPath)
{
    auto db
        = std::make_unique<SQLite::Database>(catalogPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    registerSearchFunctions(*db);
    // A full pull's builder reads the file while it is in force, and may be the first to open it.
    db->setBusyTimeout(kBusyWaitMs);
    // A catalog of hundreds of thousands of rows has indexes of tens of megabytes: with SQLite's 2 MB
    // default, a delta reads the same pages again and again.
    db->exec("PRAGMA journal_mode = WAL; PRAGMA cache_size = -32768;");
    {
        SQLite::Statement attach(*db, "ATTACH DATABASE ? AS app");
        attach.bind(1, mainPath.toStdString());
        attach.exec();
    }
    // The outbox keeps a long synced history.
    db->exec("PRAGMA app.cache_size = -32768;");
    return db;
}

std::unique_ptr<SQLite::Database> openReadingConnection(const QString &catalogPath)
{
    // Opened for writing so that it can open the write-ahead log whichever connection comes first,
    // and kept from writing.
    auto db
        = std::make_unique<SQLite::Database>(catalogPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    registerSearchFunctions(*db);
    db->setBusyTimeout(kBusyWaitMs);
    db->exec("PRAGMA query_only = 1;");
    return db;
}
