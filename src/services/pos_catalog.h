#pragma once

// The point of sale's catalog read from the local cache: the first screen of it, the whole of it, and
// the whole of it kept for the session and kept current by the deltas of the sync.

#include "data/catalog_reads.h"
#include "data/currency.h"
#include "data/database_catalog_table.h"
#include "data/sync_pull_reader.h"
#include "services/name_index.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class AppDatabase;

// The cached catalog as the selling screen holds it: its active products in the database's order, each
// at a position, with their variants and stock, held compactly (a CatalogTable) with the lookups by id
// and the name search's index. A copy shares the rows; a product or a variant asked for is made from
// them on the spot.
class PosCatalog
{
public:
    PosCatalog();

    // From lists read whole (a first screen, a part, a test's rows).
    static PosCatalog build(QList<CachedProduct> products, QList<CachedCategory> categories,
        std::optional<RatePair> storedRate, QHash<QString, QList<CachedVariant>> variantsByProduct,
        QHash<QString, qint64> stock);
    // From a table as the whole read finished it.
    static PosCatalog fromTable(
        CatalogTableBuilder::Built built, QList<CachedCategory> categories, std::optional<RatePair> storedRate);
    // The rows of `built` in place of these, the rest (categories, rate, extra variants) kept.
    void setRows(CatalogTableBuilder::Built built);

    // Active products.
    qsizetype size() const { return m_table->productCount(); }
    bool isEmpty() const { return size() == 0; }
    CachedProduct productAt(qsizetype i) const { return m_table->product(i); }
    QString idAt(qsizetype i) const { return m_table->productId(i); }
    std::optional<qint64> stockAt(qsizetype i) const { return m_table->stock(i); }
    qsizetype variantCountAt(qsizetype i) const { return m_table->variantCountOf(i); }
    // The position of the product of that id, or -1.
    qsizetype indexOf(const QString &productId) const { return m_table->findProduct(productId); }
    bool holds(const QString &productId) const { return indexOf(productId) >= 0; }

    // The rate dollar prices are sold at: the stored one only while its selling rate is usable.
    std::optional<RatePair> saleRate() const;
    std::optional<CachedProduct> product(const QString &id) const;
    // A variant of the lists, else one of extraVariants.
    std::optional<CachedVariant> variant(const QString &id) const;
    // The product's variants in the cache's order, its product active or not.
    QList<CachedVariant> variantsOf(const QString &productId) const;
    // True when the lists hold at least one variant of the product.
    bool hasVariantsOf(const QString &productId) const;
    // The product's only variant; none with no variant or several.
    std::optional<CachedVariant> singleVariant(const QString &productId) const;
    std::optional<qint64> stockOf(const QString &productId) const;

    // The products' names in the search's folded form (foldForSearch), by position.
    const std::shared_ptr<const NameIndex> &names() const { return m_names; }
    // The positions of the products of that category (none: every one), in order.
    QList<qsizetype> inCategory(const std::optional<QString> &categoryId) const;

    // Every product, every variant of the lists, and every row id, made whole: for a few rows and for
    // tests, never for the catalog of a shop.
    QList<CachedProduct> allProducts() const;
    QHash<QString, CachedVariant> allVariants() const;
    QList<qint64> rowids() const;

    const CatalogTable &table() const { return *m_table; }
    // True when both hold the very same rows (one is a copy of the other).
    bool sharesRowsWith(const PosCatalog &other) const { return m_table == other.m_table; }

    QList<CachedCategory> categories;
    // As stored by the last pull; may be missing or unusable.
    std::optional<RatePair> storedRate;
    // Variants met after the lists were read (a scanned code the cache has and the lists do not hold
    // yet), so a cart line of one is priced and counted like the others.
    QHash<QString, CachedVariant> extraVariants;

private:
    std::shared_ptr<const CatalogTable> m_table;
    std::shared_ptr<const NameIndex> m_names;
};

// Reads the active products, categories, rate, stock and every variant from the local database into
// the compact table (readCatalogTable), building the lookups off the UI thread. The rows are read in
// pieces of a few thousand, each one short job: the products on the read-only connection, the variants
// and their stock beside them on the worker's, so a scan, a search, the rows a page scrolled to or a
// write, asked meanwhile, wait for one piece at most.
QCoro::Task<PosCatalog> loadPosCatalog(AppDatabase &db);

// The first `limit` active products with their variants and stock, the categories and the rate: the
// catalog of a first screen, read in a fraction of the whole, in one short read of the read-only
// connection (the count of all the active products is left to countActiveProducts, read on the other
// connection, so that a scan asked as the page opens does not wait behind that count).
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
// screen while the rest is read): the active ones it does not hold yet are appended after the others,
// whose positions stay, with their variants and stock.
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
    // How many times the whole catalog was read (the first read and each read again after a write no
    // delta described).
    quint64 wholeReads() const { return m_wholeReads; }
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
    quint64 m_wholeReads = 0;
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
