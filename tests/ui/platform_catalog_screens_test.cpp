// The shared catalog's page and its adoption sheet against the real stand-in, through the navigator:
// one search per pause, the chips kept when nothing matches, the cards' badges and action; the sheet
// that offers no write after a failed load, refuses what it cannot send and adopts once; the copy
// that reaches the till after a sync; and pictures of them for a person to look at.
#include "integration/sync_device_support.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/platform_catalog/platform_catalog_screen.h"
#include "screens/platform_catalog/shared_catalog_grid.h"
#include "seed_ids_store.h"
#include "support/contrast_support.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace kit;

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;

namespace {

using testing_support::bodyOf;
using testing_support::waitFor;

// The query of a logged request as key → value.
QMap<QString, QString> queryOf(const QJsonValue &request)
{
    // The key is kept even when its value is not a JSON string, which comes out as an empty
    // string. So contains() tells whether a parameter was sent at all, and value() what it held.
    QMap<QString, QString> out;
    const QJsonObject query = request[u"query"_s].toObject();
    for (auto it = query.begin(); it != query.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

class PlatformCatalogScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kManagerPhone);
        token = standin.accessToken(s(seed::kManagerPhone));
        // Kept so that TearDown can put them back after a test has swapped in fakeTimers.
        realTimers = &device.state->timers();
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    void TearDown() override
    {
        // The navigator goes first, because its screens were built on a reference to the device's
        // state and must not outlive it.
        navigator.reset();
        // fakeTimers is declared after device and so is destroyed before it; the state must not be
        // left pointing there. In tests that never swapped the timers this changes nothing.
        device.state->setTimers(*realTimers);
        // The look belongs to the whole application. A test that stops at a failed ASSERT while
        // dark would otherwise hand that look to the next one.
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    // Adopts over HTTP past the program, so an open page or sheet does not learn of it. Callers
    // check for status 201 themselves. Paths given to call() here start at /me, while the request
    // log and the injected faults use /api/me. A body that is not valid JSON would go out as an
    // empty object.
    StandinProcess::Reply adoptDirectly(const char *productId, const char *body)
    {
        return standin.call("POST", u"/me/catalog/platform/products/"_s + s(productId) + u"/adopt"_s,
            QJsonDocument::fromJson(QByteArray(body)).object(), token);
    }
    void putShared(const QJsonObject &documents)
    {
        // Run this before the page opens, so that its first load already includes the added
        // products. A failed ASSERT here ends this helper only, not the test that called it.
        const StandinProcess::Reply reply = standin.call("POST", u"/_control/platform-catalog/put"_s, documents);
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    // Counts the shop's own products that were made from the shared one, as the server stores
    // them. This tells one adoption from two, which the screen alone could not.
    int copiesOf(const char *sharedId)
    {
        int copies = 0;
        for (const QJsonValue &p : standin.call("GET", u"/me/catalog/products"_s, std::nullopt, token).array())
            copies += p[u"platformProductId"_s].toString() == s(sharedId);
        return copies;
    }
    // The log lookup takes the leading part of the path, so this finds adoptions of every product.
    // It includes those sent by adoptDirectly(), so tests clear the log or take the last entry.
    QJsonArray adoptPosts() const { return standin.requests(u"/api/me/catalog/platform/products/"_s, "POST"); }
    // Loads of the list only. The lookup also returns longer paths under the same start, such as a
    // single product's, and the exact comparison drops them. The query is logged in its own field
    // and does not disturb the comparison.
    QJsonArray productLoads() const
    {
        QJsonArray out;
        for (const QJsonValue &r : standin.requests(u"/api/me/catalog/platform/products"_s, "GET")) {
            if (r[u"path"_s].toString() == u"/api/me/catalog/platform/products"_s)
                out.append(r);
        }
        return out;
    }

    // Fails the test on a missing or disabled widget instead of sending a press that does nothing.
    // The failed ASSERT leaves this helper only, so the caller's next lines still run.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }
    // Returns the first widget of that name that is not hidden within root, or null. Hidden ones
    // are skipped, so a null result also serves as the check that something is not shown.
    // Visibility is judged relative to root, so it holds even if root itself is not on screen.
    template<typename T = QWidget> T *find(QWidget *root, const QString &name) const
    {
        for (T *widget : root->findChildren<T *>(name)) {
            if (widget->isVisibleTo(root))
                return widget;
        }
        return nullptr;
    }
    // Waits until a load newer than loadsBefore has finished. Read loadCount() before the action
    // that starts the load: with a count of 1 before, the view is settled only at 2 or more.
    // Without that, the still finished earlier load would pass at once. A refresh is checked apart
    // from the phase, since the phase may not be loading while one runs.
    static bool settled(AsyncViewBase *view, int loadsBefore = 0)
    {
        return waitFor([view, loadsBefore] {
            return view->loadCount() > loadsBefore && view->phase() != AsyncViewBase::Phase::loading
                && !view->refreshing();
        });
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the screen is
    // returned even if its first load never settled.
    PlatformCatalogScreen *openScreen()
    {
        auto *screen = new PlatformCatalogScreen(*device.state);
        navigator->push(screen);
        EXPECT_TRUE(settled(screen->view()));
        return screen;
    }
    // Null when there is no grid, as when nothing matched, or when the product has no visible
    // card. Look a card up again after a reload rather than keeping the pointer, since the grid
    // may have replaced it.
    SharedProductCard *card(PlatformCatalogScreen *screen, const QString &id)
    {
        SharedCatalogGrid *grid = screen->grid();
        if (!grid)
            return nullptr;
        for (SharedProductCard *c : grid->visibleCards()) {
            if (c->product().value(u"id"_s).toString() == id)
                return c;
        }
        return nullptr;
    }
    // Opens the product's sheet from its card and waits for its loads.
    QWidget *openSheet(PlatformCatalogScreen *screen, const char *productId)
    {
        SharedProductCard *c = card(screen, s(productId));
        EXPECT_TRUE(c);
        if (!c)
            return nullptr;
        // Opens the sheet only for a card that is not yet adopted; on an adopted one the same
        // button leads to the shop's own product, and the wait below would fail.
        click(c->actionButton());
        EXPECT_TRUE(
            waitFor([&] { return navigator->topRoute() && navigator->topRoute()->objectName() == u"adoptSheet"_s; }));
        QWidget *sheet = navigator->topRoute();
        EXPECT_TRUE(waitFor([&] { return !find(sheet, u"loading"_s); }));
        // The loaded form shows inside the short loading card first; tap only once it has grown.
        EXPECT_TRUE(testing_support::waitSettled(sheet));
        return sheet;
    }
    UxButton *adoptButton(QWidget *sheet) { return find<UxButton>(sheet, u"adopt"_s); }
    // A label that exists but is hidden counts as no error, because find() skips it.
    QString errorOf(QWidget *sheet)
    {
        auto *label = find<QLabel>(sheet, u"error"_s);
        return label ? label->text() : QString();
    }
    // Presses the sheet's button and waits until it has answered: closed, or an error shown.
    void submit(QWidget *sheet)
    {
        // Closing may delete the sheet while the wait is still running. The QPointer then turns
        // null, where the plain pointer would dangle.
        QPointer<QWidget> alive(sheet);
        click(adoptButton(sheet));
        // An error counts as the answer only once the button can be pressed again, so a request
        // still on its way is not taken for a finished one. The outcome is not asserted here:
        // callers check whether the sheet closed or which error it shows.
        waitFor([&] {
            return !alive || !alive->isVisible() || (!errorOf(alive).isEmpty() && adoptButton(alive)->isEnabled());
        });
    }

    // Saves four pictures per name, two looks by two sizes, for example
    // platform-catalog-grid-420-dark and platform-catalog-grid-1280-light.
    void shoot(QWidget *target, const QString &name)
    {
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            QCoreApplication::processEvents();
            // Any view that is loading after the change of look is waited for, so that no picture
            // shows a loading state.
            for (AsyncViewBase *view : navigator->findChildren<AsyncViewBase *>())
                waitFor([view] { return view->phase() != AsyncViewBase::Phase::loading; });
            for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
                navigator->resize(width, height);
                // The layout must follow the new size before the picture is taken.
                QCoreApplication::processEvents();
                testing_support::savePng(
                    target, name + u"-"_s + QString::number(width) + (dark ? u"-dark"_s : u"-light"_s));
            }
        }
        // Back to the light look and the narrow size from SetUp, since tests go on using the
        // window after the pictures.
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 860);
    }

    Device device;
    QString token;
    FakeTimers fakeTimers;
    // Not owned; it points to the timers the state had at SetUp.
    Timers *realTimers = nullptr;
    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(PlatformCatalogScreensTest, SearchLoadsOncePerPauseAndTheChipsStayWhenNothingMatches)
{
    FakeTimers &timers = fakeTimers;
    // Swapped before the page opens, so that the page's search pause runs on the fake clock from
    // the start.
    device.state->setTimers(timers);
    PlatformCatalogScreen *screen = openScreen();
    // Opening the page has already loaded the products once; clearing the log makes the counts
    // below begin at zero.
    standin.clearRequests();

    QLineEdit *field = screen->searchField();
    // Each text comes 200 ms after the one before, and none of them loads although 600 ms pass in
    // all: every change starts the pause again. The further 150 ms make 350 since the last text,
    // and only then does one load go out, with the final text.
    for (const QString &typed : { u"ش"_s, u"شا"_s, u"شاي"_s }) {
        field->setText(typed);
        timers.advance(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(productLoads().isEmpty());
    EXPECT_FALSE(screen->clearButton()->isVisible()); // nothing applied yet
    timers.advance(std::chrono::milliseconds(150));
    // The 1 stands for the load made by opening the page, so this waits for the search's own load.
    ASSERT_TRUE(settled(screen->view(), 1));
    QJsonArray loads = productLoads();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(queryOf(loads[0]).value(u"search"_s), u"شاي"_s);
    EXPECT_FALSE(queryOf(loads[0]).contains(u"categoryId"_s));
    EXPECT_TRUE(screen->clearButton()->isVisible());
    ASSERT_TRUE(card(screen, s(seed::kStoreTeaProduct)));

    // Blanks are no search.
    standin.clearRequests();
    field->setText(u"   "_s);
    // Setting the text loads nothing until the clock moves, so the count can still be read after
    // it.
    int before = screen->view()->loadCount();
    timers.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(settled(screen->view(), before));
    loads = productLoads();
    // There is still one load, because the applied search changes from the tea's text to none.
    ASSERT_EQ(loads.size(), 1);
    EXPECT_FALSE(queryOf(loads[0]).contains(u"search"_s));
    EXPECT_FALSE(screen->clearButton()->isVisible());

    // A chip sends its id; "كل الفئات" sends none.
    auto chips
        = [&] { return find<UxFilterChips<std::optional<QString>>>(screen->view()->content(), u"categories"_s); };
    standin.clearRequests();
    before = screen->view()->loadCount();
    ASSERT_TRUE(chips());
    click(chips()->chips().at(2)); // مشروبات
    ASSERT_TRUE(settled(screen->view(), before));
    EXPECT_EQ(queryOf(productLoads().last()).value(u"categoryId"_s), u"pcat-drinks"_s);
    EXPECT_EQ(screen->categoryId(), u"pcat-drinks"_s);
    // Chips load without any pause, so the clock is not advanced and the count has to be read
    // before the click.
    before = screen->view()->loadCount();
    click(chips()->chips().at(0));
    ASSERT_TRUE(settled(screen->view(), before));
    // The log was not cleared between the two chips, so it holds both loads and the last is the
    // one that counts.
    EXPECT_FALSE(queryOf(productLoads().last()).contains(u"categoryId"_s));

    // Nothing matches: the message under the chips, which still work.
    field->setText(u"لا شيء بهذا الاسم"_s);
    before = screen->view()->loadCount();
    timers.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(settled(screen->view(), before));
    EXPECT_TRUE(find(screen->view()->content(), u"noProducts"_s));
    // The chip row is looked up again after each load, through the same lambda, since the content
    // may have been rebuilt.
    ASSERT_TRUE(chips());
    before = screen->view()->loadCount();
    click(chips()->chips().at(1));
    ASSERT_TRUE(settled(screen->view(), before));

    // The clear icon applies the empty search at once.
    before = screen->view()->loadCount();
    click(screen->clearButton());
    ASSERT_TRUE(settled(screen->view(), before));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(queryOf(productLoads().last()).contains(u"search"_s));
}

TEST_F(PlatformCatalogScreensTest, CardsCarryTheirBadgesUnitsAndAction)
{
    // One product has a unit the card shows as it stands, the other has neither unit nor category
    // and so shows the card's fallback words for both.
    putShared(QJsonDocument::fromJson(R"({"products": [
            {"id": "pp-box", "name": "علبة مناديل ورقية كبيرة الحجم جداً للمطبخ", "purpose": "template", "unitOfMeasure": "box", "isActive": true, "variants": [], "suggestedPrice": 7500},
            {"id": "pp-nounit", "name": "مكنسة", "purpose": "template", "isActive": true, "variants": []}]})")
                  .object());
    // Adopted before the page opens, so the first load already brings the tea as adopted.
    ASSERT_EQ(adoptDirectly(seed::kStoreTeaProduct, R"({"variants": []})").status, 201);
    PlatformCatalogScreen *screen = openScreen();

    SharedProductCard *tea = card(screen, s(seed::kStoreTeaProduct));
    ASSERT_TRUE(tea);
    EXPECT_TRUE(tea->adoptedBadge()->isVisibleTo(tea));
    EXPECT_TRUE(tea->alsoSoldBadge()->isVisibleTo(tea));
    EXPECT_EQ(tea->actionButton()->label(), u"عرض في منتجاتي"_s);
    // The adopted mark sits at the start corner: the right one, right to left.
    EXPECT_GT(tea->adoptedBadge()->geometry().center().x(), tea->alsoSoldBadge()->geometry().center().x());
    // Both read on the tea's green picture, in both looks.
    ASSERT_TRUE(waitFor([&] { return tea->findChild<ProductImage *>()->state() == ProductImage::State::loaded; }));
    // The wait above matters here: before the picture has loaded, the badges would be measured
    // against another background. 4.5 to 1 is the WCAG AA minimum for text of normal size.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        const QImage drawn = tea->grab().toImage();
        for (UxBadge *badge : { tea->adoptedBadge(), tea->alsoSoldBadge() })
            EXPECT_GE(testing_support::badgeContrast(badge, drawn), 4.5) << badge->label().toStdString() << dark;
    }
    AppTheme::apply(*qApp, false);
    SharedProductCard *soap = card(screen, s(seed::kStoreTemplateProduct));
    ASSERT_TRUE(soap);
    EXPECT_FALSE(soap->adoptedBadge()->isVisibleTo(soap));
    EXPECT_FALSE(soap->alsoSoldBadge()->isVisibleTo(soap));
    EXPECT_EQ(soap->actionButton()->label(), u"+ إضافة لمتجري"_s);
    SharedProductCard *box = card(screen, u"pp-box"_s);
    SharedProductCard *broom = card(screen, u"pp-nounit"_s);
    ASSERT_TRUE(box && broom);
    EXPECT_TRUE(box->findChild<QLabel *>(u"meta"_s)->text().endsWith(u" · box"_s));
    EXPECT_EQ(broom->findChild<QLabel *>(u"meta"_s)->text(), u"بلا فئة · قطعة"_s);
    // Cast to double, as whole-number division would give 0. At a ratio of 0.68 a card 200 wide is
    // about 294 high.
    const double ratio = double(tea->width()) / tea->height();
    EXPECT_NEAR(ratio, 0.68, 0.01);
    EXPECT_LE(tea->width(), 220);

    shoot(navigator.get(), u"platform-catalog-grid"_s);

    // The adopted card opens the shop's own copy, without waiting for it.
    tea = card(screen, s(seed::kStoreTeaProduct));
    // The tea's card was looked up anew because the changes of look and size may have replaced the
    // earlier one.
    ASSERT_TRUE(tea);
    click(tea->actionButton());
    ASSERT_TRUE(waitFor([&] { return navigator->topRouteAs<ProductFormScreen>() != nullptr; }));
    auto *form = navigator->topRouteAs<ProductFormScreen>();
    // The form must carry the id of the shop's own copy, not the shared product's id.
    EXPECT_EQ(
        form->productId(), card(screen, s(seed::kStoreTeaProduct))->product().value(u"adoptedProductId"_s).toString());
}

TEST_F(PlatformCatalogScreensTest, AdoptingTwoVariantsReachesTheTillWithTheirStock)
{
    PlatformCatalogScreen *screen = openScreen();
    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    ASSERT_TRUE(sheet);
    // Four variants, all chosen at first.
    EXPECT_EQ(find<QLabel>(sheet, u"variantsHeader"_s)->text(), u"المتغيّرات المتوفرة لديك (4 مختارة)"_s);
    // Unticking these two leaves the large red and the blue one, so the header goes from 4 to 2.
    for (const char *off : { "ppv-shirt-red-m", "ppv-shirt-plain" })
        click(find(sheet, u"variant-"_s + s(off))->findChild<QCheckBox *>(u"pick"_s));
    EXPECT_EQ(find<QLabel>(sheet, u"variantsHeader"_s)->text(), u"المتغيّرات المتوفرة لديك (2 مختارة)"_s);
    QWidget *blue = find(sheet, u"variant-ppv-shirt-blue"_s);
    QWidget *red = find(sheet, u"variant-"_s + s(seed::kStoreShirtRedL));
    // Arabic-Indic digits are typed here and in the base price on purpose; the body below must
    // carry them as the plain numbers 6 and 12000.
    find<QLineEdit>(blue, u"quantity"_s)->setText(u"٦"_s);
    find<QLineEdit>(red, u"quantity"_s)->setText(u"2"_s);
    find<QLineEdit>(red, u"price"_s)->setText(u"95000"_s);
    find<QLineEdit>(sheet, u"basePrice"_s)->setText(u"١٢٠٠٠"_s);
    auto *warehouse = find<QComboBox>(sheet, u"warehouse"_s);
    // Chosen by its id, not by its place in the list. If the id were missing, findData() would
    // give -1 and nothing would be selected.
    warehouse->setCurrentIndex(warehouse->findData(s(seed::kGroceryBranchWarehouse)));

    // A price typed wrong is named, never dropped.
    find<QLineEdit>(sheet, u"costPrice"_s)->setText(u"9,000"_s);
    // A plain click is enough, since the sheet refuses by itself and there is no reply to wait
    // for.
    click(adoptButton(sheet));
    EXPECT_EQ(errorOf(sheet), u"رقم غير صالح في «سعر التكلفة»"_s);
    EXPECT_TRUE(adoptPosts().isEmpty());
    // Emptied so that the sheet can send, and so that the body can be checked for leaving a blank
    // cost out.
    find<QLineEdit>(sheet, u"costPrice"_s)->clear();

    submit(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->currentSnackBarText() == u"أُضيف «قميص قطني رجالي» لمتجرك"_s; }));
    const QJsonObject body = bodyOf(adoptPosts().last());
    EXPECT_EQ(body[u"basePrice"_s], QJsonValue(12000));
    // A field left blank is absent from the body, not sent as zero. The quantity for the whole
    // product is absent too, as here each variant carries its own.
    EXPECT_FALSE(body.contains(u"costPrice"_s));
    EXPECT_FALSE(body.contains(u"initialQuantity"_s));
    EXPECT_EQ(body[u"warehouseId"_s].toString(), s(seed::kGroceryBranchWarehouse));
    // QJsonObject writes its keys in alphabetical order, so the text can be compared whole. The
    // large red comes first although the blue was filled in first, and the blue has no
    // priceOverride because its price was left blank.
    EXPECT_EQ(QJsonDocument(body[u"variants"_s].toArray()).toJson(QJsonDocument::Compact),
        QByteArray(R"([{"platformVariantId":"ppv-shirt-red-l","priceOverride":95000,"quantity":2},)"
                   R"({"platformVariantId":"ppv-shirt-blue","quantity":6}])"));

    // The card comes back from the server marked.
    ASSERT_TRUE(waitFor([&] {
        SharedProductCard *c = card(screen, s(seed::kStoreShirtProduct));
        return c && c->actionButton()->label() == u"عرض في منتجاتي"_s;
    }));
    // Read only after the wait above, since the card has no id of the shop's copy until the
    // reloaded product arrives.
    const QString productId
        = card(screen, s(seed::kStoreShirtProduct))->product().value(u"adoptedProductId"_s).toString();

    // After a sync the two variants are on sale at the till with that stock.
    auto sync = device.state->runSync(true);
    // The till's database is read below, so the sync has to finish first.
    await(std::move(sync));
    const QList<CachedVariant> variants = await(device.db->variantsOf(productId));
    ASSERT_EQ(variants.size(), 2);
    // The stock of both variants added up: 2 of the red and 6 of the blue.
    EXPECT_EQ(await(device.db->stockByProduct()).value(productId), 8);
    const std::optional<CachedProduct> product = await(device.db->activeProduct(productId));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->basePrice, 12000);
}

TEST_F(PlatformCatalogScreensTest, AFailedLoadOffersNoWriteUntilAReopenLoads)
{
    PlatformCatalogScreen *screen = openScreen();
    // Set after the page has loaded, so it strikes the sheet's own load. The second opening
    // succeeds with no step to lift the fault, so it is spent on one request.
    standin.injectFault({ .method = "GET",
        .path = u"/api/me/inventory/warehouses"_s,
        .status = 500,
        .message = u"تعذّر تحميل المستودعات"_s });
    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(errorOf(sheet), u"تعذّر تحميل المستودعات"_s);
    EXPECT_FALSE(adoptButton(sheet)->isEnabled());
    // The variants that did load are not offered as a simple product either.
    EXPECT_FALSE(find(sheet, u"variant-ppv-shirt-blue"_s));
    RootNavigator::close(sheet);
    // The closed sheet must be gone before the next opening, or openSheet() could take it for the
    // new one.
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));

    sheet = openSheet(screen, seed::kStoreShirtProduct);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(adoptButton(sheet)->isEnabled());
    EXPECT_TRUE(errorOf(sheet).isEmpty());
    EXPECT_TRUE(find(sheet, u"variant-ppv-shirt-blue"_s));
    RootNavigator::close(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()); // closed without adopting
    EXPECT_TRUE(adoptPosts().isEmpty());
}

TEST_F(PlatformCatalogScreensTest, EveryVariantAlreadyAdoptedLeavesNothingToChoose)
{
    // The page was loaded before the variants were taken elsewhere.
    PlatformCatalogScreen *screen = openScreen();
    // The page keeps showing the shirt as not adopted, so its card still opens the sheet, and it
    // is the sheet's own load that finds the variants taken.
    ASSERT_EQ(adoptDirectly(seed::kStoreShirtProduct, R"({"variants": [{"platformVariantId": "ppv-shirt-red-m"},
        {"platformVariantId": "ppv-shirt-red-l"}, {"platformVariantId": "ppv-shirt-blue"}, {"platformVariantId": "ppv-shirt-plain"}]})")
                  .status,
        201);
    // The direct adoption is itself a logged POST; left in, it would break the check that the
    // sheet sent none.
    standin.clearRequests();
    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QLabel>(sheet, u"variantsHeader"_s)->text(), u"المتغيّرات المتوفرة لديك (0 مختارة)"_s);
    for (const char *id : { "ppv-shirt-red-m", "ppv-shirt-red-l", "ppv-shirt-blue", "ppv-shirt-plain" }) {
        QWidget *tile = find(sheet, u"variant-"_s + s(id));
        ASSERT_TRUE(tile) << id;
        auto *pick = tile->findChild<QCheckBox *>(u"pick"_s);
        // Adopted variants stay ticked but locked, and they do not count as chosen, which is why
        // the header says 0 with four ticks.
        EXPECT_TRUE(pick->isChecked());
        EXPECT_FALSE(pick->isEnabled());
        EXPECT_TRUE(find(tile, u"adoptedMark"_s));
    }
    // The button stays enabled with nothing to choose; the refusal comes when it is pressed,
    // before any request.
    click(adoptButton(sheet));
    EXPECT_EQ(errorOf(sheet), u"اختر متغيّراً واحداً على الأقل"_s);
    EXPECT_TRUE(adoptPosts().isEmpty());
}

TEST_F(PlatformCatalogScreensTest, AdoptingAgainIsRefusedAndALostReplyPressedAgainAdoptsOnce)
{
    PlatformCatalogScreen *screen = openScreen();
    // Someone else adopted the soap meanwhile: the stand-in refuses, the sheet says so.
    QWidget *sheet = openSheet(screen, seed::kStoreTemplateProduct);
    ASSERT_TRUE(sheet);
    // Adopted only after the sheet has loaded, so the sheet still offers it and the refusal has to
    // come from the server.
    ASSERT_EQ(adoptDirectly(seed::kStoreTemplateProduct, R"({"variants": []})").status, 201);
    submit(sheet);
    EXPECT_EQ(errorOf(sheet), u"المنتج مضاف لمتجرك مسبقاً"_s);
    EXPECT_EQ(copiesOf(seed::kStoreTemplateProduct), 1);
    RootNavigator::close(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));

    // The server adopts the tea but its answer comes too late for the program; pressed again, the same
    // body goes under the same key, the server answers with its first reply, and the sheet, with nothing
    // left to send, closes: adopted once.
    sheet = openSheet(screen, seed::kStoreTeaProduct);
    ASSERT_TRUE(sheet);
    find<QLineEdit>(sheet, u"initialQuantity"_s)->setText(u"10"_s);
    // Only the second value changes, from 30000 to 500 ms, which is shorter than the 1500 ms the
    // reply is held back. The program gives up while the server has already done the work.
    device.api->setTimeouts(15000, 500, 120000);
    standin.injectFault({ .method = "POST",
        .path = u"/api/me/catalog/platform/products/"_s + s(seed::kStoreTeaProduct) + u"/adopt"_s,
        .replyDelayMs = 1500 });
    submit(sheet);
    // Put back before the second press, so that its reply has time to arrive.
    device.api->setTimeouts(15000, 30000, 120000);
    ASSERT_TRUE(errorOf(sheet).endsWith(unsureOutcomeText()));
    ASSERT_TRUE(sheet->isVisible());
    // The copy is there although the sheet reports an unsure outcome: the fault delays the reply,
    // not the adoption.
    EXPECT_EQ(copiesOf(seed::kStoreTeaProduct), 1);
    submit(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    // The message is the one for a replayed reply, not the usual one for a product just added.
    EXPECT_EQ(navigator->currentSnackBarText(), replayedOutcomeText());
    EXPECT_EQ(copiesOf(seed::kStoreTeaProduct), 1);
}

TEST_F(PlatformCatalogScreensTest, TheSheetWithAnAdoptedVariantAndTheReorderWarning)
{
    // One variant was taken after the page loaded.
    PlatformCatalogScreen *screen = openScreen();
    // Taken after the page loaded, so the sheet opens with one variant locked and three of the
    // four still chosen.
    ASSERT_EQ(
        adoptDirectly(seed::kStoreShirtProduct, R"({"variants": [{"platformVariantId": "ppv-shirt-red-m"}]})").status,
        201);
    QWidget *sheet = openSheet(screen, seed::kStoreShirtProduct);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(find(sheet, u"reorderWarning"_s));
    click(find<QCheckBox>(sheet, u"autoReorder"_s));
    EXPECT_TRUE(find(sheet, u"reorderWarning"_s));
    EXPECT_EQ(find<QLabel>(sheet, u"variantsHeader"_s)->text(), u"المتغيّرات المتوفرة لديك (3 مختارة)"_s);
    // The warning and the tiles in view.
    if (auto *scroll = sheet->findChild<QScrollArea *>())
        scroll->ensureWidgetVisible(find(sheet, u"variantsHeader"_s), 0, 260);
    shoot(navigator.get(), u"platform-catalog-adopt-sheet"_s);
    // A warning only: it still sends, with no supplier.
    submit(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    // The log also holds the direct adoption made above, so the sheet's request is the last one.
    const QJsonObject body = bodyOf(adoptPosts().last());
    EXPECT_EQ(body[u"autoReorderEnabled"_s], QJsonValue(true));
    EXPECT_FALSE(body.contains(u"supplierId"_s));
}
