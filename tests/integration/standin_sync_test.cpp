// The batch push and the catalog pull against the real stand-in: answers per client reference,
// nothing created twice, the effects of a sale, exact deltas with deletion markers, replayed
// idempotent posts, and data that survives a crash right after a commit.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

#include <zlib.h>

namespace seed = standin::seed;

using testing_support::s;

namespace {
// Builds one order line in the push format. The quantity is a double since one field serves pieces
// and weights: the milk line further down asks for 25 units, the cheese line for 250 grams. The
// unit price comes from the client, so a test fixes its own totals.
QJsonObject item(const char *variantId, double quantity, double unitPrice)
{
    return QJsonObject { { QStringLiteral("variantId"), s(variantId) }, { QStringLiteral("quantity"), quantity },
        { QStringLiteral("unitPrice"), unitPrice } };
}

// Builds an order with a fresh clientRef on every call. Two calls with the same items are
// therefore two different orders to the server, and a test of resending has to keep the object and
// push it again. Payments, customer and discount are left out for the test to insert.
QJsonObject order(QJsonArray items, const char *warehouse = seed::kGroceryMainWarehouse)
{
    return QJsonObject { { QStringLiteral("clientRef"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { QStringLiteral("warehouseId"), s(warehouse) }, { QStringLiteral("items"), items } };
}

// An order's payments are a list, so even one cash payment is wrapped in an array.
QJsonArray cash(double amount)
{
    return QJsonArray { QJsonObject {
        { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), amount } } };
}

// Gives an empty string for an order without a clientRef, so it cannot tell two such orders apart.
QString ref(const QJsonObject &o)
{
    return o.value(QStringLiteral("clientRef")).toString();
}

// The element of a list whose key equals the value.
QJsonObject findIn(const QJsonArray &list, const QString &key, const QString &value)
{
    for (const QJsonValue &v : list) {
        // An element that lacks the key reads as an empty string here, so searching for an empty
        // value would match it. The first match wins.
        if (v[key].toString() == value)
            return v.toObject();
    }
    // An empty object stands for no match. Reading a status from it gives an empty string, so a
    // missing answer fails the comparison in the caller, and isEmpty() can test for absence.
    return {};
}

// Returns the ids sorted, so a comparison does not depend on the order in which the server lists
// records; the expected lists are sorted as well. Repeated ids are kept, so a record sent twice
// still shows as a difference.
QStringList ids(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out.append(v[QStringLiteral("id")].toString());
    out.sort();
    return out;
}
} // namespace

// The helpers speak as the grocery's employee unless a test passes another token to push() or
// results(). pull(), stock() and outstanding() have no such parameter, so tests for another shop
// call the pull route directly.
class SyncTest : public StandinTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the sign-in on the next line already goes
        // through standin.
        StandinTest::SetUp();
        token = standin.accessToken(s(seed::kEmployeePhone));
    }

    // Hands back the raw reply with no expectation on it, which lets the crash test see a push
    // that got no answer. An empty token means the fixture's employee.
    StandinProcess::Reply push(const QJsonArray &orders, const QString &as = {}) const
    {
        return standin.call("POST", QStringLiteral("/me/sync/push"),
            QJsonObject { { QStringLiteral("orders"), orders } }, as.isEmpty() ? token : as);
    }
    // Expects 200 even for batches whose orders are refused, since a refusal is reported per order
    // inside the results. EXPECT is used because ASSERT cannot be used in a function that returns
    // a value; a failed push therefore gives an empty array to the caller.
    QJsonArray results(const QJsonArray &orders, const QString &as = {}) const
    {
        const auto reply = push(orders, as);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object().value(QStringLiteral("results")).toArray();
    }
    // Without a time it asks for the full pull, with one for the changes since then. The time
    // should be the serverTime of an earlier pull, passed back unchanged.
    QJsonObject pull(const QString &since = {}) const
    {
        // A timestamp can hold characters such as ':' or '+', and a bare '+' in a query may be
        // read as a space, so the value is percent-encoded.
        const QString path = since.isEmpty()
            ? QStringLiteral("/me/sync/pull")
            : QStringLiteral("/me/sync/pull?since=") + QString::fromLatin1(QUrl::toPercentEncoding(since));
        const auto reply = standin.call("GET", path, std::nullopt, token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object();
    }
    // Reads the level through a full pull on each call, so it sees what a client would be told
    // after the last push.
    double stock(const char *variant, const char *warehouse = seed::kGroceryMainWarehouse) const
    {
        for (const QJsonValue &level : pull().value(QStringLiteral("stockLevels")).toArray()) {
            if (level[QStringLiteral("variantId")].toString() == s(variant)
                && level[QStringLiteral("warehouseId")].toString() == s(warehouse))
                return level[QStringLiteral("quantity")].toDouble();
        }
        // Marks a pair that has no level at all. Levels may themselves go below zero, so a test
        // that oversells should aim for another value than -1, as the one below does with -5.
        return -1;
    }
    // Reads the debt from the customer's own route. A reply without the field gives 0, which a
    // test sees as a wrong difference from its earlier reading.
    double outstanding(const char *customer) const
    {
        return standin.call("GET", QStringLiteral("/me/customers/") + s(customer), std::nullopt, token)
            .object()
            .value(QStringLiteral("outstanding"))
            .toDouble();
    }

    QString token;
};

// Sends four orders in one batch and checks that the answers come back one per order and in the
// order sent.
TEST_F(SyncTest, PushAnswersEachClientReference)
{
    // 2 x 18000 = 36000, paid in full on the next line.
    QJsonObject good = order({ item(seed::kRiceVariant, 2, 18000) });
    good.insert(QStringLiteral("payments"), cash(36000));
    const QJsonObject unknownVariant = order({ item("var-nothing", 1, 100) });
    QJsonObject noRef = order({ item(seed::kRiceVariant, 1, 18000) });
    noRef.remove(QStringLiteral("clientRef"));

    // The positions matter: good stands at 0 and again at 2, and the checks on r[0] to r[3] follow
    // this order.
    const QJsonArray r = results({ good, unknownVariant, good, noRef });
    // The size is asserted before the elements are indexed, so a short answer stops the test here.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0][QStringLiteral("clientRef")].toString(), ref(good));
    EXPECT_EQ(r[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    EXPECT_TRUE(r[0][QStringLiteral("orderNumber")].toString().startsWith(QStringLiteral("YAS-")));
    EXPECT_EQ(r[1][QStringLiteral("clientRef")].toString(), ref(unknownVariant));
    // One bad order does not fail the batch: the reply is still 200, and the orders after it get
    // their own answers.
    EXPECT_EQ(r[1][QStringLiteral("status")].toString(), QStringLiteral("error"));
    EXPECT_EQ(r[1][QStringLiteral("message")].toString(), QStringLiteral("الصنف غير موجود"));
    // The same reference twice in one batch: the second is the first order again.
    EXPECT_EQ(r[2][QStringLiteral("status")].toString(), QStringLiteral("duplicate"));
    EXPECT_EQ(r[2][QStringLiteral("orderNumber")], r[0][QStringLiteral("orderNumber")]);
    // With no reference to echo, the answer carries null, and its position is what ties it to the
    // order.
    EXPECT_TRUE(r[3][QStringLiteral("clientRef")].isNull());
    EXPECT_EQ(r[3][QStringLiteral("status")].toString(), QStringLiteral("error"));
}

// Pushes one sale three times in all and checks the stock, the debt and the order list for a
// single effect.
TEST_F(SyncTest, PushNeverCreatesTwice)
{
    // Stock and debt are read before the sale and compared as differences, so the test does not
    // depend on the seed's amounts.
    const double before = stock(seed::kRiceVariant);
    QJsonObject sale = order({ item(seed::kRiceVariant, 3, 18000) });
    sale.insert(QStringLiteral("storeCustomerId"), s(seed::kCustomerWithRoom));
    const double debtBefore = outstanding(seed::kCustomerWithRoom);

    const QJsonArray first = results({ sale });
    ASSERT_EQ(first[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    // The answer was lost; the outbox sends the same order again, once alone, once with another.
    const QJsonObject other = order({ item(seed::kSugarVariant, 1, 12500) });
    // In the second round the sale comes after another order, so its answer is found by reference
    // and not by position. The other order sells sugar, which leaves the rice count below
    // untouched.
    for (const QJsonArray &again : { QJsonArray { sale }, QJsonArray { other, sale } }) {
        const QJsonObject answer = findIn(results(again), QStringLiteral("clientRef"), ref(sale));
        EXPECT_EQ(answer[QStringLiteral("status")].toString(), QStringLiteral("duplicate"));
        EXPECT_EQ(answer[QStringLiteral("orderNumber")], first[0][QStringLiteral("orderNumber")]);
    }

    // Three pushes of 3 would have taken 9 if each had counted.
    EXPECT_EQ(stock(seed::kRiceVariant), before - 3);
    // Nothing was paid, so the whole total becomes debt: 3 x 18000 = 54000.
    EXPECT_EQ(outstanding(seed::kCustomerWithRoom), debtBefore + 54000);
    int copies = 0;
    // The comparison adds 1 for a match and 0 otherwise, which counts the orders that carry this
    // reference.
    for (const QJsonValue &o : pull().value(QStringLiteral("orders")).toArray())
        copies += o[QStringLiteral("clientRef")].toString() == ref(sale);
    EXPECT_EQ(copies, 1);
}

// Exactly one of eight overlapping posts may create the order; the others have to be told it
// exists already.
TEST_F(SyncTest, SimultaneousPushesOfOneOrderCreateItOnce)
{
    // The writer's live post and the background push can carry the same order at the same time.
    const double before = stock(seed::kRiceVariant);
    const QJsonObject sale = order({ item(seed::kRiceVariant, 1, 18000) });
    // The body is serialised once, so the eight posts carry the same bytes and the same clientRef.
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("orders"), QJsonArray { sale } } })
                                .toJson(QJsonDocument::Compact);
    QNetworkAccessManager network;
    std::vector<QNetworkReply *> replies;
    // The posts are started without waiting for one another. QNetworkAccessManager may hold some
    // back per host, so several overlap but not necessarily all eight.
    for (int i = 0; i < 8; ++i) {
        QNetworkRequest request(QUrl(standin.baseUrl() + QStringLiteral("/me/sync/push")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        replies.push_back(network.post(request, body));
    }
    // Replies make progress only while events are processed, so nothing can be read from them
    // before this wait has let them finish.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }); }));
    // Counts the answers by status. A post that failed or gave no readable answer is counted under
    // another key, so the expected 1 and 7 would no longer add up to the 8 sent.
    QMap<QString, int> statuses;
    for (QNetworkReply *reply : replies) {
        const QJsonObject answer
            = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("results"))[0].toObject();
        statuses[answer.value(QStringLiteral("status")).toString()] += 1;
        reply->deleteLater();
    }
    EXPECT_EQ(statuses.value(QStringLiteral("created")), 1);
    EXPECT_EQ(statuses.value(QStringLiteral("duplicate")), 7);
    // The stock is checked apart from the answers: a post could be answered as a duplicate and
    // still have taken goods.
    EXPECT_EQ(stock(seed::kRiceVariant), before - 1);
}

TEST_F(SyncTest, CreatedOrderTakesStockBatchesAndCustomerDebt)
{
    // 25 of the milk: the 17 left of the batch closest to expiry first, then 8 of the next.
    QJsonObject sale = order({ item(seed::kMilkVariant, 25, 9000), item(seed::kCheeseVariant, 250, 90) });
    // The customer is what the unpaid part is charged to; the debt check at the end depends on
    // this line.
    sale.insert(QStringLiteral("storeCustomerId"), s(seed::kCustomerWithRoom));
    sale.insert(QStringLiteral("payments"), cash(100000));
    sale.insert(QStringLiteral("discountTotal"), 2500.0);
    const double debtBefore = outstanding(seed::kCustomerWithRoom);
    const double cheeseBefore = stock(seed::kCheeseVariant);

    ASSERT_EQ(results({ sale })[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    const QJsonObject created
        = findIn(pull().value(QStringLiteral("orders")).toArray(), QStringLiteral("clientRef"), ref(sale));
    // 25 x 9000 + 250 x 90 = 225000 + 22500 = 247500, and the discount of 2500 brings it to
    // 245000. The 100000 paid is below that, hence the partial status.
    EXPECT_EQ(created[QStringLiteral("grandTotal")].toDouble(), 25 * 9000 + 250 * 90 - 2500);
    EXPECT_EQ(created[QStringLiteral("paidTotal")].toDouble(), 100000);
    EXPECT_EQ(created[QStringLiteral("paymentStatus")].toString(), QStringLiteral("partial"));
    // The body names no user: the server takes the seller from the access token.
    EXPECT_EQ(created[QStringLiteral("actorUserId")].toString(), s(seed::kEmployeeId));

    // Item 0 is the milk, as the lines keep the order in which they were sent. The two batch
    // quantities, 17 and 8, add up to the 25 sold.
    const QJsonArray batches = created[QStringLiteral("items")][0][QStringLiteral("batches")].toArray();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0][QStringLiteral("batchNumber")].toString(), QStringLiteral("M-101"));
    EXPECT_EQ(batches[0][QStringLiteral("quantity")].toDouble(), 17);
    EXPECT_EQ(batches[1][QStringLiteral("batchNumber")].toString(), QStringLiteral("M-102"));
    EXPECT_EQ(batches[1][QStringLiteral("quantity")].toDouble(), 8);

    EXPECT_EQ(stock(seed::kCheeseVariant), cheeseBefore - 250); // grams stay grams
    // 245000 less the 100000 paid leaves 145000 of new debt.
    EXPECT_EQ(outstanding(seed::kCustomerWithRoom), debtBefore + (25 * 9000 + 250 * 90 - 2500) - 100000);
}

TEST_F(SyncTest, SoldSerialUnitLeavesStockAndCannotBeSoldAgain)
{
    const QString mobile = standin.accessToken(s(seed::kMobileOwnerPhone));
    // Each call builds a sale with a new clientRef. Were the same object sent twice, the second
    // push would be answered as a duplicate and the check of the serial number would not be
    // reached.
    auto phoneSale = [&] {
        QJsonObject line = item(seed::kPhoneBlackVariant, 1, 4736000);
        line.insert(QStringLiteral("serialNumbers"), QJsonArray { s(seed::kPhoneBlackSerial) });
        QJsonObject sale = order({ line }, seed::kMobileMainWarehouse);
        sale.insert(QStringLiteral("payments"), cash(4736000));
        return sale;
    };
    ASSERT_EQ(results({ phoneSale() }, mobile)[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    const QJsonObject again = results({ phoneSale() }, mobile)[0].toObject();
    EXPECT_EQ(again[QStringLiteral("status")].toString(), QStringLiteral("error"));
    EXPECT_EQ(again[QStringLiteral("message")].toString(),
        QStringLiteral("الرقم التسلسلي مُباع مسبقاً: ") + s(seed::kPhoneBlackSerial));

    // The fixture's pull() speaks for the grocery's employee, so the phone shop's pull is called
    // with its own token.
    const auto pulled = standin.call("GET", QStringLiteral("/me/sync/pull"), std::nullopt, mobile).object();
    const QJsonObject unit = findIn(
        pulled.value(QStringLiteral("serials")).toArray(), QStringLiteral("serialNumber"), s(seed::kPhoneBlackSerial));
    EXPECT_EQ(unit[QStringLiteral("status")].toString(), QStringLiteral("sold"));
}

// A table of single orders, each pushed in a batch of its own. The manager's row is the one that
// is accepted; it shows that the credit override depends on who sends it, since the employee's
// order with the same flag is refused.
TEST_F(SyncTest, PushRefusesWhatTheServerMustNotAccept)
{
    const QString manager = standin.accessToken(s(seed::kManagerPhone));
    struct Case {
        const char *what;
        // Builds the order when the loop reaches the case, so each has its own clientRef.
        std::function<QJsonObject()> build;
        // The token to push with; empty means the fixture's employee.
        QString as;
        QString status;
        // The start of the expected message. It is empty for the accepted order, and every string
        // starts with an empty one.
        QString messageStart;
    };
    // Both variants go over the limit by 16,000; they differ only in whether the order asks for
    // the override.
    auto nearLimit = [](bool override) {
        QJsonObject sale = order({ item(seed::kRiceVariant, 2, 18000) }); // 36,000 of debt, 20,000 of room
        sale.insert(QStringLiteral("storeCustomerId"), s(seed::kCustomerNearLimit));
        if (override)
            sale.insert(QStringLiteral("overrideCreditLimit"), true);
        return sale;
    };
    // clang-format off
    const Case cases[] = {
        {"debt over the limit", [&] { return nearLimit(false); }, {}, QStringLiteral("error"), QStringLiteral("تجاوز حدّ الدين")},
        {"an employee's override", [&] { return nearLimit(true); }, {}, QStringLiteral("error"), QStringLiteral("تجاوز حدّ الدين")},
        {"a manager's override", [&] { return nearLimit(true); }, manager, QStringLiteral("created"), {}},
        {"another company's warehouse", [] { return order({item(seed::kRiceVariant, 1, 18000)}, seed::kOtherWarehouse); }, {},
         QStringLiteral("error"), QStringLiteral("المستودع غير موجود")},
        {"another company's variant", [] { return order({item(seed::kOtherVariant, 1, 1000)}); }, {}, QStringLiteral("error"),
         QStringLiteral("الصنف غير موجود")},
        {"a quantity of zero", [] { return order({item(seed::kRiceVariant, 0, 18000)}); }, {}, QStringLiteral("error"),
         QStringLiteral("كمية غير صالحة")},
        {"no lines", [] { return order({}); }, {}, QStringLiteral("error"), QStringLiteral("أضف بنداً واحداً على الأقل")},
        {"payments above the total", [] {
             QJsonObject sale = order({item(seed::kRiceVariant, 1, 18000)});
             // 20000 paid against a total of 18000.
             sale.insert(QStringLiteral("payments"), cash(20000));
             return sale;
         }, {}, QStringLiteral("error"), QStringLiteral("مجموع الدفعات أكبر")},
    };
    // clang-format on
    for (const Case &c : cases) {
        const QJsonObject answer = results({ c.build() }, c.as)[0].toObject();
        EXPECT_EQ(answer[QStringLiteral("status")].toString(), c.status) << c.what;
        EXPECT_TRUE(answer[QStringLiteral("message")].toString().startsWith(c.messageStart))
            << c.what << ": " << answer[QStringLiteral("message")].toString().toStdString();
    }
}

TEST_F(SyncTest, SaleBeyondTheServersStockIsRecordedAndTheLevelGoesNegative)
{
    // The till sold offline from its own count; the goods are gone whatever the server believed.
    const double before = stock(seed::kRiceVariant, seed::kGroceryBranchWarehouse);
    // The quantity is taken from the current level, so the result is -5 whatever the seed holds.
    const QJsonObject sale = order({ item(seed::kRiceVariant, before + 5, 18000) }, seed::kGroceryBranchWarehouse);
    EXPECT_EQ(results({ sale })[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    EXPECT_EQ(stock(seed::kRiceVariant, seed::kGroceryBranchWarehouse), -5);
}

// The server refuses the sale without a prescription, and the pull tells the client beforehand
// which products need one.
TEST_F(SyncTest, RestrictedMedicineNeedsItsPrescription)
{
    const QString pharmacy = standin.accessToken(s(seed::kPharmacyOwnerPhone));
    const auto pulled = standin.call("GET", QStringLiteral("/me/sync/pull"), std::nullopt, pharmacy).object();
    EXPECT_EQ(
        pulled.value(QStringLiteral("prescriptionProductIds")).toArray(), QJsonArray { s(seed::kPrescriptionProduct) });

    QJsonObject sale = order({ item("var-amoxicillin", 1, 18000) }, "wh-pharmacy-main");
    EXPECT_EQ(results({ sale }, pharmacy)[0][QStringLiteral("status")].toString(), QStringLiteral("error"));
    // The same object is pushed again with its clientRef unchanged. It is created this time, so a
    // refused order does not use up its reference.
    sale.insert(
        QStringLiteral("prescription"), QJsonObject { { QStringLiteral("doctorName"), QStringLiteral("د. سامي") } });
    EXPECT_EQ(results({ sale }, pharmacy)[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
}

// Takes a full pull as the starting point, makes four changes, and checks that the next pull holds
// those and nothing else.
TEST_F(SyncTest, PullAfterChangesAndDeletionsReturnsExactlyThose)
{
    const QJsonObject full = pull();
    EXPECT_EQ(full.value(QStringLiteral("products")).toArray().size(), 11);
    EXPECT_EQ(full.value(QStringLiteral("exchangeRate"))[QStringLiteral("sellRate")].toDouble(), 14750);
    // Taken before the first write, so the changes below fall after it.
    const QString since = full.value(QStringLiteral("serverTime")).toString();
    ASSERT_FALSE(since.isEmpty());

    // The catalog writes go out as the owner, while the sale goes out as the fixture's employee.
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    const QJsonObject sale = order({ item(seed::kSugarVariant, 2, 12500) });
    ASSERT_EQ(results({ sale })[0][QStringLiteral("status")].toString(), QStringLiteral("created"));
    const auto created = standin.call("POST", QStringLiteral("/me/catalog/products"),
        QJsonObject {
            { QStringLiteral("name"), QStringLiteral("عدس أحمر 1 كغ") }, { QStringLiteral("basePrice"), 14000 } },
        owner);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const QString newProduct = created.object().value(QStringLiteral("id")).toString();
    ASSERT_EQ(
        standin.call("DELETE", QStringLiteral("/me/catalog/products/prd-biscuit"), std::nullopt, owner).status, 200);
    ASSERT_EQ(standin
                  .call("PATCH", QStringLiteral("/me/catalog/categories/cat-grocery-oils"),
                      QJsonObject { { QStringLiteral("name"), QStringLiteral("زيوت") } }, owner)
                  .status,
        200);

    const QJsonObject delta = pull(since);
    // The new id is given by the server, so its place among the sorted ids is not known beforehand
    // and the list is sorted after filling.
    QStringList expectedProducts { newProduct, QStringLiteral("prd-biscuit") };
    expectedProducts.sort();
    EXPECT_EQ(ids(delta.value(QStringLiteral("products")).toArray()), expectedProducts);
    // A deleted product still appears in the delta, marked by deletedAt, so that a client knows to
    // drop its copy.
    const QJsonObject tombstone = findIn(
        delta.value(QStringLiteral("products")).toArray(), QStringLiteral("id"), QStringLiteral("prd-biscuit"));
    EXPECT_FALSE(tombstone[QStringLiteral("deletedAt")].toString().isEmpty());
    EXPECT_EQ(
        ids(delta.value(QStringLiteral("categories")).toArray()), QStringList { QStringLiteral("cat-grocery-oils") });
    // The new product comes with its default variant; the deleted product's variant goes with it.
    QStringList expectedVariants {
        created.object().value(QStringLiteral("variants"))[0][QStringLiteral("id")].toString(),
        QStringLiteral("var-biscuit")
    };
    expectedVariants.sort();
    EXPECT_EQ(ids(delta.value(QStringLiteral("variants")).toArray()), expectedVariants);
    // Nothing touched the warehouses or the serials, so these lists are present but empty.
    EXPECT_TRUE(delta.value(QStringLiteral("warehouses")).toArray().isEmpty());
    EXPECT_TRUE(delta.value(QStringLiteral("serials")).toArray().isEmpty());
    const QJsonArray levels = delta.value(QStringLiteral("stockLevels")).toArray();
    // The sale of sugar is the one change that moves a level. The new product was created without
    // a starting quantity and adds none.
    ASSERT_EQ(levels.size(), 1);
    EXPECT_EQ(levels[0][QStringLiteral("variantId")].toString(), s(seed::kSugarVariant));
    const QJsonArray orders = delta.value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0][QStringLiteral("clientRef")].toString(), ref(sale));
    // The two times are compared as text, which relies on the server writing them in a form that
    // sorts by time.
    EXPECT_GT(delta.value(QStringLiteral("serverTime")).toString(), since);

    // Nothing changed since: an empty delta (and the rate and prescription list all the same).
    const QJsonObject quiet = pull(delta.value(QStringLiteral("serverTime")).toString());
    // The lists are looped over by name, and a failure prints which one was not empty.
    for (const char *list : { "products", "categories", "variants", "warehouses", "stockLevels", "orders", "serials" })
        EXPECT_TRUE(quiet.value(s(list)).toArray().isEmpty()) << list;
    EXPECT_TRUE(quiet.value(QStringLiteral("exchangeRate")).isObject());
    EXPECT_TRUE(quiet.value(QStringLiteral("prescriptionProductIds")).isArray());

    // A full pull forgets nothing it never had: no deletion markers in it.
    EXPECT_TRUE(
        findIn(pull().value(QStringLiteral("products")).toArray(), QStringLiteral("id"), QStringLiteral("prd-biscuit"))
            .isEmpty());
}

// A time that cannot be read is refused with a message instead of being taken as a request for the
// full pull.
TEST_F(SyncTest, PullRefusesAnUnreadableSince)
{
    const auto reply = standin.call("GET", QStringLiteral("/me/sync/pull?since=yesterday"), std::nullopt, token);
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(reply.message().isEmpty());
}

TEST_F(SyncTest, RepeatedIdempotencyKeyGetsTheFirstReplyWithoutASecondEffect)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // The key travels as a header, so the same list goes with each request that should count as
    // the same one.
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key", "mov-4b1d" } };
    const QJsonObject rate { { QStringLiteral("sellRate"), 15100 }, { QStringLiteral("buyRate"), 15000 } };
    const auto first = standin.call("POST", QStringLiteral("/me/exchange-rate"), rate, owner, key);
    ASSERT_EQ(first.status, 201);
    const auto second = standin.call("POST", QStringLiteral("/me/exchange-rate"), rate, owner, key);
    EXPECT_EQ(second.status, 201);
    // The body matches byte for byte, with the id of the first entry in it; the header is what
    // tells a replay from a new entry.
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.headers.value("idempotent-replayed"), "true");

    // Counts the history entries at the new rate. Had the second post taken effect, there would be
    // two.
    int entries = 0;
    for (const QJsonValue &e :
        standin.call("GET", QStringLiteral("/me/exchange-rate/history"), std::nullopt, owner).array())
        entries += e[QStringLiteral("sellRate")].toDouble() == 15100;
    EXPECT_EQ(entries, 1);

    // The key belongs to that company: another company's same key is a request of its own.
    const auto other = standin.call(
        "POST", QStringLiteral("/me/exchange-rate"), rate, standin.accessToken(s(seed::kOtherOwnerPhone)), key);
    EXPECT_EQ(other.status, 201);
    // A different id shows that the other company got an entry of its own and not the first
    // company's reply.
    EXPECT_NE(other.object().value(QStringLiteral("id")), first.object().value(QStringLiteral("id")));
    // The same key on another request of the same company is a mistake, not a replay.
    EXPECT_EQ(standin.call("POST", QStringLiteral("/me/shifts/open"), QJsonObject {}, owner, key).status, 422);
}

// The order is stored but its answer is lost. After the restart the client's repeated push has to
// find it.
TEST_F(SyncTest, CrashRightAfterCommitKeepsTheOrderAcrossARestart)
{
    const double before = stock(seed::kRiceVariant);
    const QJsonObject sale = order({ item(seed::kRiceVariant, 4, 18000) });
    // The fault is matched against the path with /api in front, while call() takes its paths
    // without it.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/sync/push"), .crashAfterCommit = true });

    // push() is used here and not results(), which would expect a status of 200.
    const auto lost = push({ sale });
    EXPECT_EQ(lost.status, 0); // no answer at all
    // The process has to be gone before start() is called again below.
    ASSERT_TRUE(standin.waitForExit());
    EXPECT_TRUE(standin.standardError().contains(QStringLiteral("crash injected")));

    standin.start(); // same data folder, new port
    // Tokens live in the data file too, so the client's session survives the restart.
    const QJsonObject answer = results({ sale })[0].toObject();
    // Being a duplicate after the restart shows that the order reached the data file before the
    // crash. A result of created would mean it had been lost.
    EXPECT_EQ(answer[QStringLiteral("status")].toString(), QStringLiteral("duplicate"));
    EXPECT_FALSE(answer[QStringLiteral("orderNumber")].toString().isEmpty());
    // 4 and not 8: the repeated push took nothing.
    EXPECT_EQ(stock(seed::kRiceVariant), before - 4);
}

namespace {
// The body of a gzip member, inflated.
QByteArray gunzip(const QByteArray &compressed)
{
    // zlib reads the allocator and input fields during initialisation, so they have to be set.
    // Zeroed, they select its default allocator and no input yet.
    z_stream z {};
    // 15 is the largest window, 32 KB, and adding 16 makes zlib expect a gzip header and trailer
    // instead of its own.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return {};
    // next_in is not a pointer to const in zlib's interface, though inflate only reads from it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    z.avail_in = uInt(compressed.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    // Each round offers an empty 64 KB buffer and keeps the part that was filled: 150000 bytes
    // come out as 65536, 65536 and 18928. The loop ends at the end of the stream or on an error,
    // which includes input that stops too early.
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    // Partial output is dropped, so a cut or damaged body reads as empty and fails the product
    // count in the test.
    return result == Z_STREAM_END ? out : QByteArray();
}
} // namespace

// The pull goes out as it is read (chunked, so without a length), compressed for a client that takes
// gzip as real servers do; a small reply is not worth compressing.
TEST_F(SyncTest, RepliesAreCompressedForAClientThatTakesGzip)
{
    struct Case {
        QByteArray acceptEncoding;
        bool gzip;
    };
    // clang-format off
    const Case cases[] = {
        {"gzip", true},
        {"deflate, gzip;q=0.5", true},
        {"*", true},
        {"identity", false},
        {"gzip;q=0", false},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Names the header value in any failure within this round.
        SCOPED_TRACE(c.acceptEncoding.toStdString());
        const auto reply = standin.call(
            "GET", QStringLiteral("/me/sync/pull"), std::nullopt, token, { { "Accept-Encoding", c.acceptEncoding } });
        ASSERT_EQ(reply.status, 200);
        // Expected in all five cases: compression does not change how the reply is sent.
        EXPECT_EQ(reply.headers.value("transfer-encoding"), "chunked");
        // A header that is absent reads as an empty value, which is what an uncompressed reply
        // should give.
        EXPECT_EQ(reply.headers.value("content-encoding"), c.gzip ? QByteArray("gzip") : QByteArray());
        const QByteArray body = c.gzip ? gunzip(reply.body) : reply.body;
        const QJsonObject pulled = QJsonDocument::fromJson(body).object();
        EXPECT_EQ(pulled.value(QStringLiteral("products")).toArray().size(), 11);
        EXPECT_FALSE(pulled.value(QStringLiteral("serverTime")).toString().isEmpty());
        if (c.gzip) {
            // The compressed body has to be under a third of the plain one: 90000 bytes would have
            // to shrink below 30000.
            EXPECT_LT(reply.body.size() * 3, body.size());
        }
    }
    const auto small
        = standin.call("GET", QStringLiteral("/me/features"), std::nullopt, token, { { "Accept-Encoding", "gzip" } });
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.headers.value("content-encoding"), QByteArray());
}

// A pull that takes long to send holds the store only while it reads each page: other requests are
// answered meanwhile, and what they change is stamped after the pull's server time, so it comes with
// the next delta (and never half in this reply).
TEST_F(SyncTest, AChangeMadeWhileAPullIsSentComesWithTheNextDelta)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Adds 3000 products, which makes the pull long enough to still be going out when the change
    // below is made.
    const auto bulk = standin.call("POST", QStringLiteral("/_control/catalog/bulk"),
        QJsonObject { { QStringLiteral("companyId"), s(seed::kGrocery) }, { QStringLiteral("products"), 3000 },
            { QStringLiteral("variants"), 0 }, { QStringLiteral("stockLevels"), 0 } });
    ASSERT_EQ(bulk.status, 200) << bulk.body.toStdString();
    // Sends the pull in pieces of 64 KB with 50 ms between them, so a body of 1 MB takes about 16
    // pieces and 0.8 seconds.
    standin.injectFault(
        { .method = "GET", .path = QStringLiteral("/api/me/sync/pull"), .pieceBytes = 64 * 1024, .pieceDelayMs = 50 });

    // The request is made directly because the test has to act while the reply is still arriving.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(standin.baseUrl() + QStringLiteral("/me/sync/pull")));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Keeps the body plain, so it stays large and can be parsed as it comes.
    request.setRawHeader("Accept-Encoding", "identity");
    // Declared after the manager, so it is destroyed before it.
    std::unique_ptr<QNetworkReply> slow(network.get(request));
    // Once bytes have arrived the pull is under way, and the change that follows falls in the
    // middle of it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return slow->bytesAvailable() > 0; }));

    const QString last = QStringLiteral("bulk-p2999");
    const auto patched = standin.call("PATCH", QStringLiteral("/me/catalog/products/") + last,
        QJsonObject { { QStringLiteral("basePrice"), 777 } }, owner);
    ASSERT_EQ(patched.status, 200) << patched.body.toStdString();
    // The change has been answered and the pull is still unfinished, so the one did not wait for
    // the other.
    EXPECT_FALSE(slow->isFinished()) << "the change waited for the whole pull";

    ASSERT_TRUE(testing_support::spinUntil([&] { return slow->isFinished(); }, 60000));
    ASSERT_EQ(slow->error(), QNetworkReply::NoError);
    const QJsonObject full = QJsonDocument::fromJson(slow->readAll()).object();
    const QJsonArray products = full.value(QStringLiteral("products")).toArray();
    // One product less than the 3011 is allowed: the changed one may be missing from this reply.
    EXPECT_GE(products.size(), 11 + 2999);
    // If the product is missing, findIn gives an empty object and the price reads 0. Either way
    // the new price must not be in this reply.
    EXPECT_NE(findIn(products, QStringLiteral("id"), last).value(QStringLiteral("basePrice")).toDouble(), 777);

    // Asking from the pull's own server time has to bring the change, or a client would miss it
    // for good.
    const QJsonObject delta = pull(full.value(QStringLiteral("serverTime")).toString());
    const QJsonObject changed = findIn(delta.value(QStringLiteral("products")).toArray(), QStringLiteral("id"), last);
    EXPECT_EQ(changed.value(QStringLiteral("basePrice")).toDouble(), 777);
}
