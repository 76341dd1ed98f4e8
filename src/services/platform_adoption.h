#pragma once

// What a shop chooses when it adopts a product from the shared catalog, read from the sheet's fields
// and turned into the one adoption request; and what the sheet reads of the shared product, the
// warehouses and the suppliers. No widgets: the sheet shows these and sends the body.

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace platform_adoption {

// One variant of the shared product the shop may take.
struct VariantRow {
    QString id;
    QString label;
    std::optional<QString> sku;
    QString defaultPrice; // the variant's own price, else the product's suggested price, else "0"
    bool alreadyAdopted = false;
    bool selected = true;
    QString quantity; // typed text
    QString price; // typed text
};

struct AdoptForm {
    QString basePrice;
    QString costPrice;
    QString initialQty;
    QString reorderThreshold;
    QString reorderQuantity;
    std::optional<QString> warehouseId;
    std::optional<QString> supplierId;
    std::optional<QDate> productionDate;
    std::optional<QDate> expiryDate;
    bool autoReorderEnabled = false;
    QString autoReorderMode = QStringLiteral("manual");
    QList<VariantRow> variants; // empty for a product without variants
};

// The body to post, or the sentence that refuses the form (nothing is sent then).
struct BuiltBody {
    std::optional<QJsonObject> body;
    QString error;
};

// Checks the form and builds the body key by key: a typed number goes as a whole number when its
// text is one, else as a decimal; an empty field is left out; a field that does not read as a
// number refuses the form naming it, so a price typed wrong is never dropped silently.
BuiltBody buildBody(const AdoptForm &form);

// Variants chosen and not adopted before.
int chosenCount(const QList<VariantRow> &variants);

// Auto reordering is ticked while no supplier is chosen: it cannot work, yet sending is allowed.
bool reorderWithoutSupplier(const AdoptForm &form);

// A suggested price as the price field starts: the number written back ("12.50" gives "12.5"), or
// empty when it is not one.
QString priceText(const QJsonValue &value);

// "colour / size", else the SKU, else "افتراضي".
QString variantLabel(const QJsonObject &variant);

// What the sheet's three loads give it.
struct Loaded {
    QList<VariantRow> variants;
    QList<QJsonObject> warehouses;
    QList<QJsonObject> suppliers;
    std::optional<QString> defaultWarehouseId; // the last marked default, else the first
    std::optional<QDate> productionDate;
    std::optional<QDate> expiryDate;
};
Loaded readLoaded(
    const QJsonObject &product, const QList<QJsonObject> &warehouses, const QList<QJsonObject> &suppliers);

} // namespace platform_adoption
