// Reads through the offline repository against the real stand-in: the server's answers while it is
// up, the cache once it is down (with the unsent sales among the orders), and a server error that
// is passed on instead of falling back.
#include "data/api_exception.h"
#include "data/offline_repository.h"
#include "sync_device_support.h"

using namespace synctest;
namespace seed = standin::seed;

namespace {

class OfflineStandinTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kOwnerPhone);
    }

    static QSet<QString> ids(const QList<QJsonObject> &list)
    {
        QSet<QString> out;
        for (const QJsonObject &item : list)
            out.insert(item.value(QStringLiteral("id")).toString());
        return out;
    }

    Device device;
};

TEST_F(OfflineStandinTest, ReadsFallBackToTheCacheWhenTheServerIsDown)
{
    OfflineRepository &offline = device.state->offline();
    const QList<QJsonObject> onlineProducts = await(offline.listProducts(QString()));
    const QList<QJsonObject> onlineCategories = await(offline.listCategories());
    ASSERT_FALSE(onlineProducts.isEmpty());
    const QList<CachedOrder> cachedOrders = await(device.db->cachedOrdersList());
    ASSERT_FALSE(cachedOrders.isEmpty());
    device.clock.advanceSecs(60); // after every order of the seed
    const QString sale = device.writeSale({ item(seed::kRiceVariant, 1, 18000) });

    standin.stop();

    // The same products and categories, now from the cache.
    QSet<QString> activeOnline;
    for (const QJsonObject &product : onlineProducts) {
        if (product.value(QStringLiteral("isActive")).toBool(true))
            activeOnline.insert(product.value(QStringLiteral("id")).toString());
    }
    const QList<QJsonObject> offlineProducts = await(offline.listProducts(QString()));
    EXPECT_EQ(ids(offlineProducts), activeOnline);
    EXPECT_EQ(ids(await(offline.listCategories())), ids(onlineCategories));
    const QList<QJsonObject> rice = await(offline.listProducts(QStringLiteral("أرز")));
    EXPECT_TRUE(ids(rice).contains(s(seed::kRiceProduct)));
    for (const QJsonObject &product : await(offline.listProducts(QString(), s(seed::kGroceryCategory))))
        EXPECT_EQ(product.value(QStringLiteral("categoryId")).toString(), s(seed::kGroceryCategory));

    // The orders of the last pull and the unsent sale, newest first.
    const QList<QJsonObject> orders = await(offline.listOrders());
    EXPECT_EQ(orders.size(), cachedOrders.size() + 1);
    EXPECT_EQ(orders.first().value(QStringLiteral("id")).toString(), QStringLiteral("local-") + sale);
    const QJsonObject cached = await(offline.getOrder(cachedOrders.first().id));
    EXPECT_EQ(cached.value(QStringLiteral("orderNumber")).toString(), cachedOrders.first().orderNumber);
    EXPECT_TRUE(cached.value(QStringLiteral("items")).isArray());

    try {
        await(offline.getOrder(QStringLiteral("ord-not-cached")));
        FAIL() << "an order that is not cached was answered";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 404);
        EXPECT_EQ(e.message, QStringLiteral("الطلب غير متوفر محلياً الآن"));
    }
}

// The connectivity the program watches reaches its reads: while it reports no connection the cache
// answers without a request, and once it reports one the server answers again.
TEST_F(OfflineStandinTest, WithNoConnectionReportedTheCacheAnswersWithoutAsking)
{
    OfflineRepository &offline = device.state->offline();
    const QString products = QStringLiteral("/api/me/catalog/products");
    const qsizetype asked = standin.requests(products).size();
    device.connectivity.goOffline();
    const ProductsPage cached = await(offline.browseProductsPage(QString(), QString(), 50, 0));
    EXPECT_EQ(cached.source, ProductsSource::cache);
    EXPECT_FALSE(cached.products.isEmpty());
    EXPECT_EQ(standin.requests(products).size(), asked);

    device.connectivity.goOnline();
    EXPECT_EQ(await(offline.browseProductsPage(QString(), QString(), 50, 0)).source, ProductsSource::server);
    EXPECT_EQ(standin.requests(products).size(), asked + 1);
}

TEST_F(OfflineStandinTest, AServerErrorIsPassedOnWithoutFallingBack)
{
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/catalog/products"),
        .status = 500,
        .message = QStringLiteral("عطل") });
    try {
        await(device.state->offline().listProducts(QString()));
        FAIL() << "the server's error fell back to the cache";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 500);
        EXPECT_EQ(e.message, QStringLiteral("عطل"));
    }
}

} // namespace
