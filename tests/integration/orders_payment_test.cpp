// A payment on an order written ahead against the real stand-in, as the order page records it:
// the outbox row, the requests with their keys, the payments the server then holds and the message,
// online and accepted, with the server down and back, with a garbled reply, on an order cancelled
// meanwhile, on a database that refuses writes, and with a sync running while the live post waits.
#include "services/payment_writer.h"
#include "sync_device_support.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

using namespace synctest;
namespace seed = standin::seed;

namespace {

using testing_support::waitFor;

// The tests compare this whole object with what was posted, so one field too many or too few in a
// request fails them. The amount also feeds the paidTotal check.
const QJsonObject kCash { { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), 5000.0 },
    { QStringLiteral("reference"), QStringLiteral("R-7") } };

class OrdersPaymentTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kEmployeePhone);
        orderId = orderIdOf(seed::kDeliveryOrderRef);
        // A fatal failure here makes gtest skip the test body, so no test builds paths from an
        // empty order id.
        ASSERT_FALSE(orderId.isEmpty());
        // The request log and the injected faults name the path with /api in front, whereas
        // standin.call takes it without.
        paymentsPath = QStringLiteral("/api/me/sales/orders/") + orderId + QStringLiteral("/payments");
        standin.clearRequests();
    }

    void TearDown() override
    {
        device.stop();
        StandinTest::TearDown();
    }

    QString ownerToken() const { return standin.accessToken(s(seed::kOwnerPhone)); }

    // Looks the id up on the server with the owner's token, since the tests know the seeded order
    // only by its client reference. Returns an empty string when no order matches.
    QString orderIdOf(const char *clientRef) const
    {
        const StandinProcess::Reply list
            = standin.call("GET", QStringLiteral("/me/sales/orders"), std::nullopt, ownerToken());
        for (const QJsonValue &order : list.array()) {
            if (order[QStringLiteral("clientRef")].toString() == s(clientRef))
                return order[QStringLiteral("id")].toString();
        }
        return {};
    }

    // Asks the server anew on each call and bypasses the device, so the answer shows what was
    // really recorded and not what the device believes.
    QJsonObject serverOrder() const
    {
        return standin.call("GET", QStringLiteral("/me/sales/orders/") + orderId, std::nullopt, ownerToken()).object();
    }
    qsizetype serverPayments() const { return serverOrder().value(QStringLiteral("payments")).toArray().size(); }
    QJsonArray paymentPosts() const { return standin.requests(paymentsPath, "POST"); }

    // Blocks until the write has ended, whether synced or left queued. An exception from record
    // passes through to the test, which the refused database write relies on.
    payment_writer::PaymentResult pay(const QJsonObject &payment = kCash)
    {
        return await(payment_writer::record(device.state->writer(), device.state->writerSession(), orderId, payment));
    }

    // Reads the outbox afresh on each call, so a status must be fetched again after a sync. Rows
    // of other kinds are left out.
    QList<OutboxOrder> paymentRows()
    {
        QList<OutboxOrder> rows;
        for (const OutboxOrder &row : await(device.db->allOutbox())) {
            if (row.kind == kOutboxKindPayment)
                rows << row;
        }
        return rows;
    }

    // The log keeps the body as text. Text that is not a JSON object gives an empty object, which
    // matches no expected payment.
    static QJsonObject body(const QJsonValue &request)
    {
        return QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8()).object();
    }
    // A request without the header gives an empty string, which cannot equal a client reference
    // starting with pay-.
    static QString key(const QJsonValue &request)
    {
        return request[QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString();
    }

    Device device;
    QString orderId;
    QString paymentsPath;
};

TEST_F(OrdersPaymentTest, OnlineAndAcceptedIsSentOnceWithoutTheOrderIdAndMarkedSynced)
{
    const qsizetype before = serverPayments();
    const payment_writer::PaymentResult result = pay();
    EXPECT_EQ(result.outcome, WriteAheadOutcome::synced);
    EXPECT_EQ(result.message, s("سُجّلت الدفعة"));
    EXPECT_TRUE(result.clientRef.startsWith(QStringLiteral("pay-")));
    EXPECT_EQ(result.clientRef.size(), 4 + 36);

    const QList<OutboxOrder> rows = paymentRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].clientRef, result.clientRef);
    EXPECT_EQ(rows[0].status, QStringLiteral("synced"));
    // Qt treats a null and an empty QString as equal, so either passes.
    EXPECT_EQ(rows[0].warehouseId, QString());
    const QJsonObject stored = outboxSendBody(rows[0].payload);
    // The stored row needs the order id because a later push has only the row to go by. The live
    // post leaves it out of the body, as its path already names the order.
    EXPECT_EQ(stored.value(QStringLiteral("orderId")).toString(), orderId);
    EXPECT_EQ(outboxCompanyId(rows[0].payload), s(seed::kGrocery));

    const QJsonArray posts = paymentPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(key(posts[0]), result.clientRef);
    EXPECT_EQ(body(posts[0]), kCash);
    EXPECT_EQ(serverPayments(), before + 1);
    // The new 5000 on top of the 20000 already paid gives 25000.
    EXPECT_DOUBLE_EQ(serverOrder().value(QStringLiteral("paidTotal")).toDouble(), 25000);

    // A later sync has nothing left to send.
    await(device.state->runSync());
    EXPECT_EQ(paymentPosts().size(), 1);
}

TEST_F(OrdersPaymentTest, ServerDownKeepsItPendingAndThePushSendsItOnceWithTheOrderIdAndTheSameKey)
{
    standin.stop();
    const payment_writer::PaymentResult result = pay();
    // A server that cannot be reached is not an error for the caller: the row is already written,
    // so the result says it is queued.
    EXPECT_EQ(result.outcome, WriteAheadOutcome::queuedRetry);
    EXPECT_EQ(result.message, s("حُفظت الدفعة — ستتزامن مع الخادم"));
    ASSERT_EQ(paymentRows().size(), 1);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("pending"));

    // The server and the program come back; the session's first sync pushes the payment.
    device.stop();
    standin.start();
    device.start(standin.baseUrl());
    // Counted before the session is restored, because restoring it starts the sync that settle
    // waits for. Counted afterwards, that pull could already be included.
    const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
    await(device.state->restoreSession());
    ASSERT_TRUE(device.state->isAuthenticated());
    device.settle(standin, pulls);

    const QJsonArray posts = paymentPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(key(posts[0]), result.clientRef);
    // Unlike the live post, the push sends the order id within the body. The key stays the same in
    // both.
    QJsonObject expected = kCash;
    expected.insert(QStringLiteral("orderId"), orderId);
    EXPECT_EQ(body(posts[0]), expected);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("synced"));
    // The seeded order holds two payments, so one new payment makes three.
    EXPECT_EQ(serverPayments(), 3);
}

TEST_F(OrdersPaymentTest, AGarbledReplyLeavesItPendingAndThePushDoesNotRecordItTwice)
{
    standin.injectFault({ .method = "POST", .path = paymentsPath, .malformed = true });
    const payment_writer::PaymentResult result = pay();
    EXPECT_EQ(result.outcome, WriteAheadOutcome::queuedRetry);
    // The server took it before its reply was cut: it is said as recorded, and the push confirms it.
    EXPECT_EQ(result.message, s("سُجّلت الدفعة"));
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("pending"));
    EXPECT_EQ(serverPayments(), 3);

    await(device.state->runSync());
    const QJsonArray posts = paymentPosts();
    // Two posts but still three payments: the server recognises the repeated key and does not
    // record the payment again.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(key(posts[0]), result.clientRef);
    EXPECT_EQ(key(posts[1]), result.clientRef);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("synced"));
    EXPECT_EQ(serverPayments(), 3);
}

TEST_F(OrdersPaymentTest, AnOrderCancelledMeanwhileGivesTheServersReasonAndTheRowStaysPending)
{
    // Cancelled directly on the server, not through the device, so the refusal comes from the
    // server's answer to the post.
    const StandinProcess::Reply cancelled = standin.call(
        "POST", QStringLiteral("/me/sales/orders/") + orderId + QStringLiteral("/cancel"), std::nullopt, ownerToken());
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.toStdString();
    const payment_writer::PaymentResult result = pay();
    EXPECT_EQ(result.outcome, WriteAheadOutcome::queuedRetry);
    // The server's reason is appended to the usual saved message after a dash.
    EXPECT_EQ(result.message, s("حُفظت الدفعة — ستتزامن مع الخادم — لا تُسجَّل دفعة على طلب ملغى"));
    ASSERT_EQ(paymentRows().size(), 1);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("pending"));
    EXPECT_EQ(paymentPosts().size(), 1);
}

TEST_F(OrdersPaymentTest, ADatabaseThatRefusesWritesStoresNothingAndSendsNothing)
{
    // query_only makes SQLite refuse writes on this connection while reads still work. The row
    // must be written before anything is posted, so the failed write has to stop the payment
    // altogether.
    await(device.db->run([](SQLite::Database &db) { db.exec("PRAGMA query_only = 1"); }));
    try {
        pay();
        // ADD_FAILURE lets the test run on, whereas FAIL would return at once and leave the
        // database refusing writes.
        ADD_FAILURE() << "a payment whose row could not be written was reported";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.text().startsWith(s("تعذّر حفظ الدفعة على الجهاز ("))) << e.text().toStdString();
    }
    await(device.db->run([](SQLite::Database &db) { db.exec("PRAGMA query_only = 0"); }));
    EXPECT_TRUE(paymentRows().isEmpty());
    EXPECT_TRUE(paymentPosts().isEmpty());
    EXPECT_EQ(serverPayments(), 2);
}

TEST_F(OrdersPaymentTest, ASyncWhileTheLivePostWaitsDoesNotSendItAgain)
{
    standin.injectFault({ .method = "POST", .path = paymentsPath, .delayMs = 1500 });
    // Shared with the coroutine, which may still write the result after a failed assertion has
    // ended the test. It stays empty until the payment ends.
    auto outcome = std::make_shared<std::optional<payment_writer::PaymentResult>>();
    // Everything is passed as a parameter and nothing is captured: the lambda object is gone after
    // this statement, and a coroutine resumed later would read dead captures. The parameters live
    // in the coroutine's own frame.
    [](Device &device, QString orderId, auto outcome) -> QCoro::Task<> {
        auto writing = payment_writer::record(device.state->writer(), device.state->writerSession(), orderId, kCash);
        *outcome = co_await std::move(writing);
    }(device, orderId, outcome);
    // The post has reached the server, which holds it.
    ASSERT_TRUE(waitFor([&] { return paymentPosts().size() == 1; }));
    ASSERT_EQ(paymentRows().size(), 1);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("pending"));
    // The row is still pending at this point, so its status alone would let the push take it. The
    // push has to leave it to the live post in progress.
    await(device.state->sync().pushOutbox());
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    EXPECT_EQ((*outcome)->outcome, WriteAheadOutcome::synced);
    // This count is the real proof. A second post under the same key would still leave three
    // payments on the server, so the payment count alone would not reveal it.
    EXPECT_EQ(paymentPosts().size(), 1);
    EXPECT_EQ(paymentRows()[0].status, QStringLiteral("synced"));
    EXPECT_EQ(serverPayments(), 3);
}

} // namespace
