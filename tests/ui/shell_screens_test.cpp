// Pictures of the page frame for a person to look at: a phone-sized window with the drawer open and a
// desktop window with the rail, right to left, in the light and the dark look.
#include "shell_support.h"

#include "app.h"
#include "data/database.h"

#include <QGraphicsOpacityEffect>

using namespace shell_test;
using testing_support::await;

namespace {

struct ScreensFixture : ::testing::Test {
    Backend backend;
    std::unique_ptr<AppHarness> app;

    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(backend.server.listen());
        app = std::make_unique<AppHarness>(backend.server.baseUrl());
        backend.role = QStringLiteral("company_manager");
        backend.name = QStringLiteral("ليلى الحلبي");
        backend.currentShift = QStringLiteral(R"({"id": "s1", "startedAt": "%1"})")
                                   .arg(QDateTime::currentDateTimeUtc().addSecs(-(75 * 60 + 5)).toString(Qt::ISODate))
                                   .toUtf8();
        await(app->state.restoreSession());
        signIn(backend, *app);
        for (const char *ref : { "r1", "r2" }) {
            OutboxOrdersCompanion row;
            row.clientRef = QString::fromLatin1(ref);
            row.warehouseId = QStringLiteral("w1");
            row.payload = QStringLiteral("{}");
            row.createdAt = app->clock.now();
            await(app->db.enqueueOrder(row));
        }
    }
};

QColor pixel(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

TEST_F(ScreensFixture, FrameAtPhoneAndDesktopWidthsInBothLooks)
{
    for (const char *mode : { "light", "dark" }) {
        SCOPED_TRACE(mode);
        QSettings().setValue("theme_mode", mode);
        EmployeeApp window(app->state);
        window.resize(400, 820);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        RootNavigator &nav = *window.navigator();
        navigateToAppSection(nav.topPage(), AppSection::orders);
        AdaptiveScaffold *frame = frameOf(nav);
        ASSERT_NE(frame, nullptr);
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("shell-phone-%1").arg(mode));
        // The navy app bar across the top.
        EXPECT_EQ(pixel(&window, 200, 4).rgb() & 0xFFFFFF, 0x0B1D3Au);

        AppDrawer *drawer = openDrawer(frame);
        ASSERT_NE(drawer, nullptr);
        ASSERT_TRUE(waitFor([&] { return drawer->pendingCount() == 2; }));
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("shell-phone-drawer-%1").arg(mode));
        // The drawer's navy header at the right; the page dimmed at the left.
        EXPECT_EQ(pixel(&window, 380, 60).blue() < 90, true);
        EXPECT_EQ(drawer->geometry().right(), window.width() - 1);

        // The theme selector switches the look with the drawer still open.
        const char *other = QByteArray(mode) == "light" ? "داكن" : "فاتح";
        for (QAbstractButton *segment : drawer->findChildren<QAbstractButton *>(QStringLiteral("themeSegment"))) {
            if (segment->text() == QString::fromUtf8(other))
                testing_support::click(segment);
        }
        EXPECT_EQ(window.themeMode(), QByteArray(mode) == "light" ? ThemeMode::Dark : ThemeMode::Light);
        EXPECT_TRUE(frame->isDrawerOpen());
        window.setMode(QByteArray(mode) == "light" ? ThemeMode::Light : ThemeMode::Dark);
        frame->closeDrawer();
        ASSERT_TRUE(waitFor([&] { return frame->drawer() == nullptr; }));
        // The change of look cross-fades over a picture of the old one; let it end.
        ASSERT_TRUE(waitFor([&] { return window.findChildren<QGraphicsOpacityEffect *>().isEmpty(); }));

        window.resize(1280, 800);
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("shell-desktop-%1").arg(mode));
        // The navy rail at the right edge.
        EXPECT_EQ(pixel(&window, 1275, 400).rgb() & 0xFFFFFF, 0x0B1D3Au);

        await(app->state.setShowRailLabels(false));
        window.resize(1000, 800);
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("shell-tablet-icons-%1").arg(mode));
        await(app->state.setShowRailLabels(true));
    }
}

} // namespace
