// The inventory page's lists read a page at a time from a scripted server: the next page when the
// list is scrolled near its end (levels, low levels, movements), the end of the list by the server's
// count, a server that sends everything at once, a page that fails, and rows that moved between two
// pages; the list of every batch, read the same way; and the batch-tracked products a product box
// offers.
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

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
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
    ScriptedServer server { [this](const ScriptedServer::Request &request) { return answer(request); } };
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
};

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

} // namespace
