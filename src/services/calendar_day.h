#pragma once

// Calendar days from the server (a batch's expiry and production, a prescription's issue day): the
// day their text names, never moved through the local zone. "2024-05-01" and
// "2024-05-01T00:00:00.000Z" are both the first of May, in Damascus as anywhere.

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace calendar_day {

// The day at the start of the text ("YYYY-MM-DD", alone or before a time); none for anything else.
std::optional<QDate> dayOf(const QJsonValue &value);
// The day as the pages show a date, at its midnight ("2024/05/01 00:00"); empty when none.
QString formatDay(const QJsonValue &value);
// Local midnight of the day.
QDateTime midnightOf(const QDate &day);

// A date, a code or a figure inside an Arabic line keeps its own order: `ltr` always reads left to
// right ("2024/05/01 00:00"), `isolate` takes the direction of its first letter ("250 mg", "أقراص").
QString ltr(const QString &text);
QString isolate(const QString &text);

} // namespace calendar_day
