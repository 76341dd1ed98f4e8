// The catalog, stock and purchasing against the real stand-in: a new product with its default
// variant and opening stock, pinned prices, variants that carry their colour, pictures served
// without a token, movements recorded once per Idempotency-Key, batches, purchase orders that
// stock the shelves, and the automatic reorder.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000000100000001080600000002");

// Weights the first twelve digits 1, 3, 1, 3 from the left and checks that the last digit brings
// the sum up to a multiple of ten. For 1234567890128 the weighted sum is 92, so the check digit
// must be (10 - 2) % 10 = 8.
bool validEan13(const QString &code)
{
    // The fixed indexes below, up to 12, rely on this length.
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += code.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    // The outer remainder covers a sum that is already a multiple of ten: 10 - 0 would be 10,
    // which is no digit, and it becomes 0.
    return code.at(12).digitValue() == (10 - sum % 10) % 10;
}

// Returns the first match, or an empty object when there is none. Tests therefore check absence
// with isEmpty(), and a field read from a missing entry comes back as 0 or an empty string rather
// than failing.
QJsonObject findIn(const QJsonArray &list, const QString &key, const QString &value)
{
    // A missing or non-string key reads as an empty string here, so keys that hold numbers cannot
    // be looked up this way.
    for (const QJsonValue &v : list) {
        if (v[key].toString() == value)
            return v.toObject();
    }
    return {};
}

// Counts from the local date of the run, so expiry tests do not age: day(-2) is two days ago and
// day(40) is forty days ahead, written as yyyy-MM-dd.
QString day(int fromToday)
{
    return QDate::currentDate().addDays(fromToday).toString(Qt::ISODate);
}
} // namespace

// Requests go through static helpers that reach the server by standin(), and the fixture keeps no
// fields of its own. Several tests change seeded records, so they read a value first and check the
// difference from it, not a fixed total. Keep to that when adding a test that touches the same
// products.
class InventoryTest : public SharedStandinTest
{
protected:
    // The phone picks the token and with it the account and shop the request acts for. The status
    // is left to the caller, which lets the same helper serve both accepted requests and expected
    // refusals.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kOwnerPhone,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    // The status is not checked, so a failed read shows up only through the fields the caller
    // compares.
    static QJsonObject get(const QString &path, const char *phone = seed::kOwnerPhone)
    {
        return call("GET", path, std::nullopt, phone).object();
    }
    // For requests that must succeed. The default body is an empty JSON object, so a call without
    // one still sends {}, unlike call(), whose default is no body at all.
    static QJsonObject ok(const QByteArray &method, const QString &path, const QJsonObject &body = {},
        const char *phone = seed::kOwnerPhone)
    {
        const auto reply = call(method, path, body, phone);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns one. The test goes on after a failure with whatever
        // object came back.
        EXPECT_TRUE(reply.status == 200 || reply.status == 201)
            << method.constData() << ' ' << path.toStdString() << ": " << reply.body.toStdString();
        return reply.object();
    }
    // Stock of one variant in one warehouse. A variant with no level there reads as 0, the same as
    // an empty shelf.
    static double level(
        const char *variant, const char *warehouse = seed::kGroceryMainWarehouse, const char *phone = seed::kOwnerPhone)
    {
        // The query narrows by variant alone, so the answer can hold one level for each warehouse
        // and the right one is picked out below.
        const auto levels
            = call("GET", u"/me/inventory/stock/levels?variantId="_s + s(variant), std::nullopt, phone).array();
        return findIn(levels, u"warehouseId"_s, s(warehouse)).value(u"quantity"_s).toDouble();
    }
    // Sells one line as the grocery employee and returns the raw reply, so the caller can assert
    // the 201. Each call makes a new clientRef, so two equal sales in one test do not share a
    // reference.
    static StandinProcess::Reply sell(const char *variant, double quantity, double price, const char *warehouse)
    {
        return call("POST", u"/me/sales/orders"_s,
            QJsonObject { { u"clientRef"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) },
                { u"warehouseId"_s, s(warehouse) },
                { u"items"_s,
                    QJsonArray { QJsonObject {
                        { u"variantId"_s, s(variant) }, { u"quantity"_s, quantity }, { u"unitPrice"_s, price } } } } },
            seed::kEmployeePhone);
    }
    // Fetches what the till synchronises. With a since value from an earlier serverTime the answer
    // is a delta; an empty one leaves the parameter out.
    static QJsonObject pull(const QString &since = {}, const char *phone = seed::kEmployeePhone)
    {
        // The timestamp is percent-encoded because characters such as a plus sign mean something
        // else in a query string.
        return get(since.isEmpty() ? u"/me/sync/pull"_s
                                   : u"/me/sync/pull?since="_s + QString::fromLatin1(QUrl::toPercentEncoding(since)),
            phone);
    }
};

// Follows one new product through every place it has to appear: its own answer, the stock levels,
// the movement log and the till's delta. The later blocks cover a change of barcode and a
// batch-tracked product.
TEST_F(InventoryTest, NewProductGetsADefaultVariantAndOpeningStockAndReachesThePull)
{
    const QString barcode = get(u"/me/catalog/products/barcode/next"_s).value(u"barcode"_s).toString();
    EXPECT_TRUE(validEan13(barcode)) << barcode.toStdString();
    // Taken before the product is created. Read afterwards, it could leave the new records out of
    // the delta checked below.
    const QString since = pull().value(u"serverTime"_s).toString();

    const QJsonObject product = ok("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"حمّص حب 1 كغ"_s }, { u"barcode"_s, barcode }, { u"sku"_s, u"GR-CHICK"_s },
            { u"basePrice"_s, 16000.0 }, { u"costPrice"_s, 13000.0 }, { u"initialQuantity"_s, 7.0 } });
    const QJsonArray variants = product.value(u"variants"_s).toArray();
    // Fatal, since the lines below index the first variant.
    ASSERT_EQ(variants.size(), 1);
    const QString variant = variants[0][u"id"_s].toString();
    EXPECT_EQ(variants[0][u"barcode"_s].toString(), barcode);
    // The product's own figure is the sum over its shelves, here the single opening quantity.
    EXPECT_EQ(product.value(u"stockQuantity"_s).toDouble(), 7);
    // Without a warehouse the opening stock goes to the default one, as a receipt.
    const QJsonArray levels = call("GET", u"/me/inventory/stock/levels?variantId="_s + variant).array();
    ASSERT_EQ(levels.size(), 1);
    EXPECT_EQ(levels[0][u"warehouseId"_s].toString(), s(seed::kGroceryMainWarehouse));
    const QJsonArray movements = call("GET", u"/me/inventory/stock/movements?variantId="_s + variant).array();
    ASSERT_EQ(movements.size(), 1);
    EXPECT_EQ(movements[0][u"type"_s].toString(), u"receipt"_s);
    // The note is Arabic for an opening balance and tells this receipt from an ordinary delivery.
    EXPECT_EQ(movements[0][u"note"_s].toString(), u"رصيد افتتاحي"_s);

    // One creation has to reach the delta in three lists, because the till receives products,
    // variants and levels separately.
    const QJsonObject delta = pull(since);
    EXPECT_FALSE(findIn(delta.value(u"products"_s).toArray(), u"id"_s, product.value(u"id"_s).toString()).isEmpty());
    EXPECT_FALSE(findIn(delta.value(u"variants"_s).toArray(), u"id"_s, variant).isEmpty());
    EXPECT_EQ(
        findIn(delta.value(u"stockLevels"_s).toArray(), u"variantId"_s, variant).value(u"quantity"_s).toDouble(), 7);

    // A new code for the product moves with its plain variant, so the till finds it by it.
    const QString next = get(u"/me/catalog/products/barcode/next"_s).value(u"barcode"_s).toString();
    // The first code is in use by now, so the generator must move on to another.
    EXPECT_NE(next, barcode);
    const QJsonObject patched = ok("PATCH", u"/me/catalog/products/"_s + product.value(u"id"_s).toString(),
        QJsonObject { { u"barcode"_s, next } });
    EXPECT_EQ(patched.value(u"variants"_s)[0][u"barcode"_s].toString(), next);

    // A batch-tracked product with an expiry date opens with a batch of its own.
    const QJsonObject labneh = ok("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"لبنة 500 غ"_s }, { u"basePrice"_s, 15000.0 }, { u"trackingMode"_s, u"batch"_s },
            { u"productionDate"_s, day(-2) }, { u"expiryDate"_s, day(40) }, { u"initialQuantity"_s, 10.0 },
            { u"warehouseId"_s, s(seed::kGroceryBranchWarehouse) } });
    const QString labnehVariant = labneh.value(u"variants"_s)[0][u"id"_s].toString();
    // No batch number was sent. The single batch still takes the whole opening quantity and the
    // warehouse named in the request.
    const QJsonArray batches = call("GET", u"/me/inventory/batches?variantId="_s + labnehVariant).array();
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0][u"quantity"_s].toDouble(), 10);
    EXPECT_EQ(batches[0][u"warehouseId"_s].toString(), s(seed::kGroceryBranchWarehouse));
}

// A product's plain variant keeps the codes it was sold under: an update carries a code to it only when
// the update changes the product's own, and never as none. The form saves the product whole, so its
// unchanged codes come back with a price or a name.
TEST_F(InventoryTest, AProductUpdateLeavesItsVariantsCodesUnlessItChangesItsOwn)
{
    // One update and what it should leave on the variant. Take "barcode changed", the sixth case:
    // the update carries NEW-BAR-6 and sends P-SKU-6 back unchanged, so the variant ends with
    // V-SKU-6 and NEW-BAR-6.
    struct Case {
        const char *name;
        bool productHasBarcode;
        // What the update changes; a code given here is made the case's own.
        QJsonObject change;
        // The update sends the product's other codes back as they were, as the form does.
        bool sendsCodes;
        // What the variant holds after: "V" for its own code, or the code the update gave the product.
        const char *variantSku;
        // Judged apart from the SKU: a change to one code must not carry the other along.
        const char *variantBarcode;
    };
    // The cases with sendsCodes set guard against treating a code as changed merely because it is
    // present in the request. The last two take the product's barcode away, once with null and
    // once with blanks, and the variant must keep its own both times.
    const Case cases[] = {
        { "price only", true, { { u"basePrice"_s, 17500.0 } }, false, "V", "V" },
        { "price, saved whole", true, { { u"basePrice"_s, 17500.0 } }, true, "V", "V" },
        { "name only", true, { { u"name"_s, u"عدس أحمر مجروش"_s } }, false, "V", "V" },
        { "name, without a barcode", false, { { u"name"_s, u"عدس أحمر مجروش"_s } }, true, "V", "V" },
        { "SKU changed", true, { { u"sku"_s, u"NEW-SKU"_s } }, true, "NEW-SKU", "V" },
        { "barcode changed", true, { { u"barcode"_s, u"NEW-BAR"_s } }, true, "V", "NEW-BAR" },
        { "barcode cleared", true, { { u"barcode"_s, QJsonValue::Null } }, true, "V", "V" },
        { "barcode blanked", true, { { u"barcode"_s, u"  "_s } }, true, "V", "V" },
    };
    int n = 0;
    for (const Case &c : cases) {
        // Names the case in any failure raised inside the loop, including those from ok().
        SCOPED_TRACE(c.name);
        // Codes of their own for each case: a code names one thing in the shop.
        const QString tag = QStringLiteral("-%1").arg(++n);
        // Adds the case's number, so in the third case code("V-SKU") gives V-SKU-3.
        const auto code = [&tag](const char *text) { return QString::fromLatin1(text) + tag; };
        QJsonObject body { { u"name"_s, u"عدس أحمر"_s }, { u"sku"_s, code("P-SKU") }, { u"basePrice"_s, 16000.0 } };
        // Without this the product starts with no barcode, and the update later sends that absence
        // back as if from the form.
        if (c.productHasBarcode)
            body.insert(u"barcode"_s, code("P-BAR"));
        const QJsonObject product = ok("POST", u"/me/catalog/products"_s, body);
        const QString id = product.value(u"id"_s).toString();
        // The product was created with a plain variant, whose codes are now replaced so that they
        // differ from the product's. With equal codes the test could not tell a kept code from a
        // copied one.
        const QString variant = product.value(u"variants"_s)[0][u"id"_s].toString();
        // The variant was given codes of its own since, and the shop sells under them.
        ok("PATCH", u"/me/catalog/products/variants/"_s + variant,
            QJsonObject { { u"sku"_s, code("V-SKU") }, { u"barcode"_s, code("V-BAR") } });

        QJsonObject update = c.change;
        for (const QString &key : { u"sku"_s, u"barcode"_s }) {
            // Three outcomes. A code with text gets the case's tag, a code the case does not
            // mention is copied from the product if sendsCodes is set, and an explicit null or a
            // blank stays as it is.
            const QJsonValue given = update.value(key);
            // The blank must go out exactly as written, so it gets no tag: "  -8" would be a real
            // code.
            if (given.isString() && !given.toString().trimmed().isEmpty())
                update.insert(key, given.toString() + tag);
            else if (given.isUndefined() && c.sendsCodes)
                update.insert(key, product.value(key));
        }
        // Sends the assembled update, not c.change, because the tags and the copied codes exist
        // only there.
        const QJsonObject saved = ok("PATCH", u"/me/catalog/products/"_s + id, update);
        // The product itself takes what the update gave it, a blank code as none.
        for (const QString &key : { u"sku"_s, u"barcode"_s }) {
            // Looks in c.change and not in update, so codes that were merely sent back are not
            // checked here.
            if (!c.change.contains(key))
                continue;
            const QJsonValue given = update.value(key);
            // Null and "  " both trim to an empty string and so expect null back, while NEW-BAR-6
            // expects itself.
            EXPECT_EQ(saved.value(key), given.toString().trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : given)
                << key.toStdString();
        }

        // Reads the product again instead of using the answer to the update, so the check is on
        // what was stored.
        const QJsonArray variants = get(u"/me/catalog/products/"_s + id).value(u"variants"_s).toArray();
        ASSERT_EQ(variants.size(), 1);
        // Turns the table's shorthand into a real code: "V" with own "V-BAR" gives V-BAR-2 in the
        // second case, and "NEW-SKU" gives NEW-SKU-5 in the fifth.
        const auto expected = [&](const char *want, const char *own) {
            return QString::fromLatin1(want) == u"V"_s ? code(own) : QString::fromLatin1(want) + tag;
        };
        EXPECT_EQ(variants[0][u"sku"_s].toString(), expected(c.variantSku, "V-SKU"));
        EXPECT_EQ(variants[0][u"barcode"_s].toString(), expected(c.variantBarcode, "V-BAR"));
    }
}

// Sets a pinned product beside an unpinned one across a change of rate. The steps build on each
// other: the pin has to be in place before the new rate is posted.
TEST_F(InventoryTest, PinnedDollarPriceKeepsItsLiraPriceWhenTheRateMoves)
{
    // 6.5 dollars at 14,750 is 95,875, rounded to the company's step of 100.
    const QString coffee = u"/me/catalog/products/"_s + s(seed::kCoffeeProduct);
    EXPECT_EQ(get(coffee).value(u"pricing"_s)[u"sellPriceSyp"_s].toDouble(), 95900);
    // Pinning stores the lira price that holds at this moment, already rounded.
    const QJsonObject pinned = ok("PATCH", coffee, QJsonObject { { u"pricePinned"_s, true } });
    EXPECT_EQ(pinned.value(u"pinnedSellPriceSyp"_s).toDouble(), 95900);

    // From here on the sell rate is 16,000. The two rates differ, so the prices below also show
    // which of them is used.
    ok("POST", u"/me/exchange-rate"_s, QJsonObject { { u"sellRate"_s, 16000 }, { u"buyRate"_s, 15900 } });
    const QJsonObject loose = ok("POST", u"/me/catalog/products"_s,
        QJsonObject {
            { u"name"_s, u"شوكولا مستوردة"_s }, { u"pricingCurrency"_s, u"USD"_s }, { u"basePrice"_s, 2.5 } });
    // 2.5 dollars at the sell rate of 16,000 is 40,000; at the buy rate of 15,900 it would be
    // 39,750 before rounding.
    EXPECT_EQ(loose.value(u"pricing"_s)[u"sellPriceSyp"_s].toDouble(), 40000);
    // Unpinned, 6.5 dollars would now come to 104,000.
    EXPECT_EQ(get(coffee).value(u"pricing"_s)[u"sellPriceSyp"_s].toDouble(), 95900);
    // The pin holds the lira side alone, and the dollar price is still reported as entered.
    EXPECT_EQ(get(coffee).value(u"pricing"_s)[u"sellPriceUsd"_s].toDouble(), 6.5);

    // A new dollar price of a pinned product pins again at today's rate.
    EXPECT_EQ(
        ok("PATCH", coffee, QJsonObject { { u"basePrice"_s, 7.0 } }).value(u"pricing"_s)[u"sellPriceSyp"_s].toDouble(),
        112000);
    // A lira product has nothing to pin.
    EXPECT_FALSE(
        ok("PATCH", u"/me/catalog/products/"_s + s(seed::kRiceProduct), QJsonObject { { u"pricePinned"_s, true } })
            .value(u"pricePinned"_s)
            .toBool());
}

// Adds known stock to a shop that already has some and checks by how much each total grew.
TEST_F(InventoryTest, StockValueCountsEachShelfAtItsProductsPrices)
{
    // Asks the server afresh on every call, so the same lambda gives the figures before and after.
    const auto value = [] { return get(u"/me/analytics/inventory-valuation"_s); };
    const QJsonObject before = value();
    // The growth of one total since before was read. It makes a new request each time, so nothing
    // may move stock between the checks at the end.
    const auto added = [&](const QString &key) { return value().value(key).toDouble() - before.value(key).toDouble(); };

    // A lira product on two shelves, a dollar one at today's rate, and stock of a product that is
    // then deleted, which is no longer on a shelf.
    const QJsonObject rice = ok("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"برغل ناعم"_s }, { u"basePrice"_s, 1000.0 }, { u"costPrice"_s, 800.0 },
            { u"initialQuantity"_s, 3.0 } });
    // The product came with 3 in the default warehouse; the receipt below puts 2 more in the
    // branch, which makes a second shelf for the same variant.
    const QString riceVariant = rice.value(u"variants"_s)[0][u"id"_s].toString();
    ok("POST", u"/me/inventory/stock/movements"_s,
        QJsonObject { { u"variantId"_s, riceVariant }, { u"warehouseId"_s, s(seed::kGroceryBranchWarehouse) },
            { u"type"_s, u"receipt"_s }, { u"quantityChange"_s, 2.0 } });
    const QJsonObject tea = ok("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"شاي مستورد"_s }, { u"pricingCurrency"_s, u"USD"_s }, { u"basePrice"_s, 2.5 },
            { u"costPrice"_s, 2.0 }, { u"initialQuantity"_s, 4.0 } });
    const QJsonObject gone = ok("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"صنف ملغى"_s }, { u"basePrice"_s, 500.0 }, { u"initialQuantity"_s, 9.0 } });
    // Deleted while it still has 9 in stock, which is what makes it a useful case: an empty
    // product would add nothing either way.
    const auto removed = call("DELETE", u"/me/catalog/products/"_s + gone.value(u"id"_s).toString());
    // Fatal, because a product left in place would throw off every total below.
    ASSERT_EQ(removed.status, 200) << removed.body.toStdString();

    // The lira prices come from the product's own answer, so the sums hold at whatever rate stands
    // when the test runs.
    const QJsonObject teaPrices = tea.value(u"pricing"_s).toObject();
    // Shelves are counted, not products: two for the lira product and one for the dollar one.
    EXPECT_EQ(added(u"itemCount"_s), 3);
    // 3 + 2 + 4. The deleted product's 9 would have made it 18.
    EXPECT_DOUBLE_EQ(added(u"totalQuantity"_s), 9);
    EXPECT_DOUBLE_EQ(added(u"totalSellValue"_s), 5 * 1000 + 4 * teaPrices.value(u"sellPriceSyp"_s).toDouble());
    // The cost side uses the same 5 and 4 units, at 800 lira and at the dollar product's converted
    // cost.
    EXPECT_DOUBLE_EQ(added(u"totalCostValue"_s), 5 * 800 + 4 * teaPrices.value(u"costPriceSyp"_s).toDouble());
}

// Checks that the answer to an edit can replace a full read, including the parts that the edit did
// not touch.
TEST_F(InventoryTest, AnEditAnswersItsProductWithItsCategoryVariantsAndStock)
{
    const QString rice = u"/me/catalog/products/"_s + s(seed::kRiceProduct);
    const QJsonObject before = get(rice);
    // Stock moves between the first read and the edit, so an answer built from older figures would
    // be 5 short.
    ok("POST", u"/me/inventory/stock/movements"_s,
        QJsonObject { { u"warehouseId"_s, s(seed::kGroceryBranchWarehouse) }, { u"variantId"_s, s(seed::kRiceVariant) },
            { u"type"_s, u"receipt"_s }, { u"quantityChange"_s, 5 } });

    const QJsonObject edited = ok("PATCH", rice, QJsonObject { { u"description"_s, u"أرز حبة طويلة"_s } });
    EXPECT_EQ(edited.value(u"stockQuantity"_s).toDouble(), before.value(u"stockQuantity"_s).toDouble() + 5);
    const QJsonArray variants = edited.value(u"variants"_s).toArray();
    ASSERT_EQ(variants.size(), before.value(u"variants"_s).toArray().size());
    // The receipt went to the branch, and the variant's figure still rises by 5, because it covers
    // all warehouses.
    EXPECT_EQ(findIn(variants, u"id"_s, s(seed::kRiceVariant)).value(u"stockQuantity"_s).toDouble(),
        findIn(before.value(u"variants"_s).toArray(), u"id"_s, s(seed::kRiceVariant))
                .value(u"stockQuantity"_s)
                .toDouble()
            + 5);
    EXPECT_EQ(edited.value(u"category"_s)[u"id"_s].toString(), s(seed::kGroceryCategory));
    // A change of description must leave the prices as they were.
    EXPECT_EQ(edited.value(u"pricing"_s), before.value(u"pricing"_s));
    // The edit's answer is the product as a read of it shows it.
    EXPECT_EQ(edited, get(rice));
    // The product list works out stock for many products at once and has to agree with the single
    // read.
    const QJsonArray listed = call("GET", u"/me/catalog/products"_s).array();
    EXPECT_EQ(
        findIn(listed, u"id"_s, s(seed::kRiceProduct)).value(u"stockQuantity"_s), edited.value(u"stockQuantity"_s));
}

// Works in the mobile shop with its seeded colours and products. The test adds a variant, renames
// its colour, checks what may not be deleted, and removes the added variant at the end.
TEST_F(InventoryTest, VariantsCarryTheirColourAndFollowARename)
{
    const char *mobile = seed::kMobileOwnerPhone;
    // Read before the rename, so that the delta further down can show it.
    const QString since = pull({}, mobile).value(u"serverTime"_s).toString();
    const QJsonObject blue = ok("POST", u"/me/catalog/products/mb-earbuds/variants"_s,
        QJsonObject {
            { u"colorId"_s, u"col-blue"_s }, { u"sizeId"_s, QJsonValue::Null }, { u"sku"_s, u"MB-BUDS-BLU"_s } },
        mobile);
    // With no size the label is the colour's name alone. With both it joins them with a slash, as
    // the phone's variant shows below.
    EXPECT_EQ(blue.value(u"label"_s).toString(), u"أزرق"_s);
    EXPECT_EQ(blue.value(u"color"_s)[u"hex"_s].toString(), u"#1E40AF"_s);
    // This request leaves sizeId out where the first sent null. Both mean no size, so it counts as
    // the same combination.
    const auto twice = call(
        "POST", u"/me/catalog/products/mb-earbuds/variants"_s, QJsonObject { { u"colorId"_s, u"col-blue"_s } }, mobile);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.message(), u"يوجد متغيّر بنفس اللون والمقاس لهذا المنتج"_s);

    // Renames the colour record itself. No variant is edited, so whatever changes below comes from
    // the rename.
    ok("PATCH", u"/me/catalog/colors/col-blue"_s, QJsonObject { { u"name"_s, u"أزرق ملكي"_s } }, mobile);
    const QJsonObject iphone = get(u"/me/catalog/products/mb-ip13"_s, mobile);
    EXPECT_EQ(findIn(iphone.value(u"variants"_s).toArray(), u"id"_s, u"var-ip13-128"_s).value(u"label"_s).toString(),
        u"أزرق ملكي / 128GB"_s);
    // The phone's variant must count as changed since the earlier time, or tills that pull deltas
    // would go on showing the old name.
    const QJsonObject pulled = findIn(pull(since, mobile).value(u"variants"_s).toArray(), u"id"_s, u"var-ip13-128"_s);
    EXPECT_EQ(pulled.value(u"color"_s)[u"name"_s].toString(), u"أزرق ملكي"_s);

    // A deletion that must be refused with 409, and the exact Arabic message the user sees.
    struct Refusal {
        QString path;
        QString message;
    };
    // The reasons in turn: variants use the colour, the variant is the last one its product has,
    // and the variant still has stock.
    const Refusal refusals[] = {
        { u"/me/catalog/colors/col-blue"_s, u"لا يمكن حذف لون تستخدمه متغيّرات"_s },
        { u"/me/catalog/products/variants/var-charger"_s, u"لا يمكن حذف آخر متغيّر للمنتج؛ احذف المنتج نفسه"_s },
        { u"/me/catalog/products/variants/var-earbuds-black"_s,
            u"لا يمكن حذف متغيّر له رصيد في المخزون؛ صفّر رصيده أولاً"_s },
    };
    for (const Refusal &r : refusals) {
        const auto reply = call("DELETE", r.path, std::nullopt, mobile);
        EXPECT_EQ(reply.status, 409) << r.path.toStdString();
        EXPECT_EQ(reply.message(), r.message);
    }
    // The variant added above meets neither objection: the black one remains on the product, and
    // no stock was ever received for this one.
    EXPECT_EQ(call("DELETE", u"/me/catalog/products/variants/"_s + blue.value(u"id"_s).toString(), std::nullopt, mobile)
                  .status,
        200);
}

// Follows a picture from upload through public download, product and pull to deletion, then tries
// files whose content and declared type disagree.
TEST_F(InventoryTest, UploadedPictureIsServedWithoutAToken)
{
    const QString rice = u"/me/catalog/products/"_s + s(seed::kRiceProduct);
    const auto uploaded
        = standin().upload(rice + u"/images"_s, kPng, u"rice.png"_s, "image/png", token(s(seed::kOwnerPhone)));
    ASSERT_EQ(uploaded.status, 201) << uploaded.body.toStdString();
    const QString url = uploaded.object().value(u"url"_s).toString();
    // The address is a path below the server's root, with the company's id as its folder.
    EXPECT_TRUE(url.startsWith(u"/media/co-grocery/"_s)) << url.toStdString();

    // A plain network manager that adds no Authorization header, so a 200 from it shows that the
    // picture needs no token.
    QNetworkAccessManager network;
    // Fetches a media path and returns its status and body. The value return is also why the wait
    // inside is checked with EXPECT.
    auto fetch = [&](const QString &path) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(standin().rootUrl() + path)));
        // The reply arrives through the event loop, which has to run while the test waits.
        EXPECT_TRUE(testing_support::spinUntil([reply] { return reply->isFinished(); }));
        std::pair<int, QByteArray> out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll() };
        // The 404 answers are not pictures, so their type is not looked at.
        if (out.first == 200) {
            EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"image/png"_s);
        }
        // The caller of get() owns the reply. Its status and body have been copied into out by
        // this point.
        reply->deleteLater();
        return out;
    };
    const auto served = fetch(url);
    EXPECT_EQ(served.first, 200);
    EXPECT_EQ(served.second, kPng);
    EXPECT_EQ(fetch(u"/media/co-grocery/missing.png"_s).first, 404);
    // The slash is sent encoded, as %2F. Decoded, the name would climb out of the company's
    // folder, and the server must answer 404 instead of serving the file. The next line tries it
    // one folder higher.
    EXPECT_EQ(fetch(u"/media/co-grocery/..%2Fstandin.sqlite"_s).first, 404);
    EXPECT_EQ(fetch(u"/media/..%2F..%2Fstandin.sqlite"_s).first, 404);

    // The product and the pull carry the picture until it is deleted.
    EXPECT_EQ(get(rice).value(u"images"_s)[0][u"url"_s].toString(), url);
    EXPECT_EQ(findIn(pull().value(u"products"_s).toArray(), u"id"_s, s(seed::kRiceProduct))
                  .value(u"images"_s)[0][u"url"_s]
                  .toString(),
        url);
    // Once this is deleted the product has no pictures, and the count of 3 at the end of the test
    // starts from that.
    ok("DELETE", u"/me/catalog/products/images/"_s + uploaded.object().value(u"id"_s).toString());
    EXPECT_TRUE(get(rice).value(u"images"_s).toArray().isEmpty());

    // A picture is what its bytes are, whatever type the upload declares.
    struct Upload {
        // Named in the failure message, as the bytes would say little.
        const char *what;
        QByteArray bytes;
        QByteArray declared;
        QString servedAs; // empty: refused
    };
    // Zero bytes that follow the short headers below, to give those files a body.
    const QByteArray pad(16, '\0');
    // Literals with zero bytes need an explicit length, because QByteArray would otherwise stop at
    // the first zero. The video's literal is split after \x18 because a hex escape takes in every
    // hex digit that follows, and the f of ftyp is one.
    const Upload uploads[] = {
        { "text", "hello", "text/plain", {} },
        { "a page declared as a PNG", "<!DOCTYPE html><html><body>x</body></html>", "image/png", {} },
        { "a video declared as a PNG",
            QByteArray("\0\0\0\x18"
                       "ftypmp42",
                12)
                + pad,
            "image/png", {} },
        { "a JPEG declared as a PNG", QByteArray("\xFF\xD8\xFF\xE0", 4) + pad, "image/png", u"image/jpeg"_s },
        { "a GIF declared as nothing", QByteArray("GIF89a") + pad, "application/octet-stream", u"image/gif"_s },
        { "a WEBP declared as a JPEG", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + pad, "image/jpeg", u"image/webp"_s },
    };
    for (const Upload &u : uploads) {
        const auto reply
            = standin().upload(rice + u"/images"_s, u.bytes, u"picture.png"_s, u.declared, token(s(seed::kOwnerPhone)));
        // A refusal depends on the content alone: the page and the video are turned away although
        // they are declared as image/png.
        if (u.servedAs.isEmpty()) {
            EXPECT_EQ(reply.status, 422) << u.what;
            EXPECT_EQ(reply.message(), u"الملف المرفوع ليس صورة"_s) << u.what;
            continue;
        }
        ASSERT_EQ(reply.status, 201) << u.what << ": " << reply.body.toStdString();
        // Fetched directly and not through fetch(), which expects image/png for every picture.
        QNetworkReply *served
            = network.get(QNetworkRequest(QUrl(standin().rootUrl() + reply.object().value(u"url"_s).toString())));
        ASSERT_TRUE(testing_support::spinUntil([served] { return served->isFinished(); }));
        // The type served follows the bytes, so the file declared as a PNG comes back as
        // image/jpeg.
        EXPECT_EQ(served->header(QNetworkRequest::ContentTypeHeader).toString(), u.servedAs) << u.what;
        EXPECT_EQ(served->readAll(), u.bytes) << u.what;
        served->deleteLater();
    }
    // Only the pictures taken are on the product.
    EXPECT_EQ(get(rice).value(u"images"_s).toArray().size(), 3);
}

// Runs receipt, return and count one after another on the same shelf, so each expected level
// builds on the step before it.
TEST_F(InventoryTest, MovementsAndCountsMoveLevelsAndAKeyIsHonouredOnce)
{
    const char *branch = seed::kGroceryBranchWarehouse;
    const double before = level(seed::kRiceVariant, branch);
    // Counts the rice receipts in the log. The level alone could look right while the log held the
    // movement twice.
    auto receipts = [&] {
        return call("GET", u"/me/inventory/stock/movements?variantId="_s + s(seed::kRiceVariant) + u"&type=receipt"_s)
            .array()
            .size();
    };
    const qsizetype receiptsBefore = receipts();
    const QJsonObject receipt { { u"warehouseId"_s, s(branch) }, { u"variantId"_s, s(seed::kRiceVariant) },
        { u"type"_s, u"receipt"_s }, { u"quantityChange"_s, 6 }, { u"note"_s, u"توريد"_s } };
    // The same key goes with both posts below, as when a till repeats a request whose answer it
    // did not get.
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key",
        "mov-0b7e3d2c-0000-4000-8000-000000000001" } };
    const auto first = call("POST", u"/me/inventory/stock/movements"_s, receipt, seed::kEmployeePhone, key);
    ASSERT_EQ(first.status, 201) << first.body.toStdString();
    const auto again = call("POST", u"/me/inventory/stock/movements"_s, receipt, seed::kEmployeePhone, key);
    // The repeat gets the first answer again, byte for byte, and not an error.
    EXPECT_EQ(again.body, first.body);
    // Applied twice, the receipt would have given before + 12.
    EXPECT_EQ(level(seed::kRiceVariant, branch), before + 6);
    EXPECT_EQ(receipts(), receiptsBefore + 1);

    // The same movement turned into a return of 2. It is sent without a key, so it counts as a
    // movement of its own.
    QJsonObject back = receipt;
    back.insert(u"type"_s, u"return"_s);
    back.insert(u"quantityChange"_s, 2);
    ok("POST", u"/me/inventory/stock/movements"_s, back, seed::kEmployeePhone);
    // A return puts goods back on the shelf: 6 + 2 above the start.
    EXPECT_EQ(level(seed::kRiceVariant, branch), before + 8);

    // A count states what is on the shelf, not the change.
    const QJsonObject counted = ok("POST", u"/me/inventory/stock/adjust"_s,
        QJsonObject {
            { u"warehouseId"_s, s(branch) }, { u"variantId"_s, s(seed::kRiceVariant) }, { u"quantity"_s, 10 } },
        seed::kEmployeePhone);
    EXPECT_EQ(counted.value(u"quantity"_s).toDouble(), 10);
    // The log keeps the difference. Had the branch started with 20, the level would be 28 by now
    // and a count of 10 would be logged as -18.
    EXPECT_EQ(counted.value(u"movement"_s)[u"quantityChange"_s].toDouble(), 10 - (before + 8));
    EXPECT_EQ(counted.value(u"movement"_s)[u"type"_s].toString(), u"adjustment"_s);

    // The direction of a receipt comes from its type, so a negative quantity is refused rather
    // than taken as stock going out.
    QJsonObject negative = receipt;
    negative.insert(u"quantityChange"_s, -3);
    EXPECT_EQ(call("POST", u"/me/inventory/stock/movements"_s, negative, seed::kEmployeePhone).status, 422);
}

TEST_F(InventoryTest, BatchesAreReceivedAndListedByExpiry)
{
    const double before = level("var-yogurt");
    // Expires in 20 days, a date chosen to fall between the two windows of 5 and 30 days asked for
    // below.
    const QJsonObject batch { { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) }, { u"variantId"_s, u"var-yogurt"_s },
        { u"batchNumber"_s, u"Y-50"_s }, { u"expiryDate"_s, day(20) }, { u"productionDate"_s, day(-10) },
        { u"quantity"_s, 12.0 }, { u"costPrice"_s, 8500.0 } };
    ok("POST", u"/me/inventory/batches/receive"_s, batch, seed::kEmployeePhone);
    EXPECT_EQ(level("var-yogurt"), before + 12);
    // Tells whether batch Y-50 is among those that expire within the given number of days.
    auto expiring = [&](int days) {
        return !findIn(call("GET", u"/me/inventory/batches/expiring?days="_s + QString::number(days)).array(),
            u"batchNumber"_s, u"Y-50"_s)
                    .isEmpty();
    };
    EXPECT_TRUE(expiring(30));
    EXPECT_FALSE(expiring(5));

    // The same number with the same expiry is more of the same batch, so the quantities add up: 12
    // + 3 = 15.
    QJsonObject more = batch;
    more.insert(u"quantity"_s, 3.0);
    EXPECT_EQ(
        ok("POST", u"/me/inventory/batches/receive"_s, more, seed::kEmployeePhone).value(u"quantity"_s).toDouble(), 15);
    struct Refusal {
        const char *what;
        QJsonObject body;
        int status;
    };
    // Both start as copies of the accepted batch, and each breaks one rule.
    QJsonObject otherExpiry = batch, backwards = batch;
    otherExpiry.insert(u"expiryDate"_s, day(25));
    // A number of its own keeps this case clear of the clash over Y-50, so the 422 can come only
    // from the dates: made in 30 days, expired in 20.
    backwards.insert(u"batchNumber"_s, u"Y-51"_s);
    backwards.insert(u"productionDate"_s, day(30));
    const Refusal refusals[]
        = { { "one number, two expiry dates", otherExpiry, 409 }, { "expiry before production", backwards, 422 } };
    for (const Refusal &r : refusals)
        EXPECT_EQ(call("POST", u"/me/inventory/batches/receive"_s, r.body, seed::kEmployeePhone).status, r.status)
            << r.what;
}

// Receives a seeded order and checks both of its effects, then pays part of the debt.
TEST_F(InventoryTest, ReceivingAPurchaseOrderStocksTheShelvesAndOwesTheSupplier)
{
    // The stock and the debt are read first, because the seeds and earlier tests may already have
    // set them.
    const double rice = level(seed::kRiceVariant), sugar = level(seed::kSugarVariant);
    const QString supplier = u"/me/suppliers/"_s + s(seed::kSupplier);
    const double owed = get(supplier).value(u"balance"_s).toDouble();
    const QString receive = u"/me/procurement/purchase-orders/"_s + s(seed::kSentPurchaseOrder) + u"/receive"_s;
    // The body is empty, so no quantities are named and the order comes in whole: 100 of rice and
    // 50 of sugar.
    EXPECT_EQ(ok("POST", receive).value(u"status"_s).toString(), u"received"_s);
    EXPECT_EQ(level(seed::kRiceVariant), rice + 100);
    EXPECT_EQ(level(seed::kSugarVariant), sugar + 50);
    // 100 at 15,000 is 1,500,000 and 50 at 10,500 is 525,000, together the 2,025,000 used below.
    EXPECT_EQ(get(supplier).value(u"balance"_s).toDouble(), owed + 100 * 15000 + 50 * 10500);
    const QJsonObject ledger = get(u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/ledger"_s);
    // Reading entry 0 relies on the ledger putting the newest entry first.
    EXPECT_EQ(ledger.value(u"entries"_s)[0][u"type"_s].toString(), u"purchase_invoice"_s);
    EXPECT_EQ(ledger.value(u"balance"_s).toDouble(), owed + 2025000);
    // An order is received once. Accepting it again would stock the goods and charge for them
    // twice.
    EXPECT_EQ(call("POST", receive).status, 409);

    const QString pay = u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/payment"_s;
    ok("POST", pay, QJsonObject { { u"amount"_s, 25000 }, { u"paymentMethod"_s, u"cash"_s } });
    // A payment lowers the debt by its own amount: 2,000,000 of the order's cost stays owed.
    EXPECT_EQ(get(supplier).value(u"balance"_s).toDouble(), owed + 2025000 - 25000);
    EXPECT_EQ(call("POST", pay, QJsonObject { { u"amount"_s, 1e10 } }).status, 422);
}

// Drives one shelf down by three sales, from 10 to 4, 3 and 2, and watches how many automatic
// orders exist after each. The quantities depend on the branch's seeded stock and on the order of
// the steps.
TEST_F(InventoryTest, FallingStockStartsOneAutomaticOrder)
{
    const char *branch = seed::kGroceryBranchWarehouse;
    // Automatic reordering is switched on for the company here and for the product just below,
    // both before the first sale.
    ok("PATCH", u"/me/company"_s,
        QJsonObject { { u"procurementConfig"_s, QJsonObject { { u"autoReorderEnabled"_s, true } } } });
    ok("PATCH", u"/me/catalog/products/prd-yogurt"_s,
        QJsonObject { { u"supplierId"_s, s(seed::kDairySupplier) }, { u"autoReorderEnabled"_s, true },
            { u"reorderQuantity"_s, 30 }, { u"autoReorderMode"_s, u"auto"_s } });
    // Collects the automatic orders for yogurt in the branch and skips those for other goods or
    // warehouses. Cancelled orders are included, which the last check depends on.
    auto autoOrders = [&] {
        QJsonArray out;
        for (const QJsonValue &po : call("GET", u"/me/procurement/purchase-orders?source=auto"_s).array()) {
            if (po[u"items"_s][0][u"variantId"_s].toString() == u"var-yogurt"_s
                && po[u"warehouseId"_s].toString() == s(branch))
                out.append(po);
        }
        return out;
    };
    // Fatal, because an order already there would make the counts below meaningless.
    ASSERT_TRUE(autoOrders().isEmpty());

    // The branch holds 10 with a reorder point of 5: a sale of 6 leaves 4.
    ASSERT_EQ(sell("var-yogurt", 6, 11000, branch).status, 201);
    QJsonArray orders = autoOrders();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0][u"status"_s].toString(), u"sent"_s); // the product's mode sends at once
    EXPECT_EQ(orders[0][u"supplier"_s][u"id"_s].toString(), s(seed::kDairySupplier));
    // The product's reorderQuantity decides the amount, not the gap between the stock and the
    // reorder point.
    EXPECT_EQ(orders[0][u"items"_s][0][u"quantity"_s].toDouble(), 30);
    EXPECT_EQ(orders[0][u"totalCost"_s].toDouble(), 30 * 8500);

    // The shelf falls to 3, still under its point of 5, so this sale alone would call for another
    // order.
    ASSERT_EQ(sell("var-yogurt", 1, 11000, branch).status, 201);
    EXPECT_EQ(autoOrders().size(), 1); // one order on its way is enough

    // The level's own rule switches it off for this warehouse.
    ok("POST", u"/me/procurement/purchase-orders/"_s + orders[0][u"id"_s].toString() + u"/cancel"_s);
    // Comes after the cancellation on purpose. With the first order still open, the lack of a
    // second would show nothing about this rule.
    ok("POST", u"/me/inventory/stock/reorder-rule"_s,
        QJsonObject { { u"warehouseId"_s, s(branch) }, { u"variantId"_s, u"var-yogurt"_s },
            { u"autoReorderEnabled"_s, false }, { u"reorderQuantity"_s, QJsonValue::Null } });
    // Leaves 2 on the shelf with no open order, so the rule is what holds a new one back.
    ASSERT_EQ(sell("var-yogurt", 1, 11000, branch).status, 201);
    orders = autoOrders();
    // Still the one order from before, now cancelled.
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0][u"status"_s].toString(), u"cancelled"_s);
}

// The low-stock list compares each level with its own reorder point, else with its product's
// threshold, and leaves out the levels of a deleted product; the paging header counts every match.
TEST_F(InventoryTest, LowStockListReadsEachLevelsOwnPointFirstAndPages)
{
    const QString main = s(seed::kGroceryMainWarehouse);
    // Creates a product with the given threshold and stock in the main warehouse, and returns its
    // id and its variant's id in that order. Part of a UUID in the name keeps the products apart.
    auto newVariant = [&](const QString &name, const QJsonValue &threshold, double quantity) {
        const QJsonObject product = ok("POST", u"/me/catalog/products"_s,
            QJsonObject { { u"name"_s, name + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) },
                { u"basePrice"_s, 1000.0 }, { u"costPrice"_s, 800.0 }, { u"reorderThreshold"_s, threshold },
                { u"initialQuantity"_s, quantity }, { u"warehouseId"_s, main } });
        return std::pair { product.value(u"id"_s).toString(), product[u"variants"_s][0][u"id"_s].toString() };
    };
    // With the variant in the query there is at most one level to return, so the size of the
    // answer says whether it is low. The whole reply is returned because its header is checked as
    // well.
    auto lowOf = [&](const QString &variant) {
        return call("GET", u"/me/inventory/stock/levels?lowOnly=true&variantId="_s + variant);
    };
    // No ownPoint means the level is given no reorder point and falls back on the product's
    // threshold.
    struct Case {
        const char *name;
        QJsonValue threshold;
        double quantity;
        std::optional<double> ownPoint;
        bool low;
    };
    // Reaching the limit already counts as low: 5 against a threshold of 5 is listed and 6 is not.
    // A point of its own wins in both directions: 10 is low against 12 despite the threshold of 5,
    // and 3 is not low against 1 although it is under 5.
    const Case cases[] = {
        { "at the product's threshold", 5, 5, std::nullopt, true },
        { "above the product's threshold", 5, 6, std::nullopt, false },
        { "a point of its own above the threshold", 5, 10, 12, true },
        { "a point of its own below the threshold", 5, 3, 1, false },
        { "a point of its own without a threshold", QJsonValue::Null, 2, 2, true },
        { "neither a point nor a threshold", QJsonValue::Null, 1, std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString variant = newVariant(u"صنف "_s, c.threshold, c.quantity).second;
        if (c.ownPoint)
            ok("POST", u"/me/inventory/stock/reorder-point"_s,
                QJsonObject {
                    { u"warehouseId"_s, main }, { u"variantId"_s, variant }, { u"reorderPoint"_s, *c.ownPoint } });
        const auto reply = lowOf(variant);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.array().size(), c.low ? 1 : 0);
        // The count covers the filtered list, so a level that is not low gives 0 here as well.
        EXPECT_EQ(reply.headers.value("x-total-count"), c.low ? "1" : "0");
    }

    // Stock of a deleted product is history, not a shelf to refill.
    const auto [product, variant] = newVariant(u"صنف محذوف "_s, 5, 0);
    ok("POST", u"/me/inventory/stock/reorder-point"_s,
        QJsonObject { { u"warehouseId"_s, main }, { u"variantId"_s, variant }, { u"reorderPoint"_s, 3 } });
    // Shows that the level was listed while the product existed; otherwise its absence after the
    // deletion would prove little.
    ASSERT_EQ(lowOf(variant).array().size(), 1);
    ok("DELETE", u"/me/catalog/products/"_s + product);
    EXPECT_TRUE(lowOf(variant).array().isEmpty());

    // A page is a slice of the whole list, in the same order, and the header still counts them all.
    const auto whole = call("GET", u"/me/inventory/stock/levels?warehouseId="_s + main);
    const QJsonArray all = whole.array();
    // The page below is compared with entries 1 and 2, which must exist.
    ASSERT_GE(all.size(), 4);
    EXPECT_EQ(whole.headers.value("x-total-count"), QByteArray::number(all.size()));
    const auto page = call("GET", u"/me/inventory/stock/levels?limit=2&offset=1&warehouseId="_s + main);
    ASSERT_EQ(page.array().size(), 2);
    // An offset of 1 skips the first entry, so the page starts at the second.
    EXPECT_EQ(page.array()[0][u"id"_s], all[1][u"id"_s]);
    EXPECT_EQ(page.array()[1][u"id"_s], all[2][u"id"_s]);
    // The product nested inside each level must be there on a page too, not just the level's own
    // id.
    EXPECT_EQ(page.array()[0][u"variant"_s][u"product"_s][u"id"_s], all[1][u"variant"_s][u"product"_s][u"id"_s]);
    EXPECT_EQ(page.headers.value("x-total-count"), QByteArray::number(all.size()));
    // An offset equal to the size starts just past the last entry: an empty page, not an error,
    // and the count stays whole.
    const auto past = call("GET", u"/me/inventory/stock/levels?offset=%1&warehouseId="_s.arg(all.size()) + main);
    EXPECT_TRUE(past.array().isEmpty());
    EXPECT_EQ(past.headers.value("x-total-count"), QByteArray::number(all.size()));
    // A limit below zero, like a lowOnly that is neither true nor false, is refused rather than
    // ignored.
    EXPECT_EQ(call("GET", u"/me/inventory/stock/levels?limit=-1"_s).status, 400);
    EXPECT_EQ(call("GET", u"/me/inventory/stock/levels?lowOnly=yes"_s).status, 400);
}

// A whole list goes as it is read, its levels written from their stored texts; a page is made from their
// objects. Both say the same levels alike, the seeded shops' low ones among them.
TEST_F(InventoryTest, AWholeStockListHoldsWhatItsPagesHold)
{
    // Two shops, so that the comparison covers different kinds of goods.
    for (const char *phone : { seed::kOwnerPhone, seed::kPharmacyOwnerPhone }) {
        for (const QString &filter : { u"lowOnly=true"_s, u"lowOnly=false"_s, u"lowOnly=true&offset=1"_s }) {
            SCOPED_TRACE(std::string(phone) + " " + filter.toStdString());
            const auto whole = call("GET", u"/me/inventory/stock/levels?"_s + filter, std::nullopt, phone);
            // The limit alone makes this a paged request, and it is large enough to hold the
            // shop's whole list.
            const auto paged = call("GET", u"/me/inventory/stock/levels?limit=100000&"_s + filter, std::nullopt, phone);
            ASSERT_EQ(whole.status, 200) << whole.body.toStdString();
            ASSERT_EQ(paged.status, 200) << paged.body.toStdString();
            // Past the first entry a short list may be empty, so entries are required only without
            // an offset. They keep the comparison below from passing on two empty lists.
            if (!filter.contains(u"offset"_s)) {
                EXPECT_FALSE(whole.array().isEmpty());
            }
            // Compared as parsed JSON, so the order of the keys in the text does not matter.
            EXPECT_EQ(whole.array(), paged.array());
            EXPECT_EQ(whole.headers.value("x-total-count"), paged.headers.value("x-total-count"));
        }
    }
}

// Works in the pharmacy: marks one product as needing a prescription, then finds another by their
// common ingredient.
TEST_F(InventoryTest, DrugInformationMarksPrescriptionsAndFindsAlternatives)
{
    const char *pharmacy = seed::kPharmacyOwnerPhone;
    const QJsonObject syrup = ok("PUT", u"/me/catalog/drug-info/ph-syrup"_s,
        QJsonObject { { u"activeIngredient"_s, u"  Dextromethorphan "_s }, { u"strength"_s, u"15 mg/5 ml"_s },
            { u"requiresPrescription"_s, true } },
        pharmacy);
    // The spaces around the ingredient are dropped when it is stored. Kept, they could spoil the
    // search further down.
    EXPECT_EQ(syrup.value(u"activeIngredient"_s).toString(), u"Dextromethorphan"_s);
    // A field left out of the request is answered as null.
    EXPECT_TRUE(syrup.value(u"manufacturer"_s).isNull());
    // The till gets the restricted products as one list of ids, with the newly marked one beside
    // the seeded one.
    const QJsonArray restricted = pull({}, pharmacy).value(u"prescriptionProductIds"_s).toArray();
    EXPECT_TRUE(restricted.contains(u"ph-syrup"_s));
    EXPECT_TRUE(restricted.contains(s(seed::kPrescriptionProduct)));

    // The same ingredient in lower case. The search below uses upper case, so a match must ignore
    // case.
    ok("PUT", u"/me/catalog/drug-info/ph-cream"_s, QJsonObject { { u"activeIngredient"_s, u"dextromethorphan"_s } },
        pharmacy);
    const QJsonArray alternatives
        = call("GET", u"/me/catalog/drug-info/alternatives?ingredient=DEXTROMETHORPHAN&excludeProductId=ph-syrup"_s,
            std::nullopt, pharmacy)
              .array();
    // Both products have the ingredient. The syrup is left out by excludeProductId, which leaves
    // the cream.
    ASSERT_EQ(alternatives.size(), 1);
    EXPECT_EQ(alternatives[0][u"productId"_s].toString(), u"ph-cream"_s);
    // Without an ingredient there is nothing to search by, so the request is refused and no empty
    // list is returned.
    EXPECT_EQ(call("GET", u"/me/catalog/drug-info/alternatives"_s, std::nullopt, pharmacy).status, 400);
}

// Tries to delete seeded records that others depend on. These cases rely on the seeds: a warehouse
// with stock, a supplier with a debt, a customer who owes.
TEST_F(InventoryTest, RecordsStillInUseAreNotDeleted)
{
    struct Case {
        QString path;
        QString message;
        // The account must belong to the shop that has the record, which is why the only warehouse
        // of the other shop has an owner of its own.
        const char *phone;
    };
    // clang-format off
    const Case cases[] = {
        {u"/me/inventory/warehouses/"_s + s(seed::kGroceryMainWarehouse), u"لا يمكن حذف مستودع فيه مخزون؛ انقل رصيده أولاً"_s, seed::kOwnerPhone},
        {u"/me/inventory/warehouses/"_s + s(seed::kOtherWarehouse), u"لا يمكن حذف المستودع الوحيد للمتجر"_s, seed::kOtherOwnerPhone},
        {u"/me/suppliers/"_s + s(seed::kSupplier), u"لا يمكن حذف مورّد له مستحقات"_s, seed::kOwnerPhone},
        {u"/me/suppliers/"_s + s(seed::kDairySupplier), u"لا يمكن حذف مورّد له أوامر شراء قائمة"_s, seed::kOwnerPhone},
        {u"/me/catalog/sizes/sz-grocery-1l"_s, u"لا يمكن حذف مقاس تستخدمه متغيّرات"_s, seed::kOwnerPhone},
        {u"/me/catalog/categories/"_s + s(seed::kGroceryCategory), u"لا يمكن حذف فئة فيها منتجات؛ انقل منتجاتها أولاً"_s, seed::kOwnerPhone},
        {u"/me/customers/"_s + s(seed::kCustomerNearLimit), u"لا يمكن حذف عميل عليه دين"_s, seed::kOwnerPhone},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto reply = call("DELETE", c.path, std::nullopt, c.phone);
        EXPECT_EQ(reply.status, 409) << c.path.toStdString();
        // Every case answers 409, so the message is what shows that the right rule refused it.
        EXPECT_EQ(reply.message(), c.message) << c.path.toStdString();
    }
    // The prescription is looked up by its number in the pharmacy's list to get the id that the
    // deletion needs.
    const QString prescription
        = findIn(call("GET", u"/me/sales/prescriptions"_s, std::nullopt, seed::kPharmacyOwnerPhone).array(),
            u"prescriptionNumber"_s, u"RX-1042"_s)
              .value(u"id"_s)
              .toString();
    EXPECT_EQ(
        call("DELETE", u"/me/sales/prescriptions/"_s + prescription, std::nullopt, seed::kPharmacyOwnerPhone).status,
        409);
}
