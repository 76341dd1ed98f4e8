// The operator's pages against the real stand-in: the companies list and its edit dialog (a saved
// suspension reaches the shop's staff at once), the ads list with publish and statistics, the ad form
// that saves one ad whatever fails after its create, and screenshots in both looks and widths.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/platform_admin/ad_options.h"
#include "screens/platform_admin/platform_ad_form_screen.h"
#include "screens/platform_admin/platform_ads_screen.h"
#include "screens/platform_admin/platform_companies_screen.h"
#include "seed_ids.h"
#include "services/image_picker.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <ctime>

using namespace kit;

using namespace Qt::StringLiterals;
using testing_support::await;
namespace seed = standin::seed;

using testing_support::LocalZone;
using testing_support::s;

namespace {

using testing_support::bodyOf;
using testing_support::spinUntil;
using testing_support::typeOver;

// Gives the first descendant of that name and type. A missing one is recorded as a failure but
// null is still returned, and the test goes on, so a caller that uses the result at once will
// crash there.
template<typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The card among `name` children whose accessible name is `title`.
QWidget *cardNamed(QWidget *root, const QString &name, const QString &title)
{
    // Hidden cards are passed over even if the title fits, so the caller gets one that stands on
    // the page now. The tests call this again after a reload rather than keep the old pointer,
    // since a reload may replace the cards. With no match the failure is recorded and null
    // returned.
    for (QWidget *card : root->findChildren<QWidget *>(name)) {
        if (card->accessibleName() == title && card->isVisible())
            return card;
    }
    ADD_FAILURE() << "no card " << title.toStdString();
    return nullptr;
}

// Encodes a real 64 by 40 picture in memory, so the uploads carry a valid PNG without a file on
// disk. The buffer writes straight into `bytes`, which is why it can be returned without closing
// the buffer first.
QByteArray pngBytes()
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0x2E7D32));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A known code reads as its Arabic label, an unknown one ("weekly", "archived") comes back as it
// is, and a missing one is a dash. A period with no start and an end that cannot be read counts as
// permanent.
TEST(AdLabels, CodesReadAsTheirLabels)
{
    EXPECT_EQ(adFrequencyLabel(u"every_open"_s), u"في كل فتح"_s);
    EXPECT_EQ(adFrequencyLabel(u"weekly"_s), u"weekly"_s);
    EXPECT_EQ(adFrequencyLabel(std::nullopt), u"—"_s);
    EXPECT_EQ(adContentTypeLabel(u"video"_s), u"فيديو MP4"_s);
    EXPECT_EQ(adAudienceLabel(u"by_type"_s), u"حسب نوع المتجر"_s);
    EXPECT_EQ(companyStatusLabel(u"archived"_s), u"archived"_s);
    EXPECT_EQ(adPeriodText(QJsonValue(), QJsonValue(u"not a time"_s)), u"دائم"_s);
}

class PlatformAdminScreensTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The seeded ads of the shops are not this program's.
        standin.call("DELETE", u"/_control/ads"_s);
        // Cleared before the state is built, so no setting stored by an earlier test can reach it.
        QSettings().clear();
        // The order of these lines matters: the state is built on the client and the database, and
        // the navigator is then given the state.
        api = std::make_unique<ApiClient>(standin.baseUrl());
        db = std::make_unique<AppDatabase>(folder.file(u"employee_app.sqlite"_s));
        state = std::make_unique<AppState>(*api, *db, credentials, clock);
        // A blank widget stands in for the app's home, so the tests put up the page they need
        // themselves.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(state.get());
        navigator->setSnackBarDuration(150);
        navigator->resize(420, 900);
        navigator->show();
        navigator->activateWindow();
        // The window must be active for a widget in it to get the keyboard focus, which the test
        // of the time dialog reads.
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        ASSERT_TRUE(await(state->login(s(seed::kOperatorPhone), s(seed::kPassword), false)));
        // The sync that follows the login has to end first; its requests would otherwise still
        // arrive after the clearing below.
        ASSERT_TRUE(spinUntil([this] { return !state->syncing(); }, 30000));
        // Drops what the login and the sync sent, so the counts given to awaitRequests start from
        // nothing in each test.
        standin.clearRequests();
    }

    // The pages hold a reference to the state, so the navigator and its pages go first and the
    // state after them. The light look is put back because it belongs to the whole application,
    // and a test that stops half way may have left the dark one.
    void TearDown() override
    {
        navigator.reset();
        state.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // Puts a new page in place of the current one and waits for its first load to end. The end may
    // be content, empty or a failure, so a test that needs one of them checks the phase itself.
    // The page belongs to the navigator: the pointer is void once another page replaces it.
    template<typename Screen> Screen *open()
    {
        auto *screen = new Screen(*state);
        navigator->replace(screen);
        EXPECT_TRUE(spinUntil([screen] { return screen->view()->phase() != AsyncViewBase::Phase::loading; }));
        return screen;
    }

    // Waits for a load that began after `loadsBefore` was read. Read it before the action: with 1
    // load done and a save that triggers the second, the wait ends at 2, while a count read too
    // late could already be 2 and the wait would run out. A failure here ends this helper only,
    // not the test that called it.
    void awaitLoaded(AsyncViewBase *view, int loadsBefore)
    {
        ASSERT_TRUE(spinUntil([&] {
            return view->loadCount() > loadsBefore && view->phase() != AsyncViewBase::Phase::loading
                && !view->refreshing();
        }));
    }

    // Makes the ad behind the page's back with the operator's token. A list already open does not
    // show it until it is reloaded. A status other than 201 is recorded, and the reply's object is
    // returned all the same.
    QJsonObject createAd(const QJsonObject &body)
    {
        const auto reply = standin.call("POST", u"/platform/ads"_s, body, api->accessToken.value_or(QString()));
        EXPECT_EQ(reply.status, 201) << reply.body.constData();
        return reply.object();
    }

    // Opens the form as the operator does, through the list's button, then gives it the fake
    // picker so that picking a picture opens no system dialog. The list stays beneath, and the
    // tests watch it reload after a save.
    PlatformAdFormScreen *openNewForm(PlatformAdsScreen *screen)
    {
        find<QAbstractButton>(screen, u"addAd"_s)->click();
        EXPECT_TRUE(spinUntil([this] { return qobject_cast<PlatformAdFormScreen *>(navigator->topPage()); }));
        auto *form = qobject_cast<PlatformAdFormScreen *>(navigator->topPage());
        form->setImagePicker(&picker);
        return form;
    }

    // Stands before `db` so that it is destroyed after it: the database's file lies in this
    // folder.
    testing_support::TempFolder folder;
    MemoryCredentialStore credentials;
    FakeClock clock;
    // The forms are given its address, so it stands before the navigator that owns them and
    // outlives them.
    FakeImagePicker picker;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootNavigator> navigator;
};

// ----- companies -----

TEST_F(PlatformAdminScreensTest, ASavedCompanyReloadsTheListAndItsStatusTakesEffect)
{
    // Taken while the pharmacy is still active; once it is suspended its owner can no longer sign
    // in, and there would be no token to see refused.
    const QString pharmacyToken = standin.accessToken(s(seed::kPharmacyOwnerPhone));
    auto *screen = open<PlatformCompaniesScreen>();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);

    // What to choose in the dialog and what must come of it: `statusIndex` is the position in the
    // status box, `badge` the label on the reloaded card and `status` the code in the request.
    // Index 2, for one, must read "معلّقة" and be sent as "suspended".
    struct Case {
        const char *company;
        int statusIndex;
        const char *badge;
        const char *status;
    };
    const Case cases[] = {
        { "صيدلية الشفاء", 2, "معلّقة", "suspended" },
        { "سوبرماركت الياسمين", 0, "قيد الانتظار", "pending" },
    };
    for (const Case &c : cases) {
        QWidget *card = cardNamed(screen, u"companyCard"_s, s(c.company));
        ASSERT_TRUE(card);
        EXPECT_EQ(find<UxBadge>(card, u"statusBadge"_s)->label(), u"نشِطة"_s);
        find<QAbstractButton>(card, u"editCompany"_s)->click();
        QWidget *dialog = navigator->topOverlay();
        ASSERT_TRUE(dialog && dialog->objectName() == u"editCompanyDialog"_s);
        find<QComboBox>(dialog, u"status"_s)->setCurrentIndex(c.statusIndex);
        // Empties the field to see that an empty address is sent as null and not as an empty text.
        typeOver(find<QLineEdit>(dialog, u"contactEmail"_s), QString());
        // Read before the save, so that the reload it causes is the one waited for.
        const int loads = screen->view()->loadCount();
        find<QAbstractButton>(dialog, u"save"_s)->click();
        awaitLoaded(screen->view(), loads);
        EXPECT_EQ(navigator->topOverlay(), nullptr);
        EXPECT_EQ(
            find<UxBadge>(cardNamed(screen, u"companyCard"_s, s(c.company)), u"statusBadge"_s)->label(), s(c.badge));
        // `&c - cases` is the row's index, so the first row waits for 1 request and the second for
        // 2, and last() is the one this row sent.
        const QJsonObject sent = bodyOf(standin.awaitRequests(u"/api/companies/"_s, "PATCH", &c - cases + 1).last());
        EXPECT_EQ(sent[u"status"_s].toString(), s(c.status));
        EXPECT_TRUE(sent[u"contactEmail"_s].isNull());
        // The type was not touched in the dialog, yet it has to go along with the save.
        EXPECT_FALSE(sent[u"type"_s].toString().isEmpty());
    }
    // The pharmacy's owner is out at once; the operator, attached to the grocery now pending, goes on.
    EXPECT_EQ(standin.call("GET", u"/auth/me"_s, std::nullopt, pharmacyToken).status, 401);
    // A fresh login is refused as well, with 403, where the token handed out earlier gets 401.
    EXPECT_EQ(standin
                  .call("POST", u"/auth/login"_s,
                      QJsonObject { { u"phone"_s, s(seed::kPharmacyOwnerPhone) }, { u"password"_s, u"demo1234"_s } })
                  .status,
        403);
    EXPECT_EQ(standin.call("GET", u"/companies"_s, std::nullopt, api->accessToken.value_or(QString())).status, 200);
}

TEST_F(PlatformAdminScreensTest, AFailedCompanySaveKeepsTheDialogOpenWithItsText)
{
    auto *screen = open<PlatformCompaniesScreen>();
    find<QAbstractButton>(cardNamed(screen, u"companyCard"_s, u"صيدلية الشفاء"_s), u"editCompany"_s)->click();
    QWidget *dialog = navigator->topOverlay();
    ASSERT_TRUE(dialog);
    // Two spaces rather than nothing: the form has to trim them before it sends the name.
    typeOver(find<QLineEdit>(dialog, u"name"_s), u"  "_s);
    find<QAbstractButton>(dialog, u"save"_s)->click();
    auto *error = find<QLabel>(dialog, u"error"_s);
    // The label is part of the dialog before there is an error, so the wait is for it to become
    // visible, not to exist.
    ASSERT_TRUE(spinUntil([error] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), u"اسم الشركة مطلوب"_s);
    // Compared by pointer: it is the same dialog still open, not a new one put up in its place.
    EXPECT_EQ(navigator->topOverlay(), dialog);
    // A name of spaces goes as the empty text: the server is the one that refuses it.
    EXPECT_EQ(bodyOf(standin.awaitRequest(u"/api/companies/"_s, "PATCH"))[u"name"_s].toString(), QString());
}

// ----- ads -----

TEST_F(PlatformAdminScreensTest, TheListShowsEachAdAndPublishesIt)
{
    auto *screen = open<PlatformAdsScreen>();
    // The seeded ads were deleted in SetUp, so the list starts without records.
    EXPECT_EQ(screen->view()->phase(), AsyncViewBase::Phase::empty);

    // One ad with nothing but a title and one with an end and three buttons: the first shows the
    // defaults, the second a half-open period and the count of buttons.
    createAd(QJsonObject { { u"title"_s, u"دائم بلا أزرار"_s } });
    createAd(QJsonObject { { u"title"_s, u"بثلاثة أزرار"_s }, { u"endsAt"_s, u"2026-04-01T09:00:00Z"_s },
        { u"buttons"_s,
            QJsonArray { QJsonObject { { u"label"_s, u"أ"_s }, { u"target"_s, u"platform_store"_s } },
                QJsonObject { { u"label"_s, u"ب"_s }, { u"target"_s, u"platform_store"_s } },
                QJsonObject { { u"label"_s, u"ج"_s }, { u"target"_s, u"platform_store"_s } } } } });
    int loads = screen->view()->loadCount();
    // The ads were made by direct calls, which the open page knows nothing of.
    screen->view()->reload();
    awaitLoaded(screen->view(), loads);

    QWidget *plain = cardNamed(screen, u"adCard"_s, u"دائم بلا أزرار"_s);
    QWidget *three = cardNamed(screen, u"adCard"_s, u"بثلاثة أزرار"_s);
    ASSERT_TRUE(plain && three);
    EXPECT_EQ(find<QLabel>(plain, u"period"_s)->text(), u"دائم"_s);
    EXPECT_TRUE(find<QLabel>(three, u"period"_s)->text().startsWith(u"من — إلى "_s));
    EXPECT_EQ(find<QLabel>(plain, u"views"_s)->text(), u"0 (فريد: 0)"_s);
    // Gives the labels in the order of the card's children, so the comparison of a whole list
    // below checks their order too.
    auto badges = [](QWidget *card) {
        QStringList labels;
        for (UxBadge *b : card->findChildren<UxBadge *>(u"adBadge"_s))
            labels << b->label();
        return labels;
    };
    // The create sent a title alone, so these three are the defaults: a picture, for all
    // subscribers, once per user.
    EXPECT_EQ(badges(plain), (QStringList { u"صورة"_s, u"كل المشتركين"_s, u"مرة واحدة لكل مستخدم"_s }));
    EXPECT_TRUE(badges(three).contains(u"3 أزرار"_s));
    EXPECT_EQ(find<UxBadge>(plain, u"adStatus"_s)->label(), u"مسوّدة"_s);

    loads = screen->view()->loadCount();
    find<QAbstractButton>(plain, u"publish"_s)->click();
    awaitLoaded(screen->view(), loads);
    // Looked up again, because the reload may have replaced the card the old pointer stood for.
    plain = cardNamed(screen, u"adCard"_s, u"دائم بلا أزرار"_s);
    EXPECT_EQ(find<UxBadge>(plain, u"adStatus"_s)->label(), u"نشِط"_s);
    // An active ad offers the pause in place of the publish, so the presence of one and the
    // absence of the other are both checked.
    EXPECT_NE(plain->findChild<QAbstractButton *>(u"pause"_s), nullptr);
    EXPECT_EQ(plain->findChild<QAbstractButton *>(u"publish"_s), nullptr);
}

// The operator's pages are left while the server holds their write: an ad's publish with its list put
// away for another section, a company's save with its dialog and list gone. The write still reaches
// the server, and nothing of the page runs once it has gone (no bar, no reload).
TEST_F(PlatformAdminScreensTest, AWriteGoesOnWhenItsPageIsLeftAndThePageIsNotTouchedAgain)
{
    // Bars normally last 150 in this fixture, so one shown by a page already gone could come and
    // go before the checks at the end.
    testing_support::holdSnackBars(*navigator);
    const QString token = api->accessToken.value_or(QString());
    // A page that is replaced is deleted by a posted event. Delivering those events here frees it
    // at once, so the checks that follow see null pointers and the rest runs with the page really
    // gone.
    const auto left = [&] {
        navigator->replace(new QWidget);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const QJsonObject ad = createAd(QJsonObject { { u"title"_s, u"عرض الصيف"_s } });
    const QString publish = u"/api/platform/ads/"_s + ad[u"id"_s].toString() + u"/publish"_s;
    QPointer<PlatformAdsScreen> ads = open<PlatformAdsScreen>();
    standin.injectFault({ .method = "POST", .path = publish, .delayMs = 800 });
    // Called directly rather than through the button, because the test needs the task itself to
    // see how it ends.
    auto publishing = ads->publish(ad, false);
    // The write must have reached the server before the page is left, or the test would show
    // nothing about a write under way.
    ASSERT_EQ(standin.awaitRequests(publish, "POST", 1).size(), 1);
    left();
    ASSERT_FALSE(ads);
    // The task ends with PageGone instead of carrying on in a page that no longer exists.
    EXPECT_THROW(testing_support::awaitValue(std::move(publishing)), PageGone);
    EXPECT_EQ(
        standin.call("GET", u"/platform/ads"_s, std::nullopt, token).array()[0][u"status"_s].toString(), u"active"_s);

    QPointer<PlatformCompaniesScreen> companies = open<PlatformCompaniesScreen>();
    find<QAbstractButton>(cardNamed(companies, u"companyCard"_s, u"صيدلية الشفاء"_s), u"editCompany"_s)->click();
    QPointer<QWidget> dialog = navigator->topOverlay();
    ASSERT_TRUE(dialog);
    typeOver(find<QLineEdit>(dialog, u"name"_s), u"صيدلية الشفاء الجديدة"_s);
    standin.injectFault({ .method = "PATCH", .path = u"/api/companies/"_s + s(seed::kPharmacy), .delayMs = 800 });
    find<QAbstractButton>(dialog, u"save"_s)->click();
    ASSERT_EQ(standin.awaitRequests(u"/api/companies/"_s, "PATCH", 1).size(), 1);
    left();
    ASSERT_FALSE(companies);
    ASSERT_FALSE(dialog);
    // Asked again and again, because the server holds the save back for 800 ms and the page that
    // could have told its end is gone.
    EXPECT_TRUE(spinUntil([&] {
        for (const QJsonValue &company : standin.call("GET", u"/companies"_s, std::nullopt, token).array()) {
            if (company[u"id"_s].toString() == s(seed::kPharmacy))
                return company[u"name"_s].toString() == u"صيدلية الشفاء الجديدة"_s;
        }
        return false;
    }));
    // A bar could be waiting or already on show, so both are looked at.
    EXPECT_EQ(navigator->queuedSnackBars(), 0);
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
}

// The start is a day, then an hour and a minute, read left to right as a clock is; cancelling the
// time keeps the start as it was.
TEST_F(PlatformAdminScreensTest, TheStartIsPickedAsADayThenAnHourAndAMinute)
{
    auto *screen = open<PlatformAdsScreen>();
    PlatformAdFormScreen *form = openNewForm(screen);
    auto *startText = find<QLabel>(form, u"startText"_s);
    // The text of a start not chosen yet, kept to compare with after the cancel.
    const QString unset = startText->text();
    const auto onTop = [this](const QString &name) {
        return spinUntil(
            [this, name] { return navigator->topOverlay() && navigator->topOverlay()->objectName() == name; });
    };
    // The cancelled round comes first, while the start is still unset; after the chosen one there
    // would be a day and a time to compare with instead.
    for (const bool chosen : { false, true }) {
        find<QAbstractButton>(form, u"pickStart"_s)->click();
        ASSERT_TRUE(onTop(u"datePicker"_s));
        // The day is not changed in the picker, so its choice is expected to be today.
        const QDate day = QDate::currentDate();
        find<QAbstractButton>(navigator->topOverlay(), u"choose"_s)->click();
        ASSERT_TRUE(onTop(u"timeDialog"_s)) << chosen;
        QWidget *dialog = navigator->topOverlay();
        auto *hour = find<QSpinBox>(dialog, u"hour"_s);
        auto *minute = find<QSpinBox>(dialog, u"minute"_s);
        // Both positions are measured in the dialog, whatever their parents are. In a
        // right-to-left layout the hour would stand on the right, and this comparison would fail.
        EXPECT_LT(hour->mapTo(dialog, QPoint()).x(), minute->mapTo(dialog, QPoint()).x());
        QWidget *focus = QApplication::focusWidget();
        // The focus may rest on the spin box or on the text field inside it, and both count.
        EXPECT_TRUE(focus == hour || hour->isAncestorOf(focus)) << "the hour takes the focus";
        hour->setValue(9);
        minute->setValue(5);
        if (!chosen) {
            for (UxButton *button : dialog->findChildren<UxButton *>()) {
                // The cancel button is found by its label among the dialog's buttons.
                if (button->label() == u"إلغاء"_s)
                    button->click();
            }
            ASSERT_TRUE(spinUntil([this] { return navigator->topOverlay() == nullptr; }));
            EXPECT_EQ(startText->text(), unset);
            continue;
        }
        find<QAbstractButton>(dialog, u"choose"_s)->click();
        // Hour 9 and minute 5 must read "09:05", both padded to two digits. Only the end of the
        // label is compared, so it may have words before the date.
        const QString shown = day.toString(u"yyyy/MM/dd"_s) + u" 09:05"_s;
        EXPECT_TRUE(spinUntil([&] { return startText->text().endsWith(shown); })) << startText->text().toStdString();
    }
}

// The create succeeds and the picture's upload after it fails. The form must remember the ad it
// has made, so that the second save changes that ad and sends the picture again instead of
// creating another.
TEST_F(PlatformAdminScreensTest, OneAdPerFormWhateverFailsAfterItsCreate)
{
    // Fixes the zone for the conversion checked below; with the machine's own zone the expected
    // UTC time would differ from place to place.
    LocalZone damascus("Asia/Damascus");
    auto *screen = open<PlatformAdsScreen>();
    PlatformAdFormScreen *form = openNewForm(screen);
    // Replaces the two dialogs with an answer given at once: 10 March 2026, 09:30 local time.
    form->setDateTimePicker([](QWidget *, std::optional<QDateTime>) -> QCoro::Task<std::optional<QDateTime>> {
        co_return QDateTime(QDate(2026, 3, 10), QTime(9, 30));
    });
    EXPECT_EQ(find<QLabel>(form, u"pageTitle"_s)->text(), u"إعلان جديد"_s);
    typeOver(find<QLineEdit>(form, u"title"_s), u"عرض الصيدليات"_s);
    find<QComboBox>(form, u"audience"_s)->setCurrentIndex(1);
    // The chips share one object name, so the `code` property tells which type each stands for.
    for (QPushButton *chip : form->findChildren<QPushButton *>(u"typeChip"_s)) {
        if (chip->property("code").toString() == u"pharmacy"_s)
            chip->click();
    }
    find<QAbstractButton>(form, u"addButton"_s)->click();
    // Read after the press, as a list taken earlier would lack the new row. One press gives two
    // rows, since the form begins with one.
    const QList<QLineEdit *> labels = form->findChildren<QLineEdit *>(u"buttonLabel"_s);
    const QList<QLineEdit *> urls = form->findChildren<QLineEdit *>(u"buttonUrl"_s);
    ASSERT_EQ(labels.size(), 2);
    typeOver(labels[0], u"اطلب الآن"_s);
    typeOver(urls[0], u"https://shifa.example.sy/order"_s);
    typeOver(labels[1], u"المتجر"_s);
    // The second button gets another target and no address; it must still be sent with the first.
    form->findChildren<QComboBox *>(u"buttonTarget"_s)[1]->setCurrentIndex(1);
    find<QAbstractButton>(form, u"pickStart"_s)->click();
    ASSERT_TRUE(spinUntil([form] { return find<QLabel>(form, u"startText"_s)->text().contains(u"09:30"_s); }));

    picker.queueFile(pngBytes(), u"offer.png"_s);
    find<QAbstractButton>(form, u"pickMedia"_s)->click();
    ASSERT_TRUE(spinUntil([form] { return form->pickedMedia().has_value(); }));

    // The fault hits the upload alone, so the create before it goes through. The path keeps {id}
    // because the ad has no id yet.
    standin.injectFault(
        { .method = "POST", .path = u"/api/platform/ads/{id}/media"_s, .status = 503, .message = u"الخدمة مشغولة"_s });
    find<QAbstractButton>(form, u"save"_s)->click();
    // Waits for both: the error to show and the save to end, since the form is saved again below.
    ASSERT_TRUE(spinUntil([form] { return !form->shownError().isEmpty() && !form->isSaving(); }));
    // A 503 does not tell whether the server kept the picture, so the server's message is followed
    // by the text for an unsure outcome.
    EXPECT_EQ(form->shownError(), u"الخدمة مشغولة — "_s + unsureOutcomeText());
    // The title has changed from a new ad to an edit: the form now knows the ad that was created.
    EXPECT_EQ(find<QLabel>(form, u"pageTitle"_s)->text(), u"تعديل إعلان"_s);
    // The upload is a POST beneath the same path, so first() picks the create, which was sent
    // before it.
    const QJsonObject created = bodyOf(standin.awaitRequests(u"/api/platform/ads"_s, "POST", 1).first());
    // 09:30 in Damascus is three hours ahead of UTC, hence 06:30Z.
    EXPECT_EQ(created[u"startsAt"_s].toString(), u"2026-03-10T06:30:00Z"_s);
    EXPECT_EQ(created[u"companyTypes"_s].toArray(), QJsonArray { u"pharmacy"_s });
    EXPECT_EQ(created[u"buttons"_s].toArray().size(), 2);

    const int loads = screen->view()->loadCount();
    find<QAbstractButton>(form, u"save"_s)->click();
    awaitLoaded(screen->view(), loads);
    EXPECT_FALSE(qobject_cast<PlatformAdFormScreen *>(navigator->topPage()));
    const QJsonArray ads
        = standin.call("GET", u"/platform/ads"_s, std::nullopt, api->accessToken.value_or(QString())).array();
    ASSERT_EQ(ads.size(), 1);
    EXPECT_TRUE(ads[0][u"mediaUrl"_s].toString().startsWith(u"/media/platform/"_s));
    // One PATCH to the id of the only ad shows that the second save changed it.
    EXPECT_EQ(standin.awaitRequests(u"/api/platform/ads/"_s + ads[0][u"id"_s].toString(), "PATCH", 1).size(), 1);
}

// The form is left while its create is on its way, with a picture picked. The save is one intent that
// ends whatever becomes of the form: the create's answer and the picture's upload touch nothing of the
// page that has gone (run under the sanitizers, a write into the freed page shows), and the ad is
// made once, with its picture.
TEST_F(PlatformAdminScreensTest, AFormLeftDuringItsCreateStillMakesOneAdWithItsPicture)
{
    auto *screen = open<PlatformAdsScreen>();
    QPointer<PlatformAdFormScreen> form = openNewForm(screen);
    typeOver(find<QLineEdit>(form, u"title"_s), u"عرض المغادرة"_s);
    picker.queueFile(pngBytes(), u"offer.png"_s);
    find<QAbstractButton>(form, u"pickMedia"_s)->click();
    ASSERT_TRUE(spinUntil([form] { return form->pickedMedia().has_value(); }));

    // A delay without a status: the server does make the ad, but answers after the form has been
    // left.
    standin.injectFault({ .method = "POST", .path = u"/api/platform/ads"_s, .delayMs = 800 });
    find<QAbstractButton>(form, u"save"_s)->click();
    ASSERT_EQ(standin.awaitRequests(u"/api/platform/ads"_s, "POST", 1).size(), 1);
    navigator->replace(new QWidget);
    // Frees the form now, while its create still waits for an answer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form);

    // The slash at the end matters: the create's own path has none, so the only POST counted here
    // is the upload.
    const QJsonArray uploads = standin.awaitRequests(u"/api/platform/ads/"_s, "POST", 1);
    ASSERT_EQ(uploads.size(), 1);
    const auto ads = [this] {
        return standin.call("GET", u"/platform/ads"_s, std::nullopt, api->accessToken.value_or(QString())).array();
    };
    // An upload that has arrived is not yet one that is stored, so the wait is for the ad to carry
    // its picture's address.
    ASSERT_TRUE(spinUntil([&] { return ads().size() == 1 && !ads()[0][u"mediaUrl"_s].toString().isEmpty(); }));
    const QJsonObject ad = ads()[0].toObject();
    EXPECT_EQ(ad[u"title"_s].toString(), u"عرض المغادرة"_s);
    // The picture went to the id the create returned, although the form was gone when that answer
    // came.
    EXPECT_EQ(uploads[0][u"path"_s].toString(), u"/api/platform/ads/"_s + ad[u"id"_s].toString() + u"/media"_s);
    EXPECT_TRUE(ad[u"mediaUrl"_s].toString().startsWith(u"/media/platform/"_s));
}

// At a height where the form scrolls, the operator scrolls down to the save button and taps it, and
// the create's answer is unsure. The red line that says so stands in view, though the busy button gave
// its focus away meanwhile.
TEST_F(PlatformAdminScreensTest, TheRedLineOfAnUnsureCreateStandsInView)
{
    // Lower than the fixture's 900, so that the form does not fit and has to scroll.
    navigator->resize(420, 560);
    auto *screen = open<PlatformAdsScreen>();
    PlatformAdFormScreen *form = openNewForm(screen);
    typeOver(find<QLineEdit>(form, u"title"_s), u"عرض"_s);
    auto *scroll = find<QScrollArea>(form, u"formScroll"_s);
    auto *save = find<QAbstractButton>(form, u"save"_s);
    // The scroll range is known only after the layout has run, so it is waited for before
    // scrolling.
    ASSERT_TRUE(spinUntil([scroll] { return scroll->verticalScrollBar()->maximum() > 0; }))
        << "the form scrolls at this height";
    scroll->ensureWidgetVisible(save);
    standin.injectFault(
        { .method = "POST", .path = u"/api/platform/ads"_s, .status = 503, .message = u"الخدمة مشغولة"_s });
    testing_support::click(save);
    ASSERT_TRUE(spinUntil([form] { return !form->shownError().isEmpty() && !form->isSaving(); }));
    EXPECT_EQ(form->shownError(), u"الخدمة مشغولة — "_s + unsureOutcomeText());
    auto *error = find<QLabel>(form, u"error"_s);
    const QRect shown(error->mapTo(scroll->viewport(), QPoint()), error->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the red line at " << shown.y() << ".." << shown.bottom()
                                                            << ", the viewport 0.." << scroll->viewport()->height();
}

// Each text that is no number is refused on the spot, which is why the errors are read right after
// the click without waiting. The last part has the picker fail and expects its reason in the form.
TEST_F(PlatformAdminScreensTest, FormRefusesUnreadableNumbersAndOversizedPictures)
{
    auto *screen = open<PlatformAdsScreen>();
    PlatformAdFormScreen *form = openNewForm(screen);
    typeOver(find<QLineEdit>(form, u"title"_s), u"t"_s);
    typeOver(find<QLineEdit>(form, u"seconds"_s), u"ثمانية"_s);
    find<QAbstractButton>(form, u"save"_s)->click();
    EXPECT_EQ(form->shownError(), u"ثواني الاختفاء التلقائي يجب أن تكون عدداً صحيحاً"_s);
    // Arabic digits are read as a number: with "١٢" in the seconds the next save gets past them
    // and complains about the priority instead.
    typeOver(find<QLineEdit>(form, u"seconds"_s), u"١٢"_s);
    typeOver(find<QLineEdit>(form, u"priority"_s), u"x"_s);
    find<QAbstractButton>(form, u"save"_s)->click();
    EXPECT_EQ(form->shownError(), u"الأولوية يجب أن تكون عدداً صحيحاً"_s);
    // Neither refused save may have sent a create.
    EXPECT_TRUE(standin.requests(u"/api/platform/ads"_s, "POST").isEmpty());

    picker.queueFailure(u"لا إذن"_s);
    find<QAbstractButton>(form, u"pickMedia"_s)->click();
    ASSERT_TRUE(spinUntil([form] { return form->shownError().startsWith(u"تعذّر فتح المعرض: "_s); }));
}

TEST_F(PlatformAdminScreensTest, CompanyChoicesKeepTheirAmpersandAndLeaveTheBodyWithTheAudience)
{
    // The name is changed before the form opens, so the form loads it with its ampersand.
    ASSERT_EQ(standin
                  .call("PATCH", u"/companies/"_s + s(seed::kPharmacy),
                      QJsonObject { { u"name"_s, u"صيدلية الشفاء & الأمل"_s } }, api->accessToken.value_or(QString()))
                  .status,
        200);
    auto *screen = open<PlatformAdsScreen>();
    PlatformAdFormScreen *form = openNewForm(screen);
    typeOver(find<QLineEdit>(form, u"title"_s), u"عرض"_s);
    find<QComboBox>(form, u"audience"_s)->setCurrentIndex(2);
    ASSERT_TRUE(spinUntil([form] { return !form->findChildren<QCheckBox *>(u"companyCheck"_s).isEmpty(); }));
    // Searches again at each call and gives null when the company has no box, which is how the
    // test sees that the search has hidden it.
    auto checkOf = [form](const char *id) -> QCheckBox * {
        for (QCheckBox *check : form->findChildren<QCheckBox *>(u"companyCheck"_s)) {
            if (check->property("companyId").toString() == s(id))
                return check;
        }
        return nullptr;
    };
    QCheckBox *pharmacy = checkOf(seed::kPharmacy);
    ASSERT_TRUE(pharmacy);
    // Qt takes a single & in a check box's text as the mark of a shortcut and hides it; doubled,
    // it shows as one.
    EXPECT_EQ(pharmacy->text(), u"صيدلية الشفاء && الأمل"_s);
    pharmacy->click();
    auto *count = find<QLabel>(form, u"chosenCount"_s);
    EXPECT_EQ(count->text(), u"المحدد: 1"_s);
    // A choice the search hides stays chosen and counted.
    typeOver(find<QLineEdit>(form, u"companySearch"_s), u"سوبر"_s);
    ASSERT_TRUE(spinUntil([&] { return !checkOf(seed::kPharmacy); }));
    EXPECT_EQ(count->text(), u"المحدد: 1"_s);

    // The pharmacy is still chosen when the audience goes back to everyone. The body must then
    // carry no companies, or the ad would name an audience it does not have.
    find<QComboBox>(form, u"audience"_s)->setCurrentIndex(0);
    const int loads = screen->view()->loadCount();
    find<QAbstractButton>(form, u"save"_s)->click();
    awaitLoaded(screen->view(), loads);
    const QJsonObject sent = bodyOf(standin.awaitRequests(u"/api/platform/ads"_s, "POST", 1).first());
    EXPECT_EQ(sent[u"audience"_s].toString(), u"all"_s);
    EXPECT_EQ(sent[u"companyIds"_s].toArray(), QJsonArray());
}

// The ad's create answered by a gateway's 502 after the server made it, then the same companies ticked
// again the other way round: the same body under the same key, and one ad. Whether the second save
// reads as done or as already done is the client's business, not this test's.
TEST_F(PlatformAdminScreensTest, TheSameCompaniesTickedInAnotherOrderMakeOneAd)
{
    auto *screen = open<PlatformAdsScreen>();
    // A QPointer, as a save that succeeds may close the form while the test still waits on it.
    QPointer<PlatformAdFormScreen> form = openNewForm(screen);
    typeOver(find<QLineEdit>(form, u"title"_s), u"عرض الشركاء"_s);
    find<QComboBox>(form, u"audience"_s)->setCurrentIndex(2);
    ASSERT_TRUE(spinUntil([form] { return !form->findChildren<QCheckBox *>(u"companyCheck"_s).isEmpty(); }));
    // Clears the ticks first and then clicks the boxes in the order given, because that order is
    // what differs between the two saves.
    const auto tick = [form](std::initializer_list<const char *> ids) {
        for (QCheckBox *check : form->findChildren<QCheckBox *>(u"companyCheck"_s)) {
            if (check->isChecked())
                check->click();
        }
        for (const char *id : ids) {
            for (QCheckBox *check : form->findChildren<QCheckBox *>(u"companyCheck"_s)) {
                if (check->property("companyId").toString() == s(id))
                    check->click();
            }
        }
    };
    const auto ads = [this] {
        return standin.call("GET", u"/platform/ads"_s, std::nullopt, api->accessToken.value_or(QString()))
            .array()
            .size();
    };
    const QString path = u"/api/platform/ads"_s;
    tick({ seed::kPharmacy, seed::kGrocery });
    // With `afterHandler` the server makes the ad first and only then answers 502, so the form
    // sees a failure while the ad exists.
    standin.injectFault({ .method = "POST", .path = path, .status = 502, .message = u"بوابة"_s, .afterHandler = true });
    find<QAbstractButton>(form, u"save"_s)->click();
    ASSERT_TRUE(spinUntil([form] { return !form->shownError().isEmpty() && !form->isSaving(); }));
    EXPECT_EQ(ads(), 1);

    tick({ seed::kGrocery, seed::kPharmacy });
    find<QAbstractButton>(form, u"save"_s)->click();
    const QJsonArray creates = standin.awaitRequests(path, "POST", 2);
    ASSERT_EQ(creates.size(), 2);
    // The form may be gone by now if the save read as done, so its absence ends the wait too.
    ASSERT_TRUE(spinUntil([form] { return !form || !form->isSaving(); }));
    const auto keyOf = [](const QJsonValue &request) { return request[u"headers"_s][u"idempotency-key"_s].toString(); };
    // Checks that there is a key at all, with the length of a UUID's text. Without this, two
    // missing keys would compare as equal below.
    EXPECT_EQ(keyOf(creates[0]).size(), 36);
    EXPECT_EQ(keyOf(creates[1]), keyOf(creates[0]));
    EXPECT_EQ(bodyOf(creates[1]), bodyOf(creates[0]));
    // The first save ticked the pharmacy before the grocery, yet the grocery stands first: the ids
    // are sent in an order that does not depend on the clicks.
    EXPECT_EQ(bodyOf(creates[0])[u"companyIds"_s].toArray(), (QJsonArray { s(seed::kGrocery), s(seed::kPharmacy) }));
    EXPECT_EQ(ads(), 1);
}

// ----- the look -----

TEST_F(PlatformAdminScreensTest, Screenshots)
{
    const QJsonObject ad = createAd(QJsonObject { { u"title"_s, u"خصم 20% على منتجات الصيدلية"_s },
        { u"body"_s, u"عرض لفترة محدودة"_s }, { u"audience"_s, u"specific"_s },
        { u"companyIds"_s, QJsonArray { s(seed::kPharmacy) } }, { u"frequency"_s, u"once_per_day"_s },
        { u"priority"_s, 40 }, { u"startsAt"_s, u"2026-03-10T06:30:00Z"_s }, { u"endsAt"_s, u"2026-04-10T06:30:00Z"_s },
        { u"buttons"_s,
            QJsonArray { QJsonObject { { u"label"_s, u"اطلب الآن"_s }, { u"target"_s, u"external"_s },
                             { u"url"_s, u"https://shifa.example.sy/order"_s } },
                QJsonObject { { u"label"_s, u"المتجر"_s }, { u"target"_s, u"platform_store"_s } } } } });
    const QString id = ad[u"id"_s].toString();
    ASSERT_EQ(
        standin
            .call("POST", u"/platform/ads/"_s + id + u"/publish"_s, std::nullopt, api->accessToken.value_or(QString()))
            .status,
        200);
    // Two views by different users and one click. Button indexes count from 0, so index 1 is the
    // second button, the one the statistics name "زر 2"; -1 marks an event without a button.
    for (const auto &[user, kind, button] : { std::tuple { "u-ph-owner", "view", -1 },
             std::tuple { "u-ph-employee", "view", -1 }, std::tuple { "u-ph-owner", "click", 1 } }) {
        QJsonObject event { { u"adId"_s, id }, { u"companyId"_s, s(seed::kPharmacy) }, { u"userId"_s, s(user) },
            { u"event"_s, s(kind) } };
        if (button >= 0)
            event.insert(u"buttonIndex"_s, button);
        ASSERT_EQ(standin.call("POST", u"/_control/platform-ads/events"_s, event).status, 201);
    }

    const std::pair<const char *, QSize> widths[] = { { "narrow", { 420, 900 } }, { "wide", { 1280, 900 } } };
    // Each look is taken at both widths, four rounds in all, with file names ending like
    // "-dark-narrow". The pages are opened anew in each round, after the look and the size are
    // set.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, size] : widths) {
            navigator->resize(size);
            const QString suffix = QStringLiteral("-%1-%2").arg(dark ? u"dark"_s : u"light"_s, s(width));

            auto *ads = open<PlatformAdsScreen>();
            // Lets the pending layout and painting happen before the picture is taken; the same
            // call stands before the other pictures for that reason.
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), u"platform-ads"_s + suffix);
            find<QAbstractButton>(cardNamed(ads, u"adCard"_s, ad[u"title"_s].toString()), u"stats"_s)->click();
            QWidget *stats = navigator->topOverlay();
            ASSERT_TRUE(stats);
            auto *statsView = stats->findChild<AsyncViewBase *>(u"statsView"_s);
            ASSERT_TRUE(spinUntil([statsView] { return statsView->phase() == AsyncViewBase::Phase::content; }));
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), u"platform-ad-stats"_s + suffix);
            // Stays false if no line is named for the second button, so a missing line fails as a
            // wrong number does.
            bool second = false;
            for (QWidget *line : stats->findChildren<QWidget *>(u"miniInfo"_s)) {
                if (line->accessibleName() == u"زر 2"_s)
                    second = line->findChild<QLabel *>(u"value"_s)->text() == u"1"_s;
            }
            EXPECT_TRUE(second);
            navigator->closeAllOverlays();

            find<QAbstractButton>(cardNamed(ads, u"adCard"_s, ad[u"title"_s].toString()), u"edit"_s)->click();
            ASSERT_TRUE(spinUntil([this] { return qobject_cast<PlatformAdFormScreen *>(navigator->topPage()); }));
            auto *form = qobject_cast<PlatformAdFormScreen *>(navigator->topPage());
            auto *box = form->findChild<QWidget *>(u"companiesBox"_s);
            // The company boxes arrive after the form opens and may change its height, so they are
            // waited for before scrolling.
            ASSERT_TRUE(spinUntil([form] { return !form->findChildren<QCheckBox *>(u"companyCheck"_s).isEmpty(); }));
            QApplication::processEvents();
            auto *scroll = find<QScrollArea>(form, u"formScroll"_s);
            QScrollBar *bar = scroll->verticalScrollBar();
            // At most four pictures from top to bottom, ending early once the bar is at its
            // maximum. The first has no part number in its name.
            for (int part = 1; part <= 4; ++part) {
                testing_support::savePng(
                    navigator.get(), u"platform-ad-form"_s + suffix + (part == 1 ? QString() : u"-part%1"_s.arg(part)));
                if (bar->value() >= bar->maximum())
                    break;
                // Steps 40 less than a full view, so neighbouring pictures overlap: with a
                // viewport 800 high the bar moves by 760. The bar stops at its maximum, which ends
                // the loop after one more picture.
                bar->setValue(bar->value() + scroll->viewport()->height() - 40);
                QApplication::processEvents();
            }
            // The form must not be wider than the window, or part of it could be reached only by
            // scrolling sideways.
            EXPECT_LE(scroll->widget()->width(), size.width());
            EXPECT_TRUE(box);
            // Leaves the form unsaved, so the ad is the same for the next round.
            navigator->pop();

            auto *companies = open<PlatformCompaniesScreen>();
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), u"platform-companies"_s + suffix);
            find<QAbstractButton>(cardNamed(companies, u"companyCard"_s, u"صيدلية الشفاء"_s), u"editCompany"_s)
                ->click();
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), u"platform-company-edit"_s + suffix);
            // Closes the dialog without saving, so the company keeps its name and its card is
            // found again in the next round.
            navigator->closeAllOverlays();
        }
    }
    AppTheme::apply(*qApp, false);
}

} // namespace
