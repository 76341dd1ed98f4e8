// The outbox screen against the real stand-in: its summary and rows for each state, a pending row that
// says why the server refused it, retry of a row that gave up (sent by the push and marked synced with
// the server's number), delete with its confirmation, and a picture of the screen.
#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "screens/pos/outbox_screen.h"
#include "support/app_harness.h"
#include "support/focus_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>

using testing_support::await;

namespace {

using testing_support::waitFor;

// Stands in for the application's sync while it is being built: pushes the due orders of the signed-in
// company in one batch and marks each row by the server's answer.
QCoro::Task<> pushDueOrders(AppState *state, int *runs)
{
    // The run is counted before anything is awaited, so a sync that finds no due rows still
    // counts. The tests that compare syncRuns therefore count calls, not requests.
    ++*runs;
    auto dueTask = state->db().pendingOutbox(state->companyId().value_or(QString()));
    const QList<OutboxOrder> due = co_await std::move(dueTask);
    QList<QJsonObject> bodies;
    for (const OutboxOrder &row : due)
        bodies.append(outboxSendBody(row.payload));
    // With nothing due the run ends here and sends no request.
    if (bodies.isEmpty())
        co_return;
    auto pushTask = state->api().push(bodies);
    const QJsonObject reply = co_await std::move(pushTask);
    // Results are matched to rows by their clientRef and not by position, so the reply may come in
    // another order than the batch. A row the reply doesn't name is left as it was, and a reply
    // without results marks nothing.
    for (const QJsonValue &value : reply.value(QStringLiteral("results")).toArray()) {
        const QJsonObject result = value.toObject();
        const QString ref = result.value(QStringLiteral("clientRef")).toString();
        const QString status = result.value(QStringLiteral("status")).toString();
        // Only "error" counts as a refusal and carries the server's message; any other status
        // marks the row synced with the order number. Marking "failed" records one refusal, and
        // the row stays pending until kOutboxMaxAttempts of them.
        auto mark = status == QLatin1String("error")
            ? state->db().markOutbox(ref, QStringLiteral("failed"), result.value(QStringLiteral("message")).toString())
            : state->db().markOutbox(
                ref, QStringLiteral("synced"), std::nullopt, result.value(QStringLiteral("orderNumber")).toString());
        // Each mark is awaited before the next, so every answer is stored by the time the sync
        // ends and a reload after it finds the new states.
        co_await std::move(mark);
    }
}

class OutboxScreenTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        // The login has to come before any enqueue(), which copies the signed-in company into the
        // row. A failure here is fatal, so gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(await(harness->state.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false)));
    }
    void TearDown() override
    {
        navigator.reset();
        harness.reset();
        StandinTest::TearDown();
    }

    // An order row as the sale form writes it.
    QString enqueue(const QString &variantId, std::optional<QString> customer, int minutesAgo)
    {
        // The same reference goes into the body and into the row. The server's answer is matched
        // to the row by it, so the two must not differ.
        const QString ref = newClientRef(QStringLiteral("order"));
        const QJsonObject body { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), QStringLiteral("wh-grocery-main") },
            { QStringLiteral("items"),
                QJsonArray { QJsonObject { { QStringLiteral("variantId"), variantId },
                    { QStringLiteral("quantity"), 2 }, { QStringLiteral("unitPrice"), 18000 } } } } };
        OutboxOrdersCompanion row;
        row.clientRef = ref;
        row.warehouseId = QStringLiteral("wh-grocery-main");
        row.payload = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        // The age fixes the row's place in the list: 30 minutes gives addSecs(-1800), which sorts
        // below a row made 5 minutes ago.
        row.createdAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        row.customerName = customer;
        // pushDueOrders asks for the due rows of one company, so the row needs the id of the
        // company that is signed in.
        row.companyId = harness->state.companyId();
        await(harness->db.enqueueOrder(row));
        return ref;
    }
    // Uses up all of a row's attempts, since a single "failed" mark leaves it pending. The last of
    // the kOutboxMaxAttempts marks is the one that turns its status to failed.
    void failFiveTimes(const QString &ref, const QString &error)
    {
        for (int i = 0; i < kOutboxMaxAttempts; ++i)
            await(harness->db.markOutbox(ref, QStringLiteral("failed"), error));
    }

    // Shows the screen as the navigator's root page and returns once its first load is over, so
    // rows() can be read at once. The returned pointer is good only while this navigator lives.
    OutboxScreen *open(int width = 420, int height = 820)
    {
        AppState *state = &harness->state;
        // Plain pointers are captured by value because the sync callback is called long after
        // open() has returned. What they point to belongs to the fixture and outlives the screen.
        int *runs = &syncRuns;
        navigator = std::make_unique<RootNavigator>(
            [state, runs] { return new OutboxScreen(*state, [state, runs] { return pushDueOrders(state, runs); }); });
        navigator->setAppState(state);
        navigator->resize(width, height);
        navigator->show();
        auto *screen = qobject_cast<OutboxScreen *>(navigator->topPage());
        EXPECT_TRUE(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->loading(); }));
        return screen;
    }

    // Gives the row's place in the screen's current order, or -1 if it isn't listed. Callers use
    // the result directly as an index, so the reference must be of a row already loaded.
    int indexOf(OutboxScreen *screen, const QString &ref)
    {
        for (int i = 0; i < screen->rows().size(); ++i) {
            if (screen->rows()[i].clientRef == ref)
                return i;
        }
        return -1;
    }

    // Finds an action by its data, not by its label, so the tests don't depend on the Arabic text.
    // Null means the row has no menu, as with a synced row, or the menu lacks that action.
    QAction *menuAction(OutboxScreen *screen, const QString &ref, const char *which)
    {
        QMenu *menu = screen->rowMenu(indexOf(screen, ref));
        if (!menu)
            return nullptr;
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == QLatin1String(which))
                return action;
        }
        return nullptr;
    }

    // Declared before the navigator so that it is also destroyed after it: members go in reverse
    // order, and the screen refers to this state.
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    // Starts at 0 in every test, as gtest builds a new fixture for each.
    int syncRuns = 0;
};

TEST_F(OutboxScreenTest, EmptyOutboxShowsTheEmptyPageWithoutSummary)
{
    OutboxScreen *screen = open();
    EXPECT_TRUE(screen->emptyPageShown());
    EXPECT_TRUE(screen->summaryTexts().isEmpty());
    testing_support::savePng(navigator.get(), QStringLiteral("outbox-empty"));
}

TEST_F(OutboxScreenTest, SummaryCountsPendingFailedAndSynced)
{
    // Four rows, oldest first: two stay pending, one gives up and one is synced. That makes the "2
    // pending, 1 failed" line and the separate line for one synced order.
    enqueue(QStringLiteral("var-rice"), QStringLiteral("مطعم الشام"), 30);
    enqueue(QStringLiteral("var-milk"), std::nullopt, 20);
    const QString failed = enqueue(QStringLiteral("var-rice"), std::nullopt, 10);
    failFiveTimes(failed, QStringLiteral("المستودع غير موجود"));
    const QString synced = enqueue(QStringLiteral("var-rice"), std::nullopt, 5);
    // Marks the row as pushDueOrders does after a success, without sending anything.
    await(harness->db.markOutbox(synced, QStringLiteral("synced"), std::nullopt, QStringLiteral("ORD-000123")));
    OutboxScreen *screen = open();
    EXPECT_EQ(screen->summaryTexts(),
        (QStringList { QStringLiteral("2 معلّقة · 1 فشلت"), QStringLiteral("تمّت مزامنة طلب واحد") }));
    // Newest first; a synced row has no menu and shows the server's number.
    EXPECT_EQ(screen->rows().first().clientRef, synced);
    EXPECT_EQ(OutboxScreen::rowTitle(screen->rows().first()), QStringLiteral("ORD-000123"));
    EXPECT_FALSE(screen->rowMenu(0));
    // The oldest row, queued 30 minutes ago with a customer. The reference points into the
    // screen's own rows, so it must not be used after the navigator is reset below.
    const OutboxOrder &last = screen->rows().last();
    EXPECT_EQ(OutboxScreen::rowTitle(last), QStringLiteral("طلب #") + last.clientRef.left(6));
    EXPECT_TRUE(OutboxScreen::rowSubtitle(last).startsWith(QStringLiteral("مطعم الشام · ")));
    testing_support::savePng(navigator.get(), QStringLiteral("outbox-mixed-phone"));
    // Takes the first screen down before the wide one is built; screen and last dangle from here
    // on.
    navigator.reset();
    open(1200, 760);
    testing_support::savePng(navigator.get(), QStringLiteral("outbox-mixed-desktop"));
}

// The list marks the row the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(OutboxScreenTest, TheListMarksTheRowTheKeyboardIsOn)
{
    enqueue(QStringLiteral("var-rice"), QStringLiteral("مطعم الشام"), 30);
    failFiveTimes(enqueue(QStringLiteral("var-milk"), std::nullopt, 20), QStringLiteral("المستودع غير موجود"));
    enqueue(QStringLiteral("var-rice"), std::nullopt, 10);
    OutboxScreen *screen = open();
    // The helper returns a list of strings, and an empty one is the pass.
    EXPECT_EQ(testing_support::shootKeyboardRow(navigator.get(), screen->list(), QStringLiteral("outbox-keyboard-row")),
        QStringList());
}

TEST_F(OutboxScreenTest, RetrySendsTheFailedRowAndShowsItSynced)
{
    const QString ref = enqueue(QStringLiteral("var-rice"), std::nullopt, 3);
    // The row has given up, so the retry must make it due again before it calls the sync:
    // pushDueOrders sends only what pendingOutbox returns.
    failFiveTimes(ref, QStringLiteral("انقطع الاتصال"));
    OutboxScreen *screen = open();
    ASSERT_EQ(screen->rows().first().status, QStringLiteral("failed"));
    // Forgets the requests recorded so far, so that the push counted below can only come from the
    // retry.
    standin.clearRequests();
    int loads = 0;
    // Connected after open() has finished, so the first load isn't counted and any increase comes
    // from the retry.
    QObject::connect(screen, &OutboxScreen::loaded, screen, [&loads] { ++loads; });
    menuAction(screen, ref, "retry")->trigger();
    // A reload alone isn't enough, as one may come before the push is answered. The rows are read
    // afresh on each check because a reload may replace them.
    ASSERT_TRUE(waitFor([&] { return loads > 0 && screen->rows().first().status == QLatin1String("synced"); }));
    EXPECT_EQ(syncRuns, 1);
    const QJsonArray pushes = standin.awaitRequests(QStringLiteral("/api/me/sync/push"), "POST", 1);
    ASSERT_EQ(pushes.size(), 1);
    const QString sent = pushes.first().toObject().value(QStringLiteral("body")).toString();
    EXPECT_TRUE(sent.contains(ref));
    // The private company key never leaves the device.
    EXPECT_FALSE(sent.contains(QStringLiteral("_companyId")));
    EXPECT_TRUE(screen->rows().first().serverOrderNumber.has_value());
    EXPECT_EQ(screen->summaryTexts().first(), QStringLiteral("كل شيء متزامن"));
}

// A pending row the server has refused says why under its badge, as a failed row does: a sale the
// server will not take is seen at once, not after its last attempt. A row that only waits for the
// network shows its badge alone.
TEST_F(OutboxScreenTest, APendingRowTheServerRefusedShowsWhy)
{
    const QString refused = enqueue(QStringLiteral("var-rice"), std::nullopt, 4);
    // One refusal is below kOutboxMaxAttempts, so the row keeps its pending status but now has a
    // reason to show.
    await(harness->db.markOutbox(refused, QStringLiteral("failed"), QStringLiteral("مبلغ دفعة غير صالح")));
    const QString waiting = enqueue(QStringLiteral("var-milk"), QStringLiteral("مطعم الشام"), 2);
    // Deferring stores the error text without making it a refusal. The checks below show that
    // lastError is set while rowError still gives nothing.
    await(harness->db.deferOutbox(waiting, QStringLiteral("تعذّر الاتصال بالخادم"), false));
    OutboxScreen *screen = open();
    const OutboxOrder &refusedRow = screen->rows()[indexOf(screen, refused)];
    const OutboxOrder &waitingRow = screen->rows()[indexOf(screen, waiting)];
    ASSERT_EQ(refusedRow.status, QStringLiteral("pending"));
    ASSERT_EQ(waitingRow.status, QStringLiteral("pending"));
    ASSERT_EQ(waitingRow.lastError, QStringLiteral("تعذّر الاتصال بالخادم"));
    EXPECT_EQ(OutboxScreen::rowError(refusedRow), QStringLiteral("مبلغ دفعة غير صالح"));
    EXPECT_EQ(OutboxScreen::rowError(waitingRow), std::nullopt);
    // The refused row is drawn with its reason: taller than the one that waits.
    QListView *list = screen->list();
    // Heights come from the list's own layout, so this proves that the reason takes up room in the
    // drawn row and isn't just returned by rowError.
    EXPECT_GT(list->visualRect(list->model()->index(indexOf(screen, refused), 0)).height(),
        list->visualRect(list->model()->index(indexOf(screen, waiting), 0)).height());
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            navigator->resize(width, 820);
            // Lets the resize and the theme change reach the widgets before the picture is taken.
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("outbox-refused-pending-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
    // The theme belongs to the application and not to the fixture, so it is set back to light for
    // the tests that follow.
    AppTheme::apply(*qApp, false);
}

// The refusals beside a row's error are counted as Arabic counts them, and a stock movement is titled
// as one, not as an order.
TEST_F(OutboxScreenTest, RefusalsAreCountedInArabicAndAMovementIsTitledAsOne)
{
    struct Case {
        int refusals;
        const char *attempts;
        QString ref;
    };
    // Arabic has one form for one and another for two, both without a digit, and puts the number
    // before the plural from three on. The last text holds a literal 5, so it must change along
    // with kOutboxMaxAttempts.
    Case cases[] = { { 1, "محاولة واحدة", {} }, { 2, "محاولتان", {} }, { 3, "3 محاولات", {} },
        { kOutboxMaxAttempts, "5 محاولات", {} } };
    for (Case &c : cases) {
        // Gives each row its own age: 1, 2, 3 and 5 refusals become 9, 8, 7 and 5 minutes, so no
        // two rows tie in the order.
        c.ref = enqueue(QStringLiteral("var-rice"), std::nullopt, 10 - c.refusals);
        for (int i = 0; i < c.refusals; ++i)
            await(harness->db.markOutbox(c.ref, QStringLiteral("failed"), QStringLiteral("المستودع غير موجود")));
    }
    const QString movement = newClientRef(QString(kOutboxKindStockMovement));
    OutboxOrdersCompanion row;
    row.clientRef = movement;
    row.kind = QString(kOutboxKindStockMovement);
    row.warehouseId = QStringLiteral("wh-grocery-main");
    row.payload = QStringLiteral("{\"variantId\": \"var-rice\", \"quantity\": 3}");
    row.createdAt = QDateTime::currentDateTime();
    row.companyId = harness->state.companyId();
    await(harness->db.enqueueOrder(row));
    await(harness->db.markOutbox(movement, QStringLiteral("failed"), QStringLiteral("الكمية غير صالحة")));

    OutboxScreen *screen = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusals);
        const OutboxOrder &shown = screen->rows()[indexOf(screen, c.ref)];
        EXPECT_TRUE(OutboxScreen::rowError(shown).has_value());
        EXPECT_EQ(OutboxScreen::attemptsText(shown), QString::fromUtf8(c.attempts));
        EXPECT_EQ(OutboxScreen::rowTitle(shown), QStringLiteral("طلب #") + c.ref.left(6));
    }
    const OutboxOrder &moved = screen->rows()[indexOf(screen, movement)];
    // A movement's title skips the first four characters of its reference and shows the next six,
    // while an order's title takes the first six. A reference "abcdefghijkl" would show "efghij"
    // here.
    EXPECT_EQ(OutboxScreen::rowTitle(moved), QStringLiteral("حركة مخزون #") + movement.mid(4, 6));
    EXPECT_EQ(OutboxScreen::attemptsText(moved), QStringLiteral("محاولة واحدة"));
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            navigator->resize(width, 900);
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("outbox-refusals-counted-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
    AppTheme::apply(*qApp, false);
}

// Pulling the list down from its top runs a sync once the drag is long enough, once per press.
TEST_F(OutboxScreenTest, PullingTheListDownRunsASync)
{
    // One row is needed so that the list is visible and can be dragged.
    enqueue(QStringLiteral("var-rice"), std::nullopt, 4);
    OutboxScreen *screen = open();
    auto *list = screen->findChild<QListView *>();
    ASSERT_TRUE(list && list->isVisible());
    QWidget *viewport = list->viewport();
    // Plays one press, its moves and the release on the viewport. The numbers are distances below
    // the press point, not steps from one move to the next, and the list must not be empty because
    // the release uses its last entry.
    const auto drag = [viewport](QList<int> downs) {
        const QPoint from(viewport->width() / 2, 10);
        const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A move carries no button of its own, only the left one as held, which is how Qt reports
        // a drag.
        for (int down : downs)
            send(QEvent::MouseMove, from + QPoint(0, down), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPoint(0, downs.last()), Qt::LeftButton, Qt::NoButton);
    };
    // A drag that reaches 60 pixels must start nothing. Events are processed before the check so
    // that a sync queued by mistake would show up.
    drag({ 40, 60 });
    QCoreApplication::processEvents();
    EXPECT_EQ(syncRuns, 0);
    // This drag reaches 160 pixels and goes on moving after 90, yet the count must end at 1 and
    // not grow with each move.
    drag({ 40, 90, 160 });
    ASSERT_TRUE(waitFor([&] { return syncRuns > 0; }));
    EXPECT_EQ(syncRuns, 1);
}

TEST_F(OutboxScreenTest, DeleteAsksFirstAndOnlyYesDeletes)
{
    const QString keep = enqueue(QStringLiteral("var-rice"), std::nullopt, 2);
    OutboxScreen *screen = open();
    menuAction(screen, keep, "delete")->trigger();
    // The dialog may not be up as soon as the action is triggered, so the test waits for it by
    // object name.
    ASSERT_TRUE(waitFor([&] {
        QWidget *top = navigator->topRoute();
        return top && top->objectName() == QLatin1String("deleteOutboxDialog");
    }));
    testing_support::savePng(navigator.get(), QStringLiteral("outbox-delete-dialog"));
    testing_support::click(navigator->topRoute()->findChild<QAbstractButton *>(QStringLiteral("cancel")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    // Gives a deletion started by mistake the chance to run before the database is checked for the
    // row.
    QApplication::processEvents();
    EXPECT_EQ(await(harness->db.allOutbox()).size(), 1);

    int loads = 0;
    // Connected only after the cancelled attempt, so the load awaited below is the one that
    // follows the confirmed delete.
    QObject::connect(screen, &OutboxScreen::loaded, screen, [&loads] { ++loads; });
    menuAction(screen, keep, "delete")->trigger();
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    testing_support::click(navigator->topRoute()->findChild<QAbstractButton *>(QStringLiteral("confirm")));
    ASSERT_TRUE(waitFor([&] { return loads > 0; }));
    // The row must be gone from the database as well as from the screen, so both are checked.
    EXPECT_TRUE(await(harness->db.allOutbox()).isEmpty());
    EXPECT_TRUE(screen->emptyPageShown());
    // Deleting sends nothing.
    EXPECT_EQ(syncRuns, 0);
}

} // namespace
