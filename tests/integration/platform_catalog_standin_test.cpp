// Adopting from the shared catalog: the body the sheet builds from what was typed (a table of
// cases), what it reads of its three loads, and the stand-in's side end to end: what a shop may see,
// the copy with its prices, variants and opening stock made exactly once, and the sync that brings
// it to the till.
#include "data/api_client.h"
#include "data/unsure_writes.h"
#include "seed_ids_store.h"
#include "services/platform_adoption.h"
#include "sync_device_support.h"

#include <QJsonArray>
#include <QUuid>

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;
namespace pa = platform_adoption;

namespace {

// Text that doesn't parse gives an empty object and no error, so a typing slip in a literal shows
// up only as a failed comparison later.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The id serves as the label too, which is why the refusal for row v1 ends in v1. An adopted row
// starts unselected and any other row selected, as the sheet's own reading does.
pa::VariantRow row(const char *id, const char *quantity = "", const char *price = "", bool adopted = false)
{
    pa::VariantRow r;
    r.id = s(id);
    r.label = s(id);
    r.alreadyAdopted = adopted;
    r.selected = !adopted;
    r.quantity = s(quantity);
    r.price = s(price);
    return r;
}

// One row of the table: fill changes a fresh form, and a null body means that the form must be
// refused with the given error.
struct BodyCase {
    const char *name;
    std::function<void(pa::AdoptForm &)> fill;
    const char *body; // the JSON sent, in key order; none when refused
    const char *error = "";
};

} // namespace

// QJsonObject keeps its keys sorted, so the order in which a literal lists them doesn't affect the
// comparison.
TEST(AdoptionBody, IsBuiltFromTheFormKeyByKey)
{
    // clang-format off
    const BodyCase cases[] = {
        {"nothing typed", [](pa::AdoptForm &) {},
            R"({"productionDate": null, "expiryDate": null, "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": []})"},
        {"whole and decimal numbers, Arabic digits too", [](pa::AdoptForm &f) {
            // Arabic digits and the Arabic decimal mark are read like Latin ones, so ٣٫٥ becomes
            // 3.5, and the spaces around 9500.5 are dropped.
            f.basePrice = u"١٢٠٠٠"_s; f.costPrice = u" 9500.5 "_s; f.reorderThreshold = u"5"_s; f.reorderQuantity = u"2.5"_s;
            f.initialQty = u"٣٫٥"_s; },
            R"({"basePrice": 12000, "costPrice": 9500.5, "productionDate": null, "expiryDate": null, "autoReorderEnabled": false, "reorderThreshold": 5, "reorderQuantity": 2.5, "autoReorderMode": "manual", "initialQuantity": 3.5, "variants": []})"},
        {"an emptied selling price is left out", [](pa::AdoptForm &f) { f.basePrice = u"  "_s; f.costPrice = u"100"_s; },
            R"({"costPrice": 100, "productionDate": null, "expiryDate": null, "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": []})"},
        {"a price that is not a number refuses the form", [](pa::AdoptForm &f) { f.basePrice = u"12,000"_s; }, nullptr,
            "رقم غير صالح في «سعر البيع في متجري»"},
        {"nan is not a quantity", [](pa::AdoptForm &f) { f.initialQty = u"nan"_s; }, nullptr, "رقم غير صالح في «الكمية الأولية»"},
        {"one date only", [](pa::AdoptForm &f) { f.expiryDate = QDate(2027, 3, 5); },
            R"({"productionDate": null, "expiryDate": "2027-03-05", "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": []})"},
        {"both dates", [](pa::AdoptForm &f) { f.productionDate = QDate(2026, 1, 2); f.expiryDate = QDate(2026, 1, 3); },
            R"({"productionDate": "2026-01-02", "expiryDate": "2026-01-03", "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": []})"},
        {"same-day dates are refused", [](pa::AdoptForm &f) { f.productionDate = QDate(2026, 1, 2); f.expiryDate = QDate(2026, 1, 2); },
            nullptr, "تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"},
        {"auto reorder without a supplier is still sent", [](pa::AdoptForm &f) {
            // The empty supplier leaves supplierId out of the body instead of sending an empty
            // string; automatic reordering is sent all the same.
            f.autoReorderEnabled = true; f.autoReorderMode = u"auto"_s; f.warehouseId = u"wh-1"_s; f.supplierId = QString(); },
            R"({"warehouseId": "wh-1", "productionDate": null, "expiryDate": null, "autoReorderEnabled": true, "autoReorderMode": "auto", "variants": []})"},
        {"a supplier", [](pa::AdoptForm &f) { f.supplierId = u"sup-1"_s; },
            R"({"supplierId": "sup-1", "productionDate": null, "expiryDate": null, "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": []})"},
        {"variants with and without their own price and quantity; no initial quantity", [](pa::AdoptForm &f) {
            // This 7 must not appear in the body: once a product has variants, the quantities
            // belong to them.
            f.initialQty = u"7"_s;
            // v1 sends price and quantity, v2 its id alone, v3 a price without a quantity. v4 was
            // adopted before, so it is left out although both of its fields are filled.
            f.variants = { row("v1", "4", "15000"), row("v2"), row("v3", "", "٢٠٠٠٠"), row("v4", "9", "1", true) };
            // v5 is new but unticked, so its quantity of 3 is dropped along with the row.
            pa::VariantRow off = row("v5", "3"); off.selected = false; f.variants.append(off); },
            R"({"productionDate": null, "expiryDate": null, "autoReorderEnabled": false, "autoReorderMode": "manual", "variants": [{"platformVariantId": "v1", "priceOverride": 15000, "quantity": 4}, {"platformVariantId": "v2"}, {"platformVariantId": "v3", "priceOverride": 20000}]})"},
        {"a variant quantity that is not a number", [](pa::AdoptForm &f) { f.variants = { row("v1", "x") }; }, nullptr,
            "رقم غير صالح في «الكمية — v1»"},
        {"every variant already adopted", [](pa::AdoptForm &f) { f.variants = { row("v1", "", "", true), row("v2", "", "", true) }; },
            nullptr, "اختر متغيّراً واحداً على الأقل"},
    };
    // clang-format on
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        pa::AdoptForm form;
        c.fill(form);
        const pa::BuiltBody built = pa::buildBody(form);
        // A refused form has no body to look into, so the case ends after the error is compared.
        if (!c.body) {
            EXPECT_FALSE(built.body);
            EXPECT_EQ(built.error, s(c.error));
            continue;
        }
        ASSERT_TRUE(built.body) << built.error.toStdString();
        // Comparing the keys first makes a missing or extra field easy to read in the failure; the
        // compact text then covers the values and the nested variants.
        EXPECT_EQ(built.body->keys(), json(c.body).keys());
        EXPECT_EQ(QJsonDocument(*built.body).toJson(QJsonDocument::Compact),
            QJsonDocument(json(c.body)).toJson(QJsonDocument::Compact));
    }
}

TEST(AdoptionBody, ReadsTheLoadsAsTheSheetShowsThem)
{
    // Mixes good values with odd ones: a timestamp for a date, a date that can't be read, a number
    // among the adopted ids, a numeric sku, a colour given as plain text and a variant that is no
    // object.
    const QJsonObject product = json(R"({"suggestedPrice": "12.50", "productionDate": "2026-03-05T00:00:00.000Z",
        "expiryDate": "bad", "adoptedVariantIds": ["v2", 7],
        "variants": [{"id": "v1", "sku": "SK-1", "color": {"name": "أحمر"}, "size": {"name": "L"}, "priceOverride": 9000},
                     {"id": "v2", "sku": 55, "color": "red"},
                     {"id": "v3", "color": {"name": ""}},
                     "not a variant"]})");
    // Two warehouses are marked as default, and neither is first in the list, so picking the first
    // of all or the first marked one would be noticed.
    const QList<QJsonObject> warehouses { json(R"({"id": "a"})"), json(R"({"id": "b", "isDefault": true})"),
        json(R"({"id": "c", "isDefault": true})"), json(R"({"id": "d"})") };
    const pa::Loaded loaded = pa::readLoaded(product, warehouses, {});
    // Four entries go in and three come out: the plain string is skipped. The assert also protects
    // the indexed reads below.
    ASSERT_EQ(loaded.variants.size(), 3);
    // Colour and size come before the sku, so SK-1 is not used. v2 has no colour object and falls
    // back to its sku, 55; v3 has neither a usable name nor a sku and gets the general label.
    EXPECT_EQ(loaded.variants[0].label, u"أحمر / L"_s);
    // v1 has a price of its own. v3 has none and takes the product's suggested price, with its
    // text kept as 12.50.
    EXPECT_EQ(loaded.variants[0].defaultPrice, u"9000"_s);
    EXPECT_EQ(loaded.variants[1].label, u"55"_s);
    EXPECT_TRUE(loaded.variants[1].alreadyAdopted);
    EXPECT_FALSE(loaded.variants[1].selected);
    EXPECT_EQ(loaded.variants[2].label, u"افتراضي"_s);
    EXPECT_EQ(loaded.variants[2].defaultPrice, u"12.50"_s);
    // v1 and v3 are chosen; v2 is already adopted and so not selected.
    EXPECT_EQ(pa::chosenCount(loaded.variants), 2);
    EXPECT_EQ(loaded.defaultWarehouseId, u"c"_s); // the last marked default
    EXPECT_EQ(loaded.productionDate, QDate(2026, 3, 5));
    EXPECT_FALSE(loaded.expiryDate);
    // With no warehouse marked, the first one is taken; with no warehouses at all, there is no
    // default.
    EXPECT_EQ(pa::readLoaded({}, { json(R"({"id": "x"})"), json(R"({"id": "y"})") }, {}).defaultWarehouseId, u"x"_s);
    EXPECT_FALSE(pa::readLoaded({}, {}, {}).defaultWarehouseId);
    // Unlike the suggested price above, this text goes through a number, so the trailing zero is
    // lost; text that is no number gives an empty string.
    EXPECT_EQ(pa::priceText(QJsonValue(u"12.50"_s)), u"12.5"_s);
    EXPECT_EQ(pa::priceText(QJsonValue(u"abc"_s)), QString());
}

// Acts as the manager of one shop. The helpers read both sides of an adoption: the shared product
// as the shop sees it, and the copies and stock in the shop's own catalog.
class PlatformCatalogStandinTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        token = standin.accessToken(s(seed::kManagerPhone));
    }

    // Covers the paths of the shared catalog alone; the shop's own products and stock are read
    // through standin.call with full paths.
    StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin.call(method, u"/me/catalog/platform"_s + path, body, token, headers);
    }
    // Returns the ids in the order of the reply. The query is appended as it stands, so a caller
    // writes the question mark and the percent-encoding itself.
    QStringList listed(const QString &query = {})
    {
        QStringList ids;
        for (const QJsonValue &p : call("GET", u"/products"_s + query).array())
            ids.append(p[u"id"_s].toString());
        return ids;
    }
    // This is the shared product with the shop's adoption marks on it, not the shop's copy, which
    // has an id of its own.
    QJsonObject product(const char *id) { return call("GET", u"/products/"_s + s(id)).object(); }
    // Shared categories and products as the operator keeps them.
    void putShared(const QJsonObject &documents)
    {
        const StandinProcess::Reply reply = standin.call("POST", u"/_control/platform-catalog/put"_s, documents);
        // In a helper a failed assert leaves only the helper, so the calling test goes on and
        // fails again in its own checks.
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }
    // Takes the id of the shop's variant, not of the shared one. A warehouse without an entry for
    // it reads as 0.
    double level(const QString &variantId, const char *warehouse)
    {
        const QJsonArray levels
            = standin.call("GET", u"/me/inventory/stock/levels?variantId="_s + variantId, std::nullopt, token).array();
        for (const QJsonValue &l : levels) {
            if (l[u"warehouseId"_s].toString() == s(warehouse))
                return l[u"quantity"_s].toDouble();
        }
        return 0;
    }
    // Each comparison adds 0 or 1, so the result is the number of the shop's products that point
    // back to the shared one.
    int copiesOf(const char *sharedId)
    {
        int copies = 0;
        const QJsonArray products = standin.call("GET", u"/me/catalog/products"_s, std::nullopt, token).array();
        for (const QJsonValue &p : products)
            copies += p[u"platformProductId"_s].toString() == s(sharedId);
        return copies;
    }

    // Renewed for each test in SetUp and sent by the helpers above; a test for another account
    // asks for its own token.
    QString token;
};

TEST_F(PlatformCatalogStandinTest, AShopSeesActiveTemplatesInCategoriesMeantForItsKind)
{
    // Each hidden product has one cause: pp-pharma sits in a category for another kind of shop,
    // pp-off in an inactive category, and pp-stopped is inactive itself. The sort order of 9 is
    // there to bring pcat-grocer last.
    putShared(json(
        R"({"categories": [{"id": "pcat-pharma", "name": "أدوية", "sortOrder": 0, "targetCompanyTypes": ["pharmacy"]},
                               {"id": "pcat-grocer", "name": "بقالة", "sortOrder": 9, "targetCompanyTypes": ["grocery", "bakery"]},
                               {"id": "pcat-off", "name": "موقوفة", "isActive": false}],
                 "products": [{"id": "pp-pharma", "name": "شراب للسعال", "purpose": "template", "categoryId": "pcat-pharma", "isActive": true, "variants": []},
                              {"id": "pp-grocer", "name": "سكر ناعم", "sku": "SUG-1", "barcode": "6291111", "purpose": "template", "categoryId": "pcat-grocer", "isActive": true, "variants": []},
                              {"id": "pp-off", "name": "منتج", "purpose": "template", "categoryId": "pcat-off", "variants": []},
                              {"id": "pp-stopped", "name": "موقوف", "purpose": "template", "isActive": false, "variants": []}]})"));
    const QStringList all = listed();
    for (const char *seen :
        { "pp-grocer", seed::kStoreTeaProduct, seed::kStoreShirtProduct, seed::kStoreTemplateProduct })
        EXPECT_TRUE(all.contains(s(seen))) << seen;
    // Only for the store, for another kind of shop, in an inactive category, inactive.
    for (const char *hidden : { seed::kStoreRiceProduct, "pp-pharma", "pp-off", "pp-stopped" })
        EXPECT_FALSE(all.contains(s(hidden))) << hidden;
    // Hiding it from the list is not enough: asking for it by its id must also fail, as if it
    // didn't exist.
    EXPECT_EQ(call("GET", u"/products/pp-pharma"_s).status, 404);

    QStringList categories;
    for (const QJsonValue &c : call("GET", u"/categories"_s).array())
        categories.append(c[u"id"_s].toString());
    EXPECT_FALSE(categories.contains(u"pcat-pharma"_s));
    EXPECT_FALSE(categories.contains(u"pcat-off"_s));
    EXPECT_EQ(categories.last(), u"pcat-grocer"_s); // in the operator's order

    // Name, SKU and barcode; a category.
    EXPECT_EQ(listed(u"?search=%D8%B3%D9%83%D8%B1"_s), QStringList { u"pp-grocer"_s });
    // The sku is stored as SUG-1, so this also shows that the search ignores case.
    EXPECT_EQ(listed(u"?search=sug-1"_s), QStringList { u"pp-grocer"_s });
    EXPECT_EQ(listed(u"?search=6291111"_s), QStringList { u"pp-grocer"_s });
    EXPECT_EQ(listed(u"?categoryId=pcat-grocer"_s), QStringList { u"pp-grocer"_s });

    // Owners and managers only.
    EXPECT_EQ(
        standin
            .call("GET", u"/me/catalog/platform/products"_s, std::nullopt, standin.accessToken(s(seed::kEmployeePhone)))
            .status,
        403);
}

TEST_F(PlatformCatalogStandinTest, AdoptionCopiesPricesVariantsAndOpeningStockOnce)
{
    // One variant has its own price and the other doesn't, and the stock goes to the branch
    // warehouse, so a copy that fell back to the default warehouse would show up in the levels
    // below.
    const QJsonObject body = json(R"({"basePrice": 95000, "costPrice": 80000, "warehouseId": "wh-grocery-branch",
        "supplierId": "sup-grocery-food", "productionDate": "2026-01-01", "expiryDate": null, "autoReorderEnabled": true,
        "reorderThreshold": 5, "reorderQuantity": 2.5, "autoReorderMode": "auto",
        "variants": [{"platformVariantId": "ppv-shirt-blue", "priceOverride": 99000, "quantity": 7},
                     {"platformVariantId": "ppv-shirt-red-m", "quantity": 3}]})");
    const StandinProcess::Reply made = call("POST", u"/products/pp-shirt/adopt"_s, body);
    ASSERT_EQ(made.status, 201) << made.body.constData();
    const QString productId = made.object()[u"id"_s].toString();
    ASSERT_FALSE(productId.isEmpty());
    // Reads the copy back from the shop's catalog instead of relying on the reply to the adoption.
    const QJsonObject own = standin.call("GET", u"/me/catalog/products/"_s + productId, std::nullopt, token).object();
    EXPECT_EQ(own[u"basePrice"_s].toDouble(), 95000);
    EXPECT_EQ(own[u"costPrice"_s].toDouble(), 80000);
    EXPECT_EQ(own[u"supplierId"_s].toString(), s(seed::kSupplier));
    EXPECT_EQ(own[u"autoReorderMode"_s].toString(), u"auto"_s);
    EXPECT_EQ(own[u"reorderQuantity"_s].toDouble(), 2.5);
    // Only the day is compared, since the stored value may carry a time after it.
    EXPECT_TRUE(own[u"productionDate"_s].toString().startsWith(u"2026-01-01"_s));

    // The catalog marks it; the product names the two variants taken.
    const QJsonObject shirt = product(seed::kStoreShirtProduct);
    EXPECT_EQ(shirt[u"adoptedProductId"_s].toString(), productId);
    QStringList adopted;
    for (const QJsonValue &v : shirt[u"adoptedVariantIds"_s].toArray())
        adopted.append(v.toString());
    // Sorted because the order in which the adopted ids arrive doesn't matter here.
    adopted.sort();
    EXPECT_EQ(adopted, (QStringList { u"ppv-shirt-blue"_s, u"ppv-shirt-red-m"_s }));

    // Keyed by the shared variant's id, because the shop's variants get ids of their own, and
    // those are what the stock levels need.
    std::map<QString, QJsonObject> variants;
    for (const QJsonValue &v : standin.call("GET", u"/me/catalog/products/"_s + productId, std::nullopt, token)
                                   .object()[u"variants"_s]
                                   .toArray())
        variants[v[u"platformVariantId"_s].toString()] = v.toObject();
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[u"ppv-shirt-blue"_s][u"priceOverride"_s].toDouble(), 99000);
    // A variant adopted without a price stays null instead of getting a copy of the base price,
    // 95000.
    EXPECT_TRUE(variants[u"ppv-shirt-red-m"_s][u"priceOverride"_s].isNull());
    EXPECT_EQ(level(variants[u"ppv-shirt-blue"_s][u"id"_s].toString(), seed::kGroceryBranchWarehouse), 7);
    EXPECT_EQ(level(variants[u"ppv-shirt-red-m"_s][u"id"_s].toString(), seed::kGroceryBranchWarehouse), 3);

    // The same variants again: nothing left to do.
    const StandinProcess::Reply again = call("POST", u"/products/pp-shirt/adopt"_s, body);
    // With both variants already taken there is nothing to add, so the repeat is a conflict and
    // not a second copy.
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.message(), u"المنتج مضاف لمتجرك مسبقاً"_s);
    // A further variant joins the same product.
    ASSERT_EQ(
        call("POST", u"/products/pp-shirt/adopt"_s,
            json(
                R"({"variants": [{"platformVariantId": "ppv-shirt-plain"}], "productionDate": null, "expiryDate": null})"))
            .status,
        201);
    // The third variant went into the existing product, so there is still one copy. The blue stock
    // stays at 7; had the refused repeat counted, it would be 14.
    EXPECT_EQ(copiesOf(seed::kStoreShirtProduct), 1);
    EXPECT_EQ(level(variants[u"ppv-shirt-blue"_s][u"id"_s].toString(), seed::kGroceryBranchWarehouse), 7);
}

TEST_F(PlatformCatalogStandinTest, RefusalsNameWhatIsWrong)
{
    // A null message means that only the status is checked for that row. The rows range from dates
    // and variant choice to a price sent as text, another warehouse and a product that can't be
    // adopted.
    struct Case {
        const char *product;
        const char *body;
        int status;
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {"pp-soap-template", R"({"productionDate": "2026-05-01", "expiryDate": "2026-05-01"})", 422, "تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"},
        {"pp-shirt", R"({"variants": []})", 422, "اختر متغيّراً واحداً على الأقل"},
        {"pp-shirt", R"({"variants": [{"platformVariantId": "ppv-det-3"}]})", 422, "متغيّر غير موجود في هذا المنتج"},
        {"pp-soap-template", R"({"basePrice": "12000"})", 422, nullptr},
        {"pp-soap-template", R"({"warehouseId": "wh-other-main", "initialQuantity": 3})", 404, nullptr},
        {"pp-rice-25", R"({})", 404, nullptr},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const StandinProcess::Reply reply = call("POST", u"/products/"_s + s(c.product) + u"/adopt"_s, json(c.body));
        EXPECT_EQ(reply.status, c.status);
        if (c.message) {
            EXPECT_EQ(reply.message(), s(c.message));
        }
    }
    // No refusal may leave a half-made copy. This has to be checked before the successful adoption
    // below, which adds one.
    EXPECT_EQ(copiesOf(seed::kStoreTemplateProduct) + copiesOf(seed::kStoreShirtProduct), 0);

    // A simple product: its opening quantity into the default warehouse, then 409.
    const StandinProcess::Reply made
        = call("POST", u"/products/pp-soap-template/adopt"_s, json(R"({"initialQuantity": 12, "variants": []})"));
    ASSERT_EQ(made.status, 201) << made.body.constData();
    const QJsonArray variants
        = standin.call("GET", u"/me/catalog/products/"_s + made.object()[u"id"_s].toString(), std::nullopt, token)
              .object()[u"variants"_s]
              .toArray();
    // A product without variants still gets one in the shop, and that one carries the opening
    // stock of 12.
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(level(variants[0][u"id"_s].toString(), seed::kGroceryMainWarehouse), 12);
    EXPECT_EQ(call("POST", u"/products/pp-soap-template/adopt"_s, json(R"({"variants": []})")).status, 409);
}

TEST_F(PlatformCatalogStandinTest, TheSameBodySentAgainAfterALostReplyAdoptsOnce)
{
    // The folder is declared first and so destroyed last, after the database that lives in it.
    testing_support::TempFolder folder;
    AppDatabase db(folder.file(u"employee_app.sqlite"_s));
    UnsureWrites writes(db);
    ApiClient api(standin.baseUrl());
    // Has to be attached before the first send, so that the attempt without an answer is
    // remembered and its key used again.
    api.setUnsureWrites(&writes);
    api.accessToken = token;
    // The fault is matched against the whole path, including the /api part that the fixture's own
    // calls leave out.
    const QString path = u"/api/me/catalog/platform/products/pp-tea-500/adopt"_s;
    const QJsonObject body
        = json(R"({"initialQuantity": 4, "productionDate": null, "expiryDate": null, "variants": []})");
    // The server adopts, but its answer comes too late: the client gives up first.
    api.setTimeouts(15000, 500, 120000);
    // The reply is held for 1500 ms while the client waits 500, so the shop has its copy although
    // the client sees a network failure.
    standin.injectFault({ .method = "POST", .path = path, .replyDelayMs = 1500 });
    EXPECT_THROW(await(api.adoptPlatformProduct(u"pp-tea-500"_s, body)), NetworkException);
    // Back to a long wait, so the second attempt can receive its answer.
    api.setTimeouts(15000, 30000, 120000);
    // Sent again, the same key: the server answers with its first reply, which is no new adoption.
    EXPECT_THROW(await(api.adoptPlatformProduct(u"pp-tea-500"_s, body)), ReplayedWriteException);
    EXPECT_EQ(copiesOf(seed::kStoreTeaProduct), 1);
    // Said, the key has gone: the next adoption goes under a new key, and so does another body.
    EXPECT_EQ(call("POST", u"/products/pp-tea-500/adopt"_s, body).status, 409);
    // The product is already in the shop, so this attempt fails; what matters is that it is sent
    // and its key recorded for the checks below.
    EXPECT_THROW(await(api.adoptPlatformProduct(u"pp-tea-500"_s, body)), std::exception);
    // Refused because the expiry comes before the production date. It is another product with
    // another body, so it must not share a key with the attempt before it.
    EXPECT_THROW(await(api.adoptPlatformProduct(
                     u"pp-soap-template"_s, json(R"({"expiryDate": "2020-01-01", "productionDate": "2021-01-01"})"))),
        std::exception);
    // The path is a prefix, so the list holds the adoptions of both products, in the order they
    // were sent.
    const QJsonArray posts = standin.requests(u"/api/me/catalog/platform/products/"_s, "POST");
    QStringList keys;
    for (const QJsonValue &post : posts)
        keys.append(post[u"headers"_s][u"idempotency-key"_s].toString());
    // Five posts: the one that timed out, its repeat, the raw call, the repeat under a new key,
    // and the one for the other product. The indexes below rely on this order.
    ASSERT_EQ(keys.size(), 5);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_TRUE(keys[2].isEmpty()); // the raw call above
    // Once the replayed answer has been reported, the old key is spent; using it again would bring
    // back the first reply instead of a fresh decision.
    EXPECT_NE(keys[3], keys[1]);
    EXPECT_NE(keys[4], keys[3]);
    EXPECT_FALSE(QUuid::fromString(keys[0]).isNull());
}

TEST_F(PlatformCatalogStandinTest, TheNextSyncBringsTheCopyToTheTill)
{
    // A whole device with its own database and state, so the copy has to travel through the real
    // sync and not through a direct read of the server.
    Device device;
    device.start(standin.baseUrl());
    // Comes before the adoption, since both that request and the sync run under this account.
    device.signIn(standin, seed::kManagerPhone);
    ApiClient &api = device.state->api();
    const QJsonObject adopted = await(api.adoptPlatformProduct(s(seed::kStoreShirtProduct),
        json(R"({"basePrice": 90000, "warehouseId": "wh-grocery-branch", "productionDate": null, "expiryDate": null,
                 "variants": [{"platformVariantId": "ppv-shirt-blue", "quantity": 6},
                              {"platformVariantId": "ppv-shirt-red-l", "priceOverride": 95000, "quantity": 2}]})")));
    const QString productId = adopted[u"id"_s].toString();
    // The cached rows read below are expected only after this sync has finished; the adoption
    // itself went to the server.
    await(device.state->runSync(true));

    const std::optional<CachedProduct> cached = await(device.db->activeProduct(productId));
    // Stops here if the product isn't cached, because the next line reads through the optional.
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->basePrice, 90000);
    const QList<CachedVariant> variants = await(device.db->variantsOf(productId));
    ASSERT_EQ(variants.size(), 2);
    // Kept as optionals because the blue variant was adopted without a price of its own, while the
    // red one has 95000.
    QList<std::optional<double>> prices;
    for (const CachedVariant &v : variants)
        prices.append(v.priceOverride);
    EXPECT_TRUE(prices.contains(std::optional<double>(95000)));
    // The till adds up the variants of a product: 6 blue and 2 red make 8.
    EXPECT_EQ(await(device.db->stockByProduct()).value(productId), 8);
    device.stop();
}
