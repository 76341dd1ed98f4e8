// The daily market-rate check of the state: who is asked, how often, how the quote is read, and
// what the proposal carries.
#include "support/app_harness.h"
#include "support/scripted_server.h"

#include <QSettings>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::spinUntil;
using Response = ScriptedServer::Response;

namespace {

// Signs users in against a scripted server and checks when the application state asks for a market
// quote and which answers become a pending proposal. Requests are counted by path suffix, so a
// skipped check shows as an unchanged count. The day already asked about is kept in QSettings, so
// tests that need several checks remove that key between them or move the clock. Tests that must
// make the first quote request themselves sign in with the prompt switched off and switch it on
// afterwards.
struct RateFixture : ::testing::Test {
    QString role = QStringLiteral("company_owner");
    QString userId = QStringLiteral("u1");
    QByteArray quote
        = R"({"buyRate": 14680, "sellRate": 14780, "providerName": "sp-today", "fetchedAt": "2026-03-05T08:00:00Z"})";
    int quoteStatus = 200;
    QByteArray current = R"({"current": {"buyRate": 14650, "sellRate": 14750}, "isOwn": false})";
    // The handler reads the fixture's fields when a request arrives, so a test sets them before
    // the call that triggers it. The two exchange-rate branches cannot shadow each other, because
    // a target ending in "market-quote" does not end in "/me/exchange-rate".
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        if (r.target.endsWith("/auth/login"))
            return Response::json(200,
                QStringLiteral(R"({"accessToken": "A", "refreshToken": "R",
                "user": {"id": "%1", "name": "سامر", "role": "%2", "companyId": "c1"}})")
                    .arg(userId, role)
                    .toUtf8());
        if (r.target.endsWith("/me/exchange-rate/market-quote"))
            return Response::json(quoteStatus, quote);
        if (r.target.endsWith("/me/exchange-rate"))
            return Response::json(200, current);
        // A JSON null stands for no open shift, which raises the prompt that signIn() waits for.
        if (r.target.endsWith("/me/shifts/current"))
            return Response::json(200, "null");
        return Response::json(200, "{}");
    } };
    // Declared after the server so that it is destroyed first, while the server it talks to still
    // exists.
    std::unique_ptr<AppHarness> app;

    void SetUp() override
    {
        // Settings outlive a test: a day or a switched-off prompt left by an earlier one would
        // suppress the check here.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        app = std::make_unique<AppHarness>(server.baseUrl());
    }
    // The request log is not reset within a test, so callers compare running totals or take a
    // difference.
    int count(const QByteArray &suffix) const
    {
        return int(std::count_if(
            server.requests.begin(), server.requests.end(), [&](const auto &r) { return r.target.endsWith(suffix); }));
    }
    int quotes() const { return count("/me/exchange-rate/market-quote"); }
    // Signs in and waits for the work-shift load and the market-rate check that every sign-in runs
    // after it; gives whether that check asked for the quote.
    bool signIn()
    {
        const int asked = quotes();
        // Clears a shift prompt left by an earlier sign-in; otherwise the wait below could end
        // before the new load has finished.
        app->state.consumeShiftPrompt();
        await(app->state.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        // No shift is open, so the load raises the shift prompt; the check starts right after it.
        EXPECT_TRUE(spinUntil([&] { return app->state.shiftPromptRequested(); }));
        EXPECT_TRUE(spinUntil([&] { return !app->state.rateCheckRunning(); }));
        return quotes() > asked;
    }
};

TEST_F(RateFixture, AManagerIsAskedOncePerDayAndUser)
{
    ASSERT_TRUE(signIn());
    EXPECT_TRUE(app->state.ratePromptPending());
    // The stored value joins the user id and the day, so a change of either one makes it stale.
    EXPECT_EQ(QSettings().value("market_rate_prompt_date").toString(), "u1|2026-03-05");
    app->state.consumeRatePrompt();
    EXPECT_FALSE(app->state.ratePromptPending());
    EXPECT_TRUE(app->state.marketRatePrompt().has_value()); // the proposal stays after it is taken

    // Later the same day: nothing is asked.
    app->clock.advanceSecs(6 * 3600);
    await(app->state.maybeCheckMarketRate());
    EXPECT_EQ(quotes(), 1);
    EXPECT_FALSE(app->state.ratePromptPending());

    // The next local day asks again.
    app->clock.advanceSecs(12 * 3600);
    await(app->state.maybeCheckMarketRate());
    EXPECT_EQ(quotes(), 2);
    EXPECT_TRUE(app->state.ratePromptPending());
    // The quote still says 2026-03-05 in fetchedAt, so the stored day follows the clock and not
    // the answer.
    EXPECT_EQ(QSettings().value("market_rate_prompt_date").toString(), "u1|2026-03-06");

    // Another manager on the same device and day is asked too.
    userId = QStringLiteral("u2");
    role = QStringLiteral("company_manager");
    EXPECT_TRUE(signIn());
    EXPECT_EQ(quotes(), 3);

    // Signing out forgets the day, so the same user is asked again on the same day.
    await(app->state.maybeCheckMarketRate());
    EXPECT_EQ(quotes(), 3);
    // Signing out also withdraws the proposal, unlike consumeRatePrompt(), which clears only the
    // pending flag.
    await(app->state.logout());
    EXPECT_FALSE(app->state.ratePromptPending());
    EXPECT_FALSE(app->state.marketRatePrompt().has_value());
    EXPECT_TRUE(signIn());
    EXPECT_EQ(quotes(), 4);
}

TEST_F(RateFixture, OnlyOwnersAndManagersAreAsked)
{
    for (const char *r : { "company_employee", "driver", "platform_admin", "company_manager", "company_owner" }) {
        // All roles sign in as u1, so the day stored for company_manager would otherwise silence
        // company_owner, the next in the list.
        QSettings().remove("market_rate_prompt_date");
        role = QString::fromLatin1(r);
        const bool management = role == "company_owner" || role == "company_manager";
        EXPECT_EQ(signIn(), management) << r;
        // The sign-in has already spent the day for a manager. Removing the key again tests a
        // direct call on its own: one more quote for management, none for the others.
        const int before = quotes();
        QSettings().remove("market_rate_prompt_date");
        await(app->state.maybeCheckMarketRate());
        EXPECT_EQ(quotes() - before, management ? 1 : 0) << r;
        EXPECT_EQ(app->state.ratePromptPending(), management) << r;
        app->state.consumeRatePrompt();
    }
}

TEST_F(RateFixture, NothingIsAskedWhenSwitchedOffOrSignedOut)
{
    await(app->state.maybeCheckMarketRate()); // signed out
    EXPECT_EQ(quotes(), 0);

    // Set while signed out, so the switch is already off when the check of the next sign-in runs.
    await(app->state.setRatePromptEnabled(false));
    EXPECT_FALSE(signIn());
    await(app->state.maybeCheckMarketRate());
    EXPECT_EQ(quotes(), 0);
    EXPECT_FALSE(app->state.ratePromptPending());

    // The switch survives a sign-out and keeps the check off.
    await(app->state.logout());
    EXPECT_FALSE(app->state.isRatePromptEnabled());
    EXPECT_FALSE(signIn());

    await(app->state.setRatePromptEnabled(true));
    await(app->state.maybeCheckMarketRate());
    // One request in total: the checks skipped while switched off did not spend the day.
    EXPECT_EQ(quotes(), 1);
}

TEST_F(RateFixture, OneCheckRunsAtATime)
{
    await(app->state.setRatePromptEnabled(false));
    signIn();
    await(app->state.setRatePromptEnabled(true));
    // Both calls are made before either is awaited, so they overlap. The second is awaited first
    // and must complete without a quote request of its own.
    auto first = app->state.maybeCheckMarketRate();
    auto second = app->state.maybeCheckMarketRate();
    await(std::move(second));
    await(std::move(first));
    EXPECT_EQ(quotes(), 1);
    EXPECT_FALSE(app->state.rateCheckRunning());
}

TEST_F(RateFixture, TheQuoteIsReadAsNumbersAndOnlyUsableRatesAreOffered)
{
    // The buy and sell defaults only fill the rejected rows; they are compared only when a
    // proposal is expected.
    struct Case {
        QByteArray quote;
        int status;
        bool offered;
        double buy = 0, sell = 0;
    };
    // clang-format off
    const Case cases[] = {
        { R"({"buyRate": 14680.5, "sellRate": 14780})", 200, true, 14680.5, 14780 },
        { R"({"buyRate": "14680", "sellRate": " 14780.25 "})", 200, true, 14680, 14780.25 },
        { R"({"buyRate": "غير متوفر", "sellRate": 14780})", 200, false },
        { R"({"buyRate": 14680})", 200, false },
        { R"({"buyRate": null, "sellRate": 14780})", 200, false },
        { R"({"buyRate": "nan", "sellRate": "inf"})", 200, false },
        { R"({"buyRate": true, "sellRate": 14780})", 200, false },
        // A rate of 0 or below would price dollar goods at nothing: not offered.
        { R"({"buyRate": 0, "sellRate": 14780})", 200, false },
        { R"({"buyRate": 14680, "sellRate": -1})", 200, false },
        { R"({"message": "لا يتوفّر سعر السوق الآن"})", 404, false },
        { "<html>bad gateway</html>", 502, false },
    };
    // clang-format on
    await(app->state.setRatePromptEnabled(false));
    signIn();
    await(app->state.setRatePromptEnabled(true));
    for (const Case &c : cases) {
        QSettings().remove("market_rate_prompt_date");
        // Without this the pending flag of an accepted row would carry over and make the next
        // rejected row look offered.
        app->state.consumeRatePrompt();
        quote = c.quote;
        quoteStatus = c.status;
        await(app->state.maybeCheckMarketRate());
        EXPECT_EQ(app->state.ratePromptPending(), c.offered) << c.quote.toStdString();
        // The day is spent only by a quote that was offered; a failed check tries again next time.
        EXPECT_EQ(QSettings().contains("market_rate_prompt_date"), c.offered) << c.quote.toStdString();
        if (c.offered) {
            // Exact comparison works because 14680.5 and 14780.25 have exact binary forms.
            EXPECT_EQ(app->state.marketRatePrompt()->buyRate, c.buy);
            EXPECT_EQ(app->state.marketRatePrompt()->sellRate, c.sell);
        }
    }
}

TEST_F(RateFixture, TheProposalCarriesTheRateInForce)
{
    struct Case {
        QByteArray quote;
        QByteArray current;
        QString provider;
        QString fetchedAt;
        bool isOwn;
        std::optional<double> currentBuy, currentSell;
    };
    // Optional parts fall back one by one: a missing or null provider becomes "sp-today", a
    // missing time becomes empty text, and "true" as text does not count as isOwn. A current rate
    // with only a buy side gives 14650 and no sell rate.
    const Case cases[] = {
        { R"({"buyRate": 1, "sellRate": 2, "providerName": "sp-today", "fetchedAt": "2026-03-05T08:00:00Z"})",
            R"({"current": {"buyRate": 14650, "sellRate": "14750"}, "isOwn": true})", "sp-today",
            "2026-03-05T08:00:00Z", true, 14650, 14750 },
        { R"({"buyRate": 1, "sellRate": 2})", R"({"current": null, "isOwn": "true"})", "sp-today", "", false, {}, {} },
        { R"({"buyRate": 1, "sellRate": 2, "providerName": "الليرة اليوم"})", R"({"isOwn": false})", "الليرة اليوم", "",
            false, {}, {} },
        { R"({"buyRate": 1, "sellRate": 2, "providerName": null})", R"({"current": {"buyRate": 14650}})", "sp-today",
            "", false, 14650, {} },
    };
    await(app->state.setRatePromptEnabled(false));
    signIn();
    await(app->state.setRatePromptEnabled(true));
    // The pending flag is not consumed between rows: a proposal still waiting does not block a new
    // check, and the new answer replaces it.
    for (const Case &c : cases) {
        QSettings().remove("market_rate_prompt_date");
        quote = c.quote;
        current = c.current;
        await(app->state.maybeCheckMarketRate());
        ASSERT_TRUE(app->state.marketRatePrompt().has_value()) << c.quote.toStdString();
        const MarketRatePrompt &prompt = *app->state.marketRatePrompt();
        EXPECT_EQ(prompt.providerName, c.provider);
        EXPECT_EQ(prompt.fetchedAt, c.fetchedAt);
        EXPECT_EQ(prompt.isOwn, c.isOwn) << c.current.toStdString();
        EXPECT_EQ(prompt.currentBuyRate, c.currentBuy) << c.current.toStdString();
        EXPECT_EQ(prompt.currentSellRate, c.currentSell) << c.current.toStdString();
    }
}

TEST_F(RateFixture, AQuoteThatArrivesAfterSignOutIsDropped)
{
    await(app->state.setRatePromptEnabled(false));
    signIn();
    await(app->state.setRatePromptEnabled(true));
    // The check is called before the sign-out and neither is awaited until both exist, so the
    // sign-out overtakes the quote. The dropped answer must not store the day either.
    auto check = app->state.maybeCheckMarketRate();
    auto logout = app->state.logout();
    await(std::move(logout));
    await(std::move(check));
    EXPECT_FALSE(app->state.ratePromptPending());
    EXPECT_FALSE(app->state.marketRatePrompt().has_value());
    EXPECT_FALSE(QSettings().contains("market_rate_prompt_date"));
}

} // namespace
