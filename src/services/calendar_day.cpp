#include "services/calendar_day.h"

#include "services/product_form.h"

namespace calendar_day {

std::optional<QDate> dayOf(const QJsonValue &value)
{
    return product_form::readDay(value);
}

QDateTime midnightOf(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}

QString ltr(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

QString isolate(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString formatDay(const QJsonValue &value)
{
    // Written from the day itself: where a clock change falls at midnight, that local midnight does
    // not exist and a time would show 01:00.
    const std::optional<QDate> day = dayOf(value);
    return day ? day->toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 00:00") : QString();
}

} // namespace calendar_day
