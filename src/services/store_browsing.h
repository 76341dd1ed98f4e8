#pragma once

// Browsing the wholesale store and its product sheet, without widgets: what a product card reads,
// the variant labels and the preselected variant, the sheet's price and stock, the checks before an
// addition and the cart body it sends.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace store_browsing {

// A quantity as the sheet writes it: whole numbers without a fraction (6, not 6.0), others in their
// shortest form (2.5, not 2.50).
QString plainQuantity(double value);

// A stock figure of the store: a number, null or missing counting as 0.
double availableOf(const QJsonValue &value);

// What one product card shows.
struct Card {
    QString name; // "—" when missing
    bool inStock = false; // "متوفّر" / "نفد"
    bool alsoTemplate = false; // "قالب أيضاً"
    QString detailLine; // the category (or "بلا فئة"), " · متاح " and the available quantity
    QString priceLine; // "سعر الجملة: " and the wholesale price
    std::optional<QString> imagePath; // the first picture's address as the server gave it
};
Card cardOf(const QJsonObject &product);

// The JSON-object elements of the product's "variants".
QList<QJsonObject> variantsOf(const QJsonObject &product);
// "colour / size", with " (SKU)" after it when the variant has one; the SKU alone without names;
// "افتراضي" with neither.
QString variantLabel(const QJsonObject &variant);
// The first variant, in reply order, with stock above 0.
std::optional<QString> firstInStockVariant(const QList<QJsonObject> &variants);

// The stock the sheet offers: the product's without variants, else the chosen variant's (none when no
// such variant is chosen or its figure is null).
std::optional<double> selectedAvailable(
    const QJsonObject &product, const QList<QJsonObject> &variants, const std::optional<QString> &variantId);
// The unit price: the chosen variant's own, else the product's, else 0.
double unitPrice(
    const QJsonObject &product, const QList<QJsonObject> &variants, const std::optional<QString> &variantId);

// The product's minimum order quantity, when it has a readable one.
std::optional<double> minimumOrder(const QJsonObject &product);

// The quantity a typed text stands for, through the one reader of typed numbers; none when unreadable.
std::optional<double> readQuantity(const QString &typed);

// The checks before an addition, in order: a quantity above 0, a variant when there are variants,
// not below the minimum order. Gives the quantity to send, or the message to show.
struct AdditionCheck {
    std::optional<double> quantity;
    QString error;
};
AdditionCheck checkAddition(const QString &typed, bool hasVariants, bool variantChosen, const QJsonObject &product);

// {"productId", "variantId" (only when chosen), "quantity" as a JSON number}.
QJsonObject cartBody(const QString &productId, const std::optional<QString> &variantId, double quantity);

// The lines of a cart reply (not their units); a missing "items" counts as none.
int cartLineCount(const QJsonObject &cart);

} // namespace store_browsing
