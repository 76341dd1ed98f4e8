// The window's root: title, direction, splash, the login/dashboard switch and both looks.
#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "screens/home/dashboard_screen.h"
#include "screens/login/login_screen.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "theme/icons.h"
#include "utils/clock.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QSettings>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

struct RootFixture : ::testing::Test, AppHarness {
};

RootScreen *rootOf(EmployeeApp &window)
{
    return qobject_cast<RootScreen *>(window.navigator()->topPage());
}

TEST_F(RootFixture, SplashUntilRestoredThenLogin)
{
    QSettings().remove("theme_mode");
    EmployeeApp window(state);
    window.resize(420, 780);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELMAR — إدارة المتجر"));
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    ASSERT_NE(rootOf(window), nullptr);
    EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Splash);
    const QImage splash = window.grab().toImage();
    testing_support::savePng(&window, "splash-narrow");
    // The splash page is navy.
    EXPECT_EQ(splash.pixelColor(5, 5).rgb() & 0xFFFFFF, 0x0B1D3Au);

    await(state.restoreSession());
    EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Login);
    EXPECT_NE(qobject_cast<LoginScreen *>(rootOf(window)->current()), nullptr);
}

TEST_F(RootFixture, ThemeModeIsReadSavedAndSwitchable)
{
    QSettings().setValue("theme_mode", "light");
    EmployeeApp window(state);
    EXPECT_EQ(window.themeMode(), ThemeMode::Light);
    EXPECT_FALSE(AppTheme::isDark());
    ThemeSwitch::setThemeMode(window.navigator(), ThemeMode::Dark);
    EXPECT_EQ(ThemeSwitch::currentThemeMode(window.navigator()), ThemeMode::Dark);
    EXPECT_TRUE(AppTheme::isDark());
    EXPECT_EQ(QSettings().value("theme_mode").toString(), "dark");
    // The brand colours stay; only the brightness-dependent ones change.
    EXPECT_EQ(AppTheme::colors(true).surface, QColor(0xFF152038));
    EXPECT_EQ(AppTheme::colors(false).surface, QColor(Qt::white));
    EXPECT_FALSE(ThemeSwitch::currentThemeMode(nullptr).has_value());

    QSettings().setValue("theme_mode", "sepia");
    EmployeeApp other(state);
    EXPECT_EQ(other.themeMode(), ThemeMode::System);
}

TEST_F(RootFixture, SignedInShowsTheDashboardInBothLooks)
{
    ScriptedServer server([](const auto &) {
        return ScriptedServer::Response::json(200,
            R"({"accessToken": "A", "refreshToken": "R", "user": {"id": "u1", "name": "ليلى", "role": "company_owner", "companyId": "c1"}})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient liveApi(server.baseUrl());
    AppState live(liveApi, db, credentials, clock);
    await(live.restoreSession());
    for (const char *mode : { "light", "dark" }) {
        QSettings().setValue("theme_mode", mode);
        EmployeeApp window(live);
        window.resize(1280, 800);
        window.show();
        auto *root = rootOf(window);
        ASSERT_NE(root, nullptr);
        if (std::string(mode) == "light") {
            EXPECT_EQ(root->showing(), RootScreen::Showing::Login);
            testing_support::savePng(&window, QStringLiteral("login-wide-%1").arg(mode));
            await(live.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        }
        EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Dashboard);
        EXPECT_NE(qobject_cast<DashboardScreen *>(rootOf(window)->current()), nullptr);
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("dashboard-wide-%1").arg(mode));
        window.resize(400, 760);
        testing_support::savePng(&window, QStringLiteral("dashboard-narrow-%1").arg(mode));
    }
}

} // namespace

namespace {

TEST(Icons, NamesBecomeTheirGlyphs)
{
    // The ligature of a name draws the same glyph as its code point.
    const QImage byName = Icons::pixmap(QStringLiteral("dashboard"), Qt::black, 24).toImage();
    const QImage byCode = Icons::pixmap(QString(QChar(0xe871)), Qt::black, 24).toImage();
    EXPECT_EQ(byName, byCode);
    int inked = 0;
    for (int y = 0; y < byName.height(); ++y)
        for (int x = 0; x < byName.width(); ++x)
            inked += qAlpha(byName.pixel(x, y)) > 0;
    EXPECT_GT(inked, 40);
}

} // namespace
