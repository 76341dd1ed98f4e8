// The root navigator: awaitable pages and overlays, what closes them, Esc, focus and shortcuts while an
// overlay is open, and the queued message bar.
#include "data/api_client.h"
#include "data/database.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/snack_bar_support.h"
#include "support/test_support.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_sheet_parts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QShortcut>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace kit;

using testing_support::await;
using testing_support::awaitValue;

namespace {

// A page or overlay with two fields and a button, named so tests can find them.
QWidget *form(const QString &name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    auto *layout = new QVBoxLayout(widget);
    for (const char *field : { "first", "second" }) {
        auto *edit = new QLineEdit(widget);
        edit->setObjectName(QString::fromLatin1(field));
        layout->addWidget(edit);
    }
    auto *button = new QPushButton(QStringLiteral("حفظ"), widget);
    button->setObjectName(QStringLiteral("button"));
    layout->addWidget(button);
    return widget;
}

// Notes in a log that outlives the page when the coroutine holding it ends, however it ends.
struct EndNote {
    std::shared_ptr<QStringList> log;
    QString what;
    ~EndNote() { log->append(what + QStringLiteral(" ended")); }
};

// A page whose coroutines read their members after each wait.
class ScopedPage : public QWidget
{
public:
    explicit ScopedPage(std::shared_ptr<QStringList> log) : m_log(std::move(log)) { }

    PageTask<int> twice(SharedFuture<int> input)
    {
        const EndNote note { m_log, QStringLiteral("twice") };
        const int value = co_await input;
        m_log->append(QStringLiteral("twice resumed"));
        m_last = value;
        co_return value * 2;
    }
    PageTask<> twiceOfTwice(SharedFuture<int> input)
    {
        const EndNote note { m_log, QStringLiteral("outer") };
        auto inner = twice(input);
        const int value = co_await std::move(inner);
        m_log->append(QStringLiteral("outer resumed"));
        m_last = value * 2;
    }
    PageTask<> failAfter(SharedFuture<int> input)
    {
        co_await input;
        m_log->append(QStringLiteral("failing"));
        throw std::runtime_error("refused");
    }
    PageTask<int> closeThenAwait(SharedFuture<int> ready)
    {
        RootNavigator::close(this);
        const int value = co_await ready;
        m_log->append(QStringLiteral("resumed after its close"));
        co_return value;
    }
    PageTask<int> afterASleep()
    {
        auto sleeping = sleepPrecisely(1);
        co_await std::move(sleeping);
        co_return ++m_last;
    }

private:
    std::shared_ptr<QStringList> m_log;
    int m_last = 0;
};

// Work of the window's, which takes the navigator as its page and reads it after a wait.
PageTask<int> depthAfter(RootNavigator *navigator, SharedFuture<void> wait)
{
    co_await wait;
    co_return navigator->depth();
}

// A write whose answer the test gives.
QCoro::Task<QJsonObject> answerOf(SharedFuture<QJsonObject> reply)
{
    co_return co_await reply;
}

// A bottom sheet that sends one write, as the pharmacy pages' sheets do.
class HeldWriteSheet : public parts::WriteSheet
{
public:
    HeldWriteSheet() : WriteSheet(QStringLiteral("حفظ"))
    {
        setObjectName(QStringLiteral("heldSheet"));
        SheetFrame frame(this, SheetFrame::Layout::titledForm, QStringLiteral("وصفة"));
        addFooter(frame, [] {});
    }
    auto send(SharedFuture<QJsonObject> reply) { return write(answerOf(std::move(reply))); }
};

struct NavigatorFixture : ::testing::Test {
    RootNavigator navigator { [] { return form(QStringLiteral("root")); } };

    void SetUp() override
    {
        navigator.resize(420, 700);
        navigator.show();
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }

    QWidget *frameOf(QWidget *content) const { return content->parentWidget()->parentWidget(); }
};

TEST_F(NavigatorFixture, AwaitingCallerGetsThePoppedPagesResult)
{
    auto *page = form(QStringLiteral("details"));
    auto route = navigator.push(page);
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.topRoute(), page);
    EXPECT_TRUE(RootNavigator::close(page->findChild<QPushButton *>(), QStringLiteral("saved")));
    EXPECT_EQ(awaitValue(route).toString(), QStringLiteral("saved"));
    EXPECT_EQ(navigator.depth(), 1);
    // The last page is never popped.
    EXPECT_FALSE(navigator.pop());
    EXPECT_FALSE(RootNavigator::close(navigator.topPage()));
}

TEST_F(NavigatorFixture, SectionChangeResolvesTheReplacedPageAndClosesOverlaysFirst)
{
    // A sub-page awaited by its opener, with a dialog and a sheet on it that pushed a page of its own.
    auto subPage = navigator.push(form(QStringLiteral("sub")));
    auto dialog = navigator.showDialog(form(QStringLiteral("dialog")));
    auto sheet = navigator.showBottomSheet(form(QStringLiteral("sheet")));
    auto scanner = navigator.push(form(QStringLiteral("scanner")));
    EXPECT_EQ(navigator.overlayCount(), 2);
    EXPECT_EQ(navigator.topRoute()->objectName(), "scanner");

    auto *section = form(QStringLiteral("section"));
    navigator.replace(section);
    EXPECT_FALSE(awaitValue(scanner).isValid());
    EXPECT_FALSE(awaitValue(sheet).isValid());
    EXPECT_FALSE(awaitValue(dialog).isValid());
    EXPECT_FALSE(awaitValue(subPage).isValid());
    EXPECT_EQ(navigator.overlayCount(), 0);
    EXPECT_EQ(navigator.depth(), 2); // the root and the new section page
    EXPECT_EQ(navigator.topPage(), section);

    // A replace may hand the replaced page's caller a result.
    auto awaited = navigator.push(form(QStringLiteral("picker")));
    navigator.replace(form(QStringLiteral("next")), QStringLiteral("moved"));
    EXPECT_EQ(awaitValue(awaited).toString(), QStringLiteral("moved"));
}

TEST_F(NavigatorFixture, CoroutineAwaitingAPageResumesWhenASectionChangeClosesIt)
{
    std::optional<QString> seen = QStringLiteral("not resumed");
    auto opener = [](RootNavigator *nav, std::optional<QString> *out) -> QCoro::Task<> {
        auto route = nav->push(form(QStringLiteral("picker")));
        auto task = awaitRoute<QString>(route);
        *out = co_await std::move(task);
    };
    auto task = opener(&navigator, &seen);
    navigator.replace(form(QStringLiteral("section")));
    await(std::move(task));
    EXPECT_FALSE(seen.has_value());
}

TEST_F(NavigatorFixture, SignOutClosesEveryOverlayAndPage)
{
    AppHarness app;
    AppState &state = app.state;
    app.api.accessToken = QStringLiteral("token");

    QWidget *oldRoot = navigator.topPage();
    auto page = navigator.push(form(QStringLiteral("orders")));
    auto sheet = navigator.showBottomSheet(form(QStringLiteral("sheet")));
    auto dialog = navigator.showDialog(form(QStringLiteral("dialog")));
    await(state.logout());
    EXPECT_FALSE(awaitValue(dialog).isValid());
    EXPECT_FALSE(awaitValue(sheet).isValid());
    EXPECT_FALSE(awaitValue(page).isValid());
    EXPECT_EQ(navigator.overlayCount(), 0);
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_NE(navigator.topPage(), oldRoot);
    EXPECT_EQ(navigator.topPage()->objectName(), "root");
}

TEST_F(NavigatorFixture, EscAndTheBackdropCloseOnlyADismissibleOverlayOnTop)
{
    auto sheet = navigator.showBottomSheet(form(QStringLiteral("sheet")));
    auto *pinned = form(QStringLiteral("pinned"));
    auto dialog = navigator.showDialog(pinned, OverlayOptions { false });
    // Neither Esc nor a click outside closes an overlay that must be answered.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    testing_support::clickAt(frameOf(pinned), QPoint(3, 3));
    EXPECT_EQ(navigator.topOverlay(), pinned);
    EXPECT_FALSE(dialog.isFinished());

    EXPECT_TRUE(navigator.pop(QStringLiteral("answer")));
    EXPECT_EQ(awaitValue(dialog).toString(), "answer");
    // Esc from a field inside the sheet reaches the sheet and closes it with no result.
    auto *field = navigator.topOverlay()->findChild<QLineEdit *>(QStringLiteral("second"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(awaitValue(sheet).isValid());
    EXPECT_EQ(navigator.overlayCount(), 0);

    auto again = navigator.showDialog(form(QStringLiteral("dialog")));
    testing_support::clickAt(frameOf(navigator.topOverlay()), QPoint(3, 3)); // the backdrop
    EXPECT_FALSE(awaitValue(again).isValid());
}

TEST_F(NavigatorFixture, FocusStaysInsideTheOverlayAndReturnsWhenItCloses)
{
    auto *pageField = navigator.topPage()->findChild<QLineEdit *>(QStringLiteral("second"));
    pageField->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), pageField);

    auto *dialog = form(QStringLiteral("dialog"));
    auto route = navigator.showDialog(dialog);
    auto *first = dialog->findChild<QLineEdit *>(QStringLiteral("first"));
    auto *second = dialog->findChild<QLineEdit *>(QStringLiteral("second"));
    auto *button = dialog->findChild<QPushButton *>();
    EXPECT_EQ(QApplication::focusWidget(), first);

    // Tab and Shift+Tab cycle among the dialog's own widgets, never reaching the page.
    const QList<QWidget *> forward = { second, button, first, second };
    for (QWidget *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), button);

    // Focus taken by the page behind (a timer, a late reply) comes back into the dialog.
    pageField->setFocus();
    ASSERT_TRUE(testing_support::spinUntil([&] { return dialog->isAncestorOf(QApplication::focusWidget()); }));

    navigator.pop();
    EXPECT_FALSE(awaitValue(route).isValid());
    EXPECT_EQ(QApplication::focusWidget(), pageField);
}

// A dialog raised while nothing had the focus (the window's own prompts) leaves nothing focused when it
// closes: the focus is not handed to the first widget of the window.
TEST_F(NavigatorFixture, ADialogOpenedWithNothingFocusedLeavesNothingFocused)
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    auto *dialog = form(QStringLiteral("dialog"));
    auto route = navigator.showDialog(dialog);
    ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    navigator.pop();
    EXPECT_FALSE(awaitValue(route).isValid());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(NavigatorFixture, PageShortcutsWaitWhileAnOverlayIsOpen)
{
    int fired = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), navigator.topPage());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    auto *pageField = navigator.topPage()->findChild<QLineEdit *>(QStringLiteral("first"));
    pageField->setFocus();
    QTest::keyClick(pageField, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(fired, 1);

    // The dialog's own shortcut works; the page's does not.
    auto *dialog = form(QStringLiteral("dialog"));
    int dialogFired = 0;
    auto *own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), dialog);
    QObject::connect(own, &QShortcut::activated, [&] { ++dialogFired; });
    navigator.showDialog(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(dialogFired, 1);
    // The page underneath is not drawn disabled.
    EXPECT_TRUE(pageField->isEnabled());

    navigator.closeAllOverlays();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(fired, 2);

    // A page that takes Esc for itself does not keep a dialog from closing on Esc.
    int pageEsc = 0;
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), navigator.topPage());
    QObject::connect(back, &QShortcut::activated, [&] { ++pageEsc; });
    auto route = navigator.showDialog(form(QStringLiteral("dialog")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(testing_support::awaitValue(route).isValid());
    EXPECT_EQ(pageEsc, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(pageEsc, 1);
}

TEST_F(NavigatorFixture, ASheetGetsBackTheResultOfAPageItPushed)
{
    auto *sheet = form(QStringLiteral("sheet"));
    auto sheetRoute = navigator.showBottomSheet(sheet);
    auto scanner = navigator.push(form(QStringLiteral("scanner")));
    // The page covers the sheet; the sheet is no longer the top route.
    EXPECT_EQ(navigator.topOverlay(), nullptr);
    EXPECT_EQ(navigator.topRoute()->objectName(), "scanner");
    EXPECT_FALSE(frameOf(sheet)->isVisible());

    EXPECT_TRUE(navigator.pop(QStringLiteral("6291041500213")));
    EXPECT_EQ(awaitValue(scanner).toString(), "6291041500213");
    EXPECT_EQ(navigator.topOverlay(), sheet);
    EXPECT_TRUE(frameOf(sheet)->isVisible());
    EXPECT_FALSE(sheetRoute.isFinished());
    RootNavigator::close(sheet->findChild<QLineEdit *>(), 7);
    EXPECT_EQ(awaitValue(sheetRoute).toInt(), 7);
}

// The one opener of sheets: the sheet takes the options it was given, and its answer comes back as the
// type asked for; an answer of another type is none, and a sheet that answers nothing is waited for.
TEST_F(NavigatorFixture, TheSheetOpenerShapesTheSheetAndGivesItsAnswerAsAskedFor)
{
    QWidget *made = nullptr;
    auto count = uxShowSheet<int>(&navigator, { .dismissible = false, .maxHeightFraction = 0.5 }, [&] {
        made = form(QStringLiteral("count"));
        made->setMinimumHeight(2000);
        return made;
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(navigator.topOverlay(), made);
    EXPECT_EQ(made->parentWidget()->height(), navigator.height() / 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigator.topOverlay(), made);
    EXPECT_TRUE(RootNavigator::close(made, 7));
    EXPECT_EQ(await(std::move(count)), std::optional<int>(7));

    auto mistyped = uxShowSheet<int>(&navigator, {}, [] { return form(QStringLiteral("mistyped")); });
    EXPECT_TRUE(navigator.pop(QPointF(7, 7)));
    EXPECT_EQ(await(std::move(mistyped)), std::nullopt);

    bool closed = false;
    auto waiting = [](RootNavigator *nav, bool *closed) -> QCoro::Task<> {
        auto sheet = uxShowSheet(nav, {}, [] { return form(QStringLiteral("info")); });
        co_await std::move(sheet);
        *closed = true;
    }(&navigator, &closed);
    EXPECT_EQ(navigator.topOverlay()->objectName(), "info");
    EXPECT_FALSE(closed);
    EXPECT_TRUE(navigator.pop());
    await(std::move(waiting));
    EXPECT_TRUE(closed);
    EXPECT_EQ(navigator.overlayCount(), 0);
}

// A write sheet ends when it closes, however it closes; when the page and its client go while it
// stands (a sign-out), it stops with the page without reading the client.
TEST_F(NavigatorFixture, AWriteSheetEndsWithItsCloseAndStopsWithItsPage)
{
    auto *page = form(QStringLiteral("page"));
    auto pageRoute = navigator.push(page);
    auto wrote = parts::showWriteSheet(page, 0.5, [] { return form(QStringLiteral("sheet")); });
    EXPECT_TRUE(RootNavigator::close(navigator.topOverlay(), true));
    EXPECT_NO_THROW(awaitValue(std::move(wrote)));
    auto dismissed = parts::showWriteSheet(page, 0.5, [] { return form(QStringLiteral("sheet")); });
    EXPECT_TRUE(navigator.pop());
    EXPECT_NO_THROW(awaitValue(std::move(dismissed)));

    auto orphaned = parts::showWriteSheet(page, 0.5, [] { return form(QStringLiteral("sheet")); });
    delete page; // the sheet above it goes with it
    EXPECT_THROW(awaitValue(std::move(orphaned)), PageGone);
}

// A sheet's write and a page's write are left on their way (the page and the sheet over it closed):
// each goes on to its end and nothing of the sheet or the page runs after it, whether the answer lands
// before the closed page is deleted or after; the page's write still says how it ended.
TEST_F(NavigatorFixture, AWriteLeftOnItsWayTouchesNothingOfItsSheetOrPage)
{
    testing_support::holdSnackBars(navigator);
    struct Case {
        const char *what;
        bool fails;
        bool deletedFirst;
    };
    const Case cases[] = {
        { "went through, answered before the page is deleted", false, false },
        { "went through, answered after the page is deleted", false, true },
        { "refused, answered before the page is deleted", true, false },
        { "refused, answered after the page is deleted", true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *page = form(QStringLiteral("page"));
        navigator.push(page);
        auto *sheet = new HeldWriteSheet;
        navigator.showBottomSheet(sheet);
        Completer<QJsonObject> sheetReply;
        auto sheetWrite = sheet->send(sheetReply.future());
        Completer<QJsonObject> pageReply;
        auto pageWrite = kit::sendOrSayFailure(page, answerOf(pageReply.future()));
        const QPointer<QWidget> pageLeft(page);
        const QPointer<QWidget> sheetLeft(sheet);
        navigator.resetToRoot();
        if (c.deletedFirst)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(pageLeft.isNull(), c.deletedFirst);
        for (Completer<QJsonObject> *reply : { &sheetReply, &pageReply }) {
            if (c.fails)
                reply->completeWithError(std::make_exception_ptr(std::runtime_error("مرفوض")));
            else
                reply->complete(QJsonObject { { QStringLiteral("id"), QStringLiteral("r1") } });
        }
        ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return sheetWrite.isReady(); }));
        EXPECT_THROW(awaitValue(std::move(sheetWrite)), PageGone);
        EXPECT_EQ(awaitValue(std::move(pageWrite)), c.fails ? kit::Sent::failed : kit::Sent::done);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(pageLeft);
        EXPECT_FALSE(sheetLeft);
        EXPECT_EQ(navigator.queuedSnackBars(), 0);
        EXPECT_TRUE(navigator.currentSnackBarText().isEmpty()) << navigator.currentSnackBarText().toStdString();
    }
}

TEST_F(NavigatorFixture, ADestroyedRouteResolvesWithoutAResult)
{
    auto *page = form(QStringLiteral("page"));
    auto pageRoute = navigator.push(page);
    auto *dialog = form(QStringLiteral("dialog"));
    auto dialogRoute = navigator.showDialog(dialog);
    delete page; // what was opened above it goes with it
    EXPECT_FALSE(awaitValue(pageRoute).isValid());
    EXPECT_FALSE(awaitValue(dialogRoute).isValid());
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.overlayCount(), 0);
}

// A page's coroutine goes on while its page or overlay stands, and never runs again once it has gone,
// however it went; its locals are destroyed all the same, and whatever awaited it learns that it stopped.
TEST_F(NavigatorFixture, APageCoroutineStopsWithItsPage)
{
    struct Case {
        const char *what;
        bool overlay;
        std::function<void(RootNavigator &, QWidget *)> meanwhile;
        bool stands;
    };
    const Case cases[] = {
        { "left alone", false, [](RootNavigator &, QWidget *) {}, true },
        { "a page pushed above it", false, [](RootNavigator &n, QWidget *) { n.push(form(QStringLiteral("above"))); },
            true },
        { "popped", false, [](RootNavigator &n, QWidget *) { n.pop(); }, false },
        { "another section put in its place", false,
            [](RootNavigator &n, QWidget *) { n.replace(form(QStringLiteral("other"))); }, false },
        { "signed out", false, [](RootNavigator &n, QWidget *) { n.resetToRoot(); }, false },
        { "destroyed", false, [](RootNavigator &, QWidget *page) { delete page; }, false },
        { "a dialog left open", true, [](RootNavigator &, QWidget *) {}, true },
        { "a dialog closed", true, [](RootNavigator &n, QWidget *) { n.closeAllOverlays(); }, false },
        { "a dialog whose page was popped", true,
            [](RootNavigator &n, QWidget *) {
                n.pop();
                n.pop();
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<QStringList>();
        auto *page = new ScopedPage(log);
        if (c.overlay) {
            navigator.push(form(QStringLiteral("under")));
            navigator.showDialog(page);
        } else {
            navigator.push(page);
        }
        Completer<int> input;
        auto doubled = page->twice(input.future());
        auto nested = page->twiceOfTwice(input.future());
        spawn(page->twiceOfTwice(input.future()), QStringLiteral("test"));
        c.meanwhile(navigator, page);
        input.complete(21);
        if (c.stands) {
            EXPECT_EQ(awaitValue(std::move(doubled)), 42);
            awaitValue(std::move(nested));
            EXPECT_TRUE(testing_support::spinUntil([&] { return log->count(QStringLiteral("outer ended")) == 2; }));
            EXPECT_EQ(log->count(QStringLiteral("twice resumed")), 3);
            EXPECT_EQ(log->count(QStringLiteral("outer resumed")), 2);
        } else {
            EXPECT_THROW(awaitValue(std::move(doubled)), PageGone);
            EXPECT_THROW(awaitValue(std::move(nested)), PageGone);
            EXPECT_TRUE(testing_support::spinUntil([&] { return log->count(QStringLiteral("outer ended")) == 2; }));
            EXPECT_EQ(log->count(QStringLiteral("twice ended")), 3);
            EXPECT_FALSE(log->contains(QStringLiteral("twice resumed")));
            EXPECT_FALSE(log->contains(QStringLiteral("outer resumed")));
        }
        navigator.resetToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NavigatorFixture, TheWindowsCoroutineGoesOnWhateverBecomesOfItsPagesAndStopsWithItsNavigator)
{
    const std::function<void(RootNavigator &)> meanwhile[] = {
        [](RootNavigator &) {},
        [](RootNavigator &n) { n.push(form(QStringLiteral("above"))); },
        [](RootNavigator &n) { n.showDialog(form(QStringLiteral("dialog"))); },
        [](RootNavigator &n) { n.replace(form(QStringLiteral("other"))); },
        [](RootNavigator &n) { n.resetToRoot(); },
    };
    for (const auto &change : meanwhile) {
        Completer<void> waiting;
        auto depth = depthAfter(&navigator, waiting.future());
        change(navigator);
        waiting.complete();
        EXPECT_EQ(awaitValue(std::move(depth)), navigator.depth());
        navigator.resetToRoot();
    }

    auto *gone = new RootNavigator([] { return form(QStringLiteral("root")); });
    Completer<void> waiting;
    auto depth = depthAfter(gone, waiting.future());
    delete gone;
    waiting.complete();
    EXPECT_THROW(awaitValue(std::move(depth)), PageGone);
}

TEST_F(NavigatorFixture, APageCoroutinePassesOnWhatItsWorkThrowsAndAwaitsAnyTask)
{
    auto log = std::make_shared<QStringList>();
    auto *page = new ScopedPage(log);
    navigator.push(page);
    Completer<int> input;
    auto failing = page->failAfter(input.future());
    input.complete(1);
    EXPECT_THROW(awaitValue(std::move(failing)), std::runtime_error);
    EXPECT_EQ(log->count(QStringLiteral("failing")), 1);
    Completer<int> refused;
    auto doubled = page->twice(refused.future());
    refused.completeWithError(std::make_exception_ptr(std::logic_error("no")));
    EXPECT_THROW(awaitValue(std::move(doubled)), std::logic_error);
    EXPECT_EQ(awaitValue(page->afterASleep()), 1);

    // Work already done goes on at once while the page stands, and stops the page's coroutine all the
    // same when the page went before it was awaited.
    Completer<int> ready;
    ready.complete(4);
    auto atOnce = page->twice(ready.future());
    EXPECT_TRUE(atOnce.isReady());
    EXPECT_EQ(awaitValue(std::move(atOnce)), 8);
    EXPECT_THROW(awaitValue(page->closeThenAwait(ready.future())), PageGone);
    EXPECT_FALSE(log->contains(QStringLiteral("resumed after its close")));
}

TEST_F(NavigatorFixture, SnackBarShowsOneMessageAtATimeInOrder)
{
    // Held, so that each message is read before it goes however busy the machine is.
    testing_support::holdSnackBars(navigator);
    navigator.showSnackBar(QStringLiteral("فشل: <b>الخادم</b>"));
    navigator.showSnackBar(QStringLiteral("تمّ الحفظ"));
    EXPECT_EQ(navigator.currentSnackBarText(), QStringLiteral("فشل: <b>الخادم</b>"));
    EXPECT_EQ(navigator.queuedSnackBars(), 1);
    auto *label = navigator.findChild<QWidget *>(QStringLiteral("snackBar"))->findChild<QLabel *>();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    testing_support::dismissSnackBar(navigator);
    EXPECT_EQ(navigator.currentSnackBarText(), QStringLiteral("تمّ الحفظ"));
    EXPECT_EQ(navigator.queuedSnackBars(), 0);
    testing_support::dismissSnackBar(navigator);
    EXPECT_TRUE(navigator.currentSnackBarText().isEmpty());

    // A message goes by itself once its time is up.
    navigator.setSnackBarDuration(50);
    navigator.showSnackBar(QStringLiteral("تمّ الحفظ"));
    EXPECT_EQ(navigator.currentSnackBarText(), QStringLiteral("تمّ الحفظ"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.currentSnackBarText().isEmpty(); }));
}

// A message stands above the marked bar at the foot of the page on top, follows it when it hides or
// grows, and goes back to the window's foot under a sheet, where the bar has nothing to press.
TEST_F(NavigatorFixture, SnackBarStandsAboveThePagesBottomBar)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto *bar = new QWidget(page);
    bar->setFixedHeight(72);
    markBottomBar(bar);
    column->addWidget(bar);
    navigator.push(page);
    navigator.showSnackBar(QStringLiteral("حُفظ الإيصال"));
    QWidget *snack = navigator.findChild<QWidget *>(QStringLiteral("snackBar"));
    const auto barTop = [&] { return bar->mapTo(&navigator, QPoint(0, 0)).y(); };
    ASSERT_TRUE(testing_support::spinUntil([&] { return bar->isVisible() && barTop() == navigator.height() - 72; }));
    EXPECT_EQ(snack->geometry().bottom() + 1, barTop() - 16);

    bar->setFixedHeight(120);
    ASSERT_TRUE(testing_support::spinUntil([&] { return barTop() == navigator.height() - 120; }));
    EXPECT_EQ(snack->geometry().bottom() + 1, barTop() - 16);

    bar->hide();
    ASSERT_TRUE(testing_support::spinUntil([&] { return snack->geometry().bottom() + 1 == navigator.height() - 16; }));
    bar->show();
    ASSERT_TRUE(testing_support::spinUntil([&] { return snack->geometry().bottom() + 1 == barTop() - 16; }));

    auto sheet = navigator.showBottomSheet(form(QStringLiteral("sheet")));
    ASSERT_TRUE(testing_support::spinUntil([&] { return snack->geometry().bottom() + 1 == navigator.height() - 16; }));
    navigator.pop();
    ASSERT_TRUE(testing_support::spinUntil([&] { return snack->geometry().bottom() + 1 == barTop() - 16; }));
}

} // namespace
