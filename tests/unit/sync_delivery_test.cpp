// Delivery status changes written ahead to the outbox and sent live when the device is online and
// no older change of the same delivery still waits; the texts shown for each outcome.
#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "services/delivery_actions.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

// Runs the real AppState over a temporary database and a scripted server, with fakes for the
// clock, connectivity and lifecycle. A test sets `status` or `hang`, sends a change through
// `update`, then compares the outbox rows with the requests the server recorded. Both switches are
// read anew at each request, so a test can change the server's behaviour between two sends.
class DeliveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QSettings outlives a single test, so values left by an earlier one are dropped before
        // any state is built.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->accessToken = QStringLiteral("T");
        // The database and the state share one clock, which lets a row's `createdAt` be compared
        // exactly with `clock.now()`.
        db.setClock(clock);
        state = std::make_unique<AppState>(*api, db, credentials, clock, connectivity, lifecycle);
    }

    DeliveryUpdateResult update(const QString &actor, const QString &delivery, const QString &status,
        std::optional<QString> reason = std::nullopt)
    {
        return await(
            DeliveryActions::updateStatus(state->writer(), state->writerSession(), actor, delivery, status, reason));
    }

    QList<OutboxOrder> rows() { return await(db.allOutbox()); }
    // A payload that is not valid JSON gives an empty object here, not an error.
    static QJsonObject payloadOf(const OutboxOrder &row)
    {
        return QJsonDocument::fromJson(row.payload.toUtf8()).object();
    }

    int status = 200;
    bool hang = false;
    // The handler reads `status` and `hang` through `this`, so both are declared, and therefore
    // initialised, before the server.
    ScriptedServer server { [this](const ScriptedServer::Request &) {
        if (hang)
            return Response::hang();
        return Response::json(
            status, status == 200 ? QByteArray(R"({"id": "d1"})") : QByteArray(R"({"message": "مرفوض"})"));
    } };
    testing_support::TempFolder folder;
    // Declared after the folder: members are destroyed in reverse order, so the database goes
    // before the folder that holds its file.
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    // Declared last and so destroyed first, because it is built on references to the members
    // above.
    std::unique_ptr<AppState> state;
};

TEST_F(DeliveryTest, AnAcceptedChangeIsSyncedAtOnce)
{
    // The empty reason counts as none: the payload compared below has no "reason" key. The space
    // in the id is there to test the escaping of the path.
    EXPECT_EQ(
        update(QStringLiteral("manager"), QStringLiteral("d 1"), QStringLiteral("in_transit"), QStringLiteral("")),
        DeliveryUpdateResult::synced);
    // A sent change keeps its row, marked as synced, instead of being deleted.
    const QList<OutboxOrder> written = rows();
    ASSERT_EQ(written.size(), 1);
    const OutboxOrder &row = written.first();
    EXPECT_TRUE(row.clientRef.startsWith(QStringLiteral("dlv-")));
    EXPECT_EQ(row.kind, QStringLiteral("delivery_status"));
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_EQ(row.warehouseId, QString());
    EXPECT_FALSE(row.actorUserId.has_value());
    EXPECT_EQ(row.createdAt, clock.now());
    QJsonObject payload = payloadOf(row);
    // The company id is taken out so that the rest can be compared as a whole, which also fails on
    // any unexpected key.
    payload.remove(QStringLiteral("_companyId"));
    EXPECT_EQ(payload,
        (QJsonObject { { QStringLiteral("deliveryId"), QStringLiteral("d 1") },
            { QStringLiteral("status"), QStringLiteral("in_transit") },
            { QStringLiteral("actor"), QStringLiteral("manager") } }));

    ASSERT_EQ(server.requests.size(), 1);
    // A manager's change goes to the logistics endpoint; a driver's or courier's goes to the
    // driver endpoint, as the tests below show.
    EXPECT_EQ(server.requests.first().target, "/api/me/logistics/deliveries/d%201/status");
    // The row's own reference is the idempotency key, so a later repeat from the outbox carries
    // the same key as the live send.
    EXPECT_EQ(server.requests.first().header("Idempotency-Key"), row.clientRef.toUtf8());
    EXPECT_EQ(DeliveryActions::messageFor(DeliveryUpdateResult::synced, QStringLiteral("في الطريق")),
        QStringLiteral("تمّ التحديث: في الطريق"));
}

TEST_F(DeliveryTest, OfflineTheChangeWaitsWithoutARequest)
{
    connectivity.goOffline();
    EXPECT_EQ(update(QStringLiteral("driver"), QStringLiteral("d1"), QStringLiteral("failed"), QStringLiteral("مغلق")),
        DeliveryUpdateResult::queuedOffline);
    EXPECT_TRUE(server.requests.isEmpty());
    const QList<OutboxOrder> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().status, QStringLiteral("pending"));
    EXPECT_EQ(payloadOf(written.first()).value(QStringLiteral("reason")).toString(), QStringLiteral("مغلق"));
    EXPECT_EQ(DeliveryActions::messageFor(DeliveryUpdateResult::queuedOffline, QString()),
        QStringLiteral("حُفظ التحديث — سيتزامن لاحقاً"));
}

TEST_F(DeliveryTest, AFailedLiveRequestLeavesTheRowForThePush)
{
    // A 409 is a definite answer and gives `queuedRetry`; a 503 or silence gives `answerLost`,
    // because the server may have taken the change.
    status = 409;
    EXPECT_EQ(update(QStringLiteral("courier"), QStringLiteral("d1"), QStringLiteral("delivered")),
        DeliveryUpdateResult::queuedRetry);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().target, "/api/me/driver/deliveries/d1/status");
    const OutboxOrder row = rows().first();
    EXPECT_EQ(row.status, QStringLiteral("pending"));
    // The failed live send is not counted as an attempt of the push.
    EXPECT_EQ(row.attempts, 0);
    EXPECT_FALSE(payloadOf(row).contains(QStringLiteral("reason")));
    EXPECT_EQ(DeliveryActions::messageFor(DeliveryUpdateResult::queuedRetry, QString()),
        QStringLiteral("حُفظ التحديث محلياً — سيُحاوَل لاحقاً"));

    // The push sends it with the same endpoint and key.
    status = 200;
    EXPECT_EQ(await(state->sync().pushOutbox()), (PushReport { 1, 0 }));
    EXPECT_EQ(server.requests.last().target, "/api/me/driver/deliveries/d1/status");
    EXPECT_EQ(server.requests.last().header("Idempotency-Key"), row.clientRef.toUtf8());
}

// The change is safe in the outbox: a server that does not answer keeps the page waiting only as long
// as the limit of a written-ahead send, not the 30 s of other writes. The request had gone out, so the
// server may hold the change.
TEST_F(DeliveryTest, ALiveSendWithoutAnAnswerEndsAtTheWrittenAheadLimit)
{
    hang = true;
    // The general limits are set far above the written-ahead one, so only the 150 ms can end this
    // send in time.
    api->setTimeouts(60000, 60000, 60000);
    api->setWrittenAheadTimeout(150);
    EXPECT_EQ(update(QStringLiteral("manager"), QStringLiteral("d1"), QStringLiteral("delivered")),
        DeliveryUpdateResult::answerLost);
    EXPECT_EQ(rows().first().status, QStringLiteral("pending"));
}

// A newer change sent live past an older one still waiting would reach the server first.
TEST_F(DeliveryTest, AChangeWaitsBehindAnOlderOneOfTheSameDelivery)
{
    status = 503;
    // The 503 leaves the first change of d1 pending, which is what the second one has to wait
    // behind.
    EXPECT_EQ(update(QStringLiteral("driver"), QStringLiteral("d1"), QStringLiteral("in_transit")),
        DeliveryUpdateResult::answerLost);
    status = 200;
    // Gives the two changes of d1 different creation times, 5 s apart.
    clock.advanceSecs(5);
    const qsizetype sent = server.requests.size();
    // The device is online here: `queuedOffline` is also the result for a change held back behind
    // an older one.
    EXPECT_EQ(update(QStringLiteral("driver"), QStringLiteral("d1"), QStringLiteral("delivered")),
        DeliveryUpdateResult::queuedOffline);
    EXPECT_EQ(server.requests.size(), sent);
    // Waiting is per delivery, so d2 is sent live although d1 still has a change in the outbox.
    EXPECT_EQ(update(QStringLiteral("driver"), QStringLiteral("d2"), QStringLiteral("in_transit")),
        DeliveryUpdateResult::synced);
    ASSERT_EQ(server.requests.size(), sent + 1);

    // Only the two rows of d1 are left to push. With the live send of d2 at index `sent`, they
    // land at `sent + 1` and `sent + 2`, oldest first.
    EXPECT_EQ(await(state->sync().pushOutbox()), (PushReport { 2, 0 }));
    ASSERT_EQ(server.requests.size(), sent + 3);
    const auto statusSent = [this](qsizetype i) {
        return QJsonDocument::fromJson(server.requests.at(i).body).object().value(QStringLiteral("status")).toString();
    };
    EXPECT_EQ(statusSent(sent + 1), QStringLiteral("in_transit"));
    EXPECT_EQ(server.requests.at(sent + 1).target, "/api/me/driver/deliveries/d1/status");
    EXPECT_EQ(statusSent(sent + 2), QStringLiteral("delivered"));
}

// While the live request of a change is out, a push must leave its row alone: both would reach the
// server, and a slow reply would then be answered twice.
TEST_F(DeliveryTest, APushDuringTheLiveSendLeavesTheRowAlone)
{
    api->setTimeouts(15000, 1500, 120000);
    hang = true;
    // Started without `await`, unlike in `update`, so that the push can run while this request is
    // still open.
    auto live = DeliveryActions::updateStatus(state->writer(), state->writerSession(), QStringLiteral("manager"),
        QStringLiteral("d1"), QStringLiteral("in_transit"));
    // `hang` may be cleared only after the request has arrived, or the live send would be
    // answered. Once it is cleared, a request wrongly sent by the push would get a reply and show
    // up in the report.
    ASSERT_TRUE(testing_support::spinUntil([&] { return server.requests.size() == 1; }));
    hang = false;
    EXPECT_EQ(await(state->sync().pushOutbox()), (PushReport { 0, 0 }));
    EXPECT_EQ(server.requests.size(), 1);

    EXPECT_EQ(await(std::move(live)), DeliveryUpdateResult::answerLost);
    EXPECT_EQ(rows().first().status, QStringLiteral("pending"));
    // Once the live send has ended, the same row is open to the push again and goes out under its
    // old key.
    EXPECT_EQ(await(state->sync().pushOutbox()), (PushReport { 1, 0 }));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests.last().header("Idempotency-Key"), rows().first().clientRef.toUtf8());
}

TEST_F(DeliveryTest, AFailedOutboxWriteIsThrownAndNothingIsSent)
{
    // With the database shut down the write ahead fails, and as it comes before the send, no
    // request may follow.
    db.shutdown();
    EXPECT_THROW(update(QStringLiteral("manager"), QStringLiteral("d1"), QStringLiteral("in_transit")), StateError);
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
