// The home dashboard and the sales report against the real stand-in: what each width shows and
// where, the compact key figures, what an employee does not see, each card shown as its own read
// answers, a failed read shown in its cards alone and its retry, that nothing but a pull or a retry asks
// the server again, the report's exact query and when it loads, the picker sheet, the painted bars, and
// screenshots in both looks and widths.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/analytics/sales_report_screen.h"
#include "screens/home/dashboard_screen.h"
#include "seed_ids.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/bidi_support.h"
#include "support/focus_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

namespace {

const QString kOwner = QString::fromLatin1(seed::kOwnerPhone);
const QString kEmployee = QString::fromLatin1(seed::kEmployeePhone);
const QString kSummary = QStringLiteral("/api/me/analytics/summary");
const QString kValuation = QStringLiteral("/api/me/analytics/inventory-valuation");
const QString kLevels = QStringLiteral("/api/me/inventory/stock/levels");
const QString kRate = QStringLiteral("/api/me/exchange-rate");

// The parts of the page that each read fills.
struct CardRead {
    const char *name;
    QString path;
    QStringList views;
};
const CardRead kCardReads[] = {
    { "summary", kSummary,
        { QStringLiteral("kpiView"), QStringLiteral("totalsView"), QStringLiteral("weekView"),
            QStringLiteral("activityView"), QStringLiteral("topProductsView") } },
    { "valuation", kValuation, { QStringLiteral("valuationView") } },
    { "low stock", kLevels, { QStringLiteral("lowStockView") } },
};

using testing_support::spinUntil;

template<typename T = QWidget> T *find(const QObject *root, const QString &name = {})
{
    T *found = name.isEmpty() ? root->findChild<T *>() : root->findChild<T *>(name);
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

QString textOf(const QObject *root, const QString &name)
{
    QString text = find<QLabel>(root, name)->text();
    text.remove(QChar(0x202A));
    text.remove(QChar(0x202C));
    text.remove(QChar(0x2066));
    text.remove(QChar(0x2069));
    return text;
}

void click(QWidget *widget)
{
    testing_support::click(widget);
}

// Every row of the painted lists lies inside its card, whatever the width.
void expectListsInsideCards(QWidget *content)
{
    for (const char *name : { "activityList", "topProductsList" }) {
        auto *list = content->findChild<QWidget *>(QString::fromLatin1(name));
        if (!list || !list->isVisibleTo(content))
            continue;
        QWidget *card = list->parentWidget()->parentWidget();
        const int rows = int(list->property("rowTexts").toStringList().size());
        EXPECT_EQ(list->height(), rows * (QLatin1String(name) == QLatin1String("activityList") ? 52 : 40)) << name;
        EXPECT_GE(card->height(), list->mapTo(card, QPoint(0, list->height())).y()) << name;
    }
}

class DashboardTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        QSettings().clear();
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        db->setClock(clock);
        state = std::make_unique<AppState>(*api, *db, credentials, clock, connectivity, lifecycle);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        navigator->resize(1300, 900);
        navigator->show();
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    void TearDown() override
    {
        if (state)
            spinUntil([this] { return !state->syncing(); }, 20000);
        // No read is left on its way when the client goes.
        if (navigator) {
            for (DashboardScreen *screen : navigator->findChildren<DashboardScreen *>())
                spinUntil([screen] { return !screen->reading(); }, 20000);
            QApplication::processEvents();
        }
        navigator.reset();
        state.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    void signIn(const QString &phone)
    {
        ASSERT_TRUE(await(state->login(phone, QString::fromLatin1(seed::kPassword), false)));
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
        standin.awaitRequests(QStringLiteral("/api/me/shifts/current"), QByteArray(), 1);
        QCoreApplication::processEvents();
        standin.clearRequests();
    }

    // A part of the page filled by one of its reads.
    static AsyncViewBase *cardView(DashboardScreen *screen, const QString &name)
    {
        QWidget *content = screen->view()->content();
        auto *view = content ? content->findChild<AsyncViewBase *>(name) : nullptr;
        if (!view)
            throw std::runtime_error("no card view " + name.toStdString());
        return view;
    }

    static bool allCardsAre(DashboardScreen *screen, const QStringList &names, AsyncViewBase::Phase phase)
    {
        if (!screen->view()->content())
            return false;
        for (const QString &name : names) {
            if (cardView(screen, name)->phase() != phase)
                return false;
        }
        return true;
    }

    static QStringList allCardViews()
    {
        QStringList names;
        for (const CardRead &read : kCardReads)
            names += read.views;
        return names;
    }

    DashboardScreen *openDashboard()
    {
        auto *screen = new DashboardScreen(*state);
        navigator->replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        EXPECT_TRUE(spinUntil([screen] {
            if (screen->reading())
                return false;
            for (const QString &name : allCardViews()) {
                if (cardView(screen, name)->phase() == AsyncViewBase::Phase::loading)
                    return false;
            }
            return true;
        }));
        EXPECT_TRUE(spinUntil([screen] {
            QWidget *card = screen->findChild<QWidget *>(QStringLiteral("exchangeRateCard"));
            return !card || screen->findChild<QWidget *>(QStringLiteral("rateNone"))
                || screen->findChild<QWidget *>(QStringLiteral("buyRate"));
        }));
        QApplication::processEvents();
        return screen;
    }

    void resizeTo(int width)
    {
        navigator->resize(width, 900);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    int dashboardRequests() const
    {
        int count = 0;
        for (const QString &path : { kSummary, kValuation, kLevels, kRate })
            count += int(standin.requests(path).size());
        return count;
    }

    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- the dashboard -----

TEST_F(DashboardTest, EachWidthShowsItsFiguresColumnsAndActivity)
{
    signIn(kOwner);
    auto *screen = openDashboard();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(standin.awaitRequests(kSummary, "GET", 1).size(), 1);
    EXPECT_EQ(standin.awaitRequests(kValuation, "GET", 1).size(), 1);
    const QJsonArray levels = standin.awaitRequests(kLevels, "GET", 1);
    ASSERT_EQ(levels.size(), 1);
    // The card's few rows, not every low level.
    EXPECT_EQ(levels[0][QStringLiteral("query")].toObject(),
        (QJsonObject { { QStringLiteral("lowOnly"), QStringLiteral("true") },
            { QStringLiteral("limit"), QStringLiteral("6") }, { QStringLiteral("offset"), QStringLiteral("0") } }));
    standin.clearRequests();
    const int loads = screen->view()->loadCount();

    struct Case {
        int width;
        int cards;
        int columns;
        const char *activity; // "none", "under", "beside"
    };
    const Case cases[]
        = { { 700, 4, 2, "none" }, { 1000, 6, 3, "under" }, { 1300, 8, 4, "beside" }, { 700, 4, 2, "none" } };
    for (const Case &c : cases) {
        resizeTo(c.width);
        QWidget *grid = find(screen, QStringLiteral("kpiGrid"));
        EXPECT_EQ(grid->findChildren<KpiCard *>(QStringLiteral("kpiCard")).size(), c.cards) << c.width;
        EXPECT_EQ(grid->property("columns").toInt(), c.columns) << c.width;
        QWidget *content = screen->view()->content();
        QWidget *activity = find(content, QStringLiteral("activityCard"));
        QWidget *week = find(content, QStringLiteral("weekCard"));
        QWidget *top = find(content, QStringLiteral("topProductsCard"));
        const auto y = [content](QWidget *w) { return w->mapTo(content, QPoint(0, 0)).y(); };
        const std::string where = c.activity;
        if (where == "none") {
            EXPECT_FALSE(activity->isVisibleTo(content)) << c.width;
        } else {
            ASSERT_TRUE(activity->isVisibleTo(content)) << c.width;
            if (where == "under") {
                EXPECT_GT(y(activity), y(top)) << c.width;
            } else {
                EXPECT_EQ(y(activity), y(week)) << c.width;
                EXPECT_LT(y(activity), y(top)) << c.width;
                // Beside the chart, at its left in right to left, a third of the width.
                EXPECT_LT(activity->mapTo(content, QPoint(0, 0)).x(), week->mapTo(content, QPoint(0, 0)).x());
                EXPECT_NEAR(double(activity->width()) / (activity->width() + week->width()), 1.0 / 3, 0.05);
            }
        }
    }
    // Reflowed from the same data: nothing asked again.
    EXPECT_EQ(screen->view()->loadCount(), loads);
    EXPECT_EQ(dashboardRequests(), 0);
}

TEST_F(DashboardTest, KeyFiguresAreCompactBelowOneHundredSeventyPixelsACell)
{
    signIn(kOwner);
    resizeTo(420);
    auto *screen = openDashboard();
    QWidget *grid = find(screen, QStringLiteral("kpiGrid"));
    for (const int target : { 328, 368, 328 }) {
        // The window's width that gives the grid the target width (the scroll bar takes its share).
        for (int i = 0; i < 3 && grid->width() != target; ++i)
            resizeTo(navigator->width() + target - grid->width());
        ASSERT_EQ(grid->width(), target);
        EXPECT_EQ(grid->property("compact").toBool(), target == 328) << target;
        EXPECT_EQ(grid->property("columns").toInt(), 2);
    }
}

TEST_F(DashboardTest, AnEmployeeSeesNeitherTheReportActionNorTheRateLink)
{
    signIn(kEmployee);
    auto *screen = openDashboard();
    EXPECT_FALSE(screen->reportAction()->isVisibleTo(screen));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("buyRate")), nullptr);
    EXPECT_FALSE(find(screen, QStringLiteral("rateLink"))->isVisibleTo(screen));

    // The owner on the same page, after a change of user: both show, without a load.
    const int loads = screen->view()->loadCount();
    signIn(kOwner);
    QApplication::processEvents();
    EXPECT_TRUE(screen->reportAction()->isVisibleTo(screen));
    EXPECT_TRUE(find(screen, QStringLiteral("rateLink"))->isVisibleTo(screen));
    EXPECT_EQ(screen->view()->loadCount(), loads);
}

TEST_F(DashboardTest, TheRateCardShowsTheShopsOwnRate)
{
    signIn(kOwner);
    auto *screen = openDashboard();
    EXPECT_EQ(standin.awaitRequests(kRate, "GET", 1).size(), 1);
    auto *badge = find<UxBadge>(screen, QStringLiteral("rateBadge"));
    EXPECT_TRUE(badge->isVisibleTo(screen));
    EXPECT_TRUE(badge->label() == QStringLiteral("سعر المنصّة") || badge->label() == QStringLiteral("سعر المتجر"));
    EXPECT_TRUE(textOf(screen, QStringLiteral("rateLine")).startsWith(QStringLiteral("لكل ١ دولار · ")));
}

// Each card shows as its own read answers: while one read is held back by the server, that read's cards
// show their spinner and every other card is already filled.
TEST_F(DashboardTest, EachCardShowsAsItsOwnReadAnswers)
{
    signIn(kOwner);
    for (const CardRead &held : kCardReads) {
        SCOPED_TRACE(held.name);
        standin.injectFault({ .method = "GET", .path = held.path, .delayMs = 3000 });
        auto *screen = new DashboardScreen(*state);
        navigator->replace(screen);
        QStringList others;
        for (const CardRead &read : kCardReads) {
            if (read.path != held.path)
                others += read.views;
        }
        ASSERT_TRUE(spinUntil([&] { return allCardsAre(screen, others, AsyncViewBase::Phase::content); }));
        // Still waiting, its spinner in its place, and the rate card filled meanwhile.
        EXPECT_TRUE(allCardsAre(screen, held.views, AsyncViewBase::Phase::loading));
        EXPECT_TRUE(spinUntil([screen] { return screen->findChild<QWidget *>(QStringLiteral("buyRate")) != nullptr; }));
        for (const QString &name : held.views) {
            AsyncViewBase *view = cardView(screen, name);
            QWidget *spinner = view->findChild<QWidget *>(QStringLiteral("asyncLoading"));
            ASSERT_NE(spinner, nullptr) << name.toStdString();
            EXPECT_TRUE(spinner->isVisibleTo(screen)) << name.toStdString();
            EXPECT_GT(spinner->height(), 0) << name.toStdString();
        }
        if (held.path == kLevels) {
            EXPECT_FALSE(screen->findChildren<QWidget *>(QStringLiteral("kpiCard")).isEmpty());
            EXPECT_TRUE(screen->findChildren<QWidget *>(QStringLiteral("lowStockRow")).isEmpty());
        }
        // The window scrolled to the first card that waits, in each look.
        auto *scroll = qobject_cast<QScrollArea *>(screen->view()->content());
        QApplication::processEvents();
        scroll->ensureWidgetVisible(cardView(screen, held.views.first()), 0, 200);
        QApplication::processEvents();
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("dashboard-waiting-%1-%2")
                    .arg(QString::fromLatin1(held.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                        dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        AppTheme::apply(*qApp, false);
        ASSERT_TRUE(spinUntil([&] { return allCardsAre(screen, held.views, AsyncViewBase::Phase::content); }, 20000));
        EXPECT_EQ(standin.requests(held.path, "GET").size(), 1);
        standin.clearRequests();
    }
}

// A read that fails shows its error and its retry in its own cards; the other cards stay, and the retry
// asks again for that read alone, once however many cards it fills.
TEST_F(DashboardTest, AFailedReadShowsItsErrorInItsOwnCardsAndItsRetryAsksForItAlone)
{
    signIn(kOwner);
    for (const CardRead &failing : kCardReads) {
        SCOPED_TRACE(failing.name);
        StandinProcess::Fault fault;
        fault.method = "GET";
        fault.path = failing.path;
        fault.status = 500;
        fault.message = QStringLiteral("تعطل الخادم");
        fault.times = -1;
        standin.injectFault(fault);
        auto *screen = openDashboard();
        ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
        QStringList others;
        for (const CardRead &read : kCardReads) {
            if (read.path != failing.path)
                others += read.views;
        }
        EXPECT_TRUE(allCardsAre(screen, others, AsyncViewBase::Phase::content));
        ASSERT_TRUE(allCardsAre(screen, failing.views, AsyncViewBase::Phase::error));
        for (const QString &name : failing.views) {
            AsyncViewBase *view = cardView(screen, name);
            EXPECT_TRUE(view->errorMessage().contains(QStringLiteral("تعطل الخادم"))) << name.toStdString();
            EXPECT_TRUE(find(view, QStringLiteral("asyncRetry"))->isVisibleTo(screen)) << name.toStdString();
        }
        if (failing.path == kSummary) {
            EXPECT_TRUE(screen->findChildren<QWidget *>(QStringLiteral("kpiCard")).isEmpty());
            EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("lowStockRow")).size(), 6);
            testing_support::savePng(qobject_cast<QScrollArea *>(screen->view()->content())->widget(),
                QStringLiteral("dashboard-summary-failed"));
        }

        standin.clearFaults();
        standin.clearRequests();
        // The last of the read's cards, so the page is scrolled to it as a person would.
        AsyncViewBase *last = cardView(screen, failing.views.last());
        qobject_cast<QScrollArea *>(screen->view()->content())->ensureWidgetVisible(last);
        QApplication::processEvents();
        click(find(last, QStringLiteral("asyncRetry")));
        ASSERT_TRUE(spinUntil([&] { return allCardsAre(screen, failing.views, AsyncViewBase::Phase::content); }));
        EXPECT_EQ(standin.awaitRequests(failing.path, "GET", 1).size(), 1);
        QApplication::processEvents();
        EXPECT_EQ(dashboardRequests(), 1);
        EXPECT_TRUE(allCardsAre(screen, others, AsyncViewBase::Phase::content));
        if (failing.path == kLevels) {
            EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("lowStockRow")).size(), 6);
        }
    }
}

TEST_F(DashboardTest, ASyncRunAndAStateChangeAskNothingAgain)
{
    signIn(kOwner);
    auto *screen = openDashboard();
    QWidget *content = screen->view()->content();
    standin.clearRequests();
    await(state->runSync());
    emit state->changed();
    resizeTo(1000);
    resizeTo(420);
    QApplication::processEvents();
    EXPECT_FALSE(standin.requests(QStringLiteral("/api/me/sync")).isEmpty()); // the sync did run
    EXPECT_EQ(dashboardRequests(), 0);
    EXPECT_EQ(screen->view()->content(), content);
}

TEST_F(DashboardTest, TheSeededGroceryFillsEveryCard)
{
    signIn(kOwner);
    auto *screen = openDashboard();
    QWidget *content = screen->view()->content();
    EXPECT_EQ(content->findChildren<QWidget *>(QStringLiteral("lowStockRow")).size(), 6);
    EXPECT_NE(content->findChild<BarStrip *>(QStringLiteral("weekBars")), nullptr);
    QWidget *activityList = find(content, QStringLiteral("activityList"));
    const QStringList activity = activityList->property("rowTexts").toStringList();
    EXPECT_FALSE(activity.isEmpty());
    expectListsInsideCards(content);
    const QString joined = activity.join(QLatin1Char('\n'));
    for (const QString &kind :
        { QStringLiteral("طلب جديد"), QStringLiteral("أُلغي الطلب"), QStringLiteral("عميل جديد") })
        EXPECT_TRUE(joined.contains(kind)) << kind.toStdString();
    // A new customer's line is their phone number, "+" in front; an order's line stays a sentence.
    bool phoneSeen = false;
    for (const QString &row : activity) {
        const QStringList parts = row.split(QLatin1Char('|'));
        ASSERT_EQ(parts.size(), 3) << row.toStdString();
        if (parts[0] == QStringLiteral("عميل جديد: زبون نقدي دائم")) {
            phoneSeen = true;
            EXPECT_TRUE(testing_support::readsLeftToRight(parts[1], QStringLiteral("+963944777888")));
        }
        if (parts[0].startsWith(QStringLiteral("طلب جديد"))) {
            EXPECT_FALSE(parts[1].startsWith(QChar(0x202A))) << parts[1].toStdString();
        }
    }
    EXPECT_TRUE(phoneSeen);
    const QStringList top = find(content, QStringLiteral("topProductsList"))->property("rowTexts").toStringList();
    EXPECT_FALSE(top.isEmpty());
    EXPECT_EQ(content->findChildren<UxCard *>(QStringLiteral("quickAction")).size(), 4);
}

// Figures the server did not send (null or missing alike) are shown as absent, never as 0 lira.
TEST_F(DashboardTest, AValuationWithoutItsFiguresShowsThemAbsent)
{
    signIn(kOwner);
    standin.injectFault({ .method = "GET",
        .path = kValuation,
        .times = -1,
        .body = QJsonObject { { QStringLiteral("totalSellValue"), QJsonValue::Null },
            { QStringLiteral("totalCostValue"), 1250000 }, { QStringLiteral("itemCount"), QJsonValue::Null },
            { QStringLiteral("totalQuantity"), 40 } } });
    auto *screen = openDashboard();
    QWidget *card = find(screen->view()->content(), QStringLiteral("valuationCard"));
    QMap<QString, QString> figures;
    for (QWidget *tile : card->findChildren<QWidget *>(QStringLiteral("valuationTile"))) {
        QString value = tile->accessibleDescription();
        for (const QChar mark : { QChar(0x202A), QChar(0x202C), QChar(0x2066), QChar(0x2069) })
            value.remove(mark);
        figures.insert(tile->accessibleName(), value);
    }
    EXPECT_EQ(figures,
        (QMap<QString, QString> { { QStringLiteral("قيمة البيع"), QStringLiteral("—") },
            { QStringLiteral("قيمة الشراء"), QStringLiteral("1,250,000 ل.س") },
            { QStringLiteral("الربح المقدّر"), QStringLiteral("—") } }));
    EXPECT_EQ(textOf(card, QStringLiteral("valuationLine")), QStringLiteral("عدد الأصناف: — · الكمية الإجمالية: 40"));
    testing_support::savePng(card, QStringLiteral("dashboard-valuation-absent"));
}

TEST_F(DashboardTest, Screenshots)
{
    signIn(kOwner);
    const std::pair<const char *, int> widths[] = { { "420", 420 }, { "1000", 1000 }, { "1280", 1280 } };
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[name, width] : widths) {
            resizeTo(width);
            auto *screen = openDashboard();
            const QString suffix = QStringLiteral("-%1-%2").arg(
                dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(name));
            testing_support::savePng(navigator.get(), QStringLiteral("dashboard") + suffix);
            auto *scroll = qobject_cast<QScrollArea *>(screen->view()->content());
            ASSERT_NE(scroll, nullptr);
            testing_support::savePng(scroll->widget(), QStringLiteral("dashboard-page") + suffix);
            expectListsInsideCards(scroll);
            EXPECT_LE(scroll->widget()->width(), width);
        }
    }
}

// ----- the bars -----

TEST(BarStripTest, HeightsLabelsAndTheFirstBarAtTheRight)
{
    BarStrip week({ 0.03, 0.03, 0.5, 1 },
        { QStringLiteral("إث"), QStringLiteral("ثل"), QStringLiteral("أر"), QStringLiteral("خم") }, 140);
    week.setLayoutDirection(Qt::RightToLeft);
    week.resize(400, 140);
    const qreal space = week.barSpace();
    EXPECT_LT(space, 140);
    EXPECT_NEAR(week.barRect(0).height(), space * 0.03, 0.01);
    EXPECT_NEAR(week.barRect(2).height(), space * 0.5, 0.01);
    EXPECT_NEAR(week.barRect(3).height(), space, 0.01);
    EXPECT_NEAR(week.barRect(3).bottom(), space, 0.01); // bottoms aligned above the labels
    EXPECT_GT(week.barRect(0).left(), week.barRect(1).left());
    EXPECT_GT(week.barRect(0).left(), 300);
    EXPECT_NEAR(week.barRect(0).width(), week.barRect(3).width(), 0.01);

    BarStrip plain({ 0.5, 0.2 }, {}, 150);
    plain.setLayoutDirection(Qt::LeftToRight);
    plain.resize(200, 150);
    EXPECT_EQ(plain.barSpace(), 150);
    EXPECT_NEAR(plain.barRect(0).height(), 75, 0.01);
    EXPECT_NEAR(plain.barRect(1).height(), 30, 0.01);
    EXPECT_LT(plain.barRect(0).left(), plain.barRect(1).left());
}

// ----- the sales report -----

class SalesReportTest : public DashboardTest
{
protected:
    SalesReportScreen *openReport()
    {
        auto *screen = new SalesReportScreen(*state);
        navigator->replace(screen);
        QApplication::processEvents();
        return screen;
    }

    QWidget *openPicker(SalesReportScreen *screen)
    {
        // The card is drawn again for each choice and shows once the page's layout has run.
        QWidget *card = find(screen, QStringLiteral("entityCard"));
        EXPECT_TRUE(spinUntil([&] { return card->isVisible(); }));
        click(card);
        QWidget *sheet = nullptr;
        spinUntil([&] {
            sheet = navigator->topRoute();
            return sheet && sheet->objectName() == QLatin1String("entityPickerSheet")
                && sheet->findChild<QListView *>(QStringLiteral("pickerList"));
        });
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }

    // Filters the picker by `query` and takes the first line.
    void pick(SalesReportScreen *screen, const QString &query)
    {
        QWidget *sheet = openPicker(screen);
        ASSERT_NE(sheet, nullptr);
        find<QLineEdit>(sheet, QStringLiteral("pickerSearch"))->setText(query);
        auto *list = find<QListView>(sheet, QStringLiteral("pickerList"));
        ASSERT_GE(list->model()->rowCount(), 1);
        const QModelIndex first = list->model()->index(0, 0);
        testing_support::clickItem(list, first);
        ASSERT_TRUE(spinUntil([this] { return navigator->overlayCount() == 0; }));
        ASSERT_TRUE(spinUntil([screen] { return screen->choice().entityId.has_value(); }));
    }

    int reportRequests() const { return int(standin.requests(QStringLiteral("/api/me/analytics/sales")).size()); }
};

TEST_F(SalesReportTest, TheWeekOfTheFifteenthOfMayIsAskedExactly)
{
    signIn(kOwner);
    clock.set(QDateTime(QDate(2024, 5, 15), QTime(15, 30), Qt::LocalTime));
    auto *screen = openReport();
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("reportPrompt")), nullptr);
    EXPECT_EQ(reportRequests(), 0);
    pick(screen, QStringLiteral("أرز"));
    EXPECT_EQ(screen->choice().entityId, QString::fromLatin1(seed::kRiceProduct));
    ASSERT_TRUE(
        spinUntil([screen] { return screen->view() && screen->view()->phase() == AsyncViewBase::Phase::content; }));
    const QJsonArray sent = standin.awaitRequests(QStringLiteral("/api/me/analytics/sales/by-product"), "GET", 1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("query")].toObject(),
        (QJsonObject { { QStringLiteral("productId"), QString::fromLatin1(seed::kRiceProduct) },
            { QStringLiteral("startDate"), QStringLiteral("2024-05-09T00:00:00.000") },
            { QStringLiteral("endDate"), QStringLiteral("2024-05-16T00:00:00.000") } }));
    EXPECT_EQ(textOf(screen, QStringLiteral("rangeLabel")), QStringLiteral("9/5/2024 — 15/5/2024"));
    EXPECT_EQ(textOf(screen, QStringLiteral("entityText")), QStringLiteral("أرز مصري 1 كغ"));
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("productsCard")), nullptr);
    // Seven days: each labelled under its bar.
    auto *bars = find<BarStrip>(screen, QStringLiteral("dailyBars"));
    EXPECT_EQ(bars->fractions().size(), 7);
    EXPECT_EQ(bars->labels().value(0), QStringLiteral("9/5"));

    // The same chip again loads nothing; another period loads once.
    auto *periods = find<UxFilterChipsBase>(screen, QStringLiteral("periodChips"));
    click(periods->chips()[1]);
    QApplication::processEvents();
    EXPECT_EQ(reportRequests(), 1);
    click(periods->chips()[2]);
    ASSERT_TRUE(spinUntil([this] { return reportRequests() == 2; }));
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    EXPECT_EQ(standin
                  .requests(QStringLiteral("/api/me/analytics/sales/by-product"),
                      "GET")[1][QStringLiteral("query")][QStringLiteral("startDate")]
                  .toString(),
        QStringLiteral("2024-04-16T00:00:00.000"));
    // Thirty days: no labels.
    EXPECT_FALSE(find<BarStrip>(screen, QStringLiteral("dailyBars"))->hasLabels());

    // Switching to categories clears the product, shows the prompt and asks nothing.
    auto *modes = find<UxFilterChipsBase>(screen, QStringLiteral("modeChips"));
    click(modes->chips()[1]);
    QApplication::processEvents();
    EXPECT_FALSE(screen->choice().entityId);
    EXPECT_EQ(screen->view(), nullptr);
    EXPECT_EQ(textOf(screen, QStringLiteral("entityText")), QStringLiteral("اختر فئة…"));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("reportPrompt")), nullptr);
    EXPECT_EQ(reportRequests(), 2);
}

// The picker's list marks the line the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(SalesReportTest, ThePickerMarksTheLineTheKeyboardIsOn)
{
    signIn(kOwner);
    auto *screen = openReport();
    QWidget *sheet = openPicker(screen);
    ASSERT_NE(sheet, nullptr);
    auto *list = find<QListView>(sheet, QStringLiteral("pickerList"));
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() > 1; }));
    EXPECT_EQ(testing_support::shootKeyboardRow(navigator.get(), list, QStringLiteral("report-picker-keyboard-row")),
        QStringList());
}

TEST_F(SalesReportTest, ACategoryReportListsItsProductsAndThePickerFiltersExactly)
{
    signIn(kOwner);
    auto *screen = openReport();
    screen->switchMode(QStringLiteral("category"));
    QWidget *sheet = openPicker(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(textOf(sheet, QStringLiteral("pickerTitle")), QStringLiteral("اختر فئة"));
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/catalog/categories"), "GET", 1).size(), 1);
    auto *list = find<QListView>(sheet, QStringLiteral("pickerList"));
    const int all = list->model()->rowCount();
    EXPECT_GE(all, 4);
    auto *search = find<QLineEdit>(sheet, QStringLiteral("pickerSearch"));
    search->setText(QStringLiteral("  ألبان "));
    EXPECT_EQ(list->model()->rowCount(), 1);
    search->setText(QStringLiteral("dairy"));
    EXPECT_EQ(list->model()->rowCount(), 0);
    search->setText(QString());
    EXPECT_EQ(list->model()->rowCount(), all);
    search->setText(QStringLiteral("مواد"));
    QApplication::processEvents();
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1280 }) {
            resizeTo(width);
            testing_support::savePng(navigator.get(),
                QStringLiteral("report-picker-%1-%2")
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    .arg(width));
        }
    }
    AppTheme::apply(*qApp, false);
    const QModelIndex first = list->model()->index(0, 0);
    testing_support::clickItem(list, first);
    ASSERT_TRUE(spinUntil([this] { return navigator->overlayCount() == 0; }));
    ASSERT_TRUE(spinUntil([screen] { return screen->choice().entityId.has_value(); }));
    EXPECT_EQ(screen->choice().entityId, QString::fromLatin1(seed::kGroceryCategory));
    ASSERT_TRUE(
        spinUntil([screen] { return screen->view() && screen->view()->phase() == AsyncViewBase::Phase::content; }));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("productsCard")), nullptr);
    EXPECT_GE(screen->findChildren<QWidget *>(QStringLiteral("productRow")).size(), 2);

    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1280 }) {
            resizeTo(width);
            testing_support::savePng(navigator.get(),
                QStringLiteral("report-category-%1-%2")
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    .arg(width));
        }
    }
    AppTheme::apply(*qApp, false);
}

// A catalog larger than a page: the product picker shows the first page, reads the next as it is
// scrolled, and asks the server for a name once the typing rests, as the products not read yet may match.
TEST_F(SalesReportTest, TheProductPickerReadsPagesAndAsksTheServerForTheRest)
{
    signIn(kOwner);
    const StandinProcess::Reply bulk = standin.call("POST", QStringLiteral("/_control/catalog/bulk"),
        QJsonObject { { QStringLiteral("companyId"), QString::fromLatin1(seed::kGrocery) },
            { QStringLiteral("products"), 120 }, { QStringLiteral("stockLevels"), 0 } });
    ASSERT_EQ(bulk.status, 200) << bulk.body.toStdString();
    auto *screen = openReport();
    standin.clearRequests();
    QWidget *sheet = openPicker(screen);
    ASSERT_NE(sheet, nullptr);
    auto *list = find<QListView>(sheet, QStringLiteral("pickerList"));
    EXPECT_EQ(list->model()->rowCount(), 50);
    // Nothing more is read before the list is scrolled near its end.
    QApplication::processEvents();
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/catalog/products"), "GET").size(), 1);
    list->scrollToBottom();
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 100; }));

    standin.clearRequests();
    const QString wanted = QStringLiteral("صنف تجريبي رقم 117");
    find<QLineEdit>(sheet, QStringLiteral("pickerSearch"))->setText(wanted);
    ASSERT_TRUE(spinUntil([&] {
        auto *shown = sheet->findChild<QListView *>(QStringLiteral("pickerList"));
        return shown && shown != list && shown->model()->rowCount() == 1
            && shown->model()->index(0, 0).data().toString() == wanted;
    }));
    const QJsonArray asked = standin.requests(QStringLiteral("/api/me/catalog/products"), "GET");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][QStringLiteral("query")].toObject(),
        (QJsonObject { { QStringLiteral("search"), wanted }, { QStringLiteral("limit"), QStringLiteral("50") },
            { QStringLiteral("offset"), QStringLiteral("0") } }));
}

// The home page and the sales report are left while their work waits: the dashboard while its rate
// card's read is held by the server, the report while its picker is open. The page is gone, nothing of
// it runs once it has gone, and the report's pick stops with it.
TEST_F(SalesReportTest, APageLeftWhileItWaitsIsNotTouchedAgain)
{
    signIn(kOwner);
    QStringList answered;
    // Heard only while the test's locals stand: the page's other reads may answer during the tear-down.
    QObject listening;
    QObject::connect(api->network(), &QNetworkAccessManager::finished, &listening,
        [&answered](QNetworkReply *reply) { answered << reply->url().path(); });
    standin.injectFault({ .method = "GET", .path = kRate, .delayMs = 800 });
    QPointer<DashboardScreen> dashboard = new DashboardScreen(*state);
    navigator->replace(dashboard);
    ASSERT_EQ(standin.awaitRequests(kRate, "GET", 1).size(), 1);
    navigator->replace(new QWidget);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dashboard);
    EXPECT_TRUE(spinUntil([&] { return answered.contains(kRate); }));
    QApplication::processEvents();

    // The picker goes with its page.
    QPointer<SalesReportScreen> report = openReport();
    auto picking = report->pickEntity();
    ASSERT_TRUE(spinUntil([this] { return navigator->overlayCount() == 1; }));
    delete report.data();
    EXPECT_THROW(testing_support::awaitValue(std::move(picking)), PageGone);
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(SalesReportTest, ACustomRangeStartsOnItsFirstDay)
{
    signIn(kOwner);
    clock.set(QDateTime(QDate(2024, 5, 15), QTime(9, 0), Qt::LocalTime));
    auto *screen = openReport();
    screen->choosePeriod(QStringLiteral("custom"));
    EXPECT_TRUE(find(screen, QStringLiteral("customRow"))->isVisibleTo(screen));
    EXPECT_EQ(textOf(find(screen, QStringLiteral("fromField")), QStringLiteral("dateText")), QStringLiteral("من"));
    pick(screen, QStringLiteral("سكر"));
    ASSERT_TRUE(spinUntil([this] { return reportRequests() == 1; }));
    const QJsonObject query = standin
                                  .awaitRequests(QStringLiteral("/api/me/analytics/sales/by-product"), QByteArray(),
                                      1)[0][QStringLiteral("query")]
                                  .toObject();
    EXPECT_EQ(query.value(QStringLiteral("startDate")).toString(), QStringLiteral("2024-05-15T00:00:00.000"));
    EXPECT_EQ(query.value(QStringLiteral("endDate")).toString(), QStringLiteral("2024-05-16T00:00:00.000"));
}

} // namespace
