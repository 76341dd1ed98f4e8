// Every endpoint method of the client against a scripted server: what goes on the wire (verb, path
// with its id as one encoded segment, query in order, JSON body or file part), what comes back for
// each reply shape, and which accepted writes are followed by a sync so the till shows them at once.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "state/record_changes.h"
#include "state/till_writes.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <variant>

using testing_support::await;
using Response = ScriptedServer::Response;
using testing_support::obj;

namespace {

// The endpoint methods declared by the client, besides login and refresh.
constexpr int kEndpointCount = 198;

// An id that is not a plain path segment: a space, a slash, a non-ASCII letter and a "?".
const QString kId = QStringLiteral("id 1/ä?");
// The same id as the client has to send it: the space becomes %20, the slash %2F, the two UTF-8
// bytes of "ä" %C3%A4 and the question mark %3F. A slash left as it is would split the id into two
// segments, and a raw "?" would end the path there and start the query.
const QByteArray kIdOnWire = "id%201%2F%C3%A4%3F";
// A file whose name and bytes name no type, so the endpoint's own fallback type shows.
const QByteArray kFileBytes = "0123456789abcdef";
// Most upload rows pair this name with the bytes above and so expect the fallback, image/jpeg for
// the catalog images and application/octet-stream for ad media. Two edge rows replace one half
// each: "cat.WEBP" gives image/webp from the name alone, and bytes starting with GIF89a give
// image/gif although the name stays scan.bin.
const QString kFileName = QStringLiteral("scan.bin");

// A caller's object, sent unchanged.
const QJsonObject kBody { { QStringLiteral("name"), QStringLiteral("مستودع الشمال") },
    { QStringLiteral("isActive"), true }, { QStringLiteral("sortOrder"), 2 } };

// How an endpoint turns the server's JSON into its result. Map insists on an object and throws a
// TypeException otherwise; the other shapes accept either reply. List keeps the objects of an
// array, MapOrNone may be empty, Nothing ignores the reply, Text is a single string, and ListOrOne
// wraps a lone object in a list. expectedOutcome() holds the exact result for each one.
enum class Shape { Map, List, MapOrNone, Nothing, Text, ListOrOne };

// The request body a row expects. The kind decides which of the other fields counts: json is read
// for Json, fileType for File, and neither for None.
struct Body {
    enum class Kind { None, Json, File };
    // None is the default, so a value-initialised Body already means that the request must be
    // empty.
    Kind kind = Kind::None;
    QJsonObject json;
    // The Content-Type expected on the file part itself, not the one of the whole multipart
    // request.
    QByteArray fileType;
};
// Differs from json("{}"): none() requires zero bytes in the request, while json("{}") requires an
// object without keys. reopenDelivery sends the second, cancelOrder the first.
Body none()
{
    return {};
}
// Taken by value and moved, so rows can pass the shared kBody, which is copied and stays as it
// was, or a temporary.
Body json(QJsonObject object)
{
    return { Body::Kind::Json, std::move(object), {} };
}
// Lets a row write its expected body as JSON text. A string literal picks this overload, and the
// object parsed from it then goes to the overload above.
Body json(const char *text)
{
    return json(obj(text));
}
// Keeps just the type expected on the part, which is what checkRequest() looks for in the
// multipart body.
Body file(QByteArray type)
{
    return { Body::Kind::File, {}, std::move(type) };
}

// The toJson overloads bring the different result types of the client to one type, so that a
// single table and a single comparison can serve all rows. erase() picks the overload from the
// type its task yields.
QJsonValue toJson(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &item : list)
        array.append(item);
    return array;
}
QJsonValue toJson(const QJsonObject &object)
{
    return object;
}
// An absent object becomes Null, not Undefined, because Undefined is kept for endpoints that
// return nothing at all. A MapOrNone row and a Nothing row would otherwise look alike in the
// comparison.
QJsonValue toJson(const std::optional<QJsonObject> &object)
{
    // Both branches are spelled as QJsonValue because the conditional operator needs a common type
    // for the object and the null.
    return object ? QJsonValue(*object) : QJsonValue(QJsonValue::Null);
}
// An empty string stays a string and does not turn into null, so a Text endpoint that finds no
// value is expected to give "".
QJsonValue toJson(const QString &text)
{
    return text;
}

// Any endpoint's result as one JSON value; nothing becomes Undefined.
template<typename T> QCoro::Task<QJsonValue> erase(QCoro::Task<T> task)
{
    // A void task has no value to store or convert, so this branch must be dropped or kept at
    // compile time; a plain if would have to compile "const void value" as well.
    if constexpr (std::is_void_v<T>) {
        // The task is still awaited although it yields nothing, since the request has to finish
        // before its bytes are checked and an exception from it has to reach the caller.
        co_await std::move(task);
        co_return QJsonValue(QJsonValue::Undefined);
    } else {
        // An exception thrown by the endpoint leaves the coroutine here and comes out of await()
        // in check(), so a TypeException is not turned into a value.
        const T value = co_await std::move(task);
        // The overload is chosen by T when the table is compiled, so an endpoint whose result no
        // toJson() accepts stops the build instead of being compared wrongly.
        co_return toJson(value);
    }
}

// Wraps a call on the client in a lambda, so nothing is sent while the table is being built.
// check() runs each row twice, once per reply, and needs a new task each time. The lambda captures
// nothing: the arguments are literals or constants of this namespace, and they are evaluated again
// on every run.
#define CALL(...) [](ApiClient &api) { return erase(api.__VA_ARGS__); }

// One call of the client and all that is expected of it. It is filled as an aggregate, so the
// order of the fields is the order of the values in the tables. The last two have defaults and can
// be left off, but a row that sets idempotencyKey must write {} for thenGet before it.
struct Row {
    // Besides naming the row in failure messages, this is the key looked up in kTillWrites and
    // kWritesOfNoListedRecord. Renaming a row therefore means renaming its entry there too, or the
    // row is expected to behave like a write that is in neither set.
    const char *name;
    // Takes the client as an argument because the tables live in static storage, while each test
    // builds a client of its own.
    std::function<QCoro::Task<QJsonValue>(ApiClient &)> call;
    // Also steers the checks: "GET" means that no accepted write may be reported, and "POST"
    // without a body still expects the JSON content type.
    QByteArray method;
    QByteArray path; // after /api; "{id}" stands for the encoded id
    // Keys and values in readable form, before encoding. They are compared in order, so the pairs
    // must stand here as the client sends them, not as the arguments are passed:
    // findDrugAlternatives happens to match, while getStockLevels(true, "w1") sends warehouseId
    // before lowOnly.
    QueryMap query;
    Body body;
    // Decides what the call must give for the list reply and for the map reply; see
    // expectedOutcome().
    Shape shape;
    // Set for removePlatformCartItem, which sends its DELETE and then reads the cart again, so
    // that its result is the cart. The text is compared as it stands after "/api": "{id}" is not
    // replaced here.
    QByteArray thenGet = {}; // a read that follows the request
    // The Idempotency-Key header: empty, none is sent; "uuid", one the client made for a write that must
    // not happen twice; else the outbox row's own.
    QByteArray idempotencyKey = {};
};

// The table is a local static, built on the first call from a running test and shared after that,
// so the namespace constants it copies, such as kBody, are ready by then. Some rows also fix
// defaults and formats: listExpiringBatches() without arguments sends days=60, whatsappLogs(100,
// ...) sends limit=50 and offset=100, and the report dates end in "Z" for UTC times but have no
// suffix for local ones. A new endpoint needs a row here and a higher kEndpointCount.
const QList<Row> &endpointRows()
{
    // clang-format off
    static const QList<Row> rows = {
        // Session, account, release.
        {"pinSwitch", CALL(pinSwitch("u7", "1234")), "POST", "/auth/pin-switch", {}, json(R"({"userId": "u7", "pin": "1234"})"), Shape::Map},
        {"pinUsers", CALL(pinUsers()), "GET", "/me/staff/pin-users", {}, none(), Shape::List},
        {"myProfile", CALL(myProfile()), "GET", "/auth/me", {}, none(), Shape::Map},
        {"updateMyProfile", CALL(updateMyProfile(kBody)), "PATCH", "/auth/me", {}, json(kBody), Shape::Map},
        {"changePassword", CALL(changePassword("old-pass", "new-pass1")), "POST", "/auth/change-password", {}, json(R"({"currentPassword": "old-pass", "newPassword": "new-pass1"})"), Shape::Nothing},
        {"latestRelease", CALL(latestRelease()), "GET", "/app/version", {{"platform", "windows"}}, none(), Shape::MapOrNone},
        // Company.
        {"myFeatures", CALL(myFeatures()), "GET", "/me/features", {}, none(), Shape::Map},
        {"myCompany", CALL(myCompany()), "GET", "/me/company", {}, none(), Shape::Map},
        {"updateCompany", CALL(updateCompany(kBody)), "PATCH", "/me/company", {}, json(kBody), Shape::Map},
        {"updateCurrencySettings", CALL(updateCurrencySettings(kBody)), "PATCH", "/me/company/currency-settings", {}, json(kBody), Shape::Map},
        // Sync.
        {"pull", CALL(pull(QStringLiteral("2026-03-05T09:00:00.000Z"))), "GET", "/me/sync/pull", {{"since", "2026-03-05T09:00:00.000Z"}}, none(), Shape::Map},
        {"push", CALL(push({obj(R"({"clientRef": "a"})"), obj(R"({"clientRef": "b"})")})), "POST", "/me/sync/push", {}, json(R"({"orders": [{"clientRef": "a"}, {"clientRef": "b"}]})"), Shape::Map},
        // Exchange rate.
        {"currentExchangeRate", CALL(currentExchangeRate()), "GET", "/me/exchange-rate", {}, none(), Shape::Map},
        {"exchangeRateHistory", CALL(exchangeRateHistory()), "GET", "/me/exchange-rate/history", {}, none(), Shape::List},
        {"pendingExchangeRates", CALL(pendingExchangeRates()), "GET", "/me/exchange-rate/pending", {}, none(), Shape::List},
        {"upsertExchangeRate", CALL(upsertExchangeRate(obj(R"({"sellRate": 14750.25, "buyRate": 14700})"))), "POST", "/me/exchange-rate", {}, json(R"({"sellRate": 14750.25, "buyRate": 14700})"), Shape::Map},
        {"approveExchangeRate", CALL(approveExchangeRate(kId)), "POST", "/me/exchange-rate/{id}/approve", {}, none(), Shape::Map},
        {"rejectExchangeRate", CALL(rejectExchangeRate(kId)), "POST", "/me/exchange-rate/{id}/reject", {}, none(), Shape::Map},
        {"marketUsdQuote", CALL(marketUsdQuote()), "GET", "/me/exchange-rate/market-quote", {}, none(), Shape::Map},
        // Work shifts.
        {"currentWorkShift", CALL(currentWorkShift()), "GET", "/me/shifts/current", {}, none(), Shape::MapOrNone},
        {"openWorkShift", CALL(openWorkShift(QStringLiteral("بداية الدوام"))), "POST", "/me/shifts/open", {}, json(R"({"openNote": "بداية الدوام"})"), Shape::Map, {}, "uuid"},
        {"closeWorkShift", CALL(closeWorkShift(kId, QStringLiteral("done"))), "POST", "/me/shifts/{id}/close", {}, json(R"({"closeNote": "done"})"), Shape::Map},
        {"listWorkShifts", CALL(listWorkShifts()), "GET", "/me/shifts", {}, none(), Shape::List},

        // Categories and attributes.
        {"listCategories", CALL(listCategories()), "GET", "/me/catalog/categories", {}, none(), Shape::List},
        {"createCategory", CALL(createCategory(kBody)), "POST", "/me/catalog/categories", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateCategory", CALL(updateCategory(kId, kBody)), "PATCH", "/me/catalog/categories/{id}", {}, json(kBody), Shape::Map},
        {"deleteCategory", CALL(deleteCategory(kId)), "DELETE", "/me/catalog/categories/{id}", {}, none(), Shape::Nothing},
        {"addCategoryImage", CALL(addCategoryImage(kId, kFileBytes, kFileName)), "POST", "/me/catalog/categories/{id}/image", {}, file("image/jpeg"), Shape::Map, {}, "uuid"},
        {"listColors", CALL(listColors()), "GET", "/me/catalog/colors", {}, none(), Shape::List},
        {"createColor", CALL(createColor(kBody)), "POST", "/me/catalog/colors", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateColor", CALL(updateColor(kId, kBody)), "PATCH", "/me/catalog/colors/{id}", {}, json(kBody), Shape::Map},
        {"deleteColor", CALL(deleteColor(kId)), "DELETE", "/me/catalog/colors/{id}", {}, none(), Shape::Nothing},
        {"listSizes", CALL(listSizes()), "GET", "/me/catalog/sizes", {}, none(), Shape::List},
        {"createSize", CALL(createSize(kBody)), "POST", "/me/catalog/sizes", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateSize", CALL(updateSize(kId, kBody)), "PATCH", "/me/catalog/sizes/{id}", {}, json(kBody), Shape::Map},
        {"deleteSize", CALL(deleteSize(kId)), "DELETE", "/me/catalog/sizes/{id}", {}, none(), Shape::Nothing},
        {"listModels", CALL(listModels()), "GET", "/me/catalog/models", {}, none(), Shape::List},
        {"createModel", CALL(createModel(kBody)), "POST", "/me/catalog/models", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateModel", CALL(updateModel(kId, kBody)), "PATCH", "/me/catalog/models/{id}", {}, json(kBody), Shape::Map},
        {"deleteModel", CALL(deleteModel(kId)), "DELETE", "/me/catalog/models/{id}", {}, none(), Shape::Nothing},
        // Products, variants and images.
        {"listProducts", CALL(listProducts(QStringLiteral("حليب كامل"), QStringLiteral("c9"))), "GET", "/me/catalog/products", {{"search", "حليب كامل"}, {"categoryId", "c9"}}, none(), Shape::List},
        {"getProduct", CALL(getProduct(kId)), "GET", "/me/catalog/products/{id}", {}, none(), Shape::Map},
        {"createProduct", CALL(createProduct(kBody)), "POST", "/me/catalog/products", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateProduct", CALL(updateProduct(kId, kBody)), "PATCH", "/me/catalog/products/{id}", {}, json(kBody), Shape::Map},
        {"deleteProduct", CALL(deleteProduct(kId)), "DELETE", "/me/catalog/products/{id}", {}, none(), Shape::Nothing},
        {"nextProductBarcode", CALL(nextProductBarcode()), "GET", "/me/catalog/products/barcode/next", {}, none(), Shape::Text},
        {"addProductImage", CALL(addProductImage(kId, kFileBytes, kFileName)), "POST", "/me/catalog/products/{id}/images", {}, file("image/jpeg"), Shape::Map, {}, "uuid"},
        {"deleteProductImage", CALL(deleteProductImage(kId)), "DELETE", "/me/catalog/products/images/{id}", {}, none(), Shape::Nothing},
        {"extractProductDatesFromImage", CALL(extractProductDatesFromImage(kFileBytes, kFileName)), "POST", "/me/catalog/products/ai/extract-dates", {}, file("image/jpeg"), Shape::Map},
        {"extractProductInfoFromImage", CALL(extractProductInfoFromImage(kFileBytes, kFileName)), "POST", "/me/catalog/products/ai/extract-info", {}, file("image/jpeg"), Shape::Map},
        {"addVariant", CALL(addVariant(kId, kBody)), "POST", "/me/catalog/products/{id}/variants", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateVariant", CALL(updateVariant(kId, kBody)), "PATCH", "/me/catalog/products/variants/{id}", {}, json(kBody), Shape::Map},
        {"deleteVariant", CALL(deleteVariant(kId)), "DELETE", "/me/catalog/products/variants/{id}", {}, none(), Shape::Nothing},
        // Drug information.
        {"listDrugInfo", CALL(listDrugInfo()), "GET", "/me/catalog/drug-info", {}, none(), Shape::List},
        {"findDrugAlternatives", CALL(findDrugAlternatives(QStringLiteral("paracetamol"), QStringLiteral("p3"))), "GET", "/me/catalog/drug-info/alternatives", {{"ingredient", "paracetamol"}, {"excludeProductId", "p3"}}, none(), Shape::List},
        {"upsertDrugInfo", CALL(upsertDrugInfo(kId, kBody)), "PUT", "/me/catalog/drug-info/{id}", {}, json(kBody), Shape::Map},
        // Stock.
        {"getStockLevels", CALL(getStockLevels(true, QStringLiteral("w1"))), "GET", "/me/inventory/stock/levels", {{"warehouseId", "w1"}, {"lowOnly", "true"}}, none(), Shape::List},
        {"listStockMovements", CALL(listStockMovements()), "GET", "/me/inventory/stock/movements", {}, none(), Shape::List},
        {"recordMovement", CALL(recordMovement(kBody)), "POST", "/me/inventory/stock/movements", {}, json(kBody), Shape::Map},
        {"adjustStock", CALL(adjustStock(kBody)), "POST", "/me/inventory/stock/adjust", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"setReorderPoint", CALL(setReorderPoint(kBody)), "POST", "/me/inventory/stock/reorder-point", {}, json(kBody), Shape::Map},
        {"setReorderRule", CALL(setReorderRule(kBody)), "POST", "/me/inventory/stock/reorder-rule", {}, json(kBody), Shape::Map},
        {"listBatches", CALL(listBatches()), "GET", "/me/inventory/batches", {}, none(), Shape::List},
        {"listExpiringBatches", CALL(listExpiringBatches()), "GET", "/me/inventory/batches/expiring", {{"days", "60"}}, none(), Shape::List},
        {"receiveBatch", CALL(receiveBatch(kBody)), "POST", "/me/inventory/batches/receive", {}, json(kBody), Shape::Map, {}, "uuid"},
        // Warehouses, purchase orders, suppliers.
        {"listWarehouses", CALL(listWarehouses()), "GET", "/me/inventory/warehouses", {}, none(), Shape::List},
        {"createWarehouse", CALL(createWarehouse(kBody)), "POST", "/me/inventory/warehouses", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateWarehouse", CALL(updateWarehouse(kId, kBody)), "PATCH", "/me/inventory/warehouses/{id}", {}, json(kBody), Shape::Map},
        {"deleteWarehouse", CALL(deleteWarehouse(kId)), "DELETE", "/me/inventory/warehouses/{id}", {}, none(), Shape::Nothing},
        {"listPurchaseOrders", CALL(listPurchaseOrders(QStringLiteral("draft"))), "GET", "/me/procurement/purchase-orders", {{"status", "draft"}}, none(), Shape::List},
        {"confirmPurchaseOrder", CALL(confirmPurchaseOrder(kId)), "POST", "/me/procurement/purchase-orders/{id}/confirm", {}, none(), Shape::Map, {}, "uuid"},
        {"receivePurchaseOrder", CALL(receivePurchaseOrder(kId)), "POST", "/me/procurement/purchase-orders/{id}/receive", {}, none(), Shape::Map, {}, "uuid"},
        {"cancelPurchaseOrder", CALL(cancelPurchaseOrder(kId)), "POST", "/me/procurement/purchase-orders/{id}/cancel", {}, none(), Shape::Map, {}, "uuid"},
        {"listSuppliers", CALL(listSuppliers()), "GET", "/me/suppliers", {}, none(), Shape::List},
        {"createSupplier", CALL(createSupplier(kBody)), "POST", "/me/suppliers", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateSupplier", CALL(updateSupplier(kId, kBody)), "PATCH", "/me/suppliers/{id}", {}, json(kBody), Shape::Map},
        {"deleteSupplier", CALL(deleteSupplier(kId)), "DELETE", "/me/suppliers/{id}", {}, none(), Shape::Nothing},

        // Orders, payments, prescriptions.
        {"listOrders", CALL(listOrders(QStringLiteral("pending"))), "GET", "/me/sales/orders", {{"status", "pending"}}, none(), Shape::List},
        {"getOrder", CALL(getOrder(kId)), "GET", "/me/sales/orders/{id}", {}, none(), Shape::Map},
        {"createOrder", CALL(createOrder(kBody)), "POST", "/me/sales/orders", {}, json(kBody), Shape::Map},
        {"cancelOrder", CALL(cancelOrder(kId)), "POST", "/me/sales/orders/{id}/cancel", {}, none(), Shape::Map, {}, "uuid"},
        {"fulfillOrder", CALL(fulfillOrder(kId)), "POST", "/me/sales/orders/{id}/fulfill", {}, none(), Shape::Map, {}, "uuid"},
        {"assignOrderCustomer", CALL(assignOrderCustomer(kId, kBody)), "POST", "/me/sales/orders/{id}/assign-customer", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"recordPayment", CALL(recordPayment(kId, kBody)), "POST", "/me/sales/orders/{id}/payments", {}, json(kBody), Shape::Map},
        {"confirmPayment", CALL(confirmPayment(kId)), "POST", "/me/sales/payments/{id}/confirm", {}, none(), Shape::Map, {}, "uuid"},
        {"listPrescriptions", CALL(listPrescriptions(QStringLiteral("o1"), QStringLiteral("c1"))), "GET", "/me/sales/prescriptions", {{"storeCustomerId", "c1"}, {"orderId", "o1"}}, none(), Shape::List},
        {"createPrescription", CALL(createPrescription(kBody)), "POST", "/me/sales/prescriptions", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"deletePrescription", CALL(deletePrescription(kId)), "DELETE", "/me/sales/prescriptions/{id}", {}, none(), Shape::Nothing},
        // Customers.
        {"listCustomers", CALL(listCustomers(QStringLiteral("سامر"))), "GET", "/me/customers", {{"search", "سامر"}}, none(), Shape::List},
        {"getCustomer", CALL(getCustomer(kId)), "GET", "/me/customers/{id}", {}, none(), Shape::Map},
        {"customerBalance", CALL(customerBalance(kId)), "GET", "/me/customers/{id}/balance", {}, none(), Shape::Map},
        {"customerOrders", CALL(customerOrders(kId)), "GET", "/me/customers/{id}/orders", {}, none(), Shape::List},
        {"createCustomer", CALL(createCustomer(kBody)), "POST", "/me/customers", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateCustomer", CALL(updateCustomer(kId, kBody)), "PATCH", "/me/customers/{id}", {}, json(kBody), Shape::Map},
        {"deleteCustomer", CALL(deleteCustomer(kId)), "DELETE", "/me/customers/{id}", {}, none(), Shape::Nothing},
        {"sendDebtReminder", CALL(sendDebtReminder(kId)), "POST", "/me/campaigns/debt-reminder/{id}", {}, json(R"({"channels": ["whatsapp", "sms"]})"), Shape::Map, {}, "uuid"},
        // Accounts, reports, cash sessions, expenses.
        {"customerLedger", CALL(customerLedger(kId)), "GET", "/me/accounting/customers/{id}/ledger", {}, none(), Shape::Map},
        {"supplierLedger", CALL(supplierLedger(kId)), "GET", "/me/accounting/suppliers/{id}/ledger", {}, none(), Shape::Map},
        {"recordCustomerCollection", CALL(recordCustomerCollection(kId, kBody)), "POST", "/me/accounting/customers/{id}/collection", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"recordSupplierPayment", CALL(recordSupplierPayment(kId, kBody)), "POST", "/me/accounting/suppliers/{id}/payment", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"accountingSummary", CALL(accountingSummary()), "GET", "/me/accounting/reports/summary", {}, none(), Shape::Map},
        {"accountingProfitLoss", CALL(accountingProfitLoss(QStringLiteral("2026-03-01T00:00:00.000Z"), QStringLiteral("2026-03-31T23:59:59.999Z"))), "GET", "/me/accounting/reports/profit-loss", {{"startDate", "2026-03-01T00:00:00.000Z"}, {"endDate", "2026-03-31T23:59:59.999Z"}}, none(), Shape::Map},
        {"listCashSessions", CALL(listCashSessions()), "GET", "/me/accounting/cash-sessions", {}, none(), Shape::List},
        {"currentCashSession", CALL(currentCashSession()), "GET", "/me/accounting/cash-sessions/current", {}, none(), Shape::MapOrNone},
        {"openCashSession", CALL(openCashSession(150000.5)), "POST", "/me/accounting/cash-sessions/open", {}, json(R"({"openingFloat": 150000.5})"), Shape::Map, {}, "uuid"},
        {"closeCashSession", CALL(closeCashSession(kId, 14750.25)), "POST", "/me/accounting/cash-sessions/{id}/close", {}, json(R"({"countedCash": 14750.25})"), Shape::Map, {}, "uuid"},
        {"listExpenses", CALL(listExpenses()), "GET", "/me/accounting/expenses", {}, none(), Shape::List},
        {"listExpenseCategories", CALL(listExpenseCategories()), "GET", "/me/accounting/expenses/categories", {}, none(), Shape::List},
        {"createExpense", CALL(createExpense(kBody)), "POST", "/me/accounting/expenses", {}, json(kBody), Shape::Map, {}, "uuid"},
        // Analytics.
        {"analyticsSummary", CALL(analyticsSummary()), "GET", "/me/analytics/summary", {}, none(), Shape::Map},
        {"inventoryValuation", CALL(inventoryValuation()), "GET", "/me/analytics/inventory-valuation", {}, none(), Shape::Map},
        {"productSalesReport", CALL(productSalesReport(QStringLiteral("p1"), QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)))), "GET", "/me/analytics/sales/by-product", {{"productId", "p1"}, {"startDate", "2026-03-01T00:00:00.000"}, {"endDate", "2026-03-31T23:59:59.000"}}, none(), Shape::Map},
        {"categorySalesReport", CALL(categorySalesReport(QStringLiteral("c1"), QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2026, 3, 2), QTime(8, 30), Qt::UTC))), "GET", "/me/analytics/sales/by-category", {{"categoryId", "c1"}, {"startDate", "2026-03-01T00:00:00.000Z"}, {"endDate", "2026-03-02T08:30:00.000Z"}}, none(), Shape::Map},

        // Deliveries, drivers, vehicles.
        {"listDeliveries", CALL(listDeliveries(QStringLiteral("assigned"))), "GET", "/me/logistics/deliveries", {{"status", "assigned"}}, none(), Shape::List},
        {"getDelivery", CALL(getDelivery(kId)), "GET", "/me/logistics/deliveries/{id}", {}, none(), Shape::Map},
        {"createDelivery", CALL(createDelivery(kBody)), "POST", "/me/logistics/deliveries", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"assignDelivery", CALL(assignDelivery(kId, kBody)), "POST", "/me/logistics/deliveries/{id}/assign", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"reopenDelivery", CALL(reopenDelivery(kId)), "POST", "/me/logistics/deliveries/{id}/reopen", {}, json("{}"), Shape::Map, {}, "uuid"},
        {"changeDeliveryStatus", CALL(changeDeliveryStatus(kId, QStringLiteral("failed"), QStringLiteral("العنوان مغلق"))), "POST", "/me/logistics/deliveries/{id}/status", {}, json(R"({"status": "failed", "reason": "العنوان مغلق"})"), Shape::Map},
        {"listDrivers", CALL(listDrivers()), "GET", "/me/logistics/deliveries/drivers", {}, none(), Shape::List},
        {"listAvailableVehicles", CALL(listAvailableVehicles()), "GET", "/me/logistics/vehicles/available", {}, none(), Shape::List},
        {"myDriverDeliveries", CALL(myDriverDeliveries(true)), "GET", "/me/driver/deliveries", {{"all", "true"}}, none(), Shape::List},
        {"driverChangeStatus", CALL(driverChangeStatus(kId, QStringLiteral("delivered"), std::nullopt)), "POST", "/me/driver/deliveries/{id}/status", {}, json(R"({"status": "delivered"})"), Shape::Map},
        {"reportDriverLocation", CALL(reportDriverLocation(33.513807, 36.276528)), "POST", "/me/driver/location", {}, json(R"({"lat": 33.513807, "lng": 36.276528})"), Shape::Map},
        {"listVehicles", CALL(listVehicles()), "GET", "/me/logistics/vehicles", {}, none(), Shape::List},
        {"createVehicle", CALL(createVehicle(kBody)), "POST", "/me/logistics/vehicles", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateVehicle", CALL(updateVehicle(kId, kBody)), "PATCH", "/me/logistics/vehicles/{id}", {}, json(kBody), Shape::Map},
        {"deleteVehicle", CALL(deleteVehicle(kId)), "DELETE", "/me/logistics/vehicles/{id}", {}, none(), Shape::Nothing},
        // Staff and branches.
        {"listStaff", CALL(listStaff()), "GET", "/me/staff/users", {}, none(), Shape::List},
        {"createStaff", CALL(createStaff(kBody)), "POST", "/me/staff/users", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateStaff", CALL(updateStaff(kId, kBody)), "PATCH", "/me/staff/users/{id}", {}, json(kBody), Shape::Map},
        {"listBranches", CALL(listBranches()), "GET", "/me/staff/branches", {}, none(), Shape::List},
        {"createBranch", CALL(createBranch(kBody)), "POST", "/me/staff/branches", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateBranch", CALL(updateBranch(kId, kBody)), "PATCH", "/me/staff/branches/{id}", {}, json(kBody), Shape::Map},
        // WhatsApp.
        {"whatsappStatus", CALL(whatsappStatus()), "GET", "/me/whatsapp/status", {}, none(), Shape::Map},
        {"listWhatsappConfigs", CALL(listWhatsappConfigs()), "GET", "/me/whatsapp/configs", {}, none(), Shape::List},
        {"saveWhatsappConfig", CALL(saveWhatsappConfig(kBody)), "POST", "/me/whatsapp/configs", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"deleteWhatsappConfig", CALL(deleteWhatsappConfig(kId)), "DELETE", "/me/whatsapp/configs/{id}", {}, none(), Shape::Nothing},
        {"listWhatsappTemplates", CALL(listWhatsappTemplates()), "GET", "/me/whatsapp/templates", {}, none(), Shape::List},
        {"saveWhatsappTemplate", CALL(saveWhatsappTemplate(kBody)), "POST", "/me/whatsapp/templates", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"deleteWhatsappTemplate", CALL(deleteWhatsappTemplate(kId)), "DELETE", "/me/whatsapp/templates/{id}", {}, none(), Shape::Nothing},
        {"seedWhatsappTemplates", CALL(seedWhatsappTemplates()), "POST", "/me/whatsapp/templates/seed", {}, json("{}"), Shape::Nothing, {}, "uuid"},
        {"whatsappSend", CALL(whatsappSend(QStringLiteral("bulk-text"), obj(R"({"configId": "w1", "recipients": ["+963911"], "body": "hi"})"))), "POST", "/me/whatsapp/send/bulk-text", {}, json(R"({"configId": "w1", "recipients": ["+963911"], "body": "hi"})"), Shape::ListOrOne, {}, "uuid"},
        {"whatsappLogs", CALL(whatsappLogs(100, QStringLiteral("+963 911"), QStringLiteral("failed"))), "GET", "/me/whatsapp/logs", {{"status", "failed"}, {"recipient", "+963 911"}, {"limit", "50"}, {"offset", "100"}}, none(), Shape::Map},
        // Notifications and campaigns.
        {"listNotifications", CALL(listNotifications(QStringLiteral("sms"), QStringLiteral("sent"))), "GET", "/me/notifications", {{"channel", "sms"}, {"status", "sent"}}, none(), Shape::List},
        {"listMessageTemplates", CALL(listMessageTemplates()), "GET", "/me/notifications/templates", {}, none(), Shape::List},
        {"sendNotification", CALL(sendNotification(kBody)), "POST", "/me/notifications/send", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"campaignBroadcast", CALL(campaignBroadcast(kBody)), "POST", "/me/campaigns/broadcast", {}, json(kBody), Shape::Map},
        {"campaignDebtRemindersBulk", CALL(campaignDebtRemindersBulk(kBody)), "POST", "/me/campaigns/debt-reminders/bulk", {}, json(kBody), Shape::Map},
        // Assistant and knowledge base.
        {"listAiConversations", CALL(listAiConversations()), "GET", "/me/ai/conversations", {}, none(), Shape::List},
        {"createAiConversation", CALL(createAiConversation()), "POST", "/me/ai/conversations", {}, json(R"({"channel": "company_dashboard"})"), Shape::Map, {}, "uuid"},
        {"getAiConversation", CALL(getAiConversation(kId)), "GET", "/me/ai/conversations/{id}", {}, none(), Shape::Map},
        {"sendAiMessage", CALL(sendAiMessage(kId, QStringLiteral("كم بعنا اليوم؟"))), "POST", "/me/ai/conversations/{id}/messages", {}, json(R"({"content": "كم بعنا اليوم؟"})"), Shape::Map, {}, "uuid"},
        {"listKnowledge", CALL(listKnowledge()), "GET", "/me/ai/knowledge", {}, none(), Shape::List},
        {"createKnowledge", CALL(createKnowledge(kBody)), "POST", "/me/ai/knowledge", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updateKnowledge", CALL(updateKnowledge(kId, kBody)), "PATCH", "/me/ai/knowledge/{id}", {}, json(kBody), Shape::Map},
        {"deleteKnowledge", CALL(deleteKnowledge(kId)), "DELETE", "/me/ai/knowledge/{id}", {}, none(), Shape::Nothing},

        // Ads, the shop's side.
        {"activeAd", CALL(activeAd()), "GET", "/me/ads/active", {}, none(), Shape::MapOrNone},
        {"recordAdEvent", CALL(recordAdEvent(kId, QStringLiteral("click"), 2)), "POST", "/me/ads/{id}/click", {}, json(R"({"buttonIndex": 2})"), Shape::Nothing},
        // Ads, the operator's side.
        {"platformAdminListAds", CALL(platformAdminListAds()), "GET", "/platform/ads", {}, none(), Shape::List},
        {"platformAdminCreateAd", CALL(platformAdminCreateAd(kBody)), "POST", "/platform/ads", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"platformAdminUpdateAd", CALL(platformAdminUpdateAd(kId, kBody)), "PATCH", "/platform/ads/{id}", {}, json(kBody), Shape::Map},
        {"platformAdminDeleteAd", CALL(platformAdminDeleteAd(kId)), "DELETE", "/platform/ads/{id}", {}, none(), Shape::Nothing},
        {"platformAdminPublishAd", CALL(platformAdminPublishAd(kId)), "POST", "/platform/ads/{id}/publish", {}, none(), Shape::Map},
        {"platformAdminPauseAd", CALL(platformAdminPauseAd(kId)), "POST", "/platform/ads/{id}/pause", {}, none(), Shape::Map},
        {"platformAdminAdStats", CALL(platformAdminAdStats(kId)), "GET", "/platform/ads/{id}/stats", {}, none(), Shape::Map},
        {"platformAdminUploadAdMedia", CALL(platformAdminUploadAdMedia(kId, kFileBytes, kFileName)), "POST", "/platform/ads/{id}/media", {}, file("application/octet-stream"), Shape::Map, {}, "uuid"},
        // Companies.
        {"platformAdminListCompanies", CALL(platformAdminListCompanies()), "GET", "/companies", {}, none(), Shape::List},
        {"platformAdminUpdateCompany", CALL(platformAdminUpdateCompany(kId, kBody)), "PATCH", "/companies/{id}", {}, json(kBody), Shape::Map},
        // Shared catalog, the operator's side.
        {"platformAdminListProducts", CALL(platformAdminListProducts()), "GET", "/platform/catalog/products", {}, none(), Shape::List},
        {"platformAdminGetProduct", CALL(platformAdminGetProduct(kId)), "GET", "/platform/catalog/products/{id}", {}, none(), Shape::Map},
        {"platformAdminCreateProduct", CALL(platformAdminCreateProduct(kBody)), "POST", "/platform/catalog/products", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"platformAdminUpdateProduct", CALL(platformAdminUpdateProduct(kId, kBody)), "PATCH", "/platform/catalog/products/{id}", {}, json(kBody), Shape::Map},
        {"platformAdminDeleteProduct", CALL(platformAdminDeleteProduct(kId)), "DELETE", "/platform/catalog/products/{id}", {}, none(), Shape::Nothing},
        {"platformAdminAddProductImage", CALL(platformAdminAddProductImage(kId, kFileBytes, kFileName)), "POST", "/platform/catalog/products/{id}/images", {}, file("image/jpeg"), Shape::Map, {}, "uuid"},
        {"platformAdminDeleteProductImage", CALL(platformAdminDeleteProductImage(kId)), "DELETE", "/platform/catalog/products/images/{id}", {}, none(), Shape::Nothing},
        {"platformAdminListCategories", CALL(platformAdminListCategories()), "GET", "/platform/catalog/categories", {}, none(), Shape::List},
        {"platformAdminCreateCategory", CALL(platformAdminCreateCategory(kBody)), "POST", "/platform/catalog/categories", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"platformAdminUpdateCategory", CALL(platformAdminUpdateCategory(kId, kBody)), "PATCH", "/platform/catalog/categories/{id}", {}, json(kBody), Shape::Map},
        {"platformAdminDeleteCategory", CALL(platformAdminDeleteCategory(kId)), "DELETE", "/platform/catalog/categories/{id}", {}, none(), Shape::Nothing},
        // Shared catalog, the shop's side.
        {"listPlatformCatalogProducts", CALL(listPlatformCatalogProducts(QStringLiteral("pc1"), QStringLiteral("شاي"))), "GET", "/me/catalog/platform/products", {{"search", "شاي"}, {"categoryId", "pc1"}}, none(), Shape::List},
        {"listPlatformCatalogCategories", CALL(listPlatformCatalogCategories()), "GET", "/me/catalog/platform/categories", {}, none(), Shape::List},
        {"getPlatformCatalogProduct", CALL(getPlatformCatalogProduct(kId)), "GET", "/me/catalog/platform/products/{id}", {}, none(), Shape::Map},
        {"adoptPlatformProduct", CALL(adoptPlatformProduct(kId, kBody)), "POST", "/me/catalog/platform/products/{id}/adopt", {}, json(kBody), Shape::Map, {}, "uuid"},
        // Wholesale store.
        {"platformStoreProducts", CALL(platformStoreProducts(QStringLiteral("sc1"), QStringLiteral("rice"))), "GET", "/me/platform-store/catalog", {{"search", "rice"}, {"categoryId", "sc1"}}, none(), Shape::List},
        {"platformStoreCategories", CALL(platformStoreCategories()), "GET", "/me/platform-store/catalog/categories", {}, none(), Shape::List},
        {"platformStoreProduct", CALL(platformStoreProduct(kId)), "GET", "/me/platform-store/catalog/{id}", {}, none(), Shape::Map},
        {"platformStoreCart", CALL(platformStoreCart()), "GET", "/me/platform-store/cart", {}, none(), Shape::Map},
        {"addToPlatformCart", CALL(addToPlatformCart(kBody)), "POST", "/me/platform-store/cart/items", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"updatePlatformCartItem", CALL(updatePlatformCartItem(kId, 2.5)), "PATCH", "/me/platform-store/cart/items/{id}", {}, json(R"({"quantity": 2.5})"), Shape::Map},
        {"removePlatformCartItem", CALL(removePlatformCartItem(kId)), "DELETE", "/me/platform-store/cart/items/{id}", {}, none(), Shape::Map, "/me/platform-store/cart"},
        {"platformStoreCredit", CALL(platformStoreCredit()), "GET", "/me/platform-store/credit", {}, none(), Shape::Map},
        {"platformStoreCheckout", CALL(platformStoreCheckout(kBody)), "POST", "/me/platform-store/checkout", {}, json(kBody), Shape::Map, {}, "uuid"},
        {"platformStoreOrders", CALL(platformStoreOrders(QStringLiteral("paid"))), "GET", "/me/platform-store/orders", {{"status", "paid"}}, none(), Shape::List},
        {"platformStoreOrder", CALL(platformStoreOrder(kId)), "GET", "/me/platform-store/orders/{id}", {}, none(), Shape::Map},
        {"cancelPlatformStoreOrder", CALL(cancelPlatformStoreOrder(kId)), "POST", "/me/platform-store/orders/{id}/cancel", {}, json("{}"), Shape::Map, {}, "uuid"},
        {"payPlatformOrder", CALL(payPlatformOrder(kId, QStringLiteral("card"))), "POST", "/me/platform-store/orders/{id}/pay", {}, json(R"({"method": "card"})"), Shape::Map, {}, "uuid"},
        {"confirmPlatformOrderReceipt", CALL(confirmPlatformOrderReceipt(kId, QStringLiteral("w2"))), "POST", "/me/platform-store/orders/{id}/confirm-receipt", {}, json(R"({"companyWarehouseId": "w2"})"), Shape::Map, {}, "uuid"},
    };
    // clang-format on
    return rows;
}

// The edge cases of the tables: empty and absent arguments, and the bodies that change with them.
const QList<Row> &edgeRows()
{
    // clang-format off
    static const QList<Row> rows = {
        {"pull without a time", CALL(pull(std::nullopt)), "GET", "/me/sync/pull", {}, none(), Shape::Map},
        {"pull with empty text", CALL(pull(QString())), "GET", "/me/sync/pull", {}, none(), Shape::Map},
        {"openWorkShift with an empty note", CALL(openWorkShift(QString())), "POST", "/me/shifts/open", {}, json("{}"), Shape::Map, {}, "uuid"},
        {"openWorkShift without a note", CALL(openWorkShift(std::nullopt)), "POST", "/me/shifts/open", {}, json("{}"), Shape::Map, {}, "uuid"},
        {"closeWorkShift without a note", CALL(closeWorkShift(kId, std::nullopt)), "POST", "/me/shifts/{id}/close", {}, json("{}"), Shape::Map},
        {"campaignBroadcast real run", CALL(campaignBroadcast(obj(R"({"audience": "all", "dryRun": false})"))), "POST", "/me/campaigns/broadcast", {}, json(R"({"audience": "all", "dryRun": false})"), Shape::Map, {}, "uuid"},
        {"listProducts without filters", CALL(listProducts()), "GET", "/me/catalog/products", {}, none(), Shape::List},
        {"listProducts by category only", CALL(listProducts(QString(), QStringLiteral("c9"))), "GET", "/me/catalog/products", {{"categoryId", "c9"}}, none(), Shape::List},
        {"getStockLevels without filters", CALL(getStockLevels(false)), "GET", "/me/inventory/stock/levels", {}, none(), Shape::List},
        {"getStockLevels low only", CALL(getStockLevels(true)), "GET", "/me/inventory/stock/levels", {{"lowOnly", "true"}}, none(), Shape::List},
        {"findDrugAlternatives without an ingredient", CALL(findDrugAlternatives(QString(), std::nullopt)), "GET", "/me/catalog/drug-info/alternatives", {}, none(), Shape::List},
        {"listPurchaseOrders with an empty status", CALL(listPurchaseOrders(QString())), "GET", "/me/procurement/purchase-orders", {}, none(), Shape::List},
        {"listOrders without a status", CALL(listOrders()), "GET", "/me/sales/orders", {}, none(), Shape::List},
        {"listPrescriptions by order only", CALL(listPrescriptions(QStringLiteral("o1"), std::nullopt)), "GET", "/me/sales/prescriptions", {{"orderId", "o1"}}, none(), Shape::List},
        {"listCustomers without a search", CALL(listCustomers()), "GET", "/me/customers", {}, none(), Shape::List},
        {"listDeliveries without a status", CALL(listDeliveries(std::nullopt)), "GET", "/me/logistics/deliveries", {}, none(), Shape::List},
        {"changeDeliveryStatus without a reason", CALL(changeDeliveryStatus(kId, QStringLiteral("picked_up"), std::nullopt)), "POST", "/me/logistics/deliveries/{id}/status", {}, json(R"({"status": "picked_up"})"), Shape::Map},
        {"driverChangeStatus with a reason", CALL(driverChangeStatus(kId, QStringLiteral("failed"), QStringLiteral("no answer"))), "POST", "/me/driver/deliveries/{id}/status", {}, json(R"({"status": "failed", "reason": "no answer"})"), Shape::Map},
        {"myDriverDeliveries of today", CALL(myDriverDeliveries(false)), "GET", "/me/driver/deliveries", {}, none(), Shape::List},
        {"whatsappLogs first filters only", CALL(whatsappLogs(100, QString(), std::nullopt)), "GET", "/me/whatsapp/logs", {{"limit", "50"}, {"offset", "100"}}, none(), Shape::Map},
        {"whatsappSend text", CALL(whatsappSend(QStringLiteral("text"), obj(R"({"to": "+963911", "body": "hi"})"))), "POST", "/me/whatsapp/send/text", {}, json(R"({"to": "+963911", "body": "hi"})"), Shape::ListOrOne, {}, "uuid"},
        {"listNotifications by status only", CALL(listNotifications(std::nullopt, QStringLiteral("sent"))), "GET", "/me/notifications", {{"status", "sent"}}, none(), Shape::List},
        {"recordAdEvent view", CALL(recordAdEvent(kId, QStringLiteral("view"), std::nullopt)), "POST", "/me/ads/{id}/view", {}, none(), Shape::Nothing},
        {"recordAdEvent dismiss", CALL(recordAdEvent(kId, QStringLiteral("dismiss"), 1)), "POST", "/me/ads/{id}/dismiss", {}, none(), Shape::Nothing},
        {"recordAdEvent click without a button", CALL(recordAdEvent(kId, QStringLiteral("click"), std::nullopt)), "POST", "/me/ads/{id}/click", {}, json("{}"), Shape::Nothing},
        {"recordAdEvent other word is a click", CALL(recordAdEvent(kId, QStringLiteral("tap"), 0)), "POST", "/me/ads/{id}/click", {}, json(R"({"buttonIndex": 0})"), Shape::Nothing},
        {"listPlatformCatalogProducts without filters", CALL(listPlatformCatalogProducts(std::nullopt, QString())), "GET", "/me/catalog/platform/products", {}, none(), Shape::List},
        {"platformStoreProducts by category only", CALL(platformStoreProducts(QStringLiteral("sc1"), QString())), "GET", "/me/platform-store/catalog", {{"categoryId", "sc1"}}, none(), Shape::List},
        {"platformStoreOrders without a status", CALL(platformStoreOrders(std::nullopt)), "GET", "/me/platform-store/orders", {}, none(), Shape::List},
        {"recordPayment with a key", CALL(recordPayment(kId, kBody, QStringLiteral("pay-7"))), "POST", "/me/sales/orders/{id}/payments", {}, json(kBody), Shape::Map, {}, "pay-7"},
        {"campaignBroadcast dry run", CALL(campaignBroadcast(obj(R"({"audience": "all", "dryRun": true})"))), "POST", "/me/campaigns/broadcast", {}, json(R"({"audience": "all", "dryRun": true})"), Shape::Map},
        {"campaignDebtRemindersBulk real run", CALL(campaignDebtRemindersBulk(obj(R"({"minOutstanding": 0, "dryRun": false})"))), "POST", "/me/campaigns/debt-reminders/bulk", {}, json(R"({"minOutstanding": 0, "dryRun": false})"), Shape::Map, {}, "uuid"},
        {"campaignDebtRemindersBulk dry run", CALL(campaignDebtRemindersBulk(obj(R"({"minOutstanding": 0, "dryRun": true})"))), "POST", "/me/campaigns/debt-reminders/bulk", {}, json(R"({"minOutstanding": 0, "dryRun": true})"), Shape::Map},
        {"confirmPlatformOrderReceipt without a warehouse", CALL(confirmPlatformOrderReceipt(kId, std::nullopt)), "POST", "/me/platform-store/orders/{id}/confirm-receipt", {}, json("{}"), Shape::Map, {}, "uuid"},
        {"addCategoryImage by file name", [](ApiClient &api) { return erase(api.addCategoryImage(kId, kFileBytes, QStringLiteral("cat.WEBP"))); }, "POST", "/me/catalog/categories/{id}/image", {}, file("image/webp"), Shape::Map, {}, "uuid"},
        {"platformAdminUploadAdMedia by content", [](ApiClient &api) { return erase(api.platformAdminUploadAdMedia(kId, QByteArray("GIF89a") + QByteArray(10, 'x'), kFileName)); }, "POST", "/platform/ads/{id}/media", {}, file("image/gif"), Shape::Map, {}, "uuid"},
    };
    // clang-format on
    return rows;
}

// A form-encoded query as readable "key=value" lines, in order.
std::string decodeQuery(const QByteArray &query)
{
    // Decoding both sides to the same text lets the test accept either way of writing a space, "+"
    // or "%20", while order, keys and values must still match exactly.
    QStringList pairs;
    // Splitting an empty array still gives one empty piece, which would become a stray "=" line
    // and never match the empty text that queryText() gives for a row without parameters.
    if (!query.isEmpty()) {
        // The pair is a copy on purpose, because the next step changes it in place.
        for (QByteArray pair : query.split('&')) {
            // This has to come before the percent decoding. For the recipient "+963 911" the wire
            // holds %2B for the plus; replacing first leaves %2B alone and it decodes to "+",
            // whereas replacing afterwards would turn the real plus into a space.
            pair.replace('+', ' ');
            // Splits at the first "=", so a further one inside the value stays part of the value.
            const int eq = pair.indexOf('=');
            // Key and value are decoded after the split, so an encoded "&" or "=" inside either of
            // them cannot be taken for a separator.
            pairs << QUrl::fromPercentEncoding(pair.left(eq)) + u'=' + QUrl::fromPercentEncoding(pair.mid(eq + 1));
        }
    }
    // One pair per line in a std::string, which the test library prints in readable form when the
    // comparison fails.
    return pairs.join(u'\n').toStdString();
}

// Writes a row's expected parameters in the form decodeQuery() gives for the request. {{"search",
// "rice"}, {"categoryId", "sc1"}} becomes "search=rice", a line break and "categoryId=sc1"; an
// empty map becomes an empty string.
std::string queryText(const QueryMap &query)
{
    QStringList pairs;
    for (const auto &[key, value] : query)
        pairs << key + u'=' + value;
    return pairs.join(u'\n').toStdString();
}

// Turns a value into text for comparing and for failure messages. Objects compare by content,
// since QJsonObject keeps its keys sorted: the order in which the client wrote them makes no
// difference.
std::string jsonText(const QJsonValue &value)
{
    // JSON has no undefined, so it gets a text of its own. Without this test the result of a
    // Nothing endpoint could not be told from the null of a MapOrNone endpoint.
    if (value.isUndefined())
        return "(nothing)";
    // A QJsonDocument holds an array or an object at its top, not a bare string or null, so the
    // value is wrapped in an array first. The text result 6291041500213 thus compares as
    // ["6291041500213"] and null as [null].
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

// The writes that change what the till sells or its price: each one the server accepts is followed by a
// delta sync at once. A sale created or cancelled moves stock; the sync's own push does not count (its
// run pulls right after).
// Writes that change no record a page lists (or only read, sent as a POST).
const QSet<QByteArray> kWritesOfNoListedRecord = { "pinSwitch", "changePassword", "extractProductDatesFromImage",
    "extractProductInfoFromImage", "reportDriverLocation" };

// Holds row names from both tables, and the lookup uses the full name. An edge row of a till write
// therefore needs its own entry, as "addCategoryImage by file name" has beside "addCategoryImage".
// The test works in both directions: approveExchangeRate must count as a till write and
// rejectExchangeRate, which is not listed, must not.
const QSet<QByteArray> kTillWrites = { "updateCurrencySettings", "upsertExchangeRate", "approveExchangeRate",
    "createCategory", "updateCategory", "deleteCategory", "addCategoryImage", "createProduct", "updateProduct",
    "deleteProduct", "addProductImage", "deleteProductImage", "addVariant", "updateVariant", "deleteVariant",
    "upsertDrugInfo", "recordMovement", "adjustStock", "receiveBatch", "receivePurchaseOrder", "createOrder",
    "cancelOrder", "adoptPlatformProduct", "confirmPlatformOrderReceipt",
    "confirmPlatformOrderReceipt without a warehouse", "addCategoryImage by file name" };

// The two replies every row is called with, and what each shape makes of them.
const QByteArray kListReply = R"([{"k": 1}, 7, "x"])";
// The barcode is the field the Text endpoint, nextProductBarcode, is expected to return. The
// object shapes must hand back both fields unchanged. The list reply above mixes one object with a
// number and a string, so that dropping entries which are not objects shows in the result.
const QByteArray kMapReply = R"({"k": 1, "barcode": "6291041500213"})";

// What a call came to, used for the expected side and for the actual side alike.
struct Outcome {
    bool typeError = false;
    // Null by default. A call that throws never assigns it, and the expected outcome of a type
    // error is null as well, so the two values still compare equal after an exception.
    QJsonValue value;
};

// Gives the result for each shape and each of the two replies. For the list reply [{"k": 1}, 7,
// "x"], Map gives a type error, List and ListOrOne give [{"k": 1}], MapOrNone gives null and Text
// gives an empty string. For the map reply, List gives an empty list and the object comes back
// from Map and MapOrNone as it is.
Outcome expectedOutcome(Shape shape, bool listReply)
{
    const QJsonObject map = obj(kMapReply.constData());
    // The 7 and the "x" of the list reply are missing here because the list shapes pass over
    // entries that are not objects.
    const QJsonArray firstOnly { obj(R"({"k": 1})") };
    switch (shape) {
    case Shape::Map:
        // The one case that expects an exception: a method that promises an object cannot make one
        // from a list.
        return listReply ? Outcome { true, {} } : Outcome { false, map };
    case Shape::List:
        // An object where a list was due gives an empty list, not an error, so such a reply reads
        // as having no rows.
        return { false, listReply ? QJsonValue(firstOnly) : QJsonValue(QJsonArray()) };
    case Shape::MapOrNone:
        // A reply that is not an object counts as "there is none", as for a till without an open
        // shift, and must not throw.
        return { false, listReply ? QJsonValue(QJsonValue::Null) : QJsonValue(map) };
    case Shape::Nothing:
        // The same for both replies, because a method without a result has nothing to read from
        // the body.
        return { false, QJsonValue(QJsonValue::Undefined) };
    case Shape::Text:
        return { false, listReply ? QString() : QStringLiteral("6291041500213") };
    case Shape::ListOrOne:
        // whatsappSend has this shape: its bulk kinds and its single kinds go through one method,
        // and a caller gets a list in both cases, with one entry when the server answers with a
        // lone object.
        return { false, listReply ? QJsonValue(firstOnly) : QJsonValue(QJsonArray { map }) };
    }
    // Every enumerator returns inside the switch, so this only gives the function a value on its
    // last path. There is no default label, which lets a compiler warn when a new Shape is not
    // handled.
    return {};
}

// Gives each test a local scripted server and a client that talks to it. check() sets the reply,
// runs the row's call to its end and compares the result, the recorded requests and the write
// report; checkRequest() does the part that concerns a single request.
class EndpointTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no row is tried against a
        // server that is not listening.
        ASSERT_TRUE(server.listen());
        // Built after listen() has succeeded, because it needs the address of the running server.
        api = std::make_unique<ApiClient>(server.baseUrl());
        // Set directly, so no sign-in request takes part in the test. checkRequest() expects this
        // value back as "Bearer T-1" on every row.
        api->accessToken = QStringLiteral("T-1");
    }

    // Runs a row once with each reply, since one reply alone would not show how the method treats
    // the other shape. A failed ASSERT in here leaves this function and skips the rest of the row,
    // while the test goes on with the next row.
    void check(const Row &row)
    {
        // All rows fail at the same source lines, so the trace is what tells which row a message
        // belongs to.
        SCOPED_TRACE(row.name);
        for (const bool listReply : { true, false }) {
            SCOPED_TRACE(listReply ? "list reply" : "map reply");
            // Must be set before the call: the server's handler reads this member when a request
            // comes in.
            reply = listReply ? kListReply : kMapReply;
            // The server keeps its requests across calls. Clearing them makes index 0 the first
            // request of this call and lets the count below hold.
            server.requests.clear();
            QList<std::pair<QByteArray, QString>> accepted;
            // Records what the client reports about accepted writes. The list belongs to this
            // round alone, so the callback is set anew for each reply, before the call is made.
            api->onWriteAccepted = [&](const QByteArray &verb, const QString &path) {
                accepted.append({ verb, path });
            };

            Outcome outcome;
            try {
                // Waits for the coroutine to finish, so the requests and the report are complete
                // when they are looked at. If the call throws, the assignment does not happen and
                // the value keeps its default.
                outcome.value = await(row.call(*api), 10000);
            } catch (const TypeException &) {
                // Only this exception is a possible expected outcome. Any other one that leaves
                // await(), for example for a failed request, is not caught here and fails the
                // test.
                outcome.typeError = true;
            }
            const Outcome expected = expectedOutcome(row.shape, listReply);
            // Checked apart from the value, because a type error and a plain null result have the
            // same value.
            EXPECT_EQ(outcome.typeError, expected.typeError);
            EXPECT_EQ(jsonText(outcome.value), jsonText(expected.value));

            // The follow-up read is skipped when the first reply already failed the call.
            const int expectedRequests = row.thenGet.isEmpty() ? 1 : 2;
            // Fatal because the next lines index into the list. An exact count also catches a
            // request that was repeated or one that the table does not know about.
            ASSERT_EQ(server.requests.size(), expectedRequests);
            checkRequest(row, server.requests[0]);
            if (!row.thenGet.isEmpty()) {
                EXPECT_EQ(server.requests[1].method.toStdString(), "GET");
                // The whole target is compared, query included, so the follow-up read must carry
                // no parameters.
                EXPECT_EQ(server.requests[1].target.toStdString(), ("/api" + row.thenGet).toStdString());
            }

            // A write the server accepted is reported once, with what went on the wire, also when its
            // reply then has the wrong shape.
            api->onWriteAccepted = nullptr;
            if (row.method == "GET") {
                // Reads must not be reported, or loading a page would look like a change and could
                // set off another sync.
                EXPECT_TRUE(accepted.isEmpty());
                // Goes on to the other reply; a return here would leave reads untested with the
                // map reply.
                continue;
            }
            // Exactly one, also for removePlatformCartItem: its DELETE is reported and the GET
            // that follows is not. Fatal because the entry is read right after.
            ASSERT_EQ(accepted.size(), 1);
            EXPECT_EQ(accepted[0].first.toStdString(), row.method.toStdString());
            // The reported path has no "/api" in front, and its id is still encoded. For
            // deleteColor it is /me/catalog/colors/id%201%2F%C3%A4%3F. The copy is needed because
            // replace() changes the array in place and the row is const.
            EXPECT_EQ(accepted[0].second.toStdString(), QByteArray(row.path).replace("{id}", kIdOnWire).toStdString());
            // The decision is made from the verb and the path alone, without the body. The
            // expected answer comes from the row's name, so a path rule that is too wide fails
            // here just as one that misses a write does.
            EXPECT_EQ(changesWhatTheTillSells(accepted[0].first, accepted[0].second), kTillWrites.contains(row.name));
            // Every write to records a page lists tells the pages that show them.
            EXPECT_EQ(!kindsWrittenBy(accepted[0].second), kWritesOfNoListedRecord.contains(row.name));
        }
    }

    // Compares one recorded request with its row. A failed ASSERT in here returns from this
    // function only, so check() still goes on to compare the write report.
    void checkRequest(const Row &row, const ScriptedServer::Request &request)
    {
        EXPECT_EQ(request.method.toStdString(), row.method.toStdString());
        // The first "?" separates path and query. The id contains one too, so an id sent without
        // encoding would cut the path short here and fail the comparison below.
        const int mark = request.target.indexOf('?');
        const QByteArray path = mark < 0 ? request.target : request.target.left(mark);
        const QByteArray query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
        // The path is compared in its encoded form. Decoding it first would hide whether the slash
        // inside the id went out as %2F or as a real separator.
        EXPECT_EQ(path.toStdString(), ("/api" + QByteArray(row.path).replace("{id}", kIdOnWire)).toStdString());
        // Both sides are compared decoded; the raw query is added to the message so that a mistake
        // in the encoding can be seen.
        EXPECT_EQ(decodeQuery(query), queryText(row.query)) << query.toStdString();
        // Holds for every row, which shows that no endpoint in the tables goes out without the
        // token.
        EXPECT_EQ(request.header("authorization").toStdString(), "Bearer T-1");
        // Only a write that must not happen twice, or one sent for an outbox row, carries a key.
        EXPECT_EQ(request.headers.contains("idempotency-key"), !row.idempotencyKey.isEmpty());
        // A key made by the client differs from run to run, so it is enough that it parses:
        // fromString() gives a null id for text that is not a UUID. A key given by the caller,
        // such as "pay-7" for recordPayment, must arrive unchanged.
        if (row.idempotencyKey == "uuid")
            EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(request.header("idempotency-key"))).isNull());
        else
            EXPECT_EQ(request.header("idempotency-key").toStdString(), row.idempotencyKey.toStdString());

        const QByteArray contentType = request.header("content-type");
        switch (row.body.kind) {
        case Body::Kind::None:
            // An empty object "{}" would fail here as well, so the rows keep a request without a
            // body apart from one with an empty object.
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
            // Writes carry the JSON content type even without a body; reads and deletes carry none.
            if (row.method == "POST")
                EXPECT_TRUE(contentType.startsWith("application/json")) << contentType.toStdString();
            else
                EXPECT_TRUE(contentType.isEmpty()) << contentType.toStdString();
            break;
        // The braces give this case its own scope; without them the later case label would jump
        // past the variables initialised here.
        case Body::Kind::Json: {
            // Compared by prefix, so a parameter after the type, such as a charset, is allowed.
            EXPECT_TRUE(contentType.startsWith("application/json")) << contentType.toStdString();
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            // Fatal, with the raw body in the message, since the comparison below would say little
            // about a body that is not JSON.
            ASSERT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
            // object() gives an empty object when the document is an array, which would then match
            // a row that expects "{}"; the check rules this out first.
            ASSERT_TRUE(document.isObject()) << request.body.toStdString();
            // Both sides go through jsonText(), so spacing and key order do not matter but an
            // extra or missing key does. An optional value left out must therefore be absent from
            // the body and not sent as null.
            EXPECT_EQ(jsonText(document.object()), jsonText(row.body.json));
            break;
        }
        case Body::Kind::File:
            // Compared by prefix because the header goes on with the boundary, which the table
            // cannot know.
            EXPECT_TRUE(contentType.startsWith("multipart/form-data")) << contentType.toStdString();
            // Exactly one part may be named "file".
            EXPECT_EQ(request.body.count("name=\"file\""), 1);
            // The line break at the end is part of the search, so a longer type that merely begins
            // with the expected one does not match.
            EXPECT_TRUE(request.body.contains("Content-Type: " + row.body.fileType + "\r\n"))
                << request.body.toStdString();
            break;
        }
    }

    // What the server answers to each request of the current round. In a row with a follow-up read
    // both requests get the same reply.
    QByteArray reply;
    // The handler reads the reply through "this" at the time of each request, so one server serves
    // the whole table while check() changes the reply between calls. The status is 200 for every
    // request, so the rows cover accepted requests only.
    ScriptedServer server { [this](const ScriptedServer::Request &) { return Response::json(200, reply); } };
    // A pointer, since the client can be built only once the server is listening. It is declared
    // after the server and so destroyed before it, which means the client never outlives the
    // server it talks to.
    std::unique_ptr<ApiClient> api;
};

// Walks the main table with one client and one server for all rows. The set of names finds a row
// entered twice, and its size is compared with kEndpointCount, so an endpoint added to the
// constant but not to the table, or the other way round, fails the test.
TEST_F(EndpointTable, EveryEndpointSendsWhatItsTableSaysAndReturnsItsShape)
{
    QSet<QByteArray> names;
    for (const Row &row : endpointRows()) {
        EXPECT_FALSE(names.contains(row.name)) << "two rows for " << row.name;
        // Inserted after the test for a duplicate; the other way round every row would be reported
        // as one.
        names.insert(row.name);
        check(row);
    }
    // One row for every endpoint method of the client (sign-in and renewal have their own tests).
    EXPECT_EQ(names.size(), kEndpointCount);
}

// Rows in which an empty string counts the same as an absent argument: listProducts(QString(),
// "c9") sends categoryId=c9 alone, and openWorkShift() sends {} for an empty note as for none. The
// table also covers choices made from the arguments: a broadcast with "dryRun": false carries an
// idempotency key and one with true does not, and recordAdEvent sends a button index for a click
// but no body for "view" or "dismiss".
TEST_F(EndpointTable, EmptyArgumentsLeaveTheirParametersAndBodyKeysOut)
{
    // No count and no test for duplicates here: these rows repeat endpoints of the main table with
    // other arguments, and their number has no fixed relation to the client.
    for (const Row &row : edgeRows())
        check(row);
}

} // namespace
