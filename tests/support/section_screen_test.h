#pragma once

// A section's page against the real stand-in, in a window of its own that hosts its sheets and
// dialogs: the app state over a fresh database with fake timers, the owner (or another) signed in,
// the page pushed and loaded, an overlay awaited, screenshots in both themes at both widths; and the
// small helpers such tests share (clicks, typing Arabic, finding a named widget, a request's body
// and key).

#include "data/api_client.h"
#include "data/database.h"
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

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace section_screen_test {

using namespace Qt::StringLiterals;

using testing_support::bodyOf;
using testing_support::click;
using testing_support::obj;
using testing_support::showsSnackBar;
using testing_support::spinUntil;
using testing_support::takeSnackBar;
using testing_support::typeInto;

// Handling one event can post another, such as a layout or a repaint, so the queue is run three
// times.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Searches the whole tree below `root`. A null root or a missing widget throws, so callers can use
// the result without a null check.
template<typename T = QWidget> T *find(const QObject *root, const QString &name)
{
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

// Looks the header up by its lower-case name; an entry without it gives an empty string.
inline QString keyOf(const QJsonValue &entry)
{
    return entry[u"headers"_s][u"idempotency-key"_s].toString();
}

// The first of `orders` (as a delivery form offers them) that has no open delivery among `deliveries`.
inline QString orderWithoutDelivery(const QJsonArray &deliveries, const QList<QJsonObject> &orders)
{
    // Holds the orders whose delivery is still open. If A has a canceled delivery and B one in any
    // unfinished status, only B is taken and A can be returned.
    QStringList taken;
    for (const QJsonValue &delivery : deliveries) {
        const QString status = delivery[u"status"_s].toString();
        if (status != "delivered"_L1 && status != "canceled"_L1)
            taken << delivery[u"orderId"_s].toString();
    }
    for (const QJsonObject &order : orders) {
        if (!taken.contains(order[u"id"_s].toString()))
            return order[u"id"_s].toString();
    }
    return {};
}

class SectionScreenTest : public StandinTest
{
protected:
    // `pngPrefix` names the screenshots of the program: "<prefix>_<name>_<width>_<theme>.png".
    explicit SectionScreenTest(QString pngPrefix) : m_pngPrefix(std::move(pngPrefix)) { }

    void SetUp() override
    {
        StandinTest::SetUp();
        // Cleared before the state is built so that no setting of an earlier test reaches it; the
        // value below must follow, or the clear would remove it.
        QSettings().clear();
        QSettings().setValue(u"market_rate_prompt_enabled"_s, false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(u"employee_app.sqlite"_s));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        state->setTimers(timers);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        testing_support::holdSnackBars(*navigator);
    }

    void TearDown() override
    {
        // The navigator holds a raw pointer to the state, and the state was given references to
        // the client and database, so they go in this order.
        navigator.reset();
        state.reset();
        // The theme belongs to the application and would otherwise carry over into the next test.
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    void show(QSize size = { 420, 900 })
    {
        navigator->resize(size);
        navigator->show();
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }

    void signIn(const char *phone = standin::seed::kOwnerPhone)
    {
        ASSERT_TRUE(testing_support::await(
            state->login(QString::fromLatin1(phone), QString::fromLatin1(standin::seed::kPassword), false)));
        // Signing in starts a sync; waiting for its end and then emptying the log leaves only the
        // requests the test itself causes.
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
        settle();
        standin.clearRequests();
    }

    template<typename Screen> Screen *push()
    {
        auto *screen = new Screen(*state);
        navigator->push(screen);
        // Leaving the loading phase is all that is awaited, which does not prove the load
        // succeeded. A timeout records a failure and still returns the screen.
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        settle();
        return screen;
    }

    template<typename T = QWidget> T *overlay(const char *name)
    {
        EXPECT_TRUE(spinUntil([&] {
            return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String(name);
        })) << name;
        settle();
        // Null when no overlay is open or the top one is not a T; after a timeout it may be a
        // different overlay of that type.
        return qobject_cast<T *>(navigator->topOverlay());
    }

    QString token() const { return state->api().accessToken.value_or(QString()); }

    void shoot(QWidget *page, const QString &name)
    {
        // Makes four pictures: 420x900 and 1280x800, each light and dark. Prefix "orders" and name
        // "list" give "orders_list_420_light" first.
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            for (int width : { 420, 1280 }) {
                navigator->resize(width, width == 420 ? 900 : 800);
                settle();
                testing_support::savePng(navigator.get(),
                    m_pngPrefix + u"_"_s + name + u"_"_s + QString::number(width) + (dark ? u"_dark"_s : u"_light"_s));
            }
        }
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 900);
        settle();
        Q_UNUSED(page);
    }

    // Members are destroyed in reverse order, so the folder outlives the database file in it, and
    // the clock outlives the timers that point at it.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeTimers timers { &clock };
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;

private:
    QString m_pngPrefix;
};

} // namespace section_screen_test
