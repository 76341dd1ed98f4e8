// The account section against the real stand-in: the profile, its save, and the password change that
// ends the session on this device.
#include "app.h"
#include "screens/account/account_screen.h"
#include "screens/login/login_screen.h"
#include "support/app_window_test.h"
#include "support/test_support.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/app_drawer.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>

using testing_support::await;
using testing_support::spinUntil;

namespace {

class AccountTest : public AppWindowTest
{
protected:
    // Signs the owner in and opens "حسابي" as the drawer does; waits for the profile.
    QPointer<AccountScreen> openAccount()
    {
        // The page is opened in a signed-in session, so signing in comes before navigating.
        signInOwner();
        navigateToAppSection(window->navigator(), AppSection::account);
        auto *screen = qobject_cast<AccountScreen *>(window->navigator()->topPage());
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. Callers assert on the pointer instead.
        EXPECT_NE(screen, nullptr);
        if (screen) {
            // Ends on the profile or on the failure page alike, so a test that expects one of them
            // must check face() itself.
            EXPECT_TRUE(spinUntil([&] { return screen->face() != AccountScreen::Face::loading; }));
        }
        // The QPointer turns null when the page is deleted, which lets a test prove that a page it
        // left is gone.
        return screen;
    }
    // Parses the newest matching request, so after two saves it gives the second. With no request
    // it gives an empty object, which fails a comparison with the expected fields instead of
    // crashing.
    QJsonObject lastBody(const QString &path, const QByteArray &method)
    {
        const QJsonArray sent = standin.requests(path, method);
        return sent.isEmpty()
            ? QJsonObject()
            : QJsonDocument::fromJson(sent.last().toObject().value("body").toString().toUtf8()).object();
    }
};

TEST_F(AccountTest, TheSectionShowsTheProfileInItsFrame)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->face(), AccountScreen::Face::profile);
    EXPECT_EQ(screen->scaffold()->section(), AppSection::account);
    EXPECT_EQ(screen->scaffold()->title(), "حسابي");
    EXPECT_EQ(screen->nameField()->text(), "سامر الحلبي");
    EXPECT_EQ(screen->phoneField()->text(), "+963900000001");
    EXPECT_EQ(screen->emailField()->text(), ""); // the owner has no e-mail (null)
    QApplication::processEvents();
    testing_support::savePng(window.get(), "account-narrow-light");
    // Each mode gets a wide window of its own over the same signed-in state, with the mode stored
    // before the window is built.
    for (const char *mode : { "light", "dark" }) {
        QSettings().setValue("theme_mode", mode);
        EmployeeApp wide(harness->state);
        wide.resize(1280, 800);
        wide.show();
        navigateToAppSection(wide.navigator(), AppSection::account);
        auto *page = qobject_cast<AccountScreen *>(wide.navigator()->topPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(spinUntil([&] { return page->face() == AccountScreen::Face::profile; }));
        // A short new password with the current one left empty is refused by the form, so the
        // picture includes its error texts.
        page->newPasswordField()->setText("abc");
        testing_support::click(page->changePasswordButton());
        QApplication::processEvents();
        testing_support::savePng(&wide, QStringLiteral("account-wide-%1").arg(mode));
    }
    // Settings outlive the window, so the key is removed to keep the last mode, dark, out of later
    // tests.
    QSettings().remove("theme_mode");
}

TEST_F(AccountTest, AProfileSaveSendsTrimmedFieldsAndRenamesTheUser)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    // The spaces around the name and phone must be gone both from the request and from the user's
    // name in the state.
    screen->nameField()->setText("  سامر الحلبي الجديد  ");
    screen->phoneField()->setText(" +963900000001 ");
    testing_support::click(screen->saveProfileButton());
    // Read straight after the click, before the event loop can deliver the answer, so the busy
    // flag, the caption and the disabled button are still those of a running save.
    EXPECT_TRUE(screen->savingProfile());
    EXPECT_EQ(screen->saveProfileButton()->text(), "جارٍ الحفظ…");
    EXPECT_FALSE(screen->saveProfileButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !screen->savingProfile(); }));
    EXPECT_FALSE(screen->profileError().has_value());
    EXPECT_TRUE(testing_support::showsSnackBar(*window->navigator(), "تم حفظ معلومات الحساب بنجاح"));
    EXPECT_EQ(harness->state.userName(), "سامر الحلبي الجديد");
    // An empty e-mail field leaves the server's e-mail alone: the key is not sent.
    const QJsonObject body = lastBody("/api/auth/me", "PATCH");
    // The whole object is compared, so an "email" key sent with an empty value would fail here.
    EXPECT_EQ(body, QJsonObject({ { "name", "سامر الحلبي الجديد" }, { "phone", "+963900000001" } }));

    // The server's refusal shows under the form; the fields keep what was typed.
    screen->phoneField()->setText("+963900000002"); // the manager's
    // Now that the field is filled, the e-mail must be in the request, even though the server
    // refuses the save for the phone.
    screen->emailField()->setText("owner@yasmin.sy");
    testing_support::click(screen->saveProfileButton());
    ASSERT_TRUE(spinUntil([&] { return !screen->savingProfile(); }));
    EXPECT_EQ(screen->profileError(), "رقم الهاتف مستخدم لحساب آخر");
    EXPECT_EQ(screen->phoneField()->text(), "+963900000002");
    EXPECT_EQ(lastBody("/api/auth/me", "PATCH").value("email"), "owner@yasmin.sy");
}

TEST_F(AccountTest, EmptyNameAndPhoneAreRefusedBeforeSending)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    // Spaces alone count as no name. Both fields are wrong at once, and each must carry its own
    // error rather than the first one hiding the second.
    screen->nameField()->setText("   ");
    screen->phoneField()->setText("");
    testing_support::click(screen->saveProfileButton());
    EXPECT_EQ(screen->fieldError(screen->nameField()), "الاسم مطلوب");
    EXPECT_EQ(screen->fieldError(screen->phoneField()), "رقم الهاتف مطلوب");
    EXPECT_FALSE(screen->savingProfile());
    // The empty log shows that the form itself refused; a refusal by the server would have left a
    // PATCH in it.
    EXPECT_TRUE(standin.requests("/api/auth/me", "PATCH").isEmpty());
}

TEST_F(AccountTest, TheNewPasswordMustBeOneTheLoginFormAccepts)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    // One try at the form: what is typed in the two fields and the error expected under each,
    // where an empty string means none.
    struct Case {
        const char *current;
        const char *next;
        QString currentError;
        QString nextError;
    };
    // For a password without both Latin letters and digits. "كلمة123" gets it too: it has letters
    // and digits, but the letters are not Latin.
    const QString letters = QStringLiteral("يجب أن تحتوي أحرفاً وأرقاماً");
    // For a password that has length, letters and digits but also something else. Length is judged
    // without outer spaces: "   abc12   " is 11 characters typed but 5 trimmed, so it is too
    // short, while " abc123 " trims to 6 and is refused for its spaces.
    const QString symbols = QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)");
    // clang-format off
    const Case cases[] = {
        { "", "abc123", QStringLiteral("أدخل كلمة المرور الحالية"), {} },
        { "demo1234", "abc12", {}, QStringLiteral("يجب أن تكون 6 خانات على الأقل") },
        { "demo1234", "   abc12   ", {}, QStringLiteral("يجب أن تكون 6 خانات على الأقل") },
        { "demo1234", "abcdef", {}, letters },
        { "demo1234", "123456", {}, letters },
        { "demo1234", "كلمة123", {}, letters },
        // The sign-in form takes Latin letters and digits only, as typed: no one may set a password
        // they could not sign in with.
        { "demo1234", "abc123!", {}, symbols },
        { "demo1234", " abc123 ", {}, symbols },
        { "demo1234", "abc 123", {}, symbols },
    };
    // clang-format on
    for (const Case &c : cases) {
        // The same page serves all the cases, so each one also checks that the errors of the case
        // before it are replaced.
        screen->currentPasswordField()->setText(QString::fromUtf8(c.current));
        screen->newPasswordField()->setText(QString::fromUtf8(c.next));
        testing_support::click(screen->changePasswordButton());
        EXPECT_EQ(screen->fieldError(screen->currentPasswordField()), c.currentError) << c.next;
        EXPECT_EQ(screen->fieldError(screen->newPasswordField()), c.nextError) << c.next;
        EXPECT_FALSE(screen->savingPassword());
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(standin.requests("/api/auth/change-password").isEmpty());
    // The sign-in form's own rule is asked directly, to show that the two forms agree on a plain
    // password and on one with a symbol.
    EXPECT_TRUE(passesLoginPasswordRule("abc123"));
    EXPECT_FALSE(passesLoginPasswordRule("abc123!"));
}

TEST_F(AccountTest, AWrongCurrentPasswordShowsTheServersMessage)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    screen->currentPasswordField()->setText("wrong1234");
    // The new password satisfies the form, so the request goes out and the refusal has to come
    // from the server.
    screen->newPasswordField()->setText("fresh2026");
    testing_support::click(screen->changePasswordButton());
    EXPECT_EQ(screen->changePasswordButton()->text(), "جارٍ الحفظ…");
    // The profile can be saved while the password change runs; each button shows its own state.
    EXPECT_EQ(screen->saveProfileButton()->text(), "حفظ");
    // Starts a second write while the first is still unanswered; both flags must then be up
    // together.
    testing_support::click(screen->saveProfileButton());
    EXPECT_TRUE(screen->savingProfile());
    EXPECT_TRUE(screen->savingPassword());
    // Waits for both writes, since their answers may come in either order.
    ASSERT_TRUE(spinUntil([&] { return !screen->savingPassword() && !screen->savingProfile(); }));
    // The password's refusal must stay with its own form and not show as an error of the profile.
    EXPECT_FALSE(screen->profileError().has_value());
    EXPECT_EQ(screen->passwordError(), "كلمة المرور الحالية غير صحيحة");
    // A refused change leaves the session alone; only a successful one signs the user out.
    EXPECT_TRUE(harness->state.isAuthenticated());
    EXPECT_EQ(screen->changePasswordButton()->text(), "تغيير كلمة المرور");
    testing_support::savePng(window.get(), "account-password-refused");
}

TEST_F(AccountTest, APasswordChangeSignsOutAndForgetsTheSavedPassword)
{
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    // The password has to be saved to begin with, in the state and in the credential store, or the
    // later checks that it is forgotten would prove nothing.
    EXPECT_EQ(harness->state.savedPassword(), "demo1234");
    EXPECT_EQ(harness->credentials.values.value("saved_password"), "demo1234");
    screen->currentPasswordField()->setText("demo1234");
    screen->newPasswordField()->setText("fresh2026");
    testing_support::click(screen->changePasswordButton());

    // Looks up the top page anew on each call, because the account page is replaced during the
    // wait and a kept pointer would go stale.
    auto atLogin = [&] {
        auto *root = qobject_cast<RootScreen *>(window->navigator()->topPage());
        return root && root->showing() == RootScreen::Showing::Login;
    };
    ASSERT_TRUE(spinUntil(atLogin));
    EXPECT_FALSE(harness->state.isAuthenticated());
    // A depth of 1 means the login page stands alone, with no page of the ended session beneath it
    // to go back to.
    EXPECT_EQ(window->navigator()->depth(), 1);
    EXPECT_TRUE(
        testing_support::showsSnackBar(*window->navigator(), "تم تغيير كلمة المرور. الرجاء تسجيل الدخول مجدداً"));
    // The old password no longer signs in, so it is not offered again; the phone still is.
    EXPECT_FALSE(harness->state.savedPassword().has_value());
    // The stored copy must go as well as the one in memory, or the old password could return at
    // the next start.
    EXPECT_FALSE(harness->credentials.values.contains("saved_password"));
    auto *login = qobject_cast<LoginScreen *>(qobject_cast<RootScreen *>(window->navigator()->topPage())->current());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->passwordField()->text(), "");
    // The login field holds the phone without its country code: "+963900000001" appears as
    // "900000001".
    EXPECT_EQ(login->phoneField()->text(), "900000001");
    EXPECT_EQ(lastBody("/api/auth/change-password", "POST"),
        QJsonObject({ { "currentPassword", "demo1234" }, { "newPassword", "fresh2026" } }));
    QApplication::processEvents();
    testing_support::savePng(window.get(), "account-after-password-change");

    // The new password signs in.
    EXPECT_EQ(
        standin.call("POST", "/auth/login", QJsonObject { { "phone", "+963900000001" }, { "password", "fresh2026" } })
            .status,
        200);
}

// Each form of the page is left while the server holds its write: the page is gone, the write and
// what follows from it still go on to their end, and nothing of the page runs once it has gone.
TEST_F(AccountTest, AWriteGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    // One form of the page: how to submit it, and how to tell that its write has ended.
    struct Case {
        const char *what;
        const char *method;
        const char *write;
        std::function<void(AccountScreen *)> submit;
        // Asks the application state and not the page, which no longer exists by the time this is
        // polled.
        std::function<bool()> ended;
        const char *bar; // what the window's bar says afterwards, none when nothing
    };
    // The password change stands last because it ends the session and replaces the password the
    // owner signs in with.
    const Case cases[] = {
        { "a profile save, and the user's name after it", "PATCH", "/api/auth/me",
            [](AccountScreen *screen) {
                screen->nameField()->setText("سامر الحلبي الثاني");
                testing_support::click(screen->saveProfileButton());
            },
            [&] { return harness->state.userName() == QStringLiteral("سامر الحلبي الثاني"); }, nullptr },
        { "a password change, and the end of the session after it", "POST", "/api/auth/change-password",
            [](AccountScreen *screen) {
                screen->currentPasswordField()->setText("demo1234");
                screen->newPasswordField()->setText("fresh2026");
                testing_support::click(screen->changePasswordButton());
            },
            [&] { return !harness->state.isAuthenticated() && !harness->state.savedPassword(); },
            "تم تغيير كلمة المرور. الرجاء تسجيل الدخول مجدداً" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<AccountScreen> screen = openAccount();
        ASSERT_NE(screen, nullptr);
        // The delay keeps the write unanswered long enough for the page to be left in the
        // meantime.
        standin.injectFault({ .method = c.method, .path = QLatin1String(c.write), .delayMs = 800 });
        c.submit(screen);
        // Waits until the server has the request; leaving earlier would test a write that had not
        // yet gone out.
        ASSERT_EQ(standin.awaitRequests(QLatin1String(c.write), c.method, 1).size(), 1);
        navigateToAppSection(navigator(), AppSection::orders);
        // Deletion of the page is deferred to the event loop, so the pending deletions are carried
        // out here, while the answer is still held back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pointer must be null now; otherwise the rest would run with the page alive and prove
        // nothing about leaving it.
        ASSERT_FALSE(screen);
        EXPECT_TRUE(spinUntil(c.ended));
        if (c.bar) {
            // Takes the expected message off the bar, so that the two checks below find anything
            // said beyond it.
            EXPECT_TRUE(testing_support::takeSnackBar(*navigator(), QString::fromUtf8(c.bar)));
        }
        EXPECT_EQ(navigator()->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator()->currentSnackBarText().isEmpty()) << navigator()->currentSnackBarText().toStdString();
        // Empties the log, so the next case counts only its own requests.
        standin.clearRequests();
    }
}

TEST_F(AccountTest, AProfileThatCannotBeReadOffersARetry)
{
    // Set before the page opens, since opening it is what reads the profile.
    standin.injectFault({ .method = "GET", .path = "/api/auth/me", .status = 500, .message = "تعطّل" });
    QPointer<AccountScreen> screen = openAccount();
    ASSERT_NE(screen, nullptr);
    // openAccount() returns here as well, because it waits only for the loading face to go.
    EXPECT_EQ(screen->face(), AccountScreen::Face::failed);
    QApplication::processEvents();
    testing_support::savePng(window.get(), "account-load-failed");
    testing_support::click(screen->retryButton());
    // The retry works on the same page object, which must move from the failure to the profile
    // with its fields filled in.
    ASSERT_TRUE(spinUntil([&] { return screen->face() == AccountScreen::Face::profile; }));
    EXPECT_EQ(screen->nameField()->text(), "سامر الحلبي");
}

} // namespace
