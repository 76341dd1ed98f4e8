// The update dialog over the window: an optional release put off or downloaded, a mandatory one that
// nothing closes, only http(s) download links opened, and the check after the first frame.
#include "app.h"
#include "config.h"
#include "services/link_opener.h"
#include "services/update_service.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/test_support.h"
#include "widgets/navigator.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::spinUntil;
using Response = ScriptedServer::Response;

namespace {

// Drives the update dialog through its real buttons and keys, and reads the result from what a
// press leaves behind: the navigator's overlays, the dismissed build in QSettings and the links
// FakeLinkOpener has recorded. The fixture shows an active window and lets the session restore end
// before a test opens a dialog. Dialogs are spawned and then waited for by object name, because
// their task may stay open as long as the dialog does. The start-up test stands apart from the
// fixture: it lets a scripted server offer the release.
AppRelease release(bool mandatory, QString url = QStringLiteral("https://velmar.app/download/VELMAR-1.5.0-setup.exe"),
    std::optional<QString> notes = QStringLiteral("  • نقطة بيع أسرع\n• إصلاحات في المزامنة  \n"))
{
    AppRelease r;
    r.version = QStringLiteral("1.5.0");
    r.buildNumber = 10500;
    r.url = std::move(url);
    r.mandatory = mandatory;
    // The default notes begin with two spaces and end with two spaces and a newline, so the first
    // test can see that the label trims the ends and keeps the line break inside.
    r.notes = std::move(notes);
    return r;
}

// The harness is declared before the window because the window is built on its state and has to be
// destroyed first.
struct DialogFixture : ::testing::Test {
    AppHarness harness;
    EmployeeApp window { harness.state };
    FakeLinkOpener opener;

    void SetUp() override
    {
        // Settings outlive a test, so a build dismissed by an earlier one would still be stored
        // here.
        QSettings().clear();
        window.resize(420, 780);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() is null without an active window, and the Escape tests send
        // their key to it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        await(harness.state.restoreSession());
        testing_support::holdSnackBars(*window.navigator());
    }
    RootNavigator *navigator() { return window.navigator(); }
    // Asks the navigator on each call, so the answer is null once the dialog has closed and no old
    // pointer is kept.
    QWidget *dialog() { return navigator()->topOverlay(); }
    // Opens the dialog without awaiting it (a mandatory one never completes).
    void open(AppRelease r)
    {
        spawn(showUpdateDialog(navigator(), std::move(r)), QStringLiteral("update dialog"));
        ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->objectName() == "updateDialog"; }));
    }
    QPushButton *button(const char *name) { return dialog() ? dialog()->findChild<QPushButton *>(name) : nullptr; }
    QString text(const char *name)
    {
        // A missing label reads as empty text, which fails the comparison instead of crashing. The
        // dialog itself must be open.
        auto *label = dialog()->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }
};

TEST_F(DialogFixture, AnOptionalReleaseIsPutOffWithLater)
{
    open(release(false));
    EXPECT_EQ(text("updateTitle"), "يتوفّر تحديث جديد");
    EXPECT_TRUE(text("updateBody").contains("1.5.0"));
    EXPECT_TRUE(text("updateBody").startsWith("الإصدار "));
    EXPECT_EQ(text("updateNotes"), QStringLiteral("• نقطة بيع أسرع\n• إصلاحات في المزامنة"));
    EXPECT_EQ(testing_support::childOf<QLabel>(dialog(), "updateNotes").textFormat(), Qt::PlainText);
    // findChild() also finds hidden widgets, so null means that the label was not created at all.
    EXPECT_EQ(dialog()->findChild<QLabel *>("updateMandatory"), nullptr);
    testing_support::savePng(&window, "update-dialog-optional-light");

    testing_support::click(button("updateLater"));
    ASSERT_TRUE(spinUntil([&] { return navigator()->overlayCount() == 0; }));
    // What is stored is the build number, not the version text.
    EXPECT_EQ(QSettings().value("update.dismissed_build").toLongLong(), 10500);
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(DialogFixture, ClosingAnOptionalReleaseOtherwisePutsNothingOff)
{
    open(release(false));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return navigator()->overlayCount() == 0; }));
    // Asking for the key itself tells "nothing stored" from a stored 0.
    EXPECT_FALSE(QSettings().contains("update.dismissed_build"));
}

TEST_F(DialogFixture, DownloadOpensTheLinkAndClosesAnOptionalRelease)
{
    open(release(false));
    testing_support::click(button("updateDownload"));
    ASSERT_TRUE(spinUntil([&] { return navigator()->overlayCount() == 0; }));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl("https://velmar.app/download/VELMAR-1.5.0-setup.exe"));
    EXPECT_FALSE(QSettings().contains("update.dismissed_build"));
}

TEST_F(DialogFixture, OnlyHttpDownloadLinksAreOpened)
{
    struct Case {
        const char *url;
        // Becomes the opener's answer. It is true in the two refused rows, so their message can't
        // come from a failed opening. The https row gets past the scheme check and fails in the
        // opener, which records the attempt all the same: hence one opened link there and none in
        // the others.
        bool systemAnswers;
        QString message;
    };
    const Case cases[] = {
        { "javascript:alert(1)", true, refusedLinkText() },
        { "file:///C:/Windows/System32/cmd.exe", true, refusedLinkText() },
        { "https://velmar.app/d.exe", false, QStringLiteral("تعذّر فتح رابط التحميل") },
    };
    for (const Case &c : cases) {
        opener.opened.clear();
        opener.succeeds = c.systemAnswers;
        open(release(false, QString::fromLatin1(c.url)));
        testing_support::click(button("updateDownload"));
        EXPECT_TRUE(testing_support::showsSnackBar(*navigator(), c.message)) << c.url;
        EXPECT_NE(dialog(), nullptr) << c.url; // stays open
        EXPECT_EQ(opener.opened.size(), c.systemAnswers ? 0 : 1) << c.url;
        // The dialog is still open at this point, and the next open() would take it for its own.
        navigator()->closeAllOverlays();
        // The first two rows expect the same message, so one left over would pass for the second
        // row's.
        testing_support::clearSnackBars(*navigator());
    }
}

TEST_F(DialogFixture, AMandatoryReleaseCannotBeClosed)
{
    // Stored before the second window is built, so that the window starts with the setting in
    // place. The fixture's dialog(), button() and text() look at the other window, which is why
    // this test searches through `nav` and `content`.
    QSettings().setValue("theme_mode", "dark");
    EmployeeApp dark(harness.state);
    dark.resize(1280, 800);
    dark.show();
    dark.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dark));
    RootNavigator *nav = dark.navigator();
    spawn(showUpdateDialog(nav, release(true)), QStringLiteral("update dialog"));
    ASSERT_TRUE(spinUntil([&] { return nav->topOverlay() != nullptr; }));
    QWidget *content = nav->topOverlay();
    EXPECT_EQ(content->findChild<QPushButton *>("updateLater"), nullptr);
    EXPECT_EQ(testing_support::childOf<QLabel>(content, "updateMandatory").text(),
        "هذا التحديث إلزامي لمتابعة استخدام التطبيق.");
    QApplication::processEvents();
    testing_support::savePng(&dark, "update-dialog-mandatory-dark");

    // Esc and a click on the backdrop do nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    testing_support::clickAt(content->parentWidget()->parentWidget(), QPoint(5, 5));
    // Lets queued events run, so a close set off by the key or the click would have happened
    // before the check.
    QApplication::processEvents();
    EXPECT_EQ(nav->topOverlay(), content);

    // The download stays behind the open dialog.
    testing_support::click(content->findChild<QPushButton *>("updateDownload"));
    EXPECT_EQ(opener.opened.size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(nav->topOverlay(), content);

    // Whatever else closes it (a sign-out clears the window), it comes back.
    nav->resetToRoot();
    // A different pointer shows that a new dialog was opened. The old one is compared by address
    // and not read again.
    ASSERT_TRUE(spinUntil([&] { return nav->topOverlay() && nav->topOverlay() != content; }));
    EXPECT_EQ(nav->topOverlay()->objectName(), "updateDialog");
    QSettings().remove("theme_mode");
}

TEST_F(DialogFixture, BlankNotesAreLeftOut)
{
    open(release(false, QStringLiteral("https://velmar.app/d.exe"), QStringLiteral(" \n\t ")));
    EXPECT_EQ(dialog()->findChild<QLabel *>("updateNotes"), nullptr);
    // Without this the second open() would find the first dialog and check the wrong notes.
    navigator()->closeAllOverlays();
    open(release(false, QStringLiteral("https://velmar.app/d.exe"), std::nullopt));
    EXPECT_EQ(dialog()->findChild<QLabel *>("updateNotes"), nullptr);
}

TEST(UpdateAtStartUp, ANewerBuildIsOfferedAfterTheFirstFrame)
{
    QSettings().clear();
    // The server offers the running build plus one, the smallest number that is newer, so the test
    // holds for whatever build it runs in.
    const qint64 running = AppConfig::buildNumber().toLongLong();
    ScriptedServer server([running](const ScriptedServer::Request &) {
        return Response::json(200,
            QStringLiteral(R"({"version": "9.0.0", "buildNumber": %1,
            "url": "https://velmar.app/d.exe", "notes": "ملاحظات الإصدار <b>الجديد</b>"})")
                .arg(running + 1)
                .toUtf8());
    });
    ASSERT_TRUE(server.listen());
    AppHarness harness(server.baseUrl());
    EmployeeApp window(harness.state);
    window.resize(420, 780);
    window.show();
    checkForUpdateAfterFirstFrame(&window, harness.api);
    // Nothing may be on screen right after the call: the dialog comes later, from the event loop.
    EXPECT_EQ(window.navigator()->overlayCount(), 0);
    ASSERT_TRUE(spinUntil([&] { return window.navigator()->topOverlay() != nullptr; }));
    QWidget *dialog = window.navigator()->topOverlay();
    EXPECT_EQ(dialog->objectName(), "updateDialog");
    // Notes are plain text: the markup shows as typed.
    EXPECT_EQ(testing_support::childOf<QLabel>(dialog, "updateNotes").text(), "ملاحظات الإصدار <b>الجديد</b>");
    // The check went out before any session, without a token.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].target.endsWith("/app/version?platform=windows"));
    EXPECT_TRUE(server.requests[0].header("authorization").isEmpty());
    testing_support::savePng(&window, "update-dialog-startup-splash");
}

} // namespace
