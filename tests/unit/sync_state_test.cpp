// The application state at run time over fake connectivity and lifecycle: the sync run with its
// status texts and one run at a time, the background sync's conditions, reconnection and resume,
// the feature reload, and the expiry state with its once-a-day notice.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "services/sale_writer.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

const QByteArray kLogin = R"({"accessToken": "A", "refreshToken": "R",
    "user": {"id": "u1", "name": "ليلى", "role": "company_owner", "companyId": "c1"}})";

class StateRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db.setClock(clock);
        state = std::make_unique<AppState>(*api, db, credentials, clock, connectivity, lifecycle);
    }

    int count(const QByteArray &path) const
    {
        return int(std::count_if(server.requests.begin(), server.requests.end(),
            [&](const auto &r) { return r.target.split('?').first() == "/api" + path; }));
    }

    // Signs in and waits for the sync, the feature reload and the shift load that sign-in starts.
    void signIn()
    {
        await(state->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        ASSERT_TRUE(testing_support::spinUntil(
            [&] { return !state->syncing() && count("/me/features") >= 1 && count("/me/shifts/current") >= 1; }));
        QCoreApplication::processEvents();
    }

    void addSale(const QString &ref)
    {
        OutboxOrdersCompanion row;
        row.clientRef = ref;
        row.warehouseId = QStringLiteral("w1");
        row.payload = QStringLiteral("{\"clientRef\": \"%1\"}").arg(ref);
        row.createdAt = clock.now();
        row.companyId = QStringLiteral("c1");
        await(db.enqueueOrder(row));
    }

    void waitForSyncEnd()
    {
        ASSERT_TRUE(testing_support::spinUntil([&] { return !state->syncing(); }));
    }

    QByteArray pullReply = R"({"serverTime": "2026-03-05T07:00:00.000Z"})";
    // Runs once, inside the server's answer to the next pull, before the reply leaves.
    std::function<void()> onPull;
    int pullStatus = 200;
    QByteArray pushReply = R"({"results": []})";
    int pushStatus = 200;
    // The push meets a network failure (the connection closed without a reply).
    bool pushCloses = false;
    QByteArray features = R"({"platformStoreEnabled": true})";
    int featuresStatus = 200;
    QByteArray company = R"({"expiryAlertConfig": {"enabled": true}})";
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        const QByteArray path = r.target.split('?').first();
        if (path == "/api/auth/login")
            return Response::json(200, kLogin);
        if (path == "/api/me/sync/pull") {
            if (onPull) {
                const auto hook = std::exchange(onPull, nullptr);
                hook();
            }
            return Response::json(pullStatus, pullReply);
        }
        if (path == "/api/me/sync/push")
            return pushCloses ? Response::close() : Response::json(pushStatus, pushReply);
        if (path == "/api/me/sales/orders")
            return Response::close();
        if (path == "/api/me/features")
            return Response::json(featuresStatus, features);
        if (path == "/api/me/company")
            return Response::json(200, company);
        if (path == "/api/me/shifts/current")
            return Response::json(200, "null");
        // Writes of the back office, accepted.
        if (path == "/api/me/catalog/products/p1" || path == "/api/me/customers")
            return Response::json(200, R"({"id": "x"})");
        return Response::json(404, R"({"message": "not scripted"})");
    } };
    testing_support::TempFolder folder;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime(QDate(2026, 3, 5), QTime(9, 0)) };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppState> state;
};

TEST_F(StateRunTest, TheStateMakesItsSyncServiceAndOfflineRepository)
{
    EXPECT_EQ(&state->sync(), &state->sync());
    EXPECT_EQ(&state->offline(), &state->offline());
    EXPECT_TRUE(state->isOnline());
    EXPECT_EQ(state->expirySummary(), ExpirySummary::empty());
}

TEST_F(StateRunTest, ASyncShowsItsProgressAndThenTheCounts)
{
    signIn();
    addSale(QStringLiteral("s1"));
    addSale(QStringLiteral("s2"));
    pushReply = R"({"results": [{"clientRef": "s1", "status": "created", "orderNumber": "1"},
                                {"clientRef": "s2", "status": "error", "message": "no"}]})";
    QStringList texts;
    QObject::connect(state.get(), &AppState::changed, [&] { texts.append(state->syncMessage().value_or(QString())); });
    await(state->runSync());
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.first(), QStringLiteral("جارٍ المزامنة…"));
    EXPECT_EQ(state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 1."));
    EXPECT_FALSE(state->syncing());
}

// A sale whose push may have reached the server (a 5xx, a reply that cannot be read) is counted as
// unsure, never as failed; one the server refused, or answered "later", failed.
TEST_F(StateRunTest, ARowWhoseAnswerWasLostIsCountedAsUnsureNotFailed)
{
    signIn();
    struct Case {
        const char *name;
        int status;
        QByteArray reply;
        const char *said;
    };
    const Case cases[] = {
        { "unavailable after its commit", 503, R"({"message": "later"})",
            "تمّت المزامنة — رُفع 0، فشل 0، لم يُعرف مصير 1." },
        { "results that cannot be read", 200, R"({"results": {"s1": "created"}})",
            "تمّت المزامنة — رُفع 0، فشل 0، لم يُعرف مصير 1." },
        { "refused", 422, R"({"message": "no"})", "تمّت المزامنة — رُفع 0، فشل 1." },
        { "too many requests", 429, R"({"message": "later"})", "تمّت المزامنة — رُفع 0، فشل 1." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString ref = QString::fromUtf8(c.name);
        addSale(ref);
        pushStatus = c.status;
        pushReply = c.reply;
        await(state->runSync());
        EXPECT_EQ(state->syncMessage(), QString::fromUtf8(c.said));
        EXPECT_FALSE(state->syncFailed());
        await(db.deleteOutbox(ref));
    }
}

struct SilentCase {
    const char *name;
    bool silent;
    bool rowToPush;
    int pullStatus;
    const char *expected; // nullptr: the previous text stays
};

class RunSyncTexts : public StateRunTest, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P(RunSyncTexts, StatusTextFollowsTheOutcome)
{
    const SilentCase &c = GetParam();
    signIn();
    const std::optional<QString> previous = state->syncMessage();
    ASSERT_EQ(previous, QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0."));
    if (c.rowToPush) {
        addSale(QStringLiteral("s1"));
        pushReply = R"({"results": [{"clientRef": "s1", "status": "created"}]})";
    }
    pullStatus = c.pullStatus;
    pullReply = c.pullStatus == 200 ? QByteArray(R"({"serverTime": "2026-03-05T08:00:00.000Z"})")
                                    : QByteArray(R"({"message": "صيانة"})");
    await(state->runSync(c.silent));
    EXPECT_EQ(state->syncMessage(), c.expected ? std::optional<QString>(QString::fromUtf8(c.expected)) : previous);
    EXPECT_FALSE(state->syncing());
}

INSTANTIATE_TEST_SUITE_P(Runs, RunSyncTexts,
    ::testing::Values(SilentCase { "ShownRunWithNothing", false, false, 200, "تمّت المزامنة — رُفع 0، فشل 0." },
        SilentCase { "SilentRunWithNothingKeepsText", true, false, 200, nullptr },
        SilentCase { "SilentRunThatPushed", true, true, 200, "تمّت المزامنة — رُفع 1، فشل 0." },
        SilentCase { "ShownRunFailing", false, true, 503, "فشلت المزامنة: صيانة" },
        SilentCase { "SilentRunFailingKeepsText", true, false, 503, nullptr }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StateRunTest, OnlyOneSyncRunsAtATime)
{
    signIn();
    const int pulls = count("/me/sync/pull");
    auto first = state->runSync();
    EXPECT_TRUE(state->syncing());
    await(state->runSync()); // waits for the run going, queues nothing
    EXPECT_FALSE(state->syncing());
    EXPECT_EQ(count("/me/sync/pull"), pulls + 1);
    await(std::move(first));
    EXPECT_EQ(count("/me/sync/pull"), pulls + 1);
}

TEST_F(StateRunTest, AFreshSyncWaitsForTheRunGoingThenPushesWhatWasWrittenMeanwhile)
{
    signIn();
    const int pulls = count("/me/sync/pull");
    pushReply = R"({"results": [{"clientRef": "late", "status": "created", "orderNumber": "7"}]})";
    auto going = state->runSync(true);
    ASSERT_TRUE(state->syncing());
    addSale(QStringLiteral("late"));
    await(state->runFreshSync());
    EXPECT_FALSE(state->syncing());
    EXPECT_EQ(count("/me/sync/pull"), pulls + 2);
    const QList<OutboxOrder> rows = await(db.allOutbox());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("synced"));
    await(std::move(going));
}

TEST_F(StateRunTest, AWriteThatChangesTheTillIsFollowedByASyncEvenAfterARunHasPulled)
{
    signIn();
    const int pulls = count("/me/sync/pull");
    // Waits for the runs to end, and a few turns more, in which a run too many would have started.
    const auto runsEndAt = [&](int expected) {
        EXPECT_TRUE(
            testing_support::spinUntil([&] { return !state->syncing() && count("/me/sync/pull") >= expected; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(state->syncing());
        EXPECT_EQ(count("/me/sync/pull"), expected);
    };
    // Nothing running: the product saved is pulled at once.
    await(api->updateProduct(QStringLiteral("p1"), QJsonObject { { QStringLiteral("name"), QStringLiteral("شاي") } }));
    runsEndAt(pulls + 1);

    // Writes that land while a run is already pulling: the pull may not hold them, so one more run
    // follows, which they all share.
    onPull = [&] {
        for (int i = 0; i < 2; ++i)
            spawn(state->syncAfterWrite(), QStringLiteral("write during the pull"));
    };
    auto going = state->runSync(true);
    await(std::move(going));
    runsEndAt(pulls + 3);

    // A write that does not change what the till sells starts nothing.
    await(api->createCustomer(QJsonObject { { QStringLiteral("name"), QStringLiteral("سامر") } }));
    runsEndAt(pulls + 3);
}

TEST_F(StateRunTest, ResumingWhileSignedOutOrOfflineSyncsNothing)
{
    lifecycle.emitState(AppLifecycleState::resumed);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());

    signIn();
    const int pulls = count("/me/sync/pull");
    const int featureLoads = count("/me/features");
    connectivity.goOffline();
    lifecycle.emitState(AppLifecycleState::resumed);
    ASSERT_TRUE(testing_support::spinUntil([&] { return count("/me/features") > featureLoads; }));
    waitForSyncEnd();
    EXPECT_EQ(count("/me/sync/pull"), pulls);

    lifecycle.emitState(AppLifecycleState::inactive);
    lifecycle.emitState(AppLifecycleState::hidden);
    QCoreApplication::processEvents();
    EXPECT_EQ(count("/me/features"), featureLoads + 1);
}

TEST_F(StateRunTest, ResumingOnlineRunsASilentSyncAndReloadsFeatures)
{
    signIn();
    const int pulls = count("/me/sync/pull");
    const std::optional<QString> text = state->syncMessage();
    features = R"({"platformStoreEnabled": false})";
    lifecycle.emitState(AppLifecycleState::resumed);
    EXPECT_TRUE(state->syncing());
    ASSERT_TRUE(testing_support::spinUntil([&] { return !state->syncing() && !state->platformStoreEnabled(); }));
    EXPECT_EQ(count("/me/sync/pull"), pulls + 1);
    EXPECT_EQ(state->syncMessage(), text);
}

TEST_F(StateRunTest, ConnectivityEventsSetTheOnlineFlag)
{
    QSignalSpy changed(state.get(), &AppState::changed);
    connectivity.emitKinds({});
    EXPECT_TRUE(state->isOnline());
    connectivity.goOffline();
    EXPECT_FALSE(state->isOnline());
    connectivity.goOffline();
    EXPECT_EQ(changed.count(), 3); // also when nothing changed
    connectivity.emitKinds({ ConnectionKind::wifi, ConnectionKind::none });
    EXPECT_FALSE(state->isOnline());
    // Signed out: a reconnection only sets the flag.
    connectivity.goOnline();
    EXPECT_TRUE(state->isOnline());
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(StateRunTest, AReconnectionWhileSignedInRunsAShownSync)
{
    signIn();
    connectivity.goOffline();
    const int pulls = count("/me/sync/pull");
    connectivity.emitKinds({ ConnectionKind::ethernet });
    EXPECT_TRUE(state->syncing());
    EXPECT_EQ(state->syncMessage(), QStringLiteral("جارٍ المزامنة…"));
    waitForSyncEnd();
    EXPECT_EQ(count("/me/sync/pull"), pulls + 1);
    // Online to online is no reconnection.
    connectivity.goOnline();
    EXPECT_FALSE(state->syncing());
}

struct FeatureCase {
    const char *name;
    int status;
    QByteArray reply;
    bool expected;
};

class FeatureReload : public StateRunTest, public ::testing::WithParamInterface<FeatureCase>
{
};

TEST_P(FeatureReload, OnlyABooleanFalseSwitchesThePlatformStoreOff)
{
    features = R"({"platformStoreEnabled": false})";
    signIn();
    ASSERT_FALSE(state->platformStoreEnabled());
    features = GetParam().reply;
    featuresStatus = GetParam().status;
    await(state->loadFeatures());
    EXPECT_EQ(state->platformStoreEnabled(), GetParam().expected);
    EXPECT_EQ(QSettings().value(QStringLiteral("platform_store_enabled")).toBool(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, FeatureReload,
    ::testing::Values(FeatureCase { "True", 200, R"({"platformStoreEnabled": true})", true },
        FeatureCase { "Missing", 200, "{}", true },
        FeatureCase { "FalseAsText", 200, R"({"platformStoreEnabled": "false"})", true },
        FeatureCase { "FailureChangesNothing", 500, R"({"message": "x"})", false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StateRunTest, FeaturesAreNotAskedForWhileSignedOut)
{
    await(state->loadFeatures());
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(StateRunTest, ASyncRefreshesTheExpiryStateAndNotifiesOncePerDay)
{
    pullReply = R"({"products": [
        {"id": "gone", "name": "حليب", "expiryDate": "2026-03-01"},
        {"id": "soon", "name": "لبن", "expiryDate": "2026-03-08"},
        {"id": "far", "name": "أرز", "expiryDate": "2027-03-08"}],
        "serverTime": "2026-03-05T08:00:00.000Z"})";
    signIn();
    EXPECT_EQ(state->expirySummary().expiredCount, 1);
    EXPECT_EQ(state->expirySummary().expiringCount, 1);
    EXPECT_EQ(await(db.getMeta(QStringLiteral("expiry_notified_on"))), QStringLiteral("2026-03-05"));
    EXPECT_EQ(count("/me/company"), 1);

    // The settings are fetched at most hourly; the notice day moves with the clock.
    clock.advanceSecs(24 * 3600);
    await(state->runSync());
    EXPECT_EQ(await(db.getMeta(QStringLiteral("expiry_notified_on"))), QStringLiteral("2026-03-06"));
    EXPECT_EQ(count("/me/company"), 2);
    EXPECT_EQ(state->expirySummary().expiredCount, 1);
    EXPECT_EQ(state->expirySummary().expiringCount, 1);
}

TEST_F(StateRunTest, NoNoticeIsKeptWhenNothingExpires)
{
    signIn();
    EXPECT_EQ(state->expirySummary(), ExpirySummary::empty());
    EXPECT_EQ(await(db.getMeta(QStringLiteral("expiry_notified_on"))), std::nullopt);
}

TEST_F(StateRunTest, RecomputingWithFreshSettingsFetchesThemAndNotifies)
{
    pullReply
        = R"({"products": [{"id": "gone", "name": "حليب", "expiryDate": "2026-03-01"}], "serverTime": "2026-03-05T08:00:00.000Z"})";
    signIn();
    ASSERT_EQ(state->expirySummary().expiredCount, 1);
    company = R"({"expiryAlertConfig": {"enabled": false}})";

    await(state->recomputeExpiry());
    EXPECT_EQ(count("/me/company"), 1);
    EXPECT_EQ(state->expirySummary().expiredCount, 1);

    QSignalSpy changed(state.get(), &AppState::changed);
    await(state->recomputeExpiry(true));
    EXPECT_EQ(count("/me/company"), 2);
    EXPECT_EQ(state->expirySummary(), ExpirySummary::disabled());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(StateRunTest, RecomputingRaisesADatabaseFailure)
{
    db.shutdown();
    EXPECT_THROW(await(state->recomputeExpiry()), StateError);
}

// The push could not reach the server: the run ends there instead of waiting on a pull as well, and
// from then on the strip says how many rows wait, silent runs or not, until a run succeeds. A row that
// went out and lost its answer may be on the server: it is said as unsure, not as unsent.
TEST_F(StateRunTest, ARunThatCannotReachTheServerEndsAtThePush)
{
    signIn();
    addSale(QStringLiteral("s1"));
    pushCloses = true;
    const int pulls = count("/me/sync/pull");
    const int companyReads = count("/me/company");
    await(state->runSync());
    EXPECT_EQ(state->syncMessage(), QStringLiteral("عمليات لم يُعرف مصيرها: 1 — بانتظار الخادم"));
    EXPECT_EQ(count("/me/sync/pull"), pulls);
    EXPECT_EQ(count("/me/company"), companyReads);
    EXPECT_FALSE(state->syncing());
    const QList<OutboxOrder> rows = await(db.allOutbox());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("pending"));
    EXPECT_EQ(rows.first().attempts, 0);

    // A sale made meanwhile counts too, as not sent yet; a silent run that fails again sends it, and
    // its answer is lost as well.
    addSale(QStringLiteral("s2"));
    const QString oneOfEach = QStringLiteral("عمليات لم تُرسَل بعد: 1، ولم يُعرف مصير 1 — بانتظار الخادم");
    ASSERT_TRUE(testing_support::spinUntil([&] { return state->syncMessage() == oneOfEach; }));
    await(state->runSync(true));
    const QString twoWait = QStringLiteral("عمليات لم يُعرف مصيرها: 2 — بانتظار الخادم");
    ASSERT_TRUE(testing_support::spinUntil([&] { return state->syncMessage() == twoWait; }));

    // Shown while a shown run goes, back after it fails.
    QStringList texts;
    const auto listening = QObject::connect(
        state.get(), &AppState::changed, [&] { texts.append(state->syncMessage().value_or(QString())); });
    await(state->runSync());
    QObject::disconnect(listening);
    EXPECT_EQ(texts.value(0), QStringLiteral("جارٍ المزامنة…"));
    EXPECT_EQ(state->syncMessage(), twoWait);

    // The first run that succeeds ends it, silent or not.
    pushCloses = false;
    pushReply = R"({"results": [{"clientRef": "s1", "status": "created", "orderNumber": "1"},
                                {"clientRef": "s2", "status": "created", "orderNumber": "2"}]})";
    await(state->runSync(true));
    EXPECT_EQ(state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 2، فشل 0."));
}

// A sale whose live send cannot reach the server: the strip says so at once, and a sync follows a few
// seconds later instead of at the next minute's tick.
TEST_F(StateRunTest, ALiveSendThatCannotReachTheServerIsFollowedByASyncWithinSeconds)
{
    FakeTimers timers;
    state->setTimers(timers);
    signIn();
    const QJsonObject order { { QStringLiteral("clientRef"), QStringLiteral("s1") },
        { QStringLiteral("warehouseId"), QStringLiteral("w1") } };
    const sale_writer::SaleResult sold = await(sale_writer::sell(state->writer(), state->writerSession(), order));
    // The sale went out and its answer was lost: it may be on the server.
    EXPECT_EQ(sold.message, sale_writer::answerLostMessage());
    ASSERT_TRUE(testing_support::spinUntil(
        [&] { return state->syncMessage() == QStringLiteral("عمليات لم يُعرف مصيرها: 1 — بانتظار الخادم"); }));
    EXPECT_TRUE(state->isOnline());

    const int pushes = count("/me/sync/push");
    pushReply = R"({"results": [{"clientRef": "s1", "status": "created", "orderNumber": "1"}]})";
    timers.advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(state->syncing());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing_support::spinUntil([&] { return count("/me/sync/push") == pushes + 1; }));
    waitForSyncEnd();
    EXPECT_EQ(state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 0."));
    EXPECT_EQ(await(db.allOutbox()).value(0).status, QStringLiteral("synced"));
    EXPECT_EQ(timers.activeCount(), 0);
}

TEST(SyncTexts, AFullPullsProgress)
{
    struct Case {
        PullProgress progress;
        const char *expected;
    };
    constexpr qint64 kMiB = 1024 * 1024;
    // clang-format off
    const Case cases[] = {
        {{0, std::nullopt, false}, "جارٍ تنزيل الكتالوج… 0 كيلوبايت"},
        {{700 * 1024 + 300, std::nullopt, false}, "جارٍ تنزيل الكتالوج… 700 كيلوبايت"},
        {{kMiB + kMiB / 2, std::nullopt, false}, "جارٍ تنزيل الكتالوج… 1.5 ميغابايت"},
        {{10 * kMiB - 1, std::nullopt, false}, "جارٍ تنزيل الكتالوج… 9.9 ميغابايت"},
        {{537 * kMiB + 900 * 1024, std::nullopt, false}, "جارٍ تنزيل الكتالوج… 537 ميغابايت"},
        {{0, 4000, false}, "جارٍ تنزيل الكتالوج… 0٪"},
        {{1999, 4000, false}, "جارٍ تنزيل الكتالوج… 49٪"},
        {{4000, 4000, false}, "جارٍ تنزيل الكتالوج… 100٪"},
        {{4000, 4000, true}, "جارٍ حفظ الكتالوج…"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(AppState::pullProgressText(c.progress), QString::fromUtf8(c.expected)) << c.progress.received;
    EXPECT_EQ(AppState::rowsWaitingText(12), QStringLiteral("عمليات لم تُرسَل بعد: 12 — بانتظار الخادم"));
}

// Rows that wait for the server whose answer was lost may be on it already: said as unsure, never as
// unsent.
TEST(SyncTexts, RowsWhoseAnswerWasLostAreNotSaidAsUnsent)
{
    const struct {
        qint64 count;
        qint64 lost;
        const char *said;
    } cases[] = {
        { 3, 0, "عمليات لم تُرسَل بعد: 3 — بانتظار الخادم" },
        { 3, 3, "عمليات لم يُعرف مصيرها: 3 — بانتظار الخادم" },
        { 3, 1, "عمليات لم تُرسَل بعد: 2، ولم يُعرف مصير 1 — بانتظار الخادم" },
        { 1, 2, "عمليات لم يُعرف مصيرها: 1 — بانتظار الخادم" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppState::rowsWaitingText(c.count, c.lost), QString::fromUtf8(c.said)) << c.count << " " << c.lost;
}

// A full pull shows how far its download has gone and then that it is writing, also in a silent run,
// which then ends with its outcome instead of leaving the progress behind.
TEST_F(StateRunTest, AFullPullShowsItsProgress)
{
    QStringList texts;
    QObject::connect(state.get(), &AppState::changed, [&] { texts.append(state->syncMessage().value_or(QString())); });
    for (const bool silent : { false, true }) {
        SCOPED_TRACE(silent);
        if (silent) {
            await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
            texts.clear();
            await(state->runSync(true));
        } else {
            signIn();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("جارٍ تنزيل الكتالوج… 100٪"))) << texts.join(u'|').toStdString();
        const qsizetype applying = texts.indexOf(QStringLiteral("جارٍ حفظ الكتالوج…"));
        ASSERT_GE(applying, 0);
        // Nothing else between the download and the writing.
        EXPECT_TRUE(texts.value(applying - 1).startsWith(QStringLiteral("جارٍ تنزيل الكتالوج… ")))
            << texts.join(u'|').toStdString();
        EXPECT_EQ(state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0."));
    }
}

// Sales that an outage made "failed" before network failures stopped counting go again once the
// program starts; one the server refused stays failed.
TEST_F(StateRunTest, TheStartGivesBackTheRowsAnOutageGaveUpOn)
{
    addSale(QStringLiteral("lost-in-outage"));
    addSale(QStringLiteral("refused"));
    for (int i = 0; i < kOutboxMaxAttempts; ++i) {
        await(db.markOutbox(
            QStringLiteral("lost-in-outage"), QString(kOutboxFailed), QStringLiteral("انتهت مهلة الاتصال بالخادم")));
        await(db.markOutbox(QStringLiteral("refused"), QString(kOutboxFailed), QStringLiteral("الصنف غير موجود")));
    }
    await(state->restoreSession());
    QHash<QString, OutboxOrder> rows;
    for (const OutboxOrder &row : await(db.allOutbox()))
        rows.insert(row.clientRef, row);
    EXPECT_EQ(rows.value(QStringLiteral("lost-in-outage")).status, QStringLiteral("pending"));
    EXPECT_EQ(rows.value(QStringLiteral("lost-in-outage")).attempts, 0);
    EXPECT_EQ(rows.value(QStringLiteral("refused")).status, QStringLiteral("failed"));
    QStringList due;
    for (const OutboxOrder &row : await(db.pendingOutbox(QStringLiteral("c1"))))
        due.append(row.clientRef);
    EXPECT_EQ(due, QStringList { QStringLiteral("lost-in-outage") });
}

// A sign-out that completes while the pull's reply is on its way, its catalog already cleared: the
// reply of the old session must not be written afterwards.
TEST_F(StateRunTest, APullOvertakenBySignOutIsDropped)
{
    signIn();
    pullReply = R"({"products": [{"id": "late", "name": "متأخر"}], "serverTime": "2026-03-05T09:00:00.000Z"})";
    onPull = [this] { await(state->logout()); };
    await(state->runSync());
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_TRUE(await(db.activeProducts()).isEmpty());
    EXPECT_EQ(await(db.getMeta(QStringLiteral("last_pull_at"))), std::nullopt);
}

} // namespace

namespace {

// ----- a sync run ends with its session -----

// The owner's sync run is held by the server at one of its reads when the owner signs out; the
// manager of the same shop signs in next, before or after the held read is answered. Every request the
// server receives is kept with the token it carried.
struct RunAtSignOutCase {
    const char *name;
    // The read the server holds: the pull, or the company's settings read after it.
    QByteArray held;
    // How the held read ends: answered, or its reply cut short (a read tried again after a pause).
    bool cut;
    // The manager signs in while the read is still held.
    bool nextUserFirst;
};

class SyncRunAtSignOutTest : public ::testing::TestWithParam<RunAtSignOutCase>
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        device = std::make_unique<AppHarness>(server.baseUrl());
        device->api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        device->db.setClock(device->clock);
        state = &device->state;
    }
    void TearDown() override
    {
        holdNext.clear();
        while (server.release(Response::close())) { }
        state = nullptr;
        device.reset();
    }

    int count(const QByteArray &path, qsizetype from = 0) const
    {
        return int(std::count_if(server.requests.begin() + from, server.requests.end(),
            [&](const auto &r) { return r.target.split('?').first() == "/api" + path; }));
    }

    // Signs in and waits for the sync, the feature reload and the shift load that sign-in starts.
    void signIn(const QString &phone)
    {
        const qsizetype from = server.requests.size();
        await(state->login(phone, QStringLiteral("demo1234"), false));
        ASSERT_TRUE(testing_support::spinUntil([&] {
            return !state->syncing() && count("/me/sync/pull", from) >= 1 && count("/me/features", from) >= 1
                && count("/me/shifts/current", from) >= 1;
        }));
        QCoreApplication::processEvents();
    }

    // Which read to hold next, once.
    QByteArray holdNext;
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        const QByteArray path = r.target.split('?').first();
        if (!holdNext.isEmpty() && path == holdNext) {
            holdNext.clear();
            return Response::hold();
        }
        if (path == "/api/auth/login") {
            const bool manager = testing_support::bodyOf(r).value(QStringLiteral("phone")).toString()
                == QStringLiteral("+963900000002");
            return Response::json(200,
                manager ? R"({"accessToken": "T-manager", "refreshToken": "R-manager",
                    "user": {"id": "u-manager", "role": "company_manager", "companyId": "c1"}})"
                        : R"({"accessToken": "T-owner", "refreshToken": "R-owner",
                    "user": {"id": "u-owner", "role": "company_owner", "companyId": "c1"}})");
        }
        if (path == "/api/me/sync/pull")
            return Response::json(200, R"({"serverTime": "2026-03-05T07:00:00.000Z"})");
        if (path == "/api/me/features")
            return Response::json(200, "{}");
        if (path == "/api/me/company")
            return Response::json(200, R"({"expiryAlertConfig": {"enabled": true}})");
        if (path == "/api/me/shifts/current")
            return Response::json(200, "null");
        return Response::json(404, R"({"message": "not scripted"})");
    } };
    std::unique_ptr<AppHarness> device;
    AppState *state = nullptr;
};

// Nothing of the owner's run goes after the sign-out: not the read after the held one, not the held
// read tried again, neither without a token nor under the manager's. The manager's sign-in syncs on
// its own at once, and the owner's run ends without a word on the strip.
TEST_P(SyncRunAtSignOutTest, NothingOfTheRunGoesAfterItsSignOut)
{
    const RunAtSignOutCase &c = GetParam();
    signIn(QStringLiteral("+963900000001"));
    // The company's settings are due again, so the run reads them after its pull.
    device->clock.advanceSecs(2 * 3600);
    holdNext = "/api" + c.held;
    std::optional<QCoro::Task<>> ownersRun;
    ownersRun.emplace(state->runSync(false));
    ASSERT_TRUE(testing_support::spinUntil([&] { return server.heldCount() == 1; }));

    const qsizetype signedOut = server.requests.size();
    await(state->logout());
    EXPECT_FALSE(state->syncing()) << "the run of the session that ended still counts as going";

    qsizetype managerFrom = -1;
    qsizetype managerTo = -1;
    const auto managerSignsIn = [&] {
        managerFrom = server.requests.size();
        signIn(QStringLiteral("+963900000002"));
        managerTo = server.requests.size();
    };
    if (c.nextUserFirst)
        managerSignsIn();
    const std::optional<QString> strip = state->syncMessage();
    ASSERT_TRUE(server.release(c.cut ? Response::cut()
                                     : Response::json(200,
                                         c.held == "/me/sync/pull" ? R"({"serverTime": "2026-03-05T07:00:00.000Z"})"
                                                                   : R"({"expiryAlertConfig": {"enabled": true}})")));
    await(std::move(*ownersRun));
    if (c.nextUserFirst) {
        EXPECT_EQ(state->syncMessage(), strip) << "the owner's run spoke on the manager's strip";
    } else {
        managerSignsIn();
    }
    if (HasFatalFailure())
        return;

    for (qsizetype i = signedOut; i < server.requests.size(); ++i) {
        const ScriptedServer::Request &r = server.requests[i];
        const bool managers = i >= managerFrom && i < managerTo;
        EXPECT_TRUE(managers) << "a request of the owner's run after the sign-out: " << r.target.toStdString()
                              << " under '" << r.header("authorization").toStdString() << "'";
        if (managers && r.target != "/api/auth/login") {
            EXPECT_EQ(r.header("authorization"), "Bearer T-manager") << r.target.toStdString();
        }
    }
    EXPECT_EQ(count("/me/sync/pull", managerFrom), 1) << "the manager's sync is not its own";
    EXPECT_FALSE(state->syncFailed());
    EXPECT_FALSE(state->syncMessage().value_or(QString()).startsWith(QStringLiteral("فشلت المزامنة")))
        << state->syncMessage()->toStdString();
}

INSTANTIATE_TEST_SUITE_P(Orders, SyncRunAtSignOutTest,
    ::testing::Values(RunAtSignOutCase { "PullAnsweredThenNextUser", "/me/sync/pull", false, false },
        RunAtSignOutCase { "NextUserThenPullAnswered", "/me/sync/pull", false, true },
        RunAtSignOutCase { "PullCutThenNextUser", "/me/sync/pull", true, false },
        RunAtSignOutCase { "NextUserThenPullCut", "/me/sync/pull", true, true },
        RunAtSignOutCase { "CompanyReadCutThenNextUser", "/me/company", true, false },
        RunAtSignOutCase { "NextUserThenCompanyReadCut", "/me/company", true, true }),
    [](const ::testing::TestParamInfo<RunAtSignOutCase> &info) { return std::string(info.param.name); });

} // namespace
