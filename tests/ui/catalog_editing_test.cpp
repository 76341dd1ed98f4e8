// The catalog's second half against the stand-in: categories with their pictures, the attribute
// tabs, and inside the product form the variants, the pictures (queued for a new product, uploaded
// at once for a stored one) and the dates and details read from a photo, with the photo readers'
// replies chosen by the test. Pictures of each at phone and desktop width, light and dark.

#include "screens/catalog/attributes_screen.h"
#include "screens/catalog/categories_screen.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/catalog/products_list_screen.h"
#include "screens/knowledge/knowledge_screen.h"
#include "screens/staff/branches_screen.h"
#include "seed_ids.h"
#include "services/image_picker.h"
#include "support/app_harness.h"
#include "support/lost_answer_support.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_form_parts.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/ux_date_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {

using testing_support::waitFor;

// Encodes a plain one-colour image in memory, so the tests need no picture files. `format` decides
// what the bytes really are and has no tie to the file name queued with them, which lets a test
// pair JPEG bytes with a PNG name.
QByteArray photo(QColor colour, const char *format = "jpg", QSize size = QSize(640, 480))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

using testing_support::bodyOf;

class CatalogEditing : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(s(seed::kOwnerPhone), QStringLiteral("demo1234"), false)));
        // Signing in starts a sync. Waiting it out means the pages open on a state that has
        // stopped syncing, so its work does not mix with what a test measures.
        ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
    }

    void TearDown() override
    {
        navigator.reset();
        harness.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Every page opened through the helpers gets a new navigator, so pointers to a page, dialog or
    // view of an earlier one dangle after this call.
    void showNavigator(int width, int height)
    {
        // Without this reset, make_unique would build the new navigator while the old one and its
        // pages were still alive, since the assignment destroys the old one last.
        navigator.reset();
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        // Held, so no message leaves before the test has read it; waitSnack() lets each go once read.
        testing_support::holdSnackBars(*navigator);
        // Sized before it is shown, so the page is laid out from the start at the width under
        // test.
        navigator->resize(width, height);
        navigator->show();
    }

    // Opens the form on a stored product, or on a new one when `id` is empty, and returns once its
    // loading has ended. The wait is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value, so a form that failed to load is still returned.
    ProductFormScreen *openForm(std::optional<QString> id, int width = 420, int height = 900)
    {
        showNavigator(width, height);
        ProductFormHooks hooks;
        hooks.imagePicker = &picker;
        auto *form = new ProductFormScreen(harness->state, std::move(id), std::move(hooks));
        // The future of the push finishes when the form closes. Tests await it to see a save close
        // the form, or check that it is unfinished to see that the form stayed open.
        result = navigator->push(form);
        // A new counter for each form, shared with the lambda by value. A late signal from an
        // earlier form would raise that form's own counter and not the one the current test waits
        // on.
        actions = std::make_shared<int>(0);
        QObject::connect(form, &ProductFormScreen::actionEnded, [count = actions] { ++*count; });
        EXPECT_TRUE(waitFor([&] { return !form->loading(); }));
        return form;
    }

    // Puts a section at the root of a new navigator and counts its ended actions from zero. Unlike
    // openForm() it does not wait for the content: callers follow it with waitLoaded() on the view
    // they need. `T` must be constructible from the app state and have an `actionEnded` signal.
    template<typename T> T *openSection(int width = 420, int height = 860)
    {
        showNavigator(width, height);
        auto *screen = new T(harness->state);
        navigator->replace(screen);
        actions = std::make_shared<int>(0);
        QObject::connect(screen, &T::actionEnded, [count = actions] { ++*count; });
        return screen;
    }

    // Searches all descendants and gives null for a null root, so a lookup inside a widget that
    // was not found yields null again and the caller's check catches it.
    template<typename T = QWidget> T *find(QWidget *root, const char *name)
    {
        return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // The ASSERT leaves this helper alone, not the calling test: a missing button is recorded as a
    // failure and the test runs on.
    void click(QWidget *root, const char *name)
    {
        auto *button = find<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name;
        testing_support::click(button);
    }

    // Replaces the whole content of a field as a user would, so the signals of real editing fire.
    // Select-all and Backspace clear it, then the text arrives as one input-method commit, which
    // carries Arabic as well as Latin text without mapping letters to keys.
    void type(QLineEdit *field, const QString &text)
    {
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // An empty text means "clear the field": the Backspace has already done that.
        if (!text.isEmpty()) {
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(field, &event);
        }
    }

    // Waits for the route on top to have this object name. The result of the wait is dropped on
    // purpose: on a timeout `found` is null from the last look, and callers assert on the pointer.
    QWidget *waitTop(const char *name)
    {
        QWidget *found = nullptr;
        waitFor([&] {
            QWidget *top = navigator->topRoute();
            found = top && top->objectName() == QLatin1String(name) ? top : nullptr;
            return found != nullptr;
        });
        return found;
    }

    // Runs an action of a page and answers the source sheet with the library.
    void fromLibrary()
    {
        // The sheet exists only once a picking action is running, so the action is spawned first
        // and this is called after it.
        QWidget *sheet = waitTop("imageSourceSheet");
        ASSERT_TRUE(sheet);
        click(sheet, "fromLibrary");
    }

    // `count` is the total since the page was opened, not since the last wait. A test that runs
    // three actions in turn therefore waits for 1, 2 and 3; waiting for 1 again would return at
    // once.
    bool waitActions(int count)
    {
        return waitFor([&] { return *actions >= count; });
    }

    // Waits until `text` shows in the message bar (or one starting with it, with `prefix`), keeps the
    // whole message in lastSnack and lets it go, so the next wait reads the next message.
    bool waitSnack(const QString &text, bool prefix = false)
    {
        const ::testing::AssertionResult seen = testing_support::showsSnackBar(*navigator, text, prefix);
        if (!seen) {
            // Recorded here as well as returned, so the test fails even where the caller ignores
            // the result, with the text that was seen.
            ADD_FAILURE() << seen.message();
            return false;
        }
        // Read before the dismissal, which takes the message off the bar. Tests look into
        // lastSnack when they waited for a prefix and want to check the rest.
        lastSnack = navigator->currentSnackBarText();
        testing_support::dismissSnackBar(*navigator);
        return true;
    }

    // The phase alone is not enough: a view that reads again keeps its content and reports only
    // `refreshing`. A null view counts as not loaded, which covers a tab whose view has not been
    // made yet.
    bool waitLoaded(AsyncViewBase *view)
    {
        return view && waitFor([&] { return view->phase() != AsyncViewBase::Phase::loading && !view->refreshing(); });
    }

    // Scrolls the form so `name` shows; none: to the end.
    void scrollTo(QWidget *form, const char *name)
    {
        auto *scroll = form->findChild<QScrollArea *>(QStringLiteral("form"));
        ASSERT_TRUE(scroll);
        // Lets pending layout run first, because the position scrolled to is taken from the
        // widgets' current geometry.
        QApplication::processEvents();
        if (name)
            scroll->ensureWidgetVisible(form->findChild<QWidget *>(QLatin1String(name)), 0, 200);
        else {
            // The scroll bar's maximum follows the content's size. Resizing the content and
            // letting the events run brings it up to date; otherwise "the end" could be the end of
            // an older, shorter layout.
            scroll->widget()->adjustSize();
            QApplication::processEvents();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    }

    // Applies the theme, lets the layout settle and saves the picture with the theme in its name,
    // so one name can be used for both themes. The theme stays applied afterwards.
    void shoot(const QString &name, bool dark)
    {
        AppTheme::apply(*qApp, dark);
        // Layouts settle over a few turns (a frame bar placed after its page).
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        testing_support::savePng(navigator.get(), name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }

    // Declared before the navigator, so plain member destruction also takes the pages down before
    // the state they use.
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    FakeImagePicker picker;
    // The future of the last form pushed by openForm(); openSection() leaves it untouched.
    SharedFuture<QVariant> result;
    // Ended actions of the page opened last. It is replaced, not reset, on each opening, so
    // waiting on it makes sense only after openForm() or openSection().
    std::shared_ptr<int> actions;
    QString lastSnack;
};

// ---------------------------------------------------------------------------------------------
// Categories

TEST_F(CatalogEditing, ACategoryIsCreatedWithItsPictureNamedForItsBytes)
{
    auto *screen = openSection<CategoriesScreen>();
    screen->setImagePicker(&picker);
    ASSERT_TRUE(waitLoaded(screen->view()));
    // Taken after the first load, so the check below counts exactly one further read for the save:
    // the create and the picture share it.
    const int before = screen->view()->loadCount();
    // JPEG bytes under a PNG name go up as what they are.
    picker.queueFile(photo(Qt::darkGreen), QStringLiteral("x.png"));
    spawn(screen->addOrEdit(std::nullopt), QStringLiteral("test"));
    QWidget *dialog = waitTop("categoryDialog");
    ASSERT_TRUE(dialog);
    click(dialog, "pickPicture");
    // The caption turns to "change the picture" once the picked file has been taken. Saving before
    // that could send the category without its picture.
    ASSERT_TRUE(waitFor([&] { return find<QAbstractButton>(dialog, "pickPicture")->text() == s("تغيير الصورة"); }));
    type(find<QLineEdit>(dialog, "name"), s("ألبان"));
    // An Arabic-Indic three with a space on both sides: it must reach the server as the number 3,
    // as the body compared below shows.
    type(find<QLineEdit>(dialog, "sortOrder"), s(" ٣ "));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    EXPECT_EQ(screen->view()->loadCount(), before + 1);

    const QJsonArray creates = standin.awaitRequests(QStringLiteral("/api/me/catalog/categories"), "POST", 2);
    ASSERT_EQ(creates.size(), 2); // the create, then the picture
    const QJsonObject body = bodyOf(creates[0]);
    EXPECT_EQ(body,
        (QJsonObject {
            { "name", s("ألبان") }, { "parentId", QJsonValue::Null }, { "sortOrder", 3 }, { "isActive", true } }));
    const QJsonObject file = creates[1][QStringLiteral("files")][0].toObject();
    // The queued name was x.png. The upload carries x.jpg and image/jpeg, both taken from the
    // bytes.
    EXPECT_EQ(file[QStringLiteral("fileName")].toString(), QStringLiteral("x.jpg"));
    EXPECT_EQ(file[QStringLiteral("contentType")].toString(), QStringLiteral("image/jpeg"));
    // No source sheet is answered in this test: the category dialog goes straight to the library,
    // and asks for a picture at most 1920 wide.
    EXPECT_EQ(picker.requests().at(0).source, ImageSource::library);
    EXPECT_EQ(picker.requests().at(0).maxWidth, 1920);
    ASSERT_TRUE(waitLoaded(screen->view()));
    EXPECT_TRUE(find<ProductImage>(screen->view()->content(), "categoryImage"));
}

TEST_F(CatalogEditing, ACategorySavedWhosePictureFailsSaysSoAndShowsIt)
{
    auto *screen = openSection<CategoriesScreen>();
    screen->setImagePicker(&picker);
    ASSERT_TRUE(waitLoaded(screen->view()));
    // Only the picture's route is made to fail. The create before it succeeds, which gives the
    // half-done save this test is about.
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/catalog/categories/{id}/image"),
        .status = 413,
        .message = s("الملف كبير") });
    picker.queueFile(photo(Qt::red), QStringLiteral("a.jpg"));
    // A HEIC file is refused with the library's message; the dialog stays open.
    QByteArray heic("\0\0\0\x18"
                    "ftypheic\0\0\0\0mif1heic",
        24);
    // The bytes above hold zeros, so their length is passed explicitly; read as a C string they
    // would end at the first one. The literal is split after `\x18` because the `f` that follows
    // is a hex digit and would be read as part of the escape.
    picker.queueFile(heic, QStringLiteral("IMG.HEIC"));
    spawn(screen->addOrEdit(std::nullopt), QStringLiteral("test"));
    QWidget *dialog = waitTop("categoryDialog");
    ASSERT_TRUE(dialog);
    click(dialog, "pickPicture");
    ASSERT_TRUE(waitFor([&] { return picker.requests().size() == 1; }));
    // The first picture must be in place before the second press, since the queue hands out one
    // file per pick, in order.
    ASSERT_TRUE(waitFor([&] { return find<QAbstractButton>(dialog, "pickPicture")->text() == s("تغيير الصورة"); }));
    click(dialog, "pickPicture");
    ASSERT_TRUE(waitSnack(s("تَعَذَّر فَتح المَعرِض: "), true));
    EXPECT_TRUE(lastSnack.contains(QStringLiteral("HEIC")));
    ASSERT_EQ(navigator->topRoute(), dialog);
    type(find<QLineEdit>(dialog, "name"), s("مجمدات"));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    // This message can come only from an upload that was tried, so the first picture was still
    // chosen after the HEIC file had been refused.
    EXPECT_TRUE(waitSnack(s("فشل رفع الصورة: الملف كبير")));
    // The category was saved: the list reads again and shows it.
    ASSERT_TRUE(waitLoaded(screen->view()));
    bool shown = false;
    for (QLabel *name : screen->view()->content()->findChildren<QLabel *>(QStringLiteral("categoryName")))
        shown = shown || name->text() == s("مجمدات");
    EXPECT_TRUE(shown);
}

// The picture of a saved category whose answer was lost (a 500) may be on the server: said under the
// name of what was written, never as a failure.
TEST_F(CatalogEditing, ACategorysPictureWhoseAnswerWasLostIsSaidUnderItsName)
{
    auto *screen = openSection<CategoriesScreen>();
    screen->setImagePicker(&picker);
    ASSERT_TRUE(waitLoaded(screen->view()));
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/catalog/categories/{id}/image"),
        .status = 500,
        .message = s("خطأ داخلي"),
        .afterHandler = true });
    picker.queueFile(photo(Qt::red), QStringLiteral("a.jpg"));
    spawn(screen->addOrEdit(std::nullopt), QStringLiteral("test"));
    QWidget *dialog = waitTop("categoryDialog");
    ASSERT_TRUE(dialog);
    click(dialog, "pickPicture");
    ASSERT_TRUE(waitFor([&] { return find<QAbstractButton>(dialog, "pickPicture")->text() == s("تغيير الصورة"); }));
    type(find<QLineEdit>(dialog, "name"), s("معلبات"));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    EXPECT_TRUE(waitSnack(s("رفع الصورة: خطأ داخلي — ") + unsureOutcomeText()));
}

TEST_F(CatalogEditing, CategoryRulesRefuseBeforeSendingAndTheServerRefusesACycle)
{
    // Both categories are made straight at the server before the page opens, so its first read
    // already has them. Paths given to call() leave out the `/api` that recorded requests and
    // faults carry.
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    const QJsonObject parent
        = standin.call("POST", QStringLiteral("/me/catalog/categories"), QJsonObject { { "name", s("أم") } }, token)
              .object();
    const QString parentId = parent[QStringLiteral("id")].toString();
    const QJsonObject child = standin
                                  .call("POST", QStringLiteral("/me/catalog/categories"),
                                      QJsonObject { { "name", s("ابنة") }, { "parentId", parentId } }, token)
                                  .object();
    auto *screen = openSection<CategoriesScreen>();
    ASSERT_TRUE(waitLoaded(screen->view()));
    spawn(screen->addOrEdit(parent), QStringLiteral("test"));
    QWidget *dialog = waitTop("categoryDialog");
    ASSERT_TRUE(dialog);
    auto *parents = find<QComboBox>(dialog, "parent");
    // The category is never offered as its own parent.
    EXPECT_EQ(parents->findData(parentId), -1);
    // A sort order that is not a whole number keeps the dialog open with a message.
    type(find<QLineEdit>(dialog, "sortOrder"), QStringLiteral("2.5"));
    // The refusal happens in the dialog. The single PATCH counted at the end confirms that this
    // press sent nothing.
    click(dialog, "save");
    EXPECT_EQ(navigator->topRoute(), dialog);
    EXPECT_FALSE(find<QLabel>(dialog, "dialogError")->text().isEmpty());
    type(find<QLineEdit>(dialog, "sortOrder"), QString());
    // The dialog does offer the child as a parent, though that closes a circle. Finding it is left
    // to the server, whose refusal is shown after the failure prefix.
    parents->setCurrentIndex(parents->findData(child[QStringLiteral("id")].toString()));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(waitSnack(s("فشل: "), true));
    EXPECT_TRUE(lastSnack.contains(s("أمّاً"))) << lastSnack.toStdString();
    const QJsonArray patches
        = standin.awaitRequests(QStringLiteral("/api/me/catalog/categories/") + parentId, "PATCH", 1);
    ASSERT_EQ(patches.size(), 1);
    // The emptied sort order goes up as 0. The check after it makes sure that the dialog's own
    // `__image` entry does not leak into the body.
    EXPECT_EQ(bodyOf(patches[0])[QStringLiteral("sortOrder")], 0);
    EXPECT_FALSE(bodyOf(patches[0]).contains(QStringLiteral("__image")));
}

// ---------------------------------------------------------------------------------------------
// Leaving a page while its write is on its way

// Each page whose intent takes a write (or a write and its pictures) is left while the first write is
// held by the server: the page is destroyed, the intent still goes on to its end, and nothing of the
// page runs once it has gone (its coroutine stops, and no message of it reaches the bar).
TEST_F(CatalogEditing, AnIntentGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    // Finds a record by its name or, for articles, its title. An empty object stands for "not
    // there", which lets the checks below use isEmpty() and read missing keys without a special
    // case.
    const auto named = [&](const QString &list, const QString &name) {
        for (const QJsonValue &record : standin.call("GET", list, std::nullopt, token).array()) {
            if (record[QStringLiteral("name")].toString() == name || record[QStringLiteral("title")].toString() == name)
                return record.toObject();
        }
        return QJsonObject();
    };
    const auto section = [&](QWidget *screen) {
        showNavigator(420, 860);
        navigator->replace(screen);
        return screen;
    };
    // What a case hands back: a guarded pointer that turns null when the page is destroyed, and
    // the running intent, kept so that its end can be awaited after the page is gone.
    struct Started {
        QPointer<QWidget> page;
        PageTask<> intent;
    };
    struct Case {
        const char *what;
        const char *write; // the route of the write the page is left during
        std::function<Started()> start;
        std::function<void()> leave;
        std::function<void()> check;
    };
    // Sections sit at the root and are left by putting another widget there; the product form was
    // pushed and is left with pop().
    const auto replaced = [&] { navigator->replace(new QWidget); };
    const Case cases[] = {
        { "a category and its picture", "/api/me/catalog/categories",
            [&] {
                auto *screen = static_cast<CategoriesScreen *>(section(new CategoriesScreen(harness->state)));
                screen->setImagePicker(&picker);
                picker.queueFile(photo(Qt::darkGreen), QStringLiteral("x.jpg"));
                // Calling addOrEdit() already opens the dialog, so the task is stored first and
                // the dialog is then driven while the task waits for it.
                Started started { screen, screen->addOrEdit(std::nullopt) };
                QWidget *dialog = waitTop("categoryDialog");
                click(dialog, "pickPicture");
                waitFor([&] { return find<QAbstractButton>(dialog, "pickPicture")->text() == s("تغيير الصورة"); });
                type(find<QLineEdit>(dialog, "name"), s("معلبات"));
                click(dialog, "save");
                return started;
            },
            replaced,
            [&] {
                // The picture goes up in a second POST after the create, so the check waits for
                // both before it asks the server for the category's image.
                standin.awaitRequests(QStringLiteral("/api/me/catalog/categories"), "POST", 2);
                EXPECT_FALSE(named(QStringLiteral("/me/catalog/categories"), s("معلبات"))[QStringLiteral("imageUrl")]
                                 .toString()
                                 .isEmpty());
            } },
        { "a new product and its pictures", "/api/me/catalog/products",
            [&] {
                auto *form = openForm(std::nullopt);
                // Both pictures are queued in the form before it is saved, so their uploads are
                // still to come when the page is left during the create. The check then expects
                // both on the stored product.
                for (int i = 1; i <= 2; ++i) {
                    picker.queueFile(photo(Qt::blue), QStringLiteral("p.jpg"));
                    spawn(form->pickAndUploadImage(), QStringLiteral("test"));
                    fromLibrary();
                    waitActions(i);
                }
                type(find<QLineEdit>(form, "name"), s("مربى مشمش"));
                return Started { form, form->save() };
            },
            [&] { navigator->pop(); },
            [&] {
                const QString id
                    = named(QStringLiteral("/me/catalog/products"), s("مربى مشمش"))[QStringLiteral("id")].toString();
                ASSERT_FALSE(id.isEmpty());
                const QJsonObject product
                    = standin.call("GET", QStringLiteral("/me/catalog/products/") + id, std::nullopt, token).object();
                EXPECT_EQ(product[QStringLiteral("images")].toArray().size(), 2);
            } },
        { "an attribute value", "/api/me/catalog/colors",
            [&] {
                auto *screen = static_cast<AttributesScreen *>(section(new AttributesScreen(harness->state)));
                Started started { screen, screen->addOrEdit(0, std::nullopt) };
                QWidget *dialog = waitTop("attributeDialog");
                type(find<QLineEdit>(dialog, "name"), s("كحلي"));
                click(dialog, "save");
                return started;
            },
            replaced, [&] { EXPECT_FALSE(named(QStringLiteral("/me/catalog/colors"), s("كحلي")).isEmpty()); } },
        { "a branch", "/api/me/staff/branches",
            [&] {
                auto *screen = static_cast<BranchesScreen *>(section(new BranchesScreen(harness->state)));
                Started started { screen, screen->addOrEdit() };
                QWidget *dialog = waitTop("branchDialog");
                type(find<QLineEdit>(dialog, "name"), s("فرع الشعلان"));
                click(dialog, "save");
                return started;
            },
            replaced, [&] { EXPECT_FALSE(named(QStringLiteral("/me/staff/branches"), s("فرع الشعلان")).isEmpty()); } },
        { "an article", "/api/me/ai/knowledge",
            [&] {
                auto *screen = static_cast<KnowledgeScreen *>(section(new KnowledgeScreen(harness->state)));
                Started started { screen, screen->addOrEdit(std::nullopt) };
                QWidget *dialog = waitTop("articleDialog");
                type(find<QLineEdit>(dialog, "title"), s("الدفع"));
                find<QPlainTextEdit>(dialog, "body")->setPlainText(s("نقداً أو تحويلاً"));
                click(dialog, "save");
                return started;
            },
            replaced, [&] { EXPECT_FALSE(named(QStringLiteral("/me/ai/knowledge"), s("الدفع")).isEmpty()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString write = QLatin1String(c.write);
        // The delay holds the write at the server long enough to leave the page in the middle of
        // it.
        standin.injectFault({ .method = "POST", .path = write, .delayMs = 800 });
        Started started = c.start();
        // Leaving only after the request has arrived makes sure that the write was really under
        // way; earlier, the page could go before anything had been sent.
        ASSERT_EQ(standin.awaitRequests(write, "POST", 1).size(), 1);
        c.leave();
        // Pages are destroyed through deleteLater(). Delivering those events here makes the
        // destruction happen now, so the null check that follows does not depend on the event
        // loop's timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(started.page);
        // The page's coroutine ends with PageGone instead of running on into a destroyed page.
        // Awaiting it also keeps one case's task from running into the next.
        EXPECT_THROW(testing_support::awaitValue(std::move(started.intent)), PageGone);
        c.check();
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        standin.clearRequests();
    }
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST_F(CatalogEditing, TabsKeepTheirListsAndAnEmptiedCodeIsNotSent)
{
    auto *screen = openSection<AttributesScreen>();
    ASSERT_TRUE(waitLoaded(screen->view(0)));
    // A tab's view is made when the tab is first shown, so it is still null here.
    EXPECT_FALSE(screen->view(1));
    screen->showTab(1);
    ASSERT_TRUE(waitLoaded(screen->view(1)));
    screen->showTab(2);
    ASSERT_TRUE(waitLoaded(screen->view(2)));
    screen->showTab(1);
    screen->showTab(0);
    QApplication::processEvents();
    // Going back to tabs 1 and 0 added no request: one read per list although two of them were
    // shown twice.
    for (const char *path : { "/api/me/catalog/colors", "/api/me/catalog/sizes", "/api/me/catalog/models" })
        EXPECT_EQ(standin.awaitRequests(QLatin1String(path), "GET", 1).size(), 1) << path;

    spawn(screen->addOrEdit(0, std::nullopt), QStringLiteral("test"));
    QWidget *dialog = waitTop("attributeDialog");
    ASSERT_TRUE(dialog);
    type(find<QLineEdit>(dialog, "name"), s("أخضر"));
    type(find<QLineEdit>(dialog, "hexCode"), QStringLiteral("#0f0"));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(waitLoaded(screen->view(0)));
    QWidget *swatch = find(screen->view(0)->content(), "swatch");
    ASSERT_TRUE(swatch);
    // In the short form each digit is doubled: #0f0 becomes 00 ff 00, and with full opacity
    // 0xFF00FF00.
    EXPECT_EQ(swatch->property("rgb").toUInt(), 0xFF00FF00u);
    const QJsonObject color = standin.awaitRequests(QStringLiteral("/api/me/catalog/colors"), "POST", 1)[0].toObject();
    // The code is sent as typed. Widening it to six digits concerns the drawing of the swatch, and
    // the edit dialog below shows `#0f0` again.
    EXPECT_EQ(bodyOf(color), (QJsonObject { { "name", s("أخضر") }, { "hexCode", "#0f0" } }));
    const QJsonObject stored = standin
                                   .call("GET", QStringLiteral("/me/catalog/colors"), std::nullopt,
                                       standin.accessToken(s(seed::kOwnerPhone)))
                                   .array()[0]
                                   .toObject();

    spawn(screen->addOrEdit(0, stored), QStringLiteral("test"));
    dialog = waitTop("attributeDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(find<QLineEdit>(dialog, "hexCode")->text(), QStringLiteral("#0f0"));
    type(find<QLineEdit>(dialog, "hexCode"), QString());
    click(dialog, "save");
    ASSERT_TRUE(waitActions(2));
    const QJsonArray patches = standin.awaitRequests(
        QStringLiteral("/api/me/catalog/colors/") + stored[QStringLiteral("id")].toString(), "PATCH", 1);
    ASSERT_EQ(patches.size(), 1);
    // The whole body is compared, so a `hexCode` sent as an empty string or as null would fail
    // here as well.
    EXPECT_EQ(bodyOf(patches[0]), (QJsonObject { { "name", s("أخضر") } }));
}

// ---------------------------------------------------------------------------------------------
// Variants and pictures in the product form

TEST_F(CatalogEditing, VariantBodiesAndAnUnsavedNameSurvivesVariantAndPictureWrites)
{
    auto *form = openForm(QString::fromLatin1(seed::kRiceProduct));
    auto *name = find<QLineEdit>(form, "name");
    // Typed and left unsaved. Both writes that follow refresh parts of the form, and this text
    // must outlast them.
    type(name, s("أرز مصري — لم يُحفظ"));

    // A price that does not read keeps the dialog open; an empty SKU and no colour send a null colour.
    spawn(form->addVariant(), QStringLiteral("test"));
    QWidget *dialog = waitTop("variantDialog");
    ASSERT_TRUE(dialog);
    // The dialog has no colour field here, yet the body must still name the colour as null, as
    // checked below.
    EXPECT_FALSE(find(dialog, "color"));
    auto *size = find<QComboBox>(dialog, "size");
    ASSERT_TRUE(size);
    // findData() gives -1 for an unknown id, which would clear the selection; the sizeId check
    // below would then fail.
    size->setCurrentIndex(size->findData(QStringLiteral("sz-grocery-250ml")));
    type(find<QLineEdit>(dialog, "price"), QStringLiteral("abc"));
    click(dialog, "save");
    EXPECT_EQ(navigator->topRoute(), dialog);
    EXPECT_FALSE(find<QLabel>(dialog, "dialogError")->text().isEmpty());
    // An emptied price is valid where "abc" was not: it means no price of the variant's own, and
    // `priceOverride` is left out of the body.
    type(find<QLineEdit>(dialog, "price"), QString());
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    const QJsonArray posts = standin.awaitRequests(
        QStringLiteral("/api/me/catalog/products/") + QLatin1String(seed::kRiceProduct) + QStringLiteral("/variants"),
        "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject sent = bodyOf(posts[0]);
    // A missing key reads as undefined, for which isNull() is false. The check therefore demands
    // that `colorId` is present and null, unlike `sku` and `priceOverride`, which must be absent.
    EXPECT_TRUE(sent.value(QStringLiteral("colorId")).isNull());
    EXPECT_EQ(sent.value(QStringLiteral("sizeId")), QStringLiteral("sz-grocery-250ml"));
    EXPECT_FALSE(sent.contains(QStringLiteral("sku")));
    EXPECT_FALSE(sent.contains(QStringLiteral("priceOverride")));
    EXPECT_EQ(form->findChildren<QWidget *>(QStringLiteral("variantCard")).size(), 2);
    EXPECT_EQ(name->text(), s("أرز مصري — لم يُحفظ"));

    // A stored product's upload adds a tile drawn from the stand-in's media path.
    picker.queueFile(photo(Qt::blue), QStringLiteral("rice.jpg"));
    spawn(form->pickAndUploadImage(), QStringLiteral("test"));
    fromLibrary();
    // The second action of the same form, after the variant's save, hence 2.
    ASSERT_TRUE(waitActions(2));
    EXPECT_EQ(name->text(), s("أرز مصري — لم يُحفظ"));
    const auto tiles = form->findChildren<QWidget *>(QStringLiteral("storedTile"));
    ASSERT_EQ(tiles.size(), 1);
    auto *image = tiles[0]->findChild<ProductImage *>();
    ASSERT_TRUE(image && image->url());
    // baseUrl() ends in `/api`, four characters. Media is served beside it, so the expected start
    // is the base without them, followed by `/media/`.
    EXPECT_TRUE(image->url()->startsWith(standin.baseUrl().chopped(4) + QStringLiteral("/media/")))
        << image->url()->toStdString();
    EXPECT_TRUE(waitFor([&] { return image->state() == ProductImage::State::loaded; }));
}

// A variant's price changed from the open form: its row shows the new price, and nothing else of the
// form moves: the fields keep what was typed, the form stays scrolled where it was, the other rows and
// the pictures stay as they were, and the keyboard is back on the row's edit button.
TEST_F(CatalogEditing, AVariantSavedFromTheFormChangesOnlyItsRow)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    const QString productPath = QStringLiteral("/me/catalog/products/") + QLatin1String(seed::kRiceProduct);
    // A second variant gives the test a row that must not change. Its price of 9000 also differs
    // from the 9500 typed later, so the new text cannot come from it.
    standin.call("POST", productPath + QStringLiteral("/variants"),
        QJsonObject { { "sizeId", "sz-grocery-250ml" }, { "priceOverride", 9000 } }, token);
    auto *form = openForm(QString::fromLatin1(seed::kRiceProduct));
    ASSERT_TRUE(waitFor([&] { return form->findChildren<QWidget *>(QStringLiteral("variantCard")).size() == 2; }));
    ASSERT_TRUE(testing_support::waitSettled(navigator.get()));
    auto *name = find<QLineEdit>(form, "name");
    type(name, s("أرز مصري — لم يُحفظ"));
    auto *price = find<QLineEdit>(form, "basePrice");
    type(price, QStringLiteral("12500"));

    const QList<QWidget *> cards = form->findChildren<QWidget *>(QStringLiteral("variantCard"));
    // Told apart by position, because the order of findChildren() follows the object tree and not
    // the layout.
    QWidget *edited = cards.first()->y() < cards.last()->y() ? cards.first() : cards.last();
    QWidget *other = edited == cards.first() ? cards.last() : cards.first();
    auto *edit = find<QToolButton>(edited, "editVariant");
    ASSERT_TRUE(edit);
    // Climbs from the button to the nearest scroll area around it, the one whose position the save
    // must leave alone.
    QScrollArea *scroll = nullptr;
    for (QWidget *up = edit->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea *>(up);
    ASSERT_TRUE(scroll);
    // Puts the edit button at half the height of the view. For a button 1500 down the content and
    // a view 800 high, the bar is set to 1100.
    scroll->verticalScrollBar()->setValue(
        edit->mapTo(scroll->widget(), QPoint(0, 0)).y() - scroll->viewport()->height() / 2);
    QApplication::processEvents();
    const int scrolled = scroll->verticalScrollBar()->value();
    // At the very top, a form that jumped back to its start could not be told from one that
    // stayed.
    ASSERT_GT(scrolled, 0);
    // The guarded pointer turns null if the form destroys this row, even when an identical one
    // takes its place.
    const QPointer<QWidget> otherRow = other;
    const QList<QWidget *> tiles = form->findChildren<QWidget *>(QStringLiteral("storedTile"));

    testing_support::click(edit);
    QWidget *dialog = waitTop("variantDialog");
    ASSERT_TRUE(dialog);
    type(find<QLineEdit>(dialog, "price"), QStringLiteral("9500"));
    click(dialog, "save");
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(testing_support::waitSettled(navigator.get()));

    // The rows are looked up again, because saving may replace the edited one. `edited` and `edit`
    // must not be used from here on.
    QStringList details;
    for (QWidget *card : form->findChildren<QWidget *>(QStringLiteral("variantCard"))) {
        if (auto *detail = find<QLabel>(card, "variantDetail"))
            details << detail->text();
    }
    EXPECT_TRUE(details.join(QLatin1Char('|')).contains(QStringLiteral("9,500"))) << details.join(" | ").toStdString();
    EXPECT_EQ(name->text(), s("أرز مصري — لم يُحفظ"));
    EXPECT_EQ(price->text(), QStringLiteral("12500"));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(otherRow) << "the row of the other variant was made again";
    EXPECT_EQ(form->findChildren<QWidget *>(QStringLiteral("storedTile")), tiles);
    QWidget *focus = QApplication::focusWidget();
    // Both rows have a button with this name, so the name alone does not show that the focus came
    // back to the right one. The price beside it settles that.
    EXPECT_TRUE(focus && focus->objectName() == QLatin1String("editVariant")
        && focus->parentWidget()
               ->findChild<QLabel *>(QStringLiteral("variantDetail"))
               ->text()
               .contains(QStringLiteral("9,500")))
        << (focus ? focus->objectName().toStdString() : "none");
    testing_support::savePng(navigator.get(), QStringLiteral("catalog-variant-saved-in-place"));
}

TEST_F(CatalogEditing, RowsShowTheirChipsAndTheLastVariantsDeleteShowsTheRefusal)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    // A product sold by the piece, with stocks on both sides of the chip's bounds.
    const QJsonObject product = standin
                                    .call("POST", QStringLiteral("/me/catalog/products"),
                                        QJsonObject { { "name", s("قميص") }, { "basePrice", 1000 } }, token)
                                    .object();
    const QString id = product[QStringLiteral("id")].toString();
    ASSERT_FALSE(id.isEmpty());
    auto *form = openForm(id);
    const auto cards = form->findChildren<QWidget *>(QStringLiteral("variantCard"));
    // The create sent a name and a price and no variants, yet the form shows one: the product
    // comes with a first variant of its own.
    ASSERT_EQ(cards.size(), 1);
    QWidget *chip = find(cards[0], "stockChip");
    ASSERT_TRUE(chip);
    // With a stock of 0 the chip takes its red. The variant has neither colour nor size, so its
    // label falls back to the general word for a variant.
    EXPECT_EQ(chip->property("rgb").toUInt(), 0xFFE03A4Eu);
    EXPECT_EQ(find<QLabel>(chip, "stockText")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QLabel>(cards[0], "variantLabel")->text(), s("متغيّر"));
    shoot(QStringLiteral("catalog-variants-420"), false);

    // The record is taken from the form's own product. As it is the only variant, the server
    // refuses the delete, and the reason it gives follows the failure prefix.
    spawn(form->deleteVariant(form->product()->value("variants").toArray()[0].toObject()), QStringLiteral("test"));
    ASSERT_TRUE(waitActions(1));
    ASSERT_TRUE(waitSnack(s("فشل: "), true));
    EXPECT_TRUE(lastSnack.contains(s("آخر متغيّر"))) << lastSnack.toStdString();
}

TEST_F(CatalogEditing, ANewProductsQueueGoesUpAfterTheCreateAndCountsItsFailures)
{
    auto *form = openForm(std::nullopt);
    EXPECT_TRUE(find(form, "noImages"));
    // Large PNG files, 3000 by 1500, go in; the form's queue below lists the first as p.jpg, not
    // p.png.
    for (QColor colour : { QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue) })
        picker.queueFile(photo(colour, "png", QSize(3000, 1500)), QStringLiteral("p.png"));
    // One picture at a time: the next pick starts after the one before has ended, so the sheet
    // answered belongs to the current pick.
    for (int i = 1; i <= 3; ++i) {
        spawn(form->pickAndUploadImage(), QStringLiteral("test"));
        fromLibrary();
        ASSERT_TRUE(waitActions(i));
    }
    ASSERT_EQ(form->pendingImages().size(), 3);
    EXPECT_EQ(form->findChildren<QWidget *>(QStringLiteral("pendingLabel")).size(), 3);
    EXPECT_EQ(form->pendingImages()[0].filename, QStringLiteral("p.jpg"));
    scrollTo(form, "imagesGrid");
    shoot(QStringLiteral("catalog-pending-pictures-420"), false);
    shoot(QStringLiteral("catalog-pending-pictures-420"), true);

    // The fault is used up by a single request. Of three uploads one is refused and two are
    // stored, so a failure must not stop the rest of the queue.
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/catalog/products/{id}/images"),
        .status = 422,
        .message = s("صورة مرفوضة") });
    type(find<QLineEdit>(form, "name"), s("عصير برتقال"));
    spawn(form->save(), QStringLiteral("test"));
    // A refused picture does not keep the form open: the product exists by then, and the failure
    // is told in the message that follows.
    const std::optional<QVariant> closed = testing_support::awaitValue(result);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(waitSnack(s("أُنشئ المنتج — تَعَذَّر رَفع صورة واحدة")));
    // The slash at the end leaves out the create itself, whose path stops at `products`.
    const QJsonArray uploads = standin.requests(QStringLiteral("/api/me/catalog/products/"), "POST");
    QString productId;
    int tries = 0;
    for (const QJsonValue &request : uploads) {
        const QString path = request[QStringLiteral("path")].toString();
        if (path.endsWith(QStringLiteral("/images"))) {
            ++tries;
            // Split at the slashes, `/api/me/catalog/products/<id>/images` starts with an empty
            // part 0, which makes the id part 5.
            productId = path.section(QLatin1Char('/'), 5, 5);
        }
    }
    EXPECT_EQ(tries, 3);
    const QJsonObject stored = standin
                                   .call("GET", QStringLiteral("/me/catalog/products/") + productId, std::nullopt,
                                       standin.accessToken(s(seed::kOwnerPhone)))
                                   .object();
    EXPECT_EQ(stored[QStringLiteral("images")].toArray().size(), 2);
}

// A product created while the answer is lost, deleted, and created again with the same values: the
// second product is made, whatever became of the first answer, and never said as made when it was not.
TEST_F(CatalogEditing, AProductCreatedAgainAfterALostAnswerIsCreated)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    const QString name = s("زيت زيتون بكر");
    // The ids of the products with exactly this name. The name is percent-encoded for the query,
    // and the result is filtered again because a search may also return products that merely
    // resemble it.
    const auto named = [&] {
        QList<QString> ids;
        const QJsonArray listed = standin
                                      .call("GET",
                                          QStringLiteral("/me/catalog/products?search=")
                                              + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                                          std::nullopt, owner)
                                      .array();
        for (const QJsonValue &product : listed) {
            if (product[QStringLiteral("name")].toString() == name)
                ids << product[QStringLiteral("id")].toString();
        }
        return ids;
    };
    // The parts the shared check needs: `make` saves through a new form and returns the message
    // shown, `held` counts what the server has, `takeBack` deletes it, and `success` is the
    // message of a create that is known to have worked.
    const testing_support::ScreenWrite create {
        .path = QStringLiteral("/api/me/catalog/products"),
        .make =
            [&] {
                ProductFormScreen *form = openForm(std::nullopt);
                type(find<QLineEdit>(form, "name"), name);
                spawn(form->save(), QStringLiteral("test"));
                const QString said = testing_support::nextSnackBar(*navigator);
                // Messages are held until dismissed, so the one just read is cleared; otherwise
                // the next make would read it again.
                testing_support::clearSnackBars(*navigator);
                return said;
            },
        .held = [&] { return int(named().size()); },
        .takeBack =
            [&] {
                for (const QString &id : named())
                    EXPECT_LT(standin.call("DELETE", QStringLiteral("/me/catalog/products/") + id, std::nullopt, owner)
                                  .status,
                        300);
            },
        .success = s("تم إنشاء المنتج"),
    };
    for (const auto lost : { testing_support::LostAnswer::afterStatus, testing_support::LostAnswer::beforeStatus }) {
        testing_support::makeAgainAfterALostAnswer(standin, harness->api, lost, create);
        // Deletes what the round left behind, since products are counted by name and the next
        // round uses the same name.
        create.takeBack();
    }
}

// A product whose first create lost its answer, saved again and answered as a replay, is made: the form
// closes as after a create and says that the picture picked with it did not go up, never offering the
// same create again.
TEST_F(CatalogEditing, AReplayedProductClosesItsFormAndSaysThePicturesNotSent)
{
    auto *form = openForm(std::nullopt);
    picker.queueFile(photo(Qt::red), QStringLiteral("p.jpg"));
    spawn(form->pickAndUploadImage(), QStringLiteral("test"));
    fromLibrary();
    ASSERT_TRUE(waitActions(1));
    type(find<QLineEdit>(form, "name"), s("عسل جبلي"));
    const QString path = QStringLiteral("/api/me/catalog/products");
    // The reply is held for 1500 ms while the client now gives up after 600, so the create is
    // carried out but its answer is lost. The limit is raised again before the second save, which
    // has to get its answer.
    harness->api.setTimeouts(15000, 600, 120000);
    standin.injectFault({ .method = "POST", .path = path, .replyDelayMs = 1500 });
    spawn(form->save(), QStringLiteral("test"));
    const QString first = testing_support::nextSnackBar(*navigator);
    harness->api.setTimeouts(15000, 30000, 120000);
    EXPECT_TRUE(first.endsWith(unsureOutcomeText())) << first.toStdString();
    testing_support::clearSnackBars(*navigator);
    // After an unsure outcome the form stays open, so the same form can be saved again.
    EXPECT_FALSE(result.isFinished());

    spawn(form->save(), QStringLiteral("test"));
    const std::optional<QVariant> closed = testing_support::awaitValue(result);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(waitSnack(replayedOutcomeText() + s(" — تَعَذَّر رَفع صورة واحدة")));
    const QJsonArray creates = standin.awaitRequests(path, "POST", 2);
    // Picture uploads share the start of this path and would be counted too. Two requests in all
    // means two creates and no upload, which is what the message says of the picture.
    ASSERT_EQ(creates.size(), 2);
    // Both saves carry the same key. That is how the server knows the second as a repeat of the
    // first and makes no second product.
    EXPECT_EQ(creates[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")],
        creates[1][QStringLiteral("headers")][QStringLiteral("idempotency-key")]);
}

// Left while its create is on its way, the product form's create still reaches the products list once
// it has ended: the list shows the product it made.
TEST_F(CatalogEditing, TheListShowsAProductWhoseFormWasLeftDuringItsCreate)
{
    showNavigator(1280, 860);
    auto *list = new ProductsListScreen(harness->state);
    navigator->replace(list);
    const QString name = s("مربى تين");
    // False while the view loads and also when there is no list widget, as the search may find
    // nothing. The first text of a tile is the product's name.
    const auto listed = [&] {
        if (list->view()->phase() == AsyncViewBase::Phase::loading || !list->listView())
            return false;
        for (int row = 0; row < list->listView()->model()->rowCount(); ++row) {
            if (list->tileTexts(row).value(0) == name)
                return true;
        }
        return false;
    };
    // Searching for the name first leaves a list without the product, so finding it later cannot
    // depend on sorting or on how many rows were read.
    list->searchField()->setText(name);
    list->submitSearch();
    ASSERT_TRUE(waitFor([&] { return list->view()->phase() != AsyncViewBase::Phase::loading; }));
    ASSERT_FALSE(listed());

    const QString path = QStringLiteral("/api/me/catalog/products");
    standin.injectFault({ .method = "POST", .path = path, .delayMs = 800 });
    list->newProduct();
    ProductFormScreen *form = nullptr;
    // newProduct() brings up the form by itself, so the test waits for a form page on top. `form`
    // is set inside the condition and is null while another page is there.
    ASSERT_TRUE(waitFor([&] {
        form = qobject_cast<ProductFormScreen *>(navigator->topPage());
        return form && !form->loading();
    }));
    type(find<QLineEdit>(form, "name"), name);
    spawn(form->save(), QStringLiteral("test"));
    ASSERT_EQ(standin.awaitRequests(path, "POST", 1).size(), 1);
    RootNavigator::close(form);
    EXPECT_EQ(navigator->topPage(), list);
    // Nothing here asks the list to read again: the news has to reach it from the create, which
    // ends after its form was closed.
    EXPECT_TRUE(waitFor(listed)) << "the list shows the product made after its form was left";
}

// ---------------------------------------------------------------------------------------------
// Dates and details read from a photo

TEST_F(CatalogEditing, DatesReadFromAPhotoGoWhereTheirKeysSay)
{
    const QString path = QStringLiteral("/api/me/catalog/products/ai/extract-dates");
    auto *form = openForm(std::nullopt, 1280, 900);
    // Runs one reading with a reply chosen by the test. The fault's body stands in for the answer
    // of the photo reader and serves one request, so each reading sets its own. Callers wait for
    // the action's end themselves, because the last reading opens a dialog first.
    const auto read = [&](QJsonObject reply) {
        standin.injectFault({ .method = "POST", .path = path, .body = QJsonValue(reply) });
        picker.queueFile(photo(Qt::white), QStringLiteral("dates.jpg"));
        spawn(form->smartFillDates(), QStringLiteral("test"));
        fromLibrary();
    };
    const auto dates = [&] { return std::pair(form->fields().productionDate, form->fields().expiryDate); };

    read({ { "productionDate", "2024-03-10" }, { "expiryDate", "2026-03-10T00:00:00.000Z" } });
    ASSERT_TRUE(waitActions(1));
    // The expiry came with a time and a zone, and its date part alone is kept.
    EXPECT_EQ(dates(), std::pair(std::optional(QDate(2024, 3, 10)), std::optional(QDate(2026, 3, 10))));
    EXPECT_TRUE(waitSnack(s("تمّت تعبئة التواريخ — راجِعها")));
    // Photos to be read are asked for larger than a category's picture, 2200 wide against 1920, at
    // a quality of 92.
    EXPECT_EQ(picker.requests().last().quality, 92);
    EXPECT_EQ(picker.requests().last().maxWidth, 2200);

    // Nothing read with both set: nothing changes, no dialog.
    read({ { "productionDate", QJsonValue() } });
    ASSERT_TRUE(waitActions(2));
    EXPECT_EQ(dates(), std::pair(std::optional(QDate(2024, 3, 10)), std::optional(QDate(2026, 3, 10))));

    // A lone expiry fills the expiry only.
    read({ { "expiryDate", "2027-01-05" } });
    ASSERT_TRUE(waitActions(3));
    // The production date is still the one from the first reading: a key missing from the reply
    // leaves its field alone.
    EXPECT_EQ(dates(), std::pair(std::optional(QDate(2024, 3, 10)), std::optional(QDate(2027, 1, 5))));

    // A refusal changes nothing.
    standin.injectFault({ .method = "POST", .path = path, .status = 422, .message = s("صورة غير واضحة") });
    picker.queueFile(photo(Qt::white), QStringLiteral("dates.jpg"));
    spawn(form->smartFillDates(), QStringLiteral("test"));
    fromLibrary();
    ASSERT_TRUE(waitActions(4));
    EXPECT_TRUE(waitSnack(s("تعذّر قراءة الصورة: صورة غير واضحة")));
    // The flag must also drop after a failure, not just after a successful reading.
    EXPECT_FALSE(form->readingDates());

    // A lone production date with a shelf life opens the completion on 18 months.
    find<UxDateField>(form, "expiryDate")->clearButton()->click();
    // The expiry was cleared just before. With both dates set, the form has nothing left to
    // complete and would not open the dialog.
    read({ { "productionDate", "2024-03-10" }, { "shelfLifeValue", 18 }, { "shelfLifeUnit", "months" } });
    QWidget *dialog = waitTop("completeExpiryDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(find<QLineEdit>(dialog, "duration")->text(), QStringLiteral("18"));
    EXPECT_EQ(find<QComboBox>(dialog, "unit")->currentText(), s("شهر"));
    shoot(QStringLiteral("catalog-completion-1280"), false);
    // Beyond a hundred years there is no date, never an overflow.
    type(find<QLineEdit>(dialog, "duration"), QStringLiteral("1000000000000"));
    find<QComboBox>(dialog, "unit")->setCurrentIndex(2);
    click(dialog, "confirm");
    EXPECT_EQ(find<QLabel>(dialog, "completionError")->text(), s("تعذّر حساب تاريخ الانتهاء من المدة."));
    type(find<QLineEdit>(dialog, "duration"), QStringLiteral("18"));
    find<QComboBox>(dialog, "unit")->setCurrentIndex(1);
    click(dialog, "confirm");
    ASSERT_TRUE(waitActions(5));
    // 18 months from 10 March 2024: twelve lead to 10 March 2025 and six more to 10 September
    // 2025. The count of 5 covers the three earlier readings, the refusal and this one.
    EXPECT_EQ(dates(), std::pair(std::optional(QDate(2024, 3, 10)), std::optional(QDate(2025, 9, 10))));
    EXPECT_TRUE(waitSnack(s("تم التقاط تاريخ واحد واعتباره تاريخ الإنتاج — أدخل مدة الصلاحية لإكمال الانتهاء")));
}

TEST_F(CatalogEditing, DetailsReadFromAPhotoFillTextsAndOfferTheBrand)
{
    auto *form = openForm(std::nullopt);
    type(find<QLineEdit>(form, "name"), s("بسكويت"));
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/catalog/products/ai/extract-info"),
        .body = QJsonValue(QJsonObject { { "nameAr", "" }, { "nameEn", "Biscuits" }, { "brand", "Gandour" } }) });
    picker.queueFile(photo(Qt::yellow), QStringLiteral("info.jpg"));
    spawn(form->smartFillInfo(), QStringLiteral("test"));
    fromLibrary();
    ASSERT_TRUE(waitActions(1));
    EXPECT_TRUE(waitSnack(s("تمّت التعبئة — راجِع القيم")));
    // The reply's `nameAr` was empty, so the name typed before the reading stays.
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), s("بسكويت"));
    EXPECT_EQ(find<QLineEdit>(form, "nameEn")->text(), QStringLiteral("Biscuits"));
    auto *chip = find<QAbstractButton>(form, "brandChip");
    ASSERT_TRUE(chip && chip->isVisible());
    EXPECT_EQ(chip->text(), s("إضافة العلامة: Gandour"));
    // The brand is offered and not filled in by itself. Accepting it puts it in front of both
    // names, and the chip then goes away.
    testing_support::click(chip);
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), s("Gandour بسكويت"));
    EXPECT_EQ(find<QLineEdit>(form, "nameEn")->text(), QStringLiteral("Gandour Biscuits"));
    EXPECT_FALSE(chip->isVisible());

    // A picker that cannot open says so with the reading's own words.
    picker.queueFailure(s("لا توجد كاميرا متاحة"));
    spawn(form->smartFillInfo(), QStringLiteral("test"));
    fromLibrary();
    ASSERT_TRUE(waitActions(2));
    EXPECT_TRUE(waitSnack(s("تَعَذَّر فتح الكاميرا/المعرض: لا توجد كاميرا متاحة")));
}

// ---------------------------------------------------------------------------------------------
// Pictures of the screens

TEST_F(CatalogEditing, PicturesOfTheSections)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    // Three kinds of colour: a code with its hash sign, one without, and none at all, for which
    // the key is left out of the body.
    for (const auto &[name, code] :
        { std::pair("أحمر", "#E03A4E"), std::pair("أخضر", "1FAA6B"), std::pair("رمادي", "") }) {
        QJsonObject body { { "name", s(name) } };
        if (*code)
            body.insert(QStringLiteral("hexCode"), QLatin1String(code));
        standin.call("POST", QStringLiteral("/me/catalog/colors"), body, token);
    }
    standin.call("POST", QStringLiteral("/me/catalog/categories"),
        QJsonObject { { "name", s("فئة غير فعّالة") }, { "isActive", false } }, token);
    const QJsonArray colors = standin.call("GET", QStringLiteral("/me/catalog/colors"), std::nullopt, token).array();
    ASSERT_FALSE(colors.isEmpty());
    // A row with as much to draw as possible: colour, size, code, a price with a fraction, and the
    // inactive state.
    standin.call("POST",
        QStringLiteral("/me/catalog/products/") + QLatin1String(seed::kRiceProduct) + QStringLiteral("/variants"),
        QJsonObject { { "colorId", colors[0][QStringLiteral("id")] }, { "sizeId", "sz-grocery-1l" },
            { "sku", "RICE-R-1L" }, { "priceOverride", 14750.5 }, { "isActive", false } },
        token);
    for (const int width : { 420, 1280 }) {
        for (const bool dark : { false, true }) {
            // Applied before the pages are built, so they are made under the theme they are
            // pictured in; shoot() applies the same theme again.
            AppTheme::apply(*qApp, dark);
            auto *categories = openSection<CategoriesScreen>(width, 860);
            ASSERT_TRUE(waitLoaded(categories->view()));
            shoot(QStringLiteral("catalog-categories-") + QString::number(width), dark);
            // Opening the next page destroys the one before together with its navigator, so
            // `categories` is no longer valid from here on.
            auto *attributes = openSection<AttributesScreen>(width, 860);
            ASSERT_TRUE(waitLoaded(attributes->view(0)));
            shoot(QStringLiteral("catalog-colours-") + QString::number(width), dark);
            auto *form = openForm(QString::fromLatin1(seed::kRiceProduct), width, 900);
            // The variants under the save button, in view.
            scrollTo(form, nullptr);
            shoot(QStringLiteral("catalog-variants-form-") + QString::number(width), dark);
        }
    }
}

// The shop's tiles put the delete button top right and the waiting label bottom left, the platform's
// the other way round: physical corners, whatever the reading direction.
TEST(ProductFormParts, PictureTilesPutTheButtonAndTheLabelInOppositePhysicalCorners)
{
    struct Case {
        bool buttonAtRight;
        Qt::LayoutDirection direction;
        // A 120-pixel tile, a 28-pixel button, 6 pixels from the edges.
        int buttonX;
        bool labelAtLeft;
    };
    // At the right, the button starts at 120 - 28 - 6 = 86; at the left, at 6. Each side is tried
    // in both reading directions with the same expected numbers, so a layout that mirrors itself
    // would fail.
    const Case cases[] = {
        { true, Qt::RightToLeft, 86, true },
        { true, Qt::LeftToRight, 86, true },
        { false, Qt::RightToLeft, 6, false },
        { false, Qt::LeftToRight, 6, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.buttonAtRight ? "button right" : "button left")
            + (c.direction == Qt::RightToLeft ? ", right to left" : ", left to right"));
        const product_form_parts::PictureTileLook look { "storedTile", "deleteImage", "delete", 0xFFE03A4E, 16, 28, 140,
            6, c.buttonAtRight, "مُعَلَّقَة", 0xFFC9A24B, 0xFF0B1D3A };
        QWidget window;
        window.setLayoutDirection(c.direction);
        int deleted = 0;
        QWidget *tile = product_form_parts::pictureTile(
            new QWidget, [&deleted] { ++deleted; }, true, look, &window);
        // The tile is placed by hand, with no layout in the window, so the expected corners follow
        // from these 120 pixels alone.
        tile->setGeometry(0, 0, 120, 120);
        window.resize(120, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A waiting tile always has this name, whatever name the look carries; the look's own name
        // goes to a stored tile, as the last part of the test shows.
        EXPECT_EQ(tile->objectName(), QStringLiteral("pendingTile"));
        auto *button = tile->findChild<QToolButton *>(QStringLiteral("deleteImage"));
        auto *label = tile->findChild<QLabel *>(QStringLiteral("pendingLabel"));
        ASSERT_TRUE(button && label);
        EXPECT_EQ(label->text(), s("مُعَلَّقَة"));
        EXPECT_EQ(button->geometry(), QRect(c.buttonX, 6, 28, 28));
        if (c.labelAtLeft)
            EXPECT_EQ(label->x(), 6);
        else
            EXPECT_EQ(label->geometry().right(), 113);
        // QRect counts its last pixel as inside, so an edge 6 pixels from the end of 120 is at 120
        // - 6 - 1 = 113.
        EXPECT_EQ(label->geometry().bottom(), 113);
        testing_support::click(button);
        EXPECT_EQ(deleted, 1);
    }
    // A second look, for a tile that is not waiting: it takes the look's name, keeps the button
    // and has no label, although the look brings a text for one.
    const product_form_parts::PictureTileLook saved { "savedTile", "removeImage", "close", 0xFFFFFFFF, 14, 24, 150, 4,
        false, "بانتظار الحفظ", 0xFFF5A623, 0xFFFFFFFF };
    QWidget window;
    QWidget *tile = product_form_parts::pictureTile(
        new QWidget, [] {}, false, saved, &window);
    EXPECT_EQ(tile->objectName(), QStringLiteral("savedTile"));
    EXPECT_EQ(tile->findChild<QLabel *>(QStringLiteral("pendingLabel")), nullptr);
    EXPECT_NE(tile->findChild<QToolButton *>(QStringLiteral("removeImage")), nullptr);
}

} // namespace
