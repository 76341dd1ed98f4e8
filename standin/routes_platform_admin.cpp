// The platform operator's routes: the ads that go out to the shops (their statistics read the events
// the shops' staff report) and the list of companies with their status. The operator works above
// every company, so nothing here is scoped to the caller's own one.
#include "media.h"
#include "platform_ads.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace standin {

namespace {
const QString kCompanies = QStringLiteral("companies");
const QString kUsers = QStringLiteral("users");

// An upload is refused only when its size is greater than the limit, so an image of exactly 5 *
// 1024 * 1024 = 5242880 bytes still passes.
constexpr qsizetype kMaxAdImageBytes = 5 * 1024 * 1024;
constexpr qsizetype kMaxAdVideoBytes = 25 * 1024 * 1024;

// requireCode compares against these lists exactly, case included, so "Image" is refused. The
// defaults in mergedAd have to stay members of their lists, or an ad created without those fields
// would fail validateAd.
const QStringList kContentTypes { QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("rich_text") };
const QStringList kAudiences { QStringLiteral("all"), QStringLiteral("by_type"), QStringLiteral("specific") };
const QStringList kDisplayModes { QStringLiteral("auto_dismiss"), QStringLiteral("sticky") };
const QStringList kFrequencies { QStringLiteral("once_per_user"), QStringLiteral("once_per_day"),
    QStringLiteral("every_open") };
const QStringList kTargets { QStringLiteral("external"), QStringLiteral("platform_store") };
const QStringList kCompanyStatuses { QStringLiteral("pending"), QStringLiteral("active"), QStringLiteral("suspended") };
// "general" is also the type targetedCompanies assumes for a company that has none, so renaming it
// here means changing it there too.
const QStringList kCompanyTypeCodes { QStringLiteral("grocery"), QStringLiteral("clothing"), QStringLiteral("pharmacy"),
    QStringLiteral("electronics"), QStringLiteral("mobile_shop"), QStringLiteral("home_goods"),
    QStringLiteral("bakery"), QStringLiteral("restaurant"), QStringLiteral("bookstore"), QStringLiteral("beauty"),
    QStringLiteral("general") };

// The keys the operator's form writes; anything else in a body is ignored.
const QStringList kAdKeys { QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("contentType"),
    QStringLiteral("audience"), QStringLiteral("companyTypes"), QStringLiteral("companyIds"),
    QStringLiteral("displayMode"), QStringLiteral("autoDismissSeconds"), QStringLiteral("dismissible"),
    QStringLiteral("frequency"), QStringLiteral("priority"), QStringLiteral("startsAt"), QStringLiteral("endsAt"),
    QStringLiteral("buttons") };

// Live documents of a collection whatever their company, in creation order.
std::vector<QJsonObject> allAnywhere(Store &store, const QString &collection)
{
    // Queried directly because the ordinary listing asks for one company. The rowid breaks ties
    // between documents created at the same moment, which keeps the order stable from call to
    // call.
    SQLite::Statement st(
        store.db(), "SELECT body FROM docs WHERE collection = ? AND deleted_at IS NULL ORDER BY created_at, rowid");
    st.bind(1, collection.toStdString());
    std::vector<QJsonObject> out;
    while (st.executeStep())
        out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object());
    return out;
}

// Ads are filed under the empty company id, so that is where the lookup goes. A missing ad ends
// the request with 404, and callers can use the result without checking it.
QJsonObject requireAd(Store &store, const QString &id)
{
    auto ad = store.find(platform::ads(), QString(), id);
    if (!ad)
        throw HttpError(404, msg::notFound());
    return *ad;
}

// Gives the number only if it is whole and within both bounds, which are inclusive. With 1 to 60,
// the value 60 passes, 0 is out of range, and 60.5 fails because its whole part, 60, differs from
// it.
std::optional<qint64> wholeIn(const QJsonValue &value, qint64 low, qint64 high)
{
    const auto n = readNumber(value);
    if (!n || *n != qint64(*n) || *n < low || *n > high)
        return std::nullopt;
    return qint64(*n);
}

// Both a web scheme and a host are needed: a bare path such as "/sale" has no scheme, and
// "mailto:" is the wrong one. The scheme is lowered before comparing.
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Does not return. Code after a failed check relies on that, as in storeAdMedia, where the
// iterator and the sniffed kind are dereferenced once their checks have passed.
void refuse(const QString &message)
{
    throw HttpError(422, message);
}

// A missing or non-string value reads as an empty string, which is in none of the lists, so it is
// refused in the same way as an unknown code. It serves both for an ad and for one of its buttons.
void requireCode(const QJsonObject &ad, const QString &key, const QStringList &codes)
{
    if (!codes.contains(ad.value(key).toString()))
        refuse(QStringLiteral("قيمة غير معروفة في الحقل %1").arg(key));
}

// The whole ad as it would be stored: refused with the first thing wrong in it.
void validateAd(const QJsonObject &ad)
{
    // The checks expect the result of mergedAd, with defaults already filled in. Given a raw body
    // they would refuse fields that the operator was free to leave out.
    if (ad.value(QStringLiteral("title")).toString().trimmed().isEmpty())
        refuse(QStringLiteral("عنوان الإعلان مطلوب"));
    requireCode(ad, QStringLiteral("contentType"), kContentTypes);
    requireCode(ad, QStringLiteral("audience"), kAudiences);
    requireCode(ad, QStringLiteral("displayMode"), kDisplayModes);
    requireCode(ad, QStringLiteral("frequency"), kFrequencies);
    const QString audience = ad.value(QStringLiteral("audience")).toString();
    // A target list is required only under the audience that reads it. An ad for "all" may
    // therefore keep an empty or a leftover list.
    if (audience == QLatin1String("by_type") && ad.value(QStringLiteral("companyTypes")).toArray().isEmpty())
        refuse(QStringLiteral("يجب اختيار نوع متجر واحد على الأقل"));
    if (audience == QLatin1String("specific") && ad.value(QStringLiteral("companyIds")).toArray().isEmpty())
        refuse(QStringLiteral("يجب اختيار شركة واحدة على الأقل"));
    // The seconds matter only for an ad that closes by itself, so a sticky one is not held to the
    // range.
    if (ad.value(QStringLiteral("displayMode")).toString() == QLatin1String("auto_dismiss")
        && !wholeIn(ad.value(QStringLiteral("autoDismissSeconds")), 1, 60))
        refuse(QStringLiteral("ثواني الاختفاء التلقائي يجب أن تكون بين 1 و60"));
    if (!wholeIn(ad.value(QStringLiteral("priority")), 0, 1000))
        refuse(QStringLiteral("الأولوية يجب أن تكون بين 0 و1000"));
    // Either end of the showing period may be left out; one that is given has to be a string that
    // parses as a time.
    for (const QString &key : { QStringLiteral("startsAt"), QStringLiteral("endsAt") }) {
        const QJsonValue v = ad.value(key);
        if (!isAbsent(v) && (!v.isString() || !parseIsoTime(v.toString())))
            refuse(QStringLiteral("تاريخ العرض غير صالح"));
    }
    const QJsonArray buttons = ad.value(QStringLiteral("buttons")).toArray();
    if (buttons.size() > 3)
        refuse(QStringLiteral("ثلاثة أزرار على الأكثر"));
    for (const QJsonValue &b : buttons) {
        const QJsonObject button = b.toObject();
        if (button.value(QStringLiteral("label")).toString().trimmed().isEmpty())
            refuse(QStringLiteral("نص الزر مطلوب"));
        // The target is checked before the url because it decides whether a url is needed:
        // "external" requires a web address, while "platform_store" goes without one.
        requireCode(button, QStringLiteral("target"), kTargets);
        if (button.value(QStringLiteral("target")).toString() == QLatin1String("external")
            && !isWebAddress(button.value(QStringLiteral("url")).toString()))
            refuse(QStringLiteral("رابط الزر يجب أن يكون عنواناً كاملاً يبدأ بـ http:// أو https://"));
    }
}

// The stored ad: the previous one (if any) with the body's known keys laid over it, and the
// defaults of a new ad where a key was never given.
QJsonObject mergedAd(QJsonObject ad, const QJsonObject &body)
{
    // A given value replaces the stored one whole, lists included: companyIds [a, b] patched with
    // [c] becomes [c], and a body without the key leaves [a, b]. Since id, status and mediaUrl are
    // not among the keys, a body cannot change them here.
    for (const QString &key : kAdKeys) {
        if (body.contains(key))
            ad.insert(key, body.value(key));
    }
    // title, body, startsAt and endsAt have no default: the title must come from the operator, and
    // the others may stay absent.
    const std::pair<QString, QJsonValue> defaults[] = {
        { QStringLiteral("contentType"), QStringLiteral("image") },
        { QStringLiteral("audience"), QStringLiteral("all") },
        { QStringLiteral("companyTypes"), QJsonArray() },
        { QStringLiteral("companyIds"), QJsonArray() },
        { QStringLiteral("displayMode"), QStringLiteral("auto_dismiss") },
        { QStringLiteral("autoDismissSeconds"), 8 },
        { QStringLiteral("dismissible"), true },
        { QStringLiteral("frequency"), QStringLiteral("once_per_user") },
        { QStringLiteral("priority"), 0 },
        { QStringLiteral("buttons"), QJsonArray() },
    };
    // This runs after the overlay so that a given or stored value wins over the default.
    for (const auto &[key, value] : defaults) {
        if (isAbsent(ad.value(key)))
            ad.insert(key, value);
    }
    // A missing title becomes an empty string here, which validateAd then refuses.
    ad.insert(QStringLiteral("title"), ad.value(QStringLiteral("title")).toString().trimmed());
    return ad;
}

// The companies an ad reaches, by its audience.
QSet<QString> targetedCompanies(Store &store, const QJsonObject &ad)
{
    const QString audience = ad.value(QStringLiteral("audience")).toString();
    // Sets make each membership test below independent of list length and absorb repeated entries.
    QSet<QString> types, ids;
    for (const QJsonValue &v : ad.value(QStringLiteral("companyTypes")).toArray())
        types.insert(v.toString());
    for (const QJsonValue &v : ad.value(QStringLiteral("companyIds")).toArray())
        ids.insert(v.toString());
    QSet<QString> out;
    for (const QJsonObject &company : allAnywhere(store, kCompanies)) {
        // Only companies whose staff can sign in are reached.
        const QString status = text(company, QStringLiteral("status"));
        // A company with an empty status counts as active; pending and suspended ones are passed
        // over even if the ad names them.
        if (!status.isEmpty() && status != QLatin1String("active"))
            continue;
        const QString id = text(company, QStringLiteral("id"));
        const QString type = company.value(QStringLiteral("type")).toString(QStringLiteral("general"));
        // Only the list belonging to the audience is consulted. A company without a type was read
        // as "general" above, so a by_type ad for [general] reaches it.
        if (audience == QLatin1String("all") || (audience == QLatin1String("by_type") && types.contains(type))
            || (audience == QLatin1String("specific") && ids.contains(id)))
            out.insert(id);
    }
    return out;
}

// The shop staff who can be shown the ad: active users of the targeted companies (the platform's
// own operator, though attached to a company, is not one of its staff).
int targetedUsers(Store &store, const QJsonObject &ad)
{
    // The targeted ids form a set, so no company is visited twice and its users are not counted
    // double.
    int count = 0;
    for (const QString &company : targetedCompanies(store, ad)) {
        for (const QJsonObject &user : store.all(kUsers, company)) {
            // Only an explicit false excludes a user. A document without isActive yields an
            // undefined value, which differs from false, and so counts as active.
            if (user.value(QStringLiteral("isActive")) != QJsonValue(false)
                && text(user, QStringLiteral("role")) != QLatin1String("platform_admin"))
                ++count;
        }
    }
    return count;
}

// The totals of one ad's events. The button map is ordered by index, which gives the stats route
// its order. The clicks total can exceed the sum over the buttons, because a click without a
// readable index is counted only in the total.
struct AdCounts {
    int views = 0;
    int uniqueViews = 0;
    int clicks = 0;
    int dismisses = 0;
    std::map<int, int> buttonClicks;
};

AdCounts countEvents(Store &store, const QString &adId)
{
    // Events may be filed under the shop's company or under none: read them all by the ad's id.
    SQLite::Statement st(store.db(),
        "SELECT body FROM docs WHERE collection = ? AND deleted_at IS NULL AND json_extract(body, '$.adId') = ?");
    // The collection and the ad's id are bound as parameters, so neither becomes part of the SQL
    // text.
    st.bind(1, platform::adEvents().toStdString());
    st.bind(2, adId.toStdString());
    AdCounts counts;
    // Collects distinct user ids: views by u1, u1 and u2 give views = 3 and uniqueViews = 2.
    QSet<QString> viewers;
    while (st.executeStep()) {
        const QJsonObject e = QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object();
        const QString kind = text(e, QStringLiteral("event"));
        if (kind == QLatin1String("view")) {
            ++counts.views;
            viewers.insert(text(e, QStringLiteral("userId")));
        } else if (kind == QLatin1String("dismiss")) {
            ++counts.dismisses;
        } else if (kind == QLatin1String("click")) {
            ++counts.clicks;
            // A button's first click creates its entry at zero and then raises it to 1, so buttons
            // nobody clicked have no entry.
            if (const auto index = readNumber(e.value(QStringLiteral("buttonIndex"))))
                ++counts.buttonClicks[int(*index)];
        }
    }
    counts.uniqueViews = int(viewers.size());
    return counts;
}

// Nothing is cached on the ad: each call reads its events and counts its audience again.
// targetedUsers describes the companies and users as they are now, so it can be lower than the
// number of people who saw the ad earlier.
QJsonObject summaryOf(Store &store, const QJsonObject &ad)
{
    const AdCounts c = countEvents(store, text(ad, QStringLiteral("id")));
    return QJsonObject { { QStringLiteral("targetedUsers"), targetedUsers(store, ad) },
        { QStringLiteral("views"), c.views }, { QStringLiteral("uniqueViews"), c.uniqueViews },
        { QStringLiteral("clicks"), c.clicks }, { QStringLiteral("dismisses"), c.dismisses } };
}

// The current status is not consulted, so publishing an ad that is already active simply stores
// the same status again.
QJsonObject withStatus(Store &store, const QString &id, const QString &status)
{
    QJsonObject ad = requireAd(store, id);
    ad.insert(QStringLiteral("status"), status);
    return store.save(platform::ads(), ad);
}

// Returns the path to keep as the ad's mediaUrl; saving the ad is the caller's part. All checks on
// the upload come before the disk is touched, so a refused file leaves nothing behind.
QString storeAdMedia(Context &ctx, const QJsonObject &ad)
{
    const QList<UploadedFile> &files = ctx.request().files;
    // The first part named "file" is taken and other parts are ignored. An empty one is treated
    // like a missing one.
    auto it = std::find_if(
        files.begin(), files.end(), [](const UploadedFile &f) { return f.field == QLatin1String("file"); });
    if (it == files.end() || it->content.isEmpty())
        refuse(QStringLiteral("أرفق الملف في الحقل file"));
    const QString contentType = text(ad, QStringLiteral("contentType"));
    if (contentType == QLatin1String("rich_text"))
        refuse(QStringLiteral("الإعلان النصي لا يحمل ملفاً"));
    // The kind comes from the bytes themselves, not from the uploaded name, and it also supplies
    // the stored file's extension.
    const auto kind = sniffMedia(it->content);
    // The ad's contentType chooses the rules, so it has to be set before uploading: an MP4 sent to
    // an "image" ad is refused.
    if (contentType == QLatin1String("video")) {
        if (!kind || !kind->video)
            refuse(QStringLiteral("صيغة الفيديو المسموحة هي MP4 فقط"));
        if (it->content.size() > kMaxAdVideoBytes)
            refuse(QStringLiteral("حجم الفيديو يتجاوز 25 ميغابايت"));
    } else {
        if (!kind || kind->video)
            refuse(QStringLiteral("الملف ليس صورة JPEG أو PNG أو WEBP أو GIF"));
        if (it->content.size() > kMaxAdImageBytes)
            refuse(QStringLiteral("حجم الصورة يتجاوز 5 ميغابايت"));
    }
    // This folder and the "/media/platform/" prefix returned at the end describe the same place
    // and have to change together.
    const QString dir = QDir(ctx.store().folder()).filePath(QStringLiteral("media/platform"));
    // mkpath also succeeds when the folder already exists. A failure here or in the write is the
    // server's and not the operator's, hence a runtime_error instead of a 422.
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create the media folder");
    // A fresh id per upload keeps two files from sharing a name, so a replacement gets a new path.
    const QString name = newId() + QLatin1Char('.') + kind->extension;
    QFile out(QDir(dir).filePath(name));
    // write returns the number of bytes taken, or -1, so comparing it with the size also catches a
    // partial write. The file is closed when the function returns, before the caller saves the ad
    // that points to it.
    if (!out.open(QIODevice::WriteOnly) || out.write(it->content) != it->content.size())
        throw std::runtime_error("cannot write an uploaded file");
    return QStringLiteral("/media/platform/") + name;
}

// The search spans companies because the one being edited is not the operator's own.
QJsonObject requireCompany(Store &store, const QString &id)
{
    auto company = store.findAnywhere(kCompanies, id);
    if (!company)
        throw HttpError(404, msg::notFound());
    return *company;
}

// Changes only the caller's copy. If a later field is refused, the exception skips the save, and
// the stored company keeps even the fields that had already passed.
void patchCompany(QJsonObject &company, const QJsonObject &body)
{
    if (body.contains(QStringLiteral("name"))) {
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            refuse(QStringLiteral("اسم الشركة مطلوب"));
        company.insert(QStringLiteral("name"), name);
    }
    if (body.contains(QStringLiteral("type"))) {
        // null reads as an empty string and is refused, so a type can be changed but not cleared.
        // The status below follows the same rule.
        if (!kCompanyTypeCodes.contains(body.value(QStringLiteral("type")).toString()))
            refuse(QStringLiteral("نوع المتجر غير معروف"));
        company.insert(QStringLiteral("type"), body.value(QStringLiteral("type")));
    }
    if (body.contains(QStringLiteral("status"))) {
        if (!kCompanyStatuses.contains(body.value(QStringLiteral("status")).toString()))
            refuse(QStringLiteral("حالة الشركة يجب أن تكون pending أو active أو suspended"));
        company.insert(QStringLiteral("status"), body.value(QStringLiteral("status")));
    }
    for (const QString &key : { QStringLiteral("contactEmail"), QStringLiteral("contactPhone") }) {
        if (!body.contains(key))
            continue;
        const QJsonValue v = body.value(key);
        // Contact fields, unlike the others, can be cleared: null or blank text is stored as null,
        // so "  " removes a phone number.
        if (!v.isNull() && !v.isString())
            refuse(QStringLiteral("بيانات التواصل يجب أن تكون نصاً"));
        const QString t = v.toString().trimmed();
        if (key == QLatin1String("contactEmail") && !t.isEmpty() && !t.contains(QLatin1Char('@')))
            refuse(QStringLiteral("البريد الإلكتروني غير صالح"));
        company.insert(key, t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t));
    }
}
} // namespace

void registerPlatformAdminRoutes(Api &api)
{
    const Access op = Access::platform();
    const QString ads = QStringLiteral("/platform/ads");

    api.get(ads, op, [](Context &ctx) {
        QJsonArray out;
        auto list = ctx.store().all(platform::ads(), QString());
        // Newest first: the operator works on what was added last.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            QJsonObject ad = *it;
            // The summary goes into the reply's copy only; the stored ad does not carry it.
            ad.insert(QStringLiteral("summary"), summaryOf(ctx.store(), ad));
            out.append(ad);
        }
        return Reply::json(out);
    });

    api.post(ads, op, [](Context &ctx) {
        QJsonObject ad = mergedAd(QJsonObject(), ctx.body());
        validateAd(ad);
        // Set after the merge, which ignores any status in the body, so a new ad starts as a draft
        // until the publish route is called.
        ad.insert(QStringLiteral("status"), QStringLiteral("draft"));
        return Reply::json(ctx.store().insert(platform::ads(), QString(), ad), 201);
    });

    api.patch(ads + QStringLiteral("/{id}"), op, [](Context &ctx) {
        QJsonObject ad = mergedAd(requireAd(ctx.store(), ctx.param(QStringLiteral("id"))), ctx.body());
        // The merged ad is checked as a whole, so a patch can be refused over a field it did not
        // send: switching the audience to by_type fails while companyTypes is still empty. The
        // status survives, and an active ad stays active.
        validateAd(ad);
        return Reply::json(ctx.store().save(platform::ads(), ad));
    });

    api.del(ads + QStringLiteral("/{id}"), op, [](Context &ctx) {
        // Looking the ad up first makes an unknown id a 404 instead of a reported deletion.
        const QJsonObject ad = requireAd(ctx.store(), ctx.param(QStringLiteral("id")));
        ctx.store().remove(platform::ads(), text(ad, QStringLiteral("id")));
        return Reply::json(QJsonObject { { QStringLiteral("deleted"), true } });
    });

    api.post(ads + QStringLiteral("/{id}/publish"), op, [](Context &ctx) {
        return Reply::json(withStatus(ctx.store(), ctx.param(QStringLiteral("id")), QStringLiteral("active")));
    });

    api.post(ads + QStringLiteral("/{id}/pause"), op, [](Context &ctx) {
        return Reply::json(withStatus(ctx.store(), ctx.param(QStringLiteral("id")), QStringLiteral("paused")));
    });

    api.get(ads + QStringLiteral("/{id}/stats"), op, [](Context &ctx) {
        const QJsonObject ad = requireAd(ctx.store(), ctx.param(QStringLiteral("id")));
        // Counted directly and not through summaryOf, which leaves out the clicks per button.
        const AdCounts c = countEvents(ctx.store(), text(ad, QStringLiteral("id")));
        QJsonArray buttons;
        for (const auto &[index, clicks] : c.buttonClicks)
            buttons.append(
                QJsonObject { { QStringLiteral("buttonIndex"), index }, { QStringLiteral("clicks"), clicks } });
        return Reply::json(QJsonObject { { QStringLiteral("ad"), ad },
            { QStringLiteral("targetedUsers"), targetedUsers(ctx.store(), ad) }, { QStringLiteral("views"), c.views },
            { QStringLiteral("uniqueViews"), c.uniqueViews }, { QStringLiteral("clicks"), c.clicks },
            { QStringLiteral("dismisses"), c.dismisses }, { QStringLiteral("buttonClicks"), buttons } });
    });

    api.post(ads + QStringLiteral("/{id}/media"), op, [](Context &ctx) {
        QJsonObject ad = requireAd(ctx.store(), ctx.param(QStringLiteral("id")));
        // The file is written before the ad is changed, so an upload that fails leaves the
        // previous mediaUrl in place.
        ad.insert(QStringLiteral("mediaUrl"), storeAdMedia(ctx, ad));
        return Reply::json(ctx.store().save(platform::ads(), ad));
    });

    api.get(QStringLiteral("/companies"), op, [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &company : allAnywhere(ctx.store(), kCompanies))
            out.append(company);
        return Reply::json(out);
    });

    api.patch(QStringLiteral("/companies/{id}"), op, [](Context &ctx) {
        QJsonObject company = requireCompany(ctx.store(), ctx.param(QStringLiteral("id")));
        patchCompany(company, ctx.body());
        return Reply::json(ctx.store().save(kCompanies, company));
    });
}

// These routes go on the separate control Api and ask for no particular access. The events they
// store are what countEvents later reads.
void registerPlatformAdminControlRoutes(Api &controlApi)
{
    // An event as the shops' side records it, for tests that need statistics without a shop's client.
    controlApi.post(QStringLiteral("/platform-ads/events"), Access::anyone(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString companyId = text(body, QStringLiteral("companyId"));
        // Only these keys are taken from the body, and the time comes from the store's clock, so
        // an "at" sent by the caller is ignored.
        QJsonObject event { { QStringLiteral("adId"), body.value(QStringLiteral("adId")) },
            { QStringLiteral("userId"), body.value(QStringLiteral("userId")) },
            { QStringLiteral("event"), body.value(QStringLiteral("event")) },
            { QStringLiteral("at"), isoTime(ctx.store().now()) } };
        // The index is left out when it was not sent, so a view does not appear to belong to a
        // button.
        if (body.contains(QStringLiteral("buttonIndex")))
            event.insert(QStringLiteral("buttonIndex"), body.value(QStringLiteral("buttonIndex")));
        return Reply::json(ctx.store().insert(platform::adEvents(), companyId, event), 201);
    });
}

} // namespace standin
