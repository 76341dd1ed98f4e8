// Browsing the wholesale store without widgets: the card's texts, the variant labels and the
// preselected variant, the sheet's stock and price, the checks before an addition in their order, and
// the cart body.
#include "services/store_browsing.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace store_browsing;

namespace {
QJsonObject json(const char *text)
{
    // Text that does not parse gives an empty object without an error, so a slip in a literal
    // makes the test see a record with no fields.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

TEST(StoreBrowsing, PlainQuantityDropsAZeroFraction)
{
    // The text is the shortest one that reads back as the same double, which is why 0.1 + 0.2
    // shows all its digits. Large values must not switch to an exponent: 1e6 stays 1000000.
    const struct {
        double value;
        const char *text;
    } cases[] = { { 6, "6" }, { 2.5, "2.5" }, { 0, "0" }, { 1.25, "1.25" }, { 0.1 + 0.2, "0.30000000000000004" },
        { 14750.25, "14750.25" }, { 1e6, "1000000" } };
    for (const auto &c : cases)
        EXPECT_EQ(plainQuantity(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(StoreBrowsing, CardReadsTheListProduct)
{
    // A null image stands for no image path. A null quantity means out of stock and shows as 0, a
    // category without a name reads like no category, and image entries that are not objects or
    // have no url give no path.
    const struct {
        const char *product;
        const char *name;
        bool inStock, alsoTemplate;
        const char *detail;
        const char *image;
    } cases[] = {
        { R"({"name":"رز","availableQty":40,"purpose":"both","category":{"name":"حبوب"},"wholesalePrice":125000,
              "images":[{"url":"/media/a.png"}]})",
            "رز", true, true, "حبوب · متاح 40", "/media/a.png" },
        { R"({"availableQty":null,"purpose":"store","category":null})", "—", false, false, "بلا فئة · متاح 0",
            nullptr },
        { R"({"name":"x","category":{"id":"c"},"images":["bad",{"id":"i"}]})", "x", false, false, "بلا فئة · متاح 0",
            nullptr },
    };
    for (const auto &c : cases) {
        const Card card = cardOf(json(c.product));
        EXPECT_EQ(card.name, QString::fromUtf8(c.name)) << c.product;
        EXPECT_EQ(card.inStock, c.inStock) << c.product;
        EXPECT_EQ(card.alsoTemplate, c.alsoTemplate) << c.product;
        EXPECT_EQ(card.detailLine, QString::fromUtf8(c.detail)) << c.product;
        // Compares optionals, so a missing path is not confused with an empty one.
        EXPECT_EQ(card.imagePath, c.image ? std::optional(QString::fromLatin1(c.image)) : std::nullopt) << c.product;
    }
    EXPECT_EQ(cardOf(json(R"({"wholesalePrice":125000})")).priceLine, u"سعر الجملة: 125,000"_s);
}

TEST(StoreBrowsing, VariantLabels)
{
    // The code stands alone when there is no colour or size and goes into brackets after them
    // otherwise. Empty names and an empty or null code are skipped, so no stray separator or empty
    // brackets remain.
    const struct {
        const char *variant;
        const char *label;
    } cases[] = {
        { R"({})", "افتراضي" },
        { R"({"sku":""})", "افتراضي" },
        { R"({"sku":"SH-1"})", "SH-1" },
        { R"({"color":{"name":"أحمر"},"sku":"SH-R"})", "أحمر (SH-R)" },
        { R"({"color":{"name":"أحمر"},"size":{"name":"L"}})", "أحمر / L" },
        { R"({"color":{"name":""},"size":{"name":"M"},"sku":null})", "M" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(variantLabel(json(c.variant)), QString::fromUtf8(c.label)) << c.variant;
}

TEST(StoreBrowsing, TheFirstVariantInStockIsChosenAndSetsStockAndPrice)
{
    // The text "junk" is not an object and is dropped, leaving four variants. Stock is 0 for a and
    // null for b, so c with 4 is the first that can be chosen.
    const QJsonObject product = json(R"({"wholesalePrice":1000,"availableQty":9,"variants":[
        {"id":"a","availableQty":0,"wholesalePrice":900},
        {"id":"b","availableQty":null},
        {"id":"c","availableQty":4},
        {"id":"d","availableQty":7,"wholesalePrice":1500}, "junk"]})");
    const QList<QJsonObject> variants = variantsOf(product);
    ASSERT_EQ(variants.size(), 4);
    EXPECT_EQ(firstInStockVariant(variants), u"c"_s);
    EXPECT_EQ(selectedAvailable(product, variants, u"c"_s), 4);
    // With variants present, the product's own 9 does not stand in for a variant of unknown stock,
    // nor for a choice not yet made.
    EXPECT_EQ(selectedAvailable(product, variants, u"b"_s), std::nullopt);
    EXPECT_EQ(selectedAvailable(product, variants, std::nullopt), std::nullopt);
    EXPECT_EQ(unitPrice(product, variants, u"c"_s), 1000); // no price of its own
    EXPECT_EQ(unitPrice(product, variants, u"d"_s), 1500);
    // Without variants the product's own price and stock apply, and a product with no price counts
    // as 0.
    EXPECT_EQ(unitPrice(product, {}, std::nullopt), 1000);
    EXPECT_EQ(selectedAvailable(product, {}, std::nullopt), 9);
    EXPECT_EQ(unitPrice(json("{}"), {}, std::nullopt), 0);

    // Zero and missing stock are both passed over, so nothing is preselected.
    const QList<QJsonObject> soldOut = variantsOf(json(R"({"variants":[{"id":"a","availableQty":0},{"id":"b"}]})"));
    EXPECT_EQ(firstInStockVariant(soldOut), std::nullopt);
}

// The three checks in their order: a readable quantity above 0, a chosen variant, the minimum.
TEST(StoreBrowsing, AdditionChecksInOrder)
{
    // The cases point to these objects, so they have to outlive the loop below.
    const QJsonObject min6 = json(R"({"minOrderQty":6})");
    const QJsonObject min25 = json(R"({"minOrderQty":2.5})");
    const QJsonObject none = json(R"({"minOrderQty":null})");
    // The rows carry several faults at once to fix the order. With a minimum of 6, "abc" without a
    // variant reports the quantity, "3" without one reports the variant, and "3" with one reports
    // the minimum. The minimum itself passes, so 6 is accepted, and a null minimum sets no limit.
    // The texts nan and inf are refused although Qt can read them as doubles. A quantity is
    // returned just when the error is empty.
    const struct {
        const char *typed;
        bool hasVariants, chosen;
        const QJsonObject *product;
        std::optional<double> quantity;
        const char *error;
    } cases[] = {
        { "6", false, false, &min6, 6, "" },
        { "5", false, false, &min6, std::nullopt, "الحدّ الأدنى للطلب 6" },
        { "2", false, false, &min25, std::nullopt, "الحدّ الأدنى للطلب 2.5" },
        { " ٣ ", false, false, &none, 3, "" },
        { "١٫٥", false, false, &none, 1.5, "" },
        { "0", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "-2", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "nan", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "inf", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "1,5", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "", false, false, &none, std::nullopt, "أدخل كمية صحيحة" },
        { "abc", true, false, &min6, std::nullopt, "أدخل كمية صحيحة" },
        { "3", true, false, &min6, std::nullopt, "اختر متغيّراً" },
        { "3", true, true, &min6, std::nullopt, "الحدّ الأدنى للطلب 6" },
        { "7", true, true, &min6, 7, "" },
    };
    for (const auto &c : cases) {
        const AdditionCheck check = checkAddition(QString::fromUtf8(c.typed), c.hasVariants, c.chosen, *c.product);
        EXPECT_EQ(check.quantity, c.quantity) << c.typed;
        EXPECT_EQ(check.error, QString::fromUtf8(c.error)) << c.typed;
    }
}

TEST(StoreBrowsing, CartBodyCarriesTheVariantOnlyWhenChosenAndTheQuantityAsANumber)
{
    // Without a choice the variant key is absent, not null.
    EXPECT_EQ(cartBody(u"p"_s, std::nullopt, 3), (QJsonObject { { u"productId"_s, u"p"_s }, { u"quantity"_s, 3 } }));
    const QJsonObject body = cartBody(u"p"_s, u"v"_s, 1.5);
    EXPECT_EQ(body, (QJsonObject { { u"productId"_s, u"p"_s }, { u"variantId"_s, u"v"_s }, { u"quantity"_s, 1.5 } }));
    // The quantity must leave as a JSON number, not as text.
    EXPECT_TRUE(body[u"quantity"_s].isDouble());
    // Counts the lines of the cart and not the units: one item with quantity 10 gives 1. A cart
    // without items gives 0.
    EXPECT_EQ(cartLineCount(json(R"({"items":[{"quantity":10}]})")), 1);
    EXPECT_EQ(cartLineCount(json(R"({})")), 0);
}
