// No request goes out with an empty server id: each method that puts an id into its path fails before
// anything is sent, so an empty id can never reach the collection's own path (a delete of
// "/prescriptions/" or a write to "/drug-info/").
#include "data/api_client.h"
#include "data/api_exception.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

// Drops the result, so calls with different result types fit the one function type in Row. An
// exception from the inner task still comes out of the co_await, which the refusal test depends
// on.
template<typename T> QCoro::Task<> drop(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Takes the method with its arguments, commas included: CALL(getProduct(e)) becomes a function
// that returns drop(api.getProduct(e)). The lambda captures nothing, so the arguments have to be
// temporaries or constants of this namespace.
#define CALL(...) [](ApiClient &api) { return drop(api.__VA_ARGS__); }

// The call is stored, not made: building the table starts nothing, and each test passes in its own
// client.
struct Row {
    // Shown with a failure to tell which row it was, so it should match the method in the call
    // beside it.
    const char *name;
    std::function<QCoro::Task<>(ApiClient &)> call;
};

const QString e; // the empty id
// The other arguments are filled in, so that an empty id is the one thing a method can object to.
const QJsonObject kBody { { QStringLiteral("name"), QStringLiteral("x") } };
const QByteArray kBytes = "0123";
const QString kFile = QStringLiteral("a.jpg");

// The list is built at the first call and kept. A method is checked only if it has a row here, so
// a new one that puts an id into its path needs its own.
const QList<Row> &rows()
{
    // clang-format off
    static const QList<Row> rows = {
        {"approveExchangeRate", CALL(approveExchangeRate(e))},
        {"rejectExchangeRate", CALL(rejectExchangeRate(e))},
        {"closeWorkShift", CALL(closeWorkShift(e, std::nullopt))},
        {"updateCategory", CALL(updateCategory(e, kBody))},
        {"deleteCategory", CALL(deleteCategory(e))},
        {"addCategoryImage", CALL(addCategoryImage(e, kBytes, kFile))},
        {"updateColor", CALL(updateColor(e, kBody))},
        {"deleteColor", CALL(deleteColor(e))},
        {"updateSize", CALL(updateSize(e, kBody))},
        {"deleteSize", CALL(deleteSize(e))},
        {"updateModel", CALL(updateModel(e, kBody))},
        {"deleteModel", CALL(deleteModel(e))},
        {"getProduct", CALL(getProduct(e))},
        {"updateProduct", CALL(updateProduct(e, kBody))},
        {"deleteProduct", CALL(deleteProduct(e))},
        {"addProductImage", CALL(addProductImage(e, kBytes, kFile))},
        {"deleteProductImage", CALL(deleteProductImage(e))},
        {"addVariant", CALL(addVariant(e, kBody))},
        {"updateVariant", CALL(updateVariant(e, kBody))},
        {"deleteVariant", CALL(deleteVariant(e))},
        {"upsertDrugInfo", CALL(upsertDrugInfo(e, kBody))},
        {"updateWarehouse", CALL(updateWarehouse(e, kBody))},
        {"deleteWarehouse", CALL(deleteWarehouse(e))},
        {"confirmPurchaseOrder", CALL(confirmPurchaseOrder(e))},
        {"receivePurchaseOrder", CALL(receivePurchaseOrder(e))},
        {"cancelPurchaseOrder", CALL(cancelPurchaseOrder(e))},
        {"updateSupplier", CALL(updateSupplier(e, kBody))},
        {"deleteSupplier", CALL(deleteSupplier(e))},
        {"getOrder", CALL(getOrder(e))},
        {"cancelOrder", CALL(cancelOrder(e))},
        {"fulfillOrder", CALL(fulfillOrder(e))},
        {"assignOrderCustomer", CALL(assignOrderCustomer(e, kBody))},
        {"recordPayment", CALL(recordPayment(e, kBody, QStringLiteral("pay-1")))},
        {"confirmPayment", CALL(confirmPayment(e))},
        {"deletePrescription", CALL(deletePrescription(e))},
        {"getCustomer", CALL(getCustomer(e))},
        {"customerBalance", CALL(customerBalance(e))},
        {"customerOrders", CALL(customerOrders(e))},
        {"updateCustomer", CALL(updateCustomer(e, kBody))},
        {"deleteCustomer", CALL(deleteCustomer(e))},
        {"sendDebtReminder", CALL(sendDebtReminder(e))},
        {"customerLedger", CALL(customerLedger(e))},
        {"supplierLedger", CALL(supplierLedger(e))},
        {"recordCustomerCollection", CALL(recordCustomerCollection(e, kBody))},
        {"recordSupplierPayment", CALL(recordSupplierPayment(e, kBody))},
        {"closeCashSession", CALL(closeCashSession(e, 10))},
        {"getDelivery", CALL(getDelivery(e))},
        {"assignDelivery", CALL(assignDelivery(e, kBody))},
        {"reopenDelivery", CALL(reopenDelivery(e))},
        {"changeDeliveryStatus", CALL(changeDeliveryStatus(e, QStringLiteral("delivered"), std::nullopt))},
        {"driverChangeStatus", CALL(driverChangeStatus(e, QStringLiteral("delivered"), std::nullopt))},
        {"updateVehicle", CALL(updateVehicle(e, kBody))},
        {"deleteVehicle", CALL(deleteVehicle(e))},
        {"updateStaff", CALL(updateStaff(e, kBody))},
        {"updateBranch", CALL(updateBranch(e, kBody))},
        {"deleteWhatsappConfig", CALL(deleteWhatsappConfig(e))},
        {"deleteWhatsappTemplate", CALL(deleteWhatsappTemplate(e))},
        {"getAiConversation", CALL(getAiConversation(e))},
        {"sendAiMessage", CALL(sendAiMessage(e, QStringLiteral("hi")))},
        {"updateKnowledge", CALL(updateKnowledge(e, kBody))},
        {"deleteKnowledge", CALL(deleteKnowledge(e))},
        {"recordAdEvent", CALL(recordAdEvent(e, QStringLiteral("view"), std::nullopt))},
        {"platformAdminUpdateAd", CALL(platformAdminUpdateAd(e, kBody))},
        {"platformAdminDeleteAd", CALL(platformAdminDeleteAd(e))},
        {"platformAdminPublishAd", CALL(platformAdminPublishAd(e))},
        {"platformAdminPauseAd", CALL(platformAdminPauseAd(e))},
        {"platformAdminAdStats", CALL(platformAdminAdStats(e))},
        {"platformAdminUploadAdMedia", CALL(platformAdminUploadAdMedia(e, kBytes, kFile))},
        {"platformAdminUpdateCompany", CALL(platformAdminUpdateCompany(e, kBody))},
        {"platformAdminGetProduct", CALL(platformAdminGetProduct(e))},
        {"platformAdminUpdateProduct", CALL(platformAdminUpdateProduct(e, kBody))},
        {"platformAdminDeleteProduct", CALL(platformAdminDeleteProduct(e))},
        {"platformAdminAddProductImage", CALL(platformAdminAddProductImage(e, kBytes, kFile))},
        {"platformAdminDeleteProductImage", CALL(platformAdminDeleteProductImage(e))},
        {"platformAdminUpdateCategory", CALL(platformAdminUpdateCategory(e, kBody))},
        {"platformAdminDeleteCategory", CALL(platformAdminDeleteCategory(e))},
        {"getPlatformCatalogProduct", CALL(getPlatformCatalogProduct(e))},
        {"adoptPlatformProduct", CALL(adoptPlatformProduct(e, kBody))},
        {"platformStoreProduct", CALL(platformStoreProduct(e))},
        {"updatePlatformCartItem", CALL(updatePlatformCartItem(e, 2))},
        {"removePlatformCartItem", CALL(removePlatformCartItem(e))},
        {"platformStoreOrder", CALL(platformStoreOrder(e))},
        {"cancelPlatformStoreOrder", CALL(cancelPlatformStoreOrder(e))},
        {"payPlatformOrder", CALL(payPlatformOrder(e, QStringLiteral("cash")))},
        {"confirmPlatformOrderReceipt", CALL(confirmPlatformOrderReceipt(e, std::nullopt))},
    };
    // clang-format on
    return rows;
}

// Gives each test a new server and client, so the counts of requests and connections start from
// nothing. The client is declared last and is therefore destroyed before the server it talks to.
class EmptyIdTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server has to be listening before the client is built with its address; if it cannot
        // listen, the test body is not run.
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        // With a token set, a refusal cannot come from a missing one.
        api->accessToken = QStringLiteral("T-1");
    }

    // Answers any request with success, so a call that did get through would end without an
    // exception and leave the refused flag false.
    ScriptedServer server { [](const ScriptedServer::Request &) { return ScriptedServer::Response::json(200, "{}"); } };
    std::unique_ptr<ApiClient> api;
};

TEST_F(EmptyIdTable, AnEmptyIdFailsBeforeAnythingIsSent)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // A catch alone would not notice a call that ends normally, so the refusal is recorded and
        // checked after the try.
        bool refused = false;
        try {
            // Making the call and awaiting it are both inside the try, so it does not matter at
            // which of the two the error appears. Another exception type is not caught and ends
            // the test at this row.
            await(row.call(*api), 10000);
        } catch (const StateError &error) {
            refused = true;
            EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
        }
        // A failed check does not stop the loop, so one run names all the methods that let an
        // empty id through.
        EXPECT_TRUE(refused);
    }
    // The scripted server has heard nothing at all.
    EXPECT_EQ(server.requests.size(), 0);
    // Checked once for all rows together. Connections are counted apart from requests, so even one
    // that was opened and never used would show.
    EXPECT_EQ(server.connections, 0);
}

// The counterpart to the table: a client that refused whatever id it was given would pass the test
// above but not this one.
TEST_F(EmptyIdTable, AGivenIdStillGoesOut)
{
    await(api->deletePrescription(QStringLiteral("rx-1")), 10000);
    // Stops here if nothing arrived, because the next line reads the first request.
    ASSERT_EQ(server.requests.size(), 1);
    // The id is the last part of the path. With an empty one, the path would end at
    // "prescriptions/", which is the collection itself.
    EXPECT_EQ(server.requests[0].target.toStdString(), "/api/me/sales/prescriptions/rx-1");
}

} // namespace
