#pragma once

// Small helpers shared by the stand-in's handlers: times, ids, numbers and search text.

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace standin {

// Times travel as ISO-8601 UTC text with milliseconds ("2026-03-05T10:00:00.123Z").
QString isoTime(qint64 msSinceEpoch);
std::optional<qint64> parseIsoTime(const QString &text);
// A calendar day ("2026-03-05") at midnight UTC, for dates the client sends without a time.
std::optional<qint64> parseDayOrTime(const QString &text);

// The shops keep Syria's time, UTC+3 all year: "today" in a report and a time the client sends
// without a zone are read in it.
inline constexpr qint64 kShopUtcOffsetMs = 3LL * 60 * 60 * 1000;
QDate shopDay(qint64 msSinceEpoch);
qint64 shopDayStart(const QDate &day);
// As parseIsoTime, but a time without a zone is the shop's local time; a bare day is its midnight.
std::optional<qint64> parseShopTime(const QString &text);

QString newId();
// Hex text of the SHA-256 of the bytes (tokens are stored only as such digests).
QString sha256Hex(const QByteArray &bytes);
QString randomToken();

// A JSON number, or text that reads whole as a finite number. Anything else is none.
std::optional<double> readNumber(const QJsonValue &value);
// A finite JSON number only (text is refused), for amounts sent by the client.
std::optional<double> strictNumber(const QJsonValue &value);
// A whole-looking double written without a fraction when it has none.
QJsonValue numberValue(double value);

QString text(const QJsonObject &object, const QString &key);

// The unique reference of a stock level: one per variant and warehouse.
inline QString stockLevelRef(const QString &variantId, const QString &warehouseId)
{
    return variantId + QLatin1Char('|') + warehouseId;
}
bool isAbsent(const QJsonValue &value); // a missing key and null count alike

// Text folded for search: lower case, harakat and tatweel removed, alef forms, ya and ta marbuta
// unified, Arabic-Indic digits made ASCII.
QString foldForSearch(const QString &text);

} // namespace standin
