/*
 * Reads one page of active cached products, their counts per category and their stock totals, in
 * SQL run through AppDatabase::read. The page and the counts both take their WHERE clause and its
 * parameters from a Matching, so a filter changed there changes both alike. A Matching has to be
 * built on the connection that runs the query, because its SQL depends on that connection's
 * columns, and its values are bound before the first step. The page then hands the ids it kept to
 * stockOf, which the separate stock read also uses.
 */
#include "data/database_products_page.h"

#include "data/database.h"
#include "data/database_schema.h"
#include "data/database_search.h"
#include "data/database_sql.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

using namespace dbsql;

namespace {

// The matching rule of the list as SQL over cached_products, with its parameters :search (the trimmed
// search, folded as the till and the server fold it) and :category; a blank search or category adds no
// condition. A name is matched through its stored folded copy where the row has one.
struct Matching {
    std::string where;
    std::string search;
    std::string category;

    Matching(SQLite::Database &db, const QString &searchText, const QString &categoryId)
        : where("is_active = 1")
        , search(foldForSearch(searchText.trimmed()).toStdString())
        , category(categoryId.toStdString())
    {
        if (!category.empty())
            where += " AND category_id = :category";
        // The category condition is already added by now, so a blank search still keeps that
        // filter.
        if (search.empty())
            return;
        const std::string column(kSearchColumn);
        // The CASE decides row by row: a NULL folded copy has the name folded during the scan,
        // otherwise instr gives the match's position, 0 for none. Without the column the SQL must
        // not name it, or the statement would not prepare.
        const std::string name = hasSearchColumn(db) ? "(CASE WHEN " + column
                + " IS NULL THEN velmar_folded_contains(name, :search) ELSE instr(" + column + ", :search) > 0 END)"
                                                     : std::string("velmar_folded_contains(name, :search)");
        where += " AND (" + name
            + " OR velmar_folded_contains(sku, :search) OR velmar_folded_contains(barcode, :search))";
    }

    // Tests the same conditions as the constructor, because SQLiteCpp throws when a bound name is
    // not in the statement. However often :search occurs in the SQL, it is one parameter and is
    // bound once.
    void bind(SQLite::Statement &statement) const
    {
        if (!category.empty())
            statement.bind(":category", category);
        if (!search.empty())
            statement.bind(":search", search);
    }
};

// The inner join is what leaves out a product without stock rows instead of giving it 0. Two rows
// of 3 and 4 for a product's variants give 7.
QHash<QString, qint64> stockOf(SQLite::Database &db, const QStringList &ids)
{
    QHash<QString, qint64> totals;
    if (ids.isEmpty())
        return totals;
    QJsonArray list;
    for (const QString &id : ids)
        list.append(id);
    // The ids as one bound value, however many there are.
    SQLite::Statement query(db,
        "SELECT v.product_id, CAST(COALESCE(SUM(s.quantity), 0) AS INTEGER) FROM cached_variants v "
        "JOIN cached_stock s ON s.variant_id = v.id WHERE v.product_id IN (SELECT value FROM json_each(?)) "
        "GROUP BY v.product_id");
    query.bind(1, QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString());
    while (query.executeStep())
        totals.insert(text(query.getColumn(0)), query.getColumn(1).getInt64());
    return totals;
}

} // namespace

QCoro::Task<CachedProductsPage> readCachedProductsPage(
    AppDatabase &db, QString search, QString categoryId, int limit, qint64 offset)
{
    return db.read([search, categoryId, limit, offset](SQLite::Database &raw) {
        const Matching matching(raw, search, categoryId);
        // One more than the page: whether another page follows.
        SQLite::Statement query(raw,
            std::string("SELECT ") + kProductColumns + " FROM cached_products WHERE " + matching.where
                + " ORDER BY rowid LIMIT :limit OFFSET :offset");
        matching.bind(query);
        // With a limit of 50, up to 51 rows are asked for: the 51st only sets the flag and is not
        // returned. Exactly 50 matches end the loop with the flag still false.
        query.bind(":limit", limit + 1);
        query.bind(":offset", static_cast<int64_t>(offset));
        CachedProductsPage page;
        QStringList ids;
        while (query.executeStep()) {
            if (page.products.size() == limit) {
                page.more = true;
                break;
            }
            page.products.append(readProduct(query));
            ids.append(page.products.constLast().id);
        }
        page.stock = stockOf(raw, ids);
        return page;
    });
}

QCoro::Task<CachedProductCounts> countCachedProducts(AppDatabase &db, QString search)
{
    return db.read([search](SQLite::Database &raw) {
        const Matching matching(raw, search, QString());
        SQLite::Statement query(
            raw, "SELECT category_id, COUNT(*) FROM cached_products WHERE " + matching.where + " GROUP BY category_id");
        matching.bind(query);
        CachedProductCounts counts;
        while (query.executeStep()) {
            const qint64 count = query.getColumn(1).getInt64();
            counts.total += count;
            const SQLite::Column category = query.getColumn(0);
            // SQL groups NULL and empty text separately, so both groups can arrive here and their
            // counts are added up.
            if (category.isNull() || category.getBytes() == 0)
                counts.withoutCategory += count;
            else
                counts.byCategory.insert(text(query.getColumn(0)), count);
        }
        return counts;
    });
}

QCoro::Task<QHash<QString, qint64>> readStockOfProducts(AppDatabase &db, QStringList productIds)
{
    return db.read([productIds](SQLite::Database &raw) { return stockOf(raw, productIds); });
}
