#pragma once

// Prices in lira and US dollars. The point of sale sells in lira: a dollar price is turned into lira
// at the shop's rate, or at the rate implied by a pinned lira price, so that a pinned product keeps its
// lira price whatever the rate does. None of these fails on bad numbers: non-finite amounts round to
// 0 and a missing rate leaves the affected prices empty. Refusing to sell a dollar-priced item while
// no usable rate is known is the sale screens' job (isUsableRate).

#include "data/database_rows.h"

#include <QCoroTask>
#include <QString>

#include <cmath>
#include <optional>

class AppDatabase;

// Lira per US dollar: `buy` for cost prices, `sell` for selling prices.
struct RatePair {
    double buy = 0.0;
    double sell = 0.0;

    RatePair() = default;
    RatePair(double buy, double sell) : buy(buy), sell(sell) { }
    bool operator==(const RatePair &) const = default;
};

// The prices of one unit of a product in both currencies.
struct UnitPricing {
    // "USD" or "SYP": the currency the product is priced in.
    QString pricingCurrency;
    std::optional<double> sellPriceSyp;
    std::optional<double> costPriceSyp;
    std::optional<double> sellPriceUsd;
    std::optional<double> costPriceUsd;
    // Always false for a lira-priced product.
    bool pricePinned = false;

    bool operator==(const UnitPricing &) const = default;
};

// The named arguments of priceUnit.
struct PriceUnitExtras {
    // The unit's cost, in the pricing currency.
    std::optional<double> sourceCost;
    std::optional<double> pinnedSellPriceSyp;
    std::optional<double> pinnedCostPriceSyp;
    // The product's own cost, in the pricing currency (a pinned cost price is for this amount).
    std::optional<double> productBaseCost;
};

// The rate kept by the last catalog pull ("usd_buy_rate", "usd_sell_rate"); none when either is
// missing or not a number.
QCoro::Task<std::optional<RatePair>> loadStoredRate(AppDatabase &db);

// A rate a dollar price may be sold at: finite and above 0.
bool isUsableRate(double rate);

// A price the program shows and sells, in either currency: finite and at most 2^53, where every whole
// number is a double and is written out exactly. A larger one is no price anyone could pay, and past
// 2^63 its whole number does not even fit a tile's arithmetic.
inline bool isShownPrice(double price)
{
    return std::isfinite(price) && std::fabs(price) <= 9007199254740992.0;
}

// Rounds a lira amount to a multiple of `step` (halves away from zero); a step below 1 rounds to two
// decimals; a non-finite amount gives 0.
double roundSyp(double step, double amount);

// The prices of one unit. `basePrice` is the product's price (what a pinned lira price is for);
// `unitPrice` is the price of this unit (a variant's own price, or the base price).
UnitPricing priceUnit(bool pricePinned, const QString &pricingCurrency, std::optional<RatePair> rate, double step,
    double basePrice, double unitPrice, const PriceUnitExtras &extras = {});

// The pricing of a cached product, or of its variant when the variant's price override is given.
UnitPricing pricingForProduct(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);

// The lira selling price; without a lira price (a dollar product with no rate and no pinned price)
// the unconverted override or base price.
double effectiveSellSyp(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride = std::nullopt);

// Weighed goods keep their quantity in the product's own unit ("kg", "g", "l", "ml"), so a line total
// is always price × quantity. The weight picker answers in kilograms or litres: these convert between
// that and the product's unit (a thousand grams or millilitres to the kilogram or litre).
double quantityInProductUnit(const QString &unit, double kilogramsOrLitres);
double kilogramsOrLitres(const QString &unit, double quantityInUnit);
