#include "services/pos_catalog.h"

#include "data/currency.h"
#include "data/database.h"
#include "data/database_search.h"
#include "utils/async.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Rows per piece of the whole read: each piece is a job of a few milliseconds on the read-only
// connection, so a scan queued behind one is still answered at once.
constexpr int kProductPiece = 1000;
constexpr int kVariantPiece = 3000;
constexpr int kStockPiece = 10000;

struct Pieces {
    std::vector<ProductRows> products;
    std::vector<VariantRows> variants;
    std::vector<StockRows> stock;
};

QString foldedName(const CachedProduct &product, const QString &stored)
{
    return stored.isEmpty() ? foldForSearch(product.name) : stored;
}

// The products, their index by id and their names, from the pieces in row order.
void assembleProducts(PosCatalog &catalog, std::vector<ProductRows> &pieces)
{
    qsizetype count = 0;
    qsizetype characters = 0;
    for (const ProductRows &piece : pieces) {
        count += piece.products.size();
        for (const QString &folded : piece.folded)
            characters += folded.size();
    }
    catalog.products.reserve(count);
    catalog.rowids.reserve(count);
    catalog.productIndex.reserve(count);
    NameIndex names;
    names.reserve(count, characters);
    for (ProductRows &piece : pieces) {
        for (qsizetype i = 0; i < piece.products.size(); ++i) {
            names.appendFolded(foldedName(piece.products[i], piece.folded[i]));
            catalog.productIndex.insert(piece.products[i].id, catalog.products.size());
            catalog.products.append(std::move(piece.products[i]));
            catalog.rowids.append(piece.rowids[i]);
        }
        piece = {};
    }
    catalog.names = std::make_shared<const NameIndex>(std::move(names));
}

// Every variant grouped by product and by id, and the stock per product over its variants.
void assembleVariants(PosCatalog &catalog, std::vector<VariantRows> &variants, std::vector<StockRows> &stock)
{
    qsizetype count = 0;
    for (const VariantRows &piece : variants)
        count += piece.variants.size();
    catalog.variantsById.reserve(count);
    for (VariantRows &piece : variants) {
        for (CachedVariant &variant : piece.variants) {
            catalog.variantsByProduct[variant.productId].append(variant);
            catalog.variantsById.insert(variant.id, std::move(variant));
        }
        piece = {};
    }
    // Stock rows of variants that are not cached do not count, as in the grouped query over both tables.
    for (StockRows &piece : stock) {
        for (const auto &[variantId, quantity] : std::as_const(piece.quantities)) {
            const auto it = catalog.variantsById.constFind(variantId);
            if (it != catalog.variantsById.cend())
                catalog.stock[it->productId] += quantity;
        }
        piece = {};
    }
}

PosCatalog assemble(Pieces pieces, QList<CachedCategory> categories, std::optional<RatePair> rate)
{
    PosCatalog catalog;
    catalog.categories = std::move(categories);
    catalog.storedRate = rate;
    // The two halves on two cores; the second runs here instead if no thread has taken it yet.
    PosCatalog variantHalf;
    QFuture<void> variantsDone
        = QtConcurrent::run([&variantHalf, &pieces] { assembleVariants(variantHalf, pieces.variants, pieces.stock); });
    assembleProducts(catalog, pieces.products);
    variantsDone.waitForFinished();
    catalog.variantsByProduct = std::move(variantHalf.variantsByProduct);
    catalog.variantsById = std::move(variantHalf.variantsById);
    catalog.stock = std::move(variantHalf.stock);
    return catalog;
}

// The products of `affected` as `part` reads them now: replaced where they stand; removed when no
// longer active; placed by their row when new or active again. The names follow.
void applyProducts(PosCatalog &next, const ProductsPart &part, const QSet<QString> &affected)
{
    QHash<QString, qsizetype> freshAt;
    for (qsizetype i = 0; i < part.rows.products.size(); ++i)
        freshAt.insert(part.rows.products[i].id, i);
    QSet<qsizetype> removed;
    QList<qsizetype> inserted;
    // Positions whose name changed.
    QSet<qsizetype> renamed;
    for (const QString &id : affected) {
        const qsizetype at = next.productIndex.value(id, -1);
        const qsizetype fresh = freshAt.value(id, -1);
        if (at >= 0 && fresh >= 0) {
            const CachedProduct &row = part.rows.products[fresh];
            if (std::as_const(next.products)[at] == row)
                continue;
            if (std::as_const(next.products)[at].name != row.name)
                renamed.insert(at);
            next.products[at] = row;
        } else if (at >= 0) {
            removed.insert(at);
        } else if (fresh >= 0) {
            inserted.append(fresh);
        }
    }
    const std::shared_ptr<const NameIndex> oldNames = next.names;
    const auto freshFolded
        = [&](qsizetype fresh) { return foldedName(part.rows.products[fresh], part.rows.folded[fresh]); };
    if (!removed.isEmpty() || !inserted.isEmpty()) {
        std::sort(inserted.begin(), inserted.end(),
            [&](qsizetype a, qsizetype b) { return part.rows.rowids[a] < part.rows.rowids[b]; });
        const QList<CachedProduct> &oldProducts = std::as_const(next.products);
        const QList<qint64> oldRowids = next.rowids;
        const bool placed = oldRowids.size() == oldProducts.size();
        QList<CachedProduct> products;
        QList<qint64> rowids;
        const qsizetype count = oldProducts.size() - removed.size() + inserted.size();
        products.reserve(count);
        rowids.reserve(count);
        NameIndex names;
        names.reserve(count, oldNames ? count * 24 : 0);
        qsizetype j = 0;
        const auto takeFresh = [&] {
            const qsizetype fresh = inserted[j++];
            products.append(part.rows.products[fresh]);
            rowids.append(part.rows.rowids[fresh]);
            names.appendFolded(freshFolded(fresh));
        };
        for (qsizetype i = 0; i < oldProducts.size(); ++i) {
            const qint64 rowid = placed ? oldRowids[i] : 0;
            while (placed && j < inserted.size() && part.rows.rowids[inserted[j]] < rowid)
                takeFresh();
            if (removed.contains(i))
                continue;
            products.append(oldProducts[i]);
            rowids.append(rowid);
            if (oldNames && !renamed.contains(i) && oldNames->size() == oldProducts.size())
                names.appendFolded(oldNames->folded(i));
            else
                names.appendFolded(foldForSearch(oldProducts[i].name));
        }
        while (j < inserted.size())
            takeFresh();
        next.products = std::move(products);
        next.rowids = placed ? std::move(rowids) : QList<qint64>();
        next.productIndex.clear();
        next.productIndex.reserve(next.products.size());
        for (qsizetype i = 0; i < next.products.size(); ++i)
            next.productIndex.insert(std::as_const(next.products)[i].id, i);
        next.names = std::make_shared<const NameIndex>(std::move(names));
    } else if (!renamed.isEmpty()) {
        NameIndex names;
        const QList<CachedProduct> &products = std::as_const(next.products);
        names.reserve(products.size(), products.size() * 24);
        for (qsizetype i = 0; i < products.size(); ++i) {
            if (oldNames && !renamed.contains(i) && oldNames->size() == products.size())
                names.appendFolded(oldNames->folded(i));
            else
                names.appendFolded(foldForSearch(products[i].name));
        }
        next.names = std::make_shared<const NameIndex>(std::move(names));
    }
}

// The variants and the stock of `affected` as `part` reads them now. Every variant of an affected
// product is taken out first, then the fresh ones put in, so a variant that moved from one affected
// product to another ends under the new one.
void applyVariantsAndStock(PosCatalog &next, const ProductsPart &part, const QSet<QString> &affected)
{
    for (const QString &id : affected) {
        const QList<CachedVariant> before = next.variantsByProduct.value(id);
        const QList<CachedVariant> after = part.variantsByProduct.value(id);
        if (before == after)
            continue;
        for (const CachedVariant &variant : before)
            next.variantsById.remove(variant.id);
    }
    for (const QString &id : affected) {
        const QList<CachedVariant> before = next.variantsByProduct.value(id);
        const QList<CachedVariant> after = part.variantsByProduct.value(id);
        if (before == after)
            continue;
        if (after.isEmpty())
            next.variantsByProduct.remove(id);
        else
            next.variantsByProduct.insert(id, after);
        for (const CachedVariant &variant : after)
            next.variantsById.insert(variant.id, variant);
    }

    for (const QString &id : affected) {
        const std::optional<qint64> before = next.stockOf(id);
        const auto fresh = part.stock.constFind(id);
        const std::optional<qint64> after = fresh == part.stock.cend() ? std::nullopt : std::optional<qint64>(*fresh);
        if (before == after)
            continue;
        if (after)
            next.stock.insert(id, *after);
        else
            next.stock.remove(id);
    }
}

// `held` with the products of `affected` as `part` reads them now.
PosCatalog applyPart(PosCatalog next, const ProductsPart &part, const QSet<QString> &affected,
    std::optional<QList<CachedCategory>> categories, std::optional<RatePair> rate)
{
    if (categories)
        next.categories = std::move(*categories);
    next.storedRate = rate;
    next.extraVariants.clear();
    applyProducts(next, part, affected);
    applyVariantsAndStock(next, part, affected);
    return next;
}

} // namespace

QCoro::Task<PosCatalog> loadPosCatalog(AppDatabase &db)
{
    // The categories and the rate are read on the other connection meanwhile.
    auto categoriesTask = db.categories();
    auto rateTask = loadStoredRate(db);
    Pieces pieces;
    for (qint64 after = 0;;) {
        auto reading = readActiveProductsAfter(db, after, kProductPiece);
        ProductRows piece = co_await std::move(reading);
        const bool last = piece.products.size() < kProductPiece;
        if (!piece.rowids.isEmpty())
            after = piece.rowids.last();
        pieces.products.push_back(std::move(piece));
        if (last)
            break;
    }
    for (qint64 after = 0;;) {
        auto reading = readVariantsAfter(db, after, kVariantPiece);
        VariantRows piece = co_await std::move(reading);
        const bool last = piece.variants.size() < kVariantPiece;
        after = piece.lastRowid;
        pieces.variants.push_back(std::move(piece));
        if (last)
            break;
    }
    for (qint64 after = 0;;) {
        auto reading = readStockAfter(db, after, kStockPiece);
        StockRows piece = co_await std::move(reading);
        const bool last = piece.quantities.size() < kStockPiece;
        after = piece.lastRowid;
        pieces.stock.push_back(std::move(piece));
        if (last)
            break;
    }
    QList<CachedCategory> categories = co_await std::move(categoriesTask);
    const std::optional<RatePair> rate = co_await std::move(rateTask);
    QFuture<PosCatalog> building
        = QtConcurrent::run([pieces = std::move(pieces), categories = std::move(categories), rate]() mutable {
              return assemble(std::move(pieces), std::move(categories), rate);
          });
    auto built = qCoro(building).waitForFinished();
    co_await std::move(built);
    co_return building.takeResult();
}

QCoro::Task<PosCatalogHead> loadPosCatalogHead(AppDatabase &db, int limit)
{
    auto headTask = readFirstProducts(db, limit);
    auto categoriesTask = db.categories();
    auto rateTask = loadStoredRate(db);
    ProductsPart head = co_await std::move(headTask);
    QList<CachedCategory> categories = co_await std::move(categoriesTask);
    const std::optional<RatePair> rate = co_await std::move(rateTask);
    PosCatalogHead out;
    out.whole = head.rows.products.size() < limit;
    out.catalog = PosCatalog::build(std::move(head.rows.products), std::move(categories), rate,
        std::move(head.variantsByProduct), std::move(head.stock));
    co_return out;
}

QCoro::Task<PosCatalog> followPosCatalog(AppDatabase &db, PosCatalog held, PullTouched touched)
{
    auto rateTask = loadStoredRate(db);
    std::optional<QList<CachedCategory>> categories;
    if (touched.categories) {
        auto reading = db.categories();
        categories = co_await std::move(reading);
    }
    const std::optional<RatePair> rate = co_await std::move(rateTask);

    // The products to read again: those written or deleted, and those whose variants or stock were,
    // under the product a variant had before and the one it has now.
    QSet<QString> affected(touched.products.cbegin(), touched.products.cend());
    QStringList variantIds = touched.variants + touched.stockVariants;
    variantIds.removeDuplicates();
    for (const QString &id : std::as_const(variantIds)) {
        if (const CachedVariant *variant = held.variant(id))
            affected.insert(variant->productId);
    }
    if (!variantIds.isEmpty()) {
        auto reading = readVariantsById(db, variantIds);
        const QList<CachedVariant> variants = co_await std::move(reading);
        for (const CachedVariant &variant : variants)
            affected.insert(variant.productId);
    }
    ProductsPart part;
    if (!affected.isEmpty()) {
        auto reading = readProductsPart(db, QStringList(affected.cbegin(), affected.cend()));
        part = co_await std::move(reading);
    }
    QFuture<PosCatalog> building = QtConcurrent::run(
        [held = std::move(held), part = std::move(part), affected, categories = std::move(categories), rate]() mutable {
            return applyPart(std::move(held), part, affected, std::move(categories), rate);
        });
    auto built = qCoro(building).waitForFinished();
    co_await std::move(built);
    co_return building.takeResult();
}

void mergeProducts(PosCatalog &catalog, const ProductsPart &part)
{
    bool added = false;
    for (qsizetype i = 0; i < part.rows.products.size(); ++i) {
        const CachedProduct &product = part.rows.products[i];
        if (catalog.productIndex.contains(product.id))
            continue;
        catalog.productIndex.insert(product.id, catalog.products.size());
        catalog.products.append(product);
        added = true;
    }
    // The first screen's catalog has no row ids; a partial one keeps none.
    catalog.rowids.clear();
    for (auto it = part.variantsByProduct.cbegin(); it != part.variantsByProduct.cend(); ++it) {
        if (catalog.variantsByProduct.contains(it.key()))
            continue;
        catalog.variantsByProduct.insert(it.key(), *it);
        for (const CachedVariant &variant : *it)
            catalog.variantsById.insert(variant.id, variant);
    }
    for (auto it = part.stock.cbegin(); it != part.stock.cend(); ++it) {
        if (!catalog.stock.contains(it.key()))
            catalog.stock.insert(it.key(), *it);
    }
    if (added) {
        QStringList names;
        names.reserve(catalog.products.size());
        for (const CachedProduct &product : std::as_const(catalog.products))
            names.append(product.name);
        catalog.names = std::make_shared<const NameIndex>(NameIndex::fromNames(names));
    }
}

void releaseOffThread(PosCatalog &&catalog)
{
    QThreadPool::globalInstance()->start([doomed = std::move(catalog)]() mutable { doomed = PosCatalog(); });
}

// ---- the store ----------------------------------------------------------------------------------

PosCatalogStore::Use::Use(PosCatalogStore *store) : m_store(store)
{
    if (m_store)
        ++m_store->m_users;
}

PosCatalogStore::Use::Use(Use &&other) noexcept : m_store(std::exchange(other.m_store, nullptr))
{ }

PosCatalogStore::Use &PosCatalogStore::Use::operator=(Use &&other) noexcept
{
    if (this != &other) {
        if (m_store)
            --m_store->m_users;
        m_store = std::exchange(other.m_store, nullptr);
    }
    return *this;
}

PosCatalogStore::Use::~Use()
{
    if (m_store)
        --m_store->m_users;
}

PosCatalogStore::PosCatalogStore(AppDatabase &db, QObject *parent) : QObject(parent), m_db(db)
{
    connect(&m_db, &AppDatabase::tableChanged, this, [this](DbTable table) {
        if (table == DbTable::OutboxOrders)
            return;
        if (table == DbTable::SyncMeta)
            m_metaChanged = true;
        queueSettle();
    });
}

PosCatalogStore::~PosCatalogStore()
{
    if (m_has)
        releaseOffThread(std::move(m_catalog));
}

PosCatalogStore::Use PosCatalogStore::use()
{
    Use use(this);
    queueSettle();
    return use;
}

void PosCatalogStore::follow(const PullTouched &touched)
{
    ++m_describedWrites;
    if (touched.all || m_wholeDue) {
        m_wholeDue = true;
        m_pending = {};
    } else {
        m_pending.products += touched.products;
        m_pending.variants += touched.variants;
        m_pending.stockVariants += touched.stockVariants;
        m_pending.categories = m_pending.categories || touched.categories;
        if (m_pending.products.size() + m_pending.variants.size() + m_pending.stockVariants.size()
            > PullTouched::kMaxTouched) {
            m_wholeDue = true;
            m_pending = {};
        }
    }
    queueSettle();
}

void PosCatalogStore::queueSettle()
{
    m_readFailed = false;
    // Queued: the sync describes a delta right after the write that signalled it, in the same turn of
    // the event loop, so by the time this runs a described write has its description.
    if (std::exchange(m_settleQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settleQueued = false;
            settle();
        },
        Qt::QueuedConnection);
}

void PosCatalogStore::settle()
{
    if (m_working)
        return; // looked at again when the work ends
    const quint64 writes = m_db.catalogWrites();
    const bool undescribed = writes - m_heldWrites > m_describedWrites;
    if (!m_has) {
        m_pending = {};
        m_describedWrites = 0;
        m_wholeDue = false;
        m_heldWrites = writes;
        if (m_users > 0 && !m_readFailed)
            spawn(readWhole(QPointer<PosCatalogStore>(this)), QStringLiteral("point of sale catalog: read"));
        else
            resolveSettled();
        return;
    }
    if (undescribed || m_wholeDue) {
        if (m_users > 0 && !m_readFailed) {
            spawn(readWhole(QPointer<PosCatalogStore>(this)), QStringLiteral("point of sale catalog: read again"));
            return;
        }
        if (m_users == 0)
            drop();
        resolveSettled();
        return;
    }
    const bool touched = !m_pending.products.isEmpty() || !m_pending.variants.isEmpty()
        || !m_pending.stockVariants.isEmpty() || m_pending.categories;
    if (touched || m_metaChanged) {
        spawn(followPending(QPointer<PosCatalogStore>(this)), QStringLiteral("point of sale catalog: follow"));
        return;
    }
    resolveSettled();
}

SharedFuture<void> PosCatalogStore::settled()
{
    if (!m_settledWaiters)
        m_settledWaiters.emplace();
    const SharedFuture<void> future = m_settledWaiters->future();
    // Looked at from the event loop, after the writes finishing now have been described.
    queueSettle();
    return future;
}

void PosCatalogStore::resolveSettled()
{
    if (m_settledWaiters)
        std::exchange(m_settledWaiters, std::nullopt)->complete();
}

QCoro::Task<> PosCatalogStore::readWhole(QPointer<PosCatalogStore> self)
{
    self->m_working = true;
    // Everything written up to here is in what is read now; writes from here on are looked at after.
    self->m_heldWrites = self->m_db.catalogWrites();
    self->m_describedWrites = 0;
    self->m_pending = {};
    self->m_wholeDue = false;
    self->m_metaChanged = false;
    std::optional<PosCatalog> read;
    try {
        auto reading = loadPosCatalog(self->m_db);
        read = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "point of sale catalog: the cache could not be read:" << e.what();
    }
    if (!self)
        co_return;
    self->m_working = false;
    // A cache that cannot be read is not read again in a loop: the next write or page tries again.
    self->m_readFailed = !read;
    if (read)
        self->publish(std::move(*read));
    self->settle();
}

QCoro::Task<> PosCatalogStore::followPending(QPointer<PosCatalogStore> self)
{
    self->m_working = true;
    self->m_heldWrites = self->m_db.catalogWrites();
    self->m_describedWrites = 0;
    self->m_metaChanged = false;
    PullTouched touched = std::exchange(self->m_pending, {});
    std::optional<PosCatalog> followed;
    try {
        auto following = followPosCatalog(self->m_db, self->m_catalog, std::move(touched));
        followed = co_await std::move(following);
    } catch (const std::exception &) {
        // Followed by a whole read instead.
        if (self)
            self->m_wholeDue = true;
    }
    if (!self)
        co_return;
    self->m_working = false;
    if (followed) {
        const PosCatalog &held = self->m_catalog;
        const bool same = followed->products.constData() == held.products.constData()
            && followed->categories == held.categories && followed->storedRate == held.storedRate
            && followed->variantsById.isSharedWith(held.variantsById) && followed->stock.isSharedWith(held.stock);
        if (!same)
            self->publish(std::move(*followed));
    }
    self->settle();
}

void PosCatalogStore::publish(PosCatalog catalog)
{
    PosCatalog old = std::exchange(m_catalog, std::move(catalog));
    const bool had = std::exchange(m_has, true);
    if (had)
        releaseOffThread(std::move(old));
    ++m_version;
    emit catalogChanged();
}

void PosCatalogStore::drop()
{
    m_pending = {};
    m_describedWrites = 0;
    m_wholeDue = false;
    m_metaChanged = false;
    m_heldWrites = m_db.catalogWrites();
    if (!std::exchange(m_has, false))
        return;
    releaseOffThread(std::exchange(m_catalog, PosCatalog()));
    ++m_version;
    emit catalogChanged();
}
