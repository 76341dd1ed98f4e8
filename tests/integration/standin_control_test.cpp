// The stand-in's control area: injected faults, the request log, the clock and the reset, and its
// absence without --control; and reads that go on while the control area writes.
#include "data/api_client.h"
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <gtest/gtest.h>

using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {
QJsonObject riceOrder()
{
    // Each call draws a new clientRef, so two calls make two different orders, while one stored
    // result pushed twice is the same order to the server.
    return QJsonObject { { QStringLiteral("clientRef"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
        { QStringLiteral("items"),
            QJsonArray { QJsonObject { { QStringLiteral("variantId"), s(seed::kRiceVariant) },
                { QStringLiteral("quantity"), 1 }, { QStringLiteral("unitPrice"), 18000 } } } } };
}
} // namespace

class ControlTest : public StandinTest
{
protected:
    // Wraps the single order in the array the route takes, so its outcome is the first element of
    // the reply's results.
    StandinProcess::Reply push(const QJsonObject &order, const QString &token) const
    {
        return standin.call("POST", QStringLiteral("/me/sync/push"),
            QJsonObject { { QStringLiteral("orders"), QJsonArray { order } } }, token);
    }
};

TEST_F(ControlTest, StatusFaultAnswersWithoutRunningTheHandler)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // The fault names the full path with /api, while call() is given the path without it. No count
    // is set, and the last call of this test relies on that meaning one request.
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/exchange-rate"),
        .status = 503,
        .message = QStringLiteral("الخادم مشغول") });
    const QJsonObject rate { { QStringLiteral("sellRate"), 15500 }, { QStringLiteral("buyRate"), 15400 } };

    const auto failed = standin.call("POST", QStringLiteral("/me/exchange-rate"), rate, owner);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.message(), QStringLiteral("الخادم مشغول"));
    // The GET shares the fault's path but not its method, so it is answered normally and does not
    // use the fault up. isOwn is still false because the refused rate was not stored.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/exchange-rate"), std::nullopt, owner)
                  .object()
                  .value(QStringLiteral("isOwn")),
        QJsonValue(false));

    // Only the next request was faulty.
    EXPECT_EQ(standin.call("POST", QStringLiteral("/me/exchange-rate"), rate, owner).status, 201);
}

// A gateway that lost the server's answer: the write is made, its key keeps the real reply, and the
// client hears the status.
TEST_F(ControlTest, AStatusAfterTheHandlerKeepsTheWriteAndItsKey)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Counts afresh at every use with a GET, which the POST fault below leaves alone.
    const auto customers
        = [&] { return standin.call("GET", QStringLiteral("/me/customers"), std::nullopt, owner).array().size(); };
    const qsizetype before = customers();
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/customers"),
        .status = 502,
        .message = QStringLiteral("بوابة"),
        .afterHandler = true });
    const QJsonObject body { { QStringLiteral("name"), QStringLiteral("سعاد") } };
    // Both sends must carry this same key and the same body; with a new key the retry would be a
    // second customer.
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key",
        "6f1e8a52-77b4-4c36-9d0e-2b1f0c3a9e11" } };
    const auto lost = standin.call("POST", QStringLiteral("/me/customers"), body, owner, key);
    EXPECT_EQ(lost.status, 502);
    EXPECT_EQ(lost.message(), QStringLiteral("بوابة"));
    // The count has grown by one although the client heard 502.
    EXPECT_EQ(customers(), before + 1);
    const auto again = standin.call("POST", QStringLiteral("/me/customers"), body, owner, key);
    EXPECT_EQ(again.status, 201);
    // The header tells a replayed 201 from a second creation, and the unchanged count on the next
    // line confirms it.
    EXPECT_EQ(again.headers.value("idempotent-replayed"), QByteArray("true"));
    EXPECT_EQ(customers(), before + 1);
    // Without a status it is no fault.
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/_control/faults"),
                      QJsonObject { { QStringLiteral("path"), QStringLiteral("/api/me/customers") },
                          { QStringLiteral("afterHandler"), true } })
                  .status,
        400);
}

TEST_F(ControlTest, FaultOnARoutePatternMatchesEveryIdAndCountsDown)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    // Two uses are spent like this: the first customer takes one, the plain list takes none, the
    // second customer takes the other, so the last call gets 200.
    standin.injectFault(
        { .method = "GET", .path = QStringLiteral("/api/me/customers/{id}"), .status = 500, .times = 2 });
    EXPECT_EQ(
        standin.call("GET", QStringLiteral("/me/customers/") + s(seed::kCustomerNearLimit), std::nullopt, token).status,
        500);
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers"), std::nullopt, token).status, 200); // not the pattern
    EXPECT_EQ(
        standin.call("GET", QStringLiteral("/me/customers/") + s(seed::kCustomerWithRoom), std::nullopt, token).status,
        500);
    EXPECT_EQ(
        standin.call("GET", QStringLiteral("/me/customers/") + s(seed::kCustomerWithRoom), std::nullopt, token).status,
        200);
}

TEST_F(ControlTest, MalformedAndWrongShapeRepliesFollowACommittedWrite)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    // Kept in a variable because the second push has to repeat the same clientRef to be reported
    // as a duplicate.
    const QJsonObject order = riceOrder();
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/sync/push"), .malformed = true });
    const auto garbled = push(order, token);
    EXPECT_EQ(garbled.status, 200);
    // fromJson() returns a null document when the text does not parse, so the status alone would
    // not show the client that anything is wrong.
    EXPECT_TRUE(QJsonDocument::fromJson(garbled.body).isNull()) << garbled.body.toStdString();
    // The order was made all the same: the client's next push learns it is a duplicate.
    EXPECT_EQ(push(order, token).object().value(QStringLiteral("results"))[0][QStringLiteral("status")].toString(),
        QStringLiteral("duplicate"));

    // Here the reply is valid JSON of the wrong type, an array where the route answers an object.
    // The fault is spent after one call, so the next reply is an object again.
    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/company"), .wrongShape = true });
    const auto shaped = standin.call("GET", QStringLiteral("/me/company"), std::nullopt, token);
    EXPECT_EQ(shaped.status, 200);
    EXPECT_TRUE(shaped.json().isArray());
    EXPECT_TRUE(standin.call("GET", QStringLiteral("/me/company"), std::nullopt, token).json().isObject());
}

TEST_F(ControlTest, DelayedRequestStillAnswers)
{
    // Only the arrival of a normal answer is checked, not the time it took.
    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/app/version"), .delayMs = 200 });
    const auto reply = standin.call("GET", QStringLiteral("/app/version?platform=windows"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.object().contains(QStringLiteral("buildNumber")));
}

TEST_F(ControlTest, RequestLogShowsExactlyWhatTheClientSent)
{
    // The login goes through the real client, since the headers and body it adds by itself are
    // what the log has to show.
    ApiClient client(standin.baseUrl());
    await(client.login(s(seed::kOwnerPhone), s(seed::kPassword)));
    // The query is written already encoded, to see that the log keeps these exact characters.
    standin.call("GET", QStringLiteral("/me/customers?search=%D9%81+x&limit=2"), std::nullopt, *client.accessToken);

    const QJsonArray logins = standin.awaitRequests(QStringLiteral("/api/auth/login"), QByteArray(), 1);
    ASSERT_EQ(logins.size(), 1);
    const QJsonObject login = logins[0].toObject();
    EXPECT_EQ(login.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    const QJsonObject headers = login.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("ngrok-skip-browser-warning")).toString(), QStringLiteral("true"));
    EXPECT_TRUE(
        headers.value(QStringLiteral("content-type")).toString().startsWith(QStringLiteral("application/json")));
    // No token exists yet at login, so there is nothing to authorize with.
    EXPECT_FALSE(headers.contains(QStringLiteral("authorization")));
    // The log keeps the body as text, so it has to be parsed again.
    const QJsonObject body = QJsonDocument::fromJson(login.value(QStringLiteral("body")).toString().toUtf8()).object();
    EXPECT_EQ(body.value(QStringLiteral("phone")).toString(), s(seed::kOwnerPhone));

    const QJsonArray lists = standin.awaitRequests(QStringLiteral("/api/me/customers"), "GET", 1);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0][QStringLiteral("rawQuery")].toString(), QStringLiteral("search=%D9%81+x&limit=2"));
    // The decoded form of the same query: %D9%81 is the UTF-8 for ف and the plus sign stands for a
    // space.
    EXPECT_EQ(lists[0][QStringLiteral("query")][QStringLiteral("search")].toString(), QStringLiteral("ف x"));
    EXPECT_TRUE(lists[0][QStringLiteral("headers")][QStringLiteral("authorization")].toString().startsWith(
        QStringLiteral("Bearer ")));

    standin.clearRequests();
    EXPECT_TRUE(standin.requests().isEmpty());
}

TEST_F(ControlTest, RequestLogSaysHowManyEntriesItDropped)
{
    standin.call("GET", QStringLiteral("/app/version"));
    const auto log = standin.call("GET", QStringLiteral("/_control/requests"));
    ASSERT_EQ(log.status, 200);
    // The one entry is the version call; the request that reads the log is not part of its own
    // answer.
    EXPECT_EQ(log.array().size(), 1);
    EXPECT_EQ(log.headers.value("x-dropped-count"), "0");
}

TEST_F(ControlTest, AReadDoesNotWaitForAWriteInProgress)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // A write that holds the data store for a good while: many generated products in one transaction.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(standin.rootUrl() + QStringLiteral("/_control/catalog/bulk")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(120000);
    // Posted through a separate manager and not awaited, because call() hands back a finished
    // reply and the reads below must go out while this write is still running.
    QNetworkReply *bulk = network.post(request,
        QJsonDocument(QJsonObject { { QStringLiteral("companyId"), s(seed::kGrocery) },
                          { QStringLiteral("products"), 15000 }, { QStringLiteral("stockLevels"), 0 } })
            .toJson());
    bool sent = false;
    // A progress report with a total of zero or below says nothing about the body, so it is
    // ignored. Once set, the flag stays set.
    QObject::connect(bulk, &QNetworkReply::uploadProgress, bulk,
        [&sent](qint64 done, qint64 total) { sent = sent || (total > 0 && done == total); });
    // A reply that finishes early also ends the wait, so a failed upload does not spin for the
    // full 20 seconds.
    ASSERT_TRUE(testing_support::spinUntil([&] { return sent || bulk->isFinished(); }, 20000));

    // Reads answer from the data as last committed, whatever is being written.
    for (const QString &path : { QStringLiteral("/me/company"), QStringLiteral("/me/analytics/summary") }) {
        const auto read = standin.call("GET", path, std::nullopt, owner);
        EXPECT_EQ(read.status, 200) << path.toStdString();
        // A write that is over by now would mean the read may have waited for it. The 15000
        // products are there to make the write outlast both reads.
        EXPECT_FALSE(bulk->isFinished()) << path.toStdString() << " waited for the write";
    }
    ASSERT_TRUE(testing_support::spinUntil([&] { return bulk->isFinished(); }, 120000));
    EXPECT_EQ(bulk->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    bulk->deleteLater();
}

TEST_F(ControlTest, ResetGoesBackToTheSeed)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    ASSERT_EQ(standin
                  .call("POST", QStringLiteral("/me/customers"),
                      QJsonObject { { QStringLiteral("name"), QStringLiteral("مؤقت") } }, token)
                  .status,
        201);
    ASSERT_EQ(push(riceOrder(), token).status, 200);
    // The customer, the order and the clock are three separate pieces of state, and each is looked
    // at again after the reset.
    standin.advanceClock(std::chrono::hours(5));

    standin.reset();
    EXPECT_EQ(
        standin.call("GET", QStringLiteral("/me/customers"), std::nullopt, token).status, 401); // sessions are gone too
    // The old token is refused from here on, so the remaining checks need a new sign-in.
    const QString fresh = standin.accessToken(s(seed::kEmployeePhone));
    // The seed has 4 customers; the one created above would make it 5.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers"), std::nullopt, fresh).array().size(), 4);
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/sync/pull"), std::nullopt, fresh)
                  .object()
                  .value(QStringLiteral("orders"))
                  .toArray()
                  .size(),
        21);
    const auto clock = standin.call("GET", QStringLiteral("/_control/clock"));
    EXPECT_EQ(clock.object().value(QStringLiteral("offsetMs")).toInteger(), 0);
}

TEST_F(ControlTest, InvalidFaultIsRefused)
{
    // A path alone names no effect, neither a status nor a delay nor a damaged body.
    const auto reply = standin.call("POST", QStringLiteral("/_control/faults"),
        QJsonObject { { QStringLiteral("path"), QStringLiteral("/api/me/company") } });
    EXPECT_EQ(reply.status, 400);
}

TEST(ControlOff, WithoutTheFlagThereIsNoControlArea)
{
    // The fixture is not used because this server must run without the control area, so the test
    // creates and starts it itself.
    StandinProcess standin({ .control = false });
    standin.start();
    const auto reply = standin.call("GET", QStringLiteral("/_control/requests"));
    EXPECT_EQ(reply.status, 404);
    // The message names the method and path that were asked for, and the version call below shows
    // that the server is otherwise up.
    EXPECT_TRUE(reply.message().contains(QStringLiteral("GET /_control/requests")));
    EXPECT_EQ(standin.call("GET", QStringLiteral("/app/version?platform=windows")).status, 200);
}
