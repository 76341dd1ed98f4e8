// The wholesale store's pages against the real stand-in, through the navigator: the cart's steps and
// removals, the checkout sheet by credit and its refusals, the page that replaces the cart after a
// checkout, the order page's actions by status, cancel,
// payment through the outside page, receipt into the default warehouse, the orders list; and
// pictures of them for a person to look at.
#include "integration/sync_device_support.h"
#include "screens/platform_store/cart_screen.h"
#include "screens/platform_store/platform_order_detail_screen.h"
#include "screens/platform_store/platform_orders_screen.h"
#include "seed_ids_store.h"
#include "services/link_opener.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace kit;

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;

namespace {

using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// Text the screens show can carry invisible direction marks (U+202A, U+202C, U+2066, U+2069)
// around numbers and mixed text. They are stripped here so that a label can be compared with a
// plain string: with the marks left in, a quantity that looks like 3.5 would not equal "3.5".
QString readText(const QLabel *label)
{
    QString text = label->text();
    text.remove(QChar(0x202A)).remove(QChar(0x202C)).remove(QChar(0x2066)).remove(QChar(0x2069));
    return text;
}

using testing_support::bodyOf;

} // namespace

class PlatformStoreScreensTest : public StandinTest
{
protected:
    // The order matters: the device needs the server's address, which exists once the base fixture
    // is up, and the navigator takes the state of a device already signed in. The root page is a
    // bare widget, so a page pushed by a test always has something under it to go back to.
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kManagerPhone);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    // The navigator goes first because its pages were built on a reference to the device's state
    // and must not outlive it. The look is set on the application, which lives on into the next
    // test, so it is put back to light here.
    void TearDown() override
    {
        navigator.reset();
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    QString managerToken() const { return standin.accessToken(s(seed::kManagerPhone)); }
    // Sends a request as the manager without going through the client. The path is given without
    // the "/api" that the recorded requests carry: "/cart" here is "/api/me/platform-store/cart"
    // when a test asks what was sent.
    StandinProcess::Reply store(
        const QByteArray &method, const QString &path, const std::optional<QJsonValue> &body = std::nullopt) const
    {
        return standin.call(method, u"/me/platform-store"_s + path, body, managerToken());
    }
    // Puts a line in the cart on the server before a page is opened. It returns void because
    // ASSERT_LT leaves the function it stands in; a refusal is recorded as a failure, with the
    // server's answer, but the calling test runs on.
    void add(const char *productId, double quantity, const char *variantId = nullptr) const
    {
        QJsonObject body { { u"productId"_s, s(productId) }, { u"quantity"_s, quantity } };
        // Without a variant the key is left out of the body altogether, rather than sent as null.
        if (variantId)
            body.insert(u"variantId"_s, s(variantId));
        const StandinProcess::Reply reply = store("POST", u"/cart/items"_s, body);
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    void control(const QString &path, const QJsonObject &body) const
    {
        const StandinProcess::Reply reply = standin.call("POST", u"/_control/platform-store"_s + path, body);
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    // The caller names only the credit fields that matter to its case; the company is always the
    // grocery, and a companyId among the fields would be replaced by it.
    void setCredit(const QJsonObject &fields) const
    {
        QJsonObject body = fields;
        body.insert(u"companyId"_s, s(seed::kGrocery));
        control(u"/credit"_s, body);
    }
    // A reply without availableQty reads as 0, so tests compare this figure with one taken earlier
    // instead of with a fixed stock.
    double available(const char *productId) const
    {
        return store("GET", u"/catalog/"_s + s(productId)).object()[u"availableQty"_s].toDouble();
    }

    // Takes whatever find returned: a control that is missing or disabled fails the test here,
    // instead of a press that silently does nothing.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }
    // Finds a descendant by object name and passes over those hidden within root, so a control
    // that exists but is not shown counts as absent. Tests rely on the null answer, as when a paid
    // order must have no "remaining" label.
    template<typename T = QWidget> T *find(QWidget *root, const QString &name) const
    {
        for (T *widget : root->findChildren<T *>(name)) {
            if (widget->isVisibleTo(root))
                return widget;
        }
        return nullptr;
    }

    // Waits until a load newer than loadsBefore has ended. With the default 0 the page's first
    // load is enough; after a reload, pass the count read before it. If the count was 1, the wait
    // holds until it is 2 and nothing is loading, so the old, finished load cannot pass for the
    // new one. A phase other than loading ends the wait, whatever the load brought.
    static bool settled(AsyncViewBase *view, int loadsBefore = 0)
    {
        return waitFor([view, loadsBefore] {
            return view->loadCount() > loadsBefore && view->phase() != AsyncViewBase::Phase::loading
                && !view->refreshing();
        });
    }

    // The page is handed to the navigator, which deletes it after it is popped, so the pointer
    // returned is good only while the page is on the stack. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    PlatformCartScreen *openCart()
    {
        auto *cart = new PlatformCartScreen(*device.state);
        navigator->push(cart);
        EXPECT_TRUE(settled(cart->view()));
        return cart;
    }
    PlatformOrderDetailScreen *openOrder(const QString &id)
    {
        auto *page = new PlatformOrderDetailScreen(*device.state, id);
        navigator->push(page);
        EXPECT_TRUE(settled(page->view()));
        return page;
    }
    // The cart tile whose name reads `name`.
    QWidget *tile(PlatformCartScreen *cart, const QString &name) const
    {
        for (QWidget *candidate : cart->findChildren<QWidget *>(u"cartTile"_s)) {
            auto *label = candidate->findChild<QLabel *>(u"name"_s);
            if (label && label->text() == name)
                return candidate;
        }
        return nullptr;
    }
    // Presses a control of the cart and waits for the change to end and the cart to settle.
    void step(PlatformCartScreen *cart, QWidget *control)
    {
        const int loads = cart->view()->loadCount();
        // The counter is connected before the press so that a change that ends at once is not
        // missed. It is shared with the lambda because the connection lives as long as the cart,
        // well past this call, and later steps still run the earlier lambdas.
        auto ended = std::make_shared<int>(0);
        QObject::connect(cart, &PlatformCartScreen::changeEnded, cart, [ended] { ++*ended; });
        click(control);
        ASSERT_TRUE(waitFor([&] { return *ended > 0; }));
        waitFor([&] { return cart->view()->phase() != AsyncViewBase::Phase::loading && !cart->view()->refreshing(); });
        (void)loads;
    }

    // Opens the checkout sheet from the cart's bar and waits until the credit has answered.
    QWidget *openCheckout(PlatformCartScreen *cart)
    {
        click(find(cart, u"checkout"_s));
        // The sheet is known by the name of the top route. A sheet still closing from before would
        // match as well, so a test that opens the checkout again first waits for the overlays to
        // be gone.
        EXPECT_TRUE(waitFor(
            [&] { return navigator->topRoute() && navigator->topRoute()->objectName() == u"checkoutSheet"_s; }));
        QWidget *sheet = navigator->topRoute();
        EXPECT_TRUE(waitFor([&] { return find(sheet, u"method-on_account"_s) != nullptr; }));
        return sheet;
    }
    QAbstractButton *onAccount(QWidget *sheet) { return find<QAbstractButton>(sheet, u"method-on_account"_s); }

    // Gives the labels in the order the buttons were found, which the tests compare as well. A
    // page without an action bar gives an empty list, so "no bar" and "a bar without buttons" look
    // the same here.
    QStringList actionButtons(PlatformOrderDetailScreen *page) const
    {
        QStringList out;
        QWidget *bar = find(page, u"actionBar"_s);
        if (!bar)
            return out;
        for (UxButton *button : bar->findChildren<UxButton *>())
            out << button->label();
        return out;
    }
    // Presses a button of the order page, lets `answer` deal with the dialog it opens, and returns
    // the message shown when the action ended. Old messages are cleared first so that the one
    // returned belongs to this action. It is read before the wait for the page's reload, at the
    // moment actionEnded has come.
    QString runAction(PlatformOrderDetailScreen *page, const QString &button, const std::function<void()> &answer)
    {
        clearSnackBars(*navigator);
        auto ended = std::make_shared<int>(0);
        QObject::connect(page, &PlatformOrderDetailScreen::actionEnded, page, [ended] { ++*ended; });
        const int loads = page->view()->loadCount();
        click(find(page, button));
        if (answer)
            answer();
        EXPECT_TRUE(waitFor([&] { return *ended > 0; }));
        const QString message = navigator->currentSnackBarText();
        waitFor([&] {
            return page->view()->loadCount() >= loads && page->view()->phase() != AsyncViewBase::Phase::loading
                && !page->view()->refreshing();
        });
        return message;
    }
    // Presses a button of the dialog on top by its object name, such as "yes" to a question or
    // "sypay" among the ways to pay. The dialog may open some time after the press that asked for
    // it, hence the wait.
    void answer(const char *name)
    {
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() > 0; }));
        click(find(navigator->topRoute(), QString::fromLatin1(name)));
    }

    // Saves four pictures of the target, in two looks by two window sizes, named such as
    // "store-cart-420-light" and "store-cart-1280-dark". It ends in the light look at 420 by 860,
    // as SetUp left the window, so the steps after it run in the same conditions as those before.
    void shoot(QWidget *target, const QString &name)
    {
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            // A new look builds the pages again from a fresh load.
            QCoreApplication::processEvents();
            // All the views under the navigator are waited for, those of pages lower in the stack
            // too, since the look changes for them as well.
            for (AsyncViewBase *view : navigator->findChildren<AsyncViewBase *>())
                waitFor([view] { return view->phase() != AsyncViewBase::Phase::loading; });
            for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
                navigator->resize(width, height);
                QCoreApplication::processEvents();
                testing_support::savePng(
                    target, name + u"-"_s + QString::number(width) + (dark ? u"-dark"_s : u"-light"_s));
            }
        }
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 860);
    }

    // Declared before the navigator so that, members being destroyed in reverse order, the pages
    // would go before the state they refer to.
    Device device;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- the cart -----

TEST_F(PlatformStoreScreensTest, CartStepsRemoveAtOneAndBelowAndSendTheStepAsANumber)
{
    // A step is one whole unit. Minus takes the shirt from 1 to 0 and the detergent from 0.5 to
    // below zero, so both lines must be removed; plus takes the cheese from 2.5 to 3.5, which must
    // keep its fraction.
    add(seed::kStoreShirtProduct, 1, seed::kStoreShirtRedL);
    add(seed::kStoreDetergentProduct, 0.5, seed::kStoreDetergent3kg);
    add(seed::kStoreCheeseProduct, 2.5);
    PlatformCartScreen *cart = openCart();
    ASSERT_EQ(cart->findChildren<QWidget *>(u"cartTile"_s).size(), 3);

    standin.clearRequests();
    step(cart, find(tile(cart, s("قميص قطني رجالي")), u"minus"_s));
    step(cart, find(tile(cart, s("مسحوق غسيل أوتوماتيك")), u"minus"_s));
    // Two removals and no PATCH: neither line was first sent with a zero or negative quantity.
    EXPECT_EQ(standin.awaitRequests(u"/api/me/platform-store/cart/items/"_s, "DELETE", 2).size(), 2);
    EXPECT_TRUE(standin.requests(u"/api/me/platform-store/cart/items/"_s, "PATCH").isEmpty());
    ASSERT_TRUE(waitFor([&] { return cart->findChildren<QWidget *>(u"cartTile"_s).size() == 1; }));

    step(cart, find(tile(cart, s("جبنة بلدية بالكيلو")), u"plus"_s));
    const QJsonArray patches = standin.awaitRequests(u"/api/me/platform-store/cart/items/"_s, "PATCH", 1);
    ASSERT_EQ(patches.size(), 1);
    // The whole body is compared, so 3.5 sent as text, or another field beside it, would fail.
    EXPECT_EQ(bodyOf(patches[0]), (QJsonObject { { u"quantity"_s, 3.5 } }));
    EXPECT_EQ(readText(find<QLabel>(tile(cart, s("جبنة بلدية بالكيلو")), u"quantity"_s)), u"3.5"_s);

    // A refused change keeps the lines as they were and says why.
    standin.injectFault({ .method = "PATCH",
        .path = u"/api/me/platform-store/cart/items/{id}"_s,
        .status = 422,
        .message = s("الكمية المطلوبة أكبر من المتوفّر (80)") });
    // Messages of the earlier steps are dropped so that the next one read is the refusal's.
    clearSnackBars(*navigator);
    step(cart, find(tile(cart, s("جبنة بلدية بالكيلو")), u"plus"_s));
    EXPECT_EQ(nextSnackBar(*navigator), s("الكمية المطلوبة أكبر من المتوفّر (80)"));
    // Still 3.5: a quantity raised on the screen before the server agreed would read 4.5 here.
    EXPECT_EQ(readText(find<QLabel>(tile(cart, s("جبنة بلدية بالكيلو")), u"quantity"_s)), u"3.5"_s);
}

// Two units come to 368,750 lira, which is 184,375 each. The subtotal must show the same figure,
// this being the only line in the cart.
TEST_F(PlatformStoreScreensTest, ADollarPricedLineArrivesInLira)
{
    add(seed::kStoreDollarProduct, 2);
    PlatformCartScreen *cart = openCart();
    QWidget *line = tile(cart, s("بن إسبريسو إيطالي 1 كغ"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(readText(find<QLabel>(line, u"lineTotal"_s)).contains(u"368,750"_s))
        << readText(find<QLabel>(line, u"lineTotal"_s)).toStdString();
    EXPECT_TRUE(readText(find<QLabel>(cart, u"subtotal"_s)).contains(u"368,750"_s));
    shoot(cart, u"store-cart"_s);
}

// ----- the checkout -----

TEST_F(PlatformStoreScreensTest, TheOnAccountTileFollowsTheCreditReply)
{
    add(seed::kStoreTeaProduct, 6); // 228,000
    // Only a real JSON true turns the tile on: a missing account, false, null and the text "true"
    // all leave it disabled with the same words. In the last case a limit of 243,000 with a
    // balance of 0 leaves 243,000 available, which the subtitle shows.
    const struct {
        const char *name;
        QJsonObject credit;
        bool enabled;
        const char *subtitle;
    } cases[] = {
        { "no account", { { u"remove"_s, true } }, false, "غير مفعَّل لشركتك" },
        { "inactive", { { u"isActive"_s, false } }, false, "غير مفعَّل لشركتك" },
        { "null", { { u"isActive"_s, QJsonValue::Null } }, false, "غير مفعَّل لشركتك" },
        { "text", { { u"isActive"_s, u"true"_s } }, false, "غير مفعَّل لشركتك" },
        { "active", { { u"isActive"_s, true }, { u"creditLimit"_s, 228000 + 15000 }, { u"balance"_s, 0 } }, true,
            "المتاح: 243,000 ل.س" },
    };
    PlatformCartScreen *cart = openCart();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The credit is set before the sheet opens because each opening reads it anew; the cart
        // page underneath stays the same through all the cases.
        setCredit(c.credit);
        QWidget *sheet = openCheckout(cart);
        QAbstractButton *tile = onAccount(sheet);
        EXPECT_EQ(tile->isEnabled(), c.enabled);
        QString subtitle = tile->accessibleDescription();
        subtitle.remove(QChar(0x202A)).remove(QChar(0x202C)).remove(QChar(0x2066)).remove(QChar(0x2069));
        EXPECT_EQ(subtitle, s(c.subtitle));
        navigator->pop();
        waitFor([&] { return navigator->overlayCount() == 0; });
    }

    // Credit that covers the goods but not the delivery fee: the sheet lets it go, the server refuses.
    setCredit({ { u"isActive"_s, true }, { u"creditLimit"_s, 228000 }, { u"balance"_s, 0 } });
    QWidget *sheet = openCheckout(cart);
    shoot(navigator.get(), u"store-checkout-on-account"_s);
    click(onAccount(sheet));
    auto *name = find<QLineEdit>(sheet, u"contactName"_s);
    // A name of spaces only must be left out of the request, and the address must go without the
    // spaces around it. The body checked below therefore has no contactName.
    name->setText(u"   "_s);
    find<QPlainTextEdit>(sheet, u"address"_s)->setPlainText(u"  حلب — الجميلية "_s);
    standin.clearRequests();
    click(find(sheet, u"confirm"_s));
    auto *error = sheet->findChild<QLabel *>(u"error"_s);
    ASSERT_TRUE(waitFor([&] { return error && error->isVisible() && !error->text().isEmpty(); }));
    EXPECT_TRUE(error->text().contains(s("رسوم التوصيل"))) << error->text().toStdString();
    const QJsonArray sent = standin.awaitRequests(u"/api/me/platform-store/checkout"_s, "POST", 1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent[0]),
        (QJsonObject { { u"paymentMethod"_s, u"on_account"_s }, { u"deliveryAddress"_s, s("حلب — الجميلية") } }));
    // Trimming is done on what is sent, not in the field: after the refusal the buyer finds the
    // address exactly as typed, and the cart still has its line.
    EXPECT_EQ(find<QPlainTextEdit>(sheet, u"address"_s)->toPlainText(), u"  حلب — الجميلية "_s);
    EXPECT_EQ(store("GET", u"/cart"_s).object()[u"items"_s].toArray().size(), 1);

    // Less credit than the subtotal never leaves the sheet.
    navigator->pop();
    waitFor([&] { return navigator->overlayCount() == 0; });
    // One lira below the subtotal of 228,000, the nearest credit that the sheet must refuse by
    // itself.
    setCredit({ { u"isActive"_s, true }, { u"creditLimit"_s, 227999 }, { u"balance"_s, 0 } });
    sheet = openCheckout(cart);
    click(onAccount(sheet));
    standin.clearRequests();
    click(find(sheet, u"confirm"_s));
    // Read straight after the press, without a wait: this refusal needs no answer from the server,
    // and the next check confirms that nothing was sent.
    EXPECT_EQ(sheet->findChild<QLabel *>(u"error"_s)->text(), s("الائتمان المتاح لا يكفي لهذا الطلب"));
    EXPECT_TRUE(standin.requests(u"/api/me/platform-store/checkout"_s).isEmpty());
}

TEST_F(PlatformStoreScreensTest, AfterACheckoutTheOrdersPageTakesTheCartsPlace)
{
    add(seed::kStoreRiceProduct, 2);
    // A page of the test's own under the cart. Going back from the order must land on it, which
    // shows that the cart left the stack and was not merely covered.
    auto *below = new QLabel(u"below"_s);
    navigator->push(below);
    auto *cart = new PlatformCartScreen(*device.state);
    auto cartClosed = navigator->push(cart);
    ASSERT_TRUE(settled(cart->view()));
    const qsizetype ordersBefore = store("GET", u"/orders"_s).array().size();

    QWidget *sheet = openCheckout(cart);
    find<QLineEdit>(sheet, u"contactName"_s)->setText(u"سامر"_s);
    shoot(navigator.get(), u"store-checkout"_s);
    click(find(sheet, u"confirm"_s));

    ASSERT_TRUE(waitFor([&] { return qobject_cast<PlatformOrderDetailScreen *>(navigator->topPage()) != nullptr; }));
    EXPECT_TRUE(cartClosed.isFinished());
    const QJsonArray sent = standin.awaitRequests(u"/api/me/platform-store/checkout"_s, "POST", 1);
    ASSERT_EQ(sent.size(), 1);
    // No way to pay was chosen, so cash on delivery is what the sheet sends by default. The name
    // typed goes with it, and the address left empty is not sent at all.
    EXPECT_EQ(bodyOf(sent[0]),
        (QJsonObject { { u"paymentMethod"_s, u"cash_on_delivery"_s }, { u"contactName"_s, u"سامر"_s } }));
    EXPECT_EQ(store("GET", u"/orders"_s).array().size(), ordersBefore + 1);
    EXPECT_TRUE(store("GET", u"/cart"_s).object()[u"items"_s].toArray().isEmpty());

    auto *detail = qobject_cast<PlatformOrderDetailScreen *>(navigator->topPage());
    ASSERT_TRUE(settled(detail->view()));
    EXPECT_EQ(actionButtons(detail), QStringList { s("إلغاء") });
    click(find(detail, u"back"_s));
    ASSERT_TRUE(waitFor([&] { return navigator->topPage() == below; }));
}

// A checkout whose answer is too late for the program, pressed again: the same key goes with the same
// body, and the server answers with the order the first one placed. Said as placed before, not as a new
// order; the sheet has nothing left to send and the cart shows what the server holds.
TEST_F(PlatformStoreScreensTest, ACheckoutPressedAgainAfterALostReplyPlacesOneOrder)
{
    add(seed::kStoreRiceProduct, 2);
    auto *cart = new PlatformCartScreen(*device.state);
    navigator->push(cart);
    ASSERT_TRUE(settled(cart->view()));
    const qsizetype ordersBefore = store("GET", u"/orders"_s).array().size();

    QWidget *sheet = openCheckout(cart);
    // The second limit drops to 500 ms while the reply is held for 1500 ms, so the client gives up
    // although the server has done the work. It is raised again before the second press, whose
    // answer has to arrive.
    device.api->setTimeouts(15000, 500, 120000);
    standin.injectFault({ .method = "POST", .path = u"/api/me/platform-store/checkout"_s, .replyDelayMs = 1500 });
    auto *confirm = find<UxButton>(sheet, u"confirm"_s);
    click(confirm);
    // Both conditions are needed: the request has reached the server, and the button is free
    // again, meaning the client has stopped waiting for the reply.
    ASSERT_TRUE(waitFor([&] {
        return standin.requests(u"/api/me/platform-store/checkout"_s, "POST").size() == 1 && !confirm->busy();
    }));
    device.api->setTimeouts(15000, 30000, 120000);
    EXPECT_EQ(navigator->topRoute(), sheet);
    // The order already exists before the second press. Without this check, one order at the end
    // could just as well have been placed by the second request.
    EXPECT_EQ(store("GET", u"/orders"_s).array().size(), ordersBefore + 1);

    // Taken before the second press, so that the wait below is met only by a load the cart makes
    // after the replayed answer.
    const int loads = cart->view()->loadCount();
    testing_support::clearSnackBars(*navigator);
    click(confirm);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, replayedOutcomeText()));
    EXPECT_EQ(navigator->topPage(), cart);
    EXPECT_TRUE(settled(cart->view(), loads));
    EXPECT_EQ(store("GET", u"/orders"_s).array().size(), ordersBefore + 1);
    const QJsonArray sent = standin.awaitRequests(u"/api/me/platform-store/checkout"_s, "POST", 2);
    ASSERT_EQ(sent.size(), 2);
    const QString key = sent[0][u"headers"_s][u"idempotency-key"_s].toString();
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(sent[1][u"headers"_s][u"idempotency-key"_s].toString(), key);
}

// ----- the order page -----

TEST_F(PlatformStoreScreensTest, TheActionBarFollowsStatusMethodAndPaid)
{
    // "إلغاء" is outlined in red, "دفع" filled blue, "تأكيد الاستلام" filled gold.
    const struct {
        // The orders by id, with the buttons and their looks in the same order. An empty list of
        // buttons does not mean nothing is owed: the preparing and the canceled order still show
        // what remains, and only the received one does not.
        const char *order;
        QStringList buttons;
        QList<UxButtonVariant> looks;
        bool remaining;
    } cases[] = {
        { seed::kStoreConfirmedOrder, { s("إلغاء"), s("دفع") },
            { UxButtonVariant::dangerOutline, UxButtonVariant::info }, true },
        { seed::kStorePreparingOrder, {}, {}, true },
        { seed::kStoreDeliveredOrder, { s("دفع"), s("تأكيد الاستلام") },
            { UxButtonVariant::info, UxButtonVariant::cta }, true },
        { "pso-grocery-received", {}, {}, false },
        { seed::kStoreCanceledOrder, {}, {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        PlatformOrderDetailScreen *page = openOrder(s(c.order));
        EXPECT_EQ(actionButtons(page), c.buttons);
        QList<UxButtonVariant> looks;
        if (QWidget *bar = find(page, u"actionBar"_s)) {
            for (UxButton *button : bar->findChildren<UxButton *>())
                looks << button->variant();
        }
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(find(page, u"remaining"_s) != nullptr, c.remaining);
        // Compared as a string_view, by content; two plain char pointers would be compared by
        // address.
        if (c.order == std::string_view(seed::kStorePreparingOrder)) {
            EXPECT_EQ(page->findChildren<QLabel *>(u"stepDone"_s).size(), 2);
            shoot(page, u"store-order-preparing"_s);
        }
        if (c.order == std::string_view(seed::kStoreCanceledOrder)) {
            EXPECT_TRUE(find(page, u"canceledBox"_s));
            EXPECT_FALSE(find(page, u"timeline"_s));
            shoot(page, u"store-order-canceled"_s);
        }
        navigator->pop();
    }
}

TEST_F(PlatformStoreScreensTest, CancellingGivesTheStockBackAndALateCancelShowsTheRefusal)
{
    const double before = available(seed::kStoreRiceProduct);
    PlatformOrderDetailScreen *page = openOrder(s(seed::kStoreConfirmedOrder));
    EXPECT_EQ(runAction(page, u"cancelButton"_s, [&] { answer("yes"); }), s("أُلغي الطلب"));
    // The page loaded once when it opened, so passing 1 waits for the reload that follows the
    // cancel before its status is read.
    ASSERT_TRUE(settled(page->view(), 1));
    EXPECT_EQ(page->order()->value(u"status"_s).toString(), u"canceled"_s);
    // The confirmed order held two units of rice, and exactly those come back to the store's
    // stock.
    EXPECT_EQ(available(seed::kStoreRiceProduct), before + 2);
    navigator->pop();

    // The platform starts preparing while the page shows the order as confirmed.
    add(seed::kStoreTeaProduct, 6);
    // This order is placed directly on the server, so that the page opens on it while it can still
    // be canceled. The advance below then happens behind the page's back, and its cancel button is
    // out of date when pressed.
    const QString id = store("POST", u"/checkout"_s, QJsonObject { { u"paymentMethod"_s, u"gateway"_s } })
                           .object()[u"id"_s]
                           .toString();
    page = openOrder(id);
    control(u"/orders/"_s + id + u"/advance"_s, { { u"status"_s, u"preparing"_s } });
    EXPECT_EQ(runAction(page, u"cancelButton"_s, [&] { answer("yes"); }), s("لا يمكن إلغاء الطلب بعد بدء التجهيز"));
    // A refusal must not leave the page locked: it is no longer busy and the button can be pressed
    // again.
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(find<UxButton>(page, u"cancelButton"_s)->isEnabled(), true);
}

TEST_F(PlatformStoreScreensTest, PayingOpensOnlyASafePageAndThePaidOrderShowsNoRemainder)
{
    // Keeps a list of the addresses opened, with no browser involved. The list is never emptied in
    // this test, so its size must stay at 1 through all the refused addresses further down.
    FakeLinkOpener opener;
    PlatformOrderDetailScreen *page = openOrder(s(seed::kStoreConfirmedOrder));
    runAction(page, u"payButton"_s, [&] { answer("sypay"); });
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl url = opener.opened.first();
    EXPECT_EQ(url.host(), u"127.0.0.1"_s);
    EXPECT_TRUE(url.path().startsWith(u"/store-pay/"_s));

    // The test pays on the page, as the browser would, then the order is read again.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
    QNetworkReply *paid = network.post(request, QByteArray());
    ASSERT_TRUE(waitFor([paid] { return paid->isFinished(); }));
    EXPECT_EQ(paid->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete paid;
    // The payment was made outside the program, so the test asks for the reload itself and needs
    // the earlier count to tell the new load from the one already shown.
    const int loads = page->view()->loadCount();
    page->reload();
    ASSERT_TRUE(settled(page->view(), loads));
    EXPECT_EQ(readText(find<QLabel>(page, u"paymentStatus"_s)), s("مدفوع بالكامل"));
    EXPECT_FALSE(find(page, u"remaining"_s));
    // Paying takes away only the payment button; the confirmed order can still be canceled.
    EXPECT_EQ(actionButtons(page), QStringList { s("إلغاء") });
    navigator->pop();

    // Addresses that are not a safe payment page open nothing.
    for (const char *address : { "http://pay.example.com/session/1", "/store-pay/abc", "javascript:alert(1)" }) {
        SCOPED_TRACE(address);
        // The server is made to answer the payment with each address in turn: plain http to an
        // outside host, a path without a host, and a script. Each must give the same message, and
        // the page is opened afresh for each.
        control(u"/settings"_s, { { u"redirectUrlOverride"_s, s(address) } });
        page = openOrder(s(seed::kStoreDeliveredOrder));
        EXPECT_EQ(runAction(page, u"payButton"_s, [&] { answer("shamcash"); }), s("تعذّر فتح صفحة الدفع"));
        EXPECT_EQ(opener.opened.size(), 1);
        navigator->pop();
    }
    // The override is cleared and the reply now carries no address at all. That is not a failure:
    // the payment has begun, and the message tells the buyer to look at its status later.
    control(u"/settings"_s, { { u"redirectUrlOverride"_s, QJsonValue::Null }, { u"omitPayRedirect"_s, true } });
    page = openOrder(s(seed::kStoreDeliveredOrder));
    EXPECT_EQ(runAction(page, u"payButton"_s, [&] { answer("shamcash"); }), s("بدأ الدفع — تابع الحالة بعد قليل"));
    EXPECT_EQ(opener.opened.size(), 1);
}

// A page of the store is left while the server holds its write: an order's payment, a line of the cart.
// The page is gone, the write still reaches the server, and nothing of the page runs once it has gone:
// no payment page opens, no bar, no reload.
TEST_F(PlatformStoreScreensTest, AWriteGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    FakeLinkOpener opener;
    add(seed::kStoreCheeseProduct, 2.5);
    const QJsonObject line = store("GET", u"/cart"_s).object()[u"items"_s].toArray()[0].toObject();
    const QString lineId = line[u"id"_s].toString();
    // `start` begins a write and returns its page with the unfinished task; `done` tells whether
    // the server has carried the write out. For the payment `done` is simply true, so there only
    // the arrival of the request is checked, while the cart's line must really become 3 on the
    // server.
    struct Case {
        const char *what;
        QByteArray method;
        QString write;
        std::function<std::pair<QWidget *, PageTask<>>()> start;
        std::function<bool()> done;
    };
    const Case cases[] = {
        { "a payment", "POST", u"/api/me/platform-store/orders/"_s + s(seed::kStoreConfirmedOrder) + u"/pay"_s,
            [&] {
                PlatformOrderDetailScreen *page = openOrder(s(seed::kStoreConfirmedOrder));
                PageTask<> paying = page->pay();
                answer("sypay");
                return std::pair<QWidget *, PageTask<>>(page, std::move(paying));
            },
            [] { return true; } },
        { "a line of the cart", "PATCH", u"/api/me/platform-store/cart/items/"_s + lineId,
            [&] {
                PlatformCartScreen *cart = openCart();
                return std::pair<QWidget *, PageTask<>>(cart, cart->updateQuantity(lineId, 3));
            },
            [&] { return store("GET", u"/cart"_s).object()[u"items"_s].toArray()[0][u"quantity"_s].toDouble() == 3; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The server holds the request for 800 ms, which leaves time to see it arrive and to close
        // the page before it is answered.
        standin.injectFault({ .method = c.method, .path = c.write, .delayMs = 800 });
        auto [page, intent] = c.start();
        QPointer<QWidget> held(page);
        ASSERT_EQ(standin.awaitRequests(c.write, c.method, 1).size(), 1);
        navigator->pop();
        // Popping only schedules the page's deletion. Sending the deferred deletes now makes sure
        // the page is gone before the answer comes, which the QPointer, null once its widget is
        // deleted, confirms.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(held);
        // The task left over ends with PageGone instead of a result, so the code after its wait,
        // which would touch the deleted page, does not run.
        EXPECT_THROW(testing_support::awaitValue(std::move(intent)), PageGone);
        EXPECT_TRUE(waitFor(c.done));
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    }
}

TEST_F(PlatformStoreScreensTest, AReceiptGoesIntoThePreselectedDefaultWarehouseOnce)
{
    PlatformOrderDetailScreen *page = openOrder(s(seed::kStoreDeliveredOrder));
    // The receipt changes the shop's stock, so a sync may follow it at once.
    const qsizetype pulls = standin.requests(u"/api/me/sync/pull"_s).size();
    const QString message = runAction(page, u"receiptButton"_s, [&] {
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() > 0; }));
        auto *picker = find<QComboBox>(navigator->topRoute(), u"warehouse"_s);
        ASSERT_TRUE(picker);
        // The test only looks at the picker and confirms without choosing, so the warehouse in the
        // request below can only come from the preselection.
        EXPECT_EQ(picker->currentData().toString(), s(seed::kGroceryMainWarehouse));
        answer("yes");
    });
    EXPECT_EQ(message, s("تم تأكيد الاستلام — أُضيفت الكميات لمخزونك"));
    const QJsonArray sent = standin.awaitRequests(u"/api/me/platform-store/orders/"_s, "POST", 1);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(bodyOf(sent.last()), (QJsonObject { { u"companyWarehouseId"_s, s(seed::kGroceryMainWarehouse) } }));
    ASSERT_TRUE(settled(page->view(), 1));
    // Received, still owing: only the payment is left.
    EXPECT_EQ(actionButtons(page), QStringList { s("دفع") });

    // The shop's copy of the product holds the ordered quantity, and the next pull brings it here.
    await(device.state->runSync());
    // The count of pulls was taken before the receipt. Counting only here would miss a sync that
    // the receipt itself had already started.
    device.settle(standin, pulls);
    QString productId;
    // The shop's product has an id of its own, so it is looked up by the store product it came
    // from. Finding that id in the device's database then shows that the pull brought it.
    for (const QJsonValue &p : standin.call("GET", u"/me/catalog/products"_s, std::nullopt, managerToken()).array()) {
        if (p[u"platformProductId"_s].toString() == s(seed::kStoreRiceProduct))
            productId = p[u"id"_s].toString();
    }
    ASSERT_FALSE(productId.isEmpty());
    EXPECT_TRUE(await(device.db->activeProduct(productId)).has_value());
}

// ----- the orders list -----

TEST_F(PlatformStoreScreensTest, TheListFiltersByStatusAndShowsTheStoresLabels)
{
    auto *list = new PlatformOrdersScreen(*device.state);
    navigator->push(list);
    ASSERT_TRUE(settled(list->view()));
    EXPECT_EQ(list->findChildren<QWidget *>(u"orderTile"_s).size(), 6);
    const QJsonObject first = standin.awaitRequest(u"/api/me/platform-store/orders"_s, "GET");
    // With no filter chosen the request has no query at all, not an empty status.
    EXPECT_TRUE(first[u"query"_s].toObject().isEmpty());
    shoot(list, u"store-orders"_s);

    // Counted after the pictures, because each change of look makes the page load again; an older
    // count would be passed already, and the wait would end before the filtered list came.
    const int loads = list->view()->loadCount();
    list->setStatus(u"delivered"_s);
    ASSERT_TRUE(settled(list->view(), loads));
    const QList<QWidget *> tiles = list->findChildren<QWidget *>(u"orderTile"_s);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles.first()->findChild<UxBadge *>(u"statusBadge"_s)->label(), s("مُسلَّم — بانتظار تأكيدك"));
    EXPECT_EQ(readText(tiles.first()->findChild<QLabel *>(u"payment"_s)), s("على الحساب (آجل) · غير مدفوع"));
    // The filter asked the server for that status alone. A load of the shots' theme switch, superseded
    // by it, may reach the server after it, so it is not the newest request.
    EXPECT_FALSE(standin
                     .awaitRequest(u"/api/me/platform-store/orders"_s, "GET",
                         [](const QJsonObject &r) { return r[u"query"_s][u"status"_s].toString() == u"delivered"_s; })
                     .isEmpty());
}
