/*
 * Prices one unit in both USD and SYP from a pair of rates, and converts quantities between
 * kilograms or litres and a product's own unit. pricingForProduct fills the extras from a cached
 * product and calls priceUnit, and effectiveSellSyp takes the sell price out of that result. A
 * missing rate or cost travels as an empty optional and leaves the prices that depend on it empty,
 * not zero.
 */
#include "data/currency.h"

#include "data/database.h"
#include "data/database_catalog.h"
#include "format.h"

#include <cmath>

namespace {
double round2(double amount)
{
    if (!std::isfinite(amount))
        return 0.0;
    // From 2^52 on every double is a whole number, and times 100 the largest ones would overflow to
    // infinity: such an amount has no decimals to round.
    if (std::fabs(amount) >= 4503599627370496.0)
        return amount;
    // Halves go away from zero: 0.125 becomes 12.5, then 13, then 0.13, and -0.125 becomes -0.13.
    return std::round(amount * 100.0) / 100.0;
}

std::optional<double> round2(std::optional<double> amount)
{
    if (!amount)
        return std::nullopt;
    // The unwrapped double selects the overload above, so this does not call itself.
    return round2(*amount);
}

bool isSmallUnit(const QString &unit)
{
    return unit == QLatin1String("g") || unit == QLatin1String("ml");
}
} // namespace

QCoro::Task<std::optional<RatePair>> loadStoredRate(AppDatabase &db)
{
    return db.run([](SQLite::Database &connection) -> std::optional<RatePair> {
        const auto parse = [](const std::optional<QString> &text) -> std::optional<double> {
            if (!text)
                return std::nullopt;
            return readTypedNumber(*text);
        };
        const std::optional<double> sell = parse(readMeta(connection, QStringLiteral("usd_sell_rate")));
        const std::optional<double> buy = parse(readMeta(connection, QStringLiteral("usd_buy_rate")));
        if (!sell || !buy)
            return std::nullopt;
        return RatePair(*buy, *sell);
    });
}

bool isUsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

double roundSyp(double step, double amount)
{
    if (!std::isfinite(amount))
        return 0.0;
    // Steps below 1 mean two decimals, which also keeps a step of 0 out of the division. With a
    // step of 500, 12760 gives 25.52, then 26, then 13000.
    if (step < 1.0)
        return round2(amount);
    return std::round(amount / step) * step;
}

UnitPricing priceUnit(bool pricePinned, const QString &pricingCurrency, std::optional<RatePair> rate, double step,
    double basePrice, double unitPrice, const PriceUnitExtras &extras)
{
    UnitPricing pricing;
    if (pricingCurrency == QLatin1String("USD")) {
        pricing.pricingCurrency = QStringLiteral("USD");
        pricing.sellPriceUsd = round2(unitPrice);
        pricing.costPriceUsd = round2(extras.sourceCost);

        std::optional<double> sellRate;
        if (rate)
            sellRate = rate->sell;
        // The pin acts as a rate of its own and replaces the current one, even when there is none.
        // A pin of 150000 on a base price of 10 gives 15000, so a variant at 12 sells for 180000.
        // A base price of 0 cannot be divided by and leaves the current rate.
        if (pricePinned && extras.pinnedSellPriceSyp && basePrice > 0.0)
            sellRate = *extras.pinnedSellPriceSyp / basePrice;

        std::optional<double> buyRate;
        if (rate)
            buyRate = rate->buy;
        // The same for the cost, measured against the product's own base cost.
        if (pricePinned && extras.pinnedCostPriceSyp && extras.productBaseCost && *extras.productBaseCost > 0.0)
            buyRate = *extras.pinnedCostPriceSyp / *extras.productBaseCost;

        // The SYP price is built from the USD price already rounded, so the two figures agree with
        // each other.
        if (sellRate)
            pricing.sellPriceSyp = roundSyp(step, *sellRate * *pricing.sellPriceUsd);
        if (pricing.costPriceUsd && buyRate)
            pricing.costPriceSyp = roundSyp(step, *pricing.costPriceUsd * *buyRate);
        pricing.pricePinned = pricePinned;
        return pricing;
    }

    // Any currency other than "USD" is priced as SYP. Neither the step nor the pin counts here:
    // the SYP price keeps its two decimals.
    pricing.pricingCurrency = QStringLiteral("SYP");
    pricing.sellPriceSyp = round2(unitPrice);
    pricing.costPriceSyp = round2(extras.sourceCost);
    if (rate && rate->sell > 0.0)
        pricing.sellPriceUsd = round2(*pricing.sellPriceSyp / rate->sell);
    if (pricing.costPriceSyp && rate && rate->buy > 0.0)
        pricing.costPriceUsd = round2(*pricing.costPriceSyp / rate->buy);
    pricing.pricePinned = false;
    return pricing;
}

UnitPricing pricingForProduct(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    PriceUnitExtras extras;
    extras.sourceCost = product.costPrice;
    extras.productBaseCost = product.costPrice;
    extras.pinnedSellPriceSyp = product.pinnedSellPriceSyp;
    extras.pinnedCostPriceSyp = product.pinnedCostPriceSyp;
    return priceUnit(product.pricePinned, product.pricingCurrency, rate, 1, product.basePrice,
        variantOverride.value_or(product.basePrice), extras);
}

double effectiveSellSyp(
    const CachedProduct &product, std::optional<RatePair> rate, std::optional<double> variantOverride)
{
    const UnitPricing pricing = pricingForProduct(product, rate, variantOverride);
    // Empty only for a USD product with neither a rate nor a usable pin; the SYP branch of
    // priceUnit always sets it.
    if (pricing.sellPriceSyp)
        return *pricing.sellPriceSyp;
    return variantOverride.value_or(product.basePrice);
}

double quantityInProductUnit(const QString &unit, double kilogramsOrLitres)
{
    // 1.5 becomes 1500 for "g" or "ml" and stays 1.5 for any other unit; kilogramsOrLitres is the
    // inverse.
    return isSmallUnit(unit) ? kilogramsOrLitres * 1000.0 : kilogramsOrLitres;
}

double kilogramsOrLitres(const QString &unit, double quantityInUnit)
{
    return isSmallUnit(unit) ? quantityInUnit / 1000.0 : quantityInUnit;
}
