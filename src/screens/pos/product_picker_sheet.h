#pragma once

#include "data/currency.h"
#include "data/database_rows.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QList>
#include <QMetaType>

#include <functional>
#include <optional>

Q_DECLARE_METATYPE(CachedVariant)

class AppDatabase;
class QWidget;

class PosCatalogStore;

struct PickProductOptions {
    // Offered instead of the database's active products (categories and stock still come from it).
    std::optional<QList<CachedProduct>> products;
    // The till's catalog: listed from the store (its products, names, stock and variants, shared, none
    // read again) when it holds one; until it does, each text reads a page of its matches from the
    // cache, and the catalog is taken as soon as the store has it. Unset: `products`, else the cache's
    // active products read for the picker.
    PosCatalogStore *store = nullptr;
    // The dollar rates prices are shown at.
    std::optional<RatePair> rate;
    // Every product and variant row shows its lira price.
    bool showPrice = false;
    // Enter in the search hands the text over first, as a code a keyboard scanner typed: the answer is
    // shown over the list and the field emptied for the next code, the sheet staying open; none means
    // the text is no code, and Enter chooses from the list as for a name. Unset: Enter only chooses.
    std::function<QCoro::Task<std::optional<ScanFeedback>>(QString code)> onCode;
};

// A bottom sheet over the cached catalog: search by name, filter by category, open a product and pick
// one of its variants (a product with one variant is picked at once). Gives the chosen variant, or
// none when the sheet is dismissed. Reads only the local database, or the till's catalog.
QCoro::Task<std::optional<CachedVariant>> pickProduct(
    QWidget *context, AppDatabase &database, PickProductOptions options = {});
