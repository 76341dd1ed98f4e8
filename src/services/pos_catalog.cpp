/*
 * Builds the selling screen's catalog from rows of the local cache and keeps one current for the
 * session. A PosCatalog's rows sit in an immutable table and a matching name index behind shared
 * pointers, so building, merging and following each run the rows through a CatalogTableBuilder and
 * then swap both pointers in setRows(). The store funnels table signals, new uses, described
 * deltas and waiters into one queued settle(), which compares write counts to choose between a
 * whole read, a follow, a drop or nothing. A read or a follow calls settle() again when it ends,
 * so writes that landed meanwhile are picked up.
 */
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

// What the till holds of a product or a variant: the columns its table keeps.
CachedProduct heldForm(CachedProduct product)
{
    // applyPart() compares a freshly read product with one made from the held table. A field left
    // set on one side only, such as updatedAt, would make an unchanged product count as replaced.
    product.productionDate.reset();
    product.expiryDate.reset();
    product.warrantyMonths.reset();
    product.updatedAt.reset();
    product.isActive = true;
    return product;
}

CachedVariant heldForm(CachedVariant variant)
{
    // Cleared for the same comparison in applyPart(), where whole variant lists are matched.
    variant.updatedAt.reset();
    return variant;
}

QList<CachedVariant> heldForm(QList<CachedVariant> variants)
{
    // Each variant is moved out of the list and its held form moved back into the same slot, so
    // the order, which counts in the comparison, stays.
    for (CachedVariant &variant : variants)
        variant = heldForm(std::move(variant));
    return variants;
}

std::optional<QString> foldedOf(const ProductRows &rows, qsizetype i)
{
    // value() gives an empty string past the end of the list, so a missing folded name and an
    // empty one both come out as nullopt.
    const QString folded = rows.folded.value(i);
    return folded.isEmpty() ? std::nullopt : std::optional<QString>(folded);
}

std::optional<qint64> stockIn(const QHash<QString, qint64> &stock, const QString &productId)
{
    // Nullopt means the hash has no entry for the product, which is kept apart from a stock of 0.
    const auto it = stock.constFind(productId);
    return it == stock.cend() ? std::nullopt : std::optional<qint64>(*it);
}

// `held` with the products of `affected` as `part` reads them now: replaced where they stand; removed
// when no longer active; placed by their row when new or active again; their variants and stock taken
// from `part`. Nothing changed gives `held` itself, its rows still shared.
PosCatalog applyPart(PosCatalog held, const ProductsPart &part, const QSet<QString> &affected,
    std::optional<QList<CachedCategory>> categories, std::optional<RatePair> rate)
{
    PosCatalog next = std::move(held);
    // Categories come only when the delta wrote some; nullopt keeps the held ones. The rate is the
    // opposite: it is taken as read, so a rate gone from the cache is cleared here too.
    if (categories)
        next.categories = std::move(*categories);
    next.storedRate = rate;
    next.extraVariants.clear();

    // A reference into the table that `next` still owns. The builder and the lookups below read
    // from it, so setRows(), which may free that table, has to come last.
    const CatalogTable &old = next.table();
    QHash<QString, qsizetype> freshAt;
    for (qsizetype i = 0; i < part.rows.products.size(); ++i)
        freshAt.insert(part.rows.products[i].id, i);
    QSet<qsizetype> removed;
    QHash<qsizetype, qsizetype> replaced;
    QList<qsizetype> inserted;
    // The variants of products not held, by product, read once rather than once for each such product.
    QHash<QString, QList<CachedVariant>> orphans;
    if (old.hasOrphanVariants()) {
        for (qsizetype v = 0; v < old.variantCount(); ++v) {
            if (old.variantProduct(v) < 0)
                orphans[old.variantProductId(v)].append(old.variant(v));
        }
    }
    // Tracks whether the rows differ at all. It stays false when a delta rewrote products with the
    // values already held, and the rebuild is then skipped.
    bool changed = false;
    for (const QString &id : affected) {
        const qsizetype at = old.findProduct(id);
        const qsizetype fresh = freshAt.value(id, -1);
        const QList<CachedVariant> after = heldForm(part.variantsByProduct.value(id));
        // Lists are compared in order, so the same variants in another order count as a change. A
        // change in variants alone sets the flag without marking the product as replaced.
        if ((at >= 0 ? next.variantsOf(id) : orphans.value(id)) != after)
            changed = true;
        // The two positions pick the case, -1 meaning absent. Held at 4 and read at 0 maps 4 to 0
        // if the product or its stock differs; held at 4 and read at -1 removes it; held at -1 and
        // read at 2 inserts it. With both at -1 only the variants matter.
        if (at >= 0 && fresh >= 0) {
            if (old.product(at) != heldForm(part.rows.products[fresh]) || old.stock(at) != stockIn(part.stock, id)) {
                replaced.insert(at, fresh);
                changed = true;
            }
        } else if (at >= 0) {
            removed.insert(at);
            changed = true;
        } else if (fresh >= 0) {
            inserted.append(fresh);
            changed = true;
        }
    }
    // Returned without setRows(), so the table pointer is still the one `held` came with.
    // followPending() sees that through sharesRowsWith() and can skip publishing.
    if (!changed)
        return next;

    // `affected` is a hash set, so the new products were gathered in no useful order. The merge
    // below needs them by ascending row id.
    std::sort(inserted.begin(), inserted.end(),
        [&](qsizetype a, qsizetype b) { return part.rows.rowids.value(a) < part.rows.rowids.value(b); });
    // Without row ids in the held table there is no place to compare against, and the new products
    // all go to the end.
    const bool placed = old.hasRowids();
    // Products that did not change carry their folded name over from this index; replaced and new
    // ones take theirs from the part.
    const NameIndex &names = *next.names();
    CatalogTableBuilder builder(&old);
    builder.reserve(old.productCount() + inserted.size(), old.variantCount() + affected.size());
    const auto addFresh = [&](qsizetype fresh) {
        const CachedProduct &product = part.rows.products[fresh];
        builder.addProduct(
            product, foldedOf(part.rows, fresh), part.rows.rowids.value(fresh), stockIn(part.stock, product.id));
    };
    // Merges two lists sorted by row id. With held rows 10, 20, 30 and new rows 15, 40, the loop
    // writes 10, 15, 20, 30 and the loop after it appends 40.
    qsizetype j = 0;
    for (qsizetype i = 0; i < old.productCount(); ++i) {
        while (placed && j < inserted.size() && part.rows.rowids.value(inserted[j]) < old.rowid(i))
            addFresh(inserted[j++]);
        if (removed.contains(i))
            continue;
        // A replaced product is written at the turn of the old one, so it keeps its place among
        // the products around it.
        if (const auto it = replaced.constFind(i); it != replaced.cend())
            addFresh(*it);
        else
            builder.addProductFrom(old, i, names.folded(i));
    }
    while (j < inserted.size())
        addFresh(inserted[j++]);
    // Every variant of an affected product is taken out, then the fresh ones put in, so a variant that
    // moved from one affected product to another ends under the new one.
    std::vector<bool> affectedAt(size_t(old.productCount()), false);
    for (const QString &id : affected) {
        if (const qsizetype at = old.findProduct(id); at >= 0)
            affectedAt[size_t(at)] = true;
    }
    // A variant of a held product is tested by a flag at the product's position, which spares a
    // string lookup for each. Only variants whose product is not held, marked by a negative
    // position, are looked up by id.
    for (qsizetype v = 0; v < old.variantCount(); ++v) {
        const qsizetype product = old.variantProduct(v);
        if (product >= 0 ? !affectedAt[size_t(product)] : !affected.contains(old.variantProductId(v)))
            builder.addVariantFrom(old, v);
    }
    // Runs over removed products as well. Variants the part still has for one go back in and are
    // then found as variants of a product not held.
    for (const QString &id : affected) {
        for (const CachedVariant &variant : part.variantsByProduct.value(id))
            builder.addVariant(variant);
    }
    next.setRows(builder.finish());
    return next;
}

} // namespace

// ---- the catalog ----------------------------------------------------------------------------------

PosCatalog::PosCatalog() : m_table(std::make_shared<const CatalogTable>()), m_names(std::make_shared<const NameIndex>())
{ }

PosCatalog PosCatalog::build(QList<CachedProduct> products, QList<CachedCategory> categories,
    std::optional<RatePair> storedRate, QHash<QString, QList<CachedVariant>> variantsByProduct,
    QHash<QString, qint64> stock)
{
    // Row ids are passed as 0 and folded names as nullopt, because the lists given here carry
    // neither.
    CatalogTableBuilder builder;
    qsizetype variants = 0;
    for (const QList<CachedVariant> &list : std::as_const(variantsByProduct))
        variants += list.size();
    builder.reserve(products.size(), variants);
    for (const CachedProduct &product : std::as_const(products))
        builder.addProduct(product, std::nullopt, 0, stockIn(stock, product.id));
    // The products' own variants in the products' order, then those of products not held.
    for (const CachedProduct &product : std::as_const(products)) {
        for (const CachedVariant &variant : variantsByProduct.value(product.id))
            builder.addVariant(variant);
    }
    QSet<QString> held;
    for (const CachedProduct &product : std::as_const(products))
        held.insert(product.id);
    // These follow the hash's order, so the order between products not held is unspecified, while
    // the variants of one product stay in their list's order.
    for (auto it = variantsByProduct.cbegin(); it != variantsByProduct.cend(); ++it) {
        if (held.contains(it.key()))
            continue;
        for (const CachedVariant &variant : *it)
            builder.addVariant(variant);
    }
    return fromTable(builder.finish(), std::move(categories), storedRate);
}

PosCatalog PosCatalog::fromTable(
    CatalogTableBuilder::Built built, QList<CachedCategory> categories, std::optional<RatePair> storedRate)
{
    PosCatalog catalog;
    catalog.categories = std::move(categories);
    catalog.storedRate = storedRate;
    catalog.setRows(std::move(built));
    return catalog;
}

void PosCatalog::setRows(CatalogTableBuilder::Built built)
{
    // The index and the table are replaced together because position i must mean the same product
    // in both. Copies made earlier keep the old pair through their own pointers, but a reference
    // taken from table() or names() on this object must not be used after this call.
    m_names = std::make_shared<const NameIndex>(
        NameIndex::fromJoined(std::move(built.folded), std::move(built.foldedStarts)));
    m_table = std::make_shared<const CatalogTable>(std::move(built.table));
}

std::optional<RatePair> PosCatalog::saleRate() const
{
    // Only the selling rate is tested. A stored pair that fails the test stays in storedRate, so
    // callers that price goods should ask here and handle nullopt.
    if (storedRate && isUsableRate(storedRate->sell))
        return storedRate;
    return std::nullopt;
}

std::optional<CachedProduct> PosCatalog::product(const QString &id) const
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return std::nullopt;
    return m_table->product(at);
}

std::optional<CachedVariant> PosCatalog::variant(const QString &id) const
{
    // The table is asked first, so once a variant is in the lists its row there wins over an entry
    // of the same id in extraVariants.
    const qsizetype at = m_table->findVariant(id);
    if (at >= 0)
        return m_table->variant(at);
    const auto extra = extraVariants.constFind(id);
    if (extra == extraVariants.cend())
        return std::nullopt;
    return *extra;
}

QList<CachedVariant> PosCatalog::variantsOf(const QString &productId) const
{
    QList<CachedVariant> variants;
    const qsizetype at = indexOf(productId);
    // A held product returns here even with no variants, so the scan of the whole variant table
    // below is paid only for ids that are not held.
    if (at >= 0) {
        const qsizetype count = m_table->variantCountOf(at);
        variants.reserve(count);
        for (qsizetype k = 0; k < count; ++k)
            variants.append(m_table->variant(m_table->variantOf(at, k)));
        return variants;
    }
    // A product not held: its variants are the few whose product is not active.
    if (m_table->hasOrphanVariants()) {
        for (qsizetype j = 0; j < m_table->variantCount(); ++j) {
            if (m_table->variantProduct(j) < 0 && m_table->variantProductId(j) == productId)
                variants.append(m_table->variant(j));
        }
    }
    return variants;
}

bool PosCatalog::hasVariantsOf(const QString &productId) const
{
    const qsizetype at = indexOf(productId);
    // Answered from a count for a held product, without making the variants. Entries in
    // extraVariants do not count, in either branch.
    if (at >= 0)
        return m_table->variantCountOf(at) > 0;
    return !variantsOf(productId).isEmpty();
}

std::optional<CachedVariant> PosCatalog::singleVariant(const QString &productId) const
{
    const qsizetype at = indexOf(productId);
    if (at < 0) {
        // A product not held has no position to count from, so its variants are gathered first;
        // two or more give nullopt just as none does.
        const QList<CachedVariant> variants = variantsOf(productId);
        return variants.size() == 1 ? std::optional<CachedVariant>(variants.first()) : std::nullopt;
    }
    if (m_table->variantCountOf(at) != 1)
        return std::nullopt;
    return m_table->variant(m_table->variantOf(at, 0));
}

std::optional<qint64> PosCatalog::stockOf(const QString &productId) const
{
    const qsizetype at = indexOf(productId);
    // Nullopt here means the product is not held, but a held product without a stock figure gives
    // nullopt as well. Use holds() to tell the two apart.
    if (at < 0)
        return std::nullopt;
    return m_table->stock(at);
}

QList<qsizetype> PosCatalog::inCategory(const std::optional<QString> &categoryId) const
{
    QList<qsizetype> shown;
    if (!categoryId) {
        shown.resize(size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            shown[i] = i;
        return shown;
    }
    // The category is turned into the table's integer key once, and the loop then compares
    // integers instead of strings. A negative key means the table does not know the category, so
    // the result is empty.
    const int key = m_table->categoryKeyOf(categoryId);
    if (key < 0)
        return shown;
    for (qsizetype i = 0; i < size(); ++i) {
        if (m_table->categoryKey(i) == key)
            shown.append(i);
    }
    return shown;
}

QList<CachedProduct> PosCatalog::allProducts() const
{
    QList<CachedProduct> products;
    products.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        products.append(m_table->product(i));
    return products;
}

QHash<QString, CachedVariant> PosCatalog::allVariants() const
{
    QHash<QString, CachedVariant> variants;
    variants.reserve(m_table->variantCount());
    for (qsizetype j = 0; j < m_table->variantCount(); ++j) {
        CachedVariant variant = m_table->variant(j);
        // insert() would overwrite, so this test makes the first variant win when an id occurs
        // twice.
        if (!variants.contains(variant.id))
            variants.insert(variant.id, std::move(variant));
    }
    return variants;
}

QList<qint64> PosCatalog::rowids() const
{
    QList<qint64> ids;
    // The list is empty, not filled with zeros, when the table keeps no row ids, so check its size
    // before indexing it by product position.
    if (!m_table->hasRowids())
        return ids;
    ids.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        ids.append(m_table->rowid(i));
    return ids;
}

// ---- reading it -----------------------------------------------------------------------------------

QCoro::Task<PosCatalog> loadPosCatalog(AppDatabase &db)
{
    // The categories and the rate are read on the other connection meanwhile.
    auto categoriesTask = db.categories();
    // A QCoro task starts running when it is called, not when it is awaited. Starting all three
    // before the first co_await lets the reads overlap.
    auto rateTask = loadStoredRate(db);
    auto reading = readCatalogTable(db);
    CatalogTableBuilder::Built built = co_await std::move(reading);
    QList<CachedCategory> categories = co_await std::move(categoriesTask);
    const std::optional<RatePair> rate = co_await std::move(rateTask);
    // The name index adopts the folded names as they are; only the two shared pointers are made here.
    co_return PosCatalog::fromTable(std::move(built), std::move(categories), rate);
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
    // Must be worked out before the products are moved away below. With a limit of 50, 49 products
    // mean the head is whole; exactly 50 gives false even if the cache holds no more, as the read
    // cannot tell.
    out.whole = head.rows.products.size() < limit;
    out.catalog = PosCatalog::build(std::move(head.rows.products), std::move(categories), rate,
        std::move(head.variantsByProduct), std::move(head.stock));
    co_return out;
}

QCoro::Task<PosCatalog> followPosCatalog(AppDatabase &db, PosCatalog held, PullTouched touched)
{
    auto rateTask = loadStoredRate(db);
    // Left at nullopt unless the delta touched categories, which tells applyPart() to keep the
    // held ones.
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
    // The held catalog knows the product a variant had before, the read below the one it has now.
    // If a variant moved from product A to B, both are read again, so it leaves A and appears
    // under B. For a deleted variant the held row is the only source of its product.
    for (const QString &id : std::as_const(variantIds)) {
        if (const std::optional<CachedVariant> variant = held.variant(id))
            affected.insert(variant->productId);
    }
    if (!variantIds.isEmpty()) {
        auto reading = readVariantsById(db, variantIds);
        const QList<CachedVariant> variants = co_await std::move(reading);
        for (const CachedVariant &variant : variants)
            affected.insert(variant.productId);
    }
    ProductsPart part;
    // With no product affected the part stays empty, and applyPart() only takes over the rate and
    // the categories.
    if (!affected.isEmpty()) {
        auto reading = readProductsPart(db, QStringList(affected.cbegin(), affected.cend()));
        part = co_await std::move(reading);
    }
    // The lambda owns what it works on, so nothing is shared with the calling thread while it
    // runs. It is mutable because the held catalog and the categories are moved on out of the
    // captures.
    QFuture<PosCatalog> building = QtConcurrent::run(
        [held = std::move(held), part = std::move(part), affected, categories = std::move(categories), rate]() mutable {
            return applyPart(std::move(held), part, affected, std::move(categories), rate);
        });
    // Waits without blocking the event loop and leaves the result in the future, so that
    // takeResult() can move the catalog out rather than copy it.
    auto built = qCoro(building).waitForFinished();
    co_await std::move(built);
    co_return building.takeResult();
}

void mergeProducts(PosCatalog &catalog, const ProductsPart &part)
{
    const CatalogTable &old = catalog.table();
    QList<qsizetype> added;
    QSet<QString> adding;
    for (qsizetype i = 0; i < part.rows.products.size(); ++i) {
        const QString &id = part.rows.products[i].id;
        // `adding` catches an id that occurs twice in the part itself, which the catalog cannot
        // know of yet.
        if (catalog.holds(id) || adding.contains(id))
            continue;
        adding.insert(id);
        added.append(i);
    }
    QStringList variantsOf;
    for (auto it = part.variantsByProduct.cbegin(); it != part.variantsByProduct.cend(); ++it) {
        // Variants are added only for products that have none in the lists. Merging the same part
        // a second time therefore finds nothing to add.
        if (!it->isEmpty() && !catalog.hasVariantsOf(it.key()))
            variantsOf.append(it.key());
    }
    // Returns before the rebuild, so the rows stay shared with copies of this catalog.
    if (added.isEmpty() && variantsOf.isEmpty())
        return;
    const NameIndex &names = *catalog.names();
    CatalogTableBuilder builder(&old);
    builder.reserve(old.productCount() + added.size(), old.variantCount() + variantsOf.size());
    for (qsizetype i = 0; i < old.productCount(); ++i)
        builder.addProductFrom(old, i, names.folded(i));
    // A partial catalog keeps no row ids: the rows it adds are not in the cache's order.
    for (const qsizetype i : std::as_const(added)) {
        const CachedProduct &product = part.rows.products[i];
        builder.addProduct(product, foldedOf(part.rows, i), 0, stockIn(part.stock, product.id));
    }
    for (qsizetype v = 0; v < old.variantCount(); ++v)
        builder.addVariantFrom(old, v);
    for (const QString &id : std::as_const(variantsOf)) {
        for (const CachedVariant &variant : part.variantsByProduct.value(id))
            builder.addVariant(variant);
    }
    // Last, because `old` and `names` refer to the rows this call replaces.
    catalog.setRows(builder.finish());
}

void releaseOffThread(PosCatalog &&catalog)
{
    // The assignment inside the job drops the catalog's references on the pool's thread. The rows
    // are freed there if this was the last holder; if a copy still shares them, only the counts go
    // down.
    QThreadPool::globalInstance()->start([doomed = std::move(catalog)]() mutable { doomed = PosCatalog(); });
}

// ---- the store ----------------------------------------------------------------------------------

PosCatalogStore::Use::Use(PosCatalogStore *store) : m_store(store)
{
    // The count, not the identity of the page, is what settle() looks at: above 0, the store may
    // read the whole catalog.
    if (m_store)
        ++m_store->m_users;
}

// The source is left null, so its destructor does not lower the count a second time. The count
// itself does not change.
PosCatalogStore::Use::Use(Use &&other) noexcept : m_store(std::exchange(other.m_store, nullptr))
{ }

PosCatalogStore::Use &PosCatalogStore::Use::operator=(Use &&other) noexcept
{
    // Gives up the use held so far before taking the other one. Without the test, assigning to
    // itself would lower the count and lose the use.
    if (this != &other) {
        if (m_store)
            --m_store->m_users;
        m_store = std::exchange(other.m_store, nullptr);
    }
    return *this;
}

PosCatalogStore::Use::~Use()
{
    // The pointer is a QPointer, null once the store is destroyed, so a Use may outlive it.
    // Nothing is queued here, which is why the catalog stays held after the last page closes.
    if (m_store)
        --m_store->m_users;
}

PosCatalogStore::PosCatalogStore(AppDatabase &db, QObject *parent) : QObject(parent), m_db(db)
{
    connect(&m_db, &AppDatabase::tableChanged, this, [this](DbTable table) {
        if (table == DbTable::OutboxOrders)
            return;
        // The flag makes settle() run a follow even when no row was touched, which reads the rate
        // again. For other tables the signal only queues a look, and the write counts decide.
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
    // Starts the first read when nothing is held yet. It also clears m_readFailed, so opening a
    // page tries again after a failed read.
    queueSettle();
    return use;
}

void PosCatalogStore::follow(const PullTouched &touched)
{
    // One call accounts for one write in the comparison made by settle(), so call it once per
    // described write. An extra call could hide a write that nobody described.
    ++m_describedWrites;
    // Once a whole read is due the single ids are of no use, so they are dropped and later deltas
    // are not collected.
    if (touched.all || m_wholeDue) {
        m_wholeDue = true;
        m_pending = {};
    } else {
        m_pending.products += touched.products;
        m_pending.variants += touched.variants;
        m_pending.stockVariants += touched.stockVariants;
        m_pending.categories = m_pending.categories || touched.categories;
        // The limit applies to the sum over the deltas not yet followed, so several small ones can
        // together turn into a whole read.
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
    // A new request is a reason to try again. The settle() at the end of a failed read does not
    // pass through here, so the failure still stands there and stops a loop.
    m_readFailed = false;
    // Queued: the sync describes a delta right after the write that signalled it, in the same turn of
    // the event loop, so by the time this runs a described write has its description.
    if (std::exchange(m_settleQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before settle() runs, so a signal raised during it can queue another look.
            // With `this` as the context, Qt drops the call if the store is destroyed first.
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
    // If 10 writes are held, the database counts 13 and 2 were described, then 3 > 2 and one write
    // is unaccounted for, so the whole catalog must be read. With 3 described, the pending ids
    // cover the gap and a follow is enough.
    const bool undescribed = writes - m_heldWrites > m_describedWrites;
    if (!m_has) {
        // With nothing held there is nothing to bring up to date: a later read will include these
        // writes, so their descriptions are forgotten and the count starts from now.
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
        // With no page using it, the catalog is let go instead of read again; the next use()
        // starts a fresh read.
        if (m_users == 0)
            drop();
        resolveSettled();
        return;
    }
    const bool touched = !m_pending.products.isEmpty() || !m_pending.variants.isEmpty()
        || !m_pending.stockVariants.isEmpty() || m_pending.categories;
    // Does not depend on m_users: a catalog kept after its page closed goes on being followed, so
    // it is current at the next opening.
    if (touched || m_metaChanged) {
        spawn(followPending(QPointer<PosCatalogStore>(this)), QStringLiteral("point of sale catalog: follow"));
        return;
    }
    resolveSettled();
}

SharedFuture<void> PosCatalogStore::settled()
{
    // Callers share one completer until it is resolved; a call after that gets a new one.
    if (!m_settledWaiters)
        m_settledWaiters.emplace();
    const SharedFuture<void> future = m_settledWaiters->future();
    // Looked at from the event loop, after the writes finishing now have been described.
    queueSettle();
    return future;
}

void PosCatalogStore::resolveSettled()
{
    // The member is emptied before complete() runs, so a waiter that calls settled() again from
    // its continuation gets a new future, not the finished one.
    if (m_settledWaiters)
        std::exchange(m_settledWaiters, std::nullopt)->complete();
}

QCoro::Task<> PosCatalogStore::readWhole(QPointer<PosCatalogStore> self)
{
    // Set before the first suspension, so a settle() that runs during the read returns at once
    // instead of starting a second one.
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
    // The store may have been destroyed while the read was suspended. Members must not be touched
    // after a co_await until this test has passed.
    if (!self)
        co_return;
    self->m_working = false;
    // A cache that cannot be read is not read again in a loop: the next write or page tries again.
    self->m_readFailed = !read;
    if (read) {
        ++self->m_wholeReads;
        self->publish(std::move(*read));
    }
    // Comes after publish() because settle() looks at m_has: before it, a first read would seem
    // not to have happened. Writes made during the read are handled here, and with none left the
    // waiters are released.
    self->settle();
}

QCoro::Task<> PosCatalogStore::followPending(QPointer<PosCatalogStore> self)
{
    self->m_working = true;
    self->m_heldWrites = self->m_db.catalogWrites();
    self->m_describedWrites = 0;
    self->m_metaChanged = false;
    // Takes the ids collected so far and leaves an empty set, so deltas arriving during the follow
    // are collected for the next one.
    PullTouched touched = std::exchange(self->m_pending, {});
    std::optional<PosCatalog> followed;
    try {
        // The catalog is passed as a copy that shares its rows, so pages keep using m_catalog
        // unchanged until the result is published.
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
        const bool same = followed->sharesRowsWith(held) && followed->categories == held.categories
            && followed->storedRate == held.storedRate;
        // A meta write that left the rate as it was, or a delta that rewrote equal rows, ends here
        // without a new version or a signal, so pages do not refresh for nothing.
        if (!same)
            self->publish(std::move(*followed));
    }
    self->settle();
}

void PosCatalogStore::publish(PosCatalog catalog)
{
    // The new catalog is in place and the version raised before the signal, so slots that call
    // catalog() or version() see the new state. The old one is handed to a worker thread, as
    // letting `old` go out of scope could free its rows here.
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
    // Whatever was written up to now no longer matters to a store that holds nothing, so the count
    // is moved up with the rest of the state.
    m_heldWrites = m_db.catalogWrites();
    // Without a catalog there is nothing to announce. Otherwise pages are told by the version and
    // the signal, and find hasCatalog() false.
    if (!std::exchange(m_has, false))
        return;
    releaseOffThread(std::exchange(m_catalog, PosCatalog()));
    ++m_version;
    emit catalogChanged();
}
