// The exchange-rate page against the real stand-in: a typed rate saved exactly as typed and reaching the
// point of sale after the next sync, proposals approved and rejected, the market quote filling the
// fields, the currency settings card with its rounding field and the device's reminder switch, and
// screenshots in both looks and widths.
#include "data/api_client.h"
#include "data/currency.h"
#include "data/database.h"
#include "screens/exchange_rate/add_rate_card.h"
#include "screens/exchange_rate/currency_settings_card.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "seed_ids.h"
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

namespace {

const QString kOwner = QString::fromLatin1(seed::kOwnerPhone);
const QString kManager = QString::fromLatin1(seed::kManagerPhone);
// The device setting behind the reminder switch. signIn() writes false to it while signing in, and
// the reminder test reads it back, so it has to be the very key the application uses.
const QString kPromptKey = QStringLiteral("market_rate_prompt_enabled");
// Priced in dollars with its lira price pinned at 70,000.
const QString kPinnedTea = QStringLiteral("prd-tea");

using testing_support::bodyOf;
using testing_support::spinUntil;
using testing_support::typeOver;

class ExchangeRateTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // QSettings outlives a test, so a reminder switched off by one test would otherwise still
        // be off in the next.
        QSettings().clear();
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        // The home page is a blank widget, since each test puts its own page in place with
        // replace().
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 900);
        navigator->show();
        navigator->activateWindow();
        // Qt gives keyboard focus only to the active window, so typing into fields depends on
        // this. A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    void TearDown() override
    {
        // Pages are built on a reference to the state, so the navigator and its pages have to go
        // before the state. Both are reset here rather than left to the members' destructors,
        // which run only after the base class has torn down.
        navigator.reset();
        state.reset();
        // The theme belongs to the whole application, so a test that stops while the dark look is
        // on would pass it on to the next one.
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Signs in and lets the sync that sign-in starts finish, so the requests a test counts are its own.
    // The daily market-rate check is kept out of the way, then the reminder is back to its default.
    void signIn(const QString &phone)
    {
        QSettings().setValue(kPromptKey, false);
        ASSERT_TRUE(await(state->login(phone, QString::fromLatin1(seed::kPassword), false)));
        // login() returning is not the end of the work: the sync it starts goes on sending
        // requests, and clearing the record before it ends would let late ones into a test's
        // counts.
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
        QSettings().remove(kPromptKey);
        standin.clearRequests();
    }

    // Puts a fresh page in the window and returns once it shows content. The navigator owns the
    // page, and the next replace() disposes of it, so the pointer is good only until then. Not for
    // tests that expect the page to fail, because it waits for the content phase.
    ExchangeRateScreen *open()
    {
        auto *screen = new ExchangeRateScreen(*state);
        navigator->replace(screen);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can be used only in functions
        // returning void.
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
        return screen;
    }

    // Waits for the page to load again after a write (in place) and show what it read.
    void awaitReload(ExchangeRateScreen *screen, int loadsBefore)
    {
        // The caller must read loadsBefore before it clicks. If it is read afterwards, a quick
        // reload may already be counted and the wait runs out. With a count of 1 before the click,
        // this waits for 2 or more, and also for content to be showing with no refresh under way.
        // Cards found before a reload should be looked up again after it.
        ASSERT_TRUE(spinUntil([&] {
            return screen->view()->loadCount() > loadsBefore && screen->view()->phase() == AsyncViewBase::Phase::content
                && !screen->view()->refreshing();
        }));
    }

    // Returns the first descendant of the type, or the first with the given object name when there
    // is one. A widget that is not there throws, which gtest reports as a failure of that test, so
    // callers can use the result without checking for null. Tests that expect absence call
    // findChild directly.
    template<typename T = QWidget> T *find(QWidget *root, const QString &name = {})
    {
        T *found = name.isEmpty() ? root->findChild<T *>() : root->findChild<T *>(name);
        if (!found)
            throw std::runtime_error("no widget " + name.toStdString());
        return found;
    }
    AddRateCard *addCard(ExchangeRateScreen *screen) { return find<AddRateCard>(screen); }
    CurrencySettingsCard *currencyCard(ExchangeRateScreen *screen) { return find<CurrencySettingsCard>(screen); }
    QLineEdit *field(QWidget *root, const char *name) { return find<QLineEdit>(root, QString::fromLatin1(name)); }
    UxButton *button(QWidget *root, const char *name) { return find<UxButton>(root, QString::fromLatin1(name)); }

    // Gives the section titles in the order findChildren meets them, so a comparison with a full
    // list also checks their order.
    QStringList sectionLabels(ExchangeRateScreen *screen)
    {
        QStringList texts;
        for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("sectionLabel")))
            texts << label->text();
        return texts;
    }

    QJsonArray ratePosts() const { return standin.requests(QStringLiteral("/api/me/exchange-rate"), "POST"); }
    QJsonArray settingsPatches() const
    {
        return standin.requests(QStringLiteral("/api/me/company/currency-settings"), "PATCH");
    }

    // A pending tile's decision, and what the page shows after it.
    void decidePending(bool approve);

    // Declared before the database so that it is destroyed after it: the database file lies in
    // this folder.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    // These four are declared in the order they depend on each other. Members are destroyed in
    // reverse, so a user always goes before what it uses.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- the page -----

TEST_F(ExchangeRateTest, ThePageShowsTheRateInForceTheProposalsAndTheHistory)
{
    signIn(kManager);
    ExchangeRateScreen *screen = open();
    // The whole list is compared, so an extra, absent or misplaced section fails. The number in
    // brackets is the count of waiting proposals, and the seed has one.
    EXPECT_EQ(sectionLabels(screen),
        (QStringList { QStringLiteral("إعدادات العملة"), QStringLiteral("إدخال سعر صرف يدوي"),
            QStringLiteral("بانتظار الموافقة (1)"), QStringLiteral("السجل") }));
    // This label in navy marks a rate that comes from the platform. A shop's own rate has another
    // label in gold, as the saving test checks.
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("scopeBadge"))->label(), QStringLiteral("عام (المنصّة)"));
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("scopeBadge"))->tone(), UxTone::navy);
    // Amounts are shown with grouped thousands: 14750 reads 14,750.
    EXPECT_EQ(find(screen, QStringLiteral("sellBox"))->findChild<QLabel *>(QStringLiteral("rateBoxAmount"))->text(),
        QStringLiteral("14,750"));
    EXPECT_EQ(find(screen, QStringLiteral("buyBox"))->findChild<QLabel *>(QStringLiteral("rateBoxAmount"))->text(),
        QStringLiteral("14,650"));
    EXPECT_EQ(find(screen, QStringLiteral("currentRateCard"))
                  ->findChild<QLabel *>(QStringLiteral("rateBoxAmount"))
                  ->font()
                  .family(),
        AppTheme::monoFamily());
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("providerName"))->text(), QStringLiteral("sp-today"));
    EXPECT_EQ(
        find(screen, QStringLiteral("currentRateCard"))->findChild<UxBadge *>(QStringLiteral("sourceBadge"))->label(),
        QStringLiteral("جلب تلقائي"));

    QWidget *pending = find(screen, QStringLiteral("pendingTile"));
    EXPECT_EQ(
        find<QLabel>(pending, QStringLiteral("pendingLine"))->text(), QStringLiteral("بيع 14,900 · شراء 14,800 ل.س"));

    // The seeded history: the company's rejected rate among the platform's.
    bool rejectedShown = false;
    // The tiles are searched by status instead of position, so the test does not depend on where
    // the rejected rate stands in the history.
    for (QWidget *tile : screen->findChildren<QWidget *>(QStringLiteral("historyTile"))) {
        auto *badge = tile->findChild<UxBadge *>(QStringLiteral("statusBadge"));
        if (badge->label() == QStringLiteral("مَرفوض")) {
            rejectedShown = true;
            EXPECT_EQ(badge->tone(), UxTone::danger);
            // Only the end of the line is compared: a rate entered by hand and private to the
            // shop. What stands before it is left open.
            EXPECT_TRUE(tile->findChild<QLabel *>(QStringLiteral("historyDetails"))
                            ->text()
                            .endsWith(QStringLiteral(" · إدخال يدوي · خاص")));
        }
    }
    // Without this the test would pass when no rejected tile is found, since the checks inside the
    // loop would never run.
    EXPECT_TRUE(rejectedShown);
}

// One failing request among those the page makes is enough: the error replaces everything, with
// the server's own message, and no card is built from the parts that did load.
TEST_F(ExchangeRateTest, AnyFailedRequestShowsTheErrorInsteadOfThePage)
{
    signIn(kOwner);
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/exchange-rate/pending"),
        .status = 500,
        .message = QStringLiteral("عطل مؤقت") });
    // The page is placed by hand because open() waits for content, which does not come here.
    auto *screen = new ExchangeRateScreen(*state);
    navigator->replace(screen);
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::error; }));
    EXPECT_EQ(screen->view()->errorMessage(), QStringLiteral("عطل مؤقت"));
    EXPECT_EQ(screen->findChild<AddRateCard *>(), nullptr);
}

TEST_F(ExchangeRateTest, WithoutARateInForceTheNoteShowsAndTheRestStays)
{
    // Withdrawn before sign-in, so neither the first sync nor the page ever sees a rate.
    standin.withdrawPlatformRate();
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("noRateText"))->text(),
        QStringLiteral("لا يوجد سعر صرف معتمد بعد. أدخِل سعراً يدوياً ليبدأ احتساب أسعار الدولار بالليرة."));
    // The scope badge belongs to a rate in force, so it goes with it, while proposals and history
    // stay.
    EXPECT_EQ(screen->findChild<UxBadge *>(QStringLiteral("scopeBadge")), nullptr);
    EXPECT_TRUE(sectionLabels(screen).contains(QStringLiteral("بانتظار الموافقة (1)")));
    EXPECT_FALSE(screen->findChildren<QWidget *>(QStringLiteral("historyTile")).isEmpty());
}

// ----- saving a rate -----

TEST_F(ExchangeRateTest, ARateSavedAsTypedIsTheShopsOwnAndReachesTheTillAtOnce)
{
    signIn(kOwner);
    // A snapshot of the local database, not of the server: it holds what the sign-in sync brought.
    // It does not follow later changes, so the catalog is loaded again after the save.
    const PosCatalog before = await(loadPosCatalog(*db));
    const CachedProduct coffee = *before.product(QString::fromLatin1(seed::kCoffeeProduct));
    const CachedProduct tea = *before.product(kPinnedTea);
    ASSERT_FALSE(coffee.pricePinned);
    ASSERT_TRUE(tea.pricePinned);
    // 6.5 dollars at the selling rate: 6.5 × 14750 = 95875 lira.
    EXPECT_EQ(posSellPriceSyp(coffee, before.saleRate()), std::round(6.5 * 14750));
    const std::optional<double> teaBefore = posSellPriceSyp(tea, before.saleRate());
    EXPECT_EQ(teaBefore, 70000);

    ExchangeRateScreen *screen = open();
    AddRateCard *card = addCard(screen);
    // A half is typed to show that fractions are neither rounded nor cut off.
    typeOver(field(card, "sellField"), QStringLiteral("14850.5"));
    // Arabic-Indic digits for 14700, which have to reach the server as the plain number.
    typeOver(field(card, "buyField"), QStringLiteral("١٤٧٠٠"));
    const int loads = screen->view()->loadCount();
    const auto pulls = [&] { return standin.requests(QStringLiteral("/api/me/sync/pull"), "GET").size(); };
    // Counted before the click, so a sync that starts very quickly still counts as new.
    const qsizetype pullsBefore = pulls();
    testing_support::click(button(card, "saveRateButton"));
    awaitReload(screen, loads);
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("حُفظ سعر الصرف")));

    const QJsonArray posts = ratePosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts[0]),
        (QJsonObject { { QStringLiteral("sellRate"), 14850.5 }, { QStringLiteral("buyRate"), 14700 } }));
    // The reload may have replaced the card, so the old pointer is dropped. After a successful
    // save both fields are empty.
    card = addCard(screen);
    EXPECT_TRUE(field(card, "sellField")->text().isEmpty());
    EXPECT_TRUE(field(card, "buyField")->text().isEmpty());
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("scopeBadge"))->label(), QStringLiteral("خاص بالمتجر"));
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("scopeBadge"))->tone(), UxTone::gold);
    EXPECT_EQ(find(screen, QStringLiteral("sellBox"))->findChild<QLabel *>(QStringLiteral("rateBoxAmount"))->text(),
        QStringLiteral("14,850.5"));

    // The till has the rate in force without anyone pressing its sync button: the save is followed by
    // a sync at once.
    ASSERT_TRUE(spinUntil([&] { return pulls() > pullsBefore && !state->syncing(); }));
    const PosCatalog after = await(loadPosCatalog(*db));
    ASSERT_TRUE(after.saleRate());
    // RatePair takes the buying rate first and the selling rate second, the other way round from
    // the fields on the page.
    EXPECT_EQ(*after.saleRate(), RatePair(14700, 14850.5));
    // 6.5 × 14850.5 = 96528.25, which rounds to 96528 lira.
    EXPECT_EQ(posSellPriceSyp(*after.product(coffee.id), after.saleRate()), std::round(6.5 * 14850.5));
    EXPECT_EQ(posSellPriceSyp(*after.product(tea.id), after.saleRate()), teaBefore);
}

// Checks the reading of typed rates from both sides: texts that must be stopped on the device,
// with no request at all, and texts that must arrive as an exact number.
TEST_F(ExchangeRateTest, OnlyTwoUsableRatesAreSent)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    // Only the selling field is bad while the buying one is good, so one unusable rate is enough
    // to refuse the pair. The value nan is one that many number parsers accept, and 1e400 lies
    // beyond the largest double, about 1.8e308. Neither could be sent as a JSON number.
    for (const char *refused : { "0", "-1", "abc", "", "nan", "1e400" }) {
        AddRateCard *card = addCard(screen);
        typeOver(field(card, "sellField"), QString::fromUtf8(refused));
        typeOver(field(card, "buyField"), QStringLiteral("14000"));
        testing_support::click(button(card, "saveRateButton"));
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("أدخِل سعرَي البيع والشراء")));
        EXPECT_EQ(ratePosts().size(), 0) << refused;
        // A refused text stays in the field so that it can be corrected.
        EXPECT_EQ(field(card, "sellField")->text(), QString::fromUtf8(refused));
    }
    // Spaces around the number are ignored, and Arabic-Indic digits mean the same as Latin ones.
    const std::pair<const char *, double> accepted[]
        = { { "12500", 12500 }, { " 12500.5 ", 12500.5 }, { "١٢٥٠٠", 12500 } };
    for (const auto &[text, value] : accepted) {
        // Each accepted save reloads the page, so the card is looked up again on every pass.
        AddRateCard *card = addCard(screen);
        typeOver(field(card, "sellField"), QString::fromUtf8(text));
        typeOver(field(card, "buyField"), QString::fromUtf8(text));
        const int loads = screen->view()->loadCount();
        testing_support::click(button(card, "saveRateButton"));
        awaitReload(screen, loads);
        const QJsonArray posts = ratePosts();
        ASSERT_FALSE(posts.isEmpty()) << text;
        // The record is not cleared between passes, so the latest post is the one this pass made.
        EXPECT_EQ(bodyOf(posts.last()),
            (QJsonObject { { QStringLiteral("sellRate"), value }, { QStringLiteral("buyRate"), value } }))
            << text;
    }
}

TEST_F(ExchangeRateTest, AFailedSaveKeepsWhatWasTyped)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    // Refused: nothing changed on the server (a 5xx would leave the rate unknown, and the page show it).
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/exchange-rate"),
        .status = 409,
        .message = QStringLiteral("تعذّر الحفظ الآن") });
    AddRateCard *card = addCard(screen);
    typeOver(field(card, "sellField"), QStringLiteral("15000"));
    typeOver(field(card, "buyField"), QStringLiteral("14900"));
    // The message taken below marks the end of the save, so an unchanged count after it means that
    // the page did not reload.
    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveRateButton"));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("فشل: تعذّر الحفظ الآن")));
    EXPECT_EQ(screen->view()->loadCount(), loads);
    // The same card object is still there. A rebuilt card would have lost the typed text.
    EXPECT_EQ(addCard(screen), card);
    EXPECT_EQ(field(card, "sellField")->text(), QStringLiteral("15000"));
    EXPECT_EQ(field(card, "buyField")->text(), QStringLiteral("14900"));
    // The card is ready for another try: no save is running, the market button works again and the
    // label is back from its progress text.
    EXPECT_FALSE(card->saving());
    EXPECT_TRUE(button(card, "marketButton")->isEnabled());
    EXPECT_EQ(button(card, "saveRateButton")->label(), QStringLiteral("حفظ السعر"));
}

// ----- the market quote -----

TEST_F(ExchangeRateTest, TheMarketQuoteFillsTheFieldsAndSendsNothing)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    AddRateCard *card = addCard(screen);
    const QString fetched = QStringLiteral("تم جلب سعر السوق — راجِع ثم احفظ");
    const QString failed = QStringLiteral("تعذّر جلب سعر السوق، أدخِل السعر يدوياً");
    // One answer from the market and what the fields and the message must show afterwards.
    struct Case {
        const char *name;
        std::optional<QJsonObject> quote; // none: no quote at all (404)
        QString sell;
        QString buy;
        QString message;
    };
    const QString sellKey = QStringLiteral("sellRate");
    const QString buyKey = QStringLiteral("buyRate");
    // The first case guards the number format. Six significant digits would turn 1234567 into
    // 1.23457e+06 and lose the last digit of 14780.25. In the second, one rate is enough for
    // success and the other field keeps 222. In the third, rates sent as text are not taken as
    // numbers, so nothing is filled and the fetch counts as failed.
    const Case cases[] = {
        { "numbers", QJsonObject { { sellKey, 14780.25 }, { buyKey, 1234567 } }, QStringLiteral("14780.25"),
            QStringLiteral("1234567"), fetched },
        { "sell only", QJsonObject { { sellKey, 15000 } }, QStringLiteral("15000"), QStringLiteral("222"), fetched },
        { "text rates", QJsonObject { { sellKey, QStringLiteral("14780") }, { buyKey, QStringLiteral("14680") } },
            QStringLiteral("111"), QStringLiteral("222"), failed },
        { "no quote", std::nullopt, QStringLiteral("111"), QStringLiteral("222"), failed },
    };
    for (const Case &c : cases) {
        if (c.quote)
            standin.setMarketQuote(*c.quote);
        else
            standin.removeMarketQuote();
        typeOver(field(card, "sellField"), QStringLiteral("111"));
        typeOver(field(card, "buyField"), QStringLiteral("222"));
        testing_support::click(button(card, "marketButton"));
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, c.message));
        EXPECT_EQ(field(card, "sellField")->text(), c.sell) << c.name;
        EXPECT_EQ(field(card, "buyField")->text(), c.buy) << c.name;
        EXPECT_FALSE(card->fetching()) << c.name;
    }
    // Checked after all the cases: none of the fetches has posted a rate.
    EXPECT_EQ(ratePosts().size(), 0);
    // One request for each of the four cases, which shows that failed ones asked the server too
    // and were not answered from an earlier quote.
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/exchange-rate/market-quote"), "GET", 4).size(), 4);
}

TEST_F(ExchangeRateTest, WhileASaveRunsTheMarketButtonIsDisabled)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    // The delay holds the answer long enough for the state during the save to be checked.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/exchange-rate"), .delayMs = 1500 });
    AddRateCard *card = addCard(screen);
    typeOver(field(card, "sellField"), QStringLiteral("15000"));
    typeOver(field(card, "buyField"), QStringLiteral("14900"));
    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveRateButton"));
    // Once the server has the request and is holding its answer, the save is certainly running, so
    // the checks below do not depend on timing before that point.
    ASSERT_TRUE(spinUntil([&] { return !ratePosts().isEmpty(); }));
    EXPECT_TRUE(card->saving());
    EXPECT_FALSE(button(card, "marketButton")->isEnabled());
    EXPECT_TRUE(button(card, "saveRateButton")->busy());
    EXPECT_EQ(button(card, "saveRateButton")->label(), QStringLiteral("جارٍ الحفظ…"));
    // A click on the disabled button must do nothing. This is checked after the save has ended,
    // when a fetch started by the click would have been recorded.
    testing_support::click(button(card, "marketButton"));
    awaitReload(screen, loads);
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/exchange-rate/market-quote")).isEmpty());
}

// The reverse of the test before: a running save blocks the market button, but a running fetch
// does not block saving, so a slow market never keeps a shop from entering its own rate.
TEST_F(ExchangeRateTest, WhileAQuoteIsFetchedARateCanStillBeSaved)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    standin.injectFault(
        { .method = "GET", .path = QStringLiteral("/api/me/exchange-rate/market-quote"), .delayMs = 1500 });
    AddRateCard *card = addCard(screen);
    testing_support::click(button(card, "marketButton"));
    ASSERT_TRUE(spinUntil([&] { return card->fetching(); }));
    EXPECT_FALSE(button(card, "marketButton")->isEnabled());
    EXPECT_EQ(button(card, "marketButton")->label(), QStringLiteral("جارٍ الجلب…"));
    EXPECT_TRUE(button(card, "saveRateButton")->isEnabled());

    // Typed while the quote is still held back, so the post must carry these values and not those
    // of the quote.
    typeOver(field(card, "sellField"), QStringLiteral("15000"));
    typeOver(field(card, "buyField"), QStringLiteral("14900"));
    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveRateButton"));
    ASSERT_TRUE(spinUntil([&] { return !ratePosts().isEmpty(); }));
    awaitReload(screen, loads);
    EXPECT_EQ(bodyOf(ratePosts()[0]),
        (QJsonObject { { QStringLiteral("sellRate"), 15000 }, { QStringLiteral("buyRate"), 14900 } }));
}

// ----- pending proposals -----

void ExchangeRateTest::decidePending(bool approve)
{
    signIn(kManager);
    ExchangeRateScreen *screen = open();
    const int loads = screen->view()->loadCount();
    testing_support::click(
        button(find(screen, QStringLiteral("pendingTile")), approve ? "approveButton" : "rejectButton"));
    awaitReload(screen, loads);

    // The path ends in a slash because a decision is posted beneath it, under the proposal's id,
    // and not to the address where typed rates go.
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/exchange-rate/"), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0][QStringLiteral("path")].toString(),
        QStringLiteral("/api/me/exchange-rate/") + QString::fromLatin1(seed::kPendingRate)
            + (approve ? QStringLiteral("/approve") : QStringLiteral("/reject")));
    // The decision is all in the address, so the body is empty.
    EXPECT_TRUE(posts[0][QStringLiteral("body")].toString().isEmpty());

    // No proposal waits any more; the history has the decision.
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("pendingTile")), nullptr);
    // The titles are joined and searched for the words without their count, so a section with a
    // count of zero would fail as well.
    EXPECT_FALSE(sectionLabels(screen).join(QLatin1Char('|')).contains(QStringLiteral("بانتظار الموافقة")));
    // The decided proposal is expected at the top of the history. value(0) gives null for an empty
    // list where an index would be out of range, and the assertion after it reports that.
    auto *latest = screen->findChildren<QWidget *>(QStringLiteral("historyTile")).value(0);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(
        find<QLabel>(latest, QStringLiteral("historyLine"))->text(), QStringLiteral("بيع 14,900 · شراء 14,800 ل.س"));
    auto *status = find<UxBadge>(latest, QStringLiteral("statusBadge"));
    EXPECT_EQ(status->label(), approve ? QStringLiteral("مُعتَمَد") : QStringLiteral("مَرفوض"));
    EXPECT_EQ(status->tone(), approve ? UxTone::success : UxTone::danger);
    // An approved proposal becomes the shop's own rate in force. A rejected one leaves the
    // platform's rate in place.
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("scopeBadge"))->label(),
        approve ? QStringLiteral("خاص بالمتجر") : QStringLiteral("عام (المنصّة)"));
}

TEST_F(ExchangeRateTest, AManagerApprovesTheWaitingProposal)
{
    decidePending(true);
}

TEST_F(ExchangeRateTest, AManagerRejectsTheWaitingProposal)
{
    decidePending(false);
}

TEST_F(ExchangeRateTest, AFailedApprovalShowsTheServersMessageAndDoesNotReload)
{
    signIn(kManager);
    ExchangeRateScreen *screen = open();
    // Refused: the proposal waits still (a 5xx would leave the decision unknown, and the page show it).
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/exchange-rate/{id}/approve"),
        .status = 409,
        .message = QStringLiteral("تعذّر الاعتماد الآن") });
    // Drops the reads that opening the page made, so any GET found at the end would come from a
    // reload.
    standin.clearRequests();
    const int loads = screen->view()->loadCount();
    testing_support::click(button(find(screen, QStringLiteral("pendingTile")), "approveButton"));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("فشل: تعذّر الاعتماد الآن")));
    EXPECT_EQ(screen->view()->loadCount(), loads);
    // Checked beside the load count: the page counted no load, and the server was not asked for
    // one either.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/exchange-rate"), "GET").isEmpty());
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("pendingTile")), nullptr);
}

// ----- leaving the page -----

// The page is left while the server holds a typed rate or the currency settings: the page is gone, the
// write still reaches the server, and nothing of the page runs once it has gone (no bar, no reload).
TEST_F(ExchangeRateTest, AWriteGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    signIn(kOwner);
    const auto read = [&](const char *path) {
        return standin.call("GET", QLatin1String(path), std::nullopt, standin.accessToken(kOwner)).object();
    };
    // One write to be left in flight: start begins it on the page and returns its task, and done
    // tells whether the server has the new value. The task is started by a call, not a click, so
    // the test can hold it and see how it ends.
    struct Case {
        const char *what;
        QByteArray method;
        const char *write;
        std::function<PageTask<>(ExchangeRateScreen *)> start;
        std::function<bool()> done;
    };
    const Case cases[] = {
        { "a typed rate", "POST", "/api/me/exchange-rate",
            [&](ExchangeRateScreen *screen) {
                AddRateCard *card = addCard(screen);
                typeOver(field(card, "sellField"), QStringLiteral("15100"));
                typeOver(field(card, "buyField"), QStringLiteral("15000"));
                return card->save();
            },
            [&] {
                return read("/me/exchange-rate")[QStringLiteral("current")][QStringLiteral("sellRate")].toDouble()
                    == 15100;
            } },
        { "the currency settings", "PATCH", "/api/me/company/currency-settings",
            [&](ExchangeRateScreen *screen) {
                CurrencySettingsCard *card = currencyCard(screen);
                typeOver(field(card, "roundingField"), QStringLiteral("250"));
                return card->save();
            },
            [&] { return read("/me/company")[QStringLiteral("sypRoundingUnit")].toDouble() == 250; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString write = QLatin1String(c.write);
        // A QPointer turns null when its object is deleted, which is how the test can tell that
        // the page has really gone.
        QPointer<ExchangeRateScreen> screen = open();
        standin.injectFault({ .method = c.method, .path = write, .delayMs = 800 });
        PageTask<> intent = c.start(screen);
        // The page is left only after the server has the request. Leaving earlier would test a
        // write that may not have started.
        ASSERT_EQ(standin.awaitRequests(write, c.method, 1).size(), 1);
        navigator->replace(new QWidget);
        // Objects released with deleteLater() are deleted by the event loop. Sending those events
        // now deletes the page at this point, while the server still holds its answer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(screen);
        // The page's task ends with PageGone and does not go on, so no code after the wait can
        // touch deleted widgets.
        EXPECT_THROW(testing_support::awaitValue(std::move(intent)), PageGone);
        // Giving up the task does not cancel the request: the server's value changes all the same.
        EXPECT_TRUE(spinUntil(c.done));
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        // The next pass waits for one request of its own, so those of this pass are removed.
        standin.clearRequests();
    }
}

// ----- currency settings -----

// The card alone, on a page of its own, for records the seed does not have.
class CardHost
{
public:
    // The page goes to the navigator last, with the card already in it. From then on the widgets
    // belong to the navigator, and both pointers are good only while this page is the one shown.
    CardHost(AppState &state, RootNavigator &navigator, const QJsonObject &company) : page(new QWidget)
    {
        auto *layout = new QVBoxLayout(page);
        // The callback keeps a pointer to this host to count finished saves, so the host has to
        // stay where it is for as long as its card can save.
        card = new CurrencySettingsCard(
            state, company, [this](QWidget *) { ++saves; }, page);
        layout->addWidget(card);
        layout->addStretch(1);
        navigator.replace(page);
    }
    QWidget *page;
    CurrencySettingsCard *card;
    int saves = 0;
};

TEST_F(ExchangeRateTest, ARecordWithoutTheFourKeysSavesTheDefaults)
{
    signIn(kOwner);
    CardHost host(*state, *navigator, {});
    CurrencySettingsCard *card = host.card;
    EXPECT_FALSE(find<QAbstractButton>(card, QStringLiteral("dollarSwitch"))->isChecked());
    // isVisibleTo() asks whether the options are hidden within the card, whatever the state of the
    // window around it.
    EXPECT_FALSE(find(card, QStringLiteral("dollarOptions"))->isVisibleTo(card));
    EXPECT_TRUE(find<QAbstractButton>(card, QStringLiteral("autoUpdateSwitch"))->isChecked());
    EXPECT_EQ(field(card, "roundingField")->text(), QStringLiteral("1"));
    EXPECT_TRUE(
        find<QLabel>(card, QStringLiteral("autoUpdateSwitchNote"))->text().contains(QStringLiteral("sp-today.com")));

    testing_support::click(button(card, "saveSettingsButton"));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("حُفظت إعدادات العملة")));
    const QJsonArray patches = settingsPatches();
    ASSERT_EQ(patches.size(), 1);
    // All four keys are sent although the record had none. The automatic update switch is stored
    // the other way round: on, as here, means that useOwnExchangeRate is false.
    EXPECT_EQ(bodyOf(patches[0]),
        (QJsonObject { { QStringLiteral("secondaryCurrencyEnabled"), false },
            { QStringLiteral("defaultPricingCurrency"), QStringLiteral("SYP") },
            { QStringLiteral("sypRoundingUnit"), 1 }, { QStringLiteral("useOwnExchangeRate"), false } }));
    EXPECT_EQ(host.saves, 1);

    // Replaces the first host's page, so host.card is not used after this. A unit that comes as
    // the floating-point number 250.0 is shown without a decimal part.
    CardHost whole(*state, *navigator, { { QStringLiteral("sypRoundingUnit"), 250.0 } });
    EXPECT_EQ(field(whole.card, "roundingField")->text(), QStringLiteral("250"));
}

// Separates the two places where a unit can be refused. Text that is not a whole number stops at
// the card, with an error under the field and no request. Zero and negative numbers are whole, so
// they are sent and the server refuses them with its own message.
TEST_F(ExchangeRateTest, TheRoundingFieldTakesWholeNumbersOnly)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    const QString refusedByServer = QStringLiteral("فشل الحفظ: وحدة التقريب يجب أن تكون عدداً أكبر من صفر");
    struct Case {
        const char *typed;
        std::optional<qint64> sent; // none: refused here, nothing sent
        QString bar; // after a send
    };
    // An empty field is not an error: it means 1, the same default as for a record without the
    // key.
    const Case cases[] = {
        { "", 1, QStringLiteral("حُفظت إعدادات العملة") },
        { "2.5", std::nullopt, {} },
        { "abc", std::nullopt, {} },
        { "0", 0, refusedByServer },
        { "-5", -5, refusedByServer },
        { "١٠٠", 100, QStringLiteral("حُفظت إعدادات العملة") },
    };
    for (const Case &c : cases) {
        CurrencySettingsCard *card = currencyCard(screen);
        // Cleared on each pass, so exactly one patch, or none, must belong to this case.
        standin.clearRequests();
        typeOver(field(card, "roundingField"), QString::fromUtf8(c.typed));
        const int loads = screen->view()->loadCount();
        testing_support::click(button(card, "saveSettingsButton"));
        auto *error = find<QLabel>(card, QStringLiteral("roundingError"));
        // No wait is needed: the card refuses the text during the click itself, so the error shows
        // at once and nothing has been sent.
        if (!c.sent) {
            EXPECT_TRUE(error->isVisible()) << c.typed;
            EXPECT_EQ(error->text(), QStringLiteral("وحدة التقريب يجب أن تكون عدداً صحيحاً"));
            EXPECT_TRUE(settingsPatches().isEmpty()) << c.typed;
            continue;
        }
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, c.bar));
        const QJsonArray patches = settingsPatches();
        ASSERT_EQ(patches.size(), 1) << c.typed;
        EXPECT_EQ(bodyOf(patches[0]).value(QStringLiteral("sypRoundingUnit")), QJsonValue(*c.sent)) << c.typed;
        if (c.bar == refusedByServer) {
            // The edits stay for another try.
            EXPECT_EQ(screen->view()->loadCount(), loads);
            EXPECT_EQ(field(card, "roundingField")->text(), QString::fromUtf8(c.typed));
            EXPECT_FALSE(card->saving());
        } else {
            awaitReload(screen, loads);
            // After a reload the field shows the stored number in Latin digits: an empty field
            // comes back as 1, and Arabic-Indic digits as 100.
            EXPECT_EQ(field(currencyCard(screen), "roundingField")->text(), QString::number(*c.sent));
        }
    }
}

// Switching dollars off only hides the options beneath. What was chosen there is kept and still
// sent, so the saved record holds USD as the default currency while the second currency is off.
TEST_F(ExchangeRateTest, HiddenDollarSettingsKeepTheirValuesAndAreSent)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    CurrencySettingsCard *card = currencyCard(screen);
    auto *dollars = find<QAbstractButton>(card, QStringLiteral("dollarSwitch"));
    ASSERT_TRUE(dollars->isChecked()); // the seed's grocery prices in dollars too
    // Chosen while the options are still showing, before the switch hides them.
    testing_support::click(find(card, QStringLiteral("segmentUsd")));
    typeOver(field(card, "roundingField"), QStringLiteral("500"));
    testing_support::click(dollars);
    EXPECT_FALSE(find(card, QStringLiteral("dollarOptions"))->isVisible());
    // Turning automatic updates off is what makes useOwnExchangeRate true in the request below.
    testing_support::click(find(card, QStringLiteral("autoUpdateSwitch")));

    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveSettingsButton"));
    awaitReload(screen, loads);
    const QJsonArray patches = settingsPatches();
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(bodyOf(patches[0]),
        (QJsonObject { { QStringLiteral("secondaryCurrencyEnabled"), false },
            { QStringLiteral("defaultPricingCurrency"), QStringLiteral("USD") },
            { QStringLiteral("sypRoundingUnit"), 500 }, { QStringLiteral("useOwnExchangeRate"), true } }));
    // The card shows the saved record.
    card = currencyCard(screen);
    EXPECT_FALSE(find<QAbstractButton>(card, QStringLiteral("dollarSwitch"))->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(card, QStringLiteral("autoUpdateSwitch"))->isChecked());
    EXPECT_EQ(field(card, "roundingField")->text(), QStringLiteral("500"));
}

TEST_F(ExchangeRateTest, AFailedSettingsSaveKeepsTheEdits)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    // Refused: nothing changed on the server.
    standin.injectFault({ .method = "PATCH",
        .path = QStringLiteral("/api/me/company/currency-settings"),
        .status = 409,
        .message = QStringLiteral("عطل مؤقت") });
    CurrencySettingsCard *card = currencyCard(screen);
    typeOver(field(card, "roundingField"), QStringLiteral("250"));
    testing_support::click(find(card, QStringLiteral("segmentUsd")));
    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveSettingsButton"));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("فشل الحفظ: عطل مؤقت")));
    EXPECT_EQ(screen->view()->loadCount(), loads);
    // settings() gives the values being edited, so this shows that both edits outlived the
    // refusal.
    EXPECT_EQ(card->settings().rounding, QStringLiteral("250"));
    EXPECT_EQ(card->settings().defaultCurrency, QStringLiteral("USD"));
    EXPECT_TRUE(button(card, "saveSettingsButton")->isEnabled());
    EXPECT_EQ(button(card, "saveSettingsButton")->label(), QStringLiteral("حفظ الإعدادات"));
}

// A 5xx leaves the change unknown: the server may have made it. The page says so, never "فشل", and
// shows the record the server holds.
TEST_F(ExchangeRateTest, ASettingsSaveWhoseOutcomeIsUnknownShowsTheServersRecord)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    // With afterHandler the server first does the work and then answers 500, so the new unit is
    // stored although the reply reports an error.
    standin.injectFault({ .method = "PATCH",
        .path = QStringLiteral("/api/me/company/currency-settings"),
        .status = 500,
        .message = QStringLiteral("عطل مؤقت"),
        .afterHandler = true });
    CurrencySettingsCard *card = currencyCard(screen);
    typeOver(field(card, "roundingField"), QStringLiteral("250"));
    const int loads = screen->view()->loadCount();
    testing_support::click(button(card, "saveSettingsButton"));
    // Under the name of what was being saved, never as a failure.
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("الحفظ: عطل مؤقت — ") + unsureOutcomeText()));
    awaitReload(screen, loads);
    // The field shows 250 because the server stored it, read back by the reload. The card is then
    // ready for another save.
    EXPECT_EQ(field(currencyCard(screen), "roundingField")->text(), QStringLiteral("250"));
    EXPECT_FALSE(currencyCard(screen)->saving());
}

TEST_F(ExchangeRateTest, TheReminderSwitchIsWrittenAtOnceAndNeverSent)
{
    signIn(kOwner);
    ExchangeRateScreen *screen = open();
    auto *reminder = find<QAbstractButton>(currencyCard(screen), QStringLiteral("reminderSwitch"));
    // On by default: signIn() has removed the key, so nothing is stored yet.
    ASSERT_TRUE(reminder->isChecked());
    testing_support::click(reminder);
    EXPECT_FALSE(reminder->isChecked());
    EXPECT_EQ(QSettings().value(kPromptKey), QVariant(false));
    EXPECT_FALSE(state->isRatePromptEnabled());
    // The empty path matches requests to every address, so this rules out any write to the server
    // and not just one to the settings.
    EXPECT_TRUE(standin.requests({}, "PATCH").isEmpty());
    EXPECT_TRUE(standin.requests({}, "POST").isEmpty());

    // Leaving without saving keeps it off.
    navigator->replace(new QWidget);
    screen = open();
    EXPECT_FALSE(find<QAbstractButton>(currencyCard(screen), QStringLiteral("reminderSwitch"))->isChecked());
    EXPECT_TRUE(settingsPatches().isEmpty());
}

// ----- the look -----

TEST_F(ExchangeRateTest, Screenshots)
{
    signIn(kOwner);
    const std::pair<const char *, QSize> widths[] = { { "narrow", { 420, 900 } }, { "wide", { 1280, 900 } } };
    for (const bool withRate : { true, false }) {
        if (!withRate)
            standin.withdrawPlatformRate();
        for (const bool dark : { false, true }) {
            // The look and the window size are set before the page is built, so each picture shows
            // a page laid out for them from the start.
            AppTheme::apply(*qApp, dark);
            for (const auto &[width, size] : widths) {
                navigator->resize(size);
                ExchangeRateScreen *screen = open();
                QApplication::processEvents();
                const QString name
                    = QStringLiteral("exchange-rate-%1-%2-%3")
                          .arg(withRate ? QStringLiteral("seeded") : QStringLiteral("no-rate"),
                              dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(width));
                auto *scroll = find<QScrollArea>(screen, QStringLiteral("exchangeRateContent"));
                QScrollBar *bar = scroll->verticalScrollBar();
                // Saves one picture for each screenful until the bottom. The first has no suffix
                // and the next ends in -part2. Without a rate only the top is saved, since that is
                // where the page differs.
                for (int part = 1;; ++part) {
                    testing_support::savePng(
                        navigator.get(), name + (part == 1 ? QString() : QStringLiteral("-part%1").arg(part)));
                    if (bar->value() >= bar->maximum() || (!withRate && part == 1))
                        break;
                    // Moves down by a screenful less 40 pixels, so neighbouring pictures overlap
                    // and no line is cut in both. The scroll bar limits the value to its maximum,
                    // so the loop reaches the end.
                    bar->setValue(bar->value() + scroll->viewport()->height() - 40);
                    QApplication::processEvents();
                }
                // Nothing of the page is wider than the window; right to left, the title of the rate
                // card starts at the right and its badge ends the line at the left.
                EXPECT_LE(scroll->widget()->width(), size.width());
                if (withRate) {
                    auto *card = find(screen, QStringLiteral("currentRateCard"));
                    auto *badge = find(card, QStringLiteral("scopeBadge"));
                    auto *sell = find(card, QStringLiteral("sellBox"));
                    auto *buy = find(card, QStringLiteral("buyBox"));
                    // Positions are taken relative to the card, so they do not depend on
                    // scrolling: the badge starts in the left half, and the selling box stands to
                    // the right of the buying one.
                    EXPECT_LT(badge->mapTo(card, QPoint(0, 0)).x(), card->width() / 2) << width;
                    EXPECT_GT(sell->mapTo(card, QPoint(0, 0)).x(), buy->mapTo(card, QPoint(0, 0)).x()) << width;
                }
            }
        }
    }
    AppTheme::apply(*qApp, false);
}

} // namespace
