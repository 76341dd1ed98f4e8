#pragma once

// The catalog cache held in memory compactly, as the till holds it for a session: for each active
// product what a tile, a name search, a scan and a sale line need (id, name and its folded form, codes,
// category, prices, unit, tracking, picture address, stock over every warehouse), and for each variant
// its id, product, label, codes and own price. Each text column is one buffer of UTF-8 and each row of
// numbers one small struct, instead of an object of a dozen strings per row: at 300,000 products that
// is a fifth of the memory. Dates and the other columns stay in the cache file. A table is built once
// (CatalogTableBuilder) and never changed: a catalog that changes is a new table, and copies share it.

#include "data/database_rows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Statement;
} // namespace SQLite

// Texts, each absent or a UTF-8 string, in one buffer.
class TextColumn
{
public:
    void reserve(qsizetype entries, qsizetype bytes);
    void append(QByteArrayView utf8);
    void append(const std::optional<QString> &text);
    void appendAbsent();
    void appendFrom(const TextColumn &other, qsizetype entry);
    // Lets go of the room reserved beyond what is held.
    void squeeze();

    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isAbsent(qsizetype entry) const { return (m_ends[size_t(entry)] & kAbsent) != 0; }
    QByteArrayView bytes(qsizetype entry) const;
    QString text(qsizetype entry) const;
    std::optional<QString> optText(qsizetype entry) const;
    qsizetype byteCount() const { return m_bytes.size(); }

private:
    static constexpr quint32 kAbsent = 0x80000000u;
    quint32 start(qsizetype entry) const { return entry == 0 ? 0 : m_ends[size_t(entry) - 1] & ~kAbsent; }

    QByteArray m_bytes;
    // Where each entry ends in m_bytes; the top bit marks an absent one.
    std::vector<quint32> m_ends;
};

// Row numbers of a column of ids, found by their bytes: an open-addressing table of row numbers.
class IdLookup
{
public:
    void build(const TextColumn &ids);
    // The row whose id is `key`, or -1.
    qsizetype find(const TextColumn &ids, QByteArrayView key) const;

private:
    std::vector<qint32> m_slots;
    size_t m_mask = 0;
};

class CatalogTable
{
public:
    qsizetype productCount() const { return m_productIds.size(); }
    qsizetype variantCount() const { return m_variantIds.size(); }

    // Product `i` as the cache holds it, less the columns the till does not keep (dates, warranty, the
    // time of the last change); always active.
    CachedProduct product(qsizetype i) const;
    QString productId(qsizetype i) const { return m_productIds.text(i); }
    // The row of the product of that id, or -1.
    qsizetype findProduct(const QString &id) const;
    // The product's category as a number that is the same for the same category in this table (-1
    // for none), and the number of a category id here (-2 when no product has it).
    int categoryKey(qsizetype i) const { return m_products[size_t(i)].category; }
    int categoryKeyOf(const std::optional<QString> &categoryId) const;
    // Over every warehouse and variant; none when the product has no stock row.
    std::optional<qint64> stock(qsizetype i) const;
    // The product's row in the cache; 0 when it was not read from there.
    qint64 rowid(qsizetype i) const { return m_products[size_t(i)].rowid; }
    bool hasRowids() const { return m_hasRowids; }

    CachedVariant variant(qsizetype j) const;
    qsizetype findVariant(const QString &id) const;
    // The variants of product `i`, in the cache's row order: `variantCountOf(i)` of them, the k-th
    // being row variantOf(i, k).
    qsizetype variantCountOf(qsizetype i) const { return m_products[size_t(i)].variantCount; }
    qsizetype variantOf(qsizetype i, qsizetype k) const
    {
        return m_byProduct[size_t(m_products[size_t(i)].firstVariant + k)];
    }
    // Variants whose product is not among the active ones, grouped by that product's id.
    bool hasOrphanVariants() const { return m_orphanCount > 0; }
    // The product id a variant names (the product's row when it is held).
    qsizetype variantProduct(qsizetype j) const { return m_variants[size_t(j)].product; }
    QString variantProductId(qsizetype j) const;

private:
    friend class CatalogTableBuilder;

    enum ProductFlag : quint8 {
        HasCost = 1,
        HasPinnedSell = 2,
        HasPinnedCost = 4,
        HasDefaultQuantity = 8,
        HasStock = 16,
        Pinned = 32,
    };
    struct ProductNumbers {
        double basePrice = 0;
        double costPrice = 0;
        double pinnedSellPriceSyp = 0;
        double pinnedCostPriceSyp = 0;
        double defaultQuantity = 0;
        qint64 stock = 0;
        qint64 rowid = 0;
        qint32 firstVariant = 0;
        qint32 variantCount = 0;
        qint32 category = -1;
        qint32 currency = 0;
        qint32 unit = 0;
        qint32 tracking = 0;
        quint8 flags = 0;
    };
    struct VariantNumbers {
        double priceOverride = 0;
        // The product's row, or -1 when it is not held (its id is then in m_orphanProductIds).
        qint32 product = -1;
        bool hasOverride = false;
    };

    QString common(qint32 key) const { return m_common[key]; }

    std::vector<ProductNumbers> m_products;
    TextColumn m_productIds;
    TextColumn m_names;
    TextColumn m_productSkus;
    TextColumn m_productBarcodes;
    TextColumn m_imageUrls;
    IdLookup m_productLookup;
    bool m_hasRowids = true;

    std::vector<VariantNumbers> m_variants;
    TextColumn m_variantIds;
    TextColumn m_labels;
    TextColumn m_variantSkus;
    TextColumn m_variantBarcodes;
    // The product id of each variant whose product is not held; absent for the others.
    TextColumn m_orphanProductIds;
    qsizetype m_orphanCount = 0;
    IdLookup m_variantLookup;
    // The variants' rows grouped by product, each product's in row order.
    std::vector<qint32> m_byProduct;

    // Texts that many rows share (category ids, currencies, units, tracking modes), by number.
    QStringList m_common;
};

// Builds a table row by row: the products, then their variants (a variant's product may come later;
// it is found when the table is finished), then the stock rows.
class CatalogTableBuilder
{
public:
    // Rows copied from `base` keep its numbering of shared texts.
    explicit CatalogTableBuilder(const CatalogTable *base = nullptr);
    ~CatalogTableBuilder();
    CatalogTableBuilder(CatalogTableBuilder &&) noexcept;
    CatalogTableBuilder &operator=(CatalogTableBuilder &&) noexcept;

    void reserve(qsizetype products, qsizetype variants);

    // A product; `folded`: its name as foldForSearch folds it (folded here when absent), `rowid` its
    // row in the cache (0 for none).
    void addProduct(
        const CachedProduct &product, const std::optional<QString> &folded, qint64 rowid, std::optional<qint64> stock);
    // Product `i` of `table`, with its folded name.
    void addProductFrom(const CatalogTable &table, qsizetype i, QStringView folded);
    void addVariant(const CachedVariant &variant);
    void addVariantFrom(const CatalogTable &table, qsizetype j);
    // The product's stock, replacing what it had.
    void setStock(qsizetype product, std::optional<qint64> stock);

    // Reads the rows of a statement that selects kTableProductColumns and then the folded name (NULL
    // where the file keeps none); gives how many.
    int addProducts(SQLite::Statement &query);
    // Reads the rows of a statement that selects kTableVariantColumns; gives the rowid of the last one.
    qint64 addVariants(SQLite::Statement &query);
    // Indexes the variants read so far by id, before their stock rows come (done apart so that it need
    // not be done in a job of a connection).
    void indexVariants();
    // Reads (variant id, quantity, rowid) rows after indexVariants(): each counts for its variant, when
    // that variant is one of the table's, and so, once the products are found, for its product when
    // that is held. Gives the rowid of the last one.
    qint64 addStockRows(SQLite::Statement &query);
    // Takes the variants of `other` (a builder that holds variants only, with their stock) in place of
    // this one's, which has none: the products and the variants are read side by side.
    void takeVariants(CatalogTableBuilder &&other);

    qsizetype productCount() const;
    // The rowid of the last product added.
    qint64 lastRowid() const;

    struct Built {
        CatalogTable table;
        // The products' folded names, each followed by U+0000, and where each one starts.
        QString folded;
        QList<qsizetype> foldedStarts;
    };
    Built finish();

private:
    struct State;
    void appendFolded(QStringView folded);
    qint32 commonKey(const QString &text);
    qint32 commonKey(QByteArrayView utf8);
    // Finds the variants' products and indexes the variants by id, before stock rows are counted.
    void resolve();

    std::unique_ptr<State> d;
};

// The columns addProducts and addVariants read, in their order.
extern const char *const kTableProductColumns;
extern const char *const kTableVariantColumns;

class AppDatabase;

// Every active product with its variants and stock, and every cached variant, read into a table in
// pieces of a few thousand rows, each one short job on the reading connection, so that a scan, a
// search or the rows a page scrolled to, asked meanwhile, wait for one piece at most. The table is
// finished off the UI thread.
QCoro::Task<CatalogTableBuilder::Built> readCatalogTable(AppDatabase &db);
