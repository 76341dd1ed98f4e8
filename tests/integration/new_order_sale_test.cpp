// Sales made through the sale form against the real stand-in: offline, the order waits in the outbox,
// survives a restart and reaches the server once; online, it is posted and marked sent and the receipt
// hook gets the created order, a free one without a payment line; a post the server refuses leaves the
// row for the sync; and an outbox
// write that fails is never reported as saved, while saving again from the same page keeps its
// client reference.
#include "screens/pos/new_order_line_card.h"
#include "screens/pos/new_order_screen.h"
#include "services/sale_writer.h"
#include "support/snack_bar_support.h"
#include "sync_device_support.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/Database.h>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;

namespace {

using testing_support::waitFor;

class NewOrderSaleTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kEmployeePhone);
    }

    void TearDown() override
    {
        navigator.reset();
        device.stop();
        StandinTest::TearDown();
    }

    // The sale form over the device's state with two bags of rice, paid in cash.
    QPointer<NewOrderScreen> open()
    {
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
        PosCart cart;
        cart.set(s(seed::kRiceVariant), 2);
        NewOrderHooks hooks;
        hooks.receipt = [this](QJsonObject order) -> QCoro::Task<> {
            receipts.append(order);
            co_return;
        };
        auto *screen = new NewOrderScreen(*device.state, cart, hooks);
        navigator->push(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->loading(); }));
        saves = std::make_shared<int>(0);
        QObject::connect(screen, &NewOrderScreen::saveEnded, [count = saves] { ++*count; });
        return screen;
    }

    void pressSave(NewOrderScreen *screen)
    {
        const int before = *saves;
        testing_support::click(screen->findChild<QAbstractButton *>(QStringLiteral("save")));
        ASSERT_TRUE(waitFor([&] { return *saves > before; }));
    }

    bool pageOpen(NewOrderScreen *screen) const { return navigator->pages().contains(screen); }
    QList<OutboxOrder> outbox() { return await(device.db->allOutbox()); }
    QString ownerToken() { return standin.accessToken(s(seed::kOwnerPhone)); }
    qsizetype orderPosts() const { return standin.requests(QStringLiteral("/api/me/sales/orders"), "POST").size(); }

    Device device;
    std::unique_ptr<RootNavigator> navigator;
    std::shared_ptr<int> saves = std::make_shared<int>(0);
    QList<QJsonObject> receipts;
};

TEST_F(NewOrderSaleTest, OfflineSaleSurvivesARestartAndReachesTheServerOnce)
{
    device.connectivity.goOffline();
    QPointer<NewOrderScreen> screen = open();
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("حُفظ الطلب — سيتزامن مع الخادم")));
    EXPECT_TRUE(receipts.isEmpty());
    EXPECT_EQ(orderPosts(), 0);
    QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    const QString ref = rows.first().clientRef;
    EXPECT_EQ(rows.first().status, QStringLiteral("pending"));
    EXPECT_EQ(rows.first().actorUserId, s(seed::kEmployeeId));

    // The program ends with the sale unsent and starts again, online, over the same files.
    navigator.reset();
    device.stop();
    device.connectivity.goOnline();
    device.start(standin.baseUrl());
    const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
    await(device.state->restoreSession());
    ASSERT_TRUE(device.state->isAuthenticated());
    device.settle(standin, pulls);
    rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().clientRef, ref);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    await(device.state->runSync());
    EXPECT_EQ(serverCopies(standin, ownerToken(), ref), 1);
}

// The network says online but the server is gone: the post fails, the sale stays in the outbox, and
// it reaches the server once when the server and the program are both back.
TEST_F(NewOrderSaleTest, SaleWhileTheServerIsDownReachesItOnceWhenItIsBack)
{
    QPointer<NewOrderScreen> screen = open();
    standin.stop();
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::postFailedMessage()));
    EXPECT_TRUE(receipts.isEmpty());
    QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    const QString ref = rows.first().clientRef;
    EXPECT_EQ(rows.first().status, QStringLiteral("pending"));

    navigator.reset();
    device.stop();
    standin.start();
    device.start(standin.baseUrl());
    const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
    await(device.state->restoreSession());
    ASSERT_TRUE(device.state->isAuthenticated());
    device.settle(standin, pulls);
    rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    await(device.state->runSync());
    EXPECT_EQ(serverCopies(standin, ownerToken(), ref), 1);
}

TEST_F(NewOrderSaleTest, OnlineSaleIsPostedMarkedSentAndHandedToTheReceiptHook)
{
    QPointer<NewOrderScreen> screen = open();
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("تمّ البيع وأُنشئ الطلب")));
    const QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    EXPECT_FALSE(rows.first().serverOrderNumber);
    EXPECT_EQ(serverCopies(standin, ownerToken(), rows.first().clientRef), 1);
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts.first().value(QStringLiteral("clientRef")).toString(), rows.first().clientRef);
    EXPECT_FALSE(receipts.first().value(QStringLiteral("id")).toString().isEmpty());
}

// Free items leave nothing to pay: the sale goes with no payment line (the server refuses a payment of
// 0), is created at once and leaves the outbox, instead of waiting there to be refused.
TEST_F(NewOrderSaleTest, AFreeSaleGoesWithoutAPaymentLineAndIsCreated)
{
    QPointer<NewOrderScreen> screen = open();
    QLineEdit *price = screen->cardOf(s(seed::kRiceVariant))->priceField();
    price->setFocus();
    price->selectAll();
    QTest::keyClick(price, Qt::Key_Backspace);
    QTest::keyClicks(price, QStringLiteral("0"));
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("تمّ البيع وأُنشئ الطلب")));
    const QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    const QJsonObject sent = outboxSendBody(rows.first().payload);
    EXPECT_EQ(sent.value(QStringLiteral("items"))[0][QStringLiteral("unitPrice")].toDouble(), 0);
    EXPECT_FALSE(sent.contains(QStringLiteral("payments")));
    EXPECT_EQ(serverCopies(standin, ownerToken(), rows.first().clientRef), 1);
}

// The sale is safe in the outbox before it is posted: a server that holds the post keeps the cashier
// only as long as the written-ahead limit (8 s, shortened here), then the page says it is saved with its
// outcome unknown, since the post had gone out. The held post still creates the order when the server gets to it, and
// the push that follows under the same client reference creates no second one.
TEST_F(NewOrderSaleTest, PostHeldBeyondTheLimitIsSavedForLaterAndThePushMakesNoSecondOrder)
{
    constexpr int kLimitMs = 1000;
    constexpr int kHeldMs = 4000;
    device.api->setWrittenAheadTimeout(kLimitMs);
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/sales/orders"), .delayMs = kHeldMs });
    NewOrderScreen *screen = open();
    QElapsedTimer waited;
    waited.start();
    pressSave(screen);
    const qint64 elapsed = waited.elapsed();
    EXPECT_GE(elapsed, kLimitMs * 9 / 10); // Qt's transfer timer may fire a little early
    EXPECT_LT(elapsed, kHeldMs) << "the page waited for the server's answer";
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::answerLostMessage()));
    EXPECT_TRUE(receipts.isEmpty());
    QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    const QString ref = rows.first().clientRef;
    EXPECT_EQ(rows.first().status, QStringLiteral("pending"));

    // The server handles the held post once its delay is over.
    const QString token = ownerToken();
    QTimer poll;
    poll.start(100);
    ASSERT_TRUE(waitFor([&] { return serverCopies(standin, token, ref) == 1; }));
    await(device.state->runSync());
    rows = outbox();
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    EXPECT_EQ(serverCopies(standin, token, ref), 1);
    EXPECT_EQ(orderPosts(), 1);
}

// The form is left while its sale is posted, and kept undeleted or deleted before the answer: the sale
// goes on to the server, the point of sale hears that it was written (and empties its cart), and
// nothing of the form runs again.
TEST_F(NewOrderSaleTest, AFormLeftWhileItsSaleIsPostedIsNotTouchedAgainAndItsOpenerHearsOfTheSale)
{
    const QString orders = QStringLiteral("/api/me/sales/orders");
    for (const bool deleted : { false, true }) {
        SCOPED_TRACE(deleted ? "deleted" : "closed");
        standin.clearRequests();
        standin.injectFault({ .method = "POST", .path = orders, .delayMs = 800 });
        QPointer<NewOrderScreen> screen = open();
        const SharedFuture<bool> written = screen->saleWritten();
        PageTask<> saving = screen->save();
        ASSERT_EQ(standin.awaitRequests(orders, "POST", 1).size(), 1);
        navigator->pop();
        if (deleted)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return saving.isReady(); }));
        EXPECT_EQ(screen.isNull(), deleted);
        EXPECT_EQ(*saves, 0);
        EXPECT_TRUE(receipts.isEmpty());
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        EXPECT_THROW(testing_support::awaitValue(std::move(saving)), PageGone);
        EXPECT_TRUE(testing_support::awaitValue(written));
        const QList<OutboxOrder> rows = outbox();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
        EXPECT_EQ(serverCopies(standin, ownerToken(), rows.first().clientRef), 1);
    }
}

TEST_F(NewOrderSaleTest, PostRefusedByTheServerLeavesTheRowForTheSync)
{
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/sales/orders"),
        .status = 422,
        .message = QStringLiteral("مرفوض") });
    QPointer<NewOrderScreen> screen = open();
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(
        testing_support::showsSnackBar(*navigator, QStringLiteral("حُفظ الطلب محلياً — تعذّر إرساله الآن، سيُحاوَل لاحقاً")));
    EXPECT_TRUE(receipts.isEmpty());
    QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status, QStringLiteral("pending"));
    // The sync sends it under the same client reference.
    await(device.state->runSync());
    rows = outbox();
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    EXPECT_EQ(serverCopies(standin, ownerToken(), rows.first().clientRef), 1);
}

TEST_F(NewOrderSaleTest, FailedOutboxWriteIsNotReportedAsSavedAndSavingAgainKeepsTheClientRef)
{
    QPointer<NewOrderScreen> screen = open();
    // Another program holds the database file locked: the outbox write fails.
    auto lock = std::make_unique<SQLite::Database>(
        device.folder.file(QStringLiteral("employee_app.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    lock->exec("BEGIN EXCLUSIVE");
    pressSave(screen);
    EXPECT_TRUE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("فشل: تعذّر حفظ الطلب على الجهاز ("), true));
    EXPECT_FALSE(screen->saving());
    auto *save = screen->findChild<UxButton *>(QStringLiteral("save"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->label(), QStringLiteral("حفظ البيع"));
    EXPECT_EQ(orderPosts(), 0);
    EXPECT_TRUE(receipts.isEmpty());
    const QString ref = screen->clientRef();
    ASSERT_FALSE(ref.isEmpty());
    lock->exec("ROLLBACK");
    lock.reset();
    EXPECT_TRUE(outbox().isEmpty());
    // The lines are still there: the same page saves again under the same client reference.
    ASSERT_EQ(screen->lines().size(), 1);
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    const QList<OutboxOrder> rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().clientRef, ref);
    EXPECT_EQ(rows.first().status, QStringLiteral("synced"));
    EXPECT_EQ(serverCopies(standin, ownerToken(), ref), 1);
}

} // namespace
