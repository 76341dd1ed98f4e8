/*
 * Turns what the catalog dialogs hold into JSON bodies for sending, and reads variants and stock
 * numbers back into labels and colours. The body builders share one convention: a filled body on
 * success, a message when a typed value is refused, and neither when the name is too short to act
 * on. They trim typed text first and stop at the first field that fails, so one problem is
 * reported at a time. The functions keep no state and make no requests.
 */
#include "services/catalog_editing.h"

#include "format.h"
#include "services/product_form.h"

#include <cmath>

namespace catalog_editing {

namespace {

// An empty id counts as none, so the server gets an explicit null and never an empty string.
QJsonValue idOrNull(const std::optional<QString> &id)
{
    return id && !id->isEmpty() ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

// An empty field is 0; anything else must be a whole number.
std::optional<qint64> sortOrderOf(const QString &text)
{
    // No value means unreadable text, and is distinct from the 0 of a blank field; callers test
    // for the former to refuse the dialog.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    return readTypedWhole(trimmed);
}

// Anything but an object with a string "name" reads as empty, which lets variantLabel skip a
// colour or size that is null or absent.
QString nameOf(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonValue name = value.toObject().value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QString();
}

} // namespace

Body variantBody(const std::optional<QString> &colorId, const std::optional<QString> &sizeId, const QString &sku,
    const QString &price, bool active)
{
    QJsonObject body { { QStringLiteral("colorId"), idOrNull(colorId) },
        { QStringLiteral("sizeId"), idOrNull(sizeId) } };
    // A blank SKU or price leaves its key out of the body, while a missing colour or size is still
    // sent, as null.
    if (const QString code = sku.trimmed(); !code.isEmpty())
        body.insert(QStringLiteral("sku"), code);
    if (const QString typed = price.trimmed(); !typed.isEmpty()) {
        const std::optional<double> value = readTypedNumber(typed);
        if (!value)
            return { std::nullopt, QStringLiteral("السعر المخصّص ليس رقماً صحيحاً") };
        // Zero passes: a typed "0" is sent as an override of 0, unlike a blank field, which sends
        // no override.
        if (*value < 0)
            return { std::nullopt, QStringLiteral("السعر المخصّص لا يكون سالباً") };
        body.insert(QStringLiteral("priceOverride"), *value);
    }
    body.insert(QStringLiteral("isActive"), active);
    return { body, {} };
}

QString variantLabel(const QJsonObject &variant)
{
    QStringList parts;
    // With a colour named "Red" and no size the label is "Red", without a separator.
    for (const char *key : { "color", "size" }) {
        const QString name = nameOf(variant.value(QLatin1String(key)));
        if (!name.isEmpty())
            parts << name;
    }
    return parts.isEmpty() ? QStringLiteral("متغيّر") : parts.join(QStringLiteral(" / "));
}

std::optional<QRgb> variantSwatch(const QJsonObject &variant)
{
    const QJsonValue color = variant.value(QStringLiteral("color"));
    if (!color.isObject())
        return std::nullopt;
    const QJsonValue hex = color.toObject().value(QStringLiteral("hex"));
    if (hex.isNull() || hex.isUndefined())
        return std::nullopt;
    QString code = product_form::textForm(hex);
    code.remove(QLatin1Char('#'));
    bool ok = false;
    // The "FF" in front supplies full opacity: "#1A2B3C" is read as FF1A2B3C. With eight digits,
    // the mask below drops that prefix and the code's own first two digits become the alpha.
    const qulonglong value = (QStringLiteral("FF") + code).toULongLong(&ok, 16);
    // An empty code has to be tested apart, because the prefix alone reads as a valid number.
    if (!ok || code.isEmpty())
        return 0xFFCCCCCC;
    return QRgb(value & 0xFFFFFFFFu);
}

// Both limits belong to the lower tone: 0 is red, 10 is amber, and 10.5 is already gold.
StockTone stockTone(double quantity)
{
    if (quantity <= 0)
        return StockTone::red;
    if (quantity <= 10)
        return StockTone::amber;
    return StockTone::gold;
}

QRgb stockToneColor(StockTone tone)
{
    switch (tone) {
    case StockTone::red:
        return 0xFFE03A4E;
    case StockTone::amber:
        return 0xFFF5A623;
    case StockTone::gold:
        break;
    }
    return 0xFFA6852F;
}

QString stockText(double quantity, const QString &unit)
{
    // The cut goes toward zero, with no rounding: 7.9 shows as 7 and -1.5 as -1.
    if (isWeighedUnit(unit))
        return formatQuantity(unit, quantity);
    return QString::number(qint64(std::trunc(quantity)));
}

Body categoryBody(const QString &name, const QString &nameEn, const std::optional<QString> &parentId,
    const QString &sortOrder, bool active)
{
    const QString trimmed = name.trimmed();
    // Counted after trimming, so spaces around a single letter do not make it long enough. The
    // empty Body returned carries no message, and the dialog stays as it is.
    if (trimmed.size() < 2)
        return {};
    const std::optional<qint64> sort = sortOrderOf(sortOrder);
    if (!sort)
        return { std::nullopt, QStringLiteral("ترتيب الفرز يجب أن يكون رقماً صحيحاً") };
    QJsonObject body { { QStringLiteral("name"), trimmed } };
    if (const QString en = nameEn.trimmed(); !en.isEmpty())
        body.insert(QStringLiteral("nameEn"), en);
    body.insert(QStringLiteral("parentId"), idOrNull(parentId));
    // A double holds whole numbers exactly up to 2^53.
    body.insert(QStringLiteral("sortOrder"), double(*sort));
    body.insert(QStringLiteral("isActive"), active);
    return { body, {} };
}

// The meaning of `extra` depends on the kind: a colour code, a sort order, or nothing at all for a
// model, where it is ignored. The colour code is sent without being checked here.
Body attributeBody(AttrKind kind, const QString &name, const QString &extra)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    QJsonObject body { { QStringLiteral("name"), trimmed } };
    if (kind == AttrKind::color) {
        if (const QString code = extra.trimmed(); !code.isEmpty())
            body.insert(QStringLiteral("hexCode"), code);
    } else if (kind == AttrKind::size) {
        const std::optional<qint64> sort = sortOrderOf(extra);
        if (!sort)
            return { std::nullopt, QStringLiteral("ترتيب الفرز يجب أن يكون رقماً صحيحاً") };
        body.insert(QStringLiteral("sortOrder"), double(*sort));
    }
    return { body, {} };
}

QRgb parseHex(const QString &code)
{
    QString digits = code;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    // Shorthand is widened digit by digit: "#1af" becomes "11aaff". Other lengths are read as they
    // stand.
    if (digits.size() == 3) {
        QString doubled;
        for (QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    // qRgb(0, 0, 0) contributes the opaque alpha, and the mask keeps digits beyond the low six out
    // of it: "80112233" draws as 112233. Empty text fails to read and so draws black.
    return qRgb(0, 0, 0) | QRgb(ok ? (value & 0xFFFFFFu) : 0u);
}

} // namespace catalog_editing
