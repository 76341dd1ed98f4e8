/*
 * Turns product JSON into what the store's pages show and what the cart is sent. The list from
 * variantsOf is handed back to the functions that preselect a variant, read its stock and work out
 * its price, the last two sharing one lookup by id. checkAddition yields the quantity that
 * cartBody then sends. Nothing is kept between calls, so results depend on the arguments alone.
 */
#include "services/store_browsing.h"

#include "format.h"
#include "services/platform_store.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace store_browsing {

namespace {

// A value that is not a string reads as empty, so a number in a name field is treated as no name.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. Ids
// must be strings to match, and the first of two equal ids wins.
const QJsonObject *variantById(const QList<QJsonObject> &variants, const std::optional<QString> &variantId)
{
    if (!variantId)
        return nullptr;
    for (const QJsonObject &variant : variants) {
        const QJsonValue id = variant.value(QStringLiteral("id"));
        if (id.isString() && id.toString() == *variantId)
            return &variant;
    }
    return nullptr;
}

} // namespace

QString plainQuantity(double value)
{
    // The 1e15 limit keeps the cast within qint64 and within the whole numbers a double holds
    // exactly. 6.0 takes this branch and gives "6"; 2.5 differs from its truncated value 2 and
    // falls through to the shortest form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

double availableOf(const QJsonValue &value)
{
    return readNumber(value).value_or(0);
}

Card cardOf(const QJsonObject &product)
{
    Card card;
    const QString name = textOf(product, "name");
    card.name = name.isEmpty() ? QStringLiteral("—") : name;
    const double available = availableOf(product.value(QStringLiteral("availableQty")));
    // A negative figure counts as sold out, the same as 0 or a missing one.
    card.inStock = available > 0;
    card.alsoTemplate = product.value(QStringLiteral("purpose")) == QJsonValue(QStringLiteral("both"));
    const QJsonValue category = product.value(QStringLiteral("category"));
    QString categoryName;
    if (category.isObject())
        categoryName = textOf(category.toObject(), "name");
    card.detailLine = (categoryName.isEmpty() ? QStringLiteral("بلا فئة") : categoryName) + QStringLiteral(" · متاح ")
        + formatMoney(available);
    card.priceLine = QStringLiteral("سعر الجملة: ") + formatMoney(product.value(QStringLiteral("wholesalePrice")));
    card.imagePath = platform_store::firstImageUrl(product.value(QStringLiteral("images")));
    return card;
}

QList<QJsonObject> variantsOf(const QJsonObject &product)
{
    QList<QJsonObject> out;
    // toArray gives an empty array when the field is missing or of another type, so such a product
    // simply has no variants.
    for (const QJsonValue &value : product.value(QStringLiteral("variants")).toArray()) {
        if (value.isObject())
            out.append(value.toObject());
    }
    return out;
}

QString variantLabel(const QJsonObject &variant)
{
    const QString names = platform_store::cartVariantText(variant);
    const QJsonValue skuValue = variant.value(QStringLiteral("sku"));
    const QString sku = skuValue.isString() ? skuValue.toString() : QString();
    // With names "Red / L" and SKU "A1" the label is "Red / L (A1)"; without the names it is "A1".
    if (names.isEmpty())
        return sku.isEmpty() ? QStringLiteral("افتراضي") : sku;
    if (sku.isEmpty())
        return names;
    return names + QStringLiteral(" (") + sku + QLatin1Char(')');
}

std::optional<QString> firstInStockVariant(const QList<QJsonObject> &variants)
{
    for (const QJsonObject &variant : variants) {
        if (availableOf(variant.value(QStringLiteral("availableQty"))) > 0) {
            const QJsonValue id = variant.value(QStringLiteral("id"));
            // The search ends at the first stocked variant even when its id is not text; the
            // result is then none.
            return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> selectedAvailable(
    const QJsonObject &product, const QList<QJsonObject> &variants, const std::optional<QString> &variantId)
{
    if (variants.isEmpty())
        return readNumber(product.value(QStringLiteral("availableQty")));
    // A chosen variant without a figure gives none and does not fall back to the product's stock,
    // so unknown stays distinct from 0.
    if (const QJsonObject *variant = variantById(variants, variantId))
        return readNumber(variant->value(QStringLiteral("availableQty")));
    return std::nullopt;
}

double unitPrice(
    const QJsonObject &product, const QList<QJsonObject> &variants, const std::optional<QString> &variantId)
{
    if (const QJsonObject *variant = variantById(variants, variantId)) {
        // Tests whether a price is there, not its value: a variant priced 0 keeps 0, and one
        // without a readable price takes the product's.
        if (auto own = readNumber(variant->value(QStringLiteral("wholesalePrice"))))
            return *own;
    }
    return readNumber(product.value(QStringLiteral("wholesalePrice"))).value_or(0);
}

std::optional<double> minimumOrder(const QJsonObject &product)
{
    return readNumber(product.value(QStringLiteral("minOrderQty")));
}

std::optional<double> readQuantity(const QString &typed)
{
    return readTypedNumber(typed.trimmed());
}

AdditionCheck checkAddition(const QString &typed, bool hasVariants, bool variantChosen, const QJsonObject &product)
{
    AdditionCheck out;
    const double quantity = readQuantity(typed).value_or(0);
    // Unreadable text has become 0 above, so it is refused here with zero and negative quantities.
    // Written as a negation, the test would also stop a NaN, which a plain `<= 0` lets through.
    if (!(quantity > 0)) {
        out.error = QStringLiteral("أدخل كمية صحيحة");
        return out;
    }
    if (hasVariants && !variantChosen) {
        out.error = QStringLiteral("اختر متغيّراً");
        return out;
    }
    const double minimum = minimumOrder(product).value_or(0);
    // A missing, zero or negative minimum sets no limit. With a minimum of 6, 5 is refused and 6
    // passes.
    if (minimum > 0 && quantity < minimum) {
        out.error = QStringLiteral("الحدّ الأدنى للطلب ") + plainQuantity(minimum);
        return out;
    }
    out.quantity = quantity;
    return out;
}

QJsonObject cartBody(const QString &productId, const std::optional<QString> &variantId, double quantity)
{
    QJsonObject body { { QStringLiteral("productId"), productId } };
    if (variantId)
        body.insert(QStringLiteral("variantId"), *variantId);
    body.insert(QStringLiteral("quantity"), quantity);
    return body;
}

int cartLineCount(const QJsonObject &cart)
{
    // Counts entries, not quantities: two lines of 5 units each give 2.
    return int(cart.value(QStringLiteral("items")).toArray().size());
}

} // namespace store_browsing
