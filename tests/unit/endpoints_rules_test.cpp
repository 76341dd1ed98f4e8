// Endpoint rules beyond the wire format: which requests get the long inactivity limit, the
// replies that mean "none", the endpoints that make two requests or read text, and the keys of the
// writes that must not happen twice.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/unsure_writes.h"
#include "services/stock_movement.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>
#include <functional>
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
        await(std::move(task));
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

// A client whose keys of unsure writes are kept in a database file of its own, as the program keeps
// them; made again over the same file, it is the program started again.
struct KeptKeys {
    explicit KeptKeys(const QString &baseUrl, const QString &file, QString user = QStringLiteral("u1"))
        : db(file), writes(db), api(baseUrl)
    {
        db.setClock(clock);
        writes.setUserProbe([user] { return user; });
        api.setUnsureWrites(&writes);
        api.accessToken = QStringLiteral("T-1");
    }
    FakeClock clock { QDateTime(QDate(2026, 3, 5), QTime(9, 0)) };
    AppDatabase db;
    UnsureWrites writes;
    ApiClient api;
};

// A write that must not happen twice keeps its key while its outcome is not known: no reply after the
// request went out, a 5xx. The same write sent again goes with the same key, and its error says the
// server may hold it. A definite answer lets the key go, so the next send is a new write: a readable
// 2xx; a 2xx whose body was cut, unreadable or of another shape (the server took the write, said so,
// and the page shows it again); a replay of an earlier reply (said as one, never as a new success); any
// 4xx, 408 and 429 included (the server did nothing: a plain failure, tried later); a connection that
// was never made (said as not sent).
TEST(EndpointRules, AWriteKeepsItsKeyUntilADefiniteAnswer)
{
    struct Case {
        const char *name;
        Response first;
        bool thrown;
        WriteOutcome outcome;
        bool refusedConnection = false;
    };
    const Case cases[] = {
        { "no reply", Response::hang(), true, WriteOutcome::unsure },
        { "connection closed", Response::close(), true, WriteOutcome::unsure },
        { "server error", Response::json(500, R"({"message": "boom"})"), true, WriteOutcome::unsure },
        { "proxy page", Response::text(502, "<html>bad gateway</html>"), true, WriteOutcome::unsure },
        { "request timeout", Response::json(408, R"({"message": "بطيء"})"), true, WriteOutcome::none },
        { "too many requests", Response::json(429, R"({"message": "مهلاً"})"), true, WriteOutcome::none },
        { "cut reply", Response::cut(), true, WriteOutcome::unread },
        { "compressed reply cut", Response::json(201, R"({"id": "c1", "name": "سامر"})").gzipped().withoutLast(9), true,
            WriteOutcome::unread },
        { "unreadable reply", Response::text(201, "<html>created</html>"), true, WriteOutcome::unread },
        { "reply of another shape", Response::json(201, "[1]"), true, WriteOutcome::unread },
        { "replayed", Response::json(201, R"({"id": "c0"})").withHeader("Idempotent-Replayed", "true"), true,
            WriteOutcome::replayed },
        { "created", Response::json(201, R"({"id": "c1"})"), false, WriteOutcome::none },
        { "refused", Response::json(422, R"({"message": "الاسم مطلوب"})"), true, WriteOutcome::none },
        { "conflict", Response::json(409, R"({"message": "موجود"})"), true, WriteOutcome::none },
        { "not found", Response::json(404, R"({"message": "غير موجود"})"), true, WriteOutcome::none },
        { "unauthorised", Response::json(401, R"({"message": "انتهت الجلسة"})"), true, WriteOutcome::none },
        { "connection refused", Response::json(201, R"({"id": "c1"})"), true, WriteOutcome::none, true },
    };
    const QJsonObject body { { QStringLiteral("name"), QStringLiteral("سامر") } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        bool again = false;
        Scripted s([&](const auto &) { return again ? Response::json(201, R"({"id": "c1"})") : c.first; });
        const quint16 port = s.server.port();
        KeptKeys device(s.server.baseUrl(), folder.file(QStringLiteral("employee_app.sqlite")));
        device.api.setTimeouts(60000, 300, 60000);
        QSignalSpy told(&device.api, &ApiClient::wroteTo);
        if (c.refusedConnection)
            s.server.stop();
        std::exception_ptr failure;
        try {
            await(device.api.createCustomer(body));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_EQ(bool(failure), c.thrown);
        const bool kept = c.outcome == WriteOutcome::unsure;
        EXPECT_EQ(writeOutcomeOf(failure), c.outcome);
        EXPECT_EQ(isOutcomeUnsure(failure), kept);
        EXPECT_EQ(reloadAfter(failure), c.outcome != WriteOutcome::none);
        EXPECT_EQ(serverHolds(failure), c.outcome == WriteOutcome::unread || c.outcome == WriteOutcome::replayed);
        const QString said = failureText(failure);
        EXPECT_EQ(said.endsWith(unsureOutcomeText()), kept) << said.toStdString();
        EXPECT_EQ(said == unreadOutcomeText(), c.outcome == WriteOutcome::unread) << said.toStdString();
        EXPECT_EQ(said == replayedOutcomeText(), c.outcome == WriteOutcome::replayed) << said.toStdString();
        if (c.refusedConnection) {
            EXPECT_EQ(said, QStringLiteral("فشل: تعذّر الاتصال بالخادم"));
        }
        // "Later", not "may have been recorded": the server's sentence as a plain failure.
        if (c.first.status == 408 || c.first.status == 429) {
            EXPECT_EQ(said,
                QStringLiteral("فشل: ")
                    + QJsonDocument::fromJson(c.first.body).object().value(QStringLiteral("message")).toString());
        }
        EXPECT_EQ(await(device.writes.keptCount()), kept ? 1 : 0);
        // The pages that show customers hear of every write the server may hold, and of no other.
        EXPECT_EQ(told.count(), !failure || c.outcome != WriteOutcome::none ? 1 : 0);

        again = true;
        if (c.refusedConnection) {
            ASSERT_TRUE(s.server.listen(port));
        }
        const qsizetype firstSends = s.server.requests.size();
        await(device.api.createCustomer(body));
        ASSERT_EQ(s.server.requests.size(), firstSends + 1);
        if (c.refusedConnection)
            continue;
        const QByteArray key = s.server.requests[0].header("idempotency-key");
        EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(key)).isNull());
        // The network layer may send a request again on a connection that closed; it goes as it was.
        for (qsizetype i = 1; i < firstSends; ++i)
            EXPECT_EQ(s.server.requests[i].header("idempotency-key"), key);
        EXPECT_EQ(s.server.requests.last().header("idempotency-key") == key, kept);
        // The second send was answered: nothing is kept any more.
        EXPECT_EQ(await(device.writes.keptCount()), 0);
    }
}

// A change or a delete needs no key (sending it again does the same), but its lost answer is said as a
// keyed create's is: no reply after the request went out, a timeout or a 5xx may have been recorded,
// and the page reloads; a 2xx whose body was cut or of another shape was recorded; a refusal or a
// connection never made changed nothing.
TEST(EndpointRules, AChangeOrDeleteWhoseAnswerWasLostMayHaveBeenRecorded)
{
    struct Call {
        const char *name;
        std::function<QCoro::Task<>(ApiClient &)> make;
    };
    const QJsonObject body { { QStringLiteral("name"), QStringLiteral("ألبان") } };
    const Call calls[] = {
        { "PATCH",
            [body](ApiClient &api) -> QCoro::Task<> {
                auto call = api.updateCategory(QStringLiteral("c1"), body);
                co_await std::move(call);
            } },
        { "PUT",
            [body](ApiClient &api) -> QCoro::Task<> {
                auto call = api.upsertDrugInfo(QStringLiteral("p1"), body);
                co_await std::move(call);
            } },
        { "DELETE",
            [](ApiClient &api) -> QCoro::Task<> {
                auto call = api.deleteCategory(QStringLiteral("c1"));
                co_await std::move(call);
            } },
    };
    struct Case {
        const char *name;
        Response reply;
        WriteOutcome outcome;
        bool refusedConnection = false;
    };
    const Case cases[] = {
        { "no reply", Response::hang(), WriteOutcome::unsure },
        { "connection closed", Response::close(), WriteOutcome::unsure },
        { "unavailable", Response::json(503, R"({"message": "later"})"), WriteOutcome::unsure },
        { "proxy page", Response::text(502, "<html>bad gateway</html>"), WriteOutcome::unsure },
        { "request timeout", Response::json(408, "{}"), WriteOutcome::none },
        { "too many requests", Response::json(429, "{}"), WriteOutcome::none },
        { "cut reply", Response::cut(), WriteOutcome::unread },
        { "refused", Response::json(422, R"({"message": "الاسم مطلوب"})"), WriteOutcome::none },
        { "not found", Response::json(404, R"({"message": "غير موجود"})"), WriteOutcome::none },
        { "connection refused", Response::json(200, "{}"), WriteOutcome::none, true },
    };
    for (const Call &call : calls) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(call.name) + ": " + c.name);
            Scripted s([&](const auto &) { return c.reply; });
            s.api->setTimeouts(60000, 300, 60000);
            QSignalSpy told(s.api.get(), &ApiClient::wroteTo);
            if (c.refusedConnection)
                s.server.stop();
            std::exception_ptr failure;
            try {
                await(call.make(*s.api));
            } catch (...) {
                failure = std::current_exception();
            }
            ASSERT_TRUE(failure);
            EXPECT_EQ(writeOutcomeOf(failure), c.outcome);
            EXPECT_EQ(reloadAfter(failure), c.outcome != WriteOutcome::none);
            const QString said = failureText(failure);
            EXPECT_EQ(said.endsWith(unsureOutcomeText()), c.outcome == WriteOutcome::unsure) << said.toStdString();
            EXPECT_EQ(said == unreadOutcomeText(), c.outcome == WriteOutcome::unread) << said.toStdString();
            EXPECT_EQ(told.count(), c.outcome != WriteOutcome::none ? 1 : 0);
            for (const auto &request : s.server.requests)
                EXPECT_FALSE(request.headers.contains("idempotency-key"));
        }
    }
}

// A change answered with a 2xx of another shape was made.
TEST(EndpointRules, AChangeAnsweredInAnotherShapeWasRecorded)
{
    Scripted s([](const auto &) { return Response::json(200, "[1]"); });
    QSignalSpy told(s.api.get(), &ApiClient::wroteTo);
    std::exception_ptr failure;
    try {
        await(s.api->updateCategory(
            QStringLiteral("c1"), QJsonObject { { QStringLiteral("name"), QStringLiteral("ألبان") } }));
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(writeOutcomeOf(failure), WriteOutcome::unread);
    EXPECT_TRUE(serverHolds(failure));
    EXPECT_EQ(told.count(), 1);
}

// A kept key belongs to one write: the same user, method, path and body, for a day. It outlives the
// program, and goes with another body, path or user, and after 24 hours.
TEST(EndpointRules, AKeptKeyIsForTheSameWriteOnlyAndOutlivesARestart)
{
    Scripted s([](const auto &) { return Response::json(503, R"({"message": "later"})"); });
    testing_support::TempFolder folder;
    const QString file = folder.file(QStringLiteral("employee_app.sqlite"));
    const QJsonObject body { { QStringLiteral("quantity"), 10 },
        { QStringLiteral("batchNumber"), QStringLiteral("L-7") } };
    const auto keyOf = [&](int request) { return s.server.requests.at(request).header("idempotency-key"); };
    const auto attempt = [](auto task) {
        try {
            await(std::move(task));
        } catch (const ApiException &) { }
    };
    {
        KeptKeys device(s.server.baseUrl(), file);
        attempt(device.api.receiveBatch(body));
        attempt(device.api.receiveBatch(body));
        EXPECT_EQ(keyOf(1), keyOf(0));
        QJsonObject changed = body;
        changed.insert(QStringLiteral("quantity"), 11);
        attempt(device.api.receiveBatch(changed));
        EXPECT_NE(keyOf(2), keyOf(0));
        // The same body to another path is another write.
        attempt(device.api.createExpense(body));
        EXPECT_NE(keyOf(3), keyOf(0));
        EXPECT_NE(keyOf(3), keyOf(2));
    }
    {
        KeptKeys restarted(s.server.baseUrl(), file);
        attempt(restarted.api.receiveBatch(body));
        EXPECT_EQ(keyOf(4), keyOf(0));
        restarted.clock.advanceSecs(UnsureWrites::kKeepSecs - 1);
        attempt(restarted.api.receiveBatch(body));
        EXPECT_EQ(keyOf(5), keyOf(0));
        restarted.clock.advanceSecs(1);
        attempt(restarted.api.receiveBatch(body));
        EXPECT_NE(keyOf(6), keyOf(0));
    }
    {
        KeptKeys otherUser(s.server.baseUrl(), file, QStringLiteral("u2"));
        attempt(otherUser.api.receiveBatch(body));
        EXPECT_NE(keyOf(7), keyOf(6));
    }
}

TEST(EndpointRules, LargeRepliesAreReadAsSmallOnesAre)
{
    // Past the size read off the UI thread: a list, a body that is not JSON, and an error with its message.
    QByteArray list = "[";
    for (int i = 0; i < 20000; ++i)
        list += (i ? "," : "") + QByteArray(R"({"id": "p)") + QByteArray::number(i) + R"(", "name": "منتج"})";
    list += "]";
    ASSERT_GT(list.size(), 256 * 1024);
    const QByteArray error = R"({"message": "عطل", "padding": ")" + QByteArray(300 * 1024, 'x') + R"("})";
    int call = 0;
    Scripted s([&](const auto &) {
        ++call;
        if (call == 1)
            return Response::json(200, list);
        if (call == 2)
            return Response::json(200, list.left(list.size() - 1));
        return Response::json(500, error);
    });
    const QList<QJsonObject> products = await(s.api->listProducts());
    ASSERT_EQ(products.size(), 20000);
    EXPECT_EQ(products.last().value(QStringLiteral("id")).toString(), QStringLiteral("p19999"));
    EXPECT_EQ(products.first().value(QStringLiteral("name")).toString(), QStringLiteral("منتج"));
    EXPECT_THROW(await(s.api->listProducts()), FormatException);
    try {
        await(s.api->listProducts());
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 500);
        EXPECT_EQ(e.message, QStringLiteral("عطل"));
    }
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

// Only a write the server never took is said as a failure, in the words of its page; one it may hold is
// said under the name of what was written, when the page gave one, and one it holds as done: neither
// says "فشل".
TEST(EndpointRules, AWriteTheServerMayHoldIsSaidUnderItsNameNeverAsAFailure)
{
    const auto marked = [](auto error, WriteOutcome outcome) {
        error.markOutcome(outcome);
        return std::make_exception_ptr(error);
    };
    const std::exception_ptr refused = marked(ApiException(QStringLiteral("الملف كبير"), 413), WriteOutcome::none);
    const std::exception_ptr unsure = marked(ApiException(QStringLiteral("خطأ داخلي"), 500), WriteOutcome::unsure);
    const std::exception_ptr unread = marked(
        NetworkException(QStringLiteral("cut"), false, NetworkException::Reach::unknown, 201), WriteOutcome::unread);
    const std::exception_ptr replayed = std::make_exception_ptr(ReplayedWriteException());
    const QString lost = QStringLiteral("خطأ داخلي — ") + unsureOutcomeText();
    struct Case {
        const char *name;
        std::exception_ptr error;
        FailureWords words;
        QString said;
    };
    const Case cases[] = {
        { "refused, plain", refused, FailureWords(), QStringLiteral("فشل: الملف كبير") },
        { "refused, named", refused, failedTo(QStringLiteral("رفع الصورة")),
            QStringLiteral("فشل رفع الصورة: الملف كبير") },
        { "refused, could not", refused, couldNot(QStringLiteral("إنشاء محادثة")),
            QStringLiteral("تعذّر إنشاء محادثة: الملف كبير") },
        { "refused, the server's sentence", refused, causeAlone(), QStringLiteral("الملف كبير") },
        { "refused, a sentence of its own", refused, stock_movement::patchWords(),
            QStringLiteral("تعذّر تحديث بيانات المنتج") },
        { "unsure, plain", unsure, FailureWords(), lost },
        { "unsure, named", unsure, failedTo(QStringLiteral("رفع الصورة")), QStringLiteral("رفع الصورة: ") + lost },
        { "unsure, could not", unsure, couldNot(QStringLiteral("إنشاء محادثة")),
            QStringLiteral("إنشاء محادثة: ") + lost },
        { "unsure, the server's sentence", unsure, causeAlone(), lost },
        { "unsure, a sentence of its own", unsure, stock_movement::patchWords(),
            QStringLiteral("تحديث بيانات المنتج: ") + lost },
        { "unread, named", unread, failedTo(QStringLiteral("الحفظ")), unreadOutcomeText() },
        { "replayed, named", replayed, failedTo(QStringLiteral("الحفظ")), replayedOutcomeText() },
        { "replayed, plain", replayed, FailureWords(), replayedOutcomeText() },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureText(c.error, c.words), c.said) << c.name;
        if (c.error != refused) {
            EXPECT_FALSE(failureText(c.error, c.words).contains(QStringLiteral("فشل"))) << c.name;
        }
    }
}

// A PIN switch is a question, as a sign-in is: however it fails, the server recorded nothing the
// program must account for. Its failure is the server's sentence (or the network's) alone, the pages
// are not told of a write, and nothing is kept.
TEST(EndpointRules, APinSwitchIsAQuestionWhateverItsAnswer)
{
    struct Case {
        const char *name;
        Response answer;
        const char *said;
    };
    const Case cases[] = {
        { "locked after wrong PINs", Response::json(429, R"({"message": "أُوقف التبديل بالرمز مؤقتاً"})"),
            "أُوقف التبديل بالرمز مؤقتاً" },
        { "wrong PIN", Response::json(422, R"({"message": "الرمز غير صحيح"})"), "الرمز غير صحيح" },
        { "server error", Response::json(503, R"({"message": "الخادم مشغول"})"), "الخادم مشغول" },
        { "proxy page", Response::text(502, "<html>bad gateway</html>"), "خطأ في الاتصال" },
        { "connection closed", Response::close(), "تعذّر الاتصال بالخادم" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s([&](const auto &) { return c.answer; });
        QSignalSpy wrote(s.api.get(), &ApiClient::wroteTo);
        std::exception_ptr failure;
        try {
            await(s.api->pinSwitch(QStringLiteral("u9"), QStringLiteral("4321")));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(writeOutcomeOf(failure), WriteOutcome::none);
        EXPECT_EQ(errorText(failure), QString::fromUtf8(c.said));
        EXPECT_EQ(wrote.size(), 0);
    }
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
