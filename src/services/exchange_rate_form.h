#pragma once

// The exchange-rate page without its widgets: one load of everything the page shows, the labels of a
// rate entry's codes, the reading of the add-rate card's fields and of the market quote, and the
// currency settings card's values and request body.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

namespace exchange_rate {

// Everything the page shows, from one load.
struct ExchangeData {
    std::optional<QJsonObject> current; // the rate in force; none while the company has none
    bool isOwn = false; // the rate in force is the company's own (only the boolean true counts)
    QList<QJsonObject> history; // in the server's order
    QList<QJsonObject> pending; // in the server's order
    QJsonObject company;
};

// The rate in force, the history, the pending proposals and the company record, the four requests
// sent at once. Any failure fails the whole load, with the first failure in that order.
QCoro::Task<ExchangeData> loadExchangeData(ApiClient *api);

// ----- labels of a rate entry's codes -----

enum class StatusTone { neutral, success, warning, danger };
struct StatusLabel {
    QString text;
    StatusTone tone = StatusTone::neutral;
    bool operator==(const StatusLabel &) const = default;
};

// "manual" and "api" by name, any other code as it is, missing (or not text) empty.
QString sourceLabel(const QJsonValue &source);
// "pending", "approved", "rejected" by name and tone; any other code as it is, missing empty, both
// neutral.
StatusLabel statusLabel(const QJsonValue &status);
// "خاص" for the company's own rate, "عام" for anything else.
QString scopeLabel(const QJsonValue &scope);
// "بيع 14,900 · شراء 14,800 ل.س": the first line of a pending or history entry.
QString ratePairLine(const QJsonObject &entry);
// The history entry's second line: the effective time, the source and the scope, the empty ones left
// out, joined by " · ".
QString historyDetailLine(const QJsonObject &entry);

// ----- the add-rate card -----

// A typed rate: a finite number above 0, or none.
std::optional<double> readRate(const QString &text);
// {"sellRate", "buyRate"} when both typed rates are usable; none otherwise.
std::optional<QJsonObject> rateBody(const QString &sellText, const QString &buyText);
// A rate as it is put into a field: the shortest text that reads back as the same number, in plain
// decimal notation (14750.25, 14780, never "1.4e+04").
QString rateFieldText(double rate);

// What the market quote puts into the two fields; a missing rate leaves its field alone.
struct QuoteFill {
    std::optional<QString> sell;
    std::optional<QString> buy;
    bool operator==(const QuoteFill &) const = default;
};
// None when the quote cannot be used: a rate given as anything but a JSON number, a rate that is 0
// or less, or neither rate at all.
std::optional<QuoteFill> readMarketQuote(const QJsonObject &quote);

// ----- the currency settings card -----

// The four company settings as the card holds them.
struct CurrencySettings {
    bool dollarPricing = false; // "secondaryCurrencyEnabled"
    QString defaultCurrency; // "defaultPricingCurrency", "SYP" or "USD"
    QString rounding; // the rounding field's text
    bool autoUpdate = true; // the inverse of "useOwnExchangeRate"
    bool operator==(const CurrencySettings &) const = default;
};
CurrencySettings currencySettingsOf(const QJsonObject &company);

// The PATCH body with all four keys, or the message shown under the rounding field when its text is
// not a whole number (an empty field sends 1).
struct CurrencyBody {
    std::optional<QJsonObject> body;
    QString roundingError;
};
CurrencyBody currencySettingsBody(const CurrencySettings &settings);

// The public site whose market rate the platform follows, named under the automatic-update switch.
QString marketRateSite();

} // namespace exchange_rate
