// The wholesale store on the real stand-in: only sellable products, priced in lira (a dollar price at
// the platform's rate, none without a rate); the store switch and the roles; one cart line per
// product and variant within the minimum and the stock; a checkout that reserves stock, adds the
// delivery fee, weighs the credit with it and empties the cart; cancel, pay through the payment
// page and receipt, each refused once there is nothing left to do; goods received into the
// company's own catalog through one adoption.
#include "seed_ids.h"
#include "seed_ids_store.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
// The variantId key is left out altogether when no variant is given, not sent as null, so the
// two-argument form tests how the cart treats a product whose variant was not named.
QJsonObject addBody(const char *productId, double quantity, const char *variantId = nullptr)
{
    QJsonObject body { { u"productId"_s, s(productId) } };
    if (variantId)
        body.insert(u"variantId"_s, s(variantId));
    body.insert(u"quantity"_s, quantity);
    return body;
}

// Keeps the order of the reply and puts an empty string where an entry has no id, so a caller can
// compare the whole list and notice an extra or unexpected entry.
QStringList idsOf(const QJsonArray &list)
{
    QStringList ids;
    for (const QJsonValue &v : list)
        ids.append(v[u"id"_s].toString());
    return ids;
}

// The status is 0 when the request ended without any HTTP answer, such as a refused connection,
// because the missing attribute converts to 0.
struct PageReply {
    int status = 0;
    QString body;
};
} // namespace

// Requests are layered: store() adds the store's path prefix and passes to call(), which signs
// with the token of the user behind the phone number, the manager unless a test names another.
// control() and page() send no user token. Prices, stock and credit are read back through the same
// API the tests act on, so expectations describe what a client would see.
class PlatformStoreStandinTest : public SharedStandinTest
{
protected:
    // The tests change the cart, stock, credit, switches and the platform rate, while many
    // expected numbers are absolute (38 left, 915000 to pay). Each test therefore has to begin
    // from the seeded state, not from what an earlier one left.
    void SetUp() override { resetData(); }

    // The path here is the full one, with no store prefix, so the sync, inventory and catalog
    // endpoints are reached through it too. The headers argument is there for requests such as a
    // checkout that carries an Idempotency-Key.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kManagerPhone,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    static StandinProcess::Reply store(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kManagerPhone)
    {
        return call(method, u"/me/platform-store"_s + path, body, phone);
    }
    static void control(const QString &path, const QJsonObject &body)
    {
        // ASSERT_LT returns from this helper only. A refused control call marks the test as
        // failed, but the calling test still runs on, so later failures may just follow from this
        // one.
        const StandinProcess::Reply reply = standin().call("POST", u"/_control/platform-store"_s + path, body);
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    // Sets both figures outright instead of adjusting them. What the company may still spend is
    // the limit less the balance: a limit of 670000 with a balance of 500000 leaves 170000.
    static void setCredit(double limit, double balance, bool active = true)
    {
        control(u"/credit"_s,
            { { u"companyId"_s, s(seed::kGrocery) }, { u"isActive"_s, active }, { u"creditLimit"_s, limit },
                { u"balance"_s, balance } });
    }
    static QJsonObject product(const char *id) { return store("GET", u"/catalog/"_s + s(id)).object(); }
    // The status is not looked at, and a missing availableQty reads as 0. An unexpected 0 here can
    // therefore mean that the product could not be read, not that it has run out.
    static double available(const char *id) { return product(id)[u"availableQty"_s].toDouble(); }
    static QJsonObject checkout(const QString &method = u"cash_on_delivery"_s)
    {
        const StandinProcess::Reply reply
            = store("POST", u"/checkout"_s, QJsonObject { { u"paymentMethod"_s, method } });
        EXPECT_EQ(reply.status, 201) << reply.body.constData();
        return reply.object();
    }

    // The payment page, which a browser opens without a token.
    static PageReply page(const QByteArray &method, const QString &url)
    {
        QNetworkAccessManager network;
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
        // Any method other than POST goes out as a GET. The POST has an empty form body, since the
        // address alone identifies the payment.
        QNetworkReply *reply = method == "POST" ? network.post(request, QByteArray()) : network.get(request);
        // The network manager does its work in the event loop, so the loop has to run here until
        // the reply is finished. Read any earlier, the status would still be 0 and the body
        // incomplete.
        testing_support::spinUntil([reply] { return reply->isFinished(); });
        PageReply out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QString::fromUtf8(reply->readAll()) };
        // Qt leaves the reply to the caller to delete. The status and text have been copied into
        // the result by now, so nothing refers to it any longer.
        delete reply;
        return out;
    }
};

// Three separate barriers are checked: the role (403 for an employee, while the owner gets in),
// the company's switch (403 with its own message) and the ownership of an order (404, as if it did
// not exist).
TEST_F(PlatformStoreStandinTest, TheSwitchAndTheRolesCloseTheStore)
{
    EXPECT_EQ(store("GET", u"/cart"_s, std::nullopt, seed::kEmployeePhone).status, 403);
    EXPECT_EQ(store("GET", u"/catalog"_s, std::nullopt, seed::kOwnerPhone).status, 200);
    // The switch is turned off for the grocery alone. The other company's owner still reads an
    // order with 200 below, which shows that the switch is held per company.
    standin().setFeature(s(seed::kGrocery), u"platformStoreEnabled"_s, false);
    const StandinProcess::Reply off = store("GET", u"/catalog"_s);
    EXPECT_EQ(off.status, 403);
    EXPECT_EQ(off.message(), s("متجر المنصة غير مفعَّل لشركتك"));
    // Another company's order is not the grocery's to read.
    EXPECT_EQ(
        store("GET", u"/orders/"_s + s(seed::kOtherStoreOrder), std::nullopt, seed::kOtherOwnerPhone).status, 200);
    // The switch has to be on again before the last request. With it off the answer would be the
    // 403 of a closed store, and the 404 for a foreign order would never be reached.
    standin().setFeature(s(seed::kGrocery), u"platformStoreEnabled"_s, true);
    EXPECT_EQ(store("GET", u"/orders/"_s + s(seed::kOtherStoreOrder)).status, 404);
}

TEST_F(PlatformStoreStandinTest, OnlySellableProductsAreOfferedAndDollarsArriveAsLira)
{
    const QStringList listed = idsOf(store("GET", u"/catalog"_s).array());
    // The sold-out product belongs to the offered group: lack of stock does not take a product off
    // the list, whereas a missing price, being inactive or being a template does.
    for (const char *offered :
        { seed::kStoreRiceProduct, seed::kStoreTeaProduct, seed::kStoreDetergentProduct, seed::kStoreShirtProduct,
            seed::kStoreCheeseProduct, seed::kStoreDollarProduct, seed::kStoreSoldOutProduct })
        EXPECT_TRUE(listed.contains(s(offered))) << offered;
    for (const char *hidden : { seed::kStoreUnpricedProduct, seed::kStoreInactiveProduct, seed::kStoreTemplateProduct })
        EXPECT_FALSE(listed.contains(s(hidden))) << hidden;

    // 12.5 dollars at the platform's 14,750.
    const QJsonObject espresso = product(seed::kStoreDollarProduct);
    // 12.5 × 14750 = 184375, and the currency field changes along with the amount, so a client
    // never sees the dollar price under a lira label. The cart's subtotal for two is 368750.
    EXPECT_EQ(espresso[u"wholesalePrice"_s].toDouble(), 184375);
    EXPECT_EQ(espresso[u"wholesaleCurrency"_s].toString(), u"SYP"_s);
    // The line has to enter the cart while there is still a rate, because adding is refused once
    // it is withdrawn. The end of the test depends on a line that lost its price after it was
    // added.
    ASSERT_EQ(store("POST", u"/cart/items"_s, addBody(seed::kStoreDollarProduct, 2)).status, 201);
    EXPECT_EQ(store("GET", u"/cart"_s).object()[u"subtotal"_s].toDouble(), 368750);

    standin().withdrawPlatformRate();
    EXPECT_FALSE(idsOf(store("GET", u"/catalog"_s).array()).contains(s(seed::kStoreDollarProduct)));
    // Asked for directly, the product answers 422 and not 404: it still exists but cannot be sold
    // without a rate.
    EXPECT_EQ(store("GET", u"/catalog/"_s + s(seed::kStoreDollarProduct)).status, 422);
    EXPECT_EQ(store("POST", u"/cart/items"_s, addBody(seed::kStoreDollarProduct, 1)).status, 422);
    // The line already in the cart has no price now and the checkout will not take it.
    const QJsonObject cart = store("GET", u"/cart"_s).object();
    // The price must be null and not 0. The unpriced line adds nothing to the subtotal, so a
    // checkout that went by the total alone would hand the goods over for 0; the 422 below rules
    // that out.
    EXPECT_TRUE(cart[u"items"_s][0][u"unitPrice"_s].isNull());
    EXPECT_EQ(cart[u"subtotal"_s].toDouble(), 0);
    EXPECT_EQ(store("POST", u"/checkout"_s, QJsonObject { { u"paymentMethod"_s, u"gateway"_s } }).status, 422);
}

TEST_F(PlatformStoreStandinTest, SearchFindsNameSkuAndBarcode)
{
    // The queries are already percent-encoded and are appended to the store's path as they stand.
    // The last one filters by category instead of searching.
    const struct {
        const char *query;
        const char *expected;
    } cases[] = { { "catalog?search=%D8%A8%D8%B3%D9%85%D8%AA%D9%8A", seed::kStoreRiceProduct }, // "بسمتي"
        { "catalog?search=pl-det-6", seed::kStoreDetergentProduct }, // a variant's SKU, any case
        { "catalog?search=6290000100011", seed::kStoreRiceProduct },
        { "catalog?categoryId=pcat-clothes", seed::kStoreShirtProduct } };
    for (const auto &c : cases) {
        const QStringList found = idsOf(store("GET", u"/"_s + s(c.query)).array());
        // The whole list is compared, so a query that finds the right product together with
        // another one fails as well.
        EXPECT_EQ(found, QStringList { s(c.expected) }) << c.query;
    }
}

TEST_F(PlatformStoreStandinTest, TheCartKeepsOneLinePerProductWithinMinimumAndStock)
{
    const StandinProcess::Reply belowMinimum = store("POST", u"/cart/items"_s, addBody(seed::kStoreRiceProduct, 1));
    EXPECT_EQ(belowMinimum.status, 422);
    EXPECT_EQ(belowMinimum.message(), s("الحدّ الأدنى للطلب 2"));
    EXPECT_EQ(store("POST", u"/cart/items"_s, addBody(seed::kStoreRiceProduct, 2)).status, 201);
    // The second add joins the existing line: 2 + 3 = 5 in one line, and a subtotal of 5 × 450000
    // = 2250000. The added 3 is not a replacement for the 2.
    const QJsonObject merged = store("POST", u"/cart/items"_s, addBody(seed::kStoreRiceProduct, 3)).object();
    ASSERT_EQ(merged[u"items"_s].toArray().size(), 1);
    EXPECT_EQ(merged[u"items"_s][0][u"quantity"_s].toDouble(), 5);
    EXPECT_EQ(merged[u"subtotal"_s].toDouble(), 5 * 450000);
    // 40 in stock, 2 of them reserved by the seeded confirmed order: 38 left, 5 already in the cart.
    const StandinProcess::Reply tooMany = store("POST", u"/cart/items"_s, addBody(seed::kStoreRiceProduct, 34));
    EXPECT_EQ(tooMany.status, 422);
    EXPECT_EQ(tooMany.message(), s("الكمية المطلوبة أكبر من المتوفّر (38)"));

    // The detergent is refused without a variant and again with the 6 kg one, yet the 3 kg one is
    // accepted, so the outcome depends on the variant named. The accepted quantity, 1.5, also
    // shows that fractions are allowed.
    EXPECT_EQ(store("POST", u"/cart/items"_s, addBody(seed::kStoreDetergentProduct, 1)).status, 422);
    EXPECT_EQ(
        store("POST", u"/cart/items"_s, addBody(seed::kStoreDetergentProduct, 1, seed::kStoreDetergent6kg)).status,
        422);
    const QJsonObject two
        = store("POST", u"/cart/items"_s, addBody(seed::kStoreDetergentProduct, 1.5, seed::kStoreDetergent3kg))
              .object();
    EXPECT_EQ(two[u"items"_s].toArray().size(), 2);

    // The rice line was added first and stands at index 0. The quantity read after the PATCH
    // relies on the same position, so the cart has to keep its lines in order when one changes.
    const QString line = two[u"items"_s][0][u"id"_s].toString();
    // PATCH sets the quantity outright, unlike POST, which adds to it. Setting 1 falls below the
    // minimum of 2 and is refused although the line holds 5, while 3.5 replaces the 5.
    EXPECT_EQ(store("PATCH", u"/cart/items/"_s + line, QJsonObject { { u"quantity"_s, 1 } }).status, 422);
    EXPECT_EQ(store("PATCH", u"/cart/items/"_s + line, QJsonObject { { u"quantity"_s, 3.5 } })
                  .object()[u"items"_s][0][u"quantity"_s]
                  .toDouble(),
        3.5);
    EXPECT_EQ(store("DELETE", u"/cart/items/"_s + line).status, 200);
    EXPECT_EQ(store("GET", u"/cart"_s).object()[u"items"_s].toArray().size(), 1);
}

TEST_F(PlatformStoreStandinTest, CheckoutReservesTheStockAndWeighsTheCreditWithTheFee)
{
    const StandinProcess::Reply empty
        = store("POST", u"/checkout"_s, QJsonObject { { u"paymentMethod"_s, u"gateway"_s } });
    EXPECT_EQ(empty.status, 422);

    // Taken before anything is put in the cart, so the later checks compare with the starting
    // stock and need no fixed number.
    const double before = available(seed::kStoreShirtProduct);
    store("POST", u"/cart/items"_s, addBody(seed::kStoreShirtProduct, 2, seed::kStoreShirtRedL));
    // Credit for the goods but not for the delivery fee.
    setCredit(170000 + 500000, 500000);
    // The credit left is 670000 − 500000 = 170000, exactly the price of the two shirts. Only the
    // delivery fee exceeds it, so this refusal proves that the fee is weighed too.
    const StandinProcess::Reply short_
        = store("POST", u"/checkout"_s, QJsonObject { { u"paymentMethod"_s, u"on_account"_s } });
    EXPECT_EQ(short_.status, 422);
    EXPECT_TRUE(short_.message().contains(s("رسوم التوصيل"))) << short_.message().toStdString();
    // A refused checkout must leave the cart as it was: the successful attempt below uses this
    // same line without adding it again.
    EXPECT_EQ(store("GET", u"/cart"_s).object()[u"items"_s].toArray().size(), 1);

    // The credit now covers goods and fee to the lira, so the limit is inclusive: an order equal
    // to the remaining credit passes and leaves 0 available.
    setCredit(170000 + 500000 + seed::kStoreDeliveryFee, 500000);
    const QJsonObject order = store("POST", u"/checkout"_s,
        QJsonObject { { u"paymentMethod"_s, u"on_account"_s },
            { u"contactName"_s,
                u"سامر"_s } }).object();
    // An order on account is confirmed straight away although nothing has been paid, so the order
    // status and the payment status have to be read separately.
    EXPECT_EQ(order[u"status"_s].toString(), u"confirmed"_s);
    EXPECT_EQ(order[u"paymentStatus"_s].toString(), u"unpaid"_s);
    EXPECT_EQ(order[u"paidTotal"_s].toDouble(), 0);
    EXPECT_EQ(order[u"deliveryFee"_s].toDouble(), seed::kStoreDeliveryFee);
    EXPECT_EQ(order[u"grandTotal"_s].toDouble(), 170000 + seed::kStoreDeliveryFee);
    EXPECT_EQ(order[u"items"_s][0][u"nameSnapshot"_s].toString(), s("قميص قطني رجالي"));
    EXPECT_EQ(order[u"items"_s][0][u"variantLabel"_s].toString(), s("أحمر / L"));
    // No address was sent, and the order says so with null instead of an empty string.
    EXPECT_TRUE(order[u"deliveryAddress"_s].isNull());
    EXPECT_TRUE(store("GET", u"/cart"_s).object()[u"items"_s].toArray().isEmpty());
    EXPECT_EQ(available(seed::kStoreShirtProduct), before - 2);
    EXPECT_EQ(store("GET", u"/credit"_s).object()[u"available"_s].toDouble(), 0);

    // Cancelling gives the stock and the credit back, once.
    const QString id = order[u"id"_s].toString();
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/cancel"_s, QJsonObject()).object()[u"status"_s].toString(),
        u"canceled"_s);
    EXPECT_EQ(available(seed::kStoreShirtProduct), before);
    EXPECT_EQ(store("GET", u"/credit"_s).object()[u"available"_s].toDouble(), 170000 + seed::kStoreDeliveryFee);
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/cancel"_s, QJsonObject()).status, 409);
    // Measured again after the refused second cancel: had it released the reservation once more,
    // the stock would read two above the starting figure.
    EXPECT_EQ(available(seed::kStoreShirtProduct), before);
}

TEST_F(PlatformStoreStandinTest, ARepeatedCheckoutKeyPlacesOneOrder)
{
    store("POST", u"/cart/items"_s, addBody(seed::kStoreTeaProduct, 6));
    // One key is made per run and sent with both requests, which is what marks the second as a
    // repeat of the first.
    const QByteArray key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    const QJsonObject body { { u"paymentMethod"_s, u"gateway"_s } };
    const StandinProcess::Reply first
        = call("POST", u"/me/platform-store/checkout"_s, body, seed::kManagerPhone, { { "Idempotency-Key", key } });
    // The first checkout has already emptied the cart, so without the key this request would be
    // refused as an empty checkout. Getting the same order id back shows that the first answer is
    // repeated.
    const StandinProcess::Reply again
        = call("POST", u"/me/platform-store/checkout"_s, body, seed::kManagerPhone, { { "Idempotency-Key", key } });
    // Checked before the ids are compared, since two failed replies would both lack an id and
    // count as equal.
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(again.object()[u"id"_s], first.object()[u"id"_s]);
    qsizetype confirmed = store("GET", u"/orders?status=confirmed"_s).array().size();
    EXPECT_EQ(confirmed, 2); // the seeded one and this one
}

TEST_F(PlatformStoreStandinTest, PayingThroughThePageRecordsWhatRemainsOnce)
{
    const QString id = s(seed::kStoreConfirmedOrder);
    // Starting a payment only hands out the address of the page. The POST to that page is the step
    // after which the order is read back as paid.
    const QJsonObject started
        = store("POST", u"/orders/"_s + id + u"/pay"_s, QJsonObject { { u"method"_s, u"sypay"_s } }).object();
    const QString url = started[u"redirectUrl"_s].toString();
    // The page lies under the root address and not under the API path. The test stops here if the
    // address is wrong, because every following step opens it.
    ASSERT_TRUE(url.startsWith(standin().rootUrl() + u"/store-pay/"_s)) << url.toStdString();

    const PageReply shown = page("GET", url);
    EXPECT_EQ(shown.status, 200);
    EXPECT_TRUE(shown.body.contains(u"915000"_s)) << shown.body.toStdString();
    EXPECT_EQ(page("POST", url).status, 200);
    const QJsonObject paid = store("GET", u"/orders/"_s + id).object();
    EXPECT_EQ(paid[u"paidTotal"_s].toDouble(), 915000);
    EXPECT_EQ(paid[u"paymentStatus"_s].toString(), u"paid"_s);
    // Nothing is left: the page refuses, and so does a new payment.
    EXPECT_EQ(page("POST", url).status, 409);
    // The total is read again after the refused POST: a second recording would have doubled it to
    // 1830000.
    EXPECT_EQ(store("GET", u"/orders/"_s + id).object()[u"paidTotal"_s].toDouble(), 915000);
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/pay"_s, QJsonObject { { u"method"_s, u"sypay"_s } }).status, 409);

    // Cash on delivery is not paid online; the switch leaves the address out.
    EXPECT_EQ(store("POST", u"/orders/"_s + s(seed::kStorePreparingOrder) + u"/pay"_s,
                  QJsonObject { { u"method"_s, u"shamcash"_s } })
                  .status,
        409);
    control(u"/settings"_s, { { u"omitPayRedirect"_s, true } });
    const QJsonObject silent = store("POST", u"/orders/"_s + s(seed::kStoreDeliveredOrder) + u"/pay"_s,
        QJsonObject { { u"method"_s,
            u"shamcash"_s } }).object();
    // The key itself must be absent; a redirectUrl holding null would still count as contained.
    EXPECT_FALSE(silent.contains(u"redirectUrl"_s));
}

TEST_F(PlatformStoreStandinTest, AReceiptStocksTheDefaultWarehouseOnceAndThePullBringsTheProduct)
{
    // The server's time is noted before the receipt, so the pull further down asks only for
    // changes made after it, and the adopted product has to be among them.
    const QString since = standin()
                              .call("GET", u"/me/sync/pull"_s, std::nullopt, token(s(seed::kManagerPhone)))
                              .object()[u"serverTime"_s]
                              .toString();
    const QString id = s(seed::kStoreConfirmedOrder);
    // An order that is merely confirmed cannot be received; it has to be delivered first. The
    // company cannot bring that about itself, as the store has no advance path (404), so the test
    // moves the order through the control path.
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/confirm-receipt"_s, QJsonObject()).status, 409);
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/advance"_s, QJsonObject()).status, 404);
    control(u"/orders/"_s + id + u"/advance"_s, { { u"status"_s, u"delivered"_s } });
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/cancel"_s, QJsonObject()).status, 409);
    // The body names no warehouse, so the goods go to the default one, expected here to be the
    // grocery's main warehouse.
    const QJsonObject received = store("POST", u"/orders/"_s + id + u"/confirm-receipt"_s, QJsonObject()).object();
    EXPECT_EQ(received[u"status"_s].toString(), u"received"_s);
    EXPECT_EQ(received[u"receivedWarehouseId"_s].toString(), s(seed::kGroceryMainWarehouse));
    EXPECT_EQ(store("POST", u"/orders/"_s + id + u"/confirm-receipt"_s, QJsonObject()).status, 409);

    const QJsonObject pull
        = standin()
              .call("GET", u"/me/sync/pull?since="_s + QString::fromLatin1(QUrl::toPercentEncoding(since)),
                  std::nullopt, token(s(seed::kManagerPhone)))
              .object();
    QString productId;
    // The adopted copy has an id of its own in the company's catalog. It is recognised by
    // platformProductId, and its variant is then found through the copy's id, not the platform's.
    for (const QJsonValue &p : pull[u"products"_s].toArray()) {
        if (p[u"platformProductId"_s].toString() == s(seed::kStoreRiceProduct))
            productId = p[u"id"_s].toString();
    }
    ASSERT_FALSE(productId.isEmpty());
    QString variantId;
    for (const QJsonValue &v : pull[u"variants"_s].toArray()) {
        if (v[u"productId"_s].toString() == productId)
            variantId = v[u"id"_s].toString();
    }
    ASSERT_FALSE(variantId.isEmpty());
    // Asks about the main warehouse on every call, so after the second receipt it shows that goods
    // sent to the branch did not also land here.
    const auto level = [&] {
        return call("GET",
            u"/me/inventory/stock/levels?warehouseId=%1&variantId=%2"_s.arg(s(seed::kGroceryMainWarehouse), variantId))
            .array()
            .first()[u"quantity"_s]
            .toDouble();
    };
    EXPECT_EQ(level(), 2);

    // The delivered on-account order holds the same product: one copy, its level grows, into the
    // warehouse asked for.
    const QJsonObject second = store("POST", u"/orders/"_s + s(seed::kStoreDeliveredOrder) + u"/confirm-receipt"_s,
        QJsonObject { { u"companyWarehouseId"_s, s(seed::kGroceryBranchWarehouse) } })
                                   .object();
    EXPECT_EQ(second[u"receivedWarehouseId"_s].toString(), s(seed::kGroceryBranchWarehouse));
    EXPECT_EQ(level(), 2);
    int copies = 0;
    // Counted over the whole catalog, not a pull, so a second copy made by the second receipt
    // would be found even if the first one had been left unchanged.
    for (const QJsonValue &p : call("GET", u"/me/catalog/products"_s).array())
        copies += p[u"platformProductId"_s].toString() == s(seed::kStoreRiceProduct) ? 1 : 0;
    EXPECT_EQ(copies, 1);
}
