#pragma once

// What the customers list and a customer's page show of a customer, without widgets: the name, the
// debt, the credit left and its badge, whether a debt reminder reached the customer, and the texts of
// the supplier list's channel.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace customer_view {

// A record's value as text: text as it is, a number in plain decimal notation, anything else empty.
QString textOf(const QJsonValue &value);
// The record's "name", "—" when absent or empty.
QString nameOrDash(const QJsonObject &record);
// "isActive": only false makes a record inactive (absent and null count as active).
bool isActive(const QJsonObject &record);

// The list's debt column: "outstandingBalance" when it reads as a number above 0, else none.
std::optional<double> listedDebt(const QJsonObject &customer);

// The balance's "outstanding"; absent or unreadable counts as 0.
double outstandingOf(const QJsonObject &balance);
// The customer's "creditLimit"; absent or unreadable counts as 0.
double creditLimitOf(const QJsonObject &customer);
// The credit left: the limit minus what is owed; negative once the limit is passed.
double available(const QJsonObject &customer, double outstanding);

struct Credit {
    double limit = 0;
    double left = 0;
    // "متاح " and the credit left while some is left; "تجاوز" otherwise, exactly 0 included.
    QString badge;
    bool room = false; // some credit is left (the badge's success tone)
    bool overdrawn = false; // below 0: the card takes the red tint, unlike exactly 0
};
Credit creditOf(const QJsonObject &customer, double outstanding);

// The reply's "whatsapp" and "sms" members, each counted only when it is an object: fully sent when
// each counted one has "success" true (no counted member at all is fully sent too).
bool reminderFullySent(const QJsonObject &reply);
// "تم الإرسال ✓", or the notes text when a channel reported no success.
QString reminderMessage(const QJsonObject &reply);

// The supplier's "preferredChannel" as the dialog keeps it: "sms", else "whatsapp".
QString channelOf(const QJsonObject &supplier);
// "SMS" for "sms", "واتساب" for anything else.
QString channelLabel(const QString &channel);

} // namespace customer_view
