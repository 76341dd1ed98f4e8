// The cash drawer, the expenses and the financial dashboard against the real stand-in (and, for
// replies the stand-in never gives, a scripted server): opening and closing with the variance the
// server computed, the outbox pushed before a close, the expense dialog's amount, the month asked of
// the server, the figures as shown, and screenshots in both looks and widths.
#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "screens/accounting/cash_session_screen.h"
#include "screens/accounting/expenses_screen.h"
#include "screens/accounting/financial_dashboard_screen.h"
#include "screens/staff/switch_user_screen.h"
#include "seed_ids.h"
#include "services/sale_writer.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/lost_answer_support.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QUuid>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

using testing_support::LocalZone;

namespace {

const QString kOwner = QString::fromLatin1(seed::kOwnerPhone);
const QString kEmployee = QString::fromLatin1(seed::kEmployeePhone);
const QString kDriver = QString::fromLatin1(seed::kDriverPhone);
const QString kSessions = QStringLiteral("/api/me/accounting/cash-sessions");

using testing_support::bodyOf;
using testing_support::spinUntil;
using testing_support::typeOver;

template<typename T = QWidget> T *find(const QObject *root, const QString &name = {})
{
    T *found = name.isEmpty() ? root->findChild<T *>() : root->findChild<T *>(name);
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

// The label's text without the marks that embed amounts left to right.
QString labelText(const QObject *root, const char *name)
{
    QString text = find<QLabel>(root, QString::fromLatin1(name))->text();
    text.remove(QChar(0x202A));
    text.remove(QChar(0x202C));
    return text;
}

QString colourOf(const QLabel *label)
{
    return label->styleSheet();
}

QString colourSheet(QRgb colour)
{
    return QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name());
}

// A window with a root navigator over an application state, as the program has them.
class Window
{
public:
    Window(AppState &state)
    {
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 900);
        navigator->show();
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    template<typename Screen> Screen *open(AppState &state)
    {
        auto *screen = new Screen(state);
        navigator->replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        return screen;
    }

    // The dialog on top of the page, once it shows.
    QWidget *dialog(const char *name)
    {
        QWidget *top = nullptr;
        spinUntil([&] {
            top = navigator->topRoute();
            return top && top->objectName() == QLatin1String(name);
        });
        EXPECT_TRUE(top && top->objectName() == QLatin1String(name))
            << "on top: " << (top ? top->objectName().toStdString() : std::string("nothing"));
        return top;
    }

    // Types the amount into the open amount prompt and confirms it.
    void answerPrompt(const QString &amount)
    {
        QWidget *prompt = dialog("uxPromptDialog");
        ASSERT_NE(prompt, nullptr);
        typeOver(find<QLineEdit>(prompt, QStringLiteral("promptField")), amount);
        testing_support::click(find(prompt, QStringLiteral("promptConfirm")));
    }

    std::unique_ptr<RootNavigator> navigator;
};

// ----- against the stand-in -----

class AccountingTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        QSettings().clear();
        // No market-rate prompt over the pages.
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        db->setClock(clock);
        state = std::make_unique<AppState>(*api, *db, credentials, clock, connectivity, lifecycle);
        window = std::make_unique<Window>(*state);
    }

    void TearDown() override
    {
        if (state)
            spinUntil([this] { return !state->syncing(); }, 20000);
        window.reset();
        state.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Signs in and lets the work that sign-in starts finish, so the requests a test counts are its own.
    void signIn(const QString &phone)
    {
        ASSERT_TRUE(await(state->login(phone, QString::fromLatin1(seed::kPassword), false)));
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
        standin.awaitRequests(QStringLiteral("/api/me/shifts/current"), QByteArray(), 1);
        QCoreApplication::processEvents();
        standin.clearRequests();
    }

    QString token(const QString &phone) const { return standin.accessToken(phone); }

    // Opens a session straight on the server, as another device of the shop would.
    QString openOnServer(double openingFloat)
    {
        const auto reply = standin.call("POST", kSessions + QStringLiteral("/open"),
            QJsonObject { { QStringLiteral("openingFloat"), openingFloat } }, token(kOwner));
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object().value(QStringLiteral("id")).toString();
    }
    void closeOnServer(const QString &id, double counted)
    {
        const auto reply = standin.call("POST", kSessions + QLatin1Char('/') + id + QStringLiteral("/close"),
            QJsonObject { { QStringLiteral("countedCash"), counted } }, token(kOwner));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // Waits for the page to load again after a write.
    template<typename Screen> void awaitReload(Screen *screen, int loadsBefore)
    {
        ASSERT_TRUE(spinUntil([&] {
            return screen->view()->loadCount() > loadsBefore && screen->view()->phase() == AsyncViewBase::Phase::content
                && !screen->view()->refreshing();
        }));
    }

    // A cash sale of one kilogram... of rice at `amount`, as the point of sale makes it: written ahead,
    // posted at once when online.
    QString sellForCash(double amount)
    {
        const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject order { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), QString::fromLatin1(seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"),
                QJsonArray { QJsonObject { { QStringLiteral("variantId"), QString::fromLatin1(seed::kRiceVariant) },
                    { QStringLiteral("quantity"), 1 }, { QStringLiteral("unitPrice"), amount } } } },
            { QStringLiteral("payments"),
                QJsonArray { QJsonObject {
                    { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), amount } } } } };
        await(sale_writer::sell(state->writer(), state->writerSession(), order));
        return ref;
    }

    // How many sales and payments of the company the server has not confirmed.
    int unsentNow() { return await(cash_sessions::readUnsentSalesAndPayments(db.get(), state->companyId())).total(); }

    // Presses the close button, counts `counted` and lets the close run to its bar or its question.
    void closeFromPage(CashSessionScreen *screen, const QString &counted)
    {
        testing_support::click(find(screen, QStringLiteral("closeSessionButton")));
        window->answerPrompt(counted);
    }

    int indexOf(const QJsonArray &log, const QString &path, const QByteArray &method) const
    {
        for (int i = 0; i < log.size(); ++i) {
            const QJsonObject entry = log[i].toObject();
            if (entry.value(QStringLiteral("path")).toString() == path
                && entry.value(QStringLiteral("method")).toString() == QLatin1String(method))
                return i;
        }
        return -1;
    }

    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<Window> window;
};

// ----- cash sessions -----

TEST_F(AccountingTest, OpeningWithZeroSendsZeroAndShowsTheOpenSession)
{
    signIn(kEmployee);
    auto *screen = window->open<CashSessionScreen>(*state);
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(labelText(screen, "noOpenSession"), QStringLiteral("لا توجد وردية مفتوحة."));
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("سجل الورديات (1)"));

    const int loads = screen->view()->loadCount();
    testing_support::click(find(screen, QStringLiteral("openSessionButton")));
    window->answerPrompt(QStringLiteral("0"));
    awaitReload(screen, loads);
    const QJsonArray opens = standin.awaitRequests(kSessions + QStringLiteral("/open"), "POST", 1);
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(bodyOf(opens[0]), (QJsonObject { { QStringLiteral("openingFloat"), 0 } }));
    EXPECT_EQ(labelText(screen, "openSessionHeading"), QStringLiteral("الوردية المفتوحة"));
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("openBadge"))->label(), QStringLiteral("مفتوحة"));
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("openBadge"))->tone(), UxTone::success);
    EXPECT_EQ(labelText(find(screen, QStringLiteral("openingFloat")), "kvValue"), QStringLiteral("0 ل.س"));
    EXPECT_FALSE(labelText(find(screen, QStringLiteral("openedAt")), "kvValue").isEmpty());
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("openSessionButton")), nullptr);
}

TEST_F(AccountingTest, ASecondOpeningShowsTheServersRefusalAndThePageStays)
{
    signIn(kEmployee);
    auto *screen = window->open<CashSessionScreen>(*state);
    openOnServer(50000); // another till opened the drawer meanwhile
    const int loads = screen->view()->loadCount();
    QWidget *content = screen->view()->content();
    testing_support::click(find(screen, QStringLiteral("openSessionButton")));
    window->answerPrompt(QStringLiteral("1000"));
    EXPECT_TRUE(
        testing_support::takeSnackBar(*window->navigator, QStringLiteral("يوجد صندوق مفتوح بالفعل — أغلقه أولاً")));
    EXPECT_EQ(screen->view()->loadCount(), loads);
    EXPECT_EQ(screen->view()->content(), content);
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("openSessionButton")), nullptr);
    EXPECT_FALSE(screen->busy());
}

// The drawer opened with 100,000 while the answer is lost, closed, and opened again with the same
// float: opened again, whatever became of the first answer, and never said as opened when it was not.
TEST_F(AccountingTest, ADrawerOpenedAgainAfterALostAnswerIsOpened)
{
    signIn(kEmployee);
    auto *screen = window->open<CashSessionScreen>(*state);
    const auto current = [&] {
        return standin.call("GET", kSessions + QStringLiteral("/current"), std::nullopt, token(kOwner)).object();
    };
    const testing_support::ScreenWrite open {
        .path = kSessions + QStringLiteral("/open"),
        .make =
            [&] {
                testing_support::clearSnackBars(*window->navigator);
                const int loads = screen->view()->loadCount();
                testing_support::click(find(screen, QStringLiteral("openSessionButton")));
                window->answerPrompt(QStringLiteral("100000"));
                // Whatever the answer, the page loads again to show what the server holds.
                awaitReload(screen, loads);
                EXPECT_FALSE(screen->busy());
                return window->navigator->currentSnackBarText();
            },
        .held = [&] { return int(current().value(QStringLiteral("status")).toString() == QStringLiteral("open")); },
        .takeBack =
            [&] {
                closeOnServer(current().value(QStringLiteral("id")).toString(), 100000);
                const int loads = screen->view()->loadCount();
                screen->refresh();
                awaitReload(screen, loads);
            },
        .success = QString(),
    };
    for (const auto lost : { testing_support::LostAnswer::afterStatus, testing_support::LostAnswer::beforeStatus }) {
        testing_support::makeAgainAfterALostAnswer(standin, *api, lost, open);
        EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("closeSessionButton")), nullptr);
        open.takeBack();
    }
}

TEST_F(AccountingTest, ACancelledPromptSendsNothing)
{
    signIn(kEmployee);
    auto *screen = window->open<CashSessionScreen>(*state);
    testing_support::click(find(screen, QStringLiteral("openSessionButton")));
    QWidget *prompt = window->dialog("uxPromptDialog");
    ASSERT_NE(prompt, nullptr);
    testing_support::click(find(prompt, QStringLiteral("promptCancel")));
    ASSERT_TRUE(spinUntil([&] { return window->navigator->overlayCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(standin.requests({}, "POST").isEmpty());
    EXPECT_FALSE(screen->busy());
}

TEST_F(AccountingTest, ASaleAndACashExpenseGiveTheVarianceTheServerComputed)
{
    signIn(kOwner);
    openOnServer(100000);
    sellForCash(5000);
    ASSERT_EQ(unsentNow(), 0);

    // A cash expense through the expenses page.
    auto *expenses = window->open<ExpensesScreen>(*state);
    testing_support::click(expenses->addButton());
    QWidget *dialog = window->dialog("expenseDialog");
    ASSERT_NE(dialog, nullptr);
    typeOver(find<QLineEdit>(dialog, QStringLiteral("amountField")), QStringLiteral("1500"));
    const int expenseLoads = expenses->view()->loadCount();
    testing_support::click(find(dialog, QStringLiteral("saveButton")));
    awaitReload(expenses, expenseLoads);

    auto *screen = window->open<CashSessionScreen>(*state);
    const int loads = screen->view()->loadCount();
    closeFromPage(screen, QStringLiteral("103000")); // the drawer should hold 100,000 + 5,000 − 1,500
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — عجز 500 ل.س")));
    awaitReload(screen, loads);
    QJsonArray closes;
    for (const QJsonValue &entry : standin.requests(kSessions, "POST")) {
        if (entry[QStringLiteral("path")].toString().endsWith(QStringLiteral("/close")))
            closes.append(entry);
    }
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(bodyOf(closes[0]), (QJsonObject { { QStringLiteral("countedCash"), 103000 } }));

    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("سجل الورديات (2)"));
    QWidget *latest = screen->findChildren<QWidget *>(QStringLiteral("closedTile")).value(0);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(labelText(latest, "variance"), QStringLiteral("عجز 500 ل.س"));
    EXPECT_EQ(colourOf(find<QLabel>(latest, QStringLiteral("variance"))), colourSheet(UxColors::red));
    EXPECT_EQ(labelText(find(latest, QStringLiteral("expectedCash")), "kvValue"), QStringLiteral("103,500 ل.س"));
    EXPECT_EQ(labelText(find(latest, QStringLiteral("countedCash")), "kvValue"), QStringLiteral("103,000 ل.س"));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("openSessionButton")), nullptr);
}

TEST_F(AccountingTest, TheCloseShowsTheVarianceInTheBarAndTheCard)
{
    signIn(kOwner);
    struct Case {
        double delta;
        const char *bar;
        const char *card;
        QRgb colour;
    };
    const Case cases[] = {
        { -2500, "أُغلقت الوردية — عجز 2,500 ل.س", "عجز 2,500 ل.س", UxColors::red },
        { 300, "أُغلقت الوردية — فائض 300 ل.س", "فائض 300 ل.س", UxColors::amber },
        { 0, "أُغلقت الوردية — لا فرق.", "مطابق", UxColors::green },
    };
    for (const Case &c : cases) {
        openOnServer(20000);
        auto *screen = window->open<CashSessionScreen>(*state);
        const int loads = screen->view()->loadCount();
        closeFromPage(screen, QString::number(20000 + c.delta, 'g', 10));
        EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QString::fromUtf8(c.bar)));
        awaitReload(screen, loads);
        QWidget *latest = screen->findChildren<QWidget *>(QStringLiteral("closedTile")).value(0);
        ASSERT_NE(latest, nullptr) << c.card;
        EXPECT_EQ(labelText(latest, "variance"), QString::fromUtf8(c.card));
        EXPECT_EQ(colourOf(find<QLabel>(latest, QStringLiteral("variance"))), colourSheet(c.colour)) << c.card;
    }
}

TEST_F(AccountingTest, TheHistoryCountsOnlyClosedSessions)
{
    signIn(kEmployee);
    closeOnServer(openOnServer(1000), 1000);
    openOnServer(2000);
    auto *screen = window->open<CashSessionScreen>(*state);
    // The seed's closed session, the one just closed; the open one is the card above.
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("سجل الورديات (2)"));
    EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("closedTile")).size(), 2);
    EXPECT_EQ(labelText(find(screen, QStringLiteral("openingFloat")), "kvValue"), QStringLiteral("2,000 ل.س"));
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("noClosedSessions")), nullptr);
}

TEST_F(AccountingTest, ADriverSeesTheDrawerNotTheSignInPanel)
{
    signIn(kDriver);
    auto *screen = window->open<CashSessionScreen>(*state);
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content) << screen->view()->errorMessage().toStdString();
    EXPECT_FALSE(screen->view()->showsSessionExpired());
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("currentSessionCard")), nullptr);
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("سجل الورديات (1)"));
}

// ----- the outbox before a close -----

TEST_F(AccountingTest, AnOfflineSaleReachesTheServerBeforeTheClose)
{
    signIn(kEmployee);
    openOnServer(10000);
    connectivity.goOffline();
    QCoreApplication::processEvents();
    const QString ref = sellForCash(4000);
    ASSERT_EQ(unsentNow(), 1);
    auto *screen = window->open<CashSessionScreen>(*state);

    // Back online, the reconnection's sync is still sending when the close is asked for.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/sync/push"), .delayMs = 1500 });
    connectivity.goOnline();
    ASSERT_TRUE(state->syncing());
    closeFromPage(screen, QStringLiteral("14000"));
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — لا فرق.")));

    const QJsonArray log = standin.requests();
    const int push = indexOf(log, QStringLiteral("/api/me/sync/push"), "POST");
    int close = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i][QStringLiteral("path")].toString().endsWith(QStringLiteral("/close")))
            close = i;
    }
    ASSERT_GE(push, 0);
    ASSERT_GE(close, 0);
    EXPECT_LT(push, close);
    EXPECT_TRUE(log[push][QStringLiteral("body")].toString().contains(ref));
    // The page reads the sessions again after the message, so the closed one is awaited at the head
    // of the history; the sale counts in what the drawer should hold.
    ASSERT_TRUE(spinUntil([&] {
        const QWidget *latest = screen->findChildren<QWidget *>(QStringLiteral("closedTile")).value(0);
        const QWidget *expected = latest ? latest->findChild<QWidget *>(QStringLiteral("expectedCash")) : nullptr;
        return expected && expected->findChild<QLabel *>(QStringLiteral("kvValue"))
            && labelText(expected, "kvValue") == QStringLiteral("14,000 ل.س");
    })) << "the closed session never headed the history with 14,000 expected";
    EXPECT_EQ(unsentNow(), 0);
    EXPECT_TRUE(screen->findChildren<QWidget *>(QStringLiteral("confirmDialog")).isEmpty());
}

TEST_F(AccountingTest, ASaleTheServerRefusesMakesTheCloseAskAndCancelSendsNoClose)
{
    signIn(kEmployee);
    const QString id = openOnServer(10000);
    connectivity.goOffline();
    QCoreApplication::processEvents();
    sellForCash(4000);
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/sync/push"),
        .status = 422,
        .message = QStringLiteral("مرفوض"),
        .times = -1 });
    connectivity.goOnline();
    ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }));
    auto *screen = window->open<CashSessionScreen>(*state);
    standin.clearRequests();

    closeFromPage(screen, QStringLiteral("10000"));
    QWidget *question = window->dialog("confirmDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(labelText(question, "confirmQuestion"),
        QStringLiteral(
            "لم تُرسَل 1 من عمليات البيع والدفع إلى الخادم بعد، ولن تدخل في النقد المتوقَّع. إغلاق الوردية الآن؟"));
    EXPECT_EQ(find<UxButton>(question, QStringLiteral("confirmCancel"))->label(), QStringLiteral("إلغاء"));
    EXPECT_EQ(find<UxButton>(question, QStringLiteral("confirmAccept"))->label(), QStringLiteral("إغلاق"));
    EXPECT_TRUE(screen->busy());
    testing_support::click(find(question, QStringLiteral("confirmCancel")));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(standin.requests(kSessions + QLatin1Char('/') + id + QStringLiteral("/close")).isEmpty());
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("closeSessionButton")), nullptr);

    // Asked again and answered "إغلاق", the close goes, without the refused sale.
    const int loads = screen->view()->loadCount();
    closeFromPage(screen, QStringLiteral("10000"));
    question = window->dialog("confirmDialog");
    ASSERT_NE(question, nullptr);
    testing_support::click(find(question, QStringLiteral("confirmAccept")));
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — لا فرق.")));
    awaitReload(screen, loads);
    EXPECT_EQ(standin.awaitRequests(kSessions + QLatin1Char('/') + id + QStringLiteral("/close"), "POST", 1).size(), 1);
}

// A sale whose push the server took but whose answer was lost (a 503 after its commit) may be in the
// expected cash already: the close's question says so, instead of calling it unsent and out of the
// count. The server did count it.
TEST_F(AccountingTest, ASaleWhoseAnswerWasLostIsAskedAboutAsPerhapsCounted)
{
    signIn(kEmployee);
    openOnServer(10000);
    connectivity.goOffline();
    QCoreApplication::processEvents();
    sellForCash(4000);
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/sync/push"),
        .status = 503,
        .message = QStringLiteral("الخادم مشغول"),
        .afterHandler = true,
        .times = -1 });
    connectivity.goOnline();
    ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }));
    ASSERT_EQ(state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 0، فشل 0، لم يُعرف مصير 1."));
    auto *screen = window->open<CashSessionScreen>(*state);

    closeFromPage(screen, QStringLiteral("14000"));
    QWidget *question = window->dialog("confirmDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(labelText(question, "confirmQuestion"),
        QStringLiteral("أُرسلت 1 من عمليات البيع والدفع ولم يصل ردّ الخادم عليها، فربما دخلت في النقد المتوقَّع. "
                       "إغلاق الوردية الآن؟"));
    testing_support::click(find(question, QStringLiteral("confirmAccept")));
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — لا فرق.")));
}

// The drawer's page is left while the server holds its opening or its close: the page is gone, the
// write still reaches its end on the server, and nothing of the page runs once it has gone. The close,
// an intent the cashier confirmed, is said on the window's bar; the opening says nothing.
TEST_F(AccountingTest, ADrawerWriteGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    signIn(kOwner);
    const auto current = [&] {
        return standin.call("GET", QStringLiteral("/me/accounting/cash-sessions/current"), std::nullopt, token(kOwner))
            .object();
    };
    QString openId;
    struct Case {
        const char *what;
        std::function<QString()> route; // the write's route, read before the page opens
        std::function<PageTask<>(CashSessionScreen *)> start;
        std::function<bool()> done;
        // What the window's bar says once the write has ended; nothing when empty.
        QString said;
    };
    const Case cases[] = {
        { "an opening", [] { return kSessions + QStringLiteral("/open"); },
            [](CashSessionScreen *screen) { return screen->open(); },
            [&] { return current().value(QStringLiteral("openingFloat")).toDouble() == 5000; }, QString() },
        { "a close",
            [&] {
                openId = current().value(QStringLiteral("id")).toString();
                return kSessions + QLatin1Char('/') + openId + QStringLiteral("/close");
            },
            [&](CashSessionScreen *screen) { return screen->close(openId); }, [&] { return current().isEmpty(); },
            QStringLiteral("أُغلقت الوردية — لا فرق.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString write = c.route();
        QPointer<CashSessionScreen> screen = window->open<CashSessionScreen>(*state);
        standin.injectFault({ .method = "POST", .path = write, .delayMs = 800 });
        PageTask<> intent = c.start(screen);
        window->answerPrompt(QStringLiteral("5000"));
        ASSERT_EQ(standin.awaitRequests(write, "POST", 1).size(), 1);
        window->navigator->replace(new QWidget);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(screen);
        EXPECT_THROW(testing_support::awaitValue(std::move(intent)), PageGone);
        EXPECT_TRUE(spinUntil(c.done));
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, c.said));
        }
        EXPECT_EQ(window->navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(window->navigator->currentSnackBarText().isEmpty())
            << window->navigator->currentSnackBarText().toStdString();
        standin.clearRequests();
    }
}

// The cashier confirmed the counted cash, then left the drawer's page while the push before the close
// was still on its way: the close goes all the same, and the window's bar says how it ended. With a
// sale the server refuses still unsent after the push, the question that names it is asked on the
// window, and the close follows its answer.
TEST_F(AccountingTest, AConfirmedCloseGoesOnWhenItsPageIsLeftDuringItsPushAndTheBarSaysSo)
{
    signIn(kEmployee);
    const auto current = [&] {
        return standin.call("GET", kSessions + QStringLiteral("/current"), std::nullopt, token(kOwner)).object();
    };
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "a sale the server refuses" : "a sale the push sends");
        const QString id = openOnServer(10000);
        connectivity.goOffline();
        QCoreApplication::processEvents();
        sellForCash(4000);
        QPointer<CashSessionScreen> screen = window->open<CashSessionScreen>(*state);
        // The push takes its time, and then sends the sale or has it refused.
        standin.injectFault({ .method = "POST",
            .path = QStringLiteral("/api/me/sync/push"),
            .status = refused ? 422 : 0,
            .message = refused ? QStringLiteral("مرفوض") : QString(),
            .delayMs = 1500,
            .times = -1 });
        connectivity.goOnline();
        closeFromPage(screen, refused ? QStringLiteral("10000") : QStringLiteral("14000"));
        // The counted cash is taken: the close has begun with its push.
        ASSERT_TRUE(spinUntil([&] { return screen->busy(); }));
        ASSERT_TRUE(state->syncing());
        window->navigator->replace(new QWidget);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(screen);
        if (refused) {
            QWidget *question = window->dialog("confirmDialog");
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(labelText(question, "confirmQuestion"), cash_sessions::unsentQuestion({ 1, 0 }));
            testing_support::click(find(question, QStringLiteral("confirmAccept")));
        }
        EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — لا فرق.")));
        EXPECT_TRUE(current().isEmpty()) << "the session is still open";
        EXPECT_EQ(
            standin.awaitRequests(kSessions + QLatin1Char('/') + id + QStringLiteral("/close"), "POST", 1).size(), 1);
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }));
        standin.clearFaults();
        standin.clearRequests();
    }
}

// ----- expenses -----

TEST_F(AccountingTest, TheExpenseAmountIsReadWholeAndRefusedWithAMessage)
{
    signIn(kOwner);
    auto *screen = window->open<ExpensesScreen>(*state);
    const QString posts = QStringLiteral("/api/me/accounting/expenses");
    struct Case {
        const char *typed;
        std::optional<QJsonValue> sent;
    };
    const Case cases[] = {
        { " 1500 ", QJsonValue(1500) },
        { "12.5", QJsonValue(12.5) },
        { "١٢٥٠", QJsonValue(1250) },
        { "0", std::nullopt },
        { "-5", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
    };
    for (const Case &c : cases) {
        standin.clearRequests();
        testing_support::click(screen->addButton());
        QWidget *dialog = window->dialog("expenseDialog");
        ASSERT_NE(dialog, nullptr) << c.typed;
        EXPECT_TRUE(find<QLineEdit>(dialog, QStringLiteral("amountField"))->hasFocus()) << c.typed;
        typeOver(find<QLineEdit>(dialog, QStringLiteral("amountField")), QString::fromUtf8(c.typed));
        const int loads = screen->view()->loadCount();
        testing_support::click(find(dialog, QStringLiteral("saveButton")));
        if (!c.sent) {
            QCoreApplication::processEvents();
            EXPECT_EQ(window->navigator->topRoute(), dialog) << c.typed;
            EXPECT_FALSE(labelText(dialog, "amountError").isEmpty()) << c.typed;
            EXPECT_TRUE(standin.requests(posts, "POST").isEmpty()) << c.typed;
            testing_support::click(find(dialog, QStringLiteral("cancelButton")));
            ASSERT_TRUE(spinUntil([&] { return window->navigator->overlayCount() == 0; }));
            ASSERT_TRUE(spinUntil([&] { return screen->addButton()->isEnabled(); }));
            continue;
        }
        awaitReload(screen, loads);
        const QJsonArray sent = standin.awaitRequests(posts, "POST", 1);
        ASSERT_EQ(sent.size(), 1) << c.typed;
        EXPECT_EQ(bodyOf(sent[0]),
            (QJsonObject { { QStringLiteral("categoryId"), QStringLiteral("exc-grocery-rent") },
                { QStringLiteral("amount"), *c.sent }, { QStringLiteral("paymentMethod"), QStringLiteral("cash") } }))
            << c.typed;
        if (c.sent->toDouble() == 1500) {
            EXPECT_TRUE(sent[0][QStringLiteral("body")].toString().contains(QStringLiteral("\"amount\":1500,")));
        }
    }
}

TEST_F(AccountingTest, TheDialogSendsTheChosenCategoryMethodAndNoBlankNote)
{
    signIn(kOwner);
    auto *screen = window->open<ExpensesScreen>(*state);
    const QString posts = QStringLiteral("/api/me/accounting/expenses");
    for (const bool withNote : { false, true }) {
        standin.clearRequests();
        testing_support::click(screen->addButton());
        QWidget *dialog = window->dialog("expenseDialog");
        ASSERT_NE(dialog, nullptr);
        auto *categories = find<QComboBox>(dialog, QStringLiteral("categoryBox"));
        EXPECT_EQ(categories->count(), 6);
        EXPECT_EQ(categories->currentText(), QStringLiteral("إيجار"));
        categories->setCurrentIndex(1);
        auto *methods = find<QComboBox>(dialog, QStringLiteral("methodBox"));
        EXPECT_EQ(methods->itemText(2), QStringLiteral("محفظة إلكترونية"));
        methods->setCurrentIndex(2);
        typeOver(find<QLineEdit>(dialog, QStringLiteral("amountField")), QStringLiteral("750"));
        typeOver(find<QLineEdit>(dialog, QStringLiteral("noteField")),
            withNote ? QStringLiteral("  فاتورة الماء ") : QStringLiteral("   "));
        const int loads = screen->view()->loadCount();
        testing_support::click(find(dialog, QStringLiteral("saveButton")));
        awaitReload(screen, loads);
        const QJsonArray sent = standin.awaitRequests(posts, "POST", 1);
        ASSERT_EQ(sent.size(), 1);
        QJsonObject expected { { QStringLiteral("categoryId"), QStringLiteral("exc-grocery-utilities") },
            { QStringLiteral("amount"), 750 }, { QStringLiteral("paymentMethod"), QStringLiteral("wallet") } };
        if (withNote)
            expected.insert(QStringLiteral("note"), QStringLiteral("فاتورة الماء"));
        EXPECT_EQ(bodyOf(sent[0]), expected);
    }
    // The newest first: the card shows the category, the method and the note.
    QWidget *card = screen->findChildren<QWidget *>(QStringLiteral("expenseCard")).value(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(labelText(card, "categoryName"), QStringLiteral("كهرباء وماء"));
    EXPECT_TRUE(labelText(card, "expenseDetails").endsWith(QStringLiteral(" · محفظة إلكترونية")));
    EXPECT_NE(card->findChild<QLabel *>(QStringLiteral("expenseNote")), nullptr);
    EXPECT_EQ(labelText(card, "expenseAmount"), QStringLiteral("750 ل.س"));
}

TEST_F(AccountingTest, CategoriesOfTheWrongShapeMeanNoneAndNoDialog)
{
    signIn(kOwner);
    auto *screen = window->open<ExpensesScreen>(*state);
    standin.injectFault(
        { .method = "GET", .path = QStringLiteral("/api/me/accounting/expenses/categories"), .wrongShape = true });
    testing_support::click(screen->addButton());
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("لا توجد فئات مصروفات")));
    EXPECT_EQ(window->navigator->overlayCount(), 0);
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/accounting/expenses"), "POST").isEmpty());

    // A failed fetch shows the server's words with no prefix.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/accounting/expenses/categories"),
        .status = 500,
        .message = QStringLiteral("عطل مؤقت"),
        .times = 4 });
    testing_support::click(screen->addButton());
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("عطل مؤقت")));
    EXPECT_EQ(window->navigator->overlayCount(), 0);
}

// ----- the financial dashboard -----

TEST_F(AccountingTest, TheMonthRunsFromLocalMidnightToTheNextFirst)
{
    LocalZone damascus("Asia/Damascus");
    signIn(kOwner);
    const std::tuple<QDateTime, const char *, const char *> cases[] = {
        { QDateTime(QDate(2024, 5, 17), QTime(10, 0)), "2024-04-30T21:00:00.000Z", "2024-05-31T21:00:00.000Z" },
        { QDateTime(QDate(2024, 12, 31), QTime(23, 30)), "2024-11-30T21:00:00.000Z", "2024-12-31T21:00:00.000Z" },
    };
    for (const auto &[now, start, end] : cases) {
        clock.set(now);
        standin.clearRequests();
        auto *screen = window->open<FinancialDashboardScreen>(*state);
        ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content) << start;
        const QJsonArray asked
            = standin.awaitRequests(QStringLiteral("/api/me/accounting/reports/profit-loss"), "GET", 1);
        ASSERT_EQ(asked.size(), 1);
        // The times go into the address as they are.
        EXPECT_EQ(asked[0][QStringLiteral("rawQuery")].toString().toStdString(),
            QStringLiteral("startDate=%1&endDate=%2")
                .arg(QString::fromLatin1(start), QString::fromLatin1(end))
                .toStdString());
        EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/accounting/reports/summary"), "GET", 1).size(), 1);
    }
}

} // namespace

// ----- replies the stand-in never gives -----

namespace {

class ScriptedAccountingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, clock, connectivity, lifecycle);
        window = std::make_unique<Window>(*state);
    }
    void TearDown() override
    {
        window.reset();
        state.reset();
        AppTheme::apply(*qApp, false);
    }

    QMap<QByteArray, QByteArray> replies;
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        const QByteArray path = r.target.split('?').first();
        if (replies.contains(path))
            return ScriptedServer::Response::json(200, replies.value(path));
        return ScriptedServer::Response::json(404, R"({"message": "not scripted"})");
    } };
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<Window> window;
};

const QByteArray kCategories = R"([{"id": "rent", "name": "إيجار"}, {"id": "power", "name": "كهرباء"}])";
const QByteArray kExpenses = R"([
    {"categoryId": "rent", "amount": 1000, "paymentMethod": "wallet", "incurredAt": "2026-03-01T09:00:00.000Z",
     "note": "إيجار شهر آذار للمحل الرئيسي في السوق القديم مع رسوم الخدمات والحراسة والتنظيف"},
    {"categoryId": "gone", "amount": "250.5", "paymentMethod": "cheque", "incurredAt": "2026-03-02T09:00:00.000Z"},
    {"categoryId": "power", "amount": "مئة", "paymentMethod": "cash", "incurredAt": "2026-03-03T09:00:00.000Z",
     "note": null},
    "not an expense"])";

TEST_F(ScriptedAccountingTest, TheTotalAndTheCardsReadWhatTheyCan)
{
    replies["/api/me/accounting/expenses"] = kExpenses;
    replies["/api/me/accounting/expenses/categories"] = kCategories;
    auto *screen = window->open<ExpensesScreen>(*state);
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(labelText(screen, "totalText"), QStringLiteral("إجمالي المعروض: 1,250.5 ل.س"));
    const QList<QWidget *> cards = screen->findChildren<QWidget *>(QStringLiteral("expenseCard"));
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(labelText(cards[0], "categoryName"), QStringLiteral("إيجار"));
    EXPECT_TRUE(labelText(cards[0], "expenseDetails").endsWith(QStringLiteral(" · محفظة إلكترونية")));
    EXPECT_NE(cards[0]->findChild<QLabel *>(QStringLiteral("expenseNote")), nullptr);
    EXPECT_EQ(labelText(cards[1], "categoryName"), QStringLiteral("—"));
    EXPECT_TRUE(labelText(cards[1], "expenseDetails").endsWith(QStringLiteral(" · cheque")));
    EXPECT_EQ(labelText(cards[1], "expenseAmount"), QStringLiteral("250.5 ل.س"));
    EXPECT_EQ(cards[1]->findChild<QLabel *>(QStringLiteral("expenseNote")), nullptr);
    EXPECT_TRUE(labelText(cards[2], "expenseDetails").endsWith(QStringLiteral(" · نقداً")));
    EXPECT_EQ(cards[2]->findChild<QLabel *>(QStringLiteral("expenseNote")), nullptr);
}

TEST_F(ScriptedAccountingTest, NoExpensesShowsZeroAboveTheEmptyMessage)
{
    replies["/api/me/accounting/expenses"] = "[]";
    replies["/api/me/accounting/expenses/categories"] = kCategories;
    auto *screen = window->open<ExpensesScreen>(*state);
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(labelText(screen, "totalText"), QStringLiteral("إجمالي المعروض: 0 ل.س"));
    EXPECT_EQ(find<EmptyState>(screen, QStringLiteral("expensesEmpty"))->message(),
        QStringLiteral("لا مصروفات بعد.\nاضغط + لتسجيل مصروف."));
}

TEST_F(ScriptedAccountingTest, ACurrentSessionThatIsNoObjectMeansNoneOpen)
{
    replies["/api/me/accounting/cash-sessions"] = "[]";
    for (const QByteArray &body : { QByteArray("null"), QByteArray("[]"), QByteArray("\"open\"") }) {
        replies["/api/me/accounting/cash-sessions/current"] = body;
        auto *screen = window->open<CashSessionScreen>(*state);
        ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content) << body.toStdString();
        EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("openSessionButton")), nullptr) << body.toStdString();
        EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("سجل الورديات (0)"));
        EXPECT_EQ(labelText(screen, "noClosedText"), QStringLiteral("لا ورديات مُغلَقة بعد"));
    }
}

TEST_F(ScriptedAccountingTest, TheDashboardShowsTheFiguresAsTheServerGaveThem)
{
    struct Case {
        const char *name;
        QByteArray summary;
        QByteArray profitLoss;
        const char *caption;
        const char *cogs;
        const char *gross;
        const char *net;
        QRgb netColour;
    };
    const Case cases[] = {
        { "loss", R"({"cashOnHand": 125000, "openSession": true, "receivables": "40000.5", "payables": 9000})",
            R"({"revenue": 2500, "cogs": 4000, "grossProfit": "2500.75", "expenses": 1000, "netProfit": -1500})",
            "وردية مفتوحة", "\u2212 4,000 ل.س", "2,500.75 ل.س", "-1,500 ل.س", UxColors::red },
        { "break-even", R"({"cashOnHand": 0, "openSession": false})",
            R"({"cogs": 4000, "grossProfit": "كثير", "netProfit": 0})", "لا وردية", "\u2212 4,000 ل.س", "0 ل.س",
            "0 ل.س", UxColors::green },
        { "no session key", R"({})", R"({"netProfit": "12"})", "لا وردية", "\u2212 0 ل.س", "0 ل.س", "12 ل.س",
            UxColors::green },
        { "session as text", R"({"openSession": "true"})", R"({})", "لا وردية", "\u2212 0 ل.س", "0 ل.س", "0 ل.س",
            UxColors::green },
    };
    for (const Case &c : cases) {
        replies["/api/me/accounting/reports/summary"] = c.summary;
        replies["/api/me/accounting/reports/profit-loss"] = c.profitLoss;
        auto *screen = window->open<FinancialDashboardScreen>(*state);
        ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content) << c.name;
        EXPECT_EQ(labelText(find(screen, QStringLiteral("cashTile")), "statCaption"), QString::fromUtf8(c.caption))
            << c.name;
        EXPECT_EQ(labelText(find(screen, QStringLiteral("cogsRow")), "pnlAmount"), QString::fromUtf8(c.cogs)) << c.name;
        EXPECT_EQ(labelText(find(screen, QStringLiteral("grossProfitRow")), "pnlAmount"), QString::fromUtf8(c.gross))
            << c.name;
        auto *net = find<QLabel>(find(screen, QStringLiteral("netProfitRow")), QStringLiteral("pnlAmount"));
        EXPECT_EQ(labelText(find(screen, QStringLiteral("netProfitRow")), "pnlAmount"), QString::fromUtf8(c.net))
            << c.name;
        EXPECT_EQ(colourOf(net), colourSheet(c.netColour)) << c.name;
        if (QByteArray(c.name) == "loss") {
            EXPECT_EQ(labelText(find(screen, QStringLiteral("cashTile")), "statValue"), QStringLiteral("125,000 ل.س"));
            EXPECT_EQ(labelText(find(screen, QStringLiteral("receivablesTile")), "statValue"),
                QStringLiteral("40,000.5 ل.س"));
            EXPECT_EQ(labelText(find(screen, QStringLiteral("payablesTile")), "statCaption"),
                QStringLiteral("مستحقات الموردين"));
            EXPECT_EQ(labelText(find(screen, QStringLiteral("expensesRow")), "pnlAmount"),
                QStringLiteral("\u2212 1,000 ل.س"));
        }
    }
}

TEST_F(ScriptedAccountingTest, AReplyThatIsNoObjectFailsTheDashboard)
{
    replies["/api/me/accounting/reports/summary"] = "[]";
    replies["/api/me/accounting/reports/profit-loss"] = "{}";
    auto *screen = window->open<FinancialDashboardScreen>(*state);
    EXPECT_EQ(screen->view()->phase(), AsyncViewBase::Phase::error);
}

// ----- a close under way when its cashier signs out -----

const QByteArray kSessionsPath = "/api/me/accounting/cash-sessions";
const QByteArray kPull = R"({"serverTime": "2026-03-05T07:00:00.000Z"})";

// The owner confirms a close and signs out while the close waits for its sync; the manager of the same
// shop signs in next, or takes the device over by PIN. Each signs in with a token of their own, a PIN
// switch ends the owner's session on the server as the stand-in does (the owner's token is refused from
// then on), and every close the server receives is kept with the token it carried, whose close it is,
// and whether anyone was still signed in when it came.
class CloseAtSignOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, clock, connectivity, lifecycle);
        window = std::make_unique<Window>(*state);
    }
    void TearDown() override
    {
        holdPulls = false;
        while (server.release(ScriptedServer::Response::json(200, kPull))) { }
        spinUntil([this] { return !state->syncing(); });
        window.reset();
        state.reset();
    }

    int count(const QByteArray &path) const
    {
        return int(std::count_if(server.requests.begin(), server.requests.end(),
            [&](const ScriptedServer::Request &r) { return r.target.split('?').first() == path; }));
    }

    // Signs in and lets the work that sign-in starts finish.
    void signIn(const char *phone)
    {
        const int shiftLoads = count("/api/me/shifts/current");
        ASSERT_TRUE(await(state->login(QString::fromLatin1(phone), QString::fromLatin1(seed::kPassword), false)));
        ASSERT_TRUE(spinUntil([&] { return !state->syncing() && count("/api/me/shifts/current") > shiftLoads; }));
        QCoreApplication::processEvents();
    }

    // The owner counts 5,000 on the drawer's page, and the close is under way.
    CashSessionScreen *confirmClose()
    {
        auto *screen = window->open<CashSessionScreen>(*state);
        testing_support::click(find(screen, QStringLiteral("closeSessionButton")));
        window->answerPrompt(QStringLiteral("5000"));
        EXPECT_TRUE(spinUntil([&] { return screen->busy(); }));
        return screen;
    }

    // Asks to sign out, answers "خروج", and gives the wait the sign-out then shows, if it shows one.
    QWidget *signOutAndWait(std::optional<QCoro::Task<>> &signOut)
    {
        signOut.emplace(logoutWithShiftPrompt(window->navigator.get()));
        QWidget *question = window->dialog("logoutDialog");
        if (!question || question->objectName() != QLatin1String("logoutDialog"))
            return nullptr;
        for (QWidget *answer : question->findChildren<QWidget *>(QStringLiteral("dialogAction"))) {
            if (answer->accessibleName() == QStringLiteral("خروج"))
                testing_support::click(answer);
        }
        QWidget *waiting = window->dialog("signOutWaitDialog");
        return waiting && waiting->objectName() == QLatin1String("signOutWaitDialog") ? waiting : nullptr;
    }

    // Opens the switch-user page, picks the manager and types the PIN; gives the wait the switch then
    // shows, if it shows one.
    QWidget *switchToManagerAndWait()
    {
        auto *page = window->open<SwitchUserScreen>(*state);
        switchPage = page;
        QWidget *managerCard = nullptr;
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("rosterCard"))) {
            if (labelText(card, "rosterName") == QStringLiteral("سامر"))
                managerCard = find<UxCard>(card);
        }
        if (!managerCard) {
            ADD_FAILURE() << "no roster card for the manager";
            return nullptr;
        }
        testing_support::click(managerCard);
        QWidget *pinDialog = window->dialog("pinDialog");
        if (!pinDialog || pinDialog->objectName() != QLatin1String("pinDialog"))
            return nullptr;
        testing_support::typeInto(
            find<QLineEdit>(pinDialog, QStringLiteral("pinField")), QString::fromLatin1(seed::kPin));
        testing_support::click(find(pinDialog, QStringLiteral("pinConfirm")));
        QWidget *waiting = window->dialog("signOutWaitDialog");
        return waiting && waiting->objectName() == QLatin1String("signOutWaitDialog") ? waiting : nullptr;
    }

    // The bar says `text`, then greets the manager once the switch has gone; both are taken.
    ::testing::AssertionResult showsThenGreeting(const QString &text)
    {
        RootNavigator &bar = *window->navigator;
        ::testing::AssertionResult shown = testing_support::showsSnackBar(bar, text);
        if (!shown)
            return shown;
        // Queued before the first is let go, so that letting it go does not take the greeting with it.
        if (!spinUntil([&] { return bar.queuedSnackBars() == 1; }))
            return ::testing::AssertionFailure() << "no greeting queued after \"" << text.toStdString() << "\"";
        testing_support::dismissSnackBar(bar);
        return testing_support::takeSnackBar(bar, QStringLiteral("أهلاً سامر"));
    }

    // The manager has the device, and nothing of the owner's stays open: a lone root page.
    void expectManagerAlone()
    {
        EXPECT_TRUE(spinUntil([&] {
            return !switchPage && state->userId() == QStringLiteral("u-manager")
                && window->navigator->pages().size() == 1;
        })) << "pages: "
            << window->navigator->pages().size();
        EXPECT_EQ(window->navigator->overlayCount(), 0);
        EXPECT_EQ(api->accessToken.value_or(QString()), QStringLiteral("T-manager-pin"));
    }

    QPointer<SwitchUserScreen> switchPage;
    struct Close {
        QByteArray authorization;
        bool signedIn = false;
        // The user whose session the token is.
        QByteArray closedBy;
        // Came after the PIN switch had ended the owner's session.
        bool afterSwitch = false;
    };
    QList<Close> closes;
    bool holdPulls = false;
    enum class CloseAnswer { closed, held, unsure } closeAnswer = CloseAnswer::closed;
    // The tokens a PIN switch ended, and the users of those still good.
    QSet<QByteArray> ended;
    QMap<QByteArray, QByteArray> usersOf { { "Bearer T-owner", "u-owner" }, { "Bearer T-manager", "u-manager" },
        { "Bearer T-manager-pin", "u-manager" } };
    int pinSwitches = 0;
    ScriptedServer server { [this](const ScriptedServer::Request &r) {
        using Response = ScriptedServer::Response;
        const QByteArray path = r.target.split('?').first();
        if (ended.contains(r.header("authorization")))
            return Response::json(401, R"({"message": "انتهت الجلسة أو أنها غير صالحة، سجّل الدخول من جديد"})");
        if (path == "/api/auth/pin-switch") {
            ++pinSwitches;
            const QJsonObject body = bodyOf(r);
            if (body.value(QStringLiteral("userId")) != QJsonValue(QStringLiteral("u-manager"))
                || body.value(QStringLiteral("pin")) != QJsonValue(QString::fromLatin1(seed::kPin)))
                return Response::json(422, R"({"message": "الرمز غير صحيح"})");
            ended.insert(r.header("authorization"));
            return Response::json(200, R"({"accessToken": "T-manager-pin", "refreshToken": "R-manager-pin",
                "user": {"id": "u-manager", "name": "سامر", "role": "company_manager", "companyId": "c1"}})");
        }
        if (path == "/api/me/staff/pin-users")
            return Response::json(200, R"([{"id": "u-owner", "name": "ليلى", "role": "company_owner", "hasPin": true},
                {"id": "u-manager", "name": "سامر", "role": "company_manager", "hasPin": true}])");
        if (path == "/api/auth/login") {
            const bool manager
                = bodyOf(r).value(QStringLiteral("phone")).toString() == QString::fromLatin1(seed::kManagerPhone);
            return Response::json(200,
                manager ? R"({"accessToken": "T-manager", "refreshToken": "R-manager",
                    "user": {"id": "u-manager", "role": "company_manager", "companyId": "c1"}})"
                        : R"({"accessToken": "T-owner", "refreshToken": "R-owner",
                    "user": {"id": "u-owner", "role": "company_owner", "companyId": "c1"}})");
        }
        if (path == "/api/me/sync/pull")
            return holdPulls ? Response::hold() : Response::json(200, kPull);
        if (path == "/api/me/shifts/current")
            return Response::json(200, "null");
        if (path == "/api/me/features")
            return Response::json(200, "{}");
        if (path == kSessionsPath + "/current")
            return Response::json(
                200, R"({"id": "s1", "status": "open", "openedAt": "2026-03-05T06:00:00.000Z", "openingFloat": 5000})");
        if (path == kSessionsPath)
            return Response::json(200, "[]");
        if (path == kSessionsPath + "/s1/close") {
            closes.append({ r.header("authorization"), state && state->isAuthenticated(),
                usersOf.value(r.header("authorization")), pinSwitches > 0 });
            if (closeAnswer == CloseAnswer::held)
                return Response::hold();
            if (closeAnswer == CloseAnswer::unsure)
                return Response::json(503, R"({"message": "الخادم مشغول"})");
            return Response::json(200, R"({"variance": 0})");
        }
        return Response::json(404, R"({"message": "not scripted"})");
    } };
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<Window> window;
};

// The owner's close waits for its sync's read, held by the server, when the owner signs out: the read
// of the run the close began itself, or of a run already going when the close was confirmed (the close
// waits for it, then for a run of its own). The sign-out waits and says so; the close goes under the
// owner's token while the owner is still signed in, the bar says how it ended, and only then is the
// owner signed out. The manager who signs in next sends no close.
TEST_F(CloseAtSignOutTest, ASignOutWaitsForTheCloseWhichGoesUnderTheOwnersToken)
{
    for (const bool runGoing : { false, true }) {
        SCOPED_TRACE(runGoing ? "a sync already going at the close" : "the close's own sync");
        signIn(seed::kOwnerPhone);
        holdPulls = true;
        if (runGoing) {
            spawn(state->runSync(true), QStringLiteral("a sync before the close"));
            ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
        }
        confirmClose();
        ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

        std::optional<QCoro::Task<>> signOut;
        QWidget *waiting = signOutAndWait(signOut);
        EXPECT_NE(waiting, nullptr) << "the sign-out did not wait for the close";
        if (waiting) {
            EXPECT_EQ(labelText(waiting, "signOutWaitText"), QStringLiteral("يُنهى إغلاق الصندوق قبل تسجيل الخروج…"));
            EXPECT_EQ(find<UxButton>(waiting, QStringLiteral("signOutWithoutWaiting"))->label(),
                QStringLiteral("خروج دون انتظار"));
            if (!runGoing)
                testing_support::savePng(window->navigator.get(), QStringLiteral("sign-out-waits-for-the-close"));
        }
        EXPECT_TRUE(state->isAuthenticated());
        EXPECT_TRUE(closes.isEmpty());

        holdPulls = false;
        ASSERT_TRUE(server.release(ScriptedServer::Response::json(200, kPull)));
        EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أُغلقت الوردية — لا فرق.")));
        await(std::move(*signOut));
        EXPECT_FALSE(state->isAuthenticated());
        EXPECT_EQ(window->navigator->overlayCount(), 0);

        signIn(seed::kManagerPhone);
        ASSERT_EQ(closes.size(), 1);
        EXPECT_EQ(closes[0].authorization, "Bearer T-owner");
        EXPECT_TRUE(closes[0].signedIn) << "the close came after the sign-out";
        await(state->logout());
        closes.clear();
    }
}

// The owner chooses not to wait: the close is let go, the bar says plainly that the drawer was not
// closed, and the owner is signed out at once. When the sync it waited for ends after all, and when the
// manager signs in and syncs, no close goes, under anyone's token or none.
TEST_F(CloseAtSignOutTest, ASignOutThatDoesNotWaitDropsTheCloseAndSaysSo)
{
    signIn(seed::kOwnerPhone);
    holdPulls = true;
    confirmClose();
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

    std::optional<QCoro::Task<>> signOut;
    QWidget *waiting = signOutAndWait(signOut);
    ASSERT_NE(waiting, nullptr) << "the sign-out did not wait for the close";
    testing_support::click(find(waiting, QStringLiteral("signOutWithoutWaiting")));
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("لم يُغلق الصندوق")));
    await(std::move(*signOut));
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_EQ(window->navigator->overlayCount(), 0);

    holdPulls = false;
    ASSERT_TRUE(server.release(ScriptedServer::Response::json(200, kPull)));
    ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }));
    signIn(seed::kManagerPhone);
    EXPECT_TRUE(closes.isEmpty()) << closes.size() << " close(s), the first under "
                                  << closes[0].authorization.toStdString();
    EXPECT_EQ(count(kSessionsPath + "/s1/close"), 0);
}

// The owner's close answered with a 503 after the sign-out began to wait for it: the server may hold
// it, and the bar says so under the close's name, not as a bare sentence of the server's.
TEST_F(CloseAtSignOutTest, ACloseWhoseAnswerIsLostWhileASignOutWaitsIsSaidUnderItsName)
{
    signIn(seed::kOwnerPhone);
    holdPulls = true;
    closeAnswer = CloseAnswer::unsure;
    confirmClose();
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

    std::optional<QCoro::Task<>> signOut;
    ASSERT_NE(signOutAndWait(signOut), nullptr) << "the sign-out did not wait for the close";
    holdPulls = false;
    ASSERT_TRUE(server.release(ScriptedServer::Response::json(200, kPull)));
    EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator,
        QStringLiteral("إغلاق الصندوق: الخادم مشغول — ربما سجّل الخادم العملية، فتحقّق منها قبل إرسالها مرة أخرى")));
    await(std::move(*signOut));
    EXPECT_FALSE(state->isAuthenticated());
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes[0].authorization, "Bearer T-owner");
}

// The manager takes the device over by PIN while the owner's close waits for its sync: the switch is a
// sign-out of the owner's session. It waits for the close, saying so, before it asks the server; the
// close goes under the owner's token, the bar says how it ended, and only then does the manager have
// the device, on a lone page.
TEST_F(CloseAtSignOutTest, APinSwitchWaitsForTheCloseWhichGoesUnderTheOwnersToken)
{
    signIn(seed::kOwnerPhone);
    holdPulls = true;
    confirmClose();
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));

    QWidget *waiting = switchToManagerAndWait();
    ASSERT_NE(waiting, nullptr) << "the switch did not wait for the close";
    EXPECT_EQ(labelText(waiting, "signOutWaitText"), QStringLiteral("يُنهى إغلاق الصندوق قبل تسجيل الخروج…"));
    EXPECT_EQ(
        find<UxButton>(waiting, QStringLiteral("signOutWithoutWaiting"))->label(), QStringLiteral("خروج دون انتظار"));
    testing_support::savePng(window->navigator.get(), QStringLiteral("pin-switch-waits-for-the-close"));
    EXPECT_EQ(pinSwitches, 0) << "the switch went before the close";
    EXPECT_EQ(state->userId().value_or(QString()), QStringLiteral("u-owner"));

    holdPulls = false;
    ASSERT_TRUE(server.release(ScriptedServer::Response::json(200, kPull)));
    EXPECT_TRUE(showsThenGreeting(QStringLiteral("أُغلقت الوردية — لا فرق.")));
    expectManagerAlone();
    EXPECT_EQ(pinSwitches, 1);
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes[0].authorization, "Bearer T-owner");
    EXPECT_EQ(closes[0].closedBy, "u-owner");
    EXPECT_FALSE(closes[0].afterSwitch) << "the close came after the switch had ended the owner's session";
}

// The owner chooses not to wait, while the close waits for its sync or while its request is on its
// way: the switch goes at once, the bar says plainly that the drawer was not closed, and the manager is
// never told that a session ended. A close that had not gone never goes, under anyone's token; one that
// had gone and that the server refuses once the owner's session has ended is said the same way.
TEST_F(CloseAtSignOutTest, APinSwitchThatDoesNotWaitDropsTheCloseAndSaysSo)
{
    for (const bool closeSent : { false, true }) {
        SCOPED_TRACE(closeSent ? "the close's request on its way" : "the close waiting for its sync");
        signIn(seed::kOwnerPhone);
        if (closeSent)
            closeAnswer = CloseAnswer::held;
        else
            holdPulls = true;
        confirmClose();
        ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
        EXPECT_EQ(closes.size(), closeSent ? 1 : 0);

        QWidget *waiting = switchToManagerAndWait();
        ASSERT_NE(waiting, nullptr) << "the switch did not wait for the close";
        testing_support::click(find(waiting, QStringLiteral("signOutWithoutWaiting")));
        if (!closeSent) {
            EXPECT_TRUE(showsThenGreeting(QStringLiteral("لم يُغلق الصندوق")));
            expectManagerAlone();
            // The sync the close waited for ends after all; the manager syncs on their own.
            holdPulls = false;
            ASSERT_TRUE(server.release(ScriptedServer::Response::json(200, kPull)));
            ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }));
            await(state->runSync(false));
            EXPECT_TRUE(closes.isEmpty())
                << closes.size() << " close(s), the first under " << closes[0].authorization.toStdString();
        } else {
            EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("أهلاً سامر")));
            expectManagerAlone();
            closeAnswer = CloseAnswer::closed;
            ASSERT_TRUE(server.release(ScriptedServer::Response::json(
                401, R"({"message": "انتهت الجلسة أو أنها غير صالحة، سجّل الدخول من جديد"})")));
            EXPECT_TRUE(testing_support::takeSnackBar(*window->navigator, QStringLiteral("لم يُغلق الصندوق")));
            ASSERT_EQ(closes.size(), 1);
            EXPECT_EQ(closes[0].authorization, "Bearer T-owner");
            EXPECT_EQ(closes[0].closedBy, "u-owner");
        }
        EXPECT_EQ(state->userId().value_or(QString()), QStringLiteral("u-manager"));
        EXPECT_TRUE(state->isAuthenticated()) << "the manager was signed out";

        await(state->logout());
        closes.clear();
        ended.clear();
        pinSwitches = 0;
    }
}

// ----- the look -----

TEST_F(ScriptedAccountingTest, Screenshots)
{
    replies["/api/me/accounting/cash-sessions/current"]
        = R"({"id": "s9", "status": "open", "openedAt": "2026-03-05T06:00:00.000Z", "openingFloat": 150000})";
    replies["/api/me/accounting/cash-sessions"] = R"([
        {"id": "s9", "status": "open", "openedAt": "2026-03-05T06:00:00.000Z", "openingFloat": 150000},
        {"id": "s8", "status": "closed", "closedAt": "2026-03-04T20:00:00.000Z", "expectedCash": 1450000,
         "countedCash": 1447500, "variance": -2500},
        {"id": "s7", "status": "closed", "closedAt": "2026-03-03T20:00:00.000Z", "expectedCash": 980000,
         "countedCash": 980300, "variance": 300},
        {"id": "s6", "status": "closed", "closedAt": "2026-03-02T20:00:00.000Z", "expectedCash": 1210000,
         "countedCash": 1210000, "variance": 0}])";
    replies["/api/me/accounting/expenses"] = kExpenses;
    replies["/api/me/accounting/expenses/categories"] = kCategories;
    replies["/api/me/accounting/reports/summary"]
        = R"({"cashOnHand": 1285000, "openSession": true, "receivables": 3450000, "payables": 1275500})";
    replies["/api/me/accounting/reports/profit-loss"] = R"({"revenue": 8450000, "cogs": 6900000,
        "grossProfit": 1550000, "expenses": 1585000, "netProfit": -35000})";

    const std::pair<const char *, QSize> widths[] = { { "narrow", { 420, 900 } }, { "wide", { 1280, 900 } } };
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, size] : widths) {
            window->navigator->resize(size);
            const QString suffix = QStringLiteral("-%1-%2").arg(
                dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(width));

            auto *cash = window->open<CashSessionScreen>(*state);
            QApplication::processEvents();
            testing_support::savePng(window->navigator.get(), QStringLiteral("cash-session") + suffix);
            EXPECT_LE(find<QScrollArea>(cash, QStringLiteral("cashSessionContent"))->widget()->width(), size.width());
            // Right to left: the badge of the open session ends its heading's line at the left.
            QWidget *card = find(cash, QStringLiteral("currentSessionCard"));
            EXPECT_LT(find(card, QStringLiteral("openBadge"))->mapTo(card, QPoint(0, 0)).x(), card->width() / 2);

            auto *expenses = window->open<ExpensesScreen>(*state);
            QApplication::processEvents();
            testing_support::savePng(window->navigator.get(), QStringLiteral("expenses") + suffix);
            testing_support::click(expenses->addButton());
            QWidget *dialog = window->dialog("expenseDialog");
            ASSERT_NE(dialog, nullptr);
            typeOver(find<QLineEdit>(dialog, QStringLiteral("amountField")), QStringLiteral("0"));
            testing_support::click(find(dialog, QStringLiteral("saveButton")));
            QApplication::processEvents();
            testing_support::savePng(window->navigator.get(), QStringLiteral("expenses-dialog") + suffix);
            testing_support::click(find(dialog, QStringLiteral("cancelButton")));
            ASSERT_TRUE(spinUntil([&] { return window->navigator->overlayCount() == 0; }));

            auto *fin = window->open<FinancialDashboardScreen>(*state);
            QApplication::processEvents();
            testing_support::savePng(window->navigator.get(), QStringLiteral("financial-dashboard") + suffix);
            EXPECT_LE(find<QScrollArea>(fin, QStringLiteral("financialContent"))->widget()->width(), size.width());
        }
    }
    AppTheme::apply(*qApp, false);
}

} // namespace
