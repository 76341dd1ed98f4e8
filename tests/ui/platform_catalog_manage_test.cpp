// The operator's shared catalog screen against the stand-in: the products list with its badges, the
// product form (purpose, typed numbers, pending pictures that follow the create, a picture that
// fails half way, pictures of a stored product), the categories tab with its dialog and the
// server's refusal of a loop, and pages left while their write is on its way. Pictures at phone and
// desktop width, light and dark.
#include "screens/platform_catalog/platform_catalog_manage_screen.h"
#include "screens/platform_catalog/platform_product_form_screen.h"
#include "seed_ids.h"
#include "seed_ids_store.h"
#include "services/image_picker.h"
#include "support/app_harness.h"
#include "support/left_page_support.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {
using testing_support::waitFor;

// Encodes a 320 by 240 picture of one colour as JPEG in memory, so an upload carries a real image
// without a file on disk. Pictures added in one test can be told apart by colour in the
// screenshots.
QByteArray photo(QColor colour)
{
    QImage image(QSize(320, 240), QImage::Format_RGB32);
    // QImage allocates its pixels without setting them, so without the fill the picture would hold
    // arbitrary memory.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 90);
    return bytes;
}

using testing_support::bodyOf;
} // namespace

class PlatformCatalogManage : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(s(seed::kOperatorPhone), QStringLiteral("demo1234"), false)));
        // Login is followed by a sync of the app state. Waiting for its end keeps those requests
        // from running alongside the ones a test is about.
        ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
    }
    void TearDown() override
    {
        navigator.reset();
        harness.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }
    // Can be called more than once in a test. The previous navigator is destroyed before the new
    // one is built, so two never exist side by side and topRoute() answers for the new window.
    PlatformCatalogManageScreen *openScreen(int width = 420, int height = 860)
    {
        navigator.reset();
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        // Held, so no message leaves before the test has read it.
        testing_support::holdSnackBars(*navigator);
        navigator->resize(width, height);
        navigator->show();
        auto *screen = new PlatformCatalogManageScreen(harness->state);
        // The hooks are set before the screen is shown, so a form opened from it takes its
        // pictures from the fake picker and not from a system dialog.
        PlatformProductFormHooks hooks;
        hooks.imagePicker = &picker;
        screen->setFormHooks(hooks);
        navigator->replace(screen);
        // A fresh counter for this screen. The lambda captures the shared pointer by value, so a
        // late signal from an earlier screen would raise that screen's own counter, not this one.
        actions = std::make_shared<int>(0);
        QObject::connect(screen, &PlatformCatalogManageScreen::actionEnded, [count = actions] { ++*count; });
        EXPECT_TRUE(waitLoaded(screen->productsView()));
        return screen;
    }
    // Searches the whole tree below root by object name and type. The result is null for a null
    // root, an unknown name or a widget of another type, so tests also use it to show that a badge
    // is absent.
    template<typename T = QWidget> T *find(QWidget *root, const char *name)
    {
        return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    void click(QWidget *root, const char *name)
    {
        // A part drawn again (the pictures' tiles) shows after the layout runs; tap the one on screen.
        QAbstractButton *button = nullptr;
        waitFor([&] {
            // The loop does not stop at the first match: when several visible buttons share the
            // name, the last one in the tree is tapped. Hidden ones are passed over, and the
            // search is repeated until one is visible or the wait runs out.
            for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>(QLatin1String(name))) {
                if (candidate->isVisible())
                    button = candidate;
            }
            return button != nullptr;
        });
        ASSERT_TRUE(button) << name;
        testing_support::click(button);
    }
    // Replaces the field's text as a user would: select all, delete, then commit the new text. An
    // empty text just leaves the field cleared.
    void type(QLineEdit *field, const QString &text)
    {
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) {
            // An input method commit delivers the whole string in one event, so Arabic letters and
            // digits need no key codes.
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(field, &event);
        }
    }
    QWidget *waitTop(const char *name)
    {
        QWidget *found = nullptr;
        waitFor([&] {
            QWidget *top = navigator->topRoute();
            // Assigned afresh on each poll, so a route that has since been covered or closed is
            // not returned. On a timeout the result is null.
            found = top && top->objectName() == QLatin1String(name) ? top : nullptr;
            return found != nullptr;
        });
        return found;
    }
    bool waitLoaded(AsyncViewBase *view)
    {
        // Loaded here means no longer loading, so a view that ended in an error passes too. A test
        // that needs the list itself has to check for the content phase. A null view counts as not
        // loaded.
        return view && waitFor([&] { return view->phase() != AsyncViewBase::Phase::loading; });
    }
    // The count runs from openScreen and is not reset by waiting: after waitActions(1), the next
    // action on the same screen is awaited with waitActions(2).
    bool waitActions(int count)
    {
        return waitFor([&] { return *actions >= count; });
    }
    // Opens the form from the screen and waits for its load.
    PlatformProductFormScreen *openForm(PlatformCatalogManageScreen *screen, std::optional<QString> id)
    {
        // The coroutine is started but not awaited, since it goes on for as long as the form is
        // open. Its end is seen later through actionEnded. No id means a new product.
        spawn(id ? screen->editProduct(*id) : screen->newProduct(), QStringLiteral("test"));
        auto *form = qobject_cast<PlatformProductFormScreen *>(waitTop("platformProductForm"));
        EXPECT_TRUE(form);
        if (form) {
            EXPECT_TRUE(waitFor([&] { return !form->loading(); }));
        }
        return form;
    }
    // Adds a picture from the library through the source sheet; waits until the form has it.
    void addPicture(PlatformProductFormScreen *form, QColor colour, const QString &name)
    {
        // The file is queued before the tap, so the picker already has an answer when the form
        // asks for one.
        picker.queueFile(photo(colour), name);
        int ended = 0;
        auto connection = QObject::connect(form, &PlatformProductFormScreen::actionEnded, [&ended] { ++ended; });
        click(form, "addImage");
        QWidget *sheet = waitTop("imageSourceSheet");
        ASSERT_TRUE(sheet);
        click(sheet, "fromLibrary");
        EXPECT_TRUE(waitFor([&] { return ended > 0; }));
        // The lambda refers to the local counter, so the connection must not outlive this
        // function: the form stays open and will send the signal again.
        QObject::disconnect(connection);
    }
    QJsonArray writesTo(const QString &prefix) const
    {
        QJsonArray out;
        for (const QJsonValue &r : standin.requests(prefix))
            if (r[QStringLiteral("method")].toString() != QStringLiteral("GET"))
                out.append(r);
        return out;
    }
    void shoot(const QString &name)
    {
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            // A layout that settles can ask its parent for another pass. Several rounds let nested
            // layouts reach their final size before the picture is taken.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QApplication::processEvents();
            }
            testing_support::savePng(
                navigator.get(), name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        AppTheme::apply(*qApp, false);
    }

    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    // The form hooks carry its address, so it has to outlive the forms. TearDown destroys the
    // navigator while this member still exists.
    FakeImagePicker picker;
    // Counts the actionEnded signals of the screen opened last. It is shared so that a signal
    // handler, or a test holding a copy, can go on using it after openScreen has put a new one
    // here.
    std::shared_ptr<int> actions;
};

// Opens the screen at both widths and compares the badges with a table, so the wording and the
// tone are shown not to depend on the layout.
TEST_F(PlatformCatalogManage, EachProductShowsItsPurposeAndWhetherTheStoreOffersIt)
{
    for (const int width : { 420, 1280 }) {
        PlatformCatalogManageScreen *screen = openScreen(width, 860);
        ASSERT_EQ(screen->productsView()->phase(), AsyncViewBase::Phase::content);
        QMap<QString, QWidget *> cards;
        // Cards are keyed by their product id, so the checks below do not depend on the order in
        // which the list draws them.
        for (QWidget *card : screen->productsView()->content()->findChildren<QWidget *>(QStringLiteral("productCard")))
            cards.insert(card->property("productId").toString(), card);
        struct Case {
            const char *id;
            const char *listing;
            UxTone tone;
            const char *purpose;
        };
        // The tone follows the listing and not the purpose: the three products not offered are
        // danger, each with its own reason, while rice (for sale) and tea (template and sale) are
        // both success.
        const Case cases[] = {
            { seed::kStoreTemplateProduct, "غير معروض للبيع: قالب للإدخال فقط", UxTone::danger, "قالب" },
            { seed::kStoreUnpricedProduct, "غير معروض للبيع: غير مسعّر للجملة", UxTone::danger, "للبيع" },
            { seed::kStoreInactiveProduct, "غير معروض للبيع: موقوف", UxTone::danger, "للبيع" },
            { seed::kStoreRiceProduct, "معروض للبيع في متجر المنصة", UxTone::success, "للبيع" },
            { seed::kStoreTeaProduct, "معروض للبيع في متجر المنصة", UxTone::success, "قالب + بيع" },
        };
        for (const Case &c : cases) {
            QWidget *card = cards.value(s(c.id));
            ASSERT_TRUE(card) << c.id;
            auto *listing = find<UxBadge>(card, "listingBadge");
            ASSERT_TRUE(listing) << c.id;
            EXPECT_EQ(listing->label(), s(c.listing)) << c.id;
            EXPECT_EQ(listing->tone(), c.tone) << c.id;
            EXPECT_EQ(find<UxBadge>(card, "purposeBadge")->label(), s(c.purpose)) << c.id;
        }
        EXPECT_TRUE(find<UxBadge>(cards.value(s(seed::kStoreInactiveProduct)), "inactiveBadge"));
        EXPECT_FALSE(find<UxBadge>(cards.value(s(seed::kStoreRiceProduct)), "inactiveBadge"));
        EXPECT_EQ(screen->floatingButton()->property("text").toString(), s("منتج جديد"));
        // Every seeded product, the ones the store does not offer last.
        if (width == 420) {
            // At phone width the content itself is the scroll area, so it is scrolled to its end
            // for the picture. At desktop width the window is made taller instead.
            auto *list = qobject_cast<QScrollArea *>(screen->productsView()->content());
            ASSERT_TRUE(list);
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        } else {
            navigator->resize(width, 1400);
        }
        shoot(QStringLiteral("platform-catalog-products-") + QString::number(width));
        // One floating button serves both tabs, and its text has to change with the tab.
        screen->showTab(1);
        EXPECT_EQ(screen->floatingButton()->property("text").toString(), s("فئة جديدة"));
    }
}

// Leaves an unreadable wholesale price behind a hidden box, then checks that it neither blocks the
// save nor reaches the server, while an unreadable number in a visible field does stop it.
TEST_F(PlatformCatalogManage, TheFormSendsWhatThePurposeAllowsAndRefusesNumbersThatDoNotRead)
{
    PlatformCatalogManageScreen *screen = openScreen();
    PlatformProductFormScreen *form = openForm(screen, std::nullopt);
    ASSERT_TRUE(form);
    EXPECT_EQ(find<QLabel>(form, "pageTitle")->text(), s("منتج منصة جديد"));
    QWidget *wholesale = find(form, "wholesaleBox");
    EXPECT_TRUE(wholesale->isHidden());
    form->setPurpose(QStringLiteral("both"));
    EXPECT_FALSE(wholesale->isHidden());
    type(find<QLineEdit>(form, "wholesalePrice"), QStringLiteral("abc"));
    type(find<QLineEdit>(form, "minOrderQty"), QStringLiteral("6"));
    form->setPurpose(QStringLiteral("template"));
    EXPECT_TRUE(wholesale->isHidden());

    // A single letter, one short of the two the message asks for.
    type(find<QLineEdit>(form, "name"), s("ع"));
    click(form, "save");
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, s("الاسم مطلوب (حرفان على الأقل)")));
    type(find<QLineEdit>(form, "name"), s("عسل"));
    type(find<QLineEdit>(form, "suggestedPrice"), s("abc"));
    click(form, "save");
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, s("فشل الحفظ: قيمة غير صالحة: السعر المقترح")));
    // Both refusals come before any request: neither the short name nor the unreadable price has
    // produced a write.
    EXPECT_TRUE(writesTo(QStringLiteral("/api/platform/catalog")).isEmpty());

    // Switching back shows the hidden text again; under "template" it was neither read nor sent.
    form->setPurpose(QStringLiteral("wholesale"));
    EXPECT_EQ(find<QLineEdit>(form, "wholesalePrice")->text(), QStringLiteral("abc"));
    form->setPurpose(QStringLiteral("template"));
    // Arabic digits with the Arabic decimal separator. They have to be read as 12.5, the number
    // expected in the body below.
    type(find<QLineEdit>(form, "suggestedPrice"), s("١٢٫٥"));
    click(form, "save");
    ASSERT_TRUE(waitActions(1));
    const QJsonArray writes = writesTo(QStringLiteral("/api/platform/catalog"));
    ASSERT_EQ(writes.size(), 1);
    // The whole body is compared, so an extra key would fail too. The wholesale price goes out as
    // 0 and not as the hidden "abc", and the minimum order quantity of 6 typed earlier is absent.
    EXPECT_EQ(bodyOf(writes[0]),
        (QJsonObject { { "name", s("عسل") }, { "suggestedPrice", 12.5 }, { "purpose", "template" },
            { "wholesalePrice", 0 }, { "unitOfMeasure", "piece" }, { "isActive", true } }));
    ASSERT_TRUE(waitFor([&] { return screen->productsView()->shownAgainCount() == 1; }));
    // Shown again in place: its first load and this one.
    EXPECT_EQ(screen->productsView()->loadCount(), 2);
}

// Saves a new product with two pictures, lets the second upload fail, and saves again. The second
// save must update the product already created and send just the picture that is left.
TEST_F(PlatformCatalogManage, PendingPicturesFollowTheCreateAndAFailedOneWaitsForTheNextSave)
{
    PlatformCatalogManageScreen *screen = openScreen();
    PlatformProductFormScreen *form = openForm(screen, std::nullopt);
    ASSERT_TRUE(form);
    addPicture(form, Qt::darkGreen, QStringLiteral("first.jpg"));
    addPicture(form, Qt::darkRed, QStringLiteral("second.jpg"));
    // The product has no id yet, so picked pictures stay in the form as pending instead of being
    // uploaded.
    ASSERT_EQ(form->pendingImages().size(), 2);
    EXPECT_EQ(form->findChildren<QLabel *>(QStringLiteral("pendingLabel")).size(), 2);
    EXPECT_EQ(form->findChildren<QLabel *>(QStringLiteral("pendingLabel")).first()->text(), s("بانتظار الحفظ"));
    type(find<QLineEdit>(form, "name"), s("دبس رمان"));

    // The first upload is held until the fault for the second is in place.
    const QString imagesRoute = QStringLiteral("/api/platform/catalog/products/{id}/images");
    standin.injectFault({ .method = "POST", .path = imagesRoute, .delayMs = 1500 });
    int saves = 0;
    QObject::connect(form, &PlatformProductFormScreen::saveEnded, [&saves] { ++saves; });
    click(form, "save");
    // The trailing slash keeps the create itself, a POST to ".../products", out of this wait: what
    // is awaited is the first picture's upload. While its answer is held for 1500 ms, the 503
    // below is put in place and meets the second upload.
    ASSERT_EQ(standin.awaitRequests(QStringLiteral("/api/platform/catalog/products/"), "POST", 1).size(), 1);
    standin.injectFault({ .method = "POST", .path = imagesRoute, .status = 503, .message = s("الخادم مشغول") });
    ASSERT_TRUE(waitFor([&] { return saves == 1; }));
    // The server may hold a picture whose answer did not come: the message says so, under its name.
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, s("رفع الصورة: الخادم مشغول — ") + unsureOutcomeText()));
    // The create succeeded, so the form stays open but is now an edit of a stored product: its
    // title changes, first.jpg is a saved tile and second.jpg is still pending.
    ASSERT_EQ(navigator->topRoute(), form);
    EXPECT_EQ(find<QLabel>(form, "pageTitle")->text(), s("تعديل منتج منصة"));
    ASSERT_EQ(form->pendingImages().size(), 1);
    EXPECT_EQ(form->pendingImages().first().fileName, QStringLiteral("second.jpg"));
    ASSERT_TRUE(waitFor([&] { return form->findChildren<QWidget *>(QStringLiteral("savedTile")).size() == 1; }));
    const QJsonArray firstRun = writesTo(QStringLiteral("/api/platform/catalog"));
    // Three writes: the create, the upload of first.jpg and the refused upload of second.jpg.
    ASSERT_EQ(firstRun.size(), 3);
    EXPECT_EQ(firstRun[0][QStringLiteral("path")].toString(), QStringLiteral("/api/platform/catalog/products"));
    EXPECT_EQ(
        firstRun[1][QStringLiteral("files")][0][QStringLiteral("fileName")].toString(), QStringLiteral("first.jpg"));
    navigator->resize(420, 1100);
    shoot(QStringLiteral("platform-product-form-420"));
    navigator->resize(1280, 860);
    shoot(QStringLiteral("platform-product-form-1280"));

    // Empties the log so that the writes of the second save can be counted from zero.
    standin.clearRequests();
    click(form, "save");
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(waitFor([&] { return screen->productsView()->shownAgainCount() == 1; }));
    // Shown again in place: its first load and this one.
    EXPECT_EQ(screen->productsView()->loadCount(), 2);
    const QJsonArray secondRun = writesTo(QStringLiteral("/api/platform/catalog"));
    // A PATCH and one upload. Another POST to the products here would mean the retry had created
    // the product twice, and a third write that first.jpg was sent again.
    ASSERT_EQ(secondRun.size(), 2);
    EXPECT_EQ(secondRun[0][QStringLiteral("method")].toString(), QStringLiteral("PATCH"));
    EXPECT_EQ(
        secondRun[1][QStringLiteral("files")][0][QStringLiteral("fileName")].toString(), QStringLiteral("second.jpg"));
    int named = 0;
    // Asks the server itself whether the two saves left one product of that name. Paths given to
    // call() leave out the "/api" that the logged paths begin with.
    for (const QJsonValue &p : standin
                                   .call("GET", QStringLiteral("/platform/catalog/products"), std::nullopt,
                                       standin.accessToken(s(seed::kOperatorPhone)))
                                   .array())
        named += p[QStringLiteral("name")].toString() == s("دبس رمان") ? 1 : 0;
    EXPECT_EQ(named, 1);
}

// Pictures of a stored product are written at once, without a save. So going back has to reload
// the list even though no field was saved.
TEST_F(PlatformCatalogManage, AStoredProductsPicturesReloadTheFormAndBackReloadsTheList)
{
    PlatformCatalogManageScreen *screen = openScreen();
    const QString rice = s(seed::kStoreRiceProduct);
    PlatformProductFormScreen *form = openForm(screen, rice);
    ASSERT_TRUE(form);
    EXPECT_EQ(find<QLabel>(form, "pageTitle")->text(), s("تعديل منتج منصة"));
    const QString savedName = find<QLineEdit>(form, "name")->text();
    ASSERT_FALSE(savedName.isEmpty());
    ASSERT_EQ(form->findChildren<QWidget *>(QStringLiteral("savedTile")).size(), 1);

    // An upload goes at once and the whole form reads the server again: unsaved typing is replaced.
    type(find<QLineEdit>(form, "name"), s("اسم لم يُحفظ"));
    addPicture(form, Qt::darkBlue, QStringLiteral("bag.jpg"));
    ASSERT_TRUE(waitFor([&] { return form->findChildren<QWidget *>(QStringLiteral("savedTile")).size() == 2; }));
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), savedName);
    EXPECT_TRUE(form->pendingImages().isEmpty());

    // A deletion too.
    int ended = 0;
    QObject::connect(form, &PlatformProductFormScreen::actionEnded, [&ended] { ++ended; });
    // The id is read after the upload's reload, from the record the form now holds. The counter
    // above was connected after that upload too, so it counts the deletion alone.
    const QString firstId = form->product()->value(QStringLiteral("images"))[0][QStringLiteral("id")].toString();
    spawn(form->deleteImage(firstId), QStringLiteral("test"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    EXPECT_EQ(form->findChildren<QWidget *>(QStringLiteral("savedTile")).size(), 1);
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/platform/catalog/products/images/"), "DELETE", 1).size(), 1);

    click(form, "back");
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(waitFor([&] { return screen->productsView()->shownAgainCount() == 1; }));
    // Shown again in place: its first load and this one.
    EXPECT_EQ(screen->productsView()->loadCount(), 2);
    // No PATCH in the whole test: the name typed before the upload was dropped by the reload and
    // never sent.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/platform/catalog/products/") + rice, "PATCH").isEmpty());
}

TEST_F(PlatformCatalogManage, CategoriesAreKeptByTheirDialogAndTheServerRefusesALoop)
{
    const QString token = standin.accessToken(s(seed::kOperatorPhone));
    // Creates a category directly on the server and returns its id, which becomes the next one's
    // parent. An empty parent leaves the key out of the body.
    const auto create = [&](const char *name, const QString &parent) {
        QJsonObject body { { "name", s(name) } };
        if (!parent.isEmpty())
            body.insert(QStringLiteral("parentId"), parent);
        return standin.call("POST", QStringLiteral("/platform/catalog/categories"), body, token)
            .object()[QStringLiteral("id")]
            .toString();
    };
    // A chain of three levels, made before the screen opens so that its first load already has
    // them. The loop further down needs this depth.
    const QString top = create("أدوية", {});
    const QString middle = create("مسكنات", top);
    const QString low = create("أطفال", middle);

    PlatformCatalogManageScreen *screen = openScreen();
    screen->showTab(1);
    ASSERT_TRUE(waitLoaded(screen->categoriesView()));
    bool under = false;
    for (QLabel *line : screen->categoriesView()->content()->findChildren<QLabel *>(QStringLiteral("parentLine")))
        under = under || line->text() == s("تحت: مسكنات");
    EXPECT_TRUE(under);

    // A new category: a one-letter name does nothing; the shop kinds go in the order they were chosen.
    click(screen, "addButton");
    QWidget *dialog = waitTop("platformCategoryDialog");
    ASSERT_TRUE(dialog);
    // The last term is the three categories made above, so creating another one before the screen
    // opens changes this sum.
    EXPECT_EQ(find<QComboBox>(dialog, "parent")->count(), 1 + 4 + 3);
    type(find<QLineEdit>(dialog, "name"), s("ب"));
    click(dialog, "save");
    EXPECT_EQ(navigator->topRoute(), dialog);
    type(find<QLineEdit>(dialog, "name"), s("حليب أطفال"));
    // The sort order must be a whole number: 2.5 is refused inside the dialog, which stays open
    // with the message, while the negative -3 below is accepted and sent as it is.
    type(find<QLineEdit>(dialog, "sortOrder"), QStringLiteral("2.5"));
    click(dialog, "save");
    EXPECT_EQ(navigator->topRoute(), dialog);
    EXPECT_EQ(find<QLabel>(dialog, "dialogError")->text(), s("فشل الحفظ: قيمة غير صالحة: ترتيب الفرز"));
    type(find<QLineEdit>(dialog, "sortOrder"), QStringLiteral("-3"));
    click(dialog, "kind-pharmacy");
    click(dialog, "kind-bakery");
    for (const int width : { 420, 1280 }) {
        navigator->resize(width, 860);
        shoot(QStringLiteral("platform-category-dialog-") + QString::number(width));
    }
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    // The last POST is taken, so the categories created at the start of the test cannot be
    // mistaken for the dialog's write.
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/platform/catalog/categories"), "POST", 1);
    const QJsonObject sent = bodyOf(posts.last());
    // Bakery is expected before pharmacy although pharmacy was tapped first, so the order of the
    // taps does not decide the order sent.
    EXPECT_EQ(sent[QStringLiteral("targetCompanyTypes")], (QJsonArray { "bakery", "pharmacy" }));
    EXPECT_EQ(sent[QStringLiteral("sortOrder")].toInt(), -3);
    ASSERT_TRUE(waitFor([&] { return screen->categoriesView()->shownAgainCount() == 1; }));

    // Moving the top category under its own grandchild: the dialog offers it, the server refuses.
    QJsonObject topRecord;
    // editCategory takes the category's record and not its id, so the record is fetched from the
    // server first.
    for (const QJsonValue &c :
        standin.call("GET", QStringLiteral("/platform/catalog/categories"), std::nullopt, token).array())
        if (c[QStringLiteral("id")].toString() == top)
            topRecord = c.toObject();
    spawn(screen->editCategory(topRecord), QStringLiteral("test"));
    dialog = waitTop("platformCategoryDialog");
    ASSERT_TRUE(dialog);
    auto *parents = find<QComboBox>(dialog, "parent");
    // The dialog leaves out the category being edited but not its descendants. Choosing the lowest
    // one would close the circle top, middle, low, top, which the server has to refuse.
    EXPECT_EQ(parents->findData(top), -1);
    parents->setCurrentIndex(parents->findData(low));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(2));
    EXPECT_TRUE(
        testing_support::takeSnackBar(*navigator, s("فشل: لا يمكن نقل الفئة تحت نفسها أو تحت إحدى فئاتها الفرعية")));
    // Still 1, from the new category: a refused move ends the action without loading the list
    // again.
    EXPECT_EQ(screen->categoriesView()->shownAgainCount(), 1);
}

// A page left while its write is on its way, whichever of its deletion and the write's answer comes
// first: the write goes on to its end (a new product's pictures follow its create), and nothing of the
// page runs again: its coroutine stops, no message reaches the bar and it says no action ended.
TEST_F(PlatformCatalogManage, APageLeftWhileItsWriteIsOnItsWayIsNotTouchedAgain)
{
    using testing_support::LeftPage;
    const QString token = standin.accessToken(s(seed::kOperatorPhone));
    // Finds a record on the server by name. An empty object means there is none, which the checks
    // below rely on.
    const auto named = [&](const QString &list, const QString &name) {
        for (const QJsonValue &record : standin.call("GET", list, std::nullopt, token).array()) {
            if (record[QStringLiteral("name")].toString() == name)
                return record.toObject();
        }
        return QJsonObject();
    };
    // What a case hands back while its write is still running: a pointer that turns null when the
    // page is deleted, the task that tells whether the page's coroutine stopped, and the counter
    // of its signals.
    struct Started {
        QPointer<QWidget> page;
        QCoro::Task<bool> stopped;
        // How many times the page said an action or a save ended.
        std::shared_ptr<int> ended;
    };
    // The three steps run in order: start opens the page and sets off its write, leave takes the
    // page away, and check asks the server whether the write was carried out.
    struct Case {
        const char *what;
        const char *write;
        std::function<Started(const QString &name)> start;
        std::function<void()> leave;
        std::function<void(const QString &name)> check;
    };
    const Case cases[] = {
        { "a new category", "/api/platform/catalog/categories",
            [&](const QString &name) {
                PlatformCatalogManageScreen *screen = openScreen();
                screen->showTab(1);
                // The task has to be running before the dialog can appear, so it is kept here and
                // the dialog is filled in afterwards. The counter is the one openScreen has just
                // made.
                Started started { screen, testing_support::stoppedWithPage(screen->editCategory(std::nullopt)),
                    actions };
                QWidget *dialog = waitTop("platformCategoryDialog");
                type(find<QLineEdit>(dialog, "name"), name);
                click(dialog, "save");
                return started;
            },
            [&] { navigator->replace(new QWidget); },
            [&](const QString &name) {
                EXPECT_FALSE(named(QStringLiteral("/platform/catalog/categories"), name).isEmpty());
            } },
        { "a new product and its picture", "/api/platform/catalog/products",
            [&](const QString &name) {
                PlatformProductFormScreen *form = openForm(openScreen(), std::nullopt);
                addPicture(form, Qt::darkYellow, QStringLiteral("jar.jpg"));
                type(find<QLineEdit>(form, "name"), name);
                auto saves = std::make_shared<int>(0);
                QObject::connect(form, &PlatformProductFormScreen::saveEnded, [saves] { ++*saves; });
                // save() is called directly and not by a tap, because the test needs its task to
                // see how the coroutine ends.
                return Started { form, testing_support::stoppedWithPage(form->save()), saves };
            },
            [&] { navigator->pop(); },
            [&](const QString &name) {
                const QString id
                    = named(QStringLiteral("/platform/catalog/products"), name)[QStringLiteral("id")].toString();
                ASSERT_FALSE(id.isEmpty());
                const QJsonObject product
                    = standin.call("GET", QStringLiteral("/platform/catalog/products/") + id, std::nullopt, token)
                          .object();
                // The picture is uploaded after the create, by which time the page has been left.
                // Finding it on the product shows that the rest of the write went on without the
                // page.
                EXPECT_EQ(product[QStringLiteral("images")].toArray().size(), 1);
            } },
    };
    int made = 0;
    for (const LeftPage order : { LeftPage::deletedFirst, LeftPage::answeredFirst }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + testing_support::nameOf(order));
            const QString name = s("صنف متروك ") + QString::number(++made);
            const QString write = QLatin1String(c.write);
            // The delay holds the answer back long enough for the page to be left in between.
            standin.injectFault({ .method = "POST", .path = write, .delayMs = 800 });
            Started started = c.start(name);
            // The request must have reached the server before the page goes, otherwise the round
            // would not be leaving a write that is on its way.
            ASSERT_EQ(standin.awaitRequests(write, "POST", 1).size(), 1);
            const int endedBefore = *started.ended;
            c.leave();
            EXPECT_TRUE(testing_support::awaitLeft(std::move(started.stopped), order));
            // The order was the one asked for.
            EXPECT_EQ(started.page.isNull(), order == LeftPage::deletedFirst);
            // In the other order the page is still alive at this point. Sending the posted
            // deferred deletes finishes it off, so from here both orders are checked alike.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(started.page);
            EXPECT_EQ(*started.ended, endedBefore);
            c.check(name);
            // openScreen holds the messages, so one shown late by the left page would still be
            // found, either waiting in the queue or on the bar.
            EXPECT_EQ(navigator->queuedSnackBars(), 0);
            EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
            // The next round waits for one POST to its path and must not count this round's.
            standin.clearRequests();
        }
    }
}
