/*
 * Keeps the catalog in memory as parallel columns and fills them from the database in pieces.
 * Texts sit end to end in UTF-8 byte columns, numbers in arrays indexed by row, and texts that
 * repeat across products become small keys into one shared list. A builder takes products,
 * variants and stock rows in that form; resolve then ties each variant to its product by id and
 * sums the stock, and finish groups the variants and hands out the table with its folded names.
 * The whole read fills two builders side by side, one with products and one with variants, and
 * joins them before finish.
 */
#include "data/database_catalog_table.h"

#include "data/database.h"
#include "data/database_schema.h"
#include "data/database_search.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>
#include <string>

// addProducts reads these by position, rowid as 0 to tracking_mode as 15, and takes the folded
// name as column 16, which the query adds after them. A column put in or moved here shifts the
// indexes there.
const char *const kTableProductColumns
    = "rowid, id, name, sku, barcode, category_id, base_price, cost_price, pricing_currency, price_pinned, "
      "pinned_sell_price_syp, pinned_cost_price_syp, unit_of_measure, default_quantity, image_url, tracking_mode";
// Read by position in addVariants, from rowid as 0 to price_override as 6.
const char *const kTableVariantColumns = "rowid, id, product_id, label, sku, barcode, price_override";

namespace {

// The view points into SQLite's own memory for the current row, not into the Column object, so a
// temporary Column will do. It ends with the next step of the statement: callers copy the bytes
// before that.
QByteArrayView columnBytes(const SQLite::Column &column)
{
    return QByteArrayView(static_cast<const char *>(column.getText()), column.getBytes());
}

// Appends the text of the row's column `index` to `into`, or an absent text for a null.
void appendText(SQLite::Statement &query, int index, TextColumn &into)
{
    const SQLite::Column column = query.getColumn(index);
    if (column.isNull())
        into.appendAbsent();
    else
        into.append(columnBytes(column));
}

size_t hashOf(QByteArrayView key)
{
    // The seed is fixed, so a key hashes to the same slot when the lookup is built and when it is
    // searched.
    return qHash(key, size_t(0x9e3779b97f4a7c15ULL));
}

} // namespace

// ---- TextColumn -----------------------------------------------------------------------------------

void TextColumn::reserve(qsizetype entries, qsizetype bytes)
{
    m_ends.reserve(size_t(entries));
    m_bytes.reserve(bytes);
}

void TextColumn::append(QByteArrayView utf8)
{
    // Only the end of each text is stored; its start is where the one before it ends. Appending
    // "ab", an absent text and "c" gives the bytes "abc" and the ends 2, 2 with the kAbsent flag,
    // and 3.
    m_bytes.append(utf8);
    // The ends share their 32 bits with the kAbsent flag, so an end that reached it would read
    // back as an absent text.
    if (quint64(m_bytes.size()) >= kAbsent)
        throw std::length_error("a catalog text column past 2 GB");
    m_ends.push_back(quint32(m_bytes.size()));
}

void TextColumn::append(const std::optional<QString> &text)
{
    if (text)
        append(QByteArrayView(text->toUtf8()));
    else
        appendAbsent();
}

void TextColumn::appendAbsent()
{
    // An absent text still takes an entry, with the end unchanged, so entry numbers stay equal to
    // row numbers in every column. The flag is what tells it from an empty text.
    m_ends.push_back(quint32(m_bytes.size()) | kAbsent);
}

void TextColumn::appendFrom(const TextColumn &other, qsizetype entry)
{
    if (other.isAbsent(entry))
        appendAbsent();
    else
        append(other.bytes(entry));
}

void TextColumn::squeeze()
{
    m_bytes.squeeze();
    m_ends.shrink_to_fit();
}

QByteArrayView TextColumn::bytes(qsizetype entry) const
{
    const quint32 from = start(entry);
    // The flag has to come off before the end is used as an offset. The view is good only while
    // the column is not appended to or squeezed, since either can move the buffer.
    const quint32 to = m_ends[size_t(entry)] & ~kAbsent;
    return QByteArrayView(m_bytes.constData() + from, qsizetype(to - from));
}

QString TextColumn::text(qsizetype entry) const
{
    return QString::fromUtf8(bytes(entry));
}

std::optional<QString> TextColumn::optText(qsizetype entry) const
{
    if (isAbsent(entry))
        return std::nullopt;
    return text(entry);
}

// ---- IdLookup -------------------------------------------------------------------------------------

void IdLookup::build(const TextColumn &ids)
{
    // A power of two lets the mask stand in for a modulo, and at least twice as many slots as ids
    // keeps half of them free or more, so that a probe always meets an empty slot and ends. 100
    // ids give 200, rounded up to 256 slots and a mask of 255.
    const size_t wanted = std::max<size_t>(16, std::bit_ceil(size_t(ids.size()) * 2));
    m_slots.assign(wanted, -1);
    m_mask = wanted - 1;
    for (qsizetype row = 0; row < ids.size(); ++row) {
        size_t at = hashOf(ids.bytes(row)) & m_mask;
        while (m_slots[at] >= 0) {
            // The first of two rows with one id is the one found, as a lookup by id in a list would.
            if (ids.bytes(m_slots[at]) == ids.bytes(row))
                break;
            // Linear probing: a taken slot sends the row to the next one, and the mask wraps the
            // last slot round to the first. find has to walk the same way.
            at = (at + 1) & m_mask;
        }
        // The slot is still taken here only when the loop stopped at an equal id; the later row
        // then gets no slot.
        if (m_slots[at] < 0)
            m_slots[at] = qint32(row);
    }
}

qsizetype IdLookup::find(const TextColumn &ids, QByteArrayView key) const
{
    // A lookup that was never built has no slots and a meaningless mask, so it finds nothing.
    if (m_slots.empty())
        return -1;
    for (size_t at = hashOf(key) & m_mask;; at = (at + 1) & m_mask) {
        const qint32 row = m_slots[at];
        // build would have put the key in this free slot or before it, so the search can stop.
        if (row < 0)
            return -1;
        if (ids.bytes(row) == key)
            return row;
    }
}

// ---- CatalogTable ---------------------------------------------------------------------------------

CachedProduct CatalogTable::product(qsizetype i) const
{
    // Puts row `i` back together from the columns. A flag in `n.flags` tells a missing number from
    // a zero, and the keys turn back into texts through common().
    const ProductNumbers &n = m_products[size_t(i)];
    CachedProduct row;
    row.id = m_productIds.text(i);
    row.name = m_names.text(i);
    row.sku = m_productSkus.optText(i);
    row.barcode = m_productBarcodes.optText(i);
    if (n.category >= 0)
        row.categoryId = common(n.category);
    row.basePrice = n.basePrice;
    if (n.flags & HasCost)
        row.costPrice = n.costPrice;
    row.pricingCurrency = common(n.currency);
    row.pricePinned = (n.flags & Pinned) != 0;
    if (n.flags & HasPinnedSell)
        row.pinnedSellPriceSyp = n.pinnedSellPriceSyp;
    if (n.flags & HasPinnedCost)
        row.pinnedCostPriceSyp = n.pinnedCostPriceSyp;
    row.unitOfMeasure = common(n.unit);
    if (n.flags & HasDefaultQuantity)
        row.defaultQuantity = n.defaultQuantity;
    row.imageUrl = m_imageUrls.optText(i);
    row.trackingMode = common(n.tracking);
    // Set for every row, as the table is read with is_active = 1 only.
    row.isActive = true;
    return row;
}

qsizetype CatalogTable::findProduct(const QString &id) const
{
    const QByteArray key = id.toUtf8();
    return m_productLookup.find(m_productIds, key);
}

int CatalogTable::categoryKeyOf(const std::optional<QString> &categoryId) const
{
    // Gives the number to compare with a product's category key. -1 is what products without a
    // category hold, so no category matches just those.
    if (!categoryId)
        return -1;
    const qsizetype at = m_common.indexOf(*categoryId);
    // -2 is a key no product has: an unknown category matches nothing, where -1 would have matched
    // the products without one. The list also holds currencies, units and tracking modes, but such
    // a key does not turn up as a product's category unless the same text is one.
    return at < 0 ? -2 : int(at);
}

std::optional<qint64> CatalogTable::stock(qsizetype i) const
{
    const ProductNumbers &n = m_products[size_t(i)];
    // No stock row counted is not the same as a stock of zero, which comes back as 0.
    if (!(n.flags & HasStock))
        return std::nullopt;
    return n.stock;
}

CachedVariant CatalogTable::variant(qsizetype j) const
{
    const VariantNumbers &n = m_variants[size_t(j)];
    CachedVariant row;
    row.id = m_variantIds.text(j);
    row.productId = variantProductId(j);
    row.label = m_labels.optText(j);
    row.sku = m_variantSkus.optText(j);
    row.barcode = m_variantBarcodes.optText(j);
    if (n.hasOverride)
        row.priceOverride = n.priceOverride;
    return row;
}

QString CatalogTable::variantProductId(qsizetype j) const
{
    // A variant whose product is in the table keeps only the row number; for the others the id
    // itself is kept, under the variant's own row number.
    const qint32 product = m_variants[size_t(j)].product;
    return product >= 0 ? m_productIds.text(product) : m_orphanProductIds.text(j);
}

qsizetype CatalogTable::findVariant(const QString &id) const
{
    const QByteArray key = id.toUtf8();
    return m_variantLookup.find(m_variantIds, key);
}

// ---- CatalogTableBuilder --------------------------------------------------------------------------

struct CatalogTableBuilder::State {
    // The table being built. Its rows can be incomplete until resolve and finish have run.
    CatalogTable table;
    // The table whose shared list this builder started from. addProductFrom compares its address
    // to tell whether keys can be copied as they are.
    const CatalogTable *base = nullptr;
    // Each variant's product id, until the products are found.
    TextColumn variantProductIds;
    // The folded names one after another, each ended by U+0000.
    QString folded;
    // Where each product's name begins in `folded`, by product row.
    QList<qsizetype> foldedStarts;
    // The way back from a text to its index in the table's m_common; the two grow together in
    // commonKey.
    QHash<QByteArray, qint32> commonKeys;
    // Each variant's stock and whether any stock row counted for it, until the products are found.
    std::vector<qint64> variantStock;
    std::vector<bool> variantHasStock;
    // Whether the variant lookup and the two stock lists are ready for addStockRows. It also
    // spares resolve a second build of that lookup.
    bool variantsIndexed = false;
    // Cleared when rows are added, since they can change which product a variant belongs to;
    // finish resolves again only when it is clear.
    bool resolved = false;
};

CatalogTableBuilder::CatalogTableBuilder(const CatalogTable *base) : d(std::make_unique<State>())
{
    d->base = base;
    if (base) {
        // The list is copied in the same order, so a key of the base table means the same text
        // here and new texts get the numbers after it.
        d->table.m_common = base->m_common;
        for (qsizetype i = 0; i < base->m_common.size(); ++i)
            d->commonKeys.insert(base->m_common[i].toUtf8(), qint32(i));
    }
}

CatalogTableBuilder::~CatalogTableBuilder() = default;
CatalogTableBuilder::CatalogTableBuilder(CatalogTableBuilder &&) noexcept = default;
CatalogTableBuilder &CatalogTableBuilder::operator=(CatalogTableBuilder &&) noexcept = default;

void CatalogTableBuilder::reserve(qsizetype products, qsizetype variants)
{
    // The bytes for each entry are estimates: longer texts just make the buffers grow, and finish
    // gives back what is left over. Image links and labels get entries but no bytes up front.
    CatalogTable &t = d->table;
    t.m_products.reserve(size_t(products));
    t.m_productIds.reserve(products, products * 36);
    t.m_names.reserve(products, products * 40);
    t.m_productSkus.reserve(products, products * 10);
    t.m_productBarcodes.reserve(products, products * 13);
    t.m_imageUrls.reserve(products, 0);
    d->folded.reserve(products * 24);
    d->foldedStarts.reserve(products);
    t.m_variants.reserve(size_t(variants));
    t.m_variantIds.reserve(variants, variants * 36);
    t.m_labels.reserve(variants, 0);
    t.m_variantSkus.reserve(variants, variants * 10);
    t.m_variantBarcodes.reserve(variants, variants * 12);
    d->variantProductIds.reserve(variants, variants * 36);
}

qint32 CatalogTableBuilder::commonKey(QByteArrayView utf8)
{
    // Wraps the caller's bytes without copying them, so looking up a text already known allocates
    // nothing. That is enough for the search only: the insert below makes its own copy, as the
    // caller's bytes may be gone after the next row.
    const QByteArray probe = QByteArray::fromRawData(utf8.data(), utf8.size());
    const auto it = d->commonKeys.constFind(probe);
    if (it != d->commonKeys.cend())
        return *it;
    // The next free index becomes the key. With 5 texts in the list a new one gets key 5, and
    // meets it again on each later call.
    const qint32 key = qint32(d->table.m_common.size());
    d->table.m_common.append(QString::fromUtf8(utf8));
    d->commonKeys.insert(QByteArray(utf8.data(), utf8.size()), key);
    return key;
}

qint32 CatalogTableBuilder::commonKey(const QString &text)
{
    return commonKey(QByteArrayView(text.toUtf8()));
}

void CatalogTableBuilder::appendFolded(QStringView folded)
{
    // Noted before the text goes in. "ab" and then "c" give the starts 0 and 3, since the ending
    // U+0000 counts too.
    d->foldedStarts.append(d->folded.size());
    const qsizetype at = d->folded.size();
    d->folded.append(folded);
    // U+0000 ends each name: one inside a name would end it early.
    if (folded.contains(QChar(0)))
        std::replace(d->folded.begin() + at, d->folded.end(), QChar(0), QChar(u' '));
    d->folded.append(QChar(0));
}

void CatalogTableBuilder::addProduct(
    const CachedProduct &product, const std::optional<QString> &folded, qint64 rowid, std::optional<qint64> stock)
{
    CatalogTable &t = d->table;
    CatalogTable::ProductNumbers n;
    n.basePrice = product.basePrice;
    if (product.costPrice) {
        n.costPrice = *product.costPrice;
        n.flags |= CatalogTable::HasCost;
    }
    if (product.pinnedSellPriceSyp) {
        n.pinnedSellPriceSyp = *product.pinnedSellPriceSyp;
        n.flags |= CatalogTable::HasPinnedSell;
    }
    if (product.pinnedCostPriceSyp) {
        n.pinnedCostPriceSyp = *product.pinnedCostPriceSyp;
        n.flags |= CatalogTable::HasPinnedCost;
    }
    if (product.defaultQuantity) {
        n.defaultQuantity = *product.defaultQuantity;
        n.flags |= CatalogTable::HasDefaultQuantity;
    }
    if (product.pricePinned)
        n.flags |= CatalogTable::Pinned;
    if (stock) {
        n.stock = *stock;
        n.flags |= CatalogTable::HasStock;
    }
    n.rowid = rowid;
    // One row without a rowid is enough to clear this for the whole table.
    if (rowid == 0)
        t.m_hasRowids = false;
    n.category = product.categoryId ? commonKey(*product.categoryId) : -1;
    n.currency = commonKey(product.pricingCurrency);
    n.unit = commonKey(product.unitOfMeasure);
    n.tracking = commonKey(product.trackingMode);
    t.m_products.push_back(n);
    t.m_productIds.append(QByteArrayView(product.id.toUtf8()));
    t.m_names.append(QByteArrayView(product.name.toUtf8()));
    t.m_productSkus.append(product.sku);
    t.m_productBarcodes.append(product.barcode);
    t.m_imageUrls.append(product.imageUrl);
    // An empty `folded` counts as not given, and the name is folded here instead.
    appendFolded(folded && !folded->isEmpty() ? QStringView(*folded) : QStringView(foldForSearch(product.name)));
    d->resolved = false;
}

void CatalogTableBuilder::addProductFrom(const CatalogTable &table, qsizetype i, QStringView folded)
{
    CatalogTable &t = d->table;
    // The numbers come over whole, the stock among them, so a copied product keeps its stock
    // without its stock rows being read again.
    CatalogTable::ProductNumbers n = table.m_products[size_t(i)];
    // The grouping belongs to the other table; finish works it out anew for this one.
    n.firstVariant = 0;
    n.variantCount = 0;
    // Keys are indexes into one table's own list. Key 3 may be a currency there and a unit here,
    // so rows from a table other than the base go through their text to a key of this builder.
    if (&table != d->base) {
        n.category = n.category >= 0 ? commonKey(table.common(n.category)) : -1;
        n.currency = commonKey(table.common(n.currency));
        n.unit = commonKey(table.common(n.unit));
        n.tracking = commonKey(table.common(n.tracking));
    }
    if (n.rowid == 0)
        t.m_hasRowids = false;
    t.m_products.push_back(n);
    t.m_productIds.appendFrom(table.m_productIds, i);
    t.m_names.appendFrom(table.m_names, i);
    t.m_productSkus.appendFrom(table.m_productSkus, i);
    t.m_productBarcodes.appendFrom(table.m_productBarcodes, i);
    t.m_imageUrls.appendFrom(table.m_imageUrls, i);
    appendFolded(folded);
    d->resolved = false;
}

void CatalogTableBuilder::addVariant(const CachedVariant &variant)
{
    CatalogTable &t = d->table;
    CatalogTable::VariantNumbers n;
    if (variant.priceOverride) {
        n.priceOverride = *variant.priceOverride;
        n.hasOverride = true;
    }
    t.m_variants.push_back(n);
    t.m_variantIds.append(QByteArrayView(variant.id.toUtf8()));
    d->variantProductIds.append(QByteArrayView(variant.productId.toUtf8()));
    t.m_labels.append(variant.label);
    t.m_variantSkus.append(variant.sku);
    t.m_variantBarcodes.append(variant.barcode);
    d->resolved = false;
}

void CatalogTableBuilder::addVariantFrom(const CatalogTable &table, qsizetype j)
{
    CatalogTable &t = d->table;
    CatalogTable::VariantNumbers n = table.m_variants[size_t(j)];
    // A row number in the other table means nothing here. The product id is kept as text instead,
    // taken from wherever that table holds it, and resolve looks it up again.
    n.product = -1;
    t.m_variants.push_back(n);
    t.m_variantIds.appendFrom(table.m_variantIds, j);
    const qint32 product = table.m_variants[size_t(j)].product;
    if (product >= 0)
        d->variantProductIds.appendFrom(table.m_productIds, product);
    else
        d->variantProductIds.appendFrom(table.m_orphanProductIds, j);
    t.m_labels.appendFrom(table.m_labels, j);
    t.m_variantSkus.appendFrom(table.m_variantSkus, j);
    t.m_variantBarcodes.appendFrom(table.m_variantBarcodes, j);
    d->resolved = false;
}

void CatalogTableBuilder::setStock(qsizetype product, std::optional<qint64> stock)
{
    // Replaces the stock rather than adding to it. The variants stay tied to their products, so
    // `resolved` is left as it is. Stock rows still waiting for a resolve are added on top of the
    // value set here.
    CatalogTable::ProductNumbers &n = d->table.m_products[size_t(product)];
    n.stock = stock.value_or(0);
    if (stock)
        n.flags |= CatalogTable::HasStock;
    else
        n.flags &= quint8(~CatalogTable::HasStock);
}

int CatalogTableBuilder::addProducts(SQLite::Statement &query)
{
    // Adds the rows of one piece and returns how many there were, which tells the caller whether
    // the piece was full. The texts go from SQLite's memory straight into the columns, without a
    // QString for each.
    CatalogTable &t = d->table;
    int count = 0;
    while (query.executeStep()) {
        ++count;
        CatalogTable::ProductNumbers n;
        n.rowid = query.getColumn(0).getInt64();
        t.m_productIds.append(columnBytes(query.getColumn(1)));
        const SQLite::Column name = query.getColumn(2);
        t.m_names.append(columnBytes(name));
        appendText(query, 3, t.m_productSkus);
        appendText(query, 4, t.m_productBarcodes);
        const SQLite::Column category = query.getColumn(5);
        n.category = category.isNull() ? -1 : commonKey(columnBytes(category));
        n.basePrice = query.getColumn(6).getDouble();
        // For a null the number keeps its initial value and its flag stays clear, so product()
        // gives no value for it.
        const auto real = [&](int index, double &into, quint8 flag) {
            const SQLite::Column column = query.getColumn(index);
            if (column.isNull())
                return;
            into = column.getDouble();
            n.flags |= flag;
        };
        real(7, n.costPrice, CatalogTable::HasCost);
        n.currency = commonKey(columnBytes(query.getColumn(8)));
        if (query.getColumn(9).getInt64() != 0)
            n.flags |= CatalogTable::Pinned;
        real(10, n.pinnedSellPriceSyp, CatalogTable::HasPinnedSell);
        real(11, n.pinnedCostPriceSyp, CatalogTable::HasPinnedCost);
        n.unit = commonKey(columnBytes(query.getColumn(12)));
        real(13, n.defaultQuantity, CatalogTable::HasDefaultQuantity);
        appendText(query, 14, t.m_imageUrls);
        n.tracking = commonKey(columnBytes(query.getColumn(15)));
        t.m_products.push_back(n);
        const SQLite::Column folded = query.getColumn(16);
        // Null when the database has no search column, where the query selects NULL in its place,
        // or when the row has no folded name stored. The name is still at hand then, as the
        // statement has not stepped on.
        if (folded.isNull())
            appendFolded(foldForSearch(QString::fromUtf8(columnBytes(name))));
        else
            appendFolded(QString::fromUtf8(columnBytes(folded)));
    }
    if (count > 0)
        d->resolved = false;
    return count;
}

qint64 CatalogTableBuilder::addVariants(SQLite::Statement &query)
{
    CatalogTable &t = d->table;
    // Stays 0 when the query gives no rows, which is how the paged read learns that it is done.
    qint64 last = 0;
    while (query.executeStep()) {
        last = query.getColumn(0).getInt64();
        t.m_variantIds.append(columnBytes(query.getColumn(1)));
        d->variantProductIds.append(columnBytes(query.getColumn(2)));
        appendText(query, 3, t.m_labels);
        appendText(query, 4, t.m_variantSkus);
        appendText(query, 5, t.m_variantBarcodes);
        CatalogTable::VariantNumbers n;
        const SQLite::Column price = query.getColumn(6);
        if (!price.isNull()) {
            n.priceOverride = price.getDouble();
            n.hasOverride = true;
        }
        t.m_variants.push_back(n);
        d->resolved = false;
    }
    return last;
}

void CatalogTableBuilder::indexVariants()
{
    CatalogTable &t = d->table;
    // Comes after the last variant and before the first stock row: the lookup and the two stock
    // lists cover the variants present now. Building it starts the counts again from zero.
    t.m_variantLookup.build(t.m_variantIds);
    d->variantStock.assign(size_t(t.variantCount()), 0);
    d->variantHasStock.assign(size_t(t.variantCount()), false);
    d->variantsIndexed = true;
}

qint64 CatalogTableBuilder::addStockRows(SQLite::Statement &query)
{
    if (!d->variantsIndexed)
        indexVariants();
    CatalogTable &t = d->table;
    qint64 last = 0;
    while (query.executeStep()) {
        // Taken before the row can be skipped. Otherwise a piece made up of rows for unknown
        // variants would return 0 and end the read early.
        last = query.getColumn(2).getInt64();
        const qsizetype variant = t.m_variantLookup.find(t.m_variantIds, columnBytes(query.getColumn(0)));
        if (variant < 0)
            continue;
        // A variant can have several stock rows, and they add up: quantities of 5 and 2 make 7.
        d->variantStock[size_t(variant)] += query.getColumn(1).getInt64();
        d->variantHasStock[size_t(variant)] = true;
    }
    return last;
}

void CatalogTableBuilder::takeVariants(CatalogTableBuilder &&other)
{
    // Replaces this builder's variants with the other's, along with their lookup and stock counts.
    // Variants hold no shared keys, so nothing needs translating; only their product rows are
    // stale, and clearing `resolved` has them found again.
    CatalogTable &t = d->table;
    CatalogTable &o = other.d->table;
    t.m_variants = std::move(o.m_variants);
    t.m_variantIds = std::move(o.m_variantIds);
    t.m_labels = std::move(o.m_labels);
    t.m_variantSkus = std::move(o.m_variantSkus);
    t.m_variantBarcodes = std::move(o.m_variantBarcodes);
    t.m_variantLookup = std::move(o.m_variantLookup);
    d->variantProductIds = std::move(other.d->variantProductIds);
    d->variantStock = std::move(other.d->variantStock);
    d->variantHasStock = std::move(other.d->variantHasStock);
    d->variantsIndexed = other.d->variantsIndexed;
    d->resolved = false;
    // The other builder gets a new state, so it is empty and can still be used.
    other.d = std::make_unique<State>();
}

qsizetype CatalogTableBuilder::productCount() const
{
    return d->table.productCount();
}

qint64 CatalogTableBuilder::lastRowid() const
{
    // Where the next piece of products starts, or 0 when there are none yet.
    return d->table.m_products.empty() ? 0 : d->table.m_products.back().rowid;
}

void CatalogTableBuilder::resolve()
{
    CatalogTable &t = d->table;
    // Products first, as each variant below is looked up among them.
    t.m_productLookup.build(t.m_productIds);
    if (!d->variantsIndexed)
        t.m_variantLookup.build(t.m_variantIds);
    // Gets one entry for each variant, absent where the product was found, so that
    // variantProductId can read it by variant row.
    TextColumn orphans;
    orphans.reserve(t.variantCount(), 0);
    t.m_orphanCount = 0;
    for (qsizetype j = 0; j < t.variantCount(); ++j) {
        const QByteArrayView productId = d->variantProductIds.bytes(j);
        // -1 when the product is not in the table, as for a variant of an inactive product: every
        // variant is read but only active products are. Its stock is then counted for no product.
        const qsizetype product = t.m_productLookup.find(t.m_productIds, productId);
        t.m_variants[size_t(j)].product = qint32(product);
        if (product >= 0) {
            orphans.appendAbsent();
            // The lists are empty when no stock was read, and shorter than the variants when some
            // were added after the index, hence the check of the size.
            if (size_t(j) < d->variantHasStock.size() && d->variantHasStock[size_t(j)]) {
                CatalogTable::ProductNumbers &n = t.m_products[size_t(product)];
                // Added to what the product already holds. Two variants with 3 and 4 in stock
                // bring a product from 0 to 7.
                n.stock += d->variantStock[size_t(j)];
                n.flags |= CatalogTable::HasStock;
            }
        } else {
            orphans.append(productId);
            ++t.m_orphanCount;
        }
    }
    t.m_orphanProductIds = std::move(orphans);
    // Counted once: a later resolve (rows added after) finds them again without their stock.
    d->variantStock = {};
    d->variantHasStock = {};
    d->variantsIndexed = false;
    d->resolved = true;
}

CatalogTableBuilder::Built CatalogTableBuilder::finish()
{
    if (!d->resolved)
        resolve();
    CatalogTable &t = d->table;
    // The variants grouped by product, in row order within each.
    for (CatalogTable::ProductNumbers &n : t.m_products)
        n.variantCount = 0;
    for (const CatalogTable::VariantNumbers &v : t.m_variants) {
        if (v.product >= 0)
            ++t.m_products[size_t(v.product)].variantCount;
    }
    // Each product's variants start where those of the one before end: counts of 2, 0 and 3 give
    // the starts 0, 2 and 2, and a list of 5. Variants without a product are in no group.
    qint32 next = 0;
    for (CatalogTable::ProductNumbers &n : t.m_products) {
        n.firstVariant = next;
        next += n.variantCount;
    }
    t.m_byProduct.assign(size_t(next), -1);
    // How many places of each product's group are taken so far.
    std::vector<qint32> filled(t.m_products.size(), 0);
    for (qsizetype j = 0; j < t.variantCount(); ++j) {
        const qint32 product = t.m_variants[size_t(j)].product;
        if (product < 0)
            continue;
        // With a start of 2 and one variant placed, the next goes to place 3. Going through the
        // variants by row is what keeps row order within a group.
        t.m_byProduct[size_t(t.m_products[size_t(product)].firstVariant + filled[size_t(product)]++)] = qint32(j);
    }
    // Held for the session: the room that growing the buffers left is given back.
    t.m_products.shrink_to_fit();
    t.m_variants.shrink_to_fit();
    for (TextColumn *column : { &t.m_productIds, &t.m_names, &t.m_productSkus, &t.m_productBarcodes, &t.m_imageUrls,
             &t.m_variantIds, &t.m_labels, &t.m_variantSkus, &t.m_variantBarcodes, &t.m_orphanProductIds })
        column->squeeze();
    d->folded.squeeze();
    d->foldedStarts.squeeze();
    Built built;
    built.table = std::move(d->table);
    built.folded = std::move(d->folded);
    built.foldedStarts = std::move(d->foldedStarts);
    // Leaves an empty builder that has no base, in place of one whose contents were moved out.
    d = std::make_unique<State>();
    return built;
}

// ---- the whole read -------------------------------------------------------------------------------

namespace {

// Rows read by one job. For products it is also the test for the end: fewer rows than this means
// there are no more.
constexpr int kProductPiece = 2000;
constexpr int kVariantPiece = 4000;
constexpr int kStockPiece = 10000;

template<typename F> QCoro::Task<std::invoke_result_t<F &>> offThread(F job)
{
    // Runs the job on the global thread pool. takeResult moves the result out rather than copying
    // it, which matters for a whole table, and throws again here what the job threw.
    QFuture<std::invoke_result_t<F &>> running = QtConcurrent::run(std::move(job));
    auto finished = qCoro(running).waitForFinished();
    co_await std::move(finished);
    co_return running.takeResult();
}

} // namespace

namespace {

// The active products, in pieces on the reading connection.
QCoro::Task<> readProductPieces(AppDatabase &db, std::shared_ptr<CatalogTableBuilder> builder)
{
    // Turns null if the database object is destroyed while this waits, when `db` itself would no
    // longer be valid to use.
    QPointer<AppDatabase> open(&db);
    for (qint64 after = 0;;) {
        auto reading = db.read([builder, after](SQLite::Database &raw) {
            SQLite::Statement query(raw,
                std::string("SELECT ") + kTableProductColumns + ", "
                    + (hasSearchColumn(raw) ? std::string(kSearchColumn) : std::string("NULL"))
                    + " FROM cached_products WHERE rowid > ? AND is_active = 1 ORDER BY rowid LIMIT ?");
            query.bind(1, static_cast<int64_t>(after));
            query.bind(2, kProductPiece);
            const int count = builder->addProducts(query);
            return std::pair<int, qint64>(count, builder->lastRowid());
        });
        const auto [count, last] = co_await std::move(reading);
        // The filter applies before the limit, so a short piece is the last one. 4500 active
        // products take pieces of 2000, 2000 and 500; exactly 4000 take a third, empty one. The
        // database is not needed again after it, so this comes before the check that it is open.
        if (count < kProductPiece)
            break;
        if (!open)
            throw std::runtime_error("the database closed while the catalog was read");
        after = last;
    }
}

void throwUnlessOpen(const QPointer<AppDatabase> &open)
{
    // The database may have closed meanwhile (a sign-out, the end of the program).
    if (!open)
        throw std::runtime_error("the database closed while the catalog was read");
}

// Reads `columns` of every row of `table` in rowid order, in pieces of `piece` rows, each a job on the
// worker's connection that hands its rows to `take`, which gives the rowid of the last one (0 for none).
QCoro::Task<> readPiecesOnWorker(
    AppDatabase &db, const char *columns, const char *table, int piece, std::function<qint64(SQLite::Statement &)> take)
{
    QPointer<AppDatabase> open(&db);
    const std::string sql
        = std::string("SELECT ") + columns + " FROM " + table + " WHERE rowid > ? ORDER BY rowid LIMIT ?";
    for (qint64 after = 0;;) {
        // The job holds its own copies of the SQL and of `take`, as it runs on the worker and not
        // in this coroutine.
        auto reading = db.run([sql, take, after, piece](SQLite::Database &raw) {
            SQLite::Statement query(raw, sql);
            query.bind(1, static_cast<int64_t>(after));
            query.bind(2, piece);
            return take(query);
        });
        const qint64 last = co_await std::move(reading);
        // The end is an empty piece, not a short one: 5000 variants in pieces of 4000 take three
        // jobs, giving 4000, 1000 and no rows.
        if (last == 0)
            break;
        throwUnlessOpen(open);
        after = last;
    }
}

// Every variant and then the stock rows counted for each, in pieces on the worker's connection (short
// jobs: a write queued meanwhile waits for one piece at most).
QCoro::Task<> readVariantPieces(AppDatabase &db, std::shared_ptr<CatalogTableBuilder> builder)
{
    QPointer<AppDatabase> open(&db);
    auto variants = readPiecesOnWorker(db, kTableVariantColumns, "cached_variants", kVariantPiece,
        [builder](SQLite::Statement &query) { return builder->addVariants(query); });
    co_await std::move(variants);
    // Stock rows are matched through this index, so it stands between the two reads. It needs no
    // database, and off the worker it holds up no queued write. The 0 is there because offThread
    // takes a result from the job.
    auto indexing = offThread([builder] {
        builder->indexVariants();
        return 0;
    });
    co_await std::move(indexing);
    // The stock read below uses `db` again, after a wait in which it may have gone.
    throwUnlessOpen(open);
    auto stock = readPiecesOnWorker(db, "variant_id, quantity, rowid", "cached_stock", kStockPiece,
        [builder](SQLite::Statement &query) { return builder->addStockRows(query); });
    co_await std::move(stock);
}

} // namespace

QCoro::Task<CatalogTableBuilder::Built> readCatalogTable(AppDatabase &db)
{
    // The products on the reading connection and the variants with their stock on the worker's, side
    // by side; each builder is touched by one job at a time, then both by the finish.
    auto products = std::make_shared<CatalogTableBuilder>();
    auto variants = std::make_shared<CatalogTableBuilder>();
    // QCoro tasks start when they are called, so both reads are under way before either is
    // awaited.
    auto readingProducts = readProductPieces(db, products);
    auto readingVariants = readVariantPieces(db, variants);
    // Both end before this one does, whichever fails: neither is left running on its builder.
    std::exception_ptr failed;
    try {
        co_await std::move(readingProducts);
    } catch (...) {
        // Held back rather than thrown at once, so that the variants are still waited for. If that
        // read fails as well, its exception is the one that leaves.
        failed = std::current_exception();
    }
    co_await std::move(readingVariants);
    if (failed)
        std::rethrow_exception(failed);
    // Both reads are over, so this job alone touches the builders. Joining and grouping the rows
    // goes over the whole catalog and is kept off the calling thread.
    auto finishing = offThread([products, variants] {
        products->takeVariants(std::move(*variants));
        return products->finish();
    });
    co_return co_await std::move(finishing);
}
