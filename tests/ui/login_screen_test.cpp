// The sign-in page: how it fills, checks and sends the form, the keyboard path a cashier uses, and
// the sign-in against the real stand-in.
#include "app.h"
#include "screens/login/login_screen.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "widgets/navigator.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
using testing_support::spinUntil;
using Response = ScriptedServer::Response;

namespace {

const QString kRefused = QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة");

// Null when the navigator's top page is not a RootScreen.
RootScreen *rootOf(EmployeeApp &window)
{
    return qobject_cast<RootScreen *>(window.navigator()->topPage());
}

// Null both when there is no root on top and when the root is showing something other than the
// sign-in page, so a test that gets a pointer also knows which page is up.
LoginScreen *loginOf(EmployeeApp &window)
{
    RootScreen *root = rootOf(window);
    return root ? qobject_cast<LoginScreen *>(root->current()) : nullptr;
}

// A window over its own state, restored first (so the page reads the saved sign-in), shown and
// active, at the login page.
struct Window {
    // The comma expression drops the result of the restore and yields true, so the flag says only
    // that the wait is over, not that a session was found.
    explicit Window(AppState &state, QSize size = { 420, 780 })
        : restored((await(state.restoreSession()), true)), app(state)
    {
        app.resize(size);
        app.show();
        app.activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // several tests read the focus or type into it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app));
        QApplication::processEvents();
    }
    LoginScreen *login() { return loginOf(app); }
    // Must stay declared before app: members are built in declaration order, and this is what
    // makes the restore run before the EmployeeApp is constructed.
    bool restored;
    EmployeeApp app;
};

// A server that refuses every sign-in and keeps what was sent.
struct LoginFixture : ::testing::Test {
    // The message goes into the JSON without escaping, which works because kRefused holds no
    // quotes or backslashes.
    ScriptedServer server { [](const ScriptedServer::Request &) {
        return Response::json(401, QStringLiteral(R"({"message": "%1"})").arg(kRefused).toUtf8());
    } };
    // Built in SetUp, since the server's address is needed first. Declared after server, so it is
    // destroyed before it.
    std::unique_ptr<AppHarness> harness;

    void SetUp() override
    {
        // QSettings outlives a single test, so a phone or theme saved by an earlier one would
        // otherwise change how the page starts.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        harness = std::make_unique<AppHarness>(server.baseUrl());
    }
    // Fills the form, presses Enter in the password field and waits for the sign-in to end; gives
    // the phone that went to the server, or none when nothing was sent.
    std::optional<QString> send(LoginScreen *login, const QString &phone, const QString &password)
    {
        login->phoneField()->setText(phone);
        login->passwordField()->setText(password);
        // Several sends share one server, so a new request is recognised by growth of the list
        // rather than by its being non-empty.
        const qsizetype before = server.requests.size();
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        // A form that fails its checks never turns busy, so the wait ends at once; a form that was
        // sent holds it until the refusal has come back.
        EXPECT_TRUE(spinUntil([&] { return !login->busy(); }));
        if (server.requests.size() == before)
            return std::nullopt;
        // A body without a phone gives an empty string here, which stays distinct from nullopt for
        // nothing sent.
        return QJsonDocument::fromJson(server.requests.last().body).object().value("phone").toString();
    }
    // Picks a country as a user would, through the list that opens over the page. ASSERT leaves
    // only this helper, not the test that called it.
    void choose(EmployeeApp &window, LoginScreen *login, const QString &isoCode)
    {
        testing_support::click(login->countryField());
        ASSERT_TRUE(spinUntil([&] { return window.navigator()->topOverlay() != nullptr; }));
        // Rows are found by object name, the prefix plus the ISO code, for example countryRow-SA.
        auto *row = window.navigator()->topRoute()->findChild<QWidget *>(QStringLiteral("countryRow-") + isoCode);
        ASSERT_NE(row, nullptr);
        testing_support::click(row);
        ASSERT_TRUE(spinUntil([&] { return login->country().isoCode == isoCode; }));
        // The choice can take effect before the list has closed; waiting for the overlay to go
        // keeps later keys and clicks from meeting it.
        ASSERT_TRUE(spinUntil([&] { return window.navigator()->overlayCount() == 0; }));
    }
};

TEST_F(LoginFixture, ThePhoneIsSentWithItsDialCode)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    ASSERT_NE(login, nullptr);
    // Local numbers lose separators and a leading 0 and gain the country's code: 0944 123 456
    // becomes 944123456, then +963944123456. A number starting with + or 00 carries its own code,
    // so 00 44 20 7946 0958 becomes +442079460958 although Syria is selected.
    struct Case {
        const char *typed;
        const char *sent;
    };
    // clang-format off
    const Case syria[] = {
        { "0944 123 456", "+963944123456" },
        { "944123456", "+963944123456" },
        { " 00963 944-123-456 ", "+963944123456" },
        { "+963 (944) 123 456", "+963944123456" },
        { "+44 20 7946 0958", "+442079460958" },
        { "00 44 20 7946 0958", "+442079460958" },
    };
    // clang-format on
    for (const Case &c : syria)
        EXPECT_EQ(send(login, QString::fromLatin1(c.typed), QStringLiteral("demo1234")), QString::fromLatin1(c.sent))
            << c.typed;
    // Every refusal is shown with the server's words; the fields keep what was typed.
    EXPECT_EQ(login->error(), QStringLiteral("فشل تسجيل الدخول: ") + kRefused);
    // This is the last row of the table, still with its spaces and 00 prefix: the cleaned number
    // is sent but never written back to the field.
    EXPECT_EQ(login->phoneField()->text(), "00 44 20 7946 0958");
    EXPECT_EQ(login->passwordField()->text(), "demo1234");
    EXPECT_TRUE(login->signInButton()->isEnabled());
    EXPECT_EQ(login->signInButton()->label(), "دخول");

    // Another country completes a local number with its own code; a full number stays as typed.
    choose(window.app, login, QStringLiteral("SA"));
    // choose() waited on the page's country; this checks that the field shows the same one.
    EXPECT_EQ(login->countryField()->country().dialCode, "+966");
    // The 0 and the spaces go, leaving 501234567, and the chosen +966 goes in front. In the next
    // check the number's own +963 wins over that choice.
    EXPECT_EQ(send(login, QStringLiteral("0501 234 567"), QStringLiteral("demo1234")), "+966501234567");
    EXPECT_EQ(send(login, QStringLiteral("+963 944 123 456"), QStringLiteral("demo1234")), "+963944123456");
}

TEST_F(LoginFixture, TheFormIsCheckedBeforeAnythingIsSent)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    ASSERT_NE(login, nullptr);
    // Each row expects a single message, and the phone is judged first: the second row has a bad
    // password too, yet reports the missing number. Separators alone count as no number. The long
    // number has 16 digits, one more than an international number may have. abc12 is one character
    // short, while demo12! is long enough and fails on its symbol.
    struct Case {
        const char *phone;
        const char *password;
        // A QString, unlike the other two, because the inputs are decoded as Latin-1 and Arabic
        // text would not survive that.
        QString message;
    };
    // clang-format off
    const Case cases[] = {
        { "", "", QStringLiteral("الرقم مطلوب") },
        { "  - ( ) ", "x", QStringLiteral("الرقم مطلوب") },
        { "123", "demo1234", QStringLiteral("صيغة الرقم غير صحيحة") },
        { "000", "demo1234", QStringLiteral("صيغة الرقم غير صحيحة") },
        { "+0944123456", "demo1234", QStringLiteral("صيغة الرقم غير صحيحة") },
        { "+9631234567890123", "demo1234", QStringLiteral("صيغة الرقم غير صحيحة") },
        { "0944123456", "abc12", QStringLiteral("كلمة المرور 6 خانات على الأقل") },
        { "0944123456", "", QStringLiteral("كلمة المرور 6 خانات على الأقل") },
        { "0944123456", "abcdef", QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
        { "0944123456", "123456", QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
        { "0944123456", "demo12!", QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
        // Not trimmed: blanks around the password are characters of it.
        { "0944123456", " demo1234", QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)") },
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(send(login, QString::fromLatin1(c.phone), QString::fromLatin1(c.password)), std::nullopt) << c.phone;
        EXPECT_EQ(login->error(), c.message) << c.phone << " / " << c.password;
        EXPECT_TRUE(testing_support::childOf<QWidget>(login, "loginErrorRow").isVisible());
    }
    // Checked once for the whole table, and it covers requests of any kind, not just sign-ins.
    EXPECT_TRUE(server.requests.isEmpty());
    // A form that passes clears the message before it is sent.
    EXPECT_TRUE(send(login, QStringLiteral("0944123456"), QStringLiteral("demo1234")).has_value());
    EXPECT_EQ(login->error(), QStringLiteral("فشل تسجيل الدخول: ") + kRefused);
}

TEST_F(LoginFixture, ThePhoneFieldTakesOnlyDialCharacters)
{
    Window window(harness->state);
    QLineEdit *phone = window.login()->phoneField();
    phone->clear();
    // Typed key by key, so each character has to get past the field: a, b and x are dropped, while
    // digits, blanks, brackets, plus and minus stay.
    QTest::keyClicks(phone, "0a9b4-4(1)+2 3x");
    EXPECT_EQ(phone->text(), "094-4(1)+2 3");
}

TEST_F(LoginFixture, TheLastSignInFillsTheForm)
{
    // A saved number is split at a known dial code, so +966501234567 gives SA and 501234567. With
    // an unknown code, or no plus at all, the number stays whole and the country is SY.
    struct Case {
        const char *saved;
        const char *country;
        const char *local;
    };
    const Case cases[] = {
        { "+963944123456", "SY", "944123456" },
        { "+966501234567", "SA", "501234567" },
        { "+999123456789", "SY", "+999123456789" }, // no country has this code
        { "0944123456", "SY", "0944123456" },
    };
    // Every row builds a new window over the same state, and the previous window is gone by then,
    // so each one restores from the values just written.
    for (const Case &c : cases) {
        QSettings().setValue("saved_phone", QString::fromLatin1(c.saved));
        // The password comes from the credential store, not from QSettings where the phone is
        // kept.
        harness->credentials.values.insert("saved_password", "demo1234");
        Window window(harness->state);
        LoginScreen *login = window.login();
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->country().isoCode, QString::fromLatin1(c.country)) << c.saved;
        EXPECT_EQ(login->countryField()->country().isoCode, QString::fromLatin1(c.country)) << c.saved;
        EXPECT_EQ(login->phoneField()->text(), QString::fromLatin1(c.local)) << c.saved;
        EXPECT_EQ(login->passwordField()->text(), "demo1234");
        EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
        // A form filled from the last sign-in does not switch remember-me on by itself.
        EXPECT_FALSE(login->remember());
    }
}

TEST_F(LoginFixture, WhileSigningInTheSwitchAndTheButtonDoNothing)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    login->phoneField()->setText("0944123456");
    login->passwordField()->setText("demo1234");

    // The switch and its texts flip the choice while idle.
    QAbstractButton *remember = login->rememberSwitch();
    testing_support::click(remember);
    EXPECT_TRUE(login->remember());
    // The texts beside the switch are a separate widget that must act like the switch itself.
    testing_support::click(login->findChild<QWidget *>("rememberTexts"));
    EXPECT_FALSE(login->remember());
    testing_support::click(remember);
    EXPECT_TRUE(login->remember());

    // The reply cannot arrive before the event loop runs again, so this is the busy page.
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(login->busy());
    EXPECT_EQ(login->signInButton()->label(), "جارٍ الدخول...");
    EXPECT_TRUE(login->signInButton()->busy());
    EXPECT_FALSE(login->signInButton()->isEnabled());
    testing_support::savePng(&window.app, "login-busy");
    testing_support::click(remember);
    testing_support::click(login->findChild<QWidget *>("rememberTexts"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    testing_support::click(login->signInButton());
    EXPECT_TRUE(login->remember());

    ASSERT_TRUE(spinUntil([&] { return !login->busy(); }));
    // Of the two presses of Enter and the click on the button, only the first Enter led to a
    // request.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(login->signInButton()->label(), "دخول");
    EXPECT_TRUE(remember->isEnabled());
}

// Enter signs in from every stop of the form before the sign-in button, as from the password field:
// once, and the remember-me switch keeps its choice.
TEST_F(LoginFixture, EnterAnywhereInTheFormSignsInOnce)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    login->phoneField()->setText("0944123456");
    login->passwordField()->setText("demo1234");
    // The pointers hold for the whole loop because each sign-in is refused and the page stays. The
    // names only label failures.
    const std::pair<const char *, QWidget *> stops[] = {
        { "phone", login->phoneField() },
        { "password", login->passwordField() },
        { "remember-me", login->rememberSwitch() },
        { "sign-in", login->signInButton() },
    };
    for (const auto &[name, stop] : stops) {
        SCOPED_TRACE(name);
        // Focus is given as the Tab key would give it, and the next check makes sure the widget
        // really took it.
        stop->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), stop);
        const qsizetype before = server.requests.size();
        QTest::keyClick(stop, Qt::Key_Return);
        // Both conditions are needed: the request must have arrived, and the page must be idle
        // again before the next stop is tried.
        ASSERT_TRUE(spinUntil([&] { return server.requests.size() > before && !login->busy(); }));
        EXPECT_EQ(server.requests.size(), before + 1);
        // Enter on the switch has to sign in without also flipping it.
        EXPECT_FALSE(login->remember());
    }
}

TEST_F(LoginFixture, TheEyeShowsAndHidesThePassword)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    auto *eye = login->findChild<QAction *>("loginEye");
    ASSERT_NE(eye, nullptr);
    // The eye is an action, so it is triggered directly instead of being clicked at a position.
    eye->trigger();
    EXPECT_TRUE(login->showPassword());
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Normal);
    eye->trigger();
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginFixture, PageScreenshots)
{
    // Saved values fill the form, so the pictures show it in use.
    QSettings().setValue("saved_phone", "+963900000001");
    harness->credentials.values.insert("saved_password", "demo1234");
    for (const char *mode : { "light", "dark" }) {
        // Written before the window is built, so that each window starts in the theme being
        // pictured.
        QSettings().setValue("theme_mode", mode);
        for (const QSize size : { QSize(400, 760), QSize(1280, 800) }) {
            Window window(harness->state, size);
            LoginScreen *login = window.login();
            ASSERT_NE(login, nullptr);
            EXPECT_TRUE(login->versionLine().startsWith("VELMAR · "));
            QApplication::processEvents();
            // Gives names such as login-narrow-light. With the error pictures of the narrow size,
            // one run saves six files.
            const QString name = QStringLiteral("login-%1-%2").arg(size.width() < 600 ? "narrow" : "wide", mode);
            testing_support::savePng(&window.app, name);
            // A readable width in the middle of a wide window; the whole width of a narrow one.
            auto *form = login->findChild<QWidget *>(QStringLiteral("loginForm"));
            if (size.width() >= 600) {
                EXPECT_EQ(form->width(), 480);
                // The form's centre is mapped into the page's coordinates before comparing, with
                // 12 pixels of slack either way.
                EXPECT_NEAR(form->mapTo(login, form->rect().center()).x(), login->rect().center().x(), 12);
            } else {
                EXPECT_GE(form->width(), login->width() - 16);
            }
            if (size.width() < 600) {
                // 123 fails the phone check, so the error row appears without a request.
                send(login, QStringLiteral("123"), QStringLiteral("demo1234"));
                testing_support::savePng(&window.app, name + "-error");
            }
        }
    }
    QSettings().remove("theme_mode");
}

// The whole way through the real stand-in, from the keyboard.
class LoginStandinTest : public StandinTest
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
    }
    std::unique_ptr<AppHarness> harness;
};

// Types into whatever has the focus instead of a named field, so a wrong focus order makes the
// test fail. Some widget must have the focus.
void typeKeys(QString keys)
{
    QTest::keyClicks(QApplication::focusWidget(), keys);
}

TEST_F(LoginStandinTest, ACashierSignsInFromTheKeyboardAndReachesTheHomePage)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    ASSERT_NE(login, nullptr);
    // With no saved sign-in, the cashier can start typing the phone without touching the mouse.
    EXPECT_EQ(QApplication::focusWidget(), login->phoneField());
    typeKeys(QStringLiteral("0900 000 001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), login->passwordField());
    typeKeys(QStringLiteral("demo1234"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(login->busy());

    // The root page stays on top and changes what it shows, so success is read from the root and
    // not from the sign-in page.
    ASSERT_TRUE(spinUntil([&] { return rootOf(window.app)->showing() == RootScreen::Showing::Dashboard; }));
    EXPECT_TRUE(harness->state.isAuthenticated());
    EXPECT_EQ(harness->state.userId(), "u-owner");
    EXPECT_EQ(harness->state.savedPhone(), "+963900000001");
    // Remember-me was left alone, so the user is signed in now but not at the next start.
    EXPECT_FALSE(harness->state.autoLogin());
    const QJsonArray sent = standin.awaitRequests("/api/auth/login", "POST", 1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].toObject().value("body").toString().toUtf8()).object().value("phone"),
        "+963900000001");
}

// Remember-me needs the device's password store (a keyring on Linux): without one the sign-in goes
// on unremembered, and the user is told so instead of finding out at the next start.
TEST_F(LoginStandinTest, RememberMeWithoutAPasswordStoreSaysSoAfterSigningIn)
{
    // Holds for both passes: the store is just as unreachable with remember-me off, but then no
    // message may appear.
    harness->credentials.reachable = false;
    for (const bool remember : { false, true }) {
        SCOPED_TRACE(remember ? "remember-me on" : "remember-me off");
        Window window(harness->state, { 1366, 780 });
        // Done before signing in, because the message can come as soon as the dashboard does.
        testing_support::holdSnackBars(*window.app.navigator());
        LoginScreen *login = window.login();
        ASSERT_NE(login, nullptr);
        login->phoneField()->setText("0900000003");
        login->passwordField()->setText("demo1234");
        if (login->remember() != remember)
            testing_support::click(login->rememberSwitch());
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return rootOf(window.app)->showing() == RootScreen::Showing::Dashboard; }));
        // Expected in both passes: asking to be remembered has no effect when the store cannot be
        // reached.
        EXPECT_FALSE(harness->state.autoLogin());
        if (remember) {
            ASSERT_TRUE(spinUntil([&] {
                return window.app.navigator()->currentSnackBarText() == LoginScreen::rememberRefusedMessage();
            }));
            for (const bool dark : { false, true }) {
                window.app.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
                // The old look fades out over the new one first.
                spinUntil([&] { return window.app.findChildren<QPropertyAnimation *>().isEmpty(); });
                for (const int width : { 420, 1366 }) {
                    window.app.resize(width, 780);
                    QApplication::processEvents();
                    testing_support::savePng(&window.app,
                        QStringLiteral("login-remember-refused-%1-%2").arg(width).arg(dark ? "dark" : "light"));
                }
            }
        } else {
            // Gives a wrongly raised message a chance to appear before its absence is checked.
            QApplication::processEvents();
            EXPECT_NE(window.app.navigator()->currentSnackBarText(), LoginScreen::rememberRefusedMessage());
        }
        // Both passes share one state, so without signing out the second window would not start at
        // the sign-in page.
        await(harness->state.logout());
    }
    // Leaves no theme choice behind in the shared settings.
    QSettings().remove("theme_mode");
}

// The window closes while the server holds the sign-in: the sign-in page is gone, the sign-in still
// reaches its end, and nothing of the page runs once it has gone.
TEST_F(LoginStandinTest, ASignInGoesOnWhenItsPageIsGoneAndThePageIsNotTouchedAgain)
{
    const QString login = QStringLiteral("/api/auth/login");
    // The wrong password goes first because it leaves the state signed out, so the second window
    // opens at the sign-in page too.
    for (const bool right : { false, true }) {
        SCOPED_TRACE(right ? "the right password" : "a wrong password");
        // Context object for the connection below: when it dies at the end of a pass the lambda is
        // disconnected, and with it the reference to answered.
        QObject watch;
        bool answered = false;
        // Listens on the network manager, which belongs to the harness and outlives the window.
        // Replies for other paths do not count, and a later one cannot reset the flag.
        QObject::connect(harness->api.network(), &QNetworkAccessManager::finished, &watch,
            [&](QNetworkReply *reply) { answered = answered || reply->url().path() == login; });
        // The delay leaves 800 ms in which the window can be closed while the answer is still
        // pending.
        standin.injectFault({ .method = "POST", .path = login, .delayMs = 800 });
        auto window = std::make_unique<Window>(harness->state);
        // A QPointer turns null when its object is destroyed, which is how the test proves below
        // that the page has gone.
        QPointer<LoginScreen> page = window->login();
        ASSERT_TRUE(page);
        page->phoneField()->setText("0900000001");
        page->passwordField()->setText(right ? QStringLiteral("demo1234") : QStringLiteral("wrong1234"));
        testing_support::click(page->signInButton());
        // The window may close only once the request has reached the server; otherwise the test
        // would not cover a sign-in under way.
        ASSERT_EQ(standin.awaitRequests(login, "POST", 1).size(), 1);
        window.reset();
        ASSERT_FALSE(page);
        EXPECT_TRUE(spinUntil([&] { return answered; }));
        if (right) {
            // The reply finishing and the state changing are separate steps, so this needs a wait
            // of its own.
            EXPECT_TRUE(spinUntil([&] { return harness->state.isAuthenticated(); }));
        } else {
            QApplication::processEvents();
            EXPECT_FALSE(harness->state.isAuthenticated());
        }
        // Without this the second pass would find two sign-ins where it expects one.
        standin.clearRequests();
    }
}

TEST_F(LoginStandinTest, ARefusedSignInShowsTheServersMessage)
{
    Window window(harness->state);
    LoginScreen *login = window.login();
    ASSERT_NE(login, nullptr);
    login->phoneField()->setText("0900000001");
    login->passwordField()->setText("wrong1234");
    testing_support::click(login->signInButton());
    ASSERT_TRUE(spinUntil([&] { return !login->busy(); }));
    EXPECT_EQ(login->error(), QStringLiteral("فشل تسجيل الدخول: ") + kRefused);
    EXPECT_FALSE(harness->state.isAuthenticated());
    // A refusal leaves the root on the sign-in page, which is why the same pointer can be used
    // again below.
    EXPECT_EQ(rootOf(window.app)->showing(), RootScreen::Showing::Login);
    EXPECT_EQ(login->passwordField()->text(), "wrong1234");
    testing_support::savePng(&window.app, "login-refused");

    // The same page then signs in with the right password and remember-me on.
    login->passwordField()->setText("demo1234");
    testing_support::click(login->rememberSwitch());
    // Key_Enter is the keypad key, distinct from the Key_Return pressed elsewhere, and here it
    // comes from the phone field.
    QTest::keyClick(login->phoneField(), Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return rootOf(window.app)->showing() == RootScreen::Showing::Dashboard; }));
    EXPECT_TRUE(harness->state.autoLogin());
    // With the store reachable, remember-me leaves a refresh token in it.
    EXPECT_TRUE(harness->credentials.values.contains("refresh_token"));
}

} // namespace
