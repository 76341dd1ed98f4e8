#pragma once

// What the work-shift page reads from the list of shifts and the end reply, without widgets.

#include <QJsonObject>
#include <QList>

#include <optional>

namespace work_shift {

// The finished shifts (status "closed"), in the server's order.
QList<QJsonObject> closedShifts(const QList<QJsonObject> &shifts);

// "durationMinutes" as a whole number (a numeric text too); none when missing or unreadable.
std::optional<qint64> durationMinutes(const QJsonObject &record);

// The shift was ended by the management, not by its user.
bool forcedClose(const QJsonObject &shift);

} // namespace work_shift
