#pragma once

// Texts for values from the server and the local database: money, dates, days, quantities and the
// Arabic labels of codes. Locale-independent: Western digits, "," between thousands, "." before
// decimals. None of these fails; an unreadable value gives a fixed fallback.

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// "#,##0.##": thousands grouped, at most two decimals rounded half away from zero, trailing zeros
// dropped. Text is read as a decimal number; absent or unreadable counts as 0.
QString formatMoney(double value);
QString formatMoney(const QJsonValue &value);
QString formatMoney(const QVariant &value);
// formatMoney followed by " ل.س".
QString formatSyp(double value);
QString formatSyp(const QJsonValue &value);
// "$" and formatMoney; an absent value gives the empty text.
QString formatUsd(double value);
QString formatUsd(const QJsonValue &value);
QString formatUsd(std::optional<double> value);

// "yyyy/MM/dd HH:mm". A date-time is written in its own zone; text is parsed as ISO-8601 and shown in
// local time; absent or unparsable gives the empty text.
QString formatDate(const QDateTime &value);
QString formatDate(const QJsonValue &value);
QString formatDate(const QString &isoText);
// The date's own year-month-day, zero-padded ("2025-03-07").
QString isoDay(const QDate &date);

// True for "kg", "g", "l" and "ml" exactly.
bool isWeighedUnit(const QString &unit);
bool isWeighedUnit(const std::optional<QString> &unit);
// Weighed units in their display unit (grams and millilitres below one kilogram or litre); other
// quantities as a whole number or with two decimals.
QString formatQuantity(const std::optional<QString> &unit, double quantity);

// The words of a counted thing in Arabic, which change with the count: `one` for 1 ("يوم واحد"),
// `two` for 2 ("يومان"), `few` when the count's last two digits are 3 to 10 ("%1 أيام"), `many` when
// they are 11 to 99, where the noun is accusative ("%1 يوماً"), and `other` for the rest, 0 and 100 to
// 102 among them ("%1 يوم"). An empty `other` is `many`, for a noun written alike in both ("%1 محاولة").
// "%1" stands for the count in digits.
struct CountWords {
    QString one;
    QString two;
    QString few;
    QString many;
    QString other;
};
// The one way a text says how many of something there are.
QString countedText(qint64 count, const CountWords &words);

// The case a counted noun takes where it stands: `nominative` alone or as the subject ("يتبقى يومان"),
// `oblique` after a preposition or a noun it completes, or as an object ("منذ يومين", "مزامنة طلبين").
// Only the dual tells them apart.
enum class CountCase { nominative, oblique };

// The word tables of the nouns the program counts.
namespace count_words {
CountWords days(CountCase wordCase = CountCase::nominative);
CountWords seconds(CountCase wordCase = CountCase::nominative);
CountWords orders(CountCase wordCase = CountCase::nominative);
CountWords items(CountCase wordCase = CountCase::nominative);
CountWords pictures(CountCase wordCase = CountCase::nominative);
CountWords buttons(CountCase wordCase = CountCase::nominative);
CountWords attempts();
} // namespace count_words

// The one reader of numbers typed by users or sent by the server as text. Blanks around the number
// are ignored; Arabic-Indic (٠-٩) and Persian (۰-۹) digits read as digits and "٫" as the decimal
// point. Only plain decimal notation is taken: an optional sign, digits, one point, an optional
// exponent. Empty text, "nan", "inf", grouped numbers ("1,000", "1,5"), hexadecimal and values that
// are not finite give none, never 0.
std::optional<double> readTypedNumber(const QString &text);
// The same for a whole number (an optional sign and digits only; "12.0" and "1e3" give none); a value
// beyond 15 digits gives none.
std::optional<qint64> readTypedWhole(const QString &text);
// A JSON number, or text holding one (read as readTypedNumber reads it); anything else gives none.
std::optional<double> readNumber(const QJsonValue &value);

// Arabic labels of codes; a code outside the table is returned unchanged.
QString movementTypeLabel(const QString &code);
QString deliveryStatusLabel(const QString &code);
QString paymentMethodLabel(const QString &code);
QString roleLabel(const QString &code);
QString whatsappStatusLabel(const QString &code);
