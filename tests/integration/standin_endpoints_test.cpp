// Every route of the catalog, inventory, procurement, sales, customers and finance families
// against the real stand-in: each answers its shape for a user allowed to call it, the roles of
// each group are the server's to enforce, and another company's ids are unknown. Every route that
// writes, of every family, answers a second send under the same Idempotency-Key with its first reply.
#include "api.h"
#include "seed_ids.h"
#include "seed_ids_ads.h"
#include "seed_ids_store.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QDate>
#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

// How strict the check of a reply is. List accepts an empty array and NonEmptyList does not, while
// Null wants the JSON value null, which the current cash session route answers before a session is
// opened.
enum class Kind { Object, List, NonEmptyList, Null };
// An expected reply as a kind and the least set of keys it must have. A missing key fails, an
// extra key passes, and the values behind the keys are not compared.
struct Shape {
    Kind kind;
    QStringList keys; // of the object, or of a list's first element
};
// Without keys, any JSON object passes, even an empty one.
Shape object(QStringList keys = {})
{
    return { Kind::Object, keys };
}
// Accepts an empty array, which suits a query such as the lowOnly stock list whose result depends
// on current quantities. Keys, when given, are looked for only if there is a first element.
Shape list(QStringList keys = {})
{
    return { Kind::List, keys };
}
// Wants at least one element, so a filter that drops everything fails instead of passing with an
// empty array. The seed or an earlier row therefore has to supply a matching record.
Shape rows(QStringList keys)
{
    return { Kind::NonEmptyList, keys };
}
// For a call that succeeds with status 200 and has nothing to show.
Shape none()
{
    return { Kind::Null, {} };
}

// One call: who, what, and what must come back. "{name}" in the path or the body is a value an
// earlier row captured ("name=key": the reply's key).
struct Row {
    // The phone number of the calling account; it is turned into an access token each time the row
    // is sent.
    const char *as;
    QByteArray method;
    // Written without the /api prefix. It may carry a query string, which the tests that match
    // rows against routes cut off first.
    QString path;
    QJsonValue body; // null: no body
    int status;
    Shape shape;
    // Only a string at the top level of the reply object can be captured, because the value is
    // read with toString(), which gives an empty string for a number or an object. Leave it empty
    // when no later row needs an id.
    QString capture = {};
    // Sends the small picture as a file instead of a JSON body. The upload helper takes neither
    // the row's method nor its body, so the flag belongs on POST rows with a null body.
    bool upload = false;
};

// Replaces every captured name in a path or in JSON text. The text is taken by value, so the row
// keeps its placeholders, and a name that was not captured stays in the text as it is.
QString fill(QString text, const std::map<QString, QString> &values)
{
    // The braces are part of what is searched for, so one name may begin with another: with
    // order=A1 and order2=B2, the text "{order2}/cancel" becomes "B2/cancel" and is not touched by
    // "{order}".
    for (const auto &[name, value] : values)
        text.replace(u'{' + name + u'}', value);
    return text;
}

// A local time without a zone, as the sales report sends it.
QString localDay(int daysFromToday)
{
    // The date arithmetic carries over months and years: on 2026-01-31, localDay(1) gives
    // 2026-02-01T00:00:00.000.
    return QDate::currentDate().addDays(daysFromToday).toString(Qt::ISODate) + u"T00:00:00.000"_s;
}

// A fresh UUID without braces, used both as an order's clientRef and as an Idempotency-Key.
// Reusing one value would make two sends look like the same sale or the same request.
QString newRef()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Gives the whole items array of an order with a single line in it, ready to be put under "items".
// The quantity is a double because goods are also sold in fractions, such as 1.5 of the sugar
// variant.
QJsonArray line(const char *variant, double quantity, double price)
{
    return QJsonArray { QJsonObject {
        { u"variantId"_s, s(variant) }, { u"quantity"_s, quantity }, { u"unitPrice"_s, price } } };
}

// Builds the table anew on each call, so every run has new clientRefs and a current report period.
// The order of the rows is part of the table: a record is created before it is read, changed and
// deleted, and the current cash session is null only until the row that opens one. It also uses up
// seeded records, for example by confirming and then cancelling the pending purchase order, so it
// needs a fresh seed.
std::vector<Row> everyRoute()
{
    // The account of a row decides which shop's data it sees. Colours are exercised as the mobile
    // shop's owner, and drug information and prescriptions as the pharmacy's, where the seed must
    // hold rows for the non-empty lists. Rows sent as the employee also show that the route is
    // open to that role.
    const char *owner = seed::kOwnerPhone, *employee = seed::kEmployeePhone, *pharmacy = seed::kPharmacyOwnerPhone,
               *mobile = seed::kMobileOwnerPhone;
    // Stock, batches, the new product's first quantity and the sales all name this one warehouse,
    // so what one row brings in is there for a later one to sell.
    const QString main = s(seed::kGroceryMainWarehouse);
    // Runs from midnight six days ago to midnight at the start of tomorrow, which is seven whole
    // local days with today as the last. An end of localDay(0) would leave out everything sold
    // today.
    const QString period = u"startDate="_s + localDay(-6) + u"&endDate="_s + localDay(1);
    // The stock rows share this pair and build on each other: a receipt adds 5, then a count sets
    // the quantity to 100 whatever it was before. That happens ahead of the rice sale further
    // down, which takes 2.
    const QJsonObject stockTarget { { u"warehouseId"_s, main }, { u"variantId"_s, s(seed::kRiceVariant) } };
    // Merges extra fields into a copy of the base, so stockTarget can be used again by the next
    // row. A key present in both takes the value from the second object, because insert()
    // overwrites: the pair with a quantity of 100 added becomes an object of three keys.
    auto with = [](QJsonObject base, const QJsonObject &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    };
    // The goods come to 2 x 18000 = 36000, and 10000 is paid in cash, so the order starts partly
    // paid with 26000 open. The later payment row adds 5000 by bank transfer, which stays below
    // the open amount.
    const QJsonObject sale { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, main },
        { u"items"_s, line(seed::kRiceVariant, 2.0, 18000.0) },
        { u"payments"_s, QJsonArray { QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 10000.0 } } } } };
    // A second order, because the first one goes on to be fulfilled and this one is cancelled. It
    // has its own clientRef, so that it does not name the same sale as the first, and its line
    // comes to 1.5 x 12500 = 18750.
    const QJsonObject secondSale { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, main },
        { u"items"_s, line(seed::kSugarVariant, 1.5, 12500.0) } };

    // clang-format off
    return {
        // ----- the shared catalog, the shop's side -----
        {owner, "GET", u"/me/catalog/platform/categories"_s, {}, 200, rows({u"id"_s, u"name"_s})},
        {owner, "GET", u"/me/catalog/platform/products?search=PL-TEA"_s, {}, 200, rows({u"id"_s, u"name"_s, u"purpose"_s, u"category"_s, u"images"_s})},
        {owner, "GET", u"/me/catalog/platform/products/pp-shirt"_s, {}, 200, object({u"id"_s, u"variants"_s, u"adoptedVariantIds"_s})},
        {owner, "POST", u"/me/catalog/platform/products/pp-soap-template/adopt"_s, QJsonObject{{u"basePrice"_s, 15000}, {u"initialQuantity"_s, 3}, {u"variants"_s, QJsonArray()}},
         201, object({u"id"_s, u"platformProductId"_s})},
        // ----- categories and attributes -----
        {owner, "GET", u"/me/catalog/categories"_s, {}, 200, rows({u"id"_s, u"name"_s, u"sortOrder"_s, u"isActive"_s, u"imageUrl"_s})},
        {owner, "POST", u"/me/catalog/categories"_s,
         QJsonObject{{u"name"_s, u"معلّبات"_s}, {u"nameEn"_s, u"Canned"_s}, {u"parentId"_s, QJsonValue::Null}, {u"sortOrder"_s, 5}, {u"isActive"_s, true}},
         201, object({u"id"_s, u"name"_s, u"parentId"_s, u"imageUrl"_s}), u"cat=id"_s},
        {owner, "GET", u"/me/catalog/categories/{cat}"_s, {}, 200, object({u"id"_s, u"nameEn"_s})},
        {owner, "PATCH", u"/me/catalog/categories/{cat}"_s, QJsonObject{{u"name"_s, u"معلّبات وأغذية"_s}, {u"parentId"_s, u"cat-grocery-staples"_s}},
         200, object({u"name"_s, u"parentId"_s})},
        {owner, "POST", u"/me/catalog/categories/{cat}/image"_s, {}, 200, object({u"imageUrl"_s}), {}, true},
        {owner, "DELETE", u"/me/catalog/categories/{cat}"_s, {}, 200, object({u"id"_s, u"deleted"_s})},
        {mobile, "GET", u"/me/catalog/colors"_s, {}, 200, rows({u"id"_s, u"name"_s, u"hexCode"_s, u"hex"_s})},
        {mobile, "POST", u"/me/catalog/colors"_s, QJsonObject{{u"name"_s, u"أحمر"_s}, {u"hexCode"_s, u"#D32F2F"_s}}, 201,
         object({u"id"_s, u"name"_s, u"hexCode"_s}), u"color=id"_s},
        {mobile, "GET", u"/me/catalog/colors/{color}"_s, {}, 200, object({u"id"_s, u"hex"_s})},
        {mobile, "PATCH", u"/me/catalog/colors/{color}"_s, QJsonObject{{u"name"_s, u"أحمر ناري"_s}}, 200, object({u"name"_s})},
        {mobile, "DELETE", u"/me/catalog/colors/{color}"_s, {}, 200, object({u"deleted"_s})},
        {owner, "GET", u"/me/catalog/sizes"_s, {}, 200, rows({u"id"_s, u"name"_s, u"sortOrder"_s})},
        {owner, "POST", u"/me/catalog/sizes"_s, QJsonObject{{u"name"_s, u"2 ل"_s}, {u"sortOrder"_s, 3}}, 201, object({u"id"_s, u"sortOrder"_s}),
         u"size=id"_s},
        {owner, "GET", u"/me/catalog/sizes/{size}"_s, {}, 200, object({u"name"_s})},
        {owner, "PATCH", u"/me/catalog/sizes/{size}"_s, QJsonObject{{u"name"_s, u"2 ل"_s}, {u"sortOrder"_s, 4}}, 200, object({u"sortOrder"_s})},
        {owner, "DELETE", u"/me/catalog/sizes/{size}"_s, {}, 200, object({u"deleted"_s})},
        {owner, "GET", u"/me/catalog/models"_s, {}, 200, rows({u"id"_s, u"name"_s})},
        {owner, "POST", u"/me/catalog/models"_s, QJsonObject{{u"name"_s, u"موديل الموسم"_s}}, 201, object({u"id"_s, u"name"_s}), u"model=id"_s},
        {owner, "GET", u"/me/catalog/models/{model}"_s, {}, 200, object({u"name"_s})},
        {owner, "PATCH", u"/me/catalog/models/{model}"_s, QJsonObject{{u"name"_s, u"موديل الشتاء"_s}}, 200, object({u"name"_s})},
        {owner, "DELETE", u"/me/catalog/models/{model}"_s, {}, 200, object({u"deleted"_s})},

        // ----- products, variants, pictures -----
        {owner, "GET", u"/me/catalog/products"_s, {}, 200,
         rows({u"id"_s, u"name"_s, u"sku"_s, u"barcode"_s, u"categoryId"_s, u"category"_s, u"isActive"_s, u"images"_s, u"stockQuantity"_s,
               u"unitOfMeasure"_s, u"basePrice"_s, u"pricing"_s, u"variants"_s, u"trackingMode"_s})},
        {owner, "GET", u"/me/catalog/products?search=6291000000011&categoryId=cat-grocery-staples"_s, {}, 200, rows({u"id"_s})},
        {employee, "GET", u"/me/catalog/products/counts?search=6291000000011"_s, {}, 200, object({u"total"_s, u"withoutCategory"_s, u"byCategory"_s})},
        {owner, "GET", u"/me/catalog/products/"_s + s(seed::kRiceProduct), {}, 200,
         object({u"id"_s, u"variants"_s, u"images"_s, u"stockQuantity"_s, u"pricing"_s, u"supplierId"_s})},
        {owner, "GET", u"/me/catalog/products/barcode/next"_s, {}, 200, object({u"barcode"_s})},
        {owner, "POST", u"/me/catalog/products"_s,
         QJsonObject{{u"name"_s, u"عدس أحمر 1 كغ"_s}, {u"sku"_s, u"GR-LENTIL"_s}, {u"barcode"_s, u"6291000000097"_s},
                     {u"categoryId"_s, u"cat-grocery-staples"_s}, {u"basePrice"_s, 14000.0}, {u"costPrice"_s, 11000.0},
                     {u"pricingCurrency"_s, u"SYP"_s}, {u"pricePinned"_s, false}, {u"unitOfMeasure"_s, u"piece"_s},
                     {u"trackingMode"_s, u"none"_s}, {u"defaultQuantity"_s, QJsonValue::Null}, {u"isActive"_s, true},
                     {u"productionDate"_s, QJsonValue::Null}, {u"expiryDate"_s, QJsonValue::Null}, {u"supplierId"_s, QJsonValue::Null},
                     {u"autoReorderEnabled"_s, false}, {u"reorderThreshold"_s, QJsonValue::Null}, {u"reorderQuantity"_s, QJsonValue::Null},
                     {u"autoReorderMode"_s, u"manual"_s}, {u"initialQuantity"_s, 12.0}, {u"warehouseId"_s, main}},
         201, object({u"id"_s, u"variants"_s, u"stockQuantity"_s, u"pricing"_s}), u"product=id"_s},
        {owner, "PATCH", u"/me/catalog/products/{product}"_s, QJsonObject{{u"description"_s, u"عدس مجروش"_s}}, 200, object({u"description"_s})},
        {owner, "POST", u"/me/catalog/products/{product}/images"_s, {}, 201, object({u"id"_s, u"url"_s, u"sortOrder"_s}), u"image=id"_s, true},
        {owner, "DELETE", u"/me/catalog/products/images/{image}"_s, {}, 200, object({u"deleted"_s})},
        {owner, "POST", u"/me/catalog/products/ai/extract-dates"_s, {}, 200,
         object({u"productionDate"_s, u"expiryDate"_s, u"shelfLifeValue"_s, u"shelfLifeUnit"_s}), {}, true},
        {owner, "POST", u"/me/catalog/products/ai/extract-info"_s, {}, 200,
         object({u"nameAr"_s, u"nameEn"_s, u"descriptionAr"_s, u"descriptionEn"_s, u"brand"_s}), {}, true},
        {owner, "POST", u"/me/catalog/products/{product}/variants"_s,
         QJsonObject{{u"colorId"_s, QJsonValue::Null}, {u"sizeId"_s, u"sz-grocery-1l"_s}, {u"sku"_s, u"GR-LENTIL-1L"_s},
                     {u"priceOverride"_s, 26000.0}, {u"isActive"_s, true}},
         201, object({u"id"_s, u"label"_s, u"size"_s, u"stockQuantity"_s}), u"variant=id"_s},
        {owner, "PATCH", u"/me/catalog/products/variants/{variant}"_s, QJsonObject{{u"priceOverride"_s, 25000.0}}, 200, object({u"priceOverride"_s})},
        {owner, "DELETE", u"/me/catalog/products/variants/{variant}"_s, {}, 200, object({u"deleted"_s})},
        {owner, "DELETE", u"/me/catalog/products/{product}"_s, {}, 200, object({u"deleted"_s})},

        // ----- drug information -----
        {pharmacy, "GET", u"/me/catalog/drug-info"_s, {}, 200, rows({u"productId"_s, u"product"_s, u"activeIngredient"_s, u"requiresPrescription"_s})},
        {pharmacy, "PUT", u"/me/catalog/drug-info/ph-syrup"_s,
         QJsonObject{{u"activeIngredient"_s, u"Paracetamol"_s}, {u"dosageForm"_s, u"شراب"_s}, {u"strength"_s, u"120 mg/5 ml"_s},
                     {u"manufacturer"_s, QJsonValue::Null}, {u"registrationNumber"_s, QJsonValue::Null}, {u"atcCode"_s, u"N02BE01"_s},
                     {u"requiresPrescription"_s, false}},
         200, object({u"productId"_s, u"activeIngredient"_s, u"atcCode"_s})},
        {pharmacy, "GET", u"/me/catalog/drug-info/alternatives?ingredient=paracetamol&excludeProductId=ph-paracetamol"_s, {}, 200,
         rows({u"productId"_s, u"productName"_s, u"strength"_s, u"dosageForm"_s, u"basePrice"_s, u"pricingCurrency"_s})},

        // ----- stock -----
        {owner, "GET", u"/me/inventory/stock/levels"_s, {}, 200,
         rows({u"variantId"_s, u"warehouseId"_s, u"quantity"_s, u"reorderPoint"_s, u"variant"_s, u"warehouse"_s})},
        {owner, "GET", u"/me/inventory/stock/levels?warehouseId="_s + main + u"&lowOnly=true"_s, {}, 200, list()},
        {owner, "POST", u"/me/inventory/stock/movements"_s,
         with(stockTarget, {{u"type"_s, u"receipt"_s}, {u"quantityChange"_s, 5}, {u"note"_s, u"توريد"_s}}), 201,
         object({u"id"_s, u"type"_s, u"quantityChange"_s, u"variant"_s, u"warehouse"_s})},
        {owner, "GET", u"/me/inventory/stock/movements"_s, {}, 200, rows({u"type"_s, u"quantityChange"_s, u"createdAt"_s, u"variant"_s})},
        {owner, "POST", u"/me/inventory/stock/adjust"_s, with(stockTarget, {{u"quantity"_s, 100}}), 201, object({u"quantity"_s, u"movement"_s})},
        {owner, "POST", u"/me/inventory/stock/reorder-point"_s, with(stockTarget, {{u"reorderPoint"_s, 10}}), 200, object({u"reorderPoint"_s})},
        {owner, "POST", u"/me/inventory/stock/reorder-rule"_s,
         with(stockTarget, {{u"reorderPoint"_s, 10}, {u"autoReorderEnabled"_s, QJsonValue::Null}, {u"reorderQuantity"_s, QJsonValue::Null}}),
         200, object({u"autoReorderEnabled"_s, u"reorderQuantity"_s})},
        {owner, "GET", u"/me/inventory/batches"_s, {}, 200,
         rows({u"batchNumber"_s, u"expiryDate"_s, u"productionDate"_s, u"quantity"_s, u"variant"_s, u"warehouse"_s})},
        {owner, "GET", u"/me/inventory/batches/expiring?days=60"_s, {}, 200, rows({u"batchNumber"_s, u"expiryDate"_s, u"quantity"_s})},
        {owner, "POST", u"/me/inventory/batches/receive"_s,
         QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, s(seed::kMilkVariant)}, {u"batchNumber"_s, u"M-900"_s},
                     {u"expiryDate"_s, u"2030-01-31"_s}, {u"productionDate"_s, u"2029-12-01"_s}, {u"quantity"_s, 24.0}, {u"costPrice"_s, 7000.0}},
         201, object({u"id"_s, u"batchNumber"_s, u"quantity"_s, u"variant"_s})},
        {owner, "GET", u"/me/inventory/warehouses"_s, {}, 200, rows({u"id"_s, u"name"_s, u"isDefault"_s, u"isActive"_s})},
        {owner, "POST", u"/me/inventory/warehouses"_s,
         QJsonObject{{u"name"_s, u"مستودع الميدان"_s}, {u"address"_s, u"الميدان"_s}, {u"branchId"_s, QJsonValue::Null}, {u"isDefault"_s, false},
                     {u"latitude"_s, 33.49}, {u"longitude"_s, 36.30}},
         201, object({u"id"_s, u"name"_s, u"isActive"_s}), u"warehouse=id"_s},
        {owner, "GET", u"/me/inventory/warehouses/{warehouse}"_s, {}, 200, object({u"latitude"_s})},
        {owner, "PATCH", u"/me/inventory/warehouses/{warehouse}"_s, QJsonObject{{u"isActive"_s, false}}, 200, object({u"isActive"_s})},
        {owner, "DELETE", u"/me/inventory/warehouses/{warehouse}"_s, {}, 200, object({u"deleted"_s})},

        // ----- purchasing -----
        {owner, "GET", u"/me/procurement/purchase-orders"_s, {}, 200,
         rows({u"id"_s, u"number"_s, u"status"_s, u"source"_s, u"createdAt"_s, u"supplier"_s, u"warehouse"_s, u"totalCost"_s, u"items"_s})},
        {owner, "GET", u"/me/procurement/purchase-orders?status=pending"_s, {}, 200, rows({u"status"_s})},
        {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kPendingPurchaseOrder) + u"/confirm"_s, {}, 200, object({u"status"_s, u"sentAt"_s})},
        {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kSentPurchaseOrder) + u"/receive"_s, {}, 200,
         object({u"status"_s, u"receivedAt"_s})},
        {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kPendingPurchaseOrder) + u"/cancel"_s, {}, 200,
         object({u"status"_s, u"cancelledAt"_s})},
        {owner, "GET", u"/me/suppliers"_s, {}, 200, rows({u"id"_s, u"name"_s, u"phone"_s, u"preferredChannel"_s, u"isActive"_s, u"balance"_s})},
        {owner, "POST", u"/me/suppliers"_s,
         QJsonObject{{u"name"_s, u"مطاحن حلب"_s}, {u"phone"_s, u"+963215551234"_s}, {u"whatsappPhone"_s, u"+963215551234"_s},
                     {u"email"_s, u"info@mills.sy"_s}, {u"address"_s, u"حلب"_s}, {u"preferredChannel"_s, u"whatsapp"_s}},
         201, object({u"id"_s, u"balance"_s}), u"supplier=id"_s},
        {owner, "GET", u"/me/suppliers/{supplier}"_s, {}, 200, object({u"name"_s, u"whatsappPhone"_s})},
        {owner, "PATCH", u"/me/suppliers/{supplier}"_s, QJsonObject{{u"name"_s, u"مطاحن حلب"_s}, {u"preferredChannel"_s, u"sms"_s}, {u"isActive"_s, true}},
         200, object({u"preferredChannel"_s})},
        {owner, "DELETE", u"/me/suppliers/{supplier}"_s, {}, 200, object({u"deleted"_s})},

        // ----- orders and payments -----
        {employee, "GET", u"/me/sales/orders"_s, {}, 200,
         rows({u"id"_s, u"orderNumber"_s, u"status"_s, u"paymentStatus"_s, u"createdAt"_s, u"grandTotal"_s, u"paidTotal"_s, u"items"_s, u"payments"_s})},
        {employee, "GET", u"/me/sales/orders?status=confirmed"_s, {}, 200, rows({u"status"_s})},
        {employee, "POST", u"/me/sales/orders"_s, sale, 201,
         object({u"id"_s, u"orderNumber"_s, u"clientRef"_s, u"grandTotal"_s, u"paidTotal"_s, u"paymentStatus"_s}), u"order=id"_s},
        {employee, "GET", u"/me/sales/orders/{order}"_s, {}, 200, object({u"items"_s, u"payments"_s, u"subtotal"_s, u"discountTotal"_s, u"taxTotal"_s})},
        {employee, "POST", u"/me/sales/orders/{order}/payments"_s,
         QJsonObject{{u"method"_s, u"bank_transfer"_s}, {u"amount"_s, 5000.0}, {u"reference"_s, u"TR-1"_s}}, 201,
         object({u"id"_s, u"status"_s, u"method"_s, u"order"_s}), u"payment=id"_s},
        {employee, "POST", u"/me/sales/payments/{payment}/confirm"_s, {}, 200, object({u"id"_s, u"status"_s, u"completedAt"_s})},
        {employee, "POST", u"/me/sales/orders/{order}/assign-customer"_s, QJsonObject{{u"name"_s, u"وليد الحسن"_s}, {u"phone"_s, u"+963944999000"_s}},
         200, object({u"storeCustomerId"_s, u"customerName"_s})},
        {employee, "POST", u"/me/sales/orders/{order}/fulfill"_s, {}, 200, object({u"status"_s, u"fulfilledAt"_s})},
        {employee, "POST", u"/me/sales/orders"_s, secondSale, 201, object({u"id"_s}), u"order2=id"_s},
        {owner, "POST", u"/me/sales/orders/{order2}/cancel"_s, {}, 200, object({u"status"_s, u"canceledAt"_s})},
        {pharmacy, "GET", u"/me/sales/prescriptions"_s, {}, 200,
         rows({u"id"_s, u"patientName"_s, u"doctorName"_s, u"prescriptionNumber"_s, u"orderId"_s, u"createdAt"_s})},
        {pharmacy, "GET", u"/me/sales/prescriptions?storeCustomerId=cus-ph-souad"_s, {}, 200, rows({u"storeCustomerId"_s})},
        {pharmacy, "POST", u"/me/sales/prescriptions"_s,
         QJsonObject{{u"patientName"_s, u"نبيل سعيد"_s}, {u"doctorName"_s, u"د. ريم"_s}, {u"prescriptionNumber"_s, u"RX-2001"_s},
                     {u"issueDate"_s, u"2026-01-15"_s}, {u"notes"_s, u"مرتين يومياً"_s}},
         201, object({u"id"_s, u"issueDate"_s, u"orderId"_s}), u"rx=id"_s},
        {pharmacy, "GET", u"/me/sales/prescriptions/{rx}"_s, {}, 200, object({u"doctorName"_s})},
        {pharmacy, "DELETE", u"/me/sales/prescriptions/{rx}"_s, {}, 200, object({u"deleted"_s})},

        // ----- customers -----
        {employee, "GET", u"/me/customers"_s, {}, 200, rows({u"id"_s, u"name"_s, u"phone"_s, u"outstandingBalance"_s, u"isActive"_s})},
        {employee, "GET", u"/me/customers?search=944333"_s, {}, 200, rows({u"id"_s})},
        {employee, "GET", u"/me/customers/"_s + s(seed::kCustomerNearLimit), {}, 200, object({u"creditLimit"_s, u"outstandingBalance"_s})},
        {employee, "GET", u"/me/customers/"_s + s(seed::kCustomerNearLimit) + u"/balance"_s, {}, 200,
         object({u"outstanding"_s, u"creditLimit"_s, u"totalSales"_s})},
        {employee, "GET", u"/me/customers/"_s + s(seed::kCustomerNearLimit) + u"/orders"_s, {}, 200,
         rows({u"id"_s, u"orderNumber"_s, u"status"_s, u"createdAt"_s, u"grandTotal"_s})},
        {employee, "POST", u"/me/customers"_s,
         QJsonObject{{u"name"_s, u"هبة يوسف"_s}, {u"phone"_s, u"+963944888777"_s}, {u"email"_s, u"heba@example.sy"_s},
                     {u"address"_s, u"دمشق"_s}, {u"creditLimit"_s, 50000}},
         201, object({u"id"_s, u"outstandingBalance"_s}), u"customer=id"_s},
        {employee, "PATCH", u"/me/customers/{customer}"_s,
         QJsonObject{{u"name"_s, u"هبة يوسف"_s}, {u"creditLimit"_s, 50000}, {u"isActive"_s, true}}, 200, object({u"creditLimit"_s})},
        {employee, "DELETE", u"/me/customers/{customer}"_s, {}, 200, object({u"deleted"_s})},
        {owner, "POST", u"/me/campaigns/debt-reminder/"_s + s(seed::kCustomerNearLimit),
         QJsonObject{{u"channels"_s, QJsonArray{u"whatsapp"_s, u"sms"_s}}}, 200, object({u"whatsapp"_s, u"sms"_s})},

        // ----- accounts -----
        {employee, "GET", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/ledger"_s, {}, 200,
         object({u"balance"_s, u"entries"_s})},
        {employee, "POST", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/collection"_s,
         QJsonObject{{u"amount"_s, 8000}, {u"paymentMethod"_s, u"cash"_s}, {u"note"_s, u"دفعة"_s}}, 201,
         object({u"type"_s, u"amount"_s, u"balanceAfter"_s, u"balance"_s})},
        {owner, "GET", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/ledger"_s, {}, 200, object({u"balance"_s, u"entries"_s})},
        {owner, "POST", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/payment"_s,
         QJsonObject{{u"amount"_s, 50000}, {u"paymentMethod"_s, u"bank_transfer"_s}}, 201, object({u"balance"_s})},
        {owner, "GET", u"/me/accounting/reports/summary"_s, {}, 200, object({u"cashOnHand"_s, u"openSession"_s, u"receivables"_s, u"payables"_s})},
        {owner, "GET", u"/me/accounting/reports/profit-loss?startDate=2020-01-01T00:00:00.000Z&endDate=2100-01-01T00:00:00.000Z"_s, {}, 200,
         object({u"revenue"_s, u"cogs"_s, u"grossProfit"_s, u"expenses"_s, u"netProfit"_s})},
        {employee, "GET", u"/me/accounting/cash-sessions"_s, {}, 200,
         rows({u"id"_s, u"status"_s, u"openedAt"_s, u"openingFloat"_s, u"closedAt"_s, u"expectedCash"_s, u"countedCash"_s, u"variance"_s})},
        {employee, "GET", u"/me/accounting/cash-sessions/current"_s, {}, 200, none()},
        {employee, "POST", u"/me/accounting/cash-sessions/open"_s, QJsonObject{{u"openingFloat"_s, 100000.0}}, 201,
         object({u"id"_s, u"status"_s, u"openingFloat"_s, u"expectedCash"_s}), u"session=id"_s},
        {employee, "GET", u"/me/accounting/cash-sessions/current"_s, {}, 200, object({u"id"_s, u"status"_s, u"openedAt"_s})},
        {employee, "POST", u"/me/accounting/cash-sessions/{session}/close"_s, QJsonObject{{u"countedCash"_s, 100000.0}}, 200,
         object({u"variance"_s, u"expectedCash"_s, u"countedCash"_s})},
        {owner, "GET", u"/me/accounting/expenses"_s, {}, 200, rows({u"id"_s, u"categoryId"_s, u"amount"_s, u"paymentMethod"_s, u"incurredAt"_s, u"note"_s})},
        {owner, "GET", u"/me/accounting/expenses/categories"_s, {}, 200, rows({u"id"_s, u"name"_s})},
        {owner, "POST", u"/me/accounting/expenses"_s,
         QJsonObject{{u"categoryId"_s, s(seed::kExpenseCategory)}, {u"amount"_s, 12500}, {u"paymentMethod"_s, u"cash"_s}, {u"note"_s, u"أكياس"_s}},
         201, object({u"id"_s, u"amount"_s, u"incurredAt"_s}), u"expense=id"_s},
        {owner, "GET", u"/me/accounting/expenses/{expense}"_s, {}, 200, object({u"category"_s})},

        // ----- dashboards and reports -----
        {employee, "GET", u"/me/analytics/summary"_s, {}, 200,
         object({u"revenueToday"_s, u"revenueYesterday"_s, u"collectedToday"_s, u"ordersToday"_s, u"canceledToday"_s, u"newCustomers"_s,
                 u"activeProducts"_s, u"outstanding"_s, u"lowStock"_s, u"revenue"_s, u"collected"_s, u"activeOrders"_s, u"totalOrders"_s,
                 u"weeklySales"_s, u"recentActivity"_s, u"topProducts"_s})},
        {employee, "GET", u"/me/analytics/inventory-valuation"_s, {}, 200,
         object({u"totalSellValue"_s, u"totalCostValue"_s, u"estimatedProfit"_s, u"itemCount"_s, u"totalQuantity"_s})},
        {owner, "GET", u"/me/analytics/sales/by-product?productId="_s + s(seed::kRiceProduct) + u'&' + period, {}, 200,
         object({u"name"_s, u"scope"_s, u"totalRevenue"_s, u"totalQuantity"_s, u"orderCount"_s, u"daily"_s})},
        {owner, "GET", u"/me/analytics/sales/by-category?categoryId="_s + s(seed::kGroceryCategory) + u'&' + period, {}, 200,
         object({u"name"_s, u"scope"_s, u"totalRevenue"_s, u"daily"_s, u"products"_s})},
    };
    // clang-format on
}

// Compares one reply with its expected shape and reports under the name given in where, since many
// rows share the same checks. A failed ASSERT leaves only this function: the caller carries on
// with its next statement, so it must not take a return from here as a pass.
void checkShape(const StandinProcess::Reply &reply, const Shape &shape, const std::string &where)
{
    const QJsonValue json = reply.json();
    switch (shape.kind) {
    case Kind::Null:
        EXPECT_TRUE(json.isNull()) << where << ": " << reply.body.toStdString();
        return;
    case Kind::Object: {
        // Asserted before the keys are looked at; on a reply of another type, each key would be
        // reported as missing and hide the real cause.
        ASSERT_TRUE(json.isObject()) << where << ": " << reply.body.toStdString();
        // These are EXPECT checks, so one run names all the missing keys and not just the first.
        for (const QString &key : shape.keys)
            EXPECT_TRUE(json.toObject().contains(key)) << where << " lacks " << key.toStdString();
        return;
    }
    case Kind::List:
    case Kind::NonEmptyList: {
        // Both list kinds share the checks below and differ only in whether an empty array is a
        // failure.
        ASSERT_TRUE(json.isArray()) << where << ": " << reply.body.toStdString();
        if (shape.kind == Kind::NonEmptyList) {
            ASSERT_FALSE(json.toArray().isEmpty()) << where << " answered an empty list";
        }
        // An empty list that is allowed has no first element to look at, so its keys go unchecked.
        if (json.toArray().isEmpty())
            return;
        // Only the first element is examined, so an expected key has to be one that the server
        // puts in the element it lists first.
        for (const QString &key : shape.keys)
            EXPECT_TRUE(json.toArray().first().toObject().contains(key)) << where << " lacks " << key.toStdString();
        return;
    }
    }
}

// The route families this program owns, by their path prefix.
bool ownedFamily(const QString &pattern)
{
    // A prefix with a final slash needs something after it, while "/me/suppliers" and
    // "/me/customers" have none because their list and create routes are the bare path. The slash
    // also separates the single reminder from "/me/campaigns/debt-reminders/bulk", which does not
    // start with "debt-reminder/" and is kept in otherWrites() instead.
    static const QStringList prefixes { u"/me/catalog/"_s, u"/me/inventory/"_s, u"/me/procurement/"_s,
        u"/me/suppliers"_s, u"/me/sales/"_s, u"/me/customers"_s, u"/me/accounting/"_s, u"/me/analytics/"_s,
        u"/me/campaigns/debt-reminder/"_s };
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return pattern.startsWith(p); });
}
} // namespace

// Gives the tests two ways to call the server: as() for one request by one account, and
// sendEachTwice() for a whole table with its captures and keys.
class EndpointsTest : public SharedStandinTest
{
protected:
    // The tests sell, cancel and delete, and some count on exact seed values, such as a customer's
    // debt of 180000.00, so none may see what another has left behind.
    void SetUp() override { resetData(); }

    // Sends each row; a row that writes goes twice under one key, and its second answer must be the
    // first one replayed.
    void sendEachTwice(const std::vector<Row> &rows);

    // Sends one request in the name of the account with this phone number. The body defaults to
    // JSON null, which means none, so plain reads can leave it out.
    StandinProcess::Reply as(
        const char *phone, const QByteArray &method, const QString &path, const QJsonValue &body = {}) const
    {
        // A null value is sent as no body at all, but an empty QJsonObject is not null and goes
        // out as an empty object. The tables use the difference: {} in a body field is null,
        // QJsonObject() is the empty object.
        return standin().call(
            method, path, body.isNull() ? std::nullopt : std::optional<QJsonValue>(body), token(s(phone)));
    }
};

TEST_F(EndpointsTest, EveryRouteAnswersItsShapeToAnAllowedUser)
{
    // Filled row by row as replies arrive, so a placeholder can only refer to a row above it. The
    // names last for this one pass over the table.
    std::map<QString, QString> captured;
    for (const Row &row : everyRoute()) {
        const QString path = fill(row.path, captured);
        // Names the request in each failure message with the ids already filled in, as the
        // assertion's own source position is the same for every row.
        const std::string where = std::string(row.method.constData()) + ' ' + path.toStdString();
        StandinProcess::Reply reply;
        if (row.upload) {
            reply = standin().upload(path, kPng, u"photo.png"_s, "image/png", token(s(row.as)));
        } else {
            QJsonValue body = row.body;
            // Turns the object into JSON text, fills the placeholders and parses it again, which
            // reaches strings at any depth without walking the tree. Captured values go in
            // unescaped, so they have to be plain ids: a quote or backslash in one would break the
            // text, and the failed parse would give an empty object.
            if (body.isObject())
                body = QJsonDocument::fromJson(
                    fill(QString::fromUtf8(QJsonDocument(body.toObject()).toJson()), captured).toUtf8())
                           .object();
            reply = as(row.as, row.method, path, body);
        }
        // Stops the whole table at the first wrong status, since the rows below may need the id
        // this one should have given and would only add failures that follow from it.
        ASSERT_EQ(reply.status, row.status) << where << ": " << reply.body.toStdString();
        checkShape(reply, row.shape, where);
        if (!row.capture.isEmpty()) {
            // "cat=id" splits into the name "cat" and the reply key "id". Both parts are read
            // without a check, so a capture has to be written with the equals sign.
            const QStringList parts = row.capture.split(u'=');
            captured[parts[0]] = reply.object().value(parts[1]).toString();
            // The value is empty if the key is missing or does not hold a string. Going on would
            // build later paths with an empty segment, and their errors would point at the wrong
            // row.
            ASSERT_FALSE(captured[parts[0]].isEmpty()) << where << " gave no " << parts[1].toStdString();
        }
    }
}

TEST_F(EndpointsTest, EveryReadOfTheTableRunsWithoutWriting)
{
    // A read that writes is run again under the server's lock and says so on its standard error;
    // every GET of these families either writes nothing or is marked as writing.
    for (const Row &row : everyRoute()) {
        // A path with a placeholder needs an id made by a POST, and this test sends none. It runs
        // the reads that work on the seed alone.
        if (row.method != "GET" || row.path.contains(u'{'))
            continue;
        const auto reply = as(row.as, row.method, row.path, {});
        // Checked with EXPECT so that the remaining reads are still sent before the server's error
        // output is searched.
        EXPECT_EQ(reply.status, row.status) << row.path.toStdString();
    }
    // Looks for a fixed piece of the server's own message. If that wording is changed in the
    // server, it has to change here too, or the search finds nothing and the test passes without
    // checking anything.
    EXPECT_FALSE(standin().standardError().contains(u"writes: mark"_s)) << standin().standardError().toStdString();
}

TEST_F(EndpointsTest, TheTableCoversEveryRouteOfTheseFamilies)
{
    // The routes are registered in the test process itself, so the comparison needs no request and
    // sees a new route as soon as it is registered.
    standin::Api api;
    standin::registerAllRoutes(api);
    const std::vector<Row> table = everyRoute();
    QStringList missing;
    for (const auto &route : api.routes()) {
        // Routes of other families are left out here; their POST routes are looked for in the test
        // that also reads otherWrites().
        if (!ownedFamily(route->pattern))
            continue;
        // A route counts as covered when the router resolves some row's method and path to it. The
        // status a row expects plays no part.
        const bool covered = std::any_of(table.begin(), table.end(), [&](const Row &row) {
            // Drops the query string, since routes are matched on the path alone:
            // "/me/inventory/batches/expiring?days=60" becomes "/me/inventory/batches/expiring".
            // Placeholders can stay, because "{cat}" is simply the text that stands where the
            // route takes an id.
            const QString path = row.path.section(u'?', 0, 0);
            // Skipping empty parts removes the piece before the leading slash, so "/me/suppliers"
            // gives the two segments "me" and "suppliers".
            const auto match = api.match(row.method, path.split(u'/', Qt::SkipEmptyParts));
            // Compares the route objects by address, so a row is credited only to the route the
            // router picked. A row for "products/counts" thus does not stand in for a route that
            // takes an id in the same place.
            return match && match->route == route.get();
        });
        if (!covered)
            missing.append(QString::fromLatin1(route->method) + u' ' + route->pattern);
    }
    // All gaps are collected first, so one failure lists every route that still needs a row.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}

// The writes of the other families, each with a body the route takes, in groups each sent over a fresh
// seed (a rate proposal can be decided once).
std::vector<std::vector<Row>> otherWrites()
{
    // The roles follow the work: the driver reports on the delivery, the manager buys from the
    // platform store, the operator edits the platform's catalog and ads. The message template
    // holds "{{name}}", which reaches the server unchanged only while no row captures a value
    // called "name", as the fill step would replace the inner "{name}".
    const char *owner = seed::kOwnerPhone, *manager = seed::kManagerPhone, *employee = seed::kEmployeePhone,
               *driver = seed::kDriverPhone, *operatorPhone = seed::kOperatorPhone;
    const QString main = s(seed::kGroceryMainWarehouse);
    // This order feeds the delivery rows: its id is captured as "order" and put into the body that
    // creates the delivery, which is then assigned, sent on its way by the owner and marked
    // delivered by the driver. Those rows depend on that sequence, as do the cart, checkout and
    // cancel rows.
    const QJsonObject sale { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, main },
        { u"items"_s, line(seed::kRiceVariant, 1.0, 18000.0) } };
    // clang-format off
    return {
        {
            {employee, "POST", u"/me/sync/push"_s, QJsonObject{{u"orders"_s, QJsonArray{QJsonObject{{u"clientRef"_s, newRef()}, {u"warehouseId"_s, main}, {u"items"_s, line(seed::kRiceVariant, 1.0, 18000.0)}}}}}, 200, object({u"results"_s})},
            {owner, "POST", u"/me/exchange-rate"_s, QJsonObject{{u"sellRate"_s, 15050.5}, {u"buyRate"_s, 14950}}, 201, object()},
            {owner, "POST", u"/me/exchange-rate/"_s + s(seed::kPendingRate) + u"/approve"_s, {}, 200, object()},
            {employee, "POST", u"/me/shifts/open"_s, QJsonObject(), 201, object(), u"shift=id"_s},
            {employee, "POST", u"/me/shifts/{shift}/close"_s, QJsonObject(), 200, object()},
            {owner, "POST", u"/me/sales/orders"_s, sale, 201, object(), u"order=id"_s},
            {owner, "POST", u"/me/logistics/deliveries"_s, QJsonObject{{u"orderId"_s, u"{order}"_s}, {u"deliveryAddress"_s, u"دمشق — المزة"_s}}, 201, object(), u"delivery=id"_s},
            {owner, "POST", u"/me/logistics/deliveries/{delivery}/assign"_s, QJsonObject{{u"driverId"_s, s(seed::kDriverId)}}, 200, object()},
            {owner, "POST", u"/me/logistics/deliveries/{delivery}/status"_s, QJsonObject{{u"status"_s, u"in_transit"_s}}, 200, object()},
            {driver, "POST", u"/me/driver/deliveries/{delivery}/status"_s, QJsonObject{{u"status"_s, u"delivered"_s}}, 200, object()},
            {owner, "POST", u"/me/logistics/deliveries/"_s + s(seed::kFailedDelivery) + u"/reopen"_s, QJsonObject(), 200, object()},
            {driver, "POST", u"/me/driver/location"_s, QJsonObject{{u"lat"_s, 33.5}, {u"lng"_s, 36.3}}, 200, object()},
            {owner, "POST", u"/me/logistics/vehicles"_s, QJsonObject{{u"name"_s, u"سوزوكي"_s}, {u"plate"_s, u"12345"_s}, {u"type"_s, u"car"_s}}, 201, object()},
            {owner, "POST", u"/me/staff/users"_s, QJsonObject{{u"name"_s, u"موظف جديد"_s}, {u"phone"_s, u"+963944000222"_s}, {u"password"_s, u"demo1234"_s}, {u"role"_s, u"company_employee"_s}}, 201, object()},
            {owner, "POST", u"/me/staff/branches"_s, QJsonObject{{u"name"_s, u"فرع المالكي"_s}, {u"phone"_s, u"+963944000223"_s}}, 201, object()},
            {owner, "POST", u"/me/whatsapp/configs"_s, QJsonObject{{u"name"_s, u"فرع"_s}, {u"isActive"_s, true}}, 201, object()},
            {owner, "POST", u"/me/whatsapp/templates"_s, QJsonObject{{u"name"_s, u"ترحيب"_s}, {u"body"_s, u"أهلاً {{name}}"_s}, {u"category"_s, u"utility"_s}}, 201, object()},
            {owner, "POST", u"/me/whatsapp/templates/seed"_s, QJsonObject(), 200, object()},
            {owner, "POST", u"/me/whatsapp/send/text"_s, QJsonObject{{u"configId"_s, s(seed::kWhatsappConfig)}, {u"to"_s, u"+963944000111"_s}, {u"body"_s, u"وصلت طلبيتكم"_s}}, 200, list()},
            {owner, "POST", u"/me/notifications/send"_s, QJsonObject{{u"channel"_s, u"sms"_s}, {u"recipient"_s, u"+963944000111"_s}, {u"templateKey"_s, u"custom"_s}, {u"params"_s, QJsonObject{{u"body"_s, u"أهلاً"_s}}}}, 201, object()},
            {owner, "POST", u"/me/campaigns/broadcast"_s, QJsonObject{{u"channels"_s, QJsonArray{u"sms"_s}}, {u"audience"_s, u"all_active"_s}, {u"message"_s, u"عرض"_s}, {u"dryRun"_s, false}}, 200, object()},
            {owner, "POST", u"/me/campaigns/debt-reminders/bulk"_s, QJsonObject{{u"channels"_s, QJsonArray{u"sms"_s}}, {u"minOutstanding"_s, 0}, {u"dryRun"_s, false}}, 200, object()},
            {owner, "POST", u"/me/ai/conversations"_s, QJsonObject{{u"channel"_s, u"company_dashboard"_s}}, 201, object()},
            {owner, "POST", u"/me/ai/conversations/"_s + s(seed::kAiConversation) + u"/messages"_s, QJsonObject{{u"content"_s, u"كم بعنا اليوم؟"_s}}, 200, object()},
            {owner, "POST", u"/me/ai/knowledge"_s, QJsonObject{{u"title"_s, u"ساعات العمل"_s}, {u"body"_s, u"من التاسعة إلى الخامسة"_s}}, 201, object()},
            {manager, "POST", u"/me/platform-store/cart/items"_s, QJsonObject{{u"productId"_s, s(seed::kStoreRiceProduct)}, {u"quantity"_s, 2}}, 201, object()},
            {manager, "POST", u"/me/platform-store/checkout"_s, QJsonObject{{u"paymentMethod"_s, u"cash_on_delivery"_s}, {u"deliveryAddress"_s, u"دمشق"_s}, {u"contactName"_s, u"سامر"_s}, {u"contactPhone"_s, u"+963944000111"_s}}, 201, object(), u"storeOrder=id"_s},
            {manager, "POST", u"/me/platform-store/orders/{storeOrder}/cancel"_s, QJsonObject(), 200, object()},
            {manager, "POST", u"/me/platform-store/orders/"_s + s(seed::kStoreConfirmedOrder) + u"/pay"_s, QJsonObject{{u"method"_s, u"shamcash"_s}}, 200, object()},
            {manager, "POST", u"/me/platform-store/orders/"_s + s(seed::kStoreDeliveredOrder) + u"/confirm-receipt"_s, QJsonObject{{u"companyWarehouseId"_s, main}}, 200, object()},
            {operatorPhone, "POST", u"/platform/catalog/products"_s, QJsonObject{{u"name"_s, u"منتج المنصة"_s}, {u"purpose"_s, u"both"_s}, {u"basePrice"_s, 1000}}, 201, object(), u"platformProduct=id"_s},
            {operatorPhone, "POST", u"/platform/catalog/products/{platformProduct}/images"_s, {}, 201, object(), {}, true},
            {operatorPhone, "POST", u"/platform/catalog/categories"_s, QJsonObject{{u"name"_s, u"فئة المنصة"_s}}, 201, object()},
            {operatorPhone, "POST", u"/platform/ads"_s, QJsonObject{{u"title"_s, u"إعلان الموسم"_s}}, 201, object(), u"ad=id"_s},
            {operatorPhone, "POST", u"/platform/ads/{ad}/media"_s, {}, 200, object(), {}, true},
            {operatorPhone, "POST", u"/platform/ads/"_s + s(seed::kGroceryAd) + u"/pause"_s, {}, 200, object()},
            {operatorPhone, "POST", u"/platform/ads/"_s + s(seed::kGroceryAd) + u"/publish"_s, {}, 200, object()},
            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/view"_s, {}, 200, object()},
            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/click"_s, QJsonObject{{u"buttonIndex"_s, 0}}, 200, object()},
            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/dismiss"_s, {}, 200, object()},
        },
        {
            {owner, "POST", u"/me/exchange-rate/"_s + s(seed::kPendingRate) + u"/reject"_s, {}, 200, object()},
        },
    };
    // clang-format on
}

// The POST routes that create nothing a second send could double: signing in and its renewal, a PIN
// switch, a password change, a photo read, the driver's periodic position and the ad's counters.
const QStringList kWritesWithoutEffect { u"/auth/login"_s, u"/auth/refresh"_s, u"/auth/pin-switch"_s,
    u"/auth/change-password"_s, u"/me/catalog/products/ai/extract-dates"_s, u"/me/catalog/products/ai/extract-info"_s };

// Every route that writes, sent twice under one Idempotency-Key: the second answer is the first one
// again, replayed by the server without running the route, so nothing is created or moved twice.
TEST_F(EndpointsTest, EveryWriteSentTwiceUnderOneKeyIsDoneOnce)
{
    // The main table forms the first group, and each list from otherWrites() is added as a group
    // of its own.
    std::vector<std::vector<Row>> groups { everyRoute() };
    for (std::vector<Row> &group : otherWrites())
        groups.push_back(std::move(group));
    for (const std::vector<Row> &group : groups) {
        // The reset in SetUp() serves only the first group. The later ones would otherwise start
        // from the stock, orders and customers that the group before them had changed.
        resetData();
        sendEachTwice(group);
    }
}

// No route that writes is left out of the tables above: a new one is either sent twice under a key
// there, or named among the writes without an effect to double.
TEST_F(EndpointsTest, EveryRouteThatWritesIsSentTwiceUnderAKey)
{
    standin::Api api;
    standin::registerAllRoutes(api);
    // Joins the two tables into one list, since a POST route may have its row in either of them.
    // The grouping does not matter here, because nothing is sent.
    std::vector<Row> table = everyRoute();
    for (const std::vector<Row> &group : otherWrites())
        table.insert(table.end(), group.begin(), group.end());
    QStringList missing;
    for (const auto &route : api.routes()) {
        // Looks at POST routes only, the same method that sendEachTwice() repeats. An exempt route
        // is found by its exact pattern, so an entry in that list must be spelled as the route is
        // registered.
        if (route->method != "POST" || kWritesWithoutEffect.contains(route->pattern))
            continue;
        const bool covered = std::any_of(table.begin(), table.end(), [&](const Row &row) {
            // A row that expects a refusal does not count as cover, because sendEachTwice() gives
            // a key only to POST rows expected to answer below 300. The two conditions have to
            // stay in step, or a route could pass here without ever being sent twice.
            if (row.method != "POST" || row.status >= 300)
                return false;
            const QString path = row.path.section(u'?', 0, 0);
            const auto match = api.match(row.method, path.split(u'/', Qt::SkipEmptyParts));
            return match && match->route == route.get();
        });
        // The method is left out of the list because only POST routes get this far.
        if (!covered)
            missing.append(route->pattern);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}

// Runs a table in order and, for each keyed row, sends the same request again and compares the two
// answers. Rows that are not keyed go once, so that the records later rows need are still made,
// changed and deleted. Shapes are not checked here; status, body and the replay header are.
void EndpointsTest::sendEachTwice(const std::vector<Row> &rows)
{
    // Starts empty for each group, so a row cannot use an id captured in another group, whose
    // record is gone after the reset.
    std::map<QString, QString> captured;
    for (const Row &row : rows) {
        const QString path = fill(row.path, captured);
        const std::string where = std::string(row.method.constData()) + ' ' + path.toStdString();
        QJsonValue body = row.body;
        // Placeholders inside a body are needed here, for example "{order}" as the orderId of the
        // delivery. The result is computed once and used by both sends, so the repeated request
        // has the same content.
        if (body.isObject())
            body = QJsonDocument::fromJson(
                fill(QString::fromUtf8(QJsonDocument(body.toObject()).toJson()), captured).toUtf8())
                       .object();
        // A key is meant only for a POST that should succeed and is not exempt. GET, PUT, PATCH
        // and DELETE rows go once without one. The query is cut off first because the exempt list
        // holds bare paths.
        const bool keyed
            = row.method == "POST" && row.status < 300 && !kWritesWithoutEffect.contains(path.section(u'?', 0, 0));
        // Made once per row and outside the lambda, so that both sends carry the same key.
        // Creating it inside would give the second send a new key, and the server would run the
        // route again.
        const QList<std::pair<QByteArray, QByteArray>> headers { { "Idempotency-Key", newRef().toLatin1() } };
        // Reads the row's path, body and headers by reference, so calling it twice sends the
        // identical request.
        const auto send = [&] {
            // An upload always carries the key, even for the two photo-reading routes that are
            // exempt. Those are sent once, so their key is not used a second time.
            if (row.upload)
                return standin().upload(path, kPng, u"photo.png"_s, "image/png", token(s(row.as)), headers);
            return standin().call(row.method, path, body.isNull() ? std::nullopt : std::optional<QJsonValue>(body),
                token(s(row.as)), keyed ? headers : QList<std::pair<QByteArray, QByteArray>>());
        };
        const StandinProcess::Reply first = send();
        // An EXPECT, unlike the check in the single pass over the main table, so one wrong answer
        // does not keep the remaining writes from being tried.
        EXPECT_EQ(first.status, row.status) << where << ": " << first.body.toStdString();
        // Without the expected first answer there is nothing sound to compare a replay with or to
        // capture. Rows that wanted this id keep their placeholder and fail on their own status.
        if (first.status != row.status)
            continue;
        if (keyed) {
            const StandinProcess::Reply again = send();
            EXPECT_EQ(again.status, first.status) << where;
            // The whole body is compared, not just the status, so an answer with a new id or a new
            // time from a second run of the route would show up as a difference.
            EXPECT_EQ(again.body, first.body) << where;
            // Equal bodies alone could also come from a route that gives the same answer each time
            // it runs; the header shows that the server took the answer from its record.
            EXPECT_EQ(again.headers.value("idempotent-replayed"), "true") << where;
            // The first answer must not be marked, which rules out a server that puts the header
            // on every reply.
            EXPECT_FALSE(first.headers.contains("idempotent-replayed")) << where;
        }
        if (!row.capture.isEmpty()) {
            const QStringList parts = row.capture.split(u'=');
            // Taken from the first answer. An empty value is stored without a check here, and the
            // rows that use it then fail on their status.
            captured[parts[0]] = first.object().value(parts[1]).toString();
        }
    }
}

TEST_F(EndpointsTest, EachRouteGroupAdmitsItsRolesOnly)
{
    // One bit for each role, so a set of roles is a sum: O | M | E is 1 + 2 + 4 = 7.
    enum : unsigned { O = 1, M = 2, E = 4, D = 8 };
    struct Case {
        // Appears only in failure messages, to say which group of routes a case stands for.
        const char *group;
        QByteArray method;
        QString path;
        QJsonValue body;
        // The roles that must be let in. A role whose bit is not set has to be refused, so each
        // case checks both sides.
        unsigned allowed;
    };
    // A real order of the grocery, so that roles with access reach an existing record and a
    // refused role gets 403 for its role, not 404 for an unknown id.
    const QString someOrder = as(seed::kOwnerPhone, "GET", u"/me/sales/orders"_s).array().first()[u"id"_s].toString();
    const QString customer = s(seed::kCustomerNearLimit);
    // Enough for a role test: an allowed role may get any status except 401 and 403, including a
    // complaint about missing fields. The cases therefore need no valid data.
    const QJsonObject empty;
    // clang-format off
    const Case cases[] = {
        {"catalog reads", "GET", u"/me/catalog/products"_s, {}, O | M | E | D},
        {"catalog writes", "POST", u"/me/catalog/products"_s, empty, O | M},
        {"attributes", "POST", u"/me/catalog/colors"_s, empty, O | M},
        {"new barcode", "GET", u"/me/catalog/products/barcode/next"_s, {}, O | M},
        {"photo reading", "POST", u"/me/catalog/products/ai/extract-info"_s, empty, O | M},
        {"drug information", "GET", u"/me/catalog/drug-info"_s, {}, O | M | E},
        {"stock levels", "GET", u"/me/inventory/stock/levels?lowOnly=true"_s, {}, O | M | E | D},
        {"stock movements", "POST", u"/me/inventory/stock/movements"_s, empty, O | M | E},
        {"stock counts", "POST", u"/me/inventory/stock/adjust"_s, empty, O | M | E},
        {"reorder settings", "POST", u"/me/inventory/stock/reorder-rule"_s, empty, O | M},
        {"batches", "POST", u"/me/inventory/batches/receive"_s, empty, O | M | E},
        {"warehouse reads", "GET", u"/me/inventory/warehouses"_s, {}, O | M | E | D},
        {"warehouse writes", "POST", u"/me/inventory/warehouses"_s, empty, O | M},
        {"purchase orders", "GET", u"/me/procurement/purchase-orders"_s, {}, O | M},
        {"supplier reads", "GET", u"/me/suppliers"_s, {}, O | M | E},
        {"supplier writes", "POST", u"/me/suppliers"_s, empty, O | M},
        {"order reads", "GET", u"/me/sales/orders"_s, {}, O | M | E | D},
        {"selling", "POST", u"/me/sales/orders"_s, empty, O | M | E},
        {"payments", "POST", u"/me/sales/orders/"_s + someOrder + u"/payments"_s, empty, O | M | E},
        {"cancelling", "POST", u"/me/sales/orders/"_s + someOrder + u"/cancel"_s, {}, O | M},
        {"prescriptions", "GET", u"/me/sales/prescriptions"_s, {}, O | M | E},
        {"customers", "GET", u"/me/customers/"_s + customer + u"/balance"_s, {}, O | M | E},
        {"debt reminders", "POST", u"/me/campaigns/debt-reminder/"_s + customer, QJsonObject{{u"channels"_s, QJsonArray()}}, O | M},
        {"customer accounts", "GET", u"/me/accounting/customers/"_s + customer + u"/ledger"_s, {}, O | M | E},
        {"supplier accounts", "GET", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/ledger"_s, {}, O | M},
        {"financial reports", "GET", u"/me/accounting/reports/summary"_s, {}, O | M},
        {"cash drawer reads", "GET", u"/me/accounting/cash-sessions/current"_s, {}, O | M | E | D},
        {"cash drawer history", "GET", u"/me/accounting/cash-sessions"_s, {}, O | M | E | D},
        {"cash drawer writes", "POST", u"/me/accounting/cash-sessions/open"_s, empty, O | M | E},
        {"expenses", "POST", u"/me/accounting/expenses"_s, empty, O | M},
        {"dashboard", "GET", u"/me/analytics/summary"_s, {}, O | M | E | D},
        {"sales reports", "GET", u"/me/analytics/sales/by-category"_s, {}, O | M},
    };
    // clang-format on
    const std::pair<unsigned, const char *> roles[] = { { O, seed::kOwnerPhone }, { M, seed::kManagerPhone },
        { E, seed::kEmployeePhone }, { D, seed::kDriverPhone } };
    for (const Case &c : cases) {
        // The roles take turns on the same data, owner first. Once the owner has cancelled the
        // order, the manager's attempt may be turned down because of the order's state, and that
        // still counts as being let in.
        for (const auto &[role, phone] : roles) {
            const auto reply = as(phone, c.method, c.path, c.body);
            // With allowed = 7, the employee gives 7 & 4 = 4 and must be let in, while the driver
            // gives 7 & 8 = 0 and must be refused.
            if (c.allowed & role) {
                EXPECT_NE(reply.status, 403) << c.group << " refused " << phone << ": " << reply.body.toStdString();
                // Checked apart from 403, since a token that was not accepted would also avoid a
                // 403 without showing anything about roles.
                EXPECT_NE(reply.status, 401) << c.group << ' ' << phone;
            } else {
                EXPECT_EQ(reply.status, 403) << c.group << " let " << phone << " in: " << reply.status;
                // The exact text ties the 403 to the role check, so a refusal for some other
                // reason does not pass for it.
                EXPECT_EQ(reply.message(), u"ليست لديك صلاحية لهذا الإجراء"_s) << c.group;
            }
        }
    }
}

TEST_F(EndpointsTest, AnotherCompanysIdsAreUnknown)
{
    // Ids of the grocery (and of the pharmacy and the mobile shop) named by the other company's owner.
    const QString order
        = as(seed::kOwnerPhone, "GET", u"/me/sales/orders?paymentStatus=unpaid"_s).array().first()[u"id"_s].toString();
    // Any pending payment will do. The loops run to the end without a break, so the last one found
    // is kept, and it stays empty if there is none.
    QString pendingPayment;
    for (const QJsonValue &o : as(seed::kOwnerPhone, "GET", u"/me/sales/orders"_s).array()) {
        for (const QJsonValue &p : o[u"payments"_s].toArray()) {
            if (p[u"status"_s].toString() == u"pending"_s)
                pendingPayment = p[u"id"_s].toString();
        }
    }
    // Comes from the pharmacy, since prescriptions are listed for that shop, so the cases below
    // cover ids of more than one foreign company.
    const QString prescription
        = as(seed::kPharmacyOwnerPhone, "GET", u"/me/sales/prescriptions"_s).array().first()[u"id"_s].toString();
    const QString session
        = as(seed::kOwnerPhone, "GET", u"/me/accounting/cash-sessions"_s).array().first()[u"id"_s].toString();
    // An empty id would leave its segment out of the path, and a 404 for such a path would say
    // nothing about who owns the record.
    ASSERT_FALSE(order.isEmpty());
    ASSERT_FALSE(pendingPayment.isEmpty());

    const QString main = s(seed::kGroceryMainWarehouse), rice = s(seed::kRiceVariant);
    // The other company also needs an order of its own. With a valid order in the path, the cases
    // that put a grocery customer or order in the body can only be turned down because of the
    // body.
    const QString ownOrder = as(seed::kOtherOwnerPhone, "POST", u"/me/sales/orders"_s,
        QJsonObject { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, s(seed::kOtherWarehouse) },
            { u"items"_s, line(seed::kOtherVariant, 1, 350000) } })
                                 .object()
                                 .value(u"id"_s)
                                 .toString();
    ASSERT_FALSE(ownOrder.isEmpty());
    // The caller is the same for every case, so only the request is listed. The first part of the
    // list puts the foreign id in the path, the second in the body or the query.
    struct Case {
        QByteArray method;
        QString path;
        QJsonValue body;
    };
    // Sent where a known id would lead to a check of the fields. Expecting 404 for it also fixes
    // the order of the checks: the record is looked up before missing fields are complained about.
    const QJsonObject empty;
    // clang-format off
    const Case cases[] = {
        // in the path
        {"GET", u"/me/catalog/products/"_s + s(seed::kRiceProduct), {}},
        {"PATCH", u"/me/catalog/products/"_s + s(seed::kRiceProduct), QJsonObject{{u"name"_s, u"أرز"_s}}},
        {"POST", u"/me/catalog/products/"_s + s(seed::kRiceProduct) + u"/variants"_s, empty},
        {"PATCH", u"/me/catalog/products/variants/"_s + rice, empty},
        {"DELETE", u"/me/catalog/products/variants/"_s + rice, {}},
        {"PATCH", u"/me/catalog/categories/"_s + s(seed::kGroceryCategory), empty},
        {"DELETE", u"/me/catalog/colors/col-black"_s, {}},
        {"PATCH", u"/me/catalog/sizes/sz-grocery-1l"_s, empty},
        {"DELETE", u"/me/catalog/models/"_s + s(seed::kModel), {}},
        {"PUT", u"/me/catalog/drug-info/"_s + s(seed::kPrescriptionProduct), empty},
        {"PATCH", u"/me/inventory/warehouses/"_s + main, empty},
        {"POST", u"/me/procurement/purchase-orders/"_s + s(seed::kPendingPurchaseOrder) + u"/confirm"_s, {}},
        {"POST", u"/me/procurement/purchase-orders/"_s + s(seed::kSentPurchaseOrder) + u"/receive"_s, {}},
        {"PATCH", u"/me/suppliers/"_s + s(seed::kSupplier), empty},
        {"GET", u"/me/sales/orders/"_s + order, {}},
        {"POST", u"/me/sales/orders/"_s + order + u"/cancel"_s, {}},
        {"POST", u"/me/sales/orders/"_s + order + u"/fulfill"_s, {}},
        {"POST", u"/me/sales/orders/"_s + order + u"/payments"_s, QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 1000}}},
        {"POST", u"/me/sales/orders/"_s + order + u"/assign-customer"_s, QJsonObject{{u"name"_s, u"سامي"_s}}},
        {"POST", u"/me/sales/payments/"_s + pendingPayment + u"/confirm"_s, {}},
        {"DELETE", u"/me/sales/prescriptions/"_s + prescription, {}},
        {"GET", u"/me/customers/"_s + s(seed::kCustomerNearLimit) + u"/balance"_s, {}},
        {"GET", u"/me/customers/"_s + s(seed::kCustomerNearLimit) + u"/orders"_s, {}},
        {"POST", u"/me/campaigns/debt-reminder/"_s + s(seed::kCustomerNearLimit), empty},
        {"GET", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/ledger"_s, {}},
        {"POST", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/collection"_s, QJsonObject{{u"amount"_s, 1000}}},
        {"GET", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/ledger"_s, {}},
        {"POST", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/payment"_s, QJsonObject{{u"amount"_s, 1000}}},
        {"POST", u"/me/accounting/cash-sessions/"_s + session + u"/close"_s, QJsonObject{{u"countedCash"_s, 0}}},
        // in the body or the query
        {"POST", u"/me/inventory/stock/movements"_s,
         QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, rice}, {u"type"_s, u"receipt"_s}, {u"quantityChange"_s, 1}}},
        {"POST", u"/me/inventory/stock/adjust"_s,
         QJsonObject{{u"warehouseId"_s, s(seed::kOtherWarehouse)}, {u"variantId"_s, rice}, {u"quantity"_s, 1}}},
        {"POST", u"/me/inventory/batches/receive"_s,
         QJsonObject{{u"warehouseId"_s, s(seed::kOtherWarehouse)}, {u"variantId"_s, s(seed::kMilkVariant)}, {u"batchNumber"_s, u"X"_s},
                     {u"expiryDate"_s, u"2030-01-01"_s}, {u"quantity"_s, 1}}},
        {"POST", u"/me/catalog/products"_s, QJsonObject{{u"name"_s, u"مقلاة"_s}, {u"categoryId"_s, s(seed::kGroceryCategory)}}},
        {"POST", u"/me/catalog/products"_s, QJsonObject{{u"name"_s, u"مقلاة"_s}, {u"supplierId"_s, s(seed::kSupplier)}}},
        {"POST", u"/me/sales/orders"_s,
         QJsonObject{{u"clientRef"_s, newRef()}, {u"warehouseId"_s, main}, {u"items"_s, line(seed::kOtherVariant, 1, 1000)}}},
        {"POST", u"/me/sales/orders/"_s + ownOrder + u"/assign-customer"_s, QJsonObject{{u"storeCustomerId"_s, s(seed::kCustomerNearLimit)}}},
        {"POST", u"/me/sales/orders/"_s + ownOrder + u"/payments"_s,
         QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 1000}, {u"orderId"_s, order}}},
        {"POST", u"/me/sales/prescriptions"_s, QJsonObject{{u"doctorName"_s, u"د. سامي"_s}, {u"storeCustomerId"_s, s(seed::kCustomerNearLimit)}}},
        {"POST", u"/me/accounting/expenses"_s, QJsonObject{{u"categoryId"_s, s(seed::kExpenseCategory)}, {u"amount"_s, 1000}}},
        {"GET", u"/me/analytics/sales/by-product?productId="_s + s(seed::kRiceProduct) + u"&startDate=2026-01-01&endDate=2026-01-02"_s, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto reply = as(seed::kOtherOwnerPhone, c.method, c.path, c.body);
        // It must be 404 and not 403, so the answer does not reveal that the id exists in another
        // company.
        EXPECT_EQ(reply.status, 404) << c.method.constData() << ' ' << c.path.toStdString() << ": "
                                     << reply.body.toStdString();
        // A 404 also has to carry a text that can be shown to the user.
        EXPECT_FALSE(reply.message().isEmpty());
    }
    // Nothing of the grocery moved.
    const auto still = as(seed::kOwnerPhone, "GET", u"/me/sales/orders/"_s + order);
    // The cases tried to cancel, fulfill and pay this order. Its status is read again as the
    // grocery's owner, because a route could answer 404 and still have changed the record.
    EXPECT_EQ(still.object().value(u"status"_s).toString(), u"confirmed"_s);
    // One case tried to rename this product to the shorter "أرز", so the full seeded name shows
    // that the change was not made.
    EXPECT_EQ(as(seed::kOwnerPhone, "GET", u"/me/catalog/products/"_s + s(seed::kRiceProduct))
                  .object()
                  .value(u"name"_s)
                  .toString(),
        u"أرز مصري 1 كغ"_s);
}

TEST_F(EndpointsTest, MissingOrMalformedFieldsAreRefusedWithAClearMessage)
{
    // One request with a single thing wrong, together with the exact answer it must get.
    // Everything else in the request has to be acceptable, or another check would speak first with
    // a different message.
    struct Case {
        QByteArray method;
        QString path;
        // The values sit at or past a limit. Production and expiry on the same day are refused
        // because expiry has to come later. A dollar price of 1e308 is a valid double, but its
        // largest value is about 1.8e308, so converting at any rate of 2 or more overflows it.
        QJsonObject body;
        // 422 stands for a field that is wrong in itself, and 409 for a request that clashes with
        // stored data: a barcode already in use, a category that still has products, a purchase
        // order already received.
        int status;
        // Compared word for word, so a change to the server's wording has to be made here too.
        // Some texts hold seed values, such as the debt of 180000.00 that the collection of 1e9
        // exceeds.
        QString message;
    };
    const QString main = s(seed::kGroceryMainWarehouse);
    // clang-format off
    const Case cases[] = {
        {"POST", u"/me/catalog/products"_s, QJsonObject{{u"name"_s, u"س"_s}}, 422, u"اسم المنتج مطلوب (حرفان على الأقل)"_s},
        {"POST", u"/me/catalog/products"_s, QJsonObject{{u"name"_s, u"زيت"_s}, {u"basePrice"_s, u"12"_s}}, 422, u"سعر البيع غير صالح"_s},
        {"POST", u"/me/catalog/products"_s,
         QJsonObject{{u"name"_s, u"زيت"_s}, {u"pricingCurrency"_s, u"USD"_s}, {u"pricePinned"_s, true}, {u"basePrice"_s, 1e308}}, 422,
         u"السعر بالدولار أكبر من أن يُحوَّل إلى الليرة"_s},
        {"PATCH", u"/me/catalog/products/prd-tea"_s, QJsonObject{{u"basePrice"_s, 1e308}}, 422, u"السعر بالدولار أكبر من أن يُحوَّل إلى الليرة"_s},
        {"PATCH", u"/me/catalog/products/"_s + s(seed::kCoffeeProduct), QJsonObject{{u"costPrice"_s, 1e308}}, 422,
         u"السعر بالدولار أكبر من أن يُحوَّل إلى الليرة"_s},
        {"POST", u"/me/catalog/products"_s,
         QJsonObject{{u"name"_s, u"زيت"_s}, {u"productionDate"_s, u"2026-05-01"_s}, {u"expiryDate"_s, u"2026-05-01"_s}}, 422,
         u"تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"_s},
        {"POST", u"/me/catalog/products"_s, QJsonObject{{u"name"_s, u"زيت"_s}, {u"barcode"_s, u"6291000000011"_s}}, 409,
         u"الباركود «6291000000011» مستخدم لمنتج آخر"_s},
        {"POST", u"/me/catalog/categories"_s, QJsonObject{{u"name"_s, u"فئة"_s}, {u"sortOrder"_s, 1.5}}, 422, u"ترتيب الفرز يجب أن يكون عدداً صحيحاً"_s},
        {"PATCH", u"/me/catalog/categories/"_s + s(seed::kGroceryCategory), QJsonObject{{u"parentId"_s, s(seed::kGroceryCategory)}}, 422,
         u"لا يمكن أن تكون الفئة أمّاً لنفسها أو لإحدى أمّهاتها"_s},
        {"DELETE", u"/me/catalog/categories/"_s + s(seed::kGroceryCategory), {}, 409, u"لا يمكن حذف فئة فيها منتجات؛ انقل منتجاتها أولاً"_s},
        {"POST", u"/me/inventory/stock/movements"_s,
         QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, s(seed::kRiceVariant)}, {u"type"_s, u"receipt"_s}}, 422, u"الكمية مطلوب"_s},
        {"POST", u"/me/inventory/stock/movements"_s,
         QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, s(seed::kRiceVariant)}, {u"type"_s, u"theft"_s}, {u"quantityChange"_s, 1}}, 422,
         u"قيمة غير صالحة: نوع الحركة"_s},
        {"POST", u"/me/inventory/stock/movements"_s, QJsonObject{{u"variantId"_s, s(seed::kRiceVariant)}}, 422, u"المستودع مطلوب"_s},
        {"POST", u"/me/inventory/batches/receive"_s,
         QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, s(seed::kRiceVariant)}, {u"batchNumber"_s, u"R-1"_s}, {u"expiryDate"_s, u"2030-01-01"_s},
                     {u"quantity"_s, 5}},
         422, u"هذا المنتج لا يُتتبَّع بالدفعات"_s},
        {"POST", u"/me/sales/orders/"_s + u"{order}"_s + u"/payments"_s, QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 0}}, 422,
         u"المبلغ يجب أن يكون أكبر من صفر"_s},
        {"POST", u"/me/sales/orders/"_s + u"{order}"_s + u"/payments"_s, QJsonObject{{u"method"_s, u"cheque"_s}, {u"amount"_s, 10}}, 422,
         u"قيمة غير صالحة: طريقة الدفع"_s},
        {"POST", u"/me/customers"_s, QJsonObject{{u"name"_s, u"عميل"_s}, {u"phone"_s, u"+963+944111"_s}}, 422, u"رقم الجوال غير صالح"_s},
        {"POST", u"/me/sales/prescriptions"_s, QJsonObject{{u"patientName"_s, u"مريض"_s}}, 422, u"أدخل اسم الطبيب أو رقم الوصفة على الأقل."_s},
        {"POST", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/collection"_s, QJsonObject{{u"amount"_s, 1e9}}, 422,
         u"المبلغ أكبر من دين العميل (180000.00)"_s},
        {"POST", u"/me/accounting/cash-sessions/open"_s, QJsonObject{{u"openingFloat"_s, -1}}, 422, u"قيمة غير صالحة: الرصيد الافتتاحي"_s},
        {"POST", u"/me/accounting/expenses"_s, QJsonObject{{u"categoryId"_s, s(seed::kExpenseCategory)}, {u"amount"_s, 10}, {u"paymentMethod"_s, u"iou"_s}},
         422, u"قيمة غير صالحة: طريقة الدفع"_s},
        {"POST", u"/me/procurement/purchase-orders/po-grocery-received/cancel"_s, {}, 409, u"لا يمكن ذلك لأمر شراء حالته «مُستَلَم»"_s},
    };
    // clang-format on
    const QString order = as(seed::kOwnerPhone, "GET", u"/me/sales/orders"_s).array().first()[u"id"_s].toString();
    // All cases run as the grocery's owner, who is allowed to call these routes, so the answer is
    // about the fields and not the role. Each request is meant to be refused, which leaves the
    // data as it was for the next one.
    for (const Case &c : cases) {
        // The cases hold the text "{order}" because the order's id is only known at run time.
        // replace() edits in place and the case is const, so it works on a copy; a path without
        // the placeholder comes through unchanged.
        const QString path = QString(c.path).replace(u"{order}"_s, order);
        // The body field is always an object here, so a DELETE has to be given an explicit null
        // value to go out without a body. Any other method sends its object, even an empty one, as
        // the purchase order cancellation does.
        const auto reply
            = as(seed::kOwnerPhone, c.method, path, c.method == "DELETE" ? QJsonValue() : QJsonValue(c.body));
        EXPECT_EQ(reply.status, c.status)
            << c.method.constData() << ' ' << path.toStdString() << ": " << reply.body.toStdString();
        // Checked even when the status was wrong, so the report shows which rule answered instead
        // of the expected one.
        EXPECT_EQ(reply.message(), c.message) << path.toStdString();
    }
}
