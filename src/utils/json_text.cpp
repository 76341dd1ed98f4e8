/*
 * Turns JSON values into text and chosen codes into an array whose content does not depend on the
 * order of choice.
 */
#include "utils/json_text.h"

#include <QLocale>

#include <cmath>

namespace json_text {

QString textOf(const QJsonValue &value, Numbers numbers, Booleans booleans)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 0)
            return QStringLiteral("0"); // -0 too
        // Infinity equals its own truncation, so without the finite test it would count as whole.
        const bool whole = std::isfinite(number) && number == std::trunc(number);
        return QString::number(
            number, numbers == Numbers::positional || whole ? 'f' : 'g', QLocale::FloatingPointShortest);
    }
    if (value.isBool() && booleans == Booleans::words)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QJsonArray chosenSet(QStringList codes)
{
    // Sorted as text: "9", "10", "9" becomes "10", "9".
    codes.sort();
    codes.removeDuplicates();
    return QJsonArray::fromStringList(codes);
}

} // namespace json_text
