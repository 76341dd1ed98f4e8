// The outbox push against a scripted server: orders in one batch answered per client reference, the
// back-off walked on the injected clock, replies checked whole before any row is marked, one request
// per payment, movement and delivery change with its Idempotency-Key, only refusals counted against
// a row and the run stopped at a network failure, rows of another company (or of any company, for a
// session without one) left waiting, a session change stopping the push, a delivery's changes kept
// in order, and rows a writer is sending live left alone.
#include "sync_test_support.h"

#include <QJsonArray>

using namespace synctest;

namespace {

class PushTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        sync->setSessionProbe([this] { return SyncSession { company, 1 }; });
        answer = [this](const ScriptedServer::Request &request) {
            const QString path = requestPath(request);
            if (path == QStringLiteral("/api/me/sync/push"))
                return batchAnswer(request);
            return otherAnswer(request);
        };
    }

    // Stores a row written now; each row one second after the previous, so their order is plain.
    QString addRow(const QString &ref, const QString &kind, QJsonObject payload,
        std::optional<QString> rowCompany = QStringLiteral("c1"))
    {
        OutboxOrdersCompanion row;
        row.clientRef = ref;
        row.kind = kind;
        row.warehouseId = QStringLiteral("w1");
        row.payload = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        row.createdAt = clock.now();
        row.companyId = rowCompany;
        if (kind == kOutboxKindOrder) {
            row.actorUserId = QStringLiteral("u7");
            row.workShiftId = QStringLiteral("shift-3");
        }
        await(db.enqueueOrder(row));
        clock.advanceSecs(1);
        return ref;
    }
    QString addOrder(const QString &ref)
    {
        return addRow(ref, QString(kOutboxKindOrder), QJsonObject { { QStringLiteral("clientRef"), ref } });
    }

    OutboxOrder row(const QString &ref)
    {
        for (const OutboxOrder &r : await(db.allOutbox())) {
            if (r.clientRef == ref)
                return r;
        }
        ADD_FAILURE() << "no outbox row " << ref.toStdString();
        return {};
    }

    PushReport push() { return await(sync->pushOutbox()); }

    // Answers every order of a batch with `orderStatus[clientRef]` (default "created").
    std::function<Response(const ScriptedServer::Request &)> batchAnswer = [this](
                                                                               const ScriptedServer::Request &request) {
        QJsonArray results;
        for (const QJsonValue &order : bodyOf(request).value(QStringLiteral("orders")).toArray()) {
            const QString ref = order[QStringLiteral("clientRef")].toString();
            const QString status = orderStatus.value(ref, QStringLiteral("created"));
            if (status == QLatin1String("silent"))
                continue;
            QJsonObject result { { QStringLiteral("clientRef"), ref }, { QStringLiteral("status"), status } };
            if (status == QLatin1String("error"))
                result.insert(QStringLiteral("message"), QStringLiteral("نفد المخزون"));
            else
                result.insert(QStringLiteral("orderNumber"), QStringLiteral("ORD-") + ref);
            results.append(result);
        }
        return Response::json(200, QJsonDocument(QJsonObject { { QStringLiteral("results"), results } }).toJson());
    };
    std::function<Response(const ScriptedServer::Request &)> otherAnswer
        = [](const ScriptedServer::Request &) { return Response::json(201, R"({"id": "x"})"); };

    std::optional<QString> company = QStringLiteral("c1");
    QHash<QString, QString> orderStatus;
};

TEST_F(PushTest, NothingDueSendsNothing)
{
    addOrder(QStringLiteral("done"));
    await(db.markOutbox(QStringLiteral("done"), QString(kOutboxSynced)));
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(PushTest, OrdersAreAnsweredPerClientReference)
{
    addOrder(QStringLiteral("new"));
    addOrder(QStringLiteral("dup"));
    addOrder(QStringLiteral("bad"));
    addOrder(QStringLiteral("unmentioned"));
    orderStatus
        = { { QStringLiteral("dup"), QStringLiteral("duplicate") }, { QStringLiteral("bad"), QStringLiteral("error") },
              { QStringLiteral("unmentioned"), QStringLiteral("silent") } };
    const QDateTime pushedAt = clock.now();

    // An order the server already held is as sent as one it made now.
    EXPECT_EQ(push(), (PushReport { 2, 1 }));

    const auto batches = requestsTo(QStringLiteral("/me/sync/push"));
    ASSERT_EQ(batches.size(), 1);
    const QJsonArray sent = bodyOf(batches.first()).value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(sent.size(), 4);
    for (const QJsonValue &order : sent) {
        EXPECT_EQ(order[QStringLiteral("actorUserId")].toString(), QStringLiteral("u7"));
        EXPECT_EQ(order[QStringLiteral("workShiftId")].toString(), QStringLiteral("shift-3"));
        EXPECT_FALSE(order.toObject().contains(QStringLiteral("_companyId")));
    }

    EXPECT_EQ(row(QStringLiteral("new")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("new")).serverOrderNumber, QStringLiteral("ORD-new"));
    EXPECT_EQ(row(QStringLiteral("dup")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("dup")).serverOrderNumber, QStringLiteral("ORD-dup"));
    const OutboxOrder bad = row(QStringLiteral("bad"));
    EXPECT_EQ(bad.status, QStringLiteral("pending"));
    EXPECT_EQ(bad.attempts, 1);
    EXPECT_EQ(bad.lastError, QStringLiteral("نفد المخزون"));
    EXPECT_EQ(bad.nextRetryAt->toSecsSinceEpoch(), pushedAt.addSecs(120).toSecsSinceEpoch());
    const OutboxOrder unmentioned = row(QStringLiteral("unmentioned"));
    EXPECT_EQ(unmentioned.status, QStringLiteral("pending"));
    EXPECT_EQ(unmentioned.attempts, 0);

    // The unmentioned order goes again at once; the refused one waits for its retry time.
    orderStatus.clear();
    EXPECT_EQ(push(), (PushReport { 1, 0 }));
    const QJsonArray again
        = bodyOf(requestsTo(QStringLiteral("/me/sync/push")).last()).value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first()[QStringLiteral("clientRef")].toString(), QStringLiteral("unmentioned"));
}

TEST_F(PushTest, ARefusedRowWalksTheBackOffAndStopsAtTheFifthFailure)
{
    addOrder(QStringLiteral("refused"));
    orderStatus = { { QStringLiteral("refused"), QStringLiteral("error") } };
    const QList<int> waits = { 2, 4, 8, 16 };
    EXPECT_EQ(push(), (PushReport { 0, 1 }));
    for (int failure = 1; failure <= 4; ++failure) {
        const int before = int(requestsTo(QStringLiteral("/me/sync/push")).size());
        clock.advanceSecs(waits.at(failure - 1) * 60 - 1);
        EXPECT_EQ(push(), (PushReport { 0, 0 })) << "sent before its time after failure " << failure;
        EXPECT_EQ(requestsTo(QStringLiteral("/me/sync/push")).size(), before);
        clock.advanceSecs(1);
        EXPECT_EQ(push(), (PushReport { 0, 1 })) << "not sent at its time after failure " << failure;
        EXPECT_EQ(row(QStringLiteral("refused")).attempts, failure + 1);
    }
    const OutboxOrder given = row(QStringLiteral("refused"));
    EXPECT_EQ(given.status, QStringLiteral("failed"));
    EXPECT_FALSE(given.nextRetryAt.has_value());
    clock.advanceSecs(24 * 3600);
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_EQ(requestsTo(QStringLiteral("/me/sync/push")).size(), 5);
}

TEST_F(PushTest, AFailedBatchStillSendsTheOtherRows)
{
    addOrder(QStringLiteral("o1"));
    addOrder(QStringLiteral("o2"));
    addRow(QStringLiteral("pay-1"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("ord-9") }, { QStringLiteral("amount"), 500 } });
    addRow(QStringLiteral("mov-1"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("variantId"), QStringLiteral("v") }, { QStringLiteral("quantityChange"), -2 } });
    batchAnswer = [](const ScriptedServer::Request &) { return Response::json(503, R"({"message": "صيانة"})"); };
    const QDateTime pushedAt = clock.now();

    // The server may hold the orders it answered with a 503: unsure, not failed.
    EXPECT_EQ(push(), (PushReport { 2, 0, 2 }));
    EXPECT_EQ(await(db.outboxLostAnswers()), (QSet<QString> { QStringLiteral("o1"), QStringLiteral("o2") }));
    for (const char *ref : { "o1", "o2" }) {
        const OutboxOrder order = row(QString::fromLatin1(ref));
        EXPECT_EQ(order.status, QStringLiteral("pending"));
        EXPECT_EQ(order.attempts, 0) << "a server out of order refused nothing";
        EXPECT_EQ(order.lastError, QStringLiteral("صيانة"));
        EXPECT_EQ(order.nextRetryAt, pushedAt.addSecs(120));
    }
    EXPECT_EQ(row(QStringLiteral("pay-1")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("mov-1")).status, QStringLiteral("synced"));
}

struct FailureCase {
    const char *name;
    Response answer;
    // The failure used up one of the row's attempts.
    bool counted;
    // The row may have reached the server: counted as unsure, not failed, and its lost answer kept.
    bool unsure;
    // The push stopped there: the next row was not tried. A row the server was not reached for is
    // due again at once; any other waits out the first step of the back-off.
    bool stops;
    const char *lastError;
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailureOfARow : public PushTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Only the server's refusal of the row itself counts toward "failed"; the network failing ends the
// run as well, since every later row would wait out the same failure.
TEST_P(FailureOfARow, CountsOnlyWhenTheServerRefusedTheRow)
{
    const FailureCase &c = GetParam();
    // Short for the case that never answers, long enough for an instant answer on a loaded machine.
    api->setTimeouts(1000, 1000, 1000);
    addRow(
        QStringLiteral("pay-1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    addRow(
        QStringLiteral("pay-2"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    otherAnswer = [&c](const ScriptedServer::Request &request) {
        return request.header("Idempotency-Key") == "pay-1" ? c.answer : Response::json(201, R"({"id": "p2"})");
    };
    const QDateTime pushedAt = clock.now();

    const PushReport report = push();
    const OutboxOrder first = row(QStringLiteral("pay-1"));
    EXPECT_EQ(first.status, QStringLiteral("pending"));
    EXPECT_EQ(first.attempts, c.counted ? 1 : 0);
    EXPECT_EQ(first.lastError, QString::fromUtf8(c.lastError));
    EXPECT_EQ(first.nextRetryAt, c.stops ? std::nullopt : std::optional(pushedAt.addSecs(120)));
    EXPECT_EQ(report.failed, c.unsure ? 0 : 1);
    EXPECT_EQ(report.unsure, c.unsure ? 1 : 0);
    EXPECT_EQ(await(db.outboxLostAnswers()).contains(QStringLiteral("pay-1")), c.unsure);
    EXPECT_EQ(report.stoppedBy.has_value(), c.stops);
    EXPECT_EQ(row(QStringLiteral("pay-2")).status, c.stops ? QStringLiteral("pending") : QStringLiteral("synced"));
    const OutboxOrder second = row(QStringLiteral("pay-2"));
    if (c.stops) {
        EXPECT_EQ(second.attempts, 0);
        EXPECT_FALSE(second.lastAttemptAt.has_value()) << "the row after a network failure was tried";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FailureOfARow,
    ::testing::Values(FailureCase { "Unprocessable", Response::json(422, R"({"message": "المبلغ أكبر من المتبقّي"})"),
                          true, false, false, "المبلغ أكبر من المتبقّي" },
        FailureCase { "NotFound", Response::json(404, R"({"message": "الطلب غير موجود"})"), true, false, false,
            "الطلب غير موجود" },
        FailureCase {
            "Conflict", Response::json(409, R"({"message": "لا تُسجَّل دفعة"})"), true, false, false, "لا تُسجَّل دفعة" },
        FailureCase { "MalformedReply", Response::json(201, R"({"id": )"), true, true, false, "ردّ غير صالح من الخادم" },
        FailureCase { "ServerError", Response::json(500, R"({"message": "عطل"})"), false, true, false, "عطل" },
        FailureCase {
            "ProxyPage", Response::text(502, "<html>Bad Gateway</html>"), false, true, false, "خطأ في الاتصال" },
        FailureCase { "TooManyRequests", Response::json(429, R"({"message": "مهلاً"})"), false, false, false, "مهلاً" },
        FailureCase { "RequestTimeout", Response::json(408, R"({"message": "بطيء"})"), false, false, false, "بطيء" },
        FailureCase { "ConnectionClosed", Response::close(), false, true, true, "تعذّر الاتصال بالخادم" },
        FailureCase { "NoAnswer", Response::hang(), false, true, true, "انتهت مهلة الاتصال بالخادم" }),
    [](const auto &info) { return std::string(info.param.name); });

// A refused row still ends "failed" after its attempts, whatever network failures came between.
TEST_F(PushTest, ARefusedPaymentStillEndsFailedAfterItsAttempts)
{
    addRow(
        QStringLiteral("pay-1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    bool down = false;
    otherAnswer = [&down](const ScriptedServer::Request &) {
        return down ? Response::close() : Response::json(422, R"({"message": "الطلب ملغى"})");
    };
    for (int refusal = 1; refusal <= kOutboxMaxAttempts; ++refusal) {
        down = false;
        EXPECT_EQ(push().failed, 1);
        EXPECT_EQ(row(QStringLiteral("pay-1")).attempts, refusal);
        if (refusal == kOutboxMaxAttempts)
            break;
        clock.advanceSecs(16 * 60);
        down = true;
        EXPECT_TRUE(push().stoppedBy.has_value());
        EXPECT_EQ(row(QStringLiteral("pay-1")).attempts, refusal);
        clock.advanceSecs(32 * 60);
    }
    const OutboxOrder given = row(QStringLiteral("pay-1"));
    EXPECT_EQ(given.status, QStringLiteral("failed"));
    EXPECT_EQ(given.lastError, QStringLiteral("الطلب ملغى"));
    clock.advanceSecs(24 * 3600);
    const qsizetype sent = server.requests.size();
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_EQ(server.requests.size(), sent);
}

// An hour of refused connections while the till stays online: every run stops at its first request,
// no row uses up an attempt or is spaced out, and every row arrives, once, at the first run after the
// server is back.
TEST_F(PushTest, AnOutageUsesUpNoAttemptsAndTheRowsGoAtTheFirstRunAfterIt)
{
    addOrder(QStringLiteral("sale"));
    addRow(QStringLiteral("pay-1"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("o") }, { QStringLiteral("amount"), 100 } });
    addRow(QStringLiteral("mov-1"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("variantId"), QStringLiteral("v") }, { QStringLiteral("quantityChange"), 3 } });
    const QStringList refs { QStringLiteral("sale"), QStringLiteral("pay-1"), QStringLiteral("mov-1") };
    const quint16 port = server.port();
    server.stop();

    // The background sync's tick, once a minute.
    const QDateTime outageEnds = clock.now().addSecs(60 * 60);
    while (clock.now() < outageEnds) {
        EXPECT_EQ(push(), (PushReport { 0, 1, 0, QStringLiteral("تعذّر الاتصال بالخادم") }));
        for (const QString &ref : refs) {
            const OutboxOrder r = row(ref);
            ASSERT_EQ(r.status, QStringLiteral("pending")) << ref.toStdString();
            ASSERT_EQ(r.attempts, 0) << ref.toStdString();
            ASSERT_EQ(r.nextRetryAt, std::nullopt) << ref.toStdString();
        }
        EXPECT_EQ(row(QStringLiteral("sale")).lastError, QStringLiteral("تعذّر الاتصال بالخادم"));
        clock.advanceSecs(60);
    }

    ASSERT_TRUE(server.listen(port));
    EXPECT_EQ(push(), (PushReport { 3, 0 }));
    for (const QString &ref : refs)
        EXPECT_EQ(row(ref).status, QStringLiteral("synced")) << ref.toStdString();
    QStringList arrived;
    for (const auto &request : server.requests) {
        if (requestPath(request) == QStringLiteral("/api/me/sync/push")) {
            for (const QJsonValue &order : bodyOf(request).value(QStringLiteral("orders")).toArray())
                arrived.append(order[QStringLiteral("clientRef")].toString());
        } else {
            arrived.append(QString::fromLatin1(request.header("Idempotency-Key")));
        }
    }
    arrived.sort();
    EXPECT_EQ(arrived, (QStringList { QStringLiteral("mov-1"), QStringLiteral("pay-1"), QStringLiteral("sale") }));
}

// A server that takes the connection and never answers: one run waits out one timeout, not one per
// row; the rows it did not reach stay due, untouched, and the next run starts again from the first.
TEST_F(PushTest, ASilentServerHoldsARunForOneTimeout)
{
    api->setTimeouts(1000, 1000, 1000);
    QStringList orders, others;
    for (int i = 0; i < 5; ++i)
        orders << addOrder(QStringLiteral("o%1").arg(i));
    for (int i = 0; i < 15; ++i) {
        others << addRow(QStringLiteral("pay-%1").arg(i), QString(kOutboxKindPayment),
            { { QStringLiteral("orderId"), QStringLiteral("o") }, { QStringLiteral("amount"), i + 1 } });
    }
    answer = [](const ScriptedServer::Request &) { return Response::hang(); };

    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(push(), (PushReport { 0, 0, 5, QStringLiteral("انتهت مهلة الاتصال بالخادم") }));
        ASSERT_EQ(server.requests.size(), run);
        EXPECT_EQ(requestPath(server.requests.last()), QStringLiteral("/api/me/sync/push"));
        for (const QString &ref : orders) {
            EXPECT_EQ(row(ref).attempts, 0);
            EXPECT_EQ(row(ref).nextRetryAt, std::nullopt);
        }
        for (const QString &ref : others)
            EXPECT_FALSE(row(ref).lastAttemptAt.has_value()) << ref.toStdString();
        clock.advanceSecs(60);
    }

    // A server that fails in itself gets the back-off instead: the payments get their turn.
    answer = [this](const ScriptedServer::Request &request) {
        if (requestPath(request) == QStringLiteral("/api/me/sync/push"))
            return Response::json(503, R"({"message": "صيانة"})");
        return otherAnswer(request);
    };
    EXPECT_EQ(push(), (PushReport { 15, 0, 5 }));
    for (const QString &ref : orders)
        EXPECT_EQ(row(ref).nextRetryAt, clock.now().addSecs(120));
    for (const QString &ref : others)
        EXPECT_EQ(row(ref).status, QStringLiteral("synced"));
}

struct MalformedCase {
    const char *name;
    QByteArray body;
};

class MalformedBatchReply : public PushTest, public ::testing::WithParamInterface<MalformedCase>
{
};

// One bad element anywhere makes the whole reply a failed attempt for every row of the batch, before
// any row is marked: no order is taken as synced on the word of a reply that cannot be read. The server
// took the batch, so each order may be there: unsure, not failed.
TEST_P(MalformedBatchReply, IsAFailedAttemptForEveryRowOfTheBatch)
{
    addOrder(QStringLiteral("a"));
    addOrder(QStringLiteral("b"));
    const QByteArray body = GetParam().body;
    batchAnswer = [body](const ScriptedServer::Request &) { return Response::json(200, body); };

    EXPECT_EQ(push(), (PushReport { 0, 0, 2 }));
    EXPECT_EQ(await(db.outboxLostAnswers()).size(), 2);
    for (const char *ref : { "a", "b" }) {
        const OutboxOrder order = row(QString::fromLatin1(ref));
        EXPECT_EQ(order.status, QStringLiteral("pending")) << ref;
        EXPECT_EQ(order.attempts, 1) << ref;
        EXPECT_TRUE(order.nextRetryAt.has_value()) << ref;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, MalformedBatchReply,
    ::testing::Values(MalformedCase { "ResultsNotAList", R"({"results": {"a": "created"}})" },
        MalformedCase { "ElementNotAnObject", R"({"results": [{"clientRef": "a", "status": "created"}, "b"]})" },
        MalformedCase { "StatusNotText",
            R"({"results": [{"clientRef": "a", "status": "created"}, {"clientRef": "b", "status": 1}]})" },
        MalformedCase { "ReferenceNotText",
            R"({"results": [{"clientRef": "a", "status": "created"}, {"clientRef": 2, "status": "created"}]})" },
        MalformedCase { "NotJson", R"({"results": [{"clientRef": "a", "status": "created"})" },
        MalformedCase { "NotAnObject", R"([{"clientRef": "a", "status": "created"}])" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PushTest, AnswersWithoutAClientReferenceAreSkipped)
{
    addOrder(QStringLiteral("a"));
    addOrder(QStringLiteral("b"));
    batchAnswer = [](const ScriptedServer::Request &) {
        return Response::json(200, R"({"results": [{"status": "error"}, {"message": "?"}, {"clientRef": null},
                                                   {"clientRef": "a", "status": "created", "orderNumber": 77},
                                                   {"clientRef": "elsewhere", "status": "created"}]})");
    };
    EXPECT_EQ(push(), (PushReport { 1, 0 }));
    EXPECT_EQ(row(QStringLiteral("a")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("a")).serverOrderNumber, QStringLiteral("77"));
    EXPECT_EQ(row(QStringLiteral("b")).status, QStringLiteral("pending"));
    EXPECT_EQ(row(QStringLiteral("b")).attempts, 0);
}

TEST_F(PushTest, EachOtherRowIsOneRequestWithItsIdempotencyKey)
{
    addRow(QStringLiteral("pay-1"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("ord/9") }, { QStringLiteral("amount"), 500 },
            { QStringLiteral("method"), QStringLiteral("cash") } });
    addRow(QStringLiteral("mov-1"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("warehouseId"), QStringLiteral("w1") }, { QStringLiteral("variantId"), QStringLiteral("v") },
            { QStringLiteral("quantityChange"), -2 } });
    addRow(QStringLiteral("dlv-m"), QString(kOutboxKindDeliveryStatus),
        { { QStringLiteral("deliveryId"), QStringLiteral("d1") },
            { QStringLiteral("status"), QStringLiteral("failed") },
            { QStringLiteral("reason"), QStringLiteral("مغلق") },
            { QStringLiteral("actor"), QStringLiteral("manager") } });
    addRow(QStringLiteral("dlv-d"), QString(kOutboxKindDeliveryStatus),
        { { QStringLiteral("deliveryId"), QStringLiteral("d2") },
            { QStringLiteral("status"), QStringLiteral("in_transit") } });

    EXPECT_EQ(push(), (PushReport { 4, 0 }));
    ASSERT_EQ(server.requests.size(), 4);
    const QList<std::pair<QByteArray, QByteArray>> expected = {
        { "/api/me/sales/orders/ord%2F9/payments", "pay-1" },
        { "/api/me/inventory/stock/movements", "mov-1" },
        { "/api/me/logistics/deliveries/d1/status", "dlv-m" },
        { "/api/me/driver/deliveries/d2/status", "dlv-d" },
    };
    for (int i = 0; i < 4; ++i) {
        const auto &request = server.requests.at(i);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, expected.at(i).first);
        EXPECT_EQ(request.header("Idempotency-Key"), expected.at(i).second);
        EXPECT_FALSE(bodyOf(request).contains(QStringLiteral("_companyId"))) << request.target.constData();
    }
    EXPECT_EQ(bodyOf(server.requests.at(0)).value(QStringLiteral("orderId")).toString(), QStringLiteral("ord/9"));
    EXPECT_EQ(bodyOf(server.requests.at(0)).value(QStringLiteral("amount")).toDouble(), 500);
    EXPECT_EQ(bodyOf(server.requests.at(1)).value(QStringLiteral("quantityChange")).toDouble(), -2);
    EXPECT_EQ(bodyOf(server.requests.at(2)),
        (QJsonObject { { QStringLiteral("status"), QStringLiteral("failed") },
            { QStringLiteral("reason"), QStringLiteral("مغلق") } }));
    EXPECT_EQ(
        bodyOf(server.requests.at(3)), (QJsonObject { { QStringLiteral("status"), QStringLiteral("in_transit") } }));
}

TEST_F(PushTest, ARowOfAnUnknownKindIsAFailedAttempt)
{
    addRow(QStringLiteral("odd"), QStringLiteral("refund"), { { QStringLiteral("amount"), 1 } });
    EXPECT_EQ(push(), (PushReport { 0, 1 }));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(row(QStringLiteral("odd")).lastError, QStringLiteral("نوع outbox غير مدعوم: refund"));
}

TEST_F(PushTest, ARefusedRequestIsAFailedAttemptWithTheServersMessage)
{
    addRow(
        QStringLiteral("pay-1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    addRow(QStringLiteral("pay-2"), QString(kOutboxKindPayment), { { QStringLiteral("amount"), 3 } });
    otherAnswer = [](const ScriptedServer::Request &) {
        return Response::json(422, R"({"message": "المبلغ أكبر من المتبقّي"})");
    };
    EXPECT_EQ(push(), (PushReport { 0, 2 }));
    EXPECT_EQ(row(QStringLiteral("pay-1")).lastError, QStringLiteral("المبلغ أكبر من المتبقّي"));
    EXPECT_EQ(row(QStringLiteral("pay-2")).lastError, QStringLiteral("بيانات العملية ناقصة: orderId"));
    EXPECT_EQ(server.requests.size(), 1);
}

// A row goes only under the company that wrote it; the private company key never leaves the device.
TEST_F(PushTest, RowsOfAnotherCompanyWait)
{
    addOrder(QStringLiteral("mine"));
    addRow(QStringLiteral("theirs"), QString(kOutboxKindOrder),
        { { QStringLiteral("clientRef"), QStringLiteral("theirs") } }, QStringLiteral("c2"));
    addRow(QStringLiteral("pay-theirs"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("o") } }, QStringLiteral("c2"));
    addRow(QStringLiteral("older"), QString(kOutboxKindOrder),
        { { QStringLiteral("clientRef"), QStringLiteral("older") } }, std::nullopt);

    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    QStringList sent;
    for (const QJsonValue &order :
        bodyOf(requestsTo(QStringLiteral("/me/sync/push")).first()).value(QStringLiteral("orders")).toArray())
        sent.append(order[QStringLiteral("clientRef")].toString());
    EXPECT_EQ(sent, (QStringList { QStringLiteral("mine"), QStringLiteral("older") }));
    EXPECT_EQ(row(QStringLiteral("theirs")).attempts, 0);
    EXPECT_EQ(row(QStringLiteral("pay-theirs")).status, QStringLiteral("pending"));

    company = QStringLiteral("c2");
    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    EXPECT_EQ(row(QStringLiteral("theirs")).status, QStringLiteral("synced"));
}

// The platform's operator belongs to no company: what the shops wrote is not theirs to send.
TEST_F(PushTest, ASessionWithoutACompanySendsOnlyRowsThatRecordedNone)
{
    addOrder(QStringLiteral("c1-sale"));
    addRow(QStringLiteral("c2-sale"), QString(kOutboxKindOrder),
        { { QStringLiteral("clientRef"), QStringLiteral("c2-sale") } }, QStringLiteral("c2"));
    addRow(
        QStringLiteral("pay-c1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    addRow(QStringLiteral("mov-c2"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("variantId"), QStringLiteral("v") } }, QStringLiteral("c2"));
    company = std::nullopt;

    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_TRUE(server.requests.isEmpty());

    addRow(QStringLiteral("older"), QString(kOutboxKindOrder),
        { { QStringLiteral("clientRef"), QStringLiteral("older") } }, std::nullopt);
    EXPECT_EQ(push(), (PushReport { 1, 0 }));
    ASSERT_EQ(server.requests.size(), 1);
    const QJsonArray sent = bodyOf(server.requests.first()).value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()[QStringLiteral("clientRef")].toString(), QStringLiteral("older"));
    for (const char *ref : { "c1-sale", "c2-sale", "pay-c1", "mov-c2" })
        EXPECT_EQ(row(QString::fromLatin1(ref)).attempts, 0) << ref;
}

// Work begun under one session is not finished under another: a session that ends (or another that
// begins) before the batch, or between two rows, stops the push there.
TEST_F(PushTest, ASessionChangeBeforeTheBatchSendsNothing)
{
    addOrder(QStringLiteral("sale"));
    addRow(
        QStringLiteral("pay-1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    int probes = 0;
    // The session the push starts under is gone by the time it would send.
    sync->setSessionProbe([&probes] { return SyncSession { QStringLiteral("c1"), quint64(++probes == 1 ? 1 : 2) }; });
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(row(QStringLiteral("sale")).status, QStringLiteral("pending"));
    EXPECT_EQ(row(QStringLiteral("pay-1")).attempts, 0);
}

TEST_F(PushTest, ASessionChangeBetweenTwoRowsStopsThePush)
{
    addOrder(QStringLiteral("sale"));
    addRow(
        QStringLiteral("pay-1"), QString(kOutboxKindPayment), { { QStringLiteral("orderId"), QStringLiteral("o") } });
    addRow(QStringLiteral("mov-1"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("variantId"), QStringLiteral("v") } });
    addRow(QStringLiteral("dlv-1"), QString(kOutboxKindDeliveryStatus),
        { { QStringLiteral("deliveryId"), QStringLiteral("d1") },
            { QStringLiteral("status"), QStringLiteral("in_transit") } });
    quint64 epoch = 1;
    sync->setSessionProbe([&epoch] { return SyncSession { QStringLiteral("c1"), epoch }; });
    // The user signs out while the payment is on its way; its answer still counts.
    otherAnswer = [&epoch](const ScriptedServer::Request &) {
        ++epoch;
        return Response::json(201, R"({"id": "x"})");
    };

    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests.last().header("Idempotency-Key"), "pay-1");
    EXPECT_EQ(row(QStringLiteral("pay-1")).status, QStringLiteral("synced"));
    for (const char *ref : { "mov-1", "dlv-1" }) {
        EXPECT_EQ(row(QString::fromLatin1(ref)).status, QStringLiteral("pending")) << ref;
        EXPECT_FALSE(row(QString::fromLatin1(ref)).lastAttemptAt.has_value()) << ref;
    }
}

TEST_F(PushTest, NothingIsSentWithoutASession)
{
    addOrder(QStringLiteral("o1"));
    api->accessToken.reset();
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(row(QStringLiteral("o1")).attempts, 0);
}

// The server would refuse "delivered" before "in_transit"; a delivery's changes go in the order made.
TEST_F(PushTest, ADeliverysChangesAreSentInTheOrderMade)
{
    const auto change = [this](const QString &ref, const QString &delivery, const QString &status) {
        addRow(ref, QString(kOutboxKindDeliveryStatus),
            { { QStringLiteral("deliveryId"), delivery }, { QStringLiteral("status"), status },
                { QStringLiteral("actor"), QStringLiteral("driver") } });
    };
    change(QStringLiteral("dlv-1"), QStringLiteral("d1"), QStringLiteral("in_transit"));
    change(QStringLiteral("dlv-2"), QStringLiteral("d1"), QStringLiteral("delivered"));
    change(QStringLiteral("dlv-3"), QStringLiteral("d2"), QStringLiteral("in_transit"));
    bool down = true;
    otherAnswer = [&down](const ScriptedServer::Request &request) {
        if (down && request.target.contains("/d1/"))
            return Response::json(503, R"({"message": "مشغول"})");
        return Response::json(200, R"({"ok": true})");
    };

    EXPECT_EQ(push(), (PushReport { 1, 0, 1 }));
    QList<QByteArray> keys;
    for (const auto &request : server.requests)
        keys.append(request.header("Idempotency-Key"));
    EXPECT_EQ(keys, (QList<QByteArray> { "dlv-1", "dlv-3" }));
    EXPECT_EQ(row(QStringLiteral("dlv-2")).attempts, 0);

    // Not yet due: the older change waits, and the newer one waits behind it.
    down = false;
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_EQ(server.requests.size(), 2);

    clock.advanceSecs(120);
    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    keys.clear();
    for (const auto &request : server.requests)
        keys.append(request.header("Idempotency-Key"));
    EXPECT_EQ(keys, (QList<QByteArray> { "dlv-1", "dlv-3", "dlv-1", "dlv-2" }));
}

TEST_F(PushTest, ARowBeingSentLiveIsLeftToItsWriter)
{
    addRow(QStringLiteral("pay-live"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("o") } });
    addOrder(QStringLiteral("sale-live"));
    {
        SyncService::LiveSend payment = sync->beginLiveSend(QStringLiteral("pay-live"));
        SyncService::LiveSend sale = sync->beginLiveSend(QStringLiteral("sale-live"));
        EXPECT_EQ(push(), (PushReport { 0, 0 }));
        EXPECT_TRUE(server.requests.isEmpty());
    }
    EXPECT_FALSE(sync->isLiveSending(QStringLiteral("pay-live")));
    EXPECT_EQ(push(), (PushReport { 2, 0 }));
}

// One row whose payload cannot be read must not stop every later sale, and the catalog pull behind
// them, for good.
TEST_F(PushTest, AnUnreadableOrderDoesNotHoldBackTheOthers)
{
    OutboxOrdersCompanion broken;
    broken.clientRef = QStringLiteral("broken");
    broken.warehouseId = QStringLiteral("w1");
    broken.payload = QStringLiteral("[1, 2]");
    broken.createdAt = clock.now();
    await(db.enqueueOrder(broken));
    addOrder(QStringLiteral("fine"));

    EXPECT_EQ(push(), (PushReport { 1, 1 }));
    EXPECT_EQ(row(QStringLiteral("broken")).attempts, 1);
    EXPECT_EQ(row(QStringLiteral("fine")).status, QStringLiteral("synced"));
}

// The stand-in's payment and movement routes are not there yet: this server plays their idempotency
// (a key already seen gets the first reply again, without a second effect) and, while `crash`
// holds, commits and then drops the connection without answering. (Qt sends a request again by
// itself once when its connection closes before any reply, so one lost reply is two requests.)
TEST_F(PushTest, AReplyLostAfterTheServerCommittedCreatesNothingTwice)
{
    QMap<QByteArray, QByteArray> replies;
    int effects = 0;
    bool crash = true;
    otherAnswer = [&](const ScriptedServer::Request &request) {
        const QByteArray key = request.header("Idempotency-Key");
        if (!replies.contains(key)) {
            ++effects;
            replies.insert(key, "{\"id\": \"effect-" + QByteArray::number(effects) + "\"}");
        }
        if (crash)
            return Response::close();
        return Response::json(201, replies.value(key));
    };
    addRow(QStringLiteral("pay-1"), QString(kOutboxKindPayment),
        { { QStringLiteral("orderId"), QStringLiteral("o") }, { QStringLiteral("amount"), 100 } });
    addRow(QStringLiteral("mov-1"), QString(kOutboxKindStockMovement),
        { { QStringLiteral("variantId"), QStringLiteral("v") }, { QStringLiteral("quantityChange"), 3 } });

    // The lost reply is a network failure: the push stops there, the movement waits for the next run.
    // The payment may be on the server: it is unsure, not failed.
    EXPECT_EQ(push(), (PushReport { 0, 0, 1, QStringLiteral("تعذّر الاتصال بالخادم") }));
    EXPECT_EQ(effects, 1);
    EXPECT_EQ(row(QStringLiteral("pay-1")).attempts, 0);
    EXPECT_EQ(await(db.outboxLostAnswers()), QSet<QString> { QStringLiteral("pay-1") });
    crash = false;
    clock.advanceSecs(120);
    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    EXPECT_TRUE(await(db.outboxLostAnswers()).isEmpty());
    EXPECT_EQ(effects, 2);
    EXPECT_EQ(row(QStringLiteral("pay-1")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("mov-1")).status, QStringLiteral("synced"));
    const qsizetype requests = server.requests.size();
    clock.advanceSecs(3600);
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_EQ(server.requests.size(), requests);
}

} // namespace
