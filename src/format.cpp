/*
 * Turns numbers, dates, counts and codes into display text, and reads typed or received text back
 * into numbers. Money and quantities go through writeNumber, which rounds the decimal digits as
 * text and then trims, groups and signs them; the public formatters choose the places and add the
 * currency or unit. Reading first maps the digits to ASCII and then checks every character before
 * converting. Counted nouns and code labels come from fixed tables. The functions share no state,
 * so they can be called in any order.
 */
#include "format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// The shortest decimal text of `value` in fixed notation (no exponent), e.g. 1.005 -> "1.005".
std::string shortestFixed(double value)
{
    // Large enough for every finite double in fixed notation: the greatest has 309 digits and the
    // smallest ones need about 326 characters. That is why the error code of to_chars is not
    // checked.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// Rounds a non-negative decimal text to `decimals` places, halves away from zero, on the digits
// themselves, so 1.005 becomes 1.01 as written (binary rounding would give 1.00).
std::string roundDigits(const std::string &text, int decimals)
{
    const auto point = text.find('.');
    std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // The first dropped digit alone decides, which is all that halves away from zero need. For
    // 1.005 at two places the fraction is "005" and its third digit is '5', so "100" becomes
    // "101", giving "1.01". A fraction with no digit to drop is never rounded.
    const bool roundUp = int(fraction.size()) > decimals && fraction[std::size_t(decimals)] >= '5';
    // Cuts a long fraction and pads a short one, so "5" at two places becomes "50".
    fraction.resize(std::size_t(decimals), '0');
    std::string digits = whole + fraction;
    // Adds one to the last kept digit and carries leftwards through nines, across the place of the
    // point. 9.995 at two places starts as "999", turns to "000", runs off the front and gets a
    // leading '1': "1000", that is "10.00".
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0) {
            if (digits[std::size_t(i)] == '9') {
                digits[std::size_t(i)] = '0';
                --i;
            } else {
                ++digits[std::size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    // Split by counting from the end, since a carry may have made the whole part one digit longer.
    whole = digits.substr(0, digits.size() - std::size_t(decimals));
    fraction = digits.substr(digits.size() - std::size_t(decimals));
    if (whole.empty())
        whole = "0";
    return decimals > 0 ? whole + "." + fraction : whole;
}

QString groupThousands(const QString &whole)
{
    QString grouped;
    const int n = int(whole.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: "1234567" gets one at i = 1 (six left) and at i = 4 (three left). The input must
        // be bare digits, as a sign would be counted like one; writeNumber adds the sign
        // afterwards.
        if (i > 0 && (n - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += whole[i];
    }
    return grouped;
}

// Writes `value` with `decimals` places (half away from zero); when `trim`, trailing zeros and a
// bare point are dropped. Thousands are grouped when `group`.
QString writeNumber(double value, int decimals, bool trim, bool group)
{
    // NaN and the infinities are written as 0, because roundDigits can work only on digits.
    if (!std::isfinite(value))
        value = 0;
    // The sign is set aside so that rounding works on the magnitude: -1.005 gives -1.01, as far
    // from zero as 1.005 does.
    const bool negative = std::signbit(value);
    std::string text = roundDigits(shortestFixed(std::fabs(value)), decimals);
    // Trimming needs a point in the text; without this check "100" would shrink to "1". With one,
    // "1.50" ends as "1.5", and "2.00" becomes "2." and then "2".
    if (trim && text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A value that rounds to zero is written without a sign: "-0" reads as a debt that is not there.
    const bool isZero = std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '.'; });
    QString result = QString::fromStdString(text);
    if (group) {
        // Only the part before the point is grouped: "1234.5" becomes "1,234.5".
        const int point = int(result.indexOf(QLatin1Char('.')));
        result = groupThousands(point < 0 ? result : result.left(point)) + (point < 0 ? QString() : result.mid(point));
    }
    return negative && !isZero ? QLatin1Char('-') + result : result;
}

// Codes are compared whole and with their case. The keys are plain ASCII, while the labels are
// UTF-8 and must be decoded as such.
QString label(const QString &code, std::initializer_list<std::pair<const char *, const char *>> table)
{
    for (const auto &[key, text] : table) {
        if (code == QLatin1String(key))
            return QString::fromUtf8(text);
    }
    return code;
}

} // namespace

namespace {

// Typed text with its digits and decimal separator in ASCII, its blanks around it removed.
QString asciiNumberText(const QString &text)
{
    QString out = text.trimmed();
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        // Both digit ranges run in order from zero, so the offset is the digit: U+0665 less U+0660
        // is 5. Characters outside the mapped ones stay as they are, and the readers' own checks
        // then reject them.
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u == 0x066B) // the Arabic decimal separator
            c = QLatin1Char('.');
    }
    return out;
}

} // namespace

std::optional<double> readTypedNumber(const QString &text)
{
    const QString ascii = asciiNumberText(text);
    if (ascii.isEmpty())
        return std::nullopt;
    // QString::toDouble also takes "nan", "inf" and surrounding blanks: only plain decimal notation
    // passes this first.
    for (const QChar c : ascii) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('+') && c != QLatin1Char('e') && c != QLatin1Char('E'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = ascii.toDouble(&ok);
    // Catches exponents beyond the range of a double, such as "1e999".
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> readTypedWhole(const QString &text)
{
    const QString ascii = asciiNumberText(text);
    qsizetype digitsFrom = (ascii.startsWith(QLatin1Char('-')) || ascii.startsWith(QLatin1Char('+'))) ? 1 : 0;
    const qsizetype digits = ascii.size() - digitsFrom;
    // A lone sign has no digits and gives none. Fifteen digits fit well within qint64, so the
    // conversion below cannot overflow and needs no success flag; they also stay exact if the
    // caller turns the value into a double.
    if (digits < 1 || digits > 15)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < ascii.size(); ++i) {
        if (!(ascii[i] >= QLatin1Char('0') && ascii[i] <= QLatin1Char('9')))
            return std::nullopt;
    }
    return ascii.toLongLong();
}

// Booleans, arrays, objects, null and undefined all give none, so the caller decides what an
// absent number means.
std::optional<double> readNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.isString())
        return readTypedNumber(value.toString());
    return std::nullopt;
}

QString formatMoney(double value)
{
    // Two places, trimmed and grouped: 1234.5 gives "1,234.5", 2.675 gives "2.68" and 3 gives "3".
    return writeNumber(value, 2, true, true);
}

QString formatMoney(const QJsonValue &value)
{
    return formatMoney(readNumber(value).value_or(0));
}

QString formatMoney(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return formatMoney(0.0);
    // Text goes through the typed-number reader instead of QVariant's own conversion, so Arabic
    // digits are understood and "nan" counts as 0.
    if (value.typeId() == QMetaType::QString)
        return formatMoney(readTypedNumber(value.toString()).value_or(0));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return formatMoney(ok ? number : 0.0);
}

QString formatSyp(double value)
{
    return formatMoney(value) + QStringLiteral(" ل.س");
}

QString formatSyp(const QJsonValue &value)
{
    return formatMoney(value) + QStringLiteral(" ل.س");
}

QString formatUsd(double value)
{
    return QLatin1Char('$') + formatMoney(value);
}

QString formatUsd(const QJsonValue &value)
{
    // Only null and undefined give the empty text. Text that holds no number still reaches
    // formatMoney and shows as "$0".
    if (value.isNull() || value.isUndefined())
        return QString();
    return QLatin1Char('$') + formatMoney(value);
}

QString formatUsd(std::optional<double> value)
{
    return value ? formatUsd(*value) : QString();
}

QString formatDate(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    return value.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString formatDate(const QString &isoText)
{
    const QString text = isoText.trimmed();
    if (text.isEmpty())
        return QString();
    // Ten characters are taken as a bare day, such as "2025-03-07". It becomes midnight with no
    // zone conversion, which could otherwise move it to a neighbouring day; ten characters that
    // are no date give the empty text.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? formatDate(QDateTime(day, QTime(0, 0))) : QString();
    }
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A second try for date-times with a blank where ISO-8601 has the "T", as in "2025-03-07
    // 12:30:00".
    if (!parsed.isValid())
        parsed = QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
    // A text with a zone is moved to local time, so "10:00:00Z" shows as 13:00 on a device at
    // UTC+3. One without a zone is read as local already and keeps its hour.
    return parsed.isValid() ? formatDate(parsed.toLocalTime()) : QString();
}

QString formatDate(const QJsonValue &value)
{
    if (value.isString())
        return formatDate(value.toString());
    if (value.isNull() || value.isUndefined())
        return QString();
    // A number is not taken as a count of seconds or milliseconds; its digits go through the text
    // reader like any string.
    if (value.isDouble())
        return formatDate(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    return QString();
}

QString isoDay(const QDate &date)
{
    // The parts of an invalid date are all 0, which gives "0000-00-00" rather than an empty text.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool isWeighedUnit(const QString &unit)
{
    return unit == QLatin1String("kg") || unit == QLatin1String("g") || unit == QLatin1String("l")
        || unit == QLatin1String("ml");
}

bool isWeighedUnit(const std::optional<QString> &unit)
{
    return unit && isWeighedUnit(*unit);
}

QString countedText(qint64 count, const CountWords &words)
{
    const qint64 size = count < 0 ? -count : count;
    const qint64 lastTwo = size % 100;
    // The order of the tests matters: 1 and 2 are matched on the whole count, the rest on its last
    // two digits. So 103 takes `few` and 111 takes `many`, while 100 and 102 reach `other`, or
    // `many` when `other` is empty. The sign plays no part in the choice: -5 takes `few`.
    const QString &form = size == 1              ? words.one
        : size == 2                              ? words.two
        : lastTwo >= 3 && lastTwo <= 10          ? words.few
        : lastTwo >= 11 || words.other.isEmpty() ? words.many
                                                 : words.other;
    // The forms for one and two carry no "%1", and QString::arg warns when there is no place to
    // fill. The count goes in with its sign.
    return form.contains(QLatin1String("%1")) ? form.arg(count) : form;
}

namespace count_words {

namespace {

// Both duals are passed in and `wordCase` picks one; the other forms are the same in either case.
// Leaving out `other` stores an empty text, which countedText replaces with `many`.
CountWords table(CountCase wordCase, const char16_t *one, const char16_t *twoNominative, const char16_t *twoOblique,
    const char16_t *few, const char16_t *many, const char16_t *other = u"")
{
    return { QString::fromUtf16(one),
        QString::fromUtf16(wordCase == CountCase::nominative ? twoNominative : twoOblique), QString::fromUtf16(few),
        QString::fromUtf16(many), QString::fromUtf16(other) };
}

} // namespace

CountWords days(CountCase wordCase)
{
    return table(wordCase, u"يوم واحد", u"يومان", u"يومين", u"%1 أيام", u"%1 يوماً", u"%1 يوم");
}

CountWords seconds(CountCase wordCase)
{
    // No sixth form: the noun is written alike after 11 and after 100, so countedText falls back
    // to `many`.
    return table(wordCase, u"ثانية واحدة", u"ثانيتان", u"ثانيتين", u"%1 ثوانٍ", u"%1 ثانية");
}

CountWords orders(CountCase wordCase)
{
    return table(wordCase, u"طلب واحد", u"طلبان", u"طلبين", u"%1 طلبات", u"%1 طلباً", u"%1 طلب");
}

CountWords items(CountCase wordCase)
{
    return table(wordCase, u"عنصر واحد", u"عنصران", u"عنصرين", u"%1 عناصر", u"%1 عنصراً", u"%1 عنصر");
}

CountWords pictures(CountCase wordCase)
{
    return table(wordCase, u"صورة واحدة", u"صورتان", u"صورتين", u"%1 صور", u"%1 صورة");
}

CountWords buttons(CountCase wordCase)
{
    return table(wordCase, u"زر واحد", u"زران", u"زرين", u"%1 أزرار", u"%1 زراً", u"%1 زر");
}

CountWords attempts()
{
    // Takes no case, so the same dual fills both places.
    return table(CountCase::nominative, u"محاولة واحدة", u"محاولتان", u"محاولتان", u"%1 محاولات", u"%1 محاولة");
}

} // namespace count_words

QString formatQuantity(const std::optional<QString> &unit, double quantity)
{
    if (isWeighedUnit(unit)) {
        QString shown;
        double scaled = quantity;
        bool fine = false; // grams and millilitres are whole numbers
        if (*unit == QLatin1String("kg") || *unit == QLatin1String("l")) {
            // Below 1 the quantity moves to the finer unit: 0.25 kg shows as 250 grams, while 1.5
            // kg stays in kilograms. NaN stays in the large unit, where writeNumber shows it as 0.
            const bool big = !(quantity < 1) || std::isnan(quantity);
            shown = *unit == QLatin1String("kg") ? (big ? QStringLiteral("كغ") : QStringLiteral("غ"))
                                                 : (big ? QStringLiteral("لتر") : QStringLiteral("مل"));
            if (!big)
                scaled = quantity * 1000;
            fine = !big;
        } else {
            shown = *unit == QLatin1String("g") ? QStringLiteral("غ") : QStringLiteral("مل");
            fine = true;
        }
        // The fine unit is rounded to a whole number, which also removes the binary noise of
        // multiplying by 1000. The large unit keeps up to three decimals, enough for one gram or
        // millilitre, and drops trailing zeros: 1.250 shows as 1.25. Neither is grouped.
        const QString number
            = fine ? writeNumber(std::round(scaled), 0, false, false) : writeNumber(scaled, 3, true, false);
        return number + QLatin1Char(' ') + shown;
    }
    // Whole counts have no decimals (3 gives "3") and others have exactly two (2.5 gives "2.50").
    // Values that are not finite fail this test and come out as "0.00".
    if (std::isfinite(quantity) && quantity == std::floor(quantity))
        return writeNumber(quantity, 0, false, false);
    return writeNumber(quantity, 2, false, false);
}

QString movementTypeLabel(const QString &code)
{
    return label(code,
        { { "receipt", "استلام" }, { "sale", "بيع" }, { "adjustment", "تعديل" }, { "transfer", "تحويل" },
            { "return", "إرجاع" } });
}

// The spelling must match exactly: "cancelled" with two l's is not in the table and comes back as
// it is.
QString deliveryStatusLabel(const QString &code)
{
    return label(code,
        { { "pending", "بانتظار الإسناد" }, { "assigned", "مُسنَدة" }, { "in_transit", "في الطريق" },
            { "delivered", "مُسلَّمة" }, { "failed", "فشلت" }, { "canceled", "ملغاة" } });
}

// Whole codes are compared, so "cash" does not catch "cash_on_delivery", whatever their order in
// the table.
QString paymentMethodLabel(const QString &code)
{
    return label(code,
        { { "cash", "نقداً" }, { "cash_on_delivery", "عند الاستلام" }, { "bank_transfer", "تحويل بنكي" },
            { "wallet", "محفظة" }, { "card", "بطاقة" } });
}

QString roleLabel(const QString &code)
{
    return label(code,
        { { "platform_admin", "مدير منصّة" }, { "company_owner", "مالك" }, { "company_manager", "مدير شركة" },
            { "company_employee", "موظّف" }, { "driver", "سائق" }, { "customer", "عميل" } });
}

// Shares the codes "pending", "delivered" and "failed" with deliveryStatusLabel but words them
// differently, so the two tables cannot stand in for each other.
QString whatsappStatusLabel(const QString &code)
{
    return label(code,
        { { "pending", "في الانتظار" }, { "sent", "مُرسَل" }, { "delivered", "تَمّ التَسليم" }, { "read", "مَقروء" },
            { "failed", "فَشِل" } });
}
