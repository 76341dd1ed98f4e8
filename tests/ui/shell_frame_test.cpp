// The sections, the adaptive page frame, the side rail and the drawer.
#include "shell_support.h"

#include "data/database.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/orders/order_detail_screen.h"
#include "screens/pos/pos_home_screen.h"
#include "section_screens.h"
#include "support/look_support.h"
#include "theme/app_theme.h"
#include "utils/responsive.h"
#include "widgets/async_view.h"
#include "widgets/parts/routes.h"
#include "widgets/ux/spinner.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace kit;

using namespace shell_test;
using testing_support::await;
using testing_support::awaitValue;

namespace {

// Drives the real page frame, rail and drawer in a live window and checks what a user would see:
// which entries stand there, where they lie and what a tap does. A test usually signs in with a
// role through signInAs, then calls show, which builds a RootNavigator around one section page and
// returns that page's frame. The navigator and its pages work on app->state, so the window has to
// go before the app does, both at teardown and in the tests that build a new app for each role.
// Resizing the window moves a frame between its phone, tablet and desktop forms. The last tests
// check the layout widgets ContentWidth and AutoHeightGrid without the fixture.
struct FrameFixture : ::testing::Test {
    Backend backend;
    std::unique_ptr<AppHarness> app;
    std::unique_ptr<RootNavigator> navigator;

    void SetUp() override
    {
        // Settings outlive the objects of a test, so a store switch or label choice saved by an
        // earlier test would otherwise decide what this one shows.
        QSettings().clear();
        // The server has to listen before the harness is built from its address. A fatal failure
        // in SetUp also keeps the test body from running with a null app.
        ASSERT_TRUE(backend.server.listen());
        app = std::make_unique<AppHarness>(backend.server.baseUrl());
    }
    // The pages were built on app->state, so the window is taken down while the app still stands.
    void TearDown() override { navigator.reset(); }

    // Puts the store switch both in the backend's answers and in the local settings, so the two
    // sources agree, and restores the session before signing in. Call it before show when the page
    // depends on the role.
    void signInAs(const QString &role, bool platformStore = true)
    {
        backend.role = role;
        backend.platformStore = platformStore;
        QSettings().setValue("platform_store_enabled", platformStore);
        await(app->state.restoreSession());
        signIn(backend, *app);
    }

    // A window whose page stack starts on a section page.
    AdaptiveScaffold *show(AppSection section, int width, int height = 760)
    {
        // The page builder captures this and reads app->state when it runs, so the app must exist
        // by then. On a second call the new navigator is made before the old one is destroyed;
        // tests that also replace the app reset the navigator first.
        navigator
            = std::make_unique<RootNavigator>([this, section] { return createSectionScreen(section, app->state); });
        navigator->setAppState(&app->state);
        navigator->setSectionFactory(createSectionScreen);
        navigator->resize(width, height);
        navigator->show();
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        return frameOf(*navigator);
    }
};

// Each limit is tested from both sides, and 599.9 shows that widths are not rounded up into the
// next class. NaN compares false with every limit; the class expected for it is the widest,
// desktop.
TEST(Breakpoints, WidthsFallIntoTheirSizeClasses)
{
    // clang-format off
    const std::pair<qreal, BreakpointSize> cases[] = {
        { 0, BreakpointSize::mobile },
        { 599, BreakpointSize::mobile },
        { 599.9, BreakpointSize::mobile },
        { 600, BreakpointSize::mobileWide },
        { 839, BreakpointSize::mobileWide },
        { 840, BreakpointSize::tablet },
        { 1199, BreakpointSize::tablet },
        { 1200, BreakpointSize::desktop },
        { 4000, BreakpointSize::desktop },
        { std::nan(""), BreakpointSize::desktop },
    };
    // clang-format on
    for (const auto &[width, size] : cases)
        EXPECT_EQ(breakpointSizeText(Breakpoints::forWidth(width).size()), breakpointSizeText(size)) << width;
    // Code may compare size classes with < as well as for equality, so the enum values have to
    // grow with the width.
    EXPECT_LT(int(BreakpointSize::mobile), int(BreakpointSize::mobileWide));
    EXPECT_LT(int(BreakpointSize::tablet), int(BreakpointSize::desktop));
}

// One frame is resized through all the classes instead of building one per width. The last case
// drops from desktop straight to 360, so the way back to the phone form is checked too.
TEST_F(FrameFixture, FrameSwitchesBetweenDrawerAndRailAtTheBreakpoints)
{
    AdaptiveScaffold *frame = show(AppSection::orders, 1300);
    ASSERT_NE(frame, nullptr);
    // These three widgets are looked up once, before the loop. The frame must therefore show and
    // hide the same widgets as it changes form; if it rebuilt them, the pointers would dangle
    // after the first resize.
    auto *bar = frame->findChild<QWidget *>(QStringLiteral("frameBar"));
    auto *menu = frame->findChild<QWidget *>(QStringLiteral("drawerButton"));
    auto *divider = frame->findChild<QWidget *>(QStringLiteral("railDivider"));
    const struct {
        int width;
        BreakpointSize size;
        // clang-format off
    } cases[] = {
        { 599, BreakpointSize::mobile },
        { 600, BreakpointSize::mobileWide },
        { 839, BreakpointSize::mobileWide },
        { 840, BreakpointSize::tablet },
        { 1199, BreakpointSize::tablet },
        { 1200, BreakpointSize::desktop },
        { 360, BreakpointSize::mobile },
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        navigator->resize(c.width, 760);
        // Layout requests are posted events, so geometry is read only after the queue has run.
        QApplication::processEvents();
        EXPECT_EQ(breakpointSizeText(frame->layoutSize()), breakpointSizeText(c.size));
        const bool mobile = c.size == BreakpointSize::mobile;
        EXPECT_EQ(railOf(frame)->isVisible(), !mobile);
        EXPECT_EQ(divider->isVisible(), !mobile);
        EXPECT_EQ(menu->isVisible(), mobile);
        EXPECT_EQ(bar->height(), 56);
        if (!mobile) {
            // QRect::right() is x + width - 1, which explains the odd offsets below. At 1200 the
            // rail is 92 wide and starts at x 1108, the divider takes column 1107, and the bar
            // ends at 1106, which is the rail's x minus 2.
            EXPECT_EQ(divider->width(), 1);
            // Right to left: the rail stands at the right edge, the bar and the body beside it.
            EXPECT_EQ(railOf(frame)->geometry().right(), frame->width() - 1);
            EXPECT_EQ(bar->geometry().right(), railOf(frame)->x() - 2);
            EXPECT_EQ(bar->geometry().top(), 0);
        }
    }
    // Only a phone-sized frame has a drawer.
    navigator->resize(700, 760);
    QApplication::processEvents();
    // At 700 the rail is already on show, so the request to open a drawer has to be ignored rather
    // than put a second menu over the page.
    frame->openDrawer();
    EXPECT_FALSE(frame->isDrawerOpen());
}

// Below desktop the setting decides whether the rail has labels; at 1300 the labels stand even
// with the setting off. The setting is changed while the frame is open, so the rail has to follow
// it without being rebuilt by a new page.
TEST_F(FrameFixture, RailLabelsFollowTheSettingExceptOnDesktop)
{
    // Saved before the frame is built, so the test starts from a known value rather than from the
    // default.
    await(app->state.setShowRailLabels(false));
    AdaptiveScaffold *frame = show(AppSection::dashboard, 1000);
    const struct {
        int width;
        bool setting;
        bool labels;
        // clang-format off
    } cases[] = {
        { 1000, false, false },
        { 700, false, false },
        { 1300, false, true },
        { 1000, true, true },
        { 700, true, true },
        { 1300, true, true },
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.width).arg(c.setting).toStdString());
        await(app->state.setShowRailLabels(c.setting));
        navigator->resize(c.width, 760);
        QApplication::processEvents();
        EXPECT_EQ(frame->railShowsLabels(), c.labels);
        // The rail has exactly two widths. The body's space depends on them, so a label change
        // also moves the divider and the bar.
        EXPECT_EQ(railOf(frame)->width(), c.labels ? 92 : 72);
        // Icons alone stand in shorter entries.
        EXPECT_EQ(railItem(frame, AppSection::orders)->height() > 48, c.labels);
    }
}

// The entries that open the rail for every role tested below. Lists are compared whole, so the
// order matters as much as the content.
const QStringList kRailFirstNine
    = { "الرئيسية", "نقطة البيع", "الطلبات", "المنتجات", "الأرصدة والحركات", "العملاء", "دفعات", "دوائي", "وصفات" };

// Builds the expected lists from shared pieces. An employee gets 9 + 4 + 2 = 15 entries, a driver
// one more for the tasks, and a manager 9 + 1 + 3 + 4 + 3 = 20, or 19 with the store switched off.
// The store switch alone is not enough: with it on, an employee and a platform_admin still get no
// store entry.
TEST_F(FrameFixture, RailEntriesFollowTheRoleAndTheStoreSwitch)
{
    const QStringList tail = { "التوصيلات", "دوامي", "تبديل المستخدم", "صندوق النقدية" };
    const QStringList employee = kRailFirstNine + tail + QStringList { "الإعدادات", "الصندوق الصادر" };
    const QStringList managementMiddle = { "تقارير المبيعات", "الموردون", "أوامر الشراء" };
    const QStringList managementEnd = { "سعر الصرف", "الإعدادات", "الصندوق الصادر" };
    const struct {
        const char *role;
        bool store;
        QStringList expected;
        // clang-format off
    } cases[] = {
        { "company_employee", true, employee },
        { "platform_admin", true, employee },
        { "driver", true,
            kRailFirstNine + QStringList { "مهامي" } + tail + QStringList { "الإعدادات", "الصندوق الصادر" } },
        { "company_manager", true,
            kRailFirstNine + QStringList { "متجر المنصة" } + managementMiddle + tail + managementEnd },
        { "company_owner", true,
            kRailFirstNine + QStringList { "متجر المنصة" } + managementMiddle + tail + managementEnd },
        { "company_manager", false, kRailFirstNine + managementMiddle + tail + managementEnd },
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.store ? " store on" : " store off"));
        // The window goes first because its pages refer to the state of the app replaced on the
        // next line. The settings are then cleared, so that nothing saved by the previous role's
        // session reaches this one.
        navigator.reset();
        app = std::make_unique<AppHarness>(backend.server.baseUrl());
        QSettings().clear();
        signInAs(QString::fromLatin1(c.role), c.store);
        // Settings is an entry that all the roles in the table have, so the marked entry can be
        // checked the same way in each case.
        AdaptiveScaffold *frame = show(AppSection::settings, 1300);
        EXPECT_EQ(railLabels(frame), c.expected);
        // The current section is the one marked.
        for (QAbstractButton *item : railOf(frame)->findChildren<QAbstractButton *>(QStringLiteral("railItem")))
            EXPECT_EQ(
                item->property("active").toBool(), item->property("section").toInt() == int(AppSection::settings));
    }
    // The backend outlives the apps built in the loop, so its count adds up over the cases: six
    // roles, six logins. Restoring a session with cleared settings must not add a login of its
    // own.
    EXPECT_EQ(backend.count("/auth/login"), int(std::size(cases)));
}

// The drawer's opening lines, as drawerLines writes them: a line starting with "# " is a group
// heading, and "—" further down is a separator. The drawer words several entries differently from
// the rail, so the two lists cannot share their texts.
const QStringList kDrawerTop = { "الرئيسية", "نقطة البيع (أوفلاين)", "الطلبات", "المنتجات", "الأرصدة والحركات",
    "العملاء (والديون)", "# الصيدلية", "الدفعات والصلاحية", "البيانات الدوائية", "الوصفات الطبية" };

TEST_F(FrameFixture, DrawerListFollowsTheRoleAndTheStoreSwitch)
{
    const QStringList employee = kDrawerTop
        + QStringList { "# المحاسبة", "صندوق النقدية", "# التوصيل", "التوصيلات", "# الدوام", "دوامي", "تبديل المستخدم",
              "—", "الإعدادات", "الصندوق الصادر" };
    // A copy, so the insertion leaves the employee list as it was. indexOf compares whole strings
    // and so passes over the heading "# التوصيل" at index 12; the driver's tasks go in at 13,
    // right under that heading.
    QStringList driver = employee;
    driver.insert(driver.indexOf("التوصيلات"), "مهامي (سائق)");
    // What follows the optional store entry for managers and owners. Keeping the store line out of
    // it lets the same list serve both states of the switch.
    const QStringList managementAfterStore = { "# المحاسبة", "اللوحة المالية", "صندوق النقدية", "المصروفات",
        "# التقارير", "تقارير المبيعات", "# المشتريات", "الموردون", "أوامر الشراء", "# التوصيل", "التوصيلات",
        "# الدوام", "دوامي", "تبديل المستخدم", "—", "سعر الصرف والعملة", "الإعدادات", "الصندوق الصادر" };
    const struct {
        const char *role;
        bool store;
        QStringList expected;
    } cases[] = {
        { "company_employee", true, employee },
        { "driver", true, driver },
        { "company_manager", true, kDrawerTop + QStringList { "متجر المنصة" } + managementAfterStore },
        { "company_owner", false, kDrawerTop + managementAfterStore },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.store ? " store on" : " store off"));
        // Same order as for the rail: window, then app, then settings, and only then the sign-in
        // that writes new ones.
        navigator.reset();
        app = std::make_unique<AppHarness>(backend.server.baseUrl());
        QSettings().clear();
        signInAs(QString::fromLatin1(c.role), c.store);
        // 400 is a phone width; wider classes have no drawer to open.
        AdaptiveScaffold *frame = show(AppSection::customers, 400);
        AppDrawer *drawer = openDrawer(frame);
        ASSERT_NE(drawer, nullptr);
        EXPECT_EQ(drawerLines(drawer), c.expected);
        // linesFor works out the list from the state alone, with no widget. Its size has to match
        // the drawn lines, headings and separator included.
        EXPECT_EQ(AppDrawer::linesFor(app->state).size(), c.expected.size());
        EXPECT_TRUE(drawerEntry(drawer, AppSection::customers)->property("selected").toBool());
        EXPECT_FALSE(drawerEntry(drawer, AppSection::dashboard)->property("selected").toBool());
    }
}

TEST_F(FrameFixture, DrawerSlidesInFromTheRightAndClosesOnEscOrAClickOutside)
{
    signInAs("company_employee");
    AdaptiveScaffold *frame = show(AppSection::orders, 400);
    // Keyboard focus and shortcuts work only in an active window, so the key presses below would
    // prove nothing without this wait.
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    AppDrawer *drawer = openDrawer(frame);
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(frame->isDrawerOpen());
    // Anchored at the right edge, leaving a strip of the page at the left.
    EXPECT_EQ(drawer->geometry().right(), frame->width() - 1);
    // In a 400-pixel frame the drawer covers x 96 to 399, which leaves the strip from 0 to 95 for
    // a click outside.
    EXPECT_EQ(drawer->width(), 304);
    // Opening the drawer must also move the focus into it; otherwise the first Tab would start
    // from the page underneath.
    EXPECT_TRUE(drawer->isAncestorOf(QApplication::focusWidget()));

    // Tab goes round inside the drawer, and the page's own shortcuts wait until it is closed.
    int refreshes = 0;
    // A QShortcut answers in its whole window by default, and the drawer lies in the same window
    // as the body. F5 would therefore fire even with the focus in the drawer unless the frame
    // holds it back.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), frame->body());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++refreshes; });
    // An employee's drawer has 20 lines, headings included, so 40 presses go beyond its end and
    // show that the focus wraps round instead of leaving for the page.
    for (int i = 0; i < 40; ++i) {
        // The focus moves with each press, so the receiver is asked for again every time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(drawer->isAncestorOf(QApplication::focusWidget())) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(frame->isDrawerOpen());
    // The drawer counts as closed at once, but its widget may remain for a moment afterwards. The
    // wait makes sure it is gone before the shortcut is tried again and a second drawer is opened.
    ASSERT_TRUE(waitFor([&] { return frame->drawer() == nullptr; }));
    // The same key that was held back now reaches the page, so the count goes from 0 to 1. This
    // also shows that the earlier zero was not due to a shortcut that could not fire at all.
    QTest::keyClick(navigator.get(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 1);

    drawer = openDrawer(frame);
    ASSERT_NE(drawer, nullptr);
    // The clicks go to the host, which spans the dimmed page as well as the drawer. With a width
    // of 400, x 380 lies on the drawer (96 to 399) and x 20 on the strip beside it.
    auto *host = frame->findChild<QWidget *>(QStringLiteral("drawerHost"));
    // A click on the drawer itself keeps it open; one on the dimmed page closes it.
    testing_support::clickAt(host, QPoint(frame->width() - 20, 400));
    EXPECT_TRUE(frame->isDrawerOpen());
    testing_support::clickAt(host, QPoint(20, 400));
    EXPECT_FALSE(frame->isDrawerOpen());

    // Growing past the phone size takes the drawer away.
    openDrawer(frame);
    // 900 is a tablet width, where the rail takes over. A drawer left open there would stand
    // beside a second copy of the same menu.
    navigator->resize(900, 760);
    QApplication::processEvents();
    EXPECT_FALSE(frame->isDrawerOpen());
}

// Each section page brings its own rail: on a window too short for the whole list, the rail opens
// with the page's own entry in view, not scrolled back to the top.
TEST_F(FrameFixture, RailKeepsTheCurrentEntryInViewOnAShortWindow)
{
    signInAs("company_manager");
    // Entries from both ends of the list: settings and outbox close a manager's rail and need
    // scrolling, while dashboard is the first and must stay where it is.
    for (const AppSection section : { AppSection::settings, AppSection::outbox, AppSection::dashboard }) {
        SCOPED_TRACE(appSectionText(section).toStdString());
        AdaptiveScaffold *frame = show(section, 1300, 560);
        QAbstractButton *item = railItem(frame, section);
        ASSERT_TRUE(item);
        auto *scroll = railOf(frame)->findChild<QScrollArea *>();
        // The rail can only scroll once its layout is known, so the position is polled. The entry
        // counts as in view only when its whole rectangle fits in the viewport.
        ASSERT_TRUE(waitFor([&] {
            const QRect shown(item->mapTo(scroll->viewport(), QPoint(0, 0)), item->size());
            return scroll->viewport()->rect().contains(shown);
        }));
        // Each pass starts with no earlier window, so the rail cannot take over a scroll position
        // from the page before.
        navigator.reset();
    }
}

// Asked for again for every frame: a section change destroys the old page together with its rail,
// and a scroll area kept from before would dangle.
QScrollArea *railScroll(AdaptiveScaffold *frame)
{
    return railOf(frame)->findChild<QScrollArea *>();
}

// The entry's place inside the rail's visible part, or an empty rectangle when any of it is cut off.
QRect shownPart(AdaptiveScaffold *frame, AppSection section)
{
    QAbstractButton *item = railItem(frame, section);
    QScrollArea *scroll = railScroll(frame);
    // mapTo includes the scrolling, so an entry above the view gets a negative y. In a viewport
    // 500 high, an entry at y 470 that is 60 high would end at 529, and the result is empty
    // although most of it shows.
    const QRect at(item->mapTo(scroll->viewport(), QPoint(0, 0)), item->size());
    return scroll->viewport()->rect().contains(at) ? at : QRect();
}

// Turns the mouse wheel over the rail (a negative delta scrolls down).
void wheelRail(AdaptiveScaffold *frame, int delta)
{
    // The event goes straight to the viewport, the widget that receives wheel events in a scroll
    // area. It carries only an angle delta, in which 120 is one notch, so -240 means two notches
    // down.
    QWidget *viewport = railScroll(frame)->viewport();
    const QPointF middle(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// Waits for the page that replaces `before` and for its rail to be laid out.
AdaptiveScaffold *nextFrame(RootNavigator &navigator, AdaptiveScaffold *before)
{
    // A QPointer turns null when the old frame is destroyed. Comparing raw addresses would not do,
    // since a new frame may be allocated where the old one was. After this call the pointer passed
    // as before must not be used.
    QPointer<AdaptiveScaffold> old(before);
    EXPECT_TRUE(waitFor([&] { return old.isNull() && frameOf(navigator); }));
    // Handling one layout request can post another, so a single round may leave the rail's scroll
    // range unfinished.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return frameOf(navigator);
}

// A new page's rail opens where the rail before it was scrolled, so the entries stay under the
// pointer; it scrolls only when its own entry would be out of view there, and then just enough.
TEST_F(FrameFixture, RailKeepsItsPlaceAcrossSectionsAndScrollsOnlyToAnEntryOutOfView)
{
    signInAs("company_manager");
    // From the top, on a desktop window: nothing moves.
    AdaptiveScaffold *frame = show(AppSection::dashboard, 1280, 800);
    // Belongs to the first page only. After the first nextFrame the bar is looked up afresh,
    // because this one has gone with its page.
    QScrollBar *bar = railScroll(frame)->verticalScrollBar();
    // With a list that fits the window the bar would stay at 0 whatever the rail did, and the
    // checks below would pass without testing anything.
    ASSERT_GT(bar->maximum(), 0) << "the list must be longer than the window for this test";
    EXPECT_EQ(bar->value(), 0);
    testing_support::click(railItem(frame, AppSection::pos));
    frame = nextFrame(*navigator, frame);
    EXPECT_EQ(frame->section(), AppSection::pos);
    EXPECT_EQ(railScroll(frame)->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(shownPart(frame, AppSection::dashboard).isEmpty());
    EXPECT_FALSE(shownPart(frame, AppSection::pos).isEmpty());

    // Scrolled down by the wheel: the next page keeps that place.
    wheelRail(frame, -240);
    // Read back instead of assumed, because the distance per notch depends on the scroll bar's
    // step and the system's wheel setting.
    const int scrolled = railScroll(frame)->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // A precondition for the comparison below: if the suppliers entry were cut off here, the next
    // page would rightly scroll to it and the two positions would differ.
    ASSERT_FALSE(shownPart(frame, AppSection::suppliers).isEmpty());
    testing_support::click(railItem(frame, AppSection::suppliers));
    frame = nextFrame(*navigator, frame);
    EXPECT_EQ(frame->section(), AppSection::suppliers);
    EXPECT_EQ(railScroll(frame)->verticalScrollBar()->value(), scrolled);

    // A section reached some other way whose entry lies below the view: scrolled just far enough.
    navigator->resize(1280, 520);
    // Back to the first entry, so that the next step starts from a page whose own entry lies at
    // the top.
    testing_support::click(railItem(frame, AppSection::dashboard));
    frame = nextFrame(*navigator, frame);
    // 2400 is twenty notches up, more than the list needs; the bar stops at its minimum, which the
    // next line confirms.
    wheelRail(frame, 2400);
    ASSERT_EQ(railScroll(frame)->verticalScrollBar()->value(), 0);
    // Goes to the section without touching the rail, the one way here to reach an entry that is
    // out of view.
    navigateToAppSection(frame, AppSection::cashSession);
    frame = nextFrame(*navigator, frame);
    const QRect shown = shownPart(frame, AppSection::cashSession);
    ASSERT_FALSE(shown.isEmpty());
    // shownPart has already shown that the entry fits, so its bottom lies at or above the
    // viewport's last row. Asking for it within 12 pixels of the edge proves the scroll was the
    // shortest one: cash is followed by three more entries, and a jump to the end of the list
    // would leave it higher up.
    EXPECT_GE(shown.bottom(), railScroll(frame)->viewport()->height() - 12);
}

TEST_F(FrameFixture, RailTapOnTheCurrentSectionDoesNothingAndAnotherReplacesThePage)
{
    signInAs("company_manager");
    AdaptiveScaffold *frame = show(AppSection::orders, 1300);
    // Becomes null when the page is deleted, which tells a page that stayed from one that was
    // rebuilt.
    QPointer<QWidget> page = navigator->topPage();
    testing_support::click(railItem(frame, AppSection::orders));
    QApplication::processEvents();
    EXPECT_EQ(navigator->topPage(), page.data());
    EXPECT_EQ(frameOf(*navigator), frame);

    testing_support::click(railItem(frame, AppSection::products));
    // The new page takes its place before the old one is deleted, so its end is waited for.
    ASSERT_TRUE(waitFor([&] { return page.isNull(); }));
    AdaptiveScaffold *next = frameOf(*navigator);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->section(), AppSection::products);
    EXPECT_EQ(next->title(), QStringLiteral("المنتجات"));
    EXPECT_TRUE(railItem(next, AppSection::products)->property("active").toBool());
    // Sections never pile up: the stack holds one page, and there is no way back.
    testing_support::click(railItem(next, AppSection::exchangeRate));
    // Checked right after the click, with no wait: the stack already holds the new section,
    // whatever happens to the old page's widget later.
    EXPECT_EQ(navigator->depth(), 1);
    // pop refuses to remove the last page and reports false, so the window cannot be left without
    // a page.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(frameOf(*navigator)->section(), AppSection::exchangeRate);
}

// The phone counterpart of the rail test. The drawer must close even when the tap changes nothing,
// since otherwise it would keep covering the page the user asked for.
TEST_F(FrameFixture, DrawerTapOnTheCurrentSectionOnlyClosesItAndAnotherReplacesThePage)
{
    signInAs("company_employee");
    AdaptiveScaffold *frame = show(AppSection::orders, 400);
    QPointer<QWidget> page = navigator->topPage();
    AppDrawer *drawer = openDrawer(frame);
    testing_support::click(drawerEntry(drawer, AppSection::orders));
    EXPECT_FALSE(frame->isDrawerOpen());
    QApplication::processEvents();
    EXPECT_EQ(navigator->topPage(), page.data());

    // The first tap closed the drawer, so it is opened anew and its entries are looked up in the
    // new widget.
    drawer = openDrawer(frame);
    testing_support::click(drawerEntry(drawer, AppSection::outbox));
    ASSERT_TRUE(waitFor([&] { return page.isNull(); }));
    EXPECT_EQ(navigator->depth(), 1);
    AdaptiveScaffold *next = frameOf(*navigator);
    EXPECT_EQ(next->section(), AppSection::outbox);
    EXPECT_EQ(next->title(), QStringLiteral("الصندوق الصادر"));
    // The replacing page has a frame of its own, and the drawer's open state must not pass over to
    // it.
    EXPECT_FALSE(next->isDrawerOpen());
}

// Builds a frame directly, without a navigator, so that the body, an action and the floating
// button can be the test's own widgets. The body becomes part of the frame, which then owns it as
// its Qt ancestor.
TEST_F(FrameFixture, BreakpointChangeKeepsTheBodyWithItsTypedTextAndFocus)
{
    auto *body = new QWidget;
    auto *edit = new QLineEdit(body);
    (new QVBoxLayout(body))->addWidget(edit);
    auto *action = new QLabel(QStringLiteral("إجراء"));
    auto *fab = new QLabel(QStringLiteral("+"));
    // The fixed size makes the corner predictable: in a frame 760 high with a 16-pixel margin the
    // button's top is 760 - 16 - 56 = 688.
    fab->setFixedSize(56, 56);
    AdaptiveScaffold frame(app->state, AppSection::orders, QStringLiteral("الطلبات"), body, { action }, fab);
    frame.resize(1300, 760);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    edit->setFocus();
    QTest::keyClicks(edit, "12.5 kg");
    // From 1300 the frame goes to phone, tablet, phone and desktop, so every step crosses between
    // the drawer form and the rail form.
    for (int width : { 400, 900, 599, 1300 }) {
        SCOPED_TRACE(width);
        frame.resize(width, 760);
        QApplication::processEvents();
        EXPECT_EQ(frame.body(), body);
        EXPECT_TRUE(frame.isAncestorOf(edit));
        EXPECT_EQ(edit->text(), QStringLiteral("12.5 kg"));
        // A widget loses the focus when it is moved to another parent. Keeping it shows that the
        // body stays in place while the parts around it change.
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_TRUE(action->isVisible());
        // The floating button keeps the bottom corner at the reading end (the left, right to left).
        EXPECT_EQ(fab->geometry(), QRect(16, 760 - 16 - 56, 56, 56));
        EXPECT_TRUE(fab->isVisible());
    }
    // Types without setting the focus or the cursor again, so the "!" lands at the end only if the
    // cursor survived the resizes as well.
    QTest::keyClicks(edit, "!");
    EXPECT_EQ(edit->text(), QStringLiteral("12.5 kg!"));
}

// Unlike a tap on the rail, navigateToAppSection acts even when the section is already on show. It
// closes what lies above the page, then replaces only the top of the stack.
TEST_F(FrameFixture, NavigationReplacesTheTopPageAndClosesOverlaysFirst)
{
    signInAs("company_employee");
    show(AppSection::dashboard, 1300);
    QPointer<QWidget> first = navigator->topPage();
    // Both futures are kept to see how their openers hear of the closing: each gets an invalid
    // QVariant, the sign that nothing was chosen.
    auto dialog = navigator->showDialog(new QLabel(QStringLiteral("حوار")));
    auto sheet = navigator->showBottomSheet(new QLabel(QStringLiteral("ورقة")));
    navigateToAppSection(navigator->topPage(), AppSection::dashboard);
    EXPECT_FALSE(awaitValue(sheet).isValid());
    EXPECT_FALSE(awaitValue(dialog).isValid());
    EXPECT_EQ(navigator->overlayCount(), 0);
    // The section already shown is built afresh, in place of the old page.
    ASSERT_TRUE(waitFor([&] { return first.isNull(); }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(frameOf(*navigator)->section(), AppSection::dashboard);

    // From a sub-page pushed on a section, the sub-page is the one replaced.
    QPointer<QWidget> section = navigator->topPage();
    // The stack is now section and sub-page. Replacing the top leaves a depth of 2 with the
    // section still at the bottom, and the sub-page's opener gets an empty result instead of
    // waiting forever.
    auto sub = navigator->push(new QLabel(QStringLiteral("تفاصيل")));
    navigateToAppSection(navigator->topPage(), AppSection::outbox);
    EXPECT_FALSE(awaitValue(sub).isValid());
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->pages().first(), section.data());
    EXPECT_EQ(frameOf(*navigator)->section(), AppSection::outbox);
}

TEST_F(FrameFixture, EverySectionOpensItsOwnScreenInItsFrame)
{
    // The expected class, title and section for each AppSection value: 40 known sections and one
    // number outside the enum. The size check makes anyone who changes the table update the count
    // as well.
    const struct {
        AppSection section;
        const char *screen; // empty: a placeholder frame until that screen is wired in
        const char16_t *title;
        // clang-format off
    } cases[] = {
        { AppSection::dashboard, "DashboardScreen", u"الرئيسية" },
        { AppSection::orders, "OrdersListScreen", u"الطلبات" },
        { AppSection::pos, "PosHomeScreen", u"نقطة البيع" },
        { AppSection::products, "ProductsListScreen", u"المنتجات" },
        { AppSection::platformCatalog, "PlatformCatalogScreen", u"كتالوج المنصة" },
        { AppSection::platformCatalogManage, "PlatformCatalogManageScreen", u"إدارة كتالوج المنصة" },
        { AppSection::platformCompanies, "PlatformCompaniesScreen", u"شركات المنصة" },
        { AppSection::platformAds, "PlatformAdsScreen", u"إعلانات المشتركين" },
        { AppSection::platformStore, "PlatformStoreScreen", u"متجر المنصة" },
        { AppSection::platformStoreOrders, "PlatformOrdersScreen", u"طلباتي من المنصة" },
        { AppSection::categories, "CategoriesScreen", u"الفئات" },
        { AppSection::attributes, "AttributesScreen", u"السمات" },
        { AppSection::exchangeRate, "ExchangeRateScreen", u"سعر الصرف والعملة" },
        { AppSection::warehouses, "WarehousesScreen", u"المستودعات" },
        { AppSection::inventory, "InventoryScreen", u"المخزون" },
        { AppSection::batches, "BatchesScreen", u"الدفعات والصلاحية" },
        { AppSection::drugInfo, "DrugInfoScreen", u"البيانات الدوائية" },
        { AppSection::prescriptions, "PrescriptionsScreen", u"الوصفات الطبية" },
        { AppSection::salesReport, "SalesReportScreen", u"تقارير المبيعات" },
        { AppSection::customers, "CustomersListScreen", u"العملاء" },
        { AppSection::suppliers, "SuppliersListScreen", u"الموردون" },
        { AppSection::purchaseOrders, "PurchaseOrdersScreen", u"أوامر الشراء" },
        { AppSection::notifications, "NotificationsScreen", u"الإشعارات والمراسلات" },
        { AppSection::campaigns, "CampaignsScreen", u"حملات تواصل" },
        { AppSection::whatsapp, "WhatsappHubScreen", u"واتساب" },
        { AppSection::assistant, "AssistantScreen", u"المساعد الذكي" },
        { AppSection::knowledge, "KnowledgeScreen", u"قاعدة المعرفة" },
        { AppSection::deliveries, "DeliveriesScreen", u"التوصيلات" },
        { AppSection::vehicles, "VehiclesScreen", u"المركبات" },
        { AppSection::driverTasks, "DriverTasksScreen", u"مهامي" },
        { AppSection::staff, "StaffScreen", u"الموظفون" },
        { AppSection::branches, "BranchesScreen", u"الفروع" },
        { AppSection::workShift, "WorkShiftScreen", u"دوامي" },
        { AppSection::switchUser, "SwitchUserScreen", u"تبديل المستخدم" },
        { AppSection::account, "AccountScreen", u"حسابي" },
        { AppSection::settings, "SettingsScreen", u"الإعدادات" },
        { AppSection::accounting, "FinancialDashboardScreen", u"اللوحة المالية" },
        { AppSection::cashSession, "CashSessionScreen", u"صندوق النقدية" },
        { AppSection::expenses, "ExpensesScreen", u"المصروفات" },
        { AppSection::outbox, "OutboxScreen", u"الصندوق الصادر" },
        // A value the table does not know opens the outbox.
        { AppSection(99), "OutboxScreen", u"الصندوق الصادر" },
    };
    // clang-format on
    EXPECT_EQ(std::size(cases), 41u);
    for (const auto &c : cases) {
        SCOPED_TRACE(appSectionText(c.section).toStdString());
        // The screen has no parent and is not shown, so the unique_ptr owns it. It has to build
        // its frame in its constructor, without a navigator around it.
        std::unique_ptr<QWidget> screen(createSectionScreen(c.section, app->state));
        if (*c.screen) {
            // className() gives the name of the nearest class with its own Q_OBJECT macro, so a
            // screen without the macro would report its base class here.
            EXPECT_STREQ(screen->metaObject()->className(), c.screen);
        }
        auto *frame = screen->findChild<AdaptiveScaffold *>();
        ASSERT_NE(frame, nullptr);
        // For the unknown value 99 the frame itself must say outbox. If it kept 99, no entry of
        // the rail or drawer would match the page on show.
        const AppSection shown = int(c.section) == 99 ? AppSection::outbox : c.section;
        EXPECT_EQ(frame->section(), shown);
        EXPECT_EQ(frame->title(), QString::fromUtf16(c.title));
        // A section whose screen is not built yet says so in its body.
        if (auto *empty = qobject_cast<EmptyState *>(frame->body())) {
            EXPECT_EQ(empty->message(), QStringLiteral("هذا القسم غير متاح بعد"));
        }
    }
    // The text carries the enum's name as a prefix; anything that stores or compares it has to
    // expect "AppSection.purchaseOrders" and not the bare value.
    EXPECT_EQ(appSectionText(AppSection::purchaseOrders), QStringLiteral("AppSection.purchaseOrders"));
}

TEST_F(FrameFixture, EveryRouteBetweenAreasOpensItsPageWithWhatItCarries)
{
    // Reads back the id the opened page holds. A product form without one gives "(new)", so a
    // route that lost its id on the way would not pass for the right page; pages that carry no id
    // give an empty string.
    const auto idOf = [](QWidget *page) {
        if (auto *form = qobject_cast<ProductFormScreen *>(page))
            return form->productId().value_or(QStringLiteral("(new)"));
        if (auto *order = qobject_cast<OrderDetailScreen *>(page))
            return order->orderId();
        return QString();
    };
    const struct {
        PageRoute route;
        const char *screen;
        QString id;
    } cases[] = {
        { route::PlatformCatalog {}, "PlatformCatalogScreen", QString() },
        { route::ProductForm { QStringLiteral("prd-rice") }, "ProductFormScreen", QStringLiteral("prd-rice") },
        { route::OrderDetail { QStringLiteral("ord-7") }, "OrderDetailScreen", QStringLiteral("ord-7") },
        { route::ExpiringProducts {}, "ExpiringProductsScreen", QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        // A bare widget is page enough to open a route from. No section factory is set, since
        // opening these routes involves no section change.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&app->state);
        QWidget *from = navigator->topPage();
        // The result is optional, so it is checked before the future inside is awaited further
        // down.
        const std::optional<SharedFuture<QVariant>> closed = openRoute(from, app->state, c.route);
        ASSERT_TRUE(closed.has_value());
        // The route pushes its page over the opener rather than replacing it, which makes the
        // depth 2 and lets the pop below return to where the user was.
        ASSERT_EQ(navigator->depth(), 2);
        QWidget *page = navigator->topPage();
        EXPECT_STREQ(page->metaObject()->className(), c.screen);
        EXPECT_EQ(idOf(page), c.id);
        // The opener hears how the page closed.
        navigator->pop(QStringLiteral("done"));
        EXPECT_EQ(awaitValue(*closed).toString(), QStringLiteral("done"));
    }

    // The product picker opens as a sheet over the opener; dismissed, it gives no variant.
    auto picking = pickCatalogVariant(navigator->topPage(), app->state);
    // The navigator is the one from the last case, with its pushed page popped again. The sheet
    // may appear only after some events have run, so it is waited for before it is named and
    // closed.
    ASSERT_TRUE(waitFor([&] { return navigator->topOverlay() != nullptr; }));
    EXPECT_EQ(navigator->topOverlay()->objectName(), QStringLiteral("productPicker"));
    RootNavigator::close(navigator->topOverlay());
    // The future is moved into await. Closing the sheet without a choice has to complete it with
    // an empty optional, not leave it pending.
    EXPECT_FALSE(await(std::move(picking)).has_value());
}

TEST_F(FrameFixture, OutboxEntryShowsThePendingCountWhileItChanges)
{
    signInAs("company_employee");
    AdaptiveScaffold *frame = show(AppSection::dashboard, 400);
    AppDrawer *drawer = openDrawer(frame);
    QAbstractButton *outbox = drawerEntry(drawer, AppSection::outbox);
    // Starts from a settled zero, so the later 3 can only come from rows added while the drawer is
    // open.
    ASSERT_TRUE(waitFor([&] { return drawer->pendingCount() == 0; }));
    // An unset property converts to 0 as well, so this holds whether the entry stores a zero or no
    // count at all.
    EXPECT_FALSE(outbox->property("count").toLongLong() > 0);
    for (const char *ref : { "r1", "r2", "r3" }) {
        // Only the number of rows matters here, so the payload is an empty JSON object. Each
        // clientRef is different, because it is also the key by which the row is marked below.
        OutboxOrdersCompanion row;
        row.clientRef = QString::fromLatin1(ref);
        row.warehouseId = QStringLiteral("w1");
        row.payload = QStringLiteral("{}");
        row.createdAt = app->clock.now();
        await(app->db.enqueueOrder(row));
    }
    // The same drawer is watched throughout; the number has to reach its entry without reopening.
    // The second half runs the other way: rows marked "synced" leave the count until it is back at
    // 0.
    ASSERT_TRUE(waitFor([&] { return outbox->property("count").toLongLong() == 3; }));
    for (const char *ref : { "r1", "r2", "r3" })
        await(app->db.markOutbox(QString::fromLatin1(ref), QStringLiteral("synced")));
    ASSERT_TRUE(waitFor([&] { return outbox->property("count").toLongLong() == 0; }));
    EXPECT_EQ(drawer->pendingCount(), 0);
}

TEST_F(FrameFixture, OpenShiftShowsInTheDrawerAndOnTheRail)
{
    // Set before the sign-in, during which the state learns of the running shift; the check on
    // workShiftId makes sure it did.
    backend.currentShift = R"({"id": "s1", "startedAt": "2026-03-05T06:00:00Z"})";
    signInAs("company_employee");
    ASSERT_TRUE(app->state.workShiftId().has_value());
    AdaptiveScaffold *frame = show(AppSection::dashboard, 400);
    AppDrawer *drawer = openDrawer(frame);
    EXPECT_EQ(drawerEntry(drawer, AppSection::workShift)->text(), QStringLiteral("دوامي (جارٍ)"));
    // The same frame grows to desktop, so the rail must know of a shift that began before it came
    // into view. The drawer closes with this resize, and its pointer is not used again.
    navigator->resize(1300, 760);
    QApplication::processEvents();
    // The drawer says it in words, the rail with a marker. The orders entry is checked as well, so
    // that a marker set on every entry would fail.
    EXPECT_TRUE(railItem(frame, AppSection::workShift)->property("marker").toBool());
    EXPECT_FALSE(railItem(frame, AppSection::orders)->property("marker").toBool());
}

TEST_F(FrameFixture, HeaderShowsTheUserOrAPlaceholderName)
{
    // With no name in the backend's answer, the header has to fall back on a general word instead
    // of an empty line.
    backend.name.reset();
    signInAs("company_employee");
    AdaptiveScaffold *frame = show(AppSection::dashboard, 400);
    AppDrawer *drawer = openDrawer(frame);
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("drawerUserName"))->text(), QStringLiteral("موظف"));
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("drawerConnection"))->text(), QStringLiteral("متّصل"));
    backend.name = QStringLiteral("رنا");
    // Signs in again while the drawer is open. The label in the same drawer must change, so the
    // header follows the state and is not just filled once when built.
    signIn(backend, *app);
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("drawerUserName"))->text(), QStringLiteral("رنا"));
}

// Looks at drawn pixels rather than at a palette or style sheet, because a theme switch could
// leave those right and still paint the title in another colour.
TEST_F(FrameFixture, ThePhoneBarsTitleStaysWhiteThroughThemeSwitches)
{
    signInAs("company_owner");
    AdaptiveScaffold *frame = show(AppSection::orders, 420);
    auto *bar = frame->findChild<QWidget *>(QStringLiteral("frameBar"));
    auto *title = frame->findChild<QLabel *>(QStringLiteral("frameTitle"));
    ASSERT_TRUE(bar && title);
    // Goes to dark and back, since a colour lost in the first switch may show only after the
    // second.
    for (bool dark : { false, true, false }) {
        AppTheme::apply(*qApp, dark);
        QCoreApplication::processEvents();
        // title->geometry() is in the coordinates of the title's parent, so it picks the right
        // part of the grab only while the title is a direct child of the bar.
        const QImage shot = bar->grab(title->geometry()).toImage();
        int white = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // Smoothed letter edges blend with the bar's colour, so anything above 220 in all
                // three channels counts as white. The comparison adds 0 or 1, and more than 20
                // such pixels are enough to show that white text is there.
                white += pixel.red() > 220 && pixel.green() > 220 && pixel.blue() > 220;
            }
        }
        EXPECT_GT(white, 20) << (dark ? "dark" : "light");
    }
    // The theme belongs to the whole application and would carry over into the tests that follow.
    AppTheme::apply(*qApp, false);
}

// A switch of the look reaches every open page at once: each section's page opened in one look and
// switched to the other is drawn as the same page opened in the other look.
TEST_F(FrameFixture, EverySectionPageFollowsASwitchOfTheLook)
{
    signInAs("company_owner");
    // Opens a window of its own instead of using show, because two windows of the same section
    // have to be alive together for the comparison.
    const auto open = [this](AppSection section) {
        auto window
            = std::make_unique<RootNavigator>([this, section] { return createSectionScreen(section, app->state); });
        window->setAppState(&app->state);
        window->setSectionFactory(createSectionScreen);
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Loaded: no view of the page waits for its reply, the point of sale has read its catalog, and
        // nothing spins.
        EXPECT_TRUE(waitFor([&] {
            // The views are collected again on every poll, since a reply may add or remove some.
            // Comparing a page that is still loading with a finished one would report differences
            // unrelated to the theme.
            const auto views = window->findChildren<AsyncViewBase *>();
            const auto tills = window->findChildren<PosHomeScreen *>();
            const auto spinners = window->findChildren<Spinner *>();
            return std::none_of(views.begin(), views.end(),
                       [](AsyncViewBase *view) { return view->phase() == AsyncViewBase::Phase::loading; })
                && std::none_of(tills.begin(), tills.end(), [](PosHomeScreen *till) { return till->loading(); })
                && std::none_of(spinners.begin(), spinners.end(),
                    [&](Spinner *spinner) { return spinner->isVisibleTo(window.get()); });
        }));
        // A few more rounds for the layout and repaint work that the last replies have posted.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return window;
    };
    // Counts from 0 to outbox, so it relies on outbox being the last value and on the values
    // having no gaps. A section added after outbox would not be tested.
    for (int index = 0; index <= int(AppSection::outbox); ++index) {
        const auto section = AppSection(index);
        for (const bool dark : { true, false }) {
            SCOPED_TRACE(appSectionText(section).toStdString() + (dark ? " to dark" : " to light"));
            // Starts in the opposite look, opens the page, then switches. The fresh window is
            // opened only after the switch, so it has seen nothing but the target look and serves
            // as the model.
            AppTheme::apply(*qApp, !dark);
            auto switched = open(section);
            AppTheme::apply(*qApp, dark);
            QCoreApplication::processEvents();
            auto fresh = open(section);
            const QStringList differences = testing_support::lookDifferences(switched.get(), fresh.get());
            // The differences are joined into the message, so a failure names what kept the old
            // look and not just the section.
            EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
        }
    }
    AppTheme::apply(*qApp, false);
}

TEST(ContentWidth, CentresAColumnOnlyOnDesktop)
{
    QWidget window;
    auto *child = new QWidget;
    auto *content = new ContentWidth(child);
    (new QVBoxLayout(&window))->addWidget(content);
    // Margins would narrow the column and shift it, and the exact numbers below would no longer
    // hold.
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(1600, 600);
    window.show();
    QApplication::processEvents();
    // 1600 is a desktop width, so the column stops at 1400 and the remaining 200 is split evenly,
    // which puts the child at x 100. At 1000, a tablet width, the child fills the window from 0.
    EXPECT_EQ(child->width(), 1400);
    EXPECT_EQ(child->x(), 100);
    window.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_EQ(child->width(), 1000);
    EXPECT_EQ(child->x(), 0);
}

TEST(AutoHeightGrid, RowsOfEqualCellsAsTallAsTheirTallestCell)
{
    QList<QWidget *> cells;
    for (int i = 0; i < 5; ++i) {
        auto *cell = new QWidget;
        // Only the second cell is tall, so the first has to grow from 40 to 90 beside it while the
        // later rows stay at 40.
        cell->setMinimumHeight(i == 1 ? 90 : 40);
        cells << cell;
    }
    QWidget window;
    auto *grid = new AutoHeightGrid(2, cells);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    // The stretch takes the spare height of the 600-pixel window; without it the layout could
    // stretch the grid and its rows beyond their natural size.
    layout->addStretch();
    window.resize(408, 600);
    window.show();
    QApplication::processEvents();
    // Five cells in two columns give three rows, the last with one cell and one empty place.
    EXPECT_EQ(grid->rows(), 3);
    // Two cells of 200 with an 8-pixel gap; the short last row keeps the width with a filler.
    for (QWidget *cell : cells)
        EXPECT_EQ(cell->width(), 200);
    // The filler is a widget the grid adds itself, so it must not be one of the cells passed in.
    // Without it the fifth cell could spread over both columns.
    QWidget *filler = grid->cellAt(2, 1);
    ASSERT_NE(filler, nullptr);
    EXPECT_FALSE(cells.contains(filler));
    EXPECT_EQ(filler->width(), 200);
    EXPECT_EQ(cells[0]->height(), 90);
    EXPECT_EQ(cells[1]->height(), 90);
    EXPECT_EQ(cells[2]->height(), 40);
    // The second row starts below the first row and one gap: 90 + 8 = 98. The whole grid comes to
    // 90 + 8 + 40 + 8 + 40 = 186.
    EXPECT_EQ(cells[2]->y(), 98);
    EXPECT_EQ(grid->height(), 90 + 8 + 40 + 8 + 40);
    // Right to left: the first cell of a row stands at the right.
    EXPECT_GT(cells[0]->x(), cells[1]->x());

    // A column count of 0 is raised to 1, so two cells make two rows and the row calculation does
    // not divide by zero.
    AutoHeightGrid single(0, { new QWidget, new QWidget });
    EXPECT_EQ(single.columns(), 1);
    EXPECT_EQ(single.rows(), 2);
    // A grid with no cells takes no room: no rows, and a size hint of 0 by 0 without a gap counted
    // in.
    AutoHeightGrid empty(3, {});
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    EXPECT_EQ(empty.rows(), 0);
}

} // namespace
