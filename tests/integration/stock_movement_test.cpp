// Stock movements recorded the way the inventory page records them (the sheet's result through the
// one core writer) against the real stand-in: what the outbox holds, what the server's level says,
// what was sent with which Idempotency-Key, the product patch and the message, online, offline, with
// the server down, with a garbled reply and with a variant deleted meanwhile; counts posted directly;
// and an outbox write that fails sends nothing.
#include "format.h"
#include "services/stock_movement.h"
#include "sync_device_support.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <SQLiteCpp/Database.h>

using namespace synctest;
namespace seed = standin::seed;

namespace {

enum class Network {
    online,
    offline,
    // The device says online, but the server is gone.
    serverDown,
    // The server takes the movement, then its reply is cut.
    garbled,
    // The variant was deleted on the server after the sheet chose it.
    variantDeleted,
};

struct MovementCase {
    const char *name;
    QString type;
    Network network = Network::online;
    bool supplier = false;
    // The expiry date moved away from the one the cache prefilled; otherwise both dates stay as prefilled.
    bool expiryChanged = false;
    QString message;
    // What the outbox holds right after; none: no row.
    std::optional<QString> rowStatus;
    // The change of the level on the server right after.
    double levelChange = 0;
    // The keys of the product patch sent; none: no PATCH at all.
    std::optional<QStringList> patch;
    // Once the server and the network are back, the push sends the row and the server holds it once.
    bool sentLater = false;
    // The production date moved away from the one the cache prefilled too.
    bool productionChanged = false;
};

void PrintTo(const MovementCase &c, std::ostream *out)
{
    *out << c.name;
}

class StockMovementTest : public StandinTest, public ::testing::WithParamInterface<MovementCase>
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        // A manager: the product patch needs one.
        device.signIn(standin, seed::kManagerPhone);
        today = device.clock.now().date();
    }

    void TearDown() override
    {
        device.stop();
        StandinTest::TearDown();
    }

    QString managerToken() { return standin.accessToken(s(seed::kManagerPhone)); }

    double serverLevel(const QString &variantId)
    {
        const StandinProcess::Reply reply = standin.call("GET",
            QStringLiteral("/me/inventory/stock/levels?variantId=%1&warehouseId=%2")
                .arg(variantId, s(seed::kGroceryMainWarehouse)),
            std::nullopt, managerToken());
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonArray levels = reply.array();
        return levels.isEmpty() ? 0 : levels.first()[QStringLiteral("quantity")].toDouble();
    }

    // The movements the server holds with this note.
    int serverMovements(const QString &note)
    {
        const StandinProcess::Reply reply
            = standin.call("GET", QStringLiteral("/me/inventory/stock/movements"), std::nullopt, managerToken());
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        int count = 0;
        for (const QJsonValue &movement : reply.array())
            count += movement[QStringLiteral("note")].toString() == note;
        return count;
    }

    QList<OutboxOrder> movementRows()
    {
        QList<OutboxOrder> rows = await(device.db->allOutbox());
        rows.removeIf([](const OutboxOrder &row) { return row.kind != kOutboxKindStockMovement; });
        return rows;
    }

    stock_movement::Draft draftOf(const MovementCase &c, const QString &variantId, const QString &note)
    {
        stock_movement::Draft draft;
        draft.type = c.type;
        draft.warehouseId = s(seed::kGroceryMainWarehouse);
        draft.variantId = variantId;
        draft.productId = s(seed::kRiceProduct);
        draft.quantityText = QStringLiteral("5");
        draft.noteText = note;
        if (c.supplier)
            draft.supplierId = s(seed::kSupplier);
        // The cache gave the product both dates; the sheet shows them.
        draft.prefilledProductionDate = draft.productionDate = today.addDays(-10);
        draft.prefilledExpiryDate = draft.expiryDate = today.addDays(200);
        if (c.expiryChanged)
            draft.expiryDate = today.addDays(300);
        if (c.productionChanged)
            draft.productionDate = today.addDays(-5);
        return draft;
    }

    stock_movement::Outcome record(const stock_movement::Draft &draft)
    {
        const stock_movement::SheetCheck check = stock_movement::checkSheet(draft);
        EXPECT_TRUE(check.result) << check.error.toStdString();
        return await(stock_movement::record(*device.api, device.state->writer(), device.state->writerSession(),
            check.result.value_or(stock_movement::Movement())));
    }

    // A variant the server had when the sheet chose it and has no more.
    QString deletedVariant()
    {
        const StandinProcess::Reply created
            = standin.call("POST", QStringLiteral("/me/catalog/products/prd-juice/variants"),
                QJsonObject { { QStringLiteral("sku"), QStringLiteral("GR-JUICE-500") } }, managerToken());
        EXPECT_EQ(created.status, 201) << created.body.toStdString();
        const QString id = created.object().value(QStringLiteral("id")).toString();
        const StandinProcess::Reply removed = standin.call(
            "DELETE", QStringLiteral("/me/catalog/products/variants/") + id, std::nullopt, managerToken());
        EXPECT_EQ(removed.status, 200) << removed.body.toStdString();
        return id;
    }

    // The program starts again on the device once the server is back, and syncs.
    void comeBack(bool serverWasDown)
    {
        if (serverWasDown) {
            device.stop();
            standin.start();
            device.start(standin.baseUrl());
            const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
            await(device.state->restoreSession());
            ASSERT_TRUE(device.state->isAuthenticated());
            device.settle(standin, pulls);
        } else {
            // Coming back online starts a sync of its own; the one after it finds nothing left.
            device.connectivity.goOnline();
            ASSERT_TRUE(testing_support::spinUntil([&] { return !device.state->syncing(); }, 20000));
        }
        await(device.state->runSync());
    }

    Device device;
    QDate today;
};

TEST_P(StockMovementTest, RecordsAsTheTableSays)
{
    const MovementCase &c = GetParam();
    const QString note = QStringLiteral("حركة اختبار ") + QString::fromLatin1(c.name);
    QString variantId = s(seed::kRiceVariant);
    const double before = serverLevel(s(seed::kRiceVariant));
    switch (c.network) {
    case Network::online:
        break;
    case Network::offline:
        device.connectivity.goOffline();
        break;
    case Network::serverDown:
        standin.stop();
        break;
    case Network::garbled:
        standin.injectFault(
            { .method = "POST", .path = QStringLiteral("/api/me/inventory/stock/movements"), .malformed = true });
        break;
    case Network::variantDeleted:
        variantId = deletedVariant();
        break;
    }
    if (c.network != Network::serverDown)
        standin.clearRequests();

    const stock_movement::Outcome outcome = record(draftOf(c, variantId, note));
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(outcome.reload);

    const QList<OutboxOrder> rows = movementRows();
    ASSERT_EQ(rows.size(), 1);
    const OutboxOrder row = rows.first();
    EXPECT_TRUE(row.clientRef.startsWith(QStringLiteral("mov-")));
    EXPECT_EQ(row.status, c.rowStatus.value_or(QString()));
    EXPECT_EQ(row.warehouseId, s(seed::kGroceryMainWarehouse));
    EXPECT_EQ(outboxCompanyId(row.payload), s(seed::kGrocery));
    // The stored body is what the server gets: no instructions of the sheet in it.
    EXPECT_EQ(outboxSendBody(row.payload),
        (QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("variantId"), variantId }, { QStringLiteral("type"), c.type },
            { QStringLiteral("quantityChange"), 5 }, { QStringLiteral("note"), note } }));

    if (c.network == Network::serverDown) {
        comeBack(true);
    } else {
        EXPECT_EQ(serverLevel(s(seed::kRiceVariant)), before + c.levelChange);
        const QJsonArray posts = standin.requests(QStringLiteral("/api/me/inventory/stock/movements"), "POST");
        if (c.network == Network::offline) {
            EXPECT_TRUE(posts.isEmpty());
        } else {
            ASSERT_EQ(posts.size(), 1);
            EXPECT_EQ(posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(), row.clientRef);
        }
        const QJsonArray patches = standin.requests(QStringLiteral("/api/me/catalog/products/"), "PATCH");
        if (c.patch) {
            ASSERT_EQ(patches.size(), 1);
            EXPECT_EQ(
                patches[0][QStringLiteral("path")].toString(), QStringLiteral("/api/me/catalog/products/prd-rice"));
            QJsonObject expected;
            if (c.patch->contains(QStringLiteral("supplierId")))
                expected.insert(QStringLiteral("supplierId"), s(seed::kSupplier));
            if (c.patch->contains(QStringLiteral("productionDate")))
                expected.insert(QStringLiteral("productionDate"), isoDay(today.addDays(-5)));
            if (c.patch->contains(QStringLiteral("expiryDate")))
                expected.insert(QStringLiteral("expiryDate"), isoDay(today.addDays(300)));
            EXPECT_EQ(
                QJsonDocument::fromJson(patches[0][QStringLiteral("body")].toString().toUtf8()).object(), expected);
        } else {
            EXPECT_TRUE(patches.isEmpty());
        }
        if (c.sentLater)
            comeBack(false);
    }

    if (c.sentLater) {
        EXPECT_EQ(device.row(row.clientRef).status, QStringLiteral("synced"));
        EXPECT_EQ(serverMovements(note), 1);
        EXPECT_EQ(serverLevel(s(seed::kRiceVariant)), before + 5);
        const QJsonArray posts = standin.requests(QStringLiteral("/api/me/inventory/stock/movements"), "POST");
        ASSERT_FALSE(posts.isEmpty());
        EXPECT_EQ(posts.last()[QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString(), row.clientRef);
    }
}

const QString kRetry = stock_movement::retryMessage();

INSTANTIATE_TEST_SUITE_P(Movements, StockMovementTest,
    ::testing::Values(MovementCase { "receipt_expiry_changed", QStringLiteral("receipt"), Network::online, false, true,
                          stock_movement::syncedMessage(), QStringLiteral("synced"), 5,
                          QStringList { QStringLiteral("expiryDate") } },
        MovementCase { "receipt_all_changed", QStringLiteral("receipt"), Network::online, true, true,
            stock_movement::syncedMessage(), QStringLiteral("synced"), 5,
            QStringList {
                QStringLiteral("supplierId"), QStringLiteral("productionDate"), QStringLiteral("expiryDate") },
            false, true },
        MovementCase { "receipt_dates_as_prefilled", QStringLiteral("receipt"), Network::online, false, false,
            stock_movement::syncedMessage(), QStringLiteral("synced"), 5, std::nullopt },
        MovementCase { "receipt_with_supplier", QStringLiteral("receipt"), Network::online, true, false,
            stock_movement::syncedMessage(), QStringLiteral("synced"), 5,
            QStringList { QStringLiteral("supplierId") } },
        MovementCase { "offline_with_supplier", QStringLiteral("receipt"), Network::offline, true, false,
            stock_movement::offlineMessage() + stock_movement::patchOfflineSuffix(), QStringLiteral("pending"), 0,
            std::nullopt, true },
        MovementCase { "server_down", QStringLiteral("receipt"), Network::serverDown, false, true,
            kRetry + stock_movement::patchFailedSuffix(), QStringLiteral("pending"), 0, std::nullopt, true },
        // The server took it before its reply was cut: said as recorded; the push confirms it.
        MovementCase { "garbled_reply", QStringLiteral("receipt"), Network::garbled, false, false,
            stock_movement::syncedMessage(), QStringLiteral("pending"), 5, std::nullopt, true },
        MovementCase { "return_after_receipt_dates", QStringLiteral("return"), Network::online, true, true,
            stock_movement::syncedMessage(), QStringLiteral("synced"), 5, std::nullopt },
        MovementCase { "variant_deleted", QStringLiteral("receipt"), Network::variantDeleted, false, false,
            kRetry + QStringLiteral(" — الصنف غير موجود"), QStringLiteral("pending"), 0, std::nullopt }),
    [](const ::testing::TestParamInfo<MovementCase> &info) { return std::string(info.param.name); });

class StockAdjustmentTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kManagerPhone);
    }
    void TearDown() override
    {
        device.stop();
        StandinTest::TearDown();
    }

    stock_movement::Outcome record(const QString &type, const QString &quantity)
    {
        stock_movement::Draft draft;
        draft.type = type;
        draft.warehouseId = s(seed::kGroceryMainWarehouse);
        draft.variantId = s(seed::kRiceVariant);
        draft.productId = s(seed::kRiceProduct);
        draft.quantityText = quantity;
        draft.supplierId = s(seed::kSupplier);
        draft.expiryDate = QDate::currentDate().addDays(90);
        const stock_movement::SheetCheck check = stock_movement::checkSheet(draft);
        EXPECT_TRUE(check.result) << check.error.toStdString();
        return await(stock_movement::record(*device.api, device.state->writer(), device.state->writerSession(),
            check.result.value_or(stock_movement::Movement())));
    }

    double serverLevel()
    {
        const StandinProcess::Reply reply = standin.call("GET",
            QStringLiteral("/me/inventory/stock/levels?variantId=var-rice&warehouseId=wh-grocery-main"), std::nullopt,
            standin.accessToken(s(seed::kManagerPhone)));
        return reply.array().first()[QStringLiteral("quantity")].toDouble();
    }

    Device device;
};

TEST_F(StockAdjustmentTest, CountSetsTheLevelWithoutAnOutboxRow)
{
    standin.clearRequests();
    const stock_movement::Outcome outcome = record(QStringLiteral("adjust"), QStringLiteral("77"));
    EXPECT_EQ(outcome.message, stock_movement::adjustedMessage());
    EXPECT_TRUE(outcome.reload);
    EXPECT_EQ(serverLevel(), 77);
    EXPECT_TRUE(await(device.db->allOutbox()).isEmpty());
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/inventory/stock/adjust"), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0][QStringLiteral("body")].toString().toUtf8()).object(),
        (QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("variantId"), s(seed::kRiceVariant) }, { QStringLiteral("quantity"), 77 } }));
    // A count never patches the product.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/catalog/products/"), "PATCH").isEmpty());
}

TEST_F(StockAdjustmentTest, CountOfflineFailsAndKeepsNothing)
{
    const double before = serverLevel();
    device.connectivity.goOffline();
    standin.clearRequests();
    const stock_movement::Outcome outcome = record(QStringLiteral("adjust"), QStringLiteral("77"));
    EXPECT_TRUE(outcome.message.startsWith(stock_movement::failurePrefix())) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.reload);
    EXPECT_TRUE(await(device.db->allOutbox()).isEmpty());
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/inventory/stock/adjust")).isEmpty());
    EXPECT_EQ(serverLevel(), before);
}

TEST_F(StockAdjustmentTest, CountRefusedByTheServerShowsItsReason)
{
    standin.injectFault({ .method = "POST",
        .path = QStringLiteral("/api/me/inventory/stock/adjust"),
        .status = 422,
        .message = QStringLiteral("الجرد مقفل") });
    const stock_movement::Outcome outcome = record(QStringLiteral("adjust"), QStringLiteral("77"));
    EXPECT_EQ(outcome.message, QStringLiteral("فشل: الجرد مقفل"));
    EXPECT_FALSE(outcome.reload);
    EXPECT_TRUE(await(device.db->allOutbox()).isEmpty());
}

// A count whose answer was lost after the server made it is said as what it is, never as a failure,
// and the levels are read again: a reply cut after its 2xx (the server holds it), and a gateway's 503
// (the server may hold it).
TEST_F(StockAdjustmentTest, CountWhoseAnswerIsLostIsSaidAsWhatItIsAndReloads)
{
    const QString path = QStringLiteral("/api/me/inventory/stock/adjust");
    const struct {
        const char *what;
        StandinProcess::Fault fault;
        QString said;
    } cases[] = {
        { "its 2xx cut", { .method = "POST", .path = path, .malformed = true }, unreadOutcomeText() },
        { "a 503 after the commit",
            { .method = "POST",
                .path = path,
                .status = 503,
                .message = QStringLiteral("الخادم مشغول"),
                .afterHandler = true },
            QStringLiteral("الخادم مشغول — ") + unsureOutcomeText() },
    };
    int counted = 80;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        standin.injectFault(c.fault);
        const stock_movement::Outcome outcome = record(QStringLiteral("adjust"), QString::number(++counted));
        EXPECT_EQ(outcome.message, c.said);
        EXPECT_TRUE(outcome.reload);
        EXPECT_EQ(serverLevel(), counted);
    }
}

// The product's patch after a receipt is said as every write's outcome is: refused, the sentence of its
// own; its answer lost, under its name as a change the server may hold; its 2xx cut, as done.
TEST_F(StockAdjustmentTest, TheProductsPatchIsSaidAsWhatBecameOfIt)
{
    const QString path = QStringLiteral("/api/me/catalog/products/") + s(seed::kRiceProduct);
    const struct {
        const char *what;
        StandinProcess::Fault fault;
        QString said;
    } cases[] = {
        { "refused", { .method = "PATCH", .path = path, .status = 422, .message = QStringLiteral("المورد غير موجود") },
            stock_movement::patchFailedSuffix() },
        { "a 503 after the commit",
            { .method = "PATCH",
                .path = path,
                .status = 503,
                .message = QStringLiteral("الخادم مشغول"),
                .afterHandler = true },
            QStringLiteral(" — تحديث بيانات المنتج: الخادم مشغول — ") + unsureOutcomeText() },
        { "its 2xx cut", { .method = "PATCH", .path = path, .malformed = true },
            QStringLiteral(" — ") + unreadOutcomeText() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        standin.injectFault(c.fault);
        const stock_movement::Outcome outcome = record(QStringLiteral("receipt"), QStringLiteral("5"));
        EXPECT_EQ(outcome.message, stock_movement::syncedMessage() + c.said);
        EXPECT_TRUE(outcome.reload);
    }
}

// Another program holds the database file locked: the movement is not stored, so nothing is sent, not
// even the product patch, and the message says it failed.
TEST_F(StockAdjustmentTest, FailedOutboxWriteSendsNothing)
{
    const double before = serverLevel();
    auto lock = std::make_unique<SQLite::Database>(
        device.folder.file(QStringLiteral("employee_app.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    lock->exec("BEGIN EXCLUSIVE");
    standin.clearRequests();
    const stock_movement::Outcome outcome = record(QStringLiteral("receipt"), QStringLiteral("5"));
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("فشل: تعذّر حفظ الحركة على الجهاز (")))
        << outcome.message.toStdString();
    EXPECT_FALSE(outcome.reload);
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/inventory/stock/movements")).isEmpty());
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/catalog/products/")).isEmpty());
    lock->exec("ROLLBACK");
    lock.reset();
    EXPECT_TRUE(await(device.db->allOutbox()).isEmpty());
    EXPECT_EQ(serverLevel(), before);
}

} // namespace
