// The delivery page and the driver's task list against the real stand-in, driven through the
// navigator: status changes written ahead (online, offline, refused by a 500, two offline changes
// arriving in order), the buttons per status and actor, the busy flag, the reason and the assign
// sheet; the labels and the timeline; the driver's position reports on fake timers and a fake
// location source (and one replayed NMEA track); and pictures of all of it for a person to look at.
#include "format.h"
#include "integration/sync_device_support.h"
#include "screens/logistics/delivery_detail_screen.h"
#include "screens/logistics/delivery_status.h"
#include "screens/logistics/driver_tasks_screen.h"
#include "services/delivery_actions.h"
#include "services/delivery_view.h"
#include "services/location_reporter.h"
#include "services/location_source.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace kit;

using namespace synctest;
namespace seed = standin::seed;

namespace {

using testing_support::clearSnackBars;
using testing_support::holdSnackBars;
using testing_support::nextSnackBar;
using testing_support::snackBarAfter;
using testing_support::waitFor;

// Checks the delivery screens at two levels. The DeliveryVocabulary tests feed small JSON records
// to the label, button and timeline functions, without a server. The screen tests start a server
// and a device, call signIn(), push a page and press its buttons, then compare the page with the
// outbox rows on the device and the requests the server recorded. signIn() has to come before any
// page, since it makes the navigator and hands the fake timers to the state. DriverTasksTest
// builds on the same fixture and adds a location source and counters for position reports and list
// loads.
QString readText(const QLabel *label)
{
    QString text = label->text();
    // Drops the invisible marks that steer left-to-right and right-to-left text (embedding,
    // isolate and their ends, and the left-to-right mark), so a label compares equal to the plain
    // words.
    text.remove(QChar(0x202A)).remove(QChar(0x202C)).remove(QChar(0x200E)).remove(QChar(0x2066)).remove(QChar(0x2069));
    return text;
}

QJsonObject json(const char *text)
{
    // Text that doesn't parse, or isn't an object, gives an empty object. A typing slip in a table
    // row therefore acts like the `{}` row and doesn't fail by itself.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Joins a server, a signed-in device and a navigator for one test. Signing in is left to the tests
// because the role, manager or driver, differs between them.
class LogisticsScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        // The base class comes first: the device needs the address of a server that is already
        // there.
        StandinTest::SetUp();
        device.start(standin.baseUrl());
    }

    void TearDown() override
    {
        // The pages hold a reference to the device's state, so they have to go before the device
        // stops.
        navigator.reset();
        // The theme belongs to the whole application, and the picture tests end in dark. Going
        // back to light keeps the next test independent of them.
        AppTheme::apply(*qApp, false);
        device.stop();
        StandinTest::TearDown();
    }

    void signIn(const char *phone = seed::kManagerPhone)
    {
        device.signIn(standin, phone);
        // Set before any page is made, so the pages' periodic work runs on the fake clock and
        // moves only when a test calls advance().
        device.state->setTimers(timers);
        // The root is an empty widget. A depth of 1 therefore means that every pushed page has
        // gone.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        holdSnackBars(*navigator);
        navigator->resize(420, 860);
        navigator->show();
    }

    // The manager and the driver post the same change on different roads. These are full paths as
    // the server records them, with "/api" in front, while standin.call() takes its paths without
    // it.
    static QString statusPath(const char *delivery, bool driver = false)
    {
        return (driver ? QStringLiteral("/api/me/driver/deliveries/") : QStringLiteral("/api/me/logistics/deliveries/"))
            + s(delivery) + QStringLiteral("/status");
    }

    // Asks the server directly with the owner's token, whoever is signed in on the device. The
    // answer is thus what the server holds, and not what the device has stored or shows.
    QJsonObject serverDelivery(const char *id) const
    {
        return standin
            .call("GET", QStringLiteral("/me/logistics/deliveries/") + s(id), std::nullopt,
                standin.accessToken(s(seed::kOwnerPhone)))
            .object();
    }

    // Gives the page once its first load has ended. The pointer is good only while the page is on
    // the navigator: closing or popping it leads to its deletion.
    DeliveryDetailScreen *openDetail(const char *id)
    {
        auto *page = new DeliveryDetailScreen(*device.state, s(id));
        navigator->push(page);
        EXPECT_TRUE(loaded(page->view()));
        return page;
    }
    static bool loaded(AsyncViewBase *view)
    {
        // Any phase other than loading will do, as long as no refresh is running. A test that
        // needs the content must check the phase itself.
        return waitFor([view] { return view->phase() != AsyncViewBase::Phase::loading && !view->refreshing(); });
    }

    // The bar's buttons as "label" or "label (off)".
    static QStringList bar(QWidget *page)
    {
        QStringList out;
        QWidget *actions = page->findChild<QWidget *>(QStringLiteral("actionBar"));
        // A page without a bar gives an empty list, the same as a bar without buttons. Where the
        // difference matters, a test looks for "actionBar" itself.
        if (!actions)
            return out;
        for (UxButton *button : actions->findChildren<UxButton *>())
            out << button->label() + (button->hasAction() ? QString() : QStringLiteral(" (off)"));
        return out;
    }
    // Finds the first button with this label that shows within `root`, and gives null if there is
    // none. Passing one task's card as `root` tells apart the equal labels of several cards.
    static UxButton *button(QWidget *root, const QString &label)
    {
        for (UxButton *b : root->findChildren<UxButton *>()) {
            if (b->label() == label && b->isVisibleTo(root))
                return b;
        }
        return nullptr;
    }

    // A null or disabled widget fails here with a plain message. ASSERT leaves this helper only,
    // so the calling test runs on to its own checks.
    void click(QWidget *widget)
    {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isEnabled());
        testing_support::click(widget);
    }

    // Presses the button and waits for the page's action to end; gives the message of the bar.
    template<typename Page> QString press(Page *page, const QString &label, const std::function<void()> &answer = {})
    {
        // Empties the bars first, so the message returned at the end belongs to this press and not
        // to an earlier one.
        clearSnackBars(*navigator);
        // The counter is shared because the connection lives as long as the page. A later action
        // would otherwise write to a local variable of a call that has returned.
        auto ended = std::make_shared<int>(0);
        // Connected before the click, so an action that ends at once is counted too.
        QObject::connect(page, &Page::actionEnded, page, [ended] { ++*ended; });
        click(button(page, label));
        // Runs between the click and the wait: an action that opens a dialog doesn't end until
        // somebody answers it.
        if (answer)
            answer();
        EXPECT_TRUE(waitFor([&] { return *ended > 0; }));
        return nextSnackBar(*navigator);
    }
    // Presses the button of `within` and waits for `page`'s action to end; gives the message of the bar.
    template<typename Page> QString press(QWidget *within, const QString &label, Page *page)
    {
        clearSnackBars(*navigator);
        auto ended = std::make_shared<int>(0);
        QObject::connect(page, &Page::actionEnded, page, [ended] { ++*ended; });
        // Here the button is looked up in a part of the page, such as a task card, while the
        // signal still comes from the page as a whole.
        click(button(within, label));
        EXPECT_TRUE(waitFor([&] { return *ended > 0; }));
        return nextSnackBar(*navigator);
    }
    // Answers the reason dialog on top with `text`.
    void answerReason(const QString &text)
    {
        // The dialog opens some time after the click, so its overlay is waited for before its
        // field is looked up.
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        QWidget *dialog = navigator->topRoute();
        dialog->findChild<QLineEdit *>(QStringLiteral("promptField"))->setText(text);
        click(dialog->findChild<QAbstractButton *>(QStringLiteral("promptConfirm")));
    }

    // Reads the outbox from the database again on each call and keeps the rows for status changes,
    // in the order in which allOutbox() gives them.
    QList<OutboxOrder> deliveryRows()
    {
        QList<OutboxOrder> out;
        for (const OutboxOrder &row : await(device.db->allOutbox())) {
            if (row.kind == QLatin1String(kOutboxKindDeliveryStatus))
                out << row;
        }
        return out;
    }

    // Saves the target at a phone and a desktop width. The width and the theme go into the name,
    // so "delivery-in-transit" in light gives "delivery-in-transit-420-light" and
    // "delivery-in-transit-1280-light".
    void shoot(QWidget *target, const QString &name)
    {
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 800 } }) {
            navigator->resize(width, height);
            // Lets the layout follow the new size before the picture is taken.
            QCoreApplication::processEvents();
            testing_support::savePng(target,
                name + QStringLiteral("-") + QString::number(width)
                    + (AppTheme::isDark() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        // Back to the size signIn() gave the window, so the steps after a picture find the same
        // layout as those before it.
        navigator->resize(420, 860);
    }

    Device device;
    FakeTimers timers;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- the vocabulary, the labels and the timeline -----

TEST(DeliveryVocabulary, TonesAndListIcons)
{
    struct Row {
        const char *status;
        UxTone tone;
        const char *icon;
        const char *label;
    };
    // The last row is a status the labels don't know: its raw text is shown as it is, with a
    // neutral tone and the same icon as a delivery on its way.
    const Row rows[] = {
        { "pending", UxTone::neutral, "schedule", "بانتظار الإسناد" },
        { "assigned", UxTone::warning, "assignment_ind", "مُسنَدة" },
        { "in_transit", UxTone::info, "local_shipping", "في الطريق" },
        { "delivered", UxTone::success, "check_circle_outline", "مُسلَّمة" },
        { "failed", UxTone::danger, "error_outline", "فشلت" },
        { "canceled", UxTone::danger, "highlight_off", "ملغاة" },
        { "returned", UxTone::neutral, "local_shipping", "returned" },
    };
    for (const Row &row : rows) {
        EXPECT_EQ(logistics::toneFor(s(row.status)), row.tone) << row.status;
        EXPECT_EQ(logistics::listIconFor(s(row.status)), s(row.icon)) << row.status;
        EXPECT_EQ(deliveryStatusLabel(s(row.status)), s(row.label)) << row.status;
    }
}

TEST(DeliveryVocabulary, ButtonsPerStatusAndActor)
{
    // Writes a list of buttons as "label>target" joined with "|", and "-" for a button without a
    // target. Such a button, assign or reopen, posts to a road of its own and not to the status
    // one. An empty string means no buttons at all.
    const auto labels = [](const QList<delivery_view::ActionSpec> &specs) {
        QStringList out;
        for (const auto &spec : specs)
            out << spec.label + QLatin1Char('>') + spec.target.value_or(QStringLiteral("-"));
        return out.join(QLatin1Char('|'));
    };
    struct Row {
        const char *record;
        const char *manager;
        const char *driver;
    };
    const Row rows[] = {
        { R"({"status": "pending"})", "إسناد>-|إلغاء>canceled", "" },
        { R"({"status": "assigned"})", "إسناد>-|بدء النقل>in_transit|إلغاء>canceled", "بدء النقل>in_transit" },
        { R"({"status": "in_transit"})", "تأكيد التسليم>delivered|فشل>failed", "سُلِّم>delivered|فشل>failed" },
        { R"({"status": "failed"})", "إعادة الإسناد>-", "" },
        { R"({"status": "delivered"})", "", "" },
        { R"({"status": "canceled"})", "", "" },
        { R"({"status": "returned"})", "", "" },
        // Without a status the manager sees a pending delivery and the driver an assigned one.
        { R"({})", "إسناد>-|إلغاء>canceled", "بدء النقل>in_transit" },
        { R"({"status": null})", "إسناد>-|إلغاء>canceled", "بدء النقل>in_transit" },
    };
    for (const Row &row : rows) {
        const QJsonObject record = json(row.record);
        // The fallback status is given by the caller, because the two actors differ in it. A
        // missing key and a null value both take it.
        EXPECT_EQ(labels(delivery_view::managerActions(delivery_view::statusOf(record, QStringLiteral("pending")))),
            s(row.manager))
            << row.record;
        EXPECT_EQ(labels(delivery_view::driverActions(delivery_view::statusOf(record, QStringLiteral("assigned")))),
            s(row.driver))
            << row.record;
    }
    EXPECT_EQ(delivery_view::reasonTitle(QStringLiteral("failed")), s("فشل التسليم"));
    EXPECT_EQ(delivery_view::reasonTitle(QStringLiteral("canceled")), s("إلغاء التوصيل"));
    // A reason counts only if something is left after trimming: null and three blanks give no
    // reason, and " مغلق " loses the blanks around it.
    EXPECT_EQ(delivery_view::reasonFrom(QString()), std::nullopt);
    EXPECT_EQ(delivery_view::reasonFrom(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(delivery_view::reasonFrom(s(" مغلق ")), s("مغلق"));
}

TEST(DeliveryVocabulary, DriverAndVehicleLabels)
{
    struct Row {
        const char *record;
        const char *driver;
        const char *vehicle;
    };
    // The rows fix what counts as missing: null, an empty object, a blank text, and a plain string
    // where an object is expected. A part that counts is shown untrimmed, so " دمشق 1" keeps its
    // leading blank, and a number is turned into text. Plate and model are joined only when both
    // have something to show.
    const Row rows[] = {
        { R"({})", "لم يُسند", "لم تُحدّد" },
        { R"({"driver": null, "vehicle": null})", "لم يُسند", "لم تُحدّد" },
        { R"({"driver": {}, "vehicle": {}})", "لم يُسند", "لم تُحدّد" },
        { R"({"driver": {"name": ""}, "vehicle": {"plate": "  ", "model": " "}})", "لم يُسند", "لم تُحدّد" },
        { R"({"driver": "خالد", "vehicle": "دمشق 1"})", "لم يُسند", "لم تُحدّد" },
        { R"({"driver": {"name": "خالد"}, "vehicle": {"plate": "دمشق 1", "model": "  "}})", "خالد", "دمشق 1" },
        { R"({"vehicle": {"model": "كيا"}})", "لم يُسند", "كيا" },
        { R"({"vehicle": {"plate": " دمشق 1", "model": "كيا"}})", "لم يُسند", " دمشق 1 · كيا" },
        { R"({"vehicle": {"plate": 1234}})", "لم يُسند", "1234" },
    };
    for (const Row &row : rows) {
        const QJsonObject record = json(row.record);
        EXPECT_EQ(delivery_view::driverLabel(record), s(row.driver)) << row.record;
        EXPECT_EQ(delivery_view::vehicleLabel(record), s(row.vehicle)) << row.record;
    }
    // A vehicle without a companyId gets the extra word after its plate, and one with a companyId
    // shows the plate alone.
    EXPECT_EQ(delivery_view::vehicleOptionLabel(json(R"({"plate": "منصة 1"})")), s("منصة 1 · منصّة"));
    EXPECT_EQ(delivery_view::vehicleOptionLabel(json(R"({"plate": "دمشق 2", "companyId": "co"})")), s("دمشق 2"));
    EXPECT_EQ(delivery_view::driverOptionLabel(json(R"({"id": "d"})")), s("—"));
    // With nothing chosen there is no body at all, which lets the caller skip the request. With
    // one choice the body holds that key alone, without a null for the other.
    EXPECT_EQ(delivery_view::assignBody(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(delivery_view::assignBody(QStringLiteral("d1"), std::nullopt), json(R"({"driverId": "d1"})"));
    EXPECT_EQ(delivery_view::assignBody(std::nullopt, QStringLiteral("v1")), json(R"({"vehicleId": "v1"})"));
}

TEST(DeliveryVocabulary, Timeline)
{
    // Writes each step as its label followed by its marks, in the fixed order done, current, last,
    // not yet. A step under way without a time reads "+current+not yet", for example.
    const auto steps = [](const char *record) {
        QStringList out;
        for (const auto &step : delivery_view::timeline(json(record)))
            out << step.label + (step.done ? QStringLiteral("+done") : QString())
                    + (step.current ? QStringLiteral("+current") : QString())
                    + (step.last ? QStringLiteral("+last") : QString())
                    + (step.time == s("لم يحدث بعد") ? QStringLiteral("+not yet") : QString());
        return out.join(QLatin1Char('|'));
    };
    // A waiting delivery has no current step. The first step is done because createdAt is there,
    // and the other three lack their times.
    EXPECT_EQ(steps(R"({"status": "pending", "createdAt": "2026-03-05T10:00:00Z"})"),
        s("أُنشئ+done|أُسنِد+not yet|بدأ النقل+not yet|سُلِّم+last+not yet"));
    // In transit without a pick-up time: the step is current, and not yet done.
    EXPECT_EQ(steps(R"({"status": "in_transit", "createdAt": "2026-03-05T10:00:00Z",
        "assignedAt": "2026-03-05T10:05:00Z"})"),
        s("أُنشئ+done|أُسنِد+done|بدأ النقل+current+not yet|سُلِّم+last+not yet"));
    // With all four times present every step is done, and the last one isn't marked as current.
    EXPECT_EQ(steps(R"({"status": "delivered", "createdAt": "2026-03-05T10:00:00Z",
        "assignedAt": "2026-03-05T10:05:00Z", "pickedUpAt": "2026-03-05T10:30:00Z",
        "deliveredAt": "2026-03-05T11:00:00Z"})"),
        s("أُنشئ+done|أُسنِد+done|بدأ النقل+done|سُلِّم+done+last"));
    // Index 3 is the delivered step. The expected text comes from formatDate() itself, so this
    // checks which time is shown and not how a date is written.
    EXPECT_EQ(delivery_view::timeline(json(R"({"deliveredAt": "2026-03-05T11:00:00Z"})")).at(3).time,
        formatDate(QStringLiteral("2026-03-05T11:00:00Z")));
}

TEST(DeliveryVocabulary, DriverCounters)
{
    QList<QJsonObject> tasks;
    for (const char *status : { "assigned", "in_transit", "in_transit", "delivered", "failed", "canceled", "" })
        tasks << QJsonObject { { QStringLiteral("status"), s(status) } };
    // Of the seven tasks five are counted: one assigned and two in transit make 3 active, then 1
    // delivered and 1 failed. The canceled one and the one with an empty status are in no counter.
    const delivery_view::Summary counts = delivery_view::summarize(tasks);
    EXPECT_EQ(counts.active, 3);
    EXPECT_EQ(counts.delivered, 1);
    EXPECT_EQ(counts.failed, 1);
}

// ----- the delivery page -----

TEST_F(LogisticsScreensTest, OnlineStartIsOneSyncedRowSentWithItsKey)
{
    signIn();
    DeliveryDetailScreen *page = openDetail(seed::kAssignedDelivery);
    EXPECT_EQ(bar(page), (QStringList { s("إسناد"), s("بدء النقل"), s("إلغاء") }));
    // Forgets the requests made while the page loaded, so what is recorded from here on comes from
    // the press.
    standin.clearRequests();
    EXPECT_EQ(press(page, s("بدء النقل")), s("تمّ التحديث: في الطريق"));

    const QList<OutboxOrder> rows = deliveryRows();
    // ASSERT and not EXPECT, because the next lines read rows[0].
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].clientRef.startsWith(QStringLiteral("dlv-")));
    EXPECT_EQ(rows[0].status, QStringLiteral("synced"));
    const QJsonArray posts = standin.awaitRequests(statusPath(seed::kAssignedDelivery), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    // The row's own reference travels as the idempotency key. If the same row is sent again, the
    // key is the same and the server can recognise the change.
    EXPECT_EQ(posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(), rows[0].clientRef);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0][QStringLiteral("body")].toString().toUtf8()).object(),
        json(R"({"status": "in_transit"})"));

    // The page shows what the server now holds: the step under way is the gold one.
    ASSERT_TRUE(loaded(page->view()));
    ASSERT_EQ(page->view()->phase(), AsyncViewBase::Phase::content);
    QStringList current;
    for (QWidget *step : page->findChildren<QWidget *>(QStringLiteral("timelineEntry"))) {
        if (step->property("current").toBool())
            current << step->property("stepLabel").toString();
    }
    EXPECT_EQ(current, QStringList { s("بدأ النقل") });
    EXPECT_EQ(bar(page), (QStringList { s("تأكيد التسليم"), s("فشل") }));
}

TEST_F(LogisticsScreensTest, OfflineChangesWaitAndArriveOnceEachInOrder)
{
    signIn();
    DeliveryDetailScreen *page = openDetail(seed::kAssignedDelivery);
    device.connectivity.goOffline();
    // The state learns of the lost network through its own events. Pressing before that would
    // still take the online path.
    ASSERT_TRUE(waitFor([&] { return !device.state->isOnline(); }));
    standin.clearRequests();
    EXPECT_EQ(press(page, s("بدء النقل")), s("حُفظ التحديث — سيتزامن لاحقاً"));
    // The second change is made before the first has gone.
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DeliveryDetailScreen::actionEnded, page, [ended] { ++*ended; });
    // Spawned and not awaited: the end is seen through actionEnded, as for a press. The counter
    // was made after the first press had ended, so it counts this change alone.
    spawn(page->changeStatus(QStringLiteral("delivered")), QStringLiteral("second change"));
    ASSERT_TRUE(waitFor([&] { return *ended > 0; }));
    EXPECT_TRUE(standin.requests(statusPath(seed::kAssignedDelivery), "POST").isEmpty());
    const QList<OutboxOrder> rows = deliveryRows();
    // The second change gets a row of its own and doesn't replace the first, so the server can
    // later go through both steps.
    ASSERT_EQ(rows.size(), 2);
    for (const OutboxOrder &row : rows) {
        EXPECT_EQ(row.status, QStringLiteral("pending"));
    }

    device.connectivity.goOnline();
    ASSERT_TRUE(waitFor([&] { return device.state->isOnline(); }));
    await(device.state->runSync());
    // Waits until no sync is running at all before the requests are counted.
    ASSERT_TRUE(waitFor([&] { return !device.state->syncing(); }));
    QStringList sent;
    for (const QJsonValue &post : standin.requests(statusPath(seed::kAssignedDelivery), "POST"))
        sent << QJsonDocument::fromJson(post[QStringLiteral("body")].toString().toUtf8())
                    .object()
                    .value(QStringLiteral("status"))
                    .toString();
    // Comparing the whole list checks three things at once: both changes went, each went once, and
    // they went in the order in which they were made.
    EXPECT_EQ(sent, (QStringList { QStringLiteral("in_transit"), QStringLiteral("delivered") }));
    EXPECT_EQ(
        serverDelivery(seed::kAssignedDelivery)[QStringLiteral("status")].toString(), QStringLiteral("delivered"));
    for (const OutboxOrder &row : deliveryRows()) {
        EXPECT_EQ(row.status, QStringLiteral("synced"));
    }
}

TEST_F(LogisticsScreensTest, AServerErrorOnTheLivePostLeavesTheChangeForTheSync)
{
    signIn();
    DeliveryDetailScreen *page = openDetail(seed::kTransitDelivery);
    // The fault answers in place of the route, so the server's record stays in transit while the
    // device can't know that.
    standin.injectFault({ .method = "POST",
        .path = statusPath(seed::kTransitDelivery),
        .status = 500,
        .message = QStringLiteral("boom") });
    // A 5xx leaves the outcome unknown: the server may hold the change.
    EXPECT_EQ(
        press(page, s("تأكيد التسليم")), s("حُفظ التحديث محلياً — لم يصل ردّ الخادم، فربما سجّله، وسيُتحقَّق عند المزامنة"));
    const QList<OutboxOrder> rows = deliveryRows();
    ASSERT_EQ(rows.size(), 1);
    // The row stays pending and is not given up, which leaves it for the next sync to send.
    EXPECT_EQ(rows[0].status, QStringLiteral("pending"));
    EXPECT_EQ(
        serverDelivery(seed::kTransitDelivery)[QStringLiteral("status")].toString(), QStringLiteral("in_transit"));
}

// The delivery's page is left while the server holds its status change: the page is gone, the change
// still reaches its end (on the server, and its outbox row marked sent), and nothing of the page runs
// once it has gone (no bar, no reload).
TEST_F(LogisticsScreensTest, AStatusChangeGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    signIn();
    // A QPointer turns null when the page is deleted, which is how the test can tell that it has
    // gone.
    QPointer<DeliveryDetailScreen> page = openDetail(seed::kAssignedDelivery);
    // The delay keeps the answer back long enough for the page to be left in the meantime.
    standin.injectFault({ .method = "POST", .path = statusPath(seed::kAssignedDelivery), .delayMs = 800 });
    auto intent = page->changeStatus(QStringLiteral("in_transit"));
    // The request has to be at the server before the page goes. Otherwise the test would be about
    // a change that was never sent.
    ASSERT_EQ(standin.awaitRequests(statusPath(seed::kAssignedDelivery), "POST", 1).size(), 1);
    navigator->pop();
    // The popped page is deleted through a deferred delete event. Sending those events here makes
    // it happen now, while the request is still held.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page);
    // The part of the change that belongs to the page ends with PageGone, while the sending goes
    // on without it. That is why the row is waited for separately below.
    EXPECT_THROW(testing_support::awaitValue(std::move(intent)), PageGone);
    EXPECT_TRUE(waitFor([&] {
        const QList<OutboxOrder> rows = deliveryRows();
        return rows.size() == 1 && rows[0].status == QLatin1String("synced");
    }));
    EXPECT_EQ(
        serverDelivery(seed::kAssignedDelivery)[QStringLiteral("status")].toString(), QStringLiteral("in_transit"));
    // A message may be queued as well as shown, so both are checked.
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
}

TEST_F(LogisticsScreensTest, EveryButtonIsOffWhileAChangeRuns)
{
    signIn();
    DeliveryDetailScreen *page = openDetail(seed::kAssignedDelivery);
    // Keeps the change running long enough for the bar to be read in the busy state.
    standin.injectFault({ .method = "POST", .path = statusPath(seed::kAssignedDelivery), .delayMs = 1500 });
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DeliveryDetailScreen::actionEnded, page, [ended] { ++*ended; });
    click(button(page, s("بدء النقل")));
    ASSERT_TRUE(waitFor([&] { return page->busy(); }));
    // The buttons stay in place and lose their action, so the bar still shows those of the old
    // status until the reload.
    EXPECT_EQ(bar(page), (QStringList { s("إسناد (off)"), s("بدء النقل (off)"), s("إلغاء (off)") }));
    ASSERT_TRUE(waitFor([&] { return *ended > 0; }));
    EXPECT_FALSE(page->busy());
    ASSERT_TRUE(loaded(page->view()));
    EXPECT_EQ(bar(page), (QStringList { s("تأكيد التسليم"), s("فشل") }));
}

TEST_F(LogisticsScreensTest, AReasonOfBlanksIsNoReasonAndDismissingSendsNothing)
{
    signIn();
    DeliveryDetailScreen *page = openDetail(seed::kTransitDelivery);
    standin.clearRequests();
    clearSnackBars(*navigator);
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DeliveryDetailScreen::actionEnded, page, [ended] { ++*ended; });
    click(button(page, s("فشل")));
    ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
    // The page isn't busy while the question is open: nothing has been sent or stored yet.
    EXPECT_FALSE(page->busy());
    navigator->pop();
    // Dismissing the dialog ends the action too, but without a row and without a message.
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_TRUE(deliveryRows().isEmpty());
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty());

    // Four blanks are an answer, so the change goes ahead, but no reason is kept from them.
    EXPECT_EQ(press(page, s("فشل"), [&] { answerReason(QStringLiteral("    ")); }), s("تمّ التحديث: فشلت"));
    const QJsonArray posts = standin.awaitRequests(statusPath(seed::kTransitDelivery), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0][QStringLiteral("body")].toString().toUtf8()).object(),
        json(R"({"status": "failed"})"));
    const QJsonObject payload = QJsonDocument::fromJson(deliveryRows().at(0).payload.toUtf8()).object();
    // The key is missing from the stored row as well, so a later send from the outbox wouldn't
    // carry an empty reason either.
    EXPECT_FALSE(payload.contains(QStringLiteral("reason")));
    ASSERT_TRUE(loaded(page->view()));
    EXPECT_EQ(bar(page), QStringList { s("إعادة الإسناد") });
}

TEST_F(LogisticsScreensTest, TheAssignSheetSendsOnlyWhatWasChosen)
{
    signIn();
    // The id of a waiting delivery is asked from the server, as this test has no seed constant for
    // one.
    const QJsonArray pending = standin
                                   .call("GET", QStringLiteral("/me/logistics/deliveries?status=pending"), std::nullopt,
                                       standin.accessToken(s(seed::kOwnerPhone)))
                                   .array();
    ASSERT_FALSE(pending.isEmpty());
    // Kept in a variable because openDetail() is given a pointer into these bytes, and the path of
    // the assign request is built from them later.
    const QByteArray id = pending[0][QStringLiteral("id")].toString().toUtf8();
    DeliveryDetailScreen *page = openDetail(id.constData());
    EXPECT_EQ(readText(page->findChild<QLabel *>(QStringLiteral("driverLabel"))), s("لم يُسند"));
    EXPECT_EQ(readText(page->findChild<QLabel *>(QStringLiteral("vehicleLabel"))), s("لم تُحدّد"));
    EXPECT_EQ(bar(page), (QStringList { s("إسناد"), s("إلغاء") }));
    standin.clearRequests();
    clearSnackBars(*navigator);

    const auto openSheet = [&]() -> QWidget * {
        click(button(page, s("إسناد")));
        EXPECT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        return navigator->topRoute();
    };
    QWidget *sheet = openSheet();
    auto *drivers = sheet->findChild<QComboBox *>(QStringLiteral("driver"));
    auto *vehicles = sheet->findChild<QComboBox *>(QStringLiteral("vehicle"));
    ASSERT_TRUE(drivers && vehicles);
    QStringList vehicleTexts;
    for (int i = 0; i < vehicles->count(); ++i)
        vehicleTexts << vehicles->itemText(i);
    // The first entry stands for no change, followed by the vehicles. The one marked at the end is
    // a vehicle without a company.
    EXPECT_EQ(vehicleTexts, (QStringList { s("(بلا تغيير)"), s("دمشق 512344"), s("منصة 1001 · منصّة") }));
    EXPECT_EQ(drivers->count(), 3);
    EXPECT_EQ(drivers->currentIndex(), 0);
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DeliveryDetailScreen::actionEnded, page, [ended] { ++*ended; });
    // Confirms with both boxes left at their first entry. That gives no body, so nothing is posted
    // and no message appears, yet the action still ends.
    click(sheet->findChild<UxButton *>(QStringLiteral("confirmAssign")));
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/logistics/deliveries/"), "POST").isEmpty());
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty());

    EXPECT_EQ(press(page, s("إسناد"),
                  [&] {
                      ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
                      QWidget *again = navigator->topRoute();
                      auto *box = again->findChild<QComboBox *>(QStringLiteral("driver"));
                      // The driver is picked by the id stored with the entry, so the order of the
                      // list doesn't matter.
                      box->setCurrentIndex(box->findData(s(seed::kSecondDriverId)));
                      click(again->findChild<UxButton *>(QStringLiteral("confirmAssign")));
                  }),
        s("تمّ الإسناد"));
    const QJsonArray assigns = standin.awaitRequests(
        QStringLiteral("/api/me/logistics/deliveries/") + QString::fromUtf8(id) + QStringLiteral("/assign"), "POST", 1);
    ASSERT_EQ(assigns.size(), 1);
    // The vehicle box was left alone, so its key is absent. A null there could be read as taking
    // the vehicle away.
    EXPECT_EQ(QJsonDocument::fromJson(assigns[0][QStringLiteral("body")].toString().toUtf8()).object(),
        QJsonObject({ { QStringLiteral("driverId"), s(seed::kSecondDriverId) } }));
    ASSERT_TRUE(loaded(page->view()));
    EXPECT_EQ(readText(page->findChild<QLabel *>(QStringLiteral("driverLabel"))), s("مازن الحمصي"));
}

TEST_F(LogisticsScreensTest, AFailedReopenSaysSoAndAFinishedDeliveryHasNoBar)
{
    signIn();
    DeliveryDetailScreen *done = openDetail(seed::kDeliveredDelivery);
    // A finished delivery has no bar widget at all, which bar() alone couldn't tell from an empty
    // one.
    EXPECT_FALSE(done->findChild<QWidget *>(QStringLiteral("actionBar")));
    RootNavigator::close(done);
    DeliveryDetailScreen *page = openDetail(seed::kFailedDelivery);
    EXPECT_FALSE(readText(page->findChild<QLabel *>(QStringLiteral("failureReason"))).isEmpty());
    // The fault is used up by one request: the first press gets the 409 and its message, and the
    // second reaches the real route. The path may hold a placeholder for the id.
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/logistics/deliveries/{id}/reopen"),
        .status = 409,
        .message = s("تعارض") });
    EXPECT_EQ(press(page, s("إعادة الإسناد")), s("فشل: تعارض"));
    // After a refusal the page must be free again, or the second press would meet a button without
    // an action.
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(press(page, s("إعادة الإسناد")), s("تمّ إعادة الإسناد"));
    ASSERT_TRUE(loaded(page->view()));
    EXPECT_EQ(bar(page), (QStringList { s("إسناد"), s("إلغاء") }));
}

// ----- the driver's tasks and position reports -----

class DriverTasksTest : public LogisticsScreensTest
{
protected:
    // The page loads its list and its counters separately, so both are waited for before a test
    // reads or counts anything.
    DriverTasksScreen *openTasks(LocationSource *source)
    {
        auto *page = new DriverTasksScreen(*device.state, source);
        navigator->push(page);
        EXPECT_TRUE(loaded(page->listView()));
        EXPECT_TRUE(loaded(page->summaryView()));
        return page;
    }
    int reports() const { return int(standin.requests(QStringLiteral("/api/me/driver/location"), "POST").size()); }
    bool reportsReach(int count) const
    {
        // Waits for at least `count` reports and then asks for exactly that many, so one too many
        // fails as well as one too few.
        return waitFor([&] { return reports() >= count; }) && reports() == count;
    }
    // The driver's list loads so far, with "all=true" or without a query.
    int listLoads(bool all) const
    {
        int count = 0;
        for (const QJsonValue &r : standin.requests(QStringLiteral("/api/me/driver/deliveries"), "GET")) {
            // Only the exact path counts, not that of a single delivery below it. With `all` set
            // the query must be "all=true", and without it the query must be empty, so a request
            // with some other query is in neither count.
            if (r[QStringLiteral("path")].toString() == QStringLiteral("/api/me/driver/deliveries"))
                count += (r[QStringLiteral("rawQuery")].toString() == QStringLiteral("all=true")) == all
                    && (all || r[QStringLiteral("rawQuery")].toString().isEmpty());
        }
        return count;
    }
    // Gives work that should not happen a chance to show itself. There is nothing to wait for in
    // that case, so the events are run twenty times, and events posted in one round can be handled
    // in the next.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    FakeLocationSource location;
};

TEST_F(DriverTasksTest, CardsCountersAndTheToggle)
{
    signIn(seed::kDriverPhone);
    // With the service off no positions are reported, which keeps this test to the list and the
    // counters.
    location.serviceOn = false;
    DriverTasksScreen *page = openTasks(&location);
    QStringList cards;
    for (QWidget *card : page->findChildren<QWidget *>()) {
        // The prefix "task-" has five characters, so mid(5) leaves the delivery's id.
        if (card->objectName().startsWith(QStringLiteral("task-")))
            cards << card->objectName().mid(5) + QLatin1Char(':') + card->property("status").toString();
    }
    // Sorted because the test is about which cards are there, not about the order in which the
    // widgets are found.
    cards.sort();
    EXPECT_EQ(cards,
        (QStringList { s(seed::kAssignedDelivery) + QStringLiteral(":assigned"),
            s(seed::kTransitDelivery) + QStringLiteral(":in_transit") }));
    auto *current = page->findChild<QWidget *>(QStringLiteral("task-") + s(seed::kTransitDelivery));
    EXPECT_TRUE(current->findChild<QLabel *>(QStringLiteral("currentMark")));
    EXPECT_TRUE(button(current, s("سُلِّم")) && button(current, s("فشل")));
    const auto count = [&](const char *cell) {
        return page->findChild<QWidget *>(QLatin1String(cell))->findChild<QLabel *>(QStringLiteral("count"))->text();
    };
    // The list shows two cards, yet the counters also know one delivered and one failed task,
    // because they are read with every task included.
    EXPECT_EQ(count("summaryActive"), QStringLiteral("2"));
    EXPECT_EQ(count("summaryDelivered"), QStringLiteral("1"));
    EXPECT_EQ(count("summaryFailed"), QStringLiteral("1"));

    standin.clearRequests();
    page->toggleShowAll();
    ASSERT_TRUE(loaded(page->listView()));
    ASSERT_TRUE(loaded(page->summaryView()));
    // The counters and the list, both with every task.
    EXPECT_EQ(listLoads(true), 2);
    EXPECT_EQ(listLoads(false), 0);
    int shown = 0;
    for (QWidget *card : page->findChildren<QWidget *>())
        shown += card->objectName().startsWith(QStringLiteral("task-"));
    // The two active tasks plus the delivered and the failed one.
    EXPECT_EQ(shown, 4);

    // The driver starts the assigned one: through the outbox, on the driver's road.
    page->toggleShowAll();
    ASSERT_TRUE(loaded(page->listView()));
    ASSERT_TRUE(loaded(page->summaryView()));
    auto *assigned = page->findChild<QWidget *>(QStringLiteral("task-") + s(seed::kAssignedDelivery));
    standin.clearRequests();
    clearSnackBars(*navigator);
    auto ended = std::make_shared<int>(0);
    QObject::connect(page, &DriverTasksScreen::actionEnded, page, [ended] { ++*ended; });
    click(button(assigned, s("بدء النقل")));
    ASSERT_TRUE(waitFor([&] { return *ended == 1; }));
    EXPECT_EQ(nextSnackBar(*navigator), s("تمّ التحديث: في الطريق"));
    EXPECT_EQ(standin.awaitRequests(statusPath(seed::kAssignedDelivery, true), "POST", 1).size(), 1);
    ASSERT_TRUE(loaded(page->listView()));
    ASSERT_TRUE(loaded(page->summaryView()));
    // One load with every task for the counters and one without a query for the list: the change
    // reloads each of them once.
    EXPECT_EQ(listLoads(true), 1);
    EXPECT_EQ(listLoads(false), 1);
}

// Three status changes waiting in the outbox go in one push, one request each: the driver's page,
// shown all along, reads its counters and its list once, when the push has ended.
TEST_F(DriverTasksTest, APushOfThreeWaitingChangesLoadsThePageOnce)
{
    signIn(seed::kDriverPhone);
    location.serviceOn = false;
    DriverTasksScreen *page = openTasks(&location);
    const auto store = [&](const char *delivery, const char *status) {
        const WriteAheadEntry entry { QString(kOutboxKindDeliveryStatus), {},
            { { QStringLiteral("deliveryId"), s(delivery) }, { QStringLiteral("status"), s(status) },
                { QStringLiteral("actor"), QStringLiteral("driver") } },
            QString(), std::nullopt };
        // Stores the entry through the writer alone, without a press, so the three changes are
        // waiting together when the push begins.
        await(device.state->writer().store(device.state->writerSession(), entry));
    };
    // Two of the three belong to the same delivery and have to arrive in this order: it is started
    // before it is delivered.
    store(seed::kAssignedDelivery, "in_transit");
    store(seed::kAssignedDelivery, "delivered");
    store(seed::kTransitDelivery, "delivered");
    // Taken before the push, since the views have been shown already and only the difference
    // counts.
    const int listShown = page->listView()->shownAgainCount();
    const int summaryShown = page->summaryView()->shownAgainCount();
    standin.clearRequests();

    const PushReport pushed = await(device.state->sync().pushOutbox());
    EXPECT_EQ(pushed.pushed, 3);
    ASSERT_TRUE(waitFor([&] {
        return page->listView()->shownAgainCount() > listShown && page->summaryView()->shownAgainCount() > summaryShown;
    }));
    ASSERT_TRUE(loaded(page->listView()));
    ASSERT_TRUE(loaded(page->summaryView()));
    // Waiting for the first reload isn't enough here: a second one for another change might come
    // right after it. Running the events gives it the chance to be counted.
    settle();
    EXPECT_EQ(listLoads(false), 1);
    EXPECT_EQ(listLoads(true), 1);
    EXPECT_EQ(page->listView()->shownAgainCount(), listShown + 1);
    EXPECT_EQ(page->summaryView()->shownAgainCount(), summaryShown + 1);
    EXPECT_EQ(serverDelivery(seed::kTransitDelivery)[QStringLiteral("status")].toString(), QStringLiteral("delivered"));
}

// A driver without network changes the status of a task, then of another, then of the first again: each
// change is kept on the device, and the page, reading its tasks again in vain, keeps its counters and
// its cards on screen, so the next change can be made.
TEST_F(DriverTasksTest, OfflineChangesOneAfterAnotherKeepTheTasksOnScreen)
{
    signIn(seed::kDriverPhone);
    location.serviceOn = false;
    DriverTasksScreen *page = openTasks(&location);
    device.connectivity.goOffline();
    ASSERT_TRUE(waitFor([&] { return !device.state->isOnline(); }));
    // With the server stopped as well, a read that is tried in spite of the lost network can't
    // bring back new tasks.
    standin.stop();
    // The third press uses the same label as the first. The list couldn't be read again, so the
    // first card still shows an assigned task and its start button.
    const std::pair<const char *, const char *> presses[] = {
        { seed::kAssignedDelivery, "بدء النقل" },
        { seed::kTransitDelivery, "سُلِّم" },
        { seed::kAssignedDelivery, "بدء النقل" },
    };
    int made = 0;
    for (const auto &[delivery, label] : presses) {
        SCOPED_TRACE(made);
        // Looked up anew in each round, because a reload may have replaced the cards.
        auto *card = page->findChild<QWidget *>(QStringLiteral("task-") + s(delivery));
        ASSERT_NE(card, nullptr);
        const int listLoads = page->listView()->loadCount();
        const int summaryLoads = page->summaryView()->loadCount();
        EXPECT_EQ(press(card, s(label), page), s("حُفظ التحديث — سيتزامن لاحقاً"));
        ++made;
        // Both views must have tried another load and given it up before the phases say anything.
        // Checked earlier, they would still show the state from before the press.
        ASSERT_TRUE(waitFor([&] {
            return page->listView()->loadCount() > listLoads && page->summaryView()->loadCount() > summaryLoads
                && !page->listView()->refreshing() && !page->summaryView()->refreshing();
        }));
        // One row more after each press, so 1, 2 and 3: the repeated change on the first task is
        // kept as a row of its own.
        EXPECT_EQ(deliveryRows().size(), made);
        EXPECT_EQ(page->listView()->phase(), AsyncViewBase::Phase::content);
        EXPECT_EQ(page->summaryView()->phase(), AsyncViewBase::Phase::content);
    }
    for (const OutboxOrder &row : deliveryRows()) {
        EXPECT_EQ(row.status, QStringLiteral("pending"));
    }
}

TEST_F(DriverTasksTest, APositionAtOpeningThenOnEveryTick)
{
    signIn(seed::kDriverPhone);
    location.position = GeoPoint { 33.5138, 36.2765 };
    standin.clearRequests();
    // Taken before the page opens, to see at the end that closing it has removed the timers it
    // started.
    const int timersBefore = timers.activeCount();
    DriverTasksScreen *page = openTasks(&location);
    // Waits until the reporter has finished with a position. A tick that comes before that is
    // skipped, and the next count would be one short.
    const auto idle = [page] { return waitFor([page] { return !page->locationReporter().inFlight(); }); };
    EXPECT_TRUE(reportsReach(1));
    ASSERT_TRUE(idle());
    const QJsonObject body = QJsonDocument::fromJson(
        standin.awaitRequests(QStringLiteral("/api/me/driver/location"), "POST", 1)[0][QStringLiteral("body")]
            .toString()
            .toUtf8())
                                 .object();
    EXPECT_DOUBLE_EQ(body[QStringLiteral("lat")].toDouble(), 33.5138);
    EXPECT_DOUBLE_EQ(body[QStringLiteral("lng")].toDouble(), 36.2765);
    // The period is 180 seconds: nothing more is sent after 179, and the one second that follows
    // brings the second report.
    timers.advance(std::chrono::seconds(179));
    settle();
    EXPECT_EQ(reports(), 1);
    timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(reportsReach(2));
    ASSERT_TRUE(idle());
    timers.advance(std::chrono::seconds(180));
    EXPECT_TRUE(reportsReach(3));
    ASSERT_TRUE(idle());
    // Each position is asked with a limit well inside the period.
    ASSERT_TRUE(location.lastTimeLimit.has_value());
    // A limit of 60 seconds ends a request that gets no answer before the next tick at 180.
    EXPECT_EQ(*location.lastTimeLimit, std::chrono::milliseconds(std::chrono::seconds(60)));

    // Closing the page stops the reports.
    QPointer<DriverTasksScreen> closing(page);
    RootNavigator::close(page);
    ASSERT_TRUE(waitFor([&] {
        // The closed page waits for its deferred delete event, which is sent by hand in each round
        // of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    settle();
    EXPECT_EQ(timers.activeCount(), timersBefore);
    // Time for three more ticks, at 180, 360 and 540 seconds, none of which may send anything.
    timers.advance(std::chrono::seconds(600));
    settle();
    EXPECT_EQ(reports(), 3);
}

TEST_F(DriverTasksTest, NoPermissionOrNoServiceSendsNothing)
{
    signIn(seed::kDriverPhone);
    location.position = GeoPoint { 33.5, 36.3 };
    struct Row {
        const char *name;
        bool serviceOn;
        LocationPermission permission;
        int asksPerRun;
    };
    const Row rows[] = {
        { "denied, asked again on every run", true, LocationPermission::denied, 1 },
        { "denied for good, never asked", true, LocationPermission::deniedForever, 0 },
        { "service off", false, LocationPermission::granted, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        location.serviceOn = row.serviceOn;
        location.permission = row.permission;
        // Asking gives the same permission again, so a denied one stays denied on each run.
        location.answerToRequest = row.permission;
        location.permissionRequests = 0;
        location.positionRequests = 0;
        standin.clearRequests();
        DriverTasksScreen *page = openTasks(&location);
        settle();
        timers.advance(std::chrono::seconds(180));
        timers.advance(std::chrono::seconds(180));
        settle();
        // One run at opening and one for each of the two ticks. They count as runs although they
        // send nothing.
        EXPECT_EQ(page->locationReporter().runs(), 3);
        // A plain denial is asked again on each run, 3 × 1 = 3 times. The other two rows give 3 ×
        // 0: after a final refusal, or with the service off, the driver isn't asked.
        EXPECT_EQ(location.permissionRequests, 3 * row.asksPerRun);
        EXPECT_EQ(location.positionRequests, 0);
        EXPECT_EQ(reports(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty());
        RootNavigator::close(page);
        // The page of this row must be gone before the next one opens, or its reporter would add
        // to the counts.
        ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    }
}

TEST_F(DriverTasksTest, ATickWhileAPositionIsStillAskedIsSkipped)
{
    signIn(seed::kDriverPhone);
    location.position = GeoPoint { 33.5, 36.3 };
    // The source keeps the request open until release(), which stands for a device that is slow to
    // find its position.
    location.holdRequests = true;
    standin.clearRequests();
    DriverTasksScreen *page = openTasks(&location);
    ASSERT_TRUE(waitFor([&] { return location.heldRequests() == 1; }));
    timers.advance(std::chrono::seconds(180));
    settle();
    EXPECT_EQ(location.positionRequests, 1);
    // The tick is dropped and not queued: there is still a single request, and the reporter counts
    // one skipped.
    EXPECT_EQ(page->locationReporter().skipped(), 1);
    // Switched off before the release, so the requests after this one are answered at once.
    location.holdRequests = false;
    location.release();
    EXPECT_TRUE(reportsReach(1));
    ASSERT_TRUE(waitFor([page] { return !page->locationReporter().inFlight(); }));
    timers.advance(std::chrono::seconds(180));
    EXPECT_TRUE(reportsReach(2));
    ASSERT_TRUE(waitFor([page] { return !page->locationReporter().inFlight(); }));

    // A position that arrives after the page closed is not sent.
    location.holdRequests = true;
    timers.advance(std::chrono::seconds(180));
    ASSERT_TRUE(waitFor([&] { return location.heldRequests() == 1; }));
    QPointer<DriverTasksScreen> closing(page);
    RootNavigator::close(page);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    // The answer comes when the page and its reporter no longer exist. It must neither be sent nor
    // reach into the deleted page.
    location.release();
    settle();
    EXPECT_EQ(reports(), 2);
}

TEST_F(DriverTasksTest, AReplayedTrackReachesTheServer)
{
    signIn(seed::kDriverPhone);
    // Wraps a body as an NMEA sentence. The checksum is the XOR of the characters between "$" and
    // "*", written as two uppercase hex digits, and the zero is filled in for values below 16. A
    // sentence with a wrong checksum would be rejected by the reader.
    const auto sentence = [](const QByteArray &body) {
        quint8 sum = 0;
        for (char c : body)
            sum ^= quint8(c);
        return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
    };
    testing_support::TempFolder folder;
    const QString path = folder.file(QStringLiteral("track.nmea"));
    {
        // The file lives in a block of its own, so it is closed and fully written before the
        // source opens it for reading.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // NMEA gives degrees and minutes in one number. 3330.828 is 33 degrees and 30.828 minutes,
        // and 30.828 / 60 = 0.5138, so 33.5138. In the same way 03616.590 is 36 + 16.590 / 60 =
        // 36.2765.
        file.write(sentence("GPRMC,101500.00,A,3330.828,N,03616.590,E,0.0,0.0,050326,,,A"));
        file.write(sentence("GPRMC,101501.00,A,3330.828,N,03616.590,E,0.0,0.0,050326,,,A"));
    }
    QtLocationSource replay([path](QObject *parent) -> QGeoPositionInfoSource * {
        // Simulation mode replays the sentences at the pace of their own times, here one second
        // apart.
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        // The file is a child of the source, so it stays open as long as the source reads from it
        // and is deleted with it.
        auto *file = new QFile(path, source);
        file->open(QIODevice::ReadOnly);
        source->setDevice(file);
        return source;
    });
    standin.clearRequests();
    openTasks(&replay);
    ASSERT_TRUE(reportsReach(1));
    const QJsonObject body = QJsonDocument::fromJson(
        standin.awaitRequests(QStringLiteral("/api/me/driver/location"), "POST", 1)[0][QStringLiteral("body")]
            .toString()
            .toUtf8())
                                 .object();
    // The tolerance leaves room for the conversion from minutes to degrees.
    EXPECT_NEAR(body[QStringLiteral("lat")].toDouble(), 33.5138, 1e-4);
    EXPECT_NEAR(body[QStringLiteral("lng")].toDouble(), 36.2765, 1e-4);
}

// ----- pictures -----

TEST_F(LogisticsScreensTest, Pictures)
{
    signIn();
    for (bool dark : { false, true }) {
        // The theme is set before the pages are made, so each one is built in the colours it is
        // pictured in.
        AppTheme::apply(*qApp, dark);
        DeliveryDetailScreen *transit = openDetail(seed::kTransitDelivery);
        shoot(navigator.get(), QStringLiteral("delivery-in-transit"));
        RootNavigator::close(transit);
        DeliveryDetailScreen *delivered = openDetail(seed::kDeliveredDelivery);
        shoot(navigator.get(), QStringLiteral("delivery-delivered"));
        RootNavigator::close(delivered);

        DeliveryDetailScreen *assigned = openDetail(seed::kAssignedDelivery);
        click(button(assigned, s("إسناد")));
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 1; }));
        shoot(navigator.get(), QStringLiteral("delivery-assign-sheet"));
        navigator->pop();
        // Dismissing the sheet still has to end the page's action. The page is closed only when
        // the overlay has gone and it is no longer busy.
        ASSERT_TRUE(waitFor([&] { return navigator->overlayCount() == 0 && !assigned->busy(); }));
        RootNavigator::close(assigned);
    }
}

TEST_F(DriverTasksTest, Pictures)
{
    signIn(seed::kDriverPhone);
    location.serviceOn = false;
    for (bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        // The round before ended by going online again, which may have left a sync running.
        ASSERT_TRUE(waitFor([&] { return !device.state->syncing(); }));
        DriverTasksScreen *page = openTasks(&location);
        device.connectivity.goOffline();
        // The picture is meant to show the offline bar, so the bar itself is waited for and not
        // just the state behind it.
        ASSERT_TRUE(waitFor([&] { return !page->statusBar()->online() && !page->statusBar()->syncing(); }));
        shoot(navigator.get(), QStringLiteral("driver-tasks-offline"));
        device.connectivity.goOnline();
        ASSERT_TRUE(waitFor([&] { return page->statusBar()->online(); }));
        RootNavigator::close(page);
        // Ends the round with the root alone, so the page in the other theme starts from the same
        // place.
        ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    }
}

} // namespace
