/*
 * Converts between the JSON and text of requests and the values the server works with: times,
 * numbers, ids, hashes, tokens and search text. Times are milliseconds since the epoch in UTC; the
 * shop's days and clock differ from that by the fixed kShopUtcOffsetMs, added to find a day and
 * subtracted to get back. The parsers return nullopt for input they can't read, leaving the answer
 * to the caller. The functions share no state.
 */
#include "util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <openssl/rand.h>

#include <cmath>
#include <stdexcept>

namespace standin {

QString isoTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> parseIsoTime(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // A time without a zone is read as UTC, the server's own zone.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeZone(QTimeZone::utc());
    return t.toMSecsSinceEpoch();
}

std::optional<qint64> parseDayOrTime(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // QDate also reads the day from the front of a full time, so the length check keeps
    // "2024-03-01T10:00" from being cut to midnight.
    if (day.isValid() && text.size() == 10)
        return QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return parseIsoTime(text);
}

QDate shopDay(qint64 msSinceEpoch)
{
    // Shifting first makes the UTC date the shop's date: were the offset three hours, 22:30 UTC
    // would fall on the next day.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch + kShopUtcOffsetMs, QTimeZone::utc()).date();
}

// The inverse of shopDay: the first moment of that day in real UTC, so shopDay(shopDayStart(d))
// gives d.
qint64 shopDayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() - kShopUtcOffsetMs;
}

std::optional<qint64> parseShopTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    if (day.isValid() && trimmed.size() == 10)
        return shopDayStart(day);
    QDateTime t = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // Text without a zone is the shop's wall clock, unlike in parseIsoTime; a "Z" or an explicit
    // offset is taken as written.
    if (t.timeSpec() == Qt::LocalTime) {
        t.setTimeZone(QTimeZone::utc());
        return t.toMSecsSinceEpoch() - kShopUtcOffsetMs;
    }
    return t.toMSecsSinceEpoch();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// 32 random bytes become 43 URL-safe characters; a failed generator throws, so no token is made
// from unfilled bytes.
QString randomToken()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a token");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts a number or its text (" 12.5 " gives 12.5); empty text fails the conversion and gives
// nullopt. strictNumber refuses text altogether.
std::optional<double> readNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    if (value.isString()) {
        bool ok = false;
        const QString t = value.toString().trimmed();
        // QString::toDouble takes "nan" and "inf"; only finite numbers count.
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

std::optional<double> strictNumber(const QJsonValue &value)
{
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return value.toDouble();
    return std::nullopt;
}

QJsonValue numberValue(double value)
{
    // Round away binary noise from sums of prices (0.1 + 0.2) to a cent of a cent.
    const double rounded = std::round(value * 10000.0) / 10000.0;
    // Whole values are stored as integers, 12.0 as 12. The bound stays below 2^53, where doubles
    // hold integers exactly, and keeps NaN and infinity out of the cast.
    if (std::fabs(rounded) < 9e15 && rounded == std::floor(rounded))
        return QJsonValue(qint64(rounded));
    return QJsonValue(rounded);
}

QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Folds spelling variants to one form, so both sides of a comparison must pass through it. The
// result is never longer than the input.
QString foldForSearch(const QString &input)
{
    QString out;
    out.reserve(input.size());
    for (QChar c : input) {
        const char16_t u = c.unicode();
        if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640)
            continue; // harakat, superscript alef, tatweel
        if (u == 0x0623 || u == 0x0625 || u == 0x0622 || u == 0x0671)
            out.append(QChar(0x0627));
        else if (u == 0x0649)
            out.append(QChar(0x064A));
        else if (u == 0x0629)
            out.append(QChar(0x0647));
        else if (u >= 0x0660 && u <= 0x0669)
            out.append(QChar(u'0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            out.append(QChar(u'0' + (u - 0x06F0)));
        else
            out.append(c.toLower());
    }
    return out;
}

} // namespace standin
