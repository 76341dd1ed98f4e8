// The ads in the shops: the body's formatting filter, the launcher on fake timers (first check after
// the first frame, then each minute, never signed out, one popup however answers overlap, one ad
// once per run), the popup against the real stand-in (countdown, what each action reports, links
// through the opener, the store button by the store switch, the close that is always there), and
// pictures of it.
#include "integration/sync_device_support.h"
#include "screens/home/dashboard_screen.h"
#include "seed_ids_ads.h"
#include "services/link_opener.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "utils/timers.h"
#include "widgets/ad_popup.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace kit;

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;

namespace {

using testing_support::bodyOf;
using testing_support::waitFor;

} // namespace

// Pins the filter by input and output pairs. Only a double-star pair closed on the same line is
// removed. Single stars, underscores, hashes, dashes, HTML and link syntax come through as typed.
TEST(AdText, StripsOnlyTheSimpleFormatting)
{
    struct Case {
        QString in;
        QString out;
    };
    // The edge rows: "****" is an empty pair and vanishes, yet the space before it and the line
    // breaks around it stay. "***x***" loses two stars on each side and keeps "*x*". CRLF becomes
    // LF, the ends are trimmed, and a null string stays equal to a null string.
    const Case cases[] = {
        { u"\n   \n  يمكنك تنسيق النص بـ **عريض** أو نقاط تبدأ بـ -   \n"_s,
            u"يمكنك تنسيق النص بـ عريض أو نقاط تبدأ بـ -"_s },
        { u"**a** and **b**"_s, u"a and b"_s },
        { u"a ****\n****\nb"_s, u"a \n\nb"_s },
        { u"**open\nclose**"_s, u"**open\nclose**"_s },
        { u"*one* _two_ # three\n- four"_s, u"*one* _two_ # three\n- four"_s },
        { u"line\r\nnext\r\n"_s, u"line\nnext"_s },
        { u"<b>html</b> [x](y)"_s, u"<b>html</b> [x](y)"_s },
        { u"***x***"_s, u"*x*"_s },
        { QString(), QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripSimpleFormatting(c.in), c.out) << c.in.toStdString();
}

class AdsPopupTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Ads are cleared first, so a launcher can be offered only what the running test
        // publishes.
        standin.call("DELETE", u"/_control/ads"_s);
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kOwnerPhone);
        // The fake timers go in before a test builds its launcher, so that the minute ticks come
        // from timers.advance() and not from real time.
        device.state->setTimers(timers);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        // Sections are blank pages named after their number. The store test recognises its page by
        // that name, without building the real section screens.
        navigator->setSectionFactory([](AppSection section, AppState &) {
            auto *page = new QWidget;
            page->setObjectName(u"section-"_s + QString::number(int(section)));
            return page;
        });
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    void TearDown() override
    {
        // The navigator goes first: it was given a pointer to device.state, and its pages hold
        // launchers built on the same state, so they must be gone before device.stop().
        navigator.reset();
        // The theme belongs to the whole application, and the screenshots end on the dark one.
        // Going back to light keeps it from reaching the next test.
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    QString publish(QJsonObject ad) const
    {
        // Status and frequency are overwritten whatever the test passed. With "every_open" the
        // server goes on offering the ad, so showing it just once is left to the launcher.
        ad.insert(u"status"_s, u"active"_s);
        ad.insert(u"frequency"_s, u"every_open"_s);
        for (const char *key : { "title", "contentType", "displayMode" }) {
            if (!ad.contains(QLatin1String(key)))
                ad.insert(QLatin1String(key), key == QByteArray("title") ? u"عرض خاص"_s : u"sticky"_s);
        }
        const StandinProcess::Reply reply = standin.call("POST", u"/_control/ads"_s, ad);
        // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a
        // value. After a failed publish the test goes on with whatever id the reply holds.
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object().value(u"id"_s).toString();
    }

    static QJsonObject link(const QString &label, const QString &url)
    {
        return { { u"label"_s, label }, { u"target"_s, u"external"_s }, { u"url"_s, url } };
    }
    static QJsonObject storeButton()
    {
        return { { u"label"_s, u"اطلب من المتجر"_s }, { u"target"_s, u"platform_store"_s } };
    }

    // A page holding a launcher, put on the navigator; the launcher is shown with it.
    AdPopupLauncher *openLauncher()
    {
        auto *page = new QWidget;
        auto *launcher = new AdPopupLauncher(*device.state, page);
        navigator->replace(page);
        // Lets the pending show and paint events run, since the launcher's first check waits for
        // the first frame.
        QCoreApplication::processEvents();
        return launcher;
    }
    QWidget *waitPopup()
    {
        // Checks for an overlay before reading its name, as there is none until the answer
        // arrives. On a timeout the failure is recorded and the top overlay, possibly null, is
        // returned, so callers should assert on the result.
        EXPECT_TRUE(
            waitFor([&] { return navigator->topOverlay() && navigator->topOverlay()->objectName() == "adPopup"_L1; }));
        return navigator->topOverlay();
    }
    // The path is a common start: views, clicks and dismisses of every ad are returned together.
    // The launcher's own checks are GETs and stay out of the default.
    QJsonArray adRequests(const QByteArray &method = "POST") const
    {
        return standin.requests(u"/api/me/ads/"_s, method);
    }
    // Counts the checks that reached the server, answered or not. A test that needs the answer
    // handled as well must also wait for checksInFlight() to be 0.
    int activeChecks() const { return int(standin.requests(u"/api/me/ads/active"_s, "GET").size()); }

    static void click(QWidget *widget)
    {
        // A failed ASSERT here leaves only this helper. The test is marked as failed but carries
        // on after the call.
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }
    static QWidget *child(QWidget *root, const char *name)
    {
        // Accepts a null root, so a popup that did not open shows up as a failed expectation
        // instead of a crash.
        return root ? root->findChild<QWidget *>(QLatin1String(name)) : nullptr;
    }

    Device device;
    FakeTimers timers;
    std::unique_ptr<RootNavigator> navigator;
};

TEST_F(AdsPopupTest, LauncherChecksAfterTheFirstFrameThenEachMinute)
{
    auto *page = new QWidget;
    auto *launcher = new AdPopupLauncher(*device.state, page);
    // Events run while the page is still off screen, so a check started by the constructor would
    // be counted by the next line.
    QCoreApplication::processEvents();
    EXPECT_EQ(activeChecks(), 0) << "nothing before the launcher is shown";
    navigator->replace(page);
    // Waiting for the answer too keeps the first check from overlapping the tick that follows.
    ASSERT_TRUE(waitFor([&] { return activeChecks() == 1 && launcher->checksInFlight() == 0; }));
    // Tests the minute at its edge: 59 seconds bring nothing, and the next second, 60 in all,
    // brings the second check.
    timers.advance(std::chrono::seconds(59));
    QCoreApplication::processEvents();
    EXPECT_EQ(activeChecks(), 1);
    timers.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return activeChecks() == 2 && launcher->checksInFlight() == 0; }));
    // No ad was published, so two answered checks have opened nothing.
    EXPECT_EQ(navigator->overlayCount(), 0);

    // Signed out: the ticks ask nothing.
    device.api->accessToken.reset();
    // 120 seconds are two more ticks, which would have raised the count to 4 with a token in
    // place.
    timers.advance(std::chrono::seconds(120));
    QCoreApplication::processEvents();
    EXPECT_EQ(activeChecks(), 2);
}

TEST_F(AdsPopupTest, OneAdOncePerRunAlsoAcrossDashboardVisits)
{
    publish({ { u"id"_s, u"a1"_s } });
    auto *dashboard = new DashboardScreen(*device.state);
    navigator->replace(dashboard);
    QWidget *popup = waitPopup();
    ASSERT_TRUE(popup);
    click(child(popup, "adClose"));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));

    // The server keeps offering it: neither the next tick nor a new launcher (a new visit) shows it.
    const int before = activeChecks();
    timers.advance(std::chrono::seconds(60));
    AdPopupLauncher *again = openLauncher();
    // The two checks are the tick of the minute just advanced and the new launcher's first one.
    // The popup count means something only after the new launcher's answer has been handled.
    ASSERT_TRUE(waitFor([&] { return activeChecks() >= before + 2 && again->checksInFlight() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 0);
    // The id last shown is kept with the device's state and not in a launcher, which is how a new
    // launcher knows that the ad was already seen.
    EXPECT_EQ(AdsService::of(*device.state).lastShownId, u"a1"_s);
}

TEST_F(AdsPopupTest, SlowAnswerOvertakenByATickOpensOnePopup)
{
    publish({ { u"id"_s, u"fast"_s } });
    QJsonObject other { { u"id"_s, u"slow"_s }, { u"title"_s, u"T"_s }, { u"contentType"_s, u"rich_text"_s },
        { u"displayMode"_s, u"sticky"_s } };
    // The first check is answered with the ad "slow" after 1500 ms. The fault is spent on that one
    // request, so the check made by the tick gets the published "fast" at once.
    standin.injectFault({ .method = "GET", .path = "/api/me/ads/active", .delayMs = 1500, .body = other });
    AdPopupLauncher *launcher = openLauncher();
    // The first request must have reached the server before the clock moves. Otherwise the tick's
    // check could be the one to take the delayed answer.
    ASSERT_TRUE(waitFor([&] { return activeChecks() == 1; }));
    timers.advance(std::chrono::seconds(60));
    waitPopup();
    // Zero in flight means the late answer has landed as well. Only then does an overlay count of
    // 1 prove that it opened no second popup.
    ASSERT_TRUE(waitFor([&] { return launcher->checksInFlight() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(AdsService::of(*device.state).lastShownId, u"fast"_s);
}

TEST_F(AdsPopupTest, CountdownClosesAndSendsOnlyTheView)
{
    publish({ { u"id"_s, u"cd"_s }, { u"displayMode"_s, u"auto_dismiss"_s }, { u"autoDismissSeconds"_s, 3 } });
    openLauncher();
    QWidget *popup = waitPopup();
    ASSERT_TRUE(popup);
    auto *countdown = popup->findChild<QLabel *>(u"adCountdown"_s);
    ASSERT_TRUE(countdown);
    // The text is read before each advance: 3, then 2, then 1, each with its own Arabic form of
    // the word. The third advance brings the count to zero and closes the popup.
    for (const QString &left : { u"3 ثوانٍ"_s, u"ثانيتين"_s, u"ثانية واحدة"_s }) {
        EXPECT_EQ(countdown->text(), u"سيختفي تلقائياً بعد "_s + left);
        timers.advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    // The filter takes in every POST about an ad, so a size of 1 leaves no room for a dismiss
    // beside the view.
    ASSERT_TRUE(waitFor([&] { return adRequests().size() == 1; }));
    EXPECT_EQ(adRequests()[0][u"path"_s].toString(), u"/api/me/ads/cd/view"_s);
}

TEST_F(AdsPopupTest, CloseSendsDismissAndClosesWhateverTheReport)
{
    struct Case {
        const char *name;
        int status;
        int delayMs;
    };
    const Case cases[] = { { "answered", 0, 0 }, { "server error", 500, 0 }, { "past the write limit", 0, 3000 } };
    // The last case delays its answer by 3000 ms, well past the 400 ms set here, so the popup has
    // to close without having got one.
    device.api->setTimeouts(15000, 400, 120000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = publish({ { u"title"_s, QString::fromLatin1(c.name) } });
        // Drops the reports of the case before, which would otherwise count towards the two
        // awaited below.
        standin.clearRequests();
        if (c.status || c.delayMs)
            standin.injectFault({ .method = "POST",
                .path = "/api/me/ads/{id}/dismiss",
                .status = c.status,
                .message = u"x"_s,
                .delayMs = c.delayMs });
        openLauncher();
        QWidget *popup = waitPopup();
        QWidget *close = child(popup, "adClose");
        click(close);
        EXPECT_FALSE(close->isEnabled()) << "disabled while the report runs";
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
        // The view is reported on the side, so it may reach the server after the popup has closed.
        QStringList paths;
        // The view and the dismiss are sent independently and may arrive in either order, so the
        // paths are sorted before they are compared.
        for (const QJsonValue &post : standin.awaitRequests(u"/api/me/ads/"_s, "POST", 2))
            paths << post[u"path"_s].toString();
        paths.sort();
        EXPECT_EQ(paths, QStringList({ u"/api/me/ads/"_s + id + u"/dismiss"_s, u"/api/me/ads/"_s + id + u"/view"_s }));
        // Without this the next case's launcher could be offered this ad again. Clearing the
        // faults likewise keeps one case's delay or error out of the next.
        standin.call("DELETE", u"/_control/ads"_s);
        standin.clearFaults();
    }
}

TEST_F(AdsPopupTest, ExternalButtonsReportTheirIndexAndKeepThePopup)
{
    FakeLinkOpener opener;
    publish({ { u"id"_s, u"ext"_s }, { u"dismissible"_s, false },
        { u"buttons"_s,
            QJsonArray {
                link(u"الموقع"_s, u"https://velmar.example/a"_s), link(u"خطر"_s, u"javascript:alert(1)"_s) } } });
    openLauncher();
    QWidget *popup = waitPopup();
    // Sticky, not dismissible, only links: "إغلاق" is there anyway.
    ASSERT_TRUE(child(popup, "adClose"));
    auto *error = popup->findChild<QLabel *>(u"adLinkError"_s);

    click(child(popup, "adButton0"));
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 1; }));
    EXPECT_EQ(opener.opened[0], QUrl(u"https://velmar.example/a"_s));
    EXPECT_TRUE(error->isHidden());

    click(child(popup, "adButton1"));
    ASSERT_TRUE(waitFor([&] { return !error->isHidden(); }));
    EXPECT_EQ(error->text(), refusedLinkText());
    // Still 1: the javascript link was refused before it reached the opener, and its text differs
    // from the one for a link that the opener failed to open.
    EXPECT_EQ(opener.opened.size(), 1);

    opener.succeeds = false;
    click(child(popup, "adButton0"));
    ASSERT_TRUE(waitFor([&] { return error->text() == u"تعذّر فتح الرابط"_s; }));
    EXPECT_EQ(navigator->topOverlay(), popup);

    // Three clicks are expected, since the refused link and the failed one are reported like the
    // one that opened.
    const QJsonArray clicks = standin.awaitRequests(u"/api/me/ads/ext/click"_s, "POST", 3);
    ASSERT_EQ(clicks.size(), 3);
    // The buttons were pressed in the order 0, 1, 0. The default of -1 makes a report without an
    // index fail instead of passing as button 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bodyOf(clicks[i]).value(u"buttonIndex"_s).toInt(-1), i == 1 ? 1 : 0);

    // Esc does not close an ad that is not dismissible, and sends nothing.
    QTest::keyClick(popup, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->topOverlay(), popup);
    click(child(popup, "adClose"));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(standin.awaitRequests(u"/api/me/ads/ext/dismiss"_s, "POST", 1).size(), 1);
}

TEST_F(AdsPopupTest, StoreButtonOpensTheStoreOnlyWhileEnabled)
{
    for (bool enabled : { true, false }) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        standin.call("DELETE", u"/_control/ads"_s);
        standin.setFeature(s(seed::kGrocery), u"platformStoreEnabled"_s, enabled);
        // The switch was changed on the server only. The features have to be loaded again before
        // the popup is built, and the next line makes sure that the state has the new value.
        await(device.state->loadFeatures());
        ASSERT_EQ(device.state->platformStoreEnabled(), enabled);
        const QString id = publish({ { u"dismissible"_s, false }, { u"buttons"_s, QJsonArray { storeButton() } } });
        openLauncher();
        QWidget *popup = waitPopup();
        // A working store button is a way out; a store button that leads nowhere is not.
        EXPECT_EQ(child(popup, "adClose") != nullptr, !enabled);
        click(child(popup, "adButton0"));
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0; }));
        QCoreApplication::processEvents();
        const QString storePage = u"section-"_s + QString::number(int(AppSection::platformStore));
        // Compares two booleans, so the store page must be on top when the store is enabled and
        // must not be when it is disabled.
        EXPECT_EQ(navigator->topPage()->objectName() == storePage, enabled);
        // The click is reported in both rounds, even when the button leads nowhere.
        EXPECT_EQ(standin.awaitRequests(u"/api/me/ads/"_s + id + u"/click"_s, "POST", 1).size(), 1);
    }
}

TEST_F(AdsPopupTest, Screenshots)
{
    const QJsonObject image { { u"id"_s, u"image"_s }, { u"title"_s, u"عروض الجملة لهذا الأسبوع"_s },
        { u"contentType"_s, u"image"_s }, { u"mediaUrl"_s, u"/media/platform/ad-banner.bmp"_s },
        { u"displayMode"_s, u"auto_dismiss"_s }, { u"autoDismissSeconds"_s, 15 },
        { u"body"_s, u"خصومات تصل إلى **15٪** على الزيوت والسكر والأرز.\n- توصيل مجاني للطلبات فوق مليون ليرة"_s },
        { u"buttons"_s, QJsonArray { link(u"تفاصيل العرض"_s, u"https://velmar.example/offers"_s), storeButton() } } };
    const QJsonObject rich {
        { u"id"_s, u"rich"_s }, { u"title"_s, u"تنبيه للصيدليات"_s }, { u"contentType"_s, u"rich_text"_s },
        { u"mediaUrl"_s, u"/media/platform/ad-banner.bmp"_s },
        { u"body"_s,
            u"\nيرجى مراجعة **تواريخ الصلاحية** قبل نهاية الشهر.\n   \n- أدوية الضغط: دفعة جديدة متوفرة\n- <b>ليس</b> نصاً منسقاً\n"_s }
    };
    // Numbers the ads as image1, rich2, image3 and so on up to 8, for two themes, two widths and
    // two ads, so that each round publishes an id of its own.
    int shots = 0;
    for (bool dark : { false, true }) {
        for (int width : { 420, 1280 }) {
            for (const QJsonObject &ad : { image, rich }) {
                const QString name = ad[u"id"_s].toString();
                SCOPED_TRACE(name.toStdString());
                standin.call("DELETE", u"/_control/ads"_s);
                QJsonObject fresh = ad;
                fresh.insert(u"id"_s, name + QString::number(++shots));
                publish(fresh);
                // Forgets the ad shown in the round before, so the once-per-run rule can't hold
                // back this one.
                AdsService::of(*device.state).lastShownId.reset();
                AppTheme::apply(*qApp, dark);
                navigator->resize(width, width == 420 ? 860 : 800);
                openLauncher();
                QWidget *popup = waitPopup();
                ASSERT_TRUE(popup);
                auto *body = popup->findChild<QLabel *>(u"adBody"_s);
                ASSERT_TRUE(body);
                EXPECT_EQ(body->textFormat(), Qt::PlainText);
                if (name == "image"_L1) {
                    // The picture arrives by a request of its own. Waiting for its "loaded"
                    // property keeps the screenshot from being taken too early.
                    ASSERT_TRUE(waitFor([&] {
                        auto *picture = child(popup, "adPicture");
                        return picture && picture->property("loaded").toBool();
                    }));
                } else {
                    // This ad has a mediaUrl as well, but its content type is rich_text, so no
                    // picture is built.
                    EXPECT_FALSE(child(popup, "adPicture"));
                    EXPECT_TRUE(body->text().contains(u"<b>ليس</b>"_s));
                }
                QCoreApplication::processEvents();
                testing_support::savePng(
                    navigator.get(), u"ads_popup_%1_%2_%3"_s.arg(name).arg(width).arg(dark ? u"dark"_s : u"light"_s));
                // The fake clock stands still here, so the 15-second countdown won't close the
                // popup, and it has to be closed before the next round.
                navigator->closeAllOverlays();
                QCoreApplication::processEvents();
            }
        }
    }
}
