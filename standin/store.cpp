#include "store.h"

#include "api.h"
#include "util.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace standin {

namespace {
QByteArray encode(const QJsonObject &doc)
{
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

QJsonObject decode(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// json_number(text): the number a text holds, as a number field sent as text is read (trimmed,
// finite), else NULL. It lets SQL compare stock fields the way the rest of the stand-in reads them.
void jsonNumberOfText(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto number = readNumber(QJsonValue(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))));
    if (number)
        sqlite3_result_double(context, *number);
    else
        sqlite3_result_null(context);
}

// field_text(value, type): a field as the list routes compare and sort it, from its json_extract and
// json_type: a text as it is, a number as QString::number(d, 'g', 15) writes it, anything else empty.
void fieldTextOf(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *type = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    if (type && std::strcmp(type, "text") == 0) {
        sqlite3_result_value(context, argv[0]);
    } else if (type && (std::strcmp(type, "integer") == 0 || std::strcmp(type, "real") == 0)) {
        const QByteArray number = QByteArray::number(sqlite3_value_double(argv[0]), 'g', 15);
        sqlite3_result_text(context, number.constData(), int(number.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    }
}

// search_fold(text): the text folded as a search folds it (foldForSearch).
void searchFoldOf(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray folded = foldForSearch(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// holds(part, text, ...): 1 when one of the texts holds `part`, compared byte for byte as instr compares
// UTF-8 text (a whole character cannot match inside another), else 0. A products search tests every
// row of the company's catalog: memmem skips ahead where instr compares at each character in turn.
void holdsOf(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const void *part = sqlite3_value_text(argv[0]);
    const auto partBytes = size_t(sqlite3_value_bytes(argv[0]));
    for (int i = 1; part && i < argc; ++i) {
        const void *text = sqlite3_value_text(argv[i]);
        if (text && memmem(text, size_t(sqlite3_value_bytes(argv[i])), part, partBytes)) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

// ----- the catalog's facts -----
// Narrow tables of the few fields that the stock figures, the stock list and the catalog's lookups
// read, one row per live product, variant and stock level. Triggers on the documents keep them, so
// every write (the store's, the control area's bulk rows) updates them in the same transaction; a
// figure over a million stock levels then reads numbers instead of parsing a million documents.
// Writing a document of these collections needs json_number, which every Store registers.

// A number field as readNumber reads it: a JSON number, or text that reads whole as one; else NULL.
std::string numberAt(const std::string &body, const char *path)
{
    const std::string at = body + ", '" + path + "'";
    return "(CASE json_type(" + at + ") WHEN 'integer' THEN json_extract(" + at + ") WHEN 'real' THEN json_extract("
        + at + ") WHEN 'text' THEN json_number(json_extract(" + at + ")) END)";
}

// A level's quantity as QJsonValue::toDouble reads it: anything but a number is 0.
std::string quantityAt(const std::string &body)
{
    const std::string at = body + ", '$.quantity'";
    return "(CASE WHEN json_type(" + at + ") IN ('integer', 'real') THEN json_extract(" + at + ") ELSE 0 END)";
}

// A text field, NULL when it holds anything else.
std::string textAt(const std::string &body, const char *path)
{
    const std::string at = body + ", '" + path + "'";
    return "(CASE json_type(" + at + ") WHEN 'text' THEN json_extract(" + at + ") END)";
}

std::string isTrueAt(const std::string &body, const char *path)
{
    return "(json_type(" + body + ", '" + path + "') IS 'true')";
}

// The folded text a products search looks in: the name, the English name, the SKU and the barcode,
// each folded as the list compares it (a number as it is written), apart by the character 31: a search
// for text without that character matches inside one field only.
std::string foldedFieldAt(const std::string &body, const char *path)
{
    const std::string at = body + ", '" + path + "'";
    return "search_fold(field_text(json_extract(" + at + "), json_type(" + at + ")))";
}

std::string searchTextAt(const std::string &body)
{
    return foldedFieldAt(body, "$.name") + " || char(31) || " + foldedFieldAt(body, "$.nameEn") + " || char(31) || "
        + foldedFieldAt(body, "$.sku") + " || char(31) || " + foldedFieldAt(body, "$.barcode");
}

struct FactTable {
    const char *table;
    const char *collection;
    // Clustered by company first, so a company's rows are read as one range of the table.
    const char *columns;
    // The columns a document's row sets, and their values: a select list over the document's alias
    // (`new` in a trigger), in that order.
    const char *documentColumns;
    std::string (*values)(const std::string &doc);
    // The row of the document `old`, found without reading its body.
    const char *rowOfOld;
    // Completes rows just written (`where` picks them): the columns kept from other tables.
    std::string (*complete)(const std::string &where);
};

// A variant's row also carries its stock (how many levels it has, the count and sum of its positive
// ones) and the fields of its product that price it and make it count, which the triggers below keep: the stock value
// reads one row per variant and nothing else.
const char *const kProductFieldsOfVariant
    = "product_live, reorder_threshold, base_price, cost_price, pinned_sell, pinned_cost, usd, pinned";

const FactTable kFactTables[] = {
    // In creation order, as the products list reads them; a product is found by its id through
    // product_facts_by_id.
    { "product_facts", "products",
        "company_id TEXT NOT NULL, created_at INTEGER NOT NULL, row INTEGER NOT NULL, id TEXT NOT NULL, "
        "category_id TEXT, sku TEXT, barcode TEXT, active INTEGER NOT NULL, prescription INTEGER NOT NULL, "
        "reorder_threshold REAL, base_price REAL, cost_price REAL, pinned_sell REAL, pinned_cost REAL, "
        "usd INTEGER NOT NULL, pinned INTEGER NOT NULL, search_text TEXT NOT NULL, "
        "PRIMARY KEY (company_id, created_at, row)",
        "company_id, created_at, row, id, category_id, sku, barcode, active, prescription, reorder_threshold, "
        "base_price, cost_price, pinned_sell, pinned_cost, usd, pinned, search_text",
        [](const std::string &d) {
            const std::string body = d + ".body";
            return "IFNULL(" + d + ".company_id, ''), " + d + ".created_at, " + d + ".rowid, " + d
                + ".id, json_extract(" + body + ", '$.categoryId'), " + textAt(body, "$.sku") + ", "
                + textAt(body, "$.barcode") + ", (json_type(" + body + ", '$.isActive') IS NOT 'false'), "
                + isTrueAt(body, "$.requiresPrescription") + ", " + numberAt(body, "$.reorderThreshold") + ", "
                + numberAt(body, "$.basePrice") + ", " + numberAt(body, "$.costPrice") + ", "
                + numberAt(body, "$.pinnedSellPriceSyp") + ", " + numberAt(body, "$.pinnedCostPriceSyp") + ", ("
                + textAt(body, "$.pricingCurrency") + " IS 'USD'), " + isTrueAt(body, "$.pricePinned") + ", "
                + searchTextAt(body);
        },
        "company_id = IFNULL(old.company_id, '') AND created_at = old.created_at AND row = old.rowid", nullptr },
    { "variant_facts", "variants",
        "company_id TEXT NOT NULL, id TEXT NOT NULL, product_id TEXT, sku TEXT, barcode TEXT, price_override REAL, "
        "created_at INTEGER NOT NULL, row INTEGER NOT NULL, level_count INTEGER NOT NULL DEFAULT 0, "
        "stock_items INTEGER NOT NULL DEFAULT 0, "
        "stock_quantity REAL NOT NULL DEFAULT 0, product_live INTEGER, reorder_threshold REAL, base_price REAL, "
        "cost_price REAL, pinned_sell REAL, pinned_cost REAL, usd INTEGER, pinned INTEGER, search_text TEXT NOT NULL, "
        "PRIMARY KEY (company_id, id)",
        "company_id, id, product_id, sku, barcode, price_override, created_at, row, search_text",
        [](const std::string &d) {
            const std::string body = d + ".body";
            return "IFNULL(" + d + ".company_id, ''), " + d + ".id, json_extract(" + body + ", '$.productId'), "
                + textAt(body, "$.sku") + ", " + textAt(body, "$.barcode") + ", " + numberAt(body, "$.priceOverride")
                + ", " + d + ".created_at, " + d + ".rowid, IFNULL(search_fold(" + textAt(body, "$.sku")
                + "), '') || char(31) || IFNULL(search_fold(" + textAt(body, "$.barcode") + "), '')";
        },
        "company_id = IFNULL(old.company_id, '') AND id = old.id",
        [](const std::string &where) {
            return std::string(
                       "UPDATE variant_facts SET (level_count, stock_items, stock_quantity) = (SELECT COUNT(*), "
                       "IFNULL(SUM(l.quantity > 0), 0), TOTAL(max(l.quantity, 0)) FROM level_facts l "
                       "WHERE l.company_id = variant_facts.company_id AND l.variant_id = variant_facts.id), (")
                + kProductFieldsOfVariant
                + ") = (SELECT 1, p.reorder_threshold, p.base_price, p.cost_price, p.pinned_sell, p.pinned_cost, "
                  "p.usd, p.pinned FROM product_facts p WHERE p.company_id = variant_facts.company_id "
                  "AND p.id = variant_facts.product_id) WHERE "
                + where;
        } },
    // In creation order, as the stock list reads them.
    { "level_facts", "stock_levels",
        "company_id TEXT NOT NULL, created_at INTEGER NOT NULL, row INTEGER NOT NULL, id TEXT NOT NULL, "
        "variant_id TEXT, warehouse_id TEXT, quantity REAL NOT NULL, reorder_point REAL, "
        "PRIMARY KEY (company_id, created_at, row)",
        "company_id, created_at, row, id, variant_id, warehouse_id, quantity, reorder_point",
        [](const std::string &d) {
            const std::string body = d + ".body";
            return "IFNULL(" + d + ".company_id, ''), " + d + ".created_at, " + d + ".rowid, " + d
                + ".id, json_extract(" + body + ", '$.variantId'), json_extract(" + body + ", '$.warehouseId'), "
                + quantityAt(body) + ", " + numberAt(body, "$.reorderPoint");
        },
        "company_id = IFNULL(old.company_id, '') AND created_at = old.created_at AND row = old.rowid", nullptr },
};

// What a products search reads, one row per live product in the products' order: the product's own
// search text and its variants' codes, apart by the character 31. A search walks every row of the company,
// so the row holds nothing else: the page ids and the other filters come from product_facts, for the rows
// found only. The triggers below keep it.
const char *const kProductSearch
    = "CREATE TABLE IF NOT EXISTS product_search(company_id TEXT NOT NULL, created_at INTEGER NOT NULL, "
      "row INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (company_id, created_at, row)) "
      "WITHOUT ROWID";

// The levels that may be low, in the stock list's order, with all that the low-stock list reads of
// them: in a large catalog a few in a hundred of the company's million levels are at or below a point
// of their own, and a level without one is low only by its product's threshold.
const char *const kLowLevelsIndex
    = "CREATE INDEX IF NOT EXISTS level_facts_low ON level_facts(company_id, created_at, row, variant_id, "
      "warehouse_id, "
      "quantity, reorder_point, id) WHERE reorder_point IS NULL OR quantity <= reorder_point";

const char *const kFactLinks = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS product_facts_by_id ON product_facts(company_id, id);
-- A code names one thing in a shop: the product form's check and the next free barcode look it up.
CREATE INDEX IF NOT EXISTS product_facts_by_barcode ON product_facts(company_id, barcode);
CREATE INDEX IF NOT EXISTS product_facts_by_sku ON product_facts(company_id, sku);
CREATE INDEX IF NOT EXISTS product_facts_by_category ON product_facts(company_id, category_id);
CREATE INDEX IF NOT EXISTS product_facts_prescribed ON product_facts(company_id) WHERE prescription;
-- A product's variants in creation order.
CREATE INDEX IF NOT EXISTS variant_facts_by_product ON variant_facts(company_id, product_id, created_at, row);
CREATE INDEX IF NOT EXISTS variant_facts_by_barcode ON variant_facts(company_id, barcode);
CREATE INDEX IF NOT EXISTS variant_facts_by_sku ON variant_facts(company_id, sku);
-- A variant's stock read from the index alone.
CREATE INDEX IF NOT EXISTS level_facts_by_variant ON level_facts(company_id, variant_id, quantity);
-- The rows a variant carries for its levels and its product follow them. A product's row is
-- written again at each of its writes (removed, then added), and a level's likewise.
CREATE TRIGGER IF NOT EXISTS level_facts_added AFTER INSERT ON level_facts BEGIN
  UPDATE variant_facts SET level_count = level_count + 1, stock_items = stock_items + (new.quantity > 0),
    stock_quantity = stock_quantity + max(new.quantity, 0)
  WHERE company_id = new.company_id AND id = new.variant_id;
END;
CREATE TRIGGER IF NOT EXISTS level_facts_removed AFTER DELETE ON level_facts BEGIN
  UPDATE variant_facts SET level_count = level_count - 1, stock_items = stock_items - (old.quantity > 0),
    stock_quantity = stock_quantity - max(old.quantity, 0)
  WHERE company_id = old.company_id AND id = old.variant_id;
END;
-- A product's row in the search follows its own row, with its variants' codes. Named, the index by
-- product is read: left to itself the planner walks all of the company's variants.
CREATE TRIGGER IF NOT EXISTS product_facts_added AFTER INSERT ON product_facts BEGIN
  UPDATE variant_facts SET (product_live, reorder_threshold, base_price, cost_price, pinned_sell, pinned_cost, usd,
    pinned) = (1, new.reorder_threshold, new.base_price, new.cost_price, new.pinned_sell, new.pinned_cost, new.usd,
    new.pinned)
  WHERE company_id = new.company_id AND product_id = new.id;
  INSERT INTO product_search VALUES (new.company_id, new.created_at, new.row,
    new.search_text || char(31) || IFNULL((SELECT group_concat(v.search_text, char(31))
      FROM variant_facts v INDEXED BY variant_facts_by_product
      WHERE v.company_id = new.company_id AND v.product_id = new.id), ''));
END;
CREATE TRIGGER IF NOT EXISTS product_facts_removed AFTER DELETE ON product_facts BEGIN
  UPDATE variant_facts SET product_live = 0 WHERE company_id = old.company_id AND product_id = old.id;
  DELETE FROM product_search WHERE company_id = old.company_id AND created_at = old.created_at AND row = old.row;
END;
CREATE TRIGGER IF NOT EXISTS variant_facts_added AFTER INSERT ON variant_facts BEGIN
  UPDATE product_search SET text = p.search_text || char(31) || IFNULL((SELECT group_concat(v.search_text, char(31))
      FROM variant_facts v INDEXED BY variant_facts_by_product
      WHERE v.company_id = p.company_id AND v.product_id = p.id), '')
  FROM product_facts p WHERE p.company_id = new.company_id AND p.id = new.product_id
    AND product_search.company_id = p.company_id AND product_search.created_at = p.created_at
    AND product_search.row = p.row;
END;
CREATE TRIGGER IF NOT EXISTS variant_facts_removed AFTER DELETE ON variant_facts BEGIN
  UPDATE product_search SET text = p.search_text || char(31) || IFNULL((SELECT group_concat(v.search_text, char(31))
      FROM variant_facts v INDEXED BY variant_facts_by_product
      WHERE v.company_id = p.company_id AND v.product_id = p.id), '')
  FROM product_facts p WHERE p.company_id = old.company_id AND p.id = old.product_id
    AND product_search.company_id = p.company_id AND product_search.created_at = p.created_at
    AND product_search.row = p.row;
END;
)sql";

// How many live documents each collection of each company holds: a list of a whole collection names
// its total without counting hundreds of thousands of rows at every page.
const char *const kDocCounts = R"sql(
CREATE TABLE IF NOT EXISTS doc_counts(collection TEXT NOT NULL, company_id TEXT NOT NULL, live INTEGER NOT NULL,
  PRIMARY KEY (collection, company_id)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS doc_counts_insert AFTER INSERT ON docs WHEN new.deleted_at IS NULL BEGIN
  INSERT INTO doc_counts VALUES (new.collection, IFNULL(new.company_id, ''), 1)
  ON CONFLICT (collection, company_id) DO UPDATE SET live = live + 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_counts_update AFTER UPDATE ON docs
WHEN (old.deleted_at IS NULL) != (new.deleted_at IS NULL) OR old.collection != new.collection
  OR old.company_id IS NOT new.company_id BEGIN
  UPDATE doc_counts SET live = live - 1
  WHERE old.deleted_at IS NULL AND collection = old.collection AND company_id = IFNULL(old.company_id, '');
  INSERT INTO doc_counts SELECT new.collection, IFNULL(new.company_id, ''), 1 WHERE new.deleted_at IS NULL
  ON CONFLICT (collection, company_id) DO UPDATE SET live = live + 1;
END;
CREATE TRIGGER IF NOT EXISTS doc_counts_delete AFTER DELETE ON docs WHEN old.deleted_at IS NULL BEGIN
  UPDATE doc_counts SET live = live - 1 WHERE collection = old.collection AND company_id = IFNULL(old.company_id, '');
END;
)sql";

// SQLite's own page cache per connection (its default, in pages), and the cache of a large write (in KiB).
constexpr int kCacheSize = -2000;
constexpr int kLargeWriteCacheKb = 512 * 1024;

// Files made before the facts have user_version 0, those made before the products' search text 1, those
// that kept it among the products' other facts 2, those before the index of the low levels 3; the step
// that adds the facts (again, for an older file) fills them from the documents once.
constexpr int kFactsVersion = 3;
constexpr int kSchemaVersion = 4;

void bindText(SQLite::Statement &st, int index, const QString &value)
{
    if (value.isNull())
        st.bind(index); // NULL
    else
        st.bind(index, value.toStdString());
}
} // namespace

Store::Store(const QString &file, Mode mode)
    : m_db(std::make_unique<SQLite::Database>(file.toStdString(),
        mode == Mode::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE))
    , m_folder(QFileInfo(file).absolutePath())
    , m_mode(mode)
{
    const auto function
        = [this](const char *name, int arguments, void (*call)(sqlite3_context *, int, sqlite3_value **)) {
              sqlite3_create_function_v2(m_db->getHandle(), name, arguments,
                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, call, nullptr, nullptr, nullptr);
          };
    function("json_number", 1, jsonNumberOfText);
    function("field_text", 2, fieldTextOf);
    function("search_fold", 1, searchFoldOf);
    function("holds", -1, holdsOf);
    if (mode == Mode::ReadWrite) {
        m_db->exec("PRAGMA journal_mode = WAL");
        m_db->exec("PRAGMA synchronous = NORMAL");
        createSchema();
    }
    if (auto offset = meta(QStringLiteral("clock_offset_ms")))
        m_clockOffset = offset->toLongLong();
    // Only the writing store stamps writes and keeps the pull's server time; a reading one never does,
    // and reading the latest stamp takes long over a large file.
    if (mode == Mode::ReadWrite) {
        SQLite::Statement last(*m_db, "SELECT MAX(MAX(updated_at), IFNULL(MAX(deleted_at), 0)) FROM docs");
        if (last.executeStep() && !last.getColumn(0).isNull())
            m_lastStamp = last.getColumn(0).getInt64();
        if (auto mark = meta(QStringLiteral("last_read_mark")))
            m_lastStamp = std::max(m_lastStamp, mark->toLongLong());
    }
}

Store::~Store() = default;

void Store::createSchema()
{
    m_db->exec(R"sql(
CREATE TABLE IF NOT EXISTS docs(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  company_id TEXT,
  ref TEXT,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  PRIMARY KEY(collection, id));
CREATE INDEX IF NOT EXISTS docs_by_company ON docs(collection, company_id, updated_at);
CREATE UNIQUE INDEX IF NOT EXISTS docs_by_ref ON docs(collection, company_id, ref) WHERE ref IS NOT NULL;
-- Lists in creation order read this index instead of sorting a whole collection, and count their
-- live documents from it alone.
CREATE INDEX IF NOT EXISTS docs_live_by_creation ON docs(collection, company_id, created_at)
  WHERE deleted_at IS NULL;
-- The ad popup's last views of a user; bodies are blobs, which the cast makes text.
CREATE INDEX IF NOT EXISTS docs_ad_events_by_user ON docs(json_extract(CAST(body AS TEXT), '$.userId'),
  json_extract(CAST(body AS TEXT), '$.event')) WHERE collection = 'platform_ad_events';
CREATE TABLE IF NOT EXISTS credentials(
  user_id TEXT PRIMARY KEY,
  phone TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  pin_hash TEXT,
  pin_failures INTEGER NOT NULL DEFAULT 0,
  pin_locked_until INTEGER);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  user_id TEXT NOT NULL,
  company_id TEXT,
  session_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER);
CREATE INDEX IF NOT EXISTS tokens_by_session ON tokens(session_id);
CREATE TABLE IF NOT EXISTS idempotency(
  company_id TEXT NOT NULL,
  key TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  body BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(company_id, key));
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wa_logs(
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  sent_at INTEGER,
  status TEXT NOT NULL,
  recipient TEXT NOT NULL,
  body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wa_logs_by_company ON wa_logs(company_id, created_at);
CREATE INDEX IF NOT EXISTS wa_logs_by_status ON wa_logs(company_id, status, created_at);
-- The status filter's count: a status the delivery reports derive from the sending time is read
-- from this index alone.
CREATE INDEX IF NOT EXISTS wa_logs_by_sent ON wa_logs(company_id, status, sent_at);
)sql");
    const int version = m_db->execAndGet("PRAGMA user_version").getInt();
    if (version < kFactsVersion) {
        addFacts();
    } else if (version < kSchemaVersion) {
        SQLite::Transaction transaction(*m_db);
        m_db->exec(kLowLevelsIndex);
        m_db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
    }
}

void Store::addFacts()
{
    beginLargeWrite();
    fillFacts();
    endLargeWrite();
}

void Store::fillFacts()
{
    SQLite::Transaction transaction(*m_db);
    m_db->exec("DROP INDEX IF EXISTS docs_by_creation; DROP INDEX IF EXISTS docs_levels_by_variant;");
    // Facts of an older shape go, with their triggers, and are made afresh. A table's own triggers and
    // indexes go with it.
    for (const FactTable &facts : kFactTables) {
        for (const char *when : { "insert", "update", "delete" })
            m_db->exec(std::string("DROP TRIGGER IF EXISTS ") + facts.table + "_" + when);
        m_db->exec(std::string("DROP TABLE IF EXISTS ") + facts.table);
    }
    m_db->exec("DROP TABLE IF EXISTS product_search");
    m_db->exec("DROP TRIGGER IF EXISTS doc_counts_insert; DROP TRIGGER IF EXISTS doc_counts_update; "
               "DROP TRIGGER IF EXISTS doc_counts_delete; DROP TABLE IF EXISTS doc_counts;");
    for (const FactTable &facts : kFactTables)
        m_db->exec(std::string("CREATE TABLE IF NOT EXISTS ") + facts.table + "(" + facts.columns + ") WITHOUT ROWID");
    m_db->exec(kProductSearch);
    m_db->exec(kFactLinks);
    m_db->exec(kLowLevelsIndex);
    for (const FactTable &facts : kFactTables) {
        const std::string table = facts.table;
        const std::string collection = std::string("'") + facts.collection + "'";
        const std::string insert = "INSERT INTO " + table + "(" + facts.documentColumns + ") SELECT ";
        // The row of `new`, in the words the row of `old` is found by.
        std::string rowOfNew = facts.rowOfOld;
        for (size_t at; (at = rowOfNew.find("old.")) != std::string::npos;)
            rowOfNew.replace(at, 4, "new.");
        const std::string completed = facts.complete ? facts.complete(rowOfNew) + "; " : std::string();
        m_db->exec("CREATE TRIGGER IF NOT EXISTS " + table
            + "_insert AFTER INSERT ON docs WHEN new.collection = " + collection + " AND new.deleted_at IS NULL BEGIN "
            + insert + facts.values("new") + "; " + completed + "END");
        m_db->exec("CREATE TRIGGER IF NOT EXISTS " + table + "_update AFTER UPDATE ON docs WHEN new.collection = "
            + collection + " OR old.collection = " + collection + " BEGIN DELETE FROM " + table + " WHERE "
            + facts.rowOfOld + " AND old.collection = " + collection + "; " + insert + facts.values("new")
            + " WHERE new.collection = " + collection + " AND new.deleted_at IS NULL; " + completed + "END");
        m_db->exec("CREATE TRIGGER IF NOT EXISTS " + table + "_delete AFTER DELETE ON docs WHEN old.collection = "
            + collection + " BEGIN DELETE FROM " + table + " WHERE " + facts.rowOfOld + "; END");
        m_db->exec(insert + facts.values("d") + " FROM docs d WHERE d.collection = " + collection
            + " AND d.deleted_at IS NULL");
        if (facts.complete)
            m_db->exec(facts.complete("1"));
    }
    m_db->exec(kDocCounts);
    m_db->exec("INSERT INTO doc_counts SELECT collection, IFNULL(company_id, ''), COUNT(*) FROM docs "
               "WHERE deleted_at IS NULL GROUP BY 1, 2");
    m_db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

qint64 Store::now() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockOffset;
}

void Store::moveClock(qint64 deltaMs)
{
    setClockOffset(m_clockOffset + deltaMs);
}

void Store::setClockOffset(qint64 offsetMs)
{
    m_clockOffset = offsetMs;
    setMeta(QStringLiteral("clock_offset_ms"), QString::number(offsetMs));
}

qint64 Store::stamp()
{
    m_lastStamp = std::max(now(), m_lastStamp + 1);
    return m_lastStamp;
}

qint64 Store::readMark()
{
    m_lastStamp = std::max(now(), m_lastStamp);
    // Kept in the file so a restart never stamps a write at or below a time already given out.
    setMeta(QStringLiteral("last_read_mark"), QString::number(m_lastStamp));
    return m_lastStamp;
}

SQLite::Statement &Store::cached(const std::string &sql) const
{
    std::unique_ptr<SQLite::Statement> &st = m_cached[sql];
    if (!st)
        st = std::make_unique<SQLite::Statement>(*m_db, sql);
    st->reset();
    st->clearBindings();
    return *st;
}

std::optional<QJsonObject> Store::find(const QString &collection, const QString &companyId, const QString &id) const
{
    SQLite::Statement &st = cached("SELECT body FROM docs WHERE collection = ? AND id = ? AND company_id IS ? "
                                   "AND deleted_at IS NULL");
    st.bind(1, collection.toStdString());
    st.bind(2, id.toStdString());
    bindText(st, 3, companyId.isEmpty() ? QString() : companyId);
    std::optional<QJsonObject> found;
    if (st.executeStep())
        found = decode(st.getColumn(0).getText());
    st.reset();
    return found;
}

std::optional<QJsonObject> Store::findAnywhere(const QString &collection, const QString &id) const
{
    SQLite::Statement &st = cached("SELECT body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    st.bind(1, collection.toStdString());
    st.bind(2, id.toStdString());
    std::optional<QJsonObject> found;
    if (st.executeStep())
        found = decode(st.getColumn(0).getText());
    st.reset();
    return found;
}

QJsonObject Store::require(const QString &collection, const QString &companyId, const QString &id) const
{
    auto doc = find(collection, companyId, id);
    if (!doc)
        throw HttpError(404, msg::notFound());
    return *doc;
}

std::optional<QJsonObject> Store::findByRef(
    const QString &collection, const QString &companyId, const QString &ref) const
{
    SQLite::Statement st(*m_db, "SELECT body FROM docs WHERE collection = ? AND company_id IS ? AND ref = ?");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    st.bind(3, ref.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return decode(st.getColumn(0).getText());
}

QJsonObject Store::stampedForInsert(const QString &companyId, QJsonObject doc, qint64 t) const
{
    if (!doc.value(QStringLiteral("id")).isString() || doc.value(QStringLiteral("id")).toString().isEmpty())
        doc.insert(QStringLiteral("id"), newId());
    if (!companyId.isEmpty())
        doc.insert(QStringLiteral("companyId"), companyId);
    if (!doc.value(QStringLiteral("createdAt")).isString())
        doc.insert(QStringLiteral("createdAt"), isoTime(t));
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), QJsonValue::Null);
    return doc;
}

QJsonObject Store::insert(const QString &collection, const QString &companyId, QJsonObject doc, const QString &ref)
{
    const qint64 t = stamp();
    doc = stampedForInsert(companyId, std::move(doc), t);
    const qint64 created = parseIsoTime(doc.value(QStringLiteral("createdAt")).toString()).value_or(t);
    SQLite::Statement st(*m_db,
        "INSERT INTO docs(collection, id, company_id, ref, body, created_at, updated_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, collection.toStdString());
    st.bind(2, doc.value(QStringLiteral("id")).toString().toStdString());
    bindText(st, 3, companyId.isEmpty() ? QString() : companyId);
    bindText(st, 4, ref.isEmpty() ? QString() : ref);
    const QByteArray body = encode(doc);
    st.bind(5, body.constData(), int(body.size()));
    st.bind(6, static_cast<int64_t>(created));
    st.bind(7, static_cast<int64_t>(t));
    try {
        st.exec();
    } catch (const SQLite::Exception &e) {
        if (e.getErrorCode() == SQLITE_CONSTRAINT)
            throw HttpError(409, QStringLiteral("العنصر موجود مسبقاً"));
        throw;
    }
    return doc;
}

QJsonObject Store::save(const QString &collection, QJsonObject doc)
{
    const QString id = doc.value(QStringLiteral("id")).toString();
    SQLite::Statement cur(
        *m_db, "SELECT company_id, body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    cur.bind(1, collection.toStdString());
    cur.bind(2, id.toStdString());
    if (!cur.executeStep())
        throw HttpError(404, msg::notFound());
    const QJsonObject old = decode(cur.getColumn(1).getText());
    const QString companyId
        = cur.getColumn(0).isNull() ? QString() : QString::fromStdString(cur.getColumn(0).getString());
    cur.reset();

    const qint64 t = stamp();
    if (!companyId.isEmpty())
        doc.insert(QStringLiteral("companyId"), companyId);
    doc.insert(QStringLiteral("createdAt"), old.value(QStringLiteral("createdAt")));
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), QJsonValue::Null);
    SQLite::Statement st(*m_db, "UPDATE docs SET body = ?, updated_at = ? WHERE collection = ? AND id = ?");
    const QByteArray body = encode(doc);
    st.bind(1, body.constData(), int(body.size()));
    st.bind(2, static_cast<int64_t>(t));
    st.bind(3, collection.toStdString());
    st.bind(4, id.toStdString());
    st.exec();
    return doc;
}

void Store::remove(const QString &collection, const QString &id)
{
    SQLite::Statement cur(*m_db, "SELECT body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    cur.bind(1, collection.toStdString());
    cur.bind(2, id.toStdString());
    if (!cur.executeStep())
        throw HttpError(404, msg::notFound());
    QJsonObject doc = decode(cur.getColumn(0).getText());
    cur.reset();
    const qint64 t = stamp();
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), isoTime(t));
    SQLite::Statement st(
        *m_db, "UPDATE docs SET body = ?, updated_at = ?, deleted_at = ? WHERE collection = ? AND id = ?");
    const QByteArray body = encode(doc);
    st.bind(1, body.constData(), int(body.size()));
    st.bind(2, static_cast<int64_t>(t));
    st.bind(3, static_cast<int64_t>(t));
    st.bind(4, collection.toStdString());
    st.bind(5, id.toStdString());
    st.exec();
}

qint64 Store::liveCount(const QString &collection, const QString &companyId) const
{
    SQLite::Statement &st = cached("SELECT live FROM doc_counts WHERE collection = ? AND company_id = ?");
    st.bind(1, collection.toStdString());
    st.bind(2, companyId.toStdString());
    const qint64 count = st.executeStep() ? st.getColumn(0).getInt64() : 0;
    st.reset();
    return count;
}

std::vector<QJsonObject> Store::all(const QString &collection, const QString &companyId) const
{
    SQLite::Statement st(*m_db,
        "SELECT body FROM docs WHERE collection = ? AND company_id IS ? AND deleted_at IS NULL "
        "ORDER BY created_at, rowid");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    std::vector<QJsonObject> out;
    while (st.executeStep())
        out.push_back(decode(st.getColumn(0).getText()));
    return out;
}

std::vector<Store::Change> Store::changesSince(
    const QString &collection, const QString &companyId, std::optional<qint64> since) const
{
    // A first pull has nothing to forget, so it leaves deleted documents out.
    SQLite::Statement st(*m_db,
        since ? "SELECT id, body, deleted_at FROM docs WHERE collection = ? AND company_id IS ? "
                "AND updated_at > ? ORDER BY updated_at, rowid"
              : "SELECT id, body, deleted_at FROM docs WHERE collection = ? AND company_id IS ? "
                "AND deleted_at IS NULL ORDER BY updated_at, rowid");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    if (since)
        st.bind(3, static_cast<int64_t>(*since));
    std::vector<Change> out;
    while (st.executeStep()) {
        Change c;
        c.id = QString::fromStdString(st.getColumn(0).getString());
        c.body = QByteArray(st.getColumn(1).getText());
        if (!st.getColumn(2).isNull())
            c.deletedAt = st.getColumn(2).getInt64();
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Store::Change> Store::changesPage(const QString &collection, const QString &companyId,
    std::optional<qint64> since, qint64 mark, std::optional<Cursor> after, int limit) const
{
    // Rows are read by (update time, row), which the index by company holds in that order, so each
    // page starts with a seek whatever the size of the collection; many rows share one time when
    // they were written together. A first pull leaves deleted documents out.
    const char *live = since ? "" : " AND deleted_at IS NULL";
    std::vector<Change> out;
    const auto read = [&](SQLite::Statement &st) {
        while (int(out.size()) < limit && st.executeStep()) {
            Change c;
            c.id = QString::fromStdString(st.getColumn(0).getString());
            c.body = QByteArray(st.getColumn(1).getText(), st.getColumn(1).getBytes());
            if (!st.getColumn(2).isNull())
                c.deletedAt = st.getColumn(2).getInt64();
            c.at = Cursor { st.getColumn(3).getInt64(), st.getColumn(4).getInt64() };
            out.push_back(std::move(c));
        }
    };
    const QString company = companyId.isEmpty() ? QString() : companyId;
    if (after) {
        // The rest of the rows stamped at the time of the last one read.
        SQLite::Statement st(*m_db,
            std::string("SELECT id, body, deleted_at, updated_at, rowid FROM docs WHERE collection = ? "
                        "AND company_id IS ? AND updated_at = ? AND rowid > ?")
                + live + " ORDER BY rowid LIMIT ?");
        st.bind(1, collection.toStdString());
        bindText(st, 2, company);
        st.bind(3, static_cast<int64_t>(after->updatedAt));
        st.bind(4, static_cast<int64_t>(after->row));
        st.bind(5, limit);
        read(st);
    }
    if (int(out.size()) < limit) {
        const qint64 from = after ? after->updatedAt : since.value_or(std::numeric_limits<qint64>::min());
        SQLite::Statement st(*m_db,
            std::string("SELECT id, body, deleted_at, updated_at, rowid FROM docs WHERE collection = ? "
                        "AND company_id IS ? AND updated_at > ? AND updated_at <= ?")
                + live + " ORDER BY updated_at, rowid LIMIT ?");
        st.bind(1, collection.toStdString());
        bindText(st, 2, company);
        st.bind(3, static_cast<int64_t>(from));
        st.bind(4, static_cast<int64_t>(mark));
        st.bind(5, limit - int(out.size()));
        read(st);
    }
    return out;
}

std::optional<Store::Cursor> Store::cursorBeforeLatest(
    const QString &collection, const QString &companyId, qint64 mark, int count) const
{
    SQLite::Statement st(*m_db,
        "SELECT updated_at, rowid FROM docs WHERE collection = ? AND company_id IS ? AND deleted_at IS NULL "
        "AND updated_at <= ? ORDER BY updated_at DESC, rowid DESC LIMIT 1 OFFSET ?");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    st.bind(3, static_cast<int64_t>(mark));
    st.bind(4, count);
    if (!st.executeStep())
        return std::nullopt;
    return Cursor { st.getColumn(0).getInt64(), st.getColumn(1).getInt64() };
}

std::optional<QString> Store::meta(const QString &key) const
{
    SQLite::Statement st(*m_db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, key.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return QString::fromStdString(st.getColumn(0).getString());
}

void Store::setMeta(const QString &key, const QString &value)
{
    SQLite::Statement st(
        *m_db, "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key.toStdString());
    st.bind(2, value.toStdString());
    st.exec();
}

qint64 Store::nextCounter(const QString &name)
{
    SQLite::Statement st(*m_db,
        "INSERT INTO counters(name, value) VALUES(?, 1) "
        "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value");
    st.bind(1, name.toStdString());
    st.executeStep();
    return st.getColumn(0).getInt64();
}

bool Store::isEmpty() const
{
    SQLite::Statement st(*m_db, "SELECT COUNT(*) FROM docs");
    st.executeStep();
    return st.getColumn(0).getInt64() == 0;
}

void Store::wipe()
{
    // The facts first, variants before what their triggers update, so the documents' triggers find
    // nothing left to do.
    m_db->exec("DELETE FROM product_search; DELETE FROM variant_facts; DELETE FROM product_facts; "
               "DELETE FROM level_facts; "
               "DELETE FROM doc_counts;");
    m_db->exec("DELETE FROM docs; DELETE FROM credentials; DELETE FROM tokens; DELETE FROM idempotency; "
               "DELETE FROM meta; DELETE FROM counters; DELETE FROM wa_logs;");
    m_clockOffset = 0;
}

void Store::beginLargeWrite()
{
    m_db->exec("PRAGMA cache_size = -" + std::to_string(kLargeWriteCacheKb));
}

void Store::endLargeWrite()
{
    m_db->exec("PRAGMA cache_size = " + std::to_string(kCacheSize) + "; PRAGMA shrink_memory");
}

void Store::begin()
{
    m_db->exec(m_mode == Mode::ReadOnly ? "BEGIN" : "BEGIN IMMEDIATE");
    m_inTransaction = true;
}

void Store::commit()
{
    m_db->exec("COMMIT");
    m_inTransaction = false;
}

void Store::rollback()
{
    if (m_inTransaction)
        m_db->exec("ROLLBACK");
    m_inTransaction = false;
}

Store::Savepoint::Savepoint(Store &store) : m_store(store), m_name("sp" + QByteArray::number(++store.m_savepoints))
{
    m_store.db().exec(("SAVEPOINT " + m_name).toStdString());
}

Store::Savepoint::~Savepoint()
{
    if (!m_done) {
        try {
            m_store.db().exec(("ROLLBACK TO " + m_name).toStdString());
            m_store.db().exec(("RELEASE " + m_name).toStdString());
        } catch (...) { }
    }
    --m_store.m_savepoints;
}

void Store::Savepoint::release()
{
    m_store.db().exec(("RELEASE " + m_name).toStdString());
    m_done = true;
}

} // namespace standin
