// The settings page against the real stand-in: what each role sees and may save, the company settings
// cards saved and read back, the device settings across a restart and a sign-out, the hub, the refresh,
// and screenshots of the page in both looks and widths.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "screens/settings/company_settings_cards.h"
#include "screens/settings/settings_screen.h"
#include "section_screens.h"
#include "services/location_source.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/map/map_tile_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kit;

using testing_support::await;

namespace {

const QString kOwner = QStringLiteral("+963900000001");
const QString kManager = QStringLiteral("+963900000002");
const QString kEmployee = QStringLiteral("+963900000003");
const QString kDriver = QStringLiteral("+963900000004");
const QString kOperator = QStringLiteral("+963900000009");

using testing_support::spinUntil;

QString withoutMarks(QString text)
{
    // Matches the invisible direction marks, embeddings and isolates that keep numbers and Latin
    // text in order inside Arabic. Left in place, they would make two texts that look the same
    // compare as different.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return text.remove(marks);
}

using testing_support::bodyOf;
using testing_support::typeOver;

// Hooks the pages under test use: the map picker answers with what the test set, the update check
// with what it set, and the other hooks count their calls.
struct HookLog {
    // The tests compare this with exact numbers, so SetUp starts the whole log afresh.
    int expiryRecomputes = 0;
    int updateChecks = 0;
    int offersShown = 0;
    // Three answers are possible: none at all, a result without coordinates, which clears the pin,
    // and a result with both coordinates.
    std::optional<MapPickResult> pick;
    // A test must put a new Completer here before it presses the update line, because the hook
    // takes its future without checking for one.
    std::optional<Completer<bool>> updateAnswer; // true: a release is offered
};
// Kept at namespace scope because the hooks are lambdas without captures, and because a hook still
// running may note its end after its page has closed.
HookLog g_hooks;
// The picker's options for the one test that opens the real map sheet. That test fills them in
// before the page can call its hook.
MapPickerOptions g_pickerOptions;

SettingsHooks testHooks()
{
    // Starts from the real hooks and replaces three of them, so whatever else the page calls
    // behaves as in the program.
    SettingsHooks hooks = SettingsHooks::defaults();
    hooks.pickLocation
        = [](QWidget *, std::optional<double>, std::optional<double>) -> QCoro::Task<std::optional<MapPickResult>> {
        co_return g_hooks.pick;
    };
    hooks.expirySettingsSaved = [](AppState *, std::optional<QJsonObject>) -> QCoro::Task<> {
        ++g_hooks.expiryRecomputes;
        co_return;
    };
    hooks.checkForUpdate = [](ApiClient *) -> QCoro::Task<std::optional<SettingsHooks::UpdateOffer>> {
        ++g_hooks.updateChecks;
        // The count goes up before the wait, so a test can check that a check has started while
        // its answer is still open.
        auto future = g_hooks.updateAnswer->future();
        const bool offered = co_await future;
        if (!offered)
            co_return std::nullopt;
        // An offer is itself a function the page calls to show the release. Counting in here, and
        // not above, proves that the page went on to show it.
        co_return SettingsHooks::UpdateOffer([](QWidget *) -> QCoro::Task<> {
            ++g_hooks.offersShown;
            co_return;
        });
    };
    return hooks;
}

class SettingsTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        g_hooks = HookLog {};
        // The device settings live in QSettings, which lasts beyond one test, so values left by an
        // earlier test would change the defaults checked here.
        QSettings().clear();
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        navigator = std::make_unique<RootNavigator>([] {
            auto *home = new QWidget;
            home->setObjectName(QStringLiteral("home"));
            return home;
        });
        navigator->setAppState(state.get());
        navigator->setSectionFactory(createSectionScreen);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 900);
        navigator->show();
        navigator->activateWindow();
        // Key presses and focus need an active window, and activation comes from the window system
        // some time after show().
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    void TearDown() override
    {
        // The pages hold a reference to the state, and the state holds references to the client
        // and the database, so they are taken down in that order.
        navigator.reset();
        state.reset();
        // The theme is set on the application and not on the window, so a test that ended in the
        // dark look would pass it on to the next.
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Signs in and lets the sync that sign-in starts finish, so the requests a test counts are its own.
    void signIn(const QString &phone)
    {
        ASSERT_TRUE(await(state->login(phone, QStringLiteral("demo1234"), false)));
        // Signing in returns before its sync is done. A sync still running would add its own
        // requests to the ones a test counts.
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
    }

    SettingsScreen *open(SettingsHooks hooks = testHooks())
    {
        // The page is handed to the navigator, which deletes it some time after it has been
        // replaced. Tests that keep a pointer beyond that use QPointer.
        auto *screen = new SettingsScreen(*state, std::move(hooks));
        navigator->replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
        // The store's cards come with the record and show on a later turn of the event loop.
        EXPECT_TRUE(testing_support::waitSettled(navigator.get()));
        return screen;
    }

    // Waits for the page to load the record again after a save (in place) or a refresh, and show it.
    void awaitReload(SettingsScreen *screen, int loadsBefore)
    {
        // The caller reads loadCount before it presses anything, since the reload may be over by
        // the time this is called. The phase alone proves nothing: a reload in place keeps the
        // content phase with the old record, hence the count and the refreshing flag.
        ASSERT_TRUE(spinUntil([&] {
            return screen->view()->loadCount() > loadsBefore && screen->view()->phase() == AsyncViewBase::Phase::content
                && !screen->view()->refreshing();
        }));
    }

    template<typename T = QWidget> T *find(SettingsScreen *screen, const QString &name)
    {
        // Searches by object name and type. A null result is meaningful: several tests use it to
        // prove that a card was not built.
        return screen->findChild<T *>(name);
    }

    // The hub as "heading: entry, entry" lines, in the order shown.
    QStringList hubLines(SettingsScreen *screen)
    {
        QStringList lines;
        QWidget *hub = find(screen, QStringLiteral("hub"));
        QLayout *layout = hub->layout();
        // The hub's layout alternates a heading with the card of its entries, so the loop takes
        // two items at a time. With five items it reads 0 and 1, then 2 and 3, and leaves a lone
        // last item out.
        for (int i = 0; i + 1 < layout->count(); i += 2) {
            auto *heading = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            QStringList entries;
            for (QLabel *label : layout->itemAt(i + 1)->widget()->findChildren<QLabel *>(QStringLiteral("hubLabel")))
                entries << label->text();
            lines << heading->text() + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
        }
        return lines;
    }

    // The value of a fact line of the company card by its label, or none when the line is not shown.
    std::optional<QString> fact(SettingsScreen *screen, const QString &label)
    {
        for (QWidget *line :
            find(screen, QStringLiteral("companyCard"))->findChildren<QWidget *>(QStringLiteral("kv"))) {
            if (line->findChild<QLabel *>(QStringLiteral("kvLabel"))->text() == label)
                return withoutMarks(line->findChild<QLabel *>(QStringLiteral("kvValue"))->text());
        }
        // A missing line gives no value, while a line that is shown with nothing in it gives an
        // empty text. Tests rely on the difference.
        return std::nullopt;
    }

    QJsonArray patches() const { return standin.requests(QStringLiteral("/api/me/company"), "PATCH"); }

    // The sign-out question once it is on top, or none after a while.
    QWidget *signOutQuestion()
    {
        // The result of the wait is not checked here. After a timeout the lines below return null,
        // and the caller reports the failure.
        spinUntil([&] {
            return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String("logoutDialog");
        });
        QWidget *top = navigator->topOverlay();
        return top && top->objectName() == QLatin1String("logoutDialog") ? top : nullptr;
    }
    // The question's buttons by their texts.
    static QWidget *answer(QWidget *question, const QString &text)
    {
        for (QWidget *button : question->findChildren<QWidget *>(QStringLiteral("dialogAction"))) {
            // Compares the full accessible name, since one answer's text can be contained in
            // another's: signing out alone and ending the shift first both hold the same word.
            if (button->accessibleName() == text)
                return button;
        }
        return nullptr;
    }
    // Presses the page's sign-out and answers the question with `text`.
    void signOutAnswering(SettingsScreen *screen, const QString &text)
    {
        // The button can lie below the visible part of the page, where a click would not land on
        // it.
        find<QScrollArea>(screen, QStringLiteral("settingsContent"))
            ->ensureWidgetVisible(find(screen, QStringLiteral("signOutButton")));
        testing_support::click(find(screen, QStringLiteral("signOutButton")));
        QWidget *question = signOutQuestion();
        // An ASSERT here leaves this helper alone and not the test that called it, so the tests go
        // on to check the outcome themselves.
        ASSERT_NE(question, nullptr);
        QWidget *button = answer(question, text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        testing_support::click(button);
    }

    // Members are destroyed from the last to the first. With the folder at the top, the database
    // in it is closed before the folder goes away.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- roles -----

struct RoleCase {
    const char *name;
    QString phone;
    // The lines hubLines() must return for this role, in the same order.
    QStringList hub;
    // Whether the role gets the three company cards. The same flag decides whether the notice
    // about management is expected and whether the server must refuse a change.
    bool cards;
};

// These five lines are the same for all the roles. The sections that differ are written out in the
// table below.
const QString kCatalog = QStringLiteral("الكتالوج: الفئات, الألوان والمقاسات");
const QString kStock = QStringLiteral("المخزون والمنظمة: المستودعات, الموظفون, الفروع");
const QString kPharmacy = QStringLiteral("الصيدلية: الدفعات والصلاحية, البيانات الدوائية, الوصفات الطبية");
const QString kDelivery = QStringLiteral("التوصيل: المركبات");
const QString kAccount = QStringLiteral("الحساب: حسابي");

// clang-format off
const QList<RoleCase> kRoles = {
    {"owner", kOwner,
     {kCatalog, kStock, kPharmacy, QStringLiteral("العملة والتسعير: سعر الصرف والعملة"), kDelivery,
      QStringLiteral("التواصل: الإشعارات, حملات تواصل, واتساب"), QStringLiteral("الذكاء الاصطناعي: المساعد الذكي, قاعدة المعرفة"),
      QStringLiteral("متجر المنصّة: كتالوج المنصة, طلباتي من المنصة"), kAccount},
     true},
    {"manager", kManager,
     {kCatalog, kStock, kPharmacy, QStringLiteral("العملة والتسعير: سعر الصرف والعملة"), kDelivery,
      QStringLiteral("التواصل: الإشعارات, حملات تواصل, واتساب"), QStringLiteral("الذكاء الاصطناعي: المساعد الذكي, قاعدة المعرفة"),
      QStringLiteral("متجر المنصّة: كتالوج المنصة, طلباتي من المنصة"), kAccount},
     true},
    {"employee", kEmployee, {kCatalog, kStock, kPharmacy, kDelivery, QStringLiteral("التواصل: الإشعارات"), kAccount}, false},
    {"driver", kDriver, {kCatalog, kStock, kPharmacy, kDelivery, QStringLiteral("التواصل: الإشعارات"), kAccount}, false},
    {"operator", kOperator,
     {kCatalog, kStock, kPharmacy, kDelivery, QStringLiteral("التواصل: الإشعارات"),
      QStringLiteral("متجر المنصّة: شركات المنصة, إدارة كتالوج المنصة, إعلانات المشتركين"), kAccount},
     false},
};
// clang-format on

TEST_F(SettingsTest, EachRoleSeesItsHubAndOnlyManagementGetsTheCardsAndMaySave)
{
    for (const RoleCase &role : kRoles) {
        SCOPED_TRACE(role.name);
        signIn(role.phone);
        SettingsScreen *screen = open();
        // Comparing the whole list catches an entry that is missing, one too many, or one in the
        // wrong place.
        EXPECT_EQ(hubLines(screen), role.hub);
        EXPECT_EQ(find(screen, QStringLiteral("locationCard")) != nullptr, role.cards);
        EXPECT_EQ(find(screen, QStringLiteral("reorderCard")) != nullptr, role.cards);
        EXPECT_EQ(find(screen, QStringLiteral("expiryCard")) != nullptr, role.cards);
        // The notice takes the place of the cards, so exactly one of the two is expected for each
        // role.
        EXPECT_EQ(find(screen, QStringLiteral("managementNotice")) != nullptr, !role.cards);
        // Every role sees the record, the device settings and sign-out.
        EXPECT_EQ(find<QLabel>(screen, QStringLiteral("companyName"))->text(), QStringLiteral("سوبرماركت الياسمين"));
        EXPECT_NE(find(screen, QStringLiteral("usdSwitch")), nullptr);
        EXPECT_NE(find(screen, QStringLiteral("signOutButton")), nullptr);

        // The server enforces the same line: only owners and managers may change the company.
        if (!role.cards) {
            try {
                // Goes straight to the API because the page offers these roles no card to save
                // from. A refusal must arrive as an exception with status 403; coming back
                // normally is the failure.
                await(api->updateCompany(QJsonObject { { QStringLiteral("name"), QStringLiteral("x") } }));
                ADD_FAILURE() << "the server took a company change from " << role.name;
            } catch (const ApiException &e) {
                EXPECT_EQ(e.statusCode, 403);
            }
        }
        // The loop shares one state, so the role is signed out before the next one signs in.
        await(state->logout());
    }
}

TEST_F(SettingsTest, CompanyCardShowsTheRecordAsTheServerKeepsIt)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    // Plain text, so that a shop name with angle brackets or an ampersand is shown as it was
    // typed.
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("companyName"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(
        withoutMarks(find<QLabel>(screen, QStringLiteral("companySlug"))->text()), QStringLiteral("yasmin-market"));
    auto *badge = find<UxBadge>(screen, QStringLiteral("companyStatus"));
    EXPECT_EQ(badge->label(), QStringLiteral("موثّق"));
    EXPECT_EQ(badge->tone(), UxTone::success);
    EXPECT_EQ(fact(screen, QStringLiteral("نوع المتجر")), QStringLiteral("مواد غذائية / بقالة"));
    EXPECT_EQ(fact(screen, QStringLiteral("العملة")), QStringLiteral("SYP"));
    EXPECT_EQ(fact(screen, QStringLiteral("اللغة")), QStringLiteral("ar"));
    EXPECT_EQ(fact(screen, QStringLiteral("البريد")), QStringLiteral("info@yasmin-market.sy"));
    EXPECT_EQ(fact(screen, QStringLiteral("الهاتف")), QStringLiteral("+963112223344"));
    EXPECT_EQ(fact(screen, QStringLiteral("الإحداثيات")), QStringLiteral("33.5024, 36.2473"));
    // The date itself is not compared, only that the line is there with something in it. A missing
    // line becomes an empty text through value_or and fails as well.
    EXPECT_FALSE(fact(screen, QStringLiteral("تاريخ الإنشاء")).value_or(QString()).isEmpty());
    const QString about = find<QLabel>(screen, QStringLiteral("aboutSubtitle"))->text();
    // The version is expected in the form version (build), read from the same AppConfig as the
    // page uses, so a new release does not break this test.
    EXPECT_TRUE(
        withoutMarks(about).contains(AppConfig::version() + QStringLiteral(" (") + AppConfig::buildNumber() + ")"));
}

// ----- the company settings cards -----

TEST_F(SettingsTest, LocationCardSendsOnlyFilledFieldsAndTheReloadShowsWhatWasSaved)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    // The spaces around the name are there to show that the card trims: the body checked below
    // holds the name without them.
    typeOver(find<QLineEdit>(screen, QStringLiteral("locationName")), QStringLiteral("  ميني ماركت الياسمين "));
    typeOver(find<QLineEdit>(screen, QStringLiteral("locationEmail")), QString());
    typeOver(find<QLineEdit>(screen, QStringLiteral("locationAddress")), QStringLiteral("حلب — الفرقان"));
    // Set before the click, because the hook hands out whatever stands here when it runs.
    g_hooks.pick = MapPickResult { 33.6, 36.31 };
    auto *mapButton = find<QPushButton>(screen, QStringLiteral("mapButton"));
    EXPECT_EQ(withoutMarks(mapButton->text()), QStringLiteral("33.5024, 36.2473"));
    testing_support::click(mapButton);
    // The button shows four decimals, so 33.6 appears as 33.6000. The request below still carries
    // the plain number.
    ASSERT_TRUE(spinUntil([&] { return withoutMarks(mapButton->text()) == QStringLiteral("33.6000, 36.3100"); }));

    // Read before the click, so that awaitReload can tell the load after the save from the one
    // that opened the page.
    const int loads = screen->view()->loadCount();
    testing_support::click(
        find(screen, QStringLiteral("locationCard"))->findChild<UxButton *>(QStringLiteral("saveButton")));
    awaitReload(screen, loads);
    const QJsonArray sent = patches();
    ASSERT_EQ(sent.size(), 1);
    // The whole object is compared, so a field that should have been left out fails the test too.
    // The phone was not touched but is sent, because its field is filled; the e-mail is absent
    // because its field was cleared.
    EXPECT_EQ(bodyOf(sent.first()),
        (QJsonObject { { QStringLiteral("name"), QStringLiteral("ميني ماركت الياسمين") },
            { QStringLiteral("contactPhone"), QStringLiteral("+963112223344") },
            { QStringLiteral("address"), QStringLiteral("حلب — الفرقان") }, { QStringLiteral("latitude"), 33.6 },
            { QStringLiteral("longitude"), 36.31 } }));
    // The cleared e-mail was not sent, so the server kept it.
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("companyName"))->text(), QStringLiteral("ميني ماركت الياسمين"));
    EXPECT_EQ(fact(screen, QStringLiteral("العنوان")), QStringLiteral("حلب — الفرقان"));
    EXPECT_EQ(fact(screen, QStringLiteral("الإحداثيات")), QStringLiteral("33.6000, 36.3100"));
    EXPECT_EQ(fact(screen, QStringLiteral("البريد")), QStringLiteral("info@yasmin-market.sy"));
    // Read again in place, under the same key.
    EXPECT_EQ(screen->reloadCounter(), 0);
    // The reload after a save keeps the view's key. A refresh asked for by the user raises the
    // counter instead, and the key with it, as the F5 test shows.
    EXPECT_EQ(screen->view()->key(), QStringLiteral("settings-0"));
}

TEST_F(SettingsTest, ClearedPinSendsNoPlaceAndAnEmptyNameShowsTheServersRefusal)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    // A result without coordinates is the picker's way of clearing the pin. No result at all would
    // stand for a picker that was cancelled.
    g_hooks.pick = MapPickResult {};
    auto *mapButton = find<QPushButton>(screen, QStringLiteral("mapButton"));
    testing_support::click(mapButton);
    ASSERT_TRUE(spinUntil([&] { return mapButton->text() == QStringLiteral("تحديد على الخريطة"); }));
    auto *card = find(screen, QStringLiteral("locationCard"));
    auto *save = card->findChild<UxButton *>(QStringLiteral("saveButton"));

    // The name is always sent; the server refuses an empty one and says why.
    typeOver(find<QLineEdit>(screen, QStringLiteral("locationName")), QStringLiteral("   "));
    testing_support::click(save);
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("فشل الحفظ: اسم المتجر مطلوب")));
    // A refused save must leave the card ready for another try: no saved mark, no busy state, the
    // usual label, and a button that can be pressed.
    EXPECT_FALSE(card->findChild<QWidget *>(QStringLiteral("savedMark"))->isVisible());
    EXPECT_FALSE(save->busy());
    EXPECT_EQ(save->label(), QStringLiteral("حفظ التعديلات"));
    EXPECT_TRUE(save->isEnabled());

    typeOver(find<QLineEdit>(screen, QStringLiteral("locationName")), QStringLiteral("الياسمين"));
    const int loads = screen->view()->loadCount();
    testing_support::click(save);
    awaitReload(screen, loads);
    // The refused save reached the server too, so the accepted one is the last of two.
    const QJsonObject body = bodyOf(patches().last());
    // The coordinates are absent from the body, not sent as null. The server therefore keeps the
    // old place, which the fact line shows again after the reload.
    EXPECT_FALSE(body.contains(QStringLiteral("latitude")));
    EXPECT_FALSE(body.contains(QStringLiteral("longitude")));
    EXPECT_EQ(fact(screen, QStringLiteral("الإحداثيات")), QStringLiteral("33.5024, 36.2473"));
}

TEST_F(SettingsTest, ReorderCardSendsItsConfigurationAndRefusesTextThatIsNotANumber)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    auto *card = find(screen, QStringLiteral("reorderCard"));
    auto *threshold = card->findChild<QLineEdit *>(QStringLiteral("reorderThreshold"));
    auto *qty = card->findChild<QLineEdit *>(QStringLiteral("reorderQty"));
    auto *channel = card->findChild<QComboBox *>(QStringLiteral("reorderChannel"));
    EXPECT_EQ(threshold->text(), QStringLiteral("5"));
    EXPECT_EQ(qty->text(), QStringLiteral("20"));
    EXPECT_EQ(channel->currentText(), QStringLiteral("واتساب"));
    auto *save = card->findChild<UxButton *>(QStringLiteral("saveButton"));

    // Common number parsers accept nan and inf, so they need refusing by name as much as letters
    // do. The comma shows that 1,5 is not read as one and a half.
    for (const char *bad : { "abc", "1,5", "nan", "inf" }) {
        typeOver(threshold, QString::fromLatin1(bad));
        testing_support::click(save);
        SCOPED_TRACE(bad);
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("الحدّ الافتراضي يجب أن يكون رقماً")));
    }
    // All four texts were stopped on the page, so the server saw no save.
    EXPECT_TRUE(patches().isEmpty());

    // Blank sends nothing for the threshold; Arabic-Indic digits are digits.
    typeOver(threshold, QString());
    // Arabic-Indic digits with a dot, which must reach the server as the number 30.5.
    typeOver(qty, QStringLiteral("٣٠.٥"));
    testing_support::click(card->findChild<QAbstractButton *>(QStringLiteral("reorderEnabled")));
    // The key press goes to the drop-down, and Down moves it one entry on, from whatsapp to sms.
    channel->setFocus();
    QTest::keyClick(channel, Qt::Key_Down);
    EXPECT_EQ(channel->currentData().toString(), QStringLiteral("sms"));
    const int loads = screen->view()->loadCount();
    testing_support::click(save);
    awaitReload(screen, loads);
    ASSERT_EQ(patches().size(), 1);
    // The threshold is missing from the body because its field was blank. A zero there would have
    // replaced the 5 that the server holds.
    EXPECT_EQ(bodyOf(patches().first()),
        (QJsonObject { { QStringLiteral("procurementConfig"),
            QJsonObject { { QStringLiteral("autoReorderEnabled"), true }, { QStringLiteral("defaultOrderQty"), 30.5 },
                { QStringLiteral("notifyChannel"), QStringLiteral("sms") } } } }));
    // Read back: the server kept the old threshold.
    card = find(screen, QStringLiteral("reorderCard"));
    // The card is looked up again above because the reload builds the cards anew. The pointers
    // taken before the save must not be used from here on.
    EXPECT_EQ(card->findChild<QLineEdit *>(QStringLiteral("reorderThreshold"))->text(), QStringLiteral("5"));
    EXPECT_EQ(card->findChild<QLineEdit *>(QStringLiteral("reorderQty"))->text(), QStringLiteral("30.5"));
    EXPECT_EQ(card->findChild<QComboBox *>(QStringLiteral("reorderChannel"))->currentText(), QStringLiteral("SMS"));
    EXPECT_TRUE(card->findChild<QAbstractButton *>(QStringLiteral("reorderEnabled"))->isChecked());
}

TEST_F(SettingsTest, ExpiryCardChecksItsNumbersBeforeSendingAndRecomputesAfterSaving)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    auto *card = find(screen, QStringLiteral("expiryCard"));
    // Its example writes its numbers in the digits the program writes everywhere.
    QStringList texts;
    // The texts are joined so the example can be found whichever label holds it, and so a failure
    // prints them all.
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("صلاحية 10 أيام مع 10٪ → التنبيه قبل يوم")))
        << texts.join(QLatin1Char('\n')).toStdString();
    auto *percent = card->findChild<QLineEdit *>(QStringLiteral("expiryPercent"));
    auto *days = card->findChild<QLineEdit *>(QStringLiteral("expiryDays"));
    auto *save = card->findChild<UxButton *>(QStringLiteral("saveButton"));
    const QString percentMessage = QStringLiteral("نسبة التنبيه يجب أن تكون عدداً صحيحاً بين 1 و100");
    const QString daysMessage = QStringLiteral("أيام التنبيه يجب أن تكون عدداً صحيحاً بين 1 و365");
    // The limits are tried one step outside on both sides: 0 and 101 for the percentage, 0 and 366
    // for the days. Fractions, blanks and letters are refused as well. The other field stays valid
    // in each row, so the message must name the right one.
    const std::tuple<const char *, const char *, QString> refused[] = {
        { "0", "7", percentMessage },
        { "101", "7", percentMessage },
        { "12.5", "7", percentMessage },
        { "", "7", percentMessage },
        { "abc", "7", percentMessage },
        { "10", "366", daysMessage },
        { "10", "0", daysMessage },
        { "10", "", daysMessage },
        { "10", "3.5", daysMessage },
    };
    for (const auto &[p, d, message] : refused) {
        typeOver(percent, QString::fromLatin1(p));
        typeOver(days, QString::fromLatin1(d));
        testing_support::click(save);
        SCOPED_TRACE(std::string(p) + " / " + d);
        EXPECT_TRUE(testing_support::takeSnackBar(*navigator, message));
    }
    EXPECT_TRUE(patches().isEmpty());
    // A refused save must not start the recomputation either, as nothing has changed.
    EXPECT_EQ(g_hooks.expiryRecomputes, 0);

    // Arabic-Indic digits for 15. The field shows 15 in the program's own digits after the reload.
    typeOver(percent, QStringLiteral("١٥"));
    typeOver(days, QStringLiteral("30"));
    testing_support::click(card->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled")));
    const int loads = screen->view()->loadCount();
    testing_support::click(save);
    awaitReload(screen, loads);
    EXPECT_EQ(bodyOf(patches().first()),
        (QJsonObject { { QStringLiteral("expiryAlertConfig"),
            QJsonObject { { QStringLiteral("enabled"), false }, { QStringLiteral("thresholdPercent"), 15 },
                { QStringLiteral("fallbackDays"), 30 } } } }));
    // Exactly once for one save, although the reload brings the same settings in again.
    EXPECT_EQ(g_hooks.expiryRecomputes, 1);
    card = find(screen, QStringLiteral("expiryCard"));
    EXPECT_EQ(card->findChild<QLineEdit *>(QStringLiteral("expiryPercent"))->text(), QStringLiteral("15"));
    EXPECT_EQ(card->findChild<QLineEdit *>(QStringLiteral("expiryDays"))->text(), QStringLiteral("30"));
    EXPECT_FALSE(card->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled"))->isChecked());
}

TEST_F(SettingsTest, SavingTheExpiryCardRecomputesTheExpiryStateAtOnce)
{
    signIn(kOwner);
    // The starting point matters: the test switches the alerts off, which would prove nothing if
    // they were off already.
    ASSERT_TRUE(state->expirySummary().enabled);
    SettingsScreen *screen = open(SettingsHooks::defaults());
    auto *card = find(screen, QStringLiteral("expiryCard"));
    testing_support::click(card->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled")));
    const int loads = screen->view()->loadCount();
    testing_support::click(card->findChild<UxButton *>(QStringLiteral("saveButton")));
    awaitReload(screen, loads);
    // The alert settings were taken at once from the save's answer, not within the hour the sync keeps
    // them.
    ASSERT_TRUE(spinUntil([this] { return !state->expirySummary().enabled; }));
}

// The page is left while its work is on its way, and the answer lands before the closed page is deleted.
// A card's save still reaches its end (the expiry state is recomputed after the PATCH), but nothing of
// the page runs again: no mark, no reload of the record, no message; nor does the update check's answer.
TEST_F(SettingsTest, WorkLeftOnItsWayEndsWithoutTouchingThePage)
{
    const auto leave = [&](SettingsScreen *screen) {
        // The QPointer turns null when the page is deleted, which lets the test tell a page that
        // is closed from one that is gone.
        const QPointer<SettingsScreen> left(screen);
        navigator->replace(new QWidget);
        return left;
    };
    const auto expectNothingSaid = [&] {
        // Checks both the messages waiting their turn and the one on show, as a late answer could
        // leave either.
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
    };
    signIn(kOwner);

    SettingsScreen *screen = open();
    auto *card = find(screen, QStringLiteral("expiryCard"));
    testing_support::click(card->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled")));
    // The 800 ms delay gives the test time to leave the page while the save is still unanswered.
    standin.injectFault({ .method = "PATCH", .path = QStringLiteral("/api/me/company"), .delayMs = 800 });
    testing_support::click(card->findChild<UxButton *>(QStringLiteral("saveButton")));
    // The request has to reach the server before the page is left. Otherwise the test might cover
    // a save that never started.
    ASSERT_EQ(standin.awaitRequests(QStringLiteral("/api/me/company"), "PATCH", 1).size(), 1);
    const int loads = screen->view()->loadCount();
    QPointer<SettingsScreen> left = leave(screen);
    // Waits without letting the closed page be deleted, so the answer arrives while the old page
    // still exists.
    ASSERT_TRUE(testing_support::spinKeepingClosedPages([] { return g_hooks.expiryRecomputes == 1; }));
    QCoreApplication::processEvents();
    // If the page were already gone, the checks below would have nothing to look at.
    ASSERT_TRUE(left);
    EXPECT_EQ(left->view()->loadCount(), loads);
    // Asked relative to the card. The closed page is not on screen, so a plain isVisible() would
    // be false even with the mark switched on.
    EXPECT_FALSE(card->findChild<QWidget *>(QStringLiteral("savedMark"))->isVisibleTo(card));
    expectNothingSaid();
    // Deletes the page now, and proves that the finished save left nothing that keeps it alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
    // Reads the record from the server itself, since the page no longer shows it. The default is
    // true, so a missing setting fails the check instead of passing as switched off.
    EXPECT_FALSE(
        standin.call("GET", QStringLiteral("/me/company"), std::nullopt, state->api().accessToken.value_or(QString()))
            .object()[QStringLiteral("expiryAlertConfig")][QStringLiteral("enabled")]
            .toBool(true));

    screen = open();
    // The second half repeats the exercise with the update check: it is started, the page is left,
    // and then the answer comes.
    g_hooks.updateAnswer = Completer<bool>();
    testing_support::click(find(screen, QStringLiteral("aboutCard")));
    ASSERT_EQ(g_hooks.updateChecks, 1);
    left = leave(screen);
    g_hooks.updateAnswer->complete(false);
    // Delivers queued calls alone, so the answer can get through while the page's own deletion
    // stays in the queue. The next line checks that it did.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_TRUE(left);
    expectNothingSaid();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
}

TEST_F(SettingsTest, MapButtonOpensThePickerOnTheShopsPlaceAndTakesThePickedOne)
{
    // Answers any tile request with the same plain picture, so the map can settle without a
    // network and its look does not depend on the place.
    ScriptedServer tiles([](const ScriptedServer::Request &) {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor(200, 225, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return ScriptedServer::Response::text(200, png, "image/png");
    });
    ASSERT_TRUE(tiles.listen());
    testing_support::TempFolder cache;
    FakeLocationSource location;
    g_pickerOptions = MapPickerOptions {};
    g_pickerOptions.location = &location;
    // arg() fills in the port and leaves the z, x and y placeholders for the map to replace.
    g_pickerOptions.tileUrl = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(tiles.port());
    // A fresh folder, so no tile kept from an earlier run can stand in for a request.
    g_pickerOptions.cacheDir = cache.path();
    SettingsHooks hooks = testHooks();
    // Replaces the canned answer of testHooks() with the real sheet. The lambda captures nothing
    // and reads the options from namespace scope.
    hooks.pickLocation = [](QWidget *context, std::optional<double> latitude,
                             std::optional<double> longitude) -> QCoro::Task<std::optional<MapPickResult>> {
        auto task = showMapPicker(context, latitude, longitude, g_pickerOptions);
        co_return co_await std::move(task);
    };

    signIn(kOwner);
    SettingsScreen *screen = open(hooks);
    auto *mapButton = find<QPushButton>(screen, QStringLiteral("mapButton"));
    testing_support::click(mapButton);
    QWidget *sheet = navigator->topRoute();
    ASSERT_EQ(sheet->objectName(), QStringLiteral("mapPickerSheet"));
    auto *map = sheet->findChild<MapTileView *>();
    // The sheet opens with its pin on the record's coordinates, which shows that the card passed
    // its place on to the hook.
    ASSERT_EQ(map->pin(), (GeoPoint { 33.5024, 36.2473 }));
    EXPECT_EQ(map->zoom(), 14);
    // Without the fade the map counts as settled as soon as its tiles are in.
    map->setFadeDuration(0);
    ASSERT_TRUE(spinUntil([map] { return map->isSettled(); }));
    // The tile server is not the app's own server, so the sign-in token must not be sent along
    // with its requests.
    for (const auto &request : tiles.requests)
        EXPECT_TRUE(request.header("authorization").isEmpty());

    const QPoint at = map->rect().center() + QPoint(-80, 30);
    // Worked out before the click, while the map is known to be at rest. The point lies 80 pixels
    // left of the centre and 30 below it, so the result differs from the starting pin.
    const GeoPoint picked = map->placeAt(at);
    testing_support::clickAt(map, at);
    testing_support::click(sheet->findChild<QPushButton *>(QStringLiteral("mapConfirm")));
    // The same four decimals as on the button. The full value is compared after the save.
    const QString expected
        = QString::number(picked.latitude, 'f', 4) + QStringLiteral(", ") + QString::number(picked.longitude, 'f', 4);
    ASSERT_TRUE(spinUntil([&] { return withoutMarks(mapButton->text()) == expected; }));

    // Cancelled, the place stays as it was.
    testing_support::click(mapButton);
    ASSERT_EQ(navigator->topRoute()->objectName(), QStringLiteral("mapPickerSheet"));
    testing_support::click(navigator->topRoute()->findChild<QPushButton *>(QStringLiteral("mapCancel")));
    // An overlay count of zero means the sheet has closed; the events run next give the cancelled
    // hook the chance to change the button, which it must not do.
    ASSERT_TRUE(spinUntil([&] { return navigator->overlayCount() == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(withoutMarks(mapButton->text()), expected);

    const int loads = screen->view()->loadCount();
    testing_support::click(
        find(screen, QStringLiteral("locationCard"))->findChild<UxButton *>(QStringLiteral("saveButton")));
    awaitReload(screen, loads);
    const QJsonObject body = bodyOf(patches().last());
    // The body must carry the coordinates as picked and not the rounded text of the button, hence
    // a tolerance far finer than four decimals.
    EXPECT_NEAR(body.value(QStringLiteral("latitude")).toDouble(), picked.latitude, 1e-9);
    EXPECT_NEAR(body.value(QStringLiteral("longitude")).toDouble(), picked.longitude, 1e-9);
}

// ----- device settings -----

TEST_F(SettingsTest, DeviceSettingsAreKeptAcrossARestartAndSignOutKeepsOnlyWhatItShould)
{
    signIn(kEmployee);
    SettingsScreen *screen = open(SettingsHooks::defaults());
    auto *usd = find<QAbstractButton>(screen, QStringLiteral("usdSwitch"));
    auto *rail = find<QAbstractButton>(screen, QStringLiteral("railSwitch"));
    // The defaults on an empty store: no dollar prices, rail labels shown, and the back camera.
    EXPECT_FALSE(usd->isChecked());
    EXPECT_TRUE(rail->isChecked());
    // The chosen camera is told by its button's variant: secondary for the chosen one and outlined
    // for the other.
    EXPECT_EQ(find<QPushButton>(screen, QStringLiteral("cameraBack"))->property("variant").toString(), "secondary");

    testing_support::click(usd);
    // A tap anywhere on the line switches too.
    testing_support::clickAt(
        find(screen, QStringLiteral("railSwitchCard"))->findChild<kit::TapRow *>(), QPoint(40, 20));
    testing_support::click(find<QPushButton>(screen, QStringLiteral("cameraFront")));
    // The camera is changed last, so waiting for it also gives the two switches before it time to
    // take effect.
    ASSERT_TRUE(spinUntil([&] { return state->scannerCamera() == QStringLiteral("front"); }));
    EXPECT_TRUE(state->showUsdPrice());
    EXPECT_FALSE(state->showRailLabels());
    EXPECT_EQ(find<QPushButton>(screen, QStringLiteral("cameraFront"))->property("variant").toString(), "secondary");
    EXPECT_EQ(find<QPushButton>(screen, QStringLiteral("cameraBack"))->property("variant").toString(), "outlined");

    // A change made elsewhere shows here at once.
    await(state->setShowUsdPrice(false));
    EXPECT_FALSE(usd->isChecked());
    await(state->setShowUsdPrice(true));
    EXPECT_TRUE(usd->isChecked());

    // Plays a restart: a new state over the same database and the same QSettings, with an empty
    // credential store. What it returns can only come from what was kept on the device.
    auto restarted = [this] {
        auto otherApi = std::make_unique<ApiClient>(standin.baseUrl());
        MemoryCredentialStore otherStore;
        AppState again(*otherApi, *db, otherStore, clock);
        await(again.restoreSession());
        return std::make_tuple(again.showUsdPrice(), again.showRailLabels(), again.scannerCamera());
    };
    EXPECT_EQ(restarted(), std::make_tuple(true, false, QStringLiteral("front")));

    // Sign-out from the page: dollar prices and rail labels stay, the scanner camera does not.
    signOutAnswering(screen, QStringLiteral("خروج"));
    // Signed out and home again are both awaited, because the page must have left as well as the
    // session.
    ASSERT_TRUE(spinUntil([&] { return !state->isAuthenticated() && navigator->topPage()->objectName() == "home"; }));
    EXPECT_EQ(QSettings().value(QStringLiteral("show_usd_price")).toBool(), true);
    // A missing key would also read as false here. The restart below tells the two apart, because
    // rail labels are shown by default.
    EXPECT_EQ(QSettings().value(QStringLiteral("show_rail_labels")).toBool(), false);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("scanner_camera")));
    // With its key removed, the camera falls back to the default, back, while the other two keep
    // the values chosen above.
    EXPECT_EQ(restarted(), std::make_tuple(true, false, QStringLiteral("back")));
}

// ----- hub, refresh, about -----

TEST_F(SettingsTest, HubEntryReplacesTheSettingsPage)
{
    signIn(kOwner);
    // A QPointer, because this page is expected to be deleted during the test.
    QPointer<SettingsScreen> screen = open();
    const int depth = navigator->depth();
    testing_support::click(find(screen, QStringLiteral("hub-categories")));
    // The section's page is its frame, or holds it.
    auto *page = qobject_cast<AdaptiveScaffold *>(navigator->topPage());
    if (!page)
        page = navigator->topPage()->findChild<AdaptiveScaffold *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->section(), AppSection::categories);
    // The same depth as before: the section took the place of the settings page and was not put on
    // top of it.
    EXPECT_EQ(navigator->depth(), depth);
    // The deletion comes on a later turn of the event loop, so it is waited for.
    ASSERT_TRUE(spinUntil([&] { return screen.isNull(); }));
}

TEST_F(SettingsTest, RefreshLoadsTheRecordAgainByKeyboardAndByPullingDown)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    // Leaves out the request that opened the page, so the two counted at the end are the two
    // refreshes.
    standin.clearRequests();
    QTest::keyClick(screen, Qt::Key_F5);
    // Opening the page was load 1, so the refresh is done when the count goes beyond it.
    awaitReload(screen, 1);
    EXPECT_EQ(screen->view()->key(), QStringLiteral("settings-1"));

    // Pulled down from the top of the list.
    auto *viewport = find<QScrollArea>(screen, QStringLiteral("settingsContent"))->viewport();
    const int loads = screen->view()->loadCount();
    // A pull of 90 pixels, from 200 down to 290, with the list at its top. The release is built by
    // hand so that it carries its own position, with no move events in between.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, 200));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 290), viewport->mapToGlobal(QPointF(20, 290)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    awaitReload(screen, loads);
    // One for F5 and one for the pull. Saves do not count here.
    EXPECT_EQ(screen->reloadCounter(), 2);
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/company"), "GET", 2).size(), 2);
}

TEST_F(SettingsTest, AboutLineRunsOneCheckAtATimeAndSaysWhenTheProgramIsCurrent)
{
    signIn(kOwner);
    SettingsScreen *screen = open();
    auto *about = find(screen, QStringLiteral("aboutCard"));
    for (const bool offered : { false, true }) {
        // A new Completer for each pass, since the one before has already given its answer.
        g_hooks.updateAnswer = Completer<bool>();
        const int checks = g_hooks.updateChecks;
        testing_support::click(about);
        // The second press comes while the first check is waiting for its answer and must be
        // ignored, which the count on the next line proves.
        testing_support::click(about);
        EXPECT_EQ(g_hooks.updateChecks, checks + 1);
        EXPECT_TRUE(screen->updateCheckRunning());
        // The spinner and the icon share the same role, so one is visible exactly while the other
        // is not.
        EXPECT_TRUE(about->findChild<QWidget *>(QStringLiteral("aboutSpinner"))->isVisible());
        EXPECT_FALSE(about->findChild<QWidget *>(QStringLiteral("aboutIcon"))->isVisible());
        g_hooks.updateAnswer->complete(offered);
        ASSERT_TRUE(spinUntil([&] { return !screen->updateCheckRunning(); }));
        EXPECT_TRUE(about->findChild<QWidget *>(QStringLiteral("aboutIcon"))->isVisible());
        if (!offered) {
            // Without a release the page says so in a message. With one it shows the offer
            // instead, counted by the hook's offersShown.
            EXPECT_TRUE(testing_support::takeSnackBar(*navigator, QStringLiteral("أنت على أحدث إصدار")));
        } else {
            ASSERT_TRUE(spinUntil([] { return g_hooks.offersShown == 1; }));
        }
    }
}

// Only the company's part needs the server: when its record cannot be read, that part shows the error
// and its retry, and the rest of the page stays in place.
TEST_F(SettingsTest, FailedLoadShowsTheErrorOnlyInTheCompanyPartAndItsRetryLoadsIt)
{
    signIn(kOwner);
    // The fault is used up after one request, so opening the page fails and the retry gets the
    // real record.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/company"),
        .status = 500,
        .message = QStringLiteral("عطل مؤقت"),
        .times = 1 });
    // Built by hand because open() expects the page to reach its content, and here the error is
    // what is awaited.
    auto *screen = new SettingsScreen(*state, testHooks());
    navigator->replace(screen);
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::error; }, 20000));
    EXPECT_EQ(screen->view()->errorMessage(), QStringLiteral("عطل مؤقت"));
    for (const char *name : { "hub", "usdSwitch", "railSwitch", "cameraBack", "aboutCard", "signOutButton" })
        EXPECT_TRUE(find(screen, QString::fromLatin1(name))->isVisible()) << name;
    // The cards filled from the record do not exist at all yet, while the container for the
    // store's cards is there but hidden.
    EXPECT_EQ(find(screen, QStringLiteral("companyCard")), nullptr);
    EXPECT_EQ(find(screen, QStringLiteral("reorderCard")), nullptr);
    EXPECT_FALSE(find(screen, QStringLiteral("storeCards"))->isVisible());

    testing_support::click(screen->view()->findChild<QWidget *>(QStringLiteral("asyncRetry")));
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    // Widgets added to a shown page show at the next turn of the event loop.
    EXPECT_TRUE(spinUntil([&] {
        return find(screen, QStringLiteral("companyCard"))->isVisible()
            && find(screen, QStringLiteral("reorderCard"))->isVisible();
    }));
}

// Without a network the device's own settings still change, the version shows, and the sign-out works
// (at a desktop width the page is the only way to sign out).
TEST_F(SettingsTest, WithTheServerGoneTheDeviceSettingsAndTheSignOutStillWork)
{
    // Signing in needs the server, so it comes before the server is stopped.
    signIn(kEmployee);
    navigator->resize(1280, 820);
    standin.stop();
    auto *screen = new SettingsScreen(*state, SettingsHooks::defaults());
    navigator->replace(screen);
    // The wait is long because the connection has to fail first, and the client may take its time
    // over that.
    ASSERT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::error; }, 20000));
    EXPECT_FALSE(screen->view()->errorMessage().isEmpty());
    EXPECT_TRUE(
        spinUntil([&] { return screen->view()->findChild<QWidget *>(QStringLiteral("asyncRetry"))->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return find(screen, QStringLiteral("managementNotice"))->isVisible(); }));
    EXPECT_TRUE(find<QLabel>(screen, QStringLiteral("aboutSubtitle"))->text().startsWith(QStringLiteral("الإصدار ")));
    testing_support::savePng(navigator.get(), QStringLiteral("settings-offline-wide-light"));
    // Applied to a page that is already open, so the pictures also show that it follows a change
    // of look.
    AppTheme::apply(*qApp, true);
    testing_support::savePng(navigator.get(), QStringLiteral("settings-offline-wide-dark"));
    navigator->resize(420, 900);
    QApplication::processEvents();
    testing_support::savePng(navigator.get(), QStringLiteral("settings-offline-narrow-dark"));
    AppTheme::apply(*qApp, false);
    QApplication::processEvents();
    testing_support::savePng(navigator.get(), QStringLiteral("settings-offline-narrow-light"));

    // Done with the server still stopped: the switch must take effect without waiting for any
    // request.
    testing_support::click(find(screen, QStringLiteral("usdSwitch")));
    EXPECT_TRUE(state->showUsdPrice());
    signOutAnswering(screen, QStringLiteral("خروج"));
    ASSERT_TRUE(spinUntil([&] { return !state->isAuthenticated() && navigator->topPage()->objectName() == "home"; }));
    EXPECT_TRUE(QSettings().value(QStringLiteral("show_usd_price")).toBool());
}

// On a desktop-width window the page's button is the only sign-out: it asks about an open shift
// exactly as the drawer does, and ends the shift on the server before signing out when asked to.
TEST_F(SettingsTest, SignOutWithAnOpenShiftAsksWhetherToEndItFirst)
{
    signIn(kEmployee);
    await(state->startWorkShift());
    ASSERT_TRUE(state->workShiftId().has_value());
    // Copied now, because the state may drop its shift once the user has signed out, and the last
    // check still needs the id.
    const QString shiftId = *state->workShiftId();
    SettingsScreen *screen = open(SettingsHooks::defaults());

    // Cancelled: still signed in, the shift still open.
    signOutAnswering(screen, QStringLiteral("إلغاء"));
    ASSERT_TRUE(spinUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(state->isAuthenticated());

    // Two looks by two widths, one picture each. The question is opened anew every time, so it is
    // laid out for the size and look being shown.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            navigator->resize(width, 820);
            QApplication::processEvents();
            testing_support::click(find(screen, QStringLiteral("signOutButton")));
            QWidget *question = signOutQuestion();
            ASSERT_NE(question, nullptr);
            // The running minutes stand between the two parts checked, so the text is compared by
            // its beginning and its end.
            const QString text = question->findChild<QLabel *>(QStringLiteral("dialogText"))->text();
            EXPECT_TRUE(text.startsWith(QStringLiteral("دوامك ما زال جارياً ("))
                && text.endsWith(QStringLiteral(" د). هل تنهيه قبل الخروج؟")))
                << text.toStdString();
            // With an open shift there are three answers: cancel, sign out alone, and end the
            // shift before signing out.
            for (const QString &action :
                { QStringLiteral("إلغاء"), QStringLiteral("خروج فقط"), QStringLiteral("إنهاء الدوام والخروج") })
                EXPECT_NE(answer(question, action), nullptr) << action.toStdString();
            testing_support::savePng(navigator.get(),
                QStringLiteral("settings-sign-out-shift-%1-%2").arg(width).arg(dark ? "dark" : "light"));
            testing_support::click(answer(question, QStringLiteral("إلغاء")));
            ASSERT_TRUE(spinUntil([&] { return navigator->overlayCount() == 0; }));
        }
    }
    AppTheme::apply(*qApp, false);
    // None of the five cancelled questions may have sent anything about this shift. The request
    // counted at the end therefore belongs to the last answer.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/shifts/") + shiftId, "POST").isEmpty());

    signOutAnswering(screen, QStringLiteral("إنهاء الدوام والخروج"));
    ASSERT_TRUE(spinUntil([&] { return !state->isAuthenticated() && navigator->topPage()->objectName() == "home"; }));
    // The shift can only be ended while the user is still signed in, so the request must be made
    // before the session is dropped.
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/shifts/") + shiftId, "POST", 1).size(), 1);
}

// Scrolling the page with the pointer over the supplier's channel must not change it: a wheel turn
// over the closed drop-down scrolls the page, and nothing is sent.
TEST_F(SettingsTest, TheWheelOverTheChannelScrollsThePageAndChangesNothing)
{
    signIn(kOwner);
    // A lower window than usual, so the page is sure to have somewhere to scroll.
    navigator->resize(420, 700);
    SettingsScreen *screen = open();
    auto *scroll = find<QScrollArea>(screen, QStringLiteral("settingsContent"));
    auto *channel = find<QComboBox>(screen, QStringLiteral("reorderChannel"));
    // The margin of 200 keeps the drop-down away from the edge of the view.
    scroll->ensureWidgetVisible(channel, 0, 200);
    QApplication::processEvents();
    const int top = scroll->verticalScrollBar()->value();
    ASSERT_EQ(channel->currentData().toString(), QStringLiteral("whatsapp"));
    // Two notches down and one up leave the page one notch lower than it began, so the position
    // must differ from top. Turning both ways also means a drop-down that took the wheel could not
    // hide behind being at the end of its list.
    for (const int notch : { -120, -120, 120 }) {
        const QPointF local(channel->width() / 2.0, channel->height() / 2.0);
        QWheelEvent wheel(local, channel->mapToGlobal(local), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        // Sent straight to the drop-down, as if the pointer were over it, so it is up to that
        // widget to pass the turn on to the page.
        QApplication::sendEvent(channel, &wheel);
    }
    EXPECT_EQ(channel->currentData().toString(), QStringLiteral("whatsapp"));
    EXPECT_NE(scroll->verticalScrollBar()->value(), top);
    EXPECT_FALSE(channel->hasFocus());
    // The card has nothing new to save, and nothing went to the server.
    EXPECT_TRUE(patches().isEmpty());
    // The save shows what the card itself holds: had the wheel changed the choice, the request
    // would carry another channel.
    testing_support::click(
        find(screen, QStringLiteral("reorderCard"))->findChild<UxButton *>(QStringLiteral("saveButton")));
    ASSERT_TRUE(spinUntil([&] { return !patches().isEmpty(); }));
    EXPECT_EQ(bodyOf(patches().first())
                  .value(QStringLiteral("procurementConfig"))
                  .toObject()
                  .value(QStringLiteral("notifyChannel"))
                  .toString(),
        QStringLiteral("whatsapp"));
}

// ----- records the stand-in does not hold -----

// The page over a scripted server that answers the sign-in of an employee and hands out the record
// a test sets.
class SettingsRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        // The port is known once the server listens, and the client needs it in its address.
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        state = std::make_unique<AppState>(*api, db, credentials, clock);
        navigator.setAppState(state.get());
        navigator.resize(420, 900);
        navigator.show();
    }

    void signIn(const QByteArray &role)
    {
        // Set before the login, because the server writes this role into its answer to that
        // request.
        this->role = role;
        ASSERT_TRUE(await(state->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false)));
    }

    QList<QJsonObject> patchBodies() const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : server.requests) {
            // The exact path is compared, so other requests sent by the state do not mix with the
            // card's saves.
            if (request.method == "PATCH" && request.target == "/api/me/company")
                bodies << QJsonDocument::fromJson(request.body).object();
        }
        return bodies;
    }

    SettingsScreen *open()
    {
        // Makes a new page for each call, so the record is loaded again and the page shows what
        // the test has just set.
        auto *screen = new SettingsScreen(*state, testHooks());
        navigator.replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
        // The store's cards come with the record and show on a later turn of the event loop.
        EXPECT_TRUE(testing_support::waitSettled(&navigator));
        return screen;
    }

    std::optional<QString> fact(SettingsScreen *screen, const QString &label)
    {
        for (QWidget *line : screen->findChild<QWidget *>(QStringLiteral("companyCard"))
                                 ->findChildren<QWidget *>(QStringLiteral("kv"))) {
            if (line->findChild<QLabel *>(QStringLiteral("kvLabel"))->text() == label)
                return withoutMarks(line->findChild<QLabel *>(QStringLiteral("kvValue"))->text());
        }
        // As in the other fixture, no value means that the line is not shown, while an empty text
        // means that it is shown empty.
        return std::nullopt;
    }

    // Read by the server when a request comes in, so a test changes it and then opens a page to
    // see the effect.
    QByteArray record = "{}";
    QByteArray role = "company_employee";
    // The lambda captures this and reads record and role, both declared above it. A save is
    // answered with an empty object and does not change the record, so saves are checked by their
    // bodies and not by reading them back.
    ScriptedServer server { [this](const ScriptedServer::Request &request) {
        if (request.target.startsWith("/api/auth/login"))
            return ScriptedServer::Response::json(200,
                R"({"accessToken": "A", "refreshToken": "R", "user": {"id": "u1", "name": "ليلى", "role": ")" + role
                    + R"(", "companyId": "c1"}})");
        if (request.target.startsWith("/api/me/company"))
            return ScriptedServer::Response::json(200, request.method == "PATCH" ? QByteArray("{}") : record);
        // Anything else the state asks for gets an empty object, so its sync does not run into
        // errors.
        return ScriptedServer::Response::json(200, "{}");
    } };
    testing_support::TempFolder folder;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    MemoryCredentialStore credentials;
    FakeClock clock;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppState> state;
    // Declared last and therefore destroyed first, which takes the pages down before the state
    // they refer to. That is why this fixture needs no TearDown.
    RootNavigator navigator { [] { return new QWidget; } };
};

TEST_F(SettingsRecordTest, StatusBadgeAndFactLinesFollowWhatTheRecordHolds)
{
    struct Case {
        const char *name;
        QByteArray record;
        QString badge;
        UxTone tone;
        // No value means that the coordinates line must be missing altogether, which is the case
        // unless both coordinates can be read as numbers.
        std::optional<QString> coordinates;
    };
    // clang-format off
    const Case cases[] = {
        {"no status", R"({"name": "متجر"})", QStringLiteral("موثّق"), UxTone::success, std::nullopt},
        {"null status", R"({"status": null})", QStringLiteral("موثّق"), UxTone::success, std::nullopt},
        {"suspended", R"({"status": "suspended"})", QStringLiteral("مُعلَّق"), UxTone::danger, std::nullopt},
        {"another status", R"({"status": "pending_review"})", QStringLiteral("pending_review"), UxTone::neutral, std::nullopt},
        {"latitude only", R"({"latitude": 33.5})", QStringLiteral("موثّق"), UxTone::success, std::nullopt},
        {"both as numbers", R"({"latitude": 33.51381, "longitude": 36.27649})", QStringLiteral("موثّق"), UxTone::success,
         QStringLiteral("33.5138, 36.2765")},
        {"both as text", R"({"latitude": "33.5", "longitude": "36.25"})", QStringLiteral("موثّق"), UxTone::success,
         QStringLiteral("33.5000, 36.2500")},
        {"not numbers", R"({"latitude": "north", "longitude": "36.25"})", QStringLiteral("موثّق"), UxTone::success,
         std::nullopt},
    };
    // clang-format on
    signIn("company_employee");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows cover three rules: a missing or null status counts as verified, an unknown
        // status is shown as it came in a neutral tone, and coordinates are rounded to four
        // decimals, so 36.27649 becomes 36.2765. Numbers sent as text are accepted; the word north
        // is not.
        record = c.record;
        SettingsScreen *screen = open();
        auto *badge = screen->findChild<UxBadge *>(QStringLiteral("companyStatus"));
        EXPECT_EQ(badge->label(), c.badge);
        EXPECT_EQ(badge->tone(), c.tone);
        EXPECT_EQ(fact(screen, QStringLiteral("الإحداثيات")), c.coordinates);
    }
}

TEST_F(SettingsRecordTest, AbsentFactsShowTheirDefaultsAndServerTextIsNeverMarkup)
{
    signIn("company_employee");
    // The name holds markup that a rich text label would act on. The address is made of spaces and
    // the e-mail is null, and both must count as absent.
    record = R"({"name": "<b>متجر</b> & <img src=x>", "address": "  ", "contactEmail": null})";
    SettingsScreen *screen = open();
    auto *name = screen->findChild<QLabel *>(QStringLiteral("companyName"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>متجر</b> & <img src=x>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(fact(screen, QStringLiteral("نوع المتجر")), QStringLiteral("متنوّع / عام"));
    EXPECT_EQ(fact(screen, QStringLiteral("العملة")), QStringLiteral("ل.س"));
    EXPECT_EQ(fact(screen, QStringLiteral("اللغة")), QStringLiteral("العربية"));
    // Here the line is shown but empty. A missing line would have no value and would not equal the
    // empty text.
    EXPECT_EQ(fact(screen, QStringLiteral("تاريخ الإنشاء")), QString());
    // The phone is missing from the record, the e-mail is null and the address is blank: all three
    // leave no line behind.
    for (const char *absent : { "البريد", "الهاتف", "العنوان" })
        EXPECT_FALSE(fact(screen, QString::fromUtf8(absent)).has_value()) << absent;
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("companySlug")), nullptr);

    record = "{}";
    SettingsScreen *bare = open();
    // Without a name the card shows a dash, so its heading does not collapse to nothing.
    EXPECT_EQ(bare->findChild<QLabel *>(QStringLiteral("companyName"))->text(), QStringLiteral("—"));
}

TEST_F(SettingsRecordTest, CardsStartFromARecordWithoutSettingsAndKeepAChannelTheyDoNotKnow)
{
    signIn("company_owner");
    // A record with gaps: one coordinate of two, no expiry settings, and a reorder part that holds
    // just its switch.
    record = R"({"name": "متجر", "latitude": 33.5, "procurementConfig": {"autoReorderEnabled": true}})";
    SettingsScreen *screen = open();
    auto *expiry = screen->findChild<QWidget *>(QStringLiteral("expiryCard"));
    // With no expiry settings at all, the card starts switched on with 10 percent and 7 days. The
    // second record below shows that settings without the switch are read differently.
    EXPECT_TRUE(expiry->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled"))->isChecked());
    EXPECT_EQ(expiry->findChild<QLineEdit *>(QStringLiteral("expiryPercent"))->text(), QStringLiteral("10"));
    EXPECT_EQ(expiry->findChild<QLineEdit *>(QStringLiteral("expiryDays"))->text(), QStringLiteral("7"));
    auto *reorder = screen->findChild<QWidget *>(QStringLiteral("reorderCard"));
    EXPECT_TRUE(reorder->findChild<QAbstractButton *>(QStringLiteral("reorderEnabled"))->isChecked());
    EXPECT_TRUE(reorder->findChild<QLineEdit *>(QStringLiteral("reorderThreshold"))->text().isEmpty());
    EXPECT_EQ(testing_support::childOf<QComboBox>(reorder).currentText(), QStringLiteral("واتساب"));
    // A place needs both coordinates.
    EXPECT_EQ(
        screen->findChild<QPushButton *>(QStringLiteral("mapButton"))->text(), QStringLiteral("تحديد على الخريطة"));
    testing_support::click(reorder->findChild<UxButton *>(QStringLiteral("saveButton")));
    ASSERT_TRUE(spinUntil([this] { return patchBodies().size() == 1; }));
    // The blank threshold and quantity are left out, while the channel goes along with the default
    // that the drop-down shows.
    EXPECT_EQ(patchBodies().first(),
        (QJsonObject { { QStringLiteral("procurementConfig"),
            QJsonObject { { QStringLiteral("autoReorderEnabled"), true },
                { QStringLiteral("notifyChannel"), QStringLiteral("whatsapp") } } } }));

    // A channel the program does not know shows no choice and goes back to the server unchanged.
    record = R"({"procurementConfig": {"notifyChannel": "telegram"}, "expiryAlertConfig": {"thresholdPercent": 20}})";
    screen = open();
    reorder = screen->findChild<QWidget *>(QStringLiteral("reorderCard"));
    // No entry is selected, so the user is not shown a choice the server does not hold.
    EXPECT_EQ(testing_support::childOf<QComboBox>(reorder).currentIndex(), -1);
    // An expiry setting kept by the server without "enabled" is off.
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("expiryCard"))
                     ->findChild<QAbstractButton *>(QStringLiteral("expiryEnabled"))
                     ->isChecked());
    testing_support::click(reorder->findChild<UxButton *>(QStringLiteral("saveButton")));
    // The server keeps the earlier save in its list, so the second one brings the count to 2 and
    // is read with last().
    ASSERT_TRUE(spinUntil([this] { return patchBodies().size() == 2; }));
    // The card has to remember the channel it could not show. Sending the drop-down's empty choice
    // would wipe a setting made elsewhere.
    EXPECT_EQ(patchBodies()
                  .last()
                  .value(QStringLiteral("procurementConfig"))
                  .toObject()
                  .value(QStringLiteral("notifyChannel")),
        QStringLiteral("telegram"));
}

// ----- the look -----

TEST_F(SettingsTest, ScreenshotsForEachRoleWidthAndLook)
{
    struct Shot {
        const char *role;
        QString phone;
    };
    // One role with the company cards and one without, which covers both forms of the page.
    const Shot roles[] = { { "owner", kOwner }, { "employee", kEmployee } };
    const std::pair<const char *, QSize> widths[] = { { "narrow", { 420, 900 } }, { "wide", { 1280, 900 } } };
    for (const Shot &role : roles) {
        signIn(role.phone);
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            for (const auto &[width, size] : widths) {
                navigator->resize(size);
                // Opened after the look and the size are set, so the page is built for them from
                // the start.
                SettingsScreen *screen = open();
                QApplication::processEvents();
                const QString name
                    = QStringLiteral("settings-%1-%2-%3")
                          .arg(QString::fromLatin1(role.role), dark ? QStringLiteral("dark") : QStringLiteral("light"),
                              QString::fromLatin1(width));
                // The whole page as the window shows it, scrolled a screen at a time (grabbing the page
                // widget itself would not draw the cards' translucent fills as the window does).
                auto *scroll = find<QScrollArea>(screen, QStringLiteral("settingsContent"));
                QScrollBar *bar = scroll->verticalScrollBar();
                // The picture is saved before the end is checked, so the last position is
                // included. With a view 800 high and a maximum of 1000, the pages start at 0, 760
                // and 1000, which gives three files, the second and third ending in -part2 and
                // -part3.
                for (int part = 1;; ++part) {
                    testing_support::savePng(
                        navigator.get(), name + (part == 1 ? QString() : QStringLiteral("-part%1").arg(part)));
                    if (bar->value() >= bar->maximum())
                        break;
                    // Moves 40 pixels less than a full view, so neighbouring pictures overlap and
                    // nothing is lost at the cut. The bar stops at its maximum by itself, which is
                    // what ends the loop.
                    bar->setValue(bar->value() + scroll->viewport()->height() - 40);
                    QApplication::processEvents();
                }
                // Back to the top once the pictures are taken, before the positions are checked.
                bar->setValue(0);
                QWidget *page = scroll->widget();
                // Nothing of the page is wider than the window.
                EXPECT_LE(page->width(), size.width());
                // Right to left: the name starts at the right, the status badge ends the line at the left.
                auto *card = find(screen, QStringLiteral("companyCard"));
                auto *nameLabel = card->findChild<QLabel *>(QStringLiteral("companyName"));
                auto *badge = card->findChild<QWidget *>(QStringLiteral("companyStatus"));
                // Both left edges are taken in the card's own coordinates, since the two labels
                // may have different parents. The smaller value is the one further left.
                EXPECT_LT(badge->mapTo(card, QPoint(0, 0)).x(), nameLabel->mapTo(card, QPoint(0, 0)).x()) << width;
            }
        }
        // Back to the light look and signed out, so the next role starts from the same state as
        // the first.
        AppTheme::apply(*qApp, false);
        await(state->logout());
    }
}

} // namespace
