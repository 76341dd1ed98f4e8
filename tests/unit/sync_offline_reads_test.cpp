// The offline repository's reads: the server's answer when it is reachable, the cache in the
// server's shape when it is not, other failures passed on, and the unsent sales of the outbox merged
// into the order list.
#include "data/api_exception.h"
#include "data/offline_repository.h"
#include "sync_test_support.h"

#include <QJsonArray>

using namespace synctest;
using namespace Qt::StringLiterals;

namespace {

// Puts an OfflineRepository over the client and database of the base fixture. Most tests fill the
// cache, choose what the server answers or take it down, and then read through the repository. The
// ids differ between the cache and the scripted replies, so a result shows which of the two it
// came from.
class OfflineReadsTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since the repository is built on its client.
        SyncFixture::SetUp();
        repository = std::make_unique<OfflineRepository>(*api, db);
    }

    // The server goes away: every request is refused at the connection.
    void goDown() { server.stop(); }
    // It listens again on its port.
    void comeBack() { ASSERT_TRUE(server.listen(server.port())); }

    // Keeps the pauses the client takes before it tries the server again, instead of sleeping them.
    static void recordPauses(ApiClient &client, QList<int> &pauses)
    {
        // The coroutine returns at once, so the client goes on without real time passing. It
        // writes to the caller's list by reference, which must therefore live as long as the
        // client sends requests.
        client.setRetryPause([&pauses](std::chrono::milliseconds pause) -> QCoro::Task<> {
            pauses.append(int(pause.count()));
            co_return;
        });
    }

    // Fills the cache with one product priced in the default currency, one in dollars and one
    // inactive, plus stock, a category, two orders and both dollar rates. The numbers the tests
    // expect are derived from these.
    void cacheCatalog()
    {
        CatalogDelta delta;
        CachedProduct rice;
        rice.id = QStringLiteral("rice");
        rice.name = QStringLiteral("أرز بسمتي");
        // Lower case on purpose: the search test looks for it in capitals.
        rice.sku = QStringLiteral("rc-5kg");
        rice.categoryId = QStringLiteral("staples");
        rice.basePrice = 18000;
        rice.imageUrl = QStringLiteral("/uploads/rice.jpg");
        rice.updatedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
        CachedProduct coffee;
        coffee.id = QStringLiteral("coffee");
        coffee.name = QStringLiteral("Coffee");
        coffee.barcode = QStringLiteral("6290001");
        coffee.basePrice = 4.5;
        coffee.costPrice = 3;
        coffee.pricingCurrency = QStringLiteral("USD");
        // Inactive, so it must be missing from the lists and from the count of 2 products.
        CachedProduct hidden;
        hidden.id = QStringLiteral("hidden");
        hidden.name = QStringLiteral("RC hidden");
        hidden.isActive = false;
        delta.products = { rice, coffee, hidden };
        delta.categories
            = { CachedCategory { QStringLiteral("staples"), QStringLiteral("مواد أساسية"), std::nullopt } };
        delta.variants = { CachedVariant { QStringLiteral("v1"), QStringLiteral("rice") },
            CachedVariant { QStringLiteral("v2"), QStringLiteral("rice") } };
        // The stock is held per variant; the 3 and 4 add up to the 7 expected for rice.
        delta.stockLevels = { CachedStockData { QStringLiteral("v1"), QStringLiteral("w"), 3 },
            CachedStockData { QStringLiteral("v2"), QStringLiteral("w"), 4 } };
        CachedOrder order;
        order.id = QStringLiteral("o1");
        order.orderNumber = QStringLiteral("ORD-1");
        order.status = QStringLiteral("delivered");
        order.paymentStatus = QStringLiteral("paid");
        order.grandTotal = 5000;
        order.paidTotal = 5000;
        order.createdAt = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
        // The payload has a subtotal that the row lacks, a null status and no order number, so a
        // read of this order has to combine the two sources.
        order.payload
            = QStringLiteral(R"({"id": "o1", "subtotal": 5200, "status": null, "customer": {"name": "سمير"}})");
        CachedOrder older;
        older.id = QStringLiteral("o0");
        older.orderNumber = QStringLiteral("ORD-0");
        older.status = QStringLiteral("confirmed");
        older.paymentStatus = QStringLiteral("unpaid");
        older.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        // An unreadable payload, so everything read of this order has to come from its row.
        older.payload = QStringLiteral("not json");
        delta.orders = { order, older };
        await(db.applyCatalogDelta(delta));
        // The sell rate converts selling prices and the buy rate converts costs. They differ, so a
        // mix-up would show in the results.
        await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("15000")));
        await(db.setMeta(QStringLiteral("usd_buy_rate"), QStringLiteral("14800")));
    }

    // The sale is dated by the test clock, so a test sets the clock first to place the sale among
    // the other orders.
    void addSale(const QString &ref, const QString &payload, std::optional<QString> company = QStringLiteral("c1"),
        std::optional<QString> customer = std::nullopt)
    {
        OutboxOrdersCompanion row;
        row.clientRef = ref;
        row.warehouseId = QStringLiteral("w");
        row.payload = payload;
        row.createdAt = clock.now();
        row.companyId = company;
        row.customerName = customer;
        await(db.enqueueOrder(row));
    }

    static QStringList ids(const QList<QJsonObject> &list)
    {
        QStringList out;
        for (const QJsonObject &item : list)
            out.append(item.value(QStringLiteral("id")).toString());
        return out;
    }

    std::unique_ptr<OfflineRepository> repository;
};

TEST_F(OfflineReadsTest, TheServersAnswerComesFirst)
{
    cacheCatalog();
    // The cache holds "staples", so "server-cat" can only come from the reply.
    answer
        = [](const ScriptedServer::Request &) { return Response::json(200, R"([{"id": "server-cat", "name": "S"}])"); };
    EXPECT_EQ(ids(await(repository->listCategories())), QStringList { QStringLiteral("server-cat") });
}

TEST_F(OfflineReadsTest, OfflineProductsAreSearchedAndFilteredInTheCache)
{
    cacheCatalog();
    goDown();
    // Spaces around the text and its case are ignored, and part of the SKU is enough: "  RC-5 "
    // finds "rc-5kg".
    EXPECT_EQ(ids(await(repository->listProducts(QStringLiteral("  RC-5 ")))), QStringList { QStringLiteral("rice") });
    // Matches on the beginning of the barcode, which the name does not contain.
    EXPECT_EQ(ids(await(repository->listProducts(QStringLiteral("6290")))), QStringList { QStringLiteral("coffee") });
    EXPECT_EQ(ids(await(repository->listProducts(QString(), QStringLiteral("staples")))),
        QStringList { QStringLiteral("rice") });
    // An empty search lists the active products only; the hidden one is left out.
    EXPECT_EQ(ids(await(repository->listProducts(QString()))),
        (QStringList { QStringLiteral("rice"), QStringLiteral("coffee") }));

    const QList<QJsonObject> products = await(repository->listProducts(QString()));
    const QJsonObject rice = products.at(0);
    EXPECT_EQ(rice.value(QStringLiteral("category")).toObject(),
        (QJsonObject { { QStringLiteral("id"), QStringLiteral("staples") },
            { QStringLiteral("name"), QStringLiteral("مواد أساسية") },
            { QStringLiteral("imageUrl"), QJsonValue::Null } }));
    EXPECT_EQ(rice.value(QStringLiteral("images")).toArray(),
        (QJsonArray { QJsonObject {
            { QStringLiteral("url"), QStringLiteral("/uploads/rice.jpg") }, { QStringLiteral("sortOrder"), 0 } } }));
    // The sum over both variants, 3 + 4.
    EXPECT_EQ(rice.value(QStringLiteral("stockQuantity")).toDouble(), 7);
    EXPECT_EQ(rice.value(QStringLiteral("unitOfMeasure")).toString(), QStringLiteral("piece"));
    EXPECT_EQ(rice.value(QStringLiteral("isActive")).toBool(), true);
    // Compared as points in time, so the check does not depend on the time zone the text is
    // written in.
    EXPECT_EQ(QDateTime::fromString(rice.value(QStringLiteral("updatedAt")).toString(), Qt::ISODateWithMs),
        QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    EXPECT_EQ(rice.value(QStringLiteral("pricing")).toObject().value(QStringLiteral("sellPriceSyp")).toDouble(), 18000);
    // 18000 at the sell rate of 15000 gives 1.2.
    EXPECT_EQ(rice.value(QStringLiteral("pricing")).toObject().value(QStringLiteral("sellPriceUsd")).toDouble(), 1.2);

    const QJsonObject coffee = products.at(1);
    EXPECT_TRUE(coffee.value(QStringLiteral("category")).isNull());
    EXPECT_TRUE(coffee.value(QStringLiteral("images")).toArray().isEmpty());
    // A product without stock rows has a quantity of 0, whereas its missing category and update
    // time are null.
    EXPECT_EQ(coffee.value(QStringLiteral("stockQuantity")).toDouble(), 0);
    EXPECT_TRUE(coffee.value(QStringLiteral("updatedAt")).isNull());
    const QJsonObject pricing = coffee.value(QStringLiteral("pricing")).toObject();
    EXPECT_EQ(pricing.value(QStringLiteral("pricingCurrency")).toString(), QStringLiteral("USD"));
    // 4.5 at the sell rate of 15000 is 67500; the cost below is 3 at the buy rate of 14800, which
    // is 44400.
    EXPECT_EQ(pricing.value(QStringLiteral("sellPriceSyp")).toDouble(), 67500);
    EXPECT_EQ(pricing.value(QStringLiteral("costPriceSyp")).toDouble(), 44400);
}

TEST_F(OfflineReadsTest, ABrowsedCacheShapesEachProductAsTheListDoes)
{
    cacheCatalog();
    // The category id is a number here, and the list must hand it out as the text "4".
    answer = [](const ScriptedServer::Request &) { return Response::json(200, R"([{"id": "s1", "categoryId": 4}])"); };
    const ProductList served = await(repository->browseProducts(QString()));
    EXPECT_FALSE(served.fromCache());
    ASSERT_EQ(served.size(), 1);
    EXPECT_EQ(served.categoryIdAt(0), QStringLiteral("4"));
    // Stock is given this way only for a list from the cache; a served list leaves it empty.
    EXPECT_TRUE(served.cachedStock().isEmpty());

    goDown();
    const QList<QJsonObject> listed = await(repository->listProducts(QString()));
    const ProductList browsed = await(repository->browseProducts(QString()));
    ASSERT_TRUE(browsed.fromCache());
    ASSERT_EQ(browsed.size(), listed.size());
    for (qsizetype i = 0; i < browsed.size(); ++i) {
        // The browsed list and the plain list must give the same JSON for each product, so that a
        // page can use either.
        EXPECT_EQ(browsed.at(i), listed.at(i));
        EXPECT_EQ(browsed.categoryIdAt(i), listed.at(i).value(QStringLiteral("categoryId")).toString());
    }
    EXPECT_EQ(browsed.cachedStock().value(QStringLiteral("rice")), 7);
    EXPECT_EQ(await(repository->browseProducts(QStringLiteral("rc-5"))).size(), 1);
}

TEST_F(OfflineReadsTest, AStoredRateOfZeroLeavesDollarPricesWithoutALiraPrice)
{
    cacheCatalog();
    // Replaces the rate of 15000 stored by `cacheCatalog`.
    await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("0")));
    goDown();
    const QList<QJsonObject> products = await(repository->listProducts(QString()));
    const QJsonObject pricing = products.at(1).value(QStringLiteral("pricing")).toObject();
    EXPECT_EQ(pricing.value(QStringLiteral("pricingCurrency")).toString(), QStringLiteral("USD"));
    // A rate of 0 counts as no rate: the lira price is null, not a price of 0, while the dollar
    // price stays.
    EXPECT_TRUE(pricing.value(QStringLiteral("sellPriceSyp")).isNull());
    EXPECT_FALSE(pricing.value(QStringLiteral("sellPriceUsd")).isNull());
}

TEST_F(OfflineReadsTest, OfflineCategoriesComeFromTheCache)
{
    cacheCatalog();
    goDown();
    const QList<QJsonObject> categories = await(repository->listCategories());
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories.first().value(QStringLiteral("name")).toString(), QStringLiteral("مواد أساسية"));
}

TEST_F(OfflineReadsTest, AServerErrorIsPassedOnAndDoesNotFallBack)
{
    // The cache could answer each read below, so an exception proves that it was not used.
    cacheCatalog();
    // A 500 is an answer from a server that was reached, unlike a refused connection, so it goes
    // to the caller with its code and message.
    answer = [](const ScriptedServer::Request &) { return Response::json(500, R"({"message": "عطل"})"); };
    try {
        await(repository->getOrder(QStringLiteral("o1")));
        // Without this the test would pass silently if the read returned the cached order.
        FAIL() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 500);
        EXPECT_EQ(e.message, QStringLiteral("عطل"));
    }
    EXPECT_THROW(await(repository->listProducts(QString())), ApiException);
    // A reply of 200 that is not JSON is also passed on as an error and not replaced by the cache.
    answer = [](const ScriptedServer::Request &) { return Response::json(200, "<html>"); };
    EXPECT_THROW(await(repository->listOrders()), FormatException);
}

TEST_F(OfflineReadsTest, AnOrderReadOfflineIsCompletedFromItsRow)
{
    cacheCatalog();
    goDown();
    // The payload is the base, and the row fills in what is null or absent there: the status and
    // the order number come from the row, the subtotal from the payload.
    const QJsonObject order = await(repository->getOrder(QStringLiteral("o1")));
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("delivered")); // null in the payload
    EXPECT_EQ(order.value(QStringLiteral("subtotal")).toDouble(), 5200);
    EXPECT_EQ(order.value(QStringLiteral("orderNumber")).toString(), QStringLiteral("ORD-1"));
    EXPECT_EQ(order.value(QStringLiteral("customer")).toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("سمير"));
    // Only the row's own customer name is used here; the name nested in the payload's customer is
    // not copied up.
    EXPECT_TRUE(order.value(QStringLiteral("customerName")).isNull());
    // Lists missing from the payload are given as empty arrays, not as null.
    EXPECT_EQ(order.value(QStringLiteral("items")).toArray(), QJsonArray());
    EXPECT_EQ(order.value(QStringLiteral("payments")).toArray(), QJsonArray());
    EXPECT_TRUE(order.value(QStringLiteral("updatedAt")).isNull());

    // With "not json" as its payload, the order is built from the row alone.
    const QJsonObject older = await(repository->getOrder(QStringLiteral("o0")));
    EXPECT_EQ(older.value(QStringLiteral("id")).toString(), QStringLiteral("o0"));
    EXPECT_EQ(older.value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
}

TEST_F(OfflineReadsTest, AnOrderNotCachedIsA404WhileOffline)
{
    // The cache is left empty, so neither source has the order. The caller then gets an
    // ApiException with 404, not the network error behind it.
    goDown();
    try {
        await(repository->getOrder(QStringLiteral("nowhere")));
        FAIL() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 404);
        EXPECT_EQ(e.message, QStringLiteral("الطلب غير متوفر محلياً الآن"));
    }
}

TEST_F(OfflineReadsTest, UnsentSalesAreListedAmongTheOrders)
{
    cacheCatalog();
    // Places this sale between the two cached orders, which are dated 1 and 4 March.
    clock.set(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    // The items come to 2 × 100 + 1 × 50 = 250, less the discount of 20 gives 230. The entry "x"
    // is no item and adds nothing. The payment of 100 covers only part, and the two customer names
    // differ to show which one wins.
    addSale(QStringLiteral("s-paid"),
        QStringLiteral(R"({"items": [{"quantity": 2, "unitPrice": 100}, {"quantity": 1, "unitPrice": 50}, "x"],
                               "discountTotal": 20, "payments": [{"method": "cash", "amount": 100}], "customerName": "من الطلب"})"),
        QStringLiteral("c1"), QStringLiteral("من الصف"));
    clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    // The discount of 300 is larger than the items' 250. It is not taken off, and the total stays
    // at 250.
    addSale(QStringLiteral("s-over"),
        QStringLiteral(R"({"items": [{"quantity": 2, "unitPrice": 100}, {"quantity": 1, "unitPrice": 50}],
                                                       "discountTotal": 300, "customerName": "ضيف"})"));
    clock.set(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    // The payload is an array instead of an object, and the sale has no company. It must still be
    // listed, with a total of 0, no items and no customer name.
    addSale(QStringLiteral("s-broken"), QStringLiteral("[]"), std::nullopt);
    // Left out of the list because the company probe below answers "c1".
    addSale(QStringLiteral("s-other-company"), QStringLiteral("{}"), QStringLiteral("c2"));
    addSale(QStringLiteral("s-sent"), QStringLiteral("{}"));
    // A synced sale is no longer waiting, so it must not appear as a local one.
    await(db.markOutbox(QStringLiteral("s-sent"), QString(kOutboxSynced)));
    repository->setCompanyProbe([] { return std::optional<QString>(QStringLiteral("c1")); });
    goDown();

    const QList<QJsonObject> orders = await(repository->listOrders());
    // Newest first across both sources: 5 March 9:00, 5 March 8:00, 4 March, 2 March, 1 March.
    // Local sales take their id from the client reference with "local-" in front.
    EXPECT_EQ(ids(orders),
        (QStringList { QStringLiteral("local-s-over"), QStringLiteral("local-s-broken"), QStringLiteral("o1"),
            QStringLiteral("local-s-paid"), QStringLiteral("o0") }));
    const QJsonObject paid = orders.at(3);
    EXPECT_EQ(paid.value(QStringLiteral("clientRef")).toString(), QStringLiteral("s-paid"));
    EXPECT_EQ(paid.value(QStringLiteral("orderNumber")).toString(), QStringLiteral("معلّق"));
    EXPECT_EQ(paid.value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(paid.value(QStringLiteral("paymentStatus")).toString(), QStringLiteral("partial"));
    // The name stored on the row wins over the one in the payload; the next sale has none on its
    // row and takes the payload's.
    EXPECT_EQ(paid.value(QStringLiteral("customerName")).toString(), QStringLiteral("من الصف"));
    EXPECT_EQ(paid.value(QStringLiteral("grandTotal")).toDouble(), 230);
    // Nothing counts as paid until the sale is sent, even though its payment of 100 already makes
    // the payment status "partial".
    EXPECT_EQ(paid.value(QStringLiteral("paidTotal")).toDouble(), 0);
    EXPECT_EQ(paid.value(QStringLiteral("pendingSync")).toBool(), true);
    EXPECT_EQ(paid.value(QStringLiteral("localOutboxStatus")).toString(), QStringLiteral("pending"));
    // The items are passed through as they are, including the "x" that the total skipped.
    EXPECT_EQ(paid.value(QStringLiteral("items")).toArray().size(), 3);
    const QJsonObject over = orders.at(0);
    EXPECT_EQ(over.value(QStringLiteral("grandTotal")).toDouble(), 250);
    EXPECT_EQ(over.value(QStringLiteral("paymentStatus")).toString(), QStringLiteral("unpaid"));
    EXPECT_EQ(over.value(QStringLiteral("customerName")).toString(), QStringLiteral("ضيف"));
    const QJsonObject broken = orders.at(1);
    EXPECT_EQ(broken.value(QStringLiteral("grandTotal")).toDouble(), 0);
    EXPECT_EQ(broken.value(QStringLiteral("items")).toArray(), QJsonArray());
    EXPECT_TRUE(broken.value(QStringLiteral("customerName")).isNull());

    // A pending sale counts as "confirmed" for the filter.
    EXPECT_EQ(ids(await(repository->listOrders(QStringLiteral("delivered")))), QStringList { QStringLiteral("o1") });
}

// Every read the cache answers, once a connection was refused moments ago: from the cache at once,
// without the pauses a server not yet known to be down is given.
TEST_F(OfflineReadsTest, AfterARefusalEveryCachedReadAnswersWithoutThePauses)
{
    cacheCatalog();
    QList<int> pauses;
    recordPauses(*api, pauses);
    goDown();
    // The first read meets a server not yet known to be down, so it takes all three pauses before
    // it uses the cache. From here on the client knows of the refusal.
    await(repository->listCategories());
    ASSERT_EQ(pauses, (QList<int> { 250, 500, 750 }));

    struct Case {
        const char *name;
        // Whether the read gave the cache's answer (or, for a read from the server only, failed).
        std::function<bool()> answered;
    };
    // The functions capture by reference and run in the loop below, one after another against the
    // same client, which stays refused throughout.
    const QList<Case> cases {
        { "categories", [&] { return ids(await(repository->listCategories())) == QStringList { u"staples"_s }; } },
        { "products", [&] { return await(repository->browseProducts(u"rc-5"_s)).fromCache(); } },
        { "a page of products",
            [&] {
                return await(repository->browseProductsPage(QString(), QString(), 50, 0)).source
                    == ProductsSource::cache;
            } },
        { "the counts", [&] { return await(repository->productCounts(QString())).total == 2; } },
        { "the server's counts, whose caller takes the cache's",
            [&] {
                // Asked of the server only, the counts have no fallback in the repository, so the
                // read fails. It must still fail without pauses, unlike a page asked of the server
                // only, which takes them in the next test.
                try {
                    await(repository->productCounts(QString(), ProductsSource::server));
                } catch (const NetworkException &) {
                    return true;
                }
                return false;
            } },
        { "an order", [&] { return await(repository->getOrder(u"o1"_s)).value(u"orderNumber"_s) == u"ORD-1"_s; } },
        { "the orders",
            [&] {
                return ids(await(repository->listOrders())) == QStringList { u"o1"_s, u"o0"_s };
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the case before recorded, so each check covers one read.
        pauses.clear();
        EXPECT_TRUE(c.answered());
        EXPECT_EQ(pauses, QList<int> {});
    }
}

// What the client knows of the server before a page is read that the cache can answer: the pauses
// the read takes, and where its answer comes from.
TEST_F(OfflineReadsTest, OnlyAServerKnownToBeDownIsNotWaitedOn)
{
    cacheCatalog();
    // The method tells the client's writes from its reads: a POST gets a created record,
    // everything else a list.
    answer = [](const ScriptedServer::Request &request) {
        return request.method == "POST" ? Response::json(201, R"({"id": "cu1"})")
                                        : Response::json(200, R"([{"id": "served"}])");
    };
    const QList<int> retried { 250, 500, 750 };
    struct Case {
        const char *name;
        // What happens before the read, against a server that refuses.
        std::function<void(OfflineRepository &)> before;
        // The page read from the server only, as the next page of a list the server began.
        bool serverOnly;
        QList<int> pauses;
        std::optional<ProductsSource> source; // none: the read fails
    };
    // Any read will do to let the client meet the refusal; the cache answers it, so nothing is
    // thrown.
    const auto refused = [](OfflineRepository &repository) { await(repository.listCategories()); };
    // The client of the case being run, for the writes some cases send before the read.
    ApiClient *caseClient = nullptr;
    // A write has no cache to fall back on and throws when refused. That is expected here, since
    // only what the client learns from it matters.
    const auto write = [&] {
        try {
            await(caseClient->createCustomer(QJsonObject { { u"name"_s, u"سمير"_s } }));
        } catch (const NetworkException &) { }
    };
    // Image uploads are tried separately from ordinary writes, to show that their refusals and
    // replies count in the same way.
    const auto upload = [&] {
        try {
            await(caseClient->addProductImage(u"rice"_s, QByteArray("\x89PNG picture"), u"rice.png"_s));
        } catch (const NetworkException &) { }
    };
    // Pauses are expected when no refusal is known, when a reply came after the refusal, or when
    // only the server's answer will do. In the other cases the read tries the server once and
    // moves on.
    const QList<Case> cases {
        { "nothing refused yet", {}, false, retried, ProductsSource::cache },
        { "a refusal 29 s ago",
            [&](OfflineRepository &repository) {
                refused(repository);
                // This case and the next lie on either side of 30 s and expect the same result:
                // the age of a refusal makes no difference.
                clock.advanceSecs(29);
            },
            false, {}, ProductsSource::cache },
        { "a refusal 31 s ago",
            [&](OfflineRepository &repository) {
                refused(repository);
                clock.advanceSecs(31);
            },
            false, {}, ProductsSource::cache },
        { "a refusal, then a reply",
            [&](OfflineRepository &repository) {
                refused(repository);
                comeBack();
                // This reply clears what the client knew, so when the server goes down again the
                // next read takes the pauses as if for the first time.
                await(repository.listCategories());
                goDown();
            },
            false, retried, ProductsSource::cache },
        { "a write refused, nothing read yet", [&](OfflineRepository &) { write(); }, false, {},
            ProductsSource::cache },
        { "a refusal, then a write answered",
            [&](OfflineRepository &repository) {
                refused(repository);
                comeBack();
                // No read is answered in between, so the write's reply alone must clear the
                // refusal.
                write();
                goDown();
            },
            false, retried, ProductsSource::cache },
        { "an upload refused, nothing read yet", [&](OfflineRepository &) { upload(); }, false, {},
            ProductsSource::cache },
        { "a refusal, then an upload answered",
            [&](OfflineRepository &repository) {
                refused(repository);
                comeBack();
                // As with the write, only the upload's reply can have cleared the refusal here.
                upload();
                goDown();
            },
            false, retried, ProductsSource::cache },
        { "a refusal, and no other answer than the server's", refused, true, retried, std::nullopt },
        { "a refusal, and the server back since",
            [&](OfflineRepository &repository) {
                refused(repository);
                // The client still holds the server to be down, yet it tries it once, so the page
                // comes from the server and without pauses.
                comeBack();
            },
            false, {}, ProductsSource::server },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own client, so nothing learned of the server carries over; the cached
        // data is shared.
        ApiClient client(server.baseUrl());
        caseClient = &client;
        // Without the test clock, the seconds advanced in the cases would not reach the client.
        client.setClock(clock);
        QList<int> pauses;
        recordPauses(client, pauses);
        OfflineRepository repository(client, db);
        // Each case starts against a refusing server, also after one that brought it back.
        goDown();
        if (c.before)
            c.before(repository);
        // Pauses taken during the preparation do not belong to the read being checked.
        pauses.clear();
        // Stays empty when the read throws, which is how a case expects a failure.
        std::optional<ProductsSource> source;
        try {
            source = await(repository.browseProductsPage(QString(), QString(), 50, 0,
                               c.serverOnly ? std::optional(ProductsSource::server) : std::nullopt))
                         .source;
        } catch (const NetworkException &) { }
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(source, c.source);
    }
}

// A server that refused a connection stays known to be down until it answers, however long ago that
// was and whatever else it refused meanwhile (the minute's sync): each read the cache answers is tried
// once, without the pauses. The first reply ends it, and the server is then given the pauses again.
TEST_F(OfflineReadsTest, ARefusedServerStaysKnownDownUntilItAnswers)
{
    cacheCatalog();
    answer = [](const ScriptedServer::Request &) { return Response::json(200, R"([{"id": "served"}])"); };
    QList<int> pauses;
    recordPauses(*api, pauses);
    // Set before the first refusal, so that the recorded time can be compared exactly with
    // `start`.
    api->setClock(clock);
    const QDateTime start = clock.now();
    goDown();
    await(repository->listCategories());
    ASSERT_EQ(pauses, (QList<int> { 250, 500, 750 }));
    ASSERT_EQ(api->serverDownSince(), start);

    const auto read = [&] { return await(repository->browseProductsPage(QString(), QString(), 50, 0)).source; };
    struct Case {
        const char *name;
        qint64 secondsAfterTheRefusal;
        // The minute's sync runs, refused too, this many seconds after the refusal, before the read.
        std::optional<qint64> syncAt;
    };
    // The times count from the first refusal and only go forward over the cases: 0, 31, 60 for the
    // sync, then 120.
    const QList<Case> cases {
        { "at once", 0, std::nullopt },
        { "31 s later", 31, std::nullopt },
        { "120 s later, the sync refused in between", 120, 60 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.syncAt) {
            clock.set(start.addSecs(*c.syncAt));
            // The sync needs the server itself, so unlike the repository's reads it throws when
            // refused.
            EXPECT_THROW(await(sync->pullCatalog()), NetworkException);
        }
        clock.set(start.addSecs(c.secondsAfterTheRefusal));
        pauses.clear();
        EXPECT_EQ(read(), ProductsSource::cache);
        EXPECT_EQ(pauses, QList<int> {});
        // Neither the refused reads nor the refused sync move the time: it remains that of the
        // first refusal, not of the latest.
        EXPECT_EQ(api->serverDownSince(), start);
    }

    // Back, the server is met at the very next read, which ends what the client knew.
    comeBack();
    pauses.clear();
    // The read was tried once without pauses, which is enough to find the server listening again.
    EXPECT_EQ(read(), ProductsSource::server);
    EXPECT_EQ(pauses, QList<int> {});
    EXPECT_EQ(api->serverDownSince(), std::nullopt);
    // After a reply, a refusal counts as new: the read takes the pauses again, and the time
    // recorded is the present one, 120 s after `start`.
    goDown();
    EXPECT_EQ(read(), ProductsSource::cache);
    EXPECT_EQ(pauses, (QList<int> { 250, 500, 750 }));
    EXPECT_EQ(api->serverDownSince(), clock.now());
}

// While the platform reports no connection, a read the cache answers is not sent at all; one that
// has no other answer still is, and the cache's reads go to the server again once it reports one.
TEST_F(OfflineReadsTest, WithoutAConnectionTheCacheAnswersWithoutTouchingTheNetwork)
{
    cacheCatalog();
    answer = [](const ScriptedServer::Request &) { return Response::json(200, R"([{"id": "served"}])"); };
    QList<int> pauses;
    recordPauses(*api, pauses);
    // The server is still listening, so a cached answer here can only come from the platform's
    // report and not from a refusal.
    api->setConnectivityOffline(true);
    EXPECT_EQ(await(repository->browseProductsPage(QString(), QString(), 50, 0)).source, ProductsSource::cache);
    EXPECT_EQ(ids(await(repository->listCategories())), QStringList { u"staples"_s });
    EXPECT_EQ(await(repository->getOrder(u"o1"_s)).value(u"orderNumber"_s), u"ORD-1"_s);
    // Counts connections, not requests, to show that the three reads did not even try to connect.
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(pauses, QList<int> {});

    // Asked directly, the client has no cache behind it, so the request goes out despite the
    // report.
    EXPECT_EQ(ids(await(api->listCategories())), QStringList { u"served"_s });
    EXPECT_EQ(server.connections, 1);

    api->setConnectivityOffline(false);
    EXPECT_EQ(await(repository->browseProductsPage(QString(), QString(), 50, 0)).source, ProductsSource::server);
    EXPECT_EQ(server.connections, 2);
}

TEST_F(OfflineReadsTest, ASaleTheServerAlreadyListsIsNotListedTwice)
{
    // Both sales wait in the outbox with the same clock time. The server's list will know the
    // first by its reference, but not the second.
    addSale(QStringLiteral("s1"), QStringLiteral("{}"));
    addSale(QStringLiteral("s2"), QStringLiteral("{}"));
    answer = [](const ScriptedServer::Request &) {
        // The first order has an unreadable time and carries the reference "s1"; the second is
        // dated 2030 and carries no reference.
        return Response::json(200, R"([{"id": "srv-1", "clientRef": "s1", "createdAt": "not a time"},
                                       {"id": "srv-2", "createdAt": "2030-01-01T00:00:00Z"}])");
    };
    // The sale "s1" appears only as the server's order, and "s2" stays as a local one. The order
    // without a readable time goes last, behind the dated ones, instead of making the read fail.
    EXPECT_EQ(ids(await(repository->listOrders())),
        (QStringList { QStringLiteral("srv-2"), QStringLiteral("local-s2"), QStringLiteral("srv-1") }));
}

} // namespace
