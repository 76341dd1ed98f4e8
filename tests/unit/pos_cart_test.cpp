// The point of sale's cart without widgets: the arithmetic of its total (lira and dollar prices,
// weighed goods in their own unit, no usable rate), its count, the scanned-code rules, the filter, and
// the catalog read from a real database file, followed through deltas and held for the session, and
// the credit limit of a sale to a customer.
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/database_search.h"
#include "data/sync_pull_reader.h"
#include "services/credit_limit.h"
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "support/test_support.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::await;

namespace {

// The name is a fixed prefix plus the id, and the scan tests below compare whole messages built
// from it, so changing the prefix breaks them. Callers that pass {} as the id have to set a real
// one before a variant can refer to the product.
CachedProduct product(const QString &id, double basePrice, const QString &currency = QStringLiteral("SYP"),
    const QString &unit = QStringLiteral("piece"))
{
    CachedProduct p;
    p.id = id;
    p.name = QStringLiteral("منتج ") + id;
    p.basePrice = basePrice;
    p.pricingCurrency = currency;
    p.unitOfMeasure = unit;
    return p;
}

// Leaving out priceOverride means the variant sells at its product's price. An override replaces
// that price and is in the product's own currency, as the dollar rows below show.
CachedVariant variant(const QString &id, const QString &productId, std::optional<double> priceOverride = std::nullopt)
{
    CachedVariant v;
    v.id = id;
    v.productId = productId;
    v.priceOverride = priceOverride;
    return v;
}

// Variants are grouped by productId without checking that the product is in the list, so a test
// can make an orphan variant that the catalog still knows by its own id. Within a product they
// keep the order given here.
PosCatalog catalogOf(QList<CachedProduct> products, QList<CachedVariant> variants, std::optional<RatePair> rate)
{
    QHash<QString, QList<CachedVariant>> grouped;
    for (const CachedVariant &v : variants)
        grouped[v.productId].append(v);
    return PosCatalog::build(std::move(products), {}, rate, std::move(grouped), {});
}

// NaN needs rows of its own because every ordered comparison with it is false: a check written as
// "refuse when rate <= 0" would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows are written as positional aggregates, so the order of the fields is part of every row
// below. unusablePrice stands last with a default so that just the rows refused for that reason
// need to mention it.
struct TotalCase {
    const char *name;
    // Its id is overwritten by the test body, so rows may leave it empty.
    CachedProduct product;
    std::optional<double> priceOverride;
    std::optional<RatePair> rate;
    double quantity;
    std::optional<double> expectedTotal; // none: the line cannot be sold
    // Refused for its own price, which can be read but not sold at: past what the till shows, or a
    // pinned lira price that implies no usable rate.
    bool unusablePrice = false;
};

// A dollar product whose lira price is fixed by hand. The pin implies a rate of its own: 2 dollars
// pinned at 30000 means 15000 lira per dollar, and a variant override is converted at that rate,
// not at the shop's.
CachedProduct pinned(double basePrice, double pinnedSell)
{
    CachedProduct p = product(QStringLiteral("p"), basePrice, QStringLiteral("USD"));
    p.pricePinned = true;
    p.pinnedSellPriceSyp = pinnedSell;
    return p;
}

class CartTotal : public ::testing::TestWithParam<TotalCase>
{
};

// Each row becomes a cart with one line. A sellable line has to give the exact total; a refused
// one has to be listed as unpriced, add 0 to the total, and give the same reason in the summary,
// the picker and the scan.
TEST_P(CartTotal, PricesTheLineInLiraOrRefusesIt)
{
    const TotalCase &c = GetParam();
    CachedProduct p = c.product;
    // The variant below refers to its product as "p", so the row's product has to carry that id or
    // the line would be priced as an orphan's.
    p.id = QStringLiteral("p");
    const PosCatalog catalog
        = catalogOf({ p }, { variant(QStringLiteral("v"), QStringLiteral("p"), c.priceOverride) }, c.rate);
    PosCart cart;
    cart.set(QStringLiteral("v"), c.quantity);
    const CartSummary summary = summarizeCart(cart, catalog);
    if (c.expectedTotal) {
        EXPECT_TRUE(summary.sellable());
        EXPECT_DOUBLE_EQ(summary.totalSyp, *c.expectedTotal);
    } else {
        EXPECT_FALSE(summary.sellable());
        EXPECT_EQ(summary.unpricedVariantIds, QStringList { QStringLiteral("v") });
        EXPECT_DOUBLE_EQ(summary.totalSyp, 0.0);
        // Selects which of the two refusals is expected. An unreadable base price counts even when
        // the override is a good number, because an override does not rescue such a product.
        // Whatever is left can only have been refused for lack of a usable rate.
        const bool unreadable = c.unusablePrice || !isReadablePrice(p.basePrice)
            || (c.priceOverride && !isReadablePrice(*c.priceOverride));
        EXPECT_EQ(summary.unsellableText, unreadable ? noReadablePriceMessage() : noUsableRateMessage());
        // A picker names the same reason: "no exchange rate" only for a dollar price without one.
        EXPECT_EQ(pickerPriceText(p, c.rate, c.priceOverride),
            unreadable ? QStringLiteral("بلا سعر") : QStringLiteral("بلا سعر صرف"));
        // Neither a tap nor a scan puts it in a cart.
        PosCart scanned;
        // The code is resolved to the variant itself, with step 1 for adding. Starting from an
        // empty cart makes the isEmpty() check below prove that the refusal left no line behind.
        const ScanResult scan = applyScannedCode(scanned, catalog, QStringLiteral("code"), 1,
            { variant(QStringLiteral("v"), QStringLiteral("p"), c.priceOverride) }, std::nullopt);
        EXPECT_FALSE(scan.ok);
        EXPECT_EQ(scan.message, summary.unsellableText);
        EXPECT_TRUE(scanned.isEmpty());
    }
}

// Buy and sell differ so that a mix-up shows: two pieces at 2.5 dollars come to 72500 at the sell
// rate of 14500, but would be 70000 at the buy rate.
const RatePair kRate { 14000, 14500 };

// Quantities are in the product's own unit with no conversion: 250 g at 90 a gram is 22500, and
// 300 g at 0.01 dollars is 0.01 * 14500 * 300 = 43500. The pinned variant costs 3 * 15000 = 45000
// even with kRate present, not 43500. 1e305 dollars times 14500 is beyond the largest double,
// about 1.8e308, so it becomes infinite and is refused. Each row's name turns into a test name, so
// it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, CartTotal,
    ::testing::Values(TotalCase { "LiraPieces", product({}, 12500), {}, kRate, 3, 37500 },
        TotalCase { "LiraWithoutRate", product({}, 12500), {}, std::nullopt, 2, 25000 },
        TotalCase { "LiraVariantOverride", product({}, 4000), 12000, std::nullopt, 1, 12000 },
        TotalCase { "DollarAtSellRate", product({}, 2.5, QStringLiteral("USD")), {}, kRate, 2, 72500 },
        TotalCase { "DollarVariantOverride", product({}, 2.5, QStringLiteral("USD")), 3, kRate, 1, 43500 },
        TotalCase { "DollarWithoutRate", product({}, 2.5, QStringLiteral("USD")), {}, std::nullopt, 1, std::nullopt },
        TotalCase { "DollarAtZeroRate", product({}, 2.5, QStringLiteral("USD")), {}, RatePair(0, 0), 1, std::nullopt },
        TotalCase {
            "DollarAtNaNRate", product({}, 2.5, QStringLiteral("USD")), {}, RatePair(kNaN, kNaN), 1, std::nullopt },
        TotalCase { "DollarAtInfiniteRate", product({}, 2.5, QStringLiteral("USD")), {}, RatePair(kInf, kInf), 1,
            std::nullopt },
        TotalCase {
            "DollarAtNegativeRate", product({}, 2.5, QStringLiteral("USD")), {}, RatePair(-1, -1), 1, std::nullopt },
        TotalCase { "PinnedDollarWithoutRate", pinned(2, 30000), {}, std::nullopt, 1, 30000 },
        TotalCase { "PinnedDollarVariantScales", pinned(2, 30000), 3, kRate, 1, 45000 },
        TotalCase { "PinnedAtZeroLiraHasNoPrice", pinned(2, 0), {}, std::nullopt, 1, std::nullopt, true },
        TotalCase { "PinnedAtZeroLiraHasNoPriceBesideARate", pinned(2, 0), {}, kRate, 1, std::nullopt, true },
        // A lira price that overflowed when it was pinned: the product's price is unusable, not the rate.
        TotalCase { "PinnedPastANumberBesideARate", pinned(1e308, 0), {}, kRate, 1, std::nullopt, true },
        TotalCase { "PinnedToAnInfiniteLiraPrice", pinned(2, kInf), {}, kRate, 1, std::nullopt, true },
        TotalCase { "DollarPricePastWhatTheTillShowsWithoutRate", product({}, 1e308, QStringLiteral("USD")), {},
            std::nullopt, 1, std::nullopt, true },
        TotalCase { "KilogramsAreKilograms", product({}, 12500, QStringLiteral("SYP"), QStringLiteral("kg")), {}, kRate,
            1.25, 15625 },
        TotalCase {
            "GramsStayGrams", product({}, 90, QStringLiteral("SYP"), QStringLiteral("g")), {}, kRate, 250, 22500 },
        TotalCase { "MillilitresStayMillilitres", product({}, 40, QStringLiteral("SYP"), QStringLiteral("ml")), {},
            kRate, 500, 20000 },
        TotalCase {
            "LitresAreLitres", product({}, 95000, QStringLiteral("SYP"), QStringLiteral("l")), {}, kRate, 0.5, 47500 },
        TotalCase {
            "DollarPerGram", product({}, 0.01, QStringLiteral("USD"), QStringLiteral("g")), {}, kRate, 300, 43500 },
        // A price the pull could not read: never sold, whatever else would give a price.
        TotalCase { "UnreadableLiraPrice", product({}, kNoPrice), {}, kRate, 1, std::nullopt },
        // A price past 2^53 lira is no price, never a wrapped or rounded one; the largest one below sells.
        TotalCase { "LiraPricePastWhatTheTillShows", product({}, 1.5e306), {}, kRate, 1, std::nullopt, true },
        TotalCase { "LiraPriceAtTheLargestNumber", product({}, 1.7e308), {}, kRate, 1, std::nullopt, true },
        TotalCase { "DollarPriceWhoseLiraIsPastANumber", product({}, 1e305, QStringLiteral("USD")), {}, kRate, 1,
            std::nullopt, true },
        TotalCase { "LargestShownLiraPrice", product({}, 9007199254740992.0), {}, kRate, 1, 9007199254740992.0 },
        TotalCase { "UnreadablePriceWithAnOverride", product({}, kNoPrice), 12000, kRate, 1, std::nullopt },
        TotalCase { "UnreadableOverride", product({}, 12500), kNoPrice, kRate, 1, std::nullopt },
        TotalCase { "UnreadableDollarPrice", product({}, kNoPrice, QStringLiteral("USD")), {}, kRate, 1, std::nullopt },
        TotalCase { "UnreadablePinnedDollarPrice", pinned(kNoPrice, 30000), {}, kRate, 1, std::nullopt },
        TotalCase { "UnreadableWeighedPrice", product({}, kNoPrice, QStringLiteral("SYP"), QStringLiteral("kg")), {},
            kRate, 1.5, std::nullopt }),
    [](const ::testing::TestParamInfo<TotalCase> &info) { return std::string(info.param.name); });

// The cart is an ordered list of lines with positive quantities. This runs through each way a line
// can change and checks both its place and whether it exists.
TEST(PosCartTest, LinesKeepTheirFirstPlaceAndNeverHoldZeroOrLess)
{
    PosCart cart;
    cart.add(QStringLiteral("a"), 1);
    cart.add(QStringLiteral("b"), 2);
    // Setting a line that is already there replaces its quantity, 1 to 5, without moving it behind
    // "b".
    cart.set(QStringLiteral("a"), 5);
    EXPECT_EQ(cart.lines(), (QList<PosCart::Line> { { QStringLiteral("a"), 5 }, { QStringLiteral("b"), 2 } }));
    // Adding -2 to a quantity of 2 reaches zero, which removes the line. The next three calls use
    // ids that are not in the cart, and zero, NaN or a negative amount must not create them.
    cart.add(QStringLiteral("b"), -2);
    cart.set(QStringLiteral("c"), 0);
    cart.set(QStringLiteral("d"), kNaN);
    cart.add(QStringLiteral("e"), -1);
    EXPECT_EQ(cart.lines(), (QList<PosCart::Line> { { QStringLiteral("a"), 5 } }));
    // Setting a negative quantity on an existing line removes it, the same as reaching zero by
    // adding.
    cart.set(QStringLiteral("a"), -3);
    EXPECT_TRUE(cart.isEmpty());
}

// Count and total follow different rules: a line can cost money without being counted, and a line
// the catalog does not know at all adds to neither.
TEST(PosCartTest, CountsWeighedProductsOnceAndSkipsProductsNotLoaded)
{
    // The product "gone" is left out on purpose. Its variant has a price of its own, so it can
    // still be charged, while "unknown" is not even a variant of this catalog.
    const PosCatalog catalog
        = catalogOf({ product(QStringLiteral("pieces"), 1000),
                        product(QStringLiteral("sugar"), 12500, QStringLiteral("SYP"), QStringLiteral("kg")) },
            { variant(QStringLiteral("v1"), QStringLiteral("pieces")),
                variant(QStringLiteral("v2"), QStringLiteral("pieces")),
                variant(QStringLiteral("v3"), QStringLiteral("sugar")),
                variant(QStringLiteral("orphan"), QStringLiteral("gone"), 5000) },
            kRate);
    PosCart cart;
    cart.set(QStringLiteral("v1"), 2);
    cart.set(QStringLiteral("v2"), 1.7); // two variants of one product: 3.7 pieces count 3
    cart.set(QStringLiteral("v3"), 0.75);
    cart.set(QStringLiteral("orphan"), 2);
    cart.set(QStringLiteral("unknown"), 4);
    const CartSummary summary = summarizeCart(cart, catalog);
    // 3 for the pieces plus 1 for the weighed sugar, whatever its weight. The orphan and the
    // unknown line add nothing to the count. The total is 3700 + 9375 + 10000 = 23075.
    EXPECT_EQ(summary.count, 4);
    // The orphan line is priced with its override on a stand-by product; the unknown one is skipped.
    EXPECT_DOUBLE_EQ(summary.totalSyp, 3.7 * 1000 + 0.75 * 12500 + 2 * 5000);
    // Unlike the count, the quantity of one product is the plain sum over its variants, 2 + 1.7,
    // with no rounding down.
    EXPECT_DOUBLE_EQ(productQuantity(cart, catalog, QStringLiteral("pieces")), 3.7);
}

// The total text groups thousands and adds the currency, while the price text is bare digits. Both
// round to whole lira.
TEST(PosCartTest, TotalTextRoundsAndGroupsThousands)
{
    EXPECT_EQ(posCartTotalText(1234567.6), QStringLiteral("1,234,568 ل.س"));
    EXPECT_EQ(posCartTotalText(999.4), QStringLiteral("999 ل.س"));
    EXPECT_EQ(posCartTotalText(1000), QStringLiteral("1,000 ل.س"));
    // Halves round up: 14750.5 gives 14751, where rounding to the nearest even number would give
    // 14750.
    EXPECT_EQ(posPriceText(14750.5), QStringLiteral("14751"));
    // A sum past a 64-bit whole number is written out, never wrapped round to a negative one.
    EXPECT_EQ(posPriceText(1e19), QStringLiteral("10000000000000000000"));
    // 2e19 is past even an unsigned 64-bit number, about 1.8e19, so the grouping has to work on
    // the written digits and not on an integer.
    EXPECT_EQ(posCartTotalText(2e19), QStringLiteral("20,000,000,000,000,000,000 ل.س"));
    // A unit with a known short form is shown after the currency. An unlisted one such as "box"
    // leaves just the currency.
    EXPECT_EQ(posUnitLabel(QStringLiteral("g")), QStringLiteral("ل.س / غ"));
    EXPECT_EQ(posUnitLabel(QStringLiteral("box")), QStringLiteral("ل.س"));
}

// ----- scanned codes -----------------------------------------------------------------------------

struct ScanFixture : ::testing::Test {
    // Each product stands for one scan rule: sugar has a single variant and a default quantity,
    // juice has two variants to choose from, "empty" has none, coffee needs a rate, and the
    // orphan's product is absent from the catalog.
    ScanFixture()
    {
        CachedProduct sugar = product(QStringLiteral("sugar"), 12500, QStringLiteral("SYP"), QStringLiteral("kg"));
        // Half a kilogram, chosen to differ from 1 so that a scan of the product code can be told
        // from a scan of the variant code.
        sugar.defaultQuantity = 0.5;
        CachedProduct juice = product(QStringLiteral("juice"), 4000);
        CachedProduct empty = product(QStringLiteral("empty"), 100);
        CachedProduct coffee = product(QStringLiteral("coffee"), 6.5, QStringLiteral("USD"));
        catalog = catalogOf({ sugar, juice, empty, coffee },
            { variant(QStringLiteral("v-sugar"), QStringLiteral("sugar")),
                variant(QStringLiteral("v-juice-1"), QStringLiteral("juice")),
                variant(QStringLiteral("v-juice-2"), QStringLiteral("juice"), 12000),
                variant(QStringLiteral("v-coffee"), QStringLiteral("coffee")),
                variant(QStringLiteral("v-orphan"), QStringLiteral("inactive"), 700) },
            kRate);
    }
    // byVariant and byProduct stand for what a lookup of the code has found, so the text of the
    // code decides nothing here. Leaving both empty is how a test plays an unknown code. A step of
    // 1 adds and -1 takes away.
    ScanResult scan(const QString &code, int step, QList<CachedVariant> byVariant,
        std::optional<CachedProduct> byProduct = std::nullopt)
    {
        return applyScannedCode(cart, catalog, code, step, byVariant, byProduct);
    }
    // Not const, so that a test can replace the stored rate after the catalog has been built.
    PosCatalog catalog;
    PosCart cart;
};

// The quantity depends on which kind of code was read. A product code works for sugar because it
// has exactly one variant to stand for it.
TEST_F(ScanFixture, VariantCodeAddsOneWhateverTheUnitAndProductCodeAddsTheDefault)
{
    ScanResult r = scan(QStringLiteral("V"), 1, { *catalog.variant(QStringLiteral("v-sugar")) });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("أُضيف: منتج sugar"));
    EXPECT_EQ(r.label, QStringLiteral("منتج sugar"));
    // One whole kilogram, not the default half: the variant's own code ignores defaultQuantity.
    EXPECT_DOUBLE_EQ(cart.quantity(QStringLiteral("v-sugar")), 1.0);
    r = scan(QStringLiteral("P"), 1, {}, *catalog.product(QStringLiteral("sugar")));
    EXPECT_TRUE(r.ok);
    // 1.0 from the variant code plus the default 0.5 from the product code, on the same line.
    EXPECT_DOUBLE_EQ(cart.quantity(QStringLiteral("v-sugar")), 1.5);
    // Removing by product code takes the default back off; a line that falls to zero goes.
    r = scan(QStringLiteral("P"), -1, {}, *catalog.product(QStringLiteral("sugar")));
    EXPECT_EQ(r.message, QStringLiteral("نُقص: منتج sugar"));
    EXPECT_DOUBLE_EQ(cart.quantity(QStringLiteral("v-sugar")), 1.0);
    // Set to exactly the default quantity so that one removal by product code lands on zero: 0.5 -
    // 0.5.
    cart.set(QStringLiteral("v-sugar"), 0.5);
    EXPECT_TRUE(scan(QStringLiteral("P"), -1, {}, *catalog.product(QStringLiteral("sugar"))).ok);
    EXPECT_FALSE(cart.contains(QStringLiteral("v-sugar")));
}

// Whatever the reason for the refusal, the result must be not ok, carry its own message, have no
// label, and leave the cart equal to what it was.
TEST_F(ScanFixture, RefusalsLeaveTheCartAlone)
{
    struct Case {
        QString code;
        int step;
        QList<CachedVariant> byVariant;
        std::optional<CachedProduct> byProduct;
        QString message;
    };
    // A product the lookup can find but the catalog does not hold, as happens when it is not
    // active. Its price of 1 shows that the refusal is not about the price.
    CachedProduct inactive = product(QStringLiteral("inactive"), 1);
    // In order: nothing found, a product outside the catalog, two variants so the cashier has to
    // choose, no variant at all, and taking out something that is not in the cart. The last uses
    // the second juice while the first is in the cart, so lines are matched by variant and not by
    // product.
    const QList<Case> cases {
        { QStringLiteral("X1"), 1, {}, std::nullopt, QStringLiteral("غير موجود: X1") },
        { QStringLiteral("X2"), 1, {}, inactive, QStringLiteral("المنتج غير متوفّر في الكاش") },
        { QStringLiteral("X3"), 1, {}, *catalog.product(QStringLiteral("juice")),
            QStringLiteral("اختر المتغيّر من شبكة المنتج") },
        { QStringLiteral("X4"), 1, {}, *catalog.product(QStringLiteral("empty")),
            QStringLiteral("لا يوجد متغيّر لهذا المنتج") },
        { QStringLiteral("X5"), -1, { *catalog.variant(QStringLiteral("v-juice-2")) }, std::nullopt,
            QStringLiteral("العنصر غير موجود في السلة") },
    };
    // The cart starts with a line because an empty one could not show that a refusal had disturbed
    // or removed something.
    cart.set(QStringLiteral("v-juice-1"), 2);
    const PosCart before = cart;
    for (const Case &c : cases) {
        const ScanResult r = scan(c.code, c.step, c.byVariant, c.byProduct);
        EXPECT_FALSE(r.ok) << c.code.toStdString();
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.label);
        EXPECT_EQ(cart, before);
    }
}

// With no product to name, the message falls back to a generic word. The line is charged at the
// variant's override of 700 but counts as 0 items, as in the cart summary test above.
TEST_F(ScanFixture, OrphanVariantIsAddedAsStandByProduct)
{
    const ScanResult r = scan(QStringLiteral("O"), 1, { *catalog.variant(QStringLiteral("v-orphan")) });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("أُضيف: منتج"));
    const CartSummary summary = summarizeCart(cart, catalog);
    EXPECT_EQ(summary.count, 0);
    EXPECT_DOUBLE_EQ(summary.totalSyp, 700);
}

TEST_F(ScanFixture, DollarItemIsRefusedWithoutUsableRateButCanBeTakenOut)
{
    // Placed directly in the cart, bypassing the scan checks, to stand for a line that was added
    // while the rate was still good.
    cart.set(QStringLiteral("v-coffee"), 2);
    // The buy rate is fine and only the sell rate is 0, which is enough to refuse a dollar item,
    // since sales are priced at the sell rate.
    catalog.storedRate = RatePair(14000, 0);
    ScanResult r = scan(QStringLiteral("C"), 1, { *catalog.variant(QStringLiteral("v-coffee")) });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, noUsableRateMessage());
    EXPECT_DOUBLE_EQ(cart.quantity(QStringLiteral("v-coffee")), 2.0);
    // Taking out does not ask for a price. Otherwise a line that had lost its rate could not be
    // removed by scanning, and it would keep the whole cart from being sold.
    r = scan(QStringLiteral("C"), -1, { *catalog.variant(QStringLiteral("v-coffee")) });
    EXPECT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(cart.quantity(QStringLiteral("v-coffee")), 1.0);
}

TEST(PosFilterTest, KeepsCatalogOrderWithinCategoryAndFoldedNameMatches)
{
    const QStringList names { QStringLiteral("قهوة إيطالية"), QStringLiteral("شاي أخضر"), QStringLiteral("إبريق قهوة"),
        QStringLiteral("Coffee BEANS"), QStringLiteral("عصير ٢٥٠ مل"), QStringLiteral("مُرَبّى") };
    QList<CachedProduct> products;
    // Even positions go to one category and odd ones to the other, so the expected lists can be
    // read off the positions. The barcode ends in the position as well, and the search for
    // 6291000001 below is product 1's own code.
    for (int i = 0; i < names.size(); ++i) {
        CachedProduct p = product(QStringLiteral("p%1").arg(i), 1);
        p.name = names[i];
        p.barcode = QStringLiteral("629100000%1").arg(i);
        p.categoryId = i % 2 ? QStringLiteral("odd") : QStringLiteral("even");
        products.append(p);
    }
    const PosCatalog catalog = catalogOf(products, {}, std::nullopt);
    // The result is a list of positions in the catalog, not products. No category and an empty
    // search together mean everything.
    EXPECT_EQ(filterProducts(catalog, std::nullopt, QString()).size(), 6);
    // A search of nothing but spaces counts as no search, so the category alone decides.
    EXPECT_EQ(filterProducts(catalog, QStringLiteral("odd"), QStringLiteral("  ")), (QList<qsizetype> { 1, 3, 5 }));
    struct Case {
        QString search;
        std::optional<QString> category;
        QList<qsizetype> shown;
    };
    // Category and text must both match: the last row finds nothing because the tea is at position
    // 1, which is in "odd".
    const QList<Case> cases {
        { QStringLiteral("قهوه"), std::nullopt, { 0, 2 } }, // ta marbuta typed as ha
        { QStringLiteral("ابريق"), std::nullopt, { 2 } }, // hamza forms fold
        { QStringLiteral("قهوة"), QStringLiteral("even"), { 0, 2 } },
        { QStringLiteral("coffee beans"), std::nullopt, { 3 } }, // any letter case
        { QStringLiteral("250"), std::nullopt, { 4 } }, // Arabic-Indic digits in the name
        { QStringLiteral("مربى"), std::nullopt, { 5 } }, // harakat removed
        { QStringLiteral("6291000001"), std::nullopt, {} }, // codes are not names
        { QStringLiteral("شاي"), QStringLiteral("even"), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(filterProducts(catalog, c.category, c.search), c.shown) << c.search.toStdString();
}

// ----- the catalog from a database file ----------------------------------------------------------

TEST(PosCatalogTest, LoadsGroupedVariantsStockAndRateFromTheFile)
{
    // Declared before the database, so it is destroyed after it and the file's folder outlives the
    // connection.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    await(db.write(
        [](SQLite::Database &raw) {
            CatalogWriter writer(raw);
            CachedProduct juice = product(QStringLiteral("juice"), 4000);
            // Only its isActive differs from an ordinary product, so its absence from the loaded
            // list can have no other cause.
            CachedProduct hidden = product(QStringLiteral("hidden"), 1);
            hidden.isActive = false;
            writer.upsert(juice);
            writer.upsert(hidden);
            writer.upsert(variant(QStringLiteral("j1"), QStringLiteral("juice")));
            writer.upsert(variant(QStringLiteral("j2"), QStringLiteral("juice"), 12000));
            writer.upsert(variant(QStringLiteral("h1"), QStringLiteral("hidden")));
            // The two variants have stock in different warehouses, so the product's figure of 12
            // needs a sum over both variants and warehouses, 5 + 7.
            writer.upsert(CachedStockData { QStringLiteral("j1"), QStringLiteral("w1"), 5 });
            writer.upsert(CachedStockData { QStringLiteral("j2"), QStringLiteral("w2"), 7 });
            // c2 is written first, yet c1 has to come out first below, so the categories are not
            // simply returned in the order they were written.
            writer.upsert(CachedCategory { QStringLiteral("c2"), QStringLiteral("مشروبات"), std::nullopt });
            writer.upsert(CachedCategory { QStringLiteral("c1"), QStringLiteral("ألبان"), std::nullopt });
            // Rates are kept as text in the meta table and have to come back as numbers, with buy
            // and sell in their right places.
            writeMeta(raw, QStringLiteral("usd_buy_rate"), QStringLiteral("14000"));
            writeMeta(raw, QStringLiteral("usd_sell_rate"), QStringLiteral("14500"));
        },
        { DbTable::CachedProducts }));
    const PosCatalog catalog = await(loadPosCatalog(db));
    ASSERT_EQ(catalog.size(), 1);
    EXPECT_EQ(catalog.idAt(0), QStringLiteral("juice"));
    EXPECT_EQ(catalog.variantsOf(QStringLiteral("juice")).size(), 2);
    // Two variants mean there is no single one. This is what makes a scanned product code ask for
    // a choice.
    EXPECT_FALSE(catalog.singleVariant(QStringLiteral("juice")));
    // Variants of inactive products are still known by id (a scan of their own code adds them).
    ASSERT_TRUE(catalog.variant(QStringLiteral("h1")));
    EXPECT_EQ(catalog.stockOf(QStringLiteral("juice")), 12);
    // No stock record gives no value rather than 0, so a caller can tell "unknown" from "sold
    // out".
    EXPECT_FALSE(catalog.stockOf(QStringLiteral("nothing")));
    EXPECT_EQ(catalog.categories.first().name, QStringLiteral("ألبان"));
    EXPECT_EQ(catalog.saleRate(), RatePair(14000, 14500));
}

// ----- following deltas ---------------------------------------------------------------------------

// A shop of a few products, as a full pull writes it: an inactive one, one with two variants, a dollar
// price, stock over two warehouses.
const char *const kBaseReply = R"({
    "serverTime": "2026-03-05T07:00:00.000Z",
    "exchangeRate": {"buyRate": 14000, "sellRate": 14500},
    "categories": [{"id": "c1", "name": "ألبان"}, {"id": "c2", "name": "مشروبات"}],
    "products": [
        {"id": "p1", "name": "حليب طازج", "categoryId": "c1", "basePrice": 1000},
        {"id": "p2", "name": "شاي أخضر", "categoryId": "c2", "basePrice": 2000},
        {"id": "p3", "name": "قهوة عربية", "categoryId": "c2", "basePrice": 3000, "isActive": false},
        {"id": "p4", "name": "عصير", "categoryId": "c2", "basePrice": 5, "pricingCurrency": "USD"},
        {"id": "p5", "name": "ماء", "basePrice": 500}],
    "variants": [
        {"id": "v1", "productId": "p1", "sku": "V1"},
        {"id": "v2a", "productId": "p2", "sku": "V2A"},
        {"id": "v2b", "productId": "p2", "sku": "V2B", "priceOverride": 2500},
        {"id": "v3", "productId": "p3", "sku": "V3"},
        {"id": "v4", "productId": "p4", "sku": "V4"},
        {"id": "v5", "productId": "p5", "sku": "V5"}],
    "stockLevels": [
        {"variantId": "v1", "warehouseId": "w1", "quantity": 5},
        {"variantId": "v2a", "warehouseId": "w1", "quantity": 3},
        {"variantId": "v2b", "warehouseId": "w2", "quantity": 4},
        {"variantId": "v3", "warehouseId": "w1", "quantity": 9},
        {"variantId": "v4", "warehouseId": "w1", "quantity": 1}]
})";

// Stores a pull reply the way the sync does and returns its counts, whose "touched" part says
// which rows changed. The body is taken by value because the write runs later, when a caller's
// temporary would be gone. The database is a reference and must outlive the task.
QCoro::Task<PullCounts> storeReply(AppDatabase &db, QByteArray body, bool fullPull)
{
    auto job = db.write([body, fullPull](SQLite::Database &raw) { return applyPullReply(raw, body, fullPull); },
        { DbTable::CachedProducts, DbTable::CachedVariants, DbTable::CachedCategories, DbTable::CachedStock,
            DbTable::SyncMeta });
    co_return co_await std::move(job);
}

// Wraps the shared future in a task, which await() can run to its end. The future is held by value
// in the coroutine while it is suspended.
QCoro::Task<> settledTask(SharedFuture<void> settled)
{
    co_await settled;
}

// Has to be called after each write and before looking at the store, since the store catches up
// with the database asynchronously.
void awaitSettled(PosCatalogStore &store)
{
    await(settledTask(store.settled()));
}

// Two catalogs hold the same rows, in the same places, with the same lookups and search names.
void expectSameCatalog(const PosCatalog &followed, const PosCatalog &read)
{
    // The freshly read catalog is the reference, and the followed one is compared with it.
    // Comparing row ids besides the products checks the places as well as the contents.
    const QList<CachedProduct> products = read.allProducts();
    EXPECT_EQ(followed.allProducts(), products);
    EXPECT_EQ(followed.rowids(), read.rowids());
    EXPECT_EQ(followed.categories, read.categories);
    EXPECT_EQ(followed.storedRate, read.storedRate);
    const QHash<QString, CachedVariant> variants = read.allVariants();
    EXPECT_EQ(followed.allVariants(), variants);
    // Checks each product's own variant list, including its order, which the map of all variants
    // compared above cannot show.
    for (const CachedVariant &variant : variants)
        EXPECT_EQ(followed.variantsOf(variant.productId), read.variantsOf(variant.productId))
            << variant.productId.toStdString();
    // When a row enters or leaves, the positions after it shift, so the lookup from id to position
    // and the stock by position both have to be renewed. An old entry in either shows up here.
    for (qsizetype i = 0; i < products.size(); ++i) {
        EXPECT_EQ(followed.indexOf(products[i].id), i);
        EXPECT_EQ(followed.stockAt(i), read.stockAt(i)) << products[i].id.toStdString();
    }
    // These are ASSERTs because the lines after them dereference both indexes and read entries up
    // to the reference's size. A failure leaves this helper but not the test that called it.
    ASSERT_TRUE(followed.names() && read.names());
    ASSERT_EQ(followed.names()->size(), read.names()->size());
    for (qsizetype i = 0; i < read.names()->size(); ++i)
        EXPECT_EQ(followed.names()->folded(i).toString(), read.names()->folded(i).toString()) << i;
}

// What the till holds of a row read whole: the columns a tile, a search, a scan and a sale line need.
CachedProduct heldColumns(CachedProduct product)
{
    // The loaded catalog leaves these fields unset, while a whole row from the database may fill
    // them. They are cleared on the expected side so that the comparison covers what the till
    // keeps. If the till starts keeping one of them, its reset has to go from here.
    product.productionDate.reset();
    product.expiryDate.reset();
    product.warrantyMonths.reset();
    product.updatedAt.reset();
    return product;
}

CachedVariant heldColumns(CachedVariant variant)
{
    // The same trimming for variants, where the update time is the one column not kept.
    variant.updatedAt.reset();
    return variant;
}

// reply is the JSON of a delta applied on top of kBaseReply, so its ids refer to the rows there.
struct DeltaCase {
    const char *name;
    const char *reply;
};

class FollowedDelta : public ::testing::TestWithParam<DeltaCase>
{
};

// A delta followed by the rows it touched leaves the catalog exactly as reading it whole again would.
TEST_P(FollowedDelta, EqualsTheCatalogReadAgain)
{
    // The shop is stored and loaded, then a delta is written. One catalog is made by following
    // that delta from the held one and the other by reading the database again, and the two must
    // be equal.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    await(storeReply(db, kBaseReply, true));
    const PosCatalog held = await(loadPosCatalog(db));
    // A second copy taken before the delta, to compare with held at the end.
    const PosCatalog before = held;
    const PullCounts counts = await(storeReply(db, GetParam().reply, false));
    // The delta has to be described by single rows. If it were reported as touching everything,
    // the case would no longer exercise the row-by-row path.
    EXPECT_FALSE(counts.touched.all);
    const PosCatalog followed = await(followPosCatalog(db, held, counts.touched));
    expectSameCatalog(followed, await(loadPosCatalog(db)));
    // What was held is left as it was (a page may still show it).
    expectSameCatalog(held, before);
}

// Each case changes something different that the catalog derives. StockOnly sets v1 from 5 to 0,
// gives v4 a second warehouse so that p4 has 1 + 7 = 8, and gives p5 its first stock. Moving v2b
// to p1 takes its 4 along, so p1 has 9 and p2 is left with 3. SeveralAtOnce has p2 leave while p3
// returns and p7 is new, so positions, lookups and names all change in one pass. The names become
// test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(Deltas, FollowedDelta,
    ::testing::Values(DeltaCase { "PriceChanged", R"({"products": [{"id": "p1", "name": "حليب طازج",
                                      "categoryId": "c1", "basePrice": 1500}]})" },
        DeltaCase { "ProductAddedWithVariantAndStock", R"({"products": [{"id": "p6", "name": "خبز", "basePrice": 300}],
            "variants": [{"id": "v6", "productId": "p6"}],
            "stockLevels": [{"variantId": "v6", "warehouseId": "w1", "quantity": 2}]})" },
        DeltaCase { "ProductDeleted", R"({"products": [{"id": "p2", "deletedAt": "2026-03-05T08:00:00Z"}]})" },
        DeltaCase { "ProductMadeInactive", R"({"products": [{"id": "p1", "name": "حليب طازج", "basePrice": 1000,
            "isActive": false}]})" },
        DeltaCase { "InactiveProductBackInItsPlace", R"({"products": [{"id": "p3", "name": "قهوة عربية",
            "basePrice": 3000}]})" },
        DeltaCase { "Renamed", R"({"products": [{"id": "p5", "name": "ماء معدني", "basePrice": 500}]})" },
        DeltaCase { "VariantAddedAndOneDeleted", R"({"variants": [{"id": "v1b", "productId": "p1", "sku": "V1B"},
            {"id": "v2b", "deletedAt": "2026-03-05T08:00:00Z"}]})" },
        DeltaCase {
            "VariantMovedToAnotherProduct", R"({"variants": [{"id": "v2b", "productId": "p1", "sku": "V2B"}]})" },
        DeltaCase { "StockOnly", R"({"stockLevels": [{"variantId": "v1", "warehouseId": "w1", "quantity": 0},
            {"variantId": "v4", "warehouseId": "w2", "quantity": 7},
            {"variantId": "v5", "warehouseId": "w1", "quantity": 1}]})" },
        DeltaCase { "CategoryAdded", R"({"categories": [{"id": "c0", "name": "أجبان"}]})" },
        DeltaCase { "RateOnly", R"({"exchangeRate": {"buyRate": 14800, "sellRate": 15000}})" },
        DeltaCase { "SeveralAtOnce", R"({"exchangeRate": {"buyRate": 14800, "sellRate": 15000},
            "products": [{"id": "p2", "deletedAt": "2026-03-05T08:00:00Z"},
                {"id": "p3", "name": "قهوة", "basePrice": 3100},
                {"id": "p7", "name": "زيت", "basePrice": 9000}],
            "variants": [{"id": "v7", "productId": "p7"}, {"id": "v5", "productId": "p5", "priceOverride": 450}],
            "stockLevels": [{"variantId": "v7", "warehouseId": "w1", "quantity": 4},
                {"variantId": "v3", "warehouseId": "w1", "quantity": 8}]})" }),
    [](const ::testing::TestParamInfo<DeltaCase> &info) { return std::string(info.param.name); });

// While the whole catalog is read, a search asks the database: the matching active products in the
// catalog's order, the first few of them with their variants and stock.
TEST(PosCatalogTest, FindsActiveProductsByFoldedNameInTheCatalogsOrder)
{
    // The whole catalog is not loaded here. Each search goes straight to the database.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    await(storeReply(db, kBaseReply, true));
    struct Case {
        QString query;
        std::optional<QString> category;
        int limit;
        QStringList ids;
        // True when matches were left out because of the limit, so a page can tell a full answer
        // from a cut one.
        bool more;
    };
    // Four products are active, so a limit of 2 with no text gives p1 and p2 and says there are
    // more. The letter alef is in the names of p1, p2 and p5, three matches for a limit of 2. The
    // milk is in c1, so looking for it in c2 finds nothing.
    const QList<Case> cases {
        { QString(), std::nullopt, 2, { QStringLiteral("p1"), QStringLiteral("p2") }, true },
        { QString(), QStringLiteral("c2"), 10, { QStringLiteral("p2"), QStringLiteral("p4") }, false },
        { QStringLiteral("شاى اخضر"), std::nullopt, 10, { QStringLiteral("p2") }, false },
        // The inactive coffee holds the letter too.
        { QStringLiteral("ع"), std::nullopt, 10, { QStringLiteral("p4") }, false },
        { QStringLiteral("ا"), std::nullopt, 2, { QStringLiteral("p1"), QStringLiteral("p2") }, true },
        { QStringLiteral("حليب"), QStringLiteral("c2"), 10, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // The text is folded by the caller before it is handed over, so that spelling variants
        // such as a bare alef match the folded names.
        const FoundProducts found = await(findActiveProducts(db, NameIndex::foldQuery(c.query), c.category, c.limit));
        QStringList ids;
        for (const CachedProduct &p : found.part.rows.products)
            ids << p.id;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(found.more, c.more);
    }
    // The answer also carries what a tile needs besides the product: both tea variants, and their
    // stock summed over two warehouses, 3 + 4 = 7.
    const FoundProducts tea
        = await(findActiveProducts(db, NameIndex::foldQuery(QStringLiteral("شاي")), std::nullopt, 5));
    EXPECT_EQ(tea.part.variantsByProduct.value(QStringLiteral("p2")).size(), 2);
    EXPECT_EQ(tea.part.stock.value(QStringLiteral("p2")), 7);
}

// The catalog is read in pieces of a few thousand rows: products, variants and stock rows across many
// pieces come out as one read of each table gives them.
TEST(PosCatalogTest, ReadInPiecesAsOneReadGivesIt)
{
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    // Large enough to need more than one piece. Being constexpr, it can be used inside the lambda
    // below without a capture.
    constexpr int kProducts = 6000;
    await(db.write(
        [](SQLite::Database &raw) {
            CatalogWriter writer(raw);
            for (int i = 0; i < kProducts; ++i) {
                CachedProduct p = product(QStringLiteral("p%1").arg(i), 100 + i);
                // Every ninth product is inactive, starting with p0, so skipped rows are spread
                // over all the pieces, the first row included.
                p.isActive = i % 9 != 0;
                // Every column the till keeps, absent, empty and set, in turn.
                if (i % 4 == 1) {
                    p.sku = QString();
                    p.barcode = QStringLiteral("62910%1").arg(i);
                    p.categoryId = QStringLiteral("c%1").arg(i % 7);
                    p.imageUrl = QStringLiteral("/uploads/p%1.jpg").arg(i);
                    p.costPrice = 80.5 + i;
                    p.unitOfMeasure = QStringLiteral("kg");
                    p.defaultQuantity = 0.25;
                } else if (i % 4 == 2) {
                    p.pricingCurrency = QStringLiteral("USD");
                    p.pricePinned = true;
                    p.pinnedSellPriceSyp = 14750.0 * i;
                    p.pinnedCostPriceSyp = 14000.0 * i;
                    p.trackingMode = QStringLiteral("serial");
                    // A name with vowel marks and Arabic-Indic digits, so that the folding of
                    // names is exercised in every piece and not just on plain text.
                    p.name = QStringLiteral("أَرُزّ مِصري ٢٥٠ غ");
                }
                writer.upsert(p);
                // Variants written out of their products' order, two for every third product.
                CachedVariant moved
                    = variant(QStringLiteral("v%1").arg(i), QStringLiteral("p%1").arg(kProducts - 1 - i),
                        i % 5 == 0 ? std::optional<double>(1000 + i) : std::nullopt);
                // Labels are empty, set or left at their default depending on i, so that
                // neighbouring rows differ in which columns are filled and a value carried over
                // from the previous row would show.
                if (i % 2 == 0) {
                    moved.label = i % 4 == 0 ? QString() : QStringLiteral("أحمر %1").arg(i);
                    moved.sku = QStringLiteral("VSKU-%1").arg(i);
                    moved.barcode = QStringLiteral("78%1").arg(i);
                }
                writer.upsert(moved);
                // v0 belongs to p5999 and v5999 to p0, so a product's two variants can lie far
                // apart and in either order: p0 gets w0 long before v5999, while p5997 gets v2
                // long before w5997. Grouping must bring them together across pieces in the order
                // one read gives.
                if (i % 3 == 0)
                    writer.upsert(variant(QStringLiteral("w%1").arg(i), QStringLiteral("p%1").arg(i)));
                // Two stock rows for each v variant, adding up to i % 5 + 1: v9 has 4 + 1 = 5. The
                // w variants get none, so some variants have no stock row to be matched with.
                writer.upsert(CachedStockData { QStringLiteral("v%1").arg(i), QStringLiteral("w1"), i % 5 });
                writer.upsert(CachedStockData { QStringLiteral("v%1").arg(i), QStringLiteral("w2"), 1 });
            }
        },
        { DbTable::CachedProducts }));
    const PosCatalog catalog = await(loadPosCatalog(db));
    // The reference comes from the database's own whole reads, which go through other functions
    // than the catalog's loading does.
    const QList<CachedProduct> active = await(db.activeProducts());
    QList<CachedProduct> held;
    for (const CachedProduct &p : active)
        held.append(heldColumns(p));
    EXPECT_EQ(catalog.allProducts(), held);
    const QHash<QString, QList<CachedVariant>> grouped = await(db.variantsByProduct());
    qsizetype variants = 0;
    // Goes through the groups of the reference, so it finds variants that are missing or misplaced
    // in the catalog. Surplus ones would slip by, which is why the sizes are compared after the
    // loop.
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        QList<CachedVariant> expected;
        for (const CachedVariant &v : *it)
            expected.append(heldColumns(v));
        EXPECT_EQ(catalog.variantsOf(it.key()), expected) << it.key().toStdString();
        variants += it->size();
    }
    EXPECT_EQ(catalog.allVariants().size(), variants);
    const QHash<QString, qint64> stock = await(db.stockByProduct());
    for (qsizetype i = 0; i < catalog.size(); ++i) {
        // Looked up with constFind so that a product without stock stays "no value". Using value()
        // would turn it into 0 and hide the difference.
        const auto it = stock.constFind(catalog.idAt(i));
        EXPECT_EQ(catalog.stockAt(i), it == stock.cend() ? std::nullopt : std::optional<qint64>(*it)) << i;
    }
    ASSERT_EQ(catalog.names()->size(), active.size());
    // p5999 is the last row written. It is active (5999 % 9 is 5) and keeps its default name (5999
    // % 4 is 3), so finding it exactly once shows that the name index reaches the end of the last
    // piece.
    EXPECT_EQ(filterProducts(catalog, std::nullopt, QStringLiteral("منتج p5999")).size(), 1);
}

// The store keeps the catalog for the session: a delta the sync describes is followed (what it did not
// touch is kept as it was), any other write is read whole again, and without a page to show it the
// catalog is let go.
TEST(PosCatalogStoreTest, FollowsDescribedDeltasReadsOtherWritesAgainAndLetsGoWhenUnused)
{
    // One store is followed through its whole life: idle, in use, following a described delta,
    // reading again after an undescribed write, taking a new rate, and released.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(QStringLiteral("employee_app.sqlite")));
    await(storeReply(db, kBaseReply, true));
    // Created after the database it refers to, and therefore destroyed before it.
    PosCatalogStore store(db);
    EXPECT_FALSE(store.hasCatalog());
    awaitSettled(store);
    EXPECT_FALSE(store.hasCatalog()); // nobody asked for it

    // Holding this token is what makes the store load the catalog, and the store keeps it for as
    // long as the token lives.
    PosCatalogStore::Use use = store.use();
    awaitSettled(store);
    ASSERT_TRUE(store.hasCatalog());
    // A copy of the first load, kept to show later whether the store still shares rows with it.
    const PosCatalog first = store.catalog();

    // As the sync does it: the delta is described as soon as its write has finished.
    const auto described = [&](QByteArray reply) -> QCoro::Task<> {
        // This lambda is a coroutine that reaches db and store through its captures, so the lambda
        // object has to live until the task ends. It is a named local here and each call is
        // awaited at once.
        auto write = storeReply(db, reply, false);
        const PullCounts counts = co_await std::move(write);
        // Has to come straight after the write ends. A write that nobody describes is treated as
        // unknown and answered with a whole read, as the next step shows.
        store.follow(counts.touched);
    };
    await(described(R"({"products": [{"id": "p1", "name": "حليب طازج", "basePrice": 1500}]})"));
    awaitSettled(store);
    EXPECT_EQ(store.catalog().product(QStringLiteral("p1"))->basePrice, 1500);
    // The one whole read is the first load. A second would mean that the description was not used.
    EXPECT_EQ(store.wholeReads(), 1u); // followed, not read again
    expectSameCatalog(store.catalog(), await(loadPosCatalog(db)));

    const quint64 version = store.version();
    // Stored directly, without follow(), so the store cannot know which rows changed.
    await(storeReply(db, R"({"products": [{"id": "p5", "name": "ماء معدني", "basePrice": 500}]})", false));
    awaitSettled(store);
    // Compared as greater and not as exactly one more, because the number of steps is not part of
    // the promise.
    EXPECT_GT(store.version(), version);
    EXPECT_EQ(store.wholeReads(), 2u);
    // The rows were read anew, so nothing is shared with the first copy any more.
    EXPECT_FALSE(store.catalog().sharesRowsWith(first));
    expectSameCatalog(store.catalog(), await(loadPosCatalog(db)));

    // A new rate alone reaches the catalog too.
    await(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("16000")));
    awaitSettled(store);
    // Just the sell rate was written, so this also shows that a change in the meta table, with no
    // product touched, makes the store catch up.
    EXPECT_EQ(store.catalog().saleRate()->sell, 16000);

    // Assigning an empty token releases the use. The write after it then finds a store that nobody
    // is using, so the catalog is dropped instead of being read again.
    use = {};
    await(db.clearCatalog());
    awaitSettled(store);
    EXPECT_FALSE(store.hasCatalog());
}

} // namespace

// A list large enough to be searched in two halves, and answers typed on from others (few candidates,
// and most of the list): every answer is the entries holding the text, in order, as one plain pass
// over the names finds them.
TEST(NameIndexSearch, FindsWhatAPlainPassFinds)
{
    // The kinds mix hamza forms, Arabic-Indic digits and Latin capitals, so most matches depend on
    // folding and not on equal text.
    const QStringList kinds = { QStringLiteral("أرز بسمتي"), QStringLiteral("شاي أخضر"), QStringLiteral("قهوة عربية"),
        QStringLiteral("حليب ٣ لتر"), QStringLiteral("Cola 2L"), QStringLiteral("ماء") };
    QStringList names;
    // Kind and number are spread by different steps, so matches lie all over the list and on both
    // sides of the point where it is split. Names may repeat; the answers are positions, which do
    // not.
    for (int i = 0; i < 120'000; ++i)
        names.append(kinds[(i * 7 + i / 5) % kinds.size()] + QLatin1Char(' ') + QString::number(i % 997));
    const NameIndex index = NameIndex::fromNames(names);
    // The reference search folds every name again on each call and tests them one by one. It is
    // slow, but uses nothing of the index except the folding of the query, and "among" limits it
    // to chosen positions.
    const auto plain = [&](const QString &query, const QList<qsizetype> &among) {
        const QString wanted = NameIndex::foldQuery(query);
        QList<qsizetype> found;
        for (const qsizetype i : among) {
            if (foldForSearch(names[i]).contains(wanted))
                found.append(i);
        }
        return found;
    };
    // Round brackets give a list of that size. Curly ones would make a list holding the size as
    // its single element.
    QList<qsizetype> all(names.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i] = i;
    // The texts range from a single letter that matches much of the list to one that matches
    // nothing, with digits, a Latin word and a two-word name in between.
    for (const QString &query : { QStringLiteral("ا"), QStringLiteral("ارز"), QStringLiteral("أرز بسمتي 99"),
             QStringLiteral("2"), QStringLiteral("996"), QStringLiteral("cola"), QStringLiteral("لا يوجد") }) {
        SCOPED_TRACE(query.toStdString());
        const QList<qsizetype> found = index.find(query);
        EXPECT_EQ(found, plain(query, all));
        // Typed on: among the answer for its first letter (most of the list), and among a few.
        const QList<qsizetype> fromFirst = index.find(query.left(1));
        EXPECT_EQ(index.find(query, fromFirst), found);
        // The last 40 positions. The answer has to stay within them even when the text matches
        // elsewhere in the list.
        const QList<qsizetype> few = all.mid(names.size() - 40);
        EXPECT_EQ(index.find(query, few), plain(query, few));
    }
    // A search its caller has stopped gives up without a pass over the names, and answers nothing rather
    // than the part it had found; one that was never stopped answers in full.
    const std::atomic<bool> stopped { true };
    // No value is not the same as an empty list: an empty list says that nothing matches, while
    // this says that the search was not finished.
    EXPECT_EQ(index.find(QStringLiteral("ا"), stopped), std::nullopt);
    const std::atomic<bool> going { false };
    EXPECT_EQ(index.find(QStringLiteral("ا"), going), std::optional(index.find(QStringLiteral("ا"))));
}

// ----- the credit limit of a sale to an existing customer -----

TEST(CreditLimitTest, TheDebtAfterTheSaleAgainstTheLimitDecides)
{
    using namespace sale_order;
    using credit_limit::Verdict;
    // Outstanding, limit and total are the inputs; projected is the debt expected after the sale.
    struct Case {
        const char *what;
        double outstanding;
        double limit;
        double total;
        PaymentChoice payment;
        std::optional<double> partial;
        bool management;
        Verdict verdict;
        double projected;
    };
    // Projected debt is outstanding plus total less what is paid now: 4000 + 2000 - 1500 = 4500
    // for the part payment. Reaching the limit exactly is allowed. Cash leaves the debt at 9000,
    // but that is already above 5000, so it is still refused. Cash on delivery counts as debt
    // until it is paid, so 10 is too much for a limit of 0. Management is asked where staff are
    // refused.
    const Case cases[] = {
        { "under the limit", 1000, 5000, 2000, PaymentChoice::deferred, {}, false, Verdict::allowed, 3000 },
        { "exactly at the limit", 3000, 5000, 2000, PaymentChoice::deferred, {}, false, Verdict::allowed, 5000 },
        { "staff above the limit", 4000, 5000, 2000, PaymentChoice::deferred, {}, false, Verdict::refused, 6000 },
        { "management above the limit", 4000, 5000, 2000, PaymentChoice::deferred, {}, true, Verdict::askManagement,
            6000 },
        { "a part paid now brings it under", 4000, 5000, 2000, PaymentChoice::partial, 1500, false, Verdict::allowed,
            4500 },
        { "cash adds nothing to the debt", 9000, 5000, 2000, PaymentChoice::cash, {}, false, Verdict::refused, 9000 },
        { "no limit set is a limit of 0", 0, 0, 10, PaymentChoice::cod, {}, false, Verdict::refused, 10 },
    };
    for (const Case &c : cases) {
        // A new check for each row, so that a partial amount does not carry over from one case to
        // the next.
        SaleCheck sale;
        sale.totals.grandTotal = c.total;
        sale.partial = c.partial;
        const credit_limit::Decision decision
            = credit_limit::judge(c.outstanding, c.limit, sale, c.payment, c.management);
        EXPECT_EQ(decision.verdict, c.verdict) << c.what;
        EXPECT_DOUBLE_EQ(decision.projected, c.projected) << c.what;
        EXPECT_DOUBLE_EQ(decision.limit, c.limit) << c.what;
    }
}

TEST(CreditLimitTest, TheBalanceIsAskedOnlyForAnExistingCustomerWhileOnline)
{
    using namespace sale_order;
    using credit_limit::Verdict;
    // The numbers are picked so that using the balance shows in the verdict: 4000 outstanding plus
    // this 2000 is 6000, above the customer's limit of 5000. An allowed verdict below therefore
    // means that the balance played no part.
    SaleCheck sale;
    sale.totals.grandTotal = 2000;
    const QJsonObject customer { { QStringLiteral("id"), QStringLiteral("c1") },
        { QStringLiteral("creditLimit"), 5000 } };
    struct Case {
        const char *what;
        CustomerMode mode;
        std::optional<QJsonObject> customer;
        bool online;
        bool fails;
        // How many times the balance is fetched. The verdict alone could not show a needless
        // request for a walk-in sale or while offline.
        int asked;
        Verdict verdict;
    };
    // A refusal needs a balance that was really read. Offline, walk-in and id-less customers pass
    // without a request, and a failed request passes as well, so a network fault does not stop a
    // sale. The customer without an id has a limit of 0, which would refuse the sale if it were
    // judged.
    const Case cases[] = {
        { "existing customer, online", CustomerMode::existing, customer, true, false, 1, Verdict::refused },
        { "offline: the server checks later", CustomerMode::existing, customer, false, false, 0, Verdict::allowed },
        { "walk-in", CustomerMode::walkIn, std::nullopt, true, false, 0, Verdict::allowed },
        { "a customer without an id", CustomerMode::existing, QJsonObject { { QStringLiteral("creditLimit"), 0 } },
            true, false, 0, Verdict::allowed },
        { "the balance cannot be read", CustomerMode::existing, customer, true, true, 1, Verdict::allowed },
    };
    for (const Case &c : cases) {
        SaleDraft form;
        form.mode = c.mode;
        form.customer = c.customer;
        // Deferred payment puts the whole total on the debt; with cash the projected debt would
        // stay at 4000 and the sale would be allowed.
        form.payment = PaymentChoice::deferred;
        int asked = 0;
        QString askedFor;
        const bool fails = c.fails;
        // Stands in for the request to the server. It writes to locals of this iteration by
        // reference, which holds because await() below runs the check to its end before they go
        // out of scope.
        auto fetch = [&asked, &askedFor, fails](QString id) -> QCoro::Task<QJsonObject> {
            ++asked;
            askedFor = id;
            // Thrown inside a coroutine, the exception is kept in the task and comes out where the
            // check awaits it. The check has to catch it there, or the await below would throw and
            // fail the test.
            if (fails)
                throw std::runtime_error("no network");
            co_return QJsonObject { { QStringLiteral("outstanding"), 4000 } };
        };
        // The fixed false makes this a staff sale, so going above the limit is refused outright
        // and not passed to management.
        const credit_limit::Decision decision = await(credit_limit::check(form, sale, c.online, false, fetch));
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(decision.verdict, c.verdict) << c.what;
        // Without a request askedFor stays empty, so the id is compared just for the rows that
        // expect one.
        if (c.asked) {
            EXPECT_EQ(askedFor, QStringLiteral("c1")) << c.what;
        }
    }
}
