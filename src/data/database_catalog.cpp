/*
 * Writes catalog rows into the cached_* tables and reads and writes single values of sync_meta.
 * CatalogWriter sends each row through an upsert whose statement is prepared at first use and kept
 * for the rows that follow, while one RowBinder, shared by these statements, holds the encoded
 * texts they read. Deletions take a list of ids and run as set statements prepared for each call.
 * No transaction is begun here, so a caller that wants all or nothing must open one around its
 * calls. An SQLite error leaves as an exception.
 */
#include "data/database_catalog.h"

#include "data/database_schema.h"
#include "data/database_search.h"
#include "data/database_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace dbsql;

namespace {

// Positions in the writer's statement store. A slot keeps the SQL it was first given, so each
// table's upsert needs a slot of its own.
enum Slot { Products, Variants, Categories, Warehouses, Stock, Orders, Serials };

// The placeholders are positional: their order must match the values bound in the upsert() of that
// row type. On a known id the row is updated in place, not deleted and inserted again.
const char *const kUpsertVariant
    = "INSERT INTO cached_variants (id, product_id, label, sku, barcode, price_override, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET product_id = excluded.product_id, "
      "label = excluded.label, sku = excluded.sku, barcode = excluded.barcode, "
      "price_override = excluded.price_override, updated_at = excluded.updated_at";
const char *const kUpsertCategory
    = "INSERT INTO cached_categories (id, name, image_url) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
      "name = excluded.name, image_url = excluded.image_url";
const char *const kUpsertWarehouse
    = "INSERT INTO cached_warehouses (id, name, is_default) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
      "name = excluded.name, is_default = excluded.is_default";
// Keyed by the pair of variant and warehouse. The quantity is replaced, not added: a stored 5
// followed by a pulled 3 leaves 3.
const char *const kUpsertStock = "INSERT INTO cached_stock (variant_id, warehouse_id, quantity) VALUES (?, ?, ?) "
                                 "ON CONFLICT (variant_id, warehouse_id) DO UPDATE SET quantity = excluded.quantity";
const char *const kUpsertOrder
    = "INSERT INTO cached_orders (id, order_number, status, payment_status, customer_name, grand_total, paid_total, "
      "created_at, updated_at, payload) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
      "order_number = excluded.order_number, status = excluded.status, payment_status = excluded.payment_status, "
      "customer_name = excluded.customer_name, grand_total = excluded.grand_total, paid_total = excluded.paid_total, "
      "created_at = excluded.created_at, updated_at = excluded.updated_at, payload = excluded.payload";
const char *const kUpsertSerial
    = "INSERT INTO cached_serials (id, variant_id, warehouse_id, serial_number, status, warranty_end_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET variant_id = excluded.variant_id, "
      "warehouse_id = excluded.warehouse_id, serial_number = excluded.serial_number, status = excluded.status, "
      "warranty_end_at = excluded.warranty_end_at, updated_at = excluded.updated_at";

// Gives the product upsert 20 parameters, or 21 with the search column, which comes last so that
// the first 20 keep their numbers in both forms. A new column has to go into the column list, the
// placeholders, the update list and the bind call together.
std::string buildProductUpsert(bool withSearch)
{
    std::string sql = "INSERT INTO cached_products (id, name, sku, barcode, category_id, base_price, cost_price, "
                      "pricing_currency, price_pinned, pinned_sell_price_syp, pinned_cost_price_syp, unit_of_measure, "
                      "default_quantity, image_url, production_date, expiry_date, tracking_mode, warranty_months, "
                      "is_active, updated_at";
    if (withSearch)
        sql += std::string(", ") + kSearchColumn;
    sql += ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    if (withSearch)
        sql += ", ?";
    sql += ") ON CONFLICT (id) DO UPDATE SET name = excluded.name, sku = excluded.sku, barcode = excluded.barcode, "
           "category_id = excluded.category_id, base_price = excluded.base_price, cost_price = excluded.cost_price, "
           "pricing_currency = excluded.pricing_currency, price_pinned = excluded.price_pinned, "
           "pinned_sell_price_syp = excluded.pinned_sell_price_syp, "
           "pinned_cost_price_syp = excluded.pinned_cost_price_syp, unit_of_measure = excluded.unit_of_measure, "
           "default_quantity = excluded.default_quantity, image_url = excluded.image_url, "
           "production_date = excluded.production_date, expiry_date = excluded.expiry_date, "
           "tracking_mode = excluded.tracking_mode, warranty_months = excluded.warranty_months, "
           "is_active = excluded.is_active, updated_at = excluded.updated_at";
    // The update must set the folded name too, or a renamed product would still be found under its
    // old name.
    if (withSearch)
        sql += std::string(", ") + kSearchColumn + " = excluded." + kSearchColumn;
    return sql;
}

// Built once for each form: the statement is looked up for every product a pull writes.
const std::string &productUpsert(bool withSearch)
{
    // Local statics are initialised once even if two threads arrive together, and they live on, so
    // returning a reference is sound.
    static const std::string withColumn = buildProductUpsert(true);
    static const std::string without = buildProductUpsert(false);
    return withSearch ? withColumn : without;
}

// An id list travels as one JSON array parameter: one set-membership condition, whatever its length,
// without SQLite's limit on the number of variables.
std::string idList(const QStringList &ids)
{
    // Ids a and b become ["a","b"], which json_each(?) turns back into one row per id. The JSON
    // writer escapes quotes inside an id.
    return QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact).toStdString();
}

// `sql` must have exactly one parameter to fill, the JSON text of idList().
void runWithIds(SQLite::Database &db, const std::string &sql, const std::string &ids)
{
    SQLite::Statement statement(db, sql);
    statement.bind(1, ids);
    statement.exec();
}

} // namespace

// A row's values bound to a statement's parameters 1, 2, 3… as dbsql::bindAll binds them, but each text
// encoded once into a buffer of its parameter, kept from row to row, which SQLite reads where it stands:
// a pull binds millions of texts, and a copy of each made and freed twice over shows.
class RowBinder
{
public:
    template<typename... Values> void bind(SQLite::Statement &statement, const Values &...values)
    {
        // The comma fold runs from left to right, so the values get the indexes 1, 2, 3 in the
        // order they are passed.
        int index = 0;
        (bindOne(statement, ++index, values), ...);
    }

    // Buffers belong to parameter numbers, not to statements: binding text 1 of a variant
    // overwrites text 1 of the product before it. A statement must therefore be executed before
    // anything else is bound through this object, and all its texts bound again before its next
    // run.
    void bindText(SQLite::Statement &statement, int index, QStringView value)
    {
        // SQLite keeps the address of each buffer bound: they are made once, so they never move.
        if (index < 1 || size_t(index) > m_buffers.size())
            throw std::logic_error("a text bound past the writer's parameters");
        // A short text may be stored inside the string object itself, so moving the object would
        // leave SQLite a dead address even without a new allocation.
        std::string &buffer = m_buffers[size_t(index) - 1];
        // requiredSpace() gives an upper bound; the second resize cuts the buffer to the bytes
        // written. Three Arabic letters need room for at least 6 bytes and end as exactly 6.
        // Without the cut, the unused tail would be stored as part of the text.
        buffer.resize(size_t(m_encoder.requiredSpace(value.size())));
        char *end = m_encoder.appendToBuffer(buffer.data(), value);
        buffer.resize(size_t(end - buffer.data()));
        statement.bindNoCopy(index, buffer);
    }

private:
    void bindOne(SQLite::Statement &statement, int index, const QString &value) { bindText(statement, index, value); }
    void bindOne(SQLite::Statement &statement, int index, const std::optional<QString> &value)
    {
        // An absent value must be bound as NULL explicitly: reset() keeps old bindings, so
        // skipping it would store the previous row's text in this row.
        if (value)
            bindText(statement, index, *value);
        else
            statement.bind(index);
    }
    // Takes the types that are not text; for QString and optional QString the overloads above win,
    // being exact matches that are not templates.
    template<typename T> void bindOne(SQLite::Statement &statement, int index, const T &value)
    {
        bindValue(statement, index, value);
    }

    // One for each parameter of the widest statement (the product's).
    std::vector<std::string> m_buffers = std::vector<std::string>(24);
    // Stateless, so that half a surrogate pair at the end of one text is not carried into the
    // next.
    QStringEncoder m_encoder { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
};

// A key that has no row gives nullopt.
std::optional<QString> readMeta(SQLite::Database &db, const QString &key)
{
    SQLite::Statement query(db, "SELECT value FROM sync_meta WHERE key = ?");
    bindText(query, 1, key);
    if (!query.executeStep())
        return std::nullopt;
    return text(query.getColumn(0));
}

// Inserts the key or overwrites its value, so the key need not exist beforehand.
void writeMeta(SQLite::Database &db, const QString &key, const QString &value)
{
    SQLite::Statement upsert(db,
        "INSERT INTO sync_meta (key, value) VALUES (?, ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    bindText(upsert, 1, key);
    bindText(upsert, 2, value);
    upsert.exec();
}

// The search column is looked for once, here; the table must keep its form while the writer lives.
// The connection must outlive the writer, whose statements are prepared on it.
CatalogWriter::CatalogWriter(SQLite::Database &db)
    : m_db(db), m_hasSearchColumn(hasSearchColumn(db)), m_binder(std::make_unique<RowBinder>())
{ }

// Defined here because destroying m_binder needs the complete RowBinder.
CatalogWriter::~CatalogWriter() = default;

// Returns the slot's statement ready for binding. `sql` counts only at the first call for a slot.
// Later calls reset the statement, which SQLite requires before new values can be bound after a
// run; the old values stay bound until they are replaced.
SQLite::Statement &CatalogWriter::statement(int slot, const std::string &sql)
{
    auto &statement = m_statements[slot];
    if (!statement)
        statement = std::make_unique<SQLite::Statement>(m_db, sql);
    else
        statement->reset();
    return *statement;
}

// `folded` is the folded name if the caller already has it; with null it is worked out here. It is
// ignored when the table has no search column.
void CatalogWriter::upsert(const CachedProduct &row, const QString *folded)
{
    SQLite::Statement &s = statement(Products, productUpsert(m_hasSearchColumn));
    m_binder->bind(s, row.id, row.name, row.sku, row.barcode, row.categoryId, row.basePrice, row.costPrice,
        row.pricingCurrency, row.pricePinned, row.pinnedSellPriceSyp, row.pinnedCostPriceSyp, row.unitOfMeasure,
        row.defaultQuantity, row.imageUrl, row.productionDate, row.expiryDate, row.trackingMode, row.warrantyMonths,
        row.isActive, row.updatedAt);
    // Parameter 21 follows the 20 values above. The temporary from foldForSearch() may end with
    // this line, because bindText() has encoded it into its own buffer.
    if (m_hasSearchColumn)
        m_binder->bindText(s, 21, folded ? *folded : foldForSearch(row.name));
    s.exec();
}

void CatalogWriter::upsert(const CachedVariant &row)
{
    SQLite::Statement &s = statement(Variants, kUpsertVariant);
    m_binder->bind(s, row.id, row.productId, row.label, row.sku, row.barcode, row.priceOverride, row.updatedAt);
    s.exec();
}

void CatalogWriter::upsert(const CachedCategory &row)
{
    SQLite::Statement &s = statement(Categories, kUpsertCategory);
    m_binder->bind(s, row.id, row.name, row.imageUrl);
    s.exec();
}

void CatalogWriter::upsert(const CachedWarehouse &row)
{
    SQLite::Statement &s = statement(Warehouses, kUpsertWarehouse);
    m_binder->bind(s, row.id, row.name, row.isDefault);
    s.exec();
}

void CatalogWriter::upsert(const CachedStockData &row)
{
    SQLite::Statement &s = statement(Stock, kUpsertStock);
    m_binder->bind(s, row.variantId, row.warehouseId, row.quantity);
    s.exec();
}

// Values are matched to columns by position alone: swapping two texts, such as status and
// paymentStatus, would raise no error and store them in the wrong columns.
void CatalogWriter::upsert(const CachedOrder &row)
{
    SQLite::Statement &s = statement(Orders, kUpsertOrder);
    m_binder->bind(s, row.id, row.orderNumber, row.status, row.paymentStatus, row.customerName, row.grandTotal,
        row.paidTotal, row.createdAt, row.updatedAt, row.payload);
    s.exec();
}

void CatalogWriter::upsert(const CachedSerial &row)
{
    SQLite::Statement &s = statement(Serials, kUpsertSerial);
    m_binder->bind(
        s, row.id, row.variantId, row.warehouseId, row.serialNumber, row.status, row.warrantyEndAt, row.updatedAt);
    s.exec();
}

// Works from the leaves up, since each step finds its rows through those the next one removes. For
// a product p1 with variants v1 and v2, the stock of v1 and v2 goes first, then both variants,
// then p1. With the variants gone first, the subquery would find nothing and the stock rows would
// stay. Ids not in the cache match nothing.
void CatalogWriter::deleteProducts(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const std::string list = idList(ids);
    runWithIds(m_db,
        "DELETE FROM cached_stock WHERE variant_id IN (SELECT id FROM cached_variants "
        "WHERE product_id IN (SELECT value FROM json_each(?)))",
        list);
    runWithIds(m_db, "DELETE FROM cached_variants WHERE product_id IN (SELECT value FROM json_each(?))", list);
    runWithIds(m_db, "DELETE FROM cached_products WHERE id IN (SELECT value FROM json_each(?))", list);
}

// Removes the variants with their stock and serials; the product itself stays. Every statement
// matches the given ids directly, so none depends on rows another has removed.
void CatalogWriter::deleteVariants(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    const std::string list = idList(ids);
    runWithIds(m_db, "DELETE FROM cached_stock WHERE variant_id IN (SELECT value FROM json_each(?))", list);
    runWithIds(m_db, "DELETE FROM cached_serials WHERE variant_id IN (SELECT value FROM json_each(?))", list);
    runWithIds(m_db, "DELETE FROM cached_variants WHERE id IN (SELECT value FROM json_each(?))", list);
}

void CatalogWriter::deleteSerials(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    runWithIds(m_db, "DELETE FROM cached_serials WHERE id IN (SELECT value FROM json_each(?))", idList(ids));
}

// Within one list, a later row with the same key overwrites an earlier one. An exception midway
// leaves the rows already written to the caller's transaction.
void CatalogWriter::apply(const CatalogDelta &delta)
{
    for (const auto &row : delta.products)
        upsert(row);
    for (const auto &row : delta.variants)
        upsert(row);
    for (const auto &row : delta.categories)
        upsert(row);
    for (const auto &row : delta.warehouses)
        upsert(row);
    for (const auto &row : delta.stockLevels)
        upsert(row);
    for (const auto &row : delta.orders)
        upsert(row);
    for (const auto &row : delta.serials)
        upsert(row);
    // Deletions come after the upserts, so an id that is both sent and marked deleted ends up
    // deleted. A variant sent for a deleted product goes as well, because it is already in the
    // table when deleteProducts() looks for it.
    deleteSerials(delta.deletedSerialIds);
    deleteProducts(delta.deletedProductIds);
    deleteVariants(delta.deletedVariantIds);
}
