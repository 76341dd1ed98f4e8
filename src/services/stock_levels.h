#pragma once

// Stock levels as the server reports them (one variant in one warehouse), read for the inventory
// page: a tile's texts and state, the movement history's figures, and the two reorder writes with
// the checks of their dialogs. Malformed fields never fail: inner values that are not objects count
// as empty, an unreadable quantity as 0 and an unreadable reorder point as none.

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <optional>

namespace stock_levels {

enum class LevelState { outOfStock, low, normal };

// A number as the tiles write it: no decimals when it is whole (7, not 7.0), else as short as it
// reads (2.5).
QString quantityText(double value);

// What one stock tile shows.
struct Tile {
    // The product's name, "—" when absent.
    QString title;
    // The colour and size (" / "), the warehouse's name and "حد: " with the reorder point, the
    // non-empty ones joined with " · ".
    QString subtitle;
    double quantity = 0;
    std::optional<double> reorderPoint;
    LevelState state = LevelState::normal;
};
Tile tileOf(const QJsonObject &level);

// One line of the movement history.
struct MovementLine {
    QString title;
    // The movement type's Arabic label.
    QString typeLabel;
    // "yyyy/MM/dd HH:mm" in local time, or empty.
    QString when;
    // "+5" for an increase, else the change as it comes ("-2", "0").
    QString figure;
    bool increase = false;
};
MovementLine movementLineOf(const QJsonObject &movement);

// The variant's label in the reorder rule dialog: the product's, colour's and size's names joined
// with " / ", or "—" when none is there.
QString ruleVariantLabel(const QJsonObject &level);

// The automatic-reorder choice of a level: "" follows the product's own setting, "true" and "false"
// override it. A level that says nothing (absent or null) follows the product: reading it as "off"
// would switch automatic reordering off at the next save.
QString ruleChoiceOf(const QJsonObject &level);

// The reorder point dialog's field: a whole number of 0 or more, or the message that refuses it.
struct PointReading {
    std::optional<qint64> value;
    QString error;
};
PointReading readReorderPoint(const QString &text);
// The field's first text: the level's reorder point, "0" when it has none.
QString reorderPointFieldText(const QJsonObject &level);
// "warehouseId", "variantId" (from the level) and "reorderPoint".
QJsonObject reorderPointBody(const QJsonObject &level, qint64 point);

// The rule dialog's checks: the keys it closes with ("reorderPoint" when filled, "autoReorderEnabled"
// true, false or null, "reorderQuantity" a number above 0 or null), or the message that refuses them.
struct RuleReading {
    std::optional<QJsonObject> keys;
    QString error;
};
RuleReading readRule(const QString &choice, const QString &pointText, const QString &quantityText);
// "warehouseId" and "variantId" of the level followed by the dialog's keys; nulls stay JSON null.
QJsonObject reorderRuleBody(const QJsonObject &level, const QJsonObject &keys);
// The rule dialog's first texts: the level's reorder point and quantity, or empty.
QString rulePointFieldText(const QJsonObject &level);
QString ruleQuantityFieldText(const QJsonObject &level);

} // namespace stock_levels
