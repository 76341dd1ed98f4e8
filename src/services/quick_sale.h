#pragma once

// The quick sale: the point of sale's cart sold for cash in one step from the scanner, without the
// sale form, through the write-ahead road (outbox first, the post when online).

#include "data/currency.h"
#include "data/database_rows.h"
#include "data/write_ahead.h"
#include "services/pos_cart.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>

#include <optional>

class AppDatabase;

struct QuickSaleResult {
    // The order was written (whatever happened to the post).
    bool ok = false;
    // The refusal or the outcome, for the user.
    QString message;
    // The order as the server created it; none when it was not posted or the post failed.
    std::optional<QJsonObject> order;
};

// Sells `cart` (variant quantities in the order they were added) from the default warehouse for cash,
// under `session`. Serial-tracked products, prescription medicines and dollar-priced items without a
// usable rate are refused whole, with nothing written. Failures of the local reads and of the outbox
// write reach the caller; a write that failed is never reported as a sale.
QCoro::Task<QuickSaleResult> completeQuickSale(AppDatabase &db, WriteAheadWriter &writer, WriterSession session,
    QList<CachedProduct> products, std::optional<RatePair> rate, PosCart cart,
    QHash<QString, CachedVariant> variantsById);
