// The signed-in user's company, its settings and features, and the release feed.

#include "routes.h"
#include "store.h"
#include "util.h"

#include <cmath>

namespace standin {

namespace {
QString companies()
{
    return QStringLiteral("companies");
}

// The company id goes in twice, first as the owner whose records are searched and then as the
// record's own id, because a company's record is filed under itself.
QJsonObject myCompany(Context &ctx)
{
    return ctx.store().require(companies(), ctx.companyId(), ctx.companyId());
}

// Takes its argument by value, so the key disappears from the reply's copy while the stored record
// keeps it. The handlers call it on what they send, after any save, never on what they store.
QJsonObject presentCompany(QJsonObject company)
{
    company.remove(QStringLiteral("deletedAt"));
    return company;
}

// Both ends of the range count as inside. A value that is no number fails first, which is what
// allows the dereferences after it. With the range 1 to 100, 100 passes, 12.5 fails because its
// floor is 12, and 0 fails the lower bound.
bool wholeIn(const QJsonValue &v, int low, int high)
{
    auto n = strictNumber(v);
    return n && *n == std::floor(*n) && *n >= low && *n <= high;
}

// Lays the sent keys over the stored settings, so a form may send one key without losing the
// others: stored enabled=true and thresholdPercent=20, with a request of thresholdPercent=35,
// gives enabled=true and 35. Keys not named here are ignored. The company object is written in the
// last step, so a refused value leaves it as it was.
void mergeExpiryConfig(const QJsonValue &value, QJsonObject &company)
{
    if (!value.isObject())
        throw HttpError(422, QStringLiteral("إعدادات التنبيه غير صالحة"));
    const QJsonObject in = value.toObject();
    // A company with no settings yet reads as an empty object here, so the first write needs no
    // case of its own.
    QJsonObject config = company.value(QStringLiteral("expiryAlertConfig")).toObject();
    if (in.contains(QStringLiteral("enabled"))) {
        if (!in.value(QStringLiteral("enabled")).isBool())
            throw HttpError(422, QStringLiteral("إعدادات التنبيه غير صالحة"));
        config.insert(QStringLiteral("enabled"), in.value(QStringLiteral("enabled")));
    }
    if (in.contains(QStringLiteral("thresholdPercent"))) {
        if (!wholeIn(in.value(QStringLiteral("thresholdPercent")), 1, 100))
            throw HttpError(422, QStringLiteral("نسبة التنبيه يجب أن تكون عدداً صحيحاً بين 1 و100"));
        // QJsonValue::toInt falls back to 0 for a number with a fraction, so the whole-number
        // check has to come before it.
        config.insert(QStringLiteral("thresholdPercent"), in.value(QStringLiteral("thresholdPercent")).toInt());
    }
    if (in.contains(QStringLiteral("fallbackDays"))) {
        if (!wholeIn(in.value(QStringLiteral("fallbackDays")), 1, 365))
            throw HttpError(422, QStringLiteral("أيام التنبيه يجب أن تكون عدداً صحيحاً بين 1 و365"));
        config.insert(QStringLiteral("fallbackDays"), in.value(QStringLiteral("fallbackDays")).toInt());
    }
    company.insert(QStringLiteral("expiryAlertConfig"), config);
}

// Merges in the same way as mergeExpiryConfig: stored settings first, sent keys over them, and the
// company changed once the last check has passed.
void mergeProcurementConfig(const QJsonValue &value, QJsonObject &company)
{
    if (!value.isObject())
        throw HttpError(422, QStringLiteral("إعدادات الطلب التلقائي غير صالحة"));
    const QJsonObject in = value.toObject();
    QJsonObject config = company.value(QStringLiteral("procurementConfig")).toObject();
    if (in.contains(QStringLiteral("autoReorderEnabled"))) {
        if (!in.value(QStringLiteral("autoReorderEnabled")).isBool())
            throw HttpError(422, QStringLiteral("إعدادات الطلب التلقائي غير صالحة"));
        config.insert(QStringLiteral("autoReorderEnabled"), in.value(QStringLiteral("autoReorderEnabled")));
    }
    for (const QString &key : { QStringLiteral("defaultThreshold"), QStringLiteral("defaultOrderQty") }) {
        if (!in.contains(key))
            continue;
        auto n = strictNumber(in.value(key));
        // Zero is accepted, and so are fractions, unlike the whole numbers that the expiry
        // settings demand.
        if (!n || *n < 0)
            throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
        config.insert(key, numberValue(*n));
    }
    if (in.contains(QStringLiteral("notifyChannel"))) {
        // Anything that is not a string turns into empty text here and is then refused with the
        // unknown channels. The comparison is case-sensitive, so "SMS" in capitals is refused too.
        const QString channel = in.value(QStringLiteral("notifyChannel")).toString();
        if (channel != QLatin1String("whatsapp") && channel != QLatin1String("sms"))
            throw HttpError(422, QStringLiteral("قناة الإشعار يجب أن تكون واتساب أو SMS"));
        config.insert(QStringLiteral("notifyChannel"), channel);
    }
    company.insert(QStringLiteral("procurementConfig"), config);
}
} // namespace

// Both PATCH handlers work alike: read the record, change a copy in memory, and save it once at
// the end. A check that throws on the way therefore discards the earlier changes of that request
// as well. New settings should keep their checks ahead of the save.
void registerCompanyRoutes(Api &api)
{
    api.get(QStringLiteral("/me/company"), Access::signedIn(),
        [](Context &ctx) { return Reply::json(presentCompany(myCompany(ctx))); });

    // Only the keys of the settings cards change; the company's type, status and the rest belong
    // to the platform's operator.
    api.patch(QStringLiteral("/me/company"), Access::management(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        QJsonObject company = myCompany(ctx);
        if (body.contains(QStringLiteral("name"))) {
            // A null or a number becomes empty text, so it gets the same refusal as a name made of
            // spaces.
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                throw HttpError(422, QStringLiteral("اسم المتجر مطلوب"));
            company.insert(QStringLiteral("name"), name);
        }
        for (const QString &key :
            { QStringLiteral("contactEmail"), QStringLiteral("contactPhone"), QStringLiteral("address") }) {
            if (!body.contains(key))
                continue;
            const QJsonValue v = body.value(key);
            // Null is allowed as a way to clear the field. It passes through toString() below, so
            // what gets stored is empty text, not null.
            if (!v.isString() && !v.isNull())
                throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
            company.insert(key, v.toString().trimmed());
        }
        // The coordinates are accepted as a pair or not at all, since half a position would mix
        // with the stored other half. A body with latitude 33.5 and no longitude is refused. The
        // limits themselves, 90 and 180 on either side of zero, are valid.
        const bool hasLat = body.contains(QStringLiteral("latitude"));
        const bool hasLng = body.contains(QStringLiteral("longitude"));
        if (hasLat || hasLng) {
            const auto lat = strictNumber(body.value(QStringLiteral("latitude")));
            const auto lng = strictNumber(body.value(QStringLiteral("longitude")));
            if (!hasLat || !hasLng || !lat || !lng || std::fabs(*lat) > 90 || std::fabs(*lng) > 180)
                throw HttpError(422, QStringLiteral("الموقع غير صالح"));
            company.insert(QStringLiteral("latitude"), *lat);
            company.insert(QStringLiteral("longitude"), *lng);
        }
        // Both merges edit the same copy as the fields above, so a bad procurement setting also
        // drops a new name sent in the same request.
        if (body.contains(QStringLiteral("expiryAlertConfig")))
            mergeExpiryConfig(body.value(QStringLiteral("expiryAlertConfig")), company);
        if (body.contains(QStringLiteral("procurementConfig")))
            mergeProcurementConfig(body.value(QStringLiteral("procurementConfig")), company);
        // The whole document is saved, including the keys this request did not touch, which is why
        // the handler starts from the stored record and not from the body.
        return Reply::json(presentCompany(ctx.store().save(companies(), company)));
    });

    api.patch(QStringLiteral("/me/company/currency-settings"), Access::management(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        QJsonObject company = myCompany(ctx);
        for (const QString &key :
            { QStringLiteral("secondaryCurrencyEnabled"), QStringLiteral("useOwnExchangeRate") }) {
            if (!body.contains(key))
                continue;
            // Null is refused here, so a switch can be turned on or off but not returned to an
            // unset state.
            if (!body.value(key).isBool())
                throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
            company.insert(key, body.value(key));
        }
        if (body.contains(QStringLiteral("defaultPricingCurrency"))) {
            // The code must match exactly: "usd" is refused, and so is a null, which reads as
            // empty text.
            const QString currency = body.value(QStringLiteral("defaultPricingCurrency")).toString();
            if (currency != QLatin1String("SYP") && currency != QLatin1String("USD"))
                throw HttpError(422, QStringLiteral("العملة الافتراضية يجب أن تكون SYP أو USD"));
            company.insert(QStringLiteral("defaultPricingCurrency"), currency);
        }
        if (body.contains(QStringLiteral("sypRoundingUnit"))) {
            auto unit = strictNumber(body.value(QStringLiteral("sypRoundingUnit")));
            // Zero is refused because the unit is a step to round to. A fraction such as 0.5 is
            // allowed.
            if (!unit || *unit <= 0)
                throw HttpError(422, QStringLiteral("وحدة التقريب يجب أن تكون عدداً أكبر من صفر"));
            company.insert(QStringLiteral("sypRoundingUnit"), numberValue(*unit));
        }
        return Reply::json(presentCompany(ctx.store().save(companies(), company)));
    });

    api.get(QStringLiteral("/me/features"), Access::signedIn(), [](Context &ctx) {
        // The defaults go in first and the company's own features after them. Inserting an
        // existing key replaces its value, so a company that stores platformStoreEnabled=false
        // gets false, and one that stores nothing gets true.
        QJsonObject features { { QStringLiteral("platformStoreEnabled"), true } };
        const QJsonObject own = myCompany(ctx).value(QStringLiteral("features")).toObject();
        for (auto it = own.begin(); it != own.end(); ++it)
            features.insert(it.key(), it.value());
        return Reply::json(features);
    });

    // The latest release for a platform; none (JSON null) when there is no release for it.
    api.get(QStringLiteral("/app/version"), Access::anyone(), [](Context &ctx) {
        const QString platform = ctx.query(QStringLiteral("platform")).value_or(QStringLiteral("windows"));
        // The platform's name is itself the record id, and no company is given because releases
        // are not a shop's data. A lookup that may come back empty is used since having no release
        // is a normal answer here, not an error.
        auto release = ctx.store().find(QStringLiteral("releases"), QString(), platform);
        if (!release)
            return Reply::null();
        QJsonObject out = *release;
        out.remove(QStringLiteral("deletedAt"));
        // The reply names the platform it answers for, which tells a caller that sent none that
        // "windows" was assumed.
        out.insert(QStringLiteral("platform"), platform);
        return Reply::json(out);
    });
}

} // namespace standin
