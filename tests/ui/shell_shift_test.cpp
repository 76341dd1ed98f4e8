// The work-shift prompt gate, the drawer's shift switch and the sign-out question.
#include "shell_support.h"

#include "app.h"
#include "data/api_exception.h"
#include "support/snack_bar_support.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/ux_prompt_dialog.h"

#include <QPointer>
#include <QSignalSpy>

using namespace kit;

using namespace shell_test;
using testing_support::await;

namespace {

// Converting to UTC first makes Qt::ISODate end the text in "Z", so the reader needs no knowledge
// of this machine's zone: 10:00 at +03:00 becomes 07:00:00Z. Fractions of a second are dropped.
QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Body for backend.currentShift describing a shift that is still open. Its id "s1" is the one the
// sign-out tests look for in the path /me/shifts/s1/close.
QByteArray shiftStartedAt(const QDateTime &time)
{
    return QStringLiteral(R"({"id": "s1", "startedAt": "%1"})").arg(isoUtc(time)).toUtf8();
}

// The members depend on each other in the order declared: the harness is built on the server's
// address and the window on the harness's state. Destruction runs the other way round.
struct ShiftFixture : ::testing::Test {
    Backend backend;
    std::unique_ptr<AppHarness> app;
    std::unique_ptr<EmployeeApp> window;

    void SetUp() override
    {
        // Settings outlive a test, so they are cleared before anything reads them. The server has
        // to be listening before its baseUrl() goes to the harness. No window is made here, which
        // lets a test prepare the backend's replies first.
        QSettings().clear();
        // A fixed look keeps the lightness measurements and the saved pictures independent of the
        // machine's own theme.
        QSettings().setValue("theme_mode", "light");
        ASSERT_TRUE(backend.server.listen());
        app = std::make_unique<AppHarness>(backend.server.baseUrl());
        await(app->state.restoreSession());
    }
    // The window works on app->state, so it is destroyed here while the harness is still whole.
    void TearDown() override { window.reset(); }

    // The default of 400 is a phone width, where the page frame has a drawer to open. A failed
    // ASSERT in here leaves just this helper, not the test that called it.
    void openWindow(int width = 400)
    {
        window = std::make_unique<EmployeeApp>(app->state);
        window->resize(width, 780);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Done before any action of the test, so that a message shown later can still be picked up
        // with takeSnackBar.
        testing_support::holdSnackBars(nav());
    }
    RootNavigator &nav() const { return *window->navigator(); }

    // The overlay on top once it is the dialog named `name`, or none after a while.
    QWidget *dialogNamed(const char *name)
    {
        // The result of the wait is ignored because the lines below look again: after a timeout
        // the top overlay is missing or has another name, and both cases give nullptr.
        waitFor([&] { return nav().topOverlay() && nav().topOverlay()->objectName() == QLatin1String(name); });
        QWidget *top = nav().topOverlay();
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }
    // Lets queued work (the gate's turn, replies already sent) run.
    void settle()
    {
        // One pass is not enough, since handling an event can queue another. Tests use this before
        // checking that something did not happen, where there is no condition to wait for.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// A part that is zero is left out, except when the whole duration is zero: 120 gives hours alone,
// 135 = 2 * 60 + 15 gives both parts, and 601 = 10 * 60 + 1 keeps its single minute. An unknown
// duration is a dash, which differs from 0 minutes.
TEST(ShiftTexts, DurationsErrorsAndElapsedMinutes)
{
    // clang-format off
    const std::pair<std::optional<qint64>, QString> durations[] = {
        { std::nullopt, "—" },
        { 0, "0 د" },
        { 45, "45 د" },
        { 60, "1 س" },
        { 120, "2 س" },
        { 135, "2 س 15 د" },
        { 601, "10 س 1 د" },
    };
    // clang-format on
    for (const auto &[minutes, text] : durations)
        EXPECT_EQ(formatShiftDuration(minutes), text);

    // The "Exception: " prefix is cut off and the server's own words remain; the next case shows
    // that a message without the prefix passes unchanged.
    EXPECT_EQ(
        errorText(ApiException(QStringLiteral("Exception: الوردية مغلقة"), 409)), QStringLiteral("الوردية مغلقة"));
    EXPECT_EQ(errorText(ApiException(QStringLiteral("لا توجد وردية"), 404)), QStringLiteral("لا توجد وردية"));
    // A network failure has no server message to show, so the technical "refused" gives way to a
    // fixed sentence about the connection.
    EXPECT_EQ(errorText(std::make_exception_ptr(NetworkException(QStringLiteral("refused"), false))),
        QStringLiteral("تعذّر الاتصال بالخادم"));
}

TEST_F(ShiftFixture, ElapsedMinutesCountFromTheShiftStartOnTheGivenClock)
{
    // Before sign-in no shift is known, and that is reported as no value rather than as 0 minutes.
    EXPECT_EQ(elapsedShiftMinutes(app->state, app->clock), std::nullopt);
    // Minutes are rounded down: 95 * 60 + 59 = 5759 s is still 95, and one second more makes 5760
    // s, exactly 96. The reply is set before signIn because the state learns of the shift through
    // signing in.
    backend.currentShift = shiftStartedAt(app->clock.now().addSecs(-(95 * 60 + 59)));
    signIn(backend, *app);
    EXPECT_EQ(elapsedShiftMinutes(app->state, app->clock), 95);
    app->clock.advanceSecs(1);
    EXPECT_EQ(elapsedShiftMinutes(app->state, app->clock), 96);
}

TEST_F(ShiftFixture, PromptAfterSignInAnsweredLaterOpensNoShiftAndIsNotRepeated)
{
    openWindow();
    signIn(backend, *app);
    QWidget *dialog = dialogNamed("startShiftDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogText(dialog, "dialogTitle"), QStringLiteral("مرحباً سامر"));
    EXPECT_EQ(dialogText(dialog, "dialogText"),
        QStringLiteral("هل تبدأ دوامك الآن؟ عملياتك تُنسَب لِوَرديتك، وساعات عملك تُحتسَب مِن هذه اللحظة."));
    // Comparing the whole list fixes the order of the buttons as well as their texts.
    EXPECT_EQ(dialogActions(dialog), (QStringList { "لاحقاً", "ابدأ الدوام" }));
    // The request stays up while the dialog is open (it holds the market-rate prompt back).
    EXPECT_TRUE(app->state.shiftPromptRequested());
    testing_support::savePng(window.get(), "shell-start-shift-dialog");

    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("لاحقاً")));
    // The request is dropped only after the dialog has been answered. The settle() that follows
    // gives a repeated prompt or a stray open request time to appear; without it the zero counts
    // below would prove little.
    ASSERT_TRUE(waitFor([&] { return !app->state.shiftPromptRequested(); }));
    settle();
    EXPECT_EQ(nav().overlayCount(), 0);
    EXPECT_EQ(backend.count("/me/shifts/open"), 0);
    EXPECT_FALSE(app->state.workShiftId().has_value());
}

TEST_F(ShiftFixture, PromptOpensOverWhateverIsShownAndStartsTheShift)
{
    // With no name to greet, the title falls back to the plain "بدء الدوام" instead of the
    // greeting checked in the test above.
    backend.name.reset();
    openWindow();
    signIn(backend, *app);
    QWidget *first = dialogNamed("startShiftDialog");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dialogText(first, "dialogTitle"), QStringLiteral("بدء الدوام"));
    // Popping the prompt closes it without an answer. The request must be cleared in this case
    // too, or it would stay raised with no dialog to settle it.
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return !app->state.shiftPromptRequested(); }));

    // A new request while another dialog is open: the prompt stands on top of it.
    auto other = uxPromptText(&nav(), QStringLiteral("ملاحظة"), QStringLiteral("النص"));
    ASSERT_EQ(nav().overlayCount(), 1);
    // Loading the shift with the policy "always" raises the request again, although the prompt was
    // already dismissed in this session.
    await(app->state.loadCurrentWorkShift(ShiftPromptPolicy::always));
    QWidget *dialog = dialogNamed("startShiftDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(nav().overlayCount(), 2);
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("ابدأ الدوام")));
    EXPECT_TRUE(testing_support::takeSnackBar(nav(), QStringLiteral("بدأ دوامك — بالتوفيق")));
    EXPECT_EQ(app->state.workShiftId(), QStringLiteral("s9"));
    EXPECT_FALSE(app->state.shiftPromptRequested());
    EXPECT_EQ(backend.count("/me/shifts/open"), 1);
    // The note dialog still stands under the answered prompt. It has to be closed before its
    // pending result is awaited, since nobody else will answer it.
    nav().closeAllOverlays();
    await(std::move(other));
}

// Finds an action by its accessible name, so a test can examine its focus and its picture;
// pressDialogAction presses without handing the widget out. Gives nullptr when no action has that
// name.
QWidget *dialogActionNamed(QWidget *dialog, const QString &text)
{
    for (QWidget *w : dialog->findChildren<QWidget *>(QStringLiteral("dialogAction"))) {
        if (w->accessibleName() == text)
            return w;
    }
    return nullptr;
}

// Keyboard first: the prompt opens on its main button, so Enter starts the shift; Tab reaches the
// text button "later", whose focus shows, and Enter then presses that one.
void answerThePromptWithEnter(ShiftFixture &f, bool tabToLater)
{
    f.openWindow();
    // QApplication::focusWidget() is null unless a window of the application is active, so the key
    // presses below would have no target without this wait.
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    signIn(f.backend, *f.app);
    QWidget *dialog = f.dialogNamed("startShiftDialog");
    ASSERT_NE(dialog, nullptr);
    QWidget *later = dialogActionNamed(dialog, QStringLiteral("لاحقاً"));
    QWidget *start = dialogActionNamed(dialog, QStringLiteral("ابدأ الدوام"));
    EXPECT_EQ(QApplication::focusWidget(), start);
    if (tabToLater) {
        // Taken while the start button has the focus, as the picture to compare with once Tab has
        // moved the focus here.
        const QImage idle = later->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // An ASSERT, because Enter on the wrong button would start the shift and make the later
        // checks misleading.
        ASSERT_EQ(QApplication::focusWidget(), later);
        EXPECT_NE(later->grab().toImage(), idle) << "no focus shows on the text button";
        testing_support::savePng(f.window.get(), "shell-start-shift-dialog-later-focused");
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Both conditions are needed: the request and the overlay need not go in the same turn of the
    // event loop.
    ASSERT_TRUE(waitFor([&] { return !f.app->state.shiftPromptRequested() && f.nav().overlayCount() == 0; }));
    f.settle();
    // The request count and the state's shift id must agree: 0 opens and no id after "later", 1
    // open and an id after Enter on the main button.
    EXPECT_EQ(f.backend.count("/me/shifts/open"), tabToLater ? 0 : 1);
    EXPECT_EQ(f.app->state.workShiftId().has_value(), !tabToLater);
}

TEST_F(ShiftFixture, EnterInThePromptStartsTheShift)
{
    answerThePromptWithEnter(*this, false);
}

TEST_F(ShiftFixture, TabThenEnterInThePromptPressesLater)
{
    answerThePromptWithEnter(*this, true);
}

// The sign-out question opens over the open drawer: one dimming lies behind the dialog, over the
// drawer as over the page (the drawer's own dimming of the page gives way to it), so the drawer does
// not stand out bright beside a page dimmed twice.
TEST_F(ShiftFixture, TheDimmingOfADialogCoversTheOpenDrawerAsThePage)
{
    openWindow();
    signIn(backend, *app);
    QWidget *prompt = dialogNamed("startShiftDialog");
    ASSERT_NE(prompt, nullptr);
    // Signing in without an open shift raises the start prompt. It has to be out of the way first,
    // or its own dimming would spoil the measurements.
    pressDialogAction(prompt, QStringLiteral("لاحقاً"));
    ASSERT_TRUE(waitFor([&] { return nav().overlayCount() == 0; }));
    // The layout runs right to left and the drawer opens at the right, so a point 12 pixels from
    // the left edge remains page.
    const QPoint page(12, window->height() / 2);
    const double pageBefore = window->grab().toImage().pixelColor(page).lightnessF();
    AppDrawer *drawer = openDrawer(frameOf(nav()));
    ASSERT_NE(drawer, nullptr);
    // A point of the drawer's own surface, beside its list.
    const QPoint spot = drawer->mapTo(window.get(), QPoint(drawer->width() / 2, drawer->height() - 90));
    const double drawerBefore = window->grab().toImage().pixelColor(spot).lightnessF();
    // The result is kept and not awaited yet: it completes once the question is answered or
    // closed, and the measurements need the dialog open.
    auto signOut = logoutWithShiftPrompt(drawer, app->clock);
    ASSERT_NE(dialogNamed("logoutDialog"), nullptr);
    QApplication::processEvents();
    const QImage after = window->grab().toImage();
    testing_support::savePng(window.get(), "shell-dialog-over-drawer");
    // The page and the drawer differ in colour, so each is divided by its own lightness from
    // before. For example 0.9 to 0.45 and 0.8 to 0.4 are both a dimming of 0.5.
    const double pageDimmed = after.pixelColor(page).lightnessF() / pageBefore;
    const double drawerDimmed = after.pixelColor(spot).lightnessF() / drawerBefore;
    EXPECT_LT(drawerDimmed, 0.7);
    // The tolerance tells one dimming from two: if one layer leaves 0.5, a second over the page
    // would leave 0.25, far outside 0.05.
    EXPECT_NEAR(drawerDimmed, pageDimmed, 0.05);
    nav().closeAllOverlays();
    await(std::move(signOut));
    // With the dialog gone the drawer dims the page again.
    QApplication::processEvents();
    EXPECT_LT(window->grab().toImage().pixelColor(page).lightnessF() / pageBefore, 0.7);
}

TEST_F(ShiftFixture, FailedStartFromThePromptShowsTheServerMessage)
{
    // The refusal is set before the window opens. Its message must reach the user word for word,
    // and the prompt's request is cleared even though no shift was started.
    backend.openReply = Response::json(409, R"({"message": "لديك وردية مفتوحة على جهاز آخر"})");
    openWindow();
    signIn(backend, *app);
    QWidget *dialog = dialogNamed("startShiftDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("ابدأ الدوام")));
    EXPECT_TRUE(testing_support::takeSnackBar(nav(), QStringLiteral("لديك وردية مفتوحة على جهاز آخر")));
    EXPECT_FALSE(app->state.shiftPromptRequested());
    EXPECT_FALSE(app->state.workShiftId().has_value());
}

TEST_F(ShiftFixture, StartUpRenewalAsksAtMostOncePerUserAndDay)
{
    // Remembering the session is what lets the fresh states below restore it without signing in
    // again.
    signIn(backend, *app, /*remember=*/true);
    // No window is open to answer the request raised by signing in, so it is taken away by hand.
    // It does not use up the day's question: the first start-up below still asks.
    app->state.consumeShiftPrompt();

    // Each run: a fresh state over the same device storage and clock, restoring the remembered session.
    auto startUp = [&]() -> bool {
        // Declared in order of dependence, so at the end of a run the window goes first, then the
        // state, then the client. What one run remembers for the next lies in the storage and
        // clock they share.
        ApiClient api(backend.server.baseUrl());
        AppState state(api, app->db, app->credentials, app->clock);
        EmployeeApp root(state);
        root.resize(400, 780);
        root.show();
        await(state.restoreSession());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // bool.
        EXPECT_TRUE(state.isAuthenticated());
        // The shift load the renewal started reports its (empty) shift as a change of the state.
        QSignalSpy changes(&state, &AppState::changed);
        // The spy counts from its creation, so changes made during restoreSession() cannot satisfy
        // this wait.
        EXPECT_TRUE(waitFor([&] { return changes.count() > 0; }));
        settle();
        QWidget *top = root.navigator()->topOverlay();
        const bool asked = top && top->objectName() == QLatin1String("startShiftDialog");
        if (asked) {
            pressDialogAction(top, QStringLiteral("لاحقاً"));
            // The request must be settled before the local state and window are destroyed at the
            // end of the run.
            EXPECT_TRUE(waitFor([&] { return !state.shiftPromptRequested(); }));
        }
        return asked;
    };
    // The clock alone decides here: a second run at the same moment and one 3 h later stay quiet,
    // while 27 h after the first the date has changed and the question comes once more.
    EXPECT_TRUE(startUp());
    EXPECT_FALSE(startUp());
    app->clock.advanceSecs(3 * 3600);
    EXPECT_FALSE(startUp());
    app->clock.advanceSecs(24 * 3600);
    EXPECT_TRUE(startUp());
    EXPECT_FALSE(startUp());
}

TEST_F(ShiftFixture, DrawerSwitchEndsAfterConfirmationAndStartsAgain)
{
    // Started 2 h 15 min ago by this machine's clock, which the drawer's switch reads.
    backend.currentShift = shiftStartedAt(QDateTime::currentDateTime().addSecs(-(135 * 60 + 5)));
    openWindow();
    signIn(backend, *app);
    AdaptiveScaffold *frame = frameOf(nav());
    ASSERT_NE(frame, nullptr);
    AppDrawer *drawer = openDrawer(frame);
    ASSERT_NE(drawer, nullptr);
    auto *toggle = drawer->findChild<WorkShiftToggle *>();
    ASSERT_NE(toggle, nullptr);
    WorkShiftSwitch *row = toggle->shiftSwitch();
    EXPECT_TRUE(row->isOpen());
    EXPECT_EQ(row->titleText(), QStringLiteral("في الدوام"));
    EXPECT_EQ(row->subtitleText(), QStringLiteral("منذ 2 س 15 د"));
    EXPECT_TRUE(row->switchButton()->isEnabled());

    // Switching off asks first; cancelling changes nothing.
    testing_support::click(row->switchButton());
    QWidget *confirm = dialogNamed("endShiftDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(dialogText(confirm, "dialogTitle"), QStringLiteral("إنهاء الدوام"));
    EXPECT_EQ(dialogText(confirm, "dialogText"), QStringLiteral("مدّة دوامك حتى الآن 2 س 15 د. هل تنهيه الآن؟"));
    EXPECT_EQ(dialogActions(confirm), (QStringList { "إلغاء", "إنهاء الدوام" }));
    ASSERT_TRUE(pressDialogAction(confirm, QStringLiteral("إلغاء")));
    // After cancelling there is no change to wait for, so queued work is run first and then the
    // switch, the busy mark and the request count are checked.
    settle();
    EXPECT_FALSE(toggle->isBusy());
    EXPECT_TRUE(row->isOpen());
    EXPECT_EQ(backend.count("/close"), 0);

    testing_support::click(row->switchButton());
    confirm = dialogNamed("endShiftDialog");
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(pressDialogAction(confirm, QStringLiteral("إنهاء الدوام")));
    // Busy while the end runs: the switch is off limits and a spinner stands for the clock.
    ASSERT_TRUE(waitFor([&] { return toggle->isBusy(); }));
    EXPECT_FALSE(row->switchButton()->isEnabled());
    // This duration, 95 minutes, comes from the close reply and not from the 2 h 15 min counted on
    // screen; the reply without a duration at the end of the test gives a dash in its place.
    EXPECT_TRUE(testing_support::takeSnackBar(nav(), QStringLiteral("انتهى الدوام — المدّة 1 س 35 د")));
    EXPECT_FALSE(toggle->isBusy());
    EXPECT_FALSE(row->isOpen());
    EXPECT_EQ(row->titleText(), QStringLiteral("خارج الدوام"));
    EXPECT_EQ(row->subtitleText(), QStringLiteral("اضغط لِبدء دوامك"));
    // The drawer's entry follows the same shift state as the switch: the plain name when off, with
    // "(جارٍ)" added once a shift runs again.
    EXPECT_EQ(drawerEntry(drawer, AppSection::workShift)->text(), QStringLiteral("دوامي"));
    EXPECT_TRUE(frame->isDrawerOpen());

    // Switching on starts at once.
    testing_support::click(row->switchButton());
    EXPECT_TRUE(testing_support::takeSnackBar(nav(), QStringLiteral("بدأ دوامك — بالتوفيق")));
    EXPECT_TRUE(row->isOpen());
    EXPECT_EQ(drawerEntry(drawer, AppSection::workShift)->text(), QStringLiteral("دوامي (جارٍ)"));

    // An end reply without a duration.
    backend.closeReply = Response::json(200, R"({"id": "s9"})");
    testing_support::click(row->switchButton());
    confirm = dialogNamed("endShiftDialog");
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(pressDialogAction(confirm, QStringLiteral("إنهاء الدوام")));
    // A missing duration shows the same dash that formatShiftDuration gives for no value, so it is
    // not mistaken for 0 minutes.
    EXPECT_TRUE(testing_support::takeSnackBar(nav(), QStringLiteral("انتهى الدوام — المدّة —")));
}

TEST_F(ShiftFixture, SwitchIsDisabledWhileBusyOrOffline)
{
    // The switch is tested by itself, fed through setValues, so busy and offline can be set
    // directly without a request under way.
    WorkShiftSwitch row;
    int changes = 0;
    row.setOnChanged([&](bool) { ++changes; });
    row.setValues(false, false, false, std::nullopt);
    EXPECT_EQ(row.subtitleText(), QStringLiteral("يتطلب اتصالاً"));
    EXPECT_FALSE(row.switchButton()->isEnabled());
    // Apart from the minutes, this differs from the last case in the third value alone, the busy
    // mark. That is what disables the button, while the elapsed time stays readable.
    row.setValues(true, true, true, 30);
    EXPECT_FALSE(row.switchButton()->isEnabled());
    EXPECT_EQ(row.subtitleText(), QStringLiteral("منذ 30 د"));
    row.show();
    testing_support::click(row.switchButton());
    EXPECT_EQ(changes, 0);
    row.setValues(true, true, false, std::nullopt);
    EXPECT_EQ(row.subtitleText(), QStringLiteral("منذ —"));
    testing_support::click(row.switchButton());
    // One in total: the click on the disabled button was not counted, and the click after the busy
    // mark went off was.
    EXPECT_EQ(changes, 1);
}

TEST_F(ShiftFixture, SignOutWithAnOpenShiftEndsItWhenAskedThenSignsOut)
{
    // Set by the harness clock because that clock is passed to logoutWithShiftPrompt, which works
    // out the 2 h 15 min from it. The drawer's switch test needs the machine's clock instead.
    backend.currentShift = shiftStartedAt(app->clock.now().addSecs(-135 * 60));
    openWindow();
    signIn(backend, *app);
    AdaptiveScaffold *frame = frameOf(nav());
    AppDrawer *drawer = openDrawer(frame);
    ASSERT_NE(drawer, nullptr);

    // From the drawer: the question opens over it, and the drawer stays open behind.
    testing_support::click(drawer->findChild<QAbstractButton *>(QStringLiteral("drawerSignOut")));
    QWidget *dialog = dialogNamed("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(frame->isDrawerOpen());
    EXPECT_EQ(dialogText(dialog, "dialogTitle"), QStringLiteral("تسجيل الخروج"));
    EXPECT_EQ(dialogActions(dialog), (QStringList { "إلغاء", "خروج فقط", "إنهاء الدوام والخروج" }));
    testing_support::savePng(window.get(), "shell-sign-out-dialog");
    // The card holds the whole question, its wrapped text included; on the narrowest window the
    // actions stand one under the other, still in reading order.
    for (int width : { 400, 360 }) {
        window->resize(width, 780);
        QApplication::processEvents();
        // heightForWidth gives the height the wrapped text needs at the present width; a lower
        // card would cut it off.
        EXPECT_GE(dialog->height(), dialog->heightForWidth(dialog->width())) << width;
        // Each button's corner is mapped into the dialog, so its full rectangle is checked against
        // the card and not just its position in a nested parent.
        for (QWidget *button : dialog->findChildren<QWidget *>(QStringLiteral("dialogAction")))
            EXPECT_TRUE(dialog->rect().contains(QRect(button->mapTo(dialog, QPoint()), button->size()))) << width;
        EXPECT_EQ(dialogActions(dialog), (QStringList { "إلغاء", "خروج فقط", "إنهاء الدوام والخروج" })) << width;
    }
    testing_support::savePng(window.get(), "shell-sign-out-dialog-narrow");
    window->resize(400, 780);
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("إلغاء")));
    settle();
    EXPECT_TRUE(app->state.isAuthenticated());
    EXPECT_TRUE(frame->isDrawerOpen());

    // A page pushed above the section goes too.
    nav().push(new QLabel(QStringLiteral("تفاصيل")));
    // The drawer's page now lies under the pushed one, yet it still serves as the starting point
    // for the question.
    auto signOut = logoutWithShiftPrompt(drawer, app->clock);
    dialog = dialogNamed("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogText(dialog, "dialogText"), QStringLiteral("دوامك ما زال جارياً (2 س 15 د). هل تنهيه قبل الخروج؟"));
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("إنهاء الدوام والخروج")));
    await(std::move(signOut));
    EXPECT_EQ(backend.count("/me/shifts/s1/close"), 1);
    EXPECT_FALSE(app->state.isAuthenticated());
    // A depth of 1 shows that signing out removed the pushed page as well, leaving the root, which
    // now shows the login.
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_EQ(nav().overlayCount(), 0);
    auto *root = qobject_cast<RootScreen *>(nav().topPage());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->showing(), RootScreen::Showing::Login);
}

TEST_F(ShiftFixture, FailedEndOnSignOutAsksWhetherToLeaveAnyway)
{
    backend.currentShift = shiftStartedAt(app->clock.now().addSecs(-20 * 60));
    backend.closeReply = Response::json(500, R"({"message": "الخادم مشغول"})");
    openWindow();
    signIn(backend, *app);
    AdaptiveScaffold *frame = frameOf(nav());

    // Staying comes first because the second answer ends the session, and the loop needs a
    // signed-in user for each round.
    for (const char *choice : { "بقاء", "خروج" }) {
        SCOPED_TRACE(choice);
        auto signOut = logoutWithShiftPrompt(frame, app->clock);
        QWidget *dialog = dialogNamed("logoutDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialogText(dialog, "dialogText"), QStringLiteral("دوامك ما زال جارياً (20 د). هل تنهيه قبل الخروج؟"));
        ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("إنهاء الدوام والخروج")));
        QWidget *failed = dialogNamed("endShiftFailedDialog");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(dialogText(failed, "dialogTitle"), QStringLiteral("تعذّر إنهاء الدوام"));
        // A 5xx leaves the close unknown; the shift read again is still open.
        EXPECT_EQ(dialogText(failed, "dialogText"),
            QStringLiteral("الخادم مشغول — ") + unsureOutcomeText() + QStringLiteral("\n\nهل تخرج دون إنهاء الدوام؟"));
        EXPECT_EQ(dialogActions(failed), (QStringList { "بقاء", "خروج" }));
        if (QString::fromUtf8(choice) == QStringLiteral("بقاء"))
            testing_support::savePng(window.get(), "shell-end-shift-failed-dialog");
        // This answer alone decides the outcome: staying keeps both the session and shift s1,
        // leaving signs out although the close failed.
        ASSERT_TRUE(pressDialogAction(failed, QString::fromUtf8(choice)));
        await(std::move(signOut));
        if (QString::fromUtf8(choice) == QStringLiteral("بقاء")) {
            EXPECT_TRUE(app->state.isAuthenticated());
            EXPECT_EQ(app->state.workShiftId(), QStringLiteral("s1"));
        } else {
            EXPECT_FALSE(app->state.isAuthenticated());
        }
    }
    // One attempt in each of the two rounds; a failed close is not repeated behind the user's
    // back.
    EXPECT_EQ(backend.count("/me/shifts/s1/close"), 2);
}

// The server closes the shift and its answer is cut on the way: the shift is over there, so the sign-out
// goes on without asking whether to leave anyway.
TEST_F(ShiftFixture, AnEndTheServerHoldsOnSignOutSignsOut)
{
    backend.currentShift = shiftStartedAt(app->clock.now().addSecs(-20 * 60));
    // A cut answer leaves the outcome as unknown as the 500 in the test above. The two differ in
    // what reading the shift again finds: there s1 is still open, here there is none.
    backend.closeReply = Response::cut();
    openWindow();
    signIn(backend, *app);
    auto signOut = logoutWithShiftPrompt(frameOf(nav()), app->clock);
    QWidget *dialog = dialogNamed("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    // From the close on, the server holds no open shift.
    backend.currentShift = "null";
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("إنهاء الدوام والخروج")));
    // If the failure question had opened, the state would stay signed in and this wait would run
    // out, so it also shows that nothing further was asked.
    EXPECT_TRUE(waitFor([&] { return !app->state.isAuthenticated(); }));
    await(std::move(signOut));
    EXPECT_EQ(backend.count("/me/shifts/s1/close"), 1);
}

TEST_F(ShiftFixture, SignOutWithoutAShiftNeverEndsOne)
{
    openWindow();
    signIn(backend, *app);
    QWidget *prompt = dialogNamed("startShiftDialog");
    ASSERT_NE(prompt, nullptr);
    pressDialogAction(prompt, QStringLiteral("لاحقاً"));
    ASSERT_TRUE(waitFor([&] { return nav().overlayCount() == 0; }));

    auto cancelled = logoutWithShiftPrompt(frameOf(nav()), app->clock);
    QWidget *dialog = dialogNamed("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    // With no shift running there is no elapsed time to mention and nothing to end, so the
    // question is shorter and has two actions, not three.
    EXPECT_EQ(dialogText(dialog, "dialogText"), QStringLiteral("هل تريد تسجيل الخروج؟"));
    EXPECT_EQ(dialogActions(dialog), (QStringList { "إلغاء", "خروج" }));
    // Esc answers nothing: the user stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Returns without a button having been pressed, which shows that closing the dialog by key
    // finishes the flow and leaves nothing pending.
    await(std::move(cancelled));
    EXPECT_TRUE(app->state.isAuthenticated());

    auto signOut = logoutWithShiftPrompt(frameOf(nav()), app->clock);
    dialog = dialogNamed("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(pressDialogAction(dialog, QStringLiteral("خروج")));
    await(std::move(signOut));
    EXPECT_FALSE(app->state.isAuthenticated());
    // Covers both rounds, the one left with Esc and the one that signed out.
    EXPECT_EQ(backend.count("/close"), 0);
}

} // namespace
