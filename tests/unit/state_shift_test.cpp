// The work shift, the daily shift prompt, the device settings and the role tests of the state; the
// work shift and the device settings also as objects of their own, without the state.
#include "data/api_exception.h"
#include "state/device_settings.h"
#include "state/session_state.h"
#include "state/work_shift.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

// The scripted server reads currentShift, role and userId when a request arrives, not when it is
// built. A test therefore changes one of them and then signs in or loads again to get a different
// answer.
struct ShiftFixture : ::testing::Test {
    // A JSON null as the whole reply stands for "no open shift".
    QByteArray currentShift = "null";
    QString role = QStringLiteral("company_employee");
    QString userId = QStringLiteral("u7");
    // The lambda holds this, so the three values above must live as long as the server does.
    // Targets are tried from top to bottom, and an unknown one gets an empty object with status
    // 200, so background requests do not fail.
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        if (r.target.endsWith("/auth/login"))
            return Response::json(200,
                QStringLiteral(R"({"accessToken": "A", "refreshToken": "R",
                "user": {"id": "%1", "name": "سامر", "role": "%2", "companyId": "c1"}})")
                    .arg(userId, role)
                    .toUtf8());
        if (r.target.endsWith("/me/shifts/current"))
            return Response::json(200, currentShift);
        if (r.target.endsWith("/me/shifts/open"))
            return Response::json(201, R"({"id": "s9", "startedAt": "2026-03-05T06:00:00Z"})");
        if (r.target.contains("/close"))
            return Response::json(200, R"({"id": "s9", "durationMinutes": 95})");
        return Response::json(200, "{}");
    } };
    std::unique_ptr<AppHarness> app;

    void SetUp() override
    {
        // Stored settings outlive a test, so they are emptied before the harness is built;
        // otherwise a saved shift or prompt date could leak in from the test before.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        app = std::make_unique<AppHarness>(server.baseUrl());
    }
    int shiftLoads() const
    {
        return int(std::count_if(server.requests.begin(), server.requests.end(),
            [](const auto &r) { return r.target.endsWith("/me/shifts/current"); }));
    }
    // Signs in and waits for the shift load and the sync that every sign-in starts, so they cannot
    // land later.
    void signIn()
    {
        // Counted before the login, because a test may sign in more than once: waiting for more
        // than this number cannot be satisfied by an earlier load.
        const int loads = shiftLoads();
        await(app->state.login(QStringLiteral("+963900000003"), QStringLiteral("demo1234"), false));
        ASSERT_TRUE(testing_support::spinUntil([&] { return shiftLoads() > loads && !app->state.syncing(); }));
        // Gives events still queued after the replies a turn before the test goes on.
        QCoreApplication::processEvents();
    }
};

// The day is remembered as one text of user and date, such as "u7|2026-03-05". A change in either
// part makes it differ from the stored one, and the prompt is asked again.
TEST_F(ShiftFixture, OncePerDayPromptIsAskedOncePerUserAndDay)
{
    signIn();
    // Clears any request left by the load at sign-in, so the next check sees only what the
    // oncePerDay load does.
    app->state.consumeShiftPrompt();
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::oncePerDay));
    EXPECT_TRUE(app->state.shiftPromptRequested());
    EXPECT_EQ(QSettings().value("shift_prompt_date").toString(), "u7|2026-03-05");
    app->state.consumeShiftPrompt();
    EXPECT_FALSE(app->state.shiftPromptRequested());

    // The stored text still matches user and day, so this load must not ask a second time,
    // although there is still no shift.
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::oncePerDay));
    EXPECT_FALSE(app->state.shiftPromptRequested());

    // The next day asks again; so does another user on the same day.
    app->clock.advanceSecs(24 * 3600);
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::oncePerDay));
    EXPECT_TRUE(app->state.shiftPromptRequested());
    app->state.consumeShiftPrompt();
    // Takes effect with the next login reply. The clock stays on the second day, so only the user
    // differs.
    userId = QStringLiteral("u8");
    signIn();
    app->state.consumeShiftPrompt();
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::oncePerDay));
    EXPECT_TRUE(app->state.shiftPromptRequested());

    // An open shift asks nothing, whatever the policy.
    app->state.consumeShiftPrompt();
    // The load has to take over the shift as well as stay quiet: its id is kept in the state and
    // its start time is written to the settings as the server sent it.
    currentShift = R"({"id": "s1", "startedAt": "2026-03-06T07:30:00Z"})";
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::always));
    EXPECT_FALSE(app->state.shiftPromptRequested());
    EXPECT_EQ(app->state.workShiftId(), QStringLiteral("s1"));
    EXPECT_EQ(QSettings().value("work_shift_started_at").toString(), "2026-03-06T07:30:00Z");
}

// Ending without a shift is refused on the device with a text for the user, before any request
// goes out. After a start, the id from the open reply is the one that the close request names.
TEST_F(ShiftFixture, StartAndEndAShift)
{
    signIn();
    const int before = int(server.requests.size());
    try {
        await(app->state.endWorkShift());
        FAIL();
    } catch (const StateError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("لا توجَد وَردية جارية"));
    }
    // The count is unchanged, so the refusal came without asking the server.
    EXPECT_EQ(server.requests.size(), before);

    await(app->state.startWorkShift(QStringLiteral("بداية")));
    EXPECT_EQ(app->state.workShiftId(), QStringLiteral("s9"));
    ASSERT_TRUE(app->state.workShiftStartedAt().has_value());
    // The server's reply is handed back to the caller, which needs the duration from it, while the
    // shift itself is forgotten in memory and in the settings.
    const QJsonObject reply = await(app->state.endWorkShift());
    EXPECT_EQ(reply.value("durationMinutes").toInt(), 95);
    EXPECT_FALSE(app->state.workShiftId().has_value());
    EXPECT_FALSE(QSettings().contains("work_shift_id"));
    EXPECT_TRUE(server.requests.last().target.endsWith("/me/shifts/s9/close"));
}

// Setting a value that already holds neither signals nor counts as a change: "back" and shown
// labels are the starting values. The three real changes that follow give one signal each.
TEST_F(ShiftFixture, DeviceSettingsStoreOnlyChanges)
{
    QSignalSpy changes(&app->state, &AppState::changed);
    await(app->state.setScannerCamera(QStringLiteral("back")));
    await(app->state.setShowRailLabels(true));
    EXPECT_EQ(changes.count(), 0);
    await(app->state.setScannerCamera(QStringLiteral("front")));
    await(app->state.setShowUsdPrice(true));
    await(app->state.setShowRailLabels(false));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(QSettings().value("scanner_camera").toString(), "front");
    EXPECT_TRUE(QSettings().value("show_usd_price").toBool());
    EXPECT_FALSE(QSettings().value("show_rail_labels").toBool());

    EXPECT_TRUE(app->state.isRatePromptEnabled());
    await(app->state.setRatePromptEnabled(false));
    EXPECT_FALSE(app->state.isRatePromptEnabled());

    // The profile name needs a signed-in user. A blank name is ignored and the old one stays; any
    // other is trimmed first.
    signIn();
    await(app->state.setUserProfileName(QStringLiteral("   ")));
    EXPECT_EQ(app->state.userName(), QStringLiteral("سامر"));
    await(app->state.setUserProfileName(QStringLiteral("  سامر الحلبي ")));
    EXPECT_EQ(app->state.userName(), QStringLiteral("سامر الحلبي"));
}

// The first check runs signed out, where nobody is management. Each later round signs in again
// over the previous user, so it also shows that no role test keeps an answer from the round
// before.
TEST_F(ShiftFixture, RoleTests)
{
    EXPECT_FALSE(app->state.isManagement());
    struct Case {
        const char *role;
        bool management, driver, platform;
    };
    const Case cases[] = {
        { "company_owner", true, false, false },
        { "company_manager", true, false, false },
        { "company_employee", false, false, false },
        { "driver", false, true, false },
        { "platform_admin", false, false, true },
    };
    for (const Case &c : cases) {
        role = QString::fromLatin1(c.role);
        signIn();
        EXPECT_EQ(app->state.isManagement(), c.management) << c.role;
        EXPECT_EQ(app->state.isDriver(), c.driver) << c.role;
        EXPECT_EQ(app->state.isPlatformAuthor(), c.platform) << c.role;
    }
}

// The work shift over a session and a client of its own.
struct ShiftAlone : ShiftFixture {
    // The order matters: members go in reverse, so the shift is destroyed before the session and
    // the client it was built on.
    MemoryCredentialStore store;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SessionState> session;
    FakeClock clock;
    std::unique_ptr<WorkShiftState> shift;

    void SetUp() override
    {
        // Must come first: it empties the settings and starts the server whose address the client
        // needs.
        ShiftFixture::SetUp();
        client = std::make_unique<ApiClient>(server.baseUrl());
        session = std::make_unique<SessionState>(*client, store);
        shift = std::make_unique<WorkShiftState>(*client, *session, clock);
    }
    // What the next start of the program reads back.
    std::unique_ptr<WorkShiftState> restarted()
    {
        // The new object shares client, session and clock but takes its shift from the stored
        // settings alone, so whatever it knows was really saved.
        auto next = std::make_unique<WorkShiftState>(*client, *session, clock);
        next->loadSaved();
        return next;
    }
};

TEST_F(ShiftAlone, TheOpenShiftIsKeptForTheNextStartAndForgottenWhenClosed)
{
    // Signed out: nothing is asked.
    await(shift->loadCurrent(ShiftPromptPolicy::always));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(shift->shiftPromptRequested());

    ASSERT_TRUE(await(session->signIn(QStringLiteral("+963900000003"), QStringLiteral("demo1234"), false)));
    currentShift = R"({"id": "s3", "startedAt": "2026-03-05T06:00:00.000Z"})";
    // Watches from here on, so the sign-in does not count and the load must give exactly one
    // signal.
    QSignalSpy changes(shift.get(), &WorkShiftState::changed);
    await(shift->loadCurrent(ShiftPromptPolicy::always));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shift->workShiftId(), QStringLiteral("s3"));
    const QDateTime startedAt(QDate(2026, 3, 5), QTime(6, 0), Qt::UTC);
    // The server's time is UTC and is handed out as local time; the same must hold after a
    // restart.
    EXPECT_EQ(shift->workShiftStartedAt(), startedAt.toLocalTime());
    EXPECT_FALSE(shift->shiftPromptRequested());

    const auto next = restarted();
    EXPECT_EQ(next->workShiftId(), QStringLiteral("s3"));
    EXPECT_EQ(next->workShiftStartedAt(), startedAt.toLocalTime());

    // A start time nobody can read keeps the shift without a time.
    QSettings().setValue("work_shift_started_at", "أمس");
    EXPECT_EQ(restarted()->workShiftId(), QStringLiteral("s3"));
    EXPECT_FALSE(restarted()->workShiftStartedAt().has_value());

    // Closing removes both saved values, the unreadable time included, so a restart finds no trace
    // of the shift.
    await(shift->end());
    EXPECT_FALSE(shift->workShiftId().has_value());
    EXPECT_FALSE(restarted()->workShiftId().has_value());
    EXPECT_FALSE(restarted()->workShiftStartedAt().has_value());
}

// The request to prompt lives in memory and goes with clear(); the stored day stays. That is why
// the second load asks nothing: "u7|2026-03-05" still matches.
TEST_F(ShiftAlone, ThePromptOfTheDayIsTheSessionUsersAndGoesWithTheSession)
{
    ASSERT_TRUE(await(session->signIn(QStringLiteral("+963900000003"), QStringLiteral("demo1234"), false)));
    await(shift->loadCurrent(ShiftPromptPolicy::oncePerDay));
    EXPECT_TRUE(shift->shiftPromptRequested());
    EXPECT_EQ(QSettings().value("shift_prompt_date").toString(), "u7|2026-03-05");

    QSignalSpy changes(shift.get(), &WorkShiftState::changed);
    shift->clear();
    EXPECT_FALSE(shift->shiftPromptRequested());
    EXPECT_EQ(changes.count(), 0); // the session's end tells it once for all
    await(shift->loadCurrent(ShiftPromptPolicy::oncePerDay));
    EXPECT_FALSE(shift->shiftPromptRequested());
}

// Walks through a sign-out in its required order: take the device settings, empty everything, put
// them back. The first round leaves the defaults alone and the second flips all three. The price
// is off by default and the other two are on, hence c.change for one and !c.change for the others.
TEST(DeviceSettingsAlone, ASignOutClearsThePreferencesButTheDeviceSettingsStay)
{
    struct Case {
        const char *name;
        bool change;
    };
    for (const Case c : { Case { "defaults", false }, Case { "changed", true } }) {
        QSettings().clear();
        DeviceSettings settings;
        settings.load();
        if (c.change) {
            await(settings.setShowUsdPrice(true));
            await(settings.setShowRailLabels(false));
            await(settings.setRatePromptEnabled(false));
        }
        // Stands for what belongs to the user and must not survive the clearing.
        QSettings().setValue("userId", "u7");
        // Has to be taken before the clearing, which removes the stored values.
        const DeviceSettings::Kept kept = settings.kept();
        QSettings().clear();
        settings.putBack(kept);

        // A fresh object, so the checks see what was stored and not what the first one still holds
        // in memory.
        DeviceSettings next;
        next.load();
        EXPECT_EQ(next.showUsdPrice(), c.change) << c.name;
        EXPECT_EQ(next.showRailLabels(), !c.change) << c.name;
        EXPECT_EQ(next.isRatePromptEnabled(), !c.change) << c.name;
        EXPECT_FALSE(QSettings().contains("userId")) << c.name;
        // What was never stored is not written back.
        EXPECT_EQ(QSettings().contains("show_usd_price"), c.change) << c.name;
        EXPECT_EQ(QSettings().contains("market_rate_prompt_enabled"), c.change) << c.name;
    }
}

} // namespace
