/*
 * Derives display values from customer, balance, reminder and supplier JSON. Each function reads
 * its record afresh and keeps nothing, and absent members fall back to a fixed default instead of
 * failing. The credit figures build on one another, from the limit to what is left to the badge.
 */
#include "services/customer_view.h"

#include "format.h"
#include "utils/json_text.h"

#include <QLocale>

namespace customer_view {

QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value, json_text::Numbers::positional);
}

QString nameOrDash(const QJsonObject &record)
{
    const QString name = textOf(record.value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("—") : name;
}

// The comparison is with the JSON boolean itself, so the text "false" or the number 0 still counts
// as active.
bool isActive(const QJsonObject &record)
{
    return record.value(QStringLiteral("isActive")) != QJsonValue(false);
}

std::optional<double> listedDebt(const QJsonObject &customer)
{
    const std::optional<double> debt = readNumber(customer.value(QStringLiteral("outstandingBalance")));
    if (debt && *debt > 0)
        return debt;
    return std::nullopt;
}

double outstandingOf(const QJsonObject &balance)
{
    return readNumber(balance.value(QStringLiteral("outstanding"))).value_or(0.0);
}

double creditLimitOf(const QJsonObject &customer)
{
    return readNumber(customer.value(QStringLiteral("creditLimit"))).value_or(0.0);
}

double available(const QJsonObject &customer, double outstanding)
{
    return creditLimitOf(customer) - outstanding;
}

// With a limit of 500, owing 380 leaves 120 and room; owing 500 leaves 0, neither room nor
// overdrawn; owing 620 leaves -120 and is overdrawn.
Credit creditOf(const QJsonObject &customer, double outstanding)
{
    Credit credit;
    credit.limit = creditLimitOf(customer);
    credit.left = available(customer, outstanding);
    credit.room = credit.left > 0;
    credit.overdrawn = credit.left < 0;
    credit.badge = credit.room ? QStringLiteral("متاح ") + formatMoney(credit.left) : QStringLiteral("تجاوز");
    return credit;
}

bool reminderFullySent(const QJsonObject &reply)
{
    for (const QString &channel : { QStringLiteral("whatsapp"), QStringLiteral("sms") }) {
        const QJsonValue member = reply.value(channel);
        // Success must be the JSON boolean true: an object lacking the member, or holding 1 or
        // "true", counts as a failure.
        if (member.isObject() && member.toObject().value(QStringLiteral("success")) != QJsonValue(true))
            return false;
    }
    return true;
}

QString reminderMessage(const QJsonObject &reply)
{
    return reminderFullySent(reply) ? QStringLiteral("تم الإرسال ✓")
                                    : QStringLiteral("تم الإرسال مع ملاحظات — راجع سجل واتساب/الإشعارات");
}

QString channelOf(const QJsonObject &supplier)
{
    // The match is exact and case-sensitive, so "SMS" or an absent value falls back to "whatsapp".
    return supplier.value(QStringLiteral("preferredChannel")) == QJsonValue(QStringLiteral("sms"))
        ? QStringLiteral("sms")
        : QStringLiteral("whatsapp");
}

QString channelLabel(const QString &channel)
{
    return channel == QLatin1String("sms") ? QStringLiteral("SMS") : QStringLiteral("واتساب");
}

} // namespace customer_view
