// The staff and branches pages against the real stand-in: the cards, the account dialog's phone,
// password, role and driver switch as the server receives them, an account made in the dialog that
// signs in through the login page with its phone as typed, a refusal in the bar, the branch dialog's
// place rounded on its button and sent whole, and the features loaded again before the list; with
// pictures in both looks and widths.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/login/login_screen.h"
#include "screens/staff/branches_screen.h"
#include "screens/staff/staff_screen.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {

// Hands back what spinUntil reports rather than failing by itself, so each caller wraps it in
// ASSERT_TRUE or EXPECT_TRUE. A condition that comes true early ends the wait, and the 15 seconds
// are only its limit.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return testing_support::spinUntil(done, timeoutMs);
}

// Gives queued events a few turns, so that work posted while one pass runs gets its turn in a
// later one. It checks no condition, so anything that hangs on a reply from the server has to go
// through waitUntil first.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A null widget fails the test here and is not clicked. The assertion leaves only this helper, so
// the calling test still runs on.
void tap(QWidget *widget)
{
    ASSERT_TRUE(widget);
    testing_support::click(widget);
}

// Finds a descendant at any depth by type and object name, and never returns null. It throws
// because gtest's ASSERT macros need a function that returns void; the exception ends the test
// with the missing name. Where a widget is meant to be absent, the tests call findChild directly.
template<typename T = QWidget> T *child(const QObject *root, const QString &name)
{
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

using testing_support::bodyOf;

class StaffAccountsTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Drops settings left by earlier tests. It has to run before the market-rate switch is
        // stored, or it would wipe that too.
        QSettings().clear();
        // The manager's daily market-rate proposal would stand over the pages these tests look at.
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        // Built after the client and the database it works on, and given the fake clock that also
        // drives the fake timers.
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        state->setTimers(timers);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 900);
        navigator->show();
    }

    void TearDown() override
    {
        // Goes from the top down: the pages in the navigator were built over the state, and the
        // state over the client and database. Resetting an already empty navigator does nothing,
        // which matters to the test that drops it early.
        navigator.reset();
        state.reset();
        // The application object outlives the test, so a test that stops halfway through the dark
        // look must not pass it on to the next one.
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Signs in and lets what a sign-in starts in the background finish, so the requests a test looks at
    // are its own.
    void signIn(const char *phone)
    {
        // These assertions leave only signIn, not the test that called it.
        ASSERT_TRUE(await(state->login(s(phone), s(seed::kPassword), false)));
        // Both halves are needed: syncing() alone could read false before the background work has
        // begun, and a logged features request alone does not show that the work is over.
        ASSERT_TRUE(waitUntil(
            [this] { return !state->syncing() && !standin.requests(QStringLiteral("/api/me/features")).isEmpty(); }));
        settle();
        standin.clearRequests();
    }

    QString ownerToken() const { return standin.accessToken(s(seed::kOwnerPhone)); }
    void patchAs(const QString &token, const QString &path, const QJsonObject &body) const
    {
        // Goes past the application, so a page that is already open does not learn of the change;
        // the tests patch before they open one. Paths here begin at "/me", while the request log
        // lists the same routes under "/api/me".
        const StandinProcess::Reply reply = standin.call("PATCH", path, body, token);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // Pushes a new page and waits until its first load is over. Any phase other than loading ends
    // the wait, so a returned page does not prove that the list arrived; callers check shown() or
    // go through cardOf.
    template<typename Screen> Screen *open()
    {
        auto *screen = new Screen(*state);
        navigator->push(screen);
        EXPECT_TRUE(waitUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        settle();
        return screen;
    }

    // The card whose name (or, for a branch, title) reads `name`.
    template<typename Screen> QWidget *cardOf(Screen *screen, const QString &name, const char *nameLabel)
    {
        // Waits out a refresh as well, so that after a save the search runs over the reloaded
        // cards and not the old ones. A timeout is recorded without stopping, hence the null check
        // that follows.
        EXPECT_TRUE(waitUntil([screen] { return screen->shown() != nullptr && !screen->view()->refreshing(); }));
        if (!screen->shown())
            return nullptr;
        // The first match wins. A card without the named label throws through child, so nameLabel
        // must fit the page: "staffName" for members, "branchName" for branches.
        for (QWidget *card : screen->shown()->cards()) {
            if (child<QLabel>(card, QString::fromLatin1(nameLabel))->text() == name)
                return card;
        }
        // No match gives null and no failure of its own, so callers assert on the result before
        // using it.
        return nullptr;
    }

    // Runs the screen's add or edit and waits for its dialog.
    template<typename Screen> QWidget *dialogFor(Screen *screen, std::optional<QJsonObject> record, bool *ended)
    {
        *ended = false;
        // Connected before the action starts, so that an early end is not missed. The flag is held
        // by pointer and the connection lasts as long as the screen, so the flag must outlive any
        // later action on that screen. A second call adds another connection, which sets its own
        // flag again.
        QObject::connect(screen, &Screen::actionEnded, screen, [ended] { *ended = true; });
        // Started without waiting for its result, because the action ends only once the dialog has
        // been dealt with. An empty optional asks for a new record, a filled one for an edit.
        spawn(screen->addOrEdit(std::move(record)), QStringLiteral("test: dialog"));
        // Any overlay satisfies this wait, so an earlier dialog must have been finished before the
        // next is asked for.
        EXPECT_TRUE(waitUntil([this] { return navigator->topOverlay() != nullptr; }));
        settle();
        return navigator->topOverlay();
    }

    // Reads the list from the server as the owner and picks the record by id, so an edit starts
    // from what is stored now, including earlier patches.
    QJsonObject recordOf(const QString &path, const char *id) const
    {
        const QJsonArray all = standin.call("GET", path, std::nullopt, ownerToken()).array();
        for (const QJsonValue &v : all) {
            if (v[QStringLiteral("id")].toString() == s(id))
                return v.toObject();
        }
        // An unknown id gives an empty object, which is not the same as no record: dialogFor would
        // still take it as an edit.
        return {};
    }

    // Only presses the button. After it a test calls settle when the dialog should refuse the
    // input, or finish when the action should run to its end.
    static void save(QWidget *dialog) { tap(child<UxButton>(dialog, QStringLiteral("save"))); }
    // The error label must exist in the dialog even when there is nothing to report; a hidden one
    // counts as no error, whatever text it holds.
    static QString errorIn(QWidget *dialog)
    {
        auto *error = child<QLabel>(dialog, QStringLiteral("dialogError"));
        return error->isVisibleTo(dialog) ? error->text() : QString();
    }
    // Waits for the flag that dialogFor connected. Saving, cancelling and a refusal by the server
    // all set it, so success has to be checked separately.
    void finish(const bool *ended)
    {
        EXPECT_TRUE(waitUntil([ended] { return *ended; }));
        settle();
    }

    // Members are destroyed in reverse order, so the folder outlasts the database whose file lies
    // in it, and the credentials, clock and timers outlast the state that was given them.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeTimers timers { &clock };
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(StaffAccountsTest, CardsShowInitialsRolesAndWhoIsOutOfService)
{
    // Patched before the page opens, so that its first load already carries the default driver and
    // the suspended member.
    patchAs(ownerToken(), QStringLiteral("/me/staff/users/") + s(seed::kDriverId),
        { { QStringLiteral("isDefaultDriver"), true } });
    patchAs(ownerToken(), QStringLiteral("/me/staff/users/") + s(seed::kNoPinEmployeeId),
        { { QStringLiteral("status"), QStringLiteral("suspended") } });
    signIn(seed::kManagerPhone);
    auto *screen = open<StaffScreen>();
    ASSERT_TRUE(waitUntil([screen] { return screen->shown() != nullptr; }));
    // The operator sits in the company's records but is no member of its staff: six members, two of
    // them drivers.
    EXPECT_EQ(screen->shown()->cards().size(), 6);

    QWidget *owner = cardOf(screen, QStringLiteral("سامر الحلبي"), "staffName");
    ASSERT_TRUE(owner);
    EXPECT_EQ(child<QWidget>(owner, QStringLiteral("staffAvatar"))->accessibleName(), QStringLiteral("سا"));
    EXPECT_EQ(child<UxBadge>(owner, QStringLiteral("roleBadge"))->label(), QStringLiteral("مالك"));
    EXPECT_EQ(child<UxBadge>(owner, QStringLiteral("roleBadge"))->tone(), UxTone::neutral);

    // One member for each remaining tone; the name is added to a failure so that it tells which
    // card was wrong.
    const struct {
        const char *name;
        UxTone tone;
    } tones[] = { { "رنا الخطيب", UxTone::gold }, { "أحمد الشامي", UxTone::info }, { "خالد العلي", UxTone::success } };
    for (const auto &t : tones) {
        QWidget *card = cardOf(screen, s(t.name), "staffName");
        ASSERT_TRUE(card) << t.name;
        EXPECT_EQ(child<UxBadge>(card, QStringLiteral("roleBadge"))->tone(), t.tone) << t.name;
    }
    QWidget *driver = cardOf(screen, QStringLiteral("خالد العلي"), "staffName");
    EXPECT_EQ(child<UxBadge>(driver, QStringLiteral("defaultDriverBadge"))->label(), QStringLiteral("افتراضي"));
    // An active member carries no status badge at all, so this uses findChild, as child would
    // throw.
    EXPECT_EQ(driver->findChild<UxBadge *>(QStringLiteral("statusBadge")), nullptr);
    QWidget *cashier = cardOf(screen, QStringLiteral("ليلى حسن"), "staffName");
    EXPECT_EQ(child<UxBadge>(cashier, QStringLiteral("statusBadge"))->label(), QStringLiteral("مُعلَّق"));
    EXPECT_EQ(child<UxBadge>(cashier, QStringLiteral("statusBadge"))->tone(), UxTone::warning);
}

TEST_F(StaffAccountsTest, AccountMadeInTheDialogSignsInWithItsPhoneAsTyped)
{
    signIn(seed::kManagerPhone);
    auto *screen = open<StaffScreen>();
    bool ended = false;
    QWidget *dialog = dialogFor(screen, std::nullopt, &ended);
    ASSERT_EQ(dialog->objectName(), QStringLiteral("staffDialog"));
    EXPECT_TRUE(child<QLineEdit>(dialog, QStringLiteral("email"))->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(dialog, QStringLiteral("password"))->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(child<QLineEdit>(dialog, QStringLiteral("password"))->echoMode(), QLineEdit::Password);
    // A new account offers neither a status nor the default-driver switch.
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("status")), nullptr);
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("isDefaultDriver")), nullptr);

    // Local form with a space and a dash. Without them it is 0944555666, and with the leading zero
    // replaced by the dial code it becomes +963944555666, the number expected in the request.
    const QString typed = QStringLiteral("0944 555-666");
    child<QLineEdit>(dialog, QStringLiteral("name"))->setText(QStringLiteral("منى يوسف"));
    child<QLineEdit>(dialog, QStringLiteral("number"))->setText(typed);
    // Seven characters: the dialog stays open and says why.
    child<QLineEdit>(dialog, QStringLiteral("password"))->setText(QStringLiteral("abc1234"));
    save(dialog);
    settle();
    EXPECT_EQ(navigator->topOverlay(), dialog);
    EXPECT_EQ(errorIn(dialog), QStringLiteral("كلمة المرور 8 خانات على الأقل"));
    child<QLineEdit>(dialog, QStringLiteral("password"))->setText(QStringLiteral("abcd1234"));
    // Picked by its id and not by position, because the first entry stands for no branch.
    auto *branch = child<QComboBox>(dialog, QStringLiteral("branch"));
    EXPECT_EQ(branch->itemText(0), QStringLiteral("(بلا فرع)"));
    branch->setCurrentIndex(branch->findData(s(seed::kGroceryMalkiBranch)));
    save(dialog);
    finish(&ended);

    // Exactly one request: the first save, with the seven-character password, must not have
    // reached the server.
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/staff/users"), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject sent = bodyOf(posts[0]);
    // Compares the whole body, so an extra key fails too. The e-mail was left empty and is absent,
    // and the role is the one the dialog starts with, since the test never picks one.
    EXPECT_EQ(sent,
        QJsonObject({ { QStringLiteral("name"), QStringLiteral("منى يوسف") },
            { QStringLiteral("role"), QStringLiteral("company_employee") },
            { QStringLiteral("phone"), QStringLiteral("+963944555666") },
            { QStringLiteral("branchId"), s(seed::kGroceryMalkiBranch) },
            { QStringLiteral("password"), QStringLiteral("abcd1234") } }));
    ASSERT_TRUE(cardOf(screen, QStringLiteral("منى يوسف"), "staffName"));

    // The login page, as its user types the number the manager typed.
    navigator.reset();
    // The navigator is already gone, so no earlier page is left over the state when it signs out
    // and the login page stands alone.
    await(state->logout());
    ASSERT_FALSE(state->isAuthenticated());
    // A local object, so it is destroyed when the test body ends, before TearDown drops the state
    // it was built over.
    LoginScreen login(*state);
    login.resize(420, 900);
    login.show();
    // Uses the raw text again, so the login page must turn it into the same number the dialog
    // stored.
    login.phoneField()->setText(typed);
    login.passwordField()->setText(QStringLiteral("abcd1234"));
    tap(login.signInButton());
    ASSERT_TRUE(waitUntil([this] { return state->isAuthenticated(); }))
        << login.error().value_or(QString()).toStdString();
    EXPECT_EQ(state->userName().value_or(QString()), QStringLiteral("منى يوسف"));
}

TEST_F(StaffAccountsTest, RefusedCreateShowsTheServersMessage)
{
    // An employee can open the page and fill in the dialog; it is the server that turns the
    // request down.
    signIn(seed::kEmployeePhone);
    auto *screen = open<StaffScreen>();
    bool ended = false;
    QWidget *dialog = dialogFor(screen, std::nullopt, &ended);
    child<QLineEdit>(dialog, QStringLiteral("name"))->setText(QStringLiteral("منى يوسف"));
    // The same number without its leading zero, which the dialog accepts as well.
    child<QLineEdit>(dialog, QStringLiteral("number"))->setText(QStringLiteral("944555666"));
    child<QLineEdit>(dialog, QStringLiteral("password"))->setText(QStringLiteral("abcd1234"));
    save(dialog);
    finish(&ended);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("فشل: ليست لديك صلاحية لهذا الإجراء")));
    // Still only the load from opening the page: a refused create does not reload the list.
    EXPECT_EQ(screen->view()->loadCount(), 1);
}

TEST_F(StaffAccountsTest, EditingKeepsWhatItMustNotChange)
{
    patchAs(ownerToken(), QStringLiteral("/me/staff/users/") + s(seed::kDriverId),
        { { QStringLiteral("phone"), QStringLiteral("+971501234567") }, { QStringLiteral("isDefaultDriver"), true },
            { QStringLiteral("email"), QStringLiteral("khaled@yasmin.sy") } });
    signIn(seed::kOwnerPhone);
    auto *screen = open<StaffScreen>();

    // The driver: a UAE number split by its dial code, the switch shown while the role is a driver's.
    bool ended = false;
    QWidget *dialog = dialogFor(screen, recordOf(QStringLiteral("/me/staff/users"), seed::kDriverId), &ended);
    // The stored +971501234567 is split into the dial code 971, which selects AE, and the rest,
    // 501234567, which fills the number field.
    EXPECT_EQ(child<CountryCodeField>(dialog, QStringLiteral("country"))->country().isoCode, QStringLiteral("AE"));
    EXPECT_EQ(child<QLineEdit>(dialog, QStringLiteral("number"))->text(), QStringLiteral("501234567"));
    EXPECT_FALSE(child<QLineEdit>(dialog, QStringLiteral("email"))->isEnabled());
    // The row is hidden, not removed, when the role changes, so this pointer stays good for the
    // check after the switch.
    QWidget *driverRow = child<QWidget>(dialog, QStringLiteral("defaultDriverRow"));
    EXPECT_TRUE(driverRow->isVisibleTo(dialog));
    EXPECT_TRUE(child<QAbstractButton>(dialog, QStringLiteral("isDefaultDriver"))->isChecked());
    auto *role = child<QComboBox>(dialog, QStringLiteral("role"));
    role->setCurrentIndex(role->findData(QStringLiteral("company_manager")));
    EXPECT_FALSE(driverRow->isVisibleTo(dialog));
    // Five characters. A password is optional when editing, but one that is typed must still meet
    // the minimum; once cleared, it is left out of the request.
    child<QLineEdit>(dialog, QStringLiteral("password"))->setText(QStringLiteral("ab12c"));
    save(dialog);
    settle();
    EXPECT_EQ(errorIn(dialog), QStringLiteral("كلمة المرور 8 خانات على الأقل"));
    child<QLineEdit>(dialog, QStringLiteral("password"))->clear();
    save(dialog);
    finish(&ended);
    QJsonArray patches = standin.awaitRequests(QStringLiteral("/api/me/staff/users/"), "PATCH", 1);
    ASSERT_EQ(patches.size(), 1);
    // The switch was on, yet isDefaultDriver is absent because the role is no longer a driver's.
    // The locked e-mail is absent too, while having no branch is sent as an explicit null.
    EXPECT_EQ(bodyOf(patches[0]),
        QJsonObject({ { QStringLiteral("name"), QStringLiteral("خالد العلي") },
            { QStringLiteral("role"), QStringLiteral("company_manager") },
            { QStringLiteral("phone"), QStringLiteral("+971501234567") },
            { QStringLiteral("branchId"), QJsonValue::Null },
            { QStringLiteral("status"), QStringLiteral("active") } }));

    // The owner's own account: his role is shown, and left out of what is sent.
    standin.clearRequests();
    dialog = dialogFor(screen, recordOf(QStringLiteral("/me/staff/users"), seed::kOwnerId), &ended);
    role = child<QComboBox>(dialog, QStringLiteral("role"));
    EXPECT_EQ(role->currentText(), QStringLiteral("مالك"));
    EXPECT_EQ(role->count(), 4);
    child<QLineEdit>(dialog, QStringLiteral("number"))->setText(QStringLiteral("123"));
    save(dialog);
    settle();
    EXPECT_EQ(errorIn(dialog), QStringLiteral("صيغة الرقم غير صحيحة"));
    // The international form with 00 reads as +963900000001, without the dial code being put in
    // front a second time.
    child<QLineEdit>(dialog, QStringLiteral("number"))->setText(QStringLiteral("00963 900 000 001"));
    save(dialog);
    finish(&ended);
    patches = standin.awaitRequests(QStringLiteral("/api/me/staff/users/"), "PATCH", 1);
    ASSERT_EQ(patches.size(), 1);
    const QJsonObject sent = bodyOf(patches[0]);
    EXPECT_FALSE(sent.contains(QStringLiteral("role")));
    EXPECT_FALSE(sent.contains(QStringLiteral("password")));
    EXPECT_EQ(sent.value(QStringLiteral("phone")).toString(), s(seed::kOwnerPhone));
    // No bar means that the server did not refuse the owner's edit of his own account.
    EXPECT_EQ(navigator->currentSnackBarText(), QString());
    EXPECT_EQ(recordOf(QStringLiteral("/me/staff/users"), seed::kOwnerId)[QStringLiteral("role")].toString(),
        QStringLiteral("company_owner"));
}

TEST_F(StaffAccountsTest, BranchDialogSendsWhatItShowsAndFeaturesLoadBeforeTheList)
{
    signIn(seed::kManagerPhone);
    auto *screen = open<BranchesScreen>();
    MapPickerOptions map;
    // Tiles are asked for on the local machine, so the map needs no outside network, and the cache
    // stays in the test's temporary folder.
    map.tileUrl = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    map.cacheDir = folder.file(QStringLiteral("tiles"));
    screen->setMapOptions(map);
    QWidget *main = cardOf(screen, QStringLiteral("فرع المزة"), "branchName");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->findChild<QWidget *>(QStringLiteral("branchDefaultStar")));
    EXPECT_EQ(child<ElidedLine>(main, QStringLiteral("branchAddress"))->fullText(),
        QStringLiteral("دمشق — المزة، شارع الفيلات الغربية"));
    EXPECT_FALSE(cardOf(screen, QStringLiteral("فرع المالكي"), "branchName")
                     ->findChild<QWidget *>(QStringLiteral("branchDefaultStar")));

    // A new branch with only its name.
    bool ended = false;
    QWidget *dialog = dialogFor(screen, std::nullopt, &ended);
    ASSERT_EQ(dialog->objectName(), QStringLiteral("branchDialog"));
    EXPECT_EQ(child<QAbstractButton>(dialog, QStringLiteral("mapButton"))->text(), QStringLiteral("تحديد على الخريطة"));
    // A single letter is too short for a name, so the dialog stays open.
    child<QLineEdit>(dialog, QStringLiteral("name"))->setText(QStringLiteral("ف"));
    save(dialog);
    settle();
    EXPECT_EQ(navigator->topOverlay(), dialog);
    child<QLineEdit>(dialog, QStringLiteral("name"))->setText(QStringLiteral(" فرع الميدان "));
    save(dialog);
    finish(&ended);
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/staff/branches"), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    // The spaces around the name are trimmed, and the fields left empty are absent, not sent as
    // empty strings.
    EXPECT_EQ(bodyOf(posts[0]),
        QJsonObject(
            { { QStringLiteral("name"), QStringLiteral("فرع الميدان") }, { QStringLiteral("isDefault"), false } }));

    // The default branch: its place rounded on the button, sent whole.
    standin.clearRequests();
    // Kept for both edits below; the second one needs the coordinates it still holds.
    const QJsonObject stored = recordOf(QStringLiteral("/me/staff/branches"), seed::kGroceryMainBranch);
    dialog = dialogFor(screen, stored, &ended);
    auto *button = child<QAbstractButton>(dialog, QStringLiteral("mapButton"));
    // Four decimals are shown: 33.502412 becomes 33.5024 and 36.247318 becomes 36.2473. uxLtr is
    // applied to the expected text as well, because the button's text carries it.
    EXPECT_EQ(button->text(), uxLtr(QStringLiteral("33.5024, 36.2473")));
    EXPECT_EQ(child<QLineEdit>(dialog, QStringLiteral("number"))->text(), QStringLiteral("112223344"));
    save(dialog);
    finish(&ended);
    const QJsonValue patch = standin.awaitRequests(QStringLiteral("/api/me/staff/branches/"), "PATCH", 1).at(0);
    QJsonObject sent = bodyOf(patch);
    // The full stored value, so saving an untouched place does not round it to what the button
    // shows.
    EXPECT_EQ(sent.value(QStringLiteral("latitude")).toDouble(), 33.502412);
    EXPECT_EQ(sent.value(QStringLiteral("longitude")).toDouble(), 36.247318);
    EXPECT_EQ(sent.value(QStringLiteral("phone")).toString(), QStringLiteral("+963112223344"));
    EXPECT_EQ(sent.value(QStringLiteral("isDefault")), QJsonValue(true));

    // After the save: the features, then the list. (The list, which follows the branches, may also load
    // as soon as the write has ended; what it shows last is read after the features.)
    const double patchSeq = patch[QStringLiteral("seq")].toDouble();
    // The log's seq numbers give the order of arrival; only a features request later than the save
    // counts, and an empty object means that none came.
    const QJsonObject features = standin.awaitRequest(QStringLiteral("/api/me/features"), "GET",
        [patchSeq](const QJsonObject &r) { return r[QStringLiteral("seq")].toDouble() > patchSeq; });
    ASSERT_FALSE(features.isEmpty());
    const double featuresSeq = features[QStringLiteral("seq")].toDouble();
    EXPECT_FALSE(standin
                     .awaitRequest(QStringLiteral("/api/me/staff/branches"), "GET",
                         [featuresSeq](const QJsonObject &r) {
                             // The path is compared in full because requests for a single branch
                             // begin with the same text.
                             return r[QStringLiteral("seq")].toDouble() > featuresSeq
                                 && r[QStringLiteral("path")].toString() == QLatin1String("/api/me/staff/branches");
                         })
                     .isEmpty());

    // A cleared pin leaves both coordinates out.
    standin.clearRequests();
    dialog = dialogFor(screen, stored, &ended);
    tap(child<QAbstractButton>(dialog, QStringLiteral("mapButton")));
    // The branch dialog is itself an overlay, so the wait checks the name and not merely that
    // something is on top.
    ASSERT_TRUE(waitUntil([this] {
        return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String("mapPickerSheet");
    }));
    settle();
    tap(child<QAbstractButton>(navigator->topOverlay(), QStringLiteral("mapClear")));
    tap(child<QAbstractButton>(navigator->topOverlay(), QStringLiteral("mapConfirm")));
    // Waits for the very same dialog to be on top again, since the rest of the test goes on with
    // its pointer.
    ASSERT_TRUE(waitUntil([this, dialog] { return navigator->topOverlay() == dialog; }));
    settle();
    EXPECT_EQ(child<QAbstractButton>(dialog, QStringLiteral("mapButton"))->text(), QStringLiteral("تحديد على الخريطة"));
    save(dialog);
    finish(&ended);
    sent = bodyOf(standin.awaitRequests(QStringLiteral("/api/me/staff/branches/"), "PATCH", 1).at(0));
    // The keys must be missing altogether; a null would also fail here.
    EXPECT_FALSE(sent.contains(QStringLiteral("latitude")));
    EXPECT_FALSE(sent.contains(QStringLiteral("longitude")));
}

TEST_F(StaffAccountsTest, Screenshots)
{
    patchAs(ownerToken(), QStringLiteral("/me/staff/users/") + s(seed::kDriverId),
        { { QStringLiteral("phone"), QStringLiteral("+971501234567") }, { QStringLiteral("isDefaultDriver"), true },
            { QStringLiteral("email"), QStringLiteral("khaled.ali.driver@yasmin-market.sy") } });
    patchAs(ownerToken(), QStringLiteral("/me/staff/users/") + s(seed::kNoPinEmployeeId),
        { { QStringLiteral("status"), QStringLiteral("disabled") } });
    signIn(seed::kManagerPhone);
    const std::pair<const char *, QSize> widths[] = { { "420", { 420, 900 } }, { "1280", { 1280, 900 } } };
    // Two looks in two widths with four pictures each give sixteen files, named like
    // "staff-list-light-420".
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto &[width, size] : widths) {
            navigator->resize(size);
            // Opened after the look and size are set, so each combination is drawn by a page built
            // for it.
            auto *staff = open<StaffScreen>();
            ASSERT_TRUE(waitUntil([staff] { return staff->shown() != nullptr; }));
            settle();
            testing_support::savePng(navigator.get(), QStringLiteral("staff-list-%1-%2").arg(look, width));
            // Right to left: the avatar at the right of its card.
            QWidget *card = cardOf(staff, QStringLiteral("خالد العلي"), "staffName");
            ASSERT_TRUE(card);
            // The avatar's left edge lies beyond the middle of the card, which holds only in the
            // right-to-left layout.
            EXPECT_GT(
                child<QWidget>(card, QStringLiteral("staffAvatar"))->mapTo(card, QPoint()).x(), card->width() / 2);

            bool ended = false;
            QWidget *dialog = dialogFor(staff, recordOf(QStringLiteral("/me/staff/users"), seed::kDriverId), &ended);
            testing_support::savePng(navigator.get(), QStringLiteral("staff-dialog-%1-%2").arg(look, width));
            // Cancelling ends the action as well, so finish works as it does after a save, and the
            // record stays unchanged for the next round.
            tap(child<QAbstractButton>(dialog, QStringLiteral("cancel")));
            finish(&ended);

            auto *branches = open<BranchesScreen>();
            ASSERT_TRUE(waitUntil([branches] { return branches->shown() != nullptr; }));
            settle();
            testing_support::savePng(navigator.get(), QStringLiteral("branches-list-%1-%2").arg(look, width));
            dialog
                = dialogFor(branches, recordOf(QStringLiteral("/me/staff/branches"), seed::kGroceryMainBranch), &ended);
            testing_support::savePng(navigator.get(), QStringLiteral("branch-dialog-%1-%2").arg(look, width));
            tap(child<QAbstractButton>(dialog, QStringLiteral("cancel")));
            finish(&ended);
            // Two pages were pushed in this round, the branches over the staff; both come off so
            // that the next round starts from the same stack.
            navigator->pop();
            navigator->pop();
            settle();
        }
    }
    AppTheme::apply(*qApp, false);
}

} // namespace
