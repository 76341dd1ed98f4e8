// The operator's ads and companies without widgets: the ad form's body and its media checks, and,
// on the real stand-in, the ads' routes with their refusals, uploads judged by their bytes, the
// statistics from the shops' events, one ad per form whatever fails after its create, and a
// company's suspension that stops its staff at once but never the operator.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "seed_ids.h"
#include "services/platform_ad_form.h"
#include "services/platform_companies.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "utils/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;
using testing_support::await;
namespace seed = standin::seed;

using testing_support::LocalZone;

using testing_support::s;

namespace {

// Malformed JSON makes fromJson return a null document, whose object() is empty, so a typo in an
// expected literal does not stop here. It shows up later as a comparison against an empty object
// or as a request without its fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// ----- the form's body -----

TEST(AdFormBody, FromATableOfForms)
{
    // The expected times below are UTC while the form holds local ones, so the zone has to be
    // fixed for the test to hold on any machine. Damascus is three hours ahead: 09:30 becomes
    // 06:30Z, and midnight on the 20th becomes 21:00Z on the 19th.
    LocalZone damascus("Asia/Damascus");
    struct Case {
        const char *name;
        // Changes only what a case is about; the rest stays as the blank form has it, which is why
        // the first case spells out those defaults in its expected body.
        std::function<void(ad_form::Values &)> fill;
        const char *body;
    };
    // clang-format off
    const Case cases[] = {
        {"only a title", [](ad_form::Values &v) { v.title = u"  عرض الصيف  "_s; },
         R"({"title": "عرض الصيف", "contentType": "image", "audience": "all", "companyTypes": [], "companyIds": [],
             "displayMode": "auto_dismiss", "autoDismissSeconds": 8, "dismissible": true,
             "frequency": "once_per_user", "priority": 0, "buttons": []})"},
        {"sticky sends no seconds", [](ad_form::Values &v) {
             // The seconds typed before switching to sticky are still in the form. The key
             // autoDismissSeconds must be absent from the body, not sent as 99 or as 0.
             v.title = u"t"_s; v.displayMode = u"sticky"_s; v.secondsText = u"99"_s; v.dismissible = false; },
         R"({"title": "t", "contentType": "image", "audience": "all", "companyTypes": [], "companyIds": [],
             "displayMode": "sticky", "dismissible": false, "frequency": "once_per_user", "priority": 0,
             "buttons": []})"},
        {"button rows kept and dropped", [](ad_form::Values &v) {
             v.title = u"t"_s;
             // Four rows give two buttons, in their typed order. An external row without an
             // address and a row without a label are dropped, the store button is kept but its
             // typed address is not sent, and the last row has both its texts trimmed.
             v.buttons = {{u"بلا رابط"_s, u"external"_s, u""_s}, {u"المتجر"_s, u"platform_store"_s, u"https://x.sy"_s},
                          {u""_s, u"external"_s, u"https://no-label.sy"_s}, {u" اطلب "_s, u"external"_s, u" https://a.sy/p "_s}}; },
         R"({"title": "t", "contentType": "image", "audience": "all", "companyTypes": [], "companyIds": [],
             "displayMode": "auto_dismiss", "autoDismissSeconds": 8, "dismissible": true,
             "frequency": "once_per_user", "priority": 0,
             "buttons": [{"label": "المتجر", "target": "platform_store"},
                         {"label": "اطلب", "target": "external", "url": "https://a.sy/p"}]})"},
        {"specific switched back to all", [](ad_form::Values &v) {
             // The audience decides what is sent. A company and a type left over from an earlier
             // choice stay in the form's values, yet both arrays go out empty.
             v.title = u"t"_s; v.audience = u"all"_s; v.companyIds = {u"co-pharmacy"_s};
             v.companyTypes = {u"bakery"_s}; },
         R"({"title": "t", "contentType": "image", "audience": "all", "companyTypes": [], "companyIds": [],
             "displayMode": "auto_dismiss", "autoDismissSeconds": 8, "dismissible": true,
             "frequency": "once_per_user", "priority": 0, "buttons": []})"},
        {"types in their fixed order, a period in UTC, typed numbers", [](ad_form::Values &v) {
             v.title = u"t"_s; v.body = u" نص "_s; v.contentType = u"video"_s; v.audience = u"by_type"_s;
             // Picked pharmacy first, sent grocery first: the order of the ticks must not reach
             // the body.
             v.companyTypes = {u"pharmacy"_s, u"grocery"_s}; v.frequency = u"every_open"_s;
             // Arabic-Indic digits are read as a number, here 12. The form checks only that a
             // priority is a whole number, so -5 passes at this point; the range of 0 to 1000 is
             // the server's rule, tested further down.
             v.secondsText = u"١٢"_s; v.priorityText = u"-5"_s;
             v.startsAt = QDateTime(QDate(2026, 3, 10), QTime(9, 30));
             v.endsAt = QDateTime(QDate(2026, 3, 20), QTime(0, 0)); },
         R"({"title": "t", "body": "نص", "contentType": "video", "audience": "by_type",
             "companyTypes": ["grocery", "pharmacy"], "companyIds": [], "displayMode": "auto_dismiss",
             "autoDismissSeconds": 12, "dismissible": true, "frequency": "every_open", "priority": -5,
             "startsAt": "2026-03-10T06:30:00Z", "endsAt": "2026-03-19T21:00:00Z", "buttons": []})"},
        {"companies sorted, whatever the order they were ticked in", [](ad_form::Values &v) {
             v.title = u"t"_s; v.audience = u"specific"_s; v.companyIds = {u"co-pharmacy"_s, u"co-grocery"_s}; },
         R"({"title": "t", "contentType": "image", "audience": "specific", "companyTypes": [],
             "companyIds": ["co-grocery", "co-pharmacy"], "displayMode": "auto_dismiss", "autoDismissSeconds": 8,
             "dismissible": true, "frequency": "once_per_user", "priority": 0, "buttons": []})"},
        {"emptied numbers keep their defaults", [](ad_form::Values &v) {
             // A blank number means the default, 8 seconds and priority 0, not an error. Text that
             // is there but does not read as a number is refused instead, as the next test shows.
             // Clearing the rows altogether still sends an empty buttons array.
             v.title = u"t"_s; v.secondsText = u" "_s; v.priorityText = u""_s; v.buttons.clear(); },
         R"({"title": "t", "contentType": "image", "audience": "all", "companyTypes": [], "companyIds": [],
             "displayMode": "auto_dismiss", "autoDismissSeconds": 8, "dismissible": true,
             "frequency": "once_per_user", "priority": 0, "buttons": []})"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Without an ad, valuesFromAd gives the blank form of a new one, so each case starts from
        // fresh values and nothing carries over from the case before.
        ad_form::Values values = ad_form::valuesFromAd(std::nullopt);
        c.fill(values);
        const ad_form::BodyOutcome out = ad_form::buildBody(values);
        // An assertion and not an expectation, since the next line dereferences the body. A
        // refused case therefore ends the test and the cases after it do not run.
        ASSERT_TRUE(out.body) << c.name << ": " << out.error.toStdString();
        // Whole objects are compared, so a key too many fails as surely as a missing or wrong one.
        // That is what proves the sticky case sends no seconds.
        EXPECT_EQ(*out.body, object(c.body)) << c.name << "\n"
                                             << QJsonDocument(*out.body).toJson(QJsonDocument::Compact).constData();
    }
}

TEST(AdFormBody, RefusedWithTheReasonInsteadOfADefault)
{
    struct Case {
        std::function<void(ad_form::Values &)> fill;
        const char *error;
    };
    // A number that cannot be taken as typed is refused instead of being bent into one: 8.5 is not
    // rounded to 8 or 9, and 1,000 is read neither as a thousand nor as 1.
    const Case cases[] = {
        { [](ad_form::Values &v) { v.title = u"   "_s; }, "عنوان الإعلان مطلوب" },
        { [](ad_form::Values &v) { v.audience = u"by_type"_s; }, "يجب اختيار نوع متجر واحد على الأقل" },
        { [](ad_form::Values &v) { v.audience = u"specific"_s; }, "يجب اختيار شركة واحدة على الأقل" },
        { [](ad_form::Values &v) { v.secondsText = u"ثمانية"_s; }, "ثواني الاختفاء التلقائي يجب أن تكون عدداً صحيحاً" },
        { [](ad_form::Values &v) { v.secondsText = u"8.5"_s; }, "ثواني الاختفاء التلقائي يجب أن تكون عدداً صحيحاً" },
        { [](ad_form::Values &v) { v.priorityText = u"nan"_s; }, "الأولوية يجب أن تكون عدداً صحيحاً" },
        { [](ad_form::Values &v) { v.priorityText = u"1,000"_s; }, "الأولوية يجب أن تكون عدداً صحيحاً" },
    };
    for (const Case &c : cases) {
        ad_form::Values values = ad_form::valuesFromAd(std::nullopt);
        // A valid title goes in before the case's own change, so that the other cases are refused
        // for their own field and not for a missing title. The first case overwrites it with
        // blanks.
        values.title = u"t"_s;
        c.fill(values);
        const ad_form::BodyOutcome out = ad_form::buildBody(values);
        EXPECT_FALSE(out.body) << c.error;
        EXPECT_EQ(out.error, s(c.error));
    }
}

TEST(AdFormBody, AnEditedAdStartsFromWhatItHolds)
{
    LocalZone damascus("Asia/Damascus");
    // The ad is incomplete on purpose: it has no autoDismissSeconds, its frequency is null and its
    // end is not a time. The first two fall back to the blank form's values, 8 and once_per_user,
    // while the unreadable end becomes no end at all.
    const ad_form::Values v = ad_form::valuesFromAd(object(R"({"id": "ad-1", "title": "عرض", "priority": 7,
        "dismissible": false, "displayMode": "sticky", "audience": "specific", "companyIds": ["co-a", "co-b"],
        "startsAt": "2026-03-10T06:30:00Z", "endsAt": "not a time", "buttons": [], "frequency": null})"));
    EXPECT_EQ(v.title, u"عرض"_s);
    EXPECT_EQ(v.priorityText, u"7"_s);
    EXPECT_EQ(v.secondsText, u"8"_s);
    EXPECT_FALSE(v.dismissible);
    EXPECT_EQ(v.frequency, u"once_per_user"_s);
    EXPECT_EQ(v.companyIds, (QStringList { u"co-a"_s, u"co-b"_s }));
    ASSERT_TRUE(v.startsAt);
    // The stored 06:30Z is shown as 09:30 in Damascus, the reverse of what buildBody does when it
    // sends a local time as UTC.
    EXPECT_EQ(v.startsAt->toLocalTime().time(), QTime(9, 30));
    EXPECT_FALSE(v.endsAt);
    // An empty button list still gives one empty row to fill in.
    ASSERT_EQ(v.buttons.size(), 1);
    EXPECT_TRUE(v.buttons[0].label.isEmpty());
    EXPECT_EQ(v.buttons[0].target, u"external"_s);
}

// ----- media -----

TEST(AdMedia, MeasuredByNameAndSize)
{
    struct Case {
        const char *type;
        const char *name;
        qint64 size;
        const char *error; // null: accepted
    };
    // The limits are inclusive and count in units of 1024: 5 × 1024 × 1024 is 5,242,880 and 25 ×
    // 1024 × 1024 is 26,214,400, so one byte more is refused. The extension is compared without
    // regard to case. The last row breaks both rules, which fixes that the format is reported
    // before the size.
    const Case cases[] = {
        { "image", "a.jpg", 5'242'880, nullptr },
        { "image", "a.jpg", 5'242'881, "حجم الصورة يتجاوز 5 ميغابايت" },
        { "video", "clip.MP4", 26'214'400, nullptr },
        { "video", "clip.mp4", 26'214'401, "حجم الفيديو يتجاوز 25 ميغابايت" },
        { "video", "clip.mov", 10, "صيغة الفيديو المسموحة هي MP4 فقط" },
        { "video", "clip.mov", 30'000'000, "صيغة الفيديو المسموحة هي MP4 فقط" },
    };
    for (const Case &c : cases) {
        const auto refusal = ad_form::mediaRefusal(s(c.type), s(c.name), c.size);
        if (c.error)
            EXPECT_EQ(refusal, s(c.error)) << c.name << " " << c.size;
        else
            EXPECT_EQ(refusal, std::nullopt) << c.name << " " << c.size;
    }
    // One byte short of a megabyte is still labelled in kilobytes: 1,048,575 / 1024 is just under
    // 1024 and is rounded up to it. The next value is 1.5 × 1,048,576 and gets the larger unit.
    EXPECT_EQ(ad_form::sizeLabel(1'048'575), u"1024 ك.ب"_s);
    EXPECT_EQ(ad_form::sizeLabel(1'572'864), u"1.5 م.ب"_s);
}

// Stands in for the file a user picks. The size it reports is independent of the bytes it holds,
// so a file of gigabytes can be claimed without allocating one, and it counts its reads so that a
// test can prove there were none.
class FakeFile final : public ad_form::PickedFile
{
public:
    FakeFile(QString name, qint64 size, QByteArray bytes = {})
        : m_name(std::move(name)), m_size(size), m_bytes(std::move(bytes))
    { }
    QString name() const override { return m_name; }
    qint64 size() const override { return m_size; }
    QByteArray readAll() override
    {
        ++reads;
        return m_bytes;
    }
    int reads = 0;

private:
    QString m_name;
    qint64 m_size;
    QByteArray m_bytes;
};

TEST(AdMedia, AFileIsRefusedFromItsSizeBeforeAnyRead)
{
    // The LL suffix makes the product 64-bit. Three gigabytes are 3,221,225,472 bytes, which would
    // overflow a 32-bit int.
    FakeFile huge(u"big.mp4"_s, 3LL * 1024 * 1024 * 1024);
    const ad_form::MediaOutcome refused = ad_form::acceptFile(u"video"_s, huge);
    EXPECT_FALSE(refused.media);
    EXPECT_EQ(refused.error, u"حجم الفيديو يتجاوز 25 ميغابايت"_s);
    EXPECT_EQ(huge.reads, 0);

    // A wrong format, too, is found from the name alone: the size is far below the limit and the
    // content is still not read.
    FakeFile mov(u"clip.MOV"_s, 100);
    EXPECT_EQ(ad_form::acceptFile(u"video"_s, mov).error, u"صيغة الفيديو المسموحة هي MP4 فقط"_s);
    EXPECT_EQ(mov.reads, 0);

    // An accepted file is read and handed on with its bytes, and its name keeps the spelling it
    // was picked with, capital letter included.
    FakeFile fine(u"clip.Mp4"_s, 4, "abcd");
    const ad_form::MediaOutcome taken = ad_form::acceptFile(u"video"_s, fine);
    ASSERT_TRUE(taken.media);
    EXPECT_EQ(taken.media->bytes, QByteArray("abcd"));
    EXPECT_EQ(taken.media->name, u"clip.Mp4"_s);
}

// ----- companies -----

TEST(CompanyUpdate, EmptiedContactsGoAsNullAndTheTypeGoesBack)
{
    // A company that carries neither status nor type counts as active and general.
    const QJsonObject bare = object(R"({"id": "co-x", "name": "x"})");
    EXPECT_EQ(platform_companies::statusOf(bare), u"active"_s);
    EXPECT_EQ(platform_companies::typeOf(bare), u"general"_s);
    // The texts are trimmed, and then the fields part ways. A blank contact becomes null, which
    // clears it on the server, while a blank name goes as an empty string for the server to
    // refuse.
    EXPECT_EQ(platform_companies::updateBody(u"   "_s, u"general"_s, u"archived"_s, u"  "_s, u" +963 1 "_s),
        object(R"({"name": "", "type": "general", "status": "archived", "contactEmail": null,
                   "contactPhone": "+963 1"})"));
}

// ----- on the stand-in -----

QByteArray pngBytes(qsizetype size)
{
    // The eight bytes of the PNG signature, then filler up to exactly the size asked for, which is
    // what lets a test hit the limit to the byte. A size under 8 would cut the signature itself.
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    bytes.resize(size, 'x');
    return bytes;
}

QByteArray mp4Bytes(qsizetype size)
{
    // The length has to be given because the data starts with zero bytes, where a plain C string
    // would end. The literal is split after \x18 since the f of ftyp is a hex digit and would
    // otherwise be read as part of the escape.
    QByteArray bytes("\0\0\0\x18"
                     "ftypmp42",
        12);
    bytes.resize(size, 'x');
    return bytes;
}

class PlatformAdminStandinTest : public SharedStandinTest
{
protected:
    void SetUp() override
    {
        // The tests below count ads and read the list by position, so the list has to start empty.
        // The delete goes after the reset so that it acts on the freshly seeded data.
        resetData();
        // The seeded ads of the shops are not this program's.
        standin().call("DELETE", u"/_control/ads"_s);
    }

    static QString op() { return token(s(seed::kOperatorPhone)); }
    // Without a caller the request goes out as the operator, so this helper cannot send one
    // without a token. Sign-in and refresh, which need none, go through standin().call directly.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const QString &who = {})
    {
        return standin().call(method, path, body, who.isEmpty() ? op() : who);
    }
    // A refused create is reported with the server's answer, but the test goes on with whatever
    // object came back. An id read from it is then empty, so the first failure is the one to look
    // at.
    static QJsonObject createAd(const char *json)
    {
        const auto reply = call("POST", u"/platform/ads"_s, object(json));
        EXPECT_EQ(reply.status, 201) << reply.body.constData();
        return reply.object();
    }
    // The program's own client with the operator's token, for the tests that go through
    // ad_form::save or a typed call instead of the bare routes.
    static std::unique_ptr<ApiClient> client()
    {
        auto api = std::make_unique<ApiClient>(standin().baseUrl());
        api->accessToken = op();
        return api;
    }
};

TEST_F(PlatformAdminStandinTest, AnAdIsCreatedAsDraftAndRefusedWhenWrong)
{
    const QJsonObject ad = createAd(R"({"title": " عرض ", "contentType": "image", "audience": "all"})");
    EXPECT_EQ(ad[u"status"_s].toString(), u"draft"_s);
    EXPECT_EQ(ad[u"title"_s].toString(), u"عرض"_s);

    struct Case {
        const char *body;
        const char *message;
    };
    // Both ends of each range are tried from outside: 0 and 61 seconds, priorities -5 and 1001.
    // The first three messages are word for word those of the form, so an operator reads the same
    // reason whichever side refuses.
    const Case refusals[] = {
        { R"({"title": "  "})", "عنوان الإعلان مطلوب" },
        { R"({"title": "t", "audience": "by_type", "companyTypes": []})", "يجب اختيار نوع متجر واحد على الأقل" },
        { R"({"title": "t", "audience": "specific"})", "يجب اختيار شركة واحدة على الأقل" },
        { R"({"title": "t", "autoDismissSeconds": 0})", "ثواني الاختفاء التلقائي يجب أن تكون بين 1 و60" },
        { R"({"title": "t", "autoDismissSeconds": 61})", "ثواني الاختفاء التلقائي يجب أن تكون بين 1 و60" },
        { R"({"title": "t", "priority": -5})", "الأولوية يجب أن تكون بين 0 و1000" },
        { R"({"title": "t", "priority": 1001})", "الأولوية يجب أن تكون بين 0 و1000" },
        { R"({"title": "t", "buttons": [{"label": "b", "target": "external", "url": "javascript:void"}]})",
            "رابط الزر يجب أن يكون عنواناً كاملاً يبدأ بـ http:// أو https://" },
        { R"({"title": "t", "buttons": [{"label": "b", "target": "external", "url": "www.shop.sy"}]})",
            "رابط الزر يجب أن يكون عنواناً كاملاً يبدأ بـ http:// أو https://" },
    };
    for (const Case &c : refusals) {
        const auto reply = call("POST", u"/platform/ads"_s, object(c.body));
        EXPECT_EQ(reply.status, 422) << c.body;
        EXPECT_EQ(reply.message(), s(c.message)) << c.body;
        // An update is checked the same way, over the ad as it would be stored.
        EXPECT_EQ(call("PATCH", u"/platform/ads/"_s + ad[u"id"_s].toString(), object(c.body)).status, 422) << c.body;
    }
    // Sixty seconds, a priority of 1000 and a store button without address are within the rules.
    EXPECT_EQ(call("POST", u"/platform/ads"_s, object(R"({"title": "t", "autoDismissSeconds": 60, "priority": 1000,
                             "buttons": [{"label": "المتجر", "target": "platform_store"}]})"))
                  .status,
        201);

    // Only the operator.
    const QString owner = token(s(seed::kOwnerPhone));
    // The owner is signed in but is not the operator, hence 403 and not 401.
    EXPECT_EQ(call("GET", u"/platform/ads"_s, std::nullopt, owner).status, 403);
    EXPECT_EQ(call("POST", u"/platform/ads"_s, object(R"({"title": "t"})"), owner).status, 403);
    EXPECT_EQ(call("GET", u"/companies"_s, std::nullopt, owner).status, 403);
}

TEST_F(PlatformAdminStandinTest, PublishPauseAndDelete)
{
    // The steps build on each other: the ad starts as a draft, publishing makes it active and
    // pausing makes it paused, and the list must then show the last state. The summary is there
    // even though no shop has seen the ad. After the delete the id is unknown, so publishing it
    // again is a 404.
    const QString id = createAd(R"({"title": "t"})")[u"id"_s].toString();
    EXPECT_EQ(call("POST", u"/platform/ads/"_s + id + u"/publish"_s).object()[u"status"_s], u"active"_s);
    EXPECT_EQ(call("POST", u"/platform/ads/"_s + id + u"/pause"_s).object()[u"status"_s], u"paused"_s);
    const QJsonArray list = call("GET", u"/platform/ads"_s).array();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0][u"status"_s], u"paused"_s);
    EXPECT_TRUE(list[0][u"summary"_s].isObject());
    EXPECT_EQ(call("DELETE", u"/platform/ads/"_s + id).status, 200);
    EXPECT_TRUE(call("GET", u"/platform/ads"_s).array().isEmpty());
    EXPECT_EQ(call("POST", u"/platform/ads/"_s + id + u"/publish"_s).status, 404);
}

TEST_F(PlatformAdminStandinTest, MediaIsJudgedByItsBytes)
{
    const QString image = createAd(R"({"title": "صورة", "contentType": "image"})")[u"id"_s].toString();
    const QString video = createAd(R"({"title": "فيديو", "contentType": "video"})")[u"id"_s].toString();
    struct Case {
        QString adId;
        QByteArray bytes;
        const char *name;
        int status;
    };
    // Names and the declared type are misleading on purpose: each upload says video/mp4, pictures
    // included. What counts is the bytes against the ad's contentType, so an MP4 named a.png is
    // refused for an image ad while an MP4 named clip.bin is taken for a video ad.
    const Case cases[] = {
        { image, pngBytes(5'242'880), "a.png", 200 },
        { image, pngBytes(5'242'881), "a.png", 422 },
        { image, mp4Bytes(1000), "a.png", 422 },
        { video, pngBytes(1000), "clip.mp4", 422 },
        { video, mp4Bytes(1000), "clip.bin", 200 },
    };
    for (const Case &c : cases) {
        const auto reply
            = standin().upload(u"/platform/ads/"_s + c.adId + u"/media"_s, c.bytes, s(c.name), "video/mp4", op());
        EXPECT_EQ(reply.status, c.status) << c.name << " " << c.bytes.size() << " " << reply.body.constData();
    }

    // Kept under a name of the server's own and served with the type of what it is.
    const QString url = call("GET", u"/platform/ads"_s).array()[0][u"mediaUrl"_s].toString(); // newest first: the video
    ASSERT_TRUE(url.startsWith(u"/media/platform/"_s)) << url.toStdString();
    EXPECT_TRUE(url.endsWith(u".mp4"_s));
    // Declared before the reply it creates, so the reply is destroyed first. The manager is the
    // reply's parent and would delete it a second time if it went first.
    QNetworkAccessManager network;
    // The media address starts at the server's root and not under the API, hence rootUrl. The
    // request carries no token.
    std::unique_ptr<QNetworkReply> served(network.get(QNetworkRequest(QUrl(standin().rootUrl() + url))));
    ASSERT_TRUE(testing_support::spinUntil([&] { return served->isFinished(); }));
    EXPECT_EQ(served->header(QNetworkRequest::ContentTypeHeader).toString(), u"video/mp4"_s);
    EXPECT_EQ(served->readAll(), mp4Bytes(1000));
}

TEST_F(PlatformAdminStandinTest, AFailedUploadAfterTheCreateNeverMakesASecondAd)
{
    auto api = client();
    // One draft is shared by both saves below. It remembers the id the create returned, and that
    // is what turns the second save into an update.
    const auto draft = std::make_shared<ad_form::Draft>();
    const QJsonObject body = *ad_form::buildBody([] {
        ad_form::Values v;
        v.title = u"عرض"_s;
        return v;
    }())
                                  .body;
    const ad_form::Media media { pngBytes(2000), u"offer.png"_s };
    // The fault is on the upload only, so the create before it goes through. It applies to one
    // request: the second save uploads to the same route and succeeds without the fault being
    // lifted.
    standin().injectFault(
        { .method = "POST", .path = u"/api/platform/ads/{id}/media"_s, .status = 503, .message = u"الخدمة مشغولة"_s });
    try {
        await(ad_form::save(*api, draft, body, media));
        FAIL() << "the upload should have failed";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 503);
    }
    // The save threw, yet the draft already holds the new ad's id. If the id were stored only
    // after a complete save, trying again would create a second ad.
    ASSERT_TRUE(draft->isEditing());

    // From here the log holds the second save alone, so the counts below are its own.
    standin().clearRequests();
    const QJsonObject saved = await(ad_form::save(*api, draft, body, media));
    EXPECT_EQ(saved[u"id"_s].toString(), *draft->id());
    EXPECT_TRUE(saved[u"mediaUrl"_s].toString().startsWith(u"/media/platform/"_s));
    // The path also matches the longer media route, so a repeated create would make this two.
    EXPECT_TRUE(standin().requests(u"/api/platform/ads"_s, "POST").size() == 1); // the upload only
    EXPECT_EQ(standin().awaitRequests(u"/api/platform/ads/"_s + *draft->id(), "PATCH", 1).size(), 1);
    EXPECT_EQ(call("GET", u"/platform/ads"_s).array().size(), 1);
}

TEST_F(PlatformAdminStandinTest, StatisticsCountTheShopsEvents)
{
    auto api = client();
    ad_form::Values v;
    v.title = u"عرض الصيدليات"_s;
    v.audience = u"by_type"_s;
    v.companyTypes = { u"pharmacy"_s };
    // The position in this list is the buttonIndex of the click events: 0 is the order link, 1 the
    // store. The store button has no address and is still kept, hence two buttons in the saved ad.
    v.buttons = { { u"اطلب الآن"_s, u"external"_s, u"https://shifa.example.sy/order"_s },
        { u"المتجر"_s, u"platform_store"_s, {} } };
    const auto draft = std::make_shared<ad_form::Draft>();
    const QJsonObject saved
        = await(ad_form::save(*api, draft, *ad_form::buildBody(v).body, ad_form::Media { pngBytes(500), u"a.png"_s }));
    const QString id = *draft->id();
    EXPECT_EQ(saved[u"buttons"_s].toArray().size(), 2);
    // A saved ad is only a draft; it has to be published before a shop is offered it.
    await(api->platformAdminPublishAd(id));

    // Offered to the pharmacy's staff, and to no other kind of shop.
    const QString owner = token(s(seed::kPharmacyOwnerPhone));
    const QString employee = token(u"+963900000013"_s);
    EXPECT_EQ(call("GET", u"/me/ads/active"_s, std::nullopt, owner).object()[u"id"_s].toString(), id);
    EXPECT_NE(call("GET", u"/me/ads/active"_s, std::nullopt, token(s(seed::kOwnerPhone))).object()[u"id"_s], id);

    // Sends an event as a shop's user would. A click on a button carries its buttonIndex, a click
    // without one sends an empty object, and a view or a dismiss sends no body.
    const auto shopEvent = [&](const QString &who, const QString &kind, std::optional<int> button = std::nullopt) {
        const QJsonValue body = button ? QJsonValue(QJsonObject { { u"buttonIndex"_s, *button } }) : QJsonValue();
        const auto reply = call("POST", u"/me/ads/"_s + id + u"/"_s + kind,
            button || kind == u"click"_s ? std::optional<QJsonValue>(button ? body : QJsonObject()) : std::nullopt,
            who);
        EXPECT_LT(reply.status, 300) << kind.toStdString() << reply.body.constData();
    };
    // Three views by two people give views 3 and uniqueViews 2. Of the two clicks only the owner's
    // names a button, so clicks is 2 while buttonClicks holds a single entry for index 1 and none
    // for button 0.
    shopEvent(owner, u"view"_s);
    shopEvent(owner, u"view"_s);
    shopEvent(employee, u"view"_s);
    shopEvent(owner, u"click"_s, 1);
    shopEvent(employee, u"click"_s);
    shopEvent(employee, u"dismiss"_s);

    const QJsonObject stats = await(api->platformAdminAdStats(id));
    EXPECT_EQ(stats[u"ad"_s][u"title"_s].toString(), u"عرض الصيدليات"_s);
    // The pharmacy's active staff: its owner and its employee.
    EXPECT_EQ(stats[u"targetedUsers"_s].toInt(), 2);
    EXPECT_EQ(stats[u"views"_s].toInt(), 3);
    EXPECT_EQ(stats[u"uniqueViews"_s].toInt(), 2);
    EXPECT_EQ(stats[u"clicks"_s].toInt(), 2);
    EXPECT_EQ(stats[u"dismisses"_s].toInt(), 1);
    EXPECT_EQ(stats[u"buttonClicks"_s].toArray(), QJsonArray { object(R"({"buttonIndex": 1, "clicks": 1})") });
    // The list repeats the same counts in short form: the ad itself and the clicks per button
    // appear in the full statistics only.
    const QJsonObject summary = call("GET", u"/platform/ads"_s).array()[0][u"summary"_s].toObject();
    EXPECT_EQ(summary, object(R"({"targetedUsers": 2, "views": 3, "uniqueViews": 2, "clicks": 2, "dismisses": 1})"));
}

TEST_F(PlatformAdminStandinTest, CompaniesAreListedAndEdited)
{
    const QJsonArray companies = call("GET", u"/companies"_s).array();
    QStringList ids;
    for (const QJsonValue &c : companies)
        ids << c[u"id"_s].toString();
    // Only the presence of the seeded companies is checked, so a further one in the seed would not
    // break this.
    for (const char *id : { seed::kGrocery, seed::kPharmacy, seed::kMobile, seed::kOther })
        EXPECT_TRUE(ids.contains(s(id))) << id;

    const QString path = u"/companies/"_s + s(seed::kPharmacy);
    // An update may clear a contact with null, and the server trims what it stores: the phone goes
    // out with blanks around it and comes back without them.
    const auto saved
        = call("PATCH", path, object(R"({"name": "صيدلية الشفاء & الأمل", "type": "pharmacy", "status": "pending",
                   "contactEmail": null, "contactPhone": " +963113334455 "})"));
    ASSERT_EQ(saved.status, 200) << saved.body.constData();
    EXPECT_EQ(saved.object()[u"status"_s], u"pending"_s);
    EXPECT_TRUE(saved.object()[u"contactEmail"_s].isNull());
    EXPECT_EQ(saved.object()[u"contactPhone"_s], u"+963113334455"_s);

    // One wrong field per body, so that a 422 can only come from that field. The unknown company
    // below gets a valid body for the same reason: its 404 is about the company.
    for (const char *body :
        { R"({"status": "closed"})", R"({"type": "shop"})", R"({"name": "  "})", R"({"contactEmail": "no-at-sign"})" })
        EXPECT_EQ(call("PATCH", path, object(body)).status, 422) << body;
    EXPECT_EQ(call("PATCH", u"/companies/co-nowhere"_s, object(R"({"status": "active"})")).status, 404);
}

TEST_F(PlatformAdminStandinTest, ASuspendedCompanyIsStoppedAtOnceButNeverTheOperator)
{
    // The session is opened before the suspension, because the point is what happens to tokens
    // that are already in someone's hands.
    const QJsonObject held = standin().signIn(s(seed::kPharmacyOwnerPhone));
    const QString access = held[u"accessToken"_s].toString();
    const QString refresh = held[u"refreshToken"_s].toString();
    // Shows that the token worked, so the 401 after the suspension can only come from the
    // suspension.
    ASSERT_EQ(call("GET", u"/auth/me"_s, std::nullopt, access).status, 200);

    ASSERT_EQ(call("PATCH", u"/companies/"_s + s(seed::kPharmacy), object(R"({"status": "suspended"})")).status, 200);
    // A held access token gets 401, while signing in with the right password and refreshing get
    // 403: the person is known but may not come in.
    EXPECT_EQ(call("GET", u"/auth/me"_s, std::nullopt, access).status, 401);
    EXPECT_EQ(standin()
                  .call("POST", u"/auth/login"_s,
                      QJsonObject { { u"phone"_s, s(seed::kPharmacyOwnerPhone) }, { u"password"_s, u"demo1234"_s } })
                  .status,
        403);
    EXPECT_EQ(standin().call("POST", u"/auth/refresh"_s, QJsonObject { { u"refreshToken"_s, refresh } }).status, 403);
    // Another company's staff go on working.
    EXPECT_EQ(call("GET", u"/auth/me"_s, std::nullopt, token(s(seed::kOwnerPhone))).status, 200);

    // The operator, attached to the grocery, suspends it and keeps working and signing in.
    const QJsonObject opSession = standin().signIn(s(seed::kOperatorPhone));
    ASSERT_EQ(call("PATCH", u"/companies/"_s + s(seed::kGrocery), object(R"({"status": "suspended"})")).status, 200);
    // The grocery's owner is stopped, which proves the suspension took hold; the operator's calls
    // below succeed in spite of it.
    EXPECT_EQ(call("GET", u"/auth/me"_s, std::nullopt, token(s(seed::kOwnerPhone))).status, 401);
    EXPECT_EQ(call("GET", u"/companies"_s).status, 200);
    EXPECT_EQ(standin()
                  .call("POST", u"/auth/refresh"_s,
                      QJsonObject { { u"refreshToken"_s, opSession[u"refreshToken"_s].toString() } })
                  .status,
        200);
    EXPECT_EQ(standin()
                  .call("POST", u"/auth/login"_s,
                      QJsonObject { { u"phone"_s, s(seed::kOperatorPhone) }, { u"password"_s, u"demo1234"_s } })
                  .status,
        200);

    // Back to active, the held token works again.
    ASSERT_EQ(call("PATCH", u"/companies/"_s + s(seed::kPharmacy), object(R"({"status": "active"})")).status, 200);
    // The very token that got 401 is accepted once more, so a suspension does not use it up: the
    // company's status is looked at when the token is used.
    EXPECT_EQ(call("GET", u"/auth/me"_s, std::nullopt, access).status, 200);
}

} // namespace
