// The shops' side of the operator's ads: the strict reading of an ad, the service that keeps one ad
// from showing twice in a run, the stand-in's choice of the ad to show (audience, period, status,
// frequency on the server's clock, priority) and the events it records.
#include "data/api_client.h"
#include "seed_ids.h"
#include "seed_ids_ads.h"
#include "services/ads_service.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::await;
namespace seed = standin::seed;

using testing_support::obj;
using testing_support::s;

namespace {

const QString kBase = u"http://127.0.0.1:9/api"_s;

// The outcome of tryParse: "none", "error" (a type error), or the ad.
struct Parsed {
    // When this is true, ad is empty. Both false and empty means the reader turned the object down
    // without raising an error, which the tables call "none".
    bool error = false;
    std::optional<PlatformAd> ad;
};

// Only AdFormatError becomes an outcome here; an exception of another type escapes and fails the
// test instead of passing for a type error.
Parsed parse(const QJsonObject &object)
{
    try {
        return { false, PlatformAd::tryParse(object, kBase) };
    } catch (const AdFormatError &) {
        return { true, std::nullopt };
    }
}

// Merges the given fields over a minimal ad that parses. insert() replaces a key that is already
// there, so a case can override a default, but it can't drop one: a case that needs a key missing
// has to call remove() on the result.
QJsonObject withFields(const char *fields)
{
    QJsonObject ad = obj(R"({"id": "a1", "title": "T", "contentType": "image", "displayMode": "sticky"})");
    const QJsonObject extra = obj(fields);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        ad.insert(it.key(), it.value());
    return ad;
}

} // namespace

TEST(AdParse, MinimalAdHasNothingOptional)
{
    const Parsed p = parse(withFields("{}"));
    ASSERT_TRUE(p.ad);
    EXPECT_EQ(p.ad->id, "a1"_L1);
    EXPECT_FALSE(p.ad->body);
    EXPECT_FALSE(p.ad->mediaUrl);
    EXPECT_FALSE(p.ad->autoDismissSeconds);
    EXPECT_TRUE(p.ad->dismissible);
    EXPECT_TRUE(p.ad->buttons.isEmpty());
    // No object at all reads as no ad, not as a type error.
    EXPECT_FALSE(PlatformAd::tryParse(std::nullopt, kBase));
}

// A wrong type has two outcomes. In a field the ad can't do without, such as a numeric id, it
// yields no ad; in an optional one, such as body 3, it is an error. Buttons follow an order as
// well: one that can't be used is skipped before its style is looked at, so style 4 without a url
// leaves an ad with 0 buttons, while the same style on a button with a url is an error.
TEST(AdParse, EdgeCasesFromTheTable)
{
    struct Case {
        const char *name;
        QJsonObject ad;
        const char *outcome; // "ad", "none" or "error"
        // Compared only when an ad was read, so the "none" and "error" rows leave it at 0.
        int buttons = 0;
    };
    QJsonObject numericId = withFields("{}");
    numericId.insert(u"id"_s, 12);
    QJsonObject noMode = withFields("{}");
    noMode.remove(u"displayMode"_s);
    const Case cases[] = {
        { "numeric id", numericId, "none" },
        { "no display mode", noMode, "none" },
        { "label only", withFields(R"({"buttons": [{"label": "X"}]})"), "ad", 0 },
        { "store button without url", withFields(R"({"buttons": [{"label": "S", "target": "platform_store"}]})"), "ad",
            1 },
        { "numeric label skipped", withFields(R"({"buttons": [{"label": 5, "url": "https://x.sy"}]})"), "ad", 0 },
        { "non-objects skipped", withFields(R"({"buttons": ["text", null]})"), "ad", 0 },
        { "buttons not a list", withFields(R"({"buttons": {"label": "X"}})"), "ad", 0 },
        { "numeric url", withFields(R"({"buttons": [{"label": "X", "url": 5}]})"), "error" },
        { "numeric target", withFields(R"({"buttons": [{"label": "X", "url": "https://x.sy", "target": 1}]})"),
            "error" },
        { "text seconds", withFields(R"({"autoDismissSeconds": "8"})"), "error" },
        { "numeric body", withFields(R"({"body": 3})"), "error" },
        { "numeric media", withFields(R"({"mediaUrl": 3})"), "error" },
        { "style on a skipped button", withFields(R"({"buttons": [{"label": "X", "style": 4}]})"), "ad", 0 },
        { "style on a kept button", withFields(R"({"buttons": [{"label": "X", "url": "https://x.sy", "style": 4}]})"),
            "error" },
        { "null style on a kept button",
            withFields(R"({"buttons": [{"label": "X", "url": "https://x.sy", "style": null}]})"), "ad", 1 },
        { "unknown target kept as external",
            withFields(R"({"buttons": [{"label": "", "url": "https://x.sy", "target": "x"}]})"), "ad", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.ad);
        // The QByteArray makes this compare the text; == between two plain C strings would compare
        // their addresses.
        EXPECT_EQ(p.error, QByteArray(c.outcome) == "error");
        EXPECT_EQ(p.ad.has_value(), QByteArray(c.outcome) == "ad");
        if (p.ad) {
            EXPECT_EQ(p.ad->buttons.size(), c.buttons);
        }
    }
}

// Seconds lose their fraction towards zero: 10.6 gives 10, and -2.5 gives -2 where rounding down
// would give -3. Only a JSON false makes an ad not dismissible; the text "false", null and 0 all
// leave it true. An empty media address counts as none, and a full one is kept as it came.
TEST(AdParse, ValuesAreReadAsTheServerMeansThem)
{
    struct Case {
        const char *fields;
        std::optional<int> seconds;
        bool dismissible;
        std::optional<QString> media;
    };
    const Case cases[] = {
        { R"({"autoDismissSeconds": 10.6})", 10, true, std::nullopt },
        { R"({"autoDismissSeconds": -2.5})", -2, true, std::nullopt },
        { R"({"autoDismissSeconds": null, "dismissible": false})", std::nullopt, false, std::nullopt },
        { R"({"dismissible": "false"})", std::nullopt, true, std::nullopt },
        { R"({"dismissible": null})", std::nullopt, true, std::nullopt },
        { R"({"dismissible": 0})", std::nullopt, true, std::nullopt },
        { R"({"mediaUrl": ""})", std::nullopt, true, std::nullopt },
        { R"({"mediaUrl": "/media/ads/a.png"})", std::nullopt, true, u"http://127.0.0.1:9/media/ads/a.png"_s },
        { R"({"mediaUrl": "https://cdn.example/a.png"})", std::nullopt, true, u"https://cdn.example/a.png"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        const Parsed p = parse(withFields(c.fields));
        // Must be an ASSERT, since the lines below dereference the ad.
        ASSERT_TRUE(p.ad);
        EXPECT_EQ(p.ad->autoDismissSeconds, c.seconds);
        EXPECT_EQ(p.ad->dismissible, c.dismissible);
        EXPECT_EQ(p.ad->mediaUrl, c.media);
    }
    const Parsed store = parse(withFields(R"({"buttons": [{"label": "S", "target": "platform_store"}]})"));
    ASSERT_TRUE(store.ad);
    EXPECT_TRUE(store.ad->buttons[0].opensPlatformStore());
    // A null and an empty QString compare equal, so this accepts either for a store button that
    // came without a url.
    EXPECT_EQ(store.ad->buttons[0].url, QString());
}

class AdsStandinTest : public SharedStandinTest
{
protected:
    // The order matters: resetting brings back the seeded ads, and the delete then clears them, so
    // a test starts with no ads but those it publishes. The process is shared between tests, so
    // without this the ads of one test would compete in the next.
    void SetUp() override
    {
        resetData();
        standin().call("DELETE", u"/_control/ads"_s);
    }

    // Fills in only the keys the caller left out, so a case can still publish a paused or draft
    // ad. The id comes from the reply, which lets a test publish an ad without choosing one.
    static QString publish(QJsonObject ad)
    {
        if (!ad.contains(u"status"_s))
            ad.insert(u"status"_s, u"active"_s);
        for (const char *key : { "title", "contentType", "displayMode" }) {
            if (!ad.contains(QLatin1String(key)))
                ad.insert(QLatin1String(key), key == QByteArray("title") ? u"إعلان"_s : u"sticky"_s);
        }
        const StandinProcess::Reply reply = standin().call("POST", u"/_control/ads"_s, ad);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. The reply's body is printed on failure.
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object().value(u"id"_s).toString();
    }
    // The server answers 200 with a JSON null when no ad fits; that becomes "none" so tables can
    // compare plain text. Asking does not count as a view: only the view event uses up an ad's
    // frequency.
    static QString activeFor(const char *phone)
    {
        const StandinProcess::Reply reply = standin().call("GET", u"/me/ads/active"_s, std::nullopt, token(s(phone)));
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.json().isNull() ? u"none"_s : reply.object().value(u"id"_s).toString();
    }
    // Leaving body out sends none at all, which is a different request from an empty JSON object;
    // the click cases try both.
    static StandinProcess::Reply event(
        const QString &id, const char *name, const char *phone, const std::optional<QJsonValue> &body = std::nullopt)
    {
        return standin().call("POST", u"/me/ads/"_s + id + u'/' + QLatin1String(name), body, token(s(phone)));
    }
};

TEST_F(AdsStandinTest, ChoosesTheAdThatFitsTheUserNow)
{
    const QString past = u"2020-01-01T00:00:00.000Z"_s;
    const QString future = u"2999-01-01T00:00:00.000Z"_s;
    struct Case {
        const char *name;
        std::vector<QJsonObject> ads;
        const char *grocery; // the id the grocery owner gets, or "none"
        const char *pharmacy;
    };
    // In the priority case the winner, 9, is published between 1 and the text "5", so neither the
    // first nor the last ad published would pass by its position.
    const std::vector<Case> cases = {
        { "by type",
            { QJsonObject { { u"id"_s, u"ph"_s }, { u"audience"_s, u"by_type"_s },
                { u"companyTypes"_s, QJsonArray { u"pharmacy"_s } } } },
            "none", "ph" },
        { "specific company",
            { QJsonObject { { u"id"_s, u"sp"_s }, { u"audience"_s, u"specific"_s },
                { u"companyIds"_s, QJsonArray { s(seed::kGrocery) } } } },
            "sp", "none" },
        { "paused and draft never",
            { QJsonObject { { u"id"_s, u"p"_s }, { u"status"_s, u"paused"_s } },
                QJsonObject { { u"id"_s, u"d"_s }, { u"status"_s, u"draft"_s } } },
            "none", "none" },
        { "outside the period never",
            { QJsonObject { { u"id"_s, u"old"_s }, { u"endsAt"_s, past } },
                QJsonObject { { u"id"_s, u"later"_s }, { u"startsAt"_s, future } },
                QJsonObject { { u"id"_s, u"now"_s }, { u"startsAt"_s, past }, { u"endsAt"_s, future } } },
            "now", "now" },
        { "highest priority first",
            { QJsonObject { { u"id"_s, u"low"_s }, { u"priority"_s, 1 } },
                QJsonObject { { u"id"_s, u"high"_s }, { u"priority"_s, 9 } },
                QJsonObject { { u"id"_s, u"mid"_s }, { u"priority"_s, u"5"_s } } },
            "high", "high" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp clears the ads once per test, not per case; without this, ads of earlier cases
        // would still be candidates.
        standin().call("DELETE", u"/_control/ads"_s);
        for (const QJsonObject &ad : c.ads)
            publish(ad);
        EXPECT_EQ(activeFor(seed::kOwnerPhone), s(c.grocery));
        EXPECT_EQ(activeFor(seed::kPharmacyOwnerPhone), s(c.pharmacy));
    }
}

// The priorities 3, 2 and 1 stack the ads so that using up one uncovers the next: once, then
// daily, then always. An every_open ad stays on offer after its view.
TEST_F(AdsStandinTest, FrequencyFollowsThisUsersViews)
{
    const QString once
        = publish({ { u"id"_s, u"once"_s }, { u"frequency"_s, u"once_per_user"_s }, { u"priority"_s, 3 } });
    const QString daily
        = publish({ { u"id"_s, u"daily"_s }, { u"frequency"_s, u"once_per_day"_s }, { u"priority"_s, 2 } });
    const QString always
        = publish({ { u"id"_s, u"always"_s }, { u"frequency"_s, u"every_open"_s }, { u"priority"_s, 1 } });

    EXPECT_EQ(activeFor(seed::kOwnerPhone), once);
    ASSERT_EQ(event(once, "view", seed::kOwnerPhone).status, 200);
    EXPECT_EQ(activeFor(seed::kOwnerPhone), daily);
    // Another user of the same shop has seen nothing yet.
    EXPECT_EQ(activeFor(seed::kManagerPhone), once);

    // A dismiss or a click is not a view.
    ASSERT_EQ(event(daily, "dismiss", seed::kOwnerPhone).status, 200);
    EXPECT_EQ(activeFor(seed::kOwnerPhone), daily);
    ASSERT_EQ(event(daily, "view", seed::kOwnerPhone).status, 200);
    EXPECT_EQ(activeFor(seed::kOwnerPhone), always);
    ASSERT_EQ(event(always, "view", seed::kOwnerPhone).status, 200);
    EXPECT_EQ(activeFor(seed::kOwnerPhone), always);

    // A day later the daily ad is due again and outranks always (2 over 1). The once_per_user ad
    // has the highest priority but stays used up, so getting daily here checks both rules.
    standin().advanceClock(std::chrono::hours(24));
    const StandinProcess::Reply nextDay
        = standin().call("GET", u"/me/ads/active"_s, std::nullopt, standin().accessToken(s(seed::kOwnerPhone)));
    EXPECT_EQ(nextDay.object().value(u"id"_s).toString(), daily);
    resetData();
}

// The ad has two buttons, so the valid indexes are 0 and 1, and 2 is the first one past the end. A
// click without an index is accepted; a negative, fractional or text index is refused with 422 and
// a message.
TEST_F(AdsStandinTest, EventsAreRecordedPerUserAndButton)
{
    const QString id = publish({ { u"buttons"_s,
        QJsonArray { QJsonObject { { u"label"_s, u"A"_s }, { u"url"_s, u"https://a.sy"_s } },
            QJsonObject { { u"label"_s, u"S"_s }, { u"target"_s, u"platform_store"_s } } } } });
    struct Case {
        std::optional<QJsonValue> body;
        int status;
    };
    const Case cases[] = {
        { std::nullopt, 200 },
        { QJsonObject {}, 200 },
        { QJsonObject { { u"buttonIndex"_s, 1 } }, 200 },
        { QJsonObject { { u"buttonIndex"_s, 2 } }, 422 },
        { QJsonObject { { u"buttonIndex"_s, -1 } }, 422 },
        { QJsonObject { { u"buttonIndex"_s, 0.5 } }, 422 },
        { QJsonObject { { u"buttonIndex"_s, u"0"_s } }, 422 },
    };
    for (const Case &c : cases) {
        const StandinProcess::Reply reply = event(id, "click", seed::kEmployeePhone, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        if (c.status == 422) {
            EXPECT_FALSE(reply.message().isEmpty());
        }
    }
    EXPECT_EQ(event(u"no-such-ad"_s, "view", seed::kEmployeePhone).status, 404);
    EXPECT_EQ(event(id, "view", seed::kOperatorPhone).status, 200);
}

TEST_F(AdsStandinTest, SeedOffersTheGroceryAndThePharmacyTheirOwnAds)
{
    // SetUp has deleted the seeded ads, so they are put back here before being asked for.
    resetData();
    EXPECT_EQ(activeFor(seed::kOwnerPhone), s(seed::kGroceryAd));
    EXPECT_EQ(activeFor(seed::kPharmacyOwnerPhone), s(seed::kPharmacyAd));
    EXPECT_EQ(activeFor(seed::kMobileOwnerPhone), u"none"_s);
    const QJsonObject ad
        = standin().call("GET", u"/me/ads/active"_s, std::nullopt, token(s(seed::kOwnerPhone))).object();
    // The shops see the ad, not the operator's targeting.
    EXPECT_FALSE(ad.contains(u"audience"_s));
    EXPECT_FALSE(ad.contains(u"frequency"_s));
    const std::optional<PlatformAd> parsed = PlatformAd::tryParse(ad, standin().baseUrl());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->buttons.size(), 2);
    EXPECT_TRUE(parsed->buttons[1].opensPlatformStore());
    EXPECT_TRUE(parsed->mediaUrl->startsWith(standin().rootUrl()));
}

TEST_F(AdsStandinTest, ServiceNeverShowsTheLastAdAgainAndSwallowsFailures)
{
    publish({ { u"id"_s, u"a1"_s }, { u"frequency"_s, u"every_open"_s } });
    ApiClient api(standin().baseUrl());
    // Replaces the wait between retries with a coroutine that finishes at once, so the failing
    // requests below don't slow the test.
    api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    api.accessToken = token(s(seed::kOwnerPhone));
    QObject owner;
    AdsService &ads = AdsService::of(owner);
    // Asking twice with the same owner gives the same service, so lastShownId is shared by whoever
    // asks through that owner.
    EXPECT_EQ(&AdsService::of(owner), &ads);

    std::optional<PlatformAd> first = await(ads.fetchActiveAd(api));
    ASSERT_TRUE(first);
    // The ad is every_open, so the server would offer it again; the empty result next comes from
    // the service comparing ids. Fetching does not set this field: whoever shows the ad does.
    ads.lastShownId = first->id;
    EXPECT_FALSE(await(ads.fetchActiveAd(api)));

    // Forgets the shown ad, or the fetches below could come back empty for that reason and hide
    // what the faults do.
    ads.lastShownId.reset();
    struct Fault {
        const char *name;
        StandinProcess::Fault fault;
    };
    // Each fault breaks the answer at a later stage: the HTTP status, the JSON text, the shape of
    // the value, then the type of one field, which makes the reader throw. All four must end as no
    // ad, with no exception reaching the caller.
    const Fault faults[] = {
        { "server error", { .method = "GET", .path = "/api/me/ads/active", .status = 500, .times = -1 } },
        { "not JSON", { .method = "GET", .path = "/api/me/ads/active", .malformed = true, .times = -1 } },
        { "a list", { .method = "GET", .path = "/api/me/ads/active", .times = -1, .body = QJsonArray { 1 } } },
        { "bad field",
            { .method = "GET", .path = "/api/me/ads/active", .times = -1, .body = withFields(R"({"body": 3})") } },
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        standin().injectFault(f.fault);
        EXPECT_FALSE(await(ads.fetchActiveAd(api)));
        standin().clearFaults();
    }
    // With the faults gone the same service finds the ad again, which shows that the failures left
    // nothing behind and that the empty results came from the faults.
    EXPECT_TRUE(await(ads.fetchActiveAd(api)));
}
