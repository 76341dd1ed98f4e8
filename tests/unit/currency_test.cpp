/*
 * Tables of inputs and expected results pin down the lira and dollar arithmetic: rounding to a
 * cash step, pricing one unit from a rate pair, choosing the lira price to charge, and converting
 * weighed quantities. The price functions take the rate as an optional argument, so the cases with
 * no rate run the same path as the others and expect the amounts that need it to be absent. In a
 * rate pair the buying rate comes first and converts costs, while the selling rate comes second
 * and converts prices. The last test goes through a real database in a temporary folder, where the
 * rate is kept as two separate text values.
 */
#include "data/currency.h"
#include "data/database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::await;
using testing_support::TempFolder;

namespace {

// Stand for a rate or an amount that went wrong earlier; the tables expect 0 out of them, not an
// infinity or NaN carried on into a price.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Currency, RoundSypTable)
{
    // A step of 1 or more rounds to its nearest multiple, halves away from zero: 1275 / 50 = 25.5
    // becomes 26, so 1300, and -12.5 becomes -13. A step below 1, as in the rows with 0 and 0.5,
    // means two decimals instead.
    const struct {
        double step;
        double amount;
        double expected;
    } cases[] = {
        { 1, 36250.4, 36250 },
        { 1, 36250.5, 36251 },
        { 1, -12.5, -13 },
        { 50, 1274, 1250 },
        { 50, 1275, 1300 },
        { 100, 49.9, 0 },
        { 0, 1234.567, 1234.57 },
        { 0.5, 2.345, 2.35 },
        { 0, -0.125, -0.13 },
        { 1, kInf, 0 },
        { 0, kNaN, 0 },
        { 50, -kInf, 0 },
    };
    // The comparison allows a few units in the last place, because results such as 2.35 have no
    // exact binary form.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(roundSyp(c.step, c.amount), c.expected) << c.step << " " << c.amount;
}

// One row of the table below. Rows are filled by position, so reordering the fields changes the
// meaning of every row.
struct PriceCase {
    const char *name;
    bool pinned;
    const char *currency;
    // Empty means no rate is known, which differs from a pair holding 0: a dollar price is then
    // absent in the first case and 0 in the second.
    std::optional<RatePair> rate;
    // Applies only to lira amounts converted from dollars: 2.53 × 14500 = 36685, which at step 50
    // becomes 36700.
    double step;
    double basePrice;
    // Differs from basePrice when a variant has its own price. A pinned lira price is scaled by
    // the ratio of the two: 30000 × 3 / 2 = 45000.
    double unitPrice;
    PriceUnitExtras extras;
    // In order: currency, lira price, lira cost, dollar price, dollar cost, pinned flag.
    UnitPricing expected;
};

TEST(Currency, PriceUnitTable)
{
    // Buying 14000, selling 14500. They differ so that a swapped rate shows: a cost of 1.2 must
    // give 16800, where the selling rate would give 17400.
    const RatePair rate(14000, 14500);
    // clang-format off
    const PriceCase cases[] = {
        {"lira product", false, "SYP", rate, 1, 1234.567, 1234.567, {}, {"SYP", 1234.57, std::nullopt, 0.09, std::nullopt, false}},
        {"lira product with cost", false, "SYP", rate, 1, 29000, 29000, {.sourceCost = 14000},
         {"SYP", 29000, 14000, 2, 1, false}},
        {"lira product keeps decimals whatever the step", false, "SYP", rate, 50, 1010.555, 1010.555, {},
         {"SYP", 1010.56, std::nullopt, 0.07, std::nullopt, false}},
        // Past 2^52 an amount has no decimals: rounding it to two leaves it, never makes it infinite.
        {"lira product of the largest amounts", false, "SYP", rate, 1, 1e308, 1e308, {.sourceCost = 1.7e308},
         {"SYP", 1e308, 1.7e308, 1e308 / 14500, 1.7e308 / 14000, false}},
        {"lira product, sell rate 0", false, "SYP", RatePair(14000, 0), 1, 5000, 5000, {.sourceCost = 1400},
         {"SYP", 5000, 1400, std::nullopt, 0.1, false}},
        {"lira product, no rate", false, "SYP", std::nullopt, 1, 5000, 5000, {.sourceCost = 1400},
         {"SYP", 5000, 1400, std::nullopt, std::nullopt, false}},
        {"lira product ignores a pinned flag", true, "SYP", rate, 1, 5000, 5000, {.pinnedSellPriceSyp = 1},
         {"SYP", 5000, std::nullopt, 0.34, std::nullopt, false}},
        {"dollar product", false, "USD", rate, 1, 2.5, 2.5, {}, {"USD", 36250, std::nullopt, 2.5, std::nullopt, false}},
        {"dollar product rounded to the step", false, "USD", rate, 50, 2.53, 2.53, {},
         {"USD", 36700, std::nullopt, 2.53, std::nullopt, false}},
        {"dollar product, no rate", false, "USD", std::nullopt, 1, 2.5, 2.5, {.sourceCost = 1.2},
         {"USD", std::nullopt, std::nullopt, 2.5, 1.2, false}},
        {"dollar cost at the buying rate", false, "USD", rate, 1, 2, 2, {.sourceCost = 1.2, .productBaseCost = 1.2},
         {"USD", 29000, 16800, 2, 1.2, false}},
        {"pinned selling price", true, "USD", rate, 1, 2, 2, {.pinnedSellPriceSyp = 30000},
         {"USD", 30000, std::nullopt, 2, std::nullopt, true}},
        {"pinned price scaled for a variant", true, "USD", rate, 1, 2, 3, {.pinnedSellPriceSyp = 30000},
         {"USD", 45000, std::nullopt, 3, std::nullopt, true}},
        {"pinned price without any rate", true, "USD", std::nullopt, 1, 2, 2, {.pinnedSellPriceSyp = 30000},
         {"USD", 30000, std::nullopt, 2, std::nullopt, true}},
        {"pinned cost", true, "USD", rate, 1, 2, 2,
         {.sourceCost = 1.2, .pinnedCostPriceSyp = 15000, .productBaseCost = 1.2},
         {"USD", 29000, 15000, 2, 1.2, true}},
        {"pinned price ignored without the flag", false, "USD", rate, 1, 2, 2, {.pinnedSellPriceSyp = 30000},
         {"USD", 29000, std::nullopt, 2, std::nullopt, false}},
        {"pinned price ignored at base price 0", true, "USD", rate, 1, 0, 2, {.pinnedSellPriceSyp = 30000},
         {"USD", 29000, std::nullopt, 2, std::nullopt, true}},
        // The helpers keep their arithmetic; refusing such a sale is the sale screen's job.
        {"dollar product at a rate of 0", false, "USD", RatePair(0, 0), 1, 2, 2, {}, {"USD", 0, std::nullopt, 2, std::nullopt, false}},
        {"dollar product at a non-finite rate", false, "USD", RatePair(kNaN, kInf), 1, 2, 2, {},
         {"USD", 0, std::nullopt, 2, std::nullopt, false}},
    };
    // clang-format on
    for (const PriceCase &c : cases) {
        // The currency is the product's own, and it decides which side is taken as given and which
        // is derived by the rate.
        const UnitPricing actual
            = priceUnit(c.pinned, QString::fromLatin1(c.currency), c.rate, c.step, c.basePrice, c.unitPrice, c.extras);
        // In the failure text -1 stands for an absent amount, so that it isn't mistaken for a
        // price of 0.
        EXPECT_EQ(actual, c.expected) << c.name << ": syp " << actual.sellPriceSyp.value_or(-1) << " usd "
                                      << actual.sellPriceUsd.value_or(-1) << " cost syp "
                                      << actual.costPriceSyp.value_or(-1);
    }
}

TEST(Currency, ProductPricingAndEffectiveLiraPrice)
{
    // Without a rate the pricing has no lira price, but the effective price still has to return a
    // number and falls back on the unit price itself: 2.5, or 3.0 when that is passed in.
    CachedProduct dollar;
    dollar.id = QStringLiteral("p1");
    dollar.pricingCurrency = QStringLiteral("USD");
    dollar.basePrice = 2.5;
    EXPECT_EQ(pricingForProduct(dollar, RatePair(14000, 14500)).sellPriceSyp, 36250);
    EXPECT_EQ(pricingForProduct(dollar, std::nullopt).sellPriceSyp, std::nullopt);
    EXPECT_EQ(effectiveSellSyp(dollar, RatePair(14000, 14500)), 36250);
    EXPECT_EQ(effectiveSellSyp(dollar, std::nullopt), 2.5);
    EXPECT_EQ(effectiveSellSyp(dollar, std::nullopt, 3.0), 3.0);

    // The base price drops to 2, so the pinned 30000 belongs to 2 dollars and a unit price of 3.0
    // gives 45000.
    CachedProduct pinned = dollar;
    pinned.basePrice = 2;
    pinned.pricePinned = true;
    pinned.pinnedSellPriceSyp = 30000;
    pinned.costPrice = 1.2;
    // Wins over the converted cost, which would be 1.2 × 14000 = 16800.
    pinned.pinnedCostPriceSyp = 15000;
    const UnitPricing base = pricingForProduct(pinned, RatePair(14000, 14500));
    EXPECT_EQ(base.sellPriceSyp, 30000);
    EXPECT_EQ(base.costPriceSyp, 15000);
    EXPECT_EQ(effectiveSellSyp(pinned, RatePair(14000, 14500), 3.0), 45000);
    // A pinned price is already in lira, so it needs no rate.
    EXPECT_EQ(effectiveSellSyp(pinned, std::nullopt), 30000);

    // The currency is left at its default, which is priced as lira: two decimals are kept and the
    // rate has no effect on the amount.
    CachedProduct lira;
    lira.basePrice = 1234.567;
    EXPECT_EQ(effectiveSellSyp(lira, std::nullopt), 1234.57);
    EXPECT_EQ(effectiveSellSyp(lira, RatePair(1, 1), 500.0), 500);
}

TEST(Currency, UsableRateIsFiniteAndAboveZero)
{
    EXPECT_TRUE(isUsableRate(14500));
    EXPECT_TRUE(isUsableRate(0.01));
    EXPECT_FALSE(isUsableRate(0));
    EXPECT_FALSE(isUsableRate(-1));
    EXPECT_FALSE(isUsableRate(kNaN));
    EXPECT_FALSE(isUsableRate(kInf));
}

TEST(Currency, WeighedQuantitiesStayInTheProductsUnit)
{
    // 250 g of a product priced per gram, and the same weight of one priced per kilogram.
    EXPECT_DOUBLE_EQ(quantityInProductUnit(QStringLiteral("g"), 0.25), 250);
    EXPECT_DOUBLE_EQ(quantityInProductUnit(QStringLiteral("ml"), 1.5), 1500);
    EXPECT_DOUBLE_EQ(quantityInProductUnit(QStringLiteral("kg"), 0.25), 0.25);
    EXPECT_DOUBLE_EQ(quantityInProductUnit(QStringLiteral("l"), 2), 2);
    EXPECT_DOUBLE_EQ(quantityInProductUnit(QStringLiteral("piece"), 3), 3);
    // Both sides come to 2500: 10 × 250 grams and 4000 × 0.625 kilograms.
    EXPECT_DOUBLE_EQ(10 * quantityInProductUnit(QStringLiteral("g"), 0.25),
        4000 * quantityInProductUnit(QStringLiteral("kg"), 0.625));
    // The way back from quantityInProductUnit: grams are divided by 1000, while kilograms pass
    // through unchanged.
    EXPECT_DOUBLE_EQ(kilogramsOrLitres(QStringLiteral("g"), 750), 0.75);
    EXPECT_DOUBLE_EQ(kilogramsOrLitres(QStringLiteral("kg"), 0.75), 0.75);
}

TEST(Currency, StoredRateNeedsBothValuesAsNumbers)
{
    // Declared before the database so that it is destroyed after it, once the file is closed.
    TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("rate.sqlite")));
    EXPECT_EQ(await(loadStoredRate(db)), std::nullopt);
    // One value alone gives no rate at all, not a pair with a 0 in it.
    await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("14500")));
    EXPECT_EQ(await(loadStoredRate(db)), std::nullopt);
    // Both keys now exist, but a text that isn't a number counts as missing.
    await(db.setMeta(QStringLiteral("usd_buy_rate"), QStringLiteral("abc")));
    EXPECT_EQ(await(loadStoredRate(db)), std::nullopt);
    await(db.setMeta(QStringLiteral("usd_buy_rate"), QStringLiteral("14000.5")));
    EXPECT_EQ(await(loadStoredRate(db)), RatePair(14000.5, 14500));
}

} // namespace
