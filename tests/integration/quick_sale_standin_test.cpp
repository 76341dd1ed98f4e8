// The quick sale against the real stand-in: what it refuses with nothing written, the order it
// builds, and its three outcomes (posted, stored while offline, stored after a refused post), with
// a failed outbox write never reported as a sale.
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "services/quick_sale.h"
#include "services/sale_writer.h"
#include "sync_device_support.h"

#include <SQLiteCpp/Database.h>

using namespace synctest;
namespace seed = standin::seed;

namespace {

class QuickSaleStandinTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kEmployeePhone);
        catalog = await(loadPosCatalog(*device.db));
        ASSERT_FALSE(catalog.isEmpty());
    }

    // Passes the products and variants loaded in SetUp, so changes a test makes to the cached
    // tables later do not reach the catalog used for the sale.
    QuickSaleResult sell(const PosCart &cart, std::optional<RatePair> rate)
    {
        return await(completeQuickSale(*device.db, device.state->writer(), device.state->writerSession(),
            catalog.allProducts(), rate, cart, catalog.allVariants()));
    }
    QuickSaleResult sell(const PosCart &cart) { return sell(cart, catalog.storedRate); }

    // Adds the lines in the order given, which matters where a test compares the order's items as
    // a whole array.
    static PosCart cartOf(std::initializer_list<std::pair<const char *, double>> lines)
    {
        PosCart cart;
        for (const auto &[variant, quantity] : lines)
            cart.add(s(variant), quantity);
        return cart;
    }

    QList<OutboxOrder> outbox() { return await(device.db->allOutbox()); }
    QJsonObject payloadOf(const OutboxOrder &row) { return QJsonDocument::fromJson(row.payload.toUtf8()).object(); }
    qsizetype orderPosts() const { return standin.requests(QStringLiteral("/api/me/sales/orders"), "POST").size(); }

    Device device;
    PosCatalog catalog;
};

TEST_F(QuickSaleStandinTest, RefusalsWriteNothing)
{
    // A product the form must handle, made out of a cached one.
    QList<CachedProduct> withSerial = catalog.allProducts();
    // Works on a copy, so the catalog used by the other cases keeps the rice as it was.
    for (CachedProduct &product : withSerial) {
        if (product.id == s(seed::kRiceProduct))
            product.trackingMode = QStringLiteral("serial");
    }
    QList<CachedProduct> withoutRice = catalog.allProducts();
    withoutRice.removeIf([](const CachedProduct &p) { return p.id == s(seed::kRiceProduct); });
    // One half of the pair is 0, which is enough to make the rate unusable for the dollar-priced
    // line.
    const RatePair unusable { 14680, 0 };

    // In the cases with two lines the faulty one stands second, behind a line that could be sold.
    // A sale that wrote as it went along would leave something behind, which the checks after the
    // loop would reveal.
    const struct {
        const char *name;
        PosCart cart;
        QList<CachedProduct> products;
        std::optional<RatePair> rate;
        QString message;
        // clang-format off
    } cases[] = {
        {"empty cart", {}, catalog.allProducts(), catalog.storedRate, s("أضف بنداً واحداً على الأقل")},
        {"variant not cached", cartOf({{"var-gone", 1}}), catalog.allProducts(), catalog.storedRate,
         s("تعذّر إيجاد أحد البنود في الكاش")},
        {"product not cached", cartOf({{seed::kSugarVariant, 1}, {seed::kRiceVariant, 1}}), withoutRice,
         catalog.storedRate, s("تعذّر إيجاد أحد المنتجات في الكاش")},
        {"serial-tracked after a good line", cartOf({{seed::kSugarVariant, 1}, {seed::kRiceVariant, 1}}), withSerial,
         catalog.storedRate, s("لا يمكن البيع السريع لمنتجات التسلسل — أكمل من بيع جديد")},
        {"dollar price without a usable rate", cartOf({{seed::kRiceVariant, 1}, {"var-coffee", 1}}),
         catalog.allProducts(), unusable, noUsableRateMessage()},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly and not through sell(), since each case brings its own products and
        // rate.
        const QuickSaleResult result = await(completeQuickSale(*device.db, device.state->writer(),
            device.state->writerSession(), c.products, c.rate, c.cart, catalog.allVariants()));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.order);
    }
    // Checked once after all the cases, so a row written by any of them fails the test.
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(orderPosts(), 0);
}

TEST_F(QuickSaleStandinTest, PrescriptionMedicineAndMissingWarehouseAreRefused)
{
    // The prescription list and the warehouses as a pull would have left them.
    await(device.db->setMeta(QStringLiteral("prescription_product_ids"), QStringLiteral("[\"prd-sugar\"]")));
    // The list names products while the cart holds variants, so the sale has to go from variant to
    // product to notice the medicine. One such line refuses the whole cart, although the rice
    // before it could be sold.
    EXPECT_EQ(sell(cartOf({ { seed::kRiceVariant, 1 }, { seed::kSugarVariant, 1 } })).message,
        s("السلة تحوي دواء بوصفة — أكمل من بيع جديد"));

    await(device.db->run([](SQLite::Database &db) { db.exec("DELETE FROM cached_warehouses"); }));
    // An empty cart is refused before the warehouse is looked for.
    EXPECT_EQ(sell({}).message, s("أضف بنداً واحداً على الأقل"));
    // The cart holds only rice, because sugar is still on the prescription list and could bring up
    // that refusal instead of the missing warehouse.
    EXPECT_EQ(sell(cartOf({ { seed::kRiceVariant, 1 } })).message, s("لا يوجد مستودع — أضف مستودعاً أولاً"));
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(QuickSaleStandinTest, OnlineSaleIsPostedMarkedSyncedAndBuiltFromTheCart)
{
    // Without an open shift there would be no shift id to compare; the id is expected both on the
    // outbox row and inside the order.
    await(device.state->startWorkShift());
    const PosCart cart = cartOf({ { seed::kRiceVariant, 2 }, { seed::kSugarVariant, 1.5 } });
    const QuickSaleResult result = sell(cart);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // Posted or only stored, a sale reports ok, so it is the message, together with the order
    // returned, that tells the outcomes apart.
    EXPECT_EQ(result.message, sale_writer::postedMessage());
    ASSERT_TRUE(result.order);
    EXPECT_TRUE(result.order->value(QStringLiteral("orderNumber")).toString().startsWith(QStringLiteral("YAS-")));

    const QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("synced"));
    EXPECT_EQ(rows[0].actorUserId, s(seed::kEmployeeId));
    EXPECT_EQ(rows[0].workShiftId, device.state->workShiftId());
    EXPECT_EQ(rows[0].warehouseId, s(seed::kGroceryMainWarehouse));
    // The row is pushed only under the company that sold it.
    EXPECT_EQ(outboxCompanyId(rows[0].payload), s(seed::kGrocery));
    const QJsonObject order = payloadOf(rows[0]);
    EXPECT_EQ(order.value(QStringLiteral("workShiftId")).toString(), *device.state->workShiftId());
    EXPECT_EQ(order.value(QStringLiteral("items")).toArray(),
        (QJsonArray { item(seed::kRiceVariant, 2, 18000), item(seed::kSugarVariant, 1.5, 12500) }));
    // The sale is paid in full in cash: 2 × 18000 + 1.5 × 12500 = 36000 + 18750 = 54750.
    EXPECT_EQ(order.value(QStringLiteral("payments")).toArray(), cash(2 * 18000 + 1.5 * 12500));
    // Details that a quick sale does not ask for are left out of the order entirely; a null or a
    // zero under one of these keys would fail here.
    for (const char *absent : { "customerName", "storeCustomerId", "discountTotal", "taxTotal", "prescription" })
        EXPECT_FALSE(order.contains(s(absent))) << absent;

    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    EXPECT_EQ(serverCopies(standin, token, rows[0].clientRef), 1);
}

TEST_F(QuickSaleStandinTest, OfflineSaleWaitsAndReachesTheServerOnceAfterARestart)
{
    // Has to come before the sales, so that neither tries to reach the server and both take the
    // stored path.
    device.connectivity.goOffline();
    const PosCart cart = cartOf({ { seed::kRiceVariant, 1 } });
    const QuickSaleResult first = sell(cart);
    const QuickSaleResult second = sell(cart);
    for (const QuickSaleResult &result : { first, second }) {
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, sale_writer::offlineMessage());
        EXPECT_FALSE(result.order);
    }
    EXPECT_EQ(orderPosts(), 0);
    QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 2);
    // Two sales of the same cart are two orders.
    EXPECT_NE(rows[0].clientRef, rows[1].clientRef);
    EXPECT_EQ(rows[0].status, QStringLiteral("pending"));

    // Stopping and starting the device stands for a restart of the application: the orders can
    // reach the server only if their rows outlived it in the database.
    device.stop();
    device.start(standin.baseUrl());
    // Counted before the session is restored, so that settle() can tell the pull this causes from
    // earlier ones.
    const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
    await(device.state->restoreSession());
    device.settle(standin, pulls);
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    for (const OutboxOrder &row : outbox()) {
        EXPECT_EQ(row.status, QStringLiteral("synced"));
        EXPECT_EQ(serverCopies(standin, token, row.clientRef), 1);
    }
}

TEST_F(QuickSaleStandinTest, RefusedPostLeavesTheRowForTheSync)
{
    // The fault meets the sale's own post; the sync later in the test has to get through to the
    // same path.
    standin.injectFault({ .method = "POST", .path = "/api/me/sales/orders", .status = 500, .message = "down" });
    const QuickSaleResult result = sell(cartOf({ { seed::kRiceVariant, 1 } }));
    EXPECT_TRUE(result.ok);
    // A 5xx leaves the outcome unknown: the server may hold the order.
    EXPECT_EQ(result.message, sale_writer::answerLostMessage());
    // The sale counts as made, but with no answer from the server there is no order to hand back.
    EXPECT_FALSE(result.order);
    const QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("pending"));

    await(device.state->runSync());
    EXPECT_EQ(outbox().first().status, QStringLiteral("synced"));
    // The sync sends the stored row with the client reference it already had. One copy on the
    // server shows that retrying after an unknown outcome did not create a second order.
    EXPECT_EQ(serverCopies(standin, standin.accessToken(s(seed::kOwnerPhone)), rows[0].clientRef), 1);
}

TEST_F(QuickSaleStandinTest, AFailedOutboxWriteIsNeverReportedAsASale)
{
    device.connectivity.goOffline();
    // The database refuses every write from now on, as a full or read-only disk would.
    await(device.db->run([](SQLite::Database &db) { db.exec("PRAGMA query_only = 1"); }));
    // The failure must surface as an exception and not as a result, since a result with ok set
    // would tell the seller that a sale exists nowhere but in memory. Being offline, the device
    // has no server copy to fall back on.
    EXPECT_ANY_THROW(await(completeQuickSale(*device.db, device.state->writer(), device.state->writerSession(),
        catalog.allProducts(), catalog.storedRate, cartOf({ { seed::kRiceVariant, 1 } }), catalog.allVariants())));
    // The setting stays with the connection until it is changed, so writing is allowed again
    // before the test goes on.
    await(device.db->run([](SQLite::Database &db) { db.exec("PRAGMA query_only = 0"); }));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(orderPosts(), 0);
}

} // namespace
