/*
 * Turns the server's JSON about exchange rates into values and labels that can be shown, and typed
 * text back into request bodies. loadExchangeData gathers four replies into one ExchangeData,
 * whose entries then feed the label and line functions. rateBody passes both typed rates through
 * readRate, and readMarketQuote writes its texts with rateFieldText. currencySettingsOf and
 * currencySettingsBody are the two directions of the same four company keys, so a change to one
 * needs the matching change in the other.
 */
#include "services/exchange_rate_form.h"

#include "data/api_client.h"
#include "format.h"
#include "utils/await_all_replies.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace exchange_rate {

QCoro::Task<ExchangeData> loadExchangeData(ApiClient *api)
{
    // Tasks start at once: the four requests are on their way before the first is awaited.
    auto currentRequest = api->currentExchangeRate();
    auto historyRequest = api->exchangeRateHistory();
    auto pendingRequest = api->pendingExchangeRates();
    auto companyRequest = api->myCompany();

    auto all = awaitAllReplies(
        std::move(currentRequest), std::move(historyRequest), std::move(pendingRequest), std::move(companyRequest));
    // The names are bound in the order the requests were handed over. history and pending both end
    // up in lists of the same type, so swapping them in one place would compile and show proposals
    // as history.
    auto [current, history, pending, company] = co_await std::move(all);

    ExchangeData data;
    // The rate sits one level down, under "current"; a null or missing value there leaves
    // data.current empty instead of holding an empty object.
    const QJsonValue inForce = current.value(QStringLiteral("current"));
    if (inForce.isObject())
        data.current = inForce.toObject();
    data.isOwn = current.value(QStringLiteral("isOwn")) == QJsonValue(true);
    data.history = std::move(history);
    data.pending = std::move(pending);
    data.company = std::move(company);
    co_return data;
}

QString sourceLabel(const QJsonValue &source)
{
    if (!source.isString())
        return {};
    const QString code = source.toString();
    if (code == QLatin1String("manual"))
        return QStringLiteral("إدخال يدوي");
    if (code == QLatin1String("api"))
        return QStringLiteral("جلب تلقائي");
    return code;
}

StatusLabel statusLabel(const QJsonValue &status)
{
    if (!status.isString())
        return {};
    const QString code = status.toString();
    if (code == QLatin1String("pending"))
        return { QStringLiteral("بانتظار الموافقة"), StatusTone::warning };
    if (code == QLatin1String("approved"))
        return { QStringLiteral("مُعتَمَد"), StatusTone::success };
    if (code == QLatin1String("rejected"))
        return { QStringLiteral("مَرفوض"), StatusTone::danger };
    return { code, StatusTone::neutral };
}

QString scopeLabel(const QJsonValue &scope)
{
    return scope == QJsonValue(QStringLiteral("company")) ? QStringLiteral("خاص") : QStringLiteral("عام");
}

QString ratePairLine(const QJsonObject &entry)
{
    return QStringLiteral("بيع ") + formatMoney(entry.value(QStringLiteral("sellRate"))) + QStringLiteral(" · شراء ")
        + formatMoney(entry.value(QStringLiteral("buyRate"))) + QStringLiteral(" ل.س");
}

QString historyDetailLine(const QJsonObject &entry)
{
    QStringList parts;
    // The order here is the order shown. scopeLabel returns text for any value, so the line holds
    // at least the scope even when the time and source are empty.
    for (const QString &part : { formatDate(entry.value(QStringLiteral("effectiveAt"))),
             sourceLabel(entry.value(QStringLiteral("source"))), scopeLabel(entry.value(QStringLiteral("scope"))) }) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<double> readRate(const QString &text)
{
    const std::optional<double> value = readTypedNumber(text);
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with 0 and negatives.
    if (!value || !(*value > 0))
        return std::nullopt;
    return value;
}

std::optional<QJsonObject> rateBody(const QString &sellText, const QString &buyText)
{
    const std::optional<double> sell = readRate(sellText);
    const std::optional<double> buy = readRate(buyText);
    if (!sell || !buy)
        return std::nullopt;
    return QJsonObject { { QStringLiteral("sellRate"), *sell }, { QStringLiteral("buyRate"), *buy } };
}

QString rateFieldText(double rate)
{
    // 'g' would switch to an exponent for large round numbers (14750000 -> "1.475e+07").
    return QString::number(rate, 'f', QLocale::FloatingPointShortest);
}

std::optional<QuoteFill> readMarketQuote(const QJsonObject &quote)
{
    QuoteFill fill;
    // Pairs each key with the field it fills, so both rates go through the same checks below.
    const std::pair<const char *, std::optional<QString> *> sides[]
        = { { "sellRate", &fill.sell }, { "buyRate", &fill.buy } };
    for (const auto &[key, slot] : sides) {
        const QJsonValue value = quote.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        // One bad rate discards the whole quote: with sellRate 14750 and buyRate "14700" as text,
        // the sell text already stored in fill is dropped too.
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || !(value.toDouble() > 0))
            return std::nullopt;
        *slot = rateFieldText(value.toDouble());
    }
    if (!fill.sell && !fill.buy)
        return std::nullopt;
    return fill;
}

CurrencySettings currencySettingsOf(const QJsonObject &company)
{
    CurrencySettings settings;
    settings.dollarPricing = company.value(QStringLiteral("secondaryCurrencyEnabled")) == QJsonValue(true);
    const QJsonValue currency = company.value(QStringLiteral("defaultPricingCurrency"));
    settings.defaultCurrency = currency.isString() ? currency.toString() : QStringLiteral("SYP");
    // Compared with true rather than read as a boolean, so a missing or non-boolean value leaves
    // automatic updating on.
    settings.autoUpdate = company.value(QStringLiteral("useOwnExchangeRate")) != QJsonValue(true);
    settings.rounding = QStringLiteral("1");
    const std::optional<double> unit = readNumber(company.value(QStringLiteral("sypRoundingUnit")));
    // The bound keeps the conversion to qint64 within range and also fails for NaN, leaving "1". A
    // fraction is cut, not rounded: 2.9 gives "2".
    if (unit && std::fabs(*unit) < 1e15)
        settings.rounding = QString::number(qint64(std::trunc(*unit)));
    return settings;
}

CurrencyBody currencySettingsBody(const CurrencySettings &settings)
{
    qint64 rounding = 1;
    if (!settings.rounding.trimmed().isEmpty()) {
        const std::optional<qint64> typed = readTypedWhole(settings.rounding);
        if (!typed)
            return { std::nullopt, QStringLiteral("وحدة التقريب يجب أن تكون عدداً صحيحاً") };
        rounding = *typed;
    }
    // The switch is negated back here, undoing the inversion in currencySettingsOf. A body always
    // comes with an empty error, and the error return above carries no body.
    return { QJsonObject { { QStringLiteral("secondaryCurrencyEnabled"), settings.dollarPricing },
                 { QStringLiteral("defaultPricingCurrency"), settings.defaultCurrency },
                 { QStringLiteral("sypRoundingUnit"), rounding },
                 { QStringLiteral("useOwnExchangeRate"), !settings.autoUpdate } },
        QString() };
}

QString marketRateSite()
{
    return QStringLiteral("sp-today.com");
}

} // namespace exchange_rate
