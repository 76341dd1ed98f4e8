#pragma once

// What the product form does with a photo the server has read: the production and expiry dates, a
// shelf life that completes a missing expiry, and the names, descriptions and brand of the product.
// Dates are calendar days: a reply's date is the day its text names, never moved through the local
// time zone; each date goes only to the field its key names, and a reading never clears a date it
// does not replace.

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace photo_reading {

// The last day any computed expiry may fall on.
inline const QDate kLastDay { 2100, 1, 1 };

// "day", "month" or "year" from the words a reader may send (English or Arabic, any case, blanks
// around); none for anything else.
std::optional<QString> normalizeShelfLifeUnit(const QJsonValue &value);

// A whole number of at least 1: a JSON number without a fraction, or text of decimal digits.
std::optional<qint64> asPositiveInt(const QJsonValue &value);

// `day` moved on by `count` units in calendar arithmetic ("month" and "year" keep the day of the
// month, or the month's last day when it is shorter). None when `count` is below 1, when it is more
// than 100 years, or when the result falls after 1 January 2100.
std::optional<QDate> addDuration(QDate day, qint64 count, const QString &unit);

// A dates reply as read: each key parsed alone, anything unreadable counts as not read.
struct DatesReading {
    std::optional<QDate> production;
    std::optional<QDate> expiry;
    std::optional<qint64> shelfLife;
    std::optional<QString> unit;
};
DatesReading readDates(const QJsonObject &reply);

// The form's dates after a reading, and whether the completion dialog opens: only when the reading
// found a production date alone and the form then has no expiry.
struct DatesUpdate {
    std::optional<QDate> production;
    std::optional<QDate> expiry;
    bool askCompletion = false;
};
DatesUpdate applyDates(
    const DatesReading &reading, std::optional<QDate> currentProduction, std::optional<QDate> currentExpiry);

// The message after a reading: the single-date sentence when the completion dialog was offered,
// otherwise whether both dates are now set.
QString datesMessage(bool askedCompletion, const std::optional<QDate> &production, const std::optional<QDate> &expiry);

// The completion dialog's check of "تأكيد": the expiry it gives, or the message that keeps it open.
struct Completion {
    std::optional<QDate> expiry;
    QString problem;
};
// `byDuration` false: `expiry` is the directly chosen date; true: `durationText` and `unit` compute it.
Completion completeExpiry(const std::optional<QDate> &production, bool byDuration, const std::optional<QDate> &expiry,
    const QString &durationText, const QString &unit);

// The four texts an information reading may fill, and the proposed brand.
struct InfoFields {
    QString name;
    QString nameEn;
    QString description;
    QString descriptionEn;
    std::optional<QString> brand;

    bool operator==(const InfoFields &) const = default;
};
// Each non-empty text of the reply replaces its field whole; the brand becomes the reply's, or none.
void applyInfo(const QJsonObject &reply, InfoFields &fields);
// The brand goes before the Arabic name (unless it already begins with it) and before a non-empty
// English name that lacks it; the proposal is then spent.
void applyBrand(InfoFields &fields);

} // namespace photo_reading
