// The logic of the batches, drug information, warehouses, purchase orders and prescriptions pages,
// without widgets: days to expiry and their colours, the bodies each sheet and dialog sends, the
// actions by status and the texts of the lists.
#include "services/batch_receipt.h"
#include "services/calendar_day.h"
#include "services/drug_info_form.h"
#include "services/prescriptions_register.h"
#include "services/purchase_orders.h"
#include "services/warehouse_form.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using testing_support::LocalZone;
using testing_support::obj;

namespace {

// A line as read, without the marks that keep its figures and codes in their own order.
std::string plain(const QString &line)
{
    // Works on a copy because QString::remove changes the string in place and the parameter is
    // const. The pattern covers the embedding, override and isolate marks, U+202A to U+202E and
    // U+2066 to U+2069; another invisible character, such as U+200E, stays in and makes a
    // comparison fail. The result is UTF-8, so it can be compared with the plain literals of the
    // tests.
    QString out = line;
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return out.remove(marks).toStdString();
}

std::string text(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so two objects with the same members give the same text
    // whatever order they were filled in. Expected bodies go through here as well, which makes
    // their spacing and key order irrelevant, while a number and a string with the same digits
    // still differ.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// ----- batches -----

TEST(BatchRows, DaysLeftAndColourFollowTheExpiryDay)
{
    // The clock is passed in, so the results do not depend on the day the test runs. The hour
    // matters: at 15:30 the next midnight is only 8.5 hours away, which is less than one whole
    // day.
    const QDateTime now(QDate(2025, 6, 10), QTime(15, 30));
    struct Case {
        const char *name;
        QJsonValue expiry;
        int days;
        batch_receipt::Tone tone;
        const char *label;
    };
    // An expiry counts from the start of its day, and the part of a day left over is dropped.
    // Midnight of 11 June is 8.5 hours ahead and gives 0; 11 July is 30 days and 8.5 hours ahead
    // and gives 30. Today began 15.5 hours ago and still gives 0, so it is not expired, while
    // yesterday began 39.5 hours ago and gives -1. The colour changes between 30 and 31. A null,
    // absent or unreadable expiry counts as 0 days and not as expired.
    const Case cases[] = {
        { "today", QStringLiteral("2025-06-10"), 0, batch_receipt::Tone::soon, "0 يوم" },
        { "today as a UTC midnight", QStringLiteral("2025-06-10T00:00:00.000Z"), 0, batch_receipt::Tone::soon,
            "0 يوم" },
        { "tomorrow", QStringLiteral("2025-06-11"), 0, batch_receipt::Tone::soon, "0 يوم" },
        { "yesterday", QStringLiteral("2025-06-09"), -1, batch_receipt::Tone::expired, "منتهية" },
        { "30 whole days", QStringLiteral("2025-07-11"), 30, batch_receipt::Tone::soon, "30 يوماً" },
        { "31 whole days", QStringLiteral("2025-07-12"), 31, batch_receipt::Tone::fresh, "31 يوماً" },
        { "none", QJsonValue(QJsonValue::Null), 0, batch_receipt::Tone::soon, "0 يوم" },
        { "absent", QJsonValue(QJsonValue::Undefined), 0, batch_receipt::Tone::soon, "0 يوم" },
        { "unreadable", QStringLiteral("soon"), 0, batch_receipt::Tone::soon, "0 يوم" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tone and the label are worked out from the count returned here, not from the
        // expected one, so a wrong count can show up in all three checks.
        const int days = batch_receipt::daysLeft(c.expiry, now);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(batch_receipt::toneOf(days), c.tone);
        EXPECT_EQ(batch_receipt::daysText(days).toStdString(), c.label);
    }
}

TEST(BatchRows, ADayIsTheDayItsTextNamesInEveryZone)
{
    // The zones lie on both sides of UTC, because a day read as an instant shifts differently in
    // each. Midnight UTC on 1 May is 17:00 on 30 April in Los Angeles and 14:00 on 1 May in
    // Kiritimati, yet the text has to stay 2024/05/01 00:00.
    for (const char *zone : { "Asia/Damascus", "America/Los_Angeles", "Pacific/Kiritimati" }) {
        SCOPED_TRACE(zone);
        // The zone has to be set before the dates below are made, since `evening` is a local time.
        LocalZone local(zone);
        EXPECT_EQ(calendar_day::formatDay(QStringLiteral("2024-05-01")).toStdString(), "2024/05/01 00:00");
        EXPECT_EQ(
            calendar_day::formatDay(QStringLiteral("2024-05-01T00:00:00.000Z")).toStdString(), "2024/05/01 00:00");
        // Text that is no date gives an empty string, so the caller decides what to show in its
        // place.
        EXPECT_EQ(calendar_day::formatDay(QStringLiteral("May first")).toStdString(), "");
        // A late hour exposes a day taken as an instant. In Los Angeles that instant would be 30
        // April 17:00, 30 hours before this evening, and the count would be -1 instead of 0.
        const QDateTime evening(QDate(2024, 5, 1), QTime(23, 0));
        EXPECT_EQ(batch_receipt::daysLeft(QStringLiteral("2024-05-01T00:00:00.000Z"), evening), 0);
        // The start of 30 April is 47 hours back, which still makes one whole day and not two.
        EXPECT_EQ(batch_receipt::daysLeft(QStringLiteral("2024-04-30T00:00:00.000Z"), evening), -1);
    }
}

TEST(BatchRows, OnlyAQuantityAboveZeroCountsAndItShowsWithoutNeedlessDecimals)
{
    struct Case {
        const char *json;
        bool has;
        const char *shown;
    };
    // A number sent as text is read like a number, so "7.000" shows as 7. A missing or unreadable
    // quantity shows as 0 and does not count. The two functions answer separately: -3 does not
    // count as a quantity but is still shown as it is.
    const Case cases[] = {
        { R"({"quantity": 12.0})", true, "12" },
        { R"({"quantity": 2.5})", true, "2.5" },
        { R"({"quantity": "7.000"})", true, "7" },
        { R"({"quantity": 0})", false, "0" },
        { R"({})", false, "0" },
        { R"({"quantity": "many"})", false, "0" },
        { R"({"quantity": -3})", false, "-3" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(batch_receipt::hasQuantity(obj(c.json)), c.has);
        EXPECT_EQ(batch_receipt::quantityText(obj(c.json)).toStdString(), c.shown);
    }
}

TEST(BatchRows, VariantNamesInTheRowAndInTheSheet)
{
    struct Case {
        const char *json;
        const char *row;
        const char *sheet;
    };
    // The two labels differ for a name that is present but empty. The row skips it, while the
    // sheet keeps its place and so starts with the separator. A colour or size that is null,
    // absent or has no name is skipped by both, and when nothing remains both fall back to the
    // word for default.
    const Case cases[] = {
        { R"({"color": {"name": "أحمر"}, "size": {"name": "كبير"}})", "أحمر / كبير", "أحمر / كبير" },
        { R"({"color": {"name": ""}, "size": {"name": "كبير"}})", "كبير", " / كبير" },
        { R"({"size": {"name": "كبير"}})", "كبير", "كبير" },
        { R"({"color": null, "size": {}})", "افتراضي", "افتراضي" },
        { R"({})", "افتراضي", "افتراضي" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(batch_receipt::rowVariantLabel(obj(c.json)).toStdString(), c.row);
        EXPECT_EQ(batch_receipt::sheetVariantLabel(obj(c.json)).toStdString(), c.sheet);
    }
}

TEST(BatchReceipt, TheSheetOffersBatchTrackedProductsAndTheirVariants)
{
    // The ids are mixed on purpose: the numeric 2 must be found by the text "2". The 5 among the
    // variants is not an object and is dropped, which leaves one variant. The last product has no
    // variants key and must give an empty list.
    const QList<QJsonObject> products { obj(R"({"id": "p1", "trackingMode": "none", "variants": [{"id": "v0"}]})"),
        obj(R"({"id": 2, "trackingMode": "batch", "variants": [{"id": "v2"}, 5]})"),
        obj(R"({"id": "p3", "trackingMode": "batch"})") };
    const QList<QJsonObject> offered = batch_receipt::batchTracked(products);
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(batch_receipt::variantsOf(offered, QStringLiteral("2")).size(), 1);
    EXPECT_TRUE(batch_receipt::variantsOf(offered, QStringLiteral("p3")).isEmpty());
    EXPECT_TRUE(batch_receipt::variantsOf(offered, std::nullopt).isEmpty());
    // The lookup runs on the filtered list, so p1 gives nothing although it has a variant in the
    // full list.
    EXPECT_TRUE(batch_receipt::variantsOf(offered, QStringLiteral("p1")).isEmpty());
}

TEST(BatchReceipt, TheBodyHoldsWhatWasEnteredAndRefusesWhatDoesNotRead)
{
    // Builds a new draft that would be accepted as it stands. Each case then changes just what it
    // names, so a refusal can be put down to that change, and nothing carries over from one case
    // to the next.
    const auto draft = [] {
        batch_receipt::Draft d;
        d.warehouseId = QStringLiteral("w1");
        d.variantId = QStringLiteral("v1");
        // The spaces show the trimming: the bodies below expect "L-7".
        d.batchNumber = QStringLiteral("  L-7 ");
        d.expiryDate = QDate(2026, 3, 5);
        d.quantityText = QStringLiteral("1");
        return d;
    };
    struct Case {
        const char *name;
        std::function<void(batch_receipt::Draft &)> change;
        const char *body; // empty: refused
        const char *error;
    };
    // Optional fields are left out of the body when blank, but a cost that was typed and does not
    // read refuses the whole draft. Missing required fields share one message; a quantity that is
    // zero, negative or unreadable has its own. The case with production in 2027 and expiry in
    // 2026 pins down that the order of the two days is not checked here.
    const Case cases[] = {
        { "the least", [](auto &) {},
            R"({"batchNumber":"L-7","expiryDate":"2026-03-05","quantity":1,"variantId":"v1","warehouseId":"w1"})", "" },
        { "with a production day and a cost",
            [](auto &d) {
                d.productionDate = QDate(2025, 1, 9);
                // Arabic digits, the Arabic decimal separator and outer spaces are all accepted:
                // this text has to arrive in the body as the number 1250.5.
                d.costText = QStringLiteral(" ١٢٥٠٫٥ ");
                d.quantityText = QStringLiteral("2.5");
            },
            R"({"batchNumber":"L-7","costPrice":1250.5,"expiryDate":"2026-03-05","productionDate":"2025-01-09","quantity":2.5,"variantId":"v1","warehouseId":"w1"})",
            "" },
        { "a blank cost is left out", [](auto &d) { d.costText = QStringLiteral("   "); },
            R"({"batchNumber":"L-7","expiryDate":"2026-03-05","quantity":1,"variantId":"v1","warehouseId":"w1"})", "" },
        { "an expiry before production is sent as entered", [](auto &d) { d.productionDate = QDate(2027, 1, 1); },
            R"({"batchNumber":"L-7","expiryDate":"2026-03-05","productionDate":"2027-01-01","quantity":1,"variantId":"v1","warehouseId":"w1"})",
            "" },
        { "a cost that is no number", [](auto &d) { d.costText = QStringLiteral("abc"); }, "",
            "التكلفة ليست رقماً صالحاً." },
        { "a cost of nan", [](auto &d) { d.costText = QStringLiteral("nan"); }, "", "التكلفة ليست رقماً صالحاً." },
        { "no warehouse", [](auto &d) { d.warehouseId.reset(); }, "", "أكمل الحقول المطلوبة." },
        { "no variant", [](auto &d) { d.variantId.reset(); }, "", "أكمل الحقول المطلوبة." },
        { "a blank batch number", [](auto &d) { d.batchNumber = QStringLiteral("  "); }, "", "أكمل الحقول المطلوبة." },
        { "no expiry", [](auto &d) { d.expiryDate.reset(); }, "", "أكمل الحقول المطلوبة." },
        { "a quantity of 0", [](auto &d) { d.quantityText = QStringLiteral("0"); }, "",
            "الكمية يجب أن تكون أكبر من صفر." },
        { "a negative quantity", [](auto &d) { d.quantityText = QStringLiteral("-2"); }, "",
            "الكمية يجب أن تكون أكبر من صفر." },
        { "a quantity that is no number", [](auto &d) { d.quantityText = QStringLiteral("x"); }, "",
            "الكمية يجب أن تكون أكبر من صفر." },
        { "a decimal comma", [](auto &d) { d.quantityText = QStringLiteral("1,5"); }, "",
            "الكمية يجب أن تكون أكبر من صفر." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        batch_receipt::Draft d = draft();
        c.change(d);
        const batch_receipt::Checked checked = batch_receipt::receiveBody(d);
        // Accepted cases hold an empty error, so this also checks that a body does not come with a
        // message.
        EXPECT_EQ(checked.error.toStdString(), c.error);
        // An empty optional must not be dereferenced, so a refusal where a body was expected is
        // compared as the word "none" and fails with a readable difference.
        if (*c.body)
            EXPECT_EQ(checked.body ? text(*checked.body) : std::string("none"), text(obj(c.body)));
        else
            EXPECT_FALSE(checked.body);
    }
}

// ----- drug information -----

TEST(DrugInfo, TheRecordHoldsAllSevenKeysTrimmedWithBlanksAsNull)
{
    drug_info_form::Fields blank;
    // Blank text fields stay in the record as null, unlike the receipt body above, which leaves
    // its blank cost out. The prescription flag is a plain false even when nothing was touched.
    EXPECT_EQ(text(drug_info_form::recordBody(blank)),
        text(obj(R"({"activeIngredient":null,"atcCode":null,"dosageForm":null,"manufacturer":null,
            "registrationNumber":null,"requiresPrescription":false,"strength":null})")));

    drug_info_form::Fields typed;
    typed.ingredient = QStringLiteral("  Amoxicillin ");
    typed.strength = QStringLiteral("500 mg");
    // Spaces alone must end up as null, the same as a field that was not filled in.
    typed.dosageForm = QStringLiteral("   ");
    typed.manufacturer = QStringLiteral("\tشركة ");
    typed.registrationNumber = QStringLiteral(" 12/2020");
    typed.atcCode = QStringLiteral("J01CA04 ");
    typed.requiresPrescription = true;
    EXPECT_EQ(text(drug_info_form::recordBody(typed)),
        text(obj(R"({"activeIngredient":"Amoxicillin","atcCode":"J01CA04","dosageForm":null,"manufacturer":"شركة",
            "registrationNumber":"12/2020","requiresPrescription":true,"strength":"500 mg"})")));
}

TEST(DrugInfo, OnlyTheValueTrueMarksAPrescriptionDrug)
{
    struct Case {
        const char *json;
        bool marked;
    };
    // The flag must be a JSON true: the text "true" and the number 1 both read as false. The
    // direct reader and the form's reader are held to the same answer, so a product cannot be
    // marked in one and unmarked in the other.
    const Case cases[] = { { R"({"requiresPrescription": true})", true },
        { R"({"requiresPrescription": "true"})", false }, { R"({"requiresPrescription": 1})", false },
        { R"({"requiresPrescription": false})", false }, { R"({})", false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(drug_info_form::requiresPrescription(obj(c.json)), c.marked);
        EXPECT_EQ(drug_info_form::fieldsOf(obj(c.json)).requiresPrescription, c.marked);
    }
}

TEST(DrugInfo, NamesRecordsAlternativesAndTheExcludedProduct)
{
    const QList<QJsonObject> products { obj(R"({"id": "p1", "name": "باراسيتامول"})") };
    // The name is looked for in three steps: the product embedded in the record wins over the
    // list, then the list is searched by productId, and a general word for a product is used when
    // neither has it.
    EXPECT_EQ(drug_info_form::productName(obj(R"({"productId": "p1", "product": {"name": "بانادول"}})"), products)
                  .toStdString(),
        "بانادول");
    EXPECT_EQ(drug_info_form::productName(obj(R"({"productId": "p1"})"), products).toStdString(), "باراسيتامول");
    EXPECT_EQ(drug_info_form::productName(obj(R"({"productId": "p9"})"), products).toStdString(), "منتج");

    // Records are keyed by productId. The one without an id is dropped, and of the two for p1 the
    // later replaces the earlier, which leaves one entry with strength "2".
    const auto map = drug_info_form::byProduct({ obj(R"({"productId": "p1", "strength": "1"})"),
        obj(R"({"strength": "orphan"})"), obj(R"({"productId": "p1", "strength": "2"})") });
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(QStringLiteral("p1")).value(QStringLiteral("strength")).toString().toStdString(), "2");

    // An empty id means that no product is excluded, given as no value and not as an empty string.
    EXPECT_FALSE(drug_info_form::excludedProduct(QString()));
    EXPECT_EQ(drug_info_form::excludedProduct(QStringLiteral("p1")).value_or(QString()).toStdString(), "p1");
    EXPECT_FALSE(drug_info_form::hasIngredient(obj(R"({"activeIngredient": "   "})")));
    EXPECT_TRUE(drug_info_form::hasIngredient(obj(R"({"activeIngredient": "Ibuprofen"})")));

    // A missing price becomes a dash. The space before the currency remains when there is no
    // currency, so the expected text ends in a space.
    EXPECT_EQ(plain(drug_info_form::alternativePrice(obj("{}"))), "السعر: — ");
    EXPECT_EQ(plain(drug_info_form::alternativePrice(obj(R"({"basePrice": 7.5, "pricingCurrency": "USD"})"))),
        "السعر: 7.5 USD");
    // Strength and form are filled in independently, so a missing one gets its own dash and does
    // not hide the other.
    EXPECT_EQ(plain(drug_info_form::alternativeForm(obj(R"({"strength": "500 mg"})"))), "العيار: 500 mg · الشكل: —");
}

// ----- purchase orders -----

TEST(PurchaseOrders, EachStatusOffersItsActions)
{
    struct Case {
        const char *json;
        const char *label;
        purchase_orders::Pill pill;
        QStringList actions;
    };
    // An order without a status is treated as pending in label, colour and actions. Confirming is
    // offered while pending, not once sent; received and cancelled orders offer nothing. A status
    // the page does not know is shown by its own code in grey without actions. The lists are
    // compared in order, so moving an action breaks the test.
    const Case cases[] = {
        { R"({})", "مُعَلَّق", purchase_orders::Pill::amber,
            { QStringLiteral("confirm"), QStringLiteral("receive"), QStringLiteral("cancel") } },
        { R"({"status": "pending"})", "مُعَلَّق", purchase_orders::Pill::amber,
            { QStringLiteral("confirm"), QStringLiteral("receive"), QStringLiteral("cancel") } },
        { R"({"status": "sent"})", "مُرسَل", purchase_orders::Pill::navy,
            { QStringLiteral("receive"), QStringLiteral("cancel") } },
        { R"({"status": "received"})", "مُستَلَم", purchase_orders::Pill::green, {} },
        { R"({"status": "cancelled"})", "مُلغى", purchase_orders::Pill::grey, {} },
        { R"({"status": "draft"})", "draft", purchase_orders::Pill::grey, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // The default for a missing status is applied here, and the label, pill and actions all
        // work from the result.
        const QString status = purchase_orders::statusOf(obj(c.json));
        EXPECT_EQ(purchase_orders::statusLabel(status).toStdString(), c.label);
        EXPECT_EQ(purchase_orders::pillOf(status), c.pill);
        QStringList codes;
        for (const purchase_orders::Action &action : purchase_orders::actionsFor(status))
            codes << action.code;
        EXPECT_EQ(codes, c.actions);
    }
    const QList<purchase_orders::FilterOption> chips = purchase_orders::filterOptions();
    // Stops the test when the size is wrong, because the lines below index the list directly.
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips[0].value.toStdString(), "");
    EXPECT_EQ(chips[4].value.toStdString(), "cancelled");
}

TEST(PurchaseOrders, QuantitiesRoundHalfAwayFromZero)
{
    struct Case {
        QJsonValue quantity;
        const char *shown;
    };
    // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2. A small negative such as -0.4 must show as 0 without a minus sign. Numeric
    // text is rounded too, null and undefined give 0, and text that is no number is shown
    // unchanged.
    const Case cases[] = { { QStringLiteral("5.000"), "5" }, { 2.5, "3" }, { -2.5, "-3" }, { 2.4, "2" },
        { QStringLiteral("0.5"), "1" }, { -0.4, "0" }, { QJsonValue(QJsonValue::Undefined), "0" },
        { QJsonValue(QJsonValue::Null), "0" }, { QStringLiteral("بضعة"), "بضعة" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(purchase_orders::quantityText(c.quantity).toStdString(), c.shown);
    }
    // Long ids are cut to their first eight characters, and shorter ones stay whole.
    EXPECT_EQ(purchase_orders::shortId(obj(R"({"id": "po-grocery-pending"})")).toStdString(), "po-groce");
    EXPECT_EQ(purchase_orders::shortId(obj(R"({"id": "po-1"})")).toStdString(), "po-1");
    // Missing data falls back to fixed texts: manual for the source, a dash for a name, and the
    // general word for a product when the variant carries none.
    EXPECT_EQ(purchase_orders::sourceLabel(obj("{}")).toStdString(), "يَدَوي");
    EXPECT_EQ(purchase_orders::nameIn(obj("{}"), QStringLiteral("supplier")).toStdString(), "—");
    EXPECT_EQ(purchase_orders::itemName(obj(R"({"variant": {}})")).toStdString(), "منتج");
}

// ----- warehouses -----

TEST(WarehouseDialog, TheBodyFollowsItsRules)
{
    // Reads a stored record into form fields with the module's own reader, so the editing cases
    // cover the reading as well as the body.
    const auto fields = [](const char *json) { return warehouse_form::fieldsOf(obj(json)); };
    struct Case {
        const char *name;
        warehouse_form::Fields fields;
        bool editing;
        const char *body; // empty: nothing is saved
    };
    warehouse_form::Fields fresh;
    fresh.name = QStringLiteral("  مستودع الشمال ");
    fresh.address = QStringLiteral("   ");
    warehouse_form::Fields branchCleared = fields(R"({"name": "فرع", "branchId": "b1", "isActive": false})");
    // Clearing after reading the record copies what a user does: the stored branch was there and
    // is then taken away.
    branchCleared.branchId.reset();
    warehouse_form::Fields pointCleared = fields(R"({"name": "فرع", "latitude": 33.5, "longitude": 36.2})");
    pointCleared.latitude.reset();
    pointCleared.longitude.reset();
    // A latitude without a longitude is no point, so the expected body has neither key.
    warehouse_form::Fields halfPoint = fresh;
    halfPoint.latitude = 33.5;
    warehouse_form::Fields shortName;
    // Trimming comes before the length check: this text is three characters long but one once
    // trimmed, and it is refused.
    shortName.name = QStringLiteral(" م ");
    // The branch key is present in each body, as null when there is none, whereas a blank address
    // or a missing point is left out altogether. The active flag is sent when editing and not for
    // a new warehouse. Coordinates stored as text leave as numbers: "33.51" becomes 33.51.
    const Case cases[] = {
        { "a new warehouse", fresh, false, R"({"branchId": null, "isDefault": false, "name": "مستودع الشمال"})" },
        { "an edited one keeps its branch and point",
            fields(R"({"name": "فرع", "address": " المالكي ", "branchId": "b1", "isDefault": true,
                "latitude": "33.51", "longitude": 36.27})"),
            true,
            R"({"address": "المالكي", "branchId": "b1", "isActive": true, "isDefault": true, "latitude": 33.51,
                "longitude": 36.27, "name": "فرع"})" },
        { "its branch cleared", branchCleared, true,
            R"({"branchId": null, "isActive": false, "isDefault": false, "name": "فرع"})" },
        { "its point cleared", pointCleared, true,
            R"({"branchId": null, "isActive": true, "isDefault": false, "name": "فرع"})" },
        { "half a point", halfPoint, false, R"({"branchId": null, "isDefault": false, "name": "مستودع الشمال"})" },
        { "a name too short", shortName, false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QJsonObject> body = warehouse_form::body(c.fields, c.editing);
        if (*c.body)
            EXPECT_EQ(body ? text(*body) : std::string("none"), text(obj(c.body)));
        else
            EXPECT_FALSE(body);
    }
    // A record that does not say whether it is active counts as active, which is why the edited
    // case above expects isActive true.
    EXPECT_TRUE(fields("{}").isActive);
    // Coordinates are rounded to four decimals, so 36.27649 shows as 36.2765. With one of them
    // missing, the label becomes the prompt to pick a place on the map.
    EXPECT_EQ(warehouse_form::pointLabel(33.51384, 36.27649).toStdString(), "33.5138, 36.2765");
    EXPECT_EQ(warehouse_form::pointLabel(33.5, std::nullopt).toStdString(), "تحديد على الخريطة");
    EXPECT_EQ(
        warehouse_form::deleteQuestion(obj(R"({"name": "المخزن"})")).toStdString(), "سيتم حذف \"المخزن\". متابعة؟");
}

// ----- prescriptions -----

TEST(Prescriptions, ANewPrescriptionNeedsADoctorOrANumber)
{
    struct Case {
        const char *name;
        prescriptions_register::Draft draft;
        const char *body;
    };
    prescriptions_register::Draft numberOnly;
    numberOnly.prescriptionNumber = QStringLiteral(" RX-9 ");
    // Copied from the draft before, so the two differ in the issue day alone.
    prescriptions_register::Draft dated = numberOnly;
    dated.issueDate = QDate(2024, 5, 1);
    prescriptions_register::Draft full;
    full.patientName = QStringLiteral(" سعاد ");
    full.doctorName = QStringLiteral("د. نبيل");
    full.notes = QStringLiteral(" مرتين يومياً ");
    // Spaces and a tab count as not entered, and a patient's name does not make up for the missing
    // doctor and number.
    prescriptions_register::Draft blanks;
    blanks.doctorName = QStringLiteral("  ");
    blanks.prescriptionNumber = QStringLiteral("\t");
    blanks.patientName = QStringLiteral("سعاد");
    // Fields that were not filled in are absent from the body, not null, and the ones present are
    // trimmed.
    const Case cases[] = {
        { "a number alone", numberOnly, R"({"prescriptionNumber": "RX-9"})" },
        { "a number and a day", dated, R"({"issueDate": "2024-05-01", "prescriptionNumber": "RX-9"})" },
        { "a doctor, a patient and notes", full,
            R"({"doctorName": "د. نبيل", "notes": "مرتين يومياً", "patientName": "سعاد"})" },
        { "blanks for the doctor and the number", blanks, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const prescriptions_register::Checked checked = prescriptions_register::createBody(c.draft);
        if (*c.body) {
            EXPECT_EQ(checked.body ? text(*checked.body) : std::string("none"), text(obj(c.body)));
            EXPECT_TRUE(checked.error.isEmpty());
        } else {
            EXPECT_FALSE(checked.body);
            EXPECT_EQ(checked.error.toStdString(), "أدخل اسم الطبيب أو رقم الوصفة على الأقل.");
        }
    }
    // The earliest day offered falls on 1 January two years before the given year: 15 December
    // 2026 gives 1 January 2024.
    EXPECT_EQ(prescriptions_register::firstIssueDay(QDate(2026, 12, 15)), QDate(2024, 1, 1));
}

TEST(Prescriptions, ACardShowsItsPatientDoctorDayAndOrder)
{
    // A fixed zone gives the creation time below a known local hour and shows whether an issue day
    // gets shifted.
    LocalZone local("America/Los_Angeles");
    // Here the order and doctor are null and the other keys are absent; both kinds of gap have to
    // give the same placeholders.
    const QJsonObject bare = obj(R"({"orderId": null, "doctorName": null})");
    EXPECT_EQ(prescriptions_register::patientName(bare).toStdString(), "مريض غير مسمّى");
    EXPECT_EQ(prescriptions_register::patientName(obj(R"({"patientName": ""})")).toStdString(), "مريض غير مسمّى");
    EXPECT_EQ(plain(prescriptions_register::doctorLine(bare)), "الطبيب: — · رقم الوصفة: —");
    EXPECT_EQ(plain(prescriptions_register::dateLine(bare)), "التاريخ: —");
    EXPECT_EQ(
        plain(prescriptions_register::dateLine(obj(R"({"issueDate": "2024-05-01"})"))), "التاريخ: 2024/05/01 00:00");
    // An issue date names a day, so it is not converted. As an instant it would show 30 April
    // 17:00 in this zone.
    EXPECT_EQ(plain(prescriptions_register::dateLine(obj(R"({"issueDate": "2024-05-01T00:00:00.000Z"})"))),
        "التاريخ: 2024/05/01 00:00");
    // Without an issue date the line falls back to the creation time, which is an instant and is
    // converted: 12:00 UTC is 05:00 in Los Angeles in May, seven hours behind.
    EXPECT_EQ(plain(prescriptions_register::dateLine(obj(R"({"createdAt": "2024-05-01T12:00:00.000Z"})"))),
        "التاريخ: 2024/05/01 05:00");
    EXPECT_FALSE(prescriptions_register::linkedToOrder(bare));
    EXPECT_TRUE(prescriptions_register::linkedToOrder(obj(R"({"orderId": "o1"})")));
    EXPECT_EQ(prescriptions_register::notesLine(bare).toStdString(), "");
    // A blank search gives no filter value. Otherwise the text is trimmed and kept as typed, so
    // the plus sign is not encoded at this stage.
    EXPECT_FALSE(prescriptions_register::filterValue(QStringLiteral("   ")));
    EXPECT_EQ(prescriptions_register::filterValue(QStringLiteral(" a+b ")).value_or(QString()).toStdString(), "a+b");
}

} // namespace
