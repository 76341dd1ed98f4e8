// The session against a scripted server and an in-memory credential store: what sign-in, restore,
// renewal, sign-out and the PIN switch change in memory, in the preferences and in the store.
#include "data/api_exception.h"
#include "data/outbox.h"
#include "session_support.h"

#include <QLoggingCategory>

using namespace session_testing;
using testing_support::await;

namespace {

// The same phone and password that signIn() sends, so tests can compare its request and its
// results with these two constants.
const QString kPhone = QStringLiteral("+963900000001");
const QString kPassword = QStringLiteral("demo1234");

// A keyring that answers removals only once released, as a slow or locked one does.
class LateRemovalStore final : public CredentialStore
{
public:
    // Reads and writes go straight through to this store; a removal reaches it only after
    // `release`. Tests look at its values directly to see what has really been removed so far.
    MemoryCredentialStore memory;
    Completer<void> release;
    // Keys in the order they were asked for, including those that have no value, so a test can
    // prove that the store was not read at all.
    QStringList reads;
    // Removals asked for and not yet through.
    int pending = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        reads.append(key);
        auto reading = memory.read(key);
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        auto writing = memory.write(key, value);
        co_await std::move(writing);
    }
    QCoro::Task<> remove(QString key) override
    {
        // Counted before the wait and lowered only after the removal has gone through. While it is
        // above 0 a suspended removal still uses this object, so the store must not be destroyed
        // yet.
        ++pending;
        const auto released = release.future();
        co_await released;
        auto removing = memory.remove(key);
        co_await std::move(removing);
        --pending;
    }
};

// A remembered session on disk, as an earlier run with remember-me leaves it.
void rememberSession(MemoryCredentialStore &store)
{
    // Adds to what is there without clearing it: preferences set by a test beforehand stay, and a
    // test that loops clears them itself. The "-old" tokens can be told apart from the "T-1" or
    // "T-2" that scripted replies hand out.
    QSettings settings;
    settings.setValue("saved_phone", kPhone);
    settings.setValue("auto_login_enabled", true);
    settings.setValue("userName", "ليلى");
    settings.setValue("userRole", "company_owner");
    settings.setValue("userId", "u1");
    settings.setValue("companyId", "c1");
    settings.setValue("work_shift_id", "s1");
    settings.setValue("work_shift_started_at", "2026-03-05T06:30:00.000Z");
    store.values.insert("saved_password", kPassword);
    store.values.insert("access_token", "T-old");
    store.values.insert("refresh_token", "R-old");
}

using Session = SessionTest;

// Signs in twice on the same state, first with remember-me and then without, so the second round
// also shows that the first leaves nothing behind that the whole-map comparisons would catch.
TEST_F(Session, SignInStoresThePhoneInPreferencesAndSecretsOnlyInTheCredentialStore)
{
    struct Case {
        bool remember;
        QMap<QString, QString> credentials;
    };
    const Case cases[] = {
        { true, { { "saved_password", kPassword }, { "access_token", "T-1" }, { "refresh_token", "R-1" } } },
        // Tokens of an earlier remembered session are removed; the password still fills the form.
        { false, { { "saved_password", kPassword } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remember ? "remember" : "do not remember");
        QSettings().clear();
        // Seeded in both rounds: with remember-me the tokens must be overwritten, without it they
        // must be gone. An empty store could not tell a removal from tokens that were never
        // written.
        store.values = { { "access_token", "T-earlier" }, { "refresh_token", "R-earlier" } };

        EXPECT_TRUE(await(signIn(c.remember)));

        // The server's record is not cleared between rounds, so the second round finds two
        // sign-ins here and looks at the last.
        const auto sent = requestsTo("/auth/login");
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(bodyOf(sent.last()), (QJsonObject { { "phone", kPhone }, { "password", kPassword } }));
        EXPECT_TRUE(state->isAuthenticated());
        EXPECT_EQ(api->accessToken, QStringLiteral("T-1"));
        EXPECT_EQ(state->refreshToken(), QStringLiteral("R-1"));
        EXPECT_EQ(state->userName(), QStringLiteral("ليلى"));
        EXPECT_EQ(state->role(), QStringLiteral("company_owner"));
        EXPECT_EQ(state->userId(), QStringLiteral("u1"));
        EXPECT_EQ(state->companyId(), QStringLiteral("c1"));
        EXPECT_EQ(state->savedPhone(), kPhone);
        EXPECT_EQ(state->savedPassword(), kPassword);
        EXPECT_EQ(state->autoLogin(), c.remember);

        const QMap<QString, QString> expectedPrefs {
            { "saved_phone", kPhone },
            { "auto_login_enabled", c.remember ? "true" : "false" },
            { "userName", "ليلى" },
            { "userRole", "company_owner" },
            { "userId", "u1" },
            { "companyId", "c1" },
        };
        // Comparing the whole map, not single keys, makes a password or token written to the
        // preferences fail the test whatever key it is under.
        EXPECT_EQ(prefs(), expectedPrefs);
        EXPECT_EQ(store.values, c.credentials);
    }
}

// An explicit null ("name") and a key that is not there ("companyId") must come out the same: an
// unset optional, not an empty text.
TEST_F(Session, SignInWithAUserWithoutSomeKeysLeavesThoseFieldsEmpty)
{
    script("/auth/login",
        { Response::json(200, sessionReply("T-1", "", R"({"id": "u3", "role": "company_employee", "name": null})")) });
    await(state->login(kPhone, kPassword, true));
    EXPECT_EQ(state->userId(), QStringLiteral("u3"));
    EXPECT_FALSE(state->userName().has_value());
    EXPECT_FALSE(state->companyId().has_value());
    EXPECT_FALSE(state->refreshToken().has_value());
    // This holds whether the key is missing or stored as an empty text, as prefs() gives an empty
    // string for both.
    EXPECT_EQ(prefs().value("userName"), QString());
    EXPECT_EQ(prefs().value("companyId"), QString());
    // Without a refresh token only the access token is kept.
    EXPECT_EQ(store.values.value("access_token"), "T-1");
    EXPECT_FALSE(store.values.contains("refresh_token"));
}

// The preferences and the store are given older values first, so that a sign-in which wrote
// something before the refusal arrived would show as a difference in the comparisons at the end.
TEST_F(Session, RefusedSignInChangesNothing)
{
    script("/auth/login", { Response::json(400, R"({"message": "كلمة المرور غير صحيحة"})") });
    QSettings().setValue("saved_phone", "+963911111111");
    store.values = { { "saved_password", "older" } };
    try {
        await(state->login(kPhone, QStringLiteral("wrong"), true));
        // Records the failure without leaving the test, so the checks after the catch still run
        // and show what the unexpected sign-in changed.
        ADD_FAILURE() << "the sign-in did not fail";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.message, QStringLiteral("كلمة المرور غير صحيحة"));
    }
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_FALSE(state->userId().has_value());
    // The phone in the preferences was never loaded, since this state was not restored; a value
    // here could only come from the refused sign-in.
    EXPECT_FALSE(state->savedPhone().has_value());
    EXPECT_EQ(prefs(), (QMap<QString, QString> { { "saved_phone", "+963911111111" } }));
    EXPECT_EQ(store.values, (QMap<QString, QString> { { "saved_password", "older" } }));
}

// The full path of a start with remember-me: preferences and secrets are read, the stored refresh
// token is exchanged for new tokens, and the reply is laid over the remembered user before both
// tokens are written back.
TEST_F(Session, RestoreRenewsARememberedSessionSilently)
{
    rememberSession(store);
    QSettings().setValue("token", "plaintext-from-an-old-version");
    QSettings().setValue("show_usd_price", true);
    // This and the next two settings are the opposite of what a restore gives when they are
    // missing (true, "back" and true), so a setting that was not read would show.
    QSettings().setValue("show_rail_labels", false);
    QSettings().setValue("scanner_camera", "front");
    QSettings().setValue("platform_store_enabled", false);
    // The renewal names the user only partly: the rest comes from the remembered session.
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2", R"({"name": "ليلى أحمد"})")) });

    int notifications = 0;
    QObject::connect(state.get(), &AppState::changed, [&] { ++notifications; });
    EXPECT_TRUE(state->restoring());
    await(state->restoreSession());

    EXPECT_FALSE(state->restoring());
    EXPECT_FALSE(state->silentRefreshing());
    // Only a lower bound: listeners must hear of the restore, but how many steps it announces is
    // left open.
    EXPECT_GE(notifications, 1);
    const auto sent = requestsTo("/auth/refresh");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent[0]), (QJsonObject { { "refreshToken", "R-old" } }));
    // The saved access token is never sent: the client's token comes only from the renewal.
    EXPECT_TRUE(sent[0].header("authorization").isEmpty());
    EXPECT_EQ(api->accessToken, QStringLiteral("T-2"));
    EXPECT_EQ(state->refreshToken(), QStringLiteral("R-2"));
    EXPECT_EQ(state->userName(), QStringLiteral("ليلى أحمد"));
    EXPECT_EQ(state->role(), QStringLiteral("company_owner"));
    EXPECT_EQ(state->userId(), QStringLiteral("u1"));
    EXPECT_EQ(state->companyId(), QStringLiteral("c1"));
    EXPECT_EQ(state->workShiftId(), QStringLiteral("s1"));
    ASSERT_TRUE(state->workShiftStartedAt().has_value());
    // Compared as an instant in UTC, so the result does not depend on the time zone of the
    // machine. That conversion hides how the value is held, hence the separate check that it is
    // local time.
    EXPECT_EQ(state->workShiftStartedAt()->toUTC(), QDateTime(QDate(2026, 3, 5), QTime(6, 30), Qt::UTC));
    EXPECT_EQ(state->workShiftStartedAt()->timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(state->autoLogin());
    EXPECT_EQ(state->savedPhone(), kPhone);
    EXPECT_EQ(state->savedPassword(), kPassword);
    EXPECT_TRUE(state->showUsdPrice());
    EXPECT_FALSE(state->showRailLabels());
    EXPECT_EQ(state->scannerCamera(), QStringLiteral("front"));
    EXPECT_FALSE(state->platformStoreEnabled());
    EXPECT_EQ(store.values.value("access_token"), "T-2");
    EXPECT_EQ(store.values.value("refresh_token"), "R-2");
    EXPECT_FALSE(prefs().contains("token"));
}

// The "auto_login_enabled" key is absent, which has to count as remember-me off. Without it the
// stored refresh token must not be used, and the settings that are missing take their defaults.
TEST_F(Session, RestoreWithoutRememberMeShowsTheFilledLoginFormAndPurgesTokens)
{
    QSettings().setValue("saved_phone", kPhone);
    QSettings().setValue("token", "plaintext-from-an-old-version");
    store.values = { { "saved_password", kPassword }, { "access_token", "T-old" }, { "refresh_token", "R-old" } };

    await(state->restoreSession());

    EXPECT_FALSE(state->restoring());
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(state->savedPhone(), kPhone);
    EXPECT_EQ(state->savedPassword(), kPassword);
    EXPECT_EQ(state->scannerCamera(), QStringLiteral("back"));
    EXPECT_TRUE(state->showRailLabels());
    EXPECT_TRUE(state->platformStoreEnabled());
    // With this store the purge is already through when the restore returns. A store that answers
    // late makes the difference visible: there the restore returns first, as the next test shows.
    EXPECT_EQ(store.values, (QMap<QString, QString> { { "saved_password", kPassword } }));
    EXPECT_EQ(prefs(), (QMap<QString, QString> { { "saved_phone", kPhone } }));
}

// Guards the order of two jobs on the same keys. The purge of the old tokens is asked for first
// but answered late; if the sign-in wrote its tokens meanwhile, the purge would then delete "T-1"
// and "R-1" and the next start would find no session.
TEST_F(Session, StartUpPurgeNeitherHoldsTheSignInPageNorRemovesTheTokensOfANewSignIn)
{
    QSettings().setValue("saved_phone", kPhone);
    LateRemovalStore late;
    late.memory.values = { { "saved_password", kPassword }, { "access_token", "T-old" }, { "refresh_token", "R-old" } };
    AppState fresh(*api, db, late, clock);

    await(fresh.restoreSession());
    // The sign-in page shows, filled, while the keyring has not answered the purge yet.
    EXPECT_FALSE(fresh.restoring());
    EXPECT_EQ(fresh.savedPassword(), kPassword);
    EXPECT_EQ(late.memory.values.value("access_token"), "T-old");

    script("/auth/login", { Response::json(200, sessionReply("T-1", "R-1")) });
    std::optional<bool> signedIn;
    // A task of its own, so the test can go on and look around while the login is suspended;
    // `signedIn` stays empty until it is through. The closure and what it captures are locals of
    // this test, so the task must end before the test does, which the wait after the release sees
    // to.
    auto signIn = [&]() -> QCoro::Task<> {
        auto login = fresh.login(kPhone, kPassword, true);
        signedIn = co_await std::move(login);
    };
    spawn(signIn(), QStringLiteral("sign-in"));
    // The user is set in memory as soon as the reply is in, before the tokens are stored, which
    // makes it the sign that the login has reached the store.
    ASSERT_TRUE(testing_support::spinUntil([&] { return fresh.userId().has_value(); }));
    // The reply is in; storing its tokens waits for the purge.
    EXPECT_FALSE(signedIn.has_value());
    EXPECT_EQ(late.memory.values.value("refresh_token"), "R-old");

    // Lets the waiting removals go. The login can then write its tokens, and the store must end
    // with the new ones rather than without any.
    late.release.complete();
    ASSERT_TRUE(testing_support::spinUntil([&] { return signedIn.has_value(); }));
    EXPECT_TRUE(*signedIn);
    EXPECT_EQ(late.memory.values,
        (QMap<QString, QString> {
            { "saved_password", kPassword }, { "access_token", "T-1" }, { "refresh_token", "R-1" } }));
}

// Reading a keyring can make it ask the user to unlock it, so the password is only worth a read
// when there is a phone to show with it.
TEST_F(Session, StartUpWithNoSavedPhoneReadsNothingFromTheKeyring)
{
    // A password without the phone it belongs to is not offered, so the keyring stays closed.
    for (const bool phoneSaved : { false, true }) {
        SCOPED_TRACE(phoneSaved ? "phone saved" : "no phone");
        QSettings().clear();
        if (phoneSaved)
            QSettings().setValue("saved_phone", kPhone);
        LateRemovalStore late;
        late.memory.values = { { "saved_password", kPassword } };
        AppState fresh(*api, db, late, clock);

        await(fresh.restoreSession());
        EXPECT_FALSE(fresh.restoring());
        // The whole list is compared, so the round with a phone also shows that no token is read
        // while remember-me is off.
        EXPECT_EQ(late.reads, phoneSaved ? QStringList { "saved_password" } : QStringList {});
        EXPECT_EQ(fresh.savedPassword(), phoneSaved ? std::optional<QString>(kPassword) : std::nullopt);
        // The store and the state go at the end of the turn: the purge they hold must be through first.
        late.release.complete();
        // Passes at once where no removal is waiting. Otherwise it runs the event loop until the
        // suspended removals have finished with `late`, which is destroyed at the end of this
        // round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return late.pending == 0; }, 10000));
    }
}

// The held purge has two ways out, one for each round: the first frame is shown, or a sign-in
// comes before it. In the second round firstFrameShown() is never called, so the sign-in itself
// has to get the old tokens removed.
TEST_F(Session, StartUpPurgeHeldForTheFirstFrameRunsOnceItShowsOrOnASignIn)
{
    for (const bool signInFirst : { false, true }) {
        SCOPED_TRACE(signInFirst ? "sign-in before the first frame" : "first frame");
        QSettings().clear();
        QSettings().setValue("saved_phone", kPhone);
        MemoryCredentialStore memory;
        memory.values = { { "saved_password", kPassword }, { "access_token", "T-old" }, { "refresh_token", "R-old" } };
        AppState fresh(*api, db, memory, clock);
        // Has to come before the restore, which is what asks for the purge.
        fresh.holdUntilFirstFrame();

        await(fresh.restoreSession());
        EXPECT_FALSE(fresh.restoring());
        // Gives a purge that was merely queued on the event loop its chance to run, so the next
        // check proves that it is held and not just late.
        QCoreApplication::processEvents();
        EXPECT_EQ(memory.values.value("access_token"), "T-old");

        if (signInFirst) {
            script("/auth/login", { Response::json(200, sessionReply("T-1", "R-1")) });
            // Without remember-me this sign-in stores no tokens of its own. Both rounds can
            // therefore expect the same end: the password alone.
            EXPECT_TRUE(await(fresh.login(kPhone, kPassword, false)));
        } else {
            fresh.firstFrameShown();
            ASSERT_TRUE(testing_support::spinUntil([&] { return !memory.values.contains("access_token"); }));
        }
        EXPECT_EQ(memory.values, (QMap<QString, QString> { { "saved_password", kPassword } }));
    }
}

// The start's requeue of sales an outage gave up on is the database's first job: held for the first
// frame, it waits for it, so the sign-in page does not wait for the file to open.
TEST_F(Session, OutboxRequeueHeldForTheFirstFrameRunsOnceItShows)
{
    QSettings().clear();
    OutboxOrdersCompanion sale;
    sale.clientRef = QStringLiteral("given-up");
    sale.warehouseId = QStringLiteral("w1");
    sale.payload = QStringLiteral(R"({"items": []})");
    sale.createdAt = clock.now();
    await(db.enqueueOrder(sale));
    // Marked as failed as many times as the limit allows, after which the sale no longer counts as
    // pending. That is the condition the requeue at the start has to undo.
    for (int i = 0; i < kOutboxMaxAttempts; ++i)
        await(db.markOutbox(
            QStringLiteral("given-up"), QStringLiteral("failed"), QStringLiteral("تعذّر الاتصال بالخادم")));
    AppState fresh(*api, db, store, clock);
    fresh.holdUntilFirstFrame();

    await(fresh.restoreSession());
    QCoreApplication::processEvents();
    // Still 0 after the restore and a turn of the event loop, so the requeue is being held. The
    // fixture's own `state` shares this database but is never restored here and cannot requeue the
    // sale.
    EXPECT_EQ(await(db.pendingOutboxCount()), 0);
    fresh.firstFrameShown();
    // Asked for straight after the first frame, with no wait in between: the test counts on the
    // requeue being done before this query is answered.
    EXPECT_EQ(await(db.pendingOutboxCount()), 1);
}

// An empty refresh token must be treated like one that is not there. "missing" is just the mark of
// the second round and is never put into the store.
TEST_F(Session, RestoreWithRememberMeButNoRefreshTokenTurnsRememberMeOff)
{
    for (const QString &token : { QString(), QStringLiteral("missing") }) {
        SCOPED_TRACE(token.isEmpty() ? "empty token" : "no token");
        QSettings().clear();
        rememberSession(store);
        if (token.isEmpty())
            store.values.insert("refresh_token", QString());
        else
            store.values.remove("refresh_token");
        // A new state for each round, so that nothing it has in memory comes from the round
        // before.
        AppState fresh(*api, db, store, clock);

        await(fresh.restoreSession());

        EXPECT_FALSE(fresh.restoring());
        EXPECT_FALSE(fresh.autoLogin());
        EXPECT_FALSE(fresh.isAuthenticated());
        EXPECT_FALSE(fresh.userId().has_value());
        // Written as "false", not removed, so the next start does not look for a token again. The
        // access token is purged with it, as it cannot renew a session by itself.
        EXPECT_EQ(prefs().value("auto_login_enabled"), "false");
        EXPECT_TRUE(requestsTo("/auth/refresh").isEmpty());
        EXPECT_FALSE(store.values.contains("access_token"));
        EXPECT_EQ(fresh.savedPassword(), kPassword);
    }
}

// The failure here is a refused connection, not a reply. The remembered session is given up all
// the same, and the user is left with a login form that is already filled.
TEST_F(Session, RestoreWithoutNetworkClearsTheSessionButKeepsTheLoginForm)
{
    rememberSession(store);
    QSettings().setValue("show_rail_labels", false);
    QSettings().setValue("scanner_camera", "front");
    server.stop();

    await(state->restoreSession());

    EXPECT_FALSE(state->restoring());
    EXPECT_FALSE(state->silentRefreshing());
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_FALSE(state->autoLogin());
    EXPECT_FALSE(state->userName().has_value());
    EXPECT_FALSE(state->workShiftId().has_value());
    EXPECT_EQ(state->savedPhone(), kPhone);
    EXPECT_EQ(state->savedPassword(), kPassword);
    // What outlives the cleared session: the phone and the rail label setting. The camera choice
    // goes, and so does "auto_login_enabled", which is removed here and not set to "false" as it
    // is when the refresh token is missing.
    EXPECT_EQ(prefs(), (QMap<QString, QString> { { "saved_phone", kPhone }, { "show_rail_labels", "false" } }));
    EXPECT_EQ(store.values, (QMap<QString, QString> { { "saved_password", kPassword } }));
    // A failed start-up renewal clears the session; it is not a sign-out of the page stack.
    EXPECT_EQ(navigator.resets, 0);
}

// A reply that names no refresh token means the current one stays valid, in memory and in the
// store. Dropping it would end the session at the next renewal.
TEST_F(Session, RenewalReplyWithoutRefreshTokenKeepsTheOldOne)
{
    // At start-up.
    rememberSession(store);
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "")) });
    await(state->restoreSession());
    EXPECT_EQ(api->accessToken, QStringLiteral("T-2"));
    EXPECT_EQ(state->refreshToken(), QStringLiteral("R-old"));
    EXPECT_EQ(store.values.value("refresh_token"), "R-old");
    EXPECT_EQ(store.values.value("access_token"), "T-2");

    // On demand: a refused request renews and repeats with the new token.
    script("/me/company", { Response::json(401, R"({"message": "expired"})"), Response::json(200, R"({"id": "c1"})") });
    script("/auth/refresh", { Response::json(200, sessionReply("T-3", "", "")) });
    const QJsonObject company = await(api->myCompany());
    EXPECT_EQ(company.value("id").toString(), "c1");
    const auto renewals = requestsTo("/auth/refresh");
    ASSERT_EQ(renewals.size(), 2);
    // Index 1, as the renewal at start-up was the first request to this path.
    EXPECT_EQ(bodyOf(renewals[1]), (QJsonObject { { "refreshToken", "R-old" } }));
    EXPECT_EQ(requestsTo("/me/company").last().header("authorization"), "Bearer T-3");
    EXPECT_EQ(state->refreshToken(), QStringLiteral("R-old"));
    EXPECT_EQ(store.values.value("refresh_token"), "R-old");
    EXPECT_EQ(store.values.value("access_token"), "T-3");
    // A renewal without a user keeps the user.
    EXPECT_EQ(state->userId(), QStringLiteral("u1"));
    EXPECT_TRUE(state->isAuthenticated());
}

// Remember-me governs the store, not the renewal: the new tokens are taken up in memory, and a
// session that is not remembered must not reach the store by way of a renewal.
TEST_F(Session, OnDemandRenewalStoresTokensOnlyForARememberedSession)
{
    await(signIn(false));
    // The sign-in has stored the password. Emptying the store here lets the check below mean that
    // the renewal wrote nothing.
    store.values.clear();
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    // Runs the client's renewal hook by hand, without a refused request to set it off.
    EXPECT_TRUE(await(api->onRefresh()));
    EXPECT_EQ(api->accessToken, QStringLiteral("T-2"));
    EXPECT_EQ(state->refreshToken(), QStringLiteral("R-2"));
    EXPECT_TRUE(store.values.isEmpty());
    EXPECT_EQ(bodyOf(requestsTo("/auth/refresh").last()), (QJsonObject { { "refreshToken", "R-1" } }));
}

// With nothing to renew from, the hook answers false without a request. This alone is no sign-out:
// the access token stays in use.
TEST_F(Session, OnDemandRenewalWithoutAnyRefreshTokenDoesNotAsk)
{
    script("/auth/login", { Response::json(200, sessionReply("T-1", "")) });
    await(state->login(kPhone, kPassword, false));
    EXPECT_FALSE(await(api->onRefresh()));
    EXPECT_TRUE(requestsTo("/auth/refresh").isEmpty());
    EXPECT_EQ(api->accessToken, QStringLiteral("T-1"));
}

TEST_F(Session, SignOutKeepsExactlyTheKeptKeys)
{
    // `ratePromptEnabled` without a value means that the key is not written at all. `showUsdPrice`
    // is written in both cases, but false is its default and is not expected back: the second case
    // writes "false" and finds the key gone after the sign-out.
    struct Case {
        const char *name;
        bool showUsdPrice;
        std::optional<bool> ratePromptEnabled;
        QMap<QString, QString> kept;
    };
    // clang-format off
    const Case cases[] = {
        {"every kept key set",
         true,
         false,
         {{"saved_phone", kPhone},
          {"show_usd_price", "true"},
          {"show_rail_labels", "false"},
          {"market_rate_prompt_enabled", "false"}}},
        {"defaults",
         false,
         std::nullopt,
         {{"saved_phone", kPhone}, {"show_rail_labels", "false"}}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        store.values.clear();
        // The navigator and `state` are shared by the rounds, so the counter has to start again
        // for the check of exactly one reset to hold in the second.
        navigator.resets = 0;
        QSettings settings;
        settings.setValue("show_usd_price", c.showUsdPrice);
        settings.setValue("show_rail_labels", false);
        settings.setValue("scanner_camera", "front");
        settings.setValue("platform_store_enabled", false);
        settings.setValue("theme_mode", "dark");
        settings.setValue("update.dismissed_build", 10203);
        settings.setValue("shift_prompt_date", "u1|2026-03-05");
        settings.setValue("market_rate_prompt_date", "u1|2026-03-05");
        if (c.ratePromptEnabled)
            settings.setValue("market_rate_prompt_enabled", *c.ratePromptEnabled);
        // Loads the preferences set above into the state, which still has the values of the
        // previous round. No renewal is tried, as remember-me is not among those preferences.
        await(state->restoreSession());
        await(signIn(true));
        // Written after the restore and the sign-in, so it can only be the sign-out that removes
        // the shift.
        settings.setValue("work_shift_id", "s1");
        settings.setValue("work_shift_started_at", "2026-03-05T06:30:00.000Z");

        int notifications = 0;
        const auto connection = QObject::connect(state.get(), &AppState::changed, [&] { ++notifications; });
        await(state->logout());
        // The handler refers to this round's counter, while `state` lives on into the next round
        // and would go on calling it.
        QObject::disconnect(connection);

        EXPECT_EQ(prefs(), c.kept);
        EXPECT_EQ(store.values, (QMap<QString, QString> { { "saved_password", kPassword } }));
        EXPECT_FALSE(state->isAuthenticated());
        EXPECT_FALSE(state->refreshToken().has_value());
        EXPECT_FALSE(state->userName().has_value());
        EXPECT_FALSE(state->role().has_value());
        EXPECT_FALSE(state->userId().has_value());
        EXPECT_FALSE(state->companyId().has_value());
        EXPECT_FALSE(state->autoLogin());
        // Was false before the sign-out and is back at its default. The camera, checked below,
        // differs: its preference is removed, but the running program keeps "front".
        EXPECT_TRUE(state->platformStoreEnabled());
        // What the running program keeps in memory after sign-out.
        EXPECT_EQ(state->savedPhone(), kPhone);
        EXPECT_EQ(state->savedPassword(), kPassword);
        EXPECT_EQ(state->showUsdPrice(), c.showUsdPrice);
        EXPECT_FALSE(state->showRailLabels());
        EXPECT_EQ(state->scannerCamera(), QStringLiteral("front"));
        EXPECT_EQ(navigator.resets, 1);
        EXPECT_EQ(notifications, 1);
    }
}

// The switch happens inside a remembered session. What belonged to the previous user (company,
// shift, password) must go, while what belongs to the device (the phone and remember-me) stays.
TEST_F(Session, PinSwitchHandsTheDeviceToAnotherUser)
{
    rememberSession(store);
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    await(state->restoreSession());
    // Makes sure there is a shift to lose; otherwise the later check that it is gone would prove
    // nothing.
    ASSERT_EQ(state->workShiftId(), QStringLiteral("s1"));
    script("/auth/pin-switch",
        { Response::json(
            200, sessionReply("T-emp", "R-emp", R"({"id": "u3", "name": "سامر", "role": "company_employee"})")) });

    await(state->switchUserByPin(QStringLiteral("u3"), QStringLiteral("4321")));

    const auto sent = requestsTo("/auth/pin-switch");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent[0]), (QJsonObject { { "userId", "u3" }, { "pin", "4321" } }));
    // The switch is authorised by the token of the user who is handing over, here the one from the
    // start-up renewal.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer T-2");
    EXPECT_EQ(api->accessToken, QStringLiteral("T-emp"));
    EXPECT_EQ(state->refreshToken(), QStringLiteral("R-emp"));
    EXPECT_EQ(state->userId(), QStringLiteral("u3"));
    EXPECT_EQ(state->userName(), QStringLiteral("سامر"));
    EXPECT_EQ(state->role(), QStringLiteral("company_employee"));
    // Not kept from the previous user: the reply named no company.
    EXPECT_FALSE(state->companyId().has_value());
    EXPECT_FALSE(state->workShiftId().has_value());
    EXPECT_FALSE(state->workShiftStartedAt().has_value());
    EXPECT_FALSE(state->savedPassword().has_value());
    EXPECT_EQ(state->savedPhone(), kPhone);
    EXPECT_TRUE(state->autoLogin());
    // Remember-me is still on, so the new user's tokens replace the old ones. The password is
    // absent because it was the previous user's.
    EXPECT_EQ(store.values, (QMap<QString, QString> { { "access_token", "T-emp" }, { "refresh_token", "R-emp" } }));
    const auto stored = prefs();
    EXPECT_EQ(stored.value("userId"), "u3");
    EXPECT_EQ(stored.value("companyId"), "");
    EXPECT_FALSE(stored.contains("work_shift_id"));
    EXPECT_FALSE(stored.contains("work_shift_started_at"));
    EXPECT_EQ(stored.value("saved_phone"), kPhone);
}

// The opposite of a renewal without a refresh token, which keeps the old one. Here the user has
// changed, and "R-2" still belongs to the user before.
TEST_F(Session, PinSwitchWithoutRefreshTokenDropsThePreviousUsersToken)
{
    rememberSession(store);
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    await(state->restoreSession());
    script("/auth/pin-switch", { Response::json(200, sessionReply("T-emp", "", R"({"id": "u3"})")) });

    await(state->switchUserByPin(QStringLiteral("u3"), QStringLiteral("4321")));

    // A restart must not renew the manager's session for the employee now at the till.
    EXPECT_FALSE(store.values.contains("refresh_token"));
    EXPECT_FALSE(state->refreshToken().has_value());
    EXPECT_FALSE(await(api->onRefresh()));
    // The one request is the renewal at start-up; the hook above had no token left to send.
    EXPECT_EQ(requestsTo("/auth/refresh").size(), 1);
}

// The sign-in leaves a saved password in the store, so an empty store means two things: the switch
// removed that password and added no tokens.
TEST_F(Session, PinSwitchWithoutRememberMeStoresNoTokens)
{
    await(signIn(false));
    script("/auth/pin-switch", { Response::json(200, sessionReply("T-emp", "R-emp", R"({"id": "u3"})")) });
    await(state->switchUserByPin(QStringLiteral("u3"), QStringLiteral("4321")));
    EXPECT_TRUE(store.values.isEmpty());
    EXPECT_EQ(api->accessToken, QStringLiteral("T-emp"));
}

// Replies that must be refused whole (a sign-in, renewal or PIN switch).
struct BadReply {
    const char *name;
    // Sent with status 200, so it is the content that has to be refused and not the status. Each
    // body has a single fault, and the valid values beside it ("T-9", "u9") differ from those of
    // the running session, so taking over just a part would show.
    QByteArray body;
};
// clang-format off
const BadReply kBadReplies[] = {
    {"no access token", R"({"refreshToken": "R-9", "user": {"id": "u9"}})"},
    {"empty access token", R"({"accessToken": "", "user": {"id": "u9"}})"},
    {"access token a number", R"({"accessToken": 42, "user": {"id": "u9"}})"},
    {"refresh token a number", R"({"accessToken": "T-9", "refreshToken": 7, "user": {"id": "u9"}})"},
    {"user a text", R"({"accessToken": "T-9", "user": "u9"})"},
    {"user id a number", R"({"accessToken": "T-9", "user": {"id": 9, "name": "x"}})"},
    {"user role a list", R"({"accessToken": "T-9", "user": {"id": "u9", "role": ["driver"]}})"},
    {"company id an object", R"({"accessToken": "T-9", "user": {"id": "u9", "companyId": {"id": "c9"}}})"},
    {"user name a boolean", R"({"accessToken": "T-9", "user": {"id": "u9", "name": true}})"},
    {"reply a list", R"([{"accessToken": "T-9"}])"},
};
// clang-format on

// The visible session: memory, client token, preferences and stored secrets.
struct Snapshot {
    // Optional, so that an unset value and an empty text count as different.
    std::optional<QString> token, refresh, name, role, id, company, shift, password;
    bool autoLogin;
    QMap<QString, QString> prefs, secrets;
    // Compares member by member, so a field added here is covered as well, provided that
    // snapshot() fills it.
    bool operator==(const Snapshot &) const = default;
};

class SessionReplies : public SessionTest
{
protected:
    Snapshot snapshot() const
    {
        // Filled by position, in the order of the members. The first eight have the same type, so
        // two of them swapped would still compile and only confuse the failure message.
        return { api->accessToken, state->refreshToken(), state->userName(), state->role(), state->userId(),
            state->companyId(), state->workShiftId(), state->savedPassword(), state->autoLogin(), prefs(),
            store.values };
    }
};

// A reply has to be checked as a whole before any of it is applied. All three entry points are
// tried with each bad body on one living session, and the snapshot is compared after every call,
// which tells which of them changed something.
TEST_F(SessionReplies, MalformedRepliesLeaveTheSessionUntouched)
{
    rememberSession(store);
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    await(state->restoreSession());
    const Snapshot before = snapshot();
    // Without a real session the comparisons below would be between empty values and would pass
    // for nothing.
    ASSERT_EQ(before.token, QStringLiteral("T-2"));

    for (const BadReply &bad : kBadReplies) {
        SCOPED_TRACE(bad.name);
        script("/auth/login", { Response::json(200, bad.body) });
        script("/auth/pin-switch", { Response::json(200, bad.body) });
        script("/auth/refresh", { Response::json(200, bad.body) });

        // Another phone and password, and no remember-me: a sign-in that stored its input before
        // checking the reply would change the preferences, the saved password and the auto-login
        // flag.
        EXPECT_THROW(
            await(state->login(QStringLiteral("+963900000003"), QStringLiteral("other-pass"), false)), AppError);
        EXPECT_EQ(snapshot(), before);
        EXPECT_THROW(await(state->switchUserByPin(QStringLiteral("u9"), QStringLiteral("9999"))), AppError);
        EXPECT_EQ(snapshot(), before);
        // The renewal hook reports failure by its result, where the other two throw. A bad reply
        // to it does not end the session.
        EXPECT_FALSE(await(api->onRefresh()));
        EXPECT_EQ(snapshot(), before);
    }
}

// The same replies that leave a running session alone end a remembered one at start-up, because
// there is no access token yet to go on with. Only the password for the login form is kept.
TEST_F(SessionReplies, MalformedStartupRenewalClearsTheSessionLikeAnyFailedRenewal)
{
    for (const BadReply &bad : kBadReplies) {
        SCOPED_TRACE(bad.name);
        QSettings().clear();
        rememberSession(store);
        AppState fresh(*api, db, store, clock);
        script("/auth/refresh", { Response::json(200, bad.body) });
        await(fresh.restoreSession());
        EXPECT_FALSE(fresh.isAuthenticated());
        EXPECT_FALSE(fresh.userId().has_value());
        EXPECT_FALSE(store.values.contains("refresh_token"));
        EXPECT_EQ(fresh.savedPassword(), kPassword);
    }
}

// The request is refused, the renewal is refused too, and the session ends. The request is not
// repeated, and the caller gets the 401 as an error.
TEST_F(Session, ExpiredSessionSignsOut)
{
    await(signIn(true));
    script("/me/company", { Response::json(401, R"({"message": "expired"})") });
    script("/auth/refresh", { Response::json(401, R"({"message": "revoked"})") });
    try {
        await(api->myCompany());
        ADD_FAILURE() << "the request did not fail";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.statusCode, 401);
    }
    // The failed request does not wait for the sign-out, which may still be running when the error
    // is caught. Hence a wait for both signs of its end: the state is signed out and the page
    // stack is reset.
    EXPECT_TRUE(testing_support::spinUntil([&] { return !state->isAuthenticated() && navigator.resets == 1; }));
    EXPECT_EQ(requestsTo("/auth/refresh").size(), 1);
    EXPECT_EQ(requestsTo("/me/company").size(), 1);
    EXPECT_FALSE(store.values.contains("refresh_token"));
    EXPECT_EQ(state->savedPassword(), kPassword);
}

TEST_F(Session, RefusedStartupRenewalDoesNotSignOutThroughTheHook)
{
    rememberSession(store);
    // A token held while the start-up renewal is refused would run the expired-session hook.
    api->accessToken = QStringLiteral("T-stale");
    script("/auth/refresh", { Response::json(401, R"({"message": "revoked"})") });
    int hookRuns = 0;
    // A copy, as the member is replaced next. The wrapper counts the call and then runs the
    // original, so the state's own reaction is still what is being tested.
    const auto hook = api->onUnauthorized;
    api->onUnauthorized = [&] {
        ++hookRuns;
        // This flag has to be up while the hook runs: it marks the refusal as part of the start-up
        // renewal and not as a session that expired in use.
        EXPECT_TRUE(state->silentRefreshing());
        hook();
    };

    await(state->restoreSession());

    EXPECT_EQ(hookRuns, 1);
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_FALSE(state->restoring());
    // The renewal's own failure cleared the session; no sign-out ran.
    EXPECT_EQ(navigator.resets, 0);
    EXPECT_EQ(state->savedPhone(), kPhone);
}

// After a restore with nothing remembered there is no access token, so there is no session to end
// and the page stack must be left alone.
TEST_F(Session, UnauthorisedHookWithoutATokenDoesNothing)
{
    await(state->restoreSession());
    api->onUnauthorized();
    EXPECT_EQ(navigator.resets, 0);
    EXPECT_EQ(state->savedPhone(), std::nullopt);
}

// The store is a convenience: when it fails, the sign-in still succeeds and remember-me is turned
// off, as the tokens could not be kept for the next start.
TEST_F(Session, UnreachableCredentialStoreMeansNoRememberMe)
{
    store.reachable = false;
    EXPECT_TRUE(await(signIn(true)));
    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_FALSE(state->autoLogin());
    EXPECT_EQ(prefs().value("auto_login_enabled"), "false");
    // The password still fills the form for the rest of this run.
    EXPECT_EQ(state->savedPassword(), kPassword);

    // The next start: remember-me on, but the store cannot give the token.
    QSettings().setValue("auto_login_enabled", true);
    // A second state on the same preferences and store stands for the next start. It has the
    // phone, which comes from the preferences, but not the password, which only the first state
    // still has in memory.
    AppState next(*api, db, store, clock);
    await(next.restoreSession());
    EXPECT_FALSE(next.restoring());
    EXPECT_FALSE(next.autoLogin());
    EXPECT_FALSE(next.savedPassword().has_value());
    EXPECT_EQ(next.savedPhone(), kPhone);
    EXPECT_EQ(requestsTo("/auth/refresh").size(), 0);
}

// Between the two other cases: the token could be read, but its replacements cannot be written.
// The session goes on in memory, and remember-me is turned off so that the next start does not try
// the old token still in the store.
TEST_F(Session, StoreFailingDuringTheStartupRenewalKeepsTheSessionForThisRun)
{
    rememberSession(store);
    script("/auth/refresh", { Response::json(200, sessionReply("T-2", "R-2")) });
    // The order matters here. The task runs as soon as it is called, up to its first real wait, so
    // the token is read before the store is switched off on the next statement. Awaiting it at
    // once would let the new tokens be stored first.
    auto restoring = state->restoreSession();
    // The stored token has been read; the store is gone before the new tokens can be written.
    store.reachable = false;
    await(std::move(restoring));
    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_FALSE(state->autoLogin());
    EXPECT_EQ(prefs().value("auto_login_enabled"), "false");
}

// Goes through the paths that are likely to log, most of them failing, and then searches the log
// and the preferences for each secret used on the way.
TEST_F(Session, NothingSecretReachesTheLogOrThePreferences)
{
    // Static, because the message handler is a plain function pointer: its lambda cannot capture a
    // local. It is therefore cleared by hand in case the test is repeated in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    // Turns on every level of these categories, so debug messages that are normally silent are
    // searched too.
    QLoggingCategory::setFilterRules(QStringLiteral("velmar.*=true"));

    rememberSession(store);
    server.stop();
    await(state->restoreSession()); // fails: no network
    // The same port as before, since the client keeps the address it was built with.
    ASSERT_TRUE(server.listen(server.port()));
    await(signIn(true));
    // From here on the store fails as well, so the PIN switch and the sign-out cannot store or
    // remove their secrets and have errors to report.
    store.reachable = false;
    script("/auth/refresh", { Response::json(500, R"({"message": "down"})") });
    EXPECT_FALSE(await(api->onRefresh()));
    script("/auth/pin-switch", { Response::json(200, sessionReply("T-pin", "R-pin", R"({"id": "u3"})")) });
    await(state->switchUserByPin(QStringLiteral("u3"), QStringLiteral("4321")));
    await(state->logout());

    // Put back before the search, so the list no longer grows while it is being walked and later
    // tests log as usual.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(logged.isEmpty()); // the failures above were logged
    // The secrets are looked for as parts of a text, so one inside a longer message is found too.
    // The phone is not among them, as the preferences keep it on purpose.
    const QStringList secrets { kPassword, "T-1", "R-1", "R-old", "T-old", "T-pin", "R-pin", "4321" };
    for (const QString &secret : secrets) {
        for (const QString &line : logged)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        for (const QString &value : prefs())
            EXPECT_FALSE(value.contains(secret)) << value.toStdString();
    }
}

} // namespace
