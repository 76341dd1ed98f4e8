/*
 * Checks and applies what was read from a product photo, as plain functions that keep no state.
 * For dates, readDates() parses the reply, applyDates() merges it with the form's dates, and
 * datesMessage() words the result; when an expiry is still missing, completeExpiry() takes a
 * chosen date or works one out through addDuration(). For texts, applyInfo() fills the fields and
 * holds the brand as a proposal, which applyBrand() later puts into the names.
 */
#include "services/photo_reading.h"

#include "format.h"
#include "services/product_form.h"

#include <QRegularExpression>

#include <cmath>

namespace photo_reading {

std::optional<QString> normalizeShelfLifeUnit(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Trimmed and lowered, then matched whole: " Months " gives "month", while "3 months" gives
    // none.
    const QString word = value.toString().trimmed().toLower();
    static const struct {
        const char *unit;
        std::initializer_list<const char *> words;
    } table[] = {
        { "day", { "day", "days", "d", "يوم", "أيام" } },
        { "month", { "month", "months", "m", "شهر", "أشهر" } },
        { "year", { "year", "years", "y", "سنة", "سنوات", "عام", "أعوام" } },
    };
    for (const auto &row : table) {
        for (const char *accepted : row.words) {
            // The Arabic words are UTF-8 bytes in the table, so a Latin-1 comparison would never
            // match them.
            if (word == QString::fromUtf8(accepted))
                return QString::fromLatin1(row.unit);
        }
    }
    return std::nullopt;
}

std::optional<qint64> asPositiveInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound is checked before the cast, since casting a double too large for qint64 is
        // undefined. 12.0 gives 12; 1.5 and 0 give none.
        if (std::isfinite(number) && number >= 1 && number <= 1e15 && std::trunc(number) == number)
            return qint64(number);
        return std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    // Fifteen digits always fit a qint64. The text is not trimmed, so " 12" is refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    const QString text = value.toString();
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 whole = text.toLongLong();
    return whole >= 1 ? std::optional<qint64>(whole) : std::nullopt;
}

std::optional<QDate> addDuration(QDate day, qint64 count, const QString &unit)
{
    if (!day.isValid() || count < 1)
        return std::nullopt;
    // Bounded before any arithmetic, so a reader's absurd number never overflows.
    constexpr qint64 kMaxDays = 36525;
    constexpr qint64 kMaxMonths = 1200;
    QDate result;
    if (unit == QLatin1String("day")) {
        if (count > kMaxDays)
            return std::nullopt;
        result = day.addDays(count);
    } else {
        // Anything but "day" and "month" counts as years. 2 years become 24 months and 101 become
        // 1212, over the limit; a count above 1200 becomes 1201 without being multiplied, so it is
        // refused without overflow.
        const qint64 months = unit == QLatin1String("month") ? count : count > kMaxMonths ? kMaxMonths + 1 : count * 12;
        if (months > kMaxMonths)
            return std::nullopt;
        // QDate::addMonths keeps the day, or the target month's last day when it is shorter.
        result = day.addMonths(int(months));
    }
    if (!result.isValid() || result > kLastDay)
        return std::nullopt;
    return result;
}

DatesReading readDates(const QJsonObject &reply)
{
    DatesReading reading;
    reading.production = product_form::readDay(reply.value(QStringLiteral("productionDate")));
    reading.expiry = product_form::readDay(reply.value(QStringLiteral("expiryDate")));
    // The count and the unit are read apart, so either may be missing; applyDates() uses neither.
    reading.shelfLife = asPositiveInt(reply.value(QStringLiteral("shelfLifeValue")));
    reading.unit = normalizeShelfLifeUnit(reply.value(QStringLiteral("shelfLifeUnit")));
    return reading;
}

DatesUpdate applyDates(
    const DatesReading &reading, std::optional<QDate> currentProduction, std::optional<QDate> currentExpiry)
{
    DatesUpdate update;
    // A date that was read wins over the form's; one that was not leaves the form's in place.
    update.production = reading.production ? reading.production : currentProduction;
    update.expiry = reading.expiry ? reading.expiry : currentExpiry;
    // With a production date read and an expiry already on the form, nothing is asked.
    update.askCompletion = reading.production && !reading.expiry && !update.expiry;
    return update;
}

QString datesMessage(bool askedCompletion, const std::optional<QDate> &production, const std::optional<QDate> &expiry)
{
    if (askedCompletion)
        return QStringLiteral("تم التقاط تاريخ واحد واعتباره تاريخ الإنتاج — أدخل مدة الصلاحية لإكمال الانتهاء");
    if (production && expiry)
        return QStringLiteral("تمّت تعبئة التواريخ — راجِعها");
    return QStringLiteral("تم التقاط جزء من التواريخ — أكمل الباقي يدوياً");
}

Completion completeExpiry(const std::optional<QDate> &production, bool byDuration, const std::optional<QDate> &expiry,
    const QString &durationText, const QString &unit)
{
    if (!production)
        return { std::nullopt, QStringLiteral("يرجى تحديد تاريخ الإنتاج أولاً.") };
    std::optional<QDate> result = expiry;
    if (!byDuration) {
        if (!expiry)
            return { std::nullopt, QStringLiteral("يرجى تحديد تاريخ الانتهاء.") };
    } else {
        // In this mode the `expiry` passed in is ignored. 31 January 2024 with "1" and "month"
        // gives 29 February 2024.
        const std::optional<qint64> count = readTypedWhole(durationText.trimmed());
        if (!count || *count < 1)
            return { std::nullopt, QStringLiteral("أدخل مدة صلاحية صحيحة (رقم أكبر من صفر).") };
        result = addDuration(*production, *count, unit);
        if (!result)
            return { std::nullopt, QStringLiteral("تعذّر حساب تاريخ الانتهاء من المدة.") };
    }
    // Both branches leave `result` set here. An expiry on the production day itself is refused.
    if (*result <= *production)
        return { std::nullopt, QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج.") };
    return { result, {} };
}

void applyInfo(const QJsonObject &reply, InfoFields &fields)
{
    const auto fill = [&reply](const char *key, QString &field) {
        const QString value = product_form::textForm(reply.value(QLatin1String(key)));
        if (!value.isEmpty())
            field = value;
    };
    fill("nameAr", fields.name);
    fill("nameEn", fields.nameEn);
    fill("descriptionAr", fields.description);
    fill("descriptionEn", fields.descriptionEn);
    // Unlike the texts, an empty brand clears the field, so a proposal from an earlier photo does
    // not outlast a new reading.
    const QString brand = product_form::textForm(reply.value(QStringLiteral("brand")));
    fields.brand = brand.isEmpty() ? std::nullopt : std::optional<QString>(brand);
}

void applyBrand(InfoFields &fields)
{
    if (!fields.brand)
        return;
    const QString &brand = *fields.brand;
    // The comparison is by leading characters and is case-sensitive: "Nova" and "Milk" give "Nova
    // Milk", while "Novalis" already counts as having it. An empty Arabic name becomes the brand
    // alone, as the trim drops the blank.
    if (!fields.name.startsWith(brand))
        fields.name = (brand + QLatin1Char(' ') + fields.name).trimmed();
    if (!fields.nameEn.isEmpty() && !fields.nameEn.startsWith(brand))
        fields.nameEn = (brand + QLatin1Char(' ') + fields.nameEn).trimmed();
    // Must come last, as `brand` refers into this field. A second call then finds no proposal and
    // changes nothing.
    fields.brand.reset();
}

} // namespace photo_reading
