// The customers and suppliers sections against the real stand-in, driven through the navigator: the
// account statement sheet (a lost reply sent again under its key, the server's refusals, the amount
// read whole, each kind on its own endpoints, the list that opened it shown again), the phone of both dialogs, a
// customer's page (the credit badge, the reminder by role, by reply, once after a lost reply and under the long limit,
// the reads again after an order page), the bodies of new and edited customers and suppliers, deletion, the search; and
// pictures of all of it.
#include "data/api_exception.h"
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customers_list_screen.h"
#include "screens/orders/order_detail_screen.h"
#include "screens/suppliers/suppliers_list_screen.h"
#include "services/ledger_view.h"
#include "support/app_harness.h"
#include "support/focus_support.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/ledger_sheet.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_list_rows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;

namespace {

using testing_support::bodyOf;
using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// The assertions return from this helper alone, not from the test that called it. A null or
// disabled widget is therefore recorded as a fatal failure and not pressed, but the caller runs
// on, and its later waits then fail as well.
void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isEnabled());
    testing_support::click(widget);
}

// One server, one device and one navigator per test. SetUp signs nobody in, because the role is
// part of what is tested: a test calls signIn before it opens a sheet or a page. The server is
// also reached directly through `standin`, as the owner, to prepare data and to read what was
// really recorded. Those direct calls take paths from /me, while the recorded requests are looked
// up under /api/me.
class CustomersScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
    }

    void TearDown() override
    {
        // The pages hold a reference to the device's state, so the navigator and its pages go
        // before the device stops. The look belongs to the application object that the tests
        // share: a test that stopped halfway in the dark look would otherwise pass it on to the
        // next one.
        navigator.reset();
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    void signIn(const char *phone = seed::kManagerPhone)
    {
        // May be called again within a test to change the role. The old pages go first, because
        // logging out under them would change the state they still refer to. The logout is skipped
        // the first time, when there is no session to end.
        navigator.reset();
        if (signedIn)
            await(device.state->logout());
        device.signIn(standin, phone);
        signedIn = true;
        // The root page is an empty widget and counts in the depth: one pushed page makes depth 2,
        // a page opened from it depth 3. The tests that wait for a depth rely on this.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        holdSnackBars(*navigator);
        // The phone width is the resting size. The picture helpers come back to it, so a test goes
        // on in the layout it started with.
        navigator->resize(420, 860);
        navigator->show();
    }

    // Asked for anew at each use instead of being kept. Setup and checks run as the owner whoever
    // is signed in on the device, so an employee's or a driver's limits do not get in the way of
    // preparing data.
    QString ownerToken() const { return standin.accessToken(s(seed::kOwnerPhone)); }

    // ----- server data -----

    QJsonObject newCustomer(const QJsonObject &body) const
    {
        const StandinProcess::Reply reply = standin.call("POST", QStringLiteral("/me/customers"), body, ownerToken());
        // An EXPECT, since gtest's ASSERT macros need a function that returns nothing. On a
        // refusal the caller gets whatever object the body held, and its id may be empty.
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object();
    }
    // An unpaid sale of `amount` to the customer, past the limit when need be.
    void owe(const QString &customerId, double amount) const
    {
        // The order has a single line of one unit at `amount`, so the customer's debt grows by
        // exactly that: 20000 against a limit of 50000 leaves 30000. The override is what lets the
        // 60000 sale through for the same limit.
        const QJsonObject order { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("storeCustomerId"), customerId },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, 1, amount) } },
            { QStringLiteral("overrideCreditLimit"), true } };
        const StandinProcess::Reply reply
            = standin.call("POST", QStringLiteral("/me/sales/orders"), order, ownerToken());
        // Returns from this helper only. The test goes on with a customer who owes nothing, and
        // its later expectations then fail too.
        ASSERT_EQ(reply.status, 201) << reply.body.toStdString();
    }
    QJsonObject customerRecord(const char *id) const
    {
        // Read as the owner straight from the server, so it works before anyone has signed in on
        // the device. Tests hand the result to a dialog or to a reminder as the record to work on.
        return standin.call("GET", QStringLiteral("/me/customers/") + s(id), std::nullopt, ownerToken()).object();
    }
    QJsonArray statement(const QString &kind, const QString &id) const
    {
        // The plural comes from the letter after the placeholder: "customer" gives customers,
        // "supplier" gives suppliers. The kind has to be given in lower case here, unlike the
        // sheet, which is also tested with "Supplier".
        const QString path = QStringLiteral("/me/accounting/%1s/%2/ledger").arg(kind, id);
        return standin.call("GET", path, std::nullopt, ownerToken())
            .object()
            .value(QStringLiteral("entries"))
            .toArray();
    }
    static int entriesOf(const QJsonArray &entries, const QString &type)
    {
        // Adds the comparison as 0 or 1. Tests take this number before and after a write and
        // compare the difference, so entries already on the account do not matter.
        int count = 0;
        for (const QJsonValue &entry : entries)
            count += entry[QStringLiteral("type")].toString() == type;
        return count;
    }
    // The path works as a prefix for the callers: one that ends in customers/ finds the writes of
    // whichever customer, and a customer's own path also finds its /balance and /orders. A test
    // that needs the exact path filters the result itself. An empty method stands for every
    // method.
    QJsonArray sent(const QString &path, const QByteArray &method) const { return standin.requests(path, method); }
    QJsonObject lastBody(const QString &path, const QByteArray &method) const
    {
        const QJsonArray requests = sent(path, method);
        // Taking the last element of an empty array is not allowed, so a request that was not sent
        // is reported here by method and path. The empty object returned then fails the caller's
        // comparison too.
        if (requests.isEmpty()) {
            ADD_FAILURE() << "no " << method.constData() << " " << path.toStdString();
            return {};
        }
        return bodyOf(requests.last());
    }

    // ----- the message bar -----

    // ----- the statement sheet -----

    QWidget *openSheet(const QString &id, const QString &kind, const QString &name)
    {
        // The task behind the sheet lasts as long as the sheet does, so it is started and not
        // awaited. The wait for exactly one overlay needs an earlier sheet or dialog to be gone
        // already. The second wait covers the first reading of the account, so the caller finds
        // the balance and entries in place.
        spawn(showLedgerSheet(navigator.get(), id, kind, name), QStringLiteral("test: ledger"));
        EXPECT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        QWidget *sheet = navigator->topRoute();
        EXPECT_TRUE(idle(sheet));
        return sheet;
    }
    static bool idle(QWidget *sheet)
    {
        // Reads two dynamic properties. Qt gives an invalid value for a property that does not
        // exist, and that converts to false. If the sheet renamed one of them, this wait would end
        // at once without any error, and the checks after it would run too early.
        return waitFor([sheet] { return !sheet->property("loading").toBool() && !sheet->property("busy").toBool(); });
    }
    static QString errorIn(QWidget *sheet)
    {
        // A label that is missing or hidden counts as no error, so text left in a hidden label is
        // not mistaken for one. Visibility is asked relative to the sheet, which leaves the state
        // of the window out of it.
        auto *error = sheet->findChild<QLabel *>(QStringLiteral("error"));
        return error && error->isVisibleTo(sheet) ? error->text() : QString();
    }
    static void submit(QWidget *sheet, const QString &amount)
    {
        // Replaces what the amount box held and presses the button. The result of the wait is
        // dropped: on a timeout the checks that follow fail on what the sheet shows. An amount
        // refused without a request goes through here as well, as the sheet is then idle again at
        // once.
        sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->setText(amount);
        click(sheet->findChild<UxButton *>(QStringLiteral("submit")));
        idle(sheet);
    }
    void closeSheet()
    {
        // Takes away the topmost route, so the sheet has to be on top. The wait matters to the
        // next openSheet or openDialog, which looks for a count of exactly one overlay.
        navigator->pop();
        waitFor([&] { return navigator->overlayCount() == 0; });
    }

    // ----- the screens and their dialogs -----

    template<typename Screen> Screen *openList()
    {
        // The page belongs to the navigator once it is pushed. The returned pointer is good until
        // the page is popped or closed, and nobody deletes it by hand.
        auto *list = new Screen(*device.state);
        navigator->push(list);
        // Ends when loading ends, which includes a failed load. A test that needs the rows still
        // has to wait for shown(), as rowOf does.
        EXPECT_TRUE(waitFor([list] { return list->view()->phase() != AsyncViewBase::Phase::loading; }));
        return list;
    }
    template<typename Screen> int rowOf(Screen *list, const QString &id)
    {
        // While the list has no rows to show, shown() is null. The answer -1 therefore means
        // either that no rows came in time or that the id is not among them. A row number holds
        // only until the list is read again, so tests ask for it afresh after a reload.
        if (!waitFor([list] { return list->shown() != nullptr; }))
            return -1;
        const QList<QJsonObject> &records = list->shown()->records();
        for (int i = 0; i < records.size(); ++i) {
            if (records[i].value(QStringLiteral("id")).toString() == id)
                return i;
        }
        return -1;
    }
    template<typename Screen> void runMenu(Screen *list, int row, const char *which)
    {
        QMenu *menu = list->rowMenu(row);
        ASSERT_TRUE(menu);
        // The entry is found by its data, such as "delete" or "ledger", and not by its translated
        // text. Triggering the action runs what is connected to it without opening the menu on the
        // screen.
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == QLatin1String(which)) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << which;
    }
    // Starts an add or edit and gives its dialog.
    template<typename Screen> QWidget *openDialog(Screen *list, std::optional<QJsonObject> record = std::nullopt)
    {
        // The counter is set to 0 before the action starts; the other way round, an action that
        // ended at once would be lost and save would wait in vain. Without a record the dialog
        // adds, with one it edits. The record is used as given, so a test may alter its copy
        // first.
        watch(list);
        spawn(list->addOrEdit(std::move(record)), QStringLiteral("test: dialog"));
        EXPECT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        return navigator->topRoute();
    }
    static void fill(QWidget *dialog, const char *name, const QString &text)
    {
        // Looks for a one-line box first and then for one of several lines, both by object name,
        // so tests need not know which kind a field is. An unknown name is a failure and not a
        // silent skip, because the test would otherwise save a form it had not filled.
        if (auto *line = dialog->findChild<QLineEdit *>(QLatin1String(name))) {
            line->setText(text);
            return;
        }
        if (auto *lines = dialog->findChild<QPlainTextEdit *>(QLatin1String(name))) {
            lines->setPlainText(text);
            return;
        }
        ADD_FAILURE() << "no field " << name;
    }
    static void fillPhone(QWidget *dialog, const char *field, const QString &text)
    {
        auto *phone = dialog->findChild<PhoneField *>(QLatin1String(field));
        ASSERT_TRUE(phone) << field;
        // Writes into the number box inside the field and leaves the country picker alone. The
        // dial code in the saved body thus comes from the typed text or from the country already
        // chosen.
        phone->edit()->setText(text);
    }
    // Counts the screen's ended actions from 0 (connected once per screen).
    template<typename Screen> void watch(Screen *list)
    {
        // Set to 0 at each call, also for a screen already being watched, so `ended` counts from
        // the latest action on.
        ended = 0;
        // A second connection to the same screen would count each ended action twice. The list
        // holds guarded pointers because a new screen may get the address of a deleted one: the
        // old pointer has become null by then, so the new screen does not pass for watched.
        for (const QPointer<QObject> &watched : watchedScreens) {
            if (watched == list)
                return;
        }
        watchedScreens.append(list);
        // The screen is also the context of the connection, which therefore goes away with the
        // screen.
        QObject::connect(list, &Screen::actionEnded, list, [this] { ++ended; });
    }
    // Saves; true when the dialog closed and what followed it has ended.
    bool save(QWidget *dialog)
    {
        // One round of events tells the two outcomes apart. A dialog that refuses its input is
        // still there with its overlay, and the answer is false. Otherwise it has closed, and the
        // wait is for the action behind it, the request included. This needs the counter set to 0
        // beforehand, by openDialog or by a direct call of watch.
        QPointer<QWidget> guard(dialog);
        click(dialog->findChild<UxButton *>(QStringLiteral("save")));
        QCoreApplication::processEvents();
        if (guard && navigator->overlayCount() == 1)
            return false;
        return waitFor([&] { return ended > 0; });
    }

    void shoot(QWidget *target, const QString &name)
    {
        // Two files per call, named after width and look, for example customers-list-1280-dark.
        // The events are run after each resize so that the layout has settled before the picture
        // is taken.
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
            navigator->resize(width, height);
            QCoreApplication::processEvents();
            testing_support::savePng(target,
                name + QStringLiteral("-") + QString::number(width)
                    + (AppTheme::isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        navigator->resize(420, 860);
    }

    // The control focused from the keyboard, at a phone's and a desktop's width: its focus shows.
    void shootFocused(QWidget *control, const QString &name)
    {
        // Qt gives the keyboard focus to a widget only in the active window. Without this the
        // control would be drawn unfocused and the check below would fail for the wrong reason.
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1366, 800 } }) {
            navigator->resize(width, height);
            QCoreApplication::processEvents();
            // The Tab reason makes this a focus that came from the keyboard, which a style may
            // draw differently from one set by the mouse. It is given again at each width, after
            // the resize has been handled.
            control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // An EXPECT, so the picture is still saved when the focus does not show, and can be
            // looked at.
            EXPECT_TRUE(testing_support::drawsItsFocus(control)) << name.toStdString() << " " << width;
            testing_support::savePng(navigator.get(),
                name + QStringLiteral("-") + QString::number(width)
                    + (AppTheme::isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        navigator->resize(420, 860);
    }

    // Declared before the navigator. Members are destroyed in reverse order, so the pages go
    // before the state they refer to even where TearDown did not get to it.
    Device device;
    std::unique_ptr<RootNavigator> navigator;
    // Actions that have ended since the last call of watch, on whichever watched screen.
    int ended = 0;
    // Screens already connected to the counter. Entries of deleted screens stay in the list as
    // null pointers.
    QList<QPointer<QObject>> watchedScreens;
    // Whether a session exists that the next signIn has to end.
    bool signedIn = false;
};

// ----- the statement sheet -----

TEST_F(CustomersScreensTest, ALostReplyIsSentAgainUnderItsKeyAndRecordedOnce)
{
    signIn();
    // The balance is the debt before the case begins. One payment of 1000 has to leave 179000 for
    // the customer and 349000 for the supplier.
    struct Case {
        QString kind;
        QString id;
        QString type;
        double balance;
    };
    const Case cases[] = {
        { QStringLiteral("customer"), s(seed::kCustomerNearLimit), QStringLiteral("collection"), 180000 },
        { QStringLiteral("supplier"), s(seed::kSupplier), QStringLiteral("payment"), 350000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        const QString post = c.kind == QLatin1String("supplier")
            ? QStringLiteral("/api/me/accounting/suppliers/") + c.id + QStringLiteral("/payment")
            : QStringLiteral("/api/me/accounting/customers/") + c.id + QStringLiteral("/collection");
        // Counted on the server and not assumed to be zero, so entries that are on the account
        // from the start do not disturb the test.
        const int before = entriesOf(statement(c.kind, c.id), c.type);
        QWidget *sheet = openSheet(c.id, c.kind, s("طرف"));
        // The server records the amount and its answer is late: the program gives up first.
        device.api->setTimeouts(15000, 500, 120000);
        // The sheet was opened under the usual limits; the short one is in force only around this
        // write. The server does its work and holds the answer for 1500 ms, while the program
        // waits 500 ms, so the payment is recorded and the program cannot know it.
        standin.injectFault({ .method = "POST", .path = post, .replyDelayMs = 1500 });

        submit(sheet, QStringLiteral("1000"));
        // Put back before the second attempt, which would otherwise risk being given up as well.
        device.api->setTimeouts(15000, 30000, 120000);
        // Only the ending is compared, as the message may begin with other words. The amount stays
        // in the box so that the same write can be sent again, and the server's own account
        // already holds the entry.
        EXPECT_TRUE(errorIn(sheet).endsWith(unsureOutcomeText())) << errorIn(sheet).toStdString();
        EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->text(), QStringLiteral("1000"));
        EXPECT_EQ(entriesOf(statement(c.kind, c.id), c.type), before + 1);

        // Sent again unchanged: the server answers with what it did the first time, which the sheet says
        // as such; nothing is left to send.
        submit(sheet, QStringLiteral("1000"));
        EXPECT_EQ(errorIn(sheet), replayedOutcomeText());
        EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->text(), QString());
        EXPECT_EQ(entriesOf(statement(c.kind, c.id), c.type), before + 1);
        // Shows that the money was taken off once: 180000 less 1000 is 179000, where a second
        // entry would have left 178000.
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("balance"))->text(), formatSyp(c.balance - 1000));

        const QJsonArray posts = sent(post, "POST");
        // An ASSERT, because the two requests are indexed right below.
        ASSERT_EQ(posts.size(), 2);
        const QString key = posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString();
        EXPECT_EQ(key.size(), 36);
        // The same key on both requests is what lets the server know the second as a repeat. With
        // a new key it would have recorded another 1000.
        EXPECT_EQ(posts[1][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(), key);

        // The next collection is another write with a key of its own.
        submit(sheet, QStringLiteral("500"));
        EXPECT_EQ(entriesOf(statement(c.kind, c.id), c.type), before + 2);
        // If the key outlived the confirmed write, this 500 would look like a repeat of the 1000
        // and would not be recorded.
        EXPECT_NE(
            sent(post, "POST").last()[QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(), key);
        closeSheet();
    }
}

TEST_F(CustomersScreensTest, MoreThanTheDebtShowsTheServersWordsAndKeepsTheAmount)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    QWidget *sheet = openSheet(id, QStringLiteral("customer"), s("فاطمة الزين"));
    // Taken before the attempt. The same number of rows afterwards shows that the refused amount
    // did not slip into the displayed account.
    const int entries = sheet->findChild<QListView *>(QStringLiteral("entries"))->model()->rowCount();
    // Positive, so the sheet's own check lets it through; it is above the debt of 180000, so the
    // refusal has to come from the server. The message below carries the debt as the server writes
    // it, with two decimals.
    submit(sheet, QStringLiteral("200000"));
    EXPECT_EQ(errorIn(sheet), s("المبلغ أكبر من دين العميل (180000.00)"));
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("amount"))->text(), QStringLiteral("200000"));
    // The button has to come back with its own words and enabled. If it stayed in its busy state
    // after a refusal, the user could not correct the amount and try again.
    auto *button = sheet->findChild<UxButton *>(QStringLiteral("submit"));
    EXPECT_EQ(button->label(), s("تسجيل تحصيل"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(sheet->findChild<QListView *>(QStringLiteral("entries"))->model()->rowCount(), entries);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("balance"))->text(), formatSyp(180000));
}

TEST_F(CustomersScreensTest, TheAmountIsReadWholeOrRefusedBeforeAnythingIsSent)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    const QString post = QStringLiteral("/api/me/accounting/customers/") + id + QStringLiteral("/collection");
    QWidget *sheet = openSheet(id, QStringLiteral("customer"), s("فاطمة الزين"));
    // Zero, a negative number, blanks and words are no amounts. "1,000" is refused too: reading as
    // far as the comma would record 1 in place of 1000.
    for (const QString &refused : { QStringLiteral("0"), QStringLiteral("-10"), QStringLiteral("   "), s("عشرة"),
             QStringLiteral("abc"), QStringLiteral("1,000") }) {
        submit(sheet, refused);
        EXPECT_EQ(errorIn(sheet), ledger_view::positiveAmountMessage()) << refused.toStdString();
    }
    // Asked once after the whole list: none of the refused texts may have led to a request.
    EXPECT_TRUE(sent(post, "POST").isEmpty());

    struct Case {
        QString typed;
        QString body;
    };
    // The bodies are compared as raw text, which also fixes how the number is written: 1000
    // without decimals, 1000.5 with one, and the Arabic digits ٢٥٠ as 250. A comparison of parsed
    // objects would not notice 1000.0.
    const Case cases[] = {
        { QStringLiteral("1000"), QStringLiteral(R"({"amount":1000,"paymentMethod":"cash"})") },
        { QStringLiteral("1000.5"), QStringLiteral(R"({"amount":1000.5,"paymentMethod":"cash"})") },
        { s("٢٥٠"), QStringLiteral(R"({"amount":250,"paymentMethod":"cash"})") },
    };
    for (const Case &c : cases) {
        // The same sheet goes on after the refusals, so an accepted amount also has to clear the
        // error. The amounts of this test add up to 2750.5, far below the debt of 180000, so the
        // server has no reason to refuse one.
        submit(sheet, c.typed);
        EXPECT_EQ(errorIn(sheet), QString()) << c.typed.toStdString();
        EXPECT_EQ(sent(post, "POST").last()[QStringLiteral("body")].toString(), c.body);
    }

    // The method and a note go with it; the method stays chosen after the write, the note is cleared.
    auto *method = sheet->findChild<QComboBox *>(QStringLiteral("method"));
    // The entry at index 2 is chosen below, so the list must be complete first.
    ASSERT_EQ(method->count(), 4);
    EXPECT_EQ(method->itemText(2), s("محفظة إلكترونية"));
    // Choosing an entry from code changes the index but does not emit activated, which Qt keeps
    // for a choice by the user. It is emitted by hand so that a handler on either signal learns of
    // the choice.
    method->setCurrentIndex(2);
    emit method->activated(2);
    fill(sheet, "note", s("  دفعة أولى  "));
    submit(sheet, QStringLiteral("300"));
    // The whole body is compared: the note has lost its outer blanks, and one key too many would
    // fail as well.
    EXPECT_EQ(lastBody(post, "POST"),
        (QJsonObject { { QStringLiteral("amount"), 300 }, { QStringLiteral("paymentMethod"), QStringLiteral("wallet") },
            { QStringLiteral("note"), s("دفعة أولى") } }));
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("note"))->text(), QString());
    EXPECT_EQ(method->currentData().toString(), QStringLiteral("wallet"));
    // A note of blanks counts as no note: the key is absent from the body and not sent as empty
    // text. The wallet chosen for the write before is still in force.
    fill(sheet, "note", QStringLiteral("   "));
    submit(sheet, QStringLiteral("200"));
    EXPECT_FALSE(lastBody(post, "POST").contains(QStringLiteral("note")));
    EXPECT_EQ(lastBody(post, "POST").value(QStringLiteral("paymentMethod")).toString(), QStringLiteral("wallet"));
}

TEST_F(CustomersScreensTest, EachKindReadsAndWritesOnlyItsOwnAccount)
{
    signIn();
    struct Case {
        QString kind;
        QString id;
        QString own;
        QString other;
    };
    const QString customers = QStringLiteral("/api/me/accounting/customers/");
    const QString suppliers = QStringLiteral("/api/me/accounting/suppliers/");
    // The kind is compared with its case: "Supplier" with a capital letter is not "supplier", so
    // that row uses a customer's id and expects the customer's endpoints and button.
    const Case cases[] = {
        { QStringLiteral("customer"), s(seed::kCustomerNearLimit), customers, suppliers },
        // Any kind but "supplier" is a customer's account.
        { QStringLiteral("Supplier"), s(seed::kCustomerNearLimit), customers, suppliers },
        { QStringLiteral("supplier"), s(seed::kSupplier), suppliers, customers },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // The counts below are exact, so each round starts from an empty record of requests.
        standin.clearRequests();
        QWidget *sheet = openSheet(c.id, c.kind, s("طرف"));
        submit(sheet, QStringLiteral("100"));
        EXPECT_EQ(errorIn(sheet), QString());
        // One reading when the sheet opens and one after the write, to show the new balance.
        EXPECT_EQ(sent(c.own + c.id + QStringLiteral("/ledger"), "GET").size(), 2);
        EXPECT_EQ(sent(c.own, "POST").size(), 1);
        // An empty method asks for requests of all methods, so neither a read nor a write may have
        // gone to the other kind's account.
        EXPECT_TRUE(sent(c.other, QByteArray()).isEmpty());
        const bool supplier = c.kind == QLatin1String("supplier");
        EXPECT_EQ(sheet->findChild<UxButton *>(QStringLiteral("submit"))->label(),
            supplier ? s("تسجيل دفعة") : s("تسجيل تحصيل"));
        closeSheet();
    }
}

TEST_F(CustomersScreensTest, AnEmployeesSupplierStatementShowsTheServersRefusal)
{
    signIn(seed::kEmployeePhone);
    QWidget *sheet = openSheet(s(seed::kSupplier), QStringLiteral("supplier"), s("شركة الغذاء الذهبي"));
    // The refusal meets the first reading of the account. The sheet opens all the same and says
    // why it has nothing to show, with a balance of zero and the line for no entries in place of
    // the list.
    EXPECT_EQ(errorIn(sheet), s("ليست لديك صلاحية لهذا الإجراء"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("balance"))->text(), formatSyp(0));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("noEntries"))->isVisibleTo(sheet));
}

// The list marks the customer the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(CustomersScreensTest, TheListMarksTheCustomerTheKeyboardIsOn)
{
    signIn();
    auto *customers = openList<CustomersListScreen>();
    QListView *list = nullptr;
    // The list widget is looked up again in each round, since it need not exist while the page is
    // loading. At least two rows are needed for a marked row to stand out from an unmarked one.
    ASSERT_TRUE(waitFor([&] {
        list = customers->findChild<QListView *>(QStringLiteral("contactsList"));
        return list && list->model()->rowCount() > 1;
    }));
    // An empty list of strings is the passing result; otherwise the comparison prints what the
    // helper returned.
    EXPECT_EQ(testing_support::shootKeyboardRow(navigator.get(), list, QStringLiteral("customers-list-keyboard-row")),
        QStringList());
}

// ----- the phone of both dialogs -----

TEST_F(CustomersScreensTest, BothDialogsPutOneDialCodeOnEachPhone)
{
    signIn();
    struct Case {
        QString typed;
        std::optional<QString> sent; // none: no key
    };
    // Take "0944 123-456": blanks and hyphen go, the leading 0 gives way to the dial code of the
    // chosen country, and +963944123456 is left. A leading 00 counts as a plus, so "00 964 770 123
    // 4567" keeps its own 964 and does not get 963 on top. Blanks alone mean no number, and the
    // key is left out.
    const Case cases[] = {
        { QStringLiteral("0944 123-456"), QStringLiteral("+963944123456") },
        { QStringLiteral("+963944123456"), QStringLiteral("+963944123456") },
        { QStringLiteral("00963944123456"), QStringLiteral("+963944123456") },
        { QStringLiteral("(0944) 123 456"), QStringLiteral("+963944123456") },
        { QStringLiteral("00 964 770 123 4567"), QStringLiteral("+9647701234567") },
        { QStringLiteral("   "), std::nullopt },
    };
    auto *customers = openList<CustomersListScreen>();
    for (const Case &c : cases) {
        QWidget *dialog = openDialog(customers);
        fill(dialog, "name", s("عميل الهاتف"));
        fillPhone(dialog, "phone", c.typed);
        // An ASSERT, because a dialog left open would still hold its overlay when the next round
        // opens another.
        ASSERT_TRUE(save(dialog)) << c.typed.toStdString();
        const QJsonObject body = lastBody(QStringLiteral("/api/me/customers"), "POST");
        EXPECT_EQ(body.contains(QStringLiteral("phone")), c.sent.has_value()) << c.typed.toStdString();
        EXPECT_EQ(body.value(QStringLiteral("phone")).toString(), c.sent.value_or(QString())) << c.typed.toStdString();
    }
    RootNavigator::close(customers);

    auto *suppliers = openList<SuppliersListScreen>();
    for (const Case &c : cases) {
        QWidget *dialog = openDialog(suppliers);
        fill(dialog, "name", s("مورّد الهاتف"));
        fillPhone(dialog, "phone", c.typed);
        // The same text goes into both boxes, so both must follow the same rules. The box is
        // called whatsapp while its key in the body is whatsappPhone.
        fillPhone(dialog, "whatsapp", c.typed);
        ASSERT_TRUE(save(dialog)) << c.typed.toStdString();
        const QJsonObject body = lastBody(QStringLiteral("/api/me/suppliers"), "POST");
        for (const QString &key : { QStringLiteral("phone"), QStringLiteral("whatsappPhone") }) {
            EXPECT_EQ(body.contains(key), c.sent.has_value()) << c.typed.toStdString();
            EXPECT_EQ(body.value(key).toString(), c.sent.value_or(QString())) << c.typed.toStdString();
        }
    }
}

TEST_F(CustomersScreensTest, AStoredNumberOpensWithItsCountryAndSavesUnchanged)
{
    signIn();
    struct Case {
        QString stored;
        const char *country;
        QString local;
        QString saved;
    };
    // A number with a plus picks its country and shows the rest, and saving puts the two together
    // again. One stored without a code opens under Syria just as it is, leading 0 included, and
    // gains the code on saving: 0944123456 goes out as +963944123456.
    const Case cases[] = {
        { QStringLiteral("+9647701234567"), "IQ", QStringLiteral("7701234567"), QStringLiteral("+9647701234567") },
        { QStringLiteral("0944123456"), "SY", QStringLiteral("0944123456"), QStringLiteral("+963944123456") },
    };
    auto *customers = openList<CustomersListScreen>();
    QJsonObject customer = customerRecord(seed::kCustomerNoLimit);
    for (const Case &c : cases) {
        // Changed in the test's copy alone. The dialog works from the record it is handed, so the
        // server does not have to hold such a number.
        customer.insert(QStringLiteral("phone"), c.stored);
        QWidget *dialog = openDialog(customers, customer);
        auto *phone = dialog->findChild<PhoneField *>(QStringLiteral("phone"));
        EXPECT_EQ(phone->country().isoCode, QLatin1String(c.country));
        // The field and the picker inside it each answer for the country; the two must agree, or
        // the user would see one code and save another.
        EXPECT_EQ(phone->countryField()->country().isoCode, QLatin1String(c.country));
        EXPECT_EQ(phone->edit()->text(), c.local);
        ASSERT_TRUE(save(dialog));
        EXPECT_EQ(
            lastBody(QStringLiteral("/api/me/customers/"), "PATCH").value(QStringLiteral("phone")).toString(), c.saved);
    }
    RootNavigator::close(customers);

    auto *suppliers = openList<SuppliersListScreen>();
    ASSERT_TRUE(waitFor([&] { return suppliers->shown(); }));
    // Whichever supplier comes first will do, as its numbers are replaced for each case.
    QJsonObject supplier = suppliers->shown()->records().first();
    for (const Case &c : cases) {
        supplier.insert(QStringLiteral("phone"), c.stored);
        supplier.insert(QStringLiteral("whatsappPhone"), c.stored);
        QWidget *dialog = openDialog(suppliers, supplier);
        for (const char *field : { "phone", "whatsapp" }) {
            auto *phone = dialog->findChild<PhoneField *>(QLatin1String(field));
            EXPECT_EQ(phone->country().isoCode, QLatin1String(c.country)) << field;
            EXPECT_EQ(phone->edit()->text(), c.local) << field;
        }
        ASSERT_TRUE(save(dialog));
        const QJsonObject body = lastBody(QStringLiteral("/api/me/suppliers/"), "PATCH");
        EXPECT_EQ(body.value(QStringLiteral("phone")).toString(), c.saved);
        EXPECT_EQ(body.value(QStringLiteral("whatsappPhone")).toString(), c.saved);
    }
}

TEST_F(CustomersScreensTest, ANumberPastedWholeShowsItsOwnCountryOnceTheFieldIsLeft)
{
    signIn();
    auto *customers = openList<CustomersListScreen>();
    QWidget *dialog = openDialog(customers);
    auto *phone = dialog->findChild<PhoneField *>(QStringLiteral("phone"));
    // The box gets the focus first, so that moving it to the email box below counts as leaving.
    // The text is expected to be read at that moment.
    phone->edit()->setFocus();
    phone->edit()->setText(QStringLiteral("00966 501 234 567"));
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))->setFocus();
    // 00966 is read as +966, which is Saudi Arabia, and leaves the number. What stays in the box
    // is 501234567, without the blanks.
    EXPECT_EQ(phone->country().isoCode, QStringLiteral("SA"));
    EXPECT_EQ(phone->edit()->text(), QStringLiteral("501234567"));
    // A local number is left as it was typed.
    phone->edit()->setFocus();
    // The country is still the Saudi one found before. The text keeps its blanks and its leading 0
    // on the screen, and both go only in the saved number, +966501234567.
    phone->edit()->setText(QStringLiteral("0501 234 567"));
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))->setFocus();
    EXPECT_EQ(phone->edit()->text(), QStringLiteral("0501 234 567"));
    fill(dialog, "name", s("سلمى"));
    ASSERT_TRUE(save(dialog));
    EXPECT_EQ(lastBody(QStringLiteral("/api/me/customers"), "POST").value(QStringLiteral("phone")).toString(),
        QStringLiteral("+966501234567"));
}

// ----- a customer's page -----

TEST_F(CustomersScreensTest, TheCreditBadgeFollowsTheCreditLeft)
{
    signIn();
    struct Case {
        std::optional<double> limit;
        double owed;
        QString limitText;
        QString badge;
        UxTone tone;
        bool tinted;
    };
    // The credit left is the limit less the debt: 50000 less 20000 is 30000 and shows as
    // available. At 50000 nothing is left and the badge already warns, but the card is tinted only
    // at 60000, beyond the limit. A customer without a limit counts as having 0, so the badge
    // warns even without a debt.
    const Case cases[] = {
        { 50000, 20000, QStringLiteral("50,000"), s("متاح 30,000"), UxTone::success, false },
        { 50000, 50000, QStringLiteral("50,000"), s("تجاوز"), UxTone::danger, false },
        { 50000, 60000, QStringLiteral("50,000"), s("تجاوز"), UxTone::danger, true },
        { std::nullopt, 0, QStringLiteral("0"), s("تجاوز"), UxTone::danger, false },
    };
    // Gives each customer a name of its own and tells the cases apart in the failure messages.
    int n = 0;
    for (const Case &c : cases) {
        QJsonObject body { { QStringLiteral("name"), s("عميل الحد ") + QString::number(++n) } };
        if (c.limit)
            body.insert(QStringLiteral("creditLimit"), *c.limit);
        // The debt is made on the server before the page is built, so the first load already has
        // it.
        const QString id = newCustomer(body).value(QStringLiteral("id")).toString();
        if (c.owed > 0)
            owe(id, c.owed);
        auto *page = new CustomerDetailScreen(*device.state, id);
        navigator->push(page);
        // Waits for the content itself and not just for the end of loading, as the badge and cards
        // searched for below are part of it.
        ASSERT_TRUE(waitFor([page] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
        auto *badge = page->findChild<UxBadge *>(QStringLiteral("creditBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->label(), c.badge) << n;
        EXPECT_EQ(badge->tone(), c.tone) << n;
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("creditCard"))->property("tinted").toBool(), c.tinted) << n;
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("creditLimit"))->text(), c.limitText) << n;
        // Something owed turns the last figure red with its alert look; nothing owed keeps it green.
        auto *owing = page->findChild<UxCard *>(QStringLiteral("outstanding"));
        // The card of total sales serves as the plain look. Comparing the two borders avoids
        // writing a colour of the theme into the test.
        EXPECT_EQ(owing->borderColorNow() != page->findChild<UxCard *>(QStringLiteral("totalSales"))->borderColorNow(),
            c.owed > 0)
            << n;
        EXPECT_EQ(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")) != nullptr, c.owed > 0) << n;
        RootNavigator::close(page);
    }
}

TEST_F(CustomersScreensTest, TheReminderIsOfferedToOwnersAndManagersOfADebtorAndRefusedToAnEmployee)
{
    // Fetched before the first sign-in, which works because it goes to the server with the owner's
    // token.
    const QJsonObject fatima = customerRecord(seed::kCustomerNearLimit);
    for (const char *phone : { seed::kOwnerPhone, seed::kManagerPhone, seed::kEmployeePhone, seed::kDriverPhone }) {
        signIn(phone);
        const bool management = device.state->isManagement();
        for (const char *id : { seed::kCustomerNearLimit, seed::kCustomerNoLimit }) {
            auto *page = new CustomerDetailScreen(*device.state, s(id));
            navigator->push(page);
            // Waits for the end of loading and not for content: a role that the server refused
            // would not get that far, and the button has to be missing there as well.
            ASSERT_TRUE(waitFor([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; }));
            const bool owes = QLatin1String(id) == QLatin1String(seed::kCustomerNearLimit);
            // Both conditions are needed. Managers see no button for a customer who owes nothing,
            // and the other roles see none for a debtor.
            EXPECT_EQ(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")) != nullptr, owes && management)
                << phone << " " << id;
            if (owes && QLatin1String(phone) == QLatin1String(seed::kEmployeePhone)) {
                // The server refuses the employee too, whatever a screen shows.
                const QString message = snackBarAfter(*navigator, [&] {
                    // The employee's page has no button to press, so the action is started
                    // directly. It still asks its question first, and the server is the one to
                    // refuse.
                    spawn(page->sendDebtReminder(fatima), QStringLiteral("test: reminder"));
                    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
                    click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("yes")));
                });
                EXPECT_EQ(message, s("فشل الإرسال: ليست لديك صلاحية لهذا الإجراء"));
                // The message may appear a little before the action has finished. The page is
                // closed only after that, so no reminder is left running on a page that is going
                // away.
                EXPECT_TRUE(waitFor([page] { return !page->busy(); }));
            }
            RootNavigator::close(page);
        }
    }
}

// The customer's page is left while the server holds its reminder: the page is gone, the reminder is
// sent all the same, and nothing of the page runs once it has gone (no bar).
TEST_F(CustomersScreensTest, AReminderGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    const QString reminders = QStringLiteral("/api/me/campaigns/debt-reminder/") + id;
    // A guarded pointer, which turns null when the page is deleted; the test uses it to know that
    // the page is really gone.
    QPointer<CustomerDetailScreen> page = new CustomerDetailScreen(*device.state, id);
    navigator->push(page);
    ASSERT_TRUE(waitFor([&] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
    standin.injectFault({ .method = "POST", .path = reminders, .delayMs = 800 });
    // Kept in a variable and not spawned, because the way this task ends is what the test examines
    // at the end.
    auto intent = page->sendDebtReminder(customerRecord(seed::kCustomerNearLimit));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("yes")));
    // The page may be left only once the server has the request. Left earlier, the test could not
    // tell a reminder that goes on from one that was not sent.
    ASSERT_EQ(standin.awaitRequests(reminders, "POST", 1).size(), 1);
    navigator->pop();
    // A page taken off the navigator is deleted later, by an event that an ordinary round of
    // events does not always run. It is sent here explicitly, so the page is gone before the reply
    // arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page);
    // The rest of the task finds its page deleted and stops with this exception instead of
    // touching it. That is why no message may be waiting or showing afterwards.
    EXPECT_THROW(testing_support::awaitValue(std::move(intent)), PageGone);
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
}

TEST_F(CustomersScreensTest, AReminderToADebtorWithoutAPhoneEndsWithTheNotesMessage)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    auto *page = new CustomerDetailScreen(*device.state, id);
    navigator->push(page);
    ASSERT_TRUE(waitFor([page] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
    // Presses the button, checks the question, gives the answer by the name of its button and
    // returns the text of the message that follows.
    const auto remind = [&](const char *answer) {
        return snackBarAfter(*navigator, [&] {
            click(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")));
            ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
            auto *question = navigator->topRoute()->findChild<QLabel *>(QStringLiteral("questionText"));
            EXPECT_EQ(question->text(), s("إرسال تذكير دين لـ «فاطمة الزين»؟ (واتساب + SMS إن أمكن)"));
            click(navigator->topRoute()->findChild<UxButton *>(QLatin1String(answer)));
        });
    };
    const QString reminders = QStringLiteral("/api/me/campaigns/debt-reminder/") + id;
    // "إلغاء" sends nothing.
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &CustomerDetailScreen::reminderEnded, page, [ended] { ++*ended; });
    click(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("no")));
    // The end of the cancelled reminder is awaited before the requests are counted, so that one
    // sent late would still be seen.
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_TRUE(sent(reminders, "POST").isEmpty());

    // Taken before both reminders, so that the comparison at the end covers the two of them.
    const int loads = page->view()->loadCount();
    EXPECT_EQ(remind("yes"), s("تم الإرسال ✓"));
    EXPECT_EQ(lastBody(reminders, "POST"),
        (QJsonObject {
            { QStringLiteral("channels"), QJsonArray { QStringLiteral("whatsapp"), QStringLiteral("sms") } } }));

    // Changed on the server behind the page's back. The page still shows what it loaded and sends
    // the same request; the difference in the message comes from the server's reply.
    const StandinProcess::Reply cleared = standin.call("PATCH", QStringLiteral("/me/customers/") + id,
        QJsonObject { { QStringLiteral("phone"), QJsonValue::Null } }, ownerToken());
    ASSERT_EQ(cleared.status, 200) << cleared.body.toStdString();
    EXPECT_EQ(remind("yes"), s("تم الإرسال مع ملاحظات — راجع سجل واتساب/الإشعارات"));
    EXPECT_TRUE(waitFor([page] { return !page->busy(); }));
    // A reminder does not load the page again.
    EXPECT_EQ(page->view()->loadCount(), loads);
}

// The reminder's reply is lost; the user leaves the customer's page, opens it again and presses again:
// the same key goes out, and the customer is messaged once.
TEST_F(CustomersScreensTest, AReminderSentAgainAfterALostReplyMessagesTheCustomerOnce)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    // Shared by the two pages that this test opens one after the other. The lambdas hold it too,
    // since the second page lives on after the test body.
    auto ended = std::make_shared<int>(0);
    QPointer<CustomerDetailScreen> page;
    const int depth = navigator->depth();
    // Connects each new page again, because a connection goes away with its page.
    const auto openPage = [&] {
        page = new CustomerDetailScreen(*device.state, id);
        navigator->push(page);
        ASSERT_TRUE(waitFor([&] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
        QObject::connect(page, &CustomerDetailScreen::reminderEnded, page, [ended] { ++*ended; });
    };
    openPage();
    const QString path = QStringLiteral("/api/me/campaigns/debt-reminder/") + id;
    // Counts the messages on the server. This tells whether the customer was messaged twice, which
    // the program's own display could not.
    const auto messages = [&] {
        return standin.call("GET", QStringLiteral("/me/notifications"), std::nullopt, ownerToken()).array().size();
    };
    const auto keyOf = [](const QJsonValue &request) {
        return request[QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString();
    };
    const auto remind = [&] {
        // The counter runs on over the whole test, so the wait below is for one more than now and
        // not for a fixed number.
        const int before = *ended;
        return snackBarAfter(*navigator, [&] {
            click(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")));
            ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
            // A second press while the question is open asks nothing more.
            click(page->findChild<QAbstractButton *>(QStringLiteral("debtReminder")));
            QCoreApplication::processEvents();
            EXPECT_EQ(navigator->overlayCount(), 1);
            click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("yes")));
            // Waited for inside the action, so that when the text comes back the reminder has
            // ended too and the button can be pressed again.
            ASSERT_TRUE(waitFor([&] { return *ended == before + 1; }));
        });
    };
    const qsizetype before = messages();
    // The server sends, then its reply is too late: the program gives up first (a reminder waits as long
    // as a campaign does).
    device.api->setTimeouts(15000, 500, 500);
    // The messages go out, then the reply is held for 1500 ms against a limit of 500 ms.
    standin.injectFault({ .method = "POST", .path = path, .replyDelayMs = 1500 });
    const QString failed = remind();
    // Put back before the second attempt, which has to receive its reply.
    device.api->setTimeouts(15000, 30000, 120000);
    // The server may have sent it: said as that, never as a failure.
    EXPECT_FALSE(failed.contains(s("فشل"))) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(unsureOutcomeText())) << failed.toStdString();
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            navigator->resize(width, 860);
            QCoreApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("customer-reminder-unsure-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
    // The light look and the phone size are restored after the pictures, for the rest of the test.
    AppTheme::apply(*qApp, false);
    navigator->resize(420, 860);
    const qsizetype sentOnce = messages();
    ASSERT_EQ(sentOnce, before + 2); // WhatsApp and SMS

    RootNavigator::close(page);
    // Waits until the old page is deleted and not just hidden. The same key on the next request
    // then shows that the key is kept somewhere that outlasts the page.
    ASSERT_TRUE(waitFor([&] { return !page && navigator->depth() == depth; }));
    openPage();

    // Sent again from a new page: the same key, and the server's first reply, said as such.
    EXPECT_EQ(remind(), replayedOutcomeText());
    // The number has not moved since the first attempt, although a second request reached the
    // server.
    EXPECT_EQ(messages(), sentOnce);
    QJsonArray posts = sent(path, "POST");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(keyOf(posts[0]).size(), 36);
    EXPECT_EQ(keyOf(posts[1]), keyOf(posts[0]));

    // Said, its key has gone: the next reminder is a new one.
    EXPECT_EQ(remind(), s("تم الإرسال ✓"));
    // Two messages more, one for each channel: a reminder with a new key is carried out in full.
    EXPECT_EQ(messages(), sentOnce + 2);
    posts = sent(path, "POST");
    ASSERT_EQ(posts.size(), 3);
    EXPECT_NE(keyOf(posts[2]), keyOf(posts[1]));
}

TEST_F(CustomersScreensTest, ClosingAnOrderPageThatWroteNothingReadsNothingAgain)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    auto *page = new CustomerDetailScreen(*device.state, id);
    navigator->push(page);
    ASSERT_TRUE(waitFor([page] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
    const QString base = QStringLiteral("/api/me/customers/") + id;
    const auto reads = [&] {
        int customer = 0;
        // The path is a prefix of its own /balance and /orders, so the customer's reads are
        // filtered for the exact path. Otherwise each of those would be counted here as well.
        for (const QJsonValue &r : sent(base, "GET"))
            customer += r[QStringLiteral("path")].toString() == base;
        return QList<int> { customer, int(sent(base + QStringLiteral("/balance"), "GET").size()),
            int(sent(base + QStringLiteral("/orders"), "GET").size()) };
    };
    EXPECT_EQ(reads(), (QList<int> { 1, 1, 1 }));
    auto *heading = page->findChild<QLabel *>(QStringLiteral("ordersHeading"));
    EXPECT_EQ(heading->text(), s("الطلبات (1)"));

    const int loads = page->view()->loadCount();
    const int shownAgain = page->view()->shownAgainCount();
    page->openOrder(0);
    // The root, the customer's page and the order's page.
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 3; }));
    auto *order = qobject_cast<OrderDetailScreen *>(navigator->topPage());
    ASSERT_TRUE(order);
    ASSERT_TRUE(waitFor([order] { return order->view()->phase() != AsyncViewBase::Phase::loading; }));
    click(order->findChild<QToolButton *>(QStringLiteral("back")));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 2; }));
    // That something does not happen can only be checked after giving it time. Without this wait a
    // reload that started late would be missed.
    testing_support::waitSettled(navigator.get());
    EXPECT_EQ(page->view()->loadCount(), loads);
    EXPECT_EQ(page->view()->shownAgainCount(), shownAgain);
    // The counters of the view and the requests at the server have to agree that nothing was read
    // again.
    EXPECT_EQ(reads(), (QList<int> { 1, 1, 1 }));
}

// Pages left while their write is on its way: the customer's page over the list while its reminder
// is (which changes no customer: the list stays), then an order's page over the customer's while its
// payment is. The customer's page loads again once the payment has ended, never before, so what it
// loads then holds the payment.
TEST_F(CustomersScreensTest, ThePageUnderACustomerOrAnOrderLeftDuringItsWriteLoadsOnceTheWriteHasEnded)
{
    signIn();
    const QString id = s(seed::kCustomerNearLimit);
    auto *list = openList<CustomersListScreen>();
    // Goes through the row of the list and not through a page of the test's own, because it is the
    // list that opened the customer that has to hear of the writes. The checks are EXPECTs since a
    // value is returned, and the caller asserts on the pointer.
    const auto openCustomer = [&] {
        const int row = rowOf(list, id);
        EXPECT_GE(row, 0);
        list->tapRow(row);
        CustomerDetailScreen *customer = nullptr;
        EXPECT_TRUE(waitFor([&] {
            customer = qobject_cast<CustomerDetailScreen *>(navigator->topPage());
            return customer && customer->view()->phase() == AsyncViewBase::Phase::content;
        }));
        return customer;
    };

    CustomerDetailScreen *customer = openCustomer();
    ASSERT_TRUE(customer);
    const QString reminders = QStringLiteral("/api/me/campaigns/debt-reminder/") + id;
    const auto messages = [&] {
        return standin.call("GET", QStringLiteral("/me/notifications"), std::nullopt, ownerToken()).array().size();
    };
    const qsizetype before = messages();
    // Held for 1500 ms, which leaves time to close the page while the write is still on its way.
    standin.injectFault({ .method = "POST", .path = reminders, .delayMs = 1500 });
    click(customer->findChild<QAbstractButton *>(QStringLiteral("debtReminder")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("yes")));
    ASSERT_EQ(standin.awaitRequests(reminders, "POST", 1).size(), 1);
    // Read just before the page closes, so a later change can only come from closing it or from
    // its reminder.
    int shownAgain = list->view()->shownAgainCount();
    RootNavigator::close(customer);
    // A reminder changes no customer: the list hears of it and stays as it was.
    ASSERT_TRUE(waitFor([&] { return messages() > before; }));
    // The message has been sent by now; the wait gives the list time to react to it, so that its
    // staying as it was means something.
    testing_support::waitSettled(navigator.get());
    EXPECT_EQ(list->view()->shownAgainCount(), shownAgain);
    ASSERT_EQ(list->view()->phase(), AsyncViewBase::Phase::content);

    customer = openCustomer();
    ASSERT_TRUE(customer);
    customer->openOrder(0);
    OrderDetailScreen *order = nullptr;
    ASSERT_TRUE(waitFor([&] {
        order = qobject_cast<OrderDetailScreen *>(navigator->topPage());
        return order && order->view()->phase() == AsyncViewBase::Phase::content;
    }));
    // Copied now, as the order's page is closed before the id is last used.
    const QString orderId = order->orderId();
    const QString payments = QStringLiteral("/api/me/sales/orders/") + orderId + QStringLiteral("/payments");
    // Asks the server whether this order holds a payment of 700, the amount typed below.
    const auto paid = [&] {
        const QJsonObject held
            = standin.call("GET", QStringLiteral("/me/sales/orders/") + orderId, std::nullopt, ownerToken()).object();
        for (const QJsonValue &payment : held.value(QStringLiteral("payments")).toArray()) {
            if (payment[QStringLiteral("amount")].toDouble() == 700)
                return true;
        }
        return false;
    };
    standin.injectFault({ .method = "POST", .path = payments, .delayMs = 1500 });
    click(order->findChild<UxButton *>(QStringLiteral("barRecordPayment")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    navigator->topRoute()->findChild<QLineEdit *>(QStringLiteral("amount"))->setText(QStringLiteral("700"));
    click(navigator->topRoute()->findChild<UxButton *>(QStringLiteral("savePayment")));
    ASSERT_EQ(standin.awaitRequests(payments, "POST", 1).size(), 1);
    // Taken after the payment has left and before its page closes, the point from which a reload
    // counts.
    shownAgain = customer->view()->shownAgainCount();
    RootNavigator::close(order);
    // The payment is looked up as soon as the customer's page is seen to load again. Had the
    // reload not waited for the write, the server would still be holding the 700 and this would
    // find nothing.
    ASSERT_TRUE(waitFor([&] { return customer->view()->shownAgainCount() > shownAgain; }));
    EXPECT_TRUE(paid()) << "the customer's page loaded again before the payment had ended";
}

// A reply whose channels the stand-in cannot shape: a page over a scripted server.
TEST(CustomerReminderReplies, EachChannelThatReportsCountsAndAbsentOnesDoNot)
{
    // Captured by reference, so changing it between the cases changes what the running server
    // answers.
    QByteArray reminderReply;
    ScriptedServer server([&](const ScriptedServer::Request &request) {
        // The order of these tests matters: the ends of the path come first, then every POST gets
        // the reply of the case, and what remains is the customer's record. The record has no
        // credit limit, and the debt is given as text on purpose.
        if (request.target.endsWith("/balance"))
            return ScriptedServer::Response::json(200, R"({"outstanding": "5000", "totalSales": 9000})");
        if (request.target.endsWith("/orders"))
            return ScriptedServer::Response::json(200, "[]");
        if (request.method == "POST")
            return ScriptedServer::Response::json(200, reminderReply);
        return ScriptedServer::Response::json(200, R"({"id": "c1", "name": "ريم", "phone": "+963944000111"})");
    });
    ASSERT_TRUE(server.listen());
    AppHarness harness(server.baseUrl());
    // Created after the harness and so destroyed before it, as its pages refer to the harness's
    // state.
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&harness.state);
    holdSnackBars(navigator);
    navigator.resize(420, 860);
    navigator.show();
    auto *page = new CustomerDetailScreen(harness.state, QStringLiteral("c1"));
    navigator.push(page);
    ASSERT_TRUE(waitFor([page] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
    struct Case {
        QByteArray reply;
        QString message;
    };
    const QString sentAll = s("تم الإرسال ✓");
    const QString notes = s("تم الإرسال مع ملاحظات — راجع سجل واتساب/الإشعارات");
    // A channel counts when its value is an object, and it succeeded only when `success` is the
    // boolean true: the text "true" makes it a note. The word "sent" and null are no reports and
    // are passed over. With no report at all there is nothing to complain of, so the plain message
    // is shown.
    const Case cases[] = {
        { R"({"whatsapp": {"success": true}})", sentAll },
        { R"({"whatsapp": {"success": false}, "sms": {"success": true}})", notes },
        { R"({"whatsapp": {"success": true}, "sms": {"success": "true"}})", notes },
        { R"({"whatsapp": "sent", "sms": null})", sentAll },
        { "{}", sentAll },
    };
    for (const Case &c : cases) {
        reminderReply = c.reply;
        const QString message = snackBarAfter(navigator, [&] {
            spawn(page->sendDebtReminder(QJsonObject { { QStringLiteral("name"), s("ريم") } }), QStringLiteral("test"));
            ASSERT_TRUE(waitFor([&] { return navigator.overlayCount() == 1; }));
            click(navigator.topRoute()->findChild<UxButton *>(QStringLiteral("yes")));
        });
        EXPECT_EQ(message, c.message) << c.reply.constData();
        // The page has to be free again before the next case starts a reminder on it.
        ASSERT_TRUE(waitFor([page] { return !page->busy(); }));
    }
    // The outstanding amount given as text still counts as a debt.
    EXPECT_TRUE(page->findChild<UxCard *>(QStringLiteral("outstanding")));
    // No limit counts as 0, and with a debt of 5000 nothing is left, so the badge warns.
    EXPECT_EQ(page->findChild<UxBadge *>(QStringLiteral("creditBadge"))->label(), s("تجاوز"));
}

// A reminder fans out to the senders: it waits under the long limit, not the write's.
TEST(CustomerReminderReplies, AReminderWaitsTheLongLimit)
{
    ScriptedServer server([](const ScriptedServer::Request &) { return ScriptedServer::Response::hang(); });
    ASSERT_TRUE(server.listen());
    ApiClient api(server.baseUrl());
    api.accessToken = QStringLiteral("T-1");
    // Only the long limit is short: under any other the request would outlast the await.
    api.setTimeouts(60000, 60000, 150);
    // Three endings are told apart: the network error with its timeout mark passes, a normal
    // return cannot be right from a server that does not answer, and the helper's own timeout
    // means that the request was waiting under one of the limits of 60000 ms.
    try {
        testing_support::await(api.sendDebtReminder(QStringLiteral("c1")));
        ADD_FAILURE() << "the reminder did not fail";
    } catch (const NetworkException &error) {
        EXPECT_TRUE(error.timedOut);
    } catch (const testing_support::TaskTimeout &) {
        ADD_FAILURE() << "the reminder did not wait the long limit";
    }
    // One request and no more: the client does not send it again by itself after the timeout. It
    // carries a key even though this call gave only the customer's id.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].header("idempotency-key").size(), 36);
}

// ----- the customers list and its dialog -----

TEST_F(CustomersScreensTest, NewAndEditedCustomersSendTheirKeysAndAnUnreadableLimitNothing)
{
    signIn();
    auto *list = openList<CustomersListScreen>();
    const QString posts = QStringLiteral("/api/me/customers");

    // A name of one letter, and a limit that is not a number, keep the dialog open and send nothing.
    QWidget *dialog = openDialog(list);
    // A new customer starts from the usual limit. The active switch belongs to editing, so it is
    // absent here.
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("creditLimit"))->text(), QStringLiteral("50000"));
    EXPECT_FALSE(dialog->findChild<QAbstractButton *>(QStringLiteral("isActive")));
    // Long enough with its blanks and too short without them, so the length has to be judged after
    // trimming. The refusal does not use the error line of the dialog, which is kept for the limit
    // below.
    fill(dialog, "name", QStringLiteral("  س  "));
    EXPECT_FALSE(save(dialog));
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->isVisibleTo(dialog));
    fill(dialog, "name", s("  سامي الحلبي "));
    fill(dialog, "creditLimit", QStringLiteral("abc"));
    EXPECT_FALSE(save(dialog));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(), s("حدّ الدين يجب أن يكون رقماً"));
    // Asked after both refused attempts, so it covers the two of them.
    EXPECT_TRUE(sent(posts, "POST").isEmpty());

    // The same dialog goes on after the refusals. ٧٥٠٠٠ is read as 75000 and sent as a number.
    fill(dialog, "creditLimit", s("٧٥٠٠٠"));
    fillPhone(dialog, "phone", QStringLiteral("0944 555 999"));
    fill(dialog, "email", QStringLiteral(" sami@example.com "));
    fill(dialog, "address", s("دمشق - المزة"));
    fill(dialog, "note", s("زبون جملة"));
    ASSERT_TRUE(save(dialog));
    // Compared as a whole: name and email have lost their outer blanks, the phone has its dial
    // code, and there is no isActive for a new customer.
    EXPECT_EQ(lastBody(posts, "POST"),
        (QJsonObject { { QStringLiteral("name"), s("سامي الحلبي") },
            { QStringLiteral("phone"), QStringLiteral("+963944555999") },
            { QStringLiteral("email"), QStringLiteral("sami@example.com") },
            { QStringLiteral("address"), s("دمشق - المزة") }, { QStringLiteral("note"), s("زبون جملة") },
            { QStringLiteral("creditLimit"), 75000 } }));

    // An empty limit is 50000.
    dialog = openDialog(list);
    fill(dialog, "name", s("رامي"));
    fill(dialog, "creditLimit", QString());
    ASSERT_TRUE(save(dialog));
    // The fields left empty do not appear in the body. The limit is the exception and goes out
    // with its usual value.
    EXPECT_EQ(lastBody(posts, "POST"),
        (QJsonObject { { QStringLiteral("name"), s("رامي") }, { QStringLiteral("creditLimit"), 50000 } }));

    // Edited: the switch goes with it; an emptied field is left out.
    ASSERT_TRUE(waitFor([&] { return list->shown() && rowOf(list, s(seed::kCustomerNearLimit)) >= 0; }));
    QJsonObject sami;
    // Found by name, because the id was given by the server.
    for (const QJsonObject &record : list->shown()->records()) {
        if (record.value(QStringLiteral("name")).toString() == s("سامي الحلبي"))
            sami = record;
    }
    ASSERT_FALSE(sami.isEmpty());
    dialog = openDialog(list, sami);
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("creditLimit"))->text(), QStringLiteral("75000"));
    auto *active = dialog->findChild<QAbstractButton *>(QStringLiteral("isActive"));
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->isChecked());
    active->setChecked(false);
    fill(dialog, "email", QString());
    ASSERT_TRUE(save(dialog));
    const QString patch = posts + QLatin1Char('/') + sami.value(QStringLiteral("id")).toString();
    // The email that was emptied is missing from the body, while the fields left alone are sent
    // again with what they held.
    EXPECT_EQ(lastBody(patch, "PATCH"),
        (QJsonObject { { QStringLiteral("name"), s("سامي الحلبي") },
            { QStringLiteral("phone"), QStringLiteral("+963944555999") },
            { QStringLiteral("address"), s("دمشق - المزة") }, { QStringLiteral("note"), s("زبون جملة") },
            { QStringLiteral("creditLimit"), 75000 }, { QStringLiteral("isActive"), false } }));
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    const int row = rowOf(list, sami.value(QStringLiteral("id")).toString());
    ASSERT_GE(row, 0);
    // The switch turned off comes back from the server and marks the row, so the list was really
    // read again after saving.
    EXPECT_TRUE(list->shown()->row(row).inactive);

    // Cancel sends nothing.
    const qsizetype patches = sent(posts, "PATCH").size();
    dialog = openDialog(list, sami);
    click(dialog->findChild<QWidget *>(QStringLiteral("cancel")));
    ASSERT_TRUE(waitFor([&] { return ended > 0; }));
    EXPECT_EQ(sent(posts, "PATCH").size(), patches);
}

TEST_F(CustomersScreensTest, OnlyOwnersAndManagersChangeTheCreditLimit)
{
    const QJsonObject fatima = customerRecord(seed::kCustomerNearLimit);
    for (const char *phone : { seed::kManagerPhone, seed::kEmployeePhone }) {
        signIn(phone);
        const bool management = QLatin1String(phone) == QLatin1String(seed::kManagerPhone);
        auto *list = openList<CustomersListScreen>();
        QWidget *dialog = openDialog(list);
        auto *limit = dialog->findChild<QLineEdit *>(QStringLiteral("creditLimit"));
        ASSERT_TRUE(limit);
        // An employee sees the limit but cannot type into it.
        EXPECT_EQ(limit->isReadOnly(), !management);
        fill(dialog, "name", s("عميل ") + QLatin1String(phone));
        ASSERT_TRUE(save(dialog));
        // A new customer gets the usual limit whoever adds it.
        EXPECT_EQ(lastBody(QStringLiteral("/api/me/customers"), "POST").value(QStringLiteral("creditLimit")),
            QJsonValue(50000));
        // Saved without touching a field, so the body shows what the dialog sends by itself for
        // each role.
        dialog = openDialog(list, fatima);
        ASSERT_TRUE(save(dialog));
        const QJsonObject body = lastBody(QStringLiteral("/api/me/customers/") + s(seed::kCustomerNearLimit), "PATCH");
        // The employee's body leaves the key out altogether. Sending even the unchanged value
        // would be an attempt to set the limit.
        EXPECT_EQ(body.contains(QStringLiteral("creditLimit")), management) << phone;
        EXPECT_EQ(body.value(QStringLiteral("isActive")), QJsonValue(true));
        RootNavigator::close(list);
    }
    // Both roles have saved this customer by now. The manager sent back the 200000 that was there
    // and the employee sent none, so the limit has not fallen to the 50000 used for new customers.
    EXPECT_EQ(customerRecord(seed::kCustomerNearLimit).value(QStringLiteral("creditLimit")).toDouble(), 200000);
}

TEST_F(CustomersScreensTest, DeletingADebtorShowsTheServersRefusalAndOthersGo)
{
    signIn();
    // A customer without orders and so without debt, which the server has no reason to keep.
    const QString spare
        = newCustomer(QJsonObject { { QStringLiteral("name"), s("عميل للحذف") } }).value("id").toString();
    auto *list = openList<CustomersListScreen>();
    const QString deletes = QStringLiteral("/api/me/customers/");
    // Starts the deletion from the row menu and answers the question, but does not wait for the
    // end: the callers do that in different ways. Calling watch first sets the counter to 0, which
    // is why each of them can wait for exactly 1.
    const auto remove = [&](const QString &id, const char *answer) {
        watch(list);
        const int row = rowOf(list, id);
        EXPECT_GE(row, 0);
        runMenu(list, row, "delete");
        EXPECT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        EXPECT_EQ(navigator->topRoute()->findChild<QLabel *>(QStringLiteral("questionText"))->text(),
            s("هل تريد حذف العميل «") + list->shown()->records().at(row).value("name").toString() + s("»؟"));
        click(navigator->topRoute()->findChild<UxButton *>(QLatin1String(answer)));
    };
    remove(s(seed::kCustomerNearLimit), "no");
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    EXPECT_TRUE(sent(deletes, "DELETE").isEmpty());

    // The same deletion as before, this time confirmed. The text has the server's reason after the
    // program's own first word.
    const QString refusal = snackBarAfter(*navigator, [&] { remove(s(seed::kCustomerNearLimit), "yes"); });
    EXPECT_EQ(refusal, s("فشل: لا يمكن حذف عميل عليه دين"));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));

    // Taken after the refused deletion, so the one reload expected below belongs to the successful
    // one.
    const int loads = list->view()->loadCount();
    remove(spare, "yes");
    ASSERT_TRUE(waitFor([&] { return ended == 1 && list->view()->loadCount() == loads + 1; }));
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    EXPECT_EQ(rowOf(list, spare), -1);
}

TEST_F(CustomersScreensTest, TheSearchGoesOutOnEnterAndRowsShowDebtsAndAlternateAvatars)
{
    signIn();
    auto *list = openList<CustomersListScreen>();
    const QString path = QStringLiteral("/api/me/customers");
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    const int fatima = rowOf(list, s(seed::kCustomerNearLimit));
    ASSERT_GE(fatima, 0);
    // The debt stands in the row without its currency, which is in the line below it. A customer
    // who owes nothing gets a dash and not a zero.
    EXPECT_EQ(list->shown()->row(fatima).endTop, QStringLiteral("180,000"));
    EXPECT_EQ(list->shown()->row(fatima).endBottom, s("دين ل.س"));
    const int cash = rowOf(list, s(seed::kCustomerNoLimit));
    EXPECT_EQ(list->shown()->row(cash).endTop, QStringLiteral("—"));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->shown()->row(row).avatar, row % 2 ? ContactRow::Avatar::gold : ContactRow::Avatar::navy);
    // The first two letters of the first name.
    EXPECT_EQ(list->shown()->row(fatima).initials, s("فا"));

    const qsizetype reads = sent(path, "GET").size();
    // Typing alone may not search. The events are run so that a request started by the typing
    // would have been seen by the count, and the button to clear the search stays hidden until a
    // search has gone out.
    list->searchField()->setText(s("  فاطمة "));
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(path, "GET").size(), reads);
    EXPECT_TRUE(list->clearSearchButton()->isHidden());
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return list->shown() && list->shown()->records().size() == 1; }));
    // The text is sent without its outer blanks.
    EXPECT_EQ(sent(path, "GET").last()[QStringLiteral("query")][QStringLiteral("search")].toString(), s("فاطمة"));
    EXPECT_FALSE(list->clearSearchButton()->isHidden());
    // Clearing searches again at once, without Enter. The search key is absent from that request
    // and not sent as empty text.
    click(list->clearSearchButton());
    ASSERT_TRUE(waitFor([&] { return list->shown() && list->shown()->records().size() > 1; }));
    EXPECT_FALSE(sent(path, "GET").last()[QStringLiteral("query")].toObject().contains(QStringLiteral("search")));
    EXPECT_EQ(list->searchField()->text(), QString());
    EXPECT_TRUE(list->clearSearchButton()->isHidden());

    // A row opens the customer's page; closed with nothing written, the list stays as it was.
    const int loads = list->view()->loadCount();
    const int shownAgain = list->view()->shownAgainCount();
    list->tapRow(rowOf(list, s(seed::kCustomerNearLimit)));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 3; }));
    auto *page = qobject_cast<CustomerDetailScreen *>(navigator->topPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->customerId(), s(seed::kCustomerNearLimit));
    click(page->findChild<QToolButton *>(QStringLiteral("back")));
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 2; }));
    // Gives a late reload the time to show, so that the two counts below prove that there was
    // none.
    testing_support::waitSettled(navigator.get());
    EXPECT_EQ(list->view()->loadCount(), loads);
    EXPECT_EQ(list->view()->shownAgainCount(), shownAgain);

    // The statement opens from the row menu on the customer's account.
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    runMenu(list, rowOf(list, s(seed::kCustomerNearLimit)), "ledger");
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    EXPECT_EQ(navigator->topRoute()->findChild<QLabel *>(QStringLiteral("title"))->text(), s("كشف حساب فاطمة الزين"));
    // The single reading of the account has ended before it is counted. With nothing written,
    // there is no second one.
    EXPECT_TRUE(idle(navigator->topRoute()));
    EXPECT_EQ(
        sent(QStringLiteral("/api/me/accounting/customers/") + s(seed::kCustomerNearLimit) + QStringLiteral("/ledger"),
            "GET")
            .size(),
        1);
}

// Money recorded in the statement a list's row menu opened shows in the list once the sheet closes:
// a sure collection or payment, and one whose answer a gateway lost after the server took it. A sheet
// closed without recording anything leaves the list as it was. The keyboard stays on the row it was on
// through the reload, and the list keeps the focus (the new list put it on its first row).
TEST_F(CustomersScreensTest, ARowsStatementThatRecordedMoneyReloadsItsListWhenItCloses)
{
    signIn();
    // The focus is checked through the application, which reports a focused widget only while a
    // window of the program is active.
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    enum class Answer { none, sure, lost };
    struct Case {
        const char *name;
        bool supplier;
        Answer answer;
        const char *debtAfter; // the customer's row once the list shows it again; none for a supplier
    };
    // The cases build on one another and must keep their order. The debt of 180000 falls to 175000
    // with the first 5000, stays there when the sheet is closed unused, and falls to 170000 with
    // the payment whose answer was lost, because the server had taken it.
    const Case cases[] = {
        { "a collection", false, Answer::sure, "175,000" },
        { "a sheet closed without one", false, Answer::none, "175,000" },
        { "a collection whose answer was lost", false, Answer::lost, "170,000" },
        { "a payment to a supplier", true, Answer::sure, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two screens share no type that has both view() and rowOf(), so the page is held as a
        // widget and cast back. Exactly one of the two pointers below is set in each case.
        QWidget *list = c.supplier ? static_cast<QWidget *>(openList<SuppliersListScreen>())
                                   : static_cast<QWidget *>(openList<CustomersListScreen>());
        auto *customers = qobject_cast<CustomersListScreen *>(list);
        auto *suppliers = qobject_cast<SuppliersListScreen *>(list);
        AsyncViewBase *view = customers ? customers->view() : suppliers->view();
        const QString id = s(c.supplier ? seed::kSupplier : seed::kCustomerNearLimit);
        const int row = customers ? rowOf(customers, id) : rowOf(suppliers, id);
        // Below the first row, where the new list put the keyboard (the supplier is the first of its list).
        ASSERT_TRUE(c.supplier ? row >= 0 : row > 0) << row;
        // The keyboard on that row, as the arrows put it there.
        const auto contacts = [&] { return view->content()->findChild<QListView *>(QStringLiteral("contactsList")); };
        // The list starts on its first row, so as many presses of the down key as the row's number
        // lead to it. The widget is looked up at each use, since a reload may have put another in
        // its place.
        contacts()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(contacts(), Qt::Key_Down);
        ASSERT_EQ(contacts()->currentIndex().row(), row);
        if (customers)
            runMenu(customers, row, "ledger");
        else
            runMenu(suppliers, row, "ledger");
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        QWidget *sheet = navigator->topRoute();
        ASSERT_TRUE(idle(sheet));
        // Read when the sheet has finished loading and before money is sent, so what changes
        // afterwards comes from the sheet.
        const int loads = view->loadCount();
        const int shownAgain = view->shownAgainCount();
        if (c.answer == Answer::lost) {
            // The fault acts after the server has handled the request: the money is recorded, and
            // the program gets a 502 in place of the answer.
            standin.injectFault({ .method = "POST",
                .path = QStringLiteral("/api/me/accounting/customers/") + id + QStringLiteral("/collection"),
                .status = 502,
                .message = s("بوابة"),
                .afterHandler = true });
        }
        if (c.answer != Answer::none)
            submit(sheet, QStringLiteral("5000"));
        // An error is expected in the lost case only. There the list still has to be read again on
        // closing, because the money may have been taken.
        EXPECT_EQ(errorIn(sheet).isEmpty(), c.answer != Answer::lost);
        closeSheet();
        if (c.answer == Answer::none) {
            // The sheet's end reaches the page through the event loop.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // Both counters stay, so the list was neither loaded anew nor refreshed in place.
            EXPECT_EQ(view->loadCount(), loads);
            EXPECT_EQ(view->shownAgainCount(), shownAgain);
        } else {
            // Shown again in place, once: the rows stay while they are read again.
            ASSERT_TRUE(waitFor([&] { return view->shownAgainCount() == shownAgain + 1; }));
            EXPECT_EQ(view->phase(), AsyncViewBase::Phase::content);
        }
        if (customers && c.answer != Answer::none) {
            ASSERT_TRUE(waitFor([&] { return customers->shown() != nullptr; }));
            // The row is looked up again, as its place may have changed with the reload.
            EXPECT_EQ(customers->shown()->row(rowOf(customers, id)).endTop, QString::fromUtf8(c.debtAfter));
        }
        ASSERT_TRUE(waitFor([&] { return view->phase() == AsyncViewBase::Phase::content; }));
        QApplication::processEvents();
        // Compared by the id of the record and not by the row number, so the keyboard has to
        // follow the same contact wherever it now stands.
        EXPECT_EQ(contacts()->currentIndex().data(kRecordIdRole).toString(), id);
        EXPECT_EQ(QApplication::focusWidget(), contacts());
        // The list goes as well, so the next case begins from the root with a new list.
        navigator->pop();
        ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    }
}

// ----- the suppliers list and its dialog -----

TEST_F(CustomersScreensTest, SuppliersSendTheirChannelAndOpenTheirOwnStatement)
{
    signIn();
    auto *list = openList<SuppliersListScreen>();
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    const int dairy = rowOf(list, s(seed::kDairySupplier));
    const int food = rowOf(list, s(seed::kSupplier));
    // The right side of a supplier's row names the channel for orders, where a customer's row has
    // the debt.
    EXPECT_EQ(list->shown()->row(dairy).endTop, QStringLiteral("SMS"));
    EXPECT_EQ(list->shown()->row(food).endTop, s("واتساب"));
    EXPECT_EQ(list->shown()->row(food).icon, QStringLiteral("local_shipping"));

    QWidget *dialog = openDialog(list);
    EXPECT_FALSE(dialog->findChild<QAbstractButton *>(QStringLiteral("isActive")));
    EXPECT_EQ(dialog->findChild<QComboBox *>(QStringLiteral("channel"))->currentData().toString(),
        QStringLiteral("whatsapp"));
    // One letter once the blanks are gone, so the dialog stays open, as the customers' dialog
    // does.
    fill(dialog, "name", QStringLiteral(" x "));
    EXPECT_FALSE(save(dialog));
    fill(dialog, "name", s("مطاحن الشمال"));
    fillPhone(dialog, "phone", QStringLiteral("0933 111 999"));
    // The second entry is SMS, as the body below shows. The email of blanks typed next counts as
    // empty and leaves no key there.
    dialog->findChild<QComboBox *>(QStringLiteral("channel"))->setCurrentIndex(1);
    fill(dialog, "email", QStringLiteral("   "));
    ASSERT_TRUE(save(dialog));
    EXPECT_EQ(lastBody(QStringLiteral("/api/me/suppliers"), "POST"),
        (QJsonObject { { QStringLiteral("name"), s("مطاحن الشمال") },
            { QStringLiteral("phone"), QStringLiteral("+963933111999") },
            { QStringLiteral("preferredChannel"), QStringLiteral("sms") } }));

    // A tap edits: the stored channel is chosen, the switch goes with the body.
    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    // The dialog is opened by a tap here and not by openDialog, so the counter has to be set to 0
    // by hand before save relies on it.
    watch(list);
    list->tapRow(rowOf(list, s(seed::kDairySupplier)));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    dialog = navigator->topRoute();
    EXPECT_EQ(
        dialog->findChild<QComboBox *>(QStringLiteral("channel"))->currentData().toString(), QStringLiteral("sms"));
    ASSERT_TRUE(save(dialog));
    const QJsonObject patch = lastBody(QStringLiteral("/api/me/suppliers/") + s(seed::kDairySupplier), "PATCH");
    // Nothing was changed in the dialog, so the stored channel must survive the save. Had the
    // dialog opened on its default, this supplier would have been switched to WhatsApp without
    // notice.
    EXPECT_EQ(patch.value(QStringLiteral("preferredChannel")).toString(), QStringLiteral("sms"));
    EXPECT_EQ(patch.value(QStringLiteral("isActive")), QJsonValue(true));

    ASSERT_TRUE(waitFor([&] { return list->shown() != nullptr && !list->view()->refreshing(); }));
    runMenu(list, rowOf(list, s(seed::kSupplier)), "ledger");
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    EXPECT_TRUE(idle(navigator->topRoute()));
    EXPECT_EQ(
        sent(QStringLiteral("/api/me/accounting/suppliers/") + s(seed::kSupplier) + QStringLiteral("/ledger"), "GET")
            .size(),
        1);
    // Covers the whole test: the suppliers' screen has not touched a customer's account with any
    // method.
    EXPECT_TRUE(sent(QStringLiteral("/api/me/accounting/customers/"), QByteArray()).isEmpty());
    EXPECT_EQ(navigator->topRoute()->findChild<QLabel *>(QStringLiteral("balance"))->text(), formatSyp(350000));
}

// ----- pictures -----

TEST_F(CustomersScreensTest, Pictures)
{
    signIn();
    // A customer past the limit, with a collection and a sale on the account.
    const QString over
        = newCustomer(QJsonObject { { QStringLiteral("name"), s("مطعم الياسمين") },
                          { QStringLiteral("phone"), QStringLiteral("+963944888777") },
                          { QStringLiteral("email"), QStringLiteral("yasmin@example.com") },
                          { QStringLiteral("address"), s("حلب، شارع النيل، بناء ١٢، الطابق الثاني فوق الصيدلية") },
                          { QStringLiteral("note"), s("يدفع آخر كل شهر") }, { QStringLiteral("creditLimit"), 50000 } })
              .value(QStringLiteral("id"))
              .toString();
    // The two sales and the collection made below leave a debt of 65000 + 12500.5 - 7000 = 70500.5
    // against a limit of 50000. The half shows how a fraction looks in the figures.
    owe(over, 65000);
    owe(over, 12500.5);
    const StandinProcess::Reply collected
        = standin.call("POST", QStringLiteral("/me/accounting/customers/") + over + QStringLiteral("/collection"),
            QJsonObject { { QStringLiteral("amount"), 7000 } }, ownerToken());
    ASSERT_EQ(collected.status, 201) << collected.body.toStdString();

    for (bool dark : { false, true }) {
        // Set before the screens are built, so they are created in the look they are pictured in.
        AppTheme::apply(*qApp, dark);
        auto *customers = openList<CustomersListScreen>();
        shoot(navigator.get(), QStringLiteral("customers-list"));

        QWidget *dialog = openDialog(customers, customerRecord(seed::kCustomerNearLimit));
        shoot(navigator.get(), QStringLiteral("customer-dialog"));
        // The dialog is dismissed and not saved, so both looks show the same customer.
        navigator->pop();
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));

        QWidget *sheet = openSheet(over, QStringLiteral("customer"), s("مطعم الياسمين"));
        // Two sales and one collection. A picture of a half-filled statement would be of no use,
        // so the number is checked before it is taken.
        EXPECT_EQ(sheet->findChild<QListView *>(QStringLiteral("entries"))->model()->rowCount(), 3);
        shoot(navigator.get(), QStringLiteral("customer-statement"));
        closeSheet();

        auto *page = new CustomerDetailScreen(*device.state, over);
        navigator->push(page);
        ASSERT_TRUE(waitFor([page] { return page->view()->phase() == AsyncViewBase::Phase::content; }));
        shoot(navigator.get(), QStringLiteral("customer-detail"));
        // The button exists because the signed-in manager looks at a debtor, and the content has
        // been waited for.
        shootFocused(page->findChild<QWidget *>(QStringLiteral("debtReminder")),
            QStringLiteral("customer-detail-reminder-focus"));
        RootNavigator::close(page);
        RootNavigator::close(customers);

        auto *suppliers = openList<SuppliersListScreen>();
        shoot(navigator.get(), QStringLiteral("suppliers-list"));
        ASSERT_TRUE(waitFor([&] { return suppliers->shown() != nullptr; }));
        // Taken from the rows on the screen, which is why shown() is waited for first.
        dialog = openDialog(suppliers, suppliers->shown()->records().first());
        shoot(navigator.get(), QStringLiteral("supplier-dialog"));
        navigator->pop();
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
        RootNavigator::close(suppliers);
        (void)dialog;
    }
}

} // namespace
