#pragma once

// The point of sale's cart and the cached catalog it is priced from, without any widget: what the
// selling screen shows and what its buttons and the scanner do to the cart.

#include "data/currency.h"
#include "data/database_rows.h"
#include "services/name_index.h"
#include "services/pos_catalog.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppDatabase;

// Variant id -> quantity, in the order the lines were first added. A quantity is a count of pieces,
// or an amount in the product's own unit for weighed goods (grams stay grams). The cart never holds a
// quantity of zero or less.
class PosCart
{
public:
    struct Line {
        QString variantId;
        double quantity = 0;
        bool operator==(const Line &) const = default;
    };

    const QList<Line> &lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    qsizetype size() const { return m_lines.size(); }
    bool contains(const QString &variantId) const { return indexOf(variantId) >= 0; }
    // 0 when the variant is not in the cart.
    double quantity(const QString &variantId) const;

    // Replaces the line's quantity, keeping its place; zero, less or not a number removes it.
    void set(const QString &variantId, double quantity);
    // Adds `delta` to the line (0 when absent); a result of zero or less removes it.
    void add(const QString &variantId, double delta);
    void clear() { m_lines.clear(); }

    bool operator==(const PosCart &) const = default;

private:
    qsizetype indexOf(const QString &variantId) const;

    QList<Line> m_lines;
};

// The product a cart line falls back on when its variant's product is not among the active ones:
// named "منتج", priced 0 in lira, sold by the piece.
CachedProduct standByProduct(const QString &id);

// The lira price one unit sells at, or none when it cannot be sold: an item whose price the pull could
// not read (the product's or the variant's own), a price past what the till shows (above 2^53 lira,
// read as no price), or a dollar-priced item while no usable rate (finite, above 0) is known, neither
// the stored one nor the one implied by a pinned lira price. Never the unconverted dollar amount, never
// a 0 made up for a missing price or rate, never a negative tile price.
std::optional<double> posSellPriceSyp(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);

// Shown instead of a price and as a refusal while a dollar-priced item has no usable rate.
QString noUsableRateMessage();
// The refusal of an item whose price could not be read.
QString noReadablePriceMessage();
// False when the pull could not read the product's price or the variant's own.
bool hasReadablePrice(const CachedProduct &product, std::optional<double> variantOverride = std::nullopt);
// A dollar-priced item with a readable price that has no lira price for want of a usable rate: neither
// a pinned item (its lira price carries its own rate) nor one whose dollar price is past what the till
// shows, which no rate would make sellable.
bool lacksUsableRate(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);
// Why an item that posSellPriceSyp gives no price for cannot be sold: one of the two above (the
// missing rate, or a price that cannot be read or shown).
QString unsellableMessage(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);
// The price a product picker shows for an item: its lira price (formatSyp), or why it has none in a
// word: "بلا سعر صرف" for a dollar price while no usable rate is known, "بلا سعر" for a price that
// cannot be read or shown.
QString pickerPriceText(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);

struct CartSummary {
    // Weighed products count 1 each, others their whole quantity; lines of products that are not
    // loaded do not count.
    int count = 0;
    // Lira, over the priced lines.
    double totalSyp = 0;
    // Lines that cannot be sold now (a price that could not be read, a dollar price without a usable
    // rate), and why the first of them cannot.
    QStringList unpricedVariantIds;
    QString unsellableText;
    bool sellable() const { return unpricedVariantIds.isEmpty(); }
};
CartSummary summarizeCart(const PosCart &cart, const PosCatalog &catalog);

// The sum of the cart quantities of the product's variants.
double productQuantity(const PosCart &cart, const PosCatalog &catalog, const QString &productId);

// The indexes into catalog.products shown for a category (none = all) and a name search (blank = no
// search), in the catalog's order. Names match when they contain the search once both are folded the
// way the database folds them (case, hamza forms, harakat, Arabic-Indic digits); codes are not searched.
QList<qsizetype> filterProducts(
    const PosCatalog &catalog, const std::optional<QString> &categoryId, const QString &search);
// The same, unless `stop` is set meanwhile: the name search then gives up early and answers nothing.
std::optional<QList<qsizetype>> filterProducts(const PosCatalog &catalog, const std::optional<QString> &categoryId,
    const QString &search, const std::atomic<bool> &stop);

// One scanned code's answer.
struct ScanResult {
    bool ok = false;
    QString message;
    std::optional<QString> label;
};

// Applies one scanned code to the cart, `step` +1 (add) or -1 (remove). `byVariantCode` are the
// variants whose sku or barcode is the code; `byProductCode` is the product found by its code, looked
// up only when no variant matched.
ScanResult applyScannedCode(PosCart &cart, const PosCatalog &catalog, const QString &code, int step,
    const QList<CachedVariant> &byVariantCode, const std::optional<CachedProduct> &byProductCode);

// The tile's price: the lira amount rounded to a whole number, without grouping.
QString posPriceText(double syp);
// "ل.س", or "ل.س / " and the Arabic unit for weighed goods.
QString posUnitLabel(const QString &unit);
// The cart bar's total: a whole number of lira with "," between thousands, then "ل.س".
QString posCartTotalText(double syp);
// The Arabic name of a weighed unit ("kg" -> "كغ"); other units unchanged.
QString weighedUnitLabel(const QString &unit);
