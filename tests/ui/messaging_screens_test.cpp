// The notifications centre against the real stand-in: the filter chips' queries, the details sheet's
// lines, the send sheet's bodies and a queued message that settles on the server's clock; screenshots.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/messaging/notifications_screen.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/section_screen_test.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <gtest/gtest.h>

#include <chrono>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using namespace section_screen_test;

class MessagingScreensTest : public SectionScreenTest
{
protected:
    MessagingScreensTest() : SectionScreenTest(u"messaging"_s) { }
};

// Waits for both signs of a load, the loading phase and a refresh. An error phase ends the wait
// too, so callers still check what is shown. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void waitContent(NotificationsScreen *screen)
{
    ASSERT_TRUE(spinUntil(
        [&] { return screen->view()->phase() != AsyncViewBase::Phase::loading && !screen->view()->refreshing(); }));
    settle();
}

TEST_F(MessagingScreensTest, ChipSequenceAsksExactlyThoseQueriesAndDetailsLeaveOutAbsentLines)
{
    show();
    signIn();
    auto *screen = push<NotificationsScreen>();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(screen->findChildren<UxCard *>(u"notificationCard"_s).size(), 6);
    shoot(screen, u"notifications"_s);

    // Each tap, the selected chip's again included, reloads with only the filters that are set.
    const QList<std::pair<QString, QString>> taps {
        { u"channelChips"_s, u"واتساب"_s },
        { u"statusChips"_s, u"فشلت"_s },
        { u"statusChips"_s, u"الكل"_s },
        { u"statusChips"_s, u"الكل"_s },
    };
    // One query per tap, compared as raw text, so channel must come before status. The second tap
    // adds status=failed to the kept channel, the third drops it again, and the fourth repeats the
    // third's query because the selected chip reloads as well.
    const QStringList queries { u"channel=whatsapp"_s, u"channel=whatsapp&status=failed"_s, u"channel=whatsapp"_s,
        u"channel=whatsapp"_s };
    // Drops the load made when the page was pushed, so tap i must bring the log to exactly i + 1
    // requests.
    standin.clearRequests();
    for (int i = 0; i < taps.size(); ++i) {
        QWidget *bar = find(screen, taps[i].first);
        QAbstractButton *chip = nullptr;
        // The search stays inside one bar, so a chip with the same label elsewhere cannot be
        // picked. If several match, the last one wins.
        for (auto *b : bar->findChildren<QAbstractButton *>())
            if (b->text() == taps[i].second || b->accessibleName() == taps[i].second)
                chip = b;
        ASSERT_TRUE(chip) << i;
        click(chip);
        ASSERT_EQ(standin.awaitRequests(u"/api/me/notifications"_s, "GET", i + 1).size(), i + 1);
        // The request reaches the server before its answer reaches the page; the next tap must not
        // land in the middle of that load.
        waitContent(screen);
        EXPECT_EQ(standin.requests(u"/api/me/notifications"_s, "GET").last()[u"rawQuery"_s].toString(), queries[i])
            << i;
    }

    // A queued app message: no template, no provider reference, no error; the send time empty.
    screen->setChannel(std::nullopt);
    waitContent(screen);
    QJsonObject queuedApp;
    // Keeps the last row of the answer. The sheet is then opened straight from this server object,
    // without tapping a card.
    for (const QJsonValue &r : standin.call("GET", u"/me/notifications?channel=app"_s, std::nullopt, token()).array())
        queuedApp = r.toObject();
    screen->showDetails(queuedApp);
    QWidget *sheet = overlay("notificationDetails");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QLabel>(sheet, u"kvChannel"_s)->text(), u"app"_s);
    EXPECT_EQ(find<QLabel>(sheet, u"kvStatus"_s)->text(), u"في الطابور"_s);
    // An empty send time keeps its line with empty text, whereas the three lines checked below are
    // not created at all.
    EXPECT_EQ(find<QLabel>(sheet, u"kvSentAt"_s)->text(), QString());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvTemplate"_s));
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvProviderRef"_s));
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvError"_s));
    // Plain text keeps any markup inside a message from being rendered.
    EXPECT_EQ(find<QLabel>(sheet, u"detailsBody"_s)->textFormat(), Qt::PlainText);
    navigator->pop();
    settle();

    QJsonObject failed;
    for (const QJsonValue &r : standin.call("GET", u"/me/notifications?status=failed"_s, std::nullopt, token()).array())
        failed = r.toObject();
    screen->showDetails(failed);
    sheet = overlay("notificationDetails");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QLabel>(sheet, u"kvError"_s)->text(), failed[u"errorMessage"_s].toString());
    EXPECT_EQ(find<QLabel>(sheet, u"kvTemplate"_s)->text(), u"custom"_s);
    shoot(sheet, u"notification_details"_s);
}

TEST_F(MessagingScreensTest, SendSheetBodiesAndTheQueuedRowSettles)
{
    const QList<QJsonObject> templates {
        obj(R"({"key": "custom", "description": "نصّ حرّ"})"),
        obj(R"({"key": "order_ready", "variables": ["name", "order"]})"),
        obj(R"({"key": "welcome", "variables": ["name"]})"),
    };
    {
        // The sheet is built on its own here: result() reads the fields directly, so no page or
        // request is involved.
        NotificationSendSheet sheet(templates);
        EXPECT_EQ(sheet.channel(), u"sms"_s);
        EXPECT_EQ(sheet.templateKey(), u"custom"_s);
        EXPECT_EQ(sheet.locale(), u"ar"_s);
        // The length is judged after trimming: " 12 " has four characters but counts as two and
        // gives no result, while "123" is accepted.
        sheet.recipientField()->setText(u" 12 "_s);
        sheet.freeTextField()->setPlainText(u"أهلاً"_s);
        EXPECT_FALSE(sheet.result());
        sheet.recipientField()->setText(u"123"_s);
        EXPECT_EQ(*sheet.result(), obj(R"({"channel": "sms", "recipient": "123", "templateKey": "custom",
            "locale": "ar", "params": {"body": "أهلاً"}})"));
        sheet.freeTextField()->setPlainText(u"  "_s);
        EXPECT_FALSE(sheet.result());

        // A blank variable is left out; a name typed once follows into the next template.
        sheet.setTemplateKey(u"order_ready"_s);
        sheet.setChannel(u"whatsapp"_s);
        sheet.variableField(u"name"_s)->setText(u" سامر "_s);
        sheet.variableField(u"order"_s)->setText(u"  "_s);
        // Unlike the blank free text above, a blank variable does not hold back the result. The
        // name is trimmed here, but its field keeps the spaces as typed.
        EXPECT_EQ(sheet.result()->value("params"_L1).toObject(), obj(R"({"name": "سامر"})"));
        sheet.setTemplateKey(u"welcome"_s);
        EXPECT_FALSE(sheet.variableField(u"order"_s));
        EXPECT_EQ(sheet.variableField(u"name"_s)->text(), u" سامر "_s);
        EXPECT_EQ(*sheet.result(), obj(R"({"channel": "whatsapp", "recipient": "123", "templateKey": "welcome",
            "locale": "ar", "params": {"name": "سامر"}})"));
    }

    show();
    signIn();
    auto *screen = push<NotificationsScreen>();
    // The send finishes only after the sheet is answered, so it runs in the background while the
    // test fills the sheet in.
    spawn(screen->sendDialog(), u"test send"_s);
    auto *sheet = overlay<NotificationSendSheet>("notificationSendSheet");
    ASSERT_TRUE(sheet);
    shoot(sheet, u"notification_send"_s);
    sheet->recipientField()->setText(u"+963944111223"_s);
    sheet->freeTextField()->setPlainText(u"عرض خاص لكم اليوم"_s);
    bool ended = false;
    // Connected before the click, so the signal cannot be missed.
    QObject::connect(screen, &NotificationsScreen::sendEnded, [&] { ended = true; });
    click(find(sheet, u"sendNow"_s));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    waitContent(screen);
    EXPECT_TRUE(showsSnackBar(*navigator, u"أُرسل الإشعار للطابور"_s));
    auto badges = screen->findChildren<UxBadge *>(u"cardStatus"_s);
    ASSERT_FALSE(badges.isEmpty());
    // The first badge belongs to the message just sent, since the new row heads the list.
    EXPECT_EQ(badges.first()->label(), u"في الطابور"_s);
    EXPECT_EQ(find<QLabel>(screen, u"cardBody"_s)->text(), u"عرض خاص لكم اليوم"_s);

    // Moves the server's clock instead of sleeping. Setting the status filter to none again then
    // reloads the list, which brings in the settled row.
    standin.advanceClock(6s);
    screen->setStatus(std::nullopt);
    waitContent(screen);
    badges = screen->findChildren<UxBadge *>(u"cardStatus"_s);
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.first()->label(), u"أُرسل"_s);
}

// A message sent as its page is left: the server queues it, and the page, gone when the answer lands
// (closed and not yet deleted, or deleted), says nothing, loads nothing again and ends nothing.
TEST_F(MessagingScreensTest, AMessageSentAsItsPageIsLeftTouchesNothingOfThePage)
{
    show();
    signIn();
    for (const bool deletedFirst : { false, true }) {
        SCOPED_TRACE(deletedFirst ? "deleted before the answer" : "answered before the deletion");
        auto *screen = push<NotificationsScreen>();
        // A different text per pass, so the first pass's message cannot satisfy the second pass's
        // check.
        const QString text = deletedFirst ? u"موعد الاستلام غداً"_s : u"طلبكم جاهز"_s;
        // Holds the answer back for 800 ms, leaving time to close the page between the request's
        // arrival and its reply.
        standin.injectFault({ .method = "POST", .path = u"/api/me/notifications/send"_s, .delayMs = 800 });
        auto sending = screen->sendDialog();
        auto *sheet = overlay<NotificationSendSheet>("notificationSendSheet");
        ASSERT_TRUE(sheet);
        sheet->recipientField()->setText(u"+963944111223"_s);
        sheet->freeTextField()->setPlainText(text);
        bool ended = false;
        QObject::connect(screen, &NotificationsScreen::sendEnded, [&] { ended = true; });
        click(find(sheet, u"sendNow"_s));
        // The page is left only once the server has the request.
        ASSERT_EQ(standin.awaitRequests(u"/api/me/notifications/send"_s, "POST", 1).size(), 1);
        const int loads = screen->view()->loadCount();
        const QPointer<NotificationsScreen> left(screen);
        navigator->pop();
        // Popping leaves the page waiting for deferred deletion; this pass carries it out before
        // the answer lands.
        if (deletedFirst)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closed pages stay alive during this wait, which lets the first pass look at the page
        // after the answer.
        ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return sending.isReady(); }));
        if (!deletedFirst) {
            ASSERT_TRUE(left);
            EXPECT_EQ(left->view()->loadCount(), loads);
        }
        // Both passes end the send with PageGone, whether the page was merely closed or already
        // deleted.
        EXPECT_THROW(testing_support::awaitValue(std::move(sending)), PageGone);
        // Deletes the page in the first pass; in the second it is already gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(left);
        EXPECT_FALSE(ended);
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        const StandinProcess::Reply list = standin.call("GET", u"/me/notifications"_s, std::nullopt, token());
        EXPECT_TRUE(list.body.contains(text.toUtf8()));
        // Lets the next pass wait for its own first send request.
        standin.clearRequests();
    }
}

} // namespace
