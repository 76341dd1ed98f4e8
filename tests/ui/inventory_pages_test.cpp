// The inventory page's lists read a page at a time from a scripted server: the next page when the
// list is scrolled near its end (levels, low levels, movements), the end of the list by the server's
// count, a server that sends everything at once, a page that fails, and rows that moved between two
// pages; the list of every batch, read the same way; the batch-tracked products a product box
// offers; and each of them, and the products list, shown again after rows moved above it.
#include "screens/catalog/products_list_screen.h"
#include "screens/inventory/batches_screen.h"
#include "screens/inventory/drug_info_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "support/app_harness.h"
#include "support/focus_support.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/test_support.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/page_feed.h"
#include "widgets/ux/ux_date_field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Response = ScriptedServer::Response;
using testing_support::waitFor;

constexpr int kLevels = 120;

QJsonObject levelAt(int i)
{
    // Every other level is at or under its reorder point.
    return { { QStringLiteral("id"), QStringLiteral("l%1").arg(i) },
        { QStringLiteral("variantId"), QStringLiteral("v%1").arg(i) }, { QStringLiteral("warehouseId"), u"w1"_s },
        { QStringLiteral("quantity"), i % 2 == 0 ? 2 : 40 }, { QStringLiteral("reorderPoint"), 5 },
        { QStringLiteral("variant"),
            QJsonObject { { QStringLiteral("product"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("صنف %1").arg(i) } } } } },
        { QStringLiteral("warehouse"), QJsonObject { { QStringLiteral("name"), QStringLiteral("الرئيسي") } } } };
}

QJsonObject movementAt(int i)
{
    return { { QStringLiteral("id"), QStringLiteral("m%1").arg(i) }, { QStringLiteral("type"), u"receipt"_s },
        { QStringLiteral("quantityChange"), 1 + i % 5 }, { QStringLiteral("createdAt"), u"2025-06-10T10:00:00Z"_s },
        { QStringLiteral("variant"),
            QJsonObject { { QStringLiteral("product"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("حركة %1").arg(i) } } } } } };
}

class InventoryPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < kLevels; ++i) {
            levels.append(levelAt(i));
            movements.append(movementAt(i));
        }
        ASSERT_TRUE(server.listen());
        harness = std::make_unique<AppHarness>(server.baseUrl());
        harness->api.accessToken = QStringLiteral("T");
    }
    void TearDown() override { navigator.reset(); }

    // A window whose first page is a `Screen`, and that page.
    template<typename Screen> Screen *showFirst()
    {
        navigator = std::make_unique<RootNavigator>([this] { return new Screen(harness->state); });
        navigator->setAppState(&harness->state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
        auto *screen = qobject_cast<Screen *>(navigator->topPage());
        EXPECT_TRUE(screen);
        return screen;
    }

    InventoryScreen *open()
    {
        auto *screen = showFirst<InventoryScreen>();
        EXPECT_TRUE(waitFor([&] { return screen->warehousesLoaded() && shows(screen->levelsView()); }));
        return screen;
    }

    static bool shows(AsyncViewBase *view) { return view->phase() == AsyncViewBase::Phase::content; }

    // The queries of the reads of `path` ("stock/levels", "stock/movements"), as sent.
    QStringList reads(const char *path) const
    {
        QStringList out;
        for (const ScriptedServer::Request &request : server.requests) {
            const QUrl url(QString::fromUtf8(request.target));
            if (url.path().endsWith(QLatin1String(path)))
                out << url.query();
        }
        return out;
    }

    // The titles the list shows, in order.
    static QStringList titles(QListView *list)
    {
        QStringList out;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            out << list->model()->index(row, 0).data().toString();
        return out;
    }

    Response answer(const ScriptedServer::Request &request)
    {
        const QUrl url(QString::fromUtf8(request.target));
        const QUrlQuery query(url);
        const QString path = url.path();
        if (path.endsWith(QLatin1String("/warehouses")))
            return Response::json(200, R"([{"id": "w1", "name": "الرئيسي"}])");
        if (request.method != "GET") {
            writes << path;
            return Response::json(201, R"({"id": "written"})");
        }
        if (path.endsWith(QLatin1String("/products/counts"))) {
            const QByteArray count = QByteArray::number(products.size());
            return Response::json(200, R"({"total": )" + count + R"(, "withoutCategory": )" + count + "}");
        }
        QList<QJsonObject> all;
        if (path.endsWith(QLatin1String("/stock/levels"))) {
            const bool low = query.queryItemValue(QStringLiteral("lowOnly")) == QLatin1String("true");
            for (const QJsonObject &level : std::as_const(levels)) {
                if (!low || level.value(QStringLiteral("quantity")).toDouble() <= 5)
                    all.append(level);
            }
        } else if (path.endsWith(QLatin1String("/stock/movements"))) {
            all = movements;
        } else if (path.endsWith(QLatin1String("/inventory/batches"))) {
            all = batches;
        } else if (path.endsWith(QLatin1String("/batches/expiring"))) {
            all = expiring;
        } else if (path.endsWith(QLatin1String("/catalog/products"))) {
            // A space comes as "+", as in a form.
            const QString search
                = query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded).replace(u'+', u' ');
            for (const QJsonObject &product : std::as_const(products)) {
                if (product.value(QStringLiteral("name")).toString().contains(search))
                    all.append(product);
            }
        } else {
            return Response::json(200, "[]");
        }
        if (failNext) {
            failNext = false;
            return Response::json(400, R"({"message": "تعطّل الخادم"})");
        }
        qsizetype from = 0;
        qsizetype count = all.size();
        if (pages && query.hasQueryItem(QStringLiteral("limit"))) {
            from = std::min(all.size(), qsizetype(query.queryItemValue(QStringLiteral("offset")).toLongLong()));
            count = std::min(all.size() - from, qsizetype(query.queryItemValue(QStringLiteral("limit")).toLongLong()));
        }
        QJsonArray out;
        for (qsizetype i = from; i < from + count; ++i)
            out.append(all[i]);
        Response reply = Response::json(200, QJsonDocument(out).toJson(QJsonDocument::Compact));
        if (pages)
            reply = reply.withHeader("X-Total-Count", QByteArray::number(all.size()));
        if (afterMovements && path.endsWith(QLatin1String("/stock/movements")))
            std::exchange(afterMovements, nullptr)();
        return reply;
    }

    QList<QJsonObject> levels;
    QList<QJsonObject> movements;
    QList<QJsonObject> batches;
    QList<QJsonObject> expiring;
    QList<QJsonObject> products;
    // The server pages (limit, offset, X-Total-Count), or sends every item whatever is asked.
    bool pages = true;
    bool failNext = false;
    // Runs once, after the first read of the movements.
    std::function<void()> afterMovements;
    // The paths written to.
    QStringList writes;
    ScriptedServer server { [this](const ScriptedServer::Request &request) { return answer(request); } };
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
};

QJsonObject batchAt(int i)
{
    return { { QStringLiteral("id"), QStringLiteral("b%1").arg(i) },
        { QStringLiteral("batchNumber"), QStringLiteral("L-%1").arg(i) },
        { QStringLiteral("expiryDate"), u"2026-01-01"_s }, { QStringLiteral("quantity"), 3 },
        { QStringLiteral("variant"),
            QJsonObject { { QStringLiteral("product"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("دفعة %1").arg(i) } } } } } };
}

QJsonObject productAt(int i)
{
    return { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
        { QStringLiteral("name"), QStringLiteral("منتج %1").arg(i) } };
}

QStringList names(const char *pattern, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QString::fromUtf8(pattern).arg(i);
    return out;
}

// Each list reads its first page on opening, the next one only once scrolled near its end, and stops at
// the server's count; a server that ignores the page sends the whole list in the one read.
TEST_F(InventoryPagesTest, ListsReadTheNextPageNearTheirEnd)
{
    const struct {
        const char *name;
        const char *path;
        bool low;
        bool pages;
        QStringList queries;
        QStringList shown;
    } cases[] = {
        { "levels", "stock/levels", false, true,
            { u"limit=50&offset=0"_s, u"limit=50&offset=50"_s, u"limit=50&offset=100"_s },
            names("صنف %1", 0, kLevels) },
        { "low levels", "stock/levels", true, true,
            { u"lowOnly=true&limit=50&offset=0"_s, u"lowOnly=true&limit=50&offset=50"_s },
            [] {
                QStringList low;
                for (int i = 0; i < kLevels; i += 2)
                    low << QStringLiteral("صنف %1").arg(i);
                return low;
            }() },
        { "movements", "stock/movements", false, true,
            { u"limit=50&offset=0"_s, u"limit=50&offset=50"_s, u"limit=50&offset=100"_s },
            names("حركة %1", 0, kLevels) },
        { "levels, a server that does not page", "stock/levels", false, false, { u"limit=50&offset=0"_s },
            names("صنف %1", 0, kLevels) },
        { "movements, a server that does not page", "stock/movements", false, false, { u"limit=50&offset=0"_s },
            names("حركة %1", 0, kLevels) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pages = c.pages;
        InventoryScreen *screen = open();
        const bool movementsTab = QByteArray(c.path) == "stock/movements";
        if (c.low)
            screen->toggleLowOnly();
        if (movementsTab)
            screen->tabBar()->setCurrentIndex(1);
        AsyncViewBase *view = movementsTab ? screen->movementsView() : screen->levelsView();
        ASSERT_TRUE(waitFor([&] { return shows(view); }));
        // The first read under the case's filter, counted from here.
        server.requests.clear();
        view->reload();
        ASSERT_TRUE(waitFor([&] { return !reads(c.path).isEmpty() && shows(view); }));
        QListView *list = movementsTab ? screen->movementsList() : screen->levelsList();
        ASSERT_TRUE(list);
        QApplication::processEvents();
        EXPECT_EQ(reads(c.path).size(), 1);
        EXPECT_EQ(list->model()->rowCount(), c.pages ? 50 : kLevels);

        // Scrolling that stays far from the end reads nothing more.
        list->verticalScrollBar()->setValue(list->viewport()->height());
        QApplication::processEvents();
        EXPECT_EQ(reads(c.path).size(), 1);

        for (qsizetype read = 1; read < c.queries.size(); ++read) {
            list->scrollToBottom();
            ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() > 50 * read; })) << read;
        }
        list->scrollToBottom();
        QApplication::processEvents();
        EXPECT_EQ(reads(c.path), c.queries);
        EXPECT_EQ(titles(list), c.shown);
        navigator.reset();
        server.requests.clear();
    }
}

// A next page that fails leaves the rows as they are and says why; scrolling again asks again.
TEST_F(InventoryPagesTest, AFailedPageIsAskedForAgain)
{
    InventoryScreen *screen = open();
    QListView *list = screen->levelsList();
    ASSERT_TRUE(list);
    failNext = true;
    list->scrollToBottom();
    EXPECT_EQ(testing_support::nextSnackBar(*navigator), QStringLiteral("فشل: تعطّل الخادم"));
    EXPECT_EQ(list->model()->rowCount(), 50);
    EXPECT_TRUE(shows(screen->levelsView()));
    list->verticalScrollBar()->setValue(0);
    list->scrollToBottom();
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 100; }));
    EXPECT_EQ(titles(list), names("صنف %1", 0, 100));
}

// A movement made between two reads pushes the older ones down one place: the row already shown
// comes again at the top of the next page, and is shown once.
TEST_F(InventoryPagesTest, ARowPushedIntoTheNextPageIsShownOnce)
{
    // What the list shows is not what the next read sees: a movement comes in at the top.
    afterMovements = [this] { movements.prepend(movementAt(kLevels)); };
    InventoryScreen *screen = open();
    screen->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor([&] { return shows(screen->movementsView()); }));
    QListView *list = screen->movementsList();
    ASSERT_TRUE(list);
    EXPECT_EQ(titles(list), names("حركة %1", 0, 50));
    list->scrollToBottom();
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 99; }));
    EXPECT_EQ(titles(list), names("حركة %1", 0, 99));
    EXPECT_EQ(reads("stock/movements"), (QStringList { u"limit=50&offset=0"_s, u"limit=50&offset=50"_s }));
}

// The batches page lists every batch a page at a time, the next when scrolled near the end; the
// expiring ones stay one read.
TEST_F(InventoryPagesTest, EveryBatchIsReadAPageAtATime)
{
    for (int i = 0; i < kLevels; ++i) {
        batches.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("b%1").arg(i) },
            { QStringLiteral("batchNumber"), QStringLiteral("L-%1").arg(i) },
            { QStringLiteral("expiryDate"), u"2026-01-01"_s }, { QStringLiteral("quantity"), 3 } });
    }
    navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
    navigator->setAppState(&harness->state);
    navigator->resize(420, 860);
    navigator->show();
    auto *screen = new BatchesScreen(harness->state);
    navigator->push(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->view()); }));
    QWidget *every = screen->findChild<QWidget *>(QStringLiteral("allSection"));
    ASSERT_TRUE(every);
    const auto rows = [&] { return every->findChildren<QWidget *>(QStringLiteral("batchRow")).size(); };
    EXPECT_EQ(rows(), 50);
    auto *scroll = qobject_cast<QScrollArea *>(screen->view()->content());
    ASSERT_TRUE(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    int end = 0;
    // Scrolls to the end once the page has laid out the rows it holds.
    const auto scrollToEnd = [&] {
        EXPECT_TRUE(waitFor([&] { return bar->maximum() > end; }));
        end = bar->maximum();
        bar->setValue(end);
    };
    for (const qsizetype shown : { 100, kLevels }) {
        scrollToEnd();
        ASSERT_TRUE(waitFor([&] { return rows() == shown; })) << shown;
    }
    scrollToEnd();
    QApplication::processEvents();
    EXPECT_EQ(reads("inventory/batches"),
        (QStringList { u"limit=50&offset=0"_s, u"limit=50&offset=50"_s, u"limit=50&offset=100"_s }));
    EXPECT_EQ(reads("batches/expiring"), QStringList { u"days=60"_s });
}

// Tab reaches both lists of the batches page, the batches that expire soon and every batch, and each
// marks the batch the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(InventoryPagesTest, TabReachesEachBatchListAndItMarksTheBatchTheKeyboardIsOn)
{
    for (int i = 0; i < 3; ++i) {
        const QJsonObject batch { { QStringLiteral("id"), QStringLiteral("b%1").arg(i) },
            { QStringLiteral("batchNumber"), QStringLiteral("L-%1").arg(i) },
            { QStringLiteral("expiryDate"), u"2026-01-01"_s }, { QStringLiteral("quantity"), 3 },
            { QStringLiteral("variant"),
                QJsonObject { { QStringLiteral("product"),
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("دواء %1").arg(i) } } } } } };
        batches.append(batch);
        if (i < 2)
            expiring.append(batch);
    }
    navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
    navigator->setAppState(&harness->state);
    navigator->resize(420, 860);
    navigator->show();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    auto *screen = new BatchesScreen(harness->state);
    navigator->push(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->view()); }));
    const auto listIn = [&](const char *section) {
        QWidget *box = screen->findChild<QWidget *>(QLatin1String(section));
        return box ? box->findChild<QAbstractItemView *>() : nullptr;
    };
    QAbstractItemView *soon = listIn("expiringSection");
    QAbstractItemView *every = listIn("allSection");
    ASSERT_TRUE(soon && every);
    EXPECT_EQ(soon->model()->rowCount(), 2);
    EXPECT_EQ(every->model()->rowCount(), 3);

    // Once round the window's focus chain.
    QSet<QWidget *> stops;
    for (int i = 0; i < 60; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : navigator.get(), Qt::Key_Tab);
        if (QApplication::focusWidget())
            stops.insert(QApplication::focusWidget());
    }
    EXPECT_TRUE(stops.contains(soon));
    EXPECT_TRUE(stops.contains(every));

    for (const auto &[list, name] : { std::pair { soon, "batches-expiring" }, std::pair { every, "batches-all" } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing_support::shootKeyboardRow(navigator.get(), list, QString::fromLatin1(name)), QStringList());
    }
}

// A shop with more batch-tracked products than a page: the receive sheet offers the first page, and a
// name typed in its product box is asked of the server, whose answer the box then offers.
TEST_F(InventoryPagesTest, TheReceiveSheetAsksTheServerForAProductByName)
{
    for (int i = 0; i < 150; ++i) {
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("دواء %1").arg(i) },
            { QStringLiteral("trackingMode"), u"batch"_s },
            { QStringLiteral("variants"),
                QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("v%1").arg(i) },
                    { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(i) } } } } });
    }
    navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
    navigator->setAppState(&harness->state);
    navigator->resize(420, 860);
    navigator->show();
    auto *screen = new BatchesScreen(harness->state);
    navigator->push(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->view()); }));
    server.requests.clear();
    spawn(screen->openReceiveSheet(), u"test: receive"_s);
    ASSERT_TRUE(waitFor([&] {
        QWidget *sheet = navigator->topRoute();
        return sheet && sheet->objectName() == QLatin1String("receiveBatchSheet")
            && !sheet->property("loading").toBool();
    }));
    QWidget *sheet = navigator->topRoute();
    auto *box = sheet->findChild<QComboBox *>(QStringLiteral("product"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 100);
    EXPECT_EQ(reads("catalog/products"), QStringList { u"trackingMode=batch&limit=100&offset=0"_s });

    box->lineEdit()->setFocus();
    // Typed as a keyboard sends Arabic text.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, u"دواء 142"_s);
    QApplication::sendEvent(box->lineEdit(), &typed);
    ASSERT_TRUE(waitFor([&] { return box->count() == 1; }));
    EXPECT_EQ(box->itemText(0), u"دواء 142"_s);
    EXPECT_EQ(box->lineEdit()->text(), u"دواء 142"_s);
    EXPECT_EQ(reads("catalog/products").last(), u"search=دواء+142&trackingMode=batch&limit=100&offset=0"_s);
    box->setCurrentIndex(0);
    auto *variant = sheet->findChild<QComboBox *>(QStringLiteral("variant"));
    ASSERT_EQ(variant->count(), 1);
    EXPECT_EQ(variant->itemData(0).toString(), u"v142"_s);
}

// The product box of the drug information page (the receive sheet's too) reads the batch-tracked
// products a page at a time as its list is scrolled near its end, those of no text and those of a name
// typed alike, and no more once the server's count is reached.
TEST_F(InventoryPagesTest, AProductBoxReadsTheNextPageAsItsListScrolls)
{
    for (int i = 0; i < 250; ++i) {
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("دواء %1").arg(i) },
            { QStringLiteral("trackingMode"), u"batch"_s } });
    }
    auto *screen = showFirst<DrugInfoScreen>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->view()); }));
    auto *box = screen->findChild<QComboBox *>(QStringLiteral("product"));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 100);

    // Scrolls `list` to its end once it has laid out the rows the box holds.
    const auto scrollToEnd = [&](QAbstractItemView *list) {
        EXPECT_TRUE(waitFor([&] { return list->isVisible() && list->verticalScrollBar()->maximum() > 0; }));
        list->scrollToBottom();
    };
    box->showPopup();
    for (const int shown : { 200, 250 }) {
        scrollToEnd(box->view());
        ASSERT_TRUE(waitFor([&] { return box->count() == shown; })) << shown;
    }
    box->view()->scrollToTop();
    scrollToEnd(box->view());
    QApplication::processEvents();
    EXPECT_EQ(reads("catalog/products"),
        (QStringList { u"trackingMode=batch&limit=100&offset=0"_s, u"trackingMode=batch&limit=100&offset=100"_s,
            u"trackingMode=batch&limit=100&offset=200"_s }));
    EXPECT_EQ(box->itemText(249), u"دواء 249"_s);
    testing_support::savePng(box->view()->window(), u"drug-info-product-box-last-page"_s);
    box->hidePopup();

    // "دواء 1" is in 111 names: the first 100 come for the text typed, the rest as its list scrolls.
    server.requests.clear();
    box->lineEdit()->setFocus();
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, u"دواء 1"_s);
    QApplication::sendEvent(box->lineEdit(), &typed);
    ASSERT_TRUE(waitFor([&] { return box->count() == 100; }));
    scrollToEnd(box->completer()->popup());
    ASSERT_TRUE(waitFor([&] { return box->count() == 111; }));
    EXPECT_EQ(box->lineEdit()->text(), u"دواء 1"_s);
    EXPECT_EQ(box->itemText(110), u"دواء 199"_s);
    EXPECT_EQ(reads("catalog/products"),
        (QStringList { u"search=دواء+1&trackingMode=batch&limit=100&offset=0"_s,
            u"search=دواء+1&trackingMode=batch&limit=100&offset=100"_s }));
}

// One paged list of the inventory area on screen: the levels, the movements or every batch.
struct ShownList {
    AsyncViewBase *view = nullptr;
    QAbstractItemView *list = nullptr;
    // What scrolls its rows: the list, or the page it lies in whole.
    QAbstractScrollArea *scroller = nullptr;
    parts::PagedList *paged = nullptr;
};

class InventoryListsShownAgain : public InventoryPagesTest
{
protected:
    enum class Kind { levels, movements, batches, products };

    // The server's lists, `count` rows each.
    void fillEveryList(int count)
    {
        levels.clear();
        movements.clear();
        batches.clear();
        products.clear();
        for (int i = 0; i < count; ++i) {
            levels.append(levelAt(i));
            movements.append(movementAt(i));
            batches.append(batchAt(i));
            products.append(productAt(i));
        }
    }

    // Opens the page of `kind` and its list.
    ShownList openList(Kind kind, InventoryHooks hooks = {})
    {
        ShownList shown;
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
        if (kind == Kind::products) {
            auto *screen = new ProductsListScreen(harness->state);
            navigator->push(screen);
            shown.view = screen->view();
            EXPECT_TRUE(waitFor([&] { return shows(shown.view); }));
            shown.list = screen->listView();
            shown.scroller = shown.list;
        } else if (kind == Kind::batches) {
            auto *screen = new BatchesScreen(harness->state);
            navigator->push(screen);
            shown.view = screen->view();
            EXPECT_TRUE(waitFor([&] { return shows(shown.view); }));
            shown.scroller = qobject_cast<QAbstractScrollArea *>(shown.view->content());
            QWidget *every = screen->findChild<QWidget *>(QStringLiteral("allSection"));
            shown.list = every ? every->findChild<QListView *>() : nullptr;
        } else {
            auto *screen = new InventoryScreen(harness->state, std::move(hooks));
            inventory = screen;
            navigator->push(screen);
            EXPECT_TRUE(waitFor([&] { return screen->warehousesLoaded() && shows(screen->levelsView()); }));
            if (kind == Kind::movements)
                screen->tabBar()->setCurrentIndex(1);
            shown.view = kind == Kind::movements ? screen->movementsView() : screen->levelsView();
            EXPECT_TRUE(waitFor([&] { return shows(shown.view); }));
            shown.list = kind == Kind::movements ? screen->movementsList() : screen->levelsList();
            shown.scroller = shown.list;
        }
        if (shown.view && shown.view->content())
            shown.paged = shown.view->content()->findChild<parts::PagedList *>();
        EXPECT_TRUE(shown.list && shown.scroller && shown.paged);
        return shown;
    }

    // Waits until no page is on its way and the window has done what it had to.
    void settle(const ShownList &shown)
    {
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(waitFor([&] { return !shown.paged->reading(); }));
            testing_support::waitSettled(navigator.get());
        }
    }

    // The row at the top of the screen.
    static int topRow(const ShownList &shown)
    {
        if (shown.scroller == shown.list)
            return shown.list->indexAt(QPoint(shown.list->viewport()->width() / 2, 2)).row();
        const QPoint top = shown.list->viewport()->mapFrom(shown.scroller->viewport(), QPoint(0, 2));
        return shown.list->indexAt(QPoint(shown.list->viewport()->width() / 2, top.y())).row();
    }

    // Puts `row` at the top of the screen.
    void scrollToRow(const ShownList &shown, int row)
    {
        const QModelIndex index = shown.list->model()->index(row, 0);
        if (shown.scroller == shown.list) {
            shown.list->scrollTo(index, QAbstractItemView::PositionAtTop);
        } else {
            auto *area = qobject_cast<QScrollArea *>(shown.scroller);
            shown.scroller->verticalScrollBar()->setValue(
                shown.list->viewport()->mapTo(area->widget(), shown.list->visualRect(index).topLeft()).y());
        }
        settle(shown);
    }

    // Scrolls until `rows` rows are read, then puts `top` at the top of the screen.
    void readDownTo(const ShownList &shown, int rows, int top)
    {
        QScrollBar *bar = shown.scroller->verticalScrollBar();
        for (int turn = 0; shown.list->model()->rowCount() < rows && turn < 20; ++turn) {
            settle(shown);
            bar->setValue(bar->maximum());
            settle(shown);
        }
        ASSERT_EQ(shown.list->model()->rowCount(), rows);
        scrollToRow(shown, top);
        ASSERT_EQ(topRow(shown), top);
    }

    // Scrolls a screenful at a time to the top, then to the end.
    void scrollThrough(const ShownList &shown)
    {
        QScrollBar *bar = shown.scroller->verticalScrollBar();
        for (int turn = 0; turn < 200; ++turn) {
            settle(shown);
            if (bar->value() == 0 && shown.paged->cursor().top() == 0)
                break;
            bar->setValue(bar->value() - bar->pageStep());
        }
        for (int turn = 0; turn < 200; ++turn) {
            settle(shown);
            if (bar->value() == bar->maximum() && !shown.paged->hasMore())
                break;
            bar->setValue(bar->value() + bar->pageStep());
        }
    }

    QStringList titlesOf(const ShownList &shown) const
    {
        QStringList out;
        for (int row = 0; row < shown.list->model()->rowCount(); ++row)
            out << shown.list->model()->index(row, 0).data().toString();
        return out;
    }

    InventoryScreen *inventory = nullptr;
};

// Each list scrolled down to its third page is shown again after rows were added or removed above the
// pages on screen: it reads those pages in one read (and, rows removed above, the page above them, which
// its first rows moved into), keeps the row at its top, and scrolled to its top and then to its end it
// shows every row the server holds once, reading the next page at its end.
TEST_F(InventoryListsShownAgain, EveryRowStaysReachableOnce)
{
    struct Case {
        const char *name;
        Kind kind;
        // Rows added (above 0) or removed (below 0) at the top of the list.
        int change;
    };
    const Case cases[] = {
        { "levels, rows added above", Kind::levels, 2 },
        { "levels, rows removed above", Kind::levels, -2 },
        { "movements, a movement added above", Kind::movements, 1 },
        { "movements, a movement removed above", Kind::movements, -1 },
        { "batches, rows added above", Kind::batches, 3 },
        { "batches, rows removed above", Kind::batches, -3 },
        { "products, rows added above", Kind::products, 2 },
        { "products, rows removed above", Kind::products, -2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fillEveryList(300);
        const char *path = c.kind == Kind::products ? "catalog/products"
            : c.kind == Kind::levels                ? "stock/levels"
            : c.kind == Kind::movements             ? "stock/movements"
                                                    : "inventory/batches";
        QList<QJsonObject> &rows = c.kind == Kind::products ? products
            : c.kind == Kind::levels                        ? levels
            : c.kind == Kind::movements                     ? movements
                                                            : batches;
        const auto titleOf = [](const QJsonObject &row) {
            if (row.contains(u"name"_s))
                return row.value(u"name"_s).toString();
            return row.value(u"variant"_s).toObject().value(u"product"_s).toObject().value(u"name"_s).toString();
        };
        const ShownList shown = openList(c.kind);
        ASSERT_TRUE(shown.paged);
        readDownTo(shown, 150, 100);
        const QString top = titlesOf(shown).at(100);

        for (int i = 0; i < c.change; ++i)
            rows.prepend(c.kind == Kind::products ? productAt(1000 + i)
                    : c.kind == Kind::levels      ? levelAt(1000 + i)
                    : c.kind == Kind::movements   ? movementAt(1000 + i)
                                                  : batchAt(1000 + i));
        rows.remove(0, std::max(0, -c.change));
        QStringList held;
        for (const QJsonObject &row : std::as_const(rows))
            held << titleOf(row);

        server.requests.clear();
        const int shownAgain = shown.view->shownAgainCount();
        shown.view->refresh();
        ASSERT_TRUE(waitFor([&] { return shown.view->shownAgainCount() == shownAgain + 1; }));
        settle(shown);
        // The pages on screen; rows removed above push the first rows shown above them, and the page
        // above says at once that they are still there.
        QStringList again { u"limit=50&offset=100"_s };
        if (c.change < 0)
            again << u"limit=50&offset=50"_s;
        EXPECT_EQ(reads(path), again);
        EXPECT_EQ(titlesOf(shown).value(topRow(shown)), top);
        testing_support::savePng(navigator.get(),
            QStringLiteral("inventory-shown-again-%1-%2")
                .arg(QString::fromLatin1(path).replace(u'/', u'-'), c.change > 0 ? u"added"_s : u"removed"_s));

        scrollThrough(shown);
        EXPECT_EQ(titlesOf(shown), held);
        EXPECT_TRUE(reads(path).contains(u"limit=50&offset=150"_s)) << reads(path).join(u' ').toStdString();
        navigator.reset();
        server.requests.clear();
    }
}

// Each list whose pages on screen could not be read again keeps its rows as they were, where they were,
// and says so to its view (RowsShownAgain::failed), without a word in the bar.
TEST_F(InventoryListsShownAgain, AFailedReadAgainKeepsTheRowsAndSaysSo)
{
    for (const Kind kind : { Kind::levels, Kind::movements, Kind::batches, Kind::products }) {
        SCOPED_TRACE(int(kind));
        fillEveryList(300);
        const ShownList shown = openList(kind);
        ASSERT_TRUE(shown.paged);
        readDownTo(shown, 150, 100);
        const QStringList before = titlesOf(shown);
        auto *rows = shown.view->content()->findChild<RowsShownAgain *>();
        ASSERT_TRUE(rows);
        QSignalSpy failed(rows, &RowsShownAgain::failed);
        const int shownAgain = shown.view->shownAgainCount();
        levels.prepend(levelAt(1000));
        movements.prepend(movementAt(1000));
        batches.prepend(batchAt(1000));
        products.prepend(productAt(1000));
        failNext = true;
        shown.view->refresh();
        ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
        settle(shown);
        EXPECT_EQ(titlesOf(shown), before);
        EXPECT_EQ(topRow(shown), 100);
        EXPECT_EQ(shown.view->shownAgainCount(), shownAgain);
        EXPECT_EQ(navigator->currentSnackBarText(), QString());
        navigator.reset();
    }
}

// The stock page's own writes (a receipt, a reorder point) show the levels again where they stand: the
// list scrolled to its third page reads the pages on screen again, never its first page, and keeps its
// top row.
TEST_F(InventoryListsShownAgain, TheStockPagesOwnWritesKeepItsPlace)
{
    levels.clear();
    for (int i = 0; i < 300; ++i)
        levels.append(levelAt(i));
    InventoryHooks hooks;
    hooks.pickVariant = [](QWidget *) -> QCoro::Task<std::optional<CachedVariant>> {
        co_return CachedVariant { u"v101"_s, u"p101"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt };
    };
    const ShownList shown = openList(Kind::levels, hooks);
    ASSERT_TRUE(shown.paged);
    readDownTo(shown, 150, 100);
    const QString top = titlesOf(shown).at(100);
    struct Case {
        const char *name;
        std::function<void()> write;
    };
    const Case cases[] = {
        { "a receipt",
            [&] {
                QSignalSpy done(inventory, &InventoryScreen::operationEnded);
                spawn(inventory->recordMovement(), u"test: receipt"_s);
                ASSERT_TRUE(waitFor([&] {
                    return navigator->topRoute() && navigator->topRoute()->objectName() == u"movementSheet"_s;
                }));
                QWidget *sheet = navigator->topRoute();
                testing_support::click(sheet->findChild<QWidget *>(u"variant"_s));
                ASSERT_TRUE(waitFor([&] {
                    return sheet->findChild<QLabel *>(u"variantText"_s)->text() != QString::fromUtf8("اختر منتجاً…");
                }));
                testing_support::typeOver(sheet->findChild<QLineEdit *>(u"quantity"_s), u"6"_s);
                testing_support::click(sheet->findChild<QWidget *>(u"save"_s));
                ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
            } },
        { "a reorder point",
            [&] {
                QSignalSpy done(inventory, &InventoryScreen::operationEnded);
                spawn(inventory->setReorderPoint(levels.at(101)), u"test: reorder point"_s);
                ASSERT_TRUE(waitFor([&] {
                    return navigator->topRoute() && navigator->topRoute()->objectName() == u"reorderPointDialog"_s;
                }));
                QWidget *dialog = navigator->topRoute();
                testing_support::typeOver(dialog->findChild<QLineEdit *>(u"point"_s), u"4"_s);
                testing_support::click(dialog->findChild<QWidget *>(u"save"_s));
                ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        writes.clear();
        const int shownAgain = shown.view->shownAgainCount();
        c.write();
        ASSERT_EQ(writes.size(), 1);
        ASSERT_TRUE(waitFor([&] { return shown.view->shownAgainCount() == shownAgain + 1; }));
        settle(shown);
        EXPECT_EQ(reads("stock/levels"), QStringList { u"limit=50&offset=100"_s });
        EXPECT_EQ(topRow(shown), 100);
        EXPECT_EQ(titlesOf(shown).value(topRow(shown)), top);
        EXPECT_EQ(shown.list->model()->rowCount(), 150);
    }
}

// The batches page's own receipt shows the batches again where they stand: the list scrolled to its third
// page reads the pages on screen again (with the batches that expire soon), never its first page, and
// keeps its top row.
TEST_F(InventoryListsShownAgain, TheBatchesPagesOwnReceiptKeepsItsPlace)
{
    batches.clear();
    for (int i = 0; i < 300; ++i)
        batches.append(batchAt(i));
    products.append(QJsonObject { { QStringLiteral("id"), u"p1"_s }, { QStringLiteral("name"), u"دواء"_s },
        { QStringLiteral("trackingMode"), u"batch"_s },
        { QStringLiteral("variants"), QJsonArray { QJsonObject { { QStringLiteral("id"), u"v1"_s } } } } });
    const ShownList shown = openList(Kind::batches);
    ASSERT_TRUE(shown.paged);
    readDownTo(shown, 150, 100);
    const QString top = titlesOf(shown).at(100);
    auto *screen = qobject_cast<BatchesScreen *>(navigator->topPage());
    ASSERT_TRUE(screen);
    server.requests.clear();
    writes.clear();
    const int shownAgain = shown.view->shownAgainCount();

    spawn(screen->openReceiveSheet(), u"test: receive"_s);
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = navigator->topRoute();
        return sheet && sheet->objectName() == QLatin1String("receiveBatchSheet")
            && !sheet->property("loading").toBool();
    }));
    const auto choose = [sheet](const char *name, const QString &id) {
        auto *box = sheet->findChild<QComboBox *>(QLatin1String(name));
        ASSERT_TRUE(box);
        ASSERT_GE(box->findData(id), 0) << name;
        box->setCurrentIndex(box->findData(id));
    };
    choose("warehouse", u"w1"_s);
    choose("product", u"p1"_s);
    choose("variant", u"v1"_s);
    sheet->findChild<QLineEdit *>(u"batchNumber"_s)->setText(u"L-900"_s);
    testing_support::click(sheet->findChild<QWidget *>(u"expiryDate"_s));
    ASSERT_TRUE(
        waitFor([&] { return navigator->topRoute() && navigator->topRoute()->objectName() == u"datePicker"_s; }));
    QWidget *picker = navigator->topRoute();
    picker->findChild<QCalendarWidget *>(u"calendar"_s)->setSelectedDate(QDate::currentDate().addDays(90));
    testing_support::click(picker->findChild<QWidget *>(u"choose"_s));
    auto *expiry = sheet->findChild<kit::UxDateField *>(u"expiryDate"_s);
    ASSERT_TRUE(waitFor([&] { return navigator->topRoute() == sheet && expiry->value(); }));
    testing_support::click(sheet->findChild<QWidget *>(u"submit"_s));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(writes, QStringList { u"/api/me/inventory/batches/receive"_s });

    ASSERT_TRUE(waitFor([&] { return shown.view->shownAgainCount() == shownAgain + 1; }));
    settle(shown);
    EXPECT_EQ(reads("inventory/batches"), QStringList { u"limit=50&offset=100"_s });
    EXPECT_EQ(reads("batches/expiring"), QStringList { u"days=60"_s });
    EXPECT_EQ(topRow(shown), 100);
    EXPECT_EQ(titlesOf(shown).value(topRow(shown)), top);
}

} // namespace
