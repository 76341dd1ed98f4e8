// Who may call what on the stand-in: tokens, company scope before roles, unknown routes, and the
// generic collection every list screen stands on.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace seed = standin::seed;

using testing_support::obj;
using testing_support::s;

namespace {
// Keeps the order of the list, so comparing the result with an expected list checks the order as
// well as the membership. An element without a "name" gives an empty string instead of being
// skipped, so the result is as long as the list.
QStringList names(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out.append(v[QStringLiteral("name")].toString());
    return out;
}
} // namespace

// Adds nothing to StandinTest. The `standin` that the tests call comes from that base.
class AccessTest : public StandinTest
{
};

// One table, one loop: each row is a caller, a request and the status it must get. Rows on the
// same path are best read together. PATCH /me/company with the same body is 403 for the employee
// and the driver but 200 for the manager, so the refusals can be put down to the role and not to
// the path or the body.
TEST_F(AccessTest, RolesAreEnforcedByTheServer)
{
    struct Case {
        const char *phone; // nullptr: no token
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
    };
    // Both prices are given because a rate with one missing is answered 422 in the company tests.
    // With a complete body, the 403 expected for the employee is about the role alone.
    const QJsonObject rate { { QStringLiteral("sellRate"), 15000 }, { QStringLiteral("buyRate"), 14900 } };
    const QJsonObject name { { QStringLiteral("name"), QStringLiteral("الياسمين") } };
    // clang-format off
    const Case cases[] = {
        {nullptr, "GET", QStringLiteral("/me/company"), {}, 401},
        {seed::kEmployeePhone, "GET", QStringLiteral("/me/company"), {}, 200},
        {seed::kEmployeePhone, "PATCH", QStringLiteral("/me/company"), name, 403},
        {seed::kDriverPhone, "PATCH", QStringLiteral("/me/company"), name, 403},
        {seed::kManagerPhone, "PATCH", QStringLiteral("/me/company"), name, 200},
        {seed::kEmployeePhone, "POST", QStringLiteral("/me/exchange-rate"), rate, 403},
        {seed::kEmployeePhone, "GET", QStringLiteral("/me/exchange-rate/pending"), {}, 403},
        {seed::kManagerPhone, "GET", QStringLiteral("/me/exchange-rate/pending"), {}, 200},
        {seed::kDriverPhone, "POST", QStringLiteral("/me/sync/push"), {{QStringLiteral("orders"), QJsonArray()}}, 403},
        {seed::kOperatorPhone, "POST", QStringLiteral("/me/sync/push"), {{QStringLiteral("orders"), QJsonArray()}}, 403},
        {seed::kEmployeePhone, "POST", QStringLiteral("/me/sync/push"), {{QStringLiteral("orders"), QJsonArray()}}, 200},
        {seed::kDriverPhone, "GET", QStringLiteral("/me/sync/pull"), {}, 200},
        {seed::kDriverPhone, "GET", QStringLiteral("/me/customers"), {}, 403},
        {seed::kEmployeePhone, "POST", QStringLiteral("/me/catalog/categories"), name, 403},
        {seed::kEmployeePhone, "PATCH", QStringLiteral("/me/company/currency-settings"), {}, 403},
        {nullptr, "GET", QStringLiteral("/app/version?platform=windows"), {}, 200},
    };
    // clang-format on
    QMap<QString, QString> tokens;
    // The rows run in order against one server, and the ones that succeed do their work: the
    // manager's PATCH renames the company. A new row that reads the company's name has to allow
    // for that.
    for (const Case &c : cases) {
        QString token;
        // Tokens are kept by phone, so an account that appears in many rows, such as the employee
        // in seven of them, is asked for a token once. A row without a phone leaves the token
        // empty, which is how the table makes a call without one.
        if (c.phone) {
            if (!tokens.contains(s(c.phone)))
                tokens.insert(s(c.phone), standin.accessToken(s(c.phone)));
            token = tokens.value(s(c.phone));
        }
        // A GET goes out with no body at all. Every other method sends the row's body even when it
        // is empty, so the PATCH of the currency settings carries an empty object.
        const auto reply = standin.call(
            c.method, c.path, c.method == "GET" ? std::nullopt : std::optional<QJsonValue>(c.body), token);
        // EXPECT and not ASSERT, so a wrong row does not hide the ones after it. The caller,
        // method and path are printed because the failing line is the same for the whole table.
        EXPECT_EQ(reply.status, c.status) << (c.phone ? c.phone : "no token") << ' ' << c.method.constData() << ' '
                                          << c.path.toStdString() << ": " << reply.body.toStdString();
        // Looks at the status that came back, not the one expected, so a row refused by surprise
        // must still explain itself with a message.
        if (reply.status >= 400) {
            EXPECT_FALSE(reply.message().isEmpty()) << c.path.toStdString();
        }
    }
}

// The first caller is the owner of another company, so a lack of rank cannot explain the refusals.
// The driver at the end then fixes the order of the two checks, and the product tests an id
// carried in a body.
TEST_F(AccessTest, AnotherCompanysIdIsNotFoundEvenBeforeTheRoleCheck)
{
    const QString other = standin.accessToken(s(seed::kOtherOwnerPhone));
    // The id of one customer of the grocery, not of the grocery itself.
    const QString grocery = s(seed::kCustomerWithRoom);
    struct Case {
        QByteArray method;
        QString path;
    };
    // clang-format off
    const Case cases[] = {
        {"GET", QStringLiteral("/me/customers/") + grocery},
        {"PATCH", QStringLiteral("/me/customers/") + grocery},
        {"DELETE", QStringLiteral("/me/customers/") + grocery},
        {"POST", QStringLiteral("/me/exchange-rate/") + s(seed::kPendingRate) + QStringLiteral("/approve")},
        {"DELETE", QStringLiteral("/me/catalog/products/") + s(seed::kRiceProduct)},
    };
    // clang-format on
    for (const Case &c : cases) {
        // PATCH and POST send an empty object, so there is nothing in the body to object to and
        // the 404 has to come from the id in the path.
        const auto reply = standin.call(c.method, c.path,
            c.method == "GET" || c.method == "DELETE" ? std::nullopt : std::optional<QJsonValue>(QJsonObject {}),
            other);
        EXPECT_EQ(reply.status, 404) << c.method.constData() << ' ' << c.path.toStdString();
    }
    // The grocery's own customer is still there, untouched.
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Has to come after the loop: the DELETE row has run by then, and had it got through, this
    // would be a 404.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers/") + grocery, std::nullopt, owner).status, 200);

    // A driver of the grocery: its own company's customer is a role refusal, another's is unknown.
    const QString driver = standin.accessToken(s(seed::kDriverPhone));
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers/") + grocery, std::nullopt, driver).status, 403);
    // Same caller, method and route as the call above, only the id differs. If the role were
    // checked first, both would be 403 and a driver could not be told that the second id is
    // unknown.
    EXPECT_EQ(
        standin.call("GET", QStringLiteral("/me/customers/") + s(seed::kOtherCustomer), std::nullopt, driver).status,
        404);

    // Ids inside a body are held to the same rule.
    const auto product = standin.call("POST", QStringLiteral("/me/catalog/products"),
        QJsonObject { { QStringLiteral("name"), QStringLiteral("مقلاة") },
            { QStringLiteral("categoryId"), QStringLiteral("cat-grocery-staples") } },
        other);
    // The path names no record here, so the category in the body is the only id that can be
    // unknown. The answer is 404, as for an id in a path, and not the 422 given to an unacceptable
    // value.
    EXPECT_EQ(product.status, 404);
}

// Each row sends one id that the owner may not use or that does not exist, checks the refusal, and
// compares a read taken before with one taken after. The second table sends links that are allowed
// or empty, to show that the check does not refuse too much.
TEST_F(AccessTest, ABodyNamingAnotherCompanysRecordOrNothingIsNotFoundAndStoresNothing)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Sells one unit and returns the id of the new order. The status is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a refused sale the
    // id is empty and the rows built on it fail too.
    const auto sale = [&](const char *warehouse, const char *variant, double price, const QString &token) {
        const QJsonObject line { { QStringLiteral("variantId"), s(variant) }, { QStringLiteral("quantity"), 1 },
            { QStringLiteral("unitPrice"), price } };
        const auto reply = standin.call("POST", QStringLiteral("/me/sales/orders"),
            QJsonObject {
                { QStringLiteral("warehouseId"), s(warehouse) }, { QStringLiteral("items"), QJsonArray { line } } },
            token);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object().value(QStringLiteral("id")).toString();
    };
    // Both orders must exist before the tables are built, since their ids go into bodies and
    // paths. This one is placed with the other company's own token, so it is a real order that the
    // owner of the grocery cannot reach, not an invented id.
    const QString otherOrder
        = sale(seed::kOtherWarehouse, seed::kOtherVariant, 350000, standin.accessToken(s(seed::kOtherOwnerPhone)));
    const QString ownOrder = sale(seed::kGroceryMainWarehouse, seed::kRiceVariant, 18000, owner);
    // A body with the named fields set to the given ids.
    const auto with = [](QJsonObject out, const QList<std::pair<const char *, QString>> &ids) {
        // `out` is a copy, so a shared base such as `batch` is unchanged for the next row.
        // Inserting a key that is already there replaces its value: the receipt's
        // "wh-grocery-main" becomes the other company's warehouse, and "L-9" becomes "L-10" in one
        // of the kept rows.
        for (const auto &[key, id] : ids)
            out.insert(QLatin1String(key), id);
        return out;
    };
    const auto body = [&with](const char *json, const QList<std::pair<const char *, QString>> &ids) {
        return with(obj(json), ids);
    };
    // Complete except for the supplier, which the rows add. The same batch with an empty supplier
    // is accepted with 201 further down, so the refusals before it are due to the supplier.
    const QJsonObject batch = obj(R"({"warehouseId": "wh-grocery-main", "variantId": "var-milk", "batchNumber": "L-9",
        "expiryDate": "2030-01-01", "quantity": 4})");
    const QJsonObject receipt = obj(R"({"warehouseId": "wh-grocery-main", "variantId": "var-rice", "type": "receipt",
        "quantityChange": 2})");
    // Names the owner's own order, so the driver or vehicle that a row adds is the only link left
    // to refuse.
    const QJsonObject delivery = body(R"({"deliveryAddress": "دمشق — المزة"})", { { "orderId", ownOrder } });
    const QString orderPath = QStringLiteral("/me/sales/orders/") + ownOrder;
    // The general wording. Three rows expect another one that names the warehouse, the item or the
    // customer. It goes by route and not by kind of record: a foreign warehouse in a stock
    // movement has its own message, while the same warehouse in a new product gets this one.
    const QString notFound = QStringLiteral("العنصر غير موجود");
    struct Case {
        const char *what;
        QByteArray method;
        QString path;
        QJsonObject body;
        // A list or a single record, whichever would show the change: a refused batch watches the
        // list of batches, a refused payment watches the order it was meant for.
        QString watched; // read before and after: the refusal leaves it as it was
        QString message;
    };
    // clang-format off
    const Case cases[] = {
        {"a batch from another company's supplier", "POST", QStringLiteral("/me/inventory/batches/receive"),
         with(batch, {{"supplierId", s(seed::kOtherSupplier)}}), QStringLiteral("/me/inventory/batches"), notFound},
        {"a batch from a supplier of nothing", "POST", QStringLiteral("/me/inventory/batches/receive"),
         with(batch, {{"supplierId", QStringLiteral("sup-nothing")}}), QStringLiteral("/me/inventory/batches"), notFound},
        {"a prescription of another company's order", "POST", QStringLiteral("/me/sales/prescriptions"),
         body(R"({"doctorName": "د. سامر"})", {{"orderId", otherOrder}}), QStringLiteral("/me/sales/prescriptions"), notFound},
        {"a prescription of another company's customer", "POST", QStringLiteral("/me/sales/prescriptions"),
         body(R"({"doctorName": "د. سامر"})", {{"storeCustomerId", s(seed::kOtherCustomer)}}),
         QStringLiteral("/me/sales/prescriptions"), notFound},
        {"a payment naming another company's order", "POST", orderPath + QStringLiteral("/payments"),
         body(R"({"method": "cash", "amount": 1})", {{"orderId", otherOrder}}), orderPath, notFound},
        {"a walk-in sale given to another company's customer", "POST", orderPath + QStringLiteral("/assign-customer"),
         body(R"({})", {{"storeCustomerId", s(seed::kOtherCustomer)}}), orderPath, notFound},
        {"a delivery of another company's order", "POST", QStringLiteral("/me/logistics/deliveries"),
         body(R"({"deliveryAddress": "دمشق — المزة"})", {{"orderId", otherOrder}}), QStringLiteral("/me/logistics/deliveries"), notFound},
        {"a delivery by another company's user", "POST", QStringLiteral("/me/logistics/deliveries"),
         with(delivery, {{"driverId", QStringLiteral("u-other-employee")}}), QStringLiteral("/me/logistics/deliveries"), notFound},
        {"a delivery in another company's vehicle", "POST", QStringLiteral("/me/logistics/deliveries"),
         with(delivery, {{"vehicleId", QStringLiteral("veh-other-car")}}), QStringLiteral("/me/logistics/deliveries"), notFound},
        {"assigning another company's vehicle", "POST", QStringLiteral("/me/logistics/deliveries/") + s(seed::kAssignedDelivery) + QStringLiteral("/assign"),
         body(R"({})", {{"vehicleId", QStringLiteral("veh-other-car")}}), QStringLiteral("/me/logistics/deliveries"), notFound},
        {"a receipt into another company's warehouse", "POST", QStringLiteral("/me/inventory/stock/movements"),
         with(receipt, {{"warehouseId", s(seed::kOtherWarehouse)}}), QStringLiteral("/me/inventory/stock/movements"),
         QStringLiteral("المستودع غير موجود")},
        {"a count of another company's variant", "POST", QStringLiteral("/me/inventory/stock/adjust"),
         body(R"({"warehouseId": "wh-grocery-main", "quantity": 3})", {{"variantId", s(seed::kOtherVariant)}}),
         QStringLiteral("/me/inventory/stock/movements"), QStringLiteral("الصنف غير موجود")},
        {"a sale to another company's customer", "POST", QStringLiteral("/me/sales/orders"),
         body(R"({"warehouseId": "wh-grocery-main", "items": [{"variantId": "var-rice", "quantity": 1, "unitPrice": 18000}]})",
              {{"storeCustomerId", s(seed::kOtherCustomer)}}), QStringLiteral("/me/sales/orders"), QStringLiteral("العميل غير موجود")},
        {"a staff account in another company's branch", "PATCH", QStringLiteral("/me/staff/users/") + s(seed::kEmployeeId),
         body(R"({})", {{"branchId", s(seed::kOtherBranch)}}), QStringLiteral("/me/staff/users/") + s(seed::kEmployeeId), notFound},
        {"a warehouse of another company's branch", "POST", QStringLiteral("/me/inventory/warehouses"),
         body(R"({"name": "مستودع الدوار"})", {{"branchId", s(seed::kOtherBranch)}}), QStringLiteral("/me/inventory/warehouses"), notFound},
        {"a category under another company's", "POST", QStringLiteral("/me/catalog/categories"),
         body(R"({"name": "أواني"})", {{"parentId", QStringLiteral("cat-other-kitchen")}}), QStringLiteral("/me/catalog/categories"), notFound},
        {"a product from another company's supplier", "POST", QStringLiteral("/me/catalog/products"),
         body(R"({"name": "مقلاة"})", {{"supplierId", s(seed::kOtherSupplier)}}), QStringLiteral("/me/catalog/products"), notFound},
        {"a product stocked in another company's warehouse", "POST", QStringLiteral("/me/catalog/products"),
         body(R"({"name": "مقلاة", "initialQuantity": 3})", {{"warehouseId", s(seed::kOtherWarehouse)}}),
         QStringLiteral("/me/catalog/products"), notFound},
        {"a variant in a colour of nothing", "POST", QStringLiteral("/me/catalog/products/") + s(seed::kRiceProduct) + QStringLiteral("/variants"),
         body(R"({})", {{"colorId", QStringLiteral("col-nothing")}}), QStringLiteral("/me/catalog/products"), notFound},
        {"an expense in another company's category", "POST", QStringLiteral("/me/accounting/expenses"),
         body(R"({"amount": 1500})", {{"categoryId", s(seed::kOtherExpenseCategory)}}), QStringLiteral("/me/accounting/expenses"), notFound},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Read again for every row, just before the call, so what earlier rows did has no effect
        // on the comparison. The two bodies are compared byte for byte, so a watched path must
        // give the same bytes each time its data is unchanged.
        const QByteArray before = standin.call("GET", c.watched, std::nullopt, owner).body;
        const auto reply = standin.call(c.method, c.path, c.body, owner);
        EXPECT_EQ(reply.status, 404) << c.what << ": " << reply.body.toStdString();
        // The message is compared as well, because a mistyped path would also be answered 404, but
        // with the text for an unknown route.
        EXPECT_EQ(reply.message(), c.message) << c.what;
        EXPECT_EQ(standin.call("GET", c.watched, std::nullopt, owner).body, before) << c.what;
    }

    // An optional link left absent, null or empty names nothing; one the company holds is kept.
    struct Kept {
        const char *what;
        QString path;
        QJsonObject body;
        const char *key;
        // A QJsonValue and not a string, so a row can expect null: a link sent as "" must come
        // back as null and not as an empty string.
        QJsonValue stored;
    };
    // Every row must be stored with 201. The second batch takes a number of its own, as the first
    // has already used "L-9". The delivery sends two links, an empty driver and the platform's
    // vehicle, and only the vehicle is read back.
    const Kept kept[] = {
        { "a batch with an empty supplier", QStringLiteral("/me/inventory/batches/receive"),
            with(batch, { { "supplierId", QString() } }), "supplierId", QJsonValue::Null },
        { "a batch from the shop's supplier", QStringLiteral("/me/inventory/batches/receive"),
            with(batch, { { "batchNumber", QStringLiteral("L-10") }, { "supplierId", s(seed::kDairySupplier) } }),
            "supplierId", s(seed::kDairySupplier) },
        { "a prescription of the shop's order", QStringLiteral("/me/sales/prescriptions"),
            body(R"({"prescriptionNumber": "RX-77"})", { { "orderId", ownOrder } }), "orderId", ownOrder },
        { "a category with an empty parent", QStringLiteral("/me/catalog/categories"),
            obj(R"({"name": "أواني", "parentId": ""})"), "parentId", QJsonValue::Null },
        { "a delivery without a driver in the platform's vehicle", QStringLiteral("/me/logistics/deliveries"),
            with(delivery, { { "driverId", QString() }, { "vehicleId", s(seed::kPlatformVehicle) } }), "vehicleId",
            s(seed::kPlatformVehicle) },
    };
    for (const Kept &k : kept) {
        const auto reply = standin.call("POST", k.path, k.body, owner);
        EXPECT_EQ(reply.status, 201) << k.what << ": " << reply.body.toStdString();
        // A key missing from the reply reads as undefined, which is not equal to null. The rows
        // expecting null therefore require the field to be present and empty.
        EXPECT_EQ(reply.object().value(QLatin1String(k.key)), k.stored) << k.what;
    }
}

TEST_F(AccessTest, UnknownRouteNamesTheMethodAndThePath)
{
    // A signed-in owner, so the answer cannot be the 401 for a missing token.
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    struct Case {
        QByteArray method;
        QString path;
    };
    const Case cases[] = {
        { "GET", QStringLiteral("/api/me/nothing") },
        { "DELETE", QStringLiteral("/api/me/company") },
        { "POST", QStringLiteral("/api/me/company/extra") },
    };
    for (const Case &c : cases) {
        const auto reply = standin.call(c.method, c.path, std::nullopt, token);
        EXPECT_EQ(reply.status, 404);
        // The message must hold the method, one space and the path, as in "GET /api/me/nothing".
        // The words around them are free to change.
        EXPECT_TRUE(reply.message().contains(QString::fromLatin1(c.method) + QLatin1Char(' ') + c.path))
            << reply.message().toStdString();
    }
}

TEST_F(AccessTest, AnEncodedSlashStaysInsideItsSegment)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    // "cus/x" encoded is one id that does not exist, not the path /me/customers/cus/x.
    const auto reply = standin.call("GET", QStringLiteral("/me/customers/cus%2Fx"), std::nullopt, token);
    EXPECT_EQ(reply.status, 404);
    // The status cannot tell the two readings apart, since an unknown route is a 404 too. The
    // message can: this text means that the route was found and the record was not, while the call
    // below must get the text that repeats the path.
    EXPECT_EQ(reply.message(), QStringLiteral("العنصر غير موجود"));
    const auto unknown = standin.call("GET", QStringLiteral("/me/customers/cus/x"), std::nullopt, token);
    EXPECT_TRUE(unknown.message().contains(QStringLiteral("/me/customers/cus/x")));
}

// Rests on the four customers the grocery starts with; adding one to the seed changes the counts
// here and may change the searches.
TEST_F(AccessTest, CollectionListsSearchesFiltersAndPages)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    // The query is appended as it stands, so it brings its own "?" and its own percent encoding.
    // An empty one asks for the whole list.
    auto list = [&](const QString &query) {
        return standin.call("GET", QStringLiteral("/me/customers") + query, std::nullopt, token);
    };
    const auto all = list({});
    // Stops the test on failure, because the page further down is compared with this list.
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.array().size(), 4);
    EXPECT_EQ(all.headers.value("x-total-count"), "4");

    struct Case {
        QString query;
        QStringList expected;
    };
    // The first two searches are spelled differently from the stored names: a final "ه" finds "ة",
    // and a bare "ا" finds "أ" in the middle of "الأحمد". The digits find a customer whose name
    // has none, so more than the name is searched. No match is an empty list, not an error.
    const Case cases[] = {
        { QStringLiteral("?search=%D9%81%D8%A7%D8%B7%D9%85%D9%87"), { QStringLiteral("فاطمة الزين") } }, // "فاطمه"
        { QStringLiteral("?search=%D8%A7%D8%AD%D9%85%D8%AF"), { QStringLiteral("محمد الأحمد") } }, // "احمد"
        { QStringLiteral("?search=944555"), { QStringLiteral("مطعم الوردة") } },
        { QStringLiteral("?search=nobody"), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(list(c.query).array()), c.expected) << c.query.toStdString();

    const auto page = list(QStringLiteral("?limit=2&offset=1"));
    EXPECT_EQ(page.array().size(), 2);
    // The header counts all that match, not what the page holds: 4 here, against 2 on the page. A
    // screen needs it to know that there is more to load.
    EXPECT_EQ(page.headers.value("x-total-count"), "4");
    // Offset 1 and limit 2 of the positions 0 to 3 give positions 1 and 2. Comparing with a slice
    // of the full list also shows that paging does not change the order.
    EXPECT_EQ(names(page.array()), names(all.array()).mid(1, 2));
    // A negative limit is refused, not taken as "no limit" or as zero.
    EXPECT_EQ(list(QStringLiteral("?limit=-1")).status, 400);
}

// Follows one customer from creation to deletion, and each step needs the one before. The count of
// 4 near the end also shows that the two refused bodies at the start stored nothing.
TEST_F(AccessTest, CollectionCreatesPatchesAndDeletes)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    // No name is given, and a phone alone is not enough. The next body has a name but a credit
    // limit below zero. Both are readable JSON with unacceptable content, hence 422 and not 400.
    EXPECT_EQ(standin
                  .call("POST", QStringLiteral("/me/customers"),
                      QJsonObject { { QStringLiteral("phone"), QStringLiteral("+963944000000") } }, token)
                  .status,
        422);
    EXPECT_EQ(
        standin
            .call("POST", QStringLiteral("/me/customers"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("س") }, { QStringLiteral("creditLimit"), -5 } },
                token)
            .status,
        422);

    // A debt is the server's to keep: a body cannot set it.
    const auto created = standin.call("POST", QStringLiteral("/me/customers"),
        QJsonObject { { QStringLiteral("name"), QStringLiteral("نور الهدى") }, { QStringLiteral("outstanding"), 999 },
            { QStringLiteral("id"), QStringLiteral("chosen-id") } },
        token);
    // Everything below uses the id from this reply, so there is no point in going on without it.
    ASSERT_EQ(created.status, 201);
    const QJsonObject customer = created.object();
    const QString id = customer.value(QStringLiteral("id")).toString();
    // The id and the debt sent in the body are passed over without an error: the customer is
    // created with another id and with 0 instead of 999. The company is not in the body at all and
    // is filled in by the server.
    EXPECT_NE(id, QStringLiteral("chosen-id"));
    EXPECT_EQ(customer.value(QStringLiteral("outstanding")).toDouble(), 0);
    EXPECT_EQ(customer.value(QStringLiteral("companyId")).toString(), s(seed::kGrocery));
    EXPECT_FALSE(customer.value(QStringLiteral("updatedAt")).toString().isEmpty());

    const auto patched = standin.call("PATCH", QStringLiteral("/me/customers/") + id,
        QJsonObject { { QStringLiteral("isActive"), false }, { QStringLiteral("outstanding"), 5 } }, token);
    // One field the caller may change and one it may not, in the same body. The patch succeeds,
    // applies `isActive`, leaves the debt at 0, and keeps the name, which was not sent.
    ASSERT_EQ(patched.status, 200);
    EXPECT_EQ(patched.object().value(QStringLiteral("name")).toString(), QStringLiteral("نور الهدى"));
    EXPECT_EQ(patched.object().value(QStringLiteral("outstanding")).toDouble(), 0);
    // Must run between the patch and the deletion. The patched customer is the only match, so the
    // filter has left out the four others.
    EXPECT_EQ(names(standin.call("GET", QStringLiteral("/me/customers?isActive=false"), std::nullopt, token).array()),
        QStringList { QStringLiteral("نور الهدى") });

    EXPECT_EQ(standin.call("DELETE", QStringLiteral("/me/customers/") + id, std::nullopt, token).status, 200);
    // After the deletion the id answers like one that never existed, and the list is back to its
    // four.
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers/") + id, std::nullopt, token).status, 404);
    EXPECT_EQ(standin.call("GET", QStringLiteral("/me/customers"), std::nullopt, token).array().size(), 4);
    // A customer who still owes money stays.
    EXPECT_EQ(
        standin.call("DELETE", QStringLiteral("/me/customers/") + s(seed::kCustomerNearLimit), std::nullopt, token)
            .status,
        409);
}

TEST_F(AccessTest, MalformedBodiesAreRefusedWithAMessage)
{
    const QString token = standin.accessToken(s(seed::kOwnerPhone));
    struct Case {
        QByteArray body;
        int status;
    };
    // Only the first text is broken JSON. The other two are a valid array and a valid string,
    // where the route needs an object; all three are expected to be 400, apart from the 422 for an
    // object with bad values.
    const Case cases[] = { { "{not json", 400 }, { "[1, 2]", 400 }, { "\"text\"", 400 } };
    for (const Case &c : cases) {
        const auto reply
            = standin.call("POST", QStringLiteral("/me/customers"), QJsonValue(QString::fromUtf8(c.body)), token);
        EXPECT_EQ(reply.status, c.status) << c.body.constData();
        EXPECT_FALSE(reply.message().isEmpty());
    }
}
