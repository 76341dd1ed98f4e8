#pragma once

// Stock: one level per variant and warehouse, a movement for every change of it, and the
// automatic reorder that a fall below a reorder point may start. Sales, returns, counts, batch
// and purchase receipts and opening stock all go through moveStock, so levels and movements
// always agree.
//
// A level may go below zero: a sale made offline at the till has already happened, and the
// server records it even when its own count says the stock was not there.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Statement;
}

namespace standin {

class Context;
class Store;

struct StockChange {
    QString variantId;
    QString warehouseId;
    double delta = 0;
    QString type; // "receipt", "return", "adjustment", "sale"
    QString note;
    QJsonObject extra; // further fields of the movement ("orderId", "purchaseOrderId", "batchId")
};

// The level of a variant in a warehouse, created at 0 when there is none yet.
QJsonObject stockLevel(Store &store, const QString &companyId, const QString &variantId, const QString &warehouseId);

// Applies the change to the level, records the movement (by the caller) and returns the movement.
// A fall runs the automatic reorder for the level.
QJsonObject moveStock(Context &ctx, const StockChange &change);

// The point at or below which a level counts as low: its own, else its product's threshold.
std::optional<double> reorderPointOf(const QJsonObject &level, const QJsonObject *product);

// Starts a purchase order from the product's supplier when the company and the product (or the
// level's own rule) ask for automatic reordering and the level is at or below its point, unless
// an open order for the same variant and warehouse is already on its way.
void autoReorder(Context &ctx, const QJsonObject &level);

// A new purchase order: items are {variantId, quantity, unitCost}; the product, the total and the
// order's number are filled in.
QJsonObject insertPurchaseOrder(Store &store, const QString &companyId, const QString &supplierId,
    const QString &warehouseId, const QJsonArray &items, const QString &source, const QString &status,
    const QString &id = {});

// A company's stock levels as the stock list asks for them. The catalog's facts filter, order (by
// creation) and page them: a large catalog holds about a million levels, far too many to decode on
// every request. Only levels whose variant and product are both live count: a level of a deleted
// one is history, not stock on a shelf.
struct LevelQuery {
    QString warehouseId; // empty: every warehouse
    QString variantId; // empty: every variant
    bool lowOnly = false; // at or below the level's reorder point, else its product's threshold
    int offset = 0;
    std::optional<int> limit; // none: all from the offset on
};
struct LevelPage {
    qint64 total = 0; // how many match, whatever the page
    std::vector<QJsonObject> levels;
};
LevelPage listLevels(Store &store, const QString &companyId, const LevelQuery &query);
// The same levels to be read a row at a time (a whole list sent as it is read): how many there are and
// a statement over their stored documents, in order, from the query's offset on (its limit unused), the
// level's text in its first column, its variant's and that variant's product's in the next two.
struct LevelRows {
    qint64 total = 0;
    std::unique_ptr<SQLite::Statement> bodies;
};
LevelRows levelRows(Store &store, const QString &companyId, const LevelQuery &query);
// Writes the level at a LevelRows statement's row as presentLevel shows it (the text its object encodes
// to), from the stored texts of the level, its variant and its product, without decoding them. Each
// warehouse's reference is looked up once in `warehouses`.
void writeLevel(Store &store, const QString &companyId, SQLite::Statement &row,
    std::map<QString, QByteArray> &warehouses, QByteArray &out);
// How many levels the low-stock list holds, without reading them.
qint64 countLowLevels(Store &store, const QString &companyId);
// What SQLite plans for each statement the list runs for the query (EXPLAIN QUERY PLAN, the text of each
// step): its page, its count (empty when the variants' rows count every level), the whole list, and
// countLowLevels. A list whose condition and index have drifted apart answers alike, only slower: the
// plan is what shows it.
struct LevelPlans {
    QStringList page;
    QStringList count;
    QStringList whole;
    QStringList lowCount;
};
LevelPlans levelPlans(Store &store, const QString &companyId, const LevelQuery &query);

// What the stock on the shelves is worth: each level with a positive quantity, priced as its
// variant sells and costs today.
struct StockValue {
    double sell = 0, cost = 0, quantity = 0;
    int items = 0;
};
StockValue stockValue(Store &store, const QString &companyId);

// The records as the stock screens read them, with the variant (and its product) and the
// warehouse embedded.
// A list of many rows passes `warehouses`, so each warehouse's name is read once for all of them.
QJsonObject presentLevel(Store &store, const QString &companyId, const QJsonObject &level,
    std::map<QString, QJsonValue> *warehouses = nullptr);
QJsonObject presentMovement(Store &store, const QString &companyId, const QJsonObject &movement);
QJsonObject presentBatch(Store &store, const QString &companyId, const QJsonObject &batch);

} // namespace standin
