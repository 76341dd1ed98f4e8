// The batches, drug information, warehouses, purchase orders and prescriptions sections, driven
// through the navigator: against the real stand-in for what the server does with what they send, and
// against a scripted server for replies the stand-in never gives; pictures of each in both looks.
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/inventory/batches_screen.h"
#include "screens/inventory/drug_info_screen.h"
#include "screens/inventory/warehouses_screen.h"
#include "screens/procurement/purchase_orders_screen.h"
#include "screens/sales/prescriptions_screen.h"
#include "support/app_harness.h"
#include "support/left_page_support.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_date_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;
using Response = ScriptedServer::Response;

namespace {

using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// Checks first that the widget exists and is enabled, since Qt ignores a click on a disabled one
// and the test would then fail later, far from the cause.
void click(QWidget *widget)
{
    // A fatal assertion leaves this function only: the failure is recorded, and the calling test
    // goes on with its next line.
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isEnabled());
    testing_support::click(widget);
}

// Searches the whole tree under the root by object name and type. A null root gives null, so
// lookups can be chained, and tests also use a null result to show that a control is not offered.
template<typename T = QWidget> T *in(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
}

// The text a user could read in the named label. A label that does not exist and one that is
// hidden both give an empty string, so an empty "error" means that no message is showing.
QString shown(QWidget *root, const char *name)
{
    auto *label = in<QLabel>(root, name);
    if (!label || !label->isVisibleTo(root))
        return QString();
    // Without the marks that keep figures and codes in their own order.
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return label->text().remove(marks);
}

// Texts of the visible labels, exactly as set: direction marks stay in, unlike in shown(). Calling
// contains() on the list compares whole label texts, so part of a text does not match.
QStringList texts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root))
            out << label->text();
    }
    return out;
}

// Picks by the item's data, not by the words on it, so the tests do not depend on how the entries
// are labelled.
void choose(QComboBox *box, const QString &id)
{
    ASSERT_TRUE(box);
    // findData gives -1 when no item carries the id; without the check below, setCurrentIndex(-1)
    // would quietly empty the box.
    const int index = box->findData(id);
    ASSERT_GE(index, 0) << id.toStdString();
    box->setCurrentIndex(index);
}

// The row of the purchase order `id` on the orders page, or none.
QWidget *orderRowOf(QWidget *screen, const QString &id)
{
    QWidget *row = nullptr;
    for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("orderRow"))) {
        if (card->property("orderId").toString() == id)
            row = card;
    }
    return row;
}

// The screens' common ground: a navigator window over a state, pictures at both widths and looks.
struct ScreensBase {
    // The pages in this window work on the state handed to openWindow, so each fixture resets the
    // navigator in TearDown before that state goes away.
    std::unique_ptr<RootNavigator> navigator;

    // The state must outlive the window, as only its address is passed on. The home page is an
    // empty widget, so whatever a test finds was pushed by the test itself.
    void openWindow(AppState &state)
    {
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&state);
        holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }
    QWidget *top() const { return navigator->topRoute(); }
    // Looks at the topmost route only, and returns false if the name does not turn up in time. A
    // route covered by another one does not count.
    bool waitForRoute(const char *name)
    {
        return waitFor([&] { return top() && top()->objectName() == QLatin1String(name); });
    }
    // Pushes the page and waits until its first load has ended, well or badly: any phase but
    // loading ends the wait, so the test still has to check what is on the page.
    template<typename Screen> Screen *open(Screen *screen)
    {
        navigator->push(screen);
        EXPECT_TRUE(waitFor([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        return screen;
    }
    // Waits until at least this many loads have been counted and none is still running. Read
    // loadCount() before the action and pass that number plus one; reading it afterwards could
    // miss a reload that was quick.
    static bool loaded(AsyncViewBase *view, int loads)
    {
        return waitFor([&] {
            return view->loadCount() >= loads && view->phase() != AsyncViewBase::Phase::loading && !view->refreshing();
        });
    }
    // Goes through the real date picker: opens it from the field, sets the day, confirms, and
    // waits until the field holds that day. The time part of the value is not compared.
    void pickDay(QWidget *field, const QDate &day)
    {
        click(field);
        ASSERT_TRUE(waitForRoute("datePicker"));
        in<QCalendarWidget>(top(), "calendar")->setSelectedDate(day);
        click(in(top(), "choose"));
        auto *dateField = qobject_cast<UxDateField *>(field);
        ASSERT_TRUE(dateField);
        ASSERT_TRUE(waitFor([&] { return dateField->value() && dateField->value()->date() == day; }));
    }
    // Saves four pictures, two widths in each look, for example "batches-420-light" and
    // "batches-1366-dark". It only saves them; nothing here compares them with earlier ones.
    void shoot(const QString &name)
    {
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 800 } }) {
                navigator->resize(width, height);
                // The resize and the new look reach the widgets through events, so these have to
                // run before the picture is taken.
                QCoreApplication::processEvents();
                testing_support::savePng(navigator.get(),
                    name + QStringLiteral("-") + QString::number(width)
                        + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            }
        }
        // The look belongs to the whole application and the size to the shared window, so both are
        // put back for the steps that follow in the same test.
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 860);
    }
};

// ----- against the stand-in ------------------------------------------------------------------------

class StandinScreens : public StandinTest, public ScreensBase
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
    }
    // Taken down in the reverse order of use: the window goes before the device whose state it
    // shows, and the device before the server it talks to.
    void TearDown() override
    {
        navigator.reset();
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }
    // Signs in before the window is opened, because the window is built over the signed-in
    // device's state.
    void signIn(const char *phone = seed::kManagerPhone)
    {
        device.signIn(standin, phone);
        openWindow(*device.state);
    }
    QString token(const char *phone = seed::kOwnerPhone) const { return standin.accessToken(s(phone)); }
    // Asks the server directly, past the screens and by default as the owner, so a test can
    // compare what a screen claims with what the server holds.
    QJsonArray list(const QString &path, const char *phone = seed::kOwnerPhone) const
    {
        return standin.call("GET", path, std::nullopt, token(phone)).array();
    }
    // Body of the latest request with this path and method. With no such request the object is
    // empty, and a check that some key is absent would pass for nothing, so pair it with a check
    // on a value that must be there.
    QJsonObject lastBody(const QString &path, const QByteArray &method) const
    {
        const QJsonArray sent = standin.requests(path, method);
        if (sent.isEmpty())
            return {};
        return QJsonDocument::fromJson(sent.last()[QStringLiteral("body")].toString().toUtf8()).object();
    }
    // Quantity of the first batch with this number as the server has it. The -1 for "no such
    // batch" keeps it apart from a batch that is used up and stands at 0.
    double batchQuantity(const QString &number) const
    {
        for (const QJsonValue &batch : list(QStringLiteral("/me/inventory/batches"))) {
            if (batch[QStringLiteral("batchNumber")].toString() == number)
                return batch[QStringLiteral("quantity")].toDouble();
        }
        return -1;
    }

    Device device;
};

TEST_F(StandinScreens, TheBranchListReachesEveryMemberOfStaff)
{
    // Owner, manager and employee each ask with their own token; the trace names the phone, so a
    // failure tells which role was turned away.
    for (const char *phone : { seed::kOwnerPhone, seed::kManagerPhone, seed::kEmployeePhone }) {
        SCOPED_TRACE(phone);
        const StandinProcess::Reply reply
            = standin.call("GET", QStringLiteral("/me/staff/branches"), std::nullopt, token(phone));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonArray branches = reply.array();
        ASSERT_EQ(branches.size(), 2);
        for (const QJsonValue &branch : branches) {
            // Only the presence of the keys is checked; a null address would pass.
            for (const char *key : { "id", "name", "address", "isDefault" })
                EXPECT_TRUE(branch.toObject().contains(QLatin1String(key))) << key;
        }
    }
    // Another company sees its own branches, none of these.
    const QJsonArray other = list(QStringLiteral("/me/staff/branches"), seed::kOtherOwnerPhone);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0][QStringLiteral("id")].toString(), QLatin1String(seed::kOtherBranch));
}

TEST_F(StandinScreens, AReceiptWhoseReplyWasLostIsTakenOnceAndARefusalShowsInTheSheet)
{
    signIn();
    auto *screen = open(new BatchesScreen(*device.state));
    // The sheet's task runs on its own while the test presses the buttons; waiting for it here
    // would block, as it ends only when the sheet closes.
    spawn(screen->openReceiveSheet(), QStringLiteral("test: receive"));
    ASSERT_TRUE(waitForRoute("receiveBatchSheet"));
    QWidget *sheet = top();
    // The boxes are read once the sheet has finished loading; before that, a product that is not
    // found would prove nothing.
    ASSERT_TRUE(waitFor([&] { return !sheet->property("loading").toBool(); }));
    // Only batch-tracked products are offered.
    auto *products = in<QComboBox>(sheet, "product");
    ASSERT_TRUE(products);
    EXPECT_GE(products->findData(QStringLiteral("prd-milk")), 0);
    EXPECT_LT(products->findData(s(seed::kRiceProduct)), 0);

    choose(in<QComboBox>(sheet, "warehouse"), s(seed::kGroceryMainWarehouse));
    choose(products, QStringLiteral("prd-milk"));
    choose(in<QComboBox>(sheet, "variant"), s(seed::kMilkVariant));
    in<QLineEdit>(sheet, "batchNumber")->setText(QStringLiteral("L-900"));
    const QDate today = QDate::currentDate();
    pickDay(in(sheet, "expiryDate"), today.addDays(20));
    // Production in 40 days and expiry in 20 puts the expiry 20 days before the production. The
    // sheet lets this through, which leaves the refusal to the server.
    pickDay(in(sheet, "productionDate"), today.addDays(40));
    in<QLineEdit>(sheet, "quantity")->setText(QStringLiteral("5"));
    // A cost that is not a number is stopped by the sheet itself: the message shows and, as the
    // empty request list proves, nothing is sent.
    in<QLineEdit>(sheet, "cost")->setText(QStringLiteral("abc"));
    click(in(sheet, "submit"));
    EXPECT_EQ(shown(sheet, "error"), QStringLiteral("التكلفة ليست رقماً صالحاً."));
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/inventory/batches/receive")).isEmpty());

    // The expiry before the production: the stand-in's refusal, inside the sheet.
    in<QLineEdit>(sheet, "cost")->clear();
    // With the cost empty the local check passes, so this is the first receipt that really reaches
    // the server.
    click(in(sheet, "submit"));
    // Waits for the request to end as well as for a text, since the text alone would not show that
    // the answer had come.
    ASSERT_TRUE(waitFor([&] { return !sheet->property("busy").toBool() && !shown(sheet, "error").isEmpty(); }));
    EXPECT_EQ(shown(sheet, "error"), QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
    EXPECT_EQ(top(), sheet);
    shoot(QStringLiteral("batches-receive-sheet"));

    // A reply garbled on its way back after the server took the batch: the sheet has nothing left to
    // send and closes; the bar says so and the list shows the lot.
    pickDay(in(sheet, "productionDate"), today.addDays(-10));
    // The fault spoils only the reply: the server still takes the batch, as the quantity of 5 read
    // from it below shows.
    standin.injectFault(
        { .method = "POST", .path = QStringLiteral("/api/me/inventory/batches/receive"), .malformed = true });
    // Counted before the press, so that the wait further down notices a refresh however soon it
    // comes.
    int shownAgain = screen->view()->shownAgainCount();
    testing_support::clearSnackBars(*navigator);
    click(in(sheet, "submit"));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, unreadOutcomeText()));
    EXPECT_TRUE(waitFor([&] { return screen->view()->shownAgainCount() > shownAgain; }));
    EXPECT_EQ(batchQuantity(QStringLiteral("L-900")), 5);
    const QJsonObject body = lastBody(QStringLiteral("/api/me/inventory/batches/receive"), "POST");
    // The day travels in the form isoDay gives, and a blank cost is left out of the body
    // altogether instead of being sent as 0 or as text.
    EXPECT_EQ(body.value(QStringLiteral("expiryDate")).toString(), isoDay(today.addDays(20)));
    EXPECT_FALSE(body.contains(QStringLiteral("costPrice")));
    shoot(QStringLiteral("batches"));

    // Another lot whose answer is lost before any status: the sheet says the server may hold it; closed,
    // the list shows the lot the server took; received again from a new sheet, it goes under the same
    // key, the server answers with its first reply, the bar says the lot was received before, and the
    // lot keeps its 10.
    const auto receiveInNewSheet = [&] {
        // Each call fills in the very same lot, L-901 with 10 pieces, so that the second receipt
        // repeats the first. EXPECT is used because fatal assertions cannot stand in a function
        // that returns a value.
        spawn(screen->openReceiveSheet(), QStringLiteral("test: receive"));
        EXPECT_TRUE(waitForRoute("receiveBatchSheet"));
        QWidget *fresh = top();
        EXPECT_TRUE(waitFor([&] { return !fresh->property("loading").toBool(); }));
        choose(in<QComboBox>(fresh, "warehouse"), s(seed::kGroceryMainWarehouse));
        choose(in<QComboBox>(fresh, "product"), QStringLiteral("prd-milk"));
        choose(in<QComboBox>(fresh, "variant"), s(seed::kMilkVariant));
        in<QLineEdit>(fresh, "batchNumber")->setText(QStringLiteral("L-901"));
        pickDay(in(fresh, "expiryDate"), today.addDays(30));
        in<QLineEdit>(fresh, "quantity")->setText(QStringLiteral("10"));
        click(in(fresh, "submit"));
        return fresh;
    };
    // The middle limit drops to 500, well under the 1500 ms by which the reply is held back, so
    // the device gives up while the server has already taken the lot.
    device.api->setTimeouts(15000, 500, 120000);
    standin.injectFault(
        { .method = "POST", .path = QStringLiteral("/api/me/inventory/batches/receive"), .replyDelayMs = 1500 });
    // The batches on screen under the sheet show what the server holds once the receipt has ended.
    const int before = screen->view()->shownAgainCount();
    sheet = receiveInNewSheet();
    ASSERT_TRUE(waitFor([&] { return !sheet->property("busy").toBool() && !shown(sheet, "error").isEmpty(); }));
    // Raised again before anything else is sent; otherwise the second receipt could time out too
    // and never show the replayed answer.
    device.api->setTimeouts(15000, 30000, 120000);
    // Two parts joined: what went wrong with the connection, then the sentence saying that the
    // outcome is not known.
    EXPECT_EQ(shown(sheet, "error"), QStringLiteral("انتهت مهلة الاتصال بالخادم — ") + unsureOutcomeText());
    shoot(QStringLiteral("batches-receive-unsure"));
    // Closing by hand stands for a user who gives up on the sheet. The list behind it still has to
    // refresh, because the lot may be on the server, and here it is.
    RootNavigator::close(sheet);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(waitFor([&] { return screen->view()->shownAgainCount() > before; }));
    EXPECT_TRUE(waitFor([&] {
        const QList<QLabel *> labels = screen->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
            [](const QLabel *label) { return label->text().contains(QStringLiteral("L-901")); });
    }));
    EXPECT_EQ(batchQuantity(QStringLiteral("L-901")), 10);
    testing_support::clearSnackBars(*navigator);
    shownAgain = screen->view()->shownAgainCount();
    // The returned sheet is not needed this time: the receipt succeeds, and the sheet closes by
    // itself.
    receiveInNewSheet();
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, replayedOutcomeText()));
    EXPECT_TRUE(waitFor([&] { return screen->view()->shownAgainCount() > shownAgain; }));
    EXPECT_EQ(batchQuantity(QStringLiteral("L-901")), 10);
    // Four posts in all: 0 is the refused expiry, 1 is L-900 with the garbled reply, 2 is L-901
    // timed out and 3 is L-901 again. The receipt with the cost "abc" was never sent and has no
    // place in the count.
    const QJsonArray again = standin.awaitRequests(QStringLiteral("/api/me/inventory/batches/receive"), "POST", 4);
    ASSERT_EQ(again.size(), 4);
    const auto keyAt
        = [&](int i) { return again[i][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(); };
    // 36 characters is the length of a UUID written with its hyphens. The same lot sent again
    // keeps its key, while L-900 and L-901 have different ones; if 3 had a new key, the server
    // would have no way to tell the repeat from a second delivery.
    EXPECT_EQ(keyAt(3).size(), 36);
    EXPECT_EQ(keyAt(3), keyAt(2));
    EXPECT_NE(keyAt(2), keyAt(1));
}

TEST_F(StandinScreens, PurchaseOrdersMoveAlongOnTheServer)
{
    // A third open order: the automatic reorder of the yogurt in the branch.
    const auto ok = [&](const QByteArray &method, const QString &path, const QJsonObject &body) {
        // Prepares the server directly with the owner's token, past the screen under test. Any 2xx
        // status will do.
        const StandinProcess::Reply reply = standin.call(method, path, body, token());
        EXPECT_TRUE(reply.status >= 200 && reply.status < 300) << path.toStdString() << reply.body.toStdString();
    };
    // Automatic reordering is switched on twice, here for the company and below for the product,
    // which also gets its supplier and the quantity to order.
    ok("PATCH", QStringLiteral("/me/company"),
        QJsonObject {
            { QStringLiteral("procurementConfig"), QJsonObject { { QStringLiteral("autoReorderEnabled"), true } } } });
    ok("PATCH", QStringLiteral("/me/catalog/products/prd-yogurt"),
        QJsonObject { { QStringLiteral("supplierId"), s(seed::kDairySupplier) },
            { QStringLiteral("autoReorderEnabled"), true }, { QStringLiteral("reorderQuantity"), 30 },
            { QStringLiteral("autoReorderMode"), QStringLiteral("auto") } });
    // Set last, with the company and the product already switched to automatic. The order is
    // looked up right after this call, so it has to exist by the time the reply arrives.
    ok("POST", QStringLiteral("/me/inventory/stock/reorder-point"),
        QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryBranchWarehouse) },
            { QStringLiteral("variantId"), QStringLiteral("var-yogurt") }, { QStringLiteral("reorderPoint"), 100 } });
    QString yogurtOrder;
    // Found by its source, its warehouse and the status "sent", as the calls above return no order
    // id. An empty id ends the test before the screen is opened.
    for (const QJsonValue &po : list(QStringLiteral("/me/procurement/purchase-orders?source=auto"))) {
        if (po[QStringLiteral("warehouseId")].toString() == s(seed::kGroceryBranchWarehouse)
            && po[QStringLiteral("status")].toString() == QLatin1String("sent"))
            yogurtOrder = po[QStringLiteral("id")].toString();
    }
    ASSERT_FALSE(yogurtOrder.isEmpty());

    // The screen is opened only now, so its first load already includes the automatic order.
    signIn();
    auto *screen = open(new PurchaseOrdersScreen(*device.state));
    const auto lastQuery = [&](const QString &path) {
        // Needs at least one recorded GET of the path, since last() on an empty array is not
        // allowed; here the screen has loaded before each use.
        return standin.requests(path, "GET").last()[QStringLiteral("rawQuery")].toString();
    };
    const QString orders = QStringLiteral("/api/me/procurement/purchase-orders");
    EXPECT_EQ(lastQuery(orders), QString());
    auto chips = screen->chips()->findChildren<UxChip *>();
    // Chip 0 stands for no filter and sends no query at all; chip 4 asks for the cancelled orders.
    // The numbers 2, 3 and 4 below follow from the first load made when the page was opened.
    ASSERT_EQ(chips.size(), 5);
    click(chips[4]);
    ASSERT_TRUE(loaded(screen->view(), 2));
    EXPECT_EQ(lastQuery(orders), QStringLiteral("status=cancelled"));
    click(chips[4]); // the chosen chip loads again too
    ASSERT_TRUE(loaded(screen->view(), 3));
    click(chips[0]);
    ASSERT_TRUE(loaded(screen->view(), 4));
    EXPECT_EQ(lastQuery(orders), QString());

    const auto openOrder = [&](const QString &id) -> QWidget * {
        // The row is looked up afresh each time, so no pointer to a row is kept across a reload of
        // the list. A null result is passed on, and the callers stop on it.
        QWidget *row = orderRowOf(screen, id);
        EXPECT_TRUE(row) << id.toStdString();
        if (!row)
            return nullptr;
        click(row);
        EXPECT_TRUE(waitForRoute("purchaseOrderSheet"));
        return top();
    };
    const auto answer = [&](bool yes) {
        // The question opens as a route above the sheet, so it has to be on top before its buttons
        // can be found.
        ASSERT_TRUE(waitForRoute("question"));
        click(in(top(), yes ? "yes" : "no"));
    };
    const auto actAndWait = [&](QWidget *sheet, const char *action) {
        // Read before the press: a successful action closes the sheet and reloads the list, and
        // both must have happened before the next order is opened.
        const int loads = screen->view()->loadCount();
        click(in(sheet, action));
        answer(true);
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
        ASSERT_TRUE(loaded(screen->view(), loads + 1));
    };

    // Received elsewhere after the list was read: the server's 409 in the bar, and the sheet stays.
    ok("POST",
        QStringLiteral("/me/procurement/purchase-orders/") + s(seed::kSentPurchaseOrder) + QStringLiteral("/receive"),
        {});
    // The page has not reloaded since the receipt made past it, so its row still counts as sent
    // and the sheet still offers to receive the order.
    QWidget *sheet = openOrder(s(seed::kSentPurchaseOrder));
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(in(sheet, "action-confirm"));
    click(in(sheet, "action-receive"));
    // Answering no must leave everything as it was; the same button is then pressed again and
    // answered with yes.
    answer(false);
    EXPECT_EQ(top(), sheet);
    click(in(sheet, "action-receive"));
    answer(true);
    EXPECT_EQ(nextSnackBar(*navigator), QStringLiteral("فشل: لا يمكن ذلك لأمر شراء حالته «مُستَلَم»"));
    EXPECT_EQ(top(), sheet);
    // The refusal left the sheet open, so it is closed by hand before the next order is opened
    // from the list.
    navigator->pop();
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    clearSnackBars(*navigator);

    // Confirmed, then received: the milk enters the main warehouse and the dairy is owed.
    const auto milkInMain = [&] {
        // -1 if the server lists no stock for the milk in that warehouse, which differs from a
        // level of 0.
        for (const QJsonValue &level : list(QStringLiteral("/me/inventory/stock/levels"))) {
            if (level[QStringLiteral("variantId")].toString() == s(seed::kMilkVariant)
                && level[QStringLiteral("warehouseId")].toString() == s(seed::kGroceryMainWarehouse))
                return level[QStringLiteral("quantity")].toDouble();
        }
        return -1.0;
    };
    const auto dairyInvoices = [&] {
        const QJsonArray ledger
            = standin
                  .call("GET",
                      QStringLiteral("/me/accounting/suppliers/") + s(seed::kDairySupplier) + QStringLiteral("/ledger"),
                      std::nullopt, token())
                  .object()
                  .value(QStringLiteral("entries"))
                  .toArray();
        int invoices = 0;
        // The comparison counts as 1 or 0, so this adds up the purchase invoices and passes over
        // payments and other entries.
        for (const QJsonValue &entry : ledger)
            invoices += entry[QStringLiteral("type")].toString() == QLatin1String("purchase_invoice");
        return invoices;
    };
    // Both figures are read after the sent order was received above, so anything it added is
    // already in them. The 40 pieces and the one invoice checked below therefore come from the
    // pending order alone.
    const double milkBefore = milkInMain();
    const int invoicesBefore = dairyInvoices();
    sheet = openOrder(s(seed::kPendingPurchaseOrder));
    ASSERT_TRUE(sheet);
    shoot(QStringLiteral("purchase-order"));
    actAndWait(sheet, "action-confirm");
    // Opened again because confirming closed the sheet. The new one is built from the reloaded
    // list, which is why the confirm button is gone.
    sheet = openOrder(s(seed::kPendingPurchaseOrder));
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(in(sheet, "action-confirm"));
    actAndWait(sheet, "action-receive");
    EXPECT_EQ(milkInMain(), milkBefore + 40);
    EXPECT_EQ(dairyInvoices(), invoicesBefore + 1);

    // Cancelled.
    sheet = openOrder(yogurtOrder);
    ASSERT_TRUE(sheet);
    actAndWait(sheet, "action-cancel");
    // Emptying the id doubles as the mark that the order was found among the cancelled ones.
    for (const QJsonValue &po : list(QStringLiteral("/me/procurement/purchase-orders?status=cancelled")))
        if (po[QStringLiteral("id")].toString() == yogurtOrder)
            yogurtOrder.clear();
    EXPECT_TRUE(yogurtOrder.isEmpty());
}

// The page left while an order's receipt is on its way, whichever of its deletion and the answer comes
// first: the server receives the goods, and nothing of the page runs again: no message in the bar, no
// action said to have ended, no reload.
TEST_F(StandinScreens, APageLeftWhileAnOrdersActionIsOnItsWayIsNotTouchedAgain)
{
    using testing_support::LeftPage;
    signIn();
    // Each round needs an order of its own, because the receipt really happens on the server and
    // the same order could not be received again in the second round.
    const struct {
        LeftPage order;
        const char *id;
    } cases[] = { { LeftPage::deletedFirst, seed::kSentPurchaseOrder },
        { LeftPage::answeredFirst, seed::kPendingPurchaseOrder } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing_support::nameOf(c.order));
        const QString id = s(c.id);
        auto *screen = open(new PurchaseOrdersScreen(*device.state));
        // Becomes null by itself when the page is deleted, so the test can tell whether the page
        // still exists without touching it.
        QPointer<QWidget> page(screen);
        QSignalSpy ended(screen, &PurchaseOrdersScreen::actionEnded);
        QWidget *row = orderRowOf(screen, id);
        ASSERT_TRUE(row);
        click(row);
        ASSERT_TRUE(waitForRoute("purchaseOrderSheet"));
        const QString write = QStringLiteral("/api/me/procurement/purchase-orders/") + id + QStringLiteral("/receive");
        // The 800 ms leave time to replace the page while the server has the request and has not
        // yet answered.
        standin.injectFault({ .method = "POST", .path = write, .delayMs = 800 });
        // Calls the action directly instead of pressing its button, so that the test holds the
        // task and can see how it ends. top() is still the order's sheet at this moment.
        auto stopped = testing_support::stoppedWithPage(screen->act(id, QStringLiteral("receive"), top()));
        ASSERT_TRUE(waitForRoute("question"));
        click(in(top(), "yes"));
        // The page may be left only once the request has arrived; leaving sooner would test an
        // action that was never sent.
        ASSERT_EQ(standin.awaitRequests(write, "POST", 1).size(), 1);
        const int loads = screen->view()->loadCount();
        navigator->replace(new QWidget);
        EXPECT_TRUE(testing_support::awaitLeft(std::move(stopped), c.order));
        // The order was the one asked for.
        EXPECT_EQ(page.isNull(), c.order == LeftPage::deletedFirst);
        // The reload count can be read only while the page still exists, which is the case when
        // the answer came first.
        if (page) {
            EXPECT_EQ(screen->view()->loadCount(), loads);
        }
        // Qt puts off deleteLater until the event loop gets to it; sending those events here
        // deletes the page at a known point, before the signals are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(page);
        EXPECT_EQ(ended.count(), 0);
        bool received = false;
        // Leaving the page does not take the request back: the server must list the order as
        // received in both rounds.
        for (const QJsonValue &po : list(QStringLiteral("/me/procurement/purchase-orders?status=received")))
            received = received || po[QStringLiteral("id")].toString() == id;
        EXPECT_TRUE(received);
        // Both the waiting messages and the one on display are checked, since a message could be
        // in either place.
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    }
}

// The goods were received but the answer was lost on the way (a gateway's 502): the sheet stays open
// and shows the order as the server holds it, received, with nothing more to press.
TEST_F(StandinScreens, AReceiptWhoseAnswerWasLostShowsTheOrderAsTheServerHoldsIt)
{
    signIn();
    auto *screen = open(new PurchaseOrdersScreen(*device.state));
    const QString id = s(seed::kSentPurchaseOrder);
    QWidget *row = orderRowOf(screen, id);
    ASSERT_TRUE(row);
    click(row);
    ASSERT_TRUE(waitForRoute("purchaseOrderSheet"));
    QWidget *sheet = top();
    // The status before the press, so that its change below is known to come from the receipt.
    EXPECT_TRUE(texts(sheet).contains(s("مُرسَل")));
    // The fault comes after the handler has run: the goods are received, and only then is the
    // answer replaced by the 502.
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/procurement/purchase-orders/") + id + QStringLiteral("/receive"),
        .status = 502,
        .message = s("بوابة"),
        .afterHandler = true });
    const int loads = screen->view()->loadCount();
    click(in(sheet, "action-receive"));
    ASSERT_TRUE(waitForRoute("question"));
    click(in(top(), "yes"));
    // Looks into the same sheet object as before, so the sheet has to refresh in place; a closed
    // and reopened one would not pass.
    ASSERT_TRUE(waitFor([&] { return texts(sheet).contains(s("مُستَلَم")); }));
    EXPECT_EQ(nextSnackBar(*navigator), s("بوابة — ") + unsureOutcomeText());
    EXPECT_EQ(top(), sheet);
    EXPECT_FALSE(in(sheet, "action-receive"));
    EXPECT_FALSE(texts(sheet).contains(s("مُرسَل")));
    EXPECT_FALSE(in(sheet, "action-cancel"));
    // Still two lines: showing the order again must replace the old items and not add a second
    // set.
    EXPECT_EQ(sheet->findChildren<QWidget *>(QStringLiteral("item")).size(), 2);
    ASSERT_TRUE(loaded(screen->view(), loads + 1));
    shoot(QStringLiteral("purchase-order-received-unsure"));
}

TEST_F(StandinScreens, WarehousesAreWrittenByTheirRulesAndAStockedOneStays)
{
    signIn();
    auto *screen = open(new WarehousesScreen(*device.state));
    // Answers any tile request with the same plain green picture, so the map can be drawn without
    // a network and looks alike in each run.
    ScriptedServer tiles([](const ScriptedServer::Request &) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor(196, 228, 190));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return Response::text(200, bytes, "image/png");
    });
    ASSERT_TRUE(tiles.listen());
    testing_support::TempFolder cache;
    MapPickerOptions map;
    // Built after listen(), when the port is known. Only %1 is filled in here; {z}, {x} and {y}
    // stay in the text for the map. The cache folder is a temporary one, so tiles kept from
    // elsewhere do not get in.
    map.tileUrl = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(tiles.port());
    map.cacheDir = cache.path();
    screen->setMapOptions(map);
    // Counts finished actions, successful or not, and is set back to 0 before each later one, so
    // that waiting for 1 means that very action.
    int ended = 0;
    QObject::connect(screen, &WarehousesScreen::actionEnded, screen, [&] { ++ended; });

    // A failed branch read opens nothing.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/staff/branches"),
        .status = 500,
        .message = s("تعطّل"),
        .times = 4 });
    spawn(screen->addOrEdit(std::nullopt), QStringLiteral("test: add"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(nextSnackBar(*navigator).startsWith(QStringLiteral("فشل تحميل الفروع: ")));
    clearSnackBars(*navigator);
    // Uses of the fault that are left over would make the next dialog fail on its branches too.
    standin.clearFaults();

    // A new warehouse with a branch and a point chosen on the map.
    spawn(screen->addOrEdit(std::nullopt), QStringLiteral("test: add"));
    ASSERT_TRUE(waitForRoute("warehouseDialog"));
    // Kept while the map opens above it: the same dialog comes back on top afterwards with what
    // was typed into it.
    QWidget *dialog = top();
    EXPECT_FALSE(in(dialog, "isActive"));
    in<QLineEdit>(dialog, "name")->setText(QStringLiteral("  مستودع الشمال "));
    // An address of spaces only counts as none, and the body below must not have the key.
    in<QLineEdit>(dialog, "address")->setText(QStringLiteral("   "));
    choose(in<QComboBox>(dialog, "branch"), s(seed::kGroceryMalkiBranch));
    EXPECT_EQ(in<QAbstractButton>(dialog, "mapPoint")->text(), QStringLiteral("تحديد على الخريطة"));
    click(in(dialog, "mapPoint"));
    ASSERT_TRUE(waitForRoute("mapPickerSheet"));
    QWidget *picker = top();
    QWidget *mapView = picker->findChild<QWidget *>(QStringLiteral("mapView"));
    // If no child has the expected object name, the map is looked for by its class name instead.
    if (!mapView) {
        for (QWidget *child : picker->findChildren<QWidget *>()) {
            if (QString::fromLatin1(child->metaObject()->className()) == QLatin1String("MapTileView"))
                mapView = child;
        }
    }
    ASSERT_TRUE(mapView);
    // Clicked away from the middle, so that a place is really chosen and the map's starting centre
    // is not simply taken over.
    testing_support::clickAt(mapView, mapView->rect().center() + QPoint(30, -20));
    click(in(picker, "mapConfirm"));
    ASSERT_TRUE(waitForRoute("warehouseDialog"));
    auto *point = in<QAbstractButton>(dialog, "mapPoint");
    ASSERT_TRUE(waitFor([&] { return point->text() != QStringLiteral("تحديد على الخريطة"); }));
    const QString label = point->text();
    // Two numbers with four decimals each, in the manner of "33.5000, 36.2500".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d+\\.\\d{4}, \\d+\\.\\d{4}")).match(label).hasMatch())
        << label.toStdString();
    shoot(QStringLiteral("warehouse-dialog"));
    ended = 0;
    click(in(dialog, "save"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    QJsonObject body = lastBody(QStringLiteral("/api/me/inventory/warehouses"), "POST");
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("مستودع الشمال"));
    EXPECT_FALSE(body.contains(QStringLiteral("address")));
    EXPECT_FALSE(body.contains(QStringLiteral("isActive")));
    EXPECT_EQ(body.value(QStringLiteral("branchId")).toString(), s(seed::kGroceryMalkiBranch));
    // Compared as a JSON value, because toBool() would also give false for a key that is not
    // there; the key has to be sent.
    EXPECT_EQ(body.value(QStringLiteral("isDefault")), QJsonValue(false));
    EXPECT_TRUE(body.value(QStringLiteral("latitude")).isDouble());
    EXPECT_TRUE(body.value(QStringLiteral("longitude")).isDouble());
    QJsonObject created;
    // The edit below needs the warehouse as the server returned it, with its id, so it is read
    // back by its trimmed name.
    for (const QJsonValue &warehouse : list(QStringLiteral("/me/inventory/warehouses"))) {
        if (warehouse[QStringLiteral("name")].toString() == QStringLiteral("مستودع الشمال"))
            created = warehouse.toObject();
    }
    ASSERT_FALSE(created.isEmpty());

    // Edited: the point and the branch cleared.
    ended = 0;
    spawn(screen->addOrEdit(created), QStringLiteral("test: edit"));
    ASSERT_TRUE(waitForRoute("warehouseDialog"));
    dialog = top();
    ASSERT_TRUE(in(dialog, "isActive"));
    // The entry with an empty id stands for no branch.
    choose(in<QComboBox>(dialog, "branch"), QString());
    click(in(dialog, "mapPoint"));
    ASSERT_TRUE(waitForRoute("mapPickerSheet"));
    click(in(top(), "mapClear"));
    click(in(top(), "mapConfirm"));
    ASSERT_TRUE(waitForRoute("warehouseDialog"));
    EXPECT_TRUE(waitFor(
        [&] { return in<QAbstractButton>(dialog, "mapPoint")->text() == QStringLiteral("تحديد على الخريطة"); }));
    click(in(dialog, "save"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    body = lastBody(
        QStringLiteral("/api/me/inventory/warehouses/") + created.value(QStringLiteral("id")).toString(), "PATCH");
    // isNull() is false for an absent key, so this asks for an explicit null: that is how the body
    // says that the branch was removed.
    EXPECT_TRUE(body.value(QStringLiteral("branchId")).isNull());
    EXPECT_FALSE(body.contains(QStringLiteral("latitude")));
    EXPECT_FALSE(body.contains(QStringLiteral("longitude")));
    EXPECT_EQ(body.value(QStringLiteral("isActive")), QJsonValue(true));

    // The main warehouse holds stock: the server's 409 in the bar.
    ended = 0;
    QJsonObject main;
    for (const QJsonValue &warehouse : list(QStringLiteral("/me/inventory/warehouses"))) {
        if (warehouse[QStringLiteral("id")].toString() == s(seed::kGroceryMainWarehouse))
            main = warehouse.toObject();
    }
    spawn(screen->remove(main), QStringLiteral("test: delete"));
    ASSERT_TRUE(waitForRoute("question"));
    // The question names the warehouse, so the user sees which one is about to go.
    EXPECT_TRUE(in<QLabel>(top(), "questionText")->text().contains(QStringLiteral("\"المستودع الرئيسي\"")));
    click(in(top(), "yes"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    EXPECT_EQ(nextSnackBar(*navigator), QStringLiteral("فشل: لا يمكن حذف مستودع فيه مخزون؛ انقل رصيده أولاً"));
}

TEST_F(StandinScreens, PrescriptionFiltersReachTheQueryAndASalesPrescriptionStays)
{
    signIn(seed::kPharmacyOwnerPhone);
    auto *screen = open(new PrescriptionsScreen(*device.state));
    ASSERT_TRUE(waitFor([&] { return in(screen, "filterCard"); }));
    EXPECT_TRUE(in(screen, "linkedToOrder"));

    // A filter that matches nothing keeps its card; "+" stays a plus on the wire.
    in<QLineEdit>(screen, "customerFilter")->setText(QStringLiteral("  a+b "));
    int loads = screen->view()->loadCount();
    click(in(screen, "applyFilters"));
    ASSERT_TRUE(loaded(screen->view(), loads + 1));
    const auto lastQuery = [&] {
        return standin.requests(QStringLiteral("/api/me/sales/prescriptions"), "GET")
            .last()[QStringLiteral("rawQuery")]
            .toString();
    };
    // An unescaped plus in a query is commonly read as a space, which would turn "a+b" into "a b";
    // it therefore has to travel as %2B.
    EXPECT_EQ(lastQuery(), QStringLiteral("storeCustomerId=a%2Bb"));
    ASSERT_TRUE(in(screen, "filterCard"));
    EXPECT_EQ(in<QLineEdit>(screen, "customerFilter")->text(), QStringLiteral("  a+b "));
    EXPECT_TRUE(screen->findChild<EmptyState *>());
    loads = screen->view()->loadCount();
    click(in(screen, "clearFilters"));
    ASSERT_TRUE(loaded(screen->view(), loads + 1));
    EXPECT_EQ(lastQuery(), QString());

    // The sale's prescription stays with its sale.
    QWidget *linked = nullptr;
    for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("prescriptionRow"))) {
        // Only a prescription used in a sale carries this mark, and that is the kind the server
        // refuses to delete.
        if (in(row, "linkedToOrder"))
            linked = row;
    }
    ASSERT_TRUE(linked);
    click(in(linked, "delete"));
    ASSERT_TRUE(waitForRoute("question"));
    click(in(top(), "yes"));
    EXPECT_EQ(nextSnackBar(*navigator), QStringLiteral("فشل الحذف: لا يمكن حذف وصفة صُرف بها طلب"));

    // A new one needs a doctor or a number, said inside the sheet.
    spawn(screen->openCreate(), QStringLiteral("test: create"));
    ASSERT_TRUE(waitForRoute("createPrescriptionSheet"));
    QWidget *sheet = top();
    // A name of spaces only counts as empty, so with no number either, the sheet refuses by
    // itself.
    in<QLineEdit>(sheet, "doctorName")->setText(QStringLiteral("   "));
    click(in(sheet, "submit"));
    EXPECT_EQ(shown(sheet, "error"), QStringLiteral("أدخل اسم الطبيب أو رقم الوصفة على الأقل."));
    in<QLineEdit>(sheet, "prescriptionNumber")->setText(QStringLiteral(" RX-77 "));
    const QDate day = QDate::currentDate().addDays(-3);
    pickDay(in(sheet, "issueDate"), day);
    shoot(QStringLiteral("prescription-sheet"));
    loads = screen->view()->loadCount();
    click(in(sheet, "submit"));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    ASSERT_TRUE(loaded(screen->view(), loads + 1));
    const QJsonObject body = lastBody(QStringLiteral("/api/me/sales/prescriptions"), "POST");
    // The whole body is compared, so it also proves that the blank doctor's name and the other
    // empty fields are left out, and that the number is trimmed.
    EXPECT_EQ(body,
        (QJsonObject { { QStringLiteral("prescriptionNumber"), QStringLiteral("RX-77") },
            { QStringLiteral("issueDate"), isoDay(day) } }));
    bool listed = false;
    // The day is shown with a time of midnight; the zeros in the pattern are plain text, so 7 June
    // 2025 would read "2025/06/07 00:00".
    for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("prescriptionRow")))
        listed = listed
            || shown(row, "date") == QStringLiteral("التاريخ: ") + day.toString(QStringLiteral("yyyy/MM/dd 00:00"));
    EXPECT_TRUE(listed);
    shoot(QStringLiteral("prescriptions"));
}

// The register is left for another section while a delete is on its way, and kept undeleted until the
// answer: the server deletes the prescription, and nothing of the page runs again (no reload, no
// message, its action does not end there).
TEST_F(StandinScreens, ARegisterLeftWhileADeleteIsOnItsWayIsNotTouchedAgain)
{
    signIn(seed::kPharmacyOwnerPhone);
    // Made directly on the server and tied to no sale, so that the delete is allowed.
    const QString id = standin
                           .call("POST", QStringLiteral("/me/sales/prescriptions"),
                               QJsonObject { { QStringLiteral("prescriptionNumber"), QStringLiteral("RX-90") } },
                               token(seed::kPharmacyOwnerPhone))
                           .object()
                           .value(QStringLiteral("id"))
                           .toString();
    ASSERT_FALSE(id.isEmpty());
    const QString path = QStringLiteral("/api/me/sales/prescriptions/") + id;
    QPointer<PrescriptionsScreen> screen = open(new PrescriptionsScreen(*device.state));
    const int loads = screen->view()->loadCount();
    // Shared with the connection below, which has no receiver object and lasts as long as the
    // page; the counter stays valid for as long as either side needs it.
    auto ended = std::make_shared<int>(0);
    QObject::connect(screen, &PrescriptionsScreen::actionEnded, [ended] { ++*ended; });
    standin.injectFault({ .method = "DELETE", .path = path, .delayMs = 800 });
    PageTask<> removing = screen->remove(QJsonObject { { QStringLiteral("id"), id } });
    ASSERT_TRUE(waitForRoute("question"));
    click(in(top(), "yes"));
    ASSERT_EQ(standin.awaitRequests(path, "DELETE", 1).size(), 1);
    navigator->replace(new QWidget);
    // Lets events run but holds back the deletion of the closed page, so the answer arrives while
    // the page still exists. This is the harder case, since a check for a deleted page alone would
    // not stop the code after the wait.
    ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return removing.isReady(); }));
    ASSERT_TRUE(screen);
    EXPECT_EQ(*ended, 0);
    EXPECT_EQ(screen->view()->loadCount(), loads);
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    // The task ends by throwing PageGone, not by returning as if the delete had been finished on
    // the page.
    EXPECT_THROW(testing_support::awaitValue(std::move(removing)), PageGone);
    // Now the deletion that was held back may run, and the page must really go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen);
    for (const QJsonValue &left : list(QStringLiteral("/me/sales/prescriptions"), seed::kPharmacyOwnerPhone))
        EXPECT_NE(left[QStringLiteral("id")].toString(), id);
}

TEST_F(StandinScreens, DrugInformationIsSavedTrimmedWithBlanksAsNull)
{
    signIn(seed::kPharmacyOwnerPhone);
    auto *screen = open(new DrugInfoScreen(*device.state));
    int closed = 0;
    QObject::connect(screen, &DrugInfoScreen::sheetClosed, screen, [&] { ++closed; });
    QWidget *record = nullptr;
    // Found by product id, so neither the order of the records nor their names matter.
    for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("drugRecord"))) {
        if (card->property("productId").toString() == s(seed::kPrescriptionProduct))
            record = card;
    }
    ASSERT_TRUE(record);
    click(in(record, "edit"));
    ASSERT_TRUE(waitForRoute("drugInfoSheet"));
    QWidget *sheet = top();
    in<QLineEdit>(sheet, "strength")->setText(QStringLiteral("  250 mg "));
    in<QLineEdit>(sheet, "manufacturer")->setText(QStringLiteral("   "));
    shoot(QStringLiteral("drug-info-sheet"));
    const int loads = screen->view()->loadCount();
    click(in(sheet, "submit"));
    ASSERT_TRUE(waitFor([&] { return closed == 1; }));
    ASSERT_TRUE(loaded(screen->view(), loads + 1));
    const QJsonObject body
        = lastBody(QStringLiteral("/api/me/catalog/drug-info/") + s(seed::kPrescriptionProduct), "PUT");
    // Seven fields are sent even though only two were touched; a blank one goes as an explicit
    // null, which isNull() tells apart from an absent key.
    EXPECT_EQ(body.size(), 7);
    EXPECT_EQ(body.value(QStringLiteral("strength")).toString(), QStringLiteral("250 mg"));
    EXPECT_TRUE(body.value(QStringLiteral("manufacturer")).isNull());
    shoot(QStringLiteral("drug-info"));
}

// ----- against a scripted server ---------------------------------------------------------------------

class ScriptedScreens : public ::testing::Test, public ScreensBase
{
protected:
    // The server listens first, because its address is given to the harness. The token is simply
    // set, so no sign-in has to be scripted.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        harness = std::make_unique<AppHarness>(server.baseUrl());
        harness->api.accessToken = QStringLiteral("T");
        // A fixed clock, 10 June 2025 at 15:30. The days left in the batches test depend on the
        // hour as well as on the day.
        harness->clock.set(QDateTime(QDate(2025, 6, 10), QTime(15, 30)));
        openWindow(harness->state);
    }
    // The harness belongs to this class and the navigator to a base, so without the reset the
    // harness would be destroyed first and the window left over a state that no longer exists.
    void TearDown() override
    {
        navigator.reset();
        AppTheme::apply(*qApp, false);
    }

    // Bodies by path without the query. A path that is not entered here gets an empty list, so a
    // test scripts only the replies it cares about.
    QMap<QByteArray, QByteArray> replies;
    ScriptedServer server { [this](const ScriptedServer::Request &request) {
        // The query is cut off before the lookup; the full target stays in the server's list of
        // requests for tests that check it.
        const int mark = request.target.indexOf('?');
        const QByteArray path = mark < 0 ? request.target : request.target.left(mark);
        return Response::json(200, replies.value(path, "[]"));
    } };
    std::unique_ptr<AppHarness> harness;
};

TEST_F(ScriptedScreens, BatchRowsAreColouredByTheDaysLeftAndUsedUpOnesLeaveTheExpiringCard)
{
    // E-0 is used up and must drop out of this card; E-1 has its quantity as text, which still has
    // to count as 4.
    replies["/api/me/inventory/batches/expiring"] = R"([
        {"batchNumber": "E-0", "expiryDate": "2025-06-20", "quantity": 0, "variant": {"product": {"name": "فارغة"}}},
        {"batchNumber": "E-1", "expiryDate": "2025-06-10", "quantity": "4", "variant": {"product": {"name": "اليوم"}}}
    ])";
    replies["/api/me/inventory/batches"] = R"([
        {"batchNumber": "A", "expiryDate": "2025-06-10", "quantity": 4, "variant": {"product": {"name": "اليوم"}}},
        {"batchNumber": "B", "expiryDate": "2025-06-09T00:00:00.000Z", "quantity": 2.5},
        {"batchNumber": "C", "expiryDate": "2025-07-11", "quantity": 12.0, "productionDate": "2025-01-02",
         "variant": {"size": {"name": "كبير"}}, "warehouse": {"name": "الرئيسي"}},
        {"batchNumber": "D", "expiryDate": "2025-07-12", "quantity": 1},
        {"batchNumber": "F"},
        {"batchNumber": "G", "expiryDate": "قريباً"},
        {"batchNumber": "E-0", "expiryDate": "2025-06-20", "quantity": 0}
    ])";
    auto *screen = open(new BatchesScreen(harness->state));
    QWidget *soon = in(screen, "expiringSection");
    QWidget *all = in(screen, "allSection");
    ASSERT_TRUE(soon && all);
    EXPECT_EQ(soon->findChildren<QWidget *>(QStringLiteral("batchRow")).size(), 1);
    EXPECT_TRUE(texts(soon).contains(QStringLiteral("اليوم")));
    EXPECT_FALSE(texts(soon).contains(QStringLiteral("فارغة")));

    const QList<QWidget *> rows = all->findChildren<QWidget *>(QStringLiteral("batchRow"));
    ASSERT_EQ(rows.size(), 7);
    struct Case {
        const char *days;
        QRgb colour;
        const char *quantity;
    };
    // Whole days from 10 June 15:30 to midnight of the expiry day, with the fraction dropped. 11
    // July is 30.35 days off and gives 30, still orange; 12 July gives 31, green; 20 June gives 9.
    // Midnight of the same day is -0.65 and gives 0, while 9 June is -1.65 and counts as expired.
    // A date that is absent or unreadable also shows 0.
    const Case cases[] = {
        { "0 يوم", 0xFFF5A623, "4" },
        { "منتهية", 0xFFE03A4E, "2.5" },
        { "30 يوماً", 0xFFF5A623, "12" },
        { "31 يوماً", 0xFF1FAA6B, "1" },
        { "0 يوم", 0xFFF5A623, "0" },
        { "0 يوم", 0xFFF5A623, "0" },
        { "9 أيام", 0xFFF5A623, "0" },
    };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown(rows[i], "daysLeft").toStdString(), cases[i].days);
        // name() gives the colour as "#rrggbb" without the alpha part, so 0xFFF5A623 is compared
        // as "#f5a623".
        EXPECT_EQ(rows[i]->findChild<QLabel *>(QStringLiteral("daysLeft"))->property("tone").toString(),
            QColor::fromRgba(cases[i].colour).name());
        // 2.5 keeps its half and 12.0 loses its zero; a row without a quantity shows 0.
        EXPECT_EQ(shown(rows[i], "quantity").toStdString(), cases[i].quantity);
    }
    EXPECT_EQ(shown(rows[2], "dates"), QStringLiteral("الصلاحية: 2025/07/11 00:00 · الإنتاج: 2025/01/02 00:00"));
    // No date at all shows a dash, while a text that is not a date, in the next row, shows nothing
    // after the label.
    EXPECT_EQ(shown(rows[4], "dates"), QStringLiteral("الصلاحية: —"));
    EXPECT_EQ(shown(rows[5], "dates"), QStringLiteral("الصلاحية: "));
    EXPECT_TRUE(texts(rows[2]).contains(QStringLiteral("كبير")));
    EXPECT_TRUE(texts(rows[2]).contains(QStringLiteral("المستودع: الرئيسي")));
    EXPECT_FALSE(texts(soon).join(' ').contains(QStringLiteral("المستودع:")));
}

TEST_F(ScriptedScreens, APrescriptionFlagOnlyTrueTagsARecordAndAlternativesLeaveOutOnlyAGivenProduct)
{
    // One record with a true flag, one with the text "true" and a blank ingredient, and one with
    // no product id.
    replies["/api/me/catalog/drug-info"] = R"([
        {"productId": "p1", "activeIngredient": "Amoxicillin", "requiresPrescription": true},
        {"productId": "p2", "activeIngredient": "  ", "requiresPrescription": "true"},
        {"activeIngredient": "Ibuprofen", "product": {"name": "بلا معرّف"}}
    ])";
    replies["/api/me/catalog/products"] = R"([
        {"id": "p1", "name": "أموكسيل", "trackingMode": "batch"},
        {"id": "p2", "name": "شراب", "trackingMode": "batch"},
        {"id": "p3", "name": "مرهم", "trackingMode": "none"}
    ])";
    replies["/api/me/catalog/drug-info/alternatives"] = R"([
        {"productName": "بديل", "strength": "500 mg", "basePrice": 12000, "pricingCurrency": "SYP"}
    ])";
    auto *screen = open(new DrugInfoScreen(harness->state));
    const QList<QWidget *> records = screen->findChildren<QWidget *>(QStringLiteral("drugRecord"));
    ASSERT_EQ(records.size(), 3);
    EXPECT_TRUE(in(records[0], "prescriptionTag"));
    // Only a JSON true counts; the text "true" does not. The blank ingredient also takes away the
    // alternatives button, as there is nothing to search by.
    EXPECT_FALSE(in(records[1], "prescriptionTag"));
    EXPECT_FALSE(in(records[1], "alternatives"));
    // Two of the three products are tracked by batch; the one with the mode "none" is not offered.
    EXPECT_EQ(in<QComboBox>(screen, "product")->count(), 2);

    int closed = 0;
    QObject::connect(screen, &DrugInfoScreen::sheetClosed, screen, [&] { ++closed; });
    for (int i : { 0, 2 }) {
        // Emptied so that the last request read below belongs to this round.
        server.requests.clear();
        click(in(records[i], "alternatives"));
        ASSERT_TRUE(waitForRoute("alternativesSheet"));
        ASSERT_TRUE(waitFor([&] { return top()->findChild<QWidget *>(QStringLiteral("alternative")); }));
        const QByteArray target = server.requests.last().target;
        // Record 0 has the product id p1, which is left out of its own alternatives. Record 2 has
        // no id, so the parameter is dropped entirely instead of being sent empty.
        if (i == 0) {
            EXPECT_EQ(target.toStdString(),
                "/api/me/catalog/drug-info/alternatives?ingredient=Amoxicillin&excludeProductId=p1");
            shoot(QStringLiteral("drug-info-alternatives"));
        } else {
            EXPECT_EQ(target.toStdString(), "/api/me/catalog/drug-info/alternatives?ingredient=Ibuprofen");
        }
        navigator->pop();
        // The count runs on over the rounds: 1 after the first sheet and 2 after the second.
        ASSERT_TRUE(waitFor([&] { return closed == (i == 0 ? 1 : 2); }));
    }

    // The text "true" opens the sheet with the switch off.
    click(in(records[1], "edit"));
    ASSERT_TRUE(waitForRoute("drugInfoSheet"));
    EXPECT_FALSE(in<QAbstractButton>(top(), "requiresPrescription")->isChecked());
}

TEST_F(ScriptedScreens, AnOrderWithoutAStatusOffersEveryActionAndRoundsItsQuantities)
{
    // The first order has no status, and its figures are partly text and partly numbers; the
    // second has a status that the screen has no word for.
    replies["/api/me/procurement/purchase-orders"] = R"([
        {"id": "po-1234567890", "source": "auto", "totalCost": 14750.25,
         "items": [{"quantity": "5.000", "unitCost": 10}, {"quantity": 2.5, "unitCost": "3",
                    "variant": {"product": {"name": "أرز"}}}]},
        {"id": "po-2", "status": "draft"}
    ])";
    auto *screen = open(new PurchaseOrdersScreen(harness->state));
    const QList<QWidget *> rows = screen->findChildren<QWidget *>(QStringLiteral("orderRow"));
    ASSERT_EQ(rows.size(), 2);
    // An absent status reads as pending, an unknown one is shown as it came, and an absent source
    // reads as manual.
    EXPECT_EQ(shown(rows[0], "status"), QStringLiteral("مُعَلَّق"));
    EXPECT_EQ(shown(rows[1], "status"), QStringLiteral("draft"));
    EXPECT_TRUE(shown(rows[1], "meta").startsWith(QStringLiteral("يَدَوي")));
    click(rows[0]);
    ASSERT_TRUE(waitForRoute("purchaseOrderSheet"));
    QWidget *sheet = top();
    // The title takes the first eight characters of the id: "po-1234567890" becomes "po-12345".
    EXPECT_EQ(shown(sheet, "title"), QStringLiteral("أمر شراء po-12345"));
    EXPECT_TRUE(in(sheet, "action-confirm") && in(sheet, "action-receive") && in(sheet, "action-cancel"));
    QStringList amounts;
    for (QLabel *amount : sheet->findChildren<QLabel *>(QStringLiteral("amount")))
        amounts << amount->text();
    ASSERT_EQ(amounts.size(), 2);
    // "5.000" becomes 5, and 2.5 is rounded up to 3, so the second line reads 3 × 3 although its
    // unit cost is 3 and its real quantity 2.5.
    EXPECT_TRUE(amounts[0].contains(QStringLiteral("5 × 10")));
    EXPECT_TRUE(amounts[1].contains(QStringLiteral("3 × 3")));
    // The total is the one from the reply, not a sum of the lines, which would give 5 × 10 + 2.5 ×
    // 3 = 57.5.
    EXPECT_TRUE(shown(sheet, "total").contains(QStringLiteral("14,750.25")));
    navigator->pop();
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    click(rows[1]);
    ASSERT_TRUE(waitForRoute("purchaseOrderSheet"));
    // With an unknown status the sheet has no action buttons at all, in contrast to the order
    // without a status, which has all three.
    EXPECT_TRUE(top()->findChildren<UxButton *>().isEmpty());
}

} // namespace
