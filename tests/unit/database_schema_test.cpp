/*
 * Checks what happens to a database file when AppDatabase opens it: new, from an older or newer
 * version, damaged halfway, impossible to open, or interrupted while a catalog was being replaced.
 * Opening happens with the first query, so the tests prepare a file with a script or a raw SQLite
 * connection, await some query, and only then look at the result. The look goes through a separate
 * raw connection, which shows what the main file itself holds, while queries through AppDatabase
 * also reach the catalog file beside it. Blocks in braces end one AppDatabase before the next one,
 * or a raw connection, takes the file, so each block stands for one run of the program.
 */
#include "database_test_helpers.h"

#include "data/database_schema.h"

#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace dbtest;
using testing_support::TempFolder;

namespace {

// The order counts: it is compared as a whole with the row order of sqlite_master, so a new table
// has to be put here at the place where it is created.
const std::vector<std::string> kTablesInOrder = {
    "cached_products",
    "cached_variants",
    "cached_categories",
    "cached_warehouses",
    "cached_stock",
    "cached_orders",
    "cached_serials",
    "outbox_orders",
    "sync_meta",
};

QString newFile(const TempFolder &folder, const QString &name = QStringLiteral("employee_app.sqlite"))
{
    const QString path = folder.file(name);
    AppDatabase db(path);
    // Constructing the database does not create the file, so a query is awaited for its side
    // effect. The key need not exist, as the answer is dropped.
    await(db.getMeta(QStringLiteral("anything")));
    return path;
}

// The complete catalog files beside "employee_app.sqlite" (a file being written, a journal or a log
// does not count).
QStringList catalogFiles(const TempFolder &folder)
{
    // The pattern has to match the whole name: employee_app.catalog.2.sqlite counts,
    // employee_app.catalog.2.sqlite.building does not.
    return QDir(folder.path()).entryList({ QStringLiteral("employee_app.catalog.*.sqlite") }, QDir::Files);
}

qint64 rowsIn(const QString &file, const std::string &table)
{
    // Opens the given file alone, so a catalog row that has moved to the catalog file is not
    // counted for the main file.
    SQLite::Database raw(file.toStdString(), SQLite::OPEN_READONLY);
    // A table name cannot be a bound parameter, so it is joined into the statement as a quoted
    // identifier.
    return raw.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
}

// Returns the ids as a list so that one comparison checks which products are active and that there
// are no others.
QStringList activeIds(AppDatabase &db)
{
    QStringList ids;
    for (const CachedProduct &row : await(db.activeProducts()))
        ids << row.id;
    return ids;
}

std::vector<std::string> tablesOf(const QString &path)
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    // The row order of sqlite_master is the order of creation here. Tables that SQLite adds for
    // itself, such as sqlite_sequence, would be listed too and would break the exact comparisons.
    SQLite::Statement tables(raw, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    std::vector<std::string> names;
    while (tables.executeStep())
        names.push_back(tables.getColumn(0).getString());
    return names;
}

// The documented tables in their order, then the program's own tables: the keys of unsure writes and the
// outbox rows whose answer was lost.
TEST(DatabaseSchema, NewFileGetsEveryTableInOrderAtVersion15)
{
    TempFolder folder;
    const QString path = newFile(folder);

    std::vector<std::string> expected = kTablesInOrder;
    expected.push_back("unsure_writes");
    expected.push_back("outbox_lost_answers");
    EXPECT_EQ(tablesOf(path), expected);
    EXPECT_EQ(fileVersion(path), 15);
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);

    // columnsOf sorts by name, so the expected lists below are alphabetical. Each entry is name,
    // type, not null, default and position in the primary key; a default is SQL text, which is why
    // 'order' keeps its quotes.
    const auto columns = columnsOf(path);
    // clang-format off
    const std::vector<ColumnInfo> expectedOutbox = {
        {"actor_user_id", "TEXT", false, "", 0},       {"attempts", "INTEGER", true, "0", 0},
        {"client_ref", "TEXT", true, "", 1},           {"created_at", "INTEGER", true, "", 0},
        {"customer_name", "TEXT", false, "", 0},       {"kind", "TEXT", true, "'order'", 0},
        {"last_attempt_at", "INTEGER", false, "", 0},  {"last_error", "TEXT", false, "", 0},
        {"next_retry_at", "INTEGER", false, "", 0},    {"payload", "TEXT", true, "", 0},
        {"server_order_number", "TEXT", false, "", 0}, {"status", "TEXT", true, "'pending'", 0},
        {"warehouse_id", "TEXT", true, "", 0},         {"work_shift_id", "TEXT", false, "", 0},
    };
    // clang-format on
    EXPECT_EQ(columns.at("outbox_orders"), expectedOutbox);
    // Positions 1 and 2 make a joint key: one quantity for each pair of variant and warehouse.
    const std::vector<ColumnInfo> expectedStock = {
        { "quantity", "INTEGER", true, "0", 0 },
        { "variant_id", "TEXT", true, "", 1 },
        { "warehouse_id", "TEXT", true, "", 2 },
    };
    EXPECT_EQ(columns.at("cached_stock"), expectedStock);
    EXPECT_EQ(columns.at("cached_products").size(), 21u); // 20 columns and the normalised name

    // The lookups of the point of sale and the outbox reads are indexed.
    SQLite::Statement indexes(raw,
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
        "ORDER BY name");
    // The idx_ prefix keeps out the sqlite_autoindex_ entries that SQLite makes by itself for
    // keys.
    std::vector<std::string> indexNames;
    while (indexes.executeStep())
        indexNames.push_back(indexes.getColumn(0).getString());
    EXPECT_EQ(indexNames,
        (std::vector<std::string> { "idx_cached_products_barcode", "idx_cached_products_search",
            "idx_cached_products_sku", "idx_cached_variants_barcode", "idx_cached_variants_product",
            "idx_cached_variants_sku", "idx_outbox_orders_status" }));
}

// A file of version 15 written before the program kept the keys of unsure writes and the outbox's lost
// answers gets their tables, and keeps its version and its rows.
TEST(DatabaseSchema, AFileWithoutTheProgramsOwnTablesGetsThemAndKeepsItsVersion)
{
    TempFolder folder;
    const QString path = newFile(folder);
    {
        AppDatabase db(path);
        // This row is the witness that adding the missing tables leaves existing data alone.
        await(db.enqueueOrder(outboxRow(QStringLiteral("r1"), QDateTime::currentDateTime())));
    }
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // Dropping the tables leaves user_version at 15, so the version number alone does not tell
        // that anything is missing.
        raw.exec("DROP TABLE unsure_writes;");
        raw.exec("DROP TABLE outbox_lost_answers;");
    }
    // Without this the test could pass on a file that never lost the two tables.
    ASSERT_EQ(tablesOf(path), kTablesInOrder);

    AppDatabase db(path);
    EXPECT_EQ(await(db.allOutbox()).size(), 1);
    // An empty answer instead of an exception already shows that the table exists again.
    EXPECT_TRUE(await(db.outboxLostAnswers()).isEmpty());
    db.shutdown();
    // Kept in a variable because both iterators below must come from the same vector; two calls of
    // tablesOf would give iterators into different ones.
    const std::vector<std::string> tables = tablesOf(path);
    EXPECT_EQ(std::vector<std::string>(tables.end() - 2, tables.end()),
        (std::vector<std::string> { "unsure_writes", "outbox_lost_answers" }));
    EXPECT_EQ(fileVersion(path), 15);
}

// The constructor must leave the disk alone; the file appears with the first function that runs.
// That function returns the thread it ran on, and the pointer is only compared with the caller's.
TEST(DatabaseSchema, OpensLazilyOnTheWorkerAtTheFirstQuery)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("lazy.sqlite"));
    AppDatabase db(path);
    EXPECT_FALSE(QFile::exists(path));
    QThread *caller = QThread::currentThread();
    QThread *worker = await(db.run([](SQLite::Database &) { return QThread::currentThread(); }));
    EXPECT_NE(worker, caller);
    EXPECT_TRUE(QFile::exists(path));
}

TEST(DatabaseSchema, Version1FileUpgradesWithItsData)
{
    TempFolder folder;
    // A new file serves as the model for the upgraded one, so the expected columns need no second
    // list here.
    const QString fresh = newFile(folder, QStringLiteral("fresh.sqlite"));
    const QString path = folder.file(QStringLiteral("v1.sqlite"));
    loadFixture(path, QStringLiteral("schema_v1.sql"));

    AppDatabase db(path);
    // This query sets off the opening and with it the upgrade, so it has to be awaited before the
    // version and the columns are read from the file.
    const QList<OutboxOrder> outbox = await(db.allOutbox());
    EXPECT_EQ(fileVersion(path), 15);
    EXPECT_EQ(columnsOf(path), columnsOf(fresh));

    // Both rows are read by index below, so a wrong count has to stop the test here.
    ASSERT_EQ(outbox.size(), 2);
    const OutboxOrder &pending = outbox[1];
    EXPECT_EQ(pending.clientRef, "ref-old-1");
    EXPECT_EQ(pending.kind, "order");
    // The old row has to come out with the defaults the table declares at version 15, kind 'order'
    // and 0 attempts, and with nothing in the columns that may be null.
    EXPECT_EQ(pending.attempts, 0);
    EXPECT_EQ(pending.nextRetryAt, std::nullopt);
    EXPECT_EQ(pending.lastAttemptAt, std::nullopt);
    EXPECT_EQ(pending.actorUserId, std::nullopt);
    EXPECT_EQ(pending.customerName, QStringLiteral("سامر"));
    EXPECT_EQ(pending.createdAt, QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(outbox[0].serverOrderNumber, "ORD-0007");
    // Two rows are in the outbox, but the one that already has its server order number is no
    // longer pending.
    EXPECT_EQ(await(db.pendingOutbox()).size(), 1);

    const QList<CachedProduct> active = await(db.activeProducts());
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].name, QStringLiteral("قهوة عربية"));
    EXPECT_EQ(active[0].basePrice, 12500.0);
    EXPECT_EQ(active[0].unitOfMeasure, "piece");
    EXPECT_EQ(active[0].pricingCurrency, "SYP");
    EXPECT_FALSE(active[0].pricePinned);
    EXPECT_EQ(active[0].trackingMode, "none");
    EXPECT_EQ(active[0].sku, std::nullopt);
    // cached_stock has no product column, so an answer under p1 also needs the variants to have
    // kept their product ids.
    EXPECT_EQ(await(db.stockByProduct()).value(QStringLiteral("p1")), 10);
    EXPECT_EQ(await(db.variantsOf(QStringLiteral("p1"))).size(), 2);
    // Names written before the normalised copy existed are found by search.
    EXPECT_EQ(await(db.searchProductIds(QStringLiteral("قهوه"))).size(), 1);
    // The categories table was created with its picture column, which the later step must not add again.
    await(db.applyCatalogDelta(
        { .categories = { { QStringLiteral("c1"), QStringLiteral("بن"), QStringLiteral("/c.png") } } }));
    EXPECT_EQ(await(db.categories()).at(0).imageUrl, QStringLiteral("/c.png"));
}

TEST(DatabaseSchema, Version7FileGetsTheCategoryPictureColumn)
{
    TempFolder folder;
    const QString fresh = newFile(folder, QStringLiteral("fresh.sqlite"));
    const QString path = folder.file(QStringLiteral("v7.sqlite"));
    loadFixture(path, QStringLiteral("schema_v7.sql"));

    AppDatabase db(path);
    const QList<CachedCategory> categories = await(db.categories());
    // Sorted columns are compared, since a column added by an upgrade stands last in its table
    // while a new file may have it elsewhere.
    EXPECT_EQ(columnsOf(path), columnsOf(fresh));
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0].name, QStringLiteral("مشروبات"));
    // A category from before the picture column has no value at all, which is not the same as an
    // empty string.
    EXPECT_EQ(categories[0].imageUrl, std::nullopt);
    // A unit other than "piece" shows that the stored value is kept and not replaced by a default.
    EXPECT_EQ(await(db.activeProducts()).at(0).unitOfMeasure, "kg");
}

TEST(DatabaseSchema, Version12FileGetsOnlyTheLaterStepsAndKeepsItsData)
{
    TempFolder folder;
    const QString fresh = newFile(folder, QStringLiteral("fresh.sqlite"));
    const QString path = folder.file(QStringLiteral("v12.sqlite"));
    loadFixture(path, QStringLiteral("schema_v12.sql"));
    // Read before the opening, because afterwards the file only shows the upgraded order.
    const std::vector<std::string> productsBefore = columnOrder(path, "cached_products");

    AppDatabase db(path);
    const QList<CachedProduct> products = await(db.activeProducts());
    EXPECT_EQ(fileVersion(path), 15);
    EXPECT_EQ(columnsOf(path), columnsOf(fresh));

    // ALTER TABLE puts each added column at the end, so the old order followed by the additions,
    // in the order of their steps, shows that the existing columns stayed where they were.
    std::vector<std::string> expectedProducts = productsBefore;
    for (const char *added : { "tracking_mode", "warranty_months", "name_search" })
        expectedProducts.push_back(added);
    EXPECT_EQ(columnOrder(path, "cached_products"), expectedProducts);
    // Held in a variable so that the two iterators of the next line belong to one vector.
    const std::vector<std::string> outboxColumns = columnOrder(path, "outbox_orders");
    const std::vector<std::string> outboxTail(outboxColumns.end() - 2, outboxColumns.end());
    EXPECT_EQ(outboxTail, (std::vector<std::string> { "actor_user_id", "work_shift_id" }));

    ASSERT_EQ(products.size(), 1);
    const CachedProduct &p = products[0];
    // These reads come after the catalog has left the main file, so they check the move as well as
    // the upgrade. The values are set ones, not defaults, so a lost column would show.
    EXPECT_EQ(p.pricingCurrency, "USD");
    EXPECT_TRUE(p.pricePinned);
    EXPECT_EQ(p.pinnedSellPriceSyp, 375000.0);
    EXPECT_EQ(p.costPrice, 18.5);
    EXPECT_EQ(p.barcode, QStringLiteral("6291041500213"));
    EXPECT_EQ(p.expiryDate, QDateTime::fromSecsSinceEpoch(1767225600));
    EXPECT_EQ(p.trackingMode, "none");
    EXPECT_EQ(p.warrantyMonths, std::nullopt);
    EXPECT_EQ(await(db.variantsByCode(QStringLiteral("6291041500220"))).size(), 1);
    EXPECT_EQ(await(db.categories()).at(0).imageUrl, QStringLiteral("/media/c1.png"));
    EXPECT_EQ(await(db.getMeta(QStringLiteral("usd_sell_rate"))), QStringLiteral("14500"));

    const QList<OutboxOrder> outbox = await(db.allOutbox());
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].kind, "payment");
    // A row that has already been tried keeps its count and its next retry time; starting again
    // from 0 would change when it is sent.
    EXPECT_EQ(outbox[0].attempts, 2);
    EXPECT_EQ(outbox[0].nextRetryAt, QDateTime::fromSecsSinceEpoch(1741165680));
    EXPECT_EQ(outbox[0].workShiftId, std::nullopt);
    EXPECT_TRUE(await(db.cachedOrdersList()).isEmpty());
    // A version 12 file has no cached_serials table, so an empty answer instead of an exception
    // shows that the upgrade made it.
    EXPECT_TRUE(await(db.availableSerials(QStringLiteral("v1"), QStringLiteral("w1"))).isEmpty());
}

TEST(DatabaseSchema, FailedUpgradeLeavesTheFileAsItWas)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("half.sqlite"));
    loadFixture(path, QStringLiteral("schema_v12.sql"));
    {
        // A column the last step adds is already there, as a half-finished upgrade without a
        // transaction would have left it: that step fails after the earlier ones have run.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // SQLite refuses to add a column that exists and names it in the message, which the check
        // of the text below relies on.
        raw.exec("ALTER TABLE outbox_orders ADD COLUMN work_shift_id TEXT NULL");
    }
    // Taken after the extra column is added, so that the comparison covers only what the opening
    // does.
    const auto before = schemaFingerprint(path);

    AppDatabase db(path);
    EXPECT_THROW(await(db.allOutbox()), SQLite::Exception);
    // The opening is not tried again: later queries fail the same way.
    try {
        // Any query would do, as the failure comes from the opening and not from the statement.
        await(db.getMeta(QStringLiteral("pull_schema")));
        ADD_FAILURE() << "a query after a failed opening succeeded";
    } catch (const SQLite::Exception &e) {
        // Finding the column's name in the message shows that this is still the error of the
        // failed step and not a new one about a closed or missing database.
        EXPECT_NE(std::string(e.what()).find("work_shift_id"), std::string::npos) << e.what();
    }
    // Shut down before the comparison, so that nothing the database still does can come after it.
    db.shutdown();

    // Equal fingerprints mean that the steps which had succeeded were rolled back together with
    // the one that failed.
    EXPECT_EQ(schemaFingerprint(path), before);
    EXPECT_EQ(fileVersion(path), 12);
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    // The upgrade makes this table, so finding it here would mean that part of the upgrade had
    // stayed.
    EXPECT_FALSE(raw.tableExists("cached_serials"));
    EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM outbox_orders").getInt(), 1);
    EXPECT_EQ(raw.execAndGet("SELECT name FROM cached_products").getString(), "سماعة لاسلكية");
}

TEST(DatabaseSchema, NewerFileIsOpenedUntouched)
{
    TempFolder folder;
    const QString path = newFile(folder, QStringLiteral("newer.sqlite"));
    // Made by that program alone: no catalog file of this one beside it.
    for (const QString &name : QDir(folder.path()).entryList({ QStringLiteral("newer.catalog.*") }, QDir::Files))
        ASSERT_TRUE(QFile::remove(folder.file(name)));
    {
        // What a later program might have made of it: its own version, a table of its own, and no
        // normalised name column.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // The index goes first, because SQLite does not drop a column that an index still uses.
        // Version 17 is above the 15 this program writes, which is what makes the file a newer
        // one.
        raw.exec("DROP INDEX idx_cached_products_search; ALTER TABLE cached_products DROP COLUMN name_search;"
                 "INSERT INTO cached_products (id, name) VALUES ('p1', 'سماعة لاسلكية');"
                 "INSERT INTO sync_meta (key, value) VALUES ('pull_schema', '8');"
                 "CREATE TABLE future_things (id TEXT NOT NULL PRIMARY KEY); PRAGMA user_version = 17;");
    }
    // Taken after the changes above, as each of them moves the schema cookie.
    const auto before = schemaFingerprint(path);

    AppDatabase db(path);
    EXPECT_EQ(await(db.getMeta(QStringLiteral("pull_schema"))), QStringLiteral("8"));
    // The stored name ends in ة and the search text in ه, so a match needs both in normalised
    // form, here without the name_search column to read it from.
    EXPECT_EQ(await(db.searchProductIds(QStringLiteral("سماعه"))).size(), 1);
    // Ordinary writes still have to work on a newer file; they change rows but not the schema
    // cookie.
    await(db.setMeta(QStringLiteral("last_pull_at"), QStringLiteral("2026-03-05T09:00:00Z")));
    db.shutdown();

    EXPECT_EQ(schemaFingerprint(path), before);
    EXPECT_EQ(fileVersion(path), 17);
}

TEST(DatabaseSchema, CurrentFileOpensWithoutSchemaStatements)
{
    TempFolder folder;
    const QString path = newFile(folder);
    const auto before = schemaFingerprint(path);
    AppDatabase db(path);
    // The write forces the opening and shows that data may change while the schema stays. A CREATE
    // with IF NOT EXISTS that finds its table would pass too, since it does not move the cookie.
    await(db.setMeta(QStringLiteral("k"), QStringLiteral("v")));
    db.shutdown();
    EXPECT_EQ(schemaFingerprint(path), before);
}

TEST(DatabaseSchema, BooleanColumnsRefuseOtherValues)
{
    TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("check.sqlite")));
    // The statement runs on the worker, and its exception reaches the test through the awaited
    // task.
    auto task = db.run([](SQLite::Database &raw) {
        raw.exec("INSERT INTO cached_products (id, name, is_active) VALUES ('p', 'n', 2)");
    });
    // A QCoro task cannot be copied, so the named one has to be moved into await.
    EXPECT_THROW(await(std::move(task)), SQLite::Exception);
    // Shows that the refused insert left no row and that the database still answers after an error
    // inside a query.
    EXPECT_TRUE(await(db.activeProducts()).isEmpty());
}

TEST(DatabaseSchema, DateTimesKeepWholeSecondsAndTheInstant)
{
    TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("dates.sqlite")));
    // With 987 milliseconds, cutting off and rounding give different seconds: 9:30:15.987 has to
    // become 9:30:15, not 9:30:16.
    const QDateTime withMillis = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 15, 987), QTimeZone::utc());
    CachedProduct p = product(QStringLiteral("p1"), QStringLiteral("n"));
    p.expiryDate = withMillis;
    await(db.applyCatalogDelta({ .products = { p } }));

    const QDateTime read = *await(db.activeProducts()).at(0).expiryDate;
    // Compared as milliseconds since the epoch, because the value goes in as UTC and comes back as
    // local time: the clock reading may differ, the instant may not.
    EXPECT_EQ(read.toMSecsSinceEpoch(), withMillis.toMSecsSinceEpoch() - 987);
    EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
}

TEST(DatabaseSchema, UnopenableFileFailsEveryQueryWithTheSameError)
{
    TempFolder folder;
    // A folder where the file should be.
    QDir(folder.path()).mkpath(QStringLiteral("employee_app.sqlite"));
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    EXPECT_THROW(await(db.getMeta(QStringLiteral("k"))), SQLite::Exception);
    // A write after the failed read has to fail as well; if it ended quietly, an order would seem
    // saved with no file to hold it.
    auto save = db.enqueueOrder(outboxRow(QStringLiteral("r1"), QDateTime::currentDateTime()));
    EXPECT_THROW(await(std::move(save)), SQLite::Exception);
}

// A file in which an earlier program kept its catalog: the catalog moves to the catalog file once, and
// the main file keeps its outbox and its catalog tables, empty, at version 15. A catalog that an older
// program wrote there again is the freshest there is, and is taken up at the next start.
TEST(DatabaseSchema, ACatalogKeptInTheMainFileMovesToTheCatalogFileOnce)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("employee_app.sqlite"));
    loadFixture(path, QStringLiteral("schema_v12.sql"));
    {
        AppDatabase db(path);
        EXPECT_EQ(activeIds(db), QStringList { QStringLiteral("p1") });
        EXPECT_EQ(await(db.searchProductIds(QStringLiteral("سماعه"))).size(), 1);
        // Read through the database and not from the main file, so it finds the stock in the place
        // it was moved to.
        EXPECT_EQ(await(db.stockByProduct()).value(QStringLiteral("p1")), 12);
        EXPECT_EQ(await(db.getMeta(QStringLiteral("pull_schema"))), QStringLiteral("8"));
        // Changes a value after the move, so the next start can tell the catalog file's copy from
        // the 14500 that the script had put into the main file.
        await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("15000")));
        EXPECT_EQ(await(db.allOutbox()).size(), 1);
    }
    EXPECT_EQ(fileVersion(path), 15);
    // sync_meta is among the emptied tables, so the rates and the pull marks live with the
    // catalog; only the outbox row stays behind.
    for (const std::string &table : kTablesInOrder)
        EXPECT_EQ(rowsIn(path, table), table == "outbox_orders" ? 1 : 0) << table;
    {
        AppDatabase db(path);
        // The second start finds the catalog tables of the main file empty. If it took them for a
        // catalog to move, this rate would be lost.
        EXPECT_EQ(await(db.getMeta(QStringLiteral("usd_sell_rate"))), QStringLiteral("15000"));
        EXPECT_EQ(await(db.variantsByCode(QStringLiteral("6291041500220"))).size(), 1);
    }
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // Plays the older program: a product and a pull mark are written to the main file, but no
        // rate.
        raw.exec("INSERT INTO cached_products (id, name) VALUES ('p9', 'دفتر');"
                 "INSERT INTO sync_meta (key, value) VALUES ('pull_schema', '8');");
    }
    {
        AppDatabase db(path);
        // The catalog found in the main file replaces the other one whole and is not merged with
        // it: p1 is gone, and so is the rate of 15000, which the new catalog does not have.
        EXPECT_EQ(activeIds(db), QStringList { QStringLiteral("p9") });
        EXPECT_EQ(await(db.getMeta(QStringLiteral("usd_sell_rate"))), std::nullopt);
        EXPECT_EQ(await(db.allOutbox()).size(), 1);
    }
    EXPECT_EQ(rowsIn(path, "cached_products"), 0);
    // Two moves have taken place, yet one catalog file remains, so the replaced one was removed.
    EXPECT_EQ(catalogFiles(folder).size(), 1);
}

// The moved catalog leaves no free pages behind in the main file: it is the outbox's size again. The
// count of products comes from VELMAR_MOVED_PRODUCTS when set, to measure the move at catalog size.
TEST(DatabaseSchema, TheMainFileGivesBackTheSpaceOfAMovedCatalog)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("employee_app.sqlite"));
    loadFixture(path, QStringLiteral("schema_v12.sql"));
    // The integer value is 0 when the variable is unset or not a number, so these cases, like 0
    // and negative numbers, fall back to 3000.
    const int count = qEnvironmentVariableIntValue("VELMAR_MOVED_PRODUCTS") > 0
        ? qEnvironmentVariableIntValue("VELMAR_MOVED_PRODUCTS")
        : 3000;
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // One transaction around all inserts, since otherwise each row would be a commit of its
        // own and filling the file would take far longer.
        SQLite::Transaction transaction(raw);
        SQLite::Statement insert(
            raw, "INSERT INTO cached_products (id, name, barcode, sku) VALUES (?, 'منتج تجريبي بوصف طويل', ?, ?)");
        for (int i = 0; i < count; ++i) {
            insert.bind(1, "m" + std::to_string(i));
            // Barcodes and SKUs differ for each row: i = 5 gives 6291000000005 and SKU-5.
            insert.bind(2, std::to_string(6291000000000LL + i));
            insert.bind(3, "SKU-" + std::to_string(i));
            insert.exec();
            // A statement that has run must be reset before new values can be bound to it.
            insert.reset();
        }
        transaction.commit();
    }
    const qint64 before = QFileInfo(path).size();
    QElapsedTimer opening;
    opening.start();
    {
        AppDatabase db(path);
        // The script brings one product of its own, so 3000 inserted rows make 3001.
        EXPECT_EQ(await(db.activeProducts()).size(), count + 1);
    }
    // Taken after the block, so the time covers the opening, the move, the query and the closing.
    const qint64 took = opening.elapsed();
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    // Pages freed by a delete stay in the file until it is compacted, so emptied tables alone
    // would leave a count above 0 here.
    EXPECT_EQ(raw.execAndGet("PRAGMA freelist_count").getInt(), 0);
    // As small as a new file of the program's, but for the outbox row it carries.
    const qint64 after = QFileInfo(path).size();
    const qint64 fresh = QFileInfo(newFile(folder, QStringLiteral("fresh.sqlite"))).size();
    // The bound is a new file's size plus 4096 bytes for the outbox row. The size before the move
    // is not compared, only printed when the check fails.
    EXPECT_LE(after, fresh + 4096) << before << " -> " << after;
    // Asks whether the variable is set, not whether it holds a usable number: a value such as "x"
    // still prints, with a count of 3000.
    if (qEnvironmentVariableIsSet("VELMAR_MOVED_PRODUCTS"))
        std::printf("moved %d products: main file %lld -> %lld bytes, first open %lld ms\n", count,
            static_cast<long long>(before), static_cast<long long>(after), static_cast<long long>(took));
}

struct Interruption {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    // The new catalog file had been renamed into place when the program stopped.
    bool renamed;
};

class InterruptedSwitch : public ::testing::TestWithParam<Interruption>
{
};

// A program stopped while a new catalog was being put in place. Before the rename, the half-written
// file is removed and the catalog in force stands, its rates with it; after it, the new catalog stands
// and the old file goes. The outbox is in neither and stays whole.
TEST_P(InterruptedSwitch, LeavesOneWholeCatalog)
{
    // Makes a complete catalog and closes it on return. The parameter product hides the helper of
    // that name, hence the qualified call, and its text serves as both id and name.
    const auto catalogWith = [](const QString &path, const QString &product, const QString &rate) {
        AppDatabase db(path);
        await(db.applyCatalogDelta({ .products = { dbtest::product(product, product) } }));
        await(db.setMeta(QStringLiteral("usd_sell_rate"), rate));
    };
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("employee_app.sqlite"));
    catalogWith(path, QStringLiteral("old"), QStringLiteral("14000"));
    {
        AppDatabase db(path);
        // Only this folder gets an outbox row, so finding it at the end shows that it did not come
        // or go with a catalog.
        await(db.enqueueOrder(outboxRow(QStringLiteral("r1"), QDateTime::currentDateTime())));
    }
    TempFolder elsewhere;
    // The second catalog is made under the same database name in another folder, because the name
    // of the catalog file follows from it.
    catalogWith(elsewhere.file(QStringLiteral("employee_app.sqlite")), QStringLiteral("new"), QStringLiteral("15000"));
    ASSERT_EQ(catalogFiles(folder).size(), 1);
    const QStringList made = QDir(elsewhere.path()).entryList({ QStringLiteral("employee_app.catalog.*.sqlite") });
    ASSERT_EQ(made.size(), 1);
    // The new one under the next generation's name: complete, or still under its building name.
    const int next = catalogFiles(folder).first().section(QLatin1Char('.'), 2, 2).toInt() + 1;
    // The generation is the third part of the name: from employee_app.catalog.3.sqlite, section 2
    // is "3" and the new file gets 4. Counting up from the name found keeps the test free of any
    // fixed first number.
    const QString target = folder.file(QStringLiteral("employee_app.catalog.%1.sqlite%2")
                                           .arg(next)
                                           .arg(GetParam().renamed ? QString() : QStringLiteral(".building")));
    // No database is open on either folder at this point, so the copied file is complete and the
    // next opening is the first to see it.
    ASSERT_TRUE(QFile::copy(elsewhere.file(made.first()), target));

    AppDatabase db(path);
    const bool renamed = GetParam().renamed;
    EXPECT_EQ(activeIds(db), QStringList { renamed ? QStringLiteral("new") : QStringLiteral("old") });
    // Product and rate have to come from the same catalog; "new" with 14000 would mean that two
    // had been mixed.
    EXPECT_EQ(await(db.getMeta(QStringLiteral("usd_sell_rate"))),
        renamed ? QStringLiteral("15000") : QStringLiteral("14000"));
    EXPECT_EQ(await(db.allOutbox()).size(), 1);
    // The same count stands for two outcomes: after the rename the older generation was removed,
    // before it the unfinished file never became a second catalog.
    EXPECT_EQ(catalogFiles(folder).size(), 1);
    EXPECT_TRUE(QDir(folder.path()).entryList({ QStringLiteral("*.building") }, QDir::Files).isEmpty());
}

// The last argument names the cases, so a failure reads
// Stops/InterruptedSwitch.LeavesOneWholeCatalog/BeforeTheRename and not a bare index.
INSTANTIATE_TEST_SUITE_P(Stops, InterruptedSwitch,
    ::testing::Values(Interruption { "BeforeTheRename", false }, Interruption { "AfterTheRename", true }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
