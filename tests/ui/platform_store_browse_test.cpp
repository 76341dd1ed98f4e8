// Browsing the wholesale store against the real stand-in, through the navigator: the search that waits
// for the last keystroke, the category chips, the badge of cart lines, the product sheet's choices and
// checks, an addition whose reply is lost, lira prices of dollar products, the virtualised grid, the
// whole road to an order; and pictures of the grid and the sheet for a person to look at.
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/platform_store/cart_screen.h"
#include "screens/platform_store/platform_order_detail_screen.h"
#include "screens/platform_store/platform_orders_screen.h"
#include "screens/platform_store/platform_store_screen.h"
#include "seed_ids_store.h"
#include "services/media_loader.h"
#include "support/contrast_support.h"
#include "support/lost_answer_support.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "utils/timers.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/parts/store_card_grid.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using namespace kit;

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;

namespace {

using testing_support::bodyOf;
using testing_support::waitFor;

// Arabic text cannot go through QTest::keyClicks: it arrives as committed input instead.
void typeText(QLineEdit *field, const QString &text)
{
    field->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

} // namespace

class PlatformStoreBrowseTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kManagerPhone);
        // With these timers a wait in the app ends only when a test advances or fires it, so the
        // search tests need no real delay. They are handed over before any screen is made.
        device.state->setTimers(timers);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    void TearDown() override
    {
        // The navigator goes first because it and the screens pushed on it were built on
        // device.state, which must still exist while they are destroyed.
        navigator.reset();
        // The theme belongs to the application, which outlives the test. A dark look left by a
        // test that stopped early would carry over to the next one.
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    QString managerToken() const { return standin.accessToken(s(seed::kManagerPhone)); }
    // Calls the server as the signed-in manager without passing through the app, so the result
    // does not depend on anything the screens have cached. The path is given from after
    // "/me/platform-store".
    StandinProcess::Reply store(
        const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body = std::nullopt) const
    {
        return standin.call(method, u"/me/platform-store"_s + path, body, managerToken());
    }
    void add(const char *productId, double quantity) const
    {
        const StandinProcess::Reply reply = store(
            "POST", u"/cart/items"_s, QJsonObject { { u"productId"_s, s(productId) }, { u"quantity"_s, quantity } });
        // A failed ASSERT leaves only this helper; the test that called it goes on, with the
        // failure recorded.
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    // Read from the server each time, never from the page's badge, so a test can hold one against
    // the other.
    QJsonArray cartItems() const { return store("GET", u"/cart"_s).object()[u"items"_s].toArray(); }
    // The list requests of the store, in order (not its categories nor single products).
    QJsonArray listRequests() const
    {
        QJsonArray out;
        for (const QJsonValue &entry : standin.requests(u"/api/me/platform-store/catalog"_s, "GET")) {
            // The exact comparison drops longer paths that merely begin with the list's path, such
            // as the load of a single product.
            if (entry[u"path"_s].toString() == u"/api/me/platform-store/catalog"_s)
                out.append(entry);
        }
        return out;
    }

    // Finds the first descendant of that name that is not hidden within root. A hidden match
    // counts as absent, so the waits can use a null result to mean "not shown yet".
    template<typename T = QWidget> T *find(QWidget *root, const QString &name) const
    {
        for (T *widget : root->findChildren<T *>(name)) {
            if (widget->isVisibleTo(root))
                return widget;
        }
        return nullptr;
    }
    void click(QWidget *widget)
    {
        // Stops before a missing widget is used; again only this helper ends, not the test.
        ASSERT_TRUE(widget);
        // A tap lands where the widget shows: bring it into view inside the sheet's scrolling body first.
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            // The walk goes up through all the ancestors, so with nested scroll areas the inner
            // one is moved first and then those around it.
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->ensureWidgetVisible(widget);
        }
        testing_support::click(widget);
    }
    // True as soon as the view is in any phase but loading. A load that failed also counts as
    // settled, so callers still check the data or the requests afterwards.
    static bool settled(AsyncViewBase *view)
    {
        return waitFor([view] { return view->phase() != AsyncViewBase::Phase::loading; });
    }

    // The store as the section opens it, with its first list and cart count in.
    PlatformStoreScreen *openStore()
    {
        auto *screen = new PlatformStoreScreen(*device.state);
        auto counted = std::make_shared<bool>(false);
        // Connected before the push, so that a count answered early is not missed. The connection
        // stays for the life of the screen, past the end of this function; that is why the flag is
        // shared and captured by value instead of being a local captured by reference.
        QObject::connect(screen, &PlatformStoreScreen::cartCountSettled, screen, [counted] { *counted = true; });
        navigator->push(screen);
        EXPECT_TRUE(settled(screen->view()));
        EXPECT_TRUE(waitFor([counted] { return *counted; }));
        return screen;
    }
    // Waits for the next answer of the cart count.
    void awaitCount(PlatformStoreScreen *screen, const std::function<void()> &action)
    {
        // Listening starts before the action runs, so an answer that arrives while the action is
        // still waiting for something else is counted too. The connection is cut at the end, which
        // keeps repeated calls from piling up listeners on the same screen.
        auto counted = std::make_shared<bool>(false);
        auto connection
            = QObject::connect(screen, &PlatformStoreScreen::cartCountSettled, screen, [counted] { *counted = true; });
        action();
        EXPECT_TRUE(waitFor([counted] { return *counted; }));
        QObject::disconnect(connection);
    }
    const QList<QJsonObject> &listed(PlatformStoreScreen *screen) const
    {
        // The cast is not checked at run time and data() is used without a null test, so call this
        // only once the list has loaded. The result refers to the view's own data: fetch it again
        // after a reload instead of keeping it.
        return static_cast<AsyncView<StoreListing> *>(screen->view())->data()->products;
    }
    int indexOf(PlatformStoreScreen *screen, const char *productId) const
    {
        const QList<QJsonObject> &products = listed(screen);
        for (int i = 0; i < products.size(); ++i) {
            if (products[i][u"id"_s].toString() == s(productId))
                return i;
        }
        // Absence is a normal answer: the dollar product's test expects -1 once the rate is
        // withdrawn.
        return -1;
    }
    StoreProductCard *card(PlatformStoreScreen *screen, const char *productId)
    {
        const int index = indexOf(screen, productId);
        EXPECT_GE(index, 0) << productId;
        if (index < 0 || !screen->grid())
            return nullptr;
        // The grid keeps cards for only part of the list, so the item has to be scrolled to before
        // its card is asked for. The index in the listing is also the index in the grid.
        screen->grid()->scrollToItem(index);
        return screen->grid()->cardFor(index);
    }
    // Opens the product's sheet from its card and waits until its load has ended.
    QWidget *openSheet(PlatformStoreScreen *screen, const char *productId)
    {
        StoreProductCard *tapped = card(screen, productId);
        if (!tapped)
            return nullptr;
        // Three waits follow the tap: for the sheet to be the top route, for its "available" label
        // to show, and for its size to settle. Leaving out the last one could make a tap land
        // where a widget no longer is.
        click(tapped);
        EXPECT_TRUE(
            waitFor([&] { return navigator->topRoute() && navigator->topRoute()->objectName() == u"productSheet"_s; }));
        QWidget *sheet = navigator->topRoute();
        EXPECT_TRUE(waitFor([&] { return find(sheet, u"available"_s) != nullptr; }));
        // The loaded content shows inside the short loading card first; tap only once it has grown.
        EXPECT_TRUE(testing_support::waitSettled(sheet));
        return sheet;
    }
    QString textOf(QWidget *sheet, const char *name) const
    {
        auto *label = find<QLabel>(sheet, QString::fromLatin1(name));
        // The marker tells a missing or hidden label from one that is shown but empty, and lets a
        // test wait for the error line to appear.
        return label ? label->text() : u"<none>"_s;
    }
    UxButton *addButton(QWidget *sheet) const { return find<UxButton>(sheet, u"addToCart"_s); }
    QLineEdit *quantity(QWidget *sheet) const { return find<QLineEdit>(sheet, u"quantity"_s); }
    void setQuantity(QWidget *sheet, const QString &text)
    {
        // Committed text replaces the selection, so selecting everything first makes the new text
        // the whole content; without it the text would be inserted at the cursor.
        quantity(sheet)->selectAll();
        typeText(quantity(sheet), text);
    }
    // Presses add and waits until the request (if any) has ended: the sheet closed, or its button free.
    void pressAdd(QWidget *sheet)
    {
        // A successful addition closes and deletes the sheet during the wait. The guard turns null
        // then and is tested before the button is looked up, so a deleted sheet is never searched.
        // A quantity refused before sending leaves the button free, and the wait ends at once.
        QPointer<QWidget> guard(sheet);
        click(addButton(sheet));
        waitFor([&] { return !guard || !addButton(sheet)->busy(); });
    }

    // Saves four pictures for each name, two looks by two sizes, such as "store-grid-420-light"
    // and "store-grid-1280-dark". Light look and phone size are put back at the end for the steps
    // that follow.
    void shoot(QWidget *target, const QString &name)
    {
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            QCoreApplication::processEvents();
            for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
                navigator->resize(width, height);
                QCoreApplication::processEvents();
                // Pictures of the cards now on screen.
                waitFor([&] {
                    // Only visible pictures still loading hold the wait up. One that failed does
                    // not, and the result of the wait is not checked, so the shot is taken in any
                    // case.
                    for (ProductImage *image : target->findChildren<ProductImage *>()) {
                        if (image->isVisible() && image->state() == ProductImage::State::loading)
                            return false;
                    }
                    return true;
                });
                testing_support::savePng(
                    target, name + u"-"_s + QString::number(width) + (dark ? u"-dark"_s : u"-light"_s));
            }
        }
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 860);
    }

    // Members are destroyed in reverse order, so the timers outlive the device state that was
    // given them, and the device outlives the navigator.
    FakeTimers timers;
    Device device;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- browsing -----

TEST_F(PlatformStoreBrowseTest, SearchWaitsForTheLastKeystrokeAndSendsOnlyWhatItHas)
{
    PlatformStoreScreen *screen = openStore();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_FALSE(listRequests()[0][u"query"_s].toObject().contains(u"search"_s));
    EXPECT_FALSE(screen->clearButton()->isVisible());

    typeText(screen->searchField(), u"شا"_s);
    timers.advance(std::chrono::milliseconds(200));
    typeText(screen->searchField(), u"ي"_s);
    timers.advance(std::chrono::milliseconds(200));
    // 400 ms have passed since the first letters but only 200 since the last one. Still one
    // request, so the second keystroke started the wait afresh.
    EXPECT_EQ(listRequests().size(), 1);
    // This makes 350 ms since the last keystroke, and the search goes out. The wait therefore lies
    // above 200 ms and at most at 350.
    timers.advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(settled(screen->view()));
    ASSERT_EQ(listRequests().size(), 2);
    EXPECT_EQ(listRequests()[1][u"query"_s][u"search"_s].toString(), u"شاي"_s);
    EXPECT_EQ(listed(screen).size(), 1);
    EXPECT_TRUE(screen->clearButton()->isVisible());

    // A blank changes the text but not its trimmed form: the list loads again all the same.
    typeText(screen->searchField(), u" "_s);
    timers.fireAll();
    ASSERT_TRUE(settled(screen->view()));
    ASSERT_EQ(listRequests().size(), 3);
    EXPECT_EQ(listRequests()[2][u"query"_s][u"search"_s].toString(), u"شاي"_s);

    // Only blanks: no "search" at all, and no clear icon.
    screen->searchField()->setText(u"   "_s);
    timers.fireAll();
    ASSERT_TRUE(settled(screen->view()));
    ASSERT_EQ(listRequests().size(), 4);
    EXPECT_FALSE(listRequests()[3][u"query"_s].toObject().contains(u"search"_s));
    EXPECT_FALSE(screen->clearButton()->isVisible());

    // The clear icon empties the field and reloads at once, without a second load after the wait.
    typeText(screen->searchField(), u"أرز"_s);
    timers.fireAll();
    ASSERT_TRUE(settled(screen->view()));
    click(screen->clearButton());
    ASSERT_TRUE(settled(screen->view()));
    // Zero timers fired means the clear icon also cancelled the wait that emptying the field would
    // otherwise have left pending.
    EXPECT_EQ(timers.fireAll(), 0);
    // The six are the opening list, the tea search, the added blank, the blanks alone, the rice
    // search and the clearing.
    ASSERT_EQ(listRequests().size(), 6);
    EXPECT_FALSE(listRequests()[5][u"query"_s].toObject().contains(u"search"_s));
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_FALSE(screen->clearButton()->isVisible());
}

TEST_F(PlatformStoreBrowseTest, ChipsSendTheChosenCategoryAgainOnATapAndAllSendsNone)
{
    PlatformStoreScreen *screen = openStore();
    // The chips are looked up anew at every use, so no pointer to one is kept across a reload of
    // the list.
    auto chips = [&] { return find<UxFilterChipsBase>(screen, u"categories"_s)->chips(); };
    ASSERT_EQ(chips().size(), 5);
    EXPECT_EQ(chips()[0]->label(), u"كل الفئات"_s);
    EXPECT_TRUE(chips()[0]->selected());

    // The second tap on the same chip must send the same category again and leave it selected: a
    // chosen chip does not toggle off. The first chip then drops the parameter altogether instead
    // of sending an empty one.
    const struct {
        int chip;
        const char *categoryId; // none: not sent
    } taps[] = { { 2, "pcat-drinks" }, { 2, "pcat-drinks" }, { 0, nullptr } };
    // Starts at 1 for the list loaded on opening; each tap must add exactly one request, which
    // gives 2, 3 and 4.
    int sent = 1;
    for (const auto &tap : taps) {
        click(chips()[tap.chip]);
        ASSERT_TRUE(settled(screen->view()));
        ASSERT_EQ(listRequests().size(), ++sent) << tap.chip;
        const QJsonObject query = listRequests().last()[u"query"_s].toObject();
        if (tap.categoryId)
            EXPECT_EQ(query[u"categoryId"_s].toString(), QString::fromLatin1(tap.categoryId));
        else
            EXPECT_FALSE(query.contains(u"categoryId"_s));
        EXPECT_TRUE(chips()[tap.chip]->selected());
    }
}

TEST_F(PlatformStoreBrowseTest, TheBadgeCountsLinesAndAnAdditionOfTheSameProductKeepsOneLine)
{
    // Put in the cart before the store opens, so the first count already finds a line. Ten pieces
    // show as "1" because the badge counts lines.
    add(seed::kStoreRiceProduct, 10);
    PlatformStoreScreen *screen = openStore();
    EXPECT_EQ(screen->badgeText(), u"1"_s);

    QWidget *sheet = openSheet(screen, seed::kStoreRiceProduct);
    EXPECT_EQ(quantity(sheet)->text(), u"2"_s); // the minimum order
    awaitCount(screen, [&] { pressAdd(sheet); });
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, u"أُضيف إلى السلة"_s));
    EXPECT_EQ(screen->badgeText(), u"1"_s);
    ASSERT_EQ(cartItems().size(), 1);
    // The 10 already there and the 2 added from the sheet are merged by the server into one line
    // of 12.
    EXPECT_EQ(cartItems()[0][u"quantity"_s].toDouble(), 12);

    sheet = openSheet(screen, seed::kStoreTeaProduct);
    awaitCount(screen, [&] { pressAdd(sheet); });
    EXPECT_EQ(screen->badgeText(), u"2"_s);
}

// ----- the product sheet -----

TEST_F(PlatformStoreBrowseTest, TheSheetOpensFromTheProduct)
{
    PlatformStoreScreen *screen = openStore();
    // The rows cover a sold-out product with variants, a minimum above one, a fractional quantity
    // and a product with variants in stock. A sold-out product shows its tiles but neither chooses
    // one nor lets anything be added.
    const struct {
        const char *product;
        const char *quantity;
        const char *available;
        int tiles;
        const char *button;
        bool enabled;
    } cases[] = {
        { seed::kStoreSoldOutProduct, "1", "المتاح: 0", 2, "غير متوفّر حالياً", false },
        { seed::kStoreTeaProduct, "6", "المتاح: 282", 0, "إضافة إلى السلة", true },
        { seed::kStoreCheeseProduct, "2.5", "المتاح: 80", 0, "إضافة إلى السلة", true },
        { seed::kStoreShirtProduct, "1", "المتاح: 20", 4, "إضافة إلى السلة", true },
    };
    for (const auto &c : cases) {
        QWidget *sheet = openSheet(screen, c.product);
        ASSERT_TRUE(sheet) << c.product;
        EXPECT_EQ(quantity(sheet)->text(), QString::fromUtf8(c.quantity)) << c.product;
        EXPECT_EQ(textOf(sheet, "available"), QString::fromUtf8(c.available)) << c.product;
        const QList<QAbstractButton *> tiles = sheet->findChildren<QAbstractButton *>(u"variantTile"_s);
        EXPECT_EQ(tiles.size(), c.tiles) << c.product;
        EXPECT_EQ(addButton(sheet)->label(), QString::fromUtf8(c.button)) << c.product;
        EXPECT_EQ(addButton(sheet)->isEnabled(), c.enabled) << c.product;
        int chosen = 0;
        for (QAbstractButton *tile : tiles)
            chosen += tile->property("chosen").toBool() ? 1 : 0;
        // The shirt has 4 tiles and can be added, so one is chosen; the sold-out product has 2
        // tiles but a disabled button, so none is. Products without tiles give 0 as well.
        EXPECT_EQ(chosen, c.tiles > 0 && c.enabled ? 1 : 0) << c.product;
        RootNavigator::close(sheet);
        // openSheet looks for a top route named "productSheet". A sheet still closing would match
        // that name, so the next case starts only when no overlay is left.
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    }
}

// A product that cannot be loaded offers nothing to add: the failure in the red line, the name and
// picture of the list, and the disabled button.
TEST_F(PlatformStoreBrowseTest, AFailedLoadLeavesOnlyTheDisabledButtonAndTheError)
{
    PlatformStoreScreen *screen = openStore();
    // The fault is set on this one product's path and after the store has opened, so the list
    // loads normally and can still supply the name the sheet shows.
    standin.injectFault({ .method = "GET",
        .path = u"/api/me/platform-store/catalog/"_s + s(seed::kStoreRiceProduct),
        .status = 503,
        .message = u"الخدمة متوقفة"_s,
        .times = -1 });
    QWidget *sheet = openSheet(screen, seed::kStoreRiceProduct);
    ASSERT_TRUE(waitFor([&] { return textOf(sheet, "error") != u"<none>"_s; }));
    EXPECT_TRUE(textOf(sheet, "error").contains(u"الخدمة متوقفة"_s));
    EXPECT_EQ(textOf(sheet, "available"), u"المتاح: 0"_s);
    EXPECT_EQ(textOf(sheet, "name"), u"أرز بسمتي — كيس 25 كغ"_s);
    EXPECT_EQ(addButton(sheet)->label(), u"غير متوفّر حالياً"_s);
    EXPECT_FALSE(addButton(sheet)->isEnabled());
    EXPECT_TRUE(sheet->findChildren<QAbstractButton *>(u"variantTile"_s).isEmpty());
}

TEST_F(PlatformStoreBrowseTest, VariantsStartAtTheFirstInStockAndASoldOutOneIgnoresTaps)
{
    PlatformStoreScreen *screen = openStore();
    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    const QList<QAbstractButton *> tiles = sheet->findChildren<QAbstractButton *>(u"variantTile"_s);
    ASSERT_EQ(tiles.size(), 4);
    QStringList labels;
    for (QAbstractButton *tile : tiles)
        labels << tile->accessibleName();
    EXPECT_EQ(labels,
        (QStringList { u"أحمر / M (PL-SH-RM)"_s, u"أحمر / L (PL-SH-RL)"_s, u"أزرق (PL-SH-B)"_s, u"افتراضي"_s }));
    // The first variant is sold out, so the opening choice moves on to the second.
    EXPECT_FALSE(tiles[0]->isEnabled());
    EXPECT_TRUE(tiles[1]->property("chosen").toBool());
    click(tiles[0]);
    EXPECT_TRUE(tiles[1]->property("chosen").toBool());
    EXPECT_FALSE(tiles[0]->property("chosen").toBool());

    click(tiles[2]);
    EXPECT_TRUE(tiles[2]->property("chosen").toBool());
    // Both the stock and the unit price follow the chosen variant: the sheet opened at 20
    // available, and this tile has 15 at its own price.
    EXPECT_EQ(textOf(sheet, "available"), u"المتاح: 15"_s);
    EXPECT_TRUE(textOf(sheet, "unitPrice").startsWith(u"90,000"_s)) << textOf(sheet, "unitPrice").toStdString();
    // An Arabic-Indic three is typed, and the body checked below must carry the plain number 3.
    setQuantity(sheet, u"٣"_s);
    pressAdd(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    const QJsonArray sent = standin.awaitRequests(u"/api/me/platform-store/cart/items"_s, "POST", 1);
    ASSERT_EQ(sent.size(), 1);
    // The whole body is compared, so a field too many fails as surely as a missing one.
    EXPECT_EQ(bodyOf(sent[0]),
        (QJsonObject { { u"productId"_s, s(seed::kStoreShirtProduct) }, { u"variantId"_s, u"ppv-shirt-blue"_s },
            { u"quantity"_s, 3 } }));
}

// What the sheet refuses before sending, and what the server refuses: each shown in the red line.
TEST_F(PlatformStoreBrowseTest, RefusedQuantitiesShowTheirMessageAndTheServersToo)
{
    PlatformStoreScreen *screen = openStore();
    QWidget *sheet = openSheet(screen, seed::kStoreTeaProduct);
    // Tea has a minimum of 6 and a stock of 282. "nan" and "inf" are here because Qt's own number
    // parsing accepts them; "1,5" shows that a comma is not read as a decimal point. One minus
    // press takes 0.5 to 0, which is refused as invalid and not as below the minimum. 1000 passes
    // the sheet's checks and is refused by the server.
    const struct {
        const char *typed;
        int minusPresses;
        const char *error;
    } cases[] = {
        { "5", 0, "الحدّ الأدنى للطلب 6" },
        { "nan", 0, "أدخل كمية صحيحة" },
        { "inf", 0, "أدخل كمية صحيحة" },
        { "1,5", 0, "أدخل كمية صحيحة" },
        { "0.5", 1, "أدخل كمية صحيحة" },
        { "1000", 0, "الكمية المطلوبة أكبر من المتوفّر (282)" },
    };
    for (const auto &c : cases) {
        setQuantity(sheet, QString::fromUtf8(c.typed));
        for (int i = 0; i < c.minusPresses; ++i)
            click(find(sheet, u"minus"_s));
        pressAdd(sheet);
        EXPECT_EQ(textOf(sheet, "error"), QString::fromUtf8(c.error)) << c.typed;
    }
    // A refusal leaves the typed quantity in the field, ready to be corrected.
    EXPECT_EQ(quantity(sheet)->text(), u"1000"_s);
    // Minus from 0.5 stopped at 0, not below.
    setQuantity(sheet, u"0.5"_s);
    click(find(sheet, u"minus"_s));
    click(find(sheet, u"minus"_s));
    EXPECT_EQ(quantity(sheet)->text(), u"0"_s);
    // Unreadable text keeps the last good quantity for the steps.
    setQuantity(sheet, u"abc"_s);
    // The last good quantity is the 0 reached just above, so one step up gives 1.
    click(find(sheet, u"plus"_s));
    EXPECT_EQ(quantity(sheet)->text(), u"1"_s);
    // Of the six presses only the one with 1000 reached the server; the other five were stopped in
    // the sheet.
    EXPECT_EQ(standin.awaitRequests(u"/api/me/platform-store/cart/items"_s, "POST", 1).size(), 1);
    EXPECT_TRUE(cartItems().isEmpty());
}

// Six of a product added to the cart while the answer is lost, checked out, and added again: the second
// addition reaches the cart, whatever became of the first answer. Pressed again in the sheet after an
// answer that did not come, the addition goes under the same key and the server answers with its first
// reply: said as made before, added once.
TEST_F(PlatformStoreBrowseTest, AnAdditionMadeAgainAfterALostAnswerIsAdded)
{
    PlatformStoreScreen *screen = openStore();
    // Counts the cart lines of tea, not the pieces: each comparison adds 1 or 0.
    const auto teaLines = [&] {
        int lines = 0;
        for (const QJsonValue &item : cartItems())
            lines += item[u"productId"_s].toString() == s(seed::kStoreTeaProduct);
        return lines;
    };
    // The description handed to the shared lost-answer check: how to make the addition on screen,
    // how to count what the server holds, how to take it back, and the words that report success.
    const testing_support::ScreenWrite addition {
        .path = u"/api/me/platform-store/cart/items"_s,
        .make =
            [&] {
                // Bars from an earlier round are removed first, so that the one read at the end
                // belongs to this addition.
                testing_support::clearSnackBars(*navigator);
                // On success the sheet is deleted while pressAdd runs, so a guarded pointer is
                // needed to see afterwards whether it is still there.
                QPointer<QWidget> sheet = openSheet(screen, seed::kStoreTeaProduct);
                setQuantity(sheet, u"6"_s);
                QString said;
                awaitCount(screen, [&] {
                    pressAdd(sheet);
                    if (!sheet)
                        return;
                    // The sheet stays with its message; closed, the page reads its cart count again.
                    said = textOf(sheet, "error");
                    // awaitCount waits for a new cart count. When the addition was not confirmed
                    // the sheet stays open and no count would come, so closing it here is what
                    // makes the page ask again.
                    RootNavigator::close(sheet);
                });
                // Returns what the person was told: the sheet's message if it stayed open,
                // otherwise the next snack bar.
                return said.isEmpty() ? testing_support::nextSnackBar(*navigator) : said;
            },
        .held = teaLines,
        .takeBack =
            [&] {
                // Checking out empties the cart directly on the server, so the next round starts
                // without a tea line and its addition is a new one, not a repeat.
                const StandinProcess::Reply checkout = store("POST", u"/checkout"_s,
                    QJsonObject { { u"paymentMethod"_s, u"cash_on_delivery"_s }, { u"deliveryAddress"_s, u"دمشق"_s },
                        { u"contactName"_s, u"سامر"_s }, { u"contactPhone"_s, u"+963944000111"_s } });
                EXPECT_LT(checkout.status, 300) << checkout.body.constData();
            },
        .success = u"أُضيف إلى السلة"_s,
    };
    for (const auto lost : { testing_support::LostAnswer::afterStatus, testing_support::LostAnswer::beforeStatus }) {
        testing_support::makeAgainAfterALostAnswer(standin, *device.api, lost, addition);
        EXPECT_EQ(screen->badgeText(), u"1"_s);
        addition.takeBack();
    }

    // Pressed again in the same sheet after an answer that did not come: the same key and body.
    standin.clearRequests();
    // The second limit drops to 600 ms while the reply is held for 1500, so the app gives up
    // before the answer comes although the server has made the addition. The usual 30000 is
    // restored before the second press.
    device.api->setTimeouts(15000, 600, 120000);
    standin.injectFault({ .method = "POST", .path = addition.path, .replyDelayMs = 1500 });
    QWidget *sheet = openSheet(screen, seed::kStoreTeaProduct);
    setQuantity(sheet, u"12"_s);
    pressAdd(sheet);
    device.api->setTimeouts(15000, 30000, 120000);
    ASSERT_EQ(navigator->topRoute(), sheet);
    EXPECT_TRUE(textOf(sheet, "error").endsWith(unsureOutcomeText()));
    // The line is already in the cart while the sheet can only say that the outcome is unsure. A
    // second press must therefore not add another 12.
    ASSERT_EQ(teaLines(), 1);
    // Pressed again: the server answers with its first reply. Nothing is left to send, so the sheet
    // closes, the bar says the addition was made before, and the page counts the cart again.
    testing_support::clearSnackBars(*navigator);
    awaitCount(screen, [&] { pressAdd(sheet); });
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, replayedOutcomeText()));
    const QJsonArray sent = standin.awaitRequests(addition.path, "POST", 2);
    ASSERT_EQ(sent.size(), 2);
    const QString key = sent[0][u"headers"_s][u"idempotency-key"_s].toString();
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(sent[1][u"headers"_s][u"idempotency-key"_s].toString(), key);
    EXPECT_EQ(bodyOf(sent[1]), bodyOf(sent[0]));
    ASSERT_EQ(cartItems().size(), 1);
    // 12 and not 24: the repeated key made the server replay its reply instead of adding again.
    EXPECT_EQ(cartItems()[0][u"quantity"_s].toDouble(), 12);
    EXPECT_EQ(screen->badgeText(), u"1"_s);
}

TEST_F(PlatformStoreBrowseTest, ADollarProductShowsItsLiraPriceAndLeavesWithTheRate)
{
    const double lira
        = store("GET", u"/catalog/"_s + s(seed::kStoreDollarProduct)).object()[u"wholesalePrice"_s].toDouble();
    ASSERT_GT(lira, 12.5 * 100);
    PlatformStoreScreen *screen = openStore();
    StoreProductCard *shown = card(screen, seed::kStoreDollarProduct);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data().price, u"سعر الجملة: "_s + formatMoney(lira));
    QWidget *sheet = openSheet(screen, seed::kStoreDollarProduct);
    EXPECT_EQ(textOf(sheet, "unitPrice"), formatSyp(lira));
    RootNavigator::close(sheet);

    standin.withdrawPlatformRate();
    // The screen is not told that the rate has gone; only a new load of the list shows it.
    screen->view()->reload();
    ASSERT_TRUE(settled(screen->view()));
    EXPECT_EQ(indexOf(screen, seed::kStoreDollarProduct), -1);
    // The rice is still listed, which proves that the list did load and that only the product
    // depending on the rate has left it.
    EXPECT_GE(indexOf(screen, seed::kStoreRiceProduct), 0);
}

// ----- the grid -----

TEST_F(PlatformStoreBrowseTest, TheGridKeepsAFewCardsRebindsThemAndFetchesSixPicturesAtATime)
{
    // Made before the store opens, so the first list already holds them. The seeded products come
    // on top, hence "at least 600" below.
    standin.call("POST", u"/_control/platform-store/products/bulk"_s, QJsonObject { { u"count"_s, 600 } });
    navigator->resize(1280, 800);
    PlatformStoreScreen *screen = openStore();
    StoreCardGrid *grid = screen->grid();
    ASSERT_TRUE(grid);
    EXPECT_GE(grid->count(), 600);
    EXPECT_LE(grid->cellSize().width(), StoreCardGrid::kMaxCellWidth);
    EXPECT_NEAR(double(grid->cellSize().width()) / grid->cellSize().height(), 0.66, 0.01);
    const int pool = grid->poolSize();
    // Fewer than 60 cards serve over 600 products, which holds only if cards are reused and not
    // made one per product.
    EXPECT_LT(pool, 60);

    // Twenty steps of 700 pixels move up to 14,000 down the list. Events are processed after each
    // step so that the grid handles every position on the way, not just the last.
    for (int step = 0; step < 20; ++step) {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + 700);
        QCoreApplication::processEvents();
    }
    // Scrolling may add at most two rows of cards; with five columns, for example, that is ten
    // more.
    EXPECT_LE(grid->poolSize(), pool + grid->columns() * 2);
    const QList<StoreProductCard *> cards = grid->visibleCards();
    ASSERT_FALSE(cards.isEmpty());
    for (StoreProductCard *shown : cards)
        EXPECT_TRUE(shown->isVisible());
    MediaLoader &loader = MediaLoader::of(device.state->api());
    ASSERT_TRUE(waitFor([&] { return loader.activeCount() == 0; }, 60000));
    // Without more requests than the limit in the test's name, the peak checked next would stay
    // low by itself and prove nothing.
    EXPECT_GT(loader.requestCount(), 6);
    EXPECT_LE(loader.peakActiveCount(), MediaLoader::kMaxInFlight);
}

// ----- the whole road -----

TEST_F(PlatformStoreBrowseTest, FromTheStoreToAnOrderInTheOrdersList)
{
    // A plain page under the store. Going back from the order must stop at the store and not fall
    // through to this one.
    auto *below = new QLabel(u"below"_s);
    navigator->push(below);
    PlatformStoreScreen *screen = openStore();
    // An empty cart shows no badge text at all, not "0".
    EXPECT_TRUE(screen->badgeText().isEmpty());
    QWidget *sheet = openSheet(screen, seed::kStoreRiceProduct);
    awaitCount(screen, [&] { pressAdd(sheet); });
    EXPECT_EQ(screen->badgeText(), u"1"_s);

    click(screen->cartAction());
    ASSERT_TRUE(waitFor([&] { return qobject_cast<PlatformCartScreen *>(navigator->topPage()) != nullptr; }));
    auto *cart = qobject_cast<PlatformCartScreen *>(navigator->topPage());
    ASSERT_TRUE(settled(cart->view()));
    click(find(cart, u"checkout"_s));
    ASSERT_TRUE(waitFor([&] { return navigator->topRoute()->objectName() == u"checkoutSheet"_s; }));
    QWidget *checkout = navigator->topRoute();
    // The payment method appears once the sheet has its content, and only then is confirm tapped.
    // No method is tapped, so the sheet's own initial choice is used.
    ASSERT_TRUE(waitFor([&] { return find(checkout, u"method-on_account"_s) != nullptr; }));
    click(find(checkout, u"confirm"_s));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<PlatformOrderDetailScreen *>(navigator->topPage()) != nullptr; }));
    auto *detail = qobject_cast<PlatformOrderDetailScreen *>(navigator->topPage());
    ASSERT_TRUE(settled(detail->view()));
    // The store, under the order, counts its cart again once it shows.
    awaitCount(screen, [&] {
        // One step back from the order must land on the store itself: neither the cart page nor
        // the checkout sheet may remain in between.
        click(find(detail, u"back"_s));
        ASSERT_TRUE(waitFor([&] { return navigator->topPage() == screen; }));
    });
    EXPECT_TRUE(screen->badgeText().isEmpty());

    const QJsonArray orders = store("GET", u"/orders"_s).array();
    const QString number = orders[0][u"orderNumber"_s].toString();
    auto *list = new PlatformOrdersScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(settled(list->view()));
    bool shown = false;
    // Any label that contains the number will do, so the list may put other words around it.
    for (QLabel *label : list->findChildren<QLabel *>())
        shown = shown || label->text().contains(number);
    EXPECT_TRUE(shown) << number.toStdString();
}

// The badges on a card's picture read on it whatever its colour: each label stands out at 4.5:1 or more
// from the badge's own backing, on the tea's green picture (with both badges) and the rice's gold one,
// in both looks; the sold-out juice's red badge on its orange picture as well.
TEST_F(PlatformStoreBrowseTest, TheCardBadgesReadOnGreenAndGoldPictures)
{
    // Each row names the colour of the picture and the badges expected on it, in the order in
    // which the card holds them.
    const struct {
        const char *product;
        QRgb picture;
        QStringList badges;
    } cases[] = {
        { seed::kStoreTeaProduct, qRgb(0x2E, 0x7D, 0x32), { s("متوفّر"), s("قالب أيضاً") } },
        { seed::kStoreRiceProduct, qRgb(0xC8, 0x9B, 0x3C), { s("متوفّر") } },
        { seed::kStoreSoldOutProduct, qRgb(0xEF, 0x6C, 0x00), { s("نفد") } },
    };
    PlatformStoreScreen *screen = openStore();
    for (const bool dark : { false, true }) {
        // The look is changed while the store is open, so this also checks that the cards already
        // on screen follow it.
        AppTheme::apply(*qApp, dark);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.product) + (dark ? " dark" : " light"));
            StoreProductCard *shown = card(screen, c.product);
            ASSERT_TRUE(shown);
            // The colours are read from the drawn card, so the picture has to be in it before the
            // card is grabbed.
            ASSERT_TRUE(waitFor([&] { return shown->image()->state() == ProductImage::State::loaded; }));
            const QImage drawn = shown->grab().toImage();
            QStringList labels;
            for (UxBadge *badge : shown->findChildren<UxBadge *>()) {
                if (!badge->isVisibleTo(shown))
                    continue;
                // Hidden badges were skipped above, so this list holds just what can be seen on
                // the card.
                labels << badge->label();
                // The picture just under the badge is the one named.
                EXPECT_EQ(drawn.pixel(badge->geometry().center().x(), badge->geometry().bottom() + 3), c.picture);
                EXPECT_GE(testing_support::badgeContrast(badge, drawn), 4.5) << badge->label().toStdString();
            }
            EXPECT_EQ(labels, c.badges);
        }
    }
}

// ----- pictures -----

TEST_F(PlatformStoreBrowseTest, PicturesOfTheGridAndTheSheet)
{
    // Ten pieces in two lines, so the badge in the pictures reads "2".
    add(seed::kStoreRiceProduct, 4);
    add(seed::kStoreTeaProduct, 6);
    PlatformStoreScreen *screen = openStore();
    EXPECT_EQ(screen->badgeText(), u"2"_s);
    shoot(navigator.get(), u"store-grid"_s);

    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    // A quantity of 0 is refused without closing the sheet, so the picture shows the variant tiles
    // together with the red line.
    setQuantity(sheet, u"0"_s);
    pressAdd(sheet);
    shoot(navigator.get(), u"store-sheet-variants"_s);
    RootNavigator::close(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));

    sheet = openSheet(screen, seed::kStoreTeaProduct);
    // One below the tea's minimum of 6, which keeps the sheet open with the message the picture is
    // meant to show.
    setQuantity(sheet, u"5"_s);
    pressAdd(sheet);
    EXPECT_EQ(textOf(sheet, "error"), u"الحدّ الأدنى للطلب 6"_s);
    shoot(navigator.get(), u"store-sheet-minimum"_s);
}
