// The notifications centre against the real stand-in: the filter chips' queries, the details sheet's
// lines, the send sheet's bodies and a queued message that settles on the server's clock; screenshots.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/messaging/notifications_screen.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "state/credential_store.h"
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

using testing_support::await;
namespace seed = standin::seed;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return testing_support::detail::spinUntil(done, timeoutMs);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Types text as key presses carrying it (QTest::keyClicks aborts on Arabic).
[[maybe_unused]] void typeInto(QWidget *edit, const QString &text)
{
    edit->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

template<typename T = QWidget> T *find(const QObject *root, const QString &name)
{
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        throw std::runtime_error("no widget " + name.toStdString());
    return found;
}

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

[[maybe_unused]] QJsonObject bodyOf(const QJsonValue &entry)
{
    return QJsonDocument::fromJson(entry[u"body"_s].toString().toUtf8()).object();
}

class MessagingScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        QSettings().clear();
        QSettings().setValue(u"market_rate_prompt_enabled"_s, false);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(u"employee_app.sqlite"_s));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        state->setTimers(timers);
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        navigator->setSnackBarDuration(150);
    }

    void TearDown() override
    {
        navigator.reset();
        state.reset();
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

    void signIn(const char *phone = seed::kOwnerPhone)
    {
        ASSERT_TRUE(await(state->login(QString::fromLatin1(phone), QString::fromLatin1(seed::kPassword), false)));
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 20000));
        settle();
        standin.clearRequests();
    }

    template<typename Screen> Screen *push()
    {
        auto *screen = new Screen(*state);
        navigator->push(screen);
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
        return qobject_cast<T *>(navigator->topOverlay());
    }

    QString token() const { return state->api().accessToken.value_or(QString()); }

    void shoot(QWidget *page, const QString &name)
    {
        for (bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            for (int width : { 420, 1280 }) {
                navigator->resize(width, width == 420 ? 900 : 800);
                settle();
                testing_support::savePng(navigator.get(),
                    u"messaging_"_s + name + u"_"_s + QString::number(width) + (dark ? u"_dark"_s : u"_light"_s));
            }
        }
        AppTheme::apply(*qApp, false);
        navigator->resize(420, 900);
        settle();
        Q_UNUSED(page);
    }

    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeTimers timers { &clock };
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

void waitContent(NotificationsScreen *screen)
{
    ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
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
    const QStringList queries { u"channel=whatsapp"_s, u"channel=whatsapp&status=failed"_s, u"channel=whatsapp"_s,
        u"channel=whatsapp"_s };
    standin.clearRequests();
    for (int i = 0; i < taps.size(); ++i) {
        QWidget *bar = find(screen, taps[i].first);
        QAbstractButton *chip = nullptr;
        for (auto *b : bar->findChildren<QAbstractButton *>())
            if (b->text() == taps[i].second || b->accessibleName() == taps[i].second)
                chip = b;
        ASSERT_TRUE(chip) << i;
        click(chip);
        ASSERT_TRUE(spinUntil([&] { return standin.requests(u"/api/me/notifications"_s, "GET").size() == i + 1; }));
        waitContent(screen);
        EXPECT_EQ(standin.requests(u"/api/me/notifications"_s, "GET").last()[u"rawQuery"_s].toString(), queries[i])
            << i;
    }

    // A queued app message: no template, no provider reference, no error; the send time empty.
    screen->setChannel(std::nullopt);
    waitContent(screen);
    QJsonObject queuedApp;
    for (const QJsonValue &r : standin.call("GET", u"/me/notifications?channel=app"_s, std::nullopt, token()).array())
        queuedApp = r.toObject();
    screen->showDetails(queuedApp);
    QWidget *sheet = overlay("notificationDetails");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QLabel>(sheet, u"kvChannel"_s)->text(), u"app"_s);
    EXPECT_EQ(find<QLabel>(sheet, u"kvStatus"_s)->text(), u"في الطابور"_s);
    EXPECT_EQ(find<QLabel>(sheet, u"kvSentAt"_s)->text(), QString());
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvTemplate"_s));
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvProviderRef"_s));
    EXPECT_FALSE(sheet->findChild<QLabel *>(u"kvError"_s));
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
        NotificationSendSheet sheet(templates);
        EXPECT_EQ(sheet.channel(), u"sms"_s);
        EXPECT_EQ(sheet.templateKey(), u"custom"_s);
        EXPECT_EQ(sheet.locale(), u"ar"_s);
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
    spawn(screen->sendDialog(), u"test send"_s);
    auto *sheet = overlay<NotificationSendSheet>("notificationSendSheet");
    ASSERT_TRUE(sheet);
    shoot(sheet, u"notification_send"_s);
    sheet->recipientField()->setText(u"+963944111223"_s);
    sheet->freeTextField()->setPlainText(u"عرض خاص لكم اليوم"_s);
    bool ended = false;
    QObject::connect(screen, &NotificationsScreen::sendEnded, [&] { ended = true; });
    click(find(sheet, u"sendNow"_s));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    waitContent(screen);
    EXPECT_EQ(navigator->currentSnackBarText(), u"أُرسل الإشعار للطابور"_s);
    auto badges = screen->findChildren<UxBadge *>(u"cardStatus"_s);
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.first()->label(), u"في الطابور"_s);
    EXPECT_EQ(find<QLabel>(screen, u"cardBody"_s)->text(), u"عرض خاص لكم اليوم"_s);

    standin.advanceClock(6s);
    screen->setStatus(std::nullopt);
    waitContent(screen);
    badges = screen->findChildren<UxBadge *>(u"cardStatus"_s);
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.first()->label(), u"أُرسل"_s);
}

} // namespace
