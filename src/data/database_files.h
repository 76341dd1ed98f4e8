#pragma once

// The catalog's own file beside "employee_app.sqlite". The catalog cache and the meta store live in
// it; the main file keeps the outbox (and its catalog tables, empty, so it stays what a file of
// version 15 is to any program that opens it).
//
// A full pull, and a clear, put a new catalog file in place of the current one: the new one is
// written as a file of its own under a building name, without a journal (nothing depends on it until
// it is complete), synced to disk, and renamed to the next generation's name. That rename is the
// switch: a crash before it leaves the old catalog in force and a building file that the next start
// removes; a crash after it leaves the new one in force and the old one, which the next start removes.
// Every generation has a name of its own because a connection may still be reading the old file when
// the new one comes in: SQLite finds a file's journal and write-ahead log by name, and two files
// taking turns under one name would share them. A file is removed once no connection has it open.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace SQLite {
class Database;
}

// The name of a full or delta pull's reply while it is read, beside the main file: QTemporaryFile puts
// six letters or digits in place of the X's. The start removes any left by a run that was stopped.
inline constexpr char kPullReplyTemplate[] = "pull-XXXXXX.json";

class CatalogFiles
{
public:
    explicit CatalogFiles(const QString &mainPath);

    QString pathOf(int generation) const;
    QString buildingPathOf(int generation) const;

    // At start, before any connection to the catalog: removes the building files of a build or switch
    // that did not finish, the files of replaced catalogs and the replies of pulls that did not end,
    // and makes the newest complete catalog current. 0 when there is none.
    int recover();

    int current() const { return m_current.load(); }
    // A generation number for a new file, above every one in use or handed out.
    int reserve();
    // Makes the generation current. The one it replaces goes when no connection has it open.
    void publish(int generation);

    // A connection opens the current file: counted until it lets go of it.
    int acquireCurrent();
    void release(int generation);
    // Removes files that no connection uses any more; set to hand the work to a thread that holds no
    // connection (a large file takes a while to go). Removes them at once when unset.
    void setRemover(std::function<void(QStringList)> remover);

private:
    void removeLeftoverPullReplies();
    // The file with its journal and write-ahead log.
    QStringList filesOf(int generation) const;
    void retire(int generation);

    QString m_dir;
    QString m_prefix;
    std::atomic<int> m_current { 0 };
    std::mutex m_mutex;
    int m_reserved = 0;
    std::map<int, int> m_users;
    std::function<void(QStringList)> m_remover;
};

void removeFiles(const QStringList &paths);

// Told of each sync to disk of a catalog file, or of its folder once a file has taken a new name, on
// the thread that syncs; for tests, which check that a new catalog is on the disk before its name is.
using DiskSyncObserver = std::function<void(const QString &path, bool folder)>;
void setDiskSyncObserver(DiskSyncObserver observer);

// Writes a new catalog file at `path` (removed first when it is there) on a connection of its own: the
// tables, `fill` (which opens its own transactions; may be empty), the secondary indexes once the rows
// are in, the write-ahead-log mode that the program's connections use, then a sync to disk. The file
// is written without a journal and without syncs; on any failure it is removed and the error thrown.
// `fill` gets the connection before the first transaction, so it may attach other files.
void buildCatalogFile(const QString &path, const std::function<void(SQLite::Database &)> &fill);

// Copies the rows of every catalog table but the meta store from the catalog file at `catalogPath`,
// each table in its stored order, into the connection's tables, in one transaction. The file is only
// read, and may be written by another connection meanwhile: the copy is of the catalog as it stood
// when the copy began. For a file being built, whose tables are still empty.
void copyCachedRows(SQLite::Database &db, const QString &catalogPath);

// Puts a complete file in place under `to` (no file has that name yet) and makes the new name
// durable. Throws when the rename fails.
void installCatalogFile(const QString &from, const QString &to);

// At start, on a connection to the migrated main file: makes sure a catalog file exists and is
// current. A catalog still held in the main file (written by an earlier program, or by one the user
// went back to) is the freshest there is: it becomes a new catalog file, and the main file's copy is
// emptied in one transaction and the file compacted. A file of a newer version than this program's is
// only read, never emptied.
void prepareCatalog(SQLite::Database &main, const QString &mainPath, CatalogFiles &files);

// The connections: the catalog file as their main database, so every statement names the catalog's
// tables as they are named in the main file. The writer has the main file attached as "app" (the
// outbox is found there under its own name); the reader sees the catalog only, and never writes.
std::unique_ptr<SQLite::Database> openWritingConnection(const QString &catalogPath, const QString &mainPath);
std::unique_ptr<SQLite::Database> openReadingConnection(const QString &catalogPath);
