// The operator's ads as the shops see them: the one ad a member of staff should see now, and the
// view, dismiss and click events their program sends back.
//
// Every device asks for the active ad once a minute, so the choice reads the ads (a few hundred at
// most) whole but never walks the events: one indexed query gives this user's views per ad.

#include "ads.h"
#include "api.h"
#include "platform_ads.h"
#include "routes.h"
#include "seed_ids_ads.h"
#include "store.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

using namespace Qt::StringLiterals;

// Bodies are stored as blobs, which SQLite's JSON functions refuse; the cast makes them text. The
// store indexes a user's view events by these same expressions.
#define AD_EVENT_FIELD(name) "json_extract(CAST(body AS TEXT), '$." name "')"

// The latest view time ("at") of each ad by this user.
QHash<QString, QString> lastViews(Store &store, const QString &userId)
{
    // MAX compares the "at" values as text, so it finds the latest view only while they all share
    // one fixed-width ISO form; recordEvent writes them through isoTime. SQLite uses an expression
    // index only when the query spells the expression the same way, so a change to AD_EVENT_FIELD
    // must be made in the index as well.
    SQLite::Statement st(store.db(),
        "SELECT " AD_EVENT_FIELD("adId") ", MAX(" AD_EVENT_FIELD(
            "at") ") FROM docs "
                  "WHERE collection = 'platform_ad_events' AND " AD_EVENT_FIELD("userId") " = ? AND " AD_EVENT_FIELD(
                      "event") " = 'view' AND deleted_at IS NULL GROUP BY 1");
    st.bind(1, userId.toStdString());
    QHash<QString, QString> out;
    while (st.executeStep())
        out.insert(
            QString::fromStdString(st.getColumn(0).getString()), QString::fromStdString(st.getColumn(1).getString()));
    // An ad the user has not viewed has no key here, and activeAd turns that absence into an empty
    // optional.
    return out;
}

// A missing or non-array list reads as empty and matches nothing. An item that is not a string
// reads as an empty text, so callers must rule out an empty value first, as audienceMatches does.
bool listHolds(const QJsonValue &list, const QString &value)
{
    const QJsonArray items = list.toArray();
    return std::any_of(items.begin(), items.end(), [&value](const QJsonValue &v) { return v.toString() == value; });
}

// A user with no company, or whose company has no known type, still gets the ads meant for
// everyone but none of the targeted ones.
bool audienceMatches(const QJsonObject &ad, const QString &companyId, const QString &companyType)
{
    const QString audience = text(ad, u"audience"_s);
    if (audience == u"by_type"_s)
        return !companyType.isEmpty() && listHolds(ad.value(u"companyTypes"_s), companyType);
    if (audience == u"specific"_s)
        return !companyId.isEmpty() && listHolds(ad.value(u"companyIds"_s), companyId);
    return true; // "all", and an ad saved without an audience
}

// The start is included and the end is not: with a period from 1000 to 2000, an ad shows at 1000
// and is gone at 2000. A time that is missing or does not parse leaves its side open.
bool inPeriod(const QJsonObject &ad, qint64 now)
{
    const auto starts = parseIsoTime(text(ad, u"startsAt"_s));
    const auto ends = parseIsoTime(text(ad, u"endsAt"_s));
    return (!starts || *starts <= now) && (!ends || now < *ends);
}

// Works from view events alone; a dismiss or a click does not use up an ad's turn.
bool frequencyAllows(const QJsonObject &ad, const std::optional<QString> &lastView, qint64 now)
{
    if (!lastView)
        return true;
    const QString frequency = text(ad, u"frequency"_s);
    if (frequency == u"once_per_user"_s)
        return false;
    // The day is the shop's calendar day, not 24 hours: an ad seen at 23:50 may show again at
    // 00:10. Both sides are isoTime texts, so comparing them as text follows time order. A view
    // exactly at the day's start counts as today's.
    if (frequency == u"once_per_day"_s)
        return *lastView < isoTime(shopDayStart(shopDay(now)));
    return true; // "every_open"
}

// What the shops' program reads of an ad; the operator's fields (audience, counts) stay behind.
QJsonObject forShop(const QJsonObject &ad)
{
    // A field reaches the shops only if it is named here, so a new ad field needs a new entry. A
    // field the ad lacks is left out of the reply rather than sent as null.
    static const char *const kKeys[] = { "id", "title", "contentType", "displayMode", "body", "mediaUrl",
        "autoDismissSeconds", "dismissible", "buttons" };
    QJsonObject out;
    for (const char *key : kKeys) {
        const QString name = QString::fromLatin1(key);
        if (ad.contains(name))
            out.insert(name, ad.value(name));
    }
    return out;
}

// Narrows the ads by status, period and audience, sorts what is left, then returns the first one
// the user's past views allow. Choosing writes nothing: the same ad keeps coming back until the
// program posts a view event.
Reply activeAd(Context &ctx)
{
    Store &store = ctx.store();
    const qint64 now = store.now();
    QString companyType;
    if (!ctx.companyId().isEmpty()) {
        if (auto company = store.findAnywhere(u"companies"_s, ctx.companyId()))
            companyType = text(*company, u"type"_s);
    }
    std::vector<QJsonObject> candidates;
    for (QJsonObject &ad : store.all(platform::ads(), QString())) {
        if (text(ad, u"status"_s) == u"active"_s && inPeriod(ad, now)
            && audienceMatches(ad, ctx.companyId(), companyType))
            candidates.push_back(std::move(ad));
    }
    if (candidates.empty())
        return Reply::null();
    // Highest priority first; among equals the older ad, as the list stands.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // An ad without a readable priority ranks as 0, so below any positive one and above a
        // negative one.
        return readNumber(a.value(u"priority"_s)).value_or(0) > readNumber(b.value(u"priority"_s)).value_or(0);
    });
    // Queried only once some ad has passed the other tests, so a request with no candidates never
    // touches the events.
    const QHash<QString, QString> views = lastViews(store, ctx.userId());
    for (const QJsonObject &ad : candidates) {
        const QString id = text(ad, u"id"_s);
        const auto seen = views.constFind(id);
        // A blocked ad gives way to the next: of two ads with priorities 5 and 3, the second is
        // returned once the first has used up its showing.
        if (frequencyAllows(ad, seen == views.constEnd() ? std::nullopt : std::optional<QString>(*seen), now))
            return Reply::json(forShop(ad));
    }
    return Reply::null();
}

// The ad has to exist, but its status and period are not looked at, so a dismissal that arrives
// just after an ad ends is still recorded.
Reply recordEvent(Context &ctx, const QString &event)
{
    const QString adId = ctx.param(u"id"_s);
    const std::optional<QJsonObject> ad = ctx.store().find(platform::ads(), QString(), adId);
    if (!ad)
        throw HttpError(404, msg::notFound());
    // lastViews reads adId, userId, event and at by these names. The time comes from the store's
    // clock, not from the sender.
    QJsonObject doc { { u"adId"_s, adId }, { u"companyId"_s, ctx.companyId() }, { u"userId"_s, ctx.userId() },
        { u"event"_s, event }, { u"at"_s, isoTime(ctx.store().now()) } };
    if (event == u"click"_s) {
        const QJsonValue index = ctx.body().value(u"buttonIndex"_s);
        if (!isAbsent(index)) {
            // Anything but a number becomes -1 and fails the check below. For an ad with two
            // buttons, 0 and 1 pass, while 2, 1.5 and -1 are refused with 422. A click with no
            // index at all is accepted.
            const double i = index.isDouble() ? index.toDouble() : -1;
            const qsizetype buttons = ad->value(u"buttons"_s).toArray().size();
            if (i < 0 || i != std::floor(i) || i >= double(buttons))
                throw HttpError(422, u"رقم الزر لا يطابق أي زر في الإعلان"_s);
            doc.insert(u"buttonIndex"_s, int(i));
        }
    }
    ctx.store().insert(platform::adEvents(), QString(), doc);
    return Reply::json(QJsonObject { { u"recorded"_s, true } });
}

// A banner picture of two colours with a light band, as a BMP file under the media folder.
QString bannerPicture(Store &store)
{
    constexpr int kWidth = 360, kHeight = 180;
    const QString dir = QDir(store.folder()).filePath(u"media/platform"_s);
    QDir().mkpath(dir);
    QByteArray bmp;
    auto le32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    // BMP rows must fill a multiple of 4 bytes. Here a row is 360 * 3 = 1080 bytes and the pixels
    // take 194400; a width of 361 would give 1083 and need one padding byte per row.
    const int pixels = kWidth * 3 * kHeight; // a width of 360 needs no row padding
    bmp.append("BM");
    // The file size: 14 bytes of file header, 40 of picture header and the pixels, 194454 in all.
    // The 54 written below is where the pixels start.
    le32(54 + pixels);
    le32(0);
    le32(54);
    le32(40);
    le32(kWidth);
    // A positive height means rows are stored bottom up, so y = 0 in the loop below is the
    // picture's lowest line.
    le32(kHeight);
    le16(1);
    le16(24);
    le32(0);
    le32(pixels);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The band covers rows 61 to 119.
            const bool band = y > kHeight / 3 && y < kHeight * 2 / 3;
            // The integer divisions keep each channel within a byte: red runs from 20 to 59, green
            // from 60 to 119 and blue from 110 to 189.
            const int r = band ? 250 : 20 + x * 40 / kWidth, g = band ? 214 : 60 + y * 60 / kHeight,
                      b = band ? 120 : 110 + x * 80 / kWidth;
            // A 24-bit BMP stores each pixel as blue, green, red.
            bmp.append(char(b));
            bmp.append(char(g));
            bmp.append(char(r));
        }
    }
    QFile file(QDir(dir).filePath(u"ad-banner.bmp"_s));
    if (file.open(QIODevice::WriteOnly))
        file.write(bmp);
    return u"/media/platform/ad-banner.bmp"_s;
}

} // namespace

void registerAdRoutes(Api &api)
{
    api.get(u"/me/ads/active"_s, Access::signedIn(), activeAd);
    // The lambda outlives this loop, so it must hold its own copy of the event name.
    for (const QString &event : { u"view"_s, u"dismiss"_s, u"click"_s })
        api.post(
            u"/me/ads/{id}/"_s + event, Access::signedIn(), [event](Context &ctx) { return recordEvent(ctx, event); });
}

void registerAdControlRoutes(Api &controlApi)
{
    controlApi.post(u"/ads"_s, Access::anyone(),
        [](Context &ctx) { return Reply::json(ctx.store().insert(platform::ads(), QString(), ctx.body())); });
    controlApi.del(u"/ads"_s, Access::anyone(), [](Context &ctx) {
        // The events go along with the ads; otherwise an ad added later under the same id would
        // inherit the old views.
        for (const QString &collection : { platform::ads(), platform::adEvents() }) {
            for (const QJsonObject &doc : ctx.store().all(collection, QString()))
                ctx.store().remove(collection, text(doc, u"id"_s));
        }
        return Reply::json(QJsonObject { { u"removed"_s, true } });
    });
}

void seedPlatformAds(Store &store)
{
    const QString now = isoTime(store.now());
    const qint64 day = 24LL * 60 * 60 * 1000;
    // The sum needs 64 bits: 90 days are 7776000000 milliseconds, more than an int holds.
    const QString endsAt = isoTime(store.now() + 90 * day);
    store.insert(platform::ads(), QString(),
        QJsonObject { { u"id"_s, QString::fromLatin1(seed::kGroceryAd) }, { u"title"_s, u"عروض الجملة لهذا الأسبوع"_s },
            { u"body"_s,
                u"خصومات تصل إلى **15٪** على الزيوت والسكر والأرز.\n- توصيل مجاني للطلبات فوق مليون ليرة\n- الدفع عند الاستلام متاح"_s },
            { u"contentType"_s, u"image"_s }, { u"mediaUrl"_s, bannerPicture(store) }, { u"audience"_s, u"by_type"_s },
            { u"companyTypes"_s, QJsonArray { u"grocery"_s } }, { u"companyIds"_s, QJsonArray() },
            { u"displayMode"_s, u"auto_dismiss"_s }, { u"autoDismissSeconds"_s, 15 }, { u"dismissible"_s, true },
            { u"frequency"_s, u"once_per_day"_s }, { u"priority"_s, 5 }, { u"startsAt"_s, now },
            { u"endsAt"_s, endsAt }, { u"status"_s, u"active"_s },
            { u"buttons"_s,
                QJsonArray { QJsonObject { { u"label"_s, u"تفاصيل العرض"_s }, { u"target"_s, u"external"_s },
                                 { u"url"_s, u"https://velmar.example/offers/wholesale"_s } },
                    QJsonObject { { u"label"_s, u"اطلب من المتجر"_s }, { u"target"_s, u"platform_store"_s } } } } });
    // With neither startsAt nor endsAt, this ad passes inPeriod at any time.
    store.insert(platform::ads(), QString(),
        QJsonObject { { u"id"_s, QString::fromLatin1(seed::kPharmacyAd) }, { u"title"_s, u"تنبيه للصيدليات"_s },
            { u"body"_s,
                u"\nيرجى مراجعة **تواريخ الصلاحية** قبل نهاية الشهر.\n   \n- أدوية الضغط: دفعة جديدة متوفرة\n- _الطلب_ عبر المتجر\n"_s },
            { u"contentType"_s, u"rich_text"_s }, { u"audience"_s, u"by_type"_s },
            { u"companyTypes"_s, QJsonArray { u"pharmacy"_s } }, { u"companyIds"_s, QJsonArray() },
            { u"displayMode"_s, u"sticky"_s }, { u"dismissible"_s, true }, { u"frequency"_s, u"once_per_user"_s },
            { u"priority"_s, 3 }, { u"status"_s, u"active"_s }, { u"buttons"_s, QJsonArray() } });
}

} // namespace standin
