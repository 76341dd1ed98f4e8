// Endpoint rules beyond the wire format: which requests get the long inactivity limit, the
// replies that mean "none", and the endpoints that make two requests or read text.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

const QByteArray kSmallFile = "0123456789abcdef";

struct Scripted {
    explicit Scripted(ScriptedServer::Handler handler) : server(std::move(handler))
    {
        if (!server.listen())
            ADD_FAILURE() << "no port for the scripted server";
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->accessToken = QStringLiteral("T-1");
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }
    ScriptedServer server;
    std::unique_ptr<ApiClient> api;
};

// Expects the call to fail as a timed-out network request within the await limit.
template<typename T> void expectTimedOut(QCoro::Task<T> task, const char *what)
{
    try {
        await(std::move(task), 5000);
        ADD_FAILURE() << what << " did not fail";
    } catch (const NetworkException &error) {
        EXPECT_TRUE(error.timedOut) << what;
    } catch (const testing_support::TaskTimeout &) {
        ADD_FAILURE() << what << " did not use the limit under test";
    }
}

TEST(EndpointRules, CatalogPullBatchPushAndUploadsUseTheLongLimit)
{
    Scripted s([](const auto &) { return Response::hang(); });
    // Only the long limit is short here: a request under any other limit would hang past the await.
    s.api->setTimeouts(60000, 60000, 150);
    expectTimedOut(s.api->pull(std::nullopt), "pull");
    expectTimedOut(s.api->push({ QJsonObject { { QStringLiteral("clientRef"), QStringLiteral("a") } } }), "push");
    expectTimedOut(
        s.api->addCategoryImage(QStringLiteral("c1"), kSmallFile, QStringLiteral("a.png")), "addCategoryImage");
    expectTimedOut(
        s.api->addProductImage(QStringLiteral("p1"), kSmallFile, QStringLiteral("a.png")), "addProductImage");
    expectTimedOut(
        s.api->extractProductDatesFromImage(kSmallFile, QStringLiteral("a.jpg")), "extractProductDatesFromImage");
    expectTimedOut(
        s.api->extractProductInfoFromImage(kSmallFile, QStringLiteral("a.jpg")), "extractProductInfoFromImage");
    expectTimedOut(s.api->platformAdminUploadAdMedia(QStringLiteral("ad1"), kSmallFile, QStringLiteral("a.mp4")),
        "platformAdminUploadAdMedia");
    expectTimedOut(s.api->platformAdminAddProductImage(QStringLiteral("p1"), kSmallFile, QStringLiteral("a.gif")),
        "platformAdminAddProductImage");
    // The pull is a read: it was tried four times before giving up; the push, a write, once.
    int pulls = 0;
    int pushes = 0;
    for (const auto &request : s.server.requests) {
        pulls += request.target.startsWith("/api/me/sync/pull");
        pushes += request.target == "/api/me/sync/push";
    }
    EXPECT_EQ(pulls, 4);
    EXPECT_EQ(pushes, 1);
}

TEST(EndpointRules, OutboxWritesCarryTheirIdempotencyKey)
{
    Scripted s([](const auto &) { return Response::json(201, R"({"id": "x"})"); });
    const QJsonObject body { { QStringLiteral("amount"), 5 } };
    await(s.api->recordPayment(QStringLiteral("o1"), body, QStringLiteral("pay-1")));
    await(s.api->recordMovement(body, QStringLiteral("mov-1")));
    await(s.api->changeDeliveryStatus(
        QStringLiteral("d1"), QStringLiteral("delivered"), std::nullopt, QStringLiteral("dlv-1")));
    await(s.api->driverChangeStatus(
        QStringLiteral("d1"), QStringLiteral("delivered"), std::nullopt, QStringLiteral("dlv-2")));
    await(s.api->recordPayment(QStringLiteral("o1"), body));
    const QByteArray expected[] = { "pay-1", "mov-1", "dlv-1", "dlv-2" };
    ASSERT_EQ(s.server.requests.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.server.requests[i].header("idempotency-key"), expected[i]);
    EXPECT_FALSE(s.server.requests[4].headers.contains("idempotency-key"));
}

TEST(EndpointRules, OtherReadsAndWritesKeepTheirShortLimits)
{
    Scripted s([](const auto &) { return Response::hang(); });
    s.api->setTimeouts(150, 60000, 60000);
    expectTimedOut(s.api->myCompany(), "myCompany");
    s.api->setTimeouts(60000, 150, 60000);
    expectTimedOut(s.api->createOrder(QJsonObject()), "createOrder");
    expectTimedOut(s.api->upsertDrugInfo(QStringLiteral("p1"), QJsonObject()), "upsertDrugInfo");
}

// The live send of a row already in the outbox stops at its own short limit; the push sends the same
// rows with the limit of other writes.
TEST(EndpointRules, WrittenAheadSendsUseTheirOwnLimitAndThePushTheWriteLimit)
{
    Scripted s([](const auto &) { return Response::hang(); });
    const QJsonObject body { { QStringLiteral("amount"), 5 } };
    const auto ahead = ApiClient::Timeout::WrittenAhead;
    const QString d1 = QStringLiteral("d1");
    const QString delivered = QStringLiteral("delivered");
    s.api->setTimeouts(60000, 60000, 60000);
    s.api->setWrittenAheadTimeout(150);
    expectTimedOut(s.api->createOrder(body, ahead), "createOrder");
    expectTimedOut(s.api->recordPayment(QStringLiteral("o1"), body, QStringLiteral("pay-1"), ahead), "recordPayment");
    expectTimedOut(s.api->recordMovement(body, QStringLiteral("mov-1"), ahead), "recordMovement");
    expectTimedOut(s.api->changeDeliveryStatus(d1, delivered, std::nullopt, QStringLiteral("dlv-1"), ahead),
        "changeDeliveryStatus");
    expectTimedOut(
        s.api->driverChangeStatus(d1, delivered, std::nullopt, QStringLiteral("dlv-2"), ahead), "driverChangeStatus");

    s.api->setTimeouts(60000, 150, 60000);
    s.api->setWrittenAheadTimeout(60000);
    expectTimedOut(s.api->recordPayment(QStringLiteral("o1"), body, QStringLiteral("pay-1")), "push: recordPayment");
    expectTimedOut(s.api->recordMovement(body, QStringLiteral("mov-1")), "push: recordMovement");
    expectTimedOut(s.api->changeDeliveryStatus(d1, delivered, std::nullopt, QStringLiteral("dlv-1")),
        "push: changeDeliveryStatus");
    expectTimedOut(
        s.api->driverChangeStatus(d1, delivered, std::nullopt, QStringLiteral("dlv-2")), "push: driverChangeStatus");
}

TEST(EndpointRules, NullAndEmptyRepliesGiveNoneWhereNoneIsAllowed)
{
    QByteArray reply;
    Scripted s([&reply](const auto &) { return Response::json(200, reply); });
    for (const QByteArray &body : { QByteArray("null"), QByteArray(""), QByteArray("[]"), QByteArray("\"open\"") }) {
        SCOPED_TRACE(body.toStdString());
        reply = body;
        EXPECT_FALSE(await(s.api->currentWorkShift()).has_value());
        EXPECT_FALSE(await(s.api->currentCashSession()).has_value());
        EXPECT_FALSE(await(s.api->latestRelease()).has_value());
        EXPECT_FALSE(await(s.api->activeAd()).has_value());
        EXPECT_TRUE(await(s.api->whatsappSend(QStringLiteral("text"), QJsonObject())).isEmpty());
        EXPECT_EQ(await(s.api->nextProductBarcode()), QString());
        EXPECT_THROW(await(s.api->myFeatures()), TypeException);
    }
    reply = R"({"id": "s1", "startedAt": "2026-03-05T08:00:00.000Z"})";
    const auto shift = await(s.api->currentWorkShift());
    ASSERT_TRUE(shift.has_value());
    EXPECT_EQ(shift->value("id").toString(), "s1");
}

TEST(EndpointRules, BarcodeSentAsNumberComesBackAsText)
{
    Scripted s([](const auto &) { return Response::json(200, R"({"barcode": 6291041500213})"); });
    EXPECT_EQ(await(s.api->nextProductBarcode()), QStringLiteral("6291041500213"));
}

TEST(EndpointRules, CartItemRemovalThatFailsDoesNotReadTheCart)
{
    Scripted s([](const ScriptedServer::Request &request) {
        if (request.method == "DELETE")
            return Response::json(404, R"({"message": "العنصر غير موجود"})");
        return Response::json(200, R"({"items": [], "subtotal": 0})");
    });
    try {
        await(s.api->removePlatformCartItem(QStringLiteral("i1")));
        ADD_FAILURE() << "the removal did not fail";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.statusCode, 404);
        EXPECT_EQ(error.message, QStringLiteral("العنصر غير موجود"));
    }
    ASSERT_EQ(s.server.requests.size(), 1);
    EXPECT_EQ(s.server.requests[0].method, "DELETE");
}

TEST(EndpointRules, CartReadFailureAfterRemovalReachesTheCaller)
{
    Scripted s([](const ScriptedServer::Request &request) {
        if (request.method == "DELETE")
            return Response::json(204, "");
        return Response::json(500, R"({"message": "cart unavailable"})");
    });
    try {
        await(s.api->removePlatformCartItem(QStringLiteral("i1")));
        ADD_FAILURE() << "the cart read did not fail";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.statusCode, 500);
        EXPECT_EQ(error.message, QStringLiteral("cart unavailable"));
    }
    EXPECT_EQ(s.server.requests.size(), 2);
}

TEST(EndpointRules, PinSwitchMeetingAnExpiredTokenRenewsOnceAndRepeats)
{
    int pinSwitches = 0;
    Scripted s([&pinSwitches](const ScriptedServer::Request &request) {
        if (request.target == "/api/auth/pin-switch" && ++pinSwitches == 1)
            return Response::json(401, R"({"message": "expired"})");
        return Response::json(200, R"({"accessToken": "T-2", "refreshToken": "R-2", "user": {"id": "u9"}})");
    });
    int renewals = 0;
    s.api->onRefresh = [&]() -> QCoro::Task<bool> {
        ++renewals;
        s.api->accessToken = QStringLiteral("T-renewed");
        co_return true;
    };
    const QJsonObject reply = await(s.api->pinSwitch(QStringLiteral("u9"), QStringLiteral("4321")));
    EXPECT_EQ(reply.value("accessToken").toString(), "T-2");
    EXPECT_EQ(renewals, 1);
    ASSERT_EQ(s.server.requests.size(), 2);
    EXPECT_EQ(s.server.requests[1].header("authorization"), "Bearer T-renewed");
    // The switch hands the token to the session; the client keeps its own until then.
    EXPECT_EQ(s.api->accessToken, QStringLiteral("T-renewed"));
}

} // namespace
