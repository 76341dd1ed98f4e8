// The selling page over a cache filled from the real stand-in's pull: the grid, the search, the
// categories, the tiles' controls, weighing in each unit, scanning, the cart bar and its total, no
// usable dollar rate, the hand-over to the sale form; and pictures of the page at a phone width and a
// desktop width, light and dark.
#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/outbox.h"
#include "data/sync_pull_reader.h"
#include "format.h"
#include "screens/pos/new_order_screen.h"
#include "screens/pos/pos_home_screen.h"
#include "screens/pos/pos_product_grid.h"
#include "screens/pos/product_tile.h"
#include "screens/pos/scan_banner.h"
#include "services/code128.h"
#include "services/quick_sale.h"
#include "support/app_harness.h"
#include "support/fake_camera.h"
#include "support/focus_support.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/scanner/barcode_scanner.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace kit;

using testing_support::await;
using testing_support::awaitValue;

namespace {

using testing_support::waitFor;

// Writes one pull reply the way the sync does: through the pull's own reader, in one transaction.
QCoro::Task<> storePull(AppDatabase &db, QJsonObject reply, bool fullPull = true)
{
    const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    auto job = db.write([body, fullPull](SQLite::Database &raw) { applyPullReply(raw, body, fullPull); },
        { DbTable::CachedProducts, DbTable::CachedVariants, DbTable::CachedStock, DbTable::SyncMeta });
    co_await std::move(job);
}

// The reply's record of `id` in `list`.
QJsonObject recordOf(const QJsonObject &reply, const char *list, const QString &id)
{
    for (const QJsonValue &value : reply.value(QLatin1String(list)).toArray()) {
        if (value.toObject().value(QStringLiteral("id")).toString() == id)
            return value.toObject();
    }
    return {};
}

QCoro::Task<QuickSaleResult> soldAtOnce(PosCart *seen, PosCart cart)
{
    *seen = cart;
    co_return QuickSaleResult { true, QStringLiteral("تمّ البيع وأُنشئ الطلب"), std::nullopt };
}

QCoro::Task<bool> closedAtOnce(bool written)
{
    co_return written;
}

// A quick sale that is written once `written` is released.
QCoro::Task<QuickSaleResult> soldWhenReleased(SharedFuture<bool> written)
{
    co_await written;
    co_return QuickSaleResult { true, QStringLiteral("تمّ البيع وأُنشئ الطلب"), std::nullopt };
}

class PosHomeTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The operator's seeded ads would pop up over the till's pages, a window these tests do not expect.
        standin.call("DELETE", QStringLiteral("/_control/ads"));
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false)));
        // The sync every sign-in starts ends first, so its pull cannot land over the one stored here.
        ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
        pullReply = await(harness->api.pull(std::nullopt));
        await(storePull(harness->db, pullReply));
    }
    void TearDown() override
    {
        navigator.reset();
        harness.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    PosHomeScreen *open(int width = 420, int height = 860, PosHomeHooks hooks = {})
    {
        navigator = std::make_unique<RootNavigator>([this, hooks] { return new PosHomeScreen(harness->state, hooks); });
        navigator->setAppState(&harness->state);
        navigator->resize(width, height);
        navigator->show();
        auto *screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
        EXPECT_TRUE(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->loading(); }));
        return screen;
    }

    ProductTile *tileOf(PosHomeScreen *screen, const QString &productId)
    {
        const QList<CachedProduct> shown = screen->shownProducts();
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].id == productId) {
                screen->grid()->scrollToItem(i);
                return screen->grid()->tileFor(i);
            }
        }
        return nullptr;
    }

    void type(PosHomeScreen *screen, const QString &text)
    {
        QLineEdit *field = screen->searchField();
        field->clear();
        if (!text.isEmpty()) {
            field->setFocus();
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(field, &event);
        }
        ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        QApplication::processEvents();
    }

    QStringList shownIds(PosHomeScreen *screen)
    {
        QStringList ids;
        for (const CachedProduct &p : screen->shownProducts())
            ids << p.id;
        return ids;
    }

    QWidget *topNamed(const QString &name) const
    {
        QWidget *top = navigator->topRoute();
        return top && top->objectName() == name ? top : nullptr;
    }

    // Opens the scanner over the till and shows it the rice's code until the rice is in the cart (a code is
    // taken once it is seen in two frames in a row).
    void scanRice(PosHomeScreen *screen, FakeCamera *&camera, BarcodeScannerScreen *&scanner)
    {
        testing_support::click(navigator->topPage()->findChild<QAbstractButton *>(QStringLiteral("scan")));
        ASSERT_TRUE(waitFor([&] { return qobject_cast<BarcodeScannerScreen *>(navigator->topPage()) && camera; }));
        scanner = qobject_cast<BarcodeScannerScreen *>(navigator->topPage());
        for (int i = 0; i < 2; ++i) {
            QSignalSpy read(scanner->detector(), &BarcodeDetector::detected);
            camera->show(frameOf(QStringLiteral("6291000000011")));
            ASSERT_TRUE(read.wait(5000));
        }
        ASSERT_TRUE(waitFor([&] { return screen->cart().quantity(QStringLiteral("var-rice")) == 1.0; }));
    }

    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    QJsonObject pullReply;
};

TEST_F(PosHomeTest, GridShowsTheActiveProductsOfThePullWithTheirPricesAndStock)
{
    PosHomeScreen *screen = open();
    int active = 0;
    for (const QJsonValue &p : pullReply.value(QStringLiteral("products")).toArray())
        active += p.toObject().value(QStringLiteral("isActive")).toBool(true) ? 1 : 0;
    EXPECT_EQ(screen->shownProducts().size(), active);
    EXPECT_FALSE(shownIds(screen).contains(QStringLiteral("prd-biscuit")));

    qint64 riceStock = 0;
    for (const QJsonValue &level : pullReply.value(QStringLiteral("stockLevels")).toArray()) {
        if (level.toObject().value(QStringLiteral("variantId")).toString() == QLatin1String("var-rice"))
            riceStock += qint64(level.toObject().value(QStringLiteral("quantity")).toDouble());
    }
    const double sellRate
        = pullReply.value(QStringLiteral("exchangeRate")).toObject().value(QStringLiteral("sellRate")).toDouble();
    ASSERT_GT(sellRate, 0);

    ProductTile *rice = tileOf(screen, QStringLiteral("prd-rice"));
    ASSERT_TRUE(rice);
    EXPECT_EQ(rice->data().priceText, QStringLiteral("18000"));
    EXPECT_EQ(rice->data().stock, riceStock);
    // The dollar product at the pulled selling rate, the pinned one at its own lira price.
    EXPECT_EQ(
        tileOf(screen, QStringLiteral("prd-coffee"))->data().priceText, QString::number(std::llround(6.5 * sellRate)));
    EXPECT_EQ(tileOf(screen, QStringLiteral("prd-tea"))->data().priceText, QStringLiteral("70000"));
    EXPECT_EQ(tileOf(screen, QStringLiteral("prd-cheese"))->data().unitLabel, QStringLiteral("ل.س / غ"));
    EXPECT_EQ(tileOf(screen, QStringLiteral("prd-juice"))->actionKey(), QStringLiteral("custom-action"));
    // Only the tiles on screen (and a row either side) exist.
    EXPECT_LE(screen->grid()->visibleTiles().size(), 4 * screen->grid()->columns());
}

QCoro::Task<> scanInto(QPointer<PosHomeScreen> screen, QString code, std::optional<ScanFeedback> *answer)
{
    auto scanning = screen->applyBarcodeDelta(code, 1);
    *answer = co_await std::move(scanning);
}

TEST_F(PosHomeTest, ALargeCatalogShowsItsFirstScreenAtOnceAndScansAndSearchesWhileTheRestIsRead)
{
    // More products than the first screen reads: the grid appears, and has room for all of them before
    // the rest is read; a scan and a search made then, or as the page opens before anything is shown,
    // are answered from the database, and once the rest is in every product shows in the pull's order.
    QJsonArray extra;
    QJsonObject rice = recordOf(pullReply, "products", QStringLiteral("prd-rice"));
    for (int i = 0; i < 300; ++i) {
        rice.insert(QStringLiteral("id"), QStringLiteral("prd-extra-%1").arg(i));
        rice.insert(QStringLiteral("name"), QStringLiteral("صنف إضافي %1").arg(i));
        extra.append(rice);
    }
    await(storePull(harness->db, QJsonObject { { QStringLiteral("products"), extra } }, false));

    enum class Moment { never, onTheFirstScreen, asThePageOpens };
    for (const Moment moment : { Moment::never, Moment::onTheFirstScreen, Moment::asThePageOpens }) {
        SCOPED_TRACE(moment == Moment::asThePageOpens ? "as the page opens"
                : moment == Moment::never             ? "nothing scanned or typed"
                                                      : "on the first screen");
        PosCatalogStore &store = harness->state.posCatalog();
        // No page uses the catalog and the cache changed: the store lets go of it, as after a full pull.
        navigator.reset();
        await(storePull(harness->db, QJsonObject { { QStringLiteral("products"), extra } }, false));
        ASSERT_TRUE(waitFor([&] { return !store.hasCatalog() && !store.settling(); }));

        struct Seen {
            bool complete;
            int gridCount;
            qsizetype shown;
        };
        QList<Seen> seen;
        // The grid's room as it changes.
        QList<Seen> room;
        struct Answer {
            bool complete;
            qsizetype shown;
        };
        QList<Answer> answers;
        std::optional<ScanFeedback> scan;
        const auto scanAndSearch = [&scan](PosHomeScreen *screen) {
            // Sugar's variant code: a product the first screen does not hold.
            spawn(scanInto(screen, QStringLiteral("2000000000015"), &scan), QStringLiteral("scan"));
            screen->setSearchText(QStringLiteral("اضافي 29"));
        };
        navigator = std::make_unique<RootNavigator>([&, moment] {
            auto *screen = new PosHomeScreen(harness->state, {});
            QObject::connect(screen, &PosHomeScreen::catalogLoaded, screen, [&, screen, moment] {
                seen.append({ screen->catalogComplete(), screen->grid()->count(), screen->shownProducts().size() });
                if (moment == Moment::onTheFirstScreen && seen.size() == 1 && !screen->catalogComplete())
                    scanAndSearch(screen);
            });
            QObject::connect(screen->grid()->verticalScrollBar(), &QScrollBar::rangeChanged, screen, [&, screen] {
                room.append({ screen->catalogComplete(), screen->grid()->count(), 0 });
            });
            QObject::connect(screen, &PosHomeScreen::filterApplied, screen, [&answers, screen] {
                answers.append({ screen->catalogComplete(), screen->shownProducts().size() });
            });
            if (moment == Moment::asThePageOpens)
                scanAndSearch(screen);
            return screen;
        });
        navigator->resize(420, 860);
        navigator->show();
        auto *screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] {
            return screen->catalogComplete() && (scan || moment == Moment::never) && !screen->searchPending();
        }));

        ASSERT_GE(seen.size(), 2);
        EXPECT_FALSE(seen[0].complete);
        const int all = int(screen->catalog().size());
        EXPECT_GE(all, 300);
        if (moment == Moment::never) {
            // The grid has room for every product before the rest is read.
            EXPECT_TRUE(std::any_of(
                room.cbegin(), room.cend(), [all](const Seen &r) { return !r.complete && r.gridCount == all; }));
            continue;
        }
        // The search is answered before the rest is read: 29 and 290-299.
        ASSERT_FALSE(answers.isEmpty());
        EXPECT_FALSE(answers[0].complete);
        EXPECT_EQ(answers[0].shown, 11);
        EXPECT_EQ(shownIds(screen).size(), 11);
        // The scan is not refused: the product is read with its variant.
        EXPECT_TRUE(scan->ok);
        EXPECT_EQ(scan->message, QStringLiteral("أُضيف: سكر فرط"));
        EXPECT_EQ(screen->cart().lines(), (QList<PosCart::Line> { { QStringLiteral("var-sugar"), 1.0 } }));
        EXPECT_EQ(screen->cartSummary().count, 1);

        type(screen, QString());
        const QStringList ids = shownIds(screen);
        EXPECT_EQ(screen->grid()->count(), all);
        EXPECT_EQ(ids.size(), all);
        EXPECT_EQ(ids.last(), QStringLiteral("prd-extra-299"));
        EXPECT_EQ(ids.indexOf(QStringLiteral("prd-extra-0")) + 299, ids.indexOf(QStringLiteral("prd-extra-299")));
    }
}

// The till opened on a catalog larger than its first screen and dragged to its end at once, while the
// rest of the catalog is still being read (held here: the store's read waits on the writing connection
// for its categories): the tiles there show their products, priced, with an "إضافة" that adds them,
// each at the place the whole catalog gives it once it is in.
TEST_F(PosHomeTest, TheTilesScrolledToAreReadBeforeTheRestOfTheCatalog)
{
    QJsonArray extra;
    QJsonArray variants;
    QJsonObject rice = recordOf(pullReply, "products", QStringLiteral("prd-rice"));
    rice.remove(QStringLiteral("sku"));
    rice.remove(QStringLiteral("barcode"));
    for (int i = 0; i < 300; ++i) {
        rice.insert(QStringLiteral("id"), QStringLiteral("prd-extra-%1").arg(i));
        rice.insert(QStringLiteral("name"), QStringLiteral("صنف إضافي %1").arg(i));
        extra.append(rice);
        variants.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("var-extra-%1").arg(i) },
            { QStringLiteral("productId"), QStringLiteral("prd-extra-%1").arg(i) } });
    }
    await(storePull(harness->db,
        QJsonObject { { QStringLiteral("products"), extra }, { QStringLiteral("variants"), variants } }, false));
    PosCatalogStore &store = harness->state.posCatalog();
    ASSERT_TRUE(waitFor([&] { return !store.hasCatalog() && !store.settling(); }));

    QSemaphore writerGate;
    std::optional<QCoro::Task<>> writerHeld;
    const auto letGo = qScopeGuard([&] {
        writerGate.release();
        if (writerHeld)
            await(std::move(*std::exchange(writerHeld, std::nullopt)));
    });
    navigator = std::make_unique<RootNavigator>([this] { return new PosHomeScreen(harness->state, {}); });
    // Behind the first screen's reads on the writing connection, ahead of the store's.
    writerHeld = harness->db.run([&writerGate](SQLite::Database &) { writerGate.acquire(); });
    navigator->setAppState(&harness->state);
    navigator->resize(420, 860);
    navigator->show();
    auto *screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return !screen->loading() && screen->grid()->count() > 300; }));
    PosProductGrid *grid = screen->grid();
    const int last = grid->count() - 1;
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const auto filled = [&](ProductTile *tile) {
        return tile && !tile->data().productId.isEmpty() && !tile->data().priceText.isEmpty()
            && tile->mainButton()->isEnabled() && tile->mainButton()->text() == QStringLiteral("إضافة");
    };
    ASSERT_TRUE(waitFor([&] {
        const QList<ProductTile *> shown = grid->visibleTiles();
        return filled(grid->tileFor(last)) && std::all_of(shown.cbegin(), shown.cend(), filled);
    })) << "the tiles scrolled to still wait for the whole catalog";
    EXPECT_FALSE(screen->catalogComplete());
    ProductTile *end = grid->tileFor(last);
    EXPECT_EQ(end->data().productId, QStringLiteral("prd-extra-299"));
    EXPECT_EQ(end->data().name, QStringLiteral("صنف إضافي 299"));
    EXPECT_EQ(end->data().priceText, QStringLiteral("18000"));
    testing_support::click(end->mainButton());
    EXPECT_EQ(screen->cart().quantity(QStringLiteral("var-extra-299")), 1.0);
    const QStringList before = [&] {
        QStringList ids;
        for (ProductTile *tile : grid->visibleTiles())
            ids << tile->data().productId;
        return ids;
    }();

    writerGate.release();
    await(std::move(*std::exchange(writerHeld, std::nullopt)));
    ASSERT_TRUE(waitFor([&] { return screen->catalogComplete(); }));
    QApplication::processEvents();
    QStringList after;
    for (ProductTile *tile : grid->visibleTiles())
        after << tile->data().productId;
    EXPECT_EQ(after, before) << "the whole catalog moved the tiles read ahead of it";
    EXPECT_EQ(shownIds(screen).at(last), QStringLiteral("prd-extra-299"));
    EXPECT_EQ(screen->cartSummary().count, 1);
}

// A code scanned as the till opens, before its first screen has come (the first screen's rate is read on
// the writing connection, held here so that the scan's answer comes first): a dollar item is priced at
// the stored rate, never refused for want of one.
TEST_F(PosHomeTest, ADollarItemScannedBeforeTheFirstScreenIsPricedAtTheStoredRate)
{
    QSemaphore writerGate;
    std::optional<QCoro::Task<>> writerHeld
        = harness->db.run([&writerGate](SQLite::Database &) { writerGate.acquire(); });
    // Whatever fails below, the writing connection is let go before the test ends.
    const auto letGo = qScopeGuard([&] {
        writerGate.release();
        if (writerHeld)
            await(std::move(*std::exchange(writerHeld, std::nullopt)));
    });
    navigator = std::make_unique<RootNavigator>([this] { return new PosHomeScreen(harness->state, {}); });
    navigator->setAppState(&harness->state);
    navigator->resize(420, 860);
    navigator->show();
    auto *screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
    ASSERT_TRUE(screen);
    const ScanFeedback answer = awaitValue(screen->applyBarcodeDelta(QStringLiteral("8001234567895"), 1));
    EXPECT_TRUE(screen->loading()) << "the first screen came before the scan's answer";
    EXPECT_TRUE(answer.ok) << answer.message.toStdString();
    EXPECT_EQ(answer.message, QStringLiteral("أُضيف: قهوة إيطالية 250 غ"));
    EXPECT_EQ(screen->cart().quantity(QStringLiteral("var-coffee")), 1.0);

    writerGate.release();
    await(std::move(*std::exchange(writerHeld, std::nullopt)));
    ASSERT_TRUE(waitFor([&] { return !screen->loading(); }));
    const CartSummary summary = screen->cartSummary();
    EXPECT_TRUE(summary.sellable());
    EXPECT_EQ(summary.count, 1);
}

// A page opened again in the same session has the whole catalog at once, and follows a sync that
// changed a product without being reopened.
TEST_F(PosHomeTest, OpenedAgainTheTillHasItsCatalogAtOnce)
{
    PosHomeScreen *screen = open();
    const PosCatalogStore &store = harness->state.posCatalog();
    ASSERT_TRUE(waitFor([&] { return screen->catalogComplete() && store.hasCatalog() && !store.settling(); }));
    const qsizetype all = screen->shownProducts().size();
    navigator.reset();

    navigator = std::make_unique<RootNavigator>([this] { return new PosHomeScreen(harness->state, {}); });
    navigator->resize(420, 860);
    navigator->show();
    screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
    ASSERT_TRUE(screen);
    // Before any event has been handled.
    EXPECT_FALSE(screen->loading());
    EXPECT_TRUE(screen->catalogComplete());
    EXPECT_EQ(screen->shownProducts().size(), all);
}

TEST_F(PosHomeTest, SearchMatchesFoldedNamesOnlyAndCategoriesFilter)
{
    PosHomeScreen *screen = open();
    type(screen, QStringLiteral("قهوه ايطاليه"));
    EXPECT_EQ(shownIds(screen), QStringList { QStringLiteral("prd-coffee") });
    type(screen, QStringLiteral("8001234567895"));
    EXPECT_TRUE(shownIds(screen).isEmpty());
    EXPECT_EQ(screen->emptyTexts(), QStringList { QStringLiteral("لا نتائج لبحثك") });
    type(screen, QString());
    screen->setCategory(QStringLiteral("cat-grocery-oils"));
    EXPECT_EQ(shownIds(screen), QStringList { QStringLiteral("prd-oil") });
    screen->setCategory(QStringLiteral("no-such-category"));
    EXPECT_EQ(screen->emptyTexts(),
        (QStringList { QStringLiteral("لا توجد منتجات بعد."), QStringLiteral("اضغط زرّ المزامنة لتنزيل الكتالوج.") }));
}

TEST_F(PosHomeTest, TileButtonsBuildTheCartAndTheBarShowsCountAndTotal)
{
    PosHomeScreen *screen = open();
    EXPECT_TRUE(screen->newOrderButtonShown());
    ProductTile *rice = tileOf(screen, QStringLiteral("prd-rice"));
    testing_support::click(rice->mainButton());
    rice = tileOf(screen, QStringLiteral("prd-rice"));
    ASSERT_EQ(rice->actionKey(), QStringLiteral("stepper"));
    testing_support::click(rice->plusButton());
    testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->plusButton());
    EXPECT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-rice")), 3.0);
    EXPECT_TRUE(screen->cartBarShown());
    EXPECT_FALSE(screen->newOrderButtonShown());
    EXPECT_EQ(screen->cartSummary().count, 3);
    EXPECT_TRUE(screen->cartTotalText().contains(QStringLiteral("54,000 ل.س")));
    // The variant sheet: each choice adds one.
    for (int i = 0; i < 2; ++i) {
        testing_support::click(tileOf(screen, QStringLiteral("prd-juice"))->mainButton());
        ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("variantPicker")); }));
        auto *row = navigator->topRoute()->findChild<QAbstractButton *>(QStringLiteral("variant-var-juice-1l"));
        testing_support::click(row);
        ASSERT_TRUE(waitFor([&] { return screen->cart().quantity(QStringLiteral("var-juice-1l")) == i + 1; }));
    }
    EXPECT_EQ(screen->cartSummary().count, 5);
    EXPECT_DOUBLE_EQ(screen->cartSummary().totalSyp, 54000 + 2 * 12000);
}

TEST_F(PosHomeTest, WeighingKeepsEachProductsOwnUnit)
{
    PosHomeScreen *screen = open();
    // Grams: the default 250 g goes in at once; the second tap opens the picker at 250 g.
    testing_support::click(tileOf(screen, QStringLiteral("prd-cheese"))->mainButton());
    EXPECT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-cheese")), 250.0);
    EXPECT_EQ(tileOf(screen, QStringLiteral("prd-cheese"))->quantityBadgeText(), QStringLiteral("250 غ"));
    testing_support::click(tileOf(screen, QStringLiteral("prd-cheese"))->mainButton());
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
    QWidget *sheet = navigator->topRoute();
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->text(), QStringLiteral("250"));
    EXPECT_TRUE(sheet->findChild<QAbstractButton *>(QStringLiteral("unit-g"))->isChecked());
    testing_support::click(sheet->findChild<QAbstractButton *>(QStringLiteral("preset-1")));
    testing_support::click(sheet->findChild<QAbstractButton *>(QStringLiteral("confirm")));
    ASSERT_TRUE(waitFor([&] { return screen->cart().quantity(QStringLiteral("var-cheese")) == 500.0; }));
    // Kilograms: the picker's answer is stored as it is.
    testing_support::click(tileOf(screen, QStringLiteral("prd-sugar"))->mainButton());
    EXPECT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-sugar")), 1.0);
    testing_support::click(tileOf(screen, QStringLiteral("prd-sugar"))->mainButton());
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
    sheet = navigator->topRoute();
    auto *amount = sheet->findChild<QLineEdit *>(QStringLiteral("amount"));
    EXPECT_EQ(amount->text(), QStringLiteral("1"));
    amount->setText(QStringLiteral("1.25"));
    testing_support::click(sheet->findChild<QAbstractButton *>(QStringLiteral("confirm")));
    ASSERT_TRUE(waitFor([&] { return screen->cart().quantity(QStringLiteral("var-sugar")) == 1.25; }));
    // Two weighed lines count one each; the total is price x quantity in each product's own unit.
    EXPECT_EQ(screen->cartSummary().count, 2);
    EXPECT_DOUBLE_EQ(screen->cartSummary().totalSyp, 500 * 90 + 1.25 * 12500);
    EXPECT_TRUE(screen->cartTotalText().contains(QStringLiteral("60,625 ل.س")));
}

TEST_F(PosHomeTest, ScannedCodesFollowTheCartRules)
{
    PosHomeScreen *screen = open();
    struct Case {
        QString code;
        int step;
        bool ok;
        QString message;
    };
    const QList<Case> cases {
        { QStringLiteral("2000000000015"), 1, true, QStringLiteral("أُضيف: سكر فرط") }, // sugar's variant code: 1
        { QStringLiteral("GR-JUICE"), 1, false, QStringLiteral("اختر المتغيّر من شبكة المنتج") },
        { QStringLiteral("GR-BISC"), -1, false, QStringLiteral("العنصر غير موجود في السلة") },
        { QStringLiteral("nothing-here"), 1, false, QStringLiteral("غير موجود: nothing-here") },
        { QStringLiteral("6291000000059"), 1, true, QStringLiteral("أُضيف: عصير برتقال طبيعي") },
        { QStringLiteral("6291000000059"), -1, true, QStringLiteral("نُقص: عصير برتقال طبيعي") },
    };
    for (const Case &c : cases) {
        const ScanFeedback feedback = awaitValue(screen->applyBarcodeDelta(c.code, c.step));
        EXPECT_EQ(feedback.ok, c.ok) << c.code.toStdString();
        EXPECT_EQ(feedback.message, c.message);
    }
    EXPECT_EQ(screen->cart().lines(), (QList<PosCart::Line> { { QStringLiteral("var-sugar"), 1.0 } }));
}

TEST_F(PosHomeTest, DollarItemsCannotBeSoldWithoutUsableRate)
{
    PosHomeScreen *screen = open();
    testing_support::click(tileOf(screen, QStringLiteral("prd-coffee"))->mainButton());
    EXPECT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-coffee")), 1.0);
    await(harness->db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("0")));
    awaitValue(screen->load());
    ProductTile *coffee = tileOf(screen, QStringLiteral("prd-coffee"));
    EXPECT_TRUE(coffee->data().blockedText);
    EXPECT_FALSE(coffee->plusButton()->isEnabled());
    // The pinned dollar product keeps its lira price without a rate.
    EXPECT_EQ(tileOf(screen, QStringLiteral("prd-tea"))->data().priceText, QStringLiteral("70000"));
    // The bar says why instead of a total that leaves the coffee out, and the cart cannot go on.
    EXPECT_EQ(screen->cartTotalText(), noUsableRateMessage());
    EXPECT_FALSE(navigator->topPage()->findChild<QAbstractButton *>(QStringLiteral("showOrder"))->isEnabled());
    const ScanFeedback feedback = awaitValue(screen->applyBarcodeDelta(QStringLiteral("8001234567895"), 1));
    EXPECT_FALSE(feedback.ok);
    EXPECT_EQ(feedback.message, noUsableRateMessage());
    testing_support::savePng(navigator.get(), QStringLiteral("pos-home-no-rate"));
    // Taking it out still works.
    testing_support::click(tileOf(screen, QStringLiteral("prd-coffee"))->minusButton());
    EXPECT_TRUE(screen->cart().isEmpty());
}

// A dollar product pinned to a lira price that is none (its pinning overflowed and left 0): the tile
// says the product has no price, not that the shop has no rate, while the coffee beside it sells at
// that rate.
TEST_F(PosHomeTest, APinnedPriceThatIsNoPriceIsNotAMissingRate)
{
    await(harness->state.setShowUsdPrice(true));
    PosHomeScreen *screen = open();
    navigator->setSnackBarDuration(60000);
    QJsonObject tea = recordOf(pullReply, "products", QStringLiteral("prd-tea"));
    ASSERT_FALSE(tea.isEmpty());
    tea.insert(QStringLiteral("basePrice"), 1e308);
    tea.insert(QStringLiteral("pinnedSellPriceSyp"), 0);
    await(storePull(harness->db,
        QJsonObject { { QStringLiteral("products"), QJsonArray { tea } },
            { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T09:00:00.000Z") } },
        false));
    awaitValue(screen->load());

    ProductTile *teaTile = tileOf(screen, QStringLiteral("prd-tea"));
    EXPECT_EQ(teaTile->data().blockedText, QStringLiteral("بلا سعر"));
    EXPECT_EQ(teaTile->data().usdText, std::nullopt);
    screen->setProductQuantity(QStringLiteral("prd-tea"), 1);
    EXPECT_FALSE(screen->cart().contains(QStringLiteral("var-tea")));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, noReadablePriceMessage()));

    const double sellRate
        = pullReply.value(QStringLiteral("exchangeRate")).toObject().value(QStringLiteral("sellRate")).toDouble();
    ASSERT_GT(sellRate, 0);
    ProductTile *coffee = tileOf(screen, QStringLiteral("prd-coffee"));
    EXPECT_EQ(coffee->data().blockedText, std::nullopt);
    EXPECT_EQ(coffee->data().priceText, QString::number(std::llround(6.5 * sellRate)));
    testing_support::click(coffee->mainButton());
    EXPECT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-coffee")), 1.0);
    EXPECT_EQ(screen->cartTotalText(), posCartTotalText(6.5 * sellRate));
}

// A later pull whose prices cannot be read, or are past what the till shows: the items are shown without
// a price (never a wrapped, negative one) and refused on the tile, by the variant sheet, by the scanner
// and by the quick sale, with the reason; never sold at 0.
TEST_F(PosHomeTest, ItemsWhosePriceCannotBeReadAreShownWithoutOneAndCannotBeSold)
{
    // The dollar figure beside the price shows too, where there is one.
    await(harness->state.setShowUsdPrice(true));
    PosHomeScreen *screen = open();
    navigator->setSnackBarDuration(60000);
    testing_support::click(tileOf(screen, QStringLiteral("prd-milk"))->mainButton());
    ASSERT_DOUBLE_EQ(screen->cart().quantity(QStringLiteral("var-milk")), 1.0);

    QJsonObject rice = recordOf(pullReply, "products", QStringLiteral("prd-rice"));
    QJsonObject milk = recordOf(pullReply, "products", QStringLiteral("prd-milk"));
    QJsonObject juice = recordOf(pullReply, "variants", QStringLiteral("var-juice-1l"));
    QJsonObject yogurt = recordOf(pullReply, "products", QStringLiteral("prd-yogurt"));
    ASSERT_FALSE(rice.isEmpty() || milk.isEmpty() || juice.isEmpty() || yogurt.isEmpty());
    rice.insert(QStringLiteral("basePrice"), QStringLiteral("غير معروف"));
    milk.insert(QStringLiteral("basePrice"), QJsonObject { { QStringLiteral("amount"), 900 } });
    juice.insert(QStringLiteral("priceOverride"), true);
    yogurt.insert(QStringLiteral("basePrice"), 1.5e306);
    await(storePull(harness->db,
        QJsonObject { { QStringLiteral("products"), QJsonArray { rice, milk, yogurt } },
            { QStringLiteral("variants"), QJsonArray { juice } },
            { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T09:00:00.000Z") } },
        false));
    awaitValue(screen->load());

    // The tile: no price, and its add button asks for nothing.
    ProductTile *riceTile = tileOf(screen, QStringLiteral("prd-rice"));
    EXPECT_EQ(riceTile->data().blockedText, QStringLiteral("بلا سعر"));
    EXPECT_FALSE(riceTile->mainButton()->isEnabled());
    screen->setProductQuantity(QStringLiteral("prd-rice"), 1);
    EXPECT_FALSE(screen->cart().contains(QStringLiteral("var-rice")));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, noReadablePriceMessage()));
    // A price read whole but past what the till shows is no price either, with the same reason.
    ProductTile *yogurtTile = tileOf(screen, QStringLiteral("prd-yogurt"));
    EXPECT_EQ(yogurtTile->data().priceText, QString());
    EXPECT_EQ(yogurtTile->data().blockedText, QStringLiteral("بلا سعر"));
    EXPECT_EQ(yogurtTile->data().usdText, std::nullopt);
    screen->setProductQuantity(QStringLiteral("prd-yogurt"), 1);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, noReadablePriceMessage()));
    const QList<CachedProduct> shown = screen->shownProducts();
    const auto yogurtAt = std::find_if(
        shown.begin(), shown.end(), [](const CachedProduct &p) { return p.id == QStringLiteral("prd-yogurt"); });
    ASSERT_NE(yogurtAt, shown.end());
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 820 } }) {
            navigator->resize(width, height);
            screen->grid()->scrollToItem(int(yogurtAt - shown.begin()));
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("pos-home-unshown-price-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
    AppTheme::apply(*qApp, false);
    // The scanner.
    const ScanFeedback scanned = awaitValue(screen->applyBarcodeDelta(QStringLiteral("6291000000011"), 1));
    EXPECT_FALSE(scanned.ok);
    EXPECT_EQ(scanned.message, noReadablePriceMessage());
    EXPECT_FALSE(screen->cart().contains(QStringLiteral("var-rice")));
    // A variant whose own price cannot be read, chosen on the variant sheet.
    testing_support::click(tileOf(screen, QStringLiteral("prd-juice"))->mainButton());
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("variantPicker")); }));
    testing_support::click(navigator->topRoute()->findChild<QAbstractButton *>(QStringLiteral("variant-var-juice-1l")));
    ASSERT_TRUE(waitFor([&] { return navigator->currentSnackBarText() == noReadablePriceMessage(); }));
    EXPECT_FALSE(screen->cart().contains(QStringLiteral("var-juice-1l")));
    // The milk already in the cart: the bar says why and the cart cannot go on, nor be sold at once.
    EXPECT_EQ(screen->cartTotalText(), noReadablePriceMessage());
    EXPECT_FALSE(navigator->topPage()->findChild<QAbstractButton *>(QStringLiteral("showOrder"))->isEnabled());
    auto selling = completeQuickSale(harness->db, harness->state.writer(), harness->state.writerSession(),
        screen->catalog().allProducts(), screen->catalog().storedRate, screen->cart(), screen->catalog().allVariants());
    const QuickSaleResult quick = await(std::move(selling));
    EXPECT_FALSE(quick.ok);
    EXPECT_EQ(quick.message, noReadablePriceMessage());
    EXPECT_EQ(await(harness->db.pendingOutboxCount()), 0);
}

// The back office saves a product while the till is open: the till finds it by name without a sync
// button or a reopening (the write is followed by a sync, and the page by that sync's delta).
TEST_F(PosHomeTest, AProductSavedWhileTheTillIsOpenIsFoundThere)
{
    PosHomeScreen *screen = open(1366, 860);
    ASSERT_TRUE(waitFor([&] { return screen->catalogComplete(); }));
    type(screen, QStringLiteral("كعك بالسمسم"));
    EXPECT_EQ(screen->emptyTexts(), QStringList { QStringLiteral("لا نتائج لبحثك") });

    QElapsedTimer since;
    since.start();
    const QJsonObject created
        = await(harness->api.createProduct(QJsonObject { { QStringLiteral("name"), QStringLiteral("كعك بالسمسم") },
            { QStringLiteral("basePrice"), 7500 }, { QStringLiteral("initialQuantity"), 12 } }));
    const QString id = created.value(QStringLiteral("id")).toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitFor([&] { return shownIds(screen) == QStringList { id }; }));
    std::printf("[ info ] the saved product showed on the open till %lld ms after the write\n",
        static_cast<long long>(since.elapsed()));
    ProductTile *tile = tileOf(screen, id);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->data().priceText, QStringLiteral("7500"));
    EXPECT_EQ(tile->data().stock, 12);
    // It sells as any other.
    testing_support::click(tile->mainButton());
    EXPECT_TRUE(screen->cartTotalText().contains(QStringLiteral("7,500 ل.س")));
}

// A new manual dollar rate while the till is open: the dollar-priced tile and the cart move to it.
TEST_F(PosHomeTest, ARateSavedWhileTheTillIsOpenRepricesItsDollarItems)
{
    PosHomeScreen *screen = open();
    ASSERT_TRUE(waitFor([&] { return screen->catalogComplete(); }));
    testing_support::click(tileOf(screen, QStringLiteral("prd-coffee"))->mainButton());
    ASSERT_EQ(screen->cart().quantity(QStringLiteral("var-coffee")), 1.0);
    ASSERT_NE(tileOf(screen, QStringLiteral("prd-coffee"))->data().priceText, QStringLiteral("104000"));

    QElapsedTimer since;
    since.start();
    await(harness->api.upsertExchangeRate(
        QJsonObject { { QStringLiteral("sellRate"), 16000 }, { QStringLiteral("buyRate"), 15900 } }));
    ASSERT_TRUE(waitFor(
        [&] { return tileOf(screen, QStringLiteral("prd-coffee"))->data().priceText == QStringLiteral("104000"); }));
    std::printf("[ info ] the new rate showed on the open till %lld ms after the write\n",
        static_cast<long long>(since.elapsed()));
    EXPECT_TRUE(screen->cartTotalText().contains(QStringLiteral("104,000 ل.س")));
}

TEST_F(PosHomeTest, TheSaleFormGetsTheCartWhichOnlyASaleEmpties)
{
    const QList<PosCart::Line> chosen { { QStringLiteral("var-rice"), 1.0 }, { QStringLiteral("var-milk"), 1.0 } };
    for (const bool written : { false, true }) {
        SCOPED_TRACE(written ? "a sale written" : "closed without a sale");
        std::optional<PosCart> handed;
        PosHomeHooks hooks;
        hooks.openNewOrder = [&handed, written](QWidget *, AppState &, std::optional<PosCart> cart) {
            handed = cart;
            return closedAtOnce(written);
        };
        PosHomeScreen *screen = open(420, 860, hooks);
        testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->mainButton());
        testing_support::click(tileOf(screen, QStringLiteral("prd-milk"))->mainButton());
        QSignalSpy reloaded(screen, &PosHomeScreen::catalogLoaded);
        testing_support::click(navigator->topPage()->findChild<QAbstractButton *>(QStringLiteral("showOrder")));
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->lines(), chosen);
        ASSERT_TRUE(waitFor([&] { return !reloaded.isEmpty(); }));
        EXPECT_EQ(screen->cart().lines(), written ? QList<PosCart::Line> {} : chosen);
        EXPECT_EQ(screen->cartBarShown(), !written);
        navigator.reset();
    }
}

// Through the real sale form: back to add one more item keeps every line as it was; a saved sale
// empties the cart.
TEST_F(PosHomeTest, BackFromTheSaleFormKeepsEveryLineAndASavedSaleEmptiesTheCart)
{
    PosHomeScreen *screen = open();
    testing_support::holdSnackBars(*navigator);
    testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->mainButton());
    testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->plusButton());
    testing_support::click(tileOf(screen, QStringLiteral("prd-coffee"))->mainButton());
    testing_support::click(tileOf(screen, QStringLiteral("prd-tea"))->mainButton());
    const QList<PosCart::Line> three { { QStringLiteral("var-rice"), 2.0 }, { QStringLiteral("var-coffee"), 1.0 },
        { QStringLiteral("var-tea"), 1.0 } };
    ASSERT_EQ(screen->cart().lines(), three);
    auto openForm = [&]() -> NewOrderScreen * {
        testing_support::click(navigator->topPage()->findChild<QAbstractButton *>(QStringLiteral("showOrder")));
        NewOrderScreen *form = nullptr;
        EXPECT_TRUE(waitFor([&] {
            form = qobject_cast<NewOrderScreen *>(navigator->topPage());
            return form && !form->loading();
        }));
        return form;
    };

    NewOrderScreen *form = openForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->lines().size(), 3);
    testing_support::click(form->findChild<QAbstractButton *>(QStringLiteral("back")));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(screen->cart().lines(), three);
    EXPECT_TRUE(screen->cartBarShown());

    form = openForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->lines().size(), 3);
    testing_support::click(form->findChild<QAbstractButton *>(QStringLiteral("save")));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1 && screen->cart().isEmpty(); }));
    EXPECT_FALSE(screen->cartBarShown());
    const QList<OutboxOrder> rows = await(harness->db.allOutbox());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
}

TEST_F(PosHomeTest, ScannerFillsTheCartAndQuickSaleEmptiesIt)
{
    FakeCamera *camera = nullptr;
    FakeClock clock;
    PosCart sold;
    PosHomeHooks hooks;
    hooks.scannerSetup = fakeCameraSetup(camera, clock);
    hooks.quickSale = [&sold](AppState &, PosCatalog, PosCart cart) { return soldAtOnce(&sold, cart); };
    PosHomeScreen *screen = open(420, 860, hooks);
    navigator->setSnackBarDuration(60000);
    // A name left in the search from before the scan.
    screen->searchField()->setText(QStringLiteral("Rice"));
    BarcodeScannerScreen *scanner = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanRice(screen, camera, scanner));
    EXPECT_EQ(screen->cartSummary().count, 1);
    auto selling = scanner->runQuickSale();
    testing_support::awaitValue(std::move(selling));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    EXPECT_EQ(sold.lines(), (QList<PosCart::Line> { { QStringLiteral("var-rice"), 1.0 } }));
    EXPECT_TRUE(screen->cart().isEmpty());
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return navigator->currentSnackBarText() == QStringLiteral("تمّ البيع وأُنشئ الطلب"); }));
}

// The till is left while its quick sale is written, and kept undeleted until the answer: nothing of the
// till runs again (its cart and its search stay as they were, and nothing is said).
TEST_F(PosHomeTest, ATillLeftWhileItsQuickSaleIsWrittenIsNotTouchedAgain)
{
    FakeCamera *camera = nullptr;
    FakeClock clock;
    Completer<bool> written;
    bool asked = false;
    PosHomeHooks hooks;
    hooks.scannerSetup = fakeCameraSetup(camera, clock);
    hooks.quickSale = [&asked, held = written.future()](AppState &, PosCatalog, PosCart) {
        asked = true;
        return soldWhenReleased(held);
    };
    const QPointer<PosHomeScreen> screen = open(420, 860, hooks);
    screen->searchField()->setText(QStringLiteral("Rice"));
    BarcodeScannerScreen *scanner = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanRice(screen, camera, scanner));
    auto selling = scanner->runQuickSale();
    ASSERT_TRUE(asked);
    navigator->resetToRoot();
    written.complete(true);
    ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return selling.isReady(); }));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->cart().quantity(QStringLiteral("var-rice")), 1.0);
    EXPECT_EQ(screen->searchField()->text(), QStringLiteral("Rice"));
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen);
}

// Enter in the search adds the product when exactly one is listed, as its tile's add button would,
// also when it comes before the list has caught up with the text; with none or several it adds nothing.
TEST_F(PosHomeTest, EnterInTheSearchAddsTheOnlyProductListed)
{
    PosHomeScreen *screen = open();
    struct Case {
        QString text;
        bool waitForTheList;
        QList<PosCart::Line> cart;
    };
    const QList<PosCart::Line> none;
    const QList<PosCart::Line> tea { { QStringLiteral("var-tea"), 1.0 } };
    const QList<PosCart::Line> twoTeas { { QStringLiteral("var-tea"), 2.0 } };
    const QList<Case> cases = {
        { QStringLiteral("شاي"), true, tea },
        { QStringLiteral("شاي سيلاني"), false, twoTeas },
        { QStringLiteral("لا يوجد منتج بهذا الاسم"), true, twoTeas },
        { QString(), true, twoTeas },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLineEdit *field = screen->searchField();
        field->clear();
        ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        field->setFocus();
        QInputMethodEvent typed;
        typed.setCommitString(c.text);
        QApplication::sendEvent(field, &typed);
        if (c.waitForTheList) {
            ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        }
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        QApplication::processEvents();
        EXPECT_EQ(screen->cart().lines(), c.cart);
    }
    // The whole catalog is listed: Enter adds nothing.
    EXPECT_GT(screen->shownProducts().size(), 1);
}

// Holds the till's name searches on their worker, before they read a single name, until released: Enter
// then stops a search that has found nothing yet.
class SearchHold
{
public:
    std::function<void()> hook()
    {
        return [this] {
            if (!m_holding.load())
                return;
            // The held search gives its place in the pool up while it waits. Qt's raster painting
            // shares that pool and waits on it: on one core the pool has one thread, and the window
            // painting while the search is held would wait for the very search it is to let go.
            QThreadPool *pool = QThreadPool::globalInstance();
            pool->releaseThread();
            m_gate.acquire();
            pool->reserveThread();
        };
    }
    void hold() { m_holding = true; }
    // Lets the search held go, and returns once it has ended and its answer has reached this thread.
    void release()
    {
        m_holding = false;
        m_gate.release();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(testing_support::kWaitMs));
        // Its answer was posted here as it ended: a call posted now comes after it.
        bool delivered = false;
        QMetaObject::invokeMethod(
            qApp, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(waitFor([&] { return delivered; }));
        // A search let go after its release had nothing to wait for.
        m_gate.tryAcquire(m_gate.available());
    }

private:
    std::atomic<bool> m_holding = false;
    QSemaphore m_gate;
};

// Enter stops the name search its text started and looks the text up among the codes; the search that
// was stopped answers nothing, whichever of the two ends first: Enter acts on the complete list of the
// text (the only product added, several left to choose, none said), never on the part the stopped
// search had read.
TEST_F(PosHomeTest, EnterActsOnTheWholeSearchWhicheverOfItAndTheLookUpEndsFirst)
{
    SearchHold search;
    PosHomeHooks hooks;
    hooks.searchStarting = search.hook();
    PosHomeScreen *screen = open(420, 860, hooks);
    ScanBanner *banner = screen->scanBanner();
    struct Case {
        QString text;
        bool lookUpFirst;
        bool teaAdded;
        bool saidNotFound;
    };
    const QList<Case> cases = {
        { QStringLiteral("شاي سيلاني"), true, true, false },
        { QStringLiteral("شاي سيلاني"), false, true, false },
        { QStringLiteral("ا"), true, false, false },
        { QStringLiteral("ا"), false, false, false },
        { QStringLiteral("لا يوجد منتج بهذا الاسم"), true, false, true },
        { QStringLiteral("لا يوجد منتج بهذا الاسم"), false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.text + (c.lookUpFirst ? QStringLiteral(" look-up first") : QStringLiteral(" search first")))
                         .toStdString());
        QLineEdit *field = screen->searchField();
        field->clear();
        ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        banner->hide();
        screen->setProductQuantity(QStringLiteral("prd-tea"), 0);
        ASSERT_TRUE(screen->cart().isEmpty());
        field->setFocus();
        search.hold();
        // The reading connection, where the look-up runs, held as well when the search is to end first.
        QSemaphore readGate;
        std::optional<QCoro::Task<>> readHeld;
        if (!c.lookUpFirst)
            readHeld = harness->db.read([&readGate](SQLite::Database &) { readGate.acquire(); });
        QInputMethodEvent typed;
        typed.setCommitString(c.text);
        QApplication::sendEvent(field, &typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (c.lookUpFirst) {
            // Reads are answered in turn: this one's answer comes after the look-up's.
            await(harness->db.read([](SQLite::Database &) {}));
            search.release();
        } else {
            search.release();
            readGate.release();
            await(std::move(*readHeld));
        }
        ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
        QApplication::processEvents();
        EXPECT_EQ(screen->cart().quantity(QStringLiteral("var-tea")), c.teaAdded ? 1.0 : 0.0);
        EXPECT_EQ(banner->isVisible() && banner->text() == QStringLiteral("غير موجود: ") + c.text, c.saidNotFound);
        // The grid lists the text's whole answer.
        QStringList shown;
        for (const CachedProduct &product : screen->shownProducts())
            shown.append(product.id);
        QStringList whole;
        for (const qsizetype i : filterProducts(screen->catalog(), std::nullopt, c.text))
            whole.append(screen->catalog().idAt(i));
        EXPECT_EQ(shown.join(u','), whole.join(u',')) << "the grid lists part of the answer";
    }
}

// True when the banner is drawn on top of what lies under it: a spot of its fill beside its icon shows
// in the window's picture.
bool bannerOnTop(QWidget *window, ScanBanner *banner)
{
    const QPoint spot = banner->mapTo(window, QPoint(banner->width() - 6, banner->height() / 2));
    return window->grab().toImage().pixelColor(spot) == banner->colour();
}

// A keyboard scanner types its code into the till's search, fast, and presses Enter: a text that is
// exactly a barcode or an SKU goes to the cart as the camera's code does (a weighed product's own code
// by its default quantity, a serial-tracked item without its numbers, a product of several variants
// refused), its answer shows over the grid and the field is emptied for the next code; any other text
// is a name, searched as before.
TEST_F(PosHomeTest, AKeyboardScannerSellsByCodeThroughTheSearch)
{
    // A weighed product whose own code is not its variant's, and a serial-tracked phone.
    QJsonObject nuts = recordOf(pullReply, "products", QStringLiteral("prd-rice"));
    nuts.insert(QStringLiteral("id"), QStringLiteral("prd-kbd-nuts"));
    nuts.insert(QStringLiteral("name"), QStringLiteral("فستق حلبي"));
    nuts.insert(QStringLiteral("sku"), QStringLiteral("KBD-NUTS"));
    nuts.insert(QStringLiteral("barcode"), QStringLiteral("2990000000017"));
    nuts.insert(QStringLiteral("unitOfMeasure"), QStringLiteral("kg"));
    nuts.insert(QStringLiteral("defaultQuantity"), 0.5);
    QJsonObject phone = recordOf(pullReply, "products", QStringLiteral("prd-rice"));
    phone.insert(QStringLiteral("id"), QStringLiteral("prd-kbd-phone"));
    phone.insert(QStringLiteral("name"), QStringLiteral("هاتف ذكي"));
    phone.insert(QStringLiteral("sku"), QStringLiteral("KBD-PHONE"));
    phone.insert(QStringLiteral("barcode"), QJsonValue::Null);
    phone.insert(QStringLiteral("trackingMode"), QStringLiteral("serial"));
    QJsonObject nutsVariant = recordOf(pullReply, "variants", QStringLiteral("var-rice"));
    nutsVariant.insert(QStringLiteral("id"), QStringLiteral("var-kbd-nuts"));
    nutsVariant.insert(QStringLiteral("productId"), QStringLiteral("prd-kbd-nuts"));
    nutsVariant.insert(QStringLiteral("sku"), QStringLiteral("KBD-NUTS-V"));
    nutsVariant.insert(QStringLiteral("barcode"), QJsonValue::Null);
    QJsonObject phoneVariant = nutsVariant;
    phoneVariant.insert(QStringLiteral("id"), QStringLiteral("var-kbd-phone"));
    phoneVariant.insert(QStringLiteral("productId"), QStringLiteral("prd-kbd-phone"));
    phoneVariant.insert(QStringLiteral("sku"), QStringLiteral("KBD-PHONE-BLK"));
    phoneVariant.insert(QStringLiteral("barcode"), QStringLiteral("3560000000014"));
    await(storePull(harness->db,
        QJsonObject { { QStringLiteral("products"), QJsonArray { nuts, phone } },
            { QStringLiteral("variants"), QJsonArray { nutsVariant, phoneVariant } } },
        false));

    PosHomeScreen *screen = open(1366, 800);
    QLineEdit *field = screen->searchField();
    ScanBanner *banner = screen->scanBanner();
    const auto scan = [&](const QString &code) {
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    };
    struct Case {
        QString code;
        bool ok;
        QString answer;
        QList<PosCart::Line> cart;
    };
    const PosCart::Line rice { QStringLiteral("var-rice"), 1.0 };
    const PosCart::Line tea { QStringLiteral("var-tea"), 1.0 };
    const PosCart::Line halfKilo { QStringLiteral("var-kbd-nuts"), 0.5 };
    const PosCart::Line aPhone { QStringLiteral("var-kbd-phone"), 1.0 };
    const QList<Case> cases {
        { QStringLiteral("6291000000011"), true, QStringLiteral("أُضيف: أرز مصري 1 كغ"), { rice } },
        { QStringLiteral("GR-TEA-500"), true, QStringLiteral("أُضيف: شاي سيلاني 500 غ"), { rice, tea } },
        { QStringLiteral("2990000000017"), true, QStringLiteral("أُضيف: فستق حلبي"), { rice, tea, halfKilo } },
        { QStringLiteral("3560000000014"), true, QStringLiteral("أُضيف: هاتف ذكي"), { rice, tea, halfKilo, aPhone } },
        { QStringLiteral("GR-JUICE"), false, QStringLiteral("اختر المتغيّر من شبكة المنتج"),
            { rice, tea, halfKilo, aPhone } },
        { QStringLiteral("6291000000011"), true, QStringLiteral("أُضيف: أرز مصري 1 كغ"),
            { { QStringLiteral("var-rice"), 2.0 }, tea, halfKilo, aPhone } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        scan(c.code);
        ASSERT_TRUE(waitFor([&] {
            return !screen->searchPending() && field->text().isEmpty() && banner->isVisible()
                && banner->text() == c.answer;
        }));
        EXPECT_EQ(banner->ok(), c.ok);
        EXPECT_TRUE(bannerOnTop(navigator.get(), banner));
        EXPECT_EQ(screen->cart().lines(), c.cart);
        if (!c.ok)
            testing_support::savePng(navigator.get(), QStringLiteral("pos-keyboard-scan-refused-desktop-light"));
    }
    // Part of a code is no code: the names are searched, and nothing is added.
    const QList<PosCart::Line> before = screen->cart().lines();
    scan(QStringLiteral("6291000"));
    ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
    EXPECT_EQ(field->text(), QStringLiteral("6291000"));
    EXPECT_EQ(screen->emptyTexts(), QStringList { QStringLiteral("لا نتائج لبحثك") });
    EXPECT_EQ(screen->cart().lines(), before);

    // The answer over the grid, at a phone's width and a desktop's, in both looks.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            navigator.reset();
            screen = open(width, 860);
            screen->searchField()->setFocus();
            QTest::keyClicks(screen->searchField(), QStringLiteral("GR-TEA-500"));
            QTest::keyClick(screen->searchField(), Qt::Key_Return);
            // The tile's controls fade in when they change; the picture waits for them.
            ASSERT_TRUE(waitFor([&] {
                for (ProductTile *tile : screen->grid()->visibleTiles()) {
                    if (!tile->findChildren<QGraphicsOpacityEffect *>().isEmpty())
                        return false;
                }
                return screen->scanBanner()->isVisible();
            }));
            testing_support::savePng(navigator.get(),
                QStringLiteral("pos-keyboard-scan-%1-%2")
                    .arg(width < 600 ? QStringLiteral("phone") : QStringLiteral("desktop"),
                        dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

// A text that matches nothing, a code the catalog lacks or a name no product has, is said over the
// grid as the camera says an unknown code, and stays in the field selected: the scanner's next code
// takes its place instead of joining it, and goes to the cart.
TEST_F(PosHomeTest, AnEnteredTextThatMatchesNothingIsSaidAndTheNextScanReplacesIt)
{
    PosHomeScreen *screen = open(1366, 800);
    QLineEdit *field = screen->searchField();
    ScanBanner *banner = screen->scanBanner();
    const QStringList entered { QStringLiteral("6291000000999"), QStringLiteral("جبنة قمر الدين") };
    double yogurts = 0;
    for (const QString &text : entered) {
        SCOPED_TRACE(text.toStdString());
        testing_support::typeInto(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            return !screen->searchPending() && banner->isVisible()
                && banner->text() == QStringLiteral("غير موجود: ") + text;
        }));
        EXPECT_FALSE(banner->ok());
        EXPECT_EQ(field->text(), text);
        EXPECT_EQ(field->selectedText(), text);
        if (text == entered.first())
            testing_support::savePng(navigator.get(), QStringLiteral("pos-keyboard-scan-unknown-desktop-light"));

        QTest::keyClicks(field, QStringLiteral("6291000000035"));
        QTest::keyClick(field, Qt::Key_Return);
        ++yogurts;
        ASSERT_TRUE(waitFor([&] {
            return !screen->searchPending() && field->text().isEmpty()
                && banner->text() == QStringLiteral("أُضيف: لبن رائب 1 كغ");
        }));
        EXPECT_EQ(screen->cart().lines(), (QList<PosCart::Line> { { QStringLiteral("var-yogurt"), yogurts } }));
    }
}

// Keys that come at a scanner's pace type a code, not a name: the grid keeps the whole catalog while
// they come, and the code's Enter adds its item without a list of its digits shown in between. Keys at
// that pace that stop without an Enter are searched as a name once they pause.
TEST_F(PosHomeTest, KeysAtAScannersPaceLeaveTheGridAsItIs)
{
    // The keys below come 5 ms apart, but a loaded machine can run the page far later than that between
    // two of them; a wide gap keeps them at a scanner's pace however late they come.
    PosHomeHooks hooks;
    hooks.scannerKeyGapMs = 2000;
    PosHomeScreen *screen = open(1366, 800, hooks);
    QLineEdit *field = screen->searchField();
    const QStringList everything = shownIds(screen);
    QSignalSpy filtered(screen, &PosHomeScreen::filterApplied);
    field->setFocus();
    // 5 ms a key, the page running in between, as a fast scanner types.
    for (const QChar c : QStringLiteral("6291000000035")) {
        QTest::keyClick(field, c.toLatin1());
        bool next = false;
        QTimer::singleShot(5, Qt::PreciseTimer, [&next] { next = true; });
        ASSERT_TRUE(waitFor([&] { return next; }));
    }
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !screen->searchPending() && field->text().isEmpty(); }));
    EXPECT_EQ(screen->cart().lines(), (QList<PosCart::Line> { { QStringLiteral("var-yogurt"), 1.0 } }));
    EXPECT_EQ(filtered.count(), 0);
    EXPECT_EQ(shownIds(screen), everything);

    testing_support::typeInto(field, QStringLiteral("شاي"));
    ASSERT_TRUE(waitFor([&] { return !screen->searchPending(); }));
    EXPECT_EQ(shownIds(screen), QStringList { QStringLiteral("prd-tea") });
}

// Neither the "new order" button nor the cart bar lies over the tiles, at either width, and the grid
// keeps its height when the first item turns the button into the cart bar.
TEST_F(PosHomeTest, NothingStandsOverTheTilesAndTheGridKeepsItsHeight)
{
    for (const QSize size : { QSize(1366, 768), QSize(420, 860) }) {
        SCOPED_TRACE(size.width());
        PosHomeScreen *screen = open(size.width(), size.height());
        QApplication::processEvents();
        auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(navigator.get(), QPoint(0, 0)), w->size()); };
        QWidget *tiles = screen->grid()->viewport();
        auto *newOrder = screen->findChild<QWidget *>(QStringLiteral("newOrder"));
        ASSERT_TRUE(screen->newOrderButtonShown());
        const QRect gridBefore = rectOf(tiles);
        EXPECT_FALSE(rectOf(newOrder).intersects(gridBefore));
        testing_support::savePng(navigator.get(), QStringLiteral("pos-home-empty-cart-%1").arg(size.width()));
        testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->mainButton());
        QApplication::processEvents();
        ASSERT_TRUE(screen->cartBarShown());
        EXPECT_EQ(rectOf(tiles), gridBefore);
        EXPECT_FALSE(rectOf(screen->findChild<QWidget *>(QStringLiteral("cartBar"))).intersects(gridBefore));
        navigator.reset();
    }
}

// From the keyboard the grid is one stop after "عرض الطلب": it shows which tile has the focus, in both
// looks and at a phone's and a desktop's width, and the arrows move it from tile to tile.
TEST_F(PosHomeTest, TheGridShowsWhichTileHasTheFocus)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 800 } }) {
            PosHomeScreen *screen = open(width, height);
            navigator->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
            testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->mainButton());
            PosProductGrid *grid = screen->grid();
            grid->scrollToItem(0);
            screen->searchField()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(screen->searchField(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("showOrder"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), grid);
            EXPECT_EQ(grid->currentItem(), 0);
            EXPECT_TRUE(testing_support::drawsItsFocus(grid));
            // Under right to left the next tile stands to the left, the next row below.
            QTest::keyClick(grid, Qt::Key_Left);
            EXPECT_EQ(grid->currentItem(), 1);
            QTest::keyClick(grid, Qt::Key_Down);
            EXPECT_EQ(grid->currentItem(), 1 + grid->columns());
            EXPECT_TRUE(uxWhollyInView(grid->tileFor(grid->currentItem())));
            ASSERT_TRUE(waitFor([&] { return grid->findChildren<QGraphicsOpacityEffect *>().isEmpty(); }));
            testing_support::savePng(
                navigator.get(), QStringLiteral("pos-grid-focus-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
            navigator.reset();
        }
    }
}

// Enter on the tile the grid rings does what its add button does: one more of a single item, the
// variant choice of a product with several.
TEST_F(PosHomeTest, EnterOnTheRingedTileAddsIt)
{
    PosHomeScreen *screen = open();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    PosProductGrid *grid = screen->grid();
    grid->setFocus(Qt::TabFocusReason);
    const auto ring = [&](const QString &productId) {
        grid->setCurrentItem(int(shownIds(screen).indexOf(productId)));
        QTest::keyClick(grid, Qt::Key_Return);
    };
    ring(QStringLiteral("prd-rice"));
    ring(QStringLiteral("prd-rice"));
    ring(QStringLiteral("prd-tea"));
    EXPECT_EQ(screen->cart().lines(),
        (QList<PosCart::Line> { { QStringLiteral("var-rice"), 2.0 }, { QStringLiteral("var-tea"), 1.0 } }));
    ring(QStringLiteral("prd-juice"));
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("variantPicker")); }));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = uxLuminance(a);
    const double lb = uxLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour inside `area` of `image` that stands out most from `ground`: a drawn icon's ink.
QColor inkIn(const QImage &image, const QRect &area, const QColor &ground)
{
    QColor best = ground;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (contrast(pixel, ground) > contrast(best, ground))
                best = pixel;
        }
    }
    return best;
}

// The scan and sync buttons on the top bar: their icons stand out from the bar in both looks and at
// both widths (navy bar on a phone, the look's surface wider), also with the pointer over them.
TEST_F(PosHomeTest, TopBarIconsStandOutFromTheBarInBothLooksAndWidths)
{
    // The sync button shows a spinner, not its icon, while the sign-in's sync runs.
    ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1280 }) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(dark ? "dark" : "light").arg(width).toStdString());
            open(width, 820);
            auto *scaffold = navigator->topPage()->findChild<AdaptiveScaffold *>();
            ASSERT_TRUE(scaffold);
            const QColor bar = scaffold->barColour();
            EXPECT_EQ(bar, width < 600 ? QColor::fromRgba(UxColors::navy) : AppTheme::current().surface);
            for (const char *name : { "scan", "sync" }) {
                auto *button = navigator->topPage()->findChild<QAbstractButton *>(QLatin1String(name));
                ASSERT_TRUE(button) << name;
                const QRect area(button->mapTo(navigator.get(), QPoint(0, 0)), button->size());
                const QImage idle = navigator->grab().toImage();
                EXPECT_EQ(idle.pixelColor(area.topLeft() + QPoint(1, 1)), bar) << name;
                EXPECT_GE(contrast(inkIn(idle, area, bar), bar), 4.5) << name;
                // Under the pointer the button is tinted, never blanked.
                QTest::mouseMove(button, button->rect().center());
                ASSERT_TRUE(waitFor([&] { return button->underMouse(); })) << name;
                const QImage hovered = navigator->grab().toImage();
                const QColor tint = hovered.pixelColor(area.left() + 4, area.center().y());
                EXPECT_NE(tint, bar) << name;
                EXPECT_GE(contrast(inkIn(hovered, area, tint), tint), 4.5) << name;
                QTest::mouseMove(navigator.get(), QPoint(2, navigator->height() / 2));
            }
            navigator.reset();
        }
    }
}

// The keyboard road of a desktop cashier, without the mouse: sign in, start the shift the prompt
// offers, go to the point of sale, find a product by name, add it twice with Enter, open the sale
// form and save the sale. Every control Tab stops on is in view with its focus shown, nothing on the
// way changes the lines, and the server gets the cart's lines.
TEST_F(PosHomeTest, KeyboardOnlySaleFromSignInToSave)
{
    harness.reset();
    QSettings().clear();
    harness = std::make_unique<AppHarness>(standin.baseUrl());
    await(harness->state.restoreSession());
    EmployeeApp window(harness->state);
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto focused = [&window]() -> QWidget * {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : &window;
    };
    auto press = [&](Qt::Key key) { QTest::keyClick(focused(), key); };
    auto typeText = [&](const QString &text) {
        for (const QChar c : text) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focused(), &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focused(), &up);
        }
    };
    // Tab until `reached` holds for the focused widget (a bounded walk of the focus chain); each
    // stop on the way is wholly in view, so its focus can be seen.
    auto tabTo = [&](const std::function<bool(QWidget *)> &reached) {
        for (int i = 0; i < 200; ++i) {
            if (focused() && reached(focused()))
                return true;
            press(Qt::Key_Tab);
            EXPECT_TRUE(uxFocusVisible(focused()))
                << focused()->metaObject()->className() << " " << focused()->objectName().toStdString();
        }
        return false;
    };

    // The sign-in page starts in the phone field.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit *>(focused()); }));
    ASSERT_EQ(focused()->objectName(), QStringLiteral("loginPhone"));
    typeText(QStringLiteral("0900000003"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), QStringLiteral("loginPassword"));
    typeText(QStringLiteral("demo1234"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return harness->state.isAuthenticated(); }, 20000));

    // The work-shift prompt: Enter starts the shift.
    RootNavigator *root = window.navigator();
    ASSERT_TRUE(waitFor([&] { return root->topRoute() && root->topRoute()->objectName() == "startShiftDialog"; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return harness->state.workShiftId().has_value(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }, 20000));

    // The rail's entry of the point of sale.
    ASSERT_TRUE(tabTo([](QWidget *w) {
        return w->objectName() == "railItem" && w->property("section").toInt() == int(AppSection::pos);
    }));
    press(Qt::Key_Return);
    PosHomeScreen *pos = nullptr;
    ASSERT_TRUE(waitFor([&] {
        pos = qobject_cast<PosHomeScreen *>(root->topPage());
        return pos && !pos->loading();
    }));
    ASSERT_TRUE(waitFor([&] { return focused() == pos->searchField(); }));

    typeText(QStringLiteral("شاي"));
    ASSERT_TRUE(waitFor([&] { return !pos->searchPending(); }));
    ASSERT_EQ(shownIds(pos), QStringList { QStringLiteral("prd-tea") });
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    // Each Enter first asks whether the text is a code.
    ASSERT_TRUE(waitFor([&] { return !pos->searchPending(); }));
    const QList<PosCart::Line> cart { { QStringLiteral("var-tea"), 2.0 } };
    EXPECT_EQ(pos->cart().lines(), cart);

    press(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), QStringLiteral("showOrder"));
    press(Qt::Key_Return);
    NewOrderScreen *form = nullptr;
    ASSERT_TRUE(waitFor([&] {
        form = qobject_cast<NewOrderScreen *>(root->topPage());
        return form && !form->loading();
    }));
    auto formLines = [form] {
        QList<PosCart::Line> lines;
        for (const NewOrderScreen::Line &line : form->lines())
            lines.append({ line.variantId, line.quantity });
        return lines;
    };
    ASSERT_EQ(formLines(), cart);
    ASSERT_TRUE(tabTo([&](QWidget *w) {
        EXPECT_EQ(formLines(), cart) << "at " << w->objectName().toStdString();
        return w->objectName() == "save";
    }));
    testing_support::savePng(&window, QStringLiteral("pos-keyboard-save-focused"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return root->topPage() == pos && pos->cart().isEmpty(); }, 20000));
    // The server got the cart's lines; the till starts the next sale from an empty search.
    const QJsonArray posted = standin.awaitRequests(QStringLiteral("/api/me/sales/orders"), "POST", 1);
    ASSERT_EQ(posted.size(), 1);
    const QJsonArray items = QJsonDocument::fromJson(posted[0].toObject().value("body").toString().toUtf8())
                                 .object()
                                 .value(QStringLiteral("items"))
                                 .toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0][QStringLiteral("variantId")].toString(), QStringLiteral("var-tea"));
    EXPECT_EQ(items[0][QStringLiteral("quantity")].toDouble(), 2.0);
    EXPECT_TRUE(pos->searchField()->text().isEmpty());
    EXPECT_EQ(focused(), pos->searchField());
    const QList<OutboxOrder> rows = await(harness->db.allOutbox());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    EXPECT_EQ(rows.first().workShiftId, harness->state.workShiftId());
}

// A sale that could not reach the server: the strip keeps the online colours (the device is online)
// and says how many wait, whole, at a phone's width and a desktop's, light and dark.
TEST_F(PosHomeTest, TheStripSaysHowManySalesWaitForTheServer)
{
    const QString ref = QStringLiteral("waiting-sale");
    await(harness->state.writer().store(harness->state.writerSession(),
        WriteAheadEntry { QString(kOutboxKindOrder), ref,
            QJsonObject { { QStringLiteral("clientRef"), ref },
                { QStringLiteral("warehouseId"), QStringLiteral("wh-grocery-main") } },
            QStringLiteral("wh-grocery-main"), std::nullopt }));
    standin.stop();
    await(harness->state.runSync());
    const QString waiting = AppState::rowsWaitingText(1);
    ASSERT_EQ(harness->state.syncMessage(), waiting);

    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 820 } }) {
            PosHomeScreen *screen = open(width, height);
            auto &strip = testing_support::childOf<OnlineStatusBar>(screen);
            EXPECT_EQ(strip.text(), waiting);
            EXPECT_EQ(strip.palette().foreground, QColor::fromRgba(UxColors::green));
            EXPECT_LE(strip.sizeHint().width(), strip.width()) << "cut at " << width;
            testing_support::savePng(navigator.get(),
                QStringLiteral("pos-home-rows-waiting-%1-%2")
                    .arg(width)
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            navigator.reset();
        }
    }
}

// A sync the server refused: the strip says it failed, in red, not in the online green.
TEST_F(PosHomeTest, TheStripThatSaysASyncFailedIsRed)
{
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/sync/pull"),
        .status = 400,
        .message = QStringLiteral("طلب غير صالح"),
        .times = -1 });
    await(harness->state.runSync());
    ASSERT_EQ(harness->state.syncMessage(), QStringLiteral("فشلت المزامنة: طلب غير صالح"));
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 820 } }) {
            PosHomeScreen *screen = open(width, height);
            auto &strip = testing_support::childOf<OnlineStatusBar>(screen);
            EXPECT_EQ(strip.text(), QStringLiteral("فشلت المزامنة: طلب غير صالح"));
            EXPECT_EQ(strip.palette().foreground, QColor::fromRgba(UxColors::red));
            testing_support::savePng(navigator.get(),
                QStringLiteral("pos-home-sync-failed-%1-%2")
                    .arg(width)
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            navigator.reset();
        }
    }
    AppTheme::apply(*qApp, false);
}

TEST_F(PosHomeTest, PicturesAtPhoneAndDesktopWidthsLightAndDark)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 820 } }) {
            PosHomeScreen *screen = open(width, height);
            testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->mainButton());
            testing_support::click(tileOf(screen, QStringLiteral("prd-rice"))->plusButton());
            testing_support::click(tileOf(screen, QStringLiteral("prd-cheese"))->mainButton());
            awaitValue(screen->applyBarcodeDelta(QStringLiteral("6291000000059"), 1));
            screen->grid()->scrollToItem(0);
            // The tiles' controls fade in when they change; the picture waits for them.
            ASSERT_TRUE(waitFor([&] {
                for (ProductTile *tile : screen->grid()->visibleTiles()) {
                    if (!tile->findChildren<QGraphicsOpacityEffect *>().isEmpty())
                        return false;
                }
                return true;
            }));
            testing_support::savePng(navigator.get(),
                QStringLiteral("pos-home-%1-%2")
                    .arg(width < 600 ? QStringLiteral("phone") : QStringLiteral("desktop"),
                        dark ? QStringLiteral("dark") : QStringLiteral("light")));
            navigator.reset();
        }
    }
}

} // namespace
