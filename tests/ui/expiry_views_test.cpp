// The expiry views over the application state's summary: the alert bar's text, tone and absence, its
// tap, the expiring products' tiles and notes, pull-to-refresh after a product's expiry changed on
// the stand-in, and pictures of the dashboard's red and amber bars and of the list.
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/sync_service.h"
#include "format.h"
#include "inventory_support.h"
#include "screens/home/dashboard_screen.h"
#include "screens/inventory/expiring_products_screen.h"
#include "support/focus_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/parts/expiry_alert_bar.h"

#include <QListView>
#include <QScrollArea>
#include <QSignalSpy>
#include <SQLiteCpp/Database.h>

using namespace kit;

using namespace inventory_test;

namespace {

void click(QWidget *widget)
{
    testing_support::click(widget);
}

// The counts are written over whichever base is picked, so a disabled summary can still carry
// non-zero counts. That lets the text cases show that the switch alone silences the bar, whatever
// the numbers say.
ExpirySummary summaryOf(int expired, int expiring, bool enabled = true)
{
    ExpirySummary summary = enabled ? ExpirySummary::empty() : ExpirySummary::disabled();
    summary.expiredCount = expired;
    summary.expiringCount = expiring;
    return summary;
}

// The days left and the status are handed in and not worked out from the expiry, so the tile texts
// are checked without a clock. A case that needs a printed date has to pass one itself.
ExpiringProduct itemOf(int daysLeft, ExpiryStatus status, std::optional<QDateTime> expiry = std::nullopt)
{
    CachedProduct product;
    product.id = QStringLiteral("p");
    product.name = QStringLiteral("حليب");
    product.expiryDate = expiry;
    return ExpiringProduct { product, daysLeft, status };
}

// The wording follows Arabic number agreement: one and two are spelled out with no digit, 3 to 10
// take the plural, 11 and 12 the singular with tanween, and 100 the plain singular. A single
// expired product is enough for the danger tone, and the expiring count then becomes a second
// clause. With nothing to report, or with alerts disabled, the text is empty, yet the tone is
// still read from the counts: 2 and 3 while disabled gives danger.
TEST(ExpiryAlertBarTexts, FollowTheCounts)
{
    const struct {
        ExpirySummary summary;
        QString text;
        UxTone tone;
    } cases[] = {
        { summaryOf(0, 4), "4 أصناف قاربت على انتهاء الصلاحية — اضغط للعرض", UxTone::warning },
        { summaryOf(0, 1), "صنف واحد قارب على انتهاء الصلاحية — اضغط للعرض", UxTone::warning },
        { summaryOf(0, 12), "12 صنفاً قارب على انتهاء الصلاحية — اضغط للعرض", UxTone::warning },
        { summaryOf(2, 0), "صنفان منتهيا الصلاحية — اضغط للعرض", UxTone::danger },
        { summaryOf(100, 0), "100 صنف منتهي الصلاحية — اضغط للعرض", UxTone::danger },
        { summaryOf(5, 3), "5 أصناف منتهية الصلاحية و3 قاربت على الانتهاء — اضغط للعرض", UxTone::danger },
        { summaryOf(11, 2), "11 صنفاً منتهي الصلاحية وصنفان قاربا على الانتهاء — اضغط للعرض", UxTone::danger },
        { summaryOf(0, 0), "", UxTone::warning },
        { summaryOf(2, 3, false), "", UxTone::danger },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExpiryAlertBar::textFor(c.summary), c.text);
        EXPECT_EQ(ExpiryAlertBar::toneFor(c.summary), c.tone);
    }
}

// Negative days count back from today, so -3 reads as expired three days ago, and 0 is the expiry
// day itself, which still has the expiring status. The badge goes with the status and stays the
// same for every distance within it.
TEST(ExpiringTileTexts, SayHowFarTheExpiryIs)
{
    const struct {
        int daysLeft;
        ExpiryStatus status;
        QString days;
        QString badge;
    } cases[] = {
        { -3, ExpiryStatus::expired, "منتهي منذ 3 أيام", "منتهي" },
        { -2, ExpiryStatus::expired, "منتهي منذ يومين", "منتهي" },
        { -14, ExpiryStatus::expired, "منتهي منذ 14 يوماً", "منتهي" },
        { 0, ExpiryStatus::expiring, "ينتهي اليوم", "قارب الانتهاء" },
        { 1, ExpiryStatus::expiring, "يتبقى يوم واحد", "قارب الانتهاء" },
        { 2, ExpiryStatus::expiring, "يتبقى يومان", "قارب الانتهاء" },
        { 5, ExpiryStatus::expiring, "يتبقى 5 أيام", "قارب الانتهاء" },
    };
    for (const auto &c : cases) {
        const ExpiringProduct item = itemOf(c.daysLeft, c.status);
        EXPECT_EQ(ExpiringProductsScreen::daysText(item), c.days);
        EXPECT_EQ(ExpiringProductsScreen::badgeText(item), c.badge);
    }
    EXPECT_EQ(
        ExpiringProductsScreen::dateLine(itemOf(5, ExpiryStatus::expiring, QDateTime(QDate(2026, 3, 10), QTime(0, 0)))),
        QStringLiteral("الانتهاء: 2026/03/10 · يتبقى 5 أيام"));
    // A product without an expiry gets a dash in place of a date.
    EXPECT_EQ(ExpiringProductsScreen::dayText(std::nullopt), QStringLiteral("—"));
}

// A state over its own cache, whose products expire around the harness's fixed day (2026-03-05).
class ExpiryViewsTest : public ::testing::Test
{
protected:
    // The dashboard asks a server that is not there for its figures: its retries end at once, and
    // its reads are let finish before the client goes.
    ExpiryViewsTest()
    {
        harness.api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }
    void TearDown() override
    {
        if (navigator) {
            // The search goes through the whole tree, so a dashboard lying under a pushed list is
            // waited for as well.
            for (DashboardScreen *dashboard : navigator->findChildren<DashboardScreen *>())
                waitFor([dashboard] { return !dashboard->reading(); });
        }
        navigator.reset();
    }

    // Puts products into the cache and has the state work out its summary from them. Rows are
    // upserted under fixed ids and nothing is deleted: a second call with the same counts leaves
    // the same rows, while one with smaller counts leaves the surplus of the earlier call behind.
    // A test that lowers a count must empty the table first.
    void stock(int expired, int expiring, bool enabled = true)
    {
        // Every date is measured from the harness's clock and not the real one, so the distances
        // are the same on whatever day the test runs.
        const QDateTime today = harness.clock.now();
        await(harness.db.write(
            [expired, expiring, today, enabled](SQLite::Database &db) {
                CatalogWriter writer(db);
                for (int i = 0; i < expired; ++i) {
                    CachedProduct product;
                    product.id = QStringLiteral("old-%1").arg(i);
                    product.name = QStringLiteral("لبن منتهي %1").arg(i + 1);
                    // Expired products lie 1, 3, 5 and so on days back, so the first is the least
                    // overdue.
                    product.expiryDate = today.addDays(-1 - 2 * i);
                    writer.upsert(product);
                }
                for (int i = 0; i < expiring; ++i) {
                    CachedProduct product;
                    product.id = QStringLiteral("soon-%1").arg(i);
                    // The first name is far longer than the others, so pictures of the list
                    // include a tile that has to fit a long name.
                    product.name = i == 0 ? QStringLiteral("حليب طازج كامل الدسم بعبوة عائلية كبيرة جداً للاختبار")
                                          : QStringLiteral("جبنة %1").arg(i);
                    // Expiring products fall 0, 2, 4 and 6 days ahead for a count of four. The
                    // first expires today and must still count as expiring, not expired.
                    product.expiryDate = today.addDays(i * 2);
                    writer.upsert(product);
                }
                // Far from its expiry, and one without a date: never listed.
                CachedProduct fresh;
                fresh.id = QStringLiteral("fresh");
                fresh.name = QStringLiteral("أرز");
                fresh.expiryDate = today.addDays(300);
                writer.upsert(fresh);
                CachedProduct undated;
                undated.id = QStringLiteral("undated");
                undated.name = QStringLiteral("سكر");
                writer.upsert(undated);
                writeMeta(
                    db, QStringLiteral("expiry_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false"));
            },
            { DbTable::CachedProducts }));
        // The summary is worked out from the cache, so this has to come after the write has
        // finished. The views show the new counts only through it.
        await(harness.state.recomputeExpiry());
    }

    // Puts a new navigator in place of the current one, which destroys the earlier pages. The
    // returned page belongs to the navigator and is valid only until the next open or reset.
    DashboardScreen *openDashboard(int width = 420, int height = 760)
    {
        AppState *state = &harness.state;
        navigator = std::make_unique<RootNavigator>([state] { return new DashboardScreen(*state); });
        navigator->setAppState(state);
        navigator->resize(width, height);
        navigator->show();
        return qobject_cast<DashboardScreen *>(navigator->topPage());
    }

    ExpiringProductsScreen *openList(int width = 420, int height = 760)
    {
        AppState *state = &harness.state;
        navigator = std::make_unique<RootNavigator>([state] { return new ExpiringProductsScreen(*state); });
        navigator->setAppState(state);
        navigator->resize(width, height);
        navigator->show();
        return qobject_cast<ExpiringProductsScreen *>(navigator->topPage());
    }

    // Declared before the navigator and so destroyed after it: the pages hold a reference to this
    // harness's state.
    AppHarness harness;
    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(ExpiryViewsTest, BarOnTheDashboardFollowsTheSummary)
{
    // Opened before anything is stocked, so each case below has to reach a bar that is already on
    // screen.
    DashboardScreen *dashboard = openDashboard();
    ExpiryAlertBar *bar = dashboard->expiryBar();
    // Nothing computed yet: no bar.
    EXPECT_FALSE(bar->isVisible());
    const struct {
        int expired;
        int expiring;
        bool enabled;
        bool visible;
        UxTone tone;
    } cases[] = {
        { 0, 4, true, true, UxTone::warning },
        { 2, 0, true, true, UxTone::danger },
        { 2, 3, true, true, UxTone::danger },
        { 2, 3, false, false, UxTone::danger },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expired * 10 + c.expiring);
        // Without this the four expiring rows of the first case would still be counted in the
        // second, which expects none.
        await(harness.db.write(
            [](SQLite::Database &db) { db.exec("DELETE FROM cached_products"); }, { DbTable::CachedProducts }));
        stock(c.expired, c.expiring, c.enabled);
        // Disabled alerts leave no counts in the summary, even though two expired products are in
        // the cache.
        EXPECT_EQ(harness.state.expirySummary().expiredCount, c.enabled ? c.expired : 0);
        EXPECT_EQ(bar->isVisible(), c.visible);
        EXPECT_EQ(bar->text(), ExpiryAlertBar::textFor(harness.state.expirySummary()));
        if (c.visible) {
            EXPECT_EQ(bar->tone(), c.tone);
        }
    }
}

TEST_F(ExpiryViewsTest, TapOnTheBarOpensTheList)
{
    stock(1, 2);
    DashboardScreen *dashboard = openDashboard();
    click(dashboard->expiryBar());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<ExpiringProductsScreen *>(navigator->topPage()); }));
    auto *list = qobject_cast<ExpiringProductsScreen *>(navigator->topPage());
    EXPECT_TRUE(list->noteText().isEmpty());
    // One expired and two expiring make three; the far-off and the undated product are left out.
    ASSERT_EQ(list->list()->model()->rowCount(), 3);
    // Most overdue first.
    EXPECT_EQ(list->list()->model()->index(0, 0).data().toString(), QStringLiteral("لبن منتهي 1"));
}

TEST_F(ExpiryViewsTest, ListShowsItsNotes)
{
    stock(0, 0);
    ExpiringProductsScreen *screen = openList();
    EXPECT_EQ(screen->noteText(), QStringLiteral("لا توجد أصناف قاربت على انتهاء الصلاحية."));
    // The screen stays open while the stock changes, so the note has to follow the summary. Due
    // products are in the cache here, but the disabled note takes precedence over both the rows
    // and the empty note.
    stock(1, 1, false);
    EXPECT_EQ(screen->noteText(), QStringLiteral("تنبيهات انتهاء الصلاحية معطّلة من إعدادات المتجر."));
    stock(1, 1, true);
    EXPECT_TRUE(screen->noteText().isEmpty());
    EXPECT_EQ(screen->list()->model()->rowCount(), 2);
}

// The list marks the product the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(ExpiryViewsTest, TheListMarksTheRowTheKeyboardIsOn)
{
    stock(1, 2);
    ExpiringProductsScreen *screen = openList();
    ASSERT_GT(screen->list()->model()->rowCount(), 1);
    EXPECT_EQ(
        testing_support::shootKeyboardRow(navigator.get(), screen->list(), QStringLiteral("expiry-list-keyboard-row")),
        QStringList());
}

TEST_F(ExpiryViewsTest, PicturesOfTheBarsAndTheList)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 760 }, std::pair { 1280, 760 } }) {
            const QString suffix
                = QStringLiteral("%1-%2").arg(width < 600 ? QStringLiteral("phone") : QStringLiteral("desktop"),
                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // Clears the two expired products of the round before, which would otherwise turn the
            // amber bar red.
            await(harness.db.write(
                [](SQLite::Database &db) { db.exec("DELETE FROM cached_products"); }, { DbTable::CachedProducts }));
            stock(0, 4);
            openDashboard(width, height);
            testing_support::savePng(navigator.get(), QStringLiteral("expiry-bar-amber-") + suffix);
            // The same four expiring rows are rewritten and two expired ones added, so the open
            // dashboard goes from amber to red without being reopened.
            stock(2, 4);
            testing_support::savePng(navigator.get(), QStringLiteral("expiry-bar-red-") + suffix);
            openList(width, height);
            testing_support::savePng(navigator.get(), QStringLiteral("expiry-list-") + suffix);
            navigator.reset();
        }
    }
    // The theme belongs to the whole application, so the light one is put back for the tests that
    // follow.
    AppTheme::apply(*qApp, false);
}

class ExpiryRefreshTest : public InventoryFixture
{
};

// The product's expiry changes on the server and the catalog is pulled; the list shows it only once
// pulled down, which works the summary out again without asking for the settings.
TEST_F(ExpiryRefreshTest, PullingTheListShowsAChangedExpiry)
{
    signIn(seed::kOwnerPhone);
    // The new expiry below is counted from the real date, so the harness's clock has to leave its
    // fixed day for two days ahead to come out as two days left.
    harness->clock.set(QDateTime::currentDateTime());
    await(state().recomputeExpiry());
    openWindow([this] { return new ExpiringProductsScreen(state()); });
    auto *screen = qobject_cast<ExpiringProductsScreen *>(navigator->topPage());
    ASSERT_TRUE(screen);
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < screen->list()->model()->rowCount(); ++i)
            out << screen->list()->model()->index(i, 0).data().toString();
        return out;
    };
    ASSERT_FALSE(names().contains(QStringLiteral("أرز مصري 1 كغ")));
    // Nothing of the seed is due: the note shows, and it is what is pulled.
    ASSERT_EQ(screen->noteText(), QStringLiteral("لا توجد أصناف قاربت على انتهاء الصلاحية."));

    const QDate soon = QDate::currentDate().addDays(2);
    // The change is made on the server directly, behind the app's back, so the cache still holds
    // the old expiry until the catalog is pulled.
    const StandinProcess::Reply patched = standin.call("PATCH", QStringLiteral("/me/catalog/products/prd-rice"),
        QJsonObject { { QStringLiteral("expiryDate"), isoDay(soon) } }, token());
    ASSERT_EQ(patched.status, 200) << patched.body.toStdString();
    // This brings the new date into the cache but does not work the summary out again, so the
    // product is still missing from the list just after.
    await(state().sync().pullCatalog());
    EXPECT_FALSE(names().contains(QStringLiteral("أرز مصري 1 كغ")));

    // Forgets the requests made so far, so the last check sees only those caused by the pull
    // gesture.
    standin.clearRequests();
    // Attached before the gesture, so that the signal cannot be missed.
    QSignalSpy refreshed(screen, &ExpiringProductsScreen::refreshed);
    QWidget *viewport = in<QScrollArea>(screen, "expiringNote")->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 20));
    // The move is built by hand to carry the left button as held down, which makes it a drag. It
    // goes from y 20 to y 140, 120 pixels down, and the refresh already counts as running before
    // the button is released.
    QMouseEvent drag(QEvent::MouseMove, QPointF(200, 140), viewport->mapToGlobal(QPointF(200, 140)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    EXPECT_TRUE(screen->refreshing());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 140));
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_FALSE(screen->refreshing());
    // A missing name gives -1, so the check that follows stops the test before the row is used as
    // an index.
    const int row = int(names().indexOf(QStringLiteral("أرز مصري 1 كغ")));
    ASSERT_GE(row, 0);
    // Two days ahead reads as the dual form, which shows that the row was built from the changed
    // date.
    EXPECT_TRUE(screen->list()
                    ->model()
                    ->index(row, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral("يتبقى يومان")));
    // The settings were not asked for again.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/company")).isEmpty());
}

} // namespace
