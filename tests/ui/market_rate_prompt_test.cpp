// The market-rate gate and its dialog over the window, against the real stand-in: it waits for the
// work-shift prompt, adopts the quote as the shop's rate, or puts it off.
#include "app.h"
#include "support/app_window_test.h"
#include "support/test_support.h"
#include "utils/app_error.h"
#include "widgets/market_rate_prompt.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
using testing_support::spinUntil;

namespace {

class MarketRateTest : public AppWindowTest
{
protected:
    QWidget *dialog() const
    {
        QWidget *top = navigator()->topOverlay();
        return top && top->objectName() == "marketRateDialog" ? top : nullptr;
    }
    // The owner signs in; no shift is open, so the shift prompt is requested first and the day's
    // proposal waits behind it.
    void signInOwner()
    {
        AppWindowTest::signInOwner();
        ASSERT_TRUE(spinUntil([&] { return harness->state.ratePromptPending(); }));
        ASSERT_TRUE(harness->state.shiftPromptRequested());
    }
    // The work-shift gate asks first; putting its question off lets the day's proposal through.
    void dismissShiftPrompt()
    {
        ASSERT_TRUE(spinUntil([&] {
            return navigator()->topOverlay() && navigator()->topOverlay()->objectName() == "startShiftDialog";
        }));
        RootNavigator::close(navigator()->topOverlay(), QVariant());
    }
    // The proposal's dialog is closed. The day's ad may open once no prompt covers the page, so the
    // overlays are not counted.
    bool dialogClosed() const
    {
        const auto *shown = window->findChild<QWidget *>(QStringLiteral("marketRateDialog"));
        return !shown || !shown->isVisible();
    }
    QString label(const char *name) const
    {
        auto *l = dialog()->findChild<QLabel *>(name);
        return l ? l->text() : QString();
    }
};

TEST_F(MarketRateTest, TheQuoteWaitsForTheShiftPromptThenIsAdopted)
{
    signInOwner();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(dialog(), nullptr); // the shift prompt goes first
    EXPECT_TRUE(harness->state.ratePromptPending());

    dismissShiftPrompt();
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    EXPECT_FALSE(harness->state.ratePromptPending()); // taken at once
    EXPECT_EQ(QSettings().value("market_rate_prompt_date").toString().section('|', 0, 0), "u-owner");
    QStringList values;
    for (auto *box : dialog()->findChildren<QWidget *>("rateBox"))
        values << box->accessibleName();
    EXPECT_EQ(values, QStringList({ "بَيع (للسِعر) 14,780", "شِراء (للتكلفة) 14,680" }));
    // The platform's rate is in force: its pair, the navy badge and the warning show.
    EXPECT_EQ(label("marketRateCurrent"), "بيع 14,750 · شراء 14,650");
    EXPECT_EQ(testing_support::childOf<UxBadge>(dialog(), "marketRateBadge").label(), "عام (المنصّة)");
    EXPECT_EQ(label("marketRateWarning"), "اعتماد هذا السعر يوقف التحديث التلقائي من المنصة، ويصير سعر متجرك يدويّاً.");
    EXPECT_TRUE(label("marketRateSource").remove(QChar(0x200F)).startsWith("sp-today · "));
    QApplication::processEvents();
    testing_support::savePng(window.get(), "market-rate-dialog-light");

    // The dialog grows into its place after it shows; a tap lands once it has.
    ASSERT_TRUE(testing_support::waitSettled(dialog()));
    testing_support::click(dialog()->findChild<QPushButton *>("marketRateAdopt"));
    ASSERT_TRUE(spinUntil([&] { return navigator()->currentSnackBarText() == "اعتُمِد سعر السوق لمتجرك"; }));
    const QJsonArray posts = standin.awaitRequests("/api/me/exchange-rate", "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0].toObject().value("body").toString().toUtf8()).object(),
        QJsonObject({ { "sellRate", 14780 }, { "buyRate", 14680 } }));
    // The quote is now the shop's own rate.
    const QJsonObject now
        = standin.call("GET", "/me/exchange-rate", std::nullopt, standin.accessToken("+963900000001")).object();
    EXPECT_EQ(now.value("isOwn"), true);
    EXPECT_EQ(now.value("current").toObject().value("sellRate").toDouble(), 14780);

    // Once a day: a new check the same day asks nothing.
    const int quotes = int(standin.requests("/api/me/exchange-rate/market-quote").size());
    await(harness->state.maybeCheckMarketRate());
    EXPECT_EQ(standin.requests("/api/me/exchange-rate/market-quote").size(), quotes);
}

TEST_F(MarketRateTest, LaterSendsNothing)
{
    signInOwner();
    dismissShiftPrompt();
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    // The dialog grows into its place after it shows; a tap lands once it has.
    ASSERT_TRUE(testing_support::waitSettled(dialog()));
    testing_support::click(dialog()->findChild<QPushButton *>("marketRateLater"));
    ASSERT_TRUE(spinUntil([&] { return dialogClosed(); }));
    QApplication::processEvents();
    EXPECT_TRUE(standin.requests("/api/me/exchange-rate", "POST").isEmpty());
    EXPECT_TRUE(navigator()->currentSnackBarText().isEmpty());
    EXPECT_FALSE(harness->state.ratePromptPending());
}

TEST_F(MarketRateTest, AFailedAdoptionShowsTheServersError)
{
    signInOwner();
    standin.injectFault(
        { .method = "POST", .path = "/api/me/exchange-rate", .status = 422, .message = "أدخِل سعرَي البيع والشراء" });
    dismissShiftPrompt();
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    QTest::keyClick(dialog()->findChild<QPushButton *>("marketRateAdopt"), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !navigator()->currentSnackBarText().isEmpty(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator(), "أدخِل سعرَي البيع والشراء"));
    // The proposal is not offered again that day.
    EXPECT_FALSE(harness->state.ratePromptPending());
    EXPECT_TRUE(dialogClosed());
}

// The server adopts the quote and its answer is lost on the way: the rate is the shop's, and the bar says
// that the server holds it, never that it failed.
TEST_F(MarketRateTest, AnAdoptionTheServerHoldsIsSaidAsSuch)
{
    signInOwner();
    dismissShiftPrompt();
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    ASSERT_TRUE(testing_support::waitSettled(dialog()));
    harness->api.setTimeouts(15000, 600, 600);
    standin.injectFault({ .method = "POST", .path = "/api/me/exchange-rate", .stallAfterBytes = 1, .stallMs = 4000 });
    testing_support::click(dialog()->findChild<QPushButton *>("marketRateAdopt"));
    ASSERT_TRUE(spinUntil([&] { return !navigator()->currentSnackBarText().isEmpty(); }, 20000));
    harness->api.setTimeouts(15000, 30000, 120000);
    EXPECT_EQ(navigator()->currentSnackBarText(), unreadOutcomeText());
    const QJsonObject now
        = standin.call("GET", "/me/exchange-rate", std::nullopt, standin.accessToken("+963900000001")).object();
    EXPECT_EQ(now.value("current").toObject().value("sellRate").toDouble(), 14780);
    EXPECT_EQ(standin.requests("/api/me/exchange-rate", "POST").size(), 1);
}

TEST_F(MarketRateTest, TheDialogShowsTheShopsOwnRateWithoutTheWarning)
{
    MarketRatePrompt prompt;
    prompt.buyRate = 14680.5;
    prompt.sellRate = 14780;
    prompt.providerName = QStringLiteral("sp-today");
    prompt.isOwn = true;
    prompt.currentBuyRate = 14500;
    prompt.currentSellRate = 14600.25;
    for (const char *mode : { "light", "dark" }) {
        QSettings().setValue("theme_mode", mode);
        EmployeeApp themed(harness->state);
        themed.resize(1280, 800);
        themed.show();
        spawn(showMarketRateDialog(themed.navigator(), prompt), QStringLiteral("market-rate dialog"));
        ASSERT_TRUE(spinUntil([&] { return themed.navigator()->topOverlay() != nullptr; }));
        QWidget *content = themed.navigator()->topOverlay();
        EXPECT_EQ(testing_support::childOf<UxBadge>(content, "marketRateBadge").label(), "خاص بالمتجر");
        EXPECT_EQ(content->findChild<QLabel *>("marketRateWarning"), nullptr);
        EXPECT_EQ(testing_support::childOf<QLabel>(content, "marketRateCurrent").text(), "بيع 14,600.25 · شراء 14,500");
        // Without a time the source is the provider alone.
        EXPECT_EQ(
            testing_support::childOf<QLabel>(content, "marketRateSource").text().remove(QChar(0x200F)), "sp-today");
        QApplication::processEvents();
        testing_support::savePng(&themed, QStringLiteral("market-rate-dialog-own-%1").arg(mode));
    }
    QSettings().remove("theme_mode");

    // Without the rate in force: no pair, no badge, and the warning (the rate is not the shop's own).
    prompt.isOwn = false;
    prompt.currentBuyRate.reset();
    auto answer = showMarketRateDialog(navigator(), prompt);
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->findChild<UxBadge *>("marketRateBadge"), nullptr);
    EXPECT_EQ(dialog()->findChild<QLabel *>("marketRateCurrent"), nullptr);
    EXPECT_NE(dialog()->findChild<QLabel *>("marketRateWarning"), nullptr);
    testing_support::savePng(window.get(), "market-rate-dialog-no-current");
    QTest::keyClick(dialog()->findChild<QPushButton *>("marketRateAdopt"), Qt::Key_Escape);
    EXPECT_EQ(await(std::move(answer)), std::nullopt); // closed without an answer
}

} // namespace
