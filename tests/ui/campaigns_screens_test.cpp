// Campaigns against the real stand-in: a preview lists its targets and writes nothing, a real run
// messages each customer once per channel, also when it is sent again after a lost reply; the bodies
// the tabs send; a run that ends while the other tab is shown; the notification send's key.
// Screenshots of a run's summary.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/campaigns/campaign_summary_view.h"
#include "screens/campaigns/campaigns_screen.h"
#include "screens/logistics/new_delivery_screen.h"
#include "screens/messaging/notifications_screen.h"
#include "screens/platform_admin/platform_ad_form_screen.h"
#include "screens/whatsapp/compose_screen.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/lost_answer_support.h"
#include "support/section_screen_test.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;
using namespace Qt::StringLiterals;

namespace {

using namespace section_screen_test;

const QString kBroadcast = u"/api/me/campaigns/broadcast"_s;
const QString kBulk = u"/api/me/campaigns/debt-reminders/bulk"_s;

class CampaignsScreensTest : public SectionScreenTest
{
protected:
    CampaignsScreensTest() : SectionScreenTest(u"campaigns"_s) { }

    void SetUp() override
    {
        SectionScreenTest::SetUp();
        show();
        signIn();
    }

    CampaignsScreen *open()
    {
        screen = new CampaignsScreen(*state);
        navigator->push(screen);
        settle();
        return screen;
    }
    QWidget *tab(int index) const { return screen->tabs()->widget(index); }
    UxButton *button(int index) const { return find<UxButton>(tab(index), u"campaignButton"_s); }
    QString error(int index) const
    {
        auto *line = find<QLabel>(tab(index), u"campaignError"_s);
        return line->isVisibleTo(tab(index)) ? line->text() : QString();
    }
    QString note(int index) const
    {
        auto *line = find<QLabel>(tab(index), u"campaignNote"_s);
        return line->isVisibleTo(tab(index)) ? line->text() : QString();
    }
    SummaryView *summary(int index) const { return tab(index)->findChild<SummaryView *>(u"summaryView"_s); }
    void chip(int index, const char *code) { click(find(tab(index), u"channel_"_s + QLatin1String(code))); }

    // Presses the tab's button and waits until its request has ended.
    void run(int index)
    {
        bool ended = false;
        const QMetaObject::Connection c
            = QObject::connect(screen, &CampaignsScreen::runEnded, [&ended] { ended = true; });
        click(button(index));
        EXPECT_TRUE(spinUntil([&] { return ended; }));
        QObject::disconnect(c);
        settle();
    }

    int notificationCount() const
    {
        return int(standin.call("GET", u"/me/notifications"_s, std::nullopt, token()).array().size());
    }
    int logTotal() const
    {
        return standin.call("GET", u"/me/whatsapp/logs?limit=1"_s, std::nullopt, token())
            .object()
            .value("total"_L1)
            .toInt();
    }

    void shoot(const QString &name) { SectionScreenTest::shoot(screen, name); }

    CampaignsScreen *screen = nullptr;
};

TEST_F(CampaignsScreensTest, PreviewWritesNothingAndRealRunSendsOncePerCustomerAndChannel)
{
    open();
    // A fresh screen: WhatsApp alone, every active customer, a preview; the reminder on both channels from 1.
    EXPECT_TRUE(find<UxChip>(tab(0), u"channel_whatsapp"_s)->selected());
    EXPECT_FALSE(find<UxChip>(tab(0), u"channel_sms"_s)->selected());
    EXPECT_EQ(find<QComboBox>(tab(0), u"audienceChoice"_s)->currentData().toString(), u"all_active"_s);
    EXPECT_EQ(button(0)->label(), u"معاينة"_s);
    EXPECT_TRUE(find<UxChip>(tab(1), u"channel_whatsapp"_s)->selected());
    EXPECT_TRUE(find<UxChip>(tab(1), u"channel_sms"_s)->selected());
    EXPECT_EQ(find<QLineEdit>(tab(1), u"minimumField"_s)->text(), u"1"_s);
    shoot(u"broadcast"_s);

    screen->tabs()->setCurrentIndex(1);
    const int notificationsBefore = notificationCount();
    const int logsBefore = logTotal();
    find<QLineEdit>(tab(1), u"minimumField"_s)->setText(QString());
    run(1);
    ASSERT_TRUE(summary(1)) << error(1).toStdString();
    const campaigns::Summary preview = summary(1)->summary();
    const int targeted = preview.targeted.toInt();
    ASSERT_GT(targeted, 0);
    EXPECT_EQ(preview.rows.size(), targeted);
    EXPECT_EQ(preview.sent, u"0"_s);
    EXPECT_EQ(preview.rows[0].whatsapp, campaigns::Outcome::none);
    EXPECT_EQ(notificationCount(), notificationsBefore);
    EXPECT_EQ(logTotal(), logsBefore);
    ASSERT_EQ(standin.awaitRequests(kBulk, "POST", 1).size(), 1);
    EXPECT_TRUE(keyOf(standin.awaitRequests(kBulk, "POST", 1)[0]).isEmpty());

    click(find(tab(1), u"dryRunSwitch"_s));
    EXPECT_EQ(button(1)->label(), u"إرسال التذكير لكل المدينين"_s);
    run(1);
    ASSERT_TRUE(summary(1)) << error(1).toStdString();
    const campaigns::Summary sent = summary(1)->summary();
    const int reached = targeted - sent.skipped.toInt();
    EXPECT_GT(reached, 0);
    EXPECT_EQ(sent.sent.toInt() + sent.failed.toInt(), reached);
    EXPECT_EQ(notificationCount(), notificationsBefore + 2 * reached);
    EXPECT_EQ(logTotal(), logsBefore + reached);
    const QJsonArray runs = standin.awaitRequests(kBulk, "POST", 2);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(bodyOf(runs[1]), obj(R"({"channels": ["sms", "whatsapp"], "minOutstanding": 0, "dryRun": false})"));
    EXPECT_EQ(keyOf(runs[1]).size(), 36);
    shoot(u"summary"_s);
}

TEST_F(CampaignsScreensTest, BodiesFollowTheFormAndAnUnreadableMinimumSendsNothing)
{
    open();
    // Broadcast: a one-letter message and no channel are refused before any request.
    auto *message = find<QPlainTextEdit>(tab(0), u"messageField"_s);
    message->setPlainText(u" ع "_s);
    click(button(0));
    EXPECT_EQ(error(0), u"اكتب نصّ الرسالة"_s);
    chip(0, "whatsapp");
    message->setPlainText(u"عرض خاص"_s);
    click(button(0));
    EXPECT_EQ(error(0), u"اختر قناة واحدة على الأقل"_s);
    EXPECT_TRUE(standin.requests(kBroadcast, "POST").isEmpty());
    // SMS chosen first, then WhatsApp; the "custom" audience goes as its code.
    chip(0, "sms");
    chip(0, "whatsapp");
    auto *audience = find<QComboBox>(tab(0), u"audienceChoice"_s);
    audience->setCurrentIndex(audience->findData(u"custom"_s));
    run(0);
    ASSERT_EQ(standin.awaitRequests(kBroadcast, "POST", 1).size(), 1);
    EXPECT_EQ(bodyOf(standin.awaitRequests(kBroadcast, "POST", 1)[0]),
        obj(R"({"channels": ["sms", "whatsapp"], "audience": "custom", "message": "عرض خاص", "dryRun": true})"));
    ASSERT_TRUE(summary(0));
    EXPECT_EQ(summary(0)->summary().rows.size(), 2);
    // The cap holds on paste.
    message->setPlainText(QString(1200, QChar(u'ب')));
    EXPECT_EQ(message->toPlainText().size(), 1000);

    // Reminders: the typed minimum as the server gets it, or the refusal that keeps a real send from
    // widening to every debtor.
    screen->tabs()->setCurrentIndex(1);
    click(find(tab(1), u"dryRunSwitch"_s));
    struct Case {
        QString typed;
        std::optional<int> sent;
    };
    const Case cases[] { { u"٥٠٠٠"_s, 5000 }, { u""_s, 0 }, { u"2.5"_s, std::nullopt }, { u"1,000"_s, std::nullopt },
        { u"كثير"_s, std::nullopt } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const qsizetype before = standin.requests(kBulk, "POST").size();
        find<QLineEdit>(tab(1), u"minimumField"_s)->setText(c.typed);
        if (!c.sent) {
            click(button(1));
            EXPECT_EQ(error(1), u"الحدّ الأدنى للدين غير صالح"_s);
            EXPECT_EQ(standin.requests(kBulk, "POST").size(), before);
            continue;
        }
        run(1);
        const QJsonArray runs = standin.awaitRequests(kBulk, "POST", before + 1);
        ASSERT_EQ(runs.size(), before + 1);
        const QJsonObject body = bodyOf(runs.last());
        EXPECT_EQ(body.value("minOutstanding"_L1).toDouble(-1), *c.sent);
        EXPECT_EQ(body.value("dryRun"_L1), QJsonValue(false));
        EXPECT_EQ(error(1), QString());
    }
}

TEST_F(CampaignsScreensTest, RunEndingWhileTheOtherTabIsShownShowsItsOutcome)
{
    open();
    find<QPlainTextEdit>(tab(0), u"messageField"_s)->setPlainText(u"عرض نهاية الأسبوع"_s);
    standin.injectFault({ .method = "POST", .path = kBroadcast, .delayMs = 1500 });
    bool ended = false;
    QObject::connect(screen, &CampaignsScreen::runEnded, [&ended] { ended = true; });
    click(button(0));
    EXPECT_EQ(button(0)->label(), u"جارٍ الإرسال…"_s);
    EXPECT_TRUE(button(0)->busy());
    screen->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    screen->tabs()->setCurrentIndex(0);
    settle();
    ASSERT_TRUE(summary(0));
    EXPECT_TRUE(summary(0)->isVisible());
    EXPECT_GT(summary(0)->summary().targeted.toInt(), 0);
    EXPECT_EQ(button(0)->label(), u"معاينة"_s);
    EXPECT_EQ(find<QPlainTextEdit>(tab(0), u"messageField"_s)->toPlainText(), u"عرض نهاية الأسبوع"_s);
}

TEST_F(CampaignsScreensTest, RealRunResentAfterALostReplySendsNothingTwice)
{
    open();
    screen->tabs()->setCurrentIndex(1);
    click(find(tab(1), u"dryRunSwitch"_s));
    const int logsBefore = logTotal();
    // The server sends, then its reply comes too late: the program gives up first.
    state->api().setTimeouts(15000, 500, 500);
    standin.injectFault({ .method = "POST", .path = kBulk, .replyDelayMs = 1500 });
    run(1);
    state->api().setTimeouts(15000, 30000, 120000);
    EXPECT_TRUE(error(1).endsWith(unsureOutcomeText())) << error(1).toStdString();
    EXPECT_FALSE(summary(1));
    const int logsAfterFirst = logTotal();
    const int notificationsAfterFirst = notificationCount();
    ASSERT_GT(logsAfterFirst, logsBefore);

    // Run again: the same key, and the server's first reply, said as such and sending nothing; the run
    // shows as done, not as a failure.
    run(1);
    EXPECT_EQ(note(1), replayedOutcomeText());
    EXPECT_TRUE(error(1).isEmpty()) << error(1).toStdString();
    EXPECT_FALSE(summary(1));
    EXPECT_EQ(logTotal(), logsAfterFirst);
    EXPECT_EQ(notificationCount(), notificationsAfterFirst);
    const QJsonArray runs = standin.awaitRequests(kBulk, "POST", 2);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(keyOf(runs[0]), keyOf(runs[1]));

    // The same run is not offered again; another minimum is a new run under a new key.
    EXPECT_FALSE(button(1)->isEnabled());
    find<QLineEdit>(tab(1), u"minimumField"_s)->setText(u"2"_s);
    ASSERT_TRUE(button(1)->isEnabled());
    run(1);
    ASSERT_EQ(standin.awaitRequests(kBulk, "POST", 3).size(), 3);
    EXPECT_NE(keyOf(standin.awaitRequests(kBulk, "POST", 3)[2]), keyOf(runs[1]));
    EXPECT_TRUE(note(1).isEmpty());
}

// The reminder's answer lost after the server sent it (a gateway's 502), then the same channels ticked
// again the other way round: the same body under the same key, and nobody is messaged twice. Whether
// the second send reads as done or as already done is the client's business, not this test's.
TEST_F(CampaignsScreensTest, TheSameChannelsTickedInAnotherOrderAreOneReminderRun)
{
    open();
    screen->tabs()->setCurrentIndex(1);
    click(find(tab(1), u"dryRunSwitch"_s));
    const auto tick = [this](std::initializer_list<const char *> codes) {
        for (const char *code : { "whatsapp", "sms" }) {
            if (find<UxChip>(tab(1), u"channel_"_s + QLatin1String(code))->selected())
                chip(1, code);
        }
        for (const char *code : codes)
            chip(1, code);
    };
    tick({ "sms", "whatsapp" });
    const int logsBefore = logTotal();
    standin.injectFault(
        { .method = "POST", .path = kBulk, .status = 502, .message = u"بوابة"_s, .afterHandler = true });
    run(1);
    EXPECT_FALSE(error(1).isEmpty());
    const int logsAfterFirst = logTotal();
    const int notificationsAfterFirst = notificationCount();
    ASSERT_GT(logsAfterFirst, logsBefore);

    tick({ "whatsapp", "sms" });
    run(1);
    const QJsonArray runs = standin.awaitRequests(kBulk, "POST", 2);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(keyOf(runs[0]).size(), 36);
    EXPECT_EQ(keyOf(runs[1]), keyOf(runs[0]));
    EXPECT_EQ(bodyOf(runs[1]), bodyOf(runs[0]));
    EXPECT_EQ(logTotal(), logsAfterFirst);
    EXPECT_EQ(notificationCount(), notificationsAfterFirst);
}

TEST_F(CampaignsScreensTest, NotificationSentAgainAfterALostReplyKeepsItsKey)
{
    auto *notifications = new NotificationsScreen(*state);
    navigator->push(notifications);
    ASSERT_TRUE(spinUntil([&] { return notifications->view()->phase() != AsyncViewBase::Phase::loading; }));
    const QString path = u"/api/me/notifications/send"_s;
    const auto send = [&] {
        bool ended = false;
        const QMetaObject::Connection c
            = QObject::connect(notifications, &NotificationsScreen::sendEnded, [&ended] { ended = true; });
        spawn(notifications->sendDialog(), u"test send"_s);
        ASSERT_TRUE(spinUntil([&] {
            return navigator->topOverlay() && navigator->topOverlay()->objectName() == "notificationSendSheet"_L1;
        }));
        auto *sheet = qobject_cast<NotificationSendSheet *>(navigator->topOverlay());
        ASSERT_TRUE(sheet);
        sheet->recipientField()->setText(u"+963944111223"_s);
        sheet->freeTextField()->setPlainText(u"طلبكم جاهز"_s);
        click(find(sheet, u"sendNow"_s));
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        QObject::disconnect(c);
    };
    const int before = notificationCount();
    state->api().setTimeouts(15000, 500, 500);
    standin.injectFault({ .method = "POST", .path = path, .replyDelayMs = 1500 });
    send();
    state->api().setTimeouts(15000, 30000, 120000);
    EXPECT_TRUE(takeSnackBar(*navigator, u"انتهت مهلة الاتصال بالخادم — "_s + unsureOutcomeText()));
    EXPECT_EQ(notificationCount(), before + 1);
    send();
    // Bars queue: the failure's bar goes first.
    EXPECT_TRUE(showsSnackBar(*navigator, replayedOutcomeText()));
    EXPECT_EQ(notificationCount(), before + 1);
    send();
    EXPECT_EQ(notificationCount(), before + 2);
    const QJsonArray sends = standin.awaitRequests(path, "POST", 3);
    ASSERT_EQ(sends.size(), 3);
    EXPECT_EQ(keyOf(sends[0]).size(), 36);
    EXPECT_EQ(keyOf(sends[0]), keyOf(sends[1]));
    EXPECT_NE(keyOf(sends[2]), keyOf(sends[1]));
}

// ----- a write the server holds, on the pages that stay open or close after it -----

class HeldWritesTest : public SectionScreenTest
{
protected:
    HeldWritesTest() : SectionScreenTest(u"held_writes"_s) { }

    void SetUp() override
    {
        SectionScreenTest::SetUp();
        // The seeded ads of the shops are not the operator's to count.
        standin.call("DELETE", u"/_control/ads"_s);
        show();
    }

    int listed(const QString &path) const
    {
        return int(standin.call("GET", path, std::nullopt, token()).array().size());
    }
    int logTotal() const
    {
        return standin.call("GET", u"/me/whatsapp/logs?limit=1"_s, std::nullopt, token())
            .object()
            .value("total"_L1)
            .toInt();
    }
    // A confirmed order the form offers that has no open delivery yet.
    QString orderWithoutDelivery(const NewDeliveryScreen *form) const
    {
        return section_screen_test::orderWithoutDelivery(
            standin.call("GET", u"/me/logistics/deliveries"_s, std::nullopt, token()).array(), form->orders());
    }

    // The page pushed on the navigator.
    template<typename Page> Page *pushed(Page *page)
    {
        navigator->push(page);
        settle();
        return page;
    }
};

// Each page's write has its answer lost after the server made it: either its 2xx comes and its body
// stops (the server holds it), or no status comes in time and the same write goes again and is
// answered as a replay. The page shows the write as done, with that note, never as a failure beside a
// send that makes it again: pressed again, the server still holds the one write.
TEST_F(HeldWritesTest, AWriteTheServerHoldsIsShownAsDoneAndNotMadeAgain)
{
    struct Page {
        const char *name;
        const char *phone;
        // The write's path, for the fault and the request log.
        QString path;
        // Opens the page, filled in for its write.
        std::function<QWidget *()> open;
        // What the page says of its write: its note and its red line when it stays open.
        std::function<QString(QWidget *)> note;
        std::function<QString(QWidget *)> error;
        std::function<bool(QWidget *)> busy;
        // How many the server holds; one write adds at least one.
        std::function<int()> held;
    };
    const auto labelOf = [](QWidget *page, const char *name) {
        auto *line = find<QLabel>(page, QLatin1String(name));
        return line->isVisibleTo(page) ? line->text() : QString();
    };
    const auto logs = [this] { return logTotal(); };
    const Page pages[] = {
        { "campaign send", seed::kOwnerPhone, kBroadcast,
            [&]() -> QWidget * {
                auto *campaigns = pushed(new CampaignsScreen(*state));
                QWidget *tab = campaigns->tabs()->widget(0);
                find<QPlainTextEdit>(tab, u"messageField"_s)->setPlainText(u"عرض اليوم"_s);
                click(find(tab, u"dryRunSwitch"_s));
                return tab;
            },
            [&](QWidget *tab) { return labelOf(tab, "campaignNote"); },
            [&](QWidget *tab) { return labelOf(tab, "campaignError"); },
            [](QWidget *tab) { return find<UxButton>(tab, u"campaignButton"_s)->busy(); }, logs },
        { "WhatsApp compose send", seed::kOwnerPhone, u"/api/me/whatsapp/send/text"_s,
            [&]() -> QWidget * {
                auto *compose = pushed(new WhatsappComposeScreen(*state));
                EXPECT_TRUE(spinUntil([compose] { return compose->findChild<QWidget *>(u"sendButton"_s); }));
                find<QPlainTextEdit>(compose, u"recipientsField"_s)->setPlainText(u"+963990000001"_s);
                find<QPlainTextEdit>(compose, u"messageField"_s)->setPlainText(u"طلبكم جاهز"_s);
                return compose;
            },
            [](QWidget *page) { return static_cast<WhatsappComposeScreen *>(page)->doneNote(); },
            [](QWidget *page) { return static_cast<WhatsappComposeScreen *>(page)->errorText(); },
            [](QWidget *page) { return static_cast<WhatsappComposeScreen *>(page)->sending(); }, logs },
        { "new delivery save", seed::kOwnerPhone, u"/api/me/logistics/deliveries"_s,
            [&]() -> QWidget * {
                auto *form = pushed(new NewDeliveryScreen(*state));
                EXPECT_TRUE(spinUntil([form] { return form->phase() == NewDeliveryScreen::Phase::loaded; }));
                const QString order = orderWithoutDelivery(form);
                EXPECT_FALSE(order.isEmpty());
                form->pickOrder(order);
                testing_support::typeOver(find<QLineEdit>(form, u"address"_s), u"دمشق"_s);
                return form;
            },
            {}, {}, [](QWidget *page) { return static_cast<NewDeliveryScreen *>(page)->saving(); },
            [&] { return listed(u"/me/logistics/deliveries"_s); } },
        { "ad form save", seed::kOperatorPhone, u"/api/platform/ads"_s,
            [&]() -> QWidget * {
                auto *form = pushed(new PlatformAdFormScreen(*state, std::nullopt));
                testing_support::typeOver(find<QLineEdit>(form, u"title"_s), u"عرض الشركاء"_s);
                return form;
            },
            {}, {}, [](QWidget *page) { return static_cast<PlatformAdFormScreen *>(page)->isSaving(); },
            [&] { return listed(u"/platform/ads"_s); } },
    };
    const auto buttonOf = [](QWidget *page) {
        for (const char *name : { "campaignButton", "sendButton", "save" }) {
            if (auto *button = page->findChild<QAbstractButton *>(QLatin1String(name)))
                return button;
        }
        throw std::runtime_error("no send button");
    };
    const char *signedIn = nullptr;
    for (const Page &page : pages) {
        for (const auto lost :
            { testing_support::LostAnswer::afterStatus, testing_support::LostAnswer::beforeStatus }) {
            SCOPED_TRACE(std::string(page.name) + ", answer lost " + testing_support::nameOf(lost));
            if (signedIn != page.phone) {
                if (signedIn)
                    await(state->logout());
                signIn(page.phone);
                signedIn = page.phone;
            }
            const int before = page.held();
            QPointer<QWidget> shown = page.open();
            // Presses the page's button as a person would: a disabled one does nothing. True when it sent.
            const auto press = [&] {
                QAbstractButton *button = buttonOf(shown);
                if (!button->isEnabled())
                    return false;
                const qsizetype sent = standin.requests(page.path, "POST").size();
                button->click();
                EXPECT_TRUE(spinUntil([&] { return standin.requests(page.path, "POST").size() > sent; }));
                EXPECT_TRUE(spinUntil([&] { return !routeStands(shown) || !page.busy(shown); }, 20000));
                settle();
                return true;
            };
            state->api().setTimeouts(15000, 600, 600);
            if (lost == testing_support::LostAnswer::afterStatus)
                standin.injectFault({ .method = "POST", .path = page.path, .stallAfterBytes = 1, .stallMs = 4000 });
            else
                standin.injectFault({ .method = "POST", .path = page.path, .replyDelayMs = 1500 });
            ASSERT_TRUE(press());
            state->api().setTimeouts(15000, 30000, 120000);
            const int made = page.held();
            ASSERT_GT(made, before);
            QString said = unreadOutcomeText();
            if (lost == testing_support::LostAnswer::beforeStatus) {
                // No answer at all: the server may hold it, and the page offers to send it again, under the
                // same key, which the server answers with its first reply.
                ASSERT_TRUE(shown);
                if (page.error) {
                    EXPECT_TRUE(page.error(shown).endsWith(unsureOutcomeText())) << page.error(shown).toStdString();
                }
                testing_support::clearSnackBars(*navigator);
                ASSERT_TRUE(press());
                said = replayedOutcomeText();
            }
            if (page.note) {
                // The page stays, its write shown as done.
                ASSERT_TRUE(routeStands(shown));
                EXPECT_EQ(page.note(shown), said);
                EXPECT_TRUE(page.error(shown).isEmpty()) << page.error(shown).toStdString();
                if (lost == testing_support::LostAnswer::afterStatus)
                    shoot(shown, QString::fromLatin1(page.name).replace(u' ', u'_'));
            } else {
                // The form is done, as after a save, and the bar says how its answer came.
                EXPECT_TRUE(spinUntil([&] { return !routeStands(shown); }));
                EXPECT_TRUE(showsSnackBar(*navigator, said));
                if (lost == testing_support::LostAnswer::afterStatus)
                    shoot(navigator->topPage(), QString::fromLatin1(page.name).replace(u' ', u'_'));
            }
            // Whatever the page still offers, pressed again, sends nothing.
            if (routeStands(shown)) {
                EXPECT_FALSE(press()) << "the same write is offered again";
            }
            EXPECT_EQ(page.held(), made);
            if (routeStands(shown))
                RootNavigator::close(shown);
            testing_support::clearSnackBars(*navigator);
            settle();
        }
    }
}

} // namespace
