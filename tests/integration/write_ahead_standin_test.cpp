// Writes that move money or stock, through the one write-ahead writer against the real stand-in: a
// payment and a stock movement whose live send meets a server error, a hang past the timeout, a
// crash after the commit, a malformed or a wrong-shape reply each end as one record on the server
// and the row synced after the push; every kind of live write that must not happen twice, whose answer
// is lost, sent again after a restart under its kept key and recorded once; and a sale of one company
// that waits while another company is signed in on the device.
#include "data/write_ahead.h"
#include "seed_ids_store.h"
#include "services/delivery_actions.h"
#include "services/payment_writer.h"
#include "services/sale_writer.h"
#include "services/stock_movement.h"
#include "sync_device_support.h"
#include "utils/timers.h"

#include <QJsonArray>

using namespace synctest;
using namespace Qt::StringLiterals;
namespace seed = standin::seed;

namespace {

enum class Write { payment, movement };

struct FaultCase {
    const char *name;
    Write write;
    StandinProcess::Fault fault;
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class MoneyMovingFault : public StandinTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kEmployeePhone);
        owner = standin.accessToken(s(seed::kOwnerPhone));
    }

    // An order that leaves a debt to pay off, made straight on the server.
    QString unpaidOrder()
    {
        const StandinProcess::Reply reply = standin.call("POST", QStringLiteral("/me/sales/orders"),
            QJsonObject { { QStringLiteral("clientRef"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
                { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
                { QStringLiteral("storeCustomerId"), s(seed::kCustomerWithRoom) },
                { QStringLiteral("items"), QJsonArray { item(seed::kOilVariant, 2, 95000) } } },
            owner);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object().value(QStringLiteral("id")).toString();
    }

    // The payments the order holds, and the receipts of rice with this note.
    int payments(const QString &orderId) const
    {
        return int(standin.call("GET", QStringLiteral("/me/sales/orders/") + orderId, std::nullopt, owner)
                       .object()
                       .value(QStringLiteral("payments"))
                       .toArray()
                       .size());
    }
    int receipts(const QString &note) const
    {
        int found = 0;
        const QJsonArray list = standin
                                    .call("GET",
                                        QStringLiteral("/me/inventory/stock/movements?variantId=")
                                            + s(seed::kRiceVariant) + QStringLiteral("&type=receipt"),
                                        std::nullopt, owner)
                                    .array();
        for (const QJsonValue &movement : list)
            found += movement[QStringLiteral("note")].toString() == note;
        return found;
    }

    Device device;
    QString owner;
};

TEST_P(MoneyMovingFault, EndsAsOneRecordAndTheRowSynced)
{
    const FaultCase &c = GetParam();
    QString orderId;
    WriteAheadEntry entry;
    WriteAheadWriter::Send send;
    const QString note = QStringLiteral("توريد ") + QString::fromLatin1(c.name);
    if (c.write == Write::payment) {
        orderId = unpaidOrder();
        entry = { QString(kOutboxKindPayment), {},
            { { QStringLiteral("orderId"), orderId }, { QStringLiteral("method"), QStringLiteral("cash") },
                { QStringLiteral("amount"), 25000 } },
            QString(), std::nullopt };
        send = [orderId](ApiClient &api, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
            return api.recordPayment(orderId, body, clientRef, timeout);
        };
    } else {
        entry = { QString(kOutboxKindStockMovement), {},
            { { QStringLiteral("warehouseId"), s(seed::kGroceryBranchWarehouse) },
                { QStringLiteral("variantId"), s(seed::kRiceVariant) },
                { QStringLiteral("type"), QStringLiteral("receipt") }, { QStringLiteral("quantityChange"), 6 },
                { QStringLiteral("note"), note } },
            QString(), std::nullopt };
        send = [](ApiClient &api, QString clientRef, QJsonObject body, ApiClient::Timeout timeout) {
            return api.recordMovement(body, clientRef, timeout);
        };
    }
    const auto records = [&] { return c.write == Write::payment ? payments(orderId) : receipts(note); };
    ASSERT_EQ(records(), 0);
    // A hang outlasts the write timeout, which the device shortens to keep the test quick.
    device.api->setTimeouts(15000, 500, 120000);
    device.api->setWrittenAheadTimeout(500);
    StandinProcess::Fault fault = c.fault;
    fault.method = "POST";
    fault.path = c.write == Write::payment ? QStringLiteral("/api/me/sales/orders/{id}/payments")
                                           : QStringLiteral("/api/me/inventory/stock/movements");
    standin.injectFault(fault);

    const WriteAheadResult written
        = await(device.state->writer().write(device.state->writerSession(), entry, std::move(send)));
    EXPECT_EQ(written.outcome, WriteAheadOutcome::queuedRetry) << written.error.toStdString();
    EXPECT_EQ(device.row(written.clientRef).status, QStringLiteral("pending"));
    // The server may hold it: the row is told apart from one never sent until the server answers for it.
    EXPECT_TRUE(await(device.db->outboxLostAnswers()).contains(written.clientRef));

    if (fault.crashAfterCommit) {
        ASSERT_TRUE(standin.waitForExit());
        device.stop();
        standin.restart();
        device.start(standin.baseUrl());
        owner = standin.accessToken(s(seed::kOwnerPhone));
        // The program starts again on the device, and its first sync pushes the row.
        const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
        await(device.state->restoreSession());
        device.settle(standin, pulls);
    } else {
        if (fault.delayMs > 0) {
            // The server takes the late request after the device gave up on it.
            ASSERT_TRUE(testing_support::spinUntil([&] { return records() == 1; }));
        }
        await(device.state->runSync());
        EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 0."));
    }

    const OutboxOrder row = device.row(written.clientRef);
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_EQ(row.attempts, 0);
    EXPECT_EQ(records(), 1);
    EXPECT_TRUE(await(device.db->outboxLostAnswers()).isEmpty());
    // Later syncs send it no more.
    await(device.state->runSync());
    EXPECT_EQ(records(), 1);
}

StandinProcess::Fault serverError()
{
    return { .status = 500, .message = QStringLiteral("عطل مؤقت") };
}
StandinProcess::Fault hang()
{
    return { .delayMs = 2000 };
}
StandinProcess::Fault crashAfterCommit()
{
    return { .crashAfterCommit = true };
}
StandinProcess::Fault malformed()
{
    return { .malformed = true };
}
StandinProcess::Fault wrongShape()
{
    return { .wrongShape = true };
}

INSTANTIATE_TEST_SUITE_P(Faults, MoneyMovingFault,
    ::testing::Values(FaultCase { "PaymentServerError", Write::payment, serverError() },
        FaultCase { "PaymentHang", Write::payment, hang() },
        FaultCase { "PaymentCrashAfterCommit", Write::payment, crashAfterCommit() },
        FaultCase { "PaymentMalformedReply", Write::payment, malformed() },
        FaultCase { "PaymentWrongShape", Write::payment, wrongShape() },
        FaultCase { "MovementServerError", Write::movement, serverError() },
        FaultCase { "MovementHang", Write::movement, hang() },
        FaultCase { "MovementCrashAfterCommit", Write::movement, crashAfterCommit() },
        FaultCase { "MovementMalformedReply", Write::movement, malformed() },
        FaultCase { "MovementWrongShape", Write::movement, wrongShape() }),
    [](const auto &info) { return std::string(info.param.name); });

// ----- what a writer says of its row ----------------------------------------------------------------

// One writer that stores its row first and then sends it live, as its page calls it.
struct SayingWriter {
    const char *name;
    // The live send's route, for the faults.
    const char *path;
    // What the write needs on the server first (an order to pay, a delivery of its own for each round,
    // since a delivery's change waits behind an older one still pending); it goes to `write`.
    QString (*prepare)(const StandinProcess &standin, int round);
    QString (*write)(Device &device, const QString &prepared);
    // Its sentences: the server holds the row, its answer was lost, it never reached the server.
    QString sent;
    QString answerLost;
    QString notSent;
};

QString unpaidOrderFor(const StandinProcess &standin, int)
{
    const StandinProcess::Reply reply = standin.call("POST", u"/me/sales/orders"_s,
        QJsonObject { { u"clientRef"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) }, { u"storeCustomerId"_s, s(seed::kCustomerWithRoom) },
            { u"items"_s, QJsonArray { item(seed::kRiceVariant, 1, 18000) } } },
        standin.accessToken(s(seed::kOwnerPhone)));
    EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
    return reply.object().value(u"id"_s).toString();
}

QString nothingFirst(const StandinProcess &, int)
{
    return {};
}

// A delivery and the status it has: the change to it is taken and changes nothing.
QString deliveryOfRound(const StandinProcess &, int round)
{
    const char *const deliveries[][2]
        = { { seed::kTransitDelivery, "in_transit" }, { seed::kAssignedDelivery, "assigned" },
              { seed::kDeliveredDelivery, "delivered" }, { seed::kFailedDelivery, "failed" } };
    return s(deliveries[round][0]) + u'|' + s(deliveries[round][1]);
}

const QString kStatusLabel = u"في الطريق"_s;

// A fault of the live send, and the writer's sentence it must end in.
struct SendFault {
    const char *name;
    StandinProcess::Fault fault;
    // The server is gone: no connection is made.
    bool serverDown;
    QString SayingWriter::*said;
};

class WriterWordsTest : public StandinTest
{
protected:
    Device device;
    FakeTimers timers;
};

// A row whose live send went out and lost its answer (a 503 after the server kept it, a reply later than
// the live send waits) is said as kept with its outcome unknown, never as unsent; a 2xx whose body was
// cut is the server's; only a row that never reached the server is said as not sent.
TEST_F(WriterWordsTest, EachWriterSaysALostAnswerApartFromARowNeverSent)
{
    const SayingWriter writers[] = {
        { "sale", "/api/me/sales/orders", nothingFirst,
            [](Device &device, const QString &) {
                const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
                const QJsonObject order { { u"clientRef"_s, ref }, { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) },
                    { u"items"_s, QJsonArray { item(seed::kRiceVariant, 1, 18000) } }, { u"payments"_s, cash(18000) } };
                return await(sale_writer::sell(device.state->writer(), device.state->writerSession(), order)).message;
            },
            sale_writer::postedMessage(), sale_writer::answerLostMessage(), sale_writer::postFailedMessage() },
        { "payment", "/api/me/sales/orders/{id}/payments", unpaidOrderFor,
            [](Device &device, const QString &orderId) {
                return await(payment_writer::record(device.state->writer(), device.state->writerSession(), orderId,
                                 { { u"method"_s, u"cash"_s }, { u"amount"_s, 1000 } }))
                    .message;
            },
            payment_writer::recordedMessage(), payment_writer::answerLostMessage(),
            payment_writer::savedForLaterMessage() },
        { "movement", "/api/me/inventory/stock/movements", nothingFirst,
            [](Device &device, const QString &) {
                stock_movement::Movement movement;
                movement.type = QString(stock_movement::kReceipt);
                movement.warehouseId = s(seed::kGroceryMainWarehouse);
                movement.variantId = s(seed::kRiceVariant);
                movement.quantity = 1;
                return await(stock_movement::record(
                                 *device.api, device.state->writer(), device.state->writerSession(), movement))
                    .message;
            },
            stock_movement::syncedMessage(), stock_movement::answerLostMessage(), stock_movement::retryMessage() },
        { "delivery", "/api/me/logistics/deliveries/{id}/status", deliveryOfRound,
            [](Device &device, const QString &prepared) {
                const QStringList delivery = prepared.split(u'|');
                const DeliveryUpdateResult result = await(DeliveryActions::updateStatus(device.state->writer(),
                    device.state->writerSession(), u"manager"_s, delivery.at(0), delivery.at(1)));
                return DeliveryActions::messageFor(result, kStatusLabel);
            },
            DeliveryActions::messageFor(DeliveryUpdateResult::synced, kStatusLabel),
            u"حُفظ التحديث محلياً — لم يصل ردّ الخادم، فربما سجّله، وسيُتحقَّق عند المزامنة"_s,
            u"حُفظ التحديث محلياً — سيُحاوَل لاحقاً"_s },
    };
    const SendFault faults[] = {
        { "503 after the server kept it", { .status = 503, .message = u"الخادم مشغول"_s, .afterHandler = true }, false,
            &SayingWriter::answerLost },
        // The live send waits a short while only: the server keeps the row after the device gave up.
        { "answered after the live wait", { .replyDelayMs = 1500 }, false, &SayingWriter::answerLost },
        { "a 2xx whose body was cut", { .malformed = true }, false, &SayingWriter::sent },
        { "no connection made", {}, true, &SayingWriter::notSent },
    };
    device.start(standin.baseUrl());
    // No sync runs between the writes: its push would take a fault meant for a live send.
    device.state->setTimers(timers);
    device.signIn(standin, seed::kManagerPhone);
    device.api->setWrittenAheadTimeout(500);

    int round = 0;
    for (const SendFault &f : faults) {
        SCOPED_TRACE(f.name);
        QStringList prepared;
        for (const SayingWriter &w : writers)
            prepared << w.prepare(standin, round);
        ++round;
        if (f.serverDown)
            standin.stop();
        int index = 0;
        for (const SayingWriter &w : writers) {
            SCOPED_TRACE(w.name);
            if (!f.serverDown) {
                StandinProcess::Fault fault = f.fault;
                fault.method = "POST";
                fault.path = QString::fromLatin1(w.path);
                standin.injectFault(fault);
            }
            EXPECT_EQ(w.write(device, prepared.at(index++)), w.*f.said);
        }
    }
}

// ----- live writes whose answer is lost ------------------------------------------------------------

// One kind of live write that must not happen twice, as a page sends it: `send` with the first body
// (`changed` false) or another one, by the user of `phone`, on `path` (a route pattern for the faults);
// `records` counts what the server holds of its kind.
struct UnsureKind {
    const char *name;
    const char *phone;
    const char *path;
    QCoro::Task<> (*send)(ApiClient &api, bool changed, const QString &prepared);
    int (*records)(const StandinProcess &standin, const QString &owner, const QString &prepared);
    // What the write needs made first on the server (an order to deliver); its id goes to `send`.
    QString (*prepare)(const StandinProcess &standin, const QString &owner) = nullptr;
};

void PrintTo(const UnsureKind &kind, std::ostream *out)
{
    *out << kind.name;
}

template<typename T> QCoro::Task<> done(QCoro::Task<T> task)
{
    co_await std::move(task);
}

QJsonArray listed(const StandinProcess &standin, const QString &owner, const QString &path)
{
    return standin.call("GET", path, std::nullopt, owner).array();
}

int matching(const QJsonArray &list, const char *key, const QString &value)
{
    int found = 0;
    for (const QJsonValue &entry : list)
        found += entry[QLatin1String(key)].toString() == value;
    return found;
}

QString pick(bool changed, const char *first, const char *other)
{
    return QString::fromUtf8(changed ? other : first);
}

const UnsureKind kUnsureKinds[] = {
    { "ProductCreate", seed::kOwnerPhone, "/api/me/catalog/products",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.createProduct({ { u"name"_s, u"زعتر حلبي"_s }, { u"basePrice"_s, changed ? 12000 : 11000 },
                { u"initialQuantity"_s, 5 }, { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/catalog/products"_s), "name", u"زعتر حلبي"_s);
        } },
    { "BatchReceive", seed::kOwnerPhone, "/api/me/inventory/batches/receive",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.receiveBatch({ { u"variantId"_s, s(seed::kMilkVariant) },
                { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) }, { u"batchNumber"_s, u"L-77"_s },
                { u"quantity"_s, changed ? 20 : 10 }, { u"expiryDate"_s, u"2027-01-01"_s } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/inventory/batches"_s), "batchNumber", u"L-77"_s);
        } },
    { "DebtReminder", seed::kOwnerPhone, "/api/me/campaigns/debt-reminder/{id}",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.sendDebtReminder(s(changed ? seed::kCustomerWithRoom : seed::kCustomerNearLimit)));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return int(listed(standin, owner, u"/me/notifications"_s).size());
        } },
    { "DebtRemindersCampaign", seed::kOwnerPhone, "/api/me/campaigns/debt-reminders/bulk",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.campaignDebtRemindersBulk({ { u"channels"_s, QJsonArray { u"sms"_s } },
                { u"minOutstanding"_s, changed ? 1000 : 0 }, { u"dryRun"_s, false } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return int(listed(standin, owner, u"/me/notifications"_s).size());
        } },
    { "WhatsappSend", seed::kOwnerPhone, "/api/me/whatsapp/send/text",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.whatsappSend(u"text"_s,
                { { u"configId"_s, s(seed::kWhatsappConfig) }, { u"to"_s, u"+963944000111"_s },
                    { u"body"_s, pick(changed, "وصلت طلبيتكم", "وصلت طلبيتكم كاملة") } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return standin.call("GET", u"/me/whatsapp/logs?limit=1"_s, std::nullopt, owner)
                .object()
                .value(u"total"_s)
                .toInt();
        } },
    { "CustomerCreate", seed::kOwnerPhone, "/api/me/customers",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.createCustomer(
                { { u"name"_s, u"سامي الخطيب"_s }, { u"phone"_s, pick(changed, "+963944000111", "+963944000112") } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/customers"_s), "name", u"سامي الخطيب"_s);
        } },
    { "SupplierCreate", seed::kOwnerPhone, "/api/me/suppliers",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.createSupplier(
                { { u"name"_s, u"مطاحن الشمال"_s }, { u"phone"_s, pick(changed, "+963944000113", "+963944000114") } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/suppliers"_s), "name", u"مطاحن الشمال"_s);
        } },
    { "Expense", seed::kOwnerPhone, "/api/me/accounting/expenses",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.createExpense({ { u"categoryId"_s, s(seed::kExpenseCategory) },
                { u"amount"_s, changed ? 7500 : 5000 }, { u"description"_s, u"أكياس"_s } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/accounting/expenses"_s), "description", u"أكياس"_s);
        } },
    { "CashSessionOpen", seed::kOwnerPhone, "/api/me/accounting/cash-sessions/open",
        [](ApiClient &api, bool changed, const QString &) { return done(api.openCashSession(changed ? 2000 : 1000)); },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return int(listed(standin, owner, u"/me/accounting/cash-sessions"_s).size());
        } },
    { "CustomerCollection", seed::kOwnerPhone, "/api/me/accounting/customers/{id}/collection",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.recordCustomerCollection(
                s(seed::kCustomerNearLimit), { { u"amount"_s, changed ? 2000 : 1000 }, { u"method"_s, u"cash"_s } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return int(standin
                           .call("GET", u"/me/accounting/customers/"_s + s(seed::kCustomerNearLimit) + u"/ledger"_s,
                               std::nullopt, owner)
                           .object()
                           .value(u"entries"_s)
                           .toArray()
                           .size());
        } },
    { "PurchaseOrderReceive", seed::kOwnerPhone, "/api/me/procurement/purchase-orders/{id}/receive",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.receivePurchaseOrder(s(changed ? seed::kPendingPurchaseOrder : seed::kSentPurchaseOrder)));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return int(listed(
                standin, owner, u"/me/inventory/stock/movements?type=receipt&variantId="_s + s(seed::kRiceVariant))
                           .size());
        } },
    { "DeliveryCreate", seed::kOwnerPhone, "/api/me/logistics/deliveries",
        [](ApiClient &api, bool changed, const QString &order) {
            return done(api.createDelivery({ { u"orderId"_s, order },
                { u"deliveryAddress"_s, pick(changed, "دمشق — المزة", "دمشق — المالكي") } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &order) {
            return matching(listed(standin, owner, u"/me/logistics/deliveries"_s), "orderId", order);
        },
        [](const StandinProcess &standin, const QString &owner) {
            return standin
                .call("POST", u"/me/sales/orders"_s,
                    QJsonObject { { u"clientRef"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) },
                        { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) },
                        { u"items"_s, QJsonArray { item(seed::kRiceVariant, 1, 18000) } } },
                    owner)
                .object()
                .value(u"id"_s)
                .toString();
        } },
    { "StoreCheckout", seed::kManagerPhone, "/api/me/platform-store/checkout",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.platformStoreCheckout(
                { { u"paymentMethod"_s, u"cash_on_delivery"_s }, { u"deliveryAddress"_s, pick(changed, "دمشق", "حلب") },
                    { u"contactName"_s, u"سامر"_s }, { u"contactPhone"_s, u"+963944000111"_s } }));
        },
        [](const StandinProcess &standin, const QString &, const QString &) {
            return int(standin
                           .call("GET", u"/me/platform-store/orders"_s, std::nullopt,
                               standin.accessToken(s(seed::kManagerPhone)))
                           .array()
                           .size());
        },
        [](const StandinProcess &standin, const QString &) {
            const StandinProcess::Reply added = standin.call("POST", u"/me/platform-store/cart/items"_s,
                QJsonObject { { u"productId"_s, s(seed::kStoreRiceProduct) }, { u"quantity"_s, 2 } },
                standin.accessToken(s(seed::kManagerPhone)));
            EXPECT_EQ(added.status, 201) << added.body.toStdString();
            return QString();
        } },
    { "Adoption", seed::kManagerPhone, "/api/me/catalog/platform/products/{id}/adopt",
        [](ApiClient &api, bool changed, const QString &) {
            return done(api.adoptPlatformProduct(s(seed::kStoreTeaProduct),
                { { u"initialQuantity"_s, changed ? 8 : 4 }, { u"productionDate"_s, QJsonValue::Null },
                    { u"expiryDate"_s, QJsonValue::Null }, { u"variants"_s, QJsonArray() } }));
        },
        [](const StandinProcess &standin, const QString &owner, const QString &) {
            return matching(listed(standin, owner, u"/me/catalog/products"_s), "name", u"شاي سيلاني 500 غ"_s);
        } },
};

class UnsureWriteTest : public StandinTest, public ::testing::WithParamInterface<UnsureKind>
{
protected:
    QByteArray keyOf(int index) const
    {
        const QJsonArray sent = standin.requests(QString(), "POST");
        QJsonArray mine;
        for (const QJsonValue &request : sent) {
            if (!request[u"path"_s].toString().startsWith(u"/api/me/sync/"_s)
                && !request[u"path"_s].toString().startsWith(u"/api/auth/"_s))
                mine.append(request);
        }
        return mine.at(index)[u"headers"_s][u"idempotency-key"_s].toString().toLatin1();
    }

    // Sends and expects it to fail with `outcome`.
    void sendFailing(const UnsureKind &kind, bool changed, WriteOutcome outcome)
    {
        std::exception_ptr failure;
        try {
            await(kind.send(device.state->api(), changed, prepared));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(writeOutcomeOf(failure), outcome) << errorText(failure).toStdString();
    }

    Device device;
    QString prepared;
};

// The server makes the write and is slow to answer; the program gives up before any status, and is
// started again. The same write sent again goes with the same key, and the
// server answers it with its first reply: one record, and the program says it was recorded before, never
// that it was made now. Another body is another write with a key of its own; a definite refusal lets its
// key go, so the next send of that body takes a new one.
TEST_P(UnsureWriteTest, ALostAnswerIsSentAgainUnderItsKeyAndRecordedOnce)
{
    const UnsureKind &kind = GetParam();
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    if (kind.prepare)
        prepared = kind.prepare(standin, owner);
    device.start(standin.baseUrl());
    device.signIn(standin, kind.phone);
    const int before = kind.records(standin, owner, prepared);
    standin.clearRequests();

    device.api->setTimeouts(15000, 500, 600);
    standin.injectFault({ .method = "POST", .path = QString::fromLatin1(kind.path), .replyDelayMs = 1200 });
    sendFailing(kind, false, WriteOutcome::unsure);
    // A reminder or a campaign records a message per channel and per customer.
    const int once = kind.records(standin, owner, prepared);
    EXPECT_GT(once, before);

    device.stop();
    device.start(standin.baseUrl());
    const qsizetype pulls = standin.requests(u"/api/me/sync/pull"_s).size();
    await(device.state->restoreSession());
    device.settle(standin, pulls);
    ASSERT_TRUE(device.state->isAuthenticated());
    sendFailing(kind, false, WriteOutcome::replayed);
    EXPECT_EQ(kind.records(standin, owner, prepared), once);
    EXPECT_EQ(keyOf(0).size(), 36);
    EXPECT_EQ(keyOf(1), keyOf(0));

    standin.injectFault(
        { .method = "POST", .path = QString::fromLatin1(kind.path), .status = 422, .message = u"مرفوض"_s });
    sendFailing(kind, true, WriteOutcome::none);
    standin.injectFault(
        { .method = "POST", .path = QString::fromLatin1(kind.path), .status = 503, .message = u"مشغول"_s });
    sendFailing(kind, true, WriteOutcome::unsure);
    EXPECT_NE(keyOf(2), keyOf(0));
    EXPECT_NE(keyOf(3), keyOf(2));
    EXPECT_EQ(kind.records(standin, owner, prepared), once);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnsureWriteTest, ::testing::ValuesIn(kUnsureKinds),
    [](const auto &info) { return std::string(info.param.name); });

// A sale belongs to the company it was made for: while the second company ("متجر البيت الحديث") is
// signed in on the same device, the grocery's unsent sale waits untouched, and it goes when the
// grocery signs in again.
class CompanySwitchTest : public StandinTest
{
protected:
    Device device;
};

TEST_F(CompanySwitchTest, ASaleWaitsForItsOwnCompany)
{
    device.start(standin.baseUrl());
    device.signIn(standin, seed::kEmployeePhone);
    device.connectivity.goOffline();
    const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const WriteAheadEntry sale { QString(kOutboxKindOrder), ref,
        { { QStringLiteral("clientRef"), ref }, { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"), QJsonArray { item(seed::kRiceVariant, 1, 18000) } },
            { QStringLiteral("payments"), cash(18000) } },
        s(seed::kGroceryMainWarehouse), std::nullopt };
    const WriteAheadResult written = await(device.state->writer().write(
        device.state->writerSession(), sale, [](ApiClient &api, QString, QJsonObject body, ApiClient::Timeout timeout) {
            return api.createOrder(body, timeout);
        }));
    ASSERT_EQ(written.outcome, WriteAheadOutcome::queuedOffline);
    await(device.state->logout());
    device.connectivity.goOnline();

    device.signIn(standin, seed::kOtherOwnerPhone);
    ASSERT_EQ(device.state->companyId(), s(seed::kOther));
    await(device.state->runSync());
    for (const QJsonValue &push : standin.requests(QStringLiteral("/api/me/sync/push")))
        EXPECT_FALSE(push[QStringLiteral("body")].toString().contains(ref)) << "sent under the other company";
    EXPECT_EQ(serverCopies(standin, *device.api->accessToken, ref), 0);
    OutboxOrder row = device.row(ref);
    EXPECT_EQ(row.status, QStringLiteral("pending"));
    EXPECT_EQ(row.attempts, 0);
    EXPECT_FALSE(row.lastAttemptAt.has_value());

    await(device.state->logout());
    device.signIn(standin, seed::kEmployeePhone);
    row = device.row(ref);
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_EQ(serverCopies(standin, standin.accessToken(s(seed::kOwnerPhone)), ref), 1);
    EXPECT_EQ(serverCopies(standin, standin.accessToken(s(seed::kOtherOwnerPhone)), ref), 0);
}

} // namespace
