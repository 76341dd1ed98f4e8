/*
 * Picks the closed shifts out of a list and reads a shift's duration and forced-close flag,
 * treating missing or odd values as none or false.
 */
#include "services/work_shift_history.h"

#include "format.h"

#include <cmath>

namespace work_shift {

QList<QJsonObject> closedShifts(const QList<QJsonObject> &shifts)
{
    QList<QJsonObject> closed;
    for (const QJsonObject &shift : shifts) {
        if (shift.value(QStringLiteral("status")).toString() == QLatin1String("closed"))
            closed.append(shift);
    }
    return closed;
}

std::optional<qint64> durationMinutes(const QJsonObject &record)
{
    const std::optional<double> value = readNumber(record.value(QStringLiteral("durationMinutes")));
    // The bound keeps the value well inside qint64, where the cast below is defined.
    if (!value || !std::isfinite(*value) || std::abs(*value) > 1e15)
        return std::nullopt;
    // Truncates towards zero: 90.9 gives 90.
    return qint64(std::trunc(*value));
}

bool forcedClose(const QJsonObject &shift)
{
    return shift.value(QStringLiteral("forcedClose")).toBool(false);
}

} // namespace work_shift
