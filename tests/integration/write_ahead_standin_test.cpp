// Writes that move money or stock, through the one write-ahead writer against the real stand-in: a
// payment and a stock movement whose live send meets a server error, a hang past the timeout, a
// crash after the commit, a malformed or a wrong-shape reply each end as one record on the server
// and the row synced after the push; and a sale of one company that waits while another company is
// signed in on the device.
#include "data/write_ahead.h"
#include "sync_device_support.h"

#include <QJsonArray>

using namespace synctest;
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
            ASSERT_TRUE(testing_support::detail::spinUntil([&] { return records() == 1; }, 10000));
        }
        await(device.state->runSync());
        EXPECT_EQ(device.state->syncMessage(), QStringLiteral("تمّت المزامنة — رُفع 1، فشل 0."));
    }

    const OutboxOrder row = device.row(written.clientRef);
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_EQ(row.attempts, 0);
    EXPECT_EQ(records(), 1);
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
