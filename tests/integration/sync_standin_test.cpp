// The sync against the real stand-in: an offline sale that survives a restart and reaches the server
// once, a reply lost after the server committed, a mixed batch answered per client reference with
// the back-off on the injected clock, a delta with deletions, prices and rates applied exactly, and
// a pull that fails midway leaving the cache as it was, and a program killed while it saves a pull
// whose next start leaves nothing of it behind.
#include "data/currency.h"
#include "services/payment_writer.h"
#include "services/sale_writer.h"
#include "sync_device_support.h"
#include "utils/timers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace synctest;
namespace seed = standin::seed;

namespace {

class SyncStandinTest : public StandinTest
{
protected:
    qsizetype pushes() const { return standin.requests(QStringLiteral("/api/me/sync/push"), "POST").size(); }
    qsizetype pulls() const { return standin.requests(QStringLiteral("/api/me/sync/pull")).size(); }

    // Every cached row and meta value as text, to compare the cache before and after.
    QString snapshot()
    {
        return await(device.db->run([](SQLite::Database &connection) {
            QString out;
            for (const char *table : { "cached_products", "cached_variants", "cached_categories", "cached_warehouses",
                     "cached_stock", "cached_orders", "cached_serials", "sync_meta" }) {
                SQLite::Statement query(connection, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
                out += QString::fromLatin1(table) + QLatin1Char('\n');
                while (query.executeStep()) {
                    for (int i = 0; i < query.getColumnCount(); ++i)
                        out += QString::fromStdString(query.getColumn(i).getString()) + QLatin1Char('|');
                    out += QLatin1Char('\n');
                }
            }
            return out;
        }));
    }

    Device device;
};

TEST_F(SyncStandinTest, AnOfflineSaleSurvivesARestartAndReachesTheServerOnce)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    device.connectivity.goOffline();
    const QString sale = device.writeSale({ item(seed::kRiceVariant, 2, 18000) }, cash(36000));
    // Nothing went out while offline.
    EXPECT_EQ(pushes(), 0);

    // The program ends with the sale unsent and starts again on the same device.
    device.stop();
    device.start(standin.baseUrl());
    const qsizetype pullsBefore = pulls();
    await(device.state->restoreSession());
    ASSERT_TRUE(device.state->isAuthenticated());
    device.settle(standin, pullsBefore);

    const OutboxOrder row = device.row(sale);
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_TRUE(row.serverOrderNumber.value_or(QString()).startsWith(QStringLiteral("YAS-")));
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 0."));
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    EXPECT_EQ(serverCopies(standin, token, sale), 1);
    // The order came back with the pull that followed the push.
    const QList<CachedOrder> cached = await(device.db->cachedOrdersList());
    EXPECT_TRUE(std::any_of(
        cached.begin(), cached.end(), [&](const CachedOrder &o) { return o.orderNumber == row.serverOrderNumber; }));

    // Later syncs send it no more.
    const qsizetype sent = pushes();
    await(device.state->runSync());
    EXPECT_EQ(pushes(), sent);
    EXPECT_EQ(serverCopies(standin, token, sale), 1);
    // It went with the acting user of the device.
    const QJsonArray batch = QJsonDocument::fromJson(
        standin.requests(QStringLiteral("/api/me/sync/push")).last()[QStringLiteral("body")].toString().toUtf8())
                                 .object()
                                 .value(QStringLiteral("orders"))
                                 .toArray();
    ASSERT_EQ(batch.size(), 1);
    EXPECT_EQ(batch.first()[QStringLiteral("actorUserId")].toString(), s(seed::kEmployeeId));
    EXPECT_FALSE(batch.first().toObject().contains(QStringLiteral("_companyId")));
}

// The server commits the batch and dies before answering; the program is restarted too. The sale is
// sent again at the first sync after the server is back, and the server recognises it.
TEST_F(SyncStandinTest, AReplyLostAfterTheServerCommittedCreatesNoDuplicateOrder)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    const QString sale = device.writeSale({ item(seed::kRiceVariant, 1, 18000) }, cash(18000));
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/sync/push"), .crashAfterCommit = true });

    await(device.state->runSync());
    ASSERT_TRUE(standin.waitForExit());
    // The sale went out and its answer was lost: it may be on the server, and is not said as unsent.
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("عمليات لم يُعرف مصيرها: 1 — بانتظار الخادم"));
    OutboxOrder row = device.row(sale);
    EXPECT_EQ(row.status, QStringLiteral("pending"));
    // A reply that never came refuses nothing: the sale keeps all its attempts and is due again.
    EXPECT_EQ(row.attempts, 0);
    EXPECT_EQ(row.lastError, QStringLiteral("تعذّر الاتصال بالخادم"));
    EXPECT_EQ(row.nextRetryAt, std::nullopt);

    device.stop();
    standin.restart();
    device.start(standin.baseUrl());
    const qsizetype pullsBefore = pulls();
    await(device.state->restoreSession());
    device.settle(standin, pullsBefore);
    EXPECT_EQ(pushes(), 1);
    row = device.row(sale);
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    // The server held it already: it counts as sent.
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 0."));
    EXPECT_EQ(serverCopies(standin, standin.accessToken(s(seed::kOwnerPhone)), sale), 1);
}

// An hour without the server while the till believes it is online: each sale's live send fails and the
// strip says how many wait; a sync follows within seconds and then one every minute, none of which
// uses up an attempt or spaces the rows out. The sales reach the server at the first sync after it is
// back, each once.
TEST_F(SyncStandinTest, SalesMadeInAnHourWithoutTheServerGoAtTheFirstSyncAfterItsReturn)
{
    device.start(standin.baseUrl());
    FakeTimers timers;
    device.state->setTimers(timers);
    device.signIn(standin, seed::kEmployeePhone);
    const quint16 port = standin.port();
    standin.stop();

    const auto sell = [&](double quantity) {
        const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject order { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, quantity, 18000) } },
            { QStringLiteral("payments"), cash(18000 * quantity) } };
        const auto sold = await(sale_writer::sell(device.state->writer(), device.state->writerSession(), order));
        EXPECT_EQ(sold.message, sale_writer::postFailedMessage());
        return ref;
    };
    const auto waitingSays = [&](int count) {
        return testing_support::spinUntil(
            [&] { return device.state->syncMessage() == AppState::rowsWaitingText(count); });
    };

    QStringList sales { sell(1) };
    ASSERT_TRUE(waitingSays(1));
    timers.advance(std::chrono::seconds(5)); // the sync that follows the failed send
    ASSERT_TRUE(testing_support::spinUntil([&] { return !device.state->syncing(); }));
    for (int minute = 1; minute <= 60; ++minute) {
        device.clock.advanceSecs(60);
        if (minute == 30)
            sales << sell(2);
        await(device.state->runSync(true)); // the minute's background sync
        ASSERT_TRUE(waitingSays(int(sales.size()))) << "minute " << minute;
        for (const QString &sale : sales) {
            const OutboxOrder row = device.row(sale);
            ASSERT_EQ(row.status, QStringLiteral("pending"));
            ASSERT_EQ(row.attempts, 0);
            ASSERT_EQ(row.nextRetryAt, std::nullopt);
        }
    }
    EXPECT_TRUE(device.state->isOnline());

    standin.start(port);
    device.clock.advanceSecs(60);
    await(device.state->runSync(true));
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 2، فشل 0."));
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    for (const QString &sale : sales) {
        EXPECT_EQ(device.row(sale).status, QStringLiteral("synced"));
        EXPECT_EQ(serverCopies(standin, token, sale), 1);
    }
}

// After an outage, a row the server already held counts as sent, as the rows it takes now do: a sale and
// a payment whose live sends lost their answers after the server kept them (the sale known by its
// reference, the payment replayed under its key), and a sale made while the server was gone.
TEST_F(SyncStandinTest, RowsTheServerAlreadyHeldCountAsSentAfterAnOutage)
{
    device.start(standin.baseUrl());
    FakeTimers timers;
    device.state->setTimers(timers);
    device.signIn(standin, seed::kEmployeePhone);
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    const StandinProcess::Reply unpaid = standin.call("POST", QStringLiteral("/me/sales/orders"),
        QJsonObject { { QStringLiteral("clientRef"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("storeCustomerId"), s(seed::kCustomerWithRoom) },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, 2, 18000) } } },
        owner);
    ASSERT_EQ(unpaid.status, 201) << unpaid.body.toStdString();
    const QString orderId = unpaid.object().value(QStringLiteral("id")).toString();
    const auto sell = [&] {
        const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject order { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, 1, 18000) } },
            { QStringLiteral("payments"), cash(18000) } };
        return std::pair(
            ref, await(sale_writer::sell(device.state->writer(), device.state->writerSession(), order)).message);
    };
    const auto lostAfterCommit = [&](const char *path) {
        standin.injectFault({ .method = "POST",
            .path = QString::fromLatin1(path),
            .status = 503,
            .message = QStringLiteral("الخادم مشغول"),
            .afterHandler = true });
    };

    lostAfterCommit("/api/me/sales/orders");
    const auto [held, heldSaid] = sell();
    EXPECT_EQ(heldSaid, sale_writer::answerLostMessage());
    lostAfterCommit("/api/me/sales/orders/{id}/payments");
    const payment_writer::PaymentResult paid
        = await(payment_writer::record(device.state->writer(), device.state->writerSession(), orderId,
            { { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), 5000 } }));
    EXPECT_EQ(paid.message, payment_writer::answerLostMessage());

    const quint16 port = standin.port();
    standin.stop();
    const auto [unsent, unsentSaid] = sell();
    EXPECT_EQ(unsentSaid, sale_writer::postFailedMessage());

    standin.start(port);
    await(device.state->runSync());
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 3، فشل 0."));
    for (const QString &ref : { held, paid.clientRef, unsent })
        EXPECT_EQ(device.row(ref).status, QStringLiteral("synced")) << ref.toStdString();
    EXPECT_EQ(serverCopies(standin, owner, held), 1);
    EXPECT_EQ(serverCopies(standin, owner, unsent), 1);
    const QJsonArray payments = standin.call("GET", QStringLiteral("/me/sales/orders/") + orderId, std::nullopt, owner)
                                    .object()
                                    .value(QStringLiteral("payments"))
                                    .toArray();
    EXPECT_EQ(payments.size(), 1);
}

// A slow link: a full pull that keeps arriving in small pieces for far longer than its inactivity limit
// completes, since the limit counts silence only; meanwhile the strip shows how much has come. The
// program takes the reply compressed.
TEST_F(SyncStandinTest, AFullPullThatKeepsComingForLongerThanItsLimitCompletes)
{
    constexpr int kLimitMs = 600;
    device.start(standin.baseUrl());
    device.api->setTimeouts(15000, 30000, kLimitMs);
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/sync/pull"),
        .pieceBytes = 256,
        .pieceDelayMs = 100,
        .times = -1 });
    QStringList texts;
    QObject::connect(device.state.get(), &AppState::changed, [&] {
        const QString text = device.state->syncMessage().value_or(QString());
        if (texts.isEmpty() || texts.last() != text)
            texts.append(text);
    });
    QElapsedTimer took;
    took.start();
    device.signIn(standin, seed::kOwnerPhone);

    // The pieces' pauses alone outlast the limit several times over.
    EXPECT_GT(took.elapsed(), 3 * kLimitMs);
    EXPECT_EQ(pulls(), 1);
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0."));
    EXPECT_FALSE(await(device.db->activeProducts()).isEmpty());
    const QStringList downloading
        = texts.filter(QRegularExpression(QStringLiteral("^جارٍ تنزيل الكتالوج… \\d+ كيلوبايت$")));
    EXPECT_GE(downloading.size(), 3) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("جارٍ حفظ الكتالوج…")));
    const QJsonObject headers
        = standin.requests(QStringLiteral("/api/me/sync/pull")).last()[QStringLiteral("headers")].toObject();
    EXPECT_TRUE(headers.value(QStringLiteral("accept-encoding")).toString().contains(QStringLiteral("gzip")));
}

// A link that stops: a push or a pull that gets no byte for longer than its limit is a network failure
// like any other. No row uses up an attempt (the pull's case holds a sale made while the pull stalls,
// since the push before it would have sent one made earlier), the cache stays as it was, the stand-in
// stops making a reply once its client has gone, and the next sync goes through.
TEST_F(SyncStandinTest, AReplyThatStopsForLongerThanItsLimitIsANetworkFailure)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    device.api->setTimeouts(15000, 30000, 500);
    struct Case {
        QByteArray method;
        const char *path;
        qint64 attempts; // a read is tried four times, a write once
        bool saleDuringTheStall;
        const char *waiting; // the strip after the stall
        const char *after; // the strip once the next sync went through
    };
    const Case cases[] = {
        // The stalled push had reached the server: its sale may be there, and sent again, the sale is
        // known and counts as sent.
        { "POST", "/api/me/sync/push", 1, false, "عمليات لم يُعرف مصيرها: 1 — بانتظار الخادم",
            "تمّت المزامنة — رُفع 1، فشل 0." },
        { "GET", "/api/me/sync/pull", 4, true, "عمليات لم تُرسَل بعد: 1 — بانتظار الخادم",
            "تمّت المزامنة — رُفع 1، فشل 0." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QString sale;
        if (!c.saleDuringTheStall)
            sale = device.writeSale({ item(seed::kRiceVariant, 1, 18000) }, cash(18000));
        const QString before = snapshot();
        const qint64 cutBefore = qint64(standin.streams().value(QStringLiteral("cut")).toDouble());
        standin.injectFault({ .method = c.method,
            .path = QString::fromLatin1(c.path),
            .stallAfterBytes = 16,
            .stallMs = 20000,
            .times = -1 });

        auto running = device.state->runSync();
        if (c.saleDuringTheStall) {
            ASSERT_TRUE(testing_support::spinUntil(
                [&] { return standin.streams().value(QStringLiteral("open")).toInt() > 0; }));
            sale = device.writeSale({ item(seed::kRiceVariant, 1, 18000) }, cash(18000));
            EXPECT_EQ(device.row(sale).status, QStringLiteral("pending"));
        }
        await(std::move(running));
        EXPECT_EQ(device.state->syncMessage(), QString::fromUtf8(c.waiting));
        EXPECT_EQ(snapshot(), before);
        const OutboxOrder row = device.row(sale);
        EXPECT_EQ(row.attempts, 0);
        EXPECT_EQ(row.nextRetryAt, std::nullopt);
        // Well before the stall would have ended.
        EXPECT_TRUE(testing_support::spinUntil([&] {
            const QJsonObject streams = standin.streams();
            return streams.value(QStringLiteral("open")).toInt() == 0
                && qint64(streams.value(QStringLiteral("cut")).toDouble()) == cutBefore + c.attempts;
        })) << QJsonDocument(standin.streams()).toJson().toStdString();

        standin.clearFaults();
        await(device.state->runSync());
        EXPECT_EQ(device.state->syncMessage(), QString::fromUtf8(c.after));
        EXPECT_EQ(device.row(sale).status, QStringLiteral("synced"));
        EXPECT_EQ(serverCopies(standin, standin.accessToken(s(seed::kOwnerPhone)), sale), 1);
    }
}

// The strip says how the latest run ended: a background run that goes through after a failed one
// replaces the failure, though it moved no row and showed nothing while it ran.
TEST_F(SyncStandinTest, ARunThatGoesThroughAfterAFailedOneReplacesItsFailure)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    device.api->setTimeouts(15000, 30000, 500);
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/sync/pull"),
        .stallAfterBytes = 16,
        .stallMs = 20000,
        .times = -1 });
    await(device.state->runSync());
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("فشلت المزامنة: انتهت مهلة الاتصال بالخادم"));
    EXPECT_TRUE(device.state->syncFailed());

    standin.clearFaults();
    device.clock.advanceSecs(60);
    await(device.state->runSync(true)); // the minute's background sync
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0."));
    EXPECT_FALSE(device.state->syncFailed());
}

// The program of the next test, run as a process of its own on a folder and a stand-in the test gives:
// it signs in, and ends at once, as a killed process does, when its first full pull has been
// downloaded and is being written into the catalog.
constexpr char kKilledPullEnv[] = "VELMAR_KILLED_PULL"; // "<folder>|<base address>"

TEST(SyncKilledPull, ProgramThatIsKilledWhileItSavesItsFirstPull)
{
    const QStringList given = qEnvironmentVariable(kKilledPullEnv).split(u'|');
    if (given.size() != 2)
        GTEST_SKIP() << "run by APullKilledAfterItsDownloadLeavesNothingAtTheNextStart";
    AppDatabase db { QDir(given[0]).filePath(QStringLiteral("employee_app.sqlite")) };
    ApiClient api(given[1]);
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state(api, db, credentials, clock, connectivity, lifecycle);
    // Once the strip says the catalog is being saved, the pull has handed its reply to the writer.
    QObject::connect(&state, &AppState::changed, [&state] {
        if (state.syncMessage() == QStringLiteral("جارٍ حفظ الكتالوج…"))
            QTimer::singleShot(0, [] { std::_Exit(9); });
    });
    await(state.login(s(seed::kOwnerPhone), s(seed::kPassword), false));
    testing_support::spinUntil([] { return false; }, 20000);
    ADD_FAILURE() << "the pull never came to be saved";
}

// A program killed while it saves a full pull leaves the pull's reply beside the database (hundreds of
// megabytes at catalog size); the next start removes it, as it removes the half-built catalog file,
// and the folder holds the database and its one catalog only.
TEST_F(SyncStandinTest, APullKilledAfterItsDownloadLeavesNothingAtTheNextStart)
{
    const QString folder = device.folder.path();
    const auto named = [&](const QString &pattern) { return QDir(folder).entryList({ pattern }, QDir::Files); };
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKilledPullEnv), folder + u'|' + standin.baseUrl());
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=SyncKilledPull.ProgramThatIsKilledWhileItSavesItsFirstPull") });
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(program.exitCode(), 9) << program.readAllStandardOutput().toStdString();
    ASSERT_EQ(named(QStringLiteral("pull-*.json")).size(), 1);
    // A file of the user's own that only looks like one stays.
    QFile mine(QDir(folder).filePath(QStringLiteral("pull-request.json")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    device.start(standin.baseUrl());
    EXPECT_TRUE(await(device.db->activeProducts()).isEmpty());
    EXPECT_EQ(named(QStringLiteral("pull-*.json")), QStringList { QStringLiteral("pull-request.json") });
    EXPECT_TRUE(named(QStringLiteral("*.building")).isEmpty());
    EXPECT_EQ(named(QStringLiteral("employee_app.catalog.*.sqlite")).size(), 1);
}

TEST_F(SyncStandinTest, AMixedBatchIsAnsweredPerClientReferenceAndTheRefusedRowBacksOff)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    const QString good = device.writeSale({ item(seed::kRiceVariant, 1, 18000) }, cash(18000));
    const QString refused = device.writeSale({ item("var-nothing", 1, 100) });
    const QString earlier = device.writeSale({ item(seed::kSugarVariant, 1, 12500) });
    // The earlier sale reached the server already (a live post whose answer was lost).
    const QJsonObject earlierBody = outboxSendBody(device.row(earlier).payload);
    const StandinProcess::Reply direct = standin.call("POST", QStringLiteral("/me/sync/push"),
        QJsonObject { { QStringLiteral("orders"), QJsonArray { earlierBody } } }, *device.api->accessToken);
    ASSERT_EQ(direct.status, 200);

    await(device.state->runSync());
    // The sale the server held already counts as sent.
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 2، فشل 1."));
    EXPECT_EQ(device.row(good).status, QStringLiteral("synced"));
    EXPECT_EQ(device.row(earlier).status, QStringLiteral("synced"));
    EXPECT_EQ(device.row(earlier).serverOrderNumber,
        direct.object().value(QStringLiteral("results"))[0][QStringLiteral("orderNumber")].toString());
    OutboxOrder bad = device.row(refused);
    EXPECT_EQ(bad.status, QStringLiteral("pending"));
    EXPECT_EQ(bad.attempts, 1);
    EXPECT_EQ(bad.lastError, QStringLiteral("الصنف غير موجود"));

    const QList<int> waits = { 2, 4, 8, 16 };
    for (int failure = 1; failure <= 4; ++failure) {
        const qsizetype sent = pushes();
        device.clock.advanceSecs(waits.at(failure - 1) * 60 - 1);
        await(device.state->runSync(true));
        EXPECT_EQ(pushes(), sent) << "sent before its retry time, failure " << failure;
        device.clock.advanceSecs(1);
        await(device.state->runSync(true));
        EXPECT_EQ(pushes(), sent + 1) << "not sent at its retry time, failure " << failure;
        EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 1."));
    }
    bad = device.row(refused);
    EXPECT_EQ(bad.status, QStringLiteral("failed"));
    EXPECT_EQ(bad.attempts, 5);
}

TEST_F(SyncStandinTest, ADeltaAppliesDeletionsPricesAndRatesExactly)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kOwnerPhone);
    const QString lastPull = await(device.db->getMeta(QStringLiteral("last_pull_at"))).value_or(QString());
    ASSERT_FALSE(lastPull.isEmpty());
    ASSERT_FALSE(await(device.db->variantsOf(s(seed::kRiceProduct))).isEmpty());

    const QString token = *device.api->accessToken;
    ASSERT_EQ(
        standin.call("DELETE", QStringLiteral("/me/catalog/products/") + s(seed::kRiceProduct), std::nullopt, token)
            .status,
        200);
    ASSERT_EQ(standin
                  .call("PATCH", QStringLiteral("/me/catalog/products/") + s(seed::kCoffeeProduct),
                      QJsonObject { { QStringLiteral("basePrice"), 9.75 } }, token)
                  .status,
        200);
    ASSERT_EQ(
        standin
            .call("POST", QStringLiteral("/me/exchange-rate"),
                QJsonObject { { QStringLiteral("sellRate"), 15250.5 }, { QStringLiteral("buyRate"), 15000 } }, token)
            .status,
        201);

    await(device.state->runSync());
    ASSERT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0."));
    const QJsonObject request = standin.requests(QStringLiteral("/api/me/sync/pull")).last().toObject();
    EXPECT_EQ(request.value(QStringLiteral("query")).toObject().value(QStringLiteral("since")).toString(), lastPull);

    // The cache now holds exactly what a full pull of the server holds.
    const QJsonObject full = standin.call("GET", QStringLiteral("/me/sync/pull"), std::nullopt, token).object();
    QMap<QString, double> serverPrices;
    for (const QJsonValue &p : full.value(QStringLiteral("products")).toArray()) {
        if (p[QStringLiteral("isActive")].toBool(true))
            serverPrices.insert(p[QStringLiteral("id")].toString(), p[QStringLiteral("basePrice")].toDouble());
    }
    QMap<QString, double> cachedPrices;
    for (const CachedProduct &p : await(device.db->activeProducts()))
        cachedPrices.insert(p.id, p.basePrice);
    EXPECT_EQ(cachedPrices, serverPrices);
    EXPECT_FALSE(cachedPrices.contains(s(seed::kRiceProduct)));
    EXPECT_EQ(cachedPrices.value(s(seed::kCoffeeProduct)), 9.75);
    EXPECT_TRUE(await(device.db->variantsOf(s(seed::kRiceProduct))).isEmpty());
    EXPECT_TRUE(await(device.db->variantsByCode(QStringLiteral("nothing"))).isEmpty());

    QSet<QString> serverVariants;
    for (const QJsonValue &v : full.value(QStringLiteral("variants")).toArray())
        serverVariants.insert(v[QStringLiteral("id")].toString());
    QSet<QString> cachedVariants;
    for (const auto &list : await(device.db->variantsByProduct()))
        for (const CachedVariant &v : list)
            cachedVariants.insert(v.id);
    EXPECT_EQ(cachedVariants, serverVariants);
    EXPECT_FALSE(cachedVariants.contains(s(seed::kRiceVariant)));

    QHash<QString, qint64> serverStock;
    QHash<QString, QString> productOf;
    for (const QJsonValue &v : full.value(QStringLiteral("variants")).toArray())
        productOf.insert(v[QStringLiteral("id")].toString(), v[QStringLiteral("productId")].toString());
    for (const QJsonValue &level : full.value(QStringLiteral("stockLevels")).toArray()) {
        const QString product = productOf.value(level[QStringLiteral("variantId")].toString());
        if (!product.isEmpty())
            serverStock[product] += qint64(std::llround(level[QStringLiteral("quantity")].toDouble()));
    }
    EXPECT_EQ(await(device.db->stockByProduct()), serverStock);

    EXPECT_EQ(await(loadStoredRate(*device.db)), RatePair(15000, 15250.5));
    EXPECT_NE(await(device.db->getMeta(QStringLiteral("last_pull_at"))), lastPull);
}

TEST_F(SyncStandinTest, APullThatFailsMidwayLeavesTheCacheAsItWas)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kOwnerPhone);
    const QString token = *device.api->accessToken;
    ASSERT_EQ(standin
                  .call("PATCH", QStringLiteral("/me/catalog/products/") + s(seed::kCoffeeProduct),
                      QJsonObject { { QStringLiteral("basePrice"), 11.5 } }, token)
                  .status,
        200);
    const QString before = snapshot();

    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/sync/pull"), .malformed = true });
    await(device.state->runSync());
    EXPECT_EQ(device.state->syncMessage(), QStringLiteral("فشلت المزامنة: ردّ غير صالح من الخادم"));
    EXPECT_EQ(snapshot(), before);

    // The next pull asks from the same time and gets the change.
    await(device.state->runSync());
    const QList<CachedProduct> products = await(device.db->activeProducts());
    const auto coffee = std::find_if(
        products.begin(), products.end(), [](const CachedProduct &p) { return p.id == s(seed::kCoffeeProduct); });
    ASSERT_NE(coffee, products.end());
    EXPECT_EQ(coffee->basePrice, 11.5);
}

} // namespace
