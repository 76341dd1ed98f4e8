#pragma once

// The bodies and small readings behind the catalog's variant, category and attribute dialogs, without
// widgets. Typed numbers go through the one reader: text that is not a number keeps the dialog open
// with a message instead of being sent as null or 0.

#include <QJsonObject>
#include <QRgb>
#include <QString>

#include <optional>

namespace catalog_editing {

// What a dialog's "حفظ" gives: the body, or the message that keeps the dialog open (an empty message
// with no body: nothing happens, as for a name too short).
struct Body {
    std::optional<QJsonObject> body;
    QString problem;
};

// A variant: colour and size ids (none sends null), the SKU (left out when empty), the price (left
// out when empty; refused when it is not a number) and the active flag.
Body variantBody(const std::optional<QString> &colorId, const std::optional<QString> &sizeId, const QString &sku,
    const QString &price, bool active);

// The label of a variant row: colour and size names joined by " / ", "متغيّر" without either.
QString variantLabel(const QJsonObject &variant);
// The swatch of a variant's colour: none without a "hex"; light grey when it does not read.
std::optional<QRgb> variantSwatch(const QJsonObject &variant);

// The tone of a stock chip.
enum class StockTone { red, amber, gold };
StockTone stockTone(double quantity);
QRgb stockToneColor(StockTone tone);
// A stock number by the unit: weighed units by formatQuantity, others cut to a whole number.
QString stockText(double quantity, const QString &unit);

// A category: the name (two characters at least, else nothing happens), the English name when not
// empty, the parent (null for none), the sort order (empty: 0; not a whole number: refused) and the
// active flag.
Body categoryBody(const QString &name, const QString &nameEn, const std::optional<QString> &parentId,
    const QString &sortOrder, bool active);

enum class AttrKind { color, size, model };
// An attribute value: the name (empty: nothing happens), for colours the code as typed when not
// empty, for sizes the sort order (empty: 0; not a whole number: refused).
Body attributeBody(AttrKind kind, const QString &name, const QString &extra);

// The colour a code draws: one "#" removed, three digits doubled, the low six hexadecimal digits at
// full opacity; a code that does not read draws black.
QRgb parseHex(const QString &code);

} // namespace catalog_editing
