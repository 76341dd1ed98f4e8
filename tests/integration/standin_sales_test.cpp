// Selling against the real stand-in: one order per client reference whichever road it takes, a
// sale never refused for stock but a serial unit never sold twice, payments recorded once per
// Idempotency-Key, a cancellation that gives everything back, the cash drawer's variance, the
// figures computed from the stored orders, and a credit limit that only management may lift.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
QString newRef()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject item(const char *variantId, double quantity, double unitPrice)
{
    return QJsonObject { { u"variantId"_s, s(variantId) }, { u"quantity"_s, quantity }, { u"unitPrice"_s, unitPrice } };
}

// Each call mints a new clientRef, so calling this twice gives two different sales even with equal
// items. To send the same sale again, keep the returned object and reuse it. No payment or
// customer is set; tests insert those fields where they matter.
QJsonObject order(QJsonArray items, const char *warehouse = seed::kGroceryMainWarehouse)
{
    return QJsonObject { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, s(warehouse) }, { u"items"_s, items } };
}

// The payments value for a sale settled by a single cash payment. The amount may be below the
// order's total, which leaves the rest unpaid.
QJsonArray cash(double amount)
{
    return QJsonArray { QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, amount } } };
}
} // namespace

class SalesTest : public SharedStandinTest
{
protected:
    // Sends one request signed in as the user with this phone. The default is the employee, so a
    // call that names no phone also shows what staff may do; calls that need more rights name the
    // manager or an owner.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kEmployeePhone,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    // Reads as the owner by default, unlike call(). The status is dropped: an answer without the
    // wanted field reads as 0 or an empty string in the caller's comparison.
    static QJsonObject get(const QString &path, const char *phone = seed::kOwnerPhone)
    {
        return call("GET", path, std::nullopt, phone).object();
    }
    static StandinProcess::Reply sell(const QJsonObject &body, const char *phone = seed::kEmployeePhone)
    {
        return call("POST", u"/me/sales/orders"_s, body, phone);
    }
    // Sends orders the way the outbox does and returns one result per order. A refused order does
    // not fail the request: the answer is still 200 and the refusal sits in that order's result,
    // so callers must look at each status.
    static QJsonArray push(const QJsonArray &orders, const char *phone = seed::kEmployeePhone)
    {
        const auto reply = call("POST", u"/me/sync/push"_s, QJsonObject { { u"orders"_s, orders } }, phone);
        // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return without a value
        // and compile only in functions returning void.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object().value(u"results"_s).toArray();
    }
    // Finds the variant in the warehouse's list of levels. The user must belong to the company
    // that owns the warehouse, so pass another phone together with another company's warehouse.
    static double stock(
        const char *variant, const char *warehouse = seed::kGroceryMainWarehouse, const char *phone = seed::kOwnerPhone)
    {
        const auto levels
            = call("GET", u"/me/inventory/stock/levels?warehouseId="_s + s(warehouse), std::nullopt, phone).array();
        for (const QJsonValue &level : levels) {
            if (level[u"variantId"_s].toString() == s(variant))
                return level[u"quantity"_s].toDouble();
        }
        // A variant with no row in this warehouse counts as zero stock.
        return 0;
    }
    // The customer's debt as the server reports it. It rises with the unpaid part of a sale and
    // falls with completed payments.
    static double outstanding(const QString &customer)
    {
        return get(u"/me/customers/"_s + customer + u"/balance"_s).value(u"outstanding"_s).toDouble();
    }
    // Counts the stored orders with this reference instead of stopping at the first, so a
    // duplicate shows up as 2 and a lost order as 0.
    static int ordersWithRef(const QString &ref)
    {
        int n = 0;
        // The comparison is a bool, which adds 1 for a match and 0 otherwise.
        for (const QJsonValue &o : call("GET", u"/me/sales/orders"_s).array())
            n += o[u"clientRef"_s].toString() == ref;
        return n;
    }
};

// The clientRef is what ties the copies together. The first half sends a sale live, live again and
// pushed; the second half pushes another sale and then posts it live. Stock, debt and the order
// list are checked at the end, after all five submissions.
TEST_F(SalesTest, LiveOrderAndPushNeverCreateTheSameOrderTwice)
{
    const double riceBefore = stock(seed::kRiceVariant);
    const double debtBefore = outstanding(s(seed::kCustomerWithRoom));

    // Live first, then the outbox pushes the same row (its answer was lost).
    QJsonObject live = order({ item(seed::kRiceVariant, 2, 18000) });
    // With a customer and no payment, the whole total of 2 x 18,000 becomes debt, which makes a
    // double booking visible in the balance too.
    live.insert(u"storeCustomerId"_s, s(seed::kCustomerWithRoom));
    const auto created = sell(live);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    // The same object, so the same clientRef. The server answers 200 instead of 201, marks the
    // reply as a duplicate and returns the order it already holds.
    const auto again = sell(live);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.headers.value("x-duplicate"), "true");
    EXPECT_EQ(again.object().value(u"id"_s), created.object().value(u"id"_s));
    // A push reports the duplicate in the order's own result and still gives the order number, so
    // a sender that lost the first answer can learn it here.
    const QJsonObject pushed = push({ live })[0].toObject();
    EXPECT_EQ(pushed.value(u"status"_s).toString(), u"duplicate"_s);
    EXPECT_EQ(pushed.value(u"orderNumber"_s), created.object().value(u"orderNumber"_s));

    // Push first, then the live post of the same reference.
    const QJsonObject offline = order({ item(seed::kRiceVariant, 3, 18000) });
    ASSERT_EQ(push({ offline })[0][u"status"_s].toString(), u"created"_s);
    // A live post of an order that came in by push is answered as a repeat, with 200, and not as
    // an error.
    const auto late = sell(offline);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.object().value(u"clientRef"_s).toString(), offline.value(u"clientRef"_s).toString());

    EXPECT_EQ(ordersWithRef(live.value(u"clientRef"_s).toString()), 1);
    EXPECT_EQ(ordersWithRef(offline.value(u"clientRef"_s).toString()), 1);
    // 2 from the live sale and 3 from the offline one. Had every submission moved stock, the drop
    // would be 3 x 2 + 2 x 3 = 12.
    EXPECT_EQ(stock(seed::kRiceVariant), riceBefore - 5);
    // Only the live sale names a customer, so the debt grows by its 36,000 and the 54,000 of the
    // offline sale stays out of it.
    EXPECT_EQ(outstanding(s(seed::kCustomerWithRoom)), debtBefore + 36000);
}

// The previous test repeats an order after its answer has arrived; here the copies overlap. call()
// hands back a finished reply, so this test posts through its own network manager to have several
// requests under way at once.
TEST_F(SalesTest, LiveAndPushedCopiesArrivingTogetherMakeOneOrder)
{
    const double before = stock(seed::kSugarVariant);
    const QJsonObject sale = order({ item(seed::kSugarVariant, 1, 12500) });
    // Both bodies are built from the one sale before the loop, so all eight requests carry the
    // same clientRef.
    const QByteArray orderBody = QJsonDocument(sale).toJson(QJsonDocument::Compact);
    const QByteArray pushBody
        = QJsonDocument(QJsonObject { { u"orders"_s, QJsonArray { sale } } }).toJson(QJsonDocument::Compact);
    QNetworkAccessManager network;
    std::vector<QNetworkReply *> replies;
    // Even indexes go to the live road and odd ones to the push, four of each, interleaved. The
    // index is also how the answers are told apart further down.
    for (int i = 0; i < 8; ++i) {
        const bool live = i % 2 == 0;
        QNetworkRequest request(QUrl(standin().baseUrl() + (live ? u"/me/sales/orders"_s : u"/me/sync/push"_s)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token(s(seed::kEmployeePhone)).toLatin1());
        replies.push_back(network.post(request, live ? orderBody : pushBody));
    }
    // Replies advance only while the event loop runs, so the wait has to spin it. The assertion is
    // fatal because the loop below reads bodies and statuses that are complete only once a reply
    // has finished.
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }); },
        20000));
    int created = 0;
    for (size_t i = 0; i < replies.size(); ++i) {
        const QJsonObject answer = QJsonDocument::fromJson(replies[i]->readAll()).object();
        // The two roads report a new order differently: the live one by HTTP status 201, the push
        // by the status inside its first result. Whichever request wins, the sum over all eight
        // must be 1.
        if (i % 2 == 0)
            created += replies[i]->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201;
        else
            created += answer.value(u"results"_s)[0][u"status"_s].toString() == u"created"_s;
        replies[i]->deleteLater();
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ordersWithRef(sale.value(u"clientRef"_s).toString()), 1);
    EXPECT_EQ(stock(seed::kSugarVariant), before - 1);
}

// Two opposite rules for stock. A counted product may be sold past zero, since the sale has
// already happened at the till, while a serial number stands for one physical unit and may be sold
// once.
TEST_F(SalesTest, StockMayGoNegativeButASoldSerialUnitIsRefused)
{
    // The till sold what its cache showed; the server's count disagrees and records it anyway.
    const double before = stock(seed::kJuiceSmallVariant);
    // The quantity is derived from the current stock so that the result is fixed: with 30 on hand,
    // 34 are sold and -4 remain.
    const auto beyond = sell(order({ item(seed::kJuiceSmallVariant, before + 4, 4000) }));
    EXPECT_EQ(beyond.status, 201) << beyond.body.toStdString();
    EXPECT_EQ(stock(seed::kJuiceSmallVariant), -4);

    // Builds a new order on each call, with a new clientRef but the same serial number. Reusing
    // one object would be answered as a duplicate of the first sale and would not reach the serial
    // check.
    auto phone = [] {
        QJsonObject line = item(seed::kPhoneBlackVariant, 1, 4736000);
        line.insert(u"serialNumbers"_s, QJsonArray { s(seed::kPhoneBlackSerial) });
        QJsonObject sale = order({ line }, seed::kMobileMainWarehouse);
        sale.insert(u"payments"_s, cash(4736000));
        return sale;
    };
    ASSERT_EQ(sell(phone(), seed::kMobileOwnerPhone).status, 201);
    // The refusal names the serial, and both roads must give exactly this text.
    const QString soldTwice = u"الرقم التسلسلي مُباع مسبقاً: "_s + s(seed::kPhoneBlackSerial);
    const auto live = sell(phone(), seed::kMobileOwnerPhone);
    EXPECT_EQ(live.status, 409);
    EXPECT_EQ(live.message(), soldTwice);
    // The pushed copy is refused inside its result, with status "error", while the live post got a
    // 409. push() still expects 200 for the request as a whole.
    const QJsonObject pushed = push({ phone() }, seed::kMobileOwnerPhone)[0].toObject();
    EXPECT_EQ(pushed.value(u"status"_s).toString(), u"error"_s);
    EXPECT_EQ(pushed.value(u"message"_s).toString(), soldTwice);
}

// Being lenient about stock does not loosen the other checks on a sale. Each row is one sale, the
// user who sends it and the expected answer; only the last row is accepted and so leaves an order
// and a debt behind.
TEST_F(SalesTest, LivePathKeepsTheServersOtherRules)
{
    // The sale exceeds the customer's room by 16,000. The override field is left out, not sent as
    // false, when it is not asked for, so the first row looks like an ordinary sale.
    auto nearLimit = [](bool override) {
        QJsonObject sale = order({ item(seed::kRiceVariant, 2, 18000) }); // 36,000 of debt, 20,000 of room
        sale.insert(u"storeCustomerId"_s, s(seed::kCustomerNearLimit));
        if (override)
            sale.insert(u"overrideCreditLimit"_s, true);
        return sale;
    };
    // "what" labels the row in a failure message. messageStart stays empty for an accepted sale,
    // where no message is checked.
    struct Case {
        const char *what;
        QJsonObject body;
        const char *phone;
        int status;
        QString messageStart;
    };
    // clang-format off
    const Case cases[] = {
        {"debt over the limit", nearLimit(false), seed::kEmployeePhone, 422, u"تجاوز حدّ الدين"_s},
        {"an employee's override", nearLimit(true), seed::kEmployeePhone, 422, u"تجاوز حدّ الدين"_s},
        {"another company's warehouse", order({item(seed::kRiceVariant, 1, 18000)}, seed::kOtherWarehouse), seed::kEmployeePhone, 404,
         u"المستودع غير موجود"_s},
        {"an inactive product", order({item("var-biscuit", 1, 3500)}), seed::kEmployeePhone, 422, u"المنتج غير مفعّل"_s},
        {"no lines", order({}), seed::kEmployeePhone, 422, u"أضف بنداً واحداً على الأقل"_s},
        {"a restricted medicine without its prescription", order({item("var-amoxicillin", 1, 18000)}, "wh-pharmacy-main"),
         seed::kPharmacyOwnerPhone, 422, u"الطلب يحوي دواءً يُصرَف بوصفة"_s},
        {"a manager's override", nearLimit(true), seed::kManagerPhone, 201, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto reply = sell(c.body, c.phone);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
        // Only the start of a refusal is compared, so the server may add details such as amounts
        // or names after it.
        if (c.status >= 400) {
            EXPECT_TRUE(reply.message().startsWith(c.messageStart)) << c.what << ": " << reply.message().toStdString();
        }
    }
}

// The key, not the body, decides whether a payment is a repeat. The order is worth 2 x 95,000 =
// 190,000 and starts wholly unpaid, so each step can be followed in paidTotal and in the
// customer's debt.
TEST_F(SalesTest, PaymentRepeatedWithTheSameKeyIsRecordedOnce)
{
    QJsonObject sale = order({ item(seed::kOilVariant, 2, 95000) });
    sale.insert(u"storeCustomerId"_s, s(seed::kCustomerWithRoom));
    const QJsonObject created = sell(sale).object();
    const QString orderId = created.value(u"id"_s).toString();
    // Read after the sale, so it already includes the order's 190,000. The checks below subtract
    // payments from it.
    const double debtBefore = outstanding(s(seed::kCustomerWithRoom));
    const QString path = u"/me/sales/orders/"_s + orderId + u"/payments"_s;
    // One fixed key for both posts. The second body has an extra orderId field, which must not
    // turn it into a different payment.
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key",
        "pay-7f1c2a90-0000-4000-8000-000000000001" } };

    // The live post, then the outbox's copy of the same row (its body also names the order).
    const auto first = call(
        "POST", path, QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 50000.0 } }, seed::kEmployeePhone, key);
    ASSERT_EQ(first.status, 201) << first.body.toStdString();
    const auto second = call("POST", path,
        QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 50000.0 }, { u"orderId"_s, orderId } },
        seed::kEmployeePhone, key);
    // The repeat gets the stored answer back, byte for byte and with the original 201. The replay
    // header is what tells it from a second recording.
    EXPECT_EQ(second.status, 201);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.headers.value("idempotent-replayed"), "true");

    QJsonObject after = get(u"/me/sales/orders/"_s + orderId);
    EXPECT_EQ(after.value(u"paidTotal"_s).toDouble(), 50000);
    EXPECT_EQ(after.value(u"paymentStatus"_s).toString(), u"partial"_s);
    // One payment row and a total of 50,000 show that the replay wrote nothing; 50,000 of 190,000
    // makes the order "partial".
    EXPECT_EQ(after.value(u"payments"_s).toArray().size(), 1);
    EXPECT_EQ(outstanding(s(seed::kCustomerWithRoom)), debtBefore - 50000);

    // Another row is another payment; what the order no longer owed does not lower the debt twice.
    const auto more = call("POST", path, QJsonObject { { u"method"_s, u"card"_s }, { u"amount"_s, 150000.0 } },
        seed::kEmployeePhone, { { "Idempotency-Key", "pay-7f1c2a90-0000-4000-8000-000000000002" } });
    ASSERT_EQ(more.status, 201);
    after = get(u"/me/sales/orders/"_s + orderId);
    // The order records all the money received, 50,000 + 150,000, even though that is 10,000 more
    // than its total.
    EXPECT_EQ(after.value(u"paidTotal"_s).toDouble(), 200000);
    EXPECT_EQ(after.value(u"paymentStatus"_s).toString(), u"paid"_s);
    // The second payment lowers the debt by the 140,000 still owed and not by its full 150,000:
    // 50,000 + 140,000 = 190,000.
    EXPECT_EQ(outstanding(s(seed::kCustomerWithRoom)), debtBefore - 190000);
}

// A bank transfer is stored as pending and moves neither the order's paid total nor the debt until
// someone confirms it.
TEST_F(SalesTest, TransferCountsOnlyOnceConfirmed)
{
    QJsonObject sale = order({ item(seed::kRiceVariant, 1, 18000) });
    sale.insert(u"storeCustomerId"_s, s(seed::kCustomerWithRoom));
    const QString orderId = sell(sale).object().value(u"id"_s).toString();
    // Taken after the sale, so the 18,000 is already owed and the confirmation should take exactly
    // that off.
    const double debtBefore = outstanding(s(seed::kCustomerWithRoom));
    const auto pending = call("POST", u"/me/sales/orders/"_s + orderId + u"/payments"_s,
        QJsonObject { { u"method"_s, u"bank_transfer"_s }, { u"amount"_s, 18000.0 }, { u"reference"_s, u"TR-77"_s } });
    ASSERT_EQ(pending.status, 201);
    EXPECT_EQ(pending.object().value(u"status"_s).toString(), u"pending"_s);
    EXPECT_EQ(get(u"/me/sales/orders/"_s + orderId).value(u"paidTotal"_s).toDouble(), 0);
    EXPECT_EQ(outstanding(s(seed::kCustomerWithRoom)), debtBefore);

    // The confirmation addresses the payment by its own id, taken from the answer that recorded
    // it, and not the order.
    const QString confirm = u"/me/sales/payments/"_s + pending.object().value(u"id"_s).toString() + u"/confirm"_s;
    const auto confirmed = call("POST", confirm);
    ASSERT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    const QJsonObject after = get(u"/me/sales/orders/"_s + orderId);
    EXPECT_EQ(after.value(u"paidTotal"_s).toDouble(), 18000);
    EXPECT_EQ(after.value(u"paymentStatus"_s).toString(), u"paid"_s);
    EXPECT_EQ(after.value(u"payments"_s)[0][u"status"_s].toString(), u"completed"_s);
    EXPECT_EQ(outstanding(s(seed::kCustomerWithRoom)), debtBefore - 18000);
    // A payment that is already completed cannot be confirmed again, so the debt cannot be lowered
    // twice by one transfer.
    EXPECT_EQ(call("POST", confirm).status, 409);
}

// Takes all the "before" figures first, makes a sale that touches each of them, cancels it and
// expects the same figures again. The second half does the same for a serial unit and then checks
// which orders refuse further steps.
TEST_F(SalesTest, CancellationGivesBackStockBatchesSerialsAndDebt)
{
    const QString customer = s(seed::kCustomerWithRoom);
    const double riceBefore = stock(seed::kRiceVariant), milkBefore = stock(seed::kMilkVariant);
    const double debtBefore = outstanding(customer);
    // Maps each milk batch number to its quantity, so two snapshots can be compared as a whole.
    // Equal totals would not be enough: goods returned to the wrong batch must also show as a
    // difference.
    auto batchQuantities = [] {
        QMap<QString, double> out;
        for (const QJsonValue &b : call("GET", u"/me/inventory/batches?variantId="_s + s(seed::kMilkVariant)).array())
            out[b[u"batchNumber"_s].toString()] = b[u"quantity"_s].toDouble();
        return out;
    };
    const auto batchesBefore = batchQuantities();

    QJsonObject sale = order({ item(seed::kRiceVariant, 4, 18000), item(seed::kMilkVariant, 22, 9000) });
    sale.insert(u"storeCustomerId"_s, customer);
    sale.insert(u"payments"_s, cash(100000));
    const QJsonObject created = sell(sale).object();
    const QString id = created.value(u"id"_s).toString();
    // The id is empty when the sale was refused, and the cancel path below would then point at no
    // order.
    ASSERT_FALSE(id.isEmpty());
    // Shows that the sale did draw on the batches; without this, the later equality could hold
    // simply because nothing had moved.
    EXPECT_NE(batchQuantities(), batchesBefore);
    // 72,000 of rice and 198,000 of milk, less the 100,000 paid, adds 170,000 to the debt.
    EXPECT_EQ(outstanding(customer), debtBefore + 4 * 18000 + 22 * 9000 - 100000);

    const auto canceled = call("POST", u"/me/sales/orders/"_s + id + u"/cancel"_s, std::nullopt, seed::kManagerPhone);
    ASSERT_EQ(canceled.status, 200) << canceled.body.toStdString();
    EXPECT_EQ(canceled.object().value(u"status"_s).toString(), u"canceled"_s);
    EXPECT_EQ(stock(seed::kRiceVariant), riceBefore);
    EXPECT_EQ(stock(seed::kMilkVariant), milkBefore);
    EXPECT_EQ(batchQuantities(), batchesBefore);
    // The cancellation takes off the 170,000 that was owed, not the full 270,000, so the cash
    // already paid does not become a credit on the account.
    EXPECT_EQ(outstanding(customer), debtBefore);
    const QJsonArray ledger
        = get(u"/me/accounting/customers/"_s + customer + u"/ledger"_s).value(u"entries"_s).toArray();
    // The ledger lists the newest entry first. The cancellation is booked as an entry of its own,
    // and its running balance must agree with the balance read above.
    EXPECT_EQ(ledger[0][u"type"_s].toString(), u"adjustment"_s);
    EXPECT_EQ(ledger[0][u"balanceAfter"_s].toDouble(), debtBefore);

    // A serial unit goes back on sale.
    QJsonObject line = item(seed::kPhoneBlackVariant, 1, 4736000);
    // The same line is sold twice below. order() gives each sale its own clientRef, so the 201 of
    // the second one proves that the serial was released and is not the answer to a repeat.
    line.insert(u"serialNumbers"_s, QJsonArray { u"356938035643802"_s });
    const QString phoneOrder
        = sell(order({ line }, seed::kMobileMainWarehouse), seed::kMobileOwnerPhone).object().value(u"id"_s).toString();
    ASSERT_EQ(
        call("POST", u"/me/sales/orders/"_s + phoneOrder + u"/cancel"_s, std::nullopt, seed::kMobileOwnerPhone).status,
        200);
    EXPECT_EQ(sell(order({ line }, seed::kMobileMainWarehouse), seed::kMobileOwnerPhone).status, 201);

    struct Case {
        QString path;
        QJsonObject body;
    };
    // The canceled order is final: a second cancellation, a fulfilment and a payment each get a
    // 409, even from a manager.
    const Case refusals[] = {
        { u"/me/sales/orders/"_s + id + u"/cancel"_s, {} },
        { u"/me/sales/orders/"_s + id + u"/fulfill"_s, {} },
        { u"/me/sales/orders/"_s + id + u"/payments"_s,
            QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 10.0 } } },
    };
    for (const Case &c : refusals)
        EXPECT_EQ(call("POST", c.path, c.body, seed::kManagerPhone).status, 409) << c.path.toStdString();
    // The other final state: a fulfilled order can no longer be canceled, not even by the owner.
    const QString fulfilled = sell(order({ item(seed::kRiceVariant, 1, 18000) })).object().value(u"id"_s).toString();
    ASSERT_EQ(call("POST", u"/me/sales/orders/"_s + fulfilled + u"/fulfill"_s).status, 200);
    const auto late = call("POST", u"/me/sales/orders/"_s + fulfilled + u"/cancel"_s, std::nullopt, seed::kOwnerPhone);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.message(), u"لا يمكن إلغاء طلب مُنجز"_s);
}

// A walk-in sale starts without a customer, so its unpaid part is nobody's debt until one is
// assigned. The tests give a name and phone, and the phone decides whether a customer is created
// or found.
TEST_F(SalesTest, AttachingACustomerMakesTheUnpaidPartTheirDebt)
{
    QJsonObject sale = order({ item(seed::kRiceVariant, 3, 18000) });
    sale.insert(u"payments"_s, cash(20000));
    const QString id = sell(sale).object().value(u"id"_s).toString();
    const QString path = u"/me/sales/orders/"_s + id + u"/assign-customer"_s;

    // The name is sent with spaces around it and must come back trimmed.
    const auto assigned
        = call("POST", path, QJsonObject { { u"name"_s, u"  رامي الخوري  "_s }, { u"phone"_s, u"+963944121212"_s } });
    ASSERT_EQ(assigned.status, 200) << assigned.body.toStdString();
    const QString customer = assigned.object().value(u"storeCustomerId"_s).toString();
    EXPECT_EQ(assigned.object().value(u"customerName"_s).toString(), u"رامي الخوري"_s);
    // The customer is new, so the balance is exactly this order's unpaid part: 54,000 less the
    // 20,000 paid is 34,000.
    EXPECT_EQ(outstanding(customer), 54000 - 20000);
    // An order that has a customer refuses another assignment, even to that same customer, which
    // keeps the debt from being added twice.
    EXPECT_EQ(call("POST", path, QJsonObject { { u"storeCustomerId"_s, customer } }).status, 409);

    // A second walk-in sale given to the same phone number finds that customer, not a new one.
    const QString other = sell(order({ item(seed::kRiceVariant, 1, 18000) })).object().value(u"id"_s).toString();
    // The name differs from the first one on purpose: the match is made on the phone number alone.
    const auto again = call("POST", u"/me/sales/orders/"_s + other + u"/assign-customer"_s,
        QJsonObject { { u"name"_s, u"رامي"_s }, { u"phone"_s, u"+963944121212"_s } });
    EXPECT_EQ(again.object().value(u"storeCustomerId"_s).toString(), customer);
    // The second sale had no payment, so its full 18,000 joins the 34,000, making 52,000.
    EXPECT_EQ(outstanding(customer), 34000 + 18000);
    EXPECT_EQ(call("GET", u"/me/customers/"_s + customer + u"/orders"_s).array().size(), 2);
}

// Follows one drawer session from open to close. The employee must have no session open when the
// test starts, and the session is closed at the end.
TEST_F(SalesTest, ClosingTheDrawerComparesTheCountWithTheCashTaken)
{
    ASSERT_TRUE(call("GET", u"/me/accounting/cash-sessions/current"_s).json().isNull());
    const auto opened
        = call("POST", u"/me/accounting/cash-sessions/open"_s, QJsonObject { { u"openingFloat"_s, 50000.0 } });
    ASSERT_EQ(opened.status, 201);
    // Only one session may be open at a time. The refused float of 1 must not replace the 50,000
    // either, which the expected sum below would reveal.
    EXPECT_EQ(
        call("POST", u"/me/accounting/cash-sessions/open"_s, QJsonObject { { u"openingFloat"_s, 1.0 } }).status, 409);

    QJsonObject sale = order({ item(seed::kRiceVariant, 2, 18000) });
    sale.insert(u"payments"_s, cash(36000));
    ASSERT_EQ(sell(sale).status, 201);
    QJsonObject transfer = order({ item(seed::kRiceVariant, 1, 18000) });
    transfer.insert(
        u"payments"_s, QJsonArray { QJsonObject { { u"method"_s, u"bank_transfer"_s }, { u"amount"_s, 18000.0 } } });
    ASSERT_EQ(sell(transfer).status, 201); // not cash: the drawer does not see it
    // Collecting an old debt in cash puts money in the drawer although no sale is made.
    ASSERT_EQ(call("POST", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/collection"_s,
                  QJsonObject { { u"amount"_s, 10000 }, { u"paymentMethod"_s, u"cash"_s } })
                  .status,
        201);
    // A cash expense takes money out. The owner enters it here, and it still counts against the
    // drawer the employee opened.
    ASSERT_EQ(call("POST", u"/me/accounting/expenses"_s,
                  QJsonObject { { u"categoryId"_s, s(seed::kExpenseCategory) }, { u"amount"_s, 5000 },
                      { u"paymentMethod"_s, u"cash"_s } },
                  seed::kOwnerPhone)
                  .status,
        201);
    // Float, cash sale and collection less the expense: 91,000. The 18,000 transfer is left out.
    const double expected = 50000 + 36000 + 10000 - 5000;
    EXPECT_EQ(
        call("GET", u"/me/accounting/cash-sessions/current"_s).object().value(u"expectedCash"_s).toDouble(), expected);
    EXPECT_EQ(get(u"/me/accounting/reports/summary"_s).value(u"cashOnHand"_s).toDouble(), expected);

    const QString close = u"/me/accounting/cash-sessions/"_s + opened.object().value(u"id"_s).toString() + u"/close"_s;
    // The count is 1,500 short: 89,500 against 91,000. Variance is counted minus expected, so a
    // shortage is negative.
    const auto closed = call("POST", close, QJsonObject { { u"countedCash"_s, expected - 1500 } });
    ASSERT_EQ(closed.status, 200) << closed.body.toStdString();
    EXPECT_EQ(closed.object().value(u"variance"_s).toDouble(), -1500);
    EXPECT_EQ(closed.object().value(u"expectedCash"_s).toDouble(), expected);
    EXPECT_EQ(closed.object().value(u"status"_s).toString(), u"closed"_s);
    // A closed session keeps its result; counting it again is refused.
    EXPECT_EQ(call("POST", close, QJsonObject { { u"countedCash"_s, 0.0 } }).status, 409);
    EXPECT_TRUE(call("GET", u"/me/accounting/cash-sessions/current"_s).json().isNull());
}

// The figures cover whatever other orders are stored, so each one is read before and after a
// single sale and only the difference is checked. The sale is then canceled to see which figures
// go back.
TEST_F(SalesTest, FiguresFollowTheStoredOrders)
{
    // A period wide enough to take in both the stored orders and the new one.
    const QString period = u"?startDate=2020-01-01T00:00:00.000Z&endDate=2100-01-01T00:00:00.000Z"_s;
    const QJsonObject summaryBefore = get(u"/me/analytics/summary"_s);
    const QJsonObject profitBefore = get(u"/me/accounting/reports/profit-loss"_s + period);
    // Three days around today, whatever the zone of this machine against the shop's.
    const QString report = u"/me/analytics/sales/by-product?productId=prd-rice&startDate="_s
        + QDate::currentDate().addDays(-1).toString(Qt::ISODate) + u"T00:00:00.000&endDate="_s
        + QDate::currentDate().addDays(2).toString(Qt::ISODate) + u"T00:00:00.000"_s;
    const QJsonObject reportBefore = get(report);

    QJsonObject sale = order({ item(seed::kRiceVariant, 2, 18000) }); // cost 15,000 each
    sale.insert(u"payments"_s, cash(30000));
    // The tax separates the figures: the order totals 37,000, while its goods are worth 36,000.
    sale.insert(u"taxTotal"_s, 1000.0);
    const QString id = sell(sale).object().value(u"id"_s).toString();

    const QJsonObject summary = get(u"/me/analytics/summary"_s);
    // Today's revenue is the order's total with tax, and what was collected is only the 30,000
    // paid.
    EXPECT_EQ(summary.value(u"revenueToday"_s).toDouble() - summaryBefore.value(u"revenueToday"_s).toDouble(), 37000);
    EXPECT_EQ(
        summary.value(u"collectedToday"_s).toDouble() - summaryBefore.value(u"collectedToday"_s).toDouble(), 30000);
    EXPECT_EQ(summary.value(u"ordersToday"_s).toDouble() - summaryBefore.value(u"ordersToday"_s).toDouble(), 1);
    EXPECT_EQ(summary.value(u"totalOrders"_s).toInt() - summaryBefore.value(u"totalOrders"_s).toInt(), 1);
    EXPECT_EQ(summary.value(u"recentActivity"_s)[0][u"type"_s].toString(), u"order"_s);
    EXPECT_EQ(summary.value(u"weeklySales"_s).toArray().size(), 7);

    const QJsonObject profit = get(u"/me/accounting/reports/profit-loss"_s + period);
    // Profit and loss leaves the tax out: 36,000 of goods less 30,000 of cost gives 6,000.
    EXPECT_EQ(profit.value(u"revenue"_s).toDouble() - profitBefore.value(u"revenue"_s).toDouble(), 36000);
    EXPECT_EQ(profit.value(u"cogs"_s).toDouble() - profitBefore.value(u"cogs"_s).toDouble(), 30000);
    EXPECT_EQ(profit.value(u"netProfit"_s).toDouble() - profitBefore.value(u"netProfit"_s).toDouble(), 6000);

    const QJsonObject byProduct = get(report);
    EXPECT_EQ(byProduct.value(u"totalQuantity"_s).toDouble() - reportBefore.value(u"totalQuantity"_s).toDouble(), 2);
    EXPECT_EQ(byProduct.value(u"orderCount"_s).toInt() - reportBefore.value(u"orderCount"_s).toInt(), 1);
    // The end date is exclusive. If today is the 10th, the range runs from the 9th at midnight to
    // the 12th at midnight and gives the days 9, 10 and 11.
    EXPECT_EQ(byProduct.value(u"daily"_s).toArray().size(), 3);

    ASSERT_EQ(call("POST", u"/me/sales/orders/"_s + id + u"/cancel"_s, std::nullopt, seed::kOwnerPhone).status, 200);
    const QJsonObject afterCancel = get(u"/me/analytics/summary"_s);
    // The canceled order leaves revenue and the quantities sold, and is counted under
    // canceledToday instead.
    EXPECT_EQ(afterCancel.value(u"revenueToday"_s).toDouble(), summaryBefore.value(u"revenueToday"_s).toDouble());
    EXPECT_EQ(afterCancel.value(u"canceledToday"_s).toDouble() - summaryBefore.value(u"canceledToday"_s).toDouble(), 1);
    EXPECT_EQ(get(report).value(u"totalQuantity"_s).toDouble(), reportBefore.value(u"totalQuantity"_s).toDouble());
}

// A delivery is created through logistics but read back as part of its order. The refused attempts
// come first, so the final count also shows that they stored nothing.
TEST_F(SalesTest, AnOrderCarriesTheDeliveryArrangedForIt)
{
    const auto sold = sell(order({ item("var-tea", 1, 27500) }));
    ASSERT_EQ(sold.status, 201) << sold.body.toStdString();
    const QString id = sold.object().value(u"id"_s).toString();
    // Without a delivery the field is absent altogether, not null or empty.
    EXPECT_FALSE(get(u"/me/sales/orders/"_s + id).contains(u"delivery"_s));

    QJsonObject body { { u"orderId"_s, id }, { u"deliveryAddress"_s, s("  حلب — الفرقان ") },
        { u"recipientName"_s, s("هدى") }, { u"recipientPhone"_s, u"+963933000222"_s }, { u"deliveryLat"_s, 36.2 },
        { u"deliveryLng"_s, 37.15 } };
    // The body is valid, so the 403 is about the user: the employee may not arrange deliveries.
    // The two attempts after it come from a manager and change one field each.
    EXPECT_EQ(call("POST", u"/me/logistics/deliveries"_s, body).status, 403);
    QJsonObject offTheMap = body;
    // Latitudes end at 90 degrees, so 95 is refused as invalid input.
    offTheMap.insert(u"deliveryLat"_s, 95);
    EXPECT_EQ(call("POST", u"/me/logistics/deliveries"_s, offTheMap, seed::kManagerPhone).status, 422);
    QJsonObject elsewhere = body;
    elsewhere.insert(u"orderId"_s, u"no-such-order"_s);
    EXPECT_EQ(call("POST", u"/me/logistics/deliveries"_s, elsewhere, seed::kManagerPhone).status, 404);

    const auto created = call("POST", u"/me/logistics/deliveries"_s, body, seed::kManagerPhone);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    EXPECT_EQ(created.object().value(u"status"_s).toString(), u"pending"_s);
    const QJsonObject delivery = get(u"/me/sales/orders/"_s + id).value(u"delivery"_s).toObject();
    // The spaces around the address sent above are gone in the stored one.
    EXPECT_EQ(delivery.value(u"deliveryAddress"_s).toString(), s("حلب — الفرقان"));
    EXPECT_EQ(delivery.value(u"recipientName"_s).toString(), s("هدى"));
    EXPECT_EQ(delivery.value(u"recipientPhone"_s).toString(), u"+963933000222"_s);
    EXPECT_DOUBLE_EQ(delivery.value(u"deliveryLat"_s).toDouble(), 36.2);
    EXPECT_DOUBLE_EQ(delivery.value(u"deliveryLng"_s).toDouble(), 37.15);
    // The 403 and the 422 attempts named this same order; one delivery means neither left a row.
    EXPECT_EQ(
        call("GET", u"/me/logistics/deliveries?orderId="_s + id, std::nullopt, seed::kManagerPhone).array().size(), 1);
}

namespace {

// The answer that refused the task; a failure of the test when it was accepted.
template<typename T> ApiException refusalOf(QCoro::Task<T> task)
{
    // Awaiting the task rethrows what it threw, and the exception is returned by value so the
    // caller can check its status and message. Exceptions of another type pass through and fail
    // the test by themselves.
    try {
        testing_support::await(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    // Marks the test as failed but lets it go on. The status 0 returned below matches no HTTP
    // status, so the caller's checks fail as well.
    ADD_FAILURE() << "accepted";
    return ApiException(QString(), 0);
}

// A client signed in as the given user, as the program signs in.
std::unique_ptr<ApiClient> clientOf(const StandinProcess &standin, const char *phone)
{
    auto client = std::make_unique<ApiClient>(standin.baseUrl());
    const QJsonObject session = testing_support::await(client->login(s(phone), s(seed::kPassword)));
    // The token has to be stored on the client here, so that the calls that follow are made as
    // this user.
    client->accessToken = session.value(u"accessToken"_s).toString();
    return client;
}

// Works through the standin member of StandinTest, where SalesTest uses the static standin() and
// the helpers built on it.
class CreditLimitTest : public StandinTest
{
};

// A sale over the customer's limit is refused; an employee who raises the limit is refused too, so
// the same sale stays refused. The customer's other details stay open to staff, and a form that
// sends the limit unchanged passes; a manager may raise it.
TEST_F(CreditLimitTest, StaffCannotLiftTheLimitThatStopsASale)
{
    // Goes through ApiClient and not raw requests, so refusals arrive as ApiException with the
    // server's status and message.
    const std::unique_ptr<ApiClient> employee = clientOf(standin, seed::kEmployeePhone);
    const QString customer = s(seed::kCustomerNearLimit);
    QJsonObject sale = order({ item(seed::kOilVariant, 1, 95000) });
    sale.insert(u"storeCustomerId"_s, customer);

    // This one sale object is sent three times with the same clientRef. A refused attempt must not
    // use the reference up, or the accepted one at the end would not go through as a new order.
    const ApiException over = refusalOf(employee->createOrder(sale));
    EXPECT_EQ(over.statusCode, 422);
    EXPECT_TRUE(over.message.startsWith(u"تجاوز حدّ الدين"_s)) << over.message.toStdString();

    const ApiException raise = refusalOf(employee->updateCustomer(customer, { { u"creditLimit"_s, 10000000 } }));
    EXPECT_EQ(raise.statusCode, 403);
    EXPECT_EQ(raise.message, u"تعديل حدّ الدين من صلاحية المالك أو المدير فقط"_s);
    // Null would mean no limit at all, so clearing it is refused just like raising it.
    const ApiException cleared
        = refusalOf(employee->updateCustomer(customer, { { u"creditLimit"_s, QJsonValue::Null } }));
    EXPECT_EQ(cleared.statusCode, 403);

    const ApiException again = refusalOf(employee->createOrder(sale));
    EXPECT_EQ(again.statusCode, 422);
    // The identical refusal shows that neither attempt changed the limit.
    EXPECT_EQ(again.message, over.message);

    // The rest of the record is the staff's to edit, the limit sent back as it was included.
    const QJsonObject renamed = testing_support::await(
        employee->updateCustomer(customer, { { u"name"_s, u"فاطمة الزين الحلبي"_s }, { u"creditLimit"_s, 200000 } }));
    EXPECT_EQ(renamed.value(u"name"_s).toString(), u"فاطمة الزين الحلبي"_s);
    EXPECT_EQ(renamed.value(u"creditLimit"_s).toDouble(), 200000);
    EXPECT_EQ(testing_support::await(employee->updateCustomer(customer, { { u"note"_s, u"تدفع آخر الشهر"_s } }))
                  .value(u"note"_s)
                  .toString(),
        u"تدفع آخر الشهر"_s);

    const std::unique_ptr<ApiClient> manager = clientOf(standin, seed::kManagerPhone);
    EXPECT_EQ(testing_support::await(manager->updateCustomer(customer, { { u"creditLimit"_s, 400000 } }))
                  .value(u"creditLimit"_s)
                  .toDouble(),
        400000);
    // The sale that was refused twice now passes for the same employee with no override in it.
    // With 20,000 of room under a limit of 200,000 the customer owes 180,000, and 275,000 fits
    // under the new 400,000.
    EXPECT_EQ(testing_support::await(employee->createOrder(sale)).value(u"clientRef"_s), sale.value(u"clientRef"_s));
}

// A new customer from staff starts with the shop's default limit or none, never a limit of their
// choosing; management gives any.
TEST_F(CreditLimitTest, StaffCreateACustomerOnlyWithTheDefaultLimit)
{
    // The rows mark the edges of the rule for staff. The default of 50,000, null and a left-out
    // field pass; 50,000.5 shows that the amount is not rounded before comparing, and 0 is a limit
    // of its own, not the same as having none.
    struct Case {
        const char *phone;
        QJsonValue limit; // undefined: left out
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {seed::kEmployeePhone, 50000, 201},
        {seed::kEmployeePhone, QJsonValue(QJsonValue::Undefined), 201},
        {seed::kEmployeePhone, QJsonValue::Null, 201},
        {seed::kEmployeePhone, 60000, 403},
        {seed::kEmployeePhone, 0, 403},
        {seed::kEmployeePhone, 50000.5, 403},
        {seed::kManagerPhone, 60000, 201},
        {seed::kOwnerPhone, 0, 201},
    };
    // clang-format on
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Counts the customers as the owner whoever the row's user is, so the numbers before and after
    // are comparable.
    const auto customers = [&] { return standin.call("GET", u"/me/customers"_s, std::nullopt, owner).array().size(); };
    int n = 0;
    for (const Case &c : cases) {
        // The running number gives each customer a different name and also labels the row in
        // failure messages.
        QJsonObject body { { u"name"_s, u"عميل جديد %1"_s.arg(++n) } };
        if (!c.limit.isUndefined())
            body.insert(u"creditLimit"_s, c.limit);
        const qsizetype before = customers();
        const StandinProcess::Reply reply
            = standin.call("POST", u"/me/customers"_s, body, standin.accessToken(s(c.phone)));
        EXPECT_EQ(reply.status, c.status) << n << ": " << reply.body.toStdString();
        if (c.status == 403) {
            EXPECT_EQ(reply.message(), u"تعديل حدّ الدين من صلاحية المالك أو المدير فقط"_s) << n;
            // A refusal must leave no customer behind, not even one without the limit.
            EXPECT_EQ(customers(), before) << n;
        } else {
            // Compares the JSON values and not numbers, so null must come back as null. Reading a
            // missing key gives undefined, so a limit left out of the request must be absent from
            // the answer too.
            EXPECT_EQ(reply.object().value(u"creditLimit"_s), c.limit) << n;
        }
    }
}

} // namespace
