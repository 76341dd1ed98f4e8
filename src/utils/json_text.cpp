#include "utils/json_text.h"

#include <QLocale>

namespace json_text {

QString textOf(const QJsonValue &value, Numbers numbers, Booleans booleans)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(
            value.toDouble(), numbers == Numbers::positional ? 'f' : 'g', QLocale::FloatingPointShortest);
    if (value.isBool() && booleans == Booleans::words)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QJsonArray chosenSet(QStringList codes)
{
    codes.sort();
    codes.removeDuplicates();
    return QJsonArray::fromStringList(codes);
}

} // namespace json_text
