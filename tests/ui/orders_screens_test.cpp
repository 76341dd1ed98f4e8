// The orders list and the order page against the real stand-in, driven through the navigator: the
// action bar by status, remaining amount and network; fulfil, cancel (its stock back, an employee
// refused), a pending transfer confirmed; the page offline from the cache and without it; a payment
// and a customer through their sheets; the list with an unsent sale, its status filter and the cache;
// the receipt and the maps link; and pictures of all of it for a person to look at.
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/orders/order_detail_screen.h"
#include "screens/orders/orders_list_screen.h"
#include "services/document_output.h"
#include "services/link_opener.h"
#include "services/sale_writer.h"
#include "support/focus_support.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;

namespace {

using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// A label's text as read, without the marks that keep numbers left to right.
QString readText(const QLabel *label)
{
    // text() returns a copy, so the label itself keeps its marks.
    QString text = label->text();
    // U+202A starts a left-to-right run and U+202C ends it. Both are invisible, so a comparison
    // with plain text would fail without showing why if they stayed in.
    text.remove(QChar(0x202A)).remove(QChar(0x202C));
    return text;
}

// Stands in for the save dialog: it picks the fixed folder and accepts the suggested name as it
// is, so a receipt is written with nobody answering. With folder "/tmp/x" and name "receipt-7.pdf"
// the chosen path is "/tmp/x/receipt-7.pdf".
class FakeChooser final : public SaveFileChooser
{
public:
    explicit FakeChooser(QString folder) : m_folder(std::move(folder)) { }
    // One entry for each time a path was asked for, in order, so a test can check both the name
    // and how often the page asked.
    QStringList suggested;
    // Finishes without suspending. It never returns an empty optional, so the case of a user who
    // dismisses the dialog is not covered by this fake.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName, QString) override
    {
        suggested.append(suggestedName);
        co_return m_folder + QLatin1Char('/') + suggestedName;
    }

private:
    QString m_folder;
};

// Stands in for the program that opens a saved file: it starts nothing, keeps the path and answers
// with `viewer`.
class FakeOpener final : public FileOpener
{
public:
    QStringList opened;
    bool viewer = true; // the machine has a program for PDF files
    bool openFile(const QString &path) override
    {
        // Recorded before the answer, so an attempt on a machine without a viewer counts too.
        opened.append(path);
        return viewer;
    }
};

class OrdersScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
    }

    void TearDown() override
    {
        navigator.reset();
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    // Signs the device in and shows an empty navigator at a phone's size. Call it before openPage
    // or openList, which push onto that navigator. Its root page counts in depth(), so one pushed
    // page makes a depth of 2.
    void signIn(const char *phone = seed::kManagerPhone)
    {
        device.signIn(standin, phone);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    // The owner's token is used whoever is signed in on the device, so an employee's test can
    // still read any order or stock level it needs to check.
    QString ownerToken() const { return standin.accessToken(s(seed::kOwnerPhone)); }

    // Looks a seeded order up by its clientRef in the server's full list. A missing one is
    // recorded as a failure and gives an empty object, because a gtest ASSERT cannot be used in a
    // method that returns a value; the test then goes on with an empty id.
    QJsonObject serverOrderByRef(const char *clientRef) const
    {
        const StandinProcess::Reply list
            = standin.call("GET", QStringLiteral("/me/sales/orders"), std::nullopt, ownerToken());
        for (const QJsonValue &order : list.array()) {
            if (order[QStringLiteral("clientRef")].toString() == s(clientRef))
                return order.toObject();
        }
        ADD_FAILURE() << "no seeded order " << clientRef;
        return {};
    }
    // Seeded orders are known to the tests by clientRef, while pages and request paths need the
    // server's id.
    QString idOf(const char *clientRef) const
    {
        return serverOrderByRef(clientRef).value(QStringLiteral("id")).toString();
    }
    // Asks the server anew on each call, so a call made after an action shows what that action
    // left there.
    QJsonObject serverOrder(const QString &id) const
    {
        return standin.call("GET", QStringLiteral("/me/sales/orders/") + id, std::nullopt, ownerToken()).object();
    }

    // Pushes the page and waits for its first load to end, whether in content or in an error. A
    // test that needs content must check the phase itself. The navigator has the page from here
    // on; the pointer is good until the page is closed and deleted.
    OrderDetailScreen *openPage(const QString &orderId)
    {
        auto *page = new OrderDetailScreen(*device.state, orderId);
        navigator->push(page);
        EXPECT_TRUE(loaded(page));
        return page;
    }
    // An error counts as loaded too, which lets the uncached order be opened through openPage as
    // well.
    static bool loaded(OrderDetailScreen *page)
    {
        return waitFor([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; });
    }
    // Waits for the load that follows an action. `loadsBefore` must be read before the action
    // starts: the phase may still be that of the previous load, so a higher count is what proves a
    // new one. The busy and refreshing checks then make sure neither the action nor the reload is
    // still running.
    static bool settled(OrderDetailScreen *page, int loadsBefore)
    {
        return waitFor([page, loadsBefore] {
            return page->view()->loadCount() > loadsBefore && page->view()->phase() != AsyncViewBase::Phase::loading
                && !page->busy() && !page->view()->refreshing();
        });
    }

    // Finds the control a user could see under this name, or null when none is shown, so
    // EXPECT_FALSE(control(...)) reads as "the page does not offer it". The default type fits the
    // labelled buttons; the icon buttons (cancel, share, back) need QToolButton.
    template<typename T = UxButton> T *control(QWidget *page, const QString &name) const
    {
        // Searches all children with the name instead of taking the first, since a hidden one may
        // come before the visible one.
        const QList<T *> found = page->findChildren<T *>(name);
        for (T *widget : found) {
            // Visibility is judged relative to the page, so a control still counts when the page
            // itself is covered or not on screen.
            if (widget->isVisibleTo(page))
                return widget;
        }
        // Covers both a control that was not built and one that is hidden.
        return nullptr;
    }

    // The texts of the action bar's buttons with whether each can be pressed.
    QStringList bar(OrderDetailScreen *page) const
    {
        QStringList out;
        // A page without an action bar gives an empty list, which fails a comparison with the
        // expected buttons instead of crashing.
        QWidget *buttons = page->findChild<QWidget *>(QStringLiteral("actionButtons"));
        if (!buttons)
            return out;
        // Direct children, in the order they were added to the bar, so the comparison also checks
        // that order. The cancel button is an icon without a label and is written as "cancel"; a
        // disabled button gets " (off)", for example "إتمام (off)".
        for (QWidget *child : buttons->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto *button = qobject_cast<UxButton *>(child))
                out << button->label() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
            else if (auto *icon = qobject_cast<QToolButton *>(child))
                out << QStringLiteral("cancel") + (icon->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return out;
    }

    // A missing or disabled control is a failure here, not a silent no-op. The ASSERTs leave only
    // this method: the caller carries on after a failed click, so the waits that follow it may
    // fail too.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }

    // Presses a control that runs an action and waits for the page to settle after it.
    QString runAction(OrderDetailScreen *page, QWidget *trigger, const std::function<void()> &answer = {})
    {
        // Read before the click, so that the reload caused by the action is told apart from the
        // loads before it.
        const int loads = page->view()->loadCount();
        // Shared with the slot because the connection lasts as long as the page, longer than this
        // call. A later action on the same page still runs this slot, which must not write to a
        // dead local.
        auto ended = std::make_shared<int>(0);
        QObject::connect(page, &OrderDetailScreen::actionEnded, page, [ended] { ++*ended; });
        // `answer` runs right after the click, inside the same step, because an action that asks
        // for confirmation shows its message once the dialog has been answered.
        const QString message = snackBarAfter(*navigator, [&] {
            click(trigger);
            if (answer)
                answer();
        });
        EXPECT_TRUE(waitFor([&] { return *ended > 0; }));
        // A message starting with "فشل" (failed) means the action changed nothing and no reload is
        // awaited; waiting for one in settled() would run into the timeout.
        if (message.startsWith(s("فشل")))
            return message;
        EXPECT_TRUE(settled(page, loads));
        return message;
    }

    // Waits for the confirmation dialog to come up, then presses its button by object name, "yes"
    // or "no".
    void answerDialog(const char *name)
    {
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() > 0; }));
        QWidget *top = navigator->topRoute();
        click(top->findChild<UxButton *>(QString::fromLatin1(name)));
    }

    // The quantity of one variant in the grocery's main warehouse, from the server. No level for
    // the variant reads as 0, since a missing JSON value converts to 0.
    double stockOf(const char *variantId) const
    {
        const StandinProcess::Reply levels = standin.call("GET",
            QStringLiteral("/me/inventory/stock/levels?warehouseId=%1&variantId=%2")
                .arg(s(seed::kGroceryMainWarehouse), s(variantId)),
            std::nullopt, ownerToken());
        return levels.array().first()[QStringLiteral("quantity")].toDouble();
    }

    // Like openPage, returns once the first load has ended in content or in an error.
    OrdersListScreen *openList()
    {
        auto *list = new OrdersListScreen(*device.state);
        navigator->push(list);
        EXPECT_TRUE(waitFor([list] { return list->view()->phase() != AsyncViewBase::Phase::loading; }));
        return list;
    }

    // A sale made on this device and not yet sent, as the sale form writes it.
    QString unsentSale()
    {
        const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Marking this local session as offline is what keeps the sale unsent. The device's own
        // connectivity is not touched, so the list can still load from the server afterwards.
        WriterSession session = device.state->writerSession();
        session.online = false;
        // Two juices at 6,500 make 13,000, of which 5,000 is paid in cash, so the list must show
        // the sale as partly paid.
        QJsonObject order { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("customerName"), s("زبون الانتظار") },
            { QStringLiteral("items"), QJsonArray { item(seed::kJuiceSmallVariant, 2, 6500) } },
            { QStringLiteral("payments"), cash(5000) } };
        await(sale_writer::sell(device.state->writer(), session, order));
        return ref;
    }

    // Saves the target at a phone's and a desktop's size. The file name carries the width and the
    // look: "orders-list" becomes "orders-list-420-light" and "orders-list-1280-light".
    void shoot(QWidget *target, const QString &name)
    {
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
            navigator->resize(width, height);
            // Lets the resize and the new layout take effect before the picture is taken.
            QCoreApplication::processEvents();
            testing_support::savePng(target,
                name + QStringLiteral("-") + QString::number(width)
                    + (AppTheme::isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        // Back to the size signIn gave, which the steps after a picture start from.
        navigator->resize(420, 860);
    }

    // The control focused from the keyboard, at a phone's and a desktop's width: its focus shows.
    void shootFocused(QWidget *control, const QString &name)
    {
        // A widget has keyboard focus only while its window is active, so without this wait the
        // focus would not be drawn and the check below would fail for the wrong reason.
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 800 } }) {
            navigator->resize(width, height);
            QCoreApplication::processEvents();
            // The tab reason makes it keyboard focus, which a style may draw differently from
            // focus gained by a click. It is set again after each resize.
            control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            EXPECT_TRUE(testing_support::drawsItsFocus(control)) << name.toStdString() << " " << width;
            testing_support::savePng(navigator.get(),
                name + QStringLiteral("-") + QString::number(width)
                    + (AppTheme::isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        navigator->resize(420, 860);
    }

    // Declared before the navigator: members are destroyed in reverse order, so the pages go
    // before the state they refer to, even when TearDown has not reset them.
    Device device;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- the order page -----

TEST_F(OrdersScreensTest, ActionBarFollowsTheOrderAndTheNetwork)
{
    signIn();
    struct Case {
        const char *ref;
        bool online;
        QStringList bar;
    };
    // Each row gives the whole bar, in order. Offline, a payment can still be recorded while
    // fulfil and cancel are shown but disabled. The order in the third row gets no payment button,
    // and a finished order has one disabled button that names its status.
    const QList<Case> cases {
        { seed::kDeliveryOrderRef, true, { s("تسجيل دفعة"), s("إتمام"), s("cancel") } },
        { seed::kDeliveryOrderRef, false, { s("تسجيل دفعة"), s("إتمام (off)"), s("cancel (off)") } },
        { seed::kLatitudeOnlyOrderRef, true, { s("إتمام"), s("cancel") } },
        { seed::kFulfilledOrderRef, true, { s("تمّ الإتمام (off)") } },
        { seed::kCanceledOrderRef, true, { s("مُلغى (off)") } },
    };
    for (const Case &c : cases) {
        const QString id = idOf(c.ref);
        if (c.online)
            device.connectivity.goOnline();
        else
            device.connectivity.goOffline();
        OrderDetailScreen *page = openPage(id);
        EXPECT_EQ(bar(page), c.bar) << c.ref << " online=" << c.online;
        // Each case gets a fresh page, so its bar is built from that case's network state and not
        // updated from the previous one.
        RootNavigator::close(page);
    }
    // The last case need not have been an online one, and the page below must be judged on the
    // order's status alone.
    device.connectivity.goOnline();

    // A cancelled order offers neither a customer nor a payment, even without a customer.
    OrderDetailScreen *canceled = openPage(idOf(seed::kCanceledOrderRef));
    EXPECT_FALSE(control(canceled, QStringLiteral("assignCustomer")));
    EXPECT_FALSE(control(canceled, QStringLiteral("addPayment")));
    auto *badge = canceled->findChild<QWidget *>(QStringLiteral("statusBadge"));
    ASSERT_TRUE(badge);
    // The badge tells the payment status ("paid in full"), not the order's: it stays the same
    // although the order is cancelled.
    EXPECT_EQ(badge->accessibleName(), s("مدفوع بالكامل"));
}

TEST_F(OrdersScreensTest, FulfilThenCancelGivesTheStockBack)
{
    signIn();
    // Two orders are used: this one is fulfilled, and the delivery order below, still open, is
    // cancelled.
    const QString id = idOf(seed::kLatitudeOnlyOrderRef);
    OrderDetailScreen *page = openPage(id);
    EXPECT_EQ(runAction(page, control(page, QStringLiteral("barFulfil"))), s("تمّ الإتمام"));
    EXPECT_EQ(serverOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("fulfilled"));
    // After the reload the two buttons give way to a single disabled one, so a fulfilled order
    // cannot be fulfilled or cancelled again from the bar.
    EXPECT_EQ(bar(page), QStringList { s("تمّ الإتمام (off)") });

    const QString open = idOf(seed::kDeliveryOrderRef);
    RootNavigator::close(page);
    page = openPage(open);
    // Read just before the cancel, so the check does not depend on the seeded stock level.
    const double before = stockOf("var-juice-1l");
    // Answering no cancels nothing.
    auto ended = std::make_shared<int>(0);
    // The action also ends when the dialog is answered with no. That signal is the thing to wait
    // for here, as no message and no reload can be counted on.
    QObject::connect(page, &OrderDetailScreen::actionEnded, page, [ended] { ++*ended; });
    click(control<QToolButton>(page, QStringLiteral("barCancel")));
    answerDialog("no");
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/sales/orders/") + id + QStringLiteral("/cancel")).isEmpty());

    // The same page is used again after the refused dialog, which also shows that answering no
    // leaves the button working.
    EXPECT_EQ(runAction(page, control<QToolButton>(page, QStringLiteral("barCancel")), [&] { answerDialog("yes"); }),
        s("أُلغي الطلب"));
    EXPECT_EQ(serverOrder(open).value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
    // The order's 3 units of this variant return to stock: a level of 40 before would be 43 now.
    EXPECT_DOUBLE_EQ(stockOf("var-juice-1l"), before + 3);
    EXPECT_EQ(bar(page), QStringList { s("مُلغى (off)") });
}

TEST_F(OrdersScreensTest, AnEmployeesCancelShowsTheServersRefusal)
{
    signIn(seed::kEmployeePhone);
    const QString id = idOf(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(id);
    // The app lets the employee press and confirm; the refusal comes from the server. The message
    // starts with "فشل", so runAction returns without waiting for a reload.
    EXPECT_EQ(runAction(page, control<QToolButton>(page, QStringLiteral("barCancel")), [&] { answerDialog("yes"); }),
        s("فشل: ليست لديك صلاحية لهذا الإجراء"));
    // A refused action must release the page, or its buttons would stay blocked. The order and the
    // full bar are unchanged.
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(serverOrder(id).value(QStringLiteral("status")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(bar(page), (QStringList { s("تسجيل دفعة"), s("إتمام"), s("cancel") }));
}

TEST_F(OrdersScreensTest, APendingTransferConfirmedRaisesThePaidTotal)
{
    signIn();
    const QString id = idOf(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(id);
    // A transfer that is still pending does not count as paid: 20,000 leaves it out.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("paidTotal"))->text(), QStringLiteral("20,000"));
    QString pending;
    // The confirm button carries the payment's id in its name, so the id is taken from the
    // server's copy of the order.
    for (const QJsonValue &payment : serverOrder(id).value(QStringLiteral("payments")).toArray()) {
        if (payment[QStringLiteral("status")].toString() == QLatin1String("pending"))
            pending = payment[QStringLiteral("id")].toString();
    }
    // Stops here if the seed has no pending payment; otherwise the button would be looked up under
    // the bare "confirm-" and the failure would mislead.
    ASSERT_FALSE(pending.isEmpty());
    EXPECT_EQ(runAction(page, control(page, QStringLiteral("confirm-") + pending)), s("تمّ تأكيد الدفعة"));
    // The 30,000 transfer joins the 20,000 already paid. Of the order's 91,000 that leaves 41,000.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("paidTotal"))->text(), QStringLiteral("50,000"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("remaining"))->text(), QStringLiteral("41,000"));
    // A confirmed payment can no longer be confirmed, so its button is gone after the reload.
    EXPECT_FALSE(control(page, QStringLiteral("confirm-") + pending));
}

// The totals name a discount only when the order has one.
TEST_F(OrdersScreensTest, TheTotalsShowADiscountOnlyWhenThereIsOne)
{
    signIn();
    struct Case {
        const char *name;
        std::optional<double> discount;
        const char *shown; // none: no discount line
    };
    // No discount and a discount of 0 are separate cases: the first leaves the field out of the
    // order, the second sends it as 0, and neither may produce a line.
    const Case cases[] = {
        { "without a discount", std::nullopt, nullptr },
        { "with a discount of 0", 0.0, nullptr },
        { "with a discount", 1000.0, "-1,000" },
    };
    // Numbers the pictures, order-totals-1 to order-totals-3, in the order of the cases.
    int shot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two bags of rice at 18,000 make 36,000. The cash is that less the discount, so each
        // order is paid in full: 35,000 in the last case.
        QJsonObject body { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, 2, 18000) } },
            { QStringLiteral("payments"), cash(36000 - c.discount.value_or(0)) } };
        if (c.discount)
            body.insert(QStringLiteral("discountTotal"), *c.discount);
        const StandinProcess::Reply made = standin.call("POST", QStringLiteral("/me/sales/orders"), body, ownerToken());
        // The server's answer goes into the message, so a refused order explains itself; without
        // the order there is no page to check.
        ASSERT_EQ(made.status, 201) << made.body.toStdString();
        OrderDetailScreen *page = openPage(made.object().value(QStringLiteral("id")).toString());
        auto *discount = page->findChild<QLabel *>(QStringLiteral("discount"));
        // The label must be absent, not just empty, when there is no discount.
        ASSERT_EQ(discount != nullptr, c.shown != nullptr);
        if (discount) {
            // Compared together with its direction marks: without them the minus sign could be
            // drawn on the wrong side of the number in right-to-left text.
            EXPECT_EQ(discount->text(), uxLtr(s(c.shown)));
        }
        // The total is checked in all three cases: 36,000 twice, then 35,000.
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("grandTotal"))->text(),
            formatMoney(36000 - c.discount.value_or(0)));
        if (auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("orderScroll")))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shoot(navigator.get(), QStringLiteral("order-totals-%1").arg(++shot));
        RootNavigator::close(page);
    }
}

TEST_F(OrdersScreensTest, APaymentThroughTheSheetIsRefusedWhenUnreadableThenRecorded)
{
    signIn(seed::kEmployeePhone);
    const QString id = idOf(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(id);
    // Read before the sheet opens; settled() below needs the count from before the payment.
    const int loads = page->view()->loadCount();
    // The wait further down takes any shown message as the result, so an older one must not be
    // left over.
    clearSnackBars(*navigator);
    click(control(page, QStringLiteral("barRecordPayment")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    QWidget *sheet = navigator->topRoute();
    auto *amount = sheet->findChild<QLineEdit *>(QStringLiteral("amount"));
    // The field starts with what remains to be paid, 91,000 less 20,000, written without a
    // thousands separator.
    EXPECT_EQ(amount->text(), QStringLiteral("71000"));
    // An open sheet alone does not make the page busy.
    EXPECT_TRUE(page->busy() == false);

    // A comma could be a thousands separator or a decimal one, and the sheet refuses the text
    // instead of guessing: it stays open and shows its error.
    amount->setText(QStringLiteral("1,500"));
    click(sheet->findChild<UxButton *>(QStringLiteral("savePayment")));
    // Gives a sheet that was wrongly accepted the chance to close before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("error"))->isVisible());

    // Arabic-Indic digits are accepted and sent as the plain number 1500.
    amount->setText(s("١٥٠٠"));
    click(sheet->findChild<QWidget *>(QStringLiteral("method-card")));
    // The spaces around the reference must not reach the server; the body checked below has
    // "POS-88".
    sheet->findChild<QLineEdit *>(QStringLiteral("reference"))->setText(QStringLiteral("  POS-88 "));
    click(sheet->findChild<UxButton *>(QStringLiteral("savePayment")));
    ASSERT_TRUE(waitFor([&] { return !navigator->currentSnackBarText().isEmpty(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("سُجّلت الدفعة")));
    ASSERT_TRUE(settled(page, loads));
    // The card payment counts at once: 20,000 and 1,500 make 21,500.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("paidTotal"))->text(), QStringLiteral("21,500"));

    const QJsonArray posts = standin.awaitRequests(
        QStringLiteral("/api/me/sales/orders/") + id + QStringLiteral("/payments"), QByteArray(), 1);
    // Exactly one request: the refused attempt with "1,500" sent nothing.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0][QStringLiteral("body")].toString().toUtf8()).object(),
        (QJsonObject { { QStringLiteral("method"), QStringLiteral("card") }, { QStringLiteral("amount"), 1500 },
            { QStringLiteral("reference"), QStringLiteral("POS-88") } }));
    // The key lets the server recognise a repeated request as the same payment, so a retry does
    // not charge twice.
    EXPECT_TRUE(posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString().startsWith(
        QStringLiteral("pay-")));
}

// The page is left while its payment is posted, and kept undeleted until the answer: the payment still
// reaches the server, and nothing of the page runs again (its action does not end there, nothing is
// said and nothing loads again).
TEST_F(OrdersScreensTest, APageLeftWhileItsPaymentIsPostedIsNotTouchedAgain)
{
    signIn(seed::kEmployeePhone);
    const QString id = idOf(seed::kDeliveryOrderRef);
    const QString payments = QStringLiteral("/api/me/sales/orders/") + id + QStringLiteral("/payments");
    // The delay holds the answer back long enough for the page to be left while the request is
    // still open.
    standin.injectFault({ .method = "POST", .path = payments, .delayMs = 800 });
    // A QPointer turns null when the page is deleted, which is how the test tells a page that is
    // closed from one that is gone.
    QPointer<OrderDetailScreen> page = openPage(id);
    const int loads = page->view()->loadCount();
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DetailPage::actionEnded, [ended] { ++*ended; });
    clearSnackBars(*navigator);
    // Called directly instead of through the button, to keep the task and see how it ends.
    PageTask<> paying = page->recordPayment(71000);
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    QWidget *sheet = navigator->topRoute();
    sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->setText(QStringLiteral("500"));
    click(sheet->findChild<UxButton *>(QStringLiteral("savePayment")));
    // The page must be left after the request has gone out. Leaving earlier would test a different
    // case, in which nothing was sent.
    ASSERT_EQ(standin.awaitRequests(payments, "POST", 1).size(), 1);
    navigator->pop();
    ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return paying.isReady(); }));
    // The checks below mean something only while the page still exists: a deleted page could not
    // emit or load anyway.
    ASSERT_TRUE(page);
    EXPECT_EQ(*ended, 0);
    // The same count as before the payment: the answer did not start a reload on a page nobody
    // sees.
    EXPECT_EQ(page->view()->loadCount(), loads);
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    // The task ends with PageGone instead of a result, so the code after the wait in the page does
    // not run.
    EXPECT_THROW(testing_support::awaitValue(std::move(paying)), PageGone);
    // Carries out the deletion that was held back until now. The pointer turning null shows that
    // nothing keeps the page alive after its task.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    const QList<OutboxOrder> rows = await(device.db->allOutbox());
    ASSERT_EQ(rows.size(), 1);
    // The outbox row is settled although the page was gone when the answer came, so the payment
    // will not be sent a second time.
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
}

// The order's page, opened from the list, is left while its payment or its cancel is on its way: the
// list loads again once the write has ended, never before, so what it loads then holds the write.
TEST_F(OrdersScreensTest, TheListUnderAnOrderLeftDuringItsWriteLoadsOnceTheWriteHasEnded)
{
    signIn();
    const QString id = idOf(seed::kDeliveryOrderRef);
    const QString base = QStringLiteral("/api/me/sales/orders/") + id;
    struct Case {
        const char *what;
        QString path;
        std::function<void(OrderDetailScreen *)> press;
        // The server holds the write.
        std::function<bool()> done;
    };
    // The payment comes first because a cancelled order takes no payment. Both cases use the same
    // order.
    const Case cases[] = {
        { "a payment", base + QStringLiteral("/payments"),
            [&](OrderDetailScreen *page) {
                click(control(page, QStringLiteral("barRecordPayment")));
                ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
                QWidget *sheet = navigator->topRoute();
                // The amount also serves as the mark by which `done` finds this payment on the
                // server.
                sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->setText(QStringLiteral("700"));
                click(sheet->findChild<UxButton *>(QStringLiteral("savePayment")));
            },
            [&] {
                for (const QJsonValue &payment : serverOrder(id).value(QStringLiteral("payments")).toArray()) {
                    if (payment[QStringLiteral("amount")].toDouble() == 700)
                        return true;
                }
                return false;
            } },
        { "a cancel", base + QStringLiteral("/cancel"),
            [&](OrderDetailScreen *page) {
                click(control<QToolButton>(page, QStringLiteral("barCancel")));
                answerDialog("yes");
            },
            [&] { return serverOrder(id).value(QStringLiteral("status")).toString() == QLatin1String("canceled"); } },
    };
    OrdersListScreen *list = openList();
    // The list stays open across both cases. The second therefore also shows that it still follows
    // an order's page after a first reload.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitFor([&] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
        const QList<QJsonObject> shown = list->shownOrders();
        // Looked up anew in each round, since the list has loaded again in between and the order
        // may stand elsewhere.
        int row = -1;
        for (int i = 0; i < shown.size(); ++i) {
            if (shown[i].value(QStringLiteral("id")).toString() == id)
                row = i;
        }
        ASSERT_GE(row, 0);
        list->tapRow(row);
        OrderDetailScreen *page = nullptr;
        // The page is created by the list, not by the test, so it has to be picked up from the
        // navigator once it is on top.
        ASSERT_TRUE(waitFor([&] {
            page = qobject_cast<OrderDetailScreen *>(navigator->topPage());
            return page != nullptr;
        }));
        ASSERT_TRUE(loaded(page));
        // Set after the page has loaded and for this write's path alone. The 1.5 seconds leave a
        // clear gap in which a list that reloads too early would be caught.
        standin.injectFault({ .method = "POST", .path = c.path, .delayMs = 1500 });
        c.press(page);
        // The write is now at the server and waiting; only from this point does closing the page
        // count as leaving it during the write.
        ASSERT_EQ(standin.awaitRequests(c.path, "POST", 1).size(), 1);
        // Taken while the write is open, so the reload waited for below is the one caused by
        // closing the page.
        const int loads = list->view()->loadCount();
        RootNavigator::close(page);
        ASSERT_TRUE(waitFor([&] { return list->view()->loadCount() > loads && !list->view()->refreshing(); }));
        // Asks the server right after the list's reload. A reload made at closing time would end
        // well before the delay is over, and the write would not be there yet.
        EXPECT_TRUE(c.done()) << "the list loaded again before the write had ended";
        // The next case waits for its own request and starts from an empty record.
        standin.clearRequests();
    }
}

TEST_F(OrdersScreensTest, OfflineACachedOrderOpensWithoutFulfilAndCancelAndAnUncachedOneSaysSo)
{
    signIn();
    // The id comes from the server, so it has to be read before the server is stopped.
    const QString id = idOf(seed::kDeliveryOrderRef);
    standin.stop();
    device.connectivity.goOffline();
    OrderDetailScreen *page = openPage(id);
    // The content can come only from the device's cache now.
    ASSERT_EQ(page->view()->phase(), AsyncViewBase::Phase::content) << page->view()->errorMessage().toStdString();
    EXPECT_EQ(bar(page), (QStringList { s("تسجيل دفعة"), s("إتمام (off)"), s("cancel (off)") }));
    RootNavigator::close(page);

    // An id the cache does not hold must end in an error with its own message, not in an empty
    // page or an endless load.
    OrderDetailScreen *missing = openPage(QStringLiteral("no-such-order"));
    EXPECT_EQ(missing->view()->phase(), AsyncViewBase::Phase::error);
    EXPECT_EQ(missing->view()->errorMessage(), s("الطلب غير متوفر محلياً الآن"));
}

TEST_F(OrdersScreensTest, FulfilAndCancelStartedAfterTheNetworkWentSendNothing)
{
    signIn();
    const QString id = idOf(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(id);
    // The page is opened online with its buttons enabled, so what follows is a network lost after
    // the page was drawn.
    EXPECT_EQ(bar(page), (QStringList { s("تسجيل دفعة"), s("إتمام"), s("cancel") }));
    device.connectivity.goOffline();
    standin.clearRequests();
    // Calls the action itself, because the button may already be disabled. The action has to check
    // the network on its own at the moment it starts.
    EXPECT_EQ(snackBarAfter(*navigator, [&] { testing_support::awaitValue(page->fulfil()); }),
        s("يتطلب الإجراء اتصالاً بالإنترنت"));
    EXPECT_EQ(snackBarAfter(*navigator, [&] { testing_support::awaitValue(page->cancel()); }),
        s("يتطلب الإجراء اتصالاً بالإنترنت"));
    // The cancel is turned down before its confirmation dialog opens, so the user is not asked
    // about something that cannot be done.
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/sales/orders/"), "POST").isEmpty());
}

TEST_F(OrdersScreensTest, ASavedAndANewCustomerAreAssignedAndAOneLetterNameIsRefused)
{
    signIn(seed::kEmployeePhone);
    const QString walkIn = idOf(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(walkIn);
    clearSnackBars(*navigator);
    click(control(page, QStringLiteral("assignCustomer")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    QWidget *sheet = navigator->topRoute();
    const QString customerButton = QStringLiteral("customer-") + s(seed::kCustomerNoLimit);
    // The saved customers are loaded after the sheet opens, so their buttons appear later than the
    // sheet itself.
    ASSERT_TRUE(waitFor([&] { return sheet->findChild<QWidget *>(customerButton) != nullptr; }));
    // A search shows only its own answer; the new-customer side keeps what was typed.
    auto *search = sheet->findChild<QLineEdit *>(QStringLiteral("search"));
    search->setText(s("فاطمة"));
    QTest::keyClick(search, Qt::Key_Return);
    // Both conditions are needed: the match may have been in the first list too, so only the
    // disappearance of the other customer shows that the search's answer has replaced it.
    ASSERT_TRUE(waitFor([&] {
        return sheet->findChild<QWidget *>(customerButton) == nullptr
            && sheet->findChild<QWidget *>(QStringLiteral("customer-") + s(seed::kCustomerNearLimit));
    }));
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/customers"))
                  .last()[QStringLiteral("query")][QStringLiteral("search")]
                  .toString(),
        s("فاطمة"));
    const int loads = page->view()->loadCount();
    click(sheet->findChild<QWidget *>(QStringLiteral("customer-") + s(seed::kCustomerNearLimit)));
    ASSERT_TRUE(waitFor([&] { return !navigator->currentSnackBarText().isEmpty(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("نُسب الطلب للعميل")));
    ASSERT_TRUE(settled(page, loads));
    // Checked on the server, since the message alone would not prove which customer was assigned.
    EXPECT_EQ(serverOrder(walkIn).value(QStringLiteral("storeCustomerId")).toString(), s(seed::kCustomerNearLimit));
    // An order that has a customer no longer offers to assign one.
    EXPECT_FALSE(control(page, QStringLiteral("assignCustomer")));

    // A new customer for another walk-in sale; one letter is refused first.
    RootNavigator::close(page);
    const QString other = idOf(seed::kLatitudeOnlyOrderRef);
    page = openPage(other);
    clearSnackBars(*navigator);
    click(control(page, QStringLiteral("assignCustomer")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    sheet = navigator->topRoute();
    click(sheet->findChild<QWidget *>(QStringLiteral("newMode")));
    auto *name = sheet->findChild<QLineEdit *>(QStringLiteral("name"));
    // Five characters long, but a single letter once trimmed, so the two-letter rule must count
    // after trimming.
    name->setText(QStringLiteral("  ع  "));
    click(sheet->findChild<UxButton *>(QStringLiteral("createAndAssign")));
    ASSERT_TRUE(waitFor([&] { return !navigator->currentSnackBarText().isEmpty(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("أدخل اسم العميل (حرفان على الأقل)")));
    // The refusal leaves the sheet open for the name to be corrected.
    EXPECT_EQ(navigator->overlayCount(), 1);
    // Back to the saved side and again: the typed name is still there.
    click(sheet->findChild<QWidget *>(QStringLiteral("savedMode")));
    click(sheet->findChild<QWidget *>(QStringLiteral("newMode")));
    EXPECT_EQ(name->text(), QStringLiteral("  ع  "));
    name->setText(s("  ليلى حداد "));
    sheet->findChild<QLineEdit *>(QStringLiteral("phone"))->setText(QStringLiteral(" +963955000111 "));
    // Removes the refusal, or the wait below would be satisfied by that old message.
    clearSnackBars(*navigator);
    const int before = page->view()->loadCount();
    click(sheet->findChild<UxButton *>(QStringLiteral("createAndAssign")));
    ASSERT_TRUE(waitFor([&] { return !navigator->currentSnackBarText().isEmpty(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("نُسب الطلب للعميل")));
    ASSERT_TRUE(settled(page, before));
    const QJsonArray assigns = standin.awaitRequests(
        QStringLiteral("/api/me/sales/orders/") + other + QStringLiteral("/assign-customer"), "POST", 1);
    ASSERT_EQ(assigns.size(), 1);
    // One call both creates and assigns the customer. The body has just the name and the phone,
    // each without its surrounding spaces.
    EXPECT_EQ(QJsonDocument::fromJson(assigns.last()[QStringLiteral("body")].toString().toUtf8()).object(),
        (QJsonObject { { QStringLiteral("name"), s("ليلى حداد") },
            { QStringLiteral("phone"), QStringLiteral("+963955000111") } }));
    // The server chooses the new customer's id, so the test can only require that there is one.
    EXPECT_FALSE(serverOrder(other).value(QStringLiteral("storeCustomerId")).toString().isEmpty());
    EXPECT_FALSE(control(page, QStringLiteral("assignCustomer")));
}

TEST_F(OrdersScreensTest, TheReceiptGoesToTheDocumentOutputAlsoWhenTheCompanyCannotBeRead)
{
    signIn();
    testing_support::TempFolder folder;
    auto chooser = std::make_shared<FakeChooser>(folder.path());
    auto opener = std::make_shared<FakeOpener>();
    // The output is shared by the whole process, so the one in place is kept here and put back at
    // the end for the tests that follow.
    const DocumentOutput previous = DocumentOutput::current();
    DocumentOutput::install({ chooser, opener, nullptr });
    const QJsonObject seeded = serverOrderByRef(seed::kDeliveryOrderRef);
    // Reads made before the receipt, for instance during sign-in, are in the record too, so the
    // receipts' own reads are counted from here.
    const qsizetype companyReads = standin.requests(QStringLiteral("/api/me/company")).size();
    const QString number = seeded.value(QStringLiteral("orderNumber")).toString();
    OrderDetailScreen *page = openPage(seeded.value(QStringLiteral("id")).toString());

    // The first round reads the company normally; in the second the read answers 500, and the
    // receipt must be written all the same.
    for (bool companyFails : { false, true }) {
        if (companyFails)
            standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/company"), .status = 500 });
        auto ended = std::make_shared<int>(0);
        QObject::connect(page, &OrderDetailScreen::actionEnded, page, [ended] { ++*ended; });
        click(control<QToolButton>(page, QStringLiteral("share")));
        // Both rounds share the page, so the first must have ended before the second one starts.
        ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    }
    const QString name = QStringLiteral("receipt-") + number + QStringLiteral(".pdf");
    // The name comes from the order number and does not depend on the company, hence twice the
    // same.
    EXPECT_EQ(chooser->suggested, (QStringList { name, name }));
    ASSERT_EQ(opener->opened.size(), 2);
    // The last path belongs to the round in which the company could not be read.
    QFile pdf(opener->opened.last());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with these five bytes, so this tells a real document from an empty or
    // broken one.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // One read for each receipt, the failed one included: the company was asked for both times.
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/company"), QByteArray(), companyReads + 2).size(),
        companyReads + 2);
    DocumentOutput::install(previous);
}

// On a machine without a PDF viewer the receipt is still saved: the bar says where, the path left to
// right, and stands above the page's action bar instead of over "إتمام".
TEST_F(OrdersScreensTest, AReceiptSavedWithoutAViewerIsReportedAsSavedAboveTheActionBar)
{
    signIn();
    testing_support::TempFolder folder;
    auto chooser = std::make_shared<FakeChooser>(folder.path());
    auto opener = std::make_shared<FakeOpener>();
    // The file is written, but the attempt to open it reports failure.
    opener->viewer = false;
    const DocumentOutput previous = DocumentOutput::current();
    DocumentOutput::install({ chooser, opener, nullptr });
    const QJsonObject seeded = serverOrderByRef(seed::kDeliveryOrderRef);
    OrderDetailScreen *page = openPage(seeded.value(QStringLiteral("id")).toString());
    // The path the fake chooser puts together from its folder and the suggested name.
    const QString path = folder.path() + QStringLiteral("/receipt-")
        + seeded.value(QStringLiteral("orderNumber")).toString() + QStringLiteral(".pdf");

    for (const int width : { 420, 1366 }) {
        SCOPED_TRACE(width);
        navigator->resize(width, 800);
        const QString message
            = snackBarAfter(*navigator, [&] { click(control<QToolButton>(page, QStringLiteral("share"))); });
        // The message says that the receipt was saved, where, and that it could not be opened. The
        // path is written with the system's separators and wrapped in marks, so that right-to-left
        // text around it does not reorder its parts.
        EXPECT_EQ(message, s("حُفظ الإيصال في ") + uxLtr(QDir::toNativeSeparators(path)) + s(" — تعذّر فتحه"));
        EXPECT_TRUE(QFile::exists(path));
        QWidget *bar = page->findChild<QWidget *>(QStringLiteral("actionBar"));
        ASSERT_TRUE(bar && bar->isVisible());
        QWidget *snack = navigator->findChild<QWidget *>(QStringLiteral("snackBar"));
        ASSERT_TRUE(snack && snack->isVisible());
        // The action bar's top is mapped to the navigator's coordinates; the message must end at
        // or above it, so the bar's buttons stay free.
        EXPECT_LE(snack->geometry().bottom(), bar->mapTo(navigator.get(), QPoint(0, 0)).y());
        // The next width presses share on the same page, which must have finished the first
        // receipt.
        EXPECT_TRUE(waitFor([&] { return !page->busy(); }));
    }
    EXPECT_EQ(opener->opened.size(), 2);
    DocumentOutput::install(previous);
}

// As the page scrolls, the header's stretched part shrinks under its bar; whatever it shows then (the
// total, its currency, the status badge) is drawn whole inside it, never squeezed or cut to a sliver.
TEST_F(OrdersScreensTest, TheCollapsingHeaderShowsItsLinesWholeOrNotAtAll)
{
    signIn();
    OrderDetailScreen *page = openPage(idOf(seed::kDeliveryOrderRef));
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("orderScroll"));
    auto *part = page->findChild<HeaderStretch *>();
    ASSERT_TRUE(scroll && part);
    // The largest offset below is 200; on a shorter page the scroll bar would stop early and the
    // height would never match.
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->maximum() >= 200; }));
    // The lines as the open header shows them.
    QHash<QWidget *, QSize> open;
    // Plain containers are left out: they may shrink with the header, while the lines in them may
    // not.
    for (QWidget *line : part->findChildren<QWidget *>()) {
        if (line->isVisible() && (qobject_cast<QLabel *>(line) || qobject_cast<UxBadge *>(line)))
            open.insert(line, line->size());
    }
    EXPECT_EQ(open.size(), 3); // the total, its currency and the badge
    // The open part is 84 high, so the offsets cover a slight, a partial, an exact and a more than
    // complete collapse. The final 0 opens the header again for the last check.
    for (const int offset : { 4, 10, 20, 30, 55, 84, 200, 0 }) {
        SCOPED_TRACE(offset);
        scroll->verticalScrollBar()->setValue(offset);
        // At offset 30 the part is 54 high; from 84 on it is 0, never negative.
        ASSERT_TRUE(waitFor([&] { return part->height() == std::max(0, 84 - offset); }));
        QCoreApplication::processEvents();
        for (auto it = open.cbegin(); it != open.cend(); ++it) {
            QWidget *line = it.key();
            // A line that no longer fits may be hidden; the rule is for the lines still shown.
            if (!line->isVisible())
                continue;
            // Lines may be nested in other widgets, so their position is mapped to the part before
            // the two are compared.
            const QRect inPart(line->mapTo(part, QPoint(0, 0)), line->size());
            EXPECT_TRUE(part->rect().contains(inPart)) << line->objectName().toStdString();
            // Fitting inside is not enough: a line squeezed to fit would pass the check above but
            // not this one.
            EXPECT_EQ(line->size(), it.value()) << line->objectName().toStdString();
        }
    }
    // Open again, it shows them all.
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        EXPECT_TRUE(it.key()->isVisible());
}

TEST_F(OrdersScreensTest, TheMapsButtonOpensTheSearchPageOnlyWithBothCoordinates)
{
    signIn();
    FakeLinkOpener links;
    OrderDetailScreen *page = openPage(idOf(seed::kDeliveryOrderRef));
    // Name and phone share one label. Its direction marks are stripped first, so the text can be
    // compared as it is read.
    EXPECT_EQ(readText(page->findChild<QLabel *>(QStringLiteral("recipient"))), s("سامر الخطيب · +963944123456"));
    click(control(page, QStringLiteral("openInMaps")));
    ASSERT_EQ(links.opened.size(), 1);
    const QUrl url = links.opened.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/maps/search/"));
    // Latitude first, then longitude, joined by a bare comma.
    EXPECT_EQ(url.query(), QStringLiteral("api=1&query=33.5021,36.2475"));

    // From here the opener reports failure, which the page has to tell the user.
    links.succeeds = false;
    EXPECT_EQ(
        snackBarAfter(*navigator, [&] { click(control(page, QStringLiteral("openInMaps"))); }), s("تعذّر فتح الخرائط"));

    RootNavigator::close(page);
    page = openPage(idOf(seed::kLatitudeOnlyOrderRef));
    // The delivery card is still there with one coordinate missing; only the maps button is left
    // out, as half a position gives no place to open.
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("deliveryCard")));
    EXPECT_FALSE(control(page, QStringLiteral("openInMaps")));
    // The recipient without a phone shows the name alone.
    EXPECT_EQ(readText(page->findChild<QLabel *>(QStringLiteral("recipient"))), s("ليلى حداد"));
}

// ----- the list -----

TEST_F(OrdersScreensTest, AnUnsentSaleIsListedAsWaitingAndOpensNothing)
{
    signIn(seed::kEmployeePhone);
    // Made before the list opens, so that the list's first load already includes it.
    const QString ref = unsentSale();
    OrdersListScreen *list = openList();
    const QList<QJsonObject> shown = list->shownOrders();
    int row = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i].value(QStringLiteral("clientRef")).toString() == ref)
            row = i;
    }
    ASSERT_GE(row, 0);
    const QJsonObject unsent = shown[row];
    // An unsent sale has no number from the server yet, so "معلّق" (pending) stands in its place.
    EXPECT_EQ(unsent.value(QStringLiteral("orderNumber")).toString(), s("معلّق"));
    EXPECT_TRUE(unsent.value(QStringLiteral("pendingSync")).toBool());
    // 5,000 paid of 13,000: the status is worked out on the device, since the server does not know
    // the sale.
    EXPECT_EQ(unsent.value(QStringLiteral("paymentStatus")).toString(), QStringLiteral("partial"));
    EXPECT_EQ(snackBarAfter(*navigator, [&] { list->tapRow(row); }), s("هذا الطلب محفوظ محلياً وبانتظار المزامنة"));
    // The root and the list, so no page was opened for the unsent sale.
    EXPECT_EQ(navigator->depth(), 2);

    // Another row opens its page; coming back with nothing written leaves the list as it was.
    const int loads = list->view()->loadCount();
    // The second counter covers a list that shows its data again without loading it.
    const int shownAgain = list->view()->shownAgainCount();
    // Any row but the unsent one will do: the second if the sale is first, otherwise the first.
    list->tapRow(row == 0 ? 1 : 0);
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 3; }));
    auto *page = qobject_cast<OrderDetailScreen *>(navigator->topPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(loaded(page));
    click(control<QToolButton>(page, QStringLiteral("back")));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 2; }));
    // Gives a reload that came late the time to start; without this the counts could match too
    // early.
    testing_support::waitSettled(navigator.get());
    EXPECT_EQ(list->view()->loadCount(), loads);
    EXPECT_EQ(list->view()->shownAgainCount(), shownAgain);
}

TEST_F(OrdersScreensTest, TheChosenStatusGoesIntoTheQueryAndTheSortFlipReadsNothing)
{
    signIn();
    OrdersListScreen *list = openList();
    // Without a choice the key is absent from the query, not sent empty.
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/sales/orders"), "GET")
                  .last()[QStringLiteral("query")]
                  .toObject()
                  .contains(QStringLiteral("status")),
        false);
    list->chooseStatus(QStringLiteral("fulfilled"));
    ASSERT_TRUE(waitFor([&] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/sales/orders"), "GET")
                  .last()[QStringLiteral("query")][QStringLiteral("status")]
                  .toString(),
        QStringLiteral("fulfilled"));
    const QList<QJsonObject> fulfilled = list->shownOrders();
    // The seed has a single fulfilled order, which also makes the wait for more than one row below
    // meaningful.
    ASSERT_EQ(fulfilled.size(), 1);
    EXPECT_EQ(fulfilled[0].value(QStringLiteral("clientRef")).toString(), s(seed::kFulfilledOrderRef));

    list->chooseStatus(std::nullopt);
    // The filtered list had one row, so more than one shows that the unfiltered answer has
    // arrived.
    ASSERT_TRUE(waitFor([&] { return list->shownOrders().size() > 1; }));
    const qsizetype reads = standin.requests(QStringLiteral("/api/me/sales/orders"), "GET").size();
    const int loads = list->view()->loadCount();
    const QList<QJsonObject> newest = list->shownOrders();
    click(list->sortButton());
    EXPECT_FALSE(list->newestFirst());
    // The button names the order a press would give, not the present one: the list is now oldest
    // first and the button says "newest first".
    EXPECT_EQ(list->sortButton()->accessibleName(), s("الأحدث أولاً"));
    const QList<QJsonObject> oldest = list->shownOrders();
    EXPECT_EQ(oldest.size(), newest.size());
    // Neither a load nor a request: the flip reorders the rows already held.
    EXPECT_EQ(list->view()->loadCount(), loads);
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/sales/orders"), "GET").size(), reads);
    click(list->sortButton());
    // A second press brings back exactly the first order, so rows with equal times must not change
    // places either.
    EXPECT_EQ(list->shownOrders(), newest);
}

TEST_F(OrdersScreensTest, WithTheServerDownTheListComesFromTheCache)
{
    signIn();
    // The expected count has to be read while the server still answers.
    const qsizetype seeded
        = standin.call("GET", QStringLiteral("/me/sales/orders"), std::nullopt, ownerToken()).array().size();
    // Just the server goes away; the device is not told that it is offline. The list must fall
    // back to the cache because its request fails.
    standin.stop();
    OrdersListScreen *list = openList();
    ASSERT_EQ(list->view()->phase(), AsyncViewBase::Phase::content) << list->view()->errorMessage().toStdString();
    EXPECT_EQ(list->shownOrders().size(), seeded);
    // The status filter must work on the cached rows as well, where no server applies it.
    list->chooseStatus(QStringLiteral("canceled"));
    ASSERT_TRUE(waitFor([&] { return list->view()->phase() != AsyncViewBase::Phase::loading; }));
    ASSERT_EQ(list->shownOrders().size(), 1);
    EXPECT_EQ(list->shownOrders()[0].value(QStringLiteral("status")).toString(), QStringLiteral("canceled"));
}

// ----- pictures -----

// The list marks the order the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(OrdersScreensTest, TheListMarksTheOrderTheKeyboardIsOn)
{
    signIn();
    OrdersListScreen *list = openList();
    // With a single row there would be nothing to tell the marked order from.
    ASSERT_GT(list->shownOrders().size(), 1);
    // The helper returns its complaints as a list; an empty one means the marked row showed at
    // each size and in each look.
    EXPECT_EQ(
        testing_support::shootKeyboardRow(navigator.get(), list->list(), QStringLiteral("orders-list-keyboard-row")),
        QStringList());
}

TEST_F(OrdersScreensTest, Pictures)
{
    signIn(seed::kEmployeePhone);
    // The unsent sale is the newest one.
    device.clock.advanceSecs(600);
    unsentSale();
    // One order serves both looks. Nothing is written to it below, so the payment and customer
    // buttons are still offered in the second round.
    const QString delivery = idOf(seed::kDeliveryOrderRef);
    for (bool dark : { false, true }) {
        // Applied before the pages are built, so they are drawn in this look from the start.
        AppTheme::apply(*qApp, dark);
        OrdersListScreen *list = openList();
        shoot(navigator.get(), QStringLiteral("orders-list"));
        RootNavigator::close(list);

        OrderDetailScreen *page = openPage(delivery);
        shoot(navigator.get(), QStringLiteral("order-detail"));
        if (auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("orderScroll"))) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shoot(navigator.get(), QStringLiteral("order-detail-bottom"));
        }

        click(control(page, QStringLiteral("barRecordPayment")));
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        // Not a number, so pressing save leaves the sheet open and the picture shows its error.
        navigator->topRoute()->findChild<QLineEdit *>(QStringLiteral("amount"))->setText(QStringLiteral("abc"));
        click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("savePayment")));
        shoot(navigator.get(), QStringLiteral("order-payment-sheet"));
        shootFocused(navigator->topRoute()->findChild<QWidget *>(QStringLiteral("method-wallet")),
            QStringLiteral("order-payment-method-focus"));
        navigator->pop();
        // Recording a payment must have ended before the next action starts on the same page.
        ASSERT_TRUE(waitFor([&] { return !page->busy() && navigator->overlayCount() == 0; }));

        click(control(page, QStringLiteral("assignCustomer")));
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        QWidget *sheet = navigator->topRoute();
        // The picture should show the loaded customers, and the focus picture below needs this
        // button to exist.
        ASSERT_TRUE(waitFor(
            [&] { return sheet->findChild<QWidget *>(QStringLiteral("customer-") + s(seed::kCustomerNoLimit)); }));
        shoot(navigator.get(), QStringLiteral("order-assign-sheet"));
        shootFocused(sheet->findChild<QWidget *>(QStringLiteral("customer-") + s(seed::kCustomerNoLimit)),
            QStringLiteral("order-assign-customer-focus"));
        navigator->pop();
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
        // The page is closed so that the next look starts again from the root.
        RootNavigator::close(page);
    }
}

} // namespace
