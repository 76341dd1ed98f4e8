/*
 * Exercises the local catalog database through its public calls: deltas are applied, queries run,
 * and results compared with exact rows, totals and notifications. Work goes through the database
 * object as jobs, and await hands back a job's result or rethrows its exception, so statements run
 * in the order written. Fixture tests get a database file of their own in a temporary folder; many
 * start from the same seed delta and then apply a second delta, a raw SQL job or a failing job.
 * Raw jobs reach the connection directly, either to inspect tables or to set up states the
 * ordinary calls do not produce. The text folding behind name search is checked first on its own,
 * then through the database.
 */
#include "database_test_helpers.h"

#include "data/database_catalog.h"
#include "data/database_search.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dbtest;
using testing_support::TempFolder;

namespace {

// GoogleTest builds a new fixture object for each test, so rows written by one test never reach
// another.
class DatabaseQueries : public ::testing::Test
{
protected:
    // Must stay declared before db: the database path is built from it, and since members are
    // destroyed in reverse order, the database goes before its folder does.
    TempFolder folder;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };

    // Keeps the order of the rows, so comparing the result with a QStringList checks sorting as
    // well as content.
    QStringList ids(const QList<CachedProduct> &rows)
    {
        QStringList out;
        for (const auto &row : rows)
            out << row.id;
        return out;
    }
    QStringList ids(const QList<CachedVariant> &rows)
    {
        QStringList out;
        for (const auto &row : rows)
            out << row.id;
        return out;
    }
    // Counts rows straight from the table, which also reveals rows that the query methods filter
    // out, such as sold serials. An SQL parameter cannot stand for a table name, so the name is
    // joined into the text; callers pass literals.
    qint64 count(const char *table)
    {
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        return await(db.run([sql](SQLite::Database &raw) { return raw.execAndGet(sql).getInt64(); }));
    }
};

// A small catalog: two products with variants and stock in two warehouses, a serial-tracked variant.
CatalogDelta seedDelta()
{
    // Expected numbers in the tests derive from these rows: p1 has 5 (v1 in w1) plus 4 (v2 in w2),
    // so 9 in stock, and p2 has 2 through v3. Changing a quantity, a name or the order of products
    // breaks assertions far from here.
    CatalogDelta delta;
    CachedProduct coffee = product(QStringLiteral("p1"), QStringLiteral("قهوة"));
    coffee.sku = QStringLiteral("COF");
    coffee.barcode = QStringLiteral("111");
    coffee.categoryId = QStringLiteral("c1");
    coffee.basePrice = 12500;
    coffee.imageUrl = QStringLiteral("/media/p1.png");
    CachedProduct phone = product(QStringLiteral("p2"), QStringLiteral("هاتف"));
    phone.trackingMode = QStringLiteral("serial");
    phone.warrantyMonths = 12;
    delta.products = { coffee, phone };
    // One variant of p1 carries only a SKU and the other only a barcode, so a code lookup that
    // finds either one proves which column matched.
    CachedVariant v1 = variant(QStringLiteral("v1"), QStringLiteral("p1"));
    v1.sku = QStringLiteral("COF-1");
    CachedVariant v2 = variant(QStringLiteral("v2"), QStringLiteral("p1"));
    v2.barcode = QStringLiteral("222");
    CachedVariant v3 = variant(QStringLiteral("v3"), QStringLiteral("p2"));
    delta.variants = { v1, v2, v3 };
    delta.categories = { { QStringLiteral("c1"), QStringLiteral("مشروبات"), std::nullopt },
        { QStringLiteral("c2"), QStringLiteral("إلكترونيات"), std::nullopt } };
    delta.warehouses = { { QStringLiteral("w1"), QStringLiteral("رئيسي"), true },
        { QStringLiteral("w2"), QStringLiteral("فرع"), false } };
    delta.stockLevels = { { QStringLiteral("v1"), QStringLiteral("w1"), 5 },
        { QStringLiteral("v2"), QStringLiteral("w2"), 4 }, { QStringLiteral("v3"), QStringLiteral("w1"), 2 } };
    // s1 leaves the trailing status at its default, which counts as available, while s2 is sold.
    // Both belong to v3 in w1, so a query for available serials there must return just s1.
    delta.serials = { { QStringLiteral("s1"), QStringLiteral("v3"), QStringLiteral("w1"), QStringLiteral("SN-1") },
        { QStringLiteral("s2"), QStringLiteral("v3"), QStringLiteral("w1"), QStringLiteral("SN-2"),
            QStringLiteral("sold") } };
    return delta;
}

// Applies the seed and then a second delta on top, so that updated, added, deleted and untouched
// rows can all be told apart in one database.
TEST_F(DatabaseQueries, DeltaAppliesInsertsUpdatesAndDeletionsExactly)
{
    await(db.applyCatalogDelta(seedDelta()));

    CatalogDelta second;
    // p1 comes back whole without its codes and picture: the cached row is replaced, not merged.
    CachedProduct coffee = product(QStringLiteral("p1"), QStringLiteral("قهوة مختصة"));
    coffee.basePrice = 15000;
    second.products = { coffee, product(QStringLiteral("p3"), QStringLiteral("سكر")) };
    second.variants = { variant(QStringLiteral("v4"), QStringLiteral("p3")) };
    second.stockLevels
        = { { QStringLiteral("v1"), QStringLiteral("w1"), 9 }, { QStringLiteral("v4"), QStringLiteral("w1"), 1 } };
    second.deletedVariantIds = { QStringLiteral("v3") };
    // Deleting an id that was never cached must pass quietly and not fail the delta.
    second.deletedSerialIds = { QStringLiteral("s-unknown") };
    await(db.applyCatalogDelta(second));

    const QList<CachedProduct> products = await(db.activeProducts());
    // The expected order is not by name, which would put p3 first.
    EXPECT_EQ(ids(products), (QStringList { "p1", "p2", "p3" }));
    EXPECT_EQ(products[0].name, QStringLiteral("قهوة مختصة"));
    EXPECT_EQ(products[0].basePrice, 15000);
    EXPECT_EQ(products[0].sku, std::nullopt);
    EXPECT_EQ(products[0].imageUrl, std::nullopt);
    // p2 is absent from the second delta, so its row must keep what the seed stored: a delta
    // changes just the rows it names.
    EXPECT_EQ(products[1].warrantyMonths, 12);

    // The deleted variant takes its stock and serial numbers; its product stays.
    EXPECT_TRUE(await(db.variantsOf(QStringLiteral("p2"))).isEmpty());
    EXPECT_TRUE(await(db.availableSerials(QStringLiteral("v3"), QStringLiteral("w1"))).isEmpty());
    // Counted in the raw table because availableSerials would hide the sold s2 even if its row had
    // been left behind.
    EXPECT_EQ(count("cached_serials"), 0);
    const QHash<QString, qint64> stock = await(db.stockByProduct());
    // p1 is now 9 for v1 plus the untouched 4 for v2, so 13. p2 lost its only stocked variant and
    // drops out of the map instead of showing 0.
    EXPECT_EQ(stock, (QHash<QString, qint64> { { QStringLiteral("p1"), 13 }, { QStringLiteral("p3"), 1 } }));
}

// Deletions must win over writes in the same delta. p1 and its new variant v9 are both written and
// p1 is deleted, so v9 and its 3 units must go along with the seeded v1 and v2.
TEST_F(DatabaseQueries, DeletedProductTakesItsVariantsAndStockEvenWhenWrittenInTheSameDelta)
{
    await(db.applyCatalogDelta(seedDelta()));
    CatalogDelta delta;
    delta.products = { product(QStringLiteral("p1"), QStringLiteral("قهوة")) };
    delta.variants = { variant(QStringLiteral("v9"), QStringLiteral("p1")) };
    delta.stockLevels = { { QStringLiteral("v9"), QStringLiteral("w1"), 3 } };
    delta.deletedProductIds = { QStringLiteral("p1") };
    await(db.applyCatalogDelta(delta));

    EXPECT_EQ(ids(await(db.activeProducts())), QStringList { "p2" });
    EXPECT_TRUE(await(db.variantsOf(QStringLiteral("p1"))).isEmpty());
    EXPECT_EQ(await(db.stockByProduct()), (QHash<QString, qint64> { { QStringLiteral("p2"), 2 } }));
    // Categories and warehouses are never deleted by a delta.
    EXPECT_EQ(await(db.categories()).size(), 2);
    EXPECT_EQ(await(db.warehouses()).size(), 2);
}

// Each part of the delta would leave a visible trace if it survived: a new name for p1, an extra
// category, a stock of 100, an order, and the loss of p2. The assertions look for these traces one
// by one.
TEST_F(DatabaseQueries, FailingDeltaIsRolledBackWhole)
{
    await(db.applyCatalogDelta(seedDelta()));
    // A fault on the last write of the delta, after every other table has been written.
    await(db.run([](SQLite::Database &raw) {
        // A TEMP trigger lives on the connection that created it, so this works only while run and
        // applyCatalogDelta share one. RAISE(ABORT) undoes just the failing statement and leaves
        // an open transaction open; undoing the earlier writes is therefore up to
        // applyCatalogDelta.
        raw.exec("CREATE TEMP TRIGGER refuse_serial BEFORE INSERT ON cached_serials WHEN NEW.id = 'boom' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }));
    // Created after the seed has been applied, so that just the failing delta could add to the
    // count.
    QSignalSpy changes(&db, &AppDatabase::tableChanged);

    CatalogDelta delta;
    delta.products = { product(QStringLiteral("p1"), QStringLiteral("اسم جديد")),
        product(QStringLiteral("p9"), QStringLiteral("جديد")) };
    delta.variants = { variant(QStringLiteral("v9"), QStringLiteral("p9")) };
    delta.categories = { { QStringLiteral("c9"), QStringLiteral("فئة"), std::nullopt } };
    delta.stockLevels = { { QStringLiteral("v1"), QStringLiteral("w1"), 100 } };
    delta.orders
        = { { QStringLiteral("o1"), QStringLiteral("A-1"), QStringLiteral("confirmed"), QStringLiteral("unpaid") } };
    delta.serials = { { QStringLiteral("boom"), QStringLiteral("v3"), QStringLiteral("w1"), QStringLiteral("SN-X") } };
    delta.deletedProductIds = { QStringLiteral("p2") };
    EXPECT_THROW(await(db.applyCatalogDelta(delta)), SQLite::Exception);

    const QList<CachedProduct> products = await(db.activeProducts());
    EXPECT_EQ(ids(products), (QStringList { "p1", "p2" }));
    EXPECT_EQ(products[0].name, QStringLiteral("قهوة"));
    EXPECT_EQ(products[0].sku, QStringLiteral("COF"));
    EXPECT_EQ(await(db.categories()).size(), 2);
    // Still 5 + 4 = 9; had the new quantity for v1 stayed, this would be 104.
    EXPECT_EQ(await(db.stockByProduct()).value(QStringLiteral("p1")), 9);
    EXPECT_TRUE(await(db.cachedOrdersList()).isEmpty());
    EXPECT_EQ(ids(await(db.variantsOf(QStringLiteral("p2")))), QStringList { "v3" });
    // Listeners must not be told of changes that were rolled back.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(DatabaseQueries, CodeLookupsMatchSkuOrBarcodeExactly)
{
    CatalogDelta delta = seedDelta();
    // Index 1 is p2 in the seed. It is made inactive and given both codes to show that lookup by
    // code ignores the active flag.
    delta.products[1].isActive = false;
    delta.products[1].barcode = QStringLiteral("999");
    delta.products[1].sku = QStringLiteral("PH");
    await(db.applyCatalogDelta(delta));

    EXPECT_EQ(await(db.productByCode(QStringLiteral("111")))->id, "p1");
    EXPECT_EQ(await(db.productByCode(QStringLiteral("999")))->id, "p2"); // inactive products too
    // The stored SKU is COF, so the lookup is case-sensitive, unlike the name search.
    EXPECT_EQ(await(db.productByCode(QStringLiteral("cof"))), std::nullopt);
    EXPECT_EQ(ids(await(db.variantsByCode(QStringLiteral("COF-1")))), QStringList { "v1" });
    EXPECT_EQ(ids(await(db.variantsByCode(QStringLiteral("222")))), QStringList { "v2" });
    // 22 is only the start of the barcode 222; a partial code must find nothing.
    EXPECT_TRUE(await(db.variantsByCode(QStringLiteral("22"))).isEmpty());
}

TEST_F(DatabaseQueries, StockTotalsLeaveOutProductsWithoutStockRows)
{
    CatalogDelta delta = seedDelta();
    // p4 has a variant but no stock row, so it must be missing from the totals, not listed with 0.
    // Callers have to treat a missing key as no stock.
    delta.products.append(product(QStringLiteral("p4"), QStringLiteral("بلا مخزون")));
    delta.variants.append(variant(QStringLiteral("v5"), QStringLiteral("p4")));
    // Stock may arrive for a variant that is not cached. The delta still applies, but the 50 units
    // belong to no known product and must not appear in any total.
    delta.stockLevels.append({ QStringLiteral("v-not-cached"), QStringLiteral("w1"), 50 });
    await(db.applyCatalogDelta(delta));

    const QHash<QString, qint64> stock = await(db.stockByProduct());
    EXPECT_EQ(stock, (QHash<QString, qint64> { { QStringLiteral("p1"), 9 }, { QStringLiteral("p2"), 2 } }));
    const auto grouped = await(db.variantsByProduct());
    EXPECT_EQ(ids(grouped.value(QStringLiteral("p1"))), (QStringList { "v1", "v2" }));
    EXPECT_EQ(ids(grouped.value(QStringLiteral("p4"))), QStringList { "v5" });
}

TEST_F(DatabaseQueries, ListsFilterAndOrderAsDocumented)
{
    CatalogDelta delta = seedDelta();
    // A fixed instant keeps the run independent of the clock. The orders are spaced 60 seconds
    // apart in the first of their two time values, and that spacing decides the expected order.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1741165200);
    delta.orders = {
        { QStringLiteral("o1"), QStringLiteral("A-1"), QStringLiteral("confirmed"), QStringLiteral("unpaid"),
            std::nullopt, 100, 0, t0, t0, QStringLiteral("{}") },
        { QStringLiteral("o2"), QStringLiteral("A-2"), QStringLiteral("delivered"), QStringLiteral("paid"),
            QStringLiteral("ريم"), 250, 250, t0.addSecs(60), t0, QStringLiteral("{\"id\":\"o2\"}") },
        { QStringLiteral("o3"), QStringLiteral("A-3"), QStringLiteral("confirmed"), QStringLiteral("unpaid"),
            std::nullopt, 50, 0, t0.addSecs(120), std::nullopt, QStringLiteral("{}") },
    };
    await(db.applyCatalogDelta(delta));

    // An empty status means no filter. Newest comes first: o3 at t0 + 120 s, o2 at t0 + 60 s, o1
    // at t0.
    QStringList orderIds;
    for (const CachedOrder &o : await(db.cachedOrdersList(QString())))
        orderIds << o.id;
    EXPECT_EQ(orderIds, (QStringList { "o3", "o2", "o1" }));
    orderIds.clear();
    for (const CachedOrder &o : await(db.cachedOrdersList(QStringLiteral("confirmed"))))
        orderIds << o.id;
    EXPECT_EQ(orderIds, (QStringList { "o3", "o1" }));
    EXPECT_EQ(await(db.cachedOrderById(QStringLiteral("o2")))->customerName, QStringLiteral("ريم"));
    EXPECT_EQ(await(db.cachedOrderById(QStringLiteral("o9"))), std::nullopt);

    const QList<CachedCategory> categories = await(db.categories());
    // The seed lists c1 before c2, yet c2 comes back first, so the sorting is by name and not by
    // id or insertion.
    EXPECT_EQ(categories[0].name, QStringLiteral("إلكترونيات"));
    EXPECT_EQ(categories[1].name, QStringLiteral("مشروبات"));

    const QList<CachedSerial> serials = await(db.availableSerials(QStringLiteral("v3"), QStringLiteral("w1")));
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(serials.size(), 1);
    EXPECT_EQ(serials[0].serialNumber, "SN-1");
    EXPECT_TRUE(await(db.availableSerials(QStringLiteral("v3"), QStringLiteral("w2"))).isEmpty());
}

// The cases share one database and the stored value stays until overwritten. The nullopt case
// writes nothing and so must remain first, or it would read the value of an earlier case. One
// non-text element voids the whole list: ["p1",2] gives an empty set, not p1.
TEST_F(DatabaseQueries, PrescriptionListIsEmptyWhenNotAListOfTexts)
{
    // clang-format off
    const std::pair<std::optional<QString>, QSet<QString>> cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("[\"p1\",\"p2\"]"), {QStringLiteral("p1"), QStringLiteral("p2")}},
        {QStringLiteral("[1,2]"), {}},
        {QStringLiteral("[\"p1\",2]"), {}},
        {QStringLiteral("{\"p1\":true}"), {}},
        {QStringLiteral("not json"), {}},
    };
    // clang-format on
    for (const auto &[stored, expected] : cases) {
        if (stored)
            await(db.setMeta(QStringLiteral("prescription_product_ids"), *stored));
        EXPECT_EQ(await(db.prescriptionRequiredProductIds()), expected) << stored.value_or("<none>").toStdString();
    }
}

TEST_F(DatabaseQueries, MetaStoreReadsNoneForMissingKeysAndOverwrites)
{
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), std::nullopt);
    await(db.setMeta(QStringLiteral("last_pull_at"), QStringLiteral("")));
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), QString(""));
    await(db.setMeta(QStringLiteral("last_pull_at"), QStringLiteral("2026-03-05T09:00:00Z")));
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), QStringLiteral("2026-03-05T09:00:00Z"));
}

TEST_F(DatabaseQueries, ClearCatalogEmptiesCacheAndMetaButKeepsTheOutbox)
{
    await(db.applyCatalogDelta(seedDelta()));
    await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("14500")));
    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("8")));
    await(db.enqueueOrder(outboxRow(QStringLiteral("r1"), QDateTime::currentDateTime())));
    // Whole rows are compared before and after, so a change to a queued order would be caught as
    // well as its loss.
    const QList<OutboxOrder> outboxBefore = await(db.allOutbox());

    await(db.clearCatalog());

    for (const char *table : { "cached_products", "cached_variants", "cached_categories", "cached_warehouses",
             "cached_stock", "cached_orders", "cached_serials", "sync_meta" })
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(await(db.getMeta(QStringLiteral("usd_sell_rate"))), std::nullopt);
    EXPECT_EQ(await(db.allOutbox()), outboxBefore);
}

TEST_F(DatabaseQueries, WritesNotifyTheirTablesOnTheCallingThread)
{
    // The count is read right after await, so the notification must have been delivered by the
    // time await returns.
    QSignalSpy changes(&db, &AppDatabase::tableChanged);
    await(db.setMeta(QStringLiteral("k"), QStringLiteral("v")));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<DbTable>(), DbTable::SyncMeta);
    await(db.getMeta(QStringLiteral("k")));
    // Reading must not notify; the count stays at 1.
    EXPECT_EQ(changes.count(), 1);
    // The sync's own jobs name what they changed.
    await(db.run([](SQLite::Database &raw) { writeMeta(raw, QStringLiteral("a"), QStringLiteral("b")); },
        { DbTable::SyncMeta, DbTable::CachedProducts }));
    // One signal is sent per named table: 1 from setMeta plus 2 from this job makes 3. The list is
    // taken as given, since the job itself writes only meta.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(DatabaseQueries, SyncJobCanWriteRowsAndMetaInOneTransaction)
{
    // The job throws after both writes have been made, so finding neither of them afterwards shows
    // that write wraps the whole job in one transaction. The original exception type must also
    // reach the caller.
    auto job = db.write(
        [](SQLite::Database &raw) {
            CatalogWriter writer(raw);
            writer.upsert(product(QStringLiteral("p1"), QStringLiteral("أرز")));
            writeMeta(raw, QStringLiteral("last_pull_at"), QStringLiteral("T1"));
            throw std::runtime_error("parse error half way");
        },
        { DbTable::CachedProducts });
    EXPECT_THROW(await(std::move(job)), std::runtime_error);
    EXPECT_TRUE(await(db.activeProducts()).isEmpty());
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), std::nullopt);

    await(db.write(
        [](SQLite::Database &raw) {
            CatalogWriter writer(raw);
            writer.upsert(product(QStringLiteral("p1"), QStringLiteral("أرز")));
            writeMeta(raw, QStringLiteral("last_pull_at"), QStringLiteral("T1"));
        },
        { DbTable::CachedProducts }));
    // The name is stored with a hamza and searched without one, so a product written through
    // CatalogWriter directly must be as searchable as one from a delta.
    EXPECT_EQ(await(db.searchProductIds(QStringLiteral("ارز"))), QSet<QString> { "p1" });
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), QStringLiteral("T1"));
}

// The job opens a transaction by hand and returns without ending it. It must be reported as
// StateError and its write undone, and the connection must be usable again for the next job.
TEST_F(DatabaseQueries, TransactionNeverOutlivesItsJob)
{
    auto leaky = db.run([](SQLite::Database &raw) {
        raw.exec("BEGIN");
        writeMeta(raw, QStringLiteral("half"), QStringLiteral("done"));
    });
    EXPECT_THROW(await(std::move(leaky)), StateError);
    EXPECT_EQ(await(db.getMeta(QStringLiteral("half"))), std::nullopt);
    await(db.setMeta(QStringLiteral("next"), QStringLiteral("job")));
    EXPECT_EQ(await(db.getMeta(QStringLiteral("next"))), QStringLiteral("job"));
}

// Alef variants become bare alef, alef maqsura becomes ya and ta marbuta becomes ha; vowel marks
// and tatweel are dropped, and both Arabic digit sets become ASCII. Hamza on waw or ya is kept, as
// the last case pins down.
TEST(SearchFolding, FoldsArabicFormsDigitsAndCase)
{
    // clang-format off
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("أحمد"), QStringLiteral("احمد")},
        {QStringLiteral("إبريق"), QStringLiteral("ابريق")},
        {QStringLiteral("آيس"), QStringLiteral("ايس")},
        {QStringLiteral("ٱلله"), QStringLiteral("الله")},
        {QStringLiteral("مستشفى"), QStringLiteral("مستشفي")},
        {QStringLiteral("مكتبة"), QStringLiteral("مكتبه")},
        {QStringLiteral("قَهْوَةٌ"), QStringLiteral("قهوه")},
        {QStringLiteral("شـــاي"), QStringLiteral("شاي")},
        {QStringLiteral("٠١٢٣٤٥٦٧٨٩"), QStringLiteral("0123456789")},
        {QStringLiteral("۱۲۳"), QStringLiteral("123")},
        {QStringLiteral("Coffee MIX"), QStringLiteral("coffee mix")},
        {QStringLiteral("ؤ ئ"), QStringLiteral("ؤ ئ")},
    };
    // clang-format on
    for (const auto &[text, folded] : cases)
        EXPECT_EQ(foldForSearch(text), folded) << text.toStdString();
}

// Query and stored name go through the same folding, so either spelling finds the other: the plain
// query قهوة matches the vowelled name, and ٢ matches the 2 in Cola 2L.
TEST_F(DatabaseQueries, ArabicNameSearchFoldsBothSides)
{
    CatalogDelta delta;
    delta.products = {
        product(QStringLiteral("rice"), QStringLiteral("أرز بسمتي")),
        product(QStringLiteral("jug"), QStringLiteral("إبريق شاي")),
        product(QStringLiteral("ice"), QStringLiteral("آيس كريم")),
        product(QStringLiteral("lib"), QStringLiteral("مكتبة صغيرة")),
        product(QStringLiteral("hosp"), QStringLiteral("لوازم مستشفى")),
        product(QStringLiteral("coffee"), QStringLiteral("قَهْوَة عربية")),
        product(QStringLiteral("tea"), QStringLiteral("شـاي أخضر")),
        product(QStringLiteral("milk"), QStringLiteral("حليب ٣ لتر")),
        product(QStringLiteral("latin"), QStringLiteral("Cola 2L")),
    };
    CachedProduct hidden = product(QStringLiteral("hidden"), QStringLiteral("أرز مصري"));
    // Its name also contains the word for rice, so the two rice queries would return it if
    // inactive products were not left out.
    hidden.isActive = false;
    delta.products.append(hidden);
    await(db.applyCatalogDelta(delta));
    // A row written by a program that did not keep the normalised copy.
    await(db.run([](SQLite::Database &raw) {
        // Only id and name are set, the rest falls to column defaults. The row must still be found
        // by a folded query and count as active, so search cannot rely on the normalised copy
        // being present.
        raw.exec("INSERT INTO cached_products (id, name) VALUES ('old', 'إسوارة ذهب')");
    }));

    // clang-format off
    const std::pair<QString, QSet<QString>> cases[] = {
        {QStringLiteral("ارز"), {"rice"}},
        {QStringLiteral("أرز"), {"rice"}},
        {QStringLiteral("ابريق"), {"jug"}},
        {QStringLiteral("ايس"), {"ice"}},
        {QStringLiteral("مكتبه"), {"lib"}},
        {QStringLiteral("مستشفي"), {"hosp"}},
        {QStringLiteral("قهوة"), {"coffee"}},
        {QStringLiteral("شاي"), {"jug", "tea"}},
        {QStringLiteral("3"), {"milk"}},
        {QStringLiteral("٢"), {"latin"}},
        {QStringLiteral("COLA"), {"latin"}},
        {QStringLiteral("اسواره"), {"old"}},
        {QStringLiteral("  "), {"rice", "jug", "ice", "lib", "hosp", "coffee", "tea", "milk", "latin", "old"}},
        {QStringLiteral("%"), {}},
        {QStringLiteral("سمك"), {}},
    };
    // clang-format on
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(await(db.searchProductIds(query)), expected) << query.toStdString();
}

} // namespace
