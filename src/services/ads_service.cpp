/*
 * Turns the server's reply into an ad and decides whether it should be shown now. fetchActiveAd
 * passes the reply to PlatformAd::tryParse, which reads the fields through small helpers: some
 * malformed values are skipped, others throw AdFormatError. The fetch turns both a throw and an
 * empty result into no ad, and also drops the ad whose id equals lastShownId, which it reads but
 * never sets.
 */
#include "services/ads_service.h"

#include "config.h"
#include "data/api_client.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Text, or none for null and a missing key; any other value is a format error.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        throw AdFormatError(("ad field not text: " + key).toStdString());
    return value.toString();
}

// Anything but an array gives no buttons, and an entry that is not an object or has no text label
// is skipped. A target, url or style of the wrong type throws instead and so rejects the whole ad.
QList<PlatformAdButton> readButtons(const QJsonValue &value)
{
    QList<PlatformAdButton> buttons;
    if (!value.isArray())
        return buttons;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        if (!object.value(u"label"_s).isString())
            continue;
        PlatformAdButton button;
        button.label = object.value(u"label"_s).toString();
        button.target = optionalText(object, u"target"_s).value_or(u"external"_s);
        button.url = optionalText(object, u"url"_s).value_or(QString());
        // An external button without an address has nothing to open. Dropping it shifts the later
        // ones: if the first of three goes, the second gets index 0.
        if (!button.opensPlatformStore() && button.url.isEmpty())
            continue;
        // Not kept, but a kept button's style of the wrong type means the ad is not what it claims.
        optionalText(object, u"style"_s);
        buttons.append(button);
    }
    return buttons;
}

// Fractions are cut towards zero, so 7.9 gives 7. The clamp comes before the cast because
// converting a double outside int's range is undefined: 1e12 gives 2147483647.
std::optional<int> wholeSeconds(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isDouble())
        throw AdFormatError("ad field not a number: autoDismissSeconds");
    const double seconds = std::trunc(value.toDouble());
    if (!std::isfinite(seconds))
        return std::nullopt;
    return int(std::clamp(seconds, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

std::optional<PlatformAd> PlatformAd::tryParse(const std::optional<QJsonObject> &object, const QString &baseUrl)
{
    if (!object)
        return std::nullopt;
    const QJsonObject &o = *object;
    for (const QString &key : { u"id"_s, u"title"_s, u"contentType"_s, u"displayMode"_s }) {
        if (!o.value(key).isString())
            return std::nullopt;
    }
    PlatformAd ad;
    ad.id = o.value(u"id"_s).toString();
    ad.title = o.value(u"title"_s).toString();
    ad.contentType = o.value(u"contentType"_s).toString();
    ad.displayMode = o.value(u"displayMode"_s).toString();
    ad.buttons = readButtons(o.value(u"buttons"_s));
    ad.body = optionalText(o, u"body"_s);
    ad.mediaUrl = AppConfig::resolveMediaUrl(optionalText(o, u"mediaUrl"_s), baseUrl);
    ad.autoDismissSeconds = wholeSeconds(o.value(u"autoDismissSeconds"_s));
    // Only a literal false locks the ad; a missing key, null, 0 or the text "false" leaves it
    // dismissible.
    ad.dismissible = o.value(u"dismissible"_s) != QJsonValue(false);
    return ad;
}

AdsService &AdsService::of(QObject &owner)
{
    static const QString kName = u"adsService"_s;
    // Looks at direct children only, and needs both the name and the type to match before it
    // reuses one.
    for (QObject *child : owner.children()) {
        if (child->objectName() == kName) {
            if (auto *service = dynamic_cast<AdsService *>(child))
                return *service;
        }
    }
    auto *service = new AdsService(&owner);
    service->setObjectName(kName);
    return *service;
}

QCoro::Task<std::optional<PlatformAd>> AdsService::fetchActiveAd(ApiClient &api)
{
    try {
        auto request = api.activeAd();
        const std::optional<QJsonObject> reply = co_await std::move(request);
        std::optional<PlatformAd> ad = PlatformAd::tryParse(reply, api.baseUrl());
        // The id is compared after the reply arrives, so an ad shown during the wait is left out
        // too.
        if (!ad || (lastShownId && *lastShownId == ad->id))
            co_return std::nullopt;
        co_return ad;
    } catch (...) {
        co_return std::nullopt;
    }
}
