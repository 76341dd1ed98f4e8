// The catalog's product form and products list. The rules without widgets first, as tables: numbers
// as typed and as the server sends them, calendar dates, the save body, the lira preview, the tiles'
// texts. Then the two screens against the real stand-in: the load and its failure, the page's result,
// barcode, label and delete, the pricing card; the list's search, chips, offline cache and labels;
// and the pictures of both at phone and desktop width, light and dark.
#include "data/api_client.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/catalog/products_list_screen.h"
#include "services/barcode_label_pdf.h"
#include "services/document_output.h"
#include "services/media_loader.h"
#include "services/product_form.h"
#include "services/products_list.h"
#include "support/app_harness.h"
#include "support/contrast_support.h"
#include "support/fake_camera.h"
#include "support/focus_support.h"
#include "support/look_support.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kit;

using testing_support::await;
using testing_support::awaitValue;
using namespace product_form;

using testing_support::obj;
using testing_support::s;

namespace {

using testing_support::waitFor;

// ---------------------------------------------------------------------------------------------
// The form's rules

TEST(ProductFormRules, TrimDoubleKeepsAtMostThreeDecimals)
{
    // Trailing zeros go together with a bare point, so 2 reads "2" and not "2.000". 0.1234 loses
    // its fourth decimal and becomes "0.123", and 0.0004, which lies wholly below the third place,
    // leaves a plain "0".
    const std::pair<double, const char *> cases[] = { { 0.5, "0.5" }, { 2, "2" }, { 1.25, "1.25" }, { 0.1234, "0.123" },
        { 1500, "1500" }, { 10.1, "10.1" }, { 250, "250" }, { 0.0004, "0" } };
    // fromLatin1 is enough here because the expected texts hold only ASCII digits and points.
    for (const auto &[value, text] : cases)
        EXPECT_EQ(trimDouble(value), QString::fromLatin1(text)) << value;
}

TEST(ProductFormRules, ServerValuesShowInTheirShortestExactText)
{
    // Text passes through as it came, so "12.50" keeps the zero that a number would lose. 1e15 is
    // written out in digits instead of an exponent, since the user has to edit it in a field. Null
    // and an object both give empty text, while a boolean gives its word.
    const std::pair<QJsonValue, const char *> cases[] = { { 14750.25, "14750.25" }, { 1500, "1500" },
        { 0.0001, "0.0001" }, { 1e15, "1000000000000000" }, { 4.75, "4.75" }, { QStringLiteral("12.50"), "12.50" },
        { true, "true" }, { QJsonValue(QJsonValue::Null), "" }, { QJsonObject(), "" } };
    // The failing value is wrapped in an array for the message because a QJsonDocument can hold an
    // array or an object at its top, not a bare value.
    for (const auto &[value, text] : cases)
        EXPECT_EQ(textForm(value), QString::fromLatin1(text))
            << QJsonDocument(QJsonArray { value }).toJson().toStdString();
    // Qt 6.4's reader drops a written ".0": the form cannot tell 1500.0 from 1500.
    EXPECT_EQ(textForm(obj(R"({"p": 1500.0})").value(QStringLiteral("p"))), QStringLiteral("1500"));
}

TEST(ProductFormRules, AServerDateIsTheDayItsTextNames)
{
    // The day is read from the text and no time zone shifts it: 22:00Z on 28 February stays the
    // 28th, although a clock three hours ahead already shows 1 March. A day the calendar lacks,
    // another order of day and year, a trailing letter, a number and null all give no date.
    const std::pair<QJsonValue, std::optional<QDate>> cases[] = {
        { QStringLiteral("2026-03-01"), QDate(2026, 3, 1) },
        { QStringLiteral("2026-03-01T00:00:00.000Z"), QDate(2026, 3, 1) },
        { QStringLiteral("2026-02-28T22:00:00.000Z"), QDate(2026, 2, 28) },
        { QStringLiteral("2026-03-01T23:30:00+03:00"), QDate(2026, 3, 1) },
        { QStringLiteral("2026-02-30"), std::nullopt },
        { QStringLiteral("01/03/2026"), std::nullopt },
        { QStringLiteral("2026-03-01x"), std::nullopt },
        { 20260301, std::nullopt },
        { QJsonValue(QJsonValue::Null), std::nullopt },
    };
    for (const auto &[value, day] : cases)
        EXPECT_EQ(readDay(value), day) << value.toString().toStdString();
}

// A new product with a name and the given field typed.
ProductFields typed(QString ProductFields::*field, const QString &text)
{
    // The base is a product that saves without complaint, so a refusal in the caller can come from
    // the one typed field alone. The unit kg and the fixed package are needed for the package
    // size: for goods not sold that way the body carries null whatever was typed.
    ProductFields fields;
    fields.name = QStringLiteral("عسل");
    fields.unitOfMeasure = QStringLiteral("kg");
    fields.fixedPackage = true;
    // The pointer to member picks the field at run time and is written last, so the given text
    // wins over what was set above.
    fields.*field = text;
    return fields;
}

TEST(ProductFormRules, EveryTypedNumberReadsWholeOrRefusesTheSave)
{
    // One row for each number field of the form. The pointer to member lets a single loop type the
    // same texts into six different fields and look up the matching key in the body.
    struct Field {
        const char *key;
        QString ProductFields::*member;
        const char *message; // the start of the refusal
        QJsonValue whenEmpty; // Undefined: no key
    };
    // An empty field means something different from row to row: the base price is sent as 0, the
    // cost price and the opening stock leave their key out, and the package size and the two
    // reorder fields send an explicit null.
    const Field fields[] = {
        { "basePrice", &ProductFields::basePrice, "السعر الأساسي غير صالح", 0 },
        { "costPrice", &ProductFields::costPrice, "سعر التكلفة غير صالح", QJsonValue(QJsonValue::Undefined) },
        { "defaultQuantity", &ProductFields::packageSize, "حجم العلبة غير صالح", QJsonValue(QJsonValue::Null) },
        { "reorderThreshold", &ProductFields::reorderThreshold, "حدّ الكمية غير صالح", QJsonValue(QJsonValue::Null) },
        { "reorderQuantity", &ProductFields::reorderQuantity, "كمية الطلب من المورد غير صالحة",
            QJsonValue(QJsonValue::Null) },
        { "initialQuantity", &ProductFields::initialQuantity, "الكمية الأولية غير صالحة",
            QJsonValue(QJsonValue::Undefined) },
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.key);
        for (const char *bad : { "1,5", "abc", "nan", "inf", "12a" }) {
            const SaveBody built = buildSaveBody(typed(field.member, QString::fromLatin1(bad)), true);
            EXPECT_FALSE(built.body) << bad;
            // The check is on the start of the message, so the text after it may change without
            // touching the table.
            EXPECT_TRUE(built.problem.startsWith(s(field.message))) << bad << " " << built.problem.toStdString();
        }
        // Arabic-Indic digits and the Arabic decimal point are digits and a point.
        SaveBody built = buildSaveBody(typed(field.member, s("١٢٥٠٠")), true);
        // The body is an optional, so the test stops here on a refusal instead of reading an empty
        // one on the next line.
        ASSERT_TRUE(built.body);
        EXPECT_EQ(built.body->value(QLatin1String(field.key)), QJsonValue(12500));
        // The blanks around the number are dropped and the Arabic point is read as a decimal
        // point: " ٢٫٥ " becomes 2.5.
        built = buildSaveBody(typed(field.member, s(" ٢٫٥ ")), true);
        ASSERT_TRUE(built.body);
        EXPECT_EQ(built.body->value(QLatin1String(field.key)), QJsonValue(2.5));
        // Two blanks count as nothing typed, not as text that fails to read as a number, so the
        // save goes through.
        built = buildSaveBody(typed(field.member, QStringLiteral("  ")), true);
        ASSERT_TRUE(built.body);
        // QJsonObject::value returns Undefined for a key that is not there. Comparing with
        // Undefined therefore proves the key absent, which a comparison with null would not.
        EXPECT_EQ(built.body->value(QLatin1String(field.key)), field.whenEmpty);
    }
}

TEST(ProductFormRules, NameAndDatesAreCheckedBeforeAnythingIsSent)
{
    ProductFields fields;
    // Four characters long, but a single letter once the blanks are trimmed, so the length is
    // checked on the trimmed name.
    fields.name = QStringLiteral("  ع ");
    EXPECT_EQ(buildSaveBody(fields, true).problem, s("اسم المنتج مطلوب (حرفان على الأقل)"));
    fields.name = QStringLiteral("حليب");
    fields.productionDate = QDate(2026, 3, 1);
    // The same day for both dates is refused as well: the expiry has to fall strictly after the
    // production.
    fields.expiryDate = QDate(2026, 3, 1);
    EXPECT_EQ(buildSaveBody(fields, true).problem, s("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
    // With one of the two dates missing there is nothing to compare, and the save is accepted. The
    // missing date is sent as null instead of being left out, and the other goes as a plain day
    // without a time.
    fields.productionDate.reset();
    const SaveBody alone = buildSaveBody(fields, true);
    ASSERT_TRUE(alone.body);
    EXPECT_EQ(alone.body->value(QStringLiteral("expiryDate")), QJsonValue(QStringLiteral("2026-03-01")));
    EXPECT_TRUE(alone.body->value(QStringLiteral("productionDate")).isNull());
}

TEST(ProductFormRules, TheBodyFollowsTheChoicesOfTheForm)
{
    // The first half builds a body in which several filled fields must not count; the second half
    // changes the currency, unit and stock on the same struct, so that the very same leftovers do
    // count.
    ProductFields fields;
    fields.name = QStringLiteral(" شاي ");
    fields.nameEn = QStringLiteral("  ");
    fields.sku = QStringLiteral(" T-1 ");
    fields.pricingCurrency = QStringLiteral("SYP");
    fields.pricePinned = true; // left over from a dollar price
    fields.fixedPackage = true; // and from a weighed unit
    fields.packageSize = QStringLiteral("0.5");
    // An opening stock of 0 is treated as none. The warehouse goes with the stock, so its key is
    // left out too, although a warehouse is chosen.
    fields.initialQuantity = QStringLiteral("0");
    fields.warehouseId = QStringLiteral("wh-2");
    // An optional that holds an empty string, unlike the model, which is not set at all. Both must
    // leave their key out of the body.
    fields.categoryId = QString();
    SaveBody built = buildSaveBody(fields, true);
    ASSERT_TRUE(built.body);
    QJsonObject body = *built.body;
    EXPECT_EQ(body.value(QStringLiteral("name")), QJsonValue(QStringLiteral("شاي")));
    EXPECT_FALSE(body.contains(QStringLiteral("nameEn")));
    EXPECT_EQ(body.value(QStringLiteral("sku")), QJsonValue(QStringLiteral("T-1")));
    EXPECT_FALSE(body.contains(QStringLiteral("categoryId")));
    EXPECT_FALSE(body.contains(QStringLiteral("modelId")));
    // A pin belongs to a dollar price, so with lira the body says false even though the field
    // still says true.
    EXPECT_EQ(body.value(QStringLiteral("pricePinned")), QJsonValue(false));
    EXPECT_TRUE(body.value(QStringLiteral("defaultQuantity")).isNull());
    // A missing supplier is sent as null, while a missing category or model leaves its key out;
    // the two forms are not interchangeable in this body.
    EXPECT_TRUE(body.value(QStringLiteral("supplierId")).isNull());
    EXPECT_FALSE(body.contains(QStringLiteral("initialQuantity")));
    EXPECT_FALSE(body.contains(QStringLiteral("warehouseId")));
    EXPECT_EQ(body.value(QStringLiteral("trackingMode")), QJsonValue(QStringLiteral("none")));

    fields.pricingCurrency = QStringLiteral("USD");
    fields.unitOfMeasure = QStringLiteral("kg");
    fields.basePrice = QStringLiteral("14750.25");
    fields.initialQuantity = QStringLiteral("7.5");
    // A tracking mode the form does not know falls back to "none" and does not refuse the save.
    fields.trackingMode = QStringLiteral("weird");
    body = *buildSaveBody(fields, true).body;
    // Neither the pin nor the package size was touched since the first body. The switch to dollars
    // and to kg alone turns them from false and null into true and 0.5.
    EXPECT_EQ(body.value(QStringLiteral("pricePinned")), QJsonValue(true));
    EXPECT_EQ(body.value(QStringLiteral("defaultQuantity")), QJsonValue(0.5));
    EXPECT_EQ(body.value(QStringLiteral("basePrice")), QJsonValue(14750.25));
    EXPECT_EQ(body.value(QStringLiteral("initialQuantity")), QJsonValue(7.5));
    EXPECT_EQ(body.value(QStringLiteral("warehouseId")), QJsonValue(QStringLiteral("wh-2")));
    EXPECT_EQ(body.value(QStringLiteral("trackingMode")), QJsonValue(QStringLiteral("none")));
    // This looks at the written JSON, not at the parsed value: the price must leave as a number
    // with its two decimals, neither quoted nor with a tail of binary noise.
    EXPECT_TRUE(QJsonDocument(body).toJson(QJsonDocument::Compact).contains("\"basePrice\":14750.25"));
    // An edit never sends opening stock.
    EXPECT_FALSE(buildSaveBody(fields, false).body->contains(QStringLiteral("initialQuantity")));
}

TEST(ProductFormRules, ALoadedProductFillsTheFormKeyByKey)
{
    // The one struct is filled three times in a row, and the order matters: the last fill is
    // judged by the package that the second one left in it.
    ProductFields fields;
    fillFromProduct(obj(R"({"name": "حليب", "basePrice": 9000, "costPrice": 7000.5, "defaultQuantity": 0.5,
        "expiryDate": "2026-03-04T00:00:00.000Z", "reorderThreshold": 10, "categoryId": "c1"})"),
        fields);
    // The product has no "isActive" key, and a product without one counts as active.
    EXPECT_TRUE(fields.active);
    EXPECT_EQ(fields.basePrice, QStringLiteral("9000"));
    EXPECT_EQ(fields.costPrice, QStringLiteral("7000.5"));
    // There is no separate key for the package choice: a number in "defaultQuantity" both turns it
    // on and fills the size.
    EXPECT_TRUE(fields.fixedPackage);
    EXPECT_EQ(fields.packageSize, QStringLiteral("0.5"));
    EXPECT_EQ(fields.expiryDate, QDate(2026, 3, 4));
    EXPECT_FALSE(fields.productionDate);
    EXPECT_EQ(fields.reorderThreshold, QStringLiteral("10"));
    EXPECT_EQ(fields.categoryId, std::optional<QString>(QStringLiteral("c1")));
    // The three keys behind these fields are missing from the product, so the form falls back to
    // lira, pieces and manual reordering.
    EXPECT_EQ(fields.pricingCurrency, QStringLiteral("SYP"));
    EXPECT_EQ(fields.unitOfMeasure, QStringLiteral("piece"));
    EXPECT_EQ(fields.autoReorderMode, QStringLiteral("manual"));

    // A key holding null is not the same as a kept value: the base price goes from "9000" to "0"
    // instead of staying.
    fillFromProduct(obj(R"({"isActive": false, "defaultQuantity": 2, "basePrice": null})"), fields);
    EXPECT_FALSE(fields.active);
    EXPECT_EQ(fields.packageSize, QStringLiteral("2"));
    EXPECT_EQ(fields.basePrice, QStringLiteral("0"));
    // Without "defaultQuantity" the package choice stays as it was.
    fillFromProduct(obj(R"({"isActive": "no"})"), fields);
    // The text "no" is not a boolean, so it reads as if the key were missing and the product
    // becomes active again after the false before it.
    EXPECT_TRUE(fields.active);
    EXPECT_TRUE(fields.fixedPackage);
    EXPECT_EQ(fields.packageSize, QStringLiteral("2"));
}

TEST(ProductFormRules, CompanySettingsAndRateReplies)
{
    // An empty reply must equal a default-built CompanyPricing, so a company without settings and
    // a struct nobody has filled behave alike.
    EXPECT_EQ(readCompany(QJsonObject()), CompanyPricing {});
    const CompanyPricing read = readCompany(
        obj(R"({"secondaryCurrencyEnabled": true, "sypRoundingUnit": 100.7, "defaultPricingCurrency": "USD"})"));
    // The rounding step is a whole number and 100.7 is cut to 100.
    EXPECT_EQ(read, (CompanyPricing { true, 100, QStringLiteral("USD") }));
    // The two keys are read with different strictness: "yes" is not taken for true, but the step
    // is accepted as text, "50" becoming 50.
    EXPECT_EQ(readCompany(obj(R"({"secondaryCurrencyEnabled": "yes", "sypRoundingUnit": "50"})")),
        (CompanyPricing { false, 50, QStringLiteral("SYP") }));

    // The pair holds the buying rate first and the selling rate second, the reverse of the order
    // in the reply. Each side may come as a number or as text.
    EXPECT_EQ(readRate(obj(R"({"current": {"sellRate": 14750, "buyRate": "14650.5"}})")),
        std::optional<RatePair>(RatePair(14650.5, 14750)));
    // One unusable side discards the whole pair, so callers get either two usable rates or none.
    // Missing, zero, negative and unreadable rates are covered, as is "nan", which a plain parse
    // would accept and which would then slip past a simple comparison with zero.
    for (const char *reply :
        { R"({})", R"({"current": null})", R"({"current": [1]})", R"({"current": {"sellRate": "abc", "buyRate": 1}})",
            R"({"current": {"sellRate": 14750}})", R"({"current": {"sellRate": 0, "buyRate": 14650}})",
            R"({"current": {"sellRate": -3, "buyRate": 1}})", R"({"current": {"sellRate": "nan", "buyRate": 1}})" })
        EXPECT_FALSE(readRate(obj(reply))) << reply;
}

TEST(ProductFormRules, TheLiraPreviewOfADollarPrice)
{
    // No number literal gives a NaN, so it is made here for the row that passes it in as a selling
    // rate.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The amount comes from the selling rate, the second of the pair, and is rounded to the
    // nearest step: 6.5 × 14,750 is 95,875 and shows as 95,900. The price itself is first rounded
    // to two decimals, and with a step of 1 the 36,251.25 of 2.5 × 14,500.5 becomes 36,251.
    const struct {
        const char *price;
        std::optional<RatePair> rate;
        int step;
        // No value means that no preview can be made, for lack of a usable rate. That differs from
        // 0, which is what an empty or unreadable price gives while the rate is good.
        std::optional<double> syp;
    } cases[] = {
        { "1.234", RatePair(12900, 13000), 100, 16000 }, // 1.23 × 13,000 = 15,990
        { "2.5", RatePair(14400, 14500.5), 1, 36251 },
        { "1.01", RatePair(14000, 14750.333), 0, 14897.84 }, // a step of 0: two decimals
        { "", RatePair(14000, 14750), 100, 0 },
        { "abc", RatePair(14000, 14750), 100, 0 },
        { "٦٫٥", RatePair(14000, 14750), 100, 95900 },
        { "6.5", std::nullopt, 100, std::nullopt },
        { "6.5", RatePair(14000, 0), 100, std::nullopt },
        { "6.5", RatePair(14000, -14750), 100, std::nullopt },
        { "6.5", RatePair(14000, nan), 100, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.price);
        const std::optional<double> syp = usdPreviewSyp(QString::fromUtf8(c.price), c.rate, c.step);
        ASSERT_EQ(syp.has_value(), c.syp.has_value());
        if (syp) {
            // The products are binary fractions, so an amount such as 14897.84 need not match its
            // literal to the last bit.
            EXPECT_NEAR(*syp, *c.syp, 1e-6);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The list's rules

TEST(ProductsListRules, TileTextsOfAProduct)
{
    using namespace products_list;
    // Only the boolean false marks a product inactive; a missing key and the text "false" both
    // leave it active.
    EXPECT_TRUE(isInactive(obj(R"({"isActive": false})")));
    EXPECT_FALSE(isInactive(obj(R"({})")));
    EXPECT_FALSE(isInactive(obj(R"({"isActive": "false"})")));

    EXPECT_EQ(secondLine(obj(R"({"sku": "A-1", "category": {"name": "ألبان"}})")), s("SKU-A-1 · ألبان"));
    // An empty code and a null one differ: the empty text still puts a bare "SKU-" on the line,
    // while null leaves that part out.
    EXPECT_EQ(secondLine(obj(R"({"sku": ""})")), QStringLiteral("SKU-"));
    EXPECT_EQ(secondLine(obj(R"({"category": {}})")), QString());
    EXPECT_EQ(secondLine(obj(R"({"sku": null, "category": null})")), QString());

    // The product's own quantity wins over the cached one, which is used when the key is missing:
    // -2 with 5 cached is sold out, and no key with 40 cached shows 40. Pieces are cut to whole
    // numbers in the text, kilograms keep their fraction. A quantity sent as text gives no line.
    const struct {
        const char *product;
        std::optional<qint64> cached;
        std::optional<QString> text;
        // The level is judged on the uncut quantity: 10 is low, but 10.5 is plenty although its
        // text also reads 10. In rows without a text this value is not looked at.
        StockLevel level;
    } stock[] = {
        { R"({"stockQuantity": 0})", std::nullopt, s("نفد المخزون"), StockLevel::out },
        { R"({"stockQuantity": -2})", 5, s("نفد المخزون"), StockLevel::out },
        { R"({"stockQuantity": 10})", std::nullopt, s("المخزون: 10"), StockLevel::low },
        { R"({"stockQuantity": 10.5})", std::nullopt, s("المخزون: 10"), StockLevel::plenty },
        { R"({"stockQuantity": 3.7})", std::nullopt, s("المخزون: 3"), StockLevel::low },
        { R"({"stockQuantity": 2.5, "unitOfMeasure": "kg"})", std::nullopt, s("المخزون: 2.5 كغ"), StockLevel::low },
        { R"({})", 40, s("المخزون: 40"), StockLevel::plenty },
        { R"({"stockQuantity": "7"})", std::nullopt, std::nullopt, StockLevel::out },
        { R"({})", std::nullopt, std::nullopt, StockLevel::out },
    };
    // Whether there is a line at all is compared first, so the rows that expect none pass without
    // reading a text or a level.
    for (const auto &c : stock) {
        SCOPED_TRACE(c.product);
        const std::optional<StockLine> line = stockLine(obj(c.product), c.cached);
        ASSERT_EQ(line.has_value(), c.text.has_value());
        if (line) {
            EXPECT_EQ(line->text, *c.text);
            EXPECT_EQ(line->level, c.level);
        }
    }

    using Mark = PriceFigures::Mark;
    // "main" is the lira figure, with a dash where none is known, and "usd" the dollar figure
    // beside it. Without a dollar amount in the pricing block, a dollar product takes its base
    // price for it: 6.5 gives "$6.5". With a lira price of 70,000 and the pin set, the mark is
    // "pinned", not "dollar".
    const struct {
        const char *product;
        const char *main;
        Mark mark;
        std::optional<QString> usd;
        // True unless a row says otherwise, so only the rows with amounts too large to sell spell
        // it out. The last row shows that a very long price, 9,007,199,254,740,992, is still an
        // ordinary one.
        bool priced = true;
    } prices[] = {
        { R"({"basePrice": 18000})", "18,000", Mark::none, std::nullopt },
        { R"({})", "—", Mark::none, std::nullopt },
        { R"({"basePrice": 18000, "pricing": {"pricingCurrency": "SYP", "sellPriceSyp": 18000, "sellPriceUsd": 1.22}})",
            "18,000", Mark::none, QStringLiteral("$1.22") },
        { R"({"basePrice": 4.75, "pricing": {"pricingCurrency": "USD", "pricePinned": true, "sellPriceSyp": 70000, "sellPriceUsd": 4.75}})",
            "70,000", Mark::pinned, QStringLiteral("$4.75") },
        // A dollar price is never shown as lira.
        { R"({"basePrice": 6.5, "pricing": {"pricingCurrency": "USD", "sellPriceSyp": null, "sellPriceUsd": 6.5}})",
            "—", Mark::dollar, QStringLiteral("$6.5") },
        { R"({"basePrice": 6.5, "pricing": {"pricingCurrency": "USD"}})", "—", Mark::dollar, QStringLiteral("$6.5") },
        { R"({"basePrice": 6.5, "pricingCurrency": "USD"})", "—", Mark::dollar, QStringLiteral("$6.5") },
        // A price the till would not sell reads as the till reads it, alone.
        { R"({"basePrice": 1.5e306})", "بلا سعر", Mark::none, std::nullopt, false },
        { R"({"basePrice": 1e308, "pricing": {"pricingCurrency": "SYP", "sellPriceSyp": 1e308, "sellPriceUsd": 0}})",
            "بلا سعر", Mark::none, std::nullopt, false },
        { R"({"basePrice": 1.5e306, "pricing": {"pricingCurrency": "SYP", "sellPriceSyp": 1.5e306, "sellPriceUsd": 1e302}})",
            "بلا سعر", Mark::none, std::nullopt, false },
        { R"({"basePrice": 1e305, "pricing": {"pricingCurrency": "USD", "sellPriceSyp": null, "sellPriceUsd": 1e305}})",
            "بلا سعر", Mark::none, std::nullopt, false },
        { R"({"basePrice": 9007199254740992})", "9,007,199,254,740,992", Mark::none, std::nullopt },
    };
    for (const auto &c : prices) {
        SCOPED_TRACE(c.product);
        const PriceFigures figures = priceFigures(obj(c.product));
        EXPECT_EQ(figures.main, s(c.main));
        EXPECT_EQ(figures.mark, c.mark);
        EXPECT_EQ(figures.usd, c.usd);
        EXPECT_EQ(figures.priced, c.priced);
    }
}

TEST(ProductsListRules, TheFirstPictureIsTheLowestSortOrderResolvedAgainstTheServer)
{
    using products_list::firstImageUrl;
    // The server's address ends in "/api", but the pictures hang from the root of the host:
    // "/media/0.jpg" replaces the path and is not added after it.
    const QString base = QStringLiteral("https://api.velmar.app/api");
    EXPECT_EQ(firstImageUrl(obj(R"({"images": [{"url": "/media/2.jpg", "sortOrder": 2}, {"url": "/media/0.jpg",
        "sortOrder": 0}, {"url": "/media/1.jpg", "sortOrder": 1}]})"),
                  base),
        std::optional<QString>(QStringLiteral("https://api.velmar.app/media/0.jpg")));
    // A picture without "sortOrder" comes before one with 1, so the second entry is chosen here.
    // The slash at the end of the server's address makes no difference to the result.
    EXPECT_EQ(
        firstImageUrl(obj(R"({"images": [{"url": "https://cdn.example/a.png", "sortOrder": 1}, {"url": "/b.png"}]})"),
            QStringLiteral("http://127.0.0.1:8787/api/")),
        std::optional<QString>(QStringLiteral("http://127.0.0.1:8787/b.png")));
    // A full address is left as it is, even on another host than the server's.
    EXPECT_EQ(firstImageUrl(obj(R"({"images": [{"url": "https://cdn.example/a.png"}]})"), base),
        std::optional<QString>(QStringLiteral("https://cdn.example/a.png")));
    // Lists that are missing, empty or of the wrong type give no picture, and neither do entries
    // that are not objects or whose address is empty.
    for (const char *none : { R"({})", R"({"images": []})", R"({"images": "a.jpg"})", R"({"images": [7, "x"]})",
             R"({"images": [{"url": ""}]})" })
        EXPECT_FALSE(firstImageUrl(obj(none), base)) << none;
}

TEST(ProductsListRules, CountsComeFromEveryProductOfTheSearch)
{
    // The counts are written into the page passed in, which starts empty here.
    products_list::Page page;
    products_list::countByCategory(ProductList({ obj(R"({"categoryId": "a"})"), obj(R"({"categoryId": "a"})"),
                                       obj(R"({"categoryId": "b"})"), obj(R"({})"), obj(R"({"categoryId": null})") }),
        page);
    EXPECT_EQ(page.matching, 5);
    EXPECT_EQ(page.counts.value(QStringLiteral("a")), 2);
    EXPECT_EQ(page.counts.value(QStringLiteral("b")), 1);
    // QHash and QMap both give a default value for a key they lack, so a category without products
    // reads as 0 and needs no entry.
    EXPECT_EQ(page.counts.value(QStringLiteral("c")), 0);
    // A missing "categoryId" and a null one are counted together as products without a category: 2
    // + 1 + 2 makes the 5 matching ones.
    EXPECT_EQ(page.withoutCategory, 2);
}

// ---------------------------------------------------------------------------------------------
// The screens against the stand-in

class FakePrintDialog final : public PrintDialog
{
public:
    // The jobs in the order they were handed over, kept so that a test can read their title and
    // document after the printing has ended.
    QList<PrintJob> jobs;
    // Answers at once as if the user had printed, without opening a window, so the screens'
    // printing runs to its end with nobody at the keyboard.
    QCoro::Task<bool> print(PrintJob job) override
    {
        jobs.append(std::move(job));
        co_return true;
    }
};

// Each test gets a signed-in app against a running local server, a synced cache and a print dialog
// that records. openForm and openList put one screen into a fresh window and return once its load
// has ended; the other helpers find, click and type by object name. A second openForm or openList
// destroys the window before it, so pointers into the earlier screen are dead from then on.
class CatalogScreens : public StandinTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the harness below needs the address of the running
        // server.
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(s("+963900000001"), QStringLiteral("demo1234"), false)));
        // A sync still running after the login is let finish before one is run and awaited here.
        // The tests that stop the server later live on what this sync put into the cache.
        ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
        await(harness->state.runSync(true));
        // Lets a test talk to the server directly, past the app's client, to change a product or
        // to check what was really stored.
        token = standin.accessToken(s("+963900000001"));
        printer = std::make_shared<FakePrintDialog>();
        DocumentOutput output;
        output.printDialog = printer;
        // The output is installed for the whole process, not for this fixture, which is why
        // TearDown puts an empty one back.
        DocumentOutput::install(output);
    }

    void TearDown() override
    {
        // The window goes before the harness: its pages were built on the harness's state and must
        // not outlive it.
        navigator.reset();
        harness.reset();
        DocumentOutput::install({});
        // The look belongs to the application object and would otherwise carry over from a test
        // that stopped halfway through its dark round.
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    void showNavigator(int width, int height)
    {
        // The old window and its pages are gone before the new one is built, so two screens of the
        // fixture do not listen to the same state at once.
        navigator.reset();
        // The navigator needs a root page, and an empty widget does: openList replaces it, and
        // openForm pushes the form on top of it so that there is a page to go back to.
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(width, height);
        navigator->show();
    }

    // Without an id the form opens for a new product. The form that is returned has ended its
    // load, but not necessarily with success, so a test that expects a failure can use it too.
    ProductFormScreen *openForm(
        std::optional<QString> id, int width = 420, int height = 900, ProductFormHooks hooks = {})
    {
        showNavigator(width, height);
        auto *form = new ProductFormScreen(harness->state, std::move(id), std::move(hooks));
        // Completes when the page leaves the navigator. Tests await it to know that the form has
        // really closed.
        result = navigator->push(form);
        // A new counter for each form. The connection holds its own share of it, so a signal from
        // an earlier form can neither raise the new count nor write to freed memory.
        saves = std::make_shared<int>(0);
        QObject::connect(form, &ProductFormScreen::saveEnded, [count = saves] { ++*count; });
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and this function
        // has to return the form.
        EXPECT_TRUE(waitFor([&] { return !form->loading(); }));
        return form;
    }

    ProductsListScreen *openList(int width = 420, int height = 860, ProductsListHooks hooks = {})
    {
        showNavigator(width, height);
        auto *list = new ProductsListScreen(harness->state, std::move(hooks));
        // The list takes the root's place, so the depth of the navigator counts from the list.
        navigator->replace(list);
        EXPECT_TRUE(waitLoaded(list));
        return list;
    }

    // Opens `id` from the list, deletes it from its form and waits until the form has closed.
    void deleteFromList(ProductsListScreen *list, const QString &id)
    {
        // The id is enough to open a form, which reads the rest from the server. The task is kept
        // and not awaited yet, since it ends with the form and the form has still to be worked
        // from here.
        auto opening = list->openForm(QJsonObject { { QStringLiteral("id"), id } });
        ASSERT_TRUE(waitFor([&] { return qobject_cast<ProductFormScreen *>(navigator->topPage()); }));
        auto *form = qobject_cast<ProductFormScreen *>(navigator->topPage());
        // Deleting is possible only once the product has been loaded, so the click waits for that.
        ASSERT_TRUE(waitFor([&] { return !form->loading(); }));
        click(form, "delete");
        ASSERT_TRUE(waitFor([&] { return topNamed("deleteProductDialog"); }));
        click(topNamed("deleteProductDialog"), "confirm");
        // Waits for the list's side of the visit, which ends after the form has closed. A task can
        // be moved but not copied, hence the move.
        awaitValue(std::move(opening));
    }

    bool waitLoaded(ProductsListScreen *list)
    {
        // Any phase but loading will do, a failure included. A test that needs the rows has to
        // check the phase or the list view itself.
        return waitFor([&] { return list->view()->phase() != AsyncViewBase::Phase::loading; });
    }

    template<typename T = QWidget> T *find(QWidget *root, const char *name)
    {
        // A missing root gives null, just as a missing child does, so callers can pass on a lookup
        // that may have failed.
        return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // An ASSERT in a helper ends the helper and not the test: after a missing button the test is
    // marked as failed but goes on.
    void click(QWidget *root, const char *name)
    {
        auto *button = find<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name;
        // The full name is needed, because inside the class a bare click would mean this very
        // method.
        testing_support::click(button);
    }

    void type(QLineEdit *field, const QString &text)
    {
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        // Clears by a key press, as a user would, so that the field reports the edit; setText
        // would not send textEdited.
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) {
            // The text arrives as one input-method commit instead of key by key, which carries
            // Arabic letters and digits as well as Latin ones. An empty text skips this and leaves
            // the field cleared.
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(field, &event);
        }
    }

    void pressSave(QWidget *form)
    {
        // Read before the click: a save refused at once may end inside it, and a count taken
        // afterwards would then wait for a second end that never comes. Refused and failed saves
        // are counted like good ones.
        const int before = *saves;
        click(form, "save");
        ASSERT_TRUE(waitFor([&] { return *saves > before; }));
    }

    // Requests the client sent to exactly `path` (the list read has sub-paths too).
    int requestsTo(const QString &path, const QByteArray &method = "GET")
    {
        int count = 0;
        for (const QJsonValue &request : standin.requests(path, method))
            count += request[QStringLiteral("path")].toString() == path;
        return count;
    }

    // Which overlay is on top, by its object name.
    QWidget *topNamed(const char *name) const
    {
        // Null both when nothing is on top and when something else is, so the same call serves to
        // wait for a dialog to open and to close.
        QWidget *top = navigator->topRoute();
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }

    // Declared before the navigator, and members are destroyed in reverse order, so the pages go
    // before the state even without the explicit resets of TearDown.
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    std::shared_ptr<FakePrintDialog> printer;
    // Belongs to the form opened last by openForm; forms opened through the list end their own
    // task instead.
    SharedFuture<QVariant> result;
    // The saves ended on the form opened last by openForm. It is null until then, so pressSave
    // needs such a form.
    std::shared_ptr<int> saves;
    QString token;
};

TEST_F(CatalogScreens, AFailedReadOfTheProductLeavesNothingToSave)
{
    // A fault answers one matching request and is then used up. The retry further down succeeds
    // with nothing taken back, and the picture loop sets a new fault before each form.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/catalog/products/prd-milk"),
        .status = 500,
        .message = QStringLiteral("عطل في الخادم") });
    ProductFormScreen *form = openForm(QStringLiteral("prd-milk"));
    EXPECT_TRUE(form->loadFailed());
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("فشل التحميل: عطل في الخادم")));
    auto *save = find<UxButton>(form, "save");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(find(form, "loadFailed")->isVisibleTo(form));
    // Nor is the product offered for deletion: the page does not show what would go.
    auto *remove = find<QAbstractButton>(form, "delete");
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());
    // Neither the buttons nor a direct call writes the empty form over the product or deletes it.
    standin.clearRequests();
    // The buttons are disabled and a click should do nothing. The direct call to save() below goes
    // round the button and shows that the form itself refuses as well.
    testing_support::click(save);
    testing_support::click(remove);
    testing_support::awaitValue(form->save());
    // The log is searched by the start of the path, so a write to the product's own address would
    // be found here too.
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/catalog/products"), "PATCH").size(), 0);
    // No overlay means that the click on delete did not even ask for a confirmation.
    EXPECT_EQ(navigator->overlayCount(), 0);
    // A retry that succeeds brings the product and the save back.
    click(form, "retryLoad");
    // Both conditions are needed: right after the click the new load may not have begun, and "not
    // loading" alone would already hold for the failed one.
    ASSERT_TRUE(waitFor([&] { return !form->loading() && !form->loadFailed(); }));
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), s("حليب طازج 1 ل"));
    // Still the button found before the retry: the form enables its widgets again and does not
    // rebuild them.
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(remove->isEnabled());

    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            standin.injectFault({ .method = "GET",
                .path = QStringLiteral("/api/me/catalog/products/prd-milk"),
                .status = 500,
                .message = QStringLiteral("عطل في الخادم") });
            form = openForm(QStringLiteral("prd-milk"), width, 800);
            ASSERT_TRUE(form->loadFailed());
            EXPECT_FALSE(find<QAbstractButton>(form, "delete")->isEnabled());
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("product-form-load-failed-%1-%2").arg(width).arg(dark ? "dark" : "light"));
        }
    }
    AppTheme::apply(*qApp, false);
}

TEST_F(CatalogScreens, TheNineReadsOfALoadAreInFlightTogether)
{
    // The first read answers late; the others must not wait for it.
    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/catalog/categories"), .delayMs = 1500 });
    // The login and the sync have read some of the same addresses, and those requests would upset
    // the count below.
    standin.clearRequests();
    ProductFormScreen *form = openForm(QStringLiteral("prd-milk"));
    ASSERT_FALSE(form->loadFailed());
    const QStringList paths = { QStringLiteral("/api/me/catalog/categories"), QStringLiteral("/api/me/catalog/models"),
        QStringLiteral("/api/me/catalog/colors"), QStringLiteral("/api/me/catalog/sizes"),
        QStringLiteral("/api/me/company"), QStringLiteral("/api/me/exchange-rate"), QStringLiteral("/api/me/suppliers"),
        QStringLiteral("/api/me/inventory/warehouses"), QStringLiteral("/api/me/catalog/products/prd-milk") };
    QList<QDateTime> arrivals;
    for (const QJsonValue &request : standin.requests(QString(), "GET")) {
        // Reads outside the nine are left out, so other traffic of the app does not spoil the
        // comparison.
        if (paths.contains(request[QStringLiteral("path")].toString()))
            arrivals.append(QDateTime::fromString(request[QStringLiteral("time")].toString(), Qt::ISODateWithMs));
    }
    // As many arrivals as addresses: a read that was skipped or sent twice would show here before
    // the times are compared.
    ASSERT_EQ(arrivals.size(), paths.size());
    const auto [first, last] = std::minmax_element(arrivals.begin(), arrivals.end());
    // The limit lies below the 1500 ms by which the categories are held back. A read that waited
    // for their answer would arrive at least 1500 ms after the first and fail.
    EXPECT_LT(first->msecsTo(*last), 1000);
}

TEST_F(CatalogScreens, TheFormClosesAfterItsBarcodeFetchOrItsDelete)
{
    // Untouched.
    ProductFormScreen *form = openForm(QStringLiteral("prd-rice"));
    click(form, "back");
    awaitValue(result);

    // A fetched barcode replaces the typed one.
    form = openForm(QStringLiteral("prd-rice"));
    // A value that the server would not give, so the check below can tell a replaced field from
    // one left alone.
    type(find<QLineEdit>(form, "barcode"), QStringLiteral("123"));
    click(form, "generateBarcode");
    ASSERT_TRUE(waitFor([&] { return !form->generatingBarcode(); }));
    EXPECT_NE(find<QLineEdit>(form, "barcode")->text(), QStringLiteral("123"));
    EXPECT_FALSE(find<QLineEdit>(form, "barcode")->text().isEmpty());
    click(form, "back");
    awaitValue(result);

    // A failed fetch keeps the field.
    form = openForm(QStringLiteral("prd-rice"));
    // Set after the form has loaded, so that the fault meets the fetch of the barcode.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/catalog/products/barcode/next"),
        .status = 503,
        .message = QStringLiteral("مشغول") });
    click(form, "generateBarcode");
    ASSERT_TRUE(waitFor([&] { return !form->generatingBarcode(); }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("تعذّر توليد الباركود: مشغول")));
    // This is the barcode the product was loaded with; the field had not been touched.
    EXPECT_EQ(find<QLineEdit>(form, "barcode")->text(), QStringLiteral("6291000000011"));
    click(form, "back");
    awaitValue(result);

    // A cancelled delete sends nothing; a confirmed one closes the page.
    form = openForm(QStringLiteral("prd-juice"));
    standin.clearRequests();
    click(form, "delete");
    ASSERT_TRUE(waitFor([&] { return topNamed("deleteProductDialog"); }));
    click(topNamed("deleteProductDialog"), "cancel");
    ASSERT_TRUE(waitFor([&] { return !topNamed("deleteProductDialog"); }));
    click(form, "delete");
    ASSERT_TRUE(waitFor([&] { return topNamed("deleteProductDialog"); }));
    // The second way out of the dialog: Escape has to count as a refusal, just like the cancel
    // button.
    QTest::keyClick(topNamed("deleteProductDialog"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !topNamed("deleteProductDialog"); }));
    // Gives whatever the closing dialog has queued a chance to run, so that a request sent by
    // mistake would be in the log before it is counted.
    QApplication::processEvents();
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/catalog/products"), "DELETE").size(), 0);
    EXPECT_TRUE(navigator->pages().contains(form));
    click(form, "delete");
    ASSERT_TRUE(waitFor([&] { return topNamed("deleteProductDialog"); }));
    click(topNamed("deleteProductDialog"), "confirm");
    awaitValue(result);
    // Asked of the server directly, because a closed page alone would not prove that the product
    // is gone. These calls leave out the "/api" that the log's paths carry.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/catalog/products/prd-juice"), std::nullopt, token).status, 404);
}

TEST_F(CatalogScreens, ASavedEditReloadsTheForm)
{
    ProductFormScreen *form = openForm(QStringLiteral("prd-rice"));
    // Typed in Arabic-Indic digits with the Arabic point. After the save the field reads
    // "15500.75", the server's value in Latin digits, which shows that the form was filled again
    // and did not keep the typed text.
    type(find<QLineEdit>(form, "costPrice"), s("١٥٥٠٠٫٧٥"));
    standin.clearRequests();
    pressSave(form);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("حُفظت التعديلات")));
    EXPECT_EQ(find<QLineEdit>(form, "costPrice")->text(), QStringLiteral("15500.75"));
    // Counted on the exact path, and GET only, so the write to the same address is not taken for
    // the reload.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products/prd-rice")), 1); // the reload
    click(form, "back");
    awaitValue(result);

    // Text that is not a number is refused with a message and nothing is sent.
    form = openForm(QStringLiteral("prd-rice"));
    type(find<QLineEdit>(form, "reorderThreshold"), QStringLiteral("1,5"));
    standin.clearRequests();
    // A save stopped by the form's own rules also ends with the signal, so waiting for it works
    // although no request goes out.
    pressSave(form);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("حدّ الكمية غير صالح"), true));
    EXPECT_EQ(standin.requests(QStringLiteral("/api/me/catalog/products"), "PATCH").size(), 0);
    // The refusal must not lock the form: the user corrects the field and saves again.
    EXPECT_TRUE(find<UxButton>(form, "save")->isEnabled());
}

// Both writes of the form reach the server as the form built them: the body byte for byte, the create
// under a key of its own on the list's path, the update on the product's own path without one; a
// refusal is thrown to the form, which keeps what was typed.
TEST_F(CatalogScreens, CreateAndUpdateSendTheBuiltBodyUnchanged)
{
    ProductFields fields;
    fields.name = s("عدس أحمر");
    fields.basePrice = QStringLiteral("14750.25");
    fields.unitOfMeasure = QStringLiteral("kg");
    fields.fixedPackage = true;
    fields.packageSize = QStringLiteral("0.5");
    fields.productionDate = QDate(2026, 3, 1);
    // The two writes run through the same checks and differ in the method, the address and whether
    // an idempotency key is expected.
    struct Case {
        const char *name;
        bool isNew;
        QByteArray method;
        QString path;
        bool keyed;
    };
    const Case cases[] = {
        { "create", true, "POST", QStringLiteral("/api/me/catalog/products"), true },
        { "update", false, "PATCH", QStringLiteral("/api/me/catalog/products/prd-rice"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body = *buildSaveBody(fields, c.isNew).body;
        standin.clearRequests();
        // A create has to give back the id of the new product. An update has nothing to return,
        // and a failure would surface as an exception from await.
        if (c.isNew)
            EXPECT_TRUE(await(create(harness->state.api(), body)).id);
        else
            await(update(harness->state.api(), QStringLiteral("prd-rice"), body));
        QJsonArray sent;
        for (const QJsonValue &request : standin.requests(c.path, c.method)) {
            // The log also returns longer paths, and a product's own address starts with that of
            // the list, so the path is compared as a whole.
            if (request[QStringLiteral("path")].toString() == c.path)
                sent.append(request);
        }
        ASSERT_EQ(sent.size(), 1);
        // The same object is written out again for the comparison. QJsonObject keeps its keys
        // sorted, so the order in which the form set them cannot make the bytes differ.
        EXPECT_EQ(
            sent[0][QStringLiteral("body")].toString().toUtf8(), QJsonDocument(body).toJson(QJsonDocument::Compact));
        // A header that was not sent reads as empty text, so size 0 proves its absence on the
        // update.
        EXPECT_EQ(
            sent[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString().size(), c.keyed ? 36 : 0);
    }

    standin.injectFault({ .method = "PATCH",
        .path = QStringLiteral("/api/me/catalog/products/prd-rice"),
        .status = 422,
        .message = QStringLiteral("السعر غير مقبول") });
    // The direct call must throw; the form further down relies on the exception to show the
    // server's message.
    EXPECT_ANY_THROW(
        await(update(harness->state.api(), QStringLiteral("prd-rice"), *buildSaveBody(fields, false).body)));
    ProductFormScreen *form = openForm(QStringLiteral("prd-rice"));
    type(find<QLineEdit>(form, "name"), s("أرز مصري"));
    // Set a second time because the call above has used up the first fault.
    standin.injectFault({ .method = "PATCH",
        .path = QStringLiteral("/api/me/catalog/products/prd-rice"),
        .status = 422,
        .message = QStringLiteral("السعر غير مقبول") });
    pressSave(form);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("فشل: السعر غير مقبول")));
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), s("أرز مصري"));
}

TEST_F(CatalogScreens, ThePricingCardFollowsCurrencyPinAndPrice)
{
    ProductFormScreen *form = openForm(std::nullopt);
    // The company prices in lira by default: no pin, no preview.
    EXPECT_EQ(form->fields().pricingCurrency, QStringLiteral("SYP"));
    EXPECT_EQ(find<QLineEdit>(form, "basePrice")->text(), QStringLiteral("0"));
    EXPECT_EQ(form->fields().unitOfMeasure, QStringLiteral("piece"));
    // isVisibleTo asks whether the widget would show together with the form, so the answer does
    // not depend on the state of the window.
    EXPECT_FALSE(find(form, "pricePinned")->isVisibleTo(form));
    EXPECT_EQ(form->previewText(), QString());
    EXPECT_EQ(find<QLabel>(form, "basePriceSign")->text(), s("ل.س"));

    click(form, "currency-USD");
    EXPECT_EQ(find<QLabel>(form, "basePriceSign")->text(), QStringLiteral("$"));
    // The rate is there from the start, so a price of 0 previews as 0 lira instead of leaving the
    // line empty.
    EXPECT_EQ(form->previewText(), s("يُقابِل بِالليرة: 0 ل.س"));
    type(find<QLineEdit>(form, "basePrice"), QStringLiteral("1.234"));
    // The price is rounded before it is converted: 1.23 × 14,750 is 18,142.5, and the nearest
    // hundred is 18,100. The unrounded 1.234 would give 18,201.5 and show as 18,200.
    EXPECT_EQ(form->previewText(), s("يُقابِل بِالليرة: 18,100 ل.س"));
    EXPECT_EQ(find<QLabel>(form, "previewRate")->text(), s("صرف: 14,750"));
    // The pin marks the amount and never changes it.
    click(form, "pricePinned");
    EXPECT_EQ(form->previewText(), s("يُقابِل بِالليرة: 18,100 ل.س (سيُثبَّت)"));
    // Back to lira clears the pin; back to dollars shows it off.
    click(form, "currency-SYP");
    // The field itself is cleared, not just hidden, which is why the return to dollars finds the
    // pin off.
    EXPECT_FALSE(form->fields().pricePinned);
    click(form, "currency-USD");
    EXPECT_FALSE(form->fields().pricePinned);
    EXPECT_EQ(form->previewText(), s("يُقابِل بِالليرة: 18,100 ل.س"));

    // Weighed goods: the sale type shows, and switching back to pieces empties the package size.
    form->setUnit(QStringLiteral("kg"));
    EXPECT_TRUE(find(form, "saleType")->isVisibleTo(form));
    form->setFixedPackage(true);
    type(find<QLineEdit>(form, "packageSize"), QStringLiteral("0.5"));
    form->setUnit(QStringLiteral("piece"));
    EXPECT_FALSE(find(form, "saleType")->isVisibleTo(form));
    EXPECT_EQ(form->fields().packageSize, QString());
    form->setUnit(QStringLiteral("kg"));
    // The choice of a fixed package does not survive the visit to pieces: back on kg the form
    // starts from weighed goods again.
    EXPECT_FALSE(form->fields().fixedPackage);

    // Automatic reordering without a supplier warns at once.
    click(form, "autoReorder");
    EXPECT_TRUE(find(form, "noSupplierWarning")->isVisibleTo(form));
    auto *supplier = find<QComboBox>(form, "supplier");
    supplier->setCurrentIndex(1);
    // QComboBox sends activated for a choice made by the user and not for setCurrentIndex, so the
    // signal is sent by hand for the form to notice the supplier.
    emit supplier->activated(1);
    EXPECT_FALSE(find(form, "noSupplierWarning")->isVisibleTo(form));
}

TEST_F(CatalogScreens, AScannedCodeFillsTheBarcodeAndTheLabelPrintsWhatIsTyped)
{
    // Stays null until the scanner screen builds its camera through the setup below, which takes
    // the pointer by reference. The wait for the screen therefore checks the pointer as well.
    FakeCamera *camera = nullptr;
    FakeClock clock;
    ProductFormHooks hooks;
    hooks.scannerSetup = fakeCameraSetup(camera, clock);
    ProductFormScreen *form = openForm(QStringLiteral("prd-rice"), 420, 900, hooks);
    click(form, "scanBarcode");
    ASSERT_TRUE(waitFor([&] { return qobject_cast<BarcodeScannerScreen *>(navigator->topPage()) && camera; }));
    auto *scanner = qobject_cast<BarcodeScannerScreen *>(navigator->topPage());
    for (int i = 0; i < 2; ++i) {
        // The spy is made before the frame is shown, so a quick read cannot be missed. The second
        // frame with the same code waits until the first has been read, so that it does not reach
        // a detector still at work.
        QSignalSpy read(scanner->detector(), &BarcodeDetector::detected);
        camera->show(frameOf(QStringLiteral("6291000009999")));
        ASSERT_TRUE(read.wait(5000));
    }
    // Nothing is pressed to leave the scanner: it closes itself once the code has been read.
    ASSERT_TRUE(waitFor([&] { return navigator->topPage() == form; }));
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(form, "barcode")->text() == QStringLiteral("6291000009999"); }));

    // The label prints what the fields hold now, saved or not; "منتج" stands for an empty name.
    type(find<QLineEdit>(form, "name"), QString());
    click(form, "printLabel");
    ASSERT_TRUE(waitFor([&] { return !form->printingLabel() && printer->jobs.size() == 1; }));
    // The barcode came from the scan and was not saved, so a title taken from the stored product
    // would show the old number.
    EXPECT_EQ(printer->jobs[0].title, QStringLiteral("6291000009999"));
    QImage page(400, 400, QImage::Format_RGB32);
    // The cast holds because the label is the one kind of document this button prints. The image
    // gives the label a paint device to work out the printed name on.
    EXPECT_EQ(static_cast<const BarcodeLabel &>(*printer->jobs[0].document).printedName(page), s("منتج"));
}

TEST_F(CatalogScreens, TypingAloneSendsNothingAndEnterSearches)
{
    ProductsListScreen *list = openList();
    const int before = requestsTo(QStringLiteral("/api/me/catalog/products"));
    // Opening the list costs a single read of the products, the base for the counts below.
    EXPECT_EQ(before, 1);
    type(list->searchField(), s("قهوة"));
    // Lets a search started by the typing itself come through before the requests are counted
    // again.
    QApplication::processEvents();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products")), before);
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    // The list view may be missing while the page loads, so it is looked up anew at each try
    // instead of being kept in a variable.
    ASSERT_TRUE(waitFor([&] { return list->listView() && list->listView()->model()->rowCount() == 1; }));
    EXPECT_EQ(list->search(), s("قهوة"));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products")), before + 1);
    // The chips count every product of the search.
    EXPECT_EQ(list->chipTexts().first(), (std::pair<QString, int> { s("الكُل"), 1 }));
    list->clearSearch();
    ASSERT_TRUE(waitLoaded(list));
    // The load may not have begun when waitLoaded looks, so the rows themselves are waited for
    // too.
    ASSERT_TRUE(waitFor([&] { return list->listView() && list->listView()->model()->rowCount() > 1; }));
    EXPECT_EQ(list->search(), QString());
    EXPECT_EQ(list->searchField()->text(), QString());
}

// The list marks the product the keyboard is on, in both looks at a phone's and a desktop's width.
TEST_F(CatalogScreens, TheListMarksTheProductTheKeyboardIsOn)
{
    ProductsListScreen *list = openList();
    // With a single row there would be no other one to tell the marked row from.
    ASSERT_TRUE(waitFor([&] { return list->listView() && list->listView()->model()->rowCount() > 1; }));
    // The helper returns the complaints it has found, and an empty list means that the mark showed
    // in each picture.
    EXPECT_EQ(testing_support::shootKeyboardRow(
                  navigator.get(), list->listView(), QStringLiteral("products-list-keyboard-row")),
        QStringList());
}

// Tiles that fit the list's height but not with the free space kept under the last one: the list once
// showed its scroll bar and hid it again for ever, and the program stopped answering. Each height
// around that band leaves the page at rest, at a desktop width and at a phone's.
TEST_F(CatalogScreens, AListThatJustFitsItsHeightComesToRest)
{
    for (int width : { 1366, 420 }) {
        ProductsListScreen *list = openList(width, 1400);
        QListView *view = list->listView();
        ASSERT_TRUE(view);
        ASSERT_TRUE(testing_support::waitSettled(navigator.get()));
        const int rows = view->model()->rowCount();
        // The first row's height stands for all the rows, which the sum below relies on.
        const int pitch = view->sizeHintForRow(0);
        // The part of the window's height that the tiles do not get. Adding the tiles' height to
        // it gives a window whose viewport fits them exactly.
        const int chrome = navigator->height() - view->viewport()->height();
        // Pixels beyond the exact fit: one too few, none to spare, and then up to 80 to spare,
        // which is where the free space under the last tile decides about the scroll bar.
        for (int over : { -1, 0, 40, 79, 80 }) {
            navigator->resize(width, chrome + rows * pitch + over);
            // The result is not checked, since a page that keeps moving would merely run out of
            // time here. The verdict comes from watching it for another 300 ms.
            testing_support::waitSettled(navigator.get(), 2000);
            const testing_support::RestReport rest = testing_support::restFor(navigator.get(), 300);
            EXPECT_TRUE(rest.quiet()) << width << " px, " << over << " px over the tiles: "
                                      << rest.busiest.join(QStringLiteral("; ")).toStdString();
        }
    }
}

// A category reads its own first page and the counts of the search (never the list of every category),
// and the chips keep their numbers.
TEST_F(CatalogScreens, ACategoryReadsItsPageAndKeepsTheCounts)
{
    ProductsListScreen *list = openList();
    const QList<std::pair<QString, int>> counts = list->chipTexts();
    ASSERT_GE(counts.size(), 5);
    EXPECT_EQ(counts[0].first, s("الكُل"));
    const int all = list->listView()->model()->rowCount();
    // The chip of all products agrees with the rows shown, so the whole list fits into one page
    // here and its row count can serve as the total.
    EXPECT_EQ(counts[0].second, all);
    standin.clearRequests();
    // The chips are named after the category's id, so the click does not depend on the text shown
    // on them.
    click(list->view()->content(), "chip-cat-grocery-dairy");
    ASSERT_TRUE(waitFor([&] { return list->categoryId() == QStringLiteral("cat-grocery-dairy"); }));
    ASSERT_TRUE(waitLoaded(list));
    // The paths are compared whole, so the read of the counts, whose address begins with that of
    // the list, is not added to this one.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products/counts")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/categories")), 1);
    EXPECT_EQ(list->chipTexts(), counts);
    // The expected number of rows is taken from the chip's own count, found by its label, which
    // ties the chip to the list it opens.
    const int dairy = std::find_if(counts.begin(), counts.end(), [](const auto &chip) {
        return chip.first == s("ألبان وأجبان");
    })->second;
    EXPECT_EQ(list->listView()->model()->rowCount(), dairy);
}

// The list reads a page at a time: the first, what fills the window, then the next as the tiles shown
// near the last one, until the server has no more. Put together, the pages are the list read whole.
TEST_F(CatalogScreens, ScrollingNearTheEndReadsTheNextPage)
{
    // The list read with its usual page size serves as the reference; its texts are copied out
    // because the second openList destroys this screen.
    ProductsListScreen *whole = openList();
    const int rows = whole->listView()->model()->rowCount();
    ASSERT_GT(rows, 8);
    QStringList names;
    for (int row = 0; row < rows; ++row)
        names << whole->tileTexts(row).join(u'|');
    standin.clearRequests();
    // The offset of each page read, in the order they were asked for.
    const auto offsets = [&] {
        QStringList out;
        for (const QJsonValue &request : standin.requests(QStringLiteral("/api/me/catalog/products"), "GET")) {
            if (request[QStringLiteral("path")].toString() != QStringLiteral("/api/me/catalog/products"))
                continue;
            const QJsonObject query = request[QStringLiteral("query")].toObject();
            // Checked on each page read, so the size set in the hooks is known to reach the
            // server.
            EXPECT_EQ(query.value(QStringLiteral("limit")).toString(), QStringLiteral("2"));
            out << query.value(QStringLiteral("offset")).toString();
        }
        return out;
    };

    ProductsListHooks hooks;
    hooks.pageSize = 2;
    // A low window, so that a few tiles fill it and the list does not have to read to its end at
    // once.
    ProductsListScreen *list = openList(420, 600, std::move(hooks));
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    // Every page asked for has come (one more may be asked for once the last is laid out).
    const auto pagesCame = [&] {
        for (int round = 0; round < 2; ++round) {
            if (!waitFor([&] { return offsets().size() == (view->model()->rowCount() + 1) / 2; }))
                return false;
            testing_support::waitSettled(navigator.get());
        }
        return offsets().size() == (view->model()->rowCount() + 1) / 2;
    };
    ASSERT_TRUE(pagesCame());
    const int first = view->model()->rowCount();
    EXPECT_GT(first, 2);
    // Between one page and the whole list: the window was filled, and the rest was left for the
    // scrolling.
    EXPECT_LT(first, rows);
    // The chips count every product, not the pages read.
    EXPECT_EQ(list->chipTexts().first(), (std::pair<QString, int> { s("الكُل"), rows }));

    // Each turn has to bring new rows or the test stops, and the limit on the turns keeps a list
    // that does not grow properly from looping without end.
    for (int turn = 0; view->model()->rowCount() < rows && turn < rows; ++turn) {
        const int before = view->model()->rowCount();
        view->scrollToBottom();
        ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() > before; })) << before;
    }
    ASSERT_EQ(view->model()->rowCount(), rows);
    // The same texts in the same places mean that no product was skipped or shown twice where two
    // pages meet.
    for (int row = 0; row < rows; ++row)
        EXPECT_EQ(list->tileTexts(row).join(u'|'), names.at(row)) << row;
    QStringList expected;
    // Starts at 0 in steps of 2 and stays below the number of rows, so a list of even length must
    // not ask for an empty page just to learn that it has ended.
    for (int offset = 0; offset < rows; offset += 2)
        expected << QString::number(offset);
    EXPECT_EQ(offsets(), expected);

    // At the end nothing more is asked for.
    view->scrollToTop();
    view->scrollToBottom();
    ASSERT_TRUE(pagesCame());
    EXPECT_EQ(offsets(), expected);
}

// A next page the server refuses leaves the tiles shown and says why in the bar; the list asks again
// when it next moves.
TEST_F(CatalogScreens, ANextPageThatFailsIsSaidAndAskedForAgain)
{
    ProductsListHooks hooks;
    hooks.pageSize = 2;
    ProductsListScreen *list = openList(420, 600, std::move(hooks));
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    // The list moves only once its tiles reach past the window: a page that failed while it was
    // still filling the window would wait for a move that cannot come.
    ASSERT_TRUE(waitFor([&] { return view->verticalScrollBar()->maximum() > 0; }));
    const int before = view->model()->rowCount();
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/catalog/products"),
        .status = 500,
        .message = QStringLiteral("عطل في الخادم") });
    // A page already on its way when the fault is set comes whole and moves the end away, so the list
    // is moved to its end again until a page is refused.
    ASSERT_TRUE(waitFor([&] {
        // The scroll is part of the condition and so is repeated at each try, until a refusal has
        // put its text into the bar.
        view->scrollToBottom();
        return !navigator->currentSnackBarText().isEmpty();
    }));
    EXPECT_TRUE(testing_support::takeSnackBar(*navigator, s("فشل: عطل في الخادم")));
    const int shown = view->model()->rowCount();
    // Not an exact count, since a page already on its way may have been added before the refusal.
    EXPECT_GE(shown, before);

    view->scrollToTop();
    // Going up first makes this a real move; a list already at its end would not scroll and so
    // would not ask again. The fault is used up, and this time the page comes.
    view->scrollToBottom();
    EXPECT_TRUE(waitFor([&] { return view->model()->rowCount() > shown; }));
}

// Another's change to a product, and the list's read again answered 503: the rows stay as they were,
// nothing more is read while the list stays on screen, and the next sync's end reads it again.
TEST_F(CatalogScreens, AListWhoseReadAgainFailedReadsAgainAfterTheNextSync)
{
    ProductsListScreen *list = openList();
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    // Looks for a tile holding exactly this text and gives -1 when there is none, which lets the
    // test ask for presence and absence in the same way.
    const auto rowOf = [&](const QString &name) {
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (list->tileTexts(row).contains(name))
                return row;
        }
        return -1;
    };
    const QString before = s("عصير برتقال طبيعي");
    const QString after = s("عصير برتقال طازج");
    ASSERT_GE(rowOf(before), 0);
    auto *rows = list->view()->content()->findChild<RowsShownAgain *>();
    ASSERT_TRUE(rows);
    // Connected before the product changes, so the failure cannot go by unnoticed.
    QSignalSpy failed(rows, &RowsShownAgain::failed);
    const int reads = requestsTo(QStringLiteral("/api/me/catalog/products"));
    // The fault is bound to GET and leaves the update below alone; it meets the list's reading
    // that follows the update.
    standin.injectFault({ .method = "GET",
        .path = QStringLiteral("/api/me/catalog/products"),
        .status = 503,
        .message = QStringLiteral("الخدمة غير متاحة") });
    await(harness->state.api().updateProduct(
        QStringLiteral("prd-juice"), QJsonObject { { QStringLiteral("name"), after } }));
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    testing_support::waitSettled(navigator.get());
    EXPECT_GE(rowOf(before), 0);
    EXPECT_EQ(rowOf(after), -1);
    // One read more than before, the failed one: the list does not keep trying by itself.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/me/catalog/products")), reads + 1);

    await(harness->state.runSync(true));
    ASSERT_TRUE(waitFor([&] { return rowOf(after) >= 0; }));
    EXPECT_EQ(rowOf(before), -1);
    // Still the one failure from before, so the read after the sync went through at its first
    // attempt.
    EXPECT_EQ(failed.count(), 1);
}

// A category chip reached from the keyboard shows the kit's ring, chosen or not, in both looks.
TEST_F(CatalogScreens, AChipReachedFromTheKeyboardShowsItsFocus)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            ProductsListScreen *list = openList(width, 860);
            navigator->activateWindow();
            // A widget has the keyboard focus only in an active window, so without this the ring
            // could be missing for a reason that has nothing to do with the chip.
            ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
            // A fresh list has no category chosen, so the first chip is the chosen one and the
            // second is not.
            for (const char *name : { "chip-all", "chip-cat-grocery-dairy" }) {
                auto *chip = find<QAbstractButton>(list->view()->content(), name);
                ASSERT_TRUE(chip) << name;
                // The reason tells the chip that the focus came from the keyboard and not from a
                // mouse click.
                chip->setFocus(Qt::TabFocusReason);
                // A ring on a chip that is partly scrolled out of sight would be no help, so
                // taking the focus must also bring the whole chip into view.
                EXPECT_TRUE(uxWhollyInView(chip)) << name;
                EXPECT_TRUE(testing_support::drawsItsFocus(chip)) << name;
            }
            testing_support::savePng(navigator.get(),
                QStringLiteral("catalog-list-chip-focus-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
}

TEST_F(CatalogScreens, WithTheServerGoneTheListComesFromTheCache)
{
    standin.stop();
    // The app is told that the network is gone as well, so this is the offline case and not merely
    // a server that fails to answer.
    harness->connectivity.goOffline();
    ProductsListScreen *list = openList();
    // The wait in openList also accepts a failure, so the phase is checked before the rows are
    // used.
    ASSERT_EQ(list->view()->phase(), AsyncViewBase::Phase::content);
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    ASSERT_GT(view->model()->rowCount(), 5);
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QStringList texts = list->tileTexts(row);
        // Each tile needs a stock line even offline, in one of its two forms: a quantity or sold
        // out. A tile without one would mean that its quantity was missing from the cache.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &text) {
            return text.startsWith(s("المخزون: ")) || text == s("نفد المخزون");
        })) << texts.join(u'|').toStdString();
    }
    EXPECT_FALSE(list->platformButton()->isVisibleTo(list));
    const int depth = navigator->depth();
    testing_support::click(list->newProductButton());
    QApplication::processEvents();
    // Offline, the button for a new product opens no page, and the depth of the navigator stays
    // the same.
    EXPECT_EQ(navigator->depth(), depth);
    // A tile still opens the form, which then fails to load.
    auto opening = list->openForm(QJsonObject { { QStringLiteral("id"), QStringLiteral("prd-rice") } });
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == depth + 1; }));
    auto *form = qobject_cast<ProductFormScreen *>(navigator->topPage());
    ASSERT_TRUE(form);
    ASSERT_TRUE(waitFor([&] { return !form->loading(); }));
    EXPECT_TRUE(form->loadFailed());
    navigator->pop(false);
    // The list's task ends after the form has closed; it is awaited so that it does not outlive
    // the screen it works on.
    awaitValue(std::move(opening));
}

// With the server gone and the network still there, scrolling through the list asks for none of the
// server's pictures: the first read met the refusal, and the server is known to be down since.
TEST_F(CatalogScreens, ScrollingTheListWhileTheServerIsDownAsksForNoPicture)
{
    // Gives each cached product a picture address of its own, prd-rice for instance
    // /uploads/tile-prd-rice.png. Without it the tiles would have nothing to ask for and the check
    // would prove nothing.
    await(harness->db.run([](SQLite::Database &raw) {
        return raw.exec("UPDATE cached_products SET image_url = '/uploads/tile-' || id || '.png'");
    }));
    // Repeats follow at once instead of after a pause, so the failing reads do not slow the test
    // down.
    harness->api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    standin.stop();
    ProductsListScreen *list = openList();
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    ASSERT_GT(view->model()->rowCount(), 5);
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        view->scrollTo(view->model()->index(row, 0));
        // Draws the tile right now, as a picture may be asked for while its tile is drawn. A mere
        // update could be merged with later ones and leave rows undrawn.
        view->viewport()->repaint();
        QApplication::processEvents();
    }
    EXPECT_EQ(MediaLoader::of(harness->api).requestCount(), 0);
}

// Prices from the server that no one could pay read "بلا سعر", as on the till, and leave the name, the
// second line and the stock the room of the row.
TEST_F(CatalogScreens, APriceThatCannotBeShownReadsNoPriceAndLeavesTheRowItsRoom)
{
    QStringList names;
    for (const auto &[id, price] : { std::pair { "prd-yogurt", 1.5e306 }, std::pair { "prd-rice", 1e308 } }) {
        const QString path = QStringLiteral("/me/catalog/products/") + s(id);
        // Written to the server directly, so that the form's own checks have no say in the price.
        const StandinProcess::Reply reply
            = standin.call("PATCH", path, QJsonObject { { QStringLiteral("basePrice"), price } }, token);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        // The tiles are recognised by their name, so the names are read back from the server
        // instead of being repeated here.
        names << standin.call("GET", path, std::nullopt, token).object().value(QStringLiteral("name")).toString();
    }
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            ProductsListScreen *list = openList(width, 860);
            QListView *view = list->listView();
            ASSERT_TRUE(view);
            int seen = 0;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QStringList texts = list->tileTexts(row);
                if (!names.contains(texts.first()))
                    continue;
                ++seen;
                SCOPED_TRACE(texts.join(u'|').toStdString());
                EXPECT_TRUE(texts.contains(s("بلا سعر")));
                for (const QString &text : texts) {
                    // The words stand alone: no figure in lira and none in dollars may be left
                    // anywhere on the tile.
                    EXPECT_FALSE(text.endsWith(s(" ل.س")));
                    EXPECT_FALSE(text.startsWith(u'$'));
                }
                // Brings the first of the two to the top edge so that the picture below shows it.
                if (seen == 1)
                    view->scrollTo(view->model()->index(row, 0), QAbstractItemView::PositionAtTop);
            }
            // Without this count a list that lacked both products would pass, because the checks
            // above would not have run.
            EXPECT_EQ(seen, 2);
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("catalog-list-unshown-price-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
}

TEST_F(CatalogScreens, LabelsFromTheListAndDollarPricesWithoutALiraPrice)
{
    ProductsListScreen *list = openList();
    EXPECT_TRUE(list->platformButton()->isVisibleTo(list));
    awaitValue(list->printBarcode(QJsonObject { { QStringLiteral("barcode"), QStringLiteral("6291000000011") },
        { QStringLiteral("name"), s("أرز مصري 1 كغ") } }));
    ASSERT_EQ(printer->jobs.size(), 1);
    EXPECT_EQ(printer->jobs[0].title, QStringLiteral("6291000000011"));
    // A product without a barcode adds no job; the count stays at 1 and the user is told why.
    awaitValue(list->printBarcode(QJsonObject { { QStringLiteral("name"), s("بسكويت") } }));
    EXPECT_EQ(printer->jobs.size(), 1);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, s("لا يوجد باركود لهذا المنتج")));

    // Offline with a stored rate of 0, the cache has no lira price for the coffee.
    await(harness->db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("0")));
    standin.stop();
    // The list is opened anew because the one before was filled while the server still answered;
    // this one has to take its rows from the cache.
    list = openList();
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    bool seen = false;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QStringList texts = list->tileTexts(row);
        if (texts.first() != s("قهوة إيطالية 250 غ"))
            continue;
        seen = true;
        // The dash stands where the lira price would be. The dollar price is shown beside it as
        // its own text and is not passed off as lira.
        EXPECT_TRUE(texts.contains(s("— ل.س"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("$6.5"))) << texts.join(u'|').toStdString();
    }
    // Guards against passing when the coffee is not in the list at all and the loop checks
    // nothing.
    EXPECT_TRUE(seen);
}

// The top bar's "من كتالوج المنصة" reads on whichever bar holds it: white on the navy bar of a phone-sized
// window, the look's text colour on the light or dark bar of a desktop one.
TEST_F(CatalogScreens, ThePlatformCatalogButtonReadsOnTheTopBarInBothLooksAndWidths)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1366 }) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(dark ? "dark" : "light").arg(width).toStdString());
            ProductsListScreen *list = openList(width, 800);
            FrameAction *button = list->platformButton();
            ASSERT_TRUE(button->isVisibleTo(list));
            EXPECT_EQ(button->label(), s("من كتالوج المنصة"));
            auto *scaffold = list->findChild<AdaptiveScaffold *>();
            ASSERT_TRUE(scaffold);
            const QColor bar = scaffold->barColour();
            // Waits for the label to be laid out; a button still narrow would give an area without
            // the text whose contrast is measured.
            ASSERT_TRUE(waitFor([&] { return button->width() > 100; }));
            // Its gold focus ring would read on any bar.
            button->clearFocus();
            const QImage shot = navigator->grab().toImage();
            const QRect area(button->mapTo(navigator.get(), QPoint(0, 0)), button->size());
            // A pixel just inside the button's corner has to show the bar, which means that the
            // button paints no ground of its own. That makes the bar the right colour to measure
            // the text against.
            EXPECT_EQ(shot.pixelColor(area.topLeft() + QPoint(1, 1)), bar);
            EXPECT_GE(testing_support::contrastRatio(testing_support::inkIn(shot, area, bar), bar), 4.5);
        }
    }
}

// A form left without a write leaves the list as it was; a delete shows the list again in place once
// the form has closed: its rows read again, not a new list.
TEST_F(CatalogScreens, ACreateOrDeleteFromTheListShowsItAgain)
{
    ProductsListScreen *list = openList();
    const int rows = list->listView()->model()->rowCount();
    // A reload and a showing again are counted apart: after the delete the first must stay the
    // same and the second must rise by one.
    const int reloads = list->reloadCount();
    const int shownAgain = list->view()->shownAgainCount();
    auto opening = list->openForm(QJsonObject { { QStringLiteral("id"), QStringLiteral("prd-juice") } });
    ASSERT_TRUE(waitFor([&] { return qobject_cast<ProductFormScreen *>(navigator->topPage()); }));
    auto *form = qobject_cast<ProductFormScreen *>(navigator->topPage());
    ASSERT_TRUE(waitFor([&] { return !form->loading(); }));
    click(form, "back");
    awaitValue(std::move(opening));
    // A refresh queued by the closing form would run here, before the count is compared.
    QApplication::processEvents();
    EXPECT_EQ(list->view()->shownAgainCount(), shownAgain);

    deleteFromList(list, QStringLiteral("prd-juice"));
    ASSERT_TRUE(waitFor([&] { return list->view()->shownAgainCount() == shownAgain + 1; }));
    EXPECT_EQ(list->reloadCount(), reloads);
    EXPECT_EQ(list->listView()->model()->rowCount(), rows - 1);
}

// The last product of a search deleted from the list: shown again, the list says it has none, as a
// search that matches nothing does, under the chips' "الكُل 0".
TEST_F(CatalogScreens, TheLastProductOfASearchDeletedSaysThereIsNone)
{
    ProductsListScreen *list = openList();
    type(list->searchField(), s("عصير برتقال"));
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    // The search must leave this one product, or its removal would not empty the list.
    ASSERT_TRUE(waitFor([&] { return list->listView() && list->listView()->model()->rowCount() == 1; }));
    const int shownAgain = list->view()->shownAgainCount();
    deleteFromList(list, QStringLiteral("prd-juice"));
    ASSERT_TRUE(waitFor([&] { return list->view()->shownAgainCount() == shownAgain + 1; }));
    testing_support::waitSettled(navigator.get());
    // The chip's count has to follow the rows down to 0, so the numbers were read again along with
    // them.
    EXPECT_EQ(list->chipTexts().first(), (std::pair<QString, int> { s("الكُل"), 0 }));
    auto *none = list->view()->content()->findChild<EmptyState *>(QStringLiteral("noProducts"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisibleTo(list));
    EXPECT_EQ(none->message(), s("لا توجد منتجات. اضغط + لإضافة منتج."));
    // The message takes the list's place and is not drawn over an empty one.
    EXPECT_FALSE(list->listView()->isVisibleTo(list));
    testing_support::savePng(navigator.get(), QStringLiteral("catalog-list-search-emptied"));
}

// ---------------------------------------------------------------------------------------------
// Pictures

// The whole form, top to bottom, with its app bar.
void saveWholeForm(ProductFormScreen *form, const QString &name)
{
    // The scrolled part is drawn on its own and not through the window, since a window's picture
    // would end at the fold.
    auto *scroll = form->findChild<QScrollArea *>(QStringLiteral("form"));
    QApplication::processEvents();
    QWidget *content = scroll->widget();
    // The strip above the scroll area, from the top edge down to where that area begins, which is
    // the app bar.
    const QPixmap top = form->grab(QRect(0, 0, form->width(), scroll->mapTo(form, QPoint(0, 0)).y()));
    const QPixmap body = content->grab();
    QPixmap whole(form->width(), top.height() + body.height());
    // The content can be narrower than the form when a scroll bar takes some of its width, so the
    // rest gets the window's colour instead of undefined pixels.
    whole.fill(form->palette().window().color());
    {
        // The painter lives in a block of its own so that it has let go of the pixmap before this
        // is saved.
        QPainter painter(&whole);
        painter.drawPixmap(0, 0, top);
        painter.drawPixmap(0, top.height(), body);
    }
    whole.save(testing_support::outputDir(QStringLiteral("screens")).filePath(name + QStringLiteral(".png")));
}

TEST_F(CatalogScreens, PicturesOfTheFormAndTheListAtPhoneAndDesktopWidthLightAndDark)
{
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const int width : { 420, 1280 }) {
            const QString size = QString::number(width);
            ProductFormScreen *form = openForm(std::nullopt, width, 900);
            saveWholeForm(form, QStringLiteral("catalog-form-new-") + size + u'-' + look);
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), QStringLiteral("catalog-form-new-window-") + size + u'-' + look);
            form = openForm(QStringLiteral("prd-tea"), width, 900);
            EXPECT_EQ(form->previewText(), s("يُقابِل بِالليرة: 70,100 ل.س (سيُثبَّت)"));
            saveWholeForm(form, QStringLiteral("catalog-form-dollar-pinned-") + size + u'-' + look);
            // The last tiles: the dollar coffee, the pinned tea and the inactive, sold-out biscuit.
            openList(width, 860)->listView()->scrollToBottom();
            QApplication::processEvents();
            testing_support::savePng(navigator.get(), QStringLiteral("catalog-list-") + size + u'-' + look);
        }
    }
    // The offline pictures come last because the server is not started again in this test.
    standin.stop();
    harness->connectivity.goOffline();
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const int width : { 420, 1280 }) {
            openList(width, 860)->listView()->scrollToBottom();
            QApplication::processEvents();
            testing_support::savePng(navigator.get(),
                QStringLiteral("catalog-list-offline-%1-%2").arg(width).arg(dark ? u"dark" : u"light"));
        }
    }
}

// A switch of the look reaches the open form at once: its currency and sale-type choices and the smart
// fill chip, switched, are drawn as on a form opened in the new look.
TEST_F(CatalogScreens, TheOpenFormsChoicesFollowASwitchOfTheLook)
{
    // Builds a window of its own instead of using openForm, which would destroy the first form,
    // while the comparison needs both alive. The caller owns the window and, through it, the form.
    const auto open = [this](const QString &id) {
        auto window = std::make_unique<RootNavigator>([] { return new QWidget; });
        window->setAppState(&harness->state);
        window->resize(1280, 900);
        window->show();
        auto *form = new ProductFormScreen(harness->state, id, {});
        window->push(form);
        EXPECT_TRUE(waitFor([&] { return !form->loading(); }));
        // A few rounds, because handling one event can queue the next, so that styling and layout
        // are done before the look is switched or compared.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        return window;
    };
    // clang-format off
    const std::pair<const char *, const char *> cases[] = {
        {"prd-tea", "currency"}, {"prd-tea", "brandChip"}, {"prd-sugar", "saleType"},
    };
    // clang-format on
    for (const auto &[id, part] : cases) {
        for (const bool dark : { true, false }) {
            SCOPED_TRACE(std::string(id) + " " + part + (dark ? " to dark" : " to light"));
            // The first form is opened in the opposite look and then switched; the second is
            // opened after the switch. Both belong to the same product, so what differs between
            // them comes from the switch.
            AppTheme::apply(*qApp, !dark);
            auto switched = open(QString::fromLatin1(id));
            AppTheme::apply(*qApp, dark);
            QApplication::processEvents();
            auto fresh = open(QString::fromLatin1(id));
            QWidget *before = find<QWidget>(switched.get(), part);
            QWidget *after = find<QWidget>(fresh.get(), part);
            ASSERT_TRUE(before && after);
            const QStringList differences = testing_support::lookDifferences(before, after);
            // The differences are joined into the message, so a failure names what kept the old
            // look.
            EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
