// The market-rate gate and its dialog over the window, against the real stand-in: it waits for the
// work-shift prompt, adopts the quote as the shop's rate, or puts it off.
#include "app.h"
#include "format.h"
#include "screens/catalog/products_list_screen.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "support/app_window_test.h"
#include "support/test_support.h"
#include "utils/app_error.h"
#include "widgets/market_rate_prompt.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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

// The day's quote raised while a page of the rate's records stands open under it.
class MarketRateOverPageTest : public MarketRateTest
{
protected:
    // The owner signs in with the reminder off, puts the shift prompt off and opens `section`.
    template<typename Page> Page *openUnderThePrompt(AppSection section)
    {
        await(harness->state.setRatePromptEnabled(false));
        AppWindowTest::signInOwner();
        dismissShiftPrompt();
        navigateToAppSection(navigator()->topPage(), section);
        Page *page = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            page = qobject_cast<Page *>(navigator()->topPage());
            return page && page->view()->phase() == AsyncViewBase::Phase::content;
        }));
        EXPECT_TRUE(page && testing_support::waitSettled(page));
        return page;
    }
    // The day's check offers the quote over the page; "اعتماد" adopts it.
    void adoptTheQuote()
    {
        await(harness->state.setRatePromptEnabled(true));
        await(harness->state.maybeCheckMarketRate());
        ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
        ASSERT_TRUE(testing_support::waitSettled(dialog()));
        testing_support::click(dialog()->findChild<QPushButton *>("marketRateAdopt"));
        ASSERT_TRUE(spinUntil([&] { return navigator()->currentSnackBarText() == "اعتُمِد سعر السوق لمتجرك"; }));
        testing_support::dismissSnackBar(*navigator());
    }
    QJsonObject server(const QString &path) const
    {
        return standin.call("GET", path, std::nullopt, standin.accessToken("+963900000001")).object();
    }
};

// The adopted quote is news to the exchange-rate page under the prompt: it shows the shop's new rate
// while the manual rate being typed stays, and the currency settings saved afterwards keep the rate the
// shop adopted instead of sending back the platform's that the page showed before.
TEST_F(MarketRateOverPageTest, TheExchangeRatePageShowsTheAdoptedRateAndKeepsWhatIsTyped)
{
    auto *page = openUnderThePrompt<ExchangeRateScreen>(AppSection::exchangeRate);
    ASSERT_TRUE(page);
    const auto amount = [page](const char *box) {
        QWidget *shown = page->findChild<QWidget *>(box);
        auto *label = shown ? shown->findChild<QLabel *>("rateBoxAmount") : nullptr;
        return label ? label->text() : QString();
    };
    const auto scope = [page] {
        auto *badge = page->findChild<UxBadge *>("scopeBadge");
        return badge ? badge->label() : QString();
    };
    ASSERT_EQ(amount("sellBox"), "14,750");
    ASSERT_EQ(scope(), "عام (المنصّة)");
    auto *autoUpdate = page->findChild<QAbstractButton *>("autoUpdateSwitch");
    ASSERT_TRUE(autoUpdate && autoUpdate->isChecked());
    const QPointer<QWidget> content = page->view()->content();
    testing_support::typeOver(page->findChild<QLineEdit *>("buyField"), "15400");
    testing_support::typeOver(page->findChild<QLineEdit *>("sellField"), "15500");

    adoptTheQuote();
    ASSERT_TRUE(spinUntil([&] { return amount("sellBox") == "14,780"; }));
    EXPECT_EQ(amount("buyBox"), "14,680");
    EXPECT_EQ(scope(), "خاص بالمتجر");
    EXPECT_EQ(page->view()->content(), content.data()) << "the page was made again";
    EXPECT_EQ(page->findChild<QLineEdit *>("sellField")->text(), "15500");
    EXPECT_EQ(page->findChild<QLineEdit *>("buyField")->text(), "15400");
    EXPECT_FALSE(page->findChild<QAbstractButton *>("autoUpdateSwitch")->isChecked());
    testing_support::savePng(window.get(), "market-rate-adopted-over-the-exchange-rate-page-typed");
    auto *scroll = page->findChild<QScrollArea *>("exchangeRateContent");
    ASSERT_TRUE(scroll);
    const int typedAt = scroll->verticalScrollBar()->value();
    scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    testing_support::savePng(window.get(), "market-rate-adopted-over-the-exchange-rate-page");
    scroll->verticalScrollBar()->setValue(typedAt);

    // Only the rounding is changed and saved.
    const qsizetype patches = standin.requests("/api/me/company/currency-settings", "PATCH").size();
    testing_support::typeOver(page->findChild<QLineEdit *>("roundingField"), "250");
    testing_support::click(page->findChild<QAbstractButton *>("saveSettingsButton"));
    const QJsonArray sent = standin.awaitRequests("/api/me/company/currency-settings", "PATCH", patches + 1);
    ASSERT_EQ(sent.size(), patches + 1);
    const QJsonObject body = QJsonDocument::fromJson(sent.last().toObject().value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("useOwnExchangeRate"), true);
    EXPECT_EQ(body.value("sypRoundingUnit").toDouble(), 250);
    ASSERT_TRUE(spinUntil([&] { return navigator()->currentSnackBarText() == "حُفظت إعدادات العملة"; }));
    const QJsonObject now = server("/me/exchange-rate");
    EXPECT_EQ(now.value("isOwn"), true);
    EXPECT_EQ(now.value("current").toObject().value("sellRate").toDouble(), 14780);
    EXPECT_EQ(page->findChild<QLineEdit *>("sellField")->text(), "15500");
}

// Under the prompt, the products list shows a dollar-priced product's lira price at the adopted rate.
TEST_F(MarketRateOverPageTest, TheProductsListShowsDollarPricesAtTheAdoptedRate)
{
    auto *list = openUnderThePrompt<ProductsListScreen>(AppSection::products);
    ASSERT_TRUE(list);
    const QString coffee = QStringLiteral("قهوة إيطالية 250 غ");
    const auto shown = [&] {
        QListView *rows = list->listView();
        for (int row = 0; rows && row < rows->model()->rowCount(); ++row) {
            const QStringList texts = list->tileTexts(row);
            if (!texts.isEmpty() && texts.first() == coffee)
                return texts;
        }
        return QStringList();
    };
    const auto liraPrice = [this] {
        const QJsonObject product = server("/me/catalog/products/prd-coffee");
        return formatMoney(product.value("pricing").toObject().value("sellPriceSyp").toDouble())
            + QStringLiteral(" ل.س");
    };
    const QString before = liraPrice();
    ASSERT_TRUE(shown().contains(before)) << shown().join(" | ").toStdString();

    adoptTheQuote();
    const QString after = liraPrice();
    ASSERT_NE(after, before);
    EXPECT_TRUE(spinUntil([&] { return shown().contains(after); })) << shown().join(" | ").toStdString();
}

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
