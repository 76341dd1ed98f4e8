// The switch-user and work-shift pages against the real stand-in: the roster and its PIN dialog, a
// switch that leaves nothing of the previous user open (also when the page was left while the request
// ran), a wrong PIN that changes nothing, and the shift card on an injected clock with its start, end,
// history and minute tick; screenshots in both looks and widths.
#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "format.h"
#include "screens/staff/switch_user_screen.h"
#include "screens/staff/work_shift_screen.h"
#include "seed_ids.h"
#include "shell_support.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/app_drawer.h"
#include "widgets/app_sections.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <gtest/gtest.h>

#include <chrono>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;
using namespace std::chrono_literals;

namespace {

// The seed's users, converted once so that they compare directly with the QStrings the state and
// the server's JSON give. The phones sign in and get tokens; the ids are compared and sent in
// requests.
const QString kEmployee = QString::fromLatin1(seed::kEmployeePhone);
const QString kManager = QString::fromLatin1(seed::kManagerPhone);
const QString kManagerId = QString::fromLatin1(seed::kManagerId);
const QString kEmployeeId = QString::fromLatin1(seed::kEmployeeId);
const QString kPromptKey = QStringLiteral("market_rate_prompt_enabled");

using testing_support::spinUntil;

// Runs what is already queued. Three rounds, because handling one event can post another, as a
// layout request posts a resize or a repaint. It does not wait for time or for an answer from the
// server: a test first waits for those with spinUntil and then settles the widgets.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

using testing_support::typeInto;

void pressEnter(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

void click(QWidget *widget)
{
    testing_support::click(widget);
}

using testing_support::bodyOf;

// Searches the whole tree below root and gives the first match; without a name, the first child of
// type T. It throws instead of returning null, so that a missing widget fails the test with its
// name rather than crashing it, and the result can be used inside an expression. Where several
// cards hold children of the same name, pass the card as root.
template<typename T = QWidget> T *find(const QObject *root, const QString &name = {})
{
    T *found = name.isEmpty() ? root->findChild<T *>() : root->findChild<T *>(name);
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

QString labelText(const QObject *root, const char *name)
{
    return find<QLabel>(root, QString::fromLatin1(name))->text();
}

// Starts a task and hands back where its outcome lands.
template<typename T> std::shared_ptr<testing_support::detail::Outcome<T>> begin(QCoro::Task<T> task)
{
    // Shared, because the task may still be running when this function returns. A test that has to
    // act on a dialog while its task waits polls done and then reads value; awaiting the task
    // there would block before the dialog could be answered.
    auto outcome = std::make_shared<testing_support::detail::Outcome<T>>();
    testing_support::detail::capture(std::move(task), outcome);
    return outcome;
}

// Every message the program logs while it lives (every category, debug included).
class LogCapture
{
public:
    LogCapture()
    {
        // The lines are static because a Qt message handler is a plain function and carries no
        // object. They outlast the capture that gathered them, so they are emptied here, and two
        // captures must not live at once: the second would wipe the lines of the first.
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // While the capture lives its handler passes nothing on, so the messages of that time are
        // found in lines() and not in the test's output. Putting the former handler back ends
        // that.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static const QStringList &lines() { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // A line is the category, a space and the message. The space matters to the search for "
        // 1234" in the switch test: it also finds a message that begins with the digits. The
        // category pointer may be null, hence the check.
        s_lines << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Joins a real client, database and state to the server process, on a clock and timers that the
// test moves by hand. A test opens a window first, then signs in, then opens a page: the page
// helpers use navigator, which openWindow or openPlain sets.
class StaffTest : public StandinTest
{
protected:
    // The base runs first, since its server's address is needed for the client. Settings outlive a
    // test, so they are emptied before the state can read them. The client and the database come
    // before the state, which is built on both.
    void SetUp() override
    {
        StandinTest::SetUp();
        QSettings().clear();
        // The manager's daily market-rate proposal would stand over the pages these tests look at.
        QSettings().setValue(kPromptKey, false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        // With the fake timers in place, a test fires the minute tick by calling advance instead
        // of waiting for it.
        state->setTimers(timers);
    }

    // The windows go before the state they were built on, and the state before the client and the
    // database, which are destroyed with the fixture. The light theme is put back because the
    // screenshot test can stop early on a failed ASSERT while the application is still dark.
    void TearDown() override
    {
        window.reset();
        plain.reset();
        state.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // The whole window, with its prompt gates, as the program shows it, past its splash.
    void openWindow(QSize size = { 420, 900 })
    {
        auto restoring = state->restoreSession();
        await(std::move(restoring));
        window = std::make_unique<EmployeeApp>(*state);
        window->resize(size);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        navigator = window->navigator();
        testing_support::holdSnackBars(*navigator);
    }

    // A bare page stack, without the prompt gates.
    void openPlain(QSize size = { 420, 900 })
    {
        // The function given to the navigator makes its root page. Here that is a blank widget, so
        // neither the dashboard nor a prompt of the program's window comes up. Tests that expect
        // the dashboard after a switch need openWindow instead.
        plain = std::make_unique<RootNavigator>([] { return new QWidget; });
        plain->setAppState(state.get());
        testing_support::holdSnackBars(*plain);
        plain->resize(size);
        plain->show();
        plain->activateWindow();
        // The tests read keyboard focus and send F5, and Qt gives focus to a widget only in the
        // active window, so showing it is not enough.
        ASSERT_TRUE(QTest::qWaitForWindowActive(plain.get()));
        navigator = plain.get();
    }

    // Signs in and lets the sync and the shift load that sign-in starts finish; the day's shift prompt
    // is taken as already asked, so the requests and overlays a test looks at are its own.
    void signIn(const QString &phone, const QString &userId)
    {
        // The mark is "user id|ISO date", for example "…|2026-03-05", with the day taken from the
        // injected clock. It has to be written before the login that would raise the prompt.
        // Because it names one user, a later switch to the manager still brings up his prompt,
        // which expectLoneDashboardWithShiftPrompt relies on.
        QSettings().setValue(
            QStringLiteral("shift_prompt_date"), userId + QLatin1Char('|') + clock.now().date().toString(Qt::ISODate));
        ASSERT_TRUE(await(state->login(phone, QString::fromLatin1(seed::kPassword), false)));
        // Not syncing is also true before the sync has begun, so the wait asks in addition for the
        // request that loads the current shift. The limit is 20 seconds, as a first sync takes
        // longer than a single request.
        ASSERT_TRUE(spinUntil(
            [this] {
                return !state->syncing() && !standin.requests(QStringLiteral("/api/me/shifts/current")).isEmpty();
            },
            20000));
        settle();
        // Done last, so that the requests a test counts start from nothing.
        standin.clearRequests();
    }

    // Goes the way the app itself goes, through its sections, and gives null if another page ended
    // up on top; callers stop on that with ASSERT. Here it is EXPECT, since ASSERT cannot be used
    // in a function that returns a value. Any phase but loading ends the wait, so an error or an
    // empty roster also returns the page.
    SwitchUserScreen *openSwitchUser()
    {
        navigateToAppSection(navigator->topPage(), AppSection::switchUser);
        auto *screen = qobject_cast<SwitchUserScreen *>(navigator->topPage());
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return nullptr;
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        settle();
        return screen;
    }

    // Builds the page directly on the state and puts it in place of the top page, so repeated
    // calls do not pile up pages. The page that was there is deleted soon after, so a pointer to
    // it must not be used past this call. Unlike the roster, this waits for content and reports a
    // page that shows something else.
    WorkShiftScreen *openWorkShift()
    {
        auto *screen = new WorkShiftScreen(*state);
        navigator->replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
        settle();
        return screen;
    }

    // The roster's cards in reading order, as "name|role|self or chevron".
    QStringList rosterLines(SwitchUserScreen *screen)
    {
        QStringList lines;
        QList<QWidget *> cards = screen->findChildren<QWidget *>(QStringLiteral("rosterCard"));
        // findChildren gives the order of the object tree, not of the screen. The heights are
        // mapped to the page before they are compared, because y() alone is relative to a card's
        // own parent.
        std::sort(cards.begin(), cards.end(), [screen](QWidget *a, QWidget *b) {
            return a->mapTo(screen, QPoint()).y() < b->mapTo(screen, QPoint()).y();
        });
        for (QWidget *card : cards) {
            // Asks whether the mark is hidden within its card. Plain isVisible would also be false
            // when a parent or the window is not shown, and would say nothing about the mark. A
            // card of another manager reads "name|مدير|>", the user's own ends in its label
            // without the ">".
            const bool self = find(card, QStringLiteral("rosterSelf"))->isVisibleTo(card);
            const bool chevron = find(card, QStringLiteral("rosterChevron"))->isVisibleTo(card);
            lines << labelText(card, "rosterName") + QLatin1Char('|') + labelText(card, "rosterRole") + QLatin1Char('|')
                    + (self ? labelText(card, "rosterSelf") : QString()) + (chevron ? QStringLiteral(">") : QString());
        }
        return lines;
    }

    // Takes the first card with this name and gives the UxCard inside it, the widget that is
    // clicked. An id that nameOf does not find gives an empty name, for which this throws unless a
    // card has an empty name too.
    UxCard *cardOf(SwitchUserScreen *screen, const QString &name)
    {
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("rosterCard"))) {
            if (labelText(card, "rosterName") == name)
                return find<UxCard>(card);
        }
        throw std::runtime_error("no roster card for " + name.toStdString());
    }

    // The name of a seeded user, as the roster gives it.
    QString nameOf(const QString &userId)
    {
        // Asks the server itself under the current user's token, so somebody has to be signed in.
        // Paths given to call leave out the "/api" that the recorded requests carry.
        const StandinProcess::Reply reply
            = standin.call("GET", QStringLiteral("/me/staff/pin-users"), std::nullopt, token());
        for (const QJsonValue &v : reply.array()) {
            if (v[QStringLiteral("id")].toString() == userId)
                return v[QStringLiteral("name")].toString();
        }
        return {};
    }

    // Taps the person's card and waits for the PIN dialog.
    QLineEdit *openPinFor(SwitchUserScreen *screen, const QString &name)
    {
        // The wait goes by the dialog's name, so another overlay does not pass for it. The field
        // belongs to the dialog: the pointer is good until the dialog closes.
        click(cardOf(screen, name));
        EXPECT_TRUE(spinUntil([this] {
            return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String("pinDialog");
        }));
        settle();
        return find<QLineEdit>(navigator->topOverlay(), QStringLiteral("pinField"));
    }

    // Read anew at each call, because a switch replaces the token. A test that needs the old one
    // keeps a copy beforehand. Signed out, it gives an empty string.
    QString token() const { return state->api().accessToken.value_or(QString()); }

    QJsonArray pinSwitches() const { return standin.requests(QStringLiteral("/api/auth/pin-switch"), "POST"); }

    void expectLoneDashboardWithShiftPrompt()
    {
        // The user id can change before the old pages are gone, so this waits for the stack to
        // shrink to one page and for that page to show the dashboard. The texts after the
        // assertions are put together only on failure and tell what was standing there instead.
        ASSERT_TRUE(spinUntil([this] {
            auto *root = qobject_cast<RootScreen *>(navigator->topPage());
            return navigator->pages().size() == 1 && root && root->showing() == RootScreen::Showing::Dashboard;
        })) << "pages: "
            << navigator->pages().size()
            << " top: " << (navigator->topPage() ? navigator->topPage()->metaObject()->className() : "none");
        // The new user has no open shift: the prompt asks him, and nothing else stands over the page.
        ASSERT_TRUE(spinUntil([this] {
            return navigator->topOverlay()
                && navigator->topOverlay()->objectName() == QLatin1String("startShiftDialog");
        })) << "overlays: "
            << navigator->overlayCount()
            << " top: " << (navigator->topOverlay() ? navigator->topOverlay()->objectName().toStdString() : "none")
            << " prompt asked: " << state->shiftPromptRequested();
        // Counted again after the queue has run, so that a page or an overlay that arrives just
        // behind the prompt is noticed.
        settle();
        EXPECT_EQ(navigator->overlayCount(), 1);
        EXPECT_EQ(navigator->pages().size(), 1);
    }

    // Members are destroyed from the last to the first: the state goes before the client and the
    // database, and the database before the folder that holds its file. Keep that order when
    // adding a member.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    // Takes the clock's address, so the clock has to be declared before it. Advancing the timers
    // also moves this clock, which is why the elapsed time grows with timers.advance.
    FakeTimers timers { &clock };
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<EmployeeApp> window;
    std::unique_ptr<RootNavigator> plain;
    // Not owned: it points at plain or at the navigator inside window, whichever was opened, and
    // is null until then.
    RootNavigator *navigator = nullptr;
};

// ----- switching user -----

TEST_F(StaffTest, RosterListsOnlyPeopleWithAPinAndTheOwnCardIsInert)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(labelText(screen, "switchUserIntro"), QStringLiteral("اختر من يستلم الجهاز. عمليات كل شخص تُسجَّل باسمه."));

    // What the server lists, in its order, without those whose "hasPin" is not true.
    const QJsonArray all = standin.call("GET", QStringLiteral("/me/staff/pin-users"), std::nullopt, token()).array();
    QStringList expected;
    bool sawWithoutPin = false;
    for (const QJsonValue &v : all) {
        // Compared with the JSON value true and not converted to bool, so a missing field counts
        // as no PIN, and so would the text "true".
        if (v[QStringLiteral("hasPin")] != QJsonValue(true)) {
            sawWithoutPin = true;
            continue;
        }
        const QString id = v[QStringLiteral("id")].toString();
        const QString role = v[QStringLiteral("role")].toString();
        // The Arabic names of four roles; a role outside them is expected as the server wrote it.
        const QString label = role == QLatin1String("company_owner") ? QStringLiteral("مالك")
            : role == QLatin1String("company_manager")               ? QStringLiteral("مدير")
            : role == QLatin1String("company_employee")              ? QStringLiteral("موظف")
            : role == QLatin1String("driver")                        ? QStringLiteral("سائق")
                                                                     : role;
        expected << v[QStringLiteral("name")].toString() + QLatin1Char('|') + label + QLatin1Char('|')
                + (id == kEmployeeId ? QStringLiteral("أنت الآن") : QStringLiteral(">"));
    }
    // Without such a user the comparison below would also pass for a roster that leaves nobody
    // out.
    ASSERT_TRUE(sawWithoutPin) << "the seed should hold a user without a PIN";
    EXPECT_EQ(rosterLines(screen), expected);
    EXPECT_TRUE(rosterLines(screen).join(QLatin1Char('\n')).contains(QStringLiteral("|مدير|>")));

    // F5 and pulling the list down both load it again.
    int loads = screen->view()->loadCount();
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(spinUntil([&] {
        return screen->view()->loadCount() == loads + 1 && screen->view()->phase() == AsyncViewBase::Phase::content
            && !screen->view()->refreshing();
    }));
    loads = screen->view()->loadCount();
    QWidget *viewport = find<QScrollArea>(screen, QStringLiteral("switchUserContent"))->viewport();
    // A pull of 100 pixels, from y = 10 to y = 110, at the top of the list. It goes to the scroll
    // area's viewport, the widget that gets the mouse in a QScrollArea.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, 110));
    ASSERT_TRUE(spinUntil([&] {
        return screen->view()->loadCount() == loads + 1 && screen->view()->phase() == AsyncViewBase::Phase::content
            && !screen->view()->refreshing();
    }));
    settle();
    EXPECT_EQ(rosterLines(screen), expected);

    // The own card does nothing when tapped.
    click(cardOf(screen, nameOf(kEmployeeId)));
    settle();
    EXPECT_EQ(navigator->overlayCount(), 0);

    // The marking follows the state: once the device is someone else's, that card is the inert one.
    auto change = state->switchUserByPin(kManagerId, QString::fromLatin1(seed::kPin));
    await(std::move(change));
    settle();
    const QStringList after = rosterLines(screen);
    EXPECT_TRUE(after.contains(nameOf(kManagerId) + QStringLiteral("|مدير|أنت الآن"))) << after.join(',').toStdString();
    EXPECT_TRUE(after.contains(nameOf(kEmployeeId) + QStringLiteral("|موظف|>"))) << after.join(',').toStdString();
}

TEST_F(StaffTest, RosterWithoutAnyPinShowsTheEmptyText)
{
    // Three people, none with a PIN: hasPin is false, missing, or the text "true". The list from
    // the server is not empty, so the empty phase shows that the page decides after leaving people
    // out, not by the length of the answer.
    ScriptedServer server([](const ScriptedServer::Request &r) {
        if (r.target.endsWith("/me/staff/pin-users"))
            return ScriptedServer::Response::json(200,
                R"([{"id": "a", "name": "x", "hasPin": false}, {"id": "b", "name": "y"},
                    {"id": "c", "name": "z", "hasPin": "true"}])");
        return ScriptedServer::Response::json(200, "{}");
    });
    ASSERT_TRUE(server.listen());
    // This test has its own state on its own server, with a token set by hand in place of a
    // sign-in. The navigator is declared after it and so is destroyed first, while the state its
    // page uses still exists.
    AppHarness app(server.baseUrl());
    app.api.accessToken = QStringLiteral("A");
    RootNavigator nav([] { return new QWidget; });
    nav.setAppState(&app.state);
    nav.resize(420, 800);
    nav.show();
    auto *screen = new SwitchUserScreen(app.state);
    nav.replace(screen);
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::empty; }));
    EXPECT_EQ(find<EmptyState>(screen)->message(),
        QStringLiteral("لا يوجد موظف بِرَمز تبديل. يُعيّن المالك الرمز من لوحة الشركة (الطاقم والفروع)."));
}

// One entry and its outcome. fieldAfter is looked at only when result is empty, since otherwise
// the dialog is gone.
struct PinCase {
    QString typed;
    bool byButton;
    std::optional<QString> result; // none: the dialog stays open
    QString fieldAfter;
};

TEST_F(StaffTest, PinDialogTakesFourToSixCharactersTrimmed)
{
    openPlain();
    // Length is judged after trimming. " 1234 " fills all six places and gives "1234"; "  12 " has
    // five characters but two remain, so the dialog stays and leaves the field as typed. Of
    // "1234567" the field takes the first six, and these are accepted.
    const QList<PinCase> cases {
        { QStringLiteral("123"), false, std::nullopt, QStringLiteral("123") },
        { QStringLiteral("123"), true, std::nullopt, QStringLiteral("123") },
        { QStringLiteral("1234"), false, QStringLiteral("1234"), {} },
        { QStringLiteral("12345"), true, QStringLiteral("12345"), {} },
        { QStringLiteral("123456"), false, QStringLiteral("123456"), {} },
        // A seventh character cannot be typed.
        { QStringLiteral("1234567"), false, QStringLiteral("123456"), {} },
        { QStringLiteral(" 1234 "), false, QStringLiteral("1234"), {} },
        { QStringLiteral("  12 "), false, std::nullopt, QStringLiteral("  12 ") },
        // Not only digits: the server judges.
        { QStringLiteral("ab12"), false, QStringLiteral("ab12"), {} },
    };
    for (const PinCase &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Started, not awaited: the task finishes when the dialog is answered, and that happens
        // further down in this loop.
        auto shown = begin(showPinDialog(navigator, QStringLiteral("سامر")));
        ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
        settle();
        QWidget *dialog = navigator->topOverlay();
        auto *field = find<QLineEdit>(dialog, QStringLiteral("pinField"));
        EXPECT_EQ(labelText(dialog, "pinTitle"), QStringLiteral("رمز سامر"));
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->maxLength(), 6);
        EXPECT_EQ(field->inputMethodHints(), Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        typeInto(field, c.typed);
        if (c.byButton)
            click(find(dialog, QStringLiteral("pinConfirm")));
        else
            pressEnter(field);
        settle();
        if (!c.result) {
            // The same dialog, not a new one in its place, and the text is still there to be
            // corrected.
            EXPECT_EQ(navigator->topOverlay(), dialog);
            EXPECT_EQ(field->text(), c.fieldAfter);
            click(find(dialog, QStringLiteral("pinCancel")));
            ASSERT_TRUE(spinUntil([&] { return shown->done; }));
            // Two optionals lie inside each other: the outer says that the task gave a value, the
            // inner whether that value is a PIN. Should the task end without a value, the "?"
            // takes its place and the comparison fails, so a broken task does not pass for a
            // cancelled one.
            EXPECT_EQ(shown->value.value_or(std::optional<QString>(QStringLiteral("?"))), std::nullopt);
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return shown->done; }));
        EXPECT_EQ(navigator->overlayCount(), 0);
        ASSERT_TRUE(shown->value.has_value());
        EXPECT_EQ(*shown->value, c.result);
    }
}

TEST_F(StaffTest, CancellingThePinSendsNothing)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    QLineEdit *field = openPinFor(screen, nameOf(kManagerId));
    // Long enough to be accepted, so it is the cancel button and not the length check that keeps
    // the request from going out.
    typeInto(field, QStringLiteral("1234"));
    click(find(navigator->topOverlay(), QStringLiteral("pinCancel")));
    settle();
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(pinSwitches().isEmpty());
    EXPECT_EQ(state->userId(), kEmployeeId);
    EXPECT_EQ(navigator->topPage(), screen);
}

// A switch is a question, not a write: however the server refuses it (locked after five wrong PINs,
// out of order), the bar says the server's sentence alone, never that it may have recorded something.
TEST_F(StaffTest, ARefusedSwitchIsSaidAsTheServersSentenceAlone)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    // before brings the server into the state that refuses, said is the full text the bar must
    // show. Both cases then take the same steps on the same open page.
    struct Case {
        const char *name;
        std::function<void()> before;
        QString said;
    };
    const Case cases[] = {
        { "the server out of order",
            [this] {
                standin.injectFault({ .method = "POST",
                    .path = QStringLiteral("/api/auth/pin-switch"),
                    .status = 503,
                    .message = QStringLiteral("الخادم مشغول") });
            },
            QStringLiteral("الخادم مشغول") },
        { "locked after five wrong PINs",
            [this] {
                // The wrong tries go straight to the server under the employee's token, so the
                // page itself has seen none of them. It then sends 1234, the PIN that the next
                // test switches with, and is still refused: the lock answers, not the PIN.
                for (int i = 0; i < 5; ++i) {
                    standin.call("POST", QStringLiteral("/auth/pin-switch"),
                        QJsonObject { { "userId", kManagerId }, { "pin", "9999" } }, token());
                }
            },
            QStringLiteral("أُوقف التبديل بالرمز مؤقتاً بعد محاولات خاطئة متكررة، حاول بعد قليل") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        QLineEdit *field = openPinFor(screen, nameOf(kManagerId));
        typeInto(field, QStringLiteral("1234"));
        pressEnter(field);
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, c.said));
        EXPECT_EQ(state->userId(), kEmployeeId);
        EXPECT_EQ(navigator->topPage(), screen);
    }
}

TEST_F(StaffTest, RightPinHandsTheDeviceOverAndStartsFromALoneDashboard)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    const QString oldToken = token();
    // Pages of the previous user that must not survive the switch.
    navigateToAppSection(navigator->topPage(), AppSection::workShift);
    navigator->push(new QLabel(QStringLiteral("صفحة سابقة")));
    navigator->replace(new QWidget);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    const QString managerName = nameOf(kManagerId);

    // From before the PIN is typed to the end of the test, so that the dialog, the request and
    // what the switch starts are all covered.
    LogCapture log;
    QLineEdit *field = openPinFor(screen, managerName);
    // The leading space is typed on purpose: the body checked below holds "1234", so the trimmed
    // text is what goes to the server.
    typeInto(field, QStringLiteral(" 1234"));
    pressEnter(field);
    ASSERT_TRUE(spinUntil([this] { return state->userId() == kManagerId; }));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("أهلاً ") + managerName));
    expectLoneDashboardWithShiftPrompt();

    const QJsonArray sent = pinSwitches();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent[0]), (QJsonObject { { "userId", kManagerId }, { "pin", "1234" } }));

    // The next request goes out under the new token; the old one is refused from now on.
    const QString newToken = token();
    EXPECT_NE(newToken, oldToken);
    // Emptied after the switch, so that the one request to /auth/me found below is the one made
    // here and its header shows which token the client now uses.
    standin.clearRequests();
    auto profile = state->api().myProfile();
    const QJsonObject me = await(std::move(profile));
    EXPECT_EQ(me.value(QStringLiteral("id")).toString(), kManagerId);
    const QJsonArray asked = standin.awaitRequests(QStringLiteral("/api/auth/me"), QByteArray(), 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][QStringLiteral("headers")][QStringLiteral("authorization")].toString(),
        QStringLiteral("Bearer ") + newToken);
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, oldToken).status, 401);

    // Looks for the quoted key as it stands in a JSON body, and for the digits after a space. Bare
    // digits would also match inside a longer number, such as 981234.
    for (const QString &line : LogCapture::lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("\"pin\""))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral(" 1234"))) << line.toStdString();
    }
}

TEST_F(StaffTest, WrongPinShowsTheServersMessageAndKeepsEverything)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    const QString before = token();
    // The page pointers themselves, so the comparison later shows the same pages in the same
    // order, and not merely as many of them.
    const QList<QWidget *> pages = navigator->pages();

    LogCapture log;
    QLineEdit *field = openPinFor(screen, nameOf(kManagerId));
    // Five digits pass the dialog's length check, so it is the server that refuses them. They are
    // also unlike the seed's PIN, so the search through the log looks for what was typed here.
    typeInto(field, QStringLiteral("86420"));
    pressEnter(field);
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("الرمز غير صحيح")));
    EXPECT_EQ(pinSwitches().size(), 1);
    EXPECT_EQ(state->userId(), kEmployeeId);
    EXPECT_EQ(token(), before);
    EXPECT_EQ(navigator->pages(), pages);
    EXPECT_EQ(navigator->topPage(), screen);
    EXPECT_EQ(navigator->overlayCount(), 0);
    // Ended also after a refusal; a page still switching would have its request counted as under
    // way although the answer is in.
    EXPECT_FALSE(screen->switching());
    // The session still works.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/auth/me"), std::nullopt, before).status, 200);
    for (const QString &line : LogCapture::lines())
        EXPECT_FALSE(line.contains(QStringLiteral("86420")) || line.contains(QStringLiteral("\"pin\"")))
            << line.toStdString();
}

TEST_F(StaffTest, SwitchThatLandsAfterThePageWasLeftStillClosesEverything)
{
    openWindow();
    signIn(kEmployee, kEmployeeId);
    SwitchUserScreen *screen = openSwitchUser();
    ASSERT_NE(screen, nullptr);
    // Holds the request for a second and a half, time enough to leave the page and open others
    // while it runs.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/auth/pin-switch"), .delayMs = 1500 });
    QLineEdit *field = openPinFor(screen, nameOf(kManagerId));
    typeInto(field, QStringLiteral("1234"));
    pressEnter(field);
    // The server must have the request before the page is left; otherwise the test could leave
    // before anything was sent and would not meet the case it is about.
    ASSERT_TRUE(spinUntil([this] { return pinSwitches().size() == 1; }));

    // Meanwhile the user goes elsewhere and opens more.
    QPointer<SwitchUserScreen> gone(screen);
    navigateToAppSection(navigator->topPage(), AppSection::workShift);
    navigator->push(new QLabel(QStringLiteral("صفحة أخرى")));
    navigator->showDialog(new QLabel(QStringLiteral("نافذة مفتوحة")));
    ASSERT_TRUE(spinUntil([&] { return gone.isNull(); }));
    EXPECT_EQ(state->userId(), kEmployeeId);

    ASSERT_TRUE(spinUntil([this] { return state->userId() == kManagerId; }));
    expectLoneDashboardWithShiftPrompt();
    // The greeting belonged to the page that was left.
    EXPECT_FALSE(navigator->currentSnackBarText().startsWith(QStringLiteral("أهلاً")));
}

// ----- the work shift -----

TEST_F(StaffTest, ElapsedTimeOnTheInjectedClock)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    auto opening = state->startWorkShift();
    await(std::move(opening));
    ASSERT_TRUE(state->workShiftStartedAt().has_value());
    // The start time as the state holds it. The cases count from it, so they do not depend on when
    // the test runs.
    const QDateTime started = *state->workShiftStartedAt();
    // Whole minutes, rounded down: 59 seconds are "0 د". 5400 seconds are 90 minutes, "1 س 30 د";
    // at 7200 seconds no minutes remain and that part is left out, "2 س".
    const QList<std::pair<qint64, QString>> cases {
        { 45 * 60, QStringLiteral("45 د") },
        { 90 * 60, QStringLiteral("1 س 30 د") },
        { 120 * 60, QStringLiteral("2 س") },
        { 59, QStringLiteral("0 د") },
    };
    for (const auto &[seconds, text] : cases) {
        // Set before the page is opened, so the text is right when first shown, without a tick.
        // The last case puts the clock back from two hours to 59 seconds, which set allows, as it
        // gives a moment and not a step.
        clock.set(started.addSecs(seconds));
        WorkShiftScreen *screen = openWorkShift();
        QWidget *card = find(screen, QStringLiteral("shiftCard"));
        EXPECT_EQ(labelText(find(card, QStringLiteral("shiftElapsedRow")), "kvValue"), text) << seconds;
        EXPECT_EQ(labelText(find(card, QStringLiteral("shiftStartedRow")), "kvValue"), formatDate(started));
        EXPECT_EQ(find<UxBadge>(card, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("على رأس العمل"));
        EXPECT_EQ(find<UxBadge>(card, QStringLiteral("shiftStatusBadge"))->tone(), UxTone::success);
    }
}

TEST_F(StaffTest, MinuteTickMovesOnlyTheElapsedLabelAndStopsWithThePage)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    auto opening = state->startWorkShift();
    await(std::move(opening));
    clock.set(state->workShiftStartedAt()->addSecs(45 * 60));
    // Compared with the number before, because timers other than the page's may be running. The
    // page adds one and, once deleted, takes it away again.
    const int timersBefore = timers.activeCount();
    WorkShiftScreen *screen = openWorkShift();
    EXPECT_EQ(timers.activeCount(), timersBefore + 1);
    // This pointer is kept through the ticks. That its label changes shows the row was updated in
    // place; a page that built its content anew would have replaced it.
    QWidget *elapsedRow = find(screen, QStringLiteral("shiftElapsedRow"));
    EXPECT_EQ(labelText(elapsedRow, "kvValue"), QStringLiteral("45 د"));

    const int loads = screen->view()->loadCount();
    QWidget *content = screen->view()->content();
    const QString started = labelText(find(screen, QStringLiteral("shiftStartedRow")), "kvValue");
    standin.clearRequests();
    // Moves the clock and fires the timers that fall due: 45 minutes become 46. The 14 minutes
    // after that make 60, shown as "1 س".
    timers.advance(60s);
    settle();
    EXPECT_EQ(labelText(elapsedRow, "kvValue"), QStringLiteral("46 د"));
    timers.advance(14min);
    settle();
    EXPECT_EQ(labelText(elapsedRow, "kvValue"), QStringLiteral("1 س"));
    EXPECT_EQ(screen->view()->loadCount(), loads);
    EXPECT_EQ(screen->view()->content(), content);
    EXPECT_EQ(labelText(find(screen, QStringLiteral("shiftStartedRow")), "kvValue"), started);
    EXPECT_TRUE(standin.requests().isEmpty());

    QPointer<WorkShiftScreen> page(screen);
    navigator->replace(new QWidget);
    ASSERT_TRUE(spinUntil([&] { return page.isNull(); }));
    EXPECT_EQ(timers.activeCount(), timersBefore);
}

TEST_F(StaffTest, StartAndEndWithAndWithoutANote)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    // Both rounds share one session, so the first has to end its shift for the second to begin off
    // duty. The first note is empty, and its requests must then carry an empty object, not a note
    // without text.
    for (const QString &note : { QString(), QStringLiteral("تسليم الصندوق") }) {
        SCOPED_TRACE(note.toStdString());
        WorkShiftScreen *screen = openWorkShift();
        EXPECT_FALSE(find(screen, QStringLiteral("shiftElapsedRow"))->isVisibleTo(screen));
        EXPECT_EQ(labelText(screen, "shiftUserName"), state->userName().value_or(QString()));
        EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
        EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->tone(), UxTone::neutral);
        // The heading counts finished shifts. It must stay the same after the start, when the new
        // shift is still open, and change after the end.
        const QString heading = labelText(screen, "historyHeading");
        const int loads = screen->view()->loadCount();
        standin.clearRequests();

        click(find(screen, QStringLiteral("startShiftButton")));
        ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
        settle();
        typeInto(find<QLineEdit>(navigator->topOverlay(), QStringLiteral("promptField")), note);
        pressEnter(find<QLineEdit>(navigator->topOverlay(), QStringLiteral("promptField")));
        // Waits in two steps: for the state to know the shift and the button's work to end, then
        // for the list to finish its refresh. Reading the load count between the two could find a
        // load still under way.
        ASSERT_TRUE(spinUntil([&] { return state->workShiftId().has_value() && !screen->busy(); }));
        ASSERT_TRUE(spinUntil(
            [&] { return screen->view()->phase() == AsyncViewBase::Phase::content && !screen->view()->refreshing(); }));
        settle();
        const QJsonArray opens = standin.awaitRequests(QStringLiteral("/api/me/shifts/open"), "POST", 1);
        ASSERT_EQ(opens.size(), 1);
        const QJsonObject openBody = note.isEmpty() ? QJsonObject {} : QJsonObject { { "openNote", note } };
        EXPECT_EQ(bodyOf(opens[0]), openBody);
        // The list was shown again once, in place.
        EXPECT_EQ(screen->view()->loadCount(), loads + 1);
        // Stays at zero because the list was refreshed after a write; this counter rises when the
        // page is reloaded with F5.
        EXPECT_EQ(screen->reloadCounter(), 0);
        EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("على رأس العمل"));
        EXPECT_EQ(labelText(screen, "historyHeading"), heading);

        // The server's clock is moved, not the injected one, so the 1 hour 30 in the message is
        // the length the server measured.
        standin.advanceClock(90min);
        click(find(screen, QStringLiteral("endShiftButton")));
        ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
        settle();
        typeInto(find<QLineEdit>(navigator->topOverlay(), QStringLiteral("promptField")), note);
        click(find(navigator->topOverlay(), QStringLiteral("promptConfirm")));
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("انتهى الدوام — المدّة 1 س 30 د")));
        ASSERT_TRUE(spinUntil([&] { return !state->workShiftId() && !screen->busy(); }));
        ASSERT_TRUE(spinUntil(
            [&] { return screen->view()->phase() == AsyncViewBase::Phase::content && !screen->view()->refreshing(); }));
        settle();
        QJsonArray closes;
        // The shift's id stands in the middle of the path, so the requests are taken by their
        // beginning and the close is picked out by its ending. There may be more than one because
        // of the renewed token, and a repeated one must carry the same note.
        for (const QJsonValue &r : standin.requests(QStringLiteral("/api/me/shifts/"), "POST")) {
            if (r[QStringLiteral("path")].toString().endsWith(QLatin1String("/close")))
                closes.append(r);
        }
        // The server's clock moved past the access token's life: the client renews it and sends again.
        ASSERT_FALSE(closes.isEmpty());
        const QJsonObject closeBody = note.isEmpty() ? QJsonObject {} : QJsonObject { { "closeNote", note } };
        for (const QJsonValue &close : closes)
            EXPECT_EQ(bodyOf(close), closeBody);
        EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
        EXPECT_NE(labelText(screen, "historyHeading"), heading);
        // A bar left from this round could be taken for one of the next.
        testing_support::clearSnackBars(*navigator);
    }
}

// A shift ended as its page is left: the server closes it and the state follows, and the page, closed
// and not yet deleted when the answer lands, says nothing and loads nothing again.
TEST_F(StaffTest, AShiftEndedAsItsPageIsLeftTouchesNothingOfThePage)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    await(state->startWorkShift());
    WorkShiftScreen *screen = openWorkShift();
    standin.clearRequests();
    // The answer is held back for 800 ms, so that the page can be replaced between the request and
    // its reply.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/shifts/{id}/close"), .delayMs = 800 });
    click(find(screen, QStringLiteral("endShiftButton")));
    ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
    settle();
    click(find(navigator->topOverlay(), QStringLiteral("promptConfirm")));
    ASSERT_EQ(standin.awaitRequests(QStringLiteral("/api/me/shifts/"), "POST", 1).size(), 1);
    const int loads = screen->view()->loadCount();
    const QPointer<WorkShiftScreen> left(screen);
    navigator->replace(new QWidget);
    // Runs the loop but leaves closed pages undeleted. An ordinary wait could delete the page
    // first, and then there would be nothing left on which to see a late load or message. The
    // ASSERT on left below confirms that the page still exists.
    ASSERT_TRUE(testing_support::spinKeepingClosedPages([this] { return !state->workShiftId(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->view()->loadCount(), loads);
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    // Carries out the held-back deletion now, and shows that the page was only waiting for it and
    // that nothing else keeps it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
}

TEST_F(StaffTest, CancellingTheNoteStartsNothing)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    WorkShiftScreen *screen = openWorkShift();
    const int loads = screen->view()->loadCount();
    click(find(screen, QStringLiteral("startShiftButton")));
    ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
    settle();
    click(find(navigator->topOverlay(), QStringLiteral("promptCancel")));
    settle();
    EXPECT_EQ(navigator->overlayCount(), 0);
    // The dialog is part of the start, so cancelling it must also release the page; otherwise its
    // button would stay blocked.
    EXPECT_FALSE(screen->busy());
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/shifts/open")).isEmpty());
    EXPECT_EQ(screen->view()->loadCount(), loads);
}

TEST_F(StaffTest, ShiftEndedElsewhereShowsAtOnce)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    auto opening = state->startWorkShift();
    await(std::move(opening));
    WorkShiftScreen *screen = openWorkShift();
    EXPECT_TRUE(find(screen, QStringLiteral("endShiftButton"))->isVisibleTo(screen));
    EXPECT_TRUE(find(screen, QStringLiteral("cashDrawerNote"))->isVisibleTo(screen));
    const int loads = screen->view()->loadCount();

    // The drawer's switch ends it through the same state. Open or closed comes from the state; the list,
    // which follows the shifts, loads again to show the shift that ended.
    auto ending = state->endWorkShift();
    await(std::move(ending));
    ASSERT_TRUE(spinUntil([&] {
        return screen->view()->loadCount() > loads && screen->view()->phase() == AsyncViewBase::Phase::content
            && !screen->view()->refreshing();
    }));
    settle();
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
    EXPECT_TRUE(find(screen, QStringLiteral("startShiftButton"))->isVisibleTo(screen));
    EXPECT_FALSE(find(screen, QStringLiteral("endShiftButton"))->isVisibleTo(screen));
    EXPECT_FALSE(screen->findChildren<QWidget *>(QStringLiteral("shiftTile")).isEmpty());
}

// The drawer's switch belongs to the window, not to the page it is opened over: ended from the drawer
// of the work-shift page itself, the shift's end is news to that page, which shows it at once.
TEST_F(StaffTest, ShiftEndedFromTheDrawerShowsOnThePageUnderIt)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    auto opening = state->startWorkShift();
    await(std::move(opening));
    WorkShiftScreen *screen = openWorkShift();
    const int loads = screen->view()->loadCount();

    AppDrawer *drawer = shell_test::openDrawer(shell_test::frameOf(*navigator));
    ASSERT_NE(drawer, nullptr);
    auto *toggle = drawer->findChild<WorkShiftToggle *>();
    ASSERT_NE(toggle, nullptr);
    // The toggle holds a switch, and the click goes to the button inside it. The dialog that
    // follows is named endShiftDialog; the tests that end a shift from the page answer a prompt
    // with a note field instead.
    click(toggle->shiftSwitch()->switchButton());
    ASSERT_TRUE(spinUntil([&] {
        return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String("endShiftDialog");
    }));
    ASSERT_TRUE(shell_test::pressDialogAction(navigator->topOverlay(), QStringLiteral("إنهاء الدوام")));
    ASSERT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("انتهى الدوام"), true));
    ASSERT_TRUE(spinUntil([&] {
        return screen->view()->loadCount() > loads && screen->view()->phase() == AsyncViewBase::Phase::content
            && !screen->view()->refreshing();
    }));
    settle();
    EXPECT_FALSE(screen->findChildren<QWidget *>(QStringLiteral("shiftTile")).isEmpty());
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
}

TEST_F(StaffTest, RefusedStartShowsTheServersMessageAndClearsTheBusyState)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    // A shift this device does not know of is already open on the server.
    ASSERT_EQ(standin.call("POST", QStringLiteral("/me/shifts/open"), QJsonObject {}, token()).status, 201);
    WorkShiftScreen *screen = openWorkShift();
    // The delay keeps the button busy long enough to be looked at. The request itself is handled
    // as usual, so the refusal is the server's own.
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/shifts/open"), .delayMs = 800 });
    click(find(screen, QStringLiteral("startShiftButton")));
    ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
    settle();
    pressEnter(find<QLineEdit>(navigator->topOverlay(), QStringLiteral("promptField")));
    ASSERT_TRUE(spinUntil([&] { return screen->busy(); }));
    auto *start = find<UxButton>(screen, QStringLiteral("startShiftButton"));
    EXPECT_TRUE(start->busy());
    EXPECT_FALSE(start->isEnabled());

    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("لديك وردية جارية بالفعل")));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    // Looked up again, because the card may have been built anew since the press and the old
    // pointer would then be dangling.
    start = find<UxButton>(screen, QStringLiteral("startShiftButton"));
    EXPECT_FALSE(start->busy());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(state->workShiftId().has_value());
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
}

TEST_F(StaffTest, RefreshLoadsTheShiftFirstAndShowsAShiftTheManagementClosed)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    auto opening = state->startWorkShift();
    await(std::move(opening));
    // A copy, because the id is still needed for the close and the state drops it once the shift
    // is known to be over.
    const QString shiftId = *state->workShiftId();
    WorkShiftScreen *screen = openWorkShift();
    // The seed's finished shift: eight hours, ended by its user.
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("ورديات سابقة (1)"));
    EXPECT_EQ(labelText(find(screen, QStringLiteral("shiftTile")), "shiftDuration"), QStringLiteral("8 س"));
    EXPECT_EQ(screen->findChildren<UxBadge *>(QStringLiteral("forcedCloseBadge")).size(), 0);

    // Closed under the manager's token and not its owner's, which is what earns it the badge. The
    // page has not been told, so it goes on showing the shift as open until F5.
    ASSERT_EQ(standin
                  .call("POST", QStringLiteral("/me/shifts/") + shiftId + QStringLiteral("/close"), QJsonObject {},
                      standin.accessToken(kManager))
                  .status,
        200);
    standin.clearRequests();
    QTest::keyClick(plain.get(), Qt::Key_F5);
    ASSERT_TRUE(spinUntil(
        [&] { return screen->reloadCounter() == 1 && screen->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    // The path matches by its beginning, so both reads are found, in the order they were made: the
    // current shift, then the list. Exactly two also shows that neither was read twice.
    const QJsonArray asked = standin.awaitRequests(QStringLiteral("/api/me/shifts"), "GET", 2);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0][QStringLiteral("path")].toString(), QStringLiteral("/api/me/shifts/current"));
    EXPECT_EQ(asked[1][QStringLiteral("path")].toString(), QStringLiteral("/api/me/shifts"));
    EXPECT_FALSE(state->workShiftId().has_value());
    EXPECT_EQ(find<UxBadge>(screen, QStringLiteral("shiftStatusBadge"))->label(), QStringLiteral("خارج الدوام"));
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("ورديات سابقة (2)"));
    const QList<UxBadge *> forced = screen->findChildren<UxBadge *>(QStringLiteral("forcedCloseBadge"));
    // One badge for two finished shifts: the seed's shift, which its user ended, must not have it.
    ASSERT_EQ(forced.size(), 1);
    EXPECT_EQ(forced[0]->label(), QStringLiteral("أُنهيت بواسطة الإدارة"));
    EXPECT_EQ(forced[0]->tone(), UxTone::warning);
}

// One press of the page's start or end reads each thing the page shows at most once: the list of shifts
// after a write the server holds or may hold, and the open shift only when the write's answer was lost
// (otherwise its reply says it); a refusal changed nothing and reads nothing.
TEST_F(StaffTest, OnePressReadsEachThingThePageShowsOnce)
{
    openPlain();
    signIn(kEmployee, kEmployeeId);
    const auto openOnServer = [this] {
        ASSERT_EQ(standin.call("POST", QStringLiteral("/me/shifts/open"), QJsonObject {}, token()).status, 201);
    };
    // Asks the server for the open shift's id, since the state never learned of a shift opened by
    // openOnServer.
    const auto closeOnServer = [this] {
        const QString id = standin.call("GET", QStringLiteral("/me/shifts/current"), std::nullopt, token())
                               .object()
                               .value(QStringLiteral("id"))
                               .toString();
        ASSERT_EQ(
            standin.call("POST", QStringLiteral("/me/shifts/") + id + QStringLiteral("/close"), QJsonObject {}, token())
                .status,
            200);
    };
    // before prepares the server and after clears up behind the case. lists and currents are how
    // many times one press may read the list and the open shift.
    struct Case {
        const char *name;
        const char *button;
        std::function<void()> before;
        std::function<void()> after;
        int lists;
        int currents;
    };
    // The order counts, as each case begins where the last one stopped. The refused start removes
    // its own shift, the plain start leaves one open, the end closes that one, and so the last
    // start finds nobody on duty.
    const Case cases[] = {
        { "a refused start", "startShiftButton", openOnServer, closeOnServer, 0, 0 },
        { "a start", "startShiftButton", [] {}, [] {}, 1, 0 },
        { "an end", "endShiftButton", [] {}, [] {}, 1, 0 },
        { "a start whose answer a gateway lost", "startShiftButton",
            [this] {
                standin.injectFault({ .method = "POST",
                    .path = QStringLiteral("/api/me/shifts/open"),
                    .status = 503,
                    .message = QStringLiteral("غير متاح"),
                    .afterHandler = true });
            },
            [] {}, 1, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        WorkShiftScreen *screen = openWorkShift();
        const int loads = screen->view()->loadCount();
        standin.clearRequests();
        click(find(screen, QString::fromLatin1(c.button)));
        ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() != nullptr; }));
        settle();
        pressEnter(find<QLineEdit>(navigator->topOverlay(), QStringLiteral("promptField")));
        // Needed before the wait below. For the refused start no load is expected, so that
        // condition would already hold before the press had sent anything.
        ASSERT_EQ(standin.awaitRequests(QStringLiteral("/api/me/shifts/"), "POST", 1).size(), 1);
        ASSERT_TRUE(spinUntil([&] {
            return !screen->busy() && screen->view()->loadCount() >= loads + c.lists && !screen->view()->refreshing()
                && screen->view()->phase() == AsyncViewBase::Phase::content;
        }));
        settle();
        int lists = 0;
        int currents = 0;
        for (const QJsonValue &r : standin.requests(QStringLiteral("/api/me/shifts"), "GET")) {
            const QString path = r[QStringLiteral("path")].toString();
            // A comparison adds 1 or 0. The full paths are compared because the request filter,
            // which goes by the beginning, gives both kinds.
            lists += path == QLatin1String("/api/me/shifts");
            currents += path == QLatin1String("/api/me/shifts/current");
        }
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(currents, c.currents);
        EXPECT_EQ(screen->view()->loadCount(), loads + c.lists);
        standin.clearFaults();
        testing_support::clearSnackBars(*navigator);
        c.after();
    }
}

// An end reply without a length, and a list with open, closed and unmeasured shifts.
TEST_F(StaffTest, EndReplyWithoutDurationAndAListOfMixedShifts)
{
    // Answers by the end of the path, so the three shift paths do not get in each other's way:
    // ".../shifts/current" does not end in "/me/shifts". The two closed shifts differ in their
    // length: one has none, the other has it as text.
    ScriptedServer server([](const ScriptedServer::Request &r) {
        using Response = ScriptedServer::Response;
        if (r.target.endsWith("/me/shifts/current"))
            return Response::json(200, R"({"id": "s1", "status": "open", "startedAt": "2026-03-05T06:00:00Z"})");
        if (r.target.endsWith("/me/shifts"))
            return Response::json(200, R"([{"id": "s1", "status": "open", "startedAt": "2026-03-05T06:00:00Z"},
                {"id": "s0", "status": "closed", "startedAt": "2026-03-04T06:00:00Z"},
                {"id": "s-1", "status": "closed", "startedAt": "2026-03-03T06:00:00Z", "durationMinutes": "135"}])");
        if (r.target.endsWith("/close"))
            return Response::json(200, R"({"id": "s1", "status": "closed"})");
        return Response::json(200, "{}");
    });
    ASSERT_TRUE(server.listen());
    AppHarness app(server.baseUrl());
    app.api.accessToken = QStringLiteral("A");
    auto load = app.state.loadCurrentWorkShift();
    await(std::move(load));
    ASSERT_EQ(app.state.workShiftId(), QStringLiteral("s1"));
    RootNavigator nav([] { return new QWidget; });
    nav.setAppState(&app.state);
    testing_support::holdSnackBars(nav);
    nav.resize(420, 900);
    nav.show();
    auto *screen = new WorkShiftScreen(app.state);
    nav.replace(screen);
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    // Two of three: the open shift s1 is not counted among the earlier ones.
    EXPECT_EQ(labelText(screen, "historyHeading"), QStringLiteral("ورديات سابقة (2)"));
    QStringList lengths;
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("shiftDuration")))
        lengths << label->text();
    // s0 has no length and gets a dash. The text "135" is read as a number: 135 minutes are 2
    // hours and 15.
    EXPECT_EQ(lengths, (QStringList { QStringLiteral("—"), QStringLiteral("2 س 15 د") }));
    // Without a name from the server the card names the account.
    EXPECT_EQ(labelText(screen, "shiftUserName"), QStringLiteral("حسابي"));

    click(find(screen, QStringLiteral("endShiftButton")));
    ASSERT_TRUE(spinUntil([&] { return nav.topOverlay() != nullptr; }));
    settle();
    pressEnter(find<QLineEdit>(nav.topOverlay(), QStringLiteral("promptField")));
    // The close was accepted, so the bar still says that the shift ended and puts the dash where
    // the length would be.
    EXPECT_TRUE(testing_support::showsSnackBar(nav, QStringLiteral("انتهى الدوام — المدّة —")));
}

// ----- the look -----

TEST_F(StaffTest, Screenshots)
{
    // The width is also kept as text for the names of the pictures, so each of the four rounds
    // writes its own set.
    const std::pair<const char *, QSize> widths[] = { { "420", { 420, 900 } }, { "1280", { 1280, 900 } } };
    openWindow();
    signIn(kEmployee, kEmployeeId);
    // Every round runs in the same session, so it has to leave no dialog and no open shift behind:
    // the next one begins with the roster and then takes a picture of the closed shift.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto &[width, size] : widths) {
            window->resize(size);
            SwitchUserScreen *screen = openSwitchUser();
            ASSERT_NE(screen, nullptr);
            testing_support::savePng(window.get(), QStringLiteral("switch-user-%1-%2").arg(look, width));
            QLineEdit *field = openPinFor(screen, nameOf(kManagerId));
            typeInto(field, QStringLiteral("12"));
            settle();
            testing_support::savePng(window.get(), QStringLiteral("switch-user-pin-%1-%2").arg(look, width));
            // Right to left: the avatar at the right of its card, the chevron at the left.
            QWidget *card = cardOf(screen, nameOf(kManagerId));
            // Positions are mapped to the card, as the avatar may sit in a layout of its own, and
            // compared with the card's middle, which holds at either width.
            EXPECT_GT(find(card, QStringLiteral("rosterAvatar"))->mapTo(card, QPoint()).x(), card->width() / 2);
            EXPECT_LT(find(card, QStringLiteral("rosterChevron"))->mapTo(card, QPoint()).x(), card->width() / 2);
            click(find(navigator->topOverlay(), QStringLiteral("pinCancel")));
            settle();

            WorkShiftScreen *shift = openWorkShift();
            testing_support::savePng(window.get(), QStringLiteral("work-shift-closed-%1-%2").arg(look, width));
            // Content wider than the window would have to be scrolled sideways.
            EXPECT_LE(find<QScrollArea>(shift, QStringLiteral("workShiftContent"))->widget()->width(), size.width());
            auto opening = state->startWorkShift();
            await(std::move(opening));
            // 94 minutes, and the 60 seconds that follow make 95, so the picture shows "1 س 35 د"
            // and the tick has run once.
            clock.set(state->workShiftStartedAt()->addSecs(94 * 60));
            timers.advance(60s);
            // The list, which follows the shifts, loads again for the shift that began.
            ASSERT_TRUE(spinUntil([&] { return shift->findChild<QWidget *>(QStringLiteral("shiftElapsedRow")); }));
            settle();
            EXPECT_EQ(labelText(find(shift, QStringLiteral("shiftElapsedRow")), "kvValue"), QStringLiteral("1 س 35 د"));
            testing_support::savePng(window.get(), QStringLiteral("work-shift-open-%1-%2").arg(look, width));
            QWidget *badge = find(shift, QStringLiteral("shiftStatusBadge"));
            QWidget *shiftCard = find(shift, QStringLiteral("shiftCard"));
            EXPECT_LT(badge->mapTo(shiftCard, QPoint()).x(), shiftCard->width() / 2);
            // A manager ends it after 50 minutes: the next pictures show the mark of such a shift.
            standin.advanceClock(50min);
            ASSERT_EQ(
                standin
                    .call("POST", QStringLiteral("/me/shifts/") + *state->workShiftId() + QStringLiteral("/close"),
                        QJsonObject {}, standin.accessToken(kManager))
                    .status,
                200);
            // The close went past the app, so the page is told to load anew; the state then drops
            // the shift and the next round can start one.
            auto reloading = shift->reloadAll();
            testing_support::awaitValue(std::move(reloading));
            ASSERT_FALSE(state->workShiftId().has_value());
        }
    }
    AppTheme::apply(*qApp, false);
}

} // namespace
