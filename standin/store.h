#pragma once

// The stand-in's data: one SQLite file holding per-company JSON documents (with update times and
// deletion markers), credentials, tokens, idempotent replies and a few settings; beside the catalog's
// documents, narrow tables of the fields its stock figures, lookups and products search read, which
// triggers keep (store.cpp). The server holds its one mutex around every use of its writing store, so nothing here
// locks; reads run on stores of their own opened for reading, each inside one read transaction (the
// file is in WAL mode, so such a read sees one moment and neither waits for writes nor holds them up).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace standin {

// The collections the route families share, and the unique reference some of them keep:
//   companies (each in its own company), users, warehouses, categories, colors, sizes,
//   products, variants (carrying their "color" and "size" objects as the pull sends them),
//   stock_levels (ref: stockLevelRef), batches, serials (ref: the serial number),
//   stock_movements, customers, customer_ledger, orders (ref: the client reference),
//   prescriptions, drug_info (id: the product's id), exchange_rates (the platform's have no
//   company), work_shifts, models, suppliers, supplier_ledger, purchase_orders, payments (each
//   also inside its order), cash_sessions, expenses, expense_categories; without a company:
//   market_quotes, releases.

class Store
{
public:
    enum class Mode { ReadWrite, ReadOnly };
    explicit Store(const QString &file, Mode mode = Mode::ReadWrite);
    ~Store();

    SQLite::Database &db() { return *m_db; }
    // The folder of the data file; uploads are kept under it.
    QString folder() const { return m_folder; }

    // ----- the server's clock (real time plus an offset that tests can move) -----
    qint64 now() const;
    void moveClock(qint64 deltaMs);
    void setClockOffset(qint64 offsetMs);
    qint64 clockOffset() const { return m_clockOffset; }
    // A reading store follows the writing store's clock without keeping it in the file.
    void followClockOffset(qint64 offsetMs) { m_clockOffset = offsetMs; }
    // A time for a write: never below a time already handed out, so a change is always later
    // than the server time of any pull that did not see it.
    qint64 stamp();
    // The server time of a pull: every later write stamps above it.
    qint64 readMark();

    // ----- documents -----
    // A live document of a company (or of no company when companyId is empty).
    std::optional<QJsonObject> find(const QString &collection, const QString &companyId, const QString &id) const;
    // A live document whatever its company.
    std::optional<QJsonObject> findAnywhere(const QString &collection, const QString &id) const;
    // As find, but a missing one is a 404.
    QJsonObject require(const QString &collection, const QString &companyId, const QString &id) const;
    // The document whose unique reference (a client reference, a phone) is ref, deleted or not.
    std::optional<QJsonObject> findByRef(const QString &collection, const QString &companyId, const QString &ref) const;

    // Inserts a new document: gives it an "id" when it has none, sets "companyId", "createdAt",
    // "updatedAt" and "deletedAt": null. Returns it as stored.
    QJsonObject insert(const QString &collection, const QString &companyId, QJsonObject doc, const QString &ref = {});
    // Replaces a live document by its "id", keeping its company and creation time; stamps "updatedAt".
    QJsonObject save(const QString &collection, QJsonObject doc);
    // Marks a document deleted: it leaves every list and read, and the pull reports it once.
    void remove(const QString &collection, const QString &id);

    // Live documents of a company in creation order.
    std::vector<QJsonObject> all(const QString &collection, const QString &companyId) const;
    // How many there are, kept as they are written rather than counted.
    qint64 liveCount(const QString &collection, const QString &companyId) const;

    // For the pull: documents changed after `since` (all of them when none), deleted ones included,
    // as stored JSON text, in update order.
    // A place in that order: the update time and the row of a change.
    struct Cursor {
        qint64 updatedAt = 0;
        qint64 row = 0;
    };
    struct Change {
        QString id;
        QByteArray body;
        std::optional<qint64> deletedAt;
        Cursor at;
    };
    std::vector<Change> changesSince(
        const QString &collection, const QString &companyId, std::optional<qint64> since) const;
    // The same read a page at a time, for a reply sent while it is read: up to `limit` changes after
    // `after` (from the first when none) and stamped no later than `mark`. Writes go on between two
    // pages; each is stamped after `mark` and so is left to the next pull.
    std::vector<Change> changesPage(const QString &collection, const QString &companyId, std::optional<qint64> since,
        qint64 mark, std::optional<Cursor> after, int limit) const;
    // The place after which the `count` latest live documents up to `mark` come; none when there
    // are no more than that.
    std::optional<Cursor> cursorBeforeLatest(
        const QString &collection, const QString &companyId, qint64 mark, int count) const;

    // ----- settings and counters -----
    std::optional<QString> meta(const QString &key) const;
    void setMeta(const QString &key, const QString &value);
    qint64 nextCounter(const QString &name);

    // ----- lifecycle -----
    bool isEmpty() const;
    // Removes every row (the reset of the control area reseeds afterwards).
    void wipe();

    // A transaction around one request; savepoints nest inside it. On a reading store it is a read
    // transaction, ended by rollback().
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // A write of hundreds of thousands of rows (the control area's generated catalog, the facts of an
    // older file) keeps the pages it changes in memory until its commit: with the usual small cache each
    // changed page would be written out, read back and written again many times over. After the commit,
    // endLargeWrite() goes back to the small cache and gives the memory back.
    void beginLargeWrite();
    void endLargeWrite();

    class Savepoint
    {
    public:
        explicit Savepoint(Store &store);
        ~Savepoint();
        void release();

    private:
        Store &m_store;
        QByteArray m_name;
        bool m_done = false;
    };

    // A statement a request may run many times (a lookup per row of a long list), prepared once for
    // this store and handed out reset, its bindings cleared; for a few fixed texts only. Read it to its
    // end (or reset it) before the same text is used again.
    SQLite::Statement &cached(const std::string &sql) const;

private:
    void createSchema();
    void addFacts();
    void fillFacts();
    QJsonObject stampedForInsert(const QString &companyId, QJsonObject doc, qint64 t) const;

    std::unique_ptr<SQLite::Database> m_db;
    mutable std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_cached;
    QString m_folder;
    qint64 m_clockOffset = 0;
    qint64 m_lastStamp = 0;
    Mode m_mode = Mode::ReadWrite;
    bool m_inTransaction = false;
    int m_savepoints = 0;
};

} // namespace standin
