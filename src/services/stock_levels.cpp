/*
 * Turns stock level and movement records into the texts and states that lists show, and typed
 * reorder settings into request bodies. Records are read leniently: a missing or mistyped part
 * becomes an empty text, a dash or zero. Typed input is read strictly, giving either a value or a
 * message. A rule takes two steps, readRule for the changed keys and then reorderRuleBody, which
 * adds the warehouse and variant they belong to.
 */
#include "services/stock_levels.h"

#include "format.h"

#include <QJsonValue>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace stock_levels {

namespace {

// Gives an empty object when the key is missing or holds something else, so nested lookups such as
// variant, product, name can be chained without a test at each level.
QJsonObject objectAt(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The record's "name" when it is text and not blank.
QString nameOf(const QJsonObject &record)
{
    const QJsonValue value = record.value(QStringLiteral("name"));
    return value.isString() ? value.toString().trimmed() : QString();
}

QString nameOr(const QJsonObject &record, const QString &fallback)
{
    const QString name = nameOf(record);
    return name.isEmpty() ? fallback : name;
}

QString dash()
{
    return QStringLiteral("—");
}

// Skipping empty parts keeps stray separators out: no colour and size "M" gives "M", not " / M".
QString joinFilled(const QStringList &parts, const QString &separator)
{
    QStringList filled;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            filled << part;
    }
    return filled.join(separator);
}

} // namespace

QString quantityText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Whole values print without a decimal part, 12.0 as "12". The size limit keeps the cast
    // within qint64's range; larger values take the line below, which also prints 2.5 as "2.5".
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

Tile tileOf(const QJsonObject &level)
{
    const QJsonObject variant = objectAt(level, QStringLiteral("variant"));
    Tile tile;
    tile.title = nameOr(objectAt(variant, QStringLiteral("product")), dash());
    tile.quantity = readNumber(level.value(QStringLiteral("quantity"))).value_or(0);
    tile.reorderPoint = readNumber(level.value(QStringLiteral("reorderPoint")));
    // Out of stock is tested first, so zero or less never shows as low, and a missing quantity,
    // read as 0, lands here too. The reorder point itself counts as low: with a point of 5, a
    // quantity of 5 is low and 6 keeps the tile's initial state.
    if (tile.quantity <= 0)
        tile.state = LevelState::outOfStock;
    else if (tile.reorderPoint && tile.quantity <= *tile.reorderPoint)
        tile.state = LevelState::low;
    const QString variantLabel = joinFilled(
        { nameOf(objectAt(variant, QStringLiteral("color"))), nameOf(objectAt(variant, QStringLiteral("size"))) },
        QStringLiteral(" / "));
    // With every part present this reads like "Red / M · Main · حد: 5"; a level without a reorder
    // point drops the last part.
    tile.subtitle
        = joinFilled({ variantLabel, nameOf(objectAt(level, QStringLiteral("warehouse"))),
                         tile.reorderPoint ? QStringLiteral("حد: ") + quantityText(*tile.reorderPoint) : QString() },
            QStringLiteral(" · "));
    return tile;
}

MovementLine movementLineOf(const QJsonObject &movement)
{
    MovementLine line;
    line.title = nameOr(objectAt(objectAt(movement, QStringLiteral("variant")), QStringLiteral("product")), dash());
    const QJsonValue type = movement.value(QStringLiteral("type"));
    line.typeLabel = movementTypeLabel(type.isString() ? type.toString() : QString());
    line.when = formatDate(movement.value(QStringLiteral("createdAt")));
    const double change = readNumber(movement.value(QStringLiteral("quantityChange"))).value_or(0);
    line.increase = change > 0;
    // Only the plus is added by hand, since a negative number brings its own sign: 3 gives "+3",
    // -2 gives "-2" and 0 gives "0".
    line.figure = (line.increase ? QStringLiteral("+") : QString()) + quantityText(change);
    return line;
}

QString ruleVariantLabel(const QJsonObject &level)
{
    const QJsonObject variant = objectAt(level, QStringLiteral("variant"));
    const QString label = joinFilled(
        { nameOf(objectAt(variant, QStringLiteral("product"))), nameOf(objectAt(variant, QStringLiteral("color"))),
            nameOf(objectAt(variant, QStringLiteral("size"))) },
        QStringLiteral(" / "));
    return label.isEmpty() ? dash() : label;
}

// Accepts the setting as a JSON boolean or as the text "true" or "false". Anything else gives the
// empty choice, which readRule turns back into null.
QString ruleChoiceOf(const QJsonObject &level)
{
    const QJsonValue value = level.value(QStringLiteral("autoReorderEnabled"));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isString() && (value.toString() == QLatin1String("true") || value.toString() == QLatin1String("false")))
        return value.toString();
    return QString();
}

PointReading readReorderPoint(const QString &text)
{
    // Stricter than the point in readRule: blank text is not accepted as "no change", and a
    // fraction is refused.
    const std::optional<qint64> value = readTypedWhole(text);
    if (!value || *value < 0)
        return { std::nullopt, QStringLiteral("الحدّ يجب أن يكون عدداً صحيحاً: 0 أو أكثر") };
    return { *value, {} };
}

QString reorderPointFieldText(const QJsonObject &level)
{
    const std::optional<double> point = readNumber(level.value(QStringLiteral("reorderPoint")));
    return point ? quantityText(*point) : QStringLiteral("0");
}

QJsonObject reorderPointBody(const QJsonObject &level, qint64 point)
{
    return { { QStringLiteral("warehouseId"), level.value(QStringLiteral("warehouseId")) },
        { QStringLiteral("variantId"), level.value(QStringLiteral("variantId")) },
        { QStringLiteral("reorderPoint"), double(point) } };
}

// Inside this function `quantityText` is the typed text and hides the function of that name.
// Reading stops at the first bad field and returns its message without any keys.
RuleReading readRule(const QString &choice, const QString &pointText, const QString &quantityText)
{
    QJsonObject keys;
    // A blank point leaves "reorderPoint" out of the keys, whereas a blank quantity below is sent
    // as null.
    if (!pointText.trimmed().isEmpty()) {
        const std::optional<double> point = readTypedNumber(pointText);
        if (!point || *point < 0)
            return { std::nullopt, QStringLiteral("حدّ الطلب يجب أن يكون رقماً: 0 أو أكثر") };
        // A typed "-0" passes the test above, because negative zero is not less than zero; this
        // stores it as plain 0.
        keys.insert(QStringLiteral("reorderPoint"), *point == 0 ? 0.0 : *point);
    }
    if (choice == QLatin1String("true"))
        keys.insert(QStringLiteral("autoReorderEnabled"), true);
    else if (choice == QLatin1String("false"))
        keys.insert(QStringLiteral("autoReorderEnabled"), false);
    else
        keys.insert(QStringLiteral("autoReorderEnabled"), QJsonValue::Null);
    if (quantityText.trimmed().isEmpty()) {
        keys.insert(QStringLiteral("reorderQuantity"), QJsonValue::Null);
    } else {
        const std::optional<double> quantity = readTypedNumber(quantityText);
        // Zero is refused here, though the point allows it; having no quantity is expressed by a
        // blank field.
        if (!quantity || *quantity <= 0)
            return { std::nullopt, QStringLiteral("كمية الطلب يجب أن تكون رقماً أكبر من 0") };
        keys.insert(QStringLiteral("reorderQuantity"), *quantity);
    }
    return { keys, {} };
}

QJsonObject reorderRuleBody(const QJsonObject &level, const QJsonObject &keys)
{
    QJsonObject body { { QStringLiteral("warehouseId"), level.value(QStringLiteral("warehouseId")) },
        { QStringLiteral("variantId"), level.value(QStringLiteral("variantId")) } };
    // insert replaces a key already present, so `keys` must not hold "warehouseId" or "variantId";
    // those from readRule do not.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

// Blank when no point is stored, unlike the "0" of reorderPointFieldText, so saving an untouched
// rule does not send a point of 0 that nobody typed.
QString rulePointFieldText(const QJsonObject &level)
{
    const std::optional<double> point = readNumber(level.value(QStringLiteral("reorderPoint")));
    return point ? quantityText(*point) : QString();
}

QString ruleQuantityFieldText(const QJsonObject &level)
{
    const std::optional<double> quantity = readNumber(level.value(QStringLiteral("reorderQuantity")));
    return quantity ? quantityText(*quantity) : QString();
}

} // namespace stock_levels
