// What a write changes on the server against what the program says it changed: every route that writes,
// sent to the real stand-in with the shop's lists (and the operator's) read before and after it. Each list
// that changed must be of a kind that kindsWrittenBy names for the write's path, or the pages that show it
// would go on showing it as it was.
#include "api.h"
#include "seed_ids.h"
#include "seed_ids_ads.h"
#include "seed_ids_store.h"
#include "state/record_changes.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {

using K = RecordKind;

// The one image body that all the uploads in the groups send; send() adds the file name and the
// type.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

// Says whose token a list is read with. read() turns Owner and Driver into the users named by the
// group, and Operator into the one operator of the seed.
enum class Reader { Owner, Driver, Operator };

// A list a page shows, read whole, and the kinds of record whose news has it loaded again: the kind of the
// records it holds, or for a page of figures, the kinds that page follows.
struct List {
    // The path as requested, with its query where the route takes one, such as the days for
    // expiring batches.
    QString path;
    // A set of bits. A write that changes this list is covered when it names at least one of them,
    // so a page of figures that follows orders, expenses and cash sessions needs just one of the
    // three.
    RecordKinds kinds;
    Reader reader = Reader::Owner;
};

// The table is built on the first call and shared afterwards. Its order carries meaning: read()
// returns one reply per row in the same position, so before[i], after[i] and lists()[i] speak of
// the same list. A new row needs no other change, but it adds a request to every read, and a read
// follows every write.
const std::vector<List> &lists()
{
    // clang-format off
    static const std::vector<List> all = {
        {u"/me/company"_s, K::company},
        {u"/me/exchange-rate"_s, K::rates},
        {u"/me/exchange-rate/history"_s, K::rates},
        {u"/me/exchange-rate/pending"_s, K::rates},
        {u"/me/shifts"_s, K::shifts},
        {u"/me/catalog/categories"_s, K::categories},
        {u"/me/catalog/colors"_s, K::attributes},
        {u"/me/catalog/sizes"_s, K::attributes},
        {u"/me/catalog/models"_s, K::attributes},
        {u"/me/catalog/products"_s, K::products},
        {u"/me/catalog/products/counts"_s, K::products},
        {u"/me/catalog/drug-info"_s, K::products},
        {u"/me/catalog/platform/products"_s, K::products}, // followed for the products taken from it
        {u"/me/catalog/platform/categories"_s, K::platformCategories},
        {u"/me/inventory/stock/levels"_s, K::stock},
        {u"/me/inventory/stock/movements"_s, K::stock},
        {u"/me/inventory/batches"_s, K::batches},
        {u"/me/inventory/batches/expiring?days=60"_s, K::batches},
        {u"/me/inventory/warehouses"_s, K::warehouses},
        {u"/me/procurement/purchase-orders"_s, K::purchaseOrders},
        {u"/me/suppliers"_s, K::suppliers},
        {u"/me/sales/orders"_s, K::orders},
        {u"/me/sales/prescriptions"_s, K::prescriptions},
        {u"/me/customers"_s, K::customers},
        // The financial dashboard's figures.
        {u"/me/accounting/reports/summary"_s, K::orders | K::expenses | K::cashSessions},
        {u"/me/accounting/reports/profit-loss?startDate=2000-01-01T00:00:00.000Z&endDate=2100-01-01T00:00:00.000Z"_s,
         K::orders | K::expenses | K::cashSessions},
        {u"/me/accounting/cash-sessions"_s, K::cashSessions},
        {u"/me/accounting/cash-sessions/current"_s, K::cashSessions},
        {u"/me/accounting/expenses"_s, K::expenses},
        {u"/me/accounting/expenses/categories"_s, K::expenses},
        {u"/me/logistics/deliveries"_s, K::deliveries},
        {u"/me/logistics/deliveries/drivers"_s, K::staff}, // the staff who drive
        {u"/me/logistics/vehicles"_s, K::vehicles},
        {u"/me/logistics/vehicles/available"_s, K::vehicles},
        {u"/me/driver/deliveries?all=true"_s, K::deliveries, Reader::Driver},
        {u"/me/staff/users"_s, K::staff},
        {u"/me/staff/pin-users"_s, K::staff},
        {u"/me/staff/branches"_s, K::branches},
        {u"/me/whatsapp/status"_s, K::messages},
        {u"/me/whatsapp/configs"_s, K::messages},
        {u"/me/whatsapp/templates"_s, K::messages},
        {u"/me/whatsapp/logs"_s, K::messages},
        {u"/me/notifications"_s, K::messages},
        {u"/me/notifications/templates"_s, K::messages},
        {u"/me/ai/knowledge"_s, K::knowledge},
        // The wholesale store's page shows its goods with the cart, and the checkout its credit.
        {u"/me/platform-store/catalog"_s, K::storeCart},
        {u"/me/platform-store/catalog/categories"_s, K::storeCart},
        {u"/me/platform-store/cart"_s, K::storeCart},
        {u"/me/platform-store/credit"_s, K::storeCart},
        {u"/me/platform-store/orders"_s, K::storeOrders},
        {u"/platform/ads"_s, K::ads, Reader::Operator},
        {u"/companies"_s, K::companies, Reader::Operator},
        {u"/platform/catalog/products"_s, K::platformProducts, Reader::Operator},
        {u"/platform/catalog/categories"_s, K::platformCategories, Reader::Operator},
    };
    // clang-format on
    return all;
}

// Turns a set of kinds into text for the failure message. The names come out in the order of the
// table and not of the expression: orders, expenses and cashSessions together print as
// orders|cashSessions|expenses.
QString kindNames(RecordKinds kinds)
{
    // A new RecordKind needs a row here as well. A kind without one is left out of the message,
    // and a set made of that kind alone would print as none.
    static const std::pair<RecordKind, const char *> names[] = { { K::products, "products" },
        { K::categories, "categories" }, { K::attributes, "attributes" }, { K::stock, "stock" },
        { K::batches, "batches" }, { K::warehouses, "warehouses" }, { K::purchaseOrders, "purchaseOrders" },
        { K::suppliers, "suppliers" }, { K::customers, "customers" }, { K::orders, "orders" },
        { K::prescriptions, "prescriptions" }, { K::cashSessions, "cashSessions" }, { K::expenses, "expenses" },
        { K::deliveries, "deliveries" }, { K::vehicles, "vehicles" }, { K::staff, "staff" },
        { K::branches, "branches" }, { K::messages, "messages" }, { K::knowledge, "knowledge" },
        { K::company, "company" }, { K::rates, "rates" }, { K::shifts, "shifts" }, { K::storeCart, "storeCart" },
        { K::storeOrders, "storeOrders" }, { K::ads, "ads" }, { K::companies, "companies" },
        { K::platformProducts, "platformProducts" }, { K::platformCategories, "platformCategories" } };
    QStringList out;
    for (const auto &[kind, name] : names) {
        if (kinds & kind)
            out << QString::fromLatin1(name);
    }
    // This is what the message shows for a path that kindsWrittenBy gives no kinds for.
    return out.isEmpty() ? u"none"_s : out.join(u'|');
}

// One write as the program sends it. "{name}" in the path or the body is a value an earlier write of
// the group captured ("name=key" or "name=key/0/key": where in the reply it is).
struct Write {
    // The phone number of the user who sends the write. The fixture uses it as the key to that
    // user's token.
    const char *as;
    QByteArray method;
    QString path;
    // Values are filled in only when the body is an object. An empty object is not the same as
    // null: it is sent as a body with no fields, while null sends no body.
    QJsonValue body = {}; // null: no body
    // Left empty when no later write needs anything from the reply. Once set, the value it points
    // to must exist and be a non-empty string, or the test stops at this write.
    QString capture = {};
    // Sends kPng as a file in place of the body, which is then ignored.
    bool upload = false;
};

// Writes sent in order over a fresh seed, with the lists of one shop read around each.
struct Group {
    // The shop's owner, by phone number. The lists marked Owner are read as this user, so this
    // decides which shop is watched even when the operator does the writing.
    const char *owner;
    const char *driver; // none: the shop has no driver's list to read
    // The order matters twice over: a write may use values captured by earlier ones, and many
    // depend on what earlier ones did, as closing a shift depends on its opening.
    std::vector<Write> writes;
};

// Gives an order its own reference. An order that reused one would be taken for a repeat and
// change nothing, and its write would then test nothing.
QString newRef()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An order's items as a list with a single line, which is all that the sales below need.
QJsonArray line(const char *variant, double quantity, double price)
{
    return QJsonArray { QJsonObject {
        { u"variantId"_s, s(variant) }, { u"quantity"_s, quantity }, { u"unitPrice"_s, price } } };
}

// Builds a sale with no payment and no customer; the callers add these where the write is about
// them. The warehouse is a parameter because the reordering groups sell from the branch and the
// others from the main one.
QJsonObject sale(const QString &warehouse, const char *variant, double quantity, double price)
{
    return { { u"clientRef"_s, newRef() }, { u"warehouseId"_s, warehouse },
        { u"items"_s, line(variant, quantity, price) } };
}

// Returns the base with the extra fields added, and a field present in both takes the value from
// more. The base is passed by value, so one object such as rice can serve several writes: adding a
// quantity for one of them does not carry over to the next.
QJsonObject with(QJsonObject base, const QJsonObject &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Every write route, over the grocery unless the group says another shop.
std::vector<Group> groups()
{
    // The phone numbers stand for the users throughout the groups. Within a group a record is
    // mostly created, changed and then deleted through its captured id, so moving a write can
    // leave a later one without its value. Writes that exclude each other go into separate groups:
    // the pending rate is approved in the first and rejected in the second, each from a fresh
    // seed.
    const char *owner = seed::kOwnerPhone, *manager = seed::kManagerPhone, *employee = seed::kEmployeePhone,
               *driver = seed::kDriverPhone, *op = seed::kOperatorPhone, *pharmacy = seed::kPharmacyOwnerPhone;
    const QString main = s(seed::kGroceryMainWarehouse), branch = s(seed::kGroceryBranchWarehouse);
    const QString juice = u"var-juice-1l"_s; // of the size "1 L"
    // The warehouse and variant that the stock routes ask for. Each write adds its own fields
    // through with().
    const QJsonObject rice { { u"warehouseId"_s, main }, { u"variantId"_s, s(seed::kRiceVariant) } };
    // The same product in the branch, used by the reordering groups at the end.
    const QJsonObject branchRice { { u"warehouseId"_s, branch }, { u"variantId"_s, s(seed::kRiceVariant) } };
    // Built once, so its clientRef is fixed from here on. It is sent a single time, in the first
    // group.
    QJsonObject sold = sale(main, seed::kRiceVariant, 2, 18000);
    // The sale comes to 2 x 18000 = 36000 and 10000 is paid at once. That leaves 26000, enough for
    // the two later payments of 5000 and 3000 on the same order, after which 18000 is still due.
    sold.insert(u"payments"_s, QJsonArray { QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 10000.0 } } });
    // Comes to 1.5 x 12500 = 18750 with nothing paid, so the full amount is charged to the
    // customer named on the next line. The order is cancelled right after it is made.
    QJsonObject onAccount = sale(main, seed::kSugarVariant, 1.5, 12500);
    onAccount.insert(u"storeCustomerId"_s, s(seed::kCustomerWithRoom));

    // clang-format off
    std::vector<Group> all = {
        // A day of the grocery. Its drawer stays open through it, so what moves cash shows there.
        {owner, driver, {
            {employee, "POST", u"/me/accounting/cash-sessions/open"_s, QJsonObject{{u"openingFloat"_s, 100000.0}}, u"session=id"_s},
            {employee, "POST", u"/me/shifts/open"_s, QJsonObject(), u"shift=id"_s},
            {employee, "POST", u"/me/shifts/{shift}/close"_s, QJsonObject()},
            {owner, "PATCH", u"/me/company"_s, QJsonObject{{u"contactEmail"_s, u"office@yasmin-market.sy"_s}}},
            {owner, "PATCH", u"/me/company/currency-settings"_s, QJsonObject{{u"sypRoundingUnit"_s, 500}}},
            {owner, "POST", u"/me/exchange-rate"_s, QJsonObject{{u"sellRate"_s, 15050.5}, {u"buyRate"_s, 14950}}},
            {owner, "POST", u"/me/exchange-rate/"_s + s(seed::kPendingRate) + u"/approve"_s},

            {owner, "POST", u"/me/catalog/categories"_s, QJsonObject{{u"name"_s, u"معلّبات"_s}, {u"sortOrder"_s, 5}, {u"isActive"_s, true}}, u"cat=id"_s},
            {owner, "PATCH", u"/me/catalog/categories/{cat}"_s, QJsonObject{{u"name"_s, u"معلّبات وأغذية"_s}}},
            {owner, "POST", u"/me/catalog/categories/{cat}/image"_s, {}, {}, true},
            {owner, "DELETE", u"/me/catalog/categories/{cat}"_s},
            {owner, "PATCH", u"/me/catalog/categories/"_s + s(seed::kGroceryCategory), QJsonObject{{u"name"_s, u"مواد أساسية"_s}}},
            {owner, "POST", u"/me/catalog/sizes"_s, QJsonObject{{u"name"_s, u"2 ل"_s}, {u"sortOrder"_s, 3}}, u"size=id"_s},
            {owner, "PATCH", u"/me/catalog/sizes/{size}"_s, QJsonObject{{u"sortOrder"_s, 4}}},
            {owner, "DELETE", u"/me/catalog/sizes/{size}"_s},
            {owner, "POST", u"/me/catalog/models"_s, QJsonObject{{u"name"_s, u"موديل الموسم"_s}}, u"model=id"_s},
            {owner, "PATCH", u"/me/catalog/models/{model}"_s, QJsonObject{{u"name"_s, u"موديل الشتاء"_s}}},
            {owner, "DELETE", u"/me/catalog/models/{model}"_s},
            {owner, "PATCH", u"/me/catalog/models/"_s + s(seed::kModel), QJsonObject{{u"name"_s, u"علامة البيت"_s}}},

            {owner, "POST", u"/me/catalog/products"_s,
             QJsonObject{{u"name"_s, u"عدس أحمر 1 كغ"_s}, {u"sku"_s, u"GR-LENTIL"_s}, {u"barcode"_s, u"6291000000097"_s},
                         {u"categoryId"_s, s(seed::kGroceryCategory)}, {u"basePrice"_s, 14000.0}, {u"costPrice"_s, 11000.0},
                         {u"initialQuantity"_s, 12.0}, {u"warehouseId"_s, main}},
             u"product=id"_s},
            {owner, "PATCH", u"/me/catalog/products/{product}"_s, QJsonObject{{u"description"_s, u"عدس مجروش"_s}}},
            {owner, "POST", u"/me/catalog/products/{product}/images"_s, {}, u"image=id"_s, true},
            {owner, "DELETE", u"/me/catalog/products/images/{image}"_s},
            {owner, "POST", u"/me/catalog/products/ai/extract-dates"_s, {}, {}, true},
            {owner, "POST", u"/me/catalog/products/ai/extract-info"_s, {}, {}, true},
            {owner, "POST", u"/me/catalog/products/{product}/variants"_s,
             QJsonObject{{u"sizeId"_s, u"sz-grocery-1l"_s}, {u"sku"_s, u"GR-LENTIL-1L"_s}, {u"priceOverride"_s, 26000.0}, {u"isActive"_s, true}},
             u"variant=id"_s},
            {owner, "PATCH", u"/me/catalog/products/variants/{variant}"_s, QJsonObject{{u"priceOverride"_s, 25000.0}}},
            {owner, "DELETE", u"/me/catalog/products/variants/{variant}"_s},
            {owner, "DELETE", u"/me/catalog/products/{product}"_s},
            {owner, "POST", u"/me/catalog/platform/products/"_s + s(seed::kStoreTemplateProduct) + u"/adopt"_s,
             QJsonObject{{u"basePrice"_s, 15000}, {u"initialQuantity"_s, 3}, {u"variants"_s, QJsonArray()}}},

            {owner, "POST", u"/me/inventory/stock/movements"_s, with(rice, {{u"type"_s, u"receipt"_s}, {u"quantityChange"_s, 5}})},
            {owner, "POST", u"/me/inventory/stock/adjust"_s, with(rice, {{u"quantity"_s, 100}})},
            {owner, "POST", u"/me/inventory/stock/reorder-point"_s, with(rice, {{u"reorderPoint"_s, 10}})},
            {owner, "POST", u"/me/inventory/stock/reorder-rule"_s, with(rice, {{u"reorderPoint"_s, 12}, {u"reorderQuantity"_s, 30}})},
            {owner, "POST", u"/me/inventory/batches/receive"_s,
             QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, s(seed::kMilkVariant)}, {u"batchNumber"_s, u"M-900"_s},
                         {u"expiryDate"_s, u"2030-01-31"_s}, {u"quantity"_s, 24.0}, {u"costPrice"_s, 7000.0}}},
            {owner, "POST", u"/me/inventory/warehouses"_s, QJsonObject{{u"name"_s, u"مستودع الميدان"_s}, {u"address"_s, u"الميدان"_s}}, u"warehouse=id"_s},
            {owner, "PATCH", u"/me/inventory/warehouses/{warehouse}"_s, QJsonObject{{u"isActive"_s, false}}},
            {owner, "DELETE", u"/me/inventory/warehouses/{warehouse}"_s},
            {owner, "PATCH", u"/me/inventory/warehouses/"_s + branch, QJsonObject{{u"name"_s, u"مستودع المالكي"_s}}},

            {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kPendingPurchaseOrder) + u"/confirm"_s},
            {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kSentPurchaseOrder) + u"/receive"_s},
            {owner, "POST", u"/me/procurement/purchase-orders/"_s + s(seed::kPendingPurchaseOrder) + u"/cancel"_s},
            {owner, "POST", u"/me/suppliers"_s, QJsonObject{{u"name"_s, u"مطاحن حلب"_s}, {u"phone"_s, u"+963215551234"_s}}, u"supplier=id"_s},
            {owner, "PATCH", u"/me/suppliers/{supplier}"_s, QJsonObject{{u"preferredChannel"_s, u"sms"_s}}},
            {owner, "DELETE", u"/me/suppliers/{supplier}"_s},
            {owner, "PATCH", u"/me/suppliers/"_s + s(seed::kSupplier), QJsonObject{{u"name"_s, u"شركة الغذاء"_s}}},

            {employee, "POST", u"/me/sales/orders"_s, sold, u"order=id"_s},
            {employee, "POST", u"/me/sales/orders/{order}/payments"_s,
             QJsonObject{{u"method"_s, u"bank_transfer"_s}, {u"amount"_s, 5000.0}, {u"reference"_s, u"TR-1"_s}}, u"payment=id"_s},
            {employee, "POST", u"/me/sales/payments/{payment}/confirm"_s},
            {employee, "POST", u"/me/sales/orders/{order}/payments"_s, QJsonObject{{u"method"_s, u"cash"_s}, {u"amount"_s, 3000.0}}},
            {employee, "POST", u"/me/sales/orders/{order}/assign-customer"_s, QJsonObject{{u"name"_s, u"وليد الحسن"_s}, {u"phone"_s, u"+963944999000"_s}}},
            {employee, "POST", u"/me/sales/orders/{order}/fulfill"_s},
            {employee, "POST", u"/me/sales/orders"_s, onAccount, u"order2=id"_s},
            {owner, "POST", u"/me/sales/orders/{order2}/cancel"_s},
            {employee, "POST", u"/me/sync/push"_s, QJsonObject{{u"orders"_s, QJsonArray{sale(main, seed::kRiceVariant, 1, 18000)}}}},

            {employee, "POST", u"/me/customers"_s, QJsonObject{{u"name"_s, u"هبة يوسف"_s}, {u"phone"_s, u"+963944888777"_s}}, u"customer=id"_s},
            {employee, "PATCH", u"/me/customers/{customer}"_s, QJsonObject{{u"address"_s, u"دمشق"_s}}},
            {employee, "DELETE", u"/me/customers/{customer}"_s},
            {owner, "PATCH", u"/me/customers/"_s + s(seed::kCustomerNearLimit), QJsonObject{{u"name"_s, u"فاطمة الزين الشامي"_s}, {u"creditLimit"_s, 250000}}},
            {owner, "POST", u"/me/campaigns/debt-reminder/"_s + s(seed::kCustomerNearLimit), QJsonObject{{u"channels"_s, QJsonArray{u"whatsapp"_s, u"sms"_s}}}},
            {employee, "POST", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/collection"_s,
             QJsonObject{{u"amount"_s, 8000}, {u"paymentMethod"_s, u"cash"_s}}},
            {owner, "POST", u"/me/accounting/suppliers/"_s + s(seed::kSupplier) + u"/payment"_s,
             QJsonObject{{u"amount"_s, 50000}, {u"paymentMethod"_s, u"cash"_s}}},
            {owner, "POST", u"/me/accounting/expenses"_s,
             QJsonObject{{u"categoryId"_s, s(seed::kExpenseCategory)}, {u"amount"_s, 12500}, {u"paymentMethod"_s, u"cash"_s}}},

            {owner, "POST", u"/me/sales/orders"_s, sale(main, seed::kOilVariant, 1, 90000), u"toDeliver=id"_s},
            {owner, "POST", u"/me/logistics/deliveries"_s, QJsonObject{{u"orderId"_s, u"{toDeliver}"_s}, {u"deliveryAddress"_s, u"دمشق — المزة"_s}}, u"delivery=id"_s},
            {owner, "POST", u"/me/logistics/deliveries/{delivery}/assign"_s, QJsonObject{{u"driverId"_s, s(seed::kDriverId)}, {u"vehicleId"_s, s(seed::kFreeVehicle)}}},
            {owner, "POST", u"/me/logistics/deliveries/{delivery}/status"_s, QJsonObject{{u"status"_s, u"in_transit"_s}}},
            {driver, "POST", u"/me/driver/deliveries/{delivery}/status"_s, QJsonObject{{u"status"_s, u"delivered"_s}}},
            {owner, "POST", u"/me/logistics/deliveries/"_s + s(seed::kFailedDelivery) + u"/reopen"_s, QJsonObject()},
            {driver, "POST", u"/me/driver/location"_s, QJsonObject{{u"lat"_s, 33.5}, {u"lng"_s, 36.3}}},
            {owner, "POST", u"/me/logistics/vehicles"_s, QJsonObject{{u"name"_s, u"سوزوكي"_s}, {u"plate"_s, u"12345"_s}, {u"type"_s, u"car"_s}}, u"vehicle=id"_s},
            {owner, "PATCH", u"/me/logistics/vehicles/{vehicle}"_s, QJsonObject{{u"name"_s, u"سوزوكي بيضاء"_s}}},
            {owner, "DELETE", u"/me/logistics/vehicles/{vehicle}"_s},
            {owner, "PATCH", u"/me/logistics/vehicles/"_s + s(seed::kBusyVehicle), QJsonObject{{u"plate"_s, u"99-4321"_s}}},
            {owner, "POST", u"/me/staff/users"_s,
             QJsonObject{{u"name"_s, u"موظف جديد"_s}, {u"phone"_s, u"+963944000222"_s}, {u"password"_s, u"demo1234"_s}, {u"role"_s, u"company_employee"_s}},
             u"staff=id"_s},
            {owner, "PATCH", u"/me/staff/users/{staff}"_s, QJsonObject{{u"name"_s, u"موظف الصباح"_s}}},
            {owner, "PATCH", u"/me/staff/users/"_s + s(seed::kDriverId), QJsonObject{{u"name"_s, u"خالد العلي الحلبي"_s}}},
            {owner, "PATCH", u"/me/staff/users/"_s + s(seed::kEmployeeId), QJsonObject{{u"name"_s, u"رامي الصندوق"_s}}},
            {owner, "POST", u"/me/staff/branches"_s, QJsonObject{{u"name"_s, u"فرع المالكي"_s}, {u"phone"_s, u"+963944000223"_s}}, u"branch=id"_s},
            {owner, "PATCH", u"/me/staff/branches/{branch}"_s, QJsonObject{{u"name"_s, u"فرع المالكي الجديد"_s}}},
            {owner, "PATCH", u"/me/staff/branches/"_s + s(seed::kGroceryMainBranch), QJsonObject{{u"name"_s, u"فرع المزة الأول"_s}}},

            {owner, "POST", u"/me/whatsapp/configs"_s, QJsonObject{{u"name"_s, u"فرع"_s}, {u"isActive"_s, true}}, u"config=id"_s},
            {owner, "DELETE", u"/me/whatsapp/configs/{config}"_s},
            {owner, "POST", u"/me/whatsapp/templates"_s, QJsonObject{{u"name"_s, u"ترحيب"_s}, {u"body"_s, u"أهلاً {{name}}"_s}, {u"category"_s, u"utility"_s}}, u"template=id"_s},
            {owner, "DELETE", u"/me/whatsapp/templates/{template}"_s},
            {owner, "POST", u"/me/whatsapp/templates/seed"_s, QJsonObject()},
            {owner, "POST", u"/me/whatsapp/send/text"_s, QJsonObject{{u"configId"_s, s(seed::kWhatsappConfig)}, {u"to"_s, u"+963944000111"_s}, {u"body"_s, u"وصلت طلبيتكم"_s}}},
            {owner, "POST", u"/me/notifications/send"_s,
             QJsonObject{{u"channel"_s, u"sms"_s}, {u"recipient"_s, u"+963944000111"_s}, {u"templateKey"_s, u"custom"_s}, {u"params"_s, QJsonObject{{u"body"_s, u"أهلاً"_s}}}}},
            {owner, "POST", u"/me/campaigns/broadcast"_s,
             QJsonObject{{u"channels"_s, QJsonArray{u"sms"_s}}, {u"audience"_s, u"all_active"_s}, {u"message"_s, u"عرض"_s}, {u"dryRun"_s, false}}},
            {owner, "POST", u"/me/campaigns/debt-reminders/bulk"_s, QJsonObject{{u"channels"_s, QJsonArray{u"sms"_s}}, {u"minOutstanding"_s, 0}, {u"dryRun"_s, false}}},
            {owner, "POST", u"/me/ai/conversations"_s, QJsonObject{{u"channel"_s, u"company_dashboard"_s}}},
            {owner, "POST", u"/me/ai/conversations/"_s + s(seed::kAiConversation) + u"/messages"_s, QJsonObject{{u"content"_s, u"كم بعنا اليوم؟"_s}}},
            {owner, "POST", u"/me/ai/knowledge"_s, QJsonObject{{u"title"_s, u"ساعات العمل"_s}, {u"body"_s, u"من التاسعة إلى الخامسة"_s}}, u"article=id"_s},
            {owner, "PATCH", u"/me/ai/knowledge/{article}"_s, QJsonObject{{u"title"_s, u"ساعات الدوام"_s}}},
            {owner, "DELETE", u"/me/ai/knowledge/{article}"_s},

            {manager, "POST", u"/me/platform-store/cart/items"_s, QJsonObject{{u"productId"_s, s(seed::kStoreRiceProduct)}, {u"quantity"_s, 2}}, u"item=items/0/id"_s},
            {manager, "PATCH", u"/me/platform-store/cart/items/{item}"_s, QJsonObject{{u"quantity"_s, 3}}},
            {manager, "DELETE", u"/me/platform-store/cart/items/{item}"_s},
            {manager, "POST", u"/me/platform-store/cart/items"_s, QJsonObject{{u"productId"_s, s(seed::kStoreRiceProduct)}, {u"quantity"_s, 2}}},
            {manager, "POST", u"/me/platform-store/checkout"_s,
             QJsonObject{{u"paymentMethod"_s, u"cash_on_delivery"_s}, {u"deliveryAddress"_s, u"دمشق"_s}, {u"contactName"_s, u"سامر"_s}, {u"contactPhone"_s, u"+963944000111"_s}},
             u"storeOrder=id"_s},
            {manager, "POST", u"/me/platform-store/orders/{storeOrder}/cancel"_s, QJsonObject()},
            {manager, "POST", u"/me/platform-store/orders/"_s + s(seed::kStoreConfirmedOrder) + u"/pay"_s, QJsonObject{{u"method"_s, u"shamcash"_s}}},
            {manager, "POST", u"/me/platform-store/orders/"_s + s(seed::kStoreDeliveredOrder) + u"/confirm-receipt"_s, QJsonObject{{u"companyWarehouseId"_s, main}}},

            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/view"_s},
            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/click"_s, QJsonObject{{u"buttonIndex"_s, 0}}},
            {owner, "POST", u"/me/ads/"_s + s(seed::kGroceryAd) + u"/dismiss"_s},
            {op, "POST", u"/platform/ads"_s, QJsonObject{{u"title"_s, u"إعلان الموسم"_s}}, u"ad=id"_s},
            {op, "PATCH", u"/platform/ads/{ad}"_s, QJsonObject{{u"title"_s, u"إعلان الصيف"_s}}},
            {op, "POST", u"/platform/ads/{ad}/media"_s, {}, {}, true},
            {op, "DELETE", u"/platform/ads/{ad}"_s},
            {op, "POST", u"/platform/ads/"_s + s(seed::kGroceryAd) + u"/pause"_s},
            {op, "POST", u"/platform/ads/"_s + s(seed::kGroceryAd) + u"/publish"_s},
            {op, "POST", u"/platform/catalog/categories"_s, QJsonObject{{u"name"_s, u"فئة المنصة"_s}}, u"platformCategory=id"_s},
            {op, "PATCH", u"/platform/catalog/categories/{platformCategory}"_s, QJsonObject{{u"name"_s, u"فئة المنصة الجديدة"_s}}},
            {op, "POST", u"/platform/catalog/products"_s,
             QJsonObject{{u"name"_s, u"منتج المنصة"_s}, {u"purpose"_s, u"both"_s}, {u"basePrice"_s, 1000}, {u"categoryId"_s, u"{platformCategory}"_s}},
             u"platformProduct=id"_s},
            {op, "PATCH", u"/platform/catalog/products/{platformProduct}"_s, QJsonObject{{u"name"_s, u"منتج المنصة الأول"_s}}},
            {op, "POST", u"/platform/catalog/products/{platformProduct}/images"_s, {}, u"platformImage=id"_s, true},
            {op, "DELETE", u"/platform/catalog/products/images/{platformImage}"_s},
            {op, "DELETE", u"/platform/catalog/products/{platformProduct}"_s},
            {op, "DELETE", u"/platform/catalog/categories/{platformCategory}"_s},
            {op, "PATCH", u"/companies/"_s + s(seed::kGrocery), QJsonObject{{u"name"_s, u"سوبرماركت الياسمين الكبير"_s}}},

            {employee, "POST", u"/me/accounting/cash-sessions/{session}/close"_s, QJsonObject{{u"countedCash"_s, 100000.0}}},
        }},
        // A rate proposal is decided once.
        {owner, driver, {
            {owner, "POST", u"/me/exchange-rate/"_s + s(seed::kPendingRate) + u"/reject"_s},
        }},
        // A company's type decides which ads reach its users.
        {owner, driver, {
            {op, "PATCH", u"/companies/"_s + s(seed::kMobile), QJsonObject{{u"type"_s, u"grocery"_s}}},
        }},
        {pharmacy, nullptr, {
            {pharmacy, "PUT", u"/me/catalog/drug-info/ph-syrup"_s,
             QJsonObject{{u"activeIngredient"_s, u"Paracetamol"_s}, {u"dosageForm"_s, u"شراب"_s}, {u"strength"_s, u"120 mg/5 ml"_s}, {u"requiresPrescription"_s, true}}},
            {pharmacy, "POST", u"/me/sales/prescriptions"_s,
             QJsonObject{{u"patientName"_s, u"نبيل سعيد"_s}, {u"doctorName"_s, u"د. ريم"_s}, {u"prescriptionNumber"_s, u"RX-2001"_s}},
             u"prescription=id"_s},
            {pharmacy, "DELETE", u"/me/sales/prescriptions/{prescription}"_s},
        }},
        // A colour's or a size's name shows wherever a variant of it does: its product, its stock, its
        // batches and the purchase orders that buy it.
        {owner, driver, {
            {owner, "PATCH", u"/me/company"_s, QJsonObject{{u"procurementConfig"_s, QJsonObject{{u"autoReorderEnabled"_s, true}}}}},
            {owner, "PATCH", u"/me/catalog/products/prd-juice"_s,
             QJsonObject{{u"supplierId"_s, s(seed::kSupplier)}, {u"autoReorderEnabled"_s, true}, {u"trackingMode"_s, u"batch"_s}}},
            {owner, "POST", u"/me/catalog/colors"_s, QJsonObject{{u"name"_s, u"أحمر"_s}, {u"hexCode"_s, u"#D32F2F"_s}}, u"color=id"_s},
            {owner, "PATCH", u"/me/catalog/products/variants/"_s + juice, QJsonObject{{u"colorId"_s, u"{color}"_s}}},
            {owner, "POST", u"/me/inventory/stock/reorder-point"_s,
             QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, juice}, {u"reorderPoint"_s, 100}}},
            {owner, "POST", u"/me/inventory/batches/receive"_s,
             QJsonObject{{u"warehouseId"_s, main}, {u"variantId"_s, juice}, {u"batchNumber"_s, u"J-1"_s},
                         {u"expiryDate"_s, u"2030-01-31"_s}, {u"quantity"_s, 6.0}}},
            {owner, "PATCH", u"/me/catalog/sizes/sz-grocery-1l"_s, QJsonObject{{u"name"_s, u"لتر واحد"_s}}},
            {owner, "PATCH", u"/me/catalog/colors/{color}"_s, QJsonObject{{u"name"_s, u"أحمر ناري"_s}}},
            {owner, "POST", u"/me/catalog/colors"_s, QJsonObject{{u"name"_s, u"أزرق"_s}}, u"spare=id"_s},
            {owner, "DELETE", u"/me/catalog/colors/{spare}"_s},
        }},
        // What a user changes of their own account, and the account's keys.
        {owner, driver, {
            {employee, "POST", u"/me/shifts/open"_s, QJsonObject()},
            {employee, "PATCH", u"/auth/me"_s, QJsonObject{{u"name"_s, u"رامي الموظف"_s}}},
            {driver, "PATCH", u"/auth/me"_s, QJsonObject{{u"name"_s, u"خالد السائق"_s}}},
            {manager, "POST", u"/auth/change-password"_s, QJsonObject{{u"currentPassword"_s, u"demo1234"_s}, {u"newPassword"_s, u"newpass12"_s}}},
            {employee, "POST", u"/auth/pin-switch"_s, QJsonObject{{u"userId"_s, s(seed::kManagerId)}, {u"pin"_s, s(seed::kPin)}}},
        }},
    };
    // clang-format on

    // With automatic reordering on, whatever lowers a shelf to its reorder point may order more of it:
    // each over a fresh seed, where the rice of the branch (40, reordered at 50) has no order open.
    // clang-format off
    const std::vector<Write> reorderingOn = {
        {owner, "PATCH", u"/me/company"_s, QJsonObject{{u"procurementConfig"_s, QJsonObject{{u"autoReorderEnabled"_s, true}}}}},
        {owner, "PATCH", u"/me/catalog/products/"_s + s(seed::kRiceProduct), QJsonObject{{u"autoReorderEnabled"_s, true}}},
    };
    // Six ways to set off an automatic order of the branch's rice. The first four leave the shelf
    // at 39, 39, 39 and 30, under the reorder point of 50. The other two leave the 40 on the shelf
    // alone: the fifth sets the point to 45, still above it, and the sixth changes how much is
    // ordered.
    const std::vector<Write> lowering = {
        {employee, "POST", u"/me/sales/orders"_s, sale(branch, seed::kRiceVariant, 1, 18000)},
        {employee, "POST", u"/me/sync/push"_s, QJsonObject{{u"orders"_s, QJsonArray{sale(branch, seed::kRiceVariant, 1, 18000)}}}},
        {owner, "POST", u"/me/inventory/stock/movements"_s, with(branchRice, {{u"type"_s, u"adjustment"_s}, {u"quantityChange"_s, -1}})},
        {owner, "POST", u"/me/inventory/stock/adjust"_s, with(branchRice, {{u"quantity"_s, 30}})},
        {owner, "POST", u"/me/inventory/stock/reorder-point"_s, with(branchRice, {{u"reorderPoint"_s, 45}})},
        {owner, "POST", u"/me/inventory/stock/reorder-rule"_s, with(branchRice, {{u"reorderQuantity"_s, 60}})},
    };
    // clang-format on
    for (const Write &write : lowering) {
        // Each write gets a group of its own with the two switches in front of it, so three writes
        // in all. In one shared group the first would leave an order open, and the writes after it
        // would no longer show whether they cause one.
        Group group { owner, driver, reorderingOn };
        group.writes.push_back(write);
        all.push_back(std::move(group));
    }
    return all;
}

// Signing in and its renewal change nothing a page lists.
const QStringList kNotWrites { u"/auth/login"_s, u"/auth/refresh"_s };

// Puts captured values in the place of their names: with shift captured as abc,
// /me/shifts/{shift}/close becomes /me/shifts/abc/close. A name that has not been captured stays
// as it stands. One of the message templates contains {{name}} as its own text, so no capture may
// be called name, or that text would be altered too.
QString fill(QString text, const std::map<QString, QString> &values)
{
    for (const auto &[name, value] : values)
        text.replace(u'{' + name + u'}', value);
    return text;
}

// Follows a path through the reply: items/0/id takes the field items, its first element, and the
// id of that. Where a step finds nothing the value becomes undefined, which later reads as an
// empty string and is caught where the capture is checked.
QJsonValue at(QJsonValue value, const QString &where)
{
    for (const QString &step : where.split(u'/')) {
        bool index = false;
        // A step that reads as a number is taken as a position in an array, so a field whose name
        // is made of digits cannot be reached.
        const int i = step.toInt(&index);
        value = index ? value.toArray().at(i) : value.toObject().value(step);
    }
    return value;
}

} // namespace

// What the server settles after a write (a message's delivery, then its reading) has settled by then.
constexpr std::chrono::seconds kSettled { 31 };

// One server process serves the whole suite, and each group returns it to the seed through
// startOver(). For each write the test then calls send() and read(), which both take their tokens
// from the same cache.
class WrittenKindsTest : public ::testing::Test
{
protected:
    // One stand-in for the suite. Its clock moves on after every write, so its tokens outlive the groups.
    static void SetUpTestSuite()
    {
        // Each read moves the clock on by 31 seconds, and a group reads twice before its writes
        // and once after each. A group of 100 writes so ages its tokens by 102 x 31 = 3162
        // seconds, well within the 86400 asked for here.
        s_standin
            = std::make_unique<StandinProcess>(StandinProcess::Options { true, { u"--access-ttl"_s, u"86400"_s } });
        s_standin->start();
    }
    // Releases the process when the last test of the suite is done, not at some point during
    // program exit.
    static void TearDownTestSuite() { s_standin.reset(); }

    static StandinProcess &standin() { return *s_standin; }

    // Back to the demo seed, with every user of the group signed in before anything is read: a sign-in
    // is no write of the group's.
    void startOver(const Group &group)
    {
        // The reset comes before the sign-ins, so that they are made against the fresh seed and
        // are part of the state that the first read finds.
        standin().reset();
        // Tokens from before the reset belong to the previous group's state and are not carried
        // over.
        m_tokens.clear();
        // Called for its effect of filling the cache; the returned token is not used here.
        for (const Write &write : group.writes)
            token(write.as);
        token(group.owner);
        if (group.driver)
            token(group.driver);
        // The operator's lists are read for each group, also for those in which the operator
        // writes nothing.
        token(seed::kOperatorPhone);
    }

    // Signs a user in at the first request and answers from the cache after that. Once startOver()
    // has run, no write or read causes a sign-in. This also means that the manager's change of
    // password needs nothing further, as the old one is not used again within the group.
    QString token(const char *phone)
    {
        const QString key = s(phone);
        if (!m_tokens.contains(key))
            m_tokens.insert(key, standin().accessToken(key));
        return m_tokens.value(key);
    }

    // Every list, read whole once the server has settled; a list the shop has no reader for is left empty.
    std::vector<QByteArray> read(const Group &group)
    {
        // The clock is moved before reading, so effects that come some seconds after a write are
        // counted to that write and not to the next one.
        standin().advanceClock(kSettled);
        std::vector<QByteArray> replies;
        for (const List &list : lists()) {
            // Gives null for the driver's list when the group has no driver, as with the pharmacy.
            const char *phone = list.reader == Reader::Owner ? group.owner
                : list.reader == Reader::Driver              ? group.driver
                                                             : seed::kOperatorPhone;
            // The empty entry keeps the positions in step with lists(). Skipping it would shift
            // all later replies by one and compare them under the wrong names. Being empty before
            // and after, it does not count as a change.
            if (!phone) {
                replies.emplace_back();
                continue;
            }
            // Replies are kept as bytes and compared as a whole, so any difference in a list
            // counts, including one in the order of its records.
            const auto reply = standin().call("GET", list.path, std::nullopt, token(phone));
            // A failed read is reported but its body is still added, again to keep the positions.
            EXPECT_EQ(reply.status, 200) << list.path.toStdString() << ": " << reply.body.toStdString();
            replies.push_back(reply.body);
        }
        return replies;
    }

    // Sends one write with the captured values put into its path and, for an object, into its
    // body. The reply is returned unchecked, and the test decides what counts as success.
    StandinProcess::Reply send(const Write &write, const std::map<QString, QString> &captured)
    {
        const QString path = fill(write.path, captured);
        const QString who = token(write.as);
        // Only the path matters for an upload: the same image is sent each time.
        if (write.upload)
            return standin().upload(path, kPng, u"photo.png"_s, "image/png", who);
        QJsonValue body = write.body;
        // The body is turned into text, filled and parsed again, so a name is replaced at any
        // depth. The delivery's orderId, written as {toDeliver}, becomes the id of the order made
        // just before it.
        if (body.isObject())
            body = QJsonDocument::fromJson(
                fill(QString::fromUtf8(QJsonDocument(body.toObject()).toJson()), captured).toUtf8())
                       .object();
        // A null body becomes no body at all, as for the approval of a rate. An empty object, as
        // for the opening of a shift, is still sent.
        return standin().call(write.method, path, body.isNull() ? std::nullopt : std::optional<QJsonValue>(body), who);
    }

private:
    // Static because the process outlives the single tests: googletest makes a new fixture object
    // for each of them.
    static inline std::unique_ptr<StandinProcess> s_standin;
    // Tokens by phone number. It starts empty in each test, since it belongs to the fixture
    // object, and startOver() clears it between groups.
    QMap<QString, QString> m_tokens;
};

// Reads the lists before and after each write and compares the ones that changed with the kinds
// its path names. It checks one direction only: a path that names a kind without changing such a
// list does not fail.
TEST_F(WrittenKindsTest, EveryListAWriteChangesIsOfAKindItsPathNames)
{
    // Gaps are collected and reported together at the end, so one run shows all the paths that
    // need attention.
    QStringList gaps;
    for (const Group &group : groups()) {
        startOver(group);
        std::vector<QByteArray> before = read(group);
        // The lists hold still while nothing is written, however the time goes, so a change below is
        // the write's.
        const std::vector<QByteArray> again = read(group);
        // The second read comes after another step of the clock. A list that shows the current
        // time, or settles later than the wait allows for, would stop the test here and not be
        // blamed on a write.
        for (size_t i = 0; i < lists().size(); ++i)
            ASSERT_EQ(again[i], before[i]) << lists()[i].path.toStdString() << " changed by itself";
        // Starts empty for each group, as the ids captured in one do not exist after the reset.
        std::map<QString, QString> captured;
        for (const Write &write : group.writes) {
            // The filled path is what the program would send, so it is the form that
            // kindsWrittenBy is asked about.
            const QString path = fill(write.path, captured);
            const std::string where = std::string(write.method.constData()) + ' ' + path.toStdString();
            const StandinProcess::Reply reply = send(write, captured);
            // Stops the test and does not merely record a failure, because the later writes build
            // on this one. A refused write would also change nothing and so seem to be covered.
            ASSERT_TRUE(reply.status >= 200 && reply.status < 300) << where << ": " << reply.body.toStdString();
            if (!write.capture.isEmpty()) {
                // Splits session=id into the name to store under and the place in the reply.
                const QStringList parts = write.capture.split(u'=');
                captured[parts[0]] = at(reply.json(), parts[1]).toString();
                // An empty value would give the later writes a path with a hole in it, and their
                // failure would point away from the cause.
                ASSERT_FALSE(captured[parts[0]].isEmpty()) << where << " gave no " << parts[1].toStdString();
            }

            std::vector<QByteArray> after = read(group);
            // The answer depends on the path alone: the method is not passed, so two methods on
            // one path share their kinds.
            const RecordKinds named = kindsWrittenBy(path);
            for (size_t i = 0; i < lists().size(); ++i) {
                const List &list = lists()[i];
                // A gap is a list that changed while sharing no kind with the path. For a change
                // in the summary of accounts, whose kinds are orders, expenses and cashSessions,
                // naming orders is enough; naming products alone would be reported.
                if (after[i] != before[i] && !(named & list.kinds))
                    gaps << QString::fromLatin1(where.c_str()) + u" changes "_s + list.path + u" ("_s
                            + kindNames(list.kinds) + u") but names "_s + kindNames(named);
            }
            // The state after this write is the starting point for the next one, so each change is
            // put down to a single write and no extra read is needed in between.
            before = std::move(after);
        }
    }
    EXPECT_TRUE(gaps.isEmpty()) << gaps.size() << " gaps:\n" << gaps.join(u'\n').toStdString();
}

// No route that writes is left out of the groups above.
TEST_F(WrittenKindsTest, TheGroupsSendEveryRouteThatWrites)
{
    // The routes are registered in the test's own process, so their list comes from the server's
    // code. No request is sent here, and the test passes or fails on the tables alone.
    standin::Api api;
    standin::registerAllRoutes(api);
    const std::vector<Group> all = groups();
    QStringList missing;
    for (const auto &route : api.routes()) {
        // Routes with GET are taken as reading. The two exceptions are compared by their whole
        // pattern, so a route that merely begins like one of them is still checked.
        if (route->method == "GET" || kNotWrites.contains(route->pattern))
            continue;
        const bool sent = std::any_of(all.begin(), all.end(), [&](const Group &group) {
            return std::any_of(group.writes.begin(), group.writes.end(), [&](const Write &write) {
                // The path is matched unfilled, since {cat} takes up one segment just as an id
                // would. The query is cut off first, and dropping empty parts removes the one
                // before the leading slash: /me/shifts/{shift}/close becomes me, shifts, {shift},
                // close.
                const auto match
                    = api.match(write.method, write.path.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts));
                // Compares the route itself and not its pattern, so a write counts for the route
                // that would really handle it. If a fixed path and one with a parameter both fit,
                // only the one that match() picks is covered.
                return match && match->route == route.get();
            });
        });
        // A new write route ends up here until a group sends it, which is what brings it under the
        // comparison of lists in the other test.
        if (!sent)
            missing.append(QString::fromLatin1(route->method) + u' ' + route->pattern);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}
