#pragma once

// The point of sale's catalog read from the local cache: the first screen of it, the whole of it, and
// the whole of it kept for the session and kept current by the deltas of the sync.

#include "data/catalog_reads.h"
#include "data/sync_pull_reader.h"
#include "services/pos_cart.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class AppDatabase;

// Reads the active products, categories, rate, stock and every variant from the local database and
// builds the lookups off the UI thread. The rows are read in pieces of a few thousand, each one short
// job on the read-only connection, so a scan or a search asked meanwhile waits for one piece at most.
QCoro::Task<PosCatalog> loadPosCatalog(AppDatabase &db);

// The first `limit` active products with their variants and stock, the categories and the rate: the
// catalog of a first screen, read in a fraction of the whole, in one short read of the read-only
// connection (the count of all the active products is left to countActiveProducts, read after it, so
// that a scan asked as the page opens does not wait behind that count).
struct PosCatalogHead {
    PosCatalog catalog;
    // Fewer active products than `limit`: the head is the whole catalog.
    bool whole = false;
    bool isWhole() const { return whole; }
};
QCoro::Task<PosCatalogHead> loadPosCatalogHead(AppDatabase &db, int limit);

// `held` brought up to the cache after a delta that wrote or deleted the `touched` rows: those rows'
// products are read again (with all their variants and their stock), the categories when the delta
// wrote any, and the rate; the rest of `held` is kept. The result is what loadPosCatalog would read
// now. The new lists are built off the UI thread.
QCoro::Task<PosCatalog> followPosCatalog(AppDatabase &db, PosCatalog held, PullTouched touched);

// Adds products read for a scan or a search to a catalog that holds only part of the cache (the first
// screen while the rest is read): the active ones are appended, their variants and stock taken.
void mergeProducts(PosCatalog &catalog, const ProductsPart &part);

// Lets go of a catalog on a worker thread: freeing a few hundred thousand rows takes longer than a frame.
void releaseOffThread(PosCatalog &&catalog);

// The point of sale's catalog held for the session. It is read once (loadPosCatalog) when a page first
// asks for it and kept when that page closes, so the next opening has its grid, its name search and its
// scans at once; each delta sync is followed by the rows it touched (followPosCatalog) instead of a
// whole read. A write no delta described (a full pull, the cache emptied at a sign-out) makes it read
// the whole catalog again while a page uses it, and drop what it holds otherwise.
class PosCatalogStore : public QObject
{
    Q_OBJECT

public:
    explicit PosCatalogStore(AppDatabase &db, QObject *parent = nullptr);
    ~PosCatalogStore() override;

    // The catalog as last read or followed; check hasCatalog() first.
    const PosCatalog &catalog() const { return m_catalog; }
    bool hasCatalog() const { return m_has; }
    // Counts the catalogs published: a page compares it with the one it shows.
    quint64 version() const { return m_version; }
    // A read or a follow is under way or due: the catalog held may lag the cache.
    bool settling() const { return m_working || m_settleQueued; }

    // Held by a page that shows the catalog. While one is held, the store reads the catalog when it has
    // none and reads it again after a write it cannot follow.
    class Use
    {
    public:
        Use() = default;
        explicit Use(PosCatalogStore *store);
        Use(Use &&other) noexcept;
        Use &operator=(Use &&other) noexcept;
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        ~Use();

    private:
        QPointer<PosCatalogStore> m_store;
    };
    Use use();

    // What a delta sync wrote (everything for a full pull); called by the sync once the pull is applied.
    void follow(const PullTouched &touched);

    // Completes once the catalog held reflects every write made to the cache before the call (read
    // whole or followed), or once there is none to hold because no page uses it.
    SharedFuture<void> settled();

signals:
    // catalog() holds a new catalog: the first read, a whole read again, a delta followed, a new rate.
    void catalogChanged();

private:
    void queueSettle();
    void settle();
    void publish(PosCatalog catalog);
    void drop();
    void resolveSettled();
    static QCoro::Task<> readWhole(QPointer<PosCatalogStore> self);
    static QCoro::Task<> followPending(QPointer<PosCatalogStore> self);

    AppDatabase &m_db;
    PosCatalog m_catalog;
    bool m_has = false;
    quint64 m_version = 0;
    int m_users = 0;
    bool m_working = false;
    bool m_settleQueued = false;
    // The cache's count of catalog writes that m_catalog reflects, and how many writes since then a
    // delta described (their rows are in m_pending). Any other write cannot be followed.
    quint64 m_heldWrites = 0;
    quint64 m_describedWrites = 0;
    PullTouched m_pending;
    bool m_wholeDue = false;
    bool m_readFailed = false;
    // A meta write (the rate) since the last look.
    bool m_metaChanged = false;
    std::optional<Completer<void>> m_settledWaiters;
};
