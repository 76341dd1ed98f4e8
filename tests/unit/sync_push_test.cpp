// The outbox push against a scripted server: orders in one batch answered per client reference, the
// back-off walked on the injected clock, replies checked whole before any row is marked, one request
// per payment, movement and delivery change with its Idempotency-Key, rows of another company left
// waiting, a delivery's changes kept in order, and rows a writer is sending live left alone.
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

    EXPECT_EQ(push(), (PushReport { 1, 1 }));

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
    batchAnswer = [](const ScriptedServer::Request &) { return Response::close(); };

    EXPECT_EQ(push(), (PushReport { 2, 2 }));
    for (const char *ref : { "o1", "o2" }) {
        const OutboxOrder order = row(QString::fromLatin1(ref));
        EXPECT_EQ(order.status, QStringLiteral("pending"));
        EXPECT_EQ(order.attempts, 1);
        EXPECT_EQ(order.lastError, QStringLiteral("تعذّر الاتصال بالخادم"));
    }
    EXPECT_EQ(row(QStringLiteral("pay-1")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("mov-1")).status, QStringLiteral("synced"));
}

struct MalformedCase {
    const char *name;
    QByteArray body;
};

class MalformedBatchReply : public PushTest, public ::testing::WithParamInterface<MalformedCase>
{
};

// One bad element anywhere makes the whole reply a failed attempt for every row of the batch, before
// any row is marked: no order is taken as synced on the word of a reply that cannot be read.
TEST_P(MalformedBatchReply, IsAFailedAttemptForEveryRowOfTheBatch)
{
    addOrder(QStringLiteral("a"));
    addOrder(QStringLiteral("b"));
    const QByteArray body = GetParam().body;
    batchAnswer = [body](const ScriptedServer::Request &) { return Response::json(200, body); };

    EXPECT_EQ(push(), (PushReport { 0, 2 }));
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

    EXPECT_EQ(push(), (PushReport { 1, 1 }));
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

    EXPECT_EQ(push(), (PushReport { 0, 2 }));
    EXPECT_EQ(effects, 2);
    crash = false;
    clock.advanceSecs(120);
    EXPECT_EQ(push(), (PushReport { 2, 0 }));
    EXPECT_EQ(effects, 2);
    EXPECT_EQ(row(QStringLiteral("pay-1")).status, QStringLiteral("synced"));
    EXPECT_EQ(row(QStringLiteral("mov-1")).status, QStringLiteral("synced"));
    const qsizetype requests = server.requests.size();
    clock.advanceSecs(3600);
    EXPECT_EQ(push(), (PushReport { 0, 0 }));
    EXPECT_EQ(server.requests.size(), requests);
}

} // namespace
